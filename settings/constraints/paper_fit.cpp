// Paper-fit tests of constraint rules: the output, cover or insert paper against the
// range of a size record, a tray or the model's paper record. Every test works on a
// snapshot of the paper path in which the item being changed already has its proposed
// value; the detail bits it reports belong to the rule under test alone.
#include "settings/constraints/paper_fit.h"

#include <cstring>

#include "settings/constraints/constraint_internal.h"
#include "settings/model/form_resolution.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

namespace {

// Decides whether a paper's width and length lie inside the range of a size record, a tray or a
// paper record. Most tests first take a paper-path snapshot, look up the paper's size with
// `GetPaperSizeById`, fetch a minimum and a maximum point, and compare them with `InRange`. The
// tests look for misfits, so a condition holds, or a rule fires, when the paper is outside the
// range. The snapshot also collects a bit for each setting it consulted, and masks reduce these to
// the ones a test reports.
constexpr WORD kSameAsPaperSize = 267;        // item 262: the output size is the paper size
constexpr WORD kSourceFromPaperSource = 258;  // item 265: take dmDefaultSource instead
constexpr uint32_t kSourceWordBit = 0x10;     // section 26: keep 258 as the source
constexpr WORD kUserPaperKey = 262;           // a tray's size range is its entry for 262
constexpr WORD kCoverTray = 4;
constexpr WORD kInsertTray = 264;
constexpr WORD kSizeKind = 17;
constexpr WORD kPaperKind = 10;

// Narrows the number to 16 bits, so a stored -1 arrives as 65535. `out` stays untouched when the
// read fails.
bool Word(const SettingsRef* settings, const ItemChange* change, DDMID item, WORD* out) {
    LONG v = 0;
    if (!ItemOrChangeNumber(settings, change, item, &v)) return false;
    *out = static_cast<WORD>(v);
    return true;
}

// Both ends are inclusive: against 1000-2200 x 1400-3000, a 2200 x 3000 paper is inside and 2201 x
// 3000 is not.
bool InRange(LONG w, LONG l, const ModelPoint& lo, const ModelPoint& hi) {
    return w >= lo.x && w <= hi.x && l >= lo.y && l <= hi.y;
}

// A size record's two points.
bool ReadSizeRecord(const SettingsRef* settings, WORD id, ModelPoint* a, ModelPoint* b) {
    ModelRecord* rec = nullptr;
    if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings), kSizeKind, id, 0,
                       &rec) != kModelOk ||
        rec == nullptr)
        return false;
    // Takes ownership before the kind check, so the record is released on each return below.
    ModelRecordPtr owned(rec);
    // The cast below is valid only for a size record.
    if (rec->kind != kSizeKind) return false;
    const auto* size = static_cast<const ModelSize*>(rec);
    *a = size->a;
    *b = size->b;
    return true;
}

// Detail masks and the paper and tray each action kind compares.
enum class PaperOf { kOutput, kCover, kInsert };
enum class TrayOf { kSource, kTrayA, kCover, kInsert, kTrayB, kDestination };
// One row says which paper is compared with which tray, and `mask` picks the snapshot bits that
// may be reported for that pair.
struct ActionRow {
    int kind;
    PaperOf paper;
    WORD tray_kind;
    TrayOf tray;
    ConflictDetail mask;
};
// Kind 4 has no row because `CheckUserPaperRange` handles it. A mask may name both the direct and
// the indirect setting, such as 0x1 and 0x2 for the output paper; the snapshot bits then tell
// which were really read.
constexpr ActionRow kActionRows[] = {
    {1, PaperOf::kOutput, kInputTrayKind, TrayOf::kSource, 0x0F},
    {2, PaperOf::kOutput, kInputTrayKind, TrayOf::kTrayA, 0x13},
    {3, PaperOf::kOutput, kOutputTrayKind, TrayOf::kDestination, 0x23},
    {5, PaperOf::kCover, kInputTrayKind, TrayOf::kCover, 0x40},
    {6, PaperOf::kInsert, kInputTrayKind, TrayOf::kInsert, 0x80},
    {7, PaperOf::kInsert, kOutputTrayKind, TrayOf::kDestination, 0xA0},
    {8, PaperOf::kCover, kOutputTrayKind, TrayOf::kDestination, 0x60},
    {9, PaperOf::kOutput, kInputTrayKind, TrayOf::kTrayB, 0x803},
};

