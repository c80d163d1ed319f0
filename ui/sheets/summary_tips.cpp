// The summary line under the settings preview and the tips over the preview's status
// icons. Texts are rebuilt from the settings at every activation and refresh; a failure
// leaves the previous text or tip in place.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework/summary_text.h"
#include "framework/tooltips.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_ids.h"
#include "settings/items/typed_values.h"
#include "settings/model/device_class.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/module_services.h"
#include "ui/settings_preview.h"
#include "ui/summary_tips.h"

namespace kelv::ui {
namespace {

constexpr uint64_t kSameAsPaper = 267;
constexpr uint64_t kBookletLayout = 2;
constexpr UINT kOutputSeparator = 9242;
constexpr UINT kZoomFormat = 9243;
constexpr UINT kZoomNotShown = 9244;
constexpr UINT kWatermarkLabel = 481;
constexpr UINT kLabelSeparator = 5314;
constexpr UINT kLineSeparator = 5315;
constexpr UINT kPageAnnotationLabel = 5122;
constexpr UINT kPageAnnotationOn = 5316;
constexpr int kTipMaxWidth = 256;
constexpr settings::CapabilityId kFinishingIcon = 0x8000000;

// Resource string `id` of at most `units` units; empty when missing.
template <size_t N>
bool LoadText(UINT id, WCHAR (&buffer)[N], int units) {
    // An empty array could not hold even the terminator written below, and a size of 0 would make
    // LoadStringW store a pointer in the buffer instead of text.
    static_assert(N > 0);
    buffer[0] = 0;
    // One unit more than `units` makes room for the terminator, capped at the array size: 7 units
    // into a WCHAR[8] pass 8.
    return LoadStringW(settings::GetResourceModule(), id, buffer, std::min(units + 1, static_cast<int>(N))) > 0;
}

bool ReadValue(const MessageRecord* record, uint16_t setting, uint64_t* value) {
    *value = 0;
    return ReadSettingForMessage(record, setting, value) != FALSE;
}

// The current choice of `setting` shortened like a paper name, appended to `out`.
bool AppendChoice(const MessageRecord* record, uint16_t setting, bool shorten, WCHAR (&out)[kSummaryChars]) {
    // The choice is shortened in a local copy, so a failure in the lookup or in the shortening
    // leaves `out` as it was.
    const WCHAR* choice = nullptr;
    if (!GetCurrentOptionText(record, setting, &choice) || choice == nullptr) return false;
    WCHAR copy[kSummaryChars] = {};
    AppendTextBounded(copy, choice, kSummaryChars);
    if (shorten && !StripValueDetail(copy, 1)) return false;
    AppendTextBounded(out, copy, kSummaryChars);
    return true;
}

bool IsDeviceClass3Or4(const MessageRecord* record) {
    // A record without a model context counts as neither class, so the caller carries on as for an
    // ordinary device.
    settings::ModelContext* context = GetMessageModelContext(record);
    return context != nullptr && settings::IsDeviceClass3Or4(context->main) != FALSE;
}

// The control's window rectangle in the dialog's client coordinates.
RECT ControlRect(HWND dialog, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    // A null source window means screen coordinates, and the count of 2 converts both corners of
    // the rectangle in one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// ---- tip entries ----

class EntryBuilder {
  public:
    // Lines are collected in work_ and reach the entry only through Finish. A build that stops
    // halfway therefore leaves the entry empty with has_text 0, never half filled. The builder
    // keeps both pointers, so context and entry must outlive it.
    EntryBuilder(settings::ModelContext* context, SummaryTipEntry* entry) : context_(context), entry_(entry) {
        entry_->has_text = 0;
        entry_->text[0] = 0;
    }
    // One line of the setting's choice for `value`.
    bool Option(uint16_t setting, settings::ItemValueType type, uint64_t value) {
        // The separator is added before it is known whether the option exists. If the lookup fails
        // it stays behind in work_, but BuildEntry then skips Finish, so the entry never receives
        // it.
        Separate();
        return AppendOptionText(context_, setting, -3, work_, type, value) != FALSE;
    }
    // A line of resource strings and texts; every string must load.
    bool Strings(std::initializer_list<UINT> ids, const WCHAR* tail) {
        // The line is put together apart from work_, so a string that fails to load adds neither a
        // separator nor part of a line.
        WCHAR part[kSummaryTipChars] = {};
        WCHAR line[kSummaryTipChars] = {};
        for (UINT id : ids) {
            if (!LoadText(id, part, kSummaryTipChars - 1)) return false;
            AppendTextBounded(line, part, kSummaryTipChars);
        }
        if (tail != nullptr) AppendTextBounded(line, tail, kSummaryTipChars);
        Separate();
        AppendTextBounded(work_, line, kSummaryTipChars);
        return true;
    }
    // A builder that added nothing leaves its entry cleared and still succeeds.
    bool Finish() {
        if (work_[0] == 0) return true;
        std::memcpy(entry_->text, work_, sizeof work_);
        entry_->has_text = 1;
        return true;
    }

  private:
    void Separate() {
        // The first line gets no separator. A separator string that cannot be loaded is no
        // failure; the lines then follow each other directly.
        if (work_[0] == 0) return;
        WCHAR separator[kSummaryTipChars] = {};
        if (LoadText(kLineSeparator, separator, kSummaryTipChars - 1))
            AppendTextBounded(work_, separator, kSummaryTipChars);
    }
    settings::ModelContext* context_;
    SummaryTipEntry* entry_;
    WCHAR work_[kSummaryTipChars] = {};
};

// Chooses the lines of one tip by its index. In each condition the left side is true when a
// setting has nothing to show, which skips the line and still counts as success; otherwise the
// line must be added or the whole entry fails. The operands run left to right, so their order is
// the order of the lines, and the first failure stops the rest. An index above 5 fails, so
// kSummaryTipCount cannot exceed 6 without a new case.
bool BuildEntry(int index, settings::ModelContext* context, const PreviewInputs& in, bool fax_job,
                bool finishing_icon, SummaryTipEntry* entry) {
    using settings::kTypeByte;
    using settings::kTypeInt16;
    using settings::kTypeOnOff;
    EntryBuilder b(context, entry);
    bool ok = true;
    switch (index) {
        case 0:
            ok = b.Option(7, kTypeInt16, in.orientation) &&
                 (in.setting437 == 0 || b.Option(437, kTypeByte, in.setting437));
            break;
        case 1:
            // For a fax job no line is added, and Finish still succeeds with an empty entry.
            ok = fax_job || b.Option(18, kTypeOnOff, in.collate);
            break;
        case 2:
            // The finishing icon brings in settings 404, 405 and 406 and drops the line for
            // setting 332; settings 1313 and 458 are shown either way.
            if (finishing_icon) {
                ok = (in.setting1313 == 0 || b.Option(1313, kTypeOnOff, 1)) &&
                     (in.setting404 != 1 || b.Option(404, kTypeInt16, 1)) &&
                     (in.setting405 != 1 || b.Option(405, kTypeInt16, 1)) &&
                     (in.setting406 != 1 || b.Option(406, kTypeInt16, 1)) &&
                     (in.banner_sheet != 1 || b.Option(458, kTypeByte, 1));
            } else {
                ok = (in.setting1313 == 0 || b.Option(1313, kTypeOnOff, 1)) &&
                     (in.banner == 0 || b.Option(332, kTypeByte, in.banner)) &&
                     (in.banner_sheet != 1 || b.Option(458, kTypeByte, 1));
            }
            break;
        case 3:
            ok = (in.watermark_name == nullptr || in.watermark_name[0] == 0 ||
                  b.Strings({kWatermarkLabel, kLabelSeparator}, in.watermark_name)) &&
                 (in.settings1296_1301 == 0 ||
                  b.Strings({kPageAnnotationLabel, kLabelSeparator, kPageAnnotationOn}, nullptr)) &&
                 (in.setting339 != 1 || b.Option(339, kTypeByte, 1));
            break;
        case 4:
            // Only staple values 9 and 10 and punch value 5 produce lines. With staple 9, punch 0
            // and setting1330 0 the tip is the single line for setting 320.
            ok = ((in.staple != 9 && in.staple != 10) || b.Option(320, kTypeInt16, in.staple)) &&
                 (in.punch != 5 || b.Option(341, kTypeInt16, 5)) &&
                 (in.setting1330 == 0 || b.Option(1330, kTypeOnOff, 1));
            break;
        case 5:
            ok = in.setting448 == 0 || b.Option(448, kTypeByte, in.setting448);
            break;
        default:
            return false;
    }
    return ok && b.Finish();
}

}  // namespace

// Guards wsprintfW, which would read a missing argument for any further conversion. "%3u%%"
// passes, since the doubled percent sign takes no argument. "%s", "%u %u" and a text without a
// number are refused.
BOOL IsSingleUnsignedFormat(const WCHAR* format) {
    if (format == nullptr) return FALSE;
    int numbers = 0;
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != u'%') continue;
        ++p;
        if (*p == u'%') continue;
        while (*p == u'-' || *p == u'0' || *p == u'#') ++p;
        // Widths of up to two digits pass, so "%99u" is accepted and "%100u" is refused at its
        // third digit. This bounds the length of the formatted text.
        for (int digits = 0; *p >= u'0' && *p <= u'9'; ++p)
            if (++digits > 2) return FALSE;
        if (*p == u'l') ++p;
        // A percent sign at the end of the text stops here on the terminator, so the loop never
        // steps past the end of the string.
        if (*p != u'u') return FALSE;
        ++numbers;
    }
    return numbers == 1 ? TRUE : FALSE;
}

