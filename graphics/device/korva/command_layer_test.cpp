// The command layer by behaviour: what reaches the stream for a sequence of setter
// calls, read back as command lines.
#include <algorithm>
#include <functional>

#include "device/korva/command_layer.h"
#include "device/korva/korva_test_support.h"

namespace kelv::device {
namespace {

using testing::MemoryStream;

// Builds a point in 28.4 fixed point, 16 units to the pixel: Px(10, 10) is {160, 160}. Tests that
// need a fraction write the raw units instead, so {24, 24} means 1.5 pixels.
PointFix Px(int32_t x, int32_t y) {
    return {x * 16, y * 16};
}

// Gives each test a fresh layer that writes to an in-memory stream, with the page reset already
// done. Tests call setters and then compare Sent() with the expected command lines. Make() may be
// called again inside a test to switch version, hook or capacity; the stream and its earlier
// output stay.
class CommandLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { Make(0x01020000, 0, 4096); }
    void TearDown() override { DestroyCommandLayer(layer_); }

    // Replaces the current layer but not m_ or seen_, so a test that calls this midway has to move
    // seen_ itself if it goes on using Sent(). On the first call layer_ is still null. A failed
    // ASSERT here leaves only Make(), not the calling test.
    void Make(uint32_t version, uint32_t hook, uint32_t glyph_capacity) {
        DestroyCommandLayer(layer_);
        layer_ = CreateCommandLayer({m_.stream, version, hook, glyph_capacity});
        ASSERT_NE(layer_, nullptr);
        ASSERT_EQ(ResetCommandLayerForPage(layer_), 0);  // as at every page start
    }
    // Command lines written since the last call.
    std::vector<std::string> Sent() {
        // Lines() answers the whole stream from its start, so seen_ marks how many lines were
        // already handed out. It must not exceed the current line count, or the range below would
        // start past the end.
        std::vector<std::string> all = m_.Lines();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // The layer writes through this object's stream, so the stream has to outlive it. TearDown
    // destroys the layer before the fixture's members go away.
    MemoryStream m_;
    CommandLayer* layer_ = nullptr;
    size_t seen_ = 0;
};

using Lines = std::vector<std::string>;

// A cached setter with two distinct values (0 and 1).
struct CachedSetter {
    const char* label;
    // Takes 0 or 1 and must map them to two states the cache tells apart, each sent as exactly one
    // command line.
    std::function<int(CommandLayer*, int)> set;
};

const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};
// One pixel of three 8-bit components, matching the 1 by 1 size and the length 3 passed with it.
const uint8_t kPixels[3] = {9, 8, 7};
const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
// Differs from kIdentity only in the last two elements, so a comparison that skipped the
// translation would miss the change.
const float kShifted[6] = {1, 0, 0, 1, 5, 5};

// The setters run in this order on one layer. Value 0 of each must differ from what the cache
// holds after a page reset, because its first call is expected to send: line width therefore
// starts at 1, as the reset cache already holds 0.
std::vector<CachedSetter> CachedSetters() {
    return {
        {"line width", [](CommandLayer* l, int v) { return SetLineWidth(l, v ? 2.0f : 1.0f); }},
        {"line cap", [](CommandLayer* l, int v) { return SetLineCap(l, v ? 2 : 1); }},
        {"line join", [](CommandLayer* l, int v) { return SetLineJoin(l, v ? 2 : 1); }},
        {"miter", [](CommandLayer* l, int v) { return SetMiterLimit(l, v ? 4.5f : 10.0f); }},
        {"line style", [](CommandLayer* l, int v) { return SetDashPattern(l, v ? 2 : 1, 0, 0, nullptr); }},
        {"switch AI", [](CommandLayer* l, int v) { return SetSwitchAI(l, v ? 1 : 0); }},
        {"fill rule", [](CommandLayer* l, int v) { return SetFillRule(l, v ? 2 : 1); }},
        {"paint", [](CommandLayer* l, int v) { return SetPaintOperation(l, v ? 2 : 1); }},
        {"rop", [](CommandLayer* l, int v) { return SetRasterOp(l, 2, v ? 0xCC : 0xF0); }},
        {"colour", [](CommandLayer* l, int v) { return SetColor(l, 2, kColourRgb, v ? kRed : kBlue); }},
        {"image brush",
         [](CommandLayer* l, int v) {
             // The value goes in as the x origin while the pixels stay the same, so a moved origin
             // alone must cause the brush to be sent again.
             return SetImagePatternBrush(l, v, 0, 2, kColourRgb, 8, 1, 1, 1, 3, kPixels);
         }},
        {"background",
         [](CommandLayer* l, int v) { return SetBrushBackground(l, 2, kColourRgb, v ? 1 : 2, kRed); }},
        {"switch FF", [](CommandLayer* l, int v) { return SetSwitchFF(l, 1, v); }},
        {"transform", [](CommandLayer* l, int v) { return SetTransform(l, v ? kShifted : kIdentity); }},
        {"font", [](CommandLayer* l, int v) { return SelectFont(l, v ? 7 : 8); }},
        {"font matrix", [](CommandLayer* l, int v) { return SetFontMatrix(l, v ? kShifted : kIdentity); }},
        {"switch FA", [](CommandLayer* l, int v) { return SetSwitchFA(l, 1, v ? 600 : 300); }},
        {"switch FH", [](CommandLayer* l, int v) { return SetSwitchFH(l, 1, v ? 1 : 2); }},
    };
}

// Three calls per setter, with values 0, 0 and 1, must give 1, 0 and 1 lines. Sent() is drained
// after each call, so a line is charged to the call that caused it.
TEST_F(CommandLayerTest, RepeatedSetterSendsNothingAndAChangeSendsOne) {
    for (const CachedSetter& s : CachedSetters()) {
        SCOPED_TRACE(s.label);
        ASSERT_EQ(s.set(layer_, 0), 0);
        EXPECT_EQ(Sent().size(), 1u);
        ASSERT_EQ(s.set(layer_, 0), 0);
        EXPECT_EQ(Sent().size(), 0u);
        ASSERT_EQ(s.set(layer_, 1), 0);
        EXPECT_EQ(Sent().size(), 1u);
    }
}

TEST_F(CommandLayerTest, WithTheCacheOffEverySetterSends) {
    // The answer 1 shows that a new layer starts with the cache on. The call at the end of the
    // test gets 0 back, the setting made here.
    EXPECT_EQ(EnableStateCache(layer_, 0), 1u);
    for (const CachedSetter& s : CachedSetters()) {
        SCOPED_TRACE(s.label);
        ASSERT_EQ(s.set(layer_, 0), 0);
        ASSERT_EQ(s.set(layer_, 0), 0);
        EXPECT_EQ(Sent().size(), 2u);
    }
    EXPECT_EQ(EnableStateCache(layer_, 1), 0u);
}

// One call and the exact lines it must produce. The cases share a layer, so a case for a cached
// setter must ask for a state other than the one left by the case before it.
struct FormCase {
    const char* label;
    std::function<int(CommandLayer*)> call;
    Lines sent;
};

// For most setters here the case of the second command letter tells the forms apart: 'AD' carries
// integers, 'Ad' floats. One value that is fractional or out of range moves the whole command to
// the float form. The limits depend on the command: coordinates must fit a signed 16-bit value,
// the miter limit a signed 8-bit one, so 127 and -128 go as 'AG' and 128 as 'Ag'.
TEST_F(CommandLayerTest, IntegerFormOnlyWhenEveryValueIsWholeAndFits) {
    const FormCase cases[] = {
        {"width integral", [](CommandLayer* l) { return SetLineWidth(l, 3); }, {"AD 3"}},
        {"width fraction", [](CommandLayer* l) { return SetLineWidth(l, 2.5f); }, {"Ad 2.5"}},
        {"width out of range", [](CommandLayer* l) { return SetLineWidth(l, 40000); }, {"Ad 40000"}},
        {"miter 127", [](CommandLayer* l) { return SetMiterLimit(l, 127); }, {"AG 127"}},
        {"miter 128", [](CommandLayer* l) { return SetMiterLimit(l, 128); }, {"Ag 128"}},
        {"miter -128", [](CommandLayer* l) { return SetMiterLimit(l, -128); }, {"AG -128"}},
        {"dash integral",
         [](CommandLayer* l) {
             // The length -2 reads back as 65534, which is 65536 - 2: the field is 16 bits wide
             // and the reader shows it unsigned.
             const int32_t len[2] = {4, -2};
             return SetDashPatternInt(l, 6, 1, 2, len);
         },
         {"AH 6 1 2 4 65534"}},
        {"dash fraction",
         [](CommandLayer* l) {
             // The offset 0 is whole, but the single length 0.5 is enough to send offset and
             // length both as floats.
             const float len[1] = {0.5f};
             return SetDashPattern(l, 6, 0, 1, len);
         },
         {"Ah 6 0 1 0.5"}},
        {"clip fits",
         [](CommandLayer* l) {
             // Both ends of the signed 16-bit range, -32768 and 32767, still count as fitting. The
             // next case goes one past the upper end.
             return SetClipRect(l, RECTL{-32768, 0, 32767, 10});
         },
         {"AB -32768 0 32767 10"}},
        {"clip beyond",
         [](CommandLayer* l) {
             return SetClipRect(l, RECTL{0, 0, 32768, 10});
         },
         {"Ab 0 0 32768 10"}},
        {"rectangle right edge beyond",
         [](CommandLayer* l) {
             return AddRectangle(l, RECTL{1, 2, 40000, 3});
         },
         {"Cg 1 2 40000 3"}},
        {"rectangle 28.4 whole",
         [](CommandLayer* l) {
             // Edges in 28.4 units are divided by 16 before the form is chosen: 16, 32, 160 and
             // 320 become 1, 2, 10 and 20. In the next case 8 / 16 = 0.5 forces the float form.
             return AddRectangleFix(l, RECTL{16, 32, 160, 320});
         },
         {"CG 1 2 10 20"}},
        {"rectangle 28.4 fraction",
         [](CommandLayer* l) {
             return AddRectangleFix(l, RECTL{8, 32, 160, 320});
         },
         {"Cg 0.5 2 10 20"}},
        {"hatch origin beyond",
         [](CommandLayer* l) { return SetHatchBrush(l, 0, 70000, 2, kColourRgb, 6, kRed); },
         {"An 0 70000 2 4 1 0 0 6"}},
        {"stored glyph fraction",
         [](CommandLayer* l) { return DrawStoredGlyph(l, 1.5f, 2, 128); },
         {"Dm 1.5 2 2"}},
        {"stored glyph whole", [](CommandLayer* l) { return DrawStoredGlyph(l, 1, 2, 128); }, {"DM 1 2 2"}},
        {"page by size",
         [](CommandLayer* l) { return StartPageCommand(l, 2, 1, 'Q', 210.04f, 297.06f); },
         {"Ec 2 1 81 210 297.1"}},
        {"job start", [](CommandLayer* l) { return StartJobCommand(l, 2, 1, 0); }, {"EA 144"}},
        {"comment to terminator",
         [](CommandLayer* l) { return WriteComment(l, 0, "EndJob"); },
         {"EP 6 \"EndJob\""}},
        {"arc", [](CommandLayer* l) { return AddArc(l, 1, 2, 3, 4, 0, 360); }, {"Cc 1 2 3 4 0 360"}},
    };
    // Each case drains the stream, so a wrong line count does not shift the cases after it. The
    // stored glyph cases show the offset going out in 64-byte units: 128 / 64 = 2.
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(layer_), 0);
        EXPECT_EQ(Sent(), c.sent);
    }
}

