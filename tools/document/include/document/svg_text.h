// SVG text: `text` elements and their `tspan` children become runs of one font, colour
// and decoration each, drawn with TextOutW on the DC in a font made for the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/windows.h"

namespace pugi {
class xml_node;
}

namespace kelv::document {

struct SvgTextRun {
    double x = 0, y = 0;  // baseline start, SVG units
    std::u16string family = u"DejaVu Sans";
    double size = 16;     // SVG units
    bool bold = false, italic = false, underline = false, strike = false;
    COLORREF fill = 0;
    std::u16string text;
    int line = 0;
};

// What the page reader lends the text reader: positions as "file:line:col: " and lines,
// lengths and colours as it reads them.
struct SvgTextReader {
    std::function<std::string(const pugi::xml_node&)> where;
    std::function<int(const pugi::xml_node&)> line;
    std::function<bool(const char*, double*)> length;
    std::function<bool(const std::string&, COLORREF*, bool*)> colour;
};

// One `text` element into runs; FALSE with the reason for a malformed attribute.
// Elements inside it other than `tspan` are left out with a warning naming them.
bool LoadSvgText(const SvgTextReader& reader, const pugi::xml_node& node, std::vector<SvgTextRun>* runs,
                 std::vector<std::string>* warnings, std::string* error);
bool DrawSvgText(HDC dc, const SvgTextRun& run, int dpi);

}  // namespace kelv::document
