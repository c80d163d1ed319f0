// The KORVA command layer: setters that send a command only when the state cache says
// the printer does not already have that state, in the integer form when every value
// is a whole number fitting 16 bits, with polylines as varint deltas from a known
// current point. A failed write leaves the cache as it was, so the command is sent
// again next time; counts too large for their field are split or refused.
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "device/korva/command_layer_internal.h"
#include "device/korva/printer_memory.h"

namespace kelv::device {

namespace {

constexpr uint32_t kNoColour = 0xFFFFFFFFu;
constexpr uint8_t kNoLineStyle = 255;
constexpr uint8_t kCustomDash = 6;

bool Cached(const CommandLayer* l) {
    return l->cache->valid != 0;
}

// A one-byte setting: sent only when it differs from what the printer already holds.
// The cache keeps each field at the width the page state gives it.
template <class Field>
int SetCachedByte(CommandLayer* l, Field StateCache::*field, uint8_t value,
                  int (*emit)(OutputStream*, uint8_t)) {
    if (l == nullptr) return -1;
    if (Cached(l) && l->cache.get()->*field == value) return 0;
    if (emit(l->stream, value) != 0) return -1;
    l->cache.get()->*field = value;
    return 0;
}

bool SameFloats(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
    }
    return true;
}

// An integer value that fits a 16-bit signed operand.
bool IntegralInt16(float v) {
    // In range first, so that the conversion to an integer is defined.
    return v >= -32768.0f && v <= 32767.0f && static_cast<float>(static_cast<int32_t>(v)) == v;
}

// Colour bytes as one 32-bit number: grey g as g × 0x010101, RGB as 0xRRGGBB.
uint32_t ColourValue(uint8_t kind, const uint8_t* c) {
    if (kind == kColourGrey) return c[0] * 0x010101u;
    return (static_cast<uint32_t>(c[0]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[2];
}

bool MakeColour(uint8_t kind, const uint8_t* bytes, ColourOperand& out) {
    if ((kind != kColourGrey && kind != kColourRgb) || bytes == nullptr) return false;
    out.kind = kind;
    out.value[0] = bytes[0];
    out.value[1] = kind == kColourRgb ? bytes[1] : 0;
    out.value[2] = kind == kColourRgb ? bytes[2] : 0;
    return true;
}

void ForgetColour(StateCache& c) {
    c.colour_target = 0;
    c.colour_kind = 0;
    c.colour_value = kNoColour;
}

void ForgetImageBrush(StateCache& c) {
    c.image_brush.data.reset();
}

void ForgetPoint(CommandLayer* l) {
    l->point_valid = 0;
}

void PageStartReset(StateCache& c) {
    std::memset(c.transform, 0, sizeof c.transform);
    c.line_width = 0.0f;
    c.line_join = -1;
    c.line_cap = -1;
    c.miter_limit = -1.0f;
    c.switch_ai = -1;
    c.fill_rule = 0;
    c.paint_operation = 0;
    c.rop_kind = 0;
    ForgetColour(c);
    c.line_style = kNoLineStyle;
    ForgetImageBrush(c);
    c.background_target = c.background_kind = c.background_mode = 0;
    c.background_colour = 0;
    c.switch_ff[0] = c.switch_ff[1] = -1;
    c.palette_entries = 0;
    c.palette_format = 0;
}

bool AllFixFit(uint32_t n, const PointFix* p) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!FixFitsInt16(p[i].x) || !FixFitsInt16(p[i].y)) return false;
    }
    return true;
}

// The first point's offset from the current point and every step lie in 16 bits.
bool DeltasFitInt16(int32_t from_x, int32_t from_y, uint32_t n, const PointFix* p) {
    int64_t px = from_x;
    int64_t py = from_y;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t x = p[i].x >> 4;
        int64_t y = p[i].y >> 4;
        if (!FitsInt16(x - px) || !FitsInt16(y - py)) return false;
        px = x;
        py = y;
    }
    return true;
}

