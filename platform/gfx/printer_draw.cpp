// Shapes and paths on printer DCs: the DC's pen, brush, modes and clip become the
// engine's objects (a PATHOBJ of figures, LINEATTRS, BRUSHOBJs realised through the
// driver, a CLIPOBJ of rectangles or a clip path, the MIX) and reach the driver's
// DrvStrokePath, DrvFillPath or DrvStrokeAndFillPath. Coordinates are device pixels.
// Colours go to the driver in its BGR palette: 0x00RRGGBB, blue in the low byte.
// SaveDC keeps this state and the text state (printer_text.cpp) level by level.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "engine_objects.h"
#include "gdi_table.h"
#include "win/kernel.h"

namespace kelv::platform::gfx {
namespace {

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorCanNotComplete = 1003;
// Caps the points of one call, and also the number of polygons in PrinterPolyPolygon, which is
// checked before the counts are read.
constexpr int kMaxPoints = 1 << 20;
// 2^26 times 16 is 2^30, below the 2^31 limit of a signed 32-bit value. The test is made on the
// caller's coordinates, before FixOf applies the origins.
constexpr LONG kMaxCoordinate = 1 << 26;  // 28.4 values stay inside 32 bits
constexpr double kKappa = 0.5522847498;   // control distance of a quarter circle
// Lines per curve wherever curves are flattened: for drivers without Béziers, for clip rows and
// for memory DCs.
constexpr int kFlattenSteps = 16;

using StrokeFn = BOOL(WINAPI*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG);
using FillFn = BOOL(WINAPI*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG);
using StrokeFillFn = BOOL(WINAPI*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                                   ULONG, FLONG);

// One figure of a path being built: its start and runs of lines or Bézier points.
struct Run {
    // True: the points come in threes, two control points and an end point. The curve's first
    // point is not stored; it is the last point before this run, or the figure's start.
    bool bezier = false;
    std::vector<POINTFIX> points;
};
struct Figure {
    POINTFIX start{};
    std::vector<Run> runs;
    // The closing side is not stored as a point. Records turns this into PD_CLOSEFIGURE.
    bool closed = false;
};

// What a printer DC draws with, beyond GDI's DcState.
struct PrinterDraw {
    DcState dc;
    // While set, shapes and lines are collected in `figures` and nothing reaches the driver.
    bool recording = false;   // between BeginPath and EndPath
    // Set by EndPath and cleared by the call that uses the path, so one path serves one paint or
    // clip call.
    bool path_ready = false;  // a path ended and not yet used
    std::vector<Figure> figures;
    float miter = 10.0f;
    // When not empty it takes precedence over dc.clip, so code that installs a region must also
    // clear this.
    std::vector<PathRecord> clip_path;  // SelectClipPath; empty: the region (if any)
    // Taken from the DC's polygon fill mode when the path was selected; later changes of that mode
    // do not alter the clip.
    bool clip_winding = false;          // the clip path's fill mode
    // SaveDC's levels: the state and the clip path as they were.
    struct Saved {
        DcState dc;
        std::vector<PathRecord> clip_path;
        bool clip_winding;
    };
    // Index n holds what SaveDC returned as level n + 1.
    std::vector<Saved> saved;
};

// Entries are made on first use by DrawOf and removed by ForgetPrinterDraw. The map is shared by
// all printer DCs and guarded by the object table's lock.
std::unordered_map<HDC, std::unique_ptr<PrinterDraw>>& Draws() {
    static std::unordered_map<HDC, std::unique_ptr<PrinterDraw>> draws;
    return draws;
}

// Call with the object table's lock held.
PrinterDraw* DrawOf(HDC dc) {
    auto& draws = Draws();
    // A known DC is answered without asking for its driver again, so a stale entry would outlive
    // its DC unless ForgetPrinterDraw is called.
    if (auto it = draws.find(dc); it != draws.end()) return it->second.get();
    // Null for a DC without a printer driver; the callers turn that into their own failure value.
    if (!GetPrinterDcDriver(dc)) return nullptr;
    auto draw = std::make_unique<PrinterDraw>();
    // A new DC starts with GDI's default pen and brush, so drawing works before anything is
    // selected.
    draw->dc.pen = Stock(BLACK_PEN);
    draw->dc.brush = Stock(WHITE_BRUSH);
    return draws.emplace(dc, std::move(draw)).first->second.get();
}

// Pixels to 28.4 fixed point: 5 becomes 80. Multiplying, unlike shifting left, is also plain for
// negative values.
POINTFIX Fix(LONG x, LONG y) {
    return POINTFIX{x * 16, y * 16};
}

// Logical to device coordinates is a shift only, with no scaling: x 100 with window origin 10 and
// viewport origin 5 is pixel 95, stored as 1520.
POINTFIX FixOf(const DcState& s, POINT p) {
    return Fix(p.x - s.window_org.x + s.viewport_org.x, p.y - s.window_org.y + s.viewport_org.y);
}

// Run on the caller's arrays before they are read or converted. The null and count tests come
// first, so the loop never reads from a missing array.
bool PointsOk(const POINT* points, size_t count, size_t minimum) {
    if (points == nullptr || count < minimum || count > kMaxPoints) return false;
    for (size_t i = 0; i < count; ++i)
        if (std::abs(points[i].x) > kMaxCoordinate || std::abs(points[i].y) > kMaxCoordinate) return false;
    return true;
}

// The engine's records of a list of figures: a PD_BEGINSUBPATH record carrying the start
// point (and the first run), one record per change between lines and curves, the last
// one ending the figure. Without the driver's Bézier capability curves become lines.
std::vector<PathRecord> Records(const std::vector<Figure>& figures, bool beziers_allowed) {
    // A figure of lines, then curves, then lines gives three records: the first has the begin flag
    // and the start point, the last has the end flag. With curves flattened the same figure is a
    // single record.
    std::vector<PathRecord> out;
    for (const Figure& f : figures) {
        PathRecord record{PD_BEGINSUBPATH, {f.start}};
        bool has_run = false, record_bezier = false;
        // Follows the current end of the figure, because a curve needs its first point and the run
        // does not hold it.
        POINTFIX last = f.start;
        for (const Run& run : f.runs) {
            if (run.points.empty()) continue;
            std::vector<POINTFIX> points;
            bool bezier = run.bezier;
            if (bezier && !beziers_allowed) {
                // One curve per three points; leftover points that do not make a full curve are
                // ignored.
                for (size_t i = 0; i + 2 < run.points.size(); i += 3) {
                    const POINTFIX p0 = last, p1 = run.points[i], p2 = run.points[i + 1], p3 = run.points[i + 2];
                    // Starts at 1 because p0 is already in the record. At k = 16, t is 1 and u is
                    // 0, so the last line ends exactly on p3.
                    for (int k = 1; k <= kFlattenSteps; ++k) {
                        const double t = static_cast<double>(k) / kFlattenSteps, u = 1 - t;
                        const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
                        const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
                        points.push_back(POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))});
                    }
                    // The next curve starts from the exact end point, so rounding does not build
                    // up along the run.
                    last = p3;
                }
                // From here the run counts as lines and can join a neighbouring run of lines in
                // one record.
                bezier = false;
            } else {
                points = run.points;
                last = points.back();
            }
            // The first run shares its record with the start point, so it alone decides whether
            // that record is flagged as curves.
            if (!has_run) {
                record_bezier = bezier;
                if (bezier) record.flags |= PD_BEZIERS;
            } else if (bezier != record_bezier) {
                // A record holds lines or curves, not both. The follow-on record has no begin flag
                // and no start point; it continues from the last point of the one before.
                out.push_back(std::move(record));
                record = PathRecord{bezier ? PD_BEZIERS : 0, {}};
                record_bezier = bezier;
            }
            record.points.insert(record.points.end(), points.begin(), points.end());
            has_run = true;
        }
        // A figure with a start but no segments, such as the one BeginPath makes or a move
        // followed by another move, yields no record.
        if (!has_run) continue;
        // The end flag goes on whichever record is last; for a figure of one record that is also
        // the one with the begin flag.
        record.flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
        out.push_back(std::move(record));
    }
    return out;
}

