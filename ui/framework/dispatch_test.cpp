// Message dispatch on a test window of a sheet: slots, the default handlers' routing to
// controls and the common buttons, broadcasts, overrides and the results handed back.
#include "framework/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "framework/sheet_state.h"
#include "platform/testhooks.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

std::vector<int32_t> g_calls;  // control ids in the order their handlers ran
// Answer of each control's handler, indexed by control id minus 1501. SetUp sets all three back to
// 0, so a test sets just the answers it needs.
int32_t g_answer[3] = {0, 0, 0};

// Stands in for a control's handler: it logs the control's id in g_calls and hands back the answer
// the test planted. The tests read order and reach of a dispatch from that log.
int32_t Recording(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor* d, const void*) {
    EXPECT_EQ(record->message, message);
    g_calls.push_back(d->control_id);
    // Ids must stay consecutive from 1501: control 1502 reads g_answer[1], and an id outside
    // 1501-1503 would index past the array.
    return g_answer[d->control_id - 1501];
}

// The negative answer can be told from the planted ones and shows whether the 32-bit result keeps
// its sign on the way to INT_PTR.
int32_t Override(HWND, UINT, WPARAM, LPARAM, int32_t, HandlerArgs*) {
    return -2;
}

const ControlDescriptor kControls[] = {
    {1501, 0, nullptr, 6, Recording, nullptr, kNoId, kNoId, nullptr},
    {1502, 0, nullptr, 6, Recording, nullptr, kNoId, kNoId, nullptr},
    {1503, 0, nullptr, 6, Recording, nullptr, kNoId, kNoId, nullptr},
};
const ControlTable kTable{kControls, 3, 9999, nullptr, nullptr, 0};
const WndInfo kWindow{1, 0, &kTable, nullptr};

// Links a headless window to the page record, the record to the sheet, and the sheet to a window
// table holding kWindow. Procedure and the direct calls in the tests depend on that chain being
// complete.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log and the answers are globals that outlive the fixture, so what an earlier test
        // left must be cleared here.
        g_calls.clear();
        for (int32_t& a : g_answer) a = 0;
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        const WndInfo* list[] = {&kWindow};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        // ValidationStopsAtTheFirstVeto expects to find this value again in the message record
        // that FillMessageRecord makes.
        sheet_.editable = 1;
        record_.sheet = &sheet_;
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(&record_));
    }
    void TearDown() override {
        // One test switches allocation failures on; switching them off here keeps later tests from
        // starting without message records.
        FailMessageRecordAllocationsForTest(false);
        // Detach the record before the table is freed: DestroyWindow still sends messages to the
        // window, and they must not find a record that leads to freed memory.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        EXPECT_TRUE(FreeWindowTable(table_));
        DestroyWindow(window_);
    }
    // A page's dialog procedure: the slot, an optional override, the framework's call.
    INT_PTR Procedure(uint16_t frame_kind, UINT message, WPARAM wparam, LPARAM lparam,
                      SlotHandler override = nullptr, int32_t override_slot = 0) {
        SlotHandler handler = nullptr;
        int32_t slot = -1;
        // A message without a slot ends here with 0, which for a dialog procedure means not
        // handled.
        if (!LookupMessageSlot(message, wparam, lparam, frame_kind, &handler, &slot)) return 0;
        if (override != nullptr) {
            // The call is expected to succeed even when override_slot differs from the slot that
            // was looked up; the handler then stays the default one.
            EXPECT_TRUE(OverrideMessageHandler(override, override_slot, &handler, slot));
        }
        return DialogResult(InvokeMessageHandler(window_, message, wparam, lparam, 1, frame_kind, handler, slot));
    }
    HWND window_ = nullptr;
    WindowTable* table_ = nullptr;
    SheetState sheet_;
    PageRecord record_;
};

TEST(MessageSlots, TableRowsCarryTheirSlots) {
    int rows = 0;
    std::set<int> notify_rows;
    for (; kMessageSlotTable[rows].message != 0; ++rows) {
        // The slot equals the row index, so inserting or moving a row without renumbering the
        // slots fails here.
        EXPECT_EQ(kMessageSlotTable[rows].slot, rows);
        if (kMessageSlotTable[rows].message == WM_NOTIFY) notify_rows.insert(rows);
    }
    EXPECT_EQ(rows, kSlotCount);
    EXPECT_EQ(notify_rows, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));  // consecutive
    // The tables differ only in slot 0 here.
    EXPECT_EQ(GetSlotHandlerTable(kFrameMainPage)[0], DefaultPageCommand);
    EXPECT_EQ(GetSlotHandlerTable(kFrameNestedPage)[0], DefaultControlMessage);
    EXPECT_EQ(GetSlotHandlerTable(kFrameModalDialog)[32], DefaultQueryWindowNumber);
    EXPECT_EQ(GetSlotHandlerTable(2), nullptr);
    // These slots have no default handler, so a caller of the table has to reckon with null
    // entries.
    for (int slot : {7, 24, 29, 31}) EXPECT_EQ(GetSlotHandlerTable(kFrameMainPage)[slot], nullptr) << slot;
}

