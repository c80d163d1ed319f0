// UTF-8 to UTF-16 and a code point to UTF-8, written once for the stand-in, the tools
// and the tests. Ill-formed input follows the maximal-subpart rule: each broken
// sequence, as far as it was a valid beginning, becomes one U+FFFD, or stops a strict
// decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelv::platform::utf8 {

inline constexpr char16_t kReplacement = 0xFFFD;

// Calls `put(const char16_t* units, size_t count)` for each character's one or two units.
// Answers false at the first ill-formed sequence when `strict`.
template <class Put>
bool Decode(const uint8_t* text, size_t length, bool strict, Put&& put) {
    size_t i = 0;
    while (i < length) {
        const uint8_t byte = text[i];
        if (byte < 0x80) {
            const char16_t unit = byte;
            put(&unit, 1);
            ++i;
            continue;
        }
        size_t needed;
        uint32_t value;
        uint8_t low = 0x80, high = 0xBF;  // allowed range of the next continuation byte
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed = 1, value = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed = 2, value = byte & 0x0F;
            if (byte == 0xE0) low = 0xA0;   // no overlong forms
            if (byte == 0xED) high = 0x9F;  // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed = 3, value = byte & 0x07;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            if (strict) return false;
            put(&kReplacement, 1);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= needed; ++k) {
            if (i + k >= length || text[i + k] < low || text[i + k] > high) break;
            value = (value << 6) | (text[i + k] & 0x3F);
            low = 0x80, high = 0xBF;
        }
        if (k <= needed) {
            if (strict) return false;
            put(&kReplacement, 1);
            i += k;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (value >> 10)),
                                      static_cast<char16_t>(0xDC00 + (value & 0x3FF))};
            put(pair, 2);
        } else {
            const char16_t unit = static_cast<char16_t>(value);
            put(&unit, 1);
        }
        i += needed + 1;
    }
    return true;
}

// Writes the UTF-8 bytes of code point `c` to `bytes` (room for 4) and answers their
// count; a value above U+10FFFF has none. Callers pair surrogates first.
inline size_t Encode(char32_t c, char* bytes) {
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x110000) {
        bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

// Appends the UTF-8 bytes of code point `c` (as Encode).
inline void Append(char32_t c, std::string* out) {
    char bytes[4];
    out->append(bytes, Encode(c, bytes));
}

// The whole text, ill-formed sequences replaced.
inline std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false,
           [&out](const char16_t* units, size_t count) { out.append(units, count); });
    return out;
}

// The whole text, or false (and `out` unspecified) for ill-formed input.
inline bool ToUtf16Strict(std::string_view text, std::u16string* out) {
    out->clear();
    out->reserve(text.size());
    return Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true,
                  [out](const char16_t* units, size_t count) { out->append(units, count); });
}

}  // namespace kelv::platform::utf8
