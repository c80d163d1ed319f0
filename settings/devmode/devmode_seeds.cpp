// Writes DEVMODEs the settings core fills into a folder as seeds of the DEVMODE fuzzers:
// the sample printer's defaults whole, their public part alone, and the defaults turned
// to landscape A4 with two copies. KELV_BUILD_OUT names the build's out/ folder.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "settings/items/default_settings.h"
#include "settings/model/model_context.h"
#include "testing/fuzz_sample_printer.h"
#include "win/windows.h"

using namespace kelv::settings;

namespace {

void Write(const std::string& path, const DriverDevmode& devmode, size_t bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(&devmode), static_cast<std::streamsize>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE printer = kelv::testing::InstallFuzzSamplePrinter("devmode-seeds", true);
    if (printer == nullptr) return 1;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) return 1;
    auto devmode = std::make_unique<DriverDevmode>();
    auto record = std::make_unique<PrinterData>();
    if (!FillDefaultSettings(context, devmode.get(), record.get(), u"Fuzz")) return 1;
    (void)CloseModelContext(context);
    ClosePrinter(printer);
    const std::string folder = argv[1];
    const size_t whole = static_cast<size_t>(devmode->dm.dmSize) + devmode->dm.dmDriverExtra;
    Write(folder + "/defaults.dm", *devmode, whole);

    auto public_part = std::make_unique<DriverDevmode>(*devmode);
    public_part->dm.dmDriverExtra = 0;
    Write(folder + "/public.dm", *public_part, public_part->dm.dmSize);

    auto changed = std::make_unique<DriverDevmode>(*devmode);
    changed->dm.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
    changed->dm.dmOrientation = DMORIENT_LANDSCAPE;
    changed->dm.dmPaperSize = DMPAPER_A4;
    changed->dm.dmCopies = 2;
    Write(folder + "/landscape-a4.dm", *changed, whole);
    return 0;
}
