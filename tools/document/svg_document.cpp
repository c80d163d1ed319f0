// SVG pages: the root must be an svg element; its content is read by svg_shapes.cpp
// and drawn shape by shape. Anything malformed is reported with its file, line and
// column.
#include "document/svg_document.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>
#include <zlib.h>

#include "svg_internal.h"

namespace kelv::document {
namespace {
constexpr char kSetAttribute[] = "kelv:set";
// The tallest face the glyph rasteriser draws, in device pixels.
constexpr int kLargestFontPixels = 65535;
// Rows of device pixels that nested clips may send for one page (about 14 bytes each).
constexpr size_t kMaxClipRows = size_t{1} << 20;
// Rows of device pixels the items under nested clips may be clipped to for one page (a
// few seconds of work).
constexpr size_t kMaxCoveredRows = size_t{1} << 25;
}  // namespace

namespace svg {

namespace {

// Where the next newline at or after `from` is in `text`, or `end` for none before it.
size_t NextNewline(const std::string& text, size_t from, size_t end) {
    if (from >= end) return end;
    const void* found = std::memchr(text.data() + from, '\n', end - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : end;
}

}  // namespace

LineTable::LineTable(const std::string& text, std::vector<EntityShift> shifts)
    : text_(text), shifts_(std::move(shifts)) {
    BlockStart at{1, 0};
    blocks_.reserve(text.size() / kBlock + 1);
    size_t newline = NextNewline(text, 0, text.size());
    for (size_t block = 0; block <= text.size(); block += kBlock) {
        for (; newline < block; newline = NextNewline(text, newline + 1, text.size()))
            at = BlockStart{at.line + 1, newline + 1};
        blocks_.push_back(at);
    }
}

Position LineTable::At(ptrdiff_t offset) const {
    if (offset < 0) return Position{};
    size_t at = static_cast<size_t>(offset);
    if (!shifts_.empty()) {
        auto shift = std::upper_bound(shifts_.begin(), shifts_.end(), at,
                                      [](size_t v, const EntityShift& s) { return v < s.expanded; });
        if (shift != shifts_.begin()) {
            --shift;
            at = shift->verbatim ? shift->original + (at - shift->expanded) : shift->original;
        }
    }
    at = std::min(at, text_.size());
    BlockStart line = blocks_[at / kBlock];
    for (size_t i = NextNewline(text_, at / kBlock * kBlock, at); i < at; i = NextNewline(text_, i + 1, at))
        line = BlockStart{line.line + 1, i + 1};
    return Position{static_cast<int>(line.line), static_cast<int>(at - line.line_start + 1)};
}

std::string Where(const std::string& path, const LineTable& lines, ptrdiff_t offset) {
    const Position p = lines.At(offset);
    return path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
}

namespace {

// The number `text` starts with, and where it ends (`text` for none), as strtod reads
// it in the C locale the program keeps: plain decimal numbers, which pages are made of,
// by std::from_chars, which reads them alike in a fraction of the time; signs,
// hexadecimal, infinities and what is out of range by strtod itself.
const char* ReadNumber(const char* text, double* v) {
    const char* digits = text + (*text == '-' ? 1 : 0);
    const bool plain = (*digits >= '0' && *digits <= '9') || (*digits == '.' && digits[1] >= '0' && digits[1] <= '9');
    if (plain && !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
        const std::from_chars_result read = std::from_chars(text, text + std::strlen(text), *v);
        if (read.ec == std::errc()) return read.ptr;
    }
    char* end = nullptr;
    *v = std::strtod(text, &end);
    return end;
}

}  // namespace

bool ParseLength(const char* text, const LengthBase& base, double* out) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text == 0) return false;
    double v = 0;
    const char* end = ReadNumber(text, &v);
    if (end == text || !std::isfinite(v)) return false;
    std::string_view unit(end);
    while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back()))) unit.remove_suffix(1);
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"", 1},   {"px", 1}, {"pt", 96.0 / 72}, {"pc", 16}, {"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54},
        {"in", 96}};
    for (const auto& [name, scale] : kUnits)
        if (unit == name) {
            *out = v * scale;
            return std::isfinite(*out);
        }
    if (unit == "em") *out = v * base.em;
    else if (unit == "ex") *out = v * base.em / 2;
    else if (unit == "%" && base.percent > 0) *out = v * base.percent / 100;
    else return false;
    return std::isfinite(*out);
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const NamedColor kNamedColors[] = {
    {"aliceblue", RGB(240, 248, 255)},
    {"antiquewhite", RGB(250, 235, 215)},
    {"aqua", RGB(0, 255, 255)},
    {"aquamarine", RGB(127, 255, 212)},
    {"azure", RGB(240, 255, 255)},
    {"beige", RGB(245, 245, 220)},
    {"bisque", RGB(255, 228, 196)},
    {"black", RGB(0, 0, 0)},
    {"blanchedalmond", RGB(255, 235, 205)},
    {"blue", RGB(0, 0, 255)},
    {"blueviolet", RGB(138, 43, 226)},
    {"brown", RGB(165, 42, 42)},
    {"burlywood", RGB(222, 184, 135)},
    {"cadetblue", RGB(95, 158, 160)},
    {"chartreuse", RGB(127, 255, 0)},
    {"chocolate", RGB(210, 105, 30)},
    {"coral", RGB(255, 127, 80)},
    {"cornflowerblue", RGB(100, 149, 237)},
    {"cornsilk", RGB(255, 248, 220)},
    {"crimson", RGB(220, 20, 60)},
    {"cyan", RGB(0, 255, 255)},
    {"darkblue", RGB(0, 0, 139)},
    {"darkcyan", RGB(0, 139, 139)},
    {"darkgoldenrod", RGB(184, 134, 11)},
    {"darkgray", RGB(169, 169, 169)},
    {"darkgreen", RGB(0, 100, 0)},
    {"darkgrey", RGB(169, 169, 169)},
    {"darkkhaki", RGB(189, 183, 107)},
    {"darkmagenta", RGB(139, 0, 139)},
    {"darkolivegreen", RGB(85, 107, 47)},
    {"darkorange", RGB(255, 140, 0)},
    {"darkorchid", RGB(153, 50, 204)},
    {"darkred", RGB(139, 0, 0)},
    {"darksalmon", RGB(233, 150, 122)},
    {"darkseagreen", RGB(143, 188, 143)},
    {"darkslateblue", RGB(72, 61, 139)},
    {"darkslategray", RGB(47, 79, 79)},
    {"darkslategrey", RGB(47, 79, 79)},
    {"darkturquoise", RGB(0, 206, 209)},
    {"darkviolet", RGB(148, 0, 211)},
    {"deeppink", RGB(255, 20, 147)},
    {"deepskyblue", RGB(0, 191, 255)},
    {"dimgray", RGB(105, 105, 105)},
    {"dimgrey", RGB(105, 105, 105)},
    {"dodgerblue", RGB(30, 144, 255)},
    {"firebrick", RGB(178, 34, 34)},
    {"floralwhite", RGB(255, 250, 240)},
    {"forestgreen", RGB(34, 139, 34)},
    {"fuchsia", RGB(255, 0, 255)},
    {"gainsboro", RGB(220, 220, 220)},
    {"ghostwhite", RGB(248, 248, 255)},
    {"gold", RGB(255, 215, 0)},
    {"goldenrod", RGB(218, 165, 32)},
    {"gray", RGB(128, 128, 128)},
    {"green", RGB(0, 128, 0)},
    {"greenyellow", RGB(173, 255, 47)},
    {"grey", RGB(128, 128, 128)},
    {"honeydew", RGB(240, 255, 240)},
    {"hotpink", RGB(255, 105, 180)},
    {"indianred", RGB(205, 92, 92)},
    {"indigo", RGB(75, 0, 130)},
    {"ivory", RGB(255, 255, 240)},
    {"khaki", RGB(240, 230, 140)},
    {"lavender", RGB(230, 230, 250)},
    {"lavenderblush", RGB(255, 240, 245)},
    {"lawngreen", RGB(124, 252, 0)},
    {"lemonchiffon", RGB(255, 250, 205)},
    {"lightblue", RGB(173, 216, 230)},
    {"lightcoral", RGB(240, 128, 128)},
    {"lightcyan", RGB(224, 255, 255)},
    {"lightgoldenrodyellow", RGB(250, 250, 210)},
    {"lightgray", RGB(211, 211, 211)},
    {"lightgreen", RGB(144, 238, 144)},
    {"lightgrey", RGB(211, 211, 211)},
    {"lightpink", RGB(255, 182, 193)},
    {"lightsalmon", RGB(255, 160, 122)},
    {"lightseagreen", RGB(32, 178, 170)},
    {"lightskyblue", RGB(135, 206, 250)},
    {"lightslategray", RGB(119, 136, 153)},
    {"lightslategrey", RGB(119, 136, 153)},
    {"lightsteelblue", RGB(176, 196, 222)},
    {"lightyellow", RGB(255, 255, 224)},
    {"lime", RGB(0, 255, 0)},
    {"limegreen", RGB(50, 205, 50)},
    {"linen", RGB(250, 240, 230)},
    {"magenta", RGB(255, 0, 255)},
    {"maroon", RGB(128, 0, 0)},
    {"mediumaquamarine", RGB(102, 205, 170)},
    {"mediumblue", RGB(0, 0, 205)},
    {"mediumorchid", RGB(186, 85, 211)},
    {"mediumpurple", RGB(147, 112, 219)},
    {"mediumseagreen", RGB(60, 179, 113)},
    {"mediumslateblue", RGB(123, 104, 238)},
    {"mediumspringgreen", RGB(0, 250, 154)},
    {"mediumturquoise", RGB(72, 209, 204)},
    {"mediumvioletred", RGB(199, 21, 133)},
    {"midnightblue", RGB(25, 25, 112)},
    {"mintcream", RGB(245, 255, 250)},
    {"mistyrose", RGB(255, 228, 225)},
    {"moccasin", RGB(255, 228, 181)},
    {"navajowhite", RGB(255, 222, 173)},
    {"navy", RGB(0, 0, 128)},
    {"oldlace", RGB(253, 245, 230)},
    {"olive", RGB(128, 128, 0)},
    {"olivedrab", RGB(107, 142, 35)},
    {"orange", RGB(255, 165, 0)},
    {"orangered", RGB(255, 69, 0)},
    {"orchid", RGB(218, 112, 214)},
    {"palegoldenrod", RGB(238, 232, 170)},
    {"palegreen", RGB(152, 251, 152)},
    {"paleturquoise", RGB(175, 238, 238)},
    {"palevioletred", RGB(219, 112, 147)},
    {"papayawhip", RGB(255, 239, 213)},
    {"peachpuff", RGB(255, 218, 185)},
    {"peru", RGB(205, 133, 63)},
    {"pink", RGB(255, 192, 203)},
    {"plum", RGB(221, 160, 221)},
    {"powderblue", RGB(176, 224, 230)},
    {"purple", RGB(128, 0, 128)},
    {"red", RGB(255, 0, 0)},
    {"rosybrown", RGB(188, 143, 143)},
    {"royalblue", RGB(65, 105, 225)},
    {"saddlebrown", RGB(139, 69, 19)},
    {"salmon", RGB(250, 128, 114)},
    {"sandybrown", RGB(244, 164, 96)},
    {"seagreen", RGB(46, 139, 87)},
    {"seashell", RGB(255, 245, 238)},
    {"sienna", RGB(160, 82, 45)},
    {"silver", RGB(192, 192, 192)},
    {"skyblue", RGB(135, 206, 235)},
    {"slateblue", RGB(106, 90, 205)},
    {"slategray", RGB(112, 128, 144)},
    {"slategrey", RGB(112, 128, 144)},
    {"snow", RGB(255, 250, 250)},
    {"springgreen", RGB(0, 255, 127)},
    {"steelblue", RGB(70, 130, 180)},
    {"tan", RGB(210, 180, 140)},
    {"teal", RGB(0, 128, 128)},
    {"thistle", RGB(216, 191, 216)},
    {"tomato", RGB(255, 99, 71)},
    {"turquoise", RGB(64, 224, 208)},
    {"violet", RGB(238, 130, 238)},
    {"wheat", RGB(245, 222, 179)},
    {"white", RGB(255, 255, 255)},
    {"whitesmoke", RGB(245, 245, 245)},
    {"yellow", RGB(255, 255, 0)},
    {"yellowgreen", RGB(154, 205, 50)},
};
const size_t kNamedColorCount = std::size(kNamedColors);
static_assert(std::size(kNamedColors) == 147, "SVG names 147 colour keywords");

