// Template roots: a printer installed once per build and copied into each case's root.
// ctest runs every case in a process of its own, so the template is kept in the build's
// output folder for all of them, under a name made from the files the install reads:
// a rebuilt module or model makes a new template (and the old one is removed).
#include "testing/template_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace kelv::testing {

namespace {

namespace fs = std::filesystem;

constexpr char kTemplatesFolder[] = "test-templates";

// The templates of a program run by hand (no KELV_BUILD_OUT): a temporary folder of its
// own, removed when it ends, so nothing lands in the folder it was started from.
// A child process that forks from it and exits leaves the folder to its maker.
struct OwnTemplates {
    OwnTemplates() {
        std::string made = (fs::temp_directory_path() / "kelv-test-templates.XXXXXX").string();
        if (mkdtemp(made.data()) != nullptr) path = made;
    }
    ~OwnTemplates() {
        std::error_code ignored;
        if (!path.empty() && getpid() == maker) fs::remove_all(path, ignored);
    }
    OwnTemplates(const OwnTemplates&) = delete;
    OwnTemplates& operator=(const OwnTemplates&) = delete;
    fs::path path;
    pid_t maker = getpid();
};

// Where the templates are kept: <out>/test-templates for the build's test runs.
fs::path TemplatesFolder(const char* build_out) {
    if (build_out != nullptr) return fs::path(build_out) / kTemplatesFolder;
    static OwnTemplates own;
    return own.path;
}

// A root's libraries are hard links to the template's, shared by every root made from
// it and mapped by the processes of all of them. A file already in the root (a second
// printer's template filled into the same root) is unlinked, never written over: a copy
// over a linked library would truncate it under every process that has it mapped, which
// then dies in its loader or runs pages that lost their relocations.
bool FillFrom(const fs::path& from, const fs::path& to) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            // With the folder's mode: folders every user adds to stay so in the copy.
            fs::create_directories(target, error);
            if (!error) fs::permissions(target, it->status().permissions(), error);
            continue;
        }
        if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
            if (fs::equivalent(it->path(), target, error)) continue;
            fs::remove(target, error);
            if (error) return false;
        }
        error.clear();
        if (it->path().extension() == ".so") {
            fs::create_hard_link(it->path(), target, error);
            if (error) {
                error.clear();
                fs::copy_file(it->path(), target, error);
            }
        } else {
            fs::copy_file(it->path(), target, error);
        }
    }
    return !error;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What "kelv printer add" reads from the output folder: the program, the libraries, the
// resource and string modules, models and their INI files. Names, sizes and times.
std::string BuildSignature(const std::string& out) {
    std::vector<std::string> lines;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(out, error)) {
        const std::string name = entry.path().filename().string();
        const bool read = name == "kelv" || (name.rfind("libkelv", 0) == 0 && EndsWith(name, ".so")) ||
                          EndsWith(name, ".xrs") || EndsWith(name, ".DDD") || EndsWith(name, ".cfg") ||
                          EndsWith(name, ".KCF");
        struct stat st;
        if (!read || stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        lines.push_back(name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// A file name part of a printer or model name: letters and digits kept, others '_'.
std::string Plain(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

TemplateRun RunAdd(const std::string& out, const std::string& folder, const std::string& name,
                   const std::string& model) {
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
    return run;
}

// The build's template of `name` and `model`, made under a lock when missing: its folder
// and the install's run. A failed install is not kept.
std::pair<std::string, TemplateRun> SharedTemplate(const std::string& name, const std::string& model) {
    const char* env = getenv("KELV_BUILD_OUT");
    const std::string out = env ? env : fs::current_path().string();
    const fs::path templates = TemplatesFolder(env);
    if (templates.empty()) return {"", {-1, "no template folder"}};
    std::error_code error;
    fs::create_directories(templates, error);
    const std::string prefix = Plain(name) + "-" + Plain(model) + "-";
    std::ostringstream key;
    key << prefix << std::hex << std::hash<std::string>{}(name + "\n" + model + "\n" + BuildSignature(out));
    const fs::path folder = templates / key.str();
    const fs::path record = templates / (key.str() + ".run");

    const int lock = open((templates / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) (void)flock(lock, LOCK_EX);
    TemplateRun run{-1, {}};
    if (std::ifstream in(record); in && fs::is_directory(folder)) {
        in >> run.status;
        in.get();
        run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // Templates of this printer and model from an older build go.
        for (const auto& entry : fs::directory_iterator(templates, error))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(entry.path(), error);
        std::string making = (templates / (key.str() + ".XXXXXX")).string();
        if (mkdtemp(making.data()) == nullptr) {
            run = {-1, "no template folder"};
        } else {
            run = RunAdd(out, making, name, model);
            if (run.status == 0) {
                std::ofstream(record) << run.status << "\n" << run.out;
                fs::rename(making, folder, error);
                if (error) run = {-1, "the template root could not be kept: " + error.message()};
            }
            if (run.status != 0) fs::remove_all(making, error);
        }
    }
    if (lock >= 0) close(lock);  // drops the lock
    return {folder.string(), run};
}

}  // namespace

TemplateRun AddPrinterFromTemplate(const std::string& root, const std::string& name,
                                   const std::string& model) {
    static std::map<std::string, std::pair<std::string, TemplateRun>> made;
    const std::string key = name + "\n" + model;
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, SharedTemplate(name, model)).first;
    const auto& [folder, run] = found->second;
    if (run.status != 0) return run;
    if (!FillFrom(folder, root)) return {-1, "the template root could not be copied"};
    return run;
}

}  // namespace kelv::testing
