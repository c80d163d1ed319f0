// Document tab 3 (window 17: watermarks and forms), the watermark edit dialog (windows
// 18 and 19), the page annotation dialog (window 25) and the about dialog (window 8):
// their control tables, dialog procedures and the handlers tests reach.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "framework/window_tables.h"
#include "settings/storage/stamps.h"
#include "win/windows.h"

namespace kelv::ui {

extern const ControlTable kWatermarkTabTable;
extern const ControlTable kStampDialogTable;
extern const ControlTable kAnnotationDialogTable;
extern const ControlTable kAboutDialogTable;

INT_PTR CALLBACK WatermarkTabProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK NewStampDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK EditStampDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AnnotationDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AboutPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- the tab's stamp work ----

// Mode 2 searches the built-in stamps only, others the stored ones; mode 0 empties the
// name and the text. 0 set, -1 a setting refused, -3 no stamp.
int32_t LoadStampIntoSettings(const WCHAR* name, SheetState* sheet, int32_t mode, settings::DriverDevmode* devmode,
                              settings::PrinterData* printer_data);
// Adds the 26 stamp settings to the record's changed list and asks for a refresh.
BOOL RequestStampRefresh(MessageRecord* record);
// The document's stamp against the user's store when the tab opens; 1 done, 0 failure.
int32_t ReconcileDocumentStamp(HWND window);
// Keeps the sheet's TrueType fonts and the lists of settings 305 and 358 while the tab
// is active, and gives them back when it is left.
BOOL LoadStampFonts(HWND window, SheetState* sheet);
void ReleaseStampFonts(HWND window, SheetState* sheet);

// The store's answer for a name the dialog's OK would store: 0 let OK go on, 1 refuse.
// `initial_name` is the name of the window's initial settings (window 19); `ask`
// answers a question (IDOK or IDCANCEL) and `warn` shows a warning; both null: the
// message boxes.
using StampQuestion = int (*)(HWND owner, int text_id, const WCHAR* name);
int32_t DecideStampOk(HWND window, int32_t window_number, SheetState* sheet, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data, const WCHAR* initial_name, StampQuestion ask);

// ---- the shared font routines ----

// which 1: the stamp font (305, 312-319), 2: the annotation font (358, 365-372).
int32_t ApplyFontSettings(MessageRecord* record, WORD** changed, int32_t* count, settings::DriverDevmode* devmode,
                          settings::PrinterData* printer_data, int32_t which);
int32_t CreateCheckBoxFonts(HWND window, SheetState* sheet, int32_t first_id, int32_t second_id);
void DeleteCheckBoxFonts(SheetState* sheet);

// ---- the annotation dialog ----

// 1 locked, 0 free, -1 when it cannot tell.
int32_t IsAnnotationLocked(MessageRecord* record);

// ---- the about dialog ----

// The version text of a model (its packed version) and a sheet host: a GlobalAlloc'ed
// text from format 494 (logo layout) or 490, with "." appended for host 0.
[[nodiscard]] BOOL FormatVersionText(uint32_t model_version, WORD host, BOOL logo_layout, WCHAR** out);
// The per-dialog state of an about dialog: fonts and its layout.
struct AboutState {
    HFONT title_font = nullptr;
    HFONT body_font = nullptr;
    HFONT third_font = nullptr;
    BOOL logo_layout = FALSE;
};
// The state an about dialog keeps for itself (null before WM_INITDIALOG).
AboutState* GetAboutState(HWND dialog);
// A control's position moved to 96 dots per inch.
[[nodiscard]] BOOL PlaceControlAt96Dpi(HWND dialog, int32_t control_id, int extra_width, int extra_height);

}  // namespace kelv::ui
