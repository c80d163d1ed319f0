// SVG pages: the root must be an svg element; its content is read by svg_shapes.cpp
// and drawn shape by shape. Anything malformed is reported with its file, line and
// column.
#include "document/svg_document.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "svg_internal.h"

namespace kelv::document {
namespace {
constexpr char kSetAttribute[] = "kelv:set";
}  // namespace

namespace svg {

// Counted with the library's byte searches: every element asks for its place.
Position PositionOf(const std::string& text, ptrdiff_t offset) {
    Position p;
    if (offset < 0) return p;
    const size_t end = std::min(static_cast<size_t>(offset), text.size());
    const char* const first = text.data();
    for (const char* at = first; (at = static_cast<const char*>(std::memchr(at, '\n', end - (at - first)))) != nullptr;
         ++at)
        ++p.line;
    const size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    p.column += static_cast<int>(newline == std::string::npos ? end : end - newline - 1);
    return p;
}

std::string Where(const std::string& path, const std::string& text, ptrdiff_t offset) {
    const Position p = PositionOf(text, offset);
    return path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
}

// A length in SVG units (1/96 inch); false for text that is not one.
bool ParseLength(const char* text, double* out) {
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    const std::string unit(end);
    if (unit.empty() || unit == "px") *out = v;
    else if (unit == "in") *out = v * 96.0;
    else if (unit == "mm") *out = v * 96.0 / 25.4;
    else if (unit == "pt") *out = v * 96.0 / 72.0;
    else return false;
    return true;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A solid colour; `none` sets `painted` false.
bool ParseColor(const std::string& text, COLORREF* out, bool* painted) {
    *painted = true;
    if (text == "none") {
        *painted = false;
        return true;
    }
    static const std::pair<const char*, COLORREF> kNamed[] = {
        {"black", RGB(0, 0, 0)},   {"white", RGB(255, 255, 255)}, {"red", RGB(255, 0, 0)},
        {"green", RGB(0, 128, 0)}, {"blue", RGB(0, 0, 255)},      {"yellow", RGB(255, 255, 0)},
        {"cyan", RGB(0, 255, 255)}, {"magenta", RGB(255, 0, 255)}, {"gray", RGB(128, 128, 128)},
        {"grey", RGB(128, 128, 128)}, {"orange", RGB(255, 165, 0)}, {"purple", RGB(128, 0, 128)},
        {"brown", RGB(165, 42, 42)}, {"pink", RGB(255, 192, 203)}, {"lime", RGB(0, 255, 0)},
        {"navy", RGB(0, 0, 128)}, {"teal", RGB(0, 128, 128)}, {"olive", RGB(128, 128, 0)},
        {"maroon", RGB(128, 0, 0)}, {"silver", RGB(192, 192, 192)}};
    for (const auto& [name, color] : kNamed) {
        if (text == name) {
            *out = color;
            return true;
        }
    }
    if (text.rfind("rgb(", 0) == 0 && text.back() == ')') {  // rgb(r, g, b) with 0-255 each
        int c[3];
        char tail = 0;
        if (std::sscanf(text.c_str(), "rgb(%d ,%d ,%d %c", &c[0], &c[1], &c[2], &tail) != 4 || tail != ')') return false;
        for (int v : c)
            if (v < 0 || v > 255) return false;
        *out = RGB(c[0], c[1], c[2]);
        return true;
    }
    if (text.size() == 4 && text[0] == '#') {
        int c[3];
        for (int i = 0; i < 3; ++i)
            if ((c[i] = Hex(text[static_cast<size_t>(i) + 1])) < 0) return false;
        *out = RGB(c[0] * 17, c[1] * 17, c[2] * 17);
        return true;
    }
    if (text.size() == 7 && text[0] == '#') {
        int c[6];
        for (int i = 0; i < 6; ++i)
            if ((c[i] = Hex(text[static_cast<size_t>(i) + 1])) < 0) return false;
        *out = RGB(c[0] * 16 + c[1], c[2] * 16 + c[3], c[4] * 16 + c[5]);
        return true;
    }
    return false;
}

// Where an element starts: its '<', one before the name pugixml points at.
ptrdiff_t ElementOffset(const pugi::xml_node& node) {
    const ptrdiff_t at = node.offset_debug();
    return at > 0 ? at - 1 : at;
}

int LineOf(const std::string& text, const pugi::xml_node& node) {
    return PositionOf(text, ElementOffset(node)).line;
}

// One `image` element: its place and its picture, from a file or a data: URI.
bool LoadImageElement(const std::string& path, const std::string& text, const pugi::xml_node& node, SvgPage* page,
                      std::string* error) {
    const std::string where = Where(path, text, ElementOffset(node));
    SvgImage image;
    image.line = PositionOf(text, ElementOffset(node)).line;
    pugi::xml_attribute href = node.attribute("href");
    if (!href) href = node.attribute("xlink:href");
    if (!href || *href.value() == 0) {
        *error = where + "image without href";
        return false;
    }
    const std::string source = href.value();
    image.name = source.rfind("data:", 0) == 0 ? "data: URI" : source;
    const char* names[] = {"x", "y", "width", "height"};
    double* values[] = {&image.x, &image.y, &image.width, &image.height};
    bool given[4] = {};
    for (int i = 0; i < 4; ++i) {
        const pugi::xml_attribute a = node.attribute(names[i]);
        if (!a) continue;
        if (!ParseLength(a.value(), values[i])) {
            *error = where + "image " + names[i] + " \"" + a.value() + "\" is not a length";
            return false;
        }
        given[i] = true;
    }
    if (image.width < 0 || image.height < 0) {
        *error = where + "image with a negative width or height";
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!LoadPictureBytes(source, path, &bytes, &reason) ||
        !DecodePicture(bytes.data(), bytes.size(), &image.picture, &reason)) {
        *error = where + "image \"" + image.name + "\": " + reason;
        return false;
    }
    if (!given[2]) image.width = image.picture.width;
    if (!given[3]) image.height = image.picture.height;
    page->images.push_back(std::move(image));
    return true;
}

}  // namespace svg

using namespace svg;

bool LoadSvgPage(const std::string& path, SvgPage* page, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return LoadSvgText(path, buffer.str(), page, error);
}

bool LoadSvgText(const std::string& path, const std::string& text, SvgPage* page, std::string* error) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        *error = Where(path, text, parsed.offset) + parsed.description();
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "svg") {
        *error = Where(path, text, ElementOffset(root)) + "the root element is not svg";
        return false;
    }
    *page = SvgPage{};
    page->path = path;
    if (const pugi::xml_attribute set = root.attribute(kSetAttribute)) {
        std::istringstream words(set.value());
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == word.size()) {
                *error = Where(path, text, ElementOffset(root)) + "kelv:set expects ITEM=VALUE, not \"" + word + "\"";
                return false;
            }
            page->settings.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        }
    }
    return LoadSvgContent(path, text, root, page, error);
}

bool DrawSvgPage(HDC dc, const SvgPage& page, int dpi) {
    auto px = [dpi](double v) { return static_cast<LONG>(std::lround(v * dpi / 96.0)); };
    // Images and shapes are drawn in the file's order.
    size_t next_image = 0;
    auto images_before = [&](int line) {
        for (; next_image < page.images.size() && page.images[next_image].line < line; ++next_image) {
            const SvgImage& i = page.images[next_image];
            if (!DrawSvgPicture(dc, i.picture, RECT{px(i.x), px(i.y), px(i.x + i.width), px(i.y + i.height)}))
                return false;
        }
        return true;
    };
    for (const SvgShape& shape : page.shapes) {
        if (!images_before(shape.line)) return false;
        if (!DrawSvgShape(dc, page, shape, dpi)) return false;
    }
    if (!images_before(INT_MAX)) return false;
    for (const SvgTextRun& run : page.texts)
        if (!DrawSvgText(dc, run, dpi)) return false;
    return true;
}

}  // namespace kelv::document
