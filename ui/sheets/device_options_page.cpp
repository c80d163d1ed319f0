// The device sheet's options-and-trays tab (window 6): the installable options as a list
// with the combo box that edits the selected one, the tray shown with its four settings
// and custom names, and the button that reads all of it from the printer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device_pages.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/options_list.h"
#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "printer_data_lock.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/tray_item_map.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {

// Both flags ride along with the setting number in each binding word of the tables below. A
// binding added without them would not match its neighbours, so new ids should go through this
// constant too.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int32_t kCaption = 265;
// Stands first in both name binding lists, so a name edit has a binding to select even when the
// tray's value has no custom name. CustomNameShown returns it in that case.
constexpr uint16_t kNothingToEdit = 36921;
constexpr uint16_t kUnlistedSize = 275;
// Used as it stands in the shared list spec, and by ListTabStop when the list window carries no
// stop of its own.
constexpr uint16_t kDefaultTabStop = 102;

// The 60 installable options, in the order the list shows them.
#define KELV_OPTIONS(E)                                                                                             \
    E(4369), E(4142), E(4112), E(4111), E(4161), E(4113), E(4356), E(4358), E(4366), E(4367), E(4355), E(4097),     \
        E(4362), E(4098), E(4359), E(4099), E(4101), E(4102), E(4103), E(4105), E(4106), E(4107), E(4108),          \
        E(4109), E(4110), E(4125), E(4114), E(4115), E(4116), E(4117), E(4118), E(4119), E(4120), E(4363), E(4121), \
        E(4122), E(4364), E(4100), E(4130), E(4131), E(4132), E(4133), E(4134), E(4135), E(4136), E(4137),          \
        E(4138), E(4139), E(4368), E(4124), E(4126), E(4127), E(4128), E(4360), E(4361), E(4353), E(4354), E(4357), \
        E(4365), E(4140)
#define KELV_BOUND(id) ((id) | kEval)
// Both arrays expand from the one macro, so the list and the combo box hold the same settings in
// the same order. An option is added in KELV_OPTIONS, not in either array.
constexpr uint32_t kOptionIds[] = {KELV_OPTIONS(KELV_BOUND)};
constexpr uint32_t kOptionComboIds[] = {KELV_OPTIONS(KELV_BOUND)};
// The control table writes the count 60 by hand in the rows of controls 1046 and 3742. This check
// stops the build when the macro grows or shrinks, and both rows must then change with it.
static_assert(std::size(kOptionIds) == 60);

// Builds the bindings of one tray combo from two separate runs of 15 consecutive setting ids.
// TrayRange<6145, 6220> gives 6145 to 6159 at places 0 to 14 and 6220 to 6234 at places 15 to 29.
template <uint16_t First, uint16_t Second>
constexpr std::array<uint32_t, 30> TrayRange() {
    std::array<uint32_t, 30> ids{};
    for (uint16_t i = 0; i < 15; ++i) {
        ids[i] = static_cast<uint32_t>(First + i) | kEval;
        ids[15 + i] = static_cast<uint32_t>(Second + i) | kEval;
    }
    return ids;
}
constexpr uint32_t kTrayShownIds[] = {settings::kItemTrayShown | kEval};
constexpr auto kFirstTrayIds = TrayRange<6145, 6220>();
constexpr auto kSecondTrayIds = TrayRange<6160, 6235>();
constexpr auto kThirdTrayIds = TrayRange<6175, 6250>();
// This column's ids form one unbroken run, 6295 to 6324, so it needs no second start value as
// TrayRange does.
constexpr auto kFourthTrayIds = [] {
    std::array<uint32_t, 30> ids{};
    for (uint16_t i = 0; i < 30; ++i) ids[i] = static_cast<uint32_t>(6295 + i) | kEval;
    return ids;
}();
// Six entries, to match the count in the row of control 1752: the fallback binding, then one
// binding for each of five name settings.
constexpr uint32_t kTypeNameIds[] = {kNothingToEdit | kEval, 6401 | kEval, 6402 | kEval, 6403 | kEval, 6404 | kEval,
                                     6405 | kEval};
constexpr uint32_t kKindNameIds[] = {kNothingToEdit | kEval, 6411 | kEval, 6412 | kEval, 6413 | kEval, 6414 | kEval,
                                     6415 | kEval};
