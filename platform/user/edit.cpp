// Edit controls: text with a selection, a limit that holds for typing but not for
// WM_SETTEXT, read-only and password styles, one level of undo, multi-line text
// wrapped at the formatting rectangle with an optional word-break procedure, and
// the change and focus notifications.
#include <algorithm>

#include "core/core.h"
#include "user/window_manager.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

constexpr size_t kDefaultLimit = 30000;
constexpr size_t kLargestLimit = 0x7FFFFFFE;
constexpr int kMarginX = 2, kMarginY = 1;  // pixels between the frame and the text

struct EditState : ControlState {
    std::u16string text;
    size_t sel_start = 0, sel_end = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    bool can_undo = false;
    std::u16string undo_text;
    WCHAR password = u'*';
    EDITWORDBREAKPROCW word_break = nullptr;
    RECT format{};
    bool format_set = false;
    bool focused = false;
    size_t first_line = 0;  // the top visible line of a multi-line control
    // The last wrap and what it was made from: asked for again (a line count, then each
    // line's start and length) it is not measured again while none of those changed.
    struct Wrap {
        std::u16string text;
        int width = -1;
        bool made = false, wrap = false;
        EDITWORDBREAKPROCW word_break = nullptr;
        HFONT font = nullptr;  // font handles are never reused
        int font_pixels = 0;
        std::vector<std::pair<size_t, size_t>> lines;
    } wrap;
};

EditState* Edit(HWND h) {
    WindowRef w = Peek(h);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<EditState>();
    return dynamic_cast<EditState*>(w->control.get());
}

bool IsDelimiter(EditState& s, std::u16string& text, size_t i) {
    if (s.word_break != nullptr)
        return s.word_break(text.data(), static_cast<int>(i), static_cast<int>(text.size()), WB_ISDELIMITER) != 0;
    return text[i] == u' ' || text[i] == u'\t';
}

// The formatting rectangle: the client area inside the frame and a one-pixel margin,
// unless EM_SETRECT set another.
// A bordered edit (WS_BORDER, WS_EX_CLIENTEDGE) has the sunken two-pixel border of
// the classic look; its text keeps one pixel more from the edge.
bool Bordered(HWND h) {
    WindowRef w = Peek(h);
    return w && ((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE));
}

RECT FormatRect(HWND h, const EditState& s) {
    if (s.format_set) return s.format;
    RECT r;
    GetClientRect(h, &r);
    const int extra = Bordered(h) ? 1 : 0;
    const int mx = kMarginX + extra, my = kMarginY + extra;
    return RECT{r.left + mx, r.top + my, std::max(r.left + mx, r.right - mx), std::max(r.top + my, r.bottom - my)};
}

// Lines as (start, length) of the text: hard breaks at CR LF, and for a multi-line
// control without ES_AUTOHSCROLL soft breaks where the next character would pass the
// formatting rectangle, measured in the control's font. A line breaks after its last
// delimiter (spaces hang past the edge); a word longer than the line is cut.
std::vector<std::pair<size_t, size_t>> Lines(HWND h, EditState& s) {
    std::vector<std::pair<size_t, size_t>> lines;
    const DWORD style = StyleOf(h);
    if (!(style & ES_MULTILINE)) {
        lines.emplace_back(0, s.text.size());
        return lines;
    }
    const RECT r = FormatRect(h, s);
    const int width = std::max<int>(1, r.right - r.left);
    const bool wrap = !(style & ES_AUTOHSCROLL);
    WindowRef w = Peek(h);
    // What MeasureWindowText measures with: the window's font while it exists.
    const HFONT font = w && w->font != nullptr && GetObjectType(w->font) == OBJ_FONT ? w->font : nullptr;
    const int font_pixels = FontPixels(h);
    EditState::Wrap& kept = s.wrap;
    if (kept.made && kept.width == width && kept.wrap == wrap && kept.word_break == s.word_break &&
        kept.font == font && kept.font_pixels == font_pixels && kept.text == s.text)
        return kept.lines;
    std::vector<int> advances;
    if (wrap) MeasureWindowText(h, s.text, &advances);
    advances.resize(s.text.size(), 0);
    auto hangs = [&](size_t i) { return s.text[i] == u' ' || s.text[i] == u'\t'; };
    size_t start = 0;
    for (;;) {
        size_t end = s.text.find(u"\r\n", start);
        const size_t hard_end = end == std::u16string::npos ? s.text.size() : end;
        size_t line = start;
        while (wrap) {
            int x = 0;
            size_t i = line;
            while (i < hard_end && (hangs(i) || x + advances[i] <= width)) x += advances[i++];
            if (i >= hard_end) break;
            size_t p = i;
            while (p > line && !IsDelimiter(s, s.text, p)) --p;
            const size_t cut = p > line ? std::min(p + 1, hard_end) : std::max(i, line + 1);
            lines.emplace_back(line, cut - line);
            line = cut;
        }
        lines.emplace_back(line, hard_end - line);
        if (end == std::u16string::npos) break;
        start = end + 2;
    }
    kept = EditState::Wrap{s.text, width, true, wrap, s.word_break, font, font_pixels, lines};
    return lines;
}

