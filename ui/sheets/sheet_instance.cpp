// The property-sheet instance behind the device, document and fax send sheets: made at
// INIT from the printer's settings (and the application's DEVMODE), its pages handed to
// the common property-sheet library, and what OK writes back, by sheet and by host.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "dialogs/device_ids.h"
#include "document_tab1.h"
#include "framework/page_lists.h"
#include "framework/tooltips.h"
#include "framework/page_records.h"
#include "framework/ui_utilities.h"
#include "framework/window_tables.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/device_class.h"
#include "settings/model/model_reader.h"
#include "settings/model/paper_list.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "standin_pages.h"
#include "ui/summary_tips.h"
#include "win/ole.h"
#include "printer_data_lock.h"
#include "ui/consistency_checks.h"
#include "ui/fax/send_list.h"
#include "ui/property_sheets.h"
#include "ui/sheet_host.h"

namespace kelv::ui {
namespace {

using settings::DriverDevmode;
using settings::ModelContext;
using settings::PrinterData;

// Carries a property sheet from its opening to its end. CreateSheetInstance gathers printer
// defaults, stored data, the caller's DEVMODE and a settings package into a root page record;
// InitSheet builds the pages from it and leaves the root in UserData, where later callbacks and
// the write-backs find it. The write-backs and ApplyDeviceSheet then take the values in
// root->current to the caller's DEVMODE, to files or to the printer. A map under a mutex ties each
// sheet state to its title and opening record, and DESTROY releases the whole.
constexpr uint32_t kUserPaperSlots = 20;
// In tenths of a millimetre: 210 by 297 mm, which is A4. ReadUserPaperForms uses this size for a
// slot without a usable form.
constexpr LONG kMissingFormWidth = 2100;
constexpr LONG kMissingFormLength = 2970;
constexpr int kRegistrySection = 30;
constexpr int kPackageTargetFile = 1;
constexpr int kPackageSourceFile = 0;
constexpr UINT kTitleStringId = 5098;
// Counts the terminator, so a title shows at most 127 characters.
constexpr size_t kTitleUnits = 128;
constexpr ULONG_PTR kStandardPrinterIcon = 64082;
// These values are stored as the state's sheet_kind and passed to DetectSheetHost as its flags, so
// their bits matter and not just their being different.
constexpr WORD kFlagsDevice = 0x12;
constexpr WORD kFlagsUserDefaults = 0x11;
constexpr WORD kFlagsJob = 0x21;
constexpr WORD kFlagsFaxSend = 4;

// What an instance keeps beside its state: the title the library shows for the sheet's
// life, and the printer record as it was when the sheet opened (what OK compares with).
struct SheetExtras {
    // The library is given a pointer to this array, so it must not move. The record is held by
    // pointer in the map and keeps its address until DropExtras.
    WCHAR title[kTitleUnits] = {};
    PrinterData initial{};
};
// Guards the map alone. The records are used after the lock is released.
std::mutex g_extras_mutex;
std::map<const SheetState*, std::unique_ptr<SheetExtras>> g_extras;

// Gives null for a state without a record. The pointer stays good while other states come and go,
// but not after DropExtras for this one.
SheetExtras* Extras(const SheetState* state) {
    std::lock_guard lock(g_extras_mutex);
    auto found = g_extras.find(state);
    return found != g_extras.end() ? found->second.get() : nullptr;
}
bool MakeExtras(const SheetState* state) {
    // The record starts zeroed, and a failed allocation is reported by the return value instead of
    // an exception.
    auto extras = std::unique_ptr<SheetExtras>(new (std::nothrow) SheetExtras{});
    if (extras == nullptr) return false;
    std::lock_guard lock(g_extras_mutex);
    g_extras[state] = std::move(extras);
    return true;
}
void DropExtras(const SheetState* state) {
    std::lock_guard lock(g_extras_mutex);
    // Erasing a state that has no record does nothing, so cleanup may call this even when
    // MakeExtras failed.
    g_extras.erase(state);
}

// Gives 0 both for a stored zero and for an item that cannot be read. A caller that must tell them
// apart passes ok.
LONG ReadNumber(DriverDevmode* d, PrinterData* p, uint16_t id, bool* ok = nullptr) {
    WORD type = 0;
    LONG size = 0;
    // Cleared first, so an item narrower than 64 bits leaves no stray upper bits.
    uint64_t slot = 0;
    const bool read = settings::GetItemValue(id, d, p, &type, &size, &slot) == settings::kItemDone;
    if (ok != nullptr) *ok = read;
    if (!read) return 0;
    // A signed 16-bit item needs its sign extended: 0xFFFF must become -1 and not 65535.
    if (type == settings::kTypeInt16) return static_cast<int16_t>(slot);
    return static_cast<LONG>(slot);
}

// A string item as a copy; empty when it cannot be read.
std::u16string ReadText(DriverDevmode* d, PrinterData* p, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    if (settings::GetItemValue(id, d, p, &type, &size, &text) != settings::kItemDone || text == nullptr ||
        type != settings::kTypeString)
        return {};
    size_t n = 0;
    // The size is in bytes, so 10 allows 5 characters. The copy ends at the first zero or at this
    // limit, so a string stored without a terminator is not read past its end.
    const size_t limit = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    while (n < limit && text[n] != 0) ++n;
    return std::u16string(text, n);
}

bool WriteText(DriverDevmode* d, PrinterData* p, uint16_t id, const std::u16string& text) {
    // Text that would leave no room for its terminator is refused, not cut: a shortened path would
    // name another file. An empty text is accepted and clears the item.
    if (text.size() >= kSettingsFileUnits) return false;
    return settings::SetItemValueDirect(d, p, id, settings::kTypeString,
                                        static_cast<LONG>((text.size() + 1) * sizeof(WCHAR)),
                                        static_cast<const void*>(text.c_str())) == settings::kItemDone;
}

// The driver's own part of the record starts right after its base part. The settings package is
// loaded into it and saved from it.
BYTE* ExtensionOf(DriverDevmode* d) { return reinterpret_cast<BYTE*>(d) + settings::kDevmodeBaseBytes; }

// Last step of the cleanup, for a state that is complete or only partly filled. Null is accepted
// because CreateSheetInstance can fail before the state exists. The model context, page handles
// and caches are not freed here: DestroySheetInstance does that first. The printer handle is not
// closed.
void FreeStateFields(SheetState* state) {
    if (state == nullptr) return;
    (void)FreeSheetPortName(state);
    // Records the pages made for the sheet and that outlive their windows.
    (void)FreeDevicePictureTips(state);
    (void)FreeSummaryTips(state);
    FreeMarginPageState(state);
    if (state->printer_name != nullptr) GlobalFree(state->printer_name);
    if (state->model_registry_key != nullptr) GlobalFree(state->model_registry_key);
    // Done before the delete, since the map is keyed by the address and a later state could be
    // given the same one.
    DropExtras(state);
    delete state;
}

// The user paper slots read from the spooler's forms into the record.
bool ReadUserPaperForms(HANDLE printer, DriverDevmode* d, PrinterData* p) {
    for (uint32_t slot = 0; slot < kUserPaperSlots; ++slot) {
        WCHAR name[64] = {};
        if (!settings::FormatUserPaperName(static_cast<int>(slot), name)) return false;
        // Set anew for each slot, so a missing form gets the A4 size and not that of the slot
        // before it.
        LONG width = kMissingFormWidth, length = kMissingFormLength;
        DWORD needed = 0;
        (void)GetFormW(printer, name, 1, nullptr, 0, &needed);
        // The first call only asks for the size and is expected to fail. A form that does not
        // exist leaves the size too small for the structure, and the slot keeps its default.
        if (needed >= sizeof(FORM_INFO_1W)) {
            auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
            if (buffer == nullptr) return false;
            if (GetFormW(printer, name, 1, buffer, needed, &needed)) {
                const auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer);
                // A form too small to show or too large for the 16-bit item counts as
                // missing, as a form that cannot be read does.
                const LONG w = form->Size.cx / 100, l = form->Size.cy / 100;
                // Spooler sizes are in thousandths of a millimetre: 210000 / 100 gives 2100. A
                // size below 100 becomes 0 and is refused, and the largest one accepted is 65535,
                // about 6.5 metres.
                if (w > 0 && w <= 0xFFFF && l > 0 && l <= 0xFFFF) {
                    width = w;
                    length = l;
                }
            }
            GlobalFree(buffer);
        }
        // Unlike an unreadable form, an item that cannot be set makes the whole function fail, and
        // the sheet does not open.
        if (settings::SetItemValueDirect(
                d, p, static_cast<settings::DDMID>(settings::kItemUserPaperWidthFirst + slot),
                settings::kTypeUInt16, 2, static_cast<uint64_t>(width)) != settings::kItemDone ||
            settings::SetItemValueDirect(
                d, p, static_cast<settings::DDMID>(settings::kItemUserPaperLengthFirst + slot),
                settings::kTypeUInt16, 2, static_cast<uint64_t>(length)) != settings::kItemDone)
            return false;
    }
    return true;
}

// The input DEVMODE takes part only when its own size fields are plausible; its items
// are never read past what it declares.
bool InputDeclaresItself(ModelContext* context, DriverDevmode* working, DEVMODEW* input) {
    if (input == nullptr) return false;
    const WORD size = input->dmSize;
    // A structure that ends before dmFields cannot even say which of its members are set.
    if (size < offsetof(DEVMODEW, dmFields)) return false;
    auto probe = std::make_unique<DriverDevmode>();
    // The check runs on a copy of the working record that differs from it only in the size taken
    // from the input, so the working record stays as it was.
    std::memcpy(probe.get(), working, sizeof(DriverDevmode));
    probe->dm.dmSize = size;
    return settings::ValidateItemValue(context, 4, probe.get(), nullptr, 2) != FALSE;
}

}  // namespace

