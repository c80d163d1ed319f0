// kelv print as a program: pages reach the driver through the printer DC in GDI's
// order, a page's own settings through ResetDC, and a page that cannot be read stops
// the print before any job exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_test_support.h"
#include "print_cmd_test_support.h"
#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/model_sources.h"
#include "testing/pravik_install.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "testing/ttf_writer.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

TEST_F(PrintCommand, ThreePagesWithAPageSettingBetweenThem) {
    const std::string a = Page("a.svg", "", "#ff0000");
    const std::string b = Page("b.svg", "kelv:set='7=2'", "blue");
    const std::string c = Page("c.svg", "", "black");
    const auto run = RunKelv("print Demo " + a + " " + b + " " + c + " -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("printed 3 pages on \"Demo\" as job 1"), std::string::npos) << run.out;
    const std::vector<std::string> reset{"DrvEnablePDEV", "DrvCompletePDEV", "DrvResetPDEV", "DrvEnableSurface",
                                         "DrvDisableSurface", "DrvDisablePDEV"};
    // The configuration module's document events push the job's data and each page's
    // paper as escapes; the other calls keep GDI's order.
    std::vector<std::string> expected{"DrvEnableDriver", "DrvEnablePDEV", "DrvCompletePDEV", "DrvEnableSurface",
                                      "DrvStartDoc",     "DrvStartPage",  "DrvFillPath",     "DrvSendPage"};
    for (int page = 0; page < 2; ++page) {  // into the landscape page and back out of it
        expected.insert(expected.end(), reset.begin(), reset.end());
        expected.insert(expected.end(), {"DrvStartPage", "DrvFillPath", "DrvSendPage"});
    }
    expected.insert(expected.end(), {"DrvEndDoc", "DrvDisableSurface", "DrvDisablePDEV", "DrvDisableDriver"});
    const std::vector<std::string> calls = TracedCalls();
    std::vector<std::string> drawn;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(drawn),
                 [](const std::string& call) { return call != "DrvEscape"; });
    EXPECT_EQ(drawn, expected);
    // The data push comes before the document starts, a page's paper before each page.
    const auto start_doc = std::find(calls.begin(), calls.end(), "DrvStartDoc");
    EXPECT_NE(std::find(calls.begin(), start_doc, "DrvEscape"), start_doc);
    for (auto page = std::find(calls.begin(), calls.end(), "DrvStartPage"); page != calls.end();
         page = std::find(page + 1, calls.end(), "DrvStartPage"))
        EXPECT_EQ(*(page - 1), "DrvEscape");
    EXPECT_FALSE(Exists(std::string(kSpoolFolder) + "1.prn"));  // the spooler's job, once copied
    EXPECT_TRUE(Exists("job.prn"));
    // A whole job: three page starts, then the end of the KORVA job and the trailer.
    const auto dump = RunKelv("dump " + root() + "/job.prn");
    ASSERT_EQ(dump.status, 0) << dump.out;
    size_t starts = 0;
    for (size_t at = dump.out.find("  Ec "); at != std::string::npos; at = dump.out.find("  Ec ", at + 1)) ++starts;
    EXPECT_EQ(starts, 3u) << dump.out;
    EXPECT_NE(dump.out.find("  EB "), std::string::npos);
    EXPECT_NE(dump.out.find("@PJL EOJ"), std::string::npos);
}

// The job leaves the spool folder and its file is the user's alone, whether it lies on the
// root's file system (the spooled file itself moved there, over what was at its name) or on
// another (copied, as a move cannot cross).
class JobFileOut : public PrintCommand {
  protected:
    void PrintsTo(const std::string& out) {
        { std::ofstream(out) << "an older job"; }
        ASSERT_EQ(chmod(out.c_str(), 0644), 0);
        const auto run = RunKelv("print Demo " + Page("a.svg", "", "red") + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_FALSE(Exists(std::string(kSpoolFolder) + "1.prn"));
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
        std::ifstream in(out, std::ios::binary);
        const std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(job.rfind("\x1B%-12345X", 0), 0u);
        EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);
    }
};

TEST_F(JobFileOut, OnTheRootsFileSystem) { PrintsTo(root() + "/job.prn"); }