// The line holding character `at` (the last line that starts at or before it).
size_t LineOf(const std::vector<std::pair<size_t, size_t>>& lines, size_t at) {
    size_t line = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (at >= lines[i].first) line = i;
    return line;
}

// How many whole lines the formatting rectangle shows (at least one).
size_t VisibleLines(HWND h, const EditState& s) {
    const RECT r = FormatRect(h, s);
    const int height = std::max(1, MeasureWindowText(h, u"", nullptr));
    return static_cast<size_t>(std::max(1, static_cast<int>(r.bottom - r.top) / height));
}

// Scrolls a multi-line control so that the caret's line is visible.
void ScrollCaret(HWND h, EditState& s) {
    if (!(StyleOf(h) & ES_MULTILINE)) return;
    const size_t caret = LineOf(Lines(h, s), s.sel_end);
    const size_t shown = VisibleLines(h, s);
    if (caret < s.first_line) s.first_line = caret;
    else if (caret >= s.first_line + shown) s.first_line = caret - shown + 1;
}

void Changed(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, EN_UPDATE);
    NotifyParent(h, EN_CHANGE);
}

// Replaces the selection; answers false when the limit refuses the text.
bool ReplaceSelection(HWND h, EditState& s, std::u16string_view with, bool keep_undo, bool enforce_limit) {
    size_t a = std::min(s.sel_start, s.sel_end), b = std::max(s.sel_start, s.sel_end);
    a = std::min(a, s.text.size());
    b = std::min(b, s.text.size());
    std::u16string insert(with);
    const size_t room = s.limit > s.text.size() - (b - a) ? s.limit - (s.text.size() - (b - a)) : 0;
    if (enforce_limit && insert.size() > room) {
        insert.resize(room);
        NotifyParent(h, EN_MAXTEXT);
        if (insert.empty() && a == b) return false;
    }
    if (keep_undo) {
        s.undo_text = s.text;
        s.can_undo = true;
    }
    s.text.replace(a, b - a, insert);
    s.sel_start = s.sel_end = a + insert.size();
    s.modified = true;
    return true;
}

// Typed text replaces the selection. A multi-line control without ES_AUTOVSCROLL
// refuses what would take more lines than it shows; with it, it scrolls to the caret.
void Type(HWND h, EditState& s, std::u16string_view with) {
    const EditState before = s;
    if (!ReplaceSelection(h, s, with, true, true)) return;
    const DWORD style = StyleOf(h);
    if ((style & ES_MULTILINE) && !(style & ES_AUTOVSCROLL) && Lines(h, s).size() > VisibleLines(h, s)) {
        s = before;
        NotifyParent(h, EN_MAXTEXT);
        return;
    }
    ScrollCaret(h, s);
    Changed(h);
}

}  // namespace

std::u16string ShownEditText(HWND h);

