// What the parts of the SVG reader share: positions for messages, lengths, colours and
// the loading of the page's content.
#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

#include "document/svg_document.h"

namespace kelv::document::svg {

struct Position {
    int line = 1;
    int column = 1;
};

Position PositionOf(const std::string& text, ptrdiff_t offset);
// "file:line:col: "
std::string Where(const std::string& path, const std::string& text, ptrdiff_t offset);
ptrdiff_t ElementOffset(const pugi::xml_node& node);
int LineOf(const std::string& text, const pugi::xml_node& node);
// A length in SVG units (1/96 inch); false for text that is not one.
bool ParseLength(const char* text, double* out);
// A solid colour; `none` sets `painted` false.
bool ParseColor(const std::string& text, COLORREF* out, bool* painted);
bool LoadImageElement(const std::string& path, const std::string& text, const pugi::xml_node& node, SvgPage* page,
                      std::string* error);

// The root's children: groups, shapes, clip paths, patterns and images (svg_shapes.cpp).
bool LoadSvgContent(const std::string& path, const std::string& text, const pugi::xml_node& root, SvgPage* page,
                    std::string* error);

}  // namespace kelv::document::svg