// The figure new segments go on: the open one, or a new one at `start`.
Figure& OpenFigure(PrinterDraw& draw, POINTFIX start, bool fresh) {
    // A figure that has no segments yet is moved rather than left behind, so repeated MoveTo calls
    // keep a single waiting figure. This applies even when `fresh` is false, as for the first
    // LineTo after BeginPath.
    if (!draw.figures.empty() && draw.figures.back().runs.empty()) {
        draw.figures.back().start = start;
        return draw.figures.back();
    }
    // A closed figure takes no more segments; the next line or curve opens another one at the
    // current position.
    if (fresh || draw.figures.empty() || draw.figures.back().closed) {
        Figure f;
        f.start = start;
        draw.figures.push_back(std::move(f));
    }
    // When an open figure is continued, `start` is not used: the new segment joins on to its last
    // point.
    return draw.figures.back();
}

// Takes whole device pixels and builds four quarter curves in 28.4, so the figure needs no further
// conversion.
void AddEllipseFigure(std::vector<Figure>* figures, LONG left, LONG top, LONG right, LONG bottom) {
    // Half the sum times 16 is the sum times 8: left 10 and right 20 give a centre of 240, pixel
    // 15, and a radius of 80, five pixels.
    const double cx = (left + right) * 8.0, cy = (top + bottom) * 8.0;  // 28.4
    const double rx = (right - left) * 8.0, ry = (bottom - top) * 8.0;
    const auto p = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}; };
    const double kx = rx * kKappa, ky = ry * kKappa;
    Figure f;
    f.start = p(cx + rx, cy);
    // Twelve points for four curves, running from the rightmost point through the bottom, left and
    // top (y grows downwards) and back to the start. Each curve leaves along the tangent on which
    // the one before arrived, so the joints are smooth.
    f.runs.push_back(Run{true,
                         {p(cx + rx, cy + ky), p(cx + kx, cy + ry), p(cx, cy + ry),
                          p(cx - kx, cy + ry), p(cx - rx, cy + ky), p(cx - rx, cy),
                          p(cx - rx, cy - ky), p(cx - kx, cy - ry), p(cx, cy - ry),
                          p(cx + kx, cy - ry), p(cx + rx, cy - ky), p(cx + rx, cy)}});
    f.closed = true;
    figures->push_back(std::move(f));
}

// Style lengths of cosmetic pens in style units; the driver scales them.
std::vector<FLOAT_LONG> CosmeticStyle(UINT style) {
    std::vector<LONG> lengths;
    switch (style) {
        case PS_DASH: lengths = {3, 1}; break;
        case PS_DOT: lengths = {1, 1}; break;
        case PS_DASHDOT: lengths = {3, 1, 1, 1}; break;
        case PS_DASHDOTDOT: lengths = {3, 1, 1, 1, 1, 1}; break;
        default: break;
    }
    std::vector<FLOAT_LONG> out(lengths.size());
    // Cosmetic lengths use the integer member of the union; geometric pens in MakeLine use the
    // float member. The two must not be mixed.
    for (size_t i = 0; i < lengths.size(); ++i) out[i].l = lengths[i];
    return out;
}

// The objects of one drawing call, alive for the call.
struct CallObjects {
    PathState path;
    ClipState clip;
    XformState xform;
    LINEATTRS line{};
    std::vector<FLOAT_LONG> style;
    BrushState pen;
    BrushState fill;
    // False when there is nothing to draw with, as for a null pen or hollow brush. Draw then
    // leaves out that half of the call and still succeeds.
    bool has_pen = false;
    bool has_fill = false;
    // Foreground mix in the low byte, background mix in the next one.
    ULONG mix = 0;
    FLONG fill_mode = FP_ALTERNATEMODE;
    POINTL origin{0, 0};
};

void MakeBrush(const DcState& s, HGDIOBJ handle, BrushState* out, bool* present, RealizeBrushFn realize,
               SURFOBJ* surface) {
    Object* brush = Find(handle, Kind::kBrush);
    *present = false;
    // A handle that is no brush object may still name a system colour. Such a brush is solid, so
    // it is finished here without the driver's realisation function.
    if (brush == nullptr) {
        COLORREF system = 0;
        if (!SystemBrushColor(static_cast<HBRUSH>(handle), &system)) return;
        out->obj.iSolidColor = DeviceColor(system);
        *present = true;
        return;
    }
    // Needed when the driver asks for the brush to be realised during the drawing call, which
    // happens for hatches and patterns.
    out->realize = realize;
    out->target = surface;
    switch (brush->brush_style) {
        case BS_SOLID:
            out->obj.iSolidColor = DeviceColor(brush->color & 0xFFFFFF);
            break;
        case BS_HATCHED:
            // This value tells the driver that the brush has no single colour and has to be
            // realised.
            out->obj.iSolidColor = 0xFFFFFFFFu;
            out->hatch = static_cast<ULONG>(brush->hatch);
            // Index 0 is the background and index 1 the hatch lines.
            out->xlate_table = {DeviceColor(s.bk_color & 0xFFFFFF), DeviceColor(brush->color & 0xFFFFFF)};
            break;
        case BS_PATTERN: {
            const Bitmap& b = brush->bitmap;
            // A pattern without pixels counts as no brush, as `*present` is still false.
            if (b.width <= 0 || b.height <= 0) return;
            out->obj.iSolidColor = 0xFFFFFFFFu;
            out->hatch = 6;
            out->pattern.sizlBitmap = SIZEL{b.width, b.height};
            if (b.bits_per_pixel == 1) {
                // Bit 0 draws the text colour, bit 1 the background colour.
                out->pattern.iBitmapFormat = BMF_1BPP;
                // Rows are padded to 32 bits: a width of 8 takes 4 bytes and a width of 33 takes
                // 8.
                out->pattern.lDelta = ((b.width + 31) / 32) * 4;
                // Starts all zero because the loop below only sets bits.
                out->pattern_bits.assign(static_cast<size_t>(out->pattern.lDelta) * b.height, 0);
                // The leftmost pixel is the highest bit of its byte: x = 10 goes to byte 1 with
                // mask 0x20.
                for (LONG y = 0; y < b.height; ++y)
                    for (LONG x = 0; x < b.width; ++x)
                        if (b.Get(x, y) != 0)
                            out->pattern_bits[static_cast<size_t>(y) * out->pattern.lDelta + x / 8] |=
                                static_cast<BYTE>(0x80 >> (x % 8));
                // The order is the reverse of the hatch table's, where index 0 is the background.
                out->xlate_table = {DeviceColor(s.text_color & 0xFFFFFF), DeviceColor(s.bk_color & 0xFFFFFF)};
            } else {
                out->pattern.iBitmapFormat = BMF_24BPP;
                // Three bytes a pixel, rounded up to a multiple of four: a width of 5 needs 15
                // bytes and gets 16.
                out->pattern.lDelta = ((b.width * 3 + 3) / 4) * 4;
                out->pattern_bits.assign(static_cast<size_t>(out->pattern.lDelta) * b.height, 0);
                for (LONG y = 0; y < b.height; ++y)
                    for (LONG x = 0; x < b.width; ++x) {
                        const uint32_t rgb = b.Get(x, y);  // 0x00RRGGBB: blue first in memory
                        BYTE* at = out->pattern_bits.data() + static_cast<size_t>(y) * out->pattern.lDelta + x * 3;
                        at[0] = rgb & 0xFF;
                        at[1] = (rgb >> 8) & 0xFF;
                        at[2] = (rgb >> 16) & 0xFF;
                    }
            }
            // The first scan line is the start of the buffer and lDelta is positive, so the rows
            // run top down. The pointers refer to `pattern_bits`, which must not be resized after
            // this.
            out->pattern.pvScan0 = out->pattern.pvBits = out->pattern_bits.data();
            out->pattern.cjBits = static_cast<ULONG>(out->pattern_bits.size());
            break;
        }
        // Leaves `*present` false, so a shape with this brush is only outlined.
        default:  // hollow
            return;
    }
    *present = true;
}

