// Resource script compiler. Three stages: each file is stripped of comments and split
// into lines whose directives (#include, #define, #ifdef ...) are obeyed; the other
// lines become tokens that remember their file and line; the parser reads statements
// from the tokens, expanding defined names as it goes. Statement kinds are looked up
// in a table, so further resource types (dialogs, bitmaps, menus) add a row and a
// parser function. Included and data files must lie inside the script's folder.
#include "rescomp/script_compiler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace kelv::rescomp {
namespace {

namespace fs = std::filesystem;
namespace xrs = platform::xrs;

constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxExpansionDepth = 32;
constexpr size_t kMaxStringUnits = 0xFFFF;

struct Place {
    std::string file;  // as shown in errors: the file's own name
    int line = 0;
};

struct CompileError {
    Place place;
    std::string message;
};

[[noreturn]] void Fail(const Place& place, std::string message) {
    throw CompileError{place, std::move(message)};
}

enum class TokenKind { kName, kNumber, kString, kPunct, kEnd };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string text;  // name, punctuation or number spelling
    uint32_t number = 0;
    bool is_long = false;  // a number with the L suffix: 32 bits in raw data
    bool wide = false;     // an L-prefixed (UTF-16) string
    std::string bytes;     // narrow string: its bytes (the source is UTF-8)
    std::u16string units;  // wide string: its UTF-16 units
    Place place;
};

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// UTF-8 to UTF-16; nullopt for ill-formed input.
std::optional<std::u16string> DecodeUtf8(const std::string& in) {
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        uint8_t b = static_cast<uint8_t>(in[i]);
        size_t extra = b < 0x80             ? 0
                       : (b & 0xE0) == 0xC0 ? 1
                       : (b & 0xF0) == 0xE0 ? 2
                       : (b & 0xF8) == 0xF0 ? 3
                                            : 9;
        if (extra == 9 || i + extra >= in.size()) return std::nullopt;
        uint32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t cont = static_cast<uint8_t>(in[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Removes // and /* */ comments outside string literals, keeping line breaks.
std::string StripComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                out += text[++i];
            else if (c == '"' || c == '\n')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            if (i < text.size()) out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the body of a string literal starting after its opening quote.
void LexString(const std::string& line, size_t* pos, bool wide, Token* token) {
    size_t i = *pos;
    std::string bytes;
    std::u16string units;
    auto add_byte = [&](uint32_t v) {
        if (wide)
            units += static_cast<char16_t>(v);
        else
            bytes += static_cast<char>(v);
    };
    auto add_text = [&](const std::string& utf8) {
        if (wide) {
            std::optional<std::u16string> decoded = DecodeUtf8(utf8);
            if (!decoded) Fail(token->place, "invalid UTF-8 in string");
            units += *decoded;
        } else {
            bytes += utf8;
        }
    };
    std::string run;  // plain source text waiting to be added
    for (;;) {
        if (i >= line.size()) Fail(token->place, "unterminated string");
        char c = line[i];
        if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                run += '"';
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        if (c != '\\') {
            run += c;
            ++i;
            continue;
        }
        add_text(run);
        run.clear();
        if (i + 1 >= line.size()) Fail(token->place, "unterminated string");
        char e = line[i + 1];
        i += 2;
        switch (e) {
            case 'n':
                add_byte('\n');
                break;
            case 't':
                add_byte('\t');
                break;
            case 'r':
                add_byte('\r');
                break;
            case 'a':
                add_byte('\a');
                break;
            case '0':
                add_byte(0);
                break;
            case '\\':
                add_byte('\\');
                break;
            case '"':
                add_byte('"');
                break;
            case 'x':
            case 'X': {
                uint32_t value = 0;
                int digits = 0;
                const int max_digits = wide ? 4 : 2;
                while (digits < max_digits && i < line.size() && HexValue(line[i]) >= 0) {
                    value = value * 16 + static_cast<uint32_t>(HexValue(line[i++]));
                    ++digits;
                }
                if (digits == 0) Fail(token->place, "\\x without hexadecimal digits");
                add_byte(value);
                break;
            }
            default:  // other escapes stay as written, as resource scripts keep them
                run += '\\';
                run += e;
                break;
        }
    }
    add_text(run);
    *pos = i;
    token->kind = TokenKind::kString;
    token->wide = wide;
    token->bytes = std::move(bytes);
    token->units = std::move(units);
}

void Tokenize(const std::string& line, const Place& place, std::vector<Token>* out) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token token;
        token.place = place;
        if ((c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"') {
            i += 2;
            LexString(line, &i, true, &token);
        } else if (c == '"') {
            ++i;
            LexString(line, &i, false, &token);
        } else if (IsNameStart(c)) {
            size_t start = i;
            while (i < line.size() && IsNameChar(line[i])) ++i;
            token.kind = TokenKind::kName;
            token.text = line.substr(start, i - start);
        } else if (c >= '0' && c <= '9') {
            size_t start = i;
            uint64_t value = 0;
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                if (i >= line.size() || HexValue(line[i]) < 0)
                    Fail(place, "malformed number " + line.substr(start, i - start));
                while (i < line.size() && HexValue(line[i]) >= 0) {
                    value = value * 16 + static_cast<uint64_t>(HexValue(line[i++]));
                    if (value > 0xFFFFFFFFu)
                        Fail(place, "number " + line.substr(start, i - start) + " is too large");
                }
            } else {
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
                    value = value * 10 + static_cast<uint64_t>(line[i++] - '0');
                    if (value > 0xFFFFFFFFu)
                        Fail(place, "number " + line.substr(start, i - start) + " is too large");
                }
            }
            while (i < line.size() &&
                   (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
                if (line[i] == 'L' || line[i] == 'l') token.is_long = true;
                ++i;
            }
            if (i < line.size() && IsNameChar(line[i]))
                Fail(place, "malformed number " + line.substr(start, i - start + 1));
            token.kind = TokenKind::kNumber;
            token.number = static_cast<uint32_t>(value);
            token.text = line.substr(start, i - start);
        } else if (std::string("{},()+-|~").find(c) != std::string::npos) {
            token.kind = TokenKind::kPunct;
            token.text = std::string(1, c);
            ++i;
        } else {
            Fail(place, std::string("unexpected character '") + c + "'");
        }
        out->push_back(std::move(token));
    }
}

bool Inside(const fs::path& folder, const fs::path& file) {
    fs::path f = fs::weakly_canonical(file);
    fs::path d = fs::weakly_canonical(folder);
    auto [d_end, f_it] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return d_end == d.end() && f_it != f.end();
}

// Reads the script and its includes into tokens, obeying the directives.
class Preprocessor {
  public:
    explicit Preprocessor(fs::path root_folder) : root_(std::move(root_folder)) {
        // Language names commonly used with LANGUAGE statements.
        const std::pair<const char*, uint32_t> known[] = {
            {"LANG_NEUTRAL", 0x00}, {"SUBLANG_NEUTRAL", 0x00},    {"SUBLANG_DEFAULT", 0x01},
            {"LANG_ENGLISH", 0x09}, {"SUBLANG_ENGLISH_US", 0x01}, {"LANG_JAPANESE", 0x11},
            {"LANG_GERMAN", 0x07},  {"LANG_FRENCH", 0x0C},        {"LANG_CHINESE", 0x04},
            {"LANG_KOREAN", 0x12},
        };
        for (const auto& [name, value] : known) {
            Token t;
            t.kind = TokenKind::kNumber;
            t.number = value;
            t.text = std::to_string(value);
            macros_[name] = {t};
        }
    }

    void ReadFile(const fs::path& path, const Place& from, int depth) {
        if (depth > kMaxIncludeDepth) Fail(from, "includes nested too deeply");
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail(from, "cannot open " + path.filename().string());
        inputs_.push_back(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = StripComments(buffer.str());
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // byte-order mark
        Place place{path.filename().string(), 0};
        size_t start = 0;
        const size_t open_conditions = conditions_.size();
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            ++place.line;
            size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos && line[first] == '#') {
                Directive(line.substr(first + 1), place, path, depth);
            } else if (Active()) {
                Tokenize(line, place, &tokens_);
            }
            if (end == text.size()) break;
        }
        if (conditions_.size() != open_conditions) Fail(place, "#ifdef without #endif");
    }

    std::vector<Token>& tokens() { return tokens_; }
    std::map<std::string, std::vector<Token>>& macros() { return macros_; }
    std::vector<fs::path>& inputs() { return inputs_; }
    const fs::path& root() const { return root_; }

  private:
    bool Active() const {
        for (bool c : conditions_)
            if (!c) return false;
        return true;
    }

    void Directive(const std::string& body, const Place& place, const fs::path& path, int depth) {
        size_t word_start = body.find_first_not_of(" \t");
        size_t word_end =
            body.find_first_of(" \t(", word_start == std::string::npos ? body.size() : word_start);
        std::string word =
            word_start == std::string::npos ? "" : body.substr(word_start, word_end - word_start);
        const bool conditional = word == "ifdef" || word == "ifndef" || word == "else" || word == "endif";
        if (!conditional && !Active()) return;
        if (word == "include") {
            size_t arg = body.find_first_not_of(" \t", word_end);
            if (arg == std::string::npos || body[arg] != '"')
                Fail(place, "#include needs a quoted file name");
        }
        if (word == "pragma") return;  // code_page and the like: the compiler always reads UTF-8
        std::vector<Token> words;
        Tokenize(body, place, &words);
        if (words.empty() || words[0].kind != TokenKind::kName) Fail(place, "malformed directive");
        const std::string& name = words[0].text;
        if (name == "ifdef" || name == "ifndef") {
            if (words.size() != 2 || words[1].kind != TokenKind::kName)
                Fail(place, "#" + name + " needs one name");
            bool defined = macros_.contains(words[1].text);
            conditions_.push_back(name == "ifdef" ? defined : !defined);
            return;
        }
        if (name == "else") {
            if (conditions_.empty()) Fail(place, "#else without #ifdef");
            conditions_.back() = !conditions_.back();
            return;
        }
        if (name == "endif") {
            if (conditions_.empty()) Fail(place, "#endif without #ifdef");
            conditions_.pop_back();
            return;
        }
        if (name == "define") {
            if (words.size() < 2 || words[1].kind != TokenKind::kName) Fail(place, "#define needs a name");
            macros_[words[1].text] = std::vector<Token>(words.begin() + 2, words.end());
        } else if (name == "undef") {
            if (words.size() != 2) Fail(place, "#undef needs one name");
            macros_.erase(words[1].text);
        } else if (name == "include") {
            if (words.size() != 2 || words[1].kind != TokenKind::kString || words[1].wide)
                Fail(place, "#include needs a quoted file name");
            fs::path target = path.parent_path() / words[1].bytes;
            if (!Inside(root_, target))
                Fail(place, "include file " + words[1].bytes + " is outside the script's folder");
            ReadFile(target, place, depth + 1);
        } else {
            Fail(place, "unsupported directive #" + name);
        }
    }

    fs::path root_;
    std::vector<Token> tokens_;
    std::map<std::string, std::vector<Token>> macros_;
    std::vector<bool> conditions_;
    std::vector<fs::path> inputs_;
};

