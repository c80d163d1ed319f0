// The store file itself: a broken or read-only file answers error codes and is
// left exactly as it was, two processes writing the same printer data and
// registry values at once lose nothing and never read half a value, and the change
// counter moves with every change another process commits, jobs aside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/store_generation.h"
#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::ChildProcess;
using kelv::testing::RootTest;

constexpr char16_t kPrinter[] = u"Store Printer";
// Length of the value both writers keep rewriting under the name Shared. The writers fill all 768
// bytes with one repeated byte, so a read that mixes two writes shows up as unequal bytes.
constexpr DWORD kValueSize = 768;

class StoreFileTest : public RootTest {
  protected:
    // Puts a key with a value and a printer with printer data into the store.
    void Populate() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Stored both as the registry value Answer and as the printer data Data. The read-only
        // test expects 42 back from both places, so a change here must be made there too.
        DWORD value = 42;
        ASSERT_EQ(RegSetValueExW(key, u"Answer", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Store Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        driver.pDataFile = const_cast<LPWSTR>(u"m.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"ui.so");
        // The driver goes in before the printer that names it. AddKeepingPrinter names the same
        // driver without installing it, so a test has to call Populate first.
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(kPrinter);
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(printer, nullptr);
        ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Data"), REG_DWORD,
                                  reinterpret_cast<BYTE*>(&value), 4),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ClosePrinter(printer);
    }
    // Lets go of this process's connection (by looking at another root), so the
    // file is whole on disk and may be changed under the store.
    void Release() {
        // Changing the root is followed by a registry call because it is that call which makes the
        // store look at the other root. Its result is ignored: the key need not exist there.
        kelv::testhooks::SetRoot(root() + "/elsewhere");
        HKEY key = nullptr;
        (void)RegOpenKeyExW(HKEY_CURRENT_USER, u"Nothing", 0, KEY_READ, &key);
        // With the fixture's root back in place, the next store call opens system.db again. That
        // is how a test gets the store to notice new contents, a new file mode or an older schema
        // version.
        kelv::testhooks::SetRoot(root());
    }
    std::string StorePath() const { return root() + "/system.db"; }
    // Adds a printer of the store's driver that keeps its printed jobs.
    void AddKeepingPrinter(const std::u16string& name) {
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name.c_str());
        info.pDriverName = const_cast<LPWSTR>(u"Store Driver");
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        // This attribute is what sets these printers apart from the one Populate adds, whose
        // attributes stay zero and which therefore does not keep its printed jobs.
        info.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(added, nullptr);
        ClosePrinter(added);
    }
    // Runs `sql` on the store file with SQLite itself, past the store (released first),
    // appending the rows' values to `rows`, each followed by ';'.
    void Exec(const std::string& sql, std::string* rows = nullptr) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
        // SQLite calls this once per result row. It has to be a plain function pointer, so the
        // lambda captures nothing and the target string arrives through the void pointer. Queries
        // must select columns without NULLs, as SQLite hands those over as null pointers.
        // Returning 0 lets the query go on; two rows holding c and d give "c;d;".
        int (*collect)(void*, int, char**, char**) = [](void* out, int n, char** values, char**) {
            for (int i = 0; i < n; ++i) *static_cast<std::string*>(out) += std::string(values[i]) + ";";
            return 0;
        };
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), rows ? collect : nullptr, rows, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

// Every kind of call a broken store answers with the same code.
void ExpectAllCallsFail(DWORD error) {
    // Registry calls return their error code, while spooler calls return FALSE and leave the code
    // in GetLastError, so the two kinds are checked differently.
    HKEY key = nullptr;
    EXPECT_EQ(static_cast<DWORD>(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_READ, &key)),
              error);
    EXPECT_EQ(static_cast<DWORD>(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr)),
              error);
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    EXPECT_EQ(GetLastError(), error);
    DWORD needed = 0, returned = 0;
    // A call with no buffer is the usual size query, which also returns FALSE when there is
    // something to list. Only the error code below tells a broken store from
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), error);
}

