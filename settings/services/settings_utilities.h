// Small routines that the settings core and both driver modules share.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

// A value slot as a signed 32-bit number: types 1, 4, 5 and 10 as stored, 2
// sign-extended, 3 and 8 zero-extended; 0 for other types or a null slot.
LONG GetTypedValueAsInt(ItemValueType type, const void* value_slot);

// "0x"/"0X" and at least one hexadecimal digit, or decimal digits, to the end of the
// text; FALSE for an empty text or any other character. Overflow wraps.
[[nodiscard]] BOOL ParseIniNumber(const WCHAR* text, DWORD* value);

// ---- names and users ----------------------------------------------------------------------------

inline constexpr DWORD kJobOwnerMinChars = 12;
// The submitting user's name. "System" (case ignored) becomes "UnknownUser", never
// another person's name; when GetUserNameW fails, the Winlogon default user name is
// used if it fits; an empty or blank name becomes "UnknownUser". `length` in characters;
// on return the length of the name without the terminator.
[[nodiscard]] BOOL GetJobOwnerName(WCHAR* buffer, DWORD* length);
// Resource string 16 (or the built-in name) followed by slot + 1. `buffer` holds 64.
[[nodiscard]] BOOL FormatUserPaperName(int slot, WCHAR* buffer);
// Whether this process runs in the browser's protected mode; the library is loaded
// from the system folder only.
BOOL IsIeProtectedModeProcess();

// ---- numbers and units --------------------------------------------------------------------------

int WideToInt(const WCHAR* text);
LONG TenthMmToHundredthInch(LONG value);
LONG HundredthInchToTenthMm(LONG value);
// whole = v / 100, fraction = v % 100 (or (v % 100) / 10 with the flag); 16-bit unsigned.
[[nodiscard]] BOOL SplitHundredths(BOOL one_decimal, WORD value, WORD* whole, WORD* fraction);

// ---- text ---------------------------------------------------------------------------------------

// A new global block with the text in the resolved code page; length in bytes without the NUL.
[[nodiscard]] BOOL WideToNarrowAlloc(const WCHAR* text, char** block, DWORD* length, UINT code_page);
// A new global block with the UTF-16 text; length in characters with the NUL.
[[nodiscard]] BOOL NarrowToWideAlloc(const char* text, WCHAR** block, DWORD* length, UINT code_page);
DWORD WideStrLenBounded(const WCHAR* buffer, DWORD count);

// ---- files and memory ---------------------------------------------------------------------------

SIZE_T GetGlobalBlockSize(const void* pointer);
DWORD GetFileSizeByName(const WCHAR* path);
[[nodiscard]] BOOL IsFileOlderThan(const WCHAR* path, DWORD seconds);
BOOL DeleteFilePath(const WCHAR* path);
void GlobalFreeIfSet(void* block);
inline constexpr DWORD kTraceFolderChars = 260;
// "<drive>\DEBUG_LOG\WIN2000", created when missing.
[[nodiscard]] BOOL EnsureTraceFolder(WCHAR* buffer);

// ---- positional messages ------------------------------------------------------------------------

inline constexpr int kMaxFormatPieces = 20;
struct FormatPiece {
    uint16_t start = 0;   // in the format
    uint16_t length = 0;  // characters of the format
    bool placeholder = false;
    bool percent = false;     // "%%": one per cent sign
    int index = 0;            // argument index of a placeholder
    char16_t conversion = 0;  // s, d, S or D
};
int ParsePositionalFormat(const WCHAR* format, FormatPiece* pieces, int* placeholder_count);
// Arguments are 8-byte slots: a WCHAR* for s/S, a number (low 32 bits) for d/D.
// `capacity` in characters, 0 = no limit; the output is always terminated.
int FormatPositionalTextArgs(WCHAR* output, int capacity, const WCHAR* format, const uint64_t* args);
int FormatPositionalText(WCHAR* output, int capacity, const WCHAR* format, ...);

// ---- stamp colours ------------------------------------------------------------------------------

inline constexpr int kStampColorCount = 7;
// With index -1 the code (1-8) gives the index; indexes 0-6 give a colour.
[[nodiscard]] BOOL GetStampColorRgb(int code, DWORD* color, int index);  // 0x00BBGGRR

}  // namespace kelv::settings