// Memory and load options that scripts may write and that mean nothing here.
bool IsIgnoredOption(const std::string& upper) {
    static const std::set<std::string> kOptions = {
        "DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE", "SHARED", "NONSHARED"};
    return kOptions.contains(upper);
}

class Parser {
  public:
    Parser(Preprocessor& pre) : pre_(pre), tokens_(pre.tokens()) {}

    std::vector<xrs::Resource> Run() {
        while (!AtEnd()) Statement();
        for (auto& [language, strings] : strings_) {
            std::vector<std::pair<uint16_t, std::u16string>> list(strings.begin(), strings.end());
            for (auto& [block, data] : xrs::BuildStringBlocks(list))
                resources_.push_back({xrs::kTypeString, block, language, std::move(data)});
        }
        return std::move(resources_);
    }

  private:
    using TypeParser = void (Parser::*)(const xrs::ResourceKey& name, const Place& place, uint16_t type);

    // Resource statements by type keyword; DIALOG, BITMAP, ICON and MENU get rows here.
    static const std::map<std::string, std::pair<uint16_t, TypeParser>>& Types() {
        static const std::map<std::string, std::pair<uint16_t, TypeParser>> kTypes = {
            {"RCDATA", {xrs::kTypeRcData, &Parser::RawData}},
        };
        return kTypes;
    }

