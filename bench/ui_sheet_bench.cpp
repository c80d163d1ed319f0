// The framework's sample sheet on the sample printer's defaults, through compstui:
// opened with every page activated and cancelled (aim: < 50 ms); on its general page a
// check-box click to the repainted page (aim: < 5 ms) and 30 characters typed into its
// text field (aim: < 20 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_printer.h"
#include "dialogs/sample_ids.h"
#include "sample/sample_sheet.h"
#include "settings/services/module_services.h"
#include "win/windows.h"

namespace {

// The driver module stands in for kelvui, so the framework finds kelvrs beside it.
struct Printer {
    HANDLE handle = nullptr;
    Printer() {
        (void)kelv::bench::Root();
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &handle, nullptr)) std::abort();
        HMODULE module = LoadLibraryW(u"kelvdq.dll");
        if (module == nullptr) std::abort();
        kelv::settings::SetModuleInstance(reinterpret_cast<HINSTANCE>(module));
    }
};
HANDLE SamplePrinter() {
    static Printer printer;
    return printer.handle;
}

kelv::ui::sample::SampleResult Open(const char* script, kelv::ui::sample::SampleOptions options = {}) {
    std::string error;
    if (!kelv::testhooks::LoadWindowScript(script, &error)) std::abort();
    auto result = kelv::ui::sample::RunSampleSheet(SamplePrinter(), u"Demo", options);
    kelv::testhooks::ClearWindowScripts();
    return result;
}

void BM_SampleSheetEveryPageActivated(benchmark::State& state) {
    (void)SamplePrinter();
    for (auto _ : state) {
        const auto result = Open("dialog sheet\nchoose 12320 #1\nchoose 12320 #2\nchoose 12320 #3\nclick 2\n");
        if (result.answer < 0) state.SkipWithError("the sheet did not open");
    }
}
BENCHMARK(BM_SampleSheetEveryPageActivated)->Unit(benchmark::kMillisecond);

// The measured loop runs inside the sheet, once its general page is shown.
struct OnGeneralPage {
    benchmark::State* state;
    void (*body)(benchmark::State& state, HWND page);
    bool done = false;
};
void RunOnGeneralPage(HWND page, uint32_t window_number, void* context) {
    auto* run = static_cast<OnGeneralPage*>(context);
    if (window_number != kelv::ui::sample::kGeneralWindow || run->done) return;
    run->done = true;
    run->body(*run->state, page);
}
void OnGeneral(benchmark::State& state, void (*body)(benchmark::State&, HWND)) {
    (void)SamplePrinter();
    OnGeneralPage run{&state, body};
    kelv::ui::sample::SampleOptions options;
    options.page_shown = RunOnGeneralPage;
    options.context = &run;
    (void)Open("dialog sheet\nclick 2\n", options);
    if (!run.done) state.SkipWithError("the general page was not shown");
}

void BM_CheckBoxClickToRepaintedPage(benchmark::State& state) {
    OnGeneral(state, [](benchmark::State& s, HWND page) {
        HWND box = GetDlgItem(page, IDC_SAMPLE_BOOKLET);
        for (auto _ : s) {
            SendMessageW(box, BM_CLICK, 0, 0);
            RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        }
    });
}
BENCHMARK(BM_CheckBoxClickToRepaintedPage)->Unit(benchmark::kMillisecond);

// The click alone: the change through the constraint engine and the window's refresh.
void BM_CheckBoxClickWithoutPaint(benchmark::State& state) {
    OnGeneral(state, [](benchmark::State& s, HWND page) {
        HWND box = GetDlgItem(page, IDC_SAMPLE_BOOKLET);
        for (auto _ : s) SendMessageW(box, BM_CLICK, 0, 0);
        ValidateRect(page, nullptr);
    });
}
BENCHMARK(BM_CheckBoxClickWithoutPaint)->Unit(benchmark::kMillisecond);

void BM_ThirtyTypedCharacters(benchmark::State& state) {
    OnGeneral(state, [](benchmark::State& s, HWND page) {
        HWND field = GetDlgItem(page, IDC_SAMPLE_NOTES);
        SetFocus(field);
        for (auto _ : s) {
            for (int i = 0; i < 30; ++i) SendMessageW(field, WM_CHAR, static_cast<WPARAM>(u'a' + i % 26), 1);
            UpdateWindow(page);
            s.PauseTiming();
            SetWindowTextW(field, u"");
            s.ResumeTiming();
        }
    });
}
BENCHMARK(BM_ThirtyTypedCharacters)->Unit(benchmark::kMillisecond);

}  // namespace
