// What the parts of the SVG reader share: positions for messages, lengths, colours and
// the loading of the page's content.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "document/svg_document.h"

namespace kelv::document::svg {

// The page file's bytes, read once into `text`: only a regular file, and no more than a
// page may hold; false with the reason in `error`.
bool ReadPageFile(const std::string& path, std::string* text, std::string* error);

struct Position {
    int line = 1;
    int column = 1;
};

// Where a stretch of a page's text with its entities expanded came from: from
// `expanded` on, the page's own text from `original` on (`verbatim`), or an entity's
// text put in for the reference at `original`.
struct EntityShift {
    size_t expanded, original;
    bool verbatim;
};

// Expands the general entities the page's document type declares, in its text and
// attribute values; `out` stays empty when the page references none. False with the
// reason and the page offset it concerns for a reference to an undefined, external or
// self-referring entity, or one that would expand beyond fixed bounds.
bool ExpandEntities(const std::string& text, std::string* out, std::vector<EntityShift>* shifts,
                    std::vector<std::string>* warnings, std::string* reason, size_t* where);

// Where each line of a page's text starts, found once per file so that every message
// finds its line by a binary search. With shifts, offsets into the expanded text are
// taken back to the page's own.
// Lines and columns of a page's text, which must outlive the table. It keeps a few
// bytes per block of the text, not an entry per line: a page of newlines alone must
// not take more memory than its text.
class LineTable {
  public:
    explicit LineTable(const std::string& text, std::vector<EntityShift> shifts = {});
    Position At(ptrdiff_t offset) const;

  private:
    static constexpr size_t kBlock = 512;  // bytes of text per index entry
    struct BlockStart {
        size_t line;        // the 1-based line the block starts in
        size_t line_start;  // where that line starts
    };
    const std::string& text_;
    std::vector<BlockStart> blocks_;
    std::vector<EntityShift> shifts_;
};

// The next word of a list of words (such as preserveAspectRatio's) into `*word`, and
// `*rest` moved past it: words lie between the C locale's blanks (space, tab, line
// feed, vertical tab, form feed, return). False, `*word` as it was, when none is left.
// Splits as a string stream does, without building the C++ locale a stream needs.
inline bool NextWord(std::string_view* rest, std::string* word) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t a = 0;
    while (a < rest->size() && blank((*rest)[a])) ++a;
    if (a == rest->size()) {
        rest->remove_prefix(a);
        return false;
    }
    size_t b = a;
    while (b < rest->size() && !blank((*rest)[b])) ++b;
    word->assign(rest->substr(a, b - a));
    rest->remove_prefix(b);
    return true;
}

// "file:line:col: "
std::string Where(const std::string& path, const LineTable& lines, ptrdiff_t offset);
ptrdiff_t ElementOffset(const pugi::xml_node& node);
int LineOf(const LineTable& lines, const pugi::xml_node& node);

// How a length's relative units count: the font size for em (ex is half of it) and
// the length 100% stands for; a percentage with `percent` 0 is not a length.
struct LengthBase {
    double em = 16;
    double percent = 0;
};
// A length in user units (px, pt, pc, mm, cm, in, em, ex, %); false for text that is
// not one.
bool ParseLength(const char* text, const LengthBase& base, double* out);
// A colour: a keyword (the 147 of SVG), #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() and
// rgba() of numbers or percentages, hsl() and hsla() (parts between commas, or spaces
// and "/ alpha"), currentColor (`current`); none and transparent set `painted` false.
// The colour's alpha (0 to 1) goes to `alpha` when given.
bool ParseColor(const std::string& text, COLORREF current, COLORREF* out, bool* painted, double* alpha = nullptr);
// The colour keywords, sorted by name. The names are held in the rows, not pointed
// to, so that the table is not rewritten by the loader at every start of kelv.
struct NamedColor {
    char name[21];  // the longest keyword, "lightgoldenrodyellow", and its end
    COLORREF color;
};
extern const NamedColor kNamedColors[];
extern const size_t kNamedColorCount;

// ---- style sheets (svg_css.cpp) ----

struct CssDeclaration {
    std::string name, value;
    bool important = false;
};

// [name], or [name op value] with op one of = ~ | ^ $ * (0 for presence).
struct CssAttribute {
    std::string name, value;
    char op = 0;
};

// A compound selector: a type (empty for * or none), ids, classes, attributes, and
// whether the element must be its parent's first.
struct CssCompound {
    std::string type;
    std::vector<std::string> ids, classes;
    std::vector<CssAttribute> attributes;
    bool first_child = false;
};

// Compounds joined by combinators (' ', '>', '+', '~'; combinators[i] joins parts[i]
// and parts[i + 1]), matched from the right.
struct CssSelector {
    std::vector<CssCompound> parts;
    std::vector<char> combinators;
    int specificity = 0;  // ids, then classes, attributes and pseudo-classes, then types
    // Whether the selector matches; each compound tried takes one of `budget`.
    bool Matches(const pugi::xml_node& node, size_t* budget) const;
};

struct CssRule {
    CssSelector selector;
    size_t order = 0;
    // The rule's block, which every selector of a group shares.
    std::shared_ptr<const std::vector<CssDeclaration>> declarations;
};

// The rules of a page's style elements, matched once to every element.
class StyleSheets {
  public:
    using Warn = std::function<void(const pugi::xml_node&, const std::string&)>;
    // Reads every style element at or below `root`; `known` tells the properties the
    // reader draws, the others are named in a warning.
    void Read(const pugi::xml_node& root, const std::function<bool(const std::string&)>& known, const Warn& warn);
    // The declarations of the rules that match `node`, less specific (then earlier)
    // first, of each known property the last plain and the last important one; none
    // when no rule matches.
    const std::vector<const CssDeclaration*>* For(const pugi::xml_node& node) const;

  private:
    void ReadSheet(const pugi::xml_node& style, const std::function<bool(const std::string&)>& known, const Warn& warn);
    std::vector<CssRule> rules_;
    // The lists of declarations by the rules that make them, and each element's list.
    std::map<std::vector<const CssRule*>, std::vector<const CssDeclaration*>> merged_;
    std::unordered_map<const void*, const std::vector<const CssDeclaration*>*> matched_;
};

// The root's children: groups, shapes, clip paths, patterns, images and text
// (svg_shapes.cpp). `viewport` is the printable area's size in page units.
bool LoadSvgContent(const std::string& path, const LineTable& lines, const pugi::xml_node& root, SvgPoint viewport,
                    SvgPage* page, std::string* error);

// Selects the clips on the DC (nothing for none); FALSE when a GDI call fails.
bool SelectClips(HDC dc, const std::vector<SvgClip>& clips, int dpi);
// One shape as DrawSvgShape draws it; without `select_clips` under the clip the DC has,
// which the caller selected for it.
bool DrawShape(HDC dc, const SvgPage& page, const SvgShape& shape, int dpi, bool select_clips);

}  // namespace kelv::document::svg