namespace {

// One component of rgb(): 0-255, or a percentage of 255; out-of-range values clip.
bool RgbComponent(const std::string& text, int* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return false;
    std::string rest(end);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    double value = v;
    if (rest == "%") value = v * 255 / 100;
    else if (!rest.empty()) return false;
    *out = static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
    return true;
}

}  // namespace

bool ParseColor(const std::string& raw, COLORREF current, COLORREF* out, bool* painted, double* alpha) {
    std::string text = raw;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    *painted = true;
    if (text == "none" || text == "transparent") {
        *painted = false;
        return true;
    }
    if (text == "currentColor") {
        *out = current;
        return true;
    }
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto named = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), lower,
                                        [](const NamedColor& c, const std::string& name) { return name > c.name; });
    if (named != std::end(kNamedColors) && lower == named->name) {
        *out = named->color;
        return true;
    }
    // rgb(), rgba(), hsl() and hsla() with their parts between commas, or between
    // spaces with the alpha after a slash; the alpha (a number or a percentage) goes to
    // `alpha`. Either name takes either form, with or without an alpha.
    const bool hsl = lower.rfind("hsl(", 0) == 0 || lower.rfind("hsla(", 0) == 0;
    if ((hsl || lower.rfind("rgb(", 0) == 0 || lower.rfind("rgba(", 0) == 0) && lower.back() == ')') {
        const size_t open = lower.find('(');
        std::string inside = lower.substr(open + 1, lower.size() - open - 2);
        std::vector<std::string> parts;
        if (inside.find(',') != std::string::npos) {
            for (size_t comma; (comma = inside.find(',')) != std::string::npos;
                 inside = inside.substr(comma + 1))
                parts.push_back(inside.substr(0, comma));
            parts.push_back(inside);
            if (parts.size() != 3 && parts.size() != 4) return false;
        } else {
            const size_t slash = inside.find('/');
            const std::string before = inside.substr(0, slash);
            std::string_view words = before;
            for (std::string word; NextWord(&words, &word);) parts.push_back(word);
            if (parts.size() != 3) return false;
            if (slash != std::string::npos) parts.push_back(inside.substr(slash + 1));
        }
        for (std::string& part : parts) {
            while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.erase(0, 1);
            while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.pop_back();
        }
        if (parts.size() == 4) {
            char* end = nullptr;
            double a = std::strtod(parts[3].c_str(), &end);
            const std::string rest(end);
            if (end == parts[3].c_str() || !std::isfinite(a) || (!rest.empty() && rest != "%")) return false;
            if (rest == "%") a /= 100;
            if (alpha != nullptr) *alpha = std::clamp(a, 0.0, 1.0);
        }
        if (!hsl) {
            int c[3];
            for (int i = 0; i < 3; ++i)
                if (!RgbComponent(parts[static_cast<size_t>(i)], &c[i])) return false;
            *out = RGB(c[0], c[1], c[2]);
            return true;
        }
        // Hue in degrees (or another angle unit), saturation and lightness as percentages.
        double v[3];
        for (int i = 0; i < 3; ++i) {
            char* end = nullptr;
            const std::string& part = parts[static_cast<size_t>(i)];
            v[i] = std::strtod(part.c_str(), &end);
            const std::string rest(end);
            if (end == part.c_str() || !std::isfinite(v[i])) return false;
            if (i > 0 && rest != "%") return false;
            if (i == 0) {
                static const std::pair<const char*, double> kAngles[] = {
                    {"", 1}, {"deg", 1}, {"grad", 0.9}, {"rad", 180 / 3.14159265358979323846}, {"turn", 360}};
                bool known = false;
                for (const auto& [unit, degrees] : kAngles)
                    if (rest == unit) {
                        v[0] *= degrees;
                        known = true;
                    }
                if (!known) return false;
            }
        }
        const double h = std::fmod(std::fmod(v[0], 360) + 360, 360) / 360;
        const double sat = std::clamp(v[1] / 100, 0.0, 1.0), light = std::clamp(v[2] / 100, 0.0, 1.0);
        const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat, p = 2 * light - q;
        const auto channel = [&](double t) {
            t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
            const double c = t < 1.0 / 6 ? p + (q - p) * 6 * t : t < 0.5 ? q : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p;
            return static_cast<int>(std::lround(c * 255));
        };
        *out = RGB(channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3));
        return true;
    }
    // #RGB, #RGBA, #RRGGBB and #RRGGBBAA.
    if (text[0] == '#' && (text.size() == 4 || text.size() == 5 || text.size() == 7 || text.size() == 9)) {
        const size_t digits = text.size() == 4 || text.size() == 5 ? 1 : 2;
        int c[4] = {0, 0, 0, 255};
        for (size_t i = 0; i * digits + 1 < text.size(); ++i) {
            int v = 0;
            for (size_t d = 0; d < digits; ++d) {
                const int h = Hex(text[1 + i * digits + d]);
                if (h < 0) return false;
                v = v * 16 + h;
            }
            c[i] = digits == 1 ? v * 17 : v;
        }
        *out = RGB(c[0], c[1], c[2]);
        if (alpha != nullptr) *alpha = c[3] / 255.0;
        return true;
    }
    return false;
}