TEST_F(StoreFileTest, AFileThatIsNotADatabaseIsAnsweredAndKept) {
    // The text is 5034 bytes long, well beyond SQLite's 100-byte header, so the file is refused
    // for what it contains and not for being too short.
    const std::string garbage = "This is a letter, not a database. " + std::string(5000, 'x');
    WriteHostFile("system.db", garbage);
    ExpectAllCallsFail(ERROR_BADDB);
    EXPECT_EQ(ReadHostFile("system.db"), garbage);
}

TEST_F(StoreFileTest, ADamagedDatabaseIsAnsweredAndKept) {
    Populate();
    Release();
    std::string bytes = ReadHostFile("system.db");
    // The damage starts at offset 4096, so a size above 8192 guarantees that more than 4096 bytes
    // get overwritten. At i = 4096 the product 28672 has a zero low byte and the byte becomes
    // 0xA5; at 4097 the low byte is 7 and it becomes 0xA2.
    ASSERT_GT(bytes.size(), 8192u);
    // Scribble over every page after the first: the header still says SQLite.
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
    WriteHostFile("system.db", bytes);
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_READ, &key);
    // Either code passes, since the damage may be noticed while opening the file or only while
    // reading a table. The printer call below is judged on its own and need not give the same code
    // as the registry call.
    EXPECT_TRUE(rc == ERROR_REGISTRY_CORRUPT || rc == ERROR_BADDB) << rc;
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    EXPECT_TRUE(GetLastError() == ERROR_REGISTRY_CORRUPT || GetLastError() == ERROR_BADDB) << GetLastError();
    // The connection is dropped before comparing, so that anything it would still write on closing
    // is in the file when the bytes are read.
    Release();
    EXPECT_EQ(ReadHostFile("system.db"), bytes);
}

TEST_F(StoreFileTest, AReadOnlyStoreIsReadButNotWritten) {
    Populate();
    Release();
    ASSERT_EQ(chmod(StorePath().c_str(), 0444), 0);
    const std::string before = ReadHostFile("system.db");
    HKEY key = nullptr;
    // Opening with full access must succeed even though the file cannot be written. The refusals
    // below then come from the store file and not from missing rights on the handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Answer", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    // The 7 serves twice: it is the value whose write must be refused, and it replaces the 42 just
    // read, so the later check for 42 proves that GetPrinterDataW really filled the variable.
    value = 7;
    EXPECT_EQ(RegSetValueExW(key, u"Answer", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all));
    DWORD needed = 0;
    EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Data"), nullptr, reinterpret_cast<BYTE*>(&value),
                              4, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(
        SetPrinterDataW(printer, const_cast<LPWSTR>(u"Data"), REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
        static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(printer);
    Release();
    EXPECT_EQ(ReadHostFile("system.db"), before);
}

// One writer process: rewrites the shared values with whole-value patterns, adds
// values of its own, and checks every shared value it reads is whole.
int Writer(int writer, int rounds) {
    // Faults are counted and returned because this runs in a forked child, where a failed gtest
    // expectation would not reach the parent. Setup failures return 100 or 101, which the caller's
    // cap of 99 folds into one exit status, so the status shows that something failed but not
    // what.
    int faults = 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Two", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 100;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all)) return 101;
    std::vector<uint8_t> value(kValueSize);
    std::vector<uint8_t> read(kValueSize);
    // A read is whole when it has the full length and all its bytes match the first. Which
    // writer's pattern it holds does not matter, since the other process may have written in
    // between.
    auto whole = [&](const std::vector<uint8_t>& v, DWORD size) {
        if (size != kValueSize) return false;
        for (uint8_t b : v)
            if (b != v[0]) return false;
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        // Writer 0 uses the bytes 0 to 99 and writer 1 the bytes 100 to 199, so the two ranges
        // never overlap and still fit in a byte. In round 149 writer 1 fills the value with 149,
        // writer 0 with 49.
        std::fill(value.begin(), value.end(), static_cast<uint8_t>(writer * 100 + i % 100));
        // Names such as A0 or B149 belong to one writer alone and hold the round number, so the
        // parent can later tell exactly which write went missing.
        std::u16string own = (writer ? u"B" : u"A") + kelv::testing::U16(std::to_string(i));
        DWORD number = static_cast<DWORD>(i);
        if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"Shared"), REG_BINARY, value.data(), kValueSize) !=
            0)
            ++faults;
        if (SetPrinterDataW(printer, own.data(), REG_DWORD, reinterpret_cast<BYTE*>(&number), 4) != 0)
            ++faults;
        if (RegSetValueExW(key, u"Shared", 0, REG_BINARY, value.data(), kValueSize) != 0) ++faults;
        if (RegSetValueExW(key, own.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4) != 0)
            ++faults;
        HKEY sub = nullptr;
        // Both writers keep creating the same seven subkeys, Sub0 to Sub6. From the second time on
        // the call must open the existing key and still succeed.
        std::u16string shared_key = u"Sub" + kelv::testing::U16(std::to_string(i % 7));
        if (RegCreateKeyExW(key, shared_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) !=
            0)
            ++faults;
        else
            RegCloseKey(sub);
        DWORD needed = 0;
        if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"Shared"), nullptr, read.data(), kValueSize,
                            &needed) != 0 ||
            !whole(read, needed))
            ++faults;
        // The size is both input and output: it gives the room in the buffer and comes back as the
        // length read, so it is set again in every round.
        DWORD size = kValueSize;
        if (RegQueryValueExW(key, u"Shared", nullptr, nullptr, read.data(), &size) != 0 || !whole(read, size))
            ++faults;
    }
    ClosePrinter(printer);
    RegCloseKey(key);
    return faults;
}