// The size is compared before any other member is used, because a record of another size may be
// laid out differently.
bool IsValidSheetInfo(const PROPSHEETUI_INFO* info) {
    return info != nullptr && info->cbSize == sizeof(PROPSHEETUI_INFO);
}

// Builds the settings in layers, and the order matters: the printer's defaults, then the stored
// record, then the caller's DEVMODE, then the user paper sizes, and last the settings package. The
// result is a root record that leads to the new state. On failure it returns null and frees what
// it made. The input may be null, as it is for a device sheet, and the printer handle stays the
// caller's.
PageRecord* CreateSheetInstance(HANDLE printer, DEVMODEW* input) {
    ModelContext* context = settings::OpenModelContext(printer);
    if (context == nullptr) return nullptr;
    SettingsSnapshot snapshot;
    if (!InitSettingsSnapshot(&snapshot)) {
        (void)settings::CloseModelContext(context);
        return nullptr;
    }
    SheetState* state = nullptr;
    PageRecord* root = nullptr;
    DriverDevmode* d = snapshot.devmode;
    PrinterData* p = snapshot.printer_data;
    // Captures by reference, so it frees what exists at the moment of the call. Before the state
    // is created, it passes null to FreeStateFields.
    auto fail = [&]() -> PageRecord* {
        (void)FreeSettingsSnapshot(&snapshot);
        FreeStateFields(state);
        (void)settings::CloseModelContext(context);
        return nullptr;
    };
    LONG size = kReportedDevmodeBytes;
    BOOL ok = FALSE;
    auto* info = settings::GetPrinterDefaultDevmode(printer, context, &d->dm, &size, &ok);
    if (info == nullptr) return fail();
    // Copied before the block that holds the name is freed on the next line.
    const std::u16string name = info->pPrinterName != nullptr ? std::u16string(info->pPrinterName) : u"";
    GlobalFree(info);
    // A record that cannot be loaded leaves the model defaults in place: the sheet still opens.
    if (!settings::LoadPrinterData(printer, p, context))
        (void)settings::TracePrint(u"CreateSheetInstance: the printer record was not loaded, defaults used\n");
    // An input that does not pass the size check is skipped and the sheet opens without it. One
    // that passes but cannot be merged stops the sheet from opening.
    if (InputDeclaresItself(context, d, input) &&
        !settings::MergeInputDevmode(context, d, reinterpret_cast<DriverDevmode*>(input), p, printer, 2))
        return fail();
    (void)AddModelPaperForms(printer, context);
    if (!ReadUserPaperForms(printer, d, p)) return fail();

    int32_t monitor = 0;
    settings::ItemValueType type = 0;
    LONG value_size = 0;
    uint64_t slot = 0;
    // Monitoring is on only if the model's default is a nonzero on/off item and the client
    // answers. The client is probed last, so models without this default do not cause the probe.
    if (settings::GetItemDefault(context, settings::kItemDocumentMonitor, &type, &value_size, &slot) ==
            settings::kDefaultProduced &&
        type == settings::kTypeOnOff && slot != 0 && settings::ProbePravikClient())
        monitor = 1;
    std::u16string key;
    // A model without this section gives an empty key, which is still duplicated: below, a null
    // means that memory ran out.
    if (settings::GetModelSectionString(context->main, kRegistrySection, 0, &key) != settings::kModelOk) key.clear();

    state = new (std::nothrow) SheetState{};
    if (state == nullptr) return fail();
    // The result is checked after the fields are filled, together with the two duplicated strings,
    // so one test covers the three allocations.
    const bool extras = MakeExtras(state);
    state->printer_name = settings::DuplicateHeapString(name);
    state->printer = printer;
    state->document_monitor = monitor;
    state->model_registry_key = settings::DuplicateHeapString(key);
    if (!extras || state->printer_name == nullptr || state->model_registry_key == nullptr)
        return fail();
    (void)LoadSheetPortName(state);

    // An item that cannot be read counts as 0 and selects the printer's data.
    // WriteBackDocumentSheet writes the same item: 0 when it saves to the printer's data,
    // otherwise 1.
    const int source = ReadNumber(d, p, settings::kItemUserStoredSettings) == 1
                           ? settings::kPackageTargetPerUser
                           : settings::kPackageTargetPrinterData;
    settings::PurgeFaxTempFiles(context->main, nullptr, nullptr);
    const std::u16string file = ReadText(d, p, settings::kItemSettingsPackageFile);
    bool loaded = false;
    if (!file.empty()) {
        // The path comes from the caller's DEVMODE, so it must be recognised as one of the
        // driver's own files before it is opened.
        loaded = IsOwnSettingsFile(context->main, file.c_str()) &&
                 LoadSettingsWithFaxList(printer, context, file.c_str(), kPackageSourceFile, snapshot.fax_list,
                                         ExtensionOf(d), &snapshot.tmb, &snapshot.tmb_length, &snapshot.sp,
                                         &snapshot.sp_length);
        // The item is cleared as well, because WriteBackDocumentSheet would otherwise find the
        // name there and consider saving to that file again.
        if (!loaded) {
            (void)settings::TracePrint(u"CreateSheetInstance: the settings file of the document is not used\n");
            (void)WriteText(d, p, settings::kItemSettingsPackageFile, u"");
        }
    }
    // The stored settings are the next choice, and if those cannot be loaded either, a default
    // extension is made. A missing package therefore does not keep the sheet from opening.
    if (!loaded &&
        !LoadSettingsWithFaxList(printer, context, nullptr, source, snapshot.fax_list, ExtensionOf(d), &snapshot.tmb,
                                 &snapshot.tmb_length, &snapshot.sp, &snapshot.sp_length))
        (void)settings::MakeDefaultExtension(printer, ExtensionOf(d));
    (void)settings::CloseModelContext(context);
    // From here on the fail function must not be used: the context is closed, and the snapshot is
    // about to be freed.
    context = nullptr;
    // Taken after the loading and merging, so what differs from it later was changed while the
    // sheet was open. ApplyDeviceSheet depends on this.
    Extras(state)->initial = *p;
    root = CreatePageRecord(nullptr, state, &snapshot, nullptr);
    (void)FreeSettingsSnapshot(&snapshot);
    // The snapshot and the context are already released, so the state alone is left to free.
    if (root == nullptr) {
        FreeStateFields(state);
        return nullptr;
    }
    return root;
}

