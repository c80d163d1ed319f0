// Contract of read-only file mapping: whole and partial views, views that outlive
// their handles, and the refusals (empty file, writable access, bad offsets).
#include <cstring>

#include "fs/fs_test_support.h"

namespace kelv::platform::fs::test {
namespace {

// Checks CreateFileMappingW, MapViewOfFile and UnmapViewOfFile against files whose bytes depend on
// their position. A test writes a host file under c, opens it as C:\, makes a mapping from the
// file handle and a view from the mapping, then compares the view with the pattern or expects a
// refusal and its last-error code. View offsets count from the start of the file and must be
// multiples of this constant, 65536. Views are unmapped by address, apart from the handles, and a
// live view also blocks cutting the file.
constexpr DWORD kGranularity = 0x10000;

// Adding the page number makes neighbouring pages differ, so a view that starts at the wrong page
// is caught: byte 0 holds 0, byte 4096 holds 1 and byte 65536 holds 16. With i alone, all three
// would hold 0.
class FileMappingTest : public FsTest {
  protected:
    // A file of `size` bytes where byte i holds (i / 4096 + i) & 0xFF.
    void WritePattern(const std::string& relative, size_t size) const {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i / 4096 + i) & 0xFF);
        WriteHostFile(relative, bytes);
    }
    // `offset` is the file position of the view's first byte, not an index into the view. The
    // bytes are read as unsigned because the expected value runs from 0 to 255, and a signed char
    // could not match its upper half. The view must cover `length` bytes.
    static bool HasPattern(const void* view, size_t offset, size_t length) {
        const auto* bytes = static_cast<const unsigned char*>(view);
        for (size_t i = 0; i < length; ++i)
            if (bytes[i] != (((offset + i) / 4096 + offset + i) & 0xFF)) return false;
        return true;
    }
    // Shares reading but not writing, so a second open of the same file for writing is refused
    // while this handle lives. The caller owns the handle.
    static HANDLE OpenForMapping(const char16_t* path) {
        return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

TEST_F(FileMappingTest, ViewsAtOffsetsSeeTheFileBytes) {
    // 196708 bytes: three full granules and a tail of 100, so the last view starts on a valid
    // offset yet ends inside a page.
    const size_t size = 3 * kGranularity + 100;
    WritePattern("c/model.ddd", size);
    ScopedHandle file(OpenForMapping(u"C:\\model.ddd"));
    ASSERT_TRUE(file.valid());
    // A maximum size of 0, given as two halves, takes the file's present size.
    ScopedHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    // CreateFileMappingW reports failure with null, whereas CreateFileW uses INVALID_HANDLE_VALUE.
    ASSERT_NE(mapping.get(), nullptr);
    // A `bytes` of 0 asks for everything from the offset to the end of the mapping, so at offset
    // 65536 the view must show 196708 - 65536 = 131172 bytes.
    struct Case {
        DWORD offset;
        SIZE_T bytes;
        size_t visible;  // bytes the view must show
    } cases[] = {
        {0, 0, size},  // whole file
        {0, 10, 10},
        {kGranularity, 0, size - kGranularity},  // to the end
        {2 * kGranularity, 5000, 5000},
        {3 * kGranularity, 100, 100},  // the last bytes exactly
    };
    for (const Case& c : cases) {
        const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, c.offset, c.bytes);
        ASSERT_NE(view, nullptr) << c.offset;
        EXPECT_TRUE(HasPattern(view, c.offset, c.visible)) << c.offset;
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
}

TEST_F(FileMappingTest, AViewOutlivesTheFileAndMappingHandles) {
    WritePattern("c/model.ddd", 20000);
    ScopedHandle file(OpenForMapping(u"C:\\model.ddd"));
    ASSERT_TRUE(file.valid());
    // A plain HANDLE, because the test itself closes it while the view is still in use.
    HANDLE mapping = CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(CloseHandle(mapping));
    file.Reset();
    EXPECT_TRUE(HasPattern(view, 0, 20000));
    // An address inside the view unmaps it; a second unmap is refused.
    EXPECT_TRUE(UnmapViewOfFile(static_cast<const char*>(view) + 100));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST_F(FileMappingTest, AMappingMayCoverPartOfTheFile) {
    WritePattern("c/model.ddd", 3 * kGranularity);
    ScopedHandle file(OpenForMapping(u"C:\\model.ddd"));
    // The mapping is 65546 bytes long, 10 more than one granule, though the file has 196608.
    ScopedHandle mapping(
        CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, kGranularity + 10, nullptr));
    ASSERT_NE(mapping.get(), nullptr);
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, kGranularity, 0);
    ASSERT_NE(view, nullptr);
    // The view runs to the end of the mapping, which leaves 65546 - 65536 = 10 bytes.
    EXPECT_TRUE(HasPattern(view, kGranularity, 10));
    EXPECT_TRUE(UnmapViewOfFile(view));
    // One byte more would end at 65547, past the mapping though well inside the file: the
    // mapping's size is the limit.
    EXPECT_EQ(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, kGranularity, 11), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileMappingTest, MappingRefusals) {
    WriteHostFile("c/empty.bin", "");
    WritePattern("c/small.bin", 100);
    WritePattern("c/other.bin", 100);
    ScopedHandle empty(OpenForMapping(u"C:\\empty.bin"));
    ScopedHandle small(OpenForMapping(u"C:\\small.bin"));
    // Needs a file of its own: the handle on small.bin does not share writing, so opening that
    // file for writing would fail.
    ScopedHandle write_only(
        CreateFileW(u"C:\\other.bin", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    WritePattern("c/rw.bin", 100);
    ScopedHandle read_write(
        CreateFileW(u"C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // An open that failed would turn its row into another test of a bad handle.
    ASSERT_TRUE(empty.valid() && small.valid() && write_only.valid() && read_write.valid());
    // The two PAGE_READWRITE rows differ by handle: one without write access answers access
    // denied, one with it still gets invalid parameter. The "no file" row gives a size of 100, so
    // its refusal cannot come from a missing size.
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD size;
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {"empty file", empty.get(), PAGE_READONLY, 0, nullptr, ERROR_FILE_INVALID},
        {"larger than the file", small.get(), PAGE_READONLY, 101, nullptr, ERROR_NOT_ENOUGH_MEMORY},
        {"writable mapping", read_write.get(), PAGE_READWRITE, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"writable mapping of a read handle", small.get(), PAGE_READWRITE, 0, nullptr, ERROR_ACCESS_DENIED},
        {"no read access", write_only.get(), PAGE_READONLY, 0, nullptr, ERROR_ACCESS_DENIED},
        {"named mapping", small.get(), PAGE_READONLY, 0, u"Global\\x", ERROR_NOT_SUPPORTED},
        {"no file", INVALID_HANDLE_VALUE, PAGE_READONLY, 100, nullptr, ERROR_INVALID_HANDLE},
        {"bad handle", reinterpret_cast<HANDLE>(0x4321), PAGE_READONLY, 0, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Neighbouring rows can expect the same code, so a code left by the row before must not
        // pass for this one's.
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(FileMappingTest, ViewRefusals) {
    WritePattern("c/model.ddd", 2 * kGranularity);
    ScopedHandle file(OpenForMapping(u"C:\\model.ddd"));
    ScopedHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    ASSERT_NE(mapping.get(), nullptr);
    // The file and mapping hold 131072 bytes. Offset 4096 is a page boundary but no multiple of
    // 65536. Offset 131072 is aligned but leaves nothing to show, and 65536 + 65537 ends one byte
    // too far.
    struct Case {
        const char* what;
        DWORD access;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    } cases[] = {
        {"write access", FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"copy access", FILE_MAP_COPY, 0, 0, ERROR_ACCESS_DENIED},
        {"no access", 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"unaligned offset", FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {"offset at the end", FILE_MAP_READ, 2 * kGranularity, 0, ERROR_ACCESS_DENIED},
        {"past the end", FILE_MAP_READ, kGranularity, kGranularity + 1, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(mapping.get(), c.access, 0, c.offset, c.bytes), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(MapViewOfFile(file.get(), FILE_MAP_READ, 0, 0, 0), nullptr);  // a file is no mapping
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(UnmapViewOfFile(nullptr));
    // A readable address that belongs to no view is refused like one already unmapped.
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST_F(FileMappingTest, AMappedFileIsNeverCutShorter) {
    WritePattern("c/model.ddd", 8192);
    ScopedHandle file(OpenForMapping(u"C:\\model.ddd"));
    HANDLE mapping = CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(CloseHandle(mapping));
    file.Reset();

    // Every way of cutting the file is refused while the view lives.
    ScopedHandle writer(
        CreateFileW(u"C:\\model.ddd", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // Opening for writing is allowed while the view lives, as OPEN_EXISTING does not change the
    // length.
    ASSERT_TRUE(writer.valid());
    // The new handle's file pointer is at 0, so this would cut the file to nothing.
    EXPECT_FALSE(SetEndOfFile(writer.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
    // The opens below share nothing, so a writer still open would answer with a sharing violation
    // and hide the code under test.
    writer.Reset();
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        ScopedHandle cut(CreateFileW(u"C:\\model.ddd", GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr));
        EXPECT_FALSE(cut.valid()) << disposition;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_USER_MAPPED_FILE)) << disposition;
    }
    WriteHostFile("c/other.ddd", "x");
    // Overwriting is permitted by FALSE and no handle is open on the target, so CopyFileW reaches
    // its mapped-file check, which comes before the open that truncates.
    EXPECT_FALSE(CopyFileW(u"C:\\other.ddd", u"C:\\model.ddd", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
    EXPECT_TRUE(HasPattern(view, 0, 8192));

    // Unmapped, the file may be cut again.
    ASSERT_TRUE(UnmapViewOfFile(view));
    ScopedHandle cut(CreateFileW(u"C:\\model.ddd", GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr));
    EXPECT_TRUE(cut.valid());
}

}  // namespace
}  // namespace kelv::platform::fs::test
