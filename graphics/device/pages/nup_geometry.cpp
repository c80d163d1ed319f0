// N-up, booklet and poster geometry: where a logical page lands on the sheet. Cell
// transforms are built in device units with y upward; every computed value is stored
// as a float so it is rounded to single precision the same way on every path. Zero
// sizes are refused before any division, so no transform carries NaN or infinity.
#include <algorithm>
#include <cmath>

#include "device/jobs/job_flow.h"

namespace kelv::graphics {
namespace {

float Device(double tenth_mm, double resolution) {
    return resolution == 0 ? 0.0f : static_cast<float>(tenth_mm * resolution / 254.0);
}

// The page and the sheet of an N-up layout or a booklet cell, in device units. Paper
// blocks are kept in the paper's own terms, so a landscape page lies across its block.
template <class Placed>
void PlacePageAndSheet(Placed* o, const PaperBlock& p, const PaperBlock& s, bool across, double rx, double ry) {
    o->page_width = Device(across ? p.length : p.width, rx);
    o->page_height = Device(across ? p.width : p.length, ry);
    o->x0 = Device(across ? p.v_offset : p.h_offset, rx);
    o->x1 = o->x0 + Device(across ? p.printable_length : p.printable_width, rx);
    o->y0 = Device(across ? p.h_offset : p.v_offset, ry);
    o->y1 = o->y0 + Device(across ? p.printable_width : p.printable_length, ry);
    o->sheet_width = Device(s.width, rx);
    o->sheet_length = Device(s.length, ry);
    o->sheet_left = Device(s.h_offset, rx);
    o->sheet_right = o->sheet_left + Device(s.printable_width, rx);
    o->sheet_lower = Device(s.v_offset, ry);
    o->sheet_upper = o->sheet_lower + Device(s.printable_length, ry);
}

AffineMatrix Translate(float x, float y) { return AffineMatrix{{1, 0, 0, 1, x, y}}; }

void AdjustBindingMargin(NupLayout* l, int side) {
    int edge = -1;
    if (l->sheet_orientation == 1) {
        const int edges[5] = {-1, 1, 2, 3, 0};
        edge = edges[std::clamp(l->binding_position, 0, 4)];
    } else {
        const int edges[5] = {-1, 0, 3, 1, 2};
        edge = edges[std::clamp(l->binding_position, 0, 4)];
    }
    if (edge < 0) return;
    float offset = l->binding_front;
    const bool back = side % 2 == 0;
    const bool turns = ((l->binding_position == 1 || l->binding_position == 2) && l->duplex_layout == 2) ||
                       ((l->binding_position == 3 || l->binding_position == 4) && l->duplex_layout == 1);
    if (back && turns) {
        edge = 3 - edge;
        offset = l->binding_back;
    }
    float move = 0;
    switch (edge) {
        case 0: move = std::max(0.0f, offset - l->sheet_left); break;
        case 3: move = std::max(0.0f, offset - (l->sheet_width - l->sheet_right)); break;
        case 1: move = std::max(0.0f, offset - (l->sheet_length - l->sheet_upper)); break;
        case 2: move = std::max(0.0f, offset - l->sheet_lower); break;
        default: break;
    }
    if (move == 0) return;
    // The near edge moves in; unless the page is fitted, the far edge moves with it.
    const bool shift = !l->fit_to_page;
    switch (edge) {
        case 0: l->sheet_left += move; if (shift) l->sheet_right += move; break;
        case 3: l->sheet_right -= move; if (shift) l->sheet_left -= move; break;
        case 1: l->sheet_upper -= move; if (shift) l->sheet_lower -= move; break;
        case 2: l->sheet_lower += move; if (shift) l->sheet_upper += move; break;
        default: break;
    }
}

float PrintableW(const NupLayout& l) { return l.x1 - l.x0; }
float PrintableH(const NupLayout& l) { return l.y1 - l.y0; }

float ComputeCellScale(const NupLayout& l, float cell_w, float cell_h) {
    if (l.scaling) return 1.0f;
    const float a = l.page_orientation == 1 ? PrintableW(l) : PrintableH(l);
    const float b = l.page_orientation == 1 ? PrintableH(l) : PrintableW(l);
    const float c = l.landscape == l.effective_landscape ? cell_h : cell_w;
    const float d = l.landscape == l.effective_landscape ? cell_w : cell_h;
    return std::min(c / a, d / b);
}

AffineMatrix PlaceCell(const NupLayout& l, int cell, float s, float* k_out) {
    AffineMatrix m{};
    if (l.landscape == 0 && l.page_orientation == 1) {
        m = AffineMatrix{{0, 1, -1, 0, l.y1, -l.x1}};
    } else if (l.landscape == 1 && l.page_orientation == 0) {
        m = AffineMatrix{{0, -1, 1, 0, -l.y0, l.x0}};
    } else {
        m = Translate(-l.x0, -l.y1);
    }
    MultiplyMatrix(&m, AffineMatrix{{s, 0, 0, s, 0, 0}});
    const int state = CellOrderState(l.nup, l.effective_landscape, l.nup_order);
    const int cells = l.columns * l.rows;
    const int t = (cell - 1) % cells;
    int u = 0, v = 0;
    CellPosition(state, t, l.columns, l.rows, &u, &v);
    const float w = (l.sheet_right - l.sheet_left) / static_cast<float>(l.columns);
    const float h = (l.sheet_upper - l.sheet_lower) / static_cast<float>(l.rows);
    const float left = static_cast<float>(u) * w + l.sheet_left;
    const float lower = static_cast<float>(v) * h + l.sheet_lower;
    const float upper = static_cast<float>(v + 1) * h + l.sheet_lower;
    const float k = ComputeCellScale(l, w, h);
    *k_out = k;
    MultiplyMatrix(&m, l.effective_landscape ? AffineMatrix{{0, k, -k, 0, left, lower}}
                                             : AffineMatrix{{k, 0, 0, k, left, upper}});
    return m;
}

AffineMatrix AlignInCell(const NupLayout& l, float s, int side, float k) {
    int a = l.cell_alignment;
    if (side % 2 == 0 && l.duplex_layout != 0) {
        const bool swap_pairs = (l.duplex_layout == 2 && l.effective_landscape == 0) ||
                                (l.duplex_layout == 1 && l.effective_landscape == 1);
        const int swapped[4] = {1, 0, 3, 2};
        const int mirrored[4] = {3, 2, 1, 0};
        if (a < 4) a = swap_pairs ? swapped[a] : mirrored[a];
    }
    float fx = 0, fy = 0;
    if (l.effective_landscape == 0) {
        const float dirs[5][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {1, -1}};
        fx = dirs[a][0], fy = dirs[a][1];
    } else {
        const float dirs[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 1}};
        fx = dirs[a][0], fy = dirs[a][1];
    }
    float p = PrintableW(l), q = PrintableH(l);
    if ((l.page_orientation == 1) != (l.cell_rotated == 1)) std::swap(p, q);
    float free_x = (l.sheet_right - l.sheet_left) / static_cast<float>(l.columns) - s * p * k;
    float free_y = (l.sheet_upper - l.sheet_lower) / static_cast<float>(l.rows) - s * q * k;
    if (a == 4) free_x /= 2, free_y /= 2;
    return Translate(free_x * fx, free_y * fy);
}

}  // namespace