// Frees a root with its state, or just the record when it has no state; null is accepted. It does
// not free the window table or end COM, so the DESTROY branch does both before calling it.
void DestroySheetInstance(PageRecord* root) {
    if (root == nullptr) return;
    if (SheetState* state = root->sheet; state != nullptr) {
        // InitSheet opens this context, so it is null if the sheet failed before that. The paper
        // list is freed first because the call needs the context.
        if (state->context != nullptr) {
            (void)settings::FreePaperList(state->context);
            (void)settings::CloseModelContext(state->context);
            state->context = nullptr;
        }
        if (state->page_handles != nullptr) GlobalFree(state->page_handles);
        state->page_handles = nullptr;
        (void)FreeWarningTexts(reinterpret_cast<WarningTexts**>(&state->warning_texts));
        FreePictureCache(static_cast<PictureCacheNode*>(state->picture_cache));
        state->picture_cache = nullptr;
        (void)FreePageTitles(state);
        (void)FreeFaxListMetrics(state);
        (void)FreeSheetTrueTypeFonts(state);
        // Detached before the record is freed. The state has to outlast the record and goes last,
        // in FreeStateFields.
        root->sheet = nullptr;
        (void)FreePageRecord(&root);
        FreeStateFields(state);
        return;
    }
    (void)FreePageRecord(&root);
}

