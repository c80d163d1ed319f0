// Text rules and number text. Numbers are parsed and formatted in 64 bits so that a
// value one past what 32 bits hold is refused instead of wrapping around to a small
// one; every walk over ANSI bytes stops at the text's own length, so a lead byte at the
// very end is an invalid text, never a read past it.
#include "framework/text_rules.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ui_utilities.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"

namespace kelv::ui {
namespace {

// Longest resource string read by default, without the terminator; LoadStringW cuts a longer one.
constexpr int kListStringChars = 256;

// A resource string of the resource module; empty when it is missing.
std::u16string LoadResourceText(UINT id, int chars = kListStringChars) {
    // With a null handle LoadStringW would search the running program's own resources, so a
    // missing module ends here with an empty text.
    HINSTANCE module = settings::GetResourceModule();
    if (module == nullptr) return {};
    std::vector<WCHAR> buffer(static_cast<size_t>(chars) + 1, 0);
    const int n = LoadStringW(module, id, buffer.data(), chars + 1);
    return n > 0 ? std::u16string(buffer.data(), static_cast<size_t>(n)) : std::u16string();
}

// The single ANSI byte of a resource string's first character; 0 when there is none.
char FirstAnsiByte(UINT id) {
    const std::u16string text = LoadResourceText(id);
    if (text.empty()) return 0;
    char bytes[4] = {};
    BOOL used_default = FALSE;
    // Best-fit matches and the default character are refused, because a substitute byte would
    // match text that does not hold the real character. A character that needs two bytes also
    // gives 0, which callers read as "no such character".
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), 1, bytes, sizeof bytes, nullptr,
                                      &used_default);
    return n == 1 && !used_default ? bytes[0] : 0;
}

// The strings of an id list joined, each followed by a comma, and four zero values
// appended so that every list form finds its end. FALSE for a value above 0xFF.
bool LoadByteList(const UINT* ids, std::vector<uint8_t>* out) {
    // The id list ends at 0. The comma after each string keeps neighbours apart: "41" and "42"
    // joined directly would read as 4142 and fail. An empty string still adds a value of 0, which
    // ends the list for its readers where an entry would start.
    std::u16string joined;
    for (const UINT* id = ids; *id != 0; ++id) {
        joined += LoadResourceText(*id);
        joined += u',';
    }
    joined += u"0,0,0,0";
    out->assign(joined.size() + 4, 0);
    size_t count = 0;
    if (!ParseHexByteList(joined.c_str(), joined.size(), out->data(), out->size(), &count)) return false;
    out->resize(count);
    out->insert(out->end(), 4, 0);  // every list form reads its terminator within bounds
    return true;
}

// Leaves value unchanged when the character is no hex digit.
bool IsHexDigit(WCHAR c, unsigned* value) {
    if (c >= u'0' && c <= u'9') *value = c - u'0';
    else if (c >= u'a' && c <= u'f') *value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') *value = c - u'A' + 10;
    else return false;
    return true;
}

// The two flags tell an absent allow list, which permits everything, from a given but empty one,
// which permits nothing. Single ranges are stored as low, high; double ranges as four bytes, lead
// and trail of the low code and then of the high one. Forbidden double-byte characters and the
// blank are lead and trail pairs.
struct ByteRules {
    bool single_given = false, double_given = false;
    std::vector<uint8_t> single_ranges, double_ranges, single_forbidden, double_forbidden, blank;
};

// A null id list means "no such rule". The blank is loaded in every case, and the zeros
// LoadByteList appends make its first two entries readable even when the string is missing.
bool LoadRules(const UINT* sa, const UINT* da, const UINT* sf, const UINT* df, ByteRules* r) {
    static const UINT kBlank[] = {kDoubleByteBlank, 0};
    r->single_given = sa != nullptr;
    r->double_given = da != nullptr;
    return (sa == nullptr || LoadByteList(sa, &r->single_ranges)) &&
           (da == nullptr || LoadByteList(da, &r->double_ranges)) &&
           (sf == nullptr || LoadByteList(sf, &r->single_forbidden)) &&
           (df == nullptr || LoadByteList(df, &r->double_forbidden)) && LoadByteList(kBlank, &r->blank);
}

