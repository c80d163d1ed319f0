// Contract of the windowing: message order of create, show and destroy, posted
// messages, subclassing, window longs and properties, focus, timers on the fixed
// clock, handle widths and the failures reported instead of crashes or hangs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// The tests drive windows through public Win32 calls and check what came back, what state is left
// and, for message order, what Recorder wrote into one static log. Make creates windows of a class
// whose procedure is Recorder, Recorder appends the messages Interesting picks, and Messages reads
// the log back for one window. Because the log is shared, a test that wants the effect of a single
// call clears it just before that call. The fixture registers the class once per process and tears
// down windows, queue, clock, errors and log after each test, so the tests do not depend on each
// other's order.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wparam;
    bool operator==(const Seen&) const = default;
};
// Built on first use and changed without a lock, so the recorded windows have to be driven from
// one thread.
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// Messages worth checking the order of (the rest are noise for these contracts).
bool Interesting(UINT m) {
    // A message left out here still reaches DefWindowProcW but leaves no log entry. Adding one
    // changes the full sequences the order tests compare, so their expected lists must change with
    // it.
    switch (m) {
    case WM_GETMINMAXINFO: case WM_NCCREATE: case WM_NCCALCSIZE: case WM_CREATE: case WM_SIZE: case WM_MOVE:
    case WM_SHOWWINDOW: case WM_WINDOWPOSCHANGING: case WM_WINDOWPOSCHANGED: case WM_PARENTNOTIFY:
    case WM_DESTROY: case WM_NCDESTROY: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_USER: case WM_USER + 1:
    case WM_TIMER: case WM_ENABLE:
        return true;
    default: return false;
    }
}

// wparam is kept for three messages and logged as 0 for the others. That way {a, WM_KILLFOCUS, 0}
// matches even though the real wparam holds the handle of the window gaining the focus.
LRESULT CALLBACK Recorder(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (Interesting(m)) Log().push_back({h, m, m == WM_PARENTNOTIFY || m == WM_USER || m == WM_TIMER ? w : 0});
    // Posted, not sent: WM_USER + 1 must stay in the queue until a test pumps it, which shows that
    // posting does not run the procedure in place.
    if (m == WM_USER) PostMessageW(h, WM_USER + 1, w, 0);
    return DefWindowProcW(h, m, w, l);
}

