// Push buttons and what they start: OK and Cancel of a dialog, restoring the defaults of
// a window's settings, help, a modal sub-dialog or a sheet of sub-dialog pages on a copy
// of the settings, open and save file dialogs whose name goes into settings, a document
// opened with the shell, and the end of a dialog.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework/text_rules.h"
#include "framework/window_tables.h"
#include "settings/model/model_context.h"

namespace kelv::ui {

// `ButtonAction` codes beyond OK, Cancel, restore defaults and help; 0 and 7 do nothing.
inline constexpr int32_t kActionSubDialog = 4;
inline constexpr int32_t kActionSubSheet = 5;
inline constexpr int32_t kActionOpenFile = 8;
inline constexpr int32_t kActionSaveFile = 9;
inline constexpr int32_t kActionOpenDocument = 10;
inline constexpr int32_t kActionEndDialog = 11;

// Argument of a sub-dialog button.
struct SubDialogLaunch {
    const SubDialogDescriptor* dialog;
    int32_t check_first;  // 1: `setting` goes through the constraint engine before the dialog opens
    uint32_t setting;
};

// Argument of a sub-sheet button: one descriptor per page, all on one page record.
struct SubSheetLaunch {
    const SubDialogDescriptor* pages;
    uint32_t page_count;     // read as 16 bits
    int32_t start_template;  // -3: the first page
    int32_t check_first;     // not used by the launch
    uint32_t setting;        // not used by the launch
    int32_t caption_id;      // -3 none
    uint16_t caption_setting;  // 0 none; its title is the caption
};

// (record, full path, offset of the file name, offset of the extension) -> FALSE rejects.
using FileAcceptCallback = BOOL (*)(MessageRecord* record, const WCHAR* path, int32_t name_offset,
                                    int32_t extension_offset);

// `FileDialogSpec` check flags.
inline constexpr uint8_t kFileCheckDirectoryRules = 0x01;
inline constexpr uint8_t kFileCheckNameRules = 0x02;
inline constexpr uint8_t kFileCheckDirectoryLength = 0x04;
inline constexpr uint8_t kFileCheckNameLength = 0x08;
inline constexpr uint8_t kFileCheckPathLength = 0x10;
inline constexpr uint8_t kFileCutExtension = 0x20;
// Flags -1 of a spec: read-only, hidden read-only box, path must exist, no network button.
inline constexpr DWORD kDefaultFileDialogFlags = 0x20805;

// Argument of the open-file and save-file buttons. Maximums count ANSI bytes.
struct FileDialogSpec {
    int32_t filter_id;  // -3 none; the string holds NUL-separated pairs
    int32_t unused_id;
    uint32_t filter_index;
    int32_t name_max;
    int32_t directory_max;
    int32_t path_max;
    int32_t length_message;  // 448 and 4716 get arguments
    int32_t reject_message;  // 0: the callback's rejection is silent
    uint16_t initial_file_setting;
    int32_t initial_directory_id;  // -3 none
    uint16_t initial_directory_item;
    int32_t title_id;
    DWORD flags;  // (DWORD)-1: kDefaultFileDialogFlags
    int32_t default_extension_id;
    FileAcceptCallback accept;
    uint16_t directory_setting;  // also supplies the initial directory
    uint16_t name_setting;
    uint16_t path_setting;
    uint8_t checks;
    const TextRules* directory_rules;
    const TextRules* name_rules;
};

// Texts of the file-name messages and the caption of their box.
inline constexpr int32_t kFileLengthMessage = 448;
inline constexpr int32_t kFilePathMessage = 4716;
inline constexpr int32_t kFileMessageCaption = 265;

// The control handler of push buttons: the action on WM_COMMAND, the enabled state on
// PSN_SETACTIVE and UM_REFRESH. Always 0.
int32_t DefaultButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
// 1 without a descriptor, else 0.
int32_t PerformButtonAction(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const ButtonActionData* data);
[[nodiscard]] BOOL RefreshButtonState(MessageRecord* record, const ControlDescriptor* descriptor);

// 1 the dialog ran (or the caller's deactivation refused it, or the check stopped it
// with its warning), 0 failure. The sub-dialog's record is freed only after its dialog
// has returned, so no window of it can still reach the record.
int32_t OpenSubDialog(HWND dialog, MessageRecord* record, const ControlDescriptor* descriptor,
                      const ButtonActionData* data);
// 1 OK, 2 cancelled, -1 error (no caption, a page without template or procedure).
int32_t OpenSubSheet(HWND dialog, MessageRecord* record, const ControlDescriptor* descriptor,
                     const ButtonActionData* data, PageRecord* page);

// The record's changed list becomes the old ids, then `count` of `ids`, then 0; FALSE
// (old list kept) when memory runs out.
[[nodiscard]] BOOL AppendChangedSettings(MessageRecord* record, const WORD* ids, int32_t count);

// Sets the window's settings to their defaults and resolves conflicting defaults; the
// action result is 0 failed (settings as before), 1 defaults kept, 2 the user cancelled
// (settings as before). The rounds of conflicting defaults are bounded.
inline constexpr int kMaxDefaultConflictRounds = 256;
[[nodiscard]] BOOL RestoreDefaultsAction(MessageRecord* record, const ControlDescriptor* descriptor);
// Test hook: the check of conflicting defaults each round runs (null: the model's own).
using DefaultConflictCheck = int (*)(HINSTANCE resources, HANDLE printer, settings::ModelContext* context,
                                     settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                     WORD** involved, HWND owner, settings::ConflictEntry* conflicts,
                                     settings::DDMID* last_item);
void SetDefaultConflictCheckForTest(DefaultConflictCheck check);

// ---- file dialogs ----

// 1 a name was chosen and stored, 2 cancelled, -1 error.
int32_t RunFileDialog(HWND dialog, MessageRecord* record, const ControlDescriptor* descriptor,
                      const ButtonActionData* data);
// The text before the first "%" and the folder the name up to the next "%" stands for
// (SYSTEM, ICM, DRIVER); a text without "%" as it is. A GlobalAlloc'ed result; FALSE for
// an empty, unknown or unclosed name.
[[nodiscard]] BOOL ExpandDirectoryPlaceholder(const WCHAR* text, WCHAR** out);
// TRUE for an existing folder, told by its attributes (the current directory stays).
[[nodiscard]] BOOL IsDirectoryAccessible(const WCHAR* path);
// 0 accepted and stored, 1 rejected (its message shown), -1 failure. `path` may be cut
// at its extension.
int32_t CheckChosenFile(MessageRecord* record, const FileDialogSpec* spec, WCHAR* path, int32_t name_offset,
                        int32_t extension_offset);

}  // namespace kelv::ui
