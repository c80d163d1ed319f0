// KORVA operand writers and per-command encoders. Operands are big-endian, one stream
// write each; the varint carries sign and magnitude with byte counts fixed by
// thresholds, not by minimal length. Selectors and counts are checked before the
// opcode goes out, so a refused command writes nothing.
#include <bit>
#include <cmath>
#include <cstring>

#include "device/korva/korva_encoder.h"

namespace kelv::device {

namespace {

// Collects the results of a command's writes: -1 once any write failed.
struct Cmd {
    // Borrowed from the caller: nothing here closes or frees the stream.
    OutputStream* s;
    // The Put functions answer 0 or -1, so OR-ing them can give only 0 or -1, and a later success
    // cannot clear an earlier failure.
    int r = 0;

    // Constructing a Cmd already writes the opcode. Any check that can refuse a command therefore
    // has to return before the Cmd is declared; a return after it would leave a lone opcode in the
    // stream.
    explicit Cmd(OutputStream* stream, uint16_t op) : s(stream) { u16(op); }
    // The integer writers take 32 bits and keep the low part without complaint, so range checks
    // are up to the encoder or its caller.
    void u8(uint32_t v) { r |= PutU8(s, v); }
    void u16(uint32_t v) { r |= PutU16(s, v); }
    void u32(uint32_t v) { r |= PutU32(s, v); }
    void f32(float v) { r |= PutF32(s, v); }
    void raw(const void* b, uint32_t n) { r |= PutRaw(s, b, n); }
    // Sends three components for RGB and one for any other kind, so callers pass the operand
    // through ValidColour first. The wide form scales bytes to 0..1: 255 becomes 1.0 and 51
    // becomes 0.2.
    void colour(const ColourOperand& c, bool wide) {
        int n = c.kind == kColourRgb ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            if (wide) {
                f32(static_cast<float>(c.value[i]) / 255.0f);
            } else {
                u8(c.value[i]);
            }
        }
    }
    int done() const { return r == 0 ? 0 : -1; }
};

// The kind byte goes out ahead of the components and fixes how many follow, so an unknown kind has
// to be refused before the opcode.
bool ValidColour(const ColourOperand& c) {
    return c.kind == kColourGrey || c.kind == kColourRgb;
}

// For commands without operands: the result is that of the opcode write alone.
int Bare(OutputStream* s, uint16_t op) {
    return Cmd(s, op).done();
}

// Keeps the low 8 bits of v; the encoders that use it pass values already narrowed to a byte.
int OneByte(OutputStream* s, uint16_t op, uint32_t v) {
    Cmd c(s, op);
    c.u8(v);
    return c.done();
}

// One sixteenth is 0.0625, so 24 gives 1.5 and -8 gives -0.5. Values beyond 24 significant bits
// are rounded by the conversion to float.
float FixToFloat(int32_t v) {
    return static_cast<float>(v) * 0.0625f;
}

// Rows of a 1-bit pattern: height × ((width + 7) / 8) bytes.
uint32_t MonoRowBytes(uint16_t width, uint16_t height) {
    // Each row is padded to a whole byte: width 10 takes 2 bytes, so 4 rows take 8. The largest
    // 16-bit sizes still fit the 32-bit product, and a zero width or height gives 0.
    return static_cast<uint32_t>(height) * ((width + 7u) / 8u);
}

// Indexed by code - 1. The entries are signed so that -1 goes out as the 16-bit pattern FF FF.
constexpr int16_t kOrientation[4][6] = {
    {1, 0, 0, -1, 0, 0},   // code 1
    {-1, 0, 0, 1, 0, 0},   // code 2
    {0, 1, 1, 0, 0, 0},    // code 3
    {0, -1, -1, 0, 0, 0},  // code 4
};

}  // namespace

// --- operand writers ---

int PutRaw(OutputStream* s, const void* bytes, uint32_t n) {
    // An empty block makes no stream write, so the bytes pointer may be null, but a closed stream
    // is still reported as a failure.
    if (n == 0) return GetOutputMode(s) == kModeClosed ? -1 : 0;
    // Anything but the full count is a failure, a short write included.
    return WriteOutput(s, n, bytes) == static_cast<int64_t>(n) ? 0 : -1;
}

// Bits above the low 8 are dropped: 0x1FF goes out as FF.
int PutU8(OutputStream* s, uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    return WriteOutput(s, 1, &b) == 1 ? 0 : -1;
}

// Shifting, rather than copying memory, gives the same byte order on any host: 0x1234 goes out as
// 12 34. Higher bits are dropped, which is also how negative values arrive here as two's
// complement.
int PutU16(OutputStream* s, uint32_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return WriteOutput(s, 2, b) == 2 ? 0 : -1;
}

