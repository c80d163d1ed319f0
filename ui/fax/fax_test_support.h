// The fax tests' printer: a printer of the sample model (or of the test's own model
// source), its model context and its default settings, with helpers that set and read
// one item.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"

namespace kelv::ui {

class FaxPrinterTest : public settings::testing::PrinterModelTest {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }
    // The printer's model source: empty for the sample model as built.
    virtual std::string ModelSource() { return ""; }
    void SetUp() override {
        PrinterModelTest::SetUp();
        const std::string model = ModelSource();
        if (HasFatalFailure()) return;
        printer_ = AddPrinter("Fax", model);
        ASSERT_NE(printer_, nullptr);
        context_ = settings::OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
        d_ = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        p_ = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
        ASSERT_TRUE(settings::FillDefaultSettings(context_, d_, p_, u"Fax"));
    }
    void TearDown() override {
        if (d_ != nullptr) settings::FreeDevmodeBuffer(d_);
        if (p_ != nullptr) GlobalFree(p_);
        if (context_ != nullptr) (void)settings::CloseModelContext(context_);
        PrinterModelTest::TearDown();
    }
    void Set(settings::DDMID id, LONG value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(id, d_, p_, &type, &size, &slot), settings::kItemDone) << id;
        ASSERT_EQ(settings::SetItemValueDirect(d_, p_, id, type, size, static_cast<uint64_t>(value)),
                  settings::kItemDone)
            << id;
    }
    LONG Get(settings::DDMID id) {
        LONG v = -1;
        EXPECT_TRUE(settings::ReadItemNumber(id, d_, p_, &v));
        return v;
    }
    // The module's own strings name the resource module beside it: both files go into
    // the printer's driver folder, and the module's becomes the module instance.
    void LoadResourceModule() {
        for (const char* f : {"kelvui.xrs", "kelvrs.xrs"})
            WriteHostFile(std::string("c/kelvui/") + f, kelv::testing::ReadWholeFile(BuildOut() + "/" + f));
        settings::ResetModuleState();
        self_ = LoadLibraryExW(u"C:\\kelvui\\kelvui.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(self_, nullptr);
        settings::SetModuleInstance(self_);
        ASSERT_NE(settings::GetResourceModule(), nullptr);
    }
    void FreeResourceModule() {
        settings::ResetModuleState();
        if (self_ != nullptr) FreeLibrary(self_);
        self_ = nullptr;
    }
    HMODULE self_ = nullptr;
    HANDLE printer_ = nullptr;
    settings::ModelContext* context_ = nullptr;
    settings::DriverDevmode* d_ = nullptr;
    settings::PrinterData* p_ = nullptr;
};

}  // namespace kelv::ui
