// Consistency checks on a printer of the sample model: a paper given as a spooler form
// index, a DEVMODE-defined custom size, the finisher-dependent output destination, the
// rule re-check, the secure-print rule, the fit of paper margins and the warnings a
// sheet shows when it opens.
#include "ui/consistency_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/sheet_state.h"
#include "platform/testhooks.h"

#include "settings/constraints/paper_limits.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context_test_support.h"
#include "settings/model/paper_list.h"
#include "settings/services/module_services.h"
#include "settings/storage/paper_margins.h"

namespace kelv::ui {
namespace {

class ConsistencyTest : public settings::testing::PrinterModelTest {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }
    void Open(const std::string& yaml) {
        // The resource module found the way kelvui finds it: its own strings name it.
        CopyBuildFile("kelvui.xrs", "c/kelv");
        CopyBuildFile("kelvrs.xrs", "c/kelv");
        settings::ResetModuleState();
        saved_instance_ = settings::GetModuleInstance();
        instance_ = LoadLibraryExW(u"C:\\kelv\\kelvui.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(instance_, nullptr);
        settings::SetModuleInstance(instance_);
        resources_ = settings::GetResourceModule();
        ASSERT_NE(resources_, nullptr);
        printer_ = AddPrinter("Sample", yaml);
        ASSERT_NE(printer_, nullptr);
        context_ = settings::OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
        d_ = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        p_ = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
        ASSERT_TRUE(settings::FillDefaultSettings(context_, d_, p_, u"Sample"));
    }
    void TearDown() override {
        if (window_ != nullptr) DestroyWindow(window_);
        if (instance_ != nullptr) {
            settings::ResetModuleState();
            settings::SetModuleInstance(saved_instance_);
            FreeLibrary(instance_);
        }
        instance_ = nullptr;
        if (d_ != nullptr) settings::FreeDevmodeBuffer(d_);
        if (p_ != nullptr) GlobalFree(p_);
        if (context_ != nullptr) (void)settings::CloseModelContext(context_);
        PrinterModelTest::TearDown();
    }
    // Each row of a table starts from the defaults; a row of another model opens a new
    // printer of it.
    void Begin(const std::string& yaml) {
        if (context_ != nullptr && yaml == opened_) {
            settings::ClearDevmodeBuffer(d_, 0);
            std::memset(p_, 0, sizeof(settings::PrinterData));
            ASSERT_TRUE(settings::FillDefaultSettings(context_, d_, p_, u"Sample"));
            return;
        }
        if (context_ != nullptr) {
            TearDown();
            d_ = nullptr, p_ = nullptr, context_ = nullptr, resources_ = nullptr, window_ = nullptr;
            SetUp();
        }
        opened_ = yaml;
        Open(yaml);
    }
    LONG Item(settings::DDMID id) {
        LONG v = -999;
        EXPECT_TRUE(settings::ReadItemNumber(id, d_, p_, &v)) << id;
        return v;
    }
    void Set(settings::DDMID id, LONG v) { ASSERT_TRUE(settings::WriteItemNumber(id, d_, p_, v)) << id; }
    void SetText(settings::DDMID id, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(d_, p_, id, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * 2), text.c_str()),
                  settings::kItemDone)
            << id;
    }
    // A sheet of the given flags around a window of its own, as the framework keeps them.
    HWND SheetWindow(uint16_t flags) {
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.sheet_kind = flags;
        page_.sheet = &sheet_;
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(&page_));
        return window_;
    }
    // Printer-wide margins of a paper, in the order a portrait page shows them.
    void StorePrinterMargins(WORD paper, std::vector<LONG> shown) {
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer_);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(
            settings::SetPaperMarginsRotated(printer_, paper, shown.data(), set, settings::kMarginPortrait),
            settings::kMarginOk);
        EXPECT_EQ(settings::SavePaperMarginSet(printer_, set), settings::kMarginOk);
        (void)settings::FreePaperMarginSet(set);
    }
    std::vector<LONG> Margins(WORD paper, BOOL per_user) {
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer_);
        LONG shown[4] = {-1, -1, -1, -1};
        EXPECT_EQ(settings::ResolvePaperMargins(printer_, context_, paper, shown, u"Software\\Kelv\\KV-C5500",
                                                set, per_user, settings::kMarginPortrait),
                  settings::kMarginOk);
        (void)settings::FreePaperMarginSet(set);
        return {shown[0], shown[1], shown[2], shown[3]};
    }
    // The sample model's source with `from` replaced by `to`.
    static std::string SampleWith(const std::string& from, const std::string& to) {
        std::ifstream in(KELV_SAMPLE_MODEL_SOURCE, std::ios::binary);
        std::string yaml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = yaml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) yaml.replace(at, from.size(), to);
        return yaml;
    }
    // The spooler's index of a form (1-based), 0 when the printer has none of that name.
    DWORD FormIndex(const char16_t* name) {
        for (DWORD i = 1; i < 200; ++i) {
            WCHAR* form = settings::GetFormNameByIndex(printer_, i);
            if (form == nullptr) return 0;
            const bool same = std::u16string(form) == name;
            GlobalFree(form);
            if (same) return i;
        }
        return 0;
    }
    std::string opened_;
    HINSTANCE instance_ = nullptr;
    HINSTANCE saved_instance_ = nullptr;
    HINSTANCE resources_ = nullptr;
    HWND window_ = nullptr;
    SheetState sheet_;
    PageRecord page_;
    HANDLE printer_ = nullptr;
    settings::ModelContext* context_ = nullptr;
    settings::DriverDevmode* d_ = nullptr;
    settings::PrinterData* p_ = nullptr;
};

