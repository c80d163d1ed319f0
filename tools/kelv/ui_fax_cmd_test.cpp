// "kelv ui NAME fax" and "kelv print --script": the fax recipient page in the fax send
// sheet of the fax test model, driven by scripts. Each row is a script with what must
// come out: the send list the sheet wrote, settings, boxes shown and control states.
// The fax model reports fax card type 1, that is fax card kind 2: stored card kind
// (1881) 1, four-digit speed dial.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax_sheet_test_support.h"
#include "testing/png_pixels.h"

namespace {

using namespace kelv::testing::fax_sheet;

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
// minute (0) comes in at the highest, 23 and 59, shown and kept; the hour's next step
// down goes on from there (22), as the control moved with the wrap. The ":" between hour
// and minute is greyed with them until the delayed send is chosen.
TEST_F(FaxSheetCommand, SendTimeWrapsAtItsLowestValues) {
    const KelvRun run = Sheet("dialog sheet\nsnapshot now\n"
                              "click 4010\nclick 4012\nclick 4014\nsnapshot wrapped\n"
                              "click 4012\nsnapshot next\n"
                              "set 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"Static id=4034 text=\":\" disabled\n", "Static id=4034 text=\":\"\n",
                        "Edit id=4011 text=\"23\"", "Edit id=4015 text=\"59\"", "Edit id=4011 text=\"22\"",
                        "setting 1800: 1\n", "setting 1801: 22\n", "setting 1802: 59\n"});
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
                        "box: \"A line prefix is now dialled before this number."});
}

// The options dialog's two checked fields: a mailbox password of two digits left for
// another field says 5011 with its three parts; at OK a refused password says nothing, a
// refused relay list names its fault as when left; the last accepted password returns,
// and the refused relay list stays in its field, selected, with the focus in it.
TEST_F(FaxSheetCommand, OptionsFieldsSayWhenLeftAndOnlyRefuseAtOk) {
    const KelvRun run = Sheet(
        "dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nclick 1\n"
        "dialog 4400\nclick 4403\ntype 4405 \"12\"\ntype 4404 \"5\"\nbox IDOK\nsnapshot left\n"
        "type 4404 \"\"\nset 4405 \"12\"\nclick 1092\nsnapshot password\n"
        "click 4406\nset 4407 \"3\"\nset 4409 \"00\"\nclick 1092\nbox IDOK\nsnapshot relay\n"
        "set 4409 \"12\"\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"The mailbox password must have exactly four digits, or none.\" (answer 1)\n"
                        "box: \"Relay destinations are numbers of one or two characters separated by commas.\" (answer 1)\n",
                        "sheet: OK\n", "relay 3 print 0 relays \"12\""});
    size_t boxes = 0;
    for (size_t at = run.out.find("box: "); at != std::string::npos; at = run.out.find("box: ", at + 1)) ++boxes;
    EXPECT_EQ(boxes, 2u) << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "left", 4405), "id=4405 text=\"\" focused selection=0-0") << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "password", 4405), "id=4405 text=\"\" focused selection=0-0") << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "relay", 4409), "id=4409 text=\"00\" focused selection=0-2") << run.out;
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
// refused list gives 5012 and is kept out of the settings; a 21st destination gives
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
    // Each refusal kept the last accepted list (empty): none of them reached the recipient.
    for (const std::string& list : refused) EXPECT_EQ(run.out.find("relays \"" + list + "\""), std::string::npos) << list;
}

// The box fields apply to their own box kind only: with "None" all are disabled, with
// the mailbox its number and password, with the relay box its three fields.
TEST_F(FaxSheetCommand, BoxFieldsFollowTheBoxKind) {
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nclick 1\n"
                              "dialog 4400\nsnapshot none\nclick 4403\nsnapshot mailbox\nclick 4406\nsnapshot relay\n"
                              "set 4409 \"12\"\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const struct {
        const char* snapshot;
        std::vector<int> enabled, disabled;
    } rows[] = {
        {"none", {}, {4404, 4414, 4405, 4415, 4407, 4416, 4408, 4417, 4409, 4418}},
        {"mailbox", {4404, 4414, 4405, 4415}, {4407, 4416, 4408, 4417, 4409, 4418}},
        {"relay", {4407, 4416, 4408, 4417, 4409, 4418}, {4404, 4414, 4405, 4415}},
    };
    for (const auto& row : rows) {
        for (int id : row.enabled)
            EXPECT_EQ(SnapshotLine(run.out, row.snapshot, id).find(" disabled"), std::string::npos)
                << row.snapshot << " " << id;
        for (int id : row.disabled)
            EXPECT_NE(SnapshotLine(run.out, row.snapshot, id).find(" disabled"), std::string::npos)
                << row.snapshot << " " << id;
    }
}

// A relay list set without leaving the field is checked at OK with the message of its
// own fault (21 destinations: 5013), not replaced unseen and then refused as empty; the
// dialog stays open with the list in its field, and a good list then goes through.
TEST_F(FaxSheetCommand, RelayListCheckedAtOkNamesItsFault) {
    std::string many = "1";
    for (int i = 2; i <= 21; ++i) many += "," + std::to_string(i);
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\nclick 1\n"
                              "dialog 4400\nclick 4406\nset 4407 \"3\"\nset 4409 \"" + many + "\"\nclick 1092\nbox IDOK\n"
                              "snapshot kept\nset 4409 \"12\"\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"At most 20 relay destinations can be given.\" (answer 1)\n",
                        "Edit id=4409 text=\"" + many + "\"",
                        "relays \"12\"", "sheet: OK\n"});
    EXPECT_EQ(run.out.find("box: \"Relay destinations are numbers"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("left unanswered"), std::string::npos) << run.out;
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
    // Rows with an icon: rows of the picture holding the navy outline the three kinds share.
    int rows_with_blue = 0;
    for (int y = 0; y < image.height; ++y) {
        int n = 0;
        for (int x = 0; x < image.width / 8; ++x) n += image.pixels[static_cast<size_t>(y) * image.width + x] == 0x000080;
        rows_with_blue += n > 0;
    }
    EXPECT_GE(rows_with_blue, 3 * 12);
}

