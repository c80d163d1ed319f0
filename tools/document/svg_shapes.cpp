// The vector part of SVG pages: groups with transforms and inherited paint, the basic
// shapes and paths (every command, arcs as cubic curves), clip paths and one-tile
// patterns, read into figures in page units; and their drawing with the GDI calls an
// application would make: Rectangle and Ellipse where the transform keeps the form,
// Polygon and Polyline, else a path bracket. What a page holds but this reader does
// not draw is named in a warning with its element and line; nothing is left out
// silently.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "document/svg_document.h"
#include "document/svg_text.h"
#include "platform/fonts.h"
#include "svg_internal.h"

namespace kelv::document {
namespace svg {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498;
constexpr size_t kMaxPathPoints = 1 << 20;
// How deep elements may nest in a page, in the file or through use elements: the walks
// over text and groups recurse once per level.
constexpr size_t kMaxNesting = 256;
// What one page may hold in all, use copies included, so that it is read within a few
// hundred MB however it is written: elements, points of shapes, characters of text.
constexpr size_t kMaxElements = 1 << 17;
constexpr size_t kMaxPagePoints = 1 << 21;
constexpr size_t kMaxPageCharacters = 1 << 22;
// Elements drawn more than once through `use`, past the file's own: use elements that
// name groups of use elements multiply, and a few lines would otherwise draw millions.
constexpr size_t kMaxCopies = 1 << 15;
// Pictures are decoded for at most this many device pixels per inch of the page they
// cover (a printer of more pixels stretches them); a pattern's tile, drawn at its own
// pixels, for at most kLargestTile pixels a side.
constexpr double kPictureDpi = 600;
constexpr uint32_t kLargestTile = 4096;
// A picture file whose colour rows at the size it is drawn take this many bytes or more
// is decoded as it is drawn, a strip at a time, never held whole.
constexpr uint64_t kDeferredPictureBytes = uint64_t{8} << 20;
// How far from the page's corner (page units, either way) anything is printed: 2^20
// units are 277 m, and at 2400 dpi still well within a device coordinate.
constexpr double kLargestCoordinate = 1 << 20;
// The most characters a text run prints in one call.
constexpr size_t kLargestRun = 65536;
// Windows takes at most 16 lengths for a user-styled pen.
constexpr size_t kMaxDashes = 16;
// Warnings shown for a page: past them, only their number.
constexpr size_t kMaxWarnings = 100;

// x' = a x + c y + e, y' = b x + d y + f
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    SvgPoint Apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    // This transform applied after `inner`.
    Matrix Then(const Matrix& inner) const {
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
                b * inner.c + d * inner.d, a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
    }
    bool AxisAligned() const { return b == 0 && c == 0; }
    double Scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

// ---- numbers, lists, transforms ----------------------------------------------------------

// Reads the next number of a list separated by spaces and commas; false at the end.
bool NextNumber(const char*& at, double* out) {
    while (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
    if (*at == 0) return false;
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at || !std::isfinite(v)) return false;
    at = end;
    *out = v;
    return true;
}

bool AtEnd(const char* at) {
    while (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
    return *at == 0;
}

bool ParseNumbers(const char* text, std::vector<double>* out) {
    out->clear();
    double v = 0;
    const char* at = text;
    while (NextNumber(at, &v)) out->push_back(v);
    return AtEnd(at);
}

bool ParseTransform(const std::string& text, Matrix* out) {
    Matrix m;
    size_t at = 0;
    while (true) {
        while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == ',')) ++at;
        if (at >= text.size()) break;
        const size_t open = text.find('(', at), close = text.find(')', at);
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        std::string name = text.substr(at, open - at);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        std::vector<double> v;
        if (!ParseNumbers(text.substr(open + 1, close - open - 1).c_str(), &v)) return false;
        Matrix t;
        const size_t n = v.size();
        if (name == "matrix" && n == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t.e = v[0];
            t.f = n == 2 ? v[1] : 0;
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t.a = v[0];
            t.d = n == 2 ? v[1] : v[0];
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            // A whole number of turns is none: a huge angle turns as its remainder does.
            const double r = std::fmod(v[0], 360) * kPi / 180, cs = std::cos(r), sn = std::sin(r);
            t = {cs, sn, -sn, cs, 0, 0};
            if (n == 3) t = Matrix{1, 0, 0, 1, v[1], v[2]}.Then(t).Then(Matrix{1, 0, 0, 1, -v[1], -v[2]});
        } else if (name == "skewX" && n == 1) {
            t.c = std::tan(std::fmod(v[0], 180) * kPi / 180);
        } else if (name == "skewY" && n == 1) {
            t.b = std::tan(std::fmod(v[0], 180) * kPi / 180);
        } else {
            return false;
        }
        m = m.Then(t);
        at = close + 1;
    }
    for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f})
        if (!std::isfinite(v)) return false;
    *out = m;
    return true;
}

// ---- path data ----------------------------------------------------------------------------

struct PathBuilder {
    explicit PathBuilder(const Matrix& matrix) : m(matrix) {}
    const Matrix& m;
    std::vector<SvgFigure> figures;
    double x = 0, y = 0;              // current point, user units
    double start_x = 0, start_y = 0;  // of the open figure
    double last_cx = 0, last_cy = 0;  // reflected control point
    char last = 0;
    size_t points = 0;

    void Move(double nx, double ny) {
        figures.push_back(SvgFigure{m.Apply(nx, ny), {}, false});
        x = start_x = nx;
        y = start_y = ny;
        ++points;
    }
    void Open() {
        if (figures.empty() || figures.back().closed) {
            figures.push_back(SvgFigure{m.Apply(x, y), {}, false});
            start_x = x;
            start_y = y;
        }
    }
    void Line(double nx, double ny) {
        Open();
        figures.back().segments.push_back(SvgSegment{false, {m.Apply(nx, ny)}});
        x = nx;
        y = ny;
        ++points;
    }
    void Cubic(double x1, double y1, double x2, double y2, double nx, double ny) {
        Open();
        figures.back().segments.push_back(SvgSegment{true, {m.Apply(x1, y1), m.Apply(x2, y2), m.Apply(nx, ny)}});
        last_cx = x2;
        last_cy = y2;
        x = nx;
        y = ny;
        points += 3;
    }
    void Quad(double qx, double qy, double nx, double ny) {
        Cubic(x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), nx + 2.0 / 3 * (qx - nx), ny + 2.0 / 3 * (qy - ny), nx,
              ny);
        last_cx = qx;
        last_cy = qy;
    }
    void Close() {
        if (!figures.empty() && !figures.back().closed) figures.back().closed = true;
        x = start_x;
        y = start_y;
    }
    // An elliptical arc from the current point, as cubic curves of at most 90 degrees.
    void Arc(double rx, double ry, double angle, bool large, bool sweep, double nx, double ny) {
        if ((nx == x && ny == y)) return;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0 || ry == 0) {
            Line(nx, ny);
            return;
        }
        const double phi = angle * kPi / 180, cp = std::cos(phi), sp = std::sin(phi);
        const double dx = (x - nx) / 2, dy = (y - ny) / 2;
        const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
        const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
        if (large == sweep) k = -k;
        const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
        const double cx = cp * cx1 - sp * cy1 + (x + nx) / 2, cy = sp * cx1 + cp * cy1 + (y + ny) / 2;
        const auto angle_of = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double t1 = angle_of(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
        double dt = angle_of((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
        if (!sweep && dt > 0) dt -= 2 * kPi;
        if (sweep && dt < 0) dt += 2 * kPi;
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9)));
        const double step = dt / pieces, alpha = 4.0 / 3 * std::tan(step / 4);
        double t = t1;
        for (int i = 0; i < pieces; ++i) {
            const double t2 = t + step;
            const double sx = rx * std::cos(t), sy = ry * std::sin(t);
            const double ex = rx * std::cos(t2), ey = ry * std::sin(t2);
            const double q1x = sx - alpha * rx * std::sin(t), q1y = sy + alpha * ry * std::cos(t);
            const double q2x = ex + alpha * rx * std::sin(t2), q2y = ey - alpha * ry * std::cos(t2);
            const auto rot = [&](double px, double py) { return SvgPoint{cp * px - sp * py + cx, sp * px + cp * py + cy}; };
            const SvgPoint p1 = rot(q1x, q1y), p2 = rot(q2x, q2y);
            const SvgPoint p3 = i + 1 == pieces ? SvgPoint{nx, ny} : rot(ex, ey);
            Cubic(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
            t = t2;
        }
    }
};

