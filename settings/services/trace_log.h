// The trace log: entry and exit lines of the exported entry points, DEVMODE and item
// dumps, switched by the flag word in key Log of section LOG of kelv.cfg in the
// module's folder. Lines go to a file under C:\DEBUG_LOG\WIN2000 or to the debugger.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

// `TraceFlags` bits.
using TraceFlags = int32_t;
inline constexpr uint32_t kTraceOn = 0x1;
inline constexpr uint32_t kTraceToDebugger = 0x80000000u;
inline constexpr uint32_t kTraceEntryExit = 0x2;
inline constexpr uint32_t kTraceDevmode = 0x4;
inline constexpr uint32_t kTraceDmFields = 0x8;
inline constexpr uint32_t kTracePublicItems = 0x10;   // items 1-25 in item dumps
inline constexpr uint32_t kTracePrivateItems = 0x20;  // items 257-483 in item dumps
inline constexpr uint32_t kTraceCategoryMask = 0x1F0000;

// Longest line written, in characters.
inline constexpr int kTraceMaxLine = 513;
// Items listed by "LOGOUT.DDMID=" lines, at most.
inline constexpr size_t kTraceMaxItems = 256;

// Re-reads the configuration; always TRUE.
BOOL ReloadTraceSettings();
// Forgets the settings and closes the file, as at process start (for tests, which
// leave the process as they found it).
void ResetTraceState();
TraceFlags GetTraceFlags();
// A copy: another thread may re-read the settings at any time.
std::vector<DDMID> GetTraceItemList();

BOOL TracePrint(const WCHAR* format, ...);
BOOL TraceEntry(const WCHAR* text);
BOOL TraceExit(const WCHAR* format, ...);

BOOL TraceDevmodeDump(const WCHAR* heading, const DEVMODEW* devmode);
BOOL TracePrivateItem(const WCHAR* heading, DriverDevmode* devmode, DDMID id);
BOOL TraceDmFields(const WCHAR* heading, const DEVMODEW* devmode);
BOOL TraceItem(DDMID id, DriverDevmode* devmode, PrinterData* printer_data);
BOOL TraceItemDump(DWORD category, const WCHAR* heading, DriverDevmode* devmode, PrinterData* printer_data);

// Whether an item holds a passcode or password, which dumps never show in clear.
bool IsSecretItem(DDMID id);

}  // namespace kelv::settings
