// Contract tests of printers, drivers and printer data: access rights, the
// information levels with their two-call size queries, driver installation and
// printer data with short buffers, limits and faults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store_generation.h"
#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::ChildProcess;
using kelv::testing::RootTest;
using kelv::testing::U8;

// The driver and printer that SetUp registers before each test. Several tests look them up in
// another case ("KELV TEST", "KELV test"), so the spelling here is also what the answers are
// compared with.
constexpr char16_t kDriver[] = u"Kelv Test Driver";
constexpr char16_t kPrinter[] = u"Kelv Test";

// Gives each test one driver and one printer using it. The helpers are static, so code run in a
// child process can call them without the fixture object. Helpers that open a handle return it to
// the caller, who closes it. A null handle leaves the reason in the last error.
class SpoolerTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // The driver has to come first: AddPrinter names kDriver, and a printer whose driver is
        // not registered is refused with ERROR_UNKNOWN_PRINTER_DRIVER.
        ASSERT_TRUE(AddDriver(kDriver, u"drv.so", u"model.DDD", u"ui.so", nullptr));
        ASSERT_TRUE(AddPrinter(kPrinter, nullptr));
    }

    // Registers a driver at level 3. The casts are there because the record's string fields are
    // not const. Fields not set here stay null through `info{}`. `dependents` is a list of strings
    // each ended by a null, with one more null after the last, or a null pointer when there are
    // none.
    static BOOL AddDriver(const char16_t* name, const char16_t* driver, const char16_t* data,
                          const char16_t* config, const char16_t* dependents) {
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = const_cast<LPWSTR>(name);
        info.pDriverPath = const_cast<LPWSTR>(driver);
        info.pDataFile = const_cast<LPWSTR>(data);
        info.pConfigFile = const_cast<LPWSTR>(config);
        info.pDependentFiles = const_cast<LPWSTR>(dependents);
        return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
    }

    // Adds a printer at level 2 and hands back the open handle, which the caller must close.
    // Location, share name and the other strings not set here stay null, and the tests of levels 1
    // and 2 rely on the port, comment and attributes given here.
    static HANDLE AddPrinterHandle(const char16_t* name, DEVMODEW* devmode,
                                   const char16_t* driver = kDriver) {
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name);
        info.pDriverName = const_cast<LPWSTR>(driver);
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.pComment = const_cast<LPWSTR>(u"test printer");
        info.pDevMode = devmode;
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }

    static bool AddPrinter(const char16_t* name, DEVMODEW* devmode) {
        HANDLE h = AddPrinterHandle(name, devmode);
        if (!h) return false;
        // The printer stays in the store after its handle is closed, so tests open it again by
        // name with just the rights they want to check.
        ClosePrinter(h);
        return true;
    }

    // Opens with exactly the rights asked for. A null `name` opens the print server instead of a
    // printer. Nothing is called after a failed open, so the caller can still read its last error.
    static HANDLE Open(const char16_t* name, DWORD access) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults)) return nullptr;
        return h;
    }

    // Calls `get(buffer, size, &needed)` twice: the size query, then the read.
    template <class Get>
    static std::vector<uint8_t> TwoCalls(Get get) {
        DWORD needed = 0;
        // The size query has to fail, so this helper suits only answers that need some bytes: an
        // empty enumeration succeeds without a buffer and would trip this check. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(get(nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<uint8_t> buffer(needed);
        if (needed > 0) {
            // One byte less than needed must still be refused and must report the same size, which
            // pins the limit exactly: if 200 bytes are needed, 199 fails and 200 succeeds.
            DWORD short_needed = 0;
            EXPECT_FALSE(get(buffer.data(), needed - 1, &short_needed));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(short_needed, needed);
        }
        DWORD again = 0;
        EXPECT_TRUE(get(buffer.data(), needed, &again));
        return buffer;
    }

    // Changes the printer's level 2 as `edit` does, through a handle of its own, then does
    // `more` with that handle: 0, or why not.
    static int ChangePrinter(void (*edit)(PRINTER_INFO_2W*), BOOL (*more)(HANDLE) = nullptr) {
        // Runs mostly inside a child process, where the parent learns the outcome from the exit
        // code. So each step has its own number: 1 not opened, 2 level 2 not read, 3 the change or
        // `more` failed.
        HANDLE own = Open(kPrinter, PRINTER_ALL_ACCESS);
        if (own == nullptr) return 1;
        std::vector<uint8_t> level(4096);
        DWORD needed = 0;
        if (!GetPrinterW(own, 2, level.data(), 4096, &needed)) return 2;
        // The whole record is read, edited and written back, so fields that `edit` leaves alone
        // are set to the values they had. The strings `edit` points to must live until SetPrinterW
        // returns, which literals and the static in SetComment do.
        edit(reinterpret_cast<PRINTER_INFO_2W*>(level.data()));
        // `more` runs only once the level 2 change has succeeded, and on the same administer
        // handle.
        const BOOL changed = SetPrinterW(own, 2, level.data(), 0) && (more == nullptr || more(own));
        ClosePrinter(own);
        return changed ? 0 : 3;
    }
    // Sets the printer's comment through a handle of its own: 0, or why not.
    static int SetComment(const char16_t* comment) {
        // ChangePrinter takes a plain function pointer, and a lambda converts to one only if it
        // captures nothing. The text therefore reaches the lambda through a static, which must be
        // set before the call.
        static const char16_t* s_comment;
        s_comment = comment;
        return ChangePrinter([](PRINTER_INFO_2W* info) { info->pComment = const_cast<LPWSTR>(s_comment); });
    }

    // Whether a pointer handed back lies in the caller's buffer.
    static bool Inside(const void* p, const std::vector<uint8_t>& buffer) {
        // Tests where the pointer starts, with the end of the buffer excluded. It does not check
        // that the text or block behind the pointer also ends inside.
        auto* b = static_cast<const uint8_t*>(p);
        return b >= buffer.data() && b < buffer.data() + buffer.size();
    }
};

