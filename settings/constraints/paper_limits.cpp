// The paper-limit check of the paired-page layout and the output destination. Sizes are
// multiplied by the zoom and the page counts before they are compared, so the sums are
// kept in 64 bits; every failed read ends the computation without a half answer.
#include "settings/constraints/paper_limits.h"

#include <algorithm>
#include <cstring>

#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_internal.h"
#include "settings/constraints/paper_fit.h"
#include "settings/constraints/sheet_lookup.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

namespace {

// The page counts are packed as high byte and low byte, so 0x0102 is 1 and 2. This one value picks
// its own pair of formulas below.
constexpr LONG kPairedLandscape = 0x0102;
constexpr WORD kSameAsPaperSize = 267;
// Zero ends the list handed to callers, so no entry here may be 0.
constexpr DDMID kRelatedItems[] = {8, 262, 296, 1281, 263};

LONG Clamp(LONG v, LONG lo, LONG hi) {
    // The lower bound is applied first, so if lo were above hi the result would be hi.
    return std::min(std::max(v, lo), hi);
}

}  // namespace

// Returns 1 when at least one pair reads 1 and 264, or when item 469 reads 264, and 0 otherwise. A
// failed read in the pairs gives -1, which ResolveOutputTray treats as failure; a failed read of
// 469 gives 0.
int InserterFeedFlag(const ItemNumberReader& read) {
    const DDMID pairs[3][2] = {{404, 407}, {405, 408}, {406, 409}};
    bool fed = false;
    for (const auto& p : pairs) {
        LONG first = 0, second = 0;
        if (!read(p[0], &first) || !read(p[1], &second)) return -1;
        fed = fed || (first == 1 && second == 264);
    }
    if (fed) return 1;
    LONG v = 0;
    return read(469, &v) && v == 264 ? 1 : 0;
}

// For a paper id that is neither user nor custom, the record's first point is already the answer.
// For the others the size is looked up by id, held inside the record's range, and the margins are
// taken off: 2100 x 2970 with 50 on each side gives 2000 x 2870. The outputs are written only on
// success.
int GetPrintableSize(const SettingsRef* settings, WORD paper, LONG* width, LONG* length) {
    if (settings == nullptr || width == nullptr || length == nullptr) return 1;
    ModelRecord* rec = nullptr;
    if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings), 10, paper, 0,
                       &rec) != kModelOk ||
        rec == nullptr) {
        // A record may have been handed back along with a failing status, so it gets an owner here
        // before the return.
        ModelRecordPtr drop(rec);
        return 1;
    }
    ModelRecordPtr owned(rec);
    ModelPoint a, b, left_bottom, right_top;
    if (GetPaperSize(rec, &a) != kModelOk || GetPaperSizePoint2(rec, &b) != kModelOk) return 1;
    if (!IsUserOrCustomPaperId(paper)) {
        *width = a.x;
        *length = a.y;
        return 0;
    }
    PaperSize size;
    if (!GetPaperSizeById(settings, paper, &size) ||
        GetPaperMargins(rec, &left_bottom, &right_top) != kModelOk)
        return 1;
    LONG w = size.width, l = size.length;
    // The record's range holds the size only when it states one.
    if (b.x >= a.x && b.y >= a.y && b.x > 0) {
        w = Clamp(w, a.x, b.x);
        l = Clamp(l, a.y, b.y);
    }
    *width = w - (left_bottom.x + right_top.x);
    *length = l - (left_bottom.y + right_top.y);
    return 0;
}

