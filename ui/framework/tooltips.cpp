// Tips over page rectangles and the device picture's tray tips. Tools are added once per
// page and afterwards only moved and re-texted; an empty rectangle hides a tool.
#include "framework/tooltips.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework/page_services.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"

namespace kelv::ui {

// The order of the rows matters twice: tools are added in it, and a row's index also picks its
// slot in DevicePictureTips::texts. A row is in play when its mask bit is set in the tray mask, so
// a bit here has to match what TrayBit gives for the same tray. For trays 11 and 271 the last two
// columns differ; elsewhere one setting serves as both installed state and place.
const TrayTipRow kTrayTipTable[kTrayTipRows] = {
    {1, 0x1, 4609, 4609},       {3, 0x2, 4610, 4610},       {2, 0x4, 4611, 4611},
    {257, 0x8, 4612, 4612},     {261, 0x10, 4614, 4614},    {262, 0x20, 4615, 4615},
    {11, 0x40, 4616, 4097},     {265, 0x80, 4617, 4617},    {266, 0x100, 4618, 4618},
    {267, 0x200, 4619, 4619},   {4, 0x800, 4613, 4613},     {272, 0x1000, 4621, 4621},
    {271, 0x2000, 4622, 4621},
};

namespace {

constexpr uint16_t kInputTrayKind = 5;
// Checked before a target record is cast to ModelSize; a record of another kind must not reach
// that cast.
constexpr uint16_t kGeometryKind = 17;
// Not a tray itself: looked up together with a tray id as key, it leads to that tray's record.
constexpr uint16_t kInputTrayPseudoItem = 0x8002;
constexpr int kDevicePicture = 1187;
// Serves both as the tray's id in the table and as the value searched for in the paper source
// list.
constexpr uint16_t kManualFeedTray = 4;
// When the sheet has this capability, tray entry codes 1 and 2 trade the media values they stand
// for.
constexpr settings::CapabilityId kMediaCodesSwapped = static_cast<settings::CapabilityId>(0x80000000u);

// Shared by the add, move and re-text calls. The tooltip control knows a tool by its window and id
// together, so later calls must pass the same page and id as the add. The struct may live on the
// stack because SendMessageW returns only after the message is handled.
LRESULT SendTool(HWND page, HWND tooltip, UINT message, UINT_PTR id, UINT flags, const RECT* rect,
                 const WCHAR* text) {
    TTTOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    info.uFlags = flags;
    info.hwnd = page;
    info.uId = id;
    // Without a rectangle the zeros of the initialiser stay, which is an empty rectangle.
    if (rect != nullptr) info.rect = *rect;
    info.hinst = settings::GetResourceModule();
    // The field is not const in the Windows struct, but the messages sent from here only read the
    // text.
    info.lpszText = const_cast<WCHAR*>(text);
    return SendMessageW(tooltip, message, 0, reinterpret_cast<LPARAM>(&info));
}

// Turns a tray record's id into its table bit. The bits do not follow the ids: tray 2 gives 0x4
// and tray 3 gives 0x2. An id not listed gives 0, so OR-ing it into a mask changes nothing.
uint32_t TrayBit(uint16_t tray_id) {
    switch (tray_id) {
        case 1: return 0x1;
        case 2: return 0x4;
        case 3: return 0x2;
        case 4: return 0x800;
        case 11: return 0x40;
        case 257: return 0x8;
        case 261: return 0x10;
        case 262: return 0x20;
        case 265: return 0x80;
        case 266: return 0x100;
        case 267: return 0x200;
        default: return 0;
    }
}

// Copies what fits of `text` into a slot, always ended.
void CopyToSlot(WCHAR (&slot)[kTrayTipChars], const WCHAR* text) {
    // AppendTextBounded adds to what is already there, so the slot must be emptied first. With a
    // null text the slot stays empty.
    slot[0] = 0;
    if (text != nullptr) AppendTextBounded(slot, text, kTrayTipChars);
}

// The display text of the entry of `value` in the setting's option list (cached, or built
// into the cache).
const WCHAR* OptionTextOfValue(MessageRecord* record, uint16_t setting, ULONG_PTR value) {
    // The cache is asked first and a list is built only on a miss. A nonzero result of the build
    // means failure and gives no text.
    settings::OptionList* list = FindCachedOptionList(record, setting);
    if (list == nullptr &&
        AcquireCachedOptionList(record->window, settings::GetResourceModule(), GetMessageModelContext(record),
                                setting, 0, nullptr, &list) != 0)
        return nullptr;
    // The list is tested for null in the loop condition as well, so a build that succeeds without
    // a list ends as "not found". The text returned belongs to the list; the caller copies it.
    for (int32_t i = 0; list != nullptr && i < list->count; ++i)
        if (list->entries[i].value == value) return list->entries[i].text;
    return nullptr;
}

}  // namespace

HWND CreateToolTipWindow(HWND owner, int max_width) {
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, settings::GetResourceModule(), nullptr);
    // A width of 0 means the control's default: no message is sent. Setting a maximum width is
    // also what lets a tooltip break its text over several lines.
    if (tip != nullptr && max_width != 0) SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, max_width);
    return tip;
}