// A pipe or a device named by -o (a FIFO, /dev/null, /dev/stdout) gets the job written into
// it and stays what it was, named directly or through a link of the user's own.
TEST_F(JobFileOut, IntoAPipeThatStaysAPipe) {
    const std::string fifo = root() + "/jobs.fifo", link = root() + "/jobs.link";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string& out : {fifo, link}) {
        SCOPED_TRACE(out);
        // Held open here for reading and writing, so kelv's open never waits and the job fits.
        const int pipe = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(pipe, 0);
        ASSERT_GT(fcntl(pipe, F_SETPIPE_SZ, 1 << 20), 0);
        const auto run = RunKelv("print Demo " + Page("a.svg", "", "red") + " -o " + out);
        std::string job;
        char chunk[65536];
        for (ssize_t got; (got = read(pipe, chunk, sizeof chunk)) > 0;) job.append(chunk, static_cast<size_t>(got));
        close(pipe);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(job.rfind("\x1B%-12345X", 0), 0u);
        EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        for (const auto& entry : std::filesystem::directory_iterator(root() + "/" + kSpoolFolder))
            EXPECT_NE(entry.path().extension(), ".prn") << "the job stays spooled: " << entry.path();
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root(), ignored))
        EXPECT_EQ(entry.path().filename().string().find(".kelv-"), std::string::npos) << entry.path();
}

TEST_F(JobFileOut, OnAnotherFileSystem) {
    struct stat here {}, other {};
    if (stat(root().c_str(), &here) != 0 || stat("/dev/shm", &other) != 0 || other.st_dev == here.st_dev)
        GTEST_SKIP() << "no other file system at /dev/shm";
    char folder[] = "/dev/shm/kelv-job-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    PrintsTo(std::string(folder) + "/job.prn");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "a temporary file stays beside the job";
    std::filesystem::remove_all(folder);
}