constexpr uint32_t kReadIds[] = {36895 | kEval};
constexpr uint32_t kReadGroupIds[] = {36895 | kEval};
constexpr uint32_t kAddressIds[] = {settings::kItemNetworkAddress | kEval};
constexpr uint32_t kHideIds[] = {5199 | kEval};
constexpr uint32_t kPageOnlyIds[] = {8210 | kEval};
constexpr uint32_t kPageOnlyIds2[] = {4129 | kEval};
// These ids belong to a row with kind 0 and no handler: the page binds them, but no code here
// edits them. The row's 13 must match the number of ids.
constexpr uint32_t kPageOnlyIds3[] = {4609 | kEval, 4610 | kEval, 4611 | kEval, 4612 | kEval, 4614 | kEval,
                                      4615 | kEval, 4616 | kEval, 4617 | kEval, 4618 | kEval, 4619 | kEval,
                                      4613 | kEval, 4621 | kEval, 4622 | kEval};

// Kind data.
constexpr UINT kNameSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kNameDouble[] = {9222, 0};
constexpr TextRules kNameRules{kNameSingle, kNameDouble, nullptr, nullptr, 425};
EditFieldSpec g_type_name_field{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 24, &kNameRules,
                                nullptr, kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
// The control table takes the address of this pointer as kind data, not the address of the spec.
// Another edit row needs the same extra level.
EditFieldSpec* g_type_name_holder = &g_type_name_field;
EditFieldSpec g_kind_name_field{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 24, &kNameRules,
                                nullptr, kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_kind_name_holder = &g_kind_name_field;
constexpr UINT kAddressSingle[] = {9225, 0};
constexpr UINT kAddressDouble[] = {9233, 0};
constexpr TextRules kAddressRules{kAddressSingle, kAddressDouble, nullptr, nullptr, kNoId};
EditFieldSpec g_address_field{kEditText | kEditEmptyValidOrCut, 42, &kAddressRules, nullptr,
                              kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_address_holder = &g_address_field;

constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// Unlike kChoices, this list is owner-drawn and has its own draw callback, which is why the tray
// list cannot share the plain spec.
constexpr ListSpec kTrayChoices{kListChoices, 0, 0, kListOwnerDrawn, nullptr, nullptr, OptionsListDrawCallback,
                                nullptr};
int32_t DrawOptionListEntry(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                            const ListSpec* spec, int column);
// Each line is a title, a tab and a value, and DrawOptionListEntry paints it. The tab stop given
// here is the shared default; the stop used for painting comes from the list window through
// ListTabStop.
constexpr ListSpec kOptionLines{kListSettings, kLineTitle | kLineTabbedValue, kDefaultTabStop,
                                kListOwnerDrawn | kListDoubleClickSteps, nullptr, nullptr, DrawOptionListEntry,
                                nullptr};
constexpr ButtonActionData kNoAction{0, nullptr};
constexpr PictureData kDevicePicture{PaintDevicePicture, 0, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};

int32_t OptionListHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t OptionValueComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t TraySettingComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t TrayTypeNameEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t TrayKindNameEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t NetworkAddressEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t ReadDeviceOptionsButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
// Declared ahead because the button handler calls it before its definition further down.
bool ReadText(const MessageRecord* record, uint16_t setting, std::u16string* out);
int32_t HideCheckBoxHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t OptionsPageKillActiveHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);

// The list ends at kNoId, so a new id goes before that entry.
constexpr int32_t kOptionsExtraIds[] = {1050, 3740, 1748, kNoId};

// Each row gives a control id, the number of its bindings, the bindings, the control kind, the
// handler and the kind data. The counts are typed by hand and must equal the array lengths. The
// first row has no control and no bindings: it exists to give the page itself a handler for
// leaving the tab.
constexpr ControlDescriptor kOptionsControls[] = {
    {kNoId, 0, nullptr, 0, OptionsPageKillActiveHandler, nullptr, kNoId, kNoId, nullptr},
    {1046, 60, kOptionIds, kKindListBox, OptionListHandler, &kOptionLines, kNoId, kNoId, nullptr},
    {3742, 60, kOptionComboIds, kKindComboBox, OptionValueComboHandler, &kChoices, 3741, 9088, nullptr},
    {1310, 0, nullptr, kKindPicture, nullptr, &kDevicePicture, kNoId, kNoId, nullptr},
    {1739, 1, kTrayShownIds, kKindListBox, nullptr, &kTrayChoices, 1740, 9089, nullptr},
    {1743, 30, kFirstTrayIds.data(), kKindComboBox, TraySettingComboHandler, &kChoices, 1745, 9090, nullptr},
    {1744, 30, kSecondTrayIds.data(), kKindComboBox, TraySettingComboHandler, &kChoices, 1746, 9091, nullptr},
    {1741, 30, kThirdTrayIds.data(), kKindComboBox, TraySettingComboHandler, &kChoices, 1747, 9092, nullptr},
    {1752, 6, kTypeNameIds, kKindEditField, TrayTypeNameEditHandler, &g_type_name_holder, kNoId, kNoId, nullptr},
    {5055, 30, kFourthTrayIds.data(), kKindComboBox, TraySettingComboHandler, &kChoices, kNoId, kNoId, nullptr},
    {5056, 6, kKindNameIds, kKindEditField, TrayKindNameEditHandler, &g_kind_name_holder, kNoId, kNoId, nullptr},
    {1749, 1, kReadIds, kKindPushButton, ReadDeviceOptionsButtonHandler, &kNoAction, kNoId, kNoId, nullptr},
    {1738, 1, kReadGroupIds, kKindGroupBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1750, 1, kAddressIds, kKindEditField, NetworkAddressEditHandler, &g_address_holder, 1751, kNoId, nullptr},
    {1753, 1, kHideIds, kKindCheckBox, HideCheckBoxHandler, nullptr, 1753, 9312, nullptr},
    {kNoId, 1, kPageOnlyIds, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1013, 1, kPageOnlyIds2, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1189, 13, kPageOnlyIds3, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
};

// Runs the standard behaviour of the control's kind. The handlers below wrap it: what must be in
// place before the control is filled comes before this call, and what corrects its outcome comes
// after.
int32_t Default(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                const ControlDescriptor* descriptor, const void* kind_data) {
    const ControlHandler handler = GetKindDefaultHandler(record);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// The value is zeroed first, so a caller that ignores a failed read still sees 0 and not an old
// number.
bool ReadNumber(const MessageRecord* record, uint16_t setting, uint64_t* value) {
    *value = 0;
    return ReadSettingForMessage(record, setting, value) != FALSE;
}

// The size 2 is in bytes: one WCHAR, the terminator alone. The cast passes the text as a pointer,
// whereas KitFollowsCard passes its number by value.
bool SetEmptyText(MessageRecord* record, uint16_t setting) {
    const WCHAR empty[1] = {0};
    return settings::SetItemValueDirect(record->devmode, record->printer_data, setting, settings::kTypeString, 2,
                                        static_cast<const void*>(empty)) == settings::kItemDone;
}

const SheetState* SheetOf(const MessageRecord* record) {
    return GetSheetState(GetMessageWindow(record));
}

bool HasCapabilityBit(const MessageRecord* record, int bit) {
    return TestSheetCapability(SheetOf(record), settings::CapabilityBit(bit)) != FALSE;
}

void Warn(const MessageRecord* record, int text_id, UINT icon = MB_ICONWARNING) {
    (void)ShowMessageBox(GetMessageWindow(record), kCaption, nullptr, icon | MB_OK, text_id, nullptr);
}

// The setting the control shows and that setting's current value.
bool ShownValue(MessageRecord* record, int32_t control_id, uint16_t* setting, uint64_t* value) {
    // Fails when the control is not in window 6, when it has no setting selected (id 0), or when
    // the setting cannot be read. The setting id may already be filled in when the read fails, so
    // callers must go by the result.
    const ControlDescriptor* d = FindControlDescriptor(record->window, kOptionsWindow, control_id);
    if (d == nullptr) return false;
    *setting = GetSelectedSettingId(record->window, d);
    return *setting != 0 && ReadNumber(record, *setting, value);
}

// ---- the option list and its combo box ---------------------------------------------------------

// The list's tab stop, in dialog units, kept on the list window: a sheet's own, never
// the shared table's.
const WCHAR kTabStopProperty[] = u"kelv.option.tabstop";

// GetPropW returns null for a property that is not there, so 0 means "none stored". For that
// reason the handler below stores only stops above 0, and only stops that fit the 16 bits of the
// cast.
uint16_t ListTabStop(HWND list) {
    const auto stored = reinterpret_cast<uintptr_t>(GetPropW(list, kTabStopProperty));
    return stored != 0 ? static_cast<uint16_t>(stored) : kDefaultTabStop;
}

// The fax kit follows the card type directly: no rule of its own decides it.
void KitFollowsCard(MessageRecord* record, uint64_t card) {
    (void)settings::SetItemValueDirect(record->devmode, record->printer_data, settings::kItemOptionFaxKit,
                                       settings::kTypeOnOff, 4, static_cast<uint64_t>(card != 0 ? 1 : 0));
}

// A card type just chosen in the list or the combo moves the kit before the refresh
// reads the controls and weighs the type's rules: the list then names the kit as stored,
// and the type is not taken for a card that is missing.
void KitFollowsChosenCard(MessageRecord* record) {
    // The kit is written only when three things hold: a refresh with flag 1 is pending, the fax
    // card type is among the changed settings, and its value can be read. Otherwise this does
    // nothing, so handlers can call it after each message.
    int32_t requested = 0;
    uint64_t card = 0;
    if (GetRefreshFlag(record, &requested) && requested == 1 && IsSettingChanged(record, settings::kItemFaxCardType) &&
        ReadNumber(record, settings::kItemFaxCardType, &card))
        KitFollowsCard(record, card);
}

// Keeps the tab stop on the list window from creation to destruction, and moves the kit after a
// choice made in the list.
int32_t OptionListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    if (message == WM_INITDIALOG) {
        HWND list = GetDlgItem(GetMessageWindow(record), descriptor->control_id);
        WCHAR text[16] = {};
        // The limit of 5 includes the terminator, so at most four characters are taken: "102"
        // gives 102, while "12345" would be cut to 1234. Without a usable number no property is
        // set and the default stop applies.
        if (list != nullptr && LoadStringW(settings::GetResourceModule(), 2014, text, 5) > 0) {
            const long stop = settings::WideToInt(text);
            if (stop > 0 && stop < 0x10000)
                (void)SetPropW(list, kTabStopProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(stop)));
        }
    }
    // Windows expects a property to be removed before its window goes away. The list still exists
    // when the page gets WM_DESTROY but may be gone by WM_NCDESTROY, hence the null check.
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        if (HWND list = GetDlgItem(GetMessageWindow(record), descriptor->control_id); list != nullptr)
            (void)RemovePropW(list, kTabStopProperty);
    }
    // The default handler has to run first because it carries out the user's choice. Only then can
    // KitFollowsChosenCard see the card type as changed. The result returned is still the default
    // handler's.
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    KitFollowsChosenCard(record);
    return result;
}

// The title up to the tab stop and the value after it, each cut with an ellipsis.
BOOL DrawTitleAndValue(MessageRecord*, const ControlDescriptor*, DRAWITEMSTRUCT* item, int column, int x, int y) {
    std::u16string text;
    // FALSE tells the caller that nothing was drawn, because the entry has no text.
    if (!GetListEntryText(item->hwndItem, column, static_cast<int32_t>(item->itemID), &text)) return FALSE;
    // Without a tab the position is npos: the whole text becomes the title and the value part is
    // skipped.
    const size_t tab = text.find(u'\t');
    // MapDialogRect turns dialog units into pixels by the font of the dialog, so the list's parent
    // must be the dialog itself. With a font whose average character is 6 pixels wide, a stop of
    // 102 becomes 102 * 6 / 4 = 153 pixels. An item starting at 2 then has its value at 155.
    RECT stop{0, 0, ListTabStop(item->hwndItem), 0};
    MapDialogRect(GetParent(item->hwndItem), &stop);
    const int value_x = item->rcItem.left + stop.right;
    HINSTANCE module = settings::GetResourceModule();
    // Copied out because the drawing call needs a terminated string. The title may run to two
    // pixels before the value column, so the two do not touch.
    const std::u16string title = text.substr(0, tab);
    (void)DrawTruncatedText(item->hDC, module, x, y, value_x - 2, title.c_str());
    if (tab != std::u16string::npos) {
        const std::u16string value = text.substr(tab + 1);
        (void)DrawTruncatedText(item->hDC, module, value_x, y, item->rcItem.right, value.c_str());
    }
    return TRUE;
}

// Leaves the general painting of the entry to DrawListEntry and supplies only the two-column text.
int32_t DrawOptionListEntry(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                            const ListSpec* spec, int column) {
    return DrawListEntry(record, item, descriptor, spec, column, DrawTitleAndValue);
}

int32_t OptionValueComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    // The combo must be bound to the option selected in list 1046 before the default handler fills
    // it. In the other order it would offer the choices of the option selected before.
    if (IsActivationOrRefresh(message, lparam))
        (void)SelectBindingLikeControl(window, record, descriptor, kOptionsWindow, 1046);
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    // Outside a refresh only the fax kit may need to move. The warnings and clean-up below belong
    // to the refresh that follows a change.
    if (message != kUmRefresh) {
        KitFollowsChosenCard(record);
        return result;
    }
    // The list of changed ids ends with 0, and only its first entry is looked at, so settings that
    // changed as a consequence do not start the steps below.
    const WORD* changed = GetChangedSettingIds(record);
    if (changed == nullptr || changed[0] == 0) return result;
    const uint16_t shown = GetSelectedSettingId(window, descriptor);
    if (changed[0] == settings::kItemOptionAddressBook ||
        changed[0] == settings::kItemOptionAddressBookAlias) {
        // Either of the two ids can be the one shown or changed, but the value is read from
        // kItemOptionAddressBook in both cases. The message appears only if the combo shows one of
        // them and the option is now on.
        uint64_t on = 0;
        if ((shown == settings::kItemOptionAddressBook || shown == settings::kItemOptionAddressBookAlias) &&
            ReadNumber(record, settings::kItemOptionAddressBook, &on) && on != 0)
            Warn(record, 5023);
    } else if (changed[0] == settings::kItemFaxCardType) {
        uint64_t card = 0;
        // A card type that cannot be read ends the handler with 0 and leaves the kit and both
        // texts as they were.
        if (!ReadNumber(record, settings::kItemFaxCardType, &card)) return 0;
        // The kit only knows on and off: a card value of 3 stores 1, a card value of 0 stores 0.
        KitFollowsCard(record, card);
        // The two texts are emptied only when the combo itself shows the card type and the card
        // was set to none. If another option is shown, they stay.
        if (shown == settings::kItemFaxCardType && card == 0) {
            (void)SetEmptyText(record, 5141);
            (void)SetEmptyText(record, 5143);
        }
    }
    return result;
}

