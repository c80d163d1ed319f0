// Loading and saving a printer's PrinterData with the per-user merge, for the sample
// model: the load reads the chunked record, the user's record (with its sealed
// passcodes) and applies both (aim: a load in under 2 ms); and the chunked record's
// read alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testhooks.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "program_folder.h"
#include "win/windows.h"

namespace {

using namespace kelv::settings;

// A root of its own with one printer of the sample model and a user record stored.
class Printer {
  public:
    Printer() {
        root_ = std::filesystem::temp_directory_path() / ("kelv-pd-bench-" + std::to_string(::getpid()));
        const std::filesystem::path folder = root_ / "c" / "models";
        std::filesystem::create_directories(folder);
        kelv::testhooks::SetRoot(root_.string());
        kelv::testhooks::SetUserName(u"bench");
        const std::filesystem::path build = kelv::bench::ProgramFolder();
        for (const char* f :
             {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
            std::error_code ignored;
            std::filesystem::copy_file(build / f, folder / f,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = const_cast<LPWSTR>(u"Bench Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"kelvgr.dll");
        driver.pDataFile = const_cast<LPWSTR>(u"C:\\models\\KVC5500.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"kelvui.dll");
        std::u16string dependents = std::u16string(u"C:\\models\\KVC5500L.DDD") + u'\0' + u'\0';
        driver.pDependentFiles = dependents.data();
        (void)AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Bench Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        context = handle ? OpenModelContext(handle) : nullptr;
        if (!context) return;
        auto record = std::make_unique<PrinterData>();
        UserSettingInfo user{};
        ready = LoadPrinterData(handle, record.get(), context) &&
                SavePrinterData(handle, record.get(), context, TRUE) &&
                ExtractUserSettingInfo(handle, context, record.get(), &user) &&
                StoreUserSettingInfo(handle, context, &user, kUserSectionsAll);
    }
    ~Printer() {
        if (context) (void)CloseModelContext(context);
        if (handle) ClosePrinter(handle);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    HANDLE handle = nullptr;
    ModelContext* context = nullptr;
    bool ready = false;

  private:
    std::filesystem::path root_;
};

Printer& Shared() {
    static Printer printer;
    return printer;
}

// The shared printer, or null with the run marked as failed when it could not be set up.
Printer* Ready(benchmark::State& state) {
    Printer& p = Shared();
    if (p.ready) return &p;
    state.SkipWithError("printer not set up");
    return nullptr;
}

void BM_LoadPrinterData(benchmark::State& state) {
    Printer* ready = Ready(state);
    if (!ready) return;
    Printer& p = *ready;
    auto record = std::make_unique<PrinterData>();
    for (auto _ : state) {
        bool ok = LoadPrinterData(p.handle, record.get(), p.context);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_LoadPrinterData)->Unit(benchmark::kMicrosecond);

// The stored record alone, as a chunked blob under its lock (nine pieces).
void BM_ReadStoredRecord(benchmark::State& state) {
    Printer* ready = Ready(state);
    if (!ready) return;
    Printer& p = *ready;
    auto record = std::make_unique<PrinterData>();
    for (auto _ : state) {
        DWORD length = kPrinterDataBytes;
        bool ok = ReadStoredPrinterValue(p.handle, kStoredPrinterData, record.get(), &length);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ReadStoredRecord)->Unit(benchmark::kMicrosecond);

void BM_SavePrinterData(benchmark::State& state) {
    Printer* ready = Ready(state);
    if (!ready) return;
    Printer& p = *ready;
    auto record = std::make_unique<PrinterData>();
    if (!LoadPrinterData(p.handle, record.get(), p.context)) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        bool ok = SavePrinterData(p.handle, record.get(), p.context, TRUE);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SavePrinterData)->Unit(benchmark::kMicrosecond);

}  // namespace