// PSN_APPLY is -202, or 0xFFFFFF36 as a UINT. The code 0x1FF36 shares its low 16 bits, 0xFF36, but
// must not be taken for it.
TEST(MessageSlots, NotificationsMatchOnTheirWholeCode) {
    const struct {
        const char* what;
        UINT message;
        bool with_header;
        UINT code;
        BOOL found;
        int32_t slot;
    } rows[] = {
        {"PSN_APPLY", WM_NOTIFY, true, static_cast<UINT>(-202), TRUE, 5},
        {"NM_SETFOCUS", WM_NOTIFY, true, static_cast<UINT>(-7), TRUE, 10},
        {"a tooltip notification", WM_NOTIFY, true, static_cast<UINT>(-530), FALSE, -1},
        {"PSN_APPLY's low 16 bits only", WM_NOTIFY, true, 0x1FF36u, FALSE, -1},
        {"no NMHDR", WM_NOTIFY, false, 0, FALSE, -1},
        {"WM_COMMAND", WM_COMMAND, false, 0, TRUE, 0},
        {"UM_CONTROL7", 2537, false, 0, TRUE, 16},
        {"UM_CONTROL3", 2533, false, 0, TRUE, 37},
        {"WM_CHAR has no slot", 0x0102, false, 0, FALSE, -1},
    };
    for (const auto& r : rows) {
        NMHDR header{nullptr, 0, r.code};
        SlotHandler handler = nullptr;
        // Starts at a value no row expects, so the -1 of the failing rows proves that the lookup
        // itself wrote it.
        int32_t slot = 99;
        EXPECT_EQ(LookupMessageSlot(r.message, 0, r.with_header ? reinterpret_cast<LPARAM>(&header) : 0,
                                    kFrameMainPage, &handler, &slot),
                  r.found)
            << r.what;
        EXPECT_EQ(slot, r.slot) << r.what;
    }
    SlotHandler handler = nullptr;
    int32_t slot = 0;
    EXPECT_FALSE(LookupMessageSlot(WM_COMMAND, 0, 0, 2, &handler, &slot));  // no such frame kind
    EXPECT_EQ(slot, 0);                                                    // the slot stays
    // Overrides: slots outside 0-37 are refused; another slot's override changes nothing.
    SlotHandler h = DefaultControlMessage;
    EXPECT_FALSE(OverrideMessageHandler(Override, 38, &h, 0));
    EXPECT_FALSE(OverrideMessageHandler(Override, -1, &h, 0));
    EXPECT_FALSE(OverrideMessageHandler(Override, 5, nullptr, 5));
    // Slot 5 is valid but the message is in slot 0: the call answers TRUE and leaves the handler
    // as it was.
    ASSERT_TRUE(OverrideMessageHandler(Override, 5, &h, 0));
    EXPECT_EQ(h, DefaultControlMessage);
}

