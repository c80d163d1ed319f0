// Writes the dialog templates the resource compiler makes of the given scripts into a
// folder, as seeds of the dialog-template reader's fuzzer: "dialog_seeds folder script...".
#include <fstream>
#include <string>
#include <variant>

#include "rescomp/script_compiler.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    constexpr uint16_t kTypeDialog = 5;
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const kelv::rescomp::CompileResult compiled = kelv::rescomp::CompileScript(argv[i]);
        if (!compiled.ok) return 1;
        for (const auto& resource : compiled.resources) {
            const auto* type = std::get_if<uint16_t>(&resource.type);
            if (type == nullptr || *type != kTypeDialog) continue;
            std::ofstream(std::string(argv[1]) + "/dialog-" + std::to_string(written++), std::ios::binary)
                .write(reinterpret_cast<const char*>(resource.data.data()),
                       static_cast<std::streamsize>(resource.data.size()));
        }
    }
    return written == 0 ? 1 : 0;
}
