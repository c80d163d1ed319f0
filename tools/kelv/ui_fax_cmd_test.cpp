// "kelv ui NAME fax" and "kelv print --script": the fax recipient page in the fax send
// sheet of the fax test model, driven by scripts. Each row is a script with what must
// come out: the send list the sheet wrote, settings, boxes shown and control states.
// The fax model reports fax card type 1, that is fax card kind 2: stored card kind
// (1881) 1, four-digit speed dial.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/png_pixels.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "win/windows.h"

namespace {

class FaxSheetCommand : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    std::string WriteScript(const std::string& text, const std::string& name = "script.txt") {
        const std::string path = root() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    KelvRun Sheet(const std::string& script) { return RunKelv("ui Fax fax --script '" + WriteScript(script) + "'"); }
};

constexpr char kAdaLine[] =
    "recipient 1: kind 0 number \"0312345678\" name \"Ada\" company \"\" prefix 0 mode 0 box 0 mailbox 0 password \"\" "
    "relay 0 print 0 relays \"\" fcode \"\" fcode-password \"\"\n";

void ExpectAll(const std::string& out, const std::vector<std::string>& present) {
    for (const std::string& text : present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("kelv ui: script"), std::string::npos) << out;
}

// One sheet, in order: Add two, take the second back with Edit (it leaves the list and
// fills the entry) and add it again at the end, delete the first row; the same
// recipient again asks 5000 and Cancel keeps it out with its number in place; a number
// typed but not added when the sheet is left asks 5005, and OK adds and counts it.
TEST_F(FaxSheetCommand, AddEditDeleteAndTheLeaveQuestion) {
    const KelvRun run = Sheet(
        "dialog sheet\n"
        "set 4018 \"0398765\"\nset 4019 \"Bob\"\nclick 4003\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
        "choose 4002 #1\nclick 4004\nsnapshot edited\nclick 4003\nchoose 4002 #0\nclick 4006\n"
        "set 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nbox IDCANCEL\nsnapshot kept\n"
        "set 4018 \"0398765\"\nset 4019 \"Bob\"\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out,
              {"Edit id=4018 text=\"0312345678\" focused", "rows=[{\"\" \"0398765\" \"Bob\" \"\" image=0}]",
               "box: \"This recipient is already in the list. Add it again?\" (answer 2)",
               "box: \"The number typed has not been added to the list. Add it now?\" (answer 1)", "sheet: OK\n",
               "send list: 2 recipients,", kAdaLine, "recipient 2: kind 0 number \"0398765\" name \"Bob\"",
               "setting 380: 2\n", "setting 1881: 1\n", "setting 1795: \"\"\n"});
}

// One sheet: leaving it with nobody to send to gives 5015; a fax number holds dial
// characters only (a letter gives 5003 at Add and the last accepted text returns); a
// new address kind clears the number; an IP-fax address refuses a quote (5208) and a
// name braces (5006); the send time is shown with two digits.
TEST_F(FaxSheetCommand, EntryRulesAndSendTime) {
    const KelvRun run = Sheet(
        "dialog sheet\nclick 1\nbox IDOK \"Enter at least one recipient.\"\n"
        "set 4018 \"03-1234 p5\"\nset 4019 \"Ada\"\nclick 4003\nset 4018 \"03A1\"\nclick 4003\nbox IDOK\n"
        "snapshot refused\nchoose 4016 #2\nsnapshot kind\n"
        "set 4018 \"a\\\"b\"\nset 4019 \"Cy\"\nclick 4003\nbox IDOK\n"
        "set 4018 \"fax.example.org\"\nset 4019 \"C{y}\"\nclick 4003\nbox IDOK\nchoose 4016 #0\n"
        "click 4010\nset 4011 \"7\"\ntype 4011 \"\"\nset 4015 \"5\"\ntype 4015 \"\"\ntype 4019 \"\"\n"
        "snapshot time\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out,
              {"box: \"Enter at least one recipient.\" (answer 1)",
               "box: \"The fax number may hold digits, *, #, comma, -, p and spaces.\" (answer 1)",
               "ComboBox id=4016 text=\"IP fax\" focused selection=2", "Edit id=4018 text=\"\"",
               "box: \"The IP-fax address holds characters that cannot be used.\" (answer 1)",
               "box: \"The text holds characters that cannot be used.\" (answer 1)",
               "Edit id=4011 text=\"07\"", "Edit id=4015 text=\"05\"", "send list: 1 recipient,",
               "number \"03-1234 p5\" name \"Ada\"", "setting 1800: 1\n", "setting 1801: 7\n",
               "setting 1802: 5\n"});
}

// The send time's up-downs wrap: a step down from the lowest hour (0) and the lowest
// minute (0) comes in at the highest, 23 and 59, shown and kept.
TEST_F(FaxSheetCommand, SendTimeWrapsAtItsLowestValues) {
    const KelvRun run = Sheet("dialog sheet\nclick 4010\nclick 4012\nclick 4014\nsnapshot wrapped\n"
                              "set 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"Edit id=4011 text=\"23\"", "Edit id=4015 text=\"59\"", "setting 1800: 1\n",
                        "setting 1801: 23\n", "setting 1802: 59\n"});
}

