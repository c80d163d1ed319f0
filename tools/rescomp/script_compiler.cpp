// Resource script compiler. Three stages: each file is stripped of comments and split
// into lines whose directives (#include, #define, #ifdef ...) are obeyed; the other
// lines become tokens that remember their file and line; the parser reads statements
// from the tokens, expanding defined names as it goes. Statement kinds are looked up
// in a table, so further resource types (dialogs, bitmaps, menus) add a row and a
// parser function. Included and data files must lie inside the script's folder.
#include "rescomp/script_compiler.h"
#include "platform/utf8.h"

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

// The script itself is read at depth 0 and each #include adds one, so sixteen nested includes are
// allowed and the next one fails. This is also what stops a file that includes itself.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxExpansionDepth = 32;
// Counted in UTF-16 units, so a character outside the basic plane uses two of them. A string table
// stores each string behind a 16-bit length, which cannot describe anything longer.
constexpr size_t kMaxStringUnits = 0xFFFF;
// These five are the numbers Windows predefines for its resource types. An icon statement yields
// two of them: type 3 for each image and type 14 for the list that names the images.
constexpr uint16_t kTypeBitmap = 2;
constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeMenu = 4;
constexpr uint16_t kTypeDialog = 5;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint32_t kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kBorder = 0x00800000;

struct Place {
    std::string file;  // as shown in errors: the file's own name
    int line = 0;
};

// The exception type that Compile turns into an error text of the form file:line: message. Both
// the preprocessor and the parser stop at the first one thrown, so nothing here collects several
// errors.
struct CompileError {
    Place place;
    std::string message;
};

[[noreturn]] void Fail(const Place& place, std::string message) {
    throw CompileError{place, std::move(message)};
}

enum class TokenKind { kName, kNumber, kString, kPunct, kEnd };

// Which fields carry the value depends on kind: text for names and punctuation, number with
// is_long for numbers, and either bytes or units for strings according to wide. A default token
// has kind kEnd, which the parser uses as its end marker.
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

