// The watermark edit dialog (windows 18 and 19 on one template): name, text, font,
// colour, frame, angle and position of a stamp with a live preview; OK stores the stamp
// in the user's store. Also the font routines the annotation dialog shares.
#include <cstring>

#include "../../resources/dialogs/watermark_ids.h"
#include "framework/binding.h"
#include "ui/watermark_preview.h"
#include "win/commdlg.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/list_controls.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "watermark_pages.h"
#include "watermark_rules.h"

namespace kelv::ui {
namespace {

// These two flags are packed into the same word as a setting number, so each array below holds one
// number with its flags. Calls that take a setting, such as IsSettingChanged(record, 299), use the
// plain number without them.
constexpr uint32_t kE = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int kCaption = 265;
// Both windows share one control table and one set of handlers, so the window number alone tells
// them apart. It decides the caption, what is loaded at the start, what the defaults button
// reloads and whether OK asks about a used name.
constexpr int32_t kNewWindow = 18;
constexpr int32_t kEditWindow = 19;

constexpr uint32_t kName[] = {297 | kE};
constexpr uint32_t kText[] = {299 | kE};
constexpr uint32_t kFace[] = {305 | kE};
constexpr uint32_t kSize[] = {306 | kE};
constexpr uint32_t kBold[] = {307 | kE};
constexpr uint32_t kItalic[] = {308 | kE};
constexpr uint32_t kFixed[] = {1288 | kE};
constexpr uint32_t kLight[] = {1287 | kE};
constexpr uint32_t kColourCode[] = {300 | kE};
constexpr uint32_t kColour[] = {301 | kE};
constexpr uint32_t kFrame[] = {302 | kE};
constexpr uint32_t kAngle[] = {311 | kE};  // trackbar, up-down and field share it
constexpr uint32_t kPosition[] = {303 | kE};

constexpr UINT kSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kDouble[] = {9222, 0};
constexpr TextRules kNameRules{kSingle, kDouble, nullptr, nullptr, 425};
EditFieldSpec g_name_field{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 32, &kNameRules, nullptr,
                           kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate, nullptr};
// The table hands the edit control the address of this pointer, not of the field spec itself, so
// there is one more level to follow than with the size combo box, whose ListSpec points straight
// at g_size_field.
EditFieldSpec* g_name_holder = &g_name_field;
EditFieldSpec g_text_field{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 64, &kNameRules, nullptr,
                           kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_text_holder = &g_text_field;
NumberFormat g_size_format{0, 0};
// The field is unsigned, while a stamp's stored size can be a negative height. ShowSizeInPoints
// has to turn the sign after each load for setting 306 to fit this field.
EditFieldSpec g_size_field{kEditNumeric | kEditUnsigned, 3, nullptr, &g_size_format,
                           kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
NumberFormat g_angle_format{0, 1};
EditFieldSpec g_angle_field{kEditNumeric | kEditSigned, 3, nullptr, &g_angle_format,
                            kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_angle_holder = &g_angle_field;

constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const ListSpec kSizeChoices{kListChoices, 0, 0, kListEditable, &g_size_field, nullptr, nullptr, nullptr};
constexpr ListSpec kSwatches{kListChoices, 0, 0, kListSwatches, nullptr, nullptr, nullptr, nullptr};
constexpr int32_t kFrameIds[] = {IDC_STAMP_FRAME_NONE, IDC_STAMP_FRAME_BOX, IDC_STAMP_FRAME_ROUND};
constexpr RadioSpec kFrameGroup{3, kFrameIds};
// The nine ids must agree with the count in kPositionGroup and with the nine KELV_POSITION rows of
// the table.
constexpr int32_t kPositionIds[] = {1437, 1438, 1439, 1440, 1441, 1442, 1443, 1444, 1445};
constexpr RadioSpec kPositionGroup{9, kPositionIds};
constexpr TrackbarSpec kAngleTrack{15, 45, 1};
constexpr UpDownSpec kAngleSteps{1};
constexpr ButtonActionData kOk{kActionOk, nullptr};
constexpr uint16_t kEnabledWhenReadOnly = kFlagEnabledWhenReadOnly;

int32_t StampDialogHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampTextEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampFontComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampColorComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampColorButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampPositionRadioHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampOkHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampDefaultsHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);

// The nine position rows differ only in id and handler. The first one alone gets
// StampPositionRadioHandler, because one run of it serves the whole group.
#define KELV_POSITION(id, handler) \
    {id, 1, kPosition, kKindRadioButton, handler, &kPositionGroup, kNoId, kNoId, nullptr}

// The first row has no control id and no kind: it carries the handler of the dialog itself. The
// OK, defaults and preview rows bind no setting, so their handlers do all their work through the
// record and the sheet.
const ControlDescriptor kStampControls[] = {
    {kNoId, 0, nullptr, 0, StampDialogHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_NAME, 1, kName, kKindEditField, nullptr, &g_name_holder, IDC_STAMP_NAME_LABEL, 9032, nullptr},
    {IDC_STAMP_TEXT, 1, kText, kKindEditField, StampTextEditHandler, &g_text_holder, IDC_STAMP_TEXT_LABEL, 9033,
     nullptr},
    {IDC_STAMP_FONT, 1, kFace, kKindComboBox, StampFontComboHandler, &kChoices, IDC_STAMP_FONT_LABEL, kNoId, nullptr},
    {IDC_STAMP_SIZE, 1, kSize, kKindComboBox, nullptr, &kSizeChoices, IDC_STAMP_SIZE_LABEL, 9202, nullptr},
    {IDC_STAMP_BOLD, 1, kBold, kKindCheckBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_ITALIC, 1, kItalic, kKindCheckBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_FIXED, 1, kFixed, kKindCheckBox, nullptr, nullptr, IDC_STAMP_FIXED, 9035, nullptr},
    {IDC_STAMP_LIGHT, 1, kLight, kKindCheckBox, nullptr, nullptr, IDC_STAMP_LIGHT, 9036, nullptr},
    {IDC_STAMP_COLOUR, 1, kColourCode, kKindComboBox, StampColorComboHandler, &kSwatches, IDC_STAMP_COLOUR_LABEL,
     9037, nullptr},
    {IDC_STAMP_COLOUR_BUTTON, 1, kColour, kKindPushButton, StampColorButtonHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_FRAME_NONE, 1, kFrame, kKindRadioButton, nullptr, &kFrameGroup, kNoId, kNoId, nullptr},
    {IDC_STAMP_FRAME_BOX, 1, kFrame, kKindRadioButton, nullptr, &kFrameGroup, kNoId, kNoId, nullptr},
    {IDC_STAMP_FRAME_ROUND, 1, kFrame, kKindRadioButton, nullptr, &kFrameGroup, kNoId, kNoId, nullptr},
    {IDC_STAMP_ANGLE_TRACK, 1, kAngle, kKindTrackbar, nullptr, &kAngleTrack, kNoId, kNoId, nullptr},
    {IDC_STAMP_ANGLE_SPIN, 1, kAngle, kKindUpDown, nullptr, &kAngleSteps, kNoId, kNoId, nullptr},
    {IDC_STAMP_ANGLE, 1, kAngle, kKindEditField, nullptr, &g_angle_holder, kNoId, kNoId, nullptr},
    KELV_POSITION(1437, StampPositionRadioHandler),
    KELV_POSITION(1438, nullptr),
    KELV_POSITION(1439, nullptr),
    KELV_POSITION(1440, nullptr),
    KELV_POSITION(1441, nullptr),
    KELV_POSITION(1442, nullptr),
    KELV_POSITION(1443, nullptr),
    KELV_POSITION(1444, nullptr),
    KELV_POSITION(1445, nullptr),
    {IDC_STAMP_OK, 0, nullptr, kKindPushButton, StampOkHandler, &kOk, kNoId, kNoId, nullptr},
    {IDC_STAMP_DEFAULTS, 0, nullptr, kKindPushButton, StampDefaultsHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_EDIT_PREVIEW, 0, nullptr, 0, WatermarkPreviewHandler, nullptr, kNoId, kNoId, &kEnabledWhenReadOnly},
};
#undef KELV_POSITION
// The list ends with kNoId. Its ids 1385, 1367, 1386, 1387 and 1365 have no rows above;
// StampPositionRadioHandler sets their display state together with the position buttons.
constexpr int32_t kStampExtraIds[] = {1374, 1400, 1401, 1402, 1403, 1404, 1385, 1367, 1386, 1387, 1365, kNoId};

// The stamp font and the annotation font: {setting, source} in the order they are stored.
struct FontSet {
    // These are setting numbers, not font values. Size, bold and italic (306 to 308 for the stamp)
    // are left out because they have controls of their own, and ApplyFontSettings must not
    // overwrite what the user chose there.
    uint16_t face, underline, strike_out, charset, out_precision, clip_precision, quality, pitch, width;
};
constexpr FontSet kStampFont{305, 312, 313, 314, 315, 316, 317, 318, 319};
constexpr FontSet kAnnotationFont{358, 365, 366, 367, 368, 369, 370, 371, 372};

// While the OK button's own action runs, its handler answers UM_VALIDATE.
thread_local bool g_ok_running = false;

SheetState* SheetOf(const MessageRecord* record) {
    return record != nullptr ? GetSheetState(record->window) : nullptr;
}

// Runs the standard behaviour of a control from inside a handler that replaces it. The handler
// kept for this record comes first, then the one registered for the descriptor's kind; with
// neither, the message counts as handled with result 0.
int32_t RunDefault(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                   const ControlDescriptor* descriptor, const void* kind_data) {
    ControlHandler handler = GetKindDefaultHandler(record);
    if (handler == nullptr) handler = LookupKindHandler(descriptor->kind);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// Gives an empty string both for an empty name and for one that cannot be read, so callers cannot
// tell the two apart.
std::u16string ReadName(settings::DriverDevmode* devmode, settings::PrinterData* printer_data) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* name = nullptr;
    if (settings::GetItemValue(297, devmode, printer_data, &type, &size, &name) != settings::kItemDone ||
        name == nullptr)
        return {};
    // The size is in bytes: 10 bytes are 5 units. The cap at kStampNameUnits matters because the
    // callers copy the result into buffers of exactly that many units.
    const size_t units = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    return TextWithinField(name, units < settings::kStampNameUnits ? units : settings::kStampNameUnits);
}

// Stores the whole fixed-length field, zero-filled behind the text, so no rest of a longer old
// name stays behind. The text is cut to one unit less than the field, which leaves room for the
// terminator.
bool WriteName(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, const WCHAR* name) {
    WCHAR field[settings::kStampNameUnits] = {};
    const std::u16string text = TextWithinField(name, settings::kStampNameUnits - 1);
    std::memcpy(field, text.data(), text.size() * sizeof(WCHAR));
    return settings::SetItemValueDirect(devmode, printer_data, 297, settings::kTypeString,
                                        static_cast<LONG>(sizeof field), static_cast<const void*>(field)) ==
           settings::kItemDone;
}

// The question DecideStampOk uses when its caller supplies none. Only the used-name text offers
// Cancel; the others merely inform.
int AskBox(HWND owner, int text_id, const WCHAR* name) {
    WCHAR* text = nullptr;
    // Starting from IDCANCEL means that a text which cannot be built counts as a refusal, so an
    // existing stamp is not replaced without the user having been asked.
    int answer = IDCANCEL;
    const BOOL made = name != nullptr ? FormatResourceString(owner, &text, 512, static_cast<UINT>(text_id), name)
                                      : FormatResourceString(owner, &text, 512, static_cast<UINT>(text_id));
    if (made) {
        answer = ShowMessageBox(owner, kCaption, nullptr,
                                (text_id == IDS_STAMP_NAME_USED ? MB_OKCANCEL : MB_OK) | MB_ICONWARNING, kNoId, text);
        GlobalFree(text);
    }
    return answer;
}

// Stamps keep their size as a character height (negative); the dialog edits it in
// points, a positive number.
void ShowSizeInPoints(MessageRecord* record) {
    uint64_t size = 0;
    if (!ReadSettingForMessage(record, 306, &size)) return;
    // The value arrives in 64 bits and is cut to 32 before its sign is read: 0xFFFFFFD0 becomes
    // -48 and is stored as 48. Only the sign turns; no resolution enters into it. A positive size
    // is left alone, so calling this again does no harm.
    const auto points = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (points < 0)
        (void)settings::SetItemValueDirect(record->devmode, record->printer_data, 306, settings::kTypeLogFontField, 4,
                                           static_cast<uint64_t>(static_cast<uint32_t>(-points)));
}

// ---- the handlers ----

int32_t StampDialogHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                           const void*) {
    SheetState* sheet = SheetOf(record);
    if (message == WM_INITDIALOG) {
        ShowSizeInPoints(record);
        // A new stamp starts from a load without a name, and its starting name is remembered. An
        // existing stamp keeps the settings it came with, and only its font is checked against the
        // list.
        if (record->window_number == kNewWindow) {
            WCHAR caption[129] = {};
            if (LoadStringW(settings::GetResourceModule(), IDS_STAMP_NEW_CAPTION, caption, 128) > 0)
                SetWindowTextW(record->window, caption);
            (void)LoadStampIntoSettings(nullptr, sheet, 2, record->devmode, record->printer_data);
            // The load may have put a negative height into setting 306 after the first conversion,
            // so the sign has to be turned once more.
            ShowSizeInPoints(record);
            const std::u16string name = ReadName(record->devmode, record->printer_data);
            // Slot 0 keeps the name the new stamp started with; StampTextEditHandler compares
            // against it to see whether the user has chosen a name. An earlier copy is freed
            // first. The block is always kStampNameUnits long, whatever the name's length, because
            // a later name is copied over it in full. If the allocation fails the slot is null and
            // the automatic naming stays off.
            if (sheet != nullptr) {
                if (sheet->watermark_pointers[0] != nullptr) GlobalFree(sheet->watermark_pointers[0]);
                auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, settings::kStampNameUnits * sizeof(WCHAR)));
                if (copy != nullptr) std::memcpy(copy, name.data(), name.size() * sizeof(WCHAR));
                sheet->watermark_pointers[0] = copy;
            }
        } else {
            const WCHAR* face = nullptr;
            WORD type = 0;
            LONG size = 0;
            // The stamp may name a font that the combo box does not offer. Without a cached list,
            // or without a readable face, nothing counts as listed and the font is resolved again
            // below.
            const settings::OptionList* faces = FindCachedOptionList(record, 305);
            bool listed = false;
            if (settings::GetItemValue(305, record->devmode, record->printer_data, &type, &size, &face) ==
                    settings::kItemDone &&
                face != nullptr && faces != nullptr) {
                const std::u16string current = TextWithinField(face, LF_FACESIZE);
                for (int32_t i = 0; i < faces->count && !listed; ++i) {
                    const auto* value = reinterpret_cast<const WCHAR*>(faces->entries[i].value);
                    // An entry's value is used as a pointer to the face name. The comparison is
                    // exact, so a difference in case counts as not listed.
                    listed = value != nullptr && current == TextWithinField(value, LF_FACESIZE);
                }
            }
            if (!listed) {
                WORD* changed = nullptr;
                int32_t count = 0;
                (void)ApplyFontSettings(record, &changed, &count, record->devmode, record->printer_data, 1);
                // ApplyFontSettings hands its list over to the caller. The ids are not reported as
                // changes here, unlike in FontComboHandler, but the list must still be freed.
                if (changed != nullptr) GlobalFree(changed);
            }
        }
        return 0;
    }
    const int32_t code = GetNotificationCode(message, lparam);
    // The check box fonts live only while the page is active. They are made anew at each
    // activation and deleted when the page is left, applied or reset; several of these
    // notifications may follow one another, which DeleteCheckBoxFonts allows for.
    if (code == kPsnSetActive) (void)CreateCheckBoxFonts(record->window, sheet, IDC_STAMP_BOLD, IDC_STAMP_ITALIC);
    if (code == kPsnReset || code == kPsnApply || code == kPsnKillActive) DeleteCheckBoxFonts(sheet);
    return 0;
}

int32_t StampTextEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    // A refresh caused by other settings leaves the field untouched.
    if (message == kUmRefresh && !IsSettingChanged(record, 299)) return 0;
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // The name follows the text only once focus leaves the field, not at each keystroke. The
    // default handler has run by then, so the check and the storing of the text come before the
    // reading of setting 299 below.
    if (message != WM_COMMAND || HIWORD(wparam) != EN_KILLFOCUS) return result;
    // The defaults button is about to replace the text but keeps the current name. A name made
    // here from the outgoing text would therefore outlive it.
    if (GetFocus() == GetDlgItem(record->window, IDC_STAMP_DEFAULTS)) return result;
    SheetState* sheet = SheetOf(record);
    const auto* remembered = sheet != nullptr ? static_cast<const WCHAR*>(sheet->watermark_pointers[0]) : nullptr;
    // The name may be replaced only while it is still the remembered one. If the stamp began as
    // "Untitled" and the text becomes "Draft", a name made from "Draft" is stored and remembered,
    // so a later text renames it again. Once the user types "Mine" the two differ, and the name
    // stays. In the edit window this dialog remembers no name.
    if (remembered == nullptr ||
        ReadName(record->devmode, record->printer_data) != TextWithinField(remembered, settings::kStampNameUnits))
        return result;
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    if (settings::GetItemValue(299, record->devmode, record->printer_data, &type, &size, &text) !=
            settings::kItemDone ||
        text == nullptr)
        return result;
    // This buffer is as long as the block in slot 0, so it can be copied there whole, terminator
    // and zero fill included. If no name can be made or stored, the remembered one stays as it was
    // and the next loss of focus tries again.
    WCHAR name[settings::kStampNameUnits] = {};
    const size_t units = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    if (!MakeStampNameFromText(text, units, name) || !WriteName(record->devmode, record->printer_data, name))
        return result;
    // The new stamp is named after its text until the user names it.
    std::memcpy(sheet->watermark_pointers[0], name, sizeof name);
    // The name was changed from the handler of another control, so it is added to the changed
    // settings and a refresh is asked for; otherwise the name field would go on showing the old
    // one.
    const WORD changed[] = {297};
    (void)AppendChangedSettings(record, changed, 1);
    (void)SetRefreshFlag(record, 1);
    return result;
}

