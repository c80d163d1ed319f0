// The layout sub-sheet's pages of document tab 1: binding margins (window 14), poster
// layout (window 29) and printable area (window 39). They edit tab 1's copy of the
// settings; the illustrations and the overlap widths follow their settings at each refresh.
#include <array>

#include "document_tab1.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"

namespace kelv::ui {
namespace {

// These flags are ORed onto setting numbers in the binding arrays below, so one uint32_t carries
// both. They must not overlap the number's own bits, and 0x9019 already uses bit 15.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr ListSpec kChoices{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
constexpr StaticSpec kCommonStatic{kStaticStateOnly, 0};
constexpr UpDownSpec kShownUpDown{1};
constexpr UpDownSpec kPlainUpDown{0};

// ---- page 2590, window 14 ---------------------------------------------------------------------

constexpr uint32_t kBindingEdge[] = {267 | kEval};
constexpr uint32_t kBindingSwitch[] = {1283 | kEval};
constexpr uint32_t kMargin268[] = {268 | kEval};
constexpr uint32_t kMargin269[] = {269 | kEval};
constexpr uint32_t kUnit268[] = {268 | kEval};
constexpr uint32_t kUnit269[] = {269 | kEval};
constexpr uint32_t kRange268[] = {268 | kEval};
constexpr uint32_t kRange269[] = {269 | kEval};
// Setting 0x9019 is bound to the group box and both unit radios of this page, whereas the unit
// radios of window 29 are bound to no setting.
constexpr uint32_t kUnitGroup[] = {0x9019 | kEval};
constexpr uint32_t kUnitMm[] = {0x9019 | kEval};
constexpr uint32_t kUnitInch[] = {0x9019 | kEval};
// The settings the preview and the pages around it need at hand (read, not evaluated).
constexpr uint32_t kWindow14Settings[] = {
    8,   262, 294, 7,    18,   16,  270,  1313, 295,  264,  321,  296,  1285, 297,  322,
    446, 320, 341, 342,  343,  327, 328,  437,  441,  4363, 445,  1328, 332,  458,  339,
    1330, 448, 449, 450, 404, 1340, 405, 406, 1296, 1297, 1298, 1299, 1300, 1301,
};
// The row without a control in kBindingControls gives this length as a literal 44. When the list
// grows or shrinks, this check stops the build until the number here is changed, and the one in
// the row has to be changed with it.
static_assert(std::size(kWindow14Settings) == 44);

NumberFormat g_binding_format{0, 1};
EditFieldSpec g_binding_field{kEditNumeric | kEditUnsigned | kEditLength, 3, nullptr, &g_binding_format,
                              kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate, nullptr};
// Edit rows take the address of this pointer, not of the spec, so their kind data has one more
// indirection than that of the other kinds. Both margin fields share the spec, so a change to it
// affects settings 268 and 269 alike.
EditFieldSpec* g_binding_holder = &g_binding_field;
constexpr int32_t kBindingUnits[] = {1757, 1758};
constexpr RadioSpec kBindingUnitPair{2, kBindingUnits};

// Illustration 1205 shows only while a binding edge is chosen.
int32_t BindingIllustrationHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    // The general handler goes first, so that the show and enable states set below are the ones
    // that remain.
    const int32_t result = IllustrationHandler(record, message, wparam, lparam, descriptor, kind_data);
    int64_t edge = 0;
    // When setting 267 can't be read, the control stays as the general handler left it, neither
    // forced visible nor hidden.
    if (descriptor != nullptr && IsActivationOrRefresh(message, lparam) && ReadCurrentSetting(record, 267, &edge)) {
        HWND control = GetDlgItem(GetMessageWindow(record), descriptor->control_id);
        ShowWindow(control, edge != 0 ? SW_SHOW : SW_HIDE);
        EnableWindow(control, edge != 0 ? TRUE : FALSE);
    }
    return result;
}

// Without a binding edge there is no binding margin: the margin fields, arrows, units
// and ranges are shown disabled. The last of them in the table does it, once the
// others have taken their own states.
int32_t BackMarginRangeHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    // The row's own range text comes first. Its control 1203 is also in the list below, so
    // disabling before this call could be undone by it.
    const int32_t result = RangeTextHandler(record, message, wparam, lparam, descriptor, kind_data);
    int64_t edge = 0;
    // This step only disables. When an edge is chosen it does nothing and the states set by the
    // controls' own handlers stand. The check box 1201 and the unit radios are not in the list, so
    // they keep their states without an edge.
    if (IsActivationOrRefresh(message, lparam) && ReadCurrentSetting(record, 267, &edge) && edge == 0)
        for (int32_t id : {1204, 1010, 1029, 1206, 1208, 1209, 1202, 1203})
            EnableWindow(GetDlgItem(GetMessageWindow(record), id), FALSE);
    return result;
}