// ---- the tray shown ----------------------------------------------------------------------------

int TrayColumn(int32_t control_id) {
    // The number returned is the index into the ids that GetTrayItemIds fills in. The control ids
    // do not rise with the columns: 1741 is column 2, after 1743 and 1744. Any other control gives
    // -1, on which ShowTrayColumn gives up.
    switch (control_id) {
        case 1743: return 0;
        case 1744: return 1;
        case 1741: return 2;
        case 5055: return 3;
        default: return -1;
    }
}

// Makes the combo show its column's setting of the tray that setting 8208 names.
void ShowTrayColumn(MessageRecord* record, const ControlDescriptor* descriptor) {
    HWND window = GetMessageWindow(record);
    uint64_t tray = 0;
    settings::DDMID ids[settings::kTrayItemCount] = {};
    const int column = TrayColumn(descriptor->control_id);
    // When the tray number cannot be read or has no settings, the combo keeps the binding it
    // already had.
    if (column < 0 || !ReadNumber(record, settings::kItemTrayShown, &tray) ||
        !settings::GetTrayItemIds(static_cast<uint16_t>(tray), ids))
        return;
    int32_t index = -1;
    // The search gives the setting's place in this control's own bindings, not its id. In the
    // first column 6147 is place 2 and 6220 is place 15.
    if (!FindBoundSetting(descriptor, static_cast<uint16_t>(ids[column]), &index)) return;
    (void)SelectBinding(window, descriptor, index);
    if (column != 0) return;
    // The size the printer reported but no listed paper has: selectable only while it
    // is the tray's value.
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    // From here on only column 0 is concerned, whose options may include the value 275.
    const uint16_t setting = static_cast<uint16_t>(ids[0]);
    uint64_t current = 0;
    if (list == nullptr || !ReadNumber(record, setting, &current)) return;
    const uint64_t unlisted = kUnlistedSize;
    // A negative index means that this option list has no entry for 275, so there is nothing to
    // show or disable. When there is one, a tray set to 275 shows it, and a tray set to 9, for
    // example, has it disabled.
    const int32_t option = FindOptionIndex(list, &unlisted, settings::kTypeUInt16);
    if (option < 0) return;
    (void)SetOptionDisplayState(window, setting, option, current == kUnlistedSize ? kStateShow : kStateDisabled);
}

