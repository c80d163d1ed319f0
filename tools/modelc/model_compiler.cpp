// The model compiler: builds each record's bytes first (records hold no absolute
// offsets), then lays out header, sections, directory, kind tables and records and
// fills in the offsets. Texts go to the ANSI code page through iconv.
#include "model_compiler.h"

#include <iconv.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace kelv::modelc {
namespace {

// ---- layout of the model data file ------------------------------------------------

constexpr size_t kHeaderSize = 224;
// The offsets serve only the static_assert in Header; the bytes are placed by writing the fields
// in order. The title ends at 64 and the version at 88, four zero bytes fill 88-91, and the format
// version takes 92-95, just before the model name at 96.
constexpr size_t kTitleOffset = 0, kTitleSize = 64;
constexpr size_t kVersionOffset = 64, kVersionSize = 24;
constexpr size_t kFormatVersionOffset = 92;
constexpr size_t kModelNameOffset = 96, kModelNameSize = 64;
constexpr size_t kLinkedNameOffset = 160, kLinkedNameSize = 64;
constexpr int kSectionCount = 42;
// File byte of a kind-table entry: 2 when the record lies in the same file as the table, which
// also holds for the linked file's own tables. The value 1 appears only in the main file, for
// records stored in the linked file.
constexpr uint8_t kFileMain = 2;
constexpr uint8_t kFileLinked = 1;

// Section layout: element count (0 = 16-bit count prefix) and element size (0 = each
// element starts with its 16-bit byte size).
struct SectionShape {
    // The table uses only 0 and 1 here. Sections() takes 1 as a single element without a count and
    // treats the rest as a counted list.
    uint16_t count;
    uint16_t size;
};
// The index is the section number, so the order of rows is part of the format. A section missing
// from the source still takes space: {1, 4} gives four zero bytes, {1, 0} a zero 16-bit length and
// {0, 2} a zero count. A {0, 2} list of three numbers takes 2 + 3 * 2 = 8 bytes.
constexpr SectionShape kSections[kSectionCount] = {
    {1, 4},  // 0  byte size S of sections 1-41
    {1, 2},  // 1  model picture id
    {1, 4},  // 2
    {0, 2},  // 3
    {1, 2},  // 4
    {1, 1},  // 5  colour class
    {1, 4},  // 6  glyph download memory
    {1, 1},  // 7
    {1, 4},  // 8
    {1, 4},  // 9
    {1, 2},  // 10
    {1, 4},  // 11
    {1, 4},  // 12 installable option bits
    {1, 0},  // 13 colour profile file name
    {0, 1},  // 14
    {1, 4},  // 15
    {1, 2},  // 16
    {1, 0},  // 17 user-interface string 0
    {1, 0},  // 18
    {1, 0},  // 19
    {1, 0},  // 20
    {1, 0},  // 21
    {1, 0},  // 22 user-interface string 5
    {1, 1},  // 23 device class
    {1, 2},  // 24
    {1, 2},  // 25
    {1, 4},  // 26 capability word 0
    {0, 2},  // 27
    {0, 0},  // 28
    {1, 0},  // 29 document opened by a button
    {1, 0},  // 30 registry base key 0
    {1, 0},  // 31
    {1, 0},  // 32
    {1, 0},  // 33 registry base key 1
    {0, 2},  // 34
    {0, 0},  // 35 string module file names
    {0, 0},  // 36 user-interface strings 6-11, 14-22, 24, 25
    {1, 0},  // 37
    {1, 0},  // 38
    {0, 4},  // 39 capability words 1 and 2
    {1, 2},  // 40
    {1, 2},  // 41
};

// Record kinds in directory order.
constexpr std::array<uint16_t, 23> kKindOrder = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12, 13,
                                                 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};
// One byte, a 16-bit number and a 32-bit offset. Directory entries (kind, count, table offset) and
// kind-table entries (file byte, id, record offset) share this size.
constexpr size_t kDirectoryEntrySize = 7;
// A 32-bit length, a 16-bit count and 23 entries of 7 bytes: 4 + 2 + 161 = 167 bytes. The stored
// length leaves out its own four bytes and is therefore 163.
constexpr size_t kDirectorySize = 4 + 2 + kKindOrder.size() * kDirectoryEntrySize;

// ---- errors and byte sink ---------------------------------------------------------

struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the compile from any depth; CompileModel catches the exception and turns its text into the
// result's error. Being noreturn, it lets callers go on without a dummy return value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw CompileError(where + ": " + what);
}

