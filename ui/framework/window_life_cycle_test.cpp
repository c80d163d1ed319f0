// The life cycle of two pages of one sheet on a printer of the sample model, made as
// dialogs of the windowing stand-in: initialisation, activation, apply passes, Cancel,
// vetoes, warnings, help, and the end of the windows before their record. Then one page
// with an edit field: a refused deactivation shows the page again with the user's unit,
// an activation resets the unit, a title with line feeds becomes a one-line caption, and
// a read-only sheet presents its controls by their flags.
#include "framework/window_life_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "framework/binding.h"
#include "framework/edit_fields.h"
#include "framework/ui_utilities.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/storage/user_settings.h"
#include "test_window_sheet.h"
#include "ui/consistency_checks.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/compstui.h"

namespace kelv::ui {
namespace {

// One handler call as Recording saw it. The code stays 0 for messages other than WM_NOTIFY, so a
// search for a control with code 0 finds messages such as WM_INITDIALOG.
struct Call {
    int32_t control;
    UINT message;
    int32_t code;
    WPARAM wparam;
};
// Grows for a whole test. A test that cares about the order or the last call clears it right
// before the step it examines.
std::vector<Call> g_calls;
// A veto needs both the control and the code to match. With g_veto_code at 0 nothing is refused,
// because Recording also demands a code other than 0.
int32_t g_veto_control = 0;  // answers 1 to the notification g_veto_code
int32_t g_veto_code = 0;

// When not empty, a command asks for a refresh as if these settings had just changed.
std::vector<WORD> g_refresh_ids;

// The handler of the controls on both pages. It logs the call, may ask for a refresh in the middle
// of a command, and answers 1 only for the armed veto.
int32_t Recording(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam, const ControlDescriptor* d,
                  const void*) {
    // Only WM_NOTIFY carries a pointer to an NMHDR in its lParam. For WM_COMMAND the same
    // parameter is a window handle, so the message is tested before the header is read.
    const int32_t code =
        message == WM_NOTIFY && lparam != 0 ? static_cast<int32_t>(reinterpret_cast<NMHDR*>(lparam)->code) : 0;
    g_calls.push_back({d->control_id, message, code, wparam});
    if (message == WM_COMMAND && !g_refresh_ids.empty() && record != nullptr) {
        // One word more than the ids, zeroed by GPTR, so the list ends with a 0: for the single id
        // 7 the words are 7, 0.
        auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, (g_refresh_ids.size() + 1) * sizeof(WORD)));
        std::copy(g_refresh_ids.begin(), g_refresh_ids.end(), ids);
        (void)RequestControlRefresh(record, 1, ids, d);
    }
    return d->control_id == g_veto_control && code == g_veto_code && code != 0 ? 1 : 0;
}

std::vector<std::tuple<HANDLE, UINT, LPARAM, LPARAM>> g_reports;
// Plays the property-sheet callback. SheetState holds it as a plain pointer, so it has to keep
// this exact signature, and its arguments are stored for comparison as they came.
LONG_PTR CALLBACK Report(HANDLE sheet, UINT function, LPARAM a, LPARAM b) {
    g_reports.emplace_back(sheet, function, a, b);
    return 1;
}

// CloseSheet sets this to -1 before each DestroyWindow. Reading 0 afterwards shows two things at
// once: WM_NCDESTROY arrived, and DWLP_USER was cleared by then.
LONG_PTR g_user_at_end = -1;
// A dialog procedure has no parameter for the window number, so each page gets its own instance of
// the template. Number must equal the first field of the page's WndInfo, or the dispatcher would
// look up the wrong control table.
template <int32_t Number>
INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The framework handles the message first. Read before this call, DWLP_USER would still hold
    // whatever the window kept there during its life.
    const INT_PTR result = DispatchFrameworkMessage(window, message, wparam, lparam, Number, kFrameMainPage);
    if (message == WM_NCDESTROY) g_user_at_end = GetWindowLongPtrW(window, DWLP_USER);
    return result;
}

// Setting 7 with a flag bit in the same word. Both pages bind this one setting, so a value written
// for one page is also the other page's value.
constexpr uint32_t kOrientation[] = {7 | kEvaluateAtActivation};
const uint16_t kEnabledWhenReadOnly = kFlagEnabledWhenReadOnly;
const uint16_t kUntouched = kFlagUntouchedWhenReadOnly;
// Control 1101 is bound to setting 7 and has 1105 as its label. The other two bind no setting and
// exist for their read-only flags, so they add nothing to the page's control states.
const ControlDescriptor kPage1[] = {
    {1101, 1, kOrientation, 7, Recording, nullptr, 1105, kNoId, nullptr},
    {1102, 0, nullptr, 6, Recording, nullptr, kNoId, kNoId, &kEnabledWhenReadOnly},
    {1103, 0, nullptr, 6, Recording, nullptr, kNoId, kNoId, &kUntouched},
};
const ControlDescriptor kPage2[] = {{1201, 1, kOrientation, 7, Recording, nullptr, kNoId, kNoId, nullptr}};
// Pairs of control id and help topic, ended by a pair of zeros. 1103 has no pair here, which the
// help test relies on.
const int32_t kHelpMap[] = {1101, 5101, 0, 0};
// Ids of dialog items without a descriptor, ended by kNoId. A read-only sheet has to disable these
// as well.
const int32_t kExtraIds[] = {1104, kNoId};
// 5000 is the topic of the page as a whole, used when help is asked for the page and not for one
// control.
const ControlTable kTable1{kPage1, 3, 5000, kHelpMap, kExtraIds, 0};
const ControlTable kTable2{kPage2, 1, 6000, nullptr, nullptr, 0};
const WndInfo kWindow1{1, 0, &kTable1, nullptr};
const WndInfo kWindow2{2, 0, &kTable2, nullptr};

// Made-up handle values. The tests only compare them with what the callback receives and never use
// them as real objects.
const HANDLE kSheetHandle = reinterpret_cast<HANDLE>(0x5150);
HANDLE g_page_handles[2] = {reinterpret_cast<HANDLE>(0x7001), nullptr};

