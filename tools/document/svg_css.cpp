// Style sheets of SVG pages: the rules of `style` elements (types, *, classes, ids,
// attributes and :first-child, joined by descendant, child and sibling combinators,
// in groups), matched once per page to the elements they style. Other pseudo-classes,
// namespaces and at-rules are named in one warning each and their rules left out;
// nothing a sheet names (@import) is ever fetched.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "svg_internal.h"

namespace kelv::document::svg {
namespace {

constexpr size_t kMatchBudget = 2000000;  // compounds tried against elements, per page
// Declarations the elements of a page keep from its sheets (as pointers, lists that
// several elements share counted once).
constexpr size_t kMergedBudget = 4000000;

std::string_view TrimView(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || (c & 0x80) != 0;
}

// One compound selector from `at`: [type|*] then .class, #id, [attr], [attr op value]
// and :first-child; false for anything else (other pseudo-classes, namespaces).
bool ParseCompound(const std::string& text, size_t* at, CssCompound* out, int* specificity) {
    const size_t start = *at;
    size_t i = *at;
    if (i < text.size() && text[i] == '*') {
        ++i;
    } else {
        while (i < text.size() && NameChar(text[i])) out->type += text[i++];
        if (!out->type.empty()) *specificity += 1;
    }
    while (i < text.size()) {
        const char kind = text[i];
        if (kind == '.' || kind == '#') {
            ++i;
            std::string name;
            while (i < text.size() && NameChar(text[i])) name += text[i++];
            if (name.empty()) return false;
            if (kind == '.') {
                out->classes.push_back(name);
                *specificity += 100;
            } else {
                out->ids.push_back(name);
                *specificity += 10000;
            }
        } else if (kind == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string::npos) return false;
            const std::string inside = Trim(text.substr(i + 1, close - i - 1));
            i = close + 1;
            CssAttribute attr;
            size_t k = 0;
            while (k < inside.size() && (NameChar(inside[k]) || inside[k] == ':')) attr.name += inside[k++];
            if (attr.name.empty()) return false;
            while (k < inside.size() && std::isspace(static_cast<unsigned char>(inside[k]))) ++k;
            if (k < inside.size()) {
                if (inside[k] == '=') {
                    attr.op = '=';
                    ++k;
                } else if (k + 1 < inside.size() && inside[k + 1] == '=' && std::strchr("~|^$*", inside[k]) != nullptr) {
                    attr.op = inside[k];
                    k += 2;
                } else {
                    return false;
                }
                std::string value = Trim(inside.substr(k));
                if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                    value = value.substr(1, value.size() - 2);
                attr.value = value;
            }
            out->attributes.push_back(std::move(attr));
            *specificity += 100;
        } else if (kind == ':') {
            if (text.compare(i, 12, ":first-child") != 0 || (i + 12 < text.size() && NameChar(text[i + 12])))
                return false;
            out->first_child = true;
            *specificity += 100;
            i += 12;
        } else {
            break;
        }
    }
    *at = i;
    return i > start;
}

// A selector: compounds joined by descendant (white space), child (>), next-sibling (+)
// and later-sibling (~) combinators; false for anything else.
bool ParseSelector(const std::string& text, CssSelector* out) {
    size_t at = 0;
    while (true) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (!out->parts.empty()) {
            if (at >= text.size()) break;
            char combinator = ' ';
            if (text[at] == '>' || text[at] == '+' || text[at] == '~') {
                combinator = text[at++];
                while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            } else if (!std::isspace(static_cast<unsigned char>(text[at - 1]))) {
                return false;  // something that is neither a compound nor a combinator
            }
            out->combinators.push_back(combinator);
        }
        CssCompound compound;
        if (!ParseCompound(text, &at, &compound, &out->specificity)) return false;
        out->parts.push_back(std::move(compound));
    }
    return !out->parts.empty();
}