// Returns 0 for a null text, before anything is sent. A 1 tells that the request was sent; the
// control's own answer is dropped.
int AddToolTip(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const WCHAR* text) {
    if (text == nullptr) return 0;
    // A new tool starts with an empty rectangle and so shows nothing until SetToolTipRect gives it
    // a place.
    const RECT empty{};
    (void)SendTool(page, tooltip, TTM_ADDTOOLW, id, flags, &empty, text);
    return 1;
}

// Changes the text of a tool added earlier under the same page and id. A null text returns 0 and
// leaves the old text in place.
int SetToolTipText(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const WCHAR* text) {
    if (text == nullptr) return 0;
    (void)SendTool(page, tooltip, TTM_UPDATETIPTEXTW, id, flags, nullptr, text);
    return 1;
}

// Moves a tool in the page's client coordinates. Passing null has the same effect as passing an
// empty rectangle.
int SetToolTipRect(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect) {
    (void)SendTool(page, tooltip, TTM_NEWTOOLRECTW, id, flags, rect, nullptr);
    return 1;
}

// Collects the bits of the model's input trays. Trays 1, 2, 3 and 260 give 0x1 | 0x4 | 0x2 | 0 =
// 0x7. A missing context or main model gives 0, which CreateDevicePictureTips takes as "no tips".
uint32_t ComputeTrayMask(settings::ModelContext* context) {
    if (context == nullptr || context->main == nullptr) return 0;
    uint32_t mask = 0;
    const uint16_t count = settings::GetModelRecordCount(context->main, kInputTrayKind);
    // Directory positions count from 1, so the last one is count itself.
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelDirectoryEntry entry;
        // An entry that cannot be read is passed over; the other trays still count.
        if (settings::FindModelDirectoryEntry(context->main, kInputTrayKind, false, n, &entry) ==
            settings::kModelOk)
            mask |= TrayBit(entry.id);
    }
    return mask;
}

// First of three steps: this makes the record with mask and tooltip, AddDevicePictureTips then
// registers the tools, and UpdateDevicePictureTips places and fills them. The sheet's main page
// tooltip must be set beforehand.
BOOL CreateDevicePictureTips(HWND page) {
    SheetState* state = GetSheetState(page);
    if (state == nullptr) return FALSE;
    // A repeated call succeeds and keeps the first record, including the mask computed at that
    // time.
    if (GetDevicePictureTips(state) != nullptr) return TRUE;
    auto* tips = new (std::nothrow) DevicePictureTips{};
    if (tips == nullptr) return FALSE;
    tips->tray_mask = ComputeTrayMask(state->context);
    tips->tooltip = GetSheetTooltipWindow(state, kFrameMainPage);
    // Until SetDevicePictureTips succeeds the record belongs to this function, so a failure
    // deletes it here. Afterwards the sheet holds it until FreeDevicePictureTips.
    if (tips->tray_mask == 0 || tips->tooltip == nullptr || !SetDevicePictureTips(state, tips)) {
        delete tips;
        return FALSE;
    }
    return TRUE;
}

BOOL AddDevicePictureTips(HWND page) {
    auto* tips = static_cast<DevicePictureTips*>(GetDevicePictureTips(GetSheetState(page)));
    if (tips == nullptr) return FALSE;
    for (int row = 0; row < kTrayTipRows; ++row) {
        if ((tips->tray_mask & kTrayTipTable[row].mask_bit) == 0) continue;
        // The tray id doubles as the tool id, which is how the update finds the tool again. The
        // text is empty rather than null because AddToolTip refuses null.
        if (!AddToolTip(page, tips->tooltip, kTrayTipTable[row].tray_id, TTF_SUBCLASS, u"")) return FALSE;
    }
    return TRUE;
}

