// KORVA operand writers and one encoder per command. Every operand is big-endian and
// goes to the output stream as one write; an encoder writes the opcode and then its
// operands, and checks its selectors and counts before the first byte so that a refused
// command leaves nothing behind. Only the command layer calls the encoders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "device/output/output_stream.h"

namespace kelv::device {

constexpr uint16_t KorvaOp(char group, char name) {
    return static_cast<uint16_t>((static_cast<uint8_t>(group) << 8) | static_cast<uint8_t>(name));
}

// 28.4 fixed-point device point (sixteenths of a pixel).
struct PointFix {
    int32_t x;
    int32_t y;
};

// Colour kinds and their component counts.
inline constexpr uint8_t kColourGrey = 3;
inline constexpr uint8_t kColourRgb = 4;
struct ColourOperand {
    uint8_t kind;      // kColourGrey or kColourRgb
    uint8_t value[3];  // grey: value[0]; RGB: red, green, blue
};

// Placement and data descriptor of an image ('Cq').
struct ImageRecord {
    float placement[8];
    uint16_t width;      // pixels
    uint16_t height;     // pixels
    uint8_t mask_flag;   // 2 = a 1-bit mask belongs to the image
    uint8_t mask_extra;  // 0
    uint32_t mask_length;
    uint8_t source_flag;    // 2 = source image present, 1 = none
    uint8_t colour_format;  // 3 grey, 4 RGB, 5 JPEG, 8-11 with a palette, 15 last 'AV' palette
    uint8_t palette_form;
    struct {
        uint16_t entries;
        uint16_t byte_length;
        const uint8_t* bytes;
    } palette;
    uint8_t method[3];  // method byte 1, bits per component, method byte 3
    uint32_t data_length;
};

// Header of a 1-bit mask image ('Cp').
struct MaskImageRecord {
    float x;
    float y;
    uint16_t width;
    uint16_t height;
    uint8_t polarity;
    float matrix[6];
    uint32_t data_length;
};

// Start point and advances of the following glyphs ('DE', 'DF').
struct GlyphAdvanceRecord {
    int32_t mode;  // 1 = one advance per glyph ('DF'), otherwise uniform ('DE')
    float start_x;
    float start_y;
    uint8_t flags;  // bit 0 x advances, bit 1 y advances
    int32_t glyph_count;
    const uint16_t* x_advances;
    const uint16_t* y_advances;
    uint16_t final_value;
};

// --- operand writers: 0 when every byte was accepted, else -1 ---
[[nodiscard]] int PutRaw(OutputStream* s, const void* bytes, uint32_t n);
[[nodiscard]] int PutU8(OutputStream* s, uint32_t v);
[[nodiscard]] int PutU16(OutputStream* s, uint32_t v);
[[nodiscard]] int PutU24(OutputStream* s, uint32_t v);
[[nodiscard]] int PutU32(OutputStream* s, uint32_t v);
[[nodiscard]] int PutF32(OutputStream* s, float v);
[[nodiscard]] int PutVarInt(OutputStream* s, int32_t v);
[[nodiscard]] int PutTypedValue(OutputStream* s, int type_code, const void* value, uint32_t n);

// Encodes a varint into out (at least 5 bytes); answers the byte count.
int EncodeVarInt(int32_t v, uint8_t* out);

// --- encoders; `wide` selects the float form where a command has one ---
[[nodiscard]] int EmitOrientationMatrix(OutputStream* s, int code);                             // 'AA'
[[nodiscard]] int EmitTransform(OutputStream* s, const float m[6]);                             // 'Aa'
[[nodiscard]] int EmitClipRect16(OutputStream* s, int32_t l, int32_t t, int32_t r, int32_t b);  // 'AB'
[[nodiscard]] int EmitClipRectF(OutputStream* s, float l, float t, float r, float b);           // 'Ab'
[[nodiscard]] int EmitClipToPath(OutputStream* s);                                              // 'AC'
[[nodiscard]] int EmitLineWidth16(OutputStream* s, int32_t width);                              // 'AD'
[[nodiscard]] int EmitLineWidthF(OutputStream* s, float width);                                 // 'Ad'
[[nodiscard]] int EmitLineCap(OutputStream* s, uint8_t cap);                                    // 'AE'
[[nodiscard]] int EmitLineJoin(OutputStream* s, uint8_t join);                                  // 'AF'
[[nodiscard]] int EmitMiterLimit8(OutputStream* s, int32_t limit);                              // 'AG'
[[nodiscard]] int EmitMiterLimitF(OutputStream* s, float limit);                                // 'Ag'
// 'AH': style 6 carries offset and lengths (count at most 255).
[[nodiscard]] int EmitDashPattern16(OutputStream* s, uint8_t style, int32_t offset, uint32_t count,
                                    const float* lengths);
[[nodiscard]] int EmitDashPatternF(OutputStream* s, uint8_t style, float offset, uint32_t count,
                                   const float* lengths);                              // 'Ah'
[[nodiscard]] int EmitSwitchAI(OutputStream* s, uint8_t value);                        // 'AI'
[[nodiscard]] int EmitFillRule(OutputStream* s, uint8_t rule);                         // 'AJ'
[[nodiscard]] int EmitPaintOperation(OutputStream* s, uint8_t operation);              // 'AK'
[[nodiscard]] int EmitRasterOp(OutputStream* s, uint8_t kind, uint32_t code);          // 'AL'
[[nodiscard]] int EmitColor(OutputStream* s, uint8_t target, const ColourOperand& c);  // 'AM'
[[nodiscard]] int EmitHatchBrush(OutputStream* s, bool wide, int32_t x, int32_t y, uint8_t target,
                                 const ColourOperand& c, uint8_t hatch);  // 'AN' / 'An'
[[nodiscard]] int EmitMonoPatternBrush(OutputStream* s, bool wide, int32_t x, int32_t y, uint8_t target,
                                       const ColourOperand& c, uint16_t width, uint16_t height,
                                       const uint8_t* rows);  // 'AO' / 'Ao'
[[nodiscard]] int EmitImagePatternBrush(OutputStream* s, int32_t x, int32_t y, uint8_t target, uint8_t kind,
                                        uint8_t bits, uint16_t width, uint16_t height, uint8_t fixed,
                                        uint32_t length, const uint8_t* data);  // 'AP'
[[nodiscard]] int EmitBrushBackground(OutputStream* s, uint8_t target, uint8_t mode,
                                      const ColourOperand& c);  // 'AQ'
[[nodiscard]] int EmitResetClip(OutputStream* s);               // 'AR'
[[nodiscard]] int EmitPalette(OutputStream* s, uint8_t format, uint8_t form, uint16_t entries,
                              uint16_t length,
                              const uint8_t* bytes);  // 'AV'

[[nodiscard]] int EmitBeginPath(OutputStream* s);                      // 'BA'
[[nodiscard]] int EmitMoveTo(OutputStream* s, bool wide, PointFix p);  // 'BB' / 'Bb'
[[nodiscard]] int EmitClosePath(OutputStream* s);                      // 'BC'
[[nodiscard]] int EmitEndPath(OutputStream* s);                        // 'BD'
// 'BP' / 'Bp' (count at most 65535).
[[nodiscard]] int EmitPolyline(OutputStream* s, bool wide, uint32_t count, const PointFix* points);
// 'B0': deltas in whole pixels, the first from `from` (whole pixels).
[[nodiscard]] int EmitPolylineDeltas(OutputStream* s, int32_t from_x, int32_t from_y, uint32_t count,
                                     const PointFix* points);
// 'BU' / 'Bu': segments of three points (segment count at most 65535).
[[nodiscard]] int EmitBeziers(OutputStream* s, bool wide, uint32_t segments, const PointFix* points);

[[nodiscard]] int EmitRectangle16(OutputStream* s, int32_t l, int32_t t, int32_t r, int32_t b);  // 'CG'
[[nodiscard]] int EmitRectangleF(OutputStream* s, float l, float t, float r, float b);           // 'Cg'
[[nodiscard]] int EmitArc(OutputStream* s, const float v[6]);                                    // 'Cc'
[[nodiscard]] int EmitMaskImage(OutputStream* s, const MaskImageRecord& r);                      // 'Cp'
// 'Cq' with its data descriptor when the record calls for one.
[[nodiscard]] int EmitImageHeader(OutputStream* s, const ImageRecord& r);

[[nodiscard]] int EmitSelectFont(OutputStream* s, uint16_t font_id);  // 'DA'
[[nodiscard]] int EmitFontMatrix(OutputStream* s, const float m[6]);  // 'Db'
// 'DC', 'Dc', 'DD' or 'Dd': mode 0 one advance, 1 one per gap (count - 1 advances).
[[nodiscard]] int EmitGlyphRun(OutputStream* s, int32_t x, int32_t y, uint32_t count, int mode,
                               const uint16_t* codes, const float* advances);
[[nodiscard]] int EmitGlyphAdvances(OutputStream* s, const GlyphAdvanceRecord& r);  // 'DE' / 'DF'
[[nodiscard]] int EmitGlyphOffset32(OutputStream* s, uint32_t offset);              // 'DH'
[[nodiscard]] int EmitGlyphOffset64(OutputStream* s, uint32_t offset);              // 'DL' offset / 64
// 'DI' / 'Di' (32-bit offset) or 'DM' / 'Dm' (offset / 64 when in_64_units).
[[nodiscard]] int EmitDrawStoredGlyph(OutputStream* s, bool wide, float x, float y, uint32_t offset,
                                      bool in_64_units);
// The bytes of that command laid out at `bytes` (room for kMaxDrawStoredGlyph); answers their count.
inline constexpr uint32_t kMaxDrawStoredGlyph = 2 + 8 + 4;
// Big-endian operands laid out in place; each answers the next byte.
template <typename T>
inline uint8_t* PutBigEndian(uint8_t* at, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof v == 2) {
            v = static_cast<T>(__builtin_bswap16(v));
        } else {
            v = __builtin_bswap32(v);
        }
    }
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}
// The 16-bit form ('DI' / 'DM') for a position in whole numbers that fit it: such a number
// is its own float and back. Inline, as are both: a page of text lays out one per character.
inline uint32_t LayOutDrawStoredGlyphAt(uint8_t* bytes, int32_t x, int32_t y, uint32_t offset,
                                        bool in_64_units) {
    uint8_t* at = PutBigEndian(bytes, in_64_units ? KorvaOp('D', 'M') : KorvaOp('D', 'I'));
    at = PutBigEndian(PutBigEndian(at, static_cast<uint16_t>(x)), static_cast<uint16_t>(y));
    at = in_64_units ? PutBigEndian(at, static_cast<uint16_t>(offset / 64)) : PutBigEndian(at, offset);
    return static_cast<uint32_t>(at - bytes);
}
inline uint32_t LayOutDrawStoredGlyph(uint8_t* bytes, bool wide, float x, float y, uint32_t offset,
                                      bool in_64_units) {
    if (!wide)
        return LayOutDrawStoredGlyphAt(bytes, static_cast<int32_t>(x), static_cast<int32_t>(y), offset,
                                       in_64_units);
    uint8_t* at = PutBigEndian(bytes, in_64_units ? KorvaOp('D', 'm') : KorvaOp('D', 'i'));
    at = PutBigEndian(PutBigEndian(at, std::bit_cast<uint32_t>(x)), std::bit_cast<uint32_t>(y));
    at = in_64_units ? PutBigEndian(at, static_cast<uint16_t>(offset / 64)) : PutBigEndian(at, offset);
    return static_cast<uint32_t>(at - bytes);
}

