// libkelvpm.so exports exactly the names of its version script (none until the
// TNV API joins) and hides everything else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include <cstdlib>

namespace {

std::set<std::string> DefinedExports(const std::string& library) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        size_t space = text.rfind(' ');
        if (space == std::string::npos) continue;
        std::string name = text.substr(space + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(KelvpmLibrary, ExportsOnlyItsEntryPoints) {
    const std::set<std::string> expected = {};
    const char* out = std::getenv("KELV_BUILD_OUT");
    std::string library = std::string(out ? out : ".") + "/libkelvpm.so";
    FILE* file = std::fopen(library.c_str(), "rb");
    ASSERT_NE(file, nullptr) << library;
    std::fclose(file);
    EXPECT_EQ(DefinedExports(library), expected);
}

}  // namespace
