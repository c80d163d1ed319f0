// Standard controls that hold little text: buttons (push, check, radio, group box,
// owner draw), statics (text, icon, bitmap) and SB_CTL scroll bars. Each keeps its
// state beside its window and notifies its parent as Windows does.
#include <algorithm>

#include "user/window_manager.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

template <class T>
T* State(HWND h) {
    WindowRef w = Peek(h);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<T>();
    return dynamic_cast<T*>(w->control.get());
}

void DrawOwnerItem(HWND control, UINT type, UINT item, UINT action, UINT state, HDC dc, ULONG_PTR data) {
    WindowRef w = Peek(control);
    if (!w || !(w->style & WS_CHILD)) return;
    DRAWITEMSTRUCT dis{type, static_cast<UINT>(w->id), item, action, state, control, dc, {}, data};
    GetClientRect(control, &dis.rcItem);
    SendMessageW(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
}

// ---------------------------------------------------------------- buttons

struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    HANDLE image = nullptr;
};

bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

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
            for (int guard = 0; guard < 1024; ++guard) {
                item = GetNextDlgGroupItem(parent, item, FALSE);
                if (item == nullptr || item == button) break;
                if ((StyleOf(item) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && ClassNameOf(item) == u"BUTTON")
                    SendMessageW(item, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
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
    int Clamp(int p) const {
        const int top = max - std::max(0, static_cast<int>(page) - 1);
        return std::clamp(p, min, std::max(min, top));
    }
};


COLORREF TextColourOf(const Window& w) {
    return GetSysColor((w.style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
}

// A plain look: push buttons framed on the face colour, boxes and circles as squares
// with a filled centre when checked, group boxes as a frame under their text.
void PaintButton(HWND h, const Window& w, const ButtonState& s, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    const DWORD type = w.style & BS_TYPEMASK;
    FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
    RECT text = r;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        FillColour(dc, r, GetSysColor(s.pushed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
        FrameColour(dc, r, GetSysColor(type == BS_DEFPUSHBUTTON ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
        DrawTextColour(dc, w.text, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, TextColourOf(w), h);
        return;
    }
    if (type == BS_GROUPBOX) {
        const int em = FontPixels(h);
        FrameColour(dc, {r.left, r.top + em / 2, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
        RECT label{r.left + em / 2, r.top, r.right, r.top + em * 6 / 5};
        RECT measure = label;
        DrawTextColour(dc, w.text, &measure, DT_CALCRECT | DT_SINGLELINE, 0, h);
        FillColour(dc, {label.left, label.top, measure.right + 2, measure.bottom}, GetSysColor(COLOR_BTNFACE));
        DrawTextColour(dc, w.text, &label, DT_LEFT | DT_SINGLELINE, TextColourOf(w), h);
        return;
    }
    const int box = Scale(13);
    RECT mark{r.left, (r.top + r.bottom - box) / 2, r.left + box, (r.top + r.bottom + box) / 2};
    FillColour(dc, mark, GetSysColor((w.style & WS_DISABLED) ? COLOR_BTNFACE : COLOR_WINDOW));
    FrameColour(dc, mark, GetSysColor(COLOR_BTNSHADOW));
    if (s.check != BST_UNCHECKED) {
        const int inset = Scale(3);
        FillColour(dc, {mark.left + inset, mark.top + inset, mark.right - inset, mark.bottom - inset},
                   GetSysColor(s.check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    }
    text.left = mark.right + Scale(4);
    DrawTextColour(dc, w.text, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, TextColourOf(w), h);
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
    switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_END_ELLIPSIS | DT_SINGLELINE; break;
    case SS_PATHELLIPSIS: format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_PATH_ELLIPSIS | DT_SINGLELINE; break;
    case SS_WORDELLIPSIS: format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_WORD_ELLIPSIS | DT_SINGLELINE; break;
    default: break;
    }
    if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_VCENTER | DT_SINGLELINE;
    return format;
}

namespace {

void PaintStatic(HWND h, const Window& w, const StaticState& s, HDC dc, COLORREF back) {
    RECT r;
    GetClientRect(h, &r);
    FillColour(dc, r, back);
    const DWORD type = w.style & SS_TYPEMASK;
    if (type == SS_BITMAP && s.image != nullptr) {
        BITMAP bm{};
        if (GetObjectW(s.image, sizeof bm, &bm) == 0 || bm.bmBitsPixel != 32) return;
        HDC source = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(source, s.image);
        std::vector<BYTE> bytes(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
        GetBitmapBits(static_cast<HBITMAP>(s.image), static_cast<LONG>(bytes.size()), bytes.data());
        SelectObject(source, old);
        DeleteDC(source);
        int ox = 0, oy = 0;
        if (w.style & SS_CENTERIMAGE) {
            ox = (r.right - bm.bmWidth) / 2;
            oy = (r.bottom - bm.bmHeight) / 2;
        }
        for (int y = 0; y < bm.bmHeight; ++y)
            for (int x = 0; x < bm.bmWidth; ++x) {
                const BYTE* p = &bytes[(static_cast<size_t>(y) * bm.bmWidth + x) * 4];
                FillColour(dc, {ox + x, oy + y, ox + x + 1, oy + y + 1}, RGB(p[2], p[1], p[0]));
            }
        return;
    }
    if (type == SS_ICON || type == SS_BITMAP) return;
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDFRAME || type == SS_GRAYFRAME || type == SS_BLACKFRAME) {
        FrameColour(dc, type == SS_ETCHEDHORZ ? RECT{r.left, r.top, r.right, r.top + 2} : r,
                    GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    DrawTextColour(dc, w.text, &r, StaticTextFormat(w.style), TextColourOf(w), h);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ButtonState* s = State<ButtonState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const DWORD style = StyleOf(h);
    const DWORD type = style & BS_TYPEMASK;
    switch (message) {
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
        w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFF);
        if (lparam) InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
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
        if (IsRadio(type) || type == BS_OWNERDRAW || (style & BS_NOTIFY)) {
            NotifyParent(h, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (type == BS_GROUPBOX) return 0;
        SetFocus(h);
        s->pushed = true;
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP:
        if (!s->pushed) return 0;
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
            // The parent's WM_CTLCOLORSTATIC brush is the background.
            COLORREF back = GetSysColor(COLOR_BTNFACE);
            if (w->style & WS_CHILD) {
                auto brush = reinterpret_cast<HBRUSH>(SendMessageW(w->parent, WM_CTLCOLORSTATIC,
                                                                   reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
                SystemBrushColour(brush, &back);
            }
            PaintStatic(h, *w, *s, dc, back);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ScrollState* s = State<ScrollState>(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    switch (message) {
    case SBM_SETPOS: {
        const int old = s->pos;
        s->pos = s->Clamp(static_cast<int>(wparam));
        return old;
    }
    case SBM_GETPOS: return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        s->min = static_cast<int>(wparam);
        s->max = static_cast<int>(lparam);
        s->pos = s->Clamp(s->pos);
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
        if (info->fMask & SIF_PAGE) s->page = std::min<UINT>(info->nPage, static_cast<UINT>(s->max - s->min + 1));
        if (info->fMask & SIF_POS) s->pos = info->nPos;
        s->pos = s->Clamp(s->pos);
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

// Scroll bars of SB_CTL controls; window scroll bars are not kept.
namespace {
bool IsScrollControl(HWND h, int bar) {
    if (bar != SB_CTL || ClassNameOf(h) != u"SCROLLBAR") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}
}  // namespace

}  // namespace kelv::platform::user

using namespace kelv::platform::user;

int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
    if (!IsScrollControl(window, bar)) return 0;
    return static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (!IsScrollControl(window, bar)) return FALSE;
    return static_cast<BOOL>(SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL) {
    if (!IsScrollControl(window, bar)) return 0;
    return static_cast<int>(SendMessageW(window, SBM_SETPOS, static_cast<WPARAM>(pos), 0));
}

int WINAPI GetScrollPos(HWND window, int bar) {
    if (!IsScrollControl(window, bar)) return 0;
    return static_cast<int>(SendMessageW(window, SBM_GETPOS, 0, 0));
}

BOOL WINAPI SetScrollRange(HWND window, int bar, int min, int max, BOOL) {
    if (!IsScrollControl(window, bar)) return FALSE;
    SendMessageW(window, SBM_SETRANGE, static_cast<WPARAM>(min), max);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT min, LPINT max) {
    if (!IsScrollControl(window, bar)) return FALSE;
    SendMessageW(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
    return TRUE;
}
