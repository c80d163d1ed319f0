// libFuzzer target over the DEVMODE merge and conversion: each input becomes a caller's
// DEVMODE of exactly its length (its dmSize and dmDriverExtra cut to that length, as a
// caller's declared size must be true) and is merged into the sample printer's defaults,
// converted, and checked for DevQueryPrintEx. The conversion must answer a DEVMODE of the
// current layout or a clean failure.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testhooks.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_input.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/default_settings.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace {

using namespace kelv::settings;

HANDLE g_printer = nullptr;
ModelContext* g_context = nullptr;
DriverDevmode* g_defaults = nullptr;
PrinterData* g_record = nullptr;

// A root with the sample printer installed from the build's out/ folder.
bool Prepare() {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv-devmode-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "models");
    kelv::testhooks::SetRoot(root.string());
    static const std::filesystem::path kRoot = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(kRoot, ignored);
    });
    const char* out = std::getenv("KELV_BUILD_OUT");
    if (out == nullptr) return false;
    for (const char* name : {"KVC5500.DDD", "KVC5500L.DDD", "KVC5500L.cfg", "kvc5500m.xrs", "kvc5500a.xrs",
                             "kvc5500l.xrs"}) {
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path(out) / name, root / "c" / "models" / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::u16string files = u"C:\\models\\KVC5500L.DDD";
    files += u'\0';
    files += u"C:\\models\\KVC5500L.cfg";
    files += u'\0';
    files += u'\0';
    std::u16string driver_name = u"Kelv Fuzz Driver", data = u"C:\\models\\KVC5500.DDD";
    std::u16string driver_path = u"kelvgr.dll", config = u"kelvui.dll";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver_name.data();
    info.pDriverPath = driver_path.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pDependentFiles = files.data();
    info.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return false;
    std::u16string name = u"Fuzz";
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = name.data();
    printer.pDriverName = driver_name.data();
    printer.pPortName = const_cast<LPWSTR>(u"FILE:");
    printer.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    printer.pDatatype = const_cast<LPWSTR>(u"RAW");
    printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    g_printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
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
