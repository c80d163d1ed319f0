// Push-button actions on a dialog of the windowing stand-in over a printer of the sample
// model: a sub-dialog's OK vetoed by its edit field, a silent Cancel, a sub-sheet without
// a caption, file names checked for length, rules and acceptance before they are stored,
// initial folders from placeholders, restored defaults, documents and the do-nothing codes.
#include "framework/push_buttons.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/window_life_cycle.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/services/trace_log.h"
#include "settings/services/settings_utilities.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/fs.h"
#include "win/resources.h"

namespace kelv::ui {
namespace {

using testing::GlobalText;

// A free text of 1-24 bytes and orientation, portrait or landscape.
settings::OptionList* Build(uint16_t setting) {
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    if (setting == settings::kItemUserId) {
        list->kind = settings::kListFreeText;
        list->value_type = settings::kTypeString;
        // For a free text the two entries hold the shortest and the longest length, not choices.
        list->entries[0].value = 1;
        list->entries[1].value = 24;
    } else if (setting == 7) {
        list->kind = settings::kListChoice;
        list->value_type = settings::kTypeInt16;
        list->entries[0] = {1, GlobalText(u"Portrait"), nullptr, nullptr};
        list->entries[1] = {2, GlobalText(u"Landscape"), nullptr, nullptr};
    } else {
        // Other settings have no list in these tests, so the one just allocated is given back.
        settings::FreeOptionList(list);
        return nullptr;
    }
    return list;
}

// The window number 1 has to agree with kMainWindow, through which the framework finds this
// dialog's control table. The two procedures below pair with 2 and 3 in the same way.
INT_PTR CALLBACK MainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 1, kFrameModalDialog);
}
INT_PTR CALLBACK SubProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 2, kFrameModalDialog);
}
// A page sits inside a property sheet, hence the nested frame kind where the dialogs use the modal
// one.
INT_PTR CALLBACK SheetPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 3, kFrameNestedPage);
}

// A list of string ids closed by 0. String 100, installed in SetUp, gives the ranges A to Z and a
// to z, so "Back" passes and "B4ck" does not.
const UINT kLettersOnly[] = {100, 0};
// String 445 is the message for a text that breaks the rules.
const TextRules kRules{kLettersOnly, nullptr, nullptr, nullptr, 445};
// Kept apart from the constant tables because SetUp fills it anew for each test.
EditFieldSpec g_text_spec{};
// An edit field's descriptor holds the address of a pointer to its spec, so the tables need this
// extra variable.
EditFieldSpec* g_text_holder = &g_text_spec;

// The window number 2 matches SubProcedure and kSubWindow, and 60002 is the dialog template
// installed in SetUp.
const SubDialogDescriptor kSubDialog{60002, 0, SubProcedure, 2, kNoId, 0};
// With check_first at 0 the dialog opens without the constraint check.
const SubDialogLaunch kSubLaunch{&kSubDialog, 0, 0};
const SubDialogDescriptor kSheetPages[] = {{60003, 0, SheetPageProcedure, 3, kNoId, 0}};
// Same page as above but with a null procedure, which OpenSubSheet has to refuse.
const SubDialogDescriptor kPageWithoutProcedure[] = {{60003, 0, nullptr, 3, kNoId, 0}};
FileDialogSpec g_file{};
const int32_t kDocument = 701;
// No string 799 is installed, so loading it fails.
const int32_t kNoDocument = 799;

const ButtonActionData kSubDialogAction{kActionSubDialog, &kSubLaunch};
const ButtonActionData kFileAction{kActionOpenFile, &g_file};
const ButtonActionData kDocumentAction{kActionOpenDocument, &kDocument};
const ButtonActionData kMissingDocument{kActionOpenDocument, &kNoDocument};
// Codes 7 and 0 have no case in PerformButtonAction and end in its default branch.
const ButtonActionData kNothing7{7, nullptr};
const ButtonActionData kNothing0{0, nullptr};
const ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};

