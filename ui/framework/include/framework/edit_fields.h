// The kind data of an edit field: how it shows and reads back its setting. The field record and
// its number format are writable records shared by every field that points to them.
#pragma once

#include <cstdint>

#include "framework/text_rules.h"
#include "framework/window_tables.h"

namespace kelv::ui {

// `EditFieldSpec` flags.
inline constexpr uint16_t kEditNumeric = 0x0001;
inline constexpr uint16_t kEditText = 0x0002;
inline constexpr uint16_t kEditSigned = 0x0010;
inline constexpr uint16_t kEditUnsigned = 0x0020;
inline constexpr uint16_t kEditFixedPoint = 0x0040;
inline constexpr uint16_t kEditBlanksInvalidOrTrim = 0x0100;
inline constexpr uint16_t kEditEmptyValidOrCut = 0x0200;
inline constexpr uint16_t kEditLength = 0x0400;
inline constexpr uint16_t kEditSnapHalf = 0x1000;
inline constexpr uint16_t kEditPasscode = 0x2000;

struct NumberFormat {
    int32_t decimals;
    int32_t convert;  // non-zero: the shown value is converted for display
};

struct EditFieldSpec;
using EditAcceptCallback = int32_t (*)(MessageRecord* record, UINT message,
                                       const ControlDescriptor* descriptor, EditFieldSpec* spec,
                                       int32_t check, void* value);

struct EditFieldSpec {
    uint16_t flags;
    int32_t max_chars;
    const TextRules* rules;       // text fields
    NumberFormat* number_format;  // numbers
    uint8_t events;               // bit 2 PSN_KILLACTIVE, 3 loss of focus, 4 UM_VALIDATE
    EditAcceptCallback accept;
};

}  // namespace kelv::ui
