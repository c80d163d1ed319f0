// Page lists: the tabs of a sheet kind, the variant of each tab for the model, the fax page
// in front of the first document tab, the sheet's window list and its property pages.
// Counting and listing walk the same rules, so the list has exactly the counted length.
#include "framework/page_lists.h"

#include <cstring>

#include "framework/page_records.h"
#include "framework/ui_utilities.h"
#include "settings/model/model_context.h"

namespace kelv::ui {
namespace {

// Turns a sheet kind into the list of windows it shows, and that list into Win32 property pages.
// The sheet kind picks a row of window numbers, a tab may be swapped for a variant that suits the
// model, and each tab is followed by its sub-windows. A caller runs CountSheetWindows for an empty
// array and its length, then ListSheetWindows with the same arguments to fill it, then
// BuildPropertyPages to get one page per tab. The arrays come from GlobalAlloc and are the
// caller's to free, while page titles stay with the sheet state.
constexpr uint32_t kFaxTabNumber = 0;
// The fax page goes in front of this tab of the document sheet.
constexpr uint32_t kFaxInsertionTab = 1;
// This value and the next are compared with a page's page_number, whereas kDeviceTabVariant is a
// window number handed to FindWindowInfo.
constexpr uint32_t kImageTabPage = 3;
constexpr uint32_t kDeviceTabPage = 5;
constexpr uint32_t kDeviceTabVariant = 46;
constexpr WORD kColourModel = 2;

struct TabList {
    uint16_t kind;
    uint32_t windows[4];
    uint32_t count;
};
// The count marks where each row ends: unused slots are zero, and 0 is itself a window number,
// that of the fax page.
constexpr TabList kTabLists[] = {
    {kSheetKindDevice, {5, 6}, 2},
    {kSheetKindDocument, {1, 3, 17, 13}, 4},
    {kSheetKindFaxSend, {0}, 1},
};

// A null state counts as not monochrome, so the sheet keeps its colour tab.
bool IsMonochrome(SheetState* state) {
    if (state == nullptr) return false;
    const WORD kind = settings::GetModelColorKind(state->context);
    // A model whose colour class cannot be read keeps the colour tab.
    return kind != kColourModel && kind != settings::kModelColorUnknown;
}

// CountSheetWindows and InsertFaxPage both ask this test. A condition added in only one of them
// would make the counted length differ from the list.
bool FaxPageApplies(uint32_t tab_number, BOOL class3or4, uint16_t sheet_kind, BOOL insert) {
    return tab_number == kFaxInsertionTab && sheet_kind == kSheetKindDocument && insert && !class3or4;
}

// A null tab, or one without a page, still takes one slot.
uint32_t WindowsOf(const WndInfo* tab) {
    return 1 + (tab != nullptr && tab->page != nullptr ? tab->page->sub_window_count : 0);
}

// Appends the tab and its sub-windows at *at; false when they do not fit.
bool AppendWindows(const WndInfo* tab, const WndInfo** list, uint32_t capacity, uint32_t* at) {
    const uint32_t needed = WindowsOf(tab);
    // Testing *at first keeps the unsigned subtraction from wrapping. With capacity 19 and 19
    // slots used, 0 remain, so a tab needing 4 is refused before any of it is written.
    if (*at > capacity || capacity - *at < needed) return false;
    list[(*at)++] = tab;
    // needed exceeds 1 only when tab->page is set, so the loop cannot follow a null page.
    for (uint32_t i = 0; i + 1 < needed; ++i) list[(*at)++] = tab->page->sub_windows[i];
    return true;
}

}  // namespace

// tabs must have room for kMaxSheetTabs entries. *count is written on success and when the tab
// limit is hit; an unknown sheet kind, or a window number FindWindowInfo does not find, returns
// FALSE and leaves it as it was.
BOOL local_SetWndInfoList(uint16_t sheet_kind, int32_t device_class, BOOL class3or4, uint32_t* count,
                          const WndInfo** tabs) {
    // Classes 3 and 4 have no lists of their own: they show the lists of the other classes
    // (the fax page is refused for them where it is inserted).
    (void)device_class;
    (void)class3or4;
    if (count == nullptr || tabs == nullptr) return FALSE;
    for (const TabList& source : kTabLists) {
        if (source.kind != sheet_kind) continue;
        uint32_t n = 0;
        for (uint32_t i = 0; i < source.count; ++i) {
            if (n == kMaxSheetTabs) {
                MessageBoxW(nullptr, u"Tab's number is too large.\n", u"local_SetWndInfoList error!", MB_OK);
                *count = kMaxSheetTabs;
                return FALSE;
            }
            const WndInfo* info = FindWindowInfo(source.windows[i]);
            if (info == nullptr) return FALSE;
            tabs[n++] = info;
        }
        *count = n;
        return TRUE;
    }
    return FALSE;
}

// Makes at most one swap, and passes on a tab without a page unchanged. The choice has to come
// before the windows are counted, because a variant can have a different number of sub-windows:
// device tab 5 takes 4 slots, its variant 46 takes 5.
const WndInfo* SelectPageVariant(BOOL class3or4, settings::DriverDevmode* devmode,
                                 settings::PrinterData* printer_data, const WndInfo* tab, SheetState* state) {
    (void)class3or4;
    (void)devmode;
    (void)printer_data;
    if (tab == nullptr || tab->page == nullptr) return tab;
    if (tab->page->page_number == kImageTabPage && IsMonochrome(state)) return MonochromeImageTabInfo();
    if (tab->page->page_number == kDeviceTabPage && TestSheetCapability(state, kDeviceTabVariantMask))
        return FindWindowInfo(kDeviceTabVariant);
    return tab;
}

// Returns the fax page and its sub-windows in a new array that the caller frees with GlobalFree,
// or null with *count at 0 when the page does not apply.
const WndInfo** InsertFaxPage(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                              uint32_t tab_number, SheetState* state, BOOL class3or4, uint32_t* count,
                              uint16_t sheet_kind, BOOL insert) {
    (void)devmode;
    (void)printer_data;
    (void)state;
    if (count != nullptr) *count = 0;
    if (count == nullptr || !FaxPageApplies(tab_number, class3or4, sheet_kind, insert)) return nullptr;
    const WndInfo* fax = FindWindowInfo(kFaxTabNumber);
    return ExpandPageWindows(&fax, 1, count);
}

const WndInfo** ExpandPageWindows(const WndInfo* const* tabs, uint32_t count, uint32_t* out_count) {
    if (out_count != nullptr) *out_count = 0;
    if (tabs == nullptr || out_count == nullptr) return nullptr;
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += WindowsOf(tabs[i]);
    if (total == 0) return nullptr;
    auto** list = static_cast<const WndInfo**>(GlobalAlloc(GPTR, total * sizeof(WndInfo*)));
    if (list == nullptr) return nullptr;
    uint32_t at = 0;
    // total is the sum of the same WindowsOf values, so each tab fits and the result can be
    // ignored.
    for (uint32_t i = 0; i < count; ++i) (void)AppendWindows(tabs[i], list, total, &at);
    *out_count = at;
    return list;
}

// The returned array is only sized and zeroed; ListSheetWindows fills it when given *count as its
// capacity.
const WndInfo** CountSheetWindows(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                  uint16_t sheet_kind, SheetState* state, uint32_t* count, BOOL insert,
                                  int32_t device_class) {
    if (count != nullptr) *count = 0;
    if (state == nullptr || count == nullptr) return nullptr;
    const BOOL class3or4 = device_class == 3 || device_class == 4;
    const WndInfo* tabs[kMaxSheetTabs] = {};
    uint32_t tab_count = 0;
    if (!local_SetWndInfoList(sheet_kind, device_class, class3or4, &tab_count, tabs)) return nullptr;
    uint32_t total = 0;
    for (uint32_t i = 0; i < tab_count; ++i) {
        if (FaxPageApplies(tabs[i]->number, class3or4, sheet_kind, insert))
            total += WindowsOf(FindWindowInfo(kFaxTabNumber));
        total += WindowsOf(SelectPageVariant(class3or4, devmode, printer_data, tabs[i], state));
    }
    auto** list = static_cast<const WndInfo**>(GlobalAlloc(GPTR, total * sizeof(WndInfo*)));
    if (list == nullptr) return nullptr;
    *count = total;
    return list;
}

// On FALSE, the entries written before the tab that did not fit stay in the list.
BOOL ListSheetWindows(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t sheet_kind,
                      SheetState* state, const WndInfo** list, uint32_t capacity, BOOL insert,
                      int32_t device_class) {
    if (state == nullptr || list == nullptr) return FALSE;
    const BOOL class3or4 = device_class == 3 || device_class == 4;
    const WndInfo* tabs[kMaxSheetTabs] = {};
    uint32_t tab_count = 0;
    if (!local_SetWndInfoList(sheet_kind, device_class, class3or4, &tab_count, tabs)) return FALSE;
    uint32_t at = 0;
    for (uint32_t i = 0; i < tab_count; ++i) {
        uint32_t fax_count = 0;
        const WndInfo** fax = InsertFaxPage(devmode, printer_data, tabs[i]->number, state, class3or4, &fax_count,
                                            sheet_kind, insert);
        if (fax != nullptr) {
            const bool fits = at <= capacity && capacity - at >= fax_count;
            if (fits) {
                std::memcpy(&list[at], fax, fax_count * sizeof(WndInfo*));
                at += fax_count;
            }
            // The temporary array is freed before fits is acted on, so neither path leaks it.
            GlobalFree(fax);
            if (!fits) return FALSE;
        }
        if (!AppendWindows(SelectPageVariant(class3or4, devmode, printer_data, tabs[i], state), list, capacity, &at))
            return FALSE;
    }
    return TRUE;
}

// Sub-windows in the list yield no page of their own. The caller frees the returned array, but
// model titles it points to are held by state and must outlive the use of the pages.
PROPSHEETPAGEW* BuildPropertyPages(const WndInfo* const* list, SheetState* state, uint32_t length,
                                   uint16_t* page_count) {
    if (page_count != nullptr) *page_count = 0;
    if (list == nullptr || state == nullptr || page_count == nullptr) return nullptr;
    uint16_t tabs = 0;
    const PageInfo** pages = CollectTabPages(list, length, &tabs);
    if (pages == nullptr) return nullptr;
    // The extra slot holds the null that ends the titles, even if each tab takes one from the
    // model.
    WCHAR** titles = AllocPageTitles(state, (static_cast<size_t>(tabs) + 1) * sizeof(WCHAR*));
    auto* sheet_pages =
        static_cast<PROPSHEETPAGEW*>(GlobalAlloc(GPTR, (static_cast<size_t>(tabs) + 1) * sizeof(PROPSHEETPAGEW)));
    if (titles == nullptr || sheet_pages == nullptr || tabs == 0) {
        if (sheet_pages != nullptr) GlobalFree(sheet_pages);
        GlobalFree(pages);
        return nullptr;
    }
    uint16_t title_count = 0;
    for (uint16_t i = 0; i < tabs; ++i) {
        const PageInfo* page = pages[i];
        PROPSHEETPAGEW& out = sheet_pages[i];
        out.dwSize = sizeof(PROPSHEETPAGEW);
        out.dwFlags = PSP_HASHELP;
        out.pszTemplate = MAKEINTRESOURCEW(page->template_id);
        out.pfnDlgProc = page->dialog_procedure;
        // A title resource comes first, then the display name of a model item. With neither,
        // PSP_USETITLE stays off and the caption of the dialog template is shown.
        if (page->title_id != kNoId) {
            out.dwFlags |= PSP_USETITLE;
            out.pszTitle = MAKEINTRESOURCEW(page->title_id);
        } else if (page->title_item != 0) {
            WORD kind = 0;
            WORD options = 0;
            WCHAR* name = nullptr;
            settings::ModelRecord* record = nullptr;
            settings::ModelApiError error = 0;
            if (settings::GetItemModelRecord(state->context, static_cast<settings::DDMID>(page->title_item & 0xFFFF),
                                             &kind, &options, &name, &record, &error)) {
                (void)settings::ReleaseItemModelRecord(record);
                if (name != nullptr) {
                    // Titles are packed in order of use, not indexed by page: if only the fourth
                    // page has a model title, it is entry 0.
                    titles[title_count++] = name;
                    out.dwFlags |= PSP_USETITLE;
                    out.pszTitle = name;
                }
            }
        }
    }
    titles[title_count] = nullptr;
    GlobalFree(pages);
    *page_count = tabs;
    return sheet_pages;
}

}  // namespace kelv::ui
