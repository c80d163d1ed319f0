// Edit fields on edit controls of a test dialog: text rules at the events that check them,
// typing that has no ANSI form or passes the byte limit, lengths in the sheet's unit, the
// rule message and its minimum, Cancel, and texts longer than the field's limit.
#include "framework/edit_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework/ui_utilities.h"
#include "framework_test_support.h"
#include "test_window_sheet.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// What BuildRange needs to make a setting's option list. For the string settings low and high
// count bytes, for the margin they are lengths in 0.1 mm.
struct Range {
    WORD kind;
    settings::ItemValueType type;
    int64_t low, high;
};
// Keyed by setting number and read only when BuildRange runs, so a test can change a limit and
// then reload the sheet to have it used.
std::map<uint16_t, Range> g_ranges;

// The sheet gets this as its list builder in SetUp. A setting without an entry in g_ranges yields
// null, just as a failed allocation does.
settings::OptionList* BuildRange(uint16_t setting) {
    auto it = g_ranges.find(setting);
    if (it == g_ranges.end()) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    list->kind = it->second.kind;
    list->value_type = it->second.type;
    // Entry 0 carries the lower limit and entry 1 the upper one. Setting 5130 gets 2 and 8, the
    // two numbers that the rule message prints.
    list->entries[0].value = static_cast<ULONG_PTR>(it->second.low);
    list->entries[1].value = static_cast<ULONG_PTR>(it->second.high);
    return list;
}

// String ids ended by 0. String 100, installed in SetUp, holds pairs of first and last code: A to
// Z, a to z and the blank alone. "Back" passes and "Back2" fails on its digit.
const UINT kLettersOnly[] = {100, 0};
// 445 is the id of the message format that SetUp installs, with room for a name, the minimum and
// the maximum.
const TextRules kRules{kLettersOnly, nullptr, nullptr, nullptr, 445};
// Written by the code under test as well: its decimals turn 1 for inches and 0 for millimetres.
// SetUp therefore resets it for each test.
NumberFormat g_length_format{0, 0};

// The specs are plain globals because tests change their flags and events while running. SetUp
// fills them anew, so no change reaches the next test.
EditFieldSpec g_text_spec{};
EditFieldSpec g_code_spec{};
EditFieldSpec g_length_spec{};
// A descriptor's kind data is the address of one of these pointers, not of the spec itself. The
// constant table thus still leads to specs that can be changed.
EditFieldSpec* g_text_holder = &g_text_spec;
EditFieldSpec* g_code_holder = &g_code_spec;
EditFieldSpec* g_length_holder = &g_length_spec;

const uint32_t kName[] = {5129 | kEvaluateAtActivation};
const uint32_t kCode[] = {5130 | kEvaluateAtActivation};
const uint32_t kMargin[] = {268 | kEvaluateAtActivation};
const uint32_t kStamp[] = {329 | kEvaluateAtActivation};  // a string at an odd offset of the DEVMODE
// Tests pick rows by index, so keep the order: 0 name, 1 code, 2 margin, 3 combo box, 4 string at
// an odd offset. Rows 0 and 4 share one spec; rows 1 and 3 share both a setting and a spec, so a
// change to g_code_spec affects the edit control and the combo box alike.
const ControlDescriptor kControls[] = {
    {1401, 1, kName, kKindEditField, nullptr, &g_text_holder, kNoId, kNoId, nullptr},
    {1402, 1, kCode, kKindEditField, nullptr, &g_code_holder, kNoId, kNoId, nullptr},
    {1403, 1, kMargin, kKindEditField, nullptr, &g_length_holder, kNoId, kNoId, nullptr},
    {1404, 1, kCode, kKindComboBox, DefaultComboEditHandler, &g_code_holder, kNoId, kNoId, nullptr},
    {1405, 1, kStamp, kKindEditField, nullptr, &g_text_holder, kNoId, kNoId, nullptr},
};
// Has to match the number of rows in kControls, since the table takes its length from here.
constexpr int32_t kCount = 5;
const ControlTable kTable{kControls, kCount, 0, nullptr, nullptr, 0};
const WndInfo kWindow{13, 0, &kTable, nullptr};

