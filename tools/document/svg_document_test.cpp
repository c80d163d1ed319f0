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
    ASSERT_EQ(page.rects.size(), 2u);  // the unpainted one is left out
    EXPECT_DOUBLE_EQ(page.rects[0].x, 10);
    EXPECT_DOUBLE_EQ(page.rects[0].y, 20);
    EXPECT_DOUBLE_EQ(page.rects[0].width, 96);
    EXPECT_DOUBLE_EQ(page.rects[0].height, 96);
    EXPECT_EQ(page.rects[0].fill, RGB(255, 0, 0));
    EXPECT_EQ(page.rects[0].line, 2);
    EXPECT_EQ(page.rects[1].fill, RGB(0x10, 0x20, 0x30));
    const std::vector<std::pair<std::string, std::string>> settings{{"270", "1"}, {"7", "2"}};
    EXPECT_EQ(page.settings, settings);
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

}  // namespace
}  // namespace kelv::document