void MakeLine(const DcState& s, const PrinterDraw& draw, CallObjects* call, SURFOBJ* surface) {
    Object* pen = Find(s.pen, Kind::kPen);
    call->has_pen = false;
    // The low four bits hold the line style. A missing or null pen leaves has_pen false, which
    // switches stroking off in Draw.
    if (pen == nullptr || (pen->pen.lopnStyle & 0xF) == PS_NULL) return;
    const UINT style = pen->pen.lopnStyle;
    const LONG width = pen->pen.lopnWidth.x;
    LINEATTRS& line = call->line;
    // A plain pen wider than one pixel is geometric too, even without the flag. Only widths up to
    // 1 without the flag take the cosmetic branches.
    if ((style & PS_GEOMETRIC) || width > 1) {
        line.fl = LA_GEOMETRIC;
        // Geometric widths are read from the float member, cosmetic ones from the integer member.
        // A width of 0 is raised to 1 here.
        line.elWidth.e = static_cast<FLOATL>(std::max<LONG>(width, 1));
        const UINT join = style & 0xF000, cap = style & 0xF00;
        // Join and cap have their own bit fields in the style. Round is the result when neither of
        // the other values is set, which covers pens made without such flags.
        line.iJoin = join == PS_JOIN_BEVEL ? JOIN_BEVEL : join == PS_JOIN_MITER ? JOIN_MITER : JOIN_ROUND;
        line.iEndCap = cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : ENDCAP_ROUND;
        line.eMiterLimit = draw.miter;
        // A geometric pen's own lengths go to the driver in device units, the style
        // state at the start of the pattern, as the engine passes them.
        if ((style & 0xF) == PS_USERSTYLE) {
            // Sized before its address is taken below; growing it later would leave pstyle
            // pointing at freed memory.
            call->style.resize(pen->user_style.size());
            for (size_t i = 0; i < pen->user_style.size(); ++i)
                call->style[i].e = static_cast<FLOATL>(pen->user_style[i]);
            line.cstyle = static_cast<ULONG>(call->style.size());
            line.pstyle = call->style.data();
            line.elStyleState.e = 0;
        }
    } else if ((style & 0xF) == PS_USERSTYLE) {
        line.elWidth.l = 1;
        call->style.resize(pen->user_style.size());
        for (size_t i = 0; i < pen->user_style.size(); ++i) call->style[i].l = static_cast<LONG>(pen->user_style[i]);
        line.fl = LA_STYLED;
        line.cstyle = static_cast<ULONG>(call->style.size());
        line.pstyle = call->style.data();
    } else {
        line.elWidth.l = 1;
        call->style = CosmeticStyle(style & 0xF);
        // For a solid pen the list is empty and line.fl keeps its zero, so the driver sees a plain
        // cosmetic line.
        if (!call->style.empty()) {
            line.fl = LA_STYLED;
            line.cstyle = static_cast<ULONG>(call->style.size());
            line.pstyle = call->style.data();
        }
    }
    // Pens are always a single colour here, so no realisation function is set.
    call->pen.obj.iSolidColor = DeviceColor(pen->pen.lopnColor & 0xFFFFFF);
    call->pen.target = surface;
    call->has_pen = true;
}

// The pixels a path of one axis-aligned rectangle covers: those whose centres lie inside.
bool RectangleOf(const std::vector<Figure>& figures, RECT* out) {
    // Figures of a lone point (a move without lines) cover nothing.
    const Figure* figure = nullptr;
    // Accepts one figure with segments and no more; a second one makes the path something other
    // than a rectangle.
    for (const Figure& f : figures) {
        const bool empty = std::all_of(f.runs.begin(), f.runs.end(), [](const Run& r) { return r.points.empty(); });
        if (empty) continue;
        if (figure != nullptr) return false;
        figure = &f;
    }
    if (figure == nullptr) return false;
    // The start and the runs are joined into one list of corners; one curve is enough to reject
    // the figure.
    std::vector<POINTFIX> points{figure->start};
    for (const Run& run : figure->runs) {
        if (run.bezier) return false;
        points.insert(points.end(), run.points.begin(), run.points.end());
    }
    // A rectangle drawn with four LineTo calls comes back to its start as a fifth point; one
    // closed by CloseFigure has only four.
    if (points.size() == 5 && points[4].x == points[0].x && points[4].y == points[0].y) points.pop_back();
    if (points.size() != 4) return false;
    // Each side moves along one axis, and the axes alternate.
    for (size_t i = 0; i < 4; ++i) {
        // The first test rejects a slanted side (neither coordinate kept) and a side of no length
        // (both kept). The second rejects two sides in a row along the same axis. (0,0), (10,0),
        // (10,5), (0,5) passes.
        const POINTFIX p = points[i], q = points[(i + 1) % 4], r = points[(i + 2) % 4];
        if ((p.x == q.x) == (p.y == q.y) || (p.x == q.x) == (q.x == r.x)) return false;
    }
    // Pixel n has its centre at 16n + 8, and this gives the first pixel whose centre is at or past
    // v: 8 gives 0, 9 gives 1 and 160 gives 10. Used for the right and bottom too, it makes them
    // exclusive.
    const auto pixel = [](FIX v) { return static_cast<LONG>((v + 7) >> 4); };
    // Corners 0 and 2 are opposite whichever way the figure was drawn, so they alone give the
    // extent.
    const FIX x0 = std::min(points[0].x, points[2].x), x1 = std::max(points[0].x, points[2].x);
    const FIX y0 = std::min(points[0].y, points[2].y), y1 = std::max(points[0].y, points[2].y);
    *out = RECT{pixel(x0), pixel(y0), pixel(x1), pixel(y1)};
    return true;
}

// Pixel rows of a clip: each row's covered pixels as sorted, disjoint [left, right) spans.
using Spans = std::vector<std::pair<LONG, LONG>>;

