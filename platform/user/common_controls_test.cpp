// Contract of the common controls: each control's messages and the notifications a
// user's input sends, in order; image lists drawn into a list view row; tooltips as
// recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace {

using kelv::testing::DialogBuilder;

// One recorded message. The defaulted comparison lets a test compare a whole vector of events at
// once, so both the order and the number of messages count.
struct Event {
    UINT message;
    int id;
    int code;   // notification or scroll code
    // How this is packed depends on the message: Recorder folds row and state, or position and
    // delta, into one number and leaves 0 for notifications it does not unpack.
    int value;  // item, position or new state
    bool operator==(const Event&) const = default;
};
// The one log shared by Recorder, which appends, Only, which filters, and the fixture, which
// clears it before and after each test.
std::vector<Event>& Events() {
    static std::vector<Event> e;
    return e;
}
LRESULT g_notify_answer = 0;
UINT g_refused_code = 0;

// Dialog procedure behind the dialogs opened by Run. It turns what the controls send to their
// parent into Events(), in arrival order.
INT_PTR CALLBACK Recorder(HWND dialog, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_INITDIALOG: return TRUE;
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(l);
        int value = 0;
        if (nm->code == LVN_ITEMCHANGED || nm->code == LVN_ITEMCHANGING) {
            const auto* lv = reinterpret_cast<const NMLISTVIEW*>(l);
            // Row times 100 plus the state bits, with LVIS_FOCUSED 1 and LVIS_SELECTED 2: row 2
            // selected and focused gives 203. The two parts stay distinguishable only while the
            // state is below 100.
            value = lv->iItem * 100 + static_cast<int>(lv->uNewState);
        } else if (nm->code == NM_DBLCLK || nm->code == NM_CLICK) {
            value = reinterpret_cast<const NMITEMACTIVATE*>(l)->iItem;
        } else if (nm->code == UDN_DELTAPOS) {
            const auto* ud = reinterpret_cast<const NMUPDOWN*>(l);
            // Same packing with a signed delta: position 7 and delta -1 give 699.
            value = ud->iPos * 100 + ud->iDelta;
        }
        // Notification codes are unsigned and very large, so they turn negative as int. Expected
        // values must go through the same cast to compare equal, as kLVN_CHANGED does.
        Events().push_back({m, static_cast<int>(nm->idFrom), static_cast<int>(nm->code), value});
        if (nm->code == g_refused_code) {
            // A dialog procedure's return value only says whether the message was handled. The
            // answer the sender of WM_NOTIFY sees has to be stored in DWLP_MSGRESULT before
            // returning TRUE.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
        // Scroll messages from a control carry its handle in lParam, the scroll code in the low
        // word of wParam and the position in the high word. The cast to short keeps a negative
        // position negative.
        Events().push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(l)), LOWORD(w), static_cast<short>(HIWORD(w))});
        return TRUE;
    case WM_COMMAND:
        // Ends the modal loop, which makes Run return the button's id.
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(dialog, LOWORD(w));
        return TRUE;
    default: return FALSE;
    }
}

// Copies the events of one message, in their original order. An empty list of codes lets every
// code through; otherwise an event must match one of them.
std::vector<Event> Only(UINT message, std::vector<int> codes = {}) {
    std::vector<Event> out;
    for (const Event& e : Events())
        if (e.message == message &&
            (codes.empty() || std::find(codes.begin(), codes.end(), e.code) != codes.end()))
            out.push_back(e);
    return out;
}

// The scripts and the expected snapshot texts spell these ids out as numbers ("choose 301",
// "id=303"), so a change here has to be made in those strings too.
constexpr int kList = 301, kUpDown = 302, kBuddy = 303, kTrack = 304, kTabs = 305;
constexpr int kLVN_CHANGED = static_cast<int>(LVN_ITEMCHANGED);

// What a test wants done with the dialog's controls after WM_INITDIALOG.
void (*g_setup)(HWND dialog) = nullptr;

// Runs the test's setup while WM_INITDIALOG is handled, when the controls already exist but the
// user has not yet acted. Whatever the controls send during setup passes through here as well and
// lands in Events().
INT_PTR CALLBACK WithSetup(HWND dialog, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG && g_setup != nullptr) g_setup(dialog);
    return Recorder(dialog, m, w, l);
}

