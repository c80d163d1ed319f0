// modelc: compiles a model source (YAML) into the model data file, its linked file
// and the resource scripts of its string modules, all written into one folder.
//   modelc SOURCE.yaml -o FOLDER
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "model_compiler.h"

namespace {

constexpr char kHelp[] = R"(usage: modelc SOURCE.yaml -o FOLDER

Compiles a model source into FOLDER (default: the current folder): the model
data file and its linked file (KVC5500.DDD, KVC5500L.DDD for the sample) and
the resource scripts of its string modules (kvc5500m.rc, kvc5500a.rc,
kvc5500l.rc), which rescomp turns into the string modules (.xrs).

example:
  build/release/out/modelc models/kvc5500.yaml -o /tmp/model

reference: docs/models.md
)";

}  // namespace

int main(int argc, char** argv) {
    // Without -o the files go to the current folder. The exit status is 2 for a wrong command
    // line, 1 when reading, compiling or writing fails, and 0 otherwise.
    std::string source, folder = ".";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // A trailing -o with no folder after it fails this test and falls into the next branch, so
        // it is reported as an unknown option. A lone "-" is one character long and is taken as
        // the source name.
        if (a == "-o" && i + 1 < argc)
            folder = argv[++i];
        else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "modelc: unknown option %s (modelc --help)\n", a.c_str());
            return 2;
        } else if (source.empty())
            source = a;
        else {
            std::fprintf(stderr, "usage: modelc SOURCE.yaml -o FOLDER\n");
            return 2;
        }
    }
    if (source.empty()) {
        std::fprintf(stderr, "usage: modelc SOURCE.yaml -o FOLDER\n");
        return 2;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "modelc: cannot read %s\n", source.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    kelv::modelc::CompileResult result = kelv::modelc::CompileModel(text.str());
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), result.error.c_str());
        return 1;
    }
    // Writing starts only after the whole model has compiled, so a source error leaves the folder
    // untouched. A write error stops the loop, and files written before it stay.
    for (const auto& file : result.files) {
        const std::string path = folder + "/" + file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        // A failed open also sets the stream's fail state and turns the write into a no-op, so
        // this one test covers both.
        if (!out) {
            std::fprintf(stderr, "modelc: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
