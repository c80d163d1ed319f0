// Text output on a physical device made by hand (document and page open, a command
// layer over memory): glyph records as bytes worked out from their layout, the glyph
// cache with its formats and font numbers, the device road with its pieces and
// character fixes, and the substitution's choices.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/jobs/pdev.h"
#include "device/korva/korva_test_support.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "graphics/device_fonts.h"
#include "graphics/font_queries.h"
#include "graphics/font_substitution.h"
#include "graphics/path_render.h"
#include "graphics/text_output.h"
#include "platform/engine_objects.h"
#include "platform/testhooks.h"
#include "platform/text_objects.h"
#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"
#include "testing/ttf_writer.h"
#include "win/resources.h"

namespace kelv::graphics {
namespace {

using device::testing::MemoryStream;
using device::testing::SameBytes;
using platform::GlyphBitmap;
using platform::GlyphPathRun;

POINTFIX Px(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// Glyphs by handle: an outline, a bitmap, or neither.
class TestGlyphs : public platform::GlyphSource {
  public:
    std::map<HGLYPH, std::vector<GlyphPathRun>> outlines;
    std::map<HGLYPH, GlyphBitmap> bitmaps;
    bool Outline(HGLYPH glyph, std::vector<GlyphPathRun>* runs) override {
        auto it = outlines.find(glyph);
        if (it == outlines.end()) return false;
        *runs = it->second;
        return true;
    }
    bool Bits(HGLYPH glyph, GlyphBitmap* bitmap) override {
        auto it = bitmaps.find(glyph);
        if (it == bitmaps.end()) return false;
        *bitmap = it->second;
        return true;
    }
};

// A closed triangle (10 pixels a side) and a single curve.
std::vector<GlyphPathRun> Triangle() {
    return {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Px(0, 0), Px(10, 0), Px(0, -10)}}};
}
std::vector<GlyphPathRun> Curve() {
    return {{PD_BEGINSUBPATH, {Px(0, 0)}}, {PD_BEZIERS | PD_ENDSUBPATH, {Px(1, 0), Px(1, 1), Px(0, 1)}}};
}

struct FontSetup {
    FLONG type = FO_TYPE_TRUETYPE;
    float scale = 0.05f;  // font units to pixels: 1000 units = 50 pixels = 6 points at 600 dpi
    BYTE charset = 0;
    ULONG iUniq = 0;
    ULONG iFace = 0;
    USHORT selection = 0;
    USHORT weight = 400;
    std::u16string face = u"Test Sans";
};

class TextOutputTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        pdev_ = std::make_unique<Pdev>();
        std::memset(static_cast<void*>(pdev_.get()), 0, sizeof(Pdev));
        pdev_->tag = pdev_->tail_tag = kPdevTag;
        pdev_->doc_page.document_open = pdev_->doc_page.page_open = 1;
        pdev_->doc_page.header_sent = pdev_->doc_page.content_begun = 1;
        pdev_->color_match = &colour_;
        ASSERT_EQ(CreateColorClassCell(reinterpret_cast<ColorClassCell**>(&pdev_->color_class_cell)), 0);
        surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
        Set(20, 2, 600);
        Set(21, 2, 600);
        glyphs_ = std::make_shared<TestGlyphs>();
        UseLayer(0);
    }
    void TearDown() override {
        FreeTextState(pdev_.get());
        device::DestroyCommandLayer(layer_);
        (void)FreeColorClassCell(reinterpret_cast<ColorClassCell**>(&pdev_->color_class_cell));
        for (FONTOBJ* f : fonts_) platform::DeleteFontObject(f);
        delete pdev_->fonts;
        RootTest::TearDown();
    }
    // A fresh stream and command layer; capacity 0 keeps no glyph memory.
    void UseLayer(uint32_t glyph_capacity) {
        if (layer_ != nullptr) device::DestroyCommandLayer(layer_);
        stream_ = std::make_unique<MemoryStream>();
        layer_ = device::CreateCommandLayer({stream_->stream, 0x01020000, 0, glyph_capacity});
        ASSERT_NE(layer_, nullptr);
        pdev_->command_layer = layer_;
    }
    // A change of the settings, counted as every change while a job runs is.
    void Set(settings::DDMID id, WORD type, int64_t value) {
        ++pdev_->settings_changes;
        const LONG size = type == 8 ? 1 : (type == 1 || type == 5) ? 4 : 2;
        ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, nullptr, id, type, size, static_cast<uint64_t>(value)),
                  0)
            << "item " << id;
    }
    FONTOBJ* Font(const FontSetup& s) {
        IFIMETRICS ifi{};
        ifi.fwdUnitsPerEm = 1000;
        ifi.jWinCharSet = s.charset;
        ifi.jWinPitchAndFamily = 0x22;
        ifi.usWinWeight = s.weight;
        ifi.fsSelection = s.selection;
        platform::FontObjectSpec spec;
        spec.iUniq = s.iUniq;
        spec.iFace = s.iFace;
        spec.cxMax = 20;
        spec.flFontType = s.type;
        spec.ifimetrics = platform::BuildIfiMetrics(ifi, s.face, s.face);
        spec.transform = XFORML{s.scale, 0, 0, -s.scale, 0, 0};
        spec.source = glyphs_;
        fonts_.push_back(platform::CreateFontObject(spec));
        return fonts_.back();
    }
    // Draws `text` with glyph handles 1, 2, ... (or `handles`) at x = 100 + 20 i, y = 200.
    BOOL Draw(FONTOBJ* font, const std::u16string& text, ULONG colour = 0, std::vector<HGLYPH> handles = {},
              CLIPOBJ* clip = nullptr, RECTL* extra = nullptr) {
        platform::StringObjectSpec spec;
        spec.text = text;
        for (size_t i = 0; i < text.size(); ++i) {
            const HGLYPH hg = handles.empty() ? static_cast<HGLYPH>(i + 1) : handles[i];
            spec.positions.push_back(GLYPHPOS{hg, nullptr, POINTL{100 + 20 * static_cast<LONG>(i), 200}});
        }
        STROBJ* string = platform::CreateStringObject(spec);
        BRUSHOBJ brush{colour, nullptr, 0};
        const BOOL drawn = RenderTextOut(&surface_, string, font, clip, extra, nullptr, &brush, nullptr, nullptr,
                                         0x0D0D);
        platform::DeleteStringObject(string);
        return drawn;
    }
    std::vector<uint8_t> BytesFrom(const char* command) {
        const std::vector<uint8_t>& bytes = stream_->Bytes();
        const device::DecodeResult r = device::DecodeKorvaCommands(bytes.data(), bytes.size());
        EXPECT_TRUE(r.ok) << device::FormatListing(r);
        for (const auto& item : r.items)
            if (item.name == command) return std::vector<uint8_t>(bytes.begin() + static_cast<long>(item.offset), bytes.end());
        ADD_FAILURE() << "no " << command << " in\n" << device::FormatListing(r);
        return {};
    }
    // Command lines of the glyph commands and records only.
    std::vector<std::string> GlyphLines() {
        std::vector<std::string> out;
        for (const std::string& line : stream_->Lines())
            if (line[0] == 'D' || line.starts_with("glyph")) out.push_back(line);
        return out;
    }

    std::unique_ptr<Pdev> pdev_;
    ColorMatchState colour_{};
    SURFOBJ surface_{};
    device::CommandLayer* layer_ = nullptr;
    std::unique_ptr<MemoryStream> stream_;
    std::shared_ptr<TestGlyphs> glyphs_;
    std::vector<FONTOBJ*> fonts_;
};

