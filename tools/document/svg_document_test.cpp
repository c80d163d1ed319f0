// The SVG page reader: what it takes from a page and how it reports a page it cannot read.
#include "document/svg_document.h"

#include <gtest/gtest.h>

#include "testing/root_fixture.h"

namespace kelv::document {
namespace {

class SvgDocumentTest : public kelv::testing::RootTest {
  protected:
    std::string Page(const std::string& name, const std::string& text) {
        WriteHostFile(name, text);
        return root() + "/" + name;
    }
};

TEST_F(SvgDocumentTest, ReadsRectsColoursLengthsAndPageSettings) {
    const std::string path = Page("p.svg",
                                  "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' "
                                  "kelv:set='270=1 7=2'>\n"
                                  "  <rect x='10' y='20' width='1in' height='25.4mm' fill='#f00'/>\n"
                                  "  <rect width='5' height='6' fill='none'/>\n"
                                  "  <rect width='5' height='6' fill='#102030'/>\n"
                                  "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    ASSERT_EQ(page.shapes.size(), 3u);
    const SvgShape& first = page.shapes[0];
    EXPECT_EQ(first.kind, SvgShapeKind::kRect);
    ASSERT_EQ(first.figures.size(), 1u);
    EXPECT_DOUBLE_EQ(first.figures[0].start.x, 10);
    EXPECT_DOUBLE_EQ(first.figures[0].start.y, 20);
    ASSERT_EQ(first.figures[0].segments.size(), 3u);
    EXPECT_DOUBLE_EQ(first.figures[0].segments[1].points[0].x, 106);  // 1 inch is 96 units
    EXPECT_DOUBLE_EQ(first.figures[0].segments[1].points[0].y, 116);
    EXPECT_TRUE(first.figures[0].closed);
    EXPECT_EQ(first.paint.fill_color, RGB(255, 0, 0));
    EXPECT_EQ(first.line, 2);
    EXPECT_FALSE(page.shapes[1].paint.fill);  // fill none: nothing to paint
    EXPECT_EQ(page.shapes[2].paint.fill_color, RGB(0x10, 0x20, 0x30));
    const std::vector<std::pair<std::string, std::string>> settings{{"270", "1"}, {"7", "2"}};
    EXPECT_EQ(page.settings, settings);
}

// Runs of one text follow one another along the line: each starts where the one before
// it ends (Liberation Mono advances 0.6 em: 6 units a character at size 10), unless it
// gives its own x. Each run keeps its element's line.
TEST_F(SvgDocumentTest, TextRunsFollowOneAnother) {
    const std::string path = Page("t.svg",
                                  "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                                  "  <text x='10' y='20' font-family='Liberation Mono' font-size='10'>ab"
                                  "<tspan>cde</tspan>f<tspan x='100'>g</tspan>h</text>\n"
                                  "  <text x='5' y='40'>one run</text>\n"
                                  "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    ASSERT_EQ(page.texts.size(), 6u);
    const double expected[] = {10, 22, 40, 100, 106, 5};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(page.texts[i].x, expected[i], 0.2) << i;
    EXPECT_EQ(page.texts[2].text, u"f");
    EXPECT_EQ(page.texts[1].line, 2);
    EXPECT_EQ(page.texts[5].line, 3);
}

TEST_F(SvgDocumentTest, MalformedPagesNameFileLineAndColumn) {
    const struct {
        const char* text;
        const char* expected;  // after "file:"
    } cases[] = {
        {"<svg>\n  <rect width='4'\n</svg>", ":3:1: Error parsing start element tag"},
        {"<svg>\n<rect width='4' height='x'/></svg>", ":2:1: rect height \"x\" is not a length"},
        {"<svg>\n\n  <rect width='-4' height='3'/></svg>", ":3:3: rect with a negative width or height"},
        {"<svg><rect width='4' height='3' fill='#12'/></svg>", ":1:6: rect fill \"#12\" is not a colour"},
        {"<page/>", ":1:1: the root element is not svg"},
        {"<svg kelv:set='270'/>", ":1:1: kelv:set expects ITEM=VALUE"},
        {"<svg>\n <path d='M 0 0 L 5'/></svg>", ":2:2: path d: command 'L' lacks its numbers"},
        {"<svg><path d='M 0 0 X 5 5'/></svg>", ":1:6: path d: unknown command 'X'"},
        {"<svg><path d='10 10'/></svg>", ":1:6: path d: numbers without a command"},
        {"<svg><g transform='spin(3)'/></svg>", ":1:6: transform \"spin(3)\" is not understood"},
        {"<svg><circle r='-1'/></svg>", ":1:6: circle with a negative radius"},
        {"<svg><polygon points='1 2 3'/></svg>", ":1:6: polygon points \"1 2 3\" are not pairs of numbers"},
        {"<svg><rect width='4' height='3' kelv:hatch='wavy'/></svg>", ":1:6: rect kelv:hatch \"wavy\" is not understood"},
        {"<svg viewBox='0 0 0 5'/>", ":1:1: viewBox \"0 0 0 5\" is not four numbers"},
        {"<svg>\n<rect width='4' height='3' clip-path='url(#nowhere)'/></svg>", ":2: clipPath \"nowhere\" is not defined"},
        {"<svg><clipPath/></svg>", ":1:6: clipPath without id"},
        {"<svg><pattern id='p'><rect width='1' height='1'/></pattern></svg>", ":1:6: pattern without an image tile"},
        {"", ":1:1: "},
    };
    for (const auto& c : cases) {
        const std::string path = Page("bad.svg", c.text);
        SvgPage page;
        std::string error;
        EXPECT_FALSE(LoadSvgPage(path, &page, &error)) << c.text;
        EXPECT_EQ(error.rfind(path + c.expected, 0), 0u) << c.text << " gave " << error;
    }
    SvgPage page;
    std::string error;
    EXPECT_FALSE(LoadSvgPage(root() + "/missing.svg", &page, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// Paths in every command, absolute and relative, with arcs and quadratics as cubics,
// in page units after the transforms of their groups.
TEST_F(SvgDocumentTest, PathsTransformsAndInheritedPaint) {
    const std::string path = Page(
        "p.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100' viewBox='0 0 100 50'>\n"
        "  <g transform='translate(10 0)' stroke='blue' stroke-width='3' fill-rule='evenodd'>\n"
        "    <path d='M0 0 h10 v10 H0 z m20 0 l5 5 c1 1 2 2 3 3 s4 4 5 5 q1 1 2 2 t3 3 a5 5 0 0 1 10 0 Z'\n"
        "          fill='none' stroke-linejoin='round'/>\n"
        "    <circle cx='0' cy='0' r='5' transform='scale(2)'/>\n"
        "  </g>\n"
        "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    ASSERT_EQ(page.shapes.size(), 2u);
    const SvgShape& p = page.shapes[0];
    ASSERT_EQ(p.figures.size(), 2u);
    // viewBox doubles the units, the group moves 10 units right.
    EXPECT_DOUBLE_EQ(p.figures[0].start.x, 20);
    EXPECT_DOUBLE_EQ(p.figures[0].segments[0].points[0].x, 40);  // h10
    EXPECT_DOUBLE_EQ(p.figures[0].segments[1].points[0].y, 20);  // v10
    EXPECT_TRUE(p.figures[0].closed);
    // m20 0 after the close starts from the figure's start point.
    EXPECT_DOUBLE_EQ(p.figures[1].start.x, 60);
    std::vector<bool> curves;
    for (const SvgSegment& s : p.figures[1].segments) curves.push_back(s.curve);
    EXPECT_EQ(curves, (std::vector<bool>{false, true, true, true, true, true, true}));
    const SvgSegment& arc_end = p.figures[1].segments.back();
    EXPECT_NEAR(arc_end.points[2].x, 2 * (10 + 20 + 5 + 3 + 5 + 2 + 3 + 10), 1e-9);
    EXPECT_TRUE(p.figures[1].closed);
    EXPECT_FALSE(p.paint.fill);
    EXPECT_TRUE(p.paint.stroke);
    EXPECT_DOUBLE_EQ(p.paint.stroke_width, 6);
    EXPECT_EQ(p.paint.line_join, PS_JOIN_ROUND);
    EXPECT_TRUE(p.paint.even_odd);
    // The circle scaled twice more: a stroke of the group's 3 units is 12 page units.
    const SvgShape& c = page.shapes[1];
    EXPECT_EQ(c.kind, SvgShapeKind::kEllipse);
    EXPECT_DOUBLE_EQ(c.figures[0].start.x, 40);
    EXPECT_DOUBLE_EQ(c.paint.stroke_width, 12);
    EXPECT_TRUE(c.axis_aligned);
}

TEST_F(SvgDocumentTest, WhatIsNotDrawnIsNamedWithItsLine) {
    const std::string path = Page("w.svg",
                                  "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' onload='x()'>\n"
                                  "  <rect width='4' height='4' opacity='0.5' kelv:rop='7'/>\n"
                                  "  <text>t</text>\n"
                                  "  <foreignObject/>\n"
                                  "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    const std::vector<std::string> expected{
        path + ":1: <svg> attribute \"onload\" is not drawn", path + ":2: <rect> attribute \"opacity\" is not drawn",
        path + ":4: <foreignObject> is not drawn"};
    EXPECT_EQ(page.warnings, expected);
    ASSERT_EQ(page.shapes.size(), 1u);
    EXPECT_EQ(page.shapes[0].paint.rop2, 7);
    ASSERT_EQ(page.texts.size(), 1u);  // text is read as a run of its own
    EXPECT_EQ(page.texts[0].text, u"t");
}

}  // namespace
}  // namespace kelv::document
