// The stream reader on its own: malformed streams are rejected with the offset and
// the reason, and a whole job is split into its framing lines and commands.
#include <string>

#include "device/korva/korva_test_support.h"

namespace kelv::device {
namespace {

std::vector<uint8_t> B(std::initializer_list<int> bytes) {
    std::vector<uint8_t> v;
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    return v;
}

// A 'Cp' header of an 8 x 1 mask announcing 2 bytes of rows, then `rows`.
std::vector<uint8_t> MaskHeaderThen(std::initializer_list<int> rows) {
    std::vector<uint8_t> v = B({'C', 'p'});
    v.resize(v.size() + 8, 0);                                           // x, y
    for (int b : {0, 8, 0, 1, 1}) v.push_back(static_cast<uint8_t>(b));  // width, height, polarity
    v.resize(v.size() + 24, 0);                                          // matrix
    for (int b : {0, 0, 0, 2}) v.push_back(static_cast<uint8_t>(b));     // row bytes
    for (int b : rows) v.push_back(static_cast<uint8_t>(b));
    return v;
}

struct MalformedCase {
    const char* label;
    std::vector<uint8_t> bytes;
    size_t offset;       // where the reader says the fault is
    const char* reason;  // part of the message
    size_t good_items;   // commands read before the fault
};

TEST(KorvaReader, RejectsMalformedStreamsWithOffsetAndReason) {
    const MalformedCase cases[] = {
        {"unknown opcode", B({'A', 'C', 'A', 'X'}), 2, "unknown opcode 0x4158 'AX'", 1},
        {"binary garbage", B({0x00, 0x01}), 0, "unknown opcode 0x0001", 0},
        {"opcode cut short", B({'A', 'C', 'A'}), 2, "opcode cut short", 1},
        {"operand cut short", B({'A', 'B', 0, 1, 0}), 4, "needs 2 bytes, 1 left", 0},
        {"colour kind", B({'A', 'M', 1, 5, 1, 2, 3}), 3, "colour kind 5", 0},
        // A single colour goes red, green, blue: the second byte is the green one.
        {"colour cut short", B({'A', 'M', 2, 4, 255}), 5, "green: needs 1 bytes, 0 left", 0},
        {"points beyond the end", B({'B', 'P', 0, 10, 0, 1, 0, 2}), 8, "needs 2 bytes, 0 left", 0},
        {"text beyond the end", B({'E', 'P', 5, 'h', 'i'}), 3, "5 bytes announced, 2 left", 0},
        {"pattern rows beyond the end", B({'A', 'O', 0, 0, 0, 0, 2, 3, 9, 1, 0, 8, 0, 4, 0xBB}), 14,
         "4 bytes announced, 1 left", 0},
        {"bad varint", B({'B', '0', 0, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 4, "longer than 5 bytes", 0},
        {"odd glyph code length", B({'D', 'C', 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0x41, 0}), 9, "odd", 0},
        {"odd advance count for x and y", B({'D', 'F', 0, 0, 0, 0, 2, 3, 0, 3, 0, 1, 0, 1, 0, 1, 0, 1}), 8,
         "is odd", 0},
        {"advance mode mismatch", B({'D', 'C', 0, 0, 0, 0, 2, 0, 0, 0, 0}), 6, "does not match", 0},
        {"mask rows beyond the end", MaskHeaderThen({0xFF}), 43, "2 raw bytes announced, 1 left", 0},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.label);
        DecodeResult r = DecodeKorvaCommands(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error_offset, c.offset) << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_EQ(r.items.size(), c.good_items);
        EXPECT_NE(FormatListing(r).find("error: "), std::string::npos);
    }
}

TEST(KorvaReader, ImageHeaderShapesFollowTheirFlags) {
    std::vector<uint8_t> header = B({'C', 'q'});
    header.resize(2 + 32, 0);
    // width 1, height 1, no mask, no source, then a descriptor with method byte 3 = 2.
    for (int b : {0, 1, 0, 1, 1, 1, 4, 1, 8, 2, 0, 0, 0, 3, 9, 9, 9})
        header.push_back(static_cast<uint8_t>(b));
    DecodeResult r = DecodeKorvaCommands(header.data(), header.size());
    ASSERT_TRUE(r.ok) << FormatListing(r);
    EXPECT_EQ(CommandLines(r)[0], "Cq 0 0 0 0 0 0 0 0 1 1 1 1 4 1 8 2 3 +raw 3");

    // A mask, no source image and method byte 1: no descriptor, the mask rows follow,
    // whatever their first byte (0 here, a valid colour format 3 there).
    for (uint8_t first : {uint8_t{0}, uint8_t{3}, uint8_t{'E'}}) {
        std::vector<uint8_t> masked = B({'C', 'q'});
        masked.resize(2 + 32, 0);
        for (int b : {0, 2, 0, 1, 2, 0, 0, 0, 0, 2, 1}) masked.push_back(static_cast<uint8_t>(b));
        masked.push_back(first);
        masked.push_back(0xFF);
        masked.push_back('E');
        masked.push_back('B');
        const DecodeResult m = DecodeKorvaCommands(masked.data(), masked.size());
        ASSERT_TRUE(m.ok) << FormatListing(m);
        EXPECT_EQ(CommandLines(m), (std::vector<std::string>{"Cq 0 0 0 0 0 0 0 0 2 1 2 0 2 1 +raw 2", "EB"}))
            << int{first};
    }

    header[2 + 32 + 5] = 3;  // source flag 3 is neither
    r = DecodeKorvaCommands(header.data(), header.size());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("source flag 3"), std::string::npos);
}

TEST(KorvaReader, SplitsAJobIntoFramingAndCommands) {
    const std::string head =
        "\x1B%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=KORVA\n%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\n";
    const std::string tail = "\x1B%-12345X@PJL EOJ\n";
    std::vector<uint8_t> job(head.begin(), head.end());
    for (int b :
         {int{'E'}, int{'A'}, 0x90, int{'E'}, int{'c'}, 1, 0, 5, int{'E'}, int{'D'}, int{'E'}, int{'B'}}) {
        job.push_back(static_cast<uint8_t>(b));
    }
    job.insert(job.end(), tail.begin(), tail.end());
    DecodeResult r = DecodeKorvaJob(job.data(), job.size());
    ASSERT_TRUE(r.ok) << FormatListing(r);
    const std::vector<std::string> expected = {
        "PJL \\x1B%-12345X@PJL JOB",
        "PJL @PJL ENTER LANGUAGE=KORVA",
        "TEXT %QZMRQ-1.5.1%",
        "TEXT %WINNT-6.1,MRQDRV-2702.1%",
        "EA 144",
        "Ec 1 0 5",
        "ED",
        "EB",
        "PJL \\x1B%-12345X@PJL EOJ",
    };
    EXPECT_EQ(CommandLines(r), expected);
    EXPECT_EQ(r.items[4].offset, head.size());
    EXPECT_EQ(r.items[4].sender, "StartJobCommand");
}

// The job-control lines after the placeholder: an N-up line with nothing to say is a
// bare line end (LF, or CR LF), still part of the header.
TEST(KorvaReader, EmptyHeaderLinesArePartOfTheHeader) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size());
        const std::string head = "\x1B%-12345X@PJL JOB\n" + std::string(38, ' ') + "\n" + eol +
                                 "@PJL SET USERNAME=a\n@PJL ENTER LANGUAGE=KORVA\n%QZMRQ-1.5.1%\n%W%\n";
        const std::string tail = "\x1B%-12345X@PJL EOJ\n";
        std::vector<uint8_t> job(head.begin(), head.end());
        for (int b : {int{'E'}, int{'A'}, 0x90, int{'E'}, int{'B'}}) job.push_back(static_cast<uint8_t>(b));
        job.insert(job.end(), tail.begin(), tail.end());
        DecodeResult r = DecodeKorvaJob(job.data(), job.size());
        ASSERT_TRUE(r.ok) << FormatListing(r);
        const std::vector<std::string> expected = {
            "PJL \\x1B%-12345X@PJL JOB", "PAD 38 spaces", "EMPTY", "PJL @PJL SET USERNAME=a",
            "PJL @PJL ENTER LANGUAGE=KORVA", "TEXT %QZMRQ-1.5.1%", "TEXT %W%", "EA 144", "EB",
            "PJL \\x1B%-12345X@PJL EOJ",
        };
        EXPECT_EQ(CommandLines(r), expected);
        EXPECT_EQ(r.items[2].offset, 18u + 39u);  // after the exit line and the placeholder
    }
}

