// SetPrinterW and the users' own default DEVMODEs kept beside the printer's: the
// levels and who may set them, the errors that change nothing, and on the real store
// with real processes two users rewriting their own defaults against readers, and a
// writer killed while it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::ChildProcess;
using kelv::testing::RootTest;

// These tests set and read back DEVMODEs through the winspool calls, telling one from another by a
// single number, its mark. Marked() builds a DEVMODE around a mark, SetPrinterW or AddPrinterW
// stores it, and ReadMark() fetches it and has MarkOf() turn it back into the mark or into a code
// for what went wrong. The fixture installs a driver and one printer with mark 1, so reading 1
// means the printer's untouched default. Whose own default a call touches follows the user name
// last set through the test hooks, so tests set that name before the calls that depend on it.
constexpr char16_t kDriver[] = u"Kelv Test Driver";
constexpr char16_t kPrinter[] = u"Kelv Defaults";
constexpr WORD kExtra = 3000;  // private bytes, so a torn write would show

// A DEVMODE whose private bytes and copies all carry `mark`; every one the same length.
std::vector<uint8_t> Marked(uint8_t mark) {
    // The whole buffer takes the mark first and the header is then copied over its front, so the
    // private bytes behind the header keep it.
    std::vector<uint8_t> bytes(sizeof(DEVMODEW) + kExtra, mark);
    DEVMODEW dm{};
    // 28 bytes are the 13 characters and the terminating null, two bytes each.
    std::memcpy(dm.dmDeviceName, u"Kelv Defaults", 28);
    dm.dmSpecVersion = 0x0401;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = kExtra;
    dm.dmFields = DM_COPIES;
    dm.dmCopies = mark;
    std::memcpy(bytes.data(), &dm, sizeof dm);
    return bytes;
}
DEVMODEW* Dm(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<DEVMODEW*>(bytes.data());
}

// The mark of a DEVMODE read back: 0 for none, 250 for a wrong length, 251 for a mix.
int MarkOf(const DEVMODEW* dm) {
    if (!dm) return 0;
    // The lengths are checked before the private bytes are touched, since the loop below reads
    // kExtra bytes behind the header.
    if (dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra != kExtra) return 250;
    const auto* extra = reinterpret_cast<const uint8_t*>(dm) + sizeof(DEVMODEW);
    for (WORD i = 0; i < kExtra; ++i)
        if (extra[i] != extra[0]) return 251;
    // Header and private bytes must come from the same write: copies 12 in front of bytes that are
    // all 13 gives 251.
    return dm->dmCopies == extra[0] ? extra[0] : 251;
}

// The mark of the DEVMODE at `level` (2, 8 or 9); 252 when the call fails.
int ReadMark(HANDLE printer, DWORD level) {
    DWORD needed = 0;
    // This call only asks for the size. If another process changed the size before the second
    // call, that one could fail and give 252; replacing one marked DEVMODE by another keeps the
    // size.
    GetPrinterW(printer, level, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    if (!GetPrinterW(printer, level, buffer.data(), needed, &needed)) return 252;
    // Levels 8 and 9 have the same layout, a single DEVMODE pointer, so one cast serves both.
    const DEVMODEW* dm = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pDevMode
                                    : reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode;
    // The DEVMODE lies inside `buffer`, so it has to be judged before this function returns.
    return MarkOf(dm);
}

// Null stands for a refused or failed open; the caller closes the handle otherwise.
HANDLE Open(DWORD access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    return OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &defaults) ? h : nullptr;
}

// Sets the current user's own default. A null `dm` removes it, after which level 9 has no DEVMODE
// and level 2 shows the printer's again.
BOOL SetOwn(HANDLE printer, DEVMODEW* dm) {
    PRINTER_INFO_9W info{dm};
    return SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0);
}

class PrinterDefaultsTest : public RootTest {
  protected:
    // The driver goes in before the printer because the printer's record names it. A fatal failure
    // here keeps the test body from running.
    void SetUp() override {
        RootTest::SetUp();
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = const_cast<LPWSTR>(kDriver);
        driver.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        driver.pDataFile = const_cast<LPWSTR>(u"model.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"ui.so");
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        AddTestPrinter(kPrinter, 1);
    }
    // Returns void because ASSERT_NE needs it; when called from a test body, a failure ends only
    // this helper and not the test.
    static void AddTestPrinter(const char16_t* name, uint8_t mark) {
        std::vector<uint8_t> dm = Marked(mark);
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name);
        info.pDriverName = const_cast<LPWSTR>(kDriver);
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.pDevMode = Dm(dm);
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
    }
};

