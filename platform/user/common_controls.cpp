// Common controls: the class registration of InitCommonControlsEx, the up-down
// control with its buddy, the trackbar, the tab control and tooltips. Tooltips are
// never shown; their tools are recorded so tests can read them.
#include <algorithm>
#include <sstream>
#include <string>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/common_controls.h"
#include "win/kernel.h"

namespace kelv::platform::user {

// Holds the window procedures of the up-down, trackbar, tab and tooltip classes, registers them
// together with the list view's, and lets scripted steps drive them. Each procedure fetches its
// state through CommonState and hands the message to DefWindowProcW while there is none. User
// input and CommonControlStep go through the same helpers, such as Press, TrackbarScroll and
// ChooseTab, so a parent sees the same messages from both. Registration has to come before a
// window of these classes is created.
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);

namespace {

// The whole word has to be a number: "12a", an empty word and a quoted one fail. Base 0 lets
// strtol take hex as well, so "0x10" gives 16. On failure *out is left alone, which lets callers
// preset a default.
bool ParseNumber(const std::string& word, long* out) {
    if (word.empty() || word[0] == '"') return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != 0) return false;
    *out = v;
    return true;
}

// ---------------------------------------------------------------- up-down

struct UpDownState : ControlState {
    int lower = 100, upper = 0;  // the default range runs downwards, as on Windows
    int pos = 0;
    HWND buddy = nullptr;
    // Set by a button press and cleared by the release, so a release that no press came before
    // sends no SB_ENDSCROLL.
    bool pressed = false;
};

// The range may run either way, so the bounds are sorted first; std::clamp needs them in order.
// With the default 100..0, a position of 130 becomes 100 and -5 becomes 0.
int ClampPos(const UpDownState& s, int pos) {
    return std::clamp(pos, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
}

// Does nothing unless there is a buddy and UDS_SETBUDDYINT is set, so callers need not test for
// either.
void ShowInBuddy(HWND h, const UpDownState& s) {
    if (s.buddy == nullptr || !(StyleOf(h) & UDS_SETBUDDYINT)) return;
    // The sign is taken off first so the separators count digits only, from the right: 1234567 has
    // seven digits, gets commas at 4 and then 1, and reads 1,234,567. For -1234 the minus is put
    // back in front of 1,234.
    std::string digits = std::to_string(std::abs(static_cast<long>(s.pos)));
    if (!(StyleOf(h) & UDS_NOTHOUSANDS))
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    const std::u16string text = ToUtf16((s.pos < 0 ? "-" : "") + digits);
    SetWindowTextW(s.buddy, text.c_str());
}

// Reads the buddy's number back; false when its text is no number.
bool ReadBuddy(HWND h, UpDownState& s) {
    // With no buddy to read, the stored position stands and counts as good.
    if (s.buddy == nullptr || !(StyleOf(h) & UDS_SETBUDDYINT)) return true;
    WCHAR buffer[64] = {};
    GetWindowTextW(s.buddy, buffer, 64);
    std::string text;
    // Commas and spaces are dropped so that the text ShowInBuddy wrote reads back as a number. A
    // character outside ASCII turns into '?', which makes the parse fail.
    for (const WCHAR* p = buffer; *p != 0; ++p)
        if (*p != u',' && *p != u' ') text += static_cast<char>(*p < 128 ? *p : '?');
    long v = 0;
    // Text that is no number or lies outside the range leaves the stored position as it was; only
    // the result tells the caller.
    if (!ParseNumber(text, &v) || v < std::min(s.lower, s.upper) || v > std::max(s.lower, s.upper)) return false;
    s.pos = static_cast<int>(v);
    return true;
}

// Takes over a new buddy, places the two windows side by side if an align style asks for it, and
// shows the position at once. A null buddy only ends the link and moves nothing.
void Attach(HWND h, UpDownState& s, HWND buddy) {
    s.buddy = buddy;
    if (buddy == nullptr) return;
    const DWORD style = StyleOf(h);
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        // The control takes the buddy's height and the room at its edge.
        RECT b, own;
        GetWindowRect(buddy, &b);
        GetWindowRect(h, &own);
        HWND parent = GetParent(h);
        // GetWindowRect gives screen coordinates while MoveWindow places a child in its parent's
        // client area, so both corners are converted together.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
        const int width = own.right - own.left;
        if (style & UDS_ALIGNRIGHT) {
            // The pair keeps the space the buddy had: a buddy from 10 to 110 and a control 16 wide
            // end up as 10..94 and 94..110.
            MoveWindow(buddy, b.left, b.top, b.right - b.left - width, b.bottom - b.top, FALSE);
            MoveWindow(h, b.right - width, b.top, width, b.bottom - b.top, FALSE);
        } else {
            // The mirror case: the same buddy moves to 26..110 and the control takes 10..26.
            MoveWindow(buddy, b.left + width, b.top, b.right - b.left - width, b.bottom - b.top, FALSE);
            MoveWindow(h, b.left, b.top, width, b.bottom - b.top, FALSE);
        }
    }
    ShowInBuddy(h, s);
}

// One press of an arrow: UDN_DELTAPOS (which may refuse), the new position, then
// the scroll message with it to the parent.
void Press(HWND h, UpDownState& s, bool up) {
    // A number typed into the buddy counts before the step: with 7 stored, 42 typed and a rising
    // range that holds both, an up press leads to 43. Unreadable text steps from the stored 7.
    ReadBuddy(h, s);
    // Up means towards the upper bound, not towards larger numbers. In the default range 100..0 an
    // up press therefore has a delta of -1.
    const int step = s.upper >= s.lower ? 1 : -1;
    const int delta = up ? step : -step;
    NMUPDOWN nm{};
    nm.iPos = s.pos;
    nm.iDelta = delta;
    // A nonzero answer refuses the step: no new position, no scroll message. The handler may also
    // change iDelta, which is why the target is worked out from the structure and not from the
    // local delta.
    if (SendNotify(h, UDN_DELTAPOS, &nm.hdr) != 0) return;
    int target = s.pos + nm.iDelta;
    const int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
    // Past an end the position jumps to the other one with UDS_WRAP and stops otherwise. In 0..10,
    // a step of 1 from 10 gives 11, which becomes 0 with the style and 10 without it.
    if (target < lo || target > hi) {
        if (StyleOf(h) & UDS_WRAP)
            target = target < lo ? hi : lo;
        else
            target = std::clamp(target, lo, hi);
    }
    // Position and buddy text are settled before the scroll message goes out, so a parent that
    // asks for either in its handler gets the new value.
    s.pos = target;
    ShowInBuddy(h, s);
    const UINT message = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // The message has only 16 bits for the position: 70000 arrives as 4464, and -1 as 65535 unless
    // the parent reads the word as signed. UDM_GETPOS32 gives the full value.
    SendMessageW(GetParent(h), message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s.pos)),
                 reinterpret_cast<LPARAM>(h));
}

