// The document monitor binding against the installed monitor double: what it loads,
// which calls it makes in which order, the records' bytes and the reference count.
#include "settings/monitor/pravik_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "settings/services/module_test_support.h"
#include "testing/pravik_install.h"

namespace kelv::settings {
namespace {

using kelv::testing::U8;

// Shifts out the lowest byte first, so the text matches the records' little-endian fields whatever
// the host's byte order: 608 (0x260) becomes 60 02 00 00.
std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}
// Pads with NULs to the field's full width, which is how the records are zero-filled. A text
// longer than the field would be cut without notice, so the expected records are built only from
// texts that fit.
std::string Field(const std::string& text, size_t size) {
    std::string out = text;
    out.resize(size, '\0');
    return out;
}
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a plain char of 0x80 or more can be negative, and the
    // shift would then index before the digit table.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// 2026-12-15 10:00:30 and 10:00:00, in seconds since 1970.
constexpr uint32_t k100030 = 1797328830;
constexpr uint32_t k100000 = 1797328800;

// Sets only the time of day. The date must stay in step with k100030 and k100000, which are this
// day's seconds since 1970; the fields not set here stay zero.
void FixClock(WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 15;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    kelv::testhooks::SetFixedClock(t, 0);
}

// Gives every test an installed monitor double, captured debug output and a clock at 10:00:30, and
// afterwards demands that no reference is left. The binding under test is process-wide, so a
// client left open by one test would still be counted in the next one run in the same process.
class PravikTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body but still
        // runs TearDown.
        ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
        kelv::testhooks::CaptureDebugOutput(true);
        FixClock(10, 0, 30);
    }
    void TearDown() override {
        EXPECT_EQ(GetPravikReferenceCount(), 0);
        (void)kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        // Environment variables outlive the test object, so a failure or an id forced by one test
        // has to be removed before the next.
        for (const char* v : {"KELV_DOUBLE_FAIL", "KELV_PRAVIK_CLIENT_ID", "KELV_PRAVIK_JOB_ID"}) unsetenv(v);
        ModuleFixture::TearDown();
    }

    // The monitor's calls since the last look, each line without its prefix.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        // Taking the output also empties it. Each call therefore returns only what was logged
        // since the previous one, and a bare call serves to discard lines a later check must not
        // see.
        for (const std::u16string& line : kelv::testhooks::TakeDebugOutput()) {
            std::string text = U8(line);
            // Keeps only lines that start with the prefix; 8 is the length of "pravik: ".
            if (text.rfind("pravik: ", 0) == 0) calls.push_back(text.substr(8));
        }
        return calls;
    }
    // GetModuleHandleW adds no reference to the module, so asking does not itself keep the library
    // loaded.
    static bool LibraryLoaded() { return GetModuleHandleW(u"qltapi.dll") != nullptr; }

    // All texts are string literals, so the pointers in the returned copy stay valid. The delay
    // fields keep their zero defaults.
    static PravikJobDescription PrintJob() {
        PravikJobDescription job;
        job.kind = 0;
        job.printFlag = 1;
        job.jobKind = kPravikJobPrint;
        job.portName = "IP_10.0.0.7";
        job.documentName = "report.txt";
        job.jobType = "Normal print";
        job.printerName = "Kelv C300";
        job.userName = "anna";
        return job;
    }
    static PravikJobDescription FaxJob() {
        PravikJobDescription job = PrintJob();
        job.kind = 1;
        job.printFlag = 0;
        job.jobKind = kPravikJobFax;
        // A fax is registered without a job type, whereas a print job lacking one is refused with
        // kPravikMissingArgument.
        job.jobType = nullptr;
        job.faxRecipient = "Berg";
        job.faxNumber = "0301234";
        return job;
    }
};

// Yields the first 600 of the header's 608 bytes: 16 for the four numbers, then 260 + 256 + 64 +
// 4. The last eight hold the address of the destination array, which differs from run to run and
// is left out of the comparison.
std::string ExpectedHeader(const PravikJobDescription& job) {
    return Le32(608) + Le32(1) + Le32(3) + Le32(11) + Field(job.portName, 260) + Field(job.printerName, 256) +
           Field(job.userName, 64) + Le32(0);
}