namespace {

// The pages of the instance added to the sheet; -1 (torn down) or 1.
LONG InitSheet(WORD kind, PPROPSHEETUI_INFO info, void* header, LPFNPSPCALLBACKW page_callback, PageRecord* root) {
    SheetState* state = root->sheet;
    // Paired with one release, either in teardown below or in the DESTROY branch.
    settings::AcquireResourceModule();
    auto teardown = [&]() -> LONG {
        DestroySheetInstance(root);
        settings::ReleaseResourceModule();
        return -1;
    };
    // CreateSheetInstance closed the context it worked with. This one stays open as long as the
    // sheet.
    state->context = settings::OpenModelContext(state->printer);
    if (state->context == nullptr) return teardown();
    state->comprop_callback = reinterpret_cast<void*>(info->pfnComPropSheet);
    state->comprop_handle = info->hComPropSheet;
    if (kind == kDeviceSheet) {
        const auto* device = static_cast<const DEVICEPROPERTYHEADER*>(header);
        state->sheet_kind = kFlagsDevice;
        // A sheet without permission still opens. ApplyDeviceSheet reads this field and then
        // stores no printer record.
        state->editable = (device->Flags & DPS_NOPERMISSION) ? 0 : 1;
    } else {
        const auto* document = static_cast<const DOCUMENTPROPERTYHEADER*>(header);
        // A fax send sheet keeps its own kind whatever the mode says. For a document sheet,
        // DM_USER_DEFAULT separates a user's defaults (0x11) from the settings of one job (0x21),
        // which DetectSheetHost treats differently on current systems.
        state->sheet_kind = kind == kFaxSendSheet                    ? kFlagsFaxSend
                            : (document->fMode & DM_USER_DEFAULT) != 0 ? kFlagsUserDefaults
                                                                        : kFlagsJob;
        state->editable = (document->fMode & DM_NOPERMISSION) ? 0 : 1;
    }
    if (!LoadModelCapabilities(state, state->context->main) || !LoadMeasureSystem(state) ||
        !ResetInitialCheck(state) || !DetectPromptComponent(state, state->context->main))
        return teardown();
    // The result is kept because DESTROY must undo a successful call and leave a failed one alone.
    state->com_initialised = CoInitialize(nullptr);

    DriverDevmode* d = root->current.devmode;
    PrinterData* p = root->current.printer_data;
    // An off item that cannot be read counts as 0, so the fax page is then included. For a user's
    // defaults it is included whatever the item says.
    const BOOL fax_page =
        ReadNumber(d, p, settings::kItemFaxPageOff) == 0 || state->sheet_kind == kFlagsUserDefaults;
    const int32_t device_class = settings::GetModelDeviceClass(state->context->main);
    uint32_t count = 0;
    // The windows are counted first and then listed into the array of that size. Both calls need
    // the same arguments, or the count would not fit the list.
    const WndInfo** list = CountSheetWindows(d, p, kind, state, &count, fax_page, device_class);
    if (list == nullptr) return teardown();
    if (!ListSheetWindows(d, p, kind, state, list, count, fax_page, device_class)) {
        GlobalFree(list);
        return teardown();
    }
    uint16_t page_count = 0;
    PROPSHEETPAGEW* pages = BuildPropertyPages(list, state, count, &page_count);
    if (pages == nullptr || page_count == 0) {
        GlobalFree(list);
        return teardown();
    }
    StandInPlan plan;
    // Planned while the pages are as BuildPropertyPages made them. The plan is applied to the
    // window table once that exists.
    PlanStandInPages(pages, page_count, &plan);
    HINSTANCE resources = settings::GetResourceModule();
    auto* handles = static_cast<HPROPSHEETPAGE*>(GlobalAlloc(GPTR, page_count * sizeof(HPROPSHEETPAGE)));
    // One entry longer than the page count and zero-filled, so the array ends in a null handle.
    state->page_handles = static_cast<HANDLE*>(GlobalAlloc(GPTR, (page_count + 1u) * sizeof(HANDLE)));
    // If either array is missing, the loop adds no page.
    bool added_all = handles != nullptr && state->page_handles != nullptr;
    for (uint16_t i = 0; added_all && i < page_count; ++i) {
        PROPSHEETPAGEW& page = pages[i];
        page.dwSize = sizeof(PROPSHEETPAGEW);
        // Without this flag the library ignores pfnCallback.
        page.dwFlags |= PSP_USECALLBACK;
        if (page.hInstance == nullptr) page.hInstance = resources;
        // The root record reaches each page's window and callback through this value.
        page.lParam = reinterpret_cast<LPARAM>(root);
        page.pfnCallback = page_callback;
        handles[i] = CreatePropertySheetPageW(&page);
        const LONG_PTR added =
            handles[i] != nullptr
                ? info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                        reinterpret_cast<LPARAM>(handles[i]), 0)
                : 0;
        state->page_handles[i] = reinterpret_cast<HANDLE>(added);
        // A page that the sheet refused still belongs to this code and is destroyed here. Pages
        // added earlier belong to the sheet and are left alone. The loop stops at the first
        // failure.
        if (added == 0) {
            if (handles[i] != nullptr) DestroyPropertySheetPage(handles[i]);
            added_all = false;
        }
    }
    // Frees the array only. The pages it names are now the sheet's.
    if (handles != nullptr) GlobalFree(handles);
    GlobalFree(pages);
    (void)LoadSheetHelpFile(state);
    // Built from the list, so it comes before the list is freed.
    auto* table = CreateWindowTable(list, count);
    GlobalFree(list);
    if (table == nullptr) return teardown();
    state->window_table = table;
    ApplyStandInTables(table, plan);
    if (!added_all) return -1;  // the pages already added refer to the instance: DESTROY frees it
    // Later calls receive nothing but the info record, and this is how they find the instance
    // again.
    info->UserData = reinterpret_cast<ULONG_PTR>(root);
    info->Result = 0;
    return 1;
}

}  // namespace

