// SVG pages for printing: one file per page, read with pugixml into the shapes this
// system draws so far, and drawn with GDI calls on a DC as an application would. One
// SVG unit is 1/96 inch from the printable area's top-left.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/svg_image.h"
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
    // The page's own settings (`kelv:set="ITEM=VALUE ..."` on the root), in order.
    std::vector<std::pair<std::string, std::string>> settings;
};

// Reads one page; FALSE with "file:line:col: reason" in `error` for a file that is not
// a well-formed SVG page this reader understands.
bool LoadSvgPage(const std::string& path, SvgPage* page, std::string* error);

// Draws the page on the DC at `dpi` device pixels per inch, in the file's order; FALSE
// when a GDI call fails.
bool DrawSvgPage(HDC dc, const SvgPage& page, int dpi);

}  // namespace kelv::document
