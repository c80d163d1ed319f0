// What the job history costs: one print (`kelv print`, a process of its own) and
// `kelv printer list` over 200 printers, in a root whose printers have no jobs and in one
// whose printers keep 100,000 printed jobs, printed through the spooler as a driver
// prints them. Both should cost the same: no call reads the history it does not ask for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "program_folder.h"
#include "win/windows.h"

namespace {

constexpr int kPrinters = 200;

void Run(const std::string& command) {
    if (std::system((command + " > /dev/null").c_str()) != 0) std::abort();
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Printers that keep their printed jobs, `jobs` of them printed, spread over the printers.
void PrintHistory(int64_t jobs) {
    std::u16string demo = u"Demo";
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE first = nullptr;
    if (!OpenPrinterW(demo.data(), &first, &admin)) std::abort();
    DWORD needed = 0;
    (void)GetPrinterW(first, 2, nullptr, 0, &needed);
    std::vector<BYTE> level2(needed);
    if (!GetPrinterW(first, 2, level2.data(), needed, &needed)) std::abort();
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(level2.data());
    info->Attributes |= PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
    if (!SetPrinterW(first, 2, level2.data(), 0)) std::abort();
    std::vector<HANDLE> printers{first};
    for (int i = 1; i < kPrinters; ++i) {
        std::u16string name = u"Demo " + Wide(std::to_string(i));
        info->pPrinterName = name.data();
        HANDLE added = AddPrinterW(nullptr, 2, level2.data());
        if (added == nullptr) std::abort();
        printers.push_back(added);
    }
    std::u16string document = u"history", output = u"C:\\history.prn";
    DOC_INFO_1W doc{document.data(), output.data(), nullptr};
    char bytes[64] = "a printed job";
    for (int64_t k = 0; k < jobs; ++k) {
        HANDLE printer = printers[static_cast<size_t>(k % kPrinters)];
        DWORD written = 0;
        if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0 || !StartPagePrinter(printer) ||
            !WritePrinter(printer, bytes, sizeof bytes, &written) || !EndPagePrinter(printer) ||
            !EndDocPrinter(printer))
            std::abort();
    }
    for (HANDLE printer : printers) ClosePrinter(printer);
}

// A root per history size, made on first use and removed at exit.
const std::string& Root(int64_t jobs) {
    static std::map<int64_t, std::string> roots;
    auto it = roots.find(jobs);
    if (it != roots.end()) return it->second;
    char pattern[] = "/tmp/kelv-history.XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string out = kelv::bench::ProgramFolder();
    Run(out + "/kelv --root " + root + " printer add Demo --driver-dir " + out + " --model " + out + "/KVC5500.DDD");
    kelv::testhooks::SetRoot(root);
    PrintHistory(jobs);
    kelv::testhooks::SetRoot(root + "/elsewhere");  // lets go of the store
    std::ofstream(root + "/page.svg") << "<svg xmlns='http://www.w3.org/2000/svg'><text x='96' y='96' "
                                         "font-size='12'>One line of a page</text></svg>\n";
    if (roots.empty()) std::atexit([] {
        for (const auto& [n, r] : roots) std::filesystem::remove_all(r);
    });
    return roots.emplace(jobs, root).first->second;
}

void BM_PrintWithHistory(benchmark::State& state) {
    const std::string& root = Root(state.range(0));
    const std::string command = kelv::bench::ProgramFolder() + "/kelv --root " + root + " print Demo " + root +
                                "/page.svg -o " + root + "/job.prn";
    for (auto _ : state) Run(command);
}

void BM_PrinterListWithHistory(benchmark::State& state) {
    const std::string& root = Root(state.range(0));
    const std::string command = kelv::bench::ProgramFolder() + "/kelv --root " + root + " printer list";
    for (auto _ : state) Run(command);
}

}  // namespace

BENCHMARK(BM_PrintWithHistory)->ArgName("jobs")->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrinterListWithHistory)
    ->ArgName("jobs")
    ->Arg(0)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
