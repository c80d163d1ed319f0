// Test helpers of the loader: install built modules and write containers into the
// test root's folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/resource_container.h"
#include "testing/root_fixture.h"

namespace kelv::testing {

inline constexpr char kDriverDir[] = "c/Windows/System32/spool/drivers/x64/3/";
inline constexpr char16_t kDriverDirW[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

class LoaderTest : public RootTest {
  protected:
    // Copies a library of the build (e.g. "libkelvprobe.so") to a root-relative path.
    void Install(const std::string& built, const std::string& relative) const {
        std::filesystem::path target = std::filesystem::path(root()) / relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / built, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        WriteHostFile(relative, std::string(bytes.begin(), bytes.end()));
    }
};

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A container with strings (in the neutral language unless given) and RCDATA items.
inline std::vector<uint8_t> Container(const std::vector<std::pair<uint16_t, std::u16string>>& strings,
                                      std::vector<platform::xrs::Resource> more = {}, uint16_t language = 0) {
    for (auto& [block, data] : platform::xrs::BuildStringBlocks(strings))
        more.push_back({platform::xrs::kTypeString, block, language, std::move(data)});
    return platform::xrs::WriteContainer(more);
}

}  // namespace kelv::testing
