// The resource compiler: what a script turns into (checked through the container
// reader), errors with file and line, and the program's output file.
#include "rescomp/script_compiler.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "testing/root_fixture.h"

namespace {

namespace xrs = kelv::platform::xrs;
using kelv::rescomp::CompileResult;
using kelv::rescomp::CompileScript;

// Scripts and their companion files go into a res folder under the fixture's root and are compiled
// in-process. Results are then checked either through Strings, which makes a round trip through
// the container format, or through Find, which looks straight into the compiled list.
class RescompTest : public kelv::testing::RootTest {
  protected:
    // Returns the full path so that a call can be nested inside CompileScript. Everything written
    // here shares one folder, which is what lets a script name its includes and data files without
    // a directory.
    std::filesystem::path Write(const std::string& name, const std::string& text) const {
        WriteHostFile("res/" + name, text);
        return std::filesystem::path(root()) / "res" / name;
    }
    // The strings of a compiled script by (language, id), read back from the container.
    static std::map<std::pair<uint16_t, uint32_t>, std::u16string> Strings(const CompileResult& result) {
        // Strings come back through the container writer and reader rather than from the resource
        // list. If reading fails the map stays empty, so a comparison with a non-empty expectation
        // fails instead of the helper crashing.
        std::vector<uint8_t> bytes = xrs::WriteContainer(result.resources);
        std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(bytes, nullptr);
        std::map<std::pair<uint16_t, uint32_t>, std::u16string> out;
        if (!entries) return out;
        for (const xrs::Entry& e : *entries) {
            if (e.type != xrs::ResourceKey(xrs::kTypeString)) continue;
            // A string entry's name is its block number, counted from 1; std::get would throw if
            // the name were text.
            uint32_t block = std::get<uint16_t>(e.name);
            for (uint32_t i = 0; i < xrs::kStringsPerBlock; ++i) {
                auto text = xrs::StringInBlock(bytes.data() + e.offset, e.size, i);
                // Rebuilds the id from block and slot: block 7, slot 5 gives 6 * 16 + 5 = 101.
                // Empty slots are left out, so an id defined with an empty string looks the same
                // here as one that was never defined.
                if (text && !text->empty()) out[{e.language, (block - 1) * 16 + i}] = std::u16string(*text);
            }
        }
        return out;
    }
    // Language is ignored and the first match wins. The pointer refers into result.resources, so
    // it holds only while that result lives unchanged; a miss gives null, which callers must
    // assert on before dereferencing.
    static const xrs::Resource* Find(const CompileResult& result, const xrs::ResourceKey& type,
                                     const xrs::ResourceKey& name) {
        for (const xrs::Resource& r : result.resources)
            if (r.type == type && r.name == name) return &r;
        return nullptr;
    }
};

TEST_F(RescompTest, CompilesStringTablesAndRawData) {
    // The script includes this header twice; the guard has to suppress the second pass. The
    // trailing // text also checks that a comment does not become part of the defined value.
    Write("ids.h", "#ifndef IDS_H\n#define IDS_H\n#define IDS_VERSION 1 // version\n#endif\n");
    // The explicit length is needed because the data contains a zero byte, at which a plain C
    // string would end.
    Write("blob.bin", std::string("\x01\x00\xFF", 3));
    // The script's wide strings (L followed by a quoted text) are split from their
    // quote in this C++ source so they never read as C++ wide literals.
    CompileResult result = CompileScript(Write("kelvrs.rc", R"(#include "ids.h"
#include "ids.h"
#pragma code_page(65001)
#define BASE 100
/* strings of the
   neutral language */
STRINGTABLE DISCARDABLE
BEGIN
    IDS_VERSION,    "kelv 1.0"
    BASE + 1        "Quote "" and \"esc\"\ttab\\"
    BASE | 3,       L)" R"("wide \x263A"
    0x7FFF          "kelvrs.xrs"
    200             "caf\xC3\xA9 café" " joined"
END
LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
STRINGTABLE { 1 "日本語" }
CONFIG RCDATA { 1, 2L, "ab" L)" R"("c", 0x10 | 0x01 - 1 }
5 RCDATA "blob.bin"
300 BASE { -1 }
)"));
    ASSERT_TRUE(result.ok) << result.error;
    // Ids are evaluated expressions: BASE + 1 is 101, and BASE | 3 is 0x64 | 3 = 103. The script
    // sits in a raw literal, so its escapes reach the resource compiler intact: \xC3\xA9 in a
    // narrow string is two UTF-8 bytes forming one é, while \x263A in a wide string is a single
    // UTF-16 unit. Tables before the LANGUAGE statement are neutral (0); afterwards the language
    // is (1 << 10) | 0x11 = 0x0411.
    const std::map<std::pair<uint16_t, uint32_t>, std::u16string> expected = {
        {{0, 1}, u"kelv 1.0"},
        {{0, 101}, u"Quote \" and \"esc\"\ttab\\"},
        {{0, 103}, u"wide \u263A"},
        {{0, 32767}, u"kelvrs.xrs"},
        {{0, 200}, u"caf\u00e9 caf\u00e9 joined"},
        {{0x0411, 1}, u"\u65e5\u672c\u8a9e"},
    };
    EXPECT_EQ(Strings(result), expected);
    const xrs::Resource* config = Find(result, xrs::kTypeRcData, std::u16string(u"CONFIG"));
    ASSERT_NE(config, nullptr);
    // LANGUAGE stays in force for the statements after it, not just for the next string table.
    EXPECT_EQ(config->language, 0x0411);
    // 16-bit 1, 32-bit 2, bytes "ab", UTF-16 "c", 16-bit 0x10 (left to right: (0x10|0x01)-1).
    EXPECT_EQ(config->data, (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0, 0x10, 0}));
    const xrs::Resource* blob = Find(result, xrs::kTypeRcData, uint16_t{5});
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->data, (std::vector<uint8_t>{1, 0, 0xFF}));
    // A macro may stand for the resource type too: BASE expands to type 100. The value -1 is
    // stored as the 16-bit word 0xFFFF.
    const xrs::Resource* custom = Find(result, uint16_t{100}, uint16_t{300});
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->data, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(result.inputs.size(), 4u);  // script, the header twice, the data file
}

