// Writes the device-font metrics blocks of the sample model into a folder as seeds of
// the device metrics fuzzer. KELV_BUILD_OUT names the build's out/ folder.
#include <fstream>
#include <memory>
#include <string>

#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "testing/fuzz_sample_printer.h"
#include "win/windows.h"

using namespace kelv::settings;

// Walks the sample model's device-font records from index 1 until a lookup fails and writes each
// non-empty metrics block to its own file in the given folder, returning 2 for a wrong argument
// count and 1 when setup fails or no block was found.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    constexpr uint16_t kDeviceFontKind = 11;
    HANDLE printer = kelv::testing::InstallFuzzSamplePrinter("metrics-seeds", false);
    if (printer == nullptr) return 1;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) return 1;
    int written = 0;
    for (uint16_t i = 1;; ++i) {
        ModelRecord* record = nullptr;
        if (GetModelRecordAt(true, context->main, context->linked, kDeviceFontKind, i, &record) != kModelOk) break;
        // Owns the record from here on, so the continue below frees it too.
        std::unique_ptr<ModelRecord, ModelRecordDeleter> kept(record);
        const auto* font = dynamic_cast<const ModelDeviceFont*>(record);
        if (font == nullptr || font->font_data.empty()) continue;
        // Only blocks that get this far raise the counter, so font-0, font-1 and so on have no
        // gaps.
        std::ofstream(std::string(argv[1]) + "/font-" + std::to_string(written++), std::ios::binary)
            .write(reinterpret_cast<const char*>(font->font_data.data()),
                   static_cast<std::streamsize>(font->font_data.size()));
    }
    (void)CloseModelContext(context);
    ClosePrinter(printer);
    return written == 0 ? 1 : 0;
}
