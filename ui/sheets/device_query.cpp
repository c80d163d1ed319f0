// What the device pages ask of the device, and the tables that tie its answers to settings.
#include "ui/device_query.h"

#include <cstring>

#include "framework/sheet_state.h"
#include "settings/items/item_access.h"
#include "settings/items/tray_item_map.h"
#include "settings/services/trace_log.h"
#include "win/commdlg.h"

namespace kelv::ui {
namespace {

// Longest network address the device reports, in characters.
constexpr size_t kAddressChars = 254;

struct CustomNameRow {
    uint16_t value;
    settings::DDMID id;
};
constexpr CustomNameRow kCustomNames0[] = {{13, 6401}, {14, 6402}, {15, 6403}, {16, 6404}, {17, 6405}};
constexpr CustomNameRow kCustomNames1[] = {{11, 6411}, {12, 6412}, {13, 6413}, {14, 6414}, {15, 6415}};

struct IdRange {
    uint16_t first;
    uint16_t last;
};
constexpr IdRange kDeviceOptionRanges[] = {
    {4097, 4371}, {6145, 6159}, {6160, 6174}, {6175, 6189}, {6401, 6410},
    {6220, 6234}, {6235, 6249}, {6250, 6264}, {6295, 6324}, {6411, 6420},
};

// The address the device answers to, asked of the device with the stored one to try.
// The device-configuration library is not bound in this build, so there is no answer.
BOOL QueryNetworkAddress(HWND window, const WCHAR* stored_address, WCHAR* out, size_t capacity) {
    (void)window;
    (void)stored_address;
    (void)out;
    (void)capacity;
    (void)settings::TracePrint(u"OpenDeviceWebPage: no device query, the printer's address is unknown\n");
    return FALSE;
}

BOOL ReadTextSetting(settings::DDMID id, const SettingsSnapshot& snapshot, const WCHAR** out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(id, snapshot.devmode, snapshot.printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return FALSE;
    const WCHAR* text = nullptr;
    std::memcpy(&text, &slot, sizeof text);
    *out = text;
    return text != nullptr;
}

}  // namespace

BOOL OpenDeviceWebPage(HWND window) {
    const PageRecord* page = GetPageRecord(window);
    if (page == nullptr || page->sheet == nullptr || page->current.devmode == nullptr ||
        page->current.printer_data == nullptr)
        return FALSE;
    const WCHAR* stored = nullptr;
    const WCHAR* model = nullptr;
    const WCHAR* printer = nullptr;
    if (!ReadTextSetting(8213, page->current, &stored) || !ReadTextSetting(259, page->current, &model) ||
        !ReadTextSetting(1, page->current, &printer))
        return FALSE;
    WCHAR address[kAddressChars + 1] = {};
    if (!QueryNetworkAddress(window, stored, address, kAddressChars + 1)) return FALSE;
    WCHAR url[kAddressChars + 16] = {};
    if (wsprintfW(url, u"http://%s/", address) <= 0) return FALSE;
    const HINSTANCE result = ShellExecuteW(window, u"open", url, nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32 ? TRUE : FALSE;
}

BOOL GetUserPaperRow(int32_t row, UserPaperRow* out) {
    if (out == nullptr || row < 1 || row > kUserPaperRowCount) return FALSE;
    // Slots 1-5 and 6-20 take two runs of paper ids; their settings run on.
    const uint16_t paper_id = static_cast<uint16_t>(row <= 5 ? 261 + row : 281 + row);
    *out = {paper_id, static_cast<settings::DDMID>(5888 + row), static_cast<settings::DDMID>(5908 + row),
            static_cast<settings::DDMID>(5928 + row)};
    return TRUE;
}

BOOL GetUserPaperEntry(int32_t* row, settings::PrinterData* printer_data, uint16_t* paper_id, uint16_t* width,
                       uint16_t* length, WCHAR* name, size_t name_chars) {
    if (row == nullptr) return FALSE;
    if (*row == 0) {
        if (paper_id != nullptr || width != nullptr || length != nullptr || name != nullptr) return FALSE;
        *row = kUserPaperRowCount;
        return TRUE;
    }
    UserPaperRow definition{};
    if (!GetUserPaperRow(*row, &definition)) return FALSE;
    if ((width != nullptr || length != nullptr || name != nullptr) && printer_data == nullptr) return FALSE;
    auto read_number = [&](settings::DDMID id, uint16_t* out) {
        if (out == nullptr) return true;
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(id, nullptr, printer_data, &type, &size, &slot) != settings::kItemDone)
            return false;
        *out = static_cast<uint16_t>(slot);
        return true;
    };
    if (!read_number(definition.width, width) || !read_number(definition.length, length)) return FALSE;
    if (name != nullptr) {
        if (name_chars == 0) return FALSE;
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(definition.name, nullptr, printer_data, &type, &size, &slot) !=
                settings::kItemDone ||
            type != settings::kTypeString)
            return FALSE;
        const WCHAR* text = nullptr;
        std::memcpy(&text, &slot, sizeof text);
        // The stored name fills its field to the end when it is 32 units long: copy what
        // the field holds, never past it.
        const size_t field_chars = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
        size_t n = 0;
        while (text != nullptr && n < field_chars && n + 1 < name_chars && text[n] != 0) {
            name[n] = text[n];
            ++n;
        }
        name[n] = 0;
    }
    if (paper_id != nullptr) *paper_id = definition.paper_id;
    return TRUE;
}

BOOL GetTraySettingIds(uint16_t tray_code, settings::DDMID* first, settings::DDMID* second, settings::DDMID* third) {
    settings::DDMID ids[settings::kTrayItemCount] = {};
    if (first == nullptr || second == nullptr || third == nullptr || !settings::GetTrayItemIds(tray_code, ids))
        return FALSE;
    *first = ids[0];
    *second = ids[1];
    *third = ids[2];
    return TRUE;
}

BOOL GetCustomNameSettingId(int table, uint16_t value, settings::DDMID* id) {
    if (id == nullptr || (table != 0 && table != 1)) return FALSE;
    for (const CustomNameRow& row : table == 0 ? kCustomNames0 : kCustomNames1) {
        if (row.value == value) {
            *id = row.id;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetFirstCustomNameSettingId(uint16_t value, settings::DDMID* id) {
    return GetCustomNameSettingId(0, value, id);
}

BOOL GetSecondCustomNameSettingId(uint16_t value, settings::DDMID* id) {
    return GetCustomNameSettingId(1, value, id);
}

BOOL ListHasDeviceOptionSetting(const uint16_t* ids) {
    for (; ids != nullptr && *ids != 0; ++ids)
        for (const IdRange& range : kDeviceOptionRanges)
            if (*ids >= range.first && *ids <= range.last) return TRUE;
    return FALSE;
}

}  // namespace kelv::ui