void SetIdentityMatrix(AffineMatrix* m) { *m = AffineMatrix{{1, 0, 0, 1, 0, 0}}; }

void MultiplyMatrix(AffineMatrix* a, const AffineMatrix& b) {
    const float* x = a->m;
    const float* y = b.m;
    const AffineMatrix c{{static_cast<float>(double(x[0]) * y[0] + double(x[1]) * y[2]),
                          static_cast<float>(double(x[0]) * y[1] + double(x[1]) * y[3]),
                          static_cast<float>(double(x[2]) * y[0] + double(x[3]) * y[2]),
                          static_cast<float>(double(x[2]) * y[1] + double(x[3]) * y[3]),
                          static_cast<float>(double(x[4]) * y[0] + double(x[5]) * y[2] + y[4]),
                          static_cast<float>(double(x[4]) * y[1] + double(x[5]) * y[3] + y[5])}};
    *a = c;
}

int BuildNupLayout(const PageGeometry& g, NupLayout* out) {
    const double rx = g.resolution_x, ry = g.resolution_y;
    const PaperBlock& p = g.page_paper;
    const PaperBlock& s = g.sheet_paper;
    const PageLayout& l = g.layout;
    if (rx == 0 || ry == 0 || p.printable_width == 0 || p.printable_length == 0 || s.printable_width == 0 ||
        s.printable_length == 0 || l.columns == 0 || l.rows == 0)
        return -1;
    NupLayout n{};
    PlacePageAndSheet(&n, p, s, g.page_orientation == 1, rx, ry);
    if (l.nup_in_booklet) {
        // The cells fill the booklet cell: half the sheet, scaled back to a sheet-sized page.
        float rect[4] = {}, size[2] = {};
        if (LayoutBookletCellRect(g, rect, size) != 0) return -1;
        n.sheet_width = size[0], n.sheet_length = size[1];
        n.sheet_left = rect[0], n.sheet_upper = rect[1], n.sheet_right = rect[2], n.sheet_lower = rect[3];
    }
    n.rotation_180 = l.rotation_180;
    n.scaling = l.scaling;
    n.scale_percent = l.scale_percent;
    n.page_orientation = g.page_orientation;
    n.sheet_orientation = 0;
    n.landscape = l.landscape;
    n.duplex_layout = l.duplex_layout;
    n.nup_order = l.nup_order;
    n.nup = l.nup;
    n.cell_rotated = l.cell_rotated;
    n.columns = l.columns;
    n.rows = l.rows;
    n.effective_landscape = l.effective_landscape;
    n.binding_position = l.binding_position;
    n.binding_front = Device(l.binding_front, rx);
    n.binding_back = Device(l.binding_back, rx);
    n.fit_to_page = l.fit_to_page;
    n.cell_alignment = l.cell_alignment;
    const bool landscape = g.page_orientation == 1;
    n.margin_left = Device(landscape ? p.bottom : p.left, rx);
    n.margin_right = Device(landscape ? p.top : p.right, rx);
    n.margin_upper = Device(landscape ? p.left : p.top, ry);
    n.margin_lower = Device(landscape ? p.right : p.bottom, ry);
    n.shift_mode = l.shift_mode;
    n.shift_x = Device(l.shift_x, rx);
    n.shift_y = Device(l.shift_y, ry);
    *out = n;
    return 0;
}