// Builds all 812 bytes in field order, with job_id being the monitor's part alone, without the
// client id and dot. A print job has empty fax fields; a fax has a zero print flag and an empty
// job type, whatever the description says. The conditionals also keep a null text from reaching
// std::string, which must not be built from one.
std::string ExpectedDestination(const PravikJobDescription& job, const std::string& job_id, uint32_t time,
                                uint32_t delay) {
    const bool fax = job.kind == 1;
    return Le32(812) + Le32(job.jobKind) + Le32(time) + Field(job.portName, 260) + Field(job_id, 64) +
           Field(job.documentName, 260) + Field(fax ? job.faxRecipient : "", 32) +
           Field(fax ? job.faxNumber : "", 32) + Le32(fax ? 0 : job.printFlag) + Le32(delay) +
           std::string(64, '\0') + Field(fax ? "" : job.jobType, 80);
}

TEST_F(PravikTest, RegistersAndLaunchesAPrintJobInTheMonitorsOrder) {
    const PravikJobDescription job = PrintJob();
    HANDLE client = nullptr;
    char job_id[48] = {};
    ASSERT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikRegistered);
    // The caller's id is the client id, a dot and the job id, while the destination record below
    // carries only "J1001".
    EXPECT_STREQ(job_id, "K7C.J1001");
    EXPECT_EQ(GetPravikReferenceCount(), 1);
    const std::string h = std::to_string(reinterpret_cast<uintptr_t>(client));
    // Comparing the whole list fixes the order as well as the content: initialise, client id, job
    // id, then the data. An additional or missing call fails too.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "QltInitializePravik 0", "QltCreateClientId " + h, "QltCreateJobId " + h,
                           "QltSetQltDataEx " + h + " header=" + Hex(ExpectedHeader(job)) +
                               " dest0=" + Hex(ExpectedDestination(job, "J1001", k100030, 0))}));
    // Launching also gives up the client's reference, so no ReleasePravikClient may follow; the
    // next checks see the count at 0 and the library gone.
    EXPECT_EQ(LaunchPravik(client), kPravikRegistered);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"QltExecPravik " + h, "QltUnInitializePravik " + h}));
    EXPECT_EQ(GetPravikReferenceCount(), 0);
    EXPECT_FALSE(LibraryLoaded());
}

// Every job kind of the monitor's table, with the delay rule under the fixed clock.
TEST_F(PravikTest, JobKindsReachTheMonitorByteExact) {
    // Rows are filled by position, and the clock's second comes before its minute: "30, 0, 10, 5"
    // would mean a clock at 10:00:30 and a job requested for 10:05. The last two fields are the
    // expected registration time and delay.
    struct Case {
        const char* name;
        bool fax;
        uint16_t job_kind;
        uint32_t print_flag;
        WORD clock_second, clock_minute;
        BYTE hour, minute;
        uint32_t time, delay;
    };
    // Only kind 5 sends a delay. Requested for 10:00 at 10:00:30 it is 36000 - 36030 + 86400 =
    // 86370; for 10:05 at 10:00:00 it is 300; for the current second it is a full day, 86400. The
    // delayed fax is given the same 10:05 but its delay field stays 0.
    const Case cases[] = {
        {"print", false, 0, 1, 30, 0, 0, 0, k100030, 0},
        {"fax", true, 1, 0, 30, 0, 0, 0, k100030, 0},
        {"secure", false, 3, 0, 30, 0, 0, 0, k100030, 0},
        {"hold", false, 4, 1, 30, 0, 0, 0, k100030, 0},
        {"delayed, time passed by 30 s", false, 5, 1, 30, 0, 10, 0, k100030, 86370},
        {"delayed, five minutes ahead", false, 5, 1, 0, 0, 10, 5, k100000, 300},
        {"delayed, requested now", false, 5, 1, 0, 0, 10, 0, k100000, 86400},
        {"delayed fax (no delay sent)", true, 6, 0, 0, 0, 10, 5, k100000, 0},
        {"form registration", false, 8, 0, 30, 0, 0, 0, k100030, 0},
        {"stored", false, 9, 1, 30, 0, 0, 0, k100030, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixClock(10, c.clock_minute, c.clock_second);
        PravikJobDescription job = c.fax ? FaxJob() : PrintJob();
        job.jobKind = c.job_kind;
        job.printFlag = c.print_flag;
        job.delayHour = c.hour;
        job.delayMinute = c.minute;
        // A fixed job id makes the expected record the same in every round, independent of how
        // many jobs were registered before.
        setenv("KELV_PRAVIK_JOB_ID", "J77", 1);
        HANDLE client = nullptr;
        char job_id[48] = {};
        ASSERT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikRegistered);
        const std::vector<std::string> calls = Calls();
        // Must be fatal, because the data call is read from index 3 below: initialise, client id,
        // job id, data.
        ASSERT_EQ(calls.size(), 4u);
        const std::string data = calls[3];
        const size_t at = data.find(" dest0=");
        ASSERT_NE(at, std::string::npos);
        // Skips the 7 characters of " dest0=" and compares everything behind them, so surplus
        // bytes fail as well.
        EXPECT_EQ(data.substr(at + 7), Hex(ExpectedDestination(job, "J77", c.time, c.delay)));
        // Releasing logs one more call, which is discarded next so that the following round again
        // counts exactly four.
        EXPECT_EQ(ReleasePravikClient(client), 1);
        (void)Calls();
    }
}

