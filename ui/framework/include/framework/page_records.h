// Settings snapshots and page records: their creation, copying and release, and the
// window accessors of a record's settings. A message record points into the current
// snapshot's devmode and printer record, so a snapshot is only ever copied into in place:
// those two blocks stay where they are until the snapshot is freed.
#pragma once

#include "framework/sheet_state.h"

namespace kelv::ui {
struct MessageRecord;
}

namespace kelv::ui {

// Zeroes the snapshot and gives it a full-size devmode, a zero-filled printer record and
// an empty fax send list (when the fax pages registered theirs, framework/page_services.h);
// FALSE (nothing left allocated) on failure or for a null snapshot.
[[nodiscard]] BOOL InitSettingsSnapshot(SettingsSnapshot* snapshot);
// Frees every block and clears the pointers and lengths; TRUE also for a null snapshot.
BOOL FreeSettingsSnapshot(SettingsSnapshot* snapshot);
// Copies source into the initialised target in place (devmode, printer record and send
// list keep their addresses, blobs are replaced, recipients are copied). On failure the
// target is as it was.
[[nodiscard]] BOOL CopySettingsSnapshot(SettingsSnapshot* target, const SettingsSnapshot* source);
BOOL IsSnapshotValid(const SettingsSnapshot* snapshot);

// A new record with current and initial copies of `source` (and an applied copy when
// `applied` is valid) and its five empty lists; null (nothing left) on failure.
PageRecord* CreatePageRecord(HWND owner, SheetState* state, const SettingsSnapshot* source,
                             const SettingsSnapshot* applied);
// Frees the snapshots, each list that is empty (a list still holding entries belongs to
// the page code that filled it, is kept and traced) and the record; clears *record.
// TRUE also for a null record; FALSE for a null argument.
BOOL FreePageRecord(PageRecord** record);
void FreePageSnapshots(PageRecord* record);
// Copies the applied settings (or the initial ones without an applied snapshot or with
// `use_initial`) back into the current snapshot.
[[nodiscard]] BOOL RestoreCurrentSnapshot(PageRecord* record, BOOL use_initial);
// Makes the applied snapshot a copy of the current one.
[[nodiscard]] BOOL SaveAppliedSnapshot(PageRecord* record);

// The current snapshot's blocks; FALSE without a record or a devmode out, and FALSE after
// writing the devmode when the printer-record out is null.
[[nodiscard]] BOOL GetPageDevmodes(HWND window, settings::DriverDevmode** devmode,
                                   settings::PrinterData** printer_data);
// The initial snapshot's blocks; FALSE without a record or with a null out.
[[nodiscard]] BOOL GetInitialDevmodes(HWND window, settings::DriverDevmode** devmode,
                                      settings::PrinterData** printer_data);
// The sheet's model context; null without a sheet.
settings::ModelContext* GetWindowModelContext(HWND window);

// ---- sheet accessors ---------------------------------------------------------------------------
// Each tolerates a missing sheet: FALSE, null, or the value stated.

// The printer's port name (information level 5, else 2) copied into the sheet once: 1
// when a copy was there already, else 0 whether or not a name was found.
int LoadSheetPortName(SheetState* state);
// TRUE when there was a copy to free.
BOOL FreeSheetPortName(SheetState* state);
// The user's measurement system (0 metric, 1 U.S.) for models with capability mask
// 0x800000, else 0.
[[nodiscard]] BOOL LoadMeasureSystem(SheetState* state);
[[nodiscard]] BOOL ResetSheetUnit(SheetState* state);
[[nodiscard]] BOOL SetSheetUnit(SheetState* state, int16_t unit);
[[nodiscard]] BOOL GetSkipEditCheck(const SheetState* state, int32_t* out);
[[nodiscard]] BOOL SetSkipEditCheck(SheetState* state, int32_t value);
[[nodiscard]] BOOL GetSavedSettingValue(const SheetState* state, uint16_t* out);
[[nodiscard]] BOOL SaveSettingValue(SheetState* state, uint16_t value);
[[nodiscard]] BOOL GetPendingTitleSetting(const SheetState* state, uint16_t* out);
[[nodiscard]] BOOL SetPendingTitleSetting(SheetState* state, uint16_t setting);
// A zero-filled array of `bytes` for the tab titles, kept in the sheet (an earlier
// array is freed first); null without a sheet or memory.
WCHAR** AllocPageTitles(SheetState* state, size_t bytes);
// Frees every title up to the first null entry, then the array.
BOOL FreePageTitles(SheetState* state);
// Frame kind 1 has a tooltip window of its own; the other kinds share one.
HWND GetSheetTooltipWindow(const SheetState* state, uint16_t frame_kind);
[[nodiscard]] BOOL SetSheetTooltipWindow(SheetState* state, uint16_t frame_kind, HWND window);
void* GetSummaryTips(const SheetState* state);
[[nodiscard]] BOOL SetSummaryTips(SheetState* state, void* tips);
void* GetDevicePictureTips(const SheetState* state);
[[nodiscard]] BOOL SetDevicePictureTips(SheetState* state, void* tips);

// Saved backgrounds of picture controls, one per control window (two pages may hold
// controls of the same id), in the sheet of the control's parent window.
struct PictureCacheNode {
    int32_t control_id;
    HWND control;
    HDC memory_dc;
    HBITMAP bitmap;
    int32_t repaint_requested;
    int32_t repainted;
    PictureCacheNode* next;
};
PictureCacheNode* FindPictureCacheNode(HWND picture);
[[nodiscard]] BOOL AddPictureCacheNode(HWND picture, HDC memory_dc, HBITMAP bitmap, int32_t repaint_requested,
                                       int32_t repainted);
// Unlinks the control's node, deleting its DC and bitmap.
[[nodiscard]] BOOL RemovePictureCacheNode(SheetState* state, HWND picture);
// Frees the node and every node after it.
void FreePictureCache(PictureCacheNode* node);

// Three layout numbers of the fax recipient list, from resource strings 4640-4642 on a
// 96 dpi screen, else 4643-4645; FALSE when a string is missing.
struct FaxListMetrics {
    uint16_t values[3];
};
[[nodiscard]] BOOL InitFaxListMetrics(SheetState* state);
const FaxListMetrics* GetFaxListMetrics(const SheetState* state);
BOOL FreeFaxListMetrics(SheetState* state);
[[nodiscard]] BOOL SetLinePrefixWasNone(SheetState* state, int32_t value);
[[nodiscard]] BOOL GetLinePrefixWasNone(const SheetState* state, int32_t* out);

// The installed TrueType fonts kept in the sheet: the set call takes the GlobalAlloc'ed
// array of `count` fonts, freeing an earlier one.
[[nodiscard]] BOOL SetSheetTrueTypeFonts(SheetState* state, LOGFONTW* fonts, uint32_t count);
[[nodiscard]] BOOL GetSheetTrueTypeFonts(const SheetState* state, const LOGFONTW** fonts, uint32_t* count);
// TRUE when there was an array to free.
BOOL FreeSheetTrueTypeFonts(SheetState* state);

[[nodiscard]] BOOL LoadModelCapabilities(SheetState* state, settings::ModelReader* main);
[[nodiscard]] BOOL ResetInitialCheck(SheetState* state);
[[nodiscard]] BOOL GetInitialCheckDone(const SheetState* state, int32_t* out);
[[nodiscard]] BOOL SetInitialCheckDone(SheetState* state, int32_t value);
// Whether the print-time prompt's outside component can be created (models with
// capability 43), kept in the sheet.
[[nodiscard]] BOOL DetectPromptComponent(SheetState* state, settings::ModelReader* main);
[[nodiscard]] BOOL GetPromptComponentPresent(const SheetState* state, int32_t* out);
// The apply-pass flag of the sheet of the message's window.
[[nodiscard]] BOOL GetApplyPassFlag(const MessageRecord* record, int32_t* out);
[[nodiscard]] BOOL SetApplyPassFlag(const MessageRecord* record, int32_t value);

// Test hook: the next `count` blob copies of `CopySettingsSnapshot` fail as if memory ran out.
void FailSnapshotBlobCopiesForTest(int count);

}  // namespace kelv::ui