// Shared by font combo boxes. The face setting and the font number must belong together: 305 goes
// with 1, and 358 with 2, as in the two FontSet tables.
int32_t FontComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data, uint16_t face, int32_t which) {
    if (message == kUmRefresh && !IsSettingChanged(record, face)) return 0;
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    int32_t refresh = 0;
    // A refresh flag of 1 after the default handler is taken as the sign that a choice was stored.
    // Only then are the remaining font settings brought into line with the new face.
    if (message == WM_COMMAND && GetRefreshFlag(record, &refresh) && refresh == 1) {
        WORD* changed = nullptr;
        int32_t count = 0;
        // Success does not promise a list: with no TrueType font to fall back on,
        // ApplyFontSettings returns 1 and leaves the pointer null.
        if (ApplyFontSettings(record, &changed, &count, record->devmode, record->printer_data, which) && changed) {
            (void)AppendChangedSettings(record, changed, count);
        }
        if (changed != nullptr) GlobalFree(changed);
    }
    return result;
}

int32_t StampFontComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    return FontComboHandler(record, message, wparam, lparam, descriptor, kind_data, 305, 1);
}

bool StoreColour(MessageRecord* record, uint16_t setting, DWORD colour) {
    return settings::SetItemValueDirect(record->devmode, record->printer_data, setting, settings::kTypeUInt32, 4,
                                        static_cast<uint64_t>(colour)) == settings::kItemDone;
}