constexpr char kModel[] =
    "file: EDITS.DDD\nversion: \"Edits:1.0.1\"\nmodel_name: \"Edits\"\nsections: {5: 2, 23: 0}\n"
    "features:\n"
    "  - id: 16\n"
    "    name: \"Duplex\"\n"
    "    default: 1\n"
    "    options:\n"
    "      - {name: \"Off\", value: {type: i16, value: 1}}\n";

// The handlers are called directly with messages the tests build themselves, while the sheet
// supplies a real window, the record and the settings behind it.
class EditFieldTest : public testing::ModelSheetTest {
  protected:
    // Strings, limits and specs are in place before the sheet opens, and the settings have their
    // values before Load, so that loading works on complete data.
    void SetUp() override {
        ModelSheetTest::SetUp();
        OpenModel("Edits", kModel);
        InstallStrings({{100, u"0x41,0x5A,0x61,0x7A,0x20,0x20"},
                        {kSingleByteDigitRanges, u"0x30,0x39"},
                        {kDecimalSeparator, u"."},
                        {kMinusSign, u"-"},
                        {kPlusSign, u"+"},
                        {265, u"Check"},
                        {445, u"%1s: %2d to %3d bytes"}});
        // The upper limits 24 and 8 are repeated as the limits in the specs below; change both
        // together.
        g_ranges = {{5129, {settings::kListFreeText, settings::kTypeString, 1, 24}},
                    {5130, {settings::kListFreeText, settings::kTypeString, 2, 8}},
                    {268, {settings::kListRange, settings::kTypeUInt16, 0, 500}},
                    {329, {settings::kListFreeText, settings::kTypeString, 0, 24}}};
        // Only this spec also checks when the focus leaves, which the test of overlong texts
        // relies on. The code field checks on leaving the page unless a test sets other events.
        g_text_spec = {kEditText, 24, &kRules, nullptr, kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
        g_code_spec = {kEditText, 8, &kRules, nullptr, kEditCheckOnKillActive, nullptr};
        g_length_format = {0, 0};
        g_length_spec = {0x0461, 8, nullptr, &g_length_format, kEditCheckOnKillActive, nullptr};
        sheet_.Open(&kWindow, context_.get(), BuildRange);
        sheet_.sheet.printer = printer_;
        window_ = sheet_.window;
        for (int id : {1401, 1402, 1403, 1405}) sheet_.AddChild(id, u"EDIT", u"", ES_AUTOHSCROLL);
        sheet_.AddChild(1404, u"COMBOBOX", u"", CBS_DROPDOWN);
        SetText(5129, u"Front");
        SetText(5130, u"abc");
        SetText(329, u"Draft");
        // 254 is 25.4 mm, exactly one inch, which makes the unit conversions easy to follow. The 2
        // is the size of the value in bytes.
        ASSERT_EQ(settings::SetItemValueDirect(record_.devmode, record_.printer_data, 268, settings::kTypeUInt16, 2,
                                               uint64_t{254}),
                  settings::kItemDone);
        // Message boxes left over from loading are dropped next, so that a test counts only its
        // own.
        sheet_.Load();
        (void)kelv::testhooks::TakeMessageBoxes();
    }
    void TearDown() override {
        // Pending texts are looked up by window and control id, so they are cleared while the
        // window is still open.
        for (const ControlDescriptor& d : kControls) (void)ClearPendingEditText(&record_, &d);
        sheet_.Close();
        (void)kelv::testhooks::TakeMessageBoxes();
        ModelSheetTest::TearDown();
    }
    // The size is in bytes and includes the closing null: "abc" gives 2 * 3 + 2 = 8. A failed
    // assertion leaves only this helper, and the calling test goes on.
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(record_.devmode, record_.printer_data, setting, settings::kTypeString,
                                               static_cast<LONG>(2 * text.size() + 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    // A failed read returns a marker text, so it can't be mistaken for an empty setting. Don't use
    // this for setting 329: its string starts at an odd address, and building the result would
    // read it misaligned.
    std::u16string SettingText(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(setting, record_.devmode, record_.printer_data, &type, &size, &slot) !=
            settings::kItemDone)
            return u"<unreadable>";
        const WCHAR* text = nullptr;
        // For a string the 64-bit slot holds a pointer to the text, not the text itself.
        std::memcpy(&text, &slot, sizeof text);
        return text != nullptr ? text : u"";
    }
    void Reload() { sheet_.Reload(); }
    // For PSN_KILLACTIVE, an answer other than 0 keeps the user on the page. The message goes into
    // the record as well as into the call, as the handler receives both.
    int32_t Notify(const ControlDescriptor& d, UINT code) {
        NMHDR header{window_, 0, code};
        record_.message = WM_NOTIFY;
        return DefaultEditHandler(&record_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header), &d, d.kind_data);
    }
    // The control id goes in the low word and the notification code in the high word, as
    // WM_COMMAND packs them.
    int32_t Command(const ControlDescriptor& d, WORD code) {
        record_.message = WM_COMMAND;
        return DefaultEditHandler(&record_, WM_COMMAND, MAKEWPARAM(d.control_id, code), 0, &d, d.kind_data);
    }
    std::u16string Shown(int id) { return sheet_.Text(id); }
    // Replaces the whole text in one step. Tests then hand the change to the handler themselves
    // through Command or Notify.
    void Type(int id, const std::u16string& text) { SetDlgItemTextW(window_, id, text.c_str()); }

    testing::TestWindowSheet sheet_;
    HWND window_ = nullptr;
    // Refers into sheet_, so it has to stay declared after it.
    MessageRecord& record_ = sheet_.record;
};

// A string setting whose bytes start at an odd offset is read unit by unit (no misaligned
// read under the sanitizers) and shown whole.
TEST_F(EditFieldTest, StringAtAnOddOffsetIsShown) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    ASSERT_EQ(settings::GetItemValue(329, record_.devmode, record_.printer_data, &type, &size, &slot),
              settings::kItemDone);
    // Confirms the premise: the slot is the string's address, and that address is odd.
    EXPECT_EQ(slot % 2, 1u);
    // -200 is the value of PSN_SETACTIVE, which the other tests use by name.
    EXPECT_EQ(Notify(kControls[4], static_cast<UINT>(-200)), 0);
    EXPECT_EQ(Shown(1405), u"Draft");
}

