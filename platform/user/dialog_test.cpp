// Contract of dialogs and the standard controls: creation from templates, the
// DWLP_MSGRESULT rule, the modal loop and its scripts, and each control's
// notification sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "loader/loader_test_support.h"
#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "user/dialog_template.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/windows.h"

namespace {

using kelv::testhooks::LoadWindowScript;

using TemplateBuilder = kelv::testing::DialogBuilder;

// The tests build dialog templates in memory and open them modeless, driving them with
// SendMessageW, or modal, where a script loaded beforehand clicks, types and ends the dialog.
// Dialog procedures, chiefly Recorder, append what they receive to the shared Events() list, and a
// test compares that list with the exact sequence it expects. Order matters: scripts, screen DPI,
// the fixed clock and the globals that steer an answer are set before the dialog or message that
// uses them. That state outlives a dialog, so the fixtures clear much of it between tests. Later
// tests go on to painted pixels, timers, stored resources and the template font.
constexpr uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kScrollBar = 0x84, kCombo = 0x85;

// What id and code hold depends on the message: for WM_COMMAND the control id and notification
// code, for WM_DRAWITEM the item index and its state bits, for WM_DELETEITEM the item index and
// its data. The defaulted comparison is what lets whole vectors of events be checked with
// EXPECT_EQ.
struct Event {
    UINT message;
    int id;
    int code;
    bool operator==(const Event&) const = default;
};
// The list is one static shared by the dialog procedures and the tests, so entries left by one
// dialog are still there for the next. Code that compares it exactly clears it just before the
// step it observes.
std::vector<Event>& Events() {
    static std::vector<Event> e;
    return e;
}
int g_focus_at_kill = -1;  // id of the control with the focus at EN_/CBN_KILLFOCUS
// Recorder returns this for WM_VKEYTOITEM and for WM_USER + 7, so a test sets it before the
// message is sent. SetUp puts it back to 0.
INT_PTR g_answer = 0;
// Recorder stores this in DWLP_MSGRESULT on WM_USER + 7. SetUp does not reset it, so a test that
// sends that message sets it first.
LONG_PTR g_result = 0;

// Messages are recorded before they are acted on, and the return value follows the dialog
// procedure rule: non-zero for handled, FALSE to leave the message to the dialog's default. Other
// procedures in these tests do their own work first and then pass the message on here, so what
// they do inside a message is recorded ahead of that message.
INT_PTR CALLBACK Recorder(HWND dialog, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_INITDIALOG: Events().push_back({m, 0, 0}); return TRUE;
    case WM_COMMAND:
        Events().push_back({m, LOWORD(w), HIWORD(w)});
        if (HIWORD(w) == EN_KILLFOCUS || HIWORD(w) == CBN_KILLFOCUS) g_focus_at_kill = GetDlgCtrlID(GetFocus());
        // Just IDOK and IDCANCEL end the dialog, and the id becomes the modal result. A click on
        // another button is recorded and the dialog stays open, which lets a script press several
        // buttons before the last one.
        if (HIWORD(w) == BN_CLICKED && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) EndDialog(dialog, LOWORD(w));
        return TRUE;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        // The cast to int makes the item number of a combo box's own field show as -1 rather than
        // as a large unsigned value.
        Events().push_back({m, static_cast<int>(mis->CtlID), static_cast<int>(mis->itemID)});
        // The owner-drawn list test reads this height back with LB_GETITEMHEIGHT, so the two
        // values have to agree.
        mis->itemHeight = 20;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        Events().push_back({m, static_cast<int>(dis->itemID), static_cast<int>(dis->itemState)});
        return TRUE;
    }
    case WM_DELETEITEM: {
        const auto* dis = reinterpret_cast<const DELETEITEMSTRUCT*>(l);
        Events().push_back({m, static_cast<int>(dis->itemID), static_cast<int>(dis->itemData)});
        return TRUE;
    }
    case WM_VKEYTOITEM: Events().push_back({m, LOWORD(w), 0}); return g_answer;
    case WM_HELP: Events().push_back({m, reinterpret_cast<const HELPINFO*>(l)->iCtrlId, 0}); return TRUE;
    case WM_CONTEXTMENU: Events().push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(w)), 0}); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL: Events().push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(l)), LOWORD(w)}); return TRUE;
    // The result is stored first and the return value then decides whether it counts: with
    // g_answer FALSE the stored value is ignored and the sender gets the default answer.
    case WM_USER + 7: SetWindowLongPtrW(dialog, DWLP_MSGRESULT, g_result); return g_answer;
    default: return FALSE;
    }
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        Events().clear();
        g_answer = 0;
        g_focus_at_kill = -1;
    }
    // Scripts, queued messages, windowing errors and the DPI belong to the test hooks and not to
    // the fixture, so they would leak into the next test. Resetting them here also covers a test
    // that an ASSERT left half way. Errors still pending are dropped without failing, so a test
    // that cares about them takes them itself.
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::TakeWindowingErrors();
        kelv::testhooks::SetScreenDpi(96);
        Events().clear();
    }
    // The script has to be loaded before the dialog opens, because the modal call returns only
    // once the dialog has ended. The result is the value given to EndDialog, whether by an "end"
    // step of the script or by Recorder on OK and Cancel. A refused script fails the test but does
    // not stop the dialog from running.
    INT_PTR Run(TemplateBuilder& t, const std::string& script) {
        std::string error;
        EXPECT_TRUE(LoadWindowScript(script, &error)) << error;
        return DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    }
    // Keeps the order of arrival and leaves out other messages such as WM_INITDIALOG, so
    // notification sequences can be compared on their own.
    std::vector<Event> Commands() {
        std::vector<Event> out;
        for (const Event& e : Events())
            if (e.message == WM_COMMAND) out.push_back(e);
        return out;
    }
};

TEST_F(Dialogs, TemplateReaderRefusesShortAndReadsBothForms) {
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 200, 100, u"Paper");
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 80, 50, 14);
    kelv::platform::user::DialogTemplate parsed;
    std::string error;
    ASSERT_TRUE(kelv::platform::user::ReadDialogTemplate(t.bytes().data(), t.bytes().size(), &parsed, &error));
    EXPECT_TRUE(parsed.extended);
    EXPECT_EQ(parsed.title, u"Paper");
    EXPECT_EQ(parsed.face, u"MS Shell Dlg");
    ASSERT_EQ(parsed.items.size(), 1u);
    EXPECT_EQ(parsed.items[0].title.text, u"OK");
    // Every proper prefix, from no bytes up to one byte short, must be refused. This holds only
    // while the builder ends its bytes at the last field the reader needs: trailing padding would
    // make the longest prefixes valid and fail the loop.
    for (size_t cut = 0; cut < t.bytes().size(); ++cut)
        EXPECT_FALSE(kelv::platform::user::ReadDialogTemplate(t.bytes().data(), cut, &parsed, &error)) << cut;
    // The older form: style first, WORD ids, the creation-data size counts itself.
    const uint16_t old[] = {0x0000, 0x8000 /* WS_POPUP */, 0, 0, 1, 0, 0, 100, 50, 0, 0, u'A', 0,
                            0 /* pad */, 0x0000, 0x5000, 0, 0, 0, 0, 40, 12, 5, 0xFFFF, 0x82, u'x', 0, 0};
    // The thirteen words before the pad take 26 bytes, so the pad word moves the item to byte 28,
    // a multiple of four. Items start on a DWORD boundary in both forms, and without the pad the
    // reader would take the item's fields from the wrong place.
    ASSERT_TRUE(kelv::platform::user::ReadDialogTemplate(reinterpret_cast<const uint8_t*>(old), sizeof old, &parsed,
                                                         &error))
        << error;
    EXPECT_FALSE(parsed.extended);
    ASSERT_EQ(parsed.items.size(), 1u);
    EXPECT_EQ(parsed.items[0].id, 5u);
    EXPECT_EQ(parsed.items[0].window_class.ordinal, 0x82);
}

