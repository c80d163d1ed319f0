// SVG pages for printing: one file per page, read with pugixml into the shapes this
// system draws so far, and drawn with GDI calls on a DC as an application would. One
// SVG unit is 1/96 inch from the printable area's top-left.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/svg_geometry.h"
#include "document/svg_image.h"
#include "document/svg_text.h"
#include "win/windows.h"

namespace kelv::document {

enum class SvgShapeKind { kPath, kRect, kEllipse, kLine, kPolyline, kPolygon };

// How a shape is painted: SVG's fill and stroke and the `kelv:` attributes for what
// SVG cannot say (raster operation, background mode and colour, cosmetic pens, pen
// styles, hatches).
struct SvgPaint {
    bool fill = true;
    COLORREF fill_color = 0;
    std::string fill_pattern;  // the id of a pattern element, or empty
    int hatch = -1;            // HS_*, or -1
    bool stroke = false;
    COLORREF stroke_color = 0;
    double stroke_width = 1;   // page units, scaled by the transform
    int line_cap = PS_ENDCAP_FLAT;  // SVG's butt
    int line_join = PS_JOIN_MITER;
    double miter_limit = 4;
    int pen_style = 0;         // PS_SOLID, PS_DASH ...
    // stroke-dasharray (an even count: an odd list is given twice) and stroke-dashoffset,
    // page units once the shape is read; empty for a solid line.
    std::vector<double> dashes;
    double dash_offset = 0;
    bool cosmetic = false;     // a one-pixel pen whatever the width
    bool even_odd = false;
    int rop2 = 13;             // R2_COPYPEN
    bool opaque = true;        // background mode
    COLORREF background = 0xFFFFFF;
    bool visible = true;       // visibility; hidden shapes are not drawn
};

struct SvgShape {
    SvgShapeKind kind = SvgShapeKind::kPath;
    std::vector<SvgFigure> figures;  // in page units, the transform applied
    bool axis_aligned = true;        // rectangles and ellipses keep their form
    SvgPaint paint;
    std::vector<SvgClip> clips;  // the element's clip and those of its groups
    int line = 0;     // where it stands in the file
    size_t order = 0;  // drawing order among shapes, pictures and text
};

// A pattern of one image tile, repeated at its own pixels.
struct SvgPattern {
    std::string id;
    SharedPicture tile;
};

// An `image` element: where it goes (SVG units; without width or height the picture's
// own pixels count as units; a negative width or height, from a mirroring transform,
// draws it mirrored from x, y) and the decoded picture.
struct SvgImage {
    double x = 0, y = 0, width = 0, height = 0;
    std::string name;  // the file it came from, or "data: URI"
    SharedPicture picture;
    // Instead of `picture`, a large file decoded as the element is drawn.
    std::shared_ptr<DeferredPicture> deferred;
    std::vector<SvgClip> clips;
    int line = 0;
    size_t order = 0;
};

struct SvgPage {
    std::string path;
    std::vector<SvgShape> shapes;  // in drawing order
    std::vector<SvgImage> images;
    std::vector<SvgPattern> patterns;
    // "file:line: <element> ..." for what the page holds but this reader does not draw.
    std::vector<std::string> warnings;
    // Text runs; shapes, images and runs are drawn by their `order`.
    std::vector<SvgTextRun> texts;
    // The page's own settings (`kelv:set="ITEM=VALUE ..."` on the root), in order.
    std::vector<std::pair<std::string, std::string>> settings;
    // The printable area the page was read for, and whether its size depends on it (the
    // root's width or height is a percentage or not given): such a page is read again
    // for a printer whose printable area differs.
    SvgPoint printable{};
    bool fills_printable = false;
};

// The printable area a page fills when its root's size is a percentage and the size
// percentages count from: US Letter's 8.5 x 11 inches unless the caller knows better.
inline constexpr SvgPoint kDefaultPrintable{816, 1056};

// Reads one page; FALSE with "file:line:col: reason" in `error` for a file that is not
// a well-formed SVG page this reader understands.
bool LoadSvgPage(const std::string& path, SvgPage* page, std::string* error, SvgPoint printable = kDefaultPrintable);
// The same from the page's text; `path` names it in messages and anchors relative hrefs.
bool LoadSvgText(const std::string& path, const std::string& text, SvgPage* page, std::string* error,
                 SvgPoint printable = kDefaultPrintable);

// Draws the page on the DC at `dpi` device pixels per inch, in the file's order; FALSE
// when a GDI call fails, with "file:line: <what> could not be drawn (error N)" in
// `error`.
bool DrawSvgPage(HDC dc, const SvgPage& page, int dpi, std::string* error = nullptr);
// One shape with its clip, pen, brush and modes; FALSE when a GDI call fails.
bool DrawSvgShape(HDC dc, const SvgPage& page, const SvgShape& shape, int dpi);

}  // namespace kelv::document