class Windowing : public ::testing::Test {
  protected:
    // The static runs the registration once, because a second RegisterClassExW with the same name
    // and instance fails. The 16 extra bytes give two pointer-sized longs, at offsets 0 and 8.
    void SetUp() override {
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = Recorder;
            wc.cbWndExtra = 16;
            wc.lpszClassName = u"KelvRecorder";
            return RegisterClassExW(&wc);
        }();
        ASSERT_NE(atom, 0);
        Log().clear();
    }
    // Destroying a parent already destroys its children, so IsWindow skips handles that died
    // earlier. The log is cleared last since these destructions write to it too, and the errors
    // are taken and dropped so that the next test starts with none.
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::ClearFixedClock();
        kelv::testhooks::TakeWindowingErrors();
        Log().clear();
    }
    // The id travels in the menu argument, which CreateWindowExW reads as the control id for
    // WS_CHILD windows. For other windows the value is not stored as an id.
    HWND Make(DWORD style, HWND parent = nullptr, int id = 0) {
        HWND h = CreateWindowExW(0, u"KelvRecorder", u"w", style, 10, 20, 100, 50, parent,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    std::vector<UINT> Messages(HWND h) {
        std::vector<UINT> out;
        for (const Seen& s : Log())
            if (s.window == h) out.push_back(s.message);
        return out;
    }
    std::vector<HWND> made_;
};

TEST_F(Windowing, CreateShowAndDestroyKeepWindowsOrder) {
    HWND top = Make(WS_POPUP);
    // WM_GETMINMAXINFO comes first because the window is top-level; the child below gets none.
    // Without WS_VISIBLE there are no show messages.
    EXPECT_EQ(Messages(top), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
                                                WM_MOVE}));
    Log().clear();
    HWND child = Make(WS_CHILD | WS_VISIBLE, top, 7);
    EXPECT_EQ(Messages(child), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                                  WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    ASSERT_EQ(Messages(top), (std::vector<UINT>{WM_PARENTNOTIFY}));
    // The child logs five messages, WM_NCCREATE to WM_MOVE, at indexes 0 to 4, so the parent's
    // notification is entry 5, ahead of the child's show messages.
    EXPECT_EQ(LOWORD(Log()[5].wparam), WM_CREATE);
    EXPECT_EQ(HIWORD(Log()[5].wparam), 7);

    Log().clear();
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_EQ(Messages(top), (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    // The child has had WS_VISIBLE since its creation but counts as visible only now that its
    // parent is shown.
    EXPECT_TRUE(IsWindowVisible(child));

    // Moving sends the change pair and then what changed.
    Log().clear();
    // Only x changes, from 10 to 30, so WM_MOVE is expected and WM_SIZE is not.
    MoveWindow(child, 30, 20, 100, 50, TRUE);
    EXPECT_EQ(Messages(child), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));

    // Destruction: hidden first, the parent hears of the child, then WM_DESTROY from
    // the parent down and WM_NCDESTROY from the children up.
    Log().clear();
    ASSERT_TRUE(DestroyWindow(top));
    // The parent's list has no WM_PARENTNOTIFY: it goes out for the window the destruction starts
    // at if that is a child, and here it starts at top. Hiding sends the position pair without
    // WM_SHOWWINDOW.
    std::vector<Seen> expected = {
        {top, WM_WINDOWPOSCHANGING, 0}, {top, WM_WINDOWPOSCHANGED, 0}, {top, WM_DESTROY, 0},
        {child, WM_DESTROY, 0},         {child, WM_NCDESTROY, 0},      {top, WM_NCDESTROY, 0},
    };
    EXPECT_EQ(Log(), expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windowing, PostedMessagesWaitForTheCurrentOneAndDieWithTheirWindow) {
    HWND a = Make(WS_POPUP);
    HWND b = Make(WS_POPUP);
    Log().clear();
    SendMessageW(a, WM_USER, 1, 0);  // posts WM_USER + 1 while it runs
    // WM_USER + 1 is already queued for a at this point, yet the log shows only the message that
    // was sent.
    EXPECT_EQ(Messages(a), (std::vector<UINT>{WM_USER}));
    PostMessageW(b, WM_USER + 1, 2, 0);
    PostMessageW(b, WM_USER + 1, 3, 0);
    DestroyWindow(b);
    Log().clear();
    MSG msg;
    std::vector<std::pair<HWND, UINT>> got;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        got.push_back({msg.hwnd, msg.message});
        DispatchMessageW(&msg);
    }
    // The message for the destroyed window is gone without a word.
    EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{a, WM_USER + 1}}));
    // Posting to a dead window fails through the return value alone; the next line checks that no
    // windowing error is recorded for it.
    EXPECT_FALSE(PostMessageW(b, WM_USER, 0, 0));
    EXPECT_TRUE(kelv::testhooks::TakeWindowingErrors().empty());
}

LRESULT CALLBACK Outer(HWND h, UINT m, WPARAM w, LPARAM l);
// A window procedure has no parameter for its predecessor, so the replaced one is kept in a
// global. It is assigned after SetWindowLongPtrW returns, which works because replacing the
// procedure sends no message in between.
WNDPROC g_inner = nullptr;
LRESULT CALLBACK Outer(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 5) return 10 + CallWindowProcW(g_inner, h, m, w, l);
    return CallWindowProcW(g_inner, h, m, w, l);
}
LRESULT CALLBACK Middle(HWND h, UINT m, WPARAM w, LPARAM l);
WNDPROC g_base = nullptr;
LRESULT CALLBACK Middle(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Multiplying here and adding in Outer makes the nesting visible in the result: the other way
    // round the chain would give 100 * (1 + 10) = 1100.
    if (m == WM_USER + 5) return 100 * (1 + CallWindowProcW(g_base, h, m, w, l));
    return CallWindowProcW(g_base, h, m, w, l);
}

TEST_F(Windowing, SubclassChainsCallTheProcedureTheyReplaced) {
    HWND h = Make(WS_POPUP);
    g_base = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Middle)));
    EXPECT_EQ(g_base, Recorder);
    g_inner = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Outer)));
    EXPECT_EQ(g_inner, Middle);
    // Outer adds 10 to Middle's 100 * (1 + base's 0).
    EXPECT_EQ(SendMessageW(h, WM_USER + 5, 0, 0), 110);
    // The class keeps its own procedure.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetClassLongPtrW(h, GCLP_WNDPROC)), Recorder);
}