// Where an element starts: its '<', one before the name pugixml points at.
ptrdiff_t ElementOffset(const pugi::xml_node& node) {
    const ptrdiff_t at = node.offset_debug();
    return at > 0 ? at - 1 : at;
}

int LineOf(const LineTable& lines, const pugi::xml_node& node) {
    return lines.At(ElementOffset(node)).line;
}

}  // namespace svg

using namespace svg;

namespace {

// A page file, and what a compressed one expands to.
constexpr size_t kLargestPageBytes = size_t{64} << 20;
// What the XML reader may take for one page: its copy of the text and the tree. A
// page of tiny elements must not take gigabytes before its elements are counted.
constexpr size_t kLargestTreeBytes = size_t{128} << 20;

// Bytes the XML reader has left while this thread reads a page; null when it reads none.
thread_local size_t* tree_bytes_left = nullptr;

void* TreeAllocate(size_t size) {
    if (tree_bytes_left != nullptr) {
        if (size > *tree_bytes_left) return nullptr;
        *tree_bytes_left -= size;
    }
    return std::malloc(size);
}

void TreeRelease(void* block) {
    std::free(block);
}

// Parses `text` into `doc` within kLargestTreeBytes.
pugi::xml_parse_result ParseBounded(pugi::xml_document& doc, const std::string& text) {
    // Only this reader uses pugixml in the process; its default is malloc and free too.
    static const bool counted = (pugi::set_memory_management_functions(TreeAllocate, TreeRelease), true);
    (void)counted;
    size_t left = kLargestTreeBytes;
    tree_bytes_left = &left;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    tree_bytes_left = nullptr;
    return parsed;
}

bool Gunzip(const std::string& packed, std::string* out, std::string* reason) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        *reason = "the compressed page cannot be read (zlib)";
        return false;
    }
    std::string text;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    char chunk[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        text.append(chunk, sizeof chunk - z.avail_out);
        if (text.size() > kLargestPageBytes) break;
        if (status == Z_BUF_ERROR && z.avail_in != 0) status = Z_OK;
    }
    inflateEnd(&z);
    if (text.size() > kLargestPageBytes) {
        *reason = "the compressed page expands to more than " + std::to_string(kLargestPageBytes >> 20) + " MiB";
        return false;
    }
    if (status != Z_STREAM_END) {
        *reason = std::string("the compressed page is damaged or cut short (") + (z.msg != nullptr ? z.msg : "zlib") + ")";
        return false;
    }
    *out = std::move(text);
    return true;
}

}  // namespace