// Dialog and menu templates as the windowing reads them, bytes worked out by hand.
TEST_F(RescompTest, CompilesDialogsMenusBitmapsAndIcons) {
    std::string bmp = "BM" + std::string(12, '\0');
    std::string info(40, '\0');
    // A 40-byte info header for a 1 by 1 picture with one plane and 24 bits per pixel. Its single
    // row is three colour bytes padded to four.
    info[0] = 40, info[4] = 1, info[8] = 1, info[12] = 1, info[14] = 24;
    bmp += info + std::string("\x10\x20\x30\0", 4);
    Write("one.bmp", bmp);
    std::string ico("\0\0\1\0\1\0", 6);
    std::string entry(16, '\0');
    // The directory entry gives an image of 3 bytes at offset 22, just past the 6-byte header and
    // this 16-byte entry, where "xyz" begins.
    entry[0] = 1, entry[1] = 1, entry[8] = 3, entry[12] = 22;
    Write("one.ico", ico + entry + "xyz");
    CompileResult result = CompileScript(Write("d.rc", R"(10 DIALOGEX 0, 0, 100, 50
STYLE DS_MODALFRAME | WS_POPUP
CAPTION "Hi"
FONT 8, "A"
BEGIN
  DEFPUSHBUTTON "OK", 1, 5, 30, 40, 14
END
11 DIALOG 1, 2, 3, 4
BEGIN
  EDITTEXT 7, 1, 2, 3, 4, ES_PASSWORD | NOT WS_TABSTOP
  CONTROL "", 8, "KelvPicture", SS_BITMAP, 0, 0, 9, 9
END
20 MENU
BEGIN
  POPUP "F"
  BEGIN
    MENUITEM "A", 5, GRAYED
    MENUITEM SEPARATOR
  END
END
30 BITMAP "one.bmp"
40 ICON "one.ico"
)"));
    ASSERT_TRUE(result.ok) << result.error;
    const xrs::Resource* dialog = Find(result, uint16_t{5}, uint16_t{10});
    ASSERT_NE(dialog, nullptr);
    // The style reads 0x80C000C0: besides the two flags written in the script, CAPTION adds
    // WS_CAPTION (0x00C00000) and FONT adds DS_SETFONT (0x40). The header and font take 46 bytes,
    // so two bytes of padding bring the item to offset 48, a 4-byte boundary.
    const std::vector<uint8_t> expected = {
        1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0xC0, 0x80,  // version, help, ex style, style
        1, 0, 0, 0, 0, 0, 100, 0, 50, 0,                                 // one item, x, y, cx, cy
        0, 0, 0, 0, 'H', 0, 'i', 0, 0, 0,                                // no menu, no class, "Hi"
        8, 0, 0, 0, 0, 1, 'A', 0, 0, 0, 0, 0,                            // font 8, weight, italic, charset, "A", pad
        0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x01, 0x50,                     // help, ex style, style
        5, 0, 30, 0, 40, 0, 14, 0, 1, 0, 0, 0,                           // x, y, cx, cy, id
        0xFF, 0xFF, 0x80, 0, 'O', 0, 'K', 0, 0, 0, 0, 0,                 // Button, "OK", no data
    };
    EXPECT_EQ(dialog->data, expected);
    const xrs::Resource* old = Find(result, uint16_t{5}, uint16_t{11});
    ASSERT_NE(old, nullptr);
    // Style first (WS_POPUP | WS_BORDER | WS_SYSMENU), then the edit without its tab stop.
    ASSERT_GE(old->data.size(), 40u);
    EXPECT_EQ(std::vector<uint8_t>(old->data.begin(), old->data.begin() + 4), (std::vector<uint8_t>{0, 0, 0x88, 0x80}));
    // The item starts at 24: an 18-byte header plus three empty words for menu, class and title.
    // Its style 0x50800020 is child, visible, border and ES_PASSWORD; NOT has cleared the default
    // tab stop bit 0x00010000.
    EXPECT_EQ(std::vector<uint8_t>(old->data.begin() + 24, old->data.begin() + 28),
              (std::vector<uint8_t>{0x20, 0, 0x80, 0x50}));
    const xrs::Resource* menu = Find(result, uint16_t{4}, uint16_t{20});
    ASSERT_NE(menu, nullptr);
    // After the 4-byte header, 0x90 marks "F" as a popup (0x10) and as the last entry of its level
    // (0x80); a popup carries no id. "A" has the grayed flag 1 and id 5. The separator is an entry
    // with id 0 and empty text, here with the end mark 0x80.
    EXPECT_EQ(menu->data, (std::vector<uint8_t>{0, 0, 0, 0, 0x90, 0, 'F', 0, 0, 0, 1, 0, 5, 0, 'A', 0, 0, 0, 0x80, 0,
                                                0, 0, 0, 0}));
    const xrs::Resource* bitmap = Find(result, uint16_t{2}, uint16_t{30});
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->data.size(), 44u);  // the file without its 14-byte header
    const xrs::Resource* group = Find(result, uint16_t{14}, uint16_t{40});
    ASSERT_NE(group, nullptr);
    // Each 16-byte entry of the icon file becomes 14 bytes, because its 4-byte file offset is
    // replaced by a 2-byte id. That id lies at 6 + 12 = 18 and names the separate type 3 resource
    // holding the image bytes.
    ASSERT_EQ(group->data.size(), 6u + 14u);
    EXPECT_EQ(group->data[18], 1);  // the image's id
    const xrs::Resource* image = Find(result, uint16_t{3}, uint16_t{1});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data, (std::vector<uint8_t>{'x', 'y', 'z'}));
}