// The top byte of v is dropped: 0x00123456 goes out as 12 34 56.
int PutU24(OutputStream* s, uint32_t v) {
    uint8_t b[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return WriteOutput(s, 3, b) == 3 ? 0 : -1;
}

int PutU32(OutputStream* s, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return WriteOutput(s, 4, b) == 4 ? 0 : -1;
}

// Sends the bit pattern of the float, not a converted number: 1.0f goes out as 3F 80 00 00.
int PutF32(OutputStream* s, float v) {
    return PutU32(s, std::bit_cast<uint32_t>(v));
}

// Writes base-128 digits, highest first. In the first byte 0x40 is the sign and six bits are left
// for magnitude; later bytes hold seven bits, and 0x80 marks that another byte follows. For -300
// the divisor is 128: the first byte is 80 | 40 | 2 = C2, the remainder 44 gives 2C. INT32_MIN is
// handled apart because negating it would overflow.
int EncodeVarInt(int32_t v, uint8_t* out) {
    const uint32_t sign = v < 0 ? 0x40u : 0u;
    // Magnitude of the most negative value saturates at 2^31 - 1, the range of the format.
    uint32_t m =
        v < 0 ? (v == INT32_MIN ? 0x7FFFFFFFu : static_cast<uint32_t>(-v)) : static_cast<uint32_t>(v);
    uint32_t d;
    // d is the weight of the first digit. Each threshold keeps m / d below 64, so the digit cannot
    // run into the sign bit. That is why 64 already takes two bytes, 80 40, where the second 40 is
    // magnitude and not sign.
    if (m < 64) {
        d = 1;
    } else if (m < 8192) {
        d = 128;
    } else if (m < 0x100000) {
        d = 1u << 14;
    } else if (m < 0x8000000) {
        d = 1u << 21;
    } else {
        // The magnitude is at most 2^31 - 1, so the first digit here is at most 7.
        d = 1u << 28;
    }
    int n = 0;
    // d starts as a power of 128 and is divided down to exactly 1, so the loop runs once for each
    // byte before the last: four times from 2^28, which makes five bytes in all.
    while (d != 1) {
        out[n] = static_cast<uint8_t>(0x80u | (n == 0 ? sign : 0u) | (m / d));
        ++n;
        m %= d;
        d /= 128;
    }
    // The last byte has no 0x80 and so ends the number. It carries the sign only when it is also
    // the first: 5 is 05 and -5 is 45.
    out[n] = static_cast<uint8_t>(m | (n == 0 ? sign : 0u));
    return n + 1;
}

int PutVarInt(OutputStream* s, int32_t v) {
    // Five bytes is the longest encoding, reached from a magnitude of 0x8000000.
    uint8_t b[5];
    int n = EncodeVarInt(v, b);
    int r = 0;
    // One write per byte; a failure is remembered and the remaining bytes still go.
    for (int i = 0; i < n; ++i) r |= PutU8(s, b[i]);
    return r == 0 ? 0 : -1;
}

// Works in two passes: the first switch deals with code 8 and refuses unknown codes, the second
// writes the fixed-size values. Only code 8 uses n; for the others the caller must supply memory
// as large as the code reads.
int PutTypedValue(OutputStream* s, int type_code, const void* value, uint32_t n) {
    switch (type_code) {
        case 8:
            // An empty value succeeds before the pointer is looked at and without touching the
            // stream.
            if (n == 0) return 0;
            if (value == nullptr) return -1;
            return PutRaw(s, value, n);
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            // A known fixed-size code: go on to the null check and the second switch.
            break;
        default:
            return -1;
    }
    if (value == nullptr) return -1;
    // Values lie in memory as the caller holds them: 32 bits for codes 0, 1, 3, 11, 14,
    // 16 bits for the 16-bit codes, and only the first byte for the one-byte codes.
    const auto* bytes = static_cast<const uint8_t*>(value);
    switch (type_code) {
        case 2:
        case 6:
        case 7:
        case 12:
            return PutU8(s, bytes[0]);
        case 0:
        case 1: {
            uint32_t v;
            // memcpy lets the value lie at any alignment. It is read in host order, and PutU24
            // then sends its low 24 bits.
            std::memcpy(&v, value, sizeof v);
            return PutU24(s, v);
        }
        case 3:
        case 11: {
            float f;
            std::memcpy(&f, value, sizeof f);
            return PutF32(s, f);
        }
        case 14: {
            uint32_t v;
            std::memcpy(&v, value, sizeof v);
            return PutU32(s, v);
        }
        // Safe to leave as the default, because the first switch has already returned for code 8
        // and for anything outside 0 to 14.
        default: {  // 4, 5, 9, 10, 13
            uint16_t v;
            std::memcpy(&v, value, sizeof v);
            return PutU16(s, v);
        }
    }
}

// Scales the fraction by 10000 and drops the rest: 2.5 gives 5000 and counts, 2.00005 gives 0 and
// does not. Truncation goes toward zero, so -2.5 gives -5000 and counts as well. Only fractions
// just above a whole number are forgiven; 2.99995 still has one.
bool HasFraction(float v) {
    double frac = static_cast<double>(v) - std::trunc(static_cast<double>(v));
    return static_cast<int64_t>(frac * 10000.0) != 0;
}

// --- group A ---

int EmitOrientationMatrix(OutputStream* s, int code) {
    // Guards the table index below, which starts from code 1.
    if (code < 1 || code > 4) return -1;
    Cmd c(s, KorvaOp('A', 'A'));
    for (int16_t v : kOrientation[code - 1]) c.u16(static_cast<uint16_t>(v));
    return c.done();
}

int EmitTransform(OutputStream* s, const float m[6]) {
    if (m == nullptr) return -1;
    Cmd c(s, KorvaOp('A', 'a'));
    for (int i = 0; i < 6; ++i) c.f32(m[i]);
    return c.done();
}

// The edges are cut to 16 bits without a check, so the caller must use this form only for values
// that fit: 70000 would go out as 4464.
int EmitClipRect16(OutputStream* s, int32_t l, int32_t t, int32_t r, int32_t b) {
    Cmd c(s, KorvaOp('A', 'B'));
    for (int32_t v : {l, t, r, b}) c.u16(static_cast<uint16_t>(v));
    return c.done();
}

int EmitClipRectF(OutputStream* s, float l, float t, float r, float b) {
    Cmd c(s, KorvaOp('A', 'b'));
    for (float v : {l, t, r, b}) c.f32(v);
    return c.done();
}

int EmitClipToPath(OutputStream* s) {
    return Bare(s, KorvaOp('A', 'C'));
}

int EmitLineWidth16(OutputStream* s, int32_t width) {
    Cmd c(s, KorvaOp('A', 'D'));
    c.u16(static_cast<uint16_t>(width));
    return c.done();
}

int EmitLineWidthF(OutputStream* s, float width) {
    Cmd c(s, KorvaOp('A', 'd'));
    c.f32(width);
    return c.done();
}

int EmitLineCap(OutputStream* s, uint8_t cap) {
    return OneByte(s, KorvaOp('A', 'E'), cap);
}
int EmitLineJoin(OutputStream* s, uint8_t join) {
    return OneByte(s, KorvaOp('A', 'F'), join);
}
// Only the low byte of the limit is sent, so it has to lie in 0 to 255; 256 would go out as 0.
int EmitMiterLimit8(OutputStream* s, int32_t limit) {
    return OneByte(s, KorvaOp('A', 'G'), static_cast<uint8_t>(limit));
}

int EmitMiterLimitF(OutputStream* s, float limit) {
    Cmd c(s, KorvaOp('A', 'g'));
    c.f32(limit);
    return c.done();
}

int EmitDashPattern16(OutputStream* s, uint8_t style, int32_t offset, uint32_t count, const float* lengths) {
    // Offset, count and lengths matter only for style 6, so other styles pass with any count and a
    // null list. The count limit comes from its one-byte operand.
    if (style == 6 && (count > kMaxDashCount || (count != 0 && lengths == nullptr))) return -1;
    Cmd c(s, KorvaOp('A', 'H'));
    c.u8(style);
    if (style == 6) {
        c.u16(static_cast<uint16_t>(offset));
        c.u8(count);
        // Lengths are cut toward zero, 2.9 to 2. The step through int32_t matters because
        // converting a negative float straight to an unsigned type is undefined.
        for (uint32_t i = 0; i < count; ++i) c.u16(static_cast<uint16_t>(static_cast<int32_t>(lengths[i])));
    }
    return c.done();
}

int EmitDashPatternF(OutputStream* s, uint8_t style, float offset, uint32_t count, const float* lengths) {
    // Same conditions as the 16-bit form; the lengths themselves go out as floats, fractions kept.
    if (style == 6 && (count > kMaxDashCount || (count != 0 && lengths == nullptr))) return -1;
    Cmd c(s, KorvaOp('A', 'h'));
    c.u8(style);
    if (style == 6) {
        c.f32(offset);
        c.u8(count);
        for (uint32_t i = 0; i < count; ++i) c.f32(lengths[i]);
    }
    return c.done();
}

int EmitSwitchAI(OutputStream* s, uint8_t value) {
    return OneByte(s, KorvaOp('A', 'I'), value);
}
int EmitFillRule(OutputStream* s, uint8_t rule) {
    return OneByte(s, KorvaOp('A', 'J'), rule);
}
int EmitPaintOperation(OutputStream* s, uint8_t operation) {
    return OneByte(s, KorvaOp('A', 'K'), operation);
}

int EmitRasterOp(OutputStream* s, uint8_t kind, uint32_t code) {
    Cmd c(s, KorvaOp('A', 'L'));
    c.u8(kind);
    c.u32(code);
    return c.done();
}

int EmitColor(OutputStream* s, uint8_t target, const ColourOperand& colour) {
    if (!ValidColour(colour)) return -1;
    Cmd c(s, KorvaOp('A', 'M'));
    c.u8(target);
    c.u8(colour.kind);
    c.colour(colour, false);
    return c.done();
}

// The wide form changes both the position and the colour components to floats, while target, kind
// and hatch stay single bytes. The opcode and the operand layout must be switched together.
int EmitHatchBrush(OutputStream* s, bool wide, int32_t x, int32_t y, uint8_t target,
                   const ColourOperand& colour, uint8_t hatch) {
    if (!ValidColour(colour)) return -1;
    Cmd c(s, wide ? KorvaOp('A', 'n') : KorvaOp('A', 'N'));
    if (wide) {
        c.f32(static_cast<float>(x));
        c.f32(static_cast<float>(y));
    } else {
        c.u16(static_cast<uint16_t>(x));
        c.u16(static_cast<uint16_t>(y));
    }
    c.u8(target);
    c.u8(colour.kind);
    c.colour(colour, wide);
    c.u8(hatch);
    return c.done();
}

int EmitMonoPatternBrush(OutputStream* s, bool wide, int32_t x, int32_t y, uint8_t target,
                         const ColourOperand& colour, uint16_t width, uint16_t height, const uint8_t* rows) {
    // Worked out before the check so that an empty pattern may come with null rows. The caller's
    // buffer must hold this many bytes.
    uint32_t n = MonoRowBytes(width, height);
    if (!ValidColour(colour) || (n != 0 && rows == nullptr)) return -1;
    Cmd c(s, wide ? KorvaOp('A', 'o') : KorvaOp('A', 'O'));
    if (wide) {
        c.f32(static_cast<float>(x));
        c.f32(static_cast<float>(y));
    } else {
        c.u16(static_cast<uint16_t>(x));
        c.u16(static_cast<uint16_t>(y));
    }
    c.u8(target);
    c.u8(colour.kind);
    c.colour(colour, wide);
    c.u8(1);
    c.u16(width);
    c.u16(height);
    c.raw(rows, n);
    return c.done();
}

int EmitImagePatternBrush(OutputStream* s, int32_t x, int32_t y, uint8_t target, uint8_t kind, uint8_t bits,
                          uint16_t width, uint16_t height, uint8_t fixed, uint32_t length,
                          const uint8_t* data) {
    // The kind comes as a plain byte here, without a ColourOperand, so it is checked directly. The
    // length is not compared with width, height and bits; keeping them consistent is up to the
    // caller.
    if ((kind != kColourGrey && kind != kColourRgb) || (length != 0 && data == nullptr)) return -1;
    Cmd c(s, KorvaOp('A', 'P'));
    c.u16(static_cast<uint16_t>(x));
    c.u16(static_cast<uint16_t>(y));
    c.u8(target);
    c.u8(kind);
    c.u8(bits);
    c.u16(width);
    c.u16(height);
    c.u8(fixed);
    c.u32(length);
    c.raw(data, length);
    return c.done();
}

int EmitBrushBackground(OutputStream* s, uint8_t target, uint8_t mode, const ColourOperand& colour) {
    if (!ValidColour(colour)) return -1;
    Cmd c(s, KorvaOp('A', 'Q'));
    c.u8(target);
    c.u8(mode);
    c.u8(colour.kind);
    c.colour(colour, false);
    return c.done();
}

int EmitResetClip(OutputStream* s) {
    return Bare(s, KorvaOp('A', 'R'));
}

// The entry count and the byte length are sent as given and not checked against each other.
int EmitPalette(OutputStream* s, uint8_t format, uint8_t form, uint16_t entries, uint16_t length,
                const uint8_t* bytes) {
    if (length != 0 && bytes == nullptr) return -1;
    Cmd c(s, KorvaOp('A', 'V'));
    c.u8(format);
    c.u8(form);
    c.u16(entries);
    c.u16(length);
    c.raw(bytes, length);
    return c.done();
}

// --- group B ---

int EmitBeginPath(OutputStream* s) {
    return Bare(s, KorvaOp('B', 'A'));
}

// The wide form keeps sixteenths, the other takes the pixel below: 40 goes out as 2.5 or as 2, and
// -24 as -1.5 or as -2. FixFitsInt16 tells when the 16-bit form loses nothing.
int EmitMoveTo(OutputStream* s, bool wide, PointFix p) {
    Cmd c(s, wide ? KorvaOp('B', 'b') : KorvaOp('B', 'B'));
    if (wide) {
        c.f32(FixToFloat(p.x));
        c.f32(FixToFloat(p.y));
    } else {
        c.u16(static_cast<uint16_t>(p.x >> 4));
        c.u16(static_cast<uint16_t>(p.y >> 4));
    }
    return c.done();
}

int EmitClosePath(OutputStream* s) {
    return Bare(s, KorvaOp('B', 'C'));
}
int EmitEndPath(OutputStream* s) {
    return Bare(s, KorvaOp('B', 'D'));
}

namespace {

// The count sent and the number of points written are separate because a curve command counts
// segments: two segments send count 2 and then six points. Only the count sent is held to 16 bits,
// and p must hold all the points.
int PointList(OutputStream* s, uint16_t op16, uint16_t opf, bool wide, uint32_t count_field, uint32_t points,
              const PointFix* p) {
    if (count_field > kMaxCount16 || (points != 0 && p == nullptr)) return -1;
    Cmd c(s, wide ? opf : op16);
    c.u16(count_field);
    for (uint32_t i = 0; i < points; ++i) {
        if (wide) {
            c.f32(FixToFloat(p[i].x));
            c.f32(FixToFloat(p[i].y));
        } else {
            c.u16(static_cast<uint16_t>(p[i].x >> 4));
            c.u16(static_cast<uint16_t>(p[i].y >> 4));
        }
    }
    return c.done();
}

}  // namespace

int EmitPolyline(OutputStream* s, bool wide, uint32_t count, const PointFix* points) {
    return PointList(s, KorvaOp('B', 'P'), KorvaOp('B', 'p'), wide, count, count, points);
}

// Each point is brought to whole pixels before subtracting, so rounding does not add up along the
// line. From (10, 10), the points (192, 160) and (240, 144) are pixels (12, 10) and (15, 9); the
// deltas 2, 0, 3, -1 go out as 02 00 03 41.
int EmitPolylineDeltas(OutputStream* s, int32_t from_x, int32_t from_y, uint32_t count,
                       const PointFix* points) {
    if (count > kMaxCount16 || (count != 0 && points == nullptr)) return -1;
    Cmd c(s, KorvaOp('B', '0'));
    c.u16(count);
    int32_t px = from_x;
    int32_t py = from_y;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t x = points[i].x >> 4;
        int32_t y = points[i].y >> 4;
        // Cmd has no varint method, so the result is merged into r by hand; without that, done()
        // would miss a failure here.
        c.r |= PutVarInt(s, x - px);
        c.r |= PutVarInt(s, y - py);
        px = x;
        py = y;
    }
    return c.done();
}

