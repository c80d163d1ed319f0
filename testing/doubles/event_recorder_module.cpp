// A printer configuration module that records what the spooler tells it: each call of
// DrvPrinterEvent and DrvUpgradePrinter appends a line to C:\events.log with what it was
// given and what the spooler answers for the printer at that moment (so a line shows
// whether the change was stored and the store free to answer). The first upgrade offer
// (level 2) is refused, as modules that know only level 1 do. While C:\refuse exists
// every call is refused (ERROR_ACCESS_DENIED) and its line ends with " refused".
#include <cstdio>
#include <string>

#include "win/spooler_events.h"
#include "win/windows.h"

namespace {

std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return text == nullptr ? "(null)" : out;
}

void Append(const std::string& line) {
    HANDLE file = CreateFileW(u"C:\\events.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    (void)SetFilePointer(file, 0, nullptr, FILE_END);
    const std::string text = line + "\n";
    DWORD written = 0;
    (void)WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The printer as the spooler answers now: " stored 0xATTRIBUTES driver NAME", or
// " unopened" / " unread".
std::string Stored(LPWSTR name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, nullptr)) return " unopened";
    DWORD needed = 0;
    (void)GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::string buffer(needed, '\0');
    std::string out = " unread";
    if (needed != 0 && GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        char attributes[16];
        std::snprintf(attributes, sizeof attributes, "0x%X", static_cast<unsigned>(info->Attributes));
        out = std::string(" stored ") + attributes + " driver " + Narrow(info->pDriverName);
    }
    ClosePrinter(printer);
    return out;
}

// A module that fails what it is told, as one whose own store is unwritable does.
bool Refusing() {
    return GetFileAttributesW(u"C:\\refuse") != INVALID_FILE_ATTRIBUTES;
}

BOOL Answer(std::string line) {
    if (!Refusing()) {
        Append(line);
        return TRUE;
    }
    Append(line + " refused");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

}  // namespace

KELV_EXTERN_C KELV_API BOOL DrvPrinterEvent(LPWSTR name, INT event, DWORD flags, LPARAM lparam) {
    std::string line =
        "event " + std::to_string(event) + " " + Narrow(name) + " flags " + std::to_string(flags);
    if (event == PRINTER_EVENT_ATTRIBUTES_CHANGED) {
        const auto* info = reinterpret_cast<const PRINTER_EVENT_ATTRIBUTES_INFO*>(lparam);
        char text[64] = "no attributes";
        if (info != nullptr)
            std::snprintf(text, sizeof text, "size %u old 0x%X new 0x%X", static_cast<unsigned>(info->cbSize),
                          static_cast<unsigned>(info->dwOldAttributes),
                          static_cast<unsigned>(info->dwNewAttributes));
        line += std::string(" ") + text;
    } else if (lparam != 0) {
        line += " lparam";
    }
    return Answer(line + Stored(name));
}

KELV_EXTERN_C KELV_API BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
    if (level == 2) {
        const auto* full = reinterpret_cast<const DRIVER_UPGRADE_INFO_2W*>(info);
        const std::string line = "upgrade 2 " + Narrow(full->pPrinterName) + " driver " +
                                 Narrow(full->pName) + " help " + Narrow(full->pHelpFile);
        if (Refusing()) return Answer(line);
        Append(line);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* plain = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(info);
    return Answer("upgrade " + std::to_string(level) + " " + Narrow(plain->pPrinterName) + " old folder " +
                  Narrow(plain->pOldDriverDirectory) + Stored(plain->pPrinterName));
}