// One 'BP', 'Bp' or 'B0' of at most 65535 points.
int PolylinePiece(CommandLayer* l, uint32_t n, const PointFix* p) {
    if (!AllFixFit(n, p)) {
        ForgetPoint(l);
        return EmitPolyline(l->stream, true, n, p);
    }
    int r;
    if (l->point_valid && DeltasFitInt16(l->point_x, l->point_y, n, p)) {
        r = EmitPolylineDeltas(l->stream, l->point_x, l->point_y, n, p);
    } else {
        r = EmitPolyline(l->stream, false, n, p);
    }
    if (r != 0) {
        ForgetPoint(l);
        return -1;
    }
    if (n > 0) {
        l->point_x = p[n - 1].x >> 4;
        l->point_y = p[n - 1].y >> 4;
        l->point_valid = 1;
    }
    return 0;
}

int BezierPiece(CommandLayer* l, uint32_t segments, const PointFix* p) {
    const uint32_t n = segments * 3;
    if (!AllFixFit(n, p)) {
        ForgetPoint(l);
        return EmitBeziers(l->stream, true, segments, p);
    }
    if (EmitBeziers(l->stream, false, segments, p) != 0) {
        ForgetPoint(l);
        return -1;
    }
    if (n > 0) {
        l->point_x = p[n - 1].x >> 4;
        l->point_y = p[n - 1].y >> 4;
        l->point_valid = 1;
    }
    return 0;
}

// 'DL'/'DM' offsets are in 64-byte units up to 0x3FFFC0.
bool OffsetIn64Ok(uint32_t offset) {
    return offset <= kMaxOffsetIn64 && offset % 64 == 0;
}

}  // namespace

// --- life ---

CommandLayer* CreateCommandLayer(const CommandLayerSettings& settings) {
    auto* l = new (std::nothrow) CommandLayer{};
    if (l == nullptr) return nullptr;
    l->reset_glyphs_per_page = 1;
    l->point_valid = 0;
    l->stream = settings.stream;
    l->offsets_in_64 = settings.pdl_version >= kPdlOffsetsIn64 ? 1 : 0;
    l->hook_mode = settings.hook_mode;
    const uint32_t capacity = settings.hook_mode != 0 ? 0 : settings.glyph_capacity;
    l->cache.reset(new (std::nothrow) StateCache{});
    if (l->cache == nullptr) {
        delete l;
        return nullptr;
    }
    l->cache->valid = 1;
    if (InitGlyphMemory(l, capacity) != 0) {
        delete l;
        return nullptr;
    }
    l->pdl_version = settings.pdl_version;
    return l;
}

void DestroyCommandLayer(CommandLayer* l) {
    if (l == nullptr) return;
    (void)FreeGlyphMemory(l);
    delete l;
}

int ResetCommandLayerForPage(CommandLayer* l) {
    if (l == nullptr) return -1;
    if (l->reset_glyphs_per_page == 1) {
        if (ResetGlyphMemory(l) != 0) return -1;
        ResetFontState(l);
    }
    PageStartReset(*l->cache);
    return 0;
}

void SetGlyphResetPerPage(CommandLayer* l, uint32_t reset) {
    if (l != nullptr) l->reset_glyphs_per_page = reset;
}

void ResetFontState(CommandLayer* l) {
    if (l == nullptr) return;
    StateCache& c = *l->cache;
    c.fa_other = 0;
    c.fa_selector1 = 0;
    c.font_id = 0;
    std::memset(c.font_matrix, 0, sizeof c.font_matrix);
    c.switch_fh[0] = c.switch_fh[1] = 0xFFFF;
}

uint32_t EnableStateCache(CommandLayer* l, uint32_t on) {
    if (l == nullptr) return 0;
    uint32_t previous = l->cache->valid;
    l->cache->valid = on;
    return previous;
}

void SetPdlVersion(CommandLayer* l, uint32_t version) {
    if (l != nullptr) l->pdl_version = version;
}

OutputStream* CommandLayerStream(const CommandLayer* l) {
    return l == nullptr ? nullptr : l->stream;
}

// --- graphics state ---

int SetOrientationMatrix(CommandLayer* l, int code) {
    return l == nullptr ? -1 : EmitOrientationMatrix(l->stream, code);
}

int SetTransform(CommandLayer* l, const float m[6]) {
    if (l == nullptr || m == nullptr) return -1;
    if (Cached(l) && SameFloats(l->cache->transform, m, 6)) return 0;
    if (EmitTransform(l->stream, m) != 0) return -1;
    std::memcpy(l->cache->transform, m, sizeof l->cache->transform);
    return 0;
}

