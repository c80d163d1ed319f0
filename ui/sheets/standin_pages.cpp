// Stand-in tabs of kelvui's sheets (see standin_pages.h): one template per window in
// kelvui's own resources, run by the framework's dispatch like any page of the tables.
#include "standin_pages.h"

#include <cstring>
#include <utility>

#include "framework/control_kinds.h"
#include "framework/page_lists.h"
#include "framework/window_life_cycle.h"
#include "settings/services/module_services.h"
#include "sheet_pages.h"

namespace kelv::ui {
namespace {

// Templates are numbered by window, so window 1 uses template 9801. The sum has to stay within the
// 16 bits of an integer resource id.
constexpr uint16_t kStandInTemplateBase = 9800;  // + window number

// A row with null controls replaces only the page; ApplyStandInTables then leaves the window's
// control table as it was.
struct StandIn {
    uint32_t window;
    DLGPROC procedure;
    const ControlDescriptor* controls;
    uint16_t count;
};

template <uint32_t Number>
INT_PTR CALLBACK StandInProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(Number), kFrameMainPage);
}

// Each row names its window twice, as the lookup key and as the template argument, and the two
// must agree or the page would dispatch as another window. A new row for window 2 would also need
// template 9802 in kelvui's resources.
const StandIn kStandIns[] = {
    {0, StandInProcedure<0>, nullptr, 0},
    {1, StandInProcedure<1>, nullptr, 0},
};

const StandIn* FindStandIn(uint32_t window) {
    for (const StandIn& s : kStandIns)
        if (s.window == window) return &s;
    return nullptr;
}

// The window whose tab uses this template.
bool WindowOfTemplate(uint16_t template_id, uint32_t* window) {
    // The lowest window number wins if two windows name the same template, and *window is written
    // only on a match.
    for (uint32_t n = 0; n < kWindowCount; ++n) {
        const WndInfo* info = FindWindowInfo(n);
        if (info != nullptr && info->page != nullptr && info->page->template_id == template_id) {
            *window = n;
            return true;
        }
    }
    const WndInfo* mono = MonochromeImageTabInfo();
    if (mono != nullptr && mono->page != nullptr && mono->page->template_id == template_id) {
        *window = mono->number;
        return true;
    }
    return false;
}

}  // namespace

void PlanStandInPages(PROPSHEETPAGEW* pages, uint16_t page_count, StandInPlan* plan) {
    plan->count = 0;
    for (uint16_t i = 0; i < page_count; ++i) {
        PROPSHEETPAGEW& page = pages[i];
        uint32_t window = 0;
        // The template must be known to be an integer id before the cast: a pointer to a template
        // name cut to 16 bits could match some window's id by chance.
        if (page.pfnDlgProc != nullptr || !IS_INTRESOURCE(page.pszTemplate) ||
            !WindowOfTemplate(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(page.pszTemplate)), &window))
            continue;
        // A built page runs its own template and procedure.
        const auto template_id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(page.pszTemplate));
        if (const SheetPage* built = FindSheetPage(window, template_id); built != nullptr && built->procedure != nullptr) {
            page.pfnDlgProc = built->procedure;
            // Template id 0 marks a built page without variants. Its table is applied without
            // asking the plan, so only nonzero ids are noted.
            if (built->template_id != 0 && plan->variant_count < StandInPlan::kMaxPages)
                plan->variants[plan->variant_count++] = {window, template_id};
            continue;
        }
        const StandIn* stand_in = FindStandIn(window);
        if (stand_in == nullptr) continue;
        // Module and template change together, because the template id is looked up in the module
        // given by hInstance.
        page.hInstance = settings::GetModuleInstance();
        page.pszTemplate = MAKEINTRESOURCEW(kStandInTemplateBase + window);
        page.pfnDlgProc = stand_in->procedure;
        // A title by resource id names a string of the resource module; the stand-in's
        // template carries its own caption instead. Titles given as text stay.
        if ((page.dwFlags & PSP_USETITLE) && IS_INTRESOURCE(page.pszTitle)) {
            page.dwFlags &= ~static_cast<DWORD>(PSP_USETITLE);
            page.pszTitle = nullptr;
        }
        if (plan->count < StandInPlan::kMaxPages) plan->windows[plan->count++] = window;
    }
}

void ApplyStandInTables(WindowTable* table, const StandInPlan& plan) {
    if (table == nullptr || table->slots == nullptr) return;
    for (const SheetPage& built : SheetPages()) {
        // The window number is checked before it indexes the slots; a null slot means there is no
        // table to fill for that window.
        ControlTable* slot = built.window < kWindowCount ? table->slots[built.window] : nullptr;
        if (slot == nullptr || built.table == nullptr) continue;
        // A variant's table only where the sheet shows that variant.
        if (built.template_id != 0) {
            bool shown = false;
            for (int i = 0; i < plan.variant_count; ++i)
                shown = shown || (plan.variants[i].window == built.window && plan.variants[i].template_id == built.template_id);
            if (!shown) continue;
        }
        // The slot takes over the built table's values and pointers, so what they point to has to
        // outlive the sheet.
        slot->controls = built.table->controls;
        slot->count = built.table->count;
        slot->help_base = built.table->help_base;
        slot->help_map = built.table->help_map;
        slot->extra_ids = built.table->extra_ids;
        slot->control_labels = built.table->control_labels;
    }
    for (int i = 0; i < plan.count; ++i) {
        const StandIn* stand_in = FindStandIn(plan.windows[i]);
        ControlTable* slot = table->slots[plan.windows[i]];
        if (stand_in == nullptr || slot == nullptr || stand_in->controls == nullptr) continue;
        slot->controls = stand_in->controls;
        slot->count = stand_in->count;
    }
}

}  // namespace kelv::ui