TEST_F(ConsistencyTest, AFormIndexBecomesTheModelPaperOfItsName) {
    Open("");
    const settings::SettingsRef s{context_, d_, p_};
    const DWORD a5 = FormIndex(u"A5");
    ASSERT_NE(a5, 0u);
    Set(8, static_cast<LONG>(a5));
    EXPECT_EQ(ReconcilePaperWithForms(printer_, &s), kReconcileDone);
    EXPECT_EQ(Item(8), 11);  // the model's A5
    // A form that matches no model paper (or no form at all) is reported, the paper kept.
    const DWORD a6 = FormIndex(u"A6");
    for (DWORD index : {a6, 4000u}) {
        if (index == 0) continue;
        Set(8, static_cast<LONG>(index));
        EXPECT_EQ(ReconcilePaperWithForms(printer_, &s), kReconcileNoMatch) << index;
        EXPECT_EQ(Item(8), static_cast<LONG>(index));
    }
    // A DEVMODE that defines its own size keeps it when the printer allows that.
    Set(8, 256);
    Set(6, 4 | 8);
    const int result = ReconcilePaperWithForms(printer_, &s);
    if (settings::IsDevmodeCustomSizeEnabled(d_, p_) != 0) {
        EXPECT_EQ(result, kReconcileDone);
        EXPECT_EQ(Item(8), 256);
    }
    EXPECT_EQ(ReconcilePaperWithForms(printer_, nullptr), kReconcileFailed);
}

TEST_F(ConsistencyTest, TheDestinationFollowsTheFinisherOnlyWhereTheModelSaysSo) {
    Open("");
    // The sample lacks capability bit 40: nothing is recomputed.
    Set(266, 2);
    EXPECT_TRUE(UpdateFinisherDependentSetting(context_, d_, p_));
    EXPECT_EQ(Item(266), 2);
    EXPECT_FALSE(UpdateFinisherDependentSetting(nullptr, d_, p_));
    EXPECT_FALSE(UpdateFinisherDependentSetting(context_, d_, nullptr));
}

TEST_F(ConsistencyTest, AFinisherOfValue15LeavesTheDestination) {
    // The sample with capability bit 40 as well.
    std::ifstream in(KELV_SAMPLE_MODEL_SOURCE, std::ios::binary);
    std::string yaml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = yaml.find("39: [0x00000083");
    ASSERT_NE(at, std::string::npos);
    yaml.replace(at, 15, "39: [0x00000183");
    Open(yaml);
    Set(4359, 15);
    Set(266, 2);
    EXPECT_TRUE(UpdateFinisherDependentSetting(context_, d_, p_));
    EXPECT_EQ(Item(266), 2);
}

// The paper must be one the model knows; a form index becomes the model paper of its
// name. The sample's paper default follows the locale: Letter (1) in the stand-in's U.S.
// locale.
constexpr LONG kDefaultPaper = 1;

