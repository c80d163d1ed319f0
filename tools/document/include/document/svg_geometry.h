// Figures of SVG pages in page units (1/96 inch from the printable area's top-left):
// what shapes, clips and text share.
#pragma once

#include <vector>

namespace kelv::document {

struct SvgPoint {
    double x = 0, y = 0;
};

// A figure: a start point, then lines (one point each) and cubic curves (three points).
struct SvgSegment {
    bool curve = false;
    std::vector<SvgPoint> points;
};
struct SvgFigure {
    SvgPoint start;
    std::vector<SvgSegment> segments;
    bool closed = false;
};

// A clip: figures in page units and their fill rule.
struct SvgClip {
    std::vector<SvgFigure> figures;
    bool even_odd = false;
};

}  // namespace kelv::document
