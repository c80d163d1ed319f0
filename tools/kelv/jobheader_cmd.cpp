// kelv jobheader NAME [--set ITEM=VALUE ...] [--out FILE]: the PJL job header, the
// job-information block and the trailer that the printer's default settings (with the
// changes given) produce, for checking by eye; with --out the same bytes as a job
// file that "kelv dump" lists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "item_change.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/job_info.h"
#include "settings/model/device_class.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

// Builds a print job's header, job-information block and trailer from a printer's settings, with
// no page between them. Run checks the arguments, opens the printer and its model context, has the
// settings filled in and changed, then produces the three parts in job order and shows each
// through PrintText. From the allocations on, one status value carries control: a stage runs only
// while it is 0, and the releases at the end run either way. Item turns a stored setting into a
// number for the stages that need one.
constexpr size_t kJobInfoBuffer = 4096;


// The text with ESC shown as "\x1B", line by line.
void PrintText(const char* heading, const std::string& text) {
    // The size counts the raw bytes, before escaping: ESC is one byte here but prints as the four
    // characters \x1B.
    std::printf("%s (%zu bytes):\n", heading, text.size());
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            std::printf("  %s\n", line.c_str());
            line.clear();
        } else if (c == '\r') {
            // Only a line feed ends a line, so "A\r\n" prints as A\r on a single line.
            line += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            // The cast matters where char is signed: without it a byte from 0x80 up would be
            // negative and pass for a control character.
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
            line += buffer;
        } else {
            line += c;
        }
    }
    // Prints a last line that has no line feed; text ending in one gets no extra blank line.
    if (!line.empty()) std::printf("  %s\n", line.c_str());
}