// Items that say which tray feeds the cover and the insert sheets, with their bits.
struct FeedItem {
    DDMID item;
    ConflictDetail bit;
};
constexpr FeedItem kFeedItems[] = {{407, 0x100}, {408, 0x200}, {409, 0x400}};

}  // namespace

// Fills a local copy and assigns it only at the end, so a failed read never leaves `out` half
// updated.
BOOL ReadPaperPathSnapshot(const SettingsRef* settings, const ItemChange* change, PaperPathSnapshot* out) {
    if (settings == nullptr || out == nullptr) return FALSE;
    PaperPathSnapshot s;
    if (!Word(settings, change, 262, &s.output_paper)) return FALSE;
    s.bits |= 0x2;
    // The indirection leaves both bits set: 262 = 267 gives 0x3, since changing either item can
    // change the output paper. A directly chosen paper gives 0x2 alone.
    if (s.output_paper == kSameAsPaperSize) {
        if (!Word(settings, change, 8, &s.output_paper)) return FALSE;
        s.bits |= 0x1;
    }
    if (!Word(settings, change, 265, &s.paper_source)) return FALSE;
    s.bits |= 0x8;
    if (s.paper_source == kSourceFromPaperSource) {
        ModelCapabilities caps;
        if (!GetCapabilityWords(ContextMainReader(settings), &caps)) return FALSE;
        // With the capability bit set, 258 itself stays as the tray id and item 13 is neither read
        // nor reported.
        if ((caps.words[0] & kSourceWordBit) == 0) {
            if (!Word(settings, change, 13, &s.paper_source)) return FALSE;
            s.bits |= 0x4;
        }
    }
    LONG switch_a = 0;
    if (!Word(settings, change, 389, &s.tray_a) || !ItemOrChangeNumber(settings, change, 1313, &switch_a) ||
        !Word(settings, change, 333, &s.tray_b) || !Word(settings, change, 332, &s.switch_b) ||
        !Word(settings, change, 266, &s.destination) || !Word(settings, change, 410, &s.cover_paper) ||
        !Word(settings, change, 411, &s.insert_paper))
        return FALSE;
    s.switch_a = static_cast<DWORD>(switch_a);
    // These bits are set whatever the values are, so they mean nothing until masked. With paper
    // and source both chosen directly, the whole word is 0x8F0 + 0x2 + 0x8 = 0x8FA.
    s.bits |= 0x10 | 0x800 | 0x20 | 0x40 | 0x80;
    *out = s;
    return TRUE;
}

// The position of 262 in `papers` selects the entry of `codes` that names the size record. For
// papers [9, 262] and codes [1, 50], index 1 leads to size record 50. Only the first 262 entry
// counts.
int GetTraySizeRange(const SettingsRef* settings, WORD kind, WORD tray_id, ModelPoint* minimum,
                     ModelPoint* maximum) {
    if (settings == nullptr || minimum == nullptr || maximum == nullptr) return kTrayRangeFailed;
    if (kind != kInputTrayKind && kind != kOutputTrayKind) return kTrayRangeFailed;
    ModelRecord* rec = nullptr;
    if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings), kind, tray_id, 0,
                       &rec) != kModelOk ||
        rec == nullptr)
        return kTrayRangeFailed;
    ModelRecordPtr owned(rec);
    const auto* tray = static_cast<const ModelTray*>(rec);
    for (size_t i = 0; i < tray->papers.size(); ++i) {
        if (tray->papers[i] != kUserPaperKey) continue;
        // A missing or zero code means the tray states no range, which callers treat differently
        // from a size record that is named but can't be read.
        if (i >= tray->codes.size() || tray->codes[i] == 0) return kTrayRangeNone;
        return ReadSizeRecord(settings, tray->codes[i], minimum, maximum) ? kTrayRangeFound
                                                                          : kTrayRangeFailed;
    }
    return kTrayRangeNone;
}

