// Trace log: configuration from kelv.cfg, the lines written to the file or the
// debugger, the dumps, and passcodes never written in clear.
#include "settings/services/trace_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/services/module_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"

namespace kelv::settings {
namespace {

// Runs the trace log through its public calls and compares the text that comes out. A test writes
// a kelv.cfg, has it re-read, makes trace calls, then reads back the log file or the captured
// debugger output. Flags, item list and open file belong to the process and not to a test, so the
// fixture resets them on both sides of every test. Within one test the log file keeps growing: a
// new configuration changes the flags but leaves the earlier lines, and some checks count on that.
constexpr char kTraceFile[] = "c/DEBUG_LOG/WIN2000/DDI_FAXUI_TRACE_LOG.txt";

class TraceLogTest : public ModuleFixture {
  protected:
    // The reset drops flags, items and an open file that an earlier test in the same process may
    // have left behind.
    void SetUp() override {
        ModuleFixture::SetUp();
        ResetTraceState();
        InstallDriverModule();
    }
    // Trace state and debugger capture outlive a test object, so both are put back here, before
    // the base fixture goes; capture is switched off even for tests that never switched it on.
    void TearDown() override {
        ResetTraceState();
        kelv::testhooks::CaptureDebugOutput(false);
        ModuleFixture::TearDown();
    }
    // The new text counts only once ReloadTraceSettings has read it. Whatever is in more_lines
    // lands in the same [LOG] section after Log=, so each entry must bring its own line end. A
    // failed ASSERT leaves this helper only; the calling test runs on.
    void Configure(const std::string& log_value, const std::string& more_lines = "") {
        WriteHostFile(std::string(kDriverFolder) + "kelv.cfg",
                      "[LOG]\r\nLog=" + log_value + "\r\n" + more_lines);
        ASSERT_TRUE(ReloadTraceSettings());
    }
    std::string TraceText() const { return ReadHostFile(kTraceFile); }
    // Splits at line feeds and keeps blank lines as empty strings, so indexes in the tests count
    // them too: a, line feed, line feed, b, line feed gives three entries, the second empty. The
    // line feed at the end of the text adds no entry.
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        std::string text = TraceText();
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
};

TEST_F(TraceLogTest, FlagValuesAndItemLists) {
    struct Case {
        std::string value;
        TraceFlags flags;
    };
    // Text that is not wholly a number, a bare 0x, or nine hex digits gives flags 0, which means
    // no tracing. The flag word is signed: 4294967295 has all 32 bits set and reads back as -1.
    const Case cases[] = {
        {"0x80000003", static_cast<TraceFlags>(0x80000003u)},
        {"3", 3},
        {"0X1f", 0x1F},
        {"0x123456789", 0},
        {"", 0},
        {"abc", 0},
        {"0x", 0},
        {"12a", 0},
        {"4294967295", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Configure(c.value);
        EXPECT_EQ(GetTraceFlags(), c.flags);
    }
    // Five lines leave two items: the key matches in either case, 257 is 0x101 again and is listed
    // once, x is no number, and Other is a different key. The order of the file is kept.
    Configure("1",
              "LOGOUT.DDMID=0x101\r\nlogout.ddmid=300\r\nLOGOUT.DDMID=257\r\nLOGOUT.DDMID=x\r\nOther=5\r\n");
    const auto items = GetTraceItemList();
    EXPECT_EQ(std::vector<DDMID>(items.begin(), items.end()), (std::vector<DDMID>{0x101, 300}));
    // Without a valid flag word the list is not read.
    Configure("zz", "LOGOUT.DDMID=5\r\n");
    EXPECT_TRUE(GetTraceItemList().empty());
}

// A section of any length is read whole: its last item is seen whatever the length of
// the line before it, the section's characters (28 and the padding) a few either side of
// each buffer size a read may start with.
TEST_F(TraceLogTest, ItemsAfterLongLinesAreRead) {
    // Doubling from 64 to 8192 gives eight sizes, each tried with seven paddings.
    for (size_t size = 64; size <= 8192; size *= 2) {
        for (size_t pad = size - 28 - 4; pad <= size - 28 + 2; ++pad) {
            SCOPED_TRACE(pad);
            Configure("1", "Other=" + std::string(pad, 'x') + "\r\nLOGOUT.DDMID=7\r\n");
            const auto items = GetTraceItemList();
            ASSERT_EQ(std::vector<DDMID>(items.begin(), items.end()), std::vector<DDMID>{7});
            ASSERT_EQ(GetTraceFlags(), 1);
        }
    }
}

TEST_F(TraceLogTest, EntryAndExitLinesGoToTheFile) {
    // 3 is kTraceOn plus kTraceEntryExit; entry and exit lines need both bits.
    Configure("3");
    EXPECT_TRUE(TraceEntry(u"DrvEndDoc"));
    EXPECT_TRUE(TraceExit(u"DrvEndDoc RetValue = %d", 1));
    EXPECT_TRUE(TracePrint(u"%s has %d pages", u"doc", 3));
    // An exit line is followed by a blank line, which sets one call apart from the next; entry and
    // plain lines end with a single line feed.
    EXPECT_EQ(TraceText(), "IN <<DrvEndDoc\nOUT>>DrvEndDoc RetValue = 1\n\ndoc has 3 pages\n");

    // Limits: an exit text of 508 characters passes, 509 is refused; lines reach 513.
    const std::u16string text508(508, u'x');
    // The prefix OUT>> has 5 characters, so 508 more make 513, the value of kTraceMaxLine; the
    // line ends are not counted. The same sum holds for IN <<.
    EXPECT_TRUE(TraceExit(u"%s", text508.c_str()));
    EXPECT_FALSE(TraceExit(u"%s", (text508 + u"x").c_str()));
    EXPECT_TRUE(TraceEntry(std::u16string(508, u'e').c_str()));
    EXPECT_FALSE(TraceEntry(std::u16string(509, u'e').c_str()));
    EXPECT_FALSE(TracePrint(u"%s", std::u16string(514, u'p').c_str()));
    EXPECT_NE(TraceText().find("\nOUT>>" + std::string(508, 'x') + "\n\n"), std::string::npos);
    EXPECT_EQ(TraceText().find("OUT>>" + std::string(509, 'x')), std::string::npos);
}

// Threads that make the first trace calls of the process together: none drops its line
// while another reads the settings, and the item list is read once, whole.
TEST_F(TraceLogTest, FirstCallsFromSeveralThreadsReadTheSettingsOnce) {
    std::string items;
    // 200 items stay below kTraceMaxItems (256), so a shorter list can only come from an
    // incomplete read.
    for (int id = 1; id <= 200; ++id) items += "LOGOUT.DDMID=" + std::to_string(id) + "\r\n";
    Configure("1", items);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // Forgetting the settings makes the threads of this round the first callers again; without
        // it only round 0 would test the first read.
        ResetTraceState();
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&waiting, t, round] {
                --waiting;
                // Each thread spins until the last one has counted itself in, so that the calls
                // start as close together as possible.
                while (waiting.load() > 0) {
                }
                TracePrint(u"round %d thread %d", round, t);
                (void)GetTraceItemList();
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(GetTraceItemList().size(), 200u);
    }
    // Resetting closes the file but does not empty it, so the lines of all rounds add up: 8 * 20 =
    // 160.
    EXPECT_EQ(TraceLines().size(), static_cast<size_t>(kThreads * kRounds));
}

TEST_F(TraceLogTest, NothingIsWrittenWhenSwitchedOff) {
    // 1 lacks the entry and exit bit, 2 lacks kTraceOn. A line that is switched off still returns
    // TRUE, since nothing failed.
    for (const char* value : {"0", "1", "2"}) {
        Configure(value);
        EXPECT_TRUE(TraceEntry(u"DrvEnablePDEV"));
        EXPECT_TRUE(TraceExit(u"x"));
    }
    EXPECT_EQ(TraceText(), "");
    // No configuration file at all: flags 0.
    std::filesystem::remove(std::filesystem::path(root()) / kDriverFolder / "kelv.cfg");
    ReloadTraceSettings();
    EXPECT_EQ(GetTraceFlags(), 0);
    EXPECT_TRUE(TracePrint(u"nothing"));
    EXPECT_EQ(TraceText(), "");
}

TEST_F(TraceLogTest, NegativeFlagsSendLinesToTheDebugger) {
    kelv::testhooks::CaptureDebugOutput(true);
    // Bit 31 is kTraceToDebugger, which makes the signed flag word negative; the low 3 is still
    // needed for entry and exit lines.
    Configure("0x80000003");
    EXPECT_TRUE(TraceEntry(u"DrvDocumentEvent"));
    EXPECT_TRUE(TraceExit(u"DrvDocumentEvent RetValue = %d", 0));
    // Each trace call arrives as one debugger string, the exit line with both its line feeds.
    EXPECT_EQ(
        kelv::testhooks::TakeDebugOutput(),
        (std::vector<std::u16string>{u"IN <<DrvDocumentEvent\n", u"OUT>>DrvDocumentEvent RetValue = 0\n\n"}));
    EXPECT_EQ(TraceText(), "");
}

TEST_F(TraceLogTest, PublicDevmodeAndDmFieldsDumps) {
    // 0xD is kTraceOn (1), kTraceDevmode (4) and kTraceDmFields (8).
    Configure("0xD");
    auto dm = std::make_unique<DriverDevmode>();
    for (auto& c : dm->dm.dmDeviceName) c = u'N';  // no terminator in the field
    dm->dm.dmFields = DM_ORIENTATION | DM_COLLATE;
    dm->dm.dmCopies = 2;
    dm->dm.dmPanningHeight = 7;
    EXPECT_TRUE(TraceDevmodeDump(nullptr, &dm->dm));
    EXPECT_TRUE(TraceDmFields(u"fields", &dm->dm));
    // A null DEVMODE returns FALSE yet still writes one line saying so, which accounts for the
    // last two lines counted below.
    EXPECT_FALSE(TraceDevmodeDump(nullptr, nullptr));
    EXPECT_FALSE(TraceDmFields(nullptr, nullptr));
    const auto lines = TraceLines();
    // Two heading lines, 34 members, the heading of the second dump, 28 field bits and two NULL
    // lines make 67, indexes 0 to 66.
    ASSERT_EQ(lines.size(), 2u + 34u + 1u + 28u + 2u);
    EXPECT_EQ(lines[0], "");  // the heading begins with a line end
    EXPECT_EQ(lines[1], "<PublicDevmode>");
    EXPECT_EQ(lines[2], "dmDeviceName       =" + std::string(32, 'N'));
    // dmFields is printed in hex: DM_ORIENTATION (1) and DM_COLLATE (0x8000) give 8001.
    EXPECT_EQ(lines[7], "dmFields           =8001");
    EXPECT_EQ(lines[13], "dmCopies           =2");
    EXPECT_EQ(lines[35], "dmPanningHeight    =7");
    EXPECT_EQ(lines[36], "fields");
    EXPECT_EQ(lines[37], "dmOrientation = ON");
    EXPECT_EQ(lines[38], "dmPaperSize = OFF");
    EXPECT_EQ(lines[51], "dmCollate = ON");
    EXPECT_EQ(lines[56], "dmPelsheight = OFF");
    EXPECT_EQ(lines[64], "dmPanningHeight = OFF");
    EXPECT_EQ(lines[65], "lpdevmode = NULL");
    EXPECT_EQ(lines[66], "lpDevmode = NULL");
}

TEST_F(TraceLogTest, ItemDumpsListTheChosenRangesAndMaskSecrets) {
    // 0x30031 is kTraceOn, both item ranges (0x10 and 0x20) and the categories 0x10000 and
    // 0x20000. The listed items lie outside both ranges, so they appear only because LOGOUT.DDMID
    // names them.
    Configure("0x30031",
              "LOGOUT.DDMID=5130\r\nLOGOUT.DDMID=5159\r\nLOGOUT.DDMID=1813\r\nLOGOUT.DDMID=5121\r\n"
              "LOGOUT.DDMID=4609\r\nLOGOUT.DDMID=5208\r\nLOGOUT.DDMID=1858\r\n");
    auto dm = std::make_unique<DriverDevmode>();
    auto pd = std::make_unique<PrinterData>();
    dm->dm.dmCopies = 3;
    dm->dm.dmOrientation = -2;
    ASSERT_EQ(
        SetItemValueDirect(dm.get(), pd.get(), 259, kTypeString, 64, static_cast<const void*>(u"Model X")),
        0);
    ASSERT_EQ(
        SetItemValueDirect(dm.get(), pd.get(), 5130, kTypeString, 10, static_cast<const void*>(u"1234")), 0);
    ASSERT_EQ(
        SetItemValueDirect(dm.get(), pd.get(), 5159, kTypeString, 34, static_cast<const void*>(u"hunter2")),
        0);
    ASSERT_EQ(
        SetItemValueDirect(dm.get(), pd.get(), 1813, kTypeString, 10, static_cast<const void*>(u"9876")), 0);
    ASSERT_EQ(
        SetItemValueDirect(dm.get(), pd.get(), 5121, kTypeString, 66, static_cast<const void*>(u"user1")), 0);
    // The long passcodes an application sets in scrambled form.
    ASSERT_EQ(SetItemValueDirect(dm.get(), pd.get(), 5208, kTypeString, 346,
                                 static_cast<const void*>(u"NFZIM0FOUUxvVytj")),
              0);
    ASSERT_EQ(SetItemValueDirect(dm.get(), pd.get(), 1858, kTypeString, 58, static_cast<const void*>(u"UEFTUzE4NTg=")),
              0);
    pd->printer_flags = 1;

    EXPECT_TRUE(TraceItemDump(0x40000, u"skipped", dm.get(), pd.get()));  // category shares no bit
    EXPECT_EQ(TraceText(), "");
    // Category 0x10000 is among the configured bits, so this dump is written where the one for
    // 0x40000 was not.
    EXPECT_TRUE(TraceItemDump(0x10000, u"<Items>", dm.get(), pd.get()));
    const std::string text = TraceText();
    const std::string separator(69, '-');
    EXPECT_EQ(text.rfind("<Items>\n" + separator + "\n", 0), 0u);
    // Item ids are printed as four hex digits and numbers as signed decimals: item 7 shows the
    // orientation of -2, item 12 the 3 copies.
    EXPECT_NE(text.find("[0x0007] = [-2]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x000c] = [3]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x0103] = [Model X]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x0102] = [0x00]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x1201] = [1]\n"), std::string::npos);
    EXPECT_EQ(text.find("[0x001a]"), std::string::npos);  // 26-256 are never dumped
    EXPECT_EQ(text.find("[0x0100]"), std::string::npos);
    EXPECT_NE(text.find("[0x1401] = [user1]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x140a] = [********]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x1427] = [********]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x0715] = [********]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x1458] = [********]\n"), std::string::npos);
    EXPECT_NE(text.find("[0x0742] = [********]\n"), std::string::npos);
    // Masking is checked over the whole dump, so a secret may not slip out through another item's
    // line either.
    for (const char* secret : {"1234", "hunter2", "9876", "NFZIM0FOUUxvVytj", "UEFTUzE4NTg="})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(text.substr(text.size() - separator.size() - 1), separator + "\n");

    // One private item, and a secret one.
    Configure("0x5");
    EXPECT_TRUE(TracePrivateItem(nullptr, dm.get(), 259));
    EXPECT_TRUE(TracePrivateItem(u"pw", dm.get(), 1813));
    // The file is appended to, so cutting off the length of the earlier dump leaves just the two
    // new entries.
    const std::string after = TraceText().substr(text.size());
    EXPECT_EQ(after,
              "\n<PrivateDevmode>\nFunctionID:259(0x103)       = Model X\npw\nFunctionID:1813(0x715)       = "
              "********\n");
    // 26 lies in the gap between the public and private ranges and is refused, while 0 is
    // accepted.
    EXPECT_FALSE(TraceItem(26, dm.get(), pd.get()));
    EXPECT_TRUE(TraceItem(0, dm.get(), pd.get()));
}

TEST_F(TraceLogTest, AnUnwritableLogDropsTheLine) {
    Configure("3");
    kelv::testhooks::SetAccessDenied(true);
    EXPECT_FALSE(TracePrint(u"dropped"));
    EXPECT_TRUE(TraceEntry(u"DrvEndDoc"));  // the caller's work never fails
    kelv::testhooks::SetAccessDenied(false);
    EXPECT_TRUE(TracePrint(u"kept"));
    // The refused lines are gone for good: they are not held back and written once access returns.
    EXPECT_EQ(TraceText(), "kept\n");
}

TEST_F(TraceLogTest, GraphicsModuleWritesItsOwnFile) {
    // The module kind selects the file name, so it is set before the first line is traced.
    SetModuleKind(ModuleKind::kGraphics);
    Configure("3");
    EXPECT_TRUE(TraceEntry(u"DrvEnableDriver"));
    EXPECT_EQ(ReadHostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"), "IN <<DrvEnableDriver\n");
    EXPECT_EQ(TraceText(), "");
}

}  // namespace
}  // namespace kelv::settings
