// kelvui's own sheets on the sample printer, through compstui as the print system opens
// them: each sheet opened with every page activated and cancelled (aim: < 50 ms), and
// opened and confirmed with OK (its apply pass is the difference to opening and
// cancelling it on its first page; aim: < 20 ms), and each document tab activated and
// painted inside the open sheet (aim: < 10 ms a tab).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_printer.h"
#include "platform/print_ui_host.h"
#include "ui/kelvui.h"
#include "win/commctrl.h"

namespace {

// Measures the driver's property sheets by opening them under a window script, and single tabs by
// running the timed loop inside an open sheet. Driver holds the printer, the two sheet callbacks
// and the default DEVMODE, and Sample shares one instance among the benchmarks. The whole-sheet
// benchmarks go through Run, which calls Show once per iteration with a script from EveryPage. The
// tab benchmark uses no script: its owner window's procedure takes over when the sheet goes idle,
// reaches the benchmark state through g_tab_run, and cancels the sheet when the loop ends.
struct Driver {
    HANDLE printer = nullptr;
    PFNPROPSHEETUI document = nullptr;
    PFNPROPSHEETUI device = nullptr;
    std::vector<BYTE> defaults;
    // The steps depend on each other: the printer handle and the loaded module come first, then
    // the exports, then the defaults. A failure aborts, since no benchmark here can run without
    // them.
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
        // The buffer has to take the public DEVMODEW and the driver's private bytes behind it.
        // With no input DEVMODE given, DM_OUT_BUFFER returns the printer's defaults.
        defaults.resize(8192);
        if (DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(defaults.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK)
            std::abort();
    }
};
// The function-local static is built on the first call, so the setup is paid once per process.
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
    // A fresh copy for each showing keeps the shared defaults as they were, so every round starts
    // from equal settings.
    std::vector<BYTE> input = d.defaults, output(d.defaults.size());
    kelv::platform::DriverSheetRequest request;
    request.owner = owner;
    request.driver = kind == kelv::platform::SheetHostKind::kDeviceProperties ? d.device : d.document;
    request.kind = kind;
    request.printer = d.printer;
    request.printer_name = u"Demo";
    // The device sheet is about the printer and not a document, so its request carries no DEVMODE
    // buffers.
    if (kind != kelv::platform::SheetHostKind::kDeviceProperties) {
        request.input = reinterpret_cast<DEVMODEW*>(input.data());
        request.output = reinterpret_cast<DEVMODEW*>(output.data());
    }
    DWORD result = 0;
    const LONG answer = kelv::platform::OpenDriverSheet(request, &result);
    DestroyWindow(owner);
    kelv::testhooks::ClearWindowScripts();
    // An answer of zero or more passes whichever button the script pressed; beyond that, the
    // windowing layer must have recorded no errors.
    return answer >= 0 && kelv::testhooks::TakeWindowingErrors().empty();
}

// "choose 12320 #1" ... for every page after the first, then the given button.
std::string EveryPage(int pages, int button) {
    std::string script = "dialog sheet\n";
    // Page 0 is already active on opening. Four pages with IDCANCEL (2) give choices #1, #2 and
    // #3, then "click 2"; one page gives the click alone.
    for (int i = 1; i < pages; ++i) script += "choose 12320 #" + std::to_string(i) + "\n";
    return script + "click " + std::to_string(button) + "\n";
}

// Calling Sample before the loop keeps the one-time setup out of the first measured round.
void Run(benchmark::State& state, kelv::platform::SheetHostKind kind, const std::string& script) {
    (void)Sample();
    for (auto _ : state)
        if (!Show(kind, script)) state.SkipWithError("the sheet did not run as scripted");
}

// These must follow the sheets' real page counts: a page beyond them would not be visited, and the
// document count also sets the range of the tab benchmark.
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
// Preferences use the same document callback and DEVMODE buffers as the application sheet; the
// request kind and the owner's title differ.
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

// One tab of the document sheet activated and painted, measured inside the open sheet
// (aim: < 10 ms a tab). The sheet's owner hears WM_ENTERIDLE once the sheet waits for
// input; there each round comes from another tab, so every activation is a real one.
struct TabRun {
    benchmark::State* state = nullptr;
    int tab = 0;
    // WM_ENTERIDLE can come again, but a benchmark state allows only one timed loop, so this lets
    // the loop run once per sheet.
    bool done = false;
};
// The window procedure has no parameter for the run, so it is found here; null means that no
// measurement is under way.
TabRun* g_tab_run = nullptr;

// RDW_UPDATENOW paints before RedrawWindow returns, so the painting falls inside the measured time
// and is not left for the message loop.
void ShowTab(HWND sheet, int tab) {
    SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    auto page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    RedrawWindow(page != nullptr ? page : sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CALLBACK TabOwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ENTERIDLE && g_tab_run != nullptr && !g_tab_run->done && lparam != 0) {
        // Set before the loop, because the messages sent while switching tabs could bring another
        // WM_ENTERIDLE in here.
        g_tab_run->done = true;
        auto sheet = reinterpret_cast<HWND>(lparam);
        // Tab 0 is approached from tab 1 and the others from tab 0. For tab 2, each round shows 0
        // with the clock paused and then 2 with it running.
        const int other = g_tab_run->tab == 0 ? 1 : 0;
        for (auto _ : *g_tab_run->state) {
            g_tab_run->state->PauseTiming();
            ShowTab(sheet, other);
            g_tab_run->state->ResumeTiming();
            ShowTab(sheet, g_tab_run->tab);
        }
        // Posted, so that this handler returns first and the sheet closes from its own message
        // loop, which lets OpenDriverSheet return.
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void BM_DocumentTabActivatedAndPainted(benchmark::State& state) {
    Driver& d = Sample();
    // Registered once per process: this function runs again for each tab, and a second
    // registration of the same class name would fail.
    static const ATOM owner_class = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TabOwnerProc;
        wc.lpszClassName = u"KelvTabBenchOwner";
        return RegisterClassW(&wc);
    }();
    if (owner_class == 0) return state.SkipWithError("no owner class");
    TabRun run{&state, static_cast<int>(state.range(0))};
    // Set before the sheet opens, since the timed loop runs inside OpenDriverSheet.
    g_tab_run = &run;
    HWND owner = CreateWindowExW(0, u"KelvTabBenchOwner", u"Document - Editor", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, nullptr, nullptr);
    std::vector<BYTE> input = d.defaults, output(d.defaults.size());
    kelv::platform::DriverSheetRequest request;
    request.owner = owner;
    request.driver = d.document;
    request.kind = SheetHostKind::kApplication;
    request.printer = d.printer;
    request.printer_name = u"Demo";
    request.input = reinterpret_cast<DEVMODEW*>(input.data());
    request.output = reinterpret_cast<DEVMODEW*>(output.data());
    DWORD result = 0;
    (void)kelv::platform::OpenDriverSheet(request, &result);
    DestroyWindow(owner);
    // The pointer refers to a local variable, so it must be cleared before this function returns.
    g_tab_run = nullptr;
    if (!run.done) state.SkipWithError("the sheet never waited for input");
}
// DenseRange includes both ends, so this gives tabs 0 to 3.
BENCHMARK(BM_DocumentTabActivatedAndPainted)->DenseRange(0, kDocumentPages - 1)->Unit(benchmark::kMillisecond);

}  // namespace