TEST_F(PrintCommand, ShowDeviceListsTheCapabilityRecordsPapersAndJobOptions) {
    const std::string a = Page("a.svg", "", "red");
    const auto run =
        RunKelv("print Demo " + a + " -o " + root() + "/job.prn --show-device --set 8=9 --set 19=A4 --set 12=2");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line :
         {"GDIINFO: version 0x400, technology 2", "resolution 4762 x 6817 pixels", "physical offset 99,99",
          "physical size 4961 x 7016", "aspect 600 600 848", "halftone size 7", "DEVINFO: graphics caps 0x211F",
          "default font \"Kelv Sans\"", "document paper: \"A4\"", "output paper: \"A4\"", "copies 2"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

// What follows `marker` on each line of a listing that holds it, up to the comment.
std::vector<std::string> LinesWith(const std::string& dump, const std::string& marker) {
    std::istringstream lines(dump);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find(marker); at != std::string::npos) {
            const std::string rest = line.substr(at + marker.size());
            out.push_back(rest.substr(0, rest.find("    ;")));
        }
    return out;
}

// The page's drawing as the printer reads it (600 dpi: one SVG unit is 6.25 pixels),
// between the page transform and the page's end, comments left out.
std::vector<std::string> PageCommands(const std::string& dump) {
    std::istringstream lines(dump);
    std::vector<std::string> out;
    std::string line;
    bool in_page = false;
    while (std::getline(lines, line)) {
        if (line.size() < 10) continue;
        std::string command = line.substr(10);
        command = command.substr(0, command.find("    ;"));
        if (command.rfind("Aa ", 0) == 0) {
            in_page = true;
            continue;
        }
        if (command == "FB") break;
        if (in_page && command.rfind("EP ", 0) != 0) out.push_back(command);  // comments left out
    }
    return out;
}

// A red rectangle, a circle, a rectangle under a rectangle clip path, a cosmetic line,
// an ellipse under the rectangle clip and a triangle under a triangle clip: a rectangle
// command, an arc, the clipped rectangle cut to the clip (x 96..288, y 96..192: pixels
// 600..1800 and 600..1200) with no clip at all, a path of its own for the line, the
// rectangle clip as a rectangle ('AB'), and the triangle clip as a path.
TEST_F(PrintCommand, ShapesAndClipsReachThePrinterInTheirCheapestForms) {
    WriteHostFile("shapes.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv'>\n"
                  "  <defs><clipPath id='c'><rect x='96' y='96' width='192' height='96'/></clipPath>\n"
                  "  <clipPath id='t'><path d='M 0 480 L 96 480 L 0 576 Z'/></clipPath></defs>\n"
                  "  <rect width='96' height='48' fill='red'/>\n"
                  "  <circle cx='192' cy='192' r='48' fill='#0000ff'/>\n"
                  "  <rect y='96' width='480' height='96' fill='black' clip-path='url(#c)'/>\n"
                  "  <line y1='288' x2='96' y2='288' stroke='black' kelv:pen='cosmetic'/>\n"
                  "  <ellipse cx='192' cy='144' rx='96' ry='48' fill='black' clip-path='url(#c)'/>\n"
                  "  <rect y='480' width='96' height='96' fill='black' clip-path='url(#t)'/>\n"
                  "</svg>\n");
    const auto run = RunKelv("print Demo " + root() + "/shapes.svg -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto dump = RunKelv("dump " + root() + "/job.prn");
    ASSERT_EQ(dump.status, 0) << dump.out;
    const std::vector<std::string> expected{
        "AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 2", "AK 2", "CG 0 0 600 300",
        "AM 2 4 0 0 255", "Cc 1200 1200 300 300 0 360",
        "AM 2 4 0 0 0", "CG 600 600 1800 1200",
        "AD 1", "AH 1", "AM 1 4 0 0 0", "BA", "BB 0 1800", "B0 1 600 0", "AK 1", "BD",
        "AB 600 600 1800 1200", "AM 2 4 0 0 0", "AK 2", "Cc 1200 900 600 300 0 360",
        "AR", "BA", "BB 0 3000", "B0 2 600 0 -600 600", "BC", "AC", "CG 0 3000 600 3600"};
    EXPECT_EQ(PageCommands(dump.out), expected) << dump.out;
}

// Glyphs downloaded on one page stay in the printer's memory for the pages after it: a
// plain job of three pages of the same word defines each of its glyphs once. A booklet
// and a reversed job print their pages out of order, so each page defines its own.
TEST_F(PrintCommand, GlyphsAreDefinedOncePerJobUnlessPagesAreReordered) {
    std::filesystem::create_directories(root() + "/c/Windows/Fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               root() + "/c/Windows/Fonts/DejaVuSans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    std::string pages;
    for (const char* name : {"t1.svg", "t2.svg", "t3.svg"}) {
        WriteHostFile(name,
                      "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                      "  <text x='48' y='96' font-family='DejaVu Sans' font-size='24'>Hi</text>\n</svg>\n");
        pages += root() + "/" + name + " ";
    }
    // Booklets are made by the booklet finisher, on both sides.
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);
    struct Row {
        const char* name;
        const char* settings;
        size_t definitions;
    };
    const Row rows[] = {
        {"plain", "", 2},
        {"booklet", " --set 16=2 --set 321=2", 6},
        {"reverse order", " --set 1312=1", 6},
    };
    for (const Row& row : rows) {
        const std::string listing = PrintedJob(pages + row.settings);
        size_t definitions = 0, draws = 0;
        for (const char* offset : {"  DH ", "  DL "})
            for (size_t at = listing.find(offset); at != std::string::npos; at = listing.find(offset, at + 1))
                ++definitions;
        for (size_t at = listing.find("; DrawStoredGlyph"); at != std::string::npos;
             at = listing.find("; DrawStoredGlyph", at + 1))
            ++draws;
        EXPECT_EQ(definitions, row.definitions) << row.name << "\n" << listing;
        EXPECT_EQ(draws, 6u) << row.name;  // two glyphs on each page, drawn by offset
    }
}

// A page with settings of its own (the device context is reset before it) keeps the
// job's glyph memory, and with it what each face's glyphs are stored under: the second
// page's text in another face defines that face's glyphs and draws them, as the same
// page does without the reset, never the first face's glyphs of the same letters.
TEST_F(PrintCommand, APageWithItsOwnSettingsDrawsItsOwnFacesGlyphs) {
    std::filesystem::create_directories(root() + "/c/Windows/Fonts");
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file,
                                   root() + "/c/Windows/Fonts/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    const auto page = [&](const char* name, const char* attributes, const char* face) {
        WriteHostFile(name, std::string("<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' ") +
                                attributes + ">\n  <text x='48' y='96' font-family='" + face +
                                "' font-size='24'>Hi</text>\n</svg>\n");
        return root() + "/" + name;
    };
    const std::string first = page("sans.svg", "", "DejaVu Sans");
    // The second page's glyph commands, without their places in the file.
    const auto second_page_glyphs = [](const std::string& listing) {
        std::vector<std::string> commands;
        std::istringstream lines(listing);
        int pages = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("; StartPageCommand") != std::string::npos) ++pages;
            if (pages == 2 && (line.find("; SetGlyphMemoryOffset") != std::string::npos ||
                               line.find("; DrawStoredGlyph") != std::string::npos))
                commands.push_back(line.substr(line.find_first_of(' ')));
        }
        return commands;
    };
    const std::vector<std::string> plain =
        second_page_glyphs(PrintedJob(first + " " + page("serif.svg", "", "DejaVu Serif")));
    const std::vector<std::string> reset =
        second_page_glyphs(PrintedJob(first + " " + page("serif-set.svg", "kelv:set='13=3'", "DejaVu Serif")));
    ASSERT_EQ(plain.size(), 6u) << ::testing::PrintToString(plain);  // 'H' and 'i': offset, record, draw
    EXPECT_EQ(reset, plain);
}

