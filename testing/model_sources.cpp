/*
 * Hands YAML text to the model compiler and moves the files out of its result in order; a failed
 * compile is a non-fatal gtest failure, so the caller runs on with an empty list.
 */
#include "testing/model_sources.h"

#include <gtest/gtest.h>

#include "model_compiler.h"

namespace kelv::testing {

std::vector<CompiledModelFile> CompileModelSource(const std::string& yaml) {
    kelv::modelc::CompileResult r = kelv::modelc::CompileModel(yaml);
    if (!r.ok) {
        ADD_FAILURE() << "the model source does not compile: " << r.error;
        return {};
    }
    std::vector<CompiledModelFile> files;
    for (auto& f : r.files) files.push_back({std::move(f.name), std::move(f.bytes)});
    return files;
}

}  // namespace kelv::testing
