// kelv check NAME [--set ITEM=VALUE ...]: the checks a document sheet makes when it
// opens, run on the printer's default settings (with the changes given): the paper the
// model must know, the model rules of the current values, the secure-print rule, the
// finisher's output destination, user paper margins that fill their paper (when item
// 463 keeps them per user) and the paper limit of poster pages; prints the warnings the
// sheet would show.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "item_change.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "ui/consistency_checks.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

// Builds a printer's default settings in memory, applies the requested changes, runs the checks on
// the result and prints the texts they produce. Run gathers the --set pairs, opens the printer and
// its model context, and has StartFromPrinterDefaults fill the two buffers that
// CollectApplyWarnings then examines. After the context is open, every outcome is carried in a
// status value to one shared release sequence at the end. Warnings are a normal result and leave
// the exit status at 0.
constexpr char16_t kInstalledResources[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs";
constexpr int kChangedNotice = 711;

// Splits the text at newlines before calling Printable, so that each line is escaped and indented
// by itself. A last line without a newline is printed after the loop, and a text that ends in one
// gets no extra blank line.
void PrintWarning(int n, const WCHAR* text) {
    std::printf("warning %d:\n", n);
    std::string line;
    for (const char c : Narrow(text)) {
        if (c == '\n') {
            std::printf("  %s\n", Printable(line.c_str()).c_str());
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) std::printf("  %s\n", Printable(line.c_str()).c_str());
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> pairs;
    // The first word must be the printer's name, so one starting with "--" is taken as an option
    // out of place.
    bool bad = args.empty() || args[0].starts_with("--");
    for (size_t i = 1; !bad && i < args.size(); i += 2) {
        // Options come in twos, and the length test comes first because the value is read from i +
        // 1. "Demo --set 8=9" gives the pair "8=9", while "Demo --set" is refused.
        bad = i + 1 >= args.size() || args[i] != "--set";
        if (!bad) pairs.push_back(args[i + 1]);
    }
    if (bad) {
        std::fprintf(stderr, "usage: kelv check NAME [--set ITEM=VALUE ...]\n");
        return 2;
    }
    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv check: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    // Stays alive until Run returns, so it outlasts the release calls at the end.
    const DriverModuleScope driver_module;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) {
        // Saved before ClosePrinter, which may overwrite the last error.
        const DWORD error = GetLastError();
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv check: the driver of \"%s\" has no readable model data file: %s\n",
                     args[0].c_str(), ErrorText(error).c_str());
        return 1;
    }
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    // Mapped as data, so none of the file's code runs. A failed load is not an error here: the
    // null handle is passed on to the checks.
    HMODULE resources = LoadLibraryExW(kInstalledResources, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // A failed allocation does not return early, because whatever was obtained still has to be
    // released below.
    int status = devmode == nullptr || printer_data == nullptr ? 1 : 0;
    if (status == 0)
        status = StartFromPrinterDefaults("check", printer, context, name.c_str(), devmode, printer_data, pairs);
    if (status == 0) {
        const int32_t options[2] = {0, 0};  // sizes in millimetres
        ui::WarningTexts* texts = nullptr;
        // Success with texts still null means there is nothing to warn about, so failure has to be
        // tested first.
        if (!ui::CollectApplyWarnings(reinterpret_cast<HINSTANCE>(resources), printer, context, devmode,
                                      nullptr, printer_data, 1, ui::kCheckConsistency | ui::kCheckPaperLimits,
                                      1, kChangedNotice, options, nullptr, &texts)) {
            std::fprintf(stderr, "kelv check: the checks failed; no warnings\n");
            status = 1;
        } else if (texts == nullptr) {
            std::printf("no warnings\n");
        } else {
            // Either of the two slots may be empty. The number printed is the slot's, so a text in
            // the second slot alone appears as "warning 2".
            for (int i = 0; i < 2; ++i)
                if (texts->text[i] != nullptr) PrintWarning(i + 1, texts->text[i]);
            (void)ui::FreeWarningTexts(&texts);
        }
    }
    // Reached on success and failure alike, hence the null tests. The context and the printer are
    // known to be open here, and the context is closed before the printer it was opened from.
    if (resources != nullptr) FreeLibrary(resources);
    if (devmode != nullptr) FreeDevmodeBuffer(devmode);
    if (printer_data != nullptr) GlobalFree(printer_data);
    CloseModelContext(context);
    ClosePrinter(printer);
    return status;
}

// What "kelv help check" prints.
constexpr char kHelp[] = R"(usage: kelv check NAME [--set ITEM=VALUE ...]

Runs the checks a document sheet makes when it opens on printer NAME's
default settings and prints the warnings it would show, or "no warnings".

options:
  --set ITEM=VALUE      change a setting first (item by number); repeatable
  --set-file ITEM=FILE  the same, the value from FILE's first line (- for
                        standard input)

Exit status 1 when the checks fail, 2 for a malformed change or a value the
model does not offer (named with the item's choices).

example:
  kelv check Office --set 463=1 --set 5889=50 --set 5929=Slip

reference: docs/kelv-check.md
)";

const CommandRegistrar kCheck({"check", "the warnings a document sheet shows as it opens", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
