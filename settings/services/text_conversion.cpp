// Text conversion between UTF-16 and a multibyte code page. Lengths are measured by
// converting the whole text at once, so UTF-8, GB18030 and surrogate pairs size
// right; a buffer too small for the whole text receives whole characters only.
#include "settings/services/text_conversion.h"

#include <vector>

namespace kelv::settings {
namespace {

int WideLength(const WCHAR* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool IsHighSurrogate(WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// Bytes of the multibyte text that form whole characters: a lead byte just before the
// terminator ends the text.
int NarrowTextBytes(UINT code_page, const char* text) {
    int at = 0;
    while (text[at] != 0) {
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(text[at]))) {
            if (text[at + 1] == 0) break;
            at += 2;
        } else {
            ++at;
        }
    }
    return at;
}

// Bytes that the first `units` UTF-16 units convert to.
int NarrowBytesOf(UINT code_page, const WCHAR* text, int units) {
    if (units <= 0) return 0;
    return WideCharToMultiByte(code_page, 0, text, units, nullptr, 0, nullptr, nullptr);
}

}  // namespace

UINT ResolveCodePage(UINT code_page) {
    CPINFO info{};
    if (code_page != 0 && GetCPInfo(code_page, &info)) return code_page;
    return GetACP();
}

int NarrowToWideBuffer(UINT code_page, WCHAR* buffer, const char* text, int size) {
    if (text == nullptr) return 0;
    const UINT cp = ResolveCodePage(code_page);
    const int bytes = NarrowTextBytes(cp, text);
    const int units = bytes == 0 ? 0 : MultiByteToWideChar(cp, 0, text, bytes, nullptr, 0);
    if (size <= 0 || buffer == nullptr) return units;
    if (units + 1 <= size) {
        if (units > 0 && MultiByteToWideChar(cp, 0, text, bytes, buffer, units) != units) return 0;
        buffer[units] = 0;
        return units;
    }
    // Too small: convert the whole text aside and keep the whole characters that fit.
    HGLOBAL aside = GlobalAlloc(GPTR, (static_cast<SIZE_T>(units) + 1) * sizeof(WCHAR));
    if (aside == nullptr) return 0;
    auto* all = static_cast<WCHAR*>(aside);
    int kept = 0;
    if (MultiByteToWideChar(cp, 0, text, bytes, all, units) == units) {
        kept = size - 1;
        if (kept > 0 && IsHighSurrogate(all[kept - 1])) --kept;
        for (int i = 0; i < kept; ++i) buffer[i] = all[i];
    }
    buffer[kept] = 0;
    GlobalFree(aside);
    return kept;
}

int WideToNarrowBuffer(UINT code_page, const WCHAR* text, char* buffer, int size) {
    if (text == nullptr) return 0;
    const UINT cp = ResolveCodePage(code_page);
    const int length = WideLength(text);
    const int bytes = NarrowBytesOf(cp, text, length);
    if (size == 0) return bytes + 1;
    if (size < 0 || buffer == nullptr) return 0;
    // The most whole characters whose bytes fit before the terminator.
    int units = length;
    int out = bytes;
    if (out + 1 > size) {
        int low = 0;
        int high = length;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (NarrowBytesOf(cp, text, mid) + 1 <= size)
                low = mid;
            else
                high = mid - 1;
        }
        units = low;
        if (units > 0 && IsHighSurrogate(text[units - 1])) --units;
        out = NarrowBytesOf(cp, text, units);
    }
    if (units > 0 && WideCharToMultiByte(cp, 0, text, units, buffer, out, nullptr, nullptr) != out) {
        buffer[0] = 0;
        return 0;
    }
    buffer[out] = 0;
    return out;
}

char* WideToNarrowCopy(UINT code_page, const WCHAR* text) {
    if (text == nullptr) return nullptr;
    const UINT cp = ResolveCodePage(code_page);
    const int needed = WideToNarrowBuffer(cp, text, nullptr, 0);
    // One spare byte beyond the terminator.
    HGLOBAL block = GlobalAlloc(GPTR, static_cast<SIZE_T>(needed) + 1);
    if (block == nullptr) return nullptr;
    auto* copy = static_cast<char*>(block);
    if (WideToNarrowBuffer(cp, text, copy, needed) != needed - 1) {
        GlobalFree(block);
        return nullptr;
    }
    return copy;
}

WCHAR* NarrowToWideCopy(UINT code_page, const char* text, int* count) {
    if (text == nullptr) return nullptr;
    const UINT cp = ResolveCodePage(code_page);
    const int units = NarrowToWideBuffer(cp, nullptr, text, 0);
    HGLOBAL block = GlobalAlloc(GPTR, (static_cast<SIZE_T>(units) + 1) * sizeof(WCHAR));
    if (block == nullptr) return nullptr;
    auto* copy = static_cast<WCHAR*>(block);
    if (NarrowToWideBuffer(cp, copy, text, units + 1) != units) {
        GlobalFree(block);
        return nullptr;
    }
    if (count != nullptr) *count = units;
    return copy;
}

bool WideToAnsiString(const WCHAR* text, std::string* out) {
    out->clear();
    if (text == nullptr || *text == 0) return true;
    const int needed = WideToNarrowBuffer(0, text, nullptr, 0);
    if (needed <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    const int n = WideToNarrowBuffer(0, text, buffer.data(), needed);
    if (n < 0) return false;
    out->assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

}  // namespace kelv::settings
