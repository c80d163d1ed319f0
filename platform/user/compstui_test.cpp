// Contract of "compstui.dll": the callbacks' reasons in order with their records,
// pages added until the library answers 0, results travelling up from a page to the
// caller, and the print system's side opening a driver's callback as printing
// preferences, printer defaults, an application's sheet or device properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/compstui.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace {

using kelv::testing::DialogBuilder;

// The driver's callback is a plain function pointer, so it shares its record with the tests
// through this static list, which SetUp and TearDown empty.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Two-way state between a test and DriverCallback. A test sets pages_wanted and fail_init after
// SetUp, which replaces the whole record; the callback fills the other fields during the run, and
// the test reads them afterwards.
struct DriverState {
    PFNCOMPROPSHEET callback = nullptr;
    HANDLE sheet = nullptr;
    std::vector<LONG_PTR> added;  // the library's answers
    int pages_wanted = 2;
    bool fail_init = false;
    DOCUMENTPROPERTYHEADER document{};
    DEVICEPROPERTYHEADER device{};
    WORD header_size = 0;
    std::u16string printer_name;  // copied at INIT: the header lives only as long as the sheet
    HANDLE result_target = nullptr;
    LRESULT result_value = -7;
};
DriverState& Driver() {
    static DriverState d;
    return d;
}
std::u16string g_title = u"Sample on Office";
// The sheet header is given a pointer to this buffer, so it has static storage and outlives the
// callback that fills it. A title may have at most 127 characters beside its terminator.
WCHAR g_title_buffer[128];

DialogBuilder& PageTemplate() {
    // Built once and kept: with PSP_DLGINDIRECT a page refers to its template in memory, so the
    // template must outlive the pages made from it.
    static DialogBuilder t = [] {
        DialogBuilder b(WS_CHILD | DS_CONTROL, 160, 100, u"Driver page");
        b.Item(0x82, u"Text", 100, 0, 10, 10, 100, 10);
        return b;
    }();
    return t;
}

// A page reports OK to the library when it applies, as a driver's page does.
INT_PTR CALLBACK PageProc(HWND, UINT m, WPARAM, LPARAM l) {
    // The answer to the first accepted page is the target for both pages, so a sheet with two
    // applied pages sends two SET_RESULTs with the same handle. The check for an empty list keeps
    // front() from running when no page was added.
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == PSN_APPLY && !Driver().added.empty())
        Driver().callback(Driver().sheet, CPSFUNC_SET_RESULT, Driver().added.front(), CPSUI_OK);
    // TRUE for WM_INITDIALOG leaves the first focus to the dialog manager. FALSE for PSN_APPLY
    // leaves the message result at 0, which is PSNRET_NOERROR, so the sheet may close.
    return m == WM_INITDIALOG;
}

LONG CALLBACK DriverCallback(PPROPSHEETUI_INFO info, LPARAM lparam) {
    DriverState& d = Driver();
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        Log().push_back("driver init");
        EXPECT_EQ(info->cbSize, sizeof(PROPSHEETUI_INFO));
        EXPECT_EQ(info->Version, PROPSHEETUI_INFO_VERSION);
        if (info->lParamInit != 0) {
            // Both header types begin with their size as a WORD, so that is read first and tells
            // which of the two the pointer may be copied as.
            d.header_size = *reinterpret_cast<const WORD*>(info->lParamInit);
            if (d.header_size == sizeof(DOCUMENTPROPERTYHEADER)) {
                d.document = *reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info->lParamInit);
                if (d.document.pszPrinterName != nullptr) d.printer_name = d.document.pszPrinterName;
            }
            else
                d.device = *reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
        }
        if (d.fail_init) return -1;
        d.callback = info->pfnComPropSheet;
        d.sheet = info->hComPropSheet;
        for (int i = 0; i < d.pages_wanted; ++i) {
            PROPSHEETPAGEW page{};
            page.dwSize = sizeof page;
            page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
            page.pResource = PageTemplate().Get();
            page.pszTitle = i == 0 ? u"Layout" : u"Paper";
            page.pfnDlgProc = PageProc;
            HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
            const LONG_PTR answer = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                          reinterpret_cast<LPARAM>(handle), 0);
            // A refused page still belongs to the driver and has to be destroyed here. With a
            // limit of 1 and three pages wanted, the add for i = 1 answers 0 and i = 2 is not
            // tried.
            if (answer == 0) {
                DestroyPropertySheetPage(handle);
                break;  // the library is full: stop adding
            }
            d.added.push_back(answer);
        }
        // SET_RESULT checks for this value, which shows that the library keeps UserData for the
        // group from one call to the next.
        info->UserData = 0x5EED;
        // The result stands at cancel until a page reports another one, so closing the sheet with
        // Cancel, which brings no SET_RESULT, still gives CPSUI_CANCEL.
        info->Result = CPSUI_CANCEL;
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        Log().push_back("driver header");
        auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lparam);
        // PSUIHDRF_PROPTITLE has the library add "Properties" to the title, so "Sample on Office"
        // shows as "Sample on Office Properties"; PSUIHDRF_NOAPPLYNOW leaves out the Apply button.
        header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
        header->IconID = 64082;
        std::copy(g_title.begin(), g_title.end(), g_title_buffer);
        g_title_buffer[g_title.size()] = 0;
        header->pTitle = g_title_buffer;
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* sr = reinterpret_cast<const SETRESULT_INFO*>(lparam);
        EXPECT_EQ(sr->cbSize, sizeof(SETRESULT_INFO));
        EXPECT_EQ(info->UserData, 0x5EEDu);
        d.result_target = sr->hSetResult;
        d.result_value = sr->Result;
        // Handing the value on in Result is what carries a page's answer up to the caller's
        // result; without it the CPSUI_CANCEL from INIT would remain.
        info->Result = static_cast<ULONG_PTR>(sr->Result);
        Log().push_back("driver set_result " + std::to_string(sr->Result));
        return 1;
    }
    // For this reason lparam says whether the sheet was confirmed: the tests expect 1 after OK and
    // 0 after Cancel or a failed INIT.
    case PROPSHEETUI_REASON_DESTROY: Log().push_back("driver destroy " + std::to_string(lparam)); return 1;
    default: return -1;
    }
}