// The log, the setup hook, the scripts and the message queue are global to the process, so the
// fixture resets them around each test to keep one test's leftovers out of the next.
class CommonControls : public ::testing::Test {
  protected:
    void SetUp() override {
        // The structure's size is checked by InitCommonControlsEx, and the classes must be
        // registered before any test creates a control of them.
        const INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
        Events().clear();
        g_notify_answer = 0;
        g_refused_code = 0;
        g_setup = nullptr;
    }
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ResetMessageQueue();
        // Taken only to empty the list; the errors themselves are dropped here.
        kelv::testhooks::TakeWindowingErrors();
        Events().clear();
        g_setup = nullptr;
        g_refused_code = 0;
    }
    // Template with one of each control. The order of the items matters: UDS_AUTOBUDDY pairs the
    // up-down with the control created just before it, so kBuddy has to stay directly ahead of
    // kUpDown. The list view comes first among the tab stops and so receives the initial focus.
    DialogBuilder Sample() {
        DialogBuilder t(WS_POPUP, 240, 160, u"Controls");
        t.Item(WC_LISTVIEWW, u"", kList, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, 4, 4, 150, 80)
            .Item(0x81, u"5", kBuddy, WS_TABSTOP, 160, 4, 40, 12)
            .Item(UPDOWN_CLASSW, u"", kUpDown, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 10, 12)
            .Item(TRACKBAR_CLASSW, u"", kTrack, TBS_AUTOTICKS | WS_TABSTOP, 160, 30, 70, 20)
            .Item(WC_TABCONTROLW, u"", kTabs, WS_TABSTOP, 4, 90, 150, 60)
            .Item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 180, 140, 50, 14);
        return t;
    }
    // Loads the script before opening the dialog, because DialogBoxIndirectParamW is modal and
    // returns only once the dialog has ended. The result is the value given to EndDialog, or -1 if
    // the dialog could not be created.
    INT_PTR Run(DialogBuilder& t, const std::string& script) {
        std::string error;
        EXPECT_TRUE(kelv::testhooks::LoadWindowScript(script, &error)) << error;
        return DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, WithSetup, 0);
    }
};

// Setup for the list view: two columns of 80 pixels and three rows with a text in each column.
void FillList(HWND dialog) {
    HWND list = GetDlgItem(dialog, kList);
    // wParam is the mask of styles to change and lParam their new values; naming the bit in both
    // switches on this style and leaves the others alone.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 80;
    // The structure's text pointer is not const because the same type is used to read texts back;
    // an insert only reads through it.
    c.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    c.pszText = const_cast<LPWSTR>(u"Number");
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&c));
    const char16_t* names[] = {u"Anna", u"Bert", u"Cleo"};
    for (int i = 0; i < 3; ++i) {
        // A fresh structure for each row brings iSubItem back to 0, which an insert needs, since
        // the second half of the loop body sets it to 1.
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(names[i]);
        item.lParam = 10 + i;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(u"555");
        // LVM_SETITEMTEXTW takes the row from wParam and the column from iSubItem; the text lands
        // in the "Number" column.
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

// Drives a Ctrl selection and then a double click through a script, and checks the exact chain of
// state changes as well as the state the snapshots show.
TEST_F(CommonControls, ListViewSelectionFocusAndNotifications) {
    g_setup = FillList;
    DialogBuilder t = Sample();
    ASSERT_EQ(Run(t, "dialog any\n"
                     "choose 301 #0 #2\n"
                     "snapshot rows\n"
                     "dblclick 301 #1\n"
                     "snapshot after\n"
                     "end 1\n"),
              1);
    // The focus arrives first (NM_SETFOCUS), then the first row is selected and
    // focused, then Ctrl adds row 2, which takes the focus from row 0.
    const std::vector<Event> changes = Only(WM_NOTIFY, {kLVN_CHANGED, static_cast<int>(NM_SETFOCUS)});
    // Each change of state is a notification of its own. The packed values run 0, 3, 2, 203 for
    // the two clicks, then 0, 201, 200, 103 for the double click: row 2 first loses its selection
    // (201), then the focus (200), before row 1 gains both.
    const std::vector<Event> expected = {
        {WM_NOTIFY, kList, static_cast<int>(NM_SETFOCUS), 0},
        {WM_NOTIFY, kList, kLVN_CHANGED, 0 * 100 + (LVIS_SELECTED | LVIS_FOCUSED)},
        {WM_NOTIFY, kList, kLVN_CHANGED, 0 * 100 + LVIS_SELECTED},
        {WM_NOTIFY, kList, kLVN_CHANGED, 2 * 100 + (LVIS_SELECTED | LVIS_FOCUSED)},
        // The double click selects row 1 alone.
        {WM_NOTIFY, kList, kLVN_CHANGED, 0 * 100 + 0},
        {WM_NOTIFY, kList, kLVN_CHANGED, 2 * 100 + LVIS_FOCUSED},
        {WM_NOTIFY, kList, kLVN_CHANGED, 2 * 100 + 0},
        {WM_NOTIFY, kList, kLVN_CHANGED, 1 * 100 + (LVIS_SELECTED | LVIS_FOCUSED)},
    };
    EXPECT_EQ(changes, expected);
    // For a double click the recorded value is the bare row number, without the factor of 100.
    const std::vector<Event> dbl = Only(WM_NOTIFY, {static_cast<int>(NM_DBLCLK)});
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].value, 1);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 2u);
    // Snapshots come back in script order. This one was taken before the double click, so rows 0
    // and 2 are still selected and the focus is on the row chosen last.
    EXPECT_NE(snaps[0].data.find("rows=[{\"Anna\" \"555\" selected}, {\"Bert\" \"555\"}, {\"Cleo\" \"555\" selected "
                                 "focused}]"),
              std::string::npos)
        << snaps[0].data;
    EXPECT_NE(snaps[0].data.find("columns=[\"Name\":80, \"Number\":80]"), std::string::npos);
    EXPECT_NE(snaps[1].data.find("{\"Bert\" \"555\" selected focused}"), std::string::npos) << snaps[1].data;
}