int32_t TraySettingComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    // The tray may have changed since the last refresh, so the binding is switched before the
    // default handler fills the combo from it.
    if (IsActivationOrRefresh(message, lparam)) ShowTrayColumn(record, descriptor);
    return Default(record, message, wparam, lparam, descriptor, kind_data);
}

// The name setting the tray combo's value has in custom-name table `table`, or 36921.
uint16_t CustomNameShown(MessageRecord* record, int table, int32_t combo_id, bool* named) {
    *named = false;
    // The answer depends on the setting the tray combo is bound to at this moment. Any failure
    // gives 36921 with named left false, so callers can tell the fallback from a real name
    // setting.
    uint16_t setting = 0;
    uint64_t value = 0;
    if (!ShownValue(record, combo_id, &setting, &value)) return kNothingToEdit;
    settings::DDMID name = 0;
    if (!GetCustomNameSettingId(table, static_cast<uint16_t>(value), &name)) return kNothingToEdit;
    *named = true;
    return static_cast<uint16_t>(name);
}

void ShowNameBinding(MessageRecord* record, const ControlDescriptor* descriptor, uint16_t setting) {
    int32_t index = -1;
    // A setting that is not among the edit's bindings leaves the current binding in place.
    if (FindBoundSetting(descriptor, setting, &index))
        (void)SelectBinding(GetMessageWindow(record), descriptor, index);
}

