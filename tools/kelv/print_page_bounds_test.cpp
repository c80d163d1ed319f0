// kelv print of files that are no pages, and of pages so big that reading them could
// take the machine's memory: each is refused with its reason before any job, or
// printed, and the kelv process's peak memory (from wait4) stays within its bounds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace kelv::tool {
namespace {

// Above what a small page takes, a page of any size may take this much: the bound a
// page keeps in a release build, which sanitizers' own overhead stays well within.
constexpr long kPageMemoryKiB = 300 * 1024;

class PrintPageBounds : public kelv::testing::SamplePrinterCommand {
  protected:
    struct Measured {
        int status;
        std::string out;
        long peak_kib;  // the process's largest resident size
    };
    // kelv print of one page to a job file, in a process of its own.
    Measured Print(const std::string& page, const std::string& job_name = "job") {
        Measured run{-1, {}, 0};
        const std::string kelv = BuildOut() + "/kelv", job = root() + "/" + job_name + ".prn";
        int out[2];
        if (pipe(out) != 0) return run;
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            execl(kelv.c_str(), kelv.c_str(), "--root", root().c_str(), "print", "Demo", page.c_str(), "-o",
                  job.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            run.out.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peak_kib = usage.ru_maxrss;
        return run;
    }
};

// A device, a folder and a missing file are named for what they are, at once.
TEST_F(PrintPageBounds, FilesThatAreNoPagesAreNamed) {
    std::filesystem::create_directories(root() + "/folder.svg");
    const struct {
        std::string page, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: is not a regular file (a device, pipe or socket), not a page"},
        {root() + "/folder.svg", "folder.svg: is a folder, not a page"},
        {root() + "/missing.svg", "missing.svg: cannot be read (No such file or directory)"},
    };
    // Side by side, each killed after 20 s should it read without end.
    std::vector<std::future<KelvRun>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [&] {
            return RunKelvOn(root(), "print Demo " + c.page + " -o " + root() + "/job.prn", 20);
        }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const KelvRun run = runs[i].get();
        EXPECT_EQ(run.status, 1) << c.page << ": " << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(root() + "/job.prn"));
    }
}

// The pages the cases below print, generated once for the program in a folder of their
// own: `pages` (a page's own folder, with `sub/in.png` and `link.png` leading out of it)
// and `private` (a picture elsewhere).
class PageSet {
  public:
    static const std::string& Folder() {
        static const std::string folder = Make();
        return folder;
    }
    static std::string Page(const std::string& name) { return Folder() + "/pages/" + name; }

