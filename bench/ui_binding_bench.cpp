// The binding of a 20-control window to the sample printer's settings: loading the
// window's option lists and evaluating every option (as at activation), one change made
// through the constraint engine followed by the window's refresh, and one message
// dispatched to a control's handler.
// Aims: load and evaluate under 10 ms; change and refresh under 5 ms; a dispatch under 2 us.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_printer.h"
#include "framework/binding.h"
#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/services/module_services.h"

namespace {

using namespace kelv::ui;
namespace settings = kelv::settings;

// Has to be the same in the window's description, in the message record and in the dispatch call.
constexpr int32_t kWindowNumber = 1;
constexpr int kControls = 20;
// Combined with a setting number into one binding id: the low 16 bits hold the setting, the flags
// lie above them. ChangeAndRefresh masks with 0xFFFF to get the setting back.
constexpr uint32_t kEvaluate = kEvaluateAtActivation | kEvaluateAfterChange;

// Ends the program when the set-up is unusable. Being noreturn, it lets the code after a check
// rely on what was checked.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "ui_binding_bench: %s\n", what);
    std::abort();
}

// Does nothing, so the dispatch benchmark times the way to the handler and not the handler's work.
int32_t Quiet(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*) {
    return 0;
}

class Window {
  public:
    Window() {
        (void)kelv::bench::Root();
        // The installed user-interface module's instance: its string table names the
        // resource module that the option lists take their texts from.
        module_ = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\libkelvui.so", nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
        if (module_ == nullptr) Fail("the user-interface module is not installed");
        // The module's kind, instance and locks are set up before the first request for the
        // resource module, which depends on the instance.
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        settings::SetModuleInstance(module_);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
        if (settings::GetResourceModule() == nullptr) Fail("no resource module");
        std::u16string name = u"Demo";
        if (!OpenPrinterW(name.data(), &sheet_.printer, nullptr)) Fail("the sample printer cannot be opened");
        sheet_.context = settings::OpenModelContext(sheet_.printer);
        // The snapshot is initialised first, as FillDefaultSettings writes into its devmode and
        // printer data.
        if (sheet_.context == nullptr || !InitSettingsSnapshot(&source_) ||
            !settings::FillDefaultSettings(sheet_.context, source_.devmode, source_.printer_data,
                                           name.c_str()))
            Fail("no default settings");
        // Needs the open context and the filled snapshot, and must come before the next statement,
        // which takes the address and size of controls_. The vector must not grow after that.
        ChooseSettings();
        table_info_ = {controls_.data(), static_cast<uint16_t>(controls_.size()), 0, nullptr, nullptr, 0};
        window_info_ = {kWindowNumber, 0, &table_info_, nullptr};
        const WndInfo* list[] = {&window_info_};
        table_ = CreateWindowTable(list, 1);
        // Replaces the pointer to the probe's table, which ChooseSettings has already freed.
        sheet_.window_table = table_;
        page_ = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        window = kelv::testhooks::CreateHeadlessWindow(true);
        if (table_ == nullptr || page_ == nullptr || window == nullptr) Fail("no window");
        // Attaches the page to the window before the message record is filled from that window.
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
        if (!FillMessageRecord(&record, window, nullptr, kWindowNumber, 0, kFrameModalDialog))
            Fail("no record");
    }
    // Takes everything down in reverse order. The page is detached first, so that no message sent
    // during DestroyWindow finds it; the model context is closed before the printer it was opened
    // on, and the module is freed last.
    ~Window() {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        DestroyWindow(window);
        (void)FreePageRecord(&page_);
        (void)FreeWindowTable(table_);
        (void)FreeSettingsSnapshot(&source_);
        (void)settings::CloseModelContext(sheet_.context);
        ClosePrinter(sheet_.printer);
        settings::ResetModuleState();
        settings::SetModuleInstance(nullptr);
        FreeLibrary(module_);
    }
    // Activation: lists, values, selections and every option evaluated.
    bool Load() {
        // The steps build on each other and the first failure ends the chain. Selections are
        // synchronised twice, so that they match the values again once the evaluation has run.
        // Each Load() is paired with a Release().
        return LoadWindowOptionLists(window, &record, page_, controls_.data(), kControls) &&
               ReadBindingValues(&record, controls_.data(), kControls) &&
               SyncControlSelections(&record, controls_.data(), kControls) &&
               EvaluateWindowConstraints(&record, controls_.data(), kControls, 1, nullptr) &&
               SyncControlSelections(&record, controls_.data(), kControls);
    }
    void Release() { ReleaseWindowCaches(&record, controls_.data(), kControls); }
    // The reference stays valid for the window's life, as controls_ does not change after
    // construction.
    const ControlDescriptor& Control(int i) const { return controls_[static_cast<size_t>(i)]; }

    HWND window = nullptr;
    MessageRecord record{};

