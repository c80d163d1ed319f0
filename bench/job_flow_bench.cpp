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

#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace {

constexpr int kPages = 200;

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

const std::string& Root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/kelv-bench.XXXXXX";
        std::string r = mkdtemp(pattern);
        const std::string out = ProgramFolder();
        const std::string command = out + "/kelv --root " + r + " printer add Demo --driver-dir " + out +
                                    " --model " + out + "/KVC5500.DDD > /dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
        kelv::testhooks::SetRoot(r);
        std::atexit([] { std::filesystem::remove_all(Root()); });
        return r;
    }();
    return root;
}

// The CreateDC DEVMODE of the printer's defaults with the items given.
std::vector<BYTE> Devmode(const std::vector<std::pair<kelv::settings::DDMID, int64_t>>& items) {
    (void)Root();
    std::u16string name = u"Demo";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
    std::vector<BYTE> form(5920, 0);
    auto* devmode = reinterpret_cast<kelv::settings::DriverDevmode*>(form.data());
    kelv::settings::PrinterData printer_data{};
    kelv::settings::ModelContext* context = kelv::settings::OpenModelContext(printer);
    (void)kelv::settings::FillDefaultSettings(context, devmode, &printer_data, name.c_str());
    (void)kelv::settings::LoadPrinterData(printer, &printer_data, context);
    (void)kelv::settings::CloseModelContext(context);
    for (const auto& [id, value] : items) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (kelv::settings::GetItemValue(id, devmode, &printer_data, &type, &size, &slot) != kelv::settings::kItemDone ||
            kelv::settings::SetItemValueDirect(devmode, &printer_data, id, type, size, static_cast<uint64_t>(value)) != 0)
            std::abort();
    }
    ClosePrinter(printer);
    devmode->dm.dmDriverExtra = 5700;
    const WORD marker = 24;
    std::memcpy(form.data() + sizeof(kelv::settings::DriverDevmode), &marker, sizeof marker);
    return form;
}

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