bool svg::ReadPageFile(const std::string& path, std::string* text, std::string* error) {
    const auto cannot_read = [&](int failure) {
        *error = path + ": cannot be read (" + std::strerror(failure) + ")";
        return false;
    };
    const auto too_large = [&] {
        *error = path + ": the page is larger than " + std::to_string(kLargestPageBytes >> 20) + " MiB";
        return false;
    };
    // What the name is decides before anything opens it: opening a device or a pipe may
    // wait or act.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return cannot_read(errno);
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a folder, not a page";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": is not a regular file (a device, pipe or socket), not a page";
        return false;
    }
    if (static_cast<uintmax_t>(st.st_size) > kLargestPageBytes) return too_large();
    // Not blocking: something put at the name since cannot keep the read waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannot_read(errno);
    // One read of the size found and a byte more, which shows the file has not grown. A
    // file that changed meanwhile is read to its end all the same, within the bound.
    const size_t expected = static_cast<size_t>(st.st_size);
    text->resize(expected + 1);
    size_t got = 0;
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got > kLargestPageBytes) break;
        if (got == expected) break;  // a short read of just the size found: the end
        if (got == text->size())
            text->resize(std::min(text->size() * 2 + (size_t{1} << 16), kLargestPageBytes + 1));
    }
    ::close(fd);
    text->resize(got);
    if (failure != 0) return cannot_read(failure);
    if (got > kLargestPageBytes) return too_large();
    return true;
}