TEST_F(EditFieldTest, TextRulesAtLeavingThePage) {
    struct Case {
        const char* what;
        uint16_t flags;
        int64_t minimum;
        std::u16string typed;
        int32_t veto;  // PSN_KILLACTIVE's answer
        bool message;
    };
    // The flags differ by one bit each. With 0x0200 an empty text passes despite a minimum of 1;
    // with 0x0100 a text of blanks is refused, though three blanks meet the minimum and the letter
    // rules.
    const Case cases[] = {
        {"letters", kEditText, 1, u"Back", 0, false},
        {"empty with 0x0202", 0x0202, 1, u"", 0, false},
        {"empty with 0x0002 and a minimum of 1", kEditText, 1, u"", 1, true},
        {"blanks with 0x0102", 0x0102, 1, u"   ", 1, true},
        {"blanks with 0x0002", kEditText, 1, u"   ", 0, false},
        {"a digit the rules do not allow", kEditText, 1, u"Back2", 1, true},
        {"no exact ANSI form", kEditText, 1, u"B\u4E00", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_text_spec.flags = c.flags;
        g_ranges[5129].low = c.minimum;
        // Each case starts from "Front" again, because an accepted text from the case before is
        // now the setting.
        SetText(5129, u"Front");
        Reload();
        ASSERT_EQ(Notify(kControls[0], static_cast<UINT>(PSN_SETACTIVE)), 0);
        ASSERT_EQ(Shown(1401), u"Front");
        Type(1401, c.typed);
        EXPECT_EQ(Notify(kControls[0], static_cast<UINT>(PSN_KILLACTIVE)), c.veto);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        EXPECT_EQ(boxes.size(), c.message ? 1u : 0u);
        // A refused text is not stored and the field shows the setting again.
        EXPECT_EQ(SettingText(5129), c.veto != 0 ? u"Front" : c.typed);
        if (c.veto != 0) {
            EXPECT_EQ(Shown(1401), u"Front");
        }
        // Leaving the page drops the pending text whether the text was accepted or refused.
        EXPECT_EQ(FindPendingEditText(window_, 1401), nullptr);
    }
}

// A value of 4 in setting 4366 replaces the lower limit of the code field, while 0 leaves the
// range's own 2 in force. The single letter typed is too short either way.
TEST_F(EditFieldTest, RuleMessageNamesTheMinimumOfSetting4366) {
    ASSERT_EQ(Notify(kControls[1], static_cast<UINT>(PSN_SETACTIVE)), 0);
    struct Case {
        uint16_t least;
        const char16_t* text;
    } cases[] = {{4, u": 4 to 8 bytes"}, {0, u": 2 to 8 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.least);
        ASSERT_EQ(settings::SetItemValueDirect(record_.devmode, record_.printer_data, 4366, settings::kTypeUInt16, 2,
                                               uint64_t{c.least}),
                  settings::kItemDone);
        Type(1402, u"a");
        record_.message = kUmValidate;
        g_code_spec.events = kEditCheckOnValidate;
        EXPECT_EQ(DefaultEditHandler(&record_, kUmValidate, 0, 0, &kControls[1], kControls[1].kind_data), 1);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Check");
        // The name part of the format comes out empty here, so the text begins with the colon.
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    }
    // While Cancel acts, leaving shows nothing and keeps nothing back.
    Type(1402, u"a");
    ASSERT_TRUE(SetButtonActionState(&record_, kActionCancel));
    EXPECT_EQ(Notify(kControls[1], static_cast<UINT>(PSN_KILLACTIVE)), 0);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    EXPECT_EQ(SettingText(5130), u"abc");
    // Ends the Cancel state, so that the clean-up in TearDown doesn't run under it.
    ASSERT_TRUE(SetButtonActionState(&record_, 0));
}

TEST_F(EditFieldTest, TypingKeepsToAnsiBytes) {
    ASSERT_EQ(Notify(kControls[1], static_cast<UINT>(PSN_SETACTIVE)), 0);
    // A character without an ANSI form: the last accepted text comes back.
    Type(1402, u"ab\u4E00");
    EXPECT_EQ(Command(kControls[1], EN_CHANGE), 0);
    // The field returns to "abc", the last accepted text, and not to "ab", the part of the typing
    // that has an ANSI form.
    EXPECT_EQ(Shown(1402), u"abc");
    EXPECT_EQ(SettingText(5130), u"abc");
    // An accepted change follows into the setting at once.
    Type(1402, u"abcd");
    EXPECT_EQ(Command(kControls[1], EN_CHANGE), 0);
    EXPECT_EQ(SettingText(5130), u"abcd");
    EXPECT_EQ(std::u16string(FindPendingEditText(window_, 1402)->window_text), u"abcd");

    // In code page 932 a double-byte character that would pass 8 bytes is cut off whole.
    kelv::testhooks::SetAnsiCodePage(932);
    // The ninth byte would split the last character, so the whole character goes and 7 bytes
    // remain, one short of the limit.
    Type(1402, u"abcdefg\uFF21");  // 7 + 2 bytes
    EXPECT_EQ(Command(kControls[1], EN_CHANGE), 0);
    EXPECT_EQ(Shown(1402), u"abcdefg");
    // Putting the shortened text back must leave the caret behind its last character, where the
    // user was typing.
    DWORD start = 0, end = 0;
    SendDlgItemMessageW(window_, 1402, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(end, 7u);
    Type(1402, u"abc\uFF21");  // 5 bytes fit
    EXPECT_EQ(Command(kControls[1], EN_CHANGE), 0);
    EXPECT_EQ(SettingText(5130), u"abc\uFF21");
}

// WM_SETTEXT passes the control's limit: what the field keeps is cut to its own room.
TEST_F(EditFieldTest, TextsLongerThanTheLimitAreBounded) {
    ASSERT_EQ(Notify(kControls[0], static_cast<UINT>(PSN_SETACTIVE)), 0);
    const std::u16string long_text(60, u'Q');
    Type(1401, long_text);
    ASSERT_EQ(Shown(1401), long_text);
    g_text_spec.flags = kEditText;
    // The text is cut to 24 before the rules see it: 24 letters lie within 1 to 24, so leaving the
    // field is not refused.
    EXPECT_EQ(Command(kControls[0], EN_KILLFOCUS), 0);
    PendingEditText* pending = FindPendingEditText(window_, 1401);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(std::u16string(pending->window_text), std::u16string(24, u'Q'));
    EXPECT_EQ(SettingText(5129), std::u16string(24, u'Q'));
    // A new activation reads the control within the limit as well.
    Type(1401, long_text);
    // Calls the activation step directly, without a notification, while the control still holds
    // all 60 characters.
    ASSERT_TRUE(InitEditField(window_, &record_, &kControls[0], &g_text_spec));
    EXPECT_LE(std::char_traits<char16_t>::length(FindPendingEditText(window_, 1401)->stored), 24u);
}

TEST_F(EditFieldTest, LengthsFollowTheSheetUnit) {
    struct Case {
        int16_t unit;
        const char16_t* shown;
        int decimals;
        bool fixed_point;
    } cases[] = {
        {1, u"1.9", 1, true},  // 25.4 mm is an inch, kept within the margin's 0.19 inch
        {0, u"254", 0, false},
        {1, u"1.9", 1, true},
    };
    // In inches 254 would become 100 hundredths, is held at 19 and is shown with one decimal as
    // 1.9. The third case repeats the first to show that the decimals and the fixed-point flag
    // come back after millimetres cleared them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        sheet_.sheet.current_unit = c.unit;
        ASSERT_EQ(Notify(kControls[2], static_cast<UINT>(PSN_SETACTIVE)), 0);
        EXPECT_EQ(Shown(1403), c.shown);
        EXPECT_EQ(g_length_format.decimals, c.decimals);
        EXPECT_EQ((g_length_spec.flags & kEditFixedPoint) != 0, c.fixed_point);
        (void)ClearPendingEditText(&record_, &kControls[2]);
    }
    // What is read back, in stored form: millimetres as typed, inches converted back to
    // 0.1 mm, and a text that is no number just above the range (0-500), so that the
    // change refuses it.
    struct Read {
        int16_t unit;
        const char16_t* typed;
        LONG stored;
    } reads[] = {{0, u"120", 120}, {1, u"5.0", 127}, {0, u"12x", 501}, {0, u"-3", 501}};
    // "5.0" is read as 50 hundredths of an inch, and 50 * 2.54 gives 127. "12x" and "-3" become
    // 501, one above the upper limit of 500, yet the check itself still answers 1.
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.typed, r.typed + std::char_traits<char16_t>::length(r.typed)));
        sheet_.sheet.current_unit = r.unit;
        ASSERT_EQ(Notify(kControls[2], static_cast<UINT>(PSN_SETACTIVE)), 0);
        Type(1403, r.typed);
        EditValue value{0, nullptr};
        ASSERT_EQ(CheckEditField(&record_, WM_COMMAND, &kControls[2], &g_length_spec, 1, &value), 1);
        EXPECT_EQ(value.number, r.stored);
        EXPECT_EQ(value.text, nullptr);
        (void)ClearPendingEditText(&record_, &kControls[2]);
    }
    // A disabled field is never checked.
    EnableWindow(GetDlgItem(window_, 1403), FALSE);
    EditValue value{0, nullptr};
    // The answer 3 sets a skipped field apart from the 1 given for a field that was read.
    EXPECT_EQ(CheckEditField(&record_, WM_COMMAND, &kControls[2], &g_length_spec, 1, &value), 3);
}

