// The vector part of SVG pages: groups with transforms and inherited paint, the basic
// shapes and paths (every command, arcs as cubic curves), clip paths and one-tile
// patterns, read into figures in page units; and their drawing with the GDI calls an
// application would make: Rectangle and Ellipse where the transform keeps the form,
// Polygon and Polyline, else a path bracket. What a page holds but this reader does
// not draw is named in a warning with its element and line; nothing is left out
// silently.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "document/svg_document.h"
#include "document/svg_text.h"
#include "svg_internal.h"

namespace kelv::document {
namespace svg {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498;
constexpr size_t kMaxPathPoints = 1 << 20;
constexpr int kMaxDepth = 64;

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

struct Context {
    Matrix m;
    SvgPaint paint;
};

struct Reader {
    const std::string& path;
    const std::string& text;
    SvgPage* page;
    std::string* error;

    std::string At(const pugi::xml_node& node) const { return Where(path, text, ElementOffset(node)); }
    bool Fail(const pugi::xml_node& node, const std::string& reason) const {
        *error = At(node) + reason;
        return false;
    }
    void Warn(const pugi::xml_node& node, const std::string& what) const {
        page->warnings.push_back(path + ":" + std::to_string(LineOf(text, node)) + ": <" + node.name() + "> " + what);
    }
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
            const double r = v[0] * kPi / 180, cs = std::cos(r), sn = std::sin(r);
            t = {cs, sn, -sn, cs, 0, 0};
            if (n == 3) t = Matrix{1, 0, 0, 1, v[1], v[2]}.Then(t).Then(Matrix{1, 0, 0, 1, -v[1], -v[2]});
        } else if (name == "skewX" && n == 1) {
            t.c = std::tan(v[0] * kPi / 180);
        } else if (name == "skewY" && n == 1) {
            t.b = std::tan(v[0] * kPi / 180);
        } else {
            return false;
        }
        m = m.Then(t);
        at = close + 1;
    }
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
            *reason = "too many points";
            return false;
        }
    }
    return true;
}

// ---- paint --------------------------------------------------------------------------------

const std::set<std::string>& PaintAttributes() {
    static const std::set<std::string> names{
        "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
        "stroke-dasharray", "fill-rule", "clip-rule", "clip-path", "kelv:rop", "kelv:mix", "kelv:pen",
        "kelv:style", "kelv:hatch", "kelv:bk", "kelv:opaque"};
    return names;
}

bool UrlId(const std::string& value, std::string* id) {
    if (value.rfind("url(#", 0) != 0 || value.back() != ')') return false;
    *id = value.substr(5, value.size() - 6);
    return !id->empty();
}

int Lookup(const std::string& value, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [name, code] : table)
        if (value == name) return code;
    return -1;
}

