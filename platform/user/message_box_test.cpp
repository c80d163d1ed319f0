// Message boxes as modal dialogs: what flows to the owner while a box is open, how a
// box is laid out and drawn, and the script steps that answer boxes and the common
// dialogs or take pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/script_boxes.h"
#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/commdlg.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/windows.h"

namespace {

using namespace kelv::testhooks;

// What the owner saw while its box was open.
struct OwnerLog {
    std::vector<UINT> messages;
    // Both flags start true, so a message that never arrives fails the checks that the owner was
    // disabled instead of passing them by accident.
    bool enabled_at_post = true, enabled_at_timer = true;
    HWND active_at_post = nullptr;
    HWND box = nullptr;  // from WM_ENTERIDLE
    // The start value differs from MSGF_DIALOGBOX, which is 0, so a missing WM_ENTERIDLE cannot
    // look like a correct one.
    WPARAM idle_reason = 99;
    int idle_count = 0;
    // The box as laid out, read when it first went idle.
    RECT icon{}, text{}, client{};
    // Filled in the order OwnerProc asks for ids (OK, Cancel, Yes, No), which need not be the
    // order on screen.
    std::vector<RECT> buttons;
    std::vector<uint32_t> pixels;
    int pixels_width = 0, pixels_height = 0;
    int focus_id = 0;
    int window_width = 0, frame_x = 0, frame_y = 0;  // where the client area sits in the picture
};
// A window procedure has no access to the fixture, so its findings pass to the tests through this
// global; SetUp puts a fresh one in place.
OwnerLog g_log;
// The button that the WM_TIMER handler presses. SetUp does not reset it, so a test that changes it
// must put it back before it ends.
int g_answer_at_timer = IDNO;

// The control's rectangle in the client coordinates of the box. A RECT has the memory layout of
// two POINTs, so both corners are mapped in one call.
RECT RectIn(HWND box, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Runs while MessageBoxW is still waiting in the test body. Whatever the tests want to know about
// the open box must be copied here, because its window is gone once that call returns.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_APP:
        g_log.messages.push_back(message);
        g_log.enabled_at_post = IsWindowEnabled(window) != FALSE;
        g_log.active_at_post = GetActiveWindow();
        return 0;
    case WM_ENTERIDLE: {
        // A modal loop may go idle many times. Only the first is recorded: a repeat would append
        // the buttons again and break the exact message order the first test expects.
        if (g_log.idle_count++ > 0) return 0;
        g_log.messages.push_back(message);
        g_log.idle_reason = wparam;
        HWND box = reinterpret_cast<HWND>(lparam);
        g_log.box = box;
        GetClientRect(box, &g_log.client);
        // 20 is the id the box gives its icon static. A box without an icon has no such child, and
        // the rectangle then stays all zero.
        if (HWND icon = GetDlgItem(box, 20)) g_log.icon = RectIn(box, icon);
        if (HWND text = GetDlgItem(box, 0xFFFF)) g_log.text = RectIn(box, text);
        for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
            if (HWND b = GetDlgItem(box, id)) g_log.buttons.push_back(RectIn(box, b));
        // LayOut focuses the default button and BoxProc returns FALSE from WM_INITDIALOG, so the
        // dialog manager leaves that focus alone until it is read here.
        g_log.focus_id = GetDlgCtrlID(GetFocus());
        RECT outer{};
        GetWindowRect(box, &outer);
        POINT origin{0, 0};
        ClientToScreen(box, &origin);
        g_log.window_width = outer.right - outer.left;
        // The distance from the window's outer edge to its client area: with an outer left of 200
        // and a client origin at 203 it is 3. Client positions need this offset before they index
        // the picture.
        g_log.frame_x = origin.x - outer.left;
        g_log.frame_y = origin.y - outer.top;
        g_log.pixels = SnapshotWindowPixels(box, &g_log.pixels_width, &g_log.pixels_height);
        return 0;
    }
    case WM_TIMER:
        g_log.messages.push_back(message);
        g_log.enabled_at_timer = IsWindowEnabled(window) != FALSE;
        // A timer repeats until it is killed. One tick keeps the logged order exact and posts the
        // answer once.
        KillTimer(window, wparam);
        // The user answers the box now.
        if (g_log.box != nullptr)
            PostMessageW(g_log.box, WM_COMMAND, MAKEWPARAM(g_answer_at_timer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(g_log.box, g_answer_at_timer)));
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Gives each test a visible owner window and an empty log. Scripts, queued answers and box records
// live outside the fixture, so they are cleared here too, or one test's leftovers would answer the
// next one's boxes.
class MessageBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = OwnerLog{};
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"BoxOwner";
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"BoxOwner", u"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        // A fatal failure in SetUp skips the test body, so no test runs with a null owner;
        // TearDown is still called.
        ASSERT_NE(owner_, nullptr);
        SYSTEMTIME t{2026, 1, 0, 5, 9, 0, 0, 0};
        SetFixedClock(t, 1000);
        (void)TakeMessageBoxes();
    }
    void TearDown() override {
        // The window goes first, since a class cannot be unregistered while a window of it exists.
        DestroyWindow(owner_);
        UnregisterClassW(u"BoxOwner", nullptr);
        ClearFixedClock();
        ClearWindowScripts();
        ResetMessageQueue();
        // Each new box without a script answer pops the front of this queue, so an unused answer
        // would reach a later test's first box.
        ScriptMessageBoxAnswers({});
        ScriptFileDialogAnswers({});
        ScriptColorDialogAnswers({});
        (void)TakeMessageBoxes();
        (void)TakeWindowingErrors();
        (void)TakeFileDialogs();
        (void)TakeColorDialogs();
    }
    HWND owner_ = nullptr;
};

