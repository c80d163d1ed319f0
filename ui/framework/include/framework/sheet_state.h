// The dialog framework's per-sheet record (`SheetState`) and the page record that every
// window of a sheet keeps in its DWLP_USER slot; a window finds the sheet through the
// page record's first field.
#pragma once

#include <cstdint>

#include "settings/constraints/sheet_lookup.h"
#include "settings/items/driver_devmode.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

struct PageRecord;

// Everything that is per property sheet. Fields in the order the sheet keeps them;
// pointers to records of later pages are opaque here.
struct SheetState {
    WCHAR* printer_name = nullptr;  // heap copy
    HANDLE printer = nullptr;
    int32_t document_monitor = 0;
    settings::ModelContext* context = nullptr;
    int32_t applied_once = 0;
    void* comprop_callback = nullptr;  // the common property-sheet UI callback
    HANDLE comprop_handle = nullptr;
    HANDLE* page_handles = nullptr;
    int32_t editable = 0;  // 0: the user may not change settings
    void* font_substitution = nullptr;
    void* user_paper_slots = nullptr;
    void* illustration = nullptr;
    void* picture_procedures[2] = {nullptr, nullptr};
    int32_t watermark_value = 0;
    void* watermark_pointers[3] = {nullptr, nullptr, nullptr};
    void* warning_texts = nullptr;
    void* preview_procedures[2] = {nullptr, nullptr};
    int32_t change_guard = 0;
    WCHAR* port_name = nullptr;
    uint16_t sheet_kind = 0;  // 1 document, 2 device, 4 fax send, 0x10, 0x20
    settings::ModelCapabilities capabilities;
    int32_t fax_flag = 0;
    void* fax_procedures[2] = {nullptr, nullptr};
    uint16_t fax_flags = 0;
    WCHAR* model_registry_key = nullptr;
    void* margins_page = nullptr;
    int16_t current_unit = 0;    // 0 millimetres, 1 inches
    int16_t measure_system = 0;  // 0 metric, 1 U.S.
    int32_t skip_edit_check = 0;
    WCHAR help_file[260] = {};
    int32_t apply_pass = 0;
    int32_t initial_check_done = 0;
    void* window_table = nullptr;
    int32_t active_window = 0;
    void* picture_cache = nullptr;
    void* device_picture_tips = nullptr;
    uint16_t saved_setting_value = 0;
    uint16_t pending_title_setting = 0;
    WCHAR** page_titles = nullptr;
    HWND tooltip_windows[2] = {nullptr, nullptr};
    WCHAR tip_text[128] = {};
    void* summary_tips = nullptr;
    void* fax_list_metrics = nullptr;
    int32_t line_prefix_was_none = 0;
    int32_t prompt_component_present = 0;
    void* fax_pointer = nullptr;
    int32_t zoom_check_guard = 0;
    HRESULT com_initialised = 0;
    uint16_t fax_words[2] = {0, 0};
    int32_t fax_values[2] = {0, 0};
    void* fax_last_pointer = nullptr;
    int32_t fax_last_value = 0;
    // The installed TrueType fonts of the font page, rebuilt at each activation.
    LOGFONTW* truetype_fonts = nullptr;  // GlobalAlloc'ed
    uint32_t truetype_font_count = 0;
    // The paired-value dialog's own message box is open (its check answers "busy" meanwhile).
    int32_t paired_value_box_open = 0;
};

struct PtrList;
struct FaxSendListRecord;

// A complete set of settings as a window edits them; it owns its five blocks and is
// valid when it has both a devmode and a printer record.
struct SettingsSnapshot {
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    FaxSendListRecord* fax_list = nullptr;
    uint32_t tmb_length = 0;
    BYTE* tmb = nullptr;
    BYTE* sp = nullptr;
    uint32_t sp_length = 0;
};

// One per sheet and one per open sub-dialog, in DWLP_USER of every window that edits it;
// the first field names the sheet.
struct PageRecord {
    SheetState* sheet = nullptr;
    SettingsSnapshot current;
    SettingsSnapshot initial;
    SettingsSnapshot applied;
    HWND owner = nullptr;
    PtrList* page_data[3] = {nullptr, nullptr, nullptr};
    PtrList* control_states = nullptr;     // keyed by control id and window handle
    PtrList* constraint_states = nullptr;  // keyed by setting id
};

// The page record in the window's DWLP_USER slot; null when none.
PageRecord* GetPageRecord(HWND window);
// The window's `SheetState`; null without a page record.
SheetState* GetSheetState(HWND window);
// The sheet's size display options and capabilities for the settings core's conflict
// texts; registered with the settings core when the framework loads. FALSE without a
// sheet.
[[nodiscard]] BOOL GetSheetFacts(HWND window, settings::SheetFacts* facts);

// The measurement system kept in the sheet (0 metric, 1 U.S.); FALSE without a sheet.
[[nodiscard]] BOOL GetMeasureSystem(const SheetState* state, int16_t* out);
// The model capability words kept in the sheet; FALSE without a sheet.
[[nodiscard]] BOOL GetModelCapabilities(const SheetState* state, settings::ModelCapabilities* out);

// The driver's help file path copied into the sheet; FALSE when there is none or it does
// not fit the 260-unit field whole.
[[nodiscard]] BOOL LoadSheetHelpFile(SheetState* state);
// The sheet's help path; null without a sheet.
const WCHAR* GetSheetHelpFile(HWND window);
// The window number of the page activated last; -1 without a sheet.
int32_t GetActiveWindowNumber(const SheetState* state);
// The tip text is kept when its ANSI form is shorter than 128 bytes; FALSE otherwise,
// and the previous text stays.
[[nodiscard]] BOOL SetSheetTipText(SheetState* state, const WCHAR* text);
[[nodiscard]] BOOL GetSheetTipText(SheetState* state, WCHAR** out);

// A GlobalAlloc'ed copy of the printer driver's help file path (driver information level
// 3); null when the driver names none or its information cannot be read.
WCHAR* GetDriverHelpFile(HANDLE printer);

}  // namespace kelv::ui
