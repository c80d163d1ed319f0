// SVG text (see svg_text.h). A run without its own x continues where the previous run
// ended, measured on a memory DC in the run's font.
#include "document/svg_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

namespace kelv::document {
namespace {

std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The first number of a list ("10 20" or "10,20").
std::string FirstOfList(const char* value) {
    std::string s(value);
    const size_t end = s.find_first_of(" ,");
    return end == std::string::npos ? s : s.substr(0, end);
}

std::u16string FirstFamily(const std::string& value) {
    std::string family = value.substr(0, value.find(','));
    while (!family.empty() && (family.front() == ' ' || family.front() == '\'' || family.front() == '"'))
        family.erase(family.begin());
    while (!family.empty() && (family.back() == ' ' || family.back() == '\'' || family.back() == '"')) family.pop_back();
    return FromUtf8(family);
}

bool NeedsJapanese(const std::u16string& text) {
    for (char16_t c : text)
        if (c >= 0x3000 && c < 0xE000) return true;
    return false;
}

HFONT MakeFont(const SvgTextRun& run, LONG height) {
    LOGFONTW font{};
    font.lfHeight = -height;
    font.lfWeight = run.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = run.italic ? 1 : 0;
    font.lfUnderline = run.underline ? 1 : 0;
    font.lfStrikeOut = run.strike ? 1 : 0;
    font.lfCharSet = NeedsJapanese(run.text) ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    const size_t n = std::min<size_t>(run.family.size(), LF_FACESIZE - 1);
    std::memcpy(font.lfFaceName, run.family.data(), n * sizeof(char16_t));
    return CreateFontIndirectW(&font);
}

// The run's width in SVG units, measured at ten times its size for the fraction.
double Width(const SvgTextRun& run) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return 0;
    HFONT font = MakeFont(run, static_cast<LONG>(std::lround(run.size * 10)));
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(run.text.c_str()), static_cast<int>(run.text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx / 10.0;
}

// Reads the style and place attributes of `node` over `run`.
bool ReadAttributes(const SvgTextReader& reader, const pugi::xml_node& node, SvgTextRun* run, bool* placed,
                    std::string* error) {
    const std::string where = reader.where(node) + std::string(node.name()) + " ";
    double v = 0;
    for (const char* name : {"x", "y"}) {
        const pugi::xml_attribute a = node.attribute(name);
        if (!a) continue;
        if (!reader.length(FirstOfList(a.value()).c_str(), &v)) {
            *error = where + name + " \"" + a.value() + "\" is not a length";
            return false;
        }
        (name[0] == 'x' ? run->x : run->y) = v;
        if (name[0] == 'x') *placed = true;
    }
    if (const pugi::xml_attribute a = node.attribute("dx")) {
        if (!reader.length(FirstOfList(a.value()).c_str(), &v)) {
            *error = where + "dx \"" + a.value() + "\" is not a length";
            return false;
        }
        run->x += v;
    }
    if (const pugi::xml_attribute a = node.attribute("font-family")) run->family = FirstFamily(a.value());
    if (const pugi::xml_attribute a = node.attribute("font-size")) {
        if (!reader.length(a.value(), &v) || v <= 0) {
            *error = where + "font-size \"" + a.value() + "\" is not a positive length";
            return false;
        }
        run->size = v;
    }
    if (const pugi::xml_attribute a = node.attribute("font-weight")) {
        const std::string w = a.value();
        run->bold = w == "bold" || w == "bolder" || std::atoi(w.c_str()) >= 600;
    }
    if (const pugi::xml_attribute a = node.attribute("font-style")) {
        const std::string s = a.value();
        run->italic = s == "italic" || s == "oblique";
    }
    if (const pugi::xml_attribute a = node.attribute("text-decoration")) {
        const std::string d = a.value();
        run->underline = d.find("underline") != std::string::npos;
        run->strike = d.find("line-through") != std::string::npos;
    }
    if (const pugi::xml_attribute a = node.attribute("fill")) {
        bool painted = true;
        if (!reader.colour(a.value(), &run->fill, &painted)) {
            *error = where + "fill \"" + a.value() + "\" is not a colour";
            return false;
        }
    }
    return true;
}

// The pen's place along the line. A run's width is measured only when something
// follows it on the line, so a text of one run is never measured.
struct Pen {
    double x = 0;
    bool pending = false;  // the last run's width is not in x yet
    double At(const std::vector<SvgTextRun>& runs) {
        if (pending) x += Width(runs.back());
        pending = false;
        return x;
    }
};

bool AddRuns(const SvgTextReader& reader, const pugi::xml_node& node, SvgTextRun style, Pen* pen,
             std::vector<SvgTextRun>* runs, std::vector<std::string>* warnings, std::string* error) {
    bool placed = false;
    style.x = pen->At(*runs);
    if (!ReadAttributes(reader, node, &style, &placed, error)) return false;
    pen->x = style.x;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            SvgTextRun run = style;
            run.text = FromUtf8(child.value());
            run.line = reader.line(node);
            if (run.text.empty()) continue;
            run.x = pen->At(*runs);
            runs->push_back(std::move(run));
            pen->pending = true;
        } else if (child.type() == pugi::node_element && std::string(child.name()) == "tspan") {
            if (!AddRuns(reader, child, style, pen, runs, warnings, error)) return false;
        } else if (child.type() == pugi::node_element) {
            warnings->push_back(reader.where(child) + std::string(child.name()) + " inside text is not drawn");
        }
    }
    return true;
}

}  // namespace

bool LoadSvgText(const SvgTextReader& reader, const pugi::xml_node& node, std::vector<SvgTextRun>* runs,
                 std::vector<std::string>* warnings, std::string* error) {
    Pen pen;
    return AddRuns(reader, node, SvgTextRun{}, &pen, runs, warnings, error);
}

bool DrawSvgText(HDC dc, const SvgTextRun& run, int dpi) {
    auto px = [dpi](double v) { return static_cast<int>(std::lround(v * dpi / 96.0)); };
    HFONT font = MakeFont(run, std::max(1, px(run.size)));
    if (font == nullptr) return false;
    HGDIOBJ old = SelectObject(dc, font);
    const COLORREF old_colour = SetTextColor(dc, run.fill);
    const UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const BOOL drawn =
        TextOutW(dc, px(run.x), px(run.y), reinterpret_cast<LPCWSTR>(run.text.c_str()), static_cast<int>(run.text.size()));
    SetTextAlign(dc, old_align);
    SetTextColor(dc, old_colour);
    if (old != nullptr) SelectObject(dc, old);
    DeleteObject(font);
    return drawn != FALSE;
}

}  // namespace kelv::document
