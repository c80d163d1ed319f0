// The sender-information dialog (template 4300) run from kelvrs on a printer of the
// sample model, driven by scripts: each row states the store before, the steps, and the
// store, settings, boxes and control states after.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "fax_dialog_test_support.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_senders.h"
#include "ui/fax/fax_store.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

FaxSenderRecord Sender(const std::u16string& name, const std::u16string& field2, const std::u16string& field6 = u"",
                       uint32_t confirmed = 1) {
    FaxSenderRecord r{};
    name.copy(r.SenderName, 40);
    field2.copy(r.SenderField2, 40);
    field6.copy(r.SenderField6, 128);
    r.Confirmed = confirmed;
    return r;
}

const WndInfo kSenderWindow{kFaxSenderWindow, 0, FaxSenderTable(), nullptr};

class SenderDialogTest : public FaxDialogTest {
  protected:
    void SetUp() override {
        FaxPrinterTest::SetUp();
        if (HasFatalFailure()) return;
        OpenSheet({&kSenderWindow});
        if (HasFatalFailure()) return;
        SettingsSnapshot snapshot{};
        snapshot.devmode = d_;
        snapshot.printer_data = p_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot, nullptr);
        ASSERT_NE(page_, nullptr);
        ASSERT_TRUE(BuildSenderKeyPath(context_->main, &key_));
    }
    void TearDown() override {
        if (page_ != nullptr) (void)FreePageRecord(&page_);
        kelv::testhooks::ClearWindowScripts();
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeSnapshots();
        (void)kelv::testhooks::TakeWindowingErrors();
        kelv::testhooks::SetScriptPictureFolder("");
        (void)kelv::testhooks::TakeScriptPictures();
        kelv::testhooks::ResetMessageQueue();
        CloseSheet();
        FaxPrinterTest::TearDown();
    }
    void Store(const std::vector<FaxSenderRecord>& senders) {
        ASSERT_TRUE(WriteSenderRecords(key_.c_str(), kSenderPrefix, senders.data(), static_cast<int>(senders.size())));
    }
    // The store as "name/field2/confirmed" texts, sender 1 first.
    std::vector<std::string> Stored() {
        std::vector<FaxSenderRecord> r(11);
        const int n = ReadSenderRecords(key_.c_str(), kSenderPrefix, r.data(), 11);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(kelv::testing::U8(r[static_cast<size_t>(i)].SenderName) + "/" +
                          kelv::testing::U8(r[static_cast<size_t>(i)].SenderField2) + "/" +
                          std::to_string(r[static_cast<size_t>(i)].Confirmed));
        return out;
    }
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(page_->current.devmode, page_->current.printer_data, setting,
                                               settings::kTypeString, static_cast<LONG>(2 * text.size() + 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    std::u16string Text(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        const char16_t* text = nullptr;
        EXPECT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type, &size,
                                         &text),
                  settings::kItemDone);
        return text != nullptr ? std::u16string(text) : std::u16string();
    }
    struct Ran {
        INT_PTR ended = 0;
        std::vector<std::string> boxes;
        std::string snapshots;
    };
    Ran Run(const std::string& steps) {
        std::string error;
        EXPECT_TRUE(kelv::testhooks::LoadWindowScript("dialog 4300\n" + steps, &error)) << error;
        Ran ran;
        ran.ended = DialogBoxParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4300), nullptr,
                                    FaxSenderDialog()->dialog_procedure, reinterpret_cast<LPARAM>(page_));
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) ran.boxes.push_back(kelv::testing::U8(box.text));
        for (const auto& snap : kelv::testhooks::TakeSnapshots()) ran.snapshots += "[" + snap.name + "]\n" + snap.data;
        for (const std::string& fault : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << fault;
        kelv::testhooks::ClearWindowScripts();
        return ran;
    }
    // The snapshot line of control `id` in the snapshot `name`.
    static std::string Line(const Ran& ran, const std::string& name, int id) {
        const size_t from = ran.snapshots.find("[" + name + "]");
        if (from == std::string::npos) return "";
        const size_t at = ran.snapshots.find("id=" + std::to_string(id) + " ", from);
        if (at == std::string::npos) return "";
        return ran.snapshots.substr(at, ran.snapshots.find('\n', at) - at);
    }

    PageRecord* page_ = nullptr;
    std::u16string key_;
};

