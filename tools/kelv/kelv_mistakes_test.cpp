// The mistakes a newcomer makes on the command line, each a row of one table: the
// command, what kelv says and its exit status. Each names what was wrong and why, in
// words, and leaves everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class KelvMistakes : public kelv::testing::RootTest {
  protected:
    using CliRun = KelvRun;
    CliRun kelv(const std::string& args) const { return RunKelv(args); }
};

// A mistake as a newcomer makes it, and what kelv answers: `args` after "kelv --root
// ROOT" (R: the root, O: the built programs, S: the source clone), run on a root with the
// printer "Office", the page R/page.svg, the empty file R/e.prn and, when `before` is
// given, after those kelv words ran.
struct Mistake {
    const char* name;
    const char* args;
    const char* says;
    int status;
    const char* before = nullptr;
};

const Mistake kMistakes[] = {
    // A driver folder without the driver.
    {"DriverFolderWithoutDriver", "printer add P --driver-dir 'S' --model 'O/KVC5500.DDD'",
     "the driver folder S holds no libkelvgr.so and libkelvui.so", 1},
    {"ModelIsAFolder", "printer add P --driver-dir 'O' --model R/d",
     "kelv printer add: model file R/d is a folder, not a model data file", 1},
    {"SecondAdd", "printer add Office --driver-dir 'O'", "a printer \"Office\" is already installed", 1},
    {"AddOtherCase", "printer add OFFICE --driver-dir 'O'", "a printer \"OFFICE\" is already installed", 1},
    {"NoBreakSpaceName", "printer add '\u00A0P' --driver-dir 'O'", "neither starts nor ends with a space", 2},
    {"IdeographicSpaceName", "printer add 'P\u3000' --driver-dir 'O'", "neither starts nor ends with a space", 2},
    {"RemoveNobody", "printer remove Nope", "kelv printer remove: no printer \"Nope\"", 1},
    // A change kept nowhere.
    {"DmaDevmodeSetWithoutFile", "dma Office set 0x0129 2",
     "0x0129 is a document setting (DEVMODE), not a printer-wide one", 1},
    {"DmaIdentifierNotANumber", "dma Office get 0xZZZZ", "0xZZZZ is not a setting identifier", 2},
    // One value check for every command.
    {"CheckValueNotOffered", "check Office --set 16=9",
     "kelv check: item 16 (2-Sided Printing) does not offer the value 9; its choices: 1 (Off)", 2},
    {"CheckPublicFieldNotOffered", "check Office --set 15=200", "kelv check: item 15 (dmColor) does not offer the value 200",
     2},
    {"FaxcoverValueNotOffered", "faxcover Office --set 1804=9", "kelv faxcover: item 1804 (", 2},
    {"JobheaderValueNotOffered", "jobheader Office --set 16=9", "kelv jobheader: item 16 (2-Sided Printing) does not offer", 2},
    {"PageSetNotOffered", "print Office R/set16.svg -o R/j.prn",
     "kelv:set 16=9: item 16 (2-Sided Printing) does not offer the value 9", 1},
    {"PageSetPaperNotOffered", "print Office R/set8.svg -o R/j.prn",
     "kelv:set 8=12345: item 8 (", 1},
    // Jobs without pages.
    {"DumpEmptyFile", "dump R/e.prn", "kelv dump: R/e.prn: no pages (the file is empty)", 1},
    {"RenderEmptyFile", "render R/e.prn -o R/pictures", "kelv render: R/e.prn: no pages (the file is empty)", 1},
    // A folder where a file is read: named, never read as an empty file.
    {"UiScriptFolder", "ui Office document --script R/d", "kelv ui: cannot read R/d: a folder", 1},
    {"UiFaxScriptFolder", "ui Office fax --script R/d", "kelv ui: cannot read R/d: a folder", 1},
    {"UiDevmodeInFolder", "ui Office document --devmode-in R/d", "kelv ui: cannot read R/d: a folder", 1},
    {"PrintScriptFolder", "print Office R/page.svg -o R/j.prn --script R/d", "kelv print: cannot read R/d: a folder",
     1},
    {"CommandScriptFolder", "--script R/d printer list", "kelv: cannot open script R/d: a folder", 2},
    {"SetFileFolder", "settings Office --set-file 5130=R/d", "kelv settings: cannot read R/d: a folder", 2},
    {"DeviceCancelNoJob", "device 127.0.0.1 cancel '' -c public",
     "kelv device: cancel needs a job id (as kelv device ADDRESS jobs lists them)", 2},
    {"ResendMissingFile", "print Office --resend R/nothere.prn", "kelv print: R/nothere.prn cannot be opened: no such file",
     1},
    {"ResendFolder", "print Office --resend R/d", "kelv print: R/d cannot be opened: a folder, not a stored print file", 1},
    {"PrintDevmodeCut", "print Office R/page.svg -o R/j.prn --devmode R/cut.devmode",
     "kelv print: --devmode R/cut.devmode holds 1000 bytes where its DEVMODE declares 1604", 1,
     "dma Office set 0x000E 5 --devmode R/whole.devmode"},
    {"RenderMissingFile", "render R/nothere.prn -o R/p", "kelv render: cannot open R/nothere.prn: No such file", 2},
    {"DumpJobHeaderAlone", "dump R/h.prn", "kelv dump: R/h.prn: no pages\n", 1, "jobheader Office --out R/h.prn"},
    // Names and words first.
    {"PrintNobody", "print Nope R/page.svg -o R/j.prn", "kelv print: no printer \"Nope\"", 1},
    {"PrintArgumentsSwapped", "print R/page.svg Office -o R/j.prn", "no printer \"R/page.svg\"", 1},
    {"ProfileOfAPage", "profile R/page.svg", "kelv profile: R/page.svg cannot be used for colour matching: ", 1},
    // Missing or wrong values named.
    {"RootWithoutFolder", "--root", "kelv: --root needs a folder after it", 2},
    {"RootEmpty", "--root '' printer list", "kelv: --root is empty", 2},
    {"RootIsAFile", "--root /etc/hostname printer list", "the system root /etc/hostname is not a folder", 1},
    {"UnknownOption", "--frob printer list", "kelv: unknown option --frob: before the command", 2},
    {"PrintOutputWithoutFile", "print Office R/page.svg -o", "kelv print: -o needs a value after it", 2},
    {"PrintDevmodeMissing", "print Office R/page.svg -o R/j.prn --devmode R/nothere.bin",
     "--devmode R/nothere.bin: no such file", 1},
    {"RenderDpiZero", "render R/e.prn -o R/p --dpi 0", "kelv render: --dpi 0: takes a number", 2},
    {"RenderDpiWord", "render R/e.prn -o R/p --dpi abc", "kelv render: --dpi abc: takes a number", 2},
    {"RenderSizeOneNumber", "render R/e.prn -o R/p --size 10", "kelv render: --size 10: takes WIDTHxHEIGHT", 2},
    {"RenderMisspeltOption", "render R/e.prn -o R/p --dip 150", "kelv render: unknown option --dip", 2},
    {"UiMisspeltSheet", "ui Office documnet", "kelv ui: documnet is not a sheet", 2},
    {"UiUnknownHost", "ui Office document --host boss", "kelv ui: --host boss: not a host", 2},
    {"BoxPictureNotWritten", "box hi --png R/d", "kelv box: cannot write R/d", 1},
    {"UiDocumentReadOnlyLast", "ui Office document --readonly", "kelv ui: unexpected argument --readonly", 2},
    {"BoxUnknownType", "box hi --type yesnoo", "kelv box: --type yesnoo: not a type of box; the types: ", 2},
    {"BoxDefaultOutOfRange", "box hi --default 4", "kelv box: --default 4: the default button is 1, 2 or 3", 2},
    {"BoxAnswerNotAButton", "box hi --answer IDYES", "a box of --type ok has no such button; its buttons: IDOK", 2},
    {"FaxToNotADialString", "print Office R/page.svg -o R/j.prn --fax-to 'call me,Berg'",
     "kelv print: --fax-to expects NUMBER[,NAME] (a dial string): call me,Berg", 2},
    {"FaxToNameTooLong", "print Office R/page.svg -o R/j.prn --fax-to 0301234,ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO",
     "kelv print: --fax-to expects a name of at most 40 characters, not 41", 2},
    {"FaxcoverRawLineBreak", "faxcover Office --subject 'a\nb'", "kelv faxcover: --subject holds a line break", 2},
    {"FaxcoverNoNumber", "faxcover Office --to ''", "kelv faxcover: --to \"\" has no fax number", 2},
};