// A byte must lie in a range, if ranges are given, and must not be forbidden; a forbidden byte
// loses even inside a range.
bool SingleAllowed(const ByteRules& r, uint8_t b) {
    if (r.single_given) {
        bool inside = false;
        // Both ends of a range belong to it. A low end of 0 marks the end of the list, so no range
        // can start at 0.
        for (size_t i = 0; i + 1 < r.single_ranges.size() && r.single_ranges[i] != 0; i += 2)
            if (b >= r.single_ranges[i] && b <= r.single_ranges[i + 1]) inside = true;
        if (!inside) return false;
    }
    for (size_t i = 0; i < r.single_forbidden.size() && r.single_forbidden[i] != 0; ++i)
        if (b == r.single_forbidden[i]) return false;
    return true;
}

// Lead and trail are compared as one 16-bit code. A range from 0x8140 to 0x8250 therefore holds
// 0x81FF too, although its trail byte is above 0x50.
bool DoubleAllowed(const ByteRules& r, uint8_t lead, uint8_t trail) {
    const unsigned code = lead << 8 | trail;
    if (r.double_given) {
        bool inside = false;
        for (size_t i = 0; i + 3 < r.double_ranges.size() && r.double_ranges[i] != 0; i += 4) {
            const unsigned low = r.double_ranges[i] << 8 | r.double_ranges[i + 1];
            const unsigned high = r.double_ranges[i + 2] << 8 | r.double_ranges[i + 3];
            if (code >= low && code <= high) inside = true;
        }
        if (!inside) return false;
    }
    for (size_t i = 0; i + 1 < r.double_forbidden.size() && r.double_forbidden[i] != 0; i += 2)
        if (lead == r.double_forbidden[i] && trail == r.double_forbidden[i + 1]) return false;
    return true;
}

// The number text as the character rules see it: a sign dropped where the flags allow
// one, the decimal separator taken out.
bool PrepareNumberText(DWORD flags, int decimals, const char* bytes, size_t length, std::string* out) {
    out->assign(bytes, length);
    if ((flags & kTextNumeric) != 0 && !out->empty()) {
        // The signs come from resource strings, so a missing one gives 0 and is never matched.
        const char plus = FirstAnsiByte(kPlusSign), minus = FirstAnsiByte(kMinusSign);
        const char first = (*out)[0];
        if ((plus != 0 && first == plus) || (minus != 0 && first == minus)) {
            // The signed flag is tested first and wins if both are set. With neither flag the sign
            // stays in the text, and the character rules decide on it.
            if ((flags & kTextSigned) != 0) out->erase(0, 1);
            else if ((flags & kTextUnsigned) != 0) return false;
        }
    }
    if ((flags & kTextFixedPoint) != 0) {
        if (decimals < 0 || decimals > kMaxDecimals) return false;
        const char separator = FirstAnsiByte(kDecimalSeparator);
        const size_t at = separator != 0 ? out->find(separator) : std::string::npos;
        if (at != std::string::npos) {
            if (out->find(separator, at + 1) != std::string::npos) return false;
            // With two decimals "12.345" has 6 - 2 - 1 = 3 places and is refused, unless
            // kTextEmptyValid is set; ParseFixedPoint cuts the extra places under the same flag.
            if ((flags & kTextEmptyValid) == 0 && out->size() - at - 1 > static_cast<size_t>(decimals)) return false;
            // "12.34" goes on as "1234", so the character rules need not list the separator.
            out->erase(at, 1);
        }
    }
    // A lone sign or separator leaves nothing behind and is no number.
    return !out->empty();
}

