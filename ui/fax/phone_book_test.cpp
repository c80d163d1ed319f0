// The phone-book exchange: the code-field encoding, the quoting, the recipient lines
// and the whole import file (worked out by hand), the tool's registry values of the
// wrong type, unended or relative, and real runs of the tool double: a finished run, a
// cancel that restores the book byte for byte, a new book, a tool that fails, and a
// start that fails; no run leaves its files behind.
#include "ui/fax/phone_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"

namespace kelv::ui {
namespace {

using kelv::testing::U16;

// Fills a fixed text field the way the records need it. The whole field is zeroed first, so
// nothing of an earlier text stays behind a shorter one, and at most N - 1 units are copied, so
// the last unit stays zero and a text that is too long is cut instead of running on unended.
template <size_t N>
void Set(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), 2 * std::min(text.size(), N - 1));
}

// A fax number with the outside-line prefix and a comma in its name.
FaxRecipient OutsideLine() {
    FaxRecipient r{};
    Set(r.Number, u"0301");
    r.LinePrefix = 2;
    Set(r.Name, u"Kelv, Sales");
    return r;
}

// The 18 columns of OutsideLine(), counted from 0: the name in 1, quoted for its comma, the
// address kind in 4, the prefixed number in 5, the mode in 11 and the print switch in 17. It has
// no line end; the tests that need one add it.
constexpr char kOutsideLine[] = ",\"Kelv, Sales\",,,0,[Outside Line]0301,,,,,,0,,,,,,0";