// The company field holds two lines of at most 40 bytes, as the cover sheet prints it,
// and wraps at any character. Typed past 80 characters, the keys beyond are undone; a
// longer text set at once is cut to the two lines. In
// the picture the company's first line runs to the field's edge: "A" and then the B's,
// not "A" alone with the B's wrapped below as a word.
TEST_F(FaxSheetCommand, CompanyHoldsTwoLinesOfFortyBytesWrappedAtAnyCharacter) {
    const std::string dir = root() + "/shots";
    const std::string typed = std::string(41, 'A') + std::string(41, 'B');
    const std::string kept = std::string(41, 'A') + std::string(39, 'B');
    const KelvRun run = RunKelv(
        "ui Fax fax --snapshot '" + dir + "' --script '" +
        WriteScript("dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\npng empty\n"
                    "set 4021 \"A " + std::string(50, 'B') + "\"\npng wrapped\nset 4021 \"\"\n"
                    "type 4021 \"" + typed + "\"\nsnapshot typed\nset 4021 \"" + std::string(82, 'C') +
                    "\"\nsnapshot pasted\nclick 4003\nclick 1\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "typed", 4021).find("text=\"" + kept + "\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "pasted", 4021).find("text=\"" + std::string(80, 'C') + "\""), std::string::npos)
        << run.out;
    ExpectAll(run.out, {"send list: 1 recipient,", "name \"Ada\" company \"" + std::string(80, 'C') + "\" prefix 0"});
    Image empty, wrapped;
    ASSERT_TRUE(ReadPng(dir + "/empty.png", &empty));
    ASSERT_TRUE(ReadPng(dir + "/wrapped.png", &wrapped));
    ASSERT_EQ(empty.width, wrapped.width);
    ASSERT_EQ(empty.height, wrapped.height);
    // The pixels the text changed; the rows of its first line are the first run of rows.
    int left = empty.width, right = -1, first_line_right = -1, top = -1;
    bool first_line = true;
    for (int y = 0; y < empty.height; ++y) {
        int row_right = -1;
        for (int x = 0; x < empty.width; ++x)
            if (empty.At(x, y) != wrapped.At(x, y)) {
                left = std::min(left, x);
                row_right = std::max(row_right, x);
            }
        if (row_right < 0) {
            if (top >= 0) first_line = false;
            continue;
        }
        if (top < 0) top = y;
        right = std::max(right, row_right);
        if (first_line) first_line_right = std::max(first_line_right, row_right);
    }
    ASSERT_GT(right, left + 100);
    EXPECT_GT(first_line_right, left + (right - left) * 3 / 4) << left << ".." << right;
}

// The keyboard in the list: the list taking the focus gives its first row the focus
// (no row had it), so the arrow down moves on to the second row, which Edit then takes.
TEST_F(FaxSheetCommand, TheArrowKeysMoveOnFromTheFirstRow) {
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0301\"\nset 4019 \"Ann\"\nclick 4003\n"
                              "set 4018 \"0302\"\nset 4019 \"Ben\"\nclick 4003\n"
                              "set 4018 \"0303\"\nset 4019 \"Cat\"\nclick 4003\n"
                              "key 4002 VK_DOWN\nsnapshot down\nclick 4004\nsnapshot edit\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "down", 4002)
                  .find("rows=[{\"\" \"0301\" \"Ann\" \"\" image=0}, {\"\" \"0302\" \"Ben\" \"\" image=0 selected "
                        "focused}, {\"\" \"0303\" \"Cat\" \"\" image=0}]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(SnapshotLine(run.out, "edit", 4018).find("text=\"0302\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "edit", 4019).find("text=\"Ben\""), std::string::npos) << run.out;
}

// The entry an application's document sheet starts from after each Add is the
// printer's, not the document's: the document's settings kept from an earlier sheet
// name "Ada", which the entry shows when the sheet opens and the added recipient takes;
// after Add the entry is the printer's stored one, with no name.
TEST_F(FaxSheetCommand, AfterAddTheEntryIsThePrintersNotTheDocuments) {
    const std::string devmode = root() + "/document.devmode";
    const KelvRun first = RunKelv("ui Fax document --host app --devmode-out '" + devmode + "' --script '" +
                                  WriteScript("dialog sheet\nset 4019 \"Ada\"\nclick 1\n") + "'");
    ASSERT_EQ(first.status, 0) << first.out;
    const KelvRun run =
        RunKelv("ui Fax document --host app --devmode-in '" + devmode + "' --script '" +
                WriteScript("dialog sheet\nsnapshot opened\nset 4018 \"0312345678\"\nclick 4003\nsnapshot added\n"
                            "click 2\n") +
                "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "opened", 4019).find("text=\"Ada\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "added", 4002).find("rows=[{\"\" \"0312345678\" \"Ada\" \"\" image=0}]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(SnapshotLine(run.out, "added", 4019).find("text=\"\""), std::string::npos) << run.out;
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