    // --- tokens, with defined names expanded ---

    void Expand() {
        int guard = 0;
        while (pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::kName) {
            auto it = pre_.macros().find(tokens_[pos_].text);
            if (it == pre_.macros().end()) return;
            if (++guard > kMaxExpansionDepth)
                Fail(tokens_[pos_].place, "definition of " + tokens_[pos_].text + " refers to itself");
            Place use = tokens_[pos_].place;
            std::vector<Token> body = it->second;
            for (Token& t : body) t.place = use;
            tokens_.erase(tokens_.begin() + static_cast<long>(pos_));
            tokens_.insert(tokens_.begin() + static_cast<long>(pos_), body.begin(), body.end());
        }
    }
    bool AtEnd() {
        Expand();
        return pos_ >= tokens_.size();
    }
    const Token& Peek() {
        Expand();
        if (pos_ >= tokens_.size()) {
            end_.place = tokens_.empty() ? Place{} : tokens_.back().place;
            return end_;
        }
        return tokens_[pos_];
    }
    Token Next() {
        Token t = Peek();
        if (t.kind == TokenKind::kEnd) Fail(t.place, "unexpected end of script");
        ++pos_;
        return t;
    }
    bool PeekPunct(const char* p) {
        const Token& t = Peek();
        return t.kind == TokenKind::kPunct && t.text == p;
    }
    bool PeekWord(const char* w) {
        const Token& t = Peek();
        return t.kind == TokenKind::kName && Upper(t.text) == w;
    }
    bool Accept(const char* p) {
        if (!PeekPunct(p)) return false;
        ++pos_;
        return true;
    }
    void Open() {
        if (Accept("{")) return;
        if (PeekWord("BEGIN")) {
            ++pos_;
            return;
        }
        Fail(Peek().place, "expected BEGIN or {");
    }
    bool Close() {
        if (Accept("}")) return true;
        if (PeekWord("END")) {
            ++pos_;
            return true;
        }
        return false;
    }

