// Whole jobs through the printer device context on the sample printer: documents of
// blank pages, 4-up pages, reverse order (pages held in the page store and replayed)
// and a booklet, each printed to a file; the job bytes per page are reported.
// Aims: 10,000 blank pages/s, 20,000 logical 4-up pages/s, 5,000 stored-and-replayed
// pages/s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_printer.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace {

constexpr int kPages = 200;

using kelv::bench::Devmode;
using kelv::bench::Root;

void PrintJobs(benchmark::State& state, const std::vector<BYTE>& form, bool draw) {
    const auto* devmode = reinterpret_cast<const DEVMODEW*>(form.data());
    HDC dc = CreateDCW(nullptr, u"Demo", nullptr, devmode);
    if (dc == nullptr) {
        state.SkipWithError("CreateDCW failed");
        return;
    }
    HBRUSH brush = CreateSolidBrush(0x00B45F1A);
    const RECT rect{48, 48, 528, 144};
    int64_t bytes = 0;
    for (auto _ : state) {
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"bench";
        const int job = StartDocW(dc, &info);
        if (job <= 0) {
            state.SkipWithError("StartDocW failed");
            break;
        }
        for (int page = 0; page < kPages; ++page) {
            StartPage(dc);
            if (draw) FillRect(dc, &rect, brush);
            EndPage(dc);
        }
        if (EndDoc(dc) <= 0) {
            state.SkipWithError("EndDoc failed");
            break;
        }
        // The spooler's job file, measured and removed.
        const std::string file = Root() + "/c/Windows/System32/spool/PRINTERS/" + std::to_string(job) + ".prn";
        std::error_code error;
        bytes = static_cast<int64_t>(std::filesystem::file_size(file, error));
        std::filesystem::remove(file, error);
    }
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / kPages;
    DeleteObject(brush);
    DeleteDC(dc);
}

void BM_BlankPages(benchmark::State& state) { PrintJobs(state, Devmode({}), false); }
void BM_FourUpPages(benchmark::State& state) { PrintJobs(state, Devmode({{295, 4}}), true); }
void BM_ReverseOrderPages(benchmark::State& state) { PrintJobs(state, Devmode({{1312, 1}}), true); }
void BM_BookletPages(benchmark::State& state) { PrintJobs(state, Devmode({{321, 2}}), true); }

BENCHMARK(BM_BlankPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourUpPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseOrderPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookletPages)->Unit(benchmark::kMillisecond);

}  // namespace