// Runs real dialogs against one page record. A test calls OpenSheet itself, sometimes once per
// table row, and may change the sheet before or after it. CloseSheet can be called by the test and
// again by TearDown.
class WindowLifeCycleTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        // Text 265 is the caption of the warning boxes. 706 formats one changed setting and 711
        // the whole notice, so "Secure Print" and "Off" become "Secure Print: Off" below the line
        // "Changed:".
        InstallStrings({{265, u"Check the settings"}, {706, u"%1s: %2s"}, {711, u"Changed:\n%1s"}});
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        // ICC_WIN95_CLASSES includes the tooltip class. Without it registered, the sheet's tooltip
        // window that the first test asks for could not be created.
        ASSERT_TRUE(InitCommonControlsEx(&classes));
        // These are globals of the process, not members of the fixture, so they would carry calls,
        // reports and an armed veto over into the next test.
        g_calls.clear();
        g_reports.clear();
        g_veto_control = g_veto_code = 0;
    }
    void TearDown() override {
        // Closing comes first because the end of a page can itself call the help viewer. The two
        // takes that follow then empty the records, so the next test starts with none.
        CloseSheet();
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeHelpCalls();
        kelv::testhooks::ResetMessageQueue();
        // Undoes the failure that the refused-apply test arms with 1, even when that test stops
        // early.
        FailSnapshotBlobCopiesForTest(0);
        ResourceStringsTestOn::TearDown();
    }
    // A main sheet of two pages over the printer's defaults; both share one page record.
    void OpenSheet(const std::string& yaml = "") {
        Open(yaml);
        // Tests with several rows open a sheet for each row. A fresh state drops applied_once, the
        // apply pass and the active window of the row before.
        sheet_ = SheetState{};
        // Has to be in place before the dialogs are created, since the caption is set and the
        // number cleared during their initialisation. That is why a test fills pending_title_
        // before it calls OpenSheet.
        sheet_.pending_title_setting = pending_title_;
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 2;  // a device sheet: merges stored settings only by setting 439
        sheet_.comprop_callback = reinterpret_cast<void*>(&Report);
        sheet_.comprop_handle = kSheetHandle;
        sheet_.page_handles = g_page_handles;
        const WndInfo* list[] = {&kWindow1, &kWindow2};
        table_ = CreateWindowTable(list, 2);
        // An ASSERT only leaves this helper, not the test that called it. Callers therefore wrap
        // OpenSheet in ASSERT_NO_FATAL_FAILURE, so that they don't go on with a half-built sheet.
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        // The parent of both dialogs. The first page to be initialised makes it the owner in the
        // page record.
        frame_ = kelv::testhooks::CreateHeadlessWindow(true);
        kelv::testing::DialogBuilder one(WS_CHILD, 252, 218, u"");
        // 0x80 is the button class and 0x82 the static class of dialog templates. Button 1102
        // starts disabled on purpose: if it is enabled later, the framework did it.
        one.Item(0x80, u"", 1101, BS_AUTOCHECKBOX, 7, 7, 80, 10)
            .Item(0x80, u"", 1102, BS_PUSHBUTTON | WS_DISABLED, 7, 21, 80, 14)
            .Item(0x80, u"", 1103, BS_PUSHBUTTON, 7, 35, 80, 14)
            .Item(0x82, u"", 1104, 0, 7, 49, 80, 10)
            .Item(0x82, u"", 1105, 0, 90, 7, 80, 10);
        kelv::testing::DialogBuilder two(WS_CHILD, 252, 218, u"");
        two.Item(0x80, u"", 1201, BS_AUTOCHECKBOX, 7, 7, 80, 10);
        // A property sheet hands each page its PROPSHEETPAGE as the lParam of WM_INITDIALOG. The
        // test does the same, with the page record in the structure's own lParam, where the
        // framework looks for it.
        PROPSHEETPAGEW sheet_page{};
        sheet_page.dwSize = sizeof sheet_page;
        sheet_page.lParam = reinterpret_cast<LPARAM>(page_);
        pages_[0] = CreateDialogIndirectParamW(nullptr, one.Get(), frame_, PageProcedure<1>,
                                               reinterpret_cast<LPARAM>(&sheet_page));
        pages_[1] = CreateDialogIndirectParamW(nullptr, two.Get(), frame_, PageProcedure<2>,
                                               reinterpret_cast<LPARAM>(&sheet_page));
        ASSERT_NE(pages_[0], nullptr);
        ASSERT_NE(pages_[1], nullptr);
    }
    // The windows end first, then their record: nothing reaches the record after it goes.
    void CloseSheet() {
        // Ends the call when there is no sheet to close. TearDown gets here after tests that
        // closed the sheet of each row themselves.
        if (page_ == nullptr) return;
        for (HWND& page : pages_) {
            // The help test destroys the first page itself and leaves a null in its place.
            if (page == nullptr) continue;
            g_user_at_end = -1;
            DestroyWindow(page);
            EXPECT_EQ(g_user_at_end, 0);
            page = nullptr;
        }
        DestroyWindow(frame_);
        // Checked while the record still exists, since the lists are part of it. By now each
        // window must have dropped its own entries, so one left over means a window ended without
        // letting go of its states.
        EXPECT_EQ(GetPtrListCount(page_->control_states), 0);
        EXPECT_EQ(GetPtrListCount(page_->constraint_states), 0);
        (void)FreeWarningTexts(reinterpret_cast<WarningTexts**>(&sheet_.warning_texts));
        EXPECT_TRUE(FreePageRecord(&page_));
        EXPECT_TRUE(FreeWindowTable(table_));
        table_ = nullptr;
        Close();
    }
    // Sends a page notification straight to the dispatcher. NMHDR is the first member of
    // PSHNOTIFY, so one address serves both views. The lparam here lands inside the structure (for
    // PSN_APPLY, 1 means OK), while the wparam is that of the message. Page index 0 is window
    // number 1.
    int32_t Notify(int index, int32_t code, LPARAM lparam = 0, WPARAM wparam = 0) {
        PSHNOTIFY notify{{pages_[index], 0, static_cast<UINT>(code)}, lparam};
        return static_cast<int32_t>(DispatchFrameworkMessage(pages_[index], WM_NOTIFY, wparam,
                                                             reinterpret_cast<LPARAM>(&notify), index + 1,
                                                             kFrameMainPage));
    }
    // The slot is eight zeroed bytes, so a narrower value fills the low bytes and reads as the
    // plain number. EXPECT is used because an ASSERT can't return from a function with a result.
    uint64_t Read(const SettingsSnapshot& snapshot, uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, snapshot.devmode, snapshot.printer_data, &type, &size, &slot),
                  settings::kItemDone);
        return slot;
    }
    // Reads the setting first to learn its type and size, then writes the new value with the same
    // ones; for a narrow type the low bytes of value are taken. It goes round the controls: none
    // of them is told, which lets a test set up a state without driving the page.
    void Write(const SettingsSnapshot& snapshot, uint16_t setting, uint64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(setting, snapshot.devmode, snapshot.printer_data, &type, &size, &slot),
                  settings::kItemDone);
        ASSERT_EQ(settings::SetItemValue(setting, snapshot.devmode, snapshot.printer_data, type, size, &value),
                  settings::kItemDone);
    }
    bool Received(int32_t control, int32_t code) const {
        for (const Call& c : g_calls)
            if (c.control == control && c.code == code) return true;
        return false;
    }
    // Copies the bytes into global memory. The tests place the block in a snapshot and don't free
    // it themselves.
    static BYTE* Blob(std::initializer_list<BYTE> bytes) {
        auto* blob = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes.size()));
        std::copy(bytes.begin(), bytes.end(), blob);
        return blob;
    }

    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND frame_ = nullptr;
    HWND pages_[2] = {nullptr, nullptr};
    // Lives outside sheet_ because OpenSheet replaces the whole SheetState.
    uint16_t pending_title_ = 0;
};

