// The sample sheet run as printing preferences: the printers folder's sheet host calls
// the sample's callback, which adds the framework's property pages of the sample windows
// and keeps the callback and page handles in the sheet, so that an apply reports its
// result as a driver's sheet does.
#include "sample/sample_sheet.h"

#include <cstring>
#include <set>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/illustrations.h"
#include "framework/page_lists.h"
#include "framework/page_records.h"
#include "framework/tooltips.h"
#include "framework/window_life_cycle.h"
#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "sample_procedures.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/typed_values.h"
#include "settings/services/settings_utilities.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/storage/printer_data.h"
#include "ui/summary_tips.h"
#include "win/commctrl.h"
#include "win/compstui.h"

namespace kelv::ui::sample {
namespace {

// Private message that SampleMessage posts to a page when it is activated and answers itself,
// without passing it to the framework.
constexpr UINT kTakePicture = WM_APP + 1;

// What the sheet callback and the page procedures need from RunSampleSheet. The pointers are
// borrowed from that call's locals. The sheet state points at handles while the sheet is open, so
// the Run has to outlive the sheet. At most seven of the eight handles are filled, which leaves a
// null at the end.
struct Run {
    const SampleOptions* options = nullptr;
    SampleResult* result = nullptr;
    SheetState* state = nullptr;
    PROPSHEETPAGEW* pages = nullptr;
    uint16_t page_count = 0;
    HANDLE handles[8] = {};
};
// Set only while RunSampleSheet has its sheet open, and null otherwise. SampleCallback uses it
// without a check, so it must be set before the sheet is opened. One global means one sheet at a
// time.
Run* g_run = nullptr;

// Works on UTF-16 units, so a character outside ASCII becomes one question mark, or two if it is a
// surrogate pair.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Finds the template number that names the files, writes them if a folder is given, and then calls
// page_shown. The call comes last and does not depend on the folder, so a run without pictures
// still reports its pages. A window missing from the template list gets number 0.
void TakePicture(HWND page, uint32_t window_number) {
    if (g_run == nullptr) return;
    uint16_t template_id = 0;
    uint32_t count = 0;
    const SampleTemplate* templates = SampleTemplates(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (templates[i].window->number == window_number) template_id = templates[i].template_id;
    const std::string& dir = g_run->options->snapshot_dir;
    if (!dir.empty()) {
        const std::string base = dir + "/page-" + std::to_string(template_id);
        // A page is pictured with the sheet's frame around it; a nested page with its own.
        if (testhooks::SnapshotWindowPng(GetParent(page), base + ".png")) g_run->result->written.push_back(base + ".png");
        // A listing that cannot be opened is left out of the written files and does not stop the
        // run.
        if (FILE* listing = std::fopen((base + ".txt").c_str(), "w")) {
            const std::string text = testhooks::SnapshotWindow(page);
            std::fwrite(text.data(), 1, text.size(), listing);
            std::fclose(listing);
            g_run->result->written.push_back(base + ".txt");
        }
    }
    if (g_run->options->page_shown != nullptr) g_run->options->page_shown(page, window_number, g_run->options->context);
}

LONG CALLBACK SampleCallback(PPROPSHEETUI_INFO info, LPARAM lparam) {
    Run* run = g_run;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        run->state->comprop_callback = reinterpret_cast<void*>(info->pfnComPropSheet);
        run->state->comprop_handle = info->hComPropSheet;
        uint16_t added = 0;
        // The bound stops one short of the array, so the handle list keeps its closing null even
        // with more than seven pages.
        for (uint16_t i = 0; i < run->page_count && i < std::size(run->handles) - 1; ++i) {
            HPROPSHEETPAGE page = CreatePropertySheetPageW(&run->pages[i]);
            const LONG_PTR handle = page != nullptr ? info->pfnComPropSheet(info->hComPropSheet,
                                                                           CPSFUNC_ADD_HPROPSHEETPAGE,
                                                                           reinterpret_cast<LPARAM>(page), 0)
                                                    : 0;
            // A page the sheet did not take still belongs to this code and is destroyed here. The
            // loop then ends, but the pages added before it stay, and one of them is enough for
            // the sheet to open.
            if (handle == 0) {
                if (page != nullptr) DestroyPropertySheetPage(page);
                break;
            }
            run->handles[added++] = reinterpret_cast<HANDLE>(handle);
        }
        run->state->page_handles = run->handles;
        // Cancel is the result until a SET_RESULT call replaces it, so a sheet closed without an
        // apply reports cancel.
        info->Result = CPSUI_CANCEL;
        return added != 0 ? 1 : -1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
        info->Result = static_cast<ULONG_PTR>(reinterpret_cast<const SETRESULT_INFO*>(lparam)->Result);
        return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;
    default: return -1;
    }
}

// Every setting the sample's windows show, once.
std::set<uint16_t> ShownSettings() {
    // A set, because several controls may be bound to one setting. Its ascending order is also the
    // order of the reported changes.
    std::set<uint16_t> shown;
    uint32_t count = 0;
    const WndInfo* const* windows = SampleWindows(&count);
    for (uint32_t w = 0; w < count; ++w) {
        const ControlTable* table = windows[w]->table;
        for (uint16_t c = 0; c < table->count; ++c)
            for (int32_t b = 0; b < table->controls[c].bound_count; ++b)
                shown.insert(static_cast<uint16_t>(table->controls[c].bound_ids[b] & 0xFFFF));
    }
    return shown;
}

// A string item's text: the item's bytes may sit at any offset of the settings.
std::u16string StringItem(uint64_t slot, LONG size) {
    std::u16string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(slot));
    // Copies two bytes at a time because the address may be odd. It stops at a zero unit or when
    // fewer than two bytes remain: with size 5 it reads at 0 and 2 and leaves the last byte. A
    // null address gives an empty text.
    for (LONG at = 0; bytes != nullptr && at + 1 < size; at += 2) {
        char16_t c = 0;
        std::memcpy(&c, bytes + at, 2);
        if (c == 0) break;
        text += c;
    }
    return text;
}

// Text of a setting in one snapshot, made for comparing and showing. For a string the slot holds
// the address of the text; for the other types the slot holds the value, so its own address is
// passed on. Strings are quoted so that an empty one is still visible, and a value that cannot be
// read or formatted becomes a question mark.
std::string ValueText(uint16_t setting, const SettingsSnapshot& snapshot) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, snapshot.devmode, snapshot.printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return "?";
    WCHAR text[300] = {};
    if (type == settings::kTypeString) {
        return "\"" + Narrow(StringItem(slot, size)) + "\"";
    }
    if (!settings::FormatTypedValueText(type, &slot, text, 300)) return "?";
    return Narrow(text);
}

}  // namespace