// The end of a press carries the position the press left, as the step before it did, so
// an owner that reads the high word of every scroll message sees no move.
void EndScroll(HWND h) {
    const UINT message = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    const auto* s = CommonState<UpDownState>(h);
    const WORD pos = s != nullptr ? static_cast<WORD>(s->pos) : 0;
    SendMessageW(GetParent(h), message, MAKEWPARAM(SB_ENDSCROLL, pos), reinterpret_cast<LPARAM>(h));
}

void PaintArrows(HWND h, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
    const bool horz = (StyleOf(h) & UDS_HORZ) != 0;
    // The two halves share the middle line as their common edge, so no gap is left between the
    // buttons.
    RECT first = r, second = r;
    if (horz) {
        first.right = second.left = (r.left + r.right) / 2;
    } else {
        first.bottom = second.top = (r.top + r.bottom) / 2;
    }
    FrameColour(dc, first, GetSysColor(COLOR_BTNSHADOW));
    FrameColour(dc, second, GetSysColor(COLOR_BTNSHADOW));
    // A small triangle in each half, grey while the control is disabled.
    const COLORREF ink = GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Three rows that widen from the tip by one pixel on each side: 1, 3 and 5 wide. Pointing up
    // they run downwards from cy - 1, pointing down they run upwards from cy + 1.
    auto triangle = [&](const RECT& box, bool pointing_up) {
        const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        for (int row = 0; row < 3; ++row) {
            const int y = pointing_up ? cy - 1 + row : cy + 1 - row;
            FillColour(dc, {cx - row, y, cx + row + 1, y + 1}, ink);
        }
    };
    triangle(first, true);
    triangle(second, false);
}