// The pixels whose centres a path's figures (each closed) cover under its fill rule, in
// rows `top` to `bottom`; curves become lines.
std::vector<Spans> PathRows(const std::vector<PathRecord>& path, bool winding, LONG top, LONG bottom) {
    struct Edge {
        double x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    POINTFIX start{}, last{};
    const auto line_to = [&](POINTFIX p) {
        // Level edges are left out: they never cross a centre line, and the division by the edge's
        // height below would be by zero. `last` still moves on.
        if (p.y != last.y) edges.push_back(Edge{double(last.x), double(last.y), double(p.x), double(p.y)});
        last = p;
    };
    for (const PathRecord& record : path) {
        size_t i = 0;
        // Only a starting record sets the start point. A follow-on record carries on from `last`,
        // left by the record before it.
        if (record.flags & PD_BEGINSUBPATH) {
            if (record.points.empty()) continue;
            start = last = record.points[0];
            i = 1;
        }
        if (record.flags & PD_BEZIERS) {
            for (; i + 2 < record.points.size(); i += 3) {
                const POINTFIX p0 = last, p1 = record.points[i], p2 = record.points[i + 1], p3 = record.points[i + 2];
                for (int k = 1; k <= kFlattenSteps; ++k) {
                    const double t = static_cast<double>(k) / kFlattenSteps, u = 1 - t;
                    const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
                    const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
                    // The last step uses the stored end point instead of the rounded sum, so
                    // neighbouring curves meet exactly.
                    line_to(k == kFlattenSteps ? p3 : POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))});
                }
            }
        } else {
            for (; i < record.points.size(); ++i) line_to(record.points[i]);
        }
        // Open figures are closed for filling. If the figure already ended at its start, this adds
        // nothing.
        if (record.flags & PD_ENDSUBPATH) line_to(start);
    }
    // A bottom at or above the top gives no rows rather than a huge size from a negative number.
    std::vector<Spans> rows(static_cast<size_t>(std::max<LONG>(bottom - top, 0)));
    std::vector<std::pair<double, int>> crossings;
    for (LONG y = top; y < bottom; ++y) {
        // In 28.4 the centre of row 2 lies at 40.
        const double centre = y * 16.0 + 8;
        crossings.clear();
        for (const Edge& e : edges) {
            // The upper end of an edge counts and the lower end does not. A corner between two
            // edges on the same course is thus counted once, not twice, which would turn inside
            // into outside.
            if (centre < std::min(e.y0, e.y1) || centre >= std::max(e.y0, e.y1)) continue;
            // The x where the edge meets the centre line, with +1 for an edge going down and -1
            // for one going up.
            crossings.emplace_back(e.x0 + (centre - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.y1 > e.y0 ? 1 : -1);
        }
        std::sort(crossings.begin(), crossings.end());
        Spans& spans = rows[static_cast<size_t>(y - top)];
        int count = 0;
        for (size_t k = 0; k + 1 < crossings.size(); ++k) {
            // After crossing k the count describes the stretch up to crossing k + 1. Two nested
            // squares drawn the same way count 1, 2, 1 and are filled through under the winding
            // rule; under the alternate rule they count 1, 2, 3 and the middle is left out.
            count += winding ? crossings[k].second : 1;
            if (winding ? count == 0 : count % 2 == 0) continue;
            // Pixels whose centre lies in [a, b).
            const auto left = static_cast<LONG>(std::ceil(crossings[k].first / 16 - 0.5));
            const auto right = static_cast<LONG>(std::ceil(crossings[k + 1].first / 16 - 0.5));
            if (right <= left) continue;
            // Stretches that touch are joined, so equal coverage gives equal spans, which
            // RowsToRects relies on when it compares rows.
            if (!spans.empty() && spans.back().second >= left) spans.back().second = std::max(spans.back().second, right);
            else spans.emplace_back(left, right);
        }
    }
    return rows;
}

// Gives a region the same form as PathRows gives a path, so the two can be intersected row by row.
std::vector<Spans> RegionRows(const Rects& region, LONG top, LONG bottom) {
    std::vector<Spans> rows(static_cast<size_t>(std::max<LONG>(bottom - top, 0)));
    for (LONG y = top; y < bottom; ++y) {
        Spans& spans = rows[static_cast<size_t>(y - top)];
        for (const RECT& r : region)
            if (y >= r.top && y < r.bottom && r.left < r.right) spans.emplace_back(r.left, r.right);
        // The rectangles may come in any order, and the merge below needs them from left to right.
        std::sort(spans.begin(), spans.end());
        Spans merged;
        for (const auto& span : spans) {
            // Touching spans join as well: [0,5) and [5,9) become [0,9).
            if (!merged.empty() && merged.back().second >= span.first)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        spans = std::move(merged);
    }
    return rows;
}

// Walks both lists once, so both must be sorted and free of overlaps. [0,10), [20,30) against
// [5,25) gives [5,10) and [20,25): after each step the span that ends first is dropped, as it can
// meet nothing further on.
Spans IntersectSpans(const Spans& a, const Spans& b) {
    Spans out;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const LONG left = std::max(a[i].first, b[j].first), right = std::min(a[i].second, b[j].second);
        if (left < right) out.emplace_back(left, right);
        (a[i].second < b[j].second ? i : j)++;
    }
    return out;
}

// Rows as rectangles, rows of the same spans merged into one band.
Rects RowsToRects(const std::vector<Spans>& rows, LONG top) {
    Rects out;
    for (size_t y = 0; y < rows.size();) {
        // With `top` 10, three equal rows holding [2,5) become one rectangle from (2,10) to
        // (5,13). Rows without spans produce nothing.
        size_t end = y + 1;
        while (end < rows.size() && rows[end] == rows[y]) ++end;
        for (const auto& span : rows[y])
            out.push_back(RECT{span.first, top + static_cast<LONG>(y), span.second, top + static_cast<LONG>(end)});
        y = end;
    }
    return out;
}

// The rows a clip covers: its path, else its region; `bounds` is where to look.
std::vector<Spans> ClipRows(const PrinterDraw& draw, LONG top, LONG bottom) {
    // The path goes first, as in MakeClip. A DC with no clip at all would come out as empty rows
    // here, so the caller must know that a clip exists.
    if (!draw.clip_path.empty()) return PathRows(draw.clip_path, draw.clip_winding, top, bottom);
    return RegionRows(draw.dc.clip, top, bottom);
}

void MakeClip(const PrinterDraw& draw, SURFOBJ* surface, ClipState* clip) {
    const RECTL page{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
    if (!draw.clip_path.empty()) {
        // The driver gets the path itself, not rectangles, and has to walk it.
        clip->obj.iDComplexity = DC_COMPLEX;
        clip->path = draw.clip_path;
        const RECTFX b = PathBounds(clip->path);
        // Rounded outwards to whole pixels: a left edge of 24 gives 1 and a right edge of 40 gives
        // 3, so no partly covered pixel falls outside the bounds.
        clip->obj.rclBounds = RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight + 15) >> 4, (b.yBottom + 15) >> 4};
        return;
    }
    // No clip is different from an empty one: here the whole page may be drawn on.
    if (!draw.dc.has_clip) {
        clip->obj.iDComplexity = DC_TRIVIAL;
        clip->obj.rclBounds = page;
        return;
    }
    for (const RECT& r : draw.dc.clip) clip->rects.push_back(RECTL{r.left, r.top, r.right, r.bottom});
    if (clip->rects.empty()) clip->rects.push_back(RECTL{0, 0, 0, 0});  // an empty region hides everything
    // One rectangle, including the empty one just added, needs no enumeration by the driver beyond
    // its bounds.
    clip->obj.iDComplexity = clip->rects.size() == 1 ? DC_RECT : DC_COMPLEX;
    // The list has at least one entry at this point, so taking the front is valid.
    RECTL b = clip->rects.front();
    for (const RECTL& r : clip->rects)
        b = RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                  std::max(b.bottom, r.bottom)};
    clip->obj.rclBounds = b;
}

