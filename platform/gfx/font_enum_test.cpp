// Contract of the font enumeration: the faces installed in the root's fonts folder come
// back by family, face and character set with TrueType records; files that are no fonts
// are passed over; a callback answering 0 ends the enumeration; bad handles fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/";

struct Record {
    ENUMLOGFONTEXW names;
    NEWTEXTMETRICEXW metrics;
    DWORD type;
    std::u16string face() const { return names.elfLogFont.lfFaceName; }
    std::u16string full() const { return names.elfFullName; }
};

struct Collector {
    std::vector<Record> records;
    size_t stop_after = 0;  // 0: never stop
};

int CALLBACK Collect(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data) {
    auto* c = reinterpret_cast<Collector*>(data);
    Record r{};
    r.names = *reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    r.metrics = *reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics);
    r.type = type;
    c->records.push_back(r);
    return c->stop_after != 0 && c->records.size() >= c->stop_after ? 0 : 1;
}

class FontEnumTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
    }
    void TearDown() override {
        DeleteDC(dc_);
        RootTest::TearDown();
    }
    // Copies fonts of the system's font package into C:\Windows\Fonts of the root, with a
    // file that only looks like a font and one that is no font at all.
    void InstallFonts() {
        const std::filesystem::path fonts = root() + "/c/Windows/Fonts";
        std::filesystem::create_directories(fonts);
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
            const std::string from = std::string(kDejaVu) + file;
            if (!std::filesystem::exists(from))
                GTEST_SKIP() << from << " is missing (Debian package fonts-dejavu-core)";
            std::filesystem::copy_file(from, fonts / file);
        }
        std::ofstream(fonts / "Broken.ttf") << "not a font at all";
        std::ofstream(fonts / "readme.txt") << "fonts live here";
    }
    Collector Families(const char16_t* family) {
        Collector c;
        EXPECT_EQ(EnumFontFamiliesW(dc_, family, Collect, reinterpret_cast<LPARAM>(&c)), 1);
        return c;
    }
    Collector FamiliesEx(const char16_t* face, BYTE charset) {
        LOGFONTW query{};
        std::u16string(face).copy(query.lfFaceName, LF_FACESIZE - 1);
        query.lfCharSet = charset;
        Collector c;
        EXPECT_EQ(EnumFontFamiliesExW(dc_, &query, Collect, reinterpret_cast<LPARAM>(&c), 0), 1);
        return c;
    }
    HDC dc_ = nullptr;
};

