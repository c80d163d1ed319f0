// Drawing on memory DCs with real pixels: the DC's state (colours, modes, origins,
// SaveDC), pens, brushes (solid, hatched, pattern), lines and shapes, regions and clip
// regions, and block transfers with any ternary raster operation, converting between
// colour and monochrome the way Windows does. Everything runs under the object table's
// lock, straight on the bitmap the DC holds. Printer DCs are not in the table: these
// calls refuse them, except FillRect and the block transfers, which have their own paths
// to the driver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine_objects.h"
#include "gdi_table.h"
#include "win/kernel.h"
#include "win/user.h"

namespace kelv::platform::gfx {
namespace {

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
// DevicePoints refuses longer point lists, which bounds the work of one Polyline or Polygon call
// while the table's lock is held.
constexpr int kMaxPoints = 1 << 16;
constexpr LONG kMaxExtent = 1 << 15;  // larger shapes and blits are refused

int g_display_dpi = 96;
int g_display_bits = 32;
// Both hooks may stay null: DcForeground then answers 1 and NotifyPaletteChanged does nothing.
PaletteChangedHook g_palette_hook = nullptr;
DcWindowHook g_foreground_hook = nullptr;

// The top byte of the COLORREF is dropped here, so a palette-index colour must go through
// ResolveColor first. RGB(255, 128, 0) is 0x000080FF as a COLORREF and comes out as 0x00FF8000.
uint32_t Pixel(COLORREF c) {  // 0x00BBGGRR -> 0x00RRGGBB
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

COLORREF FromPixel(uint32_t p) {
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A DC being drawn on: its state, the bitmap it holds, the clip.
struct Canvas {
    // Both pointers lead into the object table, so a Canvas may be used only while the table's
    // lock is held.
    Object* dc = nullptr;
    Bitmap* target = nullptr;

    // Takes device units. The bitmap bounds are tested first, so a true answer also means that Get
    // and Set on the target stay inside the bitmap. A clip that is set but has no rectangles hides
    // every pixel.
    bool Visible(LONG x, LONG y) const {
        if (x < 0 || y < 0 || x >= target->width || y >= target->height) return false;
        return !dc->dc.has_clip || RectsContain(dc->dc.clip, x, y);
    }
    // Maps logical to device units by shifting alone: window origin 10 and viewport origin 3 take
    // x = 12 to 12 - 10 + 3 = 5. GetClipBox applies the inverse, so the two must change together.
    POINT Device(LONG x, LONG y) const {
        const DcState& s = dc->dc;
        return POINT{x - s.window_org.x + s.viewport_org.x, y - s.window_org.y + s.viewport_org.y};
    }
};

// Fills the canvas from a DC handle; the caller must already hold the table's lock. A handle that
// is no DC sets the last error, while a DC without a findable bitmap just gives false.
bool OpenCanvas(HDC handle, Canvas* canvas) {
    canvas->dc = Find(handle, Kind::kDc);
    if (canvas->dc == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    Object* bitmap = Find(canvas->dc->dc.bitmap, Kind::kBitmap);
    if (bitmap == nullptr) return false;
    canvas->target = &bitmap->bitmap;
    return true;
}

// The result of a binary raster operation (R2_*) for pen P over destination D.
uint32_t Rop2(int rop2, uint32_t p, uint32_t d) {
    // R2_* codes start at 1; less one, they are a four-row truth table whose bit i says whether
    // the result is 1 for P = bit 1 of i and D = bit 0 of i. R2_XORPEN is 7, so the table is 0110:
    // rows 1 (P 0, D 1) and 2 (P 1, D 0) give 1, which is P ^ D.
    const unsigned code = static_cast<unsigned>(rop2 - 1) & 0xF;
    uint32_t out = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (code & (1u << i)) out |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    // The complements above also set the top byte, which is no part of a pixel and is cut off
    // here.
    return out & 0xFFFFFF;
}

// The result of a ternary raster operation for pattern P, source S, destination D.
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
    // The third byte of the code is an eight-row truth table indexed by P * 4 + S * 2 + D. SRCCOPY
    // has 0xCC there, so rows 2, 3, 6 and 7 give 1: exactly those with S = 1, whatever P and D
    // are.
    const unsigned code = (rop >> 16) & 0xFF;
    uint32_t out = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code & (1u << i)) out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return out & 0xFFFFFF;
}

bool RopUsesSource(DWORD rop) {
    // Compares each truth-table row with S = 0 to its partner two rows up with S = 1; any
    // difference means the source matters. SRCCOPY: 0x33 ^ 0xCC = 0xFF, and masked with 0x33 it is
    // not zero. PATCOPY: 0x3C ^ 0xF0 = 0xCC, and masked with 0x33 it is zero.
    return (((rop >> 2) ^ rop) & 0x330000) != 0;
}
bool RopUsesPattern(DWORD rop) {
    // The same test for P, whose rows lie four apart. PATCOPY gives 0x0F ^ 0xF0 = 0xFF, not zero
    // under the mask 0x0F; SRCCOPY gives 0x0C ^ 0xCC = 0xC0, which is zero under it.
    return (((rop >> 4) ^ rop) & 0x0F0000) != 0;
}

// The 8 x 8 hatch patterns: a set bit draws the hatch colour.
bool HatchBit(ULONG_PTR hatch, LONG x, LONG y) {
    // The mask also folds negative offsets into 0..7 (-1 becomes 7), so the hatch runs on without
    // a seam to the left of and above the brush origin.
    x &= 7;
    y &= 7;
    switch (hatch) {
        case HS_HORIZONTAL: return y == 4;
        case HS_VERTICAL: return x == 4;
        case HS_FDIAGONAL: return x == y;
        case HS_BDIAGONAL: return x == 7 - y;
        case HS_CROSS: return x == 4 || y == 4;
        default: return x == y || x == 7 - y;  // HS_DIAGCROSS
    }
}

// The brush's colour at device pixel (x, y); false where the brush leaves the pixel alone
// (a hollow brush, a transparent hatch background).
bool BrushPixel(const Canvas& c, HGDIOBJ brush_handle, LONG x, LONG y, uint32_t* out) {
    // Hatches and patterns are anchored at the brush origin in device units, not at the shape
    // being filled, so neighbouring shapes filled with one brush line up.
    const DcState& s = c.dc->dc;
    Object* brush = Find(brush_handle, Kind::kBrush);
    // A handle outside the table may still be a system-colour brush, which is looked up by its
    // value; anything else paints nothing.
    if (brush == nullptr) {
        COLORREF system = 0;
        if (!SystemBrushColor(static_cast<HBRUSH>(brush_handle), &system)) return false;
        *out = Pixel(system);
        return true;
    }
    switch (brush->brush_style) {
        case BS_SOLID:
            *out = Pixel(ResolveColor(*c.dc, brush->color));
            return true;
        case BS_HATCHED:
            if (HatchBit(brush->hatch, x - s.brush_org.x, y - s.brush_org.y)) {
                *out = Pixel(ResolveColor(*c.dc, brush->color));
                return true;
            }
            // Between hatch lines the background mode decides: TRANSPARENT leaves the pixel as it
            // is, otherwise the DC's background colour is painted.
            if (s.bk_mode == TRANSPARENT) return false;
            *out = Pixel(ResolveColor(*c.dc, s.bk_color));
            return true;
        case BS_PATTERN: {
            const Bitmap& p = brush->bitmap;
            LONG px = (x - s.brush_org.x) % p.width, py = (y - s.brush_org.y) % p.height;
            // The remainder of a negative number is negative in C++: one pixel left of the origin
            // of an 8 wide pattern gives -1, which becomes column 7. Without this, Get would be
            // asked for a column outside the pattern.
            if (px < 0) px += p.width;
            if (py < 0) py += p.height;
            const uint32_t v = p.Get(px, py);
            // A monochrome pattern has no colours of its own: 0 bits take the DC's text colour and
            // the others its background colour, read at drawing time, so changing them on the DC
            // changes what the same brush paints.
            if (p.bits_per_pixel == 1)
                *out = Pixel(ResolveColor(*c.dc, v != 0 ? s.bk_color : s.text_color));
            else
                *out = v;
            return true;
        }
        default:
            return false;
    }
}

// One pixel of a pen or brush: through the DC's ROP2, within the clip.
void Plot(const Canvas& c, LONG x, LONG y, uint32_t color) {
    // This check has to come before Get and Set, since callers such as Line and Stamp may pass
    // points off the bitmap or outside the clip.
    if (!c.Visible(x, y)) return;
    const int rop2 = c.dc->dc.rop2;
    // R2_COPYPEN ignores the destination, so the read of the old pixel is skipped for it.
    c.target->Set(x, y, rop2 == R2_COPYPEN ? color : Rop2(rop2, color, c.target->Get(x, y)));
}

// Paints the pixels x0 up to but not including x1 of row y, in device units. The span is cut to
// the bitmap before the loop, so a far too wide span costs no more than one row of pixels; the
// clip is left to Plot.
void FillSpan(const Canvas& c, LONG y, LONG x0, LONG x1, HGDIOBJ brush) {
    x0 = std::max<LONG>(x0, 0);
    x1 = std::min<LONG>(x1, c.target->width);
    if (y < 0 || y >= c.target->height || x0 >= x1) return;
    // A solid or system-colour brush is the same at every pixel: looked up once.
    const Object* object = Find(brush, Kind::kBrush);
    // A handle that is not in the table can only be a system-colour brush, which is one colour
    // too, so it shares this path with solid brushes. Hatched and pattern brushes have to be asked
    // for each pixel.
    if (object == nullptr || object->brush_style == BS_SOLID) {
        uint32_t color;
        if (!BrushPixel(c, brush, x0, y, &color)) return;
        for (LONG x = x0; x < x1; ++x) Plot(c, x, y, color);
        return;
    }
    for (LONG x = x0; x < x1; ++x) {
        uint32_t color;
        if (BrushPixel(c, brush, x, y, &color)) Plot(c, x, y, color);
    }
}

struct PenInfo {
    // The default is a pen that draws nothing, which is what CurrentPen returns for PS_NULL and
    // for a pen handle it can't find.
    bool null = true;
    int width = 1;
    UINT style = PS_SOLID;
    uint32_t color = 0;
};

PenInfo CurrentPen(const Canvas& c) {
    PenInfo info;
    Object* pen = Find(c.dc->dc.pen, Kind::kPen);
    if (pen == nullptr || (pen->pen.lopnStyle & 0xF) == PS_NULL) return info;
    info.null = false;
    // The low four bits hold the line style; other bits of the stored style are ignored when
    // drawing.
    info.style = pen->pen.lopnStyle & 0xF;
    // Width 0 is a one-pixel pen, so it is raised to 1.
    info.width = std::max<LONG>(1, pen->pen.lopnWidth.x);
    info.color = Pixel(ResolveColor(*c.dc, pen->pen.lopnColor));
    return info;
}

// Dash patterns of cosmetic pens, in pixels on and off.
bool DashOn(UINT style, long step) {
    // The lengths alternate on, off, on, off, starting with on; DashOn relies on this by treating
    // even indices as drawn. An odd number of entries would break the rhythm at the wrap.
    static const int kDash[] = {18, 6};
    static const int kDot[] = {3, 3};
    static const int kDashDot[] = {9, 6, 3, 6};
    static const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    const int* pattern = nullptr;
    size_t n = 0;
    switch (style) {
        case PS_DASH: pattern = kDash, n = 2; break;
        case PS_DOT: pattern = kDot, n = 2; break;
        case PS_DASHDOT: pattern = kDashDot, n = 4; break;
        case PS_DASHDOTDOT: pattern = kDashDotDot, n = 6; break;
        default: return true;
    }
    int period = 0;
    for (size_t i = 0; i < n; ++i) period += pattern[i];
    // Finds the place within one period, then walks the lengths. PS_DASHDOT has the period 24, so
    // step 40 is at 16: past the 9 on (7 left), past the 6 off (1 left), inside the 3 on, hence
    // drawn.
    long at = step % period;
    for (size_t i = 0; i < n; ++i) {
        if (at < pattern[i]) return i % 2 == 0;
        at -= pattern[i];
    }
    return true;
}

void Stamp(const Canvas& c, LONG x, LONG y, const PenInfo& pen) {
    if (pen.width <= 1) {
        Plot(c, x, y, pen.color);
        return;
    }
    // A round stamp as wide as the pen, centred on the point; only its part on the
    // bitmap is walked, so a pen of any width costs at most the bitmap's pixels.
    const double r = pen.width / 2.0;
    // The offsets run from lo to hi inclusive. A width of 5 gives -2..2 and a radius of 2.5:
    // offset (2, 1) has the square distance 5, within 6.25, while the corner (2, 2) has 8 and is
    // left out. For even widths the extra pixel goes right and down: width 4 gives -1..2.
    const LONG lo = -(pen.width - 1) / 2, hi = pen.width / 2;
    const LONG y0 = std::max<LONG>(lo, -y), y1 = std::min<LONG>(hi, c.target->height - 1 - y);
    const LONG x0 = std::max<LONG>(lo, -x), x1 = std::min<LONG>(hi, c.target->width - 1 - x);
    for (LONG dy = y0; dy <= y1; ++dy)
        for (LONG dx = x0; dx <= x1; ++dx)
            if (double(dx) * dx + double(dy) * dy <= r * r) Plot(c, x + dx, y + dy, pen.color);
}

// A line in device units without its last point, as LineTo draws it; `step` carries
// the dash phase from one segment to the next.
void Line(const Canvas& c, POINT a, POINT b, const PenInfo& pen, long* step) {
    // A null pen returns before the dash phase moves.
    if (pen.null) return;
    // Only one-pixel pens are dashed; a wider pen draws solid whatever its style. PS_INSIDEFRAME
    // counts as solid.
    const bool styled = pen.width <= 1 && pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME;
    const uint32_t gap = Pixel(ResolveColor(*c.dc, c.dc->dc.bk_color));
    LONG x = a.x, y = a.y;
    const LONG dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    // Integer line stepping: err balances the two axes, with dy kept negative. From (0, 0) to (4,
    // 2), dx = 4, dy = -2 and err starts at 2; the points drawn are (0, 0), (1, 1), (2, 1) and (3,
    // 2), and (4, 2) is left out. When both ends are equal, the loop draws nothing.
    LONG err = dx + dy;
    while (x != b.x || y != b.y) {
        if (!styled || DashOn(pen.style, *step))
            Stamp(c, x, y, pen);
        else if (c.dc->dc.bk_mode == OPAQUE)
            Plot(c, x, y, gap);
        // Gap pixels count as well, so the phase measures the distance along the line and not the
        // pixels drawn.
        ++*step;
        // Both tests below need the error as it was before this step, so it is taken once; the
        // first update would otherwise change the outcome of the second.
        const LONG e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    if (pen.width > 1) Stamp(c, b.x, b.y, pen);  // round end
}

// Scan-line fill of a polygon in device units: pixel centres inside by the fill mode.
void FillPolygon(const Canvas& c, const std::vector<POINT>& points, HGDIOBJ brush, int mode) {
    // Fewer than three points enclose nothing. Polygon accepts two, in which case just its outline
    // is drawn.
    if (points.size() < 3) return;
    LONG top = points[0].y, bottom = points[0].y;
    for (const POINT& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    top = std::max<LONG>(top, 0);
    bottom = std::min<LONG>(bottom, c.target->height);
    std::vector<std::pair<double, int>> crossings;
    for (LONG y = top; y < bottom; ++y) {
        // Rows are sampled at their centre, and vertices have whole coordinates, so the scan line
        // never passes through a vertex and no crossing is counted twice there.
        const double cy = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const POINT& p = points[i];
            const POINT& q = points[(i + 1) % points.size()];
            // A horizontal edge has no crossing with a scan line, and skipping it also avoids the
            // division by zero below.
            if (p.y == q.y) continue;
            const bool down = q.y > p.y;
            const double y0 = down ? p.y : q.y, y1 = down ? q.y : p.y;
            if (cy < y0 || cy >= y1) continue;
            const double x = p.x + (cy - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y);
            // The direction of the edge is kept beside its x, because the WINDING mode needs the
            // sign while ALTERNATE needs only the order.
            crossings.emplace_back(x, down ? 1 : -1);
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            // Decides for the gap between crossing i and the next one. ALTERNATE fills every
            // second gap, starting with the first; WINDING fills while the edges passed so far
            // don't cancel out. The middle of a five-pointed star drawn in one stroke is therefore
            // filled by WINDING and left empty by ALTERNATE.
            const bool inside = mode == WINDING ? winding != 0 : (i % 2) == 0;
            if (!inside) continue;
            // Takes the first pixel whose centre is at or right of the crossing. Crossings at 2.0
            // and 5.0 give ceil(1.5) = 2 and ceil(4.5) = 5, so pixels 2, 3 and 4 are filled. Since
            // the end is rounded the same way and excluded, two spans that meet share no pixel,
            // which matters for an XOR ROP2.
            const LONG x0 = static_cast<LONG>(std::ceil(crossings[i].first - 0.5));
            const LONG x1 = static_cast<LONG>(std::ceil(crossings[i + 1].first - 0.5));
            FillSpan(c, y, x0, x1, brush);
        }
    }
}

bool ExtentOk(LONG a, LONG b) {
    // The difference is taken in 64 bits, because two far apart 32-bit coordinates would overflow
    // in LONG. A distance of exactly kMaxExtent is still accepted.
    return std::abs(static_cast<long long>(a) - b) <= kMaxExtent;
}

// Reads the points of a Polyline or Polygon into device units.
bool DevicePoints(const Canvas& c, const POINT* points, int count, int minimum, std::vector<POINT>* out) {
    if (points == nullptr || count < minimum || count > kMaxPoints) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    out->clear();
    for (int i = 0; i < count; ++i) {
        // The limit applies to the logical coordinates, before the origins are added, and keeps
        // the products in FillPolygon and the steps of Line within reach. One point out of range
        // refuses the whole list, and callers draw nothing then.
        if (std::abs(points[i].x) > kMaxExtent * 4 || std::abs(points[i].y) > kMaxExtent * 4) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        out->push_back(c.Device(points[i].x, points[i].y));
    }
    return true;
}

// A region's rectangles as a sorted band list: cells of the grid of all edges, kept by
// the combination mode, then merged along each row.
Rects Normalize(Rects rects) {
    // Drops rectangles without area, those with reversed edges included. An empty region is thus
    // an empty list, which is what RegionType reports as NULLREGION.
    rects.erase(std::remove_if(rects.begin(), rects.end(),
                               [](const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }),
                rects.end());
    return rects;
}

}  // namespace

int DisplayDpi() {
    return g_display_dpi;
}

void SetDisplayDpi(int dpi) {
    // Values other than 96, 120 and 144 fall back to 96 instead of failing.
    g_display_dpi = dpi == 120 || dpi == 144 ? dpi : 96;
}

int DisplayBits() {
    return g_display_bits;
}

void SetDisplayBits(int bits) {
    // Depths other than 8, 16, 24 and 32 become 32. GetDeviceCaps treats 8 as the palette display.
    g_display_bits = bits == 8 || bits == 16 || bits == 24 ? bits : 32;
}

void SetPaletteHooks(DcWindowHook foreground, PaletteChangedHook changed) {
    g_foreground_hook = foreground;
    g_palette_hook = changed;
}

int DcForeground(HDC dc) {
    return g_foreground_hook != nullptr ? g_foreground_hook(dc) : 1;
}

void NotifyPaletteChanged(HDC dc) {
    if (g_palette_hook != nullptr) g_palette_hook(dc);
}

bool RectsContain(const Rects& rects, LONG x, LONG y) {
    // The right and bottom edges are outside, so two rectangles that touch never both hold a
    // point. An empty list contains nothing.
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Cuts the plane into cells along all edges of both lists, so that each cell is wholly inside or
// outside either list. With a = {0, 0, 10, 10} and b = {5, 5, 15, 15}, RGN_DIFF leaves {0, 0, 10,
// 5} and {0, 5, 5, 10}. The result is built apart from the inputs, so callers may assign it back
// to one of them.
Rects CombineRects(const Rects& a, const Rects& b, int mode) {
    std::vector<LONG> xs, ys;
    for (const Rects* list : {&a, &b})
        for (const RECT& r : *list) {
            xs.push_back(r.left), xs.push_back(r.right);
            ys.push_back(r.top), ys.push_back(r.bottom);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Rects out;
    // Written as j + 1 < size, since size - 1 would wrap around for two empty lists.
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        LONG run_start = 0;
        bool in_run = false;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // One corner stands for the whole cell: no edge runs through its interior, and its
            // left and top edges belong to it.
            const bool in_a = RectsContain(a, xs[i], ys[j]), in_b = RectsContain(b, xs[i], ys[j]);
            bool keep = false;
            switch (mode) {
                case RGN_AND: keep = in_a && in_b; break;
                case RGN_OR: keep = in_a || in_b; break;
                case RGN_XOR: keep = in_a != in_b; break;
                case RGN_DIFF: keep = in_a && !in_b; break;
                default: keep = in_a; break;
            }
            // Neighbouring kept cells of a row grow into one rectangle, which is closed at the
            // first cell not kept or, below, at the last edge.
            if (keep && !in_run) run_start = xs[i], in_run = true;
            if (!keep && in_run) out.push_back(RECT{run_start, ys[j], xs[i], ys[j + 1]}), in_run = false;
        }
        if (in_run) out.push_back(RECT{run_start, ys[j], xs.back(), ys[j + 1]});
    }
    // Rows with the same spans join into one band.
    Rects merged;
    for (const RECT& r : out) {
        // Rows arrive from top to bottom, so a rectangle just above with the same left and right
        // edges can simply be made taller. {0, 0, 10, 5} and {0, 5, 10, 10} become {0, 0, 10, 10},
        // and the region then counts as SIMPLEREGION instead of COMPLEXREGION.
        auto it = std::find_if(merged.begin(), merged.end(), [&](const RECT& m) {
            return m.left == r.left && m.right == r.right && m.bottom == r.top;
        });
        if (it != merged.end())
            it->bottom = r.bottom;
        else
            merged.push_back(r);
    }
    return merged;
}

// Colours are stored as the program gave them and resolved when something is drawn, so an index
// follows the palette the DC has at that moment. The table's lock must be held because of the
// lookup.
COLORREF ResolveColor(const Object& dc, COLORREF color) {
    const DWORD kind = color >> 24;
    if (kind == 1) {  // PALETTEINDEX: the entry of the DC's logical palette
        Object* palette = Find(dc.dc.palette != nullptr ? dc.dc.palette : Stock(DEFAULT_PALETTE), Kind::kPalette);
        const WORD index = LOWORD(color);
        // A missing palette or an index past its end gives black.
        if (palette == nullptr || index >= palette->entries.size()) return 0;
        const PALETTEENTRY& e = palette->entries[index];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    // PALETTERGB on a display of 32 bits per pixel: the colour itself.
    return color & 0x00FFFFFFu;
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

namespace {

// Runs `body` on the DC's state under the lock; `fallback` for a handle that is no DC.
template <typename T, typename F>
T WithDc(HDC dc, T fallback, F body) {
    // The body runs with the lock held, which lets it use table functions such as Stock.
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        // A printer DC is not found in the table but may have a drawing state of its own; the
        // getters and setters built on WithDc then work on that one.
        if (DcState* printer = PrinterDcDrawState(dc)) return body(*printer);
        SetLastError(kErrorInvalidHandle);
        return fallback;
    }
    return body(object->dc);
}

int RegionType(const Rects& rects) {
    // The type follows from the number of rectangles alone, which is why CombineRects joins bands
    // where it can.
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The pixel a block transfer reads from the source, in the destination's terms:
// monochrome to colour gives the destination's text colour for 0 and background for
// 1; colour to monochrome gives white where the source has its DC's background colour.
uint32_t SourcePixel(const Object& dst, const Bitmap& target, const Object& src, const Bitmap& source, LONG x,
                     LONG y) {
    // When both bitmaps are monochrome, or neither is, the value passes through unchanged. The two
    // DCs play different parts: mono to colour looks at the destination's colours, colour to mono
    // at the source's background colour.
    const uint32_t v = source.Get(x, y);
    if (source.bits_per_pixel == 1 && target.bits_per_pixel != 1)
        return Pixel(ResolveColor(dst, v != 0 ? dst.dc.bk_color : dst.dc.text_color));
    if (source.bits_per_pixel != 1 && target.bits_per_pixel == 1)
        return v == Pixel(ResolveColor(src, src.dc.bk_color)) ? 0xFFFFFFu : 0u;
    return v;
}

BOOL Transfer(HDC dst_dc, int x, int y, int width, int height, HDC src_dc, int sx, int sy, int sw, int sh,
              DWORD rop, bool transparent, UINT transparent_color) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dst_dc, &c)) return FALSE;
    // Besides limiting the work, this bound keeps the scaling below within 32 bits: at most 32768
    // * 32767, about 1.07 billion.
    if (!ExtentOk(0, width) || !ExtentOk(0, height) || !ExtentOk(0, sw) || !ExtentOk(0, sh)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    // A raster operation that ignores the source never looks at the source handle, so PatBlt may
    // pass a null one.
    const bool with_source = transparent || RopUsesSource(rop);
    Canvas s;
    Bitmap source_copy;
    if (with_source) {
        if (!OpenCanvas(src_dc, &s)) return FALSE;
        if (s.target == c.target) {  // overlapping copies read the pixels as they were
            source_copy = *s.target;
            s.target = &source_copy;
        }
    }
    // Comes after the handle checks, so an empty transfer still fails for a bad DC.
    if (width == 0 || height == 0) return TRUE;
    const POINT d0 = c.Device(x, y);
    const POINT s0 = with_source ? s.Device(sx, sy) : POINT{0, 0};
    const bool with_pattern = RopUsesPattern(rop);
    const LONG w = std::abs(width), h = std::abs(height);
    for (LONG j = 0; j < h; ++j) {
        for (LONG i = 0; i < w; ++i) {
            // Negative extents mirror, as StretchBlt does.
            const LONG tx = d0.x + (width < 0 ? -1 - i : i), ty = d0.y + (height < 0 ? -1 - j : j);
            if (!c.Visible(tx, ty)) continue;
            uint32_t sp = 0, pp = 0;
            if (with_source) {
                // Nearest-pixel scaling with whole numbers: 10 source pixels onto 4 give the
                // offsets 0, 2, 5 and 7. With a negative source extent the offsets are zero or
                // negative, and the -1 below starts them at the last pixel before the origin. The
                // image is mirrored only when the two extents differ in sign.
                const LONG ox = sw * i / w, oy = sh * j / h;
                const LONG fx = s0.x + (sw < 0 ? -1 + ox : ox), fy = s0.y + (sh < 0 ? -1 + oy : oy);
                // Where the source bitmap has no pixel, the destination stays as it is.
                if (fx < 0 || fy < 0 || fx >= s.target->width || fy >= s.target->height) continue;
                // Compares the raw source pixel, before any conversion between colour and
                // monochrome.
                if (transparent && s.target->Get(fx, fy) == Pixel(transparent_color & 0xFFFFFF)) continue;
                sp = SourcePixel(*c.dc, *c.target, *s.dc, *s.target, fx, fy);
            }
            // A brush that leaves the pixel alone ends the operation for it: PATCOPY with a hollow
            // brush changes nothing.
            if (with_pattern && !BrushPixel(c, c.dc->dc.brush, tx, ty, &pp)) continue;
            const uint32_t d = c.target->Get(tx, ty);
            c.target->Set(tx, ty, Rop3(rop, pp, sp, d));
        }
    }
    return TRUE;
}

// The caller holds the table's lock, and checks the style and hatch first. For a pattern the
// bitmap itself goes into the brush object, so BrushPixel never needs the handle it came from.
HBRUSH AddBrush(UINT style, COLORREF color, ULONG_PTR hatch, const Bitmap* pattern) {
    auto object = New(Kind::kBrush);
    object->brush_style = style;
    // Two bits of the top byte are kept, since they mark palette-index and palette-relative
    // colours for ResolveColor.
    object->color = color & 0x03FFFFFFu;
    object->hatch = hatch;
    if (pattern != nullptr) object->bitmap = *pattern;
    return static_cast<HBRUSH>(Add(std::move(object)));
}

// Shapes draw the interior with the brush, then the outline with the pen.
template <typename F>
BOOL Shape(HDC dc, F draw) {
    // The lock covers the whole shape, so other threads that take it see the shape either not
    // begun or finished.
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dc, &c)) return FALSE;
    return draw(c) ? TRUE : FALSE;
}

bool InEllipse(double x, double y, double cx, double cy, double a, double b) {
    // An ellipse without extent contains nothing. Ellipse depends on this when the pen is wider
    // than the radius: the inner ellipse vanishes and all is outline. It also keeps the division
    // below from a zero axis.
    if (a <= 0 || b <= 0) return false;
    const double u = (x - cx) / a, v = (y - cy) / b;
    return u * u + v * v <= 1.0;
}

}  // namespace

extern "C" {

int WINAPI GetDeviceCaps(HDC dc, int index) {
    {
        std::lock_guard guard(Objects().lock);
        if (Find(dc, Kind::kDc) == nullptr) {
            SetLastError(kErrorInvalidHandle);
            return 0;
        }
    }
    const int dpi = DisplayDpi();
    // Scales a 1920 x 1080 display by the DPI, rounding to the nearest pixel by adding half the
    // divisor: 120 DPI gives 2400 x 1350.
    const int width = (1920 * dpi + 48) / 96, height = (1080 * dpi + 48) / 96;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return dpi;
        case HORZRES: return width;
        case VERTRES: return height;
        // Pixels to millimetres at 25.4 mm to the inch, in whole numbers. 1920 pixels at 96 DPI
        // and 2400 at 120 both give 508 mm, so the reported physical size doesn't depend on the
        // DPI.
        case HORZSIZE: return width * 254 / (dpi * 10);
        case VERTSIZE: return height * 254 / (dpi * 10);
        // A display of 8 bits is a palette device: 256 entries, the 20 static colours
        // counted as its colours.
        case BITSPIXEL: return DisplayBits();
        case PLANES: return 1;
        case NUMCOLORS: return DisplayBits() == 8 ? 20 : -1;
        case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | (DisplayBits() == 8 ? RC_PALETTE : 0);
        case SIZEPALETTE: return DisplayBits() == 8 ? 256 : 0;
        case NUMRESERVED: return 20;
        default: return 0;
    }
}

HGDIOBJ WINAPI GetStockObject(int index) {
    std::lock_guard guard(Objects().lock);
    return Stock(index);
}

HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
    return WithDc<HGDIOBJ>(dc, nullptr, [&](DcState& s) -> HGDIOBJ {
        switch (type) {
            case OBJ_PEN: return s.pen;
            case OBJ_BRUSH: return s.brush;
            case OBJ_FONT: return s.font;
            case OBJ_BITMAP: return s.bitmap;
            case OBJ_PAL: return s.palette != nullptr ? s.palette : Stock(DEFAULT_PALETTE);
            default: return nullptr;
        }
    });
}