// Each row sends one message through Procedure and compares both the dialog result and the exact
// order of control ids that ran.
TEST_F(DispatchTest, MessagesReachTheirControls) {
    const struct {
        const char* what;
        uint16_t frame_kind;
        UINT message;
        WPARAM wparam;
        INT_PTR result;
        std::vector<int32_t> calls;
    } rows[] = {
        {"a control's command", kFrameModalDialog, WM_COMMAND, MAKEWPARAM(1502, BN_CLICKED), 0, {1502}},
        {"IDCANCEL on a main-sheet page", kFrameMainPage, WM_COMMAND, IDCANCEL, 0, {}},
        // The common Cancel button: UM_CANCEL, PSN_KILLACTIVE, then the reset's UM_CANCEL and
        // PSN_RESET reach every control.
        {"IDCANCEL in a dialog: the common Cancel button", kFrameModalDialog, WM_COMMAND, IDCANCEL, 0,
         {1501, 1502, 1503, 1501, 1502, 1503, 1501, 1502, 1503, 1501, 1502, 1503}},
        {"an unknown control 1", kFrameModalDialog, WM_COMMAND, 1, 1, {}},
        {"UM_CONTROL0 to 1503", kFrameNestedPage, kUmControl0, 1503, 0, {1503}},
        {"WM_ERASEBKGND has no handler", kFrameMainPage, WM_ERASEBKGND, 0, 0, {}},
        {"WM_PAINT goes to every control", kFrameMainPage, WM_PAINT, 0, 0, {1501, 1502, 1503}},
    };
    for (const auto& r : rows) {
        // Without this the ids of the previous row would still stand in front of this row's calls.
        g_calls.clear();
        EXPECT_EQ(Procedure(r.frame_kind, r.message, r.wparam, 0), r.result) << r.what;
        EXPECT_EQ(g_calls, r.calls) << r.what;
    }
    const ControlDescriptor* target = nullptr;
    // kControls has no row with id IDCANCEL (2), yet a descriptor is found: the common Cancel
    // button, whose kind data carries its action.
    ASSERT_TRUE(FindMessageControl(window_, WM_COMMAND, IDCANCEL, 0, kControls, 3, &target));
    EXPECT_EQ(target->control_id, 2);
    EXPECT_EQ(static_cast<const ButtonActionData*>(target->kind_data)->action, kActionCancel);
    // Slot 5 overridden while a WM_COMMAND (slot 0) is dispatched: the default runs.
    g_calls.clear();
    EXPECT_EQ(Procedure(kFrameModalDialog, WM_COMMAND, 1501, 0, Override, kSlotApply), 0);
    EXPECT_EQ(g_calls, (std::vector<int32_t>{1501}));
    // The override of the slot itself answers -2, sign-extended for WM_VKEYTOITEM.
    EXPECT_EQ(Procedure(kFrameModalDialog, WM_VKEYTOITEM, 0, 0, Override, 25), static_cast<INT_PTR>(-2));
    // The handler answers through the pointer in lparam; starting at -1 shows that the 1 was
    // really written.
    int number = -1;
    EXPECT_EQ(Procedure(kFrameMainPage, kUmGetWindowNumber, 0, reinterpret_cast<LPARAM>(&number)), 0);
    EXPECT_EQ(number, 1);
}

TEST_F(DispatchTest, ValidationStopsAtTheFirstVeto) {
    MessageRecord record{};
    ASSERT_TRUE(FillMessageRecord(&record, window_, nullptr, 1, kUmValidate, kFrameMainPage));
    EXPECT_EQ(record.editable, 1);
    // Control 1502 answers 7 and 1503 would answer 9. For kUmValidate the 7 ends the round, so
    // 1503 must be missing from the log.
    g_answer[1] = 7;
    g_answer[2] = 9;
    EXPECT_EQ(BroadcastToControls(&record, kUmValidate, 0, 0, kControls, 3, 0), 7);
    EXPECT_EQ(g_calls, (std::vector<int32_t>{1501, 1502}));
    g_calls.clear();
    // Any other message goes through all; the last differing answer wins.
    EXPECT_EQ(BroadcastToControls(&record, kUmCancel, 0, 0, kControls, 3, 0), 9);
    EXPECT_EQ(g_calls, (std::vector<int32_t>{1501, 1502, 1503}));
}

// When no message record can be allocated, leaving a page or applying must be refused, since no
// control could be asked whether its value is valid.
TEST_F(DispatchTest, WithoutARecordLeavingAndApplyingAreRefused) {
    FailMessageRecordAllocationsForTest(true);
    const struct {
        UINT code;
        INT_PTR result;
        LONG_PTR message_result;
    } rows[] = {
        {static_cast<UINT>(PSN_KILLACTIVE), 1, PSNRET_INVALID},
        {static_cast<UINT>(PSN_APPLY), 1, PSNRET_INVALID},
    };
    for (const auto& r : rows) {
        // Set back for each row, so that a PSNRET_INVALID left by the first row cannot make the
        // second one pass.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
        NMHDR header{window_, 0, r.code};
        // A property sheet reads the page's answer from DWLP_MSGRESULT once the procedure returns
        // nonzero, so both values are checked. The override slot follows the notification, because
        // one for another slot would be ignored.
        EXPECT_EQ(Procedure(kFrameMainPage, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header), DefaultControlMessage,
                            static_cast<int32_t>(r.code == static_cast<UINT>(PSN_APPLY) ? kSlotApply : kSlotKillActive)),
                  r.result);
        EXPECT_EQ(GetWindowLongPtrW(window_, DWLP_MSGRESULT), r.message_result);
    }
    // Other messages are simply not handled.
    EXPECT_EQ(Procedure(kFrameModalDialog, WM_COMMAND, 1501, 0), 0);
    EXPECT_TRUE(g_calls.empty());
}

