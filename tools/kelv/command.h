// Subcommands of kelv register themselves here; main.cpp only dispatches.
#pragma once

#include <string>
#include <vector>

namespace kelv::tool {

// Runs a subcommand with the words after its name; answers the exit status.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;   // first word after "kelv"
    const char* usage;  // one line for "kelv help"
    CommandFn run;
};

// Registers a subcommand at start-up.
struct CommandRegistrar {
    explicit CommandRegistrar(Command command);
};

const std::vector<Command>& Commands();

}  // namespace kelv::tool