// Row order matters here. Row 1203 has to stay behind the seven other controls that
// BackMarginRangeHandler disables, because a handler that runs after it could enable its control
// again. A field and its arrows are bound to the same setting: 1204 and 1029 to 268, 1010 and 1206
// to 269.
constexpr ControlDescriptor kBindingControls[] = {
    {1006, 1, kBindingEdge, kKindComboBox, nullptr, &kChoices, 1200, 9261, nullptr},
    {1201, 1, kBindingSwitch, kKindCheckBox, nullptr, nullptr, 1201, 9072, nullptr},
    {1204, 1, kMargin268, kKindEditField, nullptr, &g_binding_holder, kNoId, kNoId, nullptr},
    {1010, 1, kMargin269, kKindEditField, nullptr, &g_binding_holder, kNoId, kNoId, nullptr},
    {1029, 1, kMargin268, kKindUpDown, nullptr, &kShownUpDown, kNoId, kNoId, nullptr},
    {1206, 1, kMargin269, kKindUpDown, nullptr, &kShownUpDown, kNoId, kNoId, nullptr},
    {1208, 1, kUnit268, kKindStaticText, UnitLabelHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {1209, 1, kUnit269, kKindStaticText, UnitLabelHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {1199, 0, nullptr, 0, IllustrationHandler, nullptr, kNoId, kNoId, nullptr},
    {1205, 0, nullptr, 0, BindingIllustrationHandler, nullptr, kNoId, kNoId, nullptr},
    {1202, 1, kRange268, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9073, nullptr},
    {1203, 1, kRange269, kKindStaticText, BackMarginRangeHandler, &kCommonStatic, kNoId, 9074, nullptr},
    {kNoId, 44, kWindow14Settings, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1756, 1, kUnitGroup, kKindGroupBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1757, 1, kUnitMm, kKindGroupBox, UnitRadioHandler, &kBindingUnitPair, kNoId, 9205, nullptr},
    {1758, 1, kUnitInch, kKindGroupBox, UnitRadioHandler, &kBindingUnitPair, kNoId, 9206, nullptr},
};
// This is a flat list of pairs, a control id followed by its help number, closed by two zeros.
// Controls that belong together share a number: field 1204, arrows 1029, unit 1208 and range 1202
// all lead to 1620.
constexpr int32_t kBindingHelp[] = {
    1199, 1660, 1205, 1670, 1200, 1600, 1006, 1600, 1201, 1610, 1202, 1620, 1204, 1620, 1029, 1620,
    1208, 1620, 1203, 1640, 1010, 1640, 1206, 1640, 1209, 1640, 1092, 1520, 1091, 1530, 1090, 1540,
    1341, 7777, 1756, 16010, 1757, 16020, 1758, 16030, 1691, 16040, 0, 0,
};
constexpr int32_t kBindingExtra[] = {1200, kNoId};

// ---- page 2770, window 29 ---------------------------------------------------------------------

constexpr uint32_t kPosterLayout[] = {382 | kEval};
constexpr uint32_t kPosterIcon1[] = {382 | kEval};
constexpr uint32_t kPosterIcon2[] = {382 | kEval};
constexpr uint32_t kOverlap[] = {459 | kEval};
constexpr uint32_t kOverlapWidth[] = {460 | kEval};
constexpr uint32_t kOverlapLength[] = {461 | kEval};
constexpr uint32_t kOverlapWidthUnit[] = {460 | kEval};
constexpr uint32_t kOverlapLengthUnit[] = {461 | kEval};
constexpr uint32_t kOverlapWidthRange[] = {460 | kEval};
constexpr uint32_t kOverlapLengthRange[] = {461 | kEval};
constexpr StaticSpec kPosterNote{kStaticResourceString, 5045};
constexpr int32_t kOverlapButtons[] = {2787, 2786};
constexpr RadioSpec kOverlapGroup{2, kOverlapButtons};
constexpr int32_t kPosterUnits[] = {2782, 2785};
constexpr RadioSpec kPosterUnitPair{2, kPosterUnits};
NumberFormat g_overlap_format{1, 0};
EditFieldSpec g_overlap_field{kEditNumeric | kEditSigned | kEditFixedPoint | kEditLength, 5, nullptr,
                              &g_overlap_format, kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate,
                              nullptr};
// The width and length fields share this spec through the one pointer, so both are signed
// fixed-point lengths with the same checks. The pointer's address is what the rows pass on.
EditFieldSpec* g_overlap_holder = &g_overlap_field;

// The six overlap controls stand only while overlap (459) is on.
constexpr int32_t kValuePairControls[] = {2781, 2782, 2785, 2784, 2771, 2772};

// Has no control of its own: its row carries kNoId and stands first in the table. The states it
// sets are therefore a starting point, which OverlapSizeHandler and ApplyPosterLayout may still
// narrow further down.
int32_t ValuePairControlsHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                                 const ControlDescriptor*, const void*) {
    // A refresh counts only when setting 459 itself changed, so refreshes caused by other settings
    // don't touch these controls.
    const bool refresh = message == kUmRefresh && IsSettingChanged(record, 459);
    // An activation with 459 marked as changed is passed over here, and the controls are then set
    // by the refresh branch.
    const bool activation = GetNotificationCode(message, lparam) == kPsnSetActive && !IsSettingChanged(record, 459);
    int64_t overlap = 0;
    if ((refresh || activation) && ReadCurrentSetting(record, 459, &overlap)) {
        HWND window = GetMessageWindow(record);
        for (int32_t id : kValuePairControls) {
            HWND control = GetDlgItem(window, id);
            // Only the value 1 means on. Any other value both disables and hides the controls, so
            // a hidden control can't take the focus.
            EnableWindow(control, overlap == 1 ? TRUE : FALSE);
            ShowWindow(control, overlap == 1 ? SW_SHOW : SW_HIDE);
        }
    }
    return 0;
}

// With the poster layout Off there is nothing to overlap: the overlap choice and its
// sizes are shown disabled. The last control of the table does it, once the others have
// taken their own states; a layout chosen again gives them back the state overlap sets.
constexpr int32_t kOverlapChoice[] = {2787, 2786};
// The first six are the controls ValuePairControlsHandler shows and hides. The other eight are the
// range, field, arrows and unit of the width (2773 to 2776) and of the length (2777 to 2780).
constexpr int32_t kOverlapSizes[] = {2781, 2782, 2785, 2784, 2771, 2772, 2773, 2774,
                                     2775, 2776, 2777, 2778, 2779, 2780};

// Combines settings 382 and 459 into the final enabled state. Say 382 goes from 0 to 2: the two
// overlap radios are enabled, and the sizes follow only if 459 is 1. With 382 at 0, both groups
// are disabled whatever 459 holds.
void ApplyPosterLayout(MessageRecord* record, UINT message, LPARAM lparam) {
    int64_t layout = 1;
    int64_t overlap = 1;
    if (!IsActivationOrRefresh(message, lparam) && message != WM_INITDIALOG) return;
    // Both values must be known. If either read fails, the controls keep the states they already
    // have.
    if (!ReadCurrentSetting(record, 382, &layout) || !ReadCurrentSetting(record, 459, &overlap)) return;
    // A layout other than 0 needs work only on the refresh in which 382 changed, to give back what
    // 0 had taken away. At other times the controls' own handlers are right and must not be
    // overridden. With the layout at 0 the disabling is repeated on every pass, since those
    // handlers may have enabled the controls again.
    if (layout != 0 && !(message == kUmRefresh && IsSettingChanged(record, 382))) return;
    HWND window = GetMessageWindow(record);
    for (int32_t id : kOverlapChoice) EnableWindow(GetDlgItem(window, id), layout != 0 ? TRUE : FALSE);
    for (int32_t id : kOverlapSizes)
        EnableWindow(GetDlgItem(window, id), layout != 0 && overlap == 1 ? TRUE : FALSE);
}

// The overlap sizes (their fields, arrows, ranges and units) apply only with overlap on:
// off, they are disabled after their kind's handling.
int32_t OverlapSizeHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    // The row names this function in place of the kind's own handler, so the kind's default has to
    // be fetched and called from here, or fields and arrows would lose their normal behaviour.
    ControlHandler inner = GetKindDefaultHandler(record);
    const int32_t id = descriptor != nullptr ? descriptor->control_id : kNoId;
    // The four static text rows need a handler that produces their text: 2773 and 2777 show
    // ranges, 2776 and 2780 show units.
    if (id == 2773 || id == 2777) inner = RangeTextHandler;
    if (id == 2776 || id == 2780) inner = UnitLabelHandler;
    const int32_t result = inner != nullptr ? inner(record, message, wparam, lparam, descriptor, kind_data) : 0;
    int64_t overlap = 1;
    // Only a value that was read and differs from 1 disables the control; a failed read leaves the
    // state of the inner handler in place.
    if (id != kNoId && (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) &&
        ReadCurrentSetting(record, 459, &overlap) && overlap != 1)
        EnableWindow(GetDlgItem(GetMessageWindow(record), id), FALSE);
    // 2780 is the last row of kPosterControls, so the other rows have been handled by now. A row
    // for a poster control added behind it would escape the rule for layout 0, unless this id
    // moves along.
    if (id == 2780) ApplyPosterLayout(record, message, lparam);
    return result;
}