// The edit part of a combo box: WM_SETTEXT counts as an edit change.
TEST_F(EditFieldTest, ComboEditPartKeepsToAnsiBytes) {
    const ControlDescriptor& combo = kControls[3];
    NMHDR activate{window_, 0, static_cast<UINT>(PSN_SETACTIVE)};
    record_.message = WM_NOTIFY;
    ASSERT_EQ(DefaultComboEditHandler(&record_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), &combo,
                                      combo.kind_data),
              0);
    ASSERT_EQ(Shown(1404), u"abc");
    SetDlgItemTextW(window_, 1404, u"ab\u4E00");
    // The message carries no text of its own here, so the handler has to take it from the combo
    // box.
    EXPECT_EQ(DefaultComboEditHandler(&record_, WM_SETTEXT, 0, 0, &combo, combo.kind_data), 0);
    EXPECT_EQ(Shown(1404), u"abc");
    // Past the setting's 8 bytes the text is cut.
    SetDlgItemTextW(window_, 1404, u"abcdefghij");
    EXPECT_EQ(DefaultComboEditHandler(&record_, WM_COMMAND, MAKEWPARAM(1404, CBN_EDITCHANGE), 0, &combo,
                                      combo.kind_data),
              0);
    EXPECT_EQ(Shown(1404), u"abcdefgh");
    // Other notifications are not the edit part's.
    EXPECT_EQ(DefaultComboEditHandler(&record_, WM_COMMAND, MAKEWPARAM(1404, CBN_SELCHANGE), 0, &combo,
                                      combo.kind_data),
              1);
}