// Goes through the trays in the mask and sets place and text from the current settings. The first
// row that fails ends the call with FALSE; rows before it keep their new state and later ones
// their old.
BOOL UpdateDevicePictureTips(MessageRecord* record, HWND page) {
    SheetState* state = GetSheetState(page);
    auto* tips = static_cast<DevicePictureTips*>(GetDevicePictureTips(state));
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (record == nullptr || tips == nullptr || state->context == nullptr ||
        !GetPageDevmodes(page, &devmode, &printer_data))
        return FALSE;
    // The tray places are given within the device picture; a page without one measures
    // them from its own corner.
    POINT origin{0, 0};
    if (HWND picture = GetDlgItem(page, kDevicePicture)) {
        RECT box{};
        GetWindowRect(picture, &box);
        // GetWindowRect answers in screen coordinates while tools need the page's. The count is 2
        // because a RECT is handed over as its two corner points.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&box), 2);
        origin = {box.left, box.top};
    }
    for (int row = 0; row < kTrayTipRows; ++row) {
        const TrayTipRow& r = kTrayTipTable[row];
        if ((tips->tray_mask & r.mask_bit) == 0) continue;
        WORD type = 0;
        LONG size = 0;
        uint64_t installed = 0;
        if (settings::GetItemValue(r.installed_setting, devmode, printer_data, &type, &size, &installed) !=
            settings::kItemDone)
            return FALSE;
        // A tray that is not installed has its tool hidden, not removed, so it can come back when
        // the setting changes. Its text slot is left as it was.
        if (installed == 0) {
            const RECT empty{};
            (void)SetToolTipRect(page, tips->tooltip, r.tray_id, TTF_SUBCLASS, &empty);
            continue;
        }
        RECT place{};
        // The place is worked out first but sent only once the text is ready too, so a row that
        // fails halfway keeps its old place and text together.
        if (!GetTrayTipRect(state->context, r.geometry_setting, origin.x, origin.y, &place)) return FALSE;
        // The manual feed shows the name of its own choice in the paper source list instead of a
        // paper and media text.
        if (r.tray_id == kManualFeedTray) {
            const WCHAR* text = OptionTextOfValue(record, settings::kItemPaperSource, kManualFeedTray);
            if (text == nullptr) return FALSE;
            CopyToSlot(tips->texts[row], text);
        } else {
            // The lookup fills three setting ids; the tip needs the first, for the paper, and the
            // second, for the media.
            settings::DDMID first = 0, second = 0, third = 0;
            if (!GetDeviceLookups().tray_setting_ids(r.tray_id, &first, &second, &third) ||
                !GetTrayTipText(record, state->context, r.tray_id, static_cast<uint16_t>(first),
                                static_cast<uint16_t>(second), tips->texts[row]))
                return FALSE;
        }
        (void)SetToolTipRect(page, tips->tooltip, r.tray_id, TTF_SUBCLASS, &place);
        (void)SetToolTipText(page, tips->tooltip, r.tray_id, TTF_SUBCLASS, tips->texts[row]);
    }
    return TRUE;
}

BOOL FreeDevicePictureTips(SheetState* state) {
    auto* tips = static_cast<DevicePictureTips*>(GetDevicePictureTips(state));
    if (tips == nullptr) return FALSE;
    // The sheet's pointer is cleared right after the delete, so a second call finds no record and
    // returns FALSE.
    delete tips;
    (void)SetDevicePictureTips(state, nullptr);
    return TRUE;
}

// Follows a chain of model records: the setting's feature, its option 1, and the geometry record
// that option targets. With points (10, 20) and (40, 30) and an origin of (100, 50) the result is
// (110, 70)-(140, 80). `out` is written only on success.
BOOL GetTrayTipRect(settings::ModelContext* context, uint16_t geometry_setting, int x, int y, RECT* out) {
    if (context == nullptr || out == nullptr) return FALSE;
    uint16_t kind = 0;
    settings::ModelRecord* feature = nullptr;
    if (settings::FindOptionByValue(true, context->main, context->linked, geometry_setting, nullptr, &kind,
                                    &feature) != settings::kModelOk)
        return FALSE;
    // Ownership is taken as soon as each lookup succeeds, so the early returns below release what
    // was found so far.
    settings::ModelRecordPtr feature_owner(feature);
    settings::ModelRecord* option = nullptr;
    if (settings::GetFeatureOption(true, false, context->main, context->linked, feature, 1, &kind, &option) !=
        settings::kModelOk)
        return FALSE;
    settings::ModelRecordPtr option_owner(option);
    settings::ModelRecord* geometry = nullptr;
    if (settings::GetOptionTargetRecord(true, context->main, context->linked, option, &kind, &geometry) !=
        settings::kModelOk)
        return FALSE;
    settings::ModelRecordPtr geometry_owner(geometry);
    // Both the reported kind and the record's own must be geometry, since the static_cast below
    // checks nothing.
    if (kind != kGeometryKind || geometry->kind != kGeometryKind) return FALSE;
    const auto* size = static_cast<const settings::ModelSize*>(geometry);
    // Corners given the other way round still make the same rectangle.
    out->left = x + std::min(size->a.x, size->b.x);
    out->right = x + std::max(size->a.x, size->b.x);
    out->top = y + std::min(size->a.y, size->b.y);
    out->bottom = y + std::max(size->a.y, size->b.y);
    return TRUE;
}

