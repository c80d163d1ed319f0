// Template roots: a printer installed once per program, copied into each case's root.
#include "testing/template_root.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

namespace kelv::testing {

namespace {

// Template roots of this program by printer and model, removed when it ends; a child
// process that exits normally leaves them to its parent.
struct TemplateRoots {
    std::map<std::string, std::pair<std::string, TemplateRun>> made;
    pid_t owner = getpid();
    ~TemplateRoots() {
        if (getpid() != owner) return;
        std::error_code ignored;
        for (const auto& [key, entry] : made) std::filesystem::remove_all(entry.first, ignored);
    }
};

bool FillFrom(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target, error);
        } else if (it->path().extension() == ".so") {
            fs::create_hard_link(it->path(), target, error);
            if (error) {
                error.clear();
                fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
            }
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
        }
    }
    return !error;
}

}  // namespace

TemplateRun AddPrinterFromTemplate(const std::string& root, const std::string& name,
                                   const std::string& model) {
    static TemplateRoots templates;
    const std::string key = name + "\n" + model;
    auto found = templates.made.find(key);
    if (found == templates.made.end()) {
        std::string folder = (std::filesystem::temp_directory_path() / "kelv-template.XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) return {-1, "no template folder"};
        const char* env = getenv("KELV_BUILD_OUT");
        const std::string out = env ? env : std::filesystem::current_path().string();
        const std::string command = "'" + out + "/kelv' --root '" + folder + "' printer add '" + name +
                                    "' --driver-dir '" + out + "' --model '" + out + "/" + model + "' 2>&1";
        TemplateRun run{-1, {}};
        if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
            const int status = pclose(pipe);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        found = templates.made.emplace(key, std::make_pair(folder, run)).first;
    }
    const auto& [folder, run] = found->second;
    if (run.status != 0) return run;
    if (!FillFrom(folder, root)) return {-1, "the template root could not be copied"};
    return run;
}

}  // namespace kelv::testing
