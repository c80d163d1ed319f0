// Option lists: the choices of one item with texts, values and pictures for the
// property sheets, built from the item's handler or the model, with paper entries
// relabelled with their sizes; and paper-size labels.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

struct ModelContext;
struct OptionList;
struct OptionListEntry;

// How sizes are shown: inches when `inch` is set, with one decimal when `one_decimal` is.
struct PaperSizeUnits {
    WORD inch = 0;
    WORD one_decimal = 0;
};

// Input of FormatPaperSizeLabel (sizes in 0.1 mm).
struct PaperSizeLabelInput {
    WORD paper_id = 0;
    WORD width = 0;
    WORD length = 0;
    const WCHAR* name = nullptr;
};

// A new list, or null (no registry row, no model record, no entries, a failed
// relabelling or picture). Freed with FreeOptionList.
OptionList* BuildOptionList(HANDLE printer, ModelContext* context, DDMID id, HINSTANCE resources, WORD value,
                            const void* list_data, DriverDevmode* devmode, PrinterData* printer_data,
                            const PaperSizeUnits* units);

OptionListEntry* GetOptionListEntry(OptionList* list, LONG index);
OptionListEntry* GetOptionListEntryAt(OptionList* list, LONG index);
const WCHAR* GetOptionListEntryText(OptionList* list, LONG index);
HICON GetOptionListEntryIcon(OptionList* list, LONG index);
HPALETTE GetOptionListEntryPalette(OptionList* list, LONG index);
// The first entry whose text begins with `text` (case-sensitive), or null.
OptionListEntry* FindOptionListEntry(OptionList* list, const WCHAR* text);

// name + resource string 2009 + the size in resource pattern 703 (mm) or 9247 (inches),
// in a new global block; null when a string cannot be loaded.
WCHAR* FormatPaperSizeLabel(HINSTANCE resources, DriverDevmode* devmode, PrinterData* printer_data,
                            const PaperSizeLabelInput* input, const PaperSizeUnits* units);

// An icon from a packed DIB (header, colour table, XOR rows, AND rows; the height counts
// both images). Every size the header declares is checked against the blob first; null
// for a malformed picture. An 8-bit picture also gets a palette (the caller deletes it).
HICON MakeIconFromPackedDib(const std::vector<uint8_t>& dib, HPALETTE* palette);

}  // namespace kelv::settings