// ---- glyph records ----------------------------------------------------------------------------

TEST_F(TextOutputTest, InlineGlyphRecordsHaveTheirLayout) {
    struct Case {
        const char* name;
        FontSetup font;
        std::vector<GlyphPathRun> outline;
        GlyphBitmap bitmap;
        std::vector<uint8_t> bytes;  // from 'DE' on
    };
    const std::vector<uint8_t> de = {0x44, 0x45, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x01};
    auto with_de = [&](std::vector<uint8_t> record) {
        std::vector<uint8_t> all = de;
        all.insert(all.end(), record.begin(), record.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"6 points: 16-bit points in 1/64 pixel, codes 1 2 2 5 6, one pad byte",
         FontSetup{},
         Triangle(),
         {},
         with_de({0x00, 0x00, 0x00, 0x18,  // length 24
                  0x00, 0x03, 0x00, 0x05,  // 3 points, 5 codes
                  0x00, 0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFD, 0x80,  // (0,0) (640,0) (0,-640)
                  0x12, 0x25, 0x60,        // 1 2 | 2 5 | 6 0
                  0x22})},
        {"60 points: float points in pixels",
         FontSetup{.scale = 0.5f},
         Triangle(),
         {},
         with_de({0x00, 0x20, 0x00, 0x24,  // floats, length 36
                  0x00, 0x03, 0x00, 0x05,
                  0, 0, 0, 0, 0, 0, 0, 0,                          // (0, 0)
                  0x41, 0x20, 0, 0, 0, 0, 0, 0,                    // (10, 0)
                  0, 0, 0, 0, 0xC1, 0x20, 0, 0,                    // (0, -10)
                  0x12, 0x25, 0x60, 0x22})},
        {"a Bezier: one code for three points, an open figure",
         FontSetup{},
         Curve(),
         {},
         with_de({0x00, 0x00, 0x00, 0x1C,  // length 28
                  0x00, 0x04, 0x00, 0x03,
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40,
                  0x14, 0x60,              // 1 4 | 6 0
                  0x22, 0x22})},
        {"a small font whose point does not fit 16 bits goes out in floats",
         FontSetup{},
         {{PD_BEGINSUBPATH | PD_ENDSUBPATH, {POINTFIX{10000, 0}}}},
         {},
         with_de({0x00, 0x20, 0x00, 0x14,  // floats, length 20
                  0x00, 0x01, 0x00, 0x02,
                  0x44, 0x1C, 0x40, 0x00, 0, 0, 0, 0,  // (625, 0)
                  0x16, 0x22, 0x22, 0x22})},
        {"a raster font: a 9 x 2 bitmap",
         FontSetup{.type = FO_TYPE_RASTER},
         {},
         GlyphBitmap{POINTL{1, -2}, 9, 2, {0xFF, 0x80, 0x41, 0x00}},
         with_de({0x00, 0x40, 0x00, 0x18,  // bitmap, length 24
                  0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,  // origin (1, -2)
                  0x00, 0x02, 0x00, 0x09, 0x02, 0x01,              // 2 rows of 9 pixels, 2 bytes a row
                  0xFF, 0x80, 0x41, 0x00, 0x11, 0x11})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseLayer(0);
        glyphs_->outlines.clear();
        glyphs_->bitmaps.clear();
        if (!c.outline.empty()) glyphs_->outlines[1] = c.outline;
        if (c.bitmap.width != 0) glyphs_->bitmaps[1] = c.bitmap;
        ASSERT_TRUE(Draw(Font(c.font), u"A"));
        EXPECT_TRUE(SameBytes(BytesFrom("DE"), c.bytes));
    }
}

// A tiny TrueType font of 256 units drawn at 256 pixels: one unit is one pixel (64 in
// 1/64 pixel). Its glyph: on (0,0), on (100,0), off (100,100), on (0,100). The
// quadratic piece becomes a cubic with controls two thirds of the way to (100,100):
// (100, 66.67) and (66.67, 100), 4267.7 and so 4268 in 1/64 pixel (28.4 value 1067
// times 4); y turns down; the contour is closed with a line back to (0,0).
// The opaque rectangle is painted with the realised brush, a hatch as well as a colour.
TEST_F(TextOutputTest, TheOpaqueRectangleTakesAPatternBrush) {
    platform::gfx::BrushState hatch;
    hatch.obj.iSolidColor = 0xFFFFFFFFu;
    hatch.realize = &RealizeDeviceBrush;
    hatch.target = &surface_;
    hatch.hatch = HS_CROSS;
    hatch.xlate_table = {0x0000FF, 0x00FF00};  // background blue, hatch green
    STROBJ* string = platform::CreateStringObject(platform::StringObjectSpec{});
    BRUSHOBJ text{0, nullptr, 0};
    RECTL opaque{50, 40, 10, 20};  // given upside down
    ASSERT_TRUE(RenderTextOut(&surface_, string, Font(FontSetup{}), nullptr, nullptr, &opaque, &text, &hatch.obj,
                              nullptr, 0x0D0D));
    platform::DeleteStringObject(string);
    EXPECT_EQ(stream_->Lines(), (std::vector<std::string>{"AR", "AL 1 13", "AQ 2 1 4 0 0 255", "AN 0 0 2 4 0 255 0 6",
                                                          "AJ 1", "AK 2", "CG 10 20 50 40",
                                                          "AM 2 4 0 0 0"}));  // then the text colour
}

TEST_F(TextOutputTest, ATinyTrueTypeGlyphGoesOutAsItsRecord) {
    const std::vector<uint8_t> font_bytes = kelv::testing::WriteTinyTrueType(
        256, {{u'A', 200, {{{0, 0, true}, {100, 0, true}, {100, 100, false}, {0, 100, true}}}}});
    std::string why;
    FONTOBJ* font = platform::CreateFontObjectFromBytes(font_bytes, 256, &why);
    ASSERT_NE(font, nullptr) << why;
    const HGLYPH glyph = platform::GlyphOfCharacter(font, u'A');
    EXPECT_EQ(glyph, 1u);
    ASSERT_TRUE(Draw(font, u"A", 0, {glyph}));
    EXPECT_TRUE(SameBytes(BytesFrom("DE"),
                          {0x44, 0x45, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x01,  // 'DE' at (100, 200)
                           0x00, 0x00, 0x00, 0x24,                                            // length 36
                           0x00, 0x06, 0x00, 0x06,                                            // 6 points, 6 codes
                           0x00, 0x00, 0x00, 0x00,                                            // move (0, 0)
                           0x19, 0x00, 0x00, 0x00,                                            // line (6400, 0)
                           0x19, 0x00, 0xEF, 0x54, 0x10, 0xAC, 0xE7, 0x00, 0x00, 0x00, 0xE7, 0x00,  // the cubic
                           0x00, 0x00, 0x00, 0x00,                                            // line back
                           0x12, 0x42, 0x56, 0x22}));                                         // 1 2 4 2 5 6, pad
    platform::DeleteFontObjectFromBytes(font);
}

TEST_F(TextOutputTest, MalformedOrOversizedGlyphsFailTheCall) {
    glyphs_->outlines[1] = {{PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH, {Px(0, 0), Px(1, 0), Px(1, 1)}}};
    EXPECT_FALSE(Draw(Font({}), u"A")) << "two Bezier points after the move";
    // 70,000 points do not fit the 16-bit point count.
    GlyphPathRun big{PD_BEGINSUBPATH | PD_ENDSUBPATH, std::vector<POINTFIX>(70000, POINTFIX{0, 0})};
    glyphs_->outlines[1] = {big};
    EXPECT_FALSE(Draw(Font({}), u"A"));
    // A bitmap 2048 pixels wide needs 256 bytes a row: more than its one-byte field.
    glyphs_->outlines.clear();
    glyphs_->bitmaps[1] = GlyphBitmap{POINTL{0, 0}, 2048, 1, std::vector<uint8_t>(256, 0)};
    EXPECT_FALSE(Draw(Font({.type = FO_TYPE_RASTER}), u"A"));
    glyphs_->bitmaps[1] = GlyphBitmap{POINTL{0, 0}, 2040, 1, std::vector<uint8_t>(255, 0)};
    EXPECT_TRUE(Draw(Font({.type = FO_TYPE_RASTER}), u"A"));
    // 255-byte rows: 16,448 rows make a record of 4,194,260 bytes, which the header's
    // 22-bit length holds; 16,449 rows (4,194,516) would reach the bitmap flag.
    glyphs_->bitmaps[1] = GlyphBitmap{POINTL{0, 0}, 2040, 16448, std::vector<uint8_t>(255 * 16448, 0)};
    EXPECT_TRUE(Draw(Font({.type = FO_TYPE_RASTER}), u"A"));
    glyphs_->bitmaps[1] = GlyphBitmap{POINTL{0, 0}, 2040, 16449, std::vector<uint8_t>(255 * 16449, 0)};
    EXPECT_FALSE(Draw(Font({.type = FO_TYPE_RASTER}), u"A"));
}

// A simulated-bold font on a system before XP leads its outline with the box: codes 1 5
// 1 5 and two points, the top-left corner of the glyph's bounds and that corner moved by
// the em size in points (6 at this size: 1/64-pixel units in the 16-bit form; 60 at the
// larger size: pixels in the float form); the header carries 0x38000000. From XP on
// there is no box.
TEST_F(TextOutputTest, SimulatedBoldBeforeXpLeadsTheOutlineWithItsBox) {
    struct Case {
        const char* name;
        DWORD major, minor;
        float scale;
        std::vector<uint8_t> record;  // after 'DE'
    };
    const std::vector<Case> cases = {
        {"2000, 6 points: the 16-bit box", 5, 0, 0.05f,
         {0x38, 0x00, 0x00, 0x24,                          // box flag, length 36
          0x00, 0x05, 0x00, 0x09,                          // 5 points, 9 codes
          0x00, 0x00, 0xFD, 0x80, 0x00, 0x06, 0xFD, 0x86,  // (0, -640) and (6, -634)
          0x00, 0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFD, 0x80,
          0x15, 0x15, 0x12, 0x25, 0x60,                    // 1 5 1 5 | 1 2 2 5 | 6
          0x22, 0x22, 0x22}},
        {"2000, 60 points: the float box", 5, 0, 0.5f,
         {0x38, 0x20, 0x00, 0x38,                          // box flag, floats, length 56
          0x00, 0x05, 0x00, 0x09,
          0, 0, 0, 0, 0xC1, 0x20, 0, 0,                    // (0, -10)
          0x42, 0x70, 0, 0, 0x42, 0x48, 0, 0,              // (60, 50)
          0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC1, 0x20, 0, 0,
          0x15, 0x15, 0x12, 0x25, 0x60, 0x22, 0x22, 0x22}},
        {"XP: no box", 5, 1, 0.05f,
         {0x00, 0x00, 0x00, 0x18, 0x00, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00,
          0xFD, 0x80, 0x12, 0x25, 0x60, 0x22}},
    };
    glyphs_->outlines[1] = Triangle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelv::testhooks::SetOsVersion(c.major, c.minor, 2600, VER_PLATFORM_WIN32_NT);
        settings::ResetModuleState();  // forgets the version answer it keeps
        UseLayer(0);
        ASSERT_TRUE(Draw(Font({.type = FO_TYPE_TRUETYPE | FO_SIM_BOLD, .scale = c.scale}), u"A"));
        std::vector<uint8_t> expected = {0x44, 0x45, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x01};
        expected.insert(expected.end(), c.record.begin(), c.record.end());
        EXPECT_TRUE(SameBytes(BytesFrom("DE"), expected));
    }
    kelv::testhooks::ResetAll();  // the system's own version again (the root is kept)
    settings::ResetModuleState();
}