// Follows one sheet through the plain path, where nothing is changed, applied or refused. The
// other tests each bend one step of this path.
TEST_F(WindowLifeCycleTest, InitialisationStoresTheRecordAndLoadsTheControls) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    EXPECT_EQ(GetPageRecord(pages_[0]), page_);
    EXPECT_EQ(page_->owner, frame_);  // the first page's parent became the owner
    EXPECT_TRUE(Received(1101, 0) && Received(1201, 0));  // WM_INITDIALOG reached the controls
    // Two entries, one for 1101 and one for 1201. The buttons 1102 and 1103 bind no setting and so
    // have no state.
    EXPECT_EQ(GetPtrListCount(page_->control_states), 2);  // each window's bound controls
    int32_t done = 0;
    ASSERT_TRUE(GetInitialCheckDone(&sheet_, &done));
    // Creating the pages has already run the sheet's one initial check. A test that wants to watch
    // it must reset it first.
    EXPECT_EQ(done, 1);
    EXPECT_NE(GetSheetTooltipWindow(&sheet_, kFrameMainPage), nullptr);
    // Activation: the page becomes the active one, the unit follows the measurement system.
    sheet_.current_unit = 1;
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    EXPECT_EQ(sheet_.active_window, 1);
    EXPECT_EQ(sheet_.current_unit, 0);
    EXPECT_TRUE(Received(1101, kPsnSetActive));
    // Leaving: the controls' answer, DWLP_MSGRESULT 1 either way.
    EXPECT_EQ(Notify(0, kPsnKillActive), 0);
    EXPECT_EQ(GetWindowLongPtrW(pages_[0], DWLP_MSGRESULT), 1);
    // Cancel drops the lists of the windows too (nothing was applied).
    EXPECT_EQ(Notify(0, kPsnReset), 1);
    EXPECT_EQ(Notify(1, kPsnReset), 1);
}

// An activation writes the labels: the check box's label is its setting's name.
TEST_F(WindowLifeCycleTest, ActivationWritesTheLabelsOfItsControls) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    // A text that differs from the expected one, so a label that was not written shows up as
    // "old".
    SetDlgItemTextW(pages_[0], 1105, u"old");
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    WCHAR label[64] = {};
    GetDlgItemTextW(pages_[0], 1105, label, 64);
    EXPECT_EQ(std::u16string(label), u"Orientation");
    Notify(0, kPsnReset);
    Notify(1, kPsnReset);
}

// A refresh rewrites the labels of the settings that changed: the check box's label when
// its setting (7) is among them, not when only another one (8) is.
TEST_F(WindowLifeCycleTest, ARefreshRewritesTheLabelsOfChangedSettings) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    const struct {
        WORD changed;
        const char16_t* label;
    } rows[] = {{7, u"Orientation"}, {8, u"old"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.changed);
        SetDlgItemTextW(pages_[0], 1105, u"old");
        // Armed only for the one command. The path is WM_COMMAND to control 1101, from there to
        // Recording, which requests the refresh for this id, and then to the labels of the
        // controls bound to it.
        g_refresh_ids = {row.changed};
        (void)DispatchFrameworkMessage(pages_[0], WM_COMMAND, MAKEWPARAM(1101, BN_CLICKED),
                                       reinterpret_cast<LPARAM>(GetDlgItem(pages_[0], 1101)), 1,
                                       kFrameMainPage);
        g_refresh_ids.clear();
        WCHAR label[64] = {};
        GetDlgItemTextW(pages_[0], 1105, label, 64);
        EXPECT_EQ(std::u16string(label), row.label);
    }
    Notify(0, kPsnReset);
    Notify(1, kPsnReset);
}