TEST_F(MessageBoxes, PostedMessagesIdleAndTimersReachTheDisabledOwnerWhileTheBoxIsOpen) {
    ASSERT_TRUE(PostMessageW(owner_, WM_APP, 0, 0));  // posted before the box opens
    // Armed before the box opens, because MessageBoxW does not return to the test until something
    // answers; the timer's handler is what does.
    ASSERT_NE(SetTimer(owner_, 7, 500, nullptr), 0u);
    // Yes is the default of MB_YESNO, so a result of No shows that the timer's posted click ended
    // the box and not the fallback to the default button.
    EXPECT_EQ(MessageBoxW(owner_, u"Delete the sender?", u"Kelv", MB_YESNO | MB_ICONQUESTION), IDNO);

    const std::vector<UINT> order = {WM_APP, WM_ENTERIDLE, WM_TIMER};
    EXPECT_EQ(g_log.messages, order);
    EXPECT_FALSE(g_log.enabled_at_post);
    EXPECT_FALSE(g_log.enabled_at_timer);
    EXPECT_NE(g_log.active_at_post, owner_);  // the box was the active window
    EXPECT_EQ(g_log.active_at_post, g_log.box);
    EXPECT_EQ(g_log.idle_reason, static_cast<WPARAM>(MSGF_DIALOGBOX));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_FALSE(IsWindow(g_log.box));
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner_);
    EXPECT_EQ(boxes[0].answer, IDNO);
}