const uint32_t kName[] = {settings::kItemUserId | kEvaluateAtActivation};
const uint32_t kOrientation[] = {7};
// The order is folder, name, whole path, the same three ids that FileSpec names.
const uint32_t kFileSettings[] = {1830, 1832, 1833};
// The position in the group gives the value: button 1402 stands for orientation 2, landscape.
const int32_t kGroupIds[] = {1401, 1402};
const RadioSpec kGroup{2, kGroupIds};
// Tests rely on the order, as index 4 is the file button. Both radio buttons name orientation, so
// a list of this window's settings holds 7 twice.
const ControlDescriptor kMainControls[] = {
    {1301, 1, kName, kKindEditField, nullptr, &g_text_holder, kNoId, kNoId, nullptr},
    {1401, 1, kOrientation, kKindRadioButton, nullptr, &kGroup, kNoId, kNoId, nullptr},
    {1402, 1, kOrientation, kKindRadioButton, nullptr, &kGroup, kNoId, kNoId, nullptr},
    {1201, 0, nullptr, kKindPushButton, nullptr, &kSubDialogAction, kNoId, kNoId, nullptr},
    {1203, 0, kFileSettings, kKindPushButton, nullptr, &kFileAction, kNoId, kNoId, nullptr},
};
const ControlDescriptor kSubControls[] = {
    {1301, 1, kName, kKindEditField, nullptr, &g_text_holder, kNoId, kNoId, nullptr},
};
// The 5000 is the help base that the help test expects back as its context number.
const ControlTable kMainTable{kMainControls, static_cast<uint16_t>(std::size(kMainControls)), 5000, nullptr, nullptr, 0};
const ControlTable kSubTable{kSubControls, 1, 0, nullptr, nullptr, 0};
const WndInfo kMainWindow{1, 0, &kMainTable, nullptr};
const WndInfo kSubWindow{2, 0, &kSubTable, nullptr};
const WndInfo kPageWindow{3, 0, &kSubTable, nullptr};

// Builds a template with the edit field 1301, OK as 1092 and Cancel as 1091, the ids that the
// window scripts click. 0x81 and 0x80 are the standard class codes for edit and button.
std::vector<uint8_t> TemplateWithEdit(const std::u16string& title) {
    kelv::testing::DialogBuilder b(WS_POPUP | WS_CAPTION, 252, 60, title);
    b.Item(0x81, u"", 1301, WS_BORDER | ES_AUTOHSCROLL, 90, 7, 100, 12)
        .Item(0x80, u"OK", 1092, BS_PUSHBUTTON, 140, 40, 50, 14)
        .Item(0x80, u"Cancel", 1091, BS_PUSHBUTTON, 195, 40, 50, 14);
    return b.bytes();
}

