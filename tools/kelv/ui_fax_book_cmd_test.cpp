// "kelv ui NAME fax": the fax page's address-book file combo and the phone-book
// registration button driven by scripts on the fax test model (its address-book library
// cannot open a file that does not exist; the phone-book tool is not registered).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "fax_sheet_test_support.h"
#include "win/windows.h"

namespace {

using kelv::testing::fax_sheet::ExpectAll;
using kelv::testing::fax_sheet::SnapshotLine;

class FaxBookCommand : public kelv::testing::fax_sheet::FaxSheetCommand {};

constexpr char kAdaNumber[] = "recipient 1: kind 0 number \"0312345678\" name \"Ada\"";

// A device name typed in the file combo is refused when the focus leaves it (5041) and
// the last accepted value (none) returns; a good path typed enables the address-book
// button, and the library's answer that the file cannot be opened (5008) leaves the
// list as it was; the path is the setting the sheet keeps.
TEST_F(FaxBookCommand, BookFileRulesAndTheLibrarysAnswer) {
    const KelvRun run = Sheet(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
        "type 4008 \"C:\\\\Books\\\\CON.csv\"\nclick 4009\nbox IDOK\nsnapshot refused\n"
        "type 4008 \"C:\\\\Books\\\\team.csv\"\nsnapshot typed\nclick 4005\nbox IDOK\nsnapshot answered\n"
        "click 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"The address-book file name cannot be used: it is too long, or holds a character or a "
                        "device name a file name may not hold.\" (answer 1)\n"
                        "box: \"The address-book file could not be opened.\" (answer 1)\n",
                        "send list: 1 recipient,", kAdaNumber, "setting 380: 1\n",
                        "setting 1799: \"C:\\Books\\team.csv\"\n"});
    EXPECT_NE(SnapshotLine(run.out, "refused", 4008).find("text=\"\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "refused", 4005).find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "typed", 4008).find("text=\"C:\\\\Books\\\\team.csv\""), std::string::npos)
        << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "typed", 4005).find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "answered", 4002).find("rows=[{\"\" \"0312345678\" \"Ada\""),
              std::string::npos)
        << run.out;
}

// The registration button: disabled until the entry has a number and a name, disabled
// for a speed-dial entry; pressed without a registered tool it warns 5226.
TEST_F(FaxBookCommand, PhoneBookButtonFollowsTheEntry) {
    const KelvRun run = Sheet(
        "dialog sheet\nset 4018 \"0312345678\"\nsnapshot noname\nset 4019 \"Ada\"\nsnapshot named\nclick 4046\n"
        "box IDOK\nchoose 4016 #1\nset 4018 \"12\"\nsnapshot speed\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "noname", 4046).find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "named", 4046).find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "speed", 4046).find("disabled"), std::string::npos) << run.out;
    ExpectAll(run.out, {"box: \"The phone-book tool is not installed.\" (answer 1)", "sheet: cancelled\n"});
}

// The address book failing in each way the library can fail (it cannot be loaded, it
// lacks its export, it answers a result no rule knows) keeps the list the user typed and
// its count, and says what failed, the library named. One sheet per row.
struct BookFailureRow {
    const char* name;
    const char* library;  // built file that lies where the library is looked for, or none
    const char* answer;   // the library's scripted answer
    std::string message;
};

constexpr char kShownLibrary[] = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvfaxbookdouble.dll";

const BookFailureRow kBookFailureRows[] = {
    {"Missing", nullptr, "list",
     std::string("The address book could not be shown: the library ") + kShownLibrary +
         " could not be loaded. The recipient list is unchanged."},
    {"NoExport", "libkelvpravikdouble.so", "list",
     std::string("The address book could not be shown: the library ") + kShownLibrary +
         " has no FaxRecipShowDialog. The recipient list is unchanged."},
    {"UnknownResult", "libkelvfaxbookdouble.so", "5",
     std::string("The address-book library ") + kShownLibrary + " failed (result 5). The recipient list is unchanged."},
};

class FaxBookFailure : public FaxBookCommand, public ::testing::WithParamInterface<BookFailureRow> {
  protected:
    void TearDown() override {
        unsetenv("KELV_FAX_BOOK_ANSWER");
        FaxBookCommand::TearDown();
    }
};

TEST_P(FaxBookFailure, KeepsTheListAndNamesTheLibrary) {
    const BookFailureRow& row = GetParam();
    const std::string library = "c/Windows/System32/spool/drivers/x64/3/libkelvfaxbookdouble.so";
    WriteHostFile("c/Books/team.csv", "0,0401,0,Kim,,0,0,0,,0,0,,,\r\n");
    std::filesystem::remove(root() + "/" + library);
    if (row.library != nullptr) WriteHostFile(library, kelv::testing::ReadWholeFile(BuildOut() + "/" + row.library));
    setenv("KELV_FAX_BOOK_ANSWER", row.answer, 1);
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "type 4008 \"C:\\\\Books\\\\team.csv\"\nclick 4005\nbox IDOK\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"" + row.message + "\" (answer 1)", "send list: 1 recipient,", kAdaNumber,
                        "setting 380: 1\n"});
}