TEST_F(Dialogs, CreationOrderDialogUnitsAndMissingTemplate) {
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 200, 100, u"Paper");
    // The static comes first in the template but has no WS_TABSTOP, so the focus check below shows
    // that the dialog looks for a tab stop and does not simply take its first control.
    t.Item(kStatic, u"Size:", 100, SS_LEFT, 4, 4, 40, 8);
    t.Item(kEdit, u"", 101, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 50, 4, 60, 12);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Events().front(), (Event{WM_INITDIALOG, 0, 0}));
    // WM_INITDIALOG answered TRUE: the first tab stop has the focus.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));
    RECT r{4, 8, 8, 16};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    EXPECT_EQ(r.left, 6);  // 8 pt at 96 DPI: base units 6 x 13
    EXPECT_EQ(r.top, 13);
    RECT item;
    GetWindowRect(GetDlgItem(dialog, 101), &item);
    RECT client;
    GetClientRect(dialog, &client);
    // 200 dialog units at a base width of 6 give 200 * 6 / 4 = 300 pixels. It is the client area
    // that gets the template's size; the caption comes on top of it.
    EXPECT_EQ(client.right, 300);
    DestroyWindow(dialog);

    // The DPI must change before the dialog is created, as the base units come from the font made
    // for that dialog. At 144 DPI they are 9 x 19, measured anew: scaling 13 by one and a half
    // would give 19.5.
    kelv::testhooks::SetScreenDpi(144);
    dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    r = {4, 8, 8, 16};
    MapDialogRect(dialog, &r);
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 19);
    DestroyWindow(dialog);

    // No template 4242 exists, so the call fails with -1 and no dialog runs. The value is distinct
    // from 0, which a dialog could return itself.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4242), nullptr, Recorder, 0), -1);
}

// Dialog units are measured from the template font as Windows measures them: the base
// height is the cell height (ascent and descent, each rounded up), the base width the
// 52 letters' width over 26, plus one, halved. Courier New is drawn in a mono face whose
// advance is 1229/2048 em and whose cell is 1705 + 615 units: at 15 points (20 pixels)
// an advance is 12 pixels (alphabet 624: (24 + 1) / 2 = 12) and the cell 17 + 6 = 23.
// MapDialogRect is MulDiv(x, base x, 4) and MulDiv(y, base y, 8).
TEST_F(Dialogs, DialogUnitsComeFromTheMeasuredTemplateFont) {
    struct Case {
        const char16_t* face;  // empty: no DS_SETFONT
        uint16_t points;
        int dpi;
        int base_x, base_y;  // 0: those of GetDialogBaseUnits
    };
    const Case cases[] = {
        {u"MS Shell Dlg", 8, 96, 6, 13},
        {u"MS Shell Dlg", 8, 144, 9, 19},
        {u"Courier New", 15, 96, 12, 23},
        {u"", 0, 96, 0, 0},
    };
    for (const Case& c : cases) {
        kelv::testhooks::SetScreenDpi(c.dpi);
        TemplateBuilder t(WS_POPUP, 100, 50, u"Units");
        t.Font(c.face, c.points);
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
        ASSERT_NE(dialog, nullptr);
        // The low word holds the base width and the high word the base height. The case without a
        // font is checked against these, so it states no pixel numbers of its own.
        const LONG system = GetDialogBaseUnits();
        const int bx = c.base_x != 0 ? c.base_x : LOWORD(system), by = c.base_y != 0 ? c.base_y : HIWORD(system);
        // 4 and 8 map to the base units themselves, since x is divided by 4 and y by 8. The -3 and
        // 3 are there for the rounding, which the first two cannot show because they divide
        // evenly.
        RECT r{4, 8, -3, 3};
        ASSERT_TRUE(MapDialogRect(dialog, &r));
        std::string name;
        for (const char16_t* p = c.face; *p != 0; ++p) name += static_cast<char>(*p);
        name += " " + std::to_string(c.points) + " at " + std::to_string(c.dpi);
        EXPECT_EQ(r.left, bx) << name;
        EXPECT_EQ(r.top, by) << name;
        // With a base width of 6, -3 maps to -18 / 4 = -4.5 and must become -5; the expression
        // gives -(18 + 2) / 4 = -5. The 2 is added before the sign is applied, because integer
        // division cuts towards zero.
        EXPECT_EQ(r.right, -(3 * bx + 2) / 4) << name;  // halves round away from zero
        // With a base height of 13, 3 maps to 39 / 8 = 4.875, and (39 + 4) / 8 gives 5.
        EXPECT_EQ(r.bottom, (3 * by + 4) / 8) << name;
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, 100 * bx / 4) << name;
        DestroyWindow(dialog);
    }
    kelv::testhooks::SetScreenDpi(96);
}

TEST_F(Dialogs, MessageResultCountsOnlyWhenTheProcedureAnswersNonZero) {
    TemplateBuilder t(WS_POPUP, 100, 50, u"x");
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    struct Row {
        INT_PTR answer;
        LONG_PTR result;
        LRESULT expected;
    };
    // The second row shows that a stored 77 is lost when the procedure answers FALSE. The last
    // shows that any non-zero answer will do, not just TRUE, and that a negative result arrives
    // unchanged.
    const Row rows[] = {{TRUE, 77, 77}, {FALSE, 77, 0}, {TRUE, 0, 0}, {5, -1, -1}};
    for (const Row& row : rows) {
        g_answer = row.answer;
        g_result = row.result;
        EXPECT_EQ(SendMessageW(dialog, WM_USER + 7, 0, 0), row.expected) << row.answer << " " << row.result;
    }
    // WM_VKEYTOITEM answers the procedure's own value, -1 when it does not handle it.
    g_answer = 3;
    EXPECT_EQ(SendMessageW(dialog, WM_VKEYTOITEM, 0, 0), 3);
    g_answer = 0;
    EXPECT_EQ(SendMessageW(dialog, WM_VKEYTOITEM, 0, 0), -1);
    DestroyWindow(dialog);
}

TEST_F(Dialogs, ClickAfterTypingKillsTheEditFocusFirst) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kEdit, u"", 101, WS_TABSTOP, 4, 4, 60, 12);
    t.Item(kButton, u"Apply", 102, BS_PUSHBUTTON | WS_TABSTOP, 4, 30, 50, 14);
    // Each typed character gives EN_UPDATE and then EN_CHANGE, so "ab" makes two pairs. The click
    // moves the focus before the button reports it, and "end 9" closes the dialog, since Recorder
    // does not end it for id 102.
    const INT_PTR result = Run(t, "dialog any\n type 101 \"ab\"\n click 102\n end 9\n");
    for (auto& e : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << e;
    EXPECT_EQ(result, 9);
    const std::vector<Event> expected = {
        {WM_COMMAND, 101, EN_UPDATE}, {WM_COMMAND, 101, EN_CHANGE}, {WM_COMMAND, 101, EN_UPDATE},
        {WM_COMMAND, 101, EN_CHANGE}, {WM_COMMAND, 101, EN_KILLFOCUS}, {WM_COMMAND, 102, BN_CLICKED},
    };
    std::vector<Event> got = Commands();
    // The edit had the focus from WM_INITDIALOG: its EN_SETFOCUS comes first.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (Event{WM_COMMAND, 101, EN_SETFOCUS}));
    got.erase(got.begin());
    EXPECT_EQ(got, expected);
    // By the time the edit reports that it lost the focus, GetFocus already names the button. A
    // procedure that validates a field on EN_KILLFOCUS relies on this to see where the user is
    // going.
    EXPECT_EQ(g_focus_at_kill, 102);
}

TEST_F(Dialogs, EditLimitsUndoPasswordAndLines) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kEdit, u"", 101, WS_TABSTOP | ES_PASSWORD, 4, 4, 60, 12);
    t.Item(kEdit, u"", 102, ES_MULTILINE | WS_TABSTOP, 4, 20, 40, 40);  // 56 px of text: about ten characters
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    HWND pass = GetDlgItem(dialog, 101);
    // The limit holds for typed characters, so the "d" below is refused while the later
    // SetWindowTextW with 11 characters goes through.
    SendMessageW(pass, EM_LIMITTEXT, 3, 0);
    for (char16_t c : std::u16string(u"abcd")) SendMessageW(pass, WM_CHAR, c, 0);
    WCHAR buffer[16];
    GetWindowTextW(pass, buffer, 16);
    EXPECT_EQ(std::u16string(buffer), u"abc");  // typing stops at the limit
    SetWindowTextW(pass, u"longer text");
    EXPECT_EQ(GetWindowTextLengthW(pass), 11);  // WM_SETTEXT is not held to it
    EXPECT_FALSE(SendMessageW(pass, EM_CANUNDO, 0, 0));
    // Selecting from 0 to -1 takes the whole text, so the "z" replaces 11 characters with one.
    // That also brings the text under the limit of 3, and undo has to bring all 11 back although
    // they exceed it.
    SendMessageW(pass, EM_SETSEL, 0, -1);
    SendMessageW(pass, WM_CHAR, u'z', 0);
    EXPECT_TRUE(SendMessageW(pass, EM_CANUNDO, 0, 0));
    SendMessageW(pass, EM_UNDO, 0, 0);
    EXPECT_EQ(GetWindowTextLengthW(pass), 11);
    // The snapshot masks a password edit with one star per character, 11 here, so the length shows
    // and the text does not.
    const std::string snapshot = kelv::testhooks::SnapshotWindow(dialog);
    EXPECT_NE(snapshot.find("id=101 text=\"***********\""), std::string::npos) << snapshot;

    HWND multi = GetDlgItem(dialog, 102);
    // Character positions count the line break: "one two " takes 0 to 7, "three four" 8 to 17, CR
    // and LF 18 and 19, and "five" starts at 20. The whole is 24 characters long.
    SetWindowTextW(multi, u"one two three four\r\nfive");
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 3);  // "one two ", "three four", "five"
    EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 1, 0), 8);
    // EM_LINELENGTH takes a character position and not a line number. Position 9 lies in "three
    // four", whose 10 characters are counted without the CR LF behind them.
    EXPECT_EQ(SendMessageW(multi, EM_LINELENGTH, 9, 0), 10);
    EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 2, 0), 20);
    // A word-break procedure decides where wrapped lines may end.
    struct Commas {
        static int CALLBACK Proc(LPWSTR text, int at, int, int code) {
            return code == WB_ISDELIMITER && text[at] == u',' ? TRUE : FALSE;
        }
    };
    SendMessageW(multi, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(Commas::Proc));
    SetWindowTextW(multi, u"aaaa,bbbbbb cc");  // 14 characters, 10 a line
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 1, 0), 5);  // after the comma, not the space
    SendMessageW(multi, EM_SETWORDBREAKPROC, 0, 0);
    SetWindowTextW(multi, u"one two three four\r\nfive");
    // Read-only refuses the typed character but not a program's SetWindowTextW, which is why the
    // length stays at the 24 characters of the text set before.
    SendMessageW(multi, EM_SETREADONLY, TRUE, 0);
    SendMessageW(multi, WM_CHAR, u'x', 0);
    EXPECT_EQ(GetWindowTextLengthW(multi), 24);
    DestroyWindow(dialog);
}