TEST_F(MessageBoxes, IconTextAndCentredButtonsAreLaidOutAndDrawn) {
    // Sixty words wrap onto several lines beside the icon.
    std::u16string text;
    // Three hundred characters, far more than fit on one line of at most 400 pixels.
    for (int i = 0; i < 60; ++i) text += u"word ";
    ASSERT_NE(SetTimer(owner_, 7, 500, nullptr), 0u);
    g_answer_at_timer = IDCANCEL;
    // MB_DEFBUTTON2 is 0x100, which ShowBox shifts right by 8 to get index 1. Cancel is therefore
    // the default button and must hold the focus checked below.
    EXPECT_EQ(MessageBoxW(owner_, text.c_str(), u"Kelv", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2), IDCANCEL);
    g_answer_at_timer = IDNO;

    const RECT& icon = g_log.icon;
    const RECT& words = g_log.text;
    // The pixel counts in this test hold at 96 dpi, where the system icon is 32 pixels wide and
    // the text limit is 400.
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_LE(icon.right, words.left);  // text right of the icon
    EXPECT_LE(words.right - words.left, 400);
    // More than 39 pixels, so the text takes more than three lines.
    EXPECT_GT(words.bottom - words.top, 3 * 13);  // several lines of the 8-point font
    ASSERT_EQ(g_log.buttons.size(), 2u);
    const RECT& ok = g_log.buttons[0];
    const RECT& cancel = g_log.buttons[1];
    EXPECT_LE(ok.right, cancel.left);  // side by side, OK first
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_GE(ok.top, words.bottom);  // below the text and the icon
    EXPECT_GE(ok.top, icon.bottom);
    EXPECT_LE(cancel.bottom, g_log.client.bottom);
    // The client area starts at 0, so the left margin is simply ok.left. LayOut halves the spare
    // width as an integer: a client width of 301 and a row of 156 leave 145, split as 72 and 73,
    // hence the tolerance of one pixel.
    const int left = ok.left, right = g_log.client.right - cancel.right;
    EXPECT_LE(std::abs(left - right), 1);  // centred
    EXPECT_EQ(g_log.focus_id, IDCANCEL);  // the default button has the focus

    // The picture is the whole window: a 3-pixel raised frame and a 23-pixel title bar
    // around the client area.
    ASSERT_EQ(g_log.pixels_width, g_log.window_width);
    ASSERT_EQ(g_log.frame_x, 3);
    ASSERT_EQ(g_log.frame_y, 3 + 23);
    // A COLORREF keeps red in its low byte while the picture keeps blue there, so the channels are
    // swapped: 0x302010 becomes 0x102030.
    auto rgb = [](int index) {
        const COLORREF c = GetSysColor(index);
        return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    const int w = g_log.pixels_width, h = g_log.pixels_height;
    // Rows are stored one after another from the top, w pixels each. Nothing checks the range, so
    // callers must keep x and y inside the picture.
    auto at = [&](int x, int y) { return g_log.pixels[static_cast<size_t>(y) * w + x]; };
    // A raised edge is light at the top left and dark at the bottom right, so two pixels in from
    // opposite corners cover both of its rings.
    EXPECT_EQ(at(0, 0), rgb(COLOR_3DLIGHT));
    EXPECT_EQ(at(1, 1), rgb(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(at(w - 1, h - 1), rgb(COLOR_3DDKSHADOW));
    EXPECT_EQ(at(w - 2, h - 2), rgb(COLOR_BTNSHADOW));
    EXPECT_EQ(at(4, 4), rgb(COLOR_ACTIVECAPTION));  // the bar, left of its text
    EXPECT_EQ(at(4, 25), rgb(COLOR_BTNFACE));       // the line under the bar
    // The caption "Kelv" in the caption text colour inside the bar.
    int caption_ink = 0;
    // The bar fills rows 3 to 25. The loop stops at 24 because row 25 is the button-face line
    // checked above. Each matching pixel adds one.
    for (int y = 3; y < 25; ++y)
        for (int x = 3; x < 60; ++x) caption_ink += at(x, y) == rgb(COLOR_CAPTIONTEXT);
    EXPECT_GT(caption_ink, 20);
    // Button face at the client's margin, dark text pixels inside the text's rectangle.
    EXPECT_EQ(at(g_log.frame_x + 2, g_log.frame_y + 2), rgb(COLOR_BTNFACE));
    // The text's rectangle is in client coordinates, so the frame offsets are added for each
    // pixel. A pixel counts as dark when its blue byte is below 0x60.
    int dark = 0;
    for (int y = words.top; y < words.bottom; ++y)
        for (int x = words.left; x < words.right; ++x)
            if ((at(x + g_log.frame_x, y + g_log.frame_y) & 0xFF) < 0x60) ++dark;
    EXPECT_GT(dark, 200);
}

TEST_F(MessageBoxes, IndirectBoxesCheckTheirSizeAndTakeTheSameAnswers) {
    MSGBOXPARAMSW params{};
    // A size that does not match is refused before the other fields are used, so this call shows
    // no box and leaves no record.
    params.cbSize = sizeof params - 8;
    params.lpszText = u"Retry the write?";
    params.dwStyle = MB_RETRYCANCEL;
    EXPECT_EQ(MessageBoxIndirectW(&params), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    params.cbSize = sizeof params;
    params.hwndOwner = owner_;
    // One answer for two calls: the first box takes it from the queue and the second finds the
    // queue empty.
    ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(MessageBoxIndirectW(&params), IDCANCEL);
    EXPECT_EQ(MessageBoxIndirectW(&params), IDRETRY);  // unscripted: the default button
    // No button has id 0. BoxProc ends the dialog all the same because the id equals the scripted
    // one, and ShowBox returns it as given.
    ScriptMessageBoxAnswers({0});                       // a box that could not be shown
    EXPECT_EQ(MessageBoxIndirectW(&params), 0);
    const auto boxes = TakeMessageBoxes();
    // The refused call is not among them, but the box answered with 0 is.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text, u"Retry the write?");
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// A dialog whose button 1001 asks a box, 1002 a file name, 1003 a colour; each answer
// is kept.
std::vector<std::string> g_answers;
// Each button makes its modal call inside WM_COMMAND, so the click is not finished until the box
// or common dialog has been answered. The result is then added to g_answers, which keeps them in
// order.
INT_PTR CALLBACK AskingDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return message == WM_INITDIALOG;
    switch (LOWORD(wparam)) {
    case 1001: {
        // The box type was stored here at WM_INITDIALOG by the wrapping procedure, before any
        // button could be clicked.
        const int type = static_cast<int>(GetWindowLongPtrW(dialog, DWLP_USER));
        g_answers.push_back("box " + std::to_string(MessageBoxW(dialog, u"Delete the sender?", u"Fax", type)));
        return TRUE;
    }
    case 1002: {
        WCHAR name[260] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = dialog;
        ofn.lpstrFile = name;
        ofn.nMaxFile = 260;
        const BOOL ok = GetOpenFileNameW(&ofn);
        std::string path;
        // Narrows each character to a byte, which keeps ASCII paths intact; the scripts here use
        // no others.
        for (const WCHAR* p = name; *p != 0; ++p) path += static_cast<char>(*p);
        g_answers.push_back(ok ? "file " + path : "file cancelled");
        return TRUE;
    }
    case 1003: {
        COLORREF custom[16] = {};
        CHOOSECOLORW cc{};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = dialog;
        cc.lpCustColors = custom;
        const BOOL ok = ChooseColorW(&cc);
        char line[40];
        // Prints the COLORREF as it is stored, blue first, so a script's #102030 reads 302010.
        std::snprintf(line, sizeof line, "colour %06X", static_cast<unsigned>(cc.rgbResult));
        g_answers.push_back(ok ? std::string(line) : "colour cancelled");
        return TRUE;
    }
    case IDOK: EndDialog(dialog, IDOK); return TRUE;
    default: return FALSE;
    }
}

// Loads the script before the dialog exists, so that its steps are waiting when the window opens,
// and returns the id the dialog ended with. The answers are left in g_answers.
INT_PTR RunAsking(const std::string& script, UINT box_type) {
    g_answers.clear();
    std::string error;
    EXPECT_TRUE(LoadWindowScript(script, &error)) << error;
    kelv::testing::DialogBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 80, u"Asking");
    t.Item(0x80, u"Ask", 1001, BS_PUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14)
        .Item(0x80, u"File", 1002, BS_PUSHBUTTON | WS_TABSTOP, 7, 25, 50, 14)
        .Item(0x80, u"Colour", 1003, BS_PUSHBUTTON | WS_TABSTOP, 7, 43, 50, 14)
        .Item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 143, 59, 50, 14);
    // AskingDialog ignores its LPARAM, so this wrapper saves the box type on WM_INITDIALOG and
    // then passes each message on.
    struct Param {
        static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, l);
            return AskingDialog(d, m, w, l);
        }
    };
    return DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Param::Proc, static_cast<LPARAM>(box_type));
}

