// The windows of kelvui's sheets by number, as the sheets' window lists name them. A
// window's controls join its table when its page is built; until then the table carries
// its help base only.
#include <array>

#include "framework/page_lists.h"

namespace kelv::ui {
namespace {

// The values are assigned by position, so they must follow the order of ControlTable's members.
// The help base is the one value that differs between windows.
constexpr ControlTable EmptyTable(uint32_t help_base) {
    return {nullptr, 0, help_base, nullptr, nullptr, 0};
}

// The number n makes both the object names and the stored window number, so the two can't drift
// apart. The last null is the page: these windows have none. The macro supplies the final
// semicolon, so its uses carry none.
#define KELV_WINDOW(n, help)                              \
    constexpr ControlTable kTable##n = EmptyTable(help); \
    constexpr WndInfo kWindow##n{n, 0, &kTable##n, nullptr};

// Windows that are never a tab.
KELV_WINDOW(4, 3080)
KELV_WINDOW(8, 9999)
KELV_WINDOW(11, 8888)
KELV_WINDOW(14, 1630)
KELV_WINDOW(15, 1430)
KELV_WINDOW(18, 7250)
KELV_WINDOW(19, 7250)
KELV_WINDOW(22, 90080)
KELV_WINDOW(23, 4150)
KELV_WINDOW(24, 4270)
KELV_WINDOW(25, 9260)
KELV_WINDOW(26, 8888)
KELV_WINDOW(27, 8888)
KELV_WINDOW(28, 9060)
KELV_WINDOW(29, 8040)
KELV_WINDOW(30, 38100)
KELV_WINDOW(31, 39500)
KELV_WINDOW(32, 32300)
KELV_WINDOW(33, 38000)
KELV_WINDOW(39, 95050)
KELV_WINDOW(42, 90150)
KELV_WINDOW(43, 90160)
KELV_WINDOW(44, 90170)
KELV_WINDOW(45, 41300)
KELV_WINDOW(47, 42570)
KELV_WINDOW(49, 39500)
KELV_WINDOW(55, 43200)
KELV_WINDOW(56, 99550)
KELV_WINDOW(57, 0)
KELV_WINDOW(58, 0)
#undef KELV_WINDOW

// The tabs: their sub-windows, pages and descriptions.
constexpr const WndInfo* kSub0[] = {&kWindow31, &kWindow49, &kWindow30, &kWindow33, &kWindow32, &kWindow57, &kWindow58};
// The length of each sub-window list is written again by hand in the matching PageInfo, here 10 in
// kPage1. Both must change together, or a reader of the list stops early or runs past its end.
constexpr const WndInfo* kSub1[] = {&kWindow15, &kWindow14, &kWindow39, &kWindow28, &kWindow29,
                                    &kWindow22, &kWindow42, &kWindow44, &kWindow43, &kWindow55};
constexpr const WndInfo* kSub3[] = {&kWindow11, &kWindow26, &kWindow27};
constexpr const WndInfo* kSub5[] = {&kWindow23, &kWindow24, &kWindow45};
constexpr const WndInfo* kSub13[] = {&kWindow4, &kWindow8, &kWindow56};
constexpr const WndInfo* kSub17[] = {&kWindow18, &kWindow19, &kWindow25};
// Windows 23, 24 and 45 also stand in kSub5; both tabs point at the same WndInfo objects.
constexpr const WndInfo* kSub46[] = {&kWindow47, &kWindow23, &kWindow24, &kWindow45};

// Window 17's tab is named by the display name of this model item.
constexpr uint32_t kFormsTabTitleItem = 0x901E;
// Window 6 is the one page here with a title id of its own; the others pass kNoId in that place.
constexpr int32_t kDeviceTab2Title = 4623;

// The third value repeats the window's number, and the last two are its sub-window list and that
// list's length.
constexpr PageInfo kPage0{4000, nullptr, 0, kNoId, 0, kSub0, 7};
constexpr PageInfo kPage1{4701, nullptr, 1, kNoId, 0, kSub1, 10};
constexpr PageInfo kPage3{505, nullptr, 3, kNoId, 0, kSub3, 3};
// A second page for window 3, with a different first id and no sub-windows.
constexpr PageInfo kPage3Mono{537, nullptr, 3, kNoId, 0, nullptr, 0};
constexpr PageInfo kPage5{4702, nullptr, 5, kNoId, 0, kSub5, 3};
constexpr PageInfo kPage6{503, nullptr, 6, kDeviceTab2Title, 0, nullptr, 0};
constexpr PageInfo kPage13{504, nullptr, 13, kNoId, 0, kSub13, 3};
constexpr PageInfo kPage17{524, nullptr, 17, kNoId, kFormsTabTitleItem, kSub17, 3};
constexpr PageInfo kPage46{4703, nullptr, 46, kNoId, 0, kSub46, 4};

constexpr ControlTable kTable0 = EmptyTable(9999);
constexpr ControlTable kTable1 = EmptyTable(9999);
constexpr ControlTable kTable3 = EmptyTable(9999);
constexpr ControlTable kTable5 = EmptyTable(9999);
constexpr ControlTable kTable6 = EmptyTable(9999);
constexpr ControlTable kTable13 = EmptyTable(9999);
constexpr ControlTable kTable17 = EmptyTable(9999);
constexpr ControlTable kTable46 = EmptyTable(9999);

constexpr WndInfo kWindow0{0, 0, &kTable0, &kPage0};
constexpr WndInfo kWindow1{1, 0, &kTable1, &kPage1};
constexpr WndInfo kWindow3{3, 0, &kTable3, &kPage3};
// Shares number 3 and the control table with kWindow3. It is left out of kDirectory, so a search
// for 3 finds kWindow3 and this one is reached through MonochromeImageTabInfo.
constexpr WndInfo kWindow3Mono{3, 0, &kTable3, &kPage3Mono};
constexpr WndInfo kWindow5{5, 0, &kTable5, &kPage5};
constexpr WndInfo kWindow6{6, 0, &kTable6, &kPage6};
constexpr WndInfo kWindow13{13, 0, &kTable13, &kPage13};
constexpr WndInfo kWindow17{17, 0, &kTable17, &kPage17};
constexpr WndInfo kWindow46{46, 0, &kTable46, &kPage46};

// Entries stand in order of number, though the search doesn't depend on it. With fewer than 38
// initialisers the array would end in null pointers, which FindWindowInfo would dereference, so
// the size must grow with the list.
constexpr std::array<const WndInfo*, 38> kDirectory = {
    &kWindow0,  &kWindow1,  &kWindow3,  &kWindow4,  &kWindow5,  &kWindow6,  &kWindow8,  &kWindow11,
    &kWindow13, &kWindow14, &kWindow15, &kWindow17, &kWindow18, &kWindow19, &kWindow22, &kWindow23,
    &kWindow24, &kWindow25, &kWindow26, &kWindow27, &kWindow28, &kWindow29, &kWindow30, &kWindow31,
    &kWindow32, &kWindow33, &kWindow39, &kWindow42, &kWindow43, &kWindow44, &kWindow45, &kWindow46,
    &kWindow47, &kWindow49, &kWindow55, &kWindow56, &kWindow57, &kWindow58,
};
static_assert(kDirectory.size() == static_cast<size_t>(kWindowInventoryCount));

}  // namespace

// Searches from the front and gives null for a number no entry has, such as 2.
const WndInfo* FindWindowInfo(uint32_t number) {
    for (const WndInfo* info : kDirectory)
        if (info->number == number) return info;
    return nullptr;
}

const WndInfo* MonochromeImageTabInfo() {
    return &kWindow3Mono;
}

}  // namespace kelv::ui
