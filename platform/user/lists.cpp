// List boxes and combo boxes: items with text and data, sorted styles, exact and
// prefix search without case, selection, top index, tab stops, owner-drawn items
// (WM_MEASUREITEM at creation, WM_DRAWITEM with states, WM_DELETEITEM), keyboard
// items through WM_VKEYTOITEM, multiple and extended selection (shift and control
// clicks), and the combo box's edit part (a child edit control of id 1001, as on
// Windows) and drop-down with the notification order DROPDOWN, SELENDOK, SELCHANGE,
// CLOSEUP.
#include <algorithm>

#include "core/core.h"
#include "user/window_manager.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

constexpr size_t kMaxItems = 0x7FFFFFF;
constexpr int kComboEditId = 1001;

struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;
};

struct ListState : ControlState {
    std::vector<Item> items;
    int current = -1;  // selection (single-selection lists) and caret
    int anchor = -1;   // where a shift click's range starts (extended selection)
    int top = 0;
    UINT item_height = 0;
    std::vector<int> tab_stops;  // pixels
    bool focused = false;
    bool wants_bar = false;  // a list box made with WS_VSCROLL: the bar shows by content
    // Combo boxes.
    std::u16string edit_text;
    size_t edit_limit = 0x7FFFFFFE;
    size_t edit_start = 0, edit_end = 0;
    bool dropped = false;
    int min_visible = 30;
    int list_height = 0;      // of the drop-down list, from the height the combo box was made with
    HWND edit = nullptr;      // the edit part of a drop-down or simple combo box
    bool own_change = false;  // the combo box itself is setting the edit's text
};

ListState* List(HWND h) {
    WindowRef w = Peek(h);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<ListState>();
    return dynamic_cast<ListState*>(w->control.get());
}

struct Kind {
    bool combo;
    bool owner_draw;
    bool variable;
    bool has_strings;
    bool sorted;
    bool notify;
    bool multiple;  // LBS_MULTIPLESEL or LBS_EXTENDEDSEL
    bool extended;
    UINT odt;
};

Kind KindOf(HWND h) {
    const DWORD style = StyleOf(h);
    Kind k{};
    k.combo = ClassNameOf(h) == u"COMBOBOX";
    if (k.combo) {
        k.owner_draw = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
        k.variable = (style & CBS_OWNERDRAWVARIABLE) != 0;
        k.has_strings = !k.owner_draw || (style & CBS_HASSTRINGS);
        k.sorted = (style & CBS_SORT) != 0;
        k.notify = true;
        k.odt = ODT_COMBOBOX;
    } else {
        k.owner_draw = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
        k.variable = (style & LBS_OWNERDRAWVARIABLE) != 0;
        k.has_strings = !k.owner_draw || (style & LBS_HASSTRINGS);
        k.sorted = (style & LBS_SORT) != 0;
        k.notify = (style & LBS_NOTIFY) != 0;
        k.extended = (style & LBS_EXTENDEDSEL) != 0;
        k.multiple = k.extended || (style & LBS_MULTIPLESEL) != 0;
        k.odt = ODT_LISTBOX;
    }
    return k;
}

void Notify(HWND h, WORD code) {
    if (KindOf(h).notify) NotifyParent(h, code);
}

UINT Measure(HWND h, UINT item, ULONG_PTR data) {
    WindowRef w = Peek(h);
    const Kind k = KindOf(h);
    MEASUREITEMSTRUCT mis{k.odt, static_cast<UINT>(w->id), item, 0, static_cast<UINT>(Scale(13)), data};
    RECT client;
    GetClientRect(h, &client);
    mis.itemWidth = static_cast<UINT>(client.right);
    if (w->style & WS_CHILD)
        SendMessageW(w->parent, WM_MEASUREITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&mis));
    return mis.itemHeight;
}

void DeleteNotice(HWND h, UINT index, ULONG_PTR data) {
    WindowRef w = Peek(h);
    const Kind k = KindOf(h);
    if (!k.owner_draw || !w || !(w->style & WS_CHILD)) return;
    DELETEITEMSTRUCT dis{k.odt, static_cast<UINT>(w->id), index, h, data};
    SendMessageW(w->parent, WM_DELETEITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
}

LRESULT Insert(HWND h, ListState& s, int index, LPARAM lparam, bool add) {
    const Kind k = KindOf(h);
    const LRESULT err = k.combo ? CB_ERR : LB_ERR;
    const LRESULT space = k.combo ? CB_ERRSPACE : LB_ERRSPACE;
    if (s.items.size() >= kMaxItems) return space;
    Item item;
    if (k.has_strings) {
        if (lparam == 0) return err;
        item.text = View(reinterpret_cast<LPCWSTR>(lparam));
    } else {
        item.data = static_cast<ULONG_PTR>(lparam);
    }
    size_t at = s.items.size();
    if (add && k.sorted && k.has_strings) {
        const std::u16string key = Fold(item.text);
        at = 0;
        while (at < s.items.size() && Fold(s.items[at].text) <= key) ++at;
    } else if (!add && index >= 0) {
        if (static_cast<size_t>(index) > s.items.size()) return err;
        at = static_cast<size_t>(index);
    }
    s.items.insert(s.items.begin() + static_cast<long>(at), item);
    if (s.current >= static_cast<int>(at)) ++s.current;
    if (k.variable) Measure(h, static_cast<UINT>(at), item.data);
    InvalidateRect(h, nullptr, TRUE);
    return static_cast<LRESULT>(at);
}

LRESULT Find(const ListState& s, int start, LPARAM lparam, bool exact, bool has_strings) {
    const size_t n = s.items.size();
    if (n == 0) return -1;
    std::u16string key = has_strings && lparam != 0 ? Fold(View(reinterpret_cast<LPCWSTR>(lparam))) : u"";
    const size_t first = start < 0 || static_cast<size_t>(start) >= n ? 0 : static_cast<size_t>(start) + 1;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (first + k) % n;
        if (!has_strings) {
            if (s.items[i].data == static_cast<ULONG_PTR>(lparam)) return static_cast<LRESULT>(i);
            continue;
        }
        std::u16string text = Fold(s.items[i].text);
        if (exact ? text == key : text.compare(0, key.size(), key) == 0) return static_cast<LRESULT>(i);
    }
    return -1;
}

