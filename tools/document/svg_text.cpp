// SVG text (see svg_text.h). A run without its own x continues where the previous run
// ended, measured on a memory DC in the run's font.
#include "document/svg_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

#include "platform/utf8.h"

namespace kelv::document {
namespace {

bool NeedsJapanese(const std::u16string& text) {
    // The largest character first, which the compiler finds many characters at a time:
    // most text has none as high as these.
    char16_t highest = 0;
    for (char16_t c : text) highest = std::max(highest, c);
    if (highest < 0x3000) return false;
    for (char16_t c : text)
        if (c >= 0x3000 && c < 0xE000) return true;
    return false;
}

LOGFONTW FontOf(const SvgTextRun& run, LONG height) {
    LOGFONTW font{};
    font.lfHeight = -height;
    font.lfWeight = run.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = run.italic ? 1 : 0;
    font.lfUnderline = run.underline ? 1 : 0;
    font.lfStrikeOut = run.strike ? 1 : 0;
    font.lfCharSet = NeedsJapanese(run.text) ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    font.lfPitchAndFamily = run.pitch_and_family;
    const size_t n = std::min<size_t>(run.family.size(), LF_FACESIZE - 1);
    std::memcpy(font.lfFaceName, run.family.data(), n * sizeof(char16_t));
    return font;
}

HFONT MakeFont(const SvgTextRun& run, LONG height) {
    const LOGFONTW font = FontOf(run, height);
    return CreateFontIndirectW(&font);
}

// The run's width in SVG units, measured at ten times its size for the fraction; a
// large run at a size a face is still drawn at, and scaled.
double Width(const SvgTextRun& run) {
    if (run.size <= 0) return 0;  // font-size 0 draws nothing and takes no room
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return 0;
    const double measured = std::min(run.size * 10, 16384.0);
    HFONT font = MakeFont(run, static_cast<LONG>(std::lround(measured)));
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(run.text.c_str()), static_cast<int>(run.text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx * run.size / std::lround(measured);
}

// Moves each chunk of runs (one text element's) by its anchor: its middle or its end
// to where it starts.
void Anchor(const SvgTextRun* runs, size_t count, const std::vector<double>& width, std::vector<double>* x) {
    for (size_t i = 0; i < count;) {
        size_t end = i;
        double left = (*x)[i], right = left;
        while (end < count && runs[end].chunk == runs[i].chunk) {
            left = std::min(left, (*x)[end]);
            right = std::max(right, (*x)[end] + width[end]);
            ++end;
        }
        const SvgAnchor anchor = runs[i].anchor;
        const double shift = anchor == SvgAnchor::kMiddle ? (right - left) / 2 : anchor == SvgAnchor::kEnd ? right - left : 0;
        for (size_t j = i; j < end; ++j) (*x)[j] -= shift;
        i = end;
    }
}

// Per-character positions of one element: its x, y, dx and dy lists, and how many
// characters had been laid out when it began (what follows is its own).
struct Lists {
    std::vector<double> values[4];  // x, y, dx, dy
    bool given[4] = {};
    size_t begin = 0;
};

// A character its lists place, and where.
struct Placed {
    size_t index = 0;
    bool has[4] = {};
    double at[4] = {};
};

// Where the characters of one style begin.
struct Span {
    size_t start = 0;
    size_t style = 0;
};

// The characters a text element may hold: its glyphs are laid out whole before its
// runs are cut, so a huge one is refused before they are made.
constexpr size_t kLargestText = size_t{1} << 18;

// The characters (UTF-8 sequences) of the text under `node`.
size_t CharactersIn(const pugi::xml_node& node) {
    size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            // A loop of known length, which the compiler runs many bytes at a time.
            const char* text = child.value();
            const size_t length = std::strlen(text);
            for (size_t i = 0; i < length; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        } else if (child.type() == pugi::node_element) {
            count += CharactersIn(child);
        }
    }
    return count;
}

// The characters laid out so far, each one's style by spans where it changes and, for
// the few that lists place, their places: a page's text is mostly characters that
// only follow one another.
struct Layout {
    const SvgTextReader& reader;
    std::vector<SvgTextRun> styles;
    std::u16string chars;
    std::vector<Span> spans;
    std::vector<Placed> placed;
    std::vector<Lists*> stack;
    bool last_space = true;  // leading white space goes
    std::vector<std::string>* warnings;
    std::string* error;
};

bool ReadLists(Layout& l, const pugi::xml_node& node, double em, Lists* lists) {
    static const char* const kNames[] = {"x", "y", "dx", "dy"};
    // The first attribute of each name, found in one pass over the element's.
    pugi::xml_attribute given[4];
    for (const pugi::xml_attribute& a : node.attributes()) {
        const char* name = a.name();
        const bool delta = name[0] == 'd';
        const char axis = name[delta ? 1 : 0];
        if ((axis != 'x' && axis != 'y') || name[delta ? 2 : 1] != 0) continue;
        const int k = (axis == 'y' ? 1 : 0) + (delta ? 2 : 0);
        if (!given[k]) given[k] = a;
    }
    std::string length;
    for (int k = 0; k < 4; ++k) {
        const pugi::xml_attribute a = given[k];
        if (!a) continue;
        lists->given[k] = true;
        // Lengths between spaces, commas, tabs and line ends.
        const auto separator = [](char c) {
            return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
        };
        for (const char* at = a.value(); *at != 0;) {
            while (separator(*at)) ++at;
            if (*at == 0) break;
            const char* end = at;
            while (*end != 0 && !separator(*end)) ++end;
            length.assign(at, end);
            double v = 0;
            if (!l.reader.length(length.c_str(), em, &v)) {
                *l.error = l.reader.where(node) + node.name() + " " + kNames[k] + " \"" + a.value() +
                           "\" is not a list of lengths";
                return false;
            }
            lists->values[k].push_back(v);
            at = end;
        }
    }
    return true;
}

// Where the lists of the elements open place the character at `index`: each value
// goes to the innermost element whose list still has one there. Kept out of the loop
// over characters, which most characters pass without it.
[[gnu::noinline]] void PlaceCharacter(Layout& l, size_t index) {
    Placed p;
    p.index = index;
    for (int k = 0; k < 4; ++k)
        for (auto it = l.stack.rbegin(); it != l.stack.rend(); ++it) {
            const Lists& lists = **it;
            const size_t used = index - lists.begin;
            if (used < lists.values[k].size()) {
                p.has[k] = true;
                p.at[k] = lists.values[k][used];
                break;
            }
            // An inner list that ran out places no further characters.
            if (lists.given[k] && k < 2) break;
        }
    if (p.has[0] || p.has[1] || p.has[2] || p.has[3]) l.placed.push_back(p);
}

// White space as SVG handles it: without xml:space="preserve" newlines go, tabs become
// spaces, runs of spaces become one and leading spaces go; with it each newline and
// tab is a space. `text` is UTF-8; each UTF-16 unit is a character here.
void AddCharacters(Layout& l, const char* text, size_t style, bool preserve) {
    // How many characters ahead a list still holds a value for: after those the lists
    // place nothing and need no look.
    const size_t begin = l.chars.size();
    size_t listed = 0;
    for (const Lists* lists : l.stack)
        for (const std::vector<double>& values : lists->values) {
            const size_t used = begin - lists->begin;
            if (used < values.size()) listed = std::max(listed, values.size() - used);
        }
    // The characters take this style from here on; a span that gets none is dropped.
    const bool spanned = l.spans.empty() || l.spans.back().style != style;
    if (spanned) l.spans.push_back(Span{begin, style});
    // Each byte makes at most one UTF-16 unit: the characters are written in place, and
    // the string cut to them at the end.
    const size_t length = std::strlen(text);
    l.chars.resize(begin + length);
    char16_t* const first = l.chars.data();
    char16_t* out = first + begin;
    bool last_space = l.last_space;
    const auto add = [&](char16_t c) {
        if (c == u'\r' || (c == u'\n' && !preserve)) return;
        if (c == u'\t' || c == u'\n') c = u' ';
        if (!preserve && c == u' ' && last_space) return;
        last_space = !preserve && c == u' ';  // kept spaces stay, at the end too
        if (listed > 0) {
            PlaceCharacter(l, static_cast<size_t>(out - first));
            --listed;
        }
        *out++ = c;
    };
    // ASCII is taken byte by byte; what lies between is decoded whole (a sequence never
    // holds an ASCII byte, and one cut short ends where an ASCII byte comes).
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    while (*at != 0) {
        if (*at > 0x20 && *at < 0x80 && listed == 0) {
            // Visible ASCII that no list places: nothing to collapse.
            for (; *at > 0x20 && *at < 0x80; ++at) *out++ = *at;
            last_space = false;
            continue;
        }
        if (*at < 0x80) {
            add(*at++);
            continue;
        }
        const uint8_t* end = at;
        while (*end >= 0x80) ++end;
        platform::utf8::Decode(at, static_cast<size_t>(end - at), false,
                               [&](const char16_t* units, size_t count) {
                                   for (size_t i = 0; i < count; ++i) add(units[i]);
                               });
        at = end;
    }
    l.chars.resize(static_cast<size_t>(out - first));
    l.last_space = last_space;
    if (spanned && l.chars.size() == begin) l.spans.pop_back();
}

// `parent` may be an entry of l.styles: it is copied before l.styles grows.
bool Walk(Layout& l, const pugi::xml_node& node, const SvgTextRun& parent, bool preserve) {
    SvgTextRun style = parent;
    if (!l.reader.style(node, &style)) return false;
    if (const pugi::xml_attribute space = node.attribute("xml:space"))
        preserve = std::strcmp(space.value(), "preserve") == 0;
    Lists lists;
    lists.begin = l.chars.size();
    if (!ReadLists(l, node, style.size, &lists)) return false;
    l.styles.push_back(std::move(style));
    const size_t index = l.styles.size() - 1;
    l.stack.push_back(&lists);
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            AddCharacters(l, child.value(), index, preserve);
        } else if (child.type() == pugi::node_element && std::strcmp(child.name(), "tspan") == 0) {
            if (!l.reader.displayed(child)) continue;
            if (!Walk(l, child, l.styles[index], preserve)) {
                l.stack.pop_back();
                return false;
            }
        } else if (child.type() == pugi::node_element && std::strcmp(child.name(), "title") != 0 &&
                   std::strcmp(child.name(), "desc") != 0) {
            l.warnings->push_back(l.reader.where(child) + std::string(child.name()) + " inside text is not drawn");
        }
    }
    l.stack.pop_back();
    return true;
}

}  // namespace