// Serves the calls of the property-sheet library for the three kinds of sheet. INIT creates the
// root record, and the other reasons take it from UserData. It returns 1 when the call was
// handled, 0 for SET_RESULT, and -1 for a bad record, a missing instance or an unknown reason.
// Saving is not done here: the write-back functions below do that.
LONG PropertySheetCallback(WORD kind, PPROPSHEETUI_INFO info, LPARAM lparam, void* header,
                           LPFNPSPCALLBACKW page_callback) {
    if (!IsValidSheetInfo(info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    PageRecord* root = nullptr;
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        if (header == nullptr) return -1;
        // Both pointers come from the same address. Which of the two may be read depends on the
        // kind of sheet.
        auto* document = static_cast<DOCUMENTPROPERTYHEADER*>(header);
        auto* device = static_cast<DEVICEPROPERTYHEADER*>(header);
        // A device sheet's header carries no DEVMODE, so null is passed and the printer's own
        // settings are used alone.
        root = kind == kDeviceSheet ? CreateSheetInstance(device->hPrinter, nullptr)
                                    : CreateSheetInstance(document->hPrinter, document->pdmIn);
    } else {
        root = reinterpret_cast<PageRecord*>(info->UserData);
    }
    if (root == nullptr) return -1;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return InitSheet(kind, info, header, page_callback, root);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* out = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lparam);
        // The size is checked before anything is written, so a header of another layout is left
        // untouched.
        if (out == nullptr || out->cbSize != sizeof(PROPSHEETUI_INFO_HEADER) || root->sheet == nullptr) return -1;
        out->hInst = settings::GetResourceModule();
        if (kind == kFaxSendSheet) {
            // The icon handle and the icon number share one member, and this flag says that it
            // holds a handle. The other sheets leave the flag out and give a number.
            out->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_USEHICON;
            out->hIcon = nullptr;
        } else {
            out->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
            out->IconID = kStandardPrinterIcon;
        }
        // The title must outlive this call because the library keeps using the pointer, so it is
        // written to the sheet's extras and not to a local array.
        WCHAR* title = Extras(root->sheet)->title;
        std::memset(title, 0, sizeof(WCHAR) * kTitleUnits);
        // Zeroed, so if the string cannot be loaded, the title is the printer's name alone.
        WCHAR text[kTitleUnits] = {};
        (void)LoadStringW(settings::GetResourceModule(), kTitleStringId, text, static_cast<int>(kTitleUnits));
        std::u16string whole = text;
        const WCHAR* name = kind == kDeviceSheet ? static_cast<DEVICEPROPERTYHEADER*>(header)->pszPrinterName
                                                 : static_cast<DOCUMENTPROPERTYHEADER*>(header)->pszPrinterName;
        if (name != nullptr) whole += name;
        // Leaves room for the terminator, which the clearing above has already put in place: 127
        // characters of 128 at most.
        whole = whole.substr(0, kTitleUnits - 1);
        std::memcpy(title, whole.c_str(), whole.size() * sizeof(WCHAR));
        out->pTitle = title;
        return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
        if (SheetState* state = root->sheet; state != nullptr) {
            // Freed while the state still exists, since DestroySheetInstance deletes the state and
            // does not look at this table.
            if (state->window_table != nullptr) (void)FreeWindowTable(static_cast<WindowTable*>(state->window_table));
            state->window_table = nullptr;
            // Success includes the answer that COM was already initialised on this thread, which
            // needs its matching call too. Only a negative result is skipped.
            if (state->com_initialised >= 0) CoUninitialize();
        }
        DestroySheetInstance(root);
        // A later call with this record then finds no instance and gets -1 instead of freed
        // memory.
        info->UserData = 0;
        settings::ReleaseResourceModule();
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: return 0;
    default: return -1;
    }
}

