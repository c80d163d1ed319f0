// The kelv program as people and scripts use it: a fresh root, real commands, exit
// codes and what they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"

namespace {

class KelvCli : public kelv::testing::RootTest {
  protected:
    using CliRun = KelvRun;
    CliRun kelv(const std::string& args) const { return RunKelv(args); }
};

TEST_F(KelvCli, AddListRemoveAPrinter) {
    // Without --model the driver folder's sample model is installed, and said so.
    CliRun add = kelv("printer add 'Office Colour' --driver-dir '" + BuildOut() + "'");
    ASSERT_EQ(add.status, 0) << add.out;
    EXPECT_NE(add.out.find("no --model given: installing the sample model " + BuildOut() + "/KVC5500.DDD"),
              std::string::npos)
        << add.out;
    CliRun list = kelv("printer list");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("Office Colour"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Kelv KORVA Driver"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("port:      FILE:"), std::string::npos) << list.out;

    CliRun again = kelv("printer add 'Office Colour' --driver-dir '" + BuildOut() + "'");
    EXPECT_NE(again.status, 0) << again.out;
    // The sheets of a printer added that way open.
    CliRun sheet = kelv("ui 'Office Colour' document --script /dev/null");
    EXPECT_NE(sheet.out.find("sheet: "), std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find("sheet: failed"), std::string::npos) << sheet.out;

    ASSERT_EQ(kelv("printer remove 'Office Colour'").status, 0);
    EXPECT_NE(kelv("printer list").out.find("no printers"), std::string::npos);

    // A network printer: the device sheet reads it at the port's address.
    ASSERT_EQ(kelv("printer add Net --port IP_192.0.2.7:1161 --driver-dir '" + BuildOut() + "'").status, 0);
    EXPECT_NE(kelv("printer list").out.find("port:      IP_192.0.2.7:1161"), std::string::npos);
}

// Printers of ever new names come and go on a print server, each with a job: each one's
// lock files in the shared temp folder and in the spool folder go with it.
TEST_F(KelvCli, ARemovedPrinterLeavesNoLockFilesBehind) {
    auto lock_files = [this](const std::string& folder, const std::string& prefix,
                             const std::string& suffix) {
        size_t n = 0;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(root() + "/c/Windows/" + folder, error)) {
            const std::string name = entry.path().filename().string();
            n += name.starts_with(prefix) && name.ends_with(suffix);
        }
        return n;
    };
    WriteHostFile("page.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>\n");
    ASSERT_EQ(kelv("printer add Passing --driver-dir '" + BuildOut() + "'").status, 0);
    EXPECT_GT(lock_files("Temp", "kelv-pd-", ""), 0u);  // its settings were stored under their locks
    const CliRun print = kelv("print Passing '" + root() + "/page.svg' -o '" + root() + "/job.prn'");
    ASSERT_EQ(print.status, 0) << print.out;
    EXPECT_EQ(lock_files("System32/spool/PRINTERS", "kelv-printer-", ".jobs"), 1u);  // its job's
    ASSERT_EQ(kelv("printer remove Passing").status, 0);
    EXPECT_EQ(lock_files("Temp", "kelv-pd-", ""), 0u);
    EXPECT_EQ(lock_files("System32/spool/PRINTERS", "kelv-printer-", ".jobs"), 0u);
}

// A print maps none of the libraries only other commands use (cairo for render,
// net-snmp and OpenSSL for device reads): each costs every process that maps it its
// relocations at start-up. The commands that use them still load them.
TEST_F(KelvCli, APrintLoadsNoLibraryOnlyOtherCommandsUse) {
    ASSERT_EQ(kelv("printer add P --driver-dir '" + BuildOut() + "' --model '" + BuildOut() + "/KVC5500.DDD'")
                  .status,
              0);
    WriteHostFile("page.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>\n");
    setenv("LD_DEBUG", "libs", 1);
    const CliRun print = kelv("print P '" + root() + "/page.svg' -o '" + root() + "/job.prn'");
    const CliRun render = kelv("render '" + root() + "/job.prn' -o '" + root() + "/pictures'");
    unsetenv("LD_DEBUG");
    ASSERT_EQ(print.status, 0) << print.out;
    for (const char* library : {"library=libcairo", "library=libX11", "library=libnetsnmp",
                                "library=libkelvpm", "library=libssl", "library=libcrypto"})
        EXPECT_EQ(print.out.find(library), std::string::npos) << library;
    EXPECT_EQ(render.status, 0) << render.out;
    EXPECT_NE(render.out.find("library=libcairo"), std::string::npos) << render.out;
}

TEST_F(KelvCli, RefusesBadUseWithAMessage) {
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"frobnicate", "unknown command"},
        {"printer remove Nobody", "no printer \"Nobody\""},
        {"printer add", "usage"},
        {"printer add X --driver-dir /nonexistent/folder", "not found"},
        // a driver folder without a sample model, and no --model
        {"printer add X --driver-dir " + root(), "no --model given"},
        {"--script /nonexistent/script.txt printer list", "cannot open script"},
    };
    for (const Case& c : cases) {
        CliRun run = kelv(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
    // A folder given as the job to list is named, not read.
    CliRun folder = kelv("dump '" + root() + "'");
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find("is a folder, not a job file"), std::string::npos) << folder.out;
}

