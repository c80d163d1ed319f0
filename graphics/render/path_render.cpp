// Path rendering: the clip first, then line attributes and brushes, then the path in
// the cheapest form the printer accepts (an arc for an ellipse, a rectangle command for
// an axis-aligned rectangle, else moves, polylines, Bézier runs and closes). The state
// cache of the command layer drops repeated attributes, so nothing is kept here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "graphics/path_render.h"
#include "settings/items/item_ids.h"

namespace kelv::graphics {
namespace {

// Fix() reads a POINTFIX array in place as device points, so both types must have the same size or
// every point after the first would be misread.
static_assert(sizeof(POINTFIX) == sizeof(device::PointFix));

// The cut falls on whole segments, three points each, so a piece can start where the one before it
// ended. A run of 70,000 segments goes out as 21,845 and then 48,155.
constexpr uint32_t kBezierSplit = 65536;   // runs of this many segments or more are cut
constexpr uint32_t kBezierPiece = 21845;   // 65,535 points
constexpr uint32_t kMaxStyleEntries = 1024;

device::CommandLayer* Layer(Pdev* pdev) {
    return static_cast<device::CommandLayer*>(pdev->command_layer);
}

const device::PointFix* Fix(const POINTFIX* p) {
    return reinterpret_cast<const device::PointFix*>(p);
}

// Visits every enumeration record of a path in order; stops early when `visit` says so.
template <typename F>
void ForEachRecord(PATHOBJ* path, F visit) {
    // Restarting the enumeration lets the same path be walked several times: to test its shape, to
    // measure it, to copy it and to draw it.
    PATHOBJ_vEnumStart(path);
    BOOL more = TRUE;
    while (more) {
        PATHDATA data{};
        // The call that returns FALSE still delivers the last record, so the record is visited
        // before `more` is tested again. A path without records leaves the cleared data at zero
        // and ends the walk.
        more = PATHOBJ_bEnum(path, &data);
        if (data.count == 0 && data.flags == 0) break;
        if (!visit(data, more != FALSE)) break;
    }
}

// Sends one record: a move for a subpath start, the segments, a close.
bool EmitRecord(device::CommandLayer* layer, FLONG flags, uint32_t count, const POINTFIX* points) {
    // A record without PD_BEGINSUBPATH carries on from the current point of the record before it,
    // so records have to arrive in path order.
    if (count != 0 && points == nullptr) return false;
    if (flags & PD_BEGINSUBPATH) {
        if (count == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // The subpath's first point is used up by the move and the rest are segments. A Bézier
        // record of 7 points is one move and two curves, which is why the multiple-of-3 test below
        // comes after this step.
        if (device::MoveTo(layer, *Fix(points)) != 0) return false;
        ++points;
        --count;
    }
    if (flags & PD_BEZIERS) {
        if (count % 3 != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        uint32_t segments = count / 3;
        while (segments >= kBezierSplit) {
            if (device::AddBeziers(layer, kBezierPiece, Fix(points)) != 0) return false;
            points += kBezierPiece * 3;
            segments -= kBezierPiece;
        }
        if (segments != 0 && device::AddBeziers(layer, segments, Fix(points)) != 0) return false;
    } else if (count != 0) {
        if (device::AddPolyline(layer, count, Fix(points)) != 0) return false;
    }
    // A subpath can span several records, so the close is sent only with the one that ends it and
    // carries the close flag.
    if ((flags & PD_ENDSUBPATH) && (flags & PD_CLOSEFIGURE)) return device::ClosePath(layer) == 0;
    return true;
}

// The rectangle test: four points, no curves, closed, traced horizontally first.
bool IsRectangleRecord(const PATHDATA& d) {
    if (d.count != 4 || d.pptfx == nullptr || (d.flags & PD_BEZIERS) || !(d.flags & PD_CLOSEFIGURE)) return false;
    const POINTFIX* p = d.pptfx;
    // For (0,0), (160,0), (160,80), (0,80) all four equations hold. The same rectangle traced
    // downwards first fails the first one and goes out as a general path. When they hold, p[1] and
    // p[3] are opposite corners, which DrawRectangle relies on.
    return p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y && p[3].x == p[0].x;
}

// The first record of the path, and whether it is the only one.
bool FirstRecord(PATHOBJ* path, PATHDATA* first, bool* last) {
    // This restarts the enumeration, so it must not be called from inside a ForEachRecord walk of
    // the same path.
    PATHOBJ_vEnumStart(path);
    *first = PATHDATA{};
    *last = PATHOBJ_bEnum(path, first) == FALSE;
    return first->count != 0;
}

// The record is filled in even when the answer is false; callers use its points only after true,
// when there are four of them.
bool SingleRectangle(PATHOBJ* path, PATHDATA* record) {
    bool last = false;
    return FirstRecord(path, record, &last) && last && IsRectangleRecord(*record);
}

// Turns 28.4 bounds into whole pixels, rounding left and top down and putting right and bottom one
// past the pixel that holds the edge. 24 to 40 (1.5 to 2.5) becomes 1 to 3, and a right edge of
// exactly 32 also gives 3.
RECTL PixelBounds(const RECTFX& b) {
    // 64-bit so that a point near the end of the range does not wrap.
    return RECTL{static_cast<LONG>(static_cast<int64_t>(b.xLeft) >> 4),
                 static_cast<LONG>(static_cast<int64_t>(b.yTop) >> 4),
                 static_cast<LONG>((static_cast<int64_t>(b.xRight) + 16) >> 4),
                 static_cast<LONG>((static_cast<int64_t>(b.yBottom) + 16) >> 4)};
}

// Contains and the clip arithmetic assume left <= right and top <= bottom, so rectangles from the
// caller are put in order first.
RECTL Normalised(RECTL r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool Contains(const RECTL& outer, const RECTL& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A fill of a single rectangle that reaches outside a rectangular clip: the rectangle
// is cut to the clip instead of setting it.
bool CutsToClip(PATHOBJ* path, CLIPOBJ* clip, const RECTL& bounds, int draw_type) {
    // Only fills qualify: a stroked rectangle cut this way would show an outline along the clip
    // edge, where the original has none.
    if (draw_type != kDrawFill || clip == nullptr || clip->iDComplexity != DC_RECT) return false;
    // A clip that already holds the whole path needs no cutting, and the test is cheaper than
    // walking the path.
    if (Contains(Normalised(clip->rclBounds), bounds)) return false;
    PATHDATA record{};
    return SingleRectangle(path, &record);
}

// Chooses the clip for one path, the first matching case winning: leave the current one, clear it
// for an overlay pass, or set one from the path's bounds. SetClipRegion reports success as 1,
// unlike the command layer's 0.
bool ApplyPathClip(Pdev* pdev, PATHOBJ* path, CLIPOBJ* clip, const RECTL& bounds, int draw_type) {
    if (OverlayKeepsClip(pdev)) return true;
    if (IsOverlayPass(pdev)) return SetClipRegion(pdev, nullptr, nullptr) == 1;
    // The clip object is left out here because DrawRectangle cuts the rectangle itself. Both ask
    // CutsToClip with the same arguments; if their answers differed, the fill could run past the
    // clip.
    if (CutsToClip(path, clip, bounds, draw_type)) return SetClipRegion(pdev, nullptr, &bounds) == 1;
    return SetClipRegion(pdev, clip, &bounds) == 1;
}

// Decides whether a stroke may use the arc or rectangle command. Styled lines may not. A geometric
// line may only for a rectangle under an identity transform, because DrawGeneral is the one place
// that applies the pen's transform. Cosmetic lines pass whatever the transform is.
bool AllowsShape(const LINEATTRS* line, XFORMOBJ* xform, bool rectangle) {
    if (line == nullptr) return false;
    if (line->cstyle != 0 && line->pstyle != nullptr) return false;
    if (!(line->fl & LA_GEOMETRIC)) return true;
    return rectangle && XFORMOBJ_iGetXform(xform, nullptr) == GX_IDENTITY;
}

// GDI numbers its joins and caps differently from the printer, so they are mapped by name. Any
// other value falls to 1, the code miter joins and butt caps get.
uint8_t JoinOf(ULONG join) {
    return join == JOIN_ROUND ? 2 : join == JOIN_BEVEL ? 3 : 1;
}

uint8_t CapOf(ULONG cap) {
    return cap == ENDCAP_ROUND ? 2 : cap == ENDCAP_SQUARE ? 3 : 1;
}

// The style lengths in sending order: with LA_STARTGAP the last one first.
template <typename T>
std::vector<T> StyleOrder(std::vector<T> lengths, FLONG fl) {
    // Moves the last length to the front: 10, 20, 30 becomes 30, 10, 20. For a gap of 4 and a dash
    // of 8 the order sent is 8, 4, so the pattern begins with the dash. An empty list has no last
    // element to move and is left alone.
    if ((fl & LA_STARTGAP) && !lengths.empty()) std::rotate(lengths.rbegin(), lengths.rbegin() + 1, lengths.rend());
    return lengths;
}

bool SetLineAttributes(Pdev* pdev, const LINEATTRS& line) {
    device::CommandLayer* layer = Layer(pdev);
    const bool styled = line.cstyle != 0 && line.pstyle != nullptr;
    // Refused before any attribute is sent, so an overlong style leaves the line state as it was.
    if (styled && line.cstyle > kMaxStyleEntries) return false;
    // The flag also tells which half of the FLOAT_LONG unions is valid: geometric lines carry
    // floats (`e`), cosmetic ones integers (`l`). Reading the other member would give a
    // meaningless width or length.
    if (line.fl & LA_GEOMETRIC) {
        if (device::SetLineJoin(layer, JoinOf(line.iJoin)) != 0) return false;
        if (device::SetLineCap(layer, CapOf(line.iEndCap)) != 0) return false;
        if (device::SetMiterLimit(layer, line.eMiterLimit < 1.0f ? 1.0f : line.eMiterLimit) != 0) return false;
        if (device::SetLineWidth(layer, line.elWidth.e) != 0) return false;
        // A solid line has to be sent as well; otherwise the dash pattern of an earlier path would
        // still be in force.
        if (!styled) return device::SetDashPattern(layer, 1, 0, 0, nullptr) == 0;
        std::vector<float> lengths;
        for (ULONG i = 0; i < line.cstyle; ++i) lengths.push_back(line.pstyle[i].e);
        lengths = StyleOrder(std::move(lengths), line.fl);
        return device::SetDashPattern(layer, 6, line.elStyleState.e, static_cast<uint32_t>(lengths.size()),
                                      lengths.data()) == 0;
    }
    if (device::SetLineWidth(layer, static_cast<float>(line.elWidth.l)) != 0) return false;
    // Tested ahead of the style array, so an alternate line is one on, one off whatever `pstyle`
    // holds.
    if (line.fl & LA_ALTERNATE) {
        const int32_t alternate[2] = {1, 1};
        return device::SetDashPatternInt(layer, 6, line.elStyleState.l, 2, alternate) == 0;
    }
    if (!styled) return device::SetDashPatternInt(layer, 1, 0, 0, nullptr) == 0;
    // Values outside 1 to 24 count as 24. The product is formed before the division: quality 300
    // and unit 24 give 7200 / 600 = 12, where dividing first would give 0. At quality 600 and unit
    // 24 the scale is 24, so a style length of 3 is sent as 72.
    const WORD item = GetPdevSettingWord(pdev, settings::kItemLineStyleUnit) & 0xFF;
    const int64_t unit = item >= 1 && item <= 24 ? item : 24;
    const int64_t scale =
        static_cast<int16_t>(GetPdevSettingWord(pdev, settings::kItemPrintQuality)) * unit / 600;
    std::vector<int32_t> lengths;
    for (ULONG i = 0; i < line.cstyle; ++i) {
        // The product can exceed 32 bits, so it is formed in 64 and clamped instead of wrapping to
        // a length of the other sign.
        const int64_t v = static_cast<int64_t>(line.pstyle[i].l) * scale;
        lengths.push_back(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    }
    lengths = StyleOrder(std::move(lengths), line.fl);
    return device::SetDashPatternInt(layer, 6, line.elStyleState.l, static_cast<uint32_t>(lengths.size()),
                                     lengths.data()) == 0;
}

bool SetPathAttributes(Pdev* pdev, const LINEATTRS* line, BRUSHOBJ* stroke, BRUSHOBJ* fill, POINTL* origin,
                       ULONG mix, FLONG options, int draw_type) {
    // A pure fill needs no line attributes and may come with a null `line`; the other draw types
    // fail without one.
    if (draw_type != kDrawFill && (line == nullptr || !SetLineAttributes(pdev, *line))) return false;
    const uint16_t pair = MixToRop3(mix);
    if (draw_type != kDrawFill && SelectBrush(pdev, kBrushPen, origin, stroke, pair) != 1) return false;
    if (draw_type != kDrawStroke) {
        if (SelectBrush(pdev, kBrushFill, origin, fill, pair) != 1) return false;
        // The fill mode is checked only when something is filled, so a stroke may pass any value
        // in `options`.
        if (options != FP_ALTERNATEMODE && options != FP_WINDINGMODE) return false;
        if (device::SetFillRule(Layer(pdev), options == FP_ALTERNATEMODE ? 1 : 2) != 0) return false;
    }
    return true;
}

// Works from the path's bounds alone and never reads its curves. Bounds of 16 to 176 in x give a
// left edge of 1, a radius of 5 and a centre at 6 pixels.
bool DrawEllipse(Pdev* pdev, PATHOBJ* path, int draw_type) {
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    const float left = static_cast<float>(b.xLeft) / 16, top = static_cast<float>(b.yTop) / 16;
    const float rx = (static_cast<float>(b.xRight) / 16 - left) * 0.5f;
    const float ry = (static_cast<float>(b.yBottom) / 16 - top) * 0.5f;
    device::CommandLayer* layer = Layer(pdev);
    if (device::SetPaintOperation(layer, static_cast<uint8_t>(draw_type)) != 0) return false;
    if (rx > 0 && ry > 0) return device::AddArc(layer, left + rx, top + ry, rx, ry, 0.0f, 360.0f) == 0;
    // An ellipse with no width or no height has no usable radius, so its bounds go out as a
    // rectangle, still in 28.4 units.
    return device::AddRectangleFix(layer, RECTL{b.xLeft, b.yTop, b.xRight, b.yBottom}) == 0;
}

bool DrawRectangle(Pdev* pdev, PATHOBJ* path, CLIPOBJ* clip, const RECTL& bounds, int draw_type) {
    PATHDATA record{};
    if (!SingleRectangle(path, &record)) return false;
    // The two corners are copied before CutsToClip below enumerates the path again. Either may be
    // the upper left one, hence the min and max; 64 bits leave room for clip edges times 16.
    const POINTFIX p1 = record.pptfx[1], p3 = record.pptfx[3];
    int64_t left = std::min(p1.x, p3.x), right = std::max(p1.x, p3.x);
    int64_t top = std::min(p1.y, p3.y), bottom = std::max(p1.y, p3.y);
    // A rectangle shrunk to a point is widened by 1/16 pixel each way so that it has an area. One
    // that is flat in a single direction stays as it is.
    if (left == right && top == bottom) {
        ++right;
        ++bottom;
    }
    if (CutsToClip(path, clip, bounds, draw_type)) {
        // The clip is in whole pixels and the rectangle in 28.4, so clip edges are multiplied by
        // 16: a side from 0 to 320 under a clip of 5 to 10 is cut to 80 to 160.
        const RECTL c = Normalised(clip->rclBounds);
        left = std::max<int64_t>(left, int64_t{c.left} * 16);
        top = std::max<int64_t>(top, int64_t{c.top} * 16);
        right = std::min<int64_t>(right, int64_t{c.right} * 16);
        bottom = std::min<int64_t>(bottom, int64_t{c.bottom} * 16);
        // Nothing of the rectangle is inside the clip: nothing to draw.
        if (left >= right || top >= bottom) return true;
    }
    device::CommandLayer* layer = Layer(pdev);
    if (device::SetPaintOperation(layer, static_cast<uint8_t>(draw_type)) != 0) return false;
    return device::AddRectangleFix(layer, RECTL{static_cast<LONG>(left), static_cast<LONG>(top),
                                                static_cast<LONG>(right), static_cast<LONG>(bottom)}) == 0;
}

bool DrawGeneral(Pdev* pdev, PATHOBJ* path, XFORMOBJ* xform, const LINEATTRS* line, int draw_type) {
    device::CommandLayer* layer = Layer(pdev);
    // The points go out before any change of matrix, so the pen transform set further down shapes
    // the stroke and not the path's coordinates. EmitPath leaves the path open; each branch here
    // sets the paint operation and then ends it.
    if (EmitPath(layer, path) != 1) return false;
    if (draw_type == kDrawFill) return device::SetPaintOperation(layer, kDrawFill) == 0 && device::EndPath(layer) == 0;
    // Starts as the identity, which stays in use if the layer has no cached matrix to hand over.
    AffineMatrix saved{{1, 0, 0, 1, 0, 0}};
    bool pen_sent = false;
    if (line != nullptr && (line->fl & LA_GEOMETRIC)) {
        (void)device::GetCachedMatrix(layer, saved.m);
        FLOATOBJ_XFORM x{};
        const ULONG complexity = XFORMOBJ_iGetFloatObjXform(xform, &x);
        if (complexity != GX_IDENTITY) {
            // A pure scale takes just the two diagonal factors, without an offset; other
            // transforms are taken whole. The result is then combined with the page matrix already
            // in force, which would otherwise be lost.
            AffineMatrix pen = complexity == GX_SCALE ? AffineMatrix{{x.eM11, 0, 0, x.eM22, 0, 0}}
                                                      : AffineMatrix{{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}};
            MultiplyMatrix(&pen, saved);
            (void)SetPageTransform(pdev, &pen);
            pen_sent = true;
        }
    }
    if (device::SetPaintOperation(layer, static_cast<uint8_t>(draw_type)) != 0) return false;
    if (device::EndPath(layer) != 0) return false;
    // The page matrix has to come back once the stroke is painted, or whatever is drawn next would
    // be transformed by the pen.
    return !pen_sent || SetPageTransform(pdev, &saved) == 0;
}

}  // namespace

Pdev* PdevOfSurface(const SURFOBJ* surface) {
    if (surface == nullptr) return nullptr;
    // The device surface carries the Pdev as its driver handle when the engine leaves
    // dhpdev unset.
    return reinterpret_cast<Pdev*>(surface->dhpdev != nullptr ? reinterpret_cast<void*>(surface->dhpdev)
                                                              : reinterpret_cast<void*>(surface->dhsurf));
}

// ---- serialized paths -------------------------------------------------------------------------

int MeasurePath(PATHOBJ* path, uint32_t* bytes, uint32_t* records) {
    if (path == nullptr || bytes == nullptr || records == nullptr) return 0;
    // The sums are 64-bit and the walk stops at the first record that passes the limit, so a huge
    // path can neither wrap the size nor be counted to its end.
    uint64_t size = 0, count = 0;
    ForEachRecord(path, [&](const PATHDATA& d, bool) {
        size += sizeof(SerializedRecord) + uint64_t{d.count} * sizeof(POINTFIX);
        ++count;
        return size <= kMaxSerializedBytes;
    });
    if (size > kMaxSerializedBytes) {
        *bytes = *records = 0;
        return 0;
    }
    *bytes = static_cast<uint32_t>(size);
    *records = static_cast<uint32_t>(count);
    // A path without records also succeeds, with 0 bytes and 0 records; SerializePath treats that
    // as nothing to store.
    return 1;
}

int FillSerializedPath(PATHOBJ* path, uint8_t* block, uint32_t bytes, uint32_t records) {
    if (path == nullptr || block == nullptr) return 0;
    // The block holds all record headers first and then the points of all records in the same
    // order. With two records of 4 and 3 points, the first points start at `head`, the second at
    // head + 32, and the block ends at head + 56.
    const uint64_t head = uint64_t{records} * sizeof(SerializedRecord);
    if (head > bytes) return 0;
    uint64_t at = head;
    uint32_t index = 0;
    bool fits = true;
    ForEachRecord(path, [&](const PATHDATA& d, bool) {
        const uint64_t size = uint64_t{d.count} * sizeof(POINTFIX);
        // The path changed since it was measured: stop rather than write past the block.
        if (index >= records || at + size > bytes || (d.count != 0 && d.pptfx == nullptr)) {
            fits = false;
            return false;
        }
        // The offset counts from the start of the block and not from the point area, so the block
        // can be moved or copied as it is.
        SerializedRecord r{static_cast<uint32_t>(d.flags), d.count, at};
        std::memcpy(block + uint64_t{index} * sizeof r, &r, sizeof r);
        if (size != 0) std::memcpy(block + at, d.pptfx, size);
        at += size;
        ++index;
        return true;
    });
    // The count also catches a path that has become shorter since MeasurePath, which would leave
    // empty headers at the end.
    return fits && index == records ? 1 : 0;
}

bool SameSerializedPath(const uint8_t* a, uint32_t a_bytes, uint32_t a_records, const uint8_t* b,
                        uint32_t b_bytes, uint32_t b_records) {
    if (a_bytes != b_bytes || a_records != b_records) return false;
    // Two empty paths are equal, and this is settled before the pointer test because their blocks
    // may be null.
    if (a_bytes == 0) return true;
    if (a == nullptr || b == nullptr) return false;
    const uint64_t head = uint64_t{a_records} * sizeof(SerializedRecord);
    if (head > a_bytes) return false;
    for (uint32_t i = 0; i < a_records; ++i) {
        SerializedRecord ra, rb;
        std::memcpy(&ra, a + uint64_t{i} * sizeof ra, sizeof ra);
        std::memcpy(&rb, b + uint64_t{i} * sizeof rb, sizeof rb);
        // Offsets are not compared: FillSerializedPath derives them from the counts, so equal
        // counts give equal offsets. The points behind the headers are then compared in one go.
        if (ra.flags != rb.flags || ra.count != rb.count) return false;
    }
    return std::memcmp(a + head, b + head, a_bytes - head) == 0;
}

// Returns 4 with a new block that the caller owns and releases with GlobalFree, 3 when memory runs
// out, and 0 for an empty, oversized or changed path. The outputs are cleared first, so any result
// but 4 leaves a null block.
int SerializePath(PATHOBJ* path, uint8_t** block, uint32_t* bytes, uint32_t* records) {
    if (block == nullptr || bytes == nullptr || records == nullptr) return 0;
    *block = nullptr;
    *bytes = *records = 0;
    uint32_t size = 0, count = 0;
    if (MeasurePath(path, &size, &count) != 1 || size == 0) return 0;
    auto* memory = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
    if (memory == nullptr) return 3;
    if (FillSerializedPath(path, memory, size, count) != 1) {
        GlobalFree(memory);
        return 0;
    }
    *block = memory;
    *bytes = size;
    *records = count;
    return 4;
}

// Opens a path and fills it but does not end it: the caller sets the paint operation and calls
// EndPath. The first record that is refused stops the walk and gives 0.
int EmitPath(device::CommandLayer* layer, PATHOBJ* path) {
    if (layer == nullptr || path == nullptr) return 0;
    if (device::BeginPath(layer) != 0) return 0;
    bool ok = true;
    ForEachRecord(path, [&](const PATHDATA& d, bool) {
        ok = EmitRecord(layer, d.flags, d.count, d.pptfx);
        return ok;
    });
    return ok ? 1 : 0;
}

int EmitSerializedPath(device::CommandLayer* layer, const uint8_t* block, uint32_t bytes, uint32_t records) {
    if (layer == nullptr || (records != 0 && block == nullptr)) return 0;
    // The headers are checked against the block size before any is read, since the record count
    // comes from the caller.
    const uint64_t head = uint64_t{records} * sizeof(SerializedRecord);
    if (head > bytes) return 0;
    if (device::BeginPath(layer) != 0) return 0;
    std::vector<POINTFIX> points;
    for (uint32_t i = 0; i < records; ++i) {
        SerializedRecord r;
        std::memcpy(&r, block + uint64_t{i} * sizeof r, sizeof r);
        // A record must name points inside the block, behind the records.
        if (r.offset < head || r.offset > bytes || uint64_t{r.count} * sizeof(POINTFIX) > bytes - r.offset) return 0;
        // The points are copied out because their place in a byte block need not be aligned for
        // POINTFIX. The size test above comes first, so a damaged count cannot trigger a huge
        // allocation.
        points.resize(r.count);
        if (r.count != 0) std::memcpy(points.data(), block + r.offset, uint64_t{r.count} * sizeof(POINTFIX));
        if (!EmitRecord(layer, r.flags, r.count, points.data())) return 0;
    }
    return 1;
}

// ---- path rendering ---------------------------------------------------------------------------

int ClassifyPath(PATHOBJ* path, const LINEATTRS* line, XFORMOBJ* xform, int draw_type) {
    if (path == nullptr) return kPathGeneral;
    // An ellipse whose stroke rules out the arc command is not finished here: it falls through to
    // the rectangle test and normally ends as a general path.
    if (path->fl & PO_ELLIPSE) {
        if (draw_type == kDrawFill || AllowsShape(line, xform, false)) return kPathEllipse;
    }
    PATHDATA record{};
    if (SingleRectangle(path, &record) && (draw_type == kDrawFill || AllowsShape(line, xform, true)))
        return kPathRectangle;
    return kPathGeneral;
}

// Returns 1 when drawn, 0 when the path or one of its settings was refused, and -1 when the device
// or page is not ready or the pending bands could not be flushed.
int RenderPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
               LINEATTRS* line, BRUSHOBJ* fill, POINTL* brush_origin, ULONG mix, FLONG fill_options,
               int draw_type) {
    Pdev* pdev = PdevOfSurface(surface);
    if (!IsValidPdev(pdev) || (pdev->flags & kPdevError)) return -1;
    if (EnsurePageForDrawing(pdev) != 0) return -1;
    // Pending image bands go out before the path, so that the path lands on top of what was drawn
    // earlier.
    if (FlushBands(pdev, 1) != 0) return -1;
    if (path == nullptr || pdev->command_layer == nullptr) return 0;
    RECTFX fx{};
    PATHOBJ_vGetBounds(path, &fx);
    const RECTL bounds = PixelBounds(fx);
    if (!ApplyPathClip(pdev, path, clip, bounds, draw_type)) return 0;
    const int kind = ClassifyPath(path, line, xform, draw_type);
    LINEATTRS round{};
    const LINEATTRS* attributes = line;
    // A stroked rectangle whose opposite corners coincide is a single point, and a round join
    // makes it a round dot. The change is made in a copy, as the caller's line must stay
    // untouched; `round` is declared outside this block because `attributes` points to it until
    // drawing is done.
    if (kind == kPathRectangle && draw_type != kDrawFill && line != nullptr) {
        PATHDATA record{};
        if (SingleRectangle(path, &record) && record.pptfx[1].x == record.pptfx[3].x &&
            record.pptfx[1].y == record.pptfx[3].y) {
            round = *line;
            round.iJoin = JOIN_ROUND;
            attributes = &round;
        }
    }
    // Line, brushes and fill rule are complete before the first path command; a refusal here
    // returns without having opened a path.
    if (!SetPathAttributes(pdev, attributes, stroke, fill, brush_origin, mix, fill_options, draw_type)) return 0;
    bool drawn = false;
    switch (kind) {
        case kPathEllipse: drawn = DrawEllipse(pdev, path, draw_type); break;
        case kPathRectangle: drawn = DrawRectangle(pdev, path, clip, bounds, draw_type); break;
        default: drawn = DrawGeneral(pdev, path, xform, attributes, draw_type); break;
    }
    return drawn ? 1 : 0;
}

// Fills a pixel rectangle without going through a path object. Unlike RenderPath, it neither opens
// the page nor flushes pending bands.
int FillRectangle(Pdev* pdev, CLIPOBJ* clip, const RECTL& rect, BRUSHOBJ* brush, POINTL* brush_origin,
                  uint32_t rop4) {
    if (!IsValidPdev(pdev) || pdev->command_layer == nullptr) return 0;
    const RECTL r = Normalised(rect);
    // An empty rectangle counts as success, with neither clip nor brush sent.
    if (r.left == r.right || r.top == r.bottom) return 1;
    if (SetClipRegion(pdev, clip, &r) != 1) return 0;
    // The low 16 bits of the ROP4 hold the foreground and background ROP3 codes, the same kind of
    // pair MixToRop3 supplies for paths.
    if (SelectBrush(pdev, kBrushFill, brush_origin, brush, static_cast<int32_t>(rop4 & 0xFFFF)) != 1) return 0;
    device::CommandLayer* layer = Layer(pdev);
    if (device::SetPaintOperation(layer, kDrawFill) != 0) return 0;
    // The corners are whole pixels here, hence AddRectangle and not the 28.4 variant the path code
    // uses.
    return device::AddRectangle(layer, r) == 0 ? 1 : 0;
}

}  // namespace kelv::graphics