// A growing byte buffer for all output. Integers are cut to the width written without a check, so
// range tests belong to the caller. Negative numbers arrive as two's complement: le16 of -2 stores
// FE FF.
class Sink {
  public:
    void u8(uint64_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void le16(uint64_t v) {
        u8(v);
        u8(v >> 8);
    }
    void le32(uint64_t v) {
        le16(v);
        le16(v >> 16);
    }
    // The only big-endian writer, used for the format version in the header: 0x2000 becomes 00 00
    // 20 00.
    void be32(uint64_t v) {
        u8(v >> 24);
        u8(v >> 16);
        u8(v >> 8);
        u8(v);
    }
    void bytes(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Overwrites four bytes that must already be in the buffer; it does not extend it. Callers
    // reserve the place with zeros first and patch it once the offset is known.
    void patch_le32(size_t at, uint64_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& data() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// ---- YAML helpers -------------------------------------------------------------------

// A node that is present and not null (a missing key and `~` are alike).
bool Has(const YAML::Node& n) {
    // The truth test has to come first: yaml-cpp throws when the type of a node from a failed
    // lookup is asked for.
    return n && !n.IsNull();
}

std::string Where(const YAML::Node& n, const std::string& what) {
    return "line " + std::to_string(n.Mark().line + 1) + " (" + what + ")";
}

// Base 0 lets the source write 0x10 for 16, and a leading zero means octal, so 010 is 8. The whole
// text must be used up: "12x", an empty text and a number beyond 64 bits are all refused.
int64_t Int(const YAML::Node& n, const std::string& what) {
    if (!n.IsScalar()) Fail(Where(n, what), "a number is needed");
    const std::string s = n.Scalar();
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || errno != 0) Fail(Where(n, what), "not a number: " + s);
    return v;
}

// Both limits are included. This is the range check the Sink writers rely on.
int64_t IntIn(const YAML::Node& n, const std::string& what, int64_t lo, int64_t hi) {
    int64_t v = Int(n, what);
    if (v < lo || v > hi) Fail(Where(n, what), "out of range: " + std::to_string(v));
    return v;
}

// Only a missing key gives the fallback. A key that is present with a null value goes on to Int
// and fails there as not being a number. The fallback itself is not checked against the limits.
int64_t Opt(const YAML::Node& map, const char* key, int64_t fallback, int64_t lo, int64_t hi) {
    const YAML::Node n = map[key];
    return n ? IntIn(n, key, lo, hi) : fallback;
}

// The range covers signed and unsigned 16-bit numbers, so the source may write either form: -1 and
// 65535 both end up as FF FF.
uint16_t U16(const YAML::Node& map, const char* key, int64_t fallback = 0) {
    return static_cast<uint16_t>(Opt(map, key, fallback, -32768, 65535));
}
// The 8-bit counterpart: -1 and 255 both give FF.
uint8_t U8(const YAML::Node& map, const char* key, int64_t fallback = 0) {
    return static_cast<uint8_t>(Opt(map, key, fallback, -128, 255));
}

// White space is dropped before pairing, so long data can be split over lines and grouped freely:
// "0A 1b" and "0A1B" both give the bytes 0A 1B.
std::vector<uint8_t> Hex(const YAML::Node& n, const std::string& what) {
    std::string s;
    for (char c : n.Scalar())
        if (!std::isspace(static_cast<unsigned char>(c))) s += c;
    if (s.size() % 2 != 0) Fail(Where(n, what), "hex text of odd length");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        char* end = nullptr;
        std::string pair = s.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        // strtol stops at the first character it cannot use, so an end that is not the end of the
        // pair means a bad digit.
        if (*end != '\0') Fail(Where(n, what), "bad hex digits " + pair);
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// ---- the compiler -------------------------------------------------------------------

struct RecordOut {
    // Selects the kind table that lists the record. It is not stored in the record's own bytes,
    // unlike the id.
    uint16_t kind;
    uint16_t id;
    // True when the bytes go into the linked file. Layout compares this with the file it is
    // building to choose between placing the record and only pointing to it.
    bool linked;
    std::vector<uint8_t> bytes;  // the whole record, length word included
};

// What a text or value needs to know about the file that holds it. Module numbers and array names
// are local to a file, so a record must be built with the state of its own file, as chosen by
// FileOf.
struct FileState {
    bool linked = false;
    std::vector<std::string> module_files;   // section 35
    std::map<std::string, uint16_t> arrays;  // array name -> position in this file's kind-20 table
};

// Holds the state of one compile. Run fixes the order: string modules first, because texts are
// checked against them, then all records, then the linked file, and the main file last, because it
// stores offsets into the linked one.
class Compiler {
  public:
    explicit Compiler(const YAML::Node& root) : root_(root) {}
    CompileResult Run();

  private:
    std::vector<uint8_t> Ansi(const std::string& utf8, const std::string& what) const;
    std::vector<uint8_t> FixedText(const YAML::Node& n, const char* key, size_t size);
    void Text(Sink& s, const YAML::Node& n, const FileState& f, const std::string& what);
    std::vector<uint8_t> TextBytes(const YAML::Node& n, const FileState& f, const std::string& what);
    void Value(Sink& s, const YAML::Node& n, const FileState& f);
    void Test(Sink& s, const YAML::Node& n, const FileState& f);
    void IdList(Sink& s, const YAML::Node& n, const std::string& what);
    template <class Fn>
    void List(Sink& s, const YAML::Node& n, Fn element);
    void Conditions(Sink& s, const YAML::Node& n, const FileState& f);
    // Not const: a list of four numbers makes it reserve an id and queue a size record.
    uint16_t SizeRef(const YAML::Node& n, const std::string& what);

    void Header(Sink& s, const YAML::Node& src, const std::string& linked_name);
    void Sections(Sink& s, const YAML::Node& src, FileState& f);
    void StringModules(const YAML::Node& src, FileState& f);
    void Records();
    void Emit(uint16_t kind, uint16_t id, bool linked, Sink& body);
    std::vector<uint8_t> Layout(Sink& head, bool linked);
    // Everything but the exact word "linked" means the main file, a missing key included.
    // CheckLinkedPlacement has to run first to catch a record meant for a linked file that does
    // not exist.
    const FileState& FileOf(const YAML::Node& rec) const {
        return (rec["file"] && rec["file"].Scalar() == "linked") ? linked_ : main_;
    }
    void CheckLinkedPlacement(const YAML::Node& rec) const {
        if (rec["file"] && rec["file"].Scalar() == "linked" && !has_linked_)
            Fail(Where(rec, "file"), "record placed in the linked file but the model has none");
    }

    std::vector<uint8_t> FontMetrics(const YAML::Node& m);

    YAML::Node root_;
    std::string code_page_ = "CP1252";
    FileState main_;
    FileState linked_;
    bool has_linked_ = false;
    uint32_t format_version_ = 0;
    uint32_t linked_format_version_ = 0;
    // Layout stores pointers to these elements, and linked_offsets_ keeps them from one Layout
    // call to the next. Nothing may be added once the first Layout has run, since growth would
    // move the elements.
    std::vector<RecordOut> records_;
    // Starts at 1 because SizeRef returns 0 for a missing size. Records() raises it above the
    // explicit ids before the first SizeRef call.
    uint16_t next_size_id_ = 1;
    // Sizes made by SizeRef, as id and four numbers. They wait here until the end of Records(),
    // which emits them as kind 17.
    std::vector<std::pair<uint16_t, std::array<int16_t, 4>>> auto_sizes_;
    std::vector<OutputFile> rc_files_;
    // Where each record of the linked file starts in that file. The linked Layout fills it and the
    // main Layout reads it.
    std::map<const RecordOut*, size_t> linked_offsets_;
};

// Converts without a terminating NUL; callers add one or pad the field themselves. A character
// that the code page lacks stops the compile instead of being replaced.
std::vector<uint8_t> Compiler::Ansi(const std::string& utf8, const std::string& what) const {
    iconv_t cd = iconv_open(code_page_.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) Fail(what, "unknown code page " + code_page_);
    std::string in = utf8;
    // Four output bytes for each input byte plus eight spare, so that a single iconv call suffices
    // and no loop has to enlarge the buffer.
    std::vector<char> out(in.size() * 4 + 8);
    char* inp = in.data();
    size_t inleft = in.size();
    char* outp = out.data();
    size_t outleft = out.size();
    size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    // The descriptor is closed before the result is tested because Fail throws and would skip a
    // later close.
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) Fail(what, "text \"" + utf8 + "\" has no form in " + code_page_);
    return std::vector<uint8_t>(out.data(), outp);
}

// Returns exactly size bytes, padded with zeros, or all zeros when the key is missing. The text
// must be shorter than the field so that one zero remains: a 64-byte field takes at most 63 bytes.
// Unlike Text, the bytes are stored uncomplemented.
std::vector<uint8_t> Compiler::FixedText(const YAML::Node& n, const char* key, size_t size) {
    std::vector<uint8_t> field(size, 0);
    if (!n[key]) return field;
    std::vector<uint8_t> b = Ansi(n[key].Scalar(), Where(n[key], key));
    if (b.size() >= size) Fail(Where(n[key], key), "longer than " + std::to_string(size - 1) + " bytes");
    std::copy(b.begin(), b.end(), field.begin());
    return field;
}

// The n bytes of a text field: complemented ANSI text with its NUL, or a module
// reference (complemented fallback text, then module, string id and a zero byte).
std::vector<uint8_t> Compiler::TextBytes(const YAML::Node& n, const FileState& f, const std::string& what) {
    // A missing text and an empty one differ: null gives no bytes at all, while a quoted empty
    // string gives one byte FF, the complemented NUL.
    if (!Has(n)) return {};
    std::string fallback;
    std::optional<std::pair<uint16_t, uint16_t>> ref;
    if (n.IsMap()) {
        if (n["text"]) fallback = n["text"].Scalar();
        if (n["module"]) {
            uint16_t module = static_cast<uint16_t>(IntIn(n["module"], what, 0, 65535));
            uint16_t id = static_cast<uint16_t>(IntIn(n["id"], what, 0, 65535));
            // Numbers from 2 up are positions in this file's module list, counted from 1, so
            // module 2 needs at least two named modules. Modules 0 and 1 are accepted without
            // being in the list.
            if (module >= 2 && module > f.module_files.size())
                Fail(Where(n, what), "module " + std::to_string(module) + " is not named in this file");
            ref = {module, id};
        }
        if (n["raw"]) return Hex(n["raw"], what);  // stored bytes as they are (odd cases)
    } else {
        fallback = n.Scalar();
    }
    std::vector<uint8_t> b = Ansi(fallback, Where(n, what));
    b.push_back(0);
    // The NUL is complemented with the rest, so the text ends in FF: "AB" is stored as BE BD FF.
    for (auto& c : b) c = static_cast<uint8_t>(~c);
    // The reference is added after the complement step and so stays plain. Module 2 with string id
    // 258 adds 02 00 02 01 00.
    if (ref) {
        b.push_back(static_cast<uint8_t>(ref->first));
        b.push_back(static_cast<uint8_t>(ref->first >> 8));
        b.push_back(static_cast<uint8_t>(ref->second));
        b.push_back(static_cast<uint8_t>(ref->second >> 8));
        b.push_back(0);
    }
    // The length goes into a 16-bit word in Text, Value and the face lists, where a longer text
    // would be cut to a wrong count.
    if (b.size() > 0xFFFF) Fail(Where(n, what), "text too long");
    return b;
}

// A 16-bit byte count followed by the bytes. A missing text becomes a bare zero count, so the
// fields after it keep their order.
void Compiler::Text(Sink& s, const YAML::Node& n, const FileState& f, const std::string& what) {
    std::vector<uint8_t> b = TextBytes(n, f, what);
    s.le16(b.size());
    s.bytes(b);
}

// A `ModelValue`: 8-bit type, 16-bit length, data.
void Compiler::Value(Sink& s, const YAML::Node& n, const FileState& f) {
    if (!n.IsMap() || !n["type"]) Fail(Where(n, "value"), "a value needs a type");
    static const std::map<std::string, int> kTypes = {{"onoff", 1}, {"i16", 2},    {"u16", 3}, {"i32", 4},
                                                      {"u32", 5},   {"string", 6}, {"f32", 7}, {"byte", 8},
                                                      {"int", 10},  {"array", 128}};
    const YAML::Node t = n["type"];
    int type = 0;
    // A type that is not one of the names is read as a number from 0 to 255. Types without a case
    // below, such as 9, take their data as hex text.
    auto named = kTypes.find(t.Scalar());
    type = named != kTypes.end() ? named->second : static_cast<int>(IntIn(t, "type", 0, 255));
    const YAML::Node v = n["value"];
    Sink d;
    // Without a value the data stays empty, and the type is followed by length 0.
    if (v) {
        switch (type) {
            case 1:
                d.u8(IntIn(v, "value", 0, 255));
                break;
            case 2:
            // Types 2 and 3 share one range, so a number may be written signed or unsigned under
            // either type; the stored bytes are the same.
            case 3:
                d.le16(IntIn(v, "value", -32768, 65535));
                break;
            case 4:
            case 5:
            case 10:
                d.le32(IntIn(v, "value", INT32_MIN, UINT32_MAX));
                break;
            case 8:
                d.u8(IntIn(v, "value", -128, 255));
                break;
            case 7: {
                float fv = std::strtof(v.Scalar().c_str(), nullptr);
                uint32_t bits;
                static_assert(sizeof bits == sizeof fv);
                // Copying the bits is the defined way to see a float as an integer. 1.0 has the
                // bits 3F800000 and is stored as 00 00 80 3F.
                std::memcpy(&bits, &fv, sizeof bits);
                d.le32(bits);
                break;
            }
            case 6:
                // The value's own 16-bit length is the only one here, so TextBytes is used and not
                // Text, which would put a second length in front.
                d.bytes(TextBytes(v, f, "value"));
                break;
            case 128: {
                // Values refer to an array by its position in the file's own table, counted from
                // 1. The names are gathered early in Records(), so an array may stand anywhere in
                // the source.
                auto a = f.arrays.find(v.Scalar());
                if (a == f.arrays.end())
                    Fail(Where(v, "value"), "no array named " + v.Scalar() + " in the same file");
                d.le16(a->second);
                break;
            }
            default:
                d.bytes(Hex(v, "value"));
                break;
        }
    }
    if (n["length"]) {  // an explicit stored length (odd cases)
        // The given length is written as it is; the data is neither cut nor padded to match it.
        s.u8(type);
        s.le16(IntIn(n["length"], "length", 0, 65535));
        s.bytes(d.data());
        return;
    }
    s.u8(type);
    s.le16(d.size());
    s.bytes(d.data());
}

// `ModelTest`: 16-bit first word, 8-bit code, 16-bit item, value.
void Compiler::Test(Sink& s, const YAML::Node& n, const FileState& f) {
    // Missing fields are written as zero. A test without a value takes 2 + 1 + 2 + 3 = 8 bytes,
    // the last three being type 0 and length 0.
    s.le16(U16(n, "first"));
    s.u8(U8(n, "code"));
    s.le16(U16(n, "item"));
    if (n["value"])
        Value(s, n["value"], f);
    else {
        s.u8(0);
        s.le16(0);
    }
}

// A list: 32-bit byte length of the rest, 16-bit count, the elements.
template <class Fn>
void Compiler::List(Sink& s, const YAML::Node& n, Fn element) {
    // The elements go into a sink of their own because the byte length stands in front of them. It
    // counts the 16-bit count too: two 16-bit ids give length 6, count 2 and four bytes of ids, 10
    // bytes in all.
    Sink body;
    // A missing or null list is written as an empty one, with length 2 and count 0. A scalar or a
    // map in its place is an error.
    size_t count = (Has(n) && n.IsSequence()) ? n.size() : 0;
    if (Has(n) && !n.IsSequence()) Fail(Where(n, "list"), "a list is needed");
    if (count > 0xFFFF) Fail(Where(n, "list"), "too many elements");
    body.le16(count);
    for (size_t i = 0; i < count; ++i) element(body, n[i]);
    s.le32(body.size());
    s.bytes(body.data());
}

void Compiler::IdList(Sink& s, const YAML::Node& n, const std::string& what) {
    List(s, n, [&](Sink& b, const YAML::Node& e) { b.le16(IntIn(e, what, 0, 65535)); });
}

// Each element is a test followed by one combinator byte, 1 unless the source says otherwise.
// Plain test lists, as in the rules, lack that byte, so the two forms cannot be swapped.
void Compiler::Conditions(Sink& s, const YAML::Node& n, const FileState& f) {
    List(s, n, [&](Sink& b, const YAML::Node& e) {
        Test(b, e, f);
        b.u8(U8(e, "combinator", 1));
    });
}

// A kind-17 reference: an id, or four numbers that become a new size record.
uint16_t Compiler::SizeRef(const YAML::Node& n, const std::string& what) {
    // 0 stands for "no size". It is also why generated ids never start below 1.
    if (!n) return 0;
    if (n.IsScalar()) return static_cast<uint16_t>(IntIn(n, what, 0, 65535));
    if (!n.IsSequence() || n.size() != 4) Fail(Where(n, what), "four numbers (two points) are needed");
    std::array<int16_t, 4> p{};
    for (size_t i = 0; i < 4; ++i) p[i] = static_cast<int16_t>(IntIn(n[i], what, -32768, 32767));
    // Each list gets a record of its own, even if the same four numbers were used before. Only the
    // id is returned; the record itself is emitted at the end of Records().
    uint16_t id = next_size_id_++;
    auto_sizes_.push_back({id, p});
    return id;
}

// Needs an empty sink, since the size check at the end compares the total with kHeaderSize.
// FixedText returns full-width fields, so the order of the calls alone fixes the offsets.
void Compiler::Header(Sink& s, const YAML::Node& src, const std::string& linked_name) {
    s.bytes(FixedText(src, "title", kTitleSize));
    s.bytes(FixedText(src, "version", kVersionSize));
    s.zeros(4);
    s.be32(Opt(src, "format_version", 0x2000, 0, UINT32_MAX));
    s.bytes(FixedText(src, "model_name", kModelNameSize));
    std::vector<uint8_t> linked(kLinkedNameSize, 0);
    // The name is empty for the linked file's own header and for a model without a linked file;
    // the field is then 64 zero bytes.
    std::vector<uint8_t> b = Ansi(linked_name, "linked file name");
    if (b.size() >= kLinkedNameSize) Fail("linked", "file name too long");
    std::copy(b.begin(), b.end(), linked.begin());
    s.bytes(linked);
    if (s.size() != kHeaderSize) Fail("header", "internal layout error");
    // Ties the offset constants to the order written above: changing a size without moving the
    // offsets after it stops the build.
    static_assert(kTitleOffset + kTitleSize == kVersionOffset &&
                  kVersionOffset + kVersionSize + 4 == kFormatVersionOffset &&
                  kFormatVersionOffset + 4 == kModelNameOffset &&
                  kModelNameOffset + kModelNameSize == kLinkedNameOffset &&
                  kLinkedNameOffset + kLinkedNameSize == kHeaderSize);
}

// Does two jobs: it records the module names, whose order gives the module numbers used in texts,
// and it makes a resource script for each module that lists strings. It must run for both files
// before Records().
void Compiler::StringModules(const YAML::Node& src, FileState& f) {
    const YAML::Node mods = src["string_modules"];
    if (!mods) return;
    for (const YAML::Node& m : mods) {
        if (!m["file"]) Fail(Where(m, "string_modules"), "a string module needs a file name");
        std::string file = m["file"].Scalar();
        f.module_files.push_back(file);
        // A module without strings is named in section 35 and can be referred to, but gets no
        // script.
        if (!m["strings"]) continue;
        std::string rc =
            "// String module " + file + ", written by modelc from the model source.\nSTRINGTABLE\nBEGIN\n";
        for (const auto& kv : m["strings"]) {
            int64_t id = IntIn(kv.first, "string id", 1, 65535);
            std::string text;
            // Resource script strings double a quote and use backslash escapes, so a raw quote or
            // line break would end the string early. The text say "hi" is written as say ""hi"".
            // The characters are not converted to the ANSI code page here.
            for (char c : kv.second.Scalar()) {
                if (c == '"')
                    text += "\"\"";
                else if (c == '\\')
                    text += "\\\\";
                else if (c == '\n')
                    text += "\\n";
                else
                    text += c;
            }
            rc += "    " + std::to_string(id) + ", \"" + text + "\"\n";
        }
        rc += "END\n";
        // Cuts at the last dot, so kvc5500m.xrs gives kvc5500m.rc. A name without a dot is kept
        // whole, as rfind then returns npos.
        std::string stem = file.substr(0, file.rfind('.'));
        rc_files_.push_back({stem + ".rc", std::vector<uint8_t>(rc.begin(), rc.end())});
    }
}

void Compiler::Sections(Sink& s, const YAML::Node& src, FileState& f) {
    const YAML::Node secs = src["sections"];
    std::map<int, YAML::Node> given;
    if (secs) {
        for (const auto& kv : secs) {
            // Key 0 is refused because section 0 is the byte size computed below.
            int key = static_cast<int>(IntIn(kv.first, "section key", 1, kSectionCount - 1));
            if (key == 35) Fail(Where(kv.first, "sections"), "section 35 comes from string_modules");
            given.emplace(key, kv.second);
        }
    }
    // Sections 1-41 are collected apart because their total size is written in front of them.
    Sink body;
    for (int key = 1; key < kSectionCount; ++key) {
        const SectionShape shape = kSections[key];
        const std::string what = "section " + std::to_string(key);
        auto found = given.find(key);
        // A section the source leaves out becomes an undefined node, which the code below writes
        // as zero, an empty text or an empty list. No section is skipped, so a reader can walk
        // them in order.
        const YAML::Node n = found != given.end() ? found->second : YAML::Node(YAML::NodeType::Undefined);
        auto element = [&](const YAML::Node& e) {
            if (shape.size == 0) {
                Text(body, e, f, what);
            } else {
                // Stores the low shape.size bytes of the number, lowest first: 300 in a two-byte
                // section is 2C 01. Negative numbers come out as two's complement.
                int64_t v = Has(e) ? Int(e, what) : 0;
                for (int i = 0; i < shape.size; ++i) body.u8(static_cast<uint64_t>(v) >> (8 * i));
            }
        };
        if (key == 35) {
            // Taken from the names StringModules collected, so numbering and content cannot drift
            // apart. Each name is stored like a plain text: 16-bit length, then the complemented
            // bytes with their NUL.
            body.le16(f.module_files.size());
            for (const std::string& m : f.module_files) {
                std::vector<uint8_t> b = Ansi(m, what);
                b.push_back(0);
                for (auto& c : b) c = static_cast<uint8_t>(~c);
                body.le16(b.size());
                body.bytes(b);
            }
            continue;
        }
        if (shape.count == 1) {
            // Without this check a list given for a single-element section would reach Int or
            // TextBytes, whose errors would not say what is wrong.
            if (Has(n) && n.IsSequence()) Fail(Where(n, what), "one element is stored here, not a list");
            element(n);
        } else {
            size_t count = (Has(n) && n.IsSequence()) ? n.size() : 0;
            if (Has(n) && !n.IsSequence()) Fail(Where(n, what), "a list is needed");
            body.le16(count);
            for (size_t i = 0; i < count; ++i) element(n[i]);
        }
    }
    // The size leaves out its own four bytes.
    s.le32(body.size());  // section 0: S
    s.bytes(body.data());
}

// Puts length and id in front of a finished body. The length counts the id but not itself: a body
// of 8 bytes gets length 10 and makes a record of 14 bytes. Records of one kind keep the order of
// the Emit calls in their table.
void Compiler::Emit(uint16_t kind, uint16_t id, bool linked, Sink& body) {
    Sink rec;
    rec.le32(body.size() + 2);
    rec.le16(id);
    rec.bytes(body.data());
    records_.push_back({kind, id, linked, std::move(rec.data())});
}

// Records of every kind, in the order of the source.
void Compiler::Records() {
    const uint32_t v_main = format_version_;
    // The version of the file that holds the record decides which later fields it carries. A main
    // and a linked file with different versions can thus hold different forms of one kind.
    auto version_of = [&](const YAML::Node& rec) {
        return FileOf(rec).linked ? linked_format_version_ : v_main;
    };
    // Options name rules by number and the engine fetches a fired rule by id: a rule id
    // given twice, of either kind, would make it fetch the wrong rule. (Other records may
    // repeat an id: the reader takes the first, which model variants use to override.)
    std::map<std::string, std::map<int64_t, int>> ids_seen;
    // Walks one top-level list and hands each record to fn. A missing list is fine. The id and
    // placement checks run before fn, so the builders below can rely on them; only arrays may lack
    // an id, as they are numbered by position.
    auto each = [&](const char* key, auto fn) {
        const YAML::Node list = root_[key];
        if (!list) return;
        if (!list.IsSequence()) Fail(Where(list, key), "a list of records is needed");
        ids_seen[key].clear();  // a list may be walked twice
        for (const YAML::Node& rec : list) {
            if (!rec["id"] && std::string(key) != "arrays") Fail(Where(rec, key), "a record needs an id");
            if (std::string(key) == "rules" && rec["id"] && rec["id"].IsScalar()) {
                const int64_t id = Int(rec["id"], "id");
                const auto [at, added] = ids_seen[key].emplace(id, rec.Mark().line + 1);
                if (!added)
                    Fail(Where(rec["id"], key), "id " + std::to_string(id) + " is already used by the record at line " +
                                                    std::to_string(at->second));
            }
            CheckLinkedPlacement(rec);
            fn(rec);
        }
    };

    // Explicit sizes first, so that generated sizes take the next free ids.
    each("sizes", [&](const YAML::Node& r) {
        uint16_t id = U16(r, "id");
        // Keeps the highest explicit id plus one: ids 3 and 7 make generated sizes start at 8. The
        // records themselves are built in a second walk over the list further down.
        next_size_id_ = std::max<uint16_t>(next_size_id_, id + 1);
    });

    // Arrays: numbered per file in source order.
    uint16_t array_pos[2] = {0, 0};
    each("arrays", [&](const YAML::Node& r) {
        FileState& f = FileOf(r).linked ? linked_ : main_;
        // Counts from 1, separately for each file. The later walk that emits the arrays must count
        // in the same way, or values would point to other arrays than the ones they name.
        uint16_t pos = ++array_pos[f.linked ? 1 : 0];
        // An array without a name still takes a position but cannot be used by a value.
        if (r["name"]) f.arrays[r["name"].Scalar()] = pos;
    });

    // Features with their options: option records are numbered 1..N per kind.
    uint16_t next_option[2] = {1, 1};
    // Both kinds share one record layout; their options go out as kind 13 for installable ones and
    // kind 14 for features.
    for (uint16_t kind : {uint16_t{3}, uint16_t{4}}) {
        each(kind == 3 ? "installable" : "features", [&](const YAML::Node& r) {
            const FileState& f = FileOf(r);
            const uint16_t option_kind = kind == 3 ? 13 : 14;
            Sink b;
            Text(b, r["name"], f, "name");
            b.u8(U8(r, "list_kind"));
            b.le16(U16(r, "default"));
            b.le16(U16(r, "reference"));
            std::vector<uint16_t> ids;
            const YAML::Node opts = r["options"];
            if (opts) {
                for (const YAML::Node& o : opts) {
                    // The count runs on over all features of one kind: if the first has three
                    // options they get 1 to 3, and the next feature starts at 4. Inserting an
                    // option therefore renumbers those after it.
                    uint16_t oid = next_option[kind == 3 ? 0 : 1]++;
                    ids.push_back(oid);
                    CheckLinkedPlacement(o);
                    // An option may lie in another file than its feature, so its texts and values
                    // are resolved with its own file's state.
                    const FileState& of = FileOf(o);
                    Sink ob;
                    Text(ob, o["name"], of, "option name");
                    ob.le16(U16(o, "target_kind"));
                    ob.le16(U16(o, "target_id"));
                    ob.le16(U16(o, "reference"));
                    IdList(ob, o["first_ids"], "first_ids");
                    IdList(ob, o["second_ids"], "second_ids");
                    if (o["value"])
                        Value(ob, o["value"], of);
                    else {
                        ob.u8(0);
                        ob.le16(0);
                    }
                    ob.le16(U16(o, "icon"));
                    Emit(option_kind, oid, of.linked, ob);
                }
            }
            // The same form as IdList writes, but built from the ids just given out: length,
            // count, then the option ids in source order.
            Sink ol;
            ol.le16(ids.size());
            for (uint16_t id : ids) ol.le16(id);
            b.le32(ol.size());
            b.bytes(ol.data());
            IdList(b, r["second_ids"], "second_ids");
            IdList(b, r["third_ids"], "third_ids");
            b.le16(U16(r, "icon"));
            // Fields added by later format versions are written only when the version calls for
            // them; in an older file the extra bytes would not belong to the layout.
            if (version_of(r) >= 1024) Text(b, r["second_name"], f, "second_name");
            Emit(kind, U16(r, "id"), f.linked, b);
        });
    }

    for (uint16_t kind : {uint16_t{5}, uint16_t{6}}) {
        each(kind == 5 ? "input_trays" : "output_trays", [&](const YAML::Node& r) {
            const FileState& f = FileOf(r);
            Sink b;
            Text(b, r["name"], f, "name");
            b.le16(SizeRef(r["rect"], "rect"));
            b.le16(U16(r, "word"));
            IdList(b, r["papers"], "papers");
            IdList(b, r["codes"], "codes");
            if (version_of(r) >= 512) b.u8(U8(r, "byte"));
            if (version_of(r) >= 1024) Text(b, r["second_name"], f, "second_name");
            Emit(kind, U16(r, "id"), f.linked, b);
        });
    }

    each("rules", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        // Rules of kind 7 and 8 share one source list and one layout, and only the directory kind
        // tells them apart. 7 is the default.
        uint16_t kind = static_cast<uint16_t>(Opt(r, "kind", 7, 7, 8));
        Sink b;
        // A rule without a test gets an empty map, which Test writes as its eight zero bytes, so
        // the fields after it keep their place.
        Test(b, r["test"] ? r["test"] : YAML::Node(YAML::NodeType::Map), f);
        b.le16(U16(r, "value"));
        Text(b, r["message"], f, "message");
        Conditions(b, r["conditions"], f);
        List(b, r["tests"], [&](Sink& lb, const YAML::Node& e) { Test(lb, e, f); });
        Emit(kind, U16(r, "id"), f.linked, b);
    });

    each("pictures", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        Conditions(b, r["conditions"], f);
        b.le16(U16(r, "x"));
        b.le16(U16(r, "y"));
        b.le16(U16(r, "image"));
        Emit(9, U16(r, "id"), f.linked, b);
    });

    each("papers", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        Text(b, r["name"], f, "name");
        b.u8(U8(r, "paper_kind"));
        // Each of these may be an id or four numbers; the latter adds a generated size record. The
        // order of the calls decides the generated ids.
        b.le16(SizeRef(r["size"], "size"));
        b.le16(SizeRef(r["bounds"], "bounds"));
        b.le16(SizeRef(r["margins"], "margins"));
        b.le16(U16(r, "word1"));
        b.le16(U16(r, "word2"));
        if (version_of(r) >= 512) {
            b.u8(U8(r, "byte"));
            b.le16(SizeRef(r["fourth"], "fourth"));
        }
        if (version_of(r) >= 1280) b.le16(U16(r, "ext_word"));
        Emit(10, U16(r, "id"), f.linked, b);
    });

