// What the parts of the SVG reader share: positions for messages, lengths, colours and
// the loading of the page's content.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "document/svg_document.h"

namespace kelv::document::svg {

struct Position {
    int line = 1;
    int column = 1;
};

// Where each line of a page's text starts, found once per file so that every message
// finds its line by a binary search.
class LineTable {
  public:
    explicit LineTable(const std::string& text);
    Position At(ptrdiff_t offset) const;

  private:
    std::vector<size_t> starts_;
    size_t size_;
};

// "file:line:col: "
std::string Where(const std::string& path, const LineTable& lines, ptrdiff_t offset);
ptrdiff_t ElementOffset(const pugi::xml_node& node);
int LineOf(const LineTable& lines, const pugi::xml_node& node);

// How a length's relative units count: the font size for em (ex is half of it) and
// the length 100% stands for; a percentage with `percent` 0 is not a length.
struct LengthBase {
    double em = 16;
    double percent = 0;
};
// A length in user units (px, pt, pc, mm, cm, in, em, ex, %); false for text that is
// not one.
bool ParseLength(const char* text, const LengthBase& base, double* out);
// A colour: a keyword (the 147 of SVG), #rgb, #rrggbb, rgb() of numbers or percentages,
// currentColor (`current`); none and transparent set `painted` false.
bool ParseColor(const std::string& text, COLORREF current, COLORREF* out, bool* painted);
// The colour keywords, sorted by name.
struct NamedColor {
    const char* name;
    COLORREF color;
};
extern const NamedColor kNamedColors[];
extern const size_t kNamedColorCount;

// The root's children: groups, shapes, clip paths, patterns, images and text
// (svg_shapes.cpp). `viewport` is the printable area's size in page units.
bool LoadSvgContent(const std::string& path, const LineTable& lines, const pugi::xml_node& root, SvgPoint viewport,
                    SvgPage* page, std::string* error);

// Selects the clips on the DC (nothing for none); FALSE when a GDI call fails.
bool SelectClips(HDC dc, const std::vector<SvgClip>& clips, int dpi);

}  // namespace kelv::document::svg