// Gives -1 when the setting can't be read, so callers must treat -1 as "no value".
int64_t Item(DriverDevmode* devmode, PrinterData* printer_data, DDMID item) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (GetItemValue(item, devmode, printer_data, &type, &size, &slot) != kItemDone) return -1;
    // The type decides how many low bits of the slot count and whether they are signed: 0xFFFF is
    // -1 as kTypeInt16 but 65535 as kTypeUInt16.
    switch (type) {
        case kTypeInt16:
            return static_cast<int16_t>(slot);
        case kTypeUInt16:
            return static_cast<uint16_t>(slot);
        case kTypeByte:
            return static_cast<uint8_t>(slot);
        default:
            return static_cast<int32_t>(slot);
    }
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> pairs;
    std::string out_file;
    bool bad = args.empty() || args[0].starts_with("--");
    // Options come in pairs after the name, hence the step of two. For "Office --set", i is 1 and
    // i + 1 equals the size 2, so the missing value is caught before it is read.
    for (size_t i = 1; !bad && i < args.size(); i += 2) {
        // The command-line test collects options from string literals compared with == or != and
        // requires each one in the help text, so a new option needs a line in kHelp too.
        bad = i + 1 >= args.size() || (args[i] != "--set" && args[i] != "--out");
        if (bad) break;
        if (args[i] == "--set")
            pairs.push_back(args[i + 1]);
        else
            out_file = args[i + 1];
    }
    if (bad) {
        std::fprintf(stderr, "usage: kelv jobheader NAME [--set ITEM=VALUE ...] [--out FILE]\n");
        return 2;
    }
    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv jobheader: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    // The installed settings-access module stands for the driver module: the outside
    // libraries a model names are looked for beside it.
    struct DriverModule {
        HMODULE module = LoadLibraryW(u"kelvdq.dll");
        DriverModule() {
            if (module != nullptr) SetModuleInstance(reinterpret_cast<HINSTANCE>(module));
        }
        // Runs when Run returns, after the context and printer are closed, and resets the module
        // state while the library is still loaded.
        ~DriverModule() {
            ResetModuleState();
            if (module != nullptr) FreeLibrary(module);
        }
    } driver_module;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) {
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv jobheader: the driver of \"%s\" has no readable model data file\n",
                     args[0].c_str());
        return 1;
    }
    // The two buffers come from different allocators and must each go back to their own, as done
    // at the end.
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    int status = 0;
    if (devmode == nullptr || printer_data == nullptr) status = 1;
    if (status == 0) {
        status = StartFromPrinterDefaults("jobheader", printer, context, name.c_str(), devmode, printer_data,
                                          pairs);
    }
    std::string job;
    if (status == 0) {
        WCHAR user[257] = {};
        DWORD user_size = 257;
        JobHeaderContext header;
        header.devmode = devmode;
        header.printerData = printer_data;
        header.printer = printer;
        header.writeJobControlLines = 1;
        if (GetUserNameW(user, &user_size)) header.userText = user;
        const int size = GetJobHeaderSize(printer, devmode, context->main, context->linked, nullptr, 0);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1);
        // A size of zero or less skips the writing and becomes n itself, so an error code from
        // sizing is reported like one from writing.
        const int n = size > 0 ? WriteJobHeader(context->main, context->linked, &header, nullptr, 0,
                                                buffer.data(), buffer.size())
                               : size;
        // An unreadable item 5203 gives -1, fails the test and leaves the general message with the
        // code.
        const std::u16string missing = n == kJtControlLibrary && Item(devmode, printer_data, 5203) > 0
                                           ? JobControlMissingText(context->main)
                                           : u"";
        if (!missing.empty()) {
            std::fprintf(stderr, "kelv jobheader: %s\n", Shown(missing).c_str());
            status = 1;
        } else if (n < 0) {
            std::fprintf(stderr, "kelv jobheader: the header cannot be written (code %d)\n", n);
            status = 1;
        } else {
            job.assign(buffer.data(), static_cast<size_t>(n));
            PrintText("job header", job);
            if (header.placeholderOffset != 0)
                std::printf("  (placeholder for the back-patch at offset %u)\n", header.placeholderOffset);
        }
    }
    if (status == 0) {
        JobInfo* info = CreateJobInfo(0, 16);
        std::string block;
        if (info != nullptr) {
            SetJobInfoPdl(info, 1, "1.0");
            SetJobInfoJobType(info, IsFaxJob(context->main, devmode) ? 1 : 0);
            info->jobCopies = static_cast<int32_t>(Item(devmode, printer_data, 12));
            info->present[6] = 1;
            const int64_t duplex = Item(devmode, printer_data, 16);
            // Item 16 values 2 and 3 become 1 and 2; anything else, including a failed read's -1,
            // becomes 0.
            info->duplexType = duplex == 2 ? 1 : duplex == 3 ? 2 : 0;
            info->present[8] = 1;
            char text[kJobInfoBuffer];
            uint32_t more = 0;
            uint16_t warnings = 0;
            const size_t n = WriteJobInfoBlock(info, text, sizeof text, &more, &warnings);
            // The array is uninitialised, so only the n bytes reported as written are taken.
            block.assign(text, n);
            DestroyJobInfo(info);
        }
        PrintText("job-information block", block);
        char uel[16];
        char end[32];
        const int u = WriteJobUel(uel, sizeof uel);
        const int e = WriteJobEnd(context->main, context->linked, end, sizeof end);
        // A negative result must not reach the size_t cast, where it would turn into a huge
        // length; it counts as empty text.
        const std::string trailer = std::string(uel, u > 0 ? static_cast<size_t>(u) : 0) +
                                    std::string(end, e > 0 ? static_cast<size_t>(e) : 0);
        PrintText("trailer", trailer);
        // In the job the block stands between the two pieces that are printed together as the
        // trailer.
        job += std::string(uel, u > 0 ? static_cast<size_t>(u) : 0) + block +
               std::string(end, e > 0 ? static_cast<size_t>(e) : 0);
        if (!out_file.empty()) {
            std::ofstream out(out_file, std::ios::binary);
            out.write(job.data(), static_cast<std::streamsize>(job.size()));
            // Also catches a file that could not be opened, since writing to such a stream leaves
            // it failed.
            if (!out) {
                std::fprintf(stderr, "kelv jobheader: cannot write %s\n", out_file.c_str());
                status = 1;
            }
        }
    }
    FreeDevmodeBuffer(devmode);
    if (printer_data != nullptr) GlobalFree(printer_data);
    CloseModelContext(context);
    ClosePrinter(printer);
    return status;
}

// What "kelv help jobheader" prints.
constexpr char kHelp[] = R"(usage: kelv jobheader NAME [--set ITEM=VALUE ...] [--out FILE]

Prints the PJL job header that printer NAME's default settings produce from
the model's job header records, a job-information block for such a job and
the trailer.

options:
  --set ITEM=VALUE      change a setting first (not checked by the constraint
                        engine); repeatable
  --set-file ITEM=FILE  the same, the value from FILE's first line (- for
                        standard input)
  --out FILE            also write the same bytes as a job file for kelv dump

example:
  kelv jobheader Office --set 12=2 --out job.prn

reference: docs/kelv-jobheader.md
)";

// Constructed at program start, which is how Run is reached. The command-line test finds the
// command by matching this declaration's text, so the lower-case name must stay a literal directly
// after the brace.
const CommandRegistrar kJobHeader({"jobheader", "print the PJL job header of the printer's settings", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
