// A property sheet of four pages opened through compstui: every page shown once by a
// script and the sheet confirmed with OK, each page with ten controls and the second
// with a report list view of icons (aim: < 20 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "win/compstui.h"
#include "win/gdi.h"

namespace {

// Opens and confirms a whole property sheet in each iteration, with a window script standing in
// for the user. The benchmark builds two dialog templates in memory, one plain and one with a list
// view, and an icon; these are globals because the callbacks get no pointer to them.
// CommonPropertySheetUIW calls Callee, which adds four pages, and PageProc fills the list when its
// page is initialised. Templates and icon must therefore last until the final sheet has closed.
std::vector<uint32_t> PageTemplate(bool with_list) {
    std::vector<uint8_t> b;
    // Little-endian, low byte first: 0x1234 is stored as 34 12.
    auto word = [&](uint16_t w) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(static_cast<uint16_t>(d));
        word(static_cast<uint16_t>(d >> 16));
    };
    auto text = [&](const std::u16string& t) {
        for (char16_t c : t) word(c);
        word(0);
    };
    // The extended dialog template starts with version 1 and signature 0xFFFF, which tell it from
    // the older format.
    word(1), word(0xFFFF), dword(0), dword(0);
    dword(WS_CHILD | DS_CONTROL | DS_SETFONT);
    // The first number is the item count and must match the ten rounds of the loop below.
    word(10), word(0), word(0), word(220), word(140), word(0), word(0);
    text(u"Page");
    // These font fields belong here because DS_SETFONT is set; without that style they would be
    // read as the first item.
    word(8), word(400), b.push_back(0), b.push_back(1);
    text(u"MS Shell Dlg");
    // Each item must start on a 4-byte boundary, hence the padding before its first field.
    for (int i = 0; i < 10; ++i) {
        while (b.size() % 4) b.push_back(0);
        dword(0), dword(0);
        const bool list = with_list && i == 0;
        dword((list ? 0x9 : (i % 2 ? BS_AUTOCHECKBOX | WS_TABSTOP : SS_LEFT)) | WS_CHILD | WS_VISIBLE);
        word(8), word(static_cast<uint16_t>(list ? 8 : 8 + i * 12)), word(list ? 200 : 90), word(list ? 60 : 10);
        dword(static_cast<DWORD>(100 + i));
        if (list) {
            text(u"SysListView32");
        } else {
            // 0xFFFF announces a class atom instead of a name: 0x80 is a button, 0x82 a static
            // text.
            word(0xFFFF), word(i % 2 ? 0x80 : 0x82);
        }
        text(list ? u"" : u"Item");
        word(0);
    }
    // Words of 32 bits give the alignment a template needs. The size rounds up, so 5 bytes take 2
    // words and the tail stays zero.
    std::vector<uint32_t> aligned((b.size() + 3) / 4);
    std::memcpy(aligned.data(), b.data(), b.size());
    return aligned;
}

HICON g_icon = nullptr;
std::vector<uint32_t> g_pages[2];

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    if (HWND list = GetDlgItem(page, 100); list != nullptr && GetClassLongPtrW(list, GCL_STYLE) != 0) {
        HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 3, 0);
        // Index -1 appends a copy of the icon, so g_icon can serve every sheet. It becomes image
        // 0, which the items below use through their zeroed iImage.
        ImageList_ReplaceIcon(images, -1, g_icon);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.cx = 150;
        c.pszText = const_cast<LPWSTR>(u"Name");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
        for (int i = 0; i < 8; ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = i;
            item.pszText = const_cast<LPWSTR>(u"Recipient");
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    return TRUE;
}

LONG CALLBACK Callee(PPROPSHEETUI_INFO info, LPARAM) {
    // Only the init call adds pages; other reasons just report success.
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    for (int i = 0; i < 4; ++i) {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_DLGINDIRECT;
        // PSP_DLGINDIRECT makes this a pointer to the template in memory, not a resource name.
        // Only the second page, i = 1, gets the list.
        page.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(g_pages[i == 1 ? 1 : 0].data());
        page.pfnDlgProc = PageProc;
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                              reinterpret_cast<LPARAM>(CreatePropertySheetPageW(&page)), 0);
    }
    return 1;
}

void BM_FourPageSheetThroughCompstui(benchmark::State& state) {
    g_pages[0] = PageTemplate(false);
    g_pages[1] = PageTemplate(true);
    // The mask has 1 bit per pixel: 2 bytes a row times 16 rows is 32.
    std::vector<BYTE> mask(32, 0), colour(16 * 16 * 4, 0x80);
    g_icon = CreateIcon(nullptr, 16, 16, 1, 32, mask.data(), colour.data());
    for (auto _ : state) {
        std::string error;
        // Loaded anew for each sheet and cleared after it, so no step is left over for the next.
        // Both are part of the measured time.
        kelv::testhooks::LoadWindowScript("dialog sheet\nchoose 12320 #1\nchoose 12320 #2\nchoose 12320 #3\nclick 1\n",
                                          &error);
        DWORD result = 0;
        benchmark::DoNotOptimize(CommonPropertySheetUIW(nullptr, Callee, 0, &result));
        kelv::testhooks::ClearWindowScripts();
    }
    DestroyIcon(g_icon);
}
BENCHMARK(BM_FourPageSheetThroughCompstui)->Unit(benchmark::kMillisecond);

}  // namespace