bool LoadSvgText(const SvgTextReader& reader, const pugi::xml_node& node, const SvgTextRun& inherited,
                 std::vector<SvgTextRun>* runs, std::vector<std::string>* warnings, std::string* error) {
    const size_t characters = CharactersIn(node);
    if (characters > kLargestText) {
        *error = reader.where(node) + node.name() + " holds " + std::to_string(characters) +
                 " characters, more than the " + std::to_string(kLargestText) +
                 " a text element is read with";
        return false;
    }
    // The layout's lists keep their room from one text element to the next on this
    // thread (a page is many short elements): taken here, given back on every way out.
    struct Room {
        std::vector<SvgTextRun> styles;
        std::u16string chars;
        std::vector<Span> spans;
        std::vector<Placed> placed;
        std::vector<Lists*> stack;
    };
    thread_local Room room;
    Layout l{reader, std::move(room.styles), std::move(room.chars), std::move(room.spans), std::move(room.placed),
             std::move(room.stack), true, warnings, error};
    l.styles.clear(), l.chars.clear(), l.spans.clear(), l.placed.clear(), l.stack.clear();
    struct GiveBack {
        Layout& l;
        Room& room;
        ~GiveBack() {
            room = Room{std::move(l.styles), std::move(l.chars), std::move(l.spans), std::move(l.placed),
                        std::move(l.stack)};
        }
    } give_back{l, room};
    l.chars.reserve(characters);
    if (!Walk(l, node, inherited, false)) return false;
    // Trailing white space goes too, unless kept by xml:space.
    if (!l.chars.empty() && l.chars.back() == u' ' && l.last_space) {
        const size_t last = l.chars.size() - 1;
        l.chars.pop_back();
        if (!l.placed.empty() && l.placed.back().index == last) l.placed.pop_back();
        if (l.spans.back().start == last) l.spans.pop_back();
    }
    // Runs: a new one where the style changes or a character is placed on its own; a
    // chunk (aligned by its text-anchor as a whole) starts at each absolute position.
    const size_t first = runs->size();
    double x = 0, y = 0;
    size_t chunk = 0;
    const int line = reader.line(node);
    size_t span = 0, place = 0;
    for (size_t i = 0; i < l.chars.size();) {
        // The character at i starts a run: it is the first, a list places it, or its
        // style differs from the one before it.
        const Placed none;
        const Placed& g = place < l.placed.size() && l.placed[place].index == i ? l.placed[place++] : none;
        if (runs->size() > first) {
            // Measuring takes a font's glyphs: only for a run that places what follows
            // or anchors its chunk.
            SvgTextRun& previous = runs->back();
            if (!g.has[0] || previous.anchor != SvgAnchor::kStart) previous.width = Width(previous);
            x = previous.x + previous.width;
            y = previous.y;
        }
        if (g.has[0] || g.has[1]) ++chunk;
        if (g.has[0]) x = g.at[0];
        if (g.has[1]) y = g.at[1];
        x += g.at[2];
        y += g.at[3];
        SvgTextRun run = l.styles[l.spans[span].style];
        run.follows = runs->size() > first && !g.has[0];
        run.gap = g.at[2];
        run.start = x;
        run.chunk = chunk;
        run.x = x;
        run.y = y;
        run.line = line;
        // The run goes on to the next character placed or styled anew.
        size_t end = l.chars.size();
        if (place < l.placed.size()) end = std::min(end, l.placed[place].index);
        if (span + 1 < l.spans.size()) end = std::min(end, l.spans[span + 1].start);
        run.text.assign(l.chars, i, end - i);
        runs->push_back(std::move(run));
        i = end;
        if (span + 1 < l.spans.size() && l.spans[span + 1].start == i) ++span;
    }
    if (runs->size() > first && runs->back().anchor != SvgAnchor::kStart) runs->back().width = Width(runs->back());
    // Chunks that all start at their start stay where they are.
    bool anchored = false;
    for (size_t i = first; i < runs->size(); ++i)
        anchored = anchored || ((i == first || (*runs)[i].chunk != (*runs)[i - 1].chunk) &&
                                (*runs)[i].anchor != SvgAnchor::kStart);
    if (!anchored) return true;
    std::vector<double> x_of, width_of;
    for (size_t i = first; i < runs->size(); ++i) {
        x_of.push_back((*runs)[i].x);
        width_of.push_back((*runs)[i].width);
    }
    Anchor(runs->data() + first, runs->size() - first, width_of, &x_of);
    for (size_t i = first; i < runs->size(); ++i) (*runs)[i].x = x_of[i - first];
    return true;
}