// A clip of several rectangles goes out as its path before the text, once for as long as
// it stays the same; a trivial clip then resets it.
TEST_F(TextOutputTest, AComplexClipGoesOutAsItsPathOnce) {
    glyphs_->outlines[1] = Triangle();
    platform::gfx::ClipState clip;
    clip.obj.iDComplexity = DC_COMPLEX;
    clip.rects = {{0, 0, 50, 50}, {60, 0, 90, 50}};
    clip.obj.rclBounds = RECTL{0, 0, 90, 50};
    ASSERT_TRUE(Draw(Font({}), u"A", 0, {}, &clip.obj));
    std::vector<std::string> sent = stream_->Lines();
    const std::vector<std::string> path{"AR", "BA", "BB 0 0", "B0 3 50 0 0 50 -50 0", "BC", "BB 60 0",
                                        "B0 3 30 0 0 50 -30 0", "BC", "AK 2", "AC"};
    ASSERT_GE(sent.size(), path.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(path.size())), path);
    const size_t first = sent.size();
    ASSERT_TRUE(Draw(Font({}), u"A", 0, {}, &clip.obj));
    sent = stream_->Lines();
    ASSERT_GT(sent.size(), first);
    EXPECT_EQ(sent[first], "DE 100 200 1 0 1") << "the same clip is not sent again";
    platform::gfx::ClipState none;
    none.obj.iDComplexity = DC_TRIVIAL;
    const size_t second = sent.size();
    ASSERT_TRUE(Draw(Font({}), u"A", 0, {}, &none.obj));
    sent = stream_->Lines();
    ASSERT_GT(sent.size(), second);
    EXPECT_EQ(sent[second], "AR");
}

