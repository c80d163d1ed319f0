// The SVG page reader: what it takes from a page and how it reports a page it cannot read.
#include "document/svg_document.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <zlib.h>

#include "../svg_internal.h"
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
        {"<page/>", ":1:1: the root element is not svg"},
        {"<svg kelv:set='270'/>", ":1:1: kelv:set expects ITEM=VALUE"},
        {"<svg>\n <path d='M 0 0 L 5'/></svg>", ":2:2: path d: command 'L' lacks its numbers"},
        {"<svg><path d='M 0 0 X 5 5'/></svg>", ":1:6: path d: unknown command 'X'"},
        {"<svg><path d='10 10'/></svg>", ":1:6: path d: numbers without a command"},
        {"<svg><g transform='spin(3)'/></svg>", ":1:6: transform \"spin(3)\" is not understood"},
        {"<svg><circle r='-1'/></svg>", ":1:6: circle with a negative radius"},
        {"<svg><polygon points='1 2 3'/></svg>", ":1:6: polygon points \"1 2 3\" are not pairs of numbers"},
        {"<svg><rect width='4' height='3' kelv:hatch='wavy'/></svg>",
         ":1:6: rect kelv:hatch \"wavy\" is not understood"},
        {"<svg viewBox='0 0 0 5'/>", ":1:1: viewBox \"0 0 0 5\" is not four numbers"},
        {"<svg>\n<rect width='4' height='3' clip-path='url(#nowhere)'/></svg>",
         ":2: clipPath \"nowhere\" is not defined"},
        {"<svg><clipPath/></svg>", ":1:6: clipPath without id"},
        {"<svg><pattern id='p'><rect width='1' height='1'/></pattern></svg>",
         ":1:6: pattern without an image tile"},
        {"", ":1:1: "},
        {"<svg><polygon points='1 2'/></svg>",
         ":1:6: polygon points \"1 2\" are one point: a polygon needs two or more"},
        {"<svg><linearGradient id='g'/><rect width='4' height='3' stroke='url(#g)'/></svg>",
         ":1:30: rect stroke \"url(#g)\": gradients are not supported"},
        {"<svg>\n<rect x='2e6' width='4' height='3'/></svg>",
         ":2:1: rect reaches 2000000 page units, beyond the 1048576 either way a page's coordinates are "
         "printed within"},
        {"<svg><g transform='scale(1e300)'><circle r='1e300'/></g></svg>",
         ":1:34: circle reaches inf page units"},
        {"GIF89a\x01\x00", ":1:1: the file is not XML: an SVG page starts with '<'"},
        {"\n  {\"page\": 1}", ":2:3: the file is not XML"},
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
    // A run longer than one text call prints is named with its element and the limit.
    EXPECT_FALSE(LoadSvgPage(Page("long.svg", "<svg>\n<text>" + std::string(70000, 'a') + "</text></svg>"), &page, &error));
    EXPECT_NE(error.find("long.svg:2:1: text holds a run of 70000 characters, more than the 65536 a run is printed with"),
              std::string::npos)
        << error.substr(0, 300);
    // Groups of 16 uses of the group below, four levels deep, copy 16^4 = 65536 rects:
    // refused past 32768 copies, where 16^3 = 4096 print.
    const auto nested = [](int levels) {
        std::string text = "<svg><defs><g id='g0'><rect width='1' height='1'/></g>";
        for (int level = 1; level <= levels; ++level) {
            text += "<g id='g" + std::to_string(level) + "'>";
            for (int i = 0; i < 16; ++i) text += "<use href='#g" + std::to_string(level - 1) + "'/>";
            text += "</g>";
        }
        return text + "</defs><use href='#g" + std::to_string(levels) + "'/></svg>";
    };
    EXPECT_FALSE(LoadSvgPage(Page("copies.svg", nested(4)), &page, &error));
    EXPECT_NE(error.find(": use elements copy more than 32768 elements"), std::string::npos) << error;
    ASSERT_TRUE(LoadSvgPage(Page("copies.svg", nested(3)), &page, &error)) << error;
    EXPECT_EQ(page.shapes.size(), 4096u);
}

// What text does not draw is named: its outline (once for the page), and the spacing
// and baseline attributes, as their style-property forms are.
TEST_F(SvgDocumentTest, TextStrokeAndSpacingAttributesAreNamed) {
    const std::string path =
        Page("spacing.svg",
             "<svg>\n"
             "<text x='1' y='9' stroke='red' letter-spacing='3'>a</text>\n"
             "<g stroke='blue'><text x='1' y='19'>b<tspan baseline-shift='super'>2</tspan></text></g>\n"
             "<text x='1' y='29' word-spacing='4' stroke='none'>c d</text>\n"
             "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    const std::vector<std::string> expected{
        path + ":2: <text> attribute \"letter-spacing\" is not drawn",
        path + ":3: <tspan> attribute \"baseline-shift\" is not drawn",
        path + ":4: <text> attribute \"word-spacing\" is not drawn",
        path + ":2: text stroke on 3 elements: the text is drawn without its outline"};
    EXPECT_EQ(page.warnings, expected);
}

// One nesting limit holds for elements in the file and through use elements, and the
// message names it: 200 groups deep print; a chain of uses through 200 groups does not.
TEST_F(SvgDocumentTest, OneNestingLimitNamedInTheMessage) {
    std::string deep = "<svg>\n";
    for (int i = 0; i < 200; ++i) deep += "<g>";
    deep += "<rect width='1' height='1'/>";
    for (int i = 0; i < 200; ++i) deep += "</g>";
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(Page("deep.svg", deep + "</svg>"), &page, &error)) << error;
    EXPECT_EQ(page.shapes.size(), 1u);
    std::string chain = "<svg><defs><g id='g0'><rect width='1' height='1'/></g>";
    for (int i = 1; i <= 200; ++i)
        chain += "<g id='g" + std::to_string(i) + "'><use href='#g" + std::to_string(i - 1) + "'/></g>";
    EXPECT_FALSE(LoadSvgPage(Page("chain.svg", chain + "</defs><use href='#g200'/></svg>"), &page, &error));
    EXPECT_NE(error.find(" nests more than 256 elements deep"), std::string::npos) << error;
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