    each("device_fonts", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        Text(b, r["name"], f, "name");
        Text(b, r["second_name"], f, "second_name");
        // Each group is a count, then all the lengths, then all the texts, which is why Text is
        // not used. Two faces of 6 and 9 bytes give 02 00 06 00 09 00 and then 15 bytes.
        for (const char* key : {"faces", "second_faces"}) {
            const YAML::Node names = r[key];
            std::vector<std::vector<uint8_t>> texts;
            if (names)
                for (const YAML::Node& t : names) texts.push_back(TextBytes(t, f, key));
            b.le16(texts.size());
            for (const auto& t : texts) b.le16(t.size());
            for (const auto& t : texts) b.bytes(t);
        }
        std::vector<uint8_t> skip = r["skip"] ? Hex(r["skip"], "skip") : std::vector<uint8_t>{};
        b.le16(skip.size());
        b.bytes(skip);
        // A metrics map is compiled into font data and wins over raw hex in data. With neither,
        // the length is 0.
        std::vector<uint8_t> data = r["metrics"] ? FontMetrics(r["metrics"])
                                    : r["data"]  ? Hex(r["data"], "data")
                                                 : std::vector<uint8_t>{};
        b.le32(data.size());
        b.bytes(data);
        b.le16(U16(r, "ext_word"));
        if (version_of(r) >= 1024) {
            const YAML::Node tv = r["typed_values"];
            // A bare 16-bit count without the byte length that List would add.
            b.le16(tv ? tv.size() : 0);
            if (tv)
                for (const YAML::Node& v : tv) Value(b, v, f);
        }
        Emit(11, U16(r, "id"), f.linked, b);
    });

    each("images", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        b.u8(U8(r, "format", 1));
        b.le16(U16(r, "first"));
        b.le16(U16(r, "second"));
        std::vector<uint8_t> skip = r["skip"] ? Hex(r["skip"], "skip") : std::vector<uint8_t>{};
        b.le16(skip.size());
        b.bytes(skip);
        std::vector<uint8_t> bmp;
        if (r["bitmap"]) {
            // A 24-bit bitmap file: 14-byte file header, 40-byte info header, rows padded
            // to 4 bytes, bottom-up. The colour fills it; boxes [x, y, width, height,
            // colour] (from the top left, cut at the edges) are painted over it in order.
            const YAML::Node bm = r["bitmap"];
            // A banner as wide as a dialog (the about dialog's logo) fits.
            int64_t w = IntIn(bm["width"], "width", 1, 1024), h = IntIn(bm["height"], "height", 1, 1024);
            const uint32_t fill = static_cast<uint32_t>(Opt(bm, "color", 0, 0, 0xFFFFFF));
            std::vector<uint32_t> pixels(static_cast<size_t>(w * h), fill);
            if (const YAML::Node boxes = bm["boxes"]) {
                if (!boxes.IsSequence())
                    Fail(Where(boxes, "boxes"), "a list of [x, y, width, height, colour] is needed");
                for (const YAML::Node& box : boxes) {
                    if (!box.IsSequence() || box.size() != 5)
                        Fail(Where(box, "box"), "a box is [x, y, width, height, colour]");
                    const int64_t bx = IntIn(box[0], "box x", 0, 1023), by = IntIn(box[1], "box y", 0, 1023);
                    const int64_t bw = IntIn(box[2], "box width", 0, 1024),
                                  bh = IntIn(box[3], "box height", 0, 1024);
                    const uint32_t c = static_cast<uint32_t>(IntIn(box[4], "box colour", 0, 0xFFFFFF));
                    // The smaller of image edge and box edge ends each loop, so a box may stick
                    // out or lie wholly outside. In an image 100 wide, x 90 with width 20 paints
                    // columns 90 to 99. Later boxes cover earlier ones.
                    for (int64_t y = by; y < std::min(h, by + bh); ++y)
                        for (int64_t x = bx; x < std::min(w, bx + bw); ++x)
                            pixels[static_cast<size_t>(y * w + x)] = c;
                }
            }
            // Rounds the row up to a multiple of four: a width of 5 needs 15 bytes and gets 16,
            // and the loop below adds the one missing byte.
            size_t row = static_cast<size_t>((w * 3 + 3) / 4 * 4);
            size_t image = row * static_cast<size_t>(h);
            Sink s;
            s.u8('B');
            s.u8('M');
            // Total file size: both headers plus the padded rows. For 5 by 2 pixels this is 54 +
            // 32 = 86.
            s.le32(14 + 40 + image);
            s.le32(0);
            s.le32(14 + 40);
            s.le32(40);
            s.le32(w);
            s.le32(h);
            s.le16(1);
            s.le16(24);
            s.le32(0);
            s.le32(image);
            s.le32(2835);
            s.le32(2835);
            s.le32(0);
            s.le32(0);
            // A positive height in the info header means that the bottom row is stored first,
            // while pixels holds the top row first, hence the downward loop.
            for (int64_t y = h - 1; y >= 0; --y) {
                for (int64_t x = 0; x < w; ++x) {
                    const uint32_t rgb = pixels[static_cast<size_t>(y * w + x)];
                    // Colours are written 0xRRGGBB in the source and bitmaps store blue first, so
                    // 0x336699 becomes 99 66 33.
                    s.u8(rgb);
                    s.u8(rgb >> 8);
                    s.u8(rgb >> 16);
                }
                s.zeros(row - static_cast<size_t>(w) * 3);
            }
            bmp = s.data();
        } else if (r["bytes"]) {
            bmp = Hex(r["bytes"], "bytes");
        }
        b.le32(bmp.size());
        b.bytes(bmp);
        Emit(12, U16(r, "id"), f.linked, b);
    });

    each("commands", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        b.le16(U16(r, "item"));
        Conditions(b, r["conditions"], f);
        Text(b, r["command"], f, "command");
        Text(b, r["value_text"], f, "value_text");
        if (version_of(r) >= 1280) b.le16(U16(r, "ext_word"));
        Emit(15, U16(r, "id"), f.linked, b);
    });

    each("data_blocks", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        Conditions(b, r["conditions"], f);
        b.u8(U8(r, "first"));
        b.u8(U8(r, "second"));
        std::vector<uint8_t> data = r["data"] ? Hex(r["data"], "data") : std::vector<uint8_t>{};
        b.le16(data.size());
        b.bytes(data);
        Emit(16, U16(r, "id"), f.linked, b);
    });

    each("sizes", [&](const YAML::Node& r) {
        const YAML::Node p = r["points"];
        if (!p || !p.IsSequence() || p.size() != 4)
            Fail(Where(r, "sizes"), "points: four numbers are needed");
        Sink b;
        // The same four signed words that generated sizes get at the end of this method; both
        // forms must stay alike.
        for (size_t i = 0; i < 4; ++i) b.le16(IntIn(p[i], "points", -32768, 32767));
        Emit(17, U16(r, "id"), FileOf(r).linked, b);
    });

    each("icons", [&](const YAML::Node& r) {
        std::vector<uint8_t> data = r["bytes"] ? Hex(r["bytes"], "bytes") : std::vector<uint8_t>{};
        Sink b;
        b.le16(data.size());
        b.bytes(data);
        Emit(18, U16(r, "id"), FileOf(r).linked, b);
    });

    each("tray_papers", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        // The whole kind depends on the version, so an older file is refused with a message
        // instead of losing its records silently.
        if (version_of(r) < 512) Fail(Where(r, "tray_papers"), "tray papers need format version 512 or more");
        Sink b;
        Text(b, r["name"], f, "name");
        b.u8(U8(r, "value"));
        if (version_of(r) >= 1024) Text(b, r["second_name"], f, "second_name");
        Emit(19, U16(r, "id"), f.linked, b);
    });

    uint16_t array_id[2] = {0, 0};
    each("arrays", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        // The position doubles as the record id, matching the number Value stores for this array.
        uint16_t id = ++array_id[f.linked ? 1 : 0];
        uint8_t type = U8(r, "element_type", 3);
        uint16_t size = U16(r, "element_size", 2);
        const YAML::Node vals = r["values"];
        Sink b;
        b.le16(U16(r, "word"));
        b.u8(type);
        b.le16(size);
        b.le32(0);
        b.le16(vals ? vals.size() : 0);
        if (vals)
            for (const YAML::Node& v : vals) {
                uint64_t x = static_cast<uint64_t>(Int(v, "values"));
                // Writes size bytes per element, lowest first. With size 2 the value -1 gives FF
                // FF; beyond eight bytes the rest is filled with zeros, whatever the sign.
                for (int i = 0; i < size; ++i) b.u8(i < 8 ? x >> (8 * i) : 0);
            }
        Emit(20, id, f.linked, b);
    });

    for (const auto& entry : {std::pair<const char*, uint16_t>{"presets", 21}, {"app_presets", 24}}) {
        const uint16_t kind = entry.second;  // a plain copy: lambdas may not capture bindings
        each(entry.first, [&](const YAML::Node& r) {
            const FileState& f = FileOf(r);
            Sink b;
            // Both kinds start with one text, but the source key differs: name for presets,
            // pattern for app_presets.
            Text(b, r[kind == 21 ? "name" : "pattern"], f, "name");
            List(b, r["values"], [&](Sink& lb, const YAML::Node& e) {
                lb.le16(U16(e, "item"));
                Value(lb, e["value"], f);
            });
            Emit(kind, U16(r, "id"), f.linked, b);
        });
    }

    each("device_queries", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        b.le16(U16(r, "first"));
        b.le16(U16(r, "second"));
        b.u8(U8(r, "value_type"));
        b.le16(U16(r, "value_length"));
        b.u8(U8(r, "attribute_kind"));
        b.le16(U16(r, "ext_word"));
        b.le16(U16(r, "flags"));
        List(b, r["names"], [&](Sink& lb, const YAML::Node& e) { Text(lb, e, f, "names"); });
        List(b, r["values"], [&](Sink& lb, const YAML::Node& e) { Value(lb, e, f); });
        Emit(22, U16(r, "id"), f.linked, b);
    });

    each("tray_maps", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        Sink b;
        Conditions(b, r["conditions"], f);
        List(b, r["triples"], [&](Sink& lb, const YAML::Node& e) {
            // Checked by hand because the count in front covers whole triples; a short one would
            // shift the numbers after it.
            if (!e.IsSequence() || e.size() != 3) Fail(Where(e, "triples"), "three numbers are needed");
            for (size_t i = 0; i < 3; ++i) lb.le16(IntIn(e[i], "triples", -32768, 65535));
        });
        Emit(23, U16(r, "id"), f.linked, b);
    });

    each("text_pairs", [&](const YAML::Node& r) {
        const FileState& f = FileOf(r);
        if (version_of(r) < 8192) Fail(Where(r, "text_pairs"), "text pairs need format version 8192 or more");
        Sink b;
        Text(b, r["first"], f, "first");
        Text(b, r["second"], f, "second");
        Emit(25, U16(r, "id"), f.linked, b);
    });

    // Must follow the walks over trays and papers, which fill this list through SizeRef. Generated
    // sizes go into the main file, whichever file holds the record that uses them.
    for (const auto& [id, p] : auto_sizes_) {
        Sink b;
        for (int16_t v : p) b.le16(static_cast<uint16_t>(v));
        Emit(17, id, false, b);
    }
}