// Glyph records after 'DL', 'DH' and 'DE', laid out by hand.
TEST(KorvaReader, ListsGlyphRecordsAfterTheirCommands) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"short outline after DL: one move point, codes 1 6, three pad bytes",
         B({'D', 'L', 0, 2, 0x00, 0x00, 0x00, 0x10, 0, 1, 0, 2, 0x00, 0x40, 0xFF, 0xC0, 0x16, 0x22, 0x22, 0x22,
            'E', 'B'}),
         {"DL 2", "glyph 16 outline short 1 2 64 -64 : 1 6", "EB"}},
        {"float outline after DH with the thin flag: two points, codes 1 2 6, two pad bytes",
         B({'D', 'H', 0, 0, 0x10, 0, 0x01, 0x20, 0x00, 0x1C, 0, 2, 0, 3, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0,
            0x40, 0x40, 0, 0, 0xC0, 0x80, 0, 0, 0x12, 0x60, 0x22, 0x22}),
         {"DH 4096", "glyph 18874396 outline float thin 2 3 1 2 3 -4 : 1 2 6"}},
        {"bitmap after DE: 9 x 2 pixels, two bytes a row, two pad bytes",
         B({'D', 'E', 0, 5, 0, 6, 1, 0, 0, 0, 1, 0x00, 0x40, 0x00, 0x18, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0, 2,
            0, 9, 2, 1, 0xFF, 0x80, 0x41, 0x00, 0x11, 0x11}),
         {"DE 5 6 1 0 1", "glyph 4194328 bitmap 1 -2 2 9 2 1 +raw 6"}},
    };
    for (const Case& c : cases) {
        DecodeResult r = DecodeKorvaCommands(c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(r.ok) << c.name << "\n" << FormatListing(r);
        EXPECT_EQ(CommandLines(r), c.lines) << c.name;
    }
    // A record whose length cannot hold its counts is reported at the record.
    const std::vector<uint8_t> bad = B({'D', 'L', 0, 2, 0x00, 0x00, 0x00, 0x0C, 0, 9, 0, 2, 0x16, 0, 0, 0});
    DecodeResult r = DecodeKorvaCommands(bad.data(), bad.size());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_offset, 4u) << r.error;
}