// The declarations of a block: "name: value [!important]" separated by semicolons. Only
// the properties the reader knows are kept (the first names of the others go to
// `unknown`, the rest are counted in `more_unknown`), and of each the last plain and the
// last important declaration: a later one replaces an earlier one, so a block of a
// million declarations keeps no more than the reader has properties.
std::vector<CssDeclaration> ParseDeclarations(std::string_view block, const std::function<bool(const std::string&)>& known,
                                              std::set<std::string>* unknown, size_t* more_unknown) {
    constexpr size_t kUnknownNamed = 32;
    std::vector<CssDeclaration> out;
    size_t start = 0;
    while (start <= block.size()) {
        size_t end = block.find(';', start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view decl = block.substr(start, end - start);
        start = end + 1;
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        CssDeclaration d;
        d.name = Trim(decl.substr(0, colon));
        for (char& c : d.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = TrimView(decl.substr(colon + 1));
        const size_t bang = value.rfind('!');
        if (bang != std::string_view::npos) {
            std::string flag = Trim(value.substr(bang + 1));
            for (char& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (flag == "important") {
                d.important = true;
                value = TrimView(value.substr(0, bang));
            }
        }
        if (d.name.empty() || value.empty()) continue;
        if (!known(d.name)) {
            if (unknown->count(d.name) == 0) {
                if (unknown->size() < kUnknownNamed) unknown->insert(d.name);
                else ++*more_unknown;
            }
            continue;
        }
        d.value = std::string(value);
        const auto same = std::find_if(out.begin(), out.end(), [&](const CssDeclaration& o) {
            return o.important == d.important && o.name == d.name;
        });
        if (same != out.end()) out.erase(same);
        out.push_back(std::move(d));
    }
    return out;
}

// The end of a block opened at `open` (the '{'), braces nested; npos when the text ends first.
size_t BlockEnd(std::string_view text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        else if (text[i] == '}' && --depth == 0) return i;
    }
    return std::string::npos;
}

}  // namespace

void StyleSheets::ReadSheet(const pugi::xml_node& style, const std::function<bool(const std::string&)>& known,
                            const Warn& warn) {
    const std::string type = Trim(style.attribute("type").value());
    if (!type.empty() && type != "text/css") {
        warn(style, "sheet of type \"" + type + "\" is not read");
        return;
    }
    // The sheet's text as it stands in the page where it is one piece without comments
    // (no copy of a sheet that may be most of the page), else pieced together with
    // the comments out; the markers of an old-style hidden sheet are white space.
    std::string_view text;
    std::string pieced;
    size_t pieces = 0;
    for (const pugi::xml_node& child : style.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text = child.value();
            ++pieces;
        }
    const auto marked = [](std::string_view t) {
        return t.find("/*") != std::string_view::npos || t.find("<!--") != std::string_view::npos ||
               t.find("-->") != std::string_view::npos;
    };
    if (pieces > 1 || marked(text)) {
        std::string raw;
        for (const pugi::xml_node& child : style.children())
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) raw += child.value();
        pieced.reserve(raw.size());
        for (size_t i = 0; i < raw.size();) {
            if (raw.compare(i, 2, "/*") == 0) {
                const size_t end = raw.find("*/", i + 2);
                if (end == std::string::npos) {
                    warn(style, "sheet ends inside a comment: the rest is not applied");
                    break;
                }
                pieced += ' ';
                i = end + 2;
            } else if (raw.compare(i, 4, "<!--") == 0 || raw.compare(i, 3, "-->") == 0) {
                pieced += ' ';
                i += raw.compare(i, 4, "<!--") == 0 ? 4 : 3;
            } else {
                pieced += raw[i++];
            }
        }
        text = pieced;
    }
    std::set<std::string> at_rules;
    std::string unsupported;  // the first selector not supported, and how many there are
    size_t unsupported_count = 0;
    std::set<std::string> unknown_properties;
    size_t more_unknown = 0;
    size_t at = 0;
    while (true) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size()) break;
        if (text[at] == '@') {
            size_t end = at + 1;
            while (end < text.size() && NameChar(text[end])) ++end;
            at_rules.insert(std::string(text.substr(at, end - at)));
            const size_t semi = text.find(';', at), open = text.find('{', at);
            if (open != std::string::npos && (semi == std::string::npos || open < semi)) {
                const size_t close = BlockEnd(text, open);
                at = close == std::string::npos ? text.size() : close + 1;
            } else {
                at = semi == std::string::npos ? text.size() : semi + 1;
            }
            continue;
        }
        const size_t open = text.find('{', at);
        if (open == std::string::npos) {
            warn(style, "text \"" + Trim(text.substr(at)).substr(0, 40) + "\" is not a rule: it is not applied");
            break;
        }
        const size_t close = BlockEnd(text, open);
        if (close == std::string::npos) warn(style, "sheet ends inside a rule");
        const std::string_view prelude = text.substr(at, open - at);
        // One block for all the selectors of the rule: shared, never copied per selector.
        const auto decls = std::make_shared<const std::vector<CssDeclaration>>(
            ParseDeclarations(text.substr(open + 1, (close == std::string::npos ? text.size() : close) - open - 1),
                              known, &unknown_properties, &more_unknown));
        at = close == std::string::npos ? text.size() : close + 1;
        size_t start = 0;
        while (start <= prelude.size()) {
            size_t comma = prelude.find(',', start);
            if (comma == std::string_view::npos) comma = prelude.size();
            const std::string selector = Trim(prelude.substr(start, comma - start));
            start = comma + 1;
            CssRule rule;
            if (selector.empty() || !ParseSelector(selector, &rule.selector)) {
                if (unsupported_count++ == 0) unsupported = selector;
                continue;
            }
            rule.order = rules_.size();
            rule.declarations = decls;
            rules_.push_back(std::move(rule));
        }
    }
    for (const std::string& name : at_rules)
        warn(style, "at-rule " + name + " is not supported: its rules are not applied");
    if (unsupported_count > 0)
        warn(style, "selector \"" + unsupported + "\"" +
                        (unsupported_count > 1 ? " and " + std::to_string(unsupported_count - 1) + " more are"
                                               : std::string(" is")) +
                        " not supported: " +
                        (unsupported_count > 1 ? "their" : "its") + " rules are not applied");
    for (const std::string& name : unknown_properties)
        warn(style, "property \"" + name + "\" is not drawn");
    if (more_unknown > 0)
        warn(style, std::to_string(more_unknown) + " more declarations of properties not drawn are left out");
}

