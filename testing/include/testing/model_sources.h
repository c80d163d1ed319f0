// Small model sources of a test's own, compiled as the build compiles the sample model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::testing {

struct CompiledModelFile {
    std::string name;  // plain file name: the main file first, then the linked file and modules
    std::vector<uint8_t> bytes;
};

// The files of a compiled model source; a source that does not compile fails the
// running test (naming the fault) and answers no files.
std::vector<CompiledModelFile> CompileModelSource(const std::string& yaml);

}  // namespace kelv::testing
