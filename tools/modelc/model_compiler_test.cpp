// The model compiler against the file layout itself (header, section area, directory,
// kind tables, records, both text forms), independently of the reader, and its errors.
#include "model_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelv::modelc {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

TEST(ModelCompiler, LaysOutAMinimalFile) {
    CompileResult r = CompileModel(R"(
file: M.DDD
title: "T"
version: "V:1.2.3"
format_version: 0x0102
model_name: "M"
sections: {5: 2, 17: "ab"}
sizes: [{id: 1, points: [1, 2, -3, 4]}]
)");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), 1u);
    const std::vector<uint8_t>& b = r.files[0].bytes;
    // Header: plain texts in fixed fields, the format version big-endian at 92.
    EXPECT_EQ(b.at(0), 'T');
    EXPECT_EQ(b.at(1), 0);
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 71), "V:1.2.3");
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 92, b.begin() + 96)), (std::vector<uint8_t>{0, 0, 1, 2}));
    EXPECT_EQ(b.at(96), 'M');
    EXPECT_EQ(b.at(160), 0);  // no linked file
    // Section area: S, then sections 1-41 with their defaults: 95 bytes, plus the
    // 3 bytes of the section 17 text "ab" (count 3, complemented with its NUL).
    const uint32_t s = Le32(b, 224);
    EXPECT_EQ(s, 95u + 3u);
    EXPECT_EQ(b.at(228 + 10), 2);     // section 5 after sections 1-4 (2 + 4 + 2 + 2 bytes)
    const size_t s17 = 228 + 44 + 0;  // sections 1-16 take 44 bytes
    EXPECT_EQ(Le16(b, s17), 3);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + s17 + 2, b.begin() + s17 + 5)),
              (std::vector<uint8_t>{0x9E, 0x9D, 0xFF}));  // ~'a', ~'b', ~NUL
    // Directory at 228 + S: 4 + 2 bytes, then 23 entries {kind, count, offset}.
    const size_t dir = 228 + s;
    const size_t entry17 = dir + 6 + 4 * 7;  // kind 17 is fifth in the order
    EXPECT_EQ(b.at(entry17), 17);
    const uint32_t table = Le32(b, entry17 + 3);
    EXPECT_EQ(table, dir + 167 + 4 * 6);  // after the empty tables of kinds 3, 4, 5, 6
    EXPECT_EQ(Le16(b, table + 4), 1);
    EXPECT_EQ(b.at(table + 6), 2);     // in the main file
    EXPECT_EQ(Le16(b, table + 7), 1);  // id
    const uint32_t rec = Le32(b, table + 9);
    // Record: 4 bytes, id, two points.
    EXPECT_EQ(Le16(b, rec + 4), 1);
    EXPECT_EQ(static_cast<int16_t>(Le16(b, rec + 10)), -3);
    EXPECT_EQ(rec + 14, b.size());
    // Every directory entry points at a table inside the file.
    for (int k = 0; k < 23; ++k) EXPECT_LT(Le32(b, dir + 6 + k * 7 + 3), b.size());
}

TEST(ModelCompiler, ModuleReferencesAndScripts) {
    CompileResult r = CompileModel(R"(
file: R.DDD
string_modules: [{file: r1.xrs, strings: {7: "Say \"hi\""}}]
features: [{id: 1, name: {module: 1, id: 7, text: "x"}}]
)");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[1].name, "r1.rc");
    const std::string rc(r.files[1].bytes.begin(), r.files[1].bytes.end());
    EXPECT_NE(rc.find("7, \"Say \"\"hi\"\"\""), std::string::npos) << rc;
    // The name: complemented "x" with its NUL, then module 1, string 7 and a zero.
    const std::vector<uint8_t>& b = r.files[0].bytes;
    const std::vector<uint8_t> name = {7, 0, 0x87, 0xFF, 1, 0, 7, 0, 0};
    EXPECT_NE(std::search(b.begin(), b.end(), name.begin(), name.end()), b.end());
}

// A drawn image: the fill, then each box over it in order, cut at the right edge; rows
// bottom-up, each padded to 4 bytes.
TEST(ModelCompiler, DrawsImageBoxes) {
    CompileResult r = CompileModel(R"(
file: I.DDD
images: [{id: 1, bitmap: {width: 3, height: 2, color: 0x112233, boxes: [[1, 0, 5, 1, 0xAABBCC]]}}]
)");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<uint8_t>& b = r.files.at(0).bytes;
    // The bitmap file: "BM", then its size 14 + 40 + 2 rows of 12 bytes = 78.
    const std::vector<uint8_t> head = {'B', 'M', 78, 0, 0, 0};
    const auto at = std::search(b.begin(), b.end(), head.begin(), head.end());
    ASSERT_NE(at, b.end());
    const size_t rows = static_cast<size_t>(at - b.begin()) + 54;
    const std::vector<uint8_t> expected = {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0, 0,
                                           0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0, 0, 0};
    ASSERT_LE(rows + expected.size(), b.size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(rows),
                                   b.begin() + static_cast<std::ptrdiff_t>(rows + expected.size())),
              expected);
}

TEST(ModelCompiler, ReportsErrors) {
    struct Case {
        const char* source;
        const char* error_part;
    } cases[] = {
        {"title: x", "file"},
        {"file: A.DDD\nfeatures: [{id: 1, options: [{value: {type: nosuch}}]}]", "not a number"},
        {"file: A.DDD\nfeatures: [{id: 1, name: \"\xe6\x97\xa5\"}]", "no form in CP1252"},
        {"file: A.DDD\npapers: [{id: 1, file: linked}]", "has none"},
        {"file: A.DDD\nfeatures: [{id: 1, options: [{value: {type: array, value: nope}}]}]",
         "no array named nope"},
        {"file: A.DDD\nsections: {99: 1}", "out of range"},
        {"file: A.DDD\nfeatures: [{id: 1, name: {module: 3, id: 1}}]", "module 3"},
        {"file: A.DDD\nversion: \"a very long version text:1.2.3\"", "longer than 23"},
        {"file: A.DDD\nicons: [{id: 1, bytes: \"ABC\"}]", "odd length"},
        {"file: A.DDD\nformat_version: 0x100\ntray_papers: [{id: 1}]", "512"},
        {"file: A.DDD\nfeatures: [{name: x}]", "needs an id"},
        {"file: [", "YAML"},
        {"file: A.DDD\nimages: [{id: 1, bitmap: {width: 2, height: 2, boxes: [[0, 0, 1, 1]]}}]", "a box is"},
        {"file: A.DDD\nimages: [{id: 1, bitmap: {width: 2, height: 2, boxes: 7}}]", "a list of"},
        // Options name rules by number whatever their kind, and a fired rule is fetched by id.
        {"file: A.DDD\nrules:\n  - {id: 2, kind: 8}\n  - {id: 2, kind: 7}",
         "line 4 (rules): id 2 is already used by the record at line 3"},
    };
    for (const Case& c : cases) {
        CompileResult r = CompileModel(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.source << " -> " << r.error;
    }
}

}  // namespace
}  // namespace kelv::modelc
