// Settings snapshots and page records: their creation, copying and release, and the
// window accessors of a record's settings. A message record points into the current
// snapshot's devmode and printer record, so a snapshot is only ever copied into in place:
// those two blocks stay where they are until the snapshot is freed.
#pragma once

#include "framework/sheet_state.h"

namespace kelv::ui {

// Zeroes the snapshot and gives it a full-size devmode, a zero-filled printer record and
// an empty fax send list; FALSE (nothing left allocated) on failure or for a null snapshot.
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

// Test hook: the next `count` blob copies of `CopySettingsSnapshot` fail as if memory ran out.
void FailSnapshotBlobCopiesForTest(int count);

}  // namespace kelv::ui
