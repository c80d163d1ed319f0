// What the device pages and the framework ask of the device: the printer's web page and
// the small tables that tie trays, custom option names and user paper slots to settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::ui {

// Opens "http://ADDRESS/" of the printer the window's sheet belongs to; FALSE when the
// address cannot be had or the page does not open.
[[nodiscard]] BOOL OpenDeviceWebPage(HWND window);

// User paper slots 1-20: the paper id and the settings of width, length and name.
inline constexpr int32_t kUserPaperRowCount = 20;
struct UserPaperRow {
    uint16_t paper_id;
    settings::DDMID width;
    settings::DDMID length;
    settings::DDMID name;
};
// The row's definition; FALSE for rows outside 1-20.
[[nodiscard]] BOOL GetUserPaperRow(int32_t row, UserPaperRow* out);
// Row 0 with no outputs writes the row count into *row. Rows 1-20 read the slot's paper
// id and, for each output given, the width and length (0.1 mm) and the name (cut to
// `name_chars` units with its terminator) from the printer record.
[[nodiscard]] BOOL GetUserPaperEntry(int32_t* row, settings::PrinterData* printer_data, uint16_t* paper_id,
                                     uint16_t* width, uint16_t* length, WCHAR* name, size_t name_chars);

// The paper size and the next two settings of an input tray; FALSE for a code that is not a tray.
[[nodiscard]] BOOL GetTraySettingIds(uint16_t tray_code, settings::DDMID* first, settings::DDMID* second,
                                     settings::DDMID* third);

// The setting that holds the custom name of an option value: table 0 (values 13-17) or
// table 1 (values 11-15); FALSE for another table or value.
[[nodiscard]] BOOL GetCustomNameSettingId(int table, uint16_t value, settings::DDMID* id);
[[nodiscard]] BOOL GetFirstCustomNameSettingId(uint16_t value, settings::DDMID* id);
[[nodiscard]] BOOL GetSecondCustomNameSettingId(uint16_t value, settings::DDMID* id);

// TRUE when an id of the 0-ended list is one of the settings the device reports.
[[nodiscard]] BOOL ListHasDeviceOptionSetting(const uint16_t* ids);

}  // namespace kelv::ui