// Elements of another vocabulary (d:test) are left out without a word, as SVG ignores them;
// a style sheet deep in defs styles the page.
TEST_F(SvgDocumentTest, WhatIsNotDrawnIsNamedWithItsLine) {
    const std::string path = Page("w.svg",
                                  "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' onload='x()'>\n"
                                  "  <rect width='4' height='4' opacity='0.5' kelv:rop='7'/>\n"
                                  "  <text>t</text>\n"
                                  "  <foreignObject/>\n"
                                  "  <d:test xmlns:d='urn:description'><d:p>about</d:p></d:test>\n"
                                  "  <defs><defs><style>rect { fill: red }</style></defs></defs>\n"
                                  "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    const std::vector<std::string> expected{path + ":1: <svg> attribute \"onload\" is not drawn",
                                            path + ":4: <foreignObject> is not drawn",
                                            path + ":2: opacity on 1 element: drawn opaque"};
    EXPECT_EQ(page.warnings, expected);
    ASSERT_EQ(page.shapes.size(), 1u);
    EXPECT_EQ(page.shapes[0].paint.rop2, 7);
    EXPECT_EQ(page.shapes[0].paint.fill_color, RGB(255, 0, 0));
    ASSERT_EQ(page.texts.size(), 1u);  // text is read as a run of its own
    EXPECT_EQ(page.texts[0].text, u"t");
}

// Values SVG ignores are ignored, each element's named once in a warning, and the
// rest of the page is drawn: rgba() and hsla() colours with their alpha drawn opaque (as
// opacity is), a negative font size and a miter limit below 1 keep what was inherited;
// a font size of 0 is one, whose text is not drawn.
TEST_F(SvgDocumentTest, ValuesSvgIgnoresAreIgnoredWithAWarning) {
    const std::string path =
        Page("ignored.svg",
             "<svg xmlns='http://www.w3.org/2000/svg'>\n"
             "  <rect width='4' height='4' fill='rgba(255, 0, 0, 0.5)' stroke='hsla(120, 100%, 25%, 1)'/>\n"
             "  <g font-size='20'><text font-size='0'>t</text><text font-size='-1'>u</text></g>\n"
             "  <path d='M0 0 L9 9' stroke='black' stroke-miterlimit='0.0000000' font-size='-2'/>\n"
             "  <rect width='4' height='4' fill='hsl(240, 100%, 50%)' stroke='rgba(0,0,255,40%)'/>\n"
             "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    const std::vector<std::string> expected{
        path + ":3: <text> font-size \"-1\" is not a positive length: ignored, as SVG ignores such a value",
        path +
            ":4: <path> stroke-miterlimit \"0.0000000\" is less than 1; font-size \"-2\" is not a positive "
            "length: "
            "ignored, as SVG ignores such values",
        path + ":2: opacity on 2 elements: drawn opaque"};
    EXPECT_EQ(page.warnings, expected);
    ASSERT_EQ(page.shapes.size(), 3u);
    EXPECT_EQ(page.shapes[0].paint.fill_color, RGB(255, 0, 0));
    EXPECT_EQ(page.shapes[0].paint.stroke_color, RGB(0, 128, 0));  // lightness 25%: 255 / 2 of green
    EXPECT_DOUBLE_EQ(page.shapes[1].paint.miter_limit, 4);
    EXPECT_EQ(page.shapes[2].paint.fill_color, RGB(0, 0, 255));
    ASSERT_EQ(page.texts.size(), 2u);
    EXPECT_DOUBLE_EQ(page.texts[0].size, 0);
    EXPECT_DOUBLE_EQ(page.texts[1].size, 20);
}

