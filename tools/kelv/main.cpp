// kelv: the print system and application side of the driver, for people and tests.
// Global options come first; each subcommand lives in its own file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "platform/testhooks.h"
#include "settings/services/trace_log.h"
#include "snmp_options.h"

namespace kelv::tool {

static void Usage(FILE* out) {
    (void)LoadMoreCommands(nullptr);
    std::fprintf(out, "usage: kelv [--root DIR] [--script FILE] COMMAND ...\n"
                      "       kelv help COMMAND   (or kelv COMMAND --help)\n\ncommands:\n");
    std::vector<const Command*> sorted;
    for (const Command& c : Commands()) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    for (const Command* c : sorted) std::fprintf(out, "  %-10s %s\n", c->name, c->summary);
    std::fprintf(out, "\noptions before the command:\n"
                      "  --root DIR     the folder that holds the whole system (also KELV_ROOT;\n"
                      "                 default ~/.local/share/kelv): C:\\ is DIR/c/\n"
                      "  --script FILE  steps that drive the dialogs a command opens (docs/kelv-ui.md)\n"
                      "  --help         this list\n");
}

// The help of one command, on standard output.
static int CommandHelp(const Command& c) {
    std::fputs(c.help, stdout);
    return 0;
}

// A command of kelv, or else of the module of its further commands, loaded for it.
static const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    std::string why;
    if (!LoadMoreCommands(&why)) {
        std::fprintf(stderr, "kelv: the commands of %s are not there: %s\n", kMoreCommandsFile, why.c_str());
        return nullptr;
    }
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Loads the dialog script of --script; a faulty script stops kelv before anything runs.
static bool LoadScript(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "kelv: cannot open script %s\n", path.c_str());
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    std::string error;
    if (!kelv::testhooks::LoadWindowScript(text, &error)) {
        std::fprintf(stderr, "kelv: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Overwrites the value of each "--set ITEM=VALUE" whose item holds a passcode among the
// process's own argument strings (what /proc/PID/cmdline shows), keeping its length;
// call after copying them.
static void BlankItemSecrets(int count, char** words) {
    for (int i = 0; i + 1 < count; ++i) {
        if (std::strcmp(words[i], "--set") != 0) continue;
        char* pair = words[++i];
        char* end = nullptr;
        const unsigned long item = std::strtoul(pair, &end, 0);
        if (end == pair || *end != '=' || item > 0xFFFF ||
            !kelv::settings::IsSecretItem(static_cast<kelv::settings::DDMID>(item)))
            continue;
        for (char* p = end + 1; *p; ++p) *p = 'x';
    }
}

// What the script saw: its snapshots and the windowing's errors, on stderr.
static void ReportScript() {
    for (const auto& s : kelv::testhooks::TakeSnapshots())
        std::fprintf(stderr, "snapshot %s:\n%s", s.name.c_str(), s.data.c_str());
    for (const std::string& file : kelv::testhooks::TakeScriptPictures()) std::fprintf(stderr, "picture: %s\n", file.c_str());
    for (const std::string& e : kelv::testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv: %s\n", e.c_str());
}

// Whether a command may run on a root that does not exist yet: one that installs a
// printer makes it; those that read only the files or devices they are given need none.
static bool RootMayBeMade(const std::string& command, const std::string& first) {
    return (command == "printer" && first == "add") || command == "dump" || command == "render" ||
           command == "profile" || command == "box" || command == "device" || command == "devices";
}

// A root that does not exist holds no printers: it is named, not made (a mistyped
// --root would otherwise leave an empty system behind and say "no printers").
static bool RootExists() {
    const char* given = std::getenv("KELV_ROOT");
    const char* home = std::getenv("HOME");
    const std::string root = given != nullptr && *given ? given
                                                        : std::string(home != nullptr && *home ? home : "/tmp") +
                                                              "/.local/share/kelv";
    struct stat st;
    if (stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr,
                 "kelv: the system root %s does not exist (kelv printer add NAME makes it; the root is --root DIR, "
                 "else KELV_ROOT, else ~/.local/share/kelv)\n",
                 root.c_str());
    return false;
}

}  // namespace kelv::tool

int main(int argc, char** argv) {
    using namespace kelv::tool;
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    while (i < args.size() && args[i].starts_with("--")) {
        if (args[i] == "--root" && i + 1 < args.size()) {
            setenv("KELV_ROOT", args[i + 1].c_str(), 1);
            i += 2;
        } else if (args[i] == "--script" && i + 1 < args.size()) {
            if (!LoadScript(args[i + 1])) return 2;
            i += 2;
        } else if (args[i] == "--help") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kelv: unknown option %s\n", args[i].c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (i >= args.size()) {
        Usage(stderr);
        return 2;
    }
    if (args[i] == "help") {
        if (i + 1 >= args.size()) {
            Usage(stdout);
            return 0;
        }
        if (const Command* c = FindCommand(args[i + 1])) return CommandHelp(*c);
        i += 1;
    } else if (const Command* c = FindCommand(args[i])) {
        const std::string name = c->name;
        if (name == "device" || name == "devices")
            BlankSnmpSecrets(argc - static_cast<int>(i) - 2, argv + i + 2);
        BlankItemSecrets(argc - static_cast<int>(i) - 2, argv + i + 2);
        // "--help" anywhere among a command's words asks for its help, as with most tools.
        if (std::find(args.begin() + i + 1, args.end(), "--help") != args.end()) return CommandHelp(*c);
        if (!RootMayBeMade(name, i + 1 < args.size() ? args[i + 1] : "") && !RootExists()) return 1;
        const int result = c->run(std::vector<std::string>(args.begin() + i + 1, args.end()));
        ReportScript();
        return result;
    }
    std::fprintf(stderr, "kelv: unknown command %s\n", args[i].c_str());
    Usage(stderr);
    return 2;
}