// Pins both text encoders with fixed strings. A code field comes out in groups of four characters
// padded with '=', so one character gives "LD==", two give "LJV=" and four need a second group.
TEST(PhoneBookCsv, CodeFieldsAndQuoting) {
    const struct {
        std::u16string text;
        const char* encoded;
    } codes[] = {{u"", ""},          {u"abc", "LJWw"},        {u"a", "LD=="},
                 {u"ab", "LJV="},    {u"1234", "ZGVmAN=="},   {u"\u3042", "ZRV="}};
    for (const auto& c : codes) {
        // Starts with old content so that the empty text proves the output is replaced: had the
        // encoder only appended, "stale" would still be there.
        std::string out = "stale";
        EncodeCodeField(c.text.c_str(), &out);
        EXPECT_EQ(out, c.encoded) << kelv::testing::U8(c.text);
    }
    // A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled.
    // Plain and empty texts stay bare.
    const struct {
        const char* text;
        const char* quoted;
    } quotes[] = {{"plain", "plain"}, {"", ""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
                  {"two\r\nlines", "\"two\r\nlines\""}};
    for (const auto& q : quotes) {
        std::string out;
        QuoteCsvField(&out, q.text);
        EXPECT_EQ(out, q.quoted) << q.text;
    }
}

// Compares whole lines, so a value in the wrong column fails even when its text is right. The
// second half checks the refusals.
TEST(PhoneBookCsv, RecipientLines) {
    FaxRecipient relay{};
    Set(relay.Number, u"0402");
    Set(relay.Name, u"Relay");
    relay.CommMode = 1;
    relay.BoxKind = 2;
    relay.RelayId = 5;
    relay.RelayPrint = 1;
    // The comma is written bare, so these numbers become two further columns: 18 and 2 make the 20
    // of the relay line.
    Set(relay.RelayNumbers, u"12,34");
    Set(relay.FCode, u"77");
    Set(relay.FCodePassword, u"abc");
    FaxRecipient mailbox{};
    // Kind 2 is written as "1" in column 4, and the address goes to column 6 without a prefix,
    // leaving column 5 empty.
    mailbox.AddressKind = 2;
    Set(mailbox.Number, u"192.168.1.9");
    Set(mailbox.Name, u"Ann");
    Set(mailbox.Company, u"Kelv \"HQ\"");
    mailbox.BoxKind = 1;
    mailbox.BoxNumber = 12;
    Set(mailbox.BoxPassword, u"1234");
    // Box kind 1 with no password: its column stays empty, while box number 3 is still written.
    FaxRecipient no_password{};
    Set(no_password.Number, u"0301");
    Set(no_password.Name, u"Ann");
    no_password.BoxKind = 1;
    no_password.BoxNumber = 3;
    const struct {
        const char* name;
        FaxRecipient r;
        const char* line;
    } rows[] = {
        {"outside line", OutsideLine(), kOutsideLine},
        {"relay", relay, ",Relay,,,0,[None]0402,,,,,,1,77,LJWw,,,5,1,12,34"},
        {"mailbox", mailbox, ",Ann,,\"Kelv \"\"HQ\"\"\",1,,192.168.1.9,,,,,0,,,12,ZGVmAN==,,0"},
        {"empty box password", no_password, ",Ann,,,0,[None]0301,,,,,,0,,,3,,,0"},
    };
    for (const auto& row : rows) {
        std::string line;
        ASSERT_TRUE(FormatPhoneBookCsvLine(row.r, &line)) << row.name;
        EXPECT_EQ(line, row.line) << row.name;
    }
    // Each refused record is a good one with a single field changed, so that field alone accounts
    // for the refusal.
    FaxRecipient speed_dial = OutsideLine();
    speed_dial.AddressKind = 1;
    FaxRecipient bad_prefix = OutsideLine();
    bad_prefix.LinePrefix = 3;
    FaxRecipient bad_relay = relay;
    // Differs from the accepted "12,34" only in the list's shape; the other relay fields stay as
    // they were.
    Set(bad_relay.RelayNumbers, u"123");
    FaxRecipient no_ansi = OutsideLine();
    Set(no_ansi.Name, u"\u0100dam");  // has only a best-fit form
    FaxRecipient quoted_number = OutsideLine();
    Set(quoted_number.Number, u"03,01");  // "[Outside Line]" cannot stand before a quoted field
    FaxRecipient quote_in_relay = relay;
    Set(quote_in_relay.RelayNumbers, u"34,72,Q\"");  // the right shape, but it would end the line
    for (const FaxRecipient* r : {&speed_dial, &bad_prefix, &bad_relay, &no_ansi, &quoted_number, &quote_in_relay}) {
        // A refused recipient must leave the caller's string as it was, with no half-written line
        // in it.
        std::string line = "kept";
        EXPECT_FALSE(FormatPhoneBookCsvLine(*r, &line));
        EXPECT_EQ(line, "kept");
    }
}

// Both paths stand inside quotes on the command line, so a quote in a path would end its argument
// early. Spaces are fine, as "my book.csv" shows. The refusals cover the output path and, with the
// \x01 case, the input path too.
TEST(PhoneBookCsv, CommandLineRefusesQuotesAndControlCharacters) {
    std::u16string line;
    ASSERT_TRUE(BuildPhoneBookCommandLine(u"C:\\T\\CSV1.tmp.csv", u"C:\\Books\\my book.csv", &line));
    EXPECT_EQ(line, u"-I\"C:\\T\\CSV1.tmp.csv\" -O\"C:\\Books\\my book.csv\"");
    EXPECT_FALSE(BuildPhoneBookCommandLine(u"C:\\a.csv", u"C:\\a\"b.csv", &line));
    EXPECT_FALSE(BuildPhoneBookCommandLine(u"C:\\a.csv", u"C:\\a\nb.csv", &line));
    EXPECT_FALSE(BuildPhoneBookCommandLine(u"C:\\a\x01.csv", u"C:\\b.csv", &line));
}

constexpr WCHAR kToolKey[] = u"SOFTWARE\\Kelv\\FaxPhoneBook";
// The same folder as kToolFolder, written as a host path below the test root. The two must change
// together, or the registry would point away from the copied tool.
constexpr char kToolHostFolder[] = "c/Program Files/Kelv/FaxPhoneBook";
constexpr WCHAR kToolFolder[] = u"C:\\Program Files\\Kelv\\FaxPhoneBook";

// Gives each test an installed tool: the resource file loaded, the tool double copied into the
// test root and its registry values set. Tests then change one of these, or the
// KELV_PHONEBOOK_TOOL variable, and call Run().
class PhoneBookTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        WriteHostFile("c/kelvui/kelvrs.xrs", kelv::testing::ReadWholeFile(BuildOut() + "/kelvrs.xrs"));
        resources_ = LoadLibraryExW(u"C:\\kelvui\\kelvrs.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(resources_, nullptr);
        const auto folder = std::filesystem::path(root()) / kToolHostFolder;
        std::filesystem::create_directories(folder);
        // The double is built as phonebook_tool but has to carry the name kelvpbt.exe, which is
        // the file name FindPhoneBookTool puts after the registered folder.
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "phonebook_tool", folder / "kelvpbt.exe",
                                   std::filesystem::copy_options::overwrite_existing);
        // 60100 is new enough to run; 60099 is used below as the version that is too old.
        Register(REG_SZ, kToolFolder, u"60100");
        // Written only to bring the Books folder into being, since a book in a folder that does
        // not exist is turned down without a question.
        WriteHostFile("c/Books/.keep", "");
        // Made by the formatter itself; RecipientLines checks the same line against a fixed
        // string, so the run tests need only compare with this one.
        ASSERT_TRUE(FormatPhoneBookCsvLine(OutsideLine(), &row_));
        temp_host_ = TempHostFolder();
    }
    void TearDown() override {
        // Googletest calls TearDown after a failed assertion as well, so a "hang" or "fail" mode
        // cannot carry over into the next test.
        unsetenv("KELV_PHONEBOOK_TOOL");
        (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, kToolKey);
        if (resources_ != nullptr) FreeLibrary(resources_);
        RootTest::TearDown();
    }
    // Writes both registry values, replacing earlier ones. With folder_bytes 0 the folder is
    // stored with its terminator, so "C:\Tools" takes (8 + 1) * 2 = 18 bytes; another value sets
    // the stored size directly, which is how a text without its end is made.
    static void Register(DWORD folder_type, const std::u16string& folder, const std::u16string& version,
                         DWORD folder_bytes = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, kToolKey, &key), ERROR_SUCCESS);
        const DWORD bytes = folder_bytes != 0 ? folder_bytes : static_cast<DWORD>((folder.size() + 1) * 2);
        ASSERT_EQ(RegSetValueExW(key, u"InstallFolder", 0, folder_type,
                                 reinterpret_cast<const BYTE*>(folder.c_str()), bytes),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                 static_cast<DWORD>((version.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Turns the temp folder into a host path: the first three units, the drive and its backslash,
    // are dropped, the rest goes below root()/c/ and the backslashes become slashes. This holds
    // only while the temp folder is on drive C.
    std::string TempHostFolder() const {
        WCHAR folder[MAX_PATH] = {};
        EXPECT_GT(GetTempPathW(MAX_PATH, folder), 3u);
        std::string host = root() + "/c/" + kelv::testing::U8(std::u16string(folder).substr(3));
        for (char& c : host)
            if (c == '\\') c = '/';
        return host;
    }
    // The run's own files still in the user's temp folder.
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> out;
        // With the error code given, a folder that cannot be opened yields an empty list instead
        // of an exception.
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(temp_host_, error)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("CSV", 0) == 0 || name.rfind("tel", 0) == 0) out.push_back(name);
        }
        return out;
    }
    // Runs the whole exchange for the OutsideLine() recipient. Without hooks nothing answers a
    // question or replaces the wait, so tests of those paths pass their own.
    PhoneBookOutcome Run(const std::u16string& book, const PhoneBookHooks& hooks = {}) {
        return RegisterInPhoneBook(OutsideLine(), book.c_str(), resources_, hooks);
    }
    HMODULE resources_ = nullptr;
    std::string row_;
    std::string temp_host_;
};