// Builds the line from left to right: paper, output paper if it differs, then the zoom or the text
// that replaces it. On FALSE `out` may already hold the first parts, so a caller has to discard
// it, as SummaryTextHandler does with its local buffer.
BOOL BuildSummaryText(const MessageRecord* record, WCHAR (&out)[kSummaryChars]) {
    out[0] = 0;
    settings::ModelContext* context = GetMessageModelContext(record);
    if (context == nullptr) return FALSE;
    // The paper name is shortened only when the context has no paper list, while the output paper
    // below is shortened in either case.
    if (!AppendChoice(record, settings::kItemPaperSize, !settings::HasPaperList(context), out)) return FALSE;
    uint64_t output = 0, pages = 0, layout = 0;
    if (!ReadValue(record, settings::kItemOutputPaperSize, &output)) return FALSE;
    if (output != kSameAsPaper) {
        WCHAR separator[8] = {};
        if (!LoadText(kOutputSeparator, separator, 7)) return FALSE;
        AppendTextBounded(out, separator, kSummaryChars);
        if (!AppendChoice(record, settings::kItemOutputPaperSize, true, out)) return FALSE;
    }
    if (!ReadValue(record, settings::kItemPagesPerSheet, &pages) ||
        !ReadValue(record, settings::kItemPageLayout, &layout))
        return FALSE;
    WCHAR zoom_text[16] = {};
    // With 4 pages per sheet, or with the booklet layout even at 1 page, the text of string 9244
    // is appended and the zoom is not read at all.
    if (pages != 1 || layout == kBookletLayout) {
        if (!LoadText(kZoomNotShown, zoom_text, 15)) return FALSE;
        AppendTextBounded(out, zoom_text, kSummaryChars);
        return TRUE;
    }
    DWORD zoom = 0;
    // The format comes from the resource module: only a text taking the one number is used.
    if (!LoadText(kZoomFormat, zoom_text, 15) || !IsSingleUnsignedFormat(zoom_text) ||
        !GetZoomPercent(record, &zoom))
        return FALSE;
    // wsprintfW writes at most 1024 characters, so with the terminator the result fits whatever
    // the format holds.
    WCHAR formatted[1025] = {};
    wsprintfW(formatted, zoom_text, static_cast<unsigned>(zoom));
    AppendTextBounded(out, formatted, kSummaryChars);
    return TRUE;
}