int EmitBeziers(OutputStream* s, bool wide, uint32_t segments, const PointFix* points) {
    // Comes before the multiplication by 3, which could otherwise wrap for a huge count and slip
    // past the check in PointList with too few points.
    if (segments > kMaxCount16) return -1;
    return PointList(s, KorvaOp('B', 'U'), KorvaOp('B', 'u'), wide, segments, segments * 3, points);
}

// --- group C ---

int EmitRectangle16(OutputStream* s, int32_t l, int32_t t, int32_t r, int32_t b) {
    Cmd c(s, KorvaOp('C', 'G'));
    for (int32_t v : {l, t, r, b}) c.u16(static_cast<uint16_t>(v));
    return c.done();
}

int EmitRectangleF(OutputStream* s, float l, float t, float r, float b) {
    Cmd c(s, KorvaOp('C', 'g'));
    for (float v : {l, t, r, b}) c.f32(v);
    return c.done();
}

int EmitArc(OutputStream* s, const float v[6]) {
    if (v == nullptr) return -1;
    Cmd c(s, KorvaOp('C', 'c'));
    for (int i = 0; i < 6; ++i) c.f32(v[i]);
    return c.done();
}

// Announces data_length but writes no image data.
int EmitMaskImage(OutputStream* s, const MaskImageRecord& r) {
    Cmd c(s, KorvaOp('C', 'p'));
    c.f32(r.x);
    c.f32(r.y);
    c.u16(r.width);
    c.u16(r.height);
    c.u8(r.polarity);
    for (float v : r.matrix) c.f32(v);
    c.u32(r.data_length);
    return c.done();
}