void PlaceSvgText(HDC dc, const SvgTextRun* runs, size_t count, int dpi, std::vector<double>* placed) {
    std::vector<double>& x = *placed;
    x.assign(count, 0);
    std::vector<double> width;  // made at the first run measured
    SvgAnchor chunk_anchor = SvgAnchor::kStart;
    for (size_t i = 0; i < count; ++i) {
        const SvgTextRun& run = runs[i];
        if (i == 0 || run.chunk != runs[i - 1].chunk) chunk_anchor = run.anchor;
        // Only a width that places the next run or anchors the chunk is measured: measuring
        // takes the font's glyphs.
        const bool placed_after = i + 1 < count && runs[i + 1].follows;
        if (!placed_after && chunk_anchor == SvgAnchor::kStart) {
            x[i] = run.follows && i > 0 ? x[i - 1] + width[i - 1] + run.gap : run.start;
            continue;
        }
        // Measured in the font the run is drawn in, at the device's pixels.
        if (width.empty()) width.assign(count, 0);
        HFONT font = MakeFont(run, std::max(1, static_cast<int>(std::lround(run.size * dpi / 96.0))));
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(run.text.c_str()), static_cast<int>(run.text.size()), &size);
        if (old != nullptr) SelectObject(dc, old);
        DeleteObject(font);
        width[i] = run.size > 0 ? size.cx * 96.0 / dpi : 0;
        x[i] = run.follows && i > 0 ? x[i - 1] + width[i - 1] + run.gap : run.start;
    }
    // A run that follows another, or a chunk anchored other than at its start, was
    // measured: with none, the runs stay at their starts.
    if (width.empty()) return;
    Anchor(runs, count, width, &x);
}

