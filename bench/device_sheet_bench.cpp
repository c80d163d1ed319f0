// The device sheet of the sample printer through kelvui's PrinterProperties, as the
// printers folder opens it: both tabs activated and cancelled (aim: < 50 ms), and an option
// changed on the options tab and confirmed with OK (the OK itself aimed at < 20 ms: the
// difference to the first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_printer.h"
#include "ui/kelvui.h"
#include "win/windows.h"

namespace {

struct Sheet {
    HANDLE printer = nullptr;
    PrinterPropertiesProc properties = nullptr;
    Sheet() {
        (void)kelv::bench::Root();
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
        HMODULE module = LoadLibraryW(u"kelvui.dll");
        if (module == nullptr) std::abort();
        properties = reinterpret_cast<PrinterPropertiesProc>(
            reinterpret_cast<void*>(GetProcAddress(module, kelv::ui::kPrinterPropertiesExport)));
        if (properties == nullptr) std::abort();
    }
};
Sheet& DeviceSheet() {
    static Sheet sheet;
    return sheet;
}

void Run(benchmark::State& state, const char* script) {
    Sheet& sheet = DeviceSheet();
    for (auto _ : state) {
        std::string error;
        if (!kelv::testhooks::LoadWindowScript(script, &error)) state.SkipWithError(error.c_str());
        (void)sheet.properties(nullptr, sheet.printer);
        kelv::testhooks::ClearWindowScripts();
    }
}

void BM_DeviceSheetBothTabsCancelled(benchmark::State& state) {
    Run(state, "dialog sheet\nchoose 12320 #1\nclick 2\n");
}
BENCHMARK(BM_DeviceSheetBothTabsCancelled)->Unit(benchmark::kMillisecond);

// The duplex unit (line 5 of the options list) switched there and back, then OK.
void BM_DeviceSheetOptionChangedAndOk(benchmark::State& state) {
    Run(state, "dialog sheet\nchoose 12320 #1\nchoose 1046 #5\nchoose 3742 #0\nchoose 3742 #1\nclick 1\n");
}
BENCHMARK(BM_DeviceSheetOptionChangedAndOk)->Unit(benchmark::kMillisecond);

}  // namespace