// Four calls give three lines in the first half: the repeated colour is dropped, but the same
// colour goes out again after 'AL', because the raster operation clears the cached colour.
TEST_F(CommandLayerTest, RasterOpForgetsTheColourAndPageResetRestartsTheCache) {
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    ASSERT_EQ(SetRasterOp(layer_, 2, 204), 0);
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    EXPECT_EQ(Sent(), (Lines{"AM 2 4 255 0 0", "AL 2 204", "AM 2 4 255 0 0"}));

    ASSERT_EQ(SetLineWidth(layer_, 3), 0);
    ASSERT_EQ(ResetCommandLayerForPage(layer_), 0);
    ASSERT_EQ(SetLineWidth(layer_, 0), 0);  // the reset cache holds width 0
    ASSERT_EQ(SetLineCap(layer_, 1), 0);
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    // The missing 'AD 0' shows that width 0 matched the reset cache. The colour is the one sent
    // before the reset and still goes out, so the reset dropped it.
    EXPECT_EQ(Sent(), (Lines{"AD 3", "AE 1", "AM 2 4 255 0 0"}));
}

// Colour, image brush and hatch brush replace one another, so sending one must make the cache
// forget the others. Without that, returning to an earlier brush would be taken for a repeat and
// skipped. All five calls up to the first count therefore send.
TEST_F(CommandLayerTest, BrushesForgetColourAndImageBrush) {
    ASSERT_EQ(SetImagePatternBrush(layer_, 0, 0, 2, kColourRgb, 8, 1, 1, 1, 3, kPixels), 0);
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    ASSERT_EQ(SetImagePatternBrush(layer_, 0, 0, 2, kColourRgb, 8, 1, 1, 1, 3, kPixels), 0);
    ASSERT_EQ(SetHatchBrush(layer_, 0, 0, 2, kColourRgb, 6, kRed), 0);
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);
    EXPECT_EQ(Sent().size(), 5u);
    // Same origin, size and length as kPixels, only the last byte differs. The cache has to
    // compare the pixel data itself, not just the header fields.
    const uint8_t other[3] = {9, 8, 6};
    ASSERT_EQ(SetImagePatternBrush(layer_, 0, 0, 2, kColourRgb, 8, 1, 1, 1, 3, kPixels), 0);
    ASSERT_EQ(SetImagePatternBrush(layer_, 0, 0, 2, kColourRgb, 8, 1, 1, 1, 3, other), 0);  // data differs
    EXPECT_EQ(Sent().size(), 2u);
    // An x origin of 40000 does not fit a signed 16-bit value. Unlike the hatch brush, which moves
    // to a float form, the image brush refuses, and does so before anything reaches the stream.
    EXPECT_EQ(SetImagePatternBrush(layer_, 40000, 0, 2, kColourRgb, 8, 1, 1, 1, 3, kPixels), -1);
    EXPECT_EQ(Sent().size(), 0u);
}

