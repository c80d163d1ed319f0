// Whole-file copies shared by the modules of a process: an unchanged file's copy is
// handed out again, a file another process changed is read again while the copy read
// before stays as it was for whoever holds it, and the refusals.
#include "fs/fs_test_support.h"
#include "platform/file_copies.h"
#include "testing/file_rewrites.h"

namespace kelv::platform::fs::test {
namespace {

using kelv::testing::FileRewrite;

class FileCopiesTest : public FsTest {
  protected:
    static std::shared_ptr<const FileCopy> Read(const std::u16string& path, uint64_t most = UINT32_MAX) {
        ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.valid()) return nullptr;
        return ReadFileCopy(file.get(), most);
    }
    static std::string Text(const std::shared_ptr<const FileCopy>& copy) {
        if (copy == nullptr) return "<no copy>";
        return std::string(reinterpret_cast<const char*>(copy->bytes), copy->size);
    }
    // Whether the copy holds `bytes`; a failure names its first bytes and its size.
    static ::testing::AssertionResult Holds(const std::shared_ptr<const FileCopy>& copy, const std::string& bytes) {
        const std::string text = Text(copy);
        if (text == bytes) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the copy holds \"" << text.substr(0, 3) << "...\" of " << text.size()
                                             << " bytes, not \"" << bytes.substr(0, 3) << "...\" of " << bytes.size();
    }
};

// Another process writes new bytes over a file this one read, keeping its size and its
// access and write times: only the file's change time (in place) or identity (replaced)
// tells. The next read answers the new bytes; the copy read before keeps the old ones.
TEST_F(FileCopiesTest, AFileAnotherProcessChangedIsReadAgain) {
    struct Row {
        const char* name;
        size_t size;  // a model file's size and an INI file's
        FileRewrite how;
    } rows[] = {
        {"model-in-place.ddd", 233 * 1024, FileRewrite::kInPlace},
        {"model-replaced.ddd", 233 * 1024, FileRewrite::kReplaced},
        {"small-in-place.cfg", 743, FileRewrite::kInPlace},
        {"small-replaced.cfg", 743, FileRewrite::kReplaced},
    };
    auto old_bytes = [](const Row& r) {
        std::string bytes(r.size, 'o');
        bytes.replace(0, 3, "old");
        return bytes;
    };
    for (const Row& r : rows) WriteHostFile(std::string("c/") + r.name, old_bytes(r));
    kelv::testing::WaitUntilFilesSettle();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::u16string path = u"C:\\" + U16(r.name);
        const std::shared_ptr<const FileCopy> first = Read(path);
        ASSERT_TRUE(Holds(first, old_bytes(r)));
        // Unchanged, the file is not read again: the same copy serves.
        EXPECT_EQ(Read(path), first);

        std::string new_bytes = old_bytes(r);
        new_bytes.replace(0, 3, "new");
        ASSERT_TRUE(kelv::testing::RewriteInAnotherProcess(root() + "/c/" + r.name, new_bytes, r.how));
        EXPECT_TRUE(Holds(Read(path), new_bytes));
        EXPECT_TRUE(Holds(first, old_bytes(r)));
    }
}

// A file changed a moment before it is read may be written again within the same tick
// of the file system's clock, and keep its stamp: its copy is never handed out again.
TEST_F(FileCopiesTest, AFileChangedJustBeforeIsReadEveryTime) {
    WriteHostFile("c/fresh.cfg", "[LOG]\nLog=1\n");
    const std::shared_ptr<const FileCopy> first = Read(u"C:\\fresh.cfg");
    const std::shared_ptr<const FileCopy> second = Read(u"C:\\fresh.cfg");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Text(second), "[LOG]\nLog=1\n");
}

TEST_F(FileCopiesTest, RefusalsSayWhy) {
    WriteHostFile("c/ten.bin", "0123456789");
    WriteHostFile("c/empty.bin", "");
    EXPECT_EQ(Read(u"C:\\ten.bin", 9), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Text(Read(u"C:\\ten.bin", 10)), "0123456789");

    ScopedHandle writer(CreateFileW(u"C:\\ten.bin", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(ReadFileCopy(writer.get(), 100), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFileCopy(nullptr, 100), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    const std::shared_ptr<const FileCopy> empty = Read(u"C:\\empty.bin");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
}

}  // namespace
}  // namespace kelv::platform::fs::test
