// The resource compiler: reads a resource script (a subset of the Windows syntax:
// #include, #define, conditional blocks, LANGUAGE, STRINGTABLE and RCDATA) and
// produces the resources of a container. Errors name the file and line
// ("kelvrs.rc:12: unterminated string").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "loader/resource_container.h"

namespace kelv::rescomp {

struct CompileResult {
    bool ok = false;
    std::string error;                               // the first error, with its place
    std::vector<platform::xrs::Resource> resources;  // string tables already in blocks
    std::vector<std::filesystem::path> inputs;       // the script, its includes and data files
};

CompileResult CompileScript(const std::filesystem::path& script);

// A readable listing of a container (one line per resource, strings spelled out).
bool ListContainer(const std::vector<uint8_t>& bytes, std::string* listing, std::string* error);

}  // namespace kelv::rescomp