int32_t StampColorComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    int32_t refresh = 0;
    // The list stores only a colour code. Once it has changed, the actual colour is worked out and
    // put into setting 301.
    if (message != WM_COMMAND || !GetRefreshFlag(record, &refresh) || refresh != 1) return result;
    uint64_t code = 0;
    if (!ReadSettingForMessage(record, 300, &code)) return result;
    DWORD colour = 0;
    bool known = false;
    // The low byte of the code selects the colour. Code 8 stands for the user's own colour, which
    // is kept in setting 1855 by the colour button; other codes are looked up. A code that cannot
    // be resolved leaves setting 301 as it was.
    if ((code & 0xFF) == 8) {
        uint64_t own = 0;
        known = ReadSettingForMessage(record, 1855, &own);
        colour = static_cast<DWORD>(own);
    } else {
        known = settings::GetStampColorRgb(static_cast<int>(code & 0xFF), &colour, -1) != FALSE;
    }
    if (known && StoreColour(record, 301, colour)) {
        const WORD changed[] = {301};
        (void)AppendChangedSettings(record, changed, 1);
    }
    return result;
}

int32_t StampColorButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = record->window;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(window, record->window_number, &controls, &count)) return 0;
    // All controls check their contents before the colour dialog opens, and a nonzero answer from
    // the broadcast stops here. This broadcast is also the reason why the OK handler has to know
    // whether OK itself is running.
    if (BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0) != 0) return 0;
    int32_t refresh = 0;
    // Changes that the check has just stored are shown before the modal dialog covers the window.
    // The flag is then cleared, so that it is set again below only for a newly chosen colour.
    if (GetRefreshFlag(record, &refresh) && refresh == 1) {
        (void)RefreshWindowControls(record, record->changed_ids);
        (void)SetRefreshFlag(record, 0);
    }
    uint64_t own = 0;
    if (!ReadSettingForMessage(record, 1855, &own)) return 0;
    COLORREF custom[16];
    // The first custom box shows the user's own colour and the other fifteen are white. The array
    // is local, so custom colours added in the dialog are not kept; only the chosen colour is.
    custom[0] = static_cast<COLORREF>(own);
    for (int i = 1; i < 16; ++i) custom[i] = 0xFFFFFF;
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = window;
    choose.rgbResult = static_cast<COLORREF>(own);
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&choose)) return 0;
    // The choice goes into setting 1855, so that code 8 in the colour list finds it again, and
    // into 301, the colour in use. If the first write fails, the second is not tried. Cancelling
    // has already returned without touching either.
    if (StoreColour(record, 1855, choose.rgbResult) && StoreColour(record, 301, choose.rgbResult)) {
        const WORD changed[] = {301};
        (void)AppendChangedSettings(record, changed, 1);
        (void)SetRefreshFlag(record, 1);
    }
    return 0;
}

