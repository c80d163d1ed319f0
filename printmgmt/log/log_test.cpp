// The logging framework: levels, the exact line format and its 1024-character cut,
// root propagation, the manager's lookups, file rotation and concurrent writers.
#include "printmgmt/log/log.h"
#include "printmgmt/base/fresh_process_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_result.h"
#include "testing/root_fixture.h"
#include "win/kernel.h"

namespace kelv::pm {
namespace {

// An output that keeps what it is given (owned by the test).
class CaptureOutput final : public ILogOutput {
  public:
    // Only the pointer to the name is kept, so the text must outlive the object; the callers pass
    // string literals. A nonzero answer turns the object into a failing output, as -7 does in
    // LogAnswersTheLastFailingOutput.
    explicit CaptureOutput(const char* name = "capture", int answer = 0) : name_(name), answer_(answer) {}
    // The comma expression first nulls the caller's pointer and then returns -4, the value of
    // kLogNoInterface. It writes through out unchecked, so out must not be null.
    int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return -5; }
    // Does nothing because the object belongs to the test, often on its stack, so a destroy call
    // must not free it.
    void destroy() override {}
    const char* kind() override { return "capture"; }
    const char* name() override { return name_; }
    int write(const char* line) override {
        // Copies the text, so the captured line stays readable after the caller's buffer is reused
        // or gone.
        lines.emplace_back(line);
        return answer_;
    }
    // One entry per write, in call order. No lock guards it, so an object of this class may serve
    // only one thread at a time; the two-thread test attaches a file output instead.
    std::vector<std::string> lines;