// The width of `text` in the dialog's font, as DrawTextW measures it on a memory DC.
int TextWidth(HWND dialog, const char16_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    return r.right;
}

// Asks for the metrics of the dialog's own font, so that rectangles can be sized in whole lines
// and the tests do not depend on one face or DPI.
int LineHeight(HWND dialog) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// EM_GETLINE reads the room in the buffer from its first word, here 63 of 64 characters, and
// overwrites it with the text. No terminator is written, so the string is built from the returned
// count.
std::u16string LineOf(HWND edit, int line) {
    WCHAR buffer[64] = {};
    buffer[0] = 63;
    const auto n = SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer));
    return std::u16string(buffer, static_cast<size_t>(n));
}

// A multi-line edit wraps by the pixel widths of its font: the formatting rectangle is
// one pixel narrower than "one two three", so "three" goes to the next line, and the
// space before it stays on the first.
TEST_F(Dialogs, MultiLineEditWrapsByTheFontsWidthsAndScrollsToTheCaret) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kEdit, u"", 102, ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP, 4, 4, 150, 60);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    HWND edit = GetDlgItem(dialog, 102);
    const int width = TextWidth(dialog, u"one two three") - 1, height = LineHeight(dialog);
    // These two conditions make the expected layout valid: "three four" must fit on one line, or
    // the text would wrap into more than three. With a font that breaks them the test stops here
    // and does not report misleading line numbers.
    ASSERT_LT(TextWidth(dialog, u"three four"), width);
    ASSERT_GT(height, 5);
    RECT format{0, 0, width, 2 * height};  // two lines show
    SendMessageW(edit, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&format));
    SetWindowTextW(edit, u"one two three four\r\nfive");
    struct Row {
        int line;
        std::u16string text;
        int index;
    };
    const Row rows[] = {{0, u"one two ", 0}, {1, u"three four", 8}, {2, u"five", 20}};
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    for (const Row& r : rows) {
        EXPECT_EQ(LineOf(edit, r.line), r.text) << r.line;
        EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(r.line), 0), r.index) << r.line;
        EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(r.index), 0),
                  static_cast<LRESULT>(r.text.size())) << r.line;
        // One past a line's start still lies inside that line, as each row has more than one
        // character, so this checks the way back from position to line.
        EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(r.index + 1), 0), r.line) << r.line;
    }
    // Two lines show: the caret on the third scrolls one line up.
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SendMessageW(edit, EM_SETSEL, 22, 22);
    EXPECT_TRUE(SendMessageW(edit, EM_SCROLLCARET, 0, 0));
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // ES_AUTOVSCROLL: typing a line at the end follows the caret down.
    SendMessageW(edit, EM_SETSEL, 24, 24);
    // The return adds a fourth line, number 3, and the caret ends on it, so the first visible line
    // becomes 3 - 1 = 2. No EM_SCROLLCARET is sent here: typing alone must scroll.
    for (char16_t c : std::u16string(u"\rsix")) SendMessageW(edit, WM_CHAR, c, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    DestroyWindow(dialog);
}

// The same text wraps again when what it is measured against changes: the formatting
// rectangle, the font (and the font deleted), the word-break procedure.
TEST_F(Dialogs, MultiLineEditWrapsAgainWhenItsWidthFontOrBreakRuleChanges) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kEdit, u"", 102, ES_MULTILINE | WS_TABSTOP, 4, 4, 150, 60);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    HWND edit = GetDlgItem(dialog, 102);
    const int narrow = TextWidth(dialog, u"one two three") - 1, wide = TextWidth(dialog, u"one two three four") + 1;
    const int height = LineHeight(dialog);
    // The rectangle is eight lines high, more than the text needs at the dialog's font, so that
    // only the width decides the wrapping in those steps.
    auto format = [&](int width) {
        RECT r{0, 0, width, 8 * height};
        SendMessageW(edit, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
    };
    auto second_line = [&] { return SendMessageW(edit, EM_LINEINDEX, 1, 0); };
    format(narrow);
    SetWindowTextW(edit, u"one two three four\r\nfive");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    // At this width "one two three four" fits on one line. What remains is the break written in
    // the text, so the second line starts at 20, after the CR LF.
    format(wide);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(second_line(), 20);

    const HGDIOBJ dialog_font = reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(dialog_font, sizeof font, &font), 0);
    // Multiplying keeps the sign of the height, so the font stays one given by character height
    // and only grows threefold.
    font.lfHeight *= 3;
    HFONT big = CreateFontIndirectW(&font);
    ASSERT_NE(big, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    const LRESULT big_lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(big_lines, 3);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font), FALSE);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    // Going back to the large font must give the same count as the first time, which shows that
    // the layout depends on the font set now and not on the ones before it.
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), big_lines);
    DeleteObject(big);  // measured in the dialog units' face from then on
    EXPECT_NE(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), big_lines);
    // The deleted font is replaced before the narrow width is used again, because that width was
    // measured in the dialog's font.
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font), FALSE);

    // No comma to break after: the first line is cut where the width ends, not after "two ".
    format(narrow);
    EXPECT_EQ(second_line(), 8);
    struct Commas {
        static int CALLBACK Proc(LPWSTR text, int at, int, int code) {
            return code == WB_ISDELIMITER && text[at] == u',' ? TRUE : FALSE;
        }
    };
    SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(Commas::Proc));
    // The text has no comma, so no break is allowed. "one two three" is one pixel too wide, so 12
    // of its 13 characters stay and the next line starts at 12, in the middle of a word.
    EXPECT_EQ(second_line(), 12);
    DestroyWindow(dialog);
}

// Typed characters by the edit's style: refused keys beep (no balloon), a multi-line
// edit without ES_AUTOVSCROLL takes no line it cannot show.
TEST_F(Dialogs, TypingFollowsTheEditsStyle) {
    // typed goes in as single characters, expected is the text afterwards, beeps counts the
    // refused keys that sounded, and max_text tells whether EN_MAXTEXT must arrive. For ES_NUMBER,
    // "1a2-" keeps "12" and beeps twice, for the letter and the dash.
    struct Case {
        const char* name;
        DWORD style;
        std::u16string typed, expected;
        size_t beeps;
        bool max_text;
    };
    const Case cases[] = {
        {"ES_NUMBER", ES_NUMBER, u"1a2-", u"12", 2, false},
        {"ES_READONLY", ES_READONLY, u"x", u"", 1, false},
        {"ES_UPPERCASE", ES_UPPERCASE, u"aB", u"AB", 0, false},
        {"ES_MULTILINE, one line high", ES_MULTILINE, u"a\rb", u"ab", 0, true},
        {"ES_MULTILINE | ES_AUTOVSCROLL", ES_MULTILINE | ES_AUTOVSCROLL, u"a\rb", u"a\r\nb", 0, false},
        {"ES_MULTILINE | ES_WANTRETURN", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, u"\r", u"\r\n", 0, false},
    };
    for (const Case& c : cases) {
        TemplateBuilder t(WS_POPUP, 200, 100, u"x");
        t.Item(kEdit, u"", 101, c.style | WS_TABSTOP, 4, 4, 100, 10);
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
        HWND edit = GetDlgItem(dialog, 101);
        // Taking the beeps empties their record, and the events are cleared too, so that what
        // creation caused is not counted against the typing.
        kelv::testhooks::TakeBeeps();
        Events().clear();
        for (char16_t ch : c.typed) SendMessageW(edit, WM_CHAR, ch, 0);
        WCHAR buffer[32] = {};
        GetWindowTextW(edit, buffer, 32);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
        EXPECT_EQ(kelv::testhooks::TakeBeeps().size(), c.beeps) << c.name;
        bool max_text = false;
        for (const Event& e : Events()) max_text = max_text || (e.message == WM_COMMAND && e.code == EN_MAXTEXT);
        EXPECT_EQ(max_text, c.max_text) << c.name;
        DestroyWindow(dialog);
    }
}