int32_t TrayTypeNameEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    // Kept in a variable because the answer is needed on both sides of the default handler: the
    // binding is chosen before it and the display state is corrected after it.
    const bool refresh = IsActivationOrRefresh(message, lparam);
    bool named = false;
    if (refresh) ShowNameBinding(record, descriptor, CustomNameShown(record, 0, 1741, &named));
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    if (!refresh) return result;
    HWND window = GetMessageWindow(record);
    // Hidden is the starting value and also the answer when combo 1741 or its state cannot be
    // found. The edit and control 1748 therefore show only if the combo is known not to be hidden.
    uint16_t state = kStateHidden;
    const ControlDescriptor* combo = FindControlDescriptor(window, kOptionsWindow, 1741);
    if (combo == nullptr || !GetControlDisplayState(window, combo, &state, nullptr)) state = kStateHidden;
    HWND edit = GetDlgItem(window, descriptor->control_id);
    // The names come from the printer: shown here, never typed.
    const uint16_t shown = state == kStateHidden ? kStateHidden : kStateDisabled;
    (void)ApplyEditDisplayState(edit, descriptor->control_id, shown);
    (void)ApplyDisplayState(GetDlgItem(window, 1748), shown);
    // With the fallback binding there is no name to show. The text is blanked last, because the
    // default handler may have put something into the edit.
    if (shown != kStateHidden && !named) SetWindowTextW(edit, u"");
    return result;
}