// True for zero characters, so callers check for an empty text themselves.
bool IsDigits(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Gives 1 for 0. Callers keep n within kMaxDecimals.
int64_t PowerOfTen(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// ANSI copies may hold passcodes: wiped before they are freed.
void WipeAndFree(char* block, size_t length) {
    // Writes through a volatile pointer must be carried out; plain ones to memory about to be
    // freed could be optimized away.
    volatile char* p = block;
    for (size_t i = 0; i < length; ++i) p[i] = 0;
    GlobalFree(block);
}

// Wipes a working copy when it goes out of scope.
struct WipedString {
    std::string text;
    // As a destructor this covers each return of ValidateAnsiText, the failing ones included.
    ~WipedString() {
        volatile char* p = text.data();
        for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    }
};

// The caller owns the block and frees it with GlobalFree; null means the allocation failed.
WCHAR* GlobalCopy(const std::u16string& text) {
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (block != nullptr) std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return block;
}

std::u16string Digits(uint64_t value) {
    std::u16string s;
    // The loop runs at least once, so 0 gives "0" and not an empty text.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return s;
}

}  // namespace

// Values are hex with an optional 0x, parted by one character, and an empty place counts as 0.
// Blanks are only padding: the character after a value and its blanks is skipped whatever it is,
// so a blank alone does not separate two values. On FALSE, count holds the values stored so far.
BOOL ParseHexByteList(const WCHAR* text, size_t length, uint8_t* out, size_t capacity, size_t* count) {
    if (text == nullptr || out == nullptr || count == nullptr) return FALSE;
    *count = 0;
    size_t i = 0;
    while (i < length) {
        while (i < length && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i + 1 < length && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
        unsigned value = 0, digit = 0;
        while (i < length && IsHexDigit(text[i], &digit)) {
            value = value * 16 + digit;
            // Tested after each digit, so value cannot wrap however long the number is. Leading
            // zeros do no harm: "0041" is 0x41, while "100" is refused.
            if (value > 0xFF) return FALSE;
            ++i;
        }
        while (i < length && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (*count >= capacity) return FALSE;
        out[(*count)++] = static_cast<uint8_t>(value);
        if (i < length) ++i;  // the separator; one at the very end ends the list
    }
    return TRUE;
}

// Number text first loses its sign and separator, then each character is checked against the byte
// lists. A list that cannot be read makes the text invalid, as a forbidden character does.
BOOL ValidateAnsiText(const char* bytes, size_t length, const UINT* single_allowed, const UINT* double_allowed,
                      const UINT* single_forbidden, const UINT* double_forbidden, DWORD flags, int decimals) {
    if (bytes == nullptr) return FALSE;
    if (length == 0) return (flags & kTextEmptyValid) != 0 ? TRUE : FALSE;
    WipedString prepared{std::string(bytes, length)};
    std::string& text = prepared.text;
    if ((flags & (kTextNumeric | kTextFixedPoint)) != 0 && !PrepareNumberText(flags, decimals, bytes, length, &text))
        return FALSE;
    ByteRules rules;
    if (!LoadRules(single_allowed, double_allowed, single_forbidden, double_forbidden, &rules)) return FALSE;
    const UINT code_page = GetACP();
    size_t blanks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (IsDBCSLeadByteEx(code_page, b)) {
            if (i + 1 >= text.size()) return FALSE;
            // The trail byte is consumed together with its lead; judged alone it could pass for an
            // ordinary single-byte character.
            const auto trail = static_cast<uint8_t>(text[++i]);
            if (!DoubleAllowed(rules, b, trail)) return FALSE;
            // A double-byte blank counts as two, because blanks is compared below with the length
            // in bytes.
            if (rules.blank[0] != 0 && b == rules.blank[0] && trail == rules.blank[1]) blanks += 2;
        } else {
            if (!SingleAllowed(rules, b)) return FALSE;
            if (std::isspace(b) != 0) blanks += 1;
        }
    }
    // Only a text made wholly of blanks fails, in any mix of single and double ones; blanks
    // between other characters are fine.
    if ((flags & kTextBlanksInvalid) != 0 && blanks == text.size()) return FALSE;
    return TRUE;
}

// Text that cannot be converted is reported as invalid, just like text that breaks a rule.
BOOL ValidateText(const WCHAR* text, const UINT* single_allowed, const UINT* double_allowed,
                  const UINT* single_forbidden, const UINT* double_forbidden, DWORD flags, int decimals) {
    char* ansi = nullptr;
    DWORD length = 0;
    if (!WideToAnsiExact(text, &ansi, &length)) return FALSE;
    const BOOL valid = ValidateAnsiText(ansi, length, single_allowed, double_allowed, single_forbidden,
                                        double_forbidden, flags, decimals);
    WipeAndFree(ansi, length);
    return valid;
}

// Accepts everything from INT32_MIN to UINT32_MAX. Values above INT32_MAX are stored by their bit
// pattern, so "4294967295" arrives as -1 and the caller must know whether to read it as unsigned.
BOOL ParseDecimalAnsi(const char* text, LONG* out) {
    if (text == nullptr || out == nullptr) return FALSE;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    const size_t n = std::strlen(text);
    // UINT32_MAX has ten digits, so longer texts are refused before the sum is built; leading
    // zeros count towards the ten.
    if (n < 1 || n > 10 || !IsDigits(text, n)) return FALSE;
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
    if (negative) value = -value;
    if (value < INT32_MIN || value > int64_t{UINT32_MAX}) return FALSE;
    *out = static_cast<LONG>(static_cast<uint32_t>(value));
    return TRUE;
}

// Returns the number scaled by ten to the power of decimals: "12.5" with two decimals gives 1250.
// The separator may end the text, but at least one digit must stand before it.
BOOL ParseFixedPoint(const char* text, LONG* out, int decimals, DWORD flags) {
    if (text == nullptr || out == nullptr || decimals < 0 || decimals > kMaxDecimals) return FALSE;
    const char separator = FirstAnsiByte(kDecimalSeparator);
    std::string whole(text), fraction;
    const size_t at = separator != 0 ? whole.find(separator) : std::string::npos;
    if (at != std::string::npos) {
        if (whole.find(separator, at + 1) != std::string::npos) return FALSE;
        fraction = whole.substr(at + 1);
        whole.resize(at);
    }
    // The sign is taken off here and put back on the finished value. For "-0.5" the integer part
    // is 0, which could not carry it.
    bool negative = false;
    if (!whole.empty() && whole[0] == '-') {
        negative = true;
        whole.erase(0, 1);
    }
    // The integer part without its minus sign: a second sign is not a number.
    if (!whole.empty() && whole[0] == '-') return FALSE;
    LONG integer = 0;
    if (!ParseDecimalAnsi(whole.c_str(), &integer)) return FALSE;
    // Reads the upper half of the range back as positive, as ParseDecimalAnsi stored it by bit
    // pattern.
    const int64_t magnitude_whole = static_cast<uint32_t>(integer);
    int64_t fraction_value = 0;
    int places = decimals;
    if (!fraction.empty()) {
        // Digits only: a sign inside the fraction is not a number.
        if (fraction.size() > 10 || !IsDigits(fraction.data(), fraction.size())) return FALSE;
        places = static_cast<int>(fraction.size());
        // Extra places are cut, not rounded: with one decimal and the flag set "1.29" gives 12.
        if (places > decimals) {
            if ((flags & kTextEmptyValid) == 0) return FALSE;
            fraction.resize(static_cast<size_t>(decimals));
            places = decimals;
        }
        // Only the first place moves, down to 0 or 5: with one decimal "1.3" gives 10 and "1.7"
        // gives 15.
        if ((flags & kTextSnapHalf) != 0 && !fraction.empty()) {
            char& first = fraction[0];
            if (first >= '1' && first <= '4') first = '0';
            else if (first >= '6' && first <= '9') first = '5';
        }
        for (char c : fraction) fraction_value = fraction_value * 10 + (c - '0');
    }
    // Short fractions are filled up: for "12.5" with two decimals, 5 * 10 = 50 is added to 1200.
    fraction_value *= PowerOfTen(decimals - places);
    int64_t value = fraction_value + PowerOfTen(decimals) * magnitude_whole;
    if (negative) value = -value;
    if (value < INT32_MIN || value > int64_t{UINT32_MAX}) return FALSE;
    *out = static_cast<LONG>(static_cast<uint32_t>(value));
    return TRUE;
}

// Turns a scaled value back into text. The result is a GlobalAlloc block that the caller frees,
// and null on failure.
BOOL FormatFixedPoint(WCHAR** out, int decimals, BOOL is_signed, DWORD flags, LONG value) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if ((flags & kTextFixedPoint) == 0 || decimals < 0 || decimals > kMaxDecimals) return FALSE;
    std::u16string text;
    uint64_t magnitude = static_cast<uint32_t>(value);
    if (is_signed && value < 0) {
        text = u"-";
        // Negated in 64 bits, because the positive counterpart of INT32_MIN does not fit a LONG.
        magnitude = static_cast<uint64_t>(-int64_t{value});
    }
    const uint64_t scale = static_cast<uint64_t>(PowerOfTen(decimals));
    const uint64_t whole = magnitude / scale, fraction = magnitude % scale;
    text += Digits(whole);
    // Under kTextBlanksInvalid a fraction of zero is left out: 1200 with two decimals reads "12"
    // instead of "12.00".
    if (decimals > 0 && !((flags & kTextBlanksInvalid) != 0 && fraction == 0)) {
        const std::u16string separator = LoadResourceText(kDecimalSeparator);
        if (separator.empty()) return FALSE;
        const std::u16string digits = Digits(fraction);
        text += separator;
        // Puts back the zeros the division lost: 1205 with two decimals leaves 5, written as "05".
        // The fraction is below scale, so it never has more digits than decimals and the
        // subtraction cannot wrap.
        text.append(static_cast<size_t>(decimals) - digits.size(), u'0');
        text += digits;
    }
    *out = GlobalCopy(text);
    return *out != nullptr;
}

BOOL FormatNumberText(WCHAR** out, int decimals, BOOL is_signed, settings::ItemValueType type, LONG value) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (decimals > 0) return FormatFixedPoint(out, decimals, is_signed, kTextFixedPoint, value);
    WCHAR buffer[24] = {};
    // Signed types are widened with their sign, the others with zeros, so -1 stays -1 for the
    // first and becomes 4294967295 for the second.
    const ULONG_PTR raw = type == settings::kTypeInt16 || type == settings::kTypeInt32
                              ? static_cast<ULONG_PTR>(static_cast<intptr_t>(value))
                              : static_cast<ULONG_PTR>(static_cast<uint32_t>(value));
    if (settings::FormatTypedValue(type, raw, buffer) == nullptr) return FALSE;
    *out = GlobalCopy(buffer);
    return *out != nullptr;
}