[[nodiscard]] int EmitStartJob(OutputStream* s, uint8_t packed);  // 'EA'
[[nodiscard]] int EmitEndJob(OutputStream* s);                    // 'EB'
// 'Ec': width and height only for paper code 'Q' (tenths of a millimetre already rounded).
[[nodiscard]] int EmitStartPage(OutputStream* s, uint8_t colour, uint8_t media, uint8_t paper, float width,
                                float height);
[[nodiscard]] int EmitEndPage(OutputStream* s);                                    // 'ED'
[[nodiscard]] int EmitFormName(OutputStream* s, uint32_t n, const uint8_t* text);  // 'EE'
[[nodiscard]] int EmitFormEnd(OutputStream* s);                                    // 'EF'
// 'Eg': the code only for kind 2, width / 10 and height / 10 only for code 'Q'.
[[nodiscard]] int EmitFormRecord(OutputStream* s, uint32_t n, const uint8_t* text, const float m[6],
                                 uint8_t kind, uint8_t code, float width, float height);
[[nodiscard]] int EmitOverlayName(OutputStream* s, uint32_t n, const uint8_t* text);  // 'EH'
// 'EP': at most 255 bytes are sent, longer text is cut.
[[nodiscard]] int EmitComment(OutputStream* s, uint32_t n, const uint8_t* text);

