// Reader of DIALOG and DIALOGEX templates in their binary form (as resources hold
// them and as the Indirect calls take them). Every field is checked against the
// bytes available; a template that runs past them is refused with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/user.h"

namespace kelv::platform::user {

// A class, menu or title field: an ordinal or a text.
struct NameOrOrdinal {
    bool is_ordinal = false;
    uint16_t ordinal = 0;
    std::u16string text;
};

struct DialogItem {
    DWORD help_id = 0;
    DWORD ex_style = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal window_class;  // ordinals 0x80-0x85: Button, Edit, Static, ListBox, ScrollBar, ComboBox
    NameOrOrdinal title;
    std::vector<uint8_t> creation_data;
};

struct DialogTemplate {
    bool extended = false;
    DWORD help_id = 0;
    DWORD ex_style = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal window_class;
    std::u16string title;
    bool has_font = false;
    uint16_t point_size = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charset = 0;
    std::u16string face;
    std::vector<DialogItem> items;
};

// Parses `size` bytes at `data`; false with the reason in *error when malformed.
bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out, std::string* error);

// The DIALOGEX bytes of a template (DS_SETFONT set as it has a font); the reader gives
// the same template back.
std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& t);

// The class name of a system-class ordinal ("Button" for 0x80 ...), or empty.
const char16_t* SystemClassOfOrdinal(uint16_t ordinal);

}  // namespace kelv::platform::user