TEST_F(StoreFileTest, TwoWritersLoseNothingAndNeverReadATornValue) {
    constexpr int kRounds = 150;
    Populate();
    Release();  // a connection must not cross fork()
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        // _exit ends the child without running the parent's exit handlers or the fixture's
        // teardown, which would act on files still in use. The cap matters because an exit status
        // keeps just 8 bits: 256 faults would otherwise read as 0.
        if (children[w] == 0) _exit(std::min(Writer(w, kRounds), 99));
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "faults seen by a writer";
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Two", 0, KEY_READ, &key), ERROR_SUCCESS);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kRounds; ++i) {
            std::u16string own = (w ? u"B" : u"A") + kelv::testing::U16(std::to_string(i));
            // 999 lies outside the round numbers 0 to 149, so a call that reports success without
            // filling in the number is caught.
            DWORD number = 999, size = 4, needed = 0;
            ASSERT_EQ(
                RegQueryValueExW(key, own.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
                ERROR_SUCCESS);
            EXPECT_EQ(number, static_cast<DWORD>(i));
            number = 999;
            ASSERT_EQ(
                GetPrinterDataW(printer, own.data(), nullptr, reinterpret_cast<BYTE*>(&number), 4, &needed),
                static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(number, static_cast<DWORD>(i));
        }
    }
    DWORD sub_keys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 7u);
    // Two writers with 150 values of their own make 300, and the one Shared value makes 301. A
    // higher count would mean a name was stored twice, a lower one that a value was lost.
    EXPECT_EQ(values, 2u * kRounds + 1);
    RegCloseKey(key);
    ClosePrinter(printer);
}