// 'B0' carries the distance from one point to the next, 'BP' absolute whole pixels, 'Bp' absolute
// floats. From (10, 10), the points (12, 10) and (12, 7) become the pairs 2 0 and 0 -3 after the
// count 2.
TEST_F(CommandLayerTest, PolylinesUseDeltasFromAKnownCurrentPoint) {
    const PointFix near[2] = {Px(12, 10), Px(12, 7)};
    const PointFix far[1] = {Px(32767, 10)};
    const PointFix back[1] = {Px(-20, 10)};
    const PointFix frac[1] = {{24, 24}};
    ASSERT_EQ(MoveTo(layer_, Px(10, 10)), 0);
    ASSERT_EQ(AddPolyline(layer_, 2, near), 0);
    EXPECT_EQ(Sent(), (Lines{"BB 10 10", "B0 2 2 0 0 -3"}));

    // Each distance must fit a signed 16-bit value. 'BP' also updates the current point, which is
    // why the last call can return to deltas: 12 - 32767 = -32755.
    ASSERT_EQ(MoveTo(layer_, Px(-10, 0)), 0);
    ASSERT_EQ(AddPolyline(layer_, 1, far), 0);   // 32777 pixels from the current point
    ASSERT_EQ(AddPolyline(layer_, 1, back), 0);  // 32787 pixels back from the far point
    ASSERT_EQ(AddPolyline(layer_, 1, far), 0);   // 32787 pixels on again
    ASSERT_EQ(AddPolyline(layer_, 2, near), 0);  // 32755 back: fits
    EXPECT_EQ(Sent(),
              (Lines{"BB -10 0", "BP 1 32767 10", "BP 1 -20 10", "BP 1 32767 10", "B0 2 -32755 0 0 -3"}));

    // {8, 8} is half a pixel, and the current point is kept in whole pixels only. ClosePath
    // forgets the point as well, so the polyline after 'BC' is absolute again.
    ASSERT_EQ(MoveTo(layer_, PointFix{8, 8}), 0);
    ASSERT_EQ(AddPolyline(layer_, 2, near), 0);  // no valid current point after 'Bb'
    ASSERT_EQ(AddPolyline(layer_, 1, frac), 0);
    ASSERT_EQ(AddPolyline(layer_, 2, near), 0);  // a float polyline forgets the point
    ASSERT_EQ(ClosePath(layer_), 0);
    ASSERT_EQ(AddPolyline(layer_, 2, near), 0);
    EXPECT_EQ(Sent(), (Lines{"Bb 0.5 0.5", "BP 2 12 10 12 7", "Bp 1 1.5 1.5", "BP 2 12 10 12 7", "BC",
                             "BP 2 12 10 12 7"}));

    // The integer curve leaves its last point (3, 3) as the current point, so (12, 10) follows as
    // the delta 9 7.
    const PointFix curve[3] = {Px(1, 1), Px(2, 2), Px(3, 3)};
    ASSERT_EQ(AddBeziers(layer_, 1, curve), 0);
    ASSERT_EQ(AddPolyline(layer_, 1, near), 0);
    EXPECT_EQ(Sent(), (Lines{"BU 1 1 1 2 2 3 3", "B0 1 9 7"}));
}

