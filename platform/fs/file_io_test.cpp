// Contract of CreateFileW and the calls on an open file: dispositions, share modes,
// the file pointer, faults and the codes Windows answers.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "fs/fs_test_support.h"
#include "platform/testhooks.h"

namespace kelv::platform::fs::test {
namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// A handle opened with this refuses nothing to others, so where one side has it a refusal must
// come from the other side's share.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Adds nothing to the shared fixture; host paths below root() + "/c" are what the tests open as
// drive C.
class FileIoTest : public FsTest {};

// Runs each disposition against a present and an absent file, along with values out of range, and
// checks three things per row: whether a handle came back, the last error, and what is left on the
// host.
TEST_F(FileIoTest, DispositionsCreateOpenAndTruncateAsOnWindows) {
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD access;
        // Whether the file is there before the call; if so it holds "old".
        bool exists;
        bool opens;
        DWORD error;          // last error after the call
        const char* content;  // afterwards; null: no file
    } cases[] = {
        {"create new, absent", CREATE_NEW, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"create new, present", CREATE_NEW, kReadWrite, true, false, ERROR_FILE_EXISTS, "old"},
        {"create always, absent", CREATE_ALWAYS, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"create always, present", CREATE_ALWAYS, kReadWrite, true, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, absent", OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing, present", OPEN_EXISTING, GENERIC_READ, true, true, ERROR_SUCCESS, "old"},
        {"open always, absent", OPEN_ALWAYS, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"open always, present", OPEN_ALWAYS, kReadWrite, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing, present", TRUNCATE_EXISTING, GENERIC_WRITE, true, true, ERROR_SUCCESS, ""},
        {"truncate existing, absent", TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"truncate existing, read only", TRUNCATE_EXISTING, GENERIC_READ, true, false,
         ERROR_INVALID_PARAMETER, "old"},
        {"disposition 0", 0, kReadWrite, true, false, ERROR_INVALID_PARAMETER, "old"},
        {"disposition 6", 6, kReadWrite, false, false, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without the file, so that nothing the row before created or emptied is
        // carried over.
        std::filesystem::remove(root() + "/c/file.txt");
        if (c.exists) WriteHostFile("c/file.txt", "old");
        // A value the call would not set itself: rows expecting ERROR_SUCCESS pass only if
        // CreateFileW really writes it.
        SetLastError(0xDEAD);
        ScopedHandle file(Open(u"C:\\file.txt", c.access, 0, c.disposition));
        EXPECT_EQ(file.valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        file.Reset();
        // An empty string and null differ: the first wants a file of no bytes, the second wants no
        // file at all.
        if (c.content)
            EXPECT_EQ(ReadHostFile("c/file.txt"), c.content);
        else
            EXPECT_FALSE(HostExists("c/file.txt"));
    }
}

// Opens a link with the flag under four dispositions, two of which would empty the target if the
// link were followed. The unchanged target afterwards shows that none got through.
TEST_F(FileIoTest, OpenReparsePointRefusesALinkInsteadOfFollowingIt) {
    WriteHostFile("c/target.txt", "keep");
    ASSERT_EQ(symlink((root() + "/c/target.txt").c_str(), (root() + "/c/link.txt").c_str()), 0);
    const DWORD dispositions[] = {CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING};
    // Write access is asked for throughout, since TRUNCATE_EXISTING without it is refused as a bad
    // parameter before the link is looked at.
    for (DWORD disposition : dispositions) {
        SCOPED_TRACE(disposition);
        SetLastError(0);
        ScopedHandle file(Open(u"C:\\link.txt", GENERIC_WRITE, 0, disposition, FILE_FLAG_OPEN_REPARSE_POINT));
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    }
    EXPECT_EQ(ReadHostFile("c/target.txt"), "keep");
    // Without the flag a link is followed, and a plain file opens with it.
    ScopedHandle followed(Open(u"C:\\link.txt", GENERIC_READ, 0, OPEN_EXISTING));
    EXPECT_TRUE(followed.valid());
    // The link led to the target itself, so this handle with share 0 would make the next open a
    // sharing violation if it stayed open.
    followed.Reset();
    ScopedHandle plain(Open(u"C:\\target.txt", GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    EXPECT_TRUE(plain.valid());
}

// Creating dispositions make a file but no folder, so a missing folder gives the path code and not
// ERROR_FILE_NOT_FOUND, even where the file could have been created.
TEST_F(FileIoTest, MissingFolderIsPathNotFound) {
    for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS}) {
        SetLastError(0);
        ScopedHandle file(Open(u"C:\\no such\\file.txt", kReadWrite, 0, disposition));
        EXPECT_FALSE(file.valid()) << disposition;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << disposition;
    }
}

// Opens the same file twice per row. The check runs both ways: the second's access must be allowed
// by the first's share, and the first's access by the second's share. The delete-on-close rows
// show that deletion takes part as a third right beside reading and writing.
TEST_F(FileIoTest, ShareModesOfOpenHandlesAreEnforced) {
    struct Case {
        // The first open of a row has to succeed; only the second one's outcome is in question.
        DWORD first_access, first_share, first_flags;
        DWORD second_access, second_share;
        bool second_opens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, 0, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, 0, GENERIC_WRITE, kShareAll, false},
        {GENERIC_READ, kShareAll, 0, GENERIC_WRITE, FILE_SHARE_WRITE,
         false},  // second denies the first's read
        {GENERIC_READ, kShareAll, 0, kReadWrite, FILE_SHARE_READ, true},
        {GENERIC_WRITE, 0, 0, GENERIC_READ, kShareAll, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, GENERIC_WRITE, FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, kShareAll, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {0, 0, 0, kReadWrite, 0, true},  // an attributes-only handle takes no part
        {kReadWrite, 0, 0, 0, 0, true},
        {kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_DELETE_ON_CLOSE, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_DELETE_ON_CLOSE, GENERIC_READ, kShareAll,
         true},
    };
    WriteHostFile("c/shared.txt", "data");
    int row = 0;
    for (const Case& c : cases) {
        // The rows have no names, so a failure is found by its index, counted from 0.
        SCOPED_TRACE(row++);
        ScopedHandle first(
            Open(u"C:\\shared.txt", c.first_access, c.first_share, OPEN_EXISTING, c.first_flags));
        ASSERT_TRUE(first.valid());
        SetLastError(0);
        // Another spelling of the same file meets the same handles.
        ScopedHandle second(Open(u"c:/SHARED.TXT", c.second_access, c.second_share, OPEN_EXISTING));
        EXPECT_EQ(second.valid(), c.second_opens);
        // The code is checked for refusals alone; the last error was set to 0 before the second
        // open, so an old code cannot pass for this one.
        if (!c.second_opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // The second handle goes first, so in the delete-on-close rows the first one is the last
        // to close and the file is gone after it.
        second.Reset();
        first.Reset();
        // Those rows remove the file whether or not the second open succeeded, and the next row
        // needs it back.
        if (c.first_flags & FILE_FLAG_DELETE_ON_CLOSE) {
            EXPECT_FALSE(HostExists("c/shared.txt"));
            WriteHostFile("c/shared.txt", "data");
        }
    }
    // Closing the only handle lifts its restriction.
    ScopedHandle exclusive(Open(u"C:\\shared.txt", kReadWrite, 0, OPEN_EXISTING));
    ASSERT_TRUE(exclusive.valid());
    // Without this close the next open would be refused, as both ask for everything and share
    // nothing.
    exclusive.Reset();
    ScopedHandle again(Open(u"C:\\shared.txt", kReadWrite, 0, OPEN_EXISTING));
    EXPECT_TRUE(again.valid());
}

// Eight threads open one file with share 0 at about the same time. If the share check and the
// registration were not one step, two of them could both find the table empty and both get in.
TEST_F(FileIoTest, ExclusiveOpensRacingOnThreadsLetExactlyOneIn) {
    WriteHostFile("c/race.txt", "x");
    constexpr int kThreads = 8;
    std::vector<HANDLE> handles(kThreads, INVALID_HANDLE_VALUE);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that does not grow, so the slots need no
    // lock.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&handles, i] { handles[i] = Open(u"C:\\race.txt", GENERIC_READ, 0, OPEN_EXISTING); });
    // The handles are closed only after all threads have finished. A winner closing early would
    // let a later thread in rightly and spoil the count.
    for (std::thread& t : threads) t.join();
    int opened = 0;
    for (HANDLE h : handles) {
        if (h == INVALID_HANDLE_VALUE) continue;
        ++opened;
        CloseHandle(h);
    }
    EXPECT_EQ(opened, 1);
}

// A truncating open that is refused must not have cut the file on its way to the refusal.
TEST_F(FileIoTest, TruncatingOpensRespectShareModes) {
    WriteHostFile("c/kept.txt", "precious");
    ScopedHandle reader(Open(u"C:\\kept.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(reader.valid());
    // The writer shares everything, so the refusal comes from the reader, which allows other
    // readers but no writer.
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        ScopedHandle writer(Open(u"C:\\kept.txt", GENERIC_WRITE, kShareAll, disposition));
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // Shows the order inside CreateFileW: shares are checked first and the content is cut after.
    EXPECT_EQ(ReadHostFile("c/kept.txt"), "precious");
}

// Reaching the end is no failure: 16 bytes asked of a 5-byte file give TRUE with 5, and the next
// read gives TRUE with 0.
TEST_F(FileIoTest, ReadsAnswerTrueWithZeroBytesAtTheEnd) {
    WriteHostFile("c/short.txt", "hello");
    ScopedHandle file(Open(u"C:\\short.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(file.valid());
    char buffer[16] = {};
    DWORD got = 99;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, got), "hello");
    // Set to a wrong value again, so that the 0 below must have been written by the call.
    got = 99;
    EXPECT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // Past the end is the same.
    EXPECT_EQ(SetFilePointer(file.get(), 100, nullptr, FILE_BEGIN), 100u);
    EXPECT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
}

// The rows form one sequence on one handle, each starting where the one before left the pointer,
// so their order matters. After the write it stands at 10, then goes to 3, 5 and 9.
TEST_F(FileIoTest, FilePointerMovesAndRefusesNegativePositions) {
    ScopedHandle file(Open(u"C:\\pointer.bin", kReadWrite, 0, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    // Gives the file 10 bytes whose values equal their offsets, so a byte read back tells where
    // the pointer was.
    ASSERT_TRUE(Write(file.get(), "0123456789"));
    struct Case {
        LONG distance;
        DWORD method;
        DWORD position;  // INVALID_SET_FILE_POINTER: refused
        DWORD error;
    } cases[] = {
        {3, FILE_BEGIN, 3, ERROR_SUCCESS},
        {2, FILE_CURRENT, 5, ERROR_SUCCESS},
        {-1, FILE_END, 9, ERROR_SUCCESS},
        {-10, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
        {0, FILE_CURRENT, 9, ERROR_SUCCESS},  // refusals left the pointer where it was
    };
    for (const Case& c : cases) {
        // Success has to clear this, since SetFilePointer tells a position of 0xFFFFFFFF from a
        // failure by the last error.
        SetLastError(0xDEAD);
        EXPECT_EQ(SetFilePointer(file.get(), c.distance, nullptr, c.method), c.position) << c.distance;
        EXPECT_EQ(GetLastError(), c.error) << c.distance;
    }
    char byte = 0;
    DWORD got = 0;
    // The read starts at the stored position 9, which shows that the pointer the calls report is
    // the one reads use.
    ASSERT_TRUE(ReadFile(file.get(), &byte, 1, &got, nullptr));
    EXPECT_EQ(byte, '9');

    // 64-bit positions through the high half and the Ex form.
    LONG high = 1;
    // High 1 and low 16 make position 4294967312. It lies far past the end of the file, which is
    // allowed, and comes back split into the same halves.
    EXPECT_EQ(SetFilePointer(file.get(), 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER move{}, now{};
    // Minus 4294967296 from 4294967312 leaves 16; the move does not fit in 32 bits, so a truncated
    // distance would show.
    move.QuadPart = -(int64_t{1} << 32);
    ASSERT_TRUE(SetFilePointerEx(file.get(), move, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 16);
    // 16 - 17 = -1, one below the lowest position allowed.
    move.QuadPart = -17;
    EXPECT_FALSE(SetFilePointerEx(file.get(), move, &now, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
}

// Two bytes, a move to 5 and one more byte make a file of 6, where offsets 2 to 4 were never
// written and must read as zeros.
TEST_F(FileIoTest, WritingPastTheEndFillsTheGapWithZeros) {
    ScopedHandle file(Open(u"C:\\gap.bin", kReadWrite, 0, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(Write(file.get(), "ab"));
    ASSERT_EQ(SetFilePointer(file.get(), 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(Write(file.get(), "z"));
    // Not 0, so the check below shows that the high half is written even when the size is small.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file.get(), &high), 6u);
    EXPECT_EQ(high, 0u);
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end after "ab".
    EXPECT_EQ(ReadHostFile("c/gap.bin"), std::string("ab\0\0\0z", 6));
}

// From 10 bytes the file is cut to 4, grown to 12 and emptied, each time by moving the pointer
// first, since SetEndOfFile takes the size from there.
TEST_F(FileIoTest, SetEndOfFileCutsAndGrowsAtThePointer) {
    ScopedHandle file(Open(u"C:\\end.bin", kReadWrite, 0, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(Write(file.get(), "0123456789"));
    for (LONG size : {4, 12, 0}) {
        ASSERT_EQ(SetFilePointer(file.get(), size, nullptr, FILE_BEGIN), static_cast<DWORD>(size));
        ASSERT_TRUE(SetEndOfFile(file.get()));
        LARGE_INTEGER bytes{};
        ASSERT_TRUE(GetFileSizeEx(file.get(), &bytes));
        EXPECT_EQ(bytes.QuadPart, size);
    }
}

// A faked fault must look like a real one to the caller, with FALSE, its own code and a zero
// count, yet leave the file as it was.
TEST_F(FileIoTest, WriteFaultHooksFailWritesWithoutSideEffects) {
    struct Case {
        testhooks::WriteFault fault;
        DWORD error;
    } cases[] = {
        {testhooks::WriteFault::kFailingWrites, ERROR_WRITE_FAULT},
        {testhooks::WriteFault::kDiskFull, ERROR_DISK_FULL},
    };
    ScopedHandle file(Open(u"C:\\out.prn", GENERIC_WRITE, 0, CREATE_ALWAYS));
    ASSERT_TRUE(file.valid());
    // Written before a fault is set, so that there is content which a failing write could have
    // harmed.
    ASSERT_TRUE(Write(file.get(), "head"));
    for (const Case& c : cases) {
        testhooks::SetWriteFault(c.fault);
        // Starts at a wrong value to show that a failing write still resets the count.
        DWORD written = 99;
        EXPECT_FALSE(WriteFile(file.get(), "tail", 4, &written, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(written, 0u);
    }
    // The hook takes no handle, so it would go on failing writes elsewhere if it were not set
    // back.
    testhooks::SetWriteFault(testhooks::WriteFault::kNone);
    EXPECT_EQ(ReadHostFile("c/out.prn"), "head");
}

TEST_F(FileIoTest, AShortWriteIsAFailureWithTheLandedBytesCounted) {
    // The host lets only 10 bytes into any file of this process (the soft limit only, so
    // that the test can give the rest of the program its files back).
    struct rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an errno that WriteFile can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // The first pwrite lands 10 of the 16 bytes and the second fails at the limit, so the loop in
    // WriteFile meets both a short result and an error.
    struct rlimit limit = {10, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ScopedHandle file(Open(u"C:\\full.bin", GENERIC_WRITE, 0, CREATE_NEW));
    DWORD written = 0;
    // Results go into locals and are checked only after the limit is lifted. A failed ASSERT
    // returns at once and would leave the limit on the rest of the program.
    BOOL wrote = file.valid() && WriteFile(file.get(), "0123456789abcdef", 16, &written, nullptr);
    // Read before setrlimit and signal run, so that it is the code of the write itself.
    DWORD error = GetLastError();
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(file.valid());
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 10u);
}

// Both handles share everything, so they can be open together and a refusal comes from the
// handle's own access and not from a share mode.
TEST_F(FileIoTest, HandlesOnlyDoWhatTheirAccessAllows) {
    WriteHostFile("c/rights.txt", "text");
    ScopedHandle reader(Open(u"C:\\rights.txt", GENERIC_READ, kShareAll, OPEN_EXISTING));
    ScopedHandle writer(Open(u"C:\\rights.txt", GENERIC_WRITE, kShareAll, OPEN_EXISTING));
    ASSERT_TRUE(reader.valid() && writer.valid());
    char buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(writer.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Cutting and flushing count as writing, so the reader is refused both.
    EXPECT_FALSE(SetEndOfFile(reader.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(FlushFileBuffers(reader.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FlushFileBuffers(writer.get()));
    EXPECT_EQ(ReadHostFile("c/rights.txt"), "text");
}

// Anything that would change or remove a read-only file is denied, while plain reading works.
// Folders are denied even for reading, and OPEN_ALWAYS does not try to create a file in their
// place.
TEST_F(FileIoTest, WriteOpensOfReadOnlyFilesAndFoldersAreDenied) {
    WriteHostFile("c/locked.txt", "keep");
    // Mode 0444 lacks the owner's write bit, which CreateFileW takes for the read-only attribute.
    ASSERT_EQ(chmod((root() + "/c/locked.txt").c_str(), 0444), 0);
    std::filesystem::create_directories(root() + "/c/folder");
    struct Case {
        const char16_t* path;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        bool opens;
    } cases[] = {
        {u"C:\\locked.txt", GENERIC_READ, OPEN_EXISTING, 0, true},
        {u"C:\\locked.txt", GENERIC_WRITE, OPEN_EXISTING, 0, false},
        {u"C:\\locked.txt", GENERIC_READ, CREATE_ALWAYS, 0, false},
        {u"C:\\locked.txt", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, false},
        {u"C:\\folder", GENERIC_READ, OPEN_EXISTING, 0, false},
        {u"C:\\folder", GENERIC_READ, OPEN_ALWAYS, 0, false},
    };
    // All rows share everything, so ERROR_ACCESS_DENIED cannot be a share conflict in disguise.
    for (const Case& c : cases) {
        SetLastError(0);
        ScopedHandle file(Open(c.path, c.access, kShareAll, c.disposition, c.flags));
        EXPECT_EQ(file.valid(), c.opens) << U8(c.path) << " " << c.access;
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << U8(c.path);
        }
    }
    // The CREATE_ALWAYS row would have emptied the file, and the delete-on-close row would have
    // removed it.
    EXPECT_EQ(ReadHostFile("c/locked.txt"), "keep");
}

// With the hook on, opens for writing fail whether the file is there or not, and they fail before
// anything is created or cut.
TEST_F(FileIoTest, AccessDeniedHookRefusesEveryOpenForWriting) {
    WriteHostFile("c/hooked.txt", "keep");
    testhooks::SetAccessDenied(true);
    // CREATE_NEW gets a name of its own, since on the present file it would have another reason to
    // fail.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, CREATE_NEW}) {
        ScopedHandle file(Open(disposition == CREATE_NEW ? u"C:\\new.txt" : u"C:\\hooked.txt", GENERIC_WRITE,
                               0, disposition));
        EXPECT_FALSE(file.valid()) << disposition;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << disposition;
    }
    // Reading is untouched by the hook, as the open neither writes, removes nor empties.
    ScopedHandle reader(Open(u"C:\\hooked.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_TRUE(reader.valid());
    EXPECT_FALSE(HostExists("c/new.txt"));
    EXPECT_EQ(ReadHostFile("c/hooked.txt"), "keep");
}

// The file stays visible on the host while its handle is open and goes when that handle, the only
// one, is closed.
TEST_F(FileIoTest, DeleteOnCloseRemovesTheFileWithTheLastHandle) {
    ScopedHandle file(Open(u"C:\\scratch.tmp", kReadWrite, FILE_SHARE_DELETE | FILE_SHARE_READ, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(Write(file.get(), "spool"));
    EXPECT_TRUE(HostExists("c/scratch.tmp"));
    file.Reset();
    EXPECT_FALSE(HostExists("c/scratch.tmp"));
}

// Sets known times on the host and expects them in 100-ns ticks since 1601. The half second adds
// 5000000 ticks, which is the whole difference between the two expected numbers.
TEST_F(FileIoTest, LastWriteTimeIsTheHostModificationTime) {
    WriteHostFile("c/dated.txt", "x");
    // 2020-01-01 00:00:00 UTC, plus 0.5 s.
    struct timespec times[2] = {{1577836800, 0}, {1577836800, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root() + "/c/dated.txt").c_str(), times, 0), 0);
    // The access time survives this, because opening a file does not change it; only reading its
    // data could.
    ScopedHandle file(Open(u"C:\\dated.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(file.valid());
    FILETIME written{}, accessed{};
    ASSERT_TRUE(GetFileTime(file.get(), nullptr, &accessed, &written));
    // The high half is widened before the shift; shifted as a 32-bit value it would be lost.
    uint64_t ticks = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    EXPECT_EQ(ticks, 132223104005000000ULL);
    EXPECT_EQ((uint64_t{accessed.dwHighDateTime} << 32) | accessed.dwLowDateTime, 132223104000000000ULL);
}

// Goes through the calls with handles that name no open file, then with null buffers on a good
// handle. Each must answer its failure value and a code instead of touching the memory.
TEST_F(FileIoTest, BadHandlesAndBuffersAreRefusedWithoutACrash) {
    HANDLE bad_handles[] = {INVALID_HANDLE_VALUE, nullptr, reinterpret_cast<HANDLE>(0x4321)};
    for (HANDLE bad : bad_handles) {
        char buffer[4];
        DWORD count = 0;
        LARGE_INTEGER size{};
        FILETIME time{};
        EXPECT_FALSE(ReadFile(bad, buffer, 4, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(WriteFile(bad, buffer, 4, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(GetFileSizeEx(bad, &size));
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_FALSE(SetEndOfFile(bad));
        EXPECT_FALSE(GetFileTime(bad, nullptr, nullptr, &time));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    ScopedHandle file(Open(u"C:\\buffers.bin", kReadWrite, 0, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    // Not 0, so the count checked after the empty write must have been reset by one of the calls.
    DWORD count = 5;
    EXPECT_FALSE(WriteFile(file.get(), nullptr, 8, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    EXPECT_FALSE(ReadFile(file.get(), nullptr, 8, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    // A null buffer is refused only when there are bytes to move; a write of nothing succeeds with
    // a count of 0.
    EXPECT_TRUE(WriteFile(file.get(), nullptr, 0, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(GetFileSizeEx(file.get(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A closed handle is gone.
    HANDLE raw = file.get();
    // The raw value was copied beforehand, because the wrapper gives its handle up here. The value
    // itself must no longer find a file.
    file.Reset();
    EXPECT_FALSE(WriteFile(raw, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The narrow path is lower case while the host names are mixed, so this covers both the conversion
// and the search that ignores case, which CreateFileA gets from CreateFileW.
TEST_F(FileIoTest, NarrowNamesGoThroughTheAnsiCodePage) {
    WriteHostFile("c/Data/Plain.txt", "ansi");
    ScopedHandle file(CreateFileA("c:\\data\\plain.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(ReadAll(file.get()), "ansi");
}

}  // namespace
}  // namespace kelv::platform::fs::test