// Spelled out as ASCII ranges so the result does not depend on the locale. Bytes of 0x80 and above
// are therefore no part of a name, and outside a string Tokenize rejects them.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}
// Returns -1 for anything that is not a hexadecimal digit; the callers use that as the end of the
// digit run, so it must be tested before the cast to unsigned.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds ASCII letters alone, which leaves UTF-8 bytes untouched. Keywords are compared through it,
// so BEGIN and begin are the same word, while defined names are looked up in their original case.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// UTF-8 to UTF-16; nullopt for ill-formed input.
std::optional<std::u16string> DecodeUtf8(const std::string& in) {
    std::u16string out;
    if (!kelv::platform::utf8::ToUtf16Strict(in, &out)) return std::nullopt;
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
            // An escape is copied as a pair so that \" does not end the string and expose a later
            // // as a comment. A backslash before a line break is not paired: the line break must
            // still be seen here, because it ends the string state.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                out += text[++i];
            else if (c == '"' || c == '\n')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The loop above stops on the line break, which is put back so that later lines keep
            // their numbers. The for loop's own increment then steps past it.
            if (i < text.size()) out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                // Line breaks inside a block comment survive, so a three-line comment still takes
                // three lines and Place::line stays right for the text after it.
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            // Leaves i on the closing slash, which the for loop then skips. If the comment is
            // never closed, i is already past the end and the rest of the file is dropped.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the body of a string literal starting after its opening quote.
void LexString(const std::string& line, size_t* pos, bool wide, Token* token) {
    // Text between escapes gathers in run and is added in one go, while an escape adds its value
    // directly. For a wide string this matters: run is UTF-8 that must be decoded whole, since one
    // character may span several bytes, but an escape already is a UTF-16 unit. The token's place
    // must be set beforehand, as errors here use it.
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
            // A doubled quote stands for one quote character, so "a""b" is the single literal a"b.
            // Two literals need a gap between them to count as adjacent strings.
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
        // Flush the pending text before the escape adds its value, or the two would land in the
        // wrong order.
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
                // The digit limit follows the unit size: two digits fill a byte, four a UTF-16
                // unit. So "\x41BC" is the byte 0x41 followed by the text BC, while L"\x41BC" is
                // the one unit 0x41BC.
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
                // Goes into run rather than through add_byte because e may be the first byte of a
                // longer UTF-8 character whose remaining bytes the loop appends next.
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

// Appends the tokens of one line to out. A string must close on the line where it opens, since the
// caller hands over one line at a time. Signs are separate punctuation, so a number token is never
// negative; Primary applies the minus.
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
        // Must be tested before the name branch, which would otherwise take the L as a one-letter
        // name and leave a narrow string behind it.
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
                // Requires a digit after 0x, since the loop below would accept none and yield
                // zero.
                if (i >= line.size() || HexValue(line[i]) < 0)
                    Fail(place, "malformed number " + line.substr(start, i - start));
                while (i < line.size() && HexValue(line[i]) >= 0) {
                    value = value * 16 + static_cast<uint64_t>(HexValue(line[i++]));
                    // Checked after every digit, so value is at most 32 bits wide before the next
                    // multiplication and the 64-bit variable cannot overflow. 0xFFFFFFFF passes;
                    // 0x100000000 fails on its last zero.
                    if (value > 0xFFFFFFFFu)
                        Fail(place, "number " + line.substr(start, i - start) + " is too large");
                }
            } else {
                // A leading zero has no special meaning: 010 is ten, not an octal eight.
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
                    value = value * 10 + static_cast<uint64_t>(line[i++] - '0');
                    if (value > 0xFFFFFFFFu)
                        Fail(place, "number " + line.substr(start, i - start) + " is too large");
                }
            }
            while (i < line.size() &&
                   (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
                // L and U may come in any mix, but L alone changes the result, by making the value
                // 32 bits wide in raw data. U is accepted and dropped.
                if (line[i] == 'L' || line[i] == 'l') token.is_long = true;
                ++i;
            }
            // Refuses spellings such as 12ab, which would otherwise split silently into the number
            // 12 and the name ab.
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

// Compares the two paths component by component after resolving dots and links, so /a/bc is not
// taken to lie in /a/b as a plain text prefix test would have it. The file must have at least one
// component more than the folder, hence the folder itself does not count as inside.
bool Inside(const fs::path& folder, const fs::path& file) {
    fs::path f = fs::weakly_canonical(file);
    fs::path d = fs::weakly_canonical(folder);
    auto [d_end, f_it] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return d_end == d.end() && f_it != f.end();
}

// Window, dialog and control style names that dialog templates use; scripts need
// no header for them.
const std::vector<std::pair<const char*, uint32_t>>& StyleNames() {
    // Built once, on the first call, and then shared. The Preprocessor constructor copies each row
    // into its macro table, so an entry added here becomes a predefined name in every script.
    static const std::vector<std::pair<const char*, uint32_t>> kNames = {
        {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
        {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_CONTROLPARENT", 0x10000},
        {"DS_ABSALIGN", 0x01}, {"DS_SYSMODAL", 0x02}, {"DS_3DLOOK", 0x04}, {"DS_FIXEDSYS", 0x08},
        {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
        {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
        {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400},
        {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
        {"BS_BITMAP", 0x80}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_WANTKEYBOARDINPUT", 0x400},
        {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000}, {"LBS_NOSEL", 0x4000},
        {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
        {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
    };
    return kNames;
}

// Reads the script and its includes into tokens, obeying the directives.
class Preprocessor {
  public:
    // The predefined names go into the same table that #define fills. A script can therefore
    // replace or #undef them, and #ifdef sees them as defined.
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
        for (const auto& [name, value] : StyleNames()) {
            Token t;
            t.kind = TokenKind::kNumber;
            t.number = value;
            // Styles are 32-bit values, so they are marked long: WS_POPUP written in an RCDATA
            // body takes four bytes without complaint. The language names above stay unmarked and
            // take two.
            t.is_long = true;
            t.text = std::to_string(value);
            macros_[name] = {t};
        }
    }

    // Appends the file's tokens to the shared list. An #include calls back into this method at the
    // point where it stands, so included tokens fall between those before and after the directive.
    // The from place is the including line, used when the file cannot be opened or is nested too
    // deeply.
    void ReadFile(const fs::path& path, const Place& from, int depth) {
        if (depth > kMaxIncludeDepth) Fail(from, "includes nested too deeply");
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail(from, "cannot open " + path.filename().string());
        // Recorded once the file is open and before its content is looked at, so a file with an
        // error in it still appears among the inputs that Compile reports.
        inputs_.push_back(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = StripComments(buffer.str());
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // byte-order mark
        Place place{path.filename().string(), 0};
        size_t start = 0;
        // Conditions live in one stack shared by all files. Remembering its height at the start
        // lets the check at the end demand that this file leaves it as high as it found it.
        const size_t open_conditions = conditions_.size();
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            ++place.line;
            size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos && line[first] == '#') {
                // Directives are passed on even in a disabled region, since Directive must keep
                // track of nested conditions there. Ordinary lines in such a region are not
                // tokenized at all, so they may hold characters that Tokenize would refuse.
                Directive(line.substr(first + 1), place, path, depth);
            } else if (Active()) {
                Tokenize(line, place, &tokens_);
            }
            if (end == text.size()) break;
        }
        if (conditions_.size() != open_conditions) Fail(place, "#ifdef without #endif");
    }

    // The parser works on this very vector and rewrites it as it expands names, so the tokens no
    // longer match the source once parsing has begun.
    std::vector<Token>& tokens() { return tokens_; }
    std::map<std::string, std::vector<Token>>& macros() { return macros_; }
    std::vector<fs::path>& inputs() { return inputs_; }
    const fs::path& root() const { return root_; }

  private:
    // All enclosing conditions must hold, not just the innermost. An #ifdef that is true inside a
    // disabled outer one therefore enables nothing.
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
        // Dropped before tokenizing, so a disabled region may contain directives that are
        // unsupported or whose text could not be split into tokens.
        if (!conditional && !Active()) return;
        if (word == "include") {
            size_t arg = body.find_first_not_of(" \t", word_end);
            // Tested on the raw text because the angle-bracket form would otherwise fail in
            // Tokenize with a message about an unexpected character instead of this one.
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
            // The body is stored as written, without expanding names in it; Parser::Expand
            // resolves them step by step at each use. A bare #define NAME stores an empty body,
            // which is enough for #ifdef, and a use of such a name simply vanishes.
            macros_[words[1].text] = std::vector<Token>(words.begin() + 2, words.end());
        } else if (name == "undef") {
            if (words.size() != 2) Fail(place, "#undef needs one name");
            macros_.erase(words[1].text);
        } else if (name == "include") {
            if (words.size() != 2 || words[1].kind != TokenKind::kString || words[1].wide)
                Fail(place, "#include needs a quoted file name");
            // Resolved against the folder of the file that holds the directive, whereas the limit
            // checked next is the folder of the main script. An include in a subfolder may thus
            // reach up with .. as long as it stays under the root.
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
    // One entry per open #ifdef or #ifndef, innermost last, true while its current branch is
    // enabled.
    std::vector<bool> conditions_;
    std::vector<fs::path> inputs_;
};

// Memory and load options that scripts may write and that mean nothing here.
bool IsIgnoredOption(const std::string& upper) {
    static const std::set<std::string> kOptions = {
        "DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE", "SHARED", "NONSHARED"};
    return kOptions.contains(upper);
}

// A recursive-descent parser over the preprocessor's tokens, with pos_ as its single position. Run
// calls Statement until the tokens end; Statement reads name and type and picks the method for the
// body, which ends in AddResource. Strings are the exception: they gather in strings_ and become
// resources at the very end. It keeps references into the Preprocessor, which must outlive it.
class Parser {
  public:
    Parser(Preprocessor& pre) : pre_(pre), tokens_(pre.tokens()) {}

    std::vector<xrs::Resource> Run() {
        while (!AtEnd()) Statement();
        // Left until the whole script is read because one block may draw its strings from several
        // STRINGTABLE statements. The inner map hands them over sorted by id. The return below
        // moves resources_ out, so Run is meant for a single call.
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
            {"DIALOG", {kTypeDialog, &Parser::Dialog}},
            {"DIALOGEX", {kTypeDialog, &Parser::DialogEx}},
            {"MENU", {kTypeMenu, &Parser::Menu}},
            {"BITMAP", {kTypeBitmap, &Parser::Bitmap}},
            {"ICON", {kTypeGroupIcon, &Parser::Icon}},
        };
        return kTypes;
    }

    // --- tokens, with defined names expanded ---

    void Expand() {
        // Replaces the name at pos_ by its body and looks again, since the body may start with
        // another defined name. With A defined as B and B as 5, two rounds leave the number 5. The
        // counter ends a circular definition, which would go round for ever. Names later in the
        // body are expanded when pos_ reaches them.
        int guard = 0;
        while (pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::kName) {
            auto it = pre_.macros().find(tokens_[pos_].text);
            // An undefined name is left as it is: it may be a keyword, a resource name or, in an
            // expression, an error that Primary reports.
            if (it == pre_.macros().end()) return;
            if (++guard > kMaxExpansionDepth)
                Fail(tokens_[pos_].place, "definition of " + tokens_[pos_].text + " refers to itself");
            Place use = tokens_[pos_].place;
            std::vector<Token> body = it->second;
            // The copied tokens take the place of the use, so an error points at the line that
            // used the name and not at its #define. This is also why the body is copied first.
            for (Token& t : body) t.place = use;
            tokens_.erase(tokens_.begin() + static_cast<long>(pos_));
            tokens_.insert(tokens_.begin() + static_cast<long>(pos_), body.begin(), body.end());
        }
    }
    bool AtEnd() {
        Expand();
        return pos_ >= tokens_.size();
    }
    // The reference points into tokens_, which Expand may change when a later token is looked at.
    // Callers must copy what they need before they advance and peek again; Next returns a copy for
    // that reason.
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
    // The argument must be in capitals, since the token is folded to capitals before the
    // comparison. Names are expanded first, so a script that defines a keyword as something else
    // hides it here.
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
    // Consumes the end mark if there is one and otherwise leaves the position alone. Body loops
    // use it as their condition and must check AtEnd themselves, because at the end of the tokens
    // it keeps answering false.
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
    // Reads one operand. The signs - and ~ apply to the next operand alone and wrap in 32 bits, so
    // -1 becomes 0xFFFFFFFF; the callers that accept negative numbers recognize them in that form.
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
        // Peek has already expanded any defined name, so a name that arrives here has no
        // definition.
        if (t.kind == TokenKind::kName) Fail(t.place, t.text + " is not defined");
        Fail(t.place, "expected a number");
    }
    // All operators have equal rank and are taken from left to right: 1 | 1 + 1 is (1 | 1) + 1 and
    // gives 2. Results wrap in 32 bits, and one long operand makes the whole result long.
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
    // A negative value does not pass either: -1 is 0xFFFFFFFF at this point and so exceeds the
    // limit. The place is taken before the expression is read, so the error names its start.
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
        // A language id keeps the primary language in the low ten bits and the sublanguage in the
        // six above, which is where the two limits come from. English 0x09 with US 0x01 gives
        // 0x0409.
        return static_cast<uint16_t>((sub << 10) | primary);
    }

    // Options between a statement's keyword and its body; answers its language.
    uint16_t Options() {
        // Starts from the language of the last LANGUAGE statement. A LANGUAGE option found here
        // changes the answer for this one resource and leaves language_ alone. The first word that
        // is no option, such as BEGIN, stays unread for the caller.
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
        // Narrow and wide pieces may be mixed, and since line breaks leave no token the pieces may
        // stand on separate lines. Narrow ones are decoded piece by piece, so each must be valid
        // UTF-8 by itself, including any bytes given with \x.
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
        // STRINGTABLE and LANGUAGE come first because they have no name in front. In anything else
        // the first token is the resource name and the second its type. A numeric type is stored
        // as raw data under that number.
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
        // Peek has expanded defined names by now, so a name still seen here is undefined and
        // serves as the resource's own name. With IDD_MAIN defined as 101 the same spelling ends
        // in Id16 and gives the id 101.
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
        // A one-to-one widening is enough, as Tokenize lets nothing but ASCII into a name token.
        for (char c : text) name += static_cast<char16_t>(c);
        return xrs::FoldName(name);
    }

    void StringTable(const Place&) {
        uint16_t language = Options();
        Open();
        // Tables of the same language share one map, so several STRINGTABLE statements add up, and
        // an id used twice is refused even when the two lie in different statements.
        auto& table = strings_[language];
        while (!Close()) {
            if (AtEnd()) Fail(Peek().place, "STRINGTABLE without END");
            Place place = Peek().place;
            uint16_t id = Id16("string id");
            // The comma between id and text is optional, so the result is ignored on purpose.
            Accept(",");
            std::u16string text = Text();
            if (!table.emplace(id, std::move(text)).second)
                Fail(place, "duplicate string id " + std::to_string(id));
        }
    }

    void AddResource(xrs::ResourceKey type, xrs::ResourceKey name, uint16_t language,
                     std::vector<uint8_t> data, const Place& place) {
        // Type, name and language together identify a resource, so the same name may appear again
        // in another language. The place given is that of the statement's name, which is where a
        // duplicate is reported.
        for (const xrs::Resource& r : resources_)
            if (r.type == type && r.name == name && r.language == language) Fail(place, "duplicate resource");
        resources_.push_back({std::move(type), std::move(name), language, std::move(data)});
    }

    // name RCDATA { numbers, "strings", L-prefixed wide strings } or name RCDATA "file"
    void RawData(const xrs::ResourceKey& name, const Place& place, uint16_t type) {
        uint16_t language = Options();
        std::vector<uint8_t> data;
        // A string straight after the options is a file name; a string inside the body is data.
        // The file is resolved against the main script's folder, even when the statement stands in
        // an include from a subfolder.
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
                    // Low byte first, as Windows stores UTF-16. Neither kind of string gets a
                    // terminator, so a script that wants one must write \0 itself.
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
            // Accepts 0 to 65535 and, as wrapped 32-bit values, -32768 to -1. So -2 is stored as
            // FE FF and 70000 is refused, while 70000L is stored in four bytes as 70 11 01 00.
            if (!v.is_long && v.number > 0xFFFF && v.number < 0xFFFF8000u)
                Fail(at, "value " + std::to_string(v.number) + " does not fit 16 bits (write it with L)");
            for (int i = 0; i < (v.is_long ? 4 : 2); ++i)
                data.push_back(static_cast<uint8_t>(v.number >> (8 * i)));
        }
        AddResource(type, name, language, std::move(data), place);
    }


    // --- dialogs, menus, bitmaps and icons ---

    // A style: terms joined by |, each may be NOT term (which clears its bits).
    static constexpr uint32_t kComboKindBits = 0x3;
    uint32_t Style(uint32_t base) {
        // Starts from the defaults in base and works from left to right. A push button starts at
        // 0x50010000, and NOT WS_TABSTOP takes that to 0x50000000. Unlike in Expression, + and -
        // bind tighter than | here, so that NOT applies to a complete term.
        uint32_t v = base;
        for (;;) {
            bool clear = false;
            if (PeekWord("NOT")) {
                ++pos_;
                clear = true;
            }
            Value t = Primary();
            while (PeekPunct("+") || PeekPunct("-")) {
                const bool plus = Accept("+");
                if (!plus) Accept("-");
                Value r = Primary();
                t.number = plus ? t.number + r.number : t.number - r.number;
            }
            v = clear ? (v & ~t.number) : (v | t.number);
            if (!Accept("|")) return v;
        }
    }
    int16_t Coordinate() {
        Place place = Peek().place;
        Value v = Expression();
        // Read as signed so that a negative position works: -5 arrives as 0xFFFFFFFB and becomes
        // -5 again. Anything outside the 16-bit field of the template is refused rather than cut
        // off.
        const int32_t n = static_cast<int32_t>(v.number);
        if (n < -32768 || n > 32767) Fail(place, "coordinate " + std::to_string(n) + " does not fit 16 bits");
        return static_cast<int16_t>(n);
    }
    void Comma(const char* what) {
        if (!Accept(",")) Fail(Peek().place, std::string("expected , in ") + what);
    }

    // Holds what a template allows in several spots: either a number or a text. For an ordinal the
    // text is unused, and the other way round.
    struct Field {
        bool ordinal = false;
        uint16_t id = 0;
        std::u16string text;
    };
    // One parsed control, kept in this form because the template header needs the number of
    // controls before the first of them can be written.
    struct Control {
        uint32_t help = 0, ex_style = 0, style = 0;
        int16_t x = 0, y = 0, cx = 0, cy = 0;
        uint32_t id = 0;
        Field cls, title;
    };
    // Writes the low 16 bits, low byte first, and ignores the rest. Callers with wider values must
    // cut or check them beforehand.
    static void Put16(std::vector<uint8_t>* b, uint32_t v) {
        b->push_back(static_cast<uint8_t>(v));
        b->push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>* b, uint32_t v) {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }
    static void PutText(std::vector<uint8_t>* b, const std::u16string& t) {
        for (char16_t c : t) Put16(b, c);
        Put16(b, 0);
    }
    static void PutField(std::vector<uint8_t>* b, const Field& f) {
        if (f.ordinal) {
            // The 0xFFFF mark tells a reader that a number follows instead of text. The text id
            // 101 is written as FF FF 65 00; an empty text is just the terminating zero.
            Put16(b, 0xFFFF);
            Put16(b, f.id);
        } else {
            PutText(b, f.text);
        }
    }
    // A control class by keyword or text: the system classes by their atoms.
    static Field ClassField(std::u16string name) {
        static const std::pair<const char16_t*, uint16_t> kAtoms[] = {
            {u"BUTTON", 0x80}, {u"EDIT", 0x81}, {u"STATIC", 0x82}, {u"LISTBOX", 0x83}, {u"SCROLLBAR", 0x84},
            {u"COMBOBOX", 0x85}};
        // The folded form serves for the comparison only. A class that is not in the table keeps
        // the spelling from the script, since it is written out as text.
        const std::u16string folded = xrs::FoldName(name);
        for (const auto& [n, atom] : kAtoms)
            if (folded == n) return {true, atom, u""};
        return {false, 0, std::move(name)};
    }
    Field TitleField() {
        if (Peek().kind == TokenKind::kString) return {false, 0, Text()};
        return {true, Id16("control text id"), u""};
    }

    // One control statement inside a dialog's body.
    Control ControlStatement(bool extended) {
        // One row per shorthand statement: the window class as its atom, the style bits added to
        // the child and visible ones, and whether a text comes first. Statements with false in the
        // last column, such as EDITTEXT, begin directly with the id.
        struct Kind {
            const char* word;
            uint16_t atom;
            uint32_t style;
            bool text;
        };
        static const Kind kKinds[] = {
            {"LTEXT", 0x82, 0x0 | kGroup, true},          {"RTEXT", 0x82, 0x2 | kGroup, true},
            {"CTEXT", 0x82, 0x1 | kGroup, true},          {"PUSHBUTTON", 0x80, 0x0 | kTabStop, true},
            {"DEFPUSHBUTTON", 0x80, 0x1 | kTabStop, true}, {"CHECKBOX", 0x80, 0x2 | kTabStop, true},
            {"AUTOCHECKBOX", 0x80, 0x3 | kTabStop, true}, {"RADIOBUTTON", 0x80, 0x4, true},
            {"AUTORADIOBUTTON", 0x80, 0x9, true},         {"STATE3", 0x80, 0x5 | kTabStop, true},
            {"AUTO3STATE", 0x80, 0x6 | kTabStop, true},   {"GROUPBOX", 0x80, 0x7, true},
            {"EDITTEXT", 0x81, kBorder | kTabStop, false}, {"COMBOBOX", 0x85, 0x1 | kTabStop, false},
            {"LISTBOX", 0x83, 0x1 | kBorder, false},      {"SCROLLBAR", 0x84, 0x0, false},
            {"ICON", 0x82, 0x3, true},
        };
        Token word = Next();
        if (word.kind != TokenKind::kName) Fail(word.place, "expected a control statement");
        const std::string upper = Upper(word.text);
        Control c;
        // The general form names class and style itself and has its own order: text, id, class,
        // style, then the rectangle. The shorthand forms below put the rectangle before an
        // optional style.
        if (upper == "CONTROL") {
            c.title = TitleField();
            Comma("CONTROL");
            c.id = Expression().number;
            Comma("CONTROL");
            if (Peek().kind == TokenKind::kString) {
                c.cls = ClassField(Text());
            } else {
                Token cls = Next();
                if (cls.kind != TokenKind::kName) Fail(cls.place, "expected a control class");
                c.cls = ClassField(ToUtf16Ascii(cls.text));
            }
            Comma("CONTROL");
            // The given style is joined to child and visible, so a script needs NOT WS_VISIBLE to
            // get a hidden control.
            c.style = Style(kChildVisible);
            Comma("CONTROL");
            c.x = Coordinate();
            Comma("CONTROL");
            c.y = Coordinate();
            Comma("CONTROL");
            c.cx = Coordinate();
            Comma("CONTROL");
            c.cy = Coordinate();
            if (Accept(",")) c.ex_style = Style(0);
            // A help id exists in the extended form alone. In a plain DIALOG the comma is left
            // unread, and the next round then fails for lack of a control statement.
            if (extended && Accept(",")) c.help = Expression().number;
            return c;
        }
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds)
            if (upper == k.word) kind = &k;
        if (kind == nullptr) Fail(word.place, "unknown control statement " + word.text);
        c.cls = {true, kind->atom, u""};
        if (kind->text) {
            c.title = TitleField();
            Comma(kind->word);
        }
        c.id = Expression().number;
        Comma(kind->word);
        c.x = Coordinate();
        Comma(kind->word);
        c.y = Coordinate();
        c.style = kChildVisible | kind->style;
        const bool icon = upper == "ICON";
        // An icon may stop after x and y, in which case its size stays zero. For the other
        // statements the size is required, so a missing comma is an error.
        if (!icon || PeekPunct(",")) {
            Comma(kind->word);
            c.cx = Coordinate();
            Comma(kind->word);
            c.cy = Coordinate();
        }
        if (Accept(",")) {
            if (upper == "COMBOBOX") {
                // A given kind (simple, drop-down, drop-down list) replaces the default
                // one rather than joining it: CBS_SIMPLE | CBS_DROPDOWN would be a list.
                uint32_t given = Style(c.style & ~kComboKindBits);
                // If the style names no kind, the default is put back: a combo box with just
                // WS_VSCROLL is still a simple one, with 1 in its low two bits. With CBS_DROPDOWN
                // those bits are 2 and stay so.
                if ((given & kComboKindBits) == 0) given |= c.style & kComboKindBits;
                c.style = given;
            } else {
                c.style = Style(c.style);
            }
        }
        if (Accept(",")) c.ex_style = Style(0);
        if (extended && Accept(",")) c.help = Expression().number;
        return c;
    }

    static std::u16string ToUtf16Ascii(const std::string& text) {
        std::u16string out;
        for (char ch : text) out += static_cast<char16_t>(ch);
        return out;
    }

    void Dialog(const xrs::ResourceKey& name, const Place& place, uint16_t type) { DialogBody(name, place, type, false); }
    void DialogEx(const xrs::ResourceKey& name, const Place& place, uint16_t type) { DialogBody(name, place, type, true); }

    // name DIALOG[EX] x, y, cx, cy [, help] options BEGIN controls END
    void DialogBody(const xrs::ResourceKey& name, const Place& place, uint16_t type, bool extended) {
        uint16_t language = Options();
        const int16_t x = Coordinate();
        Comma("DIALOG");
        const int16_t y = Coordinate();
        Comma("DIALOG");
        const int16_t cx = Coordinate();
        Comma("DIALOG");
        const int16_t cy = Coordinate();
        uint32_t help = 0;
        if (extended && Accept(",")) help = Expression().number;
        uint32_t style = 0x80000000 | kBorder | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
        uint32_t ex_style = 0;
        bool has_font = false, has_caption = false;
        uint16_t point = 0, weight = 0;
        uint8_t italic = 0, charset = 1;
        std::u16string face, caption;
        Field menu, cls;
        // The options may come in any order, and a repeated one replaces the earlier value. The
        // loop stops at the first word it does not know, normally BEGIN, which Open then reads.
        for (;;) {
            const Token& t = Peek();
            if (t.kind != TokenKind::kName) break;
            const std::string word = Upper(t.text);
            if (word == "STYLE") {
                ++pos_;
                // Starts from zero, so a STYLE option replaces the default popup, border and
                // system menu bits instead of adding to them.
                style = Style(0);
            } else if (word == "EXSTYLE") {
                ++pos_;
                ex_style = Style(0);
            } else if (word == "CAPTION") {
                ++pos_;
                caption = Text();
                has_caption = true;
            } else if (word == "FONT") {
                ++pos_;
                point = Id16("font size");
                Comma("FONT");
                face = Text();
                has_font = true;
                if (extended && Accept(",")) {
                    weight = Id16("font weight");
                    if (Accept(",")) italic = static_cast<uint8_t>(Expression().number != 0);
                    if (Accept(",")) charset = static_cast<uint8_t>(Expression().number);
                }
            } else if (word == "CLASS") {
                ++pos_;
                cls = {false, 0, Text()};
            } else if (word == "MENU") {
                ++pos_;
                xrs::ResourceKey key = ResourceName();
                if (const uint16_t* id = std::get_if<uint16_t>(&key)) menu = {true, *id, u""};
                else menu = {false, 0, std::get<std::u16string>(key)};
            } else if (word == "LANGUAGE") {
                ++pos_;
                language = LanguageArguments();
            } else if (word == "CHARACTERISTICS" || word == "VERSION") {
                ++pos_;
                (void)Expression();
            } else if (IsIgnoredOption(word)) {
                ++pos_;
            } else {
                break;
            }
        }
        // Done after the loop because a STYLE that follows CAPTION or FONT would wipe these bits.
        // The font bit must agree with the data: readers take it as the sign that the font fields
        // below are present.
        if (has_caption) style |= 0x00C00000;  // WS_CAPTION
        if (has_font) style |= 0x40;           // DS_SETFONT
        Open();
        std::vector<Control> controls;
        while (!Close()) {
            if (AtEnd()) Fail(Peek().place, "DIALOG without END");
            controls.push_back(ControlStatement(extended));
            if (controls.size() > 0xFFFF) Fail(Peek().place, "too many controls");
        }
        std::vector<uint8_t> b;
        if (extended) {
            // The version 1 and the 0xFFFF mark identify the extended template. In a plain one
            // these four bytes are the style. The extended form also puts the extended style
            // before the style, the reverse of the plain order.
            Put16(&b, 1);
            Put16(&b, 0xFFFF);
            Put32(&b, help);
            Put32(&b, ex_style);
            Put32(&b, style);
        } else {
            Put32(&b, style);
            Put32(&b, ex_style);
        }
        Put16(&b, static_cast<uint32_t>(controls.size()));
        for (int16_t v : {x, y, cx, cy}) Put16(&b, static_cast<uint16_t>(v));
        // A single zero word means that no menu is given, and likewise no class in the next field.
        // Both fields are present in either case, since a reader walks through them in order.
        if (menu.ordinal || !menu.text.empty()) PutField(&b, menu);
        else Put16(&b, 0);
        if (cls.ordinal || !cls.text.empty()) PutField(&b, cls);
        else Put16(&b, 0);
        PutText(&b, caption);
        if (has_font) {
            Put16(&b, point);
            if (extended) {
                Put16(&b, weight);
                b.push_back(italic);
                b.push_back(charset);
            }
            PutText(&b, face);
        }
        for (const Control& c : controls) {
            while (b.size() % 4) b.push_back(0);
            if (extended) {
                Put32(&b, c.help);
                Put32(&b, c.ex_style);
                Put32(&b, c.style);
            } else {
                Put32(&b, c.style);
                Put32(&b, c.ex_style);
            }
            for (int16_t v : {c.x, c.y, c.cx, c.cy}) Put16(&b, static_cast<uint16_t>(v));
            if (extended) Put32(&b, c.id);
            else Put16(&b, c.id & 0xFFFF);
            PutField(&b, c.cls);
            PutField(&b, c.title);
            // The count of extra bytes for the control's creation, which must be there even when
            // it is zero.
            Put16(&b, 0);  // no creation data
        }
        AddResource(type, name, language, std::move(b), place);
    }

    // name MENU BEGIN POPUP "text" BEGIN MENUITEM "text", id [, GRAYED ...] END END
    void MenuLevel(std::vector<uint8_t>* b, int depth) {
        // The top level is 0, so popups may nest eight deep below it. This bounds the recursion
        // whatever the script contains.
        if (depth > 8) Fail(Peek().place, "menus nested too deeply");
        Open();
        struct Entry {
            uint16_t flags;
            uint16_t id;
            std::u16string text;
            std::vector<uint8_t> inner;
        };
        // The level is gathered before anything is written, as the last entry carries an end flag
        // and it is not known to be the last until the closing END.
        std::vector<Entry> entries;
        while (!Close()) {
            if (AtEnd()) Fail(Peek().place, "MENU without END");
            Token word = Next();
            const std::string upper = word.kind == TokenKind::kName ? Upper(word.text) : "";
            Entry e{0, 0, u"", {}};
            if (upper == "MENUITEM") {
                if (PeekWord("SEPARATOR")) {
                    // A separator is an entry with no flags, id 0 and an empty text, which is what
                    // e already holds.
                    ++pos_;
                } else {
                    e.text = Text();
                    Comma("MENUITEM");
                    e.id = Id16("menu id");
                    while (Accept(",")) {
                        Token option = Next();
                        const std::string o = Upper(option.text);
                        if (o == "GRAYED") e.flags |= 0x1;
                        else if (o == "INACTIVE") e.flags |= 0x2;
                        else if (o == "CHECKED") e.flags |= 0x8;
                        else Fail(option.place, "unknown menu option " + option.text);
                    }
                }
            } else if (upper == "POPUP") {
                e.flags |= 0x10;
                e.text = Text();
                MenuLevel(&e.inner, depth + 1);
            } else {
                Fail(word.place, "expected MENUITEM or POPUP");
            }
            entries.push_back(std::move(e));
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // 0x80 marks the last entry of a level, and it is how a reader knows where the level
            // ends. A popup in last position thus gets 0x10 | 0x80 = 0x90.
            Put16(b, e.flags | (i + 1 == entries.size() ? 0x80 : 0));
            // A popup has no id in the binary form; its text is followed directly by the entries
            // of its own level, already encoded in inner.
            if (!(e.flags & 0x10)) Put16(b, e.id);
            PutText(b, e.text);
            b->insert(b->end(), e.inner.begin(), e.inner.end());
        }
    }
    void Menu(const xrs::ResourceKey& name, const Place& place, uint16_t type) {
        uint16_t language = Options();
        std::vector<uint8_t> b;
        // The menu header: version 0 and no extra header bytes before the first entry.
        Put16(&b, 0);
        Put16(&b, 0);
        MenuLevel(&b, 0);
        AddResource(type, name, language, std::move(b), place);
    }

    std::vector<uint8_t> DataFile(const char* what) {
        if (Peek().kind != TokenKind::kString) Fail(Peek().place, std::string(what) + " needs a file name");
        // Resolves the name against the main script's folder and records the file among the inputs
        // once it is open. A wide string is refused, because its text lies in units and bytes is
        // empty.
        Token file = Next();
        fs::path path = pre_.root() / file.bytes;
        if (file.wide || !Inside(pre_.root(), path))
            Fail(file.place, "data file " + file.bytes + " is outside the script's folder");
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail(file.place, "cannot open data file " + file.bytes);
        pre_.inputs().push_back(path);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
        // Reads four bytes, low byte first. The caller must make sure that at + 3 lies inside the
        // data. The top byte is widened to unsigned before the shift, since in a plain int it
        // could run into the sign bit.
        return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
    }

    // name BITMAP "file.bmp": the resource keeps the DIB without its file header.
    void Bitmap(const xrs::ResourceKey& name, const Place& place, uint16_t type) {
        uint16_t language = Options();
        Place at = Peek().place;
        std::vector<uint8_t> data = DataFile("BITMAP");
        // The size test comes first so that the later reads stay inside the data. The 14 bytes are
        // the file header; at offset 14 the information header begins with its own size, of which
        // 12 is the smallest known form.
        if (data.size() < 14 + 40 || data[0] != 'B' || data[1] != 'M' || Le32(data, 14) < 12)
            Fail(at, "not a bitmap file");
        data.erase(data.begin(), data.begin() + 14);
        AddResource(type, name, language, std::move(data), place);
    }

    // name ICON "file.ico": one RT_ICON per image and the RT_GROUP_ICON that lists them.
    void Icon(const xrs::ResourceKey& name, const Place& place, uint16_t type) {
        uint16_t language = Options();
        Place at = Peek().place;
        std::vector<uint8_t> data = DataFile("ICON");
        // The file starts with a reserved zero word, the type 1 for icons and the number of
        // images, followed by 16 bytes for each image.
        if (data.size() < 6 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0) Fail(at, "not an icon file");
        const size_t count = data[4] | (data[5] << 8);
        if (count == 0 || data.size() < 6 + count * 16) Fail(at, "not an icon file");
        // The list resource opens with the same six bytes as the file, so they are rebuilt here
        // with the same count.
        std::vector<uint8_t> group = {0, 0, 1, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
        for (size_t i = 0; i < count; ++i) {
            // Entries lie 16 bytes apart after the six-byte header: the first at 6, the second at
            // 22. Within each, the size is at 8 and the file offset at 12.
            const size_t e = 6 + i * 16;
            const uint32_t size = Le32(data, e + 8), offset = Le32(data, e + 12);
            // Written as a subtraction behind the first test, because offset + size could wrap in
            // 32 bits and slip past a plain comparison.
            if (offset > data.size() || size > data.size() - offset) Fail(at, "icon image runs past the file");
            const uint16_t id = ++next_icon_id_;
            AddResource(kTypeIcon, id, language,
                        std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + size), place);
            // Twelve bytes are taken over unchanged, and the four-byte file offset that ends the
            // entry is replaced by the two-byte id of the image resource. An entry therefore
            // shrinks from 16 to 14 bytes.
            group.insert(group.end(), data.begin() + static_cast<long>(e), data.begin() + static_cast<long>(e) + 12);
            Put16(&group, id);
        }
        AddResource(type, name, language, std::move(group), place);
    }

    // Counts across the whole script, not per icon statement, so the images of two icons get
    // different ids. The first one handed out is 1.
    uint16_t next_icon_id_ = 0;

    Preprocessor& pre_;
    std::vector<Token>& tokens_;
    size_t pos_ = 0;
    Token end_;
    // The current language, changed by LANGUAGE statements and used by the resources after them.
    // It starts as 0, the neutral language.
    uint16_t language_ = 0;
    std::map<uint16_t, std::map<uint16_t, std::u16string>> strings_;  // language -> id -> text
    std::vector<xrs::Resource> resources_;
};

// The read step must finish before the parser starts, since the parser walks the complete token
// list. A CompileError from either ends up in result.error, and ok is set only once Run has
// returned.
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
    // Filled in after a failure too, so the caller learns which files were read up to the error.
    result.inputs = pre.inputs();
    return result;
}

std::string Describe(const xrs::ResourceKey& key) {
    if (const uint16_t* id = std::get_if<uint16_t>(&key)) return std::to_string(*id);
    std::string out = "\"";
    // Non-ASCII units show as a question mark, so this text is for display and cannot be turned
    // back into the key.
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
            // Six characters and the terminator fit, as a unit never needs more than four
            // hexadecimal digits. The fixed four digits match what LexString reads in a wide
            // string.
            char buffer[8];
            snprintf(buffer, sizeof(buffer), "\\x%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

}  // namespace

CompileResult CompileScript(const fs::path& script) {
    // A bare file name has an empty parent path; the dot gives Inside and the data file lookups a
    // real folder to work with.
    fs::path folder = script.parent_path().empty() ? fs::path(".") : script.parent_path();
    return Compile(
        [&](Preprocessor& pre) {
            pre.ReadFile(script, Place{script.filename().string(), 0}, 0);
        },
        folder);
}

bool ListContainer(const std::vector<uint8_t>& bytes, std::string* listing, std::string* error) {
    // On failure the function returns before touching listing, and error is left to what
    // ReadContainer put there.
    std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(bytes, error);
    if (!entries) return false;
    std::ostringstream out;
    for (const xrs::Entry& e : *entries) {
        out << "type " << Describe(e.type) << " name " << Describe(e.name) << " language 0x" << std::hex
            << e.language << std::dec << " size " << e.size << "\n";
        const uint16_t* type = std::get_if<uint16_t>(&e.type);
        const uint16_t* block = std::get_if<uint16_t>(&e.name);
        // Block numbers start at 1 and are reduced by one to get string ids, so a block 0 is
        // skipped here to keep that subtraction from going below zero.
        if (type && *type == xrs::kTypeString && block && *block > 0) {
            for (uint32_t i = 0; i < xrs::kStringsPerBlock; ++i) {
                std::optional<std::u16string_view> text =
                    xrs::StringInBlock(bytes.data() + e.offset, e.size, i);
                if (!text) {
                    out << "  malformed string block\n";
                    break;
                }
                // Empty slots are left out. The id is rebuilt from block and position: with 16
                // strings per block, as Windows has it, block 7 and position 4 give 6 * 16 + 4 =
                // 100.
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