// Sets up a sheet, its window table, a page record and a live dialog over the sample printer.
// Tests either send messages to the dialog or call the button functions with record_, and then
// read the settings from page_->current. Scripts and captured boxes belong to the process, so both
// SetUp and TearDown empty what was recorded.
class PushButtonTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        std::vector<platform::xrs::Resource> dialogs;
        // Resource type 5 is a dialog template, found by DialogBoxParamW or PropertySheetW under
        // its number.
        dialogs.push_back({uint16_t{5}, uint16_t{60002}, 0, TemplateWithEdit(u"Sub-dialog")});
        dialogs.push_back({uint16_t{5}, uint16_t{60003}, 0, TemplateWithEdit(u"Page")});
        InstallStrings({{100, u"0x41,0x5A,0x61,0x7A"},
                        {265, u"Name check"},
                        {445, u"Letters only"},
                        {446, u"Not a good name"},
                        {448, u"%1d:%2d:%3d:%4d:%5d"},
                        {4716, u"%1s is too long"},
                        {700, u"More settings"},
                        {701, u"https://example.invalid/manual"},
                        {702, u"%ICM%"},
                        {703, u"%TEMP%"},
                        {712, u"%1s"}},
                       std::move(dialogs));
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
        // Both specs are written afresh, as a test may have changed them through the globals.
        g_text_spec = {kEditText, 24, &kRules, nullptr, kEditCheckOnValidate | kEditCheckOnKillActive, nullptr};
        g_file = FileSpec();
        // The replacement is global, so TearDown puts null back.
        SetOptionListBuilderForTest(Build);
        Open("");
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 1;
        // All three windows are listed because sub-dialogs and sub-sheets run on the same sheet
        // and look up their tables there.
        const WndInfo* list[] = {&kMainWindow, &kSubWindow, &kPageWindow};
        table_ = CreateWindowTable(list, 3);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        // The text is stored before the dialog exists, so the dialog starts out with "Front" in
        // its settings.
        SetText(settings::kItemUserId, u"Front");
        kelv::testing::DialogBuilder b(WS_POPUP, 252, 100, u"Buttons");
        b.Item(0x81, u"", 1301, WS_BORDER | ES_AUTOHSCROLL, 90, 7, 100, 12)
            .Item(0x80, u"", 1401, BS_AUTORADIOBUTTON, 7, 21, 60, 10)
            .Item(0x80, u"", 1402, BS_AUTORADIOBUTTON, 7, 35, 60, 10)
            .Item(0x80, u"More", 1201, BS_PUSHBUTTON, 7, 49, 50, 14)
            .Item(0x80, u"File", 1203, BS_PUSHBUTTON, 7, 63, 50, 14)
            .Item(0x80, u"Defaults", 1090, BS_PUSHBUTTON, 7, 80, 50, 14);
        // The page record travels as the creation parameter, the way OpenSubDialog passes one to
        // its dialog.
        dialog_ = CreateDialogIndirectParamW(nullptr, b.Get(), nullptr, MainProcedure, reinterpret_cast<LPARAM>(page_));
        ASSERT_NE(dialog_, nullptr);
        // This record serves the tests that call button functions directly, without a message
        // passing through the dialog.
        ASSERT_TRUE(FillMessageRecord(&record_, dialog_, nullptr, 1, 0, kFrameModalDialog));
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeFileDialogs();
        (void)kelv::testhooks::TakeShellExecutes();
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            // The page is reset while its window still exists, as Cancel would do.
            NMHDR header{dialog_, 0, static_cast<UINT>(kPsnReset)};
            (void)Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
            DestroyWindow(dialog_);
        }
        (void)RequestControlRefresh(&record_, 0, nullptr, nullptr);
        // The dialog was created on this record and the record on the sheet's table, so they go in
        // the order dialog, record, table.
        if (page_ != nullptr) {
            EXPECT_TRUE(FreePageRecord(&page_));
        }
        if (table_ != nullptr) {
            EXPECT_TRUE(FreeWindowTable(table_));
        }
        SetOptionListBuilderForTest(nullptr);
        kelv::testhooks::ClearWindowScripts();
        kelv::testhooks::ScriptFileDialogAnswers({});
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeFileDialogs();
        (void)kelv::testhooks::TakeShellExecutes();
        (void)kelv::testhooks::TakeWindowingErrors();
        kelv::testhooks::ResetMessageQueue();
        ResourceStringsTestOn::TearDown();
    }
    // Folder part up to 10 bytes, name up to 8, path up to 128; both lengths checked.
    static FileDialogSpec FileSpec() {
        FileDialogSpec s{};
        s.filter_id = kNoId;
        s.unused_id = kNoId;
        s.filter_index = 1;
        s.name_max = 8;
        s.directory_max = 10;
        s.path_max = 128;
        s.length_message = kFileLengthMessage;
        s.reject_message = 0;
        s.initial_directory_id = kNoId;
        s.title_id = kNoId;
        s.flags = 0;
        s.default_extension_id = kNoId;
        s.directory_setting = 1830;
        s.name_setting = 1832;
        s.path_setting = 1833;
        // Switches on the three length checks, but neither the name rules nor the cutting of the
        // extension; tests add or replace flags.
        s.checks = kFileCheckDirectoryLength | kFileCheckNameLength | kFileCheckPathLength;
        return s;
    }
    // Calls the dispatcher with the same window number and frame kind as MainProcedure, so a test
    // sees the framework's own return value.
    int32_t Send(UINT message, WPARAM wparam, LPARAM lparam) {
        return static_cast<int32_t>(
            DispatchFrameworkMessage(dialog_, message, wparam, lparam, 1, kFrameModalDialog));
    }
    int32_t Click(int id) { return Send(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Returns nothing, as ASSERT_TRUE needs a void function. A script that fails to load is
    // reported with its error text.
    void Script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(kelv::testhooks::LoadWindowScript(text, &error)) << error;
    }
    // Writes straight into the page's settings, past the controls. The size is in bytes with the
    // terminator: "Front" takes 12.
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(page_->current.devmode, page_->current.printer_data, setting,
                                               settings::kTypeString, static_cast<LONG>(2 * text.size() + 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    // The slot of a string holds an address inside the settings. The text is copied out at once,
    // so later changes do not affect the result.
    std::u16string CurrentText(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type, &size,
                                         &slot),
                  settings::kItemDone);
        const auto* text = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
        return text != nullptr ? std::u16string(text) : std::u16string();
    }
    int64_t Current(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type, &size,
                                         &slot),
                  settings::kItemDone);
        return settings::GetTypedValueAsInt(type, &slot);
    }
    // Reads what the control shows, which can differ from the stored setting until the page is
    // activated or committed.
    std::u16string Text(int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog_, id, text, 64);
        return text;
    }

    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND dialog_ = nullptr;
    MessageRecord record_{};
};

