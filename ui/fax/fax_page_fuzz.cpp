// Fuzz target: the fax recipient page (template 4000) driven by any sequence of events
// (typing, Add, Edit, Delete, row choices, address kinds, activation, leave, defaults).
// After every event the list view shows one row per listed recipient, and after every
// event that counts the list setting 380 holds that count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework/window_life_cycle.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "testing/fuzz_sample_printer.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/send_list.h"
#include "win/commctrl.h"
#include "win/windows.h"

namespace {

using namespace kelv::ui;
namespace settings = kelv::settings;

// Prepare fills these globals once per process, and every input builds its page record from the
// same pair, so a change left in either can carry over into later inputs.
SheetState g_sheet;
SettingsSnapshot g_source{};
HWND g_parent = nullptr;  // the page is a child window
WndInfo g_window{kFaxPageWindow, 0, FaxPageTable(), nullptr};

bool Fail(const char* what) {
    std::fprintf(stderr, "fax_page_fuzz: %s\n", what);
    return false;
}

// The order matters: the printer comes before the model context, the copied string files before
// the module load, and the module instance before the resource module lookup. A false result makes
// the entry point abort.
bool Prepare() {
    HANDLE printer = kelv::testing::InstallFuzzSamplePrinter("fax-page-fuzz", false);
    const char* out = std::getenv("KELV_BUILD_OUT");
    if (printer == nullptr || out == nullptr) return Fail("no sample printer");
    // The module's strings name the resource module beside it.
    const std::filesystem::path folder = std::filesystem::path(kelv::testhooks::Root()) / "c" / "kelvui";
    // This folder under the test root is the one that the load below names as C:\kelvui.
    std::filesystem::create_directories(folder);
    for (const char* f : {"kelvui.xrs", "kelvrs.xrs"}) {
        // A failed copy is not reported here; the null check after the load decides whether setup
        // goes on.
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path(out) / f, folder / f,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    settings::SetModuleKind(settings::ModuleKind::kUserInterface);
    for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    HMODULE module = LoadLibraryExW(u"C:\\kelvui\\kelvui.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return Fail("no module strings");
    settings::SetModuleInstance(module);
    if (settings::GetResourceModule() == nullptr) return Fail("no resource module");
    // The list view class must be registered before the dialog is created, because a template that
    // names an unknown control class fails to create.
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    (void)InitCommonControlsEx(&classes);
    g_sheet.printer = printer;
    g_sheet.context = settings::OpenModelContext(printer);
    // The tests run left to right, so the snapshot is initialised before its devmode and printer
    // data are passed on to be filled.
    if (g_sheet.context == nullptr || !InitSettingsSnapshot(&g_source) ||
        !settings::FillDefaultSettings(g_sheet.context, g_source.devmode, g_source.printer_data, u"Fuzz"))
        return Fail("no default settings");
    g_source.fax_list = CreateFaxSendList();
    g_sheet.editable = 1;
    g_sheet.sheet_kind = 4;
    const WndInfo* list[] = {&g_window};
    g_sheet.window_table = CreateWindowTable(list, 1);
    g_parent = kelv::testhooks::CreateHeadlessWindow(false);
    if (g_source.fax_list == nullptr || g_sheet.window_table == nullptr || g_parent == nullptr)
        return Fail("no send list, window table or parent window");
    return true;
}

// A read that leaves the value untouched gives -1. That can never equal a list count, because the
// caller aborts on negative counts first.
LONG Number(PageRecord* page, uint16_t id) {
    LONG value = -1;
    (void)settings::ReadItemNumber(static_cast<settings::DDMID>(id), page->current.devmode, page->current.printer_data, &value);
    return value;
}

// The header can live on the stack because SendMessageW returns only after the page has handled
// it.
void Notify(HWND page, int code) {
    NMHDR header{page, 0, static_cast<UINT>(code)};
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

// This sends the page the command a button would send, without pressing the button, so the command
// arrives even when the button is disabled.
void Click(HWND page, int id) {
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static makes setup run on the first input only, and its result is kept for all later
    // ones.
    static const bool ready = Prepare();
    if (!ready) std::abort();
    // With at least two bytes per event, this caps a run at 256 events.
    if (size > 512) return 0;
    PageRecord* page = CreatePageRecord(nullptr, &g_sheet, &g_source, nullptr);
    if (page == nullptr) std::abort();
    // A property page is made with its sheet page, which carries the page record.
    PROPSHEETPAGEW sheet_page{};
    sheet_page.dwSize = sizeof sheet_page;
    sheet_page.lParam = reinterpret_cast<LPARAM>(page);
    // The sheet page is passed as the WM_INITDIALOG parameter. It is a local that outlives the
    // window, which is destroyed before this function returns.
    HWND window = CreateDialogParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4000), g_parent,
                                     FaxPageProcedure, reinterpret_cast<LPARAM>(&sheet_page));
    if (window == nullptr) std::abort();
    HWND view = GetDlgItem(window, 4002);
    Notify(window, PSN_SETACTIVE);
    size_t at = 0;
    // An event needs two bytes, so a single byte left at the end is ignored.
    while (at + 2 <= size) {
        // The remainder picks the case: a first byte of 13 gives 4, the click on 4006, while 8
        // falls to the default case.
        const uint8_t event = data[at] % 9, arg = data[at + 1];
        at += 2;
        bool counted = false;
        switch (event) {
            case 0: {  // a number and a name typed, then Add
                // The length is capped by the bytes left, so the cursor cannot pass the end: an
                // argument of 37 asks for 5 characters, but gets 3 if only 3 remain.
                const size_t n = std::min<size_t>(arg % 16, size - at);
                std::u16string number;
                // Each byte becomes one UTF-16 unit from 0 to 255. A zero byte cuts the typed text
                // short, since it is passed on as a terminated string.
                for (size_t i = 0; i < n; ++i) number.push_back(static_cast<char16_t>(data[at + i]));
                at += n;
                SetDlgItemTextW(window, 4018, number.c_str());
                SetDlgItemTextW(window, 4019, u"Fuzz");
                Click(window, 4003);
                counted = true;
                break;
            }
            case 1:  // a row chosen alone
            case 2: {  // a row added to the choice
                const int rows = static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
                // An empty list would make the remainder below divide by zero. The break leaves
                // only the switch, so the checks after it still run.
                if (rows == 0) break;
                LVITEMW state{};
                state.stateMask = LVIS_SELECTED;
                // Index -1 addresses every row, and the zeroed state under the selected mask
                // clears the old choice. Event 2 skips this, so its row joins the existing choice.
                if (event == 1) SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
                state.state = LVIS_SELECTED;
                // The remainder keeps the index in range: argument 200 with 3 rows selects row 2.
                SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(arg % rows), reinterpret_cast<LPARAM>(&state));
                break;
            }
            case 3:
                Click(window, 4004);
                counted = true;
                break;
            case 4:
                Click(window, 4006);
                counted = true;
                break;
            case 5: {  // another address kind
                HWND kinds = GetDlgItem(window, 4016);
                // Setting the selection by message does not raise CBN_SELCHANGE, so the
                // notification is sent by hand next.
                SendMessageW(kinds, CB_SETCURSEL, arg % 3, 0);
                SendMessageW(window, WM_COMMAND, MAKEWPARAM(4016, CBN_SELCHANGE), reinterpret_cast<LPARAM>(kinds));
                break;
            }
            case 6:
                Notify(window, PSN_SETACTIVE);
                break;
            case 7:
                // The window stays open after this, so later events also reach a page that has
                // been left and not activated again.
                Notify(window, PSN_KILLACTIVE);
                counted = true;
                break;
            default:
                Click(window, 1090);
                counted = true;
                break;
        }
        (void)kelv::testhooks::TakeMessageBoxes();
        const FaxSendListRecord* list = GetWindowFaxSendList(window);
        // A missing list becomes -1, which the next check treats as a failure.
        const int count = list != nullptr ? GetPtrListCount(list->Recipients) : -1;
        const int rows = static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
        if (count < 0 || rows != count) {
            std::fprintf(stderr, "fax_page_fuzz: after event %u, %d listed but %d rows\n", event, count, rows);
            std::abort();
        }
        // Row choices, address kinds and activation leave the flag false, so after them only the
        // row count is compared.
        if (counted && Number(page, 380) != count) {
            std::fprintf(stderr, "fax_page_fuzz: after event %u, %d listed but setting 380 is %ld\n", event, count,
                         static_cast<long>(Number(page, 380)));
            std::abort();
        }
    }
    // The window goes before its page record is freed, because the page was given a pointer to
    // that record.
    DestroyWindow(window);
    kelv::testhooks::ResetMessageQueue();
    (void)kelv::testhooks::TakeMessageBoxes();
    (void)FreePageRecord(&page);
    return 0;
}
