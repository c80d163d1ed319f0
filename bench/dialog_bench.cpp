// A 40-control dialog made from a template in memory, driven by a script that presses
// OK, and destroyed: the whole life of a page as the windowing runs it (aim: < 5 ms).
// A thousand strings looked up in the driver's resource module, thousands of entries
// (aim: < 1 ms).
// The windowing stand-in's four test pages (templates of samples/kelvsample.xrs) in a sheet
// opened through compstui, each page shown, painted and pictured with its frame and
// title bar (aim: < 30 ms a page).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program_folder.h"
#include "platform/testhooks.h"
#include "win/compstui.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/user.h"

namespace {

// Times three jobs: running a dialog from a template in memory, paging through a property sheet,
// and looking up strings in a resource module. FortyControls writes the template field by field,
// and BM_CreateScriptOkDestroy runs it modally with a window script loaded beforehand. The sheet
// benchmark hands SampleCallee to CommonPropertySheetUIW; that callback adds pages run by
// SamplePage, which posts itself a message to take a picture. The callbacks share g_sample and
// g_pictured with the benchmark, so the module is loaded and the count cleared before the timed
// loop.
std::vector<uint32_t> FortyControls() {
    std::vector<uint8_t> b;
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
    // Version 1 followed by 0xFFFF marks an extended template, in which the help id and extended
    // style come before the style, both here and in each control.
    word(1);
    word(0xFFFF);
    dword(0);
    dword(0);
    // DS_SETFONT obliges the template to carry size, weight, italic, charset and face name after
    // the title; without them the first control would be read from the wrong offset.
    dword(WS_POPUP | WS_CAPTION | DS_SETFONT);
    // Must equal the number of passes of the loop that writes the controls.
    word(40);
    word(0), word(0), word(300), word(260);
    word(0), word(0);
    text(u"Paper");
    word(8), word(400), b.push_back(0), b.push_back(1);
    text(u"MS Shell Dlg");
    // Ordinals of the predefined classes static, button, edit, combo box and list box. The order
    // must match styles, because i % 5 indexes both arrays.
    const uint16_t kinds[] = {0x82, 0x80, 0x81, 0x85, 0x83};
    const DWORD styles[] = {SS_LEFT, BS_AUTOCHECKBOX | WS_TABSTOP, WS_TABSTOP | ES_AUTOHSCROLL,
                            CBS_DROPDOWNLIST | WS_TABSTOP, LBS_NOTIFY | WS_TABSTOP};
    for (int i = 0; i < 40; ++i) {
        while (b.size() % 4) b.push_back(0);
        // The last control would be a list box (39 % 5 = 4) but becomes the default button with
        // the id IDOK; the others get ids 100 to 138.
        const bool ok = i == 39;
        dword(0), dword(0);
        dword((ok ? BS_DEFPUSHBUTTON | WS_TABSTOP : styles[i % 5]) | WS_CHILD | WS_VISIBLE);
        // Four columns 70 units apart and ten rows 24 apart: control 39 lands at x = 4 + 3 * 70 =
        // 214 and y = 4 + 9 * 24 = 220, inside the 300 by 260 dialog.
        word(static_cast<uint16_t>(4 + (i % 4) * 70)), word(static_cast<uint16_t>(4 + (i / 4) * 24));
        word(64), word(ok ? 14 : 12);
        dword(ok ? IDOK : static_cast<DWORD>(100 + i));
        word(0xFFFF), word(ok ? 0x80 : kinds[i % 5]);
        text(ok ? u"OK" : u"Item");
        word(0);
    }
    // Control records must start on DWORD boundaries in memory. The padding was counted from the
    // start of b, so it holds only if the copy starts aligned too, which uint32_t storage ensures.
    // Rounding up keeps an odd tail: 10 bytes take 3 elements.
    std::vector<uint32_t> aligned((b.size() + 3) / 4);
    std::memcpy(aligned.data(), b.data(), b.size());
    return aligned;
}

void BM_CreateScriptOkDestroy(benchmark::State& state) {
    const std::vector<uint32_t> t = FortyControls();
    for (auto _ : state) {
        std::string error;
        // Has to come before the modal call, which returns only after EndDialog. The script's
        // "click 1" names IDOK, whose value is 1.
        kelv::testhooks::LoadWindowScript("dialog any\n click 1\n", &error);
        const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.data()), nullptr,
                                                  [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                                      if (m == WM_COMMAND && LOWORD(w) == IDOK) EndDialog(d, IDOK);
                                                      return m == WM_INITDIALOG;
                                                  },
                                                  0);
        benchmark::DoNotOptimize(r);
        kelv::testhooks::ClearWindowScripts();
    }
}
BENCHMARK(BM_CreateScriptOkDestroy)->Unit(benchmark::kMillisecond);