namespace {

// Where the first byte of `text` that is no part of a well-formed UTF-8 sequence is, or
// npos: such bytes print as replacement marks.
size_t FirstNotUtf8(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            // ASCII eight bytes at a time: none has its top bit.
            uint64_t word;
            while (i + sizeof word <= n && (std::memcpy(&word, b + i, sizeof word), (word & 0x8080808080808080u) == 0))
                i += sizeof word;
            if (i < n && b[i] < 0x80) ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
        if (b[i] >= 0xC2 && b[i] <= 0xDF) length = 2;
        else if (b[i] >= 0xE0 && b[i] <= 0xEF) length = 3, low = b[i] == 0xE0 ? 0xA0 : 0x80, high = b[i] == 0xED ? 0x9F : 0xBF;
        else if (b[i] >= 0xF0 && b[i] <= 0xF4) length = 4, low = b[i] == 0xF0 ? 0x90 : 0x80, high = b[i] == 0xF4 ? 0x8F : 0xBF;
        if (length == 0 || i + length > n || b[i + 1] < low || b[i + 1] > high) return i;
        for (size_t k = 2; k < length; ++k)
            if (b[i + k] < 0x80 || b[i + k] > 0xBF) return i;
        i += length;
    }
    return std::string::npos;
}

// Where the first character reference (&#N; or &#xN;) that names no character XML
// allows is, or npos; `length` takes its length.
size_t FirstIllegalReference(const std::string& text, size_t* length) {
    for (size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
        const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
        size_t i = at + (hex ? 3 : 2);
        uint64_t code = 0;
        const size_t digits = i;
        for (; i < text.size() && i - digits < 12; ++i) {
            const char c = text[i];
            const int v = hex ? Hex(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (v < 0) break;
            code = code * (hex ? 16 : 10) + static_cast<uint64_t>(v);
        }
        if (i == digits || i >= text.size() || text[i] != ';') continue;  // not a reference: the parser says so
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed) {
            *length = i + 1 - at;
            return at;
        }
    }
    return std::string::npos;
}