  private:
    // Chooses the settings with a probe window.
    void ChooseSettings() {
        // The probe's table is empty, since the controls are not known yet. The array has one null
        // entry only because C++ has no arrays of length zero; the count passed is 0.
        const WndInfo* none[] = {nullptr};
        WindowTable* probe_table = CreateWindowTable(none, 0);
        sheet_.window_table = probe_table;
        PageRecord* probe_page = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        HWND probe = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(probe, DWLP_USER, reinterpret_cast<LONG_PTR>(probe_page));
        // The first 20 settings, in id order, whose lists build with entries (orientation,
        // setting 7, among them).
        for (uint16_t setting = 1; setting < 0x9000 && bound_.size() < kControls; ++setting) {
            settings::OptionList* list = nullptr;
            // A result of 0 means that a list was acquired, and it must be released even if it has
            // no entries. Only settings with at least one entry are kept.
            if (AcquireCachedOptionList(probe, settings::GetResourceModule(), sheet_.context, setting, 0,
                                        nullptr, &list) == 0) {
                if (list->count > 0) bound_.push_back(setting | kEvaluate);
                (void)ReleaseCachedOptionList(probe, setting);
            }
        }
        // Detached before the window is destroyed, and only then are the page and its table freed.
        SetWindowLongPtrW(probe, DWLP_USER, 0);
        DestroyWindow(probe);
        (void)FreePageRecord(&probe_page);
        (void)FreeWindowTable(probe_table);
        if (bound_.size() != kControls) Fail("fewer than 20 settings with choices");
        // A second loop on purpose: each control points at its element of bound_, and a vector
        // that is still growing could move its elements. The control ids run from 1000 to 1019.
        for (int i = 0; i < kControls; ++i)
            controls_.push_back(
                {1000 + i, 1, &bound_[static_cast<size_t>(i)], 5, Quiet, nullptr, kNoId, kNoId, nullptr});
    }

    HMODULE module_ = nullptr;
    SheetState sheet_;
    SettingsSnapshot source_;
    // controls_ points into this vector, and table_info_ into controls_; neither may be resized
    // once the constructor is done.
    std::vector<uint32_t> bound_;
    std::vector<ControlDescriptor> controls_;
    ControlTable table_info_{};
    WndInfo window_info_{};
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
};

// Built at the first call, before any timed loop, and shared by the three benchmarks.
Window& TheWindow() {
    static Window window;
    return window;
}

void LoadAndEvaluate(benchmark::State& state) {
    Window& w = TheWindow();
    for (auto _ : state) {
        if (!w.Load()) state.SkipWithError("the window did not load");
        w.Release();  // the last reference: every list is built again next time
    }
}
BENCHMARK(LoadAndEvaluate)->Unit(benchmark::kMillisecond);

// Orientation (setting 7) turned between its first two choices, then the window refreshed.
void ChangeAndRefresh(benchmark::State& state) {
    Window& w = TheWindow();
    // One load serves all passes, because only the change and the refresh are to be timed.
    if (!w.Load()) Fail("the window did not load");
    int index = -1;
    for (int i = 0; i < kControls && index < 0; ++i)
        if ((w.Control(i).bound_ids[0] & 0xFFFF) == 7) index = i;
    const ControlDescriptor* control = &w.Control(index);
    const settings::OptionList* list = GetSelectedOptionList(w.window, control);
    if (index < 0 || list == nullptr || list->count < 2) Fail("no orientation control");
    for (auto _ : state) {
        // Index 0 leads to 1 and anything else to 0, so every pass asks for a value other than the
        // current one.
        const int next = GetSelectedOptionIndex(w.window, control) == 0 ? 1 : 0;
        SettingValue* binding = GetSelectedBinding(w.window, control);
        WORD* changed = nullptr;
        // The engine hands back in changed what the refresh then works from; the refresh is not
        // tried if the change failed.
        const int result = ChangeControlSetting(&w.record, control, binding, binding->type,
                                                &list->entries[next].value, &changed);
        if (result != kChangeDone || !RefreshWindowControls(&w.record, changed)) {
            state.SkipWithError("the change was not made");
        }
        // The array belongs to the caller, so it is freed in each pass, after a failure too; null
        // means that there is none.
        if (changed != nullptr) GlobalFree(changed);
    }
    // Gives back the lists taken by Load(), so that LoadAndEvaluate starts without cached ones
    // whatever the order of the runs.
    w.Release();
}
BENCHMARK(ChangeAndRefresh)->Unit(benchmark::kMillisecond);

// WM_COMMAND from the last control of the table: slot lookup, message record, target
// control and its handler.
void Dispatch(benchmark::State& state) {
    Window& w = TheWindow();
    // The last control has id 1019. The high word of the parameter, the notification code of
    // WM_COMMAND, is 0.
    const WPARAM wparam = static_cast<WPARAM>(w.Control(kControls - 1).control_id);
    for (auto _ : state) {
        SlotHandler handler = nullptr;
        int32_t slot = -1;
        // The lookup is inside the loop because it is part of every dispatch; its handler and slot
        // go straight into the call below.
        if (!LookupMessageSlot(WM_COMMAND, wparam, 0, kFrameModalDialog, &handler, &slot))
            state.SkipWithError("no slot");
        // Taking the result through DoNotOptimize keeps the call's value in use. Quiet needs no
        // option lists, so the window is not loaded here.
        benchmark::DoNotOptimize(InvokeMessageHandler(w.window, WM_COMMAND, wparam, 0, kWindowNumber,
                                                      kFrameModalDialog, handler, slot));
    }
}
BENCHMARK(Dispatch);

}  // namespace