class Compstui : public ::testing::Test {
  protected:
    // Tests also call this between two runs to start with an empty log and a fresh driver. It
    // leaves window scripts, the frame title and the page limit as they are.
    void SetUp() override {
        Log().clear();
        Driver() = DriverState{};
    }
    // The hooks are free functions whose settings would outlast the test, so the title, the page
    // limit, unused scripts and queued messages are reset here.
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::TakeWindowingErrors();
        kelv::testhooks::SetSheetFrameTitle(u"");
        kelv::testhooks::SetSheetPageLimit(0);
        Log().clear();
    }
    void Script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(kelv::testhooks::LoadWindowScript(text, &error)) << error;
    }
    static LONG Run(HWND owner, DWORD* result) {
        HMODULE library = LoadLibraryW(u"compstui.dll");
        EXPECT_NE(library, nullptr);
        auto run = reinterpret_cast<CommonPropertySheetUIWProc>(
            reinterpret_cast<void*>(GetProcAddress(library, "CommonPropertySheetUIW")));
        EXPECT_NE(run, nullptr);
        const LONG answer = run(owner, DriverCallback, 0, result);
        FreeLibrary(library);
        return answer;
    }
};

TEST_F(Compstui, DriverAsTopCallbackFromInitToDestroy) {
    // The second tab is chosen before OK because a property sheet creates a page when it is first
    // shown, and a page that was not created gets no PSN_APPLY. Both pages then report, giving the
    // two set_result entries.
    Script("dialog sheet\nsnapshot frame\nchoose 12320 #1\nclick 1\n");
    // 99 is neither CPSUI_OK nor CPSUI_CANCEL, so a call that does not write the result shows up.
    DWORD result = 99;
    EXPECT_EQ(Run(nullptr, &result), CPSUI_OK);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
    const std::vector<std::string> expected = {"driver init", "driver header", "driver set_result 1",
                                               "driver set_result 1", "driver destroy 1"};
    EXPECT_EQ(Log(), expected);  // both pages applied; each reported OK
    EXPECT_EQ(Driver().result_target, reinterpret_cast<HANDLE>(Driver().added.front()));
    const auto header = kelv::testhooks::LastSheetHeader();
    EXPECT_EQ(header.flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(header.icon_id, 64082u);
    EXPECT_EQ(header.title, u"Sample on Office");
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].data.rfind("#32770 text=\"Sample on Office Properties\"", 0), 0u) << snaps[0].data;
    EXPECT_EQ(snaps[0].data.find("12321"), std::string::npos);  // no Apply
}