void NoteTransform(CommandLayer* l, const float m[6]) {
    if (l == nullptr || m == nullptr) return;
    if (!SameFloats(l->cache->transform, m, 6))
        std::memcpy(l->cache->transform, m, sizeof l->cache->transform);
}

int GetCachedMatrix(const CommandLayer* l, float m[6]) {
    if (l == nullptr || m == nullptr) return -1;
    std::memcpy(m, l->cache->transform, sizeof l->cache->transform);
    return 0;
}

int SetClipRect(CommandLayer* l, const RECTL& r) {
    if (l == nullptr) return -1;
    if (FitsInt16(r.left) && FitsInt16(r.top) && FitsInt16(r.right) && FitsInt16(r.bottom)) {
        return EmitClipRect16(l->stream, r.left, r.top, r.right, r.bottom);
    }
    return EmitClipRectF(l->stream, static_cast<float>(r.left), static_cast<float>(r.top),
                         static_cast<float>(r.right), static_cast<float>(r.bottom));
}

int ClipToPath(CommandLayer* l) {
    return l == nullptr ? -1 : EmitClipToPath(l->stream);
}
int ResetClip(CommandLayer* l) {
    return l == nullptr ? -1 : EmitResetClip(l->stream);
}

int SetLineWidth(CommandLayer* l, float width) {
    if (l == nullptr) return -1;
    if (Cached(l) && l->cache->line_width == width) return 0;
    int r = IntegralInt16(width) ? EmitLineWidth16(l->stream, static_cast<int32_t>(width))
                                 : EmitLineWidthF(l->stream, width);
    if (r != 0) return -1;
    l->cache->line_width = width;
    return 0;
}

int SetLineCap(CommandLayer* l, uint8_t cap) {
    return SetCachedByte(l, &StateCache::line_cap, cap, EmitLineCap);
}

int SetLineJoin(CommandLayer* l, uint8_t join) {
    return SetCachedByte(l, &StateCache::line_join, join, EmitLineJoin);
}

int SetMiterLimit(CommandLayer* l, float limit) {
    if (l == nullptr) return -1;
    if (Cached(l) && l->cache->miter_limit == limit) return 0;
    bool small = limit == std::trunc(limit) && limit >= -128.0f && limit <= 127.0f;
    int r =
        small ? EmitMiterLimit8(l->stream, static_cast<int32_t>(limit)) : EmitMiterLimitF(l->stream, limit);
    if (r != 0) return -1;
    l->cache->miter_limit = limit;
    return 0;
}

int SetDashPattern(CommandLayer* l, uint8_t style, float offset, uint32_t count, const float* lengths) {
    if (l == nullptr) return -1;
    if (style != kCustomDash) {
        if (Cached(l) && l->cache->line_style == style) return 0;
        int r = EmitDashPattern16(l->stream, style, 0, 0, nullptr);
        l->cache->line_style = style;  // recorded whether or not the write succeeded
        return r;
    }
    // The count is one byte on the wire: a longer pattern is refused, never cut.
    if (count > kMaxDashCount || (count != 0 && lengths == nullptr)) return -1;
    bool integral = IntegralInt16(offset);
    for (uint32_t i = 0; i < count && integral; ++i) integral = IntegralInt16(lengths[i]);
    int r = integral ? EmitDashPattern16(l->stream, style, static_cast<int32_t>(offset), count, lengths)
                     : EmitDashPatternF(l->stream, style, offset, count, lengths);
    l->cache->line_style = kNoLineStyle;
    return r;
}

int SetDashPatternInt(CommandLayer* l, uint8_t style, int32_t offset, uint32_t count,
                      const int32_t* lengths) {
    if (l == nullptr || (count != 0 && lengths == nullptr)) return -1;
    if (count > kMaxDashCount) return -1;
    float buffer[kMaxDashCount];
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<float>(lengths[i]);
    return SetDashPattern(l, style, static_cast<float>(offset), count, buffer);
}

int SetSwitchAI(CommandLayer* l, uint8_t value) {
    return SetCachedByte(l, &StateCache::switch_ai, value, EmitSwitchAI);
}

int SetFillRule(CommandLayer* l, uint8_t rule) {
    return SetCachedByte(l, &StateCache::fill_rule, rule, EmitFillRule);
}

int SetPaintOperation(CommandLayer* l, uint8_t operation) {
    return SetCachedByte(l, &StateCache::paint_operation, operation, EmitPaintOperation);
}