// Extra rectangles (underlines, strike-outs) are filled with the text's brush, each
// normalised, up to the all-zero one; a list that starts with it selects the brush and
// fill rule and draws nothing.
TEST_F(TextOutputTest, ExtraRectanglesEndAtTheAllZeroOne) {
    glyphs_->outlines[1] = Triangle();
    RECTL empty[] = {{0, 0, 0, 0}, {5, 5, 9, 9}};
    ASSERT_TRUE(Draw(Font({}), u"A", 0x0000FF, {}, nullptr, empty));
    std::vector<std::string> sent = stream_->Lines();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "AJ 1");
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("CG"); }), 0);
    UseLayer(0);
    RECTL bars[] = {{100, 210, 140, 205}, {0, 0, 0, 0}, {1, 1, 2, 2}};  // the first given upside down
    ASSERT_TRUE(Draw(Font({}), u"A", 0x0000FF, {}, nullptr, bars));
    sent = stream_->Lines();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"AJ 1", "CG 100 205 140 210"}));
}

// ---- glyph memory --------------------------------------------------------------------------

TEST_F(TextOutputTest, CachedGlyphsAreKeyedByCodeFontAndFormat) {
    UseLayer(0x10000);
    Set(1307, 1, 1);
    Set(271, 3, 8);  // the colour setting under which item 1307 is in force
    glyphs_->outlines[1] = Triangle();
    glyphs_->outlines[2] = Triangle();
    FONTOBJ* font = Font({});
    ASSERT_TRUE(Draw(font, u"AA", 0, {1, 1}));          // black: format 18, defined once
    ASSERT_TRUE(Draw(font, u"A", 0x0000FF, {1}));       // red: format 17, its own glyph
    ASSERT_TRUE(Draw(font, u"A", 0, {1}));              // black again: from memory
    const std::vector<std::string> lines = GlyphLines();
    std::vector<std::string> names;
    for (const std::string& line : lines) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"DL", "glyph", "DM", "DM", "DL", "glyph", "DM", "DM"}))
        << ::testing::PrintToString(stream_->Lines());
    // Format 18 carries the thin-glyph flag only from 50 points on; this one has 3.
    EXPECT_EQ(lines[1], "glyph 24 outline short 3 5 0 0 640 0 0 -640 : 1 2 2 5 6");
}