// A presentation value that is not one (a length, a colour, a list) is ignored with
// one warning for its element, and the element keeps what it inherited; colours are
// read in CSS's forms: #RGBA, #RRGGBBAA, space-separated rgb() and hsl() with an
// alpha after a slash, hue angles with their unit.
TEST_F(SvgDocumentTest, InvalidPresentationValuesAreIgnoredAndCssColoursRead) {
    const std::string path =
        Page("values.svg",
             "<svg xmlns='http://www.w3.org/2000/svg'>\n"
             "<g fill='blue' stroke='lime' stroke-width='2' font-size='12'>\n"
             "<rect width='4' height='4' fill='bluish' stroke-width='-3' stroke-dasharray='4 x'/>\n"
             "<text font-size='abc' fill='#12'>t</text>\n"
             "<rect width='4' height='4' style='stroke-width: 1px; stroke-width: wide; fill: none; fill: "
             "#ff000080'/>\n"
             "<rect width='4' height='4' fill='hsl(60deg 100% 50%)' stroke='rgb(0 128 0 / 50%)'/>\n"
             "<rect width='4' height='4' fill='#0f08' stroke='hsl(0.5turn, 100%, 50%)'/>\n"
             "</g></svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(path, &page, &error)) << error;
    const std::vector<std::string> expected{
        path +
            ":3: <rect> fill \"bluish\" is not a colour; stroke-width \"-3\" is not understood; "
            "stroke-dasharray "
            "\"4 x\" is not understood: ignored, as SVG ignores such values",
        path +
            ":4: <text> font-size \"abc\" is not a positive length; fill \"#12\" is not a colour: ignored, "
            "as SVG "
            "ignores such values",
        path + ":5: <rect> stroke-width \"wide\" is not understood: ignored, as SVG ignores such a value",
        path + ":5: opacity on 3 elements: drawn opaque",
        path + ":4: text stroke on 1 element: the text is drawn without its outline"};
    EXPECT_EQ(page.warnings, expected);
    ASSERT_EQ(page.shapes.size(), 4u);
    EXPECT_EQ(page.shapes[0].paint.fill_color, RGB(0, 0, 255));
    EXPECT_DOUBLE_EQ(page.shapes[0].paint.stroke_width, 2);
    EXPECT_TRUE(page.shapes[0].paint.dashes.empty());
    EXPECT_EQ(page.shapes[1].paint.fill_color, RGB(255, 0, 0));
    EXPECT_TRUE(page.shapes[1].paint.fill);
    EXPECT_DOUBLE_EQ(page.shapes[1].paint.stroke_width, 1);
    EXPECT_EQ(page.shapes[2].paint.fill_color, RGB(255, 255, 0));
    EXPECT_EQ(page.shapes[2].paint.stroke_color, RGB(0, 128, 0));
    EXPECT_EQ(page.shapes[3].paint.fill_color, RGB(0, 255, 0));
    EXPECT_EQ(page.shapes[3].paint.stroke_color, RGB(0, 255, 255));
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_DOUBLE_EQ(page.texts[0].size, 12);
    EXPECT_EQ(page.texts[0].fill, RGB(0, 0, 255));
}

// A compressed page (.svgz) is read through zlib; one cut short says so.
TEST_F(SvgDocumentTest, CompressedPagesAreRead) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg'>\n<rect width='4' height='3'/>\n</svg>\n";
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(Page("page.svgz", packed), &page, &error)) << error;
    ASSERT_EQ(page.shapes.size(), 1u);
    EXPECT_EQ(page.shapes[0].line, 2);
    const std::string cut = Page("cut.svgz", packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(LoadSvgPage(cut, &page, &error));
    EXPECT_EQ(error.rfind(cut + ": the compressed page is damaged or cut short", 0), 0u) << error;
}

// A page file is read whole whatever size it showed when asked. The kernel's own files
// show none for their bytes, or a page's worth for a few, as a file that grew or shrank
// after its size was taken does.
TEST_F(SvgDocumentTest, PageFilesAreReadWholeWhateverSizeTheyShowed) {
    const auto streamed = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string big;  // more than the first read's room past a file shown as empty
    for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i) + ' ';
    struct Case {
        std::string path, expected;
    };
    std::vector<Case> cases = {
        {Page("empty.svg", ""), ""},
        {Page("small.svg", "<svg/>"), "<svg/>"},
        {Page("big.svg", big), big},
        {"/proc/self/cmdline", streamed("/proc/self/cmdline")},  // shown as empty
    };
    ASSERT_FALSE(cases.back().expected.empty());
    const std::string shrunk = "/sys/devices/system/cpu/online";  // shown as 4096 bytes
    struct stat st {};
    if (stat(shrunk.c_str(), &st) == 0 && st.st_size > 64) {
        cases.push_back({shrunk, streamed(shrunk)});
        ASSERT_FALSE(cases.back().expected.empty());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "left over", error;
        ASSERT_TRUE(svg::ReadPageFile(c.path, &text, &error)) << error;
        EXPECT_EQ(text, c.expected);
    }
}

SvgPage LoadOrFail(const std::string& text, SvgPoint printable = kDefaultPrintable) {
    SvgPage page;
    std::string error;
    EXPECT_TRUE(LoadSvgText("t.svg", text, &page, &error, printable)) << error;
    return page;
}

// The corners of a figure of straight lines, in page units.
std::vector<std::pair<double, double>> Corners(const SvgFigure& f) {
    std::vector<std::pair<double, double>> out{{f.start.x, f.start.y}};
    for (const SvgSegment& s : f.segments) out.emplace_back(s.points.back().x, s.points.back().y);
    return out;
}

// SVG's stroke defaults are butt caps and miter joins; shapes of no size, a path
// without d and hidden content draw nothing, while a visible child of a hidden group
// draws.
TEST(SvgPaintTest, DefaultsZeroSizesAndHiddenContent) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<path d='M0 0 L10 0 L10 10' stroke='red' stroke-width='4' fill='none'/>\n"
        "<rect width='0' height='5'/><rect width='5' height='0'/><circle r='0'/><ellipse rx='3' ry='0'/><path/>\n"
        "<g display='none'><rect width='5' height='5'/></g>\n"
        "<rect width='5' height='5' style='display: none'/>\n"
        "<g visibility='hidden'><rect width='1' height='1'/><rect width='2' height='2' visibility='visible'/></g>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 2u);
    EXPECT_EQ(page.shapes[0].paint.line_cap, PS_ENDCAP_FLAT);
    EXPECT_EQ(page.shapes[0].paint.line_join, PS_JOIN_MITER);
    EXPECT_DOUBLE_EQ(page.shapes[1].figures[0].segments[1].points[0].x, 2);  // the visible child
    EXPECT_TRUE(page.warnings.empty()) << page.warnings[0];
}

