// The picture control: a STATIC whose window procedure is replaced by the picture
// procedure, painting a bitmap list made afresh at every paint, and the saved backgrounds
// that let a picture show what lies under it.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/picture.h"
#include "framework/sheet_state.h"

namespace kelv::ui {

inline constexpr uint16_t kKindPicture = 14;

// Fills a new list (and may create the palette of the slot) for control `control_id` of
// the dialog.
using PicturePaintCallback = PictureResult (*)(HMODULE module, HWND dialog, int32_t control_id,
                                               BitmapListEntry** out, HPALETTE* palette_slot);
// Receives every message of the control in place of `DefaultPictureProc` (and may chain to it).
using PictureMessageHandler = LRESULT (*)(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                                          const ControlDescriptor* descriptor);

// Background modes.
inline constexpr int32_t kPictureBackgroundNone = 0;
inline constexpr int32_t kPictureBackgroundSaved = 1;
inline constexpr int32_t kPictureBackgroundButtonFace = 2;
inline constexpr int32_t kPictureBackgroundPattern = 3;

// Kind data of `ControlKind` 14.
struct PictureData {
    PicturePaintCallback paint;     // or null
    int32_t bitmap_id;              // used without a paint callback; 0 none
    PictureMessageHandler handler;  // or null
    int32_t click_target;           // a list control of the dialog a click advances; 0 none
    int32_t offscreen;              // 1: composed off-screen, magenta transparent
    int32_t background_mode;
    int32_t erase_mode;  // passed to the background recapture at WM_ERASEBKGND
};

// The property that carries a kind-14 control's `ControlDescriptor`.
inline constexpr const WCHAR* kPictureTableProperty = u"MRQ_BITMAPTBL";

// The background flag and code of a background mode: saved, button face or pattern; FALSE
// (no background) for any other mode.
BOOL PictureBackgroundCode(int32_t mode, COLORREF* code);

// One paint of a kind-14 control: its list from the paint callback or its bitmap id, drawn
// with the record's off-screen flag and background; everything is freed again.
void PaintPictureControl(HWND dialog, HWND control, const PictureData* data);
LRESULT DefaultPictureProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor);
LRESULT CALLBACK PictureWindowProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
// The control's own procedure from before it was subclassed; it is kept per control and
// given back at WM_NCDESTROY.
LRESULT CallSavedPictureProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
// Subclasses the control once; 1, or 0 without the resource module, the sheet or the control.
BOOL InstallPictureSubclass(HWND dialog, int32_t control_id);
// The `ControlHandler` of kind 14; 0 for every message.
int32_t DefaultPictureHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data);

// ---- saved backgrounds (Windows XP and later) ----------------------------------------------------

// Copies what the control shows now into a new node of the sheet's cache, unless the control
// has one or the system is older than Windows XP (0 then too). 6 with nothing kept.
PictureResult CapturePictureBackground(HWND control, int32_t repaint_request, int32_t repainted);
// At every erase: replaces the control's node by a fresh capture, which carries a repaint
// request when `erase_mode` is set and the old node was not repainted yet. 1.
BOOL RecapturePictureBackground(SheetState* sheet, int32_t control_id, HWND control, int32_t erase_mode);
// Asks for a repaint: with a pending repaint request the area under the control is repainted
// in the dialog (so the next erase captures it again), else only the control. 0, or 6 for
// a missing dialog or control.
PictureResult RefreshPicture(HWND dialog, int32_t control_id);

}  // namespace kelv::ui