int WINAPI SaveDC(HDC dc) {
    // A negative answer means that this is no printer DC, and the table is tried next. RestoreDC
    // uses the same convention.
    if (const int level = SavePrinterDc(dc); level >= 0) return level;
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    object->saved.push_back(object->dc);
    // The level is the depth after the push, so the first save answers 1. RestoreDC takes the same
    // numbers.
    return static_cast<int>(object->saved.size());
}

BOOL WINAPI RestoreDC(HDC dc, int saved) {
    if (const int restored = RestorePrinterDc(dc, saved); restored >= 0) return restored;
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    const int depth = static_cast<int>(object->saved.size());
    // With three states saved, -1 means level 3 and -2 level 2. Zero stays zero and is refused by
    // the next check.
    const int level = saved < 0 ? depth + 1 + saved : saved;  // -1: the last one saved
    if (level < 1 || level > depth) return FALSE;
    // Must be taken before the resize, which discards this state and all those saved after it:
    // restoring level 2 of 3 leaves one.
    DcState state = object->saved[static_cast<size_t>(level - 1)];
    object->saved.resize(static_cast<size_t>(level - 1));
    // The bitmap goes back through the selection count, since it may now be elsewhere.
    if (state.bitmap != object->dc.bitmap) {
        Object* back = Find(state.bitmap, Kind::kBitmap);
        // When the saved bitmap is gone or is selected into a DC, this DC keeps the bitmap it has
        // now and restores the rest of the state.
        if (back == nullptr || back->selected_in > 0) {
            state.bitmap = object->dc.bitmap;
        } else {
            // Both counts move together with the state assigned below, so that selected_in keeps
            // matching the DCs that hold each bitmap.
            if (Object* now = Find(object->dc.bitmap, Kind::kBitmap)) --now->selected_in;
            ++back->selected_in;
        }
    }
    object->dc = state;
    return TRUE;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
    // A printer DC's text calls keep their own copy; the DC's state serves GetTextColor
    // and the colours of monochrome brushes.
    COLORREF previous = 0;
    // Both calls are made for either kind of DC, so the two copies stay equal; only the previous
    // colour returned depends on the kind.
    const bool printer = SetPrinterTextColor(dc, color, &previous);
    const COLORREF before = WithDc<COLORREF>(dc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.text_color, color); });
    return printer ? previous : before;
}
COLORREF WINAPI GetTextColor(HDC dc) {
    return WithDc<COLORREF>(dc, CLR_INVALID, [&](DcState& s) { return s.text_color; });
}
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
    return WithDc<COLORREF>(dc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.bk_color, color); });
}
COLORREF WINAPI GetBkColor(HDC dc) {
    return WithDc<COLORREF>(dc, CLR_INVALID, [&](DcState& s) { return s.bk_color; });
}
int WINAPI SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithDc<int>(dc, 0, [&](DcState& s) { return std::exchange(s.bk_mode, mode); });
}
int WINAPI GetBkMode(HDC dc) {
    return WithDc<int>(dc, 0, [&](DcState& s) { return s.bk_mode; });
}
int WINAPI SetROP2(HDC dc, int rop2) {
    // Keeps the stored value within 1..16, the range that Rop2 turns into its table.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return WithDc<int>(dc, 0, [&](DcState& s) { return std::exchange(s.rop2, rop2); });
}
int WINAPI GetROP2(HDC dc) {
    return WithDc<int>(dc, 0, [&](DcState& s) { return s.rop2; });
}
int WINAPI SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return WithDc<int>(dc, 0, [&](DcState& s) { return std::exchange(s.poly_fill_mode, mode); });
}
int WINAPI SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return WithDc<int>(dc, 0, [&](DcState& s) { return std::exchange(s.stretch_mode, mode); });
}
UINT WINAPI SetTextAlign(HDC dc, UINT align) {
    UINT previous = 0;
    const bool printer = SetPrinterTextAlign(dc, align, &previous);
    const UINT before = WithDc<UINT>(dc, GDI_ERROR, [&](DcState& s) { return std::exchange(s.text_align, align); });
    return printer ? previous : before;
}
UINT WINAPI GetTextAlign(HDC dc) {
    return WithDc<UINT>(dc, GDI_ERROR, [&](DcState& s) { return s.text_align; });
}
int WINAPI SetMapMode(HDC dc, int mode) {
    // Only MM_TEXT is accepted, where one logical unit is one pixel; Canvas::Device relies on it
    // by shifting without scaling.
    if (mode != MM_TEXT) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    return WithDc<int>(dc, 0, [&](DcState& s) { return std::exchange(s.map_mode, mode); });
}
BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        if (previous != nullptr) *previous = s.window_org;
        s.window_org = POINT{x, y};
        return TRUE;
    });
}
BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT origin) {
    if (origin == nullptr) return FALSE;
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        *origin = s.window_org;
        return TRUE;
    });
}
BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        if (previous != nullptr) *previous = s.viewport_org;
        s.viewport_org = POINT{x, y};
        return TRUE;
    });
}
BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT origin) {
    if (origin == nullptr) return FALSE;
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        *origin = s.viewport_org;
        return TRUE;
    });
}
int WINAPI SetGraphicsMode(HDC dc, int mode) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    return WithDc<int>(dc, 0, [&](DcState& s) {
        const XFORM& w = s.world;
        const bool identity = w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1 && w.eDx == 0 && w.eDy == 0;
        // Going back to GM_COMPATIBLE is refused until the world transform is the identity again;
        // otherwise a transform would stay behind in a mode that has none.
        if (mode == GM_COMPATIBLE && !identity) return 0;
        return std::exchange(s.graphics_mode, mode);
    });
}
int WINAPI GetGraphicsMode(HDC dc) {
    return WithDc<int>(dc, 0, [&](DcState& s) { return s.graphics_mode; });
}
BOOL WINAPI SetWorldTransform(HDC dc, const XFORM* xform) {
    // Refuses values that are not finite, and then matrices whose determinant is zero, since those
    // flatten the plane and can't be inverted. The products are formed in double to lose less
    // precision.
    if (xform == nullptr || !std::isfinite(xform->eM11) || !std::isfinite(xform->eM12) ||
        !std::isfinite(xform->eM21) || !std::isfinite(xform->eM22) || !std::isfinite(xform->eDx) ||
        !std::isfinite(xform->eDy) ||
        static_cast<double>(xform->eM11) * xform->eM22 - static_cast<double>(xform->eM12) * xform->eM21 == 0) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        // The transform can only be set after SetGraphicsMode(GM_ADVANCED).
        if (s.graphics_mode != GM_ADVANCED) return FALSE;
        s.world = *xform;
        return TRUE;
    });
}
BOOL WINAPI GetWorldTransform(HDC dc, LPXFORM xform) {
    if (xform == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        *xform = s.world;
        return TRUE;
    });
}
BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        if (previous != nullptr) *previous = s.brush_org;
        s.brush_org = POINT{x, y};
        return TRUE;
    });
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
    const LOGPEN pen{static_cast<UINT>(style), {width, 0}, color};
    return CreatePenIndirect(&pen);
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
    // Only the low four bits are tested as the style, the same part CurrentPen reads. A negative
    // width is refused, and 0 is allowed.
    if (pen == nullptr || (pen->lopnStyle & 0xF) > PS_INSIDEFRAME || pen->lopnWidth.x < 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kPen);
    object->pen = *pen;
    object->pen.lopnColor &= 0x03FFFFFFu;
    std::lock_guard guard(Objects().lock);
    return static_cast<HPEN>(Add(std::move(object)));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush) {
    if (brush == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // Held from here to the end, so the pattern bitmap found below can't disappear before AddBrush
    // has taken it over.
    std::lock_guard guard(Objects().lock);
    switch (brush->lbStyle) {
        case BS_SOLID:
        case BS_NULL:
            return AddBrush(brush->lbStyle, brush->lbColor, 0, nullptr);
        case BS_HATCHED:
            // HatchBit treats any value it doesn't know as the diagonal cross, so unknown hatches
            // are stopped here.
            if (brush->lbHatch > HS_DIAGCROSS) break;
            return AddBrush(BS_HATCHED, brush->lbColor, brush->lbHatch, nullptr);
        case BS_PATTERN:
            // For this style lbHatch carries the bitmap's handle.
            if (Object* bitmap = Find(reinterpret_cast<void*>(brush->lbHatch), Kind::kBitmap))
                return AddBrush(BS_PATTERN, 0, 0, &bitmap->bitmap);
            break;
        default:
            break;
    }
    SetLastError(kErrorInvalidParameter);
    return nullptr;
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
    // A negative hatch turns into a huge unsigned number here, which CreateBrushIndirect then
    // refuses as out of range.
    const LOGBRUSH brush{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
    return CreateBrushIndirect(&brush);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
    const LOGBRUSH brush{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap)};
    return CreateBrushIndirect(&brush);
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dc, &c)) return CLR_INVALID;
    const POINT p = c.Device(x, y);
    if (!c.Visible(p.x, p.y)) return CLR_INVALID;
    // Sets the colour directly, without the ROP2 that pens and brushes go through.
    c.target->Set(p.x, p.y, Pixel(ResolveColor(*c.dc, color)));
    // The colour is read back, so the caller learns what the bitmap really holds, which on a
    // monochrome one can differ from the colour asked for.
    return FromPixel(c.target->Get(p.x, p.y));
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dc, &c)) return CLR_INVALID;
    const POINT p = c.Device(x, y);
    if (!c.Visible(p.x, p.y)) return CLR_INVALID;
    return FromPixel(c.target->Get(p.x, p.y));
}

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    if (GetPrinterDcDriver(dc)) return PrinterMoveTo(dc, x, y, previous);
    return WithDc<BOOL>(dc, FALSE, [&](DcState& s) {
        if (previous != nullptr) *previous = s.position;
        // The position is kept in logical units and converted when LineTo uses it, so a change of
        // origin in between moves the start point too.
        s.position = POINT{x, y};
        return TRUE;
    });
}

