// Summary text: paper geometry and the fit-to-output zoom. Sizes are 16-bit tenths of a
// millimetre; every difference is taken in 32 bits and clamped at 0, and the poster
// enlargement and the percentages are computed wide enough not to wrap.
#include "framework/summary_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/page_records.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

// GetPaperGeometry asks GetModelRecord for records of this kind, with the paper id as the second
// key.
constexpr uint16_t kPaperRecordKind = 10;
// The custom paper has one size in the settings, read with GetCustomPaperSize; user paper slots go
// through GetUserPaperSize by id.
constexpr WORD kCustomPaper = 256;
// As the value of setting 262 this means "print on the paper of setting 8". GetZoomPercent
// replaces it by that paper's id before any geometry is looked up.
constexpr WORD kSameAsPaper = 267;
constexpr UINT kPaperSizeSeparator = 2009;

// Out-of-range values stick to the nearer end instead of wrapping: -5 gives 0 and 70000 gives
// 65535.
uint16_t Clamp16(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
}

PaperPair PairOf(const settings::ModelPoint& point) {
    return {Clamp16(point.x), Clamp16(point.y)};
}

// Succeeds only on kItemDone. The type and size that come back are dropped, so callers mask the
// 64-bit value to the width they need.
bool ReadNumber(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, settings::DDMID id,
                uint64_t* value) {
    WORD type = 0;
    LONG size = 0;
    *value = 0;
    return settings::GetItemValue(id, devmode, printer_data, &type, &size, value) == settings::kItemDone;
}

// The stored size of a user paper slot or of the custom paper.
bool StoredSize(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, WORD paper_id,
                settings::ItemValueType type, PaperPair* out) {
    if (paper_id == kCustomPaper) {
        WORD width = 0, length = 0;
        if (!settings::GetCustomPaperSize(devmode, printer_data, &width, &length)) return false;
        *out = {width, length};
        return true;
    }
    // GetUserPaperSize takes the id through a 64-bit pointer. Only the low 32 bits of each side
    // are used, so the clamp below can meet a value that is too large but no negative one.
    const uint64_t id = paper_id;
    uint64_t width = 0, length = 0;
    if (!GetUserPaperSize(devmode, printer_data, &id, &width, &length, type)) return false;
    *out = {Clamp16(static_cast<int64_t>(width & 0xFFFFFFFF)),
            Clamp16(static_cast<int64_t>(length & 0xFFFFFFFF))};
    return true;
}

}  // namespace

// Shortens the text in place, so no mode needs a larger buffer. Mode 0 cuts at the last "(", mode
// 1 also drops one separator character before it, and mode 2 takes out just the last bracketed
// part and keeps what follows. A text with nothing to strip still answers TRUE.
BOOL StripValueDetail(WCHAR* text, int mode) {
    if (text == nullptr || mode < 0 || mode > 2) return FALSE;
    WCHAR* open = nullptr;
    WCHAR* close = nullptr;
    WCHAR* end = text;
    // One pass finds the last "(", the last ")" and the terminator, so "A (1) B (2)" loses only
    // "(2)".
    for (; *end != 0; ++end) {
        if (*end == u'(') open = end;
        if (*end == u')') close = end;
    }
    if (open == nullptr) return TRUE;
    if (mode == 2) {
        // Without a ")" behind the last "(" there is no closed part to take out, as in "a) b (c".
        // The text then stays whole, where modes 0 and 1 would cut it.
        if (close == nullptr || close < open) return TRUE;
        // The tail after the last ")" moves up, its terminator with it.
        std::memmove(open, close + 1, static_cast<size_t>(end - close) * sizeof(WCHAR));
        return TRUE;
    }
    *open = 0;
    // A text that starts with "(" is empty by now and has no character in front to look at;
    // reading open[-1] would leave the buffer.
    if (mode == 1 && open != text) {
        WCHAR separator[127] = {};
        const WCHAR last[2] = {open[-1], 0};
        // The whole resource string must equal the one character before the bracket, so a
        // separator of two characters never matches. If the string cannot be loaded the character
        // stays and the result is still TRUE.
        if (LoadStringW(settings::GetResourceModule(), kPaperSizeSeparator, separator, 127) > 0 &&
            std::u16string_view(separator) == std::u16string_view(last))
            open[-1] = 0;
    }
    return TRUE;
}