TEST_F(Dialogs, ComboDropDownChoiceOrderAndFinding) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    // CBS_SORT orders the items as A4, Legal, Letter whatever order they are added in, and the
    // indexes checked below refer to that order.
    t.Item(kCombo, u"", 201, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 4, 4, 80, 60);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70, 50, 14);
    std::string error;
    // "choose" matches the item text without regard to case, so "letter" finds "Letter". The
    // "dropdown" and "closeup" pair then opens and shuts the list without choosing.
    ASSERT_TRUE(LoadWindowScript("dialog any\n choose 201 \"letter\"\n dropdown 201\n closeup 201\n click 1\n", &error))
        << error;
    // The list is filled on WM_INITDIALOG, before the script's first step, so that "choose" finds
    // its item. Every message still goes on to Recorder, which supplies the return value.
    struct Fill {
        static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_INITDIALOG) {
                HWND combo = GetDlgItem(d, 201);
                for (const char16_t* s : {u"Legal", u"A4", u"Letter"})
                    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            }
            return Recorder(d, m, w, l);
        }
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Fill::Proc, 0), IDOK);
    std::vector<Event> got = Commands();
    const std::vector<Event> expected = {
        {WM_COMMAND, 201, CBN_SETFOCUS}, {WM_COMMAND, 201, CBN_DROPDOWN},  {WM_COMMAND, 201, CBN_SELENDOK},
        {WM_COMMAND, 201, CBN_SELCHANGE}, {WM_COMMAND, 201, CBN_CLOSEUP},  {WM_COMMAND, 201, CBN_DROPDOWN},
        {WM_COMMAND, 201, CBN_SELENDCANCEL}, {WM_COMMAND, 201, CBN_CLOSEUP}, {WM_COMMAND, 201, CBN_KILLFOCUS},
        {WM_COMMAND, IDOK, BN_CLICKED},
    };
    // A choice reports CBN_SELENDOK and CBN_SELCHANGE before CBN_CLOSEUP. Closing without a choice
    // reports CBN_SELENDCANCEL instead and no change.
    EXPECT_EQ(got, expected);

    HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_POPUP | CBS_DROPDOWN | CBS_SORT, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    for (const char16_t* s : {u"Legal", u"A4", u"Letter"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // A start of -1 searches from the first item. Exact search ignores case but wants the whole
    // text, so "Let" fails, while the prefix search for "le" stops at Legal, the first match in
    // sorted order.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"LETTER")), 2);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Let")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"le")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 0, 0), 0);
    WCHAR text[8];
    GetWindowTextW(combo, text, 8);
    EXPECT_EQ(std::u16string(text), u"A4");
    SendMessageW(combo, CB_LIMITTEXT, 3, 0);
    // This takes the selection off and leaves the caret at the end. Typing then adds to "A4": the
    // "x" makes three characters and the "y" meets the limit. Had the text been selected, the two
    // would have replaced it and left a length of 2.
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(-1, -1));
    SendMessageW(combo, WM_CHAR, u'x', 0);
    SendMessageW(combo, WM_CHAR, u'y', 0);
    EXPECT_EQ(GetWindowTextLengthW(combo), 3);
    EXPECT_TRUE(SendMessageW(combo, CB_SETMINVISIBLE, 5, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0), 5);
    DestroyWindow(combo);
}

// Fills list 301 (and combo 201, when there is one) at WM_INITDIALOG.
INT_PTR CALLBACK FillLists(HWND d, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"}) {
            SendMessageW(GetDlgItem(d, 301), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendMessageW(GetDlgItem(d, 201), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        }
    }
    return Recorder(d, m, w, l);
}

TEST_F(Dialogs, ListsOfSeveralSelectedItemsFollowClicksWithKeys) {
    struct Row {
        DWORD style;
        const char* selection;  // after the script's clicks, worked out by hand
    };
    // Clicks: #1, #3, #4 with shift, #0 with control, #2 with shift. A multiple-selection
    // list turns each clicked item on or off whatever keys are held; an extended one
    // selects one item, a range from the anchor with shift, and adds one with control.
    const Row rows[] = {
        {LBS_MULTIPLESEL, "selection=[0,1,2,3,4]"},
        {LBS_EXTENDEDSEL, "selection=[0,1,2]"},
    };
    // For the extended list by hand: #1 selects 1, then #3 selects 3 alone and becomes the anchor,
    // shift #4 gives 3 to 4, control #0 adds 0 and moves the anchor there, and shift #2 replaces
    // all that with 0 to 2. For the multiple list the five clicks hit five different items, so all
    // end up on.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        Events().clear();
        TemplateBuilder t(WS_POPUP, 200, 120, u"x");
        t.Item(kListBox, u"", 301, row.style | LBS_NOTIFY | WS_TABSTOP, 4, 4, 80, 80);
        std::string error;
        ASSERT_TRUE(LoadWindowScript("dialog any\n choose 301 #1\n choose 301 #3\n choose 301 #4 shift\n"
                                     " choose 301 #0 ctrl\n choose 301 #2 shift\n snapshot lists\n end 1\n",
                                     &error))
            << error;
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, FillLists, 0), 1);
        for (auto& e : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << e;
        const auto snapshots = kelv::testhooks::TakeSnapshots();
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_NE(snapshots[0].data.find(row.selection), std::string::npos) << snapshots[0].data;
        int changes = 0;
        // The comparison adds 0 or 1. Five clicks must give five LBN_SELCHANGE, also where a click
        // replaces an earlier selection.
        for (const Event& e : Commands()) changes += e.id == 301 && e.code == LBN_SELCHANGE;
        EXPECT_EQ(changes, 5);
    }
    // A key the script cannot hold is refused when the script is read.
    std::string error;
    EXPECT_FALSE(LoadWindowScript("dialog any\n choose 301 #1 alt\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;

    // The messages of such lists.
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_POPUP | LBS_MULTIPLESEL, 0, 0, 80, 80, nullptr, nullptr,
                                nullptr, nullptr);
    for (const char16_t* s : {u"a", u"b", u"c", u"d"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // An item number of -1 stands for all items, so the four are selected with one message.
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, -1), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 4);
    // Items 1 and 2 are cleared, which leaves 0 and 3 selected for the checks that follow.
    EXPECT_EQ(SendMessageW(list, LB_SELITEMRANGEEX, 2, 1), 0);  // first above last clears
    int items[4] = {-1, -1, -1, -1};
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1);  // at most wparam
    EXPECT_EQ(items[0], 0);
    // The -1 put there at the start is still in place, so nothing was written past the one entry
    // asked for.
    EXPECT_EQ(items[1], -1);
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[1], 3);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), LB_ERR);
    // The return value is the number of items left. The former item 3 moves down to index 2 and
    // keeps its selection, which the next line checks.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 3);  // the other selected item stays
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 2, 0), 1);
    SendMessageW(list, LB_SETCARETINDEX, 1, 0);
    SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0);  // the space bar turns the caret's item on
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 1, 0), 1);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);  // arrows move the caret only
    EXPECT_EQ(SendMessageW(list, LB_GETCARETINDEX, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 2);
    DestroyWindow(list);
    HWND single = CreateWindowExW(0, u"ListBox", u"", WS_POPUP, 0, 0, 80, 80, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    // A single-selection list refuses the messages of several selections, just as the multiple
    // list above refuses LB_SETCURSEL.
    EXPECT_EQ(SendMessageW(single, LB_SETSEL, TRUE, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(single, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), LB_ERR);
    DestroyWindow(single);
}

// A choice may open a dialog whose button takes the combo box away (a page that rebuilds
// its controls): the combo box's own closing steps then stop, and the dialog goes on.
TEST_F(Dialogs, ComboTakenAwayWhileItsChoiceIsHandled) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kCombo, u"", 201, CBS_DROPDOWNLIST | WS_TABSTOP, 4, 4, 80, 60);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70, 50, 14);
    TemplateBuilder nested(WS_POPUP, 100, 40, u"y");
    nested.Item(kButton, u"Rebuild", 301, BS_PUSHBUTTON | WS_TABSTOP, 4, 4, 50, 14);
    std::string error;
    // Each "dialog" line starts a block for one dialog, taken in the order they open. The first
    // serves the outer dialog and the second the one opened while the first is still in its
    // "choose" step.
    ASSERT_TRUE(LoadWindowScript("dialog any\n choose 201 #1\n click 1\ndialog any\n click 301\n", &error)) << error;
    // Dialog procedures are plain functions and cannot capture, so the owner window and the nested
    // template reach them through static variables behind accessors.
    struct Procs {
        static HWND& Owner() {
            static HWND owner = nullptr;
            return owner;
        }
        static const DLGTEMPLATE*& Nested() {
            static const DLGTEMPLATE* nested = nullptr;
            return nested;
        }
        // The combo box is destroyed while its own CBN_SELENDOK notification is still being
        // handled further up the call stack. After this the combo box must not touch its window
        // again.
        static INT_PTR CALLBACK Inner(HWND d, UINT m, WPARAM w, LPARAM) {
            if (m == WM_COMMAND && LOWORD(w) == 301) {
                DestroyWindow(GetDlgItem(Owner(), 201));
                EndDialog(d, 301);
            }
            return m == WM_INITDIALOG ? TRUE : FALSE;
        }
        static INT_PTR CALLBACK Outer(HWND d, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_INITDIALOG) {
                Owner() = d;
                for (const char16_t* s : {u"A4", u"Letter"})
                    SendDlgItemMessageW(d, 201, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            }
            // The nested dialog runs to its end inside this notification, and its result is
            // recorded before Recorder sees the notification. That is why the event with 301
            // stands ahead of CBN_SELENDOK in the expected list.
            if (m == WM_COMMAND && LOWORD(w) == 201 && HIWORD(w) == CBN_SELENDOK)
                Events().push_back({m, 301, static_cast<int>(DialogBoxIndirectParamW(nullptr, Nested(), d, Inner, 0))});
            return Recorder(d, m, w, l);
        }
    };
    // The pointer refers to bytes owned by nested, a local that outlives the modal call below. It
    // has to be set before that call, as Outer reads it during the choice.
    Procs::Nested() = nested.Get();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Procs::Outer, 0), IDOK);
    const std::vector<Event> got = Commands();
    const std::vector<Event> expected = {
        {WM_COMMAND, 201, CBN_SETFOCUS}, {WM_COMMAND, 201, CBN_DROPDOWN},
        // The dialog takes the focus: the list closes before the choice is told.
        {WM_COMMAND, 201, CBN_CLOSEUP},  {WM_COMMAND, 201, CBN_KILLFOCUS}, {WM_COMMAND, 301, 301},
        {WM_COMMAND, 201, CBN_SELENDOK}, {WM_COMMAND, IDOK, BN_CLICKED},
    };
    // No CBN_SELCHANGE follows CBN_SELENDOK, since the combo box is gone by then, and the script's
    // click on OK still ends the outer dialog.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(GetDlgItem(Procs::Owner(), 201), nullptr);
}