INT_PTR SampleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, uint32_t window_number,
                      uint16_t frame_kind) {
    if (message == kTakePicture) {
        TakePicture(window, window_number);
        return TRUE;
    }
    // The framework handles the activation first. The picture request is posted, not sent, so it
    // is taken from the queue only after this activation message has returned.
    const INT_PTR answer =
        DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(window_number), frame_kind);
    // The picture once the page shows what its activation wrote.
    if (g_run != nullptr && message == WM_NOTIFY && GetNotificationCode(message, lparam) == kPsnSetActive)
        PostMessageW(window, kTakePicture, 0, 0);
    return answer;
}

int32_t AboutIconHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor* descriptor,
                         const void*) {
    // The system icon is shared, so nothing has to destroy it when the page closes.
    if (message == WM_INITDIALOG && record != nullptr && descriptor != nullptr)
        SendDlgItemMessageW(record->window, descriptor->control_id, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    return 0;
}

int32_t DevicePictureHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    // The illustration handler runs first and its result is what the caller gets, whatever happens
    // to the tips. The tips are made once at initialisation and brought up to date at each
    // activation, since the settings may have changed on another page.
    const int32_t result = IllustrationHandler(record, message, wparam, lparam, descriptor, kind_data);
    HWND page = GetMessageWindow(record);
    if (page == nullptr) return result;
    if (message == WM_INITDIALOG) {
        if (CreateDevicePictureTips(page)) (void)AddDevicePictureTips(page);
    } else if (message == WM_NOTIFY && GetNotificationCode(message, lparam) == kPsnSetActive) {
        (void)UpdateDevicePictureTips(record, page);
    }
    return result;
}