// Callback for UpdateIconFromSetting. Its result is 0 with the icon filled in, 3 when a setting
// can't be read, 6 when the option list isn't cached, or 1 when LookupLayoutIcon finds no icon.
// The option count is passed on so that a value beyond the list the user can choose from gets no
// icon.
int LayoutIconLookup(MessageRecord* record, uint16_t setting, int32_t control_id, int32_t* icon) {
    int64_t value = 0;
    int64_t setting437 = 0;
    if (!ReadCurrentSetting(record, 437, &setting437) || !ReadCurrentSetting(record, setting, &value)) return 3;
    const settings::OptionList* list = FindCachedOptionList(record, setting);
    if (list == nullptr) return 6;
    return LookupLayoutIcon(control_id, value, list->count, setting437, icon);
}

int32_t LayoutIconHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void*) {
    return UpdateIconFromSetting(record, message, wparam, lparam, descriptor, LayoutIconLookup);
}

// The order carries the logic: ValuePairControlsHandler first, the overlap radios and units next,
// then the size rows, with 2780 at the end to apply the layout rule over all of them.
constexpr ControlDescriptor kPosterControls[] = {
    {kNoId, 0, nullptr, 0, ValuePairControlsHandler, nullptr, kNoId, kNoId, nullptr},
    {1648, 1, kPosterLayout, kKindComboBox, nullptr, &kChoices, 1647, 9138, nullptr},
    {1645, 1, kPosterIcon1, 0, LayoutIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1646, 1, kPosterIcon2, 0, LayoutIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1651, 0, nullptr, kKindStaticText, nullptr, &kPosterNote, kNoId, kNoId, nullptr},
    {1653, 0, nullptr, kKindStaticText, nullptr, &kPosterNote, kNoId, kNoId, nullptr},
    {2787, 1, kOverlap, kKindRadioButton, nullptr, &kOverlapGroup, kNoId, kNoId, nullptr},
    {2786, 1, kOverlap, kKindRadioButton, nullptr, &kOverlapGroup, kNoId, kNoId, nullptr},
    {2782, 0, nullptr, kKindGroupBox, UnitRadioHandler, &kPosterUnitPair, kNoId, kNoId, nullptr},
    {2785, 0, nullptr, kKindGroupBox, UnitRadioHandler, &kPosterUnitPair, kNoId, kNoId, nullptr},
    {2773, 1, kOverlapWidthRange, kKindStaticText, OverlapSizeHandler, &kCommonStatic, kNoId, 9139, nullptr},
    {2774, 1, kOverlapWidth, kKindEditField, OverlapSizeHandler, &g_overlap_holder, kNoId, kNoId, nullptr},
    {2775, 1, kOverlapWidth, kKindUpDown, OverlapSizeHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {2776, 1, kOverlapWidthUnit, kKindStaticText, OverlapSizeHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {2777, 1, kOverlapLengthRange, kKindStaticText, OverlapSizeHandler, &kCommonStatic, kNoId, 9140, nullptr},
    {2778, 1, kOverlapLength, kKindEditField, OverlapSizeHandler, &g_overlap_holder, kNoId, kNoId, nullptr},
    {2779, 1, kOverlapLength, kKindUpDown, OverlapSizeHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {2780, 1, kOverlapLengthUnit, kKindStaticText, OverlapSizeHandler, &kCommonStatic, kNoId, kNoId, nullptr},
};
// Pairs of control id and help number, as on the binding page. Some ids here, such as 2781 and
// 2784, have no row in kPosterControls and appear only in this list and in the enabling lists.
constexpr int32_t kPosterHelp[] = {
    1645, 8010, 1646, 8020, 1649, 8025, 1647, 8030, 1648, 8030, 1092, 1520, 1091, 1530, 1090, 1540,
    1341, 7777, 2787, 8050, 2786, 8060, 2781, 8070, 2782, 8080, 2785, 8090, 2784, 8100, 2771, 8110,
    2773, 8120, 2774, 8120, 2775, 8120, 2776, 8120, 2772, 8130, 2777, 8140, 2778, 8140, 2779, 8140,
    2780, 8140, 0,    0,
};

// ---- page 3430, window 39 ---------------------------------------------------------------------

constexpr uint32_t kAreaIcon[] = {383 | kEval};
constexpr uint32_t kArea[] = {383 | kEval};
constexpr IconSpec kAreaIconSpec{1, 0, 0};
constexpr int32_t kAreaButtons[] = {3435, 3436};
constexpr RadioSpec kAreaGroup{2, kAreaButtons};
constexpr StaticSpec kAreaNote{kStaticResourceString, 5046};
// The icon and both radios are bound to setting 383, so a choice made with the radios is also the
// value the icon follows. The note has no setting.
constexpr ControlDescriptor kAreaControls[] = {
    {3431, 1, kAreaIcon, kKindIcon, nullptr, &kAreaIconSpec, kNoId, kNoId, nullptr},
    {3435, 1, kArea, kKindRadioButton, nullptr, &kAreaGroup, kNoId, kNoId, nullptr},
    {3436, 1, kArea, kKindRadioButton, nullptr, &kAreaGroup, kNoId, kNoId, nullptr},
    {3434, 0, nullptr, kKindStaticText, nullptr, &kAreaNote, kNoId, kNoId, nullptr},
};
constexpr int32_t kAreaHelp[] = {3431, 95010, 3435, 95020, 3436, 95030, 3432, 95040, 3434, 95040, 1090, 1540, 0, 0};

// A dialog procedure has a fixed signature with no room for a window number, so the number is a
// template argument. It has to be the number the page is known by in the framework.
template <int32_t Number>
INT_PTR NestedPage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, Number, kFrameNestedPage);
}

// Icons by value of setting 382 (rows 0-4): 1645 first and second, 1646 first and second.
constexpr int32_t kLayoutIcons[5][4] = {
    {893, 1003, 891, 892}, {875, 1001, 897, 898}, {896, 1004, 894, 895}, {890, 1002, 888, 889}, {887, 1005, 885, 886},
};

}  // namespace