TEST_F(TextOutputTest, RealisationsSharingTheirLow16BitsDoNotShareGlyphs) {
    UseLayer(0x10000);
    glyphs_->outlines[1] = Triangle();
    ASSERT_TRUE(Draw(Font({.iUniq = 0x10005}), u"A"));
    ASSERT_TRUE(Draw(Font({.iUniq = 0x20005}), u"A"));
    ASSERT_TRUE(Draw(Font({.iUniq = 0x10005}), u"A"));
    std::vector<std::string> names;
    for (const std::string& line : GlyphLines()) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"DL", "glyph", "DM", "DL", "glyph", "DM", "DM"}));
}

TEST_F(TextOutputTest, TheLeastRecentlyUsedGlyphMakesRoom) {
    UseLayer(128);  // two 64-byte blocks
    for (HGLYPH g : {1, 2, 3}) glyphs_->outlines[g] = Triangle();
    ASSERT_TRUE(Draw(Font({.iUniq = 7}), u"ABC"));
    ASSERT_TRUE(Draw(Font({.iUniq = 7}), u"CA"));
    std::vector<std::string> names;
    for (const std::string& line : GlyphLines()) names.push_back(line.substr(0, line.find(' ')));
    // C stays in memory; A made room for C and is defined again.
    EXPECT_EQ(names, (std::vector<std::string>{"DL", "glyph", "DM", "DL", "glyph", "DM", "DL", "glyph", "DM", "DM",
                                               "DL", "glyph", "DM"}));
}