// Builds a header of variable length: each optional part depends on a byte sent or a field tested
// before it. With source_flag 1 and method[2] equal to 1 the command ends right after the source
// flag. The image data itself is not written here.
int EmitImageHeader(OutputStream* s, const ImageRecord& r) {
    // Only these formats carry their palette inside the descriptor; others skip the palette fields
    // even if the record has them filled.
    const bool with_palette = r.colour_format >= 8 && r.colour_format <= 11;
    const bool descriptor = r.source_flag == 2 || r.method[2] != 1;
    // The palette pointer matters only if its bytes will really be sent, so a record without a
    // descriptor may leave it null.
    if (descriptor && with_palette && r.palette.byte_length != 0 && r.palette.bytes == nullptr) return -1;
    Cmd c(s, KorvaOp('C', 'q'));
    for (float v : r.placement) c.f32(v);
    c.u16(r.width);
    c.u16(r.height);
    c.u8(r.mask_flag);
    // The mask length follows only for flag 2; for other flags mask_length is ignored.
    if (r.mask_flag == 2) {
        c.u8(0);
        c.u32(r.mask_length);
    }
    c.u8(r.source_flag);
    if (descriptor) {
        c.u8(r.colour_format);
        if (with_palette) {
            c.u8(r.palette_form);
            c.u16(r.palette.entries);
            c.u16(r.palette.byte_length);
            c.raw(r.palette.bytes, r.palette.byte_length);
        }
        c.u8(r.method[0]);
        c.u8(r.method[1]);
        c.u8(r.method[2]);
        c.u32(r.data_length);
    }
    return c.done();
}