// The point count of one command goes up to 65535, so 70000 points are sent as 65535 and 4465. The
// second part can use deltas, since the first leaves a known point and the x values stay within 0
// to 99.
TEST_F(CommandLayerTest, LongPointListsAreSplitNeverCut) {
    std::vector<PointFix> points(70000);
    for (size_t i = 0; i < points.size(); ++i) points[i] = Px(static_cast<int32_t>(i % 100), 1);
    ASSERT_EQ(AddPolyline(layer_, static_cast<uint32_t>(points.size()), points.data()), 0);
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("BP 65535 ", 0), 0u);
    EXPECT_EQ(sent[1].rfind("B0 4465 ", 0), 0u);

    // Here the count is in segments of three points: 65536 segments split into 65535 and 1. The
    // second command holds one segment, its six coordinates all 1.
    std::vector<PointFix> curve(3 * 65536, Px(1, 1));
    ASSERT_EQ(AddBeziers(layer_, 65536, curve.data()), 0);
    const Lines curves = Sent();
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[1], "BU 1 1 1 1 1 1 1");

    // Dash lists and glyph runs are refused when too long, not split: 256 lengths and 32768 codes
    // both fail.
    std::vector<float> dash(256, 1.0f);
    EXPECT_EQ(SetDashPattern(layer_, 6, 0, 256, dash.data()), -1);
    // The advances passed with these 32768 codes hold just 256 floats, so the count has to be
    // rejected before the advances are read.
    std::vector<uint16_t> codes(32768, 1);
    EXPECT_EQ(ShowGlyphs(layer_, 0, 0, 32768, 0, codes.data(), dash.data()), -1);
    EXPECT_TRUE(Sent().empty());
}

