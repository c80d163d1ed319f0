// The fax dialog tests' sheet: the fax printer of fax_test_support.h with the resource
// module loaded, the common controls registered and a sheet state of an editable fax
// sheet over a window table of the windows under test.
#pragma once

#include <initializer_list>
#include <vector>

#include "fax_test_support.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "win/commctrl.h"

namespace kelv::ui {

class FaxDialogTest : public FaxPrinterTest {
  protected:
    // Called by a case's SetUp with the windows whose tables the sheet holds.
    void OpenSheet(std::initializer_list<const WndInfo*> windows) {
        LoadResourceModule();
        if (HasFatalFailure()) return;
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 4;
        const std::vector<const WndInfo*> list(windows);
        table_ = CreateWindowTable(list.data(), static_cast<uint32_t>(list.size()));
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