int32_t StampPositionRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // Without an editable record the extra controls are left alone, so that this handler does not
    // enable them in a read-only dialog.
    if (!IsActivationOrRefresh(message, lparam) || !record->editable) return result;
    uint16_t state = 0, second = 0;
    if (!GetSettingDisplayState(record->window, 303, &state, &second)) return result;
    // These controls have no table rows, so no descriptor passes the state of setting 303 on to
    // them; they take it over from here.
    for (int32_t id : {1385, 1367, 1386, 1387, 1365})
        (void)ApplyDisplayState(GetDlgItem(record->window, id), state);
    return result;
}

int32_t StampDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // Taking the focus first makes the field that had it finish its kill-focus work now, before
    // the name is read. Done later, that work could write old input over the reloaded values.
    SetFocus(GetDlgItem(record->window, IDC_STAMP_DEFAULTS));
    const std::u16string name = ReadName(record->devmode, record->printer_data);
    // The edit window goes back to the stamp stored under the current name. A new stamp, or one
    // with an empty name, is loaded without a name, as when the new window opens.
    const bool by_name = record->window_number != kNewWindow && !name.empty();
    (void)LoadStampIntoSettings(by_name ? name.c_str() : nullptr, SheetOf(record), 2, record->devmode,
                                record->printer_data);
    (void)WriteName(record->devmode, record->printer_data, name.c_str());
    // The name was put back after the load, since resetting must not rename the stamp. The size
    // needs the same treatment as after the load in WM_INITDIALOG.
    ShowSizeInPoints(record);
    (void)RequestStampRefresh(record);
    return 0;
}

