// Test support of the dialog framework: printers of the sample model, whole or edited,
// with a settings snapshot of their defaults.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "framework/page_records.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/services/module_services.h"

namespace kelv::ui::testing {

// Reads the file as raw bytes, so line ends stay as stored. A file that can't be opened gives an
// empty string, not a test failure.
inline std::string SampleModel() {
    std::ifstream in(KELV_SAMPLE_MODEL_SOURCE, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `from` replaced once by `to`.
inline std::string Edited(std::string yaml, const std::string& from, const std::string& to) {
    const size_t at = yaml.find(from);
    // ASSERT_NE can't be used in a function that returns a value, so the test goes on after a
    // miss. The check below then keeps npos out of replace, which would throw, and the text comes
    // back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) yaml.replace(at, from.size(), to);
    return yaml;
}

class SampleModelTest : public settings::testing::PrinterModelTest {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }
    // Closes the previous model first, so one test can open several in turn. The counter gives
    // each printer its own name: Sample1, then Sample2. A failed ASSERT leaves only this method,
    // not the calling test.
    void Open(const std::string& yaml) {
        Close();
        printer_ = AddPrinter("Sample" + std::to_string(++printers_), yaml);
        ASSERT_NE(printer_, nullptr);
        context_ = settings::OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(InitSettingsSnapshot(&snapshot_));
        ASSERT_TRUE(
            settings::FillDefaultSettings(context_, snapshot_.devmode, snapshot_.printer_data, u"Sample"));
    }
    void Close() {
        if (context_ != nullptr) (void)settings::CloseModelContext(context_);
        // Cleared so that a second Close, from the next Open or from TearDown, doesn't close the
        // same context twice.
        context_ = nullptr;
        (void)FreeSettingsSnapshot(&snapshot_);
    }
    void TearDown() override {
        // The context goes before the base fixture closes the printer it was opened on.
        Close();
        PrinterModelTest::TearDown();
    }
    // Reads the item first only to learn its type and size, which the write then passes on; the
    // old value in slot is dropped.
    void Set(uint16_t setting, uint64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(
            settings::GetItemValue(setting, snapshot_.devmode, snapshot_.printer_data, &type, &size, &slot),
            settings::kItemDone);
        ASSERT_EQ(
            settings::SetItemValue(setting, snapshot_.devmode, snapshot_.printer_data, type, size, &value),
            settings::kItemDone);
    }

    HANDLE printer_ = nullptr;  // closed by the fixture
    settings::ModelContext* context_ = nullptr;
    SettingsSnapshot snapshot_;
    int printers_ = 0;
};

}  // namespace kelv::ui::testing
