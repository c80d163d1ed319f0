// Contract of property sheets: the notification sequences of page changes, OK,
// Apply, Cancel and refusing pages, the page callbacks around the page's life,
// nested sheets opened from a page, and the sheet's answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/kernel.h"

namespace {

using kelv::testing::DialogBuilder;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// What a page answers to a notification, by page number and code (default 0).
std::map<std::pair<int, UINT>, LRESULT>& Answers() {
    static std::map<std::pair<int, UINT>, LRESULT> answers;
    return answers;
}
int g_refuse_create = -1;   // the page whose PSPCB_CREATE answers 0
bool g_rename_ok = false;   // page 0 renames the sheet's OK button
INT_PTR g_nested_result = -2;
WPARAM g_press = 0;         // the button page 0 presses on command 1003

std::string PageName(HWND page) {
    return "p" + std::to_string(GetWindowLongPtrW(page, DWLP_USER));
}

std::string CodeName(UINT code) {
    switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_HELP: return "help";
    case PSN_QUERYCANCEL: return "querycancel";
    default: return "notify " + std::to_string(static_cast<int>(code));
    }
}

DialogBuilder& PageTemplate() {
    static DialogBuilder t = [] {
        DialogBuilder b(WS_CHILD | DS_CONTROL, 180, 120, u"Page");
        b.Item(0x80, u"Change", 1001, BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 60, 14)
            .Item(0x80, u"Nested", 1002, BS_PUSHBUTTON | WS_TABSTOP, 10, 30, 60, 14)
            .Item(0x80, u"Press", 1003, BS_PUSHBUTTON | WS_TABSTOP, 10, 50, 60, 14);
        return b;
    }();
    return t;
}

INT_PTR RunNested(HWND page);

INT_PTR CALLBACK PageProc(HWND page, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_INITDIALOG: {
        const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(l);
        SetWindowLongPtrW(page, DWLP_USER, record->lParam);
        Log().push_back(PageName(page) + " init");
        if (g_rename_ok && record->lParam == 0) SetDlgItemTextW(GetParent(page), IDOK, u"Send");
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const PSHNOTIFY*>(l);
        std::string entry = PageName(page) + " " + CodeName(nm->hdr.code);
        if (nm->hdr.code == PSN_APPLY || nm->hdr.code == PSN_RESET) entry += nm->lParam ? " 1" : " 0";
        Log().push_back(entry);
        const auto it = Answers().find({static_cast<int>(GetWindowLongPtrW(page, DWLP_USER)), nm->hdr.code});
        if (it == Answers().end() || it->second == 0) return FALSE;
        SetWindowLongPtrW(page, DWLP_MSGRESULT, it->second);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(w) == 1001) PropSheet_Changed(GetParent(page), page);
        if (LOWORD(w) == 1002) g_nested_result = RunNested(page);
        if (LOWORD(w) == 1003) SendMessageW(GetParent(page), PSM_PRESSBUTTON, g_press, 0);
        return TRUE;
    case WM_DESTROY: Log().push_back(PageName(page) + " destroy"); return FALSE;
    default: return FALSE;
    }
}

UINT CALLBACK PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
    const std::string name = "p" + std::to_string(page->lParam);
    if (message == PSPCB_CREATE) {
        Log().push_back(name + " create");
        return page->lParam == g_refuse_create ? 0 : 1;
    }
    Log().push_back(name + (message == PSPCB_RELEASE ? " release" : " addref"));
    return 1;
}

PROPSHEETPAGEW Page(int number, DWORD flags = 0) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK | PSP_USETITLE | flags;
    p.pResource = PageTemplate().Get();
    p.pszTitle = number == 0 ? u"General" : number == 1 ? u"Paper" : u"Finish";
    p.pfnDlgProc = PageProc;
    p.lParam = number;
    p.pfnCallback = PageCallback;
    return p;
}

INT_PTR RunSheet(std::vector<PROPSHEETPAGEW> pages, DWORD flags = 0, HWND parent = nullptr, UINT start = 0) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | flags;
    h.hwndParent = parent;
    h.pszCaption = u"Sample";
    h.nPages = static_cast<UINT>(pages.size());
    h.nStartPage = start;
    h.ppsp = pages.data();
    return PropertySheetW(&h);
}

// A modal sheet from a page: two pages sharing one lParam (10), no Apply, page 1 first.
INT_PTR RunNested(HWND page) {
    PROPSHEETPAGEW inner = Page(10, PSP_HASHELP);
    inner.pszTitle = u"General";
    PROPSHEETPAGEW second = inner;
    second.pszTitle = u"Margins";
    return RunSheet({inner, second}, PSH_NOAPPLYNOW, page, 1);
}