TEST_F(SpoolerTest, OpenPrinterChecksNamesAndRights) {
    struct Row {
        const char16_t* name;
        DWORD access;
        bool administrator;
        DWORD error;  // 0: opens
    };
    // Each row is a name, the rights asked for and whether the user is an administrator. Names
    // match in another case, an unknown name gives its own error even to an administrator, and
    // PRINTER_ALL_ACCESS is refused to an ordinary user because it includes the administer right.
    // The null names are the same checks on the print server.
    const Row rows[] = {
        {kPrinter, PRINTER_ACCESS_USE, false, 0},
        {u"KELV TEST", PRINTER_ACCESS_USE, true, 0},
        {u"Nobody", PRINTER_ACCESS_USE, true, ERROR_INVALID_PRINTER_NAME},
        {kPrinter, PRINTER_ACCESS_ADMINISTER, true, 0},
        {kPrinter, PRINTER_ACCESS_ADMINISTER, false, ERROR_ACCESS_DENIED},
        {kPrinter, PRINTER_ALL_ACCESS, false, ERROR_ACCESS_DENIED},
        {nullptr, SERVER_ACCESS_ENUMERATE, false, 0},
        {nullptr, SERVER_ACCESS_ADMINISTER, false, ERROR_ACCESS_DENIED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.name ? U8(row.name) : "(server)") << " " << row.access);
        kelv::testhooks::SetAdministrator(row.administrator);
        // Cleared so that a code left by the row before cannot pass for this one's: two rows in
        // succession expect ERROR_ACCESS_DENIED.
        SetLastError(0);
        HANDLE h = Open(row.name, row.access);
        EXPECT_EQ(h != nullptr, row.error == 0);
        if (row.error) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        if (h) {
            EXPECT_TRUE(ClosePrinter(h));
        }
    }
    // Administer opens are refused under the access-denied hook too.
    kelv::testhooks::SetAdministrator(true);
    // The user is an administrator again at this point, so the refusal that follows comes from the
    // hook alone. The hook stays on for the rest of the test, and the open without defaults still
    // succeeds under it.
    kelv::testhooks::SetAccessDenied(true);
    EXPECT_EQ(Open(kPrinter, PRINTER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE h = nullptr;
    // A null place for the handle is refused, since there would be nowhere to put the result.
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), nullptr, nullptr));
    // Without defaults a handle may use the printer but not administer it.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    DWORD value = 1;
    // The printer data functions return their error code directly instead of through the last
    // error, so the result itself is compared.
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"V"), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
    // Closing the same handle again must be noticed. No other handle is opened between the two
    // calls, so the value cannot have been given out anew.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolerTest, GetPrinterAnswersEachLevelWithItsStringsInTheBuffer) {
    DEVMODEW dm{};
    // 16 bytes are the seven characters of the name and its null, at two bytes each.
    std::memcpy(dm.dmDeviceName, u"Devmode", 16);
    // The block has no driver part after it: dmSize covers the whole public structure and
    // dmDriverExtra is zero.
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = 0;
    dm.dmPaperSize = DMPAPER_A4;
    ASSERT_TRUE(AddPrinter(u"With Devmode", &dm));
    // Opened in lower case on purpose: the levels read below must answer the name as it was
    // stored, "With Devmode", and not as it was typed here.
    HANDLE h = Open(u"with devmode", PRINTER_ACCESS_USE);
    ASSERT_NE(h, nullptr);
    auto get = [&](DWORD level) {
        return TwoCalls([&](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterW(h, level, b, s, n); });
    };
    std::vector<uint8_t> b1 = get(1);
    auto* p1 = reinterpret_cast<PRINTER_INFO_1W*>(b1.data());
    EXPECT_EQ(std::u16string(p1->pName), u"With Devmode");
    // The description joins the name and the driver with commas and ends with an empty part, hence
    // the last comma. The comment is set on this printer but does not appear in it.
    EXPECT_EQ(std::u16string(p1->pDescription), u"With Devmode,Kelv Test Driver,");
    EXPECT_EQ(std::u16string(p1->pComment), u"test printer");
    EXPECT_TRUE(Inside(p1->pName, b1));

    std::vector<uint8_t> b2 = get(2);
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
    EXPECT_EQ(std::u16string(p2->pPrinterName), u"With Devmode");
    EXPECT_EQ(std::u16string(p2->pDriverName), kDriver);
    EXPECT_EQ(std::u16string(p2->pPortName), u"FILE:");
    EXPECT_EQ(std::u16string(p2->pComment), u"test printer");
    EXPECT_EQ(p2->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
    ASSERT_NE(p2->pDevMode, nullptr);
    EXPECT_TRUE(Inside(p2->pDevMode, b2));
    // A caller reads the DEVMODE in place, so it needs alignment of its own. With 64-bit pointers
    // the level 2 record is 136 bytes, a multiple of 8, so a block laid straight after it stays
    // aligned when the buffer is. Packer::Block rounds block sizes up to 8 for the same reason.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p2->pDevMode) % 8, 0u);
    EXPECT_EQ(p2->pDevMode->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(std::u16string(p2->pDevMode->dmDeviceName), u"Devmode");

    std::vector<uint8_t> b4 = get(4);
    auto* p4 = reinterpret_cast<PRINTER_INFO_4W*>(b4.data());
    EXPECT_EQ(std::u16string(p4->pPrinterName), u"With Devmode");
    EXPECT_EQ(p4->pServerName, nullptr);

    std::vector<uint8_t> b5 = get(5);
    auto* p5 = reinterpret_cast<PRINTER_INFO_5W*>(b5.data());
    EXPECT_EQ(std::u16string(p5->pPortName), u"FILE:");

    DWORD needed = 0;
    // An unsupported level must be reported as such even on a size query, before any talk of
    // buffer sizes.
    EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    // A null buffer is a size query only together with size zero. With a size of 100 it is a
    // caller's mistake and gets another error than a short buffer does.
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 100, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    ClosePrinter(h);
}

// Level 1 and the printer's driver asked again of an unchanged store cost no store
// statement; a change another process makes in between is answered at once.
TEST_F(SpoolerTest, PrinterAndDriverAreNotReadAgainFromAnUnchangedStoreAndAChangeIsSeen) {
    // Registered before anything is read, so that the other process only has to change the
    // printer: a driver must be known before a printer can name it.
    ASSERT_TRUE(AddDriver(u"Kelv Other Driver", u"drv.so", u"model.DDD", u"ui.so", nullptr));
    HANDLE user = Open(kPrinter, PRINTER_ACCESS_USE);
    ASSERT_NE(user, nullptr);
    // The printer's name and comment (level 1) and its driver's name (driver level 3).
    auto answered = [user] {
        std::vector<uint8_t> driver = TwoCalls([user](LPBYTE b, DWORD size, LPDWORD needed) {
            return GetPrinterDriverW(user, nullptr, 3, b, size, needed);
        });
        std::vector<uint8_t> printer = TwoCalls(
            [user](LPBYTE b, DWORD size, LPDWORD needed) { return GetPrinterW(user, 1, b, size, needed); });
        // TwoCalls reports a failure but carries on and returns whatever it has, so the sizes are
        // checked before the bytes are read as records.
        if (printer.size() < sizeof(PRINTER_INFO_1W) || driver.size() < sizeof(DRIVER_INFO_3W))
            return std::string("?");
        const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(printer.data());
        return U8(info->pName) + "|" + U8(info->pComment) + "|" +
               U8(reinterpret_cast<const DRIVER_INFO_3W*>(driver.data())->pName);
    };
    EXPECT_EQ(answered(), "Kelv Test|test printer|Kelv Test Driver");
    // Taken after the first round, which may run statements to fill what the process holds. Only
    // the second round has to do without.
    const uint64_t before = kelv::testhooks::StoreStatementsRun();
    EXPECT_EQ(answered(), "Kelv Test|test printer|Kelv Test Driver");
    EXPECT_EQ(kelv::testhooks::StoreStatementsRun() - before, 0u) << "an unchanged store was read again";
    ChildProcess other([](ChildProcess&) {
        return ChangePrinter([](PRINTER_INFO_2W* info) {
            info->pComment = const_cast<LPWSTR>(u"moved upstairs");
            info->pDriverName = const_cast<LPWSTR>(u"Kelv Other Driver");
        });
    });
    // Waiting for the child before asking again makes sure that its change is committed, and its
    // exit code shows that the change really took place.
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_EQ(answered(), "Kelv Test|moved upstairs|Kelv Other Driver");
    ClosePrinter(user);
}

// A printer's row, the forms, the store's change counter and a printer opened by name,
// asked again of an unchanged store, cost no store statement; what another process
// changes in between is answered at once.
TEST_F(SpoolerTest, RowsFormsAndTheCounterAreNotReadAgainFromAnUnchangedStoreAndAChangeIsSeen) {
    HANDLE user = Open(kPrinter, PRINTER_ACCESS_USE);
    ASSERT_NE(user, nullptr);
    struct Read {
        const char* what;
        std::function<std::string()> answer;
        std::string changed;  // after the other process's change; empty: other than before
    };
    // One row for each kind of read that may be answered from what the process holds. The handle
    // stays valid through the rename because it refers to the printer's row and not to its name,
    // while the last row opens by the old name and must then fail.
    const Read reads[] = {
        {"level 2",
         [user] {
             std::vector<uint8_t> b = TwoCalls([user](LPBYTE buffer, DWORD size, LPDWORD needed) {
                 return GetPrinterW(user, 2, buffer, size, needed);
             });
             if (b.size() < sizeof(PRINTER_INFO_2W)) return std::string("?");
             const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(b.data());
             return U8(info->pPrinterName) + "|" + U8(info->pComment);
         },
         "Kelv Renamed|moved upstairs"},
        {"forms",
         [user] {
             DWORD needed = 0, returned = 0;
             EnumFormsW(user, 1, nullptr, 0, &needed, &returned);
             std::vector<uint8_t> b(needed);
             if (!EnumFormsW(user, 1, b.data(), needed, &needed, &returned)) return std::string("?");
             std::string names;
             const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(b.data());
             // Only forms added by a user are listed, so the answer after the change is exactly
             // the one form the other process adds, whatever built-in forms are answered beside
             // it.
             for (DWORD i = 0; i < returned; ++i)
                 if (forms[i].Flags == FORM_USER) names += U8(forms[i].pName) + ";";
             return names;
         },
         "Held Form;"},
        {"counter",
         [user] {
             // The exact number after the change depends on how many commits were made, so this
             // row leaves `changed` empty and is only required to differ.
             ULONGLONG generation = 0;
             return kelv::platform::GetPrinterStoreGeneration(user, &generation) ? std::to_string(generation)
                                                                                 : std::string("?");
         },
         ""},
        {"open by name",
         [] {
             // A name looked up before must not go on being found once it was renamed elsewhere.
             // The error code becomes part of the answer, so that a failure for another reason
             // does not pass.
             HANDLE h = Open(kPrinter, PRINTER_ACCESS_USE);
             if (h == nullptr) return "not opened: " + std::to_string(GetLastError());
             ClosePrinter(h);
             return std::string("opened");
         },
         "not opened: " + std::to_string(ERROR_INVALID_PRINTER_NAME)},
    };
    std::vector<std::string> first;
    // The first answers fill what is held and also serve as the expected values of the second
    // pass. They are collected for the whole table before a count is taken.
    for (const Read& read : reads) first.push_back(read.answer());
    for (size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(reads[i].what);
        const uint64_t before = kelv::testhooks::StoreStatementsRun();
        EXPECT_EQ(reads[i].answer(), first[i]);
        EXPECT_EQ(kelv::testhooks::StoreStatementsRun() - before, 0u) << "an unchanged store was read again";
    }
    ChildProcess other([](ChildProcess&) {
        // One child makes both changes through one handle: the rename and comment in the level 2
        // record, then the form. The parent's four reads are thus tested against the same later
        // state of the store.
        return ChangePrinter(
            [](PRINTER_INFO_2W* info) {
                info->pPrinterName = const_cast<LPWSTR>(u"Kelv Renamed");
                info->pComment = const_cast<LPWSTR>(u"moved upstairs");
            },
            [](HANDLE own) {
                FORM_INFO_1W form{};
                form.pName = const_cast<LPWSTR>(u"Held Form");
                // Form sizes are in thousandths of a millimetre, so this sheet is 100 mm by 200
                // mm, and the imageable area below covers all of it.
                form.Size = {100000, 200000};
                form.ImageableArea = {0, 0, 100000, 200000};
                return AddFormW(own, 1, reinterpret_cast<LPBYTE>(&form));
            });
    });
    ASSERT_EQ(other.Wait(), 0);
    for (size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(reads[i].what);
        if (reads[i].changed.empty()) {
            EXPECT_NE(reads[i].answer(), first[i]);
        } else {
            EXPECT_EQ(reads[i].answer(), reads[i].changed);
        }
    }
    ClosePrinter(user);
}

// A job's own writes (its start, its pages, its end) keep what this process holds, with
// the printer's count of jobs as the job changed it; a change another process committed
// before the job started is seen after it.
TEST_F(SpoolerTest, AJobsOwnWritesKeepWhatIsHeldAndAnotherProcesssChangeIsSeen) {
    HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    // Uses one call with a fixed buffer of 4096 bytes, so it asks the store at most once per
    // answer. The result pairs the comment, which the other process changes, with the job count,
    // which this process changes.
    auto level2 = [h] {
        std::vector<uint8_t> b(4096);
        DWORD needed = 0;
        if (!GetPrinterW(h, 2, b.data(), 4096, &needed)) return std::string("?");
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(b.data());
        return U8(info->pComment) + "|" + std::to_string(info->cJobs);
    };
    // Asked of what is held: no store statement.
    auto held = [&level2] {
        // A repeated read is marked in the text itself, so a failing comparison shows both the
        // answer and that it cost a statement.
        const uint64_t before = kelv::testhooks::StoreStatementsRun();
        std::string answer = level2();
        if (kelv::testhooks::StoreStatementsRun() != before) answer += " (read again)";
        return answer;
    };
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
    // Makes the process hold the old comment before the other process replaces it. Without this
    // read there would be nothing out of date for the job's start to keep by mistake.
    EXPECT_EQ(level2(), "test printer|0");
    ASSERT_EQ(ChildProcess([](ChildProcess&) { return SetComment(u"moved upstairs"); }).Wait(), 0);
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    // Asked with `level2` and not `held`, because a read of the store is allowed here: the other
    // process's commit came first. Had the job's start just raised the count in the row held
    // before, the answer would be "test printer|1".
    EXPECT_EQ(level2(), "moved upstairs|1");
    for (int page = 0; page < 2; ++page) {
        DWORD written = 0;
        char bytes[] = "page";
        ASSERT_TRUE(StartPagePrinter(h));
        ASSERT_TRUE(WritePrinter(h, bytes, 4, &written));
        ASSERT_TRUE(EndPagePrinter(h));
        // Pages are recorded in the store while the job runs, yet the row held must stay good: the
        // same comment, still one job, and no statement.
        EXPECT_EQ(held(), "moved upstairs|1");
    }
    ASSERT_TRUE(EndDocPrinter(h));
    // The count falls from 1 to 0 without a read, so the process must have adjusted the row it
    // holds. The next start and end check the same from 0 to 1 and back.
    EXPECT_EQ(held(), "moved upstairs|0");
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(held(), "moved upstairs|1");
    ASSERT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(held(), "moved upstairs|0");
    // Another process commits after the job's start has read the mark, before its own
    // commit: the mark moves by two, and nothing held stays.
    static int s_other_commit = 0;  // the other process's exit code, -1 before it ran
    s_other_commit = -1;
    // The hook is a plain function without captures, so its state lives in the static. It runs the
    // child to its end inside the step, which puts the other commit at a fixed point instead of
    // leaving it to timing.
    kelv::testhooks::SetStepHook([](const char* step) {
        if (std::string_view(step) != "store.begin" || s_other_commit != -1) return;
        // The value goes from -1 to -2 and then to the child's exit code. The child's own
        // SetComment reaches the same step, finds -2 and returns, where -1 would make it start a
        // child of its own.
        s_other_commit = -2;  // once: not again in the other process, which has the hook too
        s_other_commit = ChildProcess([](ChildProcess&) { return SetComment(u"moved downstairs"); }).Wait();
    });
    const DWORD started = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    // Removed before the checks, since a failing ASSERT leaves the test at once and the hook would
    // stay set.
    kelv::testhooks::SetStepHook(nullptr);
    ASSERT_NE(started, 0u);
    ASSERT_EQ(s_other_commit, 0);
    // Both changes must show: the comment of the other process and the job of this one. Keeping
    // the held row would give "moved upstairs|1".
    EXPECT_EQ(level2(), "moved downstairs|1");
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
}

TEST_F(SpoolerTest, EnumPrintersListsEveryLocalPrinter) {
    ASSERT_TRUE(AddPrinter(u"Second", nullptr));
    for (DWORD level : {1u, 2u, 4u, 5u}) {
        SCOPED_TRACE(level);
        // Starts at a value that no correct answer gives, so the check below proves that the count
        // was written.
        DWORD returned = 99;
        std::vector<uint8_t> buffer = TwoCalls([&](LPBYTE b, DWORD s, LPDWORD n) {
            return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b, s, n, &returned);
        });
        ASSERT_EQ(returned, 2u);
        // Names are compared at level 4 only; the other levels are checked for their count and
        // size behaviour. "Kelv Test" comes before "Second" both in order of creation and of name,
        // so the test does not settle which of the two orders applies.
        if (level == 4) {
            auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
            EXPECT_EQ(std::u16string(info[0].pPrinterName), kPrinter);
            EXPECT_EQ(std::u16string(info[1].pPrinterName), u"Second");
            EXPECT_TRUE(Inside(info[1].pPrinterName, buffer));
        }
    }
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 8, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

TEST_F(SpoolerTest, AddPrinterRefusesWhatTheSpoolerRefuses) {
    struct Row {
        const char16_t* name;
        const char16_t* driver;
        bool administrator;
        DWORD error;
    };
    // Each row has one thing wrong: a name taken in another case, an unknown driver, a backslash,
    // a comma, an empty name, or a user who is not an administrator. The last row would succeed
    // for an administrator, so its error can only come from the rights.
    const Row rows[] = {
        {u"KELV test", kDriver, true, ERROR_PRINTER_ALREADY_EXISTS},
        {u"Other", u"No Such Driver", true, ERROR_UNKNOWN_PRINTER_DRIVER},
        {u"Bad\\Name", kDriver, true, ERROR_INVALID_PRINTER_NAME},
        {u"Bad,Name", kDriver, true, ERROR_INVALID_PRINTER_NAME},
        {u"", kDriver, true, ERROR_INVALID_PRINTER_NAME},
        {u"Other", kDriver, false, ERROR_ACCESS_DENIED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(U8(row.name));
        kelv::testhooks::SetAdministrator(row.administrator);
        EXPECT_EQ(AddPrinterHandle(row.name, nullptr, row.driver), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }
    DWORD needed = 0, returned = 0;
    std::vector<uint8_t> buffer(4096);
    // Only the printer from SetUp may be left, so none of the refused calls has stored a printer.
    // The last row left the administrator right off, and listing works without it.
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), 4096, &needed, &returned));
    EXPECT_EQ(returned, 1u);
}

