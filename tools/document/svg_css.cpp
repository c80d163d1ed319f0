// Style sheets of SVG pages: the rules of `style` elements whose selectors are simple
// (a type or *, classes and an id, in groups), matched once per page to the elements
// they style. Combinators, attribute selectors, pseudo-classes and at-rules are named in
// one warning each and their rules left out; nothing a sheet names is ever fetched.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "svg_internal.h"

namespace kelv::document::svg {
namespace {

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || (c & 0x80) != 0;
}

// One compound selector: [type|*] (.class | #id)*; false for anything else.
bool ParseSelector(const std::string& text, CssSelector* out) {
    size_t at = 0;
    if (at < text.size() && text[at] == '*') {
        ++at;
    } else {
        while (at < text.size() && (NameChar(text[at]) || text[at] == ':')) {
            if (text[at] == ':') return false;  // a pseudo-class, or a prefixed name
            out->type += text[at++];
        }
    }
    while (at < text.size()) {
        const char kind = text[at++];
        if (kind != '.' && kind != '#') return false;
        std::string name;
        while (at < text.size() && NameChar(text[at])) name += text[at++];
        if (name.empty()) return false;
        if (kind == '.') out->classes.push_back(name);
        else if (!out->id.empty() && out->id != name) return false;  // matches nothing: left out
        else out->id = name;
    }
    if (at == 0) return false;
    out->specificity = (out->id.empty() ? 0 : 10000) + static_cast<int>(out->classes.size()) * 100 +
                       (out->type.empty() ? 0 : 1);
    return true;
}

// The declarations of a block: "name: value [!important]" separated by semicolons.
std::vector<CssDeclaration> ParseDeclarations(const std::string& block) {
    std::vector<CssDeclaration> out;
    size_t start = 0;
    while (start <= block.size()) {
        size_t end = block.find(';', start);
        if (end == std::string::npos) end = block.size();
        const std::string decl = block.substr(start, end - start);
        start = end + 1;
        const size_t colon = decl.find(':');
        if (colon == std::string::npos) continue;
        CssDeclaration d;
        d.name = Trim(decl.substr(0, colon));
        for (char& c : d.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        d.value = Trim(decl.substr(colon + 1));
        const size_t bang = d.value.rfind('!');
        if (bang != std::string::npos) {
            std::string flag = Trim(d.value.substr(bang + 1));
            for (char& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (flag == "important") {
                d.important = true;
                d.value = Trim(d.value.substr(0, bang));
            }
        }
        if (!d.name.empty() && !d.value.empty()) out.push_back(std::move(d));
    }
    return out;
}

// The end of a block opened at `open` (the '{'), braces nested; npos when the text ends first.
size_t BlockEnd(const std::string& text, size_t open) {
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
    std::string raw;
    for (const pugi::xml_node& child : style.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) raw += child.value();
    // Comments go first; the markers of an old-style hidden sheet are white space.
    std::string text;
    for (size_t i = 0; i < raw.size();) {
        if (raw.compare(i, 2, "/*") == 0) {
            const size_t end = raw.find("*/", i + 2);
            if (end == std::string::npos) {
                warn(style, "sheet ends inside a comment: the rest is not applied");
                break;
            }
            text += ' ';
            i = end + 2;
        } else if (raw.compare(i, 4, "<!--") == 0 || raw.compare(i, 3, "-->") == 0) {
            text += ' ';
            i += raw.compare(i, 4, "<!--") == 0 ? 4 : 3;
        } else {
            text += raw[i++];
        }
    }
    std::set<std::string> at_rules;
    std::vector<std::string> unsupported;
    std::set<std::string> unknown_properties;
    size_t at = 0;
    while (true) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size()) break;
        if (text[at] == '@') {
            size_t end = at + 1;
            while (end < text.size() && NameChar(text[end])) ++end;
            at_rules.insert(text.substr(at, end - at));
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
        const std::string prelude = text.substr(at, open - at);
        const std::vector<CssDeclaration> decls =
            ParseDeclarations(text.substr(open + 1, (close == std::string::npos ? text.size() : close) - open - 1));
        at = close == std::string::npos ? text.size() : close + 1;
        for (const CssDeclaration& d : decls)
            if (!known(d.name)) unknown_properties.insert(d.name);
        size_t start = 0;
        while (start <= prelude.size()) {
            size_t comma = prelude.find(',', start);
            if (comma == std::string::npos) comma = prelude.size();
            const std::string selector = Trim(prelude.substr(start, comma - start));
            start = comma + 1;
            CssRule rule;
            if (selector.empty() || !ParseSelector(selector, &rule.selector)) {
                unsupported.push_back(selector);
                continue;
            }
            rule.order = rules_.size();
            rule.declarations = decls;
            rules_.push_back(std::move(rule));
        }
    }
    for (const std::string& name : at_rules)
        warn(style, "at-rule " + name + " is not supported: its rules are not applied");
    if (!unsupported.empty())
        warn(style, "selector \"" + unsupported[0] + "\"" +
                        (unsupported.size() > 1 ? " and " + std::to_string(unsupported.size() - 1) + " more are"
                                                : std::string(" is")) +
                        " not supported (only types, classes, ids, * and groups of them): " +
                        (unsupported.size() > 1 ? "their" : "its") + " rules are not applied");
    for (const std::string& name : unknown_properties)
        warn(style, "property \"" + name + "\" is not drawn");
}

bool CssSelector::Matches(const pugi::xml_node& node) const {
    if (!type.empty() && type != node.name()) return false;
    if (!id.empty() && id != node.attribute("id").value()) return false;
    if (classes.empty()) return true;
    const std::string list = node.attribute("class").value();
    for (const std::string& wanted : classes) {
        bool found = false;
        size_t at = 0;
        while (!found && at < list.size()) {
            while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at]))) ++at;
            size_t end = at;
            while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end]))) ++end;
            found = list.compare(at, end - at, wanted) == 0 && end - at == wanted.size();
            at = end;
        }
        if (!found) return false;
    }
    return true;
}

void StyleSheets::Read(const pugi::xml_node& root, const std::function<bool(const std::string&)>& known,
                       const Warn& warn) {
    rules_.clear();
    matched_.clear();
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
        const CssSelector& s = rule.selector;
        if (!s.id.empty()) by_id[s.id].push_back(&rule);
        else if (!s.classes.empty()) by_class[s.classes[0]].push_back(&rule);
        else if (!s.type.empty()) by_type[s.type].push_back(&rule);
        else any.push_back(&rule);
    }
    for (const pugi::xml_node& node : elements) {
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
            if (rule->selector.Matches(node)) matching.push_back(rule);
        if (matching.empty()) continue;
        // Less specific first, then earlier first: what comes later wins.
        std::sort(matching.begin(), matching.end(), [](const CssRule* a, const CssRule* b) {
            return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                      : a->order < b->order;
        });
        std::vector<CssDeclaration>& out = matched_[node.internal_object()];
        for (const CssRule* rule : matching) out.insert(out.end(), rule->declarations.begin(), rule->declarations.end());
    }
}

const std::vector<CssDeclaration>* StyleSheets::For(const pugi::xml_node& node) const {
    if (matched_.empty()) return nullptr;
    const auto it = matched_.find(node.internal_object());
    return it == matched_.end() ? nullptr : &it->second;
}

}  // namespace kelv::document::svg