TEST_F(PrinterDefaultsTest, EachUserHasOwnDefaultsBesideThePrinters) {
    kelv::testhooks::SetUserName(u"alice");
    HANDLE use = Open(PRINTER_ACCESS_USE);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(ReadMark(use, 9), 0);  // none yet
    EXPECT_EQ(ReadMark(use, 2), 1);
    std::vector<uint8_t> own = Marked(2);
    ASSERT_TRUE(SetOwn(use, Dm(own)));
    // Level 2 gives the user's own default or else the printer's, level 8 the printer's alone,
    // level 9 the user's own alone. User names match without regard to case, so ALICE sees alice's
    // 2, while bob has none and gets 1, 1 and 0.
    const struct {
        const char16_t* user;
        int level2, level8, level9;
    } seen[] = {{u"alice", 2, 1, 2}, {u"ALICE", 2, 1, 2}, {u"bob", 1, 1, 0}};
    // The handle was opened as alice and is kept throughout, so the answers follow the user at the
    // time of the call and not the one who opened it.
    for (const auto& c : seen) {
        kelv::testhooks::SetUserName(c.user);
        EXPECT_EQ(ReadMark(use, 2), c.level2) << kelv::testing::U8(c.user);
        EXPECT_EQ(ReadMark(use, 8), c.level8) << kelv::testing::U8(c.user);
        EXPECT_EQ(ReadMark(use, 9), c.level9) << kelv::testing::U8(c.user);
    }

    // The printer's defaults need an administer handle and leave the users' own alone.
    std::vector<uint8_t> printer_wide = Marked(3);
    PRINTER_INFO_8W wide{Dm(printer_wide)};
    EXPECT_FALSE(SetPrinterW(use, 8, reinterpret_cast<LPBYTE>(&wide), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE admin = Open(PRINTER_ALL_ACCESS);
    ASSERT_NE(admin, nullptr);
    ASSERT_TRUE(SetPrinterW(admin, 8, reinterpret_cast<LPBYTE>(&wide), 0));
    EXPECT_EQ(ReadMark(use, 2), 3);  // bob
    kelv::testhooks::SetUserName(u"alice");
    EXPECT_EQ(ReadMark(use, 2), 2);
    // Removing one's own goes back to the printer's.
    ASSERT_TRUE(SetOwn(use, nullptr));
    EXPECT_EQ(ReadMark(use, 9), 0);
    EXPECT_EQ(ReadMark(use, 2), 3);

    // A printer deleted and added again under its name starts without users' defaults.
    ASSERT_TRUE(SetOwn(use, Dm(own)));
    ASSERT_TRUE(DeletePrinter(admin));
    ClosePrinter(admin);
    ClosePrinter(use);
    // Mark 4 has not been used before, so a 4 below can only come from the new printer. Alice is
    // still the current user, and her mark 2 would show at level 9 had it outlived the old
    // printer.
    AddTestPrinter(kPrinter, 4);
    use = Open(PRINTER_ACCESS_USE);
    EXPECT_EQ(ReadMark(use, 9), 0);
    EXPECT_EQ(ReadMark(use, 2), 4);
    ClosePrinter(use);
}

TEST_F(PrinterDefaultsTest, RefusedChangesChangeNothing) {
    HANDLE admin = Open(PRINTER_ALL_ACCESS);
    HANDLE use = Open(PRINTER_ACCESS_USE);
    ASSERT_TRUE(admin && use);
    std::vector<uint8_t> good = Marked(7);
    std::vector<uint8_t> short_size = Marked(7);
    Dm(short_size)->dmSize = 40;
    std::vector<uint8_t> long_size = Marked(7);
    Dm(long_size)->dmSize = sizeof(DEVMODEW) + 2;
    PRINTER_INFO_9W with_good{Dm(good)}, with_short{Dm(short_size)}, with_long{Dm(long_size)}, with_none{nullptr};
    // Some rows pass a record that does not fit their level. The level 2 row hands over a single
    // pointer, so the use handle must be refused before the record is read as a PRINTER_INFO_2W.
    // The last row's handle is the address of a local vector, which has to be recognised as no
    // printer.
    const struct {
        const char* what;
        HANDLE printer;
        DWORD level;
        void* info;
        DWORD command;
        DWORD error;
    } cases[] = {
        {"level 0", admin, 0, &with_good, 0, ERROR_INVALID_LEVEL},
        {"level 5", admin, 5, &with_good, 0, ERROR_INVALID_LEVEL},
        {"a command", admin, 9, &with_good, 1, ERROR_INVALID_PARAMETER},
        {"no record", admin, 9, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"short DEVMODE", use, 9, &with_short, 0, ERROR_INVALID_PARAMETER},
        {"long DEVMODE", admin, 8, &with_long, 0, ERROR_INVALID_PARAMETER},
        {"printer's without DEVMODE", admin, 8, &with_none, 0, ERROR_INVALID_PARAMETER},
        {"printer's with a use handle", use, 8, &with_good, 0, ERROR_ACCESS_DENIED},
        {"settings with a use handle", use, 2, &with_good, 0, ERROR_ACCESS_DENIED},
        {"not a printer", reinterpret_cast<HANDLE>(&good), 9, &with_good, 0, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Cleared so that an error left by the row before cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(SetPrinterW(c.printer, c.level, static_cast<LPBYTE>(c.info), c.command)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kFailingWrites);
    EXPECT_FALSE(SetOwn(use, Dm(good)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANTWRITE));
    // The fault is lifted before the reads, which check that neither the failed write nor any row
    // above stored mark 7.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    EXPECT_EQ(ReadMark(use, 9), 0);
    EXPECT_EQ(ReadMark(use, 8), 1);
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 9, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    // A printer deleted through another handle.
    ASSERT_TRUE(DeletePrinter(admin));
    // The handle itself is still open, so the error speaks of the printer's name and not of an
    // invalid handle.
    EXPECT_FALSE(SetOwn(use, Dm(good)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    ClosePrinter(use);
    ClosePrinter(admin);
}

TEST_F(PrinterDefaultsTest, LevelTwoChangesThePrintersSettings) {
    // A second printer gives the renames below a name that is already taken.
    AddTestPrinter(u"Kelv Other", 1);
    HANDLE admin = Open(PRINTER_ALL_ACCESS);
    ASSERT_NE(admin, nullptr);
    // Level 2 hands over the whole record each time, so name, driver and port are passed even
    // where they stay as they are.
    auto change = [&](const char16_t* name, const char16_t* driver, const char16_t* port, DEVMODEW* dm) {
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name);
        info.pDriverName = const_cast<LPWSTR>(driver);
        info.pPortName = const_cast<LPWSTR>(port);
        info.pComment = const_cast<LPWSTR>(u"by the window");
        info.pLocation = const_cast<LPWSTR>(u"Room 2");
        info.pDevMode = dm;
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        info.Priority = 3;
        return SetPrinterW(admin, 2, reinterpret_cast<LPBYTE>(&info), 0);
    };
    const struct {
        const char16_t* name;
        const char16_t* driver;
        const char16_t* port;
        DWORD error;
    } refused[] = {
        {u"Kelv Other", kDriver, u"FILE:", ERROR_PRINTER_ALREADY_EXISTS},
        {u"kelv other", kDriver, u"FILE:", ERROR_PRINTER_ALREADY_EXISTS},
        {u"Bad,Name", kDriver, u"FILE:", ERROR_INVALID_PRINTER_NAME},
        {kPrinter, u"No Such Driver", u"FILE:", ERROR_UNKNOWN_PRINTER_DRIVER},
        {kPrinter, kDriver, u"", ERROR_UNKNOWN_PORT},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(change(c.name, c.driver, c.port, nullptr)) << kelv::testing::U8(c.name);
        EXPECT_EQ(GetLastError(), c.error) << kelv::testing::U8(c.name);
    }
    // A null DEVMODE keeps the stored one; the name may change to a free one.
    ASSERT_TRUE(change(u"Kelv Renamed", kDriver, u"LPT1:", nullptr));
    DWORD needed = 0;
    // `admin` was opened under the old name and still reaches the printer after the rename.
    GetPrinterW(admin, 2, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    ASSERT_TRUE(GetPrinterW(admin, 2, buffer.data(), needed, &needed));
    const auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Kelv Renamed");
    EXPECT_EQ(std::u16string(info->pPortName), u"LPT1:");
    EXPECT_EQ(std::u16string(info->pComment), u"by the window");
    EXPECT_EQ(std::u16string(info->pLocation), u"Room 2");
    EXPECT_EQ(info->Priority, 3u);
    // Mark 1 from the fixture has survived the change that passed no DEVMODE.
    EXPECT_EQ(MarkOf(info->pDevMode), 1);
    std::vector<uint8_t> dm = Marked(8);
    ASSERT_TRUE(change(u"Kelv Renamed", kDriver, u"LPT1:", Dm(dm)));
    EXPECT_EQ(ReadMark(admin, 8), 8);
    HANDLE renamed = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Kelv Renamed"), &renamed, nullptr));
    ClosePrinter(renamed);
    EXPECT_EQ(Open(PRINTER_ACCESS_USE), nullptr);  // the old name is gone
    ClosePrinter(admin);
}

TEST_F(PrinterDefaultsTest, TwoUsersRewritingTheirOwnDefaultsAreReadWholeAndApart) {
    constexpr int kWrites = 40, kReads = 120;
    // Marks 10..49 for alice, 110..149 for bob; each starts with one of its own.
    auto user_of = [](int u) { return u == 0 ? u"alice" : u"bob"; };
    // Both users need a default before the readers start: without one, level 2 would give the
    // printer's 1, which is outside either range.
    for (int u = 0; u < 2; ++u) {
        kelv::testhooks::SetUserName(user_of(u));
        HANDLE use = Open(PRINTER_ACCESS_USE);
        std::vector<uint8_t> first = Marked(static_cast<uint8_t>(10 + 100 * u));
        ASSERT_TRUE(SetOwn(use, Dm(first)));
        ClosePrinter(use);
    }
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int u = 0; u < 2; ++u) {
        children.emplace_back(new ChildProcess([=](ChildProcess&) {
            // Each child sets its own user, since the loop above left the name at bob.
            kelv::testhooks::SetUserName(user_of(u));
            HANDLE use = Open(PRINTER_ACCESS_USE);
            int faults = 0;
            for (int i = 0; i < kWrites; ++i) {
                std::vector<uint8_t> dm = Marked(static_cast<uint8_t>(10 + 100 * u + i));
                if (!SetOwn(use, Dm(dm))) ++faults;
            }
            return faults;
        }));
        children.emplace_back(new ChildProcess([=](ChildProcess&) {
            kelv::testhooks::SetUserName(user_of(u));
            HANDLE use = Open(PRINTER_ACCESS_USE);
            for (int i = 0; i < kReads; ++i) {
                // Level 2 is read because it falls back to the printer's default, so a moment
                // without the user's own would show as 1.
                const int own = ReadMark(use, 2);
                // Alice's reader accepts 10 to 49 and bob's 110 to 149, so the other user's mark
                // fails as a torn one does. The bad mark becomes the child's result; 0 would look
                // like success and is turned into 1.
                if (own < 10 + 100 * u || own >= 10 + 100 * u + kWrites) return own == 0 ? 1 : own;
            }
            return 0;
        }));
    }
    // Children 0 and 1 are alice's writer and reader, 2 and 3 bob's. The last marks can be checked
    // only once both writers are done.
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->Wait(), 0) << "child " << i;
    HANDLE use = Open(PRINTER_ACCESS_USE);
    for (int u = 0; u < 2; ++u) {
        kelv::testhooks::SetUserName(user_of(u));
        // The last write of each user stands: 10 + 39 = 49 for alice, 110 + 39 = 149 for bob.
        EXPECT_EQ(ReadMark(use, 9), 10 + 100 * u + kWrites - 1);
    }
    EXPECT_EQ(ReadMark(use, 8), 1);
    ClosePrinter(use);
}

TEST_F(PrinterDefaultsTest, AWriterKilledWhileWritingLeavesAWholeDefault) {
    kelv::testhooks::SetUserName(u"alice");
    // The different delays let the kill fall at different points of the writer's work.
    for (int delay_ms : {0, 3, 15}) {
        SCOPED_TRACE(delay_ms);
        ChildProcess writer([](ChildProcess& self) {
            kelv::testhooks::SetUserName(u"alice");
            HANDLE use = Open(PRINTER_ACCESS_USE);
            // Ready is signalled before the first write, so with a short delay the kill may come
            // before anything is stored.
            self.Ready(false);
            // Runs until killed and returns only if a write fails. Marks go from 20 to 219 and
            // start over, staying clear of the codes from 250 up.
            for (int i = 0;; i = (i + 1) % 200) {
                std::vector<uint8_t> dm = Marked(static_cast<uint8_t>(20 + i % 200));
                if (!SetOwn(use, Dm(dm))) return 1;
            }
        });
        ASSERT_TRUE(writer.WaitReady());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        writer.Kill();
        HANDLE use = Open(PRINTER_ACCESS_USE);
        const int mark = ReadMark(use, 9);
        // 0 is allowed because no write may have finished yet; 250 or 251 would be a damaged
        // DEVMODE and 252 a failed read.
        EXPECT_TRUE(mark == 0 || (mark >= 20 && mark < 220)) << mark;
        // The store takes the next writer at once: a lock the killed writer left would hold
        // it for the store's whole 20 s busy wait, a busy machine for a second or two.
        const auto start = std::chrono::steady_clock::now();
        // Mark 5 is outside the killed writer's range, so reading it back shows that this write
        // took effect.
        std::vector<uint8_t> dm = Marked(5);
        EXPECT_TRUE(SetOwn(use, Dm(dm)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(ReadMark(use, 9), 5);
        // The next round must start without an own default: a 5 left here would fail its range
        // check if that writer died before storing anything.
        ASSERT_TRUE(SetOwn(use, nullptr));
        ClosePrinter(use);
    }
}

}  // namespace