TEST_F(PravikTest, DelayIsAlwaysIntoTheFuture) {
    EXPECT_EQ(PravikDelaySeconds(10, 0, 36030), 86370u);
    EXPECT_EQ(PravikDelaySeconds(10, 5, 36000), 300u);
    EXPECT_EQ(PravikDelaySeconds(0, 0, 0), 86400u);
    // The request lies 59 seconds back: 86340 - 86399 + 86400 = 86341. The line before shows that
    // an equal time gives a whole day and not 0.
    EXPECT_EQ(PravikDelaySeconds(23, 59, 86399), 86341u);
}

TEST_F(PravikTest, MonitorWithoutExtendedCallGetsTheOlderForm) {
    // With the extended call hidden, registration still succeeds but hands over the V1 records
    // through QltSetQltData.
    kelv::testhooks::HideExport("qltapi.dll", "QltSetQltDataEx");
    const PravikJobDescription job = FaxJob();
    PravikJobDescription delayed = job;
    delayed.jobKind = kPravikJobDelayedFax;
    const PravikJobDescription* jobs[] = {&job, &delayed};
    for (const PravikJobDescription* j : jobs) {
        HANDLE client = nullptr;
        char job_id[48] = {};
        ASSERT_EQ(RegisterPravikJob(&client, job_id, j), kPravikRegistered);
        const std::vector<std::string> calls = Calls();
        ASSERT_EQ(calls.size(), 4u);
        const std::string h = std::to_string(reinterpret_cast<uintptr_t>(client));
        // The 528 bytes before the V1 header's address field: 12 for the three numbers, then 260 +
        // 256. There is no user name in this form, and the kind is 2 for both faxes.
        const std::string header =
            Le32(1) + Le32(2) + Le32(11) + Field(j->portName, 260) + Field(j->printerName, 256);
        // The V1 record, 660 bytes, has no job kind; the delayed fax differs from the plain one
        // only by a flag of 1. substr(4) drops "K7C.", so it relies on a client id of three
        // characters.
        const std::string destination = Le32(660) + Le32(j == &delayed ? 1 : 0) + Le32(k100030) +
                                        Field(j->portName, 260) + Field(std::string(job_id).substr(4), 64) +
                                        Field(j->documentName, 260) + Field(j->faxRecipient, 32) +
                                        Field(j->faxNumber, 32);
        EXPECT_EQ(calls[3],
                  "QltSetQltData " + h + " header=" + Hex(header) + " follows dest0=" + Hex(destination));
        EXPECT_EQ(LaunchPravik(client), kPravikRegistered);
        (void)Calls();
    }
}

// The length limit applies to the joined id, which can be known only after the monitor has
// supplied both parts. Unlike an overlong description, this failure therefore happens with a
// client open, which has to be released again.
TEST_F(PravikTest, MonitorIdsAreReadWithinTheirFieldAndJoinedBeforeTheLengthTest) {
    struct Case {
        const char* client;
        const char* job;
        int result;
    };
    const std::string c40(40, 'c');
    // The 48-byte buffer must also hold the terminating NUL, so 47 characters are the longest id
    // accepted.
    const Case cases[] = {
        {c40.c_str(), "1234567", kPravikTextTooLong},  // 40 + 1 + 7 = 48
        {c40.c_str(), "123456", kPravikRegistered},    // 47
        {"K7C", "unterminated", kPravikUnavailable},   // 64 bytes and no end
        {"unterminated", "J1", kPravikUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + "." + c.job);
        setenv("KELV_PRAVIK_CLIENT_ID", c.client, 1);
        setenv("KELV_PRAVIK_JOB_ID", c.job, 1);
        const PravikJobDescription job = PrintJob();
        HANDLE client = nullptr;
        char job_id[48];
        // The filler makes a write to the caller's buffer visible; a zeroed buffer would not show
        // an empty string being stored.
        std::memset(job_id, '#', sizeof job_id);
        ASSERT_EQ(RegisterPravikJob(&client, job_id, &job), c.result);
        if (c.result == kPravikRegistered) {
            EXPECT_EQ(std::string(job_id), std::string(c.client) + "." + c.job);
            EXPECT_EQ(ReleasePravikClient(client), 1);
            (void)Calls();
        } else {
            // On failure the caller's handle stays null, as the client has already been released
            // inside the call and must not be released again.
            EXPECT_EQ(client, nullptr);
            EXPECT_EQ(job_id[0], '#');  // nothing written
            EXPECT_EQ(Calls().back().rfind("QltUnInitializePravik", 0), 0u);
        }
        EXPECT_EQ(GetPravikReferenceCount(), 0);
    }
}