TEST_F(ConsistencyTest, ThePaperIsOneTheModelKnows) {
    Open("");
    const DWORD a5 = FormIndex(u"A5"), executive = FormIndex(u"Executive");
    ASSERT_NE(a5, 0u);
    ASSERT_NE(executive, 0u);
    struct Case {
        const char* what;
        int form_check;
        LONG paper;
        LONG expected;
        bool listed;
    };
    const Case cases[] = {
        {"a form index of a model paper", 1, static_cast<LONG>(a5), 11, false},
        {"a form no model paper is named after", 1, static_cast<LONG>(executive), kDefaultPaper, true},
        {"no form of that index", 1, 4000, kDefaultPaper, true},
        {"an unknown paper without the form check", 0, 4000, kDefaultPaper, true},
        {"a model paper without the form check", 0, 11, 11, false},
    };
    const settings::SettingsRef s{context_, d_, p_};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(8, c.paper);
        settings::ChangedList changed;
        EXPECT_EQ(CheckPaperSetting(c.form_check, printer_, &s, &changed), 0);
        EXPECT_EQ(Item(8), c.expected);
        EXPECT_EQ(changed.Contains(8), c.listed);
        EXPECT_EQ(changed.count, c.listed ? 1 : 0);
        settings::ClearIdList(&changed);
    }
    settings::ChangedList changed;
    EXPECT_EQ(CheckPaperSetting(1, printer_, nullptr, &changed), 1);
    EXPECT_EQ(CheckPaperSetting(1, printer_, &s, nullptr), 1);
}

// dmPaperSize 256 with both sides given keeps its size, and the size becomes the stored
// custom size, where the printer lets a DEVMODE define it; else the user-defined paper
// keeps the stored size.
TEST_F(ConsistencyTest, ADevmodeDefinedSizeTakesNoFormCheck) {
    Open("");
    const settings::SettingsRef s{context_, d_, p_};
    for (const LONG allowed : {1, 0}) {
        SCOPED_TRACE(allowed);
        Set(5200, allowed);
        Set(1863, 2100);
        Set(1864, 2970);
        Set(8, 256);
        Set(6, Item(6) | 4 | 8);
        Set(10, 1500);
        Set(9, 2000);
        settings::ChangedList changed;
        EXPECT_EQ(CheckPaperSetting(1, printer_, &s, &changed), 0);
        // The user-defined paper the model offers is kept either way; only a printer that
        // lets a DEVMODE define the size takes the DEVMODE's size into the stored one.
        EXPECT_EQ(Item(8), 256);
        EXPECT_EQ(changed.count, 0);
        EXPECT_EQ(Item(1863), allowed ? 1500 : 2100);
        EXPECT_EQ(Item(1864), allowed ? 2000 : 2970);
        settings::ClearIdList(&changed);
    }
}

// The sample with a secure-print feature (item 334), so that the warning can name it.
std::string SampleWithSecurePrint(const std::string& sample) {
    const std::string feature =
        "  - id: 334\n    name: \"Secure Print\"\n    list_kind: 1\n    default: 1\n    options:\n"
        "      - {name: \"Off\", value: {type: u16, value: 0}}\n"
        "      - {name: \"Locked\", value: {type: u16, value: 1}}\n"
        "      - {name: \"Held\", value: {type: u16, value: 2}}\n";
    std::string yaml = sample;
    const size_t at = yaml.find("  - id: 7                          # orientation");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) yaml.insert(at, feature);
    return yaml;
}

