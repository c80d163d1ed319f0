// Opening a model data file and fetching every record: the sample model, and a
// generated model of about 1 MB (aim: open and walk it in under 5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model_compiler.h"
#include "platform/testhooks.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "program_folder.h"

namespace {

using namespace kelv::settings;

// A root of its own with the sample model and the generated one in C:\models.
class Models {
  public:
    // Builds the whole tree before any benchmark opens a file: the folder must exist before the
    // copies and the generated file go in. The process id in the root's name keeps two runs at
    // once apart.
    Models() {
        root_ = std::filesystem::temp_directory_path() / ("kelv-bench-" + std::to_string(::getpid()));
        folder_ = root_ / "c" / "models";
        std::filesystem::create_directories(folder_);
        kelv::testhooks::SetRoot(root_.string());
        const std::filesystem::path build = kelv::bench::ProgramFolder();
        for (const char* f :
             {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
            // A failed copy is passed over here and shows later, when the benchmark that opens the
            // sample reports that the model does not open.
            std::error_code ignored;
            std::filesystem::copy_file(build / f, folder_ / f,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        Generate();
    }
    ~Models() {
        // The error_code overload reports a failed removal without throwing, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    size_t big_size = 0;

  private:
    // Features with options, papers and commands until the file passes 1 MB.
    void Generate() {
        std::ostringstream y;
        y << "file: BIG.DDD\nversion: \"Big:1.0.1\"\nformat_version: 0x2000\nfeatures:\n";
        for (int f = 1; f <= 1500; ++f) {
            // Ids run from 2001 to 3500, and twelve options each make 18000 options in all;
            // feature 1 holds "Option 1.1" to "Option 1.12".
            y << "  - {id: " << 2000 + f << ", name: \"Feature " << f << "\", default: 1, options: [";
            for (int o = 1; o <= 12; ++o)
                y << (o > 1 ? ", " : "") << "{name: \"Option " << f << "." << o
                  << "\", value: {type: i16, value: " << o << "}}";
            y << "]}\n";
        }
        y << "papers:\n";
        for (int p = 1; p <= 1500; ++p)
            y << "  - {id: " << p << ", name: \"Paper " << p << "\", size: [" << 1000 + p
              << ", 2000, 0, 0], margins: [42, 42, 42, 42]}\n";
        y << "commands:\n";
        // Each command's condition compares against its own number, so command 3 carries value 3
        // and no two records are alike.
        for (int c = 1; c <= 1500; ++c)
            y << "  - {id: " << c
              << ", item: 8, conditions: [{item: 8, code: 1, value: {type: i16, value: " << c
              << "}}], command: \"@PJL SET KEY" << c << "=\", value_text: \"VALUE\"}\n";
        kelv::modelc::CompileResult r = kelv::modelc::CompileModel(y.str());
        // On a failed compile no BIG.DDD is written and big_size stays 0, so the large benchmark
        // ends with an error instead of a time.
        if (!r.ok) return;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(folder_ / "BIG.DDD", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.files[0].bytes.data()),
                   static_cast<std::streamsize>(r.files[0].bytes.size()));
        big_size = r.files[0].bytes.size();
    }
    std::filesystem::path root_, folder_;
};

// Built on the first call and shared by all three benchmarks; the destructor removes the folder at
// exit.
Models& TheModels() {
    static Models models;
    return models;
}

size_t WalkAll(ModelReader* main, ModelReader* linked) {
    size_t records = 0;
    for (uint16_t kind : kModelKindOrder) {
        const uint16_t count = GetModelRecordCount(main, kind);
        // Record indexes start at 1, so the count itself is the last valid index.
        for (uint16_t i = 1; i <= count; ++i) {
            // Starts null for each index, so the release after a failed fetch is not handed the
            // previous record's pointer.
            ModelRecord* rec = nullptr;
            if (GetModelRecordAt(true, main, linked, kind, i, &rec) == kModelOk) ++records;
            ReleaseModelRecord(&rec, -1);
        }
    }
    return records;
}

void OpenAndWalk(benchmark::State& state, const char16_t* path, bool walk) {
    // Called ahead of the loop so that the root is set before the first load and generating the
    // files is not timed.
    TheModels();
    size_t records = 0;
    for (auto _ : state) {
        ModelReader main, linked;
        if (LoadModelFiles(path, &main, &linked) != kModelOk) {
            state.SkipWithError("the model does not open");
            return;
        }
        // Keeps the last pass's count; without a walk the counter reports 0.
        if (walk) records = WalkAll(&main, &linked);
        ReleaseModelReaders(&main, &linked);
    }
    state.counters["records"] = static_cast<double>(records);
}

void BM_OpenSample(benchmark::State& state) {
    OpenAndWalk(state, u"C:\\models\\KVC5500.DDD", false);
}
void BM_OpenAndWalkSample(benchmark::State& state) {
    OpenAndWalk(state, u"C:\\models\\KVC5500.DDD", true);
}
void BM_OpenAndWalk1MB(benchmark::State& state) {
    OpenAndWalk(state, u"C:\\models\\BIG.DDD", true);
    state.counters["bytes"] = static_cast<double>(TheModels().big_size);
}

BENCHMARK(BM_OpenSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndWalkSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndWalk1MB)->Unit(benchmark::kMillisecond);

}  // namespace