// Fills the range format with both limits and the unit name. Unit 1 is inches and any other value
// millimetres. A failure after the argument checks leaves out empty.
BOOL FormatRangeText(HINSTANCE module, LONG minimum, LONG maximum, int decimals, int unit, WCHAR* out,
                     size_t capacity) {
    if (module == nullptr || out == nullptr || capacity == 0) return FALSE;
    out[0] = 0;
    WCHAR format[33] = {}, unit_name[33] = {};
    if (LoadStringW(module, kRangeTextFormat, format, 33) <= 0 ||
        LoadStringW(module, unit == 1 ? kUnitInches : kUnitMillimetres, unit_name, 33) <= 0)
        return FALSE;
    WCHAR* low = nullptr;
    WCHAR* high = nullptr;
    // If the second limit fails the first is already allocated, so both pointers start as null and
    // are freed at the end on either outcome.
    BOOL ok = FormatNumberText(&low, decimals, TRUE, settings::kTypeInt32, minimum) &&
              FormatNumberText(&high, decimals, TRUE, settings::kTypeInt32, maximum);
    if (ok) {
        // One unit more than out holds, so that a text which is too long shows as n == capacity
        // instead of looking like one that just fits.
        std::vector<WCHAR> text(capacity + 1, 0);
        settings::FormatPositionalText(text.data(), static_cast<int>(capacity + 1), format, low, high, unit_name);
        const size_t n = std::char_traits<char16_t>::length(text.data());
        ok = n < capacity;  // a cut range would read as another range
        if (ok) std::memcpy(out, text.data(), (n + 1) * sizeof(WCHAR));
    }
    if (low != nullptr) GlobalFree(low);
    if (high != nullptr) GlobalFree(high);
    return ok;
}