// Secure print (item 334) of 1 or 2 needs a user id; 1 also a passcode of at least the
// printer's minimum length. A broken rule turns it off and names it in the warning.
TEST_F(ConsistencyTest, SecurePrintWithoutItsIdentityIsTurnedOff) {
    struct Case {
        const char* what;
        bool capability46;
        LONG secure;
        const char16_t* user;
        const char16_t* passcode;
        LONG expected;
        int result;
    };
    const Case cases[] = {
        {"2 without a user id", false, 2, u"", u"", 0, kPassReported},
        {"2 with a user id", false, 2, u"alice", u"", 2, kPassNothingToReport},
        {"1 with a short passcode", false, 1, u"alice", u"12", 0, kPassReported},
        {"1 with a passcode of the minimum length", false, 1, u"alice", u"1234", 1, kPassNothingToReport},
        {"1 without a user id", false, 1, u"", u"1234", 0, kPassReported},
        {"off", false, 0, u"", u"", 0, kPassNothingToReport},
        {"a model that leaves the rule to the printer", true, 2, u"", u"", 2, kPassNothingToReport},
    };
    const int32_t options[2] = {0, 0};
    const std::string secure = SampleWithSecurePrint(SampleWith("", ""));
    // Bit 46: bit 14 of the first word of section 39 (bits 32-63).
    const std::string secure46 = SampleWithSecurePrint(SampleWith("39: [0x00000083", "39: [0x00004083"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(c.capability46 ? secure46 : secure);
        Set(334, c.secure);
        SetText(5129, c.user);
        SetText(5130, c.passcode);
        Set(4366, 4);
        WCHAR* text = nullptr;
        EXPECT_EQ(RunConsistencyPass(1, resources_, printer_, context_, d_, nullptr, p_, 711, options, &text),
                  c.result);
        EXPECT_EQ(Item(334), c.expected);
        if (c.result == kPassReported) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text),
                      u"These settings were changed to resolve a conflict:\nSecure Print: Off\n");
        } else {
            EXPECT_EQ(text, nullptr);
        }
        if (text != nullptr) GlobalFree(text);
    }
    WCHAR* text = nullptr;
    EXPECT_EQ(
        RunConsistencyPass(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 711, options, &text),
        kPassFailed);
    EXPECT_EQ(text, nullptr);
}