// The kind's default handler runs first, and its result is returned on every path, so the summary
// work below never changes how the message is answered.
int32_t SummaryTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const ControlHandler kind_default = GetKindDefaultHandler(record);
    const int32_t result =
        kind_default != nullptr ? kind_default(record, message, wparam, lparam, descriptor, kind_data) : 0;
    HWND dialog = GetMessageWindow(record);
    SheetState* state = GetSheetState(dialog);
    HWND control = GetDlgItem(dialog, kSummaryControl);
    if (state == nullptr || control == nullptr) return result;
    // For these device classes the control is hidden once at WM_INITDIALOG, and neither its text
    // nor its tip is handled afterwards.
    if (IsDeviceClass3Or4(record)) {
        if (message == WM_INITDIALOG) ShowWindow(control, SW_HIDE);
        return result;
    }
    int16_t frame_kind = 0;
    (void)GetMessageFrameKind(record, &frame_kind);
    HWND tooltip = GetSheetTooltipWindow(state, static_cast<uint16_t>(frame_kind));
    if (message == WM_INITDIALOG) {
        (void)SetSheetTipText(state, u"");
        // The tool is registered here with an empty text, because the refresh branch only moves
        // and renames an existing tool.
        if (tooltip != nullptr) (void)AddToolTip(dialog, tooltip, kSummaryControl, TTF_SUBCLASS, u"");
    } else if (IsActivationOrRefresh(message, lparam)) {
        WCHAR text[kSummaryChars] = {};
        // Returning before the control or the tip is touched is what keeps the earlier line on
        // screen when a setting cannot be read.
        if (!BuildSummaryText(record, text)) return result;
        SetWindowTextW(control, text);
        if (tooltip != nullptr) {
            // The rectangle is measured again at each refresh, so the tip follows the control if
            // it was moved or resized.
            const RECT place = ControlRect(dialog, control);
            (void)SetToolTipRect(dialog, tooltip, kSummaryControl, TTF_SUBCLASS, &place);
            // A line too long for the sheet's copy leaves the tip its previous text.
            (void)SetSheetTipText(state, text);
            WCHAR* tip = nullptr;
            if (GetSheetTipText(state, &tip))
                (void)SetToolTipText(dialog, tooltip, kSummaryControl, TTF_SUBCLASS, tip);
        }
    }
    return result;
}