TEST_F(WindowLifeCycleTest, ThePendingTitleBecomesAOneLineCaption) {
    pending_title_ = 7;
    // The doubled backslash leaves an escape in the YAML text, which the model reads as a line
    // feed inside the name. The caption drops it without putting a space in: "Orien", line feed,
    // "tation" gives "Orientation".
    ASSERT_NO_FATAL_FAILURE(OpenSheet(testing::Edited(testing::SampleModel(), "name: \"Orientation\"",
                                                      "name: \"Orien\\ntation\"")));
    WCHAR caption[64] = {};
    GetWindowTextW(pages_[0], caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Orientation");
    // The title is used once. The second page was created from the same sheet after the number was
    // cleared.
    EXPECT_EQ(sheet_.pending_title_setting, 0);
    Notify(0, kPsnReset);
    Notify(1, kPsnReset);
}

// Both windows receive PSN_APPLY, but saving and reporting belong to the sheet and must happen
// once. The first window of the pass does them; the second only tells its controls and drops its
// lists.
TEST_F(WindowLifeCycleTest, OnlyTheFirstWindowOfAPassSavesAndReports) {
    const struct {
        const char* what;
        LPARAM close;  // PSHNOTIFY lParam: 0 the Apply button, 1 OK
        bool applied_kept;
    } rows[] = {
        {"Apply", 0, true},
        {"OK", 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        g_reports.clear();
        HKEY key = nullptr;
        ASSERT_TRUE(settings::OpenPerUserKey(printer_, context_, u"Favorite", &key));
        const DWORD position = 3;
        // A stored selection from before the apply. The first window must delete it, which the
        // query further down checks by its error code.
        ASSERT_EQ(RegSetValueExW(key, u"SelPosition", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&position), 4),
                  ERROR_SUCCESS);
        EXPECT_EQ(Notify(0, kPsnSetActive), 0);
        Write(page_->current, 7, 2);  // landscape chosen
        EXPECT_EQ(Notify(0, kPsnApply, r.close), 0);
        EXPECT_EQ(Notify(1, kPsnApply, r.close), 0);
        EXPECT_EQ(GetWindowLongPtrW(pages_[0], DWLP_MSGRESULT), 1);
        // One report after two applies. A count of 2 would mean that the second window did not
        // notice the pass was already under way.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], std::make_tuple(kSheetHandle, UINT{CPSFUNC_SET_RESULT},
                                                reinterpret_cast<LPARAM>(g_page_handles[0]), LPARAM{CPSUI_OK}));
        EXPECT_EQ(RegQueryValueExW(key, u"SelPosition", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
        EXPECT_EQ(sheet_.applied_once, 1);
        // After Apply the sheet stays open, and a later Cancel goes back to this snapshot. After
        // OK none is kept.
        EXPECT_EQ(IsSnapshotValid(&page_->applied) != FALSE, r.applied_kept);
        if (r.applied_kept) {
            EXPECT_EQ(Read(page_->applied, 7), 2u);
        }
        // Both broadcast PSN_APPLY, dropped their lists and became stale.
        EXPECT_TRUE(Received(1101, kPsnApply) && Received(1201, kPsnApply));
        EXPECT_EQ(FindControlTable(pages_[0], 1)->stale, 1u);
        EXPECT_EQ(FindControlTable(pages_[1], 2)->stale, 1u);
        // The next activation rebuilds the window's lists and starts a new pass.
        EXPECT_EQ(Notify(1, kPsnSetActive), 0);
        // Only the second window was activated again, so only its one bound control has a state.
        // The first window's list stays dropped until its own activation.
        EXPECT_EQ(GetPtrListCount(page_->control_states), 1);
        EXPECT_EQ(FindControlTable(pages_[1], 2)->stale, 0u);
        EXPECT_EQ(sheet_.apply_pass, 0);
        Notify(1, kPsnReset);
        CloseSheet();
    }
}

// The first row goes 1, then 2 and Apply, then 1 and Cancel: the setting ends at 2, with one
// report from the apply and one from the Cancel. The second row goes 1, then 2 and Cancel: it ends
// at 1 and nothing is reported.
TEST_F(WindowLifeCycleTest, CancelRestoresWhatWasAppliedAndReportsOnlyAfterAnApply) {
    const struct {
        const char* what;
        bool apply_first;
        uint64_t orientation_after_cancel;
        size_t reports;
    } rows[] = {
        {"Cancel after Apply keeps the applied settings", true, 2, 2},
        {"a silent Cancel goes back to the initial settings", false, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        g_reports.clear();
        ASSERT_EQ(Read(page_->current, 7), 1u);
        EXPECT_EQ(Notify(0, kPsnSetActive), 0);
        if (r.apply_first) {
            Write(page_->current, 7, 2);
            EXPECT_EQ(Notify(0, kPsnApply, 0), 0);
            // Needed after the apply, which left the window stale and its lists dropped. The
            // activation rebuilds them and sets the pass back to its start.
            EXPECT_EQ(Notify(0, kPsnSetActive), 0);  // a new pass
            Write(page_->current, 7, 1);
        } else {
            Write(page_->current, 7, 2);
        }
        // Makes the first message of the Cancel the first entry, so its place before PSN_RESET can
        // be checked by index.
        g_calls.clear();
        EXPECT_EQ(Notify(0, kPsnReset), 1);
        EXPECT_EQ(Read(page_->current, 7), r.orientation_after_cancel);
        // The second page of the same pass neither restores nor reports again.
        Write(page_->current, 7, 2);
        // The 2 written just before would be overwritten if the second page restored the settings
        // again. It survives, so the restore happened once per pass.
        EXPECT_EQ(Notify(1, kPsnReset), 1);
        EXPECT_EQ(Read(page_->current, 7), 2u);
        EXPECT_EQ(g_reports.size(), r.reports);
        // Each window's controls hear UM_CANCEL, then PSN_RESET.
        ASSERT_GE(g_calls.size(), 4u);
        EXPECT_EQ(g_calls[0].message, kUmCancel);
        EXPECT_TRUE(Received(1101, kPsnReset) && Received(1201, kPsnReset));
        CloseSheet();
    }
}

// Covers the two notifications a control can refuse. The same control is armed for both; only the
// code changes from one to the other.
TEST_F(WindowLifeCycleTest, AControlThatRefusesKeepsThePageOrTheApply) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    // Leaving refused: the page is activated again with WPARAM -201; the unit stays.
    sheet_.current_unit = 1;
    g_veto_control = 1101;
    g_veto_code = kPsnKillActive;
    g_calls.clear();
    EXPECT_EQ(Notify(0, kPsnKillActive), 1);
    EXPECT_EQ(GetWindowLongPtrW(pages_[0], DWLP_MSGRESULT), 1);
    ASSERT_TRUE(Received(1101, kPsnSetActive));
    // The last recorded call comes from the repeated activation, which the refused PSN_KILLACTIVE
    // triggers by itself. The test sends no second PSN_SETACTIVE.
    EXPECT_EQ(g_calls.back().wparam, kReactivation);
    // The measurement system of this sheet gives unit 0, so an ordinary activation would have
    // reset the 1. The special WPARAM is what prevents it.
    EXPECT_EQ(sheet_.current_unit, 1);
    // OK refused by a control: the page's answer is 1 (PSNRET_INVALID with DWLP_MSGRESULT 1).
    g_veto_code = kPsnApply;
    EXPECT_EQ(Notify(0, kPsnApply, 1), 1);
    EXPECT_EQ(GetWindowLongPtrW(pages_[0], DWLP_MSGRESULT), 1);
    Notify(1, kPsnReset);
}

TEST_F(WindowLifeCycleTest, AnApplyThatCannotReadOrKeepItsSettingsIsRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    g_reports.clear();
    // Setting 1339 cannot be read (the message's window has no settings).
    MessageRecord record{};
    // Builds the record by hand and then takes its printer data away, so that the read of the
    // setting fails. ApplyWindow is called directly with it, because the dispatcher is given no
    // record and would work from the intact one.
    ASSERT_TRUE(FillMessageRecord(&record, pages_[0], frame_, 1, WM_NOTIFY, kFrameMainPage));
    record.printer_data = nullptr;
    PSHNOTIFY notify{{pages_[0], 0, static_cast<UINT>(kPsnApply)}, 0};
    EXPECT_EQ(ApplyWindow(&record, pages_[0], WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify), kPage1, 3,
                          kFrameMainPage),
              kApplyRefused);
    // The applied snapshot cannot be kept.
    page_->current.tmb = Blob({1, 2, 3});
    // The failure is injected into the copying of blobs, so the current settings need one to copy.
    page_->current.tmb_length = 3;
    FailSnapshotBlobCopiesForTest(1);
    EXPECT_EQ(Notify(0, kPsnApply, 0), kApplyRefused);
    // The failed copy leaves no applied snapshot behind, so a later Cancel can't take a partial
    // one for settings that were applied.
    EXPECT_FALSE(IsSnapshotValid(&page_->applied));
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(sheet_.apply_pass, 0);  // the next try is still the pass's first
    // A sheet without the property-sheet callback applies but reports nothing.
    sheet_.comprop_callback = nullptr;
    // The armed failure was used up by the refused try, so this apply keeps its snapshot although
    // the blob is still there.
    EXPECT_EQ(Notify(0, kPsnApply, 0), 0);
    EXPECT_TRUE(IsSnapshotValid(&page_->applied));
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(sheet_.applied_once, 1);
    // The first page dropped its lists in the apply that went through. The second page took no
    // part in it, so it gets a Cancel to let go of its own.
    Notify(1, kPsnReset);
}