class KelvMistake : public KelvMistakes, public ::testing::WithParamInterface<Mistake> {
  protected:
    std::string Filled(std::string text) const {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"'S'", "'" + std::string(KELV_SOURCE_DIR) + "'"},
              {"S holds", std::string(KELV_SOURCE_DIR) + " holds"}, {"'O", "'" + BuildOut()}, {"R/", root() + "/"}})
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        return text;
    }
};

// Every mistake gets one clear message naming what was wrong, and a failing exit status;
// nothing is made on the way.
TEST_P(KelvMistake, IsNamedWithWhatWasWrong) {
    const Mistake& m = GetParam();
    ASSERT_EQ(kelv::testing::AddPrinterFromTemplate(root(), "Office", "KVC5500.DDD").status, 0);
    WriteHostFile("page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>\n");
    WriteHostFile("set16.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:kelv=\"urn:kelv\" "
                               "kelv:set=\"16=9\"><rect width=\"9\" height=\"9\"/></svg>\n");
    WriteHostFile("set8.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:kelv=\"urn:kelv\" "
                              "kelv:set=\"8=12345\"><rect width=\"9\" height=\"9\"/></svg>\n");
    WriteHostFile("e.prn", "");
    std::filesystem::create_directory(root() + "/d");
    if (m.before != nullptr) {
        ASSERT_EQ(kelv(Filled(m.before)).status, 0) << m.before;
    }
    if (std::filesystem::exists(root() + "/whole.devmode")) {
        std::filesystem::copy_file(root() + "/whole.devmode", root() + "/cut.devmode");
        std::filesystem::resize_file(root() + "/cut.devmode", 1000);
    }
    const CliRun run = kelv(Filled(m.args));
    EXPECT_EQ(run.status, m.status) << run.out;
    EXPECT_NE(run.out.find(Filled(m.says)), std::string::npos) << run.out;
    // One line, not the usage of every command.
    EXPECT_EQ(run.out.find("commands:"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(root() + "/j.prn")) << "a refused print wrote its job";
    EXPECT_FALSE(std::filesystem::exists(root() + "/pictures")) << "a job without pages left a folder";
}

INSTANTIATE_TEST_SUITE_P(Table, KelvMistake, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

// What was kept: a refused DEVMODE set changed nothing (printer names ignore case); a
// printer that starts with a space of another kind was not added.
TEST_F(KelvMistakes, RefusedChangesLeaveEverythingAsItWas) {
    ASSERT_EQ(kelv::testing::AddPrinterFromTemplate(root(), "Office", "KVC5500.DDD").status, 0);
    ASSERT_EQ(kelv("dma Office set 0x0129 2").status, 1);
    const CliRun get = kelv("dma office get 0x0129");
    EXPECT_EQ(get.status, 0) << get.out;
    EXPECT_NE(get.out.find("0x0129 = \"\""), std::string::npos) << get.out;
    ASSERT_EQ(kelv("printer add '\u00A0P' --driver-dir '" + BuildOut() + "'").status, 2);
    // A value file that is a folder keeps the stored passcode.
    WriteHostFile("code.txt", "1234\n");
    std::filesystem::create_directory(root() + "/folder");
    ASSERT_EQ(kelv("settings Office --set-file 5130=" + root() + "/code.txt").status, 0);
    EXPECT_NE(kelv("settings Office --set-file 5130=" + root() + "/folder").status, 0);
    EXPECT_NE(kelv("settings Office").out.find("5130 Job Passcode                 ********"), std::string::npos);
    const CliRun list = kelv("printer list");
    EXPECT_TRUE(list.out.starts_with("Office\n  driver:")) << list.out;
    EXPECT_EQ(list.out.find("\n  driver:", 7), std::string::npos) << list.out;
}

// A model file is outside input: the linked file name it holds reaches the terminal with
// its control characters escaped, never as a sequence the terminal obeys.
TEST_F(KelvMistakes, AModelsLinkedNameIsShownEscaped) {
    std::ifstream in(BuildOut() + "/KVC5500.DDD", std::ios::binary);
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = "\x1b]2;x\x07RED.DDD";
    ASSERT_GT(model.size(), 224u);
    model.replace(160, 64, name + std::string(64 - name.size(), '\0'));
    WriteHostFile("esc.DDD", model);
    const CliRun run = kelv("printer add P --driver-dir '" + BuildOut() + "' --model " + root() + "/esc.DDD");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("\\x1b]2;x\\x07RED.DDD"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

// The words a listing uses: a capability asked by name answers as the whole listing does,
// and a three-valued item is listed as the choice it is.
TEST_F(KelvMistakes, ListingsNameWhatTheyShow) {
    ASSERT_EQ(kelv::testing::AddPrinterFromTemplate(root(), "Office", "KVC5500.DDD").status, 0);
    const CliRun staple = kelv("caps Office staple");
    EXPECT_EQ(staple.status, 0) << staple.out;
    EXPECT_TRUE(staple.out == "staple: yes\n" || staple.out == "staple: no\n") << staple.out;
    const CliRun settings = kelv("settings Office");
    EXPECT_NE(settings.out.find("item 16: 2-Sided Printing [choice]"), std::string::npos) << settings.out;
}

// Help is where a newcomer looks for it.
TEST_F(KelvMistakes, HelpAnswersTheUsualWords) {
    for (const char* args : {"-h", "help help"}) {
        const CliRun run = kelv(args);
        EXPECT_EQ(run.status, 0) << args << ": " << run.out;
        EXPECT_TRUE(run.out.starts_with("usage: kelv [--root DIR]")) << args << ": " << run.out;
    }
}

}  // namespace
