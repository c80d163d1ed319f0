// Fuzz target: the spooler's listings (forms, printers) packed into a caller's buffer of
// any size. The size query and a short buffer must fail with the size needed, a buffer
// of that size must hold every record with its strings inside it, and nothing may be
// written or pointed at outside the buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "win/windows.h"

namespace {

HANDLE g_server = nullptr;

// A root of its own with a few printers, so that the listings hold several records.
bool Prepare() {
    static std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv-listing-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c");
    kelv::testhooks::SetRoot(root.string());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    std::u16string driver_name = u"Kelv Listing Driver", driver = u"kelvgr.dll", data = u"kelv.DDD",
                   config = u"kelvui.dll";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver_name.data();
    info.pDriverPath = driver.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return false;
    for (std::u16string name : {u"Listing A", u"Listing B", u"Listing C"}) {
        PRINTER_INFO_2W printer{};
        printer.pPrinterName = name.data();
        printer.pDriverName = driver_name.data();
        printer.pPortName = const_cast<LPWSTR>(u"FILE:");
        printer.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        printer.pDatatype = const_cast<LPWSTR>(u"RAW");
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
        if (!h) return false;
        ClosePrinter(h);
    }
    return OpenPrinterW(nullptr, &g_server, nullptr) != FALSE;
}

// Every string pointer of the first `count` records (each `fixed` bytes, strings at
// `offsets`) lies inside the buffer.
bool StringsInside(const std::vector<BYTE>& buffer, DWORD count, size_t fixed, std::initializer_list<size_t> offsets) {
    for (DWORD i = 0; i < count; ++i) {
        for (size_t offset : offsets) {
            const WCHAR* text = nullptr;
            std::memcpy(&text, buffer.data() + i * fixed + offset, sizeof text);
            if (!text) continue;
            auto at = reinterpret_cast<const BYTE*>(text);
            if (at < buffer.data() + count * fixed || at >= buffer.data() + buffer.size()) return false;
        }
    }
    return true;
}

// One listing: a size query, a call with `size` bytes (any size, short or long) and the
// checks on what came back.
template <typename List>
void Check(List list, DWORD size, size_t fixed, std::initializer_list<size_t> offsets) {
    DWORD needed = 0, returned = 0;
    if (list(nullptr, 0, &needed, &returned)) {
        if (needed != 0 || returned != 0) std::abort();
        return;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || returned != 0) std::abort();
    std::vector<BYTE> buffer(size);
    DWORD again = 0;
    BOOL ok = list(size ? buffer.data() : nullptr, size, &again, &returned);
    if (again != needed || (ok != FALSE) != (size >= needed)) std::abort();
    if (ok && (returned * fixed > size || !StringsInside(buffer, returned, fixed, offsets))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    if (!ready) std::abort();
    if (size < 4) return 0;
    // Bytes 0-1: the caller's buffer size; byte 2: how many user forms; the rest: their names.
    const DWORD buffer_size = static_cast<DWORD>(data[0] | (data[1] << 8)) * 2;
    const size_t forms = data[2] % 4;
    std::vector<std::u16string> names;
    for (size_t i = 0, at = 3; i < forms && at < size; ++i) {
        std::u16string name = u"Fuzz ";
        for (size_t n = 0; n < 12 && at < size; ++n, ++at) name.push_back(static_cast<char16_t>(0x21 + data[at] % 0x5E));
        FORM_INFO_1W form{FORM_USER, name.data(), SIZEL{100000, 100000}, RECTL{0, 0, 100000, 100000}};
        if (AddFormW(g_server, 1, reinterpret_cast<LPBYTE>(&form))) names.push_back(name);
    }
    Check([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD r) { return EnumFormsW(g_server, 1, b, s, n, r); }, buffer_size,
          sizeof(FORM_INFO_1W), {offsetof(FORM_INFO_1W, pName)});
    for (DWORD level : {1u, 2u, 4u, 5u}) {
        const size_t fixed = level == 1   ? sizeof(PRINTER_INFO_1W)
                             : level == 2 ? sizeof(PRINTER_INFO_2W)
                             : level == 4 ? sizeof(PRINTER_INFO_4W)
                                          : sizeof(PRINTER_INFO_5W);
        const size_t name_offset = level == 1   ? offsetof(PRINTER_INFO_1W, pName)
                                   : level == 2 ? offsetof(PRINTER_INFO_2W, pPrinterName)
                                   : level == 4 ? offsetof(PRINTER_INFO_4W, pPrinterName)
                                                : offsetof(PRINTER_INFO_5W, pPrinterName);
        Check(
            [level](LPBYTE b, DWORD s, LPDWORD n, LPDWORD r) {
                return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b, s, n, r);
            },
            buffer_size, fixed, {name_offset});
    }
    for (std::u16string& name : names) (void)DeleteFormW(g_server, name.data());
    return 0;
}