TEST_F(Dialogs, ComboEditPartIsAChildEditOfId1001) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kCombo, u"", 201, CBS_DROPDOWN | WS_TABSTOP, 4, 4, 80, 60);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70, 50, 14);
    struct Check {
        static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_INITDIALOG) {
                // FillLists passes the message to Recorder, and the last line of this procedure
                // does so again, so WM_INITDIALOG is recorded twice. The test compares Commands(),
                // which leaves that message out.
                FillLists(d, m, w, l);
                HWND combo = GetDlgItem(d, 201);
                HWND edit = GetDlgItem(combo, 1001);
                WCHAR name[16] = {};
                GetClassNameW(edit, name, 16);
                EXPECT_EQ(std::u16string(name), u"Edit");
                EXPECT_EQ(GetParent(edit), combo);
                // Tab from inside the combo box goes on from the combo box.
                EXPECT_EQ(GetNextDlgTabItem(d, edit, FALSE), GetDlgItem(d, IDOK));
            }
            if (m == WM_COMMAND && HIWORD(w) == CBN_SELCHANGE) {
                HWND combo = GetDlgItem(d, 201);
                WCHAR text[8] = {};
                GetWindowTextW(GetDlgItem(combo, 1001), text, 8);
                EXPECT_EQ(std::u16string(text), u"c");  // the edit part shows the choice
                EXPECT_EQ(GetFocus(), GetDlgItem(combo, 1001));
            }
            return Recorder(d, m, w, l);
        }
    };
    std::string error;
    // The script addresses the combo box by its id 201, yet the characters go to the edit part
    // inside it. Each one comes back from the combo box as CBN_EDITUPDATE and CBN_EDITCHANGE.
    ASSERT_TRUE(LoadWindowScript("dialog any\n type 201 \"ab\"\n choose 201 \"c\"\n snapshot combo\n click 1\n", &error))
        << error;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Check::Proc, 0), IDOK);
    for (auto& e : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << e;
    const std::vector<Event> expected = {
        {WM_COMMAND, 201, CBN_SETFOCUS},   {WM_COMMAND, 201, CBN_EDITUPDATE}, {WM_COMMAND, 201, CBN_EDITCHANGE},
        {WM_COMMAND, 201, CBN_EDITUPDATE}, {WM_COMMAND, 201, CBN_EDITCHANGE}, {WM_COMMAND, 201, CBN_DROPDOWN},
        {WM_COMMAND, 201, CBN_SELENDOK},   {WM_COMMAND, 201, CBN_SELCHANGE},  {WM_COMMAND, 201, CBN_CLOSEUP},
        {WM_COMMAND, 201, CBN_KILLFOCUS},  {WM_COMMAND, IDOK, BN_CLICKED},
    };
    EXPECT_EQ(Commands(), expected);
    // The focus was in the inner edit, but the combo box reports the loss under its own id, and by
    // then the focus is already on the OK button.
    EXPECT_EQ(g_focus_at_kill, IDOK);
    const auto snapshots = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].data.find("Edit id=1001 text=\"c\""), std::string::npos) << snapshots[0].data;
    // A drop-down list has no edit part.
    HWND list_only = CreateWindowExW(0, u"ComboBox", u"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 80, 80, nullptr, nullptr,
                                     nullptr, nullptr);
    EXPECT_EQ(GetDlgItem(list_only, 1001), nullptr);
    DestroyWindow(list_only);
}

TEST_F(Dialogs, OwnerDrawnListMeasuresDrawsDeletesAndAsksForKeys) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kListBox, u"", 301, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT | WS_TABSTOP, 4,
           4, 80, 60);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    // Measured once at creation, before WM_INITDIALOG.
    ASSERT_GE(Events().size(), 2u);
    EXPECT_EQ(Events()[0], (Event{WM_MEASUREITEM, 301, 0}));
    EXPECT_EQ(Events()[1], (Event{WM_INITDIALOG, 0, 0}));
    HWND list = GetDlgItem(dialog, 301);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 20);
    for (const char16_t* s : {u"Tray 1", u"Tray 2", u"Bypass"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // The 42 is the item's data, not its text. It comes back in WM_DELETEITEM at the end of the
    // test, where an owner would release what the data refers to.
    SendMessageW(list, LB_SETITEMDATA, 1, 42);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    EnableWindow(list, FALSE);
    ShowWindow(dialog, SW_SHOW);
    // Cleared after the window is shown and before UpdateWindow, so that the list below holds just
    // the drawing of this one paint.
    Events().clear();
    UpdateWindow(list);
    const std::vector<Event> drawn = {{WM_DRAWITEM, 0, ODS_DISABLED},
                                      {WM_DRAWITEM, 1, ODS_DISABLED | ODS_SELECTED},
                                      {WM_DRAWITEM, 2, ODS_DISABLED}};
    EXPECT_EQ(Events(), drawn);
    EnableWindow(list, TRUE);

    // LB_GETTEXT writes the whole text, as Windows does.
    WCHAR text[16];
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_EQ(std::u16string(text), u"Bypass");

    Events().clear();
    // -2 tells the list that the key was dealt with, so the selection stays on 1. With -1 the list
    // acts itself and moves to 2. The owner is asked both times, but LBN_SELCHANGE comes only the
    // second time.
    g_answer = -2;  // the owner handles the key itself
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    g_answer = -1;  // default action
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    const std::vector<Event> keys = {{WM_VKEYTOITEM, VK_DOWN, 0}, {WM_VKEYTOITEM, VK_DOWN, 0},
                                     {WM_COMMAND, 301, LBN_SELCHANGE}};
    EXPECT_EQ(Events(), keys);

    EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 2, 0), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 2);
    // With three items the last index is 2, so 3 is refused and the top index does not change.
    EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 0, 0), 0);
    Events().clear();
    // Deleting item 1 returns the two items left, and the owner is told which index went together
    // with its data.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(Events(), (std::vector<Event>{{WM_DELETEITEM, 1, 42}}));
    DestroyWindow(dialog);
}