// One paint property; false with a reason for a value that is not one.
bool ApplyPaint(const std::string& name, const std::string& value, SvgPaint* p, std::string* reason) {
    const auto bad = [&] {
        *reason = name + " \"" + value + "\" is not understood";
        return false;
    };
    const auto not_colour = [&] {
        *reason = name + " \"" + value + "\" is not a colour";
        return false;
    };
    bool painted = true;
    if (name == "fill") {
        std::string id;
        if (UrlId(value, &id)) {
            p->fill = true;
            p->fill_pattern = id;
            return true;
        }
        if (!ParseColor(value, &p->fill_color, &painted)) return not_colour();
        p->fill = painted;
        p->fill_pattern.clear();
    } else if (name == "stroke") {
        if (!ParseColor(value, &p->stroke_color, &painted)) return not_colour();
        p->stroke = painted;
    } else if (name == "stroke-width") {
        double w = 0;
        if (!ParseLength(value.c_str(), &w) || w < 0) return bad();
        p->stroke_width = w;
    } else if (name == "stroke-linecap") {
        const int v = Lookup(value, {{"butt", PS_ENDCAP_FLAT}, {"round", PS_ENDCAP_ROUND}, {"square", PS_ENDCAP_SQUARE}});
        if (v < 0) return bad();
        p->line_cap = v;
    } else if (name == "stroke-linejoin") {
        const int v = Lookup(value, {{"miter", PS_JOIN_MITER}, {"round", PS_JOIN_ROUND}, {"bevel", PS_JOIN_BEVEL}});
        if (v < 0) return bad();
        p->line_join = v;
    } else if (name == "stroke-miterlimit") {
        std::vector<double> v;
        if (!ParseNumbers(value.c_str(), &v) || v.size() != 1) return bad();
        p->miter_limit = v[0];
    } else if (name == "stroke-dasharray") {
        std::vector<double> v;
        if (value == "none") {
            p->pen_style = PS_SOLID;
        } else if (!ParseNumbers(value.c_str(), &v) || v.empty()) {
            return bad();
        } else {
            p->pen_style = PS_DASH;  // drawn as the pen's dash style
        }
    } else if (name == "fill-rule" || name == "clip-rule") {
        const int v = Lookup(value, {{"nonzero", 0}, {"evenodd", 1}});
        if (v < 0) return bad();
        p->even_odd = v == 1;
    } else if (name == "clip-path") {
        std::string id;
        if (value == "none") id.clear();
        else if (!UrlId(value, &id)) return bad();
        p->clip_path = id;
    } else if (name == "kelv:rop") {
        std::vector<double> v;
        if (!ParseNumbers(value.c_str(), &v) || v.size() != 1 || v[0] < 1 || v[0] > 16) return bad();
        p->rop2 = static_cast<int>(v[0]);
    } else if (name == "kelv:mix") {
        // The MIX in hexadecimal: the low byte the foreground ROP2, a background of
        // R2_NOP (11) a transparent background.
        char* end = nullptr;
        const unsigned long mix = std::strtoul(value.c_str(), &end, 16);
        if (end == value.c_str() || *end != 0 || (mix & 0xFF) < 1 || (mix & 0xFF) > 16 || mix > 0xFFFF) return bad();
        p->rop2 = static_cast<int>(mix & 0xFF);
        p->opaque = ((mix >> 8) & 0xFF) != 11;
    } else if (name == "kelv:pen") {
        if (value != "cosmetic" && value != "geometric") return bad();
        p->cosmetic = value == "cosmetic";
    } else if (name == "kelv:style") {
        const int v = Lookup(value, {{"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT}, {"dashdot", PS_DASHDOT},
                                     {"dashdotdot", PS_DASHDOTDOT}});
        if (v < 0) return bad();
        p->pen_style = v;
    } else if (name == "kelv:hatch") {
        const int v = Lookup(value, {{"none", -1}, {"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL},
                                     {"fdiagonal", HS_FDIAGONAL}, {"bdiagonal", HS_BDIAGONAL}, {"cross", HS_CROSS},
                                     {"diagcross", HS_DIAGCROSS}});
        if (v < 0 && value != "none") return bad();
        p->hatch = v;
    } else if (name == "kelv:bk") {
        if (!ParseColor(value, &p->background, &painted) || !painted) return not_colour();
    } else if (name == "kelv:opaque") {
        if (value != "true" && value != "false") return bad();
        p->opaque = value == "true";
    }
    return true;
}

// The element's paint over the inherited one: attributes, then the style attribute's
// declarations.
bool ReadPaint(const Reader& r, const pugi::xml_node& node, SvgPaint* paint) {
    std::string reason;
    for (const pugi::xml_attribute& a : node.attributes()) {
        if (PaintAttributes().count(a.name()) == 0) continue;
        if (!ApplyPaint(a.name(), a.value(), paint, &reason)) return r.Fail(node, std::string(node.name()) + " " + reason);
    }
    if (const pugi::xml_attribute style = node.attribute("style")) {
        std::istringstream decls(style.value());
        std::string decl;
        while (std::getline(decls, decl, ';')) {
            const size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            auto trim = [](std::string s) {
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
                return s;
            };
            const std::string name = trim(decl.substr(0, colon)), value = trim(decl.substr(colon + 1));
            if (PaintAttributes().count(name) == 0 || name.rfind("kelv:", 0) == 0) {
                r.Warn(node, "style property \"" + name + "\" is not drawn");
                continue;
            }
            if (!ApplyPaint(name, value, paint, &reason)) return r.Fail(node, std::string(node.name()) + " " + reason);
        }
    }
    return true;
}

// Attributes every element may carry without a warning.
bool CommonAttribute(const std::string& name) {
    return name == "id" || name == "transform" || name == "style" || name.rfind("xmlns", 0) == 0 ||
           PaintAttributes().count(name) != 0;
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

bool Length(const Reader& r, const pugi::xml_node& node, const char* name, bool required, double* out) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) {
        if (required) return r.Fail(node, std::string(node.name()) + " without " + name);
        return true;
    }
    if (!ParseLength(a.value(), out))
        return r.Fail(node, std::string(node.name()) + " " + name + " \"" + a.value() + "\" is not a length");
    return true;
}

bool Points(const Reader& r, const pugi::xml_node& node, std::vector<double>* v) {
    if (!ParseNumbers(node.attribute("points").value(), v) || v->size() % 2 != 0 || v->size() < 4)
        return r.Fail(node, std::string(node.name()) + " points \"" + node.attribute("points").value() +
                                "\" are not pairs of numbers");
    if (v->size() / 2 > kMaxPathPoints) return r.Fail(node, std::string(node.name()) + " has too many points");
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

// The geometry of a shape element into the builder: false with an error set; `kind`
// tells what it is.
bool ShapeGeometry(const Reader& r, const pugi::xml_node& node, PathBuilder* b, SvgShapeKind* kind) {
    const std::string name = node.name();
    if (name == "path") {
        WarnUnknownAttributes(r, node, {"d"});
        *kind = SvgShapeKind::kPath;
        std::string reason;
        if (!node.attribute("d")) return r.Fail(node, "path without d");
        if (!ParsePathData(node.attribute("d").value(), b, &reason)) return r.Fail(node, "path d: " + reason);
        return true;
    }
    if (name == "rect") {
        WarnUnknownAttributes(r, node, {"x", "y", "width", "height", "rx", "ry"});
        double x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
        if (!Length(r, node, "x", false, &x) || !Length(r, node, "y", false, &y) ||
            !Length(r, node, "width", true, &w) || !Length(r, node, "height", true, &h) ||
            !Length(r, node, "rx", false, &rx) || !Length(r, node, "ry", false, &ry))
            return false;
        if (w < 0 || h < 0) return r.Fail(node, "rect with a negative width or height");
        if (rx < 0) rx = ry;
        if (ry < 0) ry = rx;
        rx = std::min(std::max(rx, 0.0), w / 2);
        ry = std::min(std::max(ry, 0.0), h / 2);
        *kind = rx > 0 && ry > 0 ? SvgShapeKind::kPath : SvgShapeKind::kRect;
        if (*kind == SvgShapeKind::kRect) {
            b->Move(x, y);
            b->Line(x + w, y);
            b->Line(x + w, y + h);
            b->Line(x, y + h);
            b->Close();
            return true;
        }
        // Rounded corners: quarter ellipses between the straight edges.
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
        if (!Length(r, node, "cx", false, &cx) || !Length(r, node, "cy", false, &cy)) return false;
        if (circle ? !Length(r, node, "r", true, &rx)
                   : (!Length(r, node, "rx", true, &rx) || !Length(r, node, "ry", true, &ry)))
            return false;
        if (circle) ry = rx;
        if (rx < 0 || ry < 0) return r.Fail(node, name + " with a negative radius");
        *kind = SvgShapeKind::kEllipse;
        EllipseFigure(b, cx, cy, rx, ry);
        return true;
    }
    if (name == "line") {
        WarnUnknownAttributes(r, node, {"x1", "y1", "x2", "y2"});
        double v[4] = {};
        const char* names[] = {"x1", "y1", "x2", "y2"};
        for (int i = 0; i < 4; ++i)
            if (!Length(r, node, names[i], false, &v[i])) return false;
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

bool IsShape(const std::string& name) {
    return name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
           name == "polyline" || name == "polygon";
}

// The element's user space: its transform after the outer one. An inherited stroke
// width counts in the units of the element stroked, as SVG inherits it.
bool EnterElement(const Reader& r, const pugi::xml_node& node, const Context& outer, Context* inner) {
    Matrix own;
    if (const pugi::xml_attribute t = node.attribute("transform")) {
        if (!ParseTransform(t.value(), &own))
            return r.Fail(node, std::string("transform \"") + t.value() + "\" is not understood");
    }
    *inner = outer;
    inner->m = outer.m.Then(own);
    return ReadPaint(r, node, &inner->paint);
}

bool LoadShape(const Reader& r, const pugi::xml_node& node, const Context& outer) {
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    PathBuilder b(ctx.m);
    SvgShape shape;
    if (!ShapeGeometry(r, node, &b, &shape.kind)) return false;
    shape.figures = std::move(b.figures);
    shape.axis_aligned = ctx.m.AxisAligned();
    shape.paint = ctx.paint;
    shape.paint.stroke_width = ctx.paint.stroke_width * ctx.m.Scale();
    if (shape.kind == SvgShapeKind::kLine) shape.paint.fill = false;  // a line has no inside
    shape.line = LineOf(r.text, node);
    r.page->shapes.push_back(std::move(shape));
    return true;
}

bool LoadClipPath(const Reader& r, const pugi::xml_node& node, const Context& outer) {
    WarnUnknownAttributes(r, node, {"clipPathUnits"});
    SvgClipPath clip;
    clip.id = node.attribute("id").value();
    if (clip.id.empty()) return r.Fail(node, "clipPath without id");
    Context ctx;
    if (!EnterElement(r, node, outer, &ctx)) return false;
    clip.even_odd = ctx.paint.even_odd;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (!IsShape(child.name())) {
            r.Warn(child, "is not a clip shape");
            continue;
        }
        Context shape_ctx;
        if (!EnterElement(r, child, ctx, &shape_ctx)) return false;
        clip.even_odd = shape_ctx.paint.even_odd;
        PathBuilder b(shape_ctx.m);
        SvgShapeKind kind;
        if (!ShapeGeometry(r, child, &b, &kind)) return false;
        for (auto& f : b.figures) clip.figures.push_back(std::move(f));
    }
    r.page->clip_paths.push_back(std::move(clip));
    return true;
}

bool LoadPattern(const Reader& r, const pugi::xml_node& node) {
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
    // The tile is read like an image element of the page, then moved into the pattern.
    SvgPage scratch;
    scratch.path = r.page->path;
    if (!LoadImageElement(r.path, r.text, image, &scratch, r.error)) return false;
    pattern.tile = std::move(scratch.images.front().picture);
    r.page->patterns.push_back(std::move(pattern));
    return true;
}

bool LoadChildren(const Reader& r, const pugi::xml_node& parent, const Context& ctx, int depth, bool defs);

// Text runs placed through the groups' transforms: the baseline start moves, the size
// scales; text stays upright, so a turned or skewed transform is named in a warning.
bool LoadText(const Reader& r, const pugi::xml_node& node, const Context& ctx) {
    const SvgTextReader reader{[&](const pugi::xml_node& n) { return r.At(n); },
                               [&](const pugi::xml_node& n) { return LineOf(r.text, n); }, ParseLength, ParseColor};
    const size_t first = r.page->texts.size();
    if (!LoadSvgText(reader, node, &r.page->texts, &r.page->warnings, r.error)) return false;
    Matrix m = ctx.m;
    if (const pugi::xml_attribute t = node.attribute("transform")) {
        Matrix own;
        if (!ParseTransform(t.value(), &own)) return r.Fail(node, std::string("transform \"") + t.value() + "\" is not read");
        m = ctx.m.Then(own);
    }
    if (!m.AxisAligned()) r.Warn(node, "is drawn upright: text does not turn or skew");
    for (size_t i = first; i < r.page->texts.size(); ++i) {
        SvgTextRun& run = r.page->texts[i];
        const SvgPoint at = m.Apply(run.x, run.y);
        run.x = at.x;
        run.y = at.y;
        run.size *= m.Scale();
    }
    return true;
}

bool LoadElement(const Reader& r, const pugi::xml_node& node, const Context& ctx, int depth, bool defs) {
    const std::string name = node.name();
    if (name == "g" || name == "defs" || name == "svg") {
        if (depth > kMaxDepth) return r.Fail(node, "groups nest too deep");
        if (name == "svg") r.Warn(node, "nested svg is drawn as a group");
        WarnUnknownAttributes(r, node, {});
        Context inner;
        if (!EnterElement(r, node, ctx, &inner)) return false;
        return LoadChildren(r, node, inner, depth + 1, defs || name == "defs");
    }
    if (name == "clipPath") return LoadClipPath(r, node, ctx);
    if (name == "pattern") return LoadPattern(r, node);
    if (defs) {
        r.Warn(node, "inside defs is not drawn");
        return true;
    }
    if (IsShape(name)) return LoadShape(r, node, ctx);
    if (name == "image") {
        Matrix m = ctx.m;
        if (const pugi::xml_attribute t = node.attribute("transform")) {
            Matrix own;
            if (!ParseTransform(t.value(), &own))
                return r.Fail(node, std::string("transform \"") + t.value() + "\" is not read");
            m = ctx.m.Then(own);
        }
        if (!LoadImageElement(r.path, r.text, node, r.page, r.error)) return false;
        // The picture's box through the groups' transforms; pictures are not turned.
        if (!m.AxisAligned()) r.Warn(node, "is drawn upright: pictures do not turn or skew");
        SvgImage& image = r.page->images.back();
        const SvgPoint a = m.Apply(image.x, image.y), b = m.Apply(image.x + image.width, image.y + image.height);
        image.x = std::min(a.x, b.x);
        image.y = std::min(a.y, b.y);
        image.width = std::fabs(b.x - a.x);
        image.height = std::fabs(b.y - a.y);
        return true;
    }
    if (name == "text") return LoadText(r, node, ctx);
    if (name == "title" || name == "desc" || name == "metadata") return true;
    r.Warn(node, "is not drawn");
    return true;
}

bool LoadChildren(const Reader& r, const pugi::xml_node& parent, const Context& ctx, int depth, bool defs) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        if (!LoadElement(r, node, ctx, depth, defs)) return false;
    }
    return true;
}

// The root's size and viewBox: user units onto page units.
bool RootMatrix(const Reader& r, const pugi::xml_node& root, Matrix* out) {
    *out = Matrix{};
    const pugi::xml_attribute box = root.attribute("viewBox");
    if (!box) return true;
    std::vector<double> v;
    if (!ParseNumbers(box.value(), &v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0)
        return r.Fail(root, std::string("viewBox \"") + box.value() + "\" is not four numbers with a positive size");
    double width = v[2], height = v[3];
    if (!Length(r, root, "width", false, &width) || !Length(r, root, "height", false, &height)) return false;
    *out = Matrix{width / v[2], 0, 0, height / v[3], -v[0] * width / v[2], -v[1] * height / v[3]};
    return true;
}

}  // namespace

bool LoadSvgContent(const std::string& path, const std::string& text, const pugi::xml_node& root, SvgPage* page,
                    std::string* error) {
    const Reader r{path, text, page, error};
    Context ctx;
    if (!RootMatrix(r, root, &ctx.m)) return false;
    for (const pugi::xml_attribute& a : root.attributes()) {
        const std::string name = a.name();
        if (name != "width" && name != "height" && name != "viewBox" && name != "version" && name != "kelv:set" &&
            !CommonAttribute(name))
            r.Warn(root, "attribute \"" + name + "\" is not drawn");
    }
    if (!ReadPaint(r, root, &ctx.paint)) return false;
    if (!LoadChildren(r, root, ctx, 0, false)) return false;
    // Shapes may name clip paths and patterns defined anywhere on the page.
    for (const SvgShape& shape : page->shapes) {
        const auto missing = [&](const std::string& what, const std::string& id) {
            *error = path + ":" + std::to_string(shape.line) + ": " + what + " \"" + id + "\" is not defined";
            return false;
        };
        bool pattern = shape.paint.fill_pattern.empty() || !shape.paint.fill;
        for (const auto& p : page->patterns) pattern = pattern || p.id == shape.paint.fill_pattern;
        if (!pattern) return missing("pattern", shape.paint.fill_pattern);
        bool clip = shape.paint.clip_path.empty();
        for (const auto& c : page->clip_paths) clip = clip || c.id == shape.paint.clip_path;
        if (!clip) return missing("clipPath", shape.paint.clip_path);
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
    if (tile.width == 0 || tile.height == 0 || tile.width > 4096 || tile.height > 4096) return nullptr;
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

bool DrawSvgShape(HDC dc, const SvgPage& page, const SvgShape& shape, int dpi) {
    const SvgPaint& p = shape.paint;
    Selected s{dc};
    if (p.stroke) {
        const int width = static_cast<int>(std::lround(p.stroke_width * dpi / 96.0));
        if (p.cosmetic || width <= 1) {
            s.pen = CreatePen(p.pen_style, p.cosmetic ? 0 : 1, p.stroke_color);
        } else {
            const LOGBRUSH solid{BS_SOLID, p.stroke_color, 0};
            s.pen = ExtCreatePen(static_cast<DWORD>(PS_GEOMETRIC | p.line_cap | p.line_join), static_cast<DWORD>(width),
                                 &solid, 0, nullptr);
        }
    } else {
        s.pen = nullptr;
    }
    if (p.fill && !p.fill_pattern.empty()) {
        for (const SvgPattern& pattern : page.patterns)
            if (pattern.id == p.fill_pattern) s.tile = TileBitmap(pattern.tile);
        s.brush = s.tile != nullptr ? CreatePatternBrush(s.tile) : nullptr;
        if (s.brush == nullptr) return false;
    } else if (p.fill && p.hatch >= 0) {
        s.brush = CreateHatchBrush(p.hatch, p.fill_color);
    } else if (p.fill) {
        s.brush = CreateSolidBrush(p.fill_color);
    }
    if ((p.stroke && s.pen == nullptr) || (p.fill && s.brush == nullptr)) return false;
    s.old_pen = SelectObject(dc, s.pen != nullptr ? static_cast<HGDIOBJ>(s.pen) : GetStockObject(NULL_PEN));
    s.old_brush = SelectObject(dc, s.brush != nullptr ? static_cast<HGDIOBJ>(s.brush) : GetStockObject(NULL_BRUSH));
    if (s.old_pen == nullptr || s.old_brush == nullptr) return false;
    SetROP2(dc, p.rop2);
    SetBkMode(dc, p.opaque ? OPAQUE : TRANSPARENT);
    SetBkColor(dc, p.background);
    SetPolyFillMode(dc, p.even_odd ? ALTERNATE : WINDING);
    FLOAT old_miter = 0;
    SetMiterLimit(dc, static_cast<FLOAT>(p.miter_limit), &old_miter);
    if (!p.clip_path.empty()) {
        for (const SvgClipPath& clip : page.clip_paths) {
            if (clip.id != p.clip_path) continue;
            SetPolyFillMode(dc, clip.even_odd ? ALTERNATE : WINDING);
            if (!TracePath(dc, clip.figures, dpi) || !SelectClipPath(dc, RGN_COPY)) return false;
            SetPolyFillMode(dc, p.even_odd ? ALTERNATE : WINDING);
        }
    }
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
                (p.stroke && p.fill ? StrokeAndFillPath(dc) : p.fill ? FillPath(dc) : p.stroke ? StrokePath(dc)
                                                                                               : AbortPath(dc)) != FALSE;
    }
    if (!p.clip_path.empty()) SelectClipRgn(dc, nullptr);
    return drawn;
}

}  // namespace kelv::document