// Lengths in every unit; percentages of the viewport (the printable area for the
// root's own 100%); colours in every form SVG has.
TEST(SvgPaintTest, LengthsAndColours) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%' viewBox='0 0 100 50' color='#123456'>\n"
        "<rect x='10%' y='50%' width='1pc' height='1cm' fill='transparent' stroke='currentColor'/>\n"
        "<rect x='2em' y='1ex' width='72pt' height='25.4mm' font-size='10' fill='rgb(100%, 0%, 50%)'/>\n"
        "<rect width='1in' height='1' fill='LightGoldenrodYellow' stroke='inherit'/>\n"
        "</svg>\n",
        SvgPoint{200, 100});
    ASSERT_EQ(page.shapes.size(), 3u);
    // The viewBox of 100 x 50 fills 200 x 100: every unit is 2 page units.
    EXPECT_EQ(Corners(page.shapes[0].figures[0]),
              (std::vector<std::pair<double, double>>{{20, 50}, {52, 50}, {52, 50 + 2 * 96 / 2.54}, {20, 50 + 2 * 96 / 2.54}}));
    EXPECT_FALSE(page.shapes[0].paint.fill);
    EXPECT_TRUE(page.shapes[0].paint.stroke);
    EXPECT_EQ(page.shapes[0].paint.stroke_color, RGB(0x12, 0x34, 0x56));
    const SvgFigure& second = page.shapes[1].figures[0];
    EXPECT_DOUBLE_EQ(second.start.x, 40);                      // 2em of 10
    EXPECT_DOUBLE_EQ(second.start.y, 10);                      // 1ex: half an em
    EXPECT_DOUBLE_EQ(second.segments[1].points[0].x, 40 + 192);  // 72pt is an inch
    EXPECT_DOUBLE_EQ(second.segments[1].points[0].y, 10 + 192);
    EXPECT_EQ(page.shapes[1].paint.fill_color, RGB(255, 0, 128));
    EXPECT_EQ(page.shapes[2].paint.fill_color, RGB(250, 250, 210));
    EXPECT_FALSE(page.shapes[2].paint.stroke);  // inherit: the root strokes nothing

    const struct {
        const char* text;
        bool ok, painted;
        COLORREF color;
    } colours[] = {{"#abc", true, true, RGB(0xAA, 0xBB, 0xCC)}, {"#A0B0C0", true, true, RGB(0xA0, 0xB0, 0xC0)},
                   {"rgb(1,2,3)", true, true, RGB(1, 2, 3)},   {"rgb( 300 , -5 , 0 )", true, true, RGB(255, 0, 0)},
                   {"none", true, false, 0},                   {"transparent", true, false, 0},
                   {"yellowgreen", true, true, RGB(154, 205, 50)}, {"aliceblue", true, true, RGB(240, 248, 255)},
                   {"currentColor", true, true, RGB(9, 8, 7)},  {"#12", false, false, 0},
                   {"rgb(1,2)", false, false, 0},              {"reddish", false, false, 0}};
    for (const auto& c : colours) {
        COLORREF got = 0;
        bool painted = false;
        EXPECT_EQ(svg::ParseColor(c.text, RGB(9, 8, 7), &got, &painted), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(painted, c.painted) << c.text;
        if (c.painted) {
            EXPECT_EQ(got, c.color) << c.text;
        }
    }
    ASSERT_EQ(svg::kNamedColorCount, 147u);
    for (size_t i = 1; i < svg::kNamedColorCount; ++i)
        EXPECT_LT(std::string(svg::kNamedColors[i - 1].name), svg::kNamedColors[i].name);
}

// Dash lengths are kept (an odd list twice) and scaled with the shape; the offset too.
TEST(SvgPaintTest, DashesKeepTheirLengths) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<g transform='scale(2)' stroke='black' stroke-dasharray='5, 3 1' stroke-dashoffset='2'>\n"
        "<line x2='100'/><line x2='100' stroke-dasharray='none'/><line x2='100' stroke-dasharray='0 0'/></g>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 3u);
    EXPECT_EQ(page.shapes[0].paint.dashes, (std::vector<double>{10, 6, 2, 10, 6, 2}));
    EXPECT_DOUBLE_EQ(page.shapes[0].paint.dash_offset, 4);
    EXPECT_TRUE(page.shapes[1].paint.dashes.empty());
    EXPECT_TRUE(page.shapes[2].paint.dashes.empty());  // all zero: solid
}

// Clips in the user space of the element that names them, in its bounding box for
// objectBoundingBox, and on groups for everything they draw.
TEST(SvgPaintTest, ClipsFollowTheElementThatUsesThem) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<defs><clipPath id='c'><rect width='10' height='10'/></clipPath>\n"
        "<clipPath id='b' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath></defs>\n"
        "<rect width='50' height='50' transform='translate(100 0)' clip-path='url(#c)'/>\n"
        "<g clip-path='url(#b)'><rect x='20' width='40' height='10'/><rect x='20' y='10' width='40' height='10'/></g>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 3u);
    ASSERT_EQ(page.shapes[0].clips.size(), 1u);
    EXPECT_EQ(Corners(page.shapes[0].clips[0].figures[0]),
              (std::vector<std::pair<double, double>>{{100, 0}, {110, 0}, {110, 10}, {100, 10}}));
    // The group's box is 20..60 x 0..20: its left half clips both rectangles.
    for (int i = 1; i < 3; ++i) {
        ASSERT_EQ(page.shapes[i].clips.size(), 1u);
        EXPECT_EQ(Corners(page.shapes[i].clips[0].figures[0]),
                  (std::vector<std::pair<double, double>>{{20, 0}, {40, 0}, {40, 20}, {20, 20}}));
    }
}

