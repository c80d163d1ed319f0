// Bringing up a printer device context on the sample printer, warm: CreateDC (the
// physical device with its settings, model, papers, fonts and capability records) to
// DeleteDC. The graphics module stays loaded through a second DC held open.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_printer.h"
#include "win/windows.h"

namespace {

void BM_CreateDcToDeleteDc(benchmark::State& state) {
    static const std::vector<BYTE> form = kelv::bench::Devmode({});
    const auto* devmode = reinterpret_cast<const DEVMODEW*>(form.data());
    HDC keep = CreateDCW(nullptr, u"Demo", nullptr, devmode);
    if (keep == nullptr) {
        state.SkipWithError("CreateDCW failed");
        return;
    }
    for (auto _ : state) {
        HDC dc = CreateDCW(nullptr, u"Demo", nullptr, devmode);
        benchmark::DoNotOptimize(dc);
        DeleteDC(dc);
    }
    DeleteDC(keep);
}
BENCHMARK(BM_CreateDcToDeleteDc)->Unit(benchmark::kMicrosecond);

}  // namespace