TEST_F(SpoolerTest, DeletePrinterNeedsAdministerAndRemovesItsData) {
    HANDLE admin = Open(kPrinter, PRINTER_ALL_ACCESS);
    // Opened before the deletion and kept open across it, to see what a handle answers once its
    // printer is gone.
    HANDLE user = Open(kPrinter, PRINTER_ACCESS_USE);
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(user, nullptr);
    DWORD value = 5;
    ASSERT_EQ(
        SetPrinterDataW(admin, const_cast<LPWSTR>(u"V"), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
        static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(DeletePrinter(user));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(DeletePrinter(admin));
    EXPECT_EQ(Open(kPrinter, PRINTER_ACCESS_USE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    DWORD needed = 0;
    // The handle itself was never closed, but its printer no longer exists, so the call reports an
    // invalid handle and not a missing value.
    EXPECT_EQ(GetPrinterDataW(user, const_cast<LPWSTR>(u"V"), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ClosePrinter(admin);
    ClosePrinter(user);
    // No printers: the enumeration succeeds without a buffer.
    DWORD returned = 9;
    // With nothing to list, zero bytes are needed and a buffer of size zero is enough, so the size
    // query succeeds instead of reporting a short buffer. This is why TwoCalls is not used here.
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    // A new printer of the same name starts without the old one's data.
    ASSERT_TRUE(AddPrinter(kPrinter, nullptr));
    HANDLE fresh = Open(kPrinter, PRINTER_ACCESS_USE);
    EXPECT_EQ(GetPrinterDataW(fresh, const_cast<LPWSTR>(u"V"), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ClosePrinter(fresh);
}

TEST_F(SpoolerTest, AddPrinterDriverCopiesFilesAndAnswersFullPaths) {
    // Each file has different contents, so a mix-up between the copies would show. The folder "c"
    // under the root is drive C:, which makes the third file reachable as C:\models\sample.DDD.
    WriteHostFile("src/libdrv.so", "driver bytes");
    WriteHostFile("src/libui.so", "ui bytes");
    WriteHostFile("c/models/sample.DDD", "model bytes");
    WriteHostFile("src/kelvrs.xrs", "resources");
    std::u16string driver = kelv::testing::U16(root() + "/src/libdrv.so");
    std::u16string config = kelv::testing::U16(root() + "/src/libui.so");
    // Dependent files: a plain name beside the driver (copied), one not there yet
    // (recorded), and a Windows path.
    std::u16string dependents(u"kelvrs.xrs\0later.cfg\0C:\\models\\sample.DDD\0", 42);
    // The list was built with an explicit length because it holds nulls: 11 + 10 + 21 = 42
    // characters, each name with its own null. c_str() adds the one further null that ends the
    // list.
    ASSERT_TRUE(AddDriver(u"Copy Driver", driver.c_str(), u"C:\\models\\sample.DDD", config.c_str(),
                          dependents.c_str()));
    const std::string folder = "c/Windows/System32/spool/drivers/x64/3/";
    EXPECT_EQ(ReadHostFile(folder + "libdrv.so"), "driver bytes");
    EXPECT_EQ(ReadHostFile(folder + "libui.so"), "ui bytes");
    EXPECT_EQ(ReadHostFile(folder + "sample.DDD"), "model bytes");
    EXPECT_EQ(ReadHostFile(folder + "kelvrs.xrs"), "resources");

    // The driver is named in lower case here, while the answer below must give it as it was
    // registered, "Copy Driver".
    HANDLE admin = AddPrinterHandle(u"Copy Printer", nullptr, u"copy driver");
    ASSERT_NE(admin, nullptr);
    std::vector<uint8_t> b3 =
        TwoCalls([&](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterDriverW(admin, nullptr, 3, b, s, n); });
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(b3.data());
    const std::u16string win = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
    EXPECT_EQ(info->cVersion, 3u);
    EXPECT_EQ(std::u16string(info->pName), u"Copy Driver");
    EXPECT_EQ(std::u16string(info->pDriverPath), win + u"libdrv.so");
    EXPECT_EQ(std::u16string(info->pDataFile), win + u"sample.DDD");
    EXPECT_EQ(std::u16string(info->pConfigFile), win + u"libui.so");
    std::vector<std::u16string> listed;
    // Steps over each name and its null, and stops at the empty string that ends the list. The
    // list must come back in the order given, with full paths, including later.cfg, for which no
    // file was there to copy.
    for (const char16_t* p = info->pDependentFiles; *p; p += std::u16string(p).size() + 1)
        listed.push_back(p);
    EXPECT_EQ(listed,
              (std::vector<std::u16string>{win + u"kelvrs.xrs", win + u"later.cfg", win + u"sample.DDD"}));
    std::vector<uint8_t> b2 =
        TwoCalls([&](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterDriverW(admin, nullptr, 2, b, s, n); });
    EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_2W*>(b2.data())->pDataFile), win + u"sample.DDD");
    ClosePrinter(admin);
}

TEST_F(SpoolerTest, AddPrinterDriverRefusesMissingAndEscapingFiles) {
    struct Row {
        const char16_t* driver;
        DWORD error;
    };
    // A folder that does not exist, a path that climbs above the drive, and a path that ends in
    // ".." and so names no file. The loop also accepts ERROR_FILE_NOT_FOUND for each of them.
    const Row rows[] = {
        {u"C:\\nowhere\\libdrv.so", ERROR_PATH_NOT_FOUND},
        {u"C:\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {u"C:\\src\\..", ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(U8(row.driver));
        EXPECT_FALSE(AddDriver(u"Broken", row.driver, u"x.DDD", u"ui.so", nullptr));
        EXPECT_TRUE(GetLastError() == row.error || GetLastError() == static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
            << GetLastError();
    }
    // A refused driver must not stay registered: if one of the failed calls had recorded "Broken",
    // this printer could be added.
    EXPECT_EQ(AddPrinterHandle(u"Broken Printer", nullptr, u"Broken"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    kelv::testhooks::SetAdministrator(false);
    // Plain file names like those SetUp registers with success, so the missing administrator right
    // is what decides.
    EXPECT_FALSE(AddDriver(u"Other", u"a.so", u"b.DDD", u"c.so", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(SpoolerTest, PrinterDriverDirectoryIsTheWindowsFolder) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<uint8_t> buffer(needed);
    // `needed` is passed by value as the size and by address for the result; the size is copied
    // before the call can write to it. The buffer then holds the text itself, not a record with
    // pointers. The folder comes without the version part "3" that driver files have in their
    // paths.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer.data(), needed, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer.data())),
              u"C:\\Windows\\System32\\spool\\drivers\\x64");
}

// Adds an administer handle that stays open for the whole test, so that each test can write values
// at once. Tests of ordinary rights open a second handle of their own.
class PrinterDataTest : public SpoolerTest {
  protected:
    void SetUp() override {
        SpoolerTest::SetUp();
        admin_ = Open(kPrinter, PRINTER_ALL_ACCESS);
        ASSERT_NE(admin_, nullptr);
    }
    void TearDown() override {
        // Closed before the base fixture is torn down, while the store behind the handle is still
        // in place.
        ClosePrinter(admin_);
        SpoolerTest::TearDown();
    }
    DWORD Set(const char16_t* key, const char16_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
        return SetPrinterDataExW(admin_, key, name, type, const_cast<LPBYTE>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()));
    }
    // Asks for the size, then reads the value into a buffer of exactly that size. A code other
    // than the two expected ones is returned at once and leaves `bytes` as it was, so callers look
    // at the contents only after ERROR_SUCCESS.
    DWORD Get(const char16_t* key, const char16_t* name, std::vector<uint8_t>* bytes, DWORD* type = nullptr) {
        DWORD needed = 0;
        DWORD rc = GetPrinterDataExW(admin_, key, name, type, nullptr, 0, &needed);
        // Printer data answers a short buffer with ERROR_MORE_DATA, not ERROR_INSUFFICIENT_BUFFER.
        // ERROR_SUCCESS is let through too, as a value without bytes fits in a buffer of size
        // zero.
        if (rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) return rc;
        bytes->assign(needed, 0);
        return GetPrinterDataExW(admin_, key, name, type, bytes->data(), needed, &needed);
    }
    HANDLE admin_ = nullptr;
};

TEST_F(PrinterDataTest, ValuesRoundTripUnderTheirKeys) {
    const std::vector<uint8_t> blob(768, 0xA5);
    ASSERT_EQ(SetPrinterDataW(admin_, const_cast<LPWSTR>(u"PrinterData"), REG_BINARY,
                              const_cast<LPBYTE>(blob.data()), 768),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The same value name under another key, with another type and size, so that a lookup that
    // ignored the key would give the wrong one.
    ASSERT_EQ(Set(u"Other\\Deeper", u"PrinterData", REG_DWORD, {1, 2, 3, 4}),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<uint8_t> got;
    DWORD type = 0;
    // The plain forms use the key "PrinterDriverData", spelt any way.
    ASSERT_EQ(Get(u"printerdriverdata", u"PRINTERDATA", &got, &type), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, blob);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(Get(u"OTHER\\deeper", u"printerdata", &got, &type), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4}));
    // "Other" exists only as the parent of "Other\Deeper". A value of the deeper key must not be
    // found through it.
    EXPECT_EQ(Get(u"Other", u"PrinterData", &got), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Get(u"PrinterDriverData", u"Missing", &got), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A user handle reads what the administrator wrote.
    HANDLE user = Open(kPrinter, PRINTER_ACCESS_USE);
    DWORD needed = 0;
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(GetPrinterDataW(user, const_cast<LPWSTR>(u"PrinterData"), &type, buffer.data(), 1000, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The size reported is that of the value, 768, and not that of the larger buffer.
    EXPECT_EQ(needed, 768u);
    ClosePrinter(user);
}

TEST_F(PrinterDataTest, ShortBuffersAndBadArguments) {
    ASSERT_EQ(Set(u"PrinterDriverData", u"V", REG_BINARY, std::vector<uint8_t>(100, 7)),
              static_cast<DWORD>(ERROR_SUCCESS));
    struct Row {
        bool buffer;
        DWORD size;
        DWORD result;
    };
    // The value has 100 bytes, so 99 and 100 lie on either side of the limit. A short or empty
    // buffer still reports 100 as needed, and a larger one does not change that number.
    const Row rows[] = {
        {false, 0, ERROR_MORE_DATA},
        {true, 0, ERROR_MORE_DATA},
        {true, 99, ERROR_MORE_DATA},
        {true, 100, ERROR_SUCCESS},
        {true, 500, ERROR_SUCCESS},
        {false, 100, ERROR_INVALID_USER_BUFFER},  // a null buffer with a non-zero size
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.buffer << " " << row.size);
        std::vector<uint8_t> buffer(500);
        DWORD needed = 0;
        EXPECT_EQ(GetPrinterDataW(admin_, const_cast<LPWSTR>(u"V"), nullptr,
                                  row.buffer ? buffer.data() : nullptr, row.size, &needed),
                  row.result);
        if (row.result != ERROR_INVALID_USER_BUFFER) {
            EXPECT_EQ(needed, 100u);
        }
    }
    // This and the two refused writes after it are a null buffer with a size, a REG_DWORD of two
    // bytes instead of four, and an empty key. The read at the end shows that the stored 100 bytes
    // survived them.
    EXPECT_EQ(SetPrinterDataW(admin_, const_cast<LPWSTR>(u"V"), REG_BINARY, nullptr, 10),
              static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ(Set(u"PrinterDriverData", u"V", REG_DWORD, {1, 2}),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Set(u"", u"V", REG_DWORD, {1, 2, 3, 4}), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::vector<uint8_t> got;
    ASSERT_EQ(Get(u"PrinterDriverData", u"V", &got), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, std::vector<uint8_t>(100, 7));
}

TEST_F(PrinterDataTest, NameLimits) {
    struct Row {
        std::u16string key;
        std::u16string name;
        DWORD result;
    };
    // Value names and keys have different limits: a value name of 300 characters is accepted,
    // while a key stops at 255. An empty part between two backslashes is refused, and a value name
    // of 16384 characters is one past the registry's limit of 16383 and gets another error.
    const Row rows[] = {
        {u"PrinterDriverData", std::u16string(300, u'n'), ERROR_SUCCESS},
        {std::u16string(255, u'k'), u"V", ERROR_SUCCESS},
        {std::u16string(256, u'k'), u"V", ERROR_INVALID_PARAMETER},
        {u"A\\\\B", u"V", ERROR_INVALID_PARAMETER},
        {u"PrinterDriverData", std::u16string(16384, u'n'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Row& row : rows) {
        // The names are too long to print, so the sum of their lengths marks the row. It differs
        // for each: 317, 256, 257, 5 and 16401.
        SCOPED_TRACE(row.key.size() + row.name.size());
        EXPECT_EQ(Set(row.key.c_str(), row.name.c_str(), REG_DWORD, {1, 0, 0, 0}), row.result);
        std::vector<uint8_t> got;
        if (row.result == ERROR_SUCCESS) {
            EXPECT_EQ(Get(row.key.c_str(), row.name.c_str(), &got), row.result);
        }
    }
}

TEST_F(PrinterDataTest, WritesNeedAnAdministerHandleAndHonourTheWriteFault) {
    ASSERT_EQ(Set(u"PrinterDriverData", u"V", REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE user = Open(kPrinter, PRINTER_ACCESS_USE);
    DWORD value = 2;
    EXPECT_EQ(SetPrinterDataW(user, const_cast<LPWSTR>(u"V"), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(DeletePrinterDataW(user, const_cast<LPWSTR>(u"V")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(user);
    // With the fault on, storing and deleting must both fail with ERROR_CANTWRITE. The read after
    // it is switched off finds the old value 1, so neither attempt left half of its work behind.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kDiskFull);
    EXPECT_EQ(Set(u"PrinterDriverData", u"V", REG_DWORD, {3, 0, 0, 0}), static_cast<DWORD>(ERROR_CANTWRITE));
    EXPECT_EQ(DeletePrinterDataExW(admin_, u"PrinterDriverData", u"V"), static_cast<DWORD>(ERROR_CANTWRITE));
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    std::vector<uint8_t> got;
    ASSERT_EQ(Get(u"PrinterDriverData", u"V", &got), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(DeletePrinterDataExW(admin_, u"printerdriverdata", u"v"), static_cast<DWORD>(ERROR_SUCCESS));
    // The first deletion found the value in spite of the other spelling. The second shows that it
    // is really gone, and that deleting a missing value is reported as an error.
    EXPECT_EQ(DeletePrinterDataExW(admin_, u"printerdriverdata", u"v"),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PrinterDataTest, EnumPrinterDataWalksTheDriverDataAfterDeletions) {
    // Each value has as many bytes as its name has characters, so the walk below can tell that a
    // name and its data belong together.
    for (const char16_t* name : {u"First", u"Second", u"Third"})
        ASSERT_EQ(
            Set(u"PrinterDriverData", name, REG_BINARY, std::vector<uint8_t>(std::u16string(name).size(), 1)),
            static_cast<DWORD>(ERROR_SUCCESS));
    // A value under another key, larger than the others. Had the enumeration counted it, the
    // largest data would be 50 bytes instead of 5.
    ASSERT_EQ(Set(u"Elsewhere", u"Hidden", REG_BINARY, std::vector<uint8_t>(50, 1)),
              static_cast<DWORD>(ERROR_SUCCESS));
    // "Second" had the longest name and data of its key. If it still counted after the deletion,
    // the sizes below would be 14 and 6 instead of 12 and 5.
    ASSERT_EQ(DeletePrinterDataW(admin_, const_cast<LPWSTR>(u"second")), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD name_needed = 0, data_needed = 0, type = 0;
    // Both sizes zero: the largest name and data.
    ASSERT_EQ(EnumPrinterDataW(admin_, 0, nullptr, 0, &name_needed, nullptr, nullptr, 0, &data_needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(name_needed, 12u);  // "First": (5 + 1) * 2 bytes
    EXPECT_EQ(data_needed, 5u);
    std::vector<std::u16string> names;
    // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and another error stops
    // the test. The indexes must close up after the deletion, so that "First" is 0, "Third" is 1
    // and index 2 is the end.
    for (DWORD i = 0;; ++i) {
        char16_t name[32];
        uint8_t data[32];
        DWORD rc = EnumPrinterDataW(admin_, i, name, sizeof(name), &name_needed, &type, data, sizeof(data),
                                    &data_needed);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
        names.push_back(name);
        EXPECT_EQ(data_needed, std::u16string(name).size());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Third"}));
    char16_t small[2];
    uint8_t data[32];
    // The name buffer has 4 bytes and "First" needs 12, while the data fits. One short buffer is
    // enough for ERROR_MORE_DATA, and the full name size is still reported.
    EXPECT_EQ(EnumPrinterDataW(admin_, 0, small, sizeof(small), &name_needed, &type, data, sizeof(data),
                               &data_needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(name_needed, 12u);
}

// Values read again from an unchanged store cost no store statement; what another
// process stores or takes away in between, this process's own writes and the printer's
// removal by another process are read as they now are.
TEST_F(PrinterDataTest, AnUnchangedStoreIsNotReadAgainAndEveryChangeIsSeen) {
    struct Row {
        const char16_t* key;
        const char16_t* name;
        DWORD rc;
        std::vector<uint8_t> bytes;
    };
    // Reads each row through this process's own handle and compares the bytes only where the value
    // should exist. `when` names the stage, since the same rows are read at several of them.
    auto expect = [this](const char* when, const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::vector<uint8_t> got;
            EXPECT_EQ(Get(row.key, row.name, &got), row.rc) << when << ": " << U8(row.name);
            if (row.rc == ERROR_SUCCESS) {
                EXPECT_EQ(got, row.bytes) << when << ": " << U8(row.name);
            }
        }
    };
    // Runs `change` on the printer in another process.
    auto elsewhere = [](const std::function<DWORD(HANDLE)>& change) {
        // The child lends `change` a handle of its own, opened after the fork. Windows codes do
        // not fit an exit code reliably, so only the step is told: 1 not opened, 2 the change
        // failed. Capturing by reference works because Wait comes before this function returns.
        ChildProcess child([&change](ChildProcess&) {
            HANDLE own = nullptr;
            PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &own, &all)) return 1;
            const DWORD rc = change(own);
            ClosePrinter(own);
            return rc == ERROR_SUCCESS ? 0 : 2;
        });
        return child.Wait();
    };
    constexpr char16_t kData[] = u"PrinterDriverData";
    ASSERT_EQ(Set(kData, u"Kept", REG_BINARY, {1, 2}), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(Set(kData, u"Taken", REG_BINARY, {3}), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(Set(u"Other", u"Kept", REG_BINARY, {4}), static_cast<DWORD>(ERROR_SUCCESS));
    // Besides values that exist, the rows hold "Added", which does not yet: that a value is
    // missing may be held as well, and must be forgotten when another process stores it. "KEPT"
    // and "other" ask for the same values in another spelling.
    const std::vector<Row> stored = {{kData, u"Kept", ERROR_SUCCESS, {1, 2}},
                                     {kData, u"KEPT", ERROR_SUCCESS, {1, 2}},
                                     {kData, u"Taken", ERROR_SUCCESS, {3}},
                                     {kData, u"Added", ERROR_FILE_NOT_FOUND, {}},
                                     {u"other", u"Kept", ERROR_SUCCESS, {4}}};
    expect("stored", stored);
    const uint64_t before = kelv::testhooks::StoreStatementsRun();
    expect("read again", stored);
    EXPECT_EQ(kelv::testhooks::StoreStatementsRun() - before, 0u) << "an unchanged store was read again";

    ASSERT_EQ(elsewhere([&](HANDLE own) {
                  const uint8_t kept[] = {7}, added[] = {8, 8}, other[] = {9};
                  // The four changes cover a value replaced by a shorter one, one deleted, one
                  // newly stored, and one of the same size under another key. Each runs only if
                  // the one before it succeeded, so the exit code stands for them all.
                  DWORD rc = SetPrinterDataExW(own, kData, u"Kept", REG_BINARY, const_cast<LPBYTE>(kept), 1);
                  if (rc == ERROR_SUCCESS) rc = DeletePrinterDataExW(own, kData, u"Taken");
                  if (rc == ERROR_SUCCESS)
                      rc = SetPrinterDataExW(own, kData, u"Added", REG_BINARY, const_cast<LPBYTE>(added), 2);
                  if (rc == ERROR_SUCCESS)
                      rc =
                          SetPrinterDataExW(own, u"Other", u"Kept", REG_BINARY, const_cast<LPBYTE>(other), 1);
                  return rc;
              }),
              0);
    expect("changed by another process", {{kData, u"Kept", ERROR_SUCCESS, {7}},
                                          {kData, u"Taken", ERROR_FILE_NOT_FOUND, {}},
                                          {kData, u"Added", ERROR_SUCCESS, {8, 8}},
                                          {u"Other", u"Kept", ERROR_SUCCESS, {9}}});

    // The same handle now writes after having read, so what it holds must follow its own writes
    // too: "Kept" grows from one byte to three, and "Added" goes back to missing.
    ASSERT_EQ(Set(kData, u"Kept", REG_BINARY, {5, 5, 5}), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(DeletePrinterDataExW(admin_, kData, u"Added"), static_cast<DWORD>(ERROR_SUCCESS));
    expect("changed by this process",
           {{kData, u"Kept", ERROR_SUCCESS, {5, 5, 5}}, {kData, u"Added", ERROR_FILE_NOT_FOUND, {}}});

    ASSERT_EQ(elsewhere([](HANDLE own) { return DeletePrinter(own) ? ERROR_SUCCESS : GetLastError(); }), 0);
    // This process's handle is still open and it last read three bytes for "Kept". It must answer
    // that the printer is gone and not give the value it held.
    expect("printer removed by another process", {{kData, u"Kept", ERROR_INVALID_HANDLE, {}}});
}

}  // namespace
