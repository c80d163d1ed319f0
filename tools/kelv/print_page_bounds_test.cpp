// kelv print of files that are no pages, and of pages so big that reading them could
// take the machine's memory: each is refused with its reason before any job, or
// printed, and the kelv process's peak memory (from wait4) stays within its bounds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    // A generated page file: `head`, `middle` repeated, `tail`.
    std::string Generate(const std::string& name, const std::string& head, const std::string& middle,
                         size_t times, const std::string& tail) {
        const std::string path = root() + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file << head;
        std::string block;
        for (size_t i = 0; i < 4096 && i < times; ++i) block += middle;
        for (size_t done = 0; done < times; done += 4096)
            file.write(block.data(),
                       static_cast<std::streamsize>(std::min<size_t>(4096, times - done) * middle.size()));
        file << tail;
        return path;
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

// Pages too big for a page are refused before their parts are made; a big page within
// the bounds prints. Either way the process stays within the page's memory.
TEST_F(PrintPageBounds, BigPagesStayWithinTheirMemory) {
    const Measured small = Print(WriteFile("small.svg", "<svg><rect width='10' height='10'/></svg>\n"));
    ASSERT_EQ(small.status, 0) << small.out;
    const struct {
        std::string page, message;  // empty for a page that prints
    } cases[] = {
        {Generate("text.svg", "<svg><text x='1' y='20'>", "a", 10000000, "</text></svg>\n"),
         "text.svg:1:6: text holds 10000000 characters, more than the 262144 a text element is read with"},
        {Generate("rects.svg", "<svg>", "<rect width='1' height='1'/>", 1000000, "</svg>\n"), "rects.svg:"},
        {Generate("lines.svg", "<svg>", "\n", 40000000, "<rect width='10' height='10'/></svg>\n"), ""},
        {Generate("huge.svg", "<svg>", " ", 1, ""), "huge.svg: the page is larger than 64 MiB"},
    };
    std::filesystem::resize_file(cases[3].page, (size_t{64} << 20) + 1);  // a hole: refused by its size
    // Side by side: each process's peak is its own.
    std::vector<std::future<Measured>> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.push_back(std::async(std::launch::async,
                                  [&, i] { return Print(cases[i].page, "job" + std::to_string(i)); }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const Measured run = runs[i].get();
        EXPECT_EQ(run.status, c.message.empty() ? 0 : 1) << c.page << ": " << run.out.substr(0, 300);
        if (!c.message.empty()) {
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out.substr(0, 300);
        }
        EXPECT_LT(run.peak_kib - small.peak_kib, kPageMemoryKiB)
            << c.page << ": " << run.peak_kib / 1024 << " MiB at its peak, a small page "
            << small.peak_kib / 1024;
        std::filesystem::remove(c.page);
    }
}

}  // namespace
}  // namespace kelv::tool