int SetRasterOp(CommandLayer* l, uint8_t kind, uint32_t code) {
    if (l == nullptr) return -1;
    StateCache& c = *l->cache;
    if (Cached(l) && c.rop_kind == kind && c.rop_code == code) return 0;
    if (EmitRasterOp(l->stream, kind, code) != 0) return -1;
    c.rop_kind = kind;
    c.rop_code = code;
    ForgetColour(c);
    return 0;
}

int GetCachedRasterOp(const CommandLayer* l, uint8_t* kind, uint32_t* code) {
    if (l == nullptr) return -1;
    if (kind != nullptr) *kind = static_cast<uint8_t>(l->cache->rop_kind);
    if (code != nullptr) *code = l->cache->rop_code;
    return 0;
}

int SetColor(CommandLayer* l, uint8_t target, uint8_t kind, const uint8_t* colour) {
    ColourOperand c;
    if (l == nullptr || !MakeColour(kind, colour, c)) return -1;
    StateCache& s = *l->cache;
    const uint32_t value = ColourValue(kind, colour);
    if (Cached(l) && s.colour_target == target && s.colour_kind == kind && s.colour_value == value) return 0;
    if (EmitColor(l->stream, target, c) != 0) return -1;
    s.colour_target = target;
    s.colour_kind = kind;
    s.colour_value = value;
    ForgetImageBrush(s);
    return 0;
}

int SetHatchBrush(CommandLayer* l, int32_t x, int32_t y, uint8_t target, uint8_t kind, uint8_t hatch,
                  const uint8_t* colour) {
    ColourOperand c;
    if (l == nullptr || !MakeColour(kind, colour, c)) return -1;
    const bool wide = !FitsInt16(x) || !FitsInt16(y);
    if (EmitHatchBrush(l->stream, wide, x, y, target, c, hatch) != 0) return -1;
    ForgetColour(*l->cache);
    ForgetImageBrush(*l->cache);
    return 0;
}

int SetMonoPatternBrush(CommandLayer* l, int32_t x, int32_t y, uint8_t target, uint8_t kind,
                        const uint8_t* colour, uint16_t width, uint16_t height, const uint8_t* rows) {
    ColourOperand c;
    if (l == nullptr || !MakeColour(kind, colour, c)) return -1;
    const bool wide = !FitsInt16(x) || !FitsInt16(y);
    if (EmitMonoPatternBrush(l->stream, wide, x, y, target, c, width, height, rows) != 0) return -1;
    ForgetColour(*l->cache);
    ForgetImageBrush(*l->cache);
    return 0;
}

int SetImagePatternBrush(CommandLayer* l, uint32_t x, uint32_t y, uint8_t target, uint8_t kind, uint8_t bits,
                         uint16_t width, uint16_t height, uint8_t fixed, uint32_t length,
                         const uint8_t* data) {
    if (l == nullptr || (length != 0 && data == nullptr)) return -1;
    // The origin has only a 16-bit form on the wire; one that does not fit is refused.
    const auto sx = static_cast<int32_t>(x);
    const auto sy = static_cast<int32_t>(y);
    if (!FitsInt16(sx) || !FitsInt16(sy)) return -1;
    auto& b = l->cache->image_brush;
    if (Cached(l) && b.data != nullptr && b.x == x && b.y == y && b.target == target && b.kind == kind &&
        b.bits == bits && b.width == static_cast<int16_t>(width) &&
        b.height == static_cast<int16_t>(height) && b.fixed == fixed && b.length == length &&
        (length == 0 || std::memcmp(b.data.get(), data, length) == 0)) {
        return 0;
    }
    if (EmitImagePatternBrush(l->stream, sx, sy, target, kind, bits, width, height, fixed, length, data) !=
        0) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
    if (copy != nullptr) {
        if (length != 0) std::memcpy(copy.get(), data, length);
        b.x = x;
        b.y = y;
        b.target = target;
        b.kind = kind;
        b.bits = bits;
        b.width = static_cast<int16_t>(width);
        b.height = static_cast<int16_t>(height);
        b.fixed = fixed;
        b.length = length;
    }
    b.data = std::move(copy);  // without a copy the next brush is simply sent again
    ForgetColour(*l->cache);
    return 0;
}

