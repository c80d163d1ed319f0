// The list view in report view (columns, rows with sub-item texts, an image per row
// from the small image list, selection of one or several rows, the focused row,
// LVN_ITEMCHANGING/LVN_ITEMCHANGED for every state change, NM_SETFOCUS, NM_CLICK and
// NM_DBLCLK) and the image lists it draws from.
#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

#include "core/core.h"
#include "user/common_controls.h"
#include "win/gdi.h"
#include "win/kernel.h"

// One entry per image in each of two parallel vectors, with cx * cy pixels row by row. Adding and
// removing must change both alike, since DrawImage uses one index for the two.
struct _IMAGELIST {
    int cx = 16, cy = 16;
    UINT flags = 0;
    int grow = 4;
    // Per image: 0x00RRGGBB per pixel and whether the pixel shows.
    std::vector<std::vector<uint32_t>> colours;
    std::vector<std::vector<bool>> shown;
};

namespace kelv::platform::user {
namespace {

// Guards the set of live lists, not the images inside a list.
std::mutex& ListsMutex() {
    static std::mutex m;
    return m;
}
// ImageList_Create adds a list and ImageList_Destroy takes it out; a handle not in the set is
// refused.
std::set<HIMAGELIST>& LiveLists() {
    static std::set<HIMAGELIST> lists;
    return lists;
}

// Compares the handle without following it, so a destroyed list is turned away with no access to
// its memory.
bool Live(HIMAGELIST list) {
    std::lock_guard lock(ListsMutex());
    return list != nullptr && LiveLists().count(list) != 0;
}

// The icon's pixels at the list's size: the mask rows (1 bit, rows padded to 16
// bits) say which pixels show; colour rows are 32 or 1 bits per pixel.
bool ReadIcon(HICON icon, int cx, int cy, std::vector<uint32_t>* colours, std::vector<bool>* shown) {
    ICONINFO info{};
    // GetIconInfo hands out copies of the icon's bitmaps that belong to the caller, so each way
    // out after this point must come after the DeleteObject calls below.
    if (!GetIconInfo(icon, &info)) return false;
    BITMAP mask{}, colour{};
    bool ok = GetObjectW(info.hbmMask, sizeof mask, &mask) != 0;
    if (ok && info.hbmColor != nullptr) ok = GetObjectW(info.hbmColor, sizeof colour, &colour) != 0;
    std::vector<BYTE> mask_bits, colour_bits;
    if (ok) {
        // bmWidthBytes includes the row padding, and the bit lookups below step by that same
        // stride.
        mask_bits.resize(static_cast<size_t>(mask.bmWidthBytes) * mask.bmHeight);
        GetBitmapBits(info.hbmMask, static_cast<LONG>(mask_bits.size()), mask_bits.data());
        if (info.hbmColor != nullptr) {
            colour_bits.resize(static_cast<size_t>(colour.bmWidthBytes) * colour.bmHeight);
            GetBitmapBits(info.hbmColor, static_cast<LONG>(colour_bits.size()), colour_bits.data());
        }
    }
    // The pixels are in the vectors by now, so the copies can go before the sizes are judged.
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (!ok || mask.bmWidth <= 0 || mask.bmHeight <= 0) return false;
    colours->assign(static_cast<size_t>(cx) * cy, 0);
    shown->assign(static_cast<size_t>(cx) * cy, false);
    // A mask twice as tall as wide carries the colour as its lower half (monochrome icons).
    const bool stacked = colour_bits.empty() && mask.bmHeight == 2 * mask.bmWidth;
    // Height of the visible picture: a stacked 32 x 64 mask counts as 32 rows.
    const int height = stacked ? mask.bmHeight / 2 : mask.bmHeight;
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            // Nearest-pixel scaling: from a 32-pixel icon to a 16-pixel list, x = 5 reads source
            // column 10.
            const int sx = x * mask.bmWidth / cx, sy = y * height / cy;
            auto bit = [&](int row, int column) {
                // The leftmost pixel is the high bit: column 10 is bit 5 of byte 1. A zero mask
                // bit means the pixel shows.
                return (mask_bits[static_cast<size_t>(row) * mask.bmWidthBytes + column / 8] >> (7 - column % 8)) & 1;
            };
            const size_t at = static_cast<size_t>(y) * cx + x;
            (*shown)[at] = bit(sy, sx) == 0;
            // Source positions come from the mask's size, so a smaller colour bitmap is checked
            // here; pixels beyond it stay black.
            if (!colour_bits.empty() && colour.bmBitsPixel == 32 && sy < colour.bmHeight && sx < colour.bmWidth) {
                // The bytes lie in the order blue, green, red and are put together as 0x00RRGGBB.
                const BYTE* p = &colour_bits[static_cast<size_t>(sy) * colour.bmWidthBytes + static_cast<size_t>(sx) * 4];
                (*colours)[at] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            } else if (!colour_bits.empty() && colour.bmBitsPixel == 1) {
                // One-bit colour has no palette here: a set bit is white, a clear one black.
                const int b = (colour_bits[static_cast<size_t>(sy) * colour.bmWidthBytes + sx / 8] >> (7 - sx % 8)) & 1;
                (*colours)[at] = b ? 0xFFFFFF : 0;
            } else if (stacked) {
                (*colours)[at] = bit(sy + height, sx) ? 0xFFFFFF : 0;
            }
        }
    return true;
}

// ---------------------------------------------------------------- list view

struct Column {
    std::u16string text;
    // Stays 0 until an insert, LVM_SETCOLUMNW or LVM_SETCOLUMNWIDTH gives a width.
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

struct Row {
    // May be shorter than the column list, since new columns do not pad it; TextOf grows it when
    // needed, and Paint takes a missing text as empty.
    std::vector<std::u16string> texts;  // one per column, the item's own first
    // An index into the small image list; a negative value draws no image.
    int image = -1;
    LPARAM param = 0;
    // LVIS_ bits. Changes after the insert go through ChangeState, so that the parent is asked and
    // told.
    UINT state = 0;
};

// Kept per window and fetched through CommonState. Notifications can re-enter ListViewProc and
// change it, so a row reference or index must be checked again after SendNotify.
struct ListViewState : ControlState {
    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD ex_style = 0;
    // Indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE; Paint draws from the small one.
    HIMAGELIST images[3] = {};
    bool redraw = true;
    bool focused = false;
    // Index of the first row drawn under the header; RowRect and RowAt both count from it.
    int top = 0;
};

// The floor of 17 also keeps the height positive, which matters because RowAt and the page
// calculations divide by it.
int RowHeight(HWND h) {
    return std::max(FontPixels(h) + Scale(5), 17);
}

// Zero without a header, so the row geometry can add it in either case.
int HeaderHeight(HWND h) {
    return (StyleOf(h) & LVS_NOCOLUMNHEADER) ? 0 : FontPixels(h) + Scale(8);
}

// While redraw is off changes mark nothing; WM_SETREDRAW invalidates the whole window when it is
// turned on again.
void Repaint(HWND h, const ListViewState& s) {
    if (s.redraw) InvalidateRect(h, nullptr, TRUE);
}

// Changes a row's state the way a user or a program does: LVN_ITEMCHANGING may
// refuse; LVN_ITEMCHANGED follows with the old and new state.
bool ChangeState(HWND h, ListViewState& s, int index, UINT state, UINT mask) {
    Row& row = s.rows[static_cast<size_t>(index)];
    const UINT old = row.state;
    // Bits outside the mask survive: a selected and focused row (3) with state 0 and mask
    // LVIS_SELECTED (2) stays focused (1).
    const UINT next = (old & ~mask) | (state & mask);
    // An unchanged state counts as success and sends no notification.
    if (next == old) return true;
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.uNewState = next;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = row.param;
    if (SendNotify(h, LVN_ITEMCHANGING, &nm.hdr) != 0) return false;
    // The parent may have deleted rows while it was asked. The row is therefore checked and looked
    // up afresh, and `row` is not used after this point.
    if (index >= static_cast<int>(s.rows.size())) return false;
    s.rows[static_cast<size_t>(index)].state = next;
    NMLISTVIEW done = nm;
    // Sent once the state is stored, so a parent that queries the row from its handler sees the
    // new value.
    SendNotify(h, LVN_ITEMCHANGED, &done.hdr);
    Repaint(h, s);
    return true;
}

// Sets the state of one row (or every row for -1), keeping single selection and the
// one focused row.
bool SetState(HWND h, ListViewState& s, int index, UINT state, UINT mask) {
    // LVIS_FOCUSED is taken out of the mask because a single row may hold the focus. The size is
    // read again on each turn, as handlers may delete rows, and a refusal by the parent does not
    // change the result.
    if (index == -1) {
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (i < s.rows.size()) ChangeState(h, s, static_cast<int>(i), state, mask & ~LVIS_FOCUSED);
        return true;
    }
    if (index < 0 || index >= static_cast<int>(s.rows.size())) return false;
    // The other rows lose the focus first, so the parent hears of the loss before the gain.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (static_cast<int>(i) != index && (s.rows[i].state & LVIS_FOCUSED))
                ChangeState(h, s, static_cast<int>(i), 0, LVIS_FOCUSED);
    // Under LVS_SINGLESEL a new selection first clears the old one; without that style the others
    // stay selected.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (StyleOf(h) & LVS_SINGLESEL))
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (static_cast<int>(i) != index && (s.rows[i].state & LVIS_SELECTED))
                ChangeState(h, s, static_cast<int>(i), 0, LVIS_SELECTED);
    return ChangeState(h, s, index, state, mask);
}

void CopyText(const std::u16string& text, LPWSTR out, int room) {
    if (out == nullptr || room <= 0) return;
    // `room` counts the terminator, so "Name" with room for 4 comes out as "Nam".
    const size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
}

// Gives a text that can be read or written, growing the row to cover all columns and `sub`. A
// sub-item beyond the last column is thus stored too. The reference holds until the row's texts
// are resized; `sub` must not be negative.
std::u16string& TextOf(ListViewState& s, Row& row, int sub) {
    const size_t want = std::max<size_t>(s.columns.size(), static_cast<size_t>(sub) + 1);
    if (row.texts.size() < want) row.texts.resize(want);
    return row.texts[static_cast<size_t>(sub)];
}

int TextWidth(HWND h, const std::u16string& text) {
    // A memory DC is enough, since DT_CALCRECT measures into the rectangle and draws nothing.
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 0, 0};
    DrawTextColour(dc, text, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX, 0, h);
    DeleteDC(dc);
    return r.right - r.left;
}

// Sums the widths to the left. Passing the column count gives the total: widths 100 and 60 give
// 160 for column 2.
int ColumnLeft(const ListViewState& s, int column) {
    int x = 0;
    for (int i = 0; i < column && i < static_cast<int>(s.columns.size()); ++i) x += s.columns[static_cast<size_t>(i)].width;
    return x;
}

RECT RowRect(HWND h, const ListViewState& s, int index) {
    RECT client;
    GetClientRect(h, &client);
    // Rows above `top` come out above the header's lower edge. With header 20, height 17 and top
    // 3, row 5 starts at 20 + 2 * 17 = 54.
    const int y = HeaderHeight(h) + (index - s.top) * RowHeight(h);
    // The row spans the client area or the columns, whichever is wider.
    const int right = std::max(static_cast<int>(client.right), ColumnLeft(s, static_cast<int>(s.columns.size())));
    return {0, y, right, y + RowHeight(h)};
}

// The reverse of RowRect, by height alone: with header 20, height 17 and top 3, y = 60 gives 3 +
// 40 / 17 = 5. The header and the space below the last row give -1.
int RowAt(HWND h, const ListViewState& s, int y) {
    if (y < HeaderHeight(h)) return -1;
    const int index = s.top + (y - HeaderHeight(h)) / RowHeight(h);
    return index < static_cast<int>(s.rows.size()) ? index : -1;
}

void Paint(HWND h, ListViewState& s, HDC dc) {
    RECT client;
    GetClientRect(h, &client);
    // The whole background is filled first, so empty space and cells without text need no drawing
    // of their own.
    FillColour(dc, client, GetSysColor(COLOR_WINDOW));
    const int header = HeaderHeight(h);
    if (header > 0) {
        FillColour(dc, {0, 0, client.right, header}, GetSysColor(COLOR_BTNFACE));
        for (size_t c = 0; c < s.columns.size(); ++c) {
            const int left = ColumnLeft(s, static_cast<int>(c));
            // Four pixels are left free on each side, as in the row cells, so titles and texts end
            // alike.
            RECT cell{left + 4, 0, left + s.columns[c].width - 4, header};
            DrawTextColour(dc, s.columns[c].text, &cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX,
                           GetSysColor(COLOR_BTNTEXT), h);
            // A one-pixel divider in the column's last pixel column.
            FillColour(dc, {left + s.columns[c].width - 1, 2, left + s.columns[c].width, header - 2},
                       GetSysColor(COLOR_BTNSHADOW));
        }
        FillColour(dc, {0, header - 1, client.right, header}, GetSysColor(COLOR_BTNSHADOW));
    }
    const bool full_row = (s.ex_style & LVS_EX_FULLROWSELECT) != 0;
    // Without the focus the selection is hidden unless LVS_SHOWSELALWAYS is set; then it appears
    // in the button colour instead of the highlight colour.
    const bool show_selection = s.focused || (StyleOf(h) & LVS_SHOWSELALWAYS);
    HIMAGELIST small = s.images[LVSIL_SMALL];
    // Kept free in each row once a small image list is set, even where a row has no image, so that
    // the texts line up.
    const int icon_room = small != nullptr ? small->cx + 2 : 0;
    for (int i = s.top; i < static_cast<int>(s.rows.size()); ++i) {
        const RECT r = RowRect(h, s, i);
        // Rows below the client area are not drawn; a partly visible last row still is.
        if (r.top >= client.bottom) break;
        const Row& row = s.rows[static_cast<size_t>(i)];
        const bool selected = (row.state & LVIS_SELECTED) && show_selection;
        // With no columns the item's own text gets the full width.
        const int first_width = s.columns.empty() ? client.right : s.columns[0].width;
        const COLORREF back = s.focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
        const COLORREF fore = s.focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
        if (selected) {
            // The band begins after the icon room, so the image keeps its normal background.
            RECT band = full_row ? RECT{2 + icon_room, r.top, r.right, r.bottom} : RECT{2 + icon_room, r.top, first_width, r.bottom};
            FillColour(dc, band, back);
        }
        // Centred in the row: a height of 20 with a 16-pixel image leaves 2 pixels above it.
        if (small != nullptr && row.image >= 0) DrawImage(small, row.image, dc, 2, r.top + (RowHeight(h) - small->cy) / 2);
        // At least one cell, so items still show their text before a column has been added.
        const size_t columns = std::max<size_t>(1, s.columns.size());
        for (size_t c = 0; c < columns; ++c) {
            const int left = c == 0 ? 2 + icon_room : ColumnLeft(s, static_cast<int>(c));
            const int right = s.columns.empty() ? client.right : ColumnLeft(s, static_cast<int>(c) + 1);
            RECT cell{left + 4, r.top, right - 4, r.bottom};
            const std::u16string text = c < row.texts.size() ? row.texts[c] : std::u16string();
            // Without full-row selection the band covers the first column, so the sub-items keep
            // the normal text colour.
            const bool in_band = selected && (full_row || c == 0);
            DrawTextColour(dc, text, &cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX,
                           in_band ? fore : GetSysColor(COLOR_WINDOWTEXT), h);
        }
        // The frame needs both the row's focused state and the keyboard focus on the control.
        if ((row.state & LVIS_FOCUSED) && s.focused)
            FrameColour(dc, {2 + icon_room, r.top, full_row ? r.right : first_width, r.bottom}, GetSysColor(COLOR_WINDOWTEXT));
    }
    // A bordered list view without window scroll bars draws its sunken edge itself (the
    // frame round the bars draws it otherwise).
    WindowRef w = Peek(h);
    if (w && !ShowsWindowBars(*w) && ((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE)))
        SunkenBorder(dc, client);
}

// A click on a row: with Ctrl the row's selection toggles, otherwise it becomes the
// only selected row; it takes the focus state either way.
void ClickRow(HWND h, ListViewState& s, int index, bool toggle) {
    if (index < 0) {
        // A click on empty space clears the selection, but with Ctrl it leaves the selection
        // alone. The focused row stays as it was.
        if (!toggle) SetState(h, s, -1, 0, LVIS_SELECTED);
        return;
    }
    // LVS_SINGLESEL makes Ctrl count for nothing, since a toggle could leave two rows selected.
    if (!toggle || (StyleOf(h) & LVS_SINGLESEL)) {
        // The others are cleared before the clicked row is selected, so the parent sees the
        // deselections first.
        for (size_t i = 0; i < s.rows.size(); ++i)
            if (static_cast<int>(i) != index && (s.rows[i].state & LVIS_SELECTED))
                ChangeState(h, s, static_cast<int>(i), 0, LVIS_SELECTED);
        SetState(h, s, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
        // The mask below names both bits, so a 0 here deselects the row while it still takes the
        // focus.
        const UINT selected = (s.rows[static_cast<size_t>(index)].state & LVIS_SELECTED) ? 0 : LVIS_SELECTED;
        SetState(h, s, index, selected | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

// Also sent with index -1, which tells the parent that the click hit no row.
void Activate(HWND h, UINT code, int index, POINT at) {
    NMITEMACTIVATE nm{};
    nm.iItem = index;
    nm.ptAction = at;
    SendNotify(h, code, &nm.hdr);
}

// Fills the fields the mask asks for. Image, param and state belong to the whole row, so they are
// the same for each sub-item.
bool GetItem(ListViewState& s, LVITEMW* item) {
    if (item == nullptr || item->iItem < 0 || item->iItem >= static_cast<int>(s.rows.size()) || item->iSubItem < 0)
        return false;
    Row& row = s.rows[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) CopyText(TextOf(s, row, item->iSubItem), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_IMAGE) item->iImage = row.image;
    if (item->mask & LVIF_PARAM) item->lParam = row.param;
    // Reports just the bits the caller named in stateMask.
    if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
    return true;
}

}  // namespace

bool DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y) {
    if (!Live(list) || index < 0 || index >= static_cast<int>(list->colours.size())) return false;
    // The DC's bitmap is read once, drawn on and written back.
    HBITMAP probe = CreateBitmap(1, 1, 1, 1, nullptr);
    // SelectObject returns the bitmap selected before, which is how the DC's own one is found; it
    // is put back at once so that the probe can be deleted.
    HGDIOBJ current = SelectObject(dc, probe);
    if (current != nullptr) SelectObject(dc, current);
    DeleteObject(probe);
    BITMAP bm{};
    // The pixel arithmetic below assumes 4 bytes per pixel, so another depth is refused before
    // anything is changed.
    if (current == nullptr || GetObjectW(current, sizeof bm, &bm) == 0 || bm.bmBitsPixel != 32) return false;
    // Rows of 32-bit pixels need no padding, so the width times 4 is the stride.
    std::vector<BYTE> bytes(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
    if (GetBitmapBits(static_cast<HBITMAP>(current), static_cast<LONG>(bytes.size()), bytes.data()) !=
        static_cast<LONG>(bytes.size()))
        return false;
    const auto& colours = list->colours[static_cast<size_t>(index)];
    const auto& shown = list->shown[static_cast<size_t>(index)];
    // A list made without ILC_MASK draws its images as full rectangles, and `shown` is ignored.
    const bool masked = (list->flags & ILC_MASK) != 0;
    for (int row = 0; row < list->cy; ++row)
        for (int column = 0; column < list->cx; ++column) {
            const size_t at = static_cast<size_t>(row) * list->cx + column;
            const int px = x + column, py = y + row;
            // Clipping by pixel lets an image hang over any edge of the bitmap, negative positions
            // included.
            if ((masked && !shown[at]) || px < 0 || py < 0 || px >= bm.bmWidth || py >= bm.bmHeight) continue;
            BYTE* p = &bytes[(static_cast<size_t>(py) * bm.bmWidth + px) * 4];
            p[0] = static_cast<BYTE>(colours[at]);
            p[1] = static_cast<BYTE>(colours[at] >> 8);
            p[2] = static_cast<BYTE>(colours[at] >> 16);
        }
    BITMAPINFO info{};
    // The negative height declares the rows top-down, the order in which GetBitmapBits delivered
    // them.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBits(dc, static_cast<HBITMAP>(current), 0, static_cast<UINT>(bm.bmHeight), bytes.data(), &info, DIB_RGB_COLORS);
    return true;
}

LRESULT CALLBACK ListViewProc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = CommonState<ListViewState>(h);
    // Without state there is nothing to work on, so the message goes to the default handling.
    if (s == nullptr) return DefWindowProcW(h, message, wparam, lparam);
    const int count = static_cast<int>(s->rows.size());
    switch (message) {
    case LVM_GETITEMCOUNT: return count;
    case LVM_INSERTCOLUMNW: {
        const auto* c = reinterpret_cast<const LVCOLUMNW*>(lparam);
        if (c == nullptr) return -1;
        // An index past the end appends the column; the position really used is returned.
        const int at = std::clamp(static_cast<int>(wparam), 0, static_cast<int>(s->columns.size()));
        Column column;
        if ((c->mask & LVCF_TEXT) && c->pszText != nullptr) column.text = View(c->pszText);
        if (c->mask & LVCF_WIDTH) column.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT) column.fmt = c->fmt;
        s->columns.insert(s->columns.begin() + at, std::move(column));
        // Sub-item texts move with their column (the first column keeps the item's text).
        for (Row& row : s->rows)
            if (at > 0 && static_cast<size_t>(at) <= row.texts.size()) row.texts.insert(row.texts.begin() + at, u"");
        Repaint(h, *s);
        return at;
    }
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
        auto* c = reinterpret_cast<LVCOLUMNW*>(lparam);
        const int at = static_cast<int>(wparam);
        // Setting and getting share this check. `at` must be an existing column, as neither
        // message creates one.
        if (c == nullptr || at < 0 || at >= static_cast<int>(s->columns.size())) return FALSE;
        Column& column = s->columns[static_cast<size_t>(at)];
        if (message == LVM_SETCOLUMNW) {
            if ((c->mask & LVCF_TEXT) && c->pszText != nullptr) column.text = View(c->pszText);
            if (c->mask & LVCF_WIDTH) column.width = std::max(0, c->cx);
            if (c->mask & LVCF_FMT) column.fmt = c->fmt;
            Repaint(h, *s);
        } else {
            if (c->mask & LVCF_TEXT) CopyText(column.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH) c->cx = column.width;
            if (c->mask & LVCF_FMT) c->fmt = column.fmt;
        }
        return TRUE;
    }
    case LVM_DELETECOLUMN: {
        const int at = static_cast<int>(wparam);
        if (at < 0 || at >= static_cast<int>(s->columns.size())) return FALSE;
        s->columns.erase(s->columns.begin() + at);
        // Sub-item texts go with their column. Deleting column 0 leaves the rows' texts as they
        // are, since the first one is the item's own.
        for (Row& row : s->rows)
            if (at > 0 && static_cast<size_t>(at) < row.texts.size()) row.texts.erase(row.texts.begin() + at);
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        const int at = static_cast<int>(wparam);
        return at >= 0 && at < static_cast<int>(s->columns.size()) ? s->columns[static_cast<size_t>(at)].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        const int at = static_cast<int>(wparam);
        if (at < 0 || at >= static_cast<int>(s->columns.size())) return FALSE;
        // The low word is sign-extended, so that 0xFFFF becomes -1, LVSCW_AUTOSIZE, rather than
        // 65535.
        int width = static_cast<int>(static_cast<short>(LOWORD(lparam)));
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
            // The title counts towards the width just for LVSCW_AUTOSIZE_USEHEADER; the row texts
            // count in both modes.
            width = width == LVSCW_AUTOSIZE_USEHEADER ? TextWidth(h, s->columns[static_cast<size_t>(at)].text) : 0;
            for (Row& row : s->rows) width = std::max(width, TextWidth(h, TextOf(*s, row, at)));
            // Adds the cell margins, and the icon room in column 0: a widest text of 80 with
            // 16-pixel images gives 80 + 12 + 18 = 110.
            width += 12 + (at == 0 && s->images[LVSIL_SMALL] != nullptr ? s->images[LVSIL_SMALL]->cx + 2 : 0);
        }
        s->columns[static_cast<size_t>(at)].width = std::max(0, width);
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        // An insert makes a whole row; sub-item texts are set afterwards.
        if (item == nullptr || item->iSubItem != 0) return -1;
        // Positions out of range are pulled in, so a large iItem appends the row.
        const int at = std::clamp(item->iItem, 0, count);
        Row row;
        row.texts.resize(std::max<size_t>(1, s->columns.size()));
        if ((item->mask & LVIF_TEXT) && item->pszText != nullptr) row.texts[0] = View(item->pszText);
        if (item->mask & LVIF_IMAGE) row.image = item->iImage;
        if (item->mask & LVIF_PARAM) row.param = item->lParam;
        // Of the state, the selected and focused bits are taken, and those just where stateMask
        // names them.
        if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask & (LVIS_SELECTED | LVIS_FOCUSED);
        s->rows.insert(s->rows.begin() + at, std::move(row));
        NMLISTVIEW nm{};
        nm.iItem = at;
        // Sent after the row is in place, so the parent can already query it.
        SendNotify(h, LVN_INSERTITEM, &nm.hdr);
        Repaint(h, *s);
        return at;
    }
    case LVM_SETITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        if (item == nullptr || item->iItem < 0 || item->iItem >= count || item->iSubItem < 0) return FALSE;
        Row& row = s->rows[static_cast<size_t>(item->iItem)];
        // A null text leaves the old one in place here, whereas LVM_SETITEMTEXTW clears it.
        if ((item->mask & LVIF_TEXT) && item->pszText != nullptr) TextOf(*s, row, item->iSubItem) = View(item->pszText);
        if (item->iSubItem == 0) {
            if (item->mask & LVIF_IMAGE) row.image = item->iImage;
            if (item->mask & LVIF_PARAM) row.param = item->lParam;
            // Comes last because its notifications may change the rows, after which `row` may no
            // longer be valid.
            if (item->mask & LVIF_STATE) SetState(h, *s, item->iItem, item->state, item->stateMask);
        }
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_GETITEMW: return GetItem(*s, reinterpret_cast<LVITEMW*>(lparam)) ? TRUE : FALSE;
    case LVM_SETITEMTEXTW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        const int index = static_cast<int>(wparam);
        if (item == nullptr || index < 0 || index >= count || item->iSubItem < 0) return FALSE;
        TextOf(*s, s->rows[static_cast<size_t>(index)], item->iSubItem) = item->pszText != nullptr ? View(item->pszText) : u"";
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lparam);
        const int index = static_cast<int>(wparam);
        if (item == nullptr || index < 0 || index >= count || item->iSubItem < 0) return 0;
        const std::u16string& text = TextOf(*s, s->rows[static_cast<size_t>(index)], item->iSubItem);
        CopyText(text, item->pszText, item->cchTextMax);
        // The number of characters copied, without the terminator: 3 for "Name" with cchTextMax 4.
        return item->cchTextMax > 0 ? static_cast<LRESULT>(std::min(text.size(), static_cast<size_t>(item->cchTextMax - 1))) : 0;
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        if (item == nullptr) return FALSE;
        // The row comes from wparam, not from iItem; -1 applies the change to all rows.
        return SetState(h, *s, static_cast<int>(wparam), item->state, item->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE: {
        const int index = static_cast<int>(wparam);
        if (index < 0 || index >= count) return 0;
        return s->rows[static_cast<size_t>(index)].state & static_cast<UINT>(lparam);
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(s->rows.begin(), s->rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM: {
        const UINT want = static_cast<UINT>(LOWORD(lparam)) & (LVNI_SELECTED | LVNI_FOCUSED);
        // The search begins after the given row, so -1 starts at row 0 and feeding each result
        // back in walks through the matches.
        for (int i = std::max(0, static_cast<int>(wparam) + 1); i < count; ++i) {
            const UINT state = s->rows[static_cast<size_t>(i)].state;
            // A row must have all the states asked for; with neither asked for, the next row
            // matches.
            if (((want & LVNI_SELECTED) && !(state & LVIS_SELECTED)) || ((want & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)))
                continue;
            return i;
        }
        return -1;
    }
    case LVM_DELETEITEM: {
        const int index = static_cast<int>(wparam);
        if (index < 0 || index >= count) return FALSE;
        NMLISTVIEW nm{};
        nm.iItem = index;
        nm.lParam = s->rows[static_cast<size_t>(index)].param;
        // Sent while the row still exists, so the parent can read it and release what its lParam
        // refers to.
        SendNotify(h, LVN_DELETEITEM, &nm.hdr);
        // The handler may have removed rows itself, hence the second check of the index.
        if (index < static_cast<int>(s->rows.size())) s->rows.erase(s->rows.begin() + index);
        // Keeps the first visible row inside the shortened list; an empty list gives 0.
        s->top = std::clamp(s->top, 0, std::max(0, static_cast<int>(s->rows.size()) - 1));
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_DELETEALLITEMS: {
        NMLISTVIEW all{};
        all.iItem = -1;
        // A non-zero answer to LVN_DELETEALLITEMS spares the per-row notifications.
        const bool quiet = SendNotify(h, LVN_DELETEALLITEMS, &all.hdr) != 0;
        if (!quiet)
            for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
                NMLISTVIEW nm{};
                nm.iItem = i;
                nm.lParam = s->rows[static_cast<size_t>(i)].param;
                SendNotify(h, LVN_DELETEITEM, &nm.hdr);
            }
        // Runs after the notifications, so the parent can still read each row while it is told
        // about it.
        s->rows.clear();
        s->top = 0;
        Repaint(h, *s);
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        // wparam is unsigned, so this one comparison keeps the array index in range.
        if (wparam > LVSIL_STATE) return 0;
        HIMAGELIST old = s->images[wparam];
        s->images[wparam] = reinterpret_cast<HIMAGELIST>(lparam);
        Repaint(h, *s);
        // The old list is handed back, not destroyed, so from here on it is the caller's concern.
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wparam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s->images[wparam]) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = s->ex_style;
        // A zero mask means that all style bits are replaced by lparam; otherwise the bits outside
        // the mask stay.
        const DWORD mask = wparam != 0 ? static_cast<DWORD>(wparam) : 0xFFFFFFFF;
        s->ex_style = (s->ex_style & ~mask) | (static_cast<DWORD>(lparam) & mask);
        Repaint(h, *s);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->ex_style;
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        const int index = static_cast<int>(wparam);
        if (r == nullptr || index < 0 || index >= count) return FALSE;
        // The caller passes the wanted part in `left`, so it must be read before the rectangle is
        // overwritten.
        const int code = r->left;
        *r = RowRect(h, *s, index);
        const int icon = s->images[LVSIL_SMALL] != nullptr ? s->images[LVSIL_SMALL]->cx + 2 : 0;
        if (code == LVIR_ICON) r->right = r->left + 2 + icon;
        if (code == LVIR_LABEL) {
            // The label runs from the icon room to the end of the first column, or across the row
            // when there are no columns.
            r->left = 2 + icon;
            r->right = s->columns.empty() ? r->right : s->columns[0].width;
        }
        return TRUE;
    }
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: {
        RECT client;
        GetClientRect(h, &client);
        // Counts whole rows; a partly visible one at the bottom is left out.
        return std::max(0, (static_cast<int>(client.bottom) - HeaderHeight(h)) / RowHeight(h));
    }
    case LVM_ENSUREVISIBLE: {
        const int index = static_cast<int>(wparam);
        if (index < 0 || index >= count) return FALSE;
        RECT client;
        GetClientRect(h, &client);
        // At least 1, so a window too low for a whole row can still be scrolled to one.
        const int page = std::max(1, (static_cast<int>(client.bottom) - HeaderHeight(h)) / RowHeight(h));
        if (index < s->top) s->top = index;
        // Scrolls just far enough to make the row the last on the page: index 12 with a page of 10
        // gives top 3, showing rows 3 to 12.
        if (index >= s->top + page) s->top = index - page + 1;
        Repaint(h, *s);
        return TRUE;
    }
    case WM_DESTROY:
        // The list owns its image lists unless they are shared.
        if (!(StyleOf(h) & LVS_SHAREIMAGELISTS))
            for (HIMAGELIST& list : s->images) {
                if (list != nullptr) ImageList_Destroy(list);
                // Cleared so that a message arriving later does not find a destroyed list.
                list = nullptr;
            }
        return 0;
    case WM_SETREDRAW:
        s->redraw = wparam != 0;
        if (s->redraw) InvalidateRect(h, nullptr, TRUE);
        return 0;
    // Asks the dialog manager to leave the arrow keys to the list instead of moving between
    // controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS: {
        // Set before the notification and the repaint, as Paint picks the selection colours from
        // it.
        s->focused = true;
        NMHDR nm{};
        SendNotify(h, NM_SETFOCUS, &nm);
        Repaint(h, *s);
        return 0;
    }
    case WM_KILLFOCUS: {
        s->focused = false;
        NMHDR nm{};
        SendNotify(h, NM_KILLFOCUS, &nm);
        Repaint(h, *s);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!IsWindowEnabled(h)) return 0;
        // Focus comes first, so NM_SETFOCUS reaches the parent before the changes the click makes.
        if (GetFocus() != h) SetFocus(h);
        const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const int index = RowAt(h, *s, at.y);
        // The second press of a double click passes through here too, so with Ctrl it toggles the
        // row once more.
        ClickRow(h, *s, index, (wparam & MK_CONTROL) != 0);
        // Sent after the selection has changed, so the parent's click handler reads the new one.
        Activate(h, message == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, index, at);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // A right click is reported to the parent but changes neither selection nor focus.
        Activate(h, NM_RCLICK, RowAt(h, *s, at.y), at);
        return 0;
    }
    case WM_KEYDOWN: {
        // -1 stands for no focused row; the arrow calculations below rely on that value.
        int focus = -1;
        for (int i = 0; i < count; ++i)
            if (s->rows[static_cast<size_t>(i)].state & LVIS_FOCUSED) focus = i;
        int next = focus;
        // With no focused row this gives -1 + 1 = 0, the first row; in an empty list it stays -1
        // and nothing happens.
        if (wparam == VK_DOWN) next = std::min(count - 1, focus + 1);
        // In an empty list this gives row 0, which SetState and LVM_ENSUREVISIBLE both refuse.
        if (wparam == VK_UP) next = std::max(0, focus - 1);
        if (wparam == VK_HOME) next = 0;
        if (wparam == VK_END) next = count - 1;
        if (wparam == VK_RETURN) {
            NMHDR nm{};
            SendNotify(h, NM_RETURN, &nm);
        }
        if (next != focus && next >= 0) {
            // Moving by key selects like a plain click, so the row reached becomes the selection.
            ClickRow(h, *s, next, false);
            SendMessageW(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        Paint(h, *s, dc);
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
    }
}

// Turns a script step into mouse messages for the control. It answers 1 when they are posted, 0
// with a reason in `why` when a row is not found, and -1 when the step is not one it handles.
int ListViewStep(HWND control, const std::string& verb, const std::vector<std::string>& args, std::string* why) {
    auto* s = CommonState<ListViewState>(control);
    if (verb != "choose" && verb != "dblclick" && verb != "click") return -1;
    if (verb == "click" || (verb == "dblclick" && args.size() == 1)) return -1;  // a plain click at the centre
    // choose ID #n | "text" [more rows with Ctrl]; dblclick ID #n.
    std::vector<int> rows;
    // args[0] is the control's ID, so the rows start at 1.
    for (size_t a = 1; a < args.size(); ++a) {
        int index = -1;
        if (args[a].size() > 1 && args[a][0] == '#') {
            // Row numbers count from 0: "#2" is the third row.
            index = std::atoi(args[a].c_str() + 1);
        } else if (!args[a].empty() && args[a][0] == '"') {
            // The argument still carries its opening quote, which is cut off before the
            // comparison.
            const std::u16string want = ToUtf16(args[a].substr(1));
            // The item's own text must match in full. The loop does not stop at a match, so among
            // equal texts the last row is taken.
            for (size_t i = 0; i < s->rows.size(); ++i)
                if (!s->rows[i].texts.empty() && s->rows[i].texts[0] == want) index = static_cast<int>(i);
        }
        if (index < 0 || index >= static_cast<int>(s->rows.size())) {
            *why = "no such row " + args[a];
            return 0;
        }
        rows.push_back(index);
    }
    // Sent, not posted: the scrolling must be done before RowRect works out the click positions
    // below.
    SendMessageW(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(rows.front()), FALSE);
    for (size_t i = 0; i < rows.size(); ++i) {
        RECT r = RowRect(control, *s, rows[i]);
        // Halfway down the row, which is what RowAt goes by; the x position does not affect which
        // row is hit.
        const LPARAM at = MAKELPARAM(r.left + 30, (r.top + r.bottom) / 2);
        // Rows after the first are clicked with Ctrl, which adds them to the selection. Naming a
        // row twice therefore deselects it again.
        const WPARAM keys = MK_LBUTTON | (i > 0 ? MK_CONTROL : 0);
        PostMessageW(control, WM_LBUTTONDOWN, keys, at);
        PostMessageW(control, WM_LBUTTONUP, 0, at);
        if (verb == "dblclick") {
            // A press and release come before this one, so the control sees the usual order of a
            // double click: NM_CLICK first, then NM_DBLCLK.
            PostMessageW(control, WM_LBUTTONDBLCLK, keys, at);
            PostMessageW(control, WM_LBUTTONUP, 0, at);
        }
    }
    return 1;
}

// Writes the state as one line for scripts to compare, such as columns=["Name":120] rows=[{"a" "b"
// image=0 selected}]. The texts are those stored in the row, so there may be fewer or more of them
// than columns.
std::string DescribeListView(HWND control) {
    auto* s = CommonState<ListViewState>(control);
    std::ostringstream out;
    out << " columns=[";
    for (size_t c = 0; c < s->columns.size(); ++c)
        out << (c ? ", " : "") << '"' << ToUtf8(s->columns[c].text) << "\":" << s->columns[c].width;
    out << "] rows=[";
    for (size_t i = 0; i < s->rows.size(); ++i) {
        out << (i ? ", " : "") << "{";
        for (size_t t = 0; t < s->rows[i].texts.size(); ++t)
            out << (t ? " " : "") << '"' << ToUtf8(s->rows[i].texts[t]) << '"';
        if (s->rows[i].image >= 0) out << " image=" << s->rows[i].image;
        if (s->rows[i].state & LVIS_SELECTED) out << " selected";
        if (s->rows[i].state & LVIS_FOCUSED) out << " focused";
        out << "}";
    }
    out << "]";
    return out.str();
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    // The limits bound the pixel buffers to 256 x 256 per image and keep ReadIcon's arithmetic on
    // cx and cy small.
    if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256 || initial < 0 || grow < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new _IMAGELIST;
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->grow = grow;
    // Reserves space only; the list still starts with no images, whatever `initial` says.
    list->colours.reserve(static_cast<size_t>(initial));
    std::lock_guard lock(ListsMutex());
    // Registered once its fields are filled in, since from here on the handle passes Live.
    LiveLists().insert(list);
    return list;
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST list) {
    {
        std::lock_guard lock(ListsMutex());
        // Erasing is both the test and the claim: if two calls race for one list, a single call
        // gets past here and deletes it.
        if (list == nullptr || LiveLists().erase(list) == 0) return FALSE;
    }
    delete list;
    return TRUE;
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    // -1 is let through because it means append; other indexes must name an existing image.
    if (!Live(list) || index < -1 || index >= static_cast<int>(list->colours.size())) return -1;
    std::vector<uint32_t> colours;
    std::vector<bool> shown;
    // The pixels are read before the list is touched, so an unreadable icon leaves it as it was.
    // The list keeps its own copy at its own size and does not hold on to the icon.
    if (!ReadIcon(icon, list->cx, list->cy, &colours, &shown)) return -1;
    if (index == -1) {
        list->colours.push_back(std::move(colours));
        list->shown.push_back(std::move(shown));
        return static_cast<int>(list->colours.size()) - 1;
    }
    list->colours[static_cast<size_t>(index)] = std::move(colours);
    list->shown[static_cast<size_t>(index)] = std::move(shown);
    return index;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST list) {
    // An unknown handle gives 0, the same as an empty list.
    return Live(list) ? static_cast<int>(list->colours.size()) : 0;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    // Both outputs are required; on failure neither is written.
    if (!Live(list) || cx == nullptr || cy == nullptr) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST list, int index) {
    if (!Live(list) || index < -1 || index >= static_cast<int>(list->colours.size())) return FALSE;
    // -1 empties the list but keeps the list itself usable.
    if (index == -1) {
        list->colours.clear();
        list->shown.clear();
    } else {
        // Later images move down by one, while image numbers already stored in list view rows stay
        // as they are.
        list->colours.erase(list->colours.begin() + index);
        list->shown.erase(list->shown.begin() + index);
    }
    return TRUE;
}

// The drawing style is not looked at; whether the mask applies depends on the list's ILC_MASK
// flag.
BOOL WINAPI ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    return DrawImage(list, index, dc, x, y) ? TRUE : FALSE;
}