int32_t StampOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    if (message == WM_COMMAND) {
        // The default action runs inside this call, and the UM_VALIDATE that it causes comes back
        // to this handler with the flag set. The flag is cleared straight afterwards, so that
        // later checks do not count as OK.
        g_ok_running = true;
        const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
        g_ok_running = false;
        return result;
    }
    if (message != kUmValidate) return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // Other checks reach this row too, such as the broadcast from the colour button. Without this
    // test, opening the colour dialog would store the stamp.
    if (!g_ok_running) return 0;
    settings::DriverDevmode* initial = nullptr;
    settings::PrinterData* initial_data = nullptr;
    // Stays empty when the settings from the dialog's opening cannot be had. A non-empty name then
    // never counts as unchanged, and a used name is asked about.
    std::u16string initial_name;
    if (GetInitialDevmodes(record->window, &initial, &initial_data))
        initial_name = ReadName(initial, initial_data);
    return DecideStampOk(record->window, record->window_number, SheetOf(record), record->devmode,
                         record->printer_data, initial_name.c_str(), nullptr);
}

// A dialog procedure has a fixed signature with no room for a window number, so the number is
// built in as a template argument, one instance for each window.
template <int32_t N>
INT_PTR StampDialogMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, N, kFrameModalDialog);
}

}  // namespace

