// kelv faxcover NAME [--to NUMBER[,NAME[,COMPANY]] ...] [--subject TEXT] [--comment TEXT]
// [--set ITEM=VALUE ...]: the fax cover sheet's field table for each recipient, from the
// printer's default settings (with the changes given): every placed text with its
// position in 0.1 mm, its size in 0.1 point and its font.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "item_change.h"
#include "settings/faxcover/cover_sheet.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

// One --to value after its split at the commas; a part the value leaves out stays an empty string.
struct Recipient {
    std::u16string number, name, company;
};

// The slot of a string item holds a pointer, as Text below uses it, so string and LOGFONT items
// give 0 here instead of an address taken for a number. An item that cannot be read gives 0 as
// well, so a caller cannot tell it from a stored 0.
uint64_t Number(DriverDevmode* devmode, PrinterData* printer_data, DDMID item) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (GetItemValue(item, devmode, printer_data, &type, &size, &slot) != kItemDone) return 0;
    if (type == kTypeString || type == kTypeLogFont) return 0;
    return slot;
}

// A string item into a fixed-width field, cut at the field's size.
template <size_t N>
void Text(DriverDevmode* devmode, PrinterData* printer_data, DDMID item, char16_t (&field)[N],
          size_t bytes = N * 2) {
    // Cleared before the read, so an item that fails to read or is no string leaves an empty
    // field.
    std::memset(field, 0, sizeof field);
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (GetItemValue(item, devmode, printer_data, &type, &size, &slot) != kItemDone || type != kTypeString)
        return;
    const char16_t* text = nullptr;
    std::memcpy(&text, &slot, sizeof text);
    // The copy ends at whichever comes first: bytes / 2 units, the field's N units or the text's
    // zero. The date is read with bytes 10, so at most 5 units of it arrive, however wide the
    // field is.
    for (size_t i = 0; text != nullptr && i < bytes / 2 && i < N && text[i] != 0; ++i) field[i] = text[i];
}

// Both unit and units count 16-bit units, not bytes: unit 3 starts at byte 6. Each unit is stored
// low byte first, so "A" becomes 41 00. A longer text is cut at units; a shorter one leaves the
// rest of the record as it was, which is why the caller starts from a zeroed record.
void PutUnits(BYTE* record, int unit, size_t units, const std::u16string& text) {
    for (size_t i = 0; i < units && i < text.size(); ++i) {
        record[(unit + i) * 2] = static_cast<BYTE>(text[i]);
        record[(unit + i) * 2 + 1] = static_cast<BYTE>(text[i] >> 8);
    }
}

// "\n" in a command-line text is a line break (CR LF) of the cover text.
std::u16string CoverText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash directly followed by n is replaced, and ++i then skips the n. Before
        // any other character, or at the end of the text, the backslash is kept as typed.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += text[i];
        }
    }
    return Wide(out);
}

// Returns the exit status for a bad command line, so that callers can write return Usage().
int Usage() {
    std::fprintf(
        stderr,
        "usage: kelv faxcover NAME [--to NUMBER[,NAME[,COMPANY]] ...] [--subject TEXT] [--comment TEXT] "
        "[--set ITEM=VALUE ...]\n");
    return 2;
}

