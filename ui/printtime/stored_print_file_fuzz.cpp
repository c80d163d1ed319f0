// libFuzzer target over the stored print file scan: any bytes as a file; a scan that
// succeeds names a data start and a trailer inside the file, the trailer not before
// the data.
#include <cstdint>
#include <cstdlib>

#include "fuzz_printer.h"
#include "ui/printtime/stored_print_file.h"

using namespace kelv::ui::printtime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HANDLE printer = fuzz::PrepareSamplePrinter("stored-fuzz");
    if (printer == nullptr) std::abort();
    if (size > 1 << 16) return 0;
    HANDLE file = CreateFileW(u"C:\\stored.prn", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    if (size > 0 && (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written != size)) std::abort();
    int64_t file_size = 0, start = 0, trailer = 0;
    int kind = 0;
    if (ScanStoredPrintFile(file, &file_size, &start, &trailer, &kind)) {
        if (file_size != static_cast<int64_t>(size) || start > trailer || trailer >= file_size || kind < 1 || kind > 3)
            std::abort();
    }
    CloseHandle(file);
    return 0;
}