// From kPdlPaletteCache on, the palette travels in its own 'AV' command and the images carry
// format 15 in place of 11, with no palette bytes. The second image has the same palette, so it
// needs no second 'AV'.
TEST_F(CommandLayerTest, PalettesAreSentOnceFromTheCachingVersion) {
    static const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
    ImageRecord image{};
    image.width = 1;
    image.height = 1;
    image.mask_flag = 1;
    image.source_flag = 2;
    image.colour_format = 11;
    image.palette_form = 8;
    image.palette = {2, 6, palette};
    image.method[0] = 1;
    image.method[1] = 1;
    image.method[2] = 1;
    image.data_length = 0;
    ASSERT_EQ(EmitImage(layer_, image), 0);
    ASSERT_EQ(EmitImage(layer_, image), 0);
    // The format sent is 15, yet the caller's record must keep 11; otherwise the second EmitImage
    // would start from a changed record.
    EXPECT_EQ(image.colour_format, 11);
    EXPECT_EQ(Sent(), (Lines{"AV 11 8 2 6 <000000FFFFFF>", "Cq 0 0 0 0 0 0 0 0 1 1 1 2 15 1 1 1 0 +raw 0",
                             "Cq 0 0 0 0 0 0 0 0 1 1 1 2 15 1 1 1 0 +raw 0"}));

    // 257 entries of three bytes make 771, three more than the 768 the cache can hold.
    std::vector<uint8_t> big(771, 1);
    ImageRecord large = image;
    large.palette = {257, 771, big.data()};
    EXPECT_EQ(EmitImage(layer_, large), -1);  // larger than the cache: refused, not cut
    EXPECT_TRUE(Sent().empty());

    // This version lies below kPdlPaletteCache, so the palette goes inside the image command and
    // format 11 is sent unchanged.
    Make(0x01010901, 0, 0);
    // Skips what was written through the previous layer, which is still in the same stream.
    seen_ = m_.Lines().size();
    ASSERT_EQ(EmitImage(layer_, image), 0);
    EXPECT_EQ(Sent(), (Lines{"Cq 0 0 0 0 0 0 0 0 1 1 1 2 11 8 2 6 <000000FFFFFF> 1 1 1 0 +raw 0"}));
}