// --- group D ---

int EmitSelectFont(OutputStream* s, uint16_t font_id) {
    Cmd c(s, KorvaOp('D', 'A'));
    c.u16(font_id);
    return c.done();
}

int EmitFontMatrix(OutputStream* s, const float m[6]) {
    if (m == nullptr) return -1;
    Cmd c(s, KorvaOp('D', 'b'));
    for (int i = 0; i < 6; ++i) c.f32(m[i]);
    return c.done();
}

namespace {

// The bounds ensure that the casts to int32_t and uint16_t made later keep the whole part of the
// advance.
bool AdvanceFits16(float v) {
    return v >= -32768.0f && v <= 65535.0f;
}

}  // namespace

// Picks one of four opcodes from the mode and from whether all numbers fit 16 bits. Mode 1 at
// (100, 200) with three glyphs and advances 10 and 12 sends 'DD', 100, 200, 2, 2, 10, 12, 6 and
// the three codes. With 12.5 as the second advance it becomes 'Dd', and position and advances all
// go out as floats.
int EmitGlyphRun(OutputStream* s, int32_t x, int32_t y, uint32_t count, int mode, const uint16_t* codes,
                 const float* advances) {
    if (count > kMaxGlyphRun || (count != 0 && codes == nullptr)) return -1;
    const bool per_gap = mode == 1;
    // Advances lie between glyphs, hence one fewer than the glyphs. The test for count > 0 keeps
    // an empty run from wrapping to a huge number.
    const uint32_t k = per_gap && count > 0 ? count - 1 : 0;
    if ((per_gap && k != 0 && advances == nullptr) || (!per_gap && count >= 2 && advances == nullptr))
        return -1;
    // A uniform advance only matters between two glyphs; a single glyph carries 0.
    const float uniform = !per_gap && count >= 2 ? advances[0] : 0.0f;
    // Settled for the whole command before the opcode goes out, since the opcode tells which form
    // the operands take. One value that does not fit turns them all into floats.
    bool wide = !FitsInt16(x) || !FitsInt16(y);
    if (per_gap) {
        // Stops at the first advance that needs floats, and does not start if the position already
        // does.
        for (uint32_t i = 0; i < k && !wide; ++i)
            wide = HasFraction(advances[i]) || !AdvanceFits16(advances[i]);
    } else {
        wide = wide || HasFraction(uniform) || !AdvanceFits16(uniform);
    }
    Cmd c(s, per_gap ? (wide ? KorvaOp('D', 'd') : KorvaOp('D', 'D'))
                     : (wide ? KorvaOp('D', 'c') : KorvaOp('D', 'C')));
    if (wide) {
        c.f32(static_cast<float>(x));
        c.f32(static_cast<float>(y));
    } else {
        c.u16(static_cast<uint16_t>(x));
        c.u16(static_cast<uint16_t>(y));
    }
    c.u8(per_gap ? 2 : 1);
    if (per_gap) {
        c.u16(k);
        for (uint32_t i = 0; i < k; ++i) {
            if (wide) {
                c.f32(advances[i]);
            } else {
                // The scan above let only whole advances through, so the cut drops less than
                // 0.0001.
                c.u16(static_cast<uint16_t>(static_cast<int32_t>(advances[i])));
            }
        }
    } else if (wide) {
        c.f32(uniform);
    } else {
        c.u16(static_cast<uint16_t>(static_cast<int32_t>(uniform)));
    }
    // The codes are announced in bytes, not glyphs: three glyphs give 6. kMaxGlyphRun keeps this
    // within 16 bits, at most 65534.
    c.u16(count * 2);
    for (uint32_t i = 0; i < count; ++i) c.u16(codes[i]);
    return c.done();
}