TEST_F(Compstui, CancelFullSheetAndFailedInit) {
    // Cancel: no SET_RESULT; DESTROY says the sheet was not confirmed.
    kelv::testhooks::SetSheetFrameTitle(u"Fixed title");
    kelv::testhooks::SetSheetPageLimit(1);
    Driver().pages_wanted = 3;
    Script("dialog sheet\nsnapshot frame\nclick 2\n");
    DWORD result = 99;
    EXPECT_EQ(Run(nullptr, &result), CPSUI_CANCEL);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
    EXPECT_EQ(Driver().added.size(), 1u);  // the second add answered 0 and the driver stopped
    const std::vector<std::string> expected = {"driver init", "driver header", "driver destroy 0"};
    EXPECT_EQ(Log(), expected);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 1u);
    // The frame title set by the hook takes the place of the one the driver supplied in its
    // header.
    EXPECT_EQ(snaps[0].data.rfind("#32770 text=\"Fixed title\"", 0), 0u) << snaps[0].data;
    EXPECT_NE(snaps[0].data.find("tabs=[\"Layout\"]"), std::string::npos) << snaps[0].data;
    // The sheet's handles are stale once it is gone.
    EXPECT_EQ(Driver().callback(Driver().sheet, CPSFUNC_GET_PAGECOUNT, 0, 0), 0);

    // A failed INIT: an error, no sheet, still DESTROY (the group was told INIT).
    SetUp();
    Driver().fail_init = true;
    result = 99;
    EXPECT_EQ(Run(nullptr, &result), ERR_CPSUI_GETLASTERROR);
    // A failed call leaves the caller's result untouched.
    EXPECT_EQ(result, 99u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"driver init", "driver destroy 0"}));
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, &result), ERR_CPSUI_GETLASTERROR);
}

TEST_F(Compstui, PrintSystemOpensTheDriverSheetForEachHost) {
    HWND folder = kelv::testhooks::CreateHeadlessWindow(false);
    DEVMODEW in{}, out{};
    struct Case {
        kelv::platform::SheetHostKind kind;
        WORD header_size;
        DWORD mode;
        const char* title;
    };
    // 48 and 24 are the sizes of the two header types with eight-byte pointers. The modes 0x4E and
    // 0x0E differ in the bit 0x40, which an application's sheet goes without.
    const Case cases[] = {
        {kelv::platform::SheetHostKind::kPrintingPreferences, 48, 0x4E, "Office Printing Preferences"},
        {kelv::platform::SheetHostKind::kPrinterDefaults, 48, 0x4E, "Office Printing Defaults"},
        {kelv::platform::SheetHostKind::kApplication, 48, 0x0E, "Office Document Properties"},
        {kelv::platform::SheetHostKind::kDeviceProperties, 24, 0, "Office Properties"},
    };
    for (const Case& c : cases) {
        SetUp();
        Script("dialog sheet\nsnapshot frame\nclick 1\n");
        kelv::platform::DriverSheetRequest request;
        request.owner = folder;
        request.driver = DriverCallback;
        request.kind = c.kind;
        request.printer = reinterpret_cast<HANDLE>(0x1234);
        request.printer_name = u"Office";
        request.input = &in;
        request.output = &out;
        DWORD result = 99;
        EXPECT_EQ(kelv::platform::OpenDriverSheet(request, &result), CPSUI_OK);
        EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));  // the driver's result reached the print system
        EXPECT_EQ(Driver().header_size, c.header_size);
        if (c.header_size == 48) {
            EXPECT_EQ(Driver().document.fMode, c.mode);
            EXPECT_EQ(Driver().document.pdmIn, &in);
            EXPECT_EQ(Driver().document.pdmOut, &out);
            EXPECT_EQ(Driver().printer_name, u"Office");
        } else {
            EXPECT_EQ(Driver().device.hPrinter, reinterpret_cast<HANDLE>(0x1234));
            EXPECT_EQ(Driver().device.pszPrinterName, nullptr);
        }
        // The driver's group gets no header request: the print system titles the sheet.
        EXPECT_EQ(Log().front(), "driver init");
        EXPECT_EQ(std::count(Log().begin(), Log().end(), "driver header"), 0);
        const auto snaps = kelv::testhooks::TakeSnapshots();
        ASSERT_EQ(snaps.size(), 1u);
        EXPECT_EQ(snaps[0].data.rfind("#32770 text=\"" + std::string(c.title) + "\"", 0), 0u)
            << snaps[0].data;
        kelv::testhooks::ClearWindowScripts();
    }
    DestroyWindow(folder);
}

}  // namespace

namespace {

TEST(ActivationContexts, SucceedAndChangeNothing) {
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpResourceName = MAKEINTRESOURCEW(2);
    HANDLE handle = CreateActCtxW(&context);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ULONG_PTR cookie = 0;
    EXPECT_TRUE(ActivateActCtx(handle, &cookie));
    EXPECT_NE(cookie, 0u);
    EXPECT_NE(LoadLibraryW(u"compstui.dll"), nullptr);  // loads work inside the context
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    ReleaseActCtx(handle);
    // A size that does not match the structure is refused, and the failure value is
    // INVALID_HANDLE_VALUE, not null.
    context.cbSize = 4;
    EXPECT_EQ(CreateActCtxW(&context), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ActivateActCtx(handle, nullptr));
}

}  // namespace
