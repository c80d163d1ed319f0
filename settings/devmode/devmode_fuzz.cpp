// libFuzzer target over the DEVMODE merge and conversion: each input becomes a caller's
// DEVMODE of exactly its length (its dmSize and dmDriverExtra cut to that length, as a
// caller's declared size must be true) and is merged into the sample printer's defaults,
// converted, and checked for DevQueryPrintEx. The conversion must answer a DEVMODE of the
// current layout or a clean failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_input.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/default_settings.h"
#include "settings/model/model_context.h"
#include "testing/fuzz_sample_printer.h"
#include "win/windows.h"

namespace {

using namespace kelv::settings;

HANDLE g_printer = nullptr;
ModelContext* g_context = nullptr;
DriverDevmode* g_defaults = nullptr;
PrinterData* g_record = nullptr;

// The shared fuzz printer, with the model's INI file.
bool Prepare() {
    g_printer = kelv::testing::InstallFuzzSamplePrinter("devmode-fuzz", true);
    if (g_printer == nullptr) return false;
    g_context = OpenModelContext(g_printer);
    g_defaults = new DriverDevmode();
    g_record = new PrinterData();
    return g_context != nullptr && FillDefaultSettings(g_context, g_defaults, g_record, u"Fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    if (!ready) std::abort();
    // A DEVMODE holds at least its own size fields.
    if (size < kDevmodeHeaderBytes || size > 0xFFFF) return 0;
    std::unique_ptr<BYTE[]> bytes(new BYTE[size]);
    std::memcpy(bytes.get(), data, size);
    WORD dm_size = 0, extra = 0;
    std::memcpy(&dm_size, bytes.get() + offsetof(DEVMODEW, dmSize), 2);
    std::memcpy(&extra, bytes.get() + offsetof(DEVMODEW, dmDriverExtra), 2);
    if (dm_size > size) dm_size = static_cast<WORD>(size);
    if (static_cast<size_t>(dm_size) + extra > size) extra = static_cast<WORD>(size - dm_size);
    std::memcpy(bytes.get() + offsetof(DEVMODEW, dmSize), &dm_size, 2);
    std::memcpy(bytes.get() + offsetof(DEVMODEW, dmDriverExtra), &extra, 2);
    auto* input = reinterpret_cast<DriverDevmode*>(bytes.get());

    for (WORD op : {kMergeStrict, kMergeLenient}) {
        auto target = std::make_unique<DriverDevmode>(*g_defaults);
        auto record = std::make_unique<PrinterData>(*g_record);
        (void)MergeInputDevmode(g_context, target.get(), input, record.get(), g_printer, op);
        (void)MergeInputDevmodeTraced(g_context, target.get(), input, record.get(), g_printer, op);
    }
    (void)ValidateDevmodeIdentity(&input->dm);

    auto output = std::make_unique<BYTE[]>(kDevmodeBaseBytes);
    LONG out_size = static_cast<LONG>(kDevmodeBaseBytes);
    const int result =
        ConvertDevmodeRequest(u"Fuzz", g_context, &input->dm, reinterpret_cast<DEVMODEW*>(output.get()), &out_size, 1);
    if (result != kRequestFailed) {
        const auto* dm = reinterpret_cast<const DEVMODEW*>(output.get());
        if (result < kRequestConverted || result > kRequestDefaults || dm->dmSize != 220 || dm->dmDriverExtra != 1384)
            std::abort();  // not a DEVMODE of the current layout
    }
    return 0;
}
