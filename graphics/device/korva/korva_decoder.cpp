// Reader of KORVA streams built from the command catalogue alone: each opcode is looked
// up in the table below and its operands are read in order, with every count and length
// checked against the bytes that are really there. The hard cases are the commands
// whose shape depends on an earlier operand (dash style, colour kind, paper code, mask
// and descriptor of an image header) and the raw data that follows some commands.
#include "device/korva/korva_decoder.h"

#include <algorithm>
#include <cstdio>

#include "device/korva/byte_cursor.h"

namespace kelv::device {

namespace {

// Turns the bytes of a stream into a list of items, each with its offset, name and printed
// operands, and that list into text. DecodeKorvaCommands takes bare commands; DecodeKorvaJob first
// reads the framing around them, and both hand the commands to DecodeCommandsFrom. That loop looks
// up two bytes, gives a fresh OperandReader to ReadOperands and goes on where the reader stopped,
// so a misread operand shifts everything after it. The operand notes in the table are text only;
// the shapes that count are in ReadOperands. The first fault ends decoding and the items found so
// far are kept.
constexpr uint16_t KorvaOpCode(char group, char name) {
    return static_cast<uint16_t>((static_cast<uint8_t>(group) << 8) | static_cast<uint8_t>(name));
}

// The command catalogue: opcode, the command-layer operation that sends it, operands.
const std::vector<KorvaCommandInfo> kCommands = {
    {'A', 'A', "SetOrientationMatrix", "6 x s16 matrix"},
    {'A', 'a', "SetTransform", "6 x f32 m11 m12 m21 m22 dx dy"},
    {'A', 'B', "SetClipRect", "s16 left top right bottom"},
    {'A', 'b', "SetClipRect", "f32 left top right bottom"},
    {'A', 'C', "ClipToPath", "none"},
    {'A', 'D', "SetLineWidth", "u16 width"},
    {'A', 'd', "SetLineWidth", "f32 width"},
    {'A', 'E', "SetLineCap", "u8 cap"},
    {'A', 'F', "SetLineJoin", "u8 join"},
    {'A', 'G', "SetMiterLimit", "u8 limit (signed)"},
    {'A', 'g', "SetMiterLimit", "f32 limit"},
    {'A', 'H', "SetDashPattern", "u8 style; style 6: s16 offset, u8 n, n x u16"},
    {'A', 'h', "SetDashPattern", "u8 style; style 6: f32 offset, u8 n, n x f32"},
    {'A', 'I', "SetSwitchAI", "u8"},
    {'A', 'J', "SetFillRule", "u8 rule"},
    {'A', 'K', "SetPaintOperation", "u8 operation"},
    {'A', 'L', "SetRasterOp", "u8 kind, u32 code"},
    {'A', 'M', "SetColor", "u8 target, u8 kind, colour (kind 4: red green blue; 3: grey)"},
    {'A', 'N', "SetHatchBrush", "s16 x y, u8 target, u8 kind, colour red green blue, u8 hatch"},
    {'A', 'n', "SetHatchBrush", "f32 x y, u8 target, u8 kind, f32 colour, u8 hatch"},
    {'A', 'O', "SetMonoPatternBrush", "s16 x y, u8 target, u8 kind, colour red green blue, u8 1, u16 w h, rows"},
    {'A', 'o', "SetMonoPatternBrush", "f32 x y, u8 target, u8 kind, f32 colour, u8 1, u16 w h, rows"},
    {'A', 'P', "SetImagePatternBrush", "s16 x y, u8 target kind bits, u16 w h, u8 1, u32 n, n bytes of pixels blue green red"},
    {'A', 'Q', "SetBrushBackground", "u8 target mode kind, colour red green blue"},
    {'A', 'R', "ResetClip", "none"},
    {'A', 'V', "EmitImage", "u8 format form, u16 entries n, n bytes"},
    {'B', 'A', "BeginPath", "none"},
    {'B', 'B', "MoveTo", "s16 x y"},
    {'B', 'b', "MoveTo", "f32 x y"},
    {'B', 'C', "ClosePath", "none"},
    {'B', 'D', "EndPath", "none"},
    {'B', 'P', "AddPolyline", "u16 n, n x s16 x y"},
    {'B', 'p', "AddPolyline", "u16 n, n x f32 x y"},
    {'B', '0', "AddPolyline", "u16 n, n x varint dx dy"},
    {'B', 'U', "AddBeziers", "u16 n, 3n x s16 x y"},
    {'B', 'u', "AddBeziers", "u16 n, 3n x f32 x y"},
    {'C', 'G', "AddRectangle", "s16 left top right bottom"},
    {'C', 'g', "AddRectangle", "f32 left top right bottom"},
    {'C', 'c', "AddArc", "f32 cx cy rx ry start end"},
    {'C', 'p', "EmitMaskImage", "f32 x y, u16 w h, u8 polarity, 6 x f32, u32 n; n raw bytes"},
    {'C', 'q', "EmitImage", "image header; mask and image data raw"},
    {'D', 'A', "SelectFont", "u16 font id"},
    {'D', 'b', "SetFontMatrix", "6 x f32"},
    {'D', 'C', "ShowGlyphs", "s16 x y, u8 1, u16 advance, u16 n, codes"},
    {'D', 'c', "ShowGlyphs", "f32 x y, u8 1, f32 advance, u16 n, codes"},
    {'D', 'D', "ShowGlyphs", "s16 x y, u8 2, u16 k, k x u16, u16 n, codes"},
    {'D', 'd', "ShowGlyphs", "f32 x y, u8 2, u16 k, k x f32, u16 n, codes"},
    {'D', 'E', "SetGlyphAdvances", "s16 x y, u8 flags, advances, u16 final"},
    {'D', 'F', "SetGlyphAdvances", "s16 x y, u8 2, u8 flags, u16 n, advances, u16 final"},
    {'D', 'H', "SetGlyphMemoryOffset", "u32 offset; glyph definition"},
    {'D', 'L', "SetGlyphMemoryOffset", "u16 offset/64; glyph definition"},
    {'D', 'I', "DrawStoredGlyph", "s16 x y, u32 offset"},
    {'D', 'i', "DrawStoredGlyph", "f32 x y, u32 offset"},
    {'D', 'M', "DrawStoredGlyph", "s16 x y, u16 offset/64"},
    {'D', 'm', "DrawStoredGlyph", "f32 x y, u16 offset/64"},
    {'E', 'A', "StartJobCommand", "u8 packed"},
    {'E', 'B', "EndJobCommand", "none"},
    {'E', 'c', "StartPageCommand", "u8 colour media paper; paper 'Q': f32 w h"},
    {'E', 'D', "EndPageCommand", "none"},
    {'E', 'E', "SendTextEE", "u16 n, text"},
    {'E', 'F', "SendEF", "none"},
    {'E', 'g', "SendFormRecord", "u16 n, text, 6 x f32, u8 kind; kind 2: u8 code; 'Q': f32 w h"},
    {'E', 'H', "SendTextEH", "u16 1, u16 n, text"},
    {'E', 'P', "WriteComment", "u8 n, text"},
    {'F', 'A', "SetSwitchFA", "u8 selector, u16 value"},
    {'F', 'B', "SendFB", "none"},
    {'F', 'C', "SkipBackFace", "none"},
    {'F', 'E', "SetSwitchFE", "u8"},
    {'F', 'F', "SetSwitchFF", "u8"},
    {'F', 'H', "SetSwitchFH", "u8 u8"},
    {'F', 'I', "SetSwitchFI", "u8"},
};

// Scans the table from the top and answers null for an unknown opcode. The casts to uint8_t keep a
// char of 0x80 or more from being sign-extended into the high byte; 'A' 'M' gives 0x414D. The
// pointer is into the static table, so nobody frees it.
const KorvaCommandInfo* Lookup(uint16_t op) {
    for (const KorvaCommandInfo& c : kCommands) {
        if (((static_cast<uint16_t>(static_cast<uint8_t>(c.group)) << 8) | static_cast<uint8_t>(c.name)) ==
            op) {
            return &c;
        }
    }
    return nullptr;
}

// %g keeps six significant digits and drops trailing zeros: 210.0 becomes "210" and 1234567
// becomes "1.23457e+06". The listing is for reading and does not give back the exact bits.
std::string FormatFloat(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Quotes and backslashes get a backslash and bytes outside printable ASCII become \xNN, so ESC is
// shown as \x1B. The result therefore stays on one line and a quote inside a text cannot be
// mistaken for its end.
std::string Printable(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

// Formats 8 to 11 are the ones that bring a palette; both readers of the image descriptor test for
// that range again, so a new format with a palette has to be added there as well.
bool IsImageColourFormat(uint32_t format) {
    return format == 3 || format == 4 || format == 5 || (format >= 8 && format <= 11) || format == 15;
}

// Whether the bytes after the source flag of a 'Cq' without a source image are a data
// descriptor: the header carries one then only for a third method byte other than 1,
// so a descriptor is taken when one reads whole with a known colour format and that
// method byte; anything else (mask rows, the next command) is not one.
bool ImageDescriptorWithoutSource(const uint8_t* p, size_t n) {
    // Only looks ahead, nothing is consumed. The group letters of the catalogue, 'A' to 'F' (65 to
    // 70), lie outside the known formats, so a command that follows is refused at its first byte.
    size_t at = 0;
    if (n < 1 || !IsImageColourFormat(p[0])) return false;
    const uint32_t format = p[at++];
    if (format >= 8 && format <= 11) {
        // Five bytes stand before the palette: entry form, a 16-bit entry count and the 16-bit
        // palette length, high byte first, at places 3 and 4.
        if (n - at < 5) return false;
        const size_t palette = static_cast<size_t>(p[at + 3]) << 8 | p[at + 4];
        at += 5;
        if (n - at < palette) return false;
        at += palette;
    }
    // Three method bytes and a 32-bit data length must still fit. For format 4, without a palette,
    // the third method byte is p[3].
    if (n - at < 3 + 4) return false;
    return p[at + 2] != 1;
}

// Reads the operands of one command, printing them; the first failure is kept.
class OperandReader {
  public:
    // The reader is given the whole stream and moved to `start`, so its offsets are offsets in the
    // stream. The result of skip is dropped because the callers pass a start no greater than size.
    OperandReader(const uint8_t* data, size_t size, size_t start) : r_(data, size) { (void)r_.skip(start); }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    size_t error_offset() const { return error_offset_; }
    size_t offset() const { return r_.offset(); }
    // Moves the text out, so it is to be called once, after the last operand has been read.
    std::string take_text() { return std::move(text_); }
    int peek() const { return r_.peek(); }
    const uint8_t* here() const { return r_.here(); }
    size_t remaining() const { return r_.remaining(); }

    void fail(const std::string& why) { fail_at(r_.offset(), why); }
    // A later failure does not replace the first one. Together with the failed() test at the head
    // of the reading methods this lets ReadOperands run on after a fault without checking every
    // call: nothing more is read or printed. The text also serves as the failure flag, so `why`
    // must not be empty.
    void fail_at(size_t offset, const std::string& why) {
        if (error_.empty()) {
            error_ = why;
            error_offset_ = offset;
        }
    }

    uint32_t u8(const char* what) { return num(what, 1, false); }
    // num() hands back the raw bits, and the narrowing cast restores the sign: 0xFF becomes -1.
    int32_t i8(const char* what) { return static_cast<int8_t>(num(what, 1, true)); }
    uint32_t u16(const char* what) { return num(what, 2, false); }
    int32_t s16(const char* what) { return static_cast<int16_t>(num(what, 2, true)); }
    uint32_t u24(const char* what) { return num(what, 3, false); }
    uint32_t u32(const char* what) { return num(what, 4, false); }
    // A failed read answers 0 and prints nothing, so a caller that chooses a branch by a value has
    // to test failed() when 0 would mean something.
    float f32(const char* what) {
        if (failed()) return 0;
        float v = 0;
        if (!r_.get_f32be(v)) {
            short_of(what, 4);
            return 0;
        }
        put(FormatFloat(v));
        return v;
    }
    int32_t varint(const char* what) {
        if (failed()) return 0;
        int32_t v = 0;
        std::string why;
        // A valid number takes at least one byte, which leaves 0 free to mean failure.
        size_t n = DecodeVarInt(r_.here(), r_.remaining(), v, &why);
        if (n == 0) {
            fail(std::string(what) + ": " + why);
            return 0;
        }
        (void)r_.skip(n);
        put(std::to_string(v));
        return v;
    }
    // n raw bytes of an operand, printed as hex or text.
    void bytes(const char* what, uint32_t n, bool as_text) {
        if (failed()) return;
        if (n > r_.remaining()) {
            fail(std::string(what) + ": " + std::to_string(n) + " bytes announced, " +
                 std::to_string(r_.remaining()) + " left");
            return;
        }
        const uint8_t* p = r_.here();
        (void)r_.skip(n);
        if (as_text) {
            put("\"" + Printable(p, n) + "\"");
        } else {
            // At most 32 bytes are shown, then "..."; the reader has already passed all n of them.
            // Text operands are printed in full.
            std::string hex = "<";
            for (uint32_t i = 0; i < n && i < 32; ++i) {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%02X", p[i]);
                hex += buf;
            }
            if (n > 32) hex += "...";
            put(hex + ">");
        }
    }
    // n bytes taken without printing; null when fewer are left.
    const uint8_t* take(const char* what, size_t n) {
        if (failed()) return nullptr;
        // Checked before the pointer is handed out, so the caller may read all n bytes from it.
        // Nothing goes into the text here; the caller prints what it makes of them.
        if (n > r_.remaining()) {
            fail(std::string(what) + ": " + std::to_string(n) + " bytes announced, " +
                 std::to_string(r_.remaining()) + " left");
            return nullptr;
        }
        const uint8_t* p = r_.here();
        (void)r_.skip(n);
        return p;
    }
    // Raw data after a command: skipped and noted with its length.
    void raw(const char* what, uint64_t n) {
        if (failed()) return;
        // The comparison is made in 64 bits because an image may add two 32-bit lengths. Once it
        // has passed, n is no more than remaining() and the cast to size_t loses nothing.
        if (n > r_.remaining()) {
            fail(std::string(what) + ": " + std::to_string(n) + " raw bytes announced, " +
                 std::to_string(r_.remaining()) + " left");
            return;
        }
        (void)r_.skip(static_cast<size_t>(n));
        put("+raw " + std::to_string(n));
    }
    void put(const std::string& s) {
        if (!text_.empty()) text_ += ' ';
        text_ += s;
    }
    // Colour kind byte; only grey and RGB are valid.
    uint32_t kind() {
        // The offset is taken before the read so that the fault points at the kind byte itself and
        // not at the byte after it.
        size_t at = r_.offset();
        uint32_t k = u8("colour kind");
        if (!failed() && k != 3 && k != 4) {
            fail_at(at, "colour kind " + std::to_string(k) + " is neither grey (3) nor RGB (4)");
        }
        return k;
    }
    // A single colour: red, green, blue for kind 4 (pixel arrays keep their surface's
    // blue, green, red), one grey byte for kind 3.
    void colour(uint32_t kind, bool wide) {
        static const char* const kRgb[3] = {"red", "green", "blue"};
        // Any kind other than 4 counts as one grey value. After kind() has refused a byte the loop
        // still runs once, but the reader has failed by then and takes nothing.
        int n = kind == 4 ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            const char* what = kind == 4 ? kRgb[i] : "grey";
            if (wide) {
                f32(what);
            } else {
                u8(what);
            }
        }
    }

  private:
    // Common path of the whole-number operands, high byte first. is_signed changes only the
    // printed text and is used with one or two bytes; the return value stays unsigned and i8 and
    // s16 convert it. For the bytes FF 6A s16 prints and returns -150.
    uint32_t num(const char* what, int n, bool is_signed) {
        if (failed()) return 0;
        uint32_t v = 0;
        bool ok = n == 1 ? r_.get_u8(v) : n == 2 ? r_.get_be16(v) : n == 3 ? r_.get_be24(v) : r_.get_be32(v);
        if (!ok) {
            short_of(what, n);
            return 0;
        }
        if (is_signed) {
            put(std::to_string(n == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v)));
        } else {
            put(std::to_string(v));
        }
        return v;
    }
    void short_of(const char* what, int n) {
        fail(std::string(what) + ": needs " + std::to_string(n) + " bytes, " +
             std::to_string(r_.remaining()) + " left");
    }

    ByteReader r_;
    std::string text_;
    std::string error_;
    size_t error_offset_ = 0;
};

// A downloaded glyph's record after 'DH', 'DL' or 'DE', in the layout its writer uses:
// an outline (header length in bits 0-17, 0x00200000 for float points, point and code
// counts, the points, the codes two to a byte, padding) or, with 0x00400000 in the
// header, a bitmap (origin, height, width, row bytes, 1, the rows, padding).
void ReadGlyphRecord(OperandReader& in) {
    // Kept because faults in the record's length are reported at its header, which the reader has
    // left by then.
    const size_t start = in.offset();
    const uint32_t header = in.u32("glyph header");
    if (in.failed()) return;
    // This test must come before the outline branch. A bitmap uses the low 22 bits as its length,
    // so bit 0x00200000 is part of that length here, while in an outline it marks float points.
    if (header & 0x00400000) {
        const uint32_t length = header & 0x3FFFFF;
        in.put((header & 0x02000000) ? "bitmap compressed" : "bitmap");
        in.f32("origin x");
        in.f32("origin y");
        const uint32_t height = in.u16("height");
        const uint32_t width = in.u16("width");
        const size_t at = in.offset();
        const uint32_t row = in.u8("row bytes");
        // A row is the width in bits rounded up to whole bytes: width 17 needs 3.
        if (!in.failed() && row != (width + 7) / 8) {
            in.fail_at(at, "row bytes " + std::to_string(row) + " do not match width " + std::to_string(width));
            return;
        }
        in.u8("bitmap kind");
        if (in.failed()) return;
        // The length counts the whole record, and 18 bytes are fixed: header 4, origin 8, height
        // and width 4, row bytes 1, kind 1. With the multiple of 4 the shortest accepted record is
        // 20 bytes.
        if (length < 18 || length % 4 != 0) {
            in.fail_at(start, "bitmap glyph length " + std::to_string(length) + " is not a record length");
            return;
        }
        // What is left holds the rows and their padding. Width 10 and height 5 need 2 x 5 = 10
        // bytes, so a length of 28 fits exactly.
        const uint64_t data = length - 18;
        // Compressed rows are exempt, since their size does not follow from height and width.
        if (!(header & 0x02000000) && uint64_t{row} * height > data) {
            in.fail_at(start, "bitmap glyph rows need " + std::to_string(uint64_t{row} * height) + " bytes, " +
                                  std::to_string(data) + " in the record");
            return;
        }
        // Rows and padding are passed over in one step, which puts the reader on the next command.
        in.raw("rows", data);
        return;
    }
    const uint32_t length = header & 0x3FFFF;
    const bool wide = (header & 0x00200000) != 0;
    std::string kind = wide ? "outline float" : "outline short";
    if (header & 0x01000000) kind += " thin";
    // All three bits of 0x38000000 must be set; one or two of them do not count.
    if ((header & 0x38000000) == 0x38000000) kind += " box";
    in.put(kind);
    const uint32_t points = in.u16("point count");
    const uint32_t codes = in.u16("code count");
    if (in.failed()) return;
    // Eight bytes hold the header and the two counts, a point takes 4 or 8 bytes, and codes go two
    // to a byte, rounded up. Four short points and five codes need 8 + 16 + 3 = 27 bytes.
    const uint64_t need = 8 + uint64_t{points} * (wide ? 8 : 4) + (codes + 1) / 2;
    // For given counts just one length passes: the next multiple of 4, which is 28 for a need of
    // 27. Since need > length is tested first, the subtraction here and the one for the padding
    // cannot wrap.
    if (length % 4 != 0 || need > length || length - need > 3) {
        in.fail_at(start, "outline glyph length " + std::to_string(length) + " does not hold " +
                              std::to_string(points) + " points and " + std::to_string(codes) + " codes");
        return;
    }
    for (uint32_t i = 0; i < points && !in.failed(); ++i) {
        if (wide) {
            in.f32("x");
            in.f32("y");
        } else {
            in.s16("x");
            in.s16("y");
        }
    }
    const uint8_t* packed = in.take("type codes", (codes + 1) / 2);
    if (packed == nullptr) return;
    std::string list = ":";
    for (uint32_t i = 0; i < codes; ++i) {
        // The high half of a byte comes first, so 0x15 holds code 1 and then code 5.
        const uint32_t code = (i % 2 == 0) ? packed[i / 2] >> 4 : packed[i / 2] & 0xF;
        if (code != 1 && code != 2 && code != 4 && code != 5 && code != 6) {
            // The reader is already past the packed codes, so the offset of the bad byte is worked
            // out from the start of the record: 8 fixed bytes, the points, then one byte for every
            // two codes.
            in.fail_at(start + 8 + points * (wide ? 8 : 4) + i / 2, "type code " + std::to_string(code) + " unknown");
            return;
        }
        list += " " + std::to_string(code);
    }
    in.put(list);
    (void)in.take("padding", length - need);
}

// Tells the command loop what follows the operands. kGlyphDefinition announces a glyph record, and
// kEndJob ends the run only if the caller asked for that. 'DE' is followed by a record too but
// answers kNext; the loop knows it by its opcode.
enum class After { kNext, kGlyphDefinition, kEndJob };

// Reads the operands of `op`; the reader stands after the opcode.
After ReadOperands(uint16_t op, OperandReader& in) {
    // The second letter picks the variant where several opcodes share a case, with the lower-case
    // one taking floats in place of 16-bit numbers.
    const char c = static_cast<char>(op & 0xFF);
    auto xy16 = [&] {
        in.s16("x");
        in.s16("y");
    };
    auto xyf = [&] {
        in.f32("x");
        in.f32("y");
    };
    switch (op) {
        case KorvaOpCode('A', 'A'):
            for (int i = 0; i < 6; ++i) in.s16("matrix");
            break;
        case KorvaOpCode('A', 'a'):
        case KorvaOpCode('D', 'b'):
        case KorvaOpCode('C', 'c'):
            for (int i = 0; i < 6; ++i) in.f32("value");
            break;
        case KorvaOpCode('A', 'B'):
        case KorvaOpCode('C', 'G'):
            for (int i = 0; i < 4; ++i) in.s16("coordinate");
            break;
        case KorvaOpCode('A', 'b'):
        case KorvaOpCode('C', 'g'):
            for (int i = 0; i < 4; ++i) in.f32("coordinate");
            break;
        case KorvaOpCode('A', 'D'):
            in.u16("width");
            break;
        case KorvaOpCode('A', 'd'):
        case KorvaOpCode('A', 'g'):
            in.f32("value");
            break;
        case KorvaOpCode('A', 'G'):
            in.i8("limit");
            break;
        case KorvaOpCode('A', 'E'):
        case KorvaOpCode('A', 'F'):
        case KorvaOpCode('A', 'I'):
        case KorvaOpCode('A', 'J'):
        case KorvaOpCode('A', 'K'):
        case KorvaOpCode('E', 'A'):
        case KorvaOpCode('F', 'E'):
        case KorvaOpCode('F', 'F'):
        case KorvaOpCode('F', 'I'):
            in.u8("value");
            break;
        case KorvaOpCode('A', 'H'):
        case KorvaOpCode('A', 'h'): {
            const bool wide = c == 'h';
            // Only style 6 has more operands; with any other style the command ends after this
            // byte.
            if (in.u8("style") == 6 && !in.failed()) {
                if (wide) {
                    in.f32("offset");
                } else {
                    in.s16("offset");
                }
                uint32_t n = in.u8("dash count");
                // The failed() test ends the loop at the first missing value, so a count larger
                // than the data does not run to its end. The other counted loops do the same.
                for (uint32_t i = 0; i < n && !in.failed(); ++i) {
                    if (wide) {
                        in.f32("dash length");
                    } else {
                        in.u16("dash length");
                    }
                }
            }
            break;
        }
        case KorvaOpCode('A', 'L'):
            in.u8("kind");
            in.u32("code");
            break;
        case KorvaOpCode('A', 'M'): {
            in.u8("target");
            uint32_t k = in.kind();
            in.colour(k, false);
            break;
        }
        case KorvaOpCode('A', 'N'):
        case KorvaOpCode('A', 'n'):
        case KorvaOpCode('A', 'O'):
        case KorvaOpCode('A', 'o'): {
            const bool wide = c == 'n' || c == 'o';
            if (wide) {
                xyf();
            } else {
                xy16();
            }
            in.u8("target");
            uint32_t k = in.kind();
            // In the float forms the colour is float too: kind 4 takes 12 bytes in 'An' but 3 in
            // 'AN'.
            in.colour(k, wide);
            if (c == 'N' || c == 'n') {
                in.u8("hatch");
            } else {
                in.u8("fixed byte");
                uint32_t w = in.u16("width");
                uint32_t h = in.u16("height");
                // Rows are padded to whole bytes only: a pattern of 10 by 8 takes 8 x 2 = 16
                // bytes. Even 65535 by 65535 gives a product that fits in 32 bits.
                in.bytes("pattern rows", h * ((w + 7) / 8), false);
            }
            break;
        }
        case KorvaOpCode('A', 'P'): {
            xy16();
            in.u8("target");
            // Read for its check alone. No colour follows, and the pixels have a length of their
            // own.
            in.kind();
            in.u8("bits");
            in.u16("width");
            in.u16("height");
            in.u8("fixed byte");
            uint32_t n = in.u32("length");
            in.bytes("pixels", n, false);
            break;
        }
        case KorvaOpCode('A', 'Q'): {
            in.u8("target");
            in.u8("mode");
            uint32_t k = in.kind();
            in.colour(k, false);
            break;
        }
        case KorvaOpCode('A', 'V'): {
            in.u8("format");
            in.u8("entry form");
            in.u16("entries");
            // The palette is measured by this byte length; the entry count before it is printed
            // but not compared with it.
            uint32_t n = in.u16("length");
            in.bytes("palette", n, false);
            break;
        }
        case KorvaOpCode('B', 'B'):
            xy16();
            break;
        case KorvaOpCode('B', 'b'):
            xyf();
            break;
        case KorvaOpCode('B', 'P'):
        case KorvaOpCode('B', 'p'):
        case KorvaOpCode('B', '0'):
        case KorvaOpCode('B', 'U'):
        case KorvaOpCode('B', 'u'): {
            uint32_t n = in.u16("count");
            // The count of a Bezier command is in curves of three points each, so a count of 2 is
            // followed by 6 points.
            uint64_t points = (c == 'U' || c == 'u') ? 3ull * n : n;
            for (uint64_t i = 0; i < points && !in.failed(); ++i) {
                if (c == '0') {
                    // The steps have no fixed size, so the end of the list is known only after
                    // reading them all. They are printed as they stand in the stream, not added up
                    // to positions.
                    in.varint("dx");
                    in.varint("dy");
                } else if (c == 'p' || c == 'u') {
                    xyf();
                } else {
                    xy16();
                }
            }
            break;
        }
        case KorvaOpCode('C', 'p'): {
            xyf();
            in.u16("width");
            in.u16("height");
            in.u8("polarity");
            for (int i = 0; i < 6; ++i) in.f32("matrix");
            uint32_t n = in.u32("length");
            in.raw("mask rows", n);
            break;
        }
        case KorvaOpCode('C', 'q'): {
            for (int i = 0; i < 8; ++i) in.f32("placement");
            in.u16("width");
            in.u16("height");
            // Collects the mask length and the image data length. Both blocks stand behind the
            // complete header, so they are skipped together at the end: a mask of 64 bytes and
            // data of 300 show as "+raw 364".
            uint64_t raw = 0;
            // Only flag 2 brings the extra byte and the mask length; after any other value the
            // source flag follows directly.
            if (in.u8("mask flag") == 2) {
                size_t at = in.offset();
                if (in.u8("mask extra") != 0 && !in.failed()) in.fail_at(at, "mask extra byte must be 0");
                raw += in.u32("mask length");
            }
            uint32_t source = in.u8("source flag");
            if (in.failed()) break;
            if (source != 1 && source != 2) {
                in.fail("source flag " + std::to_string(source) + " is neither 1 nor 2");
                break;
            }
            // With a source image the descriptor always follows; without one only for a
            // third method byte other than 1.
            const bool descriptor =
                source == 2 || ImageDescriptorWithoutSource(in.here(), in.remaining());
            if (descriptor) {
                size_t at = in.offset();
                uint32_t format = in.u8("colour format");
                if (in.failed()) break;
                if (!IsImageColourFormat(format)) {
                    in.fail_at(at, "colour format " + std::to_string(format) + " is unknown");
                    break;
                }
                // The same layout is walked by ImageDescriptorWithoutSource, so a change to the
                // descriptor has to be made in both places or the look-ahead will judge the wrong
                // byte.
                if (format >= 8 && format <= 11) {
                    in.u8("entry form");
                    in.u16("entries");
                    uint32_t n = in.u16("palette length");
                    in.bytes("palette", n, false);
                }
                in.u8("method 1");
                in.u8("method 2");
                in.u8("method 3");
                raw += in.u32("data length");
            }
            // Also printed when there is nothing to skip, as "+raw 0".
            in.raw("image data", raw);
            break;
        }
        case KorvaOpCode('D', 'A'):
            in.u16("font id");
            break;
        case KorvaOpCode('D', 'C'):
        case KorvaOpCode('D', 'c'):
        case KorvaOpCode('D', 'D'):
        case KorvaOpCode('D', 'd'): {
            const bool wide = c == 'c' || c == 'd';
            const bool per_gap = c == 'D' || c == 'd';
            if (wide) {
                xyf();
            } else {
                xy16();
            }
            size_t at = in.offset();
            uint32_t mode = in.u8("advance mode");
            // The mode byte repeats what the opcode says: 2 for 'DD' and 'Dd' with a list of
            // advances, 1 for 'DC' and 'Dc' with a single one. Any other pairing is a fault at the
            // mode byte.
            if (!in.failed() && mode != (per_gap ? 2u : 1u)) {
                in.fail_at(at, "advance mode " + std::to_string(mode) + " does not match the opcode");
                break;
            }
            // Stays 0 for a single advance, which keeps such runs out of the text branch below.
            uint32_t k = 0;
            if (per_gap) {
                k = in.u16("advance count");
                for (uint32_t i = 0; i < k && !in.failed(); ++i) {
                    if (wide) {
                        in.f32("advance");
                    } else {
                        in.u16("advance");
                    }
                }
            } else if (wide) {
                in.f32("advance");
            } else {
                in.u16("advance");
            }
            at = in.offset();
            uint32_t n = in.u16("code bytes");
            if (in.failed()) break;
            // Glyph runs carry an advance per gap, so one code more than advances; a run
            // with an advance per character (at most two bytes each) is ANSI text: the
            // fax cover page's runs.
            if (per_gap && k != 0 && n <= 2 * k) {
                in.bytes("text", n, true);
                break;
            }
            // A glyph code takes two bytes, so an odd length cannot be a list of codes.
            if (n % 2 != 0) {
                in.fail_at(at, "glyph code length " + std::to_string(n) + " is odd");
                break;
            }
            for (uint32_t i = 0; i < n / 2 && !in.failed(); ++i) in.u16("glyph code");
            break;
        }
        case KorvaOpCode('D', 'E'): {
            xy16();
            // Bit 1 brings an x advance and bit 2 a y advance, in that order; with neither, the
            // final value comes next.
            uint32_t flags = in.u8("flags");
            if (flags & 1) in.u16("x advance");
            if (flags & 2) in.u16("y advance");
            in.u16("final value");
            break;
        }
        case KorvaOpCode('D', 'F'): {
            xy16();
            size_t at = in.offset();
            if (in.u8("advance mode") != 2 && !in.failed()) {
                in.fail_at(at, "advance mode of 'DF' must be 2");
                break;
            }
            uint32_t flags = in.u8("flags");
            at = in.offset();
            uint32_t n = in.u16("advance count");
            // With both flags the count covers x and y advances together, so it must be even: a
            // count of 6 means 3 glyphs.
            if (!in.failed() && flags == 3 && n % 2 != 0) {
                in.fail_at(at, "advance count " + std::to_string(n) + " is odd for x and y advances");
                break;
            }
            uint32_t glyphs = flags == 3 ? n / 2 : n;
            if (flags & 1)
                for (uint32_t i = 0; i < glyphs && !in.failed(); ++i) in.u16("x advance");
            // The y advances form a second list after all the x advances; they are not stored in
            // pairs.
            if (flags & 2)
                for (uint32_t i = 0; i < glyphs && !in.failed(); ++i) in.u16("y advance");
            in.u16("final value");
            break;
        }
        case KorvaOpCode('D', 'H'):
            in.u32("offset");
            return After::kGlyphDefinition;
        case KorvaOpCode('D', 'L'):
            // Printed as stored, in units of 64: a listed 3 stands for offset 192. 'DM' and 'Dm'
            // do likewise.
            in.u16("offset / 64");
            return After::kGlyphDefinition;
        case KorvaOpCode('D', 'I'):
            xy16();
            in.u32("offset");
            break;
        case KorvaOpCode('D', 'i'):
            xyf();
            in.u32("offset");
            break;
        case KorvaOpCode('D', 'M'):
            xy16();
            in.u16("offset / 64");
            break;
        case KorvaOpCode('D', 'm'):
            xyf();
            in.u16("offset / 64");
            break;
        case KorvaOpCode('E', 'B'):
            return After::kEndJob;
        case KorvaOpCode('E', 'c'): {
            in.u8("colour");
            in.u8("media");
            // 'Q' is 81 in the listing. Only this paper code is followed by a size; after any
            // other the command is over.
            if (in.u8("paper") == 'Q' && !in.failed()) {
                in.f32("width");
                in.f32("height");
            }
            break;
        }
        case KorvaOpCode('E', 'E'): {
            uint32_t n = in.u16("length");
            in.bytes("text", n, true);
            break;
        }
        case KorvaOpCode('E', 'g'): {
            uint32_t n = in.u16("length");
            in.bytes("name", n, true);
            for (int i = 0; i < 6; ++i) in.f32("matrix");
            // Each level depends on the one before: kind 2 brings a code, and code 'Q' brings the
            // size. A record of kind 0 ends here, as in `Eg 3 "COV" 1 0 0 1 0 0 0`.
            if (in.u8("kind") == 2 && !in.failed()) {
                if (in.u8("code") == 'Q' && !in.failed()) {
                    in.f32("width");
                    in.f32("height");
                }
            }
            break;
        }
        case KorvaOpCode('E', 'H'): {
            // Printed but not used for looping: one length and one text are read whatever the
            // count says.
            in.u16("count");
            uint32_t n = in.u16("length");
            in.bytes("text", n, true);
            break;
        }
        case KorvaOpCode('E', 'P'): {
            uint32_t n = in.u8("length");
            in.bytes("text", n, true);
            break;
        }
        case KorvaOpCode('F', 'A'):
            in.u8("selector");
            in.u16("value");
            break;
        case KorvaOpCode('F', 'H'):
            in.u8("first");
            in.u8("second");
            break;
        // An opcode that is added to the table but has no case lands here too. Its operand bytes
        // would then be read as the next opcode, so table and switch must be extended together.
        default:
            break;  // commands without operands
    }
    return After::kNext;
}

std::string OpName(uint16_t op) {
    std::string s;
    s += static_cast<char>(op >> 8);
    s += static_cast<char>(op & 0xFF);
    return s;
}

// For opcodes that are not in the table, whose bytes can be anything. The letters are added only
// when both are printable: 0x4158 is shown with 'AX', while 0x1B25 appears as the number alone.
std::string OpDescription(uint16_t op) {
    char buf[40];
    uint8_t a = static_cast<uint8_t>(op >> 8);
    uint8_t b = static_cast<uint8_t>(op);
    if (a >= 0x20 && a < 0x7F && b >= 0x20 && b < 0x7F) {
        std::snprintf(buf, sizeof buf, "0x%04X '%c%c'", op, a, b);
    } else {
        std::snprintf(buf, sizeof buf, "0x%04X", op);
    }
    return buf;
}

// Decodes commands from `pos`; stops after 'EB' when `stop_at_end_job`. Answers the
// offset where decoding stopped.
size_t DecodeCommandsFrom(const uint8_t* data, size_t size, size_t pos, bool stop_at_end_job,
                          DecodeResult& out) {
    // Running out of bytes between two commands is a normal end, even without an 'EB'.
    while (pos < size) {
        if (size - pos < 2) {
            out.ok = false;
            out.error_offset = pos;
            out.error = "opcode cut short: 1 byte left";
            return pos;
        }
        const uint16_t op = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
        const KorvaCommandInfo* info = Lookup(op);
        if (info == nullptr) {
            out.ok = false;
            out.error_offset = pos;
            out.error = "unknown opcode " + OpDescription(op);
            return pos;
        }
        // At least two bytes were left, so pos + 2 is at most size and an opcode at the very end
        // gets an empty reader.
        OperandReader in(data, size, pos + 2);
        After after = ReadOperands(op, in);
        // Tested before the item is added, so a command that breaks off is not listed half read.
        // The fault has the offset of the operand, while its text names the start of the command.
        if (in.failed()) {
            out.ok = false;
            out.error_offset = in.error_offset();
            out.error = "'" + OpName(op) + "' at offset " + std::to_string(pos) + ": " + in.error();
            return pos;
        }
        out.items.push_back(DecodedItem{pos, op, OpName(op), in.take_text(), info->sender});
        pos = in.offset();
        // The record follows its 'DL', 'DH' or inline 'DE' at once (a stream cut right
        // after the command is listed without one).
        if ((after == After::kGlyphDefinition || op == KorvaOpCode('D', 'E')) && pos < size) {
            // A reader of its own keeps the record's text and fault apart from those of the
            // command, which is already listed.
            OperandReader record(data, size, pos);
            ReadGlyphRecord(record);
            if (record.failed()) {
                out.ok = false;
                out.error_offset = record.error_offset();
                out.error = "glyph record at offset " + std::to_string(pos) + ": " + record.error();
                return pos;
            }
            // Opcode 0 marks an item that is not a command, as it does for the framing lines; the
            // sender is the one of the command before it.
            out.items.push_back(DecodedItem{pos, 0, "glyph", record.take_text(), info->sender});
            pos = record.offset();
        }
        // The position returned is the first byte after 'EB', where DecodeKorvaJob takes up the
        // trailer.
        if (after == After::kEndJob && stop_at_end_job) return pos;
    }
    return pos;
}

// One text line up to and including LF (or to the end).
size_t LineEnd(const uint8_t* data, size_t size, size_t pos) {
    while (pos < size && data[pos] != '\n') ++pos;
    // Without a line feed this is size, the same value as for a line feed in the last byte; a
    // caller that needs to tell them apart must look at that byte.
    return pos < size ? pos + 1 : pos;
}

void AddLine(DecodeResult& out, const char* kind, const uint8_t* data, size_t start, size_t end) {
    // Strips the CR and LF bytes at the end, so both line styles are listed alike; the offset
    // stays that of the first byte.
    size_t text_end = end;
    while (text_end > start && (data[text_end - 1] == '\n' || data[text_end - 1] == '\r')) --text_end;
    out.items.push_back(DecodedItem{start, 0, kind, Printable(data + start, text_end - start), ""});
}

}  // namespace

const std::vector<KorvaCommandInfo>& KorvaCommandTable() {
    return kCommands;
}

// The first byte holds a "more" bit (0x80), the sign (0x40) and six bits of magnitude; later bytes
// hold a "more" bit and seven bits, highest part first. C2 2C gives 2 x 128 + 44 = 300 with the
// sign set, so -300. Answers the number of bytes used, or 0 on failure, when `value` is left as it
// was; `error` may be null.
size_t DecodeVarInt(const uint8_t* data, size_t size, int32_t& value, std::string* error) {
    auto fail = [&](const std::string& why) -> size_t {
        if (error != nullptr) *error = why;
        return 0;
    };
    if (size == 0) return fail("varint cut short");
    const bool negative = (data[0] & 0x40) != 0;
    uint64_t m = data[0] & 0x3F;
    size_t n = 1;
    bool more = (data[0] & 0x80) != 0;
    while (more) {
        // Five bytes carry 6 + 4 x 7 = 34 bits, which is why m has 64 bits and the magnitude is
        // checked again after the loop.
        if (n == 5) return fail("varint longer than 5 bytes");
        if (n >= size) return fail("varint cut short");
        m = (m << 7) | (data[n] & 0x7F);
        more = (data[n] & 0x80) != 0;
        ++n;
    }
    // With this limit neither the cast nor the negation can overflow. Sign and magnitude are
    // stored apart, so -2^31 cannot be expressed and 0x40 reads as 0.
    if (m > 0x7FFFFFFF) return fail("varint magnitude exceeds 2^31-1");
    value = negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    return n;
}

// Expects an opcode at the first byte and reads past 'EB' to the end of the data, so trailer lines
// do not belong in its input.
DecodeResult DecodeKorvaCommands(const uint8_t* data, size_t size) {
    DecodeResult out;
    DecodeCommandsFrom(data, size, 0, false, out);
    return out;
}

namespace {

constexpr char kUelText[] = "\x1B%-12345X";
// Counts the text without its terminating zero; the search and the comparisons rely on that.
constexpr size_t kUelBytes = 9;
constexpr char kJobInfoPrefix[] = "@PJL COMMENT QZJOBINFO ";
constexpr size_t kJobInfoPrefixBytes = sizeof kJobInfoPrefix - 1;
// Widths of the back-patch placeholder: with PJL and in the bare dialect.
constexpr size_t kPlaceholderPjl = 38;
constexpr size_t kPlaceholderBare = 20;
// How far ahead a printing-instruction block may reach before the universal exit.
constexpr size_t kMaxLeadingBlock = 1 << 20;

// pos must not exceed size, or the unsigned subtraction wraps. The text has to be plain ASCII,
// because a char may be signed while the data bytes are not.
bool StartsWith(const uint8_t* data, size_t size, size_t pos, const char* text, size_t n) {
    return size - pos >= n && std::equal(data + pos, data + pos + n, text);
}

// Returns false in every case, so a caller can record the fault and leave in one statement.
bool Fail(DecodeResult& out, size_t offset, const std::string& why) {
    out.ok = false;
    out.error_offset = offset;
    out.error = why;
    return false;
}

// One line of the framing: its kind by its first bytes, checked for a line end and for
// a well-formed escape sequence. False (with the fault) for a malformed frame.
bool FrameLine(DecodeResult& out, const uint8_t* data, size_t size, size_t* pos) {
    // Needs *pos below size, since the byte there is read at once. *pos moves only when a line has
    // been accepted.
    const size_t start = *pos;
    if (data[start] == 0x1B) {
        if (!StartsWith(data, size, start, kUelText, kUelBytes))
            return Fail(out, start, "malformed frame: an escape sequence that is not the universal exit");
        // The universal exit carries no line end: what follows it is a line of its own
        // when it is a job-information line, else part of this one.
        if (size - start == kUelBytes || data[start + kUelBytes] == '%' || data[start + kUelBytes] == 0x1B ||
            StartsWith(data, size, start + kUelBytes, kJobInfoPrefix, kJobInfoPrefixBytes)) {
            // Reached when the exit stands at the end of the data or before a '%' line, another
            // escape or job information. In front of other text, such as "@PJL JOB", the two are
            // listed as one line.
            out.items.push_back(DecodedItem{start, 0, "PJL", Printable(data + start, kUelBytes), ""});
            *pos = start + kUelBytes;
            return true;
        }
    }
    const size_t end = LineEnd(data, size, start);
    // LineEnd answers size with or without a final line feed, so the last byte decides whether the
    // line is complete.
    if (end == size && (end == start || data[end - 1] != '\n'))
        return Fail(out, start, "malformed frame: a header or trailer line without its line end");
    size_t text_end = end;
    while (text_end > start && (data[text_end - 1] == '\n' || data[text_end - 1] == '\r')) --text_end;
    const size_t n = text_end - start;
    if (n == 0) {
        // An empty job-control line (an N-up line without pages per sheet) keeps its line end.
        out.items.push_back(DecodedItem{start, 0, "EMPTY", "", ""});
    } else if (std::all_of(data + start, data + text_end, [](uint8_t c) { return c == ' '; })) {
        // Only the two known widths pass, so a placeholder that has lost or gained a byte is
        // reported here.
        if (n != kPlaceholderPjl && n != kPlaceholderBare)
            return Fail(out, start,
                        "malformed frame: a placeholder of " + std::to_string(n) + " spaces (20 or 38 expected)");
        out.items.push_back(DecodedItem{start, 0, "PAD", std::to_string(n) + " spaces", ""});
    } else if (StartsWith(data, size, start, kJobInfoPrefix, kJobInfoPrefixBytes)) {
        // Has to be tried before the "@PJL" test below, which this line would pass as well. The
        // prefix is left out of the listed text.
        out.items.push_back(DecodedItem{start, 0, "JOBINFO",
                                        Printable(data + start + kJobInfoPrefixBytes, n - kJobInfoPrefixBytes), ""});
    } else if (data[start] == 0x1B || StartsWith(data, size, start, "@PJL", 4)) {
        AddLine(out, "PJL", data, start, end);
    } else if (data[start] == '@') {
        AddLine(out, "CMD", data, start, end);  // the bare dialect's own commands
    } else {
        return Fail(out, start, "malformed frame: a line that is neither PJL nor a job command");
    }
    *pos = end;
    return true;
}

// A line of the header: an escape, a command, a placeholder or an empty line (LF or CR LF).
bool IsFrameStart(const uint8_t* data, size_t size, size_t pos) {
    // '%' is not among these, so the header loop stops at the two text lines, and it stops at the
    // letter of a command too.
    return data[pos] == 0x1B || data[pos] == '@' || data[pos] == '\n' ||
           (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ||
           (data[pos] == ' ' && LineEnd(data, size, pos) > pos);
}

}  // namespace

DecodeResult DecodeKorvaJob(const uint8_t* data, size_t size) {
    DecodeResult out;
    size_t pos = 0;
    // A printing-instruction block may stand in front of the universal exit.
    if (size > 0 && data[0] != 0x1B && data[0] != '%' && data[0] != '@') {
        // If no exit is found within the first 1 MiB, pos stays 0 and the data is decoded as
        // commands from its first byte.
        const size_t limit = std::min(size, kMaxLeadingBlock);
        const uint8_t* uel = std::search(data, data + limit, kUelText, kUelText + kUelBytes);
        if (uel != data + limit) {
            pos = static_cast<size_t>(uel - data);
            out.items.push_back(DecodedItem{0, 0, "BLOCK", std::to_string(pos) + " bytes", ""});
        }
    }
    // The job header: the universal exit, PJL or bare command lines, the placeholder.
    while (pos < size && IsFrameStart(data, size, pos)) {
        if (!FrameLine(out, data, size, &pos)) return out;
        // A header that ends at a universal exit followed by the trailer's lines is a job
        // without pages (a header made for checking, or a form registration).
    }
    // The two text lines naming the language version and the driver, then commands.
    const bool has_pages = pos < size && data[pos] == '%';
    // At most two lines are taken. A third one starting with '%' goes to the command loop and is
    // reported as an unknown opcode.
    for (int i = 0; i < 2 && pos < size && data[pos] == '%'; ++i) {
        size_t end = LineEnd(data, size, pos);
        AddLine(out, "TEXT", data, pos, end);
        pos = end;
    }
    // Text lines promise commands: once they were seen, an escape or '@' right after them is an
    // unknown opcode and not a trailer. Without them, anything left that does not look like
    // framing is still tried as commands.
    if (has_pages || (pos < size && !IsFrameStart(data, size, pos))) {
        pos = DecodeCommandsFrom(data, size, pos, true, out);
        if (!out.ok) return out;
    }
    // Trailer: the job-information block and the PJL lines after the end of the job.
    while (pos < size) {
        // The trailer obeys the same line rules as the header. A job that consisted of a header
        // alone arrives with nothing left and skips the loop.
        if (!FrameLine(out, data, size, &pos)) return out;
    }
    return out;
}

// Leaves out offsets, senders and the fault, which suits comparing commands; a caller that must
// know whether decoding finished has to look at the result itself.
std::vector<std::string> CommandLines(const DecodeResult& result) {
    std::vector<std::string> lines;
    for (const DecodedItem& item : result.items) {
        lines.push_back(item.operands.empty() ? item.name : item.name + " " + item.operands);
    }
    return lines;
}

std::string FormatListing(const DecodeResult& result) {
    std::string s;
    char buf[32];
    for (const DecodedItem& item : result.items) {
        // Eight digits and two spaces make a column of ten characters, which the dump test cuts
        // off by that width.
        std::snprintf(buf, sizeof buf, "%08zX  ", item.offset);
        s += buf;
        s += item.name;
        if (!item.operands.empty()) s += " " + item.operands;
        // Framing lines have an empty sender and so get no "; " part.
        if (!item.sender.empty()) s += "    ; " + item.sender;
        s += '\n';
    }
    if (!result.note.empty()) s += "note: " + result.note + "\n";
    // The fault comes last, after the items that were read, with its own offset, which may lie
    // inside a command that is not listed.
    if (!result.ok) {
        std::snprintf(buf, sizeof buf, "%08zX  ", result.error_offset);
        s += buf;
        s += "error: " + result.error + "\n";
    }
    return s;
}

}  // namespace kelv::device