  private:
    static void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        std::ofstream(name, std::ios::binary) << text;
    }
    // `head`, `middle` repeated, `tail`.
    static void Generate(const std::string& path, const std::string& head, const std::string& middle, size_t times,
                         const std::string& tail) {
        std::ofstream file(path, std::ios::binary);
        file << head;
        std::string block;
        for (size_t i = 0; i < 4096 && i < times; ++i) block += middle;
        for (size_t done = 0; done < times; done += 4096)
            file.write(block.data(),
                       static_cast<std::streamsize>(std::min<size_t>(4096, times - done) * middle.size()));
        file << tail;
    }
    static std::string Make() {
        // The name outlives the folder's string, whose destructor runs before this handler.
        static char name[] = "/tmp/kelv-page-bounds.XXXXXX";
        const std::string folder = mkdtemp(name);
        std::atexit([] { std::filesystem::remove_all(name); });
        std::filesystem::create_directories(folder + "/pages");
        const auto page = [&](const std::string& n) { return folder + "/pages/" + n; };
        // Too big for a page, or big and within the bounds.
        Write(page("small.svg"), "<svg><rect width='10' height='10'/></svg>\n");
        Generate(page("text.svg"), "<svg><text x='1' y='20'>", "a", 262145, "</text></svg>\n");
        Generate(page("rects.svg"), "<svg>", "<rect width='1' height='1'/>", 1000000, "</svg>\n");
        Generate(page("lines.svg"), "<svg>", "\n", 40000000, "<rect width='10' height='10'/></svg>\n");
        Generate(page("huge.svg"), "<svg>", " ", 1, "");
        std::filesystem::resize_file(page("huge.svg"), (size_t{64} << 20) + 1);  // a hole: refused by its size
        // Style sheets of many declarations over many elements.
        std::string declarations, selectors, classes;
        for (int i = 0; i < 1000; ++i) {
            char colour[16];
            std::snprintf(colour, sizeof colour, "fill:#%06x;", i);
            declarations += colour;
        }
        for (int i = 0; i < 2000; ++i) selectors += (i == 0 ? "rect.c" : ",rect.c") + std::to_string(i);
        for (int i = 0; i < 2000; ++i) classes += "<rect class='c" + std::to_string(i) + "' width='3' height='3'/>\n";
        Generate(page("rules.svg"), "<svg><style>rect{" + declarations + "}</style>\n", "<rect width='3' height='3'/>\n", 5000,
                 "</svg>\n");
        Write(page("selectors.svg"), "<svg><style>" + selectors + "{" + declarations + "}</style>\n" + classes + "</svg>\n");
        // Nested clips: 600 shapes each under nested clips of its own, 1875 rows of pixels
        // each at 600 dpi; 7000 shapes under the same nested clips of 4875 rows.
        std::string clipped = "<svg><clipPath id='a'><circle cx='400' cy='400' r='390'/></clipPath>"
                              "<clipPath id='b' clipPathUnits='objectBoundingBox'><circle cx='.5' cy='.5' r='.5'/>"
                              "</clipPath>\n<g clip-path='url(#a)'>\n";
        for (int i = 0; i < 600; ++i)
            clipped += "<rect x='" + std::to_string(50 + i % 7) + "' y='50' width='300' height='300' clip-path='url(#b)'/>\n";
        Write(page("clipped.svg"), clipped + "</g></svg>\n");
        std::string covered = "<svg><clipPath id='a'><circle cx='400' cy='400' r='390'/></clipPath>"
                              "<clipPath id='b'><circle cx='400' cy='400' r='390'/></clipPath>\n"
                              "<g clip-path='url(#a)'><g clip-path='url(#b)'>\n";
        for (int i = 0; i < 7000; ++i)
            covered += "<rect x='" + std::to_string(i % 700) + "' y='400' width='3' height='3'/>\n";
        Write(page("covered.svg"), covered + "</g></g></svg>\n");
        std::string unknown = "<svg>\n";
        for (int i = 0; i < 1000; ++i) unknown += "<blink/>";
        Write(page("unknown.svg"), unknown + "</svg>\n");
        // Pictures in the page's folder and elsewhere.
        static const char kPng[] =
            "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02"
            "\x00\x00\x00\xFD\xD4\x9A\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF\x00\x04\xFF\xC1\x88\x81"
            "\x01\x00\x19\xF4\x02\xFE\xB1\x57\x32\x8F\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82";
        const std::string png(kPng, sizeof kPng - 1);
        Write(folder + "/private/scan.png", png);
        Write(page("sub/in.png"), png);
        std::filesystem::create_symlink("../private/scan.png", page("link.png"));
        return folder;
    }
};

class PrintMeasured : public PrintPageBounds, public ::testing::WithParamInterface<size_t> {
  protected:
    // The printed page's peak above a small page's, measured once for the program.
    long AboveSmall(const Measured& run) {
        static long small = -1;
        if (small < 0) {
            const Measured first = Print(PageSet::Page("small.svg"), "small");
            EXPECT_EQ(first.status, 0) << first.out;
            small = first.peak_kib;
        }
        return run.peak_kib - small;
    }
};

// Pages too big for a page are refused before their parts are made; a big page within
// the bounds prints; style sheets of many declarations over many elements print. Either
// way the process stays within the page's memory.
const struct {
    const char* name;
    const char* message;  // empty for a page that prints
} kMeasuredPages[] = {
    {"text.svg", "text.svg:1:6: text holds 262145 characters, more than the 262144 a text element is read with"},
    {"rects.svg", "rects.svg:"},
    {"lines.svg", ""},
    {"huge.svg", "huge.svg: the page is larger than 64 MiB"},
    // One rule of 1000 declarations over 5000 elements.
    {"rules.svg", ""},
    // 2000 selectors sharing 1000 declarations.
    {"selectors.svg", ""},
};

TEST_P(PrintMeasured, PagesStayWithinTheirMemory) {
    const auto& c = kMeasuredPages[GetParam()];
    const Measured run = Print(PageSet::Page(c.name));
    const std::string message = c.message;
    EXPECT_EQ(run.status, message.empty() ? 0 : 1) << c.name << ": " << run.out.substr(0, 300);
    if (!message.empty()) {
        EXPECT_NE(run.out.find(message), std::string::npos) << run.out.substr(0, 300);
    }
    EXPECT_LT(AboveSmall(run), kPageMemoryKiB) << c.name << ": " << run.peak_kib / 1024 << " MiB at its peak";
}