class PropertySheets : public ::testing::Test {
  protected:
    void SetUp() override {
        Log().clear();
        Answers().clear();
        g_refuse_create = -1;
        g_rename_ok = false;
        g_nested_result = -2;
    }
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::TakeWindowingErrors();
        Log().clear();
        Answers().clear();
        g_refuse_create = -1;
        g_rename_ok = false;
    }
    void Script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(kelv::testhooks::LoadWindowScript(text, &error)) << error;
    }
};

TEST_F(PropertySheets, OkSwitchesAppliesEveryMadePageThenDestroysAndReleases) {
    Script("dialog sheet\nchoose 12320 #1\nclick 1\n");
    EXPECT_EQ(RunSheet({Page(0), Page(1), Page(2)}), 1);
    const std::vector<std::string> expected = {
        "p0 addref", "p1 addref", "p2 addref",  // the records are made into pages first
        "p0 create", "p0 init", "p0 setactive",
        "p0 killactive", "p1 create", "p1 init", "p1 setactive",
        "p1 killactive", "p0 apply 1", "p1 apply 1",  // page 2 was never made: no notification
        "p0 destroy", "p1 destroy",
        "p0 release", "p1 release", "p2 release",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(PropertySheets, ApplyEnabledByChangeThenCancelResetsAndStillReportsTheApply) {
    Script("dialog sheet\nsnapshot before\nclick 1001\nsnapshot changed\nclick 12321\nsnapshot applied\nclick 2\n");
    EXPECT_EQ(RunSheet({Page(0), Page(1)}), 1);  // the apply went through before the cancel
    const std::vector<std::string> expected = {
        "p0 addref", "p1 addref", "p0 create", "p0 init", "p0 setactive",
        "p0 killactive", "p0 apply 0", "p0 setactive",  // Apply: the sheet stays, the page is active again
        "p0 querycancel", "p0 reset 0", "p0 destroy", "p0 release", "p1 release",
    };
    EXPECT_EQ(Log(), expected);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_NE(snaps[0].data.find("id=12321 text=\"&Apply\" disabled"), std::string::npos) << snaps[0].data;
    EXPECT_EQ(snaps[1].data.find("id=12321 text=\"&Apply\" disabled"), std::string::npos) << snaps[1].data;
    EXPECT_NE(snaps[2].data.find("id=12321 text=\"&Apply\" disabled"), std::string::npos);
    EXPECT_NE(snaps[0].data.find("tabs=[\"General\", \"Paper\"]"), std::string::npos);
}

TEST_F(PropertySheets, PressButtonTakesTheButtonIndexesOfWindows) {
    struct Case {
        WPARAM button;
        INT_PTR result;
        std::vector<std::string> tail;  // after "p0 setactive", without destroy and release
    };
    const std::vector<Case> cases = {
        {PSBTN_OK, 1, {"p0 killactive", "p0 apply 1"}},
        {PSBTN_CANCEL, 0, {"p0 querycancel", "p0 reset 0"}},
        // Apply leaves the sheet open for the Cancel that ends it (the apply was made).
        {PSBTN_APPLYNOW, 1, {"p0 killactive", "p0 apply 0", "p0 setactive", "p0 querycancel", "p0 reset 0"}},
        {PSBTN_HELP, 0, {"p0 help", "p0 querycancel", "p0 reset 0"}},
        // A wizard's button in a sheet without one does nothing.
        {PSBTN_NEXT, 0, {"p0 querycancel", "p0 reset 0"}},
    };
    EXPECT_EQ(PSBTN_BACK, 0);
    EXPECT_EQ(PSBTN_FINISH, 2);
    for (const Case& c : cases) {
        SetUp();
        g_press = c.button;
        Script(std::string("dialog sheet\nclick 1001\nclick 1003\n") + (c.button == PSBTN_OK ? "" : "click 2\n"));
        EXPECT_EQ(RunSheet({Page(0, PSP_HASHELP)}), c.result) << c.button;
        std::vector<std::string> tail;
        bool after = false;
        for (const std::string& e : Log()) {
            if (!after) {
                after = e == "p0 setactive";
                continue;
            }
            if (e.find("destroy") == std::string::npos && e.find("release") == std::string::npos) tail.push_back(e);
        }
        EXPECT_EQ(tail, c.tail) << c.button;
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::TakeWindowingErrors();
    }
}

TEST_F(PropertySheets, RefusingPagesKeepTheSheetOpen) {
    struct Case {
        const char* name;
        int page;
        UINT code;
        LRESULT answer;
        const char* steps;
        std::vector<std::string> tail;  // the log after both pages were made
    };
    const std::vector<Case> cases = {
        // The page being left refuses: OK goes no further; Cancel ends the sheet.
        {"killactive refused", 1, PSN_KILLACTIVE, TRUE, "click 1\nclick 2\n",
         {"p1 killactive", "p1 querycancel", "p0 reset 0", "p1 reset 0"}},
        // Page 0 refuses the apply and is shown (no notification); OK again meets it.
        {"invalid", 0, PSN_APPLY, PSNRET_INVALID, "click 1\nclick 2\n",
         {"p1 killactive", "p0 apply 1", "p0 querycancel", "p0 reset 0", "p1 reset 0"}},
        // The same without a change of page: page 1 stays current.
        {"invalid, no change of page", 0, PSN_APPLY, PSNRET_INVALID_NOCHANGEPAGE, "click 1\nclick 2\n",
         {"p1 killactive", "p0 apply 1", "p1 querycancel", "p0 reset 0", "p1 reset 0"}},
        // A cancel the page refuses keeps the sheet open for the OK that follows.
        {"cancel refused", 1, PSN_QUERYCANCEL, TRUE, "click 2\nclick 1\n",
         {"p1 querycancel", "p1 killactive", "p0 apply 1", "p1 apply 1"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Answers()[{c.page, c.code}] = c.answer;
        Script(std::string("dialog sheet\nchoose 12320 #1\n") + c.steps);
        const INT_PTR result = RunSheet({Page(0), Page(1)});
        std::vector<std::string> tail;
        bool after = false;
        for (const std::string& e : Log()) {
            if (e == "p1 setactive") {
                after = true;
                continue;
            }
            if (after && e.find("destroy") == std::string::npos && e.find("release") == std::string::npos &&
                e.find("setactive") == std::string::npos)
                tail.push_back(e);
        }
        EXPECT_EQ(result, c.code == PSN_QUERYCANCEL ? 1 : 0) << c.name;
        EXPECT_EQ(tail, c.tail) << c.name;
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::TakeWindowingErrors();
    }
}

TEST_F(PropertySheets, NestedSheetFromAPageAndButtonTextsOfThePage) {
    g_rename_ok = true;
    // The outer sheet opens the nested one from page 0; the nested sheet is cancelled,
    // its help asked first; then the outer one ends with OK.
    Script("dialog sheet\nsnapshot outer\nclick 1002\nclick 1\n"
           "dialog sheet\nsnapshot inner\nclick 9\nclick 2\n");
    EXPECT_EQ(RunSheet({Page(0)}), 1);
    EXPECT_EQ(g_nested_result, 0);
    const std::vector<std::string> expected = {
        "p0 addref", "p0 create", "p0 init", "p0 setactive",
        "p10 addref", "p10 addref", "p10 create", "p10 init", "p10 setactive",  // start page 1 of the nested sheet
        "p10 help", "p10 querycancel", "p10 reset 0", "p10 destroy", "p10 release", "p10 release",
        "p0 killactive", "p0 apply 1", "p0 destroy", "p0 release",
    };
    EXPECT_EQ(Log(), expected);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_NE(snaps[0].data.find("id=1 text=\"Send\""), std::string::npos) << snaps[0].data;
    // No Apply in the nested sheet, a Help button, page 1 chosen.
    EXPECT_EQ(snaps[1].data.find("id=12321"), std::string::npos) << snaps[1].data;
    EXPECT_NE(snaps[1].data.find("id=9 text=\"Help\""), std::string::npos);
    EXPECT_NE(snaps[1].data.find("selection=1 tabs=[\"General\", \"Margins\"]"), std::string::npos);
}

TEST_F(PropertySheets, ErrorsAnswerMinusOneAndStillReleasePages) {
    EXPECT_EQ(PropertySheetW(nullptr), -1);
    EXPECT_EQ(RunSheet({}), -1);
    PROPSHEETHEADERW h{};
    h.dwSize = 12;  // too short
    EXPECT_EQ(PropertySheetW(&h), -1);
    // A start page that cannot be made ends the sheet with -1; its pages are released.
    g_refuse_create = 0;
    EXPECT_EQ(RunSheet({Page(0), Page(1)}), -1);
    EXPECT_EQ(Log().back(), "p1 release");
    EXPECT_FALSE(kelv::testhooks::TakeWindowingErrors().empty());
    // A missing resource template.
    Log().clear();
    PROPSHEETPAGEW missing = Page(0);
    missing.dwFlags &= ~static_cast<DWORD>(PSP_DLGINDIRECT);
    missing.pszTemplate = MAKEINTRESOURCEW(4711);
    EXPECT_EQ(RunSheet({missing}), -1);
    // Pages made by the caller: handles are released by the sheet, a stale one refused.
    PROPSHEETPAGEW record = Page(2);
    record.dwSize = PROPSHEETPAGEW_V1_SIZE;  // an older, shorter record
    HPROPSHEETPAGE handles[] = {CreatePropertySheetPageW(&record)};
    ASSERT_NE(handles[0], nullptr);
    Script("dialog sheet\nclick 2\n");
    h = {};
    h.dwSize = sizeof h;
    h.nPages = 1;
    h.phpage = handles;
    EXPECT_EQ(PropertySheetW(&h), 0);
    EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
    EXPECT_EQ(PropertySheetW(&h), -1);
}

}  // namespace
