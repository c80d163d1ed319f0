// Sheet state access: a window's page record lives in its DWLP_USER slot and names the
// sheet it belongs to. Windows without a record (a message box owner that is not a
// framework window, a destroyed page) answer null, never a stale pointer's content.
#include "framework/sheet_state.h"

namespace kelv::ui {

PageRecord* GetPageRecord(HWND window) {
    if (window == nullptr) return nullptr;
    return reinterpret_cast<PageRecord*>(GetWindowLongPtrW(window, DWLP_USER));
}

SheetState* GetSheetState(HWND window) {
    PageRecord* record = GetPageRecord(window);
    return record != nullptr ? record->sheet : nullptr;
}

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

}  // namespace kelv::ui
