// The fax recipient page (template 4000) opened on a send list kept under one fax card
// kind and shown on a printer of another: the refill drops what the printer can no
// longer reach, the recipient count of its settings goes with them, and the page tells
// which kind of recipient went (5220-5222).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax_dialog_test_support.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "testing/root_fixture.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/send_list.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

FaxRecipient Recipient(uint16_t kind, const std::u16string& number, const std::u16string& name) {
    FaxRecipient r{};
    r.AddressKind = kind;
    number.copy(r.Number, kNumberUnits - 1);
    name.copy(r.Name, 40);
    return r;
}

class DroppedListTest : public FaxDialogTest {
  protected:
    void SetUp() override {
        FaxPrinterTest::SetUp();
        if (HasFatalFailure()) return;
        OpenSheet({&window_, &options_});
        if (HasFatalFailure()) return;
        parent_ = kelv::testhooks::CreateHeadlessWindow(false);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        if (parent_ != nullptr) DestroyWindow(parent_);
        kelv::testhooks::ClearWindowScripts();
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeWindowingErrors();
        kelv::testhooks::ResetMessageQueue();
        CloseSheet();
        FaxPrinterTest::TearDown();
    }
    struct Shown {
        std::vector<std::string> boxes;
        std::vector<std::string> numbers;  // the list's recipients after the page showed it
        LRESULT rows = -1;
        LONG count = -1;  // setting 380 of the page's settings
    };
    // Makes the page on the list and the settings given, as its sheet makes it, and
    // shows it.
    HWND Make(const std::vector<FaxRecipient>& recipients, PageRecord** page) {
        SettingsSnapshot source{};
        source.devmode = d_;
        source.printer_data = p_;
        source.fax_list = CreateFaxSendList();
        EXPECT_TRUE(source.fax_list != nullptr &&
                    ReplaceFaxRecipients(source.fax_list, recipients.data(), recipients.size()));
        *page = CreatePageRecord(nullptr, &sheet_, &source, nullptr);
        (void)FreeFaxSendList(source.fax_list);
        if (*page == nullptr) {
            ADD_FAILURE() << "no page record";
            return nullptr;
        }
        // A property page is made with its sheet page, which carries the page record.
        PROPSHEETPAGEW sheet_page{};
        sheet_page.dwSize = sizeof sheet_page;
        sheet_page.lParam = reinterpret_cast<LPARAM>(*page);
        HWND window = CreateDialogParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4000), parent_,
                                         FaxPageProcedure, reinterpret_cast<LPARAM>(&sheet_page));
        EXPECT_NE(window, nullptr);
        if (window != nullptr) Notify(window, PSN_SETACTIVE);
        return window;
    }
    static void Notify(HWND window, int code) {
        NMHDR header{window, 0, static_cast<UINT>(code)};
        SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        MSG message;
        for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    static std::vector<std::string> Listed(HWND window) {
        std::vector<std::string> numbers;
        if (const FaxSendListRecord* list = GetWindowFaxSendList(window))
            for (int i = 0; i < GetPtrListCount(list->Recipients); ++i)
                numbers.push_back(
                    kelv::testing::U8(static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, i))->Number));
        return numbers;
    }
    static LRESULT Rows(HWND window) { return SendMessageW(GetDlgItem(window, 4002), LVM_GETITEMCOUNT, 0, 0); }
    // The recipient count the page's settings hold.
    static LONG Count(const PageRecord* page) {
        LONG value = -1;
        EXPECT_TRUE(settings::ReadItemNumber(settings::kItemFaxRecipientCount, page->current.devmode,
                                             page->current.printer_data, &value));
        return value;
    }
    std::vector<std::string> Close(HWND window, PageRecord** page) {
        if (window != nullptr) DestroyWindow(window);
        std::vector<std::string> boxes;
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) boxes.push_back(kelv::testing::U8(box.text));
        for (const std::string& fault : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << fault;
        kelv::testhooks::ResetMessageQueue();
        if (*page != nullptr) (void)FreePageRecord(page);
        return boxes;
    }
    // Opens the page on the list and the settings given, lets it show its warnings, and
    // closes it.
    Shown Open(const std::vector<FaxRecipient>& recipients) {
        Shown shown;
        PageRecord* page = nullptr;
        HWND window = Make(recipients, &page);
        if (window != nullptr) {
            shown.rows = Rows(window);
            shown.numbers = Listed(window);
            shown.count = Count(page);
        }
        shown.boxes = Close(window, &page);
        return shown;
    }

    WndInfo window_{kFaxPageWindow, 0, FaxPageTable(), nullptr};
    WndInfo options_{kFaxOptionsWindow, 0, FaxOptionsTable(), nullptr};
    HWND parent_ = nullptr;  // the page is a child window
};