// Here no service double is installed. The apply turns the switch from 1 to 0 and puts the initial
// blob in place of the current one, and still answers 0.
TEST_F(WindowLifeCycleTest, TheOutsideServiceIsSwitchedOffAtApply) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    page_->initial.tmb = Blob({1, 2, 3});
    // Three bytes here and one in the current settings, so a blob that was not put back differs in
    // length as well as in content.
    page_->initial.tmb_length = 3;
    page_->current.tmb = Blob({9});
    page_->current.tmb_length = 1;
    Write(page_->current, settings::kItemOutsideService, 1);
    EXPECT_EQ(Notify(0, kPsnApply, 1), 0);
    EXPECT_EQ(Read(page_->current, settings::kItemOutsideService), 0u);
    // Guards the next line, which reads three bytes and would run past the end of a shorter blob.
    ASSERT_EQ(page_->current.tmb_length, 3u);
    EXPECT_EQ(std::vector<BYTE>(page_->current.tmb, page_->current.tmb + 3), (std::vector<BYTE>{1, 2, 3}));
    Notify(1, kPsnReset);
}

// A service that is there: the apply asks it in steps (whether it serves the printer, a
// request made from the settings, run over the current blob for the page and released,
// then its answer), and its answer decides. The double records each step.
struct ServiceDouble {
    std::vector<std::string> steps;
    int answers[3] = {1, 1, 1};  // the first state, the preparation, the last state
    // Counts the questions about the state, since the same function is asked at the start and at
    // the end.
    int states = 0;
    std::u16string printer;
    // This and the pointers below are taken as they come, to show which objects the framework
    // passes on. The test compares addresses, except for the model name, which it reads as text
    // after the apply.
    void* devmode = nullptr;
    void* model_name = nullptr;
    void* window = nullptr;
    const void* blob = nullptr;
};
// Global because the functions below are lambdas without captures. Only such lambdas turn into the
// plain function pointers the table holds.
ServiceDouble g_service;
const OutsideServiceCalls kServiceDouble{
    [](const void* subject) {
        g_service.steps.push_back("state");
        g_service.printer = static_cast<const char16_t*>(subject);
        // The count is tested before it goes up: the first question gets answers[0], later ones
        // get answers[2].
        return g_service.answers[g_service.states++ == 0 ? 0 : 2];
    },
    [](void* devmode, void*, void* model_name, void* out) {
        g_service.steps.push_back("prepare");
        g_service.devmode = devmode;
        g_service.model_name = model_name;
        *static_cast<settings::ServiceResult**>(out) =
            static_cast<settings::ServiceResult*>(GlobalAlloc(GPTR, sizeof(settings::ServiceResult)));
        return g_service.answers[1];
    },
    [](void* window, const void* blob) {
        g_service.steps.push_back("run");
        g_service.window = window;
        g_service.blob = blob;
        return 0;
    },
    [](settings::ServiceResult* request) {
        // A release of a null request is logged under its own name, so it would fail the
        // comparison of steps and not pass for a proper one.
        g_service.steps.push_back(request != nullptr ? "free" : "free nothing");
        return settings::FreeServiceResult(request);
    },
};