void SvgTextState::Restore() {
    if (!kept_) return;
    kept_ = false;
    SetTextAlign(dc_, old_align_);
    SetTextColor(dc_, old_colour_);
    if (old_font_ != nullptr) SelectObject(dc_, old_font_);
    DeleteObject(font_);
    font_ = nullptr;
}

bool DrawSvgText(HDC dc, const SvgTextRun& run, int dpi, double x, SvgTextState* state) {
    auto px = [dpi](double v) { return static_cast<int>(std::lround(v * dpi / 96.0)); };
    if (!run.painted || !run.visible || run.text.empty() || run.size <= 0) return true;
    SvgTextState own(dc);
    SvgTextState& kept = state != nullptr ? *state : own;
    // A font made anew only where the run's differs from the one the DC holds.
    const LOGFONTW logical = FontOf(run, std::max(1, px(run.size)));
    if (!kept.kept_ || std::memcmp(&logical, &kept.logical_, sizeof logical) != 0) {
        HFONT font = CreateFontIndirectW(&logical);
        if (font == nullptr) return false;
        HGDIOBJ old = SelectObject(dc, font);
        if (kept.kept_) {
            DeleteObject(kept.font_);  // no longer selected
        } else {
            kept.old_font_ = old;
            kept.old_colour_ = SetTextColor(dc, run.fill);
            kept.colour_ = run.fill;
            kept.old_align_ = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
            kept.kept_ = true;
        }
        kept.font_ = font;
        kept.logical_ = logical;
    }
    if (kept.colour_ != run.fill) {
        SetTextColor(dc, run.fill);
        kept.colour_ = run.fill;
    }
    // Turned or skewed text is drawn in its own units through the world transform, as an
    // application turns text; device pixels are the transform's units at this resolution.
    BOOL drawn = TRUE;
    if (run.turned) {
        const double k = dpi / 96.0;
        const XFORM world{static_cast<FLOAT>(run.matrix[0]), static_cast<FLOAT>(run.matrix[1]),
                          static_cast<FLOAT>(run.matrix[2]), static_cast<FLOAT>(run.matrix[3]),
                          static_cast<FLOAT>(run.matrix[4] * k), static_cast<FLOAT>(run.matrix[5] * k)};
        drawn = SetGraphicsMode(dc, GM_ADVANCED) != 0 && SetWorldTransform(dc, &world);
    }
    if (drawn)
        drawn = TextOutW(dc, px(x), px(run.y), reinterpret_cast<LPCWSTR>(run.text.c_str()),
                         static_cast<int>(run.text.size()));
    if (run.turned) {
        const XFORM identity{1, 0, 0, 1, 0, 0};
        (void)SetWorldTransform(dc, &identity);
        (void)SetGraphicsMode(dc, GM_COMPATIBLE);
    }
    return drawn != FALSE;
}

}  // namespace kelv::document