LRESULT CALLBACK EditProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    EditState* s = Edit(h);
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const DWORD style = StyleOf(h);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) s->text = View(cs->lpszName);
        return TRUE;
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const auto* msg = reinterpret_cast<const MSG*>(lparam);
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && msg != nullptr && msg->message == WM_KEYDOWN &&
            msg->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETTEXT:
        // WM_SETTEXT is not held to the limit, and it empties the undo buffer.
        s->text = lparam != 0 ? std::u16string(View(reinterpret_cast<LPCWSTR>(lparam))) : std::u16string();
        s->sel_start = s->sel_end = 0;
        s->first_line = 0;
        s->modified = false;
        s->can_undo = false;
        Changed(h);
        return TRUE;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lparam);
        if (buffer == nullptr || wparam == 0) return 0;
        const size_t n = std::min<size_t>(s->text.size(), wparam - 1);
        std::copy_n(s->text.begin(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->text.size());
    case WM_CHAR: {
        if (style & ES_READONLY) {
            MessageBeep(0);
            return 0;
        }
        char16_t c = static_cast<char16_t>(wparam);
        if (c == VK_BACK) {
            if (s->sel_start == s->sel_end && s->sel_start > 0) --s->sel_start;
            if (s->sel_start != s->sel_end) {
                ReplaceSelection(h, *s, u"", true, false);
                Changed(h);
            }
            return 0;
        }
        if (c == u'\r') {
            if (style & ES_MULTILINE) Type(h, *s, u"\r\n");
            return 0;
        }
        if (c < 0x20 && c != u'\t') return 0;
        if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
            MessageBeep(0);
            return 0;
        }
        if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        Type(h, *s, std::u16string_view(&c, 1));
        return 0;
    }
    case WM_KEYDOWN:
        switch (wparam) {
        case VK_DELETE:
            if (style & ES_READONLY) return 0;
            if (s->sel_start == s->sel_end && s->sel_end < s->text.size()) ++s->sel_end;
            if (s->sel_start != s->sel_end) {
                ReplaceSelection(h, *s, u"", true, false);
                Changed(h);
            }
            return 0;
        case VK_LEFT: s->sel_start = s->sel_end = s->sel_end > 0 ? s->sel_end - 1 : 0; return 0;
        case VK_RIGHT: s->sel_start = s->sel_end = std::min(s->text.size(), s->sel_end + 1); return 0;
        case VK_HOME: s->sel_start = s->sel_end = 0; return 0;
        case VK_END: s->sel_start = s->sel_end = s->text.size(); return 0;
        default: return DefWindowProcW(h, message, wparam, lparam);
        }
    case EM_SETSEL: {
        const auto start = static_cast<int64_t>(static_cast<int>(wparam));
        const auto end = static_cast<int64_t>(static_cast<int>(lparam));
        const size_t size = s->text.size();
        if (start < 0) {
            s->sel_start = s->sel_end = std::min(s->sel_end, size);  // no selection
            return 0;
        }
        s->sel_start = std::min<size_t>(static_cast<size_t>(start), size);
        s->sel_end = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
        if (s->sel_start > s->sel_end) std::swap(s->sel_start, s->sel_end);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case EM_GETSEL:
        if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(s->sel_start);
        if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(s->sel_end);
        return MAKELRESULT(std::min<size_t>(s->sel_start, 0xFFFF), std::min<size_t>(s->sel_end, 0xFFFF));
    case EM_REPLACESEL: {
        std::u16string_view with = lparam != 0 ? View(reinterpret_cast<LPCWSTR>(lparam)) : std::u16string_view();
        if (ReplaceSelection(h, *s, with, wparam != 0, true)) {
            if (style & ES_AUTOVSCROLL) ScrollCaret(h, *s);
            Changed(h);
        }
        return 0;
    }
    case EM_LIMITTEXT: s->limit = wparam == 0 ? kLargestLimit : std::min<size_t>(wparam, kLargestLimit); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_SETREADONLY: {
        WindowRef w = Peek(h);
        if (wparam) w->style |= ES_READONLY;
        else w->style &= ~static_cast<DWORD>(ES_READONLY);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case EM_CANUNDO: return s->can_undo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
        if (!s->can_undo) return FALSE;
        std::swap(s->text, s->undo_text);
        s->sel_start = s->sel_end = s->text.size();
        Changed(h);
        return TRUE;
    case EM_EMPTYUNDOBUFFER: s->can_undo = false; s->undo_text.clear(); return 0;
    case EM_GETMODIFY: return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY: s->modified = wparam != 0; return 0;
    case EM_SETPASSWORDCHAR: {
        WindowRef w = Peek(h);
        s->password = static_cast<WCHAR>(wparam);
        if (wparam != 0) w->style |= ES_PASSWORD;
        else w->style &= ~static_cast<DWORD>(ES_PASSWORD);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case EM_GETPASSWORDCHAR: return (style & ES_PASSWORD) ? s->password : 0;
    case EM_SETWORDBREAKPROC: s->word_break = reinterpret_cast<EDITWORDBREAKPROCW>(lparam); return 0;
    case EM_GETWORDBREAKPROC: return reinterpret_cast<LRESULT>(s->word_break);
    case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(h, *s).size());
    case EM_LINEINDEX: {
        auto lines = Lines(h, *s);
        int line = static_cast<int>(wparam);
        if (line < 0) {
            for (size_t i = 0; i < lines.size(); ++i)
                if (s->sel_end >= lines[i].first) line = static_cast<int>(i);
        }
        if (line < 0 || static_cast<size_t>(line) >= lines.size()) return -1;
        return static_cast<LRESULT>(lines[static_cast<size_t>(line)].first);
    }
    case EM_LINEFROMCHAR:
        return static_cast<LRESULT>(LineOf(Lines(h, *s), static_cast<int>(wparam) < 0 ? s->sel_end : wparam));
    case EM_LINELENGTH: {
        auto lines = Lines(h, *s);
        if (!(style & ES_MULTILINE)) return static_cast<LRESULT>(s->text.size());
        const size_t at = static_cast<int>(wparam) < 0 ? s->sel_end : wparam;
        if (at > s->text.size()) return 0;
        for (size_t i = lines.size(); i-- > 0;)
            if (at >= lines[i].first) return static_cast<LRESULT>(lines[i].second);
        return 0;
    }
    case EM_GETLINE: {
        auto lines = Lines(h, *s);
        auto* buffer = reinterpret_cast<WCHAR*>(lparam);
        if (buffer == nullptr || wparam >= lines.size()) return 0;
        const size_t room = static_cast<uint16_t>(buffer[0]);  // the first word holds the buffer size
        const auto& [start, length] = lines[wparam];
        const size_t n = std::min(room, length);
        std::copy_n(s->text.begin() + static_cast<long>(start), n, buffer);
        return static_cast<LRESULT>(n);
    }
    case EM_GETRECT:
        if (auto* r = reinterpret_cast<RECT*>(lparam)) *r = FormatRect(h, *s);
        return 0;
    case EM_GETFIRSTVISIBLELINE: return (style & ES_MULTILINE) ? static_cast<LRESULT>(s->first_line) : 0;
    case EM_SCROLLCARET: ScrollCaret(h, *s); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case EM_LINESCROLL: {
        if (!(style & ES_MULTILINE)) return FALSE;
        const auto count = static_cast<int64_t>(Lines(h, *s).size());
        const int64_t to = std::clamp<int64_t>(static_cast<int64_t>(s->first_line) + static_cast<int>(lparam), 0, count - 1);
        s->first_line = static_cast<size_t>(to);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case EM_SETRECT:
    case EM_SETRECTNP: {
        const auto* r = reinterpret_cast<const RECT*>(lparam);
        s->format_set = r != nullptr;
        if (r != nullptr) s->format = *r;
        if (message == EM_SETRECT) InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case WM_CLEAR:
    case WM_CUT:
        if (!(style & ES_READONLY) && s->sel_start != s->sel_end) {
            ReplaceSelection(h, *s, u"", true, false);
            Changed(h);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: SetFocus(h); return 0;
    case WM_SETFOCUS: s->focused = true; NotifyParent(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: s->focused = false; NotifyParent(h, EN_KILLFOCUS); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        WindowRef w = Peek(h);
        // Read-only and disabled controls show the face colour, as Windows does; the
        // parent's brush and text colour stand (disabled text stays grey).
        const bool grey = (w->style & (ES_READONLY | WS_DISABLED)) != 0;
        const int back = grey ? COLOR_BTNFACE : COLOR_WINDOW;
        COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        HBRUSH brush = ControlColours(h, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc, ink, GetSysColor(back),
                                      GetSysColorBrush(back), &ink);
        if (w->style & WS_DISABLED) ink = GetSysColor(COLOR_GRAYTEXT);
        RECT r;
        GetClientRect(h, &r);
        FillBackground(dc, r, brush);
        if (Bordered(h)) SunkenBorder(dc, r);  // without a border style the text sits on the bare field
        UINT align = 0;
        if (w->style & ES_CENTER) align |= DT_CENTER;
        if (w->style & ES_RIGHT) align |= DT_RIGHT;
        const std::u16string shown = ShownEditText(h);
        const RECT format = FormatRect(h, *s);
        if (!(w->style & ES_MULTILINE)) {
            RECT text = format;
            DrawTextColour(dc, shown, &text, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | align, ink, h);
        } else {
            // Each visible line in its row from the first visible one, clipped to the
            // formatting rectangle.
            const auto lines = Lines(h, *s);
            const int height = std::max(1, MeasureWindowText(h, u"", nullptr));
            int y = format.top;
            for (size_t i = s->first_line; i < lines.size() && y < format.bottom; ++i, y += height) {
                RECT row{format.left, y, format.right, std::min<LONG>(format.bottom, y + height)};
                const std::u16string_view line = std::u16string_view(shown).substr(lines[i].first, lines[i].second);
                DrawTextColour(dc, line, &row, DT_NOPREFIX | DT_SINGLELINE | DT_EXPANDTABS | align, ink, h);
            }
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// The text an edit shows: its password character in place of each character.
std::u16string ShownEditText(HWND h) {
    EditState* s = Edit(h);
    if (s == nullptr) return {};
    if (StyleOf(h) & ES_PASSWORD) return std::u16string(s->text.size(), s->password ? s->password : u'*');
    return s->text;
}

}  // namespace kelv::platform::user