// Populate is left out on purpose: the test body makes no store call before forking, so the
// children race to create the file and its tables as well as the key.
TEST_F(StoreFileTest, ProcessesMakingANewStoreAtOnceAllSucceed) {
    constexpr int kProcesses = 4;
    constexpr int kRounds = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int faults = 0;
            for (int i = 0; i < kRounds; ++i) {
                HKEY key = nullptr;
                LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Made", 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr);
                if (rc != ERROR_SUCCESS) {
                    std::fprintf(stderr, "process %d: RegCreateKeyExW answered %d\n", p,
                                 static_cast<int>(rc));
                    ++faults;
                    continue;
                }
                // Process 0 writes the names 0 to 19, process 1 the names 100 to 119, and so on up
                // to 319. The ranges stay apart as long as kRounds is at most 100, and the final
                // count of 4 * 20 = 80 depends on that.
                std::u16string name = kelv::testing::U16(std::to_string(p * 100 + i));
                DWORD value = static_cast<DWORD>(p);
                rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
                if (rc != ERROR_SUCCESS) {
                    std::fprintf(stderr, "process %d: RegSetValueExW answered %d\n", p, static_cast<int>(rc));
                    ++faults;
                }
                RegCloseKey(key);
            }
            _exit(std::min(faults, 99));
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Made", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kProcesses * kRounds));
    RegCloseKey(key);
}

// The printer's store generation; fails the test when it cannot be read.
ULONGLONG Generation(HANDLE printer) {
    // A failed read is recorded but does not stop the test, and the caller then gets 0.
    ULONGLONG generation = 0;
    EXPECT_TRUE(kelv::platform::GetPrinterStoreGeneration(printer, &generation)) << GetLastError();
    return generation;
}

HANDLE OpenForAdmin() {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // Callers must check for null, the answer when the printer cannot be opened with full access.
    return OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all) ? printer : nullptr;
}

// What another process changes, and whether the counter moves with it. Each answers 0
// when its change was made.
int SetData() {
    HANDLE printer = OpenForAdmin();
    DWORD value = 7;
    return printer && SetPrinterDataW(printer, const_cast<LPWSTR>(u"Data"), REG_DWORD,
                                      reinterpret_cast<BYTE*>(&value), 4) == ERROR_SUCCESS
               ? 0
               : 1;
}
int DeleteData() {
    // This needs Data to exist, so it has to run after Populate or SetData and cannot succeed
    // twice in a row.
    HANDLE printer = OpenForAdmin();
    return printer && DeletePrinterDataW(printer, const_cast<LPWSTR>(u"Data")) == ERROR_SUCCESS ? 0 : 1;
}
int SetUserValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
    DWORD value = 43;
    const LONG rc = RegSetValueExW(key, u"Answer", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : 1;
}
int AddForm() {
    HANDLE server = nullptr;
    // A null printer name opens the print server itself, which is the handle a form is added
    // through. Form sizes are in thousandths of a millimetre, so this one is 100 by 150 mm,
    // printable to its edges.
    if (!OpenPrinterW(nullptr, &server, nullptr)) return 1;
    FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Card"), SIZEL{100000, 150000}, RECTL{0, 0, 100000, 150000}};
    return AddFormW(server, 1, reinterpret_cast<LPBYTE>(&form)) ? 0 : 1;
}
int PrintJob() {
    HANDLE printer = OpenForAdmin();
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(u"C:\\job.prn"), nullptr};
    DWORD written = 0;
    char bytes[] = "page";
    // The calls must come in this order, and the chain stops at the first failure.
    // StartDocPrinterW answers a job number, with 0 meaning failure, hence the comparison.
    return printer && StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) != 0 &&
                   StartPagePrinter(printer) && WritePrinter(printer, bytes, 4, &written) &&
                   EndPagePrinter(printer) && EndDocPrinter(printer)
               ? 0
               : 1;
}