// Chooses what the tip tells: kind 1 stands for the first paper choice, kinds 2 and 3 for the
// current paper and media. The choice comes from the code the tray record keeps for the given
// paper. `*kind` is set to 1 early, so it is changed even when the lookup then fails.
BOOL GetTrayTipKind(MessageRecord* record, settings::ModelContext* context, uint16_t tray_id,
                    uint16_t paper_value, uint16_t media_value, int* kind) {
    if (context == nullptr || kind == nullptr) return FALSE;
    *kind = 1;
    // The key is a view on the parameter's own two bytes, which stay valid for the whole call.
    const settings::ItemValueView key{&tray_id, sizeof tray_id};
    uint16_t record_kind = 0;
    settings::ModelRecord* tray = nullptr;
    if (settings::FindOptionByValue(true, context->main, context->linked, kInputTrayPseudoItem, &key,
                                    &record_kind, &tray) != settings::kModelOk)
        return FALSE;
    settings::ModelRecordPtr owner(tray);
    // Entries count from 1 and have no known end; kModelNotFound is what stops the loop. The first
    // entry with the paper decides.
    for (uint16_t n = 1;; ++n) {
        uint16_t paper = 0;
        const settings::ModelResult r = settings::GetTrayEntry(tray, n, &paper);
        if (r == settings::kModelNotFound) return TRUE;  // no entry of the paper: kind 1
        if (r != settings::kModelOk) return FALSE;
        if (paper != paper_value) continue;
        uint16_t code = 0;
        if (settings::GetTrayEntryCode(tray, n, &code) != settings::kModelOk) return FALSE;
        const bool swapped =
            TestSheetCapability(GetSheetState(GetMessageWindow(record)), kMediaCodesSwapped) != FALSE;
        // Code 3 accepts any media and code 0 gives kind 3 whatever the media. Codes 1 and 2 ask
        // for one media value: code 1 with media 2 gives kind 2 only when swapped, otherwise 1. An
        // unlisted code leaves kind 1.
        switch (code) {
            case 3: *kind = 2; break;
            case 1: *kind = media_value == (swapped ? 2 : 1) ? 2 : 1; break;
            case 2: *kind = media_value == (swapped ? 1 : 2) ? 2 : 1; break;
            case 0: *kind = 3; break;
            default: break;
        }
        return TRUE;
    }
}

// Reads the current paper and media values, lets GetTrayTipKind judge them and writes the matching
// text. `first_setting` is the paper setting and `second_setting` the media setting.
BOOL GetTrayTipText(MessageRecord* record, settings::ModelContext* context, uint16_t tray_id,
                    uint16_t first_setting, uint16_t second_setting, WCHAR (&out)[kTrayTipChars]) {
    uint64_t paper = 0, media = 0;
    if (!ReadSettingForMessage(record, first_setting, &paper) ||
        !ReadSettingForMessage(record, second_setting, &media))
        return FALSE;
    int kind = 1;
    if (!GetTrayTipKind(record, context, tray_id, static_cast<uint16_t>(paper), static_cast<uint16_t>(media),
                        &kind))
        return FALSE;
    // The name shown here is that of option 1 of the paper setting, not of the current selection,
    // because the tray does not take the selected paper and media together.
    if (kind == 1) {
        settings::ModelOptionEntry* entry = nullptr;
        settings::ModelApiError error{};
        if (!settings::GetItemOption(context, first_setting, 1, &entry, &error)) return FALSE;
        // The name lives inside the entry, so it is copied before the entry is released.
        CopyToSlot(out, entry->display_name.c_str());
        (void)settings::ReleaseItemOption(&entry);
        return TRUE;
    }
    const WCHAR* paper_text = nullptr;
    const WCHAR* media_text = nullptr;
    if (!GetCurrentOptionText(record, first_setting, &paper_text) ||
        !GetCurrentOptionText(record, second_setting, &media_text))
        return FALSE;
    CopyToSlot(out, paper_text);
    // The media text follows straight after the paper text and is cut to the room the slot has
    // left.
    AppendTextBounded(out, media_text, kTrayTipChars);
    return TRUE;
}

}  // namespace kelv::ui