// Appends directory, kind tables and records to the head (header + sections) of one
// file. The main file's directory lists every record; the linked file's lists the
// records it holds (file byte 2: this file). Value arrays are listed only by the file
// that holds them.
std::vector<uint8_t> Compiler::Layout(Sink& head, bool linked) {
    // Records held by this file, grouped by kind in directory order.
    std::map<uint16_t, std::vector<const RecordOut*>> held, listed;
    for (const RecordOut& r : records_) {
        const bool here = r.linked == linked;
        if (here) held[r.kind].push_back(&r);
        // The main file lists the linked file's records as well. Kind 20 is left out there because
        // arrays are found by position in their own file's table, and foreign entries would shift
        // the count.
        if (here || (!linked && r.kind != 20)) listed[r.kind].push_back(&r);
    }
    const size_t dir_at = head.size();
    // The tables follow the directory directly. With the directory at 1000 the first table is at
    // 1167, and if it lists two records it takes 6 + 14 = 20 bytes, so the next one starts at
    // 1187. A kind without records still has a table of 6 bytes.
    size_t table_at = dir_at + kDirectorySize;
    std::map<uint16_t, size_t> table_offset;
    for (uint16_t kind : kKindOrder) {
        table_offset[kind] = table_at;
        table_at += 6 + kDirectoryEntrySize * listed[kind].size();
    }
    // Offsets of the records in this file.
    std::map<const RecordOut*, size_t> offset_here;
    size_t at = table_at;
    // Offsets are worked out before anything is written, since the tables stand in front of the
    // records they point to. The write loop at the end must use the same order of kinds and
    // records.
    for (uint16_t kind : kKindOrder)
        for (const RecordOut* r : held[kind]) {
            offset_here[r] = at;
            at += r->bytes.size();
        }
    head.le32(kDirectorySize - 4);
    head.le16(kKindOrder.size());
    for (uint16_t kind : kKindOrder) {
        head.u8(kind);
        head.le16(listed[kind].size());
        head.le32(table_offset[kind]);
    }
    for (uint16_t kind : kKindOrder) {
        // Counts the 16-bit count and the entries but not itself, so an empty table stores 2.
        head.le32(2 + kDirectoryEntrySize * listed[kind].size());
        head.le16(listed[kind].size());
        for (const RecordOut* r : listed[kind]) {
            const bool here = r->linked == linked;
            head.u8(here ? kFileMain : kFileLinked);
            head.le16(r->id);
            // For a record held elsewhere this is its offset in the linked file. The lookup throws
            // if that file has not been laid out yet, so Run must build it first.
            head.le32(here ? offset_here[r] : linked_offsets_.at(r));
        }
    }
    for (uint16_t kind : kKindOrder)
        for (const RecordOut* r : held[kind]) head.bytes(r->bytes);
    if (head.size() > UINT32_MAX) Fail("layout", "model file larger than 4 GB");
    // Kept for the main file, whose tables need these offsets.
    if (linked) linked_offsets_ = offset_here;
    return head.data();
}