    // --- expressions: numbers and defined names with + - | and parentheses ---

    struct Value {
        uint32_t number = 0;
        bool is_long = false;
    };
    Value Primary() {
        Token t = Next();
        if (t.kind == TokenKind::kNumber) return {t.number, t.is_long};
        if (t.kind == TokenKind::kPunct && t.text == "(") {
            Value v = Expression();
            if (!Accept(")")) Fail(Peek().place, "expected )");
            return v;
        }
        if (t.kind == TokenKind::kPunct && t.text == "-") {
            Value v = Primary();
            return {0u - v.number, v.is_long};
        }
        if (t.kind == TokenKind::kPunct && t.text == "~") {
            Value v = Primary();
            return {~v.number, v.is_long};
        }
        if (t.kind == TokenKind::kName) Fail(t.place, t.text + " is not defined");
        Fail(t.place, "expected a number");
    }
    Value Expression() {
        Value v = Primary();
        for (;;) {
            if (Accept("+")) {
                Value r = Primary();
                v = {v.number + r.number, v.is_long || r.is_long};
            } else if (Accept("-")) {
                Value r = Primary();
                v = {v.number - r.number, v.is_long || r.is_long};
            } else if (Accept("|")) {
                Value r = Primary();
                v = {v.number | r.number, v.is_long || r.is_long};
            } else {
                return v;
            }
        }
    }
    uint16_t Id16(const char* what) {
        Place place = Peek().place;
        Value v = Expression();
        if (v.number > xrs::kMaxId)
            Fail(place, std::string(what) + " " + std::to_string(v.number) + " exceeds 65535");
        return static_cast<uint16_t>(v.number);
    }

    // LANGUAGE primary, sub
    uint16_t LanguageArguments() {
        uint16_t primary = Id16("language");
        if (!Accept(",")) Fail(Peek().place, "LANGUAGE needs two values");
        uint16_t sub = Id16("sublanguage");
        if (primary > 0x3FF || sub > 0x3F) Fail(Peek().place, "language value out of range");
        return static_cast<uint16_t>((sub << 10) | primary);
    }

