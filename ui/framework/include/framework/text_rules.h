// Text rules and number text: texts the driver stores for the printer must have an
// exact form in the ANSI code page, fit a number of bytes and use only the characters
// the model allows. Single-byte and double-byte (DBCS) code pages are handled alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::ui {

// Four 0-terminated lists of resource string ids (any may be null) and the message shown
// when a text breaks the rules (-3: none).
struct TextRules {
    const UINT* single_ranges;
    const UINT* double_ranges;
    const UINT* single_forbidden;
    const UINT* double_forbidden;
    int32_t message;
};

// Text flags (shared with the edit-field specs).
inline constexpr DWORD kTextNumeric = 0x0001;
inline constexpr DWORD kTextSigned = 0x0010;
inline constexpr DWORD kTextUnsigned = 0x0020;
inline constexpr DWORD kTextFixedPoint = 0x0040;
inline constexpr DWORD kTextBlanksInvalid = 0x0100;
inline constexpr DWORD kTextEmptyValid = 0x0200;  // also: extra decimals are cut
inline constexpr DWORD kTextSnapHalf = 0x1000;

// Resource strings with a fixed role.
inline constexpr UINT kSingleByteDigitRanges = 9219;
inline constexpr UINT kDoubleByteDigitRanges = 9233;
inline constexpr UINT kDoubleByteBlank = 9236;
inline constexpr UINT kPlusSign = 9239;
inline constexpr UINT kMinusSign = 9240;
inline constexpr UINT kDecimalSeparator = 9241;
inline constexpr UINT kRangeTextFormat = 730;
inline constexpr UINT kUnitMillimetres = 2012;
inline constexpr UINT kUnitInches = 2013;

// Decimals of a number format: 0 to 9 (10^9 is the largest power a 32-bit value holds).
inline constexpr int kMaxDecimals = 9;

// TRUE when the text has an exact ANSI form that keeps the rules: the allowed ranges (a
// null list allows everything; a given but empty list nothing), no forbidden character,
// and what the flags ask for numbers, empty and blank texts.
[[nodiscard]] BOOL ValidateText(const WCHAR* text, const UINT* single_allowed, const UINT* double_allowed,
                                const UINT* single_forbidden, const UINT* double_forbidden, DWORD flags,
                                int decimals);
// The same rules over ANSI bytes of the ANSI code page (a lead byte at the end is invalid).
[[nodiscard]] BOOL ValidateAnsiText(const char* bytes, size_t length, const UINT* single_allowed,
                                    const UINT* double_allowed, const UINT* single_forbidden,
                                    const UINT* double_forbidden, DWORD flags, int decimals);

// A comma-separated list of hexadecimal byte values; FALSE when a value is above 0xFF.
[[nodiscard]] BOOL ParseHexByteList(const WCHAR* text, size_t length, uint8_t* out, size_t capacity,
                                    size_t* count);

// A decimal number of 1 to 10 digits after an optional sign, from -2147483648 to
// 4294967295; out is its 32-bit form (4294967295 has every bit set).
[[nodiscard]] BOOL ParseDecimalAnsi(const char* text, LONG* out);
// A fixed-point number with `decimals` (0-9) places: value x 10^decimals. A result outside
// the 32-bit range fails rather than wraps.
[[nodiscard]] BOOL ParseFixedPoint(const char* text, LONG* out, int decimals, DWORD flags);

// GlobalAlloc'ed texts of a value; FALSE without flag 0x0040 or with decimals outside 0-9.
[[nodiscard]] BOOL FormatFixedPoint(WCHAR** out, int decimals, BOOL is_signed, DWORD flags, LONG value);
[[nodiscard]] BOOL FormatNumberText(WCHAR** out, int decimals, BOOL is_signed, settings::ItemValueType type,
                                    LONG value);
// "min - max unit" from resource string 730 into `out` of `capacity` characters.
[[nodiscard]] BOOL FormatRangeText(HINSTANCE module, LONG minimum, LONG maximum, int decimals, int unit,
                                   WCHAR* out, size_t capacity);

// Cuts the text in place so that its ANSI form fits `limit` bytes (never inside a
// double-byte character); FALSE when it has no exact ANSI form.
[[nodiscard]] BOOL TruncateToAnsiBytes(int limit, WCHAR* text, BOOL* truncated);
// Bytes of the exact ANSI form; 0 when there is none.
WORD GetAnsiByteLength(const WCHAR* text);

// Control kinds of `LimitControlTextBytes`.
inline constexpr int kLimitCombo = 1;
inline constexpr int kLimitEdit = 4;
// Keeps the text of an edit or combo control within `limit` ANSI bytes: 0 fits (the text
// handed out when asked, GlobalAlloc'ed), 1 refused (no exact ANSI form), 2 cut, -1 error.
int LimitControlTextBytes(HWND dialog, int control, int limit, const WCHAR* fallback, WCHAR** out_text,
                          int mode);

}  // namespace kelv::ui