// Printer memory that cannot take a glyph after its definition: the memory is cleared
// and that glyph goes inline; the next glyph is defined again in the empty memory, at
// the same place the first one was offered.
TEST_F(TextOutputTest, GlyphMemoryFullSendsTheGlyphInlineAndStartsAgain) {
    UseLayer(0x10000);
    glyphs_->outlines[1] = Triangle();
    glyphs_->outlines[2] = Triangle();
    struct FullOnce {
        FullOnce() { SetGlyphMemoryFullForTest(1); }
        ~FullOnce() { SetGlyphMemoryFullForTest(0); }
    } full;
    FONTOBJ* font = Font({.iUniq = 3});
    ASSERT_TRUE(Draw(font, u"AB", 0, {1, 2}));
    ASSERT_TRUE(Draw(font, u"BA", 0, {2, 1}));
    std::vector<std::string> lines = GlyphLines();
    for (std::string& line : lines) line = line.substr(0, line.find(' ', 3));
    // 'DL' 1023: the last 64-byte block of 64 KiB (offset 65472 in units of 64).
    EXPECT_EQ(lines, (std::vector<std::string>{"DL 1023", "glyph", "DE 100", "glyph", "DL 1023", "glyph", "DM 120",
                                               "DM 100", "DL 1022", "glyph", "DM 120"}))
        << ::testing::PrintToString(GlyphLines());
}

// ---- device fonts ------------------------------------------------------------------------------

// A metrics block with widths for codes 0x20-0xFF (0 for `missing`) and a font id.
std::vector<uint8_t> MetricsBlock(BYTE charset, uint8_t missing) {
    std::vector<uint8_t> b(100 + 2 * 224 + 8, 0);
    auto put16 = [&](size_t at, uint16_t v) { b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, static_cast<uint16_t>(v)), put16(at + 2, static_cast<uint16_t>(v >> 16)); };
    b[25] = charset;
    b[35] = 0x20;
    b[36] = 0xFF;
    put32(63, 100 - 6);  // width table right after the head, counted from byte 6
    for (int c = 0x20; c <= 0xFF; ++c) put16(100 + 2 * static_cast<size_t>(c - 0x20), c == missing ? 0 : 500);
    return b;
}

class DeviceTextTest : public TextOutputTest {
  protected:
    // One reported device font, id 0x1230, with the given character set.
    void AddDeviceFont(BYTE charset, uint8_t missing) {
        auto* table = new DeviceFontTable;
        DeviceFont font{};
        font.font_id = 0x1230;
        font.metrics = MetricsBlock(charset, missing);
        font.has_code_map = OpenFontCodeMap(font.metrics.data() + 6, &font.code_map,
                                            static_cast<uint32_t>(font.metrics.size() - 6)) == 0;
        font.ifi.jWinCharSet = charset;
        font.ifi.fwdAveCharWidth = 300;
        table->fonts.push_back(std::move(font));
        table->names.push_back(DeviceFontName{});
        table->record_ids.push_back(0x1230);
        table->reported = table->total = 1;
        pdev_->fonts = table;
    }
};

TEST_F(DeviceTextTest, ACharacterTheDeviceFontLacksSplitsTheRunInThree) {
    AddDeviceFont(0, 'x');
    glyphs_->outlines[3] = Triangle();
    ASSERT_TRUE(Draw(Font({.type = FO_TYPE_DEVICE, .charset = 0, .iFace = 1}), u"abxcd"));
    EXPECT_EQ(GlyphLines(), (std::vector<std::string>{
                                "DA 4657", "Db 50 0 -0 50 0 0", "DC 100 200 1 20 4 97 98",
                                "DE 140 200 1 0 1", "glyph 24 outline short 3 5 0 0 640 0 0 -640 : 1 2 2 5 6",
                                "DC 160 200 1 20 4 99 100"}));
}

TEST_F(DeviceTextTest, ShiftJisTextPrintsYenAsBackslashAndNoBreakSpaceAsSpace) {
    AddDeviceFont(0x80, 0);
    ASSERT_TRUE(Draw(Font({.type = FO_TYPE_DEVICE, .charset = 0x80, .iFace = 1}), u"a\u00A5\u00A0"));
    const std::vector<std::string> lines = GlyphLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DC 100 200 1 20 6 97 92 32");
}

// Symbol characters of the private range reach a symbol font through code page 42 and
// are printed with their low 12 bits: U+F041 as 0x41.
TEST_F(DeviceTextTest, SymbolCharactersPrintWithTheirLowBits) {
    AddDeviceFont(2, 0);
    ASSERT_TRUE(Draw(Font({.type = FO_TYPE_DEVICE, .charset = 2, .iFace = 1}), u"\uF041\uF0E0"));
    const std::vector<std::string> lines = GlyphLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DC 100 200 1 20 4 65 224");
}

