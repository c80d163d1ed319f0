// Entry of the module of kelv's further commands: hands kelv the commands that
// registered themselves in the module's own list.
#include "command.h"

extern "C" __attribute__((visibility("default"))) void KelvMoreCommands(
    void (*add)(const kelv::tool::Command*)) {
    for (const kelv::tool::Command& command : kelv::tool::Commands()) add(&command);
}