int SetBrushBackground(CommandLayer* l, uint8_t target, uint8_t kind, uint8_t mode, const uint8_t* colour) {
    ColourOperand c;
    if (l == nullptr || !MakeColour(kind, colour, c)) return -1;
    StateCache& s = *l->cache;
    const uint32_t value = ColourValue(kind, colour);
    if (Cached(l) && l->hook_mode == 0 && s.background_target == target && s.background_kind == kind &&
        s.background_mode == mode && s.background_colour == value) {
        return 0;
    }
    if (EmitBrushBackground(l->stream, target, mode, c) != 0) return -1;
    s.background_target = target;
    s.background_kind = kind;
    s.background_mode = mode;
    s.background_colour = value;
    return 0;
}

int SelectDotScreenBrush(CommandLayer* l, uint8_t target, uint32_t rgb) {
    if (l == nullptr) return -1;
    static constexpr uint8_t kDotRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
    // Both colour operands red first, as every RGB operand: the dots print in the colour given.
    const uint8_t colour[3] = {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                               static_cast<uint8_t>((rgb >> 16) & 0xFF)};
    (void)SetBrushBackground(l, target, kColourRgb, 2, colour);
    return SetMonoPatternBrush(l, 0, 0, target, kColourRgb, colour, 8, 8, kDotRows);
}

int SetSwitchFF(CommandLayer* l, int32_t first, int32_t second) {
    if (l == nullptr) return -1;
    StateCache& c = *l->cache;
    if (Cached(l) && c.switch_ff[0] == first && c.switch_ff[1] == second) return 0;
    const uint8_t bits = static_cast<uint8_t>((first != 0 ? 0x1 : 0) | (second != 0 ? 0x4 : 0));
    if (EmitSwitchFF(l->stream, bits) != 0) return -1;
    c.switch_ff[0] = first;
    c.switch_ff[1] = second;
    return 0;
}

// --- paths and shapes ---

int BeginPath(CommandLayer* l) {
    return l == nullptr ? -1 : EmitBeginPath(l->stream);
}

int MoveTo(CommandLayer* l, PointFix p) {
    if (l == nullptr) return -1;
    ForgetPoint(l);
    if (FixFitsInt16(p.x) && FixFitsInt16(p.y)) {
        if (EmitMoveTo(l->stream, false, p) != 0) return -1;
        l->point_x = p.x >> 4;
        l->point_y = p.y >> 4;
        l->point_valid = 1;
        return 0;
    }
    return EmitMoveTo(l->stream, true, p);
}

int AddPolyline(CommandLayer* l, uint32_t count, const PointFix* points) {
    if (l == nullptr || (count != 0 && points == nullptr)) return -1;
    // More points than the 16-bit count holds go out as several polylines, each going on
    // from the last point of the one before.
    uint32_t done = 0;
    do {
        uint32_t n = count - done < kMaxCount16 ? count - done : kMaxCount16;
        if (PolylinePiece(l, n, points + done) != 0) return -1;
        done += n;
    } while (done < count);
    return 0;
}

int AddBeziers(CommandLayer* l, uint32_t segments, const PointFix* points) {
    if (l == nullptr || (segments != 0 && points == nullptr)) return -1;
    uint32_t done = 0;
    do {
        uint32_t n = segments - done < kMaxCount16 ? segments - done : kMaxCount16;
        if (BezierPiece(l, n, points + static_cast<size_t>(done) * 3) != 0) return -1;
        done += n;
    } while (done < segments);
    return 0;
}

int ClosePath(CommandLayer* l) {
    if (l == nullptr || EmitClosePath(l->stream) != 0) return -1;
    ForgetPoint(l);
    return 0;
}

int EndPath(CommandLayer* l) {
    if (l == nullptr || EmitEndPath(l->stream) != 0) return -1;
    ForgetPoint(l);
    return 0;
}

int AddRectangle(CommandLayer* l, const RECTL& r) {
    if (l == nullptr) return -1;
    if (FitsInt16(r.left) && FitsInt16(r.top) && FitsInt16(r.right) && FitsInt16(r.bottom)) {
        return EmitRectangle16(l->stream, r.left, r.top, r.right, r.bottom);
    }
    return EmitRectangleF(l->stream, static_cast<float>(r.left), static_cast<float>(r.top),
                          static_cast<float>(r.right), static_cast<float>(r.bottom));
}