float ComputePageScale(const NupLayout& l) {
    if (l.scaling) return l.scale_percent / 100.0f;
    const float a = l.page_orientation == 1 ? PrintableW(l) : PrintableH(l);
    const float b = l.page_orientation == 1 ? PrintableH(l) : PrintableW(l);
    float c = l.sheet_right - l.sheet_left, d = l.sheet_upper - l.sheet_lower;
    if (l.sheet_orientation == 1) std::swap(c, d);
    if (l.cell_rotated) return std::min(c * 1.4142135f / a, d * 0.5f * 1.4142135f / b);
    return std::min(d / a, c / b);
}

int CellOrderState(int nup, int effective_landscape, int order) {
    if (nup == 1) return 4;
    if (nup == 2) {
        const bool first = order == 1 || order == 3 || order == 4;
        if (effective_landscape) return first ? 1 : 5;
        return first ? 5 : 1;
    }
    if (order >= 3 && order <= 6) {
        static const int kLandscape[4] = {1, 0, 5, 4};
        static const int kPortrait[4] = {4, 5, 6, 7};
        return effective_landscape ? kLandscape[order - 3] : kPortrait[order - 3];
    }
    return 4;  // orders 0-2 never come with 4 and more cells
}

void CellPosition(int state, int t, int c, int r, int* u, int* v) {
    switch (state) {
        case 0: *u = t % c, *v = t / c; break;
        case 1: *u = t / r, *v = t % r; break;
        case 2: *u = c - 1 - t % c, *v = t / c; break;
        case 3: *u = c - 1 - t / r, *v = t % r; break;
        case 4: *u = t % c, *v = r - 1 - t / c; break;
        case 5: *u = t / r, *v = r - 1 - t % r; break;
        case 6: *u = c - 1 - t % c, *v = r - 1 - t / c; break;
        default: *u = c - 1 - t / r, *v = r - 1 - t % r; break;
    }
}