// SVG's dashes reach the driver as the pen's own lengths in device pixels (600 dpi),
// turned by the offset; the cap is butt. The pattern is repeated until its whole
// length is whole pixels and each length ends at its rounded running total, so the
// fractions of a pixel do not pile up along the line.
TEST_F(PrintCommand, DashedStrokesCarryTheirLengths) {
    WriteHostFile("dash.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                  "  <line y1='96' x2='96' y2='96' stroke='black' stroke-width='2' stroke-dasharray='6 3' "
                  "stroke-dashoffset='2'/>\n"
                  "</svg>\n");
    const auto run = RunKelv("print Demo " + root() + "/dash.svg -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto dump = RunKelv("dump " + root() + "/job.prn");
    ASSERT_EQ(dump.status, 0) << dump.out;
    // 2 units at 600 dpi: 12.5 pixels, 13. Dash 6, gap 3 at 6.25 pixels a unit: 37.5,
    // 18.75, a period of 56.25 pixels; four periods are 225, whole. Started 2 units
    // (12.5 pixels) into the first dash: 25, 18.75, then (37.5, 18.75) three times,
    // then the dash's first 12.5 and a gap of 0. Running totals 25, 43.75, 81.25, 100,
    // 137.5, 156.25, 193.75, 212.5, 225, 225 round to 25, 44, 81, 100, 138, 156, 194,
    // 213, 225, 225. Miter join (AF 1), butt cap (AE 1), miter limit 4.
    const std::vector<std::string> expected{"AR",  "AF 1",       "AE 1",        "AG 4", "AD 13",
                                            "AH 6 0 10 25 19 37 19 38 18 38 19 12 0", "AL 1 13", "AM 1 4 0 0 0", "BA",
                                            "BB 0 600", "B0 1 600 0", "AK 1", "BD"};
    EXPECT_EQ(PageCommands(dump.out), expected) << dump.out;
}

// A root of 100% fills the printable area of the paper the page prints on, not Letter's:
// A4 at 600 dpi is 4762 x 6817 pixels (761.92 x 1090.72 units), its landscape page the
// same turned; a page of a fixed size stays as it is. One job of four pages.
TEST_F(PrintCommand, APercentageRootFillsThePrintableAreaOfItsPaper) {
    const struct {
        const char* root;
        const char* expected;
    } cases[] = {
        {"width='100%' height='100%'", "CG 0 0 4762 6817"},
        {"kelv:set='7=2'", "CG 0 0 6817 4762"},
        {"width='100%' height='96' kelv:set='7=2'", "CG 0 0 6817 600"},
        {"width='96' height='192'", "CG 0 0 600 1200"},
    };
    std::string files;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const std::string name = "fill-" + std::to_string(expected.size()) + ".svg";
        WriteHostFile(name, std::string("<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' ") + c.root +
                                " viewBox='0 0 10 10' preserveAspectRatio='none'>\n"
                                "  <rect width='10' height='10'/>\n</svg>\n");
        files += root() + "/" + name + " ";
        expected.push_back(c.expected);
    }
    const std::string dump = PrintedJob(files + " --set 8=9 --set 19=A4");
    std::vector<std::string> rectangles;
    for (const std::string& operands : LinesWith(dump, "  CG ")) rectangles.push_back("CG " + operands);
    EXPECT_EQ(rectangles, expected) << dump;
}

// A picture reaches the driver no larger than the device pixels it covers: the 40 x 40
// seed in a box of 4 units (25 pixels at 600 dpi) as 25 x 25, in a box of 8 units (50
// pixels) as its own 40 x 40.
TEST_F(PrintCommand, PicturesReachTheDriverNoLargerThanTheirDevicePixels) {
    std::filesystem::create_directories(root() + "/pics");
    std::filesystem::copy_file(std::string(KELV_SOURCE_DIR) + "/graphics/render/picture_seeds/rgb.png",
                               root() + "/pics/rgb.png");
    WriteHostFile("pics/page.svg", "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                                   "  <image width='4' height='4' href='rgb.png'/>\n"
                                   "  <image x='10' width='8' height='8' href='rgb.png'/>\n</svg>\n");
    const std::string dump = PrintedJob(root() + "/pics/page.svg");
    std::vector<std::string> images;
    for (const std::string& line : LinesWith(dump, "image: ")) images.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(images, (std::vector<std::string>{"25x25", "40x40"})) << dump;
}