// Whether the page's XML declaration names an encoding other than UTF-8.
bool DeclaresOtherEncoding(const std::string& text) {
    const size_t end = text.find("?>");
    if (text.compare(0, 5, "<?xml") != 0 || end == std::string::npos) return false;
    std::string declaration = text.substr(0, end);
    for (char& c : declaration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = declaration.find("encoding");
    return at != std::string::npos && declaration.find("utf-8", at) == std::string::npos;
}

// Whether two lists of clips are the same figures with the same rules.
bool SameClips(const std::vector<SvgClip>& a, const std::vector<SvgClip>& b) {
    const auto same_point = [](const SvgPoint& p, const SvgPoint& q) { return p.x == q.x && p.y == q.y; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].even_odd != b[i].even_odd || a[i].figures.size() != b[i].figures.size()) return false;
        for (size_t f = 0; f < a[i].figures.size(); ++f) {
            const SvgFigure &x = a[i].figures[f], &y = b[i].figures[f];
            if (x.closed != y.closed || !same_point(x.start, y.start) || x.segments.size() != y.segments.size())
                return false;
            for (size_t k = 0; k < x.segments.size(); ++k) {
                if (x.segments[k].curve != y.segments[k].curve || x.segments[k].points.size() != y.segments[k].points.size())
                    return false;
                for (size_t n = 0; n < x.segments[k].points.size(); ++n)
                    if (!same_point(x.segments[k].points[n], y.segments[k].points[n])) return false;
            }
        }
    }
    return true;
}

// The rows of device pixels nested clips reach the driver as: the region all of them
// cover goes a row of pixels at a time, but a region of rectangles alone is one.
double ClipRows(const std::vector<SvgClip>& clips, int dpi) {
    if (clips.size() < 2) return 0;
    double top = -HUGE_VAL, bottom = HUGE_VAL;
    bool rectangles = true;
    for (const SvgClip& clip : clips) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        std::vector<SvgPoint> corners;
        for (const SvgFigure& f : clip.figures) {
            corners.push_back(f.start);
            for (const SvgSegment& segment : f.segments) {
                rectangles = rectangles && !segment.curve;
                corners.insert(corners.end(), segment.points.begin(), segment.points.end());
            }
        }
        for (const SvgPoint& p : corners) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
        // A rectangle: one figure whose corners go along the axes.
        bool square = clip.figures.size() == 1 && corners.size() >= 4 && corners.size() <= 5;
        for (size_t i = 0; square && i + 1 < corners.size(); ++i)
            square = corners[i].x == corners[i + 1].x || corners[i].y == corners[i + 1].y;
        rectangles = rectangles && square;
        top = std::max(top, lo);
        bottom = std::min(bottom, hi);
    }
    if (rectangles || !(bottom > top)) return 1;
    return std::ceil((bottom - top) * dpi / 96.0);
}

}  // namespace

bool LoadSvgPage(const std::string& path, SvgPage* page, std::string* error, SvgPoint printable) {
    std::string text;
    if (!ReadPageFile(path, &text, error)) return false;
    // A compressed page (.svgz) is gzip data: read through zlib, within a bound on what
    // it expands to.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1F && static_cast<unsigned char>(text[1]) == 0x8B) {
        std::string reason;
        if (!Gunzip(text, &text, &reason)) {
            *error = path + ": " + reason;
            return false;
        }
    }
    return LoadSvgText(path, text, page, error, printable);
}