int32_t TrayKindNameEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    // Does for combo 5055 and table 1 what the handler above does for combo 1741 and table 0, but
    // leaves the display state to the default handler.
    if (IsActivationOrRefresh(message, lparam)) {
        bool named = false;
        ShowNameBinding(record, descriptor, CustomNameShown(record, 1, 5055, &named));
    }
    return Default(record, message, wparam, lparam, descriptor, kind_data);
}

// ---- network data ------------------------------------------------------------------------------

int32_t NetworkAddressEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    // The stored texts are emptied before the default handler runs, so that it already works with
    // the cleared address.
    if (message == kUmRefresh) {
        const WORD* changed = GetChangedSettingIds(record);
        // An address read from the printer never outlives a hand change of what it read.
        if (changed != nullptr && ListHasDeviceOptionSetting(changed)) {
            // The control's values are read again only if the address was really emptied. The
            // community name is emptied either way.
            if (SetEmptyText(record, settings::kItemNetworkAddress))
                (void)ReadControlValues(record, descriptor);
            (void)SetEmptyText(record, settings::kItemCommunityName);
        }
    }
    return Default(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t HideCheckBoxHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    // The default handler goes first because it could set the display state itself. After it, both
    // the setting and the control's window are marked hidden.
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    if (IsActivationOrRefresh(message, lparam)) {
        HWND window = GetMessageWindow(record);
        (void)SetSettingDisplayState(window, 5199, kStateHidden);
        (void)ApplyDisplayState(GetDlgItem(window, descriptor->control_id), kStateHidden);
    }
    return result;
}

int32_t OptionsPageKillActiveHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                                     const ControlDescriptor*, const void*) {
    // Zero lets the page go, and it is also the answer to every other notification.
    if (GetNotificationCode(message, lparam) != kPsnKillActive) return 0;
    uint64_t card = 0, sip = 0;
    // If either value cannot be read the user is not asked, and the page may be left.
    if (!ReadNumber(record, settings::kItemFaxCardType, &card) ||
        !ReadNumber(record, settings::kItemOptionSipFax, &sip))
        return 0;
    // One of the two is enough: the question comes only when there is neither a fax card nor SIP
    // fax.
    if (card != 0 || sip != 0) return 0;
    const int answer = ShowMessageBox(GetMessageWindow(record), kCaption, nullptr, MB_ICONINFORMATION | MB_OKCANCEL,
                                      5215, nullptr);
    // By the property sheet convention a nonzero answer to the kill-active notification keeps the
    // page in front, so Cancel returns 1.
    return answer == IDCANCEL ? 1 : 0;
}

// ---- reading from the printer ------------------------------------------------------------------

int32_t ReadDeviceOptionsButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                       const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    if (message == WM_INITDIALOG) {
        WCHAR label[kLabelChars] = {};
        if (SettingMnemonicLabel(window, label, kLabelChars, 36895, 9251, kNoId, nullptr))
            SetDlgItemTextW(window, descriptor->control_id, label);
    }
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    // Only a command from the button goes on to read the printer. For other messages the default
    // handler's work is all there is.
    if (message != WM_COMMAND) return result;
    // A read that cannot happen (a port of this computer, no answer) is told to the user
    // by the device-configuration library that tried it.
    if (!ReadDeviceOptions(record, descriptor)) {
        // A read that failed changes nothing but a stored address and community: with
        // none stored there is nothing to apply, and Apply stays as it was.
        std::u16string address, community;
        // This has to be worked out before the two texts are emptied below. The community name is
        // read only if there is no stored address, since one stored text is enough for the answer.
        const bool stored = (ReadText(record, settings::kItemNetworkAddress, &address) && !address.empty()) ||
                            (ReadText(record, settings::kItemCommunityName, &community) && !community.empty());
        // Overwrites the characters of the local copy of the community name before the string is
        // released. If the name was not read, the string is empty and nothing happens.
        std::fill(community.begin(), community.end(), u'\0');
        (void)SetEmptyText(record, settings::kItemNetworkAddress);
        (void)SetEmptyText(record, settings::kItemCommunityName);
        // Leaving here skips the refresh request below, so a failed read with nothing stored does
        // not count as a change to the page.
        if (!stored) return result;
    }
    (void)RequestControlRefresh(record, 1, nullptr, descriptor);
    (void)RefreshWindowControls(record, nullptr);
    (void)SetRefreshFlag(record, 0);
    return result;
}

