// Reading and writing one setting of a window's current snapshot, for the page handlers
// of tabs 2 and 4: numbers as signed 64-bit values, texts only within their field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/dispatch.h"
#include "settings/items/item_access.h"

namespace kelv::ui::pages {

// Evaluation at activation and after a change: the flags of the pages' bound ids.
inline constexpr uint32_t kBoth = kEvaluateAtActivation | kEvaluateAfterChange;

inline bool ReadNumber(const MessageRecord* record, uint16_t setting, int64_t* out) {
    if (record == nullptr || record->devmode == nullptr || out == nullptr) return false;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return false;
    switch (type) {
        case settings::kTypeInt16: *out = static_cast<int16_t>(slot); break;
        case settings::kTypeInt32: *out = static_cast<int32_t>(slot); break;
        case settings::kTypeUInt16: *out = static_cast<uint16_t>(slot); break;
        case settings::kTypeUInt32: *out = static_cast<uint32_t>(slot); break;
        case settings::kTypeByte: *out = static_cast<uint8_t>(slot); break;
        case settings::kTypeOnOff: *out = slot != 0 ? 1 : 0; break;
        default: return false;
    }
    return true;
}

inline bool WriteNumber(const MessageRecord* record, uint16_t setting, int64_t value) {
    if (record == nullptr || record->devmode == nullptr) return false;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return false;
    const uint64_t stored = static_cast<uint64_t>(value);
    return settings::SetItemValue(setting, record->devmode, record->printer_data, type, size, &stored) ==
           settings::kItemDone;
}

// A text setting copied into `out` of `capacity` units: only the field's own bytes are
// read, and a field without a terminator is cut at its end. FALSE when it cannot be read.
inline bool ReadText(const MessageRecord* record, uint16_t setting, WCHAR* out, size_t capacity) {
    if (record == nullptr || record->devmode == nullptr || out == nullptr || capacity == 0) return false;
    out[0] = 0;
    WORD type = 0;
    LONG size = 0;
    const uint8_t* text = nullptr;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &text) !=
            settings::kItemDone ||
        type != settings::kTypeString || text == nullptr || size < 0)
        return false;
    size_t n = 0;
    for (; n + 1 < capacity && (n + 1) * 2 <= static_cast<size_t>(size); ++n) {
        WCHAR c = 0;
        std::memcpy(&c, text + n * 2, 2);
        if (c == 0) break;
        out[n] = c;
    }
    out[n] = 0;
    return true;
}

// A text written whole into a field of `field_bytes`; a text that does not fit is
// refused, never cut.
inline bool WriteText(const MessageRecord* record, uint16_t setting, const WCHAR* text, LONG field_bytes) {
    if (record == nullptr || record->devmode == nullptr || text == nullptr) return false;
    size_t n = 0;
    while (text[n] != 0) ++n;
    constexpr size_t kMaxField = 1024;
    if (field_bytes <= 0 || static_cast<size_t>(field_bytes) > kMaxField || (n + 1) * 2 > static_cast<size_t>(field_bytes))
        return false;
    // The whole field is written: the text and zeros after it.
    WCHAR field[kMaxField / 2] = {};
    std::memcpy(field, text, n * 2);
    return settings::SetItemValueDirect(record->devmode, record->printer_data, setting, settings::kTypeString,
                                        field_bytes, static_cast<const void*>(field)) == settings::kItemDone;
}

inline bool IsEditable(const MessageRecord* record) {
    return record != nullptr && record->editable != 0;
}

}  // namespace kelv::ui::pages
