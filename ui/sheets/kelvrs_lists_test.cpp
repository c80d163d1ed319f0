// Every list box of kelvrs shows whole rows: each dialog template of the module is made
// into a window by the stand-in, its owner-drawn lists measured as the framework measures
// them, and a list filled past its height ends with its last whole row, no row cut, in
// about the height its template gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "testing/kelvrs_templates.h"
#include "user/dialog_template.h"
#include "win/commctrl.h"
#include "win/windows.h"

namespace kelv::ui {
namespace {

// Answers the lists' measuring as the framework's windows do; nothing else.
INT_PTR CALLBACK MeasuringProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_MEASUREITEM) return FALSE;
    reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight =
        static_cast<UINT>(GetListItemHeight(dialog, static_cast<int32_t>(wparam)));
    return TRUE;
}

class KelvrsListsTest : public kelv::testing::KelvrsTemplatesTest {};

TEST_F(KelvrsListsTest, EveryListShowsWholeRows) {
    InitCommonControls();
    HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    int lists = 0;
    std::vector<std::string> cut;
    for (UINT id = 1; id < 0x10000; ++id) {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG);
        if (found == nullptr) continue;
        platform::user::DialogTemplate dialog;
        ASSERT_TRUE(Load(static_cast<uint16_t>(id), &dialog)) << "template " << id;
        const auto* bytes = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module_, found)));
        HWND window = CreateDialogIndirectParamW(nullptr, bytes, owner, MeasuringProc, 0);
        ASSERT_NE(window, nullptr) << "template " << id;
        for (const platform::user::DialogItem& item : dialog.items) {
            if (!kelv::testing::IsClass(item, 0x83)) continue;
            ++lists;
            HWND list = GetDlgItem(window, static_cast<int>(item.id));
            ASSERT_NE(list, nullptr) << "template " << id << " list " << item.id;
            // Filled past its height, as a list of many settings or papers is.
            for (int row = 0; row < 60; ++row)
                SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Row"));
            const int row_height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
            RECT client{}, first{};
            GetClientRect(list, &client);
            ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)), LB_ERR);
            // The rows start below the list's inner border and end above it.
            const int rows_room = client.bottom - 2 * first.top;
            ASSERT_GT(row_height, 0);
            const std::string name = "template " + std::to_string(id) + " list " + std::to_string(item.id) + ": ";
            if (rows_room % row_height != 0)
                cut.push_back(name + std::to_string(rows_room) + " pixels for rows of " + std::to_string(row_height));
            // The template is drawn to the rows the list shows: trimming them whole takes
            // less than half a row from it.
            RECT drawn{0, 0, 0, item.cy}, shown{};
            MapDialogRect(window, &drawn);
            GetWindowRect(list, &shown);
            if (2 * (drawn.bottom - (shown.bottom - shown.top)) >= row_height)
                cut.push_back(name + std::to_string(drawn.bottom) + " pixels in the template, " +
                              std::to_string(shown.bottom - shown.top) + " shown");
        }
        DestroyWindow(window);
    }
    DestroyWindow(owner);
    EXPECT_GT(lists, 10);
    EXPECT_TRUE(cut.empty()) << [&] {
        std::string all;
        for (const std::string& line : cut) all += line + "\n";
        return all;
    }();
}

}  // namespace
}  // namespace kelv::ui
