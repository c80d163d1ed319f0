// A full constraint check of the sample model's settings: every item that has rules in
// the model, checked with its stored value, as a dialog re-checks after a keystroke.
// Aim: under 50 microseconds per full check.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testhooks.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "program_folder.h"

namespace {

using namespace kelv::settings;

// The sample model in a root of its own, with settings that make several rules fire.
class Sample {
  public:
    Sample() {
        // The process id keeps two runs at the same time out of each other's folder.
        root_ = std::filesystem::temp_directory_path() / ("kelv-cbench-" + std::to_string(::getpid()));
        const std::filesystem::path folder = root_ / "c" / "models";
        std::filesystem::create_directories(folder);
        // Must come before LoadModelFiles, whose C:\models path is found at c/models under this
        // root.
        kelv::testhooks::SetRoot(root_.string());
        const std::filesystem::path build = kelv::bench::ProgramFolder();
        for (const char* f :
             {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"}) {
            // A failed copy does not throw; it shows only if LoadModelFiles then fails and leaves
            // ok false.
            std::error_code ignored;
            std::filesystem::copy_file(build / f, folder / f,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        ok = LoadModelFiles(u"C:\\models\\KVC5500.DDD", &main_, &linked_) == kModelOk;
        // The context points at members of this same object, so a Sample must not be copied or
        // moved.
        context_.main = &main_;
        context_.linked = &linked_;
        devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        // GPTR zeroes the memory, so fields that the settings below do not reach start at 0.
        printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        const struct {
            DDMID item;
            WORD type;
            LONG size;
            uint64_t value;
        } settings[] = {{8, kTypeInt16, 2, 256},    {16, kTypeInt16, 2, 2},     {20, kTypeInt16, 2, 1200},
                        {270, kTypeUInt16, 2, 1},   {330, kTypeUInt16, 2, 1},   {265, kTypeUInt16, 2, 261},
                        {262, kTypeUInt16, 2, 267}, {1863, kTypeInt16, 2, 800}, {1864, kTypeInt16, 2, 3000},
                        {4359, kTypeByte, 1, 0},    {7, kTypeInt16, 2, 1}};
        // Once ok is false the && skips the remaining writes, so a model that did not load, or one
        // refused setting, leaves the rest unset and the benchmark is skipped.
        for (const auto& s : settings)
            ok =
                ok && SetItemValueDirect(devmode, printer_data, s.item, s.type, s.size, s.value) == kItemDone;
    }
    ~Sample() {
        // Each resource goes back through the counterpart of the call that made it. The error_code
        // form of remove_all keeps a failed removal from throwing out of a destructor.
        ReleaseModelReaders(&main_, &linked_);
        FreeDevmodeBuffer(devmode);
        GlobalFree(printer_data);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ModelContext* context() { return &context_; }

    bool ok = false;
    DriverDevmode* devmode = nullptr;
    PrinterData* printer_data = nullptr;

  private:
    std::filesystem::path root_;
    ModelReader main_;
    ModelReader linked_;
    ModelContext context_;
};

// The items of the sample that carry rules or options, checked in turn.
constexpr DDMID kCheckedItems[] = {8, 7, 16, 13, 20, 270, 320, 341, 330, 327, 4359, 4103};

void BM_FullConstraintCheck(benchmark::State& state) {
    // Static because the library may call this function several times while it looks for an
    // iteration count; loading the model happens once and outside the timed loop.
    static Sample sample;
    if (!sample.ok) {
        state.SkipWithError("the sample model or its settings could not be set up");
        return;
    }
    HANDLE printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1));
    ConstraintResult result;
    int fired = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the conflicts of one full check and does not
        // grow with the iterations.
        fired = 0;
        // One pass covers twelve items, so the aim of 50 microseconds leaves about 4 for each.
        for (DDMID item : kCheckedItems) {
            WORD type = 0;
            uint64_t slot = 0;
            LONG size = 0;
            // An item without a readable value is passed over. The type found here is handed on to
            // the check; size and value are not used.
            if (GetItemValue(item, sample.devmode, sample.printer_data, &type, &size, &slot) != kItemDone)
                continue;
            ResetConstraintResult(&result);
            // Counts only checks that completed and left a code; a check that itself failed is not
            // taken for a conflict.
            if (CheckConstraints(0, printer, sample.context(), sample.devmode, sample.printer_data, nullptr,
                                 item, type, nullptr, &result, nullptr, 0) == kConstraintDone &&
                result.code != 0)
                ++fired;
        }
        benchmark::DoNotOptimize(fired);
    }
    // Shows whether the settings still make rules fire; at 0 the benchmark would time only the
    // case without conflicts.
    state.counters["conflicts"] = fired;
    // The loop resets the result before a check, not after it, so the last one is still to be
    // reset.
    ResetConstraintResult(&result);
}
BENCHMARK(BM_FullConstraintCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