TEST_F(Windowing, LongsPropertiesAndLookups) {
    HWND top = Make(WS_POPUP);
    HWND c1 = Make(WS_CHILD | WS_VISIBLE, top, 101);
    HWND c2 = Make(WS_CHILD, top, 102);
    // The previous value is 0 because extra bytes start zeroed. Offset 8 is the last one that
    // fits, since 8 + 8 = 16.
    EXPECT_EQ(SetWindowLongPtrW(top, 8, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(top, 8), 0x1234);
    EXPECT_EQ(GetWindowLongPtrW(top, 16), 0);  // past the 16 extra bytes
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetWindowLongW(c1, GWL_STYLE) & WS_CHILD, WS_CHILD);
    EXPECT_EQ(GetWindowLongPtrW(c2, GWLP_ID), 102);

    EXPECT_TRUE(SetPropW(top, u"Kelv.Record", reinterpret_cast<HANDLE>(0x55)));
    EXPECT_EQ(GetPropW(top, u"KELV.RECORD"), reinterpret_cast<HANDLE>(0x55));  // names without case
    EXPECT_EQ(RemovePropW(top, u"kelv.record"), reinterpret_cast<HANDLE>(0x55));
    EXPECT_EQ(GetPropW(top, u"Kelv.Record"), nullptr);

    EXPECT_EQ(GetDlgItem(top, 102), c2);
    EXPECT_EQ(GetDlgItem(top, 999), nullptr);
    EXPECT_EQ(GetParent(c1), top);
    // New children go to the bottom of the z-order, so c1, created first, is the first child and
    // c2 follows it.
    EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    EXPECT_TRUE(IsChild(top, c2));
    ShowWindow(top, SW_SHOW);
    // c1 sits at (10,20)-(110,70) in the parent; c2 overlaps it but is hidden.
    SetWindowPos(c2, HWND_TOP, 10, 20, 100, 50, SWP_NOACTIVATE);
    // The point lies in both rectangles. With CWP_ALL the raised c2 wins although hidden; skipping
    // invisible windows lets c1 through.
    POINT p{15, 25};
    EXPECT_EQ(ChildWindowFromPointEx(top, p, CWP_ALL), c2);
    EXPECT_EQ(ChildWindowFromPointEx(top, p, CWP_SKIPINVISIBLE), c1);
    // Inside the parent's client area but left of and above both children, so the parent itself is
    // the answer.
    POINT q{5, 5};
    EXPECT_EQ(ChildWindowFromPointEx(top, q, CWP_SKIPINVISIBLE), top);

    // c1's client origin is (10,20) in the parent, so (1,2) becomes (11,22).
    POINT pts[1] = {{1, 2}};
    MapWindowPoints(c1, top, pts, 1);
    EXPECT_EQ(pts[0].x, 11);
    EXPECT_EQ(pts[0].y, 22);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(c1, &wp));
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
}

TEST_F(Windowing, HandlesSurviveASigned32BitRoundTrip) {
    HWND top = Make(WS_POPUP);
    HWND child = Make(WS_CHILD, top, 1);
    for (HWND h : {top, child}) {
        // Narrowing keeps the low 32 bits and widening copies bit 31 upwards, so the handle
        // survives only if its upper half matches that sign extension.
        const LONG narrow = static_cast<LONG>(reinterpret_cast<LONG_PTR>(h));
        EXPECT_EQ(reinterpret_cast<HWND>(static_cast<LONG_PTR>(narrow)), h);
    }
    HDC dc = GetDC(top);
    ASSERT_NE(dc, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    HMENU menu = CreatePopupMenu();
    for (void* handle : {static_cast<void*>(dc), static_cast<void*>(bitmap), static_cast<void*>(menu)}) {
        const LONG narrow = static_cast<LONG>(reinterpret_cast<LONG_PTR>(handle));
        EXPECT_EQ(reinterpret_cast<void*>(static_cast<LONG_PTR>(narrow)), handle);
    }
    DeleteObject(bitmap);
    DestroyMenu(menu);
    // A DC is no window: sending to it is refused cleanly.
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(dc), WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    ReleaseDC(top, dc);
}

TEST_F(Windowing, FocusMovesWithKillBeforeSetAndNamesTheNewWindow) {
    HWND top = Make(WS_POPUP | WS_VISIBLE);
    HWND a = Make(WS_CHILD | WS_VISIBLE, top, 1);
    HWND b = Make(WS_CHILD | WS_VISIBLE, top, 2);
    // Gives a the focus first so that the next call has a window to take it from.
    SetFocus(a);
    Log().clear();
    EXPECT_EQ(SetFocus(b), a);
    std::vector<Seen> expected = {{a, WM_KILLFOCUS, 0}, {b, WM_SETFOCUS, 0}};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(GetFocus(), b);
    // Disabling the focused window takes the focus away.
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(b));
    EXPECT_TRUE(EnableWindow(b, TRUE));  // it was disabled
}