// Papers with a fixed size take the record's minimum size as their printable area. User and custom
// papers start from the stored size, lose the margins on both sides and are then held between the
// record's minimum and maximum.
BOOL GetPaperPrintableSize(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                           const settings::ModelRecord* record, WORD paper_id, settings::ItemValueType type,
                           uint16_t* width, uint16_t* length) {
    if (record == nullptr || width == nullptr || length == nullptr) return FALSE;
    settings::ModelPoint low, high;
    if (settings::GetCustomSizeMin(record, &low) != settings::kModelOk) return FALSE;
    if (!settings::IsUserPaperId(paper_id) && paper_id != kCustomPaper) {
        *width = Clamp16(low.x);
        *length = Clamp16(low.y);
        return TRUE;
    }
    PaperPair stored{};
    settings::ModelPoint left_bottom, right_top;
    if (!StoredSize(devmode, printer_data, paper_id, type, &stored) ||
        settings::GetPaperMargins(record, &left_bottom, &right_top) != settings::kModelOk ||
        settings::GetCustomSizeMax(record, &high) != settings::kModelOk)
        return FALSE;
    // Margins wider than the paper leave nothing printable rather than wrapping round.
    const int64_t w = std::max<int64_t>(0, int64_t{stored.width} - left_bottom.x - right_top.x);
    // For a 50 x 50 paper with margins of 42, 50 - 42 - 42 = -34 becomes 0 and is then raised to
    // the minimum. The maximum is applied before the minimum, so the minimum wins if the two ever
    // conflict.
    const int64_t l = std::max<int64_t>(0, int64_t{stored.length} - left_bottom.y - right_top.y);
    *width = Clamp16(std::max<int64_t>(std::min<int64_t>(w, high.x), low.x));
    *length = Clamp16(std::max<int64_t>(std::min<int64_t>(l, high.y), low.y));
    return TRUE;
}

// Each output may be null and is then skipped. Large ids come from the paper list if the context
// has one, the others from a model record. On FALSE some outputs may already be written, so
// callers must not use them.
BOOL GetPaperGeometry(settings::ModelContext* context, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data, WORD paper_id, settings::ItemValueType type,
                      PaperPair* size, PaperPair* printable, PaperPair* left_bottom, PaperPair* right_top) {
    if (context == nullptr) return FALSE;
    bool size_given = false;
    // The custom paper's size comes from the settings, and size_given keeps the record's size from
    // replacing it. Failing here is early enough that no record has to be released.
    if (paper_id == kCustomPaper && size != nullptr) {
        if (!StoredSize(devmode, printer_data, paper_id, type, size)) return FALSE;
        size_given = true;
    }
    if (settings::HasPaperList(context) && paper_id >= 512) {
        SIZE whole{}, inner{};
        POINT first{}, second{};
        if (settings::GetPaperListArea(context, paper_id, &whole, &inner, &first, &second) != 1) return FALSE;
        if (size != nullptr && !size_given) *size = {Clamp16(whole.cx), Clamp16(whole.cy)};
        if (printable != nullptr) *printable = {Clamp16(inner.cx), Clamp16(inner.cy)};
        if (left_bottom != nullptr) *left_bottom = {Clamp16(first.x), Clamp16(first.y)};
        if (right_top != nullptr) *right_top = {Clamp16(second.x), Clamp16(second.y)};
        return TRUE;
    }
    settings::ModelRecord* record = nullptr;
    if (settings::GetModelRecord(true, context->main, context->linked, kPaperRecordKind, paper_id, 0,
                                 &record) != settings::kModelOk)
        return FALSE;
    // From here on the record is held. Failures are gathered in ok instead of returning at once,
    // so that every path reaches ReleaseModelRecord.
    bool ok = true;
    if (size != nullptr && !size_given) {
        if (settings::IsUserPaperId(paper_id)) {
            ok = StoredSize(devmode, printer_data, paper_id, type, size);
        } else {
            settings::ModelPoint point;
            ok = settings::GetPaperSize(record, &point) == settings::kModelOk;
            if (ok) *size = PairOf(point);
        }
    }
    if (ok && printable != nullptr)
        ok = GetPaperPrintableSize(devmode, printer_data, record, paper_id, type, &printable->width,
                                   &printable->length) != FALSE;
    if (ok && (left_bottom != nullptr || right_top != nullptr)) {
        settings::ModelPoint first, second;
        ok = settings::GetPaperMargins(record, &first, &second) == settings::kModelOk;
        if (ok && left_bottom != nullptr) *left_bottom = PairOf(first);
        if (ok && right_top != nullptr) *right_top = PairOf(second);
    }
    (void)settings::ReleaseModelRecord(&record, -1);
    return ok ? TRUE : FALSE;
}

// Gives the whole percentage at which the page fits the output on both sides, which is the smaller
// of the two ratios. A page side of 0 is refused before it can divide, and zoom is then left
// untouched.
BOOL FitZoomOfAreas(PaperPair page, PaperPair output, BOOL poster, uint16_t tiles, DWORD* zoom) {
    if (zoom == nullptr || page.width == 0 || page.length == 0) return FALSE;
    uint32_t width = output.width;
    uint32_t length = output.length;
    if (poster) {
        // This layout lays the output sheets on their side: 2100 x 2970 becomes 2970 wide and 2 *
        // 2100 = 4200 long. Other values multiply the width by the high byte and the length by the
        // low byte.
        if (tiles == 0x0102) {
            const uint32_t old_width = width;
            width = length;
            length = 2 * old_width;
        } else {
            width *= static_cast<uint32_t>(tiles >> 8);
            length *= static_cast<uint32_t>(tiles & 0xFF);
        }
    }
    // The ratio is taken in tenths of a percent and rounded half up: 2886 on 2016 gives 1431, and
    // (1431 + 5) / 10 = 143. The product needs 64 bits, since 65535 * 255 * 1000 is beyond 32.
    const uint64_t across = (uint64_t{width} * 1000 / page.width + 5) / 10;
    const uint64_t along = (uint64_t{length} * 1000 / page.length + 5) / 10;
    *zoom = static_cast<DWORD>(std::min(across, along));
    return TRUE;
}