// Exercises the list view by messages alone, without a dialog or script, checking return values
// and what each message leaves behind for the next.
TEST_F(CommonControls, ListViewMessagesFromTable) {
    HWND parent = kelv::testhooks::CreateHeadlessWindow(false);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 200, 100, parent,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 50;
    c.pszText = const_cast<LPWSTR>(u"A");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    for (int i = 0; i < 4; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 99;  // past the end: appended
        item.pszText = const_cast<LPWSTR>(u"row");
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    LVITEMW state{};
    // Only the bits named in stateMask are changed, so the focus bit of the rows stays as it is.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    // An index of -1 addresses all rows at once.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    struct Case {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT expected;
    };
    // The cases run in order on one list and build on each other. LVM_GETNEXTITEM searches after
    // the given row, so -1 starts at row 0 and a start of 1 finds row 2. Deleting row 9 fails and
    // leaves four rows; deleting row 0 leaves three. LVM_SETEXTENDEDLISTVIEWSTYLE answers the
    // previous styles, and a mask of 0 means that all of them are replaced.
    const Case cases[] = {
        {LVM_GETITEMCOUNT, 0, 0, 4},
        {LVM_GETSELECTEDCOUNT, 0, 0, 4},
        {LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, 0},
        {LVM_GETNEXTITEM, 1, LVNI_SELECTED, 2},
        {LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED, -1},  // -1 for all rows never moves the focus
        {LVM_GETITEMSTATE, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED},
        {LVM_GETCOLUMNWIDTH, 0, 0, 50},
        {LVM_SETCOLUMNWIDTH, 0, 70, TRUE},
        {LVM_GETCOLUMNWIDTH, 0, 0, 70},
        {LVM_DELETEITEM, 9, 0, FALSE},
        {LVM_DELETEITEM, 0, 0, TRUE},
        {LVM_GETITEMCOUNT, 0, 0, 3},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0, 0},
        {LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT, 0},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0, LVS_EX_FULLROWSELECT},
        {WM_SETREDRAW, FALSE, 0, 0},
        {LVM_DELETEALLITEMS, 0, 0, TRUE},
        {LVM_GETITEMCOUNT, 0, 0, 0},
        {WM_SETREDRAW, TRUE, 0, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SendMessageW(list, k.message, k.wparam, k.lparam), k.expected) << std::hex << k.message;
    // Single selection: selecting one row clears the other.
    SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LVS_SINGLESEL);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"x");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The same state record selects row 0 and then row 1; afterwards the count must be 1 and the
    // selected row must be 1.
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    // Texts come back cut to the caller's buffer.
    WCHAR buffer[3] = {};
    LVITEMW get{};
    get.mask = LVIF_TEXT;
    get.pszText = buffer;
    // The size counts the terminator: three characters hold "lo" and the closing zero of "longer".
    get.cchTextMax = 3;
    item.pszText = const_cast<LPWSTR>(u"longer");
    item.iItem = 0;
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_EQ(std::u16string(buffer), u"lo");
    // Destroying the parent also destroys its child, the list view.
    DestroyWindow(parent);
}