// Finds the option whose value equals `value` and appends label, separator and choice to `text`. A
// string_id of -3 takes the item's own name as label, another one loads that resource string.
// Without a matching option the result is FALSE and `text` is unchanged, which makes the tip entry
// being built fail.
BOOL AppendOptionText(settings::ModelContext* context, uint16_t setting, int string_id,
                      WCHAR (&text)[kSummaryTipChars], settings::ItemValueType type, uint64_t value) {
    WORD list_kind = 0, count = 0;
    WCHAR* name = nullptr;
    settings::ModelRecord* item = nullptr;
    settings::ModelApiError error{};
    // Only the option count and the name are used later, so the item record is released at once.
    // The name is a separate global allocation and is freed after it has been copied into the
    // label.
    if (context == nullptr || !settings::GetItemModelRecord(context, setting, &list_kind, &count, &name, &item, &error))
        return FALSE;
    (void)settings::ReleaseItemModelRecord(item);
    WCHAR label[kSummaryTipChars] = {};
    if (string_id != -3) {
        (void)LoadText(static_cast<UINT>(string_id), label, kSummaryTipChars - 1);
    } else if (name != nullptr) {
        AppendTextBounded(label, name, kSummaryTipChars);
    }
    if (name != nullptr) GlobalFree(name);
    // Options are numbered from 1, so `count` itself is the last valid number.
    for (WORD n = 1; n <= count; ++n) {
        settings::ModelOptionEntry* entry = nullptr;
        if (!settings::GetItemOption(context, setting, n, &entry, &error)) return FALSE;
        uint64_t slot = 0;
        // The zeroed slot takes at most 8 bytes of the stored value. A one-byte value of 5 thus
        // becomes 5 with clear upper bytes before the typed comparison.
        std::memcpy(&slot, entry->value.data(), std::min(entry->value.size(), sizeof slot));
        const bool match = settings::CompareTypedValues(type, &slot, &value) == 0;
        if (match) {
            std::u16string_view choice = entry->display_name;
            // Only the part from the last carriage return on is dropped: "A\rB" is shown as "A".
            if (const size_t cr = choice.rfind(u'\r'); cr != std::u16string_view::npos) choice = choice.substr(0, cr);
            // A string view need not end in a terminator, least of all after the cut, so an owned
            // string supplies one for the append. The view is also not used once the entry has
            // been released below.
            const std::u16string shown(choice);
            WCHAR separator[kSummaryTipChars] = {};
            (void)LoadText(kLabelSeparator, separator, kSummaryTipChars - 1);
            AppendTextBounded(text, label, kSummaryTipChars);
            AppendTextBounded(text, separator, kSummaryTipChars);
            AppendTextBounded(text, shown.c_str(), kSummaryTipChars);
        }
        (void)settings::ReleaseItemOption(&entry);
        if (match) return TRUE;
    }
    return FALSE;
}

// Failed checks leave the block untouched. Otherwise the entries are rebuilt in index order and
// the first failure ends the loop: earlier entries are new, the failed one is empty and later ones
// keep their former content.
BOOL BuildSummaryTipTexts(HWND dialog, settings::DriverDevmode* devmode, SummaryTipBlock* block) {
    SheetState* state = GetSheetState(dialog);
    PreviewInputs inputs;
    if (block == nullptr || state == nullptr || state->context == nullptr ||
        GatherPreviewInputs(devmode, dialog, &inputs) != kPreviewReadDone)
        return FALSE;
    const bool fax_job = settings::IsFaxJob(state->context->main, devmode) != FALSE;
    const bool finishing_icon = TestSheetCapability(state, kFinishingIcon) != FALSE;
    for (int j = 0; j < kSummaryTipCount; ++j)
        if (!BuildEntry(j, state->context, inputs, fax_job, finishing_icon, &block->entries[j])) return FALSE;
    return TRUE;
}