// Each row changes one answer. A last state of 4 refuses the apply. A preparation of -100 skips
// run and free, but the state is still asked again and the apply goes through. A first state of
// -100 stops after one step and switches the setting off, as without a service.
TEST_F(WindowLifeCycleTest, AServiceThatIsThereIsAskedInSteps) {
    const struct {
        const char* what;
        int answers[3];
        std::vector<std::string> steps;
        int32_t apply;    // the page's answer to PSN_APPLY
        uint64_t switch_after;  // setting 1339 after it
    } rows[] = {
        {"served", {1, 1, 1}, {"state", "prepare", "run", "free", "state"}, 0, 1},
        {"refused by the service", {1, 1, 4}, {"state", "prepare", "run", "free", "state"}, kApplyRefused, 1},
        {"no request made", {1, -100, 1}, {"state", "prepare", "state"}, 0, 1},
        {"not serving this printer", {-100, 1, 1}, {"state"}, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        EXPECT_EQ(Notify(0, kPsnSetActive), 0);
        // Also sets the count of states back to 0. Without that, the first question of the second
        // row would be given the last answer.
        g_service = ServiceDouble{};
        std::copy(std::begin(r.answers), std::end(r.answers), g_service.answers);
        SetOutsideServiceForTest(&kServiceDouble);
        page_->current.tmb = Blob({9});
        page_->current.tmb_length = 1;
        Write(page_->current, settings::kItemOutsideService, 1);
        const int32_t applied = Notify(0, kPsnApply, 1);
        // Taken out before the first check, so that a row that fails does not leave the double
        // installed for later tests.
        SetOutsideServiceForTest(nullptr);
        EXPECT_EQ(applied, r.apply);
        EXPECT_EQ(g_service.steps, r.steps);
        EXPECT_EQ(g_service.printer.substr(0, 6), u"Sample");  // the printer's name
        EXPECT_EQ(Read(page_->current, settings::kItemOutsideService), r.switch_after);
        // The number of steps tells which pointers were recorded: prepare is the second step and
        // run the third, so rows that stop earlier left them null.
        if (r.steps.size() > 1) {
            EXPECT_EQ(g_service.devmode, page_->current.devmode);
            const auto* name = static_cast<const char16_t*>(g_service.model_name);
            EXPECT_EQ(std::u16string(name != nullptr ? name : u""), u"KV-C5500 Colour MFP");
        }
        if (r.steps.size() > 3) {
            EXPECT_EQ(g_service.window, pages_[0]);
            // The very blob of the current settings, not a copy of it.
            EXPECT_EQ(g_service.blob, page_->current.tmb);
        }
        Notify(0, kPsnReset);  // a refused apply leaves the page as it was: Cancel
        Notify(1, kPsnReset);
        CloseSheet();
    }
}

// The sample model with secure print (item 334), which needs a user id.
std::string SampleWithSecurePrint() {
    // Must match the line of the sample model exactly, spaces included. The new item is put in
    // front of it, and the same line is added back at the end.
    const std::string orientation = "  - id: 7                          # orientation";
    return testing::Edited(testing::SampleModel(), orientation,
                           "  - id: 334\n    name: \"Secure Print\"\n    list_kind: 1\n    default: 1\n    options:\n"
                           "      - {name: \"Off\", value: {type: u16, value: 0}}\n"
                           "      - {name: \"Locked\", value: {type: u16, value: 1}}\n"
                           "      - {name: \"Held\", value: {type: u16, value: 2}}\n" +
                               orientation);
}

// The sheet's one initial check runs the consistency checks on the current settings: held
// secure print without a user id is turned off and the notice is queued and shown once
// after the first page; settings in line give nothing to post.
TEST_F(WindowLifeCycleTest, TheInitialCheckQueuesTheWarningsOfTheConsistencyChecks) {
    const struct {
        const char* what;
        uint64_t secure;
        const char16_t* box;
    } rows[] = {{"held secure print without a user id", 2, u"Changed:\nSecure Print: Off\n"},
                {"settings in line", 0, nullptr}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(OpenSheet(SampleWithSecurePrint()));
        Write(page_->current, 334, r.secure);
        // Opening the sheet has already used up the one initial check, at a time when setting 334
        // did not yet have this row's value. Only after the reset does the check look at it.
        ASSERT_TRUE(ResetInitialCheck(&sheet_));
        EXPECT_EQ(RunInitialCheck(pages_[0], page_), r.box != nullptr ? 0 : 1);
        EXPECT_EQ(RunInitialCheck(pages_[0], page_), 0);  // once per sheet
        // Zero in both rows for different reasons: the held value 2 was turned off by the check,
        // and the value 0 was in order and left alone.
        EXPECT_EQ(Read(page_->current, 334), 0u);
        MSG message{};
        // Both ends of the filter are the same message, so nothing else is taken from the queue.
        // No message loop runs here, so the test removes the message and dispatches it by hand.
        const bool posted = PeekMessageW(&message, pages_[0], kUmShowWarnings, kUmShowWarnings, PM_REMOVE);
        EXPECT_EQ(posted, r.box != nullptr);
        if (posted) {
            EXPECT_EQ(DispatchFrameworkMessage(pages_[0], kUmShowWarnings, 0, 0, 1, kFrameMainPage), 1);
            EXPECT_EQ(sheet_.warning_texts, nullptr);
        }
        std::vector<std::u16string> shown;
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) {
            shown.push_back(box.text);
            EXPECT_EQ(box.caption, u"Check the settings");
            EXPECT_EQ(box.owner, pages_[0]);
        }
        EXPECT_EQ(shown, r.box != nullptr ? std::vector<std::u16string>{r.box} : std::vector<std::u16string>{});
        Notify(0, kPsnReset);
        Notify(1, kPsnReset);
        CloseSheet();
    }
}

// Queued warnings are shown in their order up to the first missing text, then let go.
TEST_F(WindowLifeCycleTest, QueuedWarningsAreShownUpToTheFirstMissingText) {
    const struct {
        const char* what;
        const char16_t* first;
        const char16_t* second;
        std::vector<std::u16string> boxes;
    } rows[] = {
        {"two texts", u"Paper changed", u"Margins reset", {u"Paper changed", u"Margins reset"}},
        {"no first text: nothing", nullptr, u"Margins reset", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // GPTR clears the whole array, so a text that is not filled in stays null, and a null is
        // what ends the showing.
        auto* texts = static_cast<WarningTexts*>(GlobalAlloc(GPTR, sizeof(WarningTexts)));
        int i = 0;
        for (const char16_t* text : {r.first, r.second}) {
            if (text != nullptr) {
                const size_t n = std::char_traits<char16_t>::length(text) + 1;
                // Each text has a block of its own, with room for the closing zero, because the
                // texts are given up to the framework together with the array.
                texts->text[i] = static_cast<WCHAR*>(GlobalAlloc(GPTR, n * sizeof(WCHAR)));
                std::copy(text, text + n, texts->text[i]);
            }
            ++i;
        }
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        // Set after OpenSheet, which replaces the sheet's state and would lose the pointer.
        sheet_.warning_texts = texts;  // as the initial check queued them
        EXPECT_EQ(DispatchFrameworkMessage(pages_[0], kUmShowWarnings, 0, 0, 1, kFrameMainPage), 1);
        EXPECT_EQ(sheet_.warning_texts, nullptr);
        std::vector<std::u16string> shown;
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) {
            shown.push_back(box.text);
            EXPECT_EQ(box.caption, u"Check the settings");
            EXPECT_EQ(box.type & MB_ICONMASK, UINT{MB_ICONWARNING});
            EXPECT_EQ(box.owner, pages_[0]);
        }
        // In the second row the second text exists but is not shown, since the missing first one
        // already ends the list. The queue is emptied all the same.
        EXPECT_EQ(shown, r.boxes);
        Notify(0, kPsnReset);
        Notify(1, kPsnReset);
        CloseSheet();
    }
}

TEST_F(WindowLifeCycleTest, HelpGoesToTheTopicOfThePageOrControl) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    ASSERT_TRUE(CopyHelpPath(sheet_.help_file, u"C:\\help\\kelv.chm"));
    (void)kelv::testhooks::TakeHelpCalls();
    EXPECT_EQ(Notify(0, kPsnHelp), 1);  // the page's topic
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.hItemHandle = GetDlgItem(pages_[0], 1101);
    EXPECT_EQ(DispatchFrameworkMessage(pages_[0], WM_HELP, 0, reinterpret_cast<LPARAM>(&info), 1, kFrameMainPage),
              1);
    // The request is answered with 1 like the others but opens no topic. That is why two topics
    // are expected from three requests.
    info.hItemHandle = GetDlgItem(pages_[0], 1103);  // no topic of its own
    EXPECT_EQ(DispatchFrameworkMessage(pages_[0], WM_HELP, 0, reinterpret_cast<LPARAM>(&info), 1, kFrameMainPage),
              1);
    std::vector<DWORD_PTR> topics;
    for (const auto& call : kelv::testhooks::TakeHelpCalls()) {
        EXPECT_EQ(call.file, u"C:\\help\\kelv.chm");
        // Picks out the requests for a topic; calls with other commands are left out of the list.
        if (call.command == HH_HELP_CONTEXT) topics.push_back(call.data);
    }
    EXPECT_EQ(topics, (std::vector<DWORD_PTR>{5000, 5101}));
    // The page's end closes the help viewer it finds open.
    Notify(0, kPsnReset);
    Notify(1, kPsnReset);
    // Done by hand so that the help calls made at the page's end can be read before TearDown
    // discards them. The null tells CloseSheet to skip this page.
    DestroyWindow(pages_[0]);
    pages_[0] = nullptr;
    std::vector<UINT> commands;
    for (const auto& call : kelv::testhooks::TakeHelpCalls()) commands.push_back(call.command);
    // The order matters: the viewer is first asked for its window and closed only after that.
    EXPECT_EQ(commands, (std::vector<UINT>{HH_GET_WIN_HANDLE, HH_CLOSE_ALL}));
}