TEST_F(PravikTest, DescriptionsAreCheckedBeforeTheMonitorIsAsked) {
    const std::string s260(260, 'p'), s259(259, 'p'), s64(64, 'u'), s80(80, 't'), s32(32, 'f');
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture the long texts and receive them
        // as an array instead.
        void (*change)(PravikJobDescription*, const std::string*);
        int result;
    };
    // The cases address these by index: 0 is 260 characters, 1 is 259, 2 is 64, 3 is 80 and 4 is
    // 32. Each one used leaves no room for the NUL in its field; 259 is for the printer name,
    // whose field has 256 bytes.
    const std::string texts[] = {s260, s259, s64, s80, s32};
    const Case cases[] = {
        {"no port", [](PravikJobDescription* j, const std::string*) { j->portName = nullptr; }, 6},
        {"no user", [](PravikJobDescription* j, const std::string*) { j->userName = nullptr; }, 6},
        {"print without job type", [](PravikJobDescription* j, const std::string*) { j->jobType = nullptr; },
         6},
        {"fax without number",
         [](PravikJobDescription* j, const std::string*) {
             // The recipient is set so that the missing number is the only reason left for the
             // refusal.
             j->kind = 1;
             j->faxRecipient = "x";
         },
         6},
        {"kind 2", [](PravikJobDescription* j, const std::string*) { j->kind = 2; }, 7},
        {"port of 260", [](PravikJobDescription* j, const std::string* t) { j->portName = t[0].c_str(); }, 5},
        {"document of 260",
         [](PravikJobDescription* j, const std::string* t) { j->documentName = t[0].c_str(); }, 5},
        {"printer of 259",
         [](PravikJobDescription* j, const std::string* t) { j->printerName = t[1].c_str(); }, 5},
        {"user of 64", [](PravikJobDescription* j, const std::string* t) { j->userName = t[2].c_str(); }, 5},
        {"job type of 80", [](PravikJobDescription* j, const std::string* t) { j->jobType = t[3].c_str(); },
         5},
        {"fax name of 32",
         [](PravikJobDescription* j, const std::string* t) {
             j->kind = 1;
             j->faxRecipient = t[4].c_str();
             j->faxNumber = "1";
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PravikJobDescription job = PrintJob();
        c.change(&job, texts);
        HANDLE client = nullptr;
        char job_id[48] = {};
        EXPECT_EQ(RegisterPravikJob(&client, job_id, &job), c.result);
        // Not even the initialise call may appear, so a bad description is refused before a client
        // is opened.
        EXPECT_TRUE(Calls().empty());
    }
    // At the limits the job is taken.
    PravikJobDescription job = PrintJob();
    // One character less than each field's size, so that text and NUL fill it exactly: 259 of 260,
    // 63 of 64, 79 of 80.
    const std::string port(259, 'p'), user(63, 'u'), type(79, 't');
    job.portName = port.c_str();
    job.userName = user.c_str();
    job.jobType = type.c_str();
    HANDLE client = nullptr;
    char job_id[48] = {};
    ASSERT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikRegistered);
    EXPECT_EQ(ReleasePravikClient(client), 1);
}