// An owner-drawn drop-down list: measured for its field (-1) and its items at
// creation; the field is drawn with ODS_COMBOBOXEDIT, selected while it has the focus,
// and the open list draws every item under it.
TEST_F(Dialogs, OwnerDrawnComboDrawsItsFieldAndItsOpenList) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kCombo, u"", 302, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_TABSTOP, 4, 4, 80, 60);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    const std::vector<Event> made = {{WM_MEASUREITEM, 302, -1}, {WM_MEASUREITEM, 302, 0}, {WM_INITDIALOG, 0, 0}};
    std::vector<Event> got;
    for (const Event& e : Events())
        if (e.message != WM_COMMAND) got.push_back(e);
    EXPECT_EQ(got, made);
    HWND combo = GetDlgItem(dialog, 302);
    for (const char16_t* s : {u"Tray 1", u"Tray 2", u"Bypass"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    ShowWindow(dialog, SW_SHOW);
    constexpr int kEditField = ODS_COMBOBOXEDIT;
    // The steps run in order on one window and each starts from the state the last one left. act
    // brings about the new state, and drawn is what a full repaint must then ask of the owner.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<Event> drawn;
    };
    const Step steps[] = {
        {"unfocused", [] { SetFocus(nullptr); }, {{WM_DRAWITEM, 1, kEditField}}},  // the dialog gave it the focus
        {"focused", [&] { SetFocus(combo); }, {{WM_DRAWITEM, 1, kEditField | ODS_SELECTED | ODS_FOCUS}}},
        {"open",
         [&] { SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0); },
         {{WM_DRAWITEM, 1, kEditField | ODS_FOCUS},
          {WM_DRAWITEM, 0, 0},
          {WM_DRAWITEM, 1, ODS_SELECTED | ODS_FOCUS},
          {WM_DRAWITEM, 2, 0}}},
        {"disabled",
         [&] {
             // The list is closed and the focus taken away before the window is disabled, so that
             // the field is drawn with the disabled bit alone and no focus or selection left over.
             SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
             SetFocus(nullptr);
             EnableWindow(combo, FALSE);
         },
         {{WM_DRAWITEM, 1, kEditField | ODS_DISABLED}}},
    };
    for (const Step& step : steps) {
        step.act();
        // The whole control is marked for painting, because a change of state need not invalidate
        // all of it. Events caused by the step itself are cleared before the paint that counts.
        InvalidateRect(combo, nullptr, TRUE);
        Events().clear();
        UpdateWindow(combo);
        std::vector<Event> drawn;
        for (const Event& e : Events())
            if (e.message == WM_DRAWITEM) drawn.push_back(e);
        EXPECT_EQ(drawn, step.drawn) << step.name;
    }
    DestroyWindow(dialog);
}

TEST_F(Dialogs, ButtonsStaticsAndScrollBars) {
    TemplateBuilder t(WS_POPUP, 200, 120, u"x");
    t.Item(kButton, u"Duplex", 401, BS_AUTOCHECKBOX | WS_TABSTOP, 4, 4, 60, 10);
    // WS_GROUP starts the radio group here, and the next control with it is the OK button. 402 and
    // 403 therefore share a group, and choosing 403 clears 402, as the snapshot shows.
    t.Item(kButton, u"Portrait", 402, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 4, 20, 60, 10);
    t.Item(kButton, u"Landscape", 403, BS_AUTORADIOBUTTON, 4, 32, 60, 10);
    t.Item(kScrollBar, u"", 404, SBS_VERT, 100, 4, 10, 60);
    t.Item(kStatic, u"", 405, SS_BITMAP | SS_CENTERIMAGE, 120, 4, 40, 40);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 4, 90, 50, 14);
    // The last step sends the return key to OK, which ends the dialog. The snapshot is taken just
    // before, while the controls still exist.
    const INT_PTR result = Run(t,
                               "dialog any\n click 401\n click 402\n dblclick 403\n scroll 404 SB_LINEDOWN\n"
                               " f1 401\n rclick 402\n snapshot after\n key 1 VK_RETURN\n");
    EXPECT_EQ(result, IDOK);
    const auto snapshots = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    const std::string& s = snapshots[0].data;
    EXPECT_NE(s.find("id=401 text=\"Duplex\" checked=1"), std::string::npos) << s;
    EXPECT_NE(s.find("id=402 text=\"Portrait\" checked=0"), std::string::npos) << s;
    EXPECT_NE(s.find("id=403 text=\"Landscape\" checked=1"), std::string::npos) << s;
    std::vector<Event> got;
    for (const Event& e : Events())
        if (e.message != WM_INITDIALOG) got.push_back(e);
    // A double click on a radio button reports the click first and then BN_DOUBLECLICKED. The
    // scroll, help and context menu events name the control they came from, which Recorder reads
    // from the message.
    const std::vector<Event> expected = {
        {WM_COMMAND, 401, BN_CLICKED}, {WM_COMMAND, 402, BN_CLICKED}, {WM_COMMAND, 403, BN_CLICKED},
        {WM_COMMAND, 403, BN_DOUBLECLICKED}, {WM_VSCROLL, 404, SB_LINEDOWN},
        {WM_HELP, 401, 0}, {WM_CONTEXTMENU, 402, 0}, {WM_COMMAND, IDOK, BN_CLICKED},
    };
    EXPECT_EQ(got, expected);

    HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_POPUP, 0, 0, 10, 100, nullptr, nullptr, nullptr, nullptr);
    // The range runs from 0 to 100 with a page of 10, so the highest position is 100 - 10 + 1 =
    // 91, and the 95 asked for is brought down to it.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 95, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 91);  // the page keeps the thumb inside
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 91);
    // SetScrollPos returns the position before the call, 91. The new one, -4, lies below the range
    // and becomes 0.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, -4, TRUE), 91);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    DestroyWindow(bar);
}

TEST_F(Dialogs, ScriptFaultsAreReportedAndLoopsNeverHang) {
    std::string error;
    EXPECT_FALSE(LoadWindowScript("dialog any\n click\n", &error));
    EXPECT_EQ(error, "script line 2: wrong number of arguments for click");
    // A step needs a "dialog" line before it, and a quoted text must be closed on its line. Both
    // are found while the script is read, before any dialog opens.
    EXPECT_FALSE(LoadWindowScript("click 1\n", &error));
    EXPECT_FALSE(LoadWindowScript("dialog any\n type 1 \"open\n", &error));
    EXPECT_FALSE(LoadWindowScript("dialog any\n await C:\\go\n", &error));
    EXPECT_EQ(error, "script line 2: await needs a quoted path");

    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70, 50, 14);
    EXPECT_EQ(Run(t, "dialog any\n click 1\n"), IDOK);
    // A missing control: the error names the line, the rest is dropped, and the
    // dialog without a script answers with its default button.
    EXPECT_EQ(Run(t, "dialog any\n\n click 77\n end 5\n"), IDOK);
    const auto errors = kelv::testhooks::TakeWindowingErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "script line 3 (any dialog): no control 77");
}

// The inner dialog runs inside the outer one's WM_COMMAND, so the outer script cannot go on until
// it has ended. Its result is recorded as a WM_USER event, a message Recorder does not record
// itself. The click on 9 is answered here and not recorded.
INT_PTR CALLBACK Nester(HWND d, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND && LOWORD(w) == 9) {
        TemplateBuilder inner(WS_POPUP, 100, 50, u"inner");
        inner.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 30, 50, 14);
        const INT_PTR r = DialogBoxIndirectParamW(nullptr, inner.Get(), d, Recorder, 0);
        Events().push_back({WM_USER, 0, static_cast<int>(r)});
        return TRUE;
    }
    return Recorder(d, m, w, l);
}