TEST_F(MessageBoxes, ScriptStepsAnswerBoxesByNameOrLabelBeforeOrWhileTheyAreOpen) {
    struct Row {
        const char* steps;
        UINT type;
        // The numbers are the ids MessageBoxW returns: 2 Cancel, 4 Retry, 6 Yes, 7 No and 10 Try
        // Again.
        std::vector<std::string> answers;
        bool error;
    };
    // A `box` step written before its click waits until the new box asks for an answer in
    // WM_INITDIALOG. The rows with errors give 6 because Yes, the first button, is the default.
    const Row rows[] = {
        {"box IDNO \"Delete the sender?\"\nclick 1001\n", MB_YESNO, {"box 7"}, false},
        {"click 1001\nbox IDYES\n", MB_YESNOCANCEL, {"box 6"}, false},  // answered while open
        {"box \"Retry\"\nclick 1001\nbox \"Cancel\"\nclick 1001\n", MB_RETRYCANCEL, {"box 4", "box 2"}, false},
        {"box \"Try Again\"\nclick 1001\n", MB_CANCELTRYCONTINUE, {"box 10"}, false},
        // Another text: reported, the box keeps its default and the script's rest is dropped.
        {"box IDNO \"Something else\"\nclick 1001\nclick 1001\n", MB_YESNO, {"box 6"}, true},
        {"box \"Maybe\"\nclick 1001\n", MB_YESNO, {"box 6"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.steps);
        // The added `click 1` presses OK. In the rows with errors that step is dropped with the
        // rest, and the dialog still ends with OK, its default button.
        EXPECT_EQ(RunAsking(std::string("dialog any\n") + r.steps + "click 1\n", r.type), IDOK);
        EXPECT_EQ(g_answers, r.answers);
        EXPECT_EQ(TakeWindowingErrors().empty(), !r.error);
        ClearWindowScripts();
    }
    std::string error;
    EXPECT_FALSE(LoadWindowScript("dialog any\nbox IDMAYBE\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(LoadWindowScript("dialog any\ncolour #12345\n", &error));
    EXPECT_FALSE(LoadWindowScript("dialog any\npng ../outside\n", &error));
}

// An outer dialog whose button 1004 opens the asking dialog over it; what each ends with
// is recorded in order.
INT_PTR CALLBACK OuterDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return message == WM_INITDIALOG;
    // The nested dialog runs inside this click, so "inner" is recorded before the outer OK can be
    // handled.
    if (LOWORD(wparam) == 1004) {
        kelv::testing::DialogBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 80, u"Asking");
        t.Item(0x80, u"Ask", 1001, BS_PUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14)
            .Item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 143, 59, 50, 14);
        struct Param {
            static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
                if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, l);
                return AskingDialog(d, m, w, l);
            }
        };
        // MB_YESNO travels as the init parameter and becomes the type of the box that the nested
        // dialog opens.
        const INT_PTR inner = DialogBoxIndirectParamW(nullptr, t.Get(), dialog, Param::Proc, MB_YESNO);
        g_answers.push_back("inner " + std::to_string(inner));
        return TRUE;
    }
    if (LOWORD(wparam) == IDOK) {
        g_answers.push_back("outer ok");
        EndDialog(dialog, IDOK);
    }
    return TRUE;
}

