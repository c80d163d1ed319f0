// libFuzzer target over the job header's interpretation of kind-15 records: each
// input is opened as a model file (seeds: the sample model) and its header is written
// twice, in a roomy and in a tight buffer, with settings of a zeroed DEVMODE.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/model_reader.h"

namespace {

using namespace kelv::settings;

// Stays empty until Prepare has run, so it also serves as the run-once flag that
// LLVMFuzzerTestOneInput tests.
std::filesystem::path g_folder;

// The process id in the root keeps parallel fuzzing processes from overwriting each other's
// FUZZ.DDD.
void Prepare() {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv-fuzz-header-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "fuzz");
    kelv::testhooks::SetRoot(root.string());
    g_folder = root / "c" / "fuzz";
    // Static because a lambda passed to atexit cannot capture. It is built before the handler is
    // registered, so it is destroyed only after the handler has used it.
    static const std::filesystem::path kRoot = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(kRoot, ignored);
    });
    const char* out = std::getenv("KELV_BUILD_OUT");
    if (out == nullptr) return;
    for (const char* name : {"KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path(out) / name, g_folder / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_folder.empty()) Prepare();
    {
        // The inner scope closes and flushes the stream before the model is loaded from the same
        // path.
        std::ofstream out(g_folder / "FUZZ.DDD", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ModelReader main, linked;
    if (LoadModelFiles(u"C:\\fuzz\\FUZZ.DDD", &main, &linked) == kModelOk) {
        auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        // Both passes share one devmode, so a setting the first pass changes reaches the second;
        // only the context is fresh.
        for (size_t capacity : {size_t{8192}, size_t{40}}) {
            JobHeaderContext context;
            context.devmode = devmode;
            context.printerData = printer_data;
            context.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
            std::vector<char> buffer(capacity);
            const int n = WriteJobHeader(&main, &linked, &context, nullptr, 0, buffer.data(), buffer.size());
            // The length excludes the NUL, so 39 is the largest valid result for a capacity of 40.
            // Negative codes are ordinary refusals.
            if (n >= 0 && static_cast<size_t>(n) >= capacity) std::abort();
        }
        (void)GetJobHeaderSize(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150)), devmode, &main,
                               &linked, nullptr, 0);
        FreeDevmodeBuffer(devmode);
        GlobalFree(printer_data);
    }
    // Outside the if, so the readers are released after a failed load too.
    ReleaseModelReaders(&main, &linked);
    return 0;
}