// The limit counts ANSI bytes, but the cut falls between characters: two double-byte characters
// under a limit of 3 keep the first and 2 bytes. Text that fits is not rewritten.
BOOL TruncateToAnsiBytes(int limit, WCHAR* text, BOOL* truncated) {
    if (truncated != nullptr) *truncated = FALSE;
    if (text == nullptr || limit < 0) return FALSE;
    char* ansi = nullptr;
    DWORD length = 0;
    if (!WideToAnsiExact(text, &ansi, &length)) return FALSE;
    const UINT code_page = GetACP();
    DWORD kept = 0;
    bool cut = false;
    while (kept < length) {
        // A lead byte with nothing after it counts as one byte, so kept never passes length.
        const DWORD size = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(ansi[kept])) && kept + 1 < length ? 2 : 1;
        if (kept + size > static_cast<DWORD>(limit)) {
            cut = true;
            break;
        }
        kept += size;
    }
    BOOL ok = TRUE;
    if (cut) {
        ansi[kept] = 0;
        const size_t units = std::char_traits<char16_t>::length(text);
        // The count includes the terminator set at the cut, so the shortened text is terminated as
        // well.
        const int n = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(kept) + 1, text,
                                          static_cast<int>(units) + 1);
        ok = n > 0 ? TRUE : FALSE;
        if (ok && truncated != nullptr) *truncated = TRUE;
    }
    WipeAndFree(ansi, length);
    return ok;
}