// Steps run in the order written against the window in front: a box opened by a nested
// dialog takes that dialog's `box` step though the outer script still has steps, and the
// outer OK waits until the nested dialog is gone (one its script left open takes its
// default button). A box no step answers is kept apart as unanswered.
TEST_F(MessageBoxes, StepsGoToTheWindowInFront) {
    const struct {
        const char* inner;
        std::vector<std::string> answers;
        bool unanswered;
    } rows[] = {
        {"click 1001\nbox IDNO\nclick 1\n", {"box 7", "inner 1", "outer ok"}, false},
        {"click 1001\nbox IDNO\n", {"box 7", "inner 1", "outer ok"}, false},
        {"click 1001\nclick 1\n", {"box 6", "inner 1", "outer ok"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.inner);
        g_answers.clear();
        std::string error;
        // The first section drives the outer dialog and the second the nested one. The outer
        // `click 1` is written before the nested steps but has to wait for them.
        ASSERT_TRUE(LoadWindowScript(std::string("dialog any\nclick 1004\nclick 1\ndialog any\n") + row.inner, &error))
            << error;
        kelv::testing::DialogBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 80, u"Outer");
        t.Item(0x80, u"Open", 1004, BS_PUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14)
            .Item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 143, 59, 50, 14);
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, OuterDialog, 0), IDOK);
        EXPECT_EQ(g_answers, row.answers);
        // Must come before TakeMessageBoxes, which also empties the unanswered list.
        const std::vector<MessageBoxRecord> unanswered = TakeUnansweredBoxes();
        ASSERT_EQ(unanswered.size(), row.unanswered ? 1u : 0u);
        if (row.unanswered) {
            EXPECT_EQ(unanswered[0].text, u"Delete the sender?");
            EXPECT_EQ(unanswered[0].answer, IDYES);
        }
        // Falling back to the default button is not an error; it shows up in the unanswered list
        // alone.
        EXPECT_TRUE(TakeWindowingErrors().empty());
        (void)TakeMessageBoxes();
        ClearWindowScripts();
    }
}