// The orientation's rules run while it holds the other orientation; it ends as it began,
// whether its value has an option, its rule changes another setting, or its rule list is
// broken.
TEST_F(ConsistencyTest, TheOrientationEndsAsItBegan) {
    const std::string landscape = R"({name: "Landscape", value: {type: i16, value: 2}, icon: 2})";
    // Landscape turns 2-sided printing to the long edge (rule 29 of kind 7, after the model's 28).
    const std::string rule =
        "  - id: 29\n    kind: 7\n    test: {item: 7, code: 1, value: {type: i16, value: 2}}\n"
        "    value: 3\n    tests:\n      - {item: 16, code: 1, value: {type: i16, value: 2}}\n";
    std::string with_rule = SampleWith(
        landscape, R"({name: "Landscape", value: {type: i16, value: 2}, icon: 2, first_ids: [29]})");
    with_rule.replace(with_rule.find("\nimages:"), 0, "\n" + rule);
    const std::string broken = SampleWith(
        landscape, R"({name: "Landscape", value: {type: i16, value: 2}, icon: 2, first_ids: [99]})");
    struct Case {
        const char* what;
        const std::string* yaml;
        LONG orientation;
        int result;
        LONG duplex;
    };
    const std::string sample;
    const Case cases[] = {
        {"portrait", &sample, 1, 0, 1},
        {"landscape", &sample, 2, 0, 1},
        {"a value without an option", &sample, 3, 0, 1},
        {"a rule that changes 2-sided printing", &with_rule, 2, 0, 2},
        {"a rule list naming a rule the model lacks", &broken, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(*c.yaml);
        Set(7, c.orientation);
        const settings::SettingsRef s{context_, d_, p_};
        settings::ChangedList changed;
        EXPECT_EQ(ReapplyItemRules(printer_, &s, &changed, RuleRecheckItems()), c.result);
        EXPECT_EQ(Item(7), c.orientation);
        EXPECT_EQ(Item(16), c.duplex);
        EXPECT_EQ(changed.Contains(16), c.duplex != 1);
        settings::ClearIdList(&changed);
    }
}

// The user-side binding edge, staple and punch positions follow the device-side values.
TEST_F(ConsistencyTest, UserFinishingPositionsFollowTheDevice) {
    Open("");
    Set(7, 1);
    Set(295, 1);
    Set(267, 0);  // writing the user side sets the device side: the device side comes second
    Set(325, 1);  // device edge 1 on a portrait page, one page per sheet: user edge 6
    ASSERT_EQ(Item(267), 0);
    const settings::SettingsRef s{context_, d_, p_};
    settings::ChangedList changed;
    EXPECT_EQ(ReapplyItemRules(printer_, &s, &changed, RuleRecheckItems()), 0);
    EXPECT_EQ(Item(267), 6);
    EXPECT_TRUE(changed.Contains(267));
    EXPECT_FALSE(changed.Contains(320));
    EXPECT_FALSE(changed.Contains(341));
    settings::ClearIdList(&changed);
    // Nothing to change: nothing listed.
    EXPECT_EQ(ReapplyItemRules(printer_, &s, &changed, RuleRecheckItems()), 0);
    EXPECT_EQ(changed.count, 0);
    EXPECT_EQ(ReapplyItemRules(printer_, nullptr, &changed, RuleRecheckItems()), 1);
}

// A margin being edited against A4 (2100 x 2970): the edge and the one across from it
// must leave room on their axis. Stored margins against a proposed user size: user
// paper 262 keeps {10, 20, 30, 40} as a portrait page shows them, which leaves 70 across
// the width and 30 along the length in either orientation.
TEST_F(ConsistencyTest, MarginsMustLeaveRoomOnTheirAxis) {
    Open("");
    StorePrinterMargins(262, {10, 20, 30, 40});
    Set(463, 0);
    SheetWindow(1);
    MessageRecord record{};
    record.window = window_;
    record.context = context_;
    record.devmode = d_;
    record.printer_data = p_;
    struct Case {
        const char* what;
        LONG orientation;
        WORD paper;
        EdgeValues margins;
        int index;
        LONG value;
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"width filled", 1, 9, {{0, 0, 1100, 0}}, 0, 1000, kMarginModeEdit, kMarginsTooLarge},
        {"width with a unit left", 1, 9, {{0, 0, 1100, 0}}, 0, 999, kMarginModeEdit, kMarginsFit},
        {"length filled", 1, 9, {{0, 2000, 0, 0}}, 3, 970, kMarginModeEdit, kMarginsTooLarge},
        {"length with a unit left", 1, 9, {{0, 2000, 0, 0}}, 1, 2969, kMarginModeEdit, kMarginsFit},
        {"landscape edge 0 runs along the length",
         2,
         9,
         {{0, 0, 1100, 0}},
         0,
         1000,
         kMarginModeEdit,
         kMarginsFit},
        {"landscape edge 1 runs across the width",
         2,
         9,
         {{0, 0, 0, 0}},
         1,
         2100,
         kMarginModeEdit,
         kMarginsTooLarge},
        {"a width the stored margins fill", 1, 262, {}, 0, 70, kMarginModeSize, kMarginsTooLarge},
        {"a width wider than them", 1, 262, {}, 0, 71, kMarginModeSize, kMarginsFit},
        {"a length the stored margins fill", 1, 262, {}, 1, 30, kMarginModeSize, kMarginsTooLarge},
        {"a length longer than them", 1, 262, {}, 1, 31, kMarginModeSize, kMarginsFit},
        {"landscape width", 2, 262, {}, 0, 70, kMarginModeSize, kMarginsTooLarge},
        {"landscape length", 2, 262, {}, 1, 31, kMarginModeSize, kMarginsFit},
        {"no such mode", 1, 9, {}, 0, 10, 2, kMarginsCheckFailed},
        {"no such edge", 1, 9, {}, 4, 10, kMarginModeEdit, kMarginsCheckFailed},
        {"a negative edge", 1, 9, {}, -1, 10, kMarginModeEdit, kMarginsCheckFailed},
        {"a size beyond 16 bits", 1, 262, {}, 0, 70000, kMarginModeSize, kMarginsCheckFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(7, c.orientation);
        EXPECT_EQ(CheckMarginsFitPaper(&record, &c.margins, c.paper, c.index, c.value, c.mode), c.expected);
    }
    const EdgeValues none{};
    EXPECT_EQ(CheckMarginsFitPaper(nullptr, &none, 9, 0, 10, kMarginModeEdit), kMarginsCheckFailed);
    EXPECT_EQ(CheckMarginsFitPaper(&record, nullptr, 9, 0, 10, kMarginModeEdit), kMarginsCheckFailed);
}

// When a sheet opens, user papers whose stored margins fill their paper are reset to
// 4.6 mm on every edge and named in the warning. User paper 262 ("Slip", 100 x 148 mm)
// keeps {46, 46, 600, 500} printer-wide: 1100 across a 1000 width.
TEST_F(ConsistencyTest, UserPapersWhoseMarginsFillThemAreReset) {
    const std::u16string line = u"Slip (100 x 148mm) margins: 4.6 mm\n";
    const std::u16string notice = u"These settings were changed to resolve a conflict:\n";
    const std::vector<LONG> stored = {46, 46, 600, 500}, reset = {46, 46, 46, 46};
    struct Case {
        const char* what;
        int window_flags;  // -1: no window
        LONG per_user;     // item 463 before
        int paper_check;
        bool module;
        bool text;
        std::vector<LONG> printer_wide;  // afterwards
        std::vector<LONG> user;          // afterwards, read per user
        LONG per_user_after;
    };
    const Case cases[] = {
        {"no window, margins kept printer-wide", -1, 0, 1, true, false, stored, stored, 0},
        {"no window, margins kept per user", -1, 1, 1, true, true, stored, reset, 1},
        {"no window, no paper check", -1, 1, 0, true, false, stored, stored, 1},
        {"a document sheet resets them for the user", 1, 0, 1, true, true, stored, reset, 1},
        {"the device sheet resets them printer-wide", 0x12, 1, 1, true, true, reset, reset, 0},
        {"a sheet without the paper check", 1, 0, 0, true, false, stored, stored, 0},
        {"without texts the reset still stands", -1, 1, 1, false, false, stored, reset, 1},
    };
    const int32_t options[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin("");
        ASSERT_EQ(settings::ResetUserPaperMargins(printer_, context_, TRUE, u"Software\\Kelv\\KV-C5500"),
                  settings::kMarginOk);
        Set(1863, 2100);
        Set(1864, 2970);
        Set(5889, 1000);
        Set(5909, 1480);
        SetText(5929, u"Slip");
        StorePrinterMargins(262, stored);
        Set(463, c.per_user);
        HWND window = c.window_flags < 0 ? nullptr : SheetWindow(static_cast<uint16_t>(c.window_flags));
        WarningTexts* texts = nullptr;
        EXPECT_TRUE(CollectApplyWarnings(c.module ? resources_ : nullptr, printer_, context_, d_, nullptr, p_,
                                         1, 0, c.paper_check, 711, options, window, &texts));
        if (c.text) {
            ASSERT_NE(texts, nullptr);
            EXPECT_EQ(std::u16string(texts->text[0]), notice + line);
            EXPECT_EQ(texts->text[1], nullptr);
        } else {
            EXPECT_EQ(texts, nullptr);
        }
        EXPECT_EQ(Margins(262, FALSE), c.printer_wide);
        EXPECT_EQ(Margins(262, TRUE), c.user);
        EXPECT_EQ(Item(463), c.per_user_after);
        (void)FreeWarningTexts(&texts);
        if (window_ != nullptr) DestroyWindow(window_);
        window_ = nullptr;
    }
}

// The warning's lines: one per listed paper, in the order of the list, bare, in the
// notice (message 711) or added to a text there is.
TEST_F(ConsistencyTest, MarginWarningLines) {
    Open("");
    Set(5889, 1000);
    Set(5909, 1480);
    SetText(5929, u"Slip");
    const settings::SettingsRef s{context_, d_, p_};
    const std::u16string lines = u"User Defined margins: 4.6 mm\nSlip (100 x 148mm) margins: 4.6 mm\n";
    struct Case {
        const char* what;
        WORD ids[3];
        int message;
        const char16_t* before;  // null: no text yet
        BOOL result;
        std::u16string expected;  // empty: no text
    };
    const Case cases[] = {
        {"bare", {256, 262, 0}, -3, nullptr, TRUE, lines},
        {"in the notice",
         {256, 262, 0},
         711,
         nullptr,
         TRUE,
         u"These settings were changed to resolve a conflict:\n" + lines},
        {"added to a text", {256, 262, 0}, 711, u"Before\n", TRUE, u"Before\n" + lines},
        {"in the order of the list",
         {262, 0, 256},
         -3,
         nullptr,
         TRUE,
         u"Slip (100 x 148mm) margins: 4.6 mm\nUser Defined margins: 4.6 mm\n"},
        {"no paper listed", {0, 0, 0}, 711, nullptr, TRUE, u""},
        {"a paper that is no user paper", {9, 0, 0}, -3, nullptr, FALSE, u""},
        {"a message the module lacks", {262, 0, 0}, 4321, nullptr, FALSE, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORD ids[kMarginPaperCount] = {};
        std::copy(std::begin(c.ids), std::end(c.ids), ids);
        WCHAR* text = nullptr;
        if (c.before != nullptr) {
            text = static_cast<WCHAR*>(GlobalAlloc(GPTR, 16 * sizeof(WCHAR)));
            std::memcpy(text, c.before, (std::char_traits<char16_t>::length(c.before) + 1) * sizeof(WCHAR));
        }
        EXPECT_EQ(BuildPaperMarginWarning(resources_, &s, c.message, ids, &text, c.before != nullptr),
                  c.result);
        if (c.expected.empty()) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), c.expected);
        }
        if (text != nullptr) GlobalFree(text);
    }
}

