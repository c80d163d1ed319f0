// MultiByteToWideChar and WideCharToMultiByte with Windows' argument checks, size
// queries and error codes. What is hard: a character is written whole or not at all
// (a double-byte character or a surrogate pair is never split at the buffer end), a
// lead byte that no trail byte follows does not swallow the next byte, and best-fit
// mappings are refused under WC_NO_BEST_FIT_CHARS.
#include <climits>
#include <cstring>
#include <string_view>

#include "core/core.h"
#include "nls/code_page.h"
#include "platform/utf8.h"
#include "win/kernel.h"

namespace kelv::platform::nls {
namespace {

// Converts text between code pages and UTF-16 in both directions. Each exported function checks
// its arguments, looks up the page, checks the flags against the page's kind, and then runs the
// decoder or encoder for that kind. The converters push their output into a Sink, which hides
// whether the call is a size query or a real write, and Finish turns the Sink's state into the
// return value. Failures go through Fail, which sets the last error and returns 0.
constexpr uint8_t kUtf8Replacement[] = {0xEF, 0xBF, 0xBD};
constexpr char16_t kSymbolBase = 0xF000;    // CP_SYMBOL puts bytes 0x20-0xFF at U+F020-U+F0FF
constexpr uint8_t kFirstSymbolByte = 0x20;  // bytes below it are the controls themselves

// Treats both ranges as half-open, so buffers that only touch do not overlap: 4 bytes at 100 and a
// buffer at 104 fail the second test, 104 < 104. Comparing integers avoids ordering pointers into
// unrelated objects.
bool Overlaps(const void* a, size_t a_bytes, const void* b, size_t b_bytes) {
    auto a0 = reinterpret_cast<uintptr_t>(a);
    auto b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + b_bytes && b0 < a0 + a_bytes;
}

// Collects output units or bytes: counts only for a size query (capacity 0), else
// writes whole characters until one does not fit, after which it only counts.
template <class Unit>
class Sink {
  public:
    Sink(Unit* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Callers must pass all units of one character in one call, since the fit test covers the
    // whole call. With capacity 3, a first pair gives 0 + 2 and is written; the second gives 2 + 2
    // > 3 and sets the overflow flag, leaving the last byte untouched.
    void Put(const Unit* units, size_t count) {
        if (capacity_ != 0 && !overflow_) {
            if (count_ + count > capacity_) {
                overflow_ = true;
            } else {
                std::memcpy(buffer_ + count_, units, count * sizeof(Unit));
            }
        }
        // Counting goes on after an overflow, so a later, shorter character cannot slip into the
        // gap and the converter still walks the whole text.
        count_ += count;
    }
    void Put(Unit unit) { Put(&unit, 1); }

    size_t count() const { return count_; }
    bool overflow() const { return overflow_; }

  private:
    // Borrowed from the caller, and may be null when the capacity is 0. The capacity and the count
    // are in units, not bytes.
    Unit* buffer_;
    size_t capacity_;
    size_t count_ = 0;
    bool overflow_ = false;
};

using WideSink = Sink<char16_t>;
using ByteSink = Sink<char>;

// Decodes `text`; answers false at the first invalid sequence when `strict`, else
// replaces it.
bool DecodeTable(const CodePageInfo& page, const PageTables& tables, const uint8_t* text, size_t length,
                 bool strict, WideSink& out) {
    size_t i = 0;
    while (i < length) {
        uint8_t byte = text[i];
        char16_t unit;
        size_t used = 1;
        if (IsLeadByte(page, byte)) {
            // Assume a lone lead byte until a trail byte is seen: `used` stays 1, so in 0x82 0x20
            // only 0x82 is replaced and the space is decoded on the next turn.
            unit = kNoChar;
            if (i + 1 < length && IsTrailByte(page, text[i + 1])) {
                // The pair table is indexed by the two bytes as one 16-bit number, lead byte high:
                // 0x93 0xFA reads entry 0x93FA.
                unit = tables.pairs[(byte << 8) | text[i + 1]];
                used = 2;  // a pair with no character is one bad character
            }
        } else {
            unit = tables.single[byte];
        }
        if (unit == kNoChar) {
            // Units decoded before this point may already be in the caller's buffer; only the
            // return value tells that the conversion failed.
            if (strict) return false;
            unit = page.unicode_default;
        }
        out.Put(unit);
        i += used;
    }
    return true;
}

// Every byte has a result, so this cannot fail: 0x10 stays U+0010 and 0x41 becomes U+F041.
void DecodeSymbol(const uint8_t* text, size_t length, WideSink& out) {
    for (size_t i = 0; i < length; ++i)
        out.Put(text[i] < kFirstSymbolByte ? char16_t{text[i]}
                                           : static_cast<char16_t>(kSymbolBase + text[i]));
}

bool DecodeUtf8(const uint8_t* text, size_t length, bool strict, WideSink& out) {
    return utf8::Decode(text, length, strict, [&out](const char16_t* units, size_t count) { out.Put(units, count); });
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool EncodeUtf8(const char16_t* text, size_t length, bool strict, ByteSink& out) {
    for (size_t i = 0; i < length; ++i) {
        uint32_t value = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // Joins the two halves: for D83D DE00, 0x3D << 10 is 0xF400 and the low half adds
            // 0x200, so 0x10000 + 0xF400 + 0x200 gives U+1F600. The extra increment below then
            // skips the low half.
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            if (strict) return false;
            // An unpaired half of either kind becomes one three-byte U+FFFD, put in one call so
            // that it is not cut at the buffer end.
            out.Put(reinterpret_cast<const char*>(kUtf8Replacement), sizeof(kUtf8Replacement));
            continue;
        }
        char bytes[4];
        const size_t count = utf8::Encode(value, bytes);
        out.Put(bytes, count);
    }
    return true;
}

// The default character as bytes: the caller's (one byte, or a lead and trail byte
// on a double-byte page) or the page's '?'. False for a lone lead byte, which would
// swallow the byte after it.
bool DefaultBytes(const CodePageInfo& page, const char* given, char out[2], size_t& count) {
    if (given == nullptr) {
        out[0] = '?';
        count = 1;
        return true;
    }
    auto first = static_cast<uint8_t>(given[0]);
    // The second byte is read only after a lead byte on a table page. A one-character string then
    // offers its terminator as the trail byte.
    if (page.kind == PageKind::kTable && IsLeadByte(page, first)) {
        if (!IsTrailByte(page, static_cast<uint8_t>(given[1]))) return false;
        out[0] = given[0];
        out[1] = given[1];
        count = 2;
        return true;
    }
    out[0] = given[0];
    count = 1;
    return true;
}

// Looks up each UTF-16 unit on its own, so a surrogate pair yields two defaults, not one. Codes
// below 0x100 are one byte; larger ones are written high byte first, 0x93FA as 0x93 0xFA.
// `used_default` is only ever set here, so the caller must start it as false.
void EncodeTable(const PageTables& tables, const char16_t* text, size_t length, bool no_best_fit,
                 const char* default_bytes, size_t default_count, bool& used_default, ByteSink& out) {
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        const uint16_t code = tables.Encode(unit, no_best_fit);
        if (code == kNoCode) {
            out.Put(default_bytes, default_count);
            used_default = true;
        } else if (code < 0x100) {
            out.Put(static_cast<char>(code));
        } else {
            char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            out.Put(pair, 2);
        }
    }
}

// The reverse of DecodeSymbol: U+F041 gives 0x41, while a plain U+0041 lies outside both accepted
// ranges and becomes the default.
void EncodeSymbol(const char16_t* text, size_t length, const char* default_bytes, size_t default_count,
                  bool& used_default, ByteSink& out) {
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (unit < kFirstSymbolByte) {
            out.Put(static_cast<char>(unit));
        } else if (unit >= kSymbolBase + kFirstSymbolByte && unit <= kSymbolBase + 0xFF) {
            out.Put(static_cast<char>(unit - kSymbolBase));
        } else {
            out.Put(default_bytes, default_count);
            used_default = true;
        }
    }
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Ends a conversion: the count, or 0 with the reason.
int Finish(size_t count, bool overflow) {
    // After an overflow the count exceeds the buffer, so it must not be returned as a length. The
    // second check guards the narrowing to int.
    if (overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (count > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    return static_cast<int>(count);
}

constexpr DWORD kTableMbFlags = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
constexpr DWORD kCompositeFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR;
constexpr DWORD kTableWcFlags = WC_COMPOSITECHECK | kCompositeFlags | WC_NO_BEST_FIT_CHARS;

bool ValidTableWcFlags(DWORD flags) {
    if (flags & ~kTableWcFlags) return false;
    // Clearing the lowest set bit leaves zero only if a single bit was set: 0x10 & 0x0F is 0, but
    // 0x30 & 0x2F is 0x20, so two handlings together are refused.
    DWORD composite = flags & kCompositeFlags;
    if (composite == 0) return true;
    // One way of handling what does not compose, and only with the composite check.
    return (flags & WC_COMPOSITECHECK) && (composite & (composite - 1)) == 0;
}

}  // namespace
}  // namespace kelv::platform::nls

using namespace kelv::platform::nls;

WINBASEAPI int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int bytes, LPWSTR buffer,
                                          int size) {
    if (text == nullptr || bytes == 0 || bytes < -1 || size < 0 || (buffer == nullptr && size != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminator is part of the input, so it is converted and counted too. The null
    // check above must come before this strlen.
    size_t length = bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes);
    if (size != 0 && Overlaps(text, length, buffer, static_cast<size_t>(size) * sizeof(WCHAR)))
        return Fail(ERROR_INVALID_PARAMETER);
    const CodePageInfo* page = FindCodePage(code_page);
    if (page == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    switch (page->kind) {
        case PageKind::kUtf8:
            if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
            break;
        case PageKind::kSymbol:
            if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
            break;
        case PageKind::kTable:
            if (flags & ~kTableMbFlags) return Fail(ERROR_INVALID_FLAGS);
            break;
    }
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    auto in = reinterpret_cast<const uint8_t*>(text);
    WideSink out(buffer, static_cast<size_t>(size));
    bool valid = true;
    switch (page->kind) {
        case PageKind::kUtf8:
            valid = DecodeUtf8(in, length, strict, out);
            break;
        case PageKind::kSymbol:
            DecodeSymbol(in, length, out);
            break;
        case PageKind::kTable: {
            const PageTables& tables = TablesOf(*page);
            if (!tables.available) return Fail(ERROR_INVALID_PARAMETER);
            valid = DecodeTable(*page, tables, in, length, strict, out);
            break;
        }
    }
    // Tested before the overflow: the decoder runs on after the buffer is full, so a bad sequence
    // beyond that point is still what gets reported.
    if (!valid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Finish(out.count(), out.overflow());
}

WINBASEAPI int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int chars, LPSTR buffer,
                                          int size, LPCSTR default_char, LPBOOL used_default) {
    if (text == nullptr || chars == 0 || chars < -1 || size < 0 || (buffer == nullptr && size != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t length = chars == -1 ? kelv::platform::Utf16Length(text) + 1 : static_cast<size_t>(chars);
    if (size != 0 && Overlaps(text, length * sizeof(WCHAR), buffer, static_cast<size_t>(size)))
        return Fail(ERROR_INVALID_PARAMETER);
    const CodePageInfo* page = FindCodePage(code_page);
    if (page == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    switch (page->kind) {
        case PageKind::kUtf8:
            // These pointers are refused before the flags are looked at, so a call wrong in both
            // ways gets ERROR_INVALID_PARAMETER.
            if (default_char != nullptr || used_default != nullptr) return Fail(ERROR_INVALID_PARAMETER);
            if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
            break;
        case PageKind::kSymbol:
            if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
            break;
        case PageKind::kTable:
            if (!ValidTableWcFlags(flags)) return Fail(ERROR_INVALID_FLAGS);
            break;
    }
    char default_bytes[2];
    size_t default_count = 0;
    // The default is checked even if the text turns out not to need it. UTF-8 skips this and
    // leaves the count at 0, as its encoder takes no default.
    if (page->kind != PageKind::kUtf8 && !DefaultBytes(*page, default_char, default_bytes, default_count))
        return Fail(ERROR_INVALID_PARAMETER);
    ByteSink out(buffer, static_cast<size_t>(size));
    bool used = false;
    switch (page->kind) {
        case PageKind::kUtf8:
            if (!EncodeUtf8(text, length, (flags & WC_ERR_INVALID_CHARS) != 0, out))
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            break;
        case PageKind::kSymbol:
            EncodeSymbol(text, length, default_bytes, default_count, used, out);
            break;
        case PageKind::kTable: {
            const PageTables& tables = TablesOf(*page);
            if (!tables.available) return Fail(ERROR_INVALID_PARAMETER);
            EncodeTable(tables, text, length, (flags & WC_NO_BEST_FIT_CHARS) != 0, default_bytes,
                        default_count, used, out);
            break;
        }
    }
    // Written before Finish, so the caller gets the answer for the whole text even when the buffer
    // was too short. The earlier failure returns leave it untouched.
    if (used_default != nullptr) *used_default = used ? TRUE : FALSE;
    return Finish(out.count(), out.overflow());
}