// The font data of a device font: a metrics block in the printer font metrics layout
// (fixed fields up to byte 87, offsets counted from byte 6) with face and family
// names, extended text metrics, width table, kerning pairs, font id text and an
// extended code map (range list, segment table, pair list).
std::vector<uint8_t> Compiler::FontMetrics(const YAML::Node& m) {
    // kBase is the number of leading bytes that stored offsets leave out; kFixed is the size of
    // the fixed part. The variable parts start right behind it.
    constexpr size_t kBase = 6, kFixed = 87;
    Sink s;
    s.zeros(kFixed);
    // A reference to the vector and not a pointer to its bytes, so put8 and put16 stay valid while
    // the sink grows.
    auto& d = s.data();
    auto put16 = [&](size_t at, uint64_t v) {
        d[at] = static_cast<uint8_t>(v);
        d[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put8 = [&](size_t at, uint64_t v) { d[at] = static_cast<uint8_t>(v); };
    // The current end as a stored offset. Right after the fixed part it gives 87 - 6 = 81, which
    // is the offset of the face name. Patch positions, in contrast, count from byte 0 of the
    // buffer.
    auto here = [&]() { return s.size() - kBase; };
    const uint16_t res = U16(m, "resolution", 600);
    put16(10, res);
    put16(12, res);
    put16(14, U16(m, "ascent", 800));
    put16(16, U16(m, "internal_leading", 0));
    put16(18, U16(m, "external_leading", 0));
    put8(20, U8(m, "italic"));
    put8(21, U8(m, "underline"));
    put8(22, U8(m, "strikeout"));
    put16(23, U16(m, "weight", 400));
    put8(25, U8(m, "charset"));
    put8(30, U8(m, "pitch_family", 0x31));
    put16(31, U16(m, "avg_width", 500));
    put16(33, U16(m, "max_width", 1000));
    const uint8_t first = U8(m, "first", 32), last = U8(m, "last", 126);
    // The width loop below runs from first to last and needs a range that is not reversed.
    if (last < first) Fail(Where(m, "metrics"), "last character below the first");
    put8(35, first);
    put8(36, last);
    put8(37, U8(m, "default"));
    put8(38, U8(m, "break"));
    uint32_t face_at = static_cast<uint32_t>(here());
    // Face and family names are plain ANSI with a NUL, not complemented like the texts of other
    // records.
    s.bytes(Ansi(m["face"] ? m["face"].Scalar() : "", "face"));
    s.u8(0);
    s.bytes(Ansi(m["family"] ? m["family"].Scalar() : "", "family"));
    s.u8(0);
    s.patch_le32(45, face_at);
    s.patch_le32(59, here());
    s.zeros(52);  // extended text metrics
    // The offset field at 63 stays 0 without widths, as do 71 without kerning and 83 without a
    // code map.
    if (m["widths"]) {
        s.patch_le32(63, here());
        const YAML::Node w = m["widths"];
        // A list gives one width per character, starting with first; a single number serves them
        // all. The defaults 32 to 126 make 95 widths, or 190 bytes. The counter is an int so that
        // the loop can end when last is 255.
        for (int c = first; c <= last; ++c)
            s.le16(w.IsSequence() ? IntIn(w[static_cast<size_t>(c - first)], "widths", -32768, 32767)
                                  : IntIn(w, "widths", -32768, 32767));
    }
    if (m["kerning"]) {
        s.patch_le32(71, here());
        // A count of pairs, then four bytes for each: first character, second character and a
        // signed amount.
        s.le16(m["kerning"].size());
        for (const YAML::Node& k : m["kerning"]) {
            s.u8(IntIn(k[0], "kerning", 0, 255));
            s.u8(IntIn(k[1], "kerning", 0, 255));
            s.le16(IntIn(k[2], "kerning", -32768, 32767));
        }
    }
    s.patch_le32(79, here());
    s.bytes(Ansi(m["font_id"] ? m["font_id"].Scalar() : "0", "font_id"));
    s.u8(0);
    if (const YAML::Node cm = m["code_map"]) {
        const size_t map_at = here();
        s.patch_le32(83, map_at);
        // Position of the code map's own 18-byte header in the buffer. Its three offset fields at
        // 6, 10 and 14 are filled in as the parts are written; the stored values count from kBase
        // like the others.
        const size_t head = s.size();
        s.zeros(18);
        auto field = [&](size_t within, uint64_t v) { s.patch_le32(head + within, v); };
        field(6, here());
        const YAML::Node ranges = cm["ranges"];
        s.le16(ranges ? ranges.size() : 0);
        if (ranges)
            for (const YAML::Node& r : ranges)
                for (size_t i = 0; i < 3; ++i) s.le16(IntIn(r[i], "ranges", 0, 65535));
        const YAML::Node segs = cm["segments"];
        field(10, here());
        const size_t seg_table = s.size();
        s.zeros(4);
        const size_t nseg = segs ? segs.size() : 0;
        s.le16(nseg);
        // Remembers where each segment's offset field lies, because the value tables come after
        // the whole segment table and their places are not known yet.
        std::vector<size_t> t_fields;
        for (size_t i = 0; i < nseg; ++i) {
            s.le16(IntIn(segs[i]["low"], "low", 0, 65535));
            s.le16(IntIn(segs[i]["high"], "high", 0, 65535));
            t_fields.push_back(s.size());
            s.le32(0);
        }
        for (size_t i = 0; i < nseg; ++i) {
            s.patch_le32(t_fields[i], here());
            // Both ends are included: low 65 and high 90 give 26 words. A list must supply one
            // value for each code, while a single number is repeated for all.
            const int64_t lo = Int(segs[i]["low"], "low"), hi = Int(segs[i]["high"], "high");
            const YAML::Node v = segs[i]["values"];
            for (int64_t c = lo; c <= hi; ++c)
                s.le16(v.IsSequence() ? IntIn(v[static_cast<size_t>(c - lo)], "values", -32768, 65535)
                                      : IntIn(v, "values", -32768, 65535));
        }
        (void)seg_table;
        field(14, here());
        const YAML::Node pairs = cm["pairs"];
        s.le16(pairs ? pairs.size() : 0);
        if (pairs)
            for (const YAML::Node& p : pairs) {
                s.le16(IntIn(p[0], "pairs", 0, 65535));
                s.le16(IntIn(p[1], "pairs", -32768, 65535));
            }
    }
    return s.data();
}

CompileResult Compiler::Run() {
    CompileResult result;
    if (!root_.IsMap()) Fail("source", "a map of model keys is needed");
    if (!root_["file"]) Fail("source", "file: the model file name is needed");
    // Set before any text is converted, as Ansi reads it on each call. An encoding of 1250 selects
    // CP1250; without the key it stays CP1252.
    if (root_["encoding"]) code_page_ = "CP" + std::to_string(IntIn(root_["encoding"], "encoding", 1, 65535));
    // The default, 8192, is high enough for each version test in Records(), so a source without
    // the key may use every field and kind.
    format_version_ = static_cast<uint32_t>(Opt(root_, "format_version", 0x2000, 0, UINT32_MAX));
    const YAML::Node linked = root_["linked"];
    std::string linked_name;
    if (linked) {
        has_linked_ = true;
        linked_.linked = true;
        if (!linked["file"]) Fail(Where(linked, "linked"), "file: the linked file name is needed");
        linked_name = linked["file"].Scalar();
        linked_format_version_ =
            static_cast<uint32_t>(Opt(linked, "format_version", format_version_, 0, UINT32_MAX));
        StringModules(linked, linked_);
    }
    // Both calls come before Records(), whose texts check their module numbers against the lists
    // filled here.
    StringModules(root_, main_);
    Records();

    std::vector<uint8_t> linked_bytes;
    if (linked) {
        // yaml-cpp nodes share their data when copied, so adding a key to a plain copy would
        // change the source tree as well.
        YAML::Node lsrc = YAML::Clone(linked);
        // Header has its own default of 0x2000. Without this line a linked file that inherits
        // another version would be built for one version and labelled with the other.
        if (!lsrc["format_version"]) lsrc["format_version"] = linked_format_version_;
        Sink head;
        Header(head, lsrc, "");
        Sections(head, lsrc, linked_);
        // Has to come before the main Layout, which looks up the offsets this call stores.
        linked_bytes = Layout(head, true);
    }
    Sink head;
    Header(head, root_, linked_name);
    Sections(head, root_, main_);
    std::vector<uint8_t> main_bytes = Layout(head, false);

    // The main file comes first, then the linked file if there is one, then the resource scripts.
    // Those of the linked file precede those of the main file, as StringModules ran in that order.
    result.files.push_back({root_["file"].Scalar(), std::move(main_bytes)});
    if (linked) result.files.push_back({linked_name, std::move(linked_bytes)});
    for (auto& rc : rc_files_) result.files.push_back(std::move(rc));
    result.ok = true;
    return result;
}

}  // namespace

// The one entry point. Errors derived from std::exception end here and come back as ok = false
// with a message and no files, so a caller tests the result and needs no try block of its own. The
// general handler stands last because the other two types derive from std::exception and would be
// caught by it first.
CompileResult CompileModel(const std::string& yaml_text) {
    try {
        YAML::Node root = YAML::Load(yaml_text);
        return Compiler(root).Run();
    } catch (const CompileError& e) {
        return {false, e.what(), {}};
    } catch (const YAML::Exception& e) {
        return {false, std::string("YAML: ") + e.what(), {}};
    } catch (const std::exception& e) {
        return {false, e.what(), {}};
    }
}

}  // namespace kelv::modelc