// Goes through the finder with one changed value at a time, then through a full run to see which
// message each failure gives.
TEST_F(PhoneBookTest, TheToolIsFoundOnlyThroughSoundValues) {
    struct Row {
        const char* name;
        DWORD type;
        std::u16string folder;
        std::u16string version;
        DWORD folder_bytes;
        BOOL ok;
        std::u16string path;
        DWORD number;
    };
    const std::u16string exe = u"C:\\Tools\\kelvpbt.exe";
    // 260 units fill 520 bytes exactly, leaving no room for a terminator. With "DD" added the text
    // is 262 units, or 526 bytes with its end, which is over the limit even though it is ended.
    const std::u16string unended(260, u'C');
    const Row rows[] = {
        {"plain", REG_SZ, u"C:\\Tools", u"60100", 0, TRUE, exe, 60100},
        {"ending in a backslash", REG_SZ, u"C:\\Tools\\", u"60099", 0, TRUE, exe, 60099},
        {"another type", REG_EXPAND_SZ, u"C:\\Tools", u"60100", 0, FALSE, u"", 0},
        {"relative folder", REG_SZ, u"Tools", u"60100", 0, FALSE, u"", 0},
        {"unended in 520 bytes", REG_SZ, unended, u"60100", 520, FALSE, u"", 0},
        {"longer than 520 bytes", REG_SZ, unended + u"DD", u"60100", 0, FALSE, u"", 0},
    };
    for (const Row& r : rows) {
        Register(r.type, r.folder, r.version, r.folder_bytes);
        std::u16string path;
        DWORD version = 0;
        EXPECT_EQ(FindPhoneBookTool(resources_, &path, &version), r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(path, r.path) << r.name;
            EXPECT_EQ(version, r.number) << r.name;
        }
    }
    (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, kToolKey);
    std::u16string path;
    DWORD version = 0;
    EXPECT_FALSE(FindPhoneBookTool(resources_, &path, &version));
    // No key at all and an old version give different messages. The finder accepts 60099 in the
    // table above, so the age check belongs to the run and not to the finder.
    EXPECT_EQ(Run(u"C:\\Books\\team.csv").message, kMsgPhoneBookNotInstalled);
    Register(REG_SZ, kToolFolder, u"60099");
    EXPECT_EQ(Run(u"C:\\Books\\team.csv").message, kMsgPhoneBookTooOld);
}