int EmitGlyphAdvances(OutputStream* s, const GlyphAdvanceRecord& r) {
    // Only the integer form exists on the wire; a float start point cannot be told apart
    // by a reader and is refused.
    if (!(r.start_x == std::trunc(r.start_x)) || !(r.start_y == std::trunc(r.start_y)) ||
        !FitsInt16(static_cast<int64_t>(r.start_x)) || !FitsInt16(static_cast<int64_t>(r.start_y))) {
        // NaN ends up here too, since it does not equal its own truncation, and so is never
        // converted to an integer. 12.5 is refused for its fraction and 40000 for its range.
        return -1;
    }
    const int32_t x = static_cast<int32_t>(r.start_x);
    const int32_t y = static_cast<int32_t>(r.start_y);
    // This form does not read glyph_count or x_advances: bit 0 puts a zero on the wire and bit 1
    // the first y advance, so y_advances needs just one element.
    if (r.mode != 1) {
        if ((r.flags & 2) != 0 && r.y_advances == nullptr) return -1;
        Cmd c(s, KorvaOp('D', 'E'));
        c.u16(static_cast<uint16_t>(x));
        c.u16(static_cast<uint16_t>(y));
        c.u8(r.flags);
        if (r.flags & 1) c.u16(0);
        if (r.flags & 2) c.u16(r.y_advances[0]);
        c.u16(r.final_value);
        return c.done();
    }
    // Must come before the conversion to unsigned, which would turn a negative count into a huge
    // one.
    if (r.glyph_count < 0) return -1;
    const uint32_t count = static_cast<uint32_t>(r.glyph_count);
    // Counts the advances of both lists together: 4 glyphs with flags 3 announce 8. Doubling the
    // largest int32_t still fits 32 bits, so the limit below sees the true number.
    const uint32_t n = r.flags == 3 ? count * 2 : count;
    if (n > kMaxCount16 || ((r.flags & 1) && count != 0 && r.x_advances == nullptr) ||
        ((r.flags & 2) && count != 0 && r.y_advances == nullptr)) {
        return -1;
    }
    Cmd c(s, KorvaOp('D', 'F'));
    c.u16(static_cast<uint16_t>(x));
    c.u16(static_cast<uint16_t>(y));
    c.u8(2);
    c.u8(r.flags);
    c.u16(n);
    // All x advances go out first and then all y advances; the two lists are not interleaved.
    if (r.flags & 1)
        for (uint32_t i = 0; i < count; ++i) c.u16(r.x_advances[i]);
    if (r.flags & 2)
        for (uint32_t i = 0; i < count; ++i) c.u16(r.y_advances[i]);
    c.u16(r.final_value);
    return c.done();
}

