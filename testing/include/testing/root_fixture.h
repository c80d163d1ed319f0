// Gives each test its own system root in a fresh temporary folder, with the
// stand-in's test hooks back at their defaults, and removes it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kelv::testing {

class RootTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Host folder of this test's root.
    const std::string& root() const { return root_; }
    // Folder of the built libraries, programs and compiled resources.
    static std::string BuildOut();
    // Writes a host file under the root (folders made as needed), never through a link to
    // a built file; path relative to the root.
    void WriteHostFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadHostFile(const std::string& relative) const;
    // Copies the built `file` into `folder` under the root (made as needed), over any
    // file of that name there.
    void CopyBuildFile(const std::string& file, const std::string& folder) const;
    // The same for a built file that nothing in the case writes (a library, a resource
    // container): hard-linked where the file system allows, so that tens of megabytes are
    // not copied for every case. WriteHostFile over it writes a file of its own.
    void LinkBuildFile(const std::string& file, const std::string& folder) const;

    // Runs the built kelv program on this root: its exit status and everything it
    // printed (standard output and error together).
    struct KelvRun {
        int status;
        std::string out;
    };
    KelvRun RunKelv(const std::string& args) const;
    // The same on another root, killed after `seconds` (status 124) when that is over 0.
    KelvRun RunKelvOn(const std::string& system_root, const std::string& args, int seconds) const;

  private:
    std::string root_;
};

// A whole host file's bytes in one read (empty when it cannot be read). Built libraries
// are tens of megabytes in the sanitizer build: never read them byte by byte.
std::string ReadWholeFile(const std::string& path);

// Windows-width text from UTF-8, for tests.
std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& utf16);

}  // namespace kelv::testing