// The snapshot view of a message: its own DEVMODE and printer record, the window's fax
// send list and blobs with their sizes, all the very objects (no copies).
TEST_F(DispatchTest, SnapshotViewOfAMessage) {
    auto devmode = std::make_unique<settings::DriverDevmode>();
    auto printer_data = std::make_unique<settings::PrinterData>();
    // The two blobs have different sizes, 12 and 5, so exchanged pointers or lengths would show.
    BYTE tmb[12] = {}, sp[5] = {};
    record_.current.fax_list = reinterpret_cast<FaxSendListRecord*>(&sheet_);  // only compared
    record_.current.tmb = tmb;
    record_.current.tmb_length = sizeof tmb;
    record_.current.sp = sp;
    record_.current.sp_length = sizeof sp;
    MessageRecord message{};
    ASSERT_TRUE(FillMessageRecord(&message, window_, nullptr, 1, WM_COMMAND, kFrameModalDialog));
    // DEVMODE and printer data are set on the message alone, while the fax list and the blobs are
    // set on the page record: the view has to be put together from both.
    message.devmode = devmode.get();
    message.printer_data = printer_data.get();
    SettingsSnapshot view;
    ASSERT_TRUE(GetMessageSnapshot(&message, &view));
    EXPECT_EQ(view.devmode, devmode.get());
    EXPECT_EQ(view.printer_data, printer_data.get());
    EXPECT_EQ(view.fax_list, record_.current.fax_list);
    EXPECT_EQ(view.tmb, tmb);
    EXPECT_EQ(view.tmb_length, sizeof tmb);
    EXPECT_EQ(view.sp, sp);
    EXPECT_EQ(view.sp_length, sizeof sp);
    // The snapshot points at locals of this test, so it is emptied before they go out of scope.
    record_.current = SettingsSnapshot{};
    // No record, no out, or a window without a page record: nothing.
    EXPECT_FALSE(GetMessageSnapshot(nullptr, &view));
    EXPECT_FALSE(GetMessageSnapshot(&message, nullptr));
    MessageRecord elsewhere{};
    // This window never gets a page record in DWLP_USER, unlike the fixture's own.
    elsewhere.window = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_FALSE(GetMessageSnapshot(&elsewhere, &view));
    DestroyWindow(elsewhere.window);
}

TEST(MessageRecords, AccessorsTolerateNoRecord) {
    int32_t value = 0;
    EXPECT_EQ(GetMessageWindow(nullptr), nullptr);
    EXPECT_FALSE(GetMessageWindowNumber(nullptr, &value));
    EXPECT_EQ(GetButtonActionState(nullptr), -1);
    EXPECT_FALSE(RequestControlRefresh(nullptr, 1, nullptr, nullptr));
    MessageRecord record{};
    // GPTR zeroes the block, so the third WORD is the 0 that ends the list: 8, 7, 0.
    auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, 3 * sizeof(WORD)));
    ids[0] = 8;
    ids[1] = 7;
    // On success the record takes the list over; the test must not free ids afterwards.
    ASSERT_TRUE(RequestControlRefresh(&record, 1, ids, &kControls[0]));
    // 7 is the second entry, so the search has to go on past the first; 9 then runs to the closing
    // 0 and is not found.
    EXPECT_TRUE(IsSettingChanged(&record, 7));
    EXPECT_FALSE(IsSettingChanged(&record, 9));
    EXPECT_EQ(GetRefreshSourceControl(&record), &kControls[0]);
    // A new list replaces (and frees) the old one.
    auto* other = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)));
    other[0] = 9;
    ASSERT_TRUE(RequestControlRefresh(&record, 1, other, nullptr));
    EXPECT_TRUE(IsSettingChanged(&record, 9));
    // Nothing else frees the list the record holds at the end, so the test does it.
    GlobalFree(GetChangedSettingIds(&record));
    settings::DriverDevmode* devmode = nullptr;
    // The value-initialised record has no settings and the second out pointer is null, so FALSE is
    // expected.
    EXPECT_FALSE(GetMessageSettings(&record, &devmode, nullptr));
}

}  // namespace
}  // namespace kelv::ui
