// DrawTextW's layout with a face of known widths (10 pixels a character, 5 a space,
// 4 a dot, lines 16 high): line breaks, word wrapping, tabs, prefixes, alignment and
// the three ellipses, worked out by hand; and the layout as DrawTextW answers it on a
// memory DC in a real font.
#include "text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/user.h"

namespace {

using kelv::platform::gfx::DrawLaidOutText;
using kelv::platform::gfx::LayOutText;
using kelv::platform::gfx::TextFace;
using kelv::platform::gfx::TextLayout;
using kelv::platform::gfx::TextLine;

TextFace Face() {
    TextFace f;
    f.height = 16;
    f.ascent = 13;
    f.external_leading = 2;
    f.average_width = 8;
    f.advances = [](std::u16string_view run, std::vector<int>* out) {
        out->clear();
        for (char16_t c : run) out->push_back(c == u' ' ? 5 : c == u'.' ? 4 : 10);
    };
    return f;
}

// A line as "TEXT@X,Y" with its pieces joined by "|" (each "TEXT@X").
std::string Describe(const TextLine& line) {
    std::string out;
    for (const auto& p : line.pieces) {
        if (!out.empty()) out += "|";
        for (char16_t c : p.text) out += static_cast<char>(c);
        out += "@" + std::to_string(p.x);
    }
    return out + "," + std::to_string(line.top);
}

std::vector<std::string> Lines(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const TextLine& l : layout.lines) out.push_back(Describe(l));
    return out;
}

TEST(TextLayout, PlacesLinesAsDrawTextDoes) {
    struct Case {
        const char* name;
        std::u16string text;
        UINT format;
        RECT rect;
        std::vector<std::string> lines;
        int height;
    };
    const std::vector<Case> cases = {
        {"LF", u"Hello\nworld", DT_LEFT, {0, 0, 200, 100}, {"Hello@0,0", "world@0,16"}, 32},
        {"CR LF and CR", u"a\r\nb\rc", DT_LEFT, {0, 0, 200, 100}, {"a@0,0", "b@0,16", "c@0,32"}, 48},
        {"external leading", u"a\nb", DT_EXTERNALLEADING, {0, 0, 200, 100}, {"a@0,0", "b@0,18"}, 36},
        {"single line keeps one", u"a\nb", DT_SINGLELINE, {0, 0, 200, 100}, {"a b@0,0"}, 16},
        // "aa bb" is 45 wide; " cc" would end at 70.
        {"words", u"aa bb cc", DT_WORDBREAK, {0, 0, 50, 100}, {"aa bb@0,0", "cc@0,16"}, 32},
        {"a long word stays whole", u"abcdefgh ij", DT_WORDBREAK, {0, 0, 30, 100}, {"abcdefgh@0,0", "ij@0,16"}, 32},
        {"edit control breaks it", u"abcdefgh ij", DT_WORDBREAK | DT_EDITCONTROL, {0, 0, 30, 100},
         {"abc@0,0", "def@0,16", "gh@0,32", "ij@0,48"}, 64},
        {"spaces at the break go", u"aa    bb", DT_WORDBREAK, {0, 0, 30, 100}, {"aa@0,0", "bb@0,16"}, 32},
        // Tabs every 8 average widths (64), or every 4 with DT_TABSTOP (32).
        {"tabs", u"a\tb", DT_EXPANDTABS, {0, 0, 200, 100}, {"a@0|b@64,0"}, 16},
        {"tab stop", u"a\tb\tc", DT_EXPANDTABS | DT_TABSTOP | (4 << 8), {0, 0, 200, 100}, {"a@0|b@32|c@64,0"}, 16},
        {"prefix", u"&File", 0, {0, 0, 200, 100}, {"File@0,0"}, 16},
        {"double ampersand", u"a&&b", 0, {0, 0, 200, 100}, {"a&b@0,0"}, 16},
        {"no prefix", u"&File", DT_NOPREFIX, {0, 0, 200, 100}, {"&File@0,0"}, 16},
        {"centre", u"ab", DT_CENTER, {0, 0, 100, 100}, {"ab@40,0"}, 16},
        {"right per line", u"ab\nabcd", DT_RIGHT, {0, 0, 100, 100}, {"ab@80,0", "abcd@60,16"}, 32},
        {"vcentre", u"ab", DT_SINGLELINE | DT_VCENTER, {0, 0, 100, 40}, {"ab@0,12"}, 16},
        {"bottom", u"ab", DT_SINGLELINE | DT_BOTTOM, {10, 0, 100, 40}, {"ab@10,24"}, 16},
        // "abc" (30) and "..." (12) fit in 50; "abcd..." would not.
        {"end ellipsis", u"abcdefgh", DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 50, 16}, {"abc...@0,0"}, 16},
        {"end ellipsis mid-word", u"ab cdefgh", DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 50, 16}, {"ab c...@0,0"}, 16},
        {"word ellipsis", u"ab cdefgh", DT_SINGLELINE | DT_WORD_ELLIPSIS, {0, 0, 50, 16}, {"ab...@0,0"}, 16},
        // The file name kept; the folders shortened before it: 30 + 12 + 84 = 126.
        {"path ellipsis", u"c:\\dir\\sub\\file.txt", DT_SINGLELINE | DT_PATH_ELLIPSIS, {0, 0, 130, 16},
         {"c:\\...\\file.txt@0,0"}, 16},
        {"fits: no ellipsis", u"abc", DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 50, 16}, {"abc@0,0"}, 16},
        // Wrapped lines below the box: the last visible one ends with the ellipsis.
        {"wrapped past the bottom", u"aa bb cc dd", DT_WORDBREAK | DT_END_ELLIPSIS, {0, 0, 50, 16},
         {"aa b...@0,0"}, 16},
        {"empty", u"", 0, {0, 0, 50, 16}, {}, 0},
    };
    for (const Case& c : cases) {
        const TextLayout layout = LayOutText(c.text, c.format, c.rect, Face());
        EXPECT_EQ(Lines(layout), c.lines) << c.name;
        EXPECT_EQ(layout.height, c.height) << c.name;
    }
}

