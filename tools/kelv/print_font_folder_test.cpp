// The Fonts folder as prints of one user and of several meet it: each font file's faces
// are read once per version of the file, and what was read is kept for the user's next
// prints in a file that is trusted only when it is whole and the user's alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "print_cmd_test_support.h"

namespace kelv::tool {
namespace {

// A print with the stand-in's debug notes on: the names of the Fonts folder's files it
// read for their faces, whether the family asked for was installed, and the corners of
// the one glyph it drew (with `dump`).
class FontFolderPrints : public PrintCommand {
  protected:
    void SetUp() override {
        PrintCommand::SetUp();
        setenv("KELV_DEBUG_OUTPUT", "1", 1);
        WriteHostFile("c/Windows/Fonts/probe.ttf", Square());
    }
    void TearDown() override {
        unsetenv("KELV_DEBUG_OUTPUT");
        PrintCommand::TearDown();
    }
    static std::string Square() { return TinyFace("Kelv Square", {{100, 0}, {100, 600}, {500, 600}, {500, 0}}); }
    struct Printed {
        std::set<std::string> read;
        bool installed = false;
        size_t corners = 0;
    };
    Printed PrintIn(const std::string& family, bool dump = false) {
        WriteHostFile("page.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='60'>\n<text x='10' "
                                  "y='40' font-size='20' font-family='" + family + "'>A</text>\n</svg>\n");
        const auto run = RunKelv("print Demo " + root() + "/page.svg -o " + root() + "/job.prn");
        EXPECT_EQ(run.status, 0) << run.out;
        Printed printed;
        const std::string folder = "font folder: " + Fonts(), read = ": its faces read";
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(folder, 0) == 0 && line.size() > folder.size() + read.size() &&
                line.compare(line.size() - read.size(), read.size(), read) == 0)
                printed.read.insert(line.substr(folder.size(), line.size() - folder.size() - read.size()));
        printed.installed = run.out.find("no face \"" + family + "\" is installed") == std::string::npos;
        if (dump) {
            const auto pages = GlyphsPerPage(RunKelv("dump " + root() + "/job.prn").out);
            EXPECT_EQ(pages.size(), 1u);
            if (!pages.empty()) printed.corners = CornersOfThePagesGlyph(pages[0]);
        }
        return printed;
    }
    std::set<std::string> FolderFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Fonts()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string Fonts() const { return root() + "/c/Windows/Fonts/"; }
    std::string Kept() const { return root() + "/font-faces.cache"; }
};

// A change of the Fonts folder between two prints, and what the second print reads and
// finds (the family it asks for; the corners of its glyph, 0: not looked at).
struct FolderChange {
    const char* name;
    void (*make)(const std::string& fonts);
    const char* family;
    std::set<std::string> read;
    bool installed;
    size_t corners;
};
void PrintTo(const FolderChange& change, std::ostream* os) { *os << change.name; }
void WriteFont(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
const FolderChange kFolderChanges[] = {
    {"Nothing", [](const std::string&) {}, "Kelv Square", {}, true, 4},
    // Another family, same size, same file, written at once.
    {"RewrittenInPlace",
     [](const std::string& fonts) {
         const std::string other = TinyFace("Kelv Squarf", {{100, 0}, {150, 650}, {550, 650}, {500, 0}});
         ASSERT_EQ(other.size(), std::filesystem::file_size(fonts + "probe.ttf"));
         WriteFont(fonts + "probe.ttf", other);
     },
     "Kelv Squarf", {"probe.ttf"}, true, 0},
    {"Replaced",
     [](const std::string& fonts) {
         WriteFont(fonts + "new.tmp", TinyFace("Kelv Triangle", {{100, 0}, {300, 600}, {500, 0}}));
         std::filesystem::rename(fonts + "new.tmp", fonts + "probe.ttf");
     },
     "Kelv Triangle", {"probe.ttf"}, true, 3},
    {"Added",
     [](const std::string& fonts) {
         WriteFont(fonts + "added.ttf", TinyFace("Kelv Pentagon", {{100, 0}, {50, 400}, {300, 650}, {550, 400}, {500, 0}}));
     },
     "Kelv Pentagon", {"added.ttf"}, true, 0},
    {"Removed", [](const std::string& fonts) { std::filesystem::remove(fonts + "probe.ttf"); }, "Kelv Square", {}, false, 0},
};

class FontFolderChange : public FontFolderPrints, public ::testing::WithParamInterface<FolderChange> {};

// The faces of each font file are read once per version of the file for all the prints
// of a user: a print after another opens none of the unchanged files for their names,
// and a font rewritten in place (even by one of the same size, at once), replaced, added
// or removed between two prints is seen by the second, which reads that file alone.
TEST_P(FontFolderChange, IsSeenByTheNextPrintWhichReadsNoOtherFile) {
    const FolderChange& change = GetParam();
    EXPECT_EQ(PrintIn("Kelv Square").read, FolderFiles()) << "the first print reads every file";
    change.make(Fonts());
    if (HasFatalFailure()) return;
    const Printed printed = PrintIn(change.family, change.corners != 0);
    EXPECT_EQ(printed.read, change.read);
    EXPECT_EQ(printed.installed, change.installed);
    EXPECT_EQ(printed.corners, change.corners);
}

INSTANTIATE_TEST_SUITE_P(Table, FontFolderChange, ::testing::ValuesIn(kFolderChanges),
                         [](const ::testing::TestParamInfo<FolderChange>& info) { return std::string(info.param.name); });

// What is done to the kept faces' file between two prints.
struct KeptDamage {
    const char* name;
    void (*make)(const std::string& kept);
};
void PrintTo(const KeptDamage& damage, std::ostream* os) { *os << damage.name; }
void RewriteKept(const std::string& kept, void (*change)(std::string&)) {
    std::string bytes = kelv::testing::ReadWholeFile(kept);
    ASSERT_FALSE(bytes.empty());
    change(bytes);
    std::filesystem::remove(kept);
    std::ofstream(kept, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
}
const KeptDamage kKeptDamages[] = {
    {"CutShort", [](const std::string& k) { RewriteKept(k, [](std::string& b) { b.resize(b.size() / 2); }); }},
    {"AByteChanged", [](const std::string& k) { RewriteKept(k, [](std::string& b) { b[b.size() / 2] ^= 0x20; }); }},
    {"ALink",
     [](const std::string& k) {
         std::filesystem::copy_file(k, k + ".copy");
         std::filesystem::remove(k);
         std::filesystem::create_symlink(k + ".copy", k);
     }},
    {"WritableByOthers", [](const std::string& k) { ASSERT_EQ(chmod(k.c_str(), 0666), 0); }},
    {"AnotherUsers", [](const std::string& k) { ASSERT_EQ(chown(k.c_str(), 61101, 61101), 0); }},
};

class KeptFacesDamaged : public FontFolderPrints, public ::testing::WithParamInterface<KeptDamage> {};

// The kept faces are trusted only when their file is whole and the user's alone: one cut
// short, garbled, made a link, open to others' changes or another user's is read as
// absent (every font file is read again, and the print is as ever) and made anew.
TEST_P(KeptFacesDamaged, IsReadAsAbsentAndMadeAnew) {
    if (std::string(GetParam().name) == "AnotherUsers" && geteuid() != 0) GTEST_SKIP() << "chown needs the superuser";
    const std::set<std::string> all = FolderFiles();
    ASSERT_EQ(PrintIn("Kelv Square").read, all);
    GetParam().make(Kept());
    if (HasFatalFailure()) return;
    const Printed again = PrintIn("Kelv Square");
    EXPECT_EQ(again.read, all);
    EXPECT_TRUE(again.installed);
    struct stat st;
    ASSERT_EQ(lstat(Kept().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_TRUE(PrintIn("Kelv Square").read.empty()) << "the file made anew is taken";
}

INSTANTIATE_TEST_SUITE_P(Table, KeptFacesDamaged, ::testing::ValuesIn(kKeptDamages),
                         [](const ::testing::TestParamInfo<KeptDamage>& info) { return std::string(info.param.name); });

// Prints of one user at once each read the folder and write the kept file whole: the
// last one written stands, and the next print takes it, reading nothing; no file of the
// writing is left beside it.
TEST_F(FontFolderPrints, PrintsAtOnceLeaveOneWholeKeptFile) {
    std::vector<std::future<KelvRun>> runs;
    for (int i = 0; i < 4; ++i) {
        const std::string page = Page("page" + std::to_string(i) + ".svg", "", "black");
        runs.push_back(std::async(std::launch::async, [this, page, i] {
            return RunKelv("print Demo " + page + " -o " + root() + "/job" + std::to_string(i) + ".prn");
        }));
    }
    for (auto& run : runs) {
        const KelvRun printed = run.get();
        EXPECT_EQ(printed.status, 0) << printed.out;
    }
    EXPECT_TRUE(PrintIn("Kelv Square").read.empty());
    for (const auto& entry : std::filesystem::directory_iterator(root()))
        EXPECT_EQ(entry.path().filename().string().find("font-faces.cache."), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kelv::tool
