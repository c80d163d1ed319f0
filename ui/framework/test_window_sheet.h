// Test support: a sheet with one window of a test table, the window's page record in its
// DWLP_USER slot, its message record filled and its controls' option lists loaded from a
// test builder. Child controls are added by id and class.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "settings/model/model_context_test_support.h"

namespace kelv::ui::testing {

struct TestWindowSheet {
    SheetState sheet;
    WindowTable* table = nullptr;
    SettingsSnapshot source;
    PageRecord* page = nullptr;
    HWND window = nullptr;
    MessageRecord record = {};
    const WndInfo* info = nullptr;

    void Open(const WndInfo* window_info, settings::ModelContext* context, OptionListBuilder builder) {
        info = window_info;
        SetOptionListBuilderForTest(builder);
        const WndInfo* list[] = {info};
        table = CreateWindowTable(list, 1);
        ASSERT_NE(table, nullptr);
        sheet.window_table = table;
        sheet.context = context;
        sheet.editable = 1;
        ASSERT_TRUE(InitSettingsSnapshot(&source));
        page = CreatePageRecord(nullptr, &sheet, &source, nullptr);
        ASSERT_NE(page, nullptr);
        window = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
        ASSERT_TRUE(FillMessageRecord(&record, window, nullptr, static_cast<int32_t>(info->number), 0, 1));
    }
    void AddChild(int id, const char16_t* cls, const char16_t* text, DWORD style = 0) {
        ASSERT_NE(CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 80, 12, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr),
                  nullptr);
    }
    // Option lists and control states, then the bound values and what each control shows.
    void Load() {
        ASSERT_TRUE(LoadWindowOptionLists(window, &record, page, info->table->controls, info->table->count));
        Reload();
    }
    void Reload() {
        ASSERT_TRUE(ReadBindingValues(&record, info->table->controls, info->table->count));
        ASSERT_TRUE(SyncControlSelections(&record, info->table->controls, info->table->count));
    }
    void Close() {
        if (page == nullptr) return;
        ReleaseWindowCaches(&record, info->table->controls, info->table->count);
        (void)RequestControlRefresh(&record, 0, nullptr, nullptr);  // frees a changed list
        SetOptionListBuilderForTest(nullptr);
        SetWindowLongPtrW(window, DWLP_USER, 0);
        DestroyWindow(window);
        EXPECT_TRUE(FreePageRecord(&page));
        EXPECT_TRUE(FreeSettingsSnapshot(&source));
        EXPECT_TRUE(FreeWindowTable(table));
        page = nullptr;
    }
    std::u16string Text(int id) const {
        WCHAR text[300] = {};
        GetDlgItemTextW(window, id, text, 300);
        return text;
    }
};

// A test with the resource strings it installs and a printer of a small compiled model.
class ModelSheetTest : public ResourceStringsTestOn<settings::testing::PrinterModelTest> {
  protected:
    using Base = ResourceStringsTestOn<settings::testing::PrinterModelTest>;
    void TearDown() override {
        context_.reset();
        Base::TearDown();
    }
    // Adds printer `name` of the model source and opens its model context.
    void OpenModel(const std::string& name, const std::string& yaml) {
        printer_ = AddPrinter(name, yaml);
        context_.reset(settings::OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
    }

    HANDLE printer_ = nullptr;
    settings::testing::ContextPtr context_;
};

}  // namespace kelv::ui::testing
