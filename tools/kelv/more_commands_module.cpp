// Entry of the module of kelv's further commands: hands kelv the commands that
// registered themselves in the module's own list, and what the module's own copy of the
// settings core noted for kelv to report after the command.
#include <string>

#include "command.h"
#include "settings/storage/user_settings.h"

extern "C" __attribute__((visibility("default"))) void KelvMoreCommands(
    void (*add)(const kelv::tool::Command*)) {
    for (const kelv::tool::Command& command : kelv::tool::Commands()) add(&command);
}

extern "C" __attribute__((visibility("default"))) void KelvMoreCommandsUnopenedSealedValues(
    void (*add)(void* context, const char16_t* name), void* context) {
    for (const std::u16string& name : kelv::settings::TakeUnopenedSealedValues()) add(context, name.c_str());
}