// A root that does not exist is named and left unmade by the commands that read a
// system; a printer add makes it.
TEST_F(KelvCli, ARootThatDoesNotExistIsMadeOnlyByAnInstall) {
    const std::string missing = root() + "/nowhere/x/y";
    for (const char* args : {"printer list", "settings Demo", "print Demo page.svg -o job.prn"}) {
        const CliRun run = RunKelvOn(missing, args, 0);
        EXPECT_EQ(run.status, 1) << args << ": " << run.out;
        EXPECT_NE(run.out.find("kelv: the system root " + missing + " does not exist"), std::string::npos)
            << args << ": " << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(root() + "/nowhere")) << "a refused command made the root";
    const CliRun add = RunKelvOn(missing, "printer add P --driver-dir '" + BuildOut() + "'", 0);
    ASSERT_EQ(add.status, 0) << add.out;
    const CliRun list = RunKelvOn(missing, "printer list", 0);
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("P\n  driver:"), std::string::npos) << list.out;
}

// A script is checked whole before the command runs; its faults name the line.
TEST_F(KelvCli, ScriptsAreCheckedBeforeTheCommandRuns) {
    WriteHostFile("bad.script", "dialog 2001\n click\n");
    CliRun bad = kelv("--script '" + root() + "/bad.script' printer list");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("script line 2: wrong number of arguments for click"), std::string::npos) << bad.out;
    WriteHostFile("good.script", "# no dialog opens in a listing\ndialog 2001\n click 1\n");
    CliRun good = kelv("--script '" + root() + "/good.script' printer list");
    EXPECT_EQ(good.status, 0) << good.out;
}

std::string SourceFile(const std::string& relative) {
    return kelv::testing::ReadWholeFile(std::string(KELV_SOURCE_DIR) + "/" + relative);
}

// Each command of this folder with the options its parser compares its words with, read
// from the command's source and the headers of this folder it includes; and the command
// files that serve no command it could tell.
struct CommandSources {
    std::map<std::string, std::set<std::string>> options;
    std::vector<std::string> unclaimed;
};

const CommandSources& Sources() {
    static const CommandSources sources = [] {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(KELV_SOURCE_DIR) / "tools/kelv";
        static const std::regex registrar(R"re(CommandRegistrar\s+\w+\(\s*\{\s*"([a-z]+)")re");
        static const std::regex include(R"re(#include "(\w+\.h)")re");
        static const std::regex compared(
            R"re((?:[!=]=\s*|strcmp\([^;]*?)"(-{1,2}[A-Za-z][A-Za-z0-9-]*)"|"(-{1,2}[A-Za-z][A-Za-z0-9-]*)"\s*[!=]=)re");
        std::map<std::string, std::string> commands;  // file name -> command
        std::vector<std::string> unregistered;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string file = entry.path().filename().string();
            if (!file.ends_with("_cmd.cpp")) continue;
            std::smatch m;
            const std::string text = kelv::testing::ReadWholeFile(entry.path().string());
            if (std::regex_search(text, m, registrar))
                commands[file] = m[1];
            else
                unregistered.push_back(file);
        }
        // A command file without a registrar serves the command its name starts with
        // (ui_driver_cmd.cpp: kelv ui).
        CommandSources found;
        const auto registered = commands;
        for (const std::string& file : unregistered) {
            for (const auto& [other, command] : registered)
                if (file.starts_with(command + "_")) commands[file] = command;
            if (!commands.contains(file)) found.unclaimed.push_back(file);
        }
        for (const auto& [file, command] : commands) {
            const std::string own = kelv::testing::ReadWholeFile((folder / file).string());
            std::string text = own;
            for (std::sregex_iterator it(own.begin(), own.end(), include), end; it != end; ++it)
                if (const fs::path header = folder / (*it)[1].str(); fs::is_regular_file(header))
                    text += kelv::testing::ReadWholeFile(header.string());
            auto& words = found.options[command];
            for (std::sregex_iterator it(text.begin(), text.end(), compared), end; it != end; ++it)
                words.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        }
        return found;
    }();
    return sources;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& [command, options] : Sources().options) names.push_back(command);
    return names;
}