// Sends the figures to the driver: stroked with the pen, filled with the brush, or both.
BOOL Draw(HDC handle, PrinterDraw& draw, const std::vector<Figure>& figures, bool stroke, bool fill, FLONG path_flags) {
    PrinterDcDriver stroke_call, fill_call, both_call, realize_call;
    // Drawing needs an open page and its surface; outside a page the call fails instead of being
    // stored. A driver function that is absent is dealt with later, when it is needed.
    if (!GetPrinterDcDriver(handle, INDEX_DrvStrokePath, &stroke_call) ||
        !GetPrinterDcDriver(handle, INDEX_DrvFillPath, &fill_call) ||
        !GetPrinterDcDriver(handle, INDEX_DrvStrokeAndFillPath, &both_call) ||
        !GetPrinterDcDriver(handle, INDEX_DrvRealizeBrush, &realize_call) || !realize_call.page_open ||
        realize_call.surface == nullptr) {
        SetLastError(kErrorCanNotComplete);
        return FALSE;
    }
    const PFN stroke_fn = stroke_call.function, fill_fn = fill_call.function, both_fn = both_call.function,
              realize_fn = realize_call.function;
    SURFOBJ* const surface = realize_call.surface;
    const FLONG caps = realize_call.dev_info.flGraphicsCaps;
    auto call = std::make_unique<CallObjects>();
    const DcState& s = draw.dc;
    const auto realize = reinterpret_cast<RealizeBrushFn>(reinterpret_cast<void (*)()>(realize_fn));
    if (stroke) MakeLine(s, draw, call.get(), surface);
    if (fill) MakeBrush(s, s.brush, &call->fill, &call->has_fill, realize, surface);
    stroke = stroke && call->has_pen;
    fill = fill && call->has_fill;
    // Drawing with a null pen and a hollow brush is a success that paints nothing, and the driver
    // is not called.
    if (!stroke && !fill) return TRUE;
    call->path.records = Records(figures, (caps & GCAPS_BEZIERS) != 0);
    if (call->path.records.empty()) return TRUE;
    // When Records has flattened the curves, the Bézier and ellipse flags must go too, or the
    // driver would expect curves that are not in the path.
    call->path.obj.fl = path_flags & ((caps & GCAPS_BEZIERS) ? ~FLONG{0} : ~(PO_BEZIERS | PO_ELLIPSE));
    call->path.obj.cCurves = static_cast<ULONG>(call->path.records.size());
    MakeClip(draw, surface, &call->clip);
    const ULONG fg = static_cast<ULONG>(s.rop2);
    // In transparent mode the background part leaves the page as it is. With R2_COPYPEN (13) the
    // mix is 0x0D0D when opaque and 0x0B0D when transparent.
    call->mix = ((s.bk_mode == TRANSPARENT ? R2_NOP : fg) << 8) | fg;
    call->fill_mode = s.poly_fill_mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    call->origin = POINTL{s.brush_org.x, s.brush_org.y};
    BOOL result = FALSE;
    // The engine's lock is not held while the driver runs: it may call back.
    Objects().lock.unlock();
    // One combined call is preferred, as the driver then sees the shape as a whole.
    if (stroke && fill && both_fn != nullptr) {
        result = reinterpret_cast<StrokeFillFn>(reinterpret_cast<void (*)()>(both_fn))(
            surface, &call->path.obj, &call->clip.obj, &call->xform.obj, &call->pen.obj, &call->line,
            &call->fill.obj, &call->origin, call->mix, call->fill_mode);
    } else {
        // Filled first and stroked second, so the outline lies over the fill. A failed fill skips
        // the stroke, and a missing driver function counts as failure.
        result = TRUE;
        if (fill)
            result = fill_fn != nullptr &&
                     reinterpret_cast<FillFn>(reinterpret_cast<void (*)()>(fill_fn))(
                         surface, &call->path.obj, &call->clip.obj, &call->fill.obj, &call->origin, call->mix,
                         call->fill_mode) == TRUE;
        if (stroke && result)
            result = stroke_fn != nullptr &&
                     reinterpret_cast<StrokeFn>(reinterpret_cast<void (*)()>(stroke_fn))(
                         surface, &call->path.obj, &call->clip.obj, &call->xform.obj, &call->pen.obj,
                         &call->origin, &call->line, call->mix) == TRUE;
    }
    Objects().lock.lock();
    // Only TRUE is a success; a driver's error value that is not zero must not pass as one.
    return result == TRUE ? TRUE : FALSE;
}

// Runs `body` on a printer DC's drawing state under the table's lock; `fallback` for a
// DC that is no printer DC (the caller then serves memory DCs itself).
template <typename F>
BOOL WithPrinter(HDC dc, F body) {
    // `body` runs under this lock. Draw releases it and takes it back itself, so the guard still
    // has a held lock to release at the end.
    std::unique_lock guard(Objects().lock);
    PrinterDraw* draw = DrawOf(dc);
    if (draw == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    return body(*draw);
}

// A shape: recorded while a path is open, else drawn at once.
BOOL Shape(HDC dc, std::vector<Figure> figures, bool stroke, bool fill, FLONG path_flags = 0) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // The stroke, fill and flag arguments are dropped while recording: the call that later
        // paints the path decides them.
        if (draw.recording) {
            for (auto& f : figures) draw.figures.push_back(std::move(f));
            return TRUE;
        }
        return Draw(dc, draw, figures, stroke, fill, path_flags);
    });
}

// The first point becomes the start and the rest one run of lines. `points[0]` is read unchecked,
// so callers must have passed PointsOk.
Figure Polyfigure(const DcState& s, const POINT* points, size_t count, bool closed) {
    Figure f;
    f.start = FixOf(s, points[0]);
    Run run;
    for (size_t i = 1; i < count; ++i) run.points.push_back(FixOf(s, points[i]));
    f.runs.push_back(std::move(run));
    f.closed = closed;
    return f;
}

// A copy, so callers can convert points without holding the lock. For a DC that is no printer DC
// it is a default state, and the drawing call that follows reports the bad handle.
DcState StateOf(HDC dc) {
    std::lock_guard guard(Objects().lock);
    PrinterDraw* draw = DrawOf(dc);
    return draw != nullptr ? draw->dc : DcState{};
}

}  // namespace