bool LoadSvgText(const std::string& path, const std::string& text, SvgPage* page, std::string* error,
                 SvgPoint printable) {
    // A page is XML: past a byte order mark and white space it starts with markup (the
    // parser tells UTF-16 and UTF-32 pages by their first bytes itself).
    size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    const bool wide = !text.empty() && (static_cast<unsigned char>(text[0]) >= 0xFE || text[0] == 0 ||
                                        (text.size() > 1 && text[1] == 0));
    if (!wide && first < text.size() && text[first] != '<') {
        *error = Where(path, LineTable(text), static_cast<ptrdiff_t>(first)) +
                 "the file is not XML: an SVG page starts with '<'";
        return false;
    }
    std::string expanded, reason;
    std::vector<EntityShift> shifts;
    std::vector<std::string> notes;
    size_t where = 0;
    if (!ExpandEntities(text, &expanded, &shifts, &notes, &reason, &where)) {
        *error = Where(path, LineTable(text), static_cast<ptrdiff_t>(where)) + reason;
        return false;
    }
    const std::string& source = expanded.empty() ? text : expanded;
    const LineTable lines(text, std::move(shifts));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = ParseBounded(doc, source);
    if (parsed.status == pugi::status_out_of_memory) {
        *error = path + ": the page's markup takes more than " + std::to_string(kLargestTreeBytes >> 20) +
                 " MiB to read";
        return false;
    }
    if (!parsed) {
        *error = Where(path, lines, parsed.offset) + parsed.description();
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "svg") {
        *error = Where(path, lines, ElementOffset(root)) + "the root element is not svg";
        return false;
    }
    *page = SvgPage{};
    page->path = path;
    for (const std::string& note : notes) page->warnings.push_back(path + ":1: " + note);
    // What prints as replacement marks is named once, where it first stands.
    if (!wide && !DeclaresOtherEncoding(text)) {
        if (const size_t bad = FirstNotUtf8(text); bad != std::string::npos)
            page->warnings.push_back(Where(path, LineTable(text), static_cast<ptrdiff_t>(bad)) +
                                     "bytes that are not UTF-8 print as replacement marks");
    }
    size_t reference_length = 0;
    if (const size_t bad = FirstIllegalReference(text, &reference_length); bad != std::string::npos)
        page->warnings.push_back(Where(path, LineTable(text), static_cast<ptrdiff_t>(bad)) + "character reference \"" +
                                 text.substr(bad, reference_length) +
                                 "\" names no character XML allows: it prints as a replacement mark or not at all");
    if (const pugi::xml_attribute set = root.attribute(kSetAttribute)) {
        std::string_view words = set.value();
        std::string word;
        while (NextWord(&words, &word)) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == word.size()) {
                *error = Where(path, lines, ElementOffset(root)) + "kelv:set expects ITEM=VALUE, not \"" + word + "\"";
                return false;
            }
            page->settings.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        }
    }
    return LoadSvgContent(path, lines, root, printable, page, error);
}

