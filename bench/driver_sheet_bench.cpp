// kelvui's own sheets on the sample printer, through compstui as the print system opens
// them: each sheet opened with every page activated and cancelled (aim: < 50 ms), and
// opened and confirmed with OK (its apply pass is the difference to opening and
// cancelling it on its first page; aim: < 20 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_printer.h"
#include "platform/print_ui_host.h"
#include "ui/kelvui.h"

namespace {

struct Driver {
    HANDLE printer = nullptr;
    PFNPROPSHEETUI document = nullptr;
    PFNPROPSHEETUI device = nullptr;
    std::vector<BYTE> defaults;
    Driver() {
        (void)kelv::bench::Root();
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
        HMODULE module = LoadLibraryW(u"kelvui.dll");
        if (module == nullptr) std::abort();
        document = reinterpret_cast<PFNPROPSHEETUI>(
            reinterpret_cast<void*>(GetProcAddress(module, kelv::ui::kDocumentPropertySheetsExport)));
        device = reinterpret_cast<PFNPROPSHEETUI>(
            reinterpret_cast<void*>(GetProcAddress(module, kelv::ui::kDevicePropertySheetsExport)));
        if (document == nullptr || device == nullptr) std::abort();
        defaults.resize(8192);
        if (DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(defaults.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK)
            std::abort();
    }
};
Driver& Sample() {
    static Driver driver;
    return driver;
}

// Opens one sheet driven by `script`; false when it did not run as scripted.
bool Show(kelv::platform::SheetHostKind kind, const std::string& script) {
    Driver& d = Sample();
    std::string error;
    if (!kelv::testhooks::LoadWindowScript(script, &error)) return false;
    HWND owner = kelv::testhooks::CreateHeadlessWindow(false);
    SetWindowTextW(owner, kind == kelv::platform::SheetHostKind::kApplication ? u"Document - Editor" : u"Printers");
    std::vector<BYTE> input = d.defaults, output(d.defaults.size());
    kelv::platform::DriverSheetRequest request;
    request.owner = owner;
    request.driver = kind == kelv::platform::SheetHostKind::kDeviceProperties ? d.device : d.document;
    request.kind = kind;
    request.printer = d.printer;
    request.printer_name = u"Demo";
    if (kind != kelv::platform::SheetHostKind::kDeviceProperties) {
        request.input = reinterpret_cast<DEVMODEW*>(input.data());
        request.output = reinterpret_cast<DEVMODEW*>(output.data());
    }
    DWORD result = 0;
    const LONG answer = kelv::platform::OpenDriverSheet(request, &result);
    DestroyWindow(owner);
    kelv::testhooks::ClearWindowScripts();
    return answer >= 0 && kelv::testhooks::TakeWindowingErrors().empty();
}

// "choose 12320 #1" ... for every page after the first, then the given button.
std::string EveryPage(int pages, int button) {
    std::string script = "dialog sheet\n";
    for (int i = 1; i < pages; ++i) script += "choose 12320 #" + std::to_string(i) + "\n";
    return script + "click " + std::to_string(button) + "\n";
}

void Run(benchmark::State& state, kelv::platform::SheetHostKind kind, const std::string& script) {
    (void)Sample();
    for (auto _ : state)
        if (!Show(kind, script)) state.SkipWithError("the sheet did not run as scripted");
}

constexpr int kDocumentPages = 4, kDevicePages = 2;
using kelv::platform::SheetHostKind;

void BM_DocumentSheetEveryPageActivated(benchmark::State& state) {
    Run(state, SheetHostKind::kApplication, EveryPage(kDocumentPages, IDCANCEL));
}
void BM_DocumentSheetFirstPageCancel(benchmark::State& state) {
    Run(state, SheetHostKind::kApplication, EveryPage(1, IDCANCEL));
}
void BM_DocumentSheetFirstPageOk(benchmark::State& state) {
    Run(state, SheetHostKind::kApplication, EveryPage(1, IDOK));
}
void BM_PreferencesSheetFirstPageOk(benchmark::State& state) {
    Run(state, SheetHostKind::kPrintingPreferences, EveryPage(1, IDOK));
}
void BM_DeviceSheetEveryPageActivated(benchmark::State& state) {
    Run(state, SheetHostKind::kDeviceProperties, EveryPage(kDevicePages, IDCANCEL));
}
void BM_DeviceSheetFirstPageCancel(benchmark::State& state) {
    Run(state, SheetHostKind::kDeviceProperties, EveryPage(1, IDCANCEL));
}
void BM_DeviceSheetFirstPageOk(benchmark::State& state) {
    Run(state, SheetHostKind::kDeviceProperties, EveryPage(1, IDOK));
}
BENCHMARK(BM_DocumentSheetEveryPageActivated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSheetFirstPageCancel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSheetFirstPageOk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesSheetFirstPageOk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceSheetEveryPageActivated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceSheetFirstPageCancel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceSheetFirstPageOk)->Unit(benchmark::kMillisecond);

}  // namespace