TEST_F(DeviceTextTest, RunsOverTheCodeLengthLimitGoInPieces) {
    AddDeviceFont(0, 0);
    const std::u16string text(40000, u'a');
    ASSERT_TRUE(Draw(Font({.type = FO_TYPE_DEVICE, .iFace = 1}), text));
    std::vector<std::string> runs;
    for (const std::string& line : GlyphLines())
        if (line.starts_with("DC") || line.starts_with("Dc")) runs.push_back(line.substr(0, line.find(" 97")));
    // 32767 glyphs (65534 code bytes) from x = 100, then 7233 from glyph 32767's place.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], "DC 100 200 1 20 65534");
    EXPECT_EQ(runs[1], "Dc 655440 200 1 20 14466");  // a start beyond 16 bits: the float form
}

// Widths through the transform: 1000 units are 50 pixels, so 500 units are 25 pixels
// (400 in 28.4); a code the map lacks takes the average width of 300 units (15 pixels).
TEST_F(DeviceTextTest, AdvanceWidthsAndGlyphDataFollowTheCodeMap) {
    AddDeviceFont(0, 0);
    FONTOBJ* font = Font({.type = FO_TYPE_DEVICE, .iFace = 1});
    const HGLYPH glyphs[2] = {0x61, 0x10};
    USHORT widths[2] = {1, 1};
    ASSERT_TRUE(QueryDeviceAdvanceWidths(pdev_.get(), font, 0, glyphs, widths, 2));
    EXPECT_EQ(widths[0], 400);
    EXPECT_EQ(widths[1], 240);
    widths[0] = 7;
    EXPECT_TRUE(QueryDeviceAdvanceWidths(pdev_.get(), font, 1, glyphs, widths, 0));
    EXPECT_EQ(widths[0], 7);
    EXPECT_FALSE(QueryDeviceAdvanceWidths(pdev_.get(), font, 2, glyphs, widths, 2));
    GLYPHDATA data{};
    EXPECT_EQ(QueryDeviceFontData(pdev_.get(), font, QFD_GLYPHANDBITMAP, 0x61, &data, nullptr, 0), 0);
    EXPECT_EQ(data.fxD, 400);
    EXPECT_EQ(data.ptqD.x.u.HighPart, 400);
    EXPECT_EQ(QueryDeviceFontData(pdev_.get(), font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
    EXPECT_EQ(QueryDeviceFontData(pdev_.get(), font, 2, 0, nullptr, nullptr, 0), -1);
    // Face index 0 fails every query.
    FONTOBJ* none = Font({.type = FO_TYPE_DEVICE, .iFace = 0});
    EXPECT_FALSE(QueryDeviceAdvanceWidths(pdev_.get(), none, 0, glyphs, widths, 2));
    EXPECT_EQ(QueryDeviceFontData(pdev_.get(), none, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
}

// ---- glyph sets ------------------------------------------------------------------------------

// The glyph handle of a character in a glyph set, or -1 when the set lacks it.
int64_t HandleOf(const FD_GLYPHSET* set, char16_t c) {
    for (ULONG i = 0; i < set->cRuns; ++i) {
        const WCRUN& run = set->awcrun[i];
        if (c >= run.wcLow && c - run.wcLow < run.cGlyphs) return run.phg[c - run.wcLow];
    }
    return -1;
}

class GlyphSetTest : public kelv::testing::RootTest {
  protected:
    // The Shift-JIS glyph set as the built resource module holds it.
    std::vector<uint8_t> ShiftJisSet() {
        CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
        HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(module, nullptr);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260));
        EXPECT_NE(found, nullptr);
        std::vector<uint8_t> set;
        if (found != nullptr) {
            EXPECT_TRUE(ReadGlyphSetResource(static_cast<const uint8_t*>(LockResource(LoadResource(module, found))),
                                             SizeofResource(module, found), &set));
        }
        FreeLibrary(module);
        return set;
    }
};

TEST_F(GlyphSetTest, TheShiftJisSetMapsEachCharacterToItsCode) {
    const std::vector<uint8_t> bytes = ShiftJisSet();
    ASSERT_FALSE(bytes.empty());
    const auto* set = reinterpret_cast<const FD_GLYPHSET*>(bytes.data());
    const struct {
        char16_t c;
        int64_t handle;
    } known[] = {
        {0x0000, 0x00},   {0x0020, 0x20},   {0x0041, 0x41},  // the first character, the break character
        {0x005C, 0x5C},   {0xFF61, 0xA1},   {0xFF65, 0xA5},  // half-width katakana; the default character
        {0x3042, 0x82A0}, {0x65E5, 0x93FA}, {0x672C, 0x967B}, {0x00A7, 0x8198},
        {0x2252, 0x81E0},                                    // in row 2 and again among the NEC symbols: row 2
        {0x2170, 0xFA40},                                    // small roman one, an extension row
        {0xFFE5, 0x818F},                                    // full-width yen, the last character
        {0x00A5, -1},     {0x00A0, -1},     {0x20AC, -1},    // no exact code: not in the set
        {0xFFE6, -1},
    };
    for (const auto& k : known) EXPECT_EQ(HandleOf(set, k.c), k.handle) << std::hex << static_cast<int>(k.c);
    ASSERT_GT(set->cRuns, 0u);
    EXPECT_EQ(set->awcrun[0].wcLow, 0);
    const WCRUN& last = set->awcrun[set->cRuns - 1];
    EXPECT_EQ(last.wcLow + last.cGlyphs - 1, 0xFFE5);
    // Every character agrees with code page 932 without best fit, and the counts add up.
    ULONG glyphs = 0;
    for (ULONG i = 0; i < set->cRuns; ++i) glyphs += set->awcrun[i].cGlyphs;
    EXPECT_EQ(glyphs, set->cGlyphsSupported);
    int disagreements = 0;
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const char16_t c = static_cast<char16_t>(unit);
        char out[2] = {};
        BOOL used_default = FALSE;
        const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWSTR>(&c), 1, out, 2, nullptr,
                                          &used_default);
        const int64_t code = n <= 0 || used_default ? -1
                             : n == 1              ? static_cast<uint8_t>(out[0])
                                                   : static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]);
        if (HandleOf(set, c) != code && ++disagreements <= 5)
            ADD_FAILURE() << "U+" << std::hex << unit << ": set " << HandleOf(set, c) << ", code page " << code;
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(GlyphSetTest, ABrokenGlyphSetResourceIsRefused) {
    // {size, flags, glyphs, runs}, runs {first, count, reserved}, then the handles.
    auto resource = [](std::vector<uint32_t> head, std::vector<std::pair<uint16_t, uint16_t>> runs,
                       std::vector<uint32_t> handles) {
        std::vector<uint8_t> b;
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        for (uint32_t v : head) put(v, 4);
        for (auto [first, count] : runs) put(first, 2), put(count, 2), put(0, 4);
        for (uint32_t h : handles) put(h, 4);
        return b;
    };
    std::vector<uint8_t> out;
    // 16 bytes of head, 8 a run, 4 a handle: 44.
    const std::vector<uint8_t> good = resource({44, 0, 3, 2}, {{0x41, 2}, {0x61, 1}}, {0x41, 0x42, 0x61});
    ASSERT_TRUE(ReadGlyphSetResource(good.data(), good.size(), &out));
    const auto* set = reinterpret_cast<const FD_GLYPHSET*>(out.data());
    EXPECT_EQ(set->cjThis, 16u + 2 * 16 + 3 * 4);
    EXPECT_EQ(HandleOf(set, u'B'), 0x42);
    EXPECT_EQ(HandleOf(set, u'a'), 0x61);
    EXPECT_EQ(HandleOf(set, u'b'), -1);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } broken[] = {
        {"shorter than its head", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"a size past the resource", resource({48, 0, 3, 2}, {{0x41, 2}, {0x61, 1}}, {0x41, 0x42, 0x61})},
        {"handles past the size", resource({40, 0, 3, 2}, {{0x41, 2}, {0x61, 1}}, {0x41, 0x42, 0x61})},
        {"counts that do not add up", resource({44, 0, 3, 2}, {{0x41, 1}, {0x61, 1}}, {0x41, 0x42, 0x61})},
        {"runs that overlap", resource({44, 0, 3, 2}, {{0x41, 2}, {0x42, 1}}, {0x41, 0x42, 0x61})},
        {"a run past U+FFFF", resource({44, 0, 3, 2}, {{0x41, 1}, {0xFFFF, 2}}, {0x41, 0x42, 0x61})},
        {"no runs", resource({16, 0, 0, 0}, {}, {})},
    };
    for (const auto& b : broken) {
        EXPECT_FALSE(ReadGlyphSetResource(b.bytes.data(), b.bytes.size(), &out)) << b.what;
        EXPECT_TRUE(out.empty()) << b.what;
    }
}

