// Standard controls that hold little text: buttons (push, check, radio, group box,
// owner draw), statics (text, icon, bitmap) and SB_CTL scroll bars. Each keeps its
// state beside its window and notifies its parent as Windows does.
#include <algorithm>
#include <cmath>

#include "user/window_manager.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace kelv::platform::user {

// The first two lines stop one pixel short, so the top-right and bottom-left corner pixels go to
// the bottom-right colour. For {0, 0, 10, 10} the top line covers x 0 to 8, and the right line
// covers column 9 from y 0 to 9.
void Edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    FillColour(dc, {r.left, r.top, r.right - 1, r.top + 1}, top_left);
    FillColour(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
    FillColour(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    FillColour(dc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// Raised means two nested one-pixel edges, lit from the top left; pushed is a flat face with a
// single shadow frame. Scroll-bar arrows and thumbs are drawn with pushed false.
void RaisedFace(HDC dc, const RECT& r, bool pushed) {
    FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
    if (pushed) {
        FrameColour(dc, r, GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    Edge(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Edge(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DHIGHLIGHT),
         GetSysColor(COLOR_BTNSHADOW));
}

void SunkenBorder(HDC dc, const RECT& r) {
    Edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DHIGHLIGHT));
    Edge(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DDKSHADOW),
         GetSysColor(COLOR_3DLIGHT));
}

// direction is 0 for up, 1 for down, 2 for left and anything else for right. In a 16 by 16
// rectangle at the origin size is 5 and the centre 8: pointing up, the first row is 9 pixels wide
// at y 9 and the last a single pixel at y 5.
void ArrowHead(HDC dc, const RECT& r, int direction, COLORREF colour) {
    // A triangle of `size` rows, each two pixels shorter than the one before, centred.
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int size = std::max(2, std::min(w, h) / 4 + 1);
    const int cx = r.left + w / 2, cy = r.top + h / 2;
    for (int i = 0; i < size; ++i) {
        const int half = size - 1 - i;  // the row nearest the base is the longest
        const int along = i - size / 2;
        switch (direction) {
        case 0: FillColour(dc, {cx - half, cy - along - 1, cx + half + 1, cy - along}, colour); break;
        case 1: FillColour(dc, {cx - half, cy + along, cx + half + 1, cy + along + 1}, colour); break;
        case 2: FillColour(dc, {cx - along - 1, cy - half, cx - along, cy + half + 1}, colour); break;
        default: FillColour(dc, {cx + along, cy - half, cx + along + 1, cy + half + 1}, colour); break;
        }
    }
}

namespace {

// The state is created on the first message that asks for it and is owned by the window, so
// callers hold a plain pointer and do not free it. Null comes back for an unknown window, or when
// the window already holds the state of another control type; the window procedures then fall back
// to DefWindowProcW.
template <class T>
T* State(HWND h) {
    WindowRef w = Peek(h);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<T>();
    return dynamic_cast<T*>(w->control.get());
}

// Sends the parent WM_DRAWITEM for the whole client area. SendMessageW returns after the parent
// has drawn, so the record may live on the stack and the DC need stay valid just for the call. A
// window without WS_CHILD has no control id to report, so nothing is sent.
void DrawOwnerItem(HWND control, UINT type, UINT item, UINT action, UINT state, HDC dc, ULONG_PTR data) {
    WindowRef w = Peek(control);
    if (!w || !(w->style & WS_CHILD)) return;
    DRAWITEMSTRUCT dis{type, static_cast<UINT>(w->id), item, action, state, control, dc, {}, data};
    GetClientRect(control, &dis.rcItem);
    SendMessageW(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
}

// The pixel size of a bitmap or icon; false for a handle that is neither.
bool ImageSize(HANDLE image, UINT type, SIZE* size) {
    BITMAP bm{};
    if (type == IMAGE_BITMAP) {
        if (GetObjectW(image, sizeof bm, &bm) == 0) return false;
        *size = {bm.bmWidth, bm.bmHeight};
        return true;
    }
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(image), &info)) return false;
    const bool ok = GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bm, &bm) != 0;
    // GetIconInfo creates both bitmaps for the caller, so they are deleted whether or not the size
    // was read; this runs when an icon is painted and would otherwise use up GDI objects.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (ok) *size = {bm.bmWidth, bm.bmHeight};
    return ok;
}

// Draws a bitmap or icon of `size` in `area`: at its top-left corner, or centred.
void DrawImage(HDC dc, HANDLE image, UINT type, const RECT& area, SIZE size, bool centre) {
    int x = area.left, y = area.top;
    if (centre) {
        x += (area.right - area.left - size.cx) / 2;
        y += (area.bottom - area.top - size.cy) / 2;
    }
    if (type == IMAGE_ICON) {
        DrawIconEx(dc, x, y, static_cast<HICON>(image), size.cx, size.cy, 0, nullptr, DI_NORMAL);
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, image);
    BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

// ---------------------------------------------------------------- buttons

struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    // Set from press to release of the mouse or the space bar; the release counts as a click while
    // it is still set, and losing the focus clears it.
    bool pushed = false;
    bool focused = false;
    // Borrowed from whoever sent BM_SETIMAGE; the button draws it and hands it back when another
    // is set, but does not delete it.
    HANDLE image = nullptr;
};

bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Ends a press from either the mouse or the space bar. The automatic types change their check
// first and BN_CLICKED goes out last, so the parent already reads the new state when it handles
// the click.
void Released(HWND button, ButtonState& s) {
    s.pushed = false;
    const DWORD style = StyleOf(button);
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        SendMessageW(button, BM_SETCHECK, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (type == BS_AUTO3STATE) {
        SendMessageW(button, BM_SETCHECK, (s.check + 1) % 3, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        // The other automatic radio buttons of the group go out.
        HWND parent = GetParent(button);
        if (parent != nullptr) {
            HWND item = button;
            // The walk normally ends when it comes round to the button it started from; the bound
            // ends it also when the group's order does not lead back.
            for (int guard = 0; guard < 1024; ++guard) {
                item = GetNextDlgGroupItem(parent, item, FALSE);
                if (item == nullptr || item == button) break;
                // The low style bits mean something else in other window classes, so the class is
                // checked as well before a control is treated as a radio button.
                if ((StyleOf(item) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && ClassNameOf(item) == u"BUTTON")
                    SendMessageW(item, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        // Done through BM_SETCHECK rather than by writing the field, so the tab stop moves to this
        // button as well.
        SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    }
    InvalidateRect(button, nullptr, TRUE);
    NotifyParent(button, BN_CLICKED);
}

// ---------------------------------------------------------------- statics

struct StaticState : ControlState {
    HANDLE image = nullptr;
    UINT image_type = IMAGE_BITMAP;
};

// ---------------------------------------------------------------- scroll bars

struct ScrollState : ControlState {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int track = 0;
    // Limits a position so that the last page ends at max: with 0 to 100 and a page of 10 the
    // highest is 91. A page of 0 or 1 takes nothing off. When the page is longer than the range,
    // the outer max keeps the upper bound from falling below min, which std::clamp requires.
    int Clamp(int p) const {
        const int top = max - std::max(0, static_cast<int>(page) - 1);
        return std::clamp(p, min, std::max(min, top));
    }
};


COLORREF TextColourOf(const Window& w) {
    return GetSysColor((w.style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
}

RECT Inset(const RECT& r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// Button text; disabled text is etched: a highlight one pixel down and right under
// the grey.
void ButtonText(HDC dc, HWND h, const Window& w, RECT r, UINT format) {
    if (w.style & WS_DISABLED) {
        RECT etch{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        DrawTextColour(dc, w.text, &etch, format, GetSysColor(COLOR_3DHIGHLIGHT), h);
    }
    DrawTextColour(dc, w.text, &r, format, TextColourOf(w), h);
}

// The dotted rectangle of the keyboard focus.
void FocusFrame(HDC dc, const RECT& r) {
    // Every second pixel is painted black, not inverted, so drawing the frame again does not
    // remove it; WM_SETFOCUS and WM_KILLFOCUS repaint the whole control instead.
    for (int x = r.left; x < r.right; x += 2) {
        FillColour(dc, {x, r.top, x + 1, r.top + 1}, RGB(0, 0, 0));
        FillColour(dc, {x, r.bottom - 1, x + 1, r.bottom}, RGB(0, 0, 0));
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        FillColour(dc, {r.left, y, r.left + 1, y + 1}, RGB(0, 0, 0));
        FillColour(dc, {r.right - 1, y, r.right, y + 1}, RGB(0, 0, 0));
    }
}

// The classic 3-D look: raised push buttons (a black frame round the default one),
// sunken check boxes with a tick, round radio buttons with a dot, group boxes as an
// etched frame under their caption that leaves what is inside them alone.
void PaintButton(HWND h, const Window& w, const ButtonState& s, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    const DWORD type = w.style & BS_TYPEMASK;
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_3DHIGHLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW),
                   soft = GetSysColor(COLOR_3DLIGHT);
    // A check box or radio button with BS_PUSHLIKE takes the push-button path and stays down as
    // long as it is checked.
    const bool pushlike = (w.style & BS_PUSHLIKE) && type != BS_GROUPBOX;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || pushlike) {
        FillColour(dc, r, face);
        RECT body = r;
        if (type == BS_DEFPUSHBUTTON) {
            FrameColour(dc, body, dark);
            body = Inset(body, 1);
        }
        const bool down = s.pushed || (pushlike && s.check == BST_CHECKED);
        if (down) {
            FrameColour(dc, body, shadow);
        } else {
            Edge(dc, body, light, dark);
            Edge(dc, Inset(body, 1), soft, shadow);
        }
        RECT text = r;
        if (down) text = RECT{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
        SIZE size{};
        const UINT image_type = (w.style & BS_BITMAP) ? IMAGE_BITMAP : IMAGE_ICON;
        // Without an image, or with one whose size cannot be read, the button falls back to its
        // text. The handle is taken as a bitmap with BS_BITMAP and as an icon otherwise.
        if ((w.style & (BS_ICON | BS_BITMAP)) && s.image != nullptr && ImageSize(s.image, image_type, &size))
            DrawImage(dc, s.image, image_type, text, size, true);  // BS_ICON and BS_BITMAP show the picture only
        else
            ButtonText(dc, h, w, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s.focused) FocusFrame(dc, Inset(r, Scale(4)));
        return;
    }
    if (type == BS_GROUPBOX) {
        const int em = FontPixels(h);
        // The frame starts half a text height down, so its top line runs through the middle of the
        // caption: with 16-pixel text, 8 pixels below the top.
        RECT frame{r.left, r.top + em / 2, r.right, r.bottom};
        FrameColour(dc, {frame.left, frame.top, frame.right - 1, frame.bottom - 1}, shadow);
        FrameColour(dc, {frame.left + 1, frame.top + 1, frame.right, frame.bottom}, light);
        if (w.text.empty()) return;
        RECT label{r.left + Scale(8), r.top, r.right - Scale(8), r.top + em * 6 / 5};
        // The caption is measured on a copy, since DT_CALCRECT changes the rectangle without
        // drawing. The measured width then says how much of the top line to wipe before the text
        // is drawn, at most up to the label's right end.
        RECT measure = label;
        DrawTextColour(dc, w.text, &measure, DT_CALCRECT | DT_SINGLELINE, 0, h);
        FillColour(dc, {label.left - 2, label.top, std::min(measure.right + 2, label.right), measure.bottom}, face);
        ButtonText(dc, h, w, label, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
        return;
    }
    FillColour(dc, r, face);
    const int box = Scale(13);
    const bool right_box = (w.style & BS_LEFTTEXT) != 0;
    const int top = (r.top + r.bottom - box) / 2;
    const RECT mark = right_box ? RECT{r.right - box, top, r.right, top + box} : RECT{r.left, top, r.left + box, top + box};
    const bool disabled = (w.style & WS_DISABLED) != 0;
    if (IsRadio(type)) {
        // A circle: the outer ring shadow above and highlight below, the inner ring
        // dark and light, the inside white, and the dot when checked.
        const double c = (box - 1) / 2.0, outer = box / 2.0;
        for (int y = 0; y < box; ++y)
            for (int x = 0; x < box; ++x) {
                // Distance from the centre picks the colour. With a box of 13 the centre is 6 and
                // the radius 6.5: corner pixel (0,0) is 8.5 away and keeps the face colour, (0,6)
                // at 6 is outer ring, (1,6) at 5 is inner ring, and a checked dot reaches out to
                // 2.17.
                const double d = std::hypot(x - c, y - c);
                if (d > outer) continue;
                const bool upper = x + y < box - 1;
                COLORREF colour = disabled ? face : GetSysColor(COLOR_WINDOW);
                if (d > outer - 1) colour = upper ? shadow : light;
                else if (d > outer - 2) colour = upper ? dark : soft;
                else if (s.check == BST_CHECKED && d <= outer / 3.0) colour = disabled ? shadow : GetSysColor(COLOR_WINDOWTEXT);
                FillColour(dc, {mark.left + x, mark.top + y, mark.left + x + 1, mark.top + y + 1}, colour);
            }
    } else {
        // A sunken box; the tick in black, or grey on the face colour for the third state.
        FillColour(dc, Inset(mark, 2),
                   disabled || s.check == BST_INDETERMINATE ? face : GetSysColor(COLOR_WINDOW));
        Edge(dc, mark, shadow, light);
        Edge(dc, Inset(mark, 1), dark, soft);
        if (s.check != BST_UNCHECKED) {
            const COLORREF tick = disabled || s.check == BST_INDETERMINATE ? shadow : GetSysColor(COLOR_WINDOWTEXT);
            // Whole pixels, so the tick grows in steps: boxes of 13 to 25 pixels use 1, one of 26
            // uses 2.
            const int unit = std::max(1, box / 13);
            // Seven columns, three units tall: the starting rows run 5, 6, 7 down the short stroke
            // and then 6, 5, 4, 3 up the long one.
            for (int i = 0; i < 7; ++i) {
                const int row = i <= 2 ? 5 + i : 7 - (i - 2);
                FillColour(dc, {mark.left + (3 + i) * unit, mark.top + row * unit, mark.left + (4 + i) * unit,
                                mark.top + (row + 3) * unit},
                           tick);
            }
        }
    }
    RECT text = r;
    if (right_box) text.right = mark.left - Scale(4);
    else text.left = mark.right + Scale(4);
    const UINT format = ((w.style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER) | DT_LEFT;
    ButtonText(dc, h, w, text, format);
    if (s.focused && !w.text.empty()) {
        RECT measure = text;
        DrawTextColour(dc, w.text, &measure, format | DT_CALCRECT, 0, h);
        // For a centred line the measured rectangle gives just the height, and the top is computed
        // again: 14 pixels of text in a control of 20 start at 3.
        const int height = measure.bottom - measure.top;
        const int y = (format & DT_VCENTER) ? (r.top + r.bottom - height) / 2 : text.top;
        FocusFrame(dc, {measure.left - 1, y - 1, measure.right + 1, y + height + 1});
    }
}

}  // namespace

// Text statics wrap by words (SS_LEFT, SS_CENTER, SS_RIGHT); SS_LEFTNOWORDWRAP and
// SS_SIMPLE keep their lines; an ellipsis style shortens the one line that does not fit.
UINT StaticTextFormat(DWORD style) {
    const DWORD type = style & SS_TYPEMASK;
    UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    if (type == SS_CENTER) format |= DT_CENTER;
    if (type == SS_RIGHT) format |= DT_RIGHT;
    if (type == SS_SIMPLE) format |= DT_SINGLELINE;
    else if (type != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
    // A line that is to be shortened must not wrap, so the word break goes before the ellipsis
    // flag is added. SS_CENTER with SS_ENDELLIPSIS ends as expanded tabs, centred, single line and
    // end ellipsis.
    const UINT one_line = format & ~static_cast<UINT>(DT_WORDBREAK);
    switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: format = one_line | DT_END_ELLIPSIS | DT_SINGLELINE; break;
    case SS_PATHELLIPSIS: format = one_line | DT_PATH_ELLIPSIS | DT_SINGLELINE; break;
    case SS_WORDELLIPSIS: format = one_line | DT_WORD_ELLIPSIS | DT_SINGLELINE; break;
    default: break;
    }
    // DT_VCENTER has an effect on single lines alone, so SS_CENTERIMAGE gives up wrapping too.
    if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_VCENTER | DT_SINGLELINE;
    return format;
}

namespace {

void PaintStatic(HWND h, const Window& w, const StaticState& s, HDC dc, HBRUSH back, COLORREF ink) {
    RECT r;
    GetClientRect(h, &r);
    FillBackground(dc, r, back);
    const DWORD type = w.style & SS_TYPEMASK;
    if ((type == SS_BITMAP || type == SS_ICON) && s.image != nullptr) {
        // A picture keeps its own size with SS_REALSIZEIMAGE or SS_CENTERIMAGE (centred
        // then); otherwise an icon fills the control, which took the icon size.
        SIZE size{r.right, r.bottom};
        SIZE own{};
        const bool known = ImageSize(s.image, s.image_type, &own);
        // A bitmap is drawn at its own size because DrawImage copies it unscaled; an icon can be
        // stretched, so it keeps the control's size unless a style asks for its own.
        if (known && (s.image_type == IMAGE_BITMAP || (w.style & (SS_REALSIZEIMAGE | SS_CENTERIMAGE)))) size = own;
        if (known) DrawImage(dc, s.image, s.image_type, r, size, (w.style & SS_CENTERIMAGE) != 0);
        return;
    }
    if (type == SS_ICON || type == SS_BITMAP) return;
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDFRAME || type == SS_GRAYFRAME || type == SS_BLACKFRAME) {
        FrameColour(dc, type == SS_ETCHEDHORZ ? RECT{r.left, r.top, r.right, r.top + 2} : r,
                    GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    DrawTextColour(dc, w.text, &r, StaticTextFormat(w.style), ink, h);
}

}  // namespace

// Keyboard, mouse and BM_CLICK end in the same place: a press sets pushed, and a release with
// pushed still set goes to Released, which changes the check and tells the parent. The style is
// read afresh for each message, so BM_SETSTYLE takes effect from the next one.
LRESULT CALLBACK ButtonProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ButtonState* s = State<ButtonState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const DWORD style = StyleOf(h);
    const DWORD type = style & BS_TYPEMASK;
    switch (message) {
    // The dialog manager uses these codes to move the default button and to let the arrow keys
    // select radio buttons, so they must follow the current type.
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK: {
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW)
            return 0;
        UINT check = static_cast<UINT>(wparam);
        // Values a type cannot show become checked: 2 on a two-state check box is stored as 1, and
        // so is 7 on a three-state one.
        if (check > BST_INDETERMINATE || (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
            check = BST_CHECKED;
        if (s->check != check) {
            s->check = check;
            InvalidateRect(h, nullptr, TRUE);
        }
        // A checked radio button becomes the group's tab stop.
        if (IsRadio(type)) {
            WindowRef w = Peek(h);
            if (check == BST_CHECKED) w->style |= WS_TABSTOP;
            else w->style &= ~WS_TABSTOP;
        }
        return 0;
    }
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: s->pushed = wparam != 0; InvalidateRect(h, nullptr, TRUE); return 0;
    case BM_SETSTYLE: {
        WindowRef w = Peek(h);
        // Replaces the low word, where the button styles live, and keeps the WS_ bits of the high
        // word such as WS_VISIBLE and WS_DISABLED.
        w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFF);
        if (lparam) InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    // Goes through the mouse messages, so the focus, the check and BN_CLICKED follow as for a real
    // click. A group box ignores the press, so its release does nothing.
    case BM_CLICK:
        SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(h, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_SETIMAGE: {
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lparam);
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case WM_LBUTTONDBLCLK:
        // These buttons report the double click and are not pressed again, so the release that
        // follows finds pushed unset. For the others the second press counts as an ordinary one,
        // so two quick clicks on an automatic check box toggle it twice.
        if (IsRadio(type) || type == BS_OWNERDRAW || (style & BS_NOTIFY)) {
            NotifyParent(h, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (type == BS_GROUPBOX) return 0;
        SetFocus(h);
        s->pushed = true;
        // With the capture the button gets the release even when the pointer has left it, so
        // pushed does not stay set.
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP:
        // A release without a press here, or after the focus was lost meanwhile, is not a click.
        if (!s->pushed) return 0;
        // The capture is given up before Released, because the parent may open a dialog while it
        // handles BN_CLICKED.
        ReleaseCapture();
        Released(h, *s);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_SPACE && type != BS_GROUPBOX) {
            s->pushed = true;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        return DefWindowProcW(h, message, wparam, lparam);
    case WM_KEYUP:
        if (wparam == VK_SPACE && s->pushed) Released(h, *s);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(h, nullptr, TRUE);
        if (style & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Without this, space held down while the focus moves away would leave the button drawn as
        // pressed.
        s->pushed = false;
        InvalidateRect(h, nullptr, TRUE);
        if (style & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(h, message, wparam, lparam);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        WindowRef w = Peek(h);
        if (type == BS_OWNERDRAW) {
            UINT state = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) |
                         ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
            DrawOwnerItem(h, ODT_BUTTON, 0, ODA_DRAWENTIRE, state, dc, 0);
        } else {
            if (w->style & WS_CHILD)
                SendMessageW(w->parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
            PaintButton(h, *w, *s, dc);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

LRESULT CALLBACK StaticProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    StaticState* s = State<StaticState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const DWORD style = StyleOf(h);
    const DWORD type = style & SS_TYPEMASK;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON: return SendMessageW(h, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(wparam));
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image_type == IMAGE_ICON ? s->image : nullptr);
    case STM_SETIMAGE: {
        const UINT kind = static_cast<UINT>(wparam);
        // SS_BITMAP takes bitmaps, SS_ICON anything but a bitmap, and the other types take no
        // picture. A refused image leaves the old one in place and returns 0.
        if ((type == SS_BITMAP && kind != IMAGE_BITMAP) || (type == SS_ICON && kind == IMAGE_BITMAP) ||
            (type != SS_BITMAP && type != SS_ICON))
            return 0;
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lparam);
        s->image_type = kind;
        // Without SS_CENTERIMAGE the control takes the picture's size; SS_REALSIZEIMAGE
        // keeps an icon at its own size.
        if (s->image != nullptr && !(style & SS_CENTERIMAGE)) {
            int cx = 0, cy = 0;
            if (kind == IMAGE_BITMAP) {
                BITMAP bm{};
                if (GetObjectW(s->image, sizeof bm, &bm) != 0) {
                    cx = bm.bmWidth;
                    cy = bm.bmHeight;
                }
            } else if (!(style & SS_REALSIZEIMAGE)) {
                cx = GetSystemMetrics(SM_CXICON);
                cy = GetSystemMetrics(SM_CYICON);
            } else {
                ICONINFO info{};
                if (GetIconInfo(static_cast<HICON>(s->image), &info)) {
                    BITMAP bm{};
                    if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof bm, &bm) != 0) {
                        cx = bm.bmWidth;
                        cy = bm.bmHeight;
                    }
                    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
                    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
                }
            }
            if (cx > 0 && cy > 0) SetWindowPos(h, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return static_cast<UINT>(wparam) == s->image_type ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(h, message, wparam, lparam);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        WindowRef w = Peek(h);
        if (type == SS_OWNERDRAW) {
            DrawOwnerItem(h, ODT_STATIC, 0, ODA_DRAWENTIRE, (w->style & WS_DISABLED) ? ODS_DISABLED : 0, dc, 0);
        } else {
            // The parent's WM_CTLCOLORSTATIC brush is the background, and the text colour it
            // leaves on the DC the text's; a disabled static's text stays grey.
            COLORREF ink = TextColourOf(*w);
            HBRUSH back = ControlColours(h, WM_CTLCOLORSTATIC, dc, ink, GetSysColor(COLOR_BTNFACE),
                                         GetSysColorBrush(COLOR_BTNFACE), &ink);
            if (w->style & WS_DISABLED) ink = TextColourOf(*w);
            PaintStatic(h, *w, *s, dc, back, ink);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

namespace {

// A scroll bar: an arrow button at each end (as long as the bar is thick), the track
// between in the scroll-bar colour and the thumb, a raised button as long as the page
// is of the range (an arrow's length without a page), placed by the position.
void PaintScrollBar(HWND h, const ScrollState& s, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    const bool disabled = (StyleOf(h) & WS_DISABLED) != 0;
    DrawScrollBarIn(dc, r, (StyleOf(h) & SBS_VERT) != 0, disabled ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH, s.min, s.max,
                    s.page, s.pos);
}

}  // namespace

// Shared by scroll-bar controls and windows' own bars, so it takes plain numbers instead of a
// state. It draws arrows, track and thumb in that order and stops early where the bar is too short
// or has nothing to scroll.
void DrawScrollBarIn(HDC dc, const RECT& r, bool vertical, UINT arrows_off, int min, int max, UINT page, int pos) {
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    if (thick <= 0 || length <= 0) return;
    // A bar shorter than two full arrows gives each half of it: 20 long and 17 thick makes arrows
    // of 10 and no track.
    const int arrow = std::min(thick, length / 2);
    // A span along the bar as a rectangle across it.
    auto span = [&](int from, int to) {
        return vertical ? RECT{r.left, r.top + from, r.right, r.top + to} : RECT{r.left + from, r.top, r.left + to, r.bottom};
    };
    auto ink = [](bool off) { return GetSysColor(off ? COLOR_GRAYTEXT : COLOR_BTNTEXT); };
    RaisedFace(dc, span(0, arrow), false);
    ArrowHead(dc, span(0, arrow), vertical ? 0 : 2, ink((arrows_off & ESB_DISABLE_LTUP) != 0));
    RaisedFace(dc, span(length - arrow, length), false);
    ArrowHead(dc, span(length - arrow, length), vertical ? 1 : 3, ink((arrows_off & ESB_DISABLE_RTDN) != 0));
    const int track = length - 2 * arrow;
    if (track <= 0) return;
    FillColour(dc, span(arrow, length - arrow), GetSysColor(COLOR_SCROLLBAR));
    // In 64 bits, because a range such as INT_MIN to INT_MAX does not fit an int.
    const int64_t range = static_cast<int64_t>(max) - min + 1;
    if (arrows_off == ESB_DISABLE_BOTH || range <= 1) return;
    int thumb = arrow;
    // The page's share of the track, but at least 8 pixels so that it stays visible. With a track
    // of 100, positions 0 to 99 and a page of 20 the thumb is 20 long.
    if (page > 0) thumb = static_cast<int>(std::max<int64_t>(8, track * static_cast<int64_t>(page) / range));
    thumb = std::min(thumb, track);
    // The number of steps the position can take. In that example it is 80, so position 40 puts the
    // thumb 80 * 40 / 80 = 40 into the track and position 80 puts it at the end. WindowBarClick
    // repeats this arithmetic and has to be changed with it.
    const int64_t positions = page > 0 ? range - page : range - 1;
    const int64_t at = positions > 0 ? (track - thumb) * (static_cast<int64_t>(pos) - min) / positions : 0;
    const int top = arrow + static_cast<int>(std::clamp<int64_t>(at, 0, track - thumb));
    RaisedFace(dc, span(top, top + thumb), false);
}

namespace {

// Right and bottom are exclusive, so adjoining rectangles share no point. An empty rectangle
// contains none, which is how a hidden bar is passed over in BarAt.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Where a window's bars lie in its window rectangle (origin top-left); empty when not shown.
void BarRects(const Window& w, RECT* vertical, RECT* horizontal, RECT* corner) {
    *vertical = *horizontal = *corner = RECT{0, 0, 0, 0};
    if (!ShowsWindowBars(w)) return;
    const RECT nc = NonClientInsets(w);
    const int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // The insets are taken to include the bar, so its thickness is added back to find the border:
    // at width 200 with an inset of 19 and a bar of 17, right is 198 and the bar runs from 181 to
    // 198.
    const int right = width - (nc.right - ((w.style & WS_VSCROLL) ? cx : 0));   // inside the right border
    const int bottom = height - (nc.bottom - ((w.style & WS_HSCROLL) ? cy : 0));
    if (w.style & WS_VSCROLL) *vertical = RECT{right - cx, nc.top, right, height - nc.bottom};
    if (w.style & WS_HSCROLL) *horizontal = RECT{nc.left, bottom - cy, width - nc.right, bottom};
    if ((w.style & WS_VSCROLL) && (w.style & WS_HSCROLL)) *corner = RECT{right - cx, bottom - cy, right, bottom};
}

// The bar under a point of the window rectangle: SB_VERT, SB_HORZ or -1.
int BarAt(const Window& w, POINT p) {
    RECT v, hz, corner;
    BarRects(w, &v, &hz, &corner);
    if (Inside(v, p)) return SB_VERT;
    if (Inside(hz, p)) return SB_HORZ;
    return -1;
}

}  // namespace

void DrawWindowBars(HWND window, HDC dc, POINT origin) {
    WindowRef w = Peek(window);
    if (!w || !ShowsWindowBars(*w)) return;
    RECT v, hz, corner;
    BarRects(*w, &v, &hz, &corner);
    auto at = [&](RECT r) { return RECT{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y}; };
    const bool disabled = (w->style & WS_DISABLED) != 0;
    for (int bar : {SB_VERT, SB_HORZ}) {
        const RECT r = bar == SB_VERT ? v : hz;
        if (r.right <= r.left) continue;
        const WindowBar& b = w->bars[bar];
        // A disabled window shows its bars disabled without losing the arrows' own setting, which
        // is used again once the window is enabled.
        const UINT off = disabled ? ESB_DISABLE_BOTH : b.arrows_off;
        DrawScrollBarIn(dc, at(r), bar == SB_VERT, off, b.min, b.max, b.page, b.pos);
    }
    if (corner.right > corner.left) FillColour(dc, at(corner), GetSysColor(COLOR_BTNFACE));
    if ((w->style & WS_CHILD) && ((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE)))
        SunkenBorder(dc, at(RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}));
}

LRESULT WindowBarHitTest(HWND window, POINT screen) {
    WindowRef w = Peek(window);
    if (!w) return HTNOWHERE;
    RECT outer;
    GetWindowRect(window, &outer);
    if (!Inside(outer, screen)) return HTNOWHERE;
    const int bar = BarAt(*w, POINT{screen.x - outer.left, screen.y - outer.top});
    if (bar == SB_VERT) return HTVSCROLL;
    if (bar == SB_HORZ) return HTHSCROLL;
    POINT client = screen;
    ScreenToClient(window, &client);
    RECT c;
    GetClientRect(window, &c);
    return Inside(c, client) ? HTCLIENT : HTBORDER;
}

// A click on a window's own bar: the arrow scrolls a line, the track a page, the thumb
// moves to where it is; WM_VSCROLL or WM_HSCROLL then SB_ENDSCROLL to the window.
void WindowBarClick(HWND window, int hit, POINT screen) {
    WindowRef w = Peek(window);
    if (!w || (hit != HTVSCROLL && hit != HTHSCROLL) || (w->style & WS_DISABLED)) return;
    const int bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
    const WindowBar b = w->bars[bar];
    if (b.arrows_off == ESB_DISABLE_BOTH) return;
    RECT v, hz, corner;
    BarRects(*w, &v, &hz, &corner);
    RECT outer;
    GetWindowRect(window, &outer);
    const RECT r = bar == SB_VERT ? v : hz;
    // The distance from the start of the bar along its length, so that one set of comparisons
    // serves both directions. SB_LINEUP and the other codes have the same values as their
    // horizontal names.
    const int along = bar == SB_VERT ? screen.y - outer.top - r.top : screen.x - outer.left - r.left;
    const int length = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
    const int thick = bar == SB_VERT ? r.right - r.left : r.bottom - r.top;
    const int arrow = std::min(thick, length / 2);
    int code;
    if (along < arrow) {
        // A disabled arrow sends nothing, not even SB_ENDSCROLL.
        if (b.arrows_off & ESB_DISABLE_LTUP) return;
        code = SB_LINEUP;
    } else if (along >= length - arrow) {
        if (b.arrows_off & ESB_DISABLE_RTDN) return;
        code = SB_LINEDOWN;
    } else {
        // Where the thumb lies, as it is drawn.
        const int track = length - 2 * arrow;
        const int64_t range = static_cast<int64_t>(b.max) - b.min + 1;
        int thumb = b.page > 0 ? static_cast<int>(std::max<int64_t>(8, track * static_cast<int64_t>(b.page) / range)) : arrow;
        thumb = std::min(thumb, track);
        const int64_t positions = b.page > 0 ? range - b.page : range - 1;
        const int64_t at = positions > 0 ? (track - thumb) * (static_cast<int64_t>(b.pos) - b.min) / positions : 0;
        const int top = arrow + static_cast<int>(std::clamp<int64_t>(at, 0, track - thumb));
        // With the thumb from 57 to 77 in a bar 134 long and 17 thick, 30 is a page up, 60 the
        // thumb and 100 a page down; from 117 on it is the arrow.
        code = along < top ? SB_PAGEUP : along >= top + thumb ? SB_PAGEDOWN : SB_THUMBPOSITION;
    }
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    // Just the low 16 bits of the position fit into the message: 70000 arrives as 4464, and the
    // window can read the full value with GetScrollInfo. The stored position is not changed here;
    // the window has to set it in its handler.
    SendMessageW(window, message, MAKEWPARAM(code, code == SB_THUMBPOSITION ? static_cast<WORD>(b.pos) : 0), 0);
    SendMessageW(window, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}


LRESULT CALLBACK ScrollBarProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ScrollState* s = State<ScrollState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintScrollBar(h, *s, dc);
        EndPaint(h, &ps);
        return 0;
    }
    case SBM_SETPOS: {
        const int old = s->pos;
        s->pos = s->Clamp(static_cast<int>(wparam));
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        s->min = static_cast<int>(wparam);
        s->max = static_cast<int>(lparam);
        s->pos = s->Clamp(s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return s->pos;
    case SBM_GETRANGE:
        if (wparam != 0) *reinterpret_cast<int*>(wparam) = s->min;
        if (lparam != 0) *reinterpret_cast<int*>(lparam) = s->max;
        return 0;
    case SBM_SETSCROLLINFO: {
        const auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
        if (info == nullptr) return s->pos;
        if (info->fMask & SIF_RANGE) {
            s->min = info->nMin;
            s->max = info->nMax;
        }
        // Range, page and position build on each other, so the order matters. With 0 to 50 and a
        // page of 80 the page becomes 51, the highest position 0, and a position of 30 ends as 0.
        if (info->fMask & SIF_PAGE) s->page = std::min<UINT>(info->nPage, static_cast<UINT>(s->max - s->min + 1));
        if (info->fMask & SIF_POS) s->pos = info->nPos;
        s->pos = s->Clamp(s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return s->pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
        if (info == nullptr) return FALSE;
        if (info->fMask & SIF_RANGE) {
            info->nMin = s->min;
            info->nMax = s->max;
        }
        if (info->fMask & SIF_PAGE) info->nPage = s->page;
        if (info->fMask & SIF_POS) info->nPos = s->pos;
        if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->track;
        return TRUE;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// Scroll bars of SB_CTL controls, and a window's own SB_VERT and SB_HORZ bars.
namespace {
// SB_CTL on a window of another class does not count as a scroll control; the functions below then
// refuse it with ERROR_INVALID_PARAMETER.
bool IsScrollControl(HWND h, int bar) {
    return bar == SB_CTL && ClassNameOf(h) == u"SCROLLBAR";
}

// The window whose own bar `bar` names, or null (ERROR_INVALID_PARAMETER, or the
// window's error).
WindowRef BarOwner(HWND h, int bar) {
    WindowRef w = Lookup(h);
    if (!w) return nullptr;
    if (bar != SB_VERT && bar != SB_HORZ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return w;
}

// Shows or hides a window's bars (the style bits say which show); when the client area
// changes the window hears WM_SIZE, as for a frame change, and is drawn again.
void ShowBars(HWND h, DWORD bits, bool show) {
    WindowRef w = Peek(h);
    if (!w) return;
    const DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    // Ends a recursion that is otherwise possible: a window that calls SetScrollInfo from its
    // WM_SIZE handler comes back here, and stops once the style no longer changes.
    if (style == w->style) return;
    RECT before;
    GetClientRect(h, &before);
    w->style = style;
    RECT after;
    GetClientRect(h, &after);
    if (after.right != before.right || after.bottom != before.bottom)
        SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
    InvalidateRect(h, nullptr, TRUE);
    if ((w->style & WS_CHILD) && w->parent != nullptr) InvalidateRect(w->parent, nullptr, TRUE);
}

// The highest position of a bar: its maximum, less the page past its first position.
int TopPosition(const WindowBar& b) {
    // For 0 to 99 and a page of 20 this is 80, and the last page shows 80 to 99. 64 bits keep a
    // large page from overflowing, and the result does not fall below min.
    const int64_t top = static_cast<int64_t>(b.max) - std::max<int64_t>(static_cast<int64_t>(b.page) - 1, 0);
    return static_cast<int>(std::max<int64_t>(top, b.min));
}

int SetWindowBar(HWND h, int bar, const SCROLLINFO& info) {
    WindowRef w = BarOwner(h, bar);
    if (!w) return 0;
    WindowBar& b = w->bars[bar];
    if (info.fMask & SIF_RANGE) {
        b.min = info.nMin;
        // A maximum below the minimum is raised to it, so the clamp below gets its bounds in
        // order.
        b.max = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE)
        b.page = static_cast<UINT>(std::min<int64_t>(info.nPage, static_cast<int64_t>(b.max) - b.min + 1));
    if (info.fMask & SIF_POS) b.pos = info.nPos;
    // Runs also when just the range or page changed, since either can leave the old position too
    // high.
    b.pos = std::clamp(b.pos, b.min, TopPosition(b));
    // Taken before the bar is shown or hidden: that can send WM_SIZE, and the window may set the
    // bar anew in its handler.
    const int pos = b.pos;
    // Setting just a position does not show or hide a bar or enable its arrows.
    if (info.fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
        // A bar with nothing to scroll goes away, or stays disabled with SIF_DISABLENOSCROLL;
        // one with something to scroll shows, enabled.
        const bool scrolls = b.page == 0 ? b.max > b.min : static_cast<int64_t>(b.page) <= static_cast<int64_t>(b.max) - b.min;
        const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        // With 0 to 99, a page of 100 covers the range and there is nothing to scroll; a page of
        // 99 leaves one step, as 99 <= 99.
        if (scrolls) {
            b.arrows_off = ESB_ENABLE_BOTH;
            ShowBars(h, bit, true);
        } else if (info.fMask & SIF_DISABLENOSCROLL) {
            b.arrows_off = ESB_DISABLE_BOTH;
            ShowBars(h, bit, true);
        } else {
            ShowBars(h, bit, false);
        }
    }
    InvalidateRect(h, nullptr, TRUE);
    return pos;
}
}  // namespace

}  // namespace kelv::platform::user

using namespace kelv::platform::user;

// The redraw argument has no name because the bar is redrawn in either case. The return value is
// the position after limiting, which may differ from the one asked for.
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (IsScrollControl(window, bar))
        return static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    return SetWindowBar(window, bar, *info);
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsScrollControl(window, bar))
        return static_cast<BOOL>(SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    WindowRef w = BarOwner(window, bar);
    if (!w) return FALSE;
    const WindowBar& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.pos;
    return TRUE;
}

// Returns the position before the call, so it is read before SetWindowBar overwrites it. A refused
// bar also gives 0, so that answer alone does not tell a failure from a bar at position 0.
int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL) {
    if (IsScrollControl(window, bar))
        return static_cast<int>(SendMessageW(window, SBM_SETPOS, static_cast<WPARAM>(pos), 0));
    WindowRef w = BarOwner(window, bar);
    if (!w) return 0;
    const int old = w->bars[bar].pos;
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
    SetWindowBar(window, bar, info);
    return old;
}

int WINAPI GetScrollPos(HWND window, int bar) {
    if (IsScrollControl(window, bar)) return static_cast<int>(SendMessageW(window, SBM_GETPOS, 0, 0));
    WindowRef w = BarOwner(window, bar);
    return w ? w->bars[bar].pos : 0;
}

// This can hide a window's own bar as well as change it: a range of 0 to 0 has nothing to scroll,
// so SetWindowBar takes the style bit away.
BOOL WINAPI SetScrollRange(HWND window, int bar, int min, int max, BOOL) {
    if (IsScrollControl(window, bar)) {
        SendMessageW(window, SBM_SETRANGE, static_cast<WPARAM>(min), max);
        return TRUE;
    }
    if (!BarOwner(window, bar)) return FALSE;
    SCROLLINFO info{sizeof info, SIF_RANGE, min, max, 0, 0, 0};
    SetWindowBar(window, bar, info);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT min, LPINT max) {
    if (IsScrollControl(window, bar)) {
        SendMessageW(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
        return TRUE;
    }
    WindowRef w = BarOwner(window, bar);
    if (!w) return FALSE;
    if (min != nullptr) *min = w->bars[bar].min;
    if (max != nullptr) *max = w->bars[bar].max;
    return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND window, int bar, BOOL show) {
    if (IsScrollControl(window, bar)) {
        ShowWindow(window, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    if (!Lookup(window)) return FALSE;
    const DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? WS_VSCROLL | WS_HSCROLL : 0;
    if (bits == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Changes visibility alone; the range, the position and the arrows' setting remain.
    ShowBars(window, bits, show != FALSE);
    return TRUE;
}

BOOL WINAPI EnableScrollBar(HWND window, UINT bar, UINT arrows) {
    if (IsScrollControl(window, static_cast<int>(bar))) {
        // A scroll-bar control is disabled when both arrows go; switching off a single arrow
        // leaves it enabled.
        EnableWindow(window, arrows != ESB_DISABLE_BOTH);
        return TRUE;
    }
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    if (bar != SB_VERT && bar != SB_HORZ && bar != SB_BOTH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
        // Masking to the two arrow bits keeps the comparison and the stored value in the same
        // form. The setting may not last: SetWindowBar enables both arrows again when a new range
        // or page leaves something to scroll.
        changed = changed || w->bars[b].arrows_off != (arrows & ESB_DISABLE_BOTH);
        w->bars[b].arrows_off = arrows & ESB_DISABLE_BOTH;
    }
    InvalidateRect(window, nullptr, TRUE);
    return changed ? TRUE : FALSE;  // FALSE: the arrows were already so
}