// The count is taken from the array, so adding a row needs no change here. It is narrowed to 16
// bits.
const ControlTable kBindingPageTable{kBindingControls, static_cast<uint16_t>(std::size(kBindingControls)), 1630,
                                     kBindingHelp, kBindingExtra, 0};
const ControlTable kPosterPageTable{kPosterControls, static_cast<uint16_t>(std::size(kPosterControls)), 8040,
                                    kPosterHelp, nullptr, 0};
const ControlTable kAreaPageTable{kAreaControls, static_cast<uint16_t>(std::size(kAreaControls)), 95050, kAreaHelp,
                                  nullptr, 0};

INT_PTR CALLBACK BindingPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return NestedPage<14>(window, message, wparam, lparam);
}
INT_PTR CALLBACK PosterPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return NestedPage<29>(window, message, wparam, lparam);
}
INT_PTR CALLBACK AreaPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return NestedPage<39>(window, message, wparam, lparam);
}

// Picks a row of kLayoutIcons by the value of setting 382 and a column by control and setting 437.
// For value 1 and setting 437 at 2, control 1645 gets 1001 and control 1646 gets 897. Returns 0
// when an icon was found, otherwise 1 with the output untouched.
int LookupLayoutIcon(int32_t control_id, int64_t value382, int32_t option_count, int64_t value437, int32_t* icon) {
    // The fixed limit of 4 protects the five-row table, while the option count can be lower: with
    // four options, value 4 has a row but is still refused.
    if (icon == nullptr || value382 < 0 || value382 > 4 || value382 >= option_count) return 1;
    const int32_t* row = kLayoutIcons[value382];
    // The two controls react to different values of 437: 1645 takes its second icon at 2 and 3,
    // 1646 at 1 and 3. At 3 both use the second one, and at any value outside 1 to 3 both use the
    // first.
    if (control_id == 1645) {
        *icon = value437 == 2 || value437 == 3 ? row[1] : row[0];
        return 0;
    }
    if (control_id == 1646) {
        *icon = value437 == 1 || value437 == 3 ? row[3] : row[2];
        return 0;
    }
    return 1;
}

}  // namespace kelv::ui
