// The examples a newcomer copies: README.md's quick start, the examples of docs/ and of
// every command's --help, run as written (in a shell, from a clone's folder, with /tmp/
// moved into a folder of the test's own) and their output compared where the page shows
// it. Numbers in a listing (offsets, times, sizes) are compared by their place only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/root_fixture.h"

namespace {

namespace fs = std::filesystem;

// The built programs: KELV_BUILD_OUT, else the folder the test runs in.
std::string Out() {
    const char* out = std::getenv("KELV_BUILD_OUT");
    return out != nullptr ? out : fs::current_path().string();
}

std::string Source(const std::string& relative) {
    return kelv::testing::ReadWholeFile(std::string(KELV_SOURCE_DIR) + "/" + relative);
}

// A command of a page, the lines the page shows it print, and what it did.
struct Example {
    Example(std::string c, std::vector<std::string> s) : command(std::move(c)), shown(std::move(s)) {}
    std::string command;
    std::vector<std::string> shown;
    bool typed = false;  // a "$ " line of a page, not a line of set-up
    int status = -1;
    std::vector<std::string> printed;
};

// A folder standing in for a clone with a release build (build/release/out is the built
// programs) and for /tmp/, shared by the program's cases.
class Workspace {
  public:
    Workspace() {
        char pattern[] = "/tmp/kelv-docs-XXXXXX";
        folder_ = mkdtemp(pattern) != nullptr ? pattern : "";
        fs::create_directories(folder_ + "/clone/build/release");
        fs::create_directories(folder_ + "/tmp");
        fs::create_symlink(Out(), folder_ + "/clone/build/release/out");
        fs::create_symlink(std::string(KELV_SOURCE_DIR) + "/models", folder_ + "/clone/models");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& folder() const { return folder_; }
    std::string clone() const { return folder_ + "/clone"; }

    // Runs the commands in one shell from the clone, each one's output kept apart, with
    // /tmp/ in the pages moved here; `env` goes first.
    void Run(std::vector<Example>* examples, const std::string& env) const {
        const auto moved = [&](std::string text) {
            for (size_t at = text.find("/tmp/"); at != std::string::npos; at = text.find("/tmp/", at + 1)) {
                text.replace(at, 5, folder_ + "/tmp/");
                at += folder_.size();
            }
            return text;
        };
        std::string script = "cd '" + clone() + "'\n" + moved(env) + "\n";
        for (size_t i = 0; i < examples->size(); ++i)
            script += "echo '@@ " + std::to_string(i) + "'\n" + moved((*examples)[i].command) +
                      "\necho \"@@ status $?\"\n";
        const std::string path = folder_ + "/script.sh";
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(script.c_str(), file);
        std::fclose(file);
        FILE* pipe = popen(("bash '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
        std::istringstream lines(out);
        Example* current = nullptr;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("@@ status ") && current != nullptr) {
                current->status = std::atoi(line.c_str() + 10);
                current = nullptr;
            } else if (line.starts_with("@@ ")) {
                current = &(*examples)[std::stoul(line.substr(3))];
            } else if (current != nullptr) {
                current->printed.push_back(line);
            }
        }
    }

  private:
    std::string folder_;
};

const Workspace& Shared() {
    static const Workspace workspace;
    return workspace;
}

// A line as compared: the built programs' folder as a clone's release build, a listing's
// offset, and every number (a run of hex digits with a decimal digit in it) as 0.
std::string Normal(std::string line) {
    const std::string out = fs::canonical(Out()).string();
    for (size_t at = line.find(out); at != std::string::npos; at = line.find(out, at + 1))
        line.replace(at, out.size(), "/clone/build/release/out");
    static const std::regex offset("^[0-9A-F]{8}  ");
    static const std::regex number("[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*");
    return std::regex_replace(std::regex_replace(line, offset, "OFFSET  "), number, "0");
}

// Whether `printed` is what the page shows: line for line, "..." in a shown line standing
// for any text.
bool Matches(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
    if (shown.size() != printed.size()) return false;
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string pattern;
        const std::string expected = Normal(shown[i]);
        for (size_t at = 0; at < expected.size();) {
            const size_t dots = expected.find("...", at);
            std::string piece = expected.substr(at, dots == std::string::npos ? std::string::npos : dots - at);
            pattern += std::regex_replace(piece, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
            if (dots == std::string::npos) break;
            pattern += ".*";
            at = dots + 3;
        }
        if (!std::regex_match(Normal(printed[i]), std::regex(pattern))) return false;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The quick start's code blocks: a block of commands without "$ " is run as set-up; a
// "$ " line is a command (a here-document up to its end marker) and the lines under it
// what it prints.
std::vector<Example> Blocks(const std::string& text) {
    std::istringstream lines(text);
    std::vector<Example> examples;
    bool in_block = false, commands = false;
    std::string heredoc_end;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("    ")) {
            in_block = commands = false;
            continue;
        }
        const std::string code = line.substr(4);
        if (!heredoc_end.empty()) {
            examples.back().command += "\n" + code;
            if (code == heredoc_end) heredoc_end.clear();
            continue;
        }
        if (!in_block) commands = code.starts_with("$ ");
        in_block = true;
        if (!commands) {
            examples.push_back({code, {}});
        } else if (code.starts_with("$ ")) {
            examples.push_back({code.substr(2), {}});
            examples.back().typed = true;
            if (const size_t at = code.find("<<'"); at != std::string::npos)
                heredoc_end = code.substr(at + 3, code.find('\'', at + 3) - at - 3);
        } else {
            examples.back().shown.push_back(code);
        }
    }
    return examples;
}

// Every page's commands, run once for the program before its cases (a printer install
// and a print take seconds under the sanitizers); the cases compare.
struct DocsRuns {
    std::vector<Example> quick_start, help, pages, sheet, model;
};

DocsRuns& Runs() {
    static DocsRuns runs;
    return runs;
}

// The example of every command's --help, in the order a newcomer would go (a printer
// first, the job header over the job last). The SNMP commands need a device on the
// network: README.md's "Read a printer over SNMP" plays one as root.
std::vector<Example> HelpExamples() {
    std::vector<Example> run;
    for (const char* command : {"printer", "print", "dump", "render", "caps", "check", "dma", "faxcover", "settings",
                                "ui", "box", "profile", "jobheader"}) {
        FILE* pipe = popen(("'" + Out() + "/kelv' help " + command).c_str(), "r");
        std::string help;
        char buffer[4096];
        for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
        if (pipe != nullptr) pclose(pipe);
        const size_t at = help.find("\nexample:\n  ");
        if (at == std::string::npos) continue;
        const size_t start = at + 12;
        run.push_back({help.substr(start, help.find('\n', start) - start), {}});
    }
    return run;
}

std::vector<Example> QuickStart() {
    const std::string readme = Source("README.md");
    const size_t from = readme.find("## Quick start"), to = readme.find("### Read a printer over SNMP");
    return Blocks(readme.substr(from, to - from));
}

// The "$ " examples of the pages in docs/, on a root with the sample printer "Office".
std::vector<Example> PageExamples() {
    std::vector<Example> run;
    for (const auto& entry : fs::directory_iterator(fs::path(KELV_SOURCE_DIR) / "docs")) {
        if (entry.path().extension() != ".md") continue;
        for (Example& e : Blocks(kelv::testing::ReadWholeFile(entry.path().string())))
            if (e.typed) run.push_back(std::move(e));
    }
    return run;
}

// docs/kelv-ui.md's script, on the sample sheet of a printer of its own.
std::vector<Example> SheetExample() {
    const std::string page = Source("docs/kelv-ui.md");
    const size_t at = page.find("\n    dialog sheet\n");
    if (at == std::string::npos) return {};
    std::istringstream lines(page.substr(at + 1));
    std::string script;
    for (std::string line; std::getline(lines, line) && line.starts_with("    ");) script += line.substr(4) + "\n";
    return {{"cat > /tmp/sheet.txt <<'EOF'\n" + script + "EOF", {}},
            {"kelv printer add Office --model build/release/out/KVC5500.DDD > /dev/null", {}},
            {"kelv --script /tmp/sheet.txt ui Office sample --snapshot /tmp/sheet", {}}};
}

// docs/models.md's by-hand build, line by line.
std::vector<Example> ModelExample() {
    const std::string page = Source("docs/models.md");
    const size_t at = page.find("\n    mkdir -p /tmp/model\n");
    if (at == std::string::npos) return {};
    std::istringstream lines(page.substr(at + 1));
    std::vector<Example> run;
    for (std::string line; std::getline(lines, line) && line.starts_with("    ");) run.push_back({line.substr(4), {}});
    // The compiler the page names answers --help.
    run.push_back({"build/release/out/modelc --help | head -1", {"usage: modelc SOURCE.yaml -o FOLDER"}});
    return run;
}

class RunTheExamples : public ::testing::Environment {
  public:
    void SetUp() override {
        DocsRuns& runs = Runs();
        // Only the pages whose cases run (a case run alone runs its page alone).
        const auto wanted = [](const std::string& suite, const std::string& name) {
            const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
            for (int i = 0; i < unit->total_test_suite_count(); ++i) {
                const ::testing::TestSuite* s = unit->GetTestSuite(i);
                for (int j = 0; s->name() == suite && j < s->total_test_count(); ++j)
                    if (s->GetTestInfo(j)->name() == name && s->GetTestInfo(j)->should_run()) return true;
            }
            return false;
        };
        if (wanted("Readme", "QuickStartPrintsWhatItShows")) {
            runs.quick_start = QuickStart();
            Shared().Run(&runs.quick_start, "");
        }
        if (wanted("Help", "EveryExampleRunsAsWritten")) {
            runs.help = HelpExamples();
            const std::string page = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"90\" height=\"90\"/></svg>";
            Shared().Run(&runs.help, "export PATH=$PWD/build/release/out:$PATH KELV_ROOT=/tmp/help-root\n"
                                     "echo '" + page + "' > page1.svg; echo '" + page + "' > page2.svg");
        }
        if (wanted("Docs", "EveryPageExamplePrintsWhatItShows")) {
            runs.pages = PageExamples();
            Shared().Run(&runs.pages, "export PATH=$PWD/build/release/out:$PATH KELV_ROOT=/tmp/pages-root\n"
                                      "kelv printer add Office > /dev/null");
        }
        if (wanted("Docs", "TheSheetScriptAnswersWhatItMeets")) {
            runs.sheet = SheetExample();
            Shared().Run(&runs.sheet, "export PATH=$PWD/build/release/out:$PATH KELV_ROOT=/tmp/ui-root");
        }
        if (wanted("Docs", "TheModelIsBuiltByHandAsShown")) {
            runs.model = ModelExample();
            Shared().Run(&runs.model, "");
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kRunTheExamples =
    ::testing::AddGlobalTestEnvironment(new RunTheExamples);

TEST(Readme, QuickStartPrintsWhatItShows) {
    const std::vector<Example>& examples = Runs().quick_start;
    ASSERT_GE(examples.size(), 10u);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.command);
        EXPECT_EQ(e.status, 0) << Joined(e.printed);
        if (!e.shown.empty()) {
            EXPECT_TRUE(Matches(e.shown, e.printed)) << "shown:\n" << Joined(e.shown) << "printed:\n"
                                                     << Joined(e.printed);
        }
    }
}

TEST(Help, EveryExampleRunsAsWritten) {
    const std::vector<Example>& examples = Runs().help;
    EXPECT_EQ(examples.size(), 13u);
    for (const Example& e : examples) {
        EXPECT_EQ(e.status, 0) << e.command << "\n" << Joined(e.printed);
        // An example shows what works: not a change that is kept nowhere.
        EXPECT_EQ(Joined(e.printed).find("changes no stored setting"), std::string::npos) << e.command << "\n"
                                                                                        << Joined(e.printed);
    }
}

// docs/kelv-ui.md's script on the sample sheet: every box it meets is answered.
TEST(Docs, EveryPageExamplePrintsWhatItShows) {
    const std::vector<Example>& examples = Runs().pages;
    EXPECT_GE(examples.size(), 1u);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.command);
        EXPECT_EQ(e.status, 0) << Joined(e.printed);
        EXPECT_TRUE(Matches(e.shown, e.printed)) << "shown:\n" << Joined(e.shown) << "printed:\n" << Joined(e.printed);
    }
}

TEST(Docs, TheSheetScriptAnswersWhatItMeets) {
    const std::vector<Example>& run = Runs().sheet;
    ASSERT_EQ(run.size(), 3u);
    for (const Example& e : run) EXPECT_EQ(e.status, 0) << e.command << "\n" << Joined(e.printed);
    EXPECT_EQ(Joined(run.back().printed).find("unanswered"), std::string::npos) << Joined(run.back().printed);
    EXPECT_TRUE(fs::exists(Shared().folder() + "/tmp/sheet/details.png"));
}

// docs/models.md's by-hand build of the sample model makes the files its table lists.
TEST(Docs, TheModelIsBuiltByHandAsShown) {
    const std::vector<Example>& run = Runs().model;
    ASSERT_GE(run.size(), 3u);
    for (const Example& e : run) EXPECT_EQ(e.status, 0) << e.command << "\n" << Joined(e.printed);
    EXPECT_TRUE(Matches(run.back().shown, run.back().printed)) << Joined(run.back().printed);
    for (const char* file : {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.rc", "kvc5500a.xrs", "kvc5500l.xrs",
                             "KVC5500L.cfg"})
        EXPECT_TRUE(fs::exists(Shared().folder() + "/tmp/model/" + file)) << file;
    const std::string page = Source("docs/models.md");
    for (const char* file : {"KVC5500.DDD", "KVC5500L.DDD", "KVC5500L.cfg", "kvc5500{m,a,l}.rc", "kvc5500{m,a,l}.xrs"})
        EXPECT_NE(page.find(std::string("`out/") + file + "`"), std::string::npos) << file << " is not in the table";
}

}  // namespace
