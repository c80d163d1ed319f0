// String and font objects as DrvTextOut meets them: runs of a string, the transform,
// and TrueType realisations from the host's free fonts (outlines with their quadratic
// pieces raised to cubics, 1-bit rows, a new number per realisation), bad font bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text_objects.h"
#include "testing/root_fixture.h"
#include "testing/ttf_writer.h"

namespace kelv::platform {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = kelv::testing::ReadWholeFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(StringObject, PositionsWholeOrInRuns) {
    StringObjectSpec spec;
    spec.text = u"abcde";
    for (LONG i = 0; i < 5; ++i) spec.positions.push_back(GLYPHPOS{static_cast<HGLYPH>(i), nullptr, POINTL{i * 10, 7}});
    spec.run_length = 2;
    STROBJ* s = CreateStringObject(spec);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pgp, nullptr);
    EXPECT_EQ(s->cGlyphs, 5u);
    std::vector<ULONG> counts;
    STROBJ_vEnumStart(s);
    BOOL more = TRUE;
    while (more) {
        ULONG n = 0;
        GLYPHPOS* p = nullptr;
        more = STROBJ_bEnum(s, &n, &p);
        counts.push_back(n);
        if (n != 0) {
            EXPECT_EQ(p[0].ptl.x, static_cast<LONG>(10 * (counts.size() - 1) * 2));
        }
    }
    EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1}));
    DeleteStringObject(s);
}

TEST(FontObject, TransformMapsFontUnitsToDevicePixels) {
    FontObjectSpec spec;
    spec.transform = XFORML{0.05f, 0, 0, -0.05f, 0, 0};
    FONTOBJ* font = CreateFontObject(spec);
    POINTL em{0, 1000}, out{};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(font), XF_LTOFX, 1, &em, &out));
    EXPECT_EQ(out.y, -800);  // 50 pixels up, in 28.4
    ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(font), XF_LTOL, 1, &em, &out));
    EXPECT_EQ(out.y, -50);
    EXPECT_FALSE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(font), 1, 1, &em, &out));
    EXPECT_EQ(FONTOBJ_pifi(font), nullptr);  // no metrics given
    DeleteFontObject(font);
}

// At 2048 pixels to the em of a 2048-unit face, one font unit is one pixel, so every
// outline point lies on a whole pixel (a multiple of 16 in 28.4).
TEST(FontObject, TrueTypeOutlinesAreCubicAndRowsAreBytes) {
    std::string why;
    FONTOBJ* a = CreateFontObjectFromBytes(ReadBytes(kDejaVu), 2048, &why);
    ASSERT_NE(a, nullptr) << why;
    FONTOBJ* b = CreateFontObjectFromBytes(ReadBytes(kDejaVu), 24, &why);
    ASSERT_NE(b, nullptr) << why;
    EXPECT_NE(a->iUniq, b->iUniq);
    const IFIMETRICS* ifi = FONTOBJ_pifi(a);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    EXPECT_EQ(ifi->usWinWeight, 400);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName)),
              u"DejaVu Sans");

    struct Case {
        char16_t c;
        bool curves;
    };
    for (const Case& k : {Case{u'l', false}, Case{u'o', true}}) {
        SCOPED_TRACE(static_cast<char>(k.c));
        HGLYPH g = GlyphOfCharacter(a, k.c);
        ASSERT_NE(g, 0u);
        void* data = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(a, FO_PATHOBJ, 1, &g, &data), 1u);
        PATHOBJ* path = static_cast<GLYPHDATA*>(data)->gdf.ppo;
        PATHOBJ_vEnumStart(path);
        PATHDATA run{};
        BOOL more = TRUE;
        bool curves = false;
        int figures = 0;
        while (more) {
            more = PATHOBJ_bEnum(path, &run);
            if (run.flags & PD_BEGINSUBPATH) ++figures;
            const ULONG rest = run.count - ((run.flags & PD_BEGINSUBPATH) ? 1 : 0);
            if (run.flags & PD_BEZIERS) {
                curves = true;
                EXPECT_EQ(rest % 3, 0u);
            }
            if (!(run.flags & PD_BEZIERS))
                for (ULONG i = 0; i < run.count; ++i) {
                    EXPECT_EQ(run.pptfx[i].x % 16, 0);
                    EXPECT_EQ(run.pptfx[i].y % 16, 0);
                }
            if (run.flags & PD_ENDSUBPATH) {
                EXPECT_TRUE(run.flags & PD_CLOSEFIGURE);
            }
        }
        EXPECT_EQ(curves, k.curves);
        EXPECT_EQ(figures, k.c == u'o' ? 2 : 1);  // the bowl's outside and inside
    }
    // 'l' at 24 pixels: a bar a couple of pixels wide, rows of whole bytes.
    HGLYPH l = GlyphOfCharacter(b, u'l');
    void* data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(b, FO_GLYPHBITS, 1, &l, &data), 1u);
    const GLYPHBITS* bits = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    EXPECT_GE(bits->sizlBitmap.cy, 16);
    EXPECT_LE(bits->sizlBitmap.cx, 8);
    EXPECT_LT(bits->ptlOrigin.y, 0);  // above the baseline
    EXPECT_NE(bits->aj[0], 0);
    DeleteFontObjectFromBytes(a);
    DeleteFontObjectFromBytes(b);
}

// A damaged font's glyph that spans thousands of ems has an outline but no bitmap (the
// rasterizer would take minutes); a glyph of the same font within its em has both.
TEST(FontObject, AGlyphFarLargerThanItsEmHasNoBitmap) {
    using kelv::testing::TtfGlyph;
    const TtfGlyph normal{u'a', 500, {{{0, 0}, {400, 0}, {400, 700}, {0, 700}}}};
    const TtfGlyph huge{u'b', 500, {{{-32000, -32000}, {32000, -32000}, {32000, 32000}, {-32000, 32000}}}};
    const std::vector<uint8_t> bytes = kelv::testing::WriteTinyTrueType(1000, {normal, huge});
    std::string why;
    FONTOBJ* font = CreateFontObjectFromBytes(bytes, 24, &why);
    ASSERT_NE(font, nullptr) << why;
    void* data = nullptr;
    HGLYPH a = 1, b = 2;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &a, &data), 1u);
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &b, &data), 0u);
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &b, &data), 1u);
    DeleteFontObjectFromBytes(font);
}

TEST(FontObject, BytesThatAreNoFontAreRefusedWithAReason) {
    std::string why;
    EXPECT_EQ(CreateFontObjectFromBytes({}, 24, &why), nullptr);
    EXPECT_FALSE(why.empty());
    std::vector<uint8_t> cut = ReadBytes(kDejaVu);
    cut.resize(64);
    why.clear();
    EXPECT_EQ(CreateFontObjectFromBytes(cut, 24, &why), nullptr);
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace kelv::platform