// Text takes what its groups and its style hand down, collapses white space, is
// aligned by text-anchor and keeps its place among the shapes.
TEST(SvgPaintTest, TextInheritsCollapsesAnchorsAndKeepsItsPlace) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<rect width='5' height='5'/>\n"
        "<g fill='blue' font-size='20' font-family='Liberation Serif' font-weight='bold'>\n"
        "  <text x='100' y='50' style='font-style: italic; text-anchor: middle'>\n"
        "    Hello\n     world  </text>\n"
        "  <text x='0' y='90' style='font: italic bold 12px/14px \"DejaVu Sans\", sans-serif'>a<tspan dx='5' "
        "fill='red' text-decoration='underline'>b</tspan></text>\n"
        "  <text xml:space='preserve' x='10 20' y='120'>a\tb  </text>\n"
        "</g>\n"
        "<rect width='5' height='5'/>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 2u);
    ASSERT_EQ(page.texts.size(), 5u);
    const SvgTextRun& hello = page.texts[0];
    EXPECT_EQ(hello.text, u"Hello world");
    EXPECT_EQ(hello.fill, RGB(0, 0, 255));
    EXPECT_DOUBLE_EQ(hello.size, 20);
    EXPECT_EQ(hello.family, u"Liberation Serif");
    EXPECT_TRUE(hello.bold);
    EXPECT_TRUE(hello.italic);
    EXPECT_GT(hello.width, 0);
    EXPECT_DOUBLE_EQ(hello.x, 100 - hello.width / 2);
    const SvgTextRun &a = page.texts[1], &b = page.texts[2];
    EXPECT_EQ(a.family, u"DejaVu Sans");
    EXPECT_DOUBLE_EQ(a.size, 12);
    EXPECT_TRUE(a.bold && a.italic);
    EXPECT_EQ(b.text, u"b");
    EXPECT_EQ(b.fill, RGB(255, 0, 0));
    EXPECT_TRUE(b.underline);
    EXPECT_FALSE(a.underline);
    EXPECT_DOUBLE_EQ(b.x, a.width + 5);
    // Each listed x starts a run; kept white space stays, the tab as a space.
    EXPECT_EQ(page.texts[3].text, u"a");
    EXPECT_DOUBLE_EQ(page.texts[3].x, 10);
    EXPECT_EQ(page.texts[4].text, u" b  ");
    EXPECT_DOUBLE_EQ(page.texts[4].x, 20);
    // Drawing order: the first rectangle, the three texts, the last rectangle.
    EXPECT_EQ(page.shapes[0].order, 0u);
    EXPECT_EQ(hello.order, 1u);
    EXPECT_EQ(page.texts[4].order, 3u);
    EXPECT_EQ(page.shapes[1].order, 4u);
}

// A page names its family lists line after line: a list read again chooses what it
// chose the first time, by attribute or font shorthand, and lists that differ choose
// apart (the first installed face, else the first name with the kind of the first
// generic family, else that generic family).
TEST(SvgPaintTest, FamilyListsReadAgainChooseAsTheFirstTime) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<text font-family='Liberation Mono'>a</text>\n"
        "<text font-family='NoSuchFace, serif'>b</text>\n"
        "<text font-family='Liberation Mono'>c</text>\n"
        "<text style='font: 10px NoSuchFace, serif'>d</text>\n"
        "<text font-family='NoSuchFace, monospace'>e</text>\n"
        "<text font-family='NoSuchFace, serif'>f</text>\n"
        "<text font-family='serif'>g</text>\n"
        "<text font-family='NoSuchFace, Liberation Mono, serif'>h</text>\n"
        "</svg>\n");
    const struct {
        const char16_t* family;
        BYTE kind;
    } expected[] = {
        {u"Liberation Mono", 0},         // a
        {u"NoSuchFace", FF_ROMAN},       // b
        {u"Liberation Mono", 0},         // c: as a
        {u"NoSuchFace", FF_ROMAN},       // d: as b
        {u"NoSuchFace", FF_MODERN},      // e
        {u"NoSuchFace", FF_ROMAN},       // f: as b
        {u"serif", FF_ROMAN},            // g
        {u"Liberation Mono", FF_ROMAN},  // h
    };
    ASSERT_EQ(page.texts.size(), std::size(expected));
    for (size_t i = 0; i < page.texts.size(); ++i) {
        EXPECT_EQ(page.texts[i].family, expected[i].family) << i;
        EXPECT_EQ(page.texts[i].pitch_and_family, expected[i].kind) << i;
    }
}

// use with x, y and either href; symbols and nested svg elements with their viewBox,
// clipped to their viewport unless their overflow is visible.
TEST(SvgPaintTest, UseSymbolAndNestedViewports) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>\n"
        "<defs><rect id='r' width='10' height='10'/>\n"
        "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10'/></symbol></defs>\n"
        "<g fill='green'><use href='#r' x='5' y='6'/></g>\n"
        "<use xlink:href='#s' x='100' width='40' height='20'/>\n"
        "<svg x='200' width='50' height='50' viewBox='0 0 5 5'><rect width='1' height='1'/></svg>\n"
        "<symbol id='v' overflow='visible'><rect x='-5' width='10' height='10'/></symbol>\n"
        "<use href='#v'/><svg style='overflow: auto' width='5' height='5'><rect width='9' height='9'/></svg>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 5u);
    EXPECT_DOUBLE_EQ(page.shapes[0].figures[0].start.x, 5);
    EXPECT_DOUBLE_EQ(page.shapes[0].figures[0].start.y, 6);
    EXPECT_EQ(page.shapes[0].paint.fill_color, RGB(0, 128, 0));
    // 10 x 10 into 40 x 20, xMidYMid meet: scale 2, centred across.
    EXPECT_EQ(Corners(page.shapes[1].figures[0]),
              (std::vector<std::pair<double, double>>{{110, 0}, {130, 0}, {130, 20}, {110, 20}}));
    EXPECT_EQ(page.shapes[1].clips.size(), 1u);  // the symbol's viewport
    EXPECT_DOUBLE_EQ(page.shapes[2].figures[0].segments[0].points[0].x, 210);
    // overflow visible or auto: drawn beyond the viewport, without its clip.
    EXPECT_TRUE(page.shapes[3].clips.empty());
    EXPECT_TRUE(page.shapes[4].clips.empty());
}

