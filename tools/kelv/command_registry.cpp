// The list subcommands register themselves in. kelv and the module of its further
// commands each hold one; kelv adds the module's commands to its own when it loads it.
#include "command.h"

namespace kelv::tool {

static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

CommandRegistrar::CommandRegistrar(Command command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace kelv::tool
