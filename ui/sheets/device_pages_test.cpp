// The device sheet's pages through kelvui's exports on an installed sample printer,
// driven by scripts: the options tab (fax card and its consequences, leaving without a
// fax card, the custom names of the tray shown, the address a hand change or a failed
// read empties), the accounting tab's mode-dependent bindings and the custom paper sizes
// dialog. Expectations are the sample model's values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_pages.h"
#include "platform/fonts.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/storage/font_substitution.h"
#include "settings/storage/printer_data.h"
#include "testing/keep_mapped.h"
#include "testing/root_fixture.h"
#include "ui/kelvui.h"

namespace kelv::ui {
namespace {

using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;
using kelv::testing::ReadWholeFile;

constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

class DevicePagesTest : public settings::testing::PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kDriverFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kDriverFolder + "libkelvui.so");
        module_ = LoadLibraryW(u"kelvui.dll");
        ASSERT_NE(module_, nullptr);
        properties_ = reinterpret_cast<PrinterPropertiesProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kPrinterPropertiesExport)));
        ASSERT_NE(properties_, nullptr);
        printer_ = AddPrinter("Sample", "");
        ASSERT_NE(printer_, nullptr);
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Sample"), &admin_, &all));
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeWindowingErrors();
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeSnapshots();
        if (admin_ != nullptr) ClosePrinter(admin_);
        if (module_ != nullptr) FreeLibrary(module_);
        PrinterModelTest::TearDown();
    }
    std::unique_ptr<PrinterData> Stored() {
        auto record = std::make_unique<PrinterData>();
        DWORD length = sizeof(PrinterData);
        EXPECT_TRUE(settings::ReadStoredPrinterValue(printer_, settings::kStoredPrinterData, record.get(), &length));
        return record;
    }
    uint64_t Item(uint16_t id) {
        auto record = Stored();
        DriverDevmode devmode{};
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(id, &devmode, record.get(), &type, &size, &slot), settings::kItemDone) << id;
        return type == settings::kTypeString ? 0 : slot;
    }
    std::u16string Text(uint16_t id) {
        auto record = Stored();
        DriverDevmode devmode{};
        WORD type = 0;
        LONG size = 0;
        const char16_t* text = nullptr;
        if (settings::GetItemValue(id, &devmode, record.get(), &type, &size, &text) != settings::kItemDone ||
            text == nullptr)
            return u"?";
        return text;
    }
    // Stores values into the printer's record before a sheet opens.
    void Store(const std::vector<std::pair<uint16_t, uint64_t>>& numbers,
               const std::vector<std::pair<uint16_t, std::u16string>>& texts = {}) {
        auto record = Stored();
        DriverDevmode devmode{};
        for (const auto& [id, value] : numbers) {
            WORD type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            ASSERT_EQ(settings::GetItemValue(id, &devmode, record.get(), &type, &size, &slot), settings::kItemDone);
            ASSERT_EQ(settings::SetItemValueDirect(&devmode, record.get(), id, type, size, value), settings::kItemDone);
        }
        for (const auto& [id, text] : texts)
            ASSERT_EQ(settings::SetItemValueDirect(&devmode, record.get(), id, settings::kTypeString,
                                                   static_cast<LONG>((text.size() + 1) * 2),
                                                   static_cast<const void*>(text.c_str())),
                      settings::kItemDone);
        ASSERT_TRUE(settings::WriteStoredPrinterValue(admin_, record.get(), sizeof(PrinterData),
                                                      settings::kStoredPrinterData));
    }
    void Run(const std::string& script) {
        std::string error;
        ASSERT_TRUE(kelv::testhooks::LoadWindowScript(script, &error)) << error;
        (void)properties_(nullptr, printer_);
        EXPECT_EQ(kelv::testhooks::TakeWindowingErrors(), std::vector<std::string>{});
    }
    // The snapshot line of control `id`.
    static std::string ControlLine(const std::string& data, int id) {
        const std::string key = " id=" + std::to_string(id) + " ";
        const size_t at = data.find(key);
        if (at == std::string::npos) return {};
        const size_t start = data.rfind('\n', at) + 1;
        return data.substr(start, data.find('\n', at) - start);
    }
    std::vector<std::u16string> BoxTexts() {
        std::vector<std::u16string> texts;
        for (const auto& box : kelv::testhooks::TakeMessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    HANDLE admin_ = nullptr;
    PrinterPropertiesProc properties_ = nullptr;
};

// The options tab is the second; its list shows the sample's options in the order of the
// page's option settings (the next test): fax card type (line 0), ..., duplex unit (line 8).
constexpr char kOptionsTab[] = "dialog sheet\nchoose 12320 #1\n";

// Every option setting of the page that the sample model has gets its line, in the
// page's order of settings (4369, 4142, 4356, 4358, 4355, 4362, 4359, 4099, 4103, 4125,
// 4363, 4357 of its sixty): the titles before the tabs.
TEST_F(DevicePagesTest, OptionsListHasEveryOptionOfTheModel) {
    Run(std::string(kOptionsTab) + "snapshot options\nclick 2\n");
    const auto shots = kelv::testhooks::TakeSnapshots();
    ASSERT_FALSE(shots.empty());
    const std::string line = ControlLine(shots.back().data, 1046);
    std::vector<std::string> titles;
    for (size_t at = line.find("items=[\""); at != std::string::npos; at = line.find(", \"", at)) {
        at = line.find('"', at) + 1;
        titles.push_back(line.substr(at, line.find('\t', at) - at));
    }
    const std::vector<std::string> expected = {
        "Fax Card Type", "SIP Fax",   "Paper Series", "8K/16K",   "Memory",     "High Capacity Tray",
        "Finisher",      "Hard Disk", "Duplex Unit",  "Fax Card", "Punch Unit", "Paper Feed Unit"};
    EXPECT_EQ(titles, expected) << line;
}

// The fax card type decides the fax kit directly, both ways, and the list shows both at
// once; no card also empties the address-book texts, and leaving the page without a card
// or SIP fax asks (Cancel stays, OK goes).
TEST_F(DevicePagesTest, FaxCardTypeAndLeavingWithoutOne) {
    const struct {
        uint64_t type;  // stored before the sheet opens, with the kit that agrees
        const char* choice;
        const char* boxes;  // answers to the leaving question
        uint64_t kit;
        const char* kit_line;
        const char16_t* prefix;
        size_t asked;
    } cases[] = {
        {2, "None", "box IDCANCEL\nclick 1\nbox IDOK\n", 0, "\"Fax Card\tNot Installed\"", u"", 2},
        {0, "G3 Single Line", "", 1, "\"Fax Card\tInstalled\"", u"81", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Store({{4369, c.type}, {4125, c.type != 0 ? 1u : 0u}}, {{5141, u"81"}});
        Run(std::string(kOptionsTab) + "choose 1046 #0\nchoose 3742 \"" + c.choice + "\"\nsnapshot chosen\nclick 1\n" +
            c.boxes);
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_FALSE(shots.empty());
        const std::string list = ControlLine(shots.back().data, 1046);
        EXPECT_NE(list.find("\"Fax Card Type\t" + std::string(c.choice) + "\""), std::string::npos) << list;
        EXPECT_NE(list.find(c.kit_line), std::string::npos) << list;
        EXPECT_EQ(Item(4125), c.kit);
        EXPECT_EQ(Text(5141), c.prefix);
        const auto texts = BoxTexts();
        EXPECT_EQ(texts.size(), c.asked);
        for (const auto& t : texts) EXPECT_NE(t.find(u"No fax card"), std::u16string::npos);
    }
}

// The custom name of the tray's paper type is shown, never typed: a type with a name
// (14, setting 6402) shows it, one without (1) an empty field, both disabled.
TEST_F(DevicePagesTest, TrayPaperTypeShowsItsCustomName) {
    const struct {
        uint64_t type;
        const char* text;
    } cases[] = {{14, "text=\"Photo\""}, {1, "text=\"\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Store({{8208, 257}, {6178, c.type}}, {{6402, u"Photo"}});
        Run(std::string(kOptionsTab) + "snapshot options\nclick 2\n");
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_FALSE(shots.empty());
        const std::string line = ControlLine(shots.back().data, 1752);
        EXPECT_NE(line.find(c.text), std::string::npos) << line;
        EXPECT_NE(line.find("disabled"), std::string::npos) << line;
        // The page's hidden switch stays out of view after the labels are written.
        const std::string hidden = ControlLine(shots.back().data, 1753);
        EXPECT_NE(hidden.find(" hidden"), std::string::npos) << hidden;
    }
}

// The size the printer reported that no listed paper has (275) is offered only while it
// is the tray's paper: a tray of A4 (9) leaves it out of the paper combo.
TEST_F(DevicePagesTest, UnlistedSizeOnlyWhileItIsTheTraysPaper) {
    const struct {
        uint64_t paper;
        bool offered;
    } cases[] = {{9, false}, {275, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        Store({{8208, 257}, {6148, c.paper}});
        Run(std::string(kOptionsTab) + "snapshot options\nclick 2\n");
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_FALSE(shots.empty());
        const std::string line = ControlLine(shots.back().data, 1743);
        EXPECT_EQ(line.find("\"Unlisted Size") != std::string::npos, c.offered) << line;
    }
}

// An address read from the printer never survives a hand change of an option, nor a
// read that fails (a printer on FILE: has no address to read).
TEST_F(DevicePagesTest, HandChangeOrFailedReadEmptiesTheAddress) {
    const struct {
        const char* name;
        const char* steps;
    } cases[] = {
        {"hand change", "choose 1046 #8\nchoose 3742 #0\nchoose 3742 #1\n"},
        {"failed read", "click 1749\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store({}, {{8213, u"192.0.2.7"}, {8212, u"secret"}});
        Run(std::string(kOptionsTab) + c.steps + "click 1\n");
        EXPECT_EQ(Text(8213), u"");
        EXPECT_EQ(Text(8212), u"");
    }
}

// Combo 1061 edits the user id mode of the set `AccountMode` puts in force, the other set
// keeps its value. The user set is the user's own: the sheet opened again shows it.
TEST_F(DevicePagesTest, AccountModeChoosesTheSetEdited) {
    const struct {
        uint64_t mode;
        uint64_t administrator;  // 5127 in the printer's record afterwards
    } cases[] = {{1, 0}, {0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Store({{5163, c.mode}, {5127, 0}, {5178, 0}});
        Run("dialog sheet\nchoose 1061 \"Fixed ID\"\nclick 1\n");
        EXPECT_EQ(Item(5127), c.administrator);
        Run("dialog sheet\nsnapshot accounting\nclick 2\n");
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_FALSE(shots.empty());
        EXPECT_NE(ControlLine(shots.back().data, 1061).find("text=\"Fixed ID\""), std::string::npos)
            << ControlLine(shots.back().data, 1061);
    }
}

// The user id edit takes input only while accounting is on: a fixed id is shown disabled
// while accounting is off and enabled while it is on; the login name has nothing to type
// (the sample lacks the generated id's capability), so the edit is hidden either way.
TEST_F(DevicePagesTest, UserIdEditFollowsAccounting) {
    const struct {
        uint64_t accounting;
        uint64_t mode;      // 5127: 0 the login name, 7 a fixed id
        const char* state;  // "" shown and enabled, else the snapshot's word
    } cases[] = {
        {0, 7, " disabled"},
        {1, 7, ""},
        {0, 0, " hidden"},
        {1, 0, " hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.accounting) + "/" + std::to_string(c.mode));
        Store({{5203, c.accounting}, {5163, 0}, {5127, c.mode}}, {{5121, u"clerk"}});
        Run("dialog sheet\nsnapshot accounting\nclick 2\n");
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_EQ(shots.size(), 1u);
        const std::string line = ControlLine(shots[0].data, 1343);
        if (c.state[0] != 0) {
            EXPECT_NE(line.find(c.state), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find(" disabled"), std::string::npos) << line;
            EXPECT_EQ(line.find(" hidden"), std::string::npos) << line;
        }
        if (c.mode == 7) {
            EXPECT_NE(line.find("text=\"clerk\""), std::string::npos) << line;
        }
    }
    // Accounting on with a fixed id: what is typed is stored.
    Store({{5203, 1}, {5163, 0}, {5127, 7}}, {{5121, u""}});
    Run("dialog sheet\ntype 1343 \"clerk7\"\nclick 1\n");
    EXPECT_EQ(Text(5121), u"clerk7");
}

// A new user id mode empties the passcode that went with the old one; a change of
// anything else keeps it. The printer keeps passcodes sealed, so the sheet opened again
// tells: four masked characters or none. The passcode edit and the user id edit beside
// it are labelled with their names.
TEST_F(DevicePagesTest, UserIdModeChangeEmptiesThePasscode) {
    const struct {
        const char* name;
        uint64_t mode;
        const char* steps;
        const char* passcode;
    } cases[] = {
        {"annotations", 7, "choose 1063 \"Administrator Only\"\n", "text=\"****\""},
        {"mode", 0, "choose 1061 \"Fixed ID\"\n", "text=\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store({{5163, 0}, {5127, c.mode}, {5138, 0}}, {{5152, u"1234"}});
        Run(std::string("dialog sheet\n") + c.steps + "snapshot changed\nclick 1\n");
        Run("dialog sheet\nsnapshot accounting\nclick 2\n");
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_EQ(shots.size(), 2u);
        const std::string passcode = ControlLine(shots.back().data, 1347);
        EXPECT_NE(passcode.find(c.passcode), std::string::npos) << passcode;
        // Both in the sheet where the mode changed and in the sheet opened again.
        for (const auto& shot : shots)
            for (const auto& [id, label] :
                 {std::pair{1299, "text=\"User ID:\""}, std::pair{1300, "text=\"Passcode:\""}}) {
                const std::string line = ControlLine(shot.data, id);
                EXPECT_NE(line.find(label), std::string::npos) << shot.name << ": " << line;
            }
    }
}

// A model whose first capability word has 0x2000000 gets the short accounting tab: the
// user's accounting moves into the accounting dialog, where the second passcode stays
// disabled while the text before it is empty.
TEST_F(DevicePagesTest, ShortFormMovesTheUserIntoTheAccountingDialog) {
    std::string yaml = ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"  26: 0x00470000", "  26: 0x02470000"},
          {"KVC5500.DDD", "KVS5500.DDD"},
          {"KVC5500L.DDD", "KVS5500L.DDD"}}) {
        const size_t at = yaml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        yaml.replace(at, from.size(), to);
    }
    // Accounting is on in this printer (off in the sample).
    const std::string anchor = "  - id: 5203\n    name: \"Accounting\"\n    list_kind: 1\n    default: 1\n";
    const size_t at = yaml.find(anchor);
    ASSERT_NE(at, std::string::npos);
    yaml.replace(at + anchor.size() - 2, 1, "2");
    HANDLE printer = AddPrinter("Short", yaml);
    ASSERT_NE(printer, nullptr);
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
        "dialog sheet\nsnapshot tab\nclick 3581\nclick 2\ndialog 3520\nsnapshot dialog\nclick 1091\n",
        &error))
        << error;
    (void)properties_(nullptr, printer);
    const auto shots = kelv::testhooks::TakeSnapshots();
    ASSERT_FALSE(shots.empty());
    for (const auto& e : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << e;
    ASSERT_EQ(shots.size(), 2u) << ControlLine(shots[0].data, 3581);
    EXPECT_NE(ControlLine(shots[0].data, 3581), "");
    EXPECT_EQ(ControlLine(shots[0].data, 1343), "");  // the user id is the dialog's
    EXPECT_NE(ControlLine(shots[1].data, 1343), "");
    const std::string second = ControlLine(shots[1].data, 3532);
    EXPECT_NE(second.find("disabled"), std::string::npos) << second;
}

// A slot without a spooler form opens as 210.0 x 297.0 mm; a length typed shorter than
// the width is swapped with a warning at OK, and the dialog stays until OK again.
TEST_F(DevicePagesTest, CustomPaperSizesOpenAndSwap) {
    Run("dialog sheet\nclick 1065\nclick 1\ndialog 514\nsnapshot papers\nset 1011 \"200.0\"\ntype 1011 \"\"\n"
        "type 1010 \"\"\nclick 1306\nclick 1306\n");
    const auto shots = kelv::testhooks::TakeSnapshots();
    ASSERT_FALSE(shots.empty());
    EXPECT_NE(ControlLine(shots.front().data, 1010).find("text=\"210.0\""), std::string::npos);
    EXPECT_NE(ControlLine(shots.front().data, 1011).find("text=\"297.0\""), std::string::npos);
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(u"swapped"), std::u16string::npos);
    EXPECT_EQ(Item(5889), 2000u);
    EXPECT_EQ(Item(5909), 2100u);
}

// The custom paper sizes dialog takes its write permission from the machine registry.
// Slot 1 opens from its form (120.0 x 240.0 mm, printable area inset by 5 mm, which a
// form the dialog writes loses) while the stored settings say 150.0 x 250.0 mm, so any
// size the dialog saves shows. Without permission the eight size controls are disabled
// (a user cannot type or press there), and OK and restoring the defaults change names
// only; the sheet itself stays editable all along, so the name edit, the list and the
// buttons stay enabled.
TEST_F(DevicePagesTest, CustomPaperSizesNeedMachineRegistryWrites) {
    constexpr char16_t kForm[] = u"User Paper 1";
    struct Row {
        const char* what;
        bool can_write;
        const char* steps;  // after the dialog's snapshot
        const char16_t* name;
        uint64_t width, length;        // settings 5889 and 5909 afterwards
        LONG form_width, form_length;  // the form afterwards, micrometres
        const char* refused;           // the step the windowing refuses, "" none
        const char* shown;             // the width edit in the last snapshot, null: not taken
    };
    constexpr char kRename[] = "set 1204 \"Poster\"\ntype 1204 \"\"\nclick 1306\n";
    constexpr char kTypeWidth[] = "set 1010 \"130.0\"\ntype 1010 \"\"\ntype 1204 \"\"\nclick 1306\n";
    constexpr char kDefaults[] = "click 1304\nsnapshot after\nclick 1306\n";
    const Row rows[] = {
        {"rename", false, kRename, u"Poster", 1500, 2500, 120000, 240000, "", nullptr},
        {"rename", true, kRename, u"Poster", 1200, 2400, 120000, 240000, "", nullptr},
        {"typed width", false, kTypeWidth, u"Mine", 1500, 2500, 120000, 240000, "control 1010 is disabled", nullptr},
        {"typed width", true, kTypeWidth, u"Mine", 1300, 2400, 130000, 240000, "", nullptr},
        {"pressed length", false, "scroll 1030 SB_LINEUP\nclick 1306\n", u"Mine", 1500, 2500, 120000, 240000,
         "control 1030 is disabled", nullptr},
        {"defaults", false, kDefaults, kForm, 1500, 2500, 120000, 240000, "", "120.0"},
        {"defaults", true, kDefaults, kForm, 2100, 2970, 210000, 297000, "", "210.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + (row.can_write ? " with" : " without") + " permission");
        FORM_INFO_1W form{};
        form.Flags = 2;
        form.pName = const_cast<LPWSTR>(kForm);
        form.Size = {120000, 240000};
        form.ImageableArea = {5000, 5000, 115000, 235000};
        if (!SetFormW(admin_, form.pName, 1, reinterpret_cast<BYTE*>(&form))) {
            ASSERT_TRUE(AddFormW(admin_, 1, reinterpret_cast<BYTE*>(&form)));
        }
        Store({{5889, 1500}, {5909, 2500}}, {{5929, u"Mine"}});
        kelv::testhooks::SetMachineRegistryReadOnly(!row.can_write);
        std::string error;
        ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
            std::string("dialog sheet\nclick 1065\nclick 1\ndialog 514\nsnapshot papers\n") + row.steps, &error))
            << error;
        (void)properties_(nullptr, printer_);
        kelv::testhooks::SetMachineRegistryReadOnly(false);
        const auto errors = kelv::testhooks::TakeWindowingErrors();
        if (*row.refused == 0) {
            EXPECT_EQ(errors, std::vector<std::string>{});
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors.front().find(row.refused), std::string::npos) << errors.front();
        }
        const auto shots = kelv::testhooks::TakeSnapshots();
        ASSERT_FALSE(shots.empty());
        for (int id : {1010, 1029, 1275, 1278, 1011, 1030, 1276, 1279}) {
            const std::string line = ControlLine(shots.front().data, id);
            ASSERT_NE(line, "") << id;
            EXPECT_EQ(line.find(" disabled") != std::string::npos, !row.can_write) << line;
        }
        for (int id : {1286, 1204, 1274, 1565, 1304, 1306}) {
            const std::string line = ControlLine(shots.front().data, id);
            ASSERT_NE(line, "") << id;
            EXPECT_EQ(line.find(" disabled"), std::string::npos) << line;
        }
        EXPECT_NE(ControlLine(shots.front().data, 1010).find("text=\"120.0\""), std::string::npos);
        if (row.shown != nullptr) {
            const std::string line = ControlLine(shots.back().data, 1010);
            EXPECT_NE(line.find("text=\"" + std::string(row.shown) + "\""), std::string::npos) << line;
        }
        EXPECT_EQ(Text(5929), row.name);
        EXPECT_EQ(Item(5889), row.width);
        EXPECT_EQ(Item(5909), row.length);
        DWORD needed = 0;
        (void)GetFormW(admin_, form.pName, 1, nullptr, 0, &needed);
        ASSERT_GE(needed, sizeof(FORM_INFO_1W));
        std::vector<BYTE> buffer(needed);
        ASSERT_TRUE(GetFormW(admin_, form.pName, 1, buffer.data(), needed, &needed));
        const auto* stored = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
        EXPECT_EQ(stored->Size.cx, row.form_width);
        EXPECT_EQ(stored->Size.cy, row.form_length);
        EXPECT_EQ(stored->ImageableArea.left, row.can_write ? 0 : 5000) << "written only with permission";
        (void)kelv::testhooks::TakeMessageBoxes();
    }
}

// The font substitution dialog over the sample's device fonts (Kelv Sans, Kelv Mincho):
// the stored table as the printer holds it after OK or Cancel.
class FontSubstitutionTest : public DevicePagesTest {
  protected:
    void SetUp() override {
        DevicePagesTest::SetUp();
        if (!kelv::platform::InstallFreeFonts()) GTEST_SKIP() << "fonts-liberation is not installed";
    }
    // The partner of "Liberation Mono" in the stored table; "-" when it has none.
    std::u16string Partner() {
        WCHAR* table = settings::ReadFontSubstitutionTable(admin_);
        const WCHAR* partner = table != nullptr ? settings::FindFontSubstitute(table, u"Liberation Mono") : nullptr;
        std::u16string out = partner != nullptr ? std::u16string(partner) : u"-";
        if (table != nullptr) GlobalFree(table);
        return out;
    }
    // The list's selected line in the last snapshot.
    std::string SelectedLine() {
        const auto shots = kelv::testhooks::TakeSnapshots();
        if (shots.empty()) return {};
        const std::string line = ControlLine(shots.back().data, 1223);
        const size_t at = line.find("selection=");
        if (at == std::string::npos) return {};
        const int selected = std::atoi(line.c_str() + at + 10);
        std::string items = line.substr(line.find("items=[") + 7);
        for (int i = 0; i < selected; ++i) items = items.substr(items.find("\", \"") + 3);
        const size_t begin = items.find('"') + 1;
        return items.substr(begin, items.find('"', begin) - begin);
    }
    static std::string Open(const std::string& steps) {
        return "dialog sheet\nclick 1064\nclick 2\ndialog 513\n" + steps;
    }
};

// Choosing a device font for a font without a pair appends one; choosing entry 0 removes it.
TEST_F(FontSubstitutionTest, ChooseAppendsAndEntryZeroRemoves) {
    const struct {
        int entry;
        const char16_t* partner;
    } cases[] = {{2, u"Kelv Mincho"}, {0, u"-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Run(Open("choose 1268 #" + std::to_string(c.entry) + "\nclick 1307\n"));
        EXPECT_EQ(Partner(), c.partner);
    }
}

// A double click moves the selected font's substitute on by one, from the last device font
// back to none.
TEST_F(FontSubstitutionTest, DoubleClickCycles) {
    const struct {
        int clicks;
        const char* line;
    } cases[] = {{1, "\tKelv Sans"}, {2, "\tKelv Mincho"}, {3, "\tDownload as Soft Font"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks);
        std::string steps;
        for (int i = 0; i < c.clicks; ++i) steps += "dblclick 1223\n";
        Run(Open(steps + "snapshot fonts\nclick 1308\n"));
        const std::string line = SelectedLine();
        ASSERT_NE(line.find('\t'), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.find('\t')), c.line);
    }
}

// Restoring the defaults and cancelling stores nothing; every font is listed once.
TEST_F(FontSubstitutionTest, DefaultsThenCancelKeepTheTableAndNamesAreListedOnce) {
    Run(Open("choose 1268 #1\nclick 1307\n"));
    ASSERT_EQ(Partner(), u"Kelv Sans");
    Run(Open("click 1309\nsnapshot fonts\nclick 1308\n"));
    EXPECT_EQ(Partner(), u"Kelv Sans");
    const auto shots = kelv::testhooks::TakeSnapshots();
    ASSERT_FALSE(shots.empty());
    const std::string line = ControlLine(shots.back().data, 1223);
    const std::string items = line.substr(std::min(line.find("items=["), line.size()));
    std::vector<std::string> names;
    for (size_t at = items.find('"'); at != std::string::npos;) {
        const size_t end = items.find('"', at + 1);
        if (end == std::string::npos) break;
        const std::string item = items.substr(at + 1, end - at - 1);
        names.push_back(item.substr(0, item.find('\t')));
        at = items.find('"', end + 1);
    }
    EXPECT_GT(names.size(), 1u);
    std::vector<std::string> unique = names;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
}

// The generated user id: "user\\computer", the user alone on models that ask for it, a
// computer name the edit's rules refuse replaced by "UnknownHost", cut to the byte limit.
using GeneratedUserIdTest = kelv::testing::RootTest;
TEST_F(GeneratedUserIdTest, UserComputerAndLimits) {
    const struct {
        const char16_t* computer;
        BOOL user_only;
        int limit;
        const char16_t* id;
    } cases[] = {
        {u"HOST1", FALSE, 31, u"alice\\HOST1"},
        {u"HOST1", TRUE, 31, u"alice"},
        {u"H\u4E00ST", FALSE, 31, u"alice\\UnknownHost"},
        {u"HOST1", FALSE, 8, u"alice\\HO"},
    };
    kelv::testhooks::SetUserName(u"alice");
    for (const auto& c : cases) {
        kelv::testhooks::SetComputerName(c.computer);
        WCHAR id[64] = {};
        EXPECT_TRUE(BuildDefaultUserId(c.limit, nullptr, nullptr, 0, c.user_only, id, 64));
        EXPECT_EQ(std::u16string(id), c.id);
    }
    kelv::testhooks::SetUserName(u"");
    kelv::testhooks::SetComputerName(u"");
}

// Size texts: one decimal in millimetres, two in inches; anything else is refused.
TEST(CustomPaperNumbers, ParseAndFormat) {
    const struct {
        const char16_t* text;
        int unit;
        LONG value;
    } parsed[] = {
        {u"150.5", 0, 1505}, {u"150.55", 0, -1}, {u"150", 0, 1500}, {u"150.", 0, 1500}, {u"8.5", 1, 850},
        {u"8.50", 1, 850},   {u"8.505", 1, -1},  {u"", 0, -1},      {u"1.2.3", 0, -1},  {u"-1", 0, -1},
    };
    for (const auto& p : parsed) EXPECT_EQ(ParseSizeValue(p.text, p.unit), p.value) << p.unit;
    EXPECT_EQ(FormatSizeValue(2100, 0), u"210.0");
    EXPECT_EQ(FormatSizeValue(2159, 1), u"8.50");  // 215.9 mm is 8.50 inches
}

// The accounting tables: the binding each control shows by `AccountMode`, and what the
// user id and passcode edits show by mode value.
TEST(AccountTables, BindingsAndShownSettings) {
    uint16_t setting = 0;
    EXPECT_TRUE(FindAccountBinding(0, 3532, &setting));
    EXPECT_EQ(setting, 5181);
    EXPECT_TRUE(FindAccountBinding(1, 1061, &setting));
    EXPECT_EQ(setting, 5178);
    EXPECT_FALSE(FindAccountBinding(2, 1061, &setting));
    bool scrambled = false;
    EXPECT_EQ(SelectAccountSetting(0, 0, 1, true, false, &scrambled), 36887);
    EXPECT_EQ(SelectAccountSetting(0, 0, 1, false, false, &scrambled), 36921);  // no generated id on this model
    EXPECT_EQ(SelectAccountSetting(0, 7, 0, false, false, &scrambled), 5121);
    EXPECT_EQ(SelectAccountSetting(1, 3, 0, true, false, &scrambled), 36921);  // a mode value of no row
    EXPECT_EQ(SelectAccountSetting(1, 7, 1, false, true, &scrambled), 5161);
    EXPECT_TRUE(scrambled);
    EXPECT_EQ(SelectAccountSetting(1, 7, 0, false, false, &scrambled), 5152);
    EXPECT_FALSE(scrambled);
}

}  // namespace
}  // namespace kelv::ui