// The options dialog three times: mode, mailbox and F-code reach the recipient (a
// password of two characters is refused at OK and the last accepted one returns); the
// relay list's rules (5012); a prefix chosen where there was none asks 4651 at OK.
TEST_F(FaxSheetCommand, TransmissionOptions) {
    const KelvRun run = Sheet(
        "dialog sheet\n"
        "set 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\n"
        "set 4018 \"0322\"\nset 4019 \"Bob\"\nclick 4022\nclick 4003\n"
        "set 4018 \"0333\"\nset 4019 \"Cy\"\nclick 4022\nclick 4003\nclick 1\n"
        "dialog 4400\nchoose 4401 #1\nclick 4403\nset 4404 \"12\"\nset 4405 \"12\"\nclick 1092\n"
        "set 4405 \"1234\"\nset 4411 \"12#\"\nsnapshot options\nclick 1092\n"
        "dialog 4400\nclick 4406\nset 4407 \"3\"\nset 4409 \"00\"\nclick 1092\n"
        "set 4409 \"12,#5,03,4*,**\"\nclick 1092\n"
        "dialog 4400\nchoose 4422 #2\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"Edit id=4405 text=\"****\"",
                        "number \"0311\" name \"Ada\" company \"\" prefix 0 mode 1 box 1 mailbox 12 password (set)",
                        "fcode \"12#\"", "box 2 mailbox 0 password \"\" relay 3 print 0 relays \"12,#5,03,4*,**\"",
                        "number \"0333\" name \"Cy\" company \"\" prefix 2 mode 0",
                        "box: \"Relay destinations are numbers of one or two characters separated by commas.\" (answer 1)",
                        "box: \"A line prefix is now dialled before this number."});
}

// The number field per address kind and card kind: its length (typing more is ignored)
// and its message. The fax model's card kind 2 with the SIP fax option: fax numbers and
// IP-fax addresses of 128 characters, speed dial of 4 whose "0000" is refused (5194) and
// whose "12" is taken and shown as "0012". Card kind 0 (setting 4369 = 2) with highest
// entry 200: speed dial of 3, "1" refused (5042), "21*" refused (5035), "19*" taken.
// One sheet per card kind.
struct NumberFieldRow {
    const char* name;
    const char* settings;
    std::string steps;
    std::vector<std::string> present;
};

const NumberFieldRow kNumberFieldRows[] = {
    {"CardKind2",
     "--set 4142=1 --set 8207=200",
     "set 4018 \"0000\"\nclick 4003\nbox IDOK\nsnapshot zero\nset 4018 \"12\"\nclick 4003\n"
     "choose 4016 #2\ntype 4018 \"" + std::string(130, 'a') + "\"\nsnapshot ip\nset 4018 \"\"\nclick 1\n",
     {"Edit id=4018 text=\"1234\"",
      "box: \"Enter a speed-dial number of four digits, or a pattern the device knows.\" (answer 1)",
      "Edit id=4018 text=\"0000\" focused", "Edit id=4018 text=\"" + std::string(128, 'a') + "\"",
      "{\"\" \"0012 (speed dial)\" \"Bee\" \"\" image=1}", "send list: 1 recipient,",
      "recipient 1: kind 1 number \"12\" name \"Bee\""}},
    {"CardKind0",
     "--set 4142=0 --set 4369=2 --set 8207=200",
     "set 4018 \"1\"\nclick 4003\nbox IDOK\nset 4018 \"21*\"\nclick 4003\nbox IDOK\n"
     "set 4018 \"19*\"\nclick 4003\nset 4018 \"\"\nclick 1\n",
     {"Edit id=4018 text=\"123\"",
      "box: \"Enter a speed-dial number of three digits (1 to the device's highest entry).\" (answer 1)\n"
      "box: \"This speed-dial entry does not exist on the device.\" (answer 1)",
      "send list: 1 recipient,", "recipient 1: kind 1 number \"19*\" name \"Bee\""}},
};