TEST_F(FontEnumTest, OneRecordPerFamilyThenEachFaceOfAFamily) {
    InstallFonts();
    if (IsSkipped()) return;
    struct Row {
        const char16_t* family;  // null: every family
        std::vector<std::u16string> faces;
        std::vector<std::u16string> full_names;
    };
    const Row rows[] = {
        {nullptr, {u"DejaVu Sans", u"DejaVu Sans Mono"}, {u"DejaVu Sans", u"DejaVu Sans Mono"}},
        {u"dejavu sans", {u"DejaVu Sans", u"DejaVu Sans"}, {u"DejaVu Sans", u"DejaVu Sans Bold"}},
        {u"DejaVu Sans Mono", {u"DejaVu Sans Mono"}, {u"DejaVu Sans Mono"}},
        {u"No Such Family", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family ? kelv::testing::U8(row.family) : "every family");
        const Collector c = Families(row.family);
        std::vector<std::u16string> faces, full;
        for (const Record& r : c.records) {
            faces.push_back(r.face());
            full.push_back(r.full());
            EXPECT_EQ(r.type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
            EXPECT_EQ(r.names.elfLogFont.lfCharSet, ANSI_CHARSET);
        }
        EXPECT_EQ(faces, row.faces);
        EXPECT_EQ(full, row.full_names);
    }
}

// The installed faces are remembered between enumerations only while the folder's font
// files stay as they were: a file added, rewritten in place or removed shows at the next
// enumeration; a link to a font is passed over.
TEST_F(FontEnumTest, TheNextEnumerationFollowsTheFolder) {
    InstallFonts();
    if (IsSkipped()) return;
    const std::filesystem::path fonts = root() + "/c/Windows/Fonts";
    const std::string serif = std::string(kDejaVu) + "DejaVuSerif.ttf";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << serif << " is missing";
    auto families = [&] {
        std::vector<std::u16string> faces;
        for (const Record& r : Families(nullptr).records) faces.push_back(r.face());
        return faces;
    };
    ASSERT_EQ(families(), (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono"}));
    std::filesystem::create_symlink(serif, fonts / "Linked.ttf");
    EXPECT_EQ(families(), (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono"}));
    std::filesystem::copy_file(serif, fonts / "DejaVuSerif.ttf");
    EXPECT_EQ(families(), (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"}));
    std::filesystem::remove(fonts / "DejaVuSerif.ttf");
    {
        std::ifstream in(serif, std::ios::binary);
        std::ofstream out(fonts / "DejaVuSansMono.ttf", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    EXPECT_EQ(families(), (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Serif"}));
    std::filesystem::remove(fonts / "DejaVuSansMono.ttf");
    EXPECT_EQ(families(), (std::vector<std::u16string>{u"DejaVu Sans"}));
}

// A callback may enumerate again, as a list of each family's faces does: the faces it
// gets are those an enumeration outside any callback gets, and once the calling
// enumeration has ended the next one reads the folder again.
struct Nested {
    HDC dc;
    std::vector<std::u16string> faces;  // full names, family by family
};
int CALLBACK EachFamilysFaces(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* nested = reinterpret_cast<Nested*>(data);
    Collector faces;
    EXPECT_EQ(EnumFontFamiliesW(nested->dc, font->lfFaceName, Collect, reinterpret_cast<LPARAM>(&faces)), 1);
    for (const Record& r : faces.records) nested->faces.push_back(r.full());
    return 1;
}

TEST_F(FontEnumTest, AnEnumerationInsideACallbackAnswersAsOneOutsideIt) {
    InstallFonts();
    if (IsSkipped()) return;
    const std::string serif = std::string(kDejaVu) + "DejaVuSerif.ttf";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << serif << " is missing";
    const auto nested = [&] {
        Nested n{dc_, {}};
        EXPECT_EQ(EnumFontFamiliesW(dc_, nullptr, EachFamilysFaces, reinterpret_cast<LPARAM>(&n)), 1);
        return n.faces;
    };
    std::vector<std::u16string> outside;
    for (const char16_t* family : {u"DejaVu Sans", u"DejaVu Sans Mono"})
        for (const Record& r : Families(family).records) outside.push_back(r.full());
    EXPECT_EQ(outside,
              (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Bold", u"DejaVu Sans Mono"}));
    EXPECT_EQ(nested(), outside);
    std::filesystem::copy_file(serif, root() + "/c/Windows/Fonts/DejaVuSerif.ttf");
    outside.push_back(u"DejaVu Serif");
    EXPECT_EQ(nested(), outside);
}

// A font collection (.ttc) of the fonts in `files`: each font's table directory, its
// tables where they were in its file, placed after the collection's header.
std::string Collection(const std::vector<std::string>& files) {
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto get16 = [](const std::string& b, size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
    };
    std::vector<std::string> fonts;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        fonts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string head = "ttcf" + be32(0x00010000) + be32(static_cast<uint32_t>(fonts.size()));
    size_t directories = head.size() + 4 * fonts.size();
    size_t body = directories;
    for (const std::string& font : fonts) body += 12 + 16 * get16(font, 4);
    std::string tables;
    std::string listing;
    for (const std::string& font : fonts) {
        head += be32(static_cast<uint32_t>(directories + listing.size()));
        const uint32_t count = get16(font, 4);
        const size_t base = body + tables.size();
        listing += font.substr(0, 12);
        for (uint32_t t = 0; t < count; ++t) {
            const std::string entry = font.substr(12 + 16 * t, 16);
            const uint32_t offset = get16(entry, 8) << 16 | get16(entry, 10);
            listing += entry.substr(0, 8) + be32(static_cast<uint32_t>(base + offset)) + entry.substr(12, 4);
        }
        tables += font;
        while (tables.size() % 4 != 0) tables += '\0';
    }
    return head + listing + tables;
}

// Each face of a font collection is installed: a family's faces come back whether they
// are in files of their own or together in one.
TEST_F(FontEnumTest, EachFaceOfACollectionIsInstalled) {
    InstallFonts();
    if (IsSkipped()) return;
    const std::string serif = std::string(kDejaVu) + "DejaVuSerif.ttf";
    const std::string serif_bold = std::string(kDejaVu) + "DejaVuSerif-Bold.ttf";
    for (const std::string& file : {serif, serif_bold})
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing";
    std::ofstream(root() + "/c/Windows/Fonts/Serifs.ttc", std::ios::binary) << Collection({serif, serif_bold});
    std::vector<std::u16string> faces;
    for (const Record& r : Families(u"DejaVu Serif").records) faces.push_back(r.full());
    EXPECT_EQ(faces, (std::vector<std::u16string>{u"DejaVu Serif", u"DejaVu Serif Bold"}));
}

TEST_F(FontEnumTest, RecordsCarryStyleWeightPitchAndMetrics) {
    InstallFonts();
    if (IsSkipped()) return;
    const Collector sans = Families(u"DejaVu Sans");
    ASSERT_EQ(sans.records.size(), 2u);
    const Record& book = sans.records[0];
    const Record& bold = sans.records[1];
    EXPECT_EQ(std::u16string(book.names.elfStyle), u"Book");
    EXPECT_EQ(std::u16string(bold.names.elfStyle), u"Bold");
    EXPECT_EQ(book.names.elfLogFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(bold.names.elfLogFont.lfWeight, FW_BOLD);
    EXPECT_EQ(book.metrics.ntmTm.ntmFlags & (NTM_REGULAR | NTM_BOLD), static_cast<DWORD>(NTM_REGULAR));
    EXPECT_EQ(bold.metrics.ntmTm.ntmFlags & (NTM_REGULAR | NTM_BOLD), static_cast<DWORD>(NTM_BOLD));
    EXPECT_EQ(book.names.elfLogFont.lfPitchAndFamily & 0x0F, VARIABLE_PITCH);
    EXPECT_EQ(book.metrics.ntmTm.tmPitchAndFamily & (TMPF_FIXED_PITCH | TMPF_TRUETYPE),
              TMPF_FIXED_PITCH | TMPF_TRUETYPE);
    EXPECT_EQ(book.metrics.ntmTm.ntmSizeEM, 2048u);
    // The em is 16 pixels; the cell holds it with the font's own leading.
    EXPECT_GT(book.metrics.ntmTm.tmHeight, 16);
    EXPECT_EQ(book.metrics.ntmTm.tmHeight, book.metrics.ntmTm.tmAscent + book.metrics.ntmTm.tmDescent);
    EXPECT_EQ(book.names.elfLogFont.lfHeight, book.metrics.ntmTm.tmHeight);

    const Collector mono = Families(u"DejaVu Sans Mono");
    ASSERT_EQ(mono.records.size(), 1u);
    EXPECT_EQ(mono.records[0].names.elfLogFont.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
    EXPECT_EQ(mono.records[0].metrics.ntmTm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
}

TEST_F(FontEnumTest, CharacterSetsFromTheFacesCodePages) {
    InstallFonts();
    if (IsSkipped()) return;
    const Collector all = FamiliesEx(u"DejaVu Sans", DEFAULT_CHARSET);
    std::vector<std::pair<BYTE, std::u16string>> book;
    for (const Record& r : all.records)
        if (r.full() == u"DejaVu Sans") book.emplace_back(r.names.elfLogFont.lfCharSet, r.names.elfScript);
    ASSERT_GE(book.size(), 3u);
    EXPECT_EQ(book[0], std::make_pair(BYTE{ANSI_CHARSET}, std::u16string(u"Western")));
    EXPECT_NE(std::find(book.begin(), book.end(),
                        std::make_pair(BYTE{RUSSIAN_CHARSET}, std::u16string(u"Cyrillic"))),
              book.end());
    // One character set asked for: only records of it, one per face.
    const Collector cyrillic = FamiliesEx(u"DejaVu Sans", RUSSIAN_CHARSET);
    ASSERT_EQ(cyrillic.records.size(), 2u);
    for (const Record& r : cyrillic.records) {
        EXPECT_EQ(r.names.elfLogFont.lfCharSet, RUSSIAN_CHARSET);
        EXPECT_EQ(r.metrics.ntmTm.tmCharSet, RUSSIAN_CHARSET);
    }
    // No face: one record per family in each of its character sets.
    const Collector families = FamiliesEx(u"", ANSI_CHARSET);
    ASSERT_EQ(families.records.size(), 2u);
    EXPECT_EQ(families.records[1].face(), u"DejaVu Sans Mono");
}

TEST_F(FontEnumTest, ACallbackAnsweringZeroEndsTheEnumeration) {
    InstallFonts();
    if (IsSkipped()) return;
    Collector c;
    c.stop_after = 1;
    EXPECT_EQ(EnumFontFamiliesW(dc_, nullptr, Collect, reinterpret_cast<LPARAM>(&c)), 0);
    EXPECT_EQ(c.records.size(), 1u);
    // Fonts installed later are found by the next enumeration.
    std::filesystem::copy_file(std::string(kDejaVu) + "DejaVuSerif.ttf",
                               root() + "/c/Windows/Fonts/DejaVuSerif.ttf");
    EXPECT_EQ(Families(nullptr).records.size(), 3u);
}

TEST_F(FontEnumTest, NoFontsOrBadArguments) {
    // Without a fonts folder nothing is enumerated and the callback is never called.
    EXPECT_TRUE(Families(nullptr).records.empty());
    Collector c;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    struct Row {
        const char* what;
        HDC dc;
        LPLOGFONTW font;
        DWORD flags;
        DWORD error;
    };
    const Row rows[] = {
        {"no DC", nullptr, &query, 0, ERROR_INVALID_HANDLE},
        {"a bitmap", reinterpret_cast<HDC>(bitmap), &query, 0, ERROR_INVALID_HANDLE},
        {"no LOGFONTW", dc_, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"flags", dc_, &query, 1, ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetLastError(0);
        EXPECT_EQ(EnumFontFamiliesExW(r.dc, r.font, Collect, reinterpret_cast<LPARAM>(&c), r.flags), 0);
        EXPECT_EQ(GetLastError(), r.error);
    }
    EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&c)), 0);
    EXPECT_TRUE(c.records.empty());
    DeleteObject(bitmap);
}

}  // namespace