// What is not drawn is said once per page with a count; a gradient is refused by name.
TEST(SvgPaintTest, CountedWarningsAndGradients) {
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<rect width='1' height='1' opacity='0.5'/>\n"
        "<rect width='1' height='1' style='fill-opacity: 0.2' filter='url(#f)'/>\n"
        "<path d='M0 0 L1 1' marker-end='url(#m)'/>\n"
        "</svg>\n");
    const std::vector<std::string> expected{"t.svg:3: filter on 1 element: drawn without it",
                                            "t.svg:4: markers on 1 element: the markers are not drawn",
                                            "t.svg:2: opacity on 2 elements: drawn opaque"};
    EXPECT_EQ(page.warnings, expected);
    SvgPage refused;
    std::string error;
    EXPECT_FALSE(LoadSvgText("g.svg",
                             "<svg>\n<linearGradient id='g'/>\n<rect width='1' height='1' fill='url(#g)'/></svg>",
                             &refused, &error));
    EXPECT_EQ(error, "g.svg:3:1: rect fill \"url(#g)\": gradients are not supported");
}

// Style sheets: rules of selectors with combinators, attributes and :first-child, by
// specificity, then order, over the presentation attributes and under the style
// attribute (an important declaration over both); what a sheet holds that is not
// applied is named once. The rect's fill is read back (-1: the rect is not drawn).
TEST(SvgStyleSheetTest, RulesApplyByPrecedence) {
    const COLORREF kBlack = RGB(0, 0, 0), kBlue = RGB(0, 0, 255), kLime = RGB(0, 255, 0);
    const struct {
        const char* sheet;
        const char* rect;  // the rect's own attributes
        long fill;
        const char* warning;  // the page's one warning after "t.svg:2: <style> ", or none
    } cases[] = {
        {"rect { fill: blue }", "fill='red'", kBlue, nullptr},
        {"rect { fill: blue }", "style='fill: lime'", kLime, nullptr},
        {".a { fill: blue } rect { fill: red }", "class='a'", kBlue, nullptr},
        {"#i { fill: blue } .a.b { fill: red }", "id='i' class='a b'", kBlue, nullptr},
        {"rect.a { fill: blue } .a { fill: red }", "class='a'", kBlue, nullptr},
        {".a { fill: red } .a { fill: blue }", "class='a'", kBlue, nullptr},
        {"* { fill: blue }", "", kBlue, nullptr},
        {"circle, rect , path { fill: blue }", "", kBlue, nullptr},
        {".a.b { fill: blue }", "class=' b  a '", kBlue, nullptr},
        {".a.b { fill: blue }", "class='a'", kBlack, nullptr},
        {"rect { fill: blue !important }", "style='fill: red'", kBlue, nullptr},
        {"rect { fill: red !important }", "style='fill: lime !important'", kLime, nullptr},
        {"/* rect { fill: red } */ <!-- rect { fill: blue } -->", "", kBlue, nullptr},
        {"<![CDATA[ rect { fill: blue } ]]>", "", kBlue, nullptr},
        {".h { display: none }", "class='h'", -1, nullptr},
        {"rect { visibility: hidden }", "", -1, nullptr},
        {"g rect { fill: blue } rect { fill: red }", "", kBlue, nullptr},
        {"svg > rect { fill: red } g > rect { fill: blue }", "", kBlue, nullptr},
        {".a rect { fill: red }", "", kBlack, nullptr},
        {"defs + g rect { fill: blue }", "", kBlue, nullptr},
        {"defs ~ rect { fill: red } svg > defs ~ g > rect:first-child { fill: blue }", "", kBlue, nullptr},
        {"[width='1'] { fill: blue } rect { fill: red }", "", kBlue, nullptr},
        {"rect[height~=\"1\"][id|=x][id^=x-][id$=-b][id*='-'] { fill: blue }", "id='x-b'", kBlue, nullptr},
        {"rect[id=y] { fill: red }", "id='x'", kBlack, nullptr},
        {"#i { fill: blue } g > rect.a.b.c[id] { fill: red }", "id='i' class='a b c'", kBlue, nullptr},
        {"rect:hover { fill: red }", "", kBlack, "selector \"rect:hover\" is not supported: its rules are not applied"},
        {"svg|rect, rect::before { fill: red } rect { fill: blue }", "", kBlue,
         "selector \"svg|rect\" and 1 more are not supported: their rules are not applied"},
        {"@media print { rect { fill: red } } rect { fill: blue }", "", kBlue,
         "at-rule @media is not supported: its rules are not applied"},
        {"@import url(other.css); rect { fill: blue }", "", kBlue,
         "at-rule @import is not supported: its rules are not applied"},
        {"rect { cursor: pointer; fill: blue }", "", kBlue, "property \"cursor\" is not drawn"},
        {"rect { fill: blue", "", kBlue, "sheet ends inside a rule"},
        {"rect { fill: blue } /* rect { fill: red }", "", kBlue, "sheet ends inside a comment: the rest is not applied"},
        {"rect fill: red", "", kBlack, "text \"rect fill: red\" is not a rule: it is not applied"},
        {"} ; { fill: red } rect { fill: blue }", "", kBlue, "selector \"} ;\" is not supported: its rules are not applied"},
    };
    for (const auto& c : cases) {
        std::string sheet = c.sheet;
        const bool cdata = sheet.rfind("<![CDATA[", 0) == 0;
        if (!cdata)  // the sheet as an XML text: its markup characters escaped
            for (size_t at = 0; (at = sheet.find_first_of("<>", at)) != std::string::npos;)
                sheet.replace(at, 1, sheet[at] == '<' ? "&lt;" : "&gt;");
        const SvgPage page = LoadOrFail("<svg xmlns='http://www.w3.org/2000/svg'>\n<defs><style type='text/css'>" +
                                        sheet + "</style></defs>\n<g><rect width='1' height='1' " + c.rect +
                                        "/></g>\n</svg>\n");
        if (c.fill < 0) {
            EXPECT_TRUE(page.shapes.empty()) << c.sheet;
        } else {
            ASSERT_EQ(page.shapes.size(), 1u) << c.sheet;
            EXPECT_EQ(page.shapes[0].paint.fill_color, static_cast<COLORREF>(c.fill)) << c.sheet;
        }
        if (c.warning == nullptr) {
            EXPECT_TRUE(page.warnings.empty()) << c.sheet << ": " << page.warnings[0];
        } else {
            EXPECT_EQ(page.warnings, std::vector<std::string>{std::string("t.svg:2: <style> ") + c.warning}) << c.sheet;
        }
    }
    // Sheets style groups and text (inherited), anywhere on the page, and a sheet of
    // another language is not read.
    const SvgPage page = LoadOrFail(
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<g class='blue'><rect width='1' height='1'/><text class='big'>t</text></g>\n"
        "<style>.blue { fill: blue; stroke: lime; stroke-width: 3 } .big { font-size: 40px }</style>\n"
        "<style type='text/xsl'>rect { fill: red }</style>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 1u);
    EXPECT_EQ(page.shapes[0].paint.fill_color, kBlue);
    EXPECT_EQ(page.shapes[0].paint.stroke_color, kLime);
    EXPECT_DOUBLE_EQ(page.shapes[0].paint.stroke_width, 3);
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.texts[0].fill, kBlue);
    EXPECT_DOUBLE_EQ(page.texts[0].size, 40);
    EXPECT_EQ(page.warnings,
              (std::vector<std::string>{
                  "t.svg:4: <style> sheet of type \"text/xsl\" is not read",
                  "t.svg:2: text stroke on 1 element: the text is drawn without its outline"}));
    // A sheet's value that is not one is ignored at the element it styles, and named.
    SvgPage ignored;
    std::string error;
    ASSERT_TRUE(LoadSvgText("s.svg",
                            "<svg><style>rect { fill: reddish }</style>\n<rect width='1' height='1'/></svg>",
                            &ignored, &error))
        << error;
    EXPECT_EQ(ignored.warnings,
              std::vector<std::string>{"s.svg:2: <rect> fill \"reddish\" is not a colour: ignored, "
                                       "as SVG ignores such a value"});
    ASSERT_EQ(ignored.shapes.size(), 1u);
    EXPECT_EQ(ignored.shapes[0].paint.fill_color, RGB(0, 0, 0));
    // Selectors that would try every path up a deep page stop matching at a bound, and
    // say so; what they do not reach keeps its own paint.
    std::string deep = "<svg><style>x g g g g g g g g g g g g g g g g { fill: red }</style>\n";
    for (int i = 0; i < 60; ++i) deep += "<g>";
    deep += "<rect width='1' height='1'/>";
    for (int i = 0; i < 60; ++i) deep += "</g>";
    const SvgPage bounded = LoadOrFail(deep + "</svg>");
    ASSERT_EQ(bounded.shapes.size(), 1u);
    EXPECT_EQ(bounded.shapes[0].paint.fill_color, kBlack);
    ASSERT_EQ(bounded.warnings.size(), 1u);
    EXPECT_NE(bounded.warnings[0].find("<g> style sheet selectors take too long to match"), std::string::npos)
        << bounded.warnings[0];
}

