// What the framework asks of the pages built on it: the checks of the driver's sheets,
// the device's tables and web page, and the fax send list every settings snapshot carries.
// The framework names none of their libraries: each registers its table when its module
// loads, and without one the framework goes without (each table says how).
#pragma once

#include <cstdint>

#include "settings/constraints/conflict_report.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

// Up to two GlobalAlloc'ed warning texts a sheet shows after its initial check.
struct WarningTexts {
    WCHAR* text[2];
};

// The consistency checks of a sheet's settings and the detection of its host. Without
// them there is nothing to repair or warn about and every sheet counts as an
// application's (host 1).
struct SheetChecks {
    // Recomputes the output destination from the finisher state; nonzero on success.
    BOOL (*update_finisher_setting)(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data);
    // A paper given as a spooler form index becomes the model paper of that form.
    int (*reconcile_paper_with_forms)(HANDLE printer, const settings::SettingsRef* settings);
    // The repairs and warnings of a sheet that opens; FALSE, with no texts, on failure.
    BOOL (*collect_apply_warnings)(HINSTANCE module, HANDLE printer, settings::ModelContext* context,
                                   settings::DriverDevmode* devmode, const void* second_devmode,
                                   settings::PrinterData* printer_data, int form_check, DWORD check_flags,
                                   int paper_check, int message_id, const settings::SizeDisplayOptions options,
                                   HWND window, WarningTexts** out);
    // Frees both texts and the pair and clears the pointer; FALSE for a null pointer.
    BOOL (*free_warning_texts)(WarningTexts** texts);
    // 0 when the sheet shows the printer-wide defaults of the printers folder.
    WORD (*detect_sheet_host)(HWND window, const WCHAR* printer_name, WORD flags);
};

// Check flags of `collect_apply_warnings`.
inline constexpr DWORD kCheckConsistency = 1;  // the consistency pass
inline constexpr DWORD kCheckPaperLimits = 2;  // the paper against the finishing limits

// The device's tables and its web page. Without them no setting names a custom value
// or a tray and no page opens.
struct DeviceLookups {
    // Opens the web page of the printer the window's sheet belongs to.
    BOOL (*open_device_web_page)(HWND window);
    // The setting that holds the custom name of an option value of table 0 or 1.
    BOOL (*custom_name_setting)(int table, uint16_t value, settings::DDMID* id);
    // The paper size and the next two settings of an input tray.
    BOOL (*tray_setting_ids)(uint16_t tray_code, settings::DDMID* first, settings::DDMID* second,
                             settings::DDMID* third);
};

struct FaxSendListRecord;

// The fax send list of a settings snapshot. Without it a snapshot holds no list (null).
struct SendListOps {
    // A new empty list; FALSE, with null, when it cannot be made.
    BOOL (*create)(FaxSendListRecord** list);
    // A new list holding a copy of `source` (an empty one for a null source); FALSE,
    // nothing made, when it cannot be built.
    BOOL (*copy)(const FaxSendListRecord* source, FaxSendListRecord** copy);
    // The target's list takes over the copy's contents and stays where it is (the fax
    // pages hold it); the copy goes.
    void (*take)(FaxSendListRecord** target, FaxSendListRecord* copy);
    BOOL (*free)(FaxSendListRecord* record);
};

// Each installs `table` (null: none) and answers the one it replaces.
const SheetChecks* SetSheetChecks(const SheetChecks* table);
const DeviceLookups* SetDeviceLookups(const DeviceLookups* table);
const SendListOps* SetSendListOps(const SendListOps* table);

// The registered table, or one that goes without.
const SheetChecks& GetSheetChecks();
const DeviceLookups& GetDeviceLookups();
const SendListOps& GetSendListOps();

}  // namespace kelv::ui