const ControlTable kStampDialogTable{kStampControls, static_cast<uint16_t>(std::size(kStampControls)), 7250, nullptr,
                                     kStampExtraIds, 0};

INT_PTR CALLBACK NewStampDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return StampDialogMessage<kNewWindow>(window, message, wparam, lparam);
}

INT_PTR CALLBACK EditStampDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return StampDialogMessage<kEditWindow>(window, message, wparam, lparam);
}

// Returns 0 to let the dialog close and 1 to keep it open with the focus on the name. A caller may
// pass its own question function; null selects AskBox.
int32_t DecideStampOk(HWND window, int32_t window_number, SheetState* sheet, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data, const WCHAR* initial_name, StampQuestion ask) {
    if (sheet == nullptr) return 0;
    if (ask == nullptr) ask = AskBox;
    const std::u16string name = ReadName(devmode, printer_data);
    const int free = settings::CheckNewStampName(sheet->printer, name.c_str(), sheet->context);
    bool store = false;
    if (free == settings::kStampOk) {
        store = true;
    } else if (free == settings::kStampNameUsed || (free >= 15 && free <= 17)) {
        // Saving an edited stamp under the name it had on opening replaces it without a question.
        // Opened as "Draft" and still "Draft", it is stored at once; renamed to "Final" while a
        // "Final" exists, it is asked about. A new stamp with a used name is always asked about.
        const bool same = window_number == kEditWindow && initial_name != nullptr && name == initial_name;
        if (!same && ask(window, IDS_STAMP_NAME_USED, name.c_str()) != IDOK) {
            SetFocus(GetDlgItem(window, IDC_STAMP_NAME));
            return 1;
        }
        store = true;
    } else if (free == settings::kStampStoreFull) {
        (void)ask(window, IDS_STAMP_STORE_FULL, nullptr);
        SetFocus(GetDlgItem(window, IDC_STAMP_NAME));
        return 1;
    } else if (free == settings::kStampKeyUnavailable || free == settings::kStampRegistryError) {
        // The store cannot be read: the stamp could not be stored either.
        (void)ask(window, IDS_STAMP_NOT_STORED, nullptr);
        SetFocus(GetDlgItem(window, IDC_STAMP_NAME));
        return 1;
    }
    if (!store) return 0;
    settings::StampRecord stamp{};
    // A stamp that is not stored says so and keeps the dialog: closing would lose it. The
    // write also checks the limit, under the lock other processes take for theirs.
    const int stored = ReadStampSettings(devmode, printer_data, &stamp)
                           ? StoreStampUnderLock(sheet->printer_name, sheet->printer, &stamp, sheet->context)
                           : settings::kStampNotFound;
    if (stored == settings::kStampOk) return 0;
    (void)ask(window, stored == settings::kStampStoreFull ? IDS_STAMP_STORE_FULL : IDS_STAMP_NOT_STORED, nullptr);
    SetFocus(GetDlgItem(window, IDC_STAMP_NAME));
    return 1;
}