BOOL WINAPI LineTo(HDC dc, int x, int y) {
    if (GetPrinterDcDriver(dc)) return PrinterLineTo(dc, x, y);
    return Shape(dc, [&](Canvas& c) {
        long step = 0;
        // The last point is not drawn, but it becomes the start of the next line. A chain of
        // LineTo calls with a thin pen therefore draws each joint once, which matters for an XOR
        // ROP2. Each call starts its dashes anew.
        Line(c, c.Device(c.dc->dc.position.x, c.dc->dc.position.y), c.Device(x, y), CurrentPen(c), &step);
        c.dc->dc.position = POINT{x, y};
        return true;
    });
}

BOOL WINAPI Polyline(HDC dc, const POINT* points, int count) {
    if (GetPrinterDcDriver(dc)) return PrinterPolyline(dc, points, count);
    return Shape(dc, [&](Canvas& c) {
        std::vector<POINT> device;
        if (!DevicePoints(c, points, count, 2, &device)) return false;
        const PenInfo pen = CurrentPen(c);
        long step = 0;
        // One step counter serves all segments, so dashes run on around the corners.
        for (size_t i = 0; i + 1 < device.size(); ++i) Line(c, device[i], device[i + 1], pen, &step);
        return true;
    });
}

BOOL WINAPI Polygon(HDC dc, const POINT* points, int count) {
    if (GetPrinterDcDriver(dc)) return PrinterPolygon(dc, points, count);
    return Shape(dc, [&](Canvas& c) {
        std::vector<POINT> device;
        if (!DevicePoints(c, points, count, 2, &device)) return false;
        // The fill comes first, so the outline lies over its edge.
        FillPolygon(c, device, c.dc->dc.brush, c.dc->dc.poly_fill_mode);
        const PenInfo pen = CurrentPen(c);
        long step = 0;
        // The index wraps, so the last segment closes the figure back to the first point.
        for (size_t i = 0; i < device.size(); ++i) Line(c, device[i], device[(i + 1) % device.size()], pen, &step);
        return true;
    });
}

BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (GetPrinterDcDriver(dc)) return PrinterRectangle(dc, left, top, right, bottom);
    return Shape(dc, [&](Canvas& c) {
        if (!ExtentOk(left, right) || !ExtentOk(top, bottom)) return false;
        POINT a = c.Device(std::min(left, right), std::min(top, bottom));
        POINT b = c.Device(std::max(left, right), std::max(top, bottom));
        const PenInfo pen = CurrentPen(c);
        if (pen.null) {  // without a pen the fill ends one pixel short, as on Windows
            // Rectangle(0, 0, 10, 5) without a pen fills columns 0 to 8 and rows 0 to 3.
            for (LONG y = a.y; y < b.y - 1; ++y) FillSpan(c, y, a.x, b.x - 1, c.dc->dc.brush);
            return true;
        }
        // The fill stays inside a one-pixel outline: for Rectangle(0, 0, 10, 5) it covers columns
        // 1 to 8 and rows 1 to 3, while the outline runs from (0, 0) to (9, 4).
        for (LONG y = a.y + 1; y < b.y - 1; ++y) FillSpan(c, y, a.x + 1, b.x - 1, c.dc->dc.brush);
        const POINT corners[5] = {{a.x, a.y}, {b.x - 1, a.y}, {b.x - 1, b.y - 1}, {a.x, b.y - 1}, {a.x, a.y}};
        long step = 0;
        // Each side leaves out its end point and the next side starts there, so a thin pen draws
        // each corner once.
        for (int i = 0; i < 4; ++i) Line(c, corners[i], corners[i + 1], pen, &step);
        return true;
    });
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (GetPrinterDcDriver(dc)) return PrinterEllipse(dc, left, top, right, bottom);
    return Shape(dc, [&](Canvas& c) {
        if (!ExtentOk(left, right) || !ExtentOk(top, bottom)) return false;
        const POINT a = c.Device(std::min(left, right), std::min(top, bottom));
        const POINT b = c.Device(std::max(left, right), std::max(top, bottom));
        const PenInfo pen = CurrentPen(c);
        // Pixel centres against the ellipse through the box's outer pixel centres.
        const double cx = (a.x + b.x - 1) / 2.0, cy = (a.y + b.y - 1) / 2.0;
        const double ra = (b.x - a.x - 1) / 2.0, rb = (b.y - a.y - 1) / 2.0;
        const double w = pen.null ? 0 : pen.width;
        const double ia = ra - w, ib = rb - w;
        // A wide pen reaches past the box, so the area searched is widened by half the pen and
        // then cut to the bitmap.
        const LONG extra = static_cast<LONG>(w / 2) + 1;
        const LONG y0 = std::max<LONG>(a.y - extra, 0), y1 = std::min<LONG>(b.y + extra, c.target->height);
        const LONG x0 = std::max<LONG>(a.x - extra, 0), x1 = std::min<LONG>(b.x + extra, c.target->width);
        for (LONG y = y0; y < y1; ++y)
            for (LONG x = x0; x < x1; ++x) {
                const double ox = ra + (w - 1) / 2.0 + 0.5, oy = rb + (w - 1) / 2.0 + 0.5;
                // The outline is what lies in the outer ellipse but not in the inner one. For
                // Ellipse(0, 0, 11, 11) and a one-pixel pen, the centre is 5 and the half axes are
                // 5.5 and 4.5: in the middle row, x = 0 and x = 10 get the pen and 1 to 9 the
                // brush. Each pixel takes one branch at most, so none is plotted twice.
                if (!pen.null && InEllipse(x, y, cx, cy, ox, oy) && !InEllipse(x, y, cx, cy, ia + 0.5, ib + 0.5)) {
                    Plot(c, x, y, pen.color);
                } else if (InEllipse(x, y, cx, cy, (pen.null ? ra : ia) + 0.5, (pen.null ? rb : ib) + 0.5)) {
                    uint32_t color;
                    if (c.Visible(x, y) && BrushPixel(c, c.dc->dc.brush, x, y, &color)) Plot(c, x, y, color);
                }
            }
        return true;
    });
}

BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    // Corners as quarter ellipses of the given size, made of a polygon.
    if (!ExtentOk(left, right) || !ExtentOk(top, bottom)) return FALSE;
    // The polygon needs the last pixel inside the box, so the excluded right and bottom edges are
    // moved in by one.
    const int l = std::min(left, right), r = std::max(left, right) - 1;
    const int t = std::min(top, bottom), b = std::max(top, bottom) - 1;
    // A corner is at most as wide and high as the box, so the arcs of two corners can meet but not
    // overlap. With a corner size of zero, the nine points of each arc fall together and the
    // corner is square.
    const double rx = std::min(std::abs(width), r - l) / 2.0, ry = std::min(std::abs(height), b - t) / 2.0;
    std::vector<POINT> points;
    const double centres[4][2] = {{r - rx, t + ry}, {l + rx, t + ry}, {l + rx, b - ry}, {r - rx, b - ry}};
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k <= 8; ++k) {
            // Each corner covers 90 degrees in eight steps, starting at the right end of the top
            // right corner and going up and over to the left. The sine is subtracted because y
            // grows downwards. The straight sides come from joining the arcs, 36 points in all.
            const double angle = (corner * 90 + k * 90.0 / 8) * 3.14159265358979 / 180;
            points.push_back(POINT{static_cast<LONG>(std::lround(centres[corner][0] + rx * std::cos(angle))),
                                   static_cast<LONG>(std::lround(centres[corner][1] - ry * std::sin(angle)))});
        }
    return Polygon(dc, points.data(), static_cast<int>(points.size()));
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // There is no source DC here, so an operation that needs one is refused before either path is
    // tried.
    if (RopUsesSource(rop)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    // A negative answer means that the DC is no printer DC and the transfer is done on the bitmap.
    if (const int sent = PrinterTransfer(dc, x, y, width, height, nullptr, 0, 0, width, height, rop); sent >= 0)
        return sent;
    return Transfer(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false, 0);
}

BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    if (const int sent = PrinterTransfer(dc, x, y, width, height, source, sx, sy, width, height, rop); sent >= 0)
        return sent;
    return Transfer(dc, x, y, width, height, source, sx, sy, width, height, rop, false, 0);
}

BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int source_width,
                       int source_height, DWORD rop) {
    if (const int sent =
            PrinterTransfer(dc, x, y, width, height, source, sx, sy, source_width, source_height, rop);
        sent >= 0)
        return sent;
    return Transfer(dc, x, y, width, height, source, sx, sy, source_width, source_height, rop, false, 0);
}

BOOL WINAPI TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy,
                           int source_width, int source_height, UINT transparent) {
    // Mirroring is not offered here: unlike StretchBlt, zero and negative extents are errors.
    if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return Transfer(dc, x, y, width, height, source, sx, sy, source_width, source_height, SRCCOPY, true, transparent);
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
    auto object = New(Kind::kRegion);
    // The corners may come in any order. A rectangle without area gives a valid but empty region.
    object->rects = Normalize({RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                    std::max(top, bottom)}});
    std::lock_guard guard(Objects().lock);
    return static_cast<HRGN>(Add(std::move(object)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
    if (rect == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int WINAPI CombineRgn(HRGN target, HRGN first, HRGN second, int mode) {
    std::lock_guard guard(Objects().lock);
    Object* out = Find(target, Kind::kRegion);
    Object* a = Find(first, Kind::kRegion);
    // RGN_COPY ignores the second handle, so it may be null; reusing the first one lets the check
    // below serve all modes.
    Object* b = mode == RGN_COPY ? a : Find(second, Kind::kRegion);
    if (out == nullptr || a == nullptr || b == nullptr || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(kErrorInvalidHandle);
        return RGN_ERROR;
    }
    // The target may be one of the operands, since CombineRects finishes reading them before the
    // assignment.
    out->rects = mode == RGN_COPY ? a->rects : CombineRects(a->rects, b->rects, mode);
    return RegionType(out->rects);
}

BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(region, Kind::kRegion);
    if (object == nullptr) return FALSE;
    object->rects = Normalize({RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                    std::max(top, bottom)}});
    return TRUE;
}

int WINAPI OffsetRgn(HRGN region, int dx, int dy) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(region, Kind::kRegion);
    if (object == nullptr) return RGN_ERROR;
    for (RECT& r : object->rects) r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    return RegionType(object->rects);
}

