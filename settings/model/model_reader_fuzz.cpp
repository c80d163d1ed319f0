// libFuzzer target over the model reader: each input is written as a model file
// (next to the sample's linked file and string modules, so that seeds made from the
// sample reach them), opened, and then every section text, every record of every
// kind (with and without details) and the item lookups are read.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testhooks.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"

namespace {

using namespace kelv::settings;

// Stays empty until Prepare has run; the entry point tests for that to do the setup once per
// process.
std::filesystem::path g_folder;  // host folder of the fuzz input folder on C:

// Puts the process id in the folder name, so fuzz processes running side by side do not overwrite
// each other's FUZZ.DDD.
void Prepare() {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "fuzz");
    kelv::testhooks::SetRoot(root.string());
    g_folder = root / "c" / "fuzz";
    // The exit handler must be a plain function pointer, so its lambda cannot capture root and
    // needs a static. Built before atexit is called, kRoot is still alive when the handler runs.
    static const std::filesystem::path kRoot = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(kRoot, ignored);
    });
    const char* out = std::getenv("KELV_BUILD_OUT");
    if (out == nullptr) return;
    for (const char* name : {"KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
        // A failed copy is ignored: the target still runs, with whichever companion files did
        // arrive.
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path(out) / name, g_folder / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
}

void Walk(ModelReader* main, ModelReader* linked) {
    for (int index = 0; index <= 25; ++index) {
        std::u16string s;
        (void)GetModelUiString(main, index, &s);
    }
    for (int key = 0; key < kModelSectionCount; ++key) {
        (void)GetModelSectionValue(main, key, 4, 0);
        (void)GetModelSectionText(main, key, 0);
    }
    for (uint16_t kind : kModelKindOrder) {
        const uint16_t count = GetModelRecordCount(main, kind);
        // The cap of 256 bounds the time per input and also ends the loop when count is 65535,
        // where i <= count alone would hold for every uint16_t.
        for (uint16_t i = 1; i <= count && i <= 256; ++i) {
            // Both values are needed because the font, image and option parsers take different
            // branches with and without details.
            for (bool full : {false, true}) {
                ModelRecord* rec = nullptr;
                if (GetModelRecordAt(full, main, linked, kind, i, &rec) != kModelOk) continue;
                // Kinds 13 and 14 are both allocated as ModelOption, which makes the cast below
                // valid.
                if (kind == 13 || kind == 14) {
                    ModelValue v = static_cast<ModelOption*>(rec)->value;
                    (void)LoadReferencedValueArray(rec->reader == linked ? linked : main, &v);
                    ModelRecord* entry = nullptr;
                    if (GetRecordIcon(main, linked, rec, &entry) == kModelOk) ReleaseModelRecord(&entry, -1);
                }
                uint16_t word = 0;
                (void)GetModelRecordExtWord(rec, &word);
                ReleaseModelRecord(&rec, -1);
            }
        }
    }
    for (uint16_t item : {uint16_t{7}, uint16_t{8}, uint16_t{327}, uint16_t{4103}, uint16_t{4356}}) {
        std::vector<uint8_t> value;
        uint16_t type = 0, kind = 0;
        (void)ReadItemDefaultFromModel(main, linked, item, &value, &type);
        ModelRecord* entry = nullptr;
        if (GetItemOptionEntry(main, linked, item, 1, &kind, &entry) == kModelOk)
            ReleaseModelRecord(&entry, -1);
        const int16_t nine = 9;
        // The view describes the two bytes of nine by address, so nine has to outlive it.
        ItemValueView v{&nine, 2};
        ModelRecord* rec = nullptr;
        if (FindOptionByValue(false, main, linked, item, &v, &kind, &rec) == kModelOk)
            ReleaseModelRecord(&rec, -1);
        (void)TestModelOptionBit(main, linked, item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_folder.empty()) Prepare();
    {
        // The inner block closes the stream, and so flushes it, before the loader opens the file.
        // Truncation keeps the tail of a longer earlier input out of a shorter one.
        std::ofstream out(g_folder / "FUZZ.DDD", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ModelReader main, linked;
    // This path reaches g_folder because Prepare set the test root, under which drive C: is the
    // folder "c".
    if (LoadModelFiles(u"C:\\fuzz\\FUZZ.DDD", &main, &linked) == kModelOk) Walk(&main, &linked);
    ReleaseModelReaders(&main, &linked);
    return 0;
}