// A run with an advance per character is text: one byte per single-byte character,
// two per double-byte one (0x82 0xA0); a glyph run has one code more than advances.
TEST(KorvaReader, RunsWithAnAdvancePerCharacterAreText) {
    const std::vector<uint8_t> s = B({'D', 'd', 0x40, 0, 0, 0, 0x40, 0, 0, 0, 2, 0, 2, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0,
                                      0, 3, 'A', 0x82, 0xA0,  // "A" and one double-byte character
                                      'D', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0x3F, 0x80, 0, 0, 0, 4, 0, 0x41, 0, 0x42});
    DecodeResult r = DecodeKorvaCommands(s.data(), s.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(CommandLines(r),
              (std::vector<std::string>{"Dd 2 2 2 2 1 1 3 \"A\\x82\\xA0\"", "Dd 0 0 2 1 1 4 65 66"}));
}

// Every prefix and many byte changes of a well-formed stream decode without reading
// past the input: either a listing or an error inside the input.
TEST(KorvaReader, DamagedStreamsNeverReadPastTheInput) {
    std::vector<uint8_t> good = MaskHeaderThen({0xAA, 0x55});
    const std::vector<uint8_t> rest =
        B({'A', 'H', 6, 0,   1,    2,    0,    4,    0,    2,                             // dash pattern
           'B', '0', 0, 2,   0x80, 0x40, 0x41, 0x3F, 0x01,                                // deltas
           'E', 'P', 2, 'h', 'i',                                                         // comment
           'D', 'D', 0, 1,   0,    2,    2,    0,    1,    0, 5, 0, 4, 0, 0x41, 0, 0x42,  // glyphs
           'E', 'B'});
    good.insert(good.end(), rest.begin(), rest.end());
    DecodeResult whole = DecodeKorvaCommands(good.data(), good.size());
    ASSERT_TRUE(whole.ok) << FormatListing(whole);
    ASSERT_EQ(whole.items.size(), 6u);
    uint32_t seed = 12345;
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        // Each prefix lies in a buffer of exactly its size, so the sanitizers see any overrun.
        std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        DecodeResult r = DecodeKorvaCommands(prefix.data(), prefix.size());
        if (!r.ok) {
            EXPECT_LE(r.error_offset, cut);
        }
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> damaged = prefix;
            if (damaged.empty()) break;
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = static_cast<uint8_t>(seed >> 20);
            DecodeResult d = DecodeKorvaJob(damaged.data(), damaged.size());
            if (!d.ok) {
                EXPECT_LE(d.error_offset, damaged.size());
            }
        }
    }
}

}  // namespace
}  // namespace kelv::device
