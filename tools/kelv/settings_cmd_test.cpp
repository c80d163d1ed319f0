// "kelv settings" and the model context on a printer that "kelv printer add" installed:
// the same store read by the command and by the settings core in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/devmode_map.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_context.h"
#include "settings/model/model_locale.h"
#include "settings/storage/user_settings.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

using namespace kelv::settings;

class SettingsCommand : public kelv::testing::RootTest {
  protected:
    using Run = KelvRun;
    Run kelv(const std::string& args) const { return RunKelv(args); }
    void AddSample() {
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    // "kelv settings Demo ARGS" in turn: the exit status and texts its output holds.
    struct SetRow {
        const char* args;
        int status;
        std::vector<const char*> expected;
    };
    template <size_t N>
    void ExpectSetRows(const SetRow (&rows)[N]) {
        for (const SetRow& r : rows) {
            const Run run = kelv(std::string("settings Demo ") + r.args);
            EXPECT_EQ(run.status, r.status) << r.args << "\n" << run.out;
            for (const char* e : r.expected)
                EXPECT_NE(run.out.find(e), std::string::npos) << e << "\n" << run.out;
        }
    }
    // Runs each change in turn, checking what it says and what a later "kelv settings"
    // shows of the finisher: the document items a change names are said to change nothing
    // stored (or none is said to). Answers the last listing.
    struct SavedRow {
        const char* args;
        int status;
        bool saved;
        const char* finisher;  // the line a later "kelv settings" shows
        const char* unstored;  // the document items said to change nothing stored, or null
    };
    template <size_t N>
    std::string ExpectSavedRows(const SavedRow (&rows)[N]) {
        std::string listing;
        for (const SavedRow& r : rows) {
            SCOPED_TRACE(r.args);
            const Run set = kelv(std::string("settings Demo ") + r.args);
            EXPECT_EQ(set.status, r.status) << set.out;
            EXPECT_EQ(set.out.find("printer data saved") != std::string::npos, r.saved) << set.out;
            const size_t note =
                set.out.find("to the document's settings (DEVMODE): this changes no stored setting");
            if (r.unstored == nullptr) {
                EXPECT_EQ(note, std::string::npos) << set.out;
            } else {
                EXPECT_NE(note, std::string::npos) << set.out;
                EXPECT_NE(set.out.find(r.unstored), std::string::npos) << set.out;
            }
            const Run show = kelv("settings Demo");
            EXPECT_EQ(show.status, 0) << show.out;
            EXPECT_NE(show.out.find(r.finisher), std::string::npos) << show.out;
            listing = show.out;
        }
        return listing;
    }
};

TEST_F(SettingsCommand, ContextOfAnInstalledPrinterAnswersTheSampleModel) {
    AddSample();
    kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
    ResetLocalePaperCache();
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, nullptr));
    ModelContext* context = OpenModelContext(printer);
    ASSERT_NE(context, nullptr);
    ULONG_PTR value = 0;
    WORD type = 0;
    ASSERT_TRUE(GetModelDefaultValue(context, 8, &value, &type, nullptr));
    EXPECT_EQ(value, 9u);  // A4
    ASSERT_TRUE(GetModelDefaultValue(context, 16, &value, &type, nullptr));
    EXPECT_EQ(value, 1u);
    ModelOptionEntry* entry = nullptr;
    ASSERT_TRUE(GetItemOption(context, 13, 6, &entry, nullptr));
    EXPECT_EQ(entry->display_name, u"Bypass Tray");
    ReleaseItemOption(&entry);
    // The sample model's INI file came with the driver.
    EXPECT_TRUE(IsItemEnforced(332, context->enforced));
    EXPECT_EQ(IsDevmodeMapPresent(context->devmode_map), 1);
    EXPECT_TRUE(CloseModelContext(context));
    ClosePrinter(printer);
}

