// "kelv dma" on a printer that "kelv printer add" installed: settings read and written
// through the installed settings-access library, printer-wide ones kept by the printer,
// the DEVMODE kept by the caller.
#include <gtest/gtest.h>

#include <string>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class DmaCommand : public kelv::testing::RootTest {
  protected:
    using Run = KelvRun;
    Run kelv(const std::string& args) const { return RunKelv(args); }
    void AddSample() {
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
};

TEST_F(DmaCommand, ReadsAndWritesSettingsAsAnApplication) {
    AddSample();
    Run run = kelv("dma Demo get 0x000E");  // resolution pair of the default DEVMODE
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x000E = 39322200"), std::string::npos) << run.out;  // 600 x 600

    // A printer-wide text is saved with the printer and read back by the next caller.
    run = kelv("dma Demo set 0x0401 Office");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("printer data saved"), std::string::npos) << run.out;
    run = kelv("dma Demo get 1025");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x0401 = \"Office\""), std::string::npos) << run.out;

    // A DEVMODE setting stays in the caller's DEVMODE file.
    const std::string file = root() + "/app.devmode";
    run = kelv("dma Demo set 0x0129 Sample --devmode '" + file + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("printer data saved"), std::string::npos) << run.out;
    run = kelv("dma Demo get 0x0129 --devmode '" + file + "'");
    EXPECT_NE(run.out.find("0x0129 = \"Sample\""), std::string::npos) << run.out;
    run = kelv("dma Demo set 0x0130 Courier,-30,700 --devmode '" + file + "'");
    EXPECT_NE(run.out.find("font \"Courier\", height -30, weight 700"), std::string::npos) << run.out;
}

// A passcode set in scrambled form is sealed for the user who set it: the shared record
// holds none, and neither "kelv settings" nor "kelv dma get" prints it.
TEST_F(DmaCommand, PasscodesSetThroughTheApiAreNeverShown) {
    AddSample();
    Run run = kelv("dma Demo set 0x9009 SECRETPW");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("printer data saved"), std::string::npos) << run.out;
    // The ordinary identifier of the same item reads what is stored: masked.
    run = kelv("dma Demo get 0x0458");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x0458 = ********"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('"'), std::string::npos) << run.out;
    run = kelv("settings Demo");
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t line = run.out.find("\n   5208 ");
    ASSERT_NE(line, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.find_first_not_of(' ', run.out.find(' ', line + 8)), 8), "********")
        << run.out.substr(line, 80);
    // An empty passcode has nothing to hide.
    run = kelv("dma Demo get 0x0459");
    EXPECT_NE(run.out.find("0x0459 = \"\""), std::string::npos) << run.out;
}

// UTF-16LE bytes of a text, to find it in a DEVMODE.
std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The caller's DEVMODE file: any DEVMODE of its declared size is read (and written back
// in that form); anything else is refused and left as it is. Text from the terminal is
// UTF-8 and reaches the DEVMODE as the characters typed.
TEST_F(DmaCommand, ADevmodeFileIsReadAtItsDeclaredSizeOrLeftAlone) {
    AddSample();
    Run run = kelv("dma Demo set 0x0129 'Grüße €' --devmode '" + root() + "/full.dm'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x0129 = \"Grüße €\""), std::string::npos) << run.out;
    const std::string full = ReadHostFile("full.dm");
    ASSERT_EQ(full.size(), 5896u);
    EXPECT_NE(full.find(Utf16(u"Grüße €")), std::string::npos);

    // The DEVMODE as an application holds it: the 1604 bytes its sizes declare.
    WriteHostFile("app.dm", full.substr(0, 1604));
    run = kelv("dma Demo set 0x0129 Second --devmode '" + root() + "/app.dm'");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string app = ReadHostFile("app.dm");
    EXPECT_EQ(app.size(), 1604u);
    EXPECT_NE(app.find(Utf16(u"Second")), std::string::npos);

    // A text file, and a DEVMODE cut short of its declared size.
    WriteHostFile("notes.txt", "not a DEVMODE at all, only some words of text to read\n" + std::string(80, 'x'));
    WriteHostFile("short.dm", full.substr(0, 1000));
    for (const char* file : {"notes.txt", "short.dm"}) {
        const std::string before = ReadHostFile(file);
        run = kelv("dma Demo set 0x0129 Third --devmode '" + root() + "/" + file + "'");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("it is left as it is"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(file), before) << file;
    }
}

// The fax-block texts go to the printer's fax send list and are read back from it.
TEST_F(DmaCommand, FaxTextsLiveInThePrintersSendList) {
    AddSample();
    Run run = kelv("dma Demo set 0xA001 'Quarterly figures'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("fax send list saved"), std::string::npos) << run.out;
    run = kelv("dma Demo get 0xA001");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0xA001 = \"Quarterly figures\""), std::string::npos) << run.out;
}

TEST_F(DmaCommand, RefusesWhatTheApiRefuses) {
    AddSample();
    struct Case {
        const char* args;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"dma Demo get 0x023A", 1, "not a setting identifier"},
        {"dma Demo set 0x0129 " "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 1, "result -6"},
        {"dma Demo set 0x0007 many", 1, "result -10"},
        {"dma Demo set 0x0401 '日本'", 1, "cannot be held in the ANSI code page 1252"},
        {"dma Demo get", 2, "usage"},
        {"dma Nobody get 7", 1, "no printer"},
    };
    for (const Case& c : cases) {
        const Run run = kelv(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.args << "\n" << run.out;
    }
}

}  // namespace