class FaxNumberField : public FaxSheetCommand, public ::testing::WithParamInterface<NumberFieldRow> {};

TEST_P(FaxNumberField, LengthsAndMessagesPerKind) {
    const NumberFieldRow& row = GetParam();
    ASSERT_EQ(RunKelv(std::string("settings Fax ") + row.settings).status, 0);
    const KelvRun run = Sheet("dialog sheet\ntype 4018 \"" + std::string(130, '1') +
                              "\"\nsnapshot fax\nchoose 4016 #1\ntype 4018 \"12345\"\nsnapshot speed\n"
                              "set 4019 \"Bee\"\n" + row.steps);
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, row.present);
    EXPECT_NE(run.out.find("Edit id=4018 text=\"" + std::string(128, '1') + "\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(std::string(129, '1')), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaxNumberField, ::testing::ValuesIn(kNumberFieldRows),
                         [](const ::testing::TestParamInfo<NumberFieldRow>& info) { return info.param.name; });

// The relay list of the options dialog, typed and left (the focus moving on): each
// refused list gives 5012 and the last accepted text returns; a 21st destination gives
// 5013; a comma at the end is accepted; relay chosen with an empty list keeps the
// dialog open at OK (5012). The last list accepted reaches the recipient.
TEST_F(FaxSheetCommand, RelayListRows) {
    const std::vector<std::string> refused = {",1", "1,,2", "123", "#0", "#", "00", "0", "0,1", "*1"};
    std::string steps = "dialog 4400\nclick 4406\nset 4407 \"3\"\n";
    for (const std::string& list : refused) steps += "set 4409 \"\"\ntype 4409 \"" + list + "\"\nclick 4407\nbox IDOK\n";
    std::string many = "1";
    for (int i = 2; i <= 21; ++i) many += "," + std::to_string(i);
    steps += "set 4409 \"\"\ntype 4409 \"" + many + "\"\nclick 4407\nbox IDOK\n";
    steps += "set 4409 \"\"\ntype 4409 \"1,2,\"\nclick 4407\nsnapshot comma\n";
    steps += "set 4409 \"\"\nclick 1092\nbox IDOK\nset 4409 \"12,#5,03,4*,**\"\nclick 1092\n";
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nclick 1\n" + steps);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string entry =
        "box: \"Relay destinations are numbers of one or two characters separated by commas.\" (answer 1)\n";
    std::string boxes;
    for (size_t i = 0; i < refused.size(); ++i) boxes += entry;
    boxes += "box: \"At most 20 relay destinations can be given.\" (answer 1)\n" + entry;
    ExpectAll(run.out, {boxes, "Edit id=4409 text=\"1,2,\"", "sheet: OK\n",
                        "box 2 mailbox 0 password \"\" relay 3 print 0 relays \"12,#5,03,4*,**\""});
    // Each refusal put back the last accepted text (empty): none of them reached the list.
    for (const std::string& list : refused) EXPECT_EQ(run.out.find("relays \"" + list + "\""), std::string::npos) << list;
}

// A printer whose fax card cannot send: warning 5206 when the page opens, Add stays
// disabled whatever is typed, and the sheet cannot be left without a recipient.
TEST_F(FaxSheetCommand, CardKindThreeKeepsAddDisabled) {
    ASSERT_EQ(RunKelv("settings Fax --set 4369=0").status, 0);
    const KelvRun run = Sheet(
        "dialog sheet\nbox IDOK\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nsnapshot none\nclick 1\nbox IDOK\nclick 2\n");
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"This printer has no fax line: no recipient can be added.\" (answer 1)",
                        "Button id=4003 text=\"A&dd\" disabled", "box: \"Enter at least one recipient.\"",
                        "sheet: cancelled\n"});
}

// The model's per-user registry base of the fax test model.
constexpr char16_t kUserBase[] = u"Software\\Kelv\\KV-F100\\User";