// `kelv --help` is a short list of every command; help for a command wins over its other
// words, and an unknown one is refused.
TEST_F(KelvCli, HelpListsEveryCommandOnAShortLine) {
    CliRun list = kelv("--help");
    ASSERT_EQ(list.status, 0) << list.out;
    std::set<std::string> listed;
    static const std::regex entry(R"(^  ([a-z]+) +\S.*$)");
    std::istringstream lines(list.out.substr(list.out.find("\ncommands:\n")));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (std::smatch m; std::regex_match(line, m, entry)) listed.insert(m[1]);
    }
    const std::vector<std::string> names = CommandNames();
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end())) << list.out;
    size_t options = 0;
    for (const auto& [command, words] : Sources().options) options += words.size();
    EXPECT_GE(options, 40u) << "the parsers' options were not found in their sources";
    EXPECT_TRUE(Sources().unclaimed.empty()) << Sources().unclaimed.front() << " serves no command";

    CliRun asked = kelv("print Nobody page.svg -o job.prn --help");
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_TRUE(asked.out.starts_with("usage: kelv print ")) << asked.out;
    CliRun unknown = kelv("help frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command frobnicate"), std::string::npos) << unknown.out;
}

class KelvHelp : public KelvCli, public ::testing::WithParamInterface<std::string> {};

// Every command answers `--help` and `kelv help NAME` alike: its usage, every option its
// parser takes, an example and the reference page, which exists.
TEST_P(KelvHelp, NamesEveryOptionItsParserTakes) {
    const std::string& name = GetParam();
    CliRun help = kelv(name + " --help");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_TRUE(help.out.starts_with("usage: kelv " + name + " ")) << help.out;
    EXPECT_NE(help.out.find("\nexample:\n  kelv " + name + " "), std::string::npos) << help.out;
    static const std::regex reference(R"(reference: (docs/[a-z-]+\.md))");
    std::smatch page;
    ASSERT_TRUE(std::regex_search(help.out, page, reference)) << help.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(KELV_SOURCE_DIR) + "/" + page[1].str())) << page[1];
    for (const std::string& option : Sources().options.at(name)) {
        const std::regex named("(^|[\\s\\[|(])" + option + "($|[\\s\\]=,|)])");
        EXPECT_TRUE(std::regex_search(help.out, named)) << option << " is not in:\n" << help.out;
    }
    CliRun asked = kelv("help " + name);
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, help.out);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, KelvHelp, ::testing::ValuesIn(CommandNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The README is the front door: it names every command and links reference pages that
// exist, and every page in docs/ is linked from it.
TEST(Readme, LinksAReferencePageOfEveryCommand) {
    namespace fs = std::filesystem;
    const std::string readme = SourceFile("README.md");
    ASSERT_FALSE(readme.empty());
    for (const std::string& command : CommandNames())
        EXPECT_NE(readme.find("`kelv " + command), std::string::npos) << command;
    static const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
    std::set<std::string> linked;
    std::vector<std::string> pages = {"README.md"};
    for (const auto& entry : fs::directory_iterator(fs::path(KELV_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    for (const std::string& page : pages) {
        const std::string text = SourceFile(page);
        const fs::path base = fs::path(page).parent_path();
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const fs::path target = (base / (*it)[1].str()).lexically_normal();
            EXPECT_TRUE(fs::exists(fs::path(KELV_SOURCE_DIR) / target)) << page << " links " << (*it)[1];
            if (page == "README.md") linked.insert(target.string());
        }
    }
    for (const std::string& page : pages)
        EXPECT_TRUE(page == "README.md" || linked.contains(page)) << page << " is not linked from README.md";
    // A short front door.
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), 260);
}

}  // namespace
