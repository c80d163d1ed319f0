// The module of kelv's further commands: render (cairo), device/devices (net-snmp
// through kelvpm) and ui (the dialogs and sheets) need libraries and code a print never
// uses, so they live beside kelv in a module that is loaded only when one of them, or the
// whole list, is asked for.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "command.h"

namespace kelv::tool {

namespace {

using MoreCommandsFn = void (*)(void (*add)(const Command*));
using UnopenedSealedValuesFn = void (*)(void (*add)(void* context, const char16_t* name), void* context);

void* loaded_module = nullptr;

// The folder of the running kelv, where the module is installed beside it.
std::string ProgramFolder() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    const std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

bool LoadMoreCommands(std::string* why) {
    static int state = 0;  // 0: not tried, 1: loaded, -1: failed
    static std::string reason;
    if (state == 0) {
        const std::string path = ProgramFolder() + "/" + kMoreCommandsFile;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto add_all =
            module != nullptr ? reinterpret_cast<MoreCommandsFn>(dlsym(module, "KelvMoreCommands")) : nullptr;
        if (add_all == nullptr) {
            const char* error = dlerror();
            reason = error != nullptr ? error : path + ": cannot be loaded";
            state = -1;
        } else {
            add_all([](const Command* command) { CommandRegistrar{*command}; });
            loaded_module = module;
            state = 1;
        }
    }
    if (state < 0 && why != nullptr) *why = reason;
    return state > 0;
}

std::vector<std::u16string> TakeMoreCommandsUnopenedSealedValues() {
    std::vector<std::u16string> names;
    const auto take = loaded_module != nullptr ? reinterpret_cast<UnopenedSealedValuesFn>(
                                                     dlsym(loaded_module, "KelvMoreCommandsUnopenedSealedValues"))
                                               : nullptr;
    if (take == nullptr) return names;
    take([](void* context, const char16_t* name) { static_cast<std::vector<std::u16string>*>(context)->push_back(name); },
         &names);
    return names;
}

}  // namespace kelv::tool