// A 16x16 icon: red with a transparent top-left quarter.
HICON RedIcon() {
    // Each row takes two bytes, and the index y * 2 is the first of them, the left eight pixels.
    // Setting it for rows 0 to 7 gives the transparent quarter.
    std::vector<BYTE> mask(16 * 2, 0);  // rows padded to 16 bits; 1 = transparent
    for (int y = 0; y < 8; ++y) mask[static_cast<size_t>(y) * 2] = 0xFF;
    // Four bytes per pixel in the order blue, green, red, alpha. The alpha bytes stay 0, so the
    // transparency comes from the mask alone.
    std::vector<BYTE> colour(16 * 16 * 4);
    for (size_t i = 0; i < 16 * 16; ++i) {
        colour[i * 4 + 0] = 0x00;
        colour[i * 4 + 1] = 0x00;
        colour[i * 4 + 2] = 0xFF;
    }
    // The caller owns the icon and has to call DestroyIcon.
    return CreateIcon(nullptr, 16, 16, 1, 32, mask.data(), colour.data());
}

// Follows an icon from the image list into the pixels of a list view row, covering transparency,
// the full-row highlight and who owns the image list.
TEST_F(CommonControls, ImageListIconDrawnInListViewRow) {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 3, 0);
    ASSERT_NE(images, nullptr);
    HICON icon = RedIcon();
    // An index of -1 appends and answers the new image's index, hence 0 and then 1. Any other
    // index must name an existing image.
    EXPECT_EQ(ImageList_ReplaceIcon(images, -1, icon), 0);
    EXPECT_EQ(ImageList_ReplaceIcon(images, -1, icon), 1);
    EXPECT_EQ(ImageList_ReplaceIcon(images, 5, icon), -1);  // no such image
    EXPECT_EQ(ImageList_GetImageCount(images), 2);
    // The image list holds its own copy of the pixels, so the icon can go before anything is
    // drawn.
    DestroyIcon(icon);

    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_POPUP | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                                160, 80, nullptr, nullptr, nullptr, nullptr);
    // Answers the image list set before, here none. Without LVS_SHAREIMAGELISTS the list view
    // takes ownership of the new one.
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 150;
    c.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
    item.pszText = const_cast<LPWSTR>(u"Row");
    item.iImage = 1;
    // An insert applies only the state bits also present in stateMask, so both fields are needed.
    item.state = item.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));

    // For LVM_GETITEMRECT the left field is an input that names the wanted part; the message then
    // overwrites it with the rectangle.
    RECT icon_rect{LVIR_ICON, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon_rect)));
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = kelv::testhooks::SnapshotWindowPixels(list, &width, &height);
    ASSERT_EQ(width, 160);
    // The image is centred in the height of the row: in a row 18 pixels high it starts one pixel
    // below the top.
    const int top = icon_rect.top + (icon_rect.bottom - icon_rect.top - 16) / 2;
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    // A COLORREF keeps red in its lowest byte while the snapshot's pixels are 0xRRGGBB, so the
    // components are swapped: RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
    auto rgb = [](COLORREF c) { return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c); };
    // The icon starts at x = 2. Its pixel 12, 12 lies in the opaque part, while pixel 2, 2 lies in
    // the transparent quarter.
    EXPECT_EQ(at(2 + 12, top + 12), 0xFF0000u);                      // the icon's red
    EXPECT_EQ(at(2 + 2, top + 2), rgb(GetSysColor(COLOR_WINDOW)));  // masked: the background shows
    // The selected row of a list without the focus is drawn in the button face colour.
    EXPECT_EQ(at(140, top + 1), rgb(GetSysColor(COLOR_BTNFACE)));
    DestroyWindow(list);
    EXPECT_FALSE(ImageList_Destroy(images));  // the list view destroyed its image list
}