int RotatesPage(int code, int landscape) {
    return (code == 1 && landscape) || (code == 2 && !landscape) || code == 3 ? 1 : 0;
}

int BuildNupCellMatrix(const NupLayout& layout, int cell, int side, AffineMatrix* out) {
    if (out == nullptr || cell < 1 || layout.columns <= 0 || layout.rows <= 0) return -1;
    NupLayout l = layout;
    AffineMatrix m;
    SetIdentityMatrix(&m);
    const bool landscape = l.page_orientation == 1;
    const float margin = landscape ? l.margin_lower : l.margin_left;
    const float upper = landscape ? l.margin_left : l.margin_upper;
    MultiplyMatrix(&m, Translate(margin - l.x0, l.page_height - l.y1 - upper));
    if (l.binding_position != 0) AdjustBindingMargin(&l, side);
    if (l.shift_mode != 0) {
        const bool rotated_count = l.nup == 2 || l.nup == 8 || l.nup == 32;
        float dx = l.shift_x, dy = l.shift_y;
        if (!((l.landscape == 0 && !rotated_count) || (l.landscape == 1 && rotated_count))) dx = -l.shift_y, dy = l.shift_x;
        l.sheet_left += dx, l.sheet_right += dx, l.sheet_lower += dy, l.sheet_upper += dy;
    }
    if (RotatesPage(l.rotation_180, l.page_orientation)) MultiplyMatrix(&m, AffineMatrix{{-1, 0, 0, -1, l.x1 + l.x0, l.y0 + l.y1}});
    const float s = l.scaling ? ComputePageScale(l) : 1.0f;
    float k = 1;
    MultiplyMatrix(&m, PlaceCell(l, cell, s, &k));
    MultiplyMatrix(&m, AlignInCell(l, s, side, k));
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    *out = m;
    return 0;
}

// ---- booklet arithmetic -----------------------------------------------------------------------

uint16_t BookletSideCount(int a, int b, int f) {
    if (f == 0 || a != 0) return static_cast<uint16_t>(2 * ((b - a + 4) / 4));
    return static_cast<uint16_t>(2 * ((b + 6) / 4) - 1);
}

int IsBookletDivisionComplete(int a, int b, int k, int f) {
    if (k == 0) return 2;
    if (f == 0 || a != 0) return b - a + 1 >= 4 * k ? 1 : 2;
    return b + 1 >= 4 * k - 2 ? 1 : 2;
}

int SplitBookletSubsets(int n, int reverse, int k, int (*pairs)[2], int slots) {
    if (n <= 0 || k <= 0) return 0;
    const int sheets = (n + 3) / 4;
    const int m = (sheets + k - 1) / k;
    if (pairs == nullptr) return m;
    int first = 0;
    for (int i = 0; i < m && i < slots; ++i) {
        const int count = sheets / m + (i < sheets % m ? 1 : 0);
        const int last = std::min(count * 4 + first - 1, n - 1);
        const int slot = reverse ? std::min(m, slots) - 1 - i : i;
        pairs[slot][0] = first;
        pairs[slot][1] = last;
        first = last + 1;
    }
    return m;
}

int BookletPagePosition(int a, int b, int i, int d, int e, int r, int f) {
    const int g = BookletSideCount(a, b, f);
    int page = 0;
    if (!r) {
        const int c = a == 0 && g == i + 1 && f ? 1 : 0;
        const bool test = (((i + c) % 2 == 1) != (d == 1)) == (e == 1);
        page = test ? a + g + i : a + g - i - 1;
    } else {
        const int c = a == 0 && f && i != 0 ? 1 : 0;
        const bool test = (((i + c) % 2 == 1) != (d == 1)) != (e == 1);
        page = test ? a + 2 * g - i - 1 : a + i;
    }
    return page > b ? -100 : page;
}

