// Test support for the file area: a handle that closes itself and short ways to open
// and read files by their Windows names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::platform::fs::test {

using kelv::testing::U16;
using kelv::testing::U8;

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

class FsTest : public kelv::testing::RootTest {
  protected:
    // The current folder belongs to the process: a test that moves it puts it back, so
    // that relative names of the next test mean the same.
    void TearDown() override {
        SetCurrentDirectoryW(u"C:\\");
        kelv::testing::RootTest::TearDown();
    }
    static HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = 0) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    static std::string ReadAll(HANDLE file) {
        std::string out;
        char chunk[256];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) out.append(chunk, got);
        return out;
    }
    static bool Write(HANDLE file, const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    bool HostExists(const std::string& relative) const {
        return std::filesystem::exists(std::filesystem::path(root()) / relative);
    }
};

}  // namespace kelv::platform::fs::test
