// The sheet's size display options, help ids, resource texts and ANSI copies. The
// stored and shown forms of values live in the settings core (display_values).
#include "framework/ui_utilities.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "settings/model/form_resolution.h"
#include "settings/services/module_services.h"

#include "settings/services/settings_utilities.h"

namespace kelv::ui {

using settings::DDMID;

BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]) {
    if (state == nullptr || options == nullptr) return FALSE;
    int16_t system = 0;
    settings::ModelCapabilities caps;
    if (!GetMeasureSystem(state, &system) || !GetModelCapabilities(state, &caps)) return FALSE;
    options[0] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(34)) && system != 0 ? 1 : 0;
    options[1] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(35)) ? 1 : 0;
    return TRUE;
}

DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window) {
    if (pairs == nullptr || window == nullptr) return 0;
    HWND parent = GetParent(window);
    if (parent == nullptr) return 0;
    for (const DWORD* pair = pairs; pair[0] != 0; pair += 2)
        if (GetDlgItem(parent, static_cast<int>(pair[0])) == window) return pair[1];
    return 0;
}

namespace {

size_t Length(const WCHAR* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

}  // namespace

BOOL FormatResourceString(HWND, WCHAR** out, int capacity, UINT id, ...) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    const int n = capacity <= 0 ? 256 : capacity;
    HINSTANCE module = settings::GetResourceModule();
    if (module == nullptr) return FALSE;
    std::vector<WCHAR> format(static_cast<size_t>(n) + 1, 0);
    if (LoadStringW(module, id, format.data(), n) <= 0) return FALSE;
    // Each placeholder takes one argument slot of its own kind: a text or a 32-bit number.
    settings::FormatPiece pieces[settings::kMaxFormatPieces];
    int placeholders = 0;
    const int count = settings::ParsePositionalFormat(format.data(), pieces, &placeholders);
    // Arguments are taken in the order of the placeholders' indexes, one per placeholder.
    bool is_text[settings::kMaxFormatPieces] = {};
    int next = 0;
    for (int index = 0; index < placeholders; ++index)
        for (int i = 0; i < count; ++i)
            if (pieces[i].placeholder && pieces[i].index == index && next < settings::kMaxFormatPieces)
                is_text[next++] = pieces[i].conversion == u's' || pieces[i].conversion == u'S';
    uint64_t args[settings::kMaxFormatPieces] = {};
    va_list list;
    va_start(list, id);
    for (int e = 0; e < next; ++e)
        args[e] = is_text[e] ? reinterpret_cast<uintptr_t>(va_arg(list, const WCHAR*))
                             : static_cast<uint32_t>(va_arg(list, int));
    va_end(list);
    auto* text = static_cast<WCHAR*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n + 1) * sizeof(WCHAR)));
    if (text == nullptr) return FALSE;
    settings::FormatPositionalTextArgs(text, n + 1, format.data(), args);
    if (Length(text) >= static_cast<size_t>(n - 1)) {  // a text that fills the buffer may be cut
        GlobalFree(text);
        return FALSE;
    }
    *out = text;
    return TRUE;
}

int ShowMessageBox(HWND owner, int caption_id, const WCHAR* caption, UINT type, int text_id, const WCHAR* text) {
    HINSTANCE module = settings::GetResourceModule();
    WCHAR loaded_caption[129] = {}, loaded_text[257] = {};
    if (caption_id != -3) {
        if (module == nullptr || LoadStringW(module, static_cast<UINT>(caption_id), loaded_caption, 129) <= 0)
            return -1;
        caption = loaded_caption;
    }
    if (text_id != -3) {
        text = module != nullptr && LoadStringW(module, static_cast<UINT>(text_id), loaded_text, 257) > 0
                   ? loaded_text
                   : nullptr;
    }
    if (text == nullptr) return -1;
    return MessageBoxW(owner, text, caption, type);
}

