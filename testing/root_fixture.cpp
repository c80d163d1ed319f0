// The per-test root: a temporary folder that the stand-in treats as the system.
#include "testing/root_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testhooks.h"
#include "platform/utf8.h"

namespace kelv::testing {

namespace {

// A file hard-linked to a built one gets a file of its own before it is written, so the
// build's copy stays as built.
void UnlinkShared(const std::filesystem::path& path) {
    // For a missing file hard_link_count sets the error and returns the largest value, which is
    // above 1, so the error must be checked as well.
    std::error_code error;
    if (std::filesystem::hard_link_count(path, error) > 1 && !error) std::filesystem::remove(path, error);
}

}  // namespace

// mkdtemp fills in the X's in place, so templ then holds the real path. If it fails, the assertion
// leaves SetUp with root_ still empty. The hooks are reset before the root is set, so the reset
// cannot touch the new root.
void RootTest::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "kelv-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    kelv::testhooks::ResetAll();
    kelv::testhooks::SetRoot(root_);
}

void RootTest::TearDown() {
    kelv::testhooks::ResetAll();
    std::error_code ignored;
    // An empty root_ means SetUp made no folder, so there is nothing to remove.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::string RootTest::BuildOut() {
    const char* out = getenv("KELV_BUILD_OUT");
    return out ? out : std::filesystem::current_path().string();
}

void RootTest::WriteHostFile(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    // Opening the stream truncates the file in place, which would reach a built file through a
    // shared link, so the link has to go first.
    UnlinkShared(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

void RootTest::CopyBuildFile(const std::string& file, const std::string& folder) const {
    const std::filesystem::path target = std::filesystem::path(root_) / folder;
    std::filesystem::create_directories(target);
    // A target linked to the built file is the same file to copy_file, which refuses to copy a
    // file onto itself.
    UnlinkShared(target / file);
    std::filesystem::copy_file(std::filesystem::path(BuildOut()) / file, target / file,
                               std::filesystem::copy_options::overwrite_existing);
}

void RootTest::LinkBuildFile(const std::string& file, const std::string& folder) const {
    const std::filesystem::path target = std::filesystem::path(root_) / folder;
    std::filesystem::create_directories(target);
    std::error_code error;
    // A hard link cannot replace an existing file, so any old one is removed first. The next call
    // sets the error anew, so a failure here counts only if the link then fails.
    std::filesystem::remove(target / file, error);
    std::filesystem::create_hard_link(std::filesystem::path(BuildOut()) / file, target / file, error);
    // Linking fails across file systems, for example; the copy then takes its place.
    if (error) CopyBuildFile(file, folder);
}

std::string RootTest::ReadHostFile(const std::string& relative) const {
    return ReadWholeFile((std::filesystem::path(root_) / relative).string());
}

std::string ReadWholeFile(const std::string& path) {
    // Opened at its end, so that the first position read is the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    // A short read answers empty rather than a part of the file.
    if (!in.read(bytes.data(), size)) return {};
    return bytes;
}

RootTest::KelvRun RootTest::RunKelv(const std::string& args) const { return RunKelvOn(root_, args, 0); }

RootTest::KelvRun RootTest::RunKelvOn(const std::string& system_root, const std::string& args, int seconds) const {
    // The limit sends TERM after the given seconds and KILL one second later if the program still
    // runs.
    const std::string limit = seconds > 0 ? "timeout -k 1 " + std::to_string(seconds) + " " : "";
    // Paths are in single quotes and so must not contain one; args goes to the shell as it is, so
    // callers quote their own values.
    const std::string command = limit + "'" + BuildOut() + "/kelv' --root '" + system_root + "' " + args + " 2>&1";
    KelvRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // The status stays -1 when the pipe cannot be opened or the shell does not exit normally.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::u16string U16(const std::string& utf8) { return kelv::platform::utf8::ToUtf16(utf8); }

std::string U8(const std::u16string& utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // Joins a high surrogate with the low one expected after it: 0xD83D 0xDE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The index moves on past the second unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        kelv::platform::utf8::Append(c, &out);
    }
    return out;
}

}  // namespace kelv::testing