  private:
    const char* name_;
    int answer_;
};

// An output that lives as long as the process (held from a static, so it is no leak).
CaptureOutput& KeptForTheProcess(const char* name) {
    // The vector holds pointers, so when it grows it moves only those and the references handed
    // out earlier stay valid. Each call makes a new object, even for a name used before.
    static auto* kept = new std::vector<CaptureOutput*>();
    kept->push_back(new CaptureOutput(name));
    return *kept->back();
}

// The tests share one process-wide manager, so loggers, outputs and settings made in one test are
// still there in the next. Tests therefore use their own logger and output names, and TearDown
// undoes what would carry over.
class LogTest : public kelv::testing::RootTest {
  protected:
    // The loggers outlive the test: each one this file uses goes back to no outputs,
    // so no later test of the process meets an output that is gone; the root's settings
    // (which every logger takes over) go back to their defaults.
    void TearDown() override {
        // get_logger makes a logger that does not exist yet, so names whose tests have not run in
        // this process do no harm here.
        for (const char* name :
             {"TNV", "a-very-long-logger-name", "answers", "bare", "early", "late", "q", "radix", "socket",
              "temp", "thread-a", "thread-b", "x", "cut", "indent", "levels"})
            Reset(manager().get_logger(name, nullptr));
        ILogger* root = manager().get_logger("All", nullptr);
        // A setting made on the root is passed on to its children, so this one call also switches
        // off loggers that a test set to kLogAll.
        root->set_level(0);
        root->set_header_fields(kHeaderAllFields);
        (void)root->set_radix(10);
        RootTest::TearDown();
    }
    static void Reset(ILogger* logger) {
        void* control = nullptr;
        // ASSERT_EQ returns from the enclosing function, which must therefore be void. A failed
        // query leaves only Reset, before the null pointer could be used.
        ASSERT_EQ(logger->query_interface(kIidLoggerControl, &control), 0);
        // The void pointer must be cast to exactly the interface that was asked for. A cast to
        // another interface of the same object could use the wrong address.
        static_cast<ILoggerControl*>(control)->reset();
    }
    CLogManager& manager() { return *GetLogManager(); }
    // A logger with a capture output and no variable header fields.
    ILogger* quiet_logger(const char* name, CaptureOutput& out, uint32_t mask) {
        ILogger* logger = manager().get_logger(name, nullptr);
        // Outputs are told apart by name and a second one of the same name is ignored with answer
        // 0. If the logger still held another "capture", this call would pass but the lines would
        // go to the old output.
        EXPECT_EQ(logger->attach_output(&out), 0);
        logger->set_level(mask);
        logger->set_header_fields(0);
        return logger;
    }
    static std::string Header(const char* name, const char* tag) {
        char text[128];
        // Builds the prefix of a line with all variable fields switched off. They are blanked but
        // keep their width: 23 + 8 + 8 + 16 characters plus four separators of 2 make 63, and a
        // 7-character tag brings it to 70. "%-16.16s" both pads and cuts the name.
        std::snprintf(text, sizeof text, "%23s, %8s, %8s, %-16.16s, %s", "", "", "", name, tag);
        return text;
    }
};

TEST_F(LogTest, EveryLevelIsOffUntilSet) {
    CaptureOutput out;
    ILogger* logger = manager().get_logger("TNV", nullptr);
    EXPECT_EQ(logger->level(), 0u);
    EXPECT_EQ(logger->log(kLogError, "nothing %d", 1), 0);  // no outputs at all
    // Attaching an output does not switch any level on: the mask is still 0, so each call in the
    // loop answers 0 and writes nothing.
    logger->attach_output(&out);
    for (uint32_t level : {1u, 2u, 4u, 8u, 16u, 31u}) EXPECT_EQ(logger->log(level, "x"), 0);
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(LogTest, LevelMaskAndTags) {
    struct Row {
        uint32_t mask, level;
        const char* tag;  // null: nothing written
    };
    // A line passes when mask and level share a bit, but the tag depends on the exact level value.
    // Level 31 against mask 4 passes and is tagged "All"; level 3 against mask 2 passes with an
    // empty tag; level 8 against mask 4 gives 0 and is dropped.
    const Row rows[] = {
        {31, kLogError, "Error, "},
        {31, kLogWarn, "Warn , "},
        {31, kLogInfo, "Info , "},
        {31, kLogDebug, "Debug, "},
        {31, kLogTrace, "Trace, "},
        {4, kLogAll, "All  , "},
        {2, 3, ""},
        {4, kLogDebug, nullptr},
        {kLogError | kLogWarn, kLogInfo, nullptr},
    };
    for (const Row& row : rows) {
        CaptureOutput out;
        ILogger* logger = quiet_logger("levels", out, row.mask);
        EXPECT_EQ(logger->log(row.level, "m%d", 7), 0);
        if (!row.tag) {
            EXPECT_TRUE(out.lines.empty()) << row.mask << "/" << row.level;
        } else {
            ASSERT_EQ(out.lines.size(), 1u) << row.mask << "/" << row.level;
            EXPECT_EQ(out.lines[0], Header("levels", row.tag) + "m7");
        }
        // Drops the output before it goes out of scope at the end of this round. It also lets the
        // next row attach its own "capture", which would be ignored while the old one was held.
        Reset(logger);
    }
}

TEST_F(LogTest, FullHeaderIsSeventyCharacters) {
    // SYSTEMTIME has the day of the week as its third field, so the 0 is not the day; the date is
    // 2026/03/04 and the last value is 89 milliseconds.
    SYSTEMTIME t{2026, 3, 0, 4, 5, 6, 7, 89};
    testhooks::SetFixedClock(t, 0);
    CaptureOutput out;
    ILogger* logger = manager().get_logger("a-very-long-logger-name", nullptr);
    logger->attach_output(&out);
    logger->set_level(kLogAll);
    // The empty message leaves just the header in the line, so its exact length can be checked.
    // The "%s" avoids an empty format string, which compilers warn about.
    ASSERT_EQ(logger->log(kLogWarn, "%s", ""), 0);
    ASSERT_EQ(out.lines.size(), 1u);
    char expected[128];
    // The name is cut to its first 16 characters, "a-very-long-logg". The time takes 23
    // characters, so the sum is the same 63 + 7 as in Header.
    std::snprintf(expected, sizeof expected, "2026/03/04 05:06:07:089, %8d, %8d, a-very-long-logg, Warn , ",
                  static_cast<int>(GetCurrentProcessId()), static_cast<int>(GetCurrentThreadId()));
    EXPECT_EQ(out.lines[0], expected);
    EXPECT_EQ(out.lines[0].size(), 70u);

    logger->set_radix(16);
    logger->set_header_fields(kHeaderProcessId);
    logger->log(kLogWarn, "hex");
    // With radix 16 the process id turns from space-padded decimal into eight zero-padded
    // upper-case hex digits. Time and thread id are off and stay as blanks of the same width, so
    // the columns do not move.
    std::snprintf(expected, sizeof expected, "%23s, %08X, %8s, a-very-long-logg, Warn , hex", "",
                  static_cast<unsigned>(GetCurrentProcessId()), "");
    EXPECT_EQ(out.lines[1], expected);
}

TEST_F(LogTest, RadixAcceptsOnlyTenAndSixteen) {
    ILogger* logger = manager().get_logger("radix", nullptr);
    EXPECT_EQ(logger->set_radix(16), 0);
    EXPECT_EQ(logger->set_radix(8), kPmBadArgument);
    // A refused radix leaves the earlier value in place.
    EXPECT_EQ(logger->radix(), 16u);
}

TEST_F(LogTest, LinesAreCutAt1024Characters) {
    CaptureOutput out;
    ILogger* logger = quiet_logger("cut", out, kLogAll);
    std::string long_text(2000, 'y');
    logger->log(kLogInfo, "%s", long_text.c_str());
    // One indent step is four spaces. 70 header characters and 1200 spaces already pass 1024, so
    // the cut falls inside the indent; the line is still written, without its message.
    logger->set_indent(300);  // 1200 characters of indent: the message gets no room
    logger->log(kLogInfo, "lost");
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0].size(), 1024u);
    // The header counts towards the limit: 70 characters of it leave room for 954 of the 2000 'y'.
    EXPECT_EQ(out.lines[0], (Header("cut", "Info , ") + long_text).substr(0, 1024));
    EXPECT_EQ(out.lines[1].size(), 1024u);
    EXPECT_EQ(out.lines[1].find("lost"), std::string::npos);
}