TEST_F(WindowLifeCycleTest, AReadOnlySheetDisablesWhatItMayNotChange) {
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    // Changed after the pages were created, so the effect seen below comes from the next
    // activation and not from their initialisation.
    sheet_.editable = 0;
    EXPECT_EQ(Notify(0, kPsnSetActive), 0);
    HWND page = pages_[0];
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1101)));
    // Tests the style bit because IsWindowVisible also answers no when a parent is hidden.
    EXPECT_NE(GetWindowLongW(GetDlgItem(page, 1101), GWL_STYLE) & WS_VISIBLE, 0);  // shown
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1102)));  // flag 1: enabled even here
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1103)));  // flag 4: left alone
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1104)));  // an extra id
    Notify(0, kPsnReset);
    Notify(1, kPsnReset);
}


// One page with an edit field, activated and left directly and through the dispatcher.
namespace activation {

// Setting 16 has two line feeds in its name, one inside and one at the end. The edit field's
// setting 5129 is not declared here; its range comes from BuildNameRange.
constexpr char kModel[] =
    "file: LIFE.DDD\nversion: \"Life:1.0.1\"\nmodel_name: \"Life\"\nsections: {5: 2, 23: 0}\n"
    "features:\n"
    "  - id: 16\n"
    "    name: \"Stamp\\nand Forms\\n\"\n"
    "    default: 1\n"
    "    options:\n"
    "      - {name: \"Off\", value: {type: i16, value: 1}}\n";

// Supplies the range of the one setting the model text does not describe, and null for others. The
// upper value 24 agrees with the 24 in g_spec and has to be changed together with it.
settings::OptionList* BuildNameRange(uint16_t setting) {
    if (setting != 5129) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    list->kind = settings::kListFreeText;
    list->value_type = settings::kTypeString;
    list->entries[0].value = 1;
    list->entries[1].value = 24;
    return list;
}

// Ids of strings that hold the permitted character ranges, ended by 0. SetUp installs text 100
// with 0x41 to 0x5A and 0x61 to 0x7A, the letters A to Z and a to z. So "Back" is accepted and
// "Back2" is refused for its digit.
const UINT kLetters[] = {100, 0};
const TextRules kRules{kLetters, nullptr, nullptr, nullptr, kNoId};
EditFieldSpec g_spec{};
// The descriptor takes the address of a pointer to the spec, not the spec itself. The pointer
// stays the same while SetUp refills g_spec for each test.
EditFieldSpec* g_holder = &g_spec;
const uint32_t kName[] = {5129 | kEvaluateAtActivation};
const uint16_t kStaysEnabled = kFlagEnabledWhenReadOnly;
const uint16_t kUntouched = kFlagUntouchedWhenReadOnly;
const int32_t kExtraIds[] = {1510, kNoId};
// An edit field and unbound push buttons, which no kind handler touches at activation.
const ControlDescriptor kControls[] = {
    {1501, 1, kName, kKindEditField, nullptr, &g_holder, kNoId, kNoId, nullptr},
    {1502, 0, nullptr, 6, nullptr, nullptr, kNoId, kNoId, &kStaysEnabled},
    {1503, 0, nullptr, 6, nullptr, nullptr, kNoId, kNoId, &kUntouched},
    {1504, 0, nullptr, 6, nullptr, nullptr, kNoId, kNoId, nullptr},
};
const ControlTable kTable{kControls, 4, 0, nullptr, kExtraIds, 0};
const WndInfo kWindow{13, 0, &kTable, nullptr};

// Calls the activation and deactivation functions directly on a plain window with hand-made
// children. That leaves out dialog creation, so a test sees the effect of one call at a time.
class LifeCycleTest : public testing::ModelSheetTest {
  protected:
    void SetUp() override {
        ModelSheetTest::SetUp();
        OpenModel("Life", kModel);
        InstallStrings({{100, u"0x41,0x5A,0x61,0x7A"}});
        // The flag puts the check of the text at PSN_KILLACTIVE. Without it, leaving the page with
        // "Back2" would not be refused.
        g_spec = {kEditText, 24, &kRules, nullptr, kEditCheckOnKillActive, nullptr};
        sheet_.Open(&kWindow, context_.get(), BuildNameRange);
        sheet_.sheet.printer = printer_;
        sheet_.AddChild(1501, u"EDIT", u"");
        for (int id : {1502, 1503, 1504, 1510}) sheet_.AddChild(id, u"BUTTON", u"x", BS_PUSHBUTTON);
        const std::u16string name = u"Front";
        // The size is in bytes and counts the closing zero: five letters give 2 * 5 + 2 = 12.
        ASSERT_EQ(settings::SetItemValueDirect(sheet_.record.devmode, sheet_.record.printer_data, 5129,
                                               settings::kTypeString, static_cast<LONG>(2 * name.size() + 2),
                                               static_cast<const void*>(name.c_str())),
                  settings::kItemDone);
        // Comes last, when both the child windows and the stored name are there to be loaded.
        sheet_.Load();
    }
    void TearDown() override {
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
        // The pending text is let go before this, while the record it was filed under is still
        // open.
        sheet_.Close();
        ModelSheetTest::TearDown();
    }
    // Takes the WPARAM from the test, since that alone separates an ordinary activation (0) from
    // the one after a refusal (kReactivation).
    int32_t Activate(WPARAM wparam) {
        NMHDR header{sheet_.window, 0, static_cast<UINT>(PSN_SETACTIVE)};
        return ActivateWindow(&sheet_.record, sheet_.window, WM_NOTIFY, wparam, reinterpret_cast<LPARAM>(&header),
                              kControls, 4);
    }
    int32_t Deactivate() {
        NMHDR header{sheet_.window, 0, static_cast<UINT>(PSN_KILLACTIVE)};
        return DeactivateWindow(&sheet_.record, sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header),
                                kControls, 4);
    }