// Compares the complete text, line ends included. The last line has none, and the heading names 38
// columns, 18 and 20 relay numbers, while this recipient fills only the first 18.
TEST_F(PhoneBookTest, TheImportFileIsTheToolsFormat) {
    std::string text;
    ASSERT_TRUE(FormatPhoneBookCsv(resources_, OutsideLine(), &text));
    const std::string want =
        "\"VORN_KALDO_FAX_PHONEBOOK_TOOL\",\"0060000\"\r\n"
        "FPBID,FPBCN,FPBNICKNAME,FPBCOM,FPBADDRT,FPBFAX,FPBIPFAX,FPBDN,FPBVNUM,FPBEMAIL,FPBMEMO,FPBCMODE,"
        "FPBFCODE,FPBPCODE,FPBMBOXID,FPBMBOXPS,FPBRLYID,FPBRLYPRN,FPBRLYNUM01,FPBRLYNUM02,FPBRLYNUM03,"
        "FPBRLYNUM04,FPBRLYNUM05,FPBRLYNUM06,FPBRLYNUM07,FPBRLYNUM08,FPBRLYNUM09,FPBRLYNUM10,FPBRLYNUM11,"
        "FPBRLYNUM12,FPBRLYNUM13,FPBRLYNUM14,FPBRLYNUM15,FPBRLYNUM16,FPBRLYNUM17,FPBRLYNUM18,FPBRLYNUM19,"
        "FPBRLYNUM20\r\n"
        "FPBGID,FPBGCN,FPBGNICKNAME,FPBGMEMCOUNT,FPBGMEMID\r\n"
        "[RECIPIENTS]\r\n" +
        std::string(kOutsideLine);
    EXPECT_EQ(text, want);
}

