// kelv ui NAME MODE [options]: kelv acts as the printers folder and opens a property
// sheet of printer NAME. MODE sample: the framework's sample sheet (ui_sample_sheet.cpp);
// fax: the fax send sheet (ui_fax_sheet.cpp); document and device: the printer's own
// sheets (ui_driver_cmd.cpp).
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "platform/script_boxes.h"
#include "platform/testhooks.h"
#include "ui_driver.h"
#include "ui_fax_sheet.h"
#include "ui_sample_sheet.h"

namespace kelv::tool {

// Warnings about unanswered boxes go to stderr and the list of boxes to stdout, so a caller that
// reads only stdout sees lines such as: box: "text" (answer 1).
void ListMessageBoxes() {
    // A box the script did not answer took its default button: named, so nothing that
    // button went on to do passes unseen.
    for (const auto& box : testhooks::TakeUnansweredBoxes())
        std::fprintf(
            stderr,
            "kelv ui: message box \"%s\" was left unanswered by the script; it took its default button "
            "(answer %d)\n",
            PrintableOneLine(Narrow(box.text)).c_str(), box.answer);
    for (const auto& box : testhooks::TakeMessageBoxes())
        std::printf("box: \"%s\" (answer %d)\n", PrintableOneLine(Narrow(box.text)).c_str(), box.answer);
}

namespace {

// Returns the exit status: 2 for a command line it refuses, otherwise what the chosen sheet's
// function returns.
int Run(const std::vector<std::string>& args) {
    // These two modes are handed over with all their arguments before the loop below, which would
    // refuse options such as --host. They are recognised only as the second argument, right after
    // the name.
    if (args.size() >= 2 && (args[1] == "document" || args[1] == "device")) return RunDriverSheet(args);
    std::string name, kind, script_file, snapshot_dir;
    bool read_only = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that needs a value matches only if an argument follows. A closing "--script"
        // with nothing after it falls through to the last branch and is refused. The value is
        // taken as it stands, even if it begins with dashes.
        if (args[i] == "--script" && i + 1 < args.size()) {
            script_file = args[++i];
        } else if (args[i] == "--snapshot" && i + 1 < args.size()) {
            snapshot_dir = args[++i];
        } else if (args[i] == "--readonly") {
            read_only = true;
        } else if (name.empty() && !args[i].starts_with("--")) {
            // Plain arguments fill the name first and the mode second, wherever the options stand
            // between them: "Office --readonly fax" gives name Office and mode fax. A third plain
            // argument is refused.
            name = args[i];
        } else if (kind.empty() && !args[i].starts_with("--")) {
            kind = args[i];
        } else {
            std::fprintf(stderr, "kelv ui: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    if (!name.empty() && kind == "fax") return RunFaxSheet(name, script_file, snapshot_dir, read_only);
    // A mode that was given but is not known is named in its own message; a missing name or mode
    // gets the usage text below instead.
    if (!name.empty() && !kind.empty() && kind != "sample") {
        std::fprintf(stderr, "kelv ui: %s is not a sheet: the sheets are document, device, fax and sample\n",
                     kind.c_str());
        return 2;
    }
    if (name.empty() || kind != "sample") {
        std::fprintf(stderr, "usage: kelv ui NAME sample [--script FILE] [--snapshot DIR] [--readonly]\n"
                             "       kelv ui NAME fax [--script FILE] [--snapshot DIR] [--readonly]\n"
                             "       kelv ui NAME document|device [--host app|preferences|defaults] [--script FILE]\n"
                             "               [--snapshot DIR] [--devmode-in FILE] [--devmode-out FILE]\n"
                             "       kelv ui NAME device --read [--snapshot DIR]\n");
        return 2;
    }
    // Only the sample mode with a name gets this far. Without their options, script_file and
    // snapshot_dir are passed on empty.
    return RunSampleSheet(name, script_file, snapshot_dir, read_only);
}

// What "kelv help ui" prints.
constexpr char kHelp[] = R"(usage: kelv ui NAME document|device [--host HOST] [--script FILE]
               [--snapshot DIR] [--devmode-in FILE] [--devmode-out FILE]
       kelv ui NAME device --read [--snapshot DIR]
       kelv ui NAME sample|fax [--script FILE] [--snapshot DIR] [--readonly]

Opens a property sheet of printer NAME through compstui.dll, as the printers
folder or an application would: document and device are the driver's own
sheets, fax the fax send sheet, sample the dialog framework's sample sheet.
There is no screen: a script of steps drives the sheet, and pictures show it.

options:
  --script FILE       the steps that drive the sheet (without a script every
                      page is shown once and the sheet closed)
  --snapshot DIR      write a PNG picture of every page or window shown, and
                      of the script's png steps (sample and fax also write a
                      control listing of each)
  --host HOST         who opens it: app (an application), preferences (the
                      printers folder, the default) or defaults (the
                      printer's properties)
  --devmode-in FILE   the application's DEVMODE the sheet starts from
  --devmode-out FILE  write the DEVMODE the sheet gave back
  --read              read the installed options and trays from the printer
                      itself over SNMP, as the options tab's read button does
  --readonly          open it as a user who may not change settings

example:
  kelv ui Office document --snapshot pictures

reference: docs/kelv-ui.md
)";

// Constructed during static initialisation, with the command's name, its one-line summary, the
// help text and the function to run. Nothing here refers to the object by name, so the file must
// be linked in for its constructor to run; a linker may leave out an unreferenced member of a
// static library.
const CommandRegistrar kRegistrar({"ui", "open a property sheet, driven by a script; take pictures", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