namespace {

// What both write-backs check first: the sheet's root record, a result record of its own
// size, and whether the caller asked for the settings back (OK with DM_UPDATE or DM_COPY).
// Answers -1 for a bad call, 0 when nothing goes back, 1 when pdmOut is to be written.
LONG BeginWriteBack(PPROPSHEETUI_INFO info, const SETRESULT_INFO* result, PageRecord** root,
                    DOCUMENTPROPERTYHEADER** header) {
    *root = reinterpret_cast<PageRecord*>(info->UserData);
    // The library may call with no instance in place, for example after a failed INIT. Nothing of
    // the state may be used before this test.
    if (*root == nullptr || (*root)->sheet == nullptr) return -1;
    if (result == nullptr || result->cbSize != sizeof(SETRESULT_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    *header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    // A cancelled sheet, or a caller that did not ask for the settings, is not an error. The
    // write-backs then only pass the result on.
    if (result->Result != CPSUI_OK || ((*header)->fMode & (DM_UPDATE | DM_COPY)) == 0) return 0;
    return (*header)->pdmOut == nullptr ? -1 : 1;
}

}  // namespace

// Hands the sheet's DEVMODE to the caller and saves the settings package where the host expects
// it: in a file for a job, per user for printing preferences, or with the printer for its
// defaults. It returns -1 for a bad call or a printer that cannot be opened. A package or user
// section that cannot be saved does not change the answer.
LONG WriteBackDocumentSheet(PPROPSHEETUI_INFO info, const SETRESULT_INFO* result) {
    PageRecord* root = nullptr;
    DOCUMENTPROPERTYHEADER* header = nullptr;
    const LONG begun = BeginWriteBack(info, result, &root, &header);
    if (begun < 0) return -1;
    SheetState* state = root->sheet;
    if (begun > 0) {
        DriverDevmode* d = root->current.devmode;
        PrinterData* p = root->current.printer_data;
        // The caller gets the settings even if a later step returns early. The second copy at the
        // end adds the items that are changed in between.
        std::memcpy(header->pdmOut, d, kReportedDevmodeBytes);
        auto* printer_info = static_cast<PRINTER_INFO_1W*>(settings::GetPrinterInfo(state->printer, 1));
        if (printer_info == nullptr || printer_info->pName == nullptr) {
            if (printer_info != nullptr) GlobalFree(printer_info);
            return -1;
        }
        const SheetHost host = DetectSheetHost(root->owner, state->printer_name, state->sheet_kind);
        // These three values serve the hosts recognised by a preferences title: per-user package,
        // mask 2, stored item 1. The branches below change them for the other two answers.
        int target = settings::kPackageTargetPerUser;
        DWORD mask = 2;
        LONG stored = 1;
        std::u16string file;
        if (host == kSheetHostOther) {
            target = kPackageTargetFile;
            file = ReadText(d, p, settings::kItemSettingsPackageFile);
            // A file already named in the DEVMODE is used again if it is one of the driver's own.
            // Otherwise the name is dropped and a new file is made.
            if (!file.empty() && !IsOwnSettingsFile(state->context != nullptr ? state->context->main : nullptr,
                                                   file.c_str()))
                file.clear();
            if (file.empty()) {
                WCHAR made[MAX_PATH + 1] = {};
                // The name has to fit the DEVMODE item together with its terminator, so a long
                // temporary folder can make a valid name unusable.
                if (MakeTempFileName(made, kTempDocumentSettings) && std::u16string(made).size() < kSettingsFileUnits) {
                    file = made;
                } else {
                    // The name may belong to a file that was already created, and nothing would
                    // refer to it any more.
                    if (made[0] != 0) (void)DeleteFileW(made);
                    (void)settings::TracePrint(
                        u"WriteBackDocumentSheet: no temporary name fits the settings file item, none written\n");
                }
            }
        } else if (host == kSheetHostPrinterDefaults) {
            target = settings::kPackageTargetPrinterData;
            mask = 0x102;
            // The next CreateSheetInstance reads this item and, with 0, loads the package from the
            // printer's data.
            stored = 0;
        }
        (void)settings::SetItemValueDirect(d, p, settings::kItemUserStoredSettings, settings::kTypeByte, 1,
                                           static_cast<uint64_t>(stored));
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        // Full access is requested only when the printer's defaults are to be stored. Ordinary
        // users usually lack it, and asking for it in the other cases would make their sheets
        // fail.
        const BOOL opened = OpenPrinterW(printer_info->pName, &printer, host == kSheetHostPrinterDefaults ? &all : nullptr);
        // Released after the printer is opened, because the name passed to that call comes from
        // this block.
        GlobalFree(printer_info);
        if (!opened) return -1;
        if (target == kPackageTargetFile) {
            // The package is named in the DEVMODE only once it is saved in that file.
            const bool saved =
                !file.empty() &&
                SaveSettingsWithFaxList(printer, state->context, file.c_str(), target, root->current.fax_list,
                                        ExtensionOf(d), root->current.tmb, root->current.tmb_length, root->current.sp,
                                        root->current.sp_length);
            // The file is registered with the fax temporary files before its name goes into the
            // DEVMODE. If the save fails, the item is cleared, so the caller is not pointed to a
            // missing or incomplete package.
            if (saved) {
                (void)settings::RegisterFaxTempFile(state->context != nullptr ? state->context->main : nullptr,
                                                    root->owner, file.c_str());
                (void)WriteText(d, p, settings::kItemSettingsPackageFile, file);
            } else {
                (void)WriteText(d, p, settings::kItemSettingsPackageFile, u"");
                if (!file.empty()) (void)settings::TracePrint(u"WriteBackDocumentSheet: the settings file was not saved\n");
            }
        } else {
            (void)SaveSettingsWithFaxList(printer, state->context, nullptr, target, root->current.fax_list,
                                          ExtensionOf(d), root->current.tmb, root->current.tmb_length,
                                          root->current.sp, root->current.sp_length);
        }
        auto user = std::make_unique<settings::UserSettingInfo>();
        {
            // The sections this sheet does not store are kept as stored, read under the lock.
            PrinterDataLock lock(state->printer_name);
            // If the lock is not obtained, the user sections stay as they were stored, while the
            // rest of the write-back still counts.
            if (lock.held() && settings::ExtractUserSettingInfo(printer, state->context, p, user.get()))
                (void)settings::StoreUserSettingInfo(printer, state->context, user.get(), mask);
        }
        ClosePrinter(printer);
        // Repeats the first copy, now with the stored item and the package's file name as they
        // were set above.
        std::memcpy(header->pdmOut, d, kReportedDevmodeBytes);
    }
    // Reached for a cancelled sheet too, so the caller learns how the sheet was closed.
    info->Result = static_cast<ULONG_PTR>(result->Result);
    return 1;
}

// Writes the list of recipients to a temporary file and names that file in the DEVMODE returned to
// the caller. Unlike the document sheet it opens no printer and stores no user sections.
LONG WriteBackFaxSendSheet(PPROPSHEETUI_INFO info, const SETRESULT_INFO* result) {
    PageRecord* root = nullptr;
    DOCUMENTPROPERTYHEADER* header = nullptr;
    const LONG begun = BeginWriteBack(info, result, &root, &header);
    if (begun < 0) return -1;
    SheetState* state = root->sheet;
    if (begun > 0) {
        DriverDevmode* d = root->current.devmode;
        PrinterData* p = root->current.printer_data;
        // Zeroed, so the first character tells afterwards whether a name was made at all.
        WCHAR made[MAX_PATH + 1] = {};
        if (MakeTempFileName(made, kTempFaxList) && std::u16string(made).size() < kSettingsFileUnits) {
            (void)WriteText(d, p, settings::kItemFaxListFile, made);
            (void)WriteFaxSendListFile(state->printer, 0, made, root->current.fax_list);
            (void)settings::RegisterFaxTempFile(state->context != nullptr ? state->context->main : nullptr,
                                                root->owner, made);
        } else {
            // As for the document sheet, a file whose name does not fit is removed, and the item
            // is cleared so that it names no file.
            if (made[0] != 0) (void)DeleteFileW(made);
            (void)WriteText(d, p, settings::kItemFaxListFile, u"");
            (void)settings::TracePrint(u"WriteBackFaxSendSheet: no temporary name fits the list file item, none written\n");
        }
        // Copied last, so that the caller's record has the list file's name or the cleared item.
        std::memcpy(header->pdmOut, d, sizeof(DriverDevmode));
    }
    info->Result = static_cast<ULONG_PTR>(result->Result);
    return 1;
}

// Stores a device sheet's changes on top of what the printer holds now, not on top of what the
// sheet read when it opened. It returns FALSE for a root without a sheet, when the lock is not
// obtained, and when an editable sheet's record cannot be saved; for the last two the user sees a
// message. A newer record found in storage is left alone and still gives TRUE.
BOOL ApplyDeviceSheet(PageRecord* root) {
    if (root == nullptr || root->sheet == nullptr) return FALSE;
    SheetState* state = root->sheet;
    PrinterData* p = root->current.printer_data;
    DriverDevmode* d = root->current.devmode;
    BOOL result = TRUE;
    auto* info = static_cast<PRINTER_INFO_1W*>(settings::GetPrinterInfo(state->printer, 1));
    if (info != nullptr) {
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        const bool own = info->pName != nullptr && OpenPrinterW(info->pName, &printer, &all);
        // Without a handle of full access, the sheet's own handle is used, so reading still works
        // and a refused save is reported below.
        if (!own) printer = state->printer;
        GlobalFree(info);
        {
            // Another process may have stored the record since this sheet opened: under the
            // lock, the stored record is read again and only this sheet's changes go on it.
            PrinterDataLock lock(state->printer_name);
            auto stored = std::make_unique<PrinterData>();
            // Holds the room on the way in and the stored size on the way out. A record of another
            // size is treated as not stored.
            DWORD length = sizeof(PrinterData);
            const bool have_stored =
                settings::ReadStoredPrinterValue(printer, settings::kStoredPrinterData, stored.get(), &length) &&
                length == sizeof(PrinterData);
            const LONG mine = ReadNumber(d, p, settings::kItemPrinterDataVersion);
            // Without a stored record this is 0. If the sheet's version is 3 and the stored one 4,
            // nothing is written; equal versions go on to the merge.
            const LONG theirs =
                have_stored ? ReadNumber(d, stored.get(), settings::kItemPrinterDataVersion) : 0;
            if (!lock.held()) {
                // Without the lock a store could write over the holder's: nothing is stored.
                (void)ShowMessageBox(root->owner, kNoId, state->printer_name, MB_OK | MB_ICONWARNING,
                                     IDS_PRINTER_SETTINGS_NOT_STORED, nullptr);
                result = FALSE;
            } else if (have_stored && theirs > mine) {
                (void)settings::TracePrint(u"ApplyDeviceSheet: a newer printer record is stored, nothing written\n");
            } else {
                auto merged = std::make_unique<PrinterData>();
                // If the record cannot be loaded again, the sheet's own record serves as the base,
                // so its values are saved as they are.
                if (!settings::LoadPrinterData(printer, merged.get(), state->context)) *merged = *p;
                const auto* now = reinterpret_cast<const BYTE*>(p);
                const auto* before = reinterpret_cast<const BYTE*>(&Extras(state)->initial);
                auto* target = reinterpret_cast<BYTE*>(merged.get());
                // Compares three records byte by byte. Where the sheet opened with 5 and now has
                // 7, the 7 is written even if storage holds 6. Where the sheet still has 5, the
                // stored 6 stays, so another process's change is kept.
                for (size_t i = 0; i < sizeof(PrinterData); ++i)
                    if (now[i] != before[i]) target[i] = now[i];
                BOOL changed = FALSE;
                // The mask names the user sections to store: 1 alone, or 5, which is 1 and 4, when
                // the third section was reset by this change and has to be written as well.
                const DWORD mask =
                    settings::ResetThirdUserSectionOnChange(printer, state->context, merged.get(), &changed) && changed
                        ? 5
                        : 1;
                auto user = std::make_unique<settings::UserSettingInfo>();
                // Runs on the merged record, so the user sections agree with the printer record
                // saved below.
                if (settings::ExtractUserSettingInfo(printer, state->context, merged.get(), user.get()))
                    (void)settings::StoreUserSettingInfo(printer, state->context, user.get(), mask);
                // A read-only sheet stores no record, and that is no failure.
                if (state->editable == 0) {
                    (void)settings::SavePrinterData(printer, merged.get(), state->context, FALSE);
                } else if (settings::SavePrinterData(printer, merged.get(), state->context, TRUE)) {
                    *p = *merged;
                    // The saved record becomes the new starting point, so a second apply carries
                    // only what was changed after this one.
                    Extras(state)->initial = *merged;
                } else {
                    (void)ShowMessageBox(root->owner, kNoId, state->printer_name, MB_OK | MB_ICONWARNING,
                                         IDS_PRINTER_SETTINGS_NOT_STORED, nullptr);
                    result = FALSE;
                }
            }
        }
        // Closes only the handle opened here. The fallback handle is still in use by the sheet.
        if (own) ClosePrinter(printer);
    }
    (void)WriteDsDriverValues(state->printer, p);
    return result;
}

}  // namespace kelv::ui