    testing::TestWindowSheet sheet_;
};

// The unit chosen on the page must survive the refused departure, although that shows the page
// again through an activation. In the first row "Back2" is refused, the page is activated with
// kReactivation and the unit stays 1.
TEST_F(LifeCycleTest, RefusedDeactivationKeepsTheUnit) {
    SheetState& sheet = sheet_.sheet;
    sheet.measure_system = 0;
    struct Case {
        const char16_t* typed;
        int32_t answer;
        int16_t unit_after;  // the user chose inches on the page
    } cases[] = {{u"Back2", 1, 1}, {u"Back", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(Activate(0), 0);
        EXPECT_EQ(sheet.current_unit, 0);  // an activation starts in the sheet's system
        EXPECT_EQ(sheet.active_window, 13);
        sheet.current_unit = 1;
        SetDlgItemTextW(sheet_.window, 1501, c.typed);
        EXPECT_EQ(Deactivate(), c.answer);
        EXPECT_EQ(sheet.current_unit, c.unit_after);
        // Refused: the page is shown again, its field ready; accepted: the field is let go.
        EXPECT_EQ(FindPendingEditText(sheet_.window, 1501) != nullptr, c.answer == 1);
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
    }
    // Only the re-activation after a refusal keeps the unit.
    sheet.current_unit = 1;
    ASSERT_EQ(Activate(kReactivation), 0);
    EXPECT_EQ(sheet.current_unit, 1);
    // The reverse of the first case: the sheet's system is now 1 and the unit 0, so the reset is
    // seen to follow the system and not simply to write 0.
    sheet.measure_system = 1;
    sheet.current_unit = 0;
    ASSERT_EQ(Activate(0), 0);
    EXPECT_EQ(sheet.current_unit, 1);
}

// Through the dispatcher: a refused PSN_KILLACTIVE answers 1 with DWLP_MSGRESULT 1.
TEST_F(LifeCycleTest, ActivationSlotsThroughTheDispatcher) {
    NMHDR activate{sheet_.window, 0, static_cast<UINT>(PSN_SETACTIVE)};
    NMHDR leave{sheet_.window, 0, static_cast<UINT>(PSN_KILLACTIVE)};
    // The two notifications have the same default handlers in all three kinds of frame.
    for (uint16_t frame : {kFrameMainPage, kFrameNestedPage, kFrameModalDialog}) {
        SlotHandler handler = nullptr;
        int32_t slot = -1;
        ASSERT_TRUE(LookupMessageSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), frame, &handler, &slot));
        EXPECT_EQ(handler, DefaultSetActive);
        ASSERT_TRUE(LookupMessageSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave), frame, &handler, &slot));
        EXPECT_EQ(handler, DefaultKillActive);
    }
    struct Case {
        const char16_t* typed;
        int32_t result;
    } cases[] = {{u"Back2", 1}, {u"Back", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(InvokeMessageHandler(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), 13,
                                       kFrameMainPage, DefaultSetActive, 2),
                  0);
        SetDlgItemTextW(sheet_.window, 1501, c.typed);
        // Cleared first, so the 1 read below was written by this call and not left over from the
        // activation or the row before.
        SetWindowLongPtrW(sheet_.window, DWLP_MSGRESULT, 0);
        EXPECT_EQ(InvokeMessageHandler(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave), 13,
                                       kFrameMainPage, DefaultKillActive, 3),
                  c.result);
        // The value is 1 whether the page may be left or not. Only the handler's return value
        // tells the two cases apart.
        EXPECT_EQ(GetWindowLongPtrW(sheet_.window, DWLP_MSGRESULT), 1);
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
    }
    // Another message is not theirs.
    EXPECT_EQ(DefaultSetActive(sheet_.window, WM_COMMAND, 0, 0, 13, nullptr), 1);
    // Each handler checks the message and the notification code before it acts. The null record
    // shows that a message which isn't its own is turned away before the record is needed.
    EXPECT_EQ(DefaultKillActive(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), 13, nullptr), 1);
}

TEST_F(LifeCycleTest, CaptionFromAPendingTitleSetting) {
    SheetState& sheet = sheet_.sheet;
    SetWindowTextW(sheet_.window, u"Template caption");
    // No title is pending. That counts as success, and the caption from the template stays.
    sheet.pending_title_setting = 0;
    EXPECT_TRUE(ApplyPendingTitle(sheet_.window, &sheet));
    WCHAR caption[64] = {};
    GetWindowTextW(sheet_.window, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Template caption");

    sheet.pending_title_setting = 16;
    EXPECT_TRUE(ApplyPendingTitle(sheet_.window, &sheet));
    GetWindowTextW(sheet_.window, caption, 64);
    // Line feeds are removed and nothing is put in their place, so "Stamp" and "and" run together.
    EXPECT_EQ(std::u16string(caption), u"Stampand Forms");
    EXPECT_EQ(sheet.pending_title_setting, 0);
    // A setting the model does not know leaves the caption and is cleared too.
    sheet.pending_title_setting = 4444;
    // The number is cleared on failure too, so a setting that can't be found is not tried again
    // for the next page.
    EXPECT_FALSE(ApplyPendingTitle(sheet_.window, &sheet));
    EXPECT_EQ(sheet.pending_title_setting, 0);
}

TEST_F(LifeCycleTest, ReadOnlySheetPresentsControlsByTheirFlags) {
    sheet_.sheet.editable = 0;
    // The message record has an editable field of its own, and ActivateWindow is handed this
    // record directly. Both are set so that the two agree.
    sheet_.record.editable = 0;
    HWND untouched = GetDlgItem(sheet_.window, 1503);
    // Disabled beforehand, so that finding it enabled after the activation is the work of its flag
    // and not its initial state.
    EnableWindow(GetDlgItem(sheet_.window, 1502), FALSE);
    ASSERT_EQ(Activate(0), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet_.window, 1502)));  // flag 1: enabled
    EXPECT_TRUE(IsWindowEnabled(untouched));                          // flag 4: as it was
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1504)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1501)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1510)));   // an extra id
    EXPECT_NE(GetWindowLongW(GetDlgItem(sheet_.window, 1510), GWL_STYLE) & WS_VISIBLE, 0);
}

}  // namespace activation

}  // namespace
}  // namespace kelv::ui