[[nodiscard]] int EmitSwitchFA(OutputStream* s, uint8_t selector, uint16_t value);  // 'FA'
[[nodiscard]] int EmitFB(OutputStream* s);                                          // 'FB'
[[nodiscard]] int EmitSkipBackFace(OutputStream* s);                                // 'FC'
[[nodiscard]] int EmitSwitchFE(OutputStream* s, uint8_t value);                     // 'FE'
[[nodiscard]] int EmitSwitchFF(OutputStream* s, uint8_t value);                     // 'FF'
[[nodiscard]] int EmitSwitchFH(OutputStream* s, uint8_t a, uint8_t b);              // 'FH'
[[nodiscard]] int EmitSwitchFI(OutputStream* s, uint8_t value);                     // 'FI'

// Whether a value fits a 16-bit signed operand.
constexpr bool FitsInt16(int64_t v) {
    return v >= -32768 && v <= 32767;
}
// A 28.4 coordinate that is a whole pixel fitting a 16-bit operand.
constexpr bool FixFitsInt16(int32_t v) {
    return (v & 0xF) == 0 && FitsInt16(v >> 4);
}
// Whether an advance has a fractional part (fractions below 0.0001 count as integral).
bool HasFraction(float v);

inline constexpr uint32_t kMaxDashCount = 255;
inline constexpr uint32_t kMaxCount16 = 65535;
inline constexpr uint32_t kMaxGlyphRun = 32767;  // the byte count of the codes is 16-bit
inline constexpr uint32_t kMaxCommentBytes = 255;

}  // namespace kelv::device