// What a sub-dialog hands back: its committed text after OK, nothing after an OK its edit
// field vetoed (the dialog stays open, the rule's message shown) or after Cancel, whose
// invalid text shows no message.
TEST_F(PushButtonTest, ASubDialogHandsBackWhatItsOkOrCancelLeaves) {
    const struct {
        const char* steps;
        const char16_t* text;  // of the setting afterwards
        std::vector<std::u16string> boxes;
        size_t snapshots;  // taken after the click: the dialog was still open
    } rows[] = {
        {"set 1301 \"Back\"\nclick 1092\n", u"Back", {}, 0},
        {"set 1301 \"B4ck\"\nclick 1092\nsnapshot open\nend 7\n", u"Front", {u"Letters only"}, 1},
        {"set 1301 \"B4ck\"\nclick 1091\n", u"Front", {}, 0},
        {"set 1301 \"Back\"\nclick 1091\n", u"Front", {}, 0},
    };
    // In the second row the edit field vetoes OK, so the dialog is still open for the snapshot,
    // and "end 7" then closes it. The 7 is not -1, so OpenSubDialog copies the record back as
    // usual, and that record still says "Front".
    for (const auto& r : rows) {
        SCOPED_TRACE(r.steps);
        // The first row leaves "Back" behind, so each row starts again from "Front". The
        // activation that follows makes the edit field show it.
        SetText(settings::kItemUserId, u"Front");
        NMHDR header{dialog_, 0, static_cast<UINT>(kPsnSetActive)};
        (void)Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        // The first line of the script names the template whose dialog the steps apply to.
        Script(std::string("dialog 60002\n") + r.steps);
        // The click returns 0 in all rows, including the vetoed one; the effects are checked
        // below.
        EXPECT_EQ(Click(1201), 0);
        EXPECT_EQ(CurrentText(settings::kItemUserId), r.text);
        EXPECT_EQ(Text(1301), r.text);  // the caller reads its controls again
        std::vector<std::u16string> boxes;
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) boxes.push_back(box.text);
        EXPECT_EQ(boxes, r.boxes);
        EXPECT_EQ(kelv::testhooks::TakeSnapshots().size(), r.snapshots);
        // The action code was set while the sub-dialog ran and has to be cleared once it has
        // closed.
        EXPECT_EQ(GetButtonActionState(&record_), 0);
        kelv::testhooks::ClearWindowScripts();
    }
    EXPECT_TRUE(kelv::testhooks::TakeWindowingErrors().empty());
}

TEST_F(PushButtonTest, ASubSheetNeedsACaptionAndPagesWithProcedures) {
    // The 700 is the caption string "More settings", installed in SetUp.
    const SubSheetLaunch named{kSheetPages, 1, kNoId, 0, 0, 700, 0};
    const SubSheetLaunch unnamed{kSheetPages, 1, kNoId, 0, 0, kNoId, 0};
    const SubSheetLaunch no_procedure{kPageWithoutProcedure, 1, kNoId, 0, 0, 700, 0};
    // Click 2 cancels the sheet, for which PropertySheetW gives 0 and OpenSubSheet 2. Click 1 is
    // OK and gives 1 in both.
    const struct {
        const SubSheetLaunch* launch;
        const char* script;
        int32_t result;
    } rows[] = {
        {&unnamed, "", -1},
        {&no_procedure, "", -1},
        {&named, "dialog sheet\nclick 2\n", 2},
        {&named, "dialog 60003\nset 1301 \"Sheet\"\ndialog sheet\nclick 1\n", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        // The rows without a script fail before a sheet is shown, so there is nothing to steer.
        if (r.script[0] != 0) Script(r.script);
        // OpenSubSheet does not free the record, so each row creates one and releases it after the
        // call.
        PageRecord* page = CreatePageRecord(dialog_, &sheet_, &page_->current, nullptr);
        ASSERT_NE(page, nullptr);
        const ButtonActionData data{kActionSubSheet, r.launch};
        EXPECT_EQ(OpenSubSheet(dialog_, &record_, nullptr, &data, page), r.result);
        EXPECT_TRUE(FreePageRecord(&page));
        kelv::testhooks::ClearWindowScripts();
    }
}

// A folder part longer than its maximum shows message 448 with (1, maximum, maximum,
// maximum / 2, name maximum) and the dialog again; the next name is stored in its three
// parts, the extension cut off.
TEST_F(PushButtonTest, AFileNameTooLongIsAskedAgainThenStoredInItsParts) {
    // With this flag "c.txt" is stored as "c", in the name as well as in the whole path.
    g_file.checks |= kFileCutExtension;
    // The folder part of the first answer has 18 characters against a maximum of 10, that of the
    // second has 6. The run later in this test finds no answer left, which counts as cancelled.
    kelv::testhooks::ScriptFileDialogAnswers({{true, u"C:\\LongFolderName\\a.txt"}, {true, u"C:\\ab\\c.txt"}});
    const ControlDescriptor& button = kMainControls[4];
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1203, 0, &button, &kFileAction), 0);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"1:10:10:5:8");
    EXPECT_EQ(boxes[0].caption, u"Name check");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT{MB_ICONWARNING});
    // One dialog for the refused name and one for the accepted name, within a single button press.
    EXPECT_EQ(kelv::testhooks::TakeFileDialogs().size(), 2u);
    int32_t result = 0;
    ASSERT_TRUE(GetActionResult(&record_, &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(CurrentText(1830), u"C:\\ab\\");
    EXPECT_EQ(CurrentText(1832), u"c");
    EXPECT_EQ(CurrentText(1833), u"C:\\ab\\c");
    // The folder and name settings are listed as changed for the refresh.
    ASSERT_NE(record_.changed_ids, nullptr);
    // The range takes in the closing zero. The path setting 1833 is stored too but does not appear
    // in the list.
    EXPECT_EQ(std::vector<WORD>(record_.changed_ids, record_.changed_ids + 3), (std::vector<WORD>{1830, 1832, 0}));
    // Cancelled: 2, nothing stored.
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1203, 0, &button, &kFileAction), 0);
    // The earlier result was 1, so reading 2 shows that the second press set it anew.
    ASSERT_TRUE(GetActionResult(&record_, &result));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(CurrentText(1832), u"c");
}