// Path data; false with a reason naming the command.
bool ParsePathData(const char* d, PathBuilder* b, std::string* reason) {
    const char* at = d;
    char command = 0;
    auto arg = [&](double* v) { return NextNumber(at, v); };
    auto flag = [&](bool* v) {
        while (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
        if (*at != '0' && *at != '1') return false;
        *v = *at++ == '1';
        return true;
    };
    while (true) {
        while (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
        if (*at == 0) break;
        if (std::isalpha(static_cast<unsigned char>(*at))) {
            command = *at++;
            if (std::strchr("MmLlHhVvCcSsQqTtAaZz", command) == nullptr) {
                *reason = std::string("unknown command '") + command + "'";
                return false;
            }
            if (command == 'Z' || command == 'z') {
                b->Close();
                b->last = command;
                continue;
            }
        } else if (command == 0 || command == 'Z' || command == 'z') {
            *reason = "numbers without a command";
            return false;
        }
        const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
        const double ox = rel ? b->x : 0, oy = rel ? b->y : 0;
        double v[7] = {};
        bool ok = true;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        const bool smooth_ok = std::strchr(upper == 'S' ? "CcSs" : "QqTt", b->last) != nullptr;
        switch (upper) {
            case 'M':
                ok = arg(&v[0]) && arg(&v[1]);
                if (ok) b->Move(ox + v[0], oy + v[1]);
                command = rel ? 'l' : 'L';  // further pairs are lines
                break;
            case 'L':
                ok = arg(&v[0]) && arg(&v[1]);
                if (ok) b->Line(ox + v[0], oy + v[1]);
                break;
            case 'H':
                ok = arg(&v[0]);
                if (ok) b->Line(ox + v[0], b->y);
                break;
            case 'V':
                ok = arg(&v[0]);
                if (ok) b->Line(b->x, oy + v[0]);
                break;
            case 'C':
                ok = arg(&v[0]) && arg(&v[1]) && arg(&v[2]) && arg(&v[3]) && arg(&v[4]) && arg(&v[5]);
                if (ok) b->Cubic(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
                break;
            case 'S': {
                ok = arg(&v[0]) && arg(&v[1]) && arg(&v[2]) && arg(&v[3]);
                const double cx = smooth_ok ? 2 * b->x - b->last_cx : b->x, cy = smooth_ok ? 2 * b->y - b->last_cy : b->y;
                if (ok) b->Cubic(cx, cy, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                break;
            }
            case 'Q':
                ok = arg(&v[0]) && arg(&v[1]) && arg(&v[2]) && arg(&v[3]);
                if (ok) b->Quad(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                break;
            case 'T': {
                ok = arg(&v[0]) && arg(&v[1]);
                const double qx = smooth_ok ? 2 * b->x - b->last_cx : b->x, qy = smooth_ok ? 2 * b->y - b->last_cy : b->y;
                if (ok) b->Quad(qx, qy, ox + v[0], oy + v[1]);
                break;
            }
            case 'A': {
                bool large = false, sweep = false;
                ok = arg(&v[0]) && arg(&v[1]) && arg(&v[2]) && flag(&large) && flag(&sweep) && arg(&v[3]) &&
                     arg(&v[4]);
                if (ok) b->Arc(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
                break;
            }
            default:
                break;
        }
        if (!ok) {
            *reason = std::string("command '") + command + "' lacks its numbers";
            return false;
        }
        b->last = command;
        if (b->points > kMaxPathPoints) {
            *reason = "more than " + std::to_string(kMaxPathPoints) + " points, the most a path is read with";
            return false;
        }
    }
    return true;
}

// ---- paint --------------------------------------------------------------------------------

// Tables of names sorted for a binary search: the reader looks up every element's name
// and every attribute's.
template <class T, size_t N>
constexpr bool SortedByName(const std::pair<std::string_view, T> (&table)[N]) {
    return std::is_sorted(std::begin(table), std::end(table),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
}

// What `name` stands for in the table, or `none`.
template <class T, size_t N>
T Named(const std::pair<std::string_view, T> (&table)[N], std::string_view name, T none) {
    if (name.empty()) return none;
    // The names of the first letter by a search on that letter alone, then each of them
    // whole: most differ in length, told without reading their letters.
    auto it = std::lower_bound(std::begin(table), std::end(table), name[0],
                               [](const auto& entry, char c) { return entry.first[0] < c; });
    for (; it != std::end(table) && it->first[0] == name[0]; ++it)
        if (it->first == name) return it->second;
    return none;
}

// Presentation attributes read into the paint and text properties (inherited by
// children), then the properties read elsewhere (display, clip-path, overflow) or
// counted in the page's warnings.
enum class Prop {
    kFill,
    kStroke,
    kStrokeWidth,
    kStrokeLinecap,
    kStrokeLinejoin,
    kStrokeMiterlimit,
    kStrokeDasharray,
    kStrokeDashoffset,
    kFillRule,
    kClipRule,
    kColor,
    kVisibility,
    kFont,
    kFontFamily,
    kFontSize,
    kFontWeight,
    kFontStyle,
    kTextDecoration,
    kTextAnchor,
    kRop,
    kMix,
    kPen,
    kStyle,
    kHatch,
    kBk,
    kOpaque,
    kDisplay,
    kClipPath,
    kOpacity,
    kFillOpacity,
    kStrokeOpacity,
    kMask,
    kFilter,
    kMarker,
    kMarkerStart,
    kMarkerMid,
    kMarkerEnd,
    kOverflow,
    kNone  // not a property this reader knows
};

// The property a name stands for, kNone for others.
Prop PropertyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Prop> kNames[] = {
        {"clip-path", Prop::kClipPath},
        {"clip-rule", Prop::kClipRule},
        {"color", Prop::kColor},
        {"display", Prop::kDisplay},
        {"fill", Prop::kFill},
        {"fill-opacity", Prop::kFillOpacity},
        {"fill-rule", Prop::kFillRule},
        {"filter", Prop::kFilter},
        {"font", Prop::kFont},
        {"font-family", Prop::kFontFamily},
        {"font-size", Prop::kFontSize},
        {"font-style", Prop::kFontStyle},
        {"font-weight", Prop::kFontWeight},
        {"kelv:bk", Prop::kBk},
        {"kelv:hatch", Prop::kHatch},
        {"kelv:mix", Prop::kMix},
        {"kelv:opaque", Prop::kOpaque},
        {"kelv:pen", Prop::kPen},
        {"kelv:rop", Prop::kRop},
        {"kelv:style", Prop::kStyle},
        {"marker", Prop::kMarker},
        {"marker-end", Prop::kMarkerEnd},
        {"marker-mid", Prop::kMarkerMid},
        {"marker-start", Prop::kMarkerStart},
        {"mask", Prop::kMask},
        {"opacity", Prop::kOpacity},
        {"overflow", Prop::kOverflow},
        {"stroke", Prop::kStroke},
        {"stroke-dasharray", Prop::kStrokeDasharray},
        {"stroke-dashoffset", Prop::kStrokeDashoffset},
        {"stroke-linecap", Prop::kStrokeLinecap},
        {"stroke-linejoin", Prop::kStrokeLinejoin},
        {"stroke-miterlimit", Prop::kStrokeMiterlimit},
        {"stroke-opacity", Prop::kStrokeOpacity},
        {"stroke-width", Prop::kStrokeWidth},
        {"text-anchor", Prop::kTextAnchor},
        {"text-decoration", Prop::kTextDecoration},
        {"visibility", Prop::kVisibility},
    };
    static_assert(std::size(kNames) == static_cast<size_t>(Prop::kNone) && SortedByName(kNames));
    return Named(kNames, name, Prop::kNone);
}

bool PaintProperty(Prop p) {
    return p < Prop::kDisplay;
}

// Our own kelv: attributes: a page's presentation attributes, never style properties.
bool KelvProperty(Prop p) {
    return p >= Prop::kRop && p <= Prop::kOpaque;
}

bool OwnProperty(Prop p) {
    return p >= Prop::kDisplay && p < Prop::kNone;
}

bool UrlId(const std::string& value, std::string* id) {
    if (value.rfind("url(#", 0) != 0) return false;
    const size_t close = value.find(')');
    if (close == std::string::npos) return false;
    *id = value.substr(5, close - 5);
    while (!id->empty() && (id->back() == '"' || id->back() == '\'')) id->pop_back();
    return !id->empty();
}

int Lookup(const std::string& value, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [name, code] : table)
        if (value == name) return code;
    return -1;
}

struct Context {
    Matrix m;
    SvgPaint paint;
    SvgTextRun text;     // the text properties handed down
    COLORREF color = 0;  // currentColor
    SvgPoint viewport{kDefaultPrintable.x, kDefaultPrintable.y};  // user units, for percentages
    std::string stroke_url;    // the element a stroke of url() names: not drawn
    bool translucent = false;  // a colour of the element's own has an alpha below 1
};

double Diagonal(const SvgPoint& v) {
    return std::sqrt((v.x * v.x + v.y * v.y) / 2);
}

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

bool FontWeight(const std::string& w, bool* bold) {
    if (w == "bold" || w == "bolder") *bold = true;
    else if (w == "normal" || w == "lighter") *bold = false;
    else if (w.size() == 3 && w[0] >= '1' && w[0] <= '9' && w.substr(1) == "00") *bold = w[0] >= '6';
    else return false;
    return true;
}

bool FontSize(const std::string& value, const Context& c, double* size) {
    static const std::pair<const char*, double> kNamed[] = {{"xx-small", 9},  {"x-small", 10}, {"small", 13},
                                                            {"medium", 16},   {"large", 18},   {"x-large", 24},
                                                            {"xx-large", 32}};
    for (const auto& [name, px] : kNamed)
        if (value == name) {
            *size = px;
            return true;
        }
    double v = 0;
    if (!ParseLength(value.c_str(), LengthBase{c.text.size, c.text.size}, &v) || v <= 0) return false;
    *size = v;
    return true;
}

// The pieces of `text` between separators, as a string stream's getline reads them (none
// after a last separator), without the cost of a stream for every element.
std::vector<std::string> Pieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const size_t end = std::min(text.find(separator), text.size());
        pieces.emplace_back(text.substr(0, end));
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    return pieces;
}

// What a family list comes to: the face asked for and the kind of its first generic
// family (FF_ROMAN ... or 0).
struct FamilyChoice {
    std::u16string family;
    BYTE kind = 0;
};
using Families = std::map<std::string, FamilyChoice, std::less<>>;

// A family list: the first name with an installed face (its own or one standing for
// it), else the first other name with the kind of the first generic family (serif,
// sans-serif, monospace, cursive, fantasy) for the font mapper to find a face of that
// kind, else that generic family itself.
FamilyChoice ReadFamily(const std::string& value) {
    static const std::pair<const char*, BYTE> kGeneric[] = {{"serif", FF_ROMAN},    {"sans-serif", FF_SWISS},
                                                            {"monospace", FF_MODERN}, {"cursive", FF_SCRIPT},
                                                            {"fantasy", FF_DECORATIVE}, {"system-ui", FF_SWISS}};
    std::vector<std::u16string> names;
    std::u16string generic;
    BYTE kind = 0;
    for (std::string name : Pieces(value, ',')) {
        name = Trim(name);
        const bool quoted = !name.empty() && (name.front() == '\'' || name.front() == '"');
        while (!name.empty() && (name.front() == '\'' || name.front() == '"')) name.erase(name.begin());
        while (!name.empty() && (name.back() == '\'' || name.back() == '"')) name.pop_back();
        if (name.empty()) continue;
        std::u16string wide;
        for (unsigned char ch : name) wide += static_cast<char16_t>(ch);  // font names are ASCII here
        bool is_generic = false;
        for (const auto& [keyword, code] : kGeneric)
            if (!quoted && name == keyword) {
                is_generic = true;
                if (generic.empty()) generic = wide, kind = code;
            }
        if (!is_generic) names.push_back(wide);
    }
    for (const std::u16string& n : names)
        if (platform::FontFamilyInstalled(n)) return FamilyChoice{n, kind};
    return FamilyChoice{!names.empty() ? names.front() : generic, kind};
}

// The family list's choice, read once a page: a page names the same few lists on line
// after line. A family's face is found once a process (FontFamilyInstalled keeps its
// answers), so a list read again comes to the same. A page of ever new lists keeps
// only its first few.
const FamilyChoice& Family(const std::string& value, Families* families, FamilyChoice* scratch) {
    constexpr size_t kFamiliesKept = 64;
    if (const auto it = families->find(value); it != families->end()) return it->second;
    *scratch = ReadFamily(value);
    if (families->size() >= kFamiliesKept) return *scratch;
    return families->emplace(value, *scratch).first->second;
}

// The font shorthand: [style] [variant] [weight] size[/line-height] family.
bool FontShorthand(const std::string& value, Families* families, Context* c) {
    std::string_view words = value;
    std::string word;
    SvgTextRun t = c->text;
    t.bold = t.italic = false;
    bool more = false;
    while ((more = NextWord(&words, &word))) {
        if (word == "italic" || word == "oblique") t.italic = true;
        else if (word == "normal" || word == "small-caps") continue;
        else if (FontWeight(word, &t.bold)) continue;
        else break;
    }
    if (word.empty()) return false;
    if (const size_t slash = word.find('/'); slash != std::string::npos) word = word.substr(0, slash);
    if (!FontSize(word, *c, &t.size)) return false;
    // The family is the rest of the line after the size (a word that ended the value
    // leaves none).
    std::string rest = more ? Trim(std::string(words.substr(0, words.find('\n')))) : std::string();
    if (rest.empty()) return false;
    FamilyChoice scratch;
    const FamilyChoice& family = Family(rest, families, &scratch);
    if (family.family.empty()) return false;
    t.family = family.family;
    t.pitch_and_family = family.kind;
    c->text = t;
    return true;
}

// One presentation property over the inherited ones; false with a reason for a value
// that is not one, the context left as it was. "inherit" keeps what the parent handed
// down. A value SVG ignores (the property keeps what it had) sets `ignored` with the
// reason and leaves the context as it was.
bool ApplyPaint(Prop prop, std::string_view name, std::string_view raw, Families* families, Context* c,
                std::string* reason, std::string* ignored) {
    const std::string value = Trim(std::string(raw));
    SvgPaint* p = &c->paint;
    const auto bad = [&] {
        *reason = std::string(name) + " \"" + value + "\" is not understood";
        return false;
    };
    const auto not_colour = [&] {
        *reason = std::string(name) + " \"" + value + "\" is not a colour";
        return false;
    };
    if (value == "inherit") return true;
    bool painted = true;
    double alpha = 1;  // of rgba() and hsla(): below 1 is drawn opaque, as opacity is

    if (prop == Prop::kFill) {
        std::string id;
        if (UrlId(value, &id)) {
            p->fill = true;
            p->fill_pattern = id;
            return true;
        }
        if (!ParseColor(value, c->color, &p->fill_color, &painted, &alpha)) return not_colour();
        c->translucent = c->translucent || alpha < 1;
        p->fill = painted;
        p->fill_pattern.clear();
        c->text.fill = p->fill_color;
        c->text.painted = painted;
    } else if (prop == Prop::kStroke) {
        std::string id;
        if (UrlId(value, &id)) {
            c->stroke_url = id;  // refused by what it names once the element is read
            return true;
        }
        if (!ParseColor(value, c->color, &p->stroke_color, &painted, &alpha)) return not_colour();
        c->stroke_url.clear();
        c->translucent = c->translucent || alpha < 1;
        p->stroke = painted;
    } else if (prop == Prop::kColor) {
        if (!ParseColor(value, c->color, &c->color, &painted, &alpha)) return not_colour();
        c->translucent = c->translucent || alpha < 1;
    } else if (prop == Prop::kVisibility) {
        const int v = Lookup(value, {{"visible", 1}, {"hidden", 0}, {"collapse", 0}});
        if (v < 0) return bad();
        p->visible = c->text.visible = v == 1;
    } else if (prop == Prop::kStrokeWidth) {
        double w = 0;
        if (!ParseLength(value.c_str(), LengthBase{c->text.size, Diagonal(c->viewport)}, &w) || w < 0) return bad();
        p->stroke_width = w;
    } else if (prop == Prop::kStrokeLinecap) {
        const int v = Lookup(value, {{"butt", PS_ENDCAP_FLAT}, {"round", PS_ENDCAP_ROUND}, {"square", PS_ENDCAP_SQUARE}});
        if (v < 0) return bad();
        p->line_cap = v;
    } else if (prop == Prop::kStrokeLinejoin) {
        const int v = Lookup(value, {{"miter", PS_JOIN_MITER}, {"round", PS_JOIN_ROUND}, {"bevel", PS_JOIN_BEVEL}});
        if (v < 0) return bad();
        p->line_join = v;
    } else if (prop == Prop::kStrokeMiterlimit) {
        std::vector<double> v;
        if (!ParseNumbers(value.c_str(), &v) || v.size() != 1) return bad();
        if (v[0] < 1) {
            *ignored = "stroke-miterlimit \"" + value + "\" is less than 1";
            return true;
        }
        p->miter_limit = v[0];
    } else if (prop == Prop::kStrokeDasharray) {
        if (value == "none") {
            p->dashes.clear();
            return true;
        }
        std::string list = value;
        for (char& ch : list)
            if (ch == ',') ch = ' ';
        std::string_view words = list;
        std::string word;
        double sum = 0;
        std::vector<double> dashes;
        while (NextWord(&words, &word)) {
            double v = 0;
            if (!ParseLength(word.c_str(), LengthBase{c->text.size, Diagonal(c->viewport)}, &v) || v < 0) return bad();
            dashes.push_back(v);
            sum += v;
        }
        if (dashes.empty()) return bad();
        if (dashes.size() % 2 != 0) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        if (sum == 0) dashes.clear();  // all zero: a solid line
        p->dashes = std::move(dashes);
    } else if (prop == Prop::kStrokeDashoffset) {
        double v = 0;
        if (!ParseLength(value.c_str(), LengthBase{c->text.size, Diagonal(c->viewport)}, &v)) return bad();
        p->dash_offset = v;
    } else if (prop == Prop::kFillRule || prop == Prop::kClipRule) {
        const int v = Lookup(value, {{"nonzero", 0}, {"evenodd", 1}});
        if (v < 0) return bad();
        p->even_odd = v == 1;
    } else if (prop == Prop::kFont) {
        if (!FontShorthand(value, families, c)) return bad();
    } else if (prop == Prop::kFontFamily) {
        FamilyChoice scratch;
        const FamilyChoice& family = Family(value, families, &scratch);
        if (family.family.empty()) return bad();
        c->text.family = family.family;
        c->text.pitch_and_family = family.kind;
    } else if (prop == Prop::kFontSize) {
        double size = 0;
        if (ParseLength(value.c_str(), LengthBase{c->text.size, c->text.size}, &size)) {
            // A size of 0 is one: its text is not drawn.
            if (size > 0)
                c->text.size = size;
            else if (size == 0)
                c->text.size = 0;  // -0 too
            else
                *ignored = "font-size \"" + value + "\" is not a positive length";
            return true;
        }
        if (!FontSize(value, *c, &c->text.size)) {
            *reason = "font-size \"" + value + "\" is not a positive length";
            return false;
        }
    } else if (prop == Prop::kFontWeight) {
        if (!FontWeight(value, &c->text.bold)) return bad();
    } else if (prop == Prop::kFontStyle) {
        const int v = Lookup(value, {{"normal", 0}, {"italic", 1}, {"oblique", 1}});
        if (v < 0) return bad();
        c->text.italic = v == 1;
    } else if (prop == Prop::kTextDecoration) {
        c->text.underline = value.find("underline") != std::string::npos;
        c->text.strike = value.find("line-through") != std::string::npos;
    } else if (prop == Prop::kTextAnchor) {
        const int v = Lookup(value, {{"start", 0}, {"middle", 1}, {"end", 2}});
        if (v < 0) return bad();
        c->text.anchor = static_cast<SvgAnchor>(v);
    } else if (prop == Prop::kRop) {
        std::vector<double> v;
        if (!ParseNumbers(value.c_str(), &v) || v.size() != 1 || v[0] < 1 || v[0] > 16) return bad();
        p->rop2 = static_cast<int>(v[0]);
    } else if (prop == Prop::kMix) {
        // The MIX in hexadecimal: the low byte the foreground ROP2, a background of
        // R2_NOP (11) a transparent background.
        char* end = nullptr;
        const unsigned long mix = std::strtoul(value.c_str(), &end, 16);
        if (end == value.c_str() || *end != 0 || (mix & 0xFF) < 1 || (mix & 0xFF) > 16 || mix > 0xFFFF) return bad();
        p->rop2 = static_cast<int>(mix & 0xFF);
        p->opaque = ((mix >> 8) & 0xFF) != 11;
    } else if (prop == Prop::kPen) {
        if (value != "cosmetic" && value != "geometric") return bad();
        p->cosmetic = value == "cosmetic";
    } else if (prop == Prop::kStyle) {
        const int v = Lookup(value, {{"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT}, {"dashdot", PS_DASHDOT},
                                     {"dashdotdot", PS_DASHDOTDOT}});
        if (v < 0) return bad();
        p->pen_style = v;
    } else if (prop == Prop::kHatch) {
        const int v = Lookup(value, {{"none", -1}, {"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL},
                                     {"fdiagonal", HS_FDIAGONAL}, {"bdiagonal", HS_BDIAGONAL}, {"cross", HS_CROSS},
                                     {"diagcross", HS_DIAGCROSS}});
        if (v < 0 && value != "none") return bad();
        p->hatch = v;
    } else if (prop == Prop::kBk) {
        if (!ParseColor(value, c->color, &p->background, &painted) || !painted) return not_colour();
    } else if (prop == Prop::kOpaque) {
        if (value != "true" && value != "false") return bad();
        p->opaque = value == "true";
    }
    return true;
}

struct Reader {
    const std::string& path;
    const LineTable& lines;
    SvgPage* page;
    std::string* error;
    std::map<std::string, pugi::xml_node> ids;  // every element with an id
    size_t order = 0;
    size_t elements = 0;
    // Properties drawn in a simpler way or not at all: how many elements carry each and
    // the line of the first, named once per page.
    struct Counted {
        int count = 0;
        int line = 0;
    };
    std::map<std::string, Counted> counted;
    // The page's pictures by href: the pixels each declares, and its picture decoded for
    // the largest place it covers so far.
    struct Picture {
        uint32_t width = 0, height = 0;
        SharedPicture picture;
        std::shared_ptr<DeferredPicture> deferred;  // left to be decoded as its one element is drawn
    };
    std::map<std::string_view, Picture> pictures;  // keys point into the page's tree
    size_t own_elements = 0;  // the elements the file holds
    size_t points = 0;        // of the shapes read so far, use copies included
    size_t characters = 0;    // of the text runs read so far, use copies included
    StyleSheets sheets;
    Families families;
    mutable size_t unshown = 0;  // warnings past kMaxWarnings, only counted

    std::string At(const pugi::xml_node& node) const { return Where(path, lines, ElementOffset(node)); }
    bool Fail(const pugi::xml_node& node, const std::string& reason) const {
        *error = At(node) + reason;
        return false;
    }
    void Warn(const pugi::xml_node& node, const std::string& what) const {
        if (page->warnings.size() >= kMaxWarnings) {
            ++unshown;
            return;
        }
        page->warnings.push_back(path + ":" + std::to_string(LineOf(lines, node)) + ": <" + node.name() + "> " + what);
    }
    void Count(const pugi::xml_node& node, const std::string& what) {
        Counted& c = counted[what];
        if (c.count++ == 0) c.line = LineOf(lines, node);
    }
};

// A declaration of a style sheet's rule or of the style attribute.
struct Declared {
    std::string name, value;
    bool sheet = false;
};

// The declarations that style an element, the weakest first: the sheets' rules by
// specificity and order, the style attribute, then the sheets' important declarations
// and the style attribute's. Presentation attributes come before all of them.
std::vector<Declared> StyleDeclarations(const Reader& r, const pugi::xml_node& node) {
    std::vector<Declared> out, important;
    const std::vector<const CssDeclaration*>* sheet = r.sheets.For(node);
    const char* style = node.attribute("style").value();
    if (sheet == nullptr && *style == 0) return out;  // most elements
    if (sheet != nullptr)
        for (const CssDeclaration* d : *sheet)
            (d->important ? important : out).push_back(Declared{d->name, d->value, true});
    std::vector<Declared> own_important;
    for (const std::string& decl : Pieces(style, ';')) {
        const size_t colon = decl.find(':');
        if (colon == std::string::npos) continue;
        std::string value = Trim(decl.substr(colon + 1));
        bool is_important = false;
        if (const size_t bang = value.rfind('!'); bang != std::string::npos && Trim(value.substr(bang + 1)) == "important") {
            value = Trim(value.substr(0, bang));
            is_important = true;
        }
        (is_important ? own_important : out).push_back(Declared{Trim(decl.substr(0, colon)), value, false});
    }
    out.insert(out.end(), important.begin(), important.end());
    out.insert(out.end(), own_important.begin(), own_important.end());
    return out;
}

// A property from the style sheets or style attribute, else the attribute of that
// name; empty when neither is given.
std::string PropertyOf(const std::vector<Declared>& declared, const pugi::xml_node& node, const char* name) {
    std::string value;
    for (const Declared& d : declared)
        if (d.name == name) value = d.value;
    if (value.empty()) value = Trim(node.attribute(name).value());
    return value;
}

std::string Property(const Reader& r, const pugi::xml_node& node, const char* name) {
    // Most elements have no declarations: their attribute is the property.
    if (r.sheets.For(node) == nullptr && *node.attribute("style").value() == 0)
        return Trim(node.attribute(name).value());
    return PropertyOf(StyleDeclarations(r, node), node, name);
}

bool Displayed(const Reader& r, const pugi::xml_node& node) {
    return Property(r, node, "display") != "none";
}

// The element's paint over the inherited one: attributes, then the style attribute's
// declarations. Properties drawn simply (opacity) or not at all (mask, filter,
// markers) are counted for the page's warnings.
bool ReadPaint(Reader& r, const pugi::xml_node& node, Context* c) {
    std::string reason;
    c->translucent = false;
    // Values SVG ignores are named once for the element, with what it draws instead.
    std::vector<std::string> ignored;
    // An SVG value that is not one is ignored as SVG viewers do (the property keeps what
    // it had); a wrong value of our own kelv: attributes is the page writer's mistake.
    const auto apply = [&](Prop prop, std::string_view name, std::string_view value) {
        std::string ignore;
        if (!ApplyPaint(prop, name, value, &r.families, c, &reason, &ignore)) {
            if (KelvProperty(prop)) return r.Fail(node, std::string(node.name()) + " " + reason);
            ignore = reason;
        }
        if (!ignore.empty()) ignored.push_back(ignore);
        return true;
    };
    // The counted properties (opacity to marker-end): the first attribute of each name,
    // and the last declaration.
    constexpr size_t kCounted =
        static_cast<size_t>(Prop::kMarkerEnd) - static_cast<size_t>(Prop::kOpacity) + 1;
    const auto counted = [](Prop p) {
        return p >= Prop::kOpacity && p <= Prop::kMarkerEnd
                   ? static_cast<size_t>(p) - static_cast<size_t>(Prop::kOpacity)
                   : kCounted;
    };
    const char* attribute_of[kCounted] = {};
    const std::string* declared_of[kCounted] = {};
    for (const pugi::xml_attribute& a : node.attributes()) {
        const Prop prop = PropertyNamed(a.name());
        if (PaintProperty(prop)) {
            if (!apply(prop, a.name(), a.value())) return false;
        } else if (const size_t i = counted(prop); i < kCounted && attribute_of[i] == nullptr) {
            attribute_of[i] = a.value();
        }
    }
    // The declarations are read once for the element: its properties below come from them.
    const std::vector<Declared> declared = StyleDeclarations(r, node);
    for (const Declared& d : declared) {
        const Prop prop = PropertyNamed(d.name);
        if (OwnProperty(prop)) {
            if (const size_t i = counted(prop); i < kCounted) declared_of[i] = &d.value;
            continue;
        }
        if (!PaintProperty(prop) || KelvProperty(prop)) {
            // A sheet's properties were named once where the sheet is read.
            if (!d.sheet) r.Warn(node, "style property \"" + d.name + "\" is not drawn");
            continue;
        }
        if (!apply(prop, d.name, d.value)) return false;
    }
    if (!ignored.empty()) {
        std::string what;
        for (const std::string& i : ignored) what += (what.empty() ? "" : "; ") + i;
        r.Warn(node, what + (ignored.size() == 1 ? ": ignored, as SVG ignores such a value" : ": ignored, as SVG ignores such values"));
    }
    if (!c->stroke_url.empty()) {
        const auto it = r.ids.find(c->stroke_url);
        const std::string kind = it != r.ids.end() ? it->second.name() : "";
        return r.Fail(node, std::string(node.name()) + " stroke \"url(#" + c->stroke_url + ")\": " +
                                (kind == "linearGradient" || kind == "radialGradient" ? "gradients are not supported"
                                                                                      : "only a colour strokes"));
    }
    // A counted property as PropertyOf gives it: the last declaration, else the attribute.
    const auto value_of = [&](Prop p) {
        const size_t i = counted(p);
        if (declared_of[i] != nullptr && !declared_of[i]->empty()) return *declared_of[i];
        return attribute_of[i] != nullptr ? Trim(attribute_of[i]) : std::string();
    };
    bool faint = c->translucent;
    for (const Prop opacity : {Prop::kOpacity, Prop::kFillOpacity, Prop::kStrokeOpacity}) {
        const std::string v = value_of(opacity);
        faint = faint || (!v.empty() && std::strtod(v.c_str(), nullptr) != 1);
    }
    if (faint) r.Count(node, "opacity");
    for (const auto& [what, prop] : {std::pair{"mask", Prop::kMask}, std::pair{"filter", Prop::kFilter}}) {
        const std::string v = value_of(prop);
        if (!v.empty() && v != "none") r.Count(node, what);
    }
    for (const Prop marker : {Prop::kMarker, Prop::kMarkerStart, Prop::kMarkerMid, Prop::kMarkerEnd}) {
        const std::string v = value_of(marker);
        if (!v.empty() && v != "none") {
            r.Count(node, "markers");
            break;
        }
    }
    if (c->paint.fill && !c->paint.fill_pattern.empty()) {
        const auto it = r.ids.find(c->paint.fill_pattern);
        if (it != r.ids.end()) {
            const std::string kind = it->second.name();
            if (kind == "linearGradient" || kind == "radialGradient")
                return r.Fail(node, std::string(node.name()) + " fill \"url(#" + c->paint.fill_pattern +
                                        ")\": gradients are not supported");
        }
    }
    return true;
}

// Attributes every element may carry without a warning.
bool CommonAttribute(const std::string& name) {
    return name == "id" || name == "transform" || name == "style" || name == "class" || name == "xml:space" ||
           name.rfind("xmlns", 0) == 0 || name.rfind("sodipodi:", 0) == 0 ||
           name.rfind("inkscape:", 0) == 0 || PropertyNamed(name) != Prop::kNone;
}

void WarnUnknownAttributes(const Reader& r, const pugi::xml_node& node, std::initializer_list<const char*> own) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        const std::string name = a.name();
        if (CommonAttribute(name)) continue;
        bool known = false;
        for (const char* o : own) known = known || name == o;
        if (!known) r.Warn(node, "attribute \"" + name + "\" is not drawn");
    }
}

// ---- elements -----------------------------------------------------------------------------

// What 100% of a length attribute is: the viewport's width for horizontal ones, its
// height for vertical ones, its normalised diagonal for the rest.
LengthBase BaseFor(const Context& c, const std::string& name) {
    static const std::set<std::string> horizontal{"x", "cx", "width", "rx", "x1", "x2", "dx", "refX"};
    static const std::set<std::string> vertical{"y", "cy", "height", "ry", "y1", "y2", "dy", "refY"};
    const double percent =
        horizontal.count(name) ? c.viewport.x : vertical.count(name) ? c.viewport.y : Diagonal(c.viewport);
    return LengthBase{c.text.size, percent};
}

bool Length(const Reader& r, const pugi::xml_node& node, const Context& c, const char* name, bool required,
            double* out) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) {
        if (required) return r.Fail(node, std::string(node.name()) + " without " + name);
        return true;
    }
    if (!ParseLength(a.value(), BaseFor(c, name), out))
        return r.Fail(node, std::string(node.name()) + " " + name + " \"" + a.value() + "\" is not a length");
    return true;
}

bool Points(const Reader& r, const pugi::xml_node& node, std::vector<double>* v) {
    if (ParseNumbers(node.attribute("points").value(), v) && v->size() == 2)
        return r.Fail(node, std::string(node.name()) + " points \"" + node.attribute("points").value() +
                                "\" are one point: a " + node.name() + " needs two or more");
    if (!ParseNumbers(node.attribute("points").value(), v) || v->size() % 2 != 0 || v->size() < 4)
        return r.Fail(node, std::string(node.name()) + " points \"" + node.attribute("points").value() +
                                "\" are not pairs of numbers");
    if (v->size() / 2 > kMaxPathPoints)
        return r.Fail(node, std::string(node.name()) + " has more than " + std::to_string(kMaxPathPoints) +
                                " points, the most a shape is read with");
    return true;
}

void EllipseFigure(PathBuilder* b, double cx, double cy, double rx, double ry) {
    const double kx = rx * kKappa, ky = ry * kKappa;
    b->Move(cx + rx, cy);
    b->Cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    b->Cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    b->Cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    b->Cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    b->Close();
}

void RectFigure(PathBuilder* b, double x, double y, double w, double h) {
    b->Move(x, y);
    b->Line(x + w, y);
    b->Line(x + w, y + h);
    b->Line(x, y + h);
    b->Close();
}

// The geometry of a shape element into the builder: false with an error set; `kind`
// tells what it is. A shape of no size (a rectangle of width or height 0, a radius
// of 0, a path without d) adds no figure: SVG draws nothing for it.
bool ShapeGeometry(const Reader& r, const pugi::xml_node& node, const Context& c, PathBuilder* b,
                   SvgShapeKind* kind) {
    const std::string name = node.name();
    if (name == "path") {
        WarnUnknownAttributes(r, node, {"d"});
        *kind = SvgShapeKind::kPath;
        std::string reason;
        if (!node.attribute("d")) return true;
        if (!ParsePathData(node.attribute("d").value(), b, &reason)) return r.Fail(node, "path d: " + reason);
        return true;
    }
    if (name == "rect") {
        WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "rx", "ry"});
        double x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
        if (!Length(r, node, c, "x", false, &x) || !Length(r, node, c, "y", false, &y) ||
            !Length(r, node, c, "width", true, &w) || !Length(r, node, c, "height", true, &h) ||
            !Length(r, node, c, "rx", false, &rx) || !Length(r, node, c, "ry", false, &ry))
            return false;
        if (w < 0 || h < 0) return r.Fail(node, "rect with a negative width or height");
        *kind = SvgShapeKind::kRect;
        if (w == 0 || h == 0) return true;
        if (rx < 0) rx = ry;
        if (ry < 0) ry = rx;
        rx = std::min(std::max(rx, 0.0), w / 2);
        ry = std::min(std::max(ry, 0.0), h / 2);
        if (rx == 0 || ry == 0) {
            RectFigure(b, x, y, w, h);
            return true;
        }
        // Rounded corners: quarter ellipses between the straight edges.
        *kind = SvgShapeKind::kPath;
        const double kx = rx * kKappa, ky = ry * kKappa;
        b->Move(x + rx, y);
        b->Line(x + w - rx, y);
        b->Cubic(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
        b->Line(x + w, y + h - ry);
        b->Cubic(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
        b->Line(x + rx, y + h);
        b->Cubic(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
        b->Line(x, y + ry);
        b->Cubic(x, y + ry - ky, x + rx - kx, y, x + rx, y);
        b->Close();
        return true;
    }
    if (name == "circle" || name == "ellipse") {
        const bool circle = name == "circle";
        if (circle)
            WarnUnknownAttributes(r, node, {"cx", "cy", "r"});
        else
            WarnUnknownAttributes(r, node, {"cx", "cy", "rx", "ry"});
        double cx = 0, cy = 0, rx = 0, ry = 0;
        if (!Length(r, node, c, "cx", false, &cx) || !Length(r, node, c, "cy", false, &cy)) return false;
        if (circle ? !Length(r, node, c, "r", true, &rx)
                   : (!Length(r, node, c, "rx", true, &rx) || !Length(r, node, c, "ry", true, &ry)))
            return false;
        if (circle) ry = rx;
        if (rx < 0 || ry < 0) return r.Fail(node, name + " with a negative radius");
        *kind = SvgShapeKind::kEllipse;
        if (rx > 0 && ry > 0) EllipseFigure(b, cx, cy, rx, ry);
        return true;
    }
    if (name == "line") {
        WarnUnknownAttributes(r, node, {"x1", "y1", "x2", "y2"});
        double v[4] = {};
        const char* names[] = {"x1", "y1", "x2", "y2"};
        for (int i = 0; i < 4; ++i)
            if (!Length(r, node, c, names[i], false, &v[i])) return false;
        *kind = SvgShapeKind::kLine;
        b->Move(v[0], v[1]);
        b->Line(v[2], v[3]);
        return true;
    }
    if (name == "polyline" || name == "polygon") {
        WarnUnknownAttributes(r, node, {"points"});
        std::vector<double> v;
        if (!Points(r, node, &v)) return false;
        *kind = name == "polygon" ? SvgShapeKind::kPolygon : SvgShapeKind::kPolyline;
        b->Move(v[0], v[1]);
        for (size_t i = 2; i + 1 < v.size(); i += 2) b->Line(v[i], v[i + 1]);
        if (*kind == SvgShapeKind::kPolygon) b->Close();
        return true;
    }
    return r.Fail(node, "not a shape");
}

// What an element is to the reader.
enum class ElementKind {
    kGroup,  // g, a
    kSvg,
    kUse,
    kClipPath,
    kDeferred,    // style (read before the page), defs (where they are referenced)
    kReferenced,  // drawn only where they are referenced, or never
    kPattern,
    kShape,
    kImage,
    kText,
    kOther  // not drawn, said so
};

ElementKind ElementKindOf(std::string_view name) {
    static constexpr std::pair<std::string_view, ElementKind> kKinds[] = {
        {"a", ElementKind::kGroup},
        {"circle", ElementKind::kShape},
        {"clipPath", ElementKind::kClipPath},
        {"defs", ElementKind::kDeferred},
        {"desc", ElementKind::kReferenced},
        {"ellipse", ElementKind::kShape},
        {"filter", ElementKind::kReferenced},
        {"g", ElementKind::kGroup},
        {"image", ElementKind::kImage},
        {"line", ElementKind::kShape},
        {"linearGradient", ElementKind::kReferenced},
        {"marker", ElementKind::kReferenced},
        {"mask", ElementKind::kReferenced},
        {"metadata", ElementKind::kReferenced},
        {"path", ElementKind::kShape},
        {"pattern", ElementKind::kPattern},
        {"polygon", ElementKind::kShape},
        {"polyline", ElementKind::kShape},
        {"radialGradient", ElementKind::kReferenced},
        {"rect", ElementKind::kShape},
        {"style", ElementKind::kDeferred},
        {"svg", ElementKind::kSvg},
        {"symbol", ElementKind::kReferenced},
        {"text", ElementKind::kText},
        {"title", ElementKind::kReferenced},
        {"use", ElementKind::kUse},
    };
    static_assert(SortedByName(kKinds));
    const ElementKind kind = Named(kKinds, name, ElementKind::kOther);
    return kind == ElementKind::kOther && name.rfind("sodipodi:", 0) == 0 ? ElementKind::kReferenced : kind;
}

bool IsShape(const std::string& name) {
    return ElementKindOf(name) == ElementKind::kShape;
}

bool OwnTransform(const Reader& r, const pugi::xml_node& node, Matrix* own) {
    *own = Matrix{};
    if (const pugi::xml_attribute t = node.attribute("transform")) {
        if (!ParseTransform(t.value(), own))
            return r.Fail(node, std::string("transform \"") + t.value() + "\" is not understood");
    }
    return true;
}

// The element's user space: its transform after the outer one, and its paint over
// the inherited one.
bool EnterElement(Reader& r, const pugi::xml_node& node, const Context& outer, Context* inner) {
    Matrix own;
    if (!OwnTransform(r, node, &own)) return false;
    *inner = outer;
    inner->m = outer.m.Then(own);
    return ReadPaint(r, node, inner);
}

size_t Dash(const SvgPaint& p) {
    return p.dashes.size();
}

bool LoadShape(Reader& r, const pugi::xml_node& node, const Context& outer) {
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    PathBuilder b(ctx.m);
    SvgShape shape;
    if (!ShapeGeometry(r, node, ctx, &b, &shape.kind)) return false;
    if (b.figures.empty() || !ctx.paint.visible) return true;
    if ((r.points += b.points) > kMaxPagePoints)
        return r.Fail(node, "the page's shapes have more than " + std::to_string(kMaxPagePoints) + " points");
    shape.figures = std::move(b.figures);
    shape.axis_aligned = ctx.m.AxisAligned();
    shape.paint = ctx.paint;
    const double scale = ctx.m.Scale();
    shape.paint.stroke_width = ctx.paint.stroke_width * scale;
    // A pen is as bounded as the coordinates it draws between.
    if (shape.paint.stroke && !shape.paint.cosmetic && !(shape.paint.stroke_width <= kLargestCoordinate)) {
        char width[32];
        std::snprintf(width, sizeof width, "%.6g", shape.paint.stroke_width);
        return r.Fail(node, std::string(node.name()) + " stroke-width reaches " + width + " page units, beyond the " +
                                std::to_string(static_cast<long>(kLargestCoordinate)) + " a stroke is drawn within");
    }
    for (double& d : shape.paint.dashes) d *= scale;
    shape.paint.dash_offset *= scale;
    if (Dash(shape.paint) > kMaxDashes) {
        r.Warn(node, "stroke-dasharray of more than " + std::to_string(kMaxDashes) + " lengths is drawn solid");
        shape.paint.dashes.clear();
    }
    if (shape.kind == SvgShapeKind::kLine) shape.paint.fill = false;  // a line has no inside
    shape.line = LineOf(r.lines, node);
    shape.order = r.order++;
    r.page->shapes.push_back(std::move(shape));
    return true;
}

// A viewBox onto a viewport with preserveAspectRatio; `slice` tells whether the
// content overflows the viewport (and is clipped to it).
bool ViewBoxMatrix(const Reader& r, const pugi::xml_node& node, const double box[4], const double port[4],
                   Matrix* out, bool* slice) {
    std::string_view words = node.attribute("preserveAspectRatio").value();
    std::string align = "xMidYMid", mode = "meet";
    (void)NextWord(&words, &align);
    if (align == "defer") (void)NextWord(&words, &align);
    (void)NextWord(&words, &mode);
    *slice = mode == "slice";
    if (align.empty()) align = "xMidYMid";
    const bool known_align = align == "none" || (align.size() == 8 && (align.rfind("xMin", 0) == 0 ||
                                                                        align.rfind("xMid", 0) == 0 ||
                                                                        align.rfind("xMax", 0) == 0) &&
                                                 (align.substr(4) == "YMin" || align.substr(4) == "YMid" ||
                                                  align.substr(4) == "YMax"));
    if (!known_align || (mode != "meet" && mode != "slice"))
        return r.Fail(node, std::string("preserveAspectRatio \"") + node.attribute("preserveAspectRatio").value() +
                                "\" is not understood");
    double sx = port[2] / box[2], sy = port[3] / box[3];
    double tx = port[0] - box[0] * sx, ty = port[1] - box[1] * sy;
    if (align != "none") {
        const double s = *slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
        const double spare_x = port[2] - box[2] * s, spare_y = port[3] - box[3] * s;
        const auto part = [](const std::string& p) { return p == "Min" ? 0.0 : p == "Mid" ? 0.5 : 1.0; };
        const double fx = part(align.substr(1, 3)), fy = part(align.substr(5, 3));
        tx = port[0] - box[0] * s + spare_x * fx;
        ty = port[1] - box[1] * s + spare_y * fy;
    } else {
        *slice = false;
    }
    *out = Matrix{sx, 0, 0, sy, tx, ty};
    return true;
}

// A rectangle in user units as a clip in page units.
SvgClip RectClip(const Matrix& m, double x, double y, double w, double h) {
    PathBuilder b(m);
    RectFigure(&b, x, y, w, h);
    return SvgClip{std::move(b.figures), false};
}

// One `image` element: its place and its picture, from a file or a data: URI. The
// picture keeps its aspect ratio in its box as preserveAspectRatio says (xMidYMid
// meet unless told otherwise); a sliced picture is clipped to its box.
bool LoadPicture(Reader& r, const pugi::xml_node& node, const Context& c, bool tile, SvgImage* image, bool* slice,
                 double port[4]) {
    const std::string where = r.At(node);
    pugi::xml_attribute href = node.attribute("href");
    if (!href) href = node.attribute("xlink:href");
    if (!href || *href.value() == 0) return r.Fail(node, "image without href");
    // A view of the attribute, not a copy: a data: URI may be most of the page.
    const std::string_view source = href.value();
    image->name = source.rfind("data:", 0) == 0 ? "data: URI" : std::string(source);
    const char* names[] = {"x", "y", "width", "height"};
    port[0] = port[1] = port[2] = port[3] = 0;
    bool given[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!node.attribute(names[i])) continue;
        if (!Length(r, node, c, names[i], false, &port[i])) return false;
        given[i] = true;
    }
    if (port[2] < 0 || port[3] < 0) return r.Fail(node, "image with a negative width or height");
    // A file is read once per page, however many elements name it, and decoded again
    // only for an element that covers more device pixels than it was decoded for.
    Reader::Picture& cached = r.pictures[source];
    std::vector<uint8_t> bytes;
    PictureFile file;  // a large PNG, decoded as it is read
    std::string reason;
    bool outside = false;
    const auto failed = [&] {
        r.pictures.erase(source);
        // A file from elsewhere is left out, and the page prints without it.
        if (outside) {
            r.Warn(node, "picture \"" + image->name + "\" " + reason);
            return true;
        }
        return r.Fail(node, "image \"" + image->name + "\": " + reason);
    };
    if (cached.deferred != nullptr && cached.picture == nullptr) {
        // Another element names a file left to be decoded as it is drawn: it is decoded
        // whole now for the element before, as it would have been there, and shared.
        DeferredPicture& earlier = *cached.deferred;
        auto decoded = std::make_shared<SvgPicture>();
        if (!DecodePictureFile(&earlier.file, decoded.get(), &reason, earlier.largest_width, earlier.largest_height))
            return failed();
        earlier.picture = decoded;
        cached.picture = std::move(decoded);
    }
    if (cached.picture == nullptr) {
        if (!LoadPictureBytes(source, r.path, &bytes, &reason, &outside, &file)) return failed();
        if (!PictureSize(bytes.data(), bytes.size(), &cached.width, &cached.height)) {
            // Not a picture this reader knows: the decoder says why.
            SvgPicture none;
            DecodePicture(bytes.data(), bytes.size(), &none, &reason);
            return failed();
        }
    }
    if (!given[2]) port[2] = cached.width;
    if (!given[3]) port[3] = cached.height;
    image->x = port[0], image->y = port[1], image->width = port[2], image->height = port[3];
    *slice = false;
    if (port[2] > 0 && port[3] > 0) {
        const double box[4] = {0, 0, static_cast<double>(cached.width), static_cast<double>(cached.height)};
        Matrix fit;
        if (!ViewBoxMatrix(r, node, box, port, &fit, slice)) return false;
        const SvgPoint a = fit.Apply(0, 0), b = fit.Apply(box[2], box[3]);
        image->x = a.x, image->y = a.y, image->width = b.x - a.x, image->height = b.y - a.y;
    }
    // The pixels the picture covers on a page of kPictureDpi (a tile: its own pixels, as
    // many as a pattern brush takes); it is decoded no larger than that.
    uint32_t wanted[2] = {kLargestTile, kLargestTile};
    if (!tile) {
        const double across[2] = {std::fabs(image->width) * std::hypot(c.m.a, c.m.b),
                                  std::fabs(image->height) * std::hypot(c.m.c, c.m.d)};
        for (int i = 0; i < 2; ++i)
            wanted[i] = static_cast<uint32_t>(std::clamp(std::ceil(across[i] * kPictureDpi / 96.0), 1.0, 65535.0));
    }
    const auto enough = [&](const SvgPicture& p) {
        return (p.width >= std::min(wanted[0], cached.width)) && (p.height >= std::min(wanted[1], cached.height));
    };
    if (cached.picture == nullptr || !enough(*cached.picture)) {
        if (bytes.empty() && !LoadPictureBytes(source, r.path, &bytes, &reason, nullptr, &file)) return failed();
        // A large picture file is not decoded whole but a strip at a time as it is drawn,
        // unless another element names it too.
        const uint64_t across = std::min(wanted[0], cached.width), down = std::min(wanted[1], cached.height);
        const uint64_t rows_bytes = (across * 3 + 3) / 4 * 4 * down;
        if (cached.picture == nullptr && file.IsOpen() && !tile && rows_bytes >= kDeferredPictureBytes) {
            cached.deferred = std::make_shared<DeferredPicture>();
            cached.deferred->file = std::move(file);
            cached.deferred->largest_width = wanted[0];
            cached.deferred->largest_height = wanted[1];
            cached.deferred->where = where;
            image->deferred = cached.deferred;
            return true;
        }
        auto decoded = std::make_shared<SvgPicture>();
        if (file.IsOpen() ? !DecodePictureFile(&file, decoded.get(), &reason, wanted[0], wanted[1])
                          : !DecodePicture(bytes.data(), bytes.size(), decoded.get(), &reason, wanted[0], wanted[1]))
            return failed();
        cached.picture = std::move(decoded);
    }
    image->picture = cached.picture;
    return true;
}

bool LoadPattern(Reader& r, const pugi::xml_node& node, const Context& c) {
    WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "patternUnits"});
    SvgPattern pattern;
    pattern.id = node.attribute("id").value();
    if (pattern.id.empty()) return r.Fail(node, "pattern without id");
    pugi::xml_node image;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (std::string(child.name()) == "image" && !image) {
            image = child;
        } else {
            r.Warn(child, "is not drawn in a pattern: its tile is its first image");
        }
    }
    if (!image) return r.Fail(node, "pattern without an image tile");
    // A pattern of no width or height paints nothing, as in SVG.
    for (const char* name : {"width", "height"}) {
        double v = 1;
        if (node.attribute(name) && !Length(r, node, c, name, false, &v)) return false;
        if (v < 0) return r.Fail(node, "pattern with a negative width or height");
        if (v == 0) {
            r.page->patterns.push_back(std::move(pattern));
            return true;
        }
    }
    SvgImage tile;
    bool slice = false;
    double port[4];
    if (!LoadPicture(r, image, c, true, &tile, &slice, port)) return false;
    pattern.tile = std::move(tile.picture);
    r.page->patterns.push_back(std::move(pattern));
    return true;
}