bool ReadText(const MessageRecord* record, uint16_t setting, std::u16string* out) {
    // For a text setting the 64-bit slot holds a pointer to the characters. A null pointer counts
    // as no text and leaves the output untouched. The assignment copies the characters, so the
    // result does not depend on the stored text later.
    uint64_t slot = 0;
    if (!ReadSettingForMessage(record, setting, &slot) || slot == 0) return false;
    *out = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
    return true;
}

bool StoreValue(MessageRecord* record, const SettingValue& value) {
    // Setting 0 marks a value the query did not fill. It counts as success, and nothing is
    // written.
    if (value.setting == 0) return true;
    // A text's slot holds its pointer, as the item layer takes it.
    return settings::SetItemValue(value.setting, record->devmode, record->printer_data, value.type, value.size,
                                  &value.slot) == settings::kItemDone;
}

// A value through the constraint engine, as a hand change of its option would go.
int ChangeOption(MessageRecord* record, const SettingValue& value, WORD** changed) {
    *changed = nullptr;
    HWND window = GetMessageWindow(record);
    const ControlDescriptor* list = FindControlDescriptor(window, kOptionsWindow, 1046);
    int32_t index = -1;
    // The change is made through list 1046, so only a setting bound to that list can be changed
    // here. Any other gives kChangeFailed with a null list of changes. A list that does come back
    // belongs to the caller, who frees it with GlobalFree.
    if (list == nullptr || !FindBoundSetting(list, value.setting, &index)) return kChangeFailed;
    SettingValue* binding = GetControlBinding(record, list, index);
    if (binding == nullptr) return kChangeFailed;
    return ChangeControlSetting(record, list, binding, value.type, &value.slot, changed);
}

// The first match wins. A missing setting gives 0 just as a stored 0 does, and only found tells
// them apart. It is never set to false here, so the caller must start it as false.
uint64_t FindListValue(const DeviceQueryResult& result, uint16_t setting, bool* found) {
    for (uint16_t i = 0; i < result.option_count; ++i)
        if (result.options[i].setting == setting) {
            *found = true;
            return result.options[i].slot;
        }
    return 0;
}

}  // namespace

