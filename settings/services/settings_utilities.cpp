// Small shared routines: slot values as numbers, the number syntax of INI values, the
// job owner's name, unit conversions, text copies, file helpers, the positional
// message formatter (arguments chosen by number, "%2s-%1s") and the stamp colours.
#include "settings/services/settings_utilities.h"

#include <cstring>
#include <string>

#include "settings/services/module_services.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {

// Offers mostly independent helpers that report bad input through FALSE or 0 and keep no changing
// state of their own between calls. The message formatter is the part that works in stages:
// ParsePositionalFormat cuts the format into pieces, AssignArguments decides which argument each
// placeholder takes, and Emit joins the text. Its two entry points differ only in where the
// arguments come from, a ready array or a variadic list. Paper names, the protected mode test and
// the block size query also depend on the module services for the resource module or the Windows
// version.
LONG GetTypedValueAsInt(ItemValueType type, const void* value_slot) {
    if (value_slot == nullptr) return 0;
    uint8_t slot[4] = {};
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField: {
            // Copying bytes avoids reading a LONG from a possibly unaligned slot. The low byte
            // comes first, so FE FF FF FF gives -2.
            std::memcpy(slot, value_slot, 4);
            return static_cast<LONG>(slot[0] | (slot[1] << 8) | (slot[2] << 16) |
                                     (static_cast<uint32_t>(slot[3]) << 24));
        }
        case kTypeInt16:
            std::memcpy(slot, value_slot, 2);
            // The cast extends the sign: bytes FE FF give -2 here, but 65534 in the unsigned case
            // below.
            return static_cast<int16_t>(slot[0] | (slot[1] << 8));
        case kTypeUInt16:
            std::memcpy(slot, value_slot, 2);
            return slot[0] | (slot[1] << 8);
        case kTypeByte:
            return *static_cast<const uint8_t*>(value_slot);
        default:
            return 0;
    }
}

// The whole text must be digits: a sign, a blank or a trailing letter fails, and *value is then
// left as it was. The sum is kept modulo 2^32, so 4294967296 yields 0.
BOOL ParseIniNumber(const WCHAR* text, DWORD* value) {
    if (text == nullptr || value == nullptr || text[0] == 0) return FALSE;
    DWORD result = 0;
    if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const WCHAR* p = text + 2;
        // A bare "0x" is no number, while "0" alone goes to the decimal branch because its second
        // character is the terminator.
        if (*p == 0) return FALSE;
        for (; *p != 0; ++p) {
            DWORD digit = 0;
            if (*p >= u'0' && *p <= u'9')
                digit = *p - u'0';
            else if (*p >= u'a' && *p <= u'f')
                digit = *p - u'a' + 10;
            else if (*p >= u'A' && *p <= u'F')
                digit = *p - u'A' + 10;
            else
                return FALSE;
            result = result * 16 + digit;
        }
    } else {
        for (const WCHAR* p = text; *p != 0; ++p) {
            if (*p < u'0' || *p > u'9') return FALSE;
            result = result * 10 + static_cast<DWORD>(*p - u'0');
        }
    }
    *value = result;
    return TRUE;
}

// ---- names and users ----------------------------------------------------------------------------

