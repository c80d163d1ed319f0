// The summary under the settings preview: paper geometry and the zoom that fits the
// document's page onto the output paper.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"

namespace kelv::ui {

// A width and length in 0.1 mm.
struct PaperPair {
    uint16_t width;
    uint16_t length;
};

// Shortens a choice text in place. Mode 0: cut at its last "("; mode 1: the same, and
// when that shortened it and something is left, a last character that alone equals
// resource string 2009 goes too; mode 2: from the last "(" through the last ")" after it is
// removed. FALSE for a null text or another mode.
[[nodiscard]] BOOL StripValueDetail(WCHAR* text, int mode);

// The printable size of a paper record: for a user paper id or the custom paper 256 the
// stored size less the record's margins (clamped at 0 when the margins are larger), held
// between the record's smallest and largest image size; for any other paper the
// smallest image size. FALSE when a read fails.
[[nodiscard]] BOOL GetPaperPrintableSize(settings::DriverDevmode* devmode,
                                         settings::PrinterData* printer_data,
                                         const settings::ModelRecord* record, WORD paper_id,
                                         settings::ItemValueType type, uint16_t* width, uint16_t* length);

// Size, printable size and the two margin pairs ((left, bottom) and (right, top)) of a
// paper, from the paper list for ids of 512 and more when the model has one, else from
// its paper record; each out may be null.
[[nodiscard]] BOOL GetPaperGeometry(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data, WORD paper_id,
                                    settings::ItemValueType type, PaperPair* size, PaperPair* printable,
                                    PaperPair* left_bottom, PaperPair* right_top);

// The percentage that fits `page` onto `output`, each side rounded half up, the smaller of
// the two, after a poster layout's tiles enlarged the output (0x0102 turns it: width = the
// length, length = twice the width; any other value multiplies the width by its high byte
// and the length by its low byte). FALSE for a page side of 0: no zoom fits such a page.
[[nodiscard]] BOOL FitZoomOfAreas(PaperPair page, PaperPair output, BOOL poster, uint16_t tiles, DWORD* zoom);

// The zoom that fits paper `paper_id` onto `output_id` under the current settings (whole
// sheets with setting 383 = 1, else printable areas; the binding gutter of 1283/267/268;
// the poster tiles of 321/296).
[[nodiscard]] BOOL ComputeFitZoom(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                  settings::PrinterData* printer_data, WORD paper_id, WORD output_id,
                                  settings::ItemValueType type, DWORD* zoom);

// The zoom shown for the message window's settings: setting 263 when 1281 is on, else the
// fit of the paper (8) onto the output size (262; 267 = the paper itself).
[[nodiscard]] BOOL GetZoomPercent(const MessageRecord* record, DWORD* zoom);

}  // namespace kelv::ui
