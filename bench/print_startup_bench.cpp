// What a short print costs as a process of its own: `kelv print` of 1 and 20 pages of
// text (60 lines of 13-unit DejaVu Sans a page, the pages bench/print_vs_gs.sh prints),
// timed by the child's own processor time (user and system, from its resource usage),
// so that a busy machine's waits do not count. The counters give the user and system
// shares and the child's page faults, which do not move with the machine's load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_folder.h"

namespace {

void Run(const std::string& command) {
    if (std::system((command + " > /dev/null").c_str()) != 0) std::abort();
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A root with the sample printer and DejaVu Sans among its fonts, and the pages; made on
// first use and removed at exit.
const std::string& Root() {
    static std::string root;
    if (!root.empty()) return root;
    char pattern[] = "/tmp/kelv-startup.XXXXXX";
    root = mkdtemp(pattern);
    const std::string out = kelv::bench::ProgramFolder();
    Run(out + "/kelv --root " + root + " printer add Bench --driver-dir " + out + " --model " + out + "/KVC5500.DDD");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               root + "/c/Windows/Fonts/DejaVuSans.ttf");
    for (int n = 1; n <= 20; ++n) {
        std::ofstream page(root + "/page-" + std::to_string(n) + ".svg");
        page << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" height=\"297mm\" viewBox=\"0 0 794 1123\">\n";
        for (int line = 1, y = 60; line <= 60; ++line, y += 17)
            page << "  <text x=\"48\" y=\"" << y << "\" font-family=\"DejaVu Sans\" font-size=\"13\">Page " << n
                 << ", line " << line
                 << ": the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.</text>\n";
        page << "</svg>\n";
    }
    std::atexit([] { std::filesystem::remove_all(root); });
    return root;
}

void BM_TextPrint(benchmark::State& state) {
    const std::string& root = Root();
    const std::string kelv = kelv::bench::ProgramFolder() + "/kelv";
    std::vector<std::string> args = {kelv, "--root", root, "print", "Bench"};
    for (int n = 1; n <= state.range(0); ++n) args.push_back(root + "/page-" + std::to_string(n) + ".svg");
    args.insert(args.end(), {"-o", root + "/job.prn"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    double user = 0, system = 0, faults = 0;
    for (auto _ : state) {
        // Spawned without a copy of this process, so its faults are kelv's own.
        pid_t child = -1;
        if (posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ) != 0) std::abort();
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::abort();
        state.SetIterationTime(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
        user += Seconds(usage.ru_utime);
        system += Seconds(usage.ru_stime);
        faults += static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    }
    posix_spawn_file_actions_destroy(&quiet);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["user_ms"] = user * 1e3 / runs;
    state.counters["sys_ms"] = system * 1e3 / runs;
    state.counters["faults"] = faults / runs;
}

}  // namespace

BENCHMARK(BM_TextPrint)->ArgName("pages")->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime();