// An acceptance callback that turns down every file, whatever its name.
BOOL RefuseAll(MessageRecord*, const WCHAR*, int32_t, int32_t) {
    return FALSE;
}

// Calls the check directly, without a dialog. It returns 1 for a refused file and 0 for a stored
// one.
TEST_F(PushButtonTest, ChosenFilesAreCheckedBeforeAnyPartIsStored) {
    // Message 446 differs from the edit field's 445, so the box shows that the rules of the file
    // spec were applied.
    const TextRules letters{kLettersOnly, nullptr, nullptr, nullptr, 446};
    const struct {
        const char16_t* path;
        uint8_t checks;
        int32_t length_message;
        FileAcceptCallback accept;
        int32_t reject_message;
        int32_t result;
        const char16_t* box;  // null: none
    } rows[] = {
        {u"C:\\LongFolderName\\a.txt", kFileCheckDirectoryLength, 448, nullptr, 0, 1, u"1:10:10:5:8"},
        {u"C:\\ab\\toolongname.txt", kFileCheckNameLength, 448, nullptr, 0, 1, u"1:10:10:5:8"},
        // No ANSI form: no matter of length, the path is named.
        {u"C:\\ab\\\u4E00.txt", kFileCheckNameLength, 448, nullptr, 0, 1, u"C:\\ab\\\u4E00.txt is too long"},
        {u"C:\\ab\\name.txt", kFileCheckPathLength, 4716, nullptr, 0, 1, u"C:\\ab\\name.txt is too long"},
        {u"C:\\ab\\c1.txt", kFileCheckNameRules, 448, nullptr, 0, 1, u"Not a good name"},
        {u"C:\\ab\\c.txt", 0, 448, RefuseAll, 0, 1, nullptr},  // silently
        {u"C:\\ab\\c.txt", 0, 448, RefuseAll, 446, 1, u"Not a good name"},
        {u"C:\\ab\\c.txt", kFileCheckNameLength | kFileCheckDirectoryLength, 448, nullptr, 0, 0, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.path, r.path + std::char_traits<char16_t>::length(r.path)));
        FileDialogSpec spec = FileSpec();
        spec.checks = r.checks;
        spec.length_message = r.length_message;
        // The row with message 4716 tests the path length: "C:\\ab\\name.txt" has 14 characters
        // and exceeds 8. The others get 128, which their paths do not reach.
        spec.path_max = r.length_message == 4716 ? 8 : 128;
        spec.accept = r.accept;
        spec.reject_message = r.reject_message;
        spec.name_rules = &letters;
        // A marker that must survive a refusal, so storing a part too early would be noticed.
        SetText(1832, u"before");
        // The check takes a writable buffer, so it works on a copy of the constant text.
        std::u16string path = r.path;
        // Both offsets point one past the separator: for "C:\\ab\\c.txt" the name starts at 6 and
        // the extension at 8.
        const auto name_at = static_cast<int32_t>(path.rfind(u'\\') + 1);
        const auto extension_at = static_cast<int32_t>(path.rfind(u'.') + 1);
        EXPECT_EQ(CheckChosenFile(&record_, &spec, path.data(), name_at, extension_at), r.result);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), r.box != nullptr ? 1u : 0u);
        if (r.box != nullptr) {
            EXPECT_EQ(boxes[0].text, r.box);
        }
        EXPECT_EQ(CurrentText(1832), r.result == 0 ? u"c.txt" : u"before");
    }
}