LRESULT CALLBACK UpDownProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = CommonState<UpDownState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    switch (message) {
    case WM_CREATE:
        // The buddy is the window just ahead in z-order at this moment, so it must exist before
        // the control is created.
        if (StyleOf(h) & UDS_AUTOBUDDY) Attach(h, *s, GetWindow(h, GW_HWNDPREV));
        return 0;
    case UDM_SETRANGE:
        // The upper bound is in the low word and the lower bound in the high one. The casts
        // through short keep the sign, so a word of 0xFFFF means -1.
        s->upper = static_cast<short>(LOWORD(lparam));
        s->lower = static_cast<short>(HIWORD(lparam));
        // A range change pulls the stored position inside the new bounds but does not rewrite the
        // buddy's text or notify the parent.
        s->pos = ClampPos(*s, s->pos);
        return 0;
    case UDM_SETRANGE32:
        s->lower = static_cast<int>(wparam);
        s->upper = static_cast<int>(lparam);
        s->pos = ClampPos(*s, s->pos);
        return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_GETRANGE32:
        if (wparam != 0) *reinterpret_cast<int*>(wparam) = s->lower;
        if (lparam != 0) *reinterpret_cast<int*>(lparam) = s->upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int old = s->pos;
        // UDM_SETPOS carries a signed 16-bit position in the low word, UDM_SETPOS32 the full
        // value. Both are clamped, and the position before the call is returned.
        s->pos = ClampPos(*s, message == UDM_SETPOS ? static_cast<short>(LOWORD(lparam)) : static_cast<int>(lparam));
        ShowInBuddy(h, *s);
        InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    case UDM_GETPOS: {
        // The buddy is read first so that typed text counts. The high word is 1 when that fails,
        // and the low word then holds the last good position.
        const bool ok = ReadBuddy(h, *s);
        return MAKELONG(static_cast<WORD>(s->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
        const bool ok = ReadBuddy(h, *s);
        // The caller's flag reports an error, so it is the opposite of what ReadBuddy returns.
        if (lparam != 0) *reinterpret_cast<BOOL*>(lparam) = ok ? FALSE : TRUE;
        return s->pos;
    }
    case UDM_SETBUDDY: {
        // Kept before Attach overwrites it, since the message answers with the previous buddy.
        HWND old = s->buddy;
        Attach(h, *s, reinterpret_cast<HWND>(wparam));
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(h)) return 0;
        RECT r;
        GetClientRect(h, &r);
        const bool horz = (StyleOf(h) & UDS_HORZ) != 0;
        // The upper (or right) half moves towards the upper bound.
        const bool up = horz ? GET_X_LPARAM(lparam) >= r.right / 2 : GET_Y_LPARAM(lparam) < r.bottom / 2;
        // Press runs the parent's handlers before it returns, so the flag is set ahead of it and
        // the release that follows finds it.
        s->pressed = true;
        Press(h, *s, up);
        return 0;
    }
    case WM_LBUTTONUP:
        if (s->pressed) {
            s->pressed = false;
            EndScroll(h);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintArrows(h, dc);
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// ---------------------------------------------------------------- trackbar

struct TrackbarState : ControlState {
    // The painting and the clamps count on min <= pos <= max; ThumbX would otherwise put the thumb
    // outside its groove.
    int min = 0, max = 100, pos = 0;
    int page = 20, line = 1, tic_freq = 1;
    bool tracking = false;
};

// Maps a position to a pixel, with a margin of 6 at each end. In a control 112 wide the room is
// 100, so position 25 of 0..100 lies at 31. The product is taken in long long so wide ranges do
// not overflow, and a span of at least 1 avoids dividing by zero when min equals max.
int ThumbX(HWND h, const TrackbarState& s) {
    RECT r;
    GetClientRect(h, &r);
    const int span = std::max(1, s.max - s.min);
    const int room = std::max(0, static_cast<int>(r.right) - 12);
    return 6 + static_cast<int>(static_cast<long long>(s.pos - s.min) * room / span);
}

void TrackbarScroll(HWND h, TrackbarState& s, int code, int pos) {
    // Callers may pass a target beyond the range; this is where it is cut back. The position is
    // stored before the message is sent, so a parent that asks with TBM_GETPOS in its handler gets
    // the new one.
    s.pos = std::clamp(pos, s.min, s.max);
    InvalidateRect(h, nullptr, FALSE);
    const UINT message = (StyleOf(h) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // Only the two thumb codes carry the position. For the others the high word is 0 and the
    // parent has to ask for it.
    const WORD high = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(s.pos) : 0;
    SendMessageW(GetParent(h), message, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(h));
}

// Closes a key press, a drag or a scripted scroll. It goes out after the last TrackbarScroll, so
// the position is final by then.
void TrackbarEnd(HWND h) {
    const UINT message = (StyleOf(h) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(GetParent(h), message, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(h));
}

// A scroll code as the keyboard or a script gives it: the position it leads to.
int TrackbarTarget(const TrackbarState& s, int code, int pos) {
    switch (code) {
    case TB_LINEUP: return s.pos - s.line;
    case TB_LINEDOWN: return s.pos + s.line;
    case TB_PAGEUP: return s.pos - s.page;
    case TB_PAGEDOWN: return s.pos + s.page;
    case TB_TOP: return s.min;
    case TB_BOTTOM: return s.max;
    // The thumb codes go where the caller says. No result is clamped here: a page down of 20 from
    // 95 gives 115, which TrackbarScroll cuts to 100 in the default range.
    default: return pos;
    }
}

int TicCount(HWND h, const TrackbarState& s) {
    // Without automatic ticks, or with TBS_NOTICKS, just the two ends are counted.
    if (!(StyleOf(h) & TBS_AUTOTICKS) || (StyleOf(h) & TBS_NOTICKS)) return 2;
    const int freq = std::max(1, s.tic_freq);
    const int span = s.max - s.min;
    // One tick at the start, one per full step, and one more for the maximum if the steps miss it.
    // For 0..100 a frequency of 20 gives 6, and one of 30 gives 5: 0, 30, 60, 90 and 100.
    return span / freq + 1 + (span % freq != 0 ? 1 : 0);
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = CommonState<TrackbarState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    switch (message) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->min;
    case TBM_GETRANGEMAX: return s->max;
    case TBM_SETPOS:
        // A position set by the program is clamped but not reported to the parent, and it is
        // redrawn only if wparam asks for that.
        s->pos = std::clamp(static_cast<int>(lparam), s->min, s->max);
        if (wparam) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TBM_SETRANGE:
        s->min = static_cast<short>(LOWORD(lparam));
        s->max = static_cast<short>(HIWORD(lparam));
        // Bounds given in reverse are swapped, because std::clamp on the next line needs them in
        // order.
        if (s->max < s->min) std::swap(s->min, s->max);
        s->pos = std::clamp(s->pos, s->min, s->max);
        return 0;
    case TBM_SETRANGEMIN:
        s->min = static_cast<int>(lparam);
        s->pos = std::max(s->pos, s->min);
        return 0;
    case TBM_SETRANGEMAX:
        s->max = static_cast<int>(lparam);
        s->pos = std::min(s->pos, s->max);
        return 0;
    // Kept at 1 or more, as the frequency is a divisor in TicCount and the step of the loop that
    // paints the ticks.
    case TBM_SETTICFREQ: s->tic_freq = std::max(1, static_cast<int>(wparam)); return 0;
    case TBM_GETNUMTICS: return TicCount(h, *s);
    case TBM_SETPAGESIZE: {
        const int old = s->page;
        s->page = static_cast<int>(lparam);
        return old;
    }
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: {
        const int old = s->line;
        s->line = static_cast<int>(lparam);
        return old;
    }
    case TBM_GETLINESIZE: return s->line;
    // Asks a dialog to leave the arrow keys to this control; they would otherwise move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
        // Keys become scroll codes so that they share TrackbarTarget and TrackbarScroll with
        // scripted steps. Any other key returns before a message is sent.
        int code = -1;
        switch (wparam) {
        case VK_LEFT: case VK_UP: code = TB_LINEUP; break;
        case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; break;
        case VK_PRIOR: code = TB_PAGEUP; break;
        case VK_NEXT: code = TB_PAGEDOWN; break;
        case VK_HOME: code = TB_TOP; break;
        case VK_END: code = TB_BOTTOM; break;
        default: return 0;
        }
        TrackbarScroll(h, *s, code, TrackbarTarget(*s, code, s->pos));
        return 0;
    }
    case WM_KEYUP:
        // Only the keys that scroll in WM_KEYDOWN end a scroll here, so the two lists have to stay
        // alike.
        if (wparam == VK_LEFT || wparam == VK_UP || wparam == VK_RIGHT || wparam == VK_DOWN || wparam == VK_PRIOR ||
            wparam == VK_NEXT || wparam == VK_HOME || wparam == VK_END)
            TrackbarEnd(h);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(h)) return 0;
        SetFocus(h);
        RECT r;
        GetClientRect(h, &r);
        // At least 1, as it is the divisor below and a control may be 12 pixels wide or less.
        const int room = std::max(1, static_cast<int>(r.right) - 12);
        const int x = std::clamp(GET_X_LPARAM(lparam) - 6, 0, room);
        s->tracking = true;
        // The inverse of ThumbX, with half the room added so that the result is rounded to the
        // nearest position. In a control 112 wide with range 0..10, a click at 31 is 25 into the
        // room: (250 + 50) / 100 gives 3.
        TrackbarScroll(h, *s, TB_THUMBTRACK, s->min + (x * (s->max - s->min) + room / 2) / room);
        return 0;
    }
    case WM_LBUTTONUP:
        if (s->tracking) {
            s->tracking = false;
            // A release reports the final position with TB_THUMBPOSITION and then ends the drag,
            // in that order; a release without a press reports nothing.
            TrackbarScroll(h, *s, TB_THUMBPOSITION, s->pos);
            TrackbarEnd(h);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
        const int mid = static_cast<int>(r.bottom) / 2;
        FrameColour(dc, {4, mid - 2, r.right - 4, mid + 2}, GetSysColor(COLOR_BTNSHADOW));
        // Ticks at both ends, and with TBS_AUTOTICKS one at every tick frequency between.
        if (!(StyleOf(h) & TBS_NOTICKS)) {
            const int step = (StyleOf(h) & TBS_AUTOTICKS) ? std::max(1, s->tic_freq) : std::max(1, s->max - s->min);
            // Ticks are placed through ThumbX with a copy of the state, so they line up with the
            // thumb while the control's own position stays untouched.
            TrackbarState probe = *s;
            // The counter is wider than int, so adding the step near the largest int cannot
            // overflow and loop for ever.
            for (long long v = s->min; v <= s->max; v += step) {
                probe.pos = static_cast<int>(v);
                const int x = ThumbX(h, probe);
                FillColour(dc, {x, r.bottom - 4, x + 1, r.bottom - 1}, GetSysColor(COLOR_BTNTEXT));
            }
            // The maximum gets its own tick because the steps may pass it by: 0..100 in steps of
            // 30 stops at 90.
            probe.pos = s->max;
            const int last = ThumbX(h, probe);
            FillColour(dc, {last, r.bottom - 4, last + 1, r.bottom - 1}, GetSysColor(COLOR_BTNTEXT));
        }
        // A disabled control's thumb loses its highlight and black edge.
        const bool enabled = IsWindowEnabled(h) != FALSE;
        const int x = ThumbX(h, *s);
        FillColour(dc, {x - 3, mid - 8, x + 3, mid + 8}, GetSysColor(enabled ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
        FrameColour(dc, {x - 3, mid - 8, x + 3, mid + 8}, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// ---------------------------------------------------------------- tab control

struct TabItem {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
};

struct TabState : ControlState {
    std::vector<TabItem> items;
    // Index into items, or -1 while no tab is chosen. Inserts and deletes shift it so that it
    // stays with its tab.
    int current = -1;
    int first = 0;  // the first tab shown when the row does not fit
};

// The one measure for the row's height, shared by the layout, the painting and TCM_ADJUSTRECT. The
// page would no longer meet the tabs if one of them used its own.
int TabRowHeight(HWND h) {
    return FontPixels(h) + Scale(8);
}

// Where the row's tabs and its scroll arrows lie. A row wider than the control shows
// two arrow buttons at its right end, as a single-line tab control does, and starts
// at tab `first`; tabs under the arrows are cut off by them.
struct TabLayout {
    // One rectangle per item in the same order, so an index serves both lists. Tabs scrolled off
    // to the left are kept and have negative coordinates.
    std::vector<RECT> tabs;
    bool arrows = false;
    RECT left{}, right{};  // the arrow buttons
    int room = 0;          // right end of the tabs' room
    int last_first = 0;    // the first tab that shows the row's end
};

// Works the layout out afresh from the items, the font and the client width on each call and
// changes no state. Painting, clicks and scrolling all use it, which keeps what is drawn and what
// is hit the same.
TabLayout LayOutTabs(HWND h, const TabState& s) {
    TabLayout out;
    RECT client;
    GetClientRect(h, &client);
    std::vector<int> widths;
    int total = 0;
    for (const TabItem& item : s.items) {
        // The width is estimated from the text's length, not measured: five UTF-16 units at 10
        // font pixels make 30, plus the scaled padding.
        widths.push_back(static_cast<int>(item.text.size()) * FontPixels(h) * 6 / 10 + Scale(12));
        total += widths.back();
    }
    constexpr int kIndent = 2;
    out.room = client.right;
    // The empty test matters for a very narrow control: without tabs there is no last tab to start
    // from.
    if (kIndent + total > client.right && !widths.empty()) {
        out.arrows = true;
        const int size = TabRowHeight(h) - Scale(4);
        // Two square buttons side by side at the right end. The tabs' room stops where the left
        // one begins.
        out.right = {client.right - size, kIndent, client.right, kIndent + size};
        out.left = {out.right.left - size, kIndent, out.right.left, kIndent + size};
        out.room = out.left.left;
        // The last start from which every later tab fits beside the arrows.
        int tail = 0;
        out.last_first = static_cast<int>(widths.size()) - 1;
        // Adds up widths from the last tab backwards while they fit. With widths 50, 60 and 40 and
        // room 110, the last two need 2 + 100 and fit, the first does not, so last_first is 1. A
        // last tab too wide by itself is still the last possible start.
        for (int i = out.last_first; i >= 0 && kIndent + tail + widths[static_cast<size_t>(i)] <= out.room; --i) {
            tail += widths[static_cast<size_t>(i)];
            out.last_first = i;
        }
    }
    // The stored start may be out of date after tabs were deleted or the control was resized, so a
    // clamped copy is used here.
    const int first = out.arrows ? std::clamp(s.first, 0, out.last_first) : 0;
    int x = kIndent;
    // Shifts the origin left by the skipped tabs, so that tab `first` begins at the indent. If the
    // first tab is 50 wide and skipped, it lies at -48..2 and the next one starts at 2.
    for (int i = 0; i < first; ++i) x -= widths[static_cast<size_t>(i)];
    for (int width : widths) {
        out.tabs.push_back({x, kIndent, x + width, TabRowHeight(h)});
        x += width;
    }
    return out;
}

// Scrolls the row so tab `index` is whole in view (when the row has arrows).
void ScrollTabIntoView(HWND h, TabState& s, int index) {
    TabLayout layout = LayOutTabs(h, s);
    // When the whole row fits, or the index is no tab, the row goes back to its beginning.
    if (!layout.arrows || index < 0 || index >= static_cast<int>(layout.tabs.size())) {
        s.first = 0;
        return;
    }
    s.first = std::clamp(s.first, 0, layout.last_first);
    // A tab hidden on the left becomes the first one shown.
    if (index < s.first) s.first = index;
    // A tab hidden on the right is reached one start at a time, with a new layout after each move.
    // The loop stops at the tab itself at the latest, so one wider than the room still shows its
    // beginning.
    while (s.first < std::min(index, layout.last_first)) {
        layout = LayOutTabs(h, s);
        if (layout.tabs[static_cast<size_t>(index)].right <= layout.room) break;
        ++s.first;
    }
}

// Moves the row by `step` tabs (the arrows); false when it is at that end already.
bool ScrollTabs(HWND h, TabState& s, int step) {
    const TabLayout layout = LayOutTabs(h, s);
    if (!layout.arrows) return false;
    const int first = std::clamp(s.first + step, 0, layout.last_first);
    // Both sides are compared after clamping, since a stale stored start would otherwise look like
    // a move and cause a needless redraw.
    if (first == std::clamp(s.first, 0, layout.last_first)) return false;
    s.first = first;
    InvalidateRect(h, nullptr, FALSE);
    return true;
}

// An arrow button: a raised face with a triangle pointing left or right, grey when it
// can move no further.
void DrawTabArrow(HDC dc, const RECT& box, bool left, bool enabled) {
    FillColour(dc, box, GetSysColor(COLOR_BTNFACE));
    FillColour(dc, {box.left, box.top, box.right - 1, box.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillColour(dc, {box.left, box.top, box.left + 1, box.bottom - 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillColour(dc, {box.left, box.bottom - 1, box.right, box.bottom}, GetSysColor(COLOR_3DDKSHADOW));
    FillColour(dc, {box.right - 1, box.top, box.right, box.bottom}, GetSysColor(COLOR_3DDKSHADOW));
    FillColour(dc, {box.left + 1, box.bottom - 2, box.right - 1, box.bottom - 1}, GetSysColor(COLOR_BTNSHADOW));
    FillColour(dc, {box.right - 2, box.top + 1, box.right - 1, box.bottom - 1}, GetSysColor(COLOR_BTNSHADOW));
    // Column n of the triangle is 2n + 1 pixels tall, growing from the tip. A box 16 high gives a
    // half of 4, hence five columns from 1 to 9 pixels. The tip is moved off the middle so the
    // whole shape sits about centred.
    const int half = std::max(2, (box.bottom - box.top) / 4);  // the triangle's half height
    const int cy = (box.top + box.bottom) / 2;
    const int tip = (box.left + box.right) / 2 + (left ? -half / 2 - 1 : half / 2);
    const COLORREF colour = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int column = 0; column <= half; ++column) {
        const int x = left ? tip + column : tip - column;
        FillColour(dc, {x, cy - column, x + 1, cy + column + 1}, colour);
    }
}

// A user's choice of tab: TCN_SELCHANGING (which may refuse), then TCN_SELCHANGE.
bool ChooseTab(HWND h, TabState& s, int index) {
    // False means only that there is no such tab. A choice the parent refuses still returns true.
    if (index < 0 || index >= static_cast<int>(s.items.size())) return false;
    // Choosing the current tab again sends no notifications; it only brings the tab back into
    // view.
    if (index == s.current) {
        ScrollTabIntoView(h, s, index);
        InvalidateRect(h, nullptr, FALSE);
        return true;
    }
    NMHDR nm{};
    // The old tab is still current while the parent decides, so a handler that asks with
    // TCM_GETCURSEL learns which page is being left.
    if (SendNotify(h, TCN_SELCHANGING, &nm) != 0) return true;
    // Changed before TCN_SELCHANGE goes out, because handlers of that code ask for the current tab
    // to pick the page to show.
    s.current = index;
    ScrollTabIntoView(h, s, index);
    InvalidateRect(h, nullptr, FALSE);
    NMHDR changed{};
    SendNotify(h, TCN_SELCHANGE, &changed);
    return true;
}

bool FillTabItem(const TabItem& item, TCITEMW* out) {
    if (out == nullptr) return false;
    // Text is cut to leave room for the terminator: a buffer of 4 gets "Gen" from "General". A
    // null or empty buffer is skipped, and the other fields are still filled.
    if ((out->mask & TCIF_TEXT) && out->pszText != nullptr && out->cchTextMax > 0) {
        const size_t n = std::min(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
        std::copy_n(item.text.begin(), n, out->pszText);
        out->pszText[n] = 0;
    }
    if (out->mask & TCIF_IMAGE) out->iImage = item.image;
    if (out->mask & TCIF_PARAM) out->lParam = item.param;
    return true;
}

// Fields the mask does not name keep their values, so TCM_SETITEMW can change a tab's text without
// losing its image or param.
void TakeTabItem(const TCITEMW& in, TabItem* item) {
    if ((in.mask & TCIF_TEXT) && in.pszText != nullptr) item->text = View(in.pszText);
    if (in.mask & TCIF_IMAGE) item->image = in.iImage;
    if (in.mask & TCIF_PARAM) item->param = in.lParam;
}

LRESULT CALLBACK TabProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = CommonState<TabState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const int count = static_cast<int>(s->items.size());
    switch (message) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lparam);
        if (in == nullptr) return -1;
        // An index past the end appends and a negative one goes to the front: 99 with three tabs
        // inserts at 3. The index really used is returned.
        const int at = std::clamp(static_cast<int>(wparam), 0, count);
        TabItem item;
        TakeTabItem(*in, &item);
        s->items.insert(s->items.begin() + at, std::move(item));
        // Keeps the choice on the same tab: with tab 1 chosen, an insert at 0 makes it 2. If
        // nothing was chosen, tab 0 becomes current on the next line, without a notification.
        if (s->current >= at) ++s->current;
        if (s->current < 0) s->current = 0;
        InvalidateRect(h, nullptr, FALSE);
        return at;
    }
    case TCM_SETITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lparam);
        if (in == nullptr || static_cast<int>(wparam) < 0 || static_cast<int>(wparam) >= count) return FALSE;
        TakeTabItem(*in, &s->items[wparam]);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case TCM_GETITEMW:
        if (static_cast<int>(wparam) < 0 || static_cast<int>(wparam) >= count) return FALSE;
        return FillTabItem(s->items[wparam], reinterpret_cast<TCITEMW*>(lparam));
    case TCM_DELETEITEM: {
        const int at = static_cast<int>(wparam);
        if (at < 0 || at >= count) return FALSE;
        s->items.erase(s->items.begin() + at);
        // Deleting the chosen tab leaves none chosen. Deleting one before it moves the index down:
        // with 2 chosen, removing 0 gives 1.
        if (s->current == at)
            s->current = -1;
        else if (s->current > at)
            --s->current;
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        s->items.clear();
        s->current = -1;
        s->first = 0;
        return TRUE;
    case TCM_GETCURSEL: return s->current;
    case TCM_SETCURSEL: {
        const int old = s->current;
        // A bad index changes nothing. The answer -1 also comes back from a valid call if no tab
        // was chosen before.
        if (static_cast<int>(wparam) < 0 || static_cast<int>(wparam) >= count) return -1;
        s->current = static_cast<int>(wparam);
        // Unlike ChooseTab, this path sends neither TCN_SELCHANGING nor TCN_SELCHANGE, so a
        // program that sets the tab must switch the page itself.
        ScrollTabIntoView(h, *s, s->current);
        InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    // The message names an absolute start while ScrollTabs takes a step, so the present start is
    // subtracted: a request for 3 while at 1 is a step of 2.
    case WM_HSCROLL:
        // What the arrows send: the new first tab.
        if (LOWORD(wparam) == SB_THUMBPOSITION) (void)ScrollTabs(h, *s, static_cast<short>(HIWORD(wparam)) - s->first);
        return 0;
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        if (r == nullptr) return 0;
        const int top = TabRowHeight(h);
        // A nonzero wparam turns a page area into the control's rectangle, zero does the reverse,
        // and the two undo each other. With a row 20 high, (0, 0, 200, 100) shrinks to (4, 24,
        // 196, 96).
        if (wparam) {
            r->left -= 4;
            r->right += 4;
            r->top -= top + 4;
            r->bottom += 4;
        } else {
            r->left += 4;
            r->right -= 4;
            r->top += top + 4;
            r->bottom -= 4;
        }
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const TabLayout layout = LayOutTabs(h, *s);
        auto inside = [&p](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
        // The arrows are tested before the tabs, because cut-off tabs may lie beneath them and
        // would take the click.
        if (layout.arrows && (inside(layout.left) || inside(layout.right))) {
            (void)ScrollTabs(h, *s, inside(layout.left) ? -1 : 1);
            return 0;
        }
        const std::vector<RECT>& rects = layout.tabs;
        // The hit area is clipped to what can be seen, from 0 up to the tabs' room.
        for (size_t i = 0; i < rects.size(); ++i)
            if (p.x >= std::max(rects[i].left, LONG{0}) && p.x < std::min(rects[i].right, LONG{layout.room}) &&
                p.y >= rects[i].top && p.y < rects[i].bottom) {
                SetFocus(h);
                ChooseTab(h, *s, static_cast<int>(i));
                break;
            }
        return 0;
    }
    case WM_KEYDOWN:
        // The arrow keys stop at the first and last tab; they do not wrap round.
        if (wparam == VK_RIGHT && s->current + 1 < count) ChooseTab(h, *s, s->current + 1);
        if (wparam == VK_LEFT && s->current > 0) ChooseTab(h, *s, s->current - 1);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
        const int top = TabRowHeight(h);
        // Drawn before the tabs, so that the chosen one can cover the part of the page's top line
        // below it.
        FrameColour(dc, {0, top, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
        const TabLayout layout = LayOutTabs(h, *s);
        const std::vector<RECT>& rects = layout.tabs;
        for (size_t i = 0; i < rects.size(); ++i) {
            // Tabs wholly to the left of the control or beyond the room are not drawn; those
            // partly in view are.
            if (rects[i].right <= 0 || rects[i].left >= layout.room) continue;
            RECT tab = rects[i];
            if (static_cast<int>(i) == s->current) {
                // The chosen tab stands out by two pixels on each side: the first one's
                // left edge runs on into the page's, with no stub of the row's line beside it.
                tab.left = std::max(0, static_cast<int>(tab.left) - 2);
                tab.right += 2;
                tab.top -= 2;
                // The row ends exactly at the page's top line. One pixel more lets the fill wipe
                // that line, so the chosen tab opens into the page.
                tab.bottom += 1;
                FillColour(dc, tab, GetSysColor(COLOR_BTNFACE));
            }
            // For the chosen tab the frame is one pixel high and so only its top edge; a full
            // frame would close it off from the page again.
            FrameColour(dc, {tab.left, tab.top, tab.right, static_cast<int>(i) == s->current ? tab.top + 1 : tab.bottom},
                        GetSysColor(COLOR_BTNSHADOW));
            // The chosen tab's sides meet the page's frame.
            const int sides = static_cast<int>(i) == s->current ? tab.bottom : tab.bottom - 1;
            FillColour(dc, {tab.left, tab.top, tab.left + 1, sides}, GetSysColor(COLOR_BTNSHADOW));
            FillColour(dc, {tab.right - 1, tab.top, tab.right, sides}, GetSysColor(COLOR_BTNSHADOW));
            RECT text = tab;
            DrawTextColour(dc, s->items[i].text, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                           GetSysColor(COLOR_BTNTEXT), h);
        }
        if (layout.arrows) {
            // The arrows cover what lies under them, down to the row's line.
            FillColour(dc, {layout.room, 0, r.right, top}, GetSysColor(COLOR_BTNFACE));
            // Clamped like in LayOutTabs, so each arrow turns grey exactly when ScrollTabs would
            // refuse to move that way.
            const int first = std::clamp(s->first, 0, layout.last_first);
            DrawTabArrow(dc, layout.left, true, first > 0);
            DrawTabArrow(dc, layout.right, false, first < layout.last_first);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// ---------------------------------------------------------------- tooltips

struct Tool {
    UINT flags = 0;
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
    bool callback = false;
    LPARAM param = 0;
};

struct ToolTipState : ControlState {
    std::vector<Tool> tools;
    // Stays -1 until TTM_SETMAXTIPWIDTH gives a width.
    int max_width = -1;
    bool active = true;
};

// A tool is known by its window and id together. The pointer leads into the vector and must not be
// used after a tool is added or removed.
Tool* FindTool(ToolTipState& s, const TTTOOLINFOW* info) {
    if (info == nullptr) return nullptr;
    for (Tool& t : s.tools)
        if (t.window == info->hwnd && t.id == info->uId) return &t;
    return nullptr;
}

// The text of a tool record: a string, a resource string of hinst, or the callback.
void TakeToolText(const TTTOOLINFOW& info, Tool* tool) {
    // Both fields are reset first, so an update leaves nothing of the old text behind. The
    // callback marker is tested before the string case because it is not an address that can be
    // read.
    tool->callback = false;
    tool->text.clear();
    if (info.lpszText == LPSTR_TEXTCALLBACKW) {
        tool->callback = true;
    } else if (info.lpszText != nullptr && IS_INTRESOURCE(info.lpszText)) {
        WCHAR buffer[1024] = {};
        LoadStringW(info.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(info.lpszText)), buffer, 1024);
        tool->text = View(buffer);
    } else if (info.lpszText != nullptr) {
        tool->text = View(info.lpszText);
    }
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = CommonState<ToolTipState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    // Read as a tool record for every message, though many pass something else in lparam. It may
    // be used only once `valid` holds.
    auto* info = reinterpret_cast<TTTOOLINFOW*>(lparam);
    const bool tool_message = message == TTM_ADDTOOLW || message == TTM_DELTOOLW || message == TTM_NEWTOOLRECTW ||
                              message == TTM_UPDATETIPTEXTW || message == TTM_GETTOOLINFOW || message == TTM_GETTEXTW;
    // Callers built for an older, shorter record are accepted down to its first size; a size
    // outside these limits is turned away.
    const bool valid = tool_message && info != nullptr && info->cbSize >= TTTOOLINFOW_V1_SIZE &&
                       info->cbSize <= sizeof(TTTOOLINFOW);
    switch (message) {
    case TTM_ACTIVATE: s->active = wparam != 0; return 0;
    case TTM_ADDTOOLW: {
        if (!valid) return FALSE;
        Tool tool;
        tool.flags = info->uFlags;
        tool.window = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        // The field is read only if the caller's record is long enough to hold it; in a shorter
        // one the read would run past its end.
        if (info->cbSize >= offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM)) tool.param = info->lParam;
        TakeToolText(*info, &tool);
        // Adding a known window and id again replaces that tool, so the pair stays unique and
        // TTM_GETTOOLCOUNT does not grow.
        if (Tool* old = FindTool(*s, info))
            *old = std::move(tool);
        else
            s->tools.push_back(std::move(tool));
        return TRUE;
    }
    case TTM_DELTOOLW:
        if (!valid) return 0;
        s->tools.erase(std::remove_if(s->tools.begin(), s->tools.end(),
                                      [&](const Tool& t) { return t.window == info->hwnd && t.id == info->uId; }),
                       s->tools.end());
        return 0;
    case TTM_NEWTOOLRECTW:
        if (!valid) return 0;
        if (Tool* t = FindTool(*s, info)) t->rect = info->rect;
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (!valid) return 0;
        if (Tool* t = FindTool(*s, info)) TakeToolText(*info, t);
        return 0;
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_GETTOOLINFOW: {
        if (!valid) return FALSE;
        Tool* t = FindTool(*s, info);
        if (t == nullptr) return FALSE;
        info->uFlags = t->flags;
        info->rect = t->rect;
        return TRUE;
    }
    case TTM_GETTEXTW: {
        if (!valid || info->lpszText == nullptr) return 0;
        Tool* t = FindTool(*s, info);
        // The size counts the terminator, so 80 leaves 79 characters. An unknown tool, and one
        // whose text comes by callback, give an empty string and a length of 0.
        const size_t room = wparam != 0 ? static_cast<size_t>(wparam) : 80;  // old callers pass no size
        const std::u16string text = t != nullptr ? t->text : std::u16string();
        const size_t n = std::min(text.size(), room - 1);
        std::copy_n(text.begin(), n, info->lpszText);
        info->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case TTM_SETMAXTIPWIDTH: {
        const int old = s->max_width;
        s->max_width = static_cast<int>(lparam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->max_width;
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

}  // namespace

// Fills in the header and sends WM_NOTIFY, returning the receiver's answer. The header may be the
// first member of a larger structure, as in Press, and whatever the handler changes there is
// visible to the caller.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header) {
    WindowRef w = Peek(control);
    // With no window or no receiver the answer is 0, which callers take as consent, so the step or
    // tab change goes ahead.
    if (!w) return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(w->id);
    header->code = code;
    // A child reports to its parent, any other window to its owner.
    HWND parent = (w->style & WS_CHILD) ? w->parent : w->owner;
    if (parent == nullptr) return 0;
    return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

void RegisterCommonControlClasses() {
    struct Row {
        const char16_t* name;
        WNDPROC proc;
        UINT style;
    };
    const Row rows[] = {
        {UPDOWN_CLASSW, UpDownProc, CS_DBLCLKS},
        {TRACKBAR_CLASSW, TrackbarProc, CS_DBLCLKS},
        {WC_LISTVIEWW, ListViewProc, CS_DBLCLKS},
        {WC_TABCONTROLW, TabProc, CS_DBLCLKS},
        {TOOLTIPS_CLASSW, ToolTipProc, CS_DBLCLKS | CS_SAVEBITS},
    };
    // Registering a class a second time fails and sets the last error. It is saved and put back so
    // that repeated calls leave no trace for the caller.
    const DWORD error = GetLastError();
    for (const Row& r : rows) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // CS_GLOBALCLASS lets windows of other modules use these classes.
        wc.style = r.style | CS_GLOBALCLASS;
        wc.lpfnWndProc = r.proc;
        wc.lpszClassName = r.name;
        // A class brush may be a system colour index plus one in place of a real handle.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        RegisterClassExW(&wc);  // a class registered before stays
    }
    SetLastError(error);
}

int CommonControlStep(HWND control, const std::string& verb, const std::vector<std::string>& args,
                      std::string* why) {
    // Class names are compared in folded form, so the constants have to go through Fold too.
    const std::u16string cls = ClassNameOf(control);
    if (cls == Fold(WC_LISTVIEWW)) return ListViewStep(control, verb, args, why);
    if (cls == Fold(WC_TABCONTROLW) && verb == "choose") {
        auto* s = CommonState<TabState>(control);
        long n = -1;
        // "#2" picks a tab by index, a word with an opening quote by its text. If neither matches,
        // n stays -1 and ChooseTab turns it down. Of several tabs with equal text the last one
        // wins.
        if (args.size() == 2 && args[1].size() > 1 && args[1][0] == '#') {
            ParseNumber(args[1].substr(1), &n);
        } else if (args.size() == 2 && !args[1].empty() && args[1][0] == '"') {
            const std::u16string want = ToUtf16(args[1].substr(1));
            for (size_t i = 0; i < s->items.size(); ++i)
                if (s->items[i].text == want) n = static_cast<long>(i);
        }
        SetFocus(control);
        if (!ChooseTab(control, *s, static_cast<int>(n))) {
            *why = "no such tab";
            return 0;
        }
        return 1;
    }
    if (cls == Fold(WC_TABCONTROLW) && verb == "scroll") {
        // SB_LINEUP presses the left arrow, SB_LINEDOWN the right one.
        auto* s = CommonState<TabState>(control);
        const bool left = args.size() >= 2 && args[1] == "SB_LINEUP";
        if (args.size() < 2 || (!left && args[1] != "SB_LINEDOWN")) {
            *why = "a tab control takes SB_LINEUP or SB_LINEDOWN";
            return 0;
        }
        if (!LayOutTabs(control, *s).arrows) {
            *why = "the tabs fit: no arrows";
            return 0;
        }
        (void)ScrollTabs(control, *s, left ? -1 : 1);
        return 1;
    }
    if ((cls == Fold(UPDOWN_CLASSW) || cls == Fold(TRACKBAR_CLASSW)) && verb == "scroll" && !IsWindowEnabled(control)) {
        // A user cannot press or drag a disabled control.
        *why = "control " + std::to_string(GetDlgCtrlID(control)) + " is disabled";
        return 0;
    }
    if (cls == Fold(UPDOWN_CLASSW) && verb == "scroll") {
        // SB_LINEUP presses the arrow towards the upper bound, SB_LINEDOWN the other.
        const bool up = args.size() >= 2 && (args[1] == "SB_LINEUP" || args[1] == "0");
        auto* s = CommonState<UpDownState>(control);
        // The same press and end as a mouse click, so the parent may refuse the step here too; the
        // result is 1 all the same.
        Press(control, *s, up);
        EndScroll(control);
        return 1;
    }
    if (cls == Fold(TRACKBAR_CLASSW) && verb == "scroll") {
        auto* s = CommonState<TrackbarState>(control);
        // The index in this list is used as the scroll code itself, so the order must follow the
        // values of the TB_ codes: SB_THUMBPOSITION is 4 and SB_BOTTOM is 7.
        static const char* kCodes[] = {"SB_LINEUP",         "SB_LINEDOWN",   "SB_PAGEUP", "SB_PAGEDOWN",
                                       "SB_THUMBPOSITION",  "SB_THUMBTRACK", "SB_TOP",    "SB_BOTTOM"};
        int code = -1;
        for (int i = 0; i < 8; ++i)
            if (args.size() >= 2 && args[1] == kCodes[i]) code = i;
        // Only the thumb codes use this position. Without a third word they stay where the control
        // is.
        long pos = s->pos;
        if (args.size() == 3) ParseNumber(args[2], &pos);
        if (code < 0) {
            *why = "a trackbar takes SB_LINEUP ... SB_BOTTOM";
            return 0;
        }
        TrackbarScroll(control, *s, code, TrackbarTarget(*s, code, static_cast<int>(pos)));
        TrackbarEnd(control);
        return 1;
    }
    // Tells the caller that this class or verb is not handled here, as distinct from 0, a step
    // that failed with a reason in *why.
    return -1;
}

// Each part starts with a space so that it can follow other text, as in " pos=5 range=0..10". A
// class not handled here gives an empty string.
std::string DescribeCommonControl(HWND control) {
    const std::u16string cls = ClassNameOf(control);
    std::ostringstream out;
    if (cls == Fold(WC_LISTVIEWW)) return DescribeListView(control);
    if (cls == Fold(UPDOWN_CLASSW)) {
        auto* s = CommonState<UpDownState>(control);
        out << " pos=" << s->pos << " range=" << s->lower << ".." << s->upper;
    } else if (cls == Fold(TRACKBAR_CLASSW)) {
        auto* s = CommonState<TrackbarState>(control);
        out << " pos=" << s->pos << " range=" << s->min << ".." << s->max;
    } else if (cls == Fold(WC_TABCONTROLW)) {
        auto* s = CommonState<TabState>(control);
        out << " selection=" << s->current << " tabs=[";
        for (size_t i = 0; i < s->items.size(); ++i) out << (i ? ", " : "") << '"' << ToUtf8(s->items[i].text) << '"';
        out << "]";
        // Mentioned only while the row is too wide, with the start that is really shown and not
        // the stored one.
        if (const TabLayout layout = LayOutTabs(control, *s); layout.arrows)
            out << " arrows first=" << std::clamp(s->first, 0, layout.last_first);
    } else if (cls == Fold(TOOLTIPS_CLASSW)) {
        out << " tools=" << CommonState<ToolTipState>(control)->tools.size();
    }
    return out.str();
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

void WINAPI InitCommonControls(void) {
    RegisterCommonControlClasses();
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // The size must match exactly, and a refused call registers nothing. The class flags are not
    // consulted: a good call registers the whole table.
    if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RegisterCommonControlClasses();
    return TRUE;
}

namespace kelv::testhooks {

// Returns copies, so later changes to the control do not alter the result. A window of another
// class gives an empty list.
std::vector<ToolTipTool> ToolTipTools(HWND tooltip) {
    std::vector<ToolTipTool> out;
    if (ClassNameOf(tooltip) != Fold(TOOLTIPS_CLASSW)) return out;
    auto* s = CommonState<ToolTipState>(tooltip);
    for (const Tool& t : s->tools) out.push_back({t.window, t.id, t.flags, t.rect, t.text, t.callback});
    return out;
}

int ToolTipMaxWidth(HWND tooltip) {
    // The answer -1 stands both for a window of another class and for a tooltip with no width set.
    if (ClassNameOf(tooltip) != Fold(TOOLTIPS_CLASSW)) return -1;
    return CommonState<ToolTipState>(tooltip)->max_width;
}

}  // namespace kelv::testhooks