TEST_F(LogTest, IndentAndNullFormat) {
    CaptureOutput out;
    ILogger* logger = quiet_logger("indent", out, kLogAll);
    logger->set_indent(2);
    logger->log(kLogDebug, "inner");
    // Passing the null through a variable keeps the compile-time printf check, switched on by the
    // format attribute of log, from complaining about a literal null.
    const char* no_format = nullptr;
    logger->log(kLogDebug, no_format);
    EXPECT_EQ(out.lines.at(0), Header("indent", "Debug, ") + "        inner");
    EXPECT_EQ(out.lines.at(1),
              Header("indent", "Debug, ") + "        (client was about to output null message...)");
}

TEST_F(LogTest, LogAnswersTheLastFailingOutput) {
    CaptureOutput ok("ok"), bad("bad", -7), also_ok("also");
    ILogger* logger = manager().get_logger("answers", nullptr);
    // The failing output is attached first on purpose. The result -7 then shows that a later
    // success does not overwrite the failure, and the line in "ok" shows that a failure does not
    // stop the remaining outputs.
    logger->attach_output(&bad);
    logger->attach_output(&ok);
    logger->set_level(kLogAll);
    EXPECT_EQ(logger->log(kLogInfo, "x"), -7);
    EXPECT_EQ(ok.lines.size(), 1u);
    CaptureOutput same_name("ok");
    EXPECT_EQ(logger->attach_output(&same_name), 0);  // already attached by name: ignored
    logger->log(kLogInfo, "y");
    EXPECT_TRUE(same_name.lines.empty());
    EXPECT_EQ(logger->attach_output(nullptr), kPmBadArgument);
}