// The test pages' templates (resource ids 9901-9904 of kelvsample.xrs).
constexpr int kSamplePages[] = {9901, 9902, 9903, 9904};
constexpr UINT kPicture = WM_APP + 1;
// SampleCallee gives this module to each page as the home of its template, so it must stay loaded
// while the sheet is open.
HMODULE g_sample = nullptr;
size_t g_pictured = 0;

// PSN_SETACTIVE arrives before the page is visible, so the picture waits for a posted message. It
// is taken of the parent, the sheet, and counted only if it holds pixels.
INT_PTR CALLBACK SamplePage(HWND page, UINT message, WPARAM, LPARAM lparam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == PSN_SETACTIVE) {
        PostMessageW(page, kPicture, 0, 0);  // once the page is shown
        return TRUE;
    }
    if (message == kPicture) {
        int width = 0, height = 0;
        g_pictured += kelv::testhooks::SnapshotWindowPixels(GetParent(page), &width, &height).size() > 0;
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

LONG CALLBACK SampleCallee(PPROPSHEETUI_INFO info, LPARAM) {
    // Pages are added for the INIT reason alone; adding them on other calls would repeat them.
    // Their order follows kSamplePages, which the script's page indexes rely on.
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    for (int id : kSamplePages) {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.hInstance = reinterpret_cast<HINSTANCE>(g_sample);
        page.pszTemplate = MAKEINTRESOURCEW(id);
        page.pfnDlgProc = SamplePage;
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                              reinterpret_cast<LPARAM>(CreatePropertySheetPageW(&page)), 0);
    }
    return 1;
}

void BM_SampleSheetPagesPaintedAndPictured(benchmark::State& state) {
    // The sample's resources are loaded from a root of the benchmark's own.
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("kelv-dialog-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root / "c/Windows/System32");
    std::filesystem::copy_file(kelv::bench::ProgramFolder() + "/samples/kelvsample.xrs",
                               root / "c/Windows/System32/kelvsample.xrs",
                               std::filesystem::copy_options::overwrite_existing);
    kelv::testhooks::SetRoot(root.string());
    g_sample = LoadLibraryExW(u"C:\\Windows\\System32\\kelvsample.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (g_sample == nullptr) {
        state.SkipWithError("samples/kelvsample.xrs cannot be loaded");
        return;
    }
    // The benchmark library may call this function several times with growing iteration counts, so
    // earlier pictures must not enter the rate. Ten iterations that picture four pages each leave
    // 40 here.
    g_pictured = 0;
    for (auto _ : state) {
        std::string error;
        // The first page is active on opening, so three choices reach the other three before OK
        // ends the sheet.
        kelv::testhooks::LoadWindowScript("dialog sheet\nchoose 12320 #1\nchoose 12320 #2\nchoose 12320 #3\nclick 1\n",
                                          &error);
        DWORD result = 0;
        benchmark::DoNotOptimize(CommonPropertySheetUIW(nullptr, SampleCallee, 0, &result));
        kelv::testhooks::ClearWindowScripts();
    }
    // Time per page: each run shows and pictures all four.
    state.counters["pages"] = benchmark::Counter(static_cast<double>(g_pictured), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
    // The module is let go before the folder that holds its file is deleted.
    FreeLibrary(g_sample);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_SampleSheetPagesPaintedAndPictured)->Unit(benchmark::kMillisecond);

void BM_LoadThousandStringsOfKelvrs(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("kelv-strings-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root / "c/Windows/System32");
    std::filesystem::copy_file(kelv::bench::ProgramFolder() + "/kelvrs.xrs", root / "c/Windows/System32/kelvrs.xrs",
                               std::filesystem::copy_options::overwrite_existing);
    kelv::testhooks::SetRoot(root.string());
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\kelvrs.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        state.SkipWithError("kelvrs.xrs cannot be loaded");
        return;
    }
    WCHAR text[256];
    for (auto _ : state) {
        int found = 0;
        // LoadStringW returns the number of characters copied and 0 for an id with no string, so
        // gaps in the range lower the count without ending the pass.
        for (UINT id = 4000; id < 5000; ++id) found += LoadStringW(module, id, text, 256) > 0;
        benchmark::DoNotOptimize(found);
    }
    FreeLibrary(module);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LoadThousandStringsOfKelvrs)->Unit(benchmark::kMicrosecond);

}  // namespace