// Lines and columns of every offset of a text whose newlines fall on either side of the
// table's blocks, run together and end it, as a walk over the text counts them.
TEST(SvgLineTableTest, PositionsAreThoseOfAWalkOverTheText) {
    std::string text;
    for (const size_t length : {0, 0, 510, 0, 1, 1022, 511, 3, 0, 1536, 700, 0})
        text += std::string(length, 'a') + "\n";
    text += "last";
    const svg::LineTable lines(text);
    svg::Position walked;
    for (ptrdiff_t at = 0; at <= static_cast<ptrdiff_t>(text.size()) + 3; ++at) {
        const svg::Position p = lines.At(at);
        ASSERT_EQ(p.line, walked.line) << at;
        ASSERT_EQ(p.column, walked.column) << at;
        if (at >= static_cast<ptrdiff_t>(text.size())) continue;  // past the end: the end's position
        if (text[static_cast<size_t>(at)] == '\n')
            walked = svg::Position{walked.line + 1, 1};
        else
            ++walked.column;
    }
    EXPECT_EQ(lines.At(-1).line, 1);
}

// Entities of the document type's internal subset, in text, attribute values and as
// markup, nested; character references in their values are read where they are
// declared; elements keep the lines of the file (those an entity put in, the line of
// its reference).
TEST(SvgEntityTest, DeclaredEntitiesAreExpanded) {
    const SvgPage page = LoadOrFail(
        "<?xml version='1.0'?>\n"
        "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [\n"
        "  <!ENTITY colour 'blue'>\n"
        "  <!ENTITY face \"'Liberation Mono', serif\">\n"
        "  <!ENTITY greeting 'Hello'>\n"
        "  <!-- a comment -->\n"
        "  <!ELEMENT svg ANY>\n"
        "  <!ENTITY square \"<rect width='2' height='2' fill='lime'/>\n<rect width='3' height='3'/>\">\n"
        "  <!ENTITY two '&square;&square;'>\n"
        "  <!ENTITY tag \"&#60;rect width='5' height='5'/>\">\n"
        "  <!ENTITY colour 'red'>\n"
        "  <!ENTITY unused SYSTEM 'file:///etc/passwd'>\n"
        "]>\n"
        "<svg xmlns='http://www.w3.org/2000/svg'>\n"
        "<rect width='1' height='1' fill='&colour;'/>\n"
        "&two;\n"
        "<text font-family='&face;'>&greeting; &amp; world</text>\n"
        "<rect width='4' height='4'/>\n"
        "&tag;<!-- &nowhere; --><![CDATA[&nowhere;]]>\n"
        "</svg>\n");
    ASSERT_EQ(page.shapes.size(), 7u);
    EXPECT_EQ(page.shapes[0].paint.fill_color, RGB(0, 0, 255));  // the first declaration holds
    EXPECT_EQ(page.shapes[0].line, 16);  // the entity square spans two lines
    EXPECT_EQ(page.shapes[1].paint.fill_color, RGB(0, 255, 0));
    for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(page.shapes[i].line, 17) << i;
    EXPECT_DOUBLE_EQ(page.shapes[4].figures[0].segments[1].points[0].x, 3);
    EXPECT_EQ(page.shapes[5].line, 19);
    EXPECT_DOUBLE_EQ(page.shapes[5].figures[0].segments[1].points[0].x, 4);
    EXPECT_DOUBLE_EQ(page.shapes[6].figures[0].segments[1].points[0].x, 5);  // the rect of &tag;
    ASSERT_EQ(page.texts.size(), 1u);  // the references in a comment and CDATA stay as they are
    EXPECT_EQ(page.texts[0].text, u"Hello & world");
    EXPECT_EQ(page.texts[0].family, u"Liberation Mono");
    EXPECT_EQ(page.texts[0].line, 18);
    EXPECT_TRUE(page.warnings.empty()) << page.warnings[0];
}