namespace {

bool HasWord(const std::string& list, const std::string& wanted) {
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at]))) ++at;
        size_t end = at;
        while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end]))) ++end;
        if (end > at && end - at == wanted.size() && list.compare(at, end - at, wanted) == 0) return true;
        at = end;
    }
    return false;
}

pugi::xml_node PreviousElement(const pugi::xml_node& node) {
    pugi::xml_node at = node.previous_sibling();
    while (at && at.type() != pugi::node_element) at = at.previous_sibling();
    return at;
}

bool CompoundMatches(const CssCompound& c, const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) return false;
    if (!c.type.empty() && c.type != node.name()) return false;
    for (const std::string& id : c.ids)
        if (id != node.attribute("id").value()) return false;
    if (!c.classes.empty()) {
        const std::string list = node.attribute("class").value();
        for (const std::string& wanted : c.classes)
            if (!HasWord(list, wanted)) return false;
    }
    for (const CssAttribute& a : c.attributes) {
        const pugi::xml_attribute attr = node.attribute(a.name.c_str());
        if (!attr) return false;
        const std::string v = attr.value();
        const std::string& w = a.value;
        bool ok = true;
        switch (a.op) {
            case 0: break;
            case '=': ok = v == w; break;
            case '~': ok = HasWord(v, w); break;
            case '|': ok = v == w || v.rfind(w + "-", 0) == 0; break;
            case '^': ok = !w.empty() && v.rfind(w, 0) == 0; break;
            case '$': ok = !w.empty() && v.size() >= w.size() && v.compare(v.size() - w.size(), w.size(), w) == 0; break;
            case '*': ok = !w.empty() && v.find(w) != std::string::npos; break;
            default: ok = false;
        }
        if (!ok) return false;
    }
    if (c.first_child && (!node.parent() || node.parent().type() != pugi::node_element || PreviousElement(node)))
        return false;
    return true;
}

// Whether parts [0, i] match with part i on `node`, right to left; each compound tried
// takes one of `budget`, and none match once it is spent (selectors of many
// descendant combinators on a deep page would otherwise try every path).
bool MatchFrom(const CssSelector& s, size_t i, const pugi::xml_node& node, size_t* budget) {
    if (*budget == 0) return false;
    --*budget;
    if (!CompoundMatches(s.parts[i], node)) return false;
    if (i == 0) return true;
    switch (s.combinators[i - 1]) {
        case '>': return MatchFrom(s, i - 1, node.parent(), budget);
        case '+': return MatchFrom(s, i - 1, PreviousElement(node), budget);
        case '~':
            for (pugi::xml_node at = PreviousElement(node); at; at = PreviousElement(at))
                if (MatchFrom(s, i - 1, at, budget)) return true;
            return false;
        default:
            for (pugi::xml_node at = node.parent(); at && at.type() == pugi::node_element; at = at.parent())
                if (MatchFrom(s, i - 1, at, budget)) return true;
            return false;
    }
}

}  // namespace

