// rescomp: compiles a resource script into a resource container, or lists one.
//   rescomp [-o OUT.xrs] [-d DEPFILE] SCRIPT.rc [MORE.rc...]
// Further scripts (generated ones, in folders of their own) add their resources to the
// same container; a resource given twice is an error.
//   rescomp --list FILE.xrs
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "rescomp/script_compiler.h"

namespace {

int Usage() {
    std::cerr << "usage: rescomp [-o OUT.xrs] [-d DEPFILE] SCRIPT.rc [MORE.rc...]\n       rescomp --list FILE.xrs\n";
    return 2;
}

std::string DepfileEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// Writes next to the target and renames, so a failed run never leaves half a file.
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        // The inner block closes the stream before the rename, which on Windows would fail on a
        // file still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Flushing here brings out errors that buffering would hide until the destructor, where
        // they would be lost and a short file renamed into place.
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, depfile, script, list;
    std::vector<std::string> more;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last, with no value after it, fails this test and ends in Usage()
        // because of its dash. A repeated option keeps its last value.
        if ((arg == "-o" || arg == "-d" || arg == "--list") && i + 1 < argc) {
            (arg == "-o" ? output : arg == "-d" ? depfile : list) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && script.empty()) {
            script = arg;
        } else if (!arg.empty() && arg[0] != '-') {
            more.push_back(arg);
        } else {
            return Usage();
        }
    }
    if (!list.empty()) {
        std::ifstream in(list, std::ios::binary);
        if (!in) {
            std::cerr << list << ": cannot open\n";
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string listing, error;
        if (!kelv::rescomp::ListContainer(bytes, &listing, &error)) {
            std::cerr << list << ": " << error << "\n";
            return 1;
        }
        std::cout << listing;
        return 0;
    }
    if (script.empty()) return Usage();
    // Without -o the container lands beside the first script: "res/app.rc" gives "res/app.xrs".
    if (output.empty()) output = std::filesystem::path(script).replace_extension(".xrs").string();

    kelv::rescomp::CompileResult result = kelv::rescomp::CompileScript(script);
    if (!result.ok) {
        std::cerr << result.error << "\n";
        return 1;
    }
    for (const std::string& next : more) {
        kelv::rescomp::CompileResult added = kelv::rescomp::CompileScript(next);
        if (!added.ok) {
            std::cerr << added.error << "\n";
            return 1;
        }
        for (auto& resource : added.resources) {
            // result.resources grows as scripts are merged, so this also catches clashes between
            // two later scripts or within one of them. Type, name and language must all match; the
            // same dialog in two languages is kept twice.
            for (const auto& kept : result.resources)
                if (kept.type == resource.type && kept.name == resource.name && kept.language == resource.language) {
                    std::cerr << next << ": a resource of " << script << " given again\n";
                    return 1;
                }
            result.resources.push_back(std::move(resource));
        }
        // Inputs of the further scripts join the first one's, so the depfile names them all.
        result.inputs.insert(result.inputs.end(), added.inputs.begin(), added.inputs.end());
    }
    // Nothing is written until every script has compiled and merged, so an error above leaves an
    // earlier container as it was.
    std::vector<uint8_t> bytes = kelv::platform::xrs::WriteContainer(result.resources);
    if (!WriteWhole(output, std::string(bytes.begin(), bytes.end()))) {
        std::cerr << output << ": cannot write\n";
        return 1;
    }
    if (!depfile.empty()) {
        // The target stays as spelled in output, while inputs are made absolute and so don't
        // depend on the directory the depfile is read from.
        std::string deps = DepfileEscape(output);
        deps += ':';
        for (const auto& input : result.inputs) {
            deps += ' ';
            deps += DepfileEscape(std::filesystem::absolute(input).string());
        }
        deps += '\n';
        // The new container is already in place if this fails, yet the run still returns 1.
        if (!WriteWhole(depfile, deps)) {
            std::cerr << depfile << ": cannot write\n";
            return 1;
        }
    }
    return 0;
}