bool TooDeep(int depth) {
    return depth < 0 || static_cast<size_t>(depth) > kMaxNesting;
}

std::string NestsTooDeep() {
    return " nests more than " + std::to_string(kMaxNesting) + " elements deep";
}

bool LoadChildren(Reader& r, const pugi::xml_node& parent, const Context& ctx, int depth);
bool LoadElement(Reader& r, const pugi::xml_node& node, const Context& ctx, int depth);

// Text runs placed through the groups' transforms: the baseline start moves, the size
// scales; under a transform that turns or skews, the runs keep their own units and are
// drawn through it.
bool LoadText(Reader& r, const pugi::xml_node& node, const Context& ctx) {
    Matrix own;
    if (!OwnTransform(r, node, &own)) return false;
    const Matrix m = ctx.m.Then(own);
    const SvgTextReader reader{
        [&](const pugi::xml_node& n) { return r.At(n); }, [&](const pugi::xml_node& n) { return LineOf(r.lines, n); },
        [&](const char* text, double em, double* out) {
            return ParseLength(text, LengthBase{em, Diagonal(ctx.viewport)}, out);
        },
        [&](const pugi::xml_node& n, SvgTextRun* run) {
            Context c = ctx;
            c.text = std::move(*run);  // handed back below, or dropped with the element on failure
            c.paint.fill_color = c.text.fill;
            c.paint.fill = c.text.painted;
            c.paint.visible = c.text.visible;
            if (!ReadPaint(r, n, &c)) return false;
            // Text is drawn filled, on its baseline, with its font's own spacing.
            if (c.paint.stroke && c.paint.visible) r.Count(n, "text stroke");
            // One look over the attributes for the three.
            for (const pugi::xml_attribute& a : n.attributes()) {
                const char* name = a.name();
                if ((name[0] != 'l' || std::strcmp(name, "letter-spacing") != 0) &&
                    (name[0] != 'w' || std::strcmp(name, "word-spacing") != 0) &&
                    (name[0] != 'b' || std::strcmp(name, "baseline-shift") != 0))
                    continue;
                // Each named once, in this order, as a look for each name finds them.
                for (const char* spacing : {"letter-spacing", "word-spacing", "baseline-shift"})
                    if (n.attribute(spacing))
                        r.Warn(n, std::string("attribute \"") + spacing + "\" is not drawn");
                break;
            }
            *run = std::move(c.text);
            return true;
        },
        [&](const pugi::xml_node& n) { return Displayed(r, n); }};
    SvgTextRun inherited = ctx.text;
    inherited.fill = ctx.paint.fill_color;
    inherited.painted = ctx.paint.fill && ctx.paint.fill_pattern.empty();
    inherited.visible = ctx.paint.visible;
    const size_t first = r.page->texts.size();
    if (!LoadSvgText(reader, node, inherited, &r.page->texts, &r.page->warnings, r.error)) return false;
    const size_t order = r.order++;
    for (size_t i = first; i < r.page->texts.size(); ++i) {
        SvgTextRun& run = r.page->texts[i];
        if ((r.characters += run.text.size()) > kMaxPageCharacters)
            return r.Fail(
                node, "the page's text has more than " + std::to_string(kMaxPageCharacters) + " characters");
        if (run.text.size() > kLargestRun)
            return r.Fail(node, "text holds a run of " + std::to_string(run.text.size()) + " characters, more than the " +
                                    std::to_string(kLargestRun) + " a run is printed with");
        if (!m.AxisAligned()) {
            run.turned = true;
            const double matrix[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
            std::copy(matrix, matrix + 6, run.matrix);
            if (m.a * m.d - m.b * m.c == 0) run.visible = false;  // flattened to a line: nothing shows
            run.order = order;
            continue;
        }
        const SvgPoint at = m.Apply(run.x, run.y);
        run.start = m.Apply(run.start, run.y).x;
        run.x = at.x;
        run.y = at.y;
        run.size *= m.Scale();
        run.width *= m.Scale();
        run.gap *= m.Scale();
        run.order = order;
    }
    return true;
}

bool LoadImage(Reader& r, const pugi::xml_node& node, const Context& outer) {
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "href", "xlink:href", "preserveAspectRatio"});
    SvgImage image;
    bool slice = false;
    double port[4];
    if (!LoadPicture(r, node, ctx, false, &image, &slice, port)) return false;
    if (!ctx.paint.visible || (image.picture == nullptr && image.deferred == nullptr)) return true;
    // The picture's box through the groups' transforms; pictures are not turned. A
    // transform that mirrors it leaves a negative width or height: the picture is drawn
    // mirrored, from its first corner.
    const Matrix& m = ctx.m;
    if (!m.AxisAligned()) r.Warn(node, "is drawn upright: pictures do not turn or skew");
    const SvgPoint a = m.Apply(image.x, image.y), b = m.Apply(image.x + image.width, image.y + image.height);
    image.x = a.x;
    image.y = a.y;
    image.width = b.x - a.x;
    image.height = b.y - a.y;
    if (!m.AxisAligned()) {  // upright and unmirrored over the box it covers
        image.x = std::min(a.x, b.x);
        image.y = std::min(a.y, b.y);
        image.width = std::fabs(image.width);
        image.height = std::fabs(image.height);
    }
    image.line = LineOf(r.lines, node);
    image.order = r.order++;
    if (slice) image.clips.push_back(RectClip(m, port[0], port[1], port[2], port[3]));
    r.page->images.push_back(std::move(image));
    return true;
}