// ---- quarter turns, booklet fit and poster tiles ----------------------------------------------

void RotateQuarterLeft(AffineMatrix* m, const NupLayout& l) {
    // (x, y) -> (upper + left - y, x + lower - left).
    MultiplyMatrix(m, AffineMatrix{{0, 1, -1, 0, l.sheet_upper + l.sheet_left, l.sheet_lower - l.sheet_left}});
}

void RotateQuarterRight(AffineMatrix* m, const NupLayout& l) {
    // (x, y) -> (y + right - upper, upper + left - x).
    MultiplyMatrix(m, AffineMatrix{{0, -1, 1, 0, l.sheet_right - l.sheet_upper, l.sheet_upper + l.sheet_left}});
}

int PosterTileOffset(AffineMatrix* out, const PosterGeometry& g, int n) {
    if (out == nullptr || g.c1 <= 0 || g.c2 <= 0 || n < 0 || n >= g.c1 * g.c2) return -1;
    const int xi = g.order ? n % g.c1 : n / g.c2;
    const int yi = g.order ? n / g.c1 : n % g.c2;
    const float x = g.start[0] + static_cast<float>(xi) * g.step[0];
    const float y = g.start[1] + static_cast<float>(yi) * g.step[1];
    if (x < 0 || y < 0) return -1;
    // Walk n steps over the grid from the start: along the running axis up to its last
    // position, then back to its start and one step on the other.
    const int run = g.order ? 0 : 1, other = 1 - run;
    const int count[2] = {g.c1, g.c2};
    int at[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        if (at[0] == count[0] - 1 && at[1] == count[1] - 1) break;
        if (at[run] < count[run] - 1) {
            ++at[run];
        } else {
            at[run] = 0;
            ++at[other];
        }
    }
    const float walked[2] = {g.start[0] + static_cast<float>(at[0]) * g.step[0],
                             g.start[1] + static_cast<float>(at[1]) * g.step[1]};
    if (walked[0] != x || walked[1] != y) return -1;
    // Each walked position must lie between the start and the last position.
    for (int a = 0; a < 2; ++a) {
        const float lo = std::min(g.start[a], g.last[a]), hi = std::max(g.start[a], g.last[a]);
        if (walked[a] < lo - 0.01f || walked[a] > hi + 0.01f) return -1;
    }
    AffineMatrix m = g.base;
    m.m[4] = static_cast<float>(double(m.m[4]) - double(x) * g.scale[0]);
    m.m[5] = static_cast<float>(double(m.m[5]) - double(y) * g.scale[1]);
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    *out = m;
    return 0;
}

}  // namespace kelv::graphics

// ---- booklet cells ------------------------------------------------------------------------------