// Pages nested deeper than any drawing needs, as a generator might write them, are
// refused naming the first element too deep, before any job; they never crash the
// reader. The root's children are one level deep.
TEST_F(PrintCommand, DeepPagesAreRefusedNamingTheElement) {
    const auto repeat = [](const std::string& part, int times) {
        std::string out;
        out.reserve(part.size() * static_cast<size_t>(times));
        for (int i = 0; i < times; ++i) out += part;
        return out;
    };
    WriteHostFile("groups.svg", "<svg xmlns='http://www.w3.org/2000/svg'>\n" + repeat("<g>", 200000) +
                                    "<rect width='4' height='4'/>" + repeat("</g>", 200000) + "\n</svg>\n");
    WriteHostFile("spans.svg", "<svg xmlns='http://www.w3.org/2000/svg'>\n<text>" + repeat("<tspan>", 30000) + "x" +
                                   repeat("</tspan>", 30000) + "</text>\n</svg>\n");
    const struct {
        const char* file;
        const char* message;  // the 257th g starts at column 3 * 256 + 1, the 256th tspan at 7 + 7 * 255
    } cases[] = {
        {"groups.svg", "groups.svg:2:769: g nests more than 256 elements deep"},
        {"spans.svg", "spans.svg:2:1792: tspan nests more than 256 elements deep"},
    };
    for (const auto& c : cases) {
        const auto run = RunKelv("print Demo " + root() + "/" + c.file + " -o " + root() + "/job.prn");
        EXPECT_EQ(run.status, 1) << c.file << ": " << run.out.substr(0, 400);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out.substr(0, 400);
    }
    EXPECT_FALSE(Exists("job.prn"));
}