int WINAPI GetRgnBox(HRGN region, LPRECT box) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(region, Kind::kRegion);
    if (object == nullptr || box == nullptr) return RGN_ERROR;
    *box = RECT{0, 0, 0, 0};
    for (size_t i = 0; i < object->rects.size(); ++i) {
        const RECT& r = object->rects[i];
        *box = i == 0 ? r
                      : RECT{std::min(box->left, r.left), std::min(box->top, r.top), std::max(box->right, r.right),
                             std::max(box->bottom, r.bottom)};
    }
    return RegionType(object->rects);
}

BOOL WINAPI PtInRegion(HRGN region, int x, int y) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(region, Kind::kRegion);
    return object != nullptr && RectsContain(object->rects, x, y) ? TRUE : FALSE;
}

BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    return Shape(dc, [&](Canvas& c) {
        Object* object = Find(region, Kind::kRegion);
        if (object == nullptr) return false;
        for (const RECT& r : object->rects) {
            // Here the region is in logical units and moves with the DC's origins, whereas
            // SelectClipRgn takes its region in device units.
            const POINT a = c.Device(r.left, r.top), b = c.Device(r.right, r.bottom);
            for (LONG y = a.y; y < b.y; ++y) FillSpan(c, y, a.x, b.x, brush);
        }
        return true;
    });
}