TEST_F(Dialogs, NestedModalLoopsRunTheirOwnScriptsAndTimers) {
    SYSTEMTIME st{2026, 12, 1, 14, 10, 0, 0, 0};
    kelv::testhooks::SetFixedClock(st, 0);
    TemplateBuilder outer(WS_POPUP, 200, 100, u"outer");
    outer.Item(kButton, u"More", 9, BS_PUSHBUTTON | WS_TABSTOP, 4, 4, 50, 14);
    outer.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70, 50, 14);
    std::string error;
    ASSERT_TRUE(LoadWindowScript("dialog any\n click 9\n wait 1000\n end 3\ndialog any\n wait 250\n click 1\n", &error));
    const DWORD before = GetTickCount();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, outer.Get(), nullptr, Nester, 0), 3);
    // The inner dialog waits 250 and the outer one 1000 after it. With the clock fixed, time
    // passes only through such waits, so the sum is exact and does not depend on the speed of the
    // machine.
    EXPECT_EQ(GetTickCount() - before, 1250u);
    bool inner_ended = false;
    for (const Event& e : Events())
        if (e.message == WM_USER && e.code == IDOK) inner_ended = true;
    EXPECT_TRUE(inner_ended);
    // The fixture's TearDown does not release the clock, so the test does it itself; otherwise
    // later tests would run on the fixed time.
    kelv::testhooks::ClearFixedClock();
}

TEST_F(Dialogs, TabMovesAmongTabStopsAndEnterPressesTheDefault) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kEdit, u"", 101, WS_TABSTOP, 4, 4, 60, 12);
    t.Item(kStatic, u"label", 102, SS_LEFT, 4, 20, 60, 8);
    t.Item(kEdit, u"", 103, WS_TABSTOP | WS_DISABLED, 4, 30, 60, 12);
    t.Item(kButton, u"Go", 104, BS_PUSHBUTTON | WS_TABSTOP, 4, 50, 50, 14);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 50, 50, 14);
    // Tab skips the static and the disabled edit; Enter on the edit presses the
    // default button, on a push button that button.
    EXPECT_EQ(Run(t, "dialog any\n set 101 \"abc\"\n key 101 VK_TAB\n key 104 VK_RETURN\n key 101 VK_RETURN\n"), IDOK);
    std::vector<Event> got;
    for (const Event& e : Commands())
        if (e.code == BN_CLICKED || e.code == EN_KILLFOCUS) got.push_back(e);
    // The last EN_KILLFOCUS comes as the ended dialog goes away.
    const std::vector<Event> expected = {{WM_COMMAND, 101, EN_KILLFOCUS}, {WM_COMMAND, 104, BN_CLICKED},
                                         {WM_COMMAND, IDOK, BN_CLICKED}, {WM_COMMAND, 101, EN_KILLFOCUS}};
    EXPECT_EQ(got, expected);
}

TEST_F(Dialogs, StaticPicturesAndBufferSizes) {
    TemplateBuilder t(WS_POPUP, 200, 100, u"x");
    t.Item(kStatic, u"", 501, SS_BITMAP, 4, 4, 10, 10);
    t.Item(kStatic, u"", 502, SS_BITMAP | SS_CENTERIMAGE, 40, 4, 10, 10);
    t.Item(kEdit, u"", 503, ES_MULTILINE | ES_AUTOHSCROLL, 4, 40, 80, 30);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Recorder, 0);
    HBITMAP picture = CreateBitmap(24, 16, 1, 32, nullptr);
    HWND sized = GetDlgItem(dialog, 501), centred = GetDlgItem(dialog, 502);
    // The message returns the picture that was there before, and the control had none.
    EXPECT_EQ(SendMessageW(sized, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)), 0);
    EXPECT_EQ(SendMessageW(sized, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(picture));
    EXPECT_EQ(SendMessageW(sized, STM_SETIMAGE, IMAGE_ICON, 0), 0);  // a bitmap static takes no icon
    RECT r;
    GetClientRect(sized, &r);
    EXPECT_EQ(r.right, 24);  // the control takes the picture's size
    EXPECT_EQ(r.bottom, 16);
    SendMessageW(centred, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    GetClientRect(centred, &r);
    // 10 units at a base width of 6 give 10 * 6 / 4 = 15 pixels, so the 24-pixel picture did not
    // change the control.
    EXPECT_EQ(r.right, 15);  // SS_CENTERIMAGE keeps its own size (10 dialog units)

    // EM_GETLINE copies no more than the size in the buffer's first word, without a NUL.
    HWND edit = GetDlgItem(dialog, 503);
    SetWindowTextW(edit, u"first line\r\nsecond");
    WCHAR line[8] = {};
    // The room is set to 5 although the array holds 8, so a copy that ignored this word would show
    // at index 5, which must keep its initial zero.
    line[0] = 5;
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 5);
    EXPECT_EQ(std::u16string(line, 5), u"first");
    EXPECT_EQ(line[5], 0);
    DestroyWindow(dialog);
    // The caller still owns the bitmap after STM_SETIMAGE. It is deleted after the dialog, so no
    // control is left holding a deleted picture.
    DeleteObject(picture);
}

// Unlike Recorder this procedure records nothing: it fills the controls and chooses colours that
// the pixel test can recognise.
INT_PTR CALLBACK Painter(HWND d, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        HWND list = GetDlgItem(d, 301);
        for (const char16_t* s : {u"Tray 1", u"Tray 2"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        SetDlgItemTextW(d, 201, u"abc");
        // Three stars match the three characters of "abc" in the password edit 201, so that the
        // two fields can be compared pixel by pixel.
        SetDlgItemTextW(d, 202, u"***");
        return FALSE;
    }
    if (m == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 16;
        return TRUE;
    }
    // The brush is returned directly and not through DWLP_MSGRESULT, as the colour messages are
    // among those where a dialog procedure's own return value is the answer.
    if (m == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 401)
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_INFOBK));
    if (m == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        // FillRect accepts a system colour index plus one in place of a brush handle, so nothing
        // has to be created or deleted.
        FillRect(dis->hDC, &dis->rcItem,
                 reinterpret_cast<HBRUSH>(static_cast<uintptr_t>((dis->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT + 1
                                                                                              : COLOR_INFOBK + 1)));
        return TRUE;
    }
    (void)w;
    return FALSE;
}

// The sample dialog painted at 96 and 144 DPI: an owner-drawn list, a disabled edit and
// a password edit, checked in the pixels and written as PNG.
TEST_F(Dialogs, PaintsRealPixelsAtEachDpi) {
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 160, 110, u"Sample");
    t.Item(kListBox, u"", 301, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_TABSTOP, 4, 4, 70, 40);
    t.Item(kEdit, u"Disabled", 101, WS_DISABLED, 80, 4, 70, 12);
    t.Item(kEdit, u"", 201, ES_PASSWORD, 80, 20, 70, 12);
    t.Item(kEdit, u"", 202, 0, 80, 36, 70, 12);
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 90, 50, 14);
    t.Item(kStatic, u"", 401, SS_LEFT, 80, 60, 20, 10);
    // A COLORREF keeps red in its lowest byte, while the snapshot's pixels keep it in the highest
    // of the three. The colour is put together again so that the two can be compared.
    auto rgb = [](int index) {
        const COLORREF c = GetSysColor(index);
        return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    int widths[2] = {0, 0};
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        kelv::testhooks::SetScreenDpi(dpi);
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Painter, 0);
        ASSERT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        int width = 0, height = 0;
        const std::vector<uint32_t> px = kelv::testhooks::SnapshotWindowPixels(dialog, &width, &height);
        ASSERT_EQ(px.size(), static_cast<size_t>(width) * height);
        RECT client, outer;
        GetClientRect(dialog, &client);
        GetWindowRect(dialog, &outer);
        widths[dpi == 96 ? 0 : 1] = client.right;
        EXPECT_EQ(width, outer.right - outer.left);  // the picture holds the frame and title bar
        // Goes from the control's client coordinates to the screen and then back by the window's
        // outer corner, since the picture starts at the frame and not at the client area. There is
        // no range check, so callers stay inside the control.
        auto at = [&](HWND control, int x, int y) {
            POINT p{x, y};
            ClientToScreen(control, &p);
            return px[static_cast<size_t>(p.y - outer.top) * width + (p.x - outer.left)];
        };
        // The owner drew the selected item in the highlight colour, the other in its own.
        HWND list = GetDlgItem(dialog, 301);
        RECT item;
        SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(at(list, (item.left + item.right) / 2, (item.top + item.bottom) / 2), rgb(COLOR_HIGHLIGHT));
        SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(at(list, (item.left + item.right) / 2, (item.top + item.bottom) / 2), rgb(COLOR_INFOBK));
        // The disabled edit: grey text on the face colour, nothing in the text colour.
        HWND disabled = GetDlgItem(dialog, 101);
        RECT r;
        GetClientRect(disabled, &r);
        int grey = 0, black = 0;
        // The loops leave out the outermost pixel on each side, so that the edge of the control is
        // not counted as text.
        for (int y = 1; y < r.bottom - 1; ++y)
            for (int x = 1; x < r.right - 1; ++x) {
                grey += at(disabled, x, y) == rgb(COLOR_GRAYTEXT);
                black += at(disabled, x, y) == rgb(COLOR_WINDOWTEXT);
            }
        EXPECT_GT(grey, 5);
        EXPECT_EQ(black, 0);
        EXPECT_EQ(at(disabled, 1, 1), rgb(COLOR_BTNFACE));
        // The password shows its characters as the edit showing "***" does.
        HWND pass = GetDlgItem(dialog, 201), plain = GetDlgItem(dialog, 202);
        int same = 0, inked = 0, differ = 0;
        GetClientRect(pass, &r);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) {
                const uint32_t a = at(pass, x, y), b = at(plain, x, y);
                (a == b ? same : differ) += 1;
                // Counts pixels that differ from the background, leaving out two at each edge
                // where a border may be. Without this count two empty fields would pass as equal.
                inked += a != rgb(COLOR_WINDOW) && x > 1 && y > 1 && x < r.right - 2 && y < r.bottom - 2;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(inked, 3);
        // A static takes its background from the parent's WM_CTLCOLORSTATIC answer.
        EXPECT_EQ(at(GetDlgItem(dialog, 401), 2, 2), rgb(COLOR_INFOBK));
        const std::string file = ::testing::TempDir() + "kelv_sample_" + std::to_string(dpi) + ".png";
        ASSERT_TRUE(kelv::testhooks::SnapshotWindowPng(dialog, file));
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char signature[8] = {};
        EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
        std::fclose(f);
        // The file is removed before its signature is compared, so a failed comparison leaves
        // nothing behind in the temporary directory.
        std::remove(file.c_str());
        EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
        DestroyWindow(dialog);
    }
    EXPECT_EQ(widths[1] * 2, widths[0] * 3);  // 160 dialog units: 240 and 360 pixels
}

