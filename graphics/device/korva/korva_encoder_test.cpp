// The KORVA encoders against the command catalogue: exact bytes, worked out from the
// catalogue's operand layouts, for every opcode in both forms, and a round trip of each
// through the stream reader.
#include <functional>
#include <set>

#include "device/korva/korva_encoder.h"
#include "device/korva/korva_test_support.h"

namespace kelv::device {
namespace {

using testing::MemoryStream;
using testing::SameBytes;

// One value paired with the exact bytes expected for it, so the same row can check the writer and
// the reader separately.
struct VarIntCase {
    // The table runs to plus and minus 2147483647. The bytes hold a sign and a magnitude rather
    // than two's complement, so -1 is 0x41 and not a run of set bits.
    int32_t value;
    // Most significant group first. Bit 7 of a byte says another follows. The first byte keeps the
    // sign in bit 6 and six bits of magnitude, and later bytes carry seven bits each. So 100 does
    // not fit in one byte and becomes 0x80, 0x64, while -64 becomes 0xC0, 0x40.
    std::vector<uint8_t> bytes;
};

TEST(KorvaVarInt, EncodesTheExamplesAndReadsThemBack) {
    // The rows sit on both sides of each length step: 63 and 64, 8191 and 8192, 0xFFFFF and
    // 1048576, 0x7FFFFFF and 0x8000000. For 8191 the first byte gives 63 and the second 127, and
    // 63 * 128 + 127 = 8191. One more needs a third byte, because the first has only six bits for
    // magnitude.
    const VarIntCase cases[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {-1, {0x41}},
        {-63, {0x7F}},
        {64, {0x80, 0x40}},
        {-64, {0xC0, 0x40}},
        {100, {0x80, 0x64}},
        {8191, {0xBF, 0x7F}},
        {8192, {0x80, 0xC0, 0x00}},
        {-8192, {0xC0, 0xC0, 0x00}},
        {0xFFFFF, {0xBF, 0xFF, 0x7F}},
        {1048576, {0x80, 0xC0, 0x80, 0x00}},
        {0x7FFFFFF, {0xBF, 0xFF, 0xFF, 0x7F}},
        {0x8000000, {0x80, 0xC0, 0x80, 0x80, 0x00}},
        {2147483647, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-2147483647, {0xC7, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const VarIntCase& c : cases) {
        MemoryStream m;
        // A failed write ends the whole test here, since comparing the bytes of a value that was
        // not written would only add noise.
        ASSERT_EQ(PutVarInt(m.stream, c.value), 0);
        EXPECT_TRUE(SameBytes(m.Bytes(), c.bytes)) << "value " << c.value;
        int32_t back = 0;
        // Decodes the expected bytes from the table, not the ones just written, so an encoder and
        // a decoder that share the same mistake cannot agree their way past the test. The return
        // value is the number of bytes consumed. A null reason pointer is accepted.
        EXPECT_EQ(DecodeVarInt(c.bytes.data(), c.bytes.size(), back, nullptr), c.bytes.size());
        EXPECT_EQ(back, c.value);
    }
}

TEST(KorvaVarInt, ReaderRejectsMalformedValues) {
    // Five bytes hold 6 + 4 * 7 = 34 bits of magnitude, more than an int32_t can take, so length
    // alone is not a sufficient check. In the last row the first byte gives 8, and 8 << 28 is
    // 2^31, one past the largest magnitude allowed.
    const std::vector<uint8_t> cases[] = {
        {},                                    // nothing
        {0x80},                                // continuation without a next byte
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x00},  // six bytes
        {0x88, 0x80, 0x80, 0x80, 0x00},        // magnitude 2^31
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        std::string why;
        // Zero is free to mean failure because a well-formed value takes at least one byte. The
        // empty input has to give the same answer as the damaged ones.
        EXPECT_EQ(DecodeVarInt(c.data(), c.size(), v, &why), 0u) << testing::Hex(c);
        EXPECT_FALSE(why.empty());
    }
}

// The type code alone decides how many bytes are read from the value pointer and in what order
// they go out. A caller must therefore pass a pointer to storage of the width that the code
// implies.
TEST(KorvaTypedValue, EncodingFollowsTheTypeCode) {
    // Four different byte values, so the expected output shows which ones were kept: codes 0 and 1
    // drop the top 0x11 and send the other three, while code 14 sends all four, high byte first.
    const uint32_t v32 = 0x11223344;
    const float f = 1.5f;
    const uint16_t v16 = 0xABCD;
    const uint8_t raw[3] = {7, 8, 9};
    struct Case {
        int code;
        // Untyped, as the writer takes it. The rows point it at a 32-bit integer, a float, a
        // 16-bit integer or a byte array to suit the code.
        const void* value;
        // A byte count that matters for code 8, which copies that many bytes and writes nothing
        // for 0. Code 2 is given 4 here and still writes a single byte.
        uint32_t n;
        std::vector<uint8_t> bytes;
    };
    // Codes 2, 6, 7 and 12 send the first byte in memory, so their expected 0x44 and 0xCD hold on
    // a little-endian host, where the low byte comes first. The 16-bit, 24-bit, 32-bit and float
    // rows are big-endian in the stream. For example, 1.5f is 0x3FC00000 and goes out as 3F C0 00
    // 00.
    const Case cases[] = {
        {0, &v32, 0, {0x22, 0x33, 0x44}},
        {1, &v32, 0, {0x22, 0x33, 0x44}},
        {2, &v32, 4, {0x44}},  // the first byte as it lies in memory
        {6, &v32, 0, {0x44}},
        {7, &v16, 0, {0xCD}},
        {12, &v16, 0, {0xCD}},
        {3, &f, 0, {0x3F, 0xC0, 0x00, 0x00}},
        {11, &f, 0, {0x3F, 0xC0, 0x00, 0x00}},
        {4, &v16, 0, {0xAB, 0xCD}},
        {5, &v16, 0, {0xAB, 0xCD}},
        {9, &v16, 0, {0xAB, 0xCD}},
        {10, &v16, 0, {0xAB, 0xCD}},
        {13, &v16, 0, {0xAB, 0xCD}},
        {8, raw, 3, {7, 8, 9}},
        {8, raw, 0, {}},
        {14, &v32, 0, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        MemoryStream m;
        EXPECT_EQ(PutTypedValue(m.stream, c.code, c.value, c.n), 0) << "code " << c.code;
        EXPECT_TRUE(SameBytes(m.Bytes(), c.bytes)) << "code " << c.code;
    }
    // One code just below the range, one just above it and one far outside. Refusal must leave the
    // stream untouched, because a stray byte would shift whatever the reader parses next.
    for (int code : {-1, 15, 99}) {
        MemoryStream m;
        EXPECT_EQ(PutTypedValue(m.stream, code, &v32, 4), -1);
        EXPECT_TRUE(m.Bytes().empty());
    }
    MemoryStream m;
    // Null data is refused when the count is not zero. The code 8 row above with a count of 0 is
    // the legal way to send nothing.
    EXPECT_EQ(PutTypedValue(m.stream, 8, nullptr, 2), -1);
}

// One command of the catalogue: how to send it, its bytes, and the reader's line.
struct CommandCase {
    // Shown in the trace of a failing case, which is the quickest way to find the row in this long
    // table.
    const char* label;
    // Called after Catalogue() has returned, so a lambda may use only static arrays, its own
    // locals or values captured by copy. Capturing a local of Catalogue() by reference would leave
    // it dangling.
    std::function<int(OutputStream*)> emit;
    // Two opcode letters followed by the operands. If this is left empty, the byte comparison is
    // skipped and the row is checked through the reader alone.
    std::vector<uint8_t> bytes;
    // The opcode letters, then the operands in stream order, with byte blocks in angle brackets.
    // Raw data that follows an image header is reported at the end of the same line as "+raw" and
    // its length.
    std::string line;
};

// Joins byte runs in the order given. It lets a row state a long stretch of zeros as a count
// instead of spelling it out.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// PointFix holds sixteenths of a unit, so whole coordinates are scaled by 16. Px(10, -20) stores
// 160 and -320, and the 16-bit move command sends them as 000A and FFEC.
PointFix Px(int32_t x, int32_t y) {
    return {x * 16, y * 16};
}

// Each row pairs a call with bytes worked out by hand. Integers and floats are big-endian. Where a
// command has both a 16-bit and a float form, the float form has the second opcode letter in lower
// case, so "AB" becomes "Ab" and 0x42 becomes 0x62.
std::vector<CommandCase> Catalogue() {
    // This array and the ones below are static because the lambdas that use them run after this
    // function has returned.
    static const uint8_t rows[2] = {0xBB, 0xEE};
    static const uint8_t pixels[3] = {1, 2, 3};
    static const uint8_t palette[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    // 10.5 and -2 are exact in binary, 41280000 and C0000000, so the expected bytes involve no
    // rounding. The transform and the font matrix share these values and differ only in their
    // opcode.
    static const float m6[6] = {1, 0, 0, 1, 10.5f, -2};
    static const float dash[2] = {4, 2};
    // One entry of 1.5 with a 32-bit offset: the float dash form still sends its entry count as a
    // single byte, as the 16-bit form does.
    static const float dashf[1] = {1.5f};
    static const PointFix two[2] = {Px(1, 2), Px(-3, 4)};
    // Absolute points, although the command sends differences. Starting from (10, 10), the steps
    // are (2, 0) and then (0, -3), each measured from the point before. They go out as
    // variable-length integers: 02 00 00 43, where 0x43 is the sign bit 0x40 plus 3.
    static const PointFix deltas[2] = {Px(12, 10), Px(12, 7)};
    // In sixteenths, 8 and 24 are 0.5 and 1.5. These have no whole-number form, so the float
    // polyline is the one that shows them intact.
    static const PointFix half[1] = {{8, 24}};
    static const PointFix bez[3] = {Px(1, 1), Px(2, 2), Px(3, 0)};
    // Only the first control point is fractional. The count sent with a Bezier command is in
    // curves, so these three points go out with a count of 1.
    static const PointFix bezf[3] = {{8, 8}, Px(2, 2), Px(3, 0)};
    // Each glyph code takes two bytes and the run commands send the byte length rather than the
    // glyph count, so two codes give 4 and three give 6.
    static const uint16_t codes[3] = {0x41, 0x42, 0x43};
    // Whole advances let a glyph run use the 16-bit commands. In the per-gap form, three glyphs
    // need only these two entries, one for each gap.
    static const float adv_int[2] = {5, 6};
    // The 5.5 moves the whole run to the float form, positions included: "DC" becomes "Dc" and
    // "DD" becomes "Dd". A run of one glyph has no gap, so the same array there keeps the 16-bit
    // form and an advance of 0 is sent.
    static const float adv_frac[2] = {5.5f, 6};
    // Used with a null array for the other direction, which is sent as 0. That is why the uniform
    // row reads 0 12.
    static const uint16_t y_adv[1] = {12};
    // In the per-glyph form these follow their own count, so the row reads 2 5 6. The y array is
    // null there and adds nothing to the command.
    static const uint16_t x_adv[2] = {5, 6};
    // Four characters with no terminator. The name commands take the length separately and send it
    // before the characters.
    static const uint8_t form[] = {'O', 'V', 'L', '1'};
    // Sent as kind 3 with one component. The float forms of the brushes divide it by 255, so 7
    // becomes 0.027451, or 3CE0E0E1.
    const ColourOperand grey{kColourGrey, {7, 0, 0}};
    // Sent as kind 4 with three components. The value 51 gives a short fraction in the float
    // brushes, 51 / 255 = 0.2, while the 16-bit forms send the bytes FF 00 33 unchanged.
    const ColourOperand rgb{kColourRgb, {255, 0, 51}};
    const ColourOperand rgb123{kColourRgb, {1, 2, 3}};
    // The final 2 is a 32-bit length and matches the two raw bytes that the row sends after the
    // header.
    MaskImageRecord mask{1.5f, 2, 8, 2, 1, {1, 0, 0, 1, 0, 0}, 2};
    // Value-initialised, so placement entries that are not set below go out as zero floats. The
    // image rows depend on this for the seven zeros after the first entry.
    ImageRecord plain{};
    plain.placement[0] = 1;
    plain.width = 2;
    plain.height = 1;
    // With 1 here the header goes straight on to the source flag and carries no mask fields.
    plain.mask_flag = 1;
    // With 2 here the colour format, the three method bytes and the data length follow the flag.
    plain.source_flag = 2;
    plain.colour_format = 4;
    // The three method values are written as single bytes after the colour format, or after the
    // palette when there is one, and just before the data length.
    plain.method[0] = 1;
    plain.method[1] = 8;
    plain.method[2] = 1;
    // Two pixels by one at three bytes each. The header only announces this length, and the row
    // sends the six bytes itself.
    plain.data_length = 6;
    // Copied from the plain record, so the two image rows differ only in the fields set below.
    ImageRecord paletted = plain;
    // This format brings a palette into the header, placed between the format byte and the method
    // bytes: 11, then 8, the entry count, the byte length and the palette itself.
    paletted.colour_format = 11;
    paletted.palette_form = 8;
    // Two entries in six bytes, three per entry. Both numbers are sent as 16-bit values.
    paletted.palette = {2, 6, palette};
    // With 2 here the header gains a zero byte and a 32-bit mask length ahead of the source flag.
    paletted.mask_flag = 2;
    paletted.mask_length = 1;
    // The raw data after the header is mask and image together, 1 + 2 = 3 bytes, which is what the
    // reader's "+raw 3" confirms.
    paletted.data_length = 2;
    ImageRecord no_source = plain;
    // With 1 here the header ends at this flag. The format, method and data length are still set
    // in the record but must not be sent, and the reader expects no raw bytes even though
    // data_length is 6.
    no_source.source_flag = 1;

    return {
        {"orientation 1",
         [](OutputStream* s) { return EmitOrientationMatrix(s, 1); },
         {0x41, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
         "AA 1 0 0 -1 0 0"},
        {"orientation 3",
         [](OutputStream* s) { return EmitOrientationMatrix(s, 3); },
         {0x41, 0x41, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "AA 0 1 1 0 0 0"},
        {"orientation 4",
         [](OutputStream* s) { return EmitOrientationMatrix(s, 4); },
         {0x41, 0x41, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "AA 0 -1 -1 0 0 0"},
        {"transform",
         [](OutputStream* s) { return EmitTransform(s, m6); },
         {0x41, 0x61, 0x3F, 0x80, 0, 0,    0,    0, 0, 0,    0, 0, 0,
          0,    0x3F, 0x80, 0,    0, 0x41, 0x28, 0, 0, 0xC0, 0, 0, 0},
         "Aa 1 0 0 1 10.5 -2"},
        {"clip 16",
         [](OutputStream* s) { return EmitClipRect16(s, -1, 2, 3, 4); },
         {0x41, 0x42, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04},
         "AB -1 2 3 4"},
        {"clip float",
         [](OutputStream* s) { return EmitClipRectF(s, 1.5f, 2, 3, 40000); },
         {0x41, 0x62, 0x3F, 0xC0, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x47, 0x1C, 0x40, 0x00},
         "Ab 1.5 2 3 40000"},
        {"clip to path", [](OutputStream* s) { return EmitClipToPath(s); }, {0x41, 0x43}, "AC"},
        {"line width 16",
         [](OutputStream* s) { return EmitLineWidth16(s, 3); },
         {0x41, 0x44, 0x00, 0x03},
         "AD 3"},
        {"line width float",
         [](OutputStream* s) { return EmitLineWidthF(s, 0.5f); },
         {0x41, 0x64, 0x3F, 0x00, 0x00, 0x00},
         "Ad 0.5"},
        {"line cap", [](OutputStream* s) { return EmitLineCap(s, 2); }, {0x41, 0x45, 0x02}, "AE 2"},
        {"line join", [](OutputStream* s) { return EmitLineJoin(s, 3); }, {0x41, 0x46, 0x03}, "AF 3"},
        {"miter 8", [](OutputStream* s) { return EmitMiterLimit8(s, -5); }, {0x41, 0x47, 0xFB}, "AG -5"},
        {"miter float",
         [](OutputStream* s) { return EmitMiterLimitF(s, 2.5f); },
         {0x41, 0x67, 0x40, 0x20, 0x00, 0x00},
         "Ag 2.5"},
        {"dash style only",
         [](OutputStream* s) { return EmitDashPattern16(s, 1, 0, 0, nullptr); },
         {0x41, 0x48, 0x01},
         "AH 1"},
        {"dash custom",
         [](OutputStream* s) { return EmitDashPattern16(s, 6, -2, 2, dash); },
         {0x41, 0x48, 0x06, 0xFF, 0xFE, 0x02, 0x00, 0x04, 0x00, 0x02},
         "AH 6 -2 2 4 2"},
        {"dash float style only",
         [](OutputStream* s) { return EmitDashPatternF(s, 2, 0, 0, nullptr); },
         {0x41, 0x68, 0x02},
         "Ah 2"},
        {"dash float custom",
         [](OutputStream* s) { return EmitDashPatternF(s, 6, 0.5f, 1, dashf); },
         {0x41, 0x68, 0x06, 0x3F, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xC0, 0x00, 0x00},
         "Ah 6 0.5 1 1.5"},
        {"switch AI", [](OutputStream* s) { return EmitSwitchAI(s, 1); }, {0x41, 0x49, 0x01}, "AI 1"},
        {"fill rule", [](OutputStream* s) { return EmitFillRule(s, 2); }, {0x41, 0x4A, 0x02}, "AJ 2"},
        {"paint", [](OutputStream* s) { return EmitPaintOperation(s, 3); }, {0x41, 0x4B, 0x03}, "AK 3"},
        {"rop source copy",
         [](OutputStream* s) { return EmitRasterOp(s, 2, 204); },
         {0x41, 0x4C, 0x02, 0x00, 0x00, 0x00, 0xCC},
         "AL 2 204"},
        {"colour rgb",
         [=](OutputStream* s) { return EmitColor(s, 1, rgb); },
         {0x41, 0x4D, 0x01, 0x04, 0xFF, 0x00, 0x33},
         "AM 1 4 255 0 51"},
        {"colour grey",
         [=](OutputStream* s) { return EmitColor(s, 2, grey); },
         {0x41, 0x4D, 0x02, 0x03, 0x07},
         "AM 2 3 7"},
        {"hatch 16",
         [=](OutputStream* s) { return EmitHatchBrush(s, false, -3, 4, 2, grey, 6); },
         {0x41, 0x4E, 0xFF, 0xFD, 0x00, 0x04, 0x02, 0x03, 0x07, 0x06},
         "AN -3 4 2 3 7 6"},
        {"hatch float",
         [=](OutputStream* s) { return EmitHatchBrush(s, true, 40000, 1, 2, rgb, 7); },
         {0x41, 0x6E, 0x47, 0x1C, 0x40, 0x00, 0x3F, 0x80, 0,    0,    0x02, 0x04, 0x3F,
          0x80, 0,    0,    0,    0,    0,    0,    0x3E, 0x4C, 0xCC, 0xCD, 0x07},
         "An 40000 1 2 4 1 0 0.2 7"},
        {"mono pattern 16",
         [=](OutputStream* s) { return EmitMonoPatternBrush(s, false, 0, 0, 2, rgb123, 8, 2, rows); },
         {0x41, 0x4F, 0, 0, 0, 0, 0x02, 0x04, 1, 2, 3, 0x01, 0x00, 0x08, 0x00, 0x02, 0xBB, 0xEE},
         "AO 0 0 2 4 1 2 3 1 8 2 <BBEE>"},
        {"mono pattern float",
         [=](OutputStream* s) { return EmitMonoPatternBrush(s, true, -1, 2, 1, grey, 3, 2, rows); },
         {0x41, 0x6F, 0xBF, 0x80, 0,    0,    0x40, 0,    0,    0,    0x01, 0x03,
          0x3C, 0xE0, 0xE0, 0xE1, 0x01, 0x00, 0x03, 0x00, 0x02, 0xBB, 0xEE},
         "Ao -1 2 1 3 0.027451 1 3 2 <BBEE>"},
        {"image pattern",
         [](OutputStream* s) { return EmitImagePatternBrush(s, 5, 6, 2, 4, 8, 1, 1, 1, 3, pixels); },
         {0x41, 0x50, 0, 5, 0, 6, 2, 4, 8, 0, 1, 0, 1, 1, 0, 0, 0, 3, 1, 2, 3},
         "AP 5 6 2 4 8 1 1 1 3 <010203>"},
        {"background",
         [=](OutputStream* s) { return EmitBrushBackground(s, 2, 2, rgb123); },
         {0x41, 0x51, 2, 2, 4, 1, 2, 3},
         "AQ 2 2 4 1 2 3"},
        {"reset clip", [](OutputStream* s) { return EmitResetClip(s); }, {0x41, 0x52}, "AR"},
        {"palette",
         [](OutputStream* s) { return EmitPalette(s, 11, 8, 2, 6, palette); },
         {0x41, 0x56, 11, 8, 0, 2, 0, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF},
         "AV 11 8 2 6 <000000FFFFFF>"},
        {"begin path", [](OutputStream* s) { return EmitBeginPath(s); }, {0x42, 0x41}, "BA"},
        {"move 16",
         [](OutputStream* s) { return EmitMoveTo(s, false, Px(10, -20)); },
         {0x42, 0x42, 0x00, 0x0A, 0xFF, 0xEC},
         "BB 10 -20"},
        {"move float",
         [](OutputStream* s) {
             // In sixteenths, 8 and 24 come out as 0.5 and 1.5, or 3F000000 and 3FC00000.
             return EmitMoveTo(s, true, PointFix{8, 24});
         },
         {0x42, 0x62, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00, 0x00},
         "Bb 0.5 1.5"},
        {"close path", [](OutputStream* s) { return EmitClosePath(s); }, {0x42, 0x43}, "BC"},
        {"end path", [](OutputStream* s) { return EmitEndPath(s); }, {0x42, 0x44}, "BD"},
        {"polyline 16",
         [](OutputStream* s) { return EmitPolyline(s, false, 2, two); },
         {0x42, 0x50, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFD, 0x00, 0x04},
         "BP 2 1 2 -3 4"},
        {"polyline float",
         [](OutputStream* s) { return EmitPolyline(s, true, 1, half); },
         {0x42, 0x70, 0x00, 0x01, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00, 0x00},
         "Bp 1 0.5 1.5"},
        {"polyline deltas",
         [](OutputStream* s) { return EmitPolylineDeltas(s, 10, 10, 2, deltas); },
         {0x42, 0x30, 0x00, 0x02, 0x02, 0x00, 0x00, 0x43},
         "B0 2 2 0 0 -3"},
        {"beziers 16",
         [](OutputStream* s) { return EmitBeziers(s, false, 1, bez); },
         {0x42, 0x55, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00},
         "BU 1 1 1 2 2 3 0"},
        {"beziers float",
         [](OutputStream* s) { return EmitBeziers(s, true, 1, bezf); },
         {0x42, 0x75, 0x00, 0x01, 0x3F, 0, 0,    0,    0x3F, 0, 0, 0, 0x40, 0,
          0,    0,    0x40, 0,    0,    0, 0x40, 0x40, 0,    0, 0, 0, 0,    0},
         "Bu 1 0.5 0.5 2 2 3 0"},
        {"rectangle 16",
         [](OutputStream* s) { return EmitRectangle16(s, 0, 1, 100, 200); },
         {0x43, 0x47, 0, 0, 0, 1, 0, 100, 0, 200},
         "CG 0 1 100 200"},
        {"rectangle float",
         [](OutputStream* s) { return EmitRectangleF(s, 0, 1, 40000, 2.5f); },
         {0x43, 0x67, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x47, 0x1C, 0x40, 0x00, 0x40, 0x20, 0, 0},
         "Cg 0 1 40000 2.5"},
        {"arc",
         [](OutputStream* s) {
             // A local array is enough here, because the values are written out before the lambda
             // returns.
             const float v[6] = {10, 20, 5, 5, 0, 360};
             return EmitArc(s, v);
         },
         {0x43, 0x63, 0x41, 0x20, 0, 0, 0x41, 0xA0, 0, 0,    0x40, 0xA0, 0,
          0,    0x40, 0xA0, 0,    0, 0, 0,    0,    0, 0x43, 0xB4, 0,    0},
         "Cc 10 20 5 5 0 360"},
        {"mask image",
         [=](OutputStream* s) { return EmitMaskImage(s, mask) | PutRaw(s, rows, 2); },
         {0x43, 0x70, 0x3F, 0xC0, 0, 0, 0x40, 0, 0, 0, 0x00, 0x08, 0x00, 0x02, 0x01,
          0x3F, 0x80, 0,    0,    0, 0, 0,    0, 0, 0, 0,    0,    0x3F, 0x80, 0,
          0,    0,    0,    0,    0, 0, 0,    0, 0, 0, 0,    0,    0x02, 0xBB, 0xEE},
         "Cp 1.5 2 8 2 1 1 0 0 1 0 0 2 +raw 2"},
        {"image rgb",
         [=](OutputStream* s) {
             static const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
             return EmitImageHeader(s, plain) | PutRaw(s, data, 6);
         },
         {0x43, 0x71, 0x3F, 0x80, 0,    0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0, 0,    0,
          0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0, 0x00, 0x02,
          0x00, 0x01, 0x01, 0x02, 0x04, 0x01, 0x08, 0x01, 0, 0, 0, 0x06, 1, 2, 3, 4, 5,    6},
         "Cq 1 0 0 0 0 0 0 0 2 1 1 2 4 1 8 1 6 +raw 6"},
        {"image palette and mask",
         [=](OutputStream* s) {
             // One byte for mask_length and two for data_length, sent as a single run.
             static const uint8_t data[3] = {0x80, 1, 0};
             return EmitImageHeader(s, paletted) | PutRaw(s, data, 3);
         },
         {0x43, 0x71, 0x3F, 0x80, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
          0,    0,    0,    0,    0,    0,    0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0,    0,
          0,    0x01, 0x02, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x06, 0,    0,    0,    0xFF, 0xFF,
          0xFF, 0x01, 0x08, 0x01, 0,    0,    0,    0x02, 0x80, 0x01, 0x00},
         "Cq 1 0 0 0 0 0 0 0 2 1 2 0 1 2 11 8 2 6 <000000FFFFFF> 1 8 1 2 +raw 3"},
        {"image without source", [=](OutputStream* s) { return EmitImageHeader(s, no_source); },
         Cat({{0x43, 0x71, 0x3F, 0x80, 0, 0},
              std::vector<uint8_t>(28, 0),             // 'Cq', placement 1, then 7 zeros
              {0x00, 0x02, 0x00, 0x01, 0x01, 0x01}}),  // width, height, mask 1, source 1
         "Cq 1 0 0 0 0 0 0 0 2 1 1 1 +raw 0"},
        {"select font",
         [](OutputStream* s) { return EmitSelectFont(s, 7); },
         {0x44, 0x41, 0x00, 0x07},
         "DA 7"},
        {"font matrix",
         [](OutputStream* s) { return EmitFontMatrix(s, m6); },
         {0x44, 0x62, 0x3F, 0x80, 0, 0,    0,    0, 0, 0,    0, 0, 0,
          0,    0x3F, 0x80, 0,    0, 0x41, 0x28, 0, 0, 0xC0, 0, 0, 0},
         "Db 1 0 0 1 10.5 -2"},
        {"glyphs uniform",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 2, 0, codes, adv_int); },
         {0x44, 0x43, 0, 1, 0, 2, 1, 0, 5, 0, 4, 0, 0x41, 0, 0x42},
         "DC 1 2 1 5 4 65 66"},
        {"single glyph",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 1, 0, codes, adv_frac); },
         {0x44, 0x43, 0, 1, 0, 2, 1, 0, 0, 0, 2, 0, 0x41},
         "DC 1 2 1 0 2 65"},
        {"glyphs uniform fraction",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 2, 0, codes, adv_frac); },
         {0x44, 0x63, 0x3F, 0x80, 0,    0,    0x40, 0,    0,    0,   0x01,
          0x40, 0xB0, 0,    0,    0x00, 0x04, 0x00, 0x41, 0x00, 0x42},
         "Dc 1 2 1 5.5 4 65 66"},
        {"glyphs per gap",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 3, 1, codes, adv_int); },
         {0x44, 0x44, 0, 1, 0, 2, 0x02, 0, 2, 0, 5, 0, 6, 0, 6, 0, 0x41, 0, 0x42, 0, 0x43},
         "DD 1 2 2 2 5 6 6 65 66 67"},
        {"single glyph per gap",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 1, 1, codes, nullptr); },
         {0x44, 0x44, 0, 1, 0, 2, 0x02, 0, 0, 0, 2, 0, 0x41},
         "DD 1 2 2 0 2 65"},
        {"glyphs per gap fraction",
         [](OutputStream* s) { return EmitGlyphRun(s, 1, 2, 3, 1, codes, adv_frac); },
         {0x44, 0x64, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0,    0x02, 0,    2, 0x40, 0xB0,
          0,    0,    0x40, 0xC0, 0, 0, 0,    6, 0, 0x41, 0,    0x42, 0, 0x43},
         "Dd 1 2 2 2 5.5 6 6 65 66 67"},
        {"advances uniform",
         [](OutputStream* s) {
             return EmitGlyphAdvances(s, GlyphAdvanceRecord{0, 3, 4, 3, 1, nullptr, y_adv, 1});
         },
         {0x44, 0x45, 0, 3, 0, 4, 3, 0, 0, 0, 12, 0, 1},
         "DE 3 4 3 0 12 1"},
        {"advances per glyph",
         [](OutputStream* s) {
             return EmitGlyphAdvances(s, GlyphAdvanceRecord{1, 3, 4, 1, 2, x_adv, nullptr, 1});
         },
         {0x44, 0x46, 0, 3, 0, 4, 0x02, 0x01, 0, 2, 0, 5, 0, 6, 0, 1},
         "DF 3 4 2 1 2 5 6 1"},
        {"offset 32",
         [](OutputStream* s) { return EmitGlyphOffset32(s, 0x1000); },
         {0x44, 0x48, 0, 0, 0x10, 0},
         "DH 4096"},
        {"offset 64",
         [](OutputStream* s) { return EmitGlyphOffset64(s, 0x3FFFC0); },
         {0x44, 0x4C, 0xFF, 0xFF},
         "DL 65535"},
        {"stored glyph 16",
         [](OutputStream* s) { return EmitDrawStoredGlyph(s, false, 5, -6, 128, false); },
         {0x44, 0x49, 0, 5, 0xFF, 0xFA, 0, 0, 0, 0x80},
         "DI 5 -6 128"},
        {"stored glyph float",
         [](OutputStream* s) { return EmitDrawStoredGlyph(s, true, 5.5f, 6, 128, false); },
         {0x44, 0x69, 0x40, 0xB0, 0, 0, 0x40, 0xC0, 0, 0, 0, 0, 0, 0x80},
         "Di 5.5 6 128"},
        {"stored glyph 16 in 64",
         [](OutputStream* s) { return EmitDrawStoredGlyph(s, false, 5, 6, 128, true); },
         {0x44, 0x4D, 0, 5, 0, 6, 0, 2},
         "DM 5 6 2"},
        {"stored glyph float in 64",
         [](OutputStream* s) { return EmitDrawStoredGlyph(s, true, 5.5f, 6, 128, true); },
         {0x44, 0x6D, 0x40, 0xB0, 0, 0, 0x40, 0xC0, 0, 0, 0, 2},
         "Dm 5.5 6 2"},
        {"job start", [](OutputStream* s) { return EmitStartJob(s, 0x90); }, {0x45, 0x41, 0x90}, "EA 144"},
        {"job end", [](OutputStream* s) { return EmitEndJob(s); }, {0x45, 0x42}, "EB"},
        {"page start",
         [](OutputStream* s) { return EmitStartPage(s, 1, 0, 5, 0, 0); },
         {0x45, 0x63, 1, 0, 5},
         "Ec 1 0 5"},
        {"page start by size",
         [](OutputStream* s) { return EmitStartPage(s, 2, 1, 'Q', 2100, 2975); },
         {0x45, 0x63, 0x02, 0x01, 0x51, 0x43, 0x52, 0, 0, 0x43, 0x94, 0xC0, 0},
         "Ec 2 1 81 210 297.5"},
        {"page end", [](OutputStream* s) { return EmitEndPage(s); }, {0x45, 0x44}, "ED"},
        {"form name",
         [](OutputStream* s) { return EmitFormName(s, 4, form); },
         {0x45, 0x45, 0, 4, 'O', 'V', 'L', '1'},
         "EE 4 \"OVL1\""},
        {"form end", [](OutputStream* s) { return EmitFormEnd(s); }, {0x45, 0x46}, "EF"},
        {"form record",
         [](OutputStream* s) {
             // An identity matrix. The zero after it in the expected bytes is the size selector,
             // and with 0 the record stops there.
             const float id[6] = {1, 0, 0, 1, 0, 0};
             return EmitFormRecord(s, 4, form, id, 0, 0, 0, 0);
         },
         {0x45, 0x67, 0, 4,    'O',  'V', 'L', '1', 0x3F, 0x80, 0, 0, 0, 0, 0, 0,   0,
          0,    0,    0, 0x3F, 0x80, 0,   0,   0,   0,    0,    0, 0, 0, 0, 0, 0x00},
         "Eg 4 \"OVL1\" 1 0 0 1 0 0 0"},
        {"form record by size",
         [](OutputStream* s) {
             // With selector 2 the record continues with the letter and two floats. The sizes are
             // passed in tenths, so 2100 and 2970 are sent as 210 and 297, just as 2975 becomes
             // 297.5 in the page start row.
             const float id[6] = {1, 0, 0, 1, 0, 0};
             return EmitFormRecord(s, 4, form, id, 2, 'Q', 2100, 2970);
         },
         {0x45, 0x67, 0, 4, 'O',  'V',  'L',  '1',  0x3F, 0x80, 0,    0,    0,    0,
          0,    0,    0, 0, 0,    0,    0x3F, 0x80, 0,    0,    0,    0,    0,    0,
          0,    0,    0, 0, 0x02, 0x51, 0x43, 0x52, 0,    0,    0x43, 0x94, 0x80, 0},
         "Eg 4 \"OVL1\" 1 0 0 1 0 0 2 81 210 297"},
        {"overlay name",
         [](OutputStream* s) { return EmitOverlayName(s, 4, form); },
         {0x45, 0x48, 0, 1, 0, 4, 'O', 'V', 'L', '1'},
         "EH 1 4 \"OVL1\""},
        {"comment",
         [](OutputStream* s) { return EmitComment(s, 2, reinterpret_cast<const uint8_t*>("hi")); },
         {0x45, 0x50, 2, 'h', 'i'},
         "EP 2 \"hi\""},
        {"switch FA",
         [](OutputStream* s) { return EmitSwitchFA(s, 1, 600); },
         {0x46, 0x41, 1, 0x02, 0x58},
         "FA 1 600"},
        {"FB", [](OutputStream* s) { return EmitFB(s); }, {0x46, 0x42}, "FB"},
        {"FC", [](OutputStream* s) { return EmitSkipBackFace(s); }, {0x46, 0x43}, "FC"},
        {"switch FE", [](OutputStream* s) { return EmitSwitchFE(s, 17); }, {0x46, 0x45, 17}, "FE 17"},
        {"switch FF", [](OutputStream* s) { return EmitSwitchFF(s, 5); }, {0x46, 0x46, 0x05}, "FF 5"},
        {"switch FH", [](OutputStream* s) { return EmitSwitchFH(s, 1, 2); }, {0x46, 0x48, 1, 2}, "FH 1 2"},
        {"switch FI", [](OutputStream* s) { return EmitSwitchFI(s, 1); }, {0x46, 0x49, 0x01}, "FI 1"},
    };
}