INSTANTIATE_TEST_SUITE_P(Pages, PrintMeasured, ::testing::Range<size_t>(0, std::size(kMeasuredPages)),
                         [](const auto& info) {
                             std::string name = kMeasuredPages[info.param].name;
                             return name.substr(0, name.find('.'));
                         });

// Sizes beyond what prints are refused with the bound they pass, never printed as
// something else (a width wrapped round, a mirrored page, text smaller than asked);
// a huge angle turns as its remainder does; warnings past the first hundred are counted.
const struct {
    const char* name;
    const char* page;  // null for a page of the generated set
    const char* message;  // empty for a page that prints without warnings
    int status;
} kSizes[] = {
    {"wide.svg", "<svg>\n<rect width='10' height='10' stroke='black' stroke-width='1e12'/></svg>\n",
     "wide.svg:2:1: rect stroke-width reaches 1e+12 page units, beyond the 1048576 a stroke is drawn within", 1},
    {"widest.svg", "<svg>\n<path d='M0 0H9' stroke='red' stroke-width='1e308'/></svg>\n",
     "widest.svg:2:1: path stroke-width reaches 1e+308 page units, beyond the 1048576", 1},
    {"scaled.svg", "<svg>\n<g transform='scale(1e10)'><line x2='1e-6' stroke='red' stroke-width='1'/></g></svg>\n",
     "scaled.svg:2:28: line stroke-width reaches 1e+10 page units", 1},
    {"mirror.svg", "<svg width='-100' height='100' viewBox='0 0 10 10'>\n<rect width='10' height='10'/></svg>\n",
     "mirror.svg:1:1: svg with a negative width or height", 1},
    {"use.svg", "<svg>\n<symbol id='s'><rect width='5' height='5'/></symbol>\n<use href='#s' width='-10'/></svg>\n",
     "use.svg:3:1: use with a negative width or height", 1},
    {"big.svg", "<svg>\n<text x='10' y='200' font-size='20000'>I</text></svg>\n",
     "big.svg:2: text of 20000 page units is larger than a font prints at 600 dpi: 10485 page units (65535 "
     "device pixels)",
     1},
    {"grown.svg", "<svg>\n<text transform='scale(100)' x='1' y='2' font-size='200'>I</text></svg>\n",
     "grown.svg:2: text of 20000 page units is larger than a font prints at 600 dpi", 1},
    {"turn.svg", "<svg>\n<rect transform='rotate(1e308)' width='10' height='10'/></svg>\n", "", 0},
    {"clipped.svg", nullptr,
     "clipped.svg:562: the page's nested clips reach the printer as more than 1048576 rows of device pixels in "
     "all, the most a page is printed with",
     1},
    {"covered.svg", nullptr,
     "covered.svg:6885: the items under the page's nested clips are clipped to more than 33554432 rows of device "
     "pixels in all",
     1},
    {"unknown.svg", nullptr, "unknown.svg: 900 more warnings are not shown (the first 100 are)", 0},
    {"bytes.svg", "<svg>\n<text x='1' y='20'>a\xFF\xC0\x80" "b</text></svg>\n",
     "bytes.svg:2:21: bytes that are not UTF-8 print as replacement marks", 0},
    {"refs.svg", "<svg>\n<text x='1' y='20'>a&#xD800;b</text></svg>\n",
     "refs.svg:2:21: character reference \"&#xD800;\" names no character XML allows", 0},
};

class PrintSizes : public PrintPageBounds, public ::testing::WithParamInterface<size_t> {};