TEST(TextLayout, PrefixUnderlinesTheNextCharacterUnlessHidden) {
    const RECT box{5, 0, 200, 100};
    TextLayout shown = LayOutText(u"Pa&per", 0, box, Face());
    ASSERT_EQ(shown.lines.size(), 1u);
    // Under the third character, one pixel below the baseline.
    ASSERT_EQ(shown.lines[0].underlines.size(), 1u);
    const RECT u = shown.lines[0].underlines[0];
    EXPECT_EQ(u.left, 25);
    EXPECT_EQ(u.right, 35);
    EXPECT_EQ(u.top, 14);
    EXPECT_EQ(u.bottom, 15);
    EXPECT_TRUE(LayOutText(u"Pa&per", DT_HIDEPREFIX, box, Face()).lines[0].underlines.empty());
    EXPECT_TRUE(LayOutText(u"a&&b", 0, box, Face()).lines[0].underlines.empty());
    // DT_PREFIXONLY draws the underline and no text.
    std::vector<TextLine> drawn;
    RECT r = box;
    DrawLaidOutText(u"Pa&per", nullptr, &r, DT_PREFIXONLY, Face(),
                    [&](const TextLine& line, const RECT*) { drawn.push_back(line); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0].pieces.empty());
    EXPECT_EQ(drawn[0].underlines.size(), 1u);
}

TEST(TextLayout, CalcRectModifyStringAndTheAnswer) {
    // DT_CALCRECT: as wide as the widest line, as high as every line; nothing drawn.
    int draws = 0;
    auto count = [&](const TextLine&, const RECT*) { ++draws; };
    RECT r{10, 20, 500, 20};
    EXPECT_EQ(DrawLaidOutText(u"Hello\nworld!", nullptr, &r, DT_CALCRECT, Face(), count), 32);
    EXPECT_EQ(r.right, 10 + 60);
    EXPECT_EQ(r.bottom, 20 + 32);
    EXPECT_EQ(draws, 0);
    // DT_VCENTER answers from the box's top to the text's bottom.
    r = RECT{0, 0, 100, 40};
    EXPECT_EQ(DrawLaidOutText(u"ab", nullptr, &r, DT_SINGLELINE | DT_VCENTER, Face(), count), 28);
    EXPECT_EQ(draws, 1);
    // DT_NOCLIP hands no clip rectangle.
    const RECT* seen = &r;
    DrawLaidOutText(u"ab", nullptr, &r, DT_NOCLIP, Face(), [&](const TextLine&, const RECT* clip) { seen = clip; });
    EXPECT_EQ(seen, nullptr);
    // DT_MODIFYSTRING writes the shortened text back; without an ellipsis nothing changes.
    char16_t buffer[32] = u"abcdefgh";
    r = RECT{0, 0, 50, 16};
    DrawLaidOutText(buffer, buffer, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, Face(), count);
    EXPECT_EQ(std::u16string(buffer), u"abc...");
    char16_t fits[32] = u"ab";
    DrawLaidOutText(fits, fits, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, Face(), count);
    EXPECT_EQ(std::u16string(fits), u"ab");
}

TEST(TextLayout, DrawTextOnAMemoryDcMeasuresEveryLine) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(200, 100, 1, 32, nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    RECT one{0, 0, 200, 0}, two{0, 0, 200, 0}, wrapped{0, 0, 60, 0};
    const int line = DrawTextW(dc, u"Hello", -1, &one, DT_CALCRECT);
    EXPECT_GT(line, 0);
    EXPECT_EQ(DrawTextW(dc, u"Hello\nworld", -1, &two, DT_CALCRECT), 2 * line);
    EXPECT_EQ(two.bottom, 2 * line);
    EXPECT_EQ(DrawTextW(dc, u"one two three four", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK) % line, 0);
    EXPECT_GE(wrapped.bottom, 3 * line);
    EXPECT_LE(wrapped.right, 60);
    // The second line is drawn: ink below the first line's height.
    RECT all{0, 0, 200, 100};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"Hello\nworld", -1, &all, DT_LEFT);
    bool ink_below = false;
    for (int y = line; y < 2 * line && !ink_below; ++y)
        for (int x = 0; x < 100 && !ink_below; ++x) ink_below = GetPixel(dc, x, y) != RGB(255, 255, 255);
    EXPECT_TRUE(ink_below);
    SelectObject(dc, old_font);
    DeleteObject(font);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