TEST_F(LogTest, RootPropagatesSettingsAndOutputs) {
    // Made before the root is changed, while "late" is made after it. Together they cover both
    // ways a setting travels: pushed to existing children and taken over by new ones.
    ILogger* early = manager().get_logger("early", nullptr);
    ILogger* root = manager().get_logger("All", nullptr);
    EXPECT_STREQ(root->name(), "All");
    // Outputs of the root reach every logger of the process, also those made later, and
    // cannot be taken back: they stay for the process, under a name no other test uses.
    CaptureOutput& out = KeptForTheProcess("root-capture");
    EXPECT_EQ(root->attach_output(&out), 0);
    root->set_level(kLogWarn);
    root->set_header_fields(0);
    // The root answers 0 without reporting the children's refusal, so its own radix and theirs can
    // differ: 8 here against 10 in "early".
    EXPECT_EQ(root->set_radix(8), 0);  // stored in the root, refused by each child
    EXPECT_EQ(root->radix(), 8u);
    EXPECT_EQ(early->radix(), 10u);
    ILogger* late = manager().get_logger("late", nullptr);
    EXPECT_EQ(late->level(), static_cast<uint32_t>(kLogWarn));
    early->log(kLogWarn, "from early");
    late->log(kLogWarn, "from late");
    // Info is 4 and the level taken over from the root is 2, so no bit matches and the line is
    // missing from the list below.
    late->log(kLogInfo, "filtered");
    EXPECT_EQ(out.lines, (std::vector<std::string>{Header("early", "Warn , ") + "from early",
                                                   Header("late", "Warn , ") + "from late"}));
    // The root only passes things on to its children and is no logger to write through: even a
    // level that its mask allows gets kLogNoLogger.
    EXPECT_EQ(root->log(kLogWarn, "root"), kLogNoLogger);
    EXPECT_EQ(root->reserved_logger_entry(), kLogNoLogger);

    // The root already has an output of this name: nothing reaches the children.
    CaptureOutput& twin = KeptForTheProcess("root-capture");
    ILogger* bare = manager().get_logger("bare", nullptr);
    // A new logger takes over the root's outputs, so "bare" already holds the first
    // "root-capture". Without this reset its own name check could keep the twin out and hide what
    // the root does.
    Reset(bare);
    // The answer 0 does not mean that the output was attached. The root finds the name already in
    // its list and stops before reaching its children.
    EXPECT_EQ(root->attach_output(&twin), 0);
    bare->set_level(kLogAll);
    bare->log(kLogError, "alone");
    EXPECT_TRUE(twin.lines.empty());
}

TEST_F(LogTest, InterfaceQueries) {
    ILogger* logger = manager().get_logger("q", nullptr);
    ILogger* root = manager().get_logger("All", nullptr);
    struct Row {
        ILogObject* object;
        const char* iid;
        int expected;
    };
    const Row rows[] = {
        {logger, kIidLogObject, 0},
        {logger, kIidLogger, 0},
        {logger, kIidLoggerControl, 0},
        {logger, kIidLoggerGroup, -4},
        {logger, kIidRootLogger, -4},
        {logger, kIidLogOutput, -4},
        {root, kIidLoggerGroup, 0},
        {root, kIidRootLogger, 0},
        {root, kIidLogger, 0},
        {manager().null_logger(), kIidLoggerGroup, 0},
        {NullFileOutput(), kIidFileLogOutput, 0},
        {NullStandardOutput(), kIidFileLogOutput, -4},
        {NullStandardOutput(), kIidLogOutput, 0},
        {logger, "5FE5B960-6B6F-11D5-82EA-00E02941DFE1", -4},
    };
    for (const Row& row : rows) {
        // Starts from a non-null value so that a failing query has to write the null itself; a
        // query that left the pointer alone would be noticed below.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(row.object->query_interface(row.iid, &out), row.expected) << row.iid;
        EXPECT_EQ(row.object->query_interface_again(row.iid, &out), row.expected) << row.iid;
        EXPECT_EQ(out == nullptr, row.expected != 0);
    }
    void* out = nullptr;
    EXPECT_EQ(logger->query_interface(nullptr, &out), kPmBadArgument);
    EXPECT_EQ(logger->query_interface(kIidLogger, nullptr), kPmBadArgument);
    EXPECT_EQ(logger->reserved_entry(), kLogReservedEntry);
    void* group = nullptr;
    manager().null_logger()->query_interface(kIidLoggerGroup, &group);
    // The null logger and the null group are one object seen through two interfaces. Both sides
    // are group pointers, which is what makes the addresses comparable.
    EXPECT_EQ(group, manager().null_group());
}

