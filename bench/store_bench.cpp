// Reads and writes of a 768-byte value (one piece of chunked printer data) through
// printer data and the registry, in a store of its own in a temporary root.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "win/windows.h"

namespace {

constexpr DWORD kValueSize = 768;

// A root with one printer (opened for administration) and one registry key.
struct Store {
    // Any failed step aborts the program, since without the store there is nothing to measure.
    Store() {
        std::string templ = (std::filesystem::temp_directory_path() / "kelv-bench.XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so templ must be a writable
        // string, and root is copied from it afterwards.
        if (!mkdtemp(templ.data())) abort();
        root = templ;
        // Must come before the first spooler or registry call, so that they all work below the
        // temporary root.
        kelv::testhooks::SetRoot(root);
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Bench Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        driver.pDataFile = const_cast<LPWSTR>(u"m.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"ui.so");
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Bench Printer");
        // Refers to the driver by the name under which it is added; the driver has to exist before
        // the printer that uses it.
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) abort();
        printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!printer) abort();
        if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            abort();
        value.assign(kValueSize, 0x5A);
        // Both values are written here, so the read benchmarks find them even when a filter leaves
        // the write benchmarks out.
        if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterData1"), REG_BINARY, value.data(),
                            kValueSize) != 0 ||
            RegSetValueExW(key, u"PrinterData1", 0, REG_BINARY, value.data(), kValueSize) != 0)
            abort();
    }
    // The handles are closed while the root still exists; the error_code form keeps a failed
    // removal from throwing.
    ~Store() {
        ClosePrinter(printer);
        RegCloseKey(key);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
    HANDLE printer = nullptr;
    HKEY key = nullptr;
    std::vector<uint8_t> value;
};

// Built at the first call, which each benchmark makes before its timed loop, and shared by all
// four.
Store& TheStore() {
    static Store store;
    return store;
}

void BM_GetPrinterDataW(benchmark::State& state) {
    Store& s = TheStore();
    // Exactly the size of the stored value, so it fits with nothing to spare; a longer value would
    // make the read fail.
    std::vector<uint8_t> buffer(kValueSize);
    for (auto _ : state) {
        DWORD type = 0, needed = 0;
        DWORD rc = GetPrinterDataW(s.printer, const_cast<LPWSTR>(u"PrinterData1"), &type, buffer.data(),
                                   kValueSize, &needed);
        if (rc != ERROR_SUCCESS) state.SkipWithError("GetPrinterDataW failed");
        // Keeps the compiler from treating the bytes read as unused.
        benchmark::DoNotOptimize(buffer.data());
    }
    // Lets the library report values per second beside the time per call.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPrinterDataW);

void BM_RegQueryValueExW(benchmark::State& state) {
    Store& s = TheStore();
    std::vector<uint8_t> buffer(kValueSize);
    for (auto _ : state) {
        // size is the capacity on entry and the stored length on return, so it is set again in
        // each pass.
        DWORD type = 0, size = kValueSize;
        if (RegQueryValueExW(s.key, u"PrinterData1", nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS)
            state.SkipWithError("RegQueryValueExW failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegQueryValueExW);

void BM_SetPrinterDataW(benchmark::State& state) {
    Store& s = TheStore();
    uint8_t fill = 0;
    for (auto _ : state) {
        // The first byte changes in every pass, so no write repeats the data of the one before;
        // after 255 it wraps to 0. The length stays at 768, which the read benchmarks rely on.
        s.value[0] = fill++;
        if (SetPrinterDataW(s.printer, const_cast<LPWSTR>(u"PrinterData1"), REG_BINARY, s.value.data(),
                            kValueSize) != ERROR_SUCCESS)
            state.SkipWithError("SetPrinterDataW failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetPrinterDataW);

void BM_RegSetValueExW(benchmark::State& state) {
    Store& s = TheStore();
    uint8_t fill = 0;
    for (auto _ : state) {
        // The same buffer as in the printer data benchmark, but written to the registry key: the
        // two stores hold separate values.
        s.value[0] = fill++;
        if (RegSetValueExW(s.key, u"PrinterData1", 0, REG_BINARY, s.value.data(), kValueSize) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegSetValueExW failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegSetValueExW);

}  // namespace