void AppendTextBounded(WCHAR* buffer, const WCHAR* text, size_t capacity) {
    if (buffer == nullptr || text == nullptr || capacity == 0) return;
    size_t used = 0;
    while (used < capacity && buffer[used] != 0) ++used;
    if (used + 1 >= capacity) return;  // full (or unterminated): nothing is added
    const size_t room = capacity - used - 1;
    size_t n = 0;
    for (; n < room && text[n] != 0; ++n) buffer[used + n] = text[n];
    buffer[used + n] = 0;
}

BOOL ExtractParenthesized(WCHAR* out, size_t capacity, size_t* length, const WCHAR* text, WCHAR opening,
                          WCHAR closing) {
    if (out == nullptr || length == nullptr || text == nullptr || capacity == 0) return FALSE;
    const std::u16string_view view(text);
    if (view.size() <= 1) return FALSE;
    const size_t open = view.find(opening);
    if (open == std::u16string_view::npos) return FALSE;
    const size_t close = view.rfind(closing);
    if (close == std::u16string_view::npos || close <= open) return FALSE;
    const size_t n = close - open - 1;
    if (n + 1 > capacity) return FALSE;
    std::memcpy(out, text + open + 1, n * sizeof(WCHAR));
    out[n] = 0;
    *length = n;
    return TRUE;
}

const WCHAR* GetFileNamePart(const WCHAR* path) {
    if (path == nullptr) return nullptr;
    const WCHAR* part = path;
    for (const WCHAR* p = path; *p != 0; ++p)
        if (*p == u'\\') part = p + 1;
    return part;
}

BOOL CopyHelpPath(WCHAR (&target)[kHelpPathChars], const WCHAR* path) {
    if (path == nullptr) return FALSE;
    const size_t n = Length(path);
    if (n >= kHelpPathChars) return FALSE;
    std::memcpy(target, path, (n + 1) * sizeof(WCHAR));
    return TRUE;
}

LONG InchToMetricUnits(LONG value) {
    return settings::HundredthInchToTenthMm(value);
}

BOOL GetMeasureDecimals(DDMID item, int unit, int* decimals) {
    if (decimals == nullptr) return FALSE;
    const bool inch = unit == 1;
    if (item == 460 || item == 461 || item == 470 || (item >= 1825 && item <= 1828) || item == 1863 ||
        item == 1864 || settings::IsUserPaperSlotSizeItem(item)) {
        *decimals = inch ? 2 : 1;
        return TRUE;
    }
    if (item == 268 || item == 269 || item == 324) {
        *decimals = inch ? 1 : 0;
        return TRUE;
    }
    return FALSE;
}

BOOL SetEdgeValues(EdgeValues* record, int index, LONG e0, LONG e1, LONG e2, LONG e3) {
    const LONG in[4] = {e0, e1, e2, e3};
    if (record == nullptr) return TRUE;
    for (int k = 0; k < 4; ++k)
        if (index == 4 || index == k) record->edge[k] = in[k];
    return TRUE;
}

BOOL GetEdgeValues(const EdgeValues* record, int index, LONG* e0, LONG* e1, LONG* e2, LONG* e3) {
    LONG* out[4] = {e0, e1, e2, e3};
    if (record == nullptr) return TRUE;
    for (int k = 0; k < 4; ++k)
        if ((index == 4 || index == k) && out[k] != nullptr) *out[k] = record->edge[k];
    return TRUE;
}

BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD bytes = 0;
    if (!settings::WideToNarrowAlloc(text, out, &bytes, 0)) return FALSE;
    if (length != nullptr) *length = bytes;
    return TRUE;
}

BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    BOOL used_default = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default) return FALSE;
    auto* block = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
    if (block == nullptr) return FALSE;
    used_default = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, block, bytes, nullptr, &used_default) != bytes ||
        used_default) {
        GlobalFree(block);
        return FALSE;
    }
    *out = block;
    if (length != nullptr) *length = static_cast<DWORD>(bytes - 1);
    return TRUE;
}

BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD units = 0;
    if (!settings::NarrowToWideAlloc(text, out, &units, 0)) return FALSE;
    if (length != nullptr) *length = units;
    return TRUE;
}

}  // namespace kelv::ui