// 0 stands both for an empty text and for one that cannot be converted; lengths beyond 65535 are
// reported as 65535.
WORD GetAnsiByteLength(const WCHAR* text) {
    char* ansi = nullptr;
    DWORD length = 0;
    if (!WideToAnsiExact(text, &ansi, &length)) return 0;
    WipeAndFree(ansi, length);
    return length > 0xFFFF ? 0xFFFF : static_cast<WORD>(length);
}

// Returns -1 for bad arguments or a missing control, 0 when the text fits, 2 when it was cut, and
// 1 when it could not be converted and was replaced, undone or left. Only result 0 hands out a
// copy, which the caller frees.
int LimitControlTextBytes(HWND dialog, int control, int limit, const WCHAR* fallback, WCHAR** out_text,
                          int mode) {
    if (out_text != nullptr) *out_text = nullptr;
    if ((mode != kLimitEdit && mode != kLimitCombo) || dialog == nullptr || limit < 0) return -1;
    HWND window = GetDlgItem(dialog, control);
    if (window == nullptr) return -1;
    auto set_caret = [&] {
        if (mode == kLimitEdit)
            SendMessageW(window, EM_SETSEL, static_cast<WPARAM>(limit), static_cast<LPARAM>(limit));
        else
            SendMessageW(window, CB_SETEDITSEL, 0, MAKELONG(limit, limit));
    };
    // The whole text: WM_SETTEXT passes the control's own limit, so it may be longer.
    const int length = std::max(GetWindowTextLengthW(window), limit);
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
    GetWindowTextW(window, text.data(), length + 1);
    BOOL truncated = FALSE;
    if (TruncateToAnsiBytes(limit, text.data(), &truncated)) {
        if (truncated) {
            SetWindowTextW(window, text.data());
            set_caret();
            return 2;
        }
        // Accepted text becomes the state to fall back on: a later EM_UNDO can only take back what
        // is entered after this point.
        if (mode == kLimitEdit) SendMessageW(window, EM_EMPTYUNDOBUFFER, 0, 0);
        if (out_text != nullptr) *out_text = GlobalCopy(text.data());
        return 0;
    }
    if (fallback != nullptr) {
        // Truncation writes in place, so the caller's constant fallback is copied first. If it
        // cannot be converted either, the control is emptied.
        std::vector<WCHAR> cut(fallback, fallback + std::char_traits<char16_t>::length(fallback) + 1);
        if (!TruncateToAnsiBytes(limit, cut.data(), nullptr)) cut.assign(1, 0);
        SetWindowTextW(window, cut.data());
        set_caret();
    } else if (mode == kLimitEdit && SendMessageW(window, EM_CANUNDO, 0, 0) != 0) {
        SendMessageW(window, EM_UNDO, 0, 0);
        // An undo can itself be undone, so without this a second one would bring the refused text
        // back.
        SendMessageW(window, EM_EMPTYUNDOBUFFER, 0, 0);
        set_caret();
    } else {
        // With neither a fallback nor anything to undo, the text stays and only the caret moves;
        // the result is still 1.
        set_caret();
    }
    return 1;
}

}  // namespace kelv::ui