// User papers are checked first, then the custom id 256, and only the remaining ids need a paper
// record in the model. `size` may be trusted only after TRUE.
BOOL GetPaperSizeById(const SettingsRef* settings, WORD paper_id, PaperSize* size) {
    if (settings == nullptr || size == nullptr) return FALSE;
    if (IsUserPaperId(paper_id)) {
        const WORD slot = GetUserPaperSlotIndex(paper_id);
        LONG w = 0, l = 0;
        // Widths and lengths sit in two parallel runs of items: slot 0, which is paper id 262,
        // uses 5889 and 5909, and slot 1 uses 5890 and 5910.
        if (!ItemOrChangeNumber(settings, nullptr, static_cast<DDMID>(5889 + slot), &w) ||
            !ItemOrChangeNumber(settings, nullptr, static_cast<DDMID>(5909 + slot), &l))
            return FALSE;
        size->width = static_cast<WORD>(w);
        size->length = static_cast<WORD>(l);
        return TRUE;
    }
    if (paper_id == 256) {
        return GetCustomPaperSize(settings->devmode, settings->printer_data, &size->width, &size->length);
    }
    ModelRecord* rec = nullptr;
    if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings), kPaperKind,
                       paper_id, 0, &rec) != kModelOk ||
        rec == nullptr)
        return FALSE;
    ModelRecordPtr owned(rec);
    ModelPoint a;
    if (GetPaperSize(rec, &a) != kModelOk) return FALSE;
    size->width = static_cast<WORD>(a.x);
    size->length = static_cast<WORD>(a.y);
    return TRUE;
}

// `detail` has to be the word of a single rule, because a size inside the range resets it to 0
// instead of clearing one bit. A paper that is not a user or custom size makes the condition fail
// before any range is read, leaving `detail` as it was.
int CheckSizeRecordRange(const SettingsRef* settings, const ItemChange* change, WORD size_id,
                         ConflictDetail* detail, WORD op) {
    if (settings == nullptr || detail == nullptr) return 1;
    WORD paper = 0;
    ConflictDetail bit = 0;
    if (op == 9) {
        WORD output = 0;
        if (!Word(settings, change, 262, &output)) return 1;
        // The paper is taken from item 8 only through the 267 indirection. A paper set directly in
        // item 262 must pass `IsUserPaperId` instead of the check used for item 8.
        if (output == kSameAsPaperSize) {
            if (!Word(settings, change, 8, &paper)) return 1;
            if (!IsUserOrCustomPaperId(paper)) return kConditionFails;
        } else if (IsUserPaperId(output)) {
            paper = output;
        } else {
            return kConditionFails;
        }
        // Operator 9 reports 0x2 even when the paper came from item 8; 0x1 belongs to operator 13.
        bit = 0x2;
    } else if (op == 13) {
        if (!Word(settings, change, 8, &paper)) return 1;
        if (!IsUserOrCustomPaperId(paper)) return kConditionFails;
        bit = 0x1;
    } else {
        return 1;
    }
    PaperSize size;
    ModelPoint lo, hi;
    if (!GetPaperSizeById(settings, paper, &size) || !ReadSizeRecord(settings, size_id, &lo, &hi)) return 1;
    // Against 1200-2500 x 1000-3500, a width of 2500 is inside and the condition fails; a width of
    // 2600 is outside, so it holds and the bit is added.
    if (InRange(size.width, size.length, lo, hi)) {
        *detail = 0;
        return kConditionFails;
    }
    *detail |= bit;
    return kConditionHolds;
}

