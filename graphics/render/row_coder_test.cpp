// The row coder: exact bit streams worked out by hand from the code tables (the known
// examples and a table of small images), limits and bounded writes, our decoder's
// reports on corrupt data, and encode -> decode round trips on random rows.
#include "graphics/row_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kelv::graphics {
namespace {

// Packs a bit string ("0111 1010 ..."; spaces ignored) into bytes; the string must fill
// whole bytes.
std::vector<uint8_t> Bits(const std::string& text) {
    std::vector<uint8_t> out;
    int count = 0;
    uint8_t byte = 0;
    for (char c : text) {
        if (c == ' ') continue;
        byte = static_cast<uint8_t>((byte << 1) | (c == '1' ? 1 : 0));
        if (++count % 8 == 0) {
            out.push_back(byte);
            byte = 0;
        }
    }
    EXPECT_EQ(count % 8, 0) << "bit string does not fill whole bytes: " << text;
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

// Codes rows of `width` pixels (bytes per row from the depth) into one stream.
std::vector<uint8_t> Encode(uint32_t width, uint32_t bits, const std::vector<std::vector<uint8_t>>& rows,
                            uint32_t declared = 0) {
    RowCoder* coder = CreateRowCoder(width, declared, bits);
    EXPECT_NE(coder, nullptr);
    if (coder == nullptr) return {};
    std::vector<uint8_t> out;
    const size_t room = static_cast<size_t>(width) * 8 + 64;
    for (const auto& row : rows) {
        std::vector<uint8_t> piece(room);
        const int64_t n = EncodeRow(coder, row.data(), piece.data(), static_cast<uint32_t>(room));
        EXPECT_GE(n, 0);
        if (n < 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    std::vector<uint8_t> tail(64);
    const int64_t n = FinishRowCoder(coder, tail.data(), 64);
    EXPECT_GE(n, 0);
    if (n > 0) out.insert(out.end(), tail.begin(), tail.begin() + n);
    return out;
}

std::vector<uint8_t> Repeat(size_t n, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> row;
    for (size_t i = 0; i < n; ++i) row.insert(row.end(), pixel.begin(), pixel.end());
    return row;
}

TEST(RowCoderTest, ExactStreamsOfSmallImages) {
    std::vector<uint8_t> ramp8, ramp16;
    for (uint8_t v = 1; v <= 8; ++v) ramp8.push_back(v);
    for (uint8_t v = 9; v <= 16; ++v) ramp16.push_back(v);
    const struct {
        const char* name;
        uint32_t width, bits;
        std::vector<std::vector<uint8_t>> rows;
        const char* stream;  // prefix, operands, ... as the tables give them
    } cases[] = {
        // Left repeat (position 1) and the row above both match all 100 pixels: the lower
        // position wins, the run stays pending and the finish writes it, then the end code.
        {"100 white 8-bit pixels", 100, 8, {std::vector<uint8_t>(100, 0)},
         "0 111101 000010  11111 111  111"},
        // 17058 = one piece of 17057 (111111 and fourteen 1 bits), then index 1 with 00.
        {"a run of 17058", 17058, 8, {std::vector<uint8_t>(17058, 0)},
         "0 111111 11111111111111  0 00  11111 111"},
        // +200 is -56 by the table: 1110, sign 1, 5 bits 01000.
        {"+200 by the table", 1, 8, {{200}}, "10 1110 1 01000  11111 111  1111"},
        // Eight literals (+1 each) end the row with the switch code 11111 0; then a literal
        // costs one bit: +9 is 101 0 001, every +1 after it 001.
        {"switch after eight literals", 8, 8, {ramp8, ramp16},
         "10 001 10 001 10 001 10 001 10 001 10 001 10 001 10 001  11111 0"
         "  0 101 0 001  0 001 0 001 0 001 0 001 0 001 0 001 0 001"
         "  11111 111  111111"},
        // Row 1: a literal +5 (100 0 01), then the left repeat runs to the row end (pending).
        // Row 2: the pending run meets the fill value left of the row start and is written
        // with its 3 pixels (0 011); right after a run the row above (position 2) is index 1:
        // it runs to the end (pending) and the finish writes it (0 1000).
        {"a pending run that stops at the new row", 4, 8, {{5, 5, 5, 5}, {5, 5, 5, 5}},
         "10 100 0 01  0 011  0 100 0  11111 111  1111111"},
        // A white 24-bit pixel equals the fill word: a run of 1 from the left repeat.
        {"one white RGB pixel", 1, 24, {{0xFF, 0xFF, 0xFF}}, "0 00  11111 111  11111"},
        // Black after the white fill: three differences of +1.
        {"one black RGB pixel", 1, 24, {{0, 0, 0}}, "10 001 001 001  11111 111  11111"},
        {"no rows", 3, 8, {}, "11111 111"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> expected = Bits(c.stream);
        const std::vector<uint8_t> got = Encode(c.width, c.bits, c.rows);
        EXPECT_EQ(got, expected) << c.name << "\n got      " << Hex(got) << "\n expected " << Hex(expected);
        std::vector<uint8_t> decoded;
        RowDecodeError error;
        if (c.rows.empty()) continue;
        ASSERT_TRUE(DecodeRowCodedImage(expected.data(), expected.size(), c.width,
                                        static_cast<uint32_t>(c.rows.size()), c.bits, &decoded, &error))
            << c.name << ": " << error.offset << " " << error.reason;
        std::vector<uint8_t> all;
        for (const auto& row : c.rows) all.insert(all.end(), row.begin(), row.end());
        EXPECT_EQ(decoded, all) << c.name;
    }
    EXPECT_EQ(Bits("0111 1010 0001 0111 1111 1111"), (std::vector<uint8_t>{0x7A, 0x17, 0xFF}));
}

TEST(RowCoderTest, LimitsDeclaredRowsAndBoundedWrites) {
    EXPECT_EQ(CreateRowCoder(0, 1, 8), nullptr);
    EXPECT_EQ(CreateRowCoder(10, 1, 16), nullptr);
    EXPECT_EQ(CreateRowCoder(65516, 1, 8), nullptr);   // L + 20 over 65535
    EXPECT_EQ(CreateRowCoder(16379, 1, 24), nullptr);
    for (RowCoder* c : {CreateRowCoder(65515, 1, 8), CreateRowCoder(16378, 1, 24), CreateRowCoder(16378, 1, 32)}) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(FinishRowCoder(c, nullptr, 0), 0);  // only frees it
    }

    // More rows than declared are refused and the coder stays refused.
    RowCoder* coder = CreateRowCoder(2, 1, 8);
    ASSERT_NE(coder, nullptr);
    uint8_t row[2] = {1, 2};
    uint8_t out[16];
    EXPECT_GE(EncodeRow(coder, row, out, sizeof out), 0);
    EXPECT_EQ(EncodeRow(coder, row, out, sizeof out), -1);
    EXPECT_EQ(FinishRowCoder(coder, out, sizeof out), -1);

    // Running out of room fails the call and every later one: the image goes unsquashed.
    const std::vector<uint8_t> noise = {1, 90, 3, 200, 7, 60, 11, 250};
    coder = CreateRowCoder(8, 0, 8);
    ASSERT_NE(coder, nullptr);
    EXPECT_EQ(EncodeRow(coder, noise.data(), out, 2), -1);
    EXPECT_EQ(EncodeRow(coder, noise.data(), out, sizeof out), -1);
    EXPECT_EQ(FinishRowCoder(coder, out, sizeof out), -1);
    // The end code needs its byte.
    coder = CreateRowCoder(1, 0, 8);
    ASSERT_NE(coder, nullptr);
    EXPECT_EQ(FinishRowCoder(coder, out, 0), -1);
    // Exactly enough room is enough.
    coder = CreateRowCoder(1, 0, 24);
    ASSERT_NE(coder, nullptr);
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_EQ(EncodeRow(coder, black, out, 1), 1);
    EXPECT_EQ(FinishRowCoder(coder, out + 1, 2), 2);
}

TEST(RowCoderTest, DecoderReportsCorruptData) {
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t width, height, bits;
        size_t offset;
        const char* reason;
    } cases[] = {
        {"run past the image end", Bits("0 010 11111 111 1111"), 1, 1, 8, 0, "run of 2 pixels passes the image end"},
        {"end code too early", Bits("11111111"), 2, 1, 8, 0, "end code after 0 of 1 rows"},
        {"no end code", Bits("10 100 0 00"), 1, 1, 8, 1, "data ends after 1 of 1 rows without an end code"},
        {"bytes after the end", Bits("0 00 11111 111 11111 01010101"), 1, 1, 24, 2, "1 bytes after the end code"},
        {"end byte not completed with 1s", Bits("0 00 11111 111 00000"), 1, 1, 24, 0, "not completed with 1 bits"},
        {"control code 11111 10", Bits("11111 10 1"), 1, 1, 8, 0, "unknown control code"},
        {"index 5 just after a run", Bits("0 00 11110 00 11111 111 111111"), 3, 1, 8, 0, "run index 5 just after a run"},
        {"difference past 128", Bits("10 1111 0 111111 11111 111 111"), 1, 1, 8, 0, "difference 143"},
        {"cut inside a literal", Bits("10 1111 0 1"), 1, 1, 8, 0, "data ends inside a literal"},
        {"too wide", {0xFF}, 65516, 1, 8, 0, "too long"},
        {"16 bits", {0xFF}, 1, 1, 16, 0, "cannot be row-coded"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> rows;
        RowDecodeError error;
        EXPECT_FALSE(DecodeRowCodedImage(c.data.data(), c.data.size(), c.width, c.height, c.bits, &rows, &error))
            << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name << ": " << error.reason;
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.name << ": " << error.reason;
    }
}

// Rows mixing what the coder meets: noise, flat areas, copies of the row above (shifted
// by -1..2), repeats eight back, and long runs that cross row ends.
std::vector<std::vector<uint8_t>> RandomRows(std::mt19937& random, uint32_t width, uint32_t pixel_bytes,
                                             uint32_t height) {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> above(static_cast<size_t>(width) * pixel_bytes, pixel_bytes == 1 ? 0 : 0xFF);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(width) * pixel_bytes);
        const int kind = static_cast<int>(random() % 6);
        const uint8_t palette[3] = {0, 0xFF, static_cast<uint8_t>(random())};
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t b = 0; b < pixel_bytes; ++b) {
                const size_t i = static_cast<size_t>(x) * pixel_bytes + b;
                uint8_t v;
                switch (kind) {
                    case 0: v = static_cast<uint8_t>(random()); break;
                    case 1: v = palette[random() % 3]; break;
                    case 2: {
                        const int64_t from = static_cast<int64_t>(x) + static_cast<int64_t>(random() % 4) - 1;
                        v = from >= 0 && from < width ? above[static_cast<size_t>(from) * pixel_bytes + b] : 7;
                        break;
                    }
                    case 3: v = x >= 8 && random() % 4 != 0 ? row[i - 8 * pixel_bytes] : static_cast<uint8_t>(random() % 3); break;
                    case 4: v = random() % 16 == 0 ? static_cast<uint8_t>(random()) : above[i]; break;
                    default: v = pixel_bytes == 1 ? 0 : 0xFF; break;
                }
                row[i] = v;
            }
        }
        above = row;
        rows.push_back(row);
    }
    return rows;
}