ULONG DeviceColor(COLORREF c) {
    // COLORREF has red in the low byte, so red and blue change places: 0x00332211 becomes
    // 0x00112233.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Takes no lock, unlike the functions below: the caller must hold the table's lock for as long as
// it uses the pointer, which is good until ForgetPrinterDraw.
DcState* PrinterDcDrawState(HDC dc) {
    PrinterDraw* draw = DrawOf(dc);
    return draw != nullptr ? &draw->dc : nullptr;
}

// Lets other drawing code use the same clip as the shapes. The surface is read for the page size,
// so it must not be null when the DC has no clip.
bool PrinterDcClip(HDC dc, SURFOBJ* surface, ClipState* clip) {
    std::unique_lock guard(Objects().lock);
    PrinterDraw* draw = DrawOf(dc);
    if (draw == nullptr) return false;
    MakeClip(*draw, surface, clip);
    return true;
}

// Two separate answers: false means no printer DC or no open page, and then the outputs are
// untouched; true with `*present` false means there is no brush to paint with.
bool PrinterDcBrush(HDC dc, BrushState* out, bool* present, POINTL* origin) {
    std::lock_guard guard(Objects().lock);
    PrinterDcDriver driver;
    PrinterDraw* draw = DrawOf(dc);
    if (draw == nullptr || !GetPrinterDcDriver(dc, INDEX_DrvRealizeBrush, &driver) || !driver.page_open) return false;
    const auto realize = reinterpret_cast<RealizeBrushFn>(reinterpret_cast<void (*)()>(driver.function));
    MakeBrush(draw->dc, draw->dc.brush, out, present, realize, driver.surface);
    *origin = POINTL{draw->dc.brush_org.x, draw->dc.brush_org.y};
    return true;
}

int SavePrinterDc(HDC dc) {
    // -1 tells the caller that this is no printer DC, apart from 0 for a failed save.
    if (!GetPrinterDcDriver(dc)) return -1;
    size_t depth = 0;
    {
        std::lock_guard guard(Objects().lock);
        PrinterDraw* draw = DrawOf(dc);
        if (draw == nullptr) return 0;
        draw->saved.push_back(PrinterDraw::Saved{draw->dc, draw->clip_path, draw->clip_winding});
        // The depth after pushing is the level number handed back, so the first save returns 1.
        depth = draw->saved.size();
    }
    // The text state has a lock of its own, taken after the table's is let go (the text
    // call takes them the other way round).
    PushPrinterText(dc);
    return static_cast<int>(depth);
}

int RestorePrinterDc(HDC dc, int saved) {
    if (!GetPrinterDcDriver(dc)) return -1;
    size_t level = 0;
    {
        std::lock_guard guard(Objects().lock);
        PrinterDraw* draw = DrawOf(dc);
        if (draw == nullptr) return FALSE;
        const int depth = static_cast<int>(draw->saved.size());
        // With three levels saved, -1 means level 3 and -2 means level 2. Zero and levels not
        // reached fall out in the range test.
        const int wanted = saved < 0 ? depth + 1 + saved : saved;  // -1: the last one saved
        if (wanted < 1 || wanted > depth) return FALSE;
        level = static_cast<size_t>(wanted);
        draw->dc = draw->saved[level - 1].dc;
        // Can be moved out because the level is discarded just below.
        draw->clip_path = std::move(draw->saved[level - 1].clip_path);
        draw->clip_winding = draw->saved[level - 1].clip_winding;
        // Drops the restored level and all levels above it, so a level can be restored once.
        draw->saved.resize(level - 1);
    }
    // The text state is cut back to the same level, after the table's lock has been released by
    // the block above.
    RestorePrinterText(dc, level);
    return TRUE;
}

// To be called when the DC goes away; otherwise a later DC with the same handle value would
// inherit its pen, clip and saved levels.
void ForgetPrinterDraw(HDC dc) {
    std::lock_guard guard(Objects().lock);
    Draws().erase(dc);
}

BOOL PrinterLineTo(HDC dc, int x, int y) {
    const DcState s = StateOf(dc);
    // The current position is checked together with the target, as a previous MoveTo stored it
    // unchecked.
    const POINT line[2] = {s.position, POINT{x, y}};
    if (!PointsOk(line, 2, 2)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // The position moves before the driver is called, and stays moved if drawing fails.
        draw.dc.position = POINT{x, y};
        if (draw.recording) {
            Figure& f = OpenFigure(draw, FixOf(s, line[0]), false);
            // Lines after a curve need a run of their own, since a run holds one kind of segment.
            if (f.runs.empty() || f.runs.back().bezier) f.runs.push_back(Run{});
            f.runs.back().points.push_back(FixOf(s, line[1]));
            return TRUE;
        }
        return Draw(dc, draw, {Polyfigure(s, line, 2, false)}, true, false, 0);
    });
}

BOOL PrinterMoveTo(HDC dc, int x, int y, POINT* previous) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        if (previous != nullptr) *previous = draw.dc.position;
        draw.dc.position = POINT{x, y};
        // Uses the position just stored, and asks for a fresh figure so that the next line does
        // not connect to the earlier ones.
        if (draw.recording) (void)OpenFigure(draw, FixOf(draw.dc, draw.dc.position), true);
        return TRUE;
    });
}

BOOL PrinterPolygon(HDC dc, const POINT* points, int count) {
    const INT counts[1] = {count};
    return PrinterPolyPolygon(dc, points, counts, 1);
}

BOOL PrinterPolyline(HDC dc, const POINT* points, int count) {
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    if (count < 0 || !PointsOk(points, static_cast<size_t>(count), 2)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    const DcState s = StateOf(dc);
    return Shape(dc, {Polyfigure(s, points, static_cast<size_t>(count), false)}, true, false);
}

BOOL PrinterPolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) {
    if (counts == nullptr || polygons <= 0 || polygons > kMaxPoints) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    size_t total = 0;
    // The counts are added up first so that the whole point array can be checked before a single
    // figure is built.
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            SetLastError(kErrorInvalidParameter);
            return FALSE;
        }
        total += static_cast<size_t>(counts[i]);
    }
    if (!PointsOk(points, total, 2)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    const DcState s = StateOf(dc);
    std::vector<Figure> figures;
    size_t at = 0;
    for (int i = 0; i < polygons; ++i) {
        // Counts of 3 and 4 take points 0 to 2 and 3 to 6.
        figures.push_back(Polyfigure(s, points + at, static_cast<size_t>(counts[i]), true));
        at += static_cast<size_t>(counts[i]);
    }
    // All polygons go out in one path, so the fill mode decides what happens where they overlap;
    // drawn one by one they would simply cover each other.
    return Shape(dc, std::move(figures), true, true);
}