TEST_F(StoreFileTest, TheChangeCounterMovesWithEveryChangeOfAnotherProcessButNotWithJobs) {
    Populate();
    HANDLE printer = OpenForAdmin();
    ASSERT_NE(printer, nullptr);
    ULONGLONG before = Generation(printer);
    // Two reads in a row must agree; if reading moved the counter, the rows below could not tell a
    // change from a mere look.
    EXPECT_EQ(Generation(printer), before) << "nothing changed";
    struct Row {
        const char* what;
        int (*change)();
        bool moves;
    };
    // The order counts: the row that deletes the printer data needs it to be there still, and
    // nothing after it does.
    const Row rows[] = {
        {"printer data set", &SetData, true},
        {"printer data deleted", &DeleteData, true},
        {"a user's registry value set", &SetUserValue, true},
        {"a form added", &AddForm, true},
        {"a job printed", &PrintJob, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ChildProcess child([&r](ChildProcess&) { return r.change(); });
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.Wait(), 0) << "the other process could not make its change";
        const ULONGLONG after = Generation(printer);
        // Only a difference is asked for, not a larger number or a step of one. Taking over the
        // new value afterwards judges each row by its own change.
        EXPECT_EQ(after != before, r.moves);
        before = after;
    }
    // This process's own changes move it too.
    DWORD value = 9;
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Own"), REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(Generation(printer), before);
    ClosePrinter(printer);
    // The handle was closed just above, so the counter must be refused with an error and not
    // answered from the old handle.
    ULONGLONG ignored = 0;
    EXPECT_FALSE(kelv::platform::GetPrinterStoreGeneration(printer, &ignored));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A store made before the counter gets it at its next open for writing, and its
// writers (whichever program) move it from then on; opened read-only it has none, and
// readers read afresh.
TEST_F(StoreFileTest, AStoreMadeBeforeTheCounterGetsItWhenOpened) {
    Populate();
    Release();
    auto make_older = [this] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
        std::string drop;
        sqlite3_stmt* triggers = nullptr;
        // The trigger names are read from the schema, so this keeps working when triggers are
        // added or renamed. The drops are gathered in a string and run after the statement is
        // finalized, because SQLite refuses to drop a table while a query is still open on the
        // same connection.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &triggers,
                                     nullptr),
                  SQLITE_OK);
        while (sqlite3_step(triggers) == SQLITE_ROW)
            drop += std::string("DROP TRIGGER ") + reinterpret_cast<const char*>(sqlite3_column_text(triggers, 0)) +
                    ";";
        sqlite3_finalize(triggers);
        drop += "DROP TABLE generation; PRAGMA user_version = 3;";
        EXPECT_EQ(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    make_older();
    // The file turns read-only before the store sees the older version, so the open below cannot
    // add the counter and asking for it must fail.
    ASSERT_EQ(chmod(StorePath().c_str(), 0444), 0);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    ULONGLONG generation = 0;
    EXPECT_FALSE(kelv::platform::GetPrinterStoreGeneration(printer, &generation));
    ClosePrinter(printer);
    // Without this the connection opened on the read-only file could stay in use; letting go of it
    // makes the next call open the file anew, now writable.
    Release();
    ASSERT_EQ(chmod(StorePath().c_str(), 0644), 0);
    printer = OpenForAdmin();
    ASSERT_NE(printer, nullptr);
    const ULONGLONG before = Generation(printer);
    ChildProcess child([](ChildProcess&) { return SetData(); });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_NE(Generation(printer), before);
    ClosePrinter(printer);
}

// A store from before printed jobs left the queue loses, at its next open for writing,
// the printed jobs of the printers that do not keep them, and nothing else.
TEST_F(StoreFileTest, AnOlderStoreLetsGoOfPrintedJobsThatNoPrinterKeeps) {
    Populate();
    AddKeepingPrinter(u"Keeping Printer");
    Release();
    // Two printed jobs and a spooling one of the printer that keeps none, one printed
    // job of the other; then the store as it was made before.
    Exec("INSERT INTO jobs(printer, document, status, pages) SELECT id, 'a', 128, 1 FROM printers WHERE "
         "name = 'Store Printer'; "
         "INSERT INTO jobs(printer, document, status, pages) SELECT id, 'b', 128, 2 FROM printers WHERE "
         "name = 'Store Printer'; "
         "INSERT INTO jobs(printer, document, status, pages) SELECT id, 'c', 8, 0 FROM printers WHERE "
         "name = 'Store Printer'; "
         "INSERT INTO jobs(printer, document, status, pages) SELECT id, 'd', 128, 3 FROM printers WHERE "
         "name = 'Keeping Printer'; "
         "DROP INDEX IF EXISTS jobs_by_state; DROP INDEX IF EXISTS jobs_of_printer; PRAGMA user_version = 4;");
    // Opening the printer is enough to bring the store up to date; nothing else is asked of the
    // handle.
    HANDLE printer = OpenForAdmin();
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    Release();
    std::string rows;
    Exec("SELECT document FROM jobs ORDER BY document", &rows);
    // Jobs a and b are printed and their printer does not keep them, so they go. Job c belongs to
    // the same printer but is still spooling, and d is printed on a printer that keeps its jobs,
    // so both stay.
    EXPECT_EQ(rows, "c;d;");
}