// Checks each row in both directions, then checks the rows against the reader's own table. A
// command added to that table without a row here fails the test, so the two have to be extended
// together.
TEST(KorvaCatalogue, EveryCommandHasItsBytesAndReadsBack) {
    std::set<std::string> seen;
    for (const CommandCase& c : Catalogue()) {
        SCOPED_TRACE(c.label);
        MemoryStream m;
        // A fatal check: the first command that is refused ends the test, and the rows after it
        // and the table check do not run.
        ASSERT_EQ(c.emit(m.stream), 0);
        const std::vector<uint8_t>& bytes = m.Bytes();
        if (!c.bytes.empty()) {
            EXPECT_TRUE(SameBytes(bytes, c.bytes));
        }
        // Reads back what was actually written, so a row also proves that the reader consumes the
        // command with no bytes left over to form a second one.
        DecodeResult r = DecodeKorvaCommands(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok) << FormatListing(r);
        // Must hold before the first line is used below. An operand of the wrong length would tend
        // to show up here as an extra command or as a failed parse.
        ASSERT_EQ(CommandLines(r).size(), 1u) << FormatListing(r);
        EXPECT_EQ(CommandLines(r)[0], c.line);
        // Collects the name as the reader reports it, not the label, since labels are free text
        // and several rows may share one opcode.
        seen.insert(r.items[0].name);
    }
    // The table of the reader is the catalogue: 71 commands in six groups, each sent above.
    const auto& table = KorvaCommandTable();
    // A fixed number, so removing a command from the table is noticed as well. The loop below
    // could not see that, because it only visits entries that are still there.
    EXPECT_EQ(table.size(), 71u);
    for (const KorvaCommandInfo& info : table) {
        // The braces build a two-character string from the group and the name. With round brackets
        // the first character would be taken as a repeat count.
        EXPECT_TRUE(seen.count(std::string{info.group, info.name}) == 1)
            << info.group << info.name << " not sent";
    }
}