// The consistency text comes first; the margin lines are added to it; the paper-limit
// warning of a paired-page layout follows as the second text.
TEST_F(ConsistencyTest, TwoWarningsAtMostInTheirOrder) {
    Open(SampleWithSecurePrint(SampleWith("", "")));
    const int32_t options[2] = {0, 0};
    WarningTexts* texts = nullptr;
    // A fresh sheet: the custom size is not given yet (0 x 0) and has no margins to fit.
    Set(463, 1);
    Set(1863, 0);
    Set(1864, 0);
    ASSERT_TRUE(CollectApplyWarnings(resources_, printer_, context_, d_, nullptr, p_, 1, kCheckConsistency, 1,
                                     711, options, nullptr, &texts));
    EXPECT_EQ(texts, nullptr);
    Set(1863, 2100);
    Set(1864, 2970);
    Set(5889, 1000);
    Set(5909, 1480);
    SetText(5929, u"Slip");
    StorePrinterMargins(262, {46, 46, 600, 500});
    Set(463, 1);
    Set(334, 2);
    SetText(5129, u"");
    ASSERT_TRUE(CollectApplyWarnings(resources_, printer_, context_, d_, nullptr, p_, 1, kCheckConsistency, 1,
                                     711, options, nullptr, &texts));
    ASSERT_NE(texts, nullptr);
    // One notice: the margin lines are added to the end of the consistency text.
    EXPECT_EQ(std::u16string(texts->text[0]),
              u"These settings were changed to resolve a conflict:\nSecure Print: Off\n"
              u"Slip (100 x 148mm) margins: 4.6 mm\n");
    EXPECT_EQ(texts->text[1], nullptr);
    EXPECT_TRUE(FreeWarningTexts(&texts));
    // Nothing changed and no paper to reset: no texts, no pair.
    ASSERT_TRUE(CollectApplyWarnings(resources_, printer_, context_, d_, nullptr, p_, 1, kCheckConsistency, 1,
                                     711, options, nullptr, &texts));
    EXPECT_EQ(texts, nullptr);
    EXPECT_FALSE(CollectApplyWarnings(resources_, printer_, context_, d_, nullptr, p_, 1, 0, 1, 711, options,
                                      nullptr, nullptr));
}