// Collects what the query needs, asks the printer, and then stores the answer in steps: network
// texts, options through the constraint engine, trays directly. FALSE is returned only before the
// first of these writes, so the caller may take it to mean that no setting was changed from an
// answer.
BOOL ReadDeviceOptions(MessageRecord* record, const ControlDescriptor* /*button*/) {
    HWND window = GetMessageWindow(record);
    // The old address leaves the screen before the read starts, so it cannot be taken for a new
    // answer. The stored address is not touched here; on failure the button handler empties it.
    SetDlgItemTextW(window, 1750, u"");
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || record->devmode == nullptr || record->printer_data == nullptr) return FALSE;
    std::u16string model, printer;
    // The query needs both texts, so it is not tried when either is missing.
    if (!ReadText(record, 259, &model) || !ReadText(record, 1, &printer)) return FALSE;
    (void)LoadSheetPortName(sheet);
    UserPaperSize papers[kUserPaperRowCount] = {};
    // Rows count from 1 and the array from 0: row 1 fills papers[0]. The call gets the address of
    // the copy n, so the loop counter cannot be altered by it.
    for (int32_t row = 1; row <= kUserPaperRowCount; ++row) {
        int32_t n = row;
        UserPaperSize& p = papers[row - 1];
        // A row without an entry is set back to zeros, because the query is told the full row
        // count and would otherwise be handed half-filled data.
        if (!GetUserPaperEntry(&n, record->printer_data, &p.paper_id, &p.width, &p.length, nullptr, 0)) p = {};
    }
    DeviceQueryResult result{};
    if (!QueryDeviceConfiguration(window, record->context, sheet->port_name != nullptr ? sheet->port_name : u"",
                                  model.c_str(), printer.c_str(), record->printer_data, kUserPaperRowCount, papers,
                                  kQueryOptions, nullptr, &result))
        return FALSE;

    (void)StoreValue(record, result.address);
    // The address is stored whenever the printer gave one, but the community name and the version
    // only for sheets with the matching capability.
    if (HasCapabilityBit(record, 49)) (void)StoreValue(record, result.community);
    if (HasCapabilityBit(record, 57)) (void)StoreValue(record, result.version);

    uint16_t first = 0;
    bool walk = true;
    // The query's option list comes in two shapes. If it starts with the fax card type, or the
    // sheet has capability 64, every entry is an option and the walk starts at 0. Otherwise the
    // leading entries serve as a sign that the printer answered.
    const bool fax_first = result.option_count > 0 && result.options[0].setting == settings::kItemFaxCardType;
    if (HasCapabilityBit(record, 64) || fax_first) {
        bool has_card = false, has_sip = false;
        const uint64_t card = FindListValue(result, settings::kItemFaxCardType, &has_card);
        const uint64_t sip = FindListValue(result, settings::kItemOptionSipFax, &has_sip);
        // Only the low byte of the card slot and the low 32 bits of the SIP slot count: a card
        // slot of 0x0100 is taken as no card. An entry missing from the list counts as 0 too. The
        // warning does not stop the walk in this branch.
        if ((card & 0xFF) == 0 && (sip & 0xFFFFFFFF) == 0) Warn(record, 4638);
    } else {
        // The leading values tell whether the printer answered at all.
        const bool first_ok = result.option_count > 0 && result.options[0].slot != 0;
        // The second entry matters only if it is the hard disk: it must then be nonzero. A shorter
        // list or another setting in that place passes.
        const bool second_ok = result.option_count < 2 ||
                               result.options[1].setting != settings::kItemOptionHardDisk ||
                               result.options[1].slot != 0;
        if (!first_ok || !second_ok) {
            Warn(record, 4638);
            // Skips both option lists and the trays. The network texts are already stored by now,
            // and the function still returns TRUE.
            walk = false;
        }
        // The entries used as a sign are not applied as options. With the hard disk in second
        // place the walk starts at index 2; with any other setting there, or a single entry, it
        // starts at 1.
        first = static_cast<uint16_t>(
            result.option_count > 1 && result.options[1].setting == settings::kItemOptionHardDisk ? 2 : 1);
    }
    if (walk) {
        for (uint16_t i = first; i < result.option_count; ++i) {
            const SettingValue& value = result.options[i];
            if (value.setting == 0) continue;
            WORD* changed = nullptr;
            const int done = ChangeOption(record, value, &changed);
            // The same message the combo box gives for a change by hand. It needs a change that
            // went through, the address book as the first changed setting, and a nonzero value.
            if (done == kChangeDone && changed != nullptr && changed[0] == settings::kItemOptionAddressBook &&
                value.slot != 0)
                Warn(record, 5023);
            // Freed only after the test above, which still reads the list.
            if (changed != nullptr) GlobalFree(changed);
        }
        // The second list goes through the same engine after the first, so its changes are weighed
        // against the options already set. No message is tied to it.
        for (uint16_t i = 0; i < result.second_count; ++i) {
            if (result.second_options[i].setting == 0) continue;
            WORD* changed = nullptr;
            (void)ChangeOption(record, result.second_options[i], &changed);
            if (changed != nullptr) GlobalFree(changed);
        }
        // Tray values are stored directly, without the constraint engine, and only once both
        // option lists are in place.
        for (uint16_t i = 0; i < result.tray_count; ++i)
            if (result.trays[i].setting != 0) (void)StoreValue(record, result.trays[i]);
    }
    // The slot points to text held by the query result, so this must come before
    // FreeDeviceQueryResult. Without an address the field stays blank, as it was left at the
    // start.
    if (result.address.setting != 0 && result.address.slot != 0)
        SetDlgItemTextW(window, 1750, reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(result.address.slot)));
    // These are the first 15 bindings of combo 1743. Their option lists are loaded again because
    // the read may have changed what they offer.
    for (uint16_t setting = 6145; setting <= 6159; ++setting)
        (void)ReloadOptionList(window, kOptionsWindow, setting);
    FreeDeviceQueryResult(&result);
    return TRUE;
}

// The row count comes from the array itself, so adding a row to kOptionsControls needs no change
// here.
const ControlTable kOptionsPageTable{kOptionsControls, static_cast<uint16_t>(std::size(kOptionsControls)), 9999,
                                     nullptr, kOptionsExtraIds, 0};

// Holds no logic of its own: the framework finds the handlers above through the window number and
// the control table.
INT_PTR CALLBACK OptionsPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, kOptionsWindow, kFrameMainPage);
}

}  // namespace kelv::ui
