// The UTF-16 string helpers of the API and of the C runtime. Null pointers give 0 or
// NULL rather than a fault; copies are bounded by what the caller says fits. The
// comparisons fold case with a small table of the alphabets that have case.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "win/nls.h"

namespace kelv::platform::nls {
namespace {

constexpr int kNlsCompareError = INT_MAX;  // the C runtime's answer to a null argument

// A run of code points whose upper-case letters fold to lower case by `offset`, either
// each one (`step` 1) or every second one starting at `first` (`step` 2, pairs).
struct CaseRange {
    char16_t first;
    char16_t last;
    uint8_t step;
    int16_t offset;
};

// clang-format off
const CaseRange kCaseRanges[] = {
    {0x0041, 0x005A, 1, 32},   // Basic Latin A-Z
    {0x00C0, 0x00D6, 1, 32},   // Latin-1 À-Ö
    {0x00D8, 0x00DE, 1, 32},   // Latin-1 Ø-Þ
    {0x0100, 0x012E, 2, 1},    // Latin Extended-A Ā-Į
    {0x0132, 0x0136, 2, 1},    // Ĳ-Ķ
    {0x0139, 0x0147, 2, 1},    // Ĺ-Ň
    {0x014A, 0x0176, 2, 1},    // Ŋ-Ŷ
    {0x0178, 0x0178, 1, -121}, // Ÿ -> ÿ
    {0x0179, 0x017D, 2, 1},    // Ź-Ž
    {0x0391, 0x03A1, 1, 32},   // Greek Α-Ρ
    {0x03A3, 0x03AB, 1, 32},   // Greek Σ-Ϋ
    {0x0400, 0x040F, 1, 80},   // Cyrillic Ѐ-Џ
    {0x0410, 0x042F, 1, 32},   // Cyrillic А-Я
    {0xFF21, 0xFF3A, 1, 32},   // full-width Ａ-Ｚ
};
// clang-format on

char16_t FoldWide(char16_t c) {
    for (const CaseRange& range : kCaseRanges) {
        if (c < range.first || c > range.last) continue;
        if (range.step == 2 && (c - range.first) % 2 != 0) return c;
        return static_cast<char16_t>(c + range.offset);
    }
    return c;
}

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

bool IsCrtSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The C runtime's decimal parse, clamped to [low, high] with errno ERANGE.
int64_t ParseDecimal(const WCHAR* text, int64_t low, int64_t high) {
    if (text == nullptr) return 0;
    while (IsCrtSpace(*text)) ++text;
    bool negative = false;
    if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
    int64_t value = 0;
    bool overflow = false;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        if (!overflow) value = value * 10 + (*text - u'0');
        if (value > high + 1) overflow = true;  // keeps the magnitude small
    }
    if (negative) value = -value;
    if (overflow || value > high || value < low) {
        errno = ERANGE;
        return negative ? low : high;
    }
    return value;
}

}  // namespace
}  // namespace kelv::platform::nls

using namespace kelv::platform::nls;

WINBASEAPI int WINAPI lstrlenW(LPCWSTR text) {
    size_t length = kelv::platform::Utf16Length(text);
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

WINBASEAPI int WINAPI lstrlenA(LPCSTR text) {
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR target, LPCWSTR source) {
    if (target == nullptr || source == nullptr) return nullptr;
    size_t length = kelv::platform::Utf16Length(source);
    std::memmove(target, source, (length + 1) * sizeof(WCHAR));
    return target;
}

WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR target, LPCWSTR source, int size) {
    if (size == 0) return target;
    if (target == nullptr || source == nullptr || size < 0) return nullptr;
    size_t count = 0;
    while (count + 1 < static_cast<size_t>(size) && source[count] != 0) ++count;
    std::memmove(target, source, count * sizeof(WCHAR));
    target[count] = 0;
    return target;
}

WINBASEAPI LPWSTR WINAPI lstrcatW(LPWSTR target, LPCWSTR source) {
    if (target == nullptr || source == nullptr) return nullptr;
    size_t start = kelv::platform::Utf16Length(target);
    size_t length = kelv::platform::Utf16Length(source);
    std::memmove(target + start, source, (length + 1) * sizeof(WCHAR));
    return target;
}

WINBASEAPI int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? -1 : 1;
    for (;; ++a, ++b) {
        char16_t fa = FoldWide(*a), fb = FoldWide(*b);
        if (fa != fb) return fa < fb ? -1 : 1;
        if (*a == 0) return 0;
    }
}

WINBASEAPI int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    int ignoring_case = lstrcmpiW(a, b);
    if (ignoring_case != 0 || a == nullptr || b == nullptr) return ignoring_case;
    // Same letters: the first difference of case decides, lower case first.
    for (; *a != 0; ++a, ++b) {
        if (*a == *b) continue;
        bool a_lower = FoldWide(*a) == *a;
        bool b_lower = FoldWide(*b) == *b;
        if (a_lower != b_lower) return a_lower ? -1 : 1;
        return *a < *b ? -1 : 1;
    }
    return 0;
}

WINBASEAPI int WINAPI _wcsicmp(const WCHAR* a, const WCHAR* b) {
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return kNlsCompareError;
    }
    for (;; ++a, ++b) {
        int diff = FoldAscii(*a) - FoldAscii(*b);
        if (diff != 0 || *a == 0) return Sign(diff);
    }
}

WINBASEAPI int WINAPI _wcsnicmp(const WCHAR* a, const WCHAR* b, SIZE_T count) {
    if (count == 0) return 0;
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return kNlsCompareError;
    }
    for (SIZE_T i = 0; i < count; ++i) {
        int diff = FoldAscii(a[i]) - FoldAscii(b[i]);
        if (diff != 0 || a[i] == 0) return Sign(diff);
    }
    return 0;
}

WINBASEAPI int WINAPI _wtoi(const WCHAR* text) {
    return static_cast<int>(ParseDecimal(text, INT_MIN, INT_MAX));
}

// long is 32 bits on Windows: the result keeps that range on every host.
WINBASEAPI long WINAPI _wtol(const WCHAR* text) {
    return static_cast<long>(ParseDecimal(text, INT32_MIN, INT32_MAX));
}
