// What the device pages and the framework ask of the device: the printer's web page and
// the small tables that tie trays, custom option names and user paper slots to settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

// ---- reading the printer's configuration -------------------------------------------------------

// What the device reports, as settings values: texts are GlobalAlloc'ed UTF-16 strings
// whose pointer is in the slot; the arrays are GlobalAlloc'ed. A value of setting 0 is
// empty (no community or version when the model does not use them, the tray values
// after the last tray's).
struct DeviceQueryResult {
    SettingValue address;    // 8213
    SettingValue community;  // 8212
    SettingValue version;    // 8214
    uint16_t option_count;
    SettingValue* options;  // the first list
    uint16_t tray_count;
    SettingValue* trays;
    uint16_t second_count;
    SettingValue* second_options;
};

// A user paper size the caller knows: its paper id and size (0.1 mm).
struct UserPaperSize {
    uint16_t paper_id;
    uint16_t width;
    uint16_t length;
};

// How the device is asked: 1 its options and trays, 2 only its address, 3 the
// options as the printer record holds them and the trays from the device quickly.
inline constexpr int16_t kQueryOptions = 1;
inline constexpr int16_t kQueryAddress = 2;
inline constexpr int16_t kQueryStored = 3;

// Reads the printer's configuration through the model's device-configuration library.
// FALSE changes nothing: the result is only filled on success (free it with
// FreeDeviceQueryResult).
[[nodiscard]] BOOL QueryDeviceConfiguration(HWND window, settings::ModelContext* context,
                                            const WCHAR* port_name, const WCHAR* model_name,
                                            const WCHAR* printer_name, settings::PrinterData* printer_data,
                                            uint16_t user_paper_count, const UserPaperSize* user_papers,
                                            int16_t mode, const WCHAR* address, DeviceQueryResult* result);
void FreeDeviceQueryResult(DeviceQueryResult* result);

// Test hook: forgets the remembered library path and loader functions, so that a test
// program can try another library.
void ResetDeviceLibraryForTest();

// ---- tray mapping -------------------------------------------------------------------------------

// The 552-byte tray row the library writes: ten 32-bit columns of the printer's input
// table, then five fixed text fields.
struct DeviceTrayRow {
    int32_t columns[10];
    char media_name[64];
    char name[64];
    char description[256];
    char media_type[64];
    char media_colour[64];
};
static_assert(sizeof(DeviceTrayRow) == 552);
static_assert(offsetof(DeviceTrayRow, media_name) == 40 && offsetof(DeviceTrayRow, media_type) == 424 &&
              offsetof(DeviceTrayRow, media_colour) == 488);

// One device tray as the mapping reads it.
struct DeviceTrayRecord {
    int32_t number;  // 1-based position in the device's list
    int32_t shape;   // 1 square, 2 the feed dimension is the smaller, 3 the larger
    int32_t feed;    // micrometres
    int32_t cross;
    WCHAR media_type[256];
    WCHAR media_colour[256];
};

// An entry of a media-type or media-colour name table.
struct NamedValue {
    uint16_t code;
    std::u16string name;
    bool user_named;
};

// Evaluation of a tray map's conditions on the option values read: the count of true
// conditions (the map holds above 0), or -1 when they cannot be evaluated.
int EvaluateTrayConditions(const std::vector<settings::ModelCondition>& conditions,
                           const SettingValue* options, uint16_t option_count);
// -1 when the types differ or the operator does not apply; else 1 true, 0 false.
int CompareConditionValue(uint16_t condition_type, const settings::ModelValue& condition_value,
                          const SettingValue& option, uint8_t op);
// The code of the first entry the text matches and, for a user-named entry followed by
// a name in parentheses, that name; FALSE when nothing matches.
[[nodiscard]] BOOL MatchTrayText(const std::u16string& text, const std::vector<NamedValue>& table,
                                 bool name_alone, uint16_t* code, std::u16string* custom_name);

// Reads the device's input trays and turns them into tray settings values (8 per device
// tray); FALSE when the model lacks what the mapping needs or the device does not answer.
[[nodiscard]] BOOL QueryDeviceTrays(void* device, settings::ModelContext* context,
                                    const settings::ModelCapabilities& capabilities,
                                    uint16_t user_paper_count, const UserPaperSize* user_papers,
                                    const SettingValue* options, uint16_t option_count, uint16_t* value_count,
                                    SettingValue** values);
// The library's tray calls, as the device query binds them.
[[nodiscard]] BOOL ReadDeviceTrayCount(void* device, int32_t* count);
[[nodiscard]] BOOL ReadDeviceTrayRow(void* device, uint16_t position, DeviceTrayRow* row);
// Frees the texts of values (setting id 0 ends nothing: every entry is looked at) and the array.
void FreeSettingValues(SettingValue* values, size_t count);

// Opens "http://ADDRESS/" of the printer the window's sheet belongs to; FALSE when the
// address cannot be had or the page does not open.
[[nodiscard]] BOOL OpenDeviceWebPage(HWND window);
// An IPv4 or IPv6 literal or a host name, the only addresses a web page is opened for.
[[nodiscard]] bool IsWebPageAddress(const std::u16string& text);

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
