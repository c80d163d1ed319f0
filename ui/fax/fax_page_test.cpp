// The fax recipient page (template 4000) opened on a send list kept under one fax card
// kind and shown on a printer of another: the refill drops what the printer can no
// longer reach, and the page tells which kind of recipient went (5220-5222).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax_dialog_test_support.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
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
        OpenSheet(&window_);
        if (HasFatalFailure()) return;
        parent_ = kelv::testhooks::CreateHeadlessWindow(false);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        if (parent_ != nullptr) DestroyWindow(parent_);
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
    };
    // Opens the page on the list and the settings given, lets it show its warnings, and
    // closes it.
    Shown Open(const std::vector<FaxRecipient>& recipients) {
        Shown shown;
        SettingsSnapshot source{};
        source.devmode = d_;
        source.printer_data = p_;
        source.fax_list = CreateFaxSendList();
        EXPECT_TRUE(source.fax_list != nullptr &&
                    ReplaceFaxRecipients(source.fax_list, recipients.data(), recipients.size()));
        PageRecord* page = CreatePageRecord(nullptr, &sheet_, &source, nullptr);
        (void)FreeFaxSendList(source.fax_list);
        if (page == nullptr) {
            ADD_FAILURE() << "no page record";
            return shown;
        }
        // A property page is made with its sheet page, which carries the page record.
        PROPSHEETPAGEW sheet_page{};
        sheet_page.dwSize = sizeof sheet_page;
        sheet_page.lParam = reinterpret_cast<LPARAM>(page);
        HWND window = CreateDialogParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4000), parent_,
                                         FaxPageProcedure, reinterpret_cast<LPARAM>(&sheet_page));
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            NMHDR active{window, 0, static_cast<UINT>(PSN_SETACTIVE)};
            SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
            MSG message;
            for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            shown.rows = SendMessageW(GetDlgItem(window, 4002), LVM_GETITEMCOUNT, 0, 0);
            if (const FaxSendListRecord* list = GetWindowFaxSendList(window))
                for (int i = 0; i < GetPtrListCount(list->Recipients); ++i)
                    shown.numbers.push_back(kelv::testing::U8(
                        static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, i))->Number));
            DestroyWindow(window);
        }
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) shown.boxes.push_back(kelv::testing::U8(box.text));
        for (const std::string& fault : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << fault;
        kelv::testhooks::ResetMessageQueue();
        (void)FreePageRecord(&page);
        return shown;
    }

    WndInfo window_{kFaxPageWindow, 0, FaxPageTable(), nullptr};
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
        const Shown shown = Open(list);
        EXPECT_EQ(shown.numbers, row.numbers);
        EXPECT_EQ(shown.rows, static_cast<LRESULT>(row.numbers.size()));
        EXPECT_EQ(shown.boxes, row.boxes);
    }
}

}  // namespace
}  // namespace kelv::ui
