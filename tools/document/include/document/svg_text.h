// SVG text: `text` elements and their `tspan` children become runs of one font, colour
// and decoration each, drawn with TextOutW on the DC in a font made for the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document/svg_geometry.h"
#include "win/windows.h"

namespace pugi {
class xml_node;
}

namespace kelv::document {

enum class SvgAnchor { kStart, kMiddle, kEnd };

// A run of text, and the text properties an element hands down to its children.
struct SvgTextRun {
    double x = 0, y = 0;  // baseline start, SVG units
    std::u16string family = u"DejaVu Sans";
    BYTE pitch_and_family = 0;  // FF_ROMAN, FF_SWISS, FF_MODERN ... from a generic family
    double size = 16;     // SVG units
    bool bold = false, italic = false, underline = false, strike = false;
    COLORREF fill = 0;
    bool painted = true;  // false for fill none
    bool visible = true;  // false for visibility hidden
    SvgAnchor anchor = SvgAnchor::kStart;
    std::u16string text;
    double width = 0;     // SVG units: measured where it places the next run or anchors; else 0
    // How the run is placed again once measured on the DC it prints on: a run that
    // `follows` starts where the one before it ends, `gap` further on; others start at
    // `start`; then the runs of one `chunk` move together by their anchor. x is where
    // the reader's own measure put it.
    bool follows = false;
    double gap = 0, start = 0;
    size_t chunk = 0;
    std::vector<SvgClip> clips;
    int line = 0;
    size_t order = 0;
    // A run under a transform that turns or skews keeps its place, size and widths in
    // its own units and is drawn through `matrix` (a, b, c, d, e, f as SVG gives them).
    bool turned = false;
    double matrix[6] = {1, 0, 0, 1, 0, 0};
};

// What the page reader lends the text reader: positions as "file:line:col: " and lines,
// lengths as it reads them, and the presentation attributes and style of an element
// applied over the run its parent hands down.
struct SvgTextReader {
    std::function<std::string(const pugi::xml_node&)> where;
    std::function<int(const pugi::xml_node&)> line;
    std::function<bool(const char*, double em, double*)> length;
    std::function<bool(const pugi::xml_node&, SvgTextRun*)> style;
    // False for an element that is not drawn at all (display none).
    std::function<bool(const pugi::xml_node&)> displayed;
};

// One `text` element into runs laid out in its user space, starting from `inherited`;
// FALSE with the reason for a malformed attribute. Elements inside it other than
// `tspan` are left out with a warning naming them.
bool LoadSvgText(const SvgTextReader& reader, const pugi::xml_node& node, const SvgTextRun& inherited,
                 std::vector<SvgTextRun>* runs, std::vector<std::string>* warnings, std::string* error);
// Where the runs of one text element (as LoadSvgText made them, in page units) start
// when their widths are measured on `dc` at `dpi`, in the faces they print in there:
// into `placed`, one for each run.
void PlaceSvgText(HDC dc, const SvgTextRun* runs, size_t count, int dpi, std::vector<double>* placed);
// The font, text colour and alignment DrawSvgText leaves on a DC for the runs drawn
// after it: runs in one font are not each given a font of their own. Restore (or the
// end of this) gives the DC back the font, colour and alignment it had before.
class SvgTextState {
  public:
    explicit SvgTextState(HDC dc) : dc_(dc) {}
    ~SvgTextState() { Restore(); }
    SvgTextState(const SvgTextState&) = delete;
    SvgTextState& operator=(const SvgTextState&) = delete;
    void Restore();

  private:
    friend bool DrawSvgText(HDC dc, const SvgTextRun& run, int dpi, double x, SvgTextState* state);
    HDC dc_;
    bool kept_ = false;
    HFONT font_ = nullptr;
    LOGFONTW logical_{};
    COLORREF colour_ = 0;
    HGDIOBJ old_font_ = nullptr;
    COLORREF old_colour_ = 0;
    UINT old_align_ = 0;
};
// Draws the run with its baseline starting at `x` (page units). Without `state` the DC
// is given back its font, colour and alignment at once.
bool DrawSvgText(HDC dc, const SvgTextRun& run, int dpi, double x, SvgTextState* state = nullptr);

}  // namespace kelv::document