TEST(RowCoderTest, EveryStreamDecodesBackToItsRows) {
    std::mt19937 random(20);
    for (uint32_t bits : {8u, 24u, 32u}) {
        for (uint32_t width = 1; width <= 70; ++width) {
            for (int round = 0; round < 3; ++round) {
                const uint32_t height = 1 + random() % 12;
                const auto rows = RandomRows(random, width, bits / 8, height);
                const std::vector<uint8_t> coded = Encode(width, bits, rows, height);
                std::vector<uint8_t> decoded;
                RowDecodeError error;
                ASSERT_TRUE(DecodeRowCodedImage(coded.data(), coded.size(), width, height, bits, &decoded, &error))
                    << bits << " bits, width " << width << ": " << error.offset << " " << error.reason;
                std::vector<uint8_t> all;
                for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
                ASSERT_EQ(decoded, all) << bits << " bits, width " << width << ", round " << round;
            }
        }
    }
}

TEST(RowCoderTest, RunsLongerThanOnePieceRoundTrip) {
    // White over many rows (one run of 60000 across 200 rows), a piece of exactly 17057
    // followed by a literal, and a run of a colour that restarts at every row.
    const struct {
        uint32_t width, height, bits;
        std::vector<uint8_t> pixel;
    } cases[] = {
        {300, 200, 8, {0}},
        {17057, 2, 8, {0}},
        {17060, 3, 8, {9}},
        {1000, 40, 24, {0xFF, 0xFF, 0xFF}},
        {5000, 8, 24, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint8_t>> rows;
        for (uint32_t y = 0; y < c.height; ++y) {
            rows.push_back(Repeat(c.width, c.pixel));
            if (y % 2 == 1) rows.back()[rows.back().size() - 1] ^= 0x55;  // a literal at some row ends
        }
        const std::vector<uint8_t> coded = Encode(c.width, c.bits, rows);
        std::vector<uint8_t> decoded;
        RowDecodeError error;
        ASSERT_TRUE(DecodeRowCodedImage(coded.data(), coded.size(), c.width, c.height, c.bits, &decoded, &error))
            << c.width << "x" << c.height << ": " << error.offset << " " << error.reason;
        std::vector<uint8_t> all;
        for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
        EXPECT_EQ(decoded, all) << c.width << "x" << c.height;
        EXPECT_LT(coded.size(), all.size() / 50) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace kelv::graphics