// How many shapes, pictures and runs the page held before an element was read: what
// the element drew comes after.
struct ItemCounts {
    size_t shapes, images, texts;
};
ItemCounts Counts(const SvgPage& page) {
    return ItemCounts{page.shapes.size(), page.images.size(), page.texts.size()};
}

// Adds an outer clip to what was drawn since `before` (the clips run innermost first).
void AddClip(SvgPage* page, const ItemCounts& before, const SvgClip& clip) {
    for (size_t i = before.shapes; i < page->shapes.size(); ++i) page->shapes[i].clips.push_back(clip);
    for (size_t i = before.images; i < page->images.size(); ++i) page->images[i].clips.push_back(clip);
    for (size_t i = before.texts; i < page->texts.size(); ++i) page->texts[i].clips.push_back(clip);
}

// A viewport of its own: a nested svg or a symbol drawn by use. `size` is the width
// and height a use gives (negative: not given).
bool LoadViewport(Reader& r, const pugi::xml_node& node, const Context& outer, int depth, const double size[2]) {
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    double port[4] = {0, 0, outer.viewport.x, outer.viewport.y};
    const bool symbol = std::string(node.name()) == "symbol";
    if (!symbol && (!Length(r, node, outer, "x", false, &port[0]) || !Length(r, node, outer, "y", false, &port[1])))
        return false;
    if (!Length(r, node, outer, "width", false, &port[2]) || !Length(r, node, outer, "height", false, &port[3]))
        return false;
    if (port[2] < 0 || port[3] < 0) return r.Fail(node, std::string(node.name()) + " with a negative width or height");
    if (size[0] >= 0) port[2] = size[0];
    if (size[1] >= 0) port[3] = size[1];
    if (port[2] <= 0 || port[3] <= 0) return true;  // a viewport of no size shows nothing
    Matrix fit{1, 0, 0, 1, port[0], port[1]};
    ctx.viewport = SvgPoint{port[2], port[3]};
    bool slice = false;
    if (const pugi::xml_attribute box = node.attribute("viewBox")) {
        std::vector<double> v;
        if (!ParseNumbers(box.value(), &v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0)
            return r.Fail(node, std::string("viewBox \"") + box.value() + "\" is not four numbers with a positive size");
        if (!ViewBoxMatrix(r, node, v.data(), port, &fit, &slice)) return false;
        ctx.viewport = SvgPoint{v[2], v[3]};
    }
    const SvgClip viewport = RectClip(ctx.m, port[0], port[1], port[2], port[3]);
    ctx.m = ctx.m.Then(fit);
    const ItemCounts before = Counts(*r.page);
    if (!LoadChildren(r, node, ctx, depth + 1)) return false;
    // Content outside the viewport is clipped, as SVG's overflow is hidden by default;
    // overflow visible (or auto) shows it.
    const std::string overflow = Property(r, node, "overflow");
    if (overflow != "visible" && overflow != "auto") AddClip(r.page, before, viewport);
    return true;
}

bool LoadUse(Reader& r, const pugi::xml_node& node, const Context& outer, int depth) {
    WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "href", "xlink:href"});
    pugi::xml_attribute href = node.attribute("href");
    if (!href) href = node.attribute("xlink:href");
    const std::string value = href.value();
    if (value.size() < 2 || value[0] != '#') return r.Fail(node, "use href \"" + value + "\" names no element of the page");
    const auto it = r.ids.find(value.substr(1));
    if (it == r.ids.end()) return r.Fail(node, "use href \"" + value + "\" is not defined");
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    double x = 0, y = 0, size[2] = {-1, -1};
    if (!Length(r, node, outer, "x", false, &x) || !Length(r, node, outer, "y", false, &y) ||
        !Length(r, node, outer, "width", false, &size[0]) || !Length(r, node, outer, "height", false, &size[1]))
        return false;
    const auto negative = [&](const char* name) {
        double v = 0;
        return node.attribute(name) && Length(r, node, outer, name, false, &v) && v < 0;
    };
    if (negative("width") || negative("height")) return r.Fail(node, "use with a negative width or height");
    ctx.m = ctx.m.Then(Matrix{1, 0, 0, 1, x, y});
    const pugi::xml_node target = it->second;
    const std::string name = target.name();
    if (TooDeep(depth)) return r.Fail(node, std::string(node.name()) + NestsTooDeep());
    if (name == "symbol" || name == "svg") {
        if (!Displayed(r, target)) return true;
        return LoadViewport(r, target, ctx, depth + 1, size);
    }
    return LoadElement(r, target, ctx, depth + 1);
}