// A name shorter than an earlier, longer one replaces it whole.
TEST_F(PushButtonTest, AStoredNameReplacesALongerOne) {
    // The old path is longer than the new one, so leftover characters behind the new text would
    // show.
    SetText(1833, u"C:\\a-much-longer-earlier-path\\file.name");
    FileDialogSpec spec = FileSpec();
    std::u16string path = u"C:\\ab\\c.txt";
    // No extension flag is set, so both the name and the path keep ".txt".
    ASSERT_EQ(CheckChosenFile(&record_, &spec, path.data(), 6, 8), 0);
    EXPECT_EQ(CurrentText(1833), u"C:\\ab\\c.txt");
    EXPECT_EQ(CurrentText(1832), u"c.txt");
    EXPECT_EQ(CurrentText(1830), u"C:\\ab\\");
}

// Text in front of a placeholder is kept and text behind it is dropped, as the rows with "pre" and
// "ignored" show. A string without a placeholder comes back unchanged. TEMP, an empty name and a
// missing closing percent sign fail.
TEST_F(PushButtonTest, PlaceholdersNameTheSystemFolders) {
    const struct {
        const char16_t* text;
        const char16_t* expanded;  // null: fails
    } rows[] = {
        {u"%ICM%", u"C:\\Windows\\System32\\Spool\\Drivers\\Color"},
        {u"%SYSTEM%\\ignored", u"C:\\Windows\\System32"},
        {u"pre%DRIVER%", u"preC:\\Windows\\System32\\Spool\\Drivers\\x64\\3"},
        {u"D:\\plain", u"D:\\plain"},
        {u"%TEMP%", nullptr},
        {u"%%", nullptr},
        {u"C:\\open%SYSTEM", nullptr},
    };
    for (const auto& r : rows) {
        WCHAR* out = nullptr;
        EXPECT_EQ(ExpandDirectoryPlaceholder(r.text, &out), r.expanded != nullptr ? TRUE : FALSE);
        // Both conditions are needed before reading: a failed expansion has no text to compare,
        // and a success without output was not caught by the line above.
        if (r.expanded != nullptr && out != nullptr) {
            EXPECT_EQ(std::u16string(out), r.expanded);
        }
        // The expanded text belongs to the caller and is released with GlobalFree.
        if (out != nullptr) GlobalFree(out);
    }
}

// The dialog starts in the folder setting when that folder exists (told by its attributes,
// the current directory left alone), else in the expanded initial-folder string; a string
// naming TEMP fails the set-up and no dialog is shown.
TEST_F(PushButtonTest, TheDialogStartsInAnExistingFolderOrTheExpandedOne) {
    // The current directory is read before and after the rows, as probing a folder by entering it
    // would change it.
    WCHAR before[MAX_PATH] = {}, after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    const struct {
        const char16_t* folder_setting;
        int32_t initial_id;
        int32_t result;
        const char16_t* initial_dir;  // null: no dialog
    } rows[] = {
        {u"C:\\Windows\\", 702, 2, u"C:\\Windows\\"},
        {u"C:\\NoSuchFolder\\", 702, 2, u"C:\\Windows\\System32\\Spool\\Drivers\\Color"},
        {u"", 703, -1, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.initial_id);
        g_file = FileSpec();
        g_file.initial_directory_id = r.initial_id;
        // A flags value of -1 asks for the default set, which the captured dialog must then show.
        g_file.flags = static_cast<DWORD>(-1);
        SetText(1830, r.folder_setting);
        // No answers are scripted, so a dialog that is shown counts as cancelled and gives 2. The
        // -1 of the last row comes from before the dialog.
        EXPECT_EQ(RunFileDialog(dialog_, &record_, nullptr, &kFileAction), r.result);
        const auto dialogs = kelv::testhooks::TakeFileDialogs();
        ASSERT_EQ(dialogs.size(), r.initial_dir != nullptr ? 1u : 0u);
        if (r.initial_dir != nullptr) {
            EXPECT_EQ(dialogs[0].initial_dir, r.initial_dir);
            EXPECT_EQ(dialogs[0].flags, kDefaultFileDialogFlags);
            // The name buffer has its own size and does not follow path_max, which is 128 here.
            EXPECT_EQ(dialogs[0].max_file, 261u);
        }
    }
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::u16string(before), std::u16string(after));
}

