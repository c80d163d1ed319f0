// kelv: the print system and application side of the driver, for people and tests.
// Global options come first; each subcommand lives in its own file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"

namespace kelv::tool {

static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

CommandRegistrar::CommandRegistrar(Command command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

static void Usage(FILE* out) {
    std::fprintf(out, "usage: kelv [--root DIR] COMMAND ...\n\ncommands:\n");
    for (const Command& c : Commands()) std::fprintf(out, "  %s\n", c.usage);
    std::fprintf(out, "\nThe root (also KELV_ROOT) holds the whole system: C:\\ is DIR/c/.\n");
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
        } else if (args[i] == "--help") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kelv: unknown option %s\n", args[i].c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (i >= args.size() || args[i] == "help") {
        Usage(i >= args.size() ? stderr : stdout);
        return i >= args.size() ? 2 : 0;
    }
    for (const Command& c : Commands()) {
        if (args[i] == c.name) return c.run(std::vector<std::string>(args.begin() + i + 1, args.end()));
    }
    std::fprintf(stderr, "kelv: unknown command %s\n", args[i].c_str());
    Usage(stderr);
    return 2;
}
