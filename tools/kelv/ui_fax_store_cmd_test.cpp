// "kelv ui NAME fax" with the user's fax store (registry) in play, driven by scripts:
// hostile stored values, the history switch, the stored senders through the cover-sheet
// and sender dialogs, a sender that leaves the store while the sheet is open, a
// read-only sheet and a disabled field's pixels. Each row states the store before, the
// script, and the boxes, control states, settings and store after.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include "fax_sheet_test_support.h"
#include "platform/testhooks.h"
#include "testing/png_pixels.h"

namespace {

using namespace kelv::testing::fax_sheet;

class FaxStoreCommand : public FaxSheetCommand {};

// Hostile stored values, each where the sheet reads it: column widths that are no
// numbers give the default widths (and OK stores those); a stored sender whose name
// fills its field without an end is ended inside it, nothing read past it. A browsed address-book
// path longer than the setting holds is refused with its message, never cut.
TEST_F(FaxStoreCommand, HostileStoredValuesAndALongPath) {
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

// Stored column widths longer than their 21 characters are cut there and read as
// numbers are: the leading number counts, the rest of the text does not. Each width
// shown is the stored one, none replaced by the default layout.
TEST_F(FaxStoreCommand, LongStoredColumnWidthsAreCut) {
    const std::u16string widths = std::u16string(kUserBase) + u"\\Telsend\\RecipientList";
    const std::u16string stored[4] = {u"30", u"150" + std::u16string(25, u' '), u"140 pixels, as the user left it",
                                      u"00000000000000060 and more"};
    for (int i = 0; i < 4; ++i) {
        const std::u16string name = u"COLUMN_WIDTH" + kelv::testing::U16(std::to_string(i + 1));
        SetValue(widths, name.c_str(), REG_SZ, stored[i].c_str(), static_cast<DWORD>((stored[i].size() + 1) * 2));
    }
    const KelvRun run = Sheet("dialog sheet\nsnapshot opened\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"columns=[\"\":30, \"Number\":150, \"Name\":140, \"Company\":60]", "sheet: cancelled\n"});
}

class FaxHistoryCommand : public FaxSheetCommand {
  protected:
    // The history's key, the printer's id (its per-user key's name) set beforehand: 16
    // bytes 0x00, 0x11 ... 0xFF.
    std::u16string HistoryKey() {
        kelv::testhooks::SetAdministrator(true);  // undone by the fixture
        HANDLE printer = nullptr;
        std::u16string name = u"Fax";
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        EXPECT_TRUE(OpenPrinterW(name.data(), &printer, &all));
        BYTE id[16];
        for (int i = 0; i < 16; ++i) id[i] = static_cast<BYTE>(0x11 * i);
        std::u16string value = u"PRNID";
        EXPECT_EQ(SetPrinterDataW(printer, value.data(), REG_BINARY, id, 16), static_cast<DWORD>(ERROR_SUCCESS));
        ClosePrinter(printer);
        return std::u16string(kUserBase) + u"\\00112233445566778899AABBCCDDEEFF\\Telsend\\AddressHistory";
    }
    static void SetSwitch(const std::u16string& key, DWORD on) {
        SetValue(key, u"USE_ADDRESS_HISTORY", REG_DWORD, &on, 4);
    }
    static std::u16string EntryName(int number) {
        return u"ADDRESS_HISTORY" + kelv::testing::U16((number < 10 ? " " : "") + std::to_string(number));
    }
    // The stored entries, entry 1 first.
    static std::vector<std::string> Entries(const std::u16string& key) {
        std::vector<std::string> out;
        for (int i = 1; i <= 12; ++i) {
            const std::string text = kelv::testing::U8(ReadText(key, EntryName(i).c_str()));
            if (text == "(none)") break;
            out.push_back(text);
        }
        return out;
    }
};

// A stored history switch of 7 is ignored: the page goes on with the history off (the
// number typed in the edit, the history combo hidden), Add works, and OK stores the
// switch as 0.
TEST_F(FaxHistoryCommand, AHistorySwitchOfSevenIsIgnored) {
    const std::u16string key = HistoryKey();
    SetSwitch(key, 7);
    const KelvRun run = Sheet("dialog sheet\nsnapshot opened\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "click 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"sheet: OK\n", kAdaLine, "setting 1367: 0\n"});
    const size_t combo = run.out.find("ComboBox id=4045");
    ASSERT_NE(combo, std::string::npos) << run.out;
    EXPECT_NE(run.out.substr(combo, run.out.find('\n', combo) - combo).find("hidden"), std::string::npos) << run.out;
    EXPECT_EQ(kelv::testing::U8(ReadText(key, u"USE_ADDRESS_HISTORY")), "dword 0");
}

// The number combo's entries above its fixed last one are what OK stores: one stored
// and two added keeps all three, newest first; ten stored and two added keep the newest
// ten. One sheet per row.
struct HistoryRow {
    const char* name;
    int stored;  // entries stored before: "01", "02" ... in order
    std::vector<std::string> after;
};

const HistoryRow kHistoryRows[] = {
    {"OneStored", 1, {"0322", "0311", "01"}},
    {"TenStored", 10, {"0322", "0311", "01", "02", "03", "04", "05", "06", "07", "08"}},
};

class FaxHistoryRows : public FaxHistoryCommand, public ::testing::WithParamInterface<HistoryRow> {};

TEST_P(FaxHistoryRows, WhatTheComboShowsIsWhatIsStored) {
    const HistoryRow& row = GetParam();
    const std::u16string key = HistoryKey();
    for (int i = 1; i <= row.stored; ++i) {
        const std::u16string text = kelv::testing::U16((i < 10 ? "0" : "") + std::to_string(i));
        SetValue(key, EntryName(i).c_str(), REG_SZ, text.c_str(), 6);
    }
    SetSwitch(key, 1);
    const KelvRun run = Sheet("dialog sheet\ntype 4045 \"0311\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "type 4045 \"0322\"\nset 4019 \"Bob\"\nclick 4003\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"sheet: OK\n", "send list: 2 recipients,"});
    EXPECT_EQ(Entries(key), row.after) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaxHistoryRows, ::testing::ValuesIn(kHistoryRows),
                         [](const ::testing::TestParamInfo<HistoryRow>& info) { return info.param.name; });

// A number set into the history combo at once (not typed key by key) enables Add as
// typing does, and Add takes it.
TEST_F(FaxHistoryCommand, ANumberSetIntoTheHistoryComboEnablesAdd) {
    SetSwitch(HistoryKey(), 1);
    const KelvRun run = Sheet("dialog sheet\nsnapshot empty\nset 4045 \"0312345678\"\nset 4019 \"Ada\"\n"
                              "snapshot set\nclick 4003\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "empty", 4003).find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(SnapshotLine(run.out, "set", 4003).find("disabled"), std::string::npos) << run.out;
    ExpectAll(run.out, {"sheet: OK\n", kAdaLine});
}

// The sender dialog through the cover-sheet dialog, on ten stored senders (the tenth
// unconfirmed): opened with no current sender it is in mode 0 (only New); New with ten
// stored gives 5027; the unconfirmed one shows its notice; a stored one gives mode 1
// (Delete, New, Edit; fields closed); after Delete, New opens the fields (mode 4); a name
// stored already in another case asks 5019 and replaces it. OK stores the list with the
// saved sender first, and the sheet keeps it as its sender.
TEST_F(FaxStoreCommand, SenderModesAndTheStoreLimits) {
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
    // The unconfirmed sender's icon (a yellow warning triangle) stands in the combo's face,
    // at the top of the dialog, with the notice's below; a confirmed sender shows none.
    kelv::testing::PngPixels unconfirmed, confirmed;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/unconfirmed.png", &unconfirmed)) << run.out;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/confirmed.png", &confirmed)) << run.out;
    constexpr uint32_t kYellow = 0xFFFF00;
    int top = 0, below = 0, left = unconfirmed.width;
    for (int y = 0; y < unconfirmed.height; ++y)
        for (int x = 0; x < unconfirmed.width; ++x)
            if (unconfirmed.At(x, y) == kYellow) {
                (y < unconfirmed.height / 6 ? top : below) += 1;
                if (y < unconfirmed.height / 6) left = std::min(left, x);
            }
    EXPECT_GE(top, 2 * 12);
    EXPECT_GE(below, 2 * 12);
    // At the combo's left edge: its face starts right of the label column.
    EXPECT_GT(left, unconfirmed.width / 4);
    EXPECT_LT(left, unconfirmed.width / 2);
    int yellow = 0;
    for (int y = 0; y < confirmed.height; ++y)
        for (int x = 0; x < confirmed.width; ++x) yellow += confirmed.At(x, y) == kYellow;
    EXPECT_EQ(yellow, 0);
}

// Applying with the cover sheet on while the chosen sender is no longer stored: the
// sheet takes "Zed" from the store in its cover dialog; while it waits, the store loses
// that sender (as another program would remove it); OK is then refused: notice 3880
// shows, the cover-sheet dialog opens and, from it, the sender dialog, with the sender
// settings emptied. The sheet stays open and is cancelled at the end.
TEST_F(FaxStoreCommand, ApplyWithASenderNoLongerStored) {
    StoreSender(1, u"Zed", u"", true);
    const std::string dir = root() + "/shots";
    const std::string script = WriteScript(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 4023\nclick 4024\n"
        "png chosen\nawait \"C:\\\\gone\"\nclick 1\nclick 2\n"
        "dialog 4100\nchoose 4116 #0\nclick 1092\n"
        "dialog 3880\nsnapshot notice\nclick 1092\n"
        "dialog 4100\nsnapshot cover\nclick 1091\n"
        "dialog 4300\nsnapshot sender\nclick 1091\n");
    const std::string command = "'" + BuildOut() + "/kelv' --root '" + root() + "' ui Fax fax --snapshot '" + dir +
                                "' --script '" + script + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The sheet has taken the sender when its picture is written; it then waits until the
    // sender is gone from the store. (A loaded machine may take long to get there.)
    for (int i = 0; i < 12000 && !std::filesystem::exists(dir + "/chosen.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool chosen = std::filesystem::exists(dir + "/chosen.png");
    for (const char16_t* form : {u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo", u"Software\\Kelv\\KV-F100\\Telsend\\SenderInfo2"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, form, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(key, u"MRQ_FAX_SENDER1"), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    WriteHostFile("c/gone", "");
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
TEST_F(FaxStoreCommand, AReadOnlySheetChangesNothing) {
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

// In a read-only sheet the labels of the entry fields and of the book file are greyed
// with their fields, and the number stays a field (its history list stays hidden).
TEST_F(FaxStoreCommand, AReadOnlySheetGreysItsLabelsWithTheirFields) {
    const KelvRun run =
        RunKelv("ui Fax fax --readonly --script '" + WriteScript("dialog sheet\nsnapshot readonly\nclick 2\n") + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    for (int id : {4030, 4031, 4032, 4033, 4035}) {
        const std::string line = SnapshotLine(run.out, "readonly", id);
        EXPECT_NE(line.find(" disabled"), std::string::npos) << id << ": " << line;
    }
    EXPECT_EQ(SnapshotLine(run.out, "readonly", 4018).find(" hidden"), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "readonly", 4045).find(" hidden"), std::string::npos) << run.out;
}

// The fax page's texts: the entry's attributes as a list ("Normal mode, No prefix", not
// one phrase), the cover sheet's switch in the case of the other buttons with its own
// button beside it, and the button that opens the phone book tool ending in "..."; the
// sheet is titled with the printer's name.
TEST_F(FaxStoreCommand, FaxPageTextsReadAsAUserExpects) {
    const KelvRun run = RunKelv("ui Fax fax --script '" + WriteScript("dialog sheet\nsnapshot page\nclick 2\n") + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("snapshot page:\n#32770 text=\"Fax\"\n"), std::string::npos) << run.out;
    const struct {
        int id;
        const char* text;
    } rows[] = {{4020, "Normal mode, No prefix"}, {4023, "Co&ver Sheet"}, {4024, "Se&tup..."}, {4041, "P&hone Book..."}};
    for (const auto& row : rows)
        EXPECT_NE(SnapshotLine(run.out, "page", row.id).find("text=\"" + std::string(row.text) + "\""),
                  std::string::npos)
            << row.id << ": " << SnapshotLine(run.out, "page", row.id);
}

// The sender dialog's labels are grey while its fields are (a stored sender shown, or
// none), and black once New opens the fields for a sender.
TEST_F(FaxStoreCommand, SenderLabelsFollowTheirFields) {
    const KelvRun run = RunKelv(
        "ui Fax fax --script '" +
        WriteScript("dialog sheet\nclick 4024\ndialog 4100\nclick 4106\ndialog 4300\nsnapshot shown\n"
                    "click 4319\nsnapshot new\nclick 1091\ndialog 4100\nclick 1091\ndialog sheet\nclick 2\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& [label, field] : std::vector<std::pair<int, int>>{
             {4311, 4302}, {4312, 4303}, {4313, 4304}, {4314, 4305}, {4315, 4306}, {4316, 4317}}) {
        SCOPED_TRACE(label);
        EXPECT_NE(SnapshotLine(run.out, "shown", field).find(" disabled"), std::string::npos) << run.out;
        EXPECT_NE(SnapshotLine(run.out, "shown", label).find(" disabled"), std::string::npos) << run.out;
        EXPECT_EQ(SnapshotLine(run.out, "new", field).find(" disabled"), std::string::npos) << run.out;
        EXPECT_EQ(SnapshotLine(run.out, "new", label).find(" disabled"), std::string::npos) << run.out;
    }
}

// The sender's address (4304) is held to 5 lines of 40 bytes as they wrap, while it is
// typed: a line longer than 40 characters wraps into the next and is kept, with no
// message; typed past 200 characters, the keys beyond are undone. The sender is saved
// with the text the field kept.
TEST_F(FaxStoreCommand, TheSendersAddressKeepsFiveWrappedLines) {
    const std::string dir = root() + "/shots";
    const std::string line(45, 'a');
    const std::string five = std::string(100, 'b') + std::string(100, 'c');
    const KelvRun run = RunKelv(
        "ui Fax fax --snapshot '" + dir + "' --script '" +
        WriteScript("dialog sheet\nclick 4024\ndialog 4100\nclick 4106\n"
                    "dialog 4300\nclick 4319\nset 4302 \"Sam\"\ntype 4304 \"" + line + "\"\nclick 4305\n"
                    "snapshot line\nset 4304 \"\"\ntype 4304 \"" + five + "dd\"\nclick 4305\nsnapshot full\npng full\n"
                    "click 4320\nclick 1092\ndialog 4100\nclick 1091\ndialog sheet\nclick 2\n") +
        "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "line", 4304).find("text=\"" + line + "\""), std::string::npos) << run.out;
    EXPECT_NE(SnapshotLine(run.out, "full", 4304).find("text=\"" + five + "\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("box: \"The text holds characters that cannot be used.\""), std::string::npos) << run.out;
    EXPECT_EQ(StoredSenderNames(), (std::vector<std::string>{"Sam"}));
}

// A disabled field looks disabled: the same sender's fields, closed (mode 1) and then
// open for editing (mode 2), differ where it matters: the closed name field has the
// face colour behind grey text, the open one white behind black text.
TEST_F(FaxStoreCommand, ADisabledFieldIsDrawnDisabled) {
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

}  // namespace