// The secure-print sample with the items of poster printing named (output size 262,
// pages 296, zoom 1281 and its ratio 263) and user paper 262 a paper of item 8.
std::string PosterSample(const std::string& secure_sample) {
    const std::string features =
        "  - id: 262\n    name: \"Output Size\"\n    list_kind: 1\n    default: 1\n    options:\n"
        "      - {name: \"Same as Paper Size\", value: {type: u16, value: 267}}\n"
        "  - id: 296\n    name: \"Poster\"\n    list_kind: 1\n    default: 1\n    options:\n"
        "      - {name: \"1 x 1\", value: {type: u16, value: 0x0101}}\n"
        "      - {name: \"1 x 2\", value: {type: u16, value: 0x0102}}\n"
        "  - id: 1281\n    name: \"Zoom\"\n    list_kind: 1\n    default: 1\n    options:\n"
        "      - {name: \"Off\", value: {type: onoff, value: 0}}\n"
        "      - {name: \"On\", value: {type: onoff, value: 1}}\n"
        "  - id: 263\n    name: \"Zoom Ratio\"\n    list_kind: 1\n    default: 1\n    options:\n"
        "      - {name: \"100 %\", value: {type: u16, value: 100}}\n";
    std::string yaml = secure_sample;
    yaml.insert(yaml.find("  - id: 7                          # orientation"), features);
    const std::string legal =
        R"(      - {name: "Legal", target_kind: 10, target_id: 5, value: {type: i16, value: 5}}
)";
    yaml.insert(yaml.find(legal) + legal.size(),
                R"(      - {name: "Slot 1", target_kind: 10, target_id: 262, value: {type: i16, value: 262}}
)");
    return yaml;
}