// The glyph-set query: the shared set of codes 0-255 for a single-byte font, the
// Shift-JIS set for a Shift-JIS font (none here: no resource module is loaded), kerning
// pairs only when the font has some; a face outside the reported ones answers none.
TEST_F(DeviceTextTest, TheFontTreeAnswersByCharacterSet) {
    ASSERT_TRUE(CreateSharedGlyphSet());
    AddDeviceFont(0, 0);
    EXPECT_EQ(QueryDeviceFontTree(pdev_.get(), 0, 1, QFT_GLYPHSET, nullptr), GetSharedGlyphSet());
    EXPECT_EQ(QueryDeviceFontTree(pdev_.get(), 0, 1, QFT_KERNPAIRS, nullptr), nullptr);
    EXPECT_EQ(QueryDeviceFontTree(pdev_.get(), 0, 1, 1, nullptr), nullptr);
    SetLastError(0);
    ULONG_PTR id = 7;
    EXPECT_EQ(QueryDeviceFontTree(pdev_.get(), 0, 2, QFT_GLYPHSET, &id), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(id, 0u);
    pdev_->fonts->fonts[0].ifi.jWinCharSet = 0x80;
    EXPECT_EQ(QueryDeviceFontTree(pdev_.get(), 0, 1, QFT_GLYPHSET, nullptr), nullptr);
    DestroySharedGlyphSet();
}

}  // namespace
}  // namespace kelv::graphics
