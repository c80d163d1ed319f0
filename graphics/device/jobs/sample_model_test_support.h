// Test models made from the sample model's source with a few lines replaced, for the
// capabilities and options the sample printer lacks.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model_compiler.h"

namespace kelv::graphics::testing {

using ModelEdits = std::vector<std::pair<std::string, std::string>>;

struct CompiledModelFile {
    std::string name;
    std::string bytes;
};

// The sample's source (KELV_SAMPLE_MODEL_SOURCE) with each `from` text replaced by its
// `to`, compiled: its main file. Nullopt, with a test failure, when an edit finds no
// text or the model does not compile.
inline std::optional<CompiledModelFile> CompileEditedSample(const ModelEdits& edits) {
    std::ifstream in(KELV_SAMPLE_MODEL_SOURCE);
    std::ostringstream text;
    text << in.rdbuf();
    std::string yaml = text.str();
    EXPECT_FALSE(yaml.empty());
    for (const auto& [from, to] : edits) {
        const size_t at = yaml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) yaml.replace(at, from.size(), to);
    }
    const kelv::modelc::CompileResult compiled = kelv::modelc::CompileModel(yaml);
    EXPECT_TRUE(compiled.ok) << compiled.error;
    if (!compiled.ok) return std::nullopt;
    const auto& main_file = compiled.files.front();
    return CompiledModelFile{main_file.name, std::string(main_file.bytes.begin(), main_file.bytes.end())};
}

}  // namespace kelv::graphics::testing