// Restoring defaults where no conflicting default changes anything keeps them without
// asking (action result 1) and asks for a refresh of the restored settings.
TEST_F(PushButtonTest, RestoredDefaultsAreKeptWithoutAsking) {
    // This moves the mark in the window and leaves the setting alone. The click message after it
    // is what stores landscape.
    CheckRadioButton(dialog_, 1401, 1402, 1402);
    ASSERT_EQ(Send(WM_COMMAND, MAKEWPARAM(1402, BN_CLICKED), 0), 0);
    ASSERT_EQ(Current(7), 2);
    // The descriptor comes from the common button table, not from kMainControls, although its
    // button 1090 is in this dialog.
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1090, 0, &kCommonButtonTable[3], &kDefaults), 0);
    int32_t result = -1;
    ASSERT_TRUE(GetActionResult(&record_, &result));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    // The refresh names the button as its source and lists the window's settings.
    EXPECT_EQ(GetRefreshSourceControl(&record_), &kCommonButtonTable[3]);
    ASSERT_NE(record_.changed_ids, nullptr);
    // One id for each setting a control names: the edit field gives the user id and the two radio
    // buttons give 7 each, followed by the closing zero.
    EXPECT_EQ(std::vector<WORD>(record_.changed_ids, record_.changed_ids + 4),
              (std::vector<WORD>{settings::kItemUserId, 7, 7, 0}));
}

// A conflict check that never settles: every round names orientation again.
int g_conflict_rounds = 0;
// Stands in for the conflict check and reports a conflict on every call. SettleDefaultConflicts
// then sets orientation to its default again and asks anew.
int NeverSettles(HINSTANCE, HANDLE, settings::ModelContext*, settings::DriverDevmode*, settings::PrinterData*,
                 WORD** involved, HWND, settings::ConflictEntry*, settings::DDMID*) {
    ++g_conflict_rounds;
    // The list has to come from GlobalAlloc, as the caller frees it with GlobalFree. The cleared
    // second element ends it.
    auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)));
    if (ids != nullptr) ids[0] = 7;
    *involved = ids;
    return settings::kDefaultConflictMet;
}

// Conflicting defaults that keep conflicting stop after the bounded number of rounds:
// the action fails with a trace line and the settings are as they were before.
TEST_F(PushButtonTest, DefaultsThatNeverSettleStopAfterTheBoundAndRestoreTheBackup) {
    // The trace is switched on through the configuration file and a reload, as the test counts a
    // trace line.
    WriteHostFile("c/kelvtest/kelv.cfg", "[LOG]\r\nLog=0x80000001\r\n");
    ASSERT_TRUE(settings::ReloadTraceSettings());
    kelv::testhooks::CaptureDebugOutput(true);
    (void)kelv::testhooks::TakeDebugOutput();
    // Two settings are moved, a text and a number, so the check at the end covers more than the
    // one setting that conflicts.
    SetText(settings::kItemUserId, u"Back");
    CheckRadioButton(dialog_, 1401, 1402, 1402);
    ASSERT_EQ(Send(WM_COMMAND, MAKEWPARAM(1402, BN_CLICKED), 0), 0);
    ASSERT_EQ(Current(7), 2);
    g_conflict_rounds = 0;
    SetDefaultConflictCheckForTest(NeverSettles);
    const int32_t answer = PerformButtonAction(&record_, WM_COMMAND, 1090, 0, &kCommonButtonTable[3], &kDefaults);
    // The replacement is global, so it is taken out right after the action, ahead of any check
    // that could end the test.
    SetDefaultConflictCheckForTest(nullptr);
    const auto lines = kelv::testhooks::TakeDebugOutput();
    kelv::testhooks::CaptureDebugOutput(false);
    settings::ResetTraceState();
    EXPECT_EQ(answer, 0);
    // Ends exactly at the bound: no round is skipped and none is added.
    EXPECT_EQ(g_conflict_rounds, kMaxDefaultConflictRounds);
    int32_t result = -1;
    ASSERT_TRUE(GetActionResult(&record_, &result));
    // The result is 0 and not 2, because the settling failed before the user could be asked.
    EXPECT_EQ(result, 0);
    // The check set orientation to its default in the first round, so 2 here proves that the
    // backup came back.
    EXPECT_EQ(Current(7), 2);
    EXPECT_EQ(CurrentText(settings::kItemUserId), u"Back");
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    // The line is written once after the rounds and not in each of them.
    int traced = 0;
    for (const auto& line : lines)
        if (line.find(u"RestoreDefaultsAction: the conflicting defaults do not settle") != std::u16string::npos)
            ++traced;
    EXPECT_EQ(traced, 1);
}