// Setup for the other controls: up-down at 5 in 1..7, trackbar at 3 in 0..10 with a page of 4, and
// three tabs.
void BuddyAndRanges(HWND dialog) {
    SendDlgItemMessageW(dialog, kUpDown, UDM_SETRANGE, 0, MAKELPARAM(7, 1));  // upper 7, lower 1
    SendDlgItemMessageW(dialog, kUpDown, UDM_SETPOS, 0, 5);
    // The trackbar packs its range the other way round from the up-down: the low word is the
    // minimum, the high word the maximum.
    SendDlgItemMessageW(dialog, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendDlgItemMessageW(dialog, kTrack, TBM_SETPAGESIZE, 0, 4);
    SendDlgItemMessageW(dialog, kTrack, TBM_SETTICFREQ, 5, 0);
    SendDlgItemMessageW(dialog, kTrack, TBM_SETPOS, TRUE, 3);
    HWND tabs = GetDlgItem(dialog, kTabs);
    for (const char16_t* text : {u"General", u"Paper", u"Finish"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        // An index past the end appends, so the tabs keep the order of the loop.
        SendMessageW(tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
}

// Sends scripted input to the up-down, trackbar and tab control, then checks the messages the
// dialog received and the final state in a snapshot.
TEST_F(CommonControls, UpDownTrackbarAndTabInput) {
    g_setup = BuddyAndRanges;
    g_refused_code = 0;
    DialogBuilder t = Sample();
    // The up-down goes from 5 to 6, 7, 7 and 6. The trackbar pages from 3 to 7, then the thumb is
    // dragged to 99 and stops at 10.
    ASSERT_EQ(Run(t, "dialog any\n"
                     "scroll 302 SB_LINEUP\n"
                     "scroll 302 SB_LINEUP\n"
                     "scroll 302 SB_LINEUP\n"  // at the upper bound: stays 7
                     "scroll 302 SB_LINEDOWN\n"
                     "key 304 VK_NEXT\n"
                     "scroll 304 SB_THUMBPOSITION 99\n"
                     "choose 305 \"Finish\"\n"
                     "snapshot all\n"
                     "end 1\n"),
              1);
    const int kPos = SB_THUMBPOSITION, kEnd = SB_ENDSCROLL;
    // A press at the bound still sends its pair of messages, with the position unchanged at 7. The
    // list starts with the first press, so setting the position during setup sent nothing.
    const std::vector<Event> updown = {
        // The end of each press carries the position it left.
        {WM_VSCROLL, kUpDown, kPos, 6}, {WM_VSCROLL, kUpDown, kEnd, 6}, {WM_VSCROLL, kUpDown, kPos, 7},
        {WM_VSCROLL, kUpDown, kEnd, 7}, {WM_VSCROLL, kUpDown, kPos, 7}, {WM_VSCROLL, kUpDown, kEnd, 7},
        {WM_VSCROLL, kUpDown, kPos, 6}, {WM_VSCROLL, kUpDown, kEnd, 6},
    };
    EXPECT_EQ(Only(WM_VSCROLL), updown);
    // Only the thumb codes carry a position in the high word; for paging and the end of tracking
    // it is 0.
    const std::vector<Event> track = {
        {WM_HSCROLL, kTrack, TB_PAGEDOWN, 0},
        {WM_HSCROLL, kTrack, TB_ENDTRACK, 0},
        {WM_HSCROLL, kTrack, TB_THUMBPOSITION, 10},  // clamped to the range
        {WM_HSCROLL, kTrack, TB_ENDTRACK, 0},
    };
    EXPECT_EQ(Only(WM_HSCROLL), track);
    const std::vector<Event> tabs = Only(WM_NOTIFY, {static_cast<int>(TCN_SELCHANGING), static_cast<int>(TCN_SELCHANGE)});
    // The changing notification precedes the change, while the old tab is still current. Adding
    // the tabs during setup sent neither of the two.
    const std::vector<Event> expected_tabs = {{WM_NOTIFY, kTabs, static_cast<int>(TCN_SELCHANGING), 0},
                                              {WM_NOTIFY, kTabs, static_cast<int>(TCN_SELCHANGE), 0}};
    EXPECT_EQ(tabs, expected_tabs);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 1u);
    const std::string& s = snaps[0].data;
    EXPECT_NE(s.find("Edit id=303 text=\"6\""), std::string::npos) << s;  // the buddy shows the position
    EXPECT_NE(s.find("pos=6 range=1..7"), std::string::npos) << s;
    EXPECT_NE(s.find("pos=10 range=0..10"), std::string::npos) << s;
    EXPECT_NE(s.find("selection=2 tabs=[\"General\", \"Paper\", \"Finish\"]"), std::string::npos) << s;
}

void SixTabs(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, kTabs);
    for (const char16_t* text : {u"General", u"Paper", u"Finish", u"Colour", u"Layout", u"Options"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
}

// A row of tabs wider than the control shows two arrows at its right end; they move
// the row a tab at a time without choosing one, and a chosen tab is scrolled into view.
TEST_F(CommonControls, TabRowTooWideScrollsByItsArrows) {
    // The arrows first stay at 0, then move to 2 while tab 0 remains chosen. Choosing tab 0 brings
    // the row back to 0, and choosing tab 5 moves it far enough to show the last tab.
    g_setup = SixTabs;
    DialogBuilder t = Sample();
    ASSERT_EQ(Run(t, "dialog any\n"
                     "snapshot all\n"
                     "scroll 305 SB_LINEUP\n"  // at the start already
                     "scroll 305 SB_LINEDOWN\n"
                     "scroll 305 SB_LINEDOWN\n"
                     "snapshot all\n"
                     "choose 305 #0\n"
                     "snapshot all\n"
                     "choose 305 #5\n"
                     "scroll 305 SB_LINEDOWN\n"  // the last tab shows whole: no further
                     "snapshot all\n"
                     "end 1\n"),
              1);
    const auto snaps = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snaps.size(), 4u);
    EXPECT_NE(snaps[0].data.find("selection=0 tabs=[\"General\", \"Paper\", \"Finish\", \"Colour\", \"Layout\", "
                                 "\"Options\"] arrows first=0"),
              std::string::npos)
        << snaps[0].data;
    EXPECT_NE(snaps[1].data.find("selection=0 tabs=["), std::string::npos) << "the arrows choose nothing";
    EXPECT_NE(snaps[1].data.find("arrows first=2"), std::string::npos) << snaps[1].data;
    EXPECT_NE(snaps[2].data.find("arrows first=0"), std::string::npos) << snaps[2].data;
    const size_t at = snaps[3].data.find("selection=5");
    ASSERT_NE(at, std::string::npos) << snaps[3].data;
    const size_t first = snaps[3].data.find("arrows first=", at);
    ASSERT_NE(first, std::string::npos);
    // 13 is the length of "arrows first="; atoi reads the digits after it and stops at the next
    // character. How far the row moves depends on the width of the texts, so only the bounds are
    // checked.
    const int last_first = std::atoi(snaps[3].data.c_str() + first + 13);
    EXPECT_GT(last_first, 0);
    EXPECT_LT(last_first, 5) << "the row stops once its last tab shows whole";
}

// Checks the colour of the arrows by pixel: an arrow that cannot move the row any further is drawn
// in the grey text colour.
TEST_F(CommonControls, TabArrowsGreyAtTheirEnd) {
    HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr, nullptr, nullptr,
                                nullptr);
    for (const char16_t* text : {u"General", u"Paper", u"Finish", u"Colour"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    // The arrow buttons are squares of the row's height less 4 pixels, at the top right;
    // the row's height is what TCM_ADJUSTRECT puts above a page, less 4.
    RECT page{0, 0, 120, 60};
    // With FALSE the message turns the control's rectangle into the area left for a page, so
    // page.top reveals the height of the row.
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    // If page.top were 24, the row would be 20 high and a button 16 wide. The centres would then
    // be at y = 10, x = 112 for the right arrow and x = 96 for the left.
    const int size = page.top - 4 - 4;
    const int cy = (2 + 2 + size) / 2;
    const int right_x = (120 - size + 120) / 2, left_x = (120 - 2 * size + 120 - size) / 2;
    auto rgb = [](COLORREF c) { return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c); };
    // Takes a new snapshot on each call, so it sees the effect of the message sent just before.
    // The pair is the left arrow, then the right.
    auto centres = [&]() {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = kelv::testhooks::SnapshotWindowPixels(tabs, &width, &height);
        EXPECT_EQ(width, 120);
        return std::make_pair(pixels[static_cast<size_t>(cy) * width + left_x],
                              pixels[static_cast<size_t>(cy) * width + right_x]);
    };
    const uint32_t text = rgb(GetSysColor(COLOR_BTNTEXT)), grey = rgb(GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(centres(), std::make_pair(grey, text)) << "at the start only the right arrow moves";
    // The arrows send WM_HSCROLL with the new first tab; a position past the end stops there.
    SendMessageW(tabs, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 99), 0);
    EXPECT_EQ(centres(), std::make_pair(text, grey));
    // One tab in, the row can move both ways, so neither arrow is grey.
    SendMessageW(tabs, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1), 0);
    EXPECT_EQ(centres(), std::make_pair(text, text));
    DestroyWindow(tabs);
}

// Checks the return values of up-down, trackbar and tab messages, then how the up-down exchanges
// its number with the buddy's text.
TEST_F(CommonControls, MessagesOfUpDownTrackbarAndTabFromTable) {
    HWND parent = kelv::testhooks::CreateHeadlessWindow(false);
    auto make = [&](LPCWSTR cls, DWORD style) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | style, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
    };
    // The up-down has no UDS_AUTOBUDDY here, so it has no buddy until the table sends
    // UDM_SETBUDDY.
    HWND buddy = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
    HWND updown = make(UPDOWN_CLASSW, UDS_SETBUDDYINT);
    HWND track = make(TRACKBAR_CLASSW, TBS_AUTOTICKS);
    HWND tabs = make(WC_TABCONTROLW, 0);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(u"One");
    item.lParam = 77;
    struct Case {
        HWND window;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT expected;
    };
    // The cases build on each other. Up-down ranges have the upper bound in the low word.
    // UDM_SETPOS answers 10 because the old position 0 is first brought into 10..2000. Ticks every
    // 25 from 10 to 110 fall on 10, 35, 60, 85 and 110, which makes 5, and the default page is a
    // fifth of the range, 20. TCM_SETCURSEL answers the previous tab, or -1 for an index that does
    // not exist.
    const Case cases[] = {
        {updown, UDM_GETRANGE, 0, 0, MAKELONG(0, 100)},  // the default runs from 100 down to 0
        {updown, UDM_SETRANGE, 0, MAKELPARAM(2000, 10), 0},
        {updown, UDM_GETRANGE, 0, 0, MAKELONG(2000, 10)},
        {updown, UDM_SETPOS, 0, 5000, 10},  // clamped; answers the old position (clamped into range)
        {updown, UDM_GETPOS, 0, 0, 2000},
        {updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0, 0},
        {updown, UDM_GETPOS, 0, 0, 2000},
        {track, TBM_SETRANGE, FALSE, MAKELPARAM(10, 110), 0},
        {track, TBM_GETRANGEMIN, 0, 0, 10},
        {track, TBM_GETRANGEMAX, 0, 0, 110},
        {track, TBM_SETPOS, FALSE, 5, 0},
        {track, TBM_GETPOS, 0, 0, 10},
        {track, TBM_SETTICFREQ, 25, 0, 0},
        {track, TBM_GETNUMTICS, 0, 0, 5},
        {track, TBM_SETPAGESIZE, 0, 7, 20},
        {track, TBM_GETPAGESIZE, 0, 0, 7},
        {tabs, TCM_GETCURSEL, 0, 0, -1},
        {tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item), 0},
        {tabs, TCM_GETCURSEL, 0, 0, 0},  // the first tab is chosen
        {tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item), 0},
        {tabs, TCM_GETCURSEL, 0, 0, 1},  // the chosen tab moved along
        {tabs, TCM_SETCURSEL, 0, 0, 1},
        {tabs, TCM_SETCURSEL, 5, 0, -1},
        {tabs, TCM_GETITEMCOUNT, 0, 0, 2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SendMessageW(k.window, k.message, k.wparam, k.lparam), k.expected) << std::hex << k.message;
    WCHAR text[16] = {};
    GetWindowTextW(buddy, text, 16);
    EXPECT_EQ(std::u16string(text), u"2,000");  // thousands separated
    SetWindowTextW(buddy, u"12x");
    // UDM_GETPOS reads the buddy's text. The low word is the position and a nonzero high word
    // reports an error.
    EXPECT_NE(HIWORD(SendMessageW(updown, UDM_GETPOS, 0, 0)), 0);  // no number in the buddy
    SetWindowTextW(buddy, u"1,500");
    // The separator is accepted when reading back. Comparing the whole result with 1500 also
    // proves that the high word, the error flag, is 0.
    EXPECT_EQ(SendMessageW(updown, UDM_GETPOS, 0, 0), 1500);
    TCITEMW back{};
    back.mask = TCIF_PARAM;
    // Tab 1 is the one inserted first, pushed along by the second insert; its parameter must have
    // moved with it.
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(back.lParam, 77);
    DestroyWindow(parent);
}