INSTANTIATE_TEST_SUITE_P(Rows, FaxBookFailure, ::testing::ValuesIn(kBookFailureRows),
                         [](const ::testing::TestParamInfo<BookFailureRow>& info) { return info.param.name; });

// The library is given the driver's help file in the block's second field: the path the
// printer's driver was installed with (the help file copied into the driver folder),
// and an empty field for a driver that brings none.
TEST_F(FaxBookCommand, TheBlockCarriesTheDriversHelpFile) {
    WriteHostFile("c/Books/team.csv", "0,0401,0,Kim,,0,0,0,,0,0,,,\r\n");
    const std::string record = root() + "/block.bin";
    setenv("KELV_FAX_BOOK_RECORD", record.c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("KELV_FAX_BOOK_RECORD"); }
    } unset;
    const std::string script = "dialog sheet\ntype 4008 \"C:\\\\Books\\\\team.csv\"\nclick 4005\nclick 2\n";
    auto help_field = [&] {
        const std::string block = kelv::testing::ReadWholeFile(record);
        if (block.size() < 522) return std::string("(no block)");
        return std::string(block.c_str() + 261, strnlen(block.c_str() + 261, 261));
    };
    KelvRun run = Sheet(script);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(help_field(), "");

    // The printer's driver again, now with a help file.
    WriteHostFile("c/Help/kvfax.chm", "help");
    kelv::testhooks::SetAdministrator(true);  // undone by the fixture
    HANDLE printer = nullptr;
    std::u16string name = u"Fax";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed));
    ClosePrinter(printer);
    auto* driver = reinterpret_cast<DRIVER_INFO_3W*>(info.data());
    std::u16string help = u"C:\\Help\\kvfax.chm";
    driver->pHelpFile = help.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, info.data()));
    run = Sheet(script);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(help_field(), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kvfax.chm") << run.out;
}

// Ends the programs run from `program` (a host path), as a user would end a tool that
// never stops; how many were ended.
int EndProgramsOf(const std::string& program) {
    int ended = 0;
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(program, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e;
        if (std::filesystem::read_symlink(entry.path() / "exe", e) == wanted && !e &&
            kill(static_cast<pid_t>(std::stoi(pid)), SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

// The phone-book tool still running when the wait dialog's button is pressed, a while
// after the dialog opened: the press is acted on (the dialog's polls of the tool do not
// keep it busy), the tool is ended, and the phone book comes back byte for byte. A press
// left waiting would wait for ever on this tool: the case then ends the tool itself.
TEST_F(FaxBookCommand, TheWaitDialogCancelsARunningTool) {
    const std::string folder = "c/Program Files/Kelv/FaxPhoneBook";
    WriteHostFile(folder + "/kelvpbt.exe", kelv::testing::ReadWholeFile(BuildOut() + "/phonebook_tool"));
    const std::string program = root() + "/" + folder + "/kelvpbt.exe";
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelv\\FaxPhoneBook", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string tool_folder = u"C:\\Program Files\\Kelv\\FaxPhoneBook";
    const std::u16string version = u"60100";
    EXPECT_EQ(RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(tool_folder.c_str()),
                             static_cast<DWORD>((tool_folder.size() + 1) * 2)),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                             static_cast<DWORD>((version.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string original("\x00\xFF old book\r\n", 13);
    WriteHostFile("c/Books/team.csv", original);
    setenv("KELV_PHONEBOOK_TOOL", "hang", 1);
    auto running = std::async(std::launch::async, [&] {
        return Sheet("dialog sheet\ntype 4018 \"0312345678\"\ntype 4019 \"Ada\"\ntype 4021 \"\"\n"
                     "file \"C:\\\\Books\\\\team.csv\"\nclick 4046\ndialog 3909\nsnapshot waiting\nwait 700\n"
                     "click 1092\n");
    });
    const bool pressed = running.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
    if (!pressed) {
        EXPECT_GT(EndProgramsOf(program), 0);
    }
    const KelvRun run = running.get();
    unsetenv("KELV_PHONEBOOK_TOOL");
    (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelv\\FaxPhoneBook");
    EXPECT_TRUE(pressed) << "the press was not acted on while the tool ran";
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"snapshot waiting:", "Registering the recipient in the phone book...", kAdaNumber});
    EXPECT_EQ(ReadHostFile("c/Books/team.csv"), original);
}

}  // namespace
