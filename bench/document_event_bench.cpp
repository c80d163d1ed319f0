// The page events of kelvui without overlays: STARTPAGE (kelvgr's settings, the printer
// record read afresh, the paper mapped with the job's model, its margins, the page paper
// sent) and ENDPAGE (the overlay query answers none), on a DC whose graphics module is the
// recording one, for a printer installed with its first record stored.
// Aim: under 0.3 ms a page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../ui/printtime/fuzz_printer.h"
#include "platform/virtual_modules.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "testing/recording_graphics_module.h"
#include "ui/printtime/document_events.h"

namespace {

using namespace kelv::ui::printtime;

int WINAPI Event(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    return DocumentEvent(printer, dc, event, in_size, in, out_size, out);
}

void StartAndEndPage(benchmark::State& state) {
    setenv("KELV_BUILD_OUT", KELV_BENCH_BUILD_OUT, 0);
    static HANDLE printer = fuzz::PrepareSamplePrinter("document-event-bench");
    if (printer == nullptr) std::abort();
    // The printer's first record, stored as installing a printer stores it.
    if (kelv::settings::ModelContext* context = kelv::settings::OpenModelContext(printer)) {
        kelv::settings::PrinterData record{};
        const bool stored = kelv::settings::LoadPrinterData(printer, &record, context) &&
                            kelv::settings::SavePrinterData(printer, &record, context, TRUE);
        (void)kelv::settings::CloseModelContext(context);
        if (!stored) std::abort();
    }
    kelv::platform::RegisterVirtualModule("kelvui.dll", {{"DrvDocumentEvent", reinterpret_cast<void*>(&Event)}});
    kelv::testing::InstallRecordingGraphicsModule();
    HDC dc = CreateDCW(nullptr, u"Fuzz", nullptr, nullptr);
    if (dc == nullptr) std::abort();
    const auto devmodes = kelv::testing::TakeEnabledDevmodes();
    kelv::testing::ScriptEscape(kEscGetDevmode, 1,
                                std::vector<uint8_t>(devmodes.at(0).begin(), devmodes.at(0).begin() + kDevmodeBytes));
    DEVMODEW* supplied = nullptr;
    DOCEVENT_CREATEDCPRE in{};
    if (DocumentEvent(printer, dc, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, sizeof supplied, &supplied) != 1)
        std::abort();
    (void)DocumentEvent(printer, dc, DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied, 0, nullptr);
    for (auto _ : state) {
        if (DocumentEvent(printer, dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) != 1 ||
            DocumentEvent(printer, dc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr) != 1)
            std::abort();
        (void)kelv::testing::TakeEscapes();
    }
    (void)DocumentEvent(printer, dc, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    DeleteDC(dc);
}
BENCHMARK(StartAndEndPage)->Unit(benchmark::kMicrosecond);

}  // namespace
