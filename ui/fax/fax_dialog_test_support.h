// The fax dialog tests' sheet: the fax printer of fax_test_support.h with the resource
// module loaded, the common controls registered and a sheet state of an editable fax
// sheet over a window table of the one window under test.
#pragma once

#include "fax_test_support.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "win/commctrl.h"

namespace kelv::ui {

class FaxDialogTest : public FaxPrinterTest {
  protected:
    // Called by a case's SetUp with the window whose table the sheet holds.
    void OpenSheet(const WndInfo* window) {
        LoadResourceModule();
        if (HasFatalFailure()) return;
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 4;
        const WndInfo* list[] = {window};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
    }
    void CloseSheet() {
        if (table_ != nullptr) (void)FreeWindowTable(table_);
        table_ = nullptr;
        FreeResourceModule();
    }
    SheetState sheet_;
    WindowTable* table_ = nullptr;
};

}  // namespace kelv::ui