TEST_F(Windowing, TimersFireThroughTheLoopOnTheFixedClock) {
    // The clock starts at tick 1000, so the 250 ms timer is due at 1250: not at 1249, but one tick
    // later. The next firing is at 1500, which is where GetMessageW leaves the clock.
    SYSTEMTIME t{2026, 12, 1, 14, 10, 0, 0, 0};
    kelv::testhooks::SetFixedClock(t, 1000);
    HWND h = Make(WS_POPUP);
    EXPECT_EQ(SetTimer(h, 5, 250, nullptr), 5u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // not due yet
    kelv::testhooks::AdvanceClock(249);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    kelv::testhooks::AdvanceClock(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 5u);
    // GetMessageW waits: the fixed clock jumps to the next firing.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(GetTickCount(), 1500u);
    EXPECT_TRUE(KillTimer(h, 5));
    // The second call finds no timer 5 any more and reports that.
    EXPECT_FALSE(KillTimer(h, 5));
    // With nothing that could arrive the loop ends instead of hanging.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(kelv::testhooks::TakeWindowingErrors().size(), 1u);
}

// Sends itself the same message without end, so only the depth limit of SendMessageW stops it.
LRESULT CALLBACK Recursive(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return 1 + SendMessageW(h, WM_USER, w, l);
    return DefWindowProcW(h, m, w, l);
}

TEST_F(Windowing, EndlessRecursionStopsWithAnError) {
    HWND h = Make(WS_POPUP);
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recursive));
    // The 201st nested send is refused and returns 0. Only that innermost call reports, hence the
    // single error below.
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 200);  // 200 nested calls each add one
    const auto errors = kelv::testhooks::TakeWindowingErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nested deeper"), std::string::npos);
}

TEST_F(Windowing, ClassStylesDecideDoubleClicksAndCanChange) {
    HWND h = Make(WS_POPUP);
    EXPECT_EQ(GetClassLongPtrW(h, GCL_STYLE) & CS_DBLCLKS, 0u);
    const ULONG_PTR old = SetClassLongPtrW(h, GCL_STYLE, CS_DBLCLKS);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(GetClassLongPtrW(h, GCL_STYLE), static_cast<ULONG_PTR>(CS_DBLCLKS));
    // The class outlives this test, so its style goes back to 0 for the tests that share it.
    SetClassLongPtrW(h, GCL_STYLE, 0);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The lower-case name finds the built-in class because class names compare without case.
    EXPECT_TRUE(GetClassInfoExW(nullptr, u"button", &wc));
    EXPECT_NE(wc.style & CS_DBLCLKS, 0u);
    EXPECT_FALSE(UnregisterClassW(u"KelvRecorder", nullptr));  // windows of it live
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
}

TEST_F(Windowing, WindowTextGoesThroughTheMessagesAndKeepsToTheBuffer) {
    HWND h = Make(WS_POPUP);
    EXPECT_TRUE(SetWindowTextW(h, u"Kelv settings"));
    EXPECT_EQ(GetWindowTextLengthW(h), 13);
    // Filled with x so that a missing terminator would show: a size of 5 leaves room for four
    // characters and the null.
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetWindowTextW(h, small, 5), 4);
    EXPECT_EQ(std::u16string(small), u"Kelv");
}

}  // namespace

namespace {

// The counter's address arrives in the LPARAM. Returning non-zero keeps the enumeration going.
int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return 1;
}

// The desktop is a window: the parent of top-level windows, the screen's size, and a DC
// on which fonts enumerate and measure.
TEST(DesktopWindow, IsARealWindowWhoseDcKnowsTheFonts) {
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(GetDesktopWindow(), desktop);
    RECT r{};
    ASSERT_TRUE(GetClientRect(desktop, &r));
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    HWND top = kelv::testhooks::CreateHeadlessWindow(false);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), desktop);
    DestroyWindow(top);

    HDC dc = GetDC(desktop);
    ASSERT_NE(dc, nullptr);
    // The same faces as the screen's DC (this program's root has no font files of its own).
    int families = 0, screen_families = 0;
    EnumFontFamiliesW(dc, nullptr, CountFamily, reinterpret_cast<LPARAM>(&families));
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesW(screen, nullptr, CountFamily, reinterpret_cast<LPARAM>(&screen_families));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(families, screen_families);
    // A negative height asks for the character height without internal leading, so the measured
    // line height below is at least 20.
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE one{}, two{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"M", 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"MM", 2, &two));
    EXPECT_GT(one.cx, 5);
    EXPECT_EQ(two.cx, 2 * one.cx);
    EXPECT_GE(one.cy, 20);
    // The font is selected out of the DC before it is deleted, since GDI objects must not be
    // deleted while selected.
    SelectObject(dc, old);
    DeleteObject(font);
    EXPECT_EQ(ReleaseDC(desktop, dc), 1);
}

}  // namespace