void SetValue(const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

std::u16string ReadText(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"(none)";
    char16_t text[64] = {};
    DWORD type = 0, bytes = sizeof text - 2;
    const LONG got = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS) return u"(none)";
    if (type == REG_DWORD) return u"dword " + std::u16string(1, static_cast<char16_t>(u'0' + text[0]));
    return text;
}

// Hostile stored values, each where the sheet reads it: column widths that are no
// numbers give the default widths (and OK stores those); a stored sender whose name
// fills its field without an end is ended inside it, nothing read past it. A browsed address-book
// path longer than the setting holds is refused with its message, never cut.
TEST_F(FaxSheetCommand, HostileStoredValuesAndALongPath) {
    const std::u16string widths = std::u16string(kUserBase) + u"\\Telsend\\RecipientList";
    for (const char16_t* name : {u"COLUMN_WIDTH1", u"COLUMN_WIDTH2", u"COLUMN_WIDTH3", u"COLUMN_WIDTH4"})
        SetValue(widths, name, REG_SZ, u"abc", 8);
    // Both stored forms: the short one (706 bytes) and the full one (968).
    const std::u16string senders = u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo";
    std::vector<char16_t> good(484, 0), unended(484, u'A');
    std::u16string(u"Bob").copy(good.data(), 3);
    good[482] = 1;  // confirmed
    SetValue(senders, u"MRQ_FAX_SENDER1", REG_BINARY, good.data(), 706);
    SetValue(senders, u"MRQ_FAX_SENDER2", REG_BINARY, unended.data(), 706);
    SetValue(senders + u"2", u"MRQ_FAX_SENDER1", REG_BINARY, good.data(), 968);
    SetValue(senders + u"2", u"MRQ_FAX_SENDER2", REG_BINARY, unended.data(), 968);

    // A file in an existing folder whose path is 3 + 2 x 91 + 100 = 285 characters.
    const std::string folder(90, 'b');
    WriteHostFile("c/" + folder + "/" + folder + "/" + std::string(96, 'n') + ".csv", "x");
    const std::string deep = "C:\\\\" + folder + "\\\\" + folder + "\\\\" + std::string(96, 'n') + ".csv";
    const KelvRun run = Sheet("dialog sheet\nsnapshot opened\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "file \"" + deep + "\"\nclick 4009\nbox IDOK\n"
                              "click 4024\ndialog 4100\nsnapshot cover\nclick 1091\ndialog sheet\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"columns=[\"\":25, \"Number\":119, \"Name\":119, \"Company\":94]",
                        "box: \"The address-book file name cannot be used: it is too long, or holds a character or a "
                        "device name a file name may not hold.\" (answer 1)",
                        "sheet: OK\n", kAdaLine, "setting 1799: \"\"\n"});
    EXPECT_EQ(run.out.find("bbbb"), std::string::npos) << run.out;
    // The unended name is ended inside its field of 40 characters.
    EXPECT_NE(run.out.find("items=[\"Bob\", \"" + std::string(40, 'A') + "\", \"(New sender)\"]"), std::string::npos)
        << run.out;
    EXPECT_EQ(kelv::testing::U8(ReadText(widths, u"COLUMN_WIDTH1")), "25");
    EXPECT_EQ(kelv::testing::U8(ReadText(widths, u"COLUMN_WIDTH2")), "119");
    EXPECT_EQ(kelv::testing::U8(ReadText(widths, u"COLUMN_WIDTH4")), "94");
}

// A stored history switch of 7 is ignored: the page goes on with the history off (the
// number typed in the edit, the history combo hidden), Add works, and OK stores the
// switch as 0.
TEST_F(FaxSheetCommand, AHistorySwitchOfSevenIsIgnored) {
    // The printer's id (its per-user key's name) set beforehand: 16 bytes 0x00, 0x11 ... 0xFF.
    kelv::testhooks::SetAdministrator(true);  // undone by the fixture
    HANDLE printer = nullptr;
    std::u16string name = u"Fax";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &all));
    BYTE id[16];
    for (int i = 0; i < 16; ++i) id[i] = static_cast<BYTE>(0x11 * i);
    std::u16string value = u"PRNID";
    EXPECT_EQ(SetPrinterDataW(printer, value.data(), REG_BINARY, id, 16), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(printer);
    const std::u16string history = std::u16string(kUserBase) + u"\\00112233445566778899AABBCCDDEEFF";
    const DWORD seven = 7;
    SetValue(history + u"\\Telsend\\AddressHistory", u"USE_ADDRESS_HISTORY", REG_DWORD, &seven, 4);
    const KelvRun run = Sheet("dialog sheet\nsnapshot opened\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "click 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"sheet: OK\n", kAdaLine, "setting 1367: 0\n"});
    const size_t combo = run.out.find("ComboBox id=4045");
    ASSERT_NE(combo, std::string::npos) << run.out;
    EXPECT_NE(run.out.substr(combo, run.out.find('\n', combo) - combo).find("hidden"), std::string::npos) << run.out;
    EXPECT_EQ(kelv::testing::U8(ReadText(history + u"\\Telsend\\AddressHistory", u"USE_ADDRESS_HISTORY")), "dword 0");
}