TEST_F(CommandLayerTest, GlyphMemoryOffsetsFollowTheVersion) {
    // The highest offset the short form can carry: 0x3FFFC0 / 64 = 65535. The next unit, 0x400000,
    // would need 65536 and no longer fits 16 bits.
    ASSERT_EQ(SetGlyphMemoryOffset(layer_, 0x3FFFC0), 0);
    EXPECT_EQ(SetGlyphMemoryOffset(layer_, 0x400000), -1);
    EXPECT_EQ(SetGlyphMemoryOffset(layer_, 100), -1);  // not a whole 64-byte unit
    EXPECT_EQ(Sent(), (Lines{"DL 65535"}));
    // Below kPdlOffsetsIn64 the offset goes out in bytes as a 32-bit value, so 0x400000, refused
    // above, is accepted here.
    Make(0x01010701, 0, 0);
    seen_ = 0;
    ASSERT_EQ(SetGlyphMemoryOffset(layer_, 0x400000), 0);
    const std::vector<uint8_t>& b = m_.Bytes();
    // Looking at the tail makes earlier output irrelevant: two command letters, then 0x00400000
    // with the high byte first.
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 6, b.end()), (std::vector<uint8_t>{'D', 'H', 0, 0x40, 0, 0}));
}

// Space is handed out from the top in whole 64-byte units: 100 bytes take 128, and 4096 - 128 =
// 3968. In a draw command that offset appears as 3968 / 64 = 62.
TEST_F(CommandLayerTest, GlyphMemoryIsTrackedAndResetPerPage) {
    ASSERT_EQ(IsGlyphCacheOn(layer_), 1);
    EXPECT_EQ(AllocGlyphMemory(layer_, 65, 3, 1, 100, 0), 3968);  // probe: nothing changes
    EXPECT_EQ(FindStoredGlyph(layer_, 65, 3, 1), -1);
    // The fourth glyph has code 66, which is not stored. The run must stop there, even though the
    // fifth, code 65, is held once the allocation below is made.
    const HeldGlyph run[] = {{65, -32768, 32767}, {65, 1, 32768}, {65, -32769, 2}, {66, 1, 2}, {65, 1, 2}};
    EXPECT_EQ(DrawHeldGlyphs(layer_, 3, 1, run, 5), 0);
    EXPECT_EQ(AllocGlyphMemory(layer_, 65, 3, 1, 100, 1), 3968);
    EXPECT_EQ(FindStoredGlyph(layer_, 65, 3, 1), 3968);
    EXPECT_EQ(Sent(), Lines{});
    // Held glyphs are drawn from their offset, in the 16-bit form where the position fits,
    // up to the first glyph not held.
    EXPECT_EQ(DrawHeldGlyphs(layer_, 3, 1, run, 5), 3);
    EXPECT_EQ(Sent(), (Lines{"DM -32768 32767 62", "Dm 1 32768 62", "Dm -32769 2 62"}));

    // With the per-page reset off, a page start keeps the table, so glyphs sent on an earlier page
    // can be reused. With it on, the entries go but tracking itself stays enabled.
    SetGlyphResetPerPage(layer_, 0);
    ASSERT_EQ(ResetCommandLayerForPage(layer_), 0);
    EXPECT_EQ(FindStoredGlyph(layer_, 65, 3, 1), 3968);
    SetGlyphResetPerPage(layer_, 1);
    ASSERT_EQ(ResetCommandLayerForPage(layer_), 0);
    EXPECT_EQ(FindStoredGlyph(layer_, 65, 3, 1), -1);
    EXPECT_EQ(IsGlyphCacheOn(layer_), 1);

    Make(0x01020000, 1, 4096);  // with the page hook no glyph is tracked
    EXPECT_EQ(IsGlyphCacheOn(layer_), 0);
    EXPECT_EQ(AllocGlyphMemory(layer_, 65, 3, 1, 100, 1), -1);
}