// Checks the whole command line before it opens the printer, so a malformed option costs no driver
// work. The result is 2 for bad arguments or a refused --set change, and 1 when the printer, its
// model data, the memory or the field table fails.
int Run(const std::vector<std::string>& args) {
    if (args.empty() || args[0].starts_with("--")) return Usage();
    std::vector<Recipient> recipients;
    std::vector<std::string> pairs;
    std::u16string subject, comment;
    // After the printer name the arguments come in pairs of option and value, hence the step of 2.
    // An option left without a value gets its own message; any other leftover word gets the usage
    // text.
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size() && args[i].starts_with("--")) {
            std::fprintf(stderr, "kelv faxcover: %s needs a value after it (kelv help faxcover)\n", args[i].c_str());
            return 2;
        }
        if (i + 1 >= args.size()) return Usage();
        const std::string& value = args[i + 1];
        // A cover text is one line on the command line: its breaks are written \n.
        if (value.find_first_of("\r\n") != std::string::npos &&
            (args[i] == "--to" || args[i] == "--subject" || args[i] == "--comment")) {
            std::fprintf(stderr, "kelv faxcover: %s holds a line break: write a break as \\n\n", args[i].c_str());
            return 2;
        }
        // The number is the part before the first comma, or the whole value without one. Empty or
        // made of spaces only, as in ",Berg", it is refused.
        if (args[i] == "--to" && value.substr(0, value.find(',')).find_first_not_of(' ') == std::string::npos) {
            std::fprintf(stderr, "kelv faxcover: --to \"%s\" has no fax number: --to NUMBER[,NAME[,COMPANY]]\n",
                         value.c_str());
            return 2;
        }
        if (args[i] == "--to") {
            Recipient r;
            // For "0301234,Berg,Berg & Sons" a is 7 and b is 12, so the name is the 4 characters
            // from 8 and the company starts at 13. Without a second comma b is npos and the name
            // runs to the end. Further commas stay in the company.
            const size_t a = value.find(','), b = a == std::string::npos ? a : value.find(',', a + 1);
            r.number = Wide(value.substr(0, a));
            if (a != std::string::npos)
                r.name = Wide(value.substr(a + 1, b == std::string::npos ? b : b - a - 1));
            if (b != std::string::npos) r.company = Wide(value.substr(b + 1));
            recipients.push_back(r);
        } else if (args[i] == "--subject") {
            subject = CoverText(value);
        } else if (args[i] == "--comment") {
            comment = CoverText(value);
        } else if (args[i] == "--set") {
            pairs.push_back(value);
        } else {
            return Usage();
        }
    }
    // Without any --to the sheet is still laid out once, for a recipient with no number, name or
    // company.
    if (recipients.empty()) recipients.push_back({});

    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv faxcover: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    DriverModuleScope driver_module;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) {
        // The error code is saved first, since ClosePrinter may replace it before the message is
        // made.
        const DWORD error = GetLastError();
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv faxcover: the driver of \"%s\" has no readable model data file: %s\n",
                     args[0].c_str(), ErrorText(error).c_str());
        return 1;
    }
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    // GPTR gives zeroed memory, so the structure starts empty before the defaults are loaded.
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    // From here on failures travel in status instead of returning early, so that the releases at
    // the end run on each path.
    int status = devmode == nullptr || printer_data == nullptr ? 1 : 0;
    if (status == 0) {
        status = StartFromPrinterDefaults("faxcover", printer, context, name.c_str(), devmode, printer_data,
                                          pairs);
    }
    if (status == 0) {
        // The cover-sheet settings and line prefixes as the fax dialogs hand them over.
        CoverSheetSettings cover{};
        cover.layout = static_cast<uint16_t>(Number(devmode, printer_data, 1804));
        Text(devmode, printer_data, 1805, cover.date, 10);
        // Item 379 counts only when there are two or more recipients; a single recipient gets 0
        // whatever the setting says.
        cover.fixedRecipient =
            recipients.size() >= 2 ? static_cast<uint16_t>(Number(devmode, printer_data, 379)) : 0;
        Text(devmode, printer_data, 1806, cover.fixedRecipientText);
        cover.recipientHonorific = static_cast<uint16_t>(Number(devmode, printer_data, 1807));
        cover.companyHonorific = static_cast<uint16_t>(Number(devmode, printer_data, 1808));
        cover.prefixFlag = static_cast<uint16_t>(Number(devmode, printer_data, 1809));
        Text(devmode, printer_data, 1820, cover.senderName);
        Text(devmode, printer_data, 1821, cover.senderCompany);
        Text(devmode, printer_data, 1822, cover.senderTelephone);
        Text(devmode, printer_data, 1823, cover.senderFax);
        Text(devmode, printer_data, 1876, cover.senderMail);
        FaxLinePrefixInfo prefix;
        prefix.item4111 = static_cast<uint32_t>(Number(devmode, printer_data, 4111));
        Text(devmode, printer_data, 5141, prefix.prefixA, 12);
        prefix.flagA = static_cast<uint16_t>(Number(devmode, printer_data, 5142));
        Text(devmode, printer_data, 5143, prefix.prefixB, 12);
        prefix.flagB = static_cast<uint16_t>(Number(devmode, printer_data, 5144));
        prefix.flagNoPrefix = static_cast<uint16_t>(Number(devmode, printer_data, 5145));
        const uint32_t variant = static_cast<uint32_t>(Number(devmode, printer_data, 377));
        ModelCapabilities caps;
        // A failed read is answered with fresh default capabilities, so nothing half filled
        // reaches the layout.
        if (!GetCapabilityWords(context->main, &caps)) caps = ModelCapabilities();

        for (size_t n = 0; n < recipients.size() && status == 0; ++n) {
            // A new zeroed record for each recipient keeps the tail of a longer name or number
            // from showing up on the next sheet.
            std::vector<BYTE> record(kCoverRecipientBytes);
            PutUnits(record.data(), kRcpNumber, kRcpNumberUnits, recipients[n].number);
            PutUnits(record.data(), kRcpName, 41, recipients[n].name);
            PutUnits(record.data(), kRcpCompany, 83, recipients[n].company);
            PutUnits(record.data(), kCoverText1, 41, subject);
            // The widths passed here and above are the limits in units: 671 for the comment, 41
            // for the name and the subject, 83 for the company. What goes beyond them is dropped
            // without a message.
            PutUnits(record.data(), kCoverText2, 671, comment);
            CoverSheetEntry* table = nullptr;
            int count = 0;
            // The layout code allocates the table and this loop owns it afterwards, so it is freed
            // at the end of each pass. On failure no sheet is printed for this recipient or those
            // after it.
            if (!BuildCoverSheetFieldTable(record.data(), &cover, &prefix, &table, &count, variant, &caps)) {
                std::fprintf(stderr, "kelv faxcover: the field table cannot be built\n");
                status = 1;
                break;
            }
            std::printf("cover sheet %zu (layout %u, %s): %d fields\n", n + 1, cover.layout,
                        IsWideCoverSheet(&caps, variant) ? "wide" : "narrow", count);
            std::printf("  %6s %6s %5s %4s  %s\n", "x", "y", "size", "font", "text");
            for (int i = 0; i < count; ++i) {
                const CoverSheetEntry& e = table[i];
                // The values are printed raw: x 680 is 68.0 mm and size 145 is 14.5 points. A text
                // is brought onto one line, so each entry keeps to its own row.
                std::printf("  %6d %6d %5u %4u  %s\n", e.x, e.y, e.size, e.font,
                            PrintableOneLine(Narrow(e.text)).c_str());
            }
            GlobalFree(table);
        }
    }
    FreeDevmodeBuffer(devmode);
    if (printer_data != nullptr) GlobalFree(printer_data);
    CloseModelContext(context);
    ClosePrinter(printer);
    return status;
}

// What "kelv help faxcover" prints.
constexpr char kHelp[] = R"(usage: kelv faxcover NAME [options]

Lays out the fax cover sheet of each recipient from printer NAME's default
settings as the preview and the cover page receive it: every placed text
with x and y in 0.1 mm, its size in 0.1 point and its font.

options:
  --to NUMBER[,NAME[,COMPANY]]  a recipient; repeatable
  --subject TEXT                the subject (\n in a text is a line break)
  --comment TEXT                the comment
  --set ITEM=VALUE              change a setting first; repeatable
  --set-file ITEM=FILE          the same, the value from FILE's first line (-
                                for standard input)

example:
  kelv faxcover Office --to "0301234,Berg,Berg & Sons" --subject Report

reference: docs/kelv-faxcover.md
)";

// Constructing this object during static initialization hands the name, the summary, the help text
// and Run to the registrar; nothing else in this file refers to Run.
const CommandRegistrar kFaxCover({"faxcover", "lay out the fax cover sheet: every placed text", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