int EmitGlyphOffset32(OutputStream* s, uint32_t offset) {
    Cmd c(s, KorvaOp('D', 'H'));
    c.u32(offset);
    return c.done();
}

int EmitGlyphOffset64(OutputStream* s, uint32_t offset) {
    Cmd c(s, KorvaOp('D', 'L'));
    // The remainder is dropped, so the offset should be a multiple of 64: 640 goes out as 10.
    // Offsets up to 65535 * 64 = 4194240 fit the operand.
    c.u16(offset / 64);
    return c.done();
}

// Drawn once per glyph on a page: the command is laid out in place and goes out in one
// stream write (the same bytes as one write per operand), or with the next ones of a run.
int EmitDrawStoredGlyph(OutputStream* s, bool wide, float x, float y, uint32_t offset, bool in_64_units) {
    // Sized for the longest layout, 14 bytes: opcode, two floats and a 32-bit offset. The
    // shortest, with 16-bit position and the offset in units of 64, takes 8.
    uint8_t bytes[kMaxDrawStoredGlyph];
    const uint32_t n = LayOutDrawStoredGlyph(bytes, wide, x, y, offset, in_64_units);
    if (n > sizeof bytes) return -1;  // never so; the module optimised whole loses sight of it
    return WriteOutput(s, n, bytes) == static_cast<int64_t>(n) ? 0 : -1;
}