// Glyphs drawn as runs from the glyph memory and the same glyphs drawn one by one give the
// spooler the same bytes in the same writes, wherever the 2048-byte buffer fills up, and
// the same answers: a run stops at a glyph not held and fails at an offset the 64-byte
// form cannot carry, after sending the glyphs before it.
TEST(HeldGlyphRuns, SameBytesAndWritesAsOneByOne) {
    // The destructor body runs before the members are destroyed, so the layer is gone before the
    // stream it writes to. This also holds when a failed ASSERT leaves the test early.
    struct Side {
        MemoryStream m;
        CommandLayer* layer = nullptr;
        ~Side() { DestroyCommandLayer(layer); }
    };
    // One version on each side of kPdlOffsetsIn64. Only the newer one can fail on a high offset,
    // so both outcomes of the run are covered.
    for (const uint32_t version : {0x01020000u, 0x01010701u}) {
        // Filler bytes written ahead of the glyphs move the place where the output buffer fills
        // up, so that it falls at different points within the commands.
        for (const uint32_t lead : {0u, 7u, 1500u, 2040u, 2047u}) {
            SCOPED_TRACE(::testing::Message()
                         << "version " << std::hex << version << std::dec << " lead " << lead);
            Side runs, single;
            std::vector<int64_t> runs_answers, single_answers;
            for (Side* side : {&runs, &single}) {
                // 8 MB: the first glyph sits beyond what 'DM' can address, the others below.
                side->layer = CreateCommandLayer({side->m.stream, version, 0, 8u << 20});
                ASSERT_NE(side->layer, nullptr);
                ASSERT_EQ(ResetCommandLayerForPage(side->layer), 0);
                // Code 500 lands at 8 MB - 64 = 8388544, above kMaxOffsetIn64. The 6 MB block of
                // code 501 then pushes the rest down: 8388544 - 6291456 = 2097088, which the
                // 64-byte form can address.
                ASSERT_GE(AllocGlyphMemory(side->layer, 500, 7, 1, 64, 1), 0);
                ASSERT_GE(AllocGlyphMemory(side->layer, 501, 7, 1, 6u << 20, 1), 0);
                for (int16_t code = 1; code <= 40; ++code)
                    ASSERT_GE(AllocGlyphMemory(side->layer, code, 7, 1, 100, 1), 0);
                const std::vector<uint8_t> filler(lead, 0xEE);
                if (lead != 0) {
                    ASSERT_EQ(WriteRawData(side->layer, filler.data(), lead), 0);
                }
            }
            // 700 glyphs, some placed beyond the 16-bit range; glyph 650 is not held.
            std::vector<HeldGlyph> run;
            // Codes cycle through the 40 stored ones; 99 at index 650 was never allocated. Every
            // 13th x and every 17th y lies outside the signed 16-bit range, so integer and float
            // commands alternate within a run.
            for (int i = 0; i < 700; ++i)
                run.push_back({static_cast<int16_t>(i == 650 ? 99 : 1 + i % 40),
                               i % 13 == 0 ? 40000 + i : 3 * i, i % 17 == 0 ? -33000 : 100 + i / 50});
            run.push_back({501, 5, 5});
            run.push_back({500, 6, 6});  // at 8 MB - 64
            run.push_back({1, 7, 7});
            // An answer counts the glyphs drawn before the stop, so the next run starts one past
            // the glyph not held: 650 drawn, continue at 651. The answer is pushed before the step
            // reads back(), so the vector is not empty there.
            for (size_t at = 0; at < run.size();
                 at += static_cast<size_t>(std::max<int64_t>(runs_answers.back(), 0)) + 1) {
                runs_answers.push_back(DrawHeldGlyphs(runs.layer, 7, 1, run.data() + at,
                                                      static_cast<uint32_t>(run.size() - at)));
                if (runs_answers.back() < 0) break;
            }
            int64_t drawn = 0;
            // The reference side does by hand what DrawHeldGlyphs promises: a lookup and a draw
            // per glyph, closing the count at a missing glyph and ending with -1 at the first
            // failed draw.
            for (const HeldGlyph& g : run) {
                const int64_t offset = FindStoredGlyph(single.layer, g.code, 7, 1);
                if (offset < 0) {
                    single_answers.push_back(drawn);
                    drawn = 0;
                } else if (DrawStoredGlyph(single.layer, static_cast<float>(g.x), static_cast<float>(g.y),
                                           static_cast<uint32_t>(offset)) != 0) {
                    drawn = -1;
                    break;
                } else {
                    ++drawn;
                }
            }
            single_answers.push_back(drawn);
            // After index 650 there are 49 glyphs left of the 700 plus the three added ones, 52 in
            // all. The newer version fails at code 500, whose offset would be 8388544 / 64 =
            // 131071 units, beyond 16 bits, and so answers -1.
            EXPECT_EQ(single_answers, version >= kPdlOffsetsIn64 ? (std::vector<int64_t>{650, -1})
                                                                 : (std::vector<int64_t>{650, 52}));
            EXPECT_EQ(runs_answers, single_answers);
            EXPECT_EQ(runs.m.Bytes(), single.m.Bytes());
            // Equal bytes alone would not show a different flush pattern; the sizes of the single
            // writes must match too.
            EXPECT_EQ(runs.m.sink.write_sizes, single.m.sink.write_sizes);
            // Drawing must leave the glyph tables alike, so later lookups give the same offset on
            // both layers.
            for (int16_t code = 1; code <= 40; ++code)
                EXPECT_EQ(FindStoredGlyph(runs.layer, code, 7, 1), FindStoredGlyph(single.layer, code, 7, 1))
                    << code;
        }
    }
}