TEST_F(SettingsCommand, PrintsTheOptionLists) {
    AddSample();
    const Run run = kelv("settings Demo");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* expected :
         {"model KV-C5500 Colour MFP", "item 8: Paper Size [choice]", "item 16: 2-Sided Printing",
          "Bypass Tray", "\"CONFIDENTIAL\"", "item 4359: Finisher [choice]", "item 332 = 0 enforced",
          "field map: from the INI file"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(SettingsCommand, SetChecksChangesThroughTheConstraintEngine) {
    AddSample();
    const SetRow rows[] = {
        {"--set 16=1 --set 4359=0 --set 321=2",
         0,
         {"item 321 (Booklet): conflict code 2", "  fired rules: 1, 6",
          "  proposed: item 16 (2-Sided Printing) = Long Edge", "  proposed: item 321 (Booklet) = Off",
          "2-Sided Printing: Off\nFinisher: None\n", "  not applied"}},
        {"--set 16=1 --set 4359=2 --set 321=2",
         0,
         {"item 321 (Booklet): conflict code 3", "  fired rules: 1\n",
          "  proposed: item 16 (2-Sided Printing) = Long Edge", "  applied; changed items: 321, 16"}},
        {"--set 14=0x04B004B0 --set 270=2",
         0,
         {"item 270 (Colour Mode): conflict code 10", "Resolution: 1200 dpi", "  not applied"}},
        {"--set 8=11 --set 16=2", 0, {"item 16 (2-Sided Printing): conflict code 2", "Paper Size: A5"}},
    };
    ExpectSetRows(rows);
}

// Without a finisher nothing staples and nothing goes to the finisher tray: each rule
// fires for what it names, and the staple finisher takes both.
TEST_F(SettingsCommand, TheFinisherRulesFireForWhatTheyName) {
    AddSample();
    const SetRow rows[] = {
        {"--set 4359=0 --set 320=1",
         0,
         {"item 320 (Staple): conflict code 2", "  fired rules: 13\n", "  proposed: item 320 (Staple) = Off",
          "Finisher: None\n", "  not applied"}},
        {"--set 4359=0 --set 469=2",
         0,
         {"item 469 (Output Tray): conflict code 6", "  fired rules: 14\n",
          "  proposed: item 469 (Output Tray) = Auto", "  not applied"}},
        {"--set 4359=1 --set 320=1 --set 469=2",
         0,
         {"item 320 (Staple): conflict code 0", "  applied; changed items: 320\n",
          "item 469 (Output Tray): conflict code 0", "  applied; changed items: 469\n"}},
    };
    ExpectSetRows(rows);
}

// Values the model does not offer are refused, naming the item and its choices, and so
// are changes and options that cannot be read.
TEST_F(SettingsCommand, SetRefusesValuesTheModelDoesNotOffer) {
    AddSample();
    const SetRow rows[] = {
        {"--set 4356=7",
         2,
         {"item 4356 (Paper Series) does not offer the value 7; its choices: 0 (A/B and 13 in), 1 (A/B), "
          "2 (A/B and 8K/16K), 3 (A/B, 13 in and 14 in), 4 (Inch)"}},
        {"--set 16=2 --set 16=5",
         2,
         {"applied; changed items: 16",
          "item 16 (2-Sided Printing) does not offer the value 5; its choices: 1 (Off), 2 (Long Edge), 3 (Short "
          "Edge)"}},
        {"--set 14=600", 2, {"item 14 (Resolution) does not offer the value 600"}},
        {"--set 12=1000", 2, {"item 12 (Copies) does not offer the value 1000; its choices: 1 to 999"}},
        {"--set 16", 2, {"bad change \"16\""}},
        {"--set 0x7F00=1", 2, {"bad change"}},
        {"--set 16=x", 2, {"bad change"}},
        {"--put 16=1", 2, {"usage: kelv settings NAME [--set ITEM=VALUE ...]"}},
    };
    ExpectSetRows(rows);
}

// A number that does not fit the item, or a text longer than its field, is refused naming
// the item's range and nothing is stored; the settings-access command refuses the same.
TEST_F(SettingsCommand, ValuesOutOfAnItemsRangeAreRefused) {
    AddSample();
    const SetRow rows[] = {
        {"--set 5889=2100", 0, {"printer data saved"}},
        {"--set 5889=70000", 2, {"the value of \"5889=70000\" is out of the item's range (0 to 65535)"}},
        {"--set 5889=65536", 2, {"out of the item's range (0 to 65535)"}},
        {"--set 5889=-1", 2, {"out of the item's range (0 to 65535)"}},
        {"--set 4359=256", 2, {"out of the item's range (0 to 255)"}},
    };
    ExpectSetRows(rows);
    const Run text = kelv("settings Demo --set 5121=" + std::string(200, 'n'));
    EXPECT_EQ(text.status, 2) << text.out;
    EXPECT_NE(text.out.find("out of the item's range (a text of at most 32 characters)"), std::string::npos)
        << text.out;
    const Run api = kelv("dma Demo set 0x051F 70000");
    EXPECT_EQ(api.status, 1) << api.out;
    EXPECT_NE(api.out.find("out of the item's range (0 to 65535)"), std::string::npos) << api.out;
    const Run shown = kelv("settings Demo");
    EXPECT_NE(shown.out.find("2100 (0x834)"), std::string::npos) << shown.out;
}

// "kelv printer add" stores the defaults "kelv settings" shows: the user paper names
// come from the driver's resource module in both.
TEST_F(SettingsCommand, AddedPrinterHoldsTheDefaultsOfTheDriversTexts) {
    AddSample();
    const Run run = kelv("settings Demo");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string stored = run.out.substr(run.out.find("printer data:"));
    for (const char* line : {"   5929                              \"User Paper 1\"\n",
                             "   5948                              \"User Paper 20\"\n"})
        EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
}

TEST_F(SettingsCommand, ShowsTheDefaultDevmodeItemByItem) {
    AddSample();
    const Run run = kelv("settings Demo");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line : {"default DEVMODE", "      4 dmSize                       220\n",
                             "      5 dmDriverExtra                1384 (0x568)\n",
                             "    259 model name                   \"KV-C5500 Colour MFP\"\n",
                             "   1793 extension version            21048 (0x5238)\n",
                             // the stamp font comes from the resource module found beside kelvdq
                             "font \"Kelv Sans\", height 10\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

// Option names that carry a second text after a carriage return (the job types' short
// forms, a limit, a colour setting's own name) list on one line each.
TEST_F(SettingsCommand, ListsEachOptionOnOneCleanLine) {
    AddSample();
    const Run run = kelv("settings Demo");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
    for (const char* line : {"Normal Print (Normal)", "Secure Print (Secure)", "Shortest (200)",
                             "Auto (Kelv Automatic Colour)"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// The user's passcodes are kept sealed only while there is one: printing preferences
// saved without any (OK in the document sheet) keep no sealed value, which each print of
// the user would have to open, starting the crypto library; a job passcode typed in the
// job-type dialog is sealed, and emptying its user id takes it away with the value.
TEST_F(SettingsCommand, PreferencesKeepPasscodesSealedOnlyWhileThereIsOne) {
    AddSample();
    const auto stored = [this](const char16_t* value) {
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, nullptr));
        ModelContext* context = printer ? OpenModelContext(printer) : nullptr;
        std::u16string base;
        int rc = kPerUserFailed;
        if (context != nullptr && GetPerUserBase(context, &base)) {
            BYTE* block = nullptr;
            DWORD size = 0;
            rc = ReadPerUserValueUnder(printer, base.c_str(), &block, &size, nullptr, value);
            if (block != nullptr) GlobalFree(block);
        }
        if (context != nullptr) {
            EXPECT_TRUE(CloseModelContext(context));
        }
        if (printer != nullptr) ClosePrinter(printer);
        return rc == kPerUserRead;
    };
    const std::string open = "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\n";
    for (const auto& [script, sealed] :
         {std::pair<std::string, bool>{"dialog sheet\nclick 1\n", false},
          {open + "dialog 533\nset 1549 \"KELV\"\nset 1550 \"1234\"\nclick 1092\n", true},
          {open + "dialog 533\nset 1549 \"\"\nclick 1092\n", false}}) {
        WriteHostFile("sheet.txt", script);
        const Run run = kelv("ui Demo document --script " + root() + "/sheet.txt");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(stored(u"UserSettingInfo")) << script;  // the preferences were saved
        EXPECT_EQ(stored(kUserSecretsValue), sealed) << script;
    }
}

// Each a case of its own, so that each stays short: a document item alone, then
// printer-wide changes in turn.
TEST_F(SettingsCommand, DocumentItemsAloneChangeNothingStored) {
    AddSample();
    const SavedRow rows[] = {{"--set 16=1", 0, false, "   4359 Finisher                     1\n", "items 16 belong"}};
    (void)ExpectSavedRows(rows);
}

TEST_F(SettingsCommand, PrinterWideChangesAreSavedAndReadBack) {
    AddSample();
    const SavedRow rows[] = {
        {"--set 8=9 --set 4359=2", 0, true, "   4359 Finisher                     2\n", "items 8 belong"},
        {"--set 4359=1 --set 16=x", 2, false, "   4359 Finisher                     2\n", nullptr},
        {"--set 4359=2 --set 5129=mine --set 5152=ADMINPW", 0, true,
         "   4359 Finisher                     2\n", nullptr},
    };
    const std::string listing = ExpectSavedRows(rows);
    // The user's own item comes back from the user's store; the passcode is kept but
    // neither shown nor stored in clear.
    for (const char* line : {"   5129 Job User ID                  \"mine\"\n",
                             "   5152 Passcode                     ********\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    EXPECT_EQ(listing.find("ADMINPW"), std::string::npos);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, nullptr));
    const std::u16string secret = u"ADMINPW";
    const auto* needle = reinterpret_cast<const char*>(secret.data());
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        DWORD name_needed = 0;
        DWORD type = 0;
        std::vector<BYTE> data(80000);
        DWORD data_needed = 0;
        if (EnumPrinterDataW(printer, i, name, 300, &name_needed, &type, data.data(),
                             static_cast<DWORD>(data.size()), &data_needed) != ERROR_SUCCESS)
            break;
        const std::string bytes(data.begin(), data.begin() + data_needed);
        EXPECT_EQ(bytes.find(needle, 0, secret.size() * 2), std::string::npos);
    }
    ClosePrinter(printer);
}

TEST_F(SettingsCommand, APrinterRecordThatCannotBeReadIsNotSavedOver) {
    AddSample();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, &admin));
    BYTE cut[100] = {};
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterData3"), REG_BINARY, cut, sizeof cut),
              static_cast<DWORD>(ERROR_SUCCESS));
    const Run show = kelv("settings Demo");
    EXPECT_NE(show.out.find("printer data: not readable"), std::string::npos) << show.out;
    EXPECT_EQ(show.status, 1) << "a listing without the printer data is no success";
    const Run set = kelv("settings Demo --set 4359=2");
    EXPECT_EQ(set.status, 1) << set.out;
    EXPECT_EQ(set.out.find("printer data saved"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("cannot be read; it is not saved over"), std::string::npos) << set.out;
    DWORD type = 0, needed = 0;
    BYTE piece[768] = {};
    EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterData3"), &type, piece, sizeof piece, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(needed, sizeof cut) << "the stored record was left as it was";
    ClosePrinter(printer);
}

TEST_F(SettingsCommand, RefusesUnknownPrintersAndBadUse) {
    EXPECT_EQ(kelv("settings Nobody").status, 1);
    EXPECT_EQ(kelv("settings").status, 2);
    // A printer whose model data file is gone from the driver folder.
    AddSample();
    ASSERT_EQ(std::remove((root() + "/c/Windows/System32/spool/drivers/x64/3/KVC5500.DDD").c_str()), 0);
    const Run run = kelv("settings Demo");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("no readable model data file"), std::string::npos) << run.out;
}

}  // namespace