// Picks the table row for the rule's action kind, resolves its paper and tray from the snapshot
// and fires when the size is outside the tray's range. A rule dropped by the mode filter returns
// before `detail` is touched, and an error can leave bits in it, so `detail` counts only when the
// result is 1.
int CheckActionPaperFit(WORD mode, const SettingsRef* settings, const ItemChange* change,
                        const ModelRule* rule, ConflictDetail* detail) {
    if (settings == nullptr || rule == nullptr || detail == nullptr) return 2;
    if (!RulePassesModeFilter(mode, rule->value)) return 0;
    const int kind = RuleActionKind(rule->value);
    const ActionRow* row = nullptr;
    for (const ActionRow& r : kActionRows)
        if (r.kind == kind) row = &r;
    PaperPathSnapshot s;
    if (row == nullptr) {
        *detail = 0;
        return 0;
    }
    if (!ReadPaperPathSnapshot(settings, change, &s)) return 2;
    // Trays A and B take part only while their switches are on, so a stale tray number behind a
    // switch that is off can't fire the rule.
    if ((kind == 2 && s.switch_a == 0) || (kind == 9 && s.switch_b == 0)) {
        *detail = 0;
        return 0;
    }
    const WORD paper = row->paper == PaperOf::kOutput  ? s.output_paper
                       : row->paper == PaperOf::kCover ? s.cover_paper
                                                       : s.insert_paper;
    WORD tray = 0;
    switch (row->tray) {
        case TrayOf::kSource:
            tray = s.paper_source;
            break;
        case TrayOf::kTrayA:
            tray = s.tray_a;
            break;
        case TrayOf::kCover:
            // Cover and insert sheets are compared with fixed trays, not with one from the
            // snapshot; the feed items matter only for the detail bits further down.
            tray = kCoverTray;
            break;
        case TrayOf::kInsert:
            tray = kInsertTray;
            break;
        case TrayOf::kTrayB:
            tray = s.tray_b;
            break;
        case TrayOf::kDestination:
            tray = s.destination;
            break;
    }
    PaperSize size;
    if (!GetPaperSizeById(settings, paper, &size)) return 2;
    ModelPoint lo, hi;
    const int range = GetTraySizeRange(settings, row->tray_kind, tray, &lo, &hi);
    if (range == kTrayRangeFailed) return 2;
    // A tray that states no range for user sizes limits nothing here.
    if (range == kTrayRangeNone || InRange(size.width, size.length, lo, hi)) {
        *detail = 0;
        return 0;
    }
    *detail |= s.bits & row->mask;
    // Adds a bit for each feed item that points at the fixed tray. If kind 6 misfits while item
    // 408 is 264, the result is 0x80 + 0x200 = 0x280. The items don't affect whether the rule
    // fires.
    if (kind == 5 || kind == 6) {
        for (const FeedItem& f : kFeedItems) {
            LONG v = 0;
            if (!ItemOrChangeNumber(settings, change, f.item, &v)) return 2;
            if (v == tray) *detail |= f.bit;
        }
    }
    return 1;
}

// The model's paper record serves as the range here: its first size point is the minimum and its
// second the maximum. With 1000-3000 x 1400-4320, a 3000 x 4320 paper passes and a length of 4321
// fires.
int CheckUserPaperRange(WORD mode, const SettingsRef* settings, const ItemChange* change,
                        const ModelRule* rule) {
    if (settings == nullptr || rule == nullptr) return 2;
    if (!RulePassesModeFilter(mode, rule->value)) return 0;
    PaperPathSnapshot s;
    if (!ReadPaperPathSnapshot(settings, change, &s)) return 2;
    // Only sizes the user can enter are tested; a standard paper never fires this rule.
    if (!IsUserOrCustomPaperId(s.output_paper)) return 0;
    PaperSize size;
    if (!GetPaperSizeById(settings, s.output_paper, &size)) return 2;
    ModelRecord* rec = nullptr;
    if (GetModelRecord(false, ContextMainReader(settings), ContextLinkedReader(settings), kPaperKind,
                       s.output_paper, 0, &rec) != kModelOk ||
        rec == nullptr)
        return 0;  // no paper record: no range to test against
    ModelRecordPtr owned(rec);
    ModelPoint lo, hi;
    if (GetPaperSize(rec, &lo) != kModelOk || GetPaperSizePoint2(rec, &hi) != kModelOk) return 2;
    // A record without a usable second point states no range.
    if (hi.x < lo.x || hi.y < lo.y) return 0;
    return InRange(size.width, size.length, lo, hi) ? 0 : 1;
}