// A combo box's given kind replaces the statement's default kind (simple); without
// one the default stays.
TEST_F(RescompTest, ComboBoxKindReplacesTheDefault) {
    // The kind is a number in the low two bits, not a set of flags. Merely or-ing CBS_DROPDOWN (2)
    // onto the default CBS_SIMPLE (1) would give 3, which is CBS_DROPDOWNLIST. WS_VSCROLL names no
    // kind, so the third box must keep 1.
    CompileResult result = CompileScript(Write("c.rc", R"(12 DIALOG 0, 0, 100, 50
BEGIN
  COMBOBOX 1, 0, 0, 9, 9, CBS_DROPDOWN | CBS_AUTOHSCROLL
  COMBOBOX 2, 0, 0, 9, 9, CBS_DROPDOWNLIST
  COMBOBOX 3, 0, 0, 9, 9, WS_VSCROLL
  COMBOBOX 4, 0, 0, 9, 9
END
)"));
    ASSERT_TRUE(result.ok) << result.error;
    const xrs::Resource* dialog = Find(result, uint16_t{5}, uint16_t{12});
    ASSERT_NE(dialog, nullptr);
    // The items' styles: 18-byte header, empty menu, class and title, font-less; each
    // item begins on a 4-byte boundary with its style.
    std::vector<uint32_t> styles;
    size_t at = 18 + 6;
    for (int i = 0; i < 4; ++i) {
        // Each item takes 26 bytes, so the next one needs rounding up: the first is at 24 and ends
        // at 50, putting the second at 52.
        at = (at + 3) & ~size_t{3};
        ASSERT_LE(at + 24, dialog->data.size());
        uint32_t style = 0;
        std::memcpy(&style, dialog->data.data() + at, 4);
        styles.push_back(style);
        at += 18 + 4 + 2 + 2;  // style, ex style, x y cx cy id, class atom (2 words), empty title, no data
    }
    // WS_CHILD | WS_VISIBLE | WS_TABSTOP with the kinds 2, 3, 1, 1.
    EXPECT_EQ(styles, (std::vector<uint32_t>{0x50010042, 0x50010003, 0x50210001, 0x50010001}));
}

TEST_F(RescompTest, ErrorsNameFileAndLine) {
    Write("bad.h", "#define OK 1\n#define BROKEN \"open\n");
    // Placed one level above the script folder so that it really exists: the expected errors must
    // come from the folder rule, not from a failed open.
    WriteHostFile("outside.h", "#define X 1\n");
    // Errors name the bare file name, even for an include. A block without END is reported at the
    // last line holding a token, an open #ifdef at the end of the file, and a circular definition
    // where it is used. The oversized number has eleven digits but the message shows ten, the
    // point where it first passes 32 bits.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"STRINGTABLE\nBEGIN\n  1 \"abc\nEND\n", "t.rc:3: unterminated string"},
        {"STRINGTABLE { IDS_MISSING \"x\" }", "t.rc:1: IDS_MISSING is not defined"},
        {"STRINGTABLE {\n1 \"a\"\n1 \"b\" }", "t.rc:3: duplicate string id 1"},
        {"STRINGTABLE { 70000 \"x\" }", "t.rc:1: string id 70000 exceeds 65535"},
        {"STRINGTABLE BEGIN\n1 \"a\"\n", "t.rc:2: STRINGTABLE without END"},
        {"STRINGTABLE { 1 }", "t.rc:1: expected a string"},
        {"#include \"../outside.h\"\n", "t.rc:1: include file ../outside.h is outside the script's folder"},
        {"\n#include \"missing.h\"\n", "t.rc:2: cannot open missing.h"},
        {"#include \"bad.h\"\n", "bad.h:2: unterminated string"},
        {"#include <windows.h>\n", "t.rc:1: #include needs a quoted file name"},
        {"1 ACCELERATORS { }", "t.rc:1: resource type ACCELERATORS is not supported"},
        {"1 DIALOG 0, 0, 10, 10 { LTEXT \"a\" 1, 2, 3, 4, 5 }", "t.rc:1: expected , in LTEXT"},
        {"1 DIALOG 0, 0, 10, 10 { WIDGET 1 }", "t.rc:1: unknown control statement WIDGET"},
        {"1 DIALOG 0, 0, 10, 10 {\n", "t.rc:1: DIALOG without END"},
        {"1 DIALOG 0, 0, 99999, 10 { }", "t.rc:1: coordinate 99999 does not fit 16 bits"},
        {"1 MENU { MENUITEM \"a\", 1, BOLD }", "t.rc:1: unknown menu option BOLD"},
        {"1 BITMAP \"bad.h\"", "t.rc:1: not a bitmap file"},
        {"1 ICON \"bad.h\"", "t.rc:1: not an icon file"},
        {"1 RCDATA { 70000 }", "t.rc:1: value 70000 does not fit 16 bits (write it with L)"},
        {"1 RCDATA \"/etc/passwd\"", "t.rc:1: data file /etc/passwd is outside the script's folder"},
        {"1 RCDATA \"../outside.h\"", "t.rc:1: data file ../outside.h is outside the script's folder"},
        {"1 RCDATA { 1 }\n1 RCDATA { 2 }", "t.rc:2: duplicate resource"},
        {"#define A B\n#define B A\nSTRINGTABLE { A \"x\" }", "t.rc:3: definition of A refers to itself"},
        {"#if 0\n#endif\n", "t.rc:1: unsupported directive #if"},
        {"#ifdef X\n", "t.rc:2: #ifdef without #endif"},
        {"#endif\n", "t.rc:1: #endif without #ifdef"},
        {"STRINGTABLE { 1 @ }", "t.rc:1: unexpected character '@'"},
        {"STRINGTABLE { 0x \"a\" }", "t.rc:1: malformed number 0x"},
        {"STRINGTABLE { 99999999999 \"a\" }", "t.rc:1: number 9999999999 is too large"},
        {"1 RCDATA { \"\\x\" }", "t.rc:1: \\x without hexadecimal digits"},
        {"STRINGTABLE { 1 \"\xC3\" }", "t.rc:1: invalid UTF-8 in string"},
        {"LANGUAGE 9\n", "t.rc:1: LANGUAGE needs two values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Every case overwrites the same t.rc, while bad.h and outside.h stay in place for the
        // cases that refer to them.
        CompileResult result = CompileScript(Write("t.rc", c.script));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST_F(RescompTest, ProgramWritesTheContainerOrNothing) {
    const std::string rescomp = BuildOut() + "/rescomp";
    std::filesystem::path good = Write("good.rc", "STRINGTABLE { 1 \"one\" }\n");
    std::filesystem::path out = std::filesystem::path(root()) / "good.xrs";
    std::filesystem::path deps = std::filesystem::path(root()) / "good.d";
    ASSERT_EQ(
        std::system((rescomp + " -o " + out.string() + " -d " + deps.string() + " " + good.string()).c_str()),
        0);
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string listing, error;
    ASSERT_TRUE(kelv::rescomp::ListContainer(bytes, &listing, &error)) << error;
    // A block stores a 16-bit length for each of its 16 slots, 32 bytes, and "one" adds three
    // 2-byte units, giving 38.
    EXPECT_EQ(listing, "type 6 name 1 language 0x0 size 38\n  1 \"one\"\n");
    EXPECT_NE(ReadHostFile("good.d").find("good.rc"), std::string::npos);

    std::filesystem::path bad = Write("bad.rc", "STRINGTABLE { 1 \"one }\n");
    std::filesystem::path bad_out = std::filesystem::path(root()) / "bad.xrs";
    std::string command =
        rescomp + " -o " + bad_out.string() + " " + bad.string() + " 2> " + root() + "/err.txt";
    EXPECT_NE(std::system(command.c_str()), 0);
    // A failed compile must leave no output file behind, so a later build step cannot pick up a
    // partial container.
    EXPECT_FALSE(std::filesystem::exists(bad_out));
    // The whole of stderr is compared, so the program may print nothing besides the compiler's
    // error and a newline.
    EXPECT_EQ(ReadHostFile("err.txt"), "bad.rc:1: unterminated string\n");
}

}  // namespace