TEST_P(PrintSizes, AreToldHonestly) {
    const auto& c = kSizes[GetParam()];
    const std::string page = c.page ? WriteFile(c.name, c.page) : PageSet::Page(c.name);
    const std::string message = c.message;
    const KelvRun run = RunKelv("print Demo " + page + " -o " + root() + "/job.prn");
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.out.substr(0, 300);
    if (message.empty()) {
        EXPECT_EQ(run.out.find("warning"), std::string::npos) << c.name << ": " << run.out.substr(0, 300);
    } else {
        EXPECT_NE(run.out.find(message), std::string::npos) << c.name << ": " << run.out.substr(0, 300);
    }
    if (std::string(c.name) == "unknown.svg") {
        size_t lines = 0;
        for (size_t at = run.out.find("warning:"); at != std::string::npos; at = run.out.find("warning:", at + 1))
            ++lines;
        EXPECT_EQ(lines, 101u);
    }
    EXPECT_EQ(std::filesystem::exists(root() + "/job.prn"), c.status == 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Pages, PrintSizes, ::testing::Range<size_t>(0, std::size(kSizes)), [](const auto& info) {
    std::string name = kSizes[info.param].name;
    return name.substr(0, name.find('.'));
});

// A page someone sent prints pictures from its own folder and below it, and data: URIs;
// a picture anywhere else (a path, a way up, a file: URI, a link that leads out) is left
// out with a warning in the same words whether or not the file is there.
const struct {
    const char* label;
    const char* href;  // "@" stands for the generated set's folder
    bool printed;
} kPictures[] = {
    {"Below", "sub/in.png", true},
    {"FileUriBelow", "file://@/pages/sub/in.png", true},
    {"Path", "@/private/scan.png", false},
    {"MissingPath", "@/private/missing.png", false},
    {"WayUp", "../private/scan.png", false},
    {"DownAndUp", "sub/../../private/scan.png", false},
    {"FileUri", "file://@/private/scan.png", false},
    {"LinkOut", "link.png", false},
};

class PrintPictures : public PrintPageBounds, public ::testing::WithParamInterface<size_t> {};

TEST_P(PrintPictures, ComeOnlyFromThePagesFolder) {
    const auto& c = kPictures[GetParam()];
    std::string href = c.href;
    if (const size_t at = href.find('@'); at != std::string::npos) href.replace(at, 1, PageSet::Folder());
    const std::string name = std::string("page-") + c.label + ".svg", page = PageSet::Page(name);
    std::ofstream(page, std::ios::binary) << "<svg>\n<image width='96' height='96' href='" + href + "'/></svg>\n";
    KelvRun run = RunKelv("print Demo " + page + " -o " + root() + "/job.prn");
    EXPECT_EQ(run.status, 0) << href << ": " << run.out.substr(0, 300);
    const std::string warning = name + ":2: <image> picture \"" + href +
                                "\" is not read: pictures come only from the page's folder and below, or from "
                                "data: URIs";
    EXPECT_EQ(run.out.find(warning) != std::string::npos, !c.printed) << href << ": " << run.out.substr(0, 400);
    const KelvRun dump = RunKelv("dump " + root() + "/job.prn");
    EXPECT_EQ(dump.out.find("image: 2x2") != std::string::npos, c.printed) << href << ": " << dump.out;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PrintPictures, ::testing::Range<size_t>(0, std::size(kPictures)),
                         [](const auto& info) { return std::string(kPictures[info.param].label); });

// A pattern of no width or height paints nothing, as in SVG, and one of a negative size
// is refused as other negative sizes are.
const struct {
    const char* label;
    const char* width;
    int status;
    const char* expected;  // in the output and the job's listing
} kPatterns[] = {
    {"Sized", "10", 0, "SetImagePatternBrush"},
    {"NoWidth", "0", 0, ""},
    {"NegativeWidth", "-1", 1, "pattern.svg:1:12: pattern with a negative width or height"},
};

class PrintPatterns : public PrintPageBounds, public ::testing::WithParamInterface<size_t> {};

TEST_P(PrintPatterns, OfNoSizePaintNothing) {
    {
        const auto& c = kPatterns[GetParam()];
        const std::string page = WriteFile(
            "pattern.svg", std::string("<svg><defs><pattern id='p' width='") + c.width +
                               "' height='10'><image width='2' height='2' href='data:image/png;base64,iVBORw0KGgoAAAAN"
                               "SUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4zwAE/8GIgQEAGfQC/rFXMo8AAAAASUVORK5CYII='/>"
                               "</pattern></defs><rect width='50' height='50' fill='url(#p)'/></svg>\n");
        std::filesystem::remove(root() + "/pattern.prn");
        KelvRun run = RunKelv("print Demo " + page + " -o " + root() + "/pattern.prn");
        EXPECT_EQ(run.status, c.status) << c.width << ": " << run.out;
        if (run.status == 0) run.out += RunKelv("dump " + root() + "/pattern.prn").out;
        EXPECT_EQ(run.out.find("SetImagePatternBrush") != std::string::npos, c.status == 0 && *c.expected != 0)
            << c.width << ": " << run.out;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.width << ": " << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, PrintPatterns, ::testing::Range<size_t>(0, std::size(kPatterns)),
                         [](const auto& info) { return std::string(kPatterns[info.param].label); });

}  // namespace
}  // namespace kelv::tool