TEST_F(LogTest, ManagerLookups) {
    // A value that no call returns, so the check below proves that the error was really written.
    int error = 99;
    EXPECT_EQ(manager().get_logger(nullptr, &error), manager().null_logger());
    EXPECT_EQ(error, kPmBadArgument);
    EXPECT_STREQ(manager().null_logger()->name(), "null_session");
    EXPECT_EQ(manager().null_logger()->radix(), 10u);
    EXPECT_EQ(manager().get_logger("x", &error), manager().get_logger("x", nullptr));
    EXPECT_EQ(error, 0);

    EXPECT_EQ(manager().find_logger_group("All", &error), manager().find_logger_group_again("All", nullptr));
    EXPECT_EQ(error, 0);
    // The logger "x" exists since the lookup above but is not a group, hence kPmFailed. A name
    // without a logger gives kLogNoLogger instead, and a null name the null group rather than a
    // null pointer.
    EXPECT_EQ(manager().find_logger_group("x", &error), nullptr);
    EXPECT_EQ(error, kPmFailed);
    EXPECT_EQ(manager().find_logger_group("missing", &error), nullptr);
    EXPECT_EQ(error, kLogNoLogger);
    EXPECT_EQ(manager().find_logger_group(nullptr, &error), manager().null_group());
    EXPECT_EQ(error, kPmBadArgument);

    // A logger created with an output has it attached.
    CaptureOutput out;
    ILogger* with = manager().get_or_create_logger("with", &out, &error);
    with->set_level(kLogAll);
    with->log(kLogInfo, "hi");
    EXPECT_EQ(out.lines.size(), 1u);
}

TEST_F(LogTest, OutputsByKindAndName) {
    CLogManager& m = manager();
    ILogOutput* console = m.get_or_create_output("stdout", "console");
    EXPECT_STREQ(console->kind(), "stdout");
    EXPECT_STREQ(console->name(), "console");
    EXPECT_EQ(m.get_or_create_output("stdout", "console"), console);
    // Names are shared by all kinds. The name is taken by a "stdout" output, so the request for a
    // file gets the null output of the file kind, not the console.
    EXPECT_EQ(m.get_or_create_output("file", "console"), NullFileOutput());
    EXPECT_EQ(m.get_or_create_output(nullptr, "x"), NullStandardOutput());
    EXPECT_EQ(m.get_or_create_output("file", nullptr), NullFileOutput());
    // An unknown kind is the one case here that answers a real null pointer; the other failures
    // give an output that can still be called.
    EXPECT_EQ(m.get_or_create_output("pipe", "p"), nullptr);
    EXPECT_STREQ(NullFileOutput()->kind(), "null_file");
    EXPECT_TRUE(NullFileOutput()->set_size_limit(1));
    EXPECT_EQ(NullFileOutput()->set_path("x"), 0);
    int error = 5;
    EXPECT_EQ(m.find_output("console", &error), console);
    EXPECT_EQ(error, 0);
    // A name that is not found counts as no error: the caller gets the null standard output and
    // error 0, and can tell only by comparing the pointer.
    EXPECT_EQ(m.find_output("unknown", &error), NullStandardOutput());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(m.find_output(nullptr, &error), NullStandardOutput());
    EXPECT_EQ(error, kPmBadArgument);
}

TEST_F(LogTest, StdoutOutputWritesTheLine) {
    ILogOutput* console = manager().get_or_create_output("stdout", "console");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(console->write("a line"), 0);
    // The output adds the line end itself; the logger passes its lines without one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a line\n");
}

// A file output under this test's root.
class FileLogTest : public LogTest {
  protected:
    IFileLogOutput* file_output(const char* name, const char* path) {
        // The manager keeps outputs by name for the process, along with their limit and path, so
        // each test needs a name of its own. A name already used by another kind would give the
        // null file output, which also passes both checks below and writes nothing.
        ILogOutput* out = manager().get_or_create_output("file", name);
        void* file = nullptr;
        EXPECT_EQ(out->query_interface(kIidFileLogOutput, &file), 0);
        auto* f = static_cast<IFileLogOutput*>(file);
        EXPECT_EQ(f->set_path(path), 0);
        return f;
    }
};

TEST_F(FileLogTest, LimitAndRotation) {
    IFileLogOutput* f = file_output("f", "C:\\pm.log");
    ASSERT_TRUE(f->set_size_limit(20));
    // The CR LF counts too: 19 + 2 = 21 does not fit even into an empty file of limit 20, so
    // rotating could not help and the line is refused. 18 + 2 = 20 just fits.
    EXPECT_EQ(f->write(std::string(19, 'a').c_str()), kLogLineTooLong);  // limit - 1 characters
    EXPECT_EQ(f->write(std::string(18, 'b').c_str()), 0);   // limit - 2: fits an empty file
    EXPECT_EQ(ReadHostFile("c/pm.log"), std::string(18, 'b') + "\r\n");
    // The file holds 20 bytes and 4 more would make 24, so it becomes the .bak file and the line
    // starts a new one.
    EXPECT_EQ(f->write("c1"), 0);  // would pass the limit: rotate first
    EXPECT_EQ(ReadHostFile("c/pm.log.bak"), std::string(18, 'b') + "\r\n");
    EXPECT_EQ(ReadHostFile("c/pm.log"), "c1\r\n");
    EXPECT_EQ(f->write("d2345678"), 0);  // 4 + 10 = 14 <= 20
    EXPECT_EQ(f->write("e2345678"), 0);  // 24 > 20: the older backup is replaced
    EXPECT_EQ(ReadHostFile("c/pm.log.bak"), "c1\r\nd2345678\r\n");
    EXPECT_EQ(ReadHostFile("c/pm.log"), "e2345678\r\n");
}