// A picture under a transform that mirrors it (as chart programs write every picture)
// prints mirrored: the page of a 2 x 2 picture (red, blue over green, black) drawn
// through scale(-1 1), scale(1 -1) and scale(-1 -1) prints as the page of the same
// picture flipped beforehand.
TEST_F(PrintCommand, MirroredPicturesPrintMirrored) {
    const std::string uri = "data:image/png;base64,";
    const std::string plain = uri + "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4zwAE/8GIgQEAGfQC/rFXMo8AAAAASUVORK5CYII=";
    const std::string flipped[] = {
        uri + "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGNgYPj/nwEC/jMAABb3Av7WwP+LAAAAAElFTkSuQmCC",
        uri + "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNg+M8AAmDyPwAS+wL+tKlY3QAAAABJRU5ErkJggg==",
        uri + "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNgAIL/YAJIAgAP/gL+crEEGwAAAABJRU5ErkJggg=="};
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>\n";
    WriteHostFile("mirrored.svg", svg + "<image transform='scale(-1 1)' x='-58' y='10' width='48' height='48' href='" +
                                      plain + "'/>\n<image transform='scale(1 -1)' x='70' y='-58' width='48' height='48' href='" +
                                      plain + "'/>\n<image transform='scale(-1 -1)' x='-178' y='-58' width='48' height='48' href='" +
                                      plain + "'/>\n</svg>\n");
    WriteHostFile("flipped.svg", svg + "<image x='10' y='10' width='48' height='48' href='" + flipped[0] +
                                     "'/>\n<image x='70' y='10' width='48' height='48' href='" + flipped[1] +
                                     "'/>\n<image x='130' y='10' width='48' height='48' href='" + flipped[2] +
                                     "'/>\n</svg>\n");
    const auto run = RunKelv("print Demo " + root() + "/mirrored.svg " + root() + "/flipped.svg -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    // The job's pictures are compressed with loss: the pages compare within a margin.
    const auto drawn = RunKelv("render " + root() + "/job.prn --size 200x100 -o " + root() + "/pages");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const auto compared =
        RunKelv("render " + root() + "/job.prn --size 200x100 --compare " + root() + "/pages/page-2.png");
    EXPECT_NE(compared.out.find("page-2.png: 0 of 20000 pixels differ"), std::string::npos) << compared.out;
}

// Text anchored at its end ends at its anchor in the face it prints in (a face the
// printer has no file of stands in for Arial): a white cover right of the anchor
// changes nothing, one left of its last few units leaves some of the text.
TEST_F(PrintCommand, AnchoredTextIsMeasuredInTheFaceItPrintsIn) {
    const auto page = [&](const std::string& name, const std::string& cover) {
        WriteHostFile(name, "<svg xmlns='http://www.w3.org/2000/svg' width='500' height='100'>\n"
                            "<text x='400' y='50' font-family='Arial' font-size='24' text-anchor='end'>HHHH HHHH</text>\n" +
                                cover + "</svg>\n");
        return root() + "/" + name;
    };
    const std::string right = "<rect x='401' width='99' height='100' fill='white'/>\n";
    const std::string left = "<rect width='394' height='100' fill='white'/>\n";
    const auto run = RunKelv("print Demo " + page("a.svg", "") + " " + page("b.svg", right) + " " + page("c.svg", left) +
                             " " + page("d.svg", left + "<rect x='394' width='106' height='100' fill='white'/>\n") +
                             " -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto drawn = RunKelv("render " + root() + "/job.prn --size 500x100 -o " + root() + "/pages");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const auto png = [&](int n) { return ReadHostFile("pages/page-" + std::to_string(n) + ".png"); };
    EXPECT_FALSE(png(1).empty());
    EXPECT_TRUE(png(1) == png(2)) << "the text reaches right of its anchor";
    EXPECT_FALSE(png(3) == png(4)) << "the text ends left of its anchor";
}

// A family list prints in the first of its names that has an installed face of its own
// or one that stands for it (Liberation Serif for Times), before its generic family;
// else in a face of the generic family, with the style asked. Only a stand-in that is
// not of the name nor of the kind asked is named. Each case prints one letter of its
// own; the face it printed in is the reference page (a face asked by its installed
// name) that downloaded the same outline.
TEST_F(PrintCommand, FamilyListsTryEachNameBeforeTheGenericFamily) {
    const struct {
        const char* family;
        const char* style;
        size_t face;  // index into kFaces
    } cases[] = {
        {"Times, serif", "", 0},
        {"'No Such Face', Times, serif", "", 0},
        {"'No Such Face', serif", "", 1},
        {"serif", "", 1},
        {"Courier, monospace", " font-style='italic'", 2},
        {"monospace", " font-style='italic'", 3},
        {"Arial", " font-weight='bold'", 4},
        {"Arial", "", 5},
        {"No Such Face", "", 6},
    };
    const struct {
        const char* family;
        const char* style;
    } kFaces[] = {{"Liberation Serif", ""},
                  {"DejaVu Serif", ""},
                  {"Liberation Mono", " font-style='italic'"},
                  {"DejaVu Sans Mono", " font-style='italic'"},
                  {"Liberation Sans", " font-weight='bold'"},
                  {"Liberation Sans", ""},
                  {"DejaVu Sans", ""}};
    const std::string letters = "ABCDEFGHI";
    ASSERT_EQ(letters.size(), std::size(cases));
    const auto page = [&](const std::string& name, const std::string& family, const std::string& style,
                          const std::string& text) {
        WriteHostFile(name, "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='60'>\n<text x='10' "
                            "y='40' font-size='20' font-family=\"" + family + "\"" + style + ">" + text +
                                "</text>\n</svg>\n");
        return root() + "/" + name + " ";
    };
    std::string references, asked;
    for (size_t i = 0; i < std::size(kFaces); ++i)
        references += page("face" + std::to_string(i) + ".svg", kFaces[i].family, kFaces[i].style, letters);
    for (size_t i = 0; i < std::size(cases); ++i)
        asked += page("case" + std::to_string(i) + ".svg", cases[i].family, cases[i].style, letters.substr(i, 1));
    // Fontconfig sees the faces the suite's packages install, whatever else the machine
    // has: another package's monospace italic (Ghostscript's) stands for the generic
    // family before DejaVu Sans Mono's oblique.
    WriteHostFile("fonts.conf", "<?xml version='1.0'?>\n<!DOCTYPE fontconfig SYSTEM 'fonts.dtd'>\n<fontconfig>\n"
                                "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                "<dir>/usr/share/fonts/truetype/liberation</dir>\n"
                                "<cachedir>" + root() + "/fontconfig</cachedir>\n"
                                "<include ignore_missing='yes'>/etc/fonts/conf.d</include>\n</fontconfig>\n");
    const char* host_config = std::getenv("FONTCONFIG_FILE");
    const bool had_config = host_config != nullptr;
    const std::string kept = had_config ? host_config : "";
    setenv("FONTCONFIG_FILE", (root() + "/fonts.conf").c_str(), 1);
    auto faces = std::async(std::launch::async, [&] {
        return RunKelv("print Demo " + references + "-o " + root() + "/faces.prn");
    });
    const KelvRun run = RunKelv("print Demo " + asked + "-o " + root() + "/cases.prn");
    const KelvRun faces_run = faces.get();
    if (had_config) {
        setenv("FONTCONFIG_FILE", kept.c_str(), 1);
    } else {
        unsetenv("FONTCONFIG_FILE");
    }
    ASSERT_EQ(faces_run.status, 0) << faces_run.out;
    ASSERT_EQ(run.status, 0) << run.out;
    // The one stand-in named: a face of neither the name nor a kind asked.
    EXPECT_NE(run.out.find("kelv print: warning: no face \"No Such Face\" is installed; DejaVu Sans stands in\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;  // that and "printed ..."
    const auto reference = GlyphsPerPage(RunKelv("dump " + root() + "/faces.prn").out);
    const auto printed = GlyphsPerPage(RunKelv("dump " + root() + "/cases.prn").out);
    ASSERT_EQ(reference.size(), std::size(kFaces));
    ASSERT_EQ(printed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].family) + cases[i].style);
        ASSERT_EQ(printed[i].size(), 1u);
        const std::string& outline = *printed[i].begin();
        size_t face = std::size(kFaces);
        for (size_t f = 0; f < reference.size(); ++f)
            if (reference[f].count(outline)) face = f;
        EXPECT_EQ(face, cases[i].face) << "printed in " << (face < std::size(kFaces) ? kFaces[face].family : "?");
    }
}

// An application's printer DC takes each font it realises from the Fonts folder as the
// folder is then: a face another process rewrites in place, adds or removes while the
// document prints shows in the next font realised (a font realised before is kept by
// the DC, so each page's font has a size of its own).
TEST_F(PrintCommand, EachFontRealisedTakesTheFontsFolderAsItIsThen) {
    const std::string fonts = root() + "/c/Windows/Fonts/";
    const std::string square = TinyFace("Kelv Square", {{100, 0}, {100, 600}, {500, 600}, {500, 0}});
    const std::string triangle = TinyFace("Kelv Triangle", {{100, 0}, {300, 600}, {500, 0}});
    const std::string pentagon =
        TinyFace("Kelv Pentagon", {{100, 0}, {50, 400}, {300, 650}, {550, 400}, {500, 0}});
    WriteHostFile("c/Windows/Fonts/probe.ttf", square);
    const auto another_process = [](const std::function<void()>& change) {
        kelv::testing::ChildProcess child([&](kelv::testing::ChildProcess&) {
            change();
            return 0;
        });
        EXPECT_EQ(child.Wait(), 0);
    };
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    HDC dc = CreateDCW(nullptr, u"Demo", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"fonts", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    LONG height = 40;
    const auto page = [&](const std::u16string& family) {
        LOGFONTW logical{};
        logical.lfHeight = -(height++);
        family.copy(logical.lfFaceName, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectW(&logical);
        EXPECT_GT(StartPage(dc), 0);
        HGDIOBJ old = SelectObject(dc, font);
        EXPECT_TRUE(TextOutW(dc, 100, 100, u"A", 1));
        SelectObject(dc, old);
        EXPECT_GT(EndPage(dc), 0);
        DeleteObject(font);
    };
    page(u"Kelv Square");
    another_process([&] {
        write(fonts + "probe.ttf", triangle);
        write(fonts + "added.ttf", pentagon);
    });
    page(u"Kelv Triangle");
    page(u"Kelv Pentagon");
    page(u"Kelv Square");
    another_process([&] { std::filesystem::remove(fonts + "added.ttf"); });
    page(u"Kelv Pentagon");
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const auto pages =
        GlyphsPerPage(RunKelv("dump " + root() + "/" + kSpoolFolder + std::to_string(job) + ".prn").out);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(CornersOfThePagesGlyph(pages[0]), 4u);
    EXPECT_EQ(CornersOfThePagesGlyph(pages[1]), 3u) << "a face rewritten in place";
    EXPECT_EQ(CornersOfThePagesGlyph(pages[2]), 5u) << "a face added";
    EXPECT_NE(CornersOfThePagesGlyph(pages[3]), 4u) << "the face rewritten with another family";
    EXPECT_NE(CornersOfThePagesGlyph(pages[4]), 5u) << "a face removed";
}

// A printer-wide item is not in the document's DEVMODE: --set of one says so, and the
// job is printed with the printer's stored record.
TEST_F(PrintCommand, SetOfAPrinterWideItemIsNamedInAWarning) {
    const std::string page = Page("a.svg", "", "black");
    const auto run = RunKelv("print Demo " + page + " -o " + root() + "/job.prn --set 8205=7 --set 7=2");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("warning: --set: item 8205 is a printer-wide setting"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("item 7 "), std::string::npos) << run.out;  // a DEVMODE item goes to the job
}

// The pictures `kelv render` makes of a job: their sizes, one a sheet.
std::vector<std::string> RenderedSizes(const std::string& out) {
    std::vector<std::string> sizes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("page ", 0) == 0) sizes.push_back(line.substr(line.find(": ") + 2, line.find(',') - line.find(": ") - 2));
    return sizes;
}

// Every sheet of a booklet is drawn whole by kelv render, its two cells side by side as
// on a sheet of the same pages two to a side: none is left out of its picture.
TEST_F(PrintCommand, RenderedBookletSheetsHoldBothTheirCells) {
    // Booklets are made by the booklet finisher.
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);
    std::string pages;
    for (int i = 1; i <= 4; ++i) pages += " " + Page("p" + std::to_string(i) + ".svg", "", "black");
    std::vector<std::string> sizes[2];
    const char* layouts[2] = {" --set 295=2", " --set 321=2"};  // two to a side, a booklet
    for (int k = 0; k < 2; ++k) {
        const std::string job = root() + "/job" + std::to_string(k) + ".prn";
        const auto printed = RunKelv("print Demo" + pages + " -o " + job + layouts[k]);
        ASSERT_EQ(printed.status, 0) << printed.out;
        const auto drawn = RunKelv("render " + job + " -o " + root() + "/pictures" + std::to_string(k));
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        sizes[k] = RenderedSizes(drawn.out);
    }
    ASSERT_EQ(sizes[0].size(), 2u);
    ASSERT_EQ(sizes[1].size(), 2u);
    // Cells lie at fractions of a pixel: the widths agree to one pixel.
    const auto width = [](const std::string& size) { return std::stoi(size.substr(0, size.find('x'))); };
    const auto height = [](const std::string& size) { return size.substr(size.find('x')); };
    for (const std::string& size : sizes[1]) {
        EXPECT_LE(std::abs(width(size) - width(sizes[0][0])), 1) << size << ": a booklet sheet lost a cell";
        EXPECT_EQ(height(size), height(sizes[0][0])) << size;
    }
}

// A watermark prints in the colour chosen by its code (item 300, as the settings list
// it), in the face the system picks for a font that names none, without a stand-in
// warning.
TEST_F(PrintCommand, AWatermarkPrintsInTheColourOfItsCode) {
    const std::string page = Page("a.svg", "", "black");
    const struct {
        const char* code;
        const char* colour;  // the watermark's SetColor after the page's black
    } rows[] = {{"1", "AM 2 4 255 51 0"}, {"4", "AM 2 4 99 137 101"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        const auto run =
            RunKelv("print Demo " + page + " -o " + root() + "/job.prn --set 297=Draft --set 299=DRAFT --set 300=" + r.code);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find("no face"), std::string::npos) << run.out;
        const auto dump = RunKelv("dump " + root() + "/job.prn");
        EXPECT_NE(dump.out.find(r.colour), std::string::npos) << dump.out;
    }
}

// A printed job leaves the spooler's queue, row and all, unless the printer keeps printed
// jobs (as an administrator sets it); a kept one tells its pages. The job file is written
// either way.
TEST_F(PrintCommand, APrintedJobLeavesTheQueueUnlessThePrinterKeepsPrintedJobs) {
    const std::string pages = Page("a.svg", "", "black") + " " + Page("b.svg", "", "red");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, &admin));
        if (keep) {
            DWORD needed = 0;
            (void)GetPrinterW(printer, 2, nullptr, 0, &needed);
            std::vector<BYTE> level2(needed);
            ASSERT_TRUE(GetPrinterW(printer, 2, level2.data(), needed, &needed));
            auto* info = reinterpret_cast<PRINTER_INFO_2W*>(level2.data());
            info->Attributes |= PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
            ASSERT_TRUE(SetPrinterW(printer, 2, level2.data(), 0));
        }
        std::filesystem::remove(root() + "/job.prn");
        const auto run = RunKelv("print Demo " + pages + " -o " + root() + "/job.prn");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(Exists("job.prn"));
        const size_t at = run.out.find("as job ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const auto id = static_cast<DWORD>(std::stoul(run.out.substr(at + 7)));
        DWORD needed = 0;
        EXPECT_FALSE(GetJobW(printer, id, 1, nullptr, 0, &needed));
        if (!keep) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "the job stays";
        } else {
            std::vector<BYTE> storage(needed);
            ASSERT_TRUE(GetJobW(printer, id, 1, storage.data(), needed, &needed));
            const auto* job = reinterpret_cast<const JOB_INFO_1W*>(storage.data());
            EXPECT_EQ(job->Status, static_cast<DWORD>(JOB_STATUS_PRINTED));
            EXPECT_EQ(job->TotalPages, 2u);
            EXPECT_EQ(job->PagesPrinted, 2u);
        }
        ClosePrinter(printer);
    }
}