    // Options between a statement's keyword and its body; answers its language.
    uint16_t Options() {
        uint16_t language = language_;
        for (;;) {
            const Token& t = Peek();
            if (t.kind != TokenKind::kName) return language;
            std::string word = Upper(t.text);
            if (IsIgnoredOption(word)) {
                ++pos_;
            } else if (word == "LANGUAGE") {
                ++pos_;
                language = LanguageArguments();
            } else if (word == "CHARACTERISTICS" || word == "VERSION") {
                ++pos_;
                (void)Expression();
            } else {
                return language;
            }
        }
    }

    // One or more adjacent string literals as UTF-16.
    std::u16string Text() {
        std::u16string text;
        Place place = Peek().place;
        if (Peek().kind != TokenKind::kString) Fail(place, "expected a string");
        while (Peek().kind == TokenKind::kString) {
            Token t = Next();
            if (t.wide) {
                text += t.units;
            } else {
                std::optional<std::u16string> decoded = DecodeUtf8(t.bytes);
                if (!decoded) Fail(t.place, "invalid UTF-8 in string");
                text += *decoded;
            }
        }
        if (text.size() > kMaxStringUnits) Fail(place, "string longer than 65535 characters");
        return text;
    }

    // --- statements ---

    void Statement() {
        const Token& first = Peek();
        Place place = first.place;
        if (first.kind == TokenKind::kName && Upper(first.text) == "STRINGTABLE") {
            ++pos_;
            StringTable(place);
            return;
        }
        if (first.kind == TokenKind::kName && Upper(first.text) == "LANGUAGE") {
            ++pos_;
            language_ = LanguageArguments();
            return;
        }
        xrs::ResourceKey name = ResourceName();
        Token type = Next();
        if (type.kind == TokenKind::kNumber) {
            if (type.number > xrs::kMaxId) Fail(type.place, "resource type " + type.text + " exceeds 65535");
            RawData(name, place, static_cast<uint16_t>(type.number));
            return;
        }
        if (type.kind != TokenKind::kName) Fail(type.place, "expected a resource type");
        auto it = Types().find(Upper(type.text));
        if (it == Types().end()) Fail(type.place, "resource type " + type.text + " is not supported");
        (this->*(it->second.second))(name, place, it->second.first);
    }

    // A number or defined name gives an id; any other word or a string gives a name.
    xrs::ResourceKey ResourceName() {
        const Token& t = Peek();
        if (t.kind == TokenKind::kName) {
            std::string text = t.text;
            ++pos_;
            return ToName(text);
        }
        if (t.kind == TokenKind::kString) {
            Token s = Next();
            if (s.wide) return xrs::FoldName(s.units);
            std::optional<std::u16string> decoded = DecodeUtf8(s.bytes);
            if (!decoded || decoded->empty()) Fail(s.place, "malformed resource name");
            return xrs::FoldName(*decoded);
        }
        return Id16("resource id");
    }
    static xrs::ResourceKey ToName(const std::string& text) {
        std::u16string name;
        for (char c : text) name += static_cast<char16_t>(c);
        return xrs::FoldName(name);
    }

    void StringTable(const Place&) {
        uint16_t language = Options();
        Open();
        auto& table = strings_[language];
        while (!Close()) {
            if (AtEnd()) Fail(Peek().place, "STRINGTABLE without END");
            Place place = Peek().place;
            uint16_t id = Id16("string id");
            Accept(",");
            std::u16string text = Text();
            if (!table.emplace(id, std::move(text)).second)
                Fail(place, "duplicate string id " + std::to_string(id));
        }
    }

    void AddResource(xrs::ResourceKey type, xrs::ResourceKey name, uint16_t language,
                     std::vector<uint8_t> data, const Place& place) {
        for (const xrs::Resource& r : resources_)
            if (r.type == type && r.name == name && r.language == language) Fail(place, "duplicate resource");
        resources_.push_back({std::move(type), std::move(name), language, std::move(data)});
    }