TEST_F(PravikTest, NoKeyOrNoAbsoluteLibraryPathLoadsNothing) {
    kelv::testing::UninstallPravik();
    EXPECT_FALSE(ProbePravikClient());
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_TRUE(Calls().empty());

    // A bare name would be searched for: refused. So is a library beside a missing program.
    for (const char* library : {"QltApi.dll", "Kaldo\\Pravik\\QltApi.dll"}) {
        SCOPED_TRACE(library);
        ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut(), library));
        // Puts a real copy in the system directory, where a search for the bare name could find
        // it. Without it, the load could fail merely because nothing was there.
        WriteHostFile("c/Windows/System32/libqltapi.so",
                      ReadHostFile("c/Program Files (x86)/Kaldo/Pravik/libqltapi.so"));
        LONG error = 1;
        EXPECT_EQ(LoadPravikClient(0, &error), nullptr);
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_TRUE(Calls().empty());
    }
    // Restores a valid absolute library path first, so that the removed program is the only thing
    // wrong in the next probe.
    ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
    std::filesystem::remove(std::filesystem::path(root()) / "c/Program Files (x86)/Kaldo/Pravik/Pravik.exe");
    EXPECT_FALSE(ProbePravikClient());
    EXPECT_FALSE(LibraryLoaded());

    HANDLE client = nullptr;
    char job_id[48] = {};
    const PravikJobDescription job = PrintJob();
    EXPECT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikUnavailable);
    // With nothing loaded, the handle's value does not matter: the result is 0, where a release
    // that gave up a reference returns 1.
    EXPECT_EQ(ReleasePravikClient(reinterpret_cast<HANDLE>(1)), 0);  // never below 0
    EXPECT_EQ(GetPravikReferenceCount(), 0);
}

TEST_F(PravikTest, ProbeInitialisesAndReleases) {
    EXPECT_TRUE(ProbePravikClient());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"QltInitializePravik 0", "QltUnInitializePravik 1"}));
    EXPECT_FALSE(LibraryLoaded());
    setenv("KELV_DOUBLE_FAIL", "QltInitializePravik", 1);
    EXPECT_FALSE(ProbePravikClient());
    // A client that was never initialised must not be uninitialised, yet the library loaded for
    // the attempt still has to go.
    EXPECT_EQ(Calls(), std::vector<std::string>{"QltInitializePravik 0"});
    EXPECT_FALSE(LibraryLoaded());
}

TEST_F(PravikTest, MissingRequiredExportUnloadsTheLibrary) {
    // Exports are checked before the first call into the library, hence the specific error and the
    // empty call list below.
    kelv::testhooks::HideExport("qltapi.dll", "QltExecPravik");
    LONG error = 0;
    EXPECT_EQ(LoadPravikClient(0, &error), nullptr);
    EXPECT_EQ(error, kPravikIncompleteLibrary);
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_TRUE(Calls().empty());
    // The optional exports may be missing.
    kelv::testhooks::ClearHiddenExports();
    kelv::testhooks::HideExport("qltapi.dll", "QltExecPravikWithStatus");
    HANDLE client = LoadPravikClient(0, &error);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(ReleasePravikClient(client), 1);
}

TEST_F(PravikTest, MonitorFailuresReleaseTheClient) {
    const PravikJobDescription job = PrintJob();
    // Fails each step after initialisation in turn. Whichever one breaks, the last call must be
    // the uninitialise and the count must return to 0.
    for (const char* failing : {"QltCreateClientId", "QltCreateJobId", "QltSetQltDataEx"}) {
        SCOPED_TRACE(failing);
        setenv("KELV_DOUBLE_FAIL", failing, 1);
        HANDLE client = nullptr;
        char job_id[48] = {};
        EXPECT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikUnavailable);
        EXPECT_EQ(Calls().back(), "QltUnInitializePravik 1");
        EXPECT_EQ(GetPravikReferenceCount(), 0);
    }
    // The job went to the monitor but could not be started: released, 3.
    setenv("KELV_DOUBLE_FAIL", "QltExecPravik", 1);
    HANDLE client = nullptr;
    char job_id[48] = {};
    ASSERT_EQ(RegisterPravikJob(&client, job_id, &job), kPravikRegistered);
    (void)Calls();
    // The reference is given up even when the launch fails, so the caller must not release the
    // client after either result.
    EXPECT_EQ(LaunchPravik(client), kPravikUnavailable);
    EXPECT_EQ(Calls().back(), "QltUnInitializePravik 1");
    EXPECT_EQ(LaunchPravik(nullptr), kPravikMissingArgument);
}

// Runs 100 acquire and release pairs across four threads. The count can drop to 0 and rise again
// at any moment, so loading and unloading must happen under the same lock as the counting.
TEST_F(PravikTest, ClientsOfManyThreadsShareOneLibrary) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) {
                HANDLE client = AcquirePravikClient(0);
                // Only an acquired client is released; releasing after a failed acquire could take
                // away another thread's reference.
                if (client != nullptr) (void)ReleasePravikClient(client);
            }
        });
    // The count and the module are meaningful only once all threads have finished.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(GetPravikReferenceCount(), 0);
    EXPECT_FALSE(LibraryLoaded());
}

}  // namespace
}  // namespace kelv::settings