// A print server's printers keep their printed jobs by the thousand: listing the printers,
// each with its count of queued jobs, reads no more of the store than with none kept. A
// store of the version before (jobs found by printer, then state) read a page of the
// history for each printer; it is brought up to date at its next open for writing.
TEST_F(StoreFileTest, ListingThePrintersReadsNoneOfThePrintedHistory) {
    Populate();
    constexpr int kMorePrinters = 40;
    for (int i = 0; i < kMorePrinters; ++i) {
        const std::string number = std::to_string(i);
        AddKeepingPrinter(u"Kept " + std::u16string(number.begin(), number.end()));
        // A failed assertion inside the helper only leaves the helper, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;
    }
    Release();
    // The store's pages a fresh process reads to list the printers: 255 when the listing
    // failed, 254 when the first printer did not show its one queued job.
    auto pages_read = [] {
        // Each measurement runs in a new process, so pages already cached by an open connection
        // cannot hide reads.
        ChildProcess child([](ChildProcess&) {
            auto bytes_read = [] {
                // The rchar line counts the bytes a process gets from read calls, whether they
                // came from disk or from the system's cache, so the result does not depend on how
                // warm that cache is.
                std::ifstream io("/proc/self/io");
                std::string field;
                long long value = -1;
                while (io >> field >> value)
                    if (field == "rchar:") return value;
                return -1LL;
            };
            const long long before = bytes_read();
            DWORD needed = 0, returned = 0;
            (void)EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
            std::vector<BYTE> buffer(needed);
            if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned) ||
                returned != kMorePrinters + 1)
                return 255;
            const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
            // The listing is expected to start with the printer Populate added first, which has
            // the one queued job. Once the history is in place, this also checks that printed jobs
            // are not counted.
            if (printers[0].cJobs != 1) return 254;
            // The number travels as an exit status, so it is capped at 253 to keep 254 and 255
            // free for the failures. Reading 40960 bytes, for example, gives 10.
            return static_cast<int>(std::min(253LL, (bytes_read() - before) / 4096));
        });
        return child.Wait();
    };
    Exec("INSERT INTO jobs(printer, document, status, pages) SELECT id, 'queued', 8, 0 FROM printers WHERE "
         "name = 'Store Printer'");
    const int without = pages_read();
    // This rules out both failure codes and a capped count, against which the comparisons below
    // would prove nothing.
    ASSERT_LT(without, 253);
    // 500 printed jobs kept by each printer, and the store then as the version before made it.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
         "INSERT INTO jobs(printer, document, status, pages) SELECT printers.id, 'kept', 128, 1 "
         "FROM printers, n");
    // The 41 printers now hold 500 printed jobs each, 20500 in all. Four pages of slack allow for
    // a slightly deeper file, while one extra page for each printer would add about 41 and fail.
    EXPECT_LE(pages_read(), without + 4);
    // These drops have no IF EXISTS, so the test also fails if a current store lacks either index.
    Exec("DROP INDEX jobs_by_state; DROP INDEX jobs_of_printer; "
         "CREATE INDEX jobs_by_printer ON jobs(printer, status); PRAGMA user_version = 6");
    HANDLE admin = OpenForAdmin();
    ASSERT_NE(admin, nullptr);
    ClosePrinter(admin);
    // The upgraded file must be whole on disk, and this process must hold no connection to it,
    // before the next child is started to measure.
    Release();
    EXPECT_LE(pages_read(), without + 4);
}

}  // namespace