// Every point the items from `first` on cover, in page units.
std::vector<SvgPoint> ItemPoints(const SvgPage& page, const ItemCounts& from) {
    const size_t shapes = from.shapes, images = from.images, texts = from.texts;
    std::vector<SvgPoint> out;
    out.reserve(2 * (page.images.size() - images + page.texts.size() - texts));
    for (size_t i = shapes; i < page.shapes.size(); ++i)
        for (const SvgFigure& f : page.shapes[i].figures) {
            out.push_back(f.start);
            for (const SvgSegment& s : f.segments) out.insert(out.end(), s.points.begin(), s.points.end());
        }
    for (size_t i = images; i < page.images.size(); ++i) {
        const SvgImage& im = page.images[i];
        out.push_back({im.x, im.y});
        out.push_back({im.x + im.width, im.y + im.height});
    }
    for (size_t i = texts; i < page.texts.size(); ++i) {
        const SvgTextRun& t = page.texts[i];
        out.push_back({t.x, t.y - t.size * 0.8});
        out.push_back({t.x + t.width, t.y + t.size * 0.2});
    }
    return out;
}

// The clip an element names, in the element's user space (`m`), or in its bounding
// box's for clipPathUnits objectBoundingBox.
bool MakeClip(Reader& r, const pugi::xml_node& node, const std::string& value, const Matrix& m,
              const std::vector<SvgPoint>& covered, SvgClip* clip) {
    std::string id;
    if (!UrlId(value, &id)) return r.Fail(node, std::string(node.name()) + " clip-path \"" + value + "\" is not understood");
    const auto it = r.ids.find(id);
    if (it == r.ids.end() || std::string(it->second.name()) != "clipPath") {
        *r.error = r.path + ":" + std::to_string(LineOf(r.lines, node)) + ": clipPath \"" + id + "\" is not defined";
        return false;
    }
    const pugi::xml_node path = it->second;
    Matrix space = m, own;
    if (!OwnTransform(r, path, &own)) return false;
    space = space.Then(own);
    if (std::string(path.attribute("clipPathUnits").value()) == "objectBoundingBox") {
        // The box in the element's user space: the covered points taken back through m.
        const double det = m.a * m.d - m.b * m.c;
        if (det == 0 || covered.empty()) return true;
        double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
        for (const SvgPoint& p : covered) {
            const double x = p.x - m.e, y = p.y - m.f;
            const double ux = (m.d * x - m.c * y) / det, uy = (-m.b * x + m.a * y) / det;
            lo_x = std::min(lo_x, ux), lo_y = std::min(lo_y, uy), hi_x = std::max(hi_x, ux), hi_y = std::max(hi_y, uy);
        }
        space = space.Then(Matrix{hi_x - lo_x, 0, 0, hi_y - lo_y, lo_x, lo_y});
    }
    Context ctx;
    ctx.m = space;
    Context paint_ctx;
    if (!ReadPaint(r, path, &paint_ctx)) return false;
    clip->even_odd = paint_ctx.paint.even_odd;
    for (pugi::xml_node child = path.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !Displayed(r, child)) continue;
        if (!IsShape(child.name())) {
            r.Warn(child, "is not a clip shape");
            continue;
        }
        Context shape_ctx;
        if (!EnterElement(r, child, ctx, &shape_ctx)) return false;
        clip->even_odd = shape_ctx.paint.even_odd;
        PathBuilder b(shape_ctx.m);
        SvgShapeKind kind;
        if (!ShapeGeometry(r, child, shape_ctx, &b, &kind)) return false;
        for (auto& f : b.figures) clip->figures.push_back(std::move(f));
    }
    return true;
}