TEST_F(FileLogTest, AppendsToAnExistingFileAndCountsItsSize) {
    WriteHostFile("c/old.log", std::string(10, 'o'));
    IFileLogOutput* f = file_output("old", "C:\\old.log");
    f->set_size_limit(16);
    EXPECT_EQ(f->write("abcd"), 0);  // 10 + 6 = 16
    EXPECT_EQ(ReadHostFile("c/old.log"), std::string(10, 'o') + "abcd\r\n");
    // 16 + 3 = 19 passes the limit of 16, so the file is rotated. Had the 10 bytes found at
    // opening not been counted, the sum would be 6 + 3 = 9 and the line would have been appended.
    EXPECT_EQ(f->write("e"), 0);
    EXPECT_EQ(ReadHostFile("c/old.log"), "e\r\n");
}

TEST_F(FileLogTest, DefaultLimitIsFourMebibytes) {
    IFileLogOutput* f = file_output("big", "C:\\big.log");
    std::string line(1022, 'L');  // 1024 bytes with CR LF
    // 4096 lines of 1024 bytes make exactly 4194304, the default limit. A full file is still
    // allowed, so only the next write rotates.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(f->write(line.c_str()), 0);
    EXPECT_EQ(ReadHostFile("c/big.log").size(), 4194304u);
    EXPECT_EQ(f->write("next"), 0);
    EXPECT_EQ(ReadHostFile("c/big.log.bak").size(), 4194304u);
    EXPECT_EQ(ReadHostFile("c/big.log"), "next\r\n");
}

TEST_F(FileLogTest, FileWithoutPathOrUnopenable) {
    ILogOutput* out = manager().get_or_create_output("file", "nopath");
    EXPECT_EQ(out->write("x"), kLogCannotOpen);
    // The helper expects set_path to answer 0 even for a folder that does not exist; the failure
    // shows up at the first write.
    IFileLogOutput* f = file_output("bad", "C:\\no\\such\\folder\\x.log");
    EXPECT_EQ(f->write("x"), kLogCannotOpen);
    EXPECT_EQ(f->set_path(nullptr), kPmBadArgument);
}

TEST_F(FileLogTest, TwoThreadsNeverInterleaveLines) {
    IFileLogOutput* f = file_output("shared", "C:\\shared.log");
    CLogManager& m = manager();
    ILogger* a = m.get_logger("thread-a", nullptr);
    ILogger* b = m.get_logger("thread-b", nullptr);
    for (ILogger* l : {a, b}) {
        l->attach_output(f);
        l->set_level(kLogAll);
        // Blank variable fields give all lines of a logger the same prefix, which the check below
        // compares as fixed text.
        l->set_header_fields(0);
    }
    constexpr int kLines = 500;
    auto run = [&](ILogger* logger, char fill) {
        // Each line is 70 + 5 + 200 characters plus CR LF, 277 bytes. The 1000 lines make 277000
        // bytes, far below the default limit, so no rotation moves lines out of the file read
        // below.
        for (int i = 0; i < kLines; ++i) logger->log(kLogInfo, "%04d %s", i, std::string(200, fill).c_str());
    };
    std::thread ta(run, a, 'a'), tb(run, b, 'b');
    ta.join();
    tb.join();
    std::istringstream in(ReadHostFile("c/shared.log"));
    std::string line;
    int count_a = 0, count_b = 0;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        // getline removes only the LF, so the CR of the line end must still be there and is taken
        // off before comparing.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        bool is_a = line.rfind(Header("thread-a", "Info , "), 0) == 0;
        char fill = is_a ? 'a' : 'b';
        // Skips the header and the five characters of "%04d ". Both logger names are padded to 16
        // characters, so one header length serves for both. A single foreign character in the
        // remaining 200 would mean that two lines were mixed.
        std::string tail = line.substr(Header("thread-a", "Info , ").size() + 5);
        ASSERT_EQ(tail, std::string(200, fill)) << line;
        (is_a ? count_a : count_b)++;
    }
    EXPECT_EQ(count_a, kLines);
    EXPECT_EQ(count_b, kLines);
}