constexpr char kDiscard[] = "The sender being edited has not been saved and will be left out. Close anyway?";

// Edit takes a stored sender out of the list; what happens to it after depends on what
// follows: Save brings it back first and confirmed; confirming the dialog unsaved (Yes
// to 5020), or moving on to another sender or a new one, puts it back unchanged.
TEST_F(SenderDialogTest, AnEditedSenderIsSavedOrPutBack) {
    const struct {
        const char* name;
        const char* steps;
        std::vector<std::string> boxes;
        std::vector<std::string> stored;
        std::u16string name_setting;
    } rows[] = {
        {"save", "click 4321\nset 4303 \"Docks\"\nclick 4320\nclick 1092\n", {}, {"Ada/Docks/1", "Bob/Mill/1"}, u"Ada"},
        {"another deleted", "click 4321\nchoose 4301 #0\nclick 4318\nclick 1092\n", {}, {"Ada/Port/1"}, u""},
        {"unsaved", "click 4321\nset 4303 \"Docks\"\nclick 1092\nbox IDYES\n", {kDiscard},
         {"Ada/Port/1", "Bob/Mill/1"}, u""},
        {"new instead", "click 4321\nclick 4319\nset 4302 \"Cy\"\nclick 4320\nclick 1092\n", {},
         {"Cy//1", "Ada/Port/1", "Bob/Mill/1"}, u"Cy"},
        {"kept open", "click 4321\nclick 1092\nbox IDNO\nclick 4320\nclick 1092\n", {kDiscard},
         {"Ada/Port/1", "Bob/Mill/1"}, u"Ada"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Store({Sender(u"Ada", u"Port"), Sender(u"Bob", u"Mill")});
        SetText(1819, u"Ada");
        SetText(1820, u"Port");
        const Ran ran = Run(r.steps);
        EXPECT_EQ(ran.ended, IDOK);
        EXPECT_EQ(ran.boxes, r.boxes);
        EXPECT_EQ(Stored(), r.stored);
        EXPECT_EQ(Text(1819), r.name_setting);
    }
}

// The modes: a stored current sender opens in mode 1 (fields disabled, Edit and Delete
// on); Edit enables every field and puts the focus on the name; New starts empty with
// the name and the other fields open; a read-only sheet keeps the four buttons and the
// six fields disabled whatever is chosen.
TEST_F(SenderDialogTest, ModesDecideButtonsAndFields) {
    Store({Sender(u"Ada", u"Port")});
    SetText(1819, u"Ada");
    Ran ran = Run("snapshot opened\nclick 4321\nsnapshot editing\nclick 4319\nsnapshot new\nclick 1091\n");
    EXPECT_EQ(ran.ended, IDCANCEL);
    EXPECT_NE(Line(ran, "opened", 4302).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Line(ran, "opened", 4321).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Line(ran, "opened", 4318).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "opened", 4320).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "opened", 4302).find("text=\"Ada\""), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "editing", 4302).find("focused"), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Line(ran, "editing", 4317).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Line(ran, "editing", 4320).find("disabled"), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "new", 4302).find("text=\"\""), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Line(ran, "new", 4306).find("disabled"), std::string::npos) << ran.snapshots;
    // Cancel wrote nothing.
    EXPECT_EQ(Stored(), std::vector<std::string>{"Ada/Port/1"});

    sheet_.editable = 0;
    ran = Run("snapshot readonly\nclick 1091\n");
    for (int id : {4318, 4319, 4320, 4321, 4302, 4303, 4304, 4305, 4306, 4317})
        EXPECT_NE(Line(ran, "readonly", id).find("disabled"), std::string::npos) << id << "\n" << ran.snapshots;
}

