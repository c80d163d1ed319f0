// The device sheet of the sample printer through kelvui's PrinterProperties, as the
// printers folder opens it: both tabs activated and cancelled (aim: < 50 ms), and an option
// changed on the options tab and confirmed with OK (the OK itself aimed at < 20 ms: the
// difference to the first). A printer on loopback is read with the options tab's button
// (the read itself aimed at < 100 ms: the difference to the first): snmpsim serves a
// printer with a stapler, a booklet maker and one tray, as the read tests do.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_printer.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmprec_data.h"
#include "ui/kelvui.h"
#include "win/windows.h"

namespace {

struct Sheet {
    HANDLE printer = nullptr;
    PrinterPropertiesProc properties = nullptr;
    explicit Sheet(std::u16string name = u"Demo") {
        (void)kelv::bench::Root();
        if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
        HMODULE module = LoadLibraryW(u"kelvui.dll");
        if (module == nullptr) std::abort();
        properties = reinterpret_cast<PrinterPropertiesProc>(
            reinterpret_cast<void*>(GetProcAddress(module, kelv::ui::kPrinterPropertiesExport)));
        if (properties == nullptr) std::abort();
    }
};
Sheet& DeviceSheet() {
    static Sheet sheet;
    return sheet;
}

void Run(benchmark::State& state, const char* script, Sheet& sheet = DeviceSheet()) {
    for (auto _ : state) {
        std::string error;
        if (!kelv::testhooks::LoadWindowScript(script, &error)) state.SkipWithError(error.c_str());
        (void)sheet.properties(nullptr, sheet.printer);
        kelv::testhooks::ClearWindowScripts();
    }
}

void BM_DeviceSheetBothTabsCancelled(benchmark::State& state) {
    Run(state, "dialog sheet\nchoose 12320 #1\nclick 2\n");
}
BENCHMARK(BM_DeviceSheetBothTabsCancelled)->Unit(benchmark::kMillisecond);

// The duplex unit (line 5 of the options list) switched there and back, then OK.
void BM_DeviceSheetOptionChangedAndOk(benchmark::State& state) {
    Run(state, "dialog sheet\nchoose 12320 #1\nchoose 1046 #5\nchoose 3742 #0\nchoose 3742 #1\nclick 1\n");
}
BENCHMARK(BM_DeviceSheetOptionChangedAndOk)->Unit(benchmark::kMillisecond);

std::vector<std::string> DeviceRow(int index, const std::string& text) {
    const std::string at = "1.3.6.1.2.1.25.3.2.1.", n = std::to_string(index);
    return {at + "1." + n + "|2|" + n, at + "2." + n + "|6|1.3.6.1.4.1.91734.8.52.2." + n,
            at + "3." + n + "|4|" + text, at + "5." + n + "|2|2"};
}

// A controller of firmware 2.7.3, a stapler, a booklet maker and one A4 tray of plain paper.
std::string DataFile() {
    std::vector<std::string> own = {
        "1.3.6.1.2.1.25.3.2.1.1.10|2|10", "1.3.6.1.2.1.25.3.2.1.2.10|6|1.3.6.1.2.1.25.3.1.5",
        "1.3.6.1.2.1.25.3.2.1.3.10|4|Printer Controller v2.7.3 - Processor", "1.3.6.1.2.1.25.3.2.1.5.10|2|2"};
    for (const auto& part : {DeviceRow(121, "Stapler"), DeviceRow(124, "Booklet Maker")})
        own.insert(own.end(), part.begin(), part.end());
    const std::string at = "1.3.6.1.2.1.43.8.2.1.";
    const int columns[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const long values[] = {4, 3, 210000, 297000, 210000, 297000, 8, 500, 250, 0};
    for (size_t i = 0; i < std::size(columns); ++i)
        own.push_back(at + std::to_string(columns[i]) + ".1.1|2|" + std::to_string(values[i]));
    own.push_back(at + "21.1.1|4|Plain");
    own.push_back(at + "22.1.1|4|White");
    return kelv::pm::snmptest::SnmprecText(
        kelv::pm::snmptest::ReadSnmprec(std::string(KELV_PRINTMGMT_TESTDATA) + "/brevant.snmprec",
                                        {"1.3.6.1.2.1.25.3.2.1.", "1.3.6.1.2.1.43.8.2.1."}),
        own);
}

// The agent of the read: snmpsim on a free loopback port, and printer "Net" at that port.
struct Agent {
    std::filesystem::path dir;
    kelv::pm::snmptest::AgentProcess process;
    bool started = false;
    Agent() {
        const char* snmpsim = "/usr/bin/snmpsimd";
        char pattern[] = "/tmp/kelv-bench-agent.XXXXXX";
        if (access(snmpsim, X_OK) != 0 || mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "cache");
        std::ofstream(dir / "data" / "public.snmprec") << DataFile();
        std::filesystem::permissions(dir, std::filesystem::perms::all);
        std::filesystem::permissions(dir / "data", std::filesystem::perms::all);
        std::filesystem::permissions(dir / "cache", std::filesystem::perms::all);
        std::filesystem::permissions(dir / "data" / "public.snmprec", std::filesystem::perms::all);
        const uint16_t port = kelv::pm::snmptest::FreeLoopbackUdpPort();
        std::vector<std::string> args = {
            snmpsim, "--data-dir=" + (dir / "data").string(), "--cache-dir=" + (dir / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port), "--logging-method=null"};
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        if (!process.start(args, {})) return;
        const std::string out = kelv::bench::ProgramFolder();
        const std::string add = out + "/kelv --root " + kelv::bench::Root() +
                                " printer add Net --driver-dir " + out + " --model " + out +
                                "/KVC5500.DDD --port IP_127.0.0.1:" + std::to_string(port) + " > /dev/null";
        started = std::system(add.c_str()) == 0;
    }
    ~Agent() {
        process.stop();
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

void BM_DeviceSheetReadFromPrinter(benchmark::State& state) {
    static Agent agent;
    if (!agent.started) {
        state.SkipWithError("snmpsim is missing (Debian package snmpsim)");
        return;
    }
    static Sheet sheet(u"Net");
    // snmpsim indexes its data before it answers: reads until one finds the booklet maker.
    static const bool warm = [] {
        for (int i = 0; i < 40; ++i) {
            std::string error;
            (void)kelv::testhooks::LoadWindowScript("dialog sheet\nchoose 12320 #1\nclick 1749\nclick 1\n",
                                                    &error);
            (void)sheet.properties(nullptr, sheet.printer);
            kelv::testhooks::ClearWindowScripts();
            (void)kelv::testhooks::TakeMessageBoxes();
            const std::string listing = kelv::bench::ProgramFolder() + "/kelv --root " + kelv::bench::Root() +
                                        " settings Net | grep -Eq '^ +4359 Finisher +2$'";
            if (std::system(listing.c_str()) == 0) return true;
            usleep(250000);
        }
        return false;
    }();
    if (!warm) {
        state.SkipWithError("the agent did not answer");
        return;
    }
    Run(state, "dialog sheet\nchoose 12320 #1\nclick 1749\nclick 2\n", sheet);
    (void)kelv::testhooks::TakeMessageBoxes();
}
BENCHMARK(BM_DeviceSheetReadFromPrinter)->Unit(benchmark::kMillisecond);

}  // namespace
