// Paper-fit tests of constraint rules: a paper size (0.1 mm) against the range of a
// size record, an input or output tray, or the model's paper record, reporting in a
// `ConflictDetail` word which paper-path settings take part.
#pragma once

#include <cstdint>

#include "settings/constraints/constraint_engine.h"
#include "settings/model/model_records.h"

namespace kelv::settings {

// Width and length in 0.1 mm.
struct PaperSize {
    WORD width = 0;
    WORD length = 0;
};

// The current paper-path settings, each the proposed value when the change is that item.
struct PaperPathSnapshot {
    WORD output_paper = 0;    // 262, or item 8 when 262 is 267
    WORD paper_source = 0;    // 265, or item 13 when 265 is 258 (section 26 bit 0x10 clear)
    WORD tray_a = 0;          // 389
    DWORD switch_a = 0;       // 1313
    WORD tray_b = 0;          // 333
    WORD switch_b = 0;        // 332
    WORD destination = 0;     // 266
    WORD cover_paper = 0;     // 410
    WORD insert_paper = 0;    // 411
    ConflictDetail bits = 0;  // the detail bits of the fields read
};
[[nodiscard]] BOOL ReadPaperPathSnapshot(const SettingsRef* settings, const ItemChange* change,
                                         PaperPathSnapshot* out);

// Tray record kinds.
inline constexpr WORD kInputTrayKind = 5;
inline constexpr WORD kOutputTrayKind = 6;
// Results of `GetTraySizeRange`.
inline constexpr int kTrayRangeFound = 0;
inline constexpr int kTrayRangeFailed = 1;
inline constexpr int kTrayRangeNone = 7;
// The size range a tray holds for item 262: the entry 262 of its paper list names, in
// the parallel code list, the size record whose two points are the minimum and the
// maximum. 0 found, 7 no range, 1 failure (also for kinds other than 5 and 6).
[[nodiscard]] int GetTraySizeRange(const SettingsRef* settings, WORD kind, WORD tray_id, ModelPoint* minimum,
                                   ModelPoint* maximum);

// Width and length of a paper id: a user paper slot's stored size, the stored custom
// size for 256, else the model paper record's first size point.
[[nodiscard]] BOOL GetPaperSizeById(const SettingsRef* settings, WORD paper_id, PaperSize* size);

// Operators 9 and 13 against a size record: 9 met, 10 not met, 1 failure.
[[nodiscard]] int CheckSizeRecordRange(const SettingsRef* settings, const ItemChange* change, WORD size_id,
                                       ConflictDetail* detail, WORD op);
// Action kinds 1-3 and 5-9 of a rule: 1 fires, 0 does not, 2 error. `detail` receives
// this rule's bits (the caller joins them into the result only when the rule fires).
[[nodiscard]] int CheckActionPaperFit(WORD mode, const SettingsRef* settings, const ItemChange* change,
                                      const ModelRule* rule, ConflictDetail* detail);
// Action kind 4: 1 fires, 0 does not, 2 error.
[[nodiscard]] int CheckUserPaperRange(WORD mode, const SettingsRef* settings, const ItemChange* change,
                                      const ModelRule* rule);
// Operators 7, 8, 10, 11, 12 after their equality held: 9 met, 10 not met, 1 failure.
[[nodiscard]] int CheckTrayPaperFit(const SettingsRef* settings, const ItemChange* change,
                                    const ModelCondition* condition, ConflictDetail* detail);

// The paper test of an operator-9 condition outside any rule (the job header's
// conditions): 1 when the output paper (item 262, or for 267 the paper id of item 8's
// form) is a user or custom size outside the size record of the option the condition
// names, 0 when inside or not such a size, 2 when the condition is not an operator-9
// condition, the option has no size record, or a read fails.
[[nodiscard]] int CheckOptionPaperRange(HANDLE printer, const SettingsRef* settings,
                                        const ModelCondition* condition);

}  // namespace kelv::settings