int AddRectangleFix(CommandLayer* l, const RECTL& r) {
    if (l == nullptr) return -1;
    if (FixFitsInt16(r.left) && FixFitsInt16(r.top) && FixFitsInt16(r.right) && FixFitsInt16(r.bottom)) {
        return EmitRectangle16(l->stream, r.left >> 4, r.top >> 4, r.right >> 4, r.bottom >> 4);
    }
    return EmitRectangleF(l->stream, static_cast<float>(r.left) * 0.0625f,
                          static_cast<float>(r.top) * 0.0625f, static_cast<float>(r.right) * 0.0625f,
                          static_cast<float>(r.bottom) * 0.0625f);
}

int AddArc(CommandLayer* l, float cx, float cy, float rx, float ry, float start, float end) {
    if (l == nullptr) return -1;
    const float v[6] = {cx, cy, rx, ry, start, end};
    return EmitArc(l->stream, v);
}

int EmitMaskImage(CommandLayer* l, const MaskImageRecord& record) {
    return l == nullptr ? -1 : EmitMaskImage(l->stream, record);
}

int EmitImage(CommandLayer* l, const ImageRecord& record) {
    if (l == nullptr) return -1;
    const bool palette_format = record.colour_format == 10 || record.colour_format == 11;
    if (l->pdl_version < kPdlPaletteCache || !palette_format) return EmitImageHeader(l->stream, record);
    // The palette cache holds 768 bytes; a larger palette is refused rather than cut.
    const uint16_t n = record.palette.byte_length;
    if (n > kPaletteCacheBytes || (n != 0 && record.palette.bytes == nullptr)) return -1;
    StateCache& c = *l->cache;
    const bool held = Cached(l) && c.palette_entries == static_cast<int16_t>(record.palette.entries) &&
                      c.palette_format == record.colour_format && c.palette_length == n &&
                      (n == 0 || std::memcmp(c.palette, record.palette.bytes, n) == 0);
    if (!held) {
        if (EmitPalette(l->stream, record.colour_format, record.palette_form, record.palette.entries, n,
                        record.palette.bytes) != 0) {
            return -1;
        }
        c.palette_entries = static_cast<int16_t>(record.palette.entries);
        c.palette_format = record.colour_format;
        c.palette_length = n;
        if (n != 0) std::memcpy(c.palette, record.palette.bytes, n);
    }
    ImageRecord header = record;
    header.colour_format = 15;  // the palette last sent with 'AV'
    return EmitImageHeader(l->stream, header);
}

int WriteRawData(CommandLayer* l, const void* bytes, uint32_t length) {
    return l == nullptr ? -1 : PutRaw(l->stream, bytes, length);
}

int WriteRawBlock(CommandLayer* l, uint16_t length, const void* bytes) {
    return l == nullptr ? -1 : PutRaw(l->stream, bytes, length);
}

// --- fonts and glyphs ---

int SelectFont(CommandLayer* l, int32_t font_id) {
    if (l == nullptr) return -1;
    if (Cached(l) && l->cache->font_id == font_id) return 0;
    if (EmitSelectFont(l->stream, static_cast<uint16_t>(font_id)) != 0) return -1;
    l->cache->font_id = font_id;
    return 0;
}

int SetFontMatrix(CommandLayer* l, const float m[6]) {
    if (l == nullptr || m == nullptr) return -1;
    if (Cached(l) && SameFloats(l->cache->font_matrix, m, 6)) return 0;
    if (EmitFontMatrix(l->stream, m) != 0) return -1;
    std::memcpy(l->cache->font_matrix, m, sizeof l->cache->font_matrix);
    return 0;
}

int ShowGlyphs(CommandLayer* l, int32_t x, int32_t y, uint32_t count, int mode, const uint16_t* codes,
               const float* advances) {
    return l == nullptr ? -1 : EmitGlyphRun(l->stream, x, y, count, mode, codes, advances);
}

int SetGlyphAdvances(CommandLayer* l, const GlyphAdvanceRecord& record) {
    return l == nullptr ? -1 : EmitGlyphAdvances(l->stream, record);
}

int SetGlyphMemoryOffset(CommandLayer* l, uint32_t offset) {
    if (l == nullptr) return -1;
    if (l->offsets_in_64) {
        if (!OffsetIn64Ok(offset)) return -1;
        return EmitGlyphOffset64(l->stream, offset);
    }
    return EmitGlyphOffset32(l->stream, offset);
}

