// Tips over rectangles of a page (the summary, the preview's icons and the device
// picture's input trays) and the device-picture tips that tell the paper each installed
// tray holds.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "settings/model/model_context.h"
#include "win/commctrl.h"
#include "win/windows.h"

namespace kelv::ui {

// The tool record's size without its trailing reserved pointer.
inline constexpr UINT kToolInfoSize = 64;

// A tooltip window owned by `owner` (always shown, even for an inactive owner); the
// maximum tip width is set when not 0. Null on failure.
HWND CreateToolTipWindow(HWND owner, int max_width);
// Rectangle tools of a page window, named by (page, id). Adding and re-texting need a
// text (0 without one, else 1); a tool with an empty rectangle shows no tip.
int AddToolTip(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const WCHAR* text);
int SetToolTipText(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const WCHAR* text);
int SetToolTipRect(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect);

// ---- device-picture tips ----------------------------------------------------------------------

inline constexpr int kTrayTipRows = 13;
inline constexpr int kTrayTipChars = 128;

struct DevicePictureTips {
    HWND tooltip;        // the sheet's property-page tooltip window
    uint32_t tray_mask;  // the trays the model has
    WCHAR texts[kTrayTipRows][kTrayTipChars];
};

struct TrayTipRow {
    uint16_t tray_id;  // paper source, also the tool id
    uint32_t mask_bit;
    uint16_t geometry_setting;
    uint16_t installed_setting;
};
// The rows in table order; row n fills text slot n.
extern const TrayTipRow kTrayTipTable[kTrayTipRows];

// The bit of each tray record's tray id, or-ed; 0 without tray records. Trays 271 and 272
// have rows but no tray record sets their bits, so they never get a tip.
uint32_t ComputeTrayMask(settings::ModelContext* context);

// The record is made once per sheet (TRUE when it is there already); FALSE for a model
// without trays or a sheet without its property-page tooltip window.
[[nodiscard]] BOOL CreateDevicePictureTips(HWND page);
// One tool per tray of the model, with an empty text; FALSE at the first failure.
[[nodiscard]] BOOL AddDevicePictureTips(HWND page);
// Moves and re-texts the tools from the settings: an installed tray's rectangle in the
// device picture (control 1187, else the page itself) and the paper it holds; a tray
// not installed gets an empty rectangle. The first failure ends the update with FALSE,
// leaving the later trays as they were.
[[nodiscard]] BOOL UpdateDevicePictureTips(MessageRecord* record, HWND page);
// TRUE when there was a record to free.
BOOL FreeDevicePictureTips(SheetState* state);

// The tray's place from the geometry record that the setting's first option names,
// moved by the origin, with left <= right and top <= bottom.
[[nodiscard]] BOOL GetTrayTipRect(settings::ModelContext* context, uint16_t geometry_setting, int x, int y,
                                  RECT* out);
// The tip of a tray: by its kind, option 1 of the first tray setting (1), or the current
// choices of both settings one after the other (2 and 3); cut to 127 units.
[[nodiscard]] BOOL GetTrayTipText(MessageRecord* record, settings::ModelContext* context, uint16_t tray_id,
                                  uint16_t first_setting, uint16_t second_setting, WCHAR (&out)[kTrayTipChars]);
// 1, 2 or 3 from the code the tray record gives the paper; FALSE when the record or an
// entry cannot be read.
[[nodiscard]] BOOL GetTrayTipKind(MessageRecord* record, settings::ModelContext* context, uint16_t tray_id,
                                  uint16_t paper_value, uint16_t media_value, int* kind);

}  // namespace kelv::ui