BOOL ComputeFitZoom(settings::ModelContext* context, settings::DriverDevmode* devmode,
                    settings::PrinterData* printer_data, WORD paper_id, WORD output_id,
                    settings::ItemValueType type, DWORD* zoom) {
    if (zoom == nullptr) return FALSE;
    uint64_t whole_sheet = 0, gutter_on = 0, edge = 0, gutter = 0, layout = 0, tiles = 0;
    if (!ReadNumber(devmode, printer_data, 383, &whole_sheet) ||
        !ReadNumber(devmode, printer_data, 1283, &gutter_on) ||
        !ReadNumber(devmode, printer_data, 267, &edge) || !ReadNumber(devmode, printer_data, 268, &gutter) ||
        !ReadNumber(devmode, printer_data, 321, &layout) || !ReadNumber(devmode, printer_data, 296, &tiles))
        return FALSE;
    const bool sheet = whole_sheet == 1;
    PaperPair page_size{}, page_printable{};
    if (!GetPaperGeometry(context, devmode, printer_data, paper_id, type, &page_size, &page_printable,
                          nullptr, nullptr))
        return FALSE;
    PaperPair out_size{}, out_printable{}, first{}, second{};
    if (!GetPaperGeometry(context, devmode, printer_data, output_id, type, &out_size, &out_printable, &first,
                          &second))
        return FALSE;
    PaperPair output = sheet ? out_size : out_printable;
    // A gutter replaces the margin on its edge rather than adding to it, and only where it is
    // wider than that margin. The side is then rebuilt from the full sheet less the opposite
    // margin and the gutter.
    if (gutter_on != 0 && edge != 0) {
        const int64_t room = static_cast<int64_t>(gutter & 0xFFFF);
        const int64_t left = sheet ? 0 : first.width, bottom = sheet ? 0 : first.length;
        const int64_t right = sheet ? 0 : second.width, top = sheet ? 0 : second.length;
        // With edge 1, a left margin of 42 and a gutter of 100, an output width of 2100 becomes
        // 2100 - 42 - 100 = 1958. Edge values not listed leave the output as it is.
        switch (edge) {
            case 1:
            case 3:
                if (left < room) output.width = Clamp16(int64_t{out_size.width} - right - room);
                break;
            case 2:
            case 7:
                if (right < room) output.width = Clamp16(int64_t{out_size.width} - left - room);
                break;
            case 4:
            case 8:
                if (bottom < room) output.length = Clamp16(int64_t{out_size.length} - top - room);
                break;
            case 5:
            case 6:
                if (top < room) output.length = Clamp16(int64_t{out_size.length} - bottom - room);
                break;
            default:
                break;
        }
    }
    // Like is compared with like: full sizes when setting 383 is 1, printable areas otherwise.
    return FitZoomOfAreas(sheet ? page_size : page_printable, output, layout == 1 ? TRUE : FALSE,
                          static_cast<uint16_t>(tiles & 0xFFFF), zoom);
}

BOOL GetZoomPercent(const MessageRecord* record, DWORD* zoom) {
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (record == nullptr || zoom == nullptr || !GetMessageSettings(record, &devmode, &printer_data))
        return FALSE;
    uint64_t manual = 0, paper = 0, output = 0;
    if (!ReadNumber(devmode, printer_data, 1281, &manual) || !ReadNumber(devmode, printer_data, 8, &paper) ||
        !ReadNumber(devmode, printer_data, 262, &output))
        return FALSE;
    // A manual zoom is returned as stored. It needs neither the papers nor a sheet, so it also
    // works for a window without a page record.
    if (manual != 0) {
        uint64_t value = 0;
        if (!ReadNumber(devmode, printer_data, 263, &value)) return FALSE;
        *zoom = static_cast<DWORD>(value & 0xFFFFFFFF);
        return TRUE;
    }
    const WORD paper_id = static_cast<WORD>(paper & 0xFFFF);
    // The marker is compared before the value is cut to 16 bits, so a larger number with the same
    // low bits is not taken for it.
    const WORD output_id = output == kSameAsPaper ? paper_id : static_cast<WORD>(output & 0xFFFF);
    SheetState* sheet = GetSheetState(record->window);
    if (sheet == nullptr) return FALSE;
    return ComputeFitZoom(sheet->context, devmode, printer_data, paper_id, output_id, settings::kTypeInt16,
                          zoom);
}

}  // namespace kelv::ui