// Some 32-bit settings pack something else above the length. Only the low word may be converted:
// 254 becomes 19, and the 7 in the high word stays.
TEST_F(EditFieldTest, ConvertLengthForEditKeepsTheHighWord) {
    sheet_.sheet.current_unit = 1;
    const DWORD packed = 0x00070000u | 254u;
    LONG out = 0;
    EditFieldSpec spec = g_length_spec;
    // Starts at 5 decimals so that the 1 written by the conversion can be told apart from the
    // initial value. The spec is a copy, which keeps g_length_format out of this.
    NumberFormat format{5, 0};
    spec.number_format = &format;
    ASSERT_TRUE(ConvertLengthForEdit(window_, kStoredToShown, 269, settings::kTypeUInt32, &packed, &out, &spec));
    EXPECT_EQ(static_cast<DWORD>(out), 0x00070000u | 19u);
    EXPECT_EQ(format.decimals, 1);
    const LONG plain = 50;
    // Setting 8 is not converted even with inches chosen: the answer is false, but the output
    // still receives the unchanged value.
    EXPECT_FALSE(ConvertLengthForEdit(window_, kStoredToShown, 8, settings::kTypeInt32, &plain, &out, &spec));
    EXPECT_EQ(out, 50);
    sheet_.sheet.current_unit = 0;
    // In millimetres the shown and the stored number are the same, so 50 stays 50 although the
    // call reports a conversion.
    ASSERT_TRUE(ConvertLengthForEdit(window_, kShownToStored, 460, settings::kTypeInt32, &plain, &out, &spec));
    EXPECT_EQ(out, 50);
}

}  // namespace
}  // namespace kelv::ui