TEST_F(PhoneBookTest, AFinishedRunAppendsTheRecipientAndLeavesNoFiles) {
    WriteHostFile("c/Books/team.csv", "old\r\n");
    // Starts as true so that the test fails if the wait hook is not called.
    bool cancelled_after_end = true;
    PhoneBookHooks hooks;
    std::vector<int> modes;
    hooks.wait = [&](PhoneBookRun* run) {
        // While the tool runs: the import file and the backup, each the user's alone.
        for (const std::string& name : LeftOver()) {
            struct stat st {};
            modes.push_back(stat((temp_host_ + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777)
                                                                                : -1);
        }
        // Polls until the tool has ended; the steps after it depend on that.
        while (!PollPhoneBookTool(run, kPhoneBookPollMs)) {
        }
        // A cancel after the tool has ended keeps its output.
        CancelPhoneBookTool(run);
        cancelled_after_end = run->cancelled;
    };
    const PhoneBookOutcome out = Run(u"C:\\Books\\team.csv", hooks);
    EXPECT_EQ(out.message, 0u);
    EXPECT_TRUE(out.ran);
    EXPECT_FALSE(out.cancelled);
    EXPECT_FALSE(cancelled_after_end);
    // Exactly two files must exist during the run, each readable and writable by its owner alone;
    // -1 would mark one that could not be examined.
    EXPECT_EQ(modes, (std::vector<int>{0600, 0600}));
    EXPECT_EQ(ReadHostFile("c/Books/team.csv"), "old\r\n" + row_ + "\r\n");
    EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PhoneBookTest, ACancelRestoresTheBookByteForByte) {
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. The 13 bytes are no valid text, so a restore that converted them would show.
    const std::string original("\x00\xFF old book\r\n", 13);
    WriteHostFile("c/Books/team.csv", original);
    setenv("KELV_PHONEBOOK_TOOL", "hang", 1);
    PhoneBookHooks hooks;
    hooks.wait = [&](PhoneBookRun* run) {
        // Cancel once the tool has started changing the book.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (ReadHostFile("c/Books/team.csv") != "PARTIAL" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A wait of 0 only asks: the tool must still be running here, or the cancel below would
        // come too late to test the restore.
        EXPECT_FALSE(PollPhoneBookTool(run, 0));
        CancelPhoneBookTool(run);
    };
    const PhoneBookOutcome out = Run(u"C:\\Books\\team.csv", hooks);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(out.restored);
    EXPECT_EQ(ReadHostFile("c/Books/team.csv"), original);
    EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PhoneBookTest, ANewBookAfterYesAndNothingAfterNo) {
    std::vector<UINT> asked;
    PhoneBookHooks hooks;
    bool answer = false;
    // Records each question and gives the answer set at that moment, so one hook serves both the
    // No and the Yes run.
    hooks.ask = [&](UINT message) {
        asked.push_back(message);
        return answer;
    };
    PhoneBookOutcome out = Run(u"C:\\Books\\new.csv", hooks);
    EXPECT_FALSE(out.ran);
    EXPECT_FALSE(std::filesystem::exists(root() + "/c/Books/new.csv"));
    answer = true;
    out = Run(u"C:\\Books\\new.csv", hooks);
    EXPECT_TRUE(out.ran);
    EXPECT_EQ(asked, (std::vector<UINT>{kMsgPhoneBookCreate, kMsgPhoneBookCreate}));
    EXPECT_EQ(ReadHostFile("c/Books/new.csv"), row_ + "\r\n");
    // A missing folder is not asked about.
    out = Run(u"C:\\NoSuchFolder\\new.csv", hooks);
    EXPECT_FALSE(out.ran);
    // Still two questions, so the folder was checked before anything was asked.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(LeftOver().empty());
}

// A tool that starts and fails counts as ran, one that cannot start does not; the book stays
// unchanged in both.
TEST_F(PhoneBookTest, AFailingToolOrAFailedStartLeaveTheBookAndNoFiles) {
    WriteHostFile("c/Books/team.csv", "old\r\n");
    setenv("KELV_PHONEBOOK_TOOL", "fail", 1);
    PhoneBookOutcome out = Run(u"C:\\Books\\team.csv");
    EXPECT_TRUE(out.ran);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(ReadHostFile("c/Books/team.csv"), "old\r\n");
    EXPECT_TRUE(LeftOver().empty());
    // Registered, but the program is not there.
    std::filesystem::remove(std::filesystem::path(root()) / kToolHostFolder / "kelvpbt.exe");
    out = Run(u"C:\\Books\\team.csv");
    EXPECT_EQ(out.message, kMsgPhoneBookNotInstalled);
    EXPECT_FALSE(out.ran);
    EXPECT_EQ(ReadHostFile("c/Books/team.csv"), "old\r\n");
    EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
}  // namespace kelv::ui