bool CssSelector::Matches(const pugi::xml_node& node, size_t* budget) const {
    return !parts.empty() && MatchFrom(*this, parts.size() - 1, node, budget);
}

void StyleSheets::Read(const pugi::xml_node& root, const std::function<bool(const std::string&)>& known,
                       const Warn& warn) {
    rules_.clear();
    matched_.clear();
    merged_.clear();
    // Every style element of the page, in the file's order, at any depth.
    std::vector<pugi::xml_node> elements;
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        const pugi::xml_node node = stack.back();
        stack.pop_back();
        elements.push_back(node);
        std::vector<pugi::xml_node> children;
        for (const pugi::xml_node& child : node.children())
            if (child.type() == pugi::node_element) children.push_back(child);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    for (const pugi::xml_node& node : elements)
        if (std::string(node.name()) == "style") ReadSheet(node, known, warn);
    if (rules_.empty()) return;
    // Rules by what an element must have: its id, a class, its type, or nothing.
    std::map<std::string, std::vector<const CssRule*>> by_id, by_class, by_type;
    std::vector<const CssRule*> any;
    for (const CssRule& rule : rules_) {
        const CssCompound& s = rule.selector.parts.back();  // what the element itself must have
        if (!s.ids.empty()) by_id[s.ids[0]].push_back(&rule);
        else if (!s.classes.empty()) by_class[s.classes[0]].push_back(&rule);
        else if (!s.type.empty()) by_type[s.type].push_back(&rule);
        else any.push_back(&rule);
    }
    size_t budget = kMatchBudget;
    bool spent = false, full = false;
    size_t kept = 0;
    for (const pugi::xml_node& node : elements) {
        if (full) break;
        std::vector<const CssRule*> candidates = any;
        const auto add = [&](const std::map<std::string, std::vector<const CssRule*>>& index, const std::string& key) {
            const auto it = index.find(key);
            if (it != index.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        };
        if (*node.attribute("id").value() != 0) add(by_id, node.attribute("id").value());
        add(by_type, node.name());
        std::set<std::string> classes;
        std::string list = node.attribute("class").value();
        for (char& c : list)
            if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = std::min(list.find(' ', at), list.size());
            if (end > at && classes.insert(list.substr(at, end - at)).second) add(by_class, list.substr(at, end - at));
            at = end + 1;
        }
        std::vector<const CssRule*> matching;
        for (const CssRule* rule : candidates)
            if (rule->selector.Matches(node, &budget)) matching.push_back(rule);
        if (budget == 0 && !spent) {
            spent = true;
            warn(node, "style sheet selectors take too long to match: from here on they are not applied");
        }
        if (matching.empty()) continue;
        // Less specific first, then earlier first: what comes later wins.
        std::sort(matching.begin(), matching.end(), [](const CssRule* a, const CssRule* b) {
            return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                      : a->order < b->order;
        });
        // Elements the same rules match share one list; of each property the list keeps
        // the last plain and the last important declaration, pointers into the rules.
        const auto found = merged_.find(matching);
        if (found != merged_.end()) {
            matched_[node.internal_object()] = &found->second;
            continue;
        }
        std::vector<const CssDeclaration*> out;
        for (const CssRule* rule : matching)
            for (const CssDeclaration& d : *rule->declarations) {
                const auto same = std::find_if(out.begin(), out.end(), [&](const CssDeclaration* o) {
                    return o->important == d.important && o->name == d.name;
                });
                if (same != out.end()) out.erase(same);
                out.push_back(&d);
            }
        if (kept + out.size() > kMergedBudget) {
            if (!full) warn(node, "style sheets style too many elements: from here on they are not applied");
            full = true;
            continue;
        }
        kept += out.size();
        matched_[node.internal_object()] = &merged_.emplace(std::move(matching), std::move(out)).first->second;
    }
}

const std::vector<const CssDeclaration*>* StyleSheets::For(const pugi::xml_node& node) const {
    if (matched_.empty()) return nullptr;
    const auto it = matched_.find(node.internal_object());
    return it == matched_.end() ? nullptr : it->second;
}

}  // namespace kelv::document::svg