int32_t BookletIllustrationHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = IllustrationHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (record == nullptr || descriptor == nullptr || !IsActivationOrRefresh(message, lparam)) return result;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // A layout that cannot be read counts as no booklet, so the picture is hidden. With the value
    // 0 it is hidden too, and with 2 it is shown.
    const bool booklet =
        settings::GetItemValue(settings::kItemPageLayout, record->devmode, record->printer_data, &type, &size,
                               &slot) == settings::kItemDone &&
        settings::GetTypedValueAsInt(type, &slot) != 0;
    (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id), booklet ? kStateShow : kStateHidden);
    return result;
}

int32_t SecondOptionCheckHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND window = record->window;
    const int32_t id = descriptor->control_id;
    // Turns the box over without touching the setting. On a click that leaves the box ticked, the
    // first flip unticks it, the default handler therefore takes option 1, and the second flip
    // restores the tick. When the page is shown with option 1, the default handler leaves the box
    // unticked and the single flip ticks it.
    auto flip = [&] {
        CheckDlgButton(window, id, IsDlgButtonChecked(window, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    };
    const bool click = message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED;
    const bool shown = IsActivationOrRefresh(message, lparam);
    // The framework ticks a box for option 0: the box is turned over on the way in and out.
    if (click) flip();
    const int32_t result = DefaultCheckHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (click || shown) flip();
    if (shown) {
        // The box names what a tick chooses: the second option, or the setting itself
        // where that option is only "On".
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        if (list != nullptr && list->count == 2 && list->entries != nullptr && list->entries[1].text != nullptr) {
            std::u16string text = list->entries[1].text;
            // Only the part after the last carriage return is used, so "A\rB" gives "B"; a text
            // without one is used whole.
            const size_t cut = text.rfind(u'\r');
            if (cut != std::u16string::npos) text = text.substr(cut + 1);
            if (text == u"On")
                if (const WCHAR* title = GetBoundSettingTitle(window, descriptor, 0); title != nullptr && *title)
                    text = title;
            SetDlgItemTextW(window, id, text.c_str());
        }
    }
    return result;
}

int32_t ProfilePathHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void*) {
    if (record == nullptr || descriptor == nullptr || !IsActivationOrRefresh(message, lparam)) return 0;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    std::u16string path;
    if (settings::GetItemValue(static_cast<uint16_t>(descriptor->bound_ids[0] & 0xFFFF), record->devmode,
                               record->printer_data, &type, &size, &slot) == settings::kItemDone &&
        type == settings::kTypeString)
        path = StringItem(slot, size);
    // Also runs when the item is not a string or cannot be read; the empty path then clears what
    // the control showed before.
    SetDlgItemTextW(record->window, descriptor->control_id, path.c_str());
    return 0;
}