int WINAPI SelectClipRgn(HDC dc, HRGN region) {
    if (GetPrinterDcDriver(dc)) return PrinterSelectClipRgn(dc, region);
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return RGN_ERROR;
    }
    // No region means no clip, so the whole bitmap can be drawn on. That differs from an empty
    // region, which sets a clip that lets nothing through.
    if (region == nullptr) {
        object->dc.has_clip = false;
        object->dc.clip.clear();
        return SIMPLEREGION;
    }
    Object* rgn = Find(region, Kind::kRegion);
    if (rgn == nullptr) return RGN_ERROR;
    object->dc.has_clip = true;
    // The rectangles are stored unshifted, as device units, which is how Canvas::Visible tests
    // them. Changing the origins later doesn't move the clip.
    object->dc.clip = rgn->rects;
    return RegionType(rgn->rects);
}

int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (GetPrinterDcDriver(dc)) return PrinterIntersectClipRect(dc, left, top, right, bottom);
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dc, &c)) return RGN_ERROR;
    // This rectangle is given in logical units and is converted once, on entry. Its corners aren't
    // sorted: reversed ones make an empty rectangle, and then nothing is visible.
    const POINT a = c.Device(left, top), b = c.Device(right, bottom);
    const Rects rect = Normalize({RECT{a.x, a.y, b.x, b.y}});
    DcState& s = c.dc->dc;
    s.clip = s.has_clip ? CombineRects(s.clip, rect, RGN_AND) : rect;
    s.has_clip = true;
    return RegionType(s.clip);
}

int WINAPI GetClipBox(HDC dc, LPRECT box) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (box == nullptr || !OpenCanvas(dc, &c)) return RGN_ERROR;
    // Starts from the bitmap's area, so the box never reaches past it even if the clip does.
    Rects visible{RECT{0, 0, c.target->width, c.target->height}};
    if (c.dc->dc.has_clip) visible = CombineRects(visible, c.dc->dc.clip, RGN_AND);
    RECT r{0, 0, 0, 0};
    for (size_t i = 0; i < visible.size(); ++i) {
        const RECT& v = visible[i];
        r = i == 0 ? v
                   : RECT{std::min(r.left, v.left), std::min(r.top, v.top), std::max(r.right, v.right),
                          std::max(r.bottom, v.bottom)};
    }
    const DcState& s = c.dc->dc;  // back to logical units
    // Undoes Canvas::Device: with the window origin at 10 and the viewport origin at 0, device
    // column 0 is reported as 10.
    const LONG ox = s.window_org.x - s.viewport_org.x, oy = s.window_org.y - s.viewport_org.y;
    *box = RECT{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
    return RegionType(visible);
}

BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    Object* object = Find(icon, Kind::kIcon);
    if (object == nullptr || !OpenCanvas(dc, &c)) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    // With neither the mask nor the image asked for, both are drawn.
    if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;
    const Bitmap& mask = object->mask;
    const Bitmap& image = object->bitmap;
    // A size of zero or less means the mask's own size, which is how DrawIcon asks for the natural
    // one.
    const LONG w = width > 0 ? width : mask.width, h = height > 0 ? height : mask.height;
    if (w > kMaxExtent || h > kMaxExtent) return FALSE;
    const POINT at = c.Device(x, y);
    // The screen keeps what the AND mask's 1 bits leave, then the image is XORed on.
    for (LONG j = 0; j < h; ++j)
        for (LONG i = 0; i < w; ++i) {
            const LONG tx = at.x + i, ty = at.y + j;
            if (!c.Visible(tx, ty)) continue;
            const LONG mx = i * mask.width / w, my = j * mask.height / h;
            uint32_t d = c.target->Get(tx, ty);
            // A zero mask pixel clears the screen pixel, so the XOR below puts the image's colour
            // there unchanged. A mask pixel of 0xFFFFFF with a black image pixel leaves the screen
            // as it was.
            if (flags & DI_MASK) d &= mask.Get(mx, my);
            if ((flags & DI_IMAGE) && image.width > 0)
                d ^= image.Get(i * image.width / w, j * image.height / h);
            c.target->Set(tx, ty, d);
        }
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // extern "C"

namespace kelv::platform::gfx {

// FillRect on a memory DC: the brush over the rectangle (right and bottom edges
// excluded), within the clip, without the ROP2.
bool FillRectOnDc(HDC dc, const RECT& rect, HBRUSH brush) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    if (!OpenCanvas(dc, &c)) return false;
    uint32_t probe;
    // Refuses a handle that is neither a brush in the table nor a system colour. A hollow brush
    // passes: the call succeeds and paints nothing.
    if (Find(brush, Kind::kBrush) == nullptr && !BrushPixel(c, brush, 0, 0, &probe)) return false;
    if (!ExtentOk(rect.left, rect.right) || !ExtentOk(rect.top, rect.bottom)) return false;
    const POINT a = c.Device(rect.left, rect.top), b = c.Device(rect.right, rect.bottom);
    // FillSpan plots through the DC's ROP2, so it is set to plain copying for the fill and put
    // back afterwards. Nothing between the two may return early, or the DC would keep the wrong
    // mode.
    const int rop2 = std::exchange(c.dc->dc.rop2, R2_COPYPEN);
    for (LONG y = std::max<LONG>(a.y, 0); y < std::min<LONG>(b.y, c.target->height); ++y)
        FillSpan(c, y, a.x, b.x, brush);
    c.dc->dc.rop2 = rop2;
    return true;
}

// A polygon filled with a solid colour (text backgrounds of turned text).
void FillPolygonColor(HDC dc, const std::vector<POINT>& device_points, COLORREF color) {
    std::lock_guard guard(Objects().lock);
    Canvas c;
    // Comes before the brush is made, so that leaving here has nothing to clean up.
    if (!OpenCanvas(dc, &c)) return;
    auto brush = New(Kind::kBrush);
    brush->color = color;
    // FillPolygon takes its brush as a handle, so the temporary one has to be in the table while
    // it is used.
    void* handle = Add(std::move(brush));
    const int rop2 = std::exchange(c.dc->dc.rop2, R2_COPYPEN);
    FillPolygon(c, device_points, handle, ALTERNATE);
    c.dc->dc.rop2 = rop2;
    // Takes the temporary brush out again; without this, each call would leave one more object in
    // the table.
    Objects().objects.erase(handle);
}

}  // namespace kelv::platform::gfx