bool DrawSvgPage(HDC dc, const SvgPage& page, int dpi, std::string* error) {
    auto px = [dpi](double v) { return static_cast<LONG>(std::lround(v * dpi / 96.0)); };
    // What failed, named by its line, and the error GDI set.
    const auto failed = [&](int line, const std::string& what) {
        if (error != nullptr)
            *error = page.path + ":" + std::to_string(line) + ": " + what + " could not be drawn (error " +
                     std::to_string(GetLastError()) + ")";
        return false;
    };
    struct Reduced {
        SharedPicture source;
        uint32_t width = 0, height = 0;
        SvgPicture reduced;
        bool made = false;
    } last;
    // A face is drawn at most kLargestFontPixels high: larger text would print smaller
    // than it is, so the page is refused before anything of it is drawn.
    for (const SvgTextRun& run : page.texts)
        if (run.size * dpi / 96.0 > kLargestFontPixels) {
            if (error != nullptr) {
                char size[32];
                std::snprintf(size, sizeof size, "%.6g", run.size);
                *error = page.path + ":" + std::to_string(run.line) + ": text of " + size +
                         " page units is larger than a font prints at " + std::to_string(dpi) + " dpi: " +
                         std::to_string(kLargestFontPixels * 96 / dpi) + " page units (" +
                         std::to_string(kLargestFontPixels) + " device pixels)";
            }
            return false;
        }
    // Nested clips reach the driver as the rows of pixels they cover, again for each item
    // whose clips differ from the one drawn before it: a page of many shapes each under
    // clips of its own would make a job of gigabytes. The page is refused before anything
    // is drawn when its rows pass the bound.
    {
        const std::vector<SvgClip>* previous = nullptr;
        double rows = 0, covered = 0;
        size_t s = 0, i = 0, t = 0;
        while (s < page.shapes.size() || i < page.images.size() || t < page.texts.size()) {
            const size_t next_s = s < page.shapes.size() ? page.shapes[s].order : SIZE_MAX;
            const size_t next_i = i < page.images.size() ? page.images[i].order : SIZE_MAX;
            const size_t next_t = t < page.texts.size() ? page.texts[t].order : SIZE_MAX;
            const std::vector<SvgClip>* clips;
            int line;
            if (next_s <= next_i && next_s <= next_t) clips = &page.shapes[s].clips, line = page.shapes[s++].line;
            else if (next_i <= next_t) clips = &page.images[i].clips, line = page.images[i++].line;
            else clips = &page.texts[t].clips, line = page.texts[t++].line;
            const double item_rows = ClipRows(*clips, dpi);
            if (previous == nullptr || !SameClips(*clips, *previous)) rows += item_rows;
            previous = clips;
            // Each item drawn under such a region is clipped row by row, sent or not.
            covered += item_rows;
            if (covered > static_cast<double>(kMaxCoveredRows)) {
                if (error != nullptr)
                    *error = page.path + ":" + std::to_string(line) +
                             ": the items under the page's nested clips are clipped to more than " +
                             std::to_string(kMaxCoveredRows) + " rows of device pixels in all, the most a page is " +
                             "printed with";
                return false;
            }
            if (rows > static_cast<double>(kMaxClipRows)) {
                if (error != nullptr)
                    *error = page.path + ":" + std::to_string(line) +
                             ": the page's nested clips reach the printer as more than " +
                             std::to_string(kMaxClipRows) + " rows of device pixels in all, the most a page is " +
                             "printed with (each element under clips of its own sends its rows again)";
                return false;
            }
        }
    }
    // The clips on the DC stay for the items after that have the same: they are worked
    // out and sent once, not for every item.
    const std::vector<SvgClip>* selected = nullptr;
    const auto select = [&](const std::vector<SvgClip>& clips) {
        if (selected != nullptr && SameClips(*selected, clips)) return true;
        if (selected != nullptr && !selected->empty()) SelectClipRgn(dc, nullptr);
        selected = nullptr;
        if (!SelectClips(dc, clips, dpi)) return false;
        selected = &clips;
        return true;
    };
    // Runs of text one after another keep the font and colour they set on the DC; a
    // shape or a picture gets the DC's own back.
    SvgTextState text_state(dc);
    // Shapes, pictures and text in the file's order: each list is in that order already.
    size_t shape = 0, image = 0, text = 0;
    std::vector<double> placed;  // where the runs of the text element from placed_from start
    size_t placed_from = 0;
    while (true) {
        const size_t next_shape = shape < page.shapes.size() ? page.shapes[shape].order : SIZE_MAX;
        const size_t next_image = image < page.images.size() ? page.images[image].order : SIZE_MAX;
        const size_t next_text = text < page.texts.size() ? page.texts[text].order : SIZE_MAX;
        if (next_shape == SIZE_MAX && next_image == SIZE_MAX && next_text == SIZE_MAX) {
            if (selected != nullptr && !selected->empty()) SelectClipRgn(dc, nullptr);
            return true;
        }
        if (next_shape <= next_image && next_shape <= next_text) {
            const SvgShape& s = page.shapes[shape++];
            text_state.Restore();
            if (!select(s.clips) || !DrawShape(dc, page, s, dpi, false)) return failed(s.line, "a shape");
        } else if (next_image <= next_text) {
            const SvgImage& i = page.images[image++];
            const std::string what = "image \"" + i.name + "\"";
            text_state.Restore();
            if (!select(i.clips)) return failed(i.line, "the clip of " + what);
            // A mirrored picture's place runs from right to left or bottom to top.
            const RECT place{px(i.x), px(i.y), px(i.x + i.width), px(i.y + i.height)};
            const SharedPicture& picture =
                i.picture != nullptr || i.deferred == nullptr ? i.picture : i.deferred->picture;
            if (picture == nullptr) {
                // A large picture is decoded as it is drawn, a strip at a time; a fault in
                // it is told as it would have been when the page was read.
                std::string reason;
                const int drawn = DrawPictureFile(dc, i.deferred->file, i.deferred->largest_width,
                                                  i.deferred->largest_height, place, &reason);
                if (drawn == 1) {
                    if (error != nullptr) *error = i.deferred->where + what + ": " + reason;
                    return false;
                }
                if (drawn != 0) return failed(i.line, what);
                continue;
            }
            // A picture drawn again at the same size is reduced once.
            const auto w = static_cast<uint32_t>(std::labs(place.right - place.left));
            const auto h = static_cast<uint32_t>(std::labs(place.bottom - place.top));
            if (picture != last.source || w != last.width || h != last.height) {
                last = {picture, w, h, {}, false};
                last.made = ReducePicture(*picture, w, h, &last.reduced);
            }
            if (!DrawSvgPicture(dc, last.made ? last.reduced : *picture, place)) return failed(i.line, what);
        } else {
            // A text element's runs are placed by their widths in the faces the DC prints.
            if (text == 0 || page.texts[text - 1].order != page.texts[text].order) {
                size_t end = text;
                while (end < page.texts.size() && page.texts[end].order == page.texts[text].order) ++end;
                PlaceSvgText(dc, page.texts.data() + text, end - text, dpi, &placed);
                placed_from = text;
            }
            const double x = placed[text - placed_from];
            const SvgTextRun& run = page.texts[text++];
            if (!select(run.clips)) return failed(run.line, "the clip of a text");
            if (!DrawSvgText(dc, run, dpi, x, &text_state)) return failed(run.line, "a text");
        }
    }
}

}  // namespace kelv::document