// The store's limit (5027 with ten senders, allowed after a delete), the same name in
// another case (5019 replaces it), a blank name (5021), and a current sender that is not
// stored (5216, its settings emptied).
TEST_F(SenderDialogTest, StoreLimitsAndNames) {
    std::vector<FaxSenderRecord> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(Sender(u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i)), u""));
    Store(ten);
    SetText(1819, u"S0");
    Ran ran = Run("click 4319\nbox IDOK\nclick 4318\nclick 4319\nset 4302 \"New\"\nclick 4320\nclick 1092\n");
    EXPECT_EQ(ran.boxes, std::vector<std::string>{"Ten senders are stored, the most there can be. Delete one first."});
    std::vector<std::string> stored = Stored();
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored[0], "New//1");
    EXPECT_EQ(stored[1], "S1//1");

    Store({Sender(u"Ada", u"Port"), Sender(u"Bob", u"Mill")});
    SetText(1819, u"Bob");
    ran = Run("click 4319\nset 4302 \"ADA\"\nset 4303 \"Quay\"\nclick 4320\nbox IDOK\nclick 4319\nset 4302 \"  \"\n"
              "click 4320\nbox IDOK\nchoose 4301 #0\nclick 1092\n");
    EXPECT_EQ(ran.boxes, (std::vector<std::string>{"A sender of this name is stored already. Replace it?",
                                                   "Enter the sender's name before saving."}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"ADA/Quay/1", "Bob/Mill/1"}));

    SetText(1819, u"Zed");
    SetText(1820, u"Gone");
    ran = Run("click 1092\n");
    EXPECT_EQ(ran.boxes,
              std::vector<std::string>{"The sender information is not among the stored senders and has been cleared."});
    EXPECT_EQ(Text(1819), u"");
    EXPECT_EQ(Text(1820), u"");
}

// An unconfirmed stored sender shows the notice with its icon when chosen; Save confirms
// it and the notice goes. A declined confirmation (prompt state 2) opens in edit mode
// with the sixth field focused. The address holds 5 lines of 40 bytes as they wrap: a
// line of 41 characters is two of them, kept with no message; a text of 201 is cut to 200.
TEST_F(SenderDialogTest, UnconfirmedSenderNoticePromptAndAddressLines) {
    Store({Sender(u"Ada", u"Port", u"ada@example.org", 0), Sender(u"Bob", u"Mill")});
    SetText(1819, u"Bob");
    const std::string folder = root() + "/shots";
    std::filesystem::create_directories(folder);
    kelv::testhooks::SetScriptPictureFolder(folder);
    Ran ran = Run("choose 4301 #1\nsnapshot notice\npng unconfirmed\nclick 4321\nclick 4320\nsnapshot saved\n"
                  "click 1092\n");
    EXPECT_NE(Line(ran, "notice", 4324).find("The last field of this sender was changed elsewhere"), std::string::npos)
        << ran.snapshots;
    EXPECT_EQ(Line(ran, "notice", 4323).find("hidden"), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "saved", 4323).find("hidden"), std::string::npos) << ran.snapshots;
    EXPECT_NE(Line(ran, "saved", 4324).find("text=\"\""), std::string::npos) << ran.snapshots;
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Ada/Port/1", "Bob/Mill/1"}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/unconfirmed.png"));

    faxpage::SenderPromptState(&sheet_) = 2;
    ran = Run("snapshot prompted\nclick 1091\n");
    EXPECT_NE(Line(ran, "prompted", 4317).find("focused"), std::string::npos) << ran.snapshots;
    EXPECT_EQ(faxpage::SenderPromptState(&sheet_), 0);

    ran = Run("click 4319\nset 4302 \"Cy\"\nset 4304 \"" + std::string(41, 'x') + "\"\nclick 4320\n"
              "snapshot wrapped\nclick 1092\n");
    EXPECT_EQ(ran.boxes, std::vector<std::string>{});
    EXPECT_EQ(Text(1821), std::u16string(41, u'x'));
    ran = Run("click 4321\nset 4304 \"" + std::string(201, 'y') + "\"\nsnapshot cut\nclick 4320\nclick 1092\n");
    EXPECT_EQ(ran.boxes, std::vector<std::string>{});
    EXPECT_NE(Line(ran, "cut", 4304).find("text=\"" + std::string(200, 'y') + "\""), std::string::npos)
        << ran.snapshots;
    EXPECT_EQ(Text(1821), std::u16string(200, u'y'));
}

}  // namespace
}  // namespace kelv::ui