// Whether a prefixed element belongs to another vocabulary than SVG (a test description,
// an editor's data): its prefix is bound, on it or an ancestor, to another namespace.
bool ForeignElement(const pugi::xml_node& node) {
    const std::string name = node.name();
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    const std::string binding = "xmlns:" + name.substr(0, colon);
    for (pugi::xml_node at = node; at; at = at.parent()) {
        const pugi::xml_attribute a = at.attribute(binding.c_str());
        if (a) return std::string(a.value()) != "http://www.w3.org/2000/svg";
    }
    return false;
}

bool LoadElement(Reader& r, const pugi::xml_node& node, const Context& ctx, int depth) {
    // Elements of another vocabulary draw nothing in SVG, and say nothing of the drawing.
    if (ForeignElement(node)) return true;
    if (++r.elements > kMaxElements)
        return r.Fail(node, "the page has more than " + std::to_string(kMaxElements) + " elements");
    if (r.elements > r.own_elements + kMaxCopies)
        return r.Fail(node, "use elements copy more than " + std::to_string(kMaxCopies) + " elements");
    if (!Displayed(r, node)) return true;
    const std::string name = node.name();
    const ElementKind kind = ElementKindOf(name);
    const ItemCounts before = Counts(*r.page);
    bool loaded = true;
    if (kind == ElementKind::kGroup) {
        if (TooDeep(depth)) return r.Fail(node, std::string(node.name()) + NestsTooDeep());
        WarnUnknownAttributes(r, node, {"href", "xlink:href", "target"});
        Context inner;
        loaded = EnterElement(r, node, ctx, &inner) && LoadChildren(r, node, inner, depth + 1);
    } else if (kind == ElementKind::kSvg) {
        if (TooDeep(depth)) return r.Fail(node, std::string(node.name()) + NestsTooDeep());
        WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "viewBox", "preserveAspectRatio", "version"});
        const double size[2] = {-1, -1};
        loaded = LoadViewport(r, node, ctx, depth, size);
    } else if (kind == ElementKind::kUse) {
        loaded = LoadUse(r, node, ctx, depth);
    } else if (kind == ElementKind::kClipPath && node.attribute("id").value()[0] == 0) {
        return r.Fail(node, "clipPath without id");
    } else if (kind == ElementKind::kDeferred) {
        return true;  // sheets are read before the page, defs where they are referenced
    } else if (kind == ElementKind::kReferenced || kind == ElementKind::kClipPath) {
        return true;  // drawn only where they are referenced, or never
    } else if (kind == ElementKind::kPattern) {
        return LoadPattern(r, node, ctx);
    } else if (kind == ElementKind::kShape) {
        loaded = LoadShape(r, node, ctx);
    } else if (kind == ElementKind::kImage) {
        loaded = LoadImage(r, node, ctx);
    } else if (kind == ElementKind::kText) {
        loaded = LoadText(r, node, ctx);
    } else {
        r.Warn(node, "is not drawn");
        return true;
    }
    if (!loaded) return false;
    // Device coordinates are whole numbers of bounded size: what lies further out is
    // refused rather than drawn as whatever the rounding makes of it.
    if (kind == ElementKind::kShape || kind == ElementKind::kImage || kind == ElementKind::kText) {
        for (const SvgPoint& p : ItemPoints(*r.page, before))
            if (!(std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate)) {
                char at[32];
                std::snprintf(at, sizeof at, "%.0f", std::fabs(p.x) <= kLargestCoordinate ? p.y : p.x);
                return r.Fail(node, name + " reaches " + at + " page units, beyond the " +
                                        std::to_string(static_cast<long>(kLargestCoordinate)) +
                                        " either way a page's coordinates are printed within");
            }
    }
    // The element's clip applies to everything it drew, in its own user space.
    const std::string clip_path = Property(r, node, "clip-path");
    if (clip_path.empty() || clip_path == "none") return true;
    Matrix own;
    if (!OwnTransform(r, node, &own)) return false;
    SvgClip clip;
    if (!MakeClip(r, node, clip_path, ctx.m.Then(own), ItemPoints(*r.page, before), &clip)) return false;
    AddClip(r.page, before, clip);
    return true;
}

