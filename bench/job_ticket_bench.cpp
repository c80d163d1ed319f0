// The job ticket's writers: one job header of the sample model (aim: under 20 us) and
// the job-information block of a 1,000-page job (aim: under 2 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/job_info.h"
#include "settings/model/model_reader.h"
#include "program_folder.h"

namespace {

using namespace kelv::settings;

// A root of its own with the sample model in C:\models.
class Sample {
  public:
    Sample() {
        // The process id in the name keeps two runs at the same time apart: process 4242 works in
        // kelv-bench-jt-4242.
        root_ = std::filesystem::temp_directory_path() / ("kelv-bench-jt-" + std::to_string(::getpid()));
        const auto folder = root_ / "c" / "models";
        std::filesystem::create_directories(folder);
        // The root has to be set before the load below, whose C:\models path stands for c/models
        // under this root.
        kelv::testhooks::SetRoot(root_.string());
        const std::filesystem::path build = kelv::bench::ProgramFolder();
        for (const char* f :
             {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
            // A failed copy is not reported here; it shows up when the load does not return
            // kModelOk and loaded stays false.
            std::error_code ignored;
            std::filesystem::copy_file(build / f, folder / f,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        loaded = LoadModelFiles(u"C:\\models\\KVC5500.DDD", &main, &linked) == kModelOk;
    }
    ~Sample() {
        // Runs after a failed load too, and lets go of the readers before their folder is deleted.
        ReleaseModelReaders(&main, &linked);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ModelReader main;
    ModelReader linked;
    bool loaded = false;

  private:
    std::filesystem::path root_;
};

void BM_JobHeader(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // being static, the sample is copied and loaded once, outside the timed loop.
    static Sample sample;
    if (!sample.loaded) {
        state.SkipWithError("the sample model is not beside the benchmark");
        return;
    }
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        // A new context for each pass, so nothing written into it by one header carries over to
        // the next.
        JobHeaderContext context;
        context.devmode = devmode;
        context.printerData = printer_data;
        context.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
        const int n =
            WriteJobHeader(&sample.main, &sample.linked, &context, nullptr, 0, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(n);
    }
    FreeDevmodeBuffer(devmode);
    GlobalFree(printer_data);
}
BENCHMARK(BM_JobHeader);

void BM_JobInfoBlock1000Pages(benchmark::State& state) {
    JobInfo* info = CreateJobInfo(1000, 100);
    SetJobInfoPdl(info, 1, "1.5.1");
    SetJobInfoJobType(info, 0);
    info->jobCopies = 1;
    info->pageCopies = 1;
    for (int k : {6, 7, 24, 27, 28, 29, 30, 31, 32, 33}) info->present[k] = 1;
    // Pages count from 1, and every third one gets mode 1: pages 3, 6 up to 999, so 333 pages
    // against 667 with mode 2.
    for (uint32_t n = 1; n <= 1000; ++n) {
        JobPageRecord page{};
        page.mode = n % 3 == 0 ? 1 : 2;
        page.colorCount = 3;
        page.inputTray = 2;
        page.orientation = 1;
        page.position = n;
        std::strcpy(page.paperSize, "A4");
        (void)AppendPageRecord(info->pages, &page);
    }
    // 262,144 bytes for 1,000 pages leaves about 262 bytes a page.
    std::vector<char> buffer(256 * 1024);
    // The records are built once above, so the timing covers only the writing of the block.
    for (auto _ : state) {
        uint32_t more = 0;
        uint16_t warnings = 0;
        const size_t n = WriteJobInfoBlock(info, buffer.data(), buffer.size(), &more, &warnings);
        benchmark::DoNotOptimize(n);
    }
    DestroyJobInfo(info);
}
BENCHMARK(BM_JobInfoBlock1000Pages);

}  // namespace