// A job needs a spool file only for pages it keeps while it stores others. With the
// user's temp folder unusable, pages held only to learn their colour print, while a job
// printed in reverse order (each page kept until the last is drawn) fails at the page
// that needs the file, and no job file is written.
TEST_F(PrintCommand, OnlyAJobThatKeepsPagesNeedsItsSpoolFile) {
    const std::string pages = Page("a.svg", "", "black") + " " + Page("b.svg", "", "red");
    ASSERT_EQ(RunKelv("print Demo " + pages + " -o " + root() + "/before.prn").status, 0);
    int blocked = 0;
    for (const auto& user : std::filesystem::directory_iterator(root() + "/c/Users")) {
        const std::filesystem::path temp = user.path() / "AppData/Local/Temp";
        if (!std::filesystem::is_directory(temp)) continue;
        std::filesystem::remove_all(temp);
        std::ofstream(temp) << "in the way";
        ++blocked;
    }
    ASSERT_GT(blocked, 0);
    const auto plain = RunKelv("print Demo " + pages + " -o " + root() + "/plain.prn");
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_TRUE(Exists("plain.prn"));
    const auto reversed = RunKelv("print Demo " + pages + " --set 1312=1 -o " + root() + "/reversed.prn");
    EXPECT_EQ(reversed.status, 1) << reversed.out;
    EXPECT_NE(reversed.out.find("b.svg:2: a shape could not be drawn (error "), std::string::npos)
        << reversed.out;
    EXPECT_FALSE(Exists("reversed.prn"));
}

}  // namespace
}  // namespace kelv::tool
