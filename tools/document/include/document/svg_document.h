// SVG pages for printing: one file per page, read with pugixml into the shapes this
// system draws so far, and drawn with GDI calls on a DC as an application would. One
// SVG unit is 1/96 inch from the printable area's top-left.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/svg_image.h"
#include "document/svg_text.h"
#include "win/windows.h"

namespace kelv::document {

struct SvgRect {
    double x = 0, y = 0, width = 0, height = 0;
    COLORREF fill = 0;
    int line = 0;  // where it stands in the file
};

// An `image` element: where it goes (SVG units; without width or height the picture's
// own pixels count as units) and the decoded picture.
struct SvgImage {
    double x = 0, y = 0, width = 0, height = 0;
    std::string name;  // the file it came from, or "data: URI"
    SvgPicture picture;
    int line = 0;
};

struct SvgPage {
    std::string path;
    std::vector<SvgRect> rects;
    std::vector<SvgImage> images;
    // Text runs, drawn after the shapes, and what the text reader left out.
    std::vector<SvgTextRun> texts;
    std::vector<std::string> text_warnings;
    // The page's own settings (`kelv:set="ITEM=VALUE ..."` on the root), in order.
    std::vector<std::pair<std::string, std::string>> settings;
};

// Reads one page; FALSE with "file:line:col: reason" in `error` for a file that is not
// a well-formed SVG page this reader understands.
bool LoadSvgPage(const std::string& path, SvgPage* page, std::string* error);

// Draws the page on the DC at `dpi` device pixels per inch; FALSE when a GDI call fails.
// Images are read but not drawn yet: the printer DC's block transfers come later.
bool DrawSvgPage(HDC dc, const SvgPage& page, int dpi);

}  // namespace kelv::document
