// Sheet state access: a window's page record lives in its DWLP_USER slot and names the
// sheet it belongs to. Windows without a record (a message box owner that is not a
// framework window, a destroyed page) answer null, never a stale pointer's content.
#include "framework/sheet_state.h"

#include "framework/text_rules.h"
#include "framework/ui_utilities.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelv::ui {

PageRecord* GetPageRecord(HWND window) {
    if (window == nullptr) return nullptr;
    return reinterpret_cast<PageRecord*>(GetWindowLongPtrW(window, DWLP_USER));
}

SheetState* GetSheetState(HWND window) {
    PageRecord* record = GetPageRecord(window);
    return record != nullptr ? record->sheet : nullptr;
}

BOOL GetSheetFacts(HWND window, settings::SheetFacts* facts) {
    const SheetState* state = GetSheetState(window);
    if (facts == nullptr || state == nullptr || !GetSizeDisplayOptions(state, facts->size_options))
        return FALSE;
    facts->capabilities = state->capabilities;
    return TRUE;
}

namespace {
// Every module that holds sheets links this file (the page record lives here), so the
// settings core it carries finds them from the first window on.
[[maybe_unused]] const settings::SheetLookup g_previous_lookup = settings::SetSheetLookup(&GetSheetFacts);
}  // namespace

BOOL GetMeasureSystem(const SheetState* state, int16_t* out) {
    if (state == nullptr || out == nullptr) return FALSE;
    *out = state->measure_system;
    return TRUE;
}

BOOL GetModelCapabilities(const SheetState* state, settings::ModelCapabilities* out) {
    if (state == nullptr || out == nullptr) return FALSE;
    *out = state->capabilities;
    return TRUE;
}

WCHAR* GetDriverHelpFile(HANDLE printer) {
    if (printer == nullptr) return nullptr;
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (needed == 0) return nullptr;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return nullptr;
    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    if (info->pHelpFile == nullptr || info->pHelpFile[0] == 0) return nullptr;
    const size_t length = std::char_traits<char16_t>::length(info->pHelpFile);
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
    if (copy != nullptr) std::memcpy(copy, info->pHelpFile, (length + 1) * sizeof(WCHAR));
    return copy;
}

BOOL LoadSheetHelpFile(SheetState* state) {
    if (state == nullptr) return FALSE;
    WCHAR* path = GetDriverHelpFile(state->printer);
    if (path == nullptr) return FALSE;
    // A path that does not fit whole is no path: a cut one would name another file.
    const BOOL copied = CopyHelpPath(state->help_file, path);
    GlobalFree(path);
    return copied;
}

const WCHAR* GetSheetHelpFile(HWND window) {
    SheetState* state = GetSheetState(window);
    return state != nullptr ? state->help_file : nullptr;
}

int32_t GetActiveWindowNumber(const SheetState* state) {
    return state != nullptr ? state->active_window : -1;
}

BOOL SetSheetTipText(SheetState* state, const WCHAR* text) {
    if (state == nullptr || text == nullptr) return FALSE;
    char* ansi = nullptr;
    DWORD bytes = 0;
    if (!WideToAnsi(text, &ansi, &bytes)) return FALSE;
    GlobalFree(ansi);
    const size_t units = std::char_traits<char16_t>::length(text);
    if (bytes >= 128 || units >= 128) return FALSE;
    std::memcpy(state->tip_text, text, (units + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL GetSheetTipText(SheetState* state, WCHAR** out) {
    if (state == nullptr || out == nullptr) return FALSE;
    *out = state->tip_text;
    return TRUE;
}

}  // namespace kelv::ui
