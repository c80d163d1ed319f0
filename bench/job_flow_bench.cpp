// Whole jobs through the printer device context on the sample printer: documents of
// blank pages, 4-up pages, reverse order (pages held in the page store and replayed)
// and a booklet, each printed to a file; the job bytes per page are reported.
// Aims: 10,000 blank pages/s, 20,000 logical 4-up pages/s, 5,000 stored-and-replayed
// pages/s. The BM_Driver* runs print the same documents through the graphics module's
// own document and page calls in this process, the job gathered in memory: what the
// graphics module itself spends per page, without the user-interface module's page
// events and the printer store they read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_printer.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/output/output_stream.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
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

// This process as the graphics module for the length of one benchmark: the installed
// module's instance (its string table names the settings library) and the module locks.
class AsGraphicsModule {
  public:
    AsGraphicsModule() {
        (void)Root();
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &printer_, nullptr)) std::abort();
        module_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\libkelvgr.so");
        if (module_ == nullptr) std::abort();
        kelv::settings::SetModuleKind(kelv::settings::ModuleKind::kGraphics);
        kelv::settings::SetModuleInstance(module_);
        for (int slot = 0; slot < 8; ++slot)
            if (!kelv::settings::CreateModuleLock(slot)) std::abort();
    }
    ~AsGraphicsModule() {
        ClosePrinter(printer_);
        kelv::settings::ResetModuleState();
        for (int slot = 0; slot < 8; ++slot) kelv::settings::DeleteModuleLock(slot);
        kelv::settings::SetModuleInstance(nullptr);
        kelv::settings::SetModuleKind(kelv::settings::ModuleKind::kUserInterface);
        FreeLibrary(module_);
    }
    AsGraphicsModule(const AsGraphicsModule&) = delete;
    AsGraphicsModule& operator=(const AsGraphicsModule&) = delete;
    HANDLE printer() const { return printer_; }

  private:
    HANDLE printer_ = nullptr;
    HMODULE module_ = nullptr;
};

void DriverJobs(benchmark::State& state, std::vector<BYTE> form, bool draw) {
    AsGraphicsModule as_driver;
    namespace g = kelv::graphics;
    kelv::device::MemorySink sink;
    g::SetJobOutputSinkForTesting(&sink);
    std::u16string name = u"Demo";
    HSURF patterns[6] = {};
    GDIINFO gdi{};
    DEVINFO dev{};
    auto* pdev = reinterpret_cast<g::Pdev*>(g::EnablePdev(
        reinterpret_cast<DEVMODEW*>(form.data()), name.data(), 6, patterns, sizeof gdi, reinterpret_cast<ULONG*>(&gdi),
        sizeof dev, &dev, reinterpret_cast<HDEV>(&sink), name.data(), as_driver.printer()));
    if (pdev == nullptr) {
        state.SkipWithError("EnablePdev failed");
        g::SetJobOutputSinkForTesting(nullptr);
        return;
    }
    const RECTL rect{100, 100, 1100, 300};
    size_t bytes = 0;
    for (auto _ : state) {
        sink.bytes.clear();
        sink.write_sizes.clear();
        bool ok = g::DocStartDoc(pdev, u"bench", 1) != FALSE;
        for (int page = 0; ok && page < kPages; ++page) {
            ok = g::DocStartPage(pdev) != FALSE;
            if (ok && draw) ok = g::EnsurePageForDrawing(pdev) == 0 && g::FillRectangleMark(pdev, rect, 0x1A5FB4) == 0;
            if (ok) ok = g::DocSendPage(pdev) != FALSE;
        }
        if (!ok || !g::DocEndDoc(pdev, 0)) {
            state.SkipWithError("the job failed");
            break;
        }
        bytes = sink.bytes.size();
    }
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / kPages;
    g::DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    g::SetJobOutputSinkForTesting(nullptr);
}

void BM_DriverBlankPages(benchmark::State& state) { DriverJobs(state, Devmode({}), false); }
void BM_DriverFourUpPages(benchmark::State& state) { DriverJobs(state, Devmode({{295, 4}}), true); }
void BM_DriverReverseOrderPages(benchmark::State& state) { DriverJobs(state, Devmode({{1312, 1}}), true); }
void BM_DriverBookletPages(benchmark::State& state) { DriverJobs(state, Devmode({{321, 2}}), true); }
void BM_DriverTwoUpBookletPages(benchmark::State& state) {
    DriverJobs(state, Devmode({{321, 2}, {295, 2}}), true);
}

BENCHMARK(BM_BlankPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourUpPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseOrderPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookletPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverBlankPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverFourUpPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverReverseOrderPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverBookletPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverTwoUpBookletPages)->Unit(benchmark::kMillisecond);

}  // namespace