TEST_F(MessageBoxes, FileAndColourStepsAnswerTheNextCommonDialog) {
    // Backslashes are escaped twice, once for C++ and once for the script's quoted text: four here
    // are two in the script and one in the path.
    EXPECT_EQ(RunAsking("dialog any\nfile \"C:\\\\out\\\\a.txt\"\nclick 1002\nfile cancel\nclick 1002\n"
                        "colour #102030\nclick 1003\ncolour cancel\nclick 1003\nclick 1\n",
                        MB_OK),
              IDOK);
    const std::vector<std::string> expected = {"file C:\\out\\a.txt", "file cancelled", "colour 302010",
                                               "colour cancelled"};
    EXPECT_EQ(g_answers, expected);
    EXPECT_TRUE(TakeWindowingErrors().empty());
}

TEST_F(MessageBoxes, PngStepPicturesTheOpenBoxAndSnapshotsNameTheFocus) {
    // The process id in the name keeps test runs that overlap from sharing a folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kelv-box-png-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    SetScriptPictureFolder(folder.string());
    // The order matters: `png box` comes before the step that answers the box, so it pictures the
    // box while open, and asking.png is taken after it has closed. A name without an extension
    // gets .png.
    EXPECT_EQ(RunAsking("dialog any\nclick 1001\npng box\nbox IDOK\npng asking.png\nsnapshot s\nclick 1\n", MB_OK),
              IDOK);
    const std::vector<std::string> written = TakeScriptPictures();
    ASSERT_EQ(written.size(), 2u);
    // The IHDR's width: the box is narrower than the 200-unit dialog.
    auto width_of = [](const std::string& path) {
        // A PNG opens with an 8-byte signature, a 4-byte length and a 4-byte chunk name, so the
        // width is at byte 16, high byte first: 00 00 01 2C is 300. If the file cannot be read,
        // the header stays zero and the check for more than 100 fails.
        std::ifstream in(path, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    };
    EXPECT_EQ(written[0], (folder / "box.png").string());
    EXPECT_GT(width_of(written[0]), 100);
    EXPECT_LT(width_of(written[0]), width_of(written[1]));
    const auto snaps = TakeSnapshots();
    ASSERT_EQ(snaps.size(), 1u);
    // Once the box has closed, the focus is back on the button that opened it.
    EXPECT_NE(snaps[0].data.find("id=1001 text=\"Ask\" focused"), std::string::npos) << snaps[0].data;
    std::filesystem::remove_all(folder);
}

}  // namespace