namespace kelv::graphics {

int BookletRotationCode(int page, int rotated, int alignment) {
    if (page % 2 != 0) {
        static const int kRotated[4] = {3, 2, 1, 0};
        static const int kUpright[4] = {1, 0, 3, 2};
        if (alignment < 0 || alignment > 3) return 4;
        return rotated ? kRotated[alignment] : kUpright[alignment];
    }
    return alignment >= 0 && alignment <= 4 ? alignment : 4;
}

float BookletFitScale(float width, float height) {
    if (width <= 0 || height <= 0) return 0;
    return std::min(width / height, height * 0.5f / width);
}

int BookletCellRect(float resolution, const PaperBlock& sheet, int x_offset, int y_offset, int shift, float rect[4],
                    float size[2]) {
    if (rect == nullptr || size == nullptr || resolution <= 0) return -1;
    const float g = Device(sheet.printable_width, resolution);
    const float h = Device(sheet.printable_length, resolution);
    const float f = BookletFitScale(g, h);
    if (f <= 0) return -1;
    const float across = h * 0.5f / f;
    const float along = g / f;
    const float left = Device(x_offset, resolution);
    const float lower = Device(y_offset, resolution);
    const float moved = Device(shift, resolution) / f;
    rect[0] = left;
    rect[1] = lower + along;
    rect[2] = left + across - moved;
    rect[3] = lower;
    size[0] = Device(sheet.left + sheet.right, resolution) + across - moved;
    size[1] = Device(sheet.top + sheet.bottom, resolution) + along;
    return 0;
}

int LayoutBookletCellRect(const PageGeometry& g, float rect[4], float size[2]) {
    // The cell's printable area starts at the sheet's own left and lower margins, so the
    // cell is a page with the sheet's margins; while the booklet cell items are on, their
    // binding offset (item 324) narrows it from the far side. Item 1292 acts later, when
    // the cell is placed on its half (BookletCellMatrix).
    const PageLayout& l = g.layout;
    const int shift = l.booklet_cell ? l.booklet_cell_offset : 0;
    return BookletCellRect(static_cast<float>(g.resolution_x), g.sheet_paper, g.sheet_paper.left,
                           g.sheet_paper.bottom, shift, rect, size);
}

int BuildBookletCell(BookletCell* out, const JobOptions& options, const PageGeometry& g, int order, int binding2,
                     int page) {
    const double rx = g.resolution_x, ry = g.resolution_y;
    const PaperBlock& p = g.page_paper;
    const PaperBlock& s = g.sheet_paper;
    const bool cells = g.layout.nup_in_booklet != 0;
    if (out == nullptr || rx == 0 || ry == 0 || s.printable_width == 0 || s.printable_length == 0 ||
        (!cells && (p.printable_width == 0 || p.printable_length == 0)))
        return -1;
    BookletCell c{};
    const bool landscape = !cells && g.page_orientation == 1;
    PlacePageAndSheet(&c, p, s, landscape, rx, ry);
    if (cells) {
        // The page placed is the booklet cell holding the N-up cells, upright.
        float rect[4] = {}, size[2] = {};
        if (LayoutBookletCellRect(g, rect, size) != 0) return -1;
        c.page_width = size[0], c.page_height = size[1];
        c.x0 = rect[0], c.y1 = rect[1], c.x1 = rect[2], c.y0 = rect[3];
        c.margin_left = rect[0], c.margin_right = size[0] - rect[2];
        c.margin_upper = size[1] - rect[1], c.margin_lower = rect[3];
        if (g.layout.booklet_cell) {
            c.binding_offset = Device(g.layout.booklet_cell_offset, rx);
            c.item_1292 = g.layout.booklet_cell_1292;
        }
    } else {
        c.margin_left = Device(landscape ? p.bottom : p.left, rx);
        c.margin_right = Device(landscape ? p.top : p.right, rx);
        c.margin_upper = Device(landscape ? p.left : p.top, ry);
        c.margin_lower = Device(landscape ? p.right : p.bottom, ry);
    }
    c.resolution_x = static_cast<float>(rx);
    c.resolution_y = static_cast<float>(ry);
    c.order = order;
    c.binding2 = binding2;
    c.rotation_180 = g.layout.rotation_180;
    c.landscape = landscape ? 1 : 0;
    c.shift_mode = g.layout.shift_mode;
    c.shift_x = Device(g.layout.shift_x, rx);
    c.shift_y = Device(g.layout.shift_y, ry);
    // The booklet cell takes the near corner for binding 1 and the far one for binding 2.
    const int alignment = cells ? (g.layout.booklet_binding == 2 ? 2 : 0) : g.layout.cell_alignment;
    c.rotation_code = BookletRotationCode(page, c.landscape, alignment);
    c.nup = options.nup;
    *out = c;
    return 0;
}

int BookletCellMatrix(AffineMatrix* out, const BookletCell& c) {
    if (out == nullptr || c.resolution_x <= 0 || c.resolution_y <= 0) return -1;
    const float page_w = c.x1 - c.x0, page_h = c.y1 - c.y0;
    if (!(page_w > 0 && page_h > 0 && c.sheet_right > c.sheet_left && c.sheet_upper > c.sheet_lower)) return -1;
    const bool cells = c.nup > 1;
    // The layout sees the sheet turned a quarter, y downward like the page content: its
    // length runs across from the sheet's top edge, its width along from its right edge.
    NupLayout l{};
    l.page_width = c.page_width;
    l.page_height = c.page_height;
    l.x0 = c.x0, l.x1 = c.x1, l.y0 = c.y0, l.y1 = c.y1;
    l.sheet_width = c.sheet_length;
    l.sheet_length = c.sheet_width;
    l.sheet_left = c.sheet_length - c.sheet_upper;
    l.sheet_right = c.sheet_length - c.sheet_lower;
    l.sheet_lower = c.sheet_width - c.sheet_right;
    l.sheet_upper = c.sheet_width - c.sheet_left;
    if (cells && c.item_1292 && c.binding_offset > 0) {
        // The cell's binding offset, at the cell's scale, comes off its near edges.
        const float f = BookletFitScale(c.sheet_right - c.sheet_left, c.sheet_upper - c.sheet_lower);
        if (!(f > 0)) return -1;
        const float trim = c.binding_offset / f;
        l.sheet_left += trim;
        l.sheet_lower += trim;
        if (!(l.sheet_right > l.sheet_left && l.sheet_upper > l.sheet_lower)) return -1;
    }
    l.rotation_180 = c.rotation_180;
    l.page_orientation = c.landscape;
    l.landscape = c.landscape;
    l.effective_landscape = c.landscape;
    l.nup = 1;
    l.columns = l.rows = 1;
    l.cell_alignment = c.rotation_code;
    l.margin_left = c.margin_left, l.margin_right = c.margin_right;
    l.margin_upper = c.margin_upper, l.margin_lower = c.margin_lower;
    l.shift_mode = c.shift_mode, l.shift_x = c.shift_x, l.shift_y = c.shift_y;
    // The page is fitted into its half of the sheet; the rotation code then moves it to
    // the half its page number names.
    const float fit = ComputeCellScale(l, (l.sheet_right - l.sheet_left) / 2, l.sheet_upper - l.sheet_lower);
    if (!(fit > 0) || !std::isfinite(fit)) return -1;
    l.scaling = 1;
    l.scale_percent = fit * 100.0f;
    // A page content starts at the page's printable corner; the N-up cells of a booklet
    // cell come in the cell's own frame, y upward, and are turned down like a content.
    AffineMatrix m = cells ? AffineMatrix{{1, 0, 0, -1, 0, c.page_height}} : Translate(c.x0, c.y0);
    AffineMatrix cell{};
    if (BuildNupCellMatrix(l, 1, 1, &cell) != 0) return -1;
    MultiplyMatrix(&m, cell);
    if (c.binding2) {
        AffineMatrix centre{};
        if (cells) {
            // The rotation code has already put the cell on the other half: the half turn
            // about the printable area brings it back, upside down.
            centre = Translate((l.sheet_left + l.sheet_right) / 2, (l.sheet_lower + l.sheet_upper) / 2);
        } else {
            // A half turn about the placed page: the page keeps its half and turns upside down.
            centre = AffineMatrix{{1, 0, 0, 1, page_w / 2, page_h / 2}};
            MultiplyMatrix(&centre, m);
        }
        MultiplyMatrix(&m, AffineMatrix{{-1, 0, 0, -1, 2 * centre.m[4], 2 * centre.m[5]}});
    }
    MultiplyMatrix(&m, AffineMatrix{{0, 1, -1, 0, c.sheet_width, 0}});
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    // N-up cells are turned to points with their own stored transforms, when replayed.
    if (cells) {
        *out = m;
        return 0;
    }
    // Down the sheet from its top edge to points up from its lower edge.
    return MakeDeviceToPointTransform(&m, out, c.resolution_x, c.resolution_y, c.sheet_length * 72.0f / c.resolution_y,
                                      0, 0) != 0
               ? -1
               : 0;
}

}  // namespace kelv::graphics
