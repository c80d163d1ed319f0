// Consistency checks on a printer of the sample model: a paper given as a spooler form
// index, a DEVMODE-defined custom size, and the finisher-dependent output destination.
#include "ui/consistency_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context_test_support.h"
#include "settings/model/paper_list.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

class ConsistencyTest : public settings::testing::PrinterModelTest {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }
    void Open(const std::string& yaml) {
        printer_ = AddPrinter("Sample", yaml);
        ASSERT_NE(printer_, nullptr);
        context_ = settings::OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
        d_ = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        p_ = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
        ASSERT_TRUE(settings::FillDefaultSettings(context_, d_, p_, u"Sample"));
    }
    void TearDown() override {
        if (d_ != nullptr) settings::FreeDevmodeBuffer(d_);
        if (p_ != nullptr) GlobalFree(p_);
        if (context_ != nullptr) (void)settings::CloseModelContext(context_);
        PrinterModelTest::TearDown();
    }
    LONG Item(settings::DDMID id) {
        LONG v = -999;
        EXPECT_TRUE(settings::ReadItemNumber(id, d_, p_, &v)) << id;
        return v;
    }
    void Set(settings::DDMID id, LONG v) { ASSERT_TRUE(settings::WriteItemNumber(id, d_, p_, v)) << id; }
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

}  // namespace
}  // namespace kelv::ui