int CheckPaperLimitConflict(const SettingsRef* settings, const ItemChange* change, WORD** related) {
    if (related != nullptr) *related = nullptr;
    // The block pointer is already null here, so a caller finds no stale pointer after any early
    // return.
    if (settings == nullptr) return 1;
    LONG pages = 0, paired = 0, manual = 0, c = 0, o = 0, zoom = 0;
    if (!ItemOrChangeNumber(settings, change, 321, &paired)) return 1;
    if (paired != 1) return kPaperFits;
    // Items 1281 and 263 are read without the change, so a pending change to either of them does
    // not enter the sums.
    if (!ItemOrChangeNumber(settings, change, 296, &pages) ||
        !ItemOrChangeNumber(settings, nullptr, 1281, &manual))
        return 1;
    if (manual == 0) return kPaperFits;
    if (!ItemOrChangeNumber(settings, change, 8, &c) || !ItemOrChangeNumber(settings, change, 262, &o) ||
        !ItemOrChangeNumber(settings, nullptr, 263, &zoom))
        return 1;
    // 267 stands for the paper size itself and must be replaced before the lookup below, which
    // takes real paper ids.
    if (o == kSameAsPaperSize) o = c;
    LONG wc = 0, lc = 0, wo = 0, lo = 0;
    if (GetPrintableSize(settings, static_cast<WORD>(c), &wc, &lc) != 0 ||
        GetPrintableSize(settings, static_cast<WORD>(o), &wo, &lo) != 0)
        return 1;
    // Widening to 64 bits happens here, before the products of size, count and 100 or zoom are
    // formed.
    const int64_t high = (pages >> 8) & 0xFF, low = pages & 0xFF, z = zoom;
    int64_t a = 0, b = 0;
    // Both differences are room left over, scaled by 100 to match a zoom in percent. With 0x0102
    // and 2000 x 2900 for both sizes, zoom 100 gives a = 400000 - 290000 = 110000 and b = 290000 -
    // 200000 = 90000, which fits. Zoom 150 gives a = -35000, too large.
    if (pages == kPairedLandscape) {
        a = int64_t{wo} * low * 100 - int64_t{lc} * z;
        b = int64_t{lo} * high * 100 - int64_t{wc} * z;
    } else {
        a = int64_t{lo} * low * 100 - int64_t{lc} * z;
        b = int64_t{wo} * high * 100 - int64_t{wc} * z;
    }
    int result = (a < 0 || b < 0) ? kPaperTooLarge : kPaperFits;
    // In the 0x0102 layout a alone decides: at zoom 50 the example above gives a = 255000, more
    // than one output width of 200000, so too small. Other layouts need a full output width and a
    // full output length to spare. This test runs last and overrides a too-large result.
    if ((pages == kPairedLandscape && a > int64_t{wo} * 100) ||
        (pages != kPairedLandscape && b >= int64_t{wo} * 100 && a >= int64_t{lo} * 100))
        result = kPaperTooSmall;
    if (result == kPaperFits || related == nullptr) return result;
    // GPTR zero-fills the block and one extra slot is allocated, so the list stays terminated
    // however many items are stored.
    auto* block = static_cast<WORD*>(GlobalAlloc(GPTR, (std::size(kRelatedItems) + 1) * sizeof(WORD)));
    if (block == nullptr) return 1;
    size_t n = 0;
    // The item being changed is left out, so the list names just the other settings involved.
    for (DDMID item : kRelatedItems)
        if (change == nullptr || item != change->item) block[n++] = item;
    *related = block;
    return result;
}

ConstraintStatus ConfirmPaperLimitConflict(HWND window, const SettingsRef* settings,
                                           const ItemChange* change) {
    if (settings == nullptr || change == nullptr) return kConstraintFailed;
    WORD* related = nullptr;
    const int r = CheckPaperLimitConflict(settings, change, &related);
    // The related block exists only with results 13 and 14, so the returns here and on the next
    // line have nothing to free, and the loop below can index it without a null test.
    if (r == kPaperFits) return kConstraintApply;
    if (r != kPaperTooLarge && r != kPaperTooSmall) return kConstraintFailed;
    SheetFacts sheet;
    const bool in_sheet = LookUpSheet(window, &sheet) != FALSE;
    const int32_t* options = sheet.size_options;
    HINSTANCE module = GetResourceModule();
    std::u16string name, value, items, text, caption;
    size_t n = 0;
    while (related[n] != 0) ++n;
    // The texts are built in order because the last one uses the three before it. Without a sheet,
    // or when one text fails, no box is shown and the old value stays. A change without a value
    // leaves the value text empty.
    const bool built =
        in_sheet &&
        FormatItemValueText(false, module, settings, &name, change->item, change->type, nullptr, options) &&
        (change->value == nullptr || FormatItemValueText(false, module, settings, &value, change->item,
                                                         change->type, change->value, options)) &&
        BuildItemListMessage(&items, module, settings, related, n, kBareList, options) &&
        BuildConflictMessage(&text, r == kPaperTooLarge ? 0x11 : 0x10, module, settings, change, name, value,
                             items);
    GlobalFree(related);
    if (!built) return kConstraintUnchanged;
    WCHAR buffer[256] = {};
    if (module != nullptr && LoadStringW(module, kMsgCaption, buffer, 256) > 0) caption = buffer;
    // The box has just an OK button, so a warning that was shown lets the change go on. Zero means
    // that the box could not be shown.
    return MessageBoxW(window, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING) != 0
               ? kConstraintApply
               : kConstraintUnchanged;
}