    // name RCDATA { numbers, "strings", L-prefixed wide strings } or name RCDATA "file"
    void RawData(const xrs::ResourceKey& name, const Place& place, uint16_t type) {
        uint16_t language = Options();
        std::vector<uint8_t> data;
        if (Peek().kind == TokenKind::kString) {
            Token file = Next();
            fs::path path = pre_.root() / file.bytes;
            if (file.wide || !Inside(pre_.root(), path))
                Fail(file.place, "data file " + file.bytes + " is outside the script's folder");
            std::ifstream in(path, std::ios::binary);
            if (!in) Fail(file.place, "cannot open data file " + file.bytes);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            pre_.inputs().push_back(path);
            AddResource(type, name, language, std::move(data), place);
            return;
        }
        Open();
        while (!Close()) {
            if (AtEnd()) Fail(Peek().place, "RCDATA without END");
            if (Accept(",")) continue;
            const Token& t = Peek();
            if (t.kind == TokenKind::kString) {
                Token s = Next();
                if (s.wide) {
                    for (char16_t u : s.units) {
                        data.push_back(static_cast<uint8_t>(u));
                        data.push_back(static_cast<uint8_t>(u >> 8));
                    }
                } else {
                    data.insert(data.end(), s.bytes.begin(), s.bytes.end());
                }
                continue;
            }
            Place at = t.place;
            Value v = Expression();
            if (!v.is_long && v.number > 0xFFFF && v.number < 0xFFFF8000u)
                Fail(at, "value " + std::to_string(v.number) + " does not fit 16 bits (write it with L)");
            for (int i = 0; i < (v.is_long ? 4 : 2); ++i)
                data.push_back(static_cast<uint8_t>(v.number >> (8 * i)));
        }
        AddResource(type, name, language, std::move(data), place);
    }

    Preprocessor& pre_;
    std::vector<Token>& tokens_;
    size_t pos_ = 0;
    Token end_;
    uint16_t language_ = 0;
    std::map<uint16_t, std::map<uint16_t, std::u16string>> strings_;  // language -> id -> text
    std::vector<xrs::Resource> resources_;
};

CompileResult Compile(const std::function<void(Preprocessor&)>& read, const fs::path& folder) {
    CompileResult result;
    Preprocessor pre(folder);
    try {
        read(pre);
        Parser parser(pre);
        result.resources = parser.Run();
        result.ok = true;
    } catch (const CompileError& e) {
        result.error = e.place.file + ":" + std::to_string(e.place.line) + ": " + e.message;
    }
    result.inputs = pre.inputs();
    return result;
}

std::string Describe(const xrs::ResourceKey& key) {
    if (const uint16_t* id = std::get_if<uint16_t>(&key)) return std::to_string(*id);
    std::string out = "\"";
    for (char16_t c : std::get<std::u16string>(key)) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out + "\"";
}

std::string Printable(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            snprintf(buffer, sizeof(buffer), "\\x%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

}  // namespace

CompileResult CompileScript(const fs::path& script) {
    fs::path folder = script.parent_path().empty() ? fs::path(".") : script.parent_path();
    return Compile(
        [&](Preprocessor& pre) {
            pre.ReadFile(script, Place{script.filename().string(), 0}, 0);
        },
        folder);
}

bool ListContainer(const std::vector<uint8_t>& bytes, std::string* listing, std::string* error) {
    std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(bytes, error);
    if (!entries) return false;
    std::ostringstream out;
    for (const xrs::Entry& e : *entries) {
        out << "type " << Describe(e.type) << " name " << Describe(e.name) << " language 0x" << std::hex
            << e.language << std::dec << " size " << e.size << "\n";
        const uint16_t* type = std::get_if<uint16_t>(&e.type);
        const uint16_t* block = std::get_if<uint16_t>(&e.name);
        if (type && *type == xrs::kTypeString && block && *block > 0) {
            for (uint32_t i = 0; i < xrs::kStringsPerBlock; ++i) {
                std::optional<std::u16string_view> text =
                    xrs::StringInBlock(bytes.data() + e.offset, e.size, i);
                if (!text) {
                    out << "  malformed string block\n";
                    break;
                }
                if (!text->empty())
                    out << "  " << (static_cast<uint32_t>(*block - 1) * xrs::kStringsPerBlock + i) << " \""
                        << Printable(*text) << "\"\n";
            }
        }
    }
    *listing = out.str();
    return true;
}

}  // namespace kelv::rescomp