// Completes the font settings that follow from the chosen face. On success the caller owns the
// list in changed and frees it with GlobalFree; on failure the result is 0 and the list stays
// null. A which of 2 means the annotation font, any other value the stamp font.
int32_t ApplyFontSettings(MessageRecord* record, WORD** changed, int32_t* count, settings::DriverDevmode* devmode,
                          settings::PrinterData* printer_data, int32_t which) {
    if (record == nullptr || changed == nullptr || count == nullptr) return 0;
    *changed = nullptr;
    *count = 0;
    const FontSet& set = which == 2 ? kAnnotationFont : kStampFont;
    SheetState* sheet = SheetOf(record);
    int32_t kind = kFontKindNone;
    BYTE charset = 0, pitch = 0;
    const LOGFONTW* resolved = ResolveFontSetting(record->window, sheet, set.face, &kind, &charset, &pitch);
    LOGFONTW font{};
    if (resolved != nullptr) {
        font = *resolved;
        // For a device font, the character set and pitch reported by the resolver take the place
        // of those in the LOGFONT.
        if (kind == kFontKindDevice) {
            font.lfCharSet = charset;
            font.lfPitchAndFamily = pitch;
        }
    } else {
        // A face that cannot be resolved is replaced by the sheet's first TrueType font. When
        // there is none, nothing is changed and this still counts as success, with a null list.
        const LOGFONTW* fonts = nullptr;
        uint32_t n = 0;
        if (!GetSheetTrueTypeFonts(sheet, &fonts, &n) || n == 0 || fonts == nullptr) return 1;
        font = fonts[0];
        kind = kFontKindTrueType;
    }
    // Ten zeroed places are enough: at most nine ids are added, the face and the eight settings
    // stored below.
    auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, 10 * sizeof(WORD)));
    if (ids == nullptr) return 0;
    int32_t n = 0;
    // An id joins the list only after its value has been written, so the list never names a
    // setting that was not stored.
    auto store = [&](uint16_t setting, WORD type, LONG size, uint64_t value) {
        if (settings::SetItemValueDirect(devmode, printer_data, setting, type, size, value) != settings::kItemDone)
            return false;
        ids[n++] = setting;
        return true;
    };
    bool ok = true;
    // The face of a device font is left as it stands, so such a font reports eight ids and a
    // TrueType font nine.
    if (kind != kFontKindDevice) {
        WCHAR face[LF_FACESIZE] = {};
        const std::u16string name = TextWithinField(font.lfFaceName, LF_FACESIZE - 1);
        std::memcpy(face, name.data(), name.size() * sizeof(WCHAR));
        // The length is in bytes and includes the terminator: "Arial" is 6 units, 12 bytes. The
        // cut to LF_FACESIZE - 1 units above keeps the terminator inside the buffer.
        ok = settings::SetItemValueDirect(devmode, printer_data, set.face, settings::kTypeString,
                                          static_cast<LONG>((name.size() + 1) * sizeof(WCHAR)),
                                          static_cast<const void*>(face)) == settings::kItemDone;
        if (ok) ids[n++] = set.face;
    }
    ok = ok && store(set.underline, settings::kTypeByte, 1, font.lfUnderline) &&
         store(set.strike_out, settings::kTypeByte, 1, font.lfStrikeOut) &&
         store(set.charset, settings::kTypeByte, 1, font.lfCharSet) &&
         store(set.out_precision, settings::kTypeByte, 1, font.lfOutPrecision) &&
         store(set.clip_precision, settings::kTypeByte, 1, font.lfClipPrecision) &&
         store(set.quality, settings::kTypeByte, 1, font.lfQuality) &&
         store(set.pitch, settings::kTypeByte, 1, font.lfPitchAndFamily) &&
         store(set.width, settings::kTypeLogFontField, 4, static_cast<uint64_t>(static_cast<uint32_t>(font.lfWidth)));
    // The chain stops at the first write that fails. The list is dropped, but values written
    // before that stay in the settings.
    if (!ok) {
        GlobalFree(ids);
        return 0;
    }
    *changed = ids;
    *count = n;
    return 1;
}