namespace {

constexpr char16_t kUnknownUser[] = u"UnknownUser";
constexpr char16_t kWinlogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
constexpr UINT kUserPaperStringId = 16;
constexpr int kUserPaperNameChars = 31;
// Six characters and a terminator; FormatUserPaperName copies the whole array, so it must stay
// within the 32 units of its local buffer.
constexpr char16_t kUserPaperBuiltIn[] = u"\u30E6\u30FC\u30B6\u30FC\u5B9A\u7FA9";

// An empty text counts as blank too. U+3000 is the full-width space of East Asian text.
bool IsBlank(const WCHAR* text) {
    for (const WCHAR* p = text; *p != 0; ++p)
        if (*p != u' ' && *p != u'\u3000') return false;
    return true;
}

// Copies without a bound, so the caller must guarantee the room: "UnknownUser" needs 12 units with
// its terminator. GetJobOwnerName relies on its kJobOwnerMinChars check for this.
void PutText(WCHAR* buffer, DWORD* length, const char16_t* text) {
    DWORD n = 0;
    for (; text[n] != 0; ++n) buffer[n] = text[n];
    buffer[n] = 0;
    *length = n;
}

// The Winlogon default user name when it fits `chars` characters.
bool ReadWinlogonDefault(WCHAR* buffer, DWORD chars) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = 0;
    // The first query fetches only type and size, so a value of another type, an empty one or one
    // too large for the buffer is turned down before anything is written.
    bool ok = RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
              type == REG_SZ && bytes <= chars * sizeof(WCHAR) && bytes >= sizeof(WCHAR);
    if (ok) {
        ok = RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<LPBYTE>(buffer),
                              &bytes) == ERROR_SUCCESS;
        // Registry strings may be stored without a terminator, so one is set at the buffer's end
        // and one right after the data: 10 bytes read put it at index 5.
        buffer[chars - 1] = 0;
        if (ok && bytes / sizeof(WCHAR) < chars) buffer[bytes / sizeof(WCHAR)] = 0;
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace

// On entry *length is the buffer's capacity in characters, on return the name's length without the
// terminator. Once the arguments pass the first check the result is TRUE, with the fallback name
// if need be.
BOOL GetJobOwnerName(WCHAR* buffer, DWORD* length) {
    if (buffer == nullptr || length == nullptr || *length < kJobOwnerMinChars) return FALSE;
    const DWORD chars = *length;
    // GetUserNameW overwrites its count, so it gets a copy and the capacity stays in chars for the
    // later steps.
    DWORD size = chars;
    buffer[0] = 0;
    if (GetUserNameW(buffer, &size)) {
        // The service account is nobody's name: never replace it by another person's.
        if (lstrcmpiW(buffer, u"System") == 0) buffer[0] = 0;
    } else if (!ReadWinlogonDefault(buffer, chars)) {
        buffer[0] = 0;
    }
    // Failed lookups, the cleared service account and names made only of spaces all end here.
    // Winlogon is consulted only when GetUserNameW itself fails.
    if (buffer[0] == 0 || IsBlank(buffer)) {
        PutText(buffer, length, kUnknownUser);
        return TRUE;
    }
    *length = WideStrLenBounded(buffer, chars);
    return TRUE;
}

// Slots count from 0 but names from 1, so slot 0 ends in "1". No size is passed: up to 31
// characters of base, 11 of number and the terminator make 43 units.
BOOL FormatUserPaperName(int slot, WCHAR* buffer) {
    if (buffer == nullptr) return FALSE;
    WCHAR base[kUserPaperNameChars + 1] = {};
    HINSTANCE module = GetResourceModule();
    if (module == nullptr || LoadStringW(module, kUserPaperStringId, base, kUserPaperNameChars + 1) <= 0)
        std::memcpy(base, kUserPaperBuiltIn, sizeof(kUserPaperBuiltIn));
    wsprintfW(buffer, u"%s%d", base, slot + 1);
    return TRUE;
}

BOOL IsIeProtectedModeProcess() {
    if (!IsWindowsVistaOrLater()) return FALSE;
    // Only the system's own library: never a file of that name found on the search path.
    HMODULE library = LoadLibraryExW(u"ieframe.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return FALSE;
    using Probe = LONG (*)(BOOL*);
    auto probe =
        reinterpret_cast<Probe>(reinterpret_cast<void*>(GetProcAddress(library, "IEIsProtectedModeProcess")));
    BOOL protected_mode = FALSE;
    BOOL answer = FALSE;
    // A negative result is a failure, so FALSE also stands for "could not be determined". The call
    // must come before FreeLibrary, since probe points into that library.
    if (probe != nullptr && probe(&protected_mode) >= 0) answer = protected_mode ? TRUE : FALSE;
    FreeLibrary(library);
    return answer;
}

// ---- numbers and units --------------------------------------------------------------------------

int WideToInt(const WCHAR* text) {
    return text != nullptr ? _wtoi(text) : 0;
}

// One inch is 254 tenths of a millimetre. The quotient is computed tenfold and then rounded half
// up: 2100 gives 8267, plus 5 is 8272, hence 827. Working on the magnitude makes negative values
// round alike, and 64 bits keep the product from overflowing.
LONG TenthMmToHundredthInch(LONG value) {
    const int64_t a = value < 0 ? -static_cast<int64_t>(value) : value;
    const int64_t r = (a * 1000 / 254 + 5) / 10;
    return static_cast<LONG>(value < 0 ? -r : r);
}

// Rounds in the same way, but a round trip need not return the start value: 827 gives 21005, then
// 21010, hence 2101 and not 2100.
LONG HundredthInchToTenthMm(LONG value) {
    const int64_t a = value < 0 ? -static_cast<int64_t>(value) : value;
    const int64_t r = (a * 254 / 10 + 5) / 10;
    return static_cast<LONG>(value < 0 ? -r : r);
}

// The single decimal is cut, not rounded: 827 gives 8 and 2, or 8 and 27 with both decimals. 805
// gives 8 and 5, so whoever prints two decimals has to pad the zero.
BOOL SplitHundredths(BOOL one_decimal, WORD value, WORD* whole, WORD* fraction) {
    if (whole == nullptr || fraction == nullptr) return FALSE;
    *whole = static_cast<WORD>(value / 100);
    *fraction = static_cast<WORD>(one_decimal ? (value % 100) / 10 : value % 100);
    return TRUE;
}

// ---- text ---------------------------------------------------------------------------------------

BOOL WideToNarrowAlloc(const WCHAR* text, char** block, DWORD* length, UINT code_page) {
    if (text == nullptr || block == nullptr || length == nullptr) return FALSE;
    *block = WideToNarrowCopy(ResolveCodePage(code_page), text);
    // On this path *block has already been set to null, while *length keeps its old value.
    if (*block == nullptr) return FALSE;
    *length = static_cast<DWORD>(std::strlen(*block));
    return TRUE;
}

// Unlike WideToNarrowAlloc, the reported length includes the terminator: "ab" gives 3 here and 2
// there.
BOOL NarrowToWideAlloc(const char* text, WCHAR** block, DWORD* length, UINT code_page) {
    if (text == nullptr || block == nullptr || length == nullptr) return FALSE;
    int count = 0;
    *block = NarrowToWideCopy(ResolveCodePage(code_page), text, &count);
    if (*block == nullptr) return FALSE;
    *length = WideStrLenBounded(*block, UINT32_MAX) + 1;
    return TRUE;
}

// Testing the bound first means buffer[count] is not read; a buffer without a terminator yields
// count.
DWORD WideStrLenBounded(const WCHAR* buffer, DWORD count) {
    if (buffer == nullptr) return 0;
    DWORD n = 0;
    while (n < count && buffer[n] != 0) ++n;
    return n;
}

// ---- files and memory ---------------------------------------------------------------------------

SIZE_T GetGlobalBlockSize(const void* pointer) {
    // From Vista on the block is not queried at all, so 0 does not show that it is empty.
    if (pointer == nullptr || IsWindowsVistaOrLater()) return 0;
    return GlobalSize(const_cast<void*>(pointer));
}

// Returns 0 for a missing or empty file alike, and also when sharing fails because another handle
// has the file open for writing.
DWORD GetFileSizeByName(const WCHAR* path) {
    if (path == nullptr) return 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

BOOL IsFileOlderThan(const WCHAR* path, DWORD seconds) {
    if (path == nullptr) return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    FILETIME written{};
    const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t w = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    const uint64_t n = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kTicksPerSecond = 10000000;  // 100-ns units
    // The order test comes first because the unsigned difference would wrap for a write time in
    // the future. An age of exactly `seconds` counts as older: 60 means 600000000 ticks or more.
    return w < n && n - w >= static_cast<uint64_t>(seconds) * kTicksPerSecond ? TRUE : FALSE;
}

BOOL DeleteFilePath(const WCHAR* path) {
    return path != nullptr ? DeleteFileW(path) : FALSE;
}

void GlobalFreeIfSet(void* block) {
    if (block != nullptr) GlobalFree(block);
}

// The buffer must hold kTraceFolderChars characters and is written only on success.
BOOL EnsureTraceFolder(WCHAR* buffer) {
    if (buffer == nullptr) return FALSE;
    WCHAR windows[kTraceFolderChars] = {};
    const UINT n = GetWindowsDirectoryW(windows, kTraceFolderChars);
    // When the buffer is too small, GetWindowsDirectoryW returns the size it needs, so a large n
    // means there is no usable path.
    if (n == 0 || n >= kTraceFolderChars) return FALSE;
    std::u16string drive(windows, n);
    const size_t slash = drive.find(u'\\');
    // Keeps only what precedes the first backslash: "C:\Windows" becomes "C:", and the folder
    // "C:\DEBUG_LOG\WIN2000".
    if (slash != std::u16string::npos) drive.resize(slash);
    const std::u16string first = drive + u"\\DEBUG_LOG";
    const std::u16string second = first + u"\\WIN2000";
    if (second.size() >= kTraceFolderChars) return FALSE;
    // The parent has to come first, because CreateDirectoryW makes a single level.
    for (const std::u16string& folder : {first, second}) {
        if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        // Another process may create the folder between the attribute test and this call; that
        // counts as success.
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
    }
    std::memcpy(buffer, second.c_str(), (second.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// ---- positional messages ------------------------------------------------------------------------

namespace {

bool IsConversion(WCHAR c) {
    return c == u's' || c == u'd' || c == u'S' || c == u'D';
}

// The parser hands over plain text one character at a time, and adjoining runs are merged here;
// otherwise a few letters would use up the piece array. A "%%" piece is not extended, since it
// prints as a single sign.
void AddLiteral(FormatPiece* pieces, int* count, size_t start, size_t length) {
    if (*count > 0 && !pieces[*count - 1].placeholder && !pieces[*count - 1].percent &&
        pieces[*count - 1].start + pieces[*count - 1].length == start) {
        pieces[*count - 1].length = static_cast<uint16_t>(pieces[*count - 1].length + length);
        return;
    }
    FormatPiece& p = pieces[(*count)++];
    p = FormatPiece();
    p.start = static_cast<uint16_t>(start);
    p.length = static_cast<uint16_t>(length);
}

}  // namespace

// The caller's array needs room for kMaxFormatPieces entries. Pieces only refer to positions in
// the format, so that text must stay unchanged until Emit has run.
int ParsePositionalFormat(const WCHAR* format, FormatPiece* pieces, int* placeholder_count) {
    if (placeholder_count != nullptr) *placeholder_count = 0;
    if (format == nullptr || pieces == nullptr) return 0;
    int count = 0, placeholders = 0;
    size_t i = 0;
    // The bound keeps every start and length within the 16-bit fields of a piece.
    const size_t length = WideStrLenBounded(format, UINT16_MAX);
    while (i < length) {
        if (count >= kMaxFormatPieces - 1) {  // the 20th piece: the rest is literal
            AddLiteral(pieces, &count, i, length - i);
            break;
        }
        const WCHAR c = format[i];
        // Only one digit is recognised: "%1s" is a placeholder, but "%10s" stays literal because a
        // conversion letter must follow the digit at once.
        if (c == u'%' && i + 2 < length && format[i + 1] >= u'1' && format[i + 1] <= u'9' &&
            IsConversion(format[i + 2])) {
            FormatPiece& p = pieces[count++];
            p = FormatPiece();
            p.start = static_cast<uint16_t>(i);
            p.length = 3;
            p.placeholder = true;
            p.index = format[i + 1] - u'1';
            p.conversion = format[i + 2];
            ++placeholders;
            i += 3;
        } else if (c == u'%' && i + 1 < length && IsConversion(format[i + 1])) {
            FormatPiece& p = pieces[count++];
            p = FormatPiece();
            p.start = static_cast<uint16_t>(i);
            p.length = 2;
            p.placeholder = true;
            // An unnumbered placeholder takes the count of all placeholders before it, numbered
            // ones included: in "%2s%s" both get index 1.
            p.index = placeholders;
            p.conversion = format[i + 1];
            ++placeholders;
            i += 2;
        } else if (c == u'%' && i + 1 < length && format[i + 1] == u'%') {
            FormatPiece& p = pieces[count++];
            p = FormatPiece();
            p.start = static_cast<uint16_t>(i);
            p.length = 2;
            p.percent = true;
            i += 2;
        } else {
            AddLiteral(pieces, &count, i, 1);
            ++i;
        }
    }
    if (placeholder_count != nullptr) *placeholder_count = placeholders;
    return count;
}

namespace {

// Which argument element each placeholder takes: index by index, in piece order.
void AssignArguments(const FormatPiece* pieces, int count, int placeholders, int* element) {
    // For "%2s-%1s", index 0 belongs to the last piece, which gets element 0, and the first piece
    // gets element 1. A repeated number gets a new element each time, so "%1s%1s" expects its text
    // twice.
    int next = 0;
    for (int i = 0; i < count; ++i) element[i] = -1;
    for (int index = 0; index < placeholders; ++index)
        for (int i = 0; i < count; ++i)
            if (pieces[i].placeholder && pieces[i].index == index) element[i] = next++;
}

int Emit(WCHAR* output, int capacity, const WCHAR* format, const FormatPiece* pieces, int count,
         int placeholders, const uint64_t* args) {
    int element[kMaxFormatPieces];
    AssignArguments(pieces, count, placeholders, element);
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        const FormatPiece& p = pieces[i];
        std::u16string text;
        if (p.percent) {
            text = u"%";
        } else if (!p.placeholder || p.index >= placeholders) {
            // Also prints a placeholder whose number exceeds the placeholder count: "%3s" alone
            // stays "%3s". Its element is still -1, so this test must precede the branches that
            // index args.
            text.assign(format + p.start, p.length);
        } else if (p.conversion == u's') {
            const auto* s = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(args[element[i]]));
            if (s != nullptr) text = s;
        } else if (p.conversion == u'd') {
            WCHAR number[16] = {};
            // Narrowing to 32 bits restores the sign, so a stored 0xFFFFFFFF prints as -1. At most
            // 11 characters and the terminator go into the 16 units.
            wsprintfW(number, u"%d", static_cast<int32_t>(static_cast<uint32_t>(args[element[i]])));
            text = number;
        }
        // A piece that does not fit is left out whole, and later, shorter ones may still be added.
        // With capacity 6, "abc" and "de" fit, as 5 leaves room for the terminator. A capacity of
        // 0 or less means no limit.
        if (capacity > 0 && out.size() + text.size() >= static_cast<size_t>(capacity)) continue;
        out += text;
    }
    if (output != nullptr) {
        std::memcpy(output, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    }
    return static_cast<int>(out.size());
}

}  // namespace

int FormatPositionalTextArgs(WCHAR* output, int capacity, const WCHAR* format, const uint64_t* args) {
    if (output == nullptr) return 0;
    output[0] = 0;
    if (format == nullptr) return 0;
    FormatPiece pieces[kMaxFormatPieces];
    int placeholders = 0;
    const int count = ParsePositionalFormat(format, pieces, &placeholders);
    // Without arguments, zeros stand in: "%s" prints nothing and "%d" prints 0.
    uint64_t none[kMaxFormatPieces] = {};
    return Emit(output, capacity, format, pieces, count, placeholders, args != nullptr ? args : none);
}

int FormatPositionalText(WCHAR* output, int capacity, const WCHAR* format, ...) {
    if (output == nullptr) return 0;
    output[0] = 0;
    if (format == nullptr) return 0;
    FormatPiece pieces[kMaxFormatPieces];
    int placeholders = 0;
    const int count = ParsePositionalFormat(format, pieces, &placeholders);
    int element[kMaxFormatPieces];
    // The types must be known before the list is read, since va_arg goes strictly in order:
    // "%2s-%1d" reads an int first and then a pointer.
    AssignArguments(pieces, count, placeholders, element);
    // Each element's kind is that of the placeholder that takes it.
    bool is_text[kMaxFormatPieces] = {};
    for (int i = 0; i < count; ++i)
        if (element[i] >= 0)
            is_text[element[i]] = pieces[i].conversion == u's' || pieces[i].conversion == u'S';
    uint64_t args[kMaxFormatPieces] = {};
    va_list list;
    va_start(list, format);
    for (int e = 0; e < placeholders && e < kMaxFormatPieces; ++e) {
        if (is_text[e])
            args[e] = reinterpret_cast<uintptr_t>(va_arg(list, const WCHAR*));
        else
            args[e] = static_cast<uint32_t>(va_arg(list, int));
    }
    va_end(list);
    return Emit(output, capacity, format, pieces, count, placeholders, args);
}

// ---- stamp colours ------------------------------------------------------------------------------

namespace {
// Entries are addressed by position, so their order must not change.
constexpr DWORD kStampColors[kStampColorCount] = {0x0033FF, 0x3399FF, 0x00CCFF, 0x658963,
                                                  0xCC6633, 0x93518D, 0x000000};
}  // namespace

BOOL GetStampColorRgb(int code, DWORD* color, int index) {
    if (color == nullptr) return FALSE;
    // With index -1 the one-based code selects the entry, so code 1 gives 0x0033FF; with another
    // index the code is ignored.
    if (index == -1) {
        if (code < 1 || code > 8) return FALSE;
        index = code - 1;
    }
    if (index < 0 || index >= kStampColorCount) return FALSE;
    *color = kStampColors[index];
    return TRUE;
}

}  // namespace kelv::settings