int DrawStoredGlyph(CommandLayer* l, float x, float y, uint32_t offset) {
    if (l == nullptr) return -1;
    if (l->offsets_in_64 && !OffsetIn64Ok(offset)) return -1;
    const bool wide = !IntegralInt16(x) || !IntegralInt16(y);
    return EmitDrawStoredGlyph(l->stream, wide, x, y, offset, l->offsets_in_64 != 0);
}

int WriteTypedValue(CommandLayer* l, int type_code, const void* value, uint32_t length) {
    return l == nullptr ? -1 : PutTypedValue(l->stream, type_code, value, length);
}

int IsGlyphCacheOn(const CommandLayer* l) {
    return l != nullptr && l->glyph_memory_on ? 1 : 0;
}

int InitGlyphMemory(CommandLayer* l, uint32_t capacity) {
    if (l == nullptr) return -1;
    l->glyph_memory_on = 0;
    if (capacity == 0) return 0;
    if (CreatePrinterMemory(capacity, &l->allocator) != kMemoryOk) return -1;
    l->glyph_memory_on = 1;
    l->glyph_capacity = capacity;
    return 0;
}

int FreeGlyphMemory(CommandLayer* l) {
    if (l == nullptr) return -1;
    if (!l->glyph_memory_on) return 0;
    int r = DestroyPrinterMemory(l->allocator) == kMemoryOk ? 0 : -1;
    l->allocator = nullptr;
    l->glyph_memory_on = 0;
    return r;
}

int ResetGlyphMemory(CommandLayer* l) {
    if (l == nullptr) return -1;
    if (!l->glyph_memory_on) return 0;
    (void)DestroyPrinterMemory(l->allocator);
    l->allocator = nullptr;
    l->glyph_memory_on = 0;
    if (CreatePrinterMemory(l->glyph_capacity, &l->allocator) != kMemoryOk) return -1;
    l->glyph_memory_on = 1;
    return 0;
}

int64_t FindStoredGlyph(CommandLayer* l, int16_t code, int16_t font_id, uint8_t format) {
    if (l == nullptr || !l->glyph_memory_on) return -1;
    uint64_t offset = 0;
    if (FindPrinterMemory(l->allocator, code, font_id, format, &offset) != kMemoryOk) return -1;
    return static_cast<int64_t>(offset);
}

int64_t DrawHeldGlyphs(CommandLayer* l, int16_t font_id, uint8_t format, const HeldGlyph* glyphs,
                       uint32_t count) {
    if (l == nullptr || !l->glyph_memory_on) return 0;
    const bool in_64 = l->offsets_in_64 != 0;
    // The glyphs are looked up ahead of their commands, in the same order and up to the same
    // glyph as one lookup per command would go, so the memory's use order is the same.
    constexpr uint32_t kLookAhead = 128;
    int16_t codes[kLookAhead];
    uint64_t offsets[kLookAhead];
    uint32_t looked = 0, next = 0;  // offsets[next, looked) are found and not yet laid out
    bool last_looked = false;       // no glyph after offsets[looked - 1] is to be drawn
    bool refused = false;           // offsets[looked - 1] is no offset a command can carry
    uint8_t bytes[kStreamBufferSize];
    uint32_t done = 0;
    while (done < count) {
        // As many commands as surely fit behind the buffered bytes go out in one write; with
        // less room than the longest command, one command goes out on its own, as ever.
        const uint32_t room = OutputRoom(l->stream);
        uint32_t used = 0, laid = 0;
        bool stop = false, failed = false;
        do {
            if (next == looked) {
                if (last_looked) {
                    stop = true;
                    break;
                }
                const uint32_t first = done + laid;
                const uint32_t n = count - first < kLookAhead ? count - first : kLookAhead;
                for (uint32_t i = 0; i < n; ++i) codes[i] = glyphs[first + i].code;
                looked = FindPrinterMemoryRun(l->allocator, font_id, format, codes, n,
                                              in_64 ? kMaxOffsetIn64 : UINT64_MAX, in_64 ? 64 : 1, offsets,
                                              &refused);
                next = 0;
                last_looked = looked < n || refused;
                if (looked == 0) {
                    stop = true;
                    break;
                }
            }
            if (refused && next + 1 == looked) {
                stop = failed = true;
                break;
            }
            const HeldGlyph& g = glyphs[done + laid];
            const auto at = static_cast<uint32_t>(offsets[next++]);
            // DrawStoredGlyph's choice for the position as a float: the 16-bit form when it fits.
            const bool wide = g.x < INT16_MIN || g.x > INT16_MAX || g.y < INT16_MIN || g.y > INT16_MAX;
            used += wide ? LayOutDrawStoredGlyph(bytes + used, true, static_cast<float>(g.x),
                                                 static_cast<float>(g.y), at, in_64)
                         : LayOutDrawStoredGlyphAt(bytes + used, g.x, g.y, at, in_64);
            ++laid;
        } while (done + laid < count && used + kMaxDrawStoredGlyph <= room);
        if (used != 0 && WriteOutput(l->stream, used, bytes) != static_cast<int64_t>(used)) return -1;
        done += laid;
        if (failed) return -1;
        if (stop) break;
    }
    return done;
}