BOOL PrinterRectangle(HDC dc, int left, int top, int right, int bottom) {
    // Corners are sorted, so swapped arguments give the same figure, running from top left to top
    // right, bottom right and bottom left.
    const POINT corners[4] = {{std::min(left, right), std::min(top, bottom)},
                              {std::max(left, right), std::min(top, bottom)},
                              {std::max(left, right), std::max(top, bottom)},
                              {std::min(left, right), std::max(top, bottom)}};
    if (!PointsOk(corners, 4, 4)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    const DcState s = StateOf(dc);
    return Shape(dc, {Polyfigure(s, corners, 4, true)}, true, true);
}

BOOL PrinterEllipse(HDC dc, int left, int top, int right, int bottom) {
    const POINT box[2] = {{left, top}, {right, bottom}};
    if (!PointsOk(box, 2, 2)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    const DcState s = StateOf(dc);
    const POINTFIX a = FixOf(s, POINT{std::min(left, right), std::min(top, bottom)});
    const POINTFIX b = FixOf(s, POINT{std::max(left, right), std::max(top, bottom)});
    std::vector<Figure> figures;
    // FixOf gave multiples of 16, so dividing by 16 is exact and returns device pixels, which
    // AddEllipseFigure expects.
    AddEllipseFigure(&figures, a.x / 16, a.y / 16, b.x / 16, b.y / 16);
    return Shape(dc, std::move(figures), true, true, PO_ELLIPSE | PO_BEZIERS);
}

int PrinterIntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    std::lock_guard guard(Objects().lock);
    PrinterDraw* draw = DrawOf(dc);
    if (draw == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return RGN_ERROR;
    }
    // A clip path other than a rectangle is kept as a path: the stand-in does not cut it.
    if (!draw->clip_path.empty()) {
        SetLastError(kErrorCanNotComplete);
        return RGN_ERROR;
    }
    const DcState& s = draw->dc;
    // The same shift as FixOf, but kept in whole pixels because regions are stored that way.
    const auto device = [&](int x, int y) {
        return POINT{x - s.window_org.x + s.viewport_org.x, y - s.window_org.y + s.viewport_org.y};
    };
    const POINT a = device(left, top), b = device(right, bottom);
    const RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // A box without area becomes an empty list, which together with has_clip hides everything.
    const Rects rect = box.left < box.right && box.top < box.bottom ? Rects{box} : Rects{};
    // Without an earlier clip there is nothing to cut, and the box itself becomes the clip.
    draw->dc.clip = draw->dc.has_clip ? CombineRects(draw->dc.clip, rect, RGN_AND) : rect;
    draw->dc.has_clip = true;
    return draw->dc.clip.empty() ? NULLREGION : draw->dc.clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int PrinterSelectClipRgn(HDC dc, HRGN region) {
    std::lock_guard guard(Objects().lock);
    PrinterDraw* draw = DrawOf(dc);
    if (draw == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return RGN_ERROR;
    }
    // A region replaces a clip path; left in place, the path would still win in MakeClip.
    draw->clip_path.clear();
    // A null region removes the clip altogether, unlike an empty region, which hides everything.
    if (region == nullptr) {
        draw->dc.has_clip = false;
        draw->dc.clip.clear();
        return SIMPLEREGION;
    }
    Object* rgn = Find(region, Kind::kRegion);
    if (rgn == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return RGN_ERROR;
    }
    draw->dc.has_clip = true;
    // The rectangles are copied as device pixels, with no origin applied, so the region can be
    // changed or deleted later without effect on the DC.
    draw->dc.clip = rgn->rects;
    return rgn->rects.empty() ? NULLREGION : rgn->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

namespace {

// A memory DC's fallback for the calls only printer DCs keep.
bool IsMemoryDc(HDC dc) {
    // The lock is released on return, so the caller can go on to functions that take it
    // themselves.
    std::lock_guard guard(Objects().lock);
    return Find(dc, Kind::kDc) != nullptr;
}

std::vector<POINT> FlattenBeziers(POINT start, const POINT* points, DWORD count) {
    // The start comes first, then sixteen points a curve: two curves give 33 points, ready for
    // Polyline.
    std::vector<POINT> out{start};
    POINT last = start;
    for (DWORD i = 0; i + 2 < count; i += 3) {
        for (int k = 1; k <= kFlattenSteps; ++k) {
            const double t = static_cast<double>(k) / kFlattenSteps, u = 1 - t;
            out.push_back(POINT{
                static_cast<LONG>(std::lround(u * u * u * last.x + 3 * u * u * t * points[i].x +
                                              3 * u * t * t * points[i + 1].x + t * t * t * points[i + 2].x)),
                static_cast<LONG>(std::lround(u * u * u * last.y + 3 * u * u * t * points[i].y +
                                              3 * u * t * t * points[i + 1].y + t * t * t * points[i + 2].y))});
        }
        last = points[i + 2];
    }
    return out;
}

// Curves on a printer DC: from `start` (the first point, or the current position).
BOOL Beziers(HDC dc, const POINT* points, DWORD count, bool from_position) {
    // With its own start point a call has 4, 7, 10... points; from the current position it has 3,
    // 6, 9... A count of 0 wraps round here and is refused by the test below.
    const DWORD curve_points = from_position ? count : count - 1;
    if (points == nullptr || count == 0 || curve_points % 3 != 0 ||
        !PointsOk(points, count, from_position ? 3 : 4)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    if (IsMemoryDc(dc)) {
        POINT start = points[0];
        if (from_position) {
            // The lock covers only the reading of the position and is gone before Polyline is
            // called.
            std::lock_guard guard(Objects().lock);
            if (Object* object = Find(dc, Kind::kDc)) start = object->dc.position;
        }
        const std::vector<POINT> line = FlattenBeziers(start, from_position ? points : points + 1, curve_points);
        if (!Polyline(dc, line.data(), static_cast<int>(line.size()))) return FALSE;
        // Only the form that starts at the current position also moves it, to the end of the last
        // curve.
        return from_position ? MoveToEx(dc, line.back().x, line.back().y, nullptr) : TRUE;
    }
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        const DcState& s = draw.dc;
        Run run{true, {}};
        // In the first form points[0] is the start, not a control point, so it is left out of the
        // run.
        for (DWORD i = from_position ? 0 : 1; i < count; ++i) run.points.push_back(FixOf(s, points[i]));
        // Must be read before the next line, because `s` refers to the same state that is changed
        // there.
        const POINT start = from_position ? s.position : points[0];
        if (from_position) draw.dc.position = points[count - 1];
        if (draw.recording) {
            // Curves from the current position continue the open figure; curves with their own
            // start begin another one.
            OpenFigure(draw, FixOf(s, start), !from_position).runs.push_back(std::move(run));
            return TRUE;
        }
        Figure f;
        f.start = FixOf(s, start);
        f.runs.push_back(std::move(run));
        return Draw(dc, draw, {f}, true, false, PO_BEZIERS);
    });
}

BOOL PaintPath(HDC dc, bool stroke, bool fill) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // The path has to be ended and not yet used.
        if (draw.recording || !draw.path_ready) {
            SetLastError(kErrorCanNotComplete);
            return FALSE;
        }
        // Taken out of the DC before drawing, so the path is used up even if the driver fails, and
        // is not exposed while Draw has the lock released.
        std::vector<Figure> figures = std::move(draw.figures);
        draw.figures.clear();
        draw.path_ready = false;
        // A filled path closes its open figures.
        if (fill)
            for (auto& f : figures) f.closed = true;
        // One curve anywhere is enough to set the flag; Draw removes it again if the driver gets
        // lines.
        FLONG flags = 0;
        for (const auto& f : figures)
            for (const auto& r : f.runs)
                if (r.bezier) flags |= PO_BEZIERS;
        return Draw(dc, draw, figures, stroke, fill, flags);
    });
}

}  // namespace

extern "C" {

BOOL WINAPI PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) {
    if (IsMemoryDc(dc)) {
        if (counts == nullptr || points == nullptr || polygons <= 0) return FALSE;
        size_t at = 0;
        for (int i = 0; i < polygons; ++i) {
            // On a memory DC each polygon is drawn by itself, and a failure stops the loop with
            // the earlier ones already drawn.
            if (counts[i] < 2 || !Polygon(dc, points + at, counts[i])) return FALSE;
            at += static_cast<size_t>(counts[i]);
        }
        return TRUE;
    }
    return PrinterPolyPolygon(dc, points, counts, polygons);
}

BOOL WINAPI PolyBezier(HDC dc, const POINT* points, DWORD count) {
    return Beziers(dc, points, count, false);
}

BOOL WINAPI PolyBezierTo(HDC dc, const POINT* points, DWORD count) {
    return Beziers(dc, points, count, true);
}

BOOL WINAPI BeginPath(HDC dc) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // An earlier path, ended or not, is thrown away.
        draw.recording = true;
        draw.path_ready = false;
        draw.figures.clear();
        Figure f;
        // The waiting figure starts at the current position, so a LineTo without a MoveTo begins
        // there. If nothing is added to it, Records leaves it out.
        f.start = FixOf(draw.dc, draw.dc.position);
        draw.figures.push_back(std::move(f));
        return TRUE;
    });
}