constexpr char kAllDropped[] = "The recipient list was made for another fax card and has been emptied.";

// Setting 4369 gives the card kind (0: kind 3, 1: kind 2, 2: kind 0), 4142 the SIP fax
// option, 1881 the kind the list was kept under (0 -> kind 3, 1 -> four-digit speed
// dial, 2 -> kind 0, 3 -> kind 1). Speed dial "12" is a good entry (highest 200) and
// stays unless the whole list goes.
TEST_F(DroppedListTest, EachKindOfDropIsTold) {
    const std::vector<FaxRecipient> list = {Recipient(0, u"0311", u"Ada"), Recipient(1, u"12", u"Bee"),
                                            Recipient(2, u"fax.example.org", u"Cy")};
    const struct {
        const char* name;
        LONG card, sip, kept;
        std::vector<std::string> numbers;
        std::vector<std::string> boxes;
    } rows[] = {
        // Kept under kind 0, shown on kind 2: the speed-dial numbering changed, all go.
        {"kept under kind 0", 1, 0, 2, {}, {kAllDropped}},
        // Kind 3 with the SIP fax option: fax numbers go; speed dial and IP fax stay.
        {"fax numbers", 0, 1, 1, {"12", "fax.example.org"}, {"Fax numbers the printer cannot dial were taken off the list."}},
        // Kind 2 without the SIP fax option: IP-fax addresses go.
        {"ip fax", 1, 0, 1, {"0311", "12"}, {"IP-fax addresses the printer cannot reach were taken off the list."}},
        // Nothing to drop: no message.
        {"kept", 1, 1, 1, {"0311", "12", "fax.example.org"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Set(4369, row.card);
        Set(4142, row.sip);
        Set(1881, row.kept);
        Set(8207, 200);  // the device's highest speed-dial entry
        Set(380, static_cast<LONG>(list.size()));  // the count kept with the list
        const Shown shown = Open(list);
        EXPECT_EQ(shown.numbers, row.numbers);
        EXPECT_EQ(shown.rows, static_cast<LRESULT>(row.numbers.size()));
        EXPECT_EQ(shown.count, static_cast<LONG>(row.numbers.size()));
        EXPECT_EQ(shown.boxes, row.boxes);
    }
}

// A recipient added while the page shows goes when the page shows again (after a dialog
// of its own) if the printer cannot reach it (an IP-fax address without the SIP fax
// option): the recipient count of the settings goes with it, as a send counts its
// recipients by it.
TEST_F(DroppedListTest, TheCountFollowsADropAtActivation) {
    Set(4369, 1);
    Set(4142, 0);
    Set(1881, 1);
    PageRecord* page = nullptr;
    HWND window = Make({}, &page);
    ASSERT_NE(window, nullptr);
    HWND kinds = GetDlgItem(window, 4016);
    SendMessageW(kinds, CB_SETCURSEL, 2, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(4016, CBN_SELCHANGE), reinterpret_cast<LPARAM>(kinds));
    SetDlgItemTextW(window, 4018, u"987");
    SetDlgItemTextW(window, 4019, u"Cy");
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(4003, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4003)));
    EXPECT_EQ(Listed(window), std::vector<std::string>{"987"});
    EXPECT_EQ(Count(page), 1);
    // The options dialog opened and closed: the page shows again.
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 4400\nclick 1092\n", &error)) << error;
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(4022, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4022)));
    kelv::testhooks::ClearWindowScripts();
    EXPECT_EQ(Listed(window), std::vector<std::string>{});
    EXPECT_EQ(Rows(window), 0);
    EXPECT_EQ(Count(page), 0);
    (void)Close(window, &page);
}

}  // namespace
}  // namespace kelv::ui