// One call gives two commands, and the order is part of the expectation: the background is set
// before the 8 by 8 pattern that is drawn over it.
TEST_F(CommandLayerTest, DotScreenBrushSendsBackgroundThenPattern) {
    ASSERT_EQ(SelectDotScreenBrush(layer_, 2, 0x112233), 0);
    // 0x112233 is red 0x33, green 0x22, blue 0x11: the dots and their background alike.
    EXPECT_EQ(Sent(), (Lines{"AQ 2 2 4 51 34 17", "AO 0 0 2 4 51 34 17 1 8 8 <BBBBEEEEBBBBEEEE>"}));
}

// A setter's 0 means that the command was accepted into the buffer, not that it was delivered. The
// refusal by the sink shows up at the flush and from then on in each setter called here.
TEST_F(CommandLayerTest, AFailedWriteFailsTheSetterAndEveryLaterOne) {
    m_.sink.fail_after_bytes = 0;
    ASSERT_EQ(SetColor(layer_, 2, kColourRgb, kRed), 0);  // still in the buffer
    EXPECT_EQ(FlushOutput(m_.stream), -1);
    EXPECT_TRUE(m_.sink.aborted);
    EXPECT_EQ(SetLineWidth(layer_, 5), -1);
    // Had the failed call stored width 5 in the cache, this one would count as a repeat and answer
    // 0, hiding the failure.
    EXPECT_EQ(SetLineWidth(layer_, 5), -1);  // not cached after the failure: tried again, refused again
    EXPECT_TRUE(m_.sink.bytes.empty());
}

}  // namespace
}  // namespace kelv::device