int64_t AllocGlyphMemory(CommandLayer* l, int16_t code, int16_t font_id, uint8_t format, uint32_t size,
                         int allocate) {
    if (l == nullptr || !l->glyph_memory_on) return -1;
    uint64_t offset = 0;
    uint16_t r = allocate == 0 ? ProbePrinterMemory(l->allocator, size, &offset)
                               : AllocatePrinterMemory(l->allocator, code, font_id, format, size, &offset);
    return r == kMemoryOk ? static_cast<int64_t>(offset) : -1;
}

// --- job and page ---

int StartJobCommand(CommandLayer* l, uint32_t a, uint32_t b, uint32_t c) {
    return l == nullptr ? -1 : EmitStartJob(l->stream, static_cast<uint8_t>((a * 4 + b) * 16 + c));
}

int EndJobCommand(CommandLayer* l) {
    return l == nullptr ? -1 : EmitEndJob(l->stream);
}

int StartPageCommand(CommandLayer* l, uint8_t colour, uint8_t media, uint8_t paper, float width,
                     float height) {
    if (l == nullptr) return -1;
    // Rounded to tenths before the encoder divides by 10.
    const float w = static_cast<float>(static_cast<int64_t>(width * 10.0f + 0.5f));
    const float h = static_cast<float>(static_cast<int64_t>(height * 10.0f + 0.5f));
    return EmitStartPage(l->stream, colour, media, paper, w, h);
}

int EndPageCommand(CommandLayer* l) {
    return l == nullptr ? -1 : EmitEndPage(l->stream);
}
int SendEF(CommandLayer* l) {
    return l == nullptr ? -1 : EmitFormEnd(l->stream);
}

int WriteComment(CommandLayer* l, uint32_t length, const char* text) {
    if (l == nullptr || text == nullptr) return -1;
    if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
    return EmitComment(l->stream, length, reinterpret_cast<const uint8_t*>(text));
}

int SetSwitchFA(CommandLayer* l, uint8_t selector, uint16_t value) {
    if (l == nullptr) return -1;
    int16_t& cached = selector == 1 ? l->cache->fa_selector1 : l->cache->fa_other;
    if (Cached(l) && cached == static_cast<int16_t>(value)) return 0;
    if (EmitSwitchFA(l->stream, selector, value) != 0) return -1;
    cached = static_cast<int16_t>(value);
    return 0;
}

int SendFB(CommandLayer* l) {
    return l == nullptr ? -1 : EmitFB(l->stream);
}
int SkipBackFace(CommandLayer* l) {
    return l == nullptr ? -1 : EmitSkipBackFace(l->stream);
}
int SetSwitchFE(CommandLayer* l, uint8_t value) {
    return l == nullptr ? -1 : EmitSwitchFE(l->stream, value);
}

int SetSwitchFH(CommandLayer* l, uint8_t first, uint8_t second) {
    if (l == nullptr) return -1;
    uint16_t* c = l->cache->switch_fh;
    if (Cached(l) && c[0] == first && c[1] == second) return 0;
    if (EmitSwitchFH(l->stream, first, second) != 0) return -1;
    c[0] = first;
    c[1] = second;
    return 0;
}

int SetSwitchFI(CommandLayer* l, uint8_t value) {
    return l == nullptr ? -1 : EmitSwitchFI(l->stream, value);
}

}  // namespace kelv::device