// Bits are only added here and never cleared, unlike in `CheckSizeRecordRange`. The operator
// selects the tray and the orientations: 8 uses tray A, the others the paper source.
int CheckTrayPaperFit(const SettingsRef* settings, const ItemChange* change, const ModelCondition* condition,
                      ConflictDetail* detail) {
    if (settings == nullptr || condition == nullptr || detail == nullptr) return 1;
    const int op = condition->test.code;
    PaperPathSnapshot s;
    if (!ReadPaperPathSnapshot(settings, change, &s)) return 1;
    // This comes before the operator is examined, so a standard paper gives "not met" for whatever
    // operator is passed.
    if (!IsUserOrCustomPaperId(s.output_paper)) return kConditionFails;
    PaperSize size;
    if (!GetPaperSizeById(settings, s.output_paper, &size)) return 1;
    ModelPoint lo, hi;
    if (op == 7 || op == 10 || op == 11 || op == 12) {
        const int range = GetTraySizeRange(settings, kInputTrayKind, s.paper_source, &lo, &hi);
        if (range == kTrayRangeFailed) return 1;
        // A tray without a range counts as a misfit here and the condition holds, whereas
        // `CheckActionPaperFit` lets such a tray accept the paper.
        bool fits = false;
        if (range == kTrayRangeFound) {
            // Operator 11 asks only for the turned paper, 12 accepts either way, 7 and 10 only
            // upright. A 2970 x 2100 paper against 1000-2200 x 1400-3000 fits only as 2100 x 2970,
            // so the condition holds for 10 and fails for 11 and 12.
            const bool upright = InRange(size.width, size.length, lo, hi);
            const bool turned = InRange(size.length, size.width, lo, hi);
            fits = op == 11 ? turned : op == 12 ? (upright || turned) : upright;
        }
        if (!fits) {
            *detail |= s.bits & 0x0F;
            return kConditionHolds;
        }
        return kConditionFails;
    }
    if (op == 8) {
        // Reads tray A without looking at its switch, unlike action kind 2.
        const int range = GetTraySizeRange(settings, kInputTrayKind, s.tray_a, &lo, &hi);
        if (range == kTrayRangeFailed) return 1;
        if (range == kTrayRangeFound && InRange(size.width, size.length, lo, hi)) return kConditionFails;
        *detail |= s.bits & 0x13;
        return kConditionHolds;
    }
    return 1;
}

int CheckOptionPaperRange(HANDLE printer, const SettingsRef* settings, const ModelCondition* condition) {
    if (settings == nullptr || condition == nullptr || condition->test.code != 9) return 2;
    Operands ops;
    OperandSlot first;
    const bool has_first = LoadOperandsFrom(ContextMainReader(settings), condition->test.value, &ops) &&
                           ops.count >= 1 && ops.At(0, &first);
    // The view points into `first`, or for text into `ops`, so both must stay alive until the
    // option lookup returns.
    const ItemValueView view = has_first ? first.View() : ItemValueView{};
    ModelRecord* rec = nullptr;
    WORD kind = 0;
    if (FindOptionByValue(true, ContextMainReader(settings), ContextLinkedReader(settings),
                          condition->test.item, has_first ? &view : nullptr, &kind, &rec) != kModelOk ||
        rec == nullptr) {
        // The lookup may report an error and still have set `rec`, so the pointer is given an
        // owner before leaving.
        ModelRecordPtr drop(rec);
        return 2;
    }
    ModelRecordPtr owned(rec);
    WORD size_id = 0;
    // The record can be a feature or an option, and the kind decides which cast is valid. Other
    // kinds leave the id at 0, which is reported as an error below.
    if (kind == 3 || kind == 4)
        size_id = static_cast<const ModelFeature*>(rec)->reference_id;
    else if (kind == 13 || kind == 14)
        size_id = static_cast<const ModelOption*>(rec)->reference_id;
    if (size_id == 0) return 2;
    // `GetOutputPaperId`: item 262, or for 267 the driver paper of item 8's form.
    WORD output = 0;
    // No change is passed, so this test sees the stored settings only.
    if (!Word(settings, nullptr, 262, &output)) return 2;
    // Item 8 is treated as a form index here and has to be mapped to a paper id, whereas the
    // snapshot takes its value directly.
    if (output == kSameAsPaperSize) {
        WORD form = 0;
        if (!Word(settings, nullptr, 8, &form)) return 2;
        // The settings' own model context serves; without one the printer's is opened.
        const int found =
            settings->context != nullptr
                ? MapFormIndexToPaperId(printer, settings->context, settings->devmode, settings->printer_data, form,
                                        &output)
                : MapFormIndexToPaperId(printer, settings->devmode, settings->printer_data, form, &output);
        // Result 10 is passed on as an error; any other result but 1 means there is no paper to
        // test, so nothing is reported.
        if (found == 10) return 2;
        if (found != 1) return 0;
    }
    if (!IsUserOrCustomPaperId(output)) return 0;
    PaperSize size;
    ModelPoint lo, hi;
    if (!GetPaperSizeById(settings, output, &size) || !ReadSizeRecord(settings, size_id, &lo, &hi)) return 2;
    return InRange(size.width, size.length, lo, hi) ? 0 : 1;
}

}  // namespace kelv::settings