TEST_F(PushButtonTest, DocumentsOpenWithTheShellHelpShowsItsBaseOtherCodesDoNothing) {
    // This descriptor has no kind data; the action is passed to PerformButtonAction as its own
    // argument.
    const ControlDescriptor button{1205, 0, nullptr, kKindPushButton, nullptr, nullptr, kNoId, kNoId, nullptr};
    const struct {
        const ButtonActionData* data;
        std::vector<std::u16string> opened;
    } rows[] = {
        {&kDocumentAction, {u"https://example.invalid/manual"}},
        {&kMissingDocument, {}},
        {&kNothing7, {}},
        {&kNothing0, {}},
    };
    for (const auto& r : rows) {
        // All rows return 0, including the document whose string is absent: the return value does
        // not tell whether anything was opened.
        EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1205, 0, &button, r.data), 0);
        std::vector<std::u16string> opened;
        for (const auto& call : kelv::testhooks::TakeShellExecutes()) {
            opened.push_back(call.file);
            EXPECT_EQ(call.operation, u"open");
            EXPECT_EQ(call.show, SW_SHOW);
        }
        EXPECT_EQ(opened, r.opened);
        EXPECT_EQ(CurrentText(settings::kItemUserId), u"Front");
    }
    // Without a descriptor the call returns 1 before it looks at the action, so no document is
    // opened.
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1205, 0, nullptr, &kDocumentAction), 1);
    // Help shows the window's help base as PSN_HELP would.
    const std::u16string help = u"C:\\kelv.chm";
    // copy writes no terminator, so the rest of the buffer has to be zero already for the file
    // name to end here.
    help.copy(sheet_.help_file, help.size());
    (void)kelv::testhooks::TakeHelpCalls();
    // The action of this common button is the one in its own kind data, as DefaultButtonHandler
    // would pass it.
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1341, 0, &kCommonButtonTable[4],
                                  static_cast<const ButtonActionData*>(kCommonButtonTable[4].kind_data)),
              0);
    const auto calls = kelv::testhooks::TakeHelpCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, UINT{HH_HELP_CONTEXT});
    // The context number is the help base 5000 from kMainTable.
    EXPECT_EQ(calls[0].data, DWORD_PTR{5000});
    EXPECT_EQ(calls[0].file, help);
    // Missing action data is not an error as a missing descriptor is; it returns 0 and does
    // nothing.
    EXPECT_EQ(PerformButtonAction(&record_, WM_COMMAND, 1205, 0, &button, nullptr), 0);
}

TEST_F(PushButtonTest, ChangedListsGrowByTheIdsGiven) {
    const WORD more[] = {7, 9};
    // A count of 0 on a record without a list still creates one, which holds just the closing
    // zero.
    ASSERT_TRUE(AppendChangedSettings(&record_, more, 0));
    ASSERT_NE(record_.changed_ids, nullptr);
    EXPECT_EQ(record_.changed_ids[0], 0);
    ASSERT_TRUE(AppendChangedSettings(&record_, more, 2));
    // Starts at the second element and adds a further 9, which is kept although the list already
    // has one.
    ASSERT_TRUE(AppendChangedSettings(&record_, more + 1, 1));
    const std::vector<WORD> ids(record_.changed_ids, record_.changed_ids + 4);
    EXPECT_EQ(ids, (std::vector<WORD>{7, 9, 9, 0}));
    // A null array is refused when the count is above 0, and so is a missing record.
    EXPECT_FALSE(AppendChangedSettings(&record_, nullptr, 1));
    EXPECT_FALSE(AppendChangedSettings(nullptr, more, 1));
}

}  // namespace
}  // namespace kelv::ui