// Adds, changes and rejects tooltip tools through one reused record, then reads back what the
// tooltip control has stored.
TEST_F(CommonControls, TooltipToolsRecorded) {
    HWND page = kelv::testhooks::CreateHeadlessWindow(true);
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, page, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = page;
    // The window and this id together identify a tool; later messages use them to find it again.
    info.uId = 4;
    info.lpszText = const_cast<LPWSTR>(u"Paper size");
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    info.uId = 5;
    // This marker stands in place of a text and means that the owner is asked for it when the tip
    // is needed. The record shows it as a callback.
    info.lpszText = LPSTR_TEXTCALLBACKW;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    info.cbSize = 8;  // too short a record
    EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    // The size of the older, shorter record is valid too, as opposed to the 8 bytes above.
    info.cbSize = TTTOOLINFOW_V1_SIZE;
    // Back to the first tool's id, so that the rectangle and the new text go to it and the
    // callback tool stays untouched.
    info.uId = 4;
    info.rect = {10, 20, 30, 40};
    SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
    info.lpszText = const_cast<LPWSTR>(u"Paper size and source");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // Answers the previous maximum width; -1 means that none was set.
    EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    // The rejected record added nothing, so the count is 2.
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    const auto tools = kelv::testhooks::ToolTipTools(tip);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].text, u"Paper size and source");
    EXPECT_EQ(tools[0].flags, static_cast<UINT>(TTF_SUBCLASS));
    EXPECT_EQ(tools[0].rect.left, 10);
    EXPECT_EQ(tools[0].rect.bottom, 40);
    EXPECT_TRUE(tools[1].callback);
    EXPECT_EQ(kelv::testhooks::ToolTipMaxWidth(tip), 300);
    DestroyWindow(tip);
    DestroyWindow(page);
}

// Checks that missing records, bad indexes and wrong sizes are answered with each call's failure
// value.
TEST_F(CommonControls, RefusedChangesStayAndBadRecordsFail) {
    HWND parent = kelv::testhooks::CreateHeadlessWindow(false);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 100, 100, parent, nullptr,
                                nullptr, nullptr);
    // A null record is refused: an insert answers -1, where a valid one would answer the new row's
    // index.
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, 0), -1);
    EXPECT_FALSE(SendMessageW(list, LVM_GETITEMW, 0, 0));
    EXPECT_FALSE(SendMessageW(list, LVM_SETCOLUMNW, 3, 0));
    // 9 names none of the list view's image list kinds, so nothing is set and the answer is 0.
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, 9, 0), 0);
    // The size field must match the structure, so 4 makes the call fail even though the class
    // flags are valid.
    const INITCOMMONCONTROLSEX bad{4, ICC_WIN95_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&bad));
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
    EXPECT_EQ(ImageList_ReplaceIcon(nullptr, -1, nullptr), -1);
    DestroyWindow(parent);
}

}  // namespace