// Sets the edit part's text as the combo box's own doing (no CBN_EDITCHANGE).
void SetEditPart(ListState& s, const std::u16string& text, bool select_all) {
    if (s.edit == nullptr) return;
    s.own_change = true;
    SetWindowTextW(s.edit, text.c_str());
    if (select_all) SendMessageW(s.edit, EM_SETSEL, 0, -1);
    s.own_change = false;
}

void Select(HWND h, ListState& s, int index) {
    s.current = index >= 0 && static_cast<size_t>(index) < s.items.size() ? index : -1;
    for (size_t i = 0; i < s.items.size(); ++i) s.items[i].selected = static_cast<int>(i) == s.current;
    s.anchor = s.current;
    if (KindOf(h).combo) {
        s.edit_text = s.current >= 0 && KindOf(h).has_strings ? s.items[static_cast<size_t>(s.current)].text : u"";
        s.edit_start = 0;
        s.edit_end = s.edit_text.size();
        SetEditPart(s, s.edit_text, true);
    }
    InvalidateRect(h, nullptr, TRUE);
}

// Selects (or clears) the items from `first` to `last` in either order.
void SelectRange(ListState& s, int first, int last, bool on) {
    if (s.items.empty()) return;
    const int n = static_cast<int>(s.items.size());
    const int a = std::clamp(std::min(first, last), 0, n - 1), b = std::clamp(std::max(first, last), 0, n - 1);
    for (int i = a; i <= b; ++i) s.items[static_cast<size_t>(i)].selected = on;
}

// Dialog units across in pixels, by the dialog the control sits in (its font).
int DialogUnitsX(HWND h, int units) {
    RECT r{0, 0, units, 0};
    if (MapDialogRect(GetParent(h), &r)) return r.right;
    return (units * Scale(6) + 2) / 4;
}

// Where a tab at `x` pixels (from the text's left) takes the text next: the first
// stop past x; one stop means a stop every so many pixels, none every 32 dialog
// units; past the last of several stops, on at the last stops' spacing.
int NextTabStop(HWND h, const std::vector<int>& stops, int x) {
    if (stops.size() <= 1) {
        const int every = std::max(1, stops.empty() ? DialogUnitsX(h, 32) : stops[0]);
        return (x / every + 1) * every;
    }
    for (int stop : stops)
        if (stop > x) return stop;
    const int every = std::max(1, stops.back() - stops[stops.size() - 2]);
    return stops.back() + ((x - stops.back()) / every + 1) * every;
}

// An item's text, vertically centred in its row; with LBS_USETABSTOPS each tab moves
// the text on to the next tab stop.
void ItemText(HDC dc, HWND h, const ListState& s, std::u16string_view text, RECT row, COLORREF colour) {
    constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    const bool tabs = !KindOf(h).combo && (StyleOf(h) & LBS_USETABSTOPS);
    int x = 0;
    for (;;) {
        const size_t tab = tabs ? text.find(u'\t') : std::u16string_view::npos;
        const std::u16string_view piece = text.substr(0, tab);
        RECT r{row.left + x, row.top, row.right, row.bottom};
        DrawTextColour(dc, piece, &r, kFormat, colour, h);
        if (tab == std::u16string_view::npos) return;
        std::vector<int> advances;
        MeasureWindowText(h, piece, &advances);
        for (int a : advances) x += a;
        x = NextTabStop(h, s.tab_stops, x);
        text.remove_prefix(tab + 1);
    }
}