// Poster printing (item 321 = 1) of user paper 262 (A4 size) onto itself: one page
// across and down (item 296 = 0x0101) at more than 100 % cannot fit (too large); two
// down at 30 % leaves the paper mostly empty (too small). The warning names the related
// items; it is the first text alone, the second after a consistency text.
TEST_F(ConsistencyTest, ThePaperLimitWarningOfPosterPages) {
    const std::string yaml = PosterSample(SampleWithSecurePrint(SampleWith("", "")));
    const int32_t options[2] = {0, 0};
    const std::u16string large = u"The image is too large for the paper with these settings:\n";
    const std::u16string small = u"The image is too small for the paper with these settings:\n";
    struct Case {
        const char* what;
        LONG pages;
        LONG zoom;
        LONG secure;  // 2 without a user id: a consistency text comes first
        int result;
        const std::u16string* head;
        const char16_t* pages_line;
    };
    const Case cases[] = {
        {"fits", 0x0101, 100, 0, kLimitNoConflict, nullptr, nullptr},
        {"too large", 0x0101, 101, 0, kLimitWarningMade, &large, u"Poster: 1 x 1\n"},
        {"too small", 0x0102, 30, 0, kLimitWarningMade, &small, u"Poster: 1 x 2\n"},
        {"too large after a repair", 0x0101, 101, 2, kLimitWarningMade, &large, u"Poster: 1 x 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(yaml);
        for (const auto& [item, value] : std::vector<std::pair<settings::DDMID, LONG>>{
                 {8, 262}, {262, 267}, {5889, 2100}, {5909, 2970}, {1281, 1}, {321, 1}})
            Set(item, value);
        Set(296, c.pages);
        Set(263, c.zoom);
        Set(334, c.secure);
        WCHAR* text = nullptr;
        EXPECT_EQ(CheckPaperLimitWarning(resources_, printer_, context_, d_, p_, options, &text), c.result);
        if (text != nullptr) GlobalFree(text);
        WarningTexts* texts = nullptr;
        ASSERT_TRUE(CollectApplyWarnings(resources_, printer_, context_, d_, nullptr, p_, 0,
                                         kCheckConsistency | kCheckPaperLimits, 0, 711, options, nullptr,
                                         &texts));
        EXPECT_EQ(Item(8), 262);
        if (c.head == nullptr) {
            EXPECT_EQ(texts, nullptr);
            continue;
        }
        ASSERT_NE(texts, nullptr);
        const WCHAR* warning = texts->text[c.secure != 0 ? 1 : 0];
        ASSERT_NE(warning, nullptr);
        const std::u16string got(warning);
        EXPECT_EQ(got.substr(0, c.head->size()), *c.head);
        EXPECT_NE(got.find(c.pages_line), std::u16string::npos);
        EXPECT_NE(got.find(u"Output Size: Same as Paper Size\n"), std::u16string::npos);
        EXPECT_NE(got.find(u"Zoom: On\n"), std::u16string::npos);
        if (c.secure != 0) {
            EXPECT_EQ(std::u16string(texts->text[0]),
                      u"These settings were changed to resolve a conflict:\nSecure Print: Off\n");
        } else {
            EXPECT_EQ(texts->text[1], nullptr);
        }
        (void)FreeWarningTexts(&texts);
    }
}

TEST(WarningTexts, TwoTextsAtMost) {
    auto* texts = static_cast<WarningTexts*>(GlobalAlloc(GPTR, sizeof(WarningTexts)));
    ASSERT_NE(texts, nullptr);
    texts->text[0] = static_cast<WCHAR*>(GlobalAlloc(GPTR, 4 * sizeof(WCHAR)));
    texts->text[0][0] = u'w';
    int status = -1;
    EXPECT_EQ(GetWarningText(texts, 0, &status), texts->text[0]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(GetWarningText(texts, 1, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(GetWarningText(texts, 2, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(GetWarningText(nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(FreeWarningTexts(&texts));
    EXPECT_EQ(texts, nullptr);
    EXPECT_FALSE(FreeWarningTexts(nullptr));
}

}  // namespace
}  // namespace kelv::ui