INT_PTR CALLBACK CountsDown(HWND d, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) {
        SetTimer(d, 1, 1000, nullptr);
        return TRUE;
    }
    if (m == WM_TIMER && w == 1) {
        Events().push_back({m, 0, static_cast<int>(GetTickCount())});
        // This procedure records timer events alone, so a size of 3 means the third firing. The
        // timer repeats by itself until then, and the event is recorded before the dialog is told
        // to end.
        if (Events().size() == 3) EndDialog(d, 42);
        return TRUE;
    }
    return FALSE;
}

// A dialog that ends itself on its third timer: the modal loop waits for it (the fixed
// clock jumps from one firing to the next) rather than pressing a button.
TEST_F(Dialogs, ModalLoopRunsTimersUntilTheDialogEndsItself) {
    SYSTEMTIME st{2026, 12, 1, 14, 10, 0, 0, 0};
    // The tick count starts at 5000 and the timer period is 1000, so the firings fall on exactly
    // 6000, 7000 and 8000.
    kelv::testhooks::SetFixedClock(st, 5000);
    TemplateBuilder t(WS_POPUP, 100, 50, u"Waiting");
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 30, 50, 14);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, CountsDown, 0), 42);
    EXPECT_EQ(Events(), (std::vector<Event>{{WM_TIMER, 0, 6000}, {WM_TIMER, 0, 7000}, {WM_TIMER, 0, 8000}}));
    kelv::testhooks::ClearFixedClock();
}

TEST_F(Dialogs, DrawTextMeasuresPrefixesAndEllipses) {
    HDC dc = GetDC(nullptr);
    RECT plain{0, 0, 1000, 0}, prefixed{0, 0, 1000, 0}, literal{0, 0, 1000, 0};
    // The rectangle goes in 1000 wide and comes back at the size of the text, and the return value
    // is the text's height. The widths compared below are therefore the measured ones.
    const int height = DrawTextW(dc, u"Paper", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(height, 0);
    EXPECT_EQ(plain.bottom, height);
    DrawTextW(dc, u"&Paper", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(dc, u"&Paper", -1, &literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(prefixed.right, plain.right);  // the & marks a mnemonic and takes no room
    EXPECT_GT(literal.right, plain.right);
    RECT narrow{0, 0, plain.right / 2, height};
    // Half the text's width cannot hold the whole word. A copy is measured because DrawTextW
    // changes the rectangle, and the original is needed for the comparison.
    RECT cut = narrow;
    DrawTextW(dc, u"Paper", -1, &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(cut.right, narrow.right);
    ReleaseDC(nullptr, dc);
}

// This fixture builds on the loader's and not on Dialogs, so it clears the hooks it uses itself,
// the scripted menu answers included. The base TearDown runs last.
class DialogResources : public kelv::testing::LoaderTest {
  protected:
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::ScriptMenuAnswers({});
        kelv::testing::LoaderTest::TearDown();
    }
};

TEST_F(DialogResources, DialogsAndMenusComeFromTheModulesContainer) {
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 120, 60, u"Stored");
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 40, 50, 14);
    // POPUP "P" { MENUITEM "X", 7 }
    const std::vector<uint8_t> menu = {0, 0, 0, 0, 0x90, 0, 'P', 0, 0, 0, 0x80, 0, 7, 0, 'X', 0, 0, 0};
    // The container holds the dialog as type 5 with id 100 and the menu as type 4 with id 200, the
    // standard numbers of RT_DIALOG and RT_MENU. It must be written before the module is loaded.
    WriteBytes(std::string(kelv::testing::kDriverDir) + "ui.xrs",
               kelv::testing::Container({}, {{uint16_t{5}, uint16_t{100}, 0, t.bytes()},
                                             {uint16_t{4}, uint16_t{200}, 0, menu}}));
    HMODULE module = LoadLibraryExW(u"ui.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    std::string error;
    // A number after "dialog" ties the block to the template with that resource id, where "any"
    // would take the next dialog whatever it is.
    ASSERT_TRUE(LoadWindowScript("dialog 100\n snapshot stored\n end 4\n", &error)) << error;
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(100), nullptr, Recorder, 0), 4);
    const auto snapshots = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].data, "#32770 text=\"Stored\"\n  Button id=1 text=\"OK\" focused\n");
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(101), nullptr, Recorder, 0), -1);
    // Read straight after the failed call, since a later call may overwrite the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

    HMENU loaded = LoadMenuW(module, MAKEINTRESOURCEW(200));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetMenuItemCount(loaded), 1);
    HMENU popup = GetSubMenu(loaded, 0);
    EXPECT_EQ(GetMenuItemID(popup, 0), 7u);
    // The answers are used one for each menu shown: 7 is the popup's item and is returned, and the
    // 9 goes to the second call.
    kelv::testhooks::ScriptMenuAnswers({7, 9});
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 7);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);  // 9 is not offered
    EXPECT_TRUE(DestroyMenu(loaded));
    EXPECT_FALSE(DestroyMenu(popup));  // went with its menu
    FreeLibrary(module);
}

}  // namespace

namespace {

// Keeps what the dialog procedure saw for checks after the dialog has ended. The handles serve for
// comparison, and the description is copied because the font can no longer be asked by then.
struct FontSeen {
    HFONT dialog = nullptr, control = nullptr;
    LOGFONTW logical{};
};
FontSeen g_font_seen;

INT_PTR CALLBACK FontDialog(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    g_font_seen.dialog = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    g_font_seen.control = reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDOK, WM_GETFONT, 0, 0));
    // The font has to be described here, while the dialog is alive, as it is deleted along with
    // the dialog.
    if (g_font_seen.dialog != nullptr) GetObjectW(g_font_seen.dialog, sizeof g_font_seen.logical, &g_font_seen.logical);
    // Ending during WM_INITDIALOG makes the modal call return with 7 and needs no script.
    EndDialog(dialog, 7);
    return TRUE;
}

}  // namespace

// DS_SETFONT: the dialog makes an 8-point "MS Shell Dlg" of weight 400 (11 pixels at
// 96 DPI), answers WM_GETFONT with it and gives it to its controls.
TEST_F(Dialogs, TheTemplateFontIsTheDialogsAndItsControlsFont) {
    // The record is global, so it is emptied first; otherwise handles from an earlier run could
    // pass for those of this dialog.
    g_font_seen = FontSeen{};
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 200, 100, u"Paper");
    t.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 80, 50, 14);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, FontDialog, 0), 7);
    ASSERT_NE(g_font_seen.dialog, nullptr);
    EXPECT_EQ(g_font_seen.control, g_font_seen.dialog);
    // 8 points at 96 DPI are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The minus sign means
    // character height, without the internal leading.
    EXPECT_EQ(g_font_seen.logical.lfHeight, -11);
    EXPECT_EQ(g_font_seen.logical.lfWeight, 400);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(g_font_seen.logical.lfFaceName)), u"MS Shell Dlg");
    // The font went with the dialog.
    EXPECT_EQ(GetObjectType(g_font_seen.dialog), 0u);
}
