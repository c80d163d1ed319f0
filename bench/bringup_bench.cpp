// Bringing up a printer device context on the sample printer, warm: CreateDC (the
// physical device with its settings, model, papers, fonts and capability records) to
// DeleteDC. The graphics module stays loaded through a second DC held open.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// A fresh root with the sample printer installed from the build, and its CreateDC DEVMODE.
std::vector<BYTE> InstallSamplePrinter() {
    char pattern[] = "/tmp/kelv-bench.XXXXXX";
    static const std::string root = mkdtemp(pattern);
    std::atexit([] { std::filesystem::remove_all(root); });
    const std::string out = ProgramFolder();
    const std::string command = out + "/kelv --root " + root + " printer add Demo --driver-dir " + out +
                                " --model " + out + "/KVC5500.DDD > /dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    kelv::testhooks::SetRoot(root);
    std::u16string name = u"Demo";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
    std::vector<BYTE> form(5920, 0);
    auto* devmode = reinterpret_cast<kelv::settings::DriverDevmode*>(form.data());
    kelv::settings::PrinterData printer_data{};
    kelv::settings::ModelContext* context = kelv::settings::OpenModelContext(printer);
    (void)kelv::settings::FillDefaultSettings(context, devmode, &printer_data, name.c_str());
    (void)kelv::settings::CloseModelContext(context);
    ClosePrinter(printer);
    devmode->dm.dmDriverExtra = 5700;
    const WORD marker = 24;
    std::memcpy(form.data() + sizeof(kelv::settings::DriverDevmode), &marker, sizeof marker);
    return form;
}

void BM_CreateDcToDeleteDc(benchmark::State& state) {
    static std::vector<BYTE> form = InstallSamplePrinter();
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
