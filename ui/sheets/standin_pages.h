// Stand-in tabs: until a tab's own page is built, the sheet shows a page of kelvui's own
// resources in its place, so that every sheet opens, shows its tabs in order and can be
// applied.
#pragma once

#include <cstdint>

#include "framework/window_tables.h"
#include "win/commctrl.h"

namespace kelv::ui {

struct StandInPlan {
    static constexpr int kMaxPages = 20;
    int count = 0;
    uint32_t windows[kMaxPages] = {};
    // Built tabs with variants: the template each one is shown from.
    struct Variant {
        uint32_t window;
        uint16_t template_id;
    };
    int variant_count = 0;
    Variant variants[kMaxPages] = {};
};

// Pages without a dialog procedure get the stand-in of their window (template, procedure
// and kelvui's own module); the windows replaced are noted in the plan.
void PlanStandInPages(PROPSHEETPAGEW* pages, uint16_t page_count, StandInPlan* plan);
// The stand-ins' control tables go into the sheet's copies of their windows' tables.
void ApplyStandInTables(WindowTable* table, const StandInPlan& plan);

}  // namespace kelv::ui