// Loads the printer's defaults into a snapshot, builds the window table, root page record and
// pages from it, runs the sheet, and then compares the record's initial and current settings. On a
// failure before the sheet opens, error is set and answer stays -1. Once the snapshot exists,
// failures fall through to the shared clean-up at the end instead of returning.
SampleResult RunSampleSheet(HANDLE printer, const std::u16string& name, const SampleOptions& options) {
    SampleResult result;
    settings::ModelContext* context = settings::OpenModelContext(printer);
    if (context == nullptr) {
        result.error = "the printer's model data cannot be read";
        return result;
    }
    SettingsSnapshot defaults;
    if (!InitSettingsSnapshot(&defaults)) {
        (void)settings::CloseModelContext(context);
        result.error = "out of memory";
        return result;
    }
    (void)settings::FillDefaultSettings(context, defaults.devmode, defaults.printer_data, name.c_str());
    (void)settings::LoadPrinterData(printer, defaults.printer_data, context);

    // The sheet state takes a writable pointer to the name, so it points into this copy, which
    // must stay alive and unchanged while the state is in use.
    std::u16string printer_name = name;
    SheetState state;
    state.printer_name = printer_name.data();
    state.printer = printer;
    state.context = context;
    state.editable = options.read_only ? 0 : 1;
    state.sheet_kind = kSheetKindDocument;
    (void)LoadSheetHelpFile(&state);
    uint32_t count = 0;
    const WndInfo* const* windows = SampleWindows(&count);
    WindowTable* table = CreateWindowTable(windows, count);
    state.window_table = table;
    // Each step is skipped if the one before it failed, so the single test of run.pages below
    // covers the table, the root record and the pages.
    PageRecord* root = table != nullptr ? CreatePageRecord(nullptr, &state, &defaults, nullptr) : nullptr;
    Run run;
    run.options = &options;
    run.result = &result;
    run.state = &state;
    run.pages = root != nullptr ? BuildPropertyPages(windows, &state, count, &run.page_count) : nullptr;
    if (run.pages == nullptr) {
        result.error = "the sheet's pages cannot be made";
    } else {
        // The pages share one root record through lParam, so an edit on one page is seen by the
        // others. The module handle tells the system where to find the dialog templates.
        for (uint16_t i = 0; i < run.page_count; ++i) {
            run.pages[i].hInstance = settings::GetResourceModule();
            run.pages[i].lParam = reinterpret_cast<LPARAM>(root);
        }
        g_run = &run;
        // The printers folder owns the sheet, as it does for printing preferences.
        HWND folder = testhooks::CreateHeadlessWindow(false);
        SetWindowTextW(folder, u"Printers");
        platform::DriverSheetRequest request;
        request.owner = folder;
        request.driver = SampleCallback;
        request.kind = platform::SheetHostKind::kPrintingPreferences;
        request.printer = printer;
        request.printer_name = name;
        request.read_only = options.read_only;
        result.result = CPSUI_CANCEL;
        result.answer = platform::OpenDriverSheet(request, &result.result);
        DestroyWindow(folder);
        // Cleared before run goes out of scope, so a late page message cannot reach a dead Run.
        g_run = nullptr;
        // Has to come before the root record is freed below, as both snapshots belong to it. A
        // setting is listed when its text differs, for example "a" -> "b" with the quotes for a
        // string.
        for (uint16_t setting : ShownSettings()) {
            const std::string before = ValueText(setting, root->initial);
            const std::string after = ValueText(setting, root->current);
            if (before != after) result.changes.emplace_back(setting, before + " -> " + after);
        }
    }
    if (run.pages != nullptr) GlobalFree(run.pages);
    (void)FreePageTitles(&state);
    (void)FreeDevicePictureTips(&state);
    (void)FreeSummaryTips(&state);
    // The slot is set to null after the window is destroyed, so the state does not keep a dead
    // handle.
    for (uint16_t kind : {kFrameMainPage, kFrameModalDialog}) {
        if (HWND tip = GetSheetTooltipWindow(&state, kind)) DestroyWindow(tip);
        (void)SetSheetTooltipWindow(&state, kind, nullptr);
    }
    // The record was made from the state and the defaults and its windows come from the table, so
    // it goes first, then the table, the defaults and last the model context.
    if (root != nullptr) (void)FreePageRecord(&root);
    if (table != nullptr) (void)FreeWindowTable(table);
    state.window_table = nullptr;
    state.printer_name = nullptr;
    (void)FreeSettingsSnapshot(&defaults);
    (void)settings::CloseModelContext(context);
    return result;
}

}  // namespace kelv::ui::sample
