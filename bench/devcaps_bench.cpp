// Device capabilities and the DEVMODE paths under them, for the sample printer: a paper
// query (DC_PAPERS, DC_PAPERNAMES) opens the model, loads the printer record, builds the
// working DEVMODE and lists the papers (aim: under 1 ms); the conversion copy path; a
// merge of the driver's own DEVMODE (aim: under 100 us).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/devmode/device_caps.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/default_settings.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "program_folder.h"
#include "win/windows.h"

namespace {

using namespace kelv::settings;

// A root of its own with one printer of the sample model.
class Printer {
  public:
    // The steps build on each other: the model files, the driver that names them, the printer that
    // names the driver, the context opened on the printer, and last the settings filled from the
    // context.
    Printer() {
        root_ = std::filesystem::temp_directory_path() / ("kelv-caps-bench-" + std::to_string(::getpid()));
        const std::filesystem::path folder = root_ / "c" / "models";
        std::filesystem::create_directories(folder);
        // Set before the spooler calls, so that the driver and printer are registered under this
        // root and the C:\models paths lead to the folder made above.
        kelv::testhooks::SetRoot(root_.string());
        const std::filesystem::path build = kelv::bench::ProgramFolder();
        for (const char* f : {"KVC5500.DDD", "KVC5500L.DDD", "KVC5500L.cfg", "kvc5500m.xrs", "kvc5500a.xrs",
                              "kvc5500l.xrs"}) {
            std::error_code ignored;
            std::filesystem::copy_file(build / f, folder / f, std::filesystem::copy_options::overwrite_existing,
                                       ignored);
        }
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        // The casts are there because the structure's members are pointers to non-const
        // characters.
        driver.pName = const_cast<LPWSTR>(u"Bench Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"kelvgr.dll");
        driver.pDataFile = const_cast<LPWSTR>(u"C:\\models\\KVC5500.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"kelvui.dll");
        // A list of strings, each ended by a NUL, with one more NUL to end the list. It is joined
        // piece by piece because a single literal would be cut at its first NUL.
        std::u16string dependents =
            std::u16string(u"C:\\models\\KVC5500L.DDD") + u'\0' + u"C:\\models\\KVC5500L.cfg" + u'\0' + u'\0';
        // Points into the local string, which therefore has to live until AddPrinterDriverW
        // returns.
        driver.pDependentFiles = dependents.data();
        (void)AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Bench Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        context = handle ? OpenModelContext(handle) : nullptr;
        // Leaves ready false and the two structures null, so a benchmark has to test ready before
        // it touches them.
        if (!context) return;
        defaults = std::make_unique<DriverDevmode>();
        record = std::make_unique<PrinterData>();
        // The defaults come first, then the printer's stored record is loaded over them; if the
        // first step fails the second is not tried.
        ready = FillDefaultSettings(context, defaults.get(), record.get(), u"Bench Printer") &&
                LoadPrinterData(handle, record.get(), context);
    }
    ~Printer() {
        // Closed before the printer handle it was opened on, and both before the files are
        // removed.
        if (context) (void)CloseModelContext(context);
        if (handle) ClosePrinter(handle);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    HANDLE handle = nullptr;
    ModelContext* context = nullptr;
    std::unique_ptr<DriverDevmode> defaults;
    std::unique_ptr<PrinterData> record;
    bool ready = false;

  private:
    std::filesystem::path root_;
};

// One printer for all benchmarks here, set up by whichever runs first. They share its defaults and
// record, so none may change them; the merge works on copies.
Printer& Shared() {
    static Printer printer;
    return printer;
}

// Shared body of the two paper queries. element is the byte size of one entry in the answer; too
// small a value would make the output buffer too short.
void Capability(benchmark::State& state, WORD index, size_t element) {
    Printer& p = Shared();
    if (!p.ready) {
        state.SkipWithError("printer not set up");
        return;
    }
    // Without an output buffer the call only returns the number of entries, which sizes the
    // buffer: 10 papers of one WORD each need 20 bytes. This call is not timed.
    const LONG count = DeviceCapabilitiesCore(p.handle, nullptr, index, nullptr, nullptr);
    // Also keeps a negative answer from turning into a huge size in the cast below.
    if (count <= 0) {
        state.SkipWithError("no answer");
        return;
    }
    std::vector<BYTE> output(element * static_cast<size_t>(count));
    for (auto _ : state) {
        LONG answer = DeviceCapabilitiesCore(p.handle, nullptr, index, output.data(), nullptr);
        benchmark::DoNotOptimize(answer);
    }
}
void BM_DcPapers(benchmark::State& state) { Capability(state, kDcPapers, sizeof(WORD)); }
void BM_DcPaperNames(benchmark::State& state) { Capability(state, kDcPaperNames, kPaperNameSlot * sizeof(WCHAR)); }
BENCHMARK(BM_DcPapers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DcPaperNames)->Unit(benchmark::kMicrosecond);

void BM_ConvertCopy(benchmark::State& state) {
    Printer& p = Shared();
    if (!p.ready) {
        state.SkipWithError("printer not set up");
        return;
    }
    std::vector<BYTE> output(kDevmodeBaseBytes);
    for (auto _ : state) {
        // Set again for each pass because the call gets a pointer to it and may change it.
        LONG size = static_cast<LONG>(kDevmodeBaseBytes);
        int r = ConvertDevmodeRequest(u"Bench Printer", p.context, &p.defaults->dm,
                                      reinterpret_cast<DEVMODEW*>(output.data()), &size, kConvertModeConvert);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ConvertCopy)->Unit(benchmark::kMicrosecond);

void BM_MergeOwnDevmode(benchmark::State& state) {
    Printer& p = Shared();
    if (!p.ready) {
        state.SkipWithError("printer not set up");
        return;
    }
    // A copy of the defaults, so input and target hold the same settings but are separate objects
    // and the merge does not write into what it reads.
    auto input = std::make_unique<DriverDevmode>(*p.defaults);
    auto target = std::make_unique<DriverDevmode>();
    auto record = std::make_unique<PrinterData>();
    for (auto _ : state) {
        *target = *p.defaults;
        *record = *p.record;
        // The target and the record are restored before each merge, so a pass never starts from
        // the result of the last one. Both copies are part of the measured time.
        BOOL ok = MergeInputDevmode(p.context, target.get(), input.get(), record.get(), p.handle, kMergeLenient);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MergeOwnDevmode)->Unit(benchmark::kMicrosecond);

}  // namespace
