// The fax recipient page (template 4000) opened on a sheet whose send list holds 1,000
// recipients and activated, which refills its list view with one row per recipient,
// then closed. Aim: under 50 ms. And one paint of the cover sheet's live preview in the
// cover-sheet dialog (template 4100) opened on that page's settings. Aim: under 10 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_printer.h"
#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/send_list.h"
#include "win/commctrl.h"

namespace {

using namespace kelv::ui;
namespace settings = kelv::settings;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fax_page_bench: %s\n", what);
    std::abort();
}

template <size_t N>
void Put(char16_t (&field)[N], const std::string& text) {
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; i < text.size() && i + 1 < N; ++i) field[i] = static_cast<char16_t>(text[i]);
}

void SetNumber(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, uint64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(id, d, p, &type, &size, &slot) != settings::kItemDone ||
        settings::SetItemValueDirect(d, p, id, type, size, value) != settings::kItemDone)
        Fail("a setting cannot be set");
}

class FaxPage {
  public:
    explicit FaxPage(int recipients) {
        (void)kelv::bench::Root();
        module_ = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\libkelvui.so", nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
        if (module_ == nullptr) Fail("the user-interface module is not installed");
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        settings::SetModuleInstance(module_);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
        if (settings::GetResourceModule() == nullptr) Fail("no resource module");
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        (void)InitCommonControlsEx(&classes);
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &sheet_.printer, nullptr)) Fail("the sample printer cannot be opened");
        sheet_.context = settings::OpenModelContext(sheet_.printer);
        if (sheet_.context == nullptr || !InitSettingsSnapshot(&source_) ||
            !settings::FillDefaultSettings(sheet_.context, source_.devmode, source_.printer_data, name.c_str()))
            Fail("no default settings");
        SetNumber(source_.devmode, source_.printer_data, 4369, 2);  // a fax line: card kind 0
        source_.fax_list = CreateFaxSendList();
        std::vector<FaxRecipient> all(static_cast<size_t>(recipients));
        for (int i = 0; i < recipients; ++i) {
            Put(all[static_cast<size_t>(i)].Number, "0301" + std::to_string(100000 + i));
            Put(all[static_cast<size_t>(i)].Name, "Recipient " + std::to_string(i));
            Put(all[static_cast<size_t>(i)].Company, "Company " + std::to_string(i));
        }
        if (source_.fax_list == nullptr || !ReplaceFaxRecipients(source_.fax_list, all.data(), all.size()))
            Fail("no send list");
        sheet_.editable = 1;
        sheet_.sheet_kind = 1;
        window_info_ = {kFaxPageWindow, 0, FaxPageTable(), nullptr};
        cover_info_ = {kFaxCoverWindow, 0, FaxCoverTable(), nullptr};
        const WndInfo* list[] = {&window_info_, &cover_info_};
        table_ = CreateWindowTable(list, 2);
        sheet_.window_table = table_;
        parent_ = kelv::testhooks::CreateHeadlessWindow(false);
        if (table_ == nullptr || parent_ == nullptr) Fail("no window table or parent window");
    }
    ~FaxPage() {
        DestroyWindow(parent_);
        (void)FreeWindowTable(table_);
        (void)FreeSettingsSnapshot(&source_);
        (void)settings::CloseModelContext(sheet_.context);
        ClosePrinter(sheet_.printer);
        settings::ResetModuleState();
        settings::SetModuleInstance(nullptr);
        FreeLibrary(module_);
    }
    // Opens, activates and closes the page; the rows it showed.
    LRESULT OpenAndRefill() {
        PageRecord* page = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        if (page == nullptr) Fail("no page record");
        // A property page is made with its sheet page, which carries the page record.
        PROPSHEETPAGEW sheet_page{};
        sheet_page.dwSize = sizeof sheet_page;
        sheet_page.lParam = reinterpret_cast<LPARAM>(page);
        HWND window = CreateDialogParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4000), parent_,
                                         FaxPageProcedure, reinterpret_cast<LPARAM>(&sheet_page));
        if (window == nullptr) Fail("the page cannot be made");
        NMHDR active{window, 0, static_cast<UINT>(PSN_SETACTIVE)};
        SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
        const LRESULT rows = SendMessageW(GetDlgItem(window, 4002), LVM_GETITEMCOUNT, 0, 0);
        DestroyWindow(window);
        kelv::testhooks::ResetMessageQueue();
        (void)FreePageRecord(&page);
        return rows;
    }

    // The cover-sheet dialog opened (modeless) on a page record of these settings; its
    // preview control's window.
    HWND OpenCover() {
        cover_page_ = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        if (cover_page_ == nullptr) Fail("no page record");
        const auto* launch = static_cast<const SubDialogLaunch*>(FaxCoverLaunch()->argument);
        cover_ = CreateDialogParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(4100), parent_,
                                    launch->dialog->dialog_procedure, reinterpret_cast<LPARAM>(cover_page_));
        if (cover_ == nullptr) Fail("the cover-sheet dialog cannot be made");
        ShowWindow(parent_, SW_SHOW);
        ShowWindow(cover_, SW_SHOW);
        return GetDlgItem(cover_, 4117);
    }
    void CloseCover() {
        DestroyWindow(cover_);
        kelv::testhooks::ResetMessageQueue();
        (void)FreePageRecord(&cover_page_);
    }

  private:
    HMODULE module_ = nullptr;
    WndInfo cover_info_{};
    PageRecord* cover_page_ = nullptr;
    HWND cover_ = nullptr;
    SheetState sheet_;
    SettingsSnapshot source_{};
    WndInfo window_info_{};
    WindowTable* table_ = nullptr;
    HWND parent_ = nullptr;  // the page is a child window
};

void BM_OpenPageWith1000Recipients(benchmark::State& state) {
    FaxPage page(1000);
    if (page.OpenAndRefill() != 1000) Fail("the list view does not show every recipient");
    for (auto _ : state) benchmark::DoNotOptimize(page.OpenAndRefill());
}
BENCHMARK(BM_OpenPageWith1000Recipients)->Unit(benchmark::kMillisecond);

// One paint of the preview: the cover bitmap, the field table of the first recipient
// and its texts in their fonts, drawn off-screen and copied to the control.
void BM_PaintCoverPreview(benchmark::State& state) {
    FaxPage page(1);
    HWND preview = page.OpenCover();
    if (preview == nullptr) Fail("the cover-sheet dialog has no preview");
    // A paint really draws: the preview's picture holds more than one colour.
    int width = 0, height = 0;
    InvalidateRect(preview, nullptr, TRUE);
    UpdateWindow(preview);
    const std::vector<uint32_t> pixels = kelv::testhooks::SnapshotWindowPixels(preview, &width, &height);
    size_t other = 0;
    for (uint32_t p : pixels) other += p != pixels.front();
    if (pixels.empty() || other == 0) Fail("the preview paints nothing");
    for (auto _ : state) {
        InvalidateRect(preview, nullptr, TRUE);
        UpdateWindow(preview);
    }
    page.CloseCover();
}
BENCHMARK(BM_PaintCoverPreview)->Unit(benchmark::kMillisecond);

}  // namespace