// The stored value and the type of item 266 are read first, then the inputs, and the destination
// is derived from them before anything is written. `change` ends up pointing at `value`, so the
// caller must keep `value` alive as long as it uses `change`.
BOOL ResolveOutputTray(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                       ItemChange* change, uint64_t* value) {
    if (context == nullptr || devmode == nullptr || printer_data == nullptr || change == nullptr ||
        value == nullptr)
        return FALSE;
    const SettingsRef s{context, devmode, printer_data};
    WORD type = 0;
    uint64_t stored = 0;
    if (ReadItemSlot(&s, 266, &type, &stored) != kItemDone) return FALSE;
    LONG finisher = 0, booklet_unit = 0, tray = 0, unit_4098 = 0, i331 = 0, staple = 0, i321 = 0, fold = 0,
         punch = 0, i448 = 0, i4126 = 0;
    ModelCapabilities caps;
    if (!GetCapabilityWords(context->main, &caps)) return FALSE;
    const bool cap45 = TestCapabilityBit(&caps, CapabilityBit(45)) != 0;
    if (!ItemOrChangeNumber(&s, nullptr, 4359, &finisher) ||
        !ItemOrChangeNumber(&s, nullptr, 4368, &booklet_unit) ||
        !ItemOrChangeNumber(&s, nullptr, 444, &tray) || !ItemOrChangeNumber(&s, nullptr, 4098, &unit_4098) ||
        !ItemOrChangeNumber(&s, nullptr, 331, &i331) || !ItemOrChangeNumber(&s, nullptr, 320, &staple) ||
        !ItemOrChangeNumber(&s, nullptr, 321, &i321) ||
        !ItemOrChangeNumber(&s, nullptr, cap45 ? 465 : 1328, &fold) ||
        !ItemOrChangeNumber(&s, nullptr, 341, &punch) || !ItemOrChangeNumber(&s, nullptr, 448, &i448) ||
        !ItemOrChangeNumber(&s, nullptr, 4126, &i4126))
        return FALSE;
    // The fold state comes from a different item depending on capability 45, and the two count as
    // folding differently: item 465 only at 2, item 1328 at any nonzero value.
    const bool folding = cap45 ? fold == 2 : fold != 0;
    const int feed = InserterFeedFlag([&s](DDMID item, LONG* out) {
        return ItemOrChangeNumber(&s, nullptr, item, out);
    });
    if (feed < 0) return FALSE;
    const bool from_inserter = feed == 1;

    static const LONG kByTray[12] = {12, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    LONG dest = 1;
    // Trays 1 to 12 map straight through the table, for example 1 to 12, 3 to 2 and 12 to 11. A
    // tray number matched by no branch keeps destination 1.
    if (tray >= 1 && tray <= 12) {
        dest = kByTray[tray - 1];
    } else if (tray == 18) {
        dest = 27;
    } else if (tray == 13) {
        dest = finisher == 0 && i4126 != 0 ? 25 : 1;
    } else if (tray == 14) {
        dest = finisher == 3 || finisher == 5 ? 23 : 1;
    } else if (tray == 0) {
        // Tray 0 leaves the choice to the finisher and the finishing settings.
        switch (finisher) {
            case 0:
                dest = booklet_unit == 1 ? 28 : (i4126 != 0 ? 26 : 1);
                break;
            case 1:
            case 2: {
                const LONG start = finisher == 2 ? 24 : 1;
                dest = (staple == 0 || staple == 11) && (i331 == 0 || unit_4098 != 0) ? start : 12;
                break;
            }
            case 4:
            case 6: {
                // The tests below run by priority: stapling first, then folding with item 321 at
                // 2, then item 448, and last item 331. `start` is used only when none of them
                // applies, so reordering them changes the result for combined settings.
                const LONG start = booklet_unit == 1 && punch == 0 && i448 != 1 && !from_inserter ? 28 : 1;
                if (staple != 0)
                    dest = staple == 11 ? 21 : 12;
                else if (i321 == 2 && folding)
                    dest = 21;
                else if (i448 == 2 || i448 == 3)
                    dest = 20;
                else if (i448 == 4 || i448 == 5)
                    dest = 21;
                else
                    dest = i331 != 0 ? 12 : start;
                break;
            }
            case 7:
                dest = punch == 0 && staple == 0 && (i321 != 2 || !folding) && i448 != 4 && i448 != 5 &&
                               (i331 == 0 || unit_4098 != 0)
                           ? 24
                           : 12;
                break;
            case 10:
                dest = 12;
                break;
            case 3:
            case 5: {
                const LONG start = TestCapabilityBit(&caps, CapabilityBit(58)) && punch == 0 ? 24 : 23;
                if (staple != 0)
                    dest = staple == 11 ? 21 : 12;
                else
                    dest = (i321 == 2 && folding) || i448 == 4 || i448 == 5 ? 21 : start;
                break;
            }
            default:
                dest = 1;
                break;
        }
    }
    *value = static_cast<uint64_t>(dest);
    // The change is filled in before the comparison, so the caller receives the result even when
    // nothing has to be stored.
    change->item = 266;
    change->type = type;
    change->value = value;
    // An equal stored value skips the write and still counts as success.
    if (GetTypedValueAsInt(type, &stored) == dest) return TRUE;
    return ApplyItemChange(&s, change) == kConstraintDone ? TRUE : FALSE;
}

}  // namespace kelv::settings