// A stored sender in both stored forms: its name, its sixth field and whether it is
// confirmed.
void StoreSender(int number, const std::u16string& name, const std::u16string& field6, bool confirmed) {
    std::vector<char16_t> record(484, 0);
    name.copy(record.data(), 40);
    field6.copy(record.data() + 353, 128);  // the sixth field starts at byte 706
    record[482] = confirmed ? 1 : 0;
    const std::u16string value = u"MRQ_FAX_SENDER" + kelv::testing::U16(std::to_string(number));
    SetValue(u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", value.c_str(), REG_BINARY, record.data(), 706);
    SetValue(u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo2", value.c_str(), REG_BINARY, record.data(), 968);
}

// The stored senders' names, sender 1 first (the short form, as the dialogs read it).
std::vector<std::string> StoredSenderNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return names;
    for (int i = 1; i <= 12; ++i) {
        const std::u16string value = u"MRQ_FAX_SENDER" + kelv::testing::U16(std::to_string(i));
        char16_t record[353] = {};
        DWORD type = 0, bytes = 706;
        if (RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(record), &bytes) !=
            ERROR_SUCCESS)
            break;
        record[40] = 0;
        names.push_back(kelv::testing::U8(record));
    }
    RegCloseKey(key);
    return names;
}

// The line of control `id` in snapshot `name` of a run's output.
std::string SnapshotLine(const std::string& out, const std::string& name, int id) {
    const size_t from = out.find("snapshot " + name + ":");
    if (from == std::string::npos) return "";
    const size_t at = out.find("id=" + std::to_string(id) + " ", from);
    const size_t next = out.find("\nsnapshot ", from + 1);
    if (at == std::string::npos || (next != std::string::npos && at > next)) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// The sender dialog through the cover-sheet dialog, on ten stored senders (the tenth
// unconfirmed): opened with no current sender it is in mode 0 (only New); New with ten
// stored gives 5027; the unconfirmed one shows its notice; a stored one gives mode 1
// (Delete, New, Edit; fields closed); after Delete, New opens the fields (mode 4); a name
// stored already in another case asks 5019 and replaces it. OK stores the list with the
// saved sender first, and the sheet keeps it as its sender.
TEST_F(FaxSheetCommand, SenderModesAndTheStoreLimits) {
    for (int i = 0; i < 10; ++i)
        StoreSender(i + 1, u"S" + kelv::testing::U16(std::to_string(i)), i == 9 ? u"s9@example.org" : u"", i != 9);
    const std::string dir = root() + "/shots";
    const KelvRun run = RunKelv(
        "ui Fax fax --snapshot '" + dir + "' --script '" +
        WriteScript("dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 4023\nclick 4024\n"
                    "dialog 4100\nclick 4106\n"
                    "dialog 4300\nsnapshot opened\nclick 4319\nbox IDOK\nchoose 4301 #9\nsnapshot unconfirmed\n"
                    "png unconfirmed\nchoose 4301 #0\nsnapshot stored\npng confirmed\nclick 4318\nclick 4319\nsnapshot new\n"
                    "set 4302 \"s1\"\nclick 4320\nbox IDOK\nclick 1092\n"
                    "dialog 4100\nclick 1092\ndialog sheet\nclick 1\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"Ten senders are stored, the most there can be. Delete one first.\" (answer 1)\n"
                        "box: \"A sender of this name is stored already. Replace it?\" (answer 1)",
                        "sheet: OK\n", "setting 1819: \"s1\"\n"});
    const struct {
        const char* snapshot;
        int id;
        bool disabled;
    } states[] = {
        {"opened", 4318, true},  {"opened", 4319, false}, {"opened", 4320, true},  {"opened", 4321, true},
        {"opened", 4302, true},  {"stored", 4318, false}, {"stored", 4319, false}, {"stored", 4320, true},
        {"stored", 4321, false}, {"stored", 4302, true},  {"new", 4318, true},     {"new", 4320, false},
        {"new", 4321, true},     {"new", 4302, false},    {"new", 4317, false},
    };
    for (const auto& s : states) {
        const std::string line = SnapshotLine(run.out, s.snapshot, s.id);
        ASSERT_FALSE(line.empty()) << s.snapshot << " " << s.id << "\n" << run.out;
        EXPECT_EQ(line.find(" disabled") != std::string::npos, s.disabled) << s.snapshot << ": " << line;
    }
    EXPECT_NE(SnapshotLine(run.out, "stored", 4302).find("text=\"S0\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "unconfirmed", 4324).find("The last field of this sender was changed elsewhere"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "unconfirmed", 4323).find("hidden"), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "stored", 4323).find("hidden"), std::string::npos) << run.out;
    EXPECT_EQ(StoredSenderNames(), (std::vector<std::string>{"s1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"}));
    // The unconfirmed sender's icon (a red frame and mark) stands in the combo's face,
    // at the top of the dialog, with the notice's below; a confirmed sender shows none.
    kelv::testing::PngPixels unconfirmed, confirmed;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/unconfirmed.png", &unconfirmed)) << run.out;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/confirmed.png", &confirmed)) << run.out;
    constexpr uint32_t kRed = 0xD02020;
    int top = 0, below = 0, left = unconfirmed.width;
    for (int y = 0; y < unconfirmed.height; ++y)
        for (int x = 0; x < unconfirmed.width; ++x)
            if (unconfirmed.At(x, y) == kRed) {
                (y < unconfirmed.height / 6 ? top : below) += 1;
                if (y < unconfirmed.height / 6) left = std::min(left, x);
            }
    EXPECT_GE(top, 2 * 12);
    EXPECT_GE(below, 2 * 12);
    // At the combo's left edge: its face starts right of the label column.
    EXPECT_GT(left, unconfirmed.width / 4);
    EXPECT_LT(left, unconfirmed.width / 2);
    int red = 0;
    for (int y = 0; y < confirmed.height; ++y)
        for (int x = 0; x < confirmed.width; ++x) red += confirmed.At(x, y) == kRed;
    EXPECT_EQ(red, 0);
}

// Applying with the cover sheet on while the chosen sender is no longer stored: the
// sheet takes "Zed" from the store in its cover dialog; while it waits, the store loses
// that sender (as another program would remove it); OK is then refused: notice 3880
// shows, the cover-sheet dialog opens and, from it, the sender dialog, with the sender
// settings emptied. The sheet stays open and is cancelled at the end.
TEST_F(FaxSheetCommand, ApplyWithASenderNoLongerStored) {
    StoreSender(1, u"Zed", u"", true);
    const std::string dir = root() + "/shots";
    const std::string script = WriteScript(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 4023\nclick 4024\n"
        "png chosen\nwait 600\nclick 1\nclick 2\n"
        "dialog 4100\nchoose 4116 #0\nclick 1092\n"
        "dialog 3880\nsnapshot notice\nclick 1092\n"
        "dialog 4100\nsnapshot cover\nclick 1091\n"
        "dialog 4300\nsnapshot sender\nclick 1091\n");
    const std::string command = "'" + BuildOut() + "/kelv' --root '" + root() + "' ui Fax fax --snapshot '" + dir +
                                "' --script '" + script + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The sheet has taken the sender when its picture is written; it then waits 600 ms
    // for the store to change. (A loaded machine may take long to get there.)
    for (int i = 0; i < 12000 && !std::filesystem::exists(dir + "/chosen.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool chosen = std::filesystem::exists(dir + "/chosen.png");
    for (const char16_t* form : {u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo2"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, form, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(key, u"MRQ_FAX_SENDER1"), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(chosen) << out;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    ExpectAll(out, {"sheet: cancelled\n"});
    EXPECT_NE(SnapshotLine(out, "notice", 4879).find("The sender of the cover sheet is not among the stored senders."),
              std::string::npos)
        << out;
    // The sender settings were emptied: the sender dialog shows no name, on the new-sender entry.
    EXPECT_NE(SnapshotLine(out, "sender", 4302).find("text=\"\""), std::string::npos) << out;
    EXPECT_NE(SnapshotLine(out, "sender", 4301).find("text=\"(New sender)\""), std::string::npos) << out;
    EXPECT_NE(SnapshotLine(out, "cover", 4116).find("items=[\"(New sender)\"]"), std::string::npos) << out;
    EXPECT_EQ(out.find("box: "), std::string::npos) << out;
}

// A read-only sheet (a user without the right to change settings): every control of
// the page that changes a setting or the list is disabled, the cover-sheet button (and
// with it the sender dialog) included; Send with no recipient is refused (5015).
TEST_F(FaxSheetCommand, AReadOnlySheetChangesNothing) {
    const KelvRun run = RunKelv("ui Fax fax --readonly --script '" +
                                WriteScript("dialog sheet\nsnapshot readonly\nclick 1\nbox IDOK\nclick 2\n") + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"Enter at least one recipient.\" (answer 1)", "sheet: cancelled\n"});
    for (int id : {4016, 4022, 4018, 4019, 4021, 4003, 4004, 4006, 4046, 4008, 4009, 4005, 4010, 4011, 4012, 4013,
                   4014, 4015, 4023, 4024, 4041, 1090}) {
        const std::string line = SnapshotLine(run.out, "readonly", id);
        EXPECT_NE(line.find(" disabled"), std::string::npos) << id << ": " << line;
    }
}

// A disabled field looks disabled: the same sender's fields, closed (mode 1) and then
// open for editing (mode 2), differ where it matters: the closed name field has the
// face colour behind grey text, the open one white behind black text.
TEST_F(FaxSheetCommand, ADisabledFieldIsDrawnDisabled) {
    StoreSender(1, u"WWWWWWWW", u"", true);
    const std::string dir = root() + "/shots";
    const KelvRun run = RunKelv(
        "ui Fax fax --snapshot '" + dir + "' --script '" +
        WriteScript("dialog sheet\nclick 4024\ndialog 4100\nclick 4106\n"
                    "dialog 4300\nchoose 4301 #0\nsnapshot closed\npng closed\nclick 4321\nsnapshot open\npng open\n"
                    "click 1091\ndialog 4100\nclick 1091\ndialog sheet\nclick 2\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "closed", 4302).find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "open", 4302).find("disabled"), std::string::npos) << run.out;
    kelv::testing::PngPixels closed, open;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/closed.png", &closed)) << run.out;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/open.png", &open)) << run.out;
    ASSERT_EQ(closed.width, open.width);
    ASSERT_EQ(closed.height, open.height);
    // Text is smoothed: a stroke pixel is dark when open, mid-grey when closed.
    auto level = [](uint32_t c) { return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; };
    int background = 0, text = 0;
    for (int y = 0; y < closed.height; ++y)
        for (int x = 0; x < closed.width; ++x) {
            const uint32_t c = closed.At(x, y), o = open.At(x, y);
            background += c == 0xF0F0F0 && o == 0xFFFFFF;
            text += level(o) < 0x60 && level(c) >= 0x60 && level(c) < 0xC0;
        }
    // The name "WWWWWWWW": its strokes grey when closed, black when open.
    EXPECT_GT(text, 40);
    // At least the name field's inside (and the others') changes from face to white.
    EXPECT_GT(background, 6 * 200);
}

using Image = kelv::testing::PngPixels;
using kelv::testing::ReadPng;

// Three rows of the three address kinds, each with its icon (the icons' blue frame and
// letter, drawn in the rows' icon column), and the row texts of each kind.
TEST_F(FaxSheetCommand, ThreeKindsShowTheirIcons) {
    ASSERT_EQ(RunKelv("settings Fax --set 4142=1 --set 8207=200").status, 0);
    const std::string dir = root() + "/shots";
    const KelvRun run = RunKelv(
        "ui Fax fax --snapshot '" + dir + "' --script '" +
        WriteScript("dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nchoose 4016 #1\n"
                    "set 4018 \"12\"\nset 4019 \"Bee\"\nclick 4003\nchoose 4016 #2\nset 4018 \"fax.example.org\"\n"
                    "set 4019 \"Cy\"\nclick 4003\npng icons\nsnapshot icons\nclick 1\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("rows=[{\"\" \"0312345678\" \"Ada\" \"\" image=0}, {\"\" \"0012 (speed dial)\" \"Bee\" \"\" "
                           "image=1}, {\"\" \"fax.example.org (IP fax)\" \"Cy\" \"\" image=2}]"),
              std::string::npos)
        << run.out;
    Image image;
    ASSERT_TRUE(ReadPng(dir + "/icons.png", &image));
    // Rows with an icon: rows of the picture holding the icons' blue.
    int rows_with_blue = 0;
    for (int y = 0; y < image.height; ++y) {
        int n = 0;
        for (int x = 0; x < image.width / 8; ++x) n += image.pixels[static_cast<size_t>(y) * image.width + x] == 0x2050C0;
        rows_with_blue += n > 0;
    }
    EXPECT_GE(rows_with_blue, 3 * 12);
}

// The fax lines a job listing decodes, in job order: "number N, number kind K, mode M".
std::vector<std::string> DecodedFaxLines(const std::string& dump) {
    std::vector<std::string> lines;
    for (size_t at = dump.find("fax @FANU: "); at != std::string::npos; at = dump.find("fax @FANU: ", at + 1))
        lines.push_back(dump.substr(at + 11, dump.find('\n', at) - at - 11));
    return lines;
}

// End to end: the sheet a fax job opens at its start, two recipients (one in mode 1),
// OK, and the job carries one fax line for each: the number, the number-kind field and
// the mode field (3, then twice the mode), which the job listing decodes.
TEST_F(FaxSheetCommand, PrintCarriesOneFaxLinePerRecipient) {
    const std::string page = WriteScript(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><rect width=\"10\" height=\"10\"/></svg>\n",
        "page.svg");
    const std::string script = WriteScript(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nset 4018 \"0398765\"\n"
        "set 4019 \"Bob\"\nclick 4003\nclick 1\ndialog 4400\nchoose 4401 #1\nclick 1092\n");
    const std::string job = root() + "/job.prn";
    const KelvRun print = RunKelv("print Fax '" + page + "' -o '" + job + "' --script '" + script + "'");
    ASSERT_EQ(print.status, 0) << print.out;
    std::ifstream in(job, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Mode 1 goes on the line as its field {3, twice the mode}: {32}; mode 0 as {30}.
    EXPECT_NE(bytes.find("@FANU=0312345678{20}{32}"), std::string::npos);
    EXPECT_NE(bytes.find("@FANU=0398765{20}{30}"), std::string::npos);
    const KelvRun dump = RunKelv("dump '" + job + "'");
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_EQ(DecodedFaxLines(dump.out), (std::vector<std::string>{"number 0312345678, number kind 0, mode 2",
                                                                   "number 0398765, number kind 0, mode 0"}))
        << dump.out;
}

// With the cover sheet on and "one cover sheet for all" (setting 379) ticked in the
// cover dialog, the two recipients share one job: its one header carries both fax
// lines, and no second job is made.
TEST_F(FaxSheetCommand, OneCoverForAllPutsBothLinesInOneHeader) {
    const std::string page = WriteScript(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><rect width=\"10\" height=\"10\"/></svg>\n",
        "page.svg");
    const std::string script = WriteScript(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nset 4018 \"0398765\"\n"
        "set 4019 \"Bob\"\nclick 4003\nclick 4023\nclick 4024\nclick 1\n"
        "dialog 4400\nchoose 4401 #1\nclick 1092\ndialog 4100\nclick 4109\nclick 1092\n");
    const std::string job = root() + "/job.prn";
    const KelvRun print = RunKelv("print Fax '" + page + "' -o '" + job + "' --script '" + script + "'");
    ASSERT_EQ(print.status, 0) << print.out;
    EXPECT_FALSE(std::filesystem::exists(root() + "/job-2.prn")) << print.out;
    const KelvRun dump = RunKelv("dump '" + job + "'");
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_EQ(DecodedFaxLines(dump.out), (std::vector<std::string>{"number 0312345678, number kind 0, mode 2",
                                                                   "number 0398765, number kind 0, mode 0"}))
        << dump.out;
    // Both lines come before the job's first command: one header.
    const size_t job_start = dump.out.find("StartJobCommand");
    ASSERT_NE(job_start, std::string::npos) << dump.out;
    EXPECT_LT(dump.out.rfind("fax @FANU: "), job_start) << dump.out;
    EXPECT_EQ(dump.out.find("StartJobCommand", job_start + 1), std::string::npos) << dump.out;
}

}  // namespace