// Prepares the block and the tools that UpdateSummaryTips relies on. The sheet state owns the
// block until FreeSummaryTips deletes it. A block already present is reused, so several pages of a
// sheet can share it, while the tooltip window is kept per frame kind.
BOOL CreateSummaryTips(MessageRecord* record) {
    HWND dialog = GetMessageWindow(record);
    SheetState* state = GetSheetState(dialog);
    if (state == nullptr) return FALSE;
    auto* block = static_cast<SummaryTipBlock*>(GetSummaryTips(state));
    if (block == nullptr) {
        block = new (std::nothrow) SummaryTipBlock{};
        if (block == nullptr) return FALSE;
        // The block is deleted here only because the state did not take it; after a successful
        // call it must stay, even if a later step fails.
        if (!SetSummaryTips(state, block)) {
            delete block;
            return FALSE;
        }
    }
    int16_t frame_kind = 0;
    (void)GetMessageFrameKind(record, &frame_kind);
    HWND tooltip = GetSheetTooltipWindow(state, static_cast<uint16_t>(frame_kind));
    if (tooltip == nullptr) {
        tooltip = CreateToolTipWindow(dialog, kTipMaxWidth);
        if (tooltip == nullptr || !SetSheetTooltipWindow(state, static_cast<uint16_t>(frame_kind), tooltip))
            return FALSE;
    }
    // Tool ids run upward from kSummaryTipFirstTool, and UpdateSummaryTips computes the same ids
    // to reach these tools. In a new block the texts are still empty.
    for (int j = 0; j < kSummaryTipCount; ++j)
        if (!AddToolTip(dialog, tooltip, kSummaryTipFirstTool + static_cast<UINT_PTR>(j), TTF_SUBCLASS, block->entries[j].text))
            return FALSE;
    return TRUE;
}

// Returns FALSE without changing anything until CreateSummaryTips has supplied both the block and
// the tooltip window for this frame kind.
BOOL UpdateSummaryTips(MessageRecord* record, int32_t icon_control_id) {
    HWND dialog = GetMessageWindow(record);
    SheetState* state = GetSheetState(dialog);
    auto* block = static_cast<SummaryTipBlock*>(GetSummaryTips(state));
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    int16_t frame_kind = 0;
    if (block == nullptr || !GetPageDevmodes(dialog, &devmode, &printer_data) ||
        !GetMessageFrameKind(record, &frame_kind))
        return FALSE;
    HWND tooltip = GetSheetTooltipWindow(state, static_cast<uint16_t>(frame_kind));
    HWND control = GetDlgItem(dialog, icon_control_id);
    if (tooltip == nullptr || control == nullptr) return FALSE;
    // A failed rebuild is remembered but does not end the update, so areas and texts still follow
    // whatever the block now holds.
    BOOL ok = BuildSummaryTipTexts(dialog, devmode, block);
    const RECT box = ControlRect(dialog, control);
    for (int j = 0; j < kSummaryTipCount; ++j) {
        // An entry without text keeps this empty rectangle, so the pointer can never be over its
        // tool and no tip appears.
        RECT place{};
        if (block->entries[j].has_text != 0) {
            // Icons lie in columns of four, filled from top to bottom. Entry 5 falls in column 1,
            // row 1, so its 32 by 32 area starts 36 to the right of the control's left edge and 32
            // below its top.
            place.left = box.left + 34 * (j / 4) + 2;
            place.top = box.top + 32 * (j % 4);
            place.right = place.left + 32;
            place.bottom = place.top + 32;
        }
        const UINT_PTR tool = kSummaryTipFirstTool + static_cast<UINT_PTR>(j);
        if (!SetToolTipRect(dialog, tooltip, tool, TTF_SUBCLASS, &place) ||
            !SetToolTipText(dialog, tooltip, tool, TTF_SUBCLASS, block->entries[j].text))
            ok = FALSE;
    }
    return ok;
}

// The stored pointer is cleared after the delete, so a second call finds no block and returns
// FALSE instead of deleting it twice.
BOOL FreeSummaryTips(SheetState* state) {
    auto* block = static_cast<SummaryTipBlock*>(GetSummaryTips(state));
    if (block == nullptr) return FALSE;
    delete block;
    (void)SetSummaryTips(state, nullptr);
    return TRUE;
}

}  // namespace kelv::ui