// --- group E ---

int EmitStartJob(OutputStream* s, uint8_t packed) {
    return OneByte(s, KorvaOp('E', 'A'), packed);
}
int EmitEndJob(OutputStream* s) {
    return Bare(s, KorvaOp('E', 'B'));
}

int EmitStartPage(OutputStream* s, uint8_t colour, uint8_t media, uint8_t paper, float width_tenths,
                  float height_tenths) {
    Cmd c(s, KorvaOp('E', 'c'));
    c.u8(colour);
    c.u8(media);
    c.u8(paper);
    // Only this paper code carries a size, and the sizes are ignored for any other. They are
    // divided by ten on the way out: 2100 is sent as 210.0.
    if (paper == 'Q') {
        c.f32(width_tenths / 10.0f);
        c.f32(height_tenths / 10.0f);
    }
    return c.done();
}

int EmitEndPage(OutputStream* s) {
    return Bare(s, KorvaOp('E', 'D'));
}

// The text is sent with its length in front and no terminator, so it need not end in a zero byte.
// An empty name sends a length of 0 and may have a null pointer.
int EmitFormName(OutputStream* s, uint32_t n, const uint8_t* text) {
    if (n > kMaxCount16 || (n != 0 && text == nullptr)) return -1;
    Cmd c(s, KorvaOp('E', 'E'));
    c.u16(n);
    c.raw(text, n);
    return c.done();
}

int EmitFormEnd(OutputStream* s) {
    return Bare(s, KorvaOp('E', 'F'));
}

int EmitFormRecord(OutputStream* s, uint32_t n, const uint8_t* text, const float m[6], uint8_t kind,
                   uint8_t code, float width, float height) {
    // The matrix goes out for every kind, so it is required even when the text is empty.
    if (n > kMaxCount16 || (n != 0 && text == nullptr) || m == nullptr) return -1;
    Cmd c(s, KorvaOp('E', 'g'));
    c.u16(n);
    c.raw(text, n);
    for (int i = 0; i < 6; ++i) c.f32(m[i]);
    c.u8(kind);
    // The tail is nested: kind 2 adds the code, and code 'Q' adds the size. For other kinds code,
    // width and height are ignored.
    if (kind == 2) {
        c.u8(code);
        if (code == 'Q') {
            c.f32(width / 10.0f);
            c.f32(height / 10.0f);
        }
    }
    return c.done();
}

int EmitOverlayName(OutputStream* s, uint32_t n, const uint8_t* text) {
    if (n > kMaxCount16 || (n != 0 && text == nullptr)) return -1;
    Cmd c(s, KorvaOp('E', 'H'));
    // A constant 1 stands ahead of the text length, unlike in EmitFormName, which starts with the
    // length.
    c.u16(1);
    c.u16(n);
    c.raw(text, n);
    return c.done();
}

int EmitComment(OutputStream* s, uint32_t n, const uint8_t* text) {
    if (n != 0 && text == nullptr) return -1;
    // Cut after the null check and before the length byte is written, so length and text agree:
    // 300 bytes go out as length 255 and the first 255 bytes. The cut is by bytes and may fall
    // inside a multi-byte character.
    if (n > kMaxCommentBytes) n = kMaxCommentBytes;
    Cmd c(s, KorvaOp('E', 'P'));
    c.u8(n);
    c.raw(text, n);
    return c.done();
}

// --- group F ---

int EmitSwitchFA(OutputStream* s, uint8_t selector, uint16_t value) {
    Cmd c(s, KorvaOp('F', 'A'));
    c.u8(selector);
    c.u16(value);
    return c.done();
}

int EmitFB(OutputStream* s) {
    return Bare(s, KorvaOp('F', 'B'));
}
int EmitSkipBackFace(OutputStream* s) {
    return Bare(s, KorvaOp('F', 'C'));
}
int EmitSwitchFE(OutputStream* s, uint8_t value) {
    return OneByte(s, KorvaOp('F', 'E'), value);
}
int EmitSwitchFF(OutputStream* s, uint8_t value) {
    return OneByte(s, KorvaOp('F', 'F'), value);
}

int EmitSwitchFH(OutputStream* s, uint8_t a, uint8_t b) {
    Cmd c(s, KorvaOp('F', 'H'));
    c.u8(a);
    c.u8(b);
    return c.done();
}

int EmitSwitchFI(OutputStream* s, uint8_t value) {
    return OneByte(s, KorvaOp('F', 'I'), value);
}

}  // namespace kelv::device