// Entities that cannot be expanded refuse the page with the reference's place: not
// defined, external (never read), referring to themselves, nested too deep, or
// expanding beyond fixed bounds (the billion laughs and its kin).
TEST(SvgEntityTest, EntitiesThatCannotBeExpandedAreRefused) {
    std::string laughs = "<!DOCTYPE svg [\n<!ENTITY l0 'lol'>\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "'>\n";
    }
    laughs += "]>\n<svg><text>&l9;</text></svg>";  // line 13
    std::string empty_laughs = laughs;
    empty_laughs.replace(empty_laughs.find("'lol'"), 5, "''");
    const std::string big(200000, 'a');
    std::string quadratic = "<!DOCTYPE svg [<!ENTITY a '" + big + "'>]>\n<svg><text>";
    for (int i = 0; i < 6; ++i) quadratic += "&a;";
    quadratic += "</text></svg>";
    std::string deep = "<!DOCTYPE svg [<!ENTITY e0 'x'>";
    for (int i = 1; i <= 20; ++i)
        deep += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
    deep += "]>\n<svg><text>&e20;</text></svg>";
    const struct {
        std::string text;
        const char* expected;  // the error after "b.svg:"
    } cases[] = {
        {"<svg>\n<text>&nbsp;</text></svg>", "2:7: entity \"nbsp\" is not defined"},
        {"<svg>\n<rect width='&w;' height='1'/></svg>", "2:14: entity \"w\" is not defined"},
        {"<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>\n<svg><text>&x;</text></svg>",
         "2:12: entity \"x\" is external: it is not read"},
        {"<!DOCTYPE svg [<!ENTITY x PUBLIC 'id' 'http://example.com/x'>]>\n<svg>&x;</svg>",
         "2:6: entity \"x\" is external: it is not read"},
        {"<!DOCTYPE svg [<!ENTITY a 'x&a;'>]>\n<svg>&a;</svg>", "2:6: entity \"a\" refers to itself"},
        {"<!DOCTYPE svg [<!ENTITY a '&b;'><!ENTITY b '&a;'>]>\n<svg>\n<text>&a;</text></svg>",
         "3:7: entity \"a\" refers to itself"},
        {"<!DOCTYPE svg [<!ENTITY m \"<rect/>\">]>\n<svg><rect fill='&m;'/></svg>",
         "2:18: entity \"m\" holds markup where an attribute value is read"},
        {laughs, "13:12: entities expand more than 100000 references"},
        {empty_laughs, "13:12: entities expand more than 100000 references"},
        {quadratic, "2:27: entities expand to more than 1048576 bytes"},
        {deep, "2:12: entities nest more than 16 deep"},
        {"<!DOCTYPE svg [<!ENTITY a 'x'>\n<svg/>",
         "2:1: the document type's internal subset holds something other than declarations"},
        {"<!DOCTYPE svg [<!ENTITY a 'x'>", "1:1: the document type declaration does not end"},
        {"<!DOCTYPE svg [<!ENTITY a 'x>]>\n<svg/>", "1:16: entity \"a\" has no quoted value"},
        {"<!DOCTYPE svg [<!ENTITY 'x'>]>\n<svg/>", "1:16: an entity declaration without a name"},
        {"<!DOCTYPE svg [ junk ]>\n<svg/>", "1:17: the document type's internal subset holds something other than "
                                            "declarations"},
    };
    for (const auto& c : cases) {
        SvgPage page;
        std::string error;
        EXPECT_FALSE(LoadSvgText("b.svg", c.text, &page, &error)) << c.expected;
        EXPECT_EQ(error, std::string("b.svg:") + c.expected);
    }
    // Parameter entities are not read, and said so.
    const SvgPage page = LoadOrFail("<!DOCTYPE svg [<!ENTITY % p 'x'> %p;]>\n<svg/>");
    EXPECT_EQ(page.warnings, std::vector<std::string>{"t.svg:1: parameter entities of the document type are not read"});
}

}  // namespace
}  // namespace kelv::document