bool LoadChildren(Reader& r, const pugi::xml_node& parent, const Context& ctx, int depth) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        if (!LoadElement(r, node, ctx, depth)) return false;
    }
    return true;
}

// The root's size and viewBox: user units onto page units. A percentage (and a size
// not given, 100%) counts from the printable area.
bool RootMatrix(const Reader& r, const pugi::xml_node& root, SvgPoint printable, Context* ctx) {
    Context outer;
    outer.viewport = printable;
    double port[4] = {0, 0, printable.x, printable.y};
    if (!Length(r, root, outer, "width", false, &port[2]) || !Length(r, root, outer, "height", false, &port[3]))
        return false;
    if (port[2] < 0 || port[3] < 0) return r.Fail(root, "svg with a negative width or height");
    const auto relative = [&](const char* name) {
        const pugi::xml_attribute a = root.attribute(name);
        return !a || std::strchr(a.value(), '%') != nullptr;
    };
    r.page->printable = printable;
    r.page->fills_printable = relative("width") || relative("height");
    ctx->m = Matrix{};
    ctx->viewport = SvgPoint{port[2], port[3]};
    const pugi::xml_attribute box = root.attribute("viewBox");
    if (!box) return true;
    std::vector<double> v;
    if (!ParseNumbers(box.value(), &v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0)
        return r.Fail(root, std::string("viewBox \"") + box.value() + "\" is not four numbers with a positive size");
    bool slice = false;
    if (!ViewBoxMatrix(r, root, v.data(), port, &ctx->m, &slice)) return false;
    ctx->viewport = SvgPoint{v[2], v[3]};
    return true;
}

// The elements with an id (the first of each id) and the count of all elements below
// `root`, in the file's order, by a walk that keeps its own stack: a page may nest far
// deeper than the call stack reaches. False, naming the element, for one nested deeper
// than the reader's walks go.
bool CollectIds(Reader& r, const pugi::xml_node& root, size_t* count) {
    *count = 0;
    struct Entry {
        pugi::xml_node node;
        size_t depth;
    };
    std::vector<Entry> stack{{root, 0}};
    std::vector<pugi::xml_node> children;
    while (!stack.empty()) {
        const Entry at = stack.back();
        stack.pop_back();
        if (at.depth > 0) {
            if (at.depth > kMaxNesting) return r.Fail(at.node, std::string(at.node.name()) + NestsTooDeep());
            if (const char* id = at.node.attribute("id").value(); *id != 0) r.ids.emplace(id, at.node);
            ++*count;
        }
        children.clear();
        for (pugi::xml_node child = at.node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(Entry{*it, at.depth + 1});
    }
    return true;
}

}  // namespace

bool LoadSvgContent(const std::string& path, const LineTable& lines, const pugi::xml_node& root, SvgPoint printable,
                    SvgPage* page, std::string* error) {
    Reader r{path, lines, page, error, {}, 0, 0, {}, {}, 0, 0, 0, {}, {}, 0};
    if (!CollectIds(r, root, &r.own_elements)) return false;
    r.sheets.Read(
        root,
        [](const std::string& name) {
            const Prop prop = PropertyNamed(name);
            return prop != Prop::kNone && !KelvProperty(prop);
        },
        [&r](const pugi::xml_node& node, const std::string& what) { r.Warn(node, what); });
    Context ctx;
    if (!RootMatrix(r, root, printable, &ctx)) return false;
    for (const pugi::xml_attribute& a : root.attributes()) {
        const std::string name = a.name();
        if (name != "width" && name != "height" && name != "viewBox" && name != "version" && name != "kelv:set" &&
            name != "preserveAspectRatio" && name != "x" && name != "y" && name.rfind("xmlns", 0) != 0 &&
            name != "baseProfile" && !CommonAttribute(name))
            r.Warn(root, "attribute \"" + name + "\" is not drawn");
    }
    if (!ReadPaint(r, root, &ctx)) return false;
    if (!LoadChildren(r, root, ctx, 0)) return false;
    if (page->warnings.size() > kMaxWarnings) {
        r.unshown += page->warnings.size() - kMaxWarnings;
        page->warnings.resize(kMaxWarnings);
    }
    if (r.unshown > 0)
        page->warnings.push_back(path + ": " + std::to_string(r.unshown) + " more warnings are not shown (the first " +
                                 std::to_string(kMaxWarnings) + " are)");
    static const std::map<std::string, std::string> kCounted{
        {"opacity", "drawn opaque"},
        {"mask", "drawn unmasked"},
        {"filter", "drawn without it"},
        {"markers", "the markers are not drawn"},
        {"text stroke", "the text is drawn without its outline"}};
    for (const auto& [what, c] : r.counted)
        page->warnings.push_back(path + ":" + std::to_string(c.line) + ": " + what + " on " + std::to_string(c.count) +
                                 (c.count == 1 ? " element: " : " elements: ") + kCounted.at(what));
    // Shapes may name patterns defined anywhere on the page, in defs too: those are read
    // once a shape names them.
    const auto loaded = [&](const std::string& id) {
        for (const auto& p : page->patterns)
            if (p.id == id) return true;
        return false;
    };
    for (size_t i = 0; i < page->shapes.size(); ++i) {
        const SvgShape& shape = page->shapes[i];
        if (shape.paint.fill_pattern.empty() || !shape.paint.fill || loaded(shape.paint.fill_pattern)) continue;
        const auto it = r.ids.find(shape.paint.fill_pattern);
        if (it != r.ids.end() && std::string(it->second.name()) == "pattern") {
            if (!LoadPattern(r, it->second, ctx)) return false;
            continue;
        }
        *error = path + ":" + std::to_string(shape.line) + ": pattern \"" + shape.paint.fill_pattern +
                 "\" is not defined";
        return false;
    }
    return true;
}

}  // namespace svg