BOOL WINAPI EndPath(HDC dc) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        if (!draw.recording) {
            SetLastError(kErrorCanNotComplete);
            return FALSE;
        }
        draw.recording = false;
        draw.path_ready = true;
        return TRUE;
    });
}

BOOL WINAPI CloseFigure(HDC dc) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // There must be a segment to close; a figure with only a start is refused.
        if (!draw.recording || draw.figures.empty() || draw.figures.back().runs.empty()) {
            SetLastError(kErrorCanNotComplete);
            return FALSE;
        }
        // Only marks the figure. The current position stays, and OpenFigure starts another figure
        // there for the next segment.
        draw.figures.back().closed = true;
        return TRUE;
    });
}

BOOL WINAPI AbortPath(HDC dc) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        // Succeeds even when there is no path.
        draw.recording = draw.path_ready = false;
        draw.figures.clear();
        return TRUE;
    });
}

BOOL WINAPI FillPath(HDC dc) {
    return PaintPath(dc, false, true);
}

BOOL WINAPI StrokePath(HDC dc) {
    return PaintPath(dc, true, false);
}

BOOL WINAPI StrokeAndFillPath(HDC dc) {
    return PaintPath(dc, true, true);
}

// The path becomes the clip (RGN_COPY), or is intersected with it (RGN_AND); other
// combinations are not kept by the stand-in. A path that is one rectangle becomes a
// region of that rectangle, as GDI's path-to-region conversion gives, so the driver
// meets it as a rectangle clip. A path alone stays a path for the driver; a path meeting
// a clip of another form becomes, as GDI makes it, the region of pixels both cover.
BOOL WINAPI SelectClipPath(HDC dc, int mode) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        if (draw.recording || !draw.path_ready || (mode != RGN_COPY && mode != RGN_AND)) {
            // With a path ready the fault must be the mode; otherwise it is the missing or
            // unfinished path.
            SetLastError(draw.path_ready ? kErrorInvalidParameter : kErrorCanNotComplete);
            return FALSE;
        }
        const bool winding = draw.dc.poly_fill_mode == WINDING;
        // Clipping, like filling, works on closed figures.
        for (auto& f : draw.figures) f.closed = true;
        RECT box{};
        const bool rectangle = RectangleOf(draw.figures, &box);
        // Curves are kept whatever the driver can do, since this path is stored as the clip rather
        // than sent as a shape.
        std::vector<PathRecord> path = rectangle ? std::vector<PathRecord>{} : Records(draw.figures, true);
        draw.figures.clear();
        draw.path_ready = false;
        // RGN_AND with no clip in place has nothing to meet and acts like RGN_COPY.
        const bool within = mode == RGN_AND && (draw.dc.has_clip || !draw.clip_path.empty());
        // A rectangle meeting a region is left to CombineRects below; the other intersections are
        // worked out row by row.
        if (within && (!draw.clip_path.empty() || !rectangle)) {
            // Only the rows both can cover are looked at.
            const RECTFX b = rectangle ? RECTFX{box.left * 16, box.top * 16, box.right * 16, box.bottom * 16}
                                       : PathBounds(path);
            // One spare row on either side of the path's extent: 40 to 100 in 28.4 gives rows 1 up
            // to, but not including, 8. Spare rows come out empty and cost nothing in the result.
            LONG top = (b.yTop >> 4) - 1, bottom = (b.yBottom >> 4) + 2;
            if (!draw.clip_path.empty()) {
                const RECTFX c = PathBounds(draw.clip_path);
                top = std::max(top, (c.yTop >> 4) - 1), bottom = std::min(bottom, (c.yBottom >> 4) + 2);
            } else {
                // The limits start crossed over, so an empty region leaves top at or below bottom,
                // no rows, and so an empty clip.
                LONG low = bottom, high = top;
                for (const RECT& r : draw.dc.clip) low = std::min(low, r.top), high = std::max(high, r.bottom);
                top = std::max(top, low), bottom = std::min(bottom, high);
            }
            std::vector<Spans> rows = ClipRows(draw, top, bottom);
            const std::vector<Spans> added =
                rectangle ? RegionRows(Rects{box}, top, bottom) : PathRows(path, winding, top, bottom);
            // Both lists were made for the same top and bottom, so they have the same length.
            for (size_t y = 0; y < rows.size(); ++y) rows[y] = IntersectSpans(rows[y], added[y]);
            draw.dc.clip = RowsToRects(rows, top);
            draw.dc.has_clip = true;
            // The result now lives in the region; a path left here would take precedence over it.
            draw.clip_path.clear();
            return TRUE;
        }
        if (rectangle) {
            const Rects rect = box.left < box.right && box.top < box.bottom ? Rects{box} : Rects{};
            draw.dc.clip = within ? CombineRects(draw.dc.clip, rect, RGN_AND) : rect;
            draw.dc.has_clip = true;
            draw.clip_path.clear();
            return TRUE;
        }
        draw.clip_path = std::move(path);
        draw.clip_winding = winding;
        // An empty path clips everything away.
        if (draw.clip_path.empty())
            draw.clip_path.push_back(
                PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{0, 0}, {0, 0}, {0, 0}}});
        return TRUE;
    });
}

BOOL WINAPI SetMiterLimit(HDC dc, FLOAT limit, FLOAT* old) {
    return WithPrinter(dc, [&](PrinterDraw& draw) -> BOOL {
        if (old != nullptr) *old = draw.miter;
        // Read by MakeLine at the next drawing call, and only for geometric pens.
        draw.miter = limit;
        return TRUE;
    });
}

HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD style_count, const DWORD* lengths) {
    const bool user = (style & 0xF) == PS_USERSTYLE;
    // Only solid and null brushes are taken. Lengths must be given with PS_USERSTYLE, from 1 to 16
    // of them, and must be absent with the other styles.
    if (brush == nullptr || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL) ||
        (user ? style_count == 0 || style_count > 16 || lengths == nullptr : style_count != 0)) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    DWORD sum = 0;
    // Or-ing instead of adding cannot overflow and is zero only if all lengths are: {0, 3} is
    // accepted and {0, 0} is refused.
    for (DWORD i = 0; user && i < style_count; ++i) sum |= lengths[i];
    if (user && sum == 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // A user style is made as a solid pen, then given its lengths.
    const UINT base = user ? PS_SOLID : style & 0xF;
    // The upper bits with type, cap and join are kept and only the line style is replaced. A null
    // brush gives a plain null pen instead.
    const LOGPEN pen{brush->lbStyle == BS_NULL ? static_cast<UINT>(PS_NULL) : static_cast<UINT>(style & ~0xFu) | base,
                     {static_cast<LONG>(width), 0},
                     brush->lbColor};
    HPEN made = CreatePenIndirect(&pen);
    // A null pen draws nothing, so its lengths are not stored.
    if (made == nullptr || !user || brush->lbStyle == BS_NULL) return made;
    // Taken only after CreatePenIndirect has returned, so that call runs without it.
    std::lock_guard guard(Objects().lock);
    Object* object = Find(made, Kind::kPen);
    object->pen.lopnStyle = (object->pen.lopnStyle & ~0xFu) | PS_USERSTYLE;
    // Copied into the pen, so the caller's array is no longer needed after this call.
    object->user_style.assign(lengths, lengths + style_count);
    return made;
}

}  // extern "C"