TEST_F(LogTest, FileFactoryTakesThePathFromItsOptions) {
    class Options final : public ILogOptions {
      public:
        Options(const char* key, const char* path) : key_(key), path_(path) {}
        bool has(const char* key) override { return std::strcmp(key, key_) == 0; }
        // Ignores which key was asked for last, which is enough because the object knows just one
        // key.
        const char* value() override { return path_; }

      private:
        const char* key_;
        const char* path_;
    };
    ILogOutputFactory* factory = manager().output_factory("file");
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->kind(), "file");
    EXPECT_EQ(factory->create(nullptr, nullptr), NullFileOutput());
    // The factory looks for the key spelled exactly "ExtentionName"; the other spelling counts as
    // no path and yields the null output, as a null value does.
    Options good("ExtentionName", "C:\\opt.log"), wrong_key("ExtensionName", "C:\\opt.log"),
        no_value("ExtentionName", nullptr);
    EXPECT_EQ(factory->create("w", &wrong_key), NullFileOutput());
    EXPECT_EQ(factory->create("n", &no_value), NullFileOutput());
    ILogOutput* out = factory->create("o", &good);
    ASSERT_STREQ(out->kind(), "file");
    EXPECT_EQ(out->write("via options"), 0);
    // This output came straight from the factory, so the test ends it itself and must not use the
    // pointer afterwards.
    out->destroy();
    EXPECT_EQ(ReadHostFile("c/opt.log"), "via options\r\n");
    EXPECT_STREQ(manager().output_factory("stdout")->kind(), "stdout");
    EXPECT_EQ(manager().output_factory("pipe"), nullptr);
}

TEST_F(LogTest, LogByNameAndTraceScope) {
    CaptureOutput out;
    ILogger* tnv = quiet_logger("TNV", out, kLogAll);
    // The lookup by name finds the logger set up above, so its level, header setting and output
    // apply here too.
    EXPECT_EQ(LogByName("TNV", kLogInfo, "n=%d", 3), 0);
    EXPECT_EQ(LogByName(nullptr, kLogInfo, "x"), kPmBadArgument);
    { TraceScope scope(tnv, "NPmcIpHelpAPI::set_api"); }
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{Header("TNV", "Info , ") + "n=3",
                                        Header("TNV", "Trace, ") + "[NPmcIpHelpAPI::set_api] enter.",
                                        Header("TNV", "Trace, ") + "[NPmcIpHelpAPI::set_api] exit."}));
}

TEST_F(LogTest, HoldersFetchTheirNamedLoggers) {
    EXPECT_STREQ(SocketLog()->name(), "socket");
    EXPECT_STREQ(SnmpLog()->name(), "snmp");
    // The holder keeps the manager's own logger and no copy, so settings made through either
    // pointer are seen by both.
    EXPECT_EQ(SocketLog(), manager().get_logger("socket", nullptr));
}

// Dropping every logger leaves the holders of the process's named loggers with loggers
// that are gone: this runs in a process of its own.
TEST_F(LogTest, ResetDropsLoggersAndKeepsTheRootFirst) {
    InFreshProcess([this] {
        ILogger* before = manager().get_logger("temp", nullptr);
        before->set_level(kLogAll);
        // Destroys the logger behind "before", so that pointer must not be used from here on.
        EXPECT_EQ(manager().reset(), 0);
        ILogger* after = manager().get_logger("temp", nullptr);
        // The old "temp" had every level on; level 0 shows that the lookup made a new logger
        // instead of finding the old one.
        EXPECT_EQ(after->level(), 0u);
        EXPECT_STREQ(manager().get_logger("All", nullptr)->name(), "All");
        ExitFreshProcess();  // before the loggers' holders are used again
    });
}

}  // namespace
}  // namespace kelv::pm