// ---- drawing ------------------------------------------------------------------------------

namespace {

POINT Device(const SvgPoint& p, int dpi) {
    return POINT{static_cast<LONG>(std::lround(p.x * dpi / 96.0)), static_cast<LONG>(std::lround(p.y * dpi / 96.0))};
}

// The figures as a path bracket of moves, lines, curves and closes.
bool TracePath(HDC dc, const std::vector<SvgFigure>& figures, int dpi) {
    if (!BeginPath(dc)) return false;
    for (const SvgFigure& f : figures) {
        const POINT start = Device(f.start, dpi);
        if (!MoveToEx(dc, start.x, start.y, nullptr)) return false;
        for (const SvgSegment& s : f.segments) {
            if (s.curve) {
                POINT c[3];
                for (int i = 0; i < 3; ++i) c[i] = Device(s.points[static_cast<size_t>(i)], dpi);
                if (!PolyBezierTo(dc, c, 3)) return false;
            } else {
                const POINT p = Device(s.points[0], dpi);
                if (!LineTo(dc, p.x, p.y)) return false;
            }
        }
        if (f.closed && !f.segments.empty() && !CloseFigure(dc)) return false;
    }
    return EndPath(dc) != FALSE;
}

// A 32-bit bitmap of a picture (blue, green, red, unused per pixel).
HBITMAP TileBitmap(const SvgPicture& tile) {
    if (tile.width == 0 || tile.height == 0 || tile.width > svg::kLargestTile || tile.height > svg::kLargestTile) return nullptr;
    std::vector<BYTE> rows(static_cast<size_t>(tile.width) * tile.height * 4);
    for (uint32_t y = 0; y < tile.height; ++y)
        for (uint32_t x = 0; x < tile.width; ++x) {
            const uint8_t* src = tile.bits.data() + static_cast<size_t>(y) * tile.stride;
            BYTE* dst = rows.data() + (static_cast<size_t>(y) * tile.width + x) * 4;
            if (tile.bits_per_pixel == 24) {
                std::memcpy(dst, src + x * 3, 3);
            } else if (src[x] < tile.palette.size()) {
                const RGBQUAD& q = tile.palette[src[x]];
                dst[0] = q.rgbBlue, dst[1] = q.rgbGreen, dst[2] = q.rgbRed;
            }
        }
    return CreateBitmap(static_cast<int>(tile.width), static_cast<int>(tile.height), 1, 32, rows.data());
}

// The dash lengths (dash, gap, ...; an even count) in device pixels, turned so that the
// pattern starts `offset` into it: a pen's style always starts at its first dash, so
// a start inside a gap begins with a dash of no length, and a start inside a dash
// ends the pattern with that dash's first part and a gap of no length. A pen's lengths
// are whole device pixels: the pattern is repeated as often as 16 lengths allow (the
// count whose whole length is nearest a whole pixel) and each length ends where its
// rounded running total does, so the dashes keep their places along the line instead
// of drifting by each length's rounding.
std::vector<DWORD> DeviceDashes(const std::vector<double>& dashes, double offset, int dpi) {
    std::vector<double> device;
    double period = 0;
    for (double d : dashes) {
        device.push_back(d * dpi / 96.0);
        period += device.back();
    }
    offset = period > 0 ? std::fmod(offset * dpi / 96.0, period) : 0;
    if (offset < 0) offset += period;
    const size_t room = svg::kMaxDashes - (offset > 0 ? 2 : 0);
    size_t repeats = 1;
    double best = INFINITY;
    for (size_t k = 1; k * device.size() <= room; ++k) {
        const double drift = std::fabs(k * period - std::round(k * period)) / static_cast<double>(k);
        if (drift < best - 1e-9) {
            best = drift;
            repeats = k;
        }
    }
    std::vector<double> pattern;
    for (size_t k = 0; k < repeats; ++k) pattern.insert(pattern.end(), device.begin(), device.end());
    std::vector<double> turned = pattern;
    if (offset > 0) {
        size_t i = 0;
        double start = 0;
        while (i + 1 < pattern.size() && start + pattern[i] <= offset) start += pattern[i++];
        const double done = offset - start;
        turned.clear();
        if (i % 2 == 1) turned.push_back(0);  // starts in a gap
        turned.push_back(pattern[i] - done);
        for (size_t k = 1; k < pattern.size(); ++k) turned.push_back(pattern[(i + k) % pattern.size()]);
        turned.push_back(done);
        if (turned.size() % 2 == 1) turned.push_back(0);
        if (turned.size() > svg::kMaxDashes) turned = pattern;  // no room for the turn: start at the first dash
    }
    std::vector<DWORD> out;
    double end = 0;
    long before = 0;
    for (double d : turned) {
        end += d;
        const long rounded = std::lround(end);
        out.push_back(static_cast<DWORD>(std::max(0L, rounded - before)));
        before = std::max(before, rounded);
    }
    return out;
}

struct Selected {
    HDC dc;
    HGDIOBJ old_pen = nullptr, old_brush = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HBITMAP tile = nullptr;
    ~Selected() {
        if (old_pen != nullptr) SelectObject(dc, old_pen);
        if (old_brush != nullptr) SelectObject(dc, old_brush);
        if (pen != nullptr) DeleteObject(pen);
        if (brush != nullptr) DeleteObject(brush);
        if (tile != nullptr) DeleteObject(tile);
    }
};

}  // namespace

namespace svg {

bool SelectClips(HDC dc, const std::vector<SvgClip>& clips, int dpi) {
    if (clips.empty()) return true;
    // The outermost clip first, each inner one intersected with it: a lone clip reaches
    // the driver as its path, nested ones as the pixels they all cover.
    for (size_t i = clips.size(); i-- > 0;) {
        SetPolyFillMode(dc, clips[i].even_odd ? ALTERNATE : WINDING);
        if (!TracePath(dc, clips[i].figures, dpi) || !SelectClipPath(dc, i + 1 == clips.size() ? RGN_COPY : RGN_AND))
            return false;
    }
    return true;
}

}  // namespace svg

bool DrawSvgShape(HDC dc, const SvgPage& page, const SvgShape& shape, int dpi) {
    return svg::DrawShape(dc, page, shape, dpi, true);
}

bool svg::DrawShape(HDC dc, const SvgPage& page, const SvgShape& shape, int dpi, bool select_clips) {
    const SvgPaint& p = shape.paint;
    if (!p.visible) return true;
    Selected s{dc};
    if (p.stroke) {
        const int width = static_cast<int>(std::lround(p.stroke_width * dpi / 96.0));
        const LOGBRUSH solid{BS_SOLID, p.stroke_color, 0};
        const DWORD ends = static_cast<DWORD>(p.line_cap | p.line_join);
        // SVG's dashes as a user-styled pen in device pixels, started at the offset; a
        // pattern shorter than a pixel in all draws solid.
        const std::vector<DWORD> style = p.dashes.empty() || p.cosmetic ? std::vector<DWORD>{}
                                                                         : DeviceDashes(p.dashes, p.dash_offset, dpi);
        if (std::any_of(style.begin(), style.end(), [](DWORD d) { return d != 0; })) {
            s.pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | ends, static_cast<DWORD>(std::max(width, 1)), &solid,
                                 static_cast<DWORD>(style.size()), style.data());
        } else if (p.cosmetic || width <= 1) {
            s.pen = CreatePen(p.pen_style, p.cosmetic ? 0 : 1, p.stroke_color);
        } else {
            s.pen = ExtCreatePen(static_cast<DWORD>(PS_GEOMETRIC | ends), static_cast<DWORD>(width), &solid, 0, nullptr);
        }
    } else {
        s.pen = nullptr;
    }
    // A pattern without a tile (one of no size, or whose picture was not read) paints nothing.
    bool fill = p.fill;
    if (fill && !p.fill_pattern.empty()) {
        const SvgPattern* named = nullptr;
        for (const SvgPattern& pattern : page.patterns)
            if (pattern.id == p.fill_pattern) named = &pattern;
        fill = named == nullptr || named->tile != nullptr;
        if (fill) {
            s.tile = named != nullptr ? TileBitmap(*named->tile) : nullptr;
            s.brush = s.tile != nullptr ? CreatePatternBrush(s.tile) : nullptr;
            if (s.brush == nullptr) return false;
        }
    } else if (p.fill && p.hatch >= 0) {
        s.brush = CreateHatchBrush(p.hatch, p.fill_color);
    } else if (p.fill) {
        s.brush = CreateSolidBrush(p.fill_color);
    }
    if ((p.stroke && s.pen == nullptr) || (fill && s.brush == nullptr)) return false;
    s.old_pen = SelectObject(dc, s.pen != nullptr ? static_cast<HGDIOBJ>(s.pen) : GetStockObject(NULL_PEN));
    s.old_brush = SelectObject(dc, s.brush != nullptr ? static_cast<HGDIOBJ>(s.brush) : GetStockObject(NULL_BRUSH));
    if (s.old_pen == nullptr || s.old_brush == nullptr) return false;
    SetROP2(dc, p.rop2);
    SetBkMode(dc, p.opaque ? OPAQUE : TRANSPARENT);
    SetBkColor(dc, p.background);
    FLOAT old_miter = 0;
    SetMiterLimit(dc, static_cast<FLOAT>(p.miter_limit), &old_miter);
    if (select_clips && !svg::SelectClips(dc, shape.clips, dpi)) return false;
    SetPolyFillMode(dc, p.even_odd ? ALTERNATE : WINDING);
    bool drawn = false;
    const auto corners = [&](POINT* a, POINT* b) {
        SvgPoint lo = shape.figures[0].start, hi = lo;
        for (const auto& seg : shape.figures[0].segments)
            for (const auto& pt : seg.points) {
                lo = SvgPoint{std::min(lo.x, pt.x), std::min(lo.y, pt.y)};
                hi = SvgPoint{std::max(hi.x, pt.x), std::max(hi.y, pt.y)};
            }
        *a = Device(lo, dpi);
        *b = Device(hi, dpi);
    };
    if (shape.figures.empty()) {
        drawn = true;
    } else if (shape.kind == SvgShapeKind::kRect && shape.axis_aligned) {
        POINT a, b;
        corners(&a, &b);
        drawn = Rectangle(dc, a.x, a.y, b.x, b.y) != FALSE;
    } else if (shape.kind == SvgShapeKind::kEllipse && shape.axis_aligned) {
        POINT a, b;
        corners(&a, &b);
        drawn = Ellipse(dc, a.x, a.y, b.x, b.y) != FALSE;
    } else if (shape.kind == SvgShapeKind::kPolygon || (shape.kind == SvgShapeKind::kRect) ||
               ((shape.kind == SvgShapeKind::kPolyline || shape.kind == SvgShapeKind::kLine) && !p.fill)) {
        std::vector<POINT> points{Device(shape.figures[0].start, dpi)};
        for (const auto& seg : shape.figures[0].segments) points.push_back(Device(seg.points[0], dpi));
        drawn = shape.kind == SvgShapeKind::kPolygon || shape.kind == SvgShapeKind::kRect
                    ? Polygon(dc, points.data(), static_cast<int>(points.size())) != FALSE
                    : Polyline(dc, points.data(), static_cast<int>(points.size())) != FALSE;
    } else {
        drawn = TracePath(dc, shape.figures, dpi) &&
                (p.stroke && fill ? StrokeAndFillPath(dc) : fill ? FillPath(dc) : p.stroke ? StrokePath(dc)
                                                                                               : AbortPath(dc)) != FALSE;
    }
    if (select_clips && !shape.clips.empty()) SelectClipRgn(dc, nullptr);
    return drawn;
}

}  // namespace kelv::document
