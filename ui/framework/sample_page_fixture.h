// Test support of the dialog framework: a page window of a printer of the sample model,
// with its sheet, its page record holding the defaults and a message record for it.
#pragma once

#include "framework/dispatch.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"

namespace kelv::ui::testing {

class SamplePageTest : public SampleModelTest {
  protected:
    void SetUp() override {
        SampleModelTest::SetUp();
        Open(ModelSource());
        sheet_.printer = printer_;
        sheet_.context = context_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
        ASSERT_TRUE(FillMessageRecord(&record_, window_, nullptr, 1, 0, kFrameModalDialog));
    }
    void TearDown() override {
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
        (void)FreePageRecord(&page_);
        SampleModelTest::TearDown();
    }
    // The model of the printer: the sample model itself unless a test edits it.
    virtual std::string ModelSource() { return ""; }
    settings::DriverDevmode* Devmode() { return page_->current.devmode; }
    settings::PrinterData* PrinterRecord() { return page_->current.printer_data; }
    // Writes a setting of the page's current settings in the item's own type.
    void SetCurrent(uint16_t setting, uint64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(setting, Devmode(), PrinterRecord(), &type, &size, &slot),
                  settings::kItemDone);
        ASSERT_EQ(settings::SetItemValue(setting, Devmode(), PrinterRecord(), type, size, &value),
                  settings::kItemDone);
    }

    SheetState sheet_;
    PageRecord* page_ = nullptr;
    HWND window_ = nullptr;
    MessageRecord record_{};
};

}  // namespace kelv::ui::testing