int32_t CreateCheckBoxFonts(HWND window, SheetState* sheet, int32_t first_id, int32_t second_id) {
    if (window == nullptr || sheet == nullptr) return 0;
    // Activation can come more than once, so the previous pair is deleted before the slots are
    // filled again.
    DeleteCheckBoxFonts(sheet);
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    LOGFONTW font{};
    // The negative height asks for a character height of 10 points: at 96 dpi 96 * 10 / 72 rounds
    // to 13, giving -13, and at 120 dpi it gives -17.
    font.lfHeight = -MulDiv(dpi, 10, 72);
    font.lfWeight = 700;
    std::memcpy(font.lfFaceName, u"Times New Roman", sizeof(u"Times New Roman"));
    HFONT bold = CreateFontIndirectW(&font);
    // The same LOGFONT is used again, so the italic sample keeps weight 700 and is bold as well.
    font.lfItalic = 1;
    HFONT italic = CreateFontIndirectW(&font);
    sheet->watermark_pointers[1] = bold;
    sheet->watermark_pointers[2] = italic;
    // WM_SETFONT does not pass ownership to the control. The sheet keeps the handles in slots 1
    // and 2, and DeleteCheckBoxFonts has to free them.
    if (bold != nullptr) SendMessageW(GetDlgItem(window, first_id), WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
    if (italic != nullptr)
        SendMessageW(GetDlgItem(window, second_id), WM_SETFONT, reinterpret_cast<WPARAM>(italic), 0);
    return 1;
}

void DeleteCheckBoxFonts(SheetState* sheet) {
    if (sheet == nullptr) return;
    // Starts at 1 because slot 0 holds the remembered name, which is global memory and not a font.
    // Clearing each slot makes a second call harmless.
    for (int i = 1; i <= 2; ++i) {
        if (sheet->watermark_pointers[i] != nullptr) DeleteObject(static_cast<HFONT>(sheet->watermark_pointers[i]));
        sheet->watermark_pointers[i] = nullptr;
    }
}

}  // namespace kelv::ui