// The width of a list's sunken border: two pixels with WS_BORDER or WS_EX_CLIENTEDGE,
// drawn by the list itself unless it shows a scroll bar (the border is then round the
// bar too, outside the client area).
int ListBorder(HWND h) {
    WindowRef w = Peek(h);
    if (!w || ShowsWindowBars(*w)) return 0;
    return (w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0;
}

// Whole rows a list box shows.
int VisibleRows(HWND h, const ListState& s) {
    RECT client;
    GetClientRect(h, &client);
    const int usable = client.bottom - 2 * ListBorder(h);
    return std::max(1, usable / std::max(1, static_cast<int>(s.item_height)));
}

// A list box without LBS_NOINTEGRALHEIGHT is as tall as the whole rows it shows, as on
// Windows: its window is trimmed from below, so that no row shows cut.
void TrimToWholeRows(HWND h, const ListState& s) {
    const DWORD style = StyleOf(h);
    const int row = static_cast<int>(s.item_height);
    if ((style & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) != 0 || row <= 0) return;
    RECT client;
    GetClientRect(h, &client);
    const int room = client.bottom - 2 * ListBorder(h);
    if (room <= row || room % row == 0) return;
    RECT window;
    GetWindowRect(h, &window);
    SetWindowPos(h, nullptr, 0, 0, window.right - window.left, window.bottom - window.top - room % row,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A list box made with WS_VSCROLL shows its bar while it has more items than rows
// (LBS_DISABLENOSCROLL keeps it, disabled, when it has not), the thumb at the top item.
void SyncBar(HWND h, ListState& s) {
    if (!s.wants_bar) return;
    const int rows = VisibleRows(h, s);
    const int count = static_cast<int>(s.items.size());
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), static_cast<UINT>(rows),
                    s.top, 0};
    if (StyleOf(h) & LBS_DISABLENOSCROLL) info.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(h, SB_VERT, &info, TRUE);
}

// Scrolls a list box so that `top` is its first row, within its items.
void ScrollTo(HWND h, ListState& s, int top) {
    const int count = static_cast<int>(s.items.size());
    s.top = std::clamp(top, 0, std::max(0, count - VisibleRows(h, s)));
    SyncBar(h, s);
    InvalidateRect(h, nullptr, TRUE);
}

// The height of a combo box's field: its item and the frame round it.
int FieldHeight(const ListState& s) {
    return static_cast<int>(s.item_height) + Scale(6);
}

// Opens or closes a drop-down list: while open, the combo box reaches down over its
// list and lies above its siblings, so the list is drawn with it.
void SetDropped(HWND h, ListState& s, bool dropped) {
    s.dropped = dropped;
    WindowRef w = Peek(h);
    if (!w || (w->style & 3) == CBS_SIMPLE) return;
    int height = FieldHeight(s);
    if (dropped) {
        const int rows = std::clamp(static_cast<int>(s.items.size()), 1, std::max(1, s.min_visible));
        int list = rows * static_cast<int>(s.item_height) + 2;
        if (s.list_height > 2) list = std::min(list, s.list_height);
        height += list;
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (WindowRef again = Peek(h)) again->rect.bottom = again->rect.top + height;
    InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, ListState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    WindowRef w = Peek(h);
    const Kind k = KindOf(h);
    RECT client;
    GetClientRect(h, &client);
    const bool disabled = (w->style & WS_DISABLED) != 0;
    const int height = std::max<int>(1, static_cast<int>(s.item_height));
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const bool owner = k.owner_draw && (w->style & WS_CHILD);
    // The parent's brush and text colour stand for a list's rows; an owner-drawn list asks
    // as well, for the room below its rows. A disabled list keeps that brush, as Windows
    // draws it, and greys its text (a combo box's field greys itself below).
    HBRUSH brush = ControlColours(h, WM_CTLCOLORLISTBOX, dc, text, GetSysColor(COLOR_WINDOW),
                                  GetSysColorBrush(COLOR_WINDOW), &text);
    if (disabled) text = GetSysColor(COLOR_GRAYTEXT);
    // One item: the owner draws it, or its text on the window colour (the highlight
    // when selected).
    auto item = [&](int index, RECT rect, UINT extra) {
        const bool valid = index >= 0 && static_cast<size_t>(index) < s.items.size();
        // A combo box's field shows its item selected only while it has the focus.
        const bool selected = valid && ((extra & ODS_COMBOBOXEDIT) ? (extra & ODS_SELECTED) != 0
                                                                    : s.items[static_cast<size_t>(index)].selected);
        if (owner) {
            UINT state = (disabled ? ODS_DISABLED : 0) | (extra & ~static_cast<UINT>(ODS_SELECTED));
            if (selected) state |= ODS_SELECTED;
            if (s.focused && index == s.current) state |= ODS_FOCUS;
            DRAWITEMSTRUCT dis{k.odt, static_cast<UINT>(w->id), static_cast<UINT>(index), ODA_DRAWENTIRE, state, h, dc,
                               rect, valid ? s.items[static_cast<size_t>(index)].data : 0};
            // As Windows does, the owner draws with the list's font in the DC.
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
            HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
            SendMessageW(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
            if (old_font != nullptr) SelectObject(dc, old_font);
            return;
        }
        if (!valid) return;
        if (selected && !disabled) FillColour(dc, rect, GetSysColor(COLOR_HIGHLIGHT));
        rect.left += 2;
        ItemText(dc, h, s, s.items[static_cast<size_t>(index)].text, rect,
                 selected && !disabled ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    };
    if (!k.combo) {
        // Rows of the item height from the top item inside the sunken border of a
        // bordered list; the owner draws the rows of an owner-drawn one.
        // A row cut by the bottom edge keeps its whole rectangle, as Windows hands it to
        // the owner (text centred in a cut rectangle would ride up over the row above);
        // the border drawn afterwards covers what it draws past the edge.
        const int b = ListBorder(h);
        FillBackground(dc, client, brush);
        for (int i = s.top, y = b; i < static_cast<int>(s.items.size()) && y < client.bottom - b; ++i, y += height)
            item(i, RECT{b, y, client.right - b, y + height}, 0);
        if (b > 0) SunkenBorder(dc, client);
        EndPaint(h, &ps);
        return;
    }
    // A combo box: the sunken field, the button with its arrow beside it (not for
    // CBS_SIMPLE) and, while dropped, the list under the field in a thin dark frame.
    const bool simple = (w->style & 3) == CBS_SIMPLE;
    const int field = simple ? client.bottom : std::min<int>(client.bottom, FieldHeight(s));
    const RECT frame{0, 0, client.right, field};
    FillColour(dc, frame, GetSysColor(disabled ? COLOR_BTNFACE : COLOR_WINDOW));
    SunkenBorder(dc, frame);
    const int button = simple ? 0 : GetSystemMetrics(SM_CXVSCROLL);
    if (s.edit == nullptr) {  // the edit part draws its own text
        const RECT inner{3, 3, client.right - 3 - button, field - 3};
        const bool show_focus = s.focused && !s.dropped;
        if (owner) {
            // The owner draws the field's item inside the field alone, never under the button.
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
            item(s.current, inner, ODS_COMBOBOXEDIT | (show_focus ? ODS_SELECTED : 0));
            RestoreDC(dc, saved);
        } else if (show_focus && !disabled) {
            FillColour(dc, inner, GetSysColor(COLOR_HIGHLIGHT));
            RECT r{inner.left + 2, inner.top, inner.right, inner.bottom};
            DrawTextColour(dc, s.edit_text, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, GetSysColor(COLOR_HIGHLIGHTTEXT), h);
        } else {
            RECT r{inner.left + 2, inner.top, inner.right, inner.bottom};
            DrawTextColour(dc, s.edit_text, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, text, h);
        }
    }
    if (!simple) {
        const RECT arrow{client.right - 2 - button, 2, client.right - 2, field - 2};
        RaisedFace(dc, arrow, s.dropped);
        ArrowHead(dc, arrow, 1, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    }
    if (s.dropped && client.bottom > field) {
        const RECT list{0, field, client.right, client.bottom};
        FillColour(dc, list, GetSysColor(COLOR_WINDOW));
        FrameColour(dc, list, GetSysColor(COLOR_WINDOWFRAME));
        // More items than rows: the list's scroll bar (WS_VSCROLL of the combo box) at its side.
        const int rows = std::max(1, (client.bottom - field - 2) / height);
        const int count = static_cast<int>(s.items.size());
        int right = client.right - 1;
        if ((w->style & WS_VSCROLL) && count > rows) {
            right -= GetSystemMetrics(SM_CXVSCROLL);
            DrawScrollBarIn(dc, RECT{right, field + 1, client.right - 1, client.bottom - 1}, true,
                            disabled ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH, 0, count - 1, static_cast<UINT>(rows), s.top);
        }
        for (int i = s.top, y = field + 1; i < count && y < client.bottom - 1; ++i, y += height)
            item(i, RECT{1, y, right, std::min<int>(y + height, client.bottom - 1)}, 0);
    }
    EndPaint(h, &ps);
}

// Messages both kinds answer the same way, by their list-box or combo-box number.
LRESULT Common(HWND h, ListState& s, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    const Kind k = KindOf(h);
    const LRESULT err = k.combo ? CB_ERR : LB_ERR;
    *handled = true;
    const bool combo = k.combo;
    auto is = [&](UINT lb, UINT cb) { return message == (combo ? cb : lb); };
    const int index = static_cast<int>(wparam);
    const bool valid = index >= 0 && static_cast<size_t>(index) < s.items.size();
    if (is(LB_ADDSTRING, CB_ADDSTRING)) return Insert(h, s, -1, lparam, true);
    if (is(LB_INSERTSTRING, CB_INSERTSTRING)) return Insert(h, s, index, lparam, false);
    if (is(LB_DELETESTRING, CB_DELETESTRING)) {
        if (!valid) return err;
        const ULONG_PTR data = s.items[static_cast<size_t>(index)].data;
        s.items.erase(s.items.begin() + index);
        if (s.current == index && k.multiple) s.current = -1;  // the other selected items stay
        else if (s.current == index) Select(h, s, -1);
        else if (s.current > index) --s.current;
        if (s.anchor >= index) s.anchor = s.anchor == index ? -1 : s.anchor - 1;
        DeleteNotice(h, static_cast<UINT>(index), data);
        InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(s.items.size());
    }
    if (is(LB_RESETCONTENT, CB_RESETCONTENT)) {
        std::vector<Item> old;
        old.swap(s.items);
        Select(h, s, -1);
        s.top = 0;
        for (size_t i = 0; i < old.size(); ++i) DeleteNotice(h, static_cast<UINT>(i), old[i].data);
        return 0;
    }
    if (is(LB_GETCOUNT, CB_GETCOUNT)) return static_cast<LRESULT>(s.items.size());
    if (is(LB_GETCURSEL, CB_GETCURSEL)) return s.current;
    if (is(LB_SETCURSEL, CB_SETCURSEL)) {
        if (k.multiple) return err;  // as Windows: not for lists of several selected items
        Select(h, s, valid ? index : -1);
        return valid ? index : err;
    }
    if (is(LB_GETTEXTLEN, CB_GETLBTEXTLEN)) {
        if (!valid) return err;
        return k.has_strings ? static_cast<LRESULT>(s.items[static_cast<size_t>(index)].text.size())
                             : static_cast<LRESULT>(sizeof(ULONG_PTR));
    }
    if (is(LB_GETTEXT, CB_GETLBTEXT)) {
        // Windows takes no size here: the whole text is written, as it does.
        if (!valid || lparam == 0) return err;
        const Item& item = s.items[static_cast<size_t>(index)];
        if (!k.has_strings) {
            *reinterpret_cast<ULONG_PTR*>(lparam) = item.data;
            return sizeof(ULONG_PTR);
        }
        auto* out = reinterpret_cast<WCHAR*>(lparam);
        std::copy(item.text.begin(), item.text.end(), out);
        out[item.text.size()] = 0;
        return static_cast<LRESULT>(item.text.size());
    }
    if (is(LB_GETITEMDATA, CB_GETITEMDATA)) return valid ? static_cast<LRESULT>(s.items[static_cast<size_t>(index)].data) : err;
    if (is(LB_SETITEMDATA, CB_SETITEMDATA)) {
        if (!valid) return err;
        s.items[static_cast<size_t>(index)].data = static_cast<ULONG_PTR>(lparam);
        return TRUE;
    }
    if (is(LB_FINDSTRING, CB_FINDSTRING)) return Find(s, index, lparam, false, k.has_strings);
    if (is(LB_FINDSTRINGEXACT, CB_FINDSTRINGEXACT)) return Find(s, index, lparam, true, k.has_strings);
    if (is(LB_SELECTSTRING, CB_SELECTSTRING)) {
        const LRESULT found = Find(s, index, lparam, false, k.has_strings);
        if (found < 0) return err;
        Select(h, s, static_cast<int>(found));
        return found;
    }
    if (is(LB_GETTOPINDEX, CB_GETTOPINDEX)) return s.top;
    if (is(LB_SETTOPINDEX, CB_SETTOPINDEX)) {
        if (!valid && !(index == 0 && s.items.empty())) return err;
        s.top = index;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    if (is(LB_SETITEMHEIGHT, CB_SETITEMHEIGHT)) {
        if (lparam <= 0 || lparam > 255) return err;
        s.item_height = static_cast<UINT>(lparam);
        return 0;
    }
    if (is(LB_GETITEMHEIGHT, CB_GETITEMHEIGHT)) return s.item_height;
    *handled = false;
    return 0;
}

void ChooseByKey(HWND h, ListState& s, int target) {
    if (s.items.empty()) return;
    target = std::clamp(target, 0, static_cast<int>(s.items.size()) - 1);
    if (target == s.current) return;
    Select(h, s, target);
    if (KindOf(h).combo) {
        NotifyParent(h, CBN_SELCHANGE);
    } else {
        Notify(h, LBN_SELCHANGE);
    }
}

int KeyTarget(const ListState& s, WPARAM key, int page) {
    const int last = static_cast<int>(s.items.size()) - 1;
    switch (key) {
    case VK_UP:
    case VK_LEFT: return std::max(0, s.current - 1);
    case VK_DOWN:
    case VK_RIGHT: return s.current < 0 ? 0 : std::min(last, s.current + 1);
    case VK_HOME: return 0;
    case VK_END: return last;
    case VK_PRIOR: return std::max(0, s.current - page);
    case VK_NEXT: return std::min(last, std::max(0, s.current) + page);
    default: return -2;
    }
}

void CreateMeasure(HWND h, ListState& s) {
    const Kind k = KindOf(h);
    s.item_height = static_cast<UINT>(Scale(13));
    if (!k.owner_draw) return;
    // Fixed owner-drawn lists ask once at creation; a combo box asks for its
    // selection field first.
    if (k.combo) Measure(h, static_cast<UINT>(-1), 0);
    if (!k.variable) s.item_height = Measure(h, 0, 0);
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ListState* s = List(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    bool handled = false;
    LRESULT r = Common(h, *s, message, wparam, lparam, &handled);
    if (handled) {
        switch (message) {
        case LB_ADDSTRING: case LB_INSERTSTRING: case LB_DELETESTRING: case LB_RESETCONTENT: case LB_SETTOPINDEX:
            SyncBar(h, *s);
            break;
        case LB_SETITEMHEIGHT:
            TrimToWholeRows(h, *s);
            SyncBar(h, *s);
            break;
        case LB_SETCURSEL: case LB_SELECTSTRING:
            // As Windows does, the list scrolls the chosen item into view.
            if (s->current >= 0 && s->current < s->top) ScrollTo(h, *s, s->current);
            else if (s->current >= 0 && s->current >= s->top + VisibleRows(h, *s))
                ScrollTo(h, *s, s->current - VisibleRows(h, *s) + 1);
            break;
        default: break;
        }
        return r;
    }
    const DWORD style = StyleOf(h);
    switch (message) {
    case WM_CREATE:
        CreateMeasure(h, *s);
        s->wants_bar = (style & WS_VSCROLL) != 0;
        TrimToWholeRows(h, *s);
        SyncBar(h, *s);
        return 0;
    case WM_SIZE:
        TrimToWholeRows(h, *s);
        SyncBar(h, *s);
        return 0;
    case WM_VSCROLL: {
        const int rows = VisibleRows(h, *s);
        switch (LOWORD(wparam)) {
        case SB_LINEUP: ScrollTo(h, *s, s->top - 1); break;
        case SB_LINEDOWN: ScrollTo(h, *s, s->top + 1); break;
        case SB_PAGEUP: ScrollTo(h, *s, s->top - rows); break;
        case SB_PAGEDOWN: ScrollTo(h, *s, s->top + rows); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: ScrollTo(h, *s, HIWORD(wparam)); break;
        case SB_TOP: ScrollTo(h, *s, 0); break;
        case SB_BOTTOM: ScrollTo(h, *s, static_cast<int>(s->items.size())); break;
        default: break;
        }
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_SETTABSTOPS: {
        s->tab_stops.clear();
        WindowRef parent = Peek(GetParent(h));
        const int base = parent && parent->dialog ? parent->dialog->base_x : Scale(6);
        const auto* stops = reinterpret_cast<const int*>(lparam);
        if (wparam == 1 && stops != nullptr) {
            s->tab_stops.push_back(stops[0] * base / 4);
        } else {
            for (WPARAM i = 0; stops != nullptr && i < wparam && i < 1024; ++i) s->tab_stops.push_back(stops[i] * base / 4);
        }
        return (style & LBS_USETABSTOPS) ? TRUE : FALSE;
    }
    case LB_GETSEL: {
        const int index = static_cast<int>(wparam);
        if (index < 0 || static_cast<size_t>(index) >= s->items.size()) return LB_ERR;
        return s->items[static_cast<size_t>(index)].selected ? 1 : 0;
    }
    case LB_SETSEL: {
        if (!(style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) return LB_ERR;
        const int index = static_cast<int>(lparam);
        for (size_t i = 0; i < s->items.size(); ++i)
            if (index == -1 || static_cast<int>(i) == index) s->items[i].selected = wparam != 0;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case LB_GETSELCOUNT: {
        if (!(style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
        // At most wparam indexes, in order; the caller's buffer holds that many.
        auto* out = reinterpret_cast<int*>(lparam);
        if (!KindOf(h).multiple || out == nullptr) return LB_ERR;
        LRESULT written = 0;
        for (size_t i = 0; i < s->items.size() && static_cast<WPARAM>(written) < wparam; ++i)
            if (s->items[i].selected) out[written++] = static_cast<int>(i);
        return written;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
        if (!KindOf(h).multiple || s->items.empty()) return LB_ERR;
        if (message == LB_SELITEMRANGE)
            SelectRange(*s, LOWORD(lparam), HIWORD(lparam), wparam != 0);
        else  // first above last clears the range
            SelectRange(*s, static_cast<int>(wparam), static_cast<int>(lparam),
                        static_cast<int>(wparam) <= static_cast<int>(lparam));
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case LB_GETANCHORINDEX: return s->anchor;
    case LB_SETANCHORINDEX: {
        const int index = static_cast<int>(wparam);
        if (index < -1 || index >= static_cast<int>(s->items.size())) return LB_ERR;
        s->anchor = index;
        return 0;
    }
    case LB_GETCARETINDEX: return s->current < 0 ? 0 : s->current;
    case LB_SETCARETINDEX: s->current = static_cast<int>(wparam); return 0;
    case LB_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        const int index = static_cast<int>(wparam);
        if (r == nullptr || index < 0 || static_cast<size_t>(index) >= s->items.size()) return LB_ERR;
        RECT client;
        GetClientRect(h, &client);
        const int b = ListBorder(h);
        const int y = b + (index - s->top) * static_cast<int>(s->item_height);
        *r = {b, y, client.right - b, y + static_cast<int>(s->item_height)};
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(h);
        const int y = GET_Y_LPARAM(lparam) - ListBorder(h);
        const int index = y < 0 ? -1 : s->top + y / std::max(1, static_cast<int>(s->item_height));
        if (index >= 0 && static_cast<size_t>(index) < s->items.size()) {
            const Kind k = KindOf(h);
            Item& item = s->items[static_cast<size_t>(index)];
            if (k.extended && (wparam & MK_SHIFT)) {
                // From the anchor to the item; with control, added to what is selected.
                if (!(wparam & MK_CONTROL))
                    for (Item& other : s->items) other.selected = false;
                SelectRange(*s, s->anchor < 0 ? index : s->anchor, index, true);
                if (s->anchor < 0) s->anchor = index;
            } else if (k.extended && !(wparam & MK_CONTROL)) {
                for (Item& other : s->items) other.selected = false;
                item.selected = true;
                s->anchor = index;
            } else if (k.multiple) {  // a multiple-selection click, or control in an extended list
                item.selected = !item.selected;
                s->anchor = index;
            }
            if (k.multiple) {
                s->current = index;
                InvalidateRect(h, nullptr, TRUE);
                Notify(h, LBN_SELCHANGE);
            } else if (index != s->current) {
                Select(h, *s, index);
                Notify(h, LBN_SELCHANGE);
            }
            if (message == WM_LBUTTONDBLCLK) Notify(h, LBN_DBLCLK);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        int target = -1;
        WindowRef w = Peek(h);
        if ((style & LBS_WANTKEYBOARDINPUT) && (w->style & WS_CHILD)) {
            const LRESULT answer =
                SendMessageW(w->parent, WM_VKEYTOITEM, MAKEWPARAM(static_cast<WORD>(wparam), static_cast<WORD>(s->current)),
                             reinterpret_cast<LPARAM>(h));
            if (answer == -2) return 0;  // the owner did everything
            if (answer >= 0) target = static_cast<int>(answer);
        }
        const Kind k = KindOf(h);
        if (k.multiple && !k.extended && wparam == VK_SPACE && s->current >= 0 &&
            static_cast<size_t>(s->current) < s->items.size()) {
            // The space bar turns the caret's item on or off.
            s->items[static_cast<size_t>(s->current)].selected = !s->items[static_cast<size_t>(s->current)].selected;
            InvalidateRect(h, nullptr, TRUE);
            Notify(h, LBN_SELCHANGE);
            return 0;
        }
        if (target < 0) target = KeyTarget(*s, wparam, 8);
        if (target >= 0 && k.multiple && !k.extended) {
            s->current = target;  // keys move the caret only
            InvalidateRect(h, nullptr, TRUE);
        } else if (target >= 0 && k.extended && !s->items.empty()) {
            if (target != s->current || !s->items[static_cast<size_t>(target)].selected) {
                Select(h, *s, target);
                Notify(h, LBN_SELCHANGE);
            }
        } else if (target >= 0) {
            ChooseByKey(h, *s, target);
        }
        return 0;
    }
    case WM_SETFOCUS: s->focused = true; InvalidateRect(h, nullptr, FALSE); Notify(h, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: s->focused = false; InvalidateRect(h, nullptr, FALSE); Notify(h, LBN_KILLFOCUS); return 0;
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_DESTROY:
        for (size_t i = 0; i < s->items.size(); ++i) DeleteNotice(h, static_cast<UINT>(i), s->items[i].data);
        s->items.clear();
        return 0;
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

void ChooseInDropDown(HWND combo, int index);

// The edit part hands the keys that move in the list to its combo box, as on Windows.
LRESULT CALLBACK ComboEditProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && (wparam == VK_UP || wparam == VK_DOWN || wparam == VK_PRIOR || wparam == VK_NEXT ||
                                  wparam == VK_F4))
        return SendMessageW(GetParent(h), message, wparam, lparam);
    return CallWindowProcW(EditProc, h, message, wparam, lparam);
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    ListState* s = List(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    bool handled = false;
    LRESULT r = Common(h, *s, message, wparam, lparam, &handled);
    if (handled) return r;
    const DWORD style = StyleOf(h);
    const bool has_edit = (style & 3) != CBS_DROPDOWNLIST;
    switch (message) {
    case WM_CREATE: {
        CreateMeasure(h, *s);
        // A drop-down combo box is as tall as its field; the height it was given is
        // its list's when dropped.
        WindowRef w = Peek(h);
        const int field = FieldHeight(*s);
        if ((style & 3) != CBS_SIMPLE) {
            s->list_height = static_cast<int>(w->rect.bottom - w->rect.top) - field;
            w->rect.bottom = w->rect.top + field;
        }
        if (has_edit) {
            // The edit part: a child edit control inside the field's sunken border.
            const int button = (style & 3) == CBS_SIMPLE ? 0 : GetSystemMetrics(SM_CXVSCROLL);
            const int width = static_cast<int>(w->rect.right - w->rect.left) - button - 6;
            s->edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | (style & WS_DISABLED),
                                      3, 3, std::max(1, width), std::max(1, field - 6), h,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboEditId)), w->instance, nullptr);
            if (s->edit != nullptr)
                SetWindowLongPtrW(s->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc));
        }
        return 0;
    }
    case WM_COMMAND: {
        if (s->edit == nullptr || reinterpret_cast<HWND>(lparam) != s->edit) return 0;
        // The edit part's notifications become the combo box's.
        switch (HIWORD(wparam)) {
        case EN_UPDATE:
            if (!s->own_change) NotifyParent(h, CBN_EDITUPDATE);
            break;
        case EN_CHANGE: {
            std::vector<WCHAR> text(static_cast<size_t>(GetWindowTextLengthW(s->edit)) + 1);
            GetWindowTextW(s->edit, text.data(), static_cast<int>(text.size()));
            s->edit_text = View(text.data());
            if (!s->own_change) NotifyParent(h, CBN_EDITCHANGE);
            break;
        }
        case EN_SETFOCUS:
            if (!s->focused) {
                s->focused = true;
                NotifyParent(h, CBN_SETFOCUS);
            }
            break;
        case EN_KILLFOCUS:
            if (GetFocus() == h || !s->focused) break;  // the focus stays within the combo box
            s->focused = false;
            if (s->dropped) {
                SetDropped(h, *s, false);
                NotifyParent(h, CBN_CLOSEUP);
            }
            NotifyParent(h, CBN_KILLFOCUS);
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_SETFONT:
        if (s->edit != nullptr) SendMessageW(s->edit, WM_SETFONT, wparam, lparam);
        return DefWindowProcW(h, message, wparam, lparam);
    case WM_ENABLE:
        if (s->edit != nullptr) EnableWindow(s->edit, wparam != 0 ? TRUE : FALSE);
        return DefWindowProcW(h, message, wparam, lparam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (has_edit ? DLGC_HASSETSEL : 0);
    case WM_SETTEXT: {
        std::u16string_view text = lparam != 0 ? View(reinterpret_cast<LPCWSTR>(lparam)) : std::u16string_view();
        if (!has_edit) {
            LRESULT found = Find(*s, -1, lparam, true, KindOf(h).has_strings);
            if (found < 0) return CB_ERR;
            Select(h, *s, static_cast<int>(found));
            return TRUE;
        }
        s->edit_text = text;
        s->edit_start = s->edit_end = 0;
        SetEditPart(*s, s->edit_text, false);
        return TRUE;
    }
    case WM_GETTEXT: {
        if (s->edit != nullptr) return SendMessageW(s->edit, message, wparam, lparam);
        auto* buffer = reinterpret_cast<LPWSTR>(lparam);
        if (buffer == nullptr || wparam == 0) return 0;
        const size_t n = std::min<size_t>(s->edit_text.size(), wparam - 1);
        std::copy_n(s->edit_text.begin(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        if (s->edit != nullptr) return SendMessageW(s->edit, message, wparam, lparam);
        return static_cast<LRESULT>(s->edit_text.size());
    case CB_LIMITTEXT:
        s->edit_limit = wparam == 0 ? 0x7FFFFFFE : wparam;
        if (s->edit != nullptr) SendMessageW(s->edit, EM_LIMITTEXT, wparam, 0);
        return TRUE;
    case CB_SETEDITSEL: {
        if (!has_edit) return CB_ERR;
        const int start = static_cast<short>(LOWORD(lparam)), end = static_cast<short>(HIWORD(lparam));
        s->edit_start = start < 0 ? s->edit_text.size() : std::min<size_t>(static_cast<size_t>(start), s->edit_text.size());
        s->edit_end = end < 0 ? s->edit_text.size() : std::min<size_t>(static_cast<size_t>(end), s->edit_text.size());
        if (s->edit != nullptr) SendMessageW(s->edit, EM_SETSEL, s->edit_start, static_cast<LPARAM>(s->edit_end));
        return TRUE;
    }
    case CB_GETEDITSEL:
        if (s->edit != nullptr) return SendMessageW(s->edit, EM_GETSEL, wparam, lparam);
        if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(s->edit_start);
        if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(s->edit_end);
        return MAKELRESULT(s->edit_start, s->edit_end);
    case CB_SETMINVISIBLE:
        if (static_cast<int>(wparam) <= 0) return FALSE;
        s->min_visible = static_cast<int>(wparam);
        return TRUE;
    case CB_GETMINVISIBLE: return s->min_visible;
    case CB_GETDROPPEDSTATE: return s->dropped ? TRUE : FALSE;
    case CB_SHOWDROPDOWN:
        if ((wparam != 0) == s->dropped || (style & 3) == CBS_SIMPLE) return TRUE;
        // Windows tells of the opening before the list shows, and of the closing after.
        if (wparam != 0) NotifyParent(h, CBN_DROPDOWN);
        SetDropped(h, *s, wparam != 0);
        if (wparam == 0) NotifyParent(h, CBN_CLOSEUP);
        return TRUE;
    case WM_CHAR: {
        if (s->edit != nullptr) return SendMessageW(s->edit, message, wparam, lparam);
        if (!has_edit) {
            // A character chooses the next item that starts with it.
            const WCHAR key[2] = {static_cast<WCHAR>(wparam), 0};
            LRESULT found = Find(*s, s->current, reinterpret_cast<LPARAM>(key), false, KindOf(h).has_strings);
            if (found >= 0) ChooseByKey(h, *s, static_cast<int>(found));
            return 0;
        }
        const char16_t c = static_cast<char16_t>(wparam);
        size_t a = std::min(s->edit_start, s->edit_end), b = std::max(s->edit_start, s->edit_end);
        b = std::min(b, s->edit_text.size());
        a = std::min(a, b);
        if (c == VK_BACK) {
            if (a == b && a > 0) --a;
            s->edit_text.erase(a, b - a);
            s->edit_start = s->edit_end = a;
        } else if (c >= 0x20) {
            if (s->edit_text.size() - (b - a) + 1 > s->edit_limit) {
                MessageBeep(0);
                return 0;
            }
            s->edit_text.replace(a, b - a, 1, c);
            s->edit_start = s->edit_end = a + 1;
        } else {
            return 0;
        }
        NotifyParent(h, CBN_EDITUPDATE);
        NotifyParent(h, CBN_EDITCHANGE);
        return 0;
    }
    case WM_KEYDOWN: {
        if (wparam == VK_F4) {
            SendMessageW(h, CB_SHOWDROPDOWN, s->dropped ? FALSE : TRUE, 0);
            return 0;
        }
        const int target = KeyTarget(*s, wparam, 8);
        if (target >= 0) ChooseByKey(h, *s, target);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(h);
        // A click in the open list chooses the item under it.
        const int y = GET_Y_LPARAM(lparam) - FieldHeight(*s) - 1;
        if (s->dropped && y >= 0) {
            const int index = s->top + y / std::max(1, static_cast<int>(s->item_height));
            ChooseInDropDown(h, index < static_cast<int>(s->items.size()) ? index : -1);
            return 0;
        }
        if ((style & 3) != CBS_SIMPLE) SendMessageW(h, CB_SHOWDROPDOWN, s->dropped ? FALSE : TRUE, 0);
        return 0;
    }
    case WM_SETFOCUS:
        if (s->edit != nullptr) {  // the edit part takes the focus and tells of it
            SetFocus(s->edit);
            return 0;
        }
        s->focused = true;
        InvalidateRect(h, nullptr, FALSE);
        NotifyParent(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s->edit != nullptr) return 0;  // the edit part tells when the focus leaves
        s->focused = false;
        InvalidateRect(h, nullptr, FALSE);
        if (s->dropped) {
            SetDropped(h, *s, false);
            NotifyParent(h, CBN_CLOSEUP);
        }
        NotifyParent(h, CBN_KILLFOCUS);
        return 0;
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_DESTROY:
        for (size_t i = 0; i < s->items.size(); ++i) DeleteNotice(h, static_cast<UINT>(i), s->items[i].data);
        s->items.clear();
        return 0;
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// A choice in an open drop-down list: the item is chosen and the list closes. The owner
// may take the combo box away while it handles a notification (a dialog it opens there
// can rebuild the page), so the box's state is looked up again after each one.
void ChooseInDropDown(HWND combo, int index) {
    ListState* s = List(combo);
    if (s == nullptr) return;
    if (!s->dropped) {
        NotifyParent(combo, CBN_DROPDOWN);
        if ((s = List(combo)) == nullptr) return;
        SetDropped(combo, *s, true);
    }
    if (index >= 0) {
        Select(combo, *s, index);
        NotifyParent(combo, CBN_SELENDOK);
        if (List(combo) == nullptr) return;
        NotifyParent(combo, CBN_SELCHANGE);
    } else {
        NotifyParent(combo, CBN_SELENDCANCEL);
    }
    if ((s = List(combo)) == nullptr) return;
    SetDropped(combo, *s, false);
    NotifyParent(combo, CBN_CLOSEUP);
}

// Items of a list or combo box for snapshots.
std::vector<std::u16string> ListItems(HWND h) {
    std::vector<std::u16string> out;
    if (ListState* s = List(h))
        for (const Item& i : s->items) out.push_back(i.text);
    return out;
}

}  // namespace kelv::platform::user
