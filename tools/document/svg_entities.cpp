// The general entities a page declares in its document type's internal subset,
// expanded into its text before it is parsed. Expansion is bounded (nesting depth,
// bytes inserted and references expanded in all) so that a few lines of nested
// entities cannot grow into gigabytes; an entity that refers to itself is refused.
// External entities are never fetched or opened: a reference to one is refused.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/utf8.h"
#include "svg_internal.h"

namespace kelv::document::svg {
namespace {

constexpr int kMaxEntityDepth = 16;
constexpr size_t kMaxEntityBytes = 1 << 20;    // bytes entities insert into a page, in all
constexpr size_t kMaxEntityReferences = 100000;  // references expanded, in all

struct Entity {
    std::string value;
    bool external = false;
    bool expanding = false;  // on the stack of references being expanded
};

bool NameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' || (c & 0x80) != 0;
}
bool NameChar(char c) {
    return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

class Expander {
  public:
    Expander(const std::string& text, std::vector<std::string>* warnings) : text_(text), warnings_(warnings) {}

    // False with `reason` and `where` (an offset into the page) for a page whose
    // entities cannot be expanded; `out` empty when there was nothing to expand.
    bool Run(std::string* out, std::vector<EntityShift>* shifts, std::string* reason, size_t* where) {
        out_ = out;
        shifts_ = shifts;
        reason_ = reason;
        where_ = where;
        if (text_.find('&') == std::string::npos && text_.find("<!DOCTYPE") == std::string::npos) return true;
        if (!Scan(text_, 0, text_.size(), true, 0)) return false;
        if (!changed_) out->clear();
        return true;
    }

  private:
    bool Fail(size_t at, const std::string& why) {
        *reason_ = why;
        *where_ = at;
        return false;
    }

    // Copies text[from, to) to the output: verbatim when it is the page's own text.
    void Copy(const std::string& src, size_t from, size_t to, bool own) {
        if (from >= to) return;
        if (own) shifts_->push_back(EntityShift{out_->size(), from, true});
        out_->append(src, from, to - from);
    }

    // Skips to past `end` from `at`; false when the text ends first.
    static bool SkipPast(const std::string& s, size_t* at, size_t to, const char* end) {
        const size_t found = s.find(end, *at);
        if (found == std::string::npos || found >= to) return false;
        *at = found + std::strlen(end);
        return true;
    }

    // A quoted literal at `at`; false when it is not one or does not end.
    static bool Literal(const std::string& s, size_t* at, std::string* value) {
        if (*at >= s.size() || (s[*at] != '"' && s[*at] != '\'')) return false;
        const size_t end = s.find(s[*at], *at + 1);
        if (end == std::string::npos) return false;
        *value = s.substr(*at + 1, end - *at - 1);
        *at = end + 1;
        return true;
    }

    static void SkipSpace(const std::string& s, size_t* at) {
        while (*at < s.size() && std::isspace(static_cast<unsigned char>(s[*at]))) ++*at;
    }

    static std::string Name(const std::string& s, size_t* at) {
        const size_t start = *at;
        if (*at < s.size() && NameStart(s[*at]))
            while (*at < s.size() && NameChar(s[*at])) ++*at;
        return s.substr(start, *at - start);
    }

    // Character references in an entity's literal value are replaced where it is declared.
    static std::string Characters(const std::string& literal) {
        std::string out;
        for (size_t i = 0; i < literal.size(); ++i) {
            if (literal.compare(i, 2, "&#") == 0) {
                const size_t semi = literal.find(';', i);
                const bool hex = i + 2 < literal.size() && literal[i + 2] == 'x';
                if (semi != std::string::npos) {
                    const std::string digits = literal.substr(i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2));
                    char* end = nullptr;
                    const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                    if (!digits.empty() && *end == 0 && cp > 0 && cp <= 0x10FFFF) {
                        kelv::platform::utf8::Append(static_cast<char32_t>(cp), &out);
                        i = semi;
                        continue;
                    }
                }
            }
            out += literal[i];
        }
        return out;
    }

    // The document type declaration at `at` ("<!DOCTYPE"): its entities are kept, the
    // rest of its internal subset skipped. `at` ends past its '>'.
    bool DocumentType(size_t* at) {
        const std::string& s = text_;
        const size_t start = *at;
        size_t i = start + 9;
        bool parameter_entities = false;
        while (i < s.size() && s[i] != '[' && s[i] != '>') {
            if (s[i] == '"' || s[i] == '\'') {
                std::string ignored;
                if (!Literal(s, &i, &ignored)) return Fail(start, "the document type declaration does not end");
            } else {
                ++i;
            }
        }
        if (i < s.size() && s[i] == '[') {
            ++i;
            while (true) {
                SkipSpace(s, &i);
                if (i >= s.size()) return Fail(start, "the document type declaration does not end");
                if (s[i] == ']') {
                    ++i;
                    break;
                }
                if (s.compare(i, 4, "<!--") == 0) {
                    if (!SkipPast(s, &i, s.size(), "-->")) return Fail(i, "a comment does not end");
                } else if (s.compare(i, 2, "<?") == 0) {
                    if (!SkipPast(s, &i, s.size(), "?>")) return Fail(i, "a processing instruction does not end");
                } else if (s[i] == '%') {
                    parameter_entities = true;
                    if (!SkipPast(s, &i, s.size(), ";")) return Fail(i, "a parameter entity reference does not end");
                } else if (s.compare(i, 8, "<!ENTITY") == 0) {
                    const size_t decl = i;
                    i += 8;
                    SkipSpace(s, &i);
                    const bool parameter = i < s.size() && s[i] == '%';
                    if (parameter) {
                        ++i;
                        SkipSpace(s, &i);
                    }
                    const std::string name = Name(s, &i);
                    if (name.empty()) return Fail(decl, "an entity declaration without a name");
                    SkipSpace(s, &i);
                    Entity e;
                    if (s.compare(i, 6, "SYSTEM") == 0 || s.compare(i, 6, "PUBLIC") == 0) {
                        const bool is_public = s[i] == 'P';
                        i += 6;
                        std::string ignored;
                        SkipSpace(s, &i);
                        if (!Literal(s, &i, &ignored)) return Fail(decl, "entity \"" + name + "\" has no system literal");
                        SkipSpace(s, &i);
                        if (is_public && !Literal(s, &i, &ignored))
                            return Fail(decl, "entity \"" + name + "\" has no system literal");
                        e.external = true;
                    } else {
                        std::string literal;
                        if (!Literal(s, &i, &literal)) return Fail(decl, "entity \"" + name + "\" has no quoted value");
                        e.value = Characters(literal);
                    }
                    // What follows (NDATA, white space) up to the end of the declaration.
                    while (i < s.size() && s[i] != '>') {
                        std::string ignored;
                        if ((s[i] == '"' || s[i] == '\'') && !Literal(s, &i, &ignored)) break;
                        if (s[i] != '>') ++i;
                    }
                    if (i >= s.size()) return Fail(decl, "entity \"" + name + "\" is not closed by '>'");
                    ++i;
                    // The first declaration of a name holds.
                    if (parameter) parameter_entities = true;
                    else entities_.emplace(name, std::move(e));
                } else if (s.compare(i, 2, "<!") == 0) {
                    // ELEMENT, ATTLIST, NOTATION: what they say is not used.
                    const size_t decl = i;
                    while (i < s.size() && s[i] != '>') {
                        std::string ignored;
                        if (s[i] == '"' || s[i] == '\'') {
                            if (!Literal(s, &i, &ignored)) return Fail(decl, "a declaration does not end");
                        } else {
                            ++i;
                        }
                    }
                    if (i >= s.size()) return Fail(decl, "a declaration does not end");
                    ++i;
                } else {
                    return Fail(i, "the document type's internal subset holds something other than declarations");
                }
            }
        }
        SkipSpace(s, &i);
        if (i >= s.size() || s[i] != '>') return Fail(start, "the document type declaration does not end");
        *at = i + 1;
        if (parameter_entities && warnings_ != nullptr)
            warnings_->push_back("parameter entities of the document type are not read");
        return true;
    }

    // A reference at src[at] ('&'): expanded into the output when it names a declared
    // entity; character references and the five predefined entities stay for the parser.
    // `origin` is the page offset messages name; `attribute`: inside an attribute value.
    bool Reference(const std::string& src, size_t* at, bool own, size_t origin, bool attribute, int depth) {
        size_t i = *at + 1;
        if (i < src.size() && src[i] == '#') {
            Copy(src, *at, i, own);
            *at = i;
            return true;
        }
        const std::string name = Name(src, &i);
        if (name.empty() || i >= src.size() || src[i] != ';' || name == "lt" || name == "gt" || name == "amp" ||
            name == "apos" || name == "quot") {
            Copy(src, *at, *at + 1, own);  // left for the parser to read or refuse
            *at += 1;
            return true;
        }
        const size_t here = own ? *at : origin;
        const auto it = entities_.find(name);
        if (it == entities_.end()) return Fail(here, "entity \"" + name + "\" is not defined");
        Entity& e = it->second;
        if (e.external) return Fail(here, "entity \"" + name + "\" is external: it is not read");
        if (e.expanding) return Fail(here, "entity \"" + name + "\" refers to itself");
        if (depth + 1 > kMaxEntityDepth)
            return Fail(here, "entities nest more than " + std::to_string(kMaxEntityDepth) + " deep");
        if (++references_ > kMaxEntityReferences)
            return Fail(here, "entities expand more than " + std::to_string(kMaxEntityReferences) + " references");
        inserted_ += e.value.size();
        if (inserted_ > kMaxEntityBytes)
            return Fail(here, "entities expand to more than " + std::to_string(kMaxEntityBytes) + " bytes");
        changed_ = true;
        if (own) shifts_->push_back(EntityShift{out_->size(), here, false});
        e.expanding = true;
        const bool ok = attribute ? AttributeText(e.value, here, depth + 1, name) : Scan(e.value, 0, e.value.size(), false, depth + 1, here);
        e.expanding = false;
        *at = i + 1;
        return ok;
    }

    // An entity's text inside an attribute value: its references expanded, its quotes
    // kept from ending the value; markup cannot stand there.
    bool AttributeText(const std::string& value, size_t origin, int depth, const std::string& name) {
        for (size_t i = 0; i < value.size();) {
            if (value[i] == '&') {
                if (!Reference(value, &i, false, origin, true, depth)) return false;
            } else if (value[i] == '<') {
                return Fail(origin, "entity \"" + name + "\" holds markup where an attribute value is read");
            } else {
                if (value[i] == '"') *out_ += "&quot;";
                else if (value[i] == '\'') *out_ += "&apos;";
                else *out_ += value[i];
                ++i;
            }
        }
        return true;
    }

    // Content from `from` to `to`: references in text and attribute values expanded;
    // comments, CDATA sections, processing instructions and the document type copied.
    bool Scan(const std::string& s, size_t from, size_t to, bool own, int depth, size_t origin = 0) {
        size_t i = from, copied = from;
        const auto flush = [&](size_t upto) {
            Copy(s, copied, upto, own);
            copied = upto;
        };
        while (i < to) {
            const char c = s[i];
            if (c == '&') {
                flush(i);
                if (!Reference(s, &i, own, origin, false, depth)) return false;
                copied = i;
            } else if (c != '<') {
                ++i;
            } else if (s.compare(i, 4, "<!--") == 0) {
                if (!SkipPast(s, &i, to, "-->")) i = to;
            } else if (s.compare(i, 9, "<![CDATA[") == 0) {
                if (!SkipPast(s, &i, to, "]]>")) i = to;
            } else if (s.compare(i, 2, "<?") == 0) {
                if (!SkipPast(s, &i, to, "?>")) i = to;
            } else if (own && depth == 0 && s.compare(i, 9, "<!DOCTYPE") == 0) {
                if (!DocumentType(&i)) return false;
            } else {
                // A tag: references inside its quoted attribute values are expanded.
                ++i;
                char quote = 0;
                while (i < to) {
                    const char t = s[i];
                    if (quote == 0 && t == '>') break;
                    if (quote != 0 && t == quote) {
                        quote = 0;
                    } else if (quote == 0 && (t == '"' || t == '\'')) {
                        quote = t;
                    } else if (quote != 0 && t == '&') {
                        flush(i);
                        if (!Reference(s, &i, own, origin, true, depth)) return false;
                        copied = i;
                        continue;
                    }
                    ++i;
                }
            }
        }
        flush(to);
        return true;
    }

    const std::string& text_;
    std::vector<std::string>* warnings_;
    std::map<std::string, Entity> entities_;
    std::string* out_ = nullptr;
    std::vector<EntityShift>* shifts_ = nullptr;
    std::string* reason_ = nullptr;
    size_t* where_ = nullptr;
    size_t inserted_ = 0, references_ = 0;
    bool changed_ = false;
};

}  // namespace

bool ExpandEntities(const std::string& text, std::string* out, std::vector<EntityShift>* shifts,
                    std::vector<std::string>* warnings, std::string* reason, size_t* where) {
    out->clear();
    shifts->clear();
    Expander expander(text, warnings);
    if (!expander.Run(out, shifts, reason, where)) return false;
    if (out->empty()) shifts->clear();
    return true;
}

}  // namespace kelv::document::svg