// Emitters must finish checking their arguments before they write the opcode. Otherwise a refused
// command would leave two letters without operands in the stream.
TEST(KorvaCatalogue, RefusedCommandsWriteNothing) {
    // One entry more than the single count byte of the dash commands can state. The array really
    // has 256 entries, so the count is the only thing wrong with the call.
    const std::vector<float> long_dash(256, 1.0f);
    // The kinds sent in the catalogue rows are 3 and 4. Kind 5 has no layout, so the number of
    // components to write would be unknown.
    const ColourOperand bad{5, {1, 2, 3}};
    // Only one code, although the glyph run below claims 32768. At two bytes each that is 65536
    // bytes, one more than the 16-bit length can hold, so the call has to be refused before the
    // array is read.
    const uint16_t codes[1] = {1};
    const std::function<int(OutputStream*)> refused[] = {
        [](OutputStream* s) { return EmitOrientationMatrix(s, 0); },
        [](OutputStream* s) { return EmitOrientationMatrix(s, 5); },
        [&](OutputStream* s) { return EmitDashPattern16(s, 6, 0, 256, long_dash.data()); },
        [&](OutputStream* s) { return EmitDashPatternF(s, 6, 0, 256, long_dash.data()); },
        [&](OutputStream* s) { return EmitColor(s, 1, bad); },
        [&](OutputStream* s) { return EmitHatchBrush(s, false, 0, 0, 1, bad, 2); },
        [&](OutputStream* s) { return EmitBrushBackground(s, 1, 2, bad); },
        [](OutputStream* s) { return EmitPolyline(s, false, 65536, nullptr); },
        [](OutputStream* s) { return EmitPolyline(s, false, 2, nullptr); },  // null data, non-zero count
        [&](OutputStream* s) { return EmitGlyphRun(s, 0, 0, 32768, 0, codes, nullptr); },
        [](OutputStream* s) {
            // The advance commands send their position as 16-bit integers, so a fraction cannot be
            // represented and is refused rather than rounded.
            return EmitGlyphAdvances(s, GlyphAdvanceRecord{0, 0.5f, 0, 0, 1, nullptr, nullptr, 1});
        },
        [](OutputStream* s) {
            // A whole number, but above 32767, the largest value a signed 16-bit position can
            // hold.
            return EmitGlyphAdvances(s, GlyphAdvanceRecord{0, 40000, 0, 0, 1, nullptr, nullptr, 1});
        },
        [](OutputStream* s) { return PutRaw(s, nullptr, 3); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        MemoryStream m;
        // The refused calls have no labels, so the index in the message counts from 0 down the
        // list above.
        EXPECT_EQ(refused[i](m.stream), -1) << "case " << i;
        EXPECT_TRUE(m.Bytes().empty()) << "case " << i;
    }
}

// An overlong comment is shortened and still reported as success, unlike the overlong dash
// patterns and glyph runs, which are refused.
TEST(KorvaCatalogue, CommentsAreCutAt255Bytes) {
    const std::string text(300, 'x');
    MemoryStream m;
    ASSERT_EQ(EmitComment(m.stream, 300, reinterpret_cast<const uint8_t*>(text.data())), 0);
    const std::vector<uint8_t>& b = m.Bytes();
    // Two opcode letters, one length byte and 255 characters make 258. This check is fatal so that
    // the index below stays within the vector.
    ASSERT_EQ(b.size(), 2u + 1 + 255);
    // The length byte must state the shortened length. Storing 300 in one byte would give 44, and
    // a reader would take the remaining text for commands.
    EXPECT_EQ(b[2], 255);
}

TEST(KorvaCatalogue, ClosedStreamTakesNoCommand) {
    // Creation with a null argument still returns an object, but one that accepts no output. This
    // gives the closed state without having to open anything first.
    OutputStream* s = CreateOutputStream(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(EmitEndJob(s), -1);
    EXPECT_EQ(PutVarInt(s, 5), -1);
    // Even a write of zero bytes fails, so the state of the stream counts before the length does.
    EXPECT_EQ(PutRaw(s, "", 0), -1);
    // The stream was created by hand here, without the MemoryStream helper the other tests use, so
    // the test has to release it itself.
    DestroyOutputStream(s);
}

}  // namespace
}  // namespace kelv::device
