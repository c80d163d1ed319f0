// kelv caps NAME [CAPABILITY]: asks the installed printer driver's user-interface module
// what a print dialog asks it (DrvDeviceCapabilities, loaded as "kelvui.dll" the way the
// print system loads it) and prints the answers: papers with their names and sizes,
// trays, resolutions, duplex, copies, collate, colour and the rest.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "settings/devmode/device_caps.h"
#include "ui/kelvui.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

// Turns one printer handle into a series of capability questions and prints each answer as text.
// Run checks the arguments, opens the printer and builds a Driver, whose Ask is the one path to
// the loaded module. The Print functions call Ask once without a buffer to learn a list's length
// and again with buffers of that length to fetch it. Ask also counts the answers of -1 and keeps
// their last error, so the Print functions return nothing, and Run reads those two values
// afterwards to choose the exit status. The Driver has to be ready before the first Ask and gone
// before the printer handle is closed.
struct CapabilityName {
    const char* name;
    WORD index;
};
// Names are stored in lower case and without the "dc_" prefix, because FindCapability brings the
// typed word into that form before comparing. Two names may share an index, as "color" and
// "colour" do.
constexpr CapabilityName kNames[] = {
    {"papers", kDcPapers},           {"papernames", kDcPaperNames},   {"papersize", kDcPaperSize},
    {"bins", kDcBins},               {"binnames", kDcBinNames},       {"resolutions", kDcEnumResolutions},
    {"duplex", kDcDuplex},           {"copies", kDcCopies},           {"collate", kDcCollate},
    {"color", kDcColorDevice},       {"colour", kDcColorDevice},      {"orientation", kDcOrientation},
    {"truetype", kDcTrueType},       {"minextent", kDcMinExtent},     {"maxextent", kDcMaxExtent},
    {"staple", kDcStaple},           {"printrate", kDcPrintRate},     {"printrateppm", kDcPrintRatePpm},
    {"printrateunit", kDcPrintRateUnit}, {"mediaready", kDcMediaReady}, {"version", kDcVersion},
    {"driver", kDcDriver},           {"size", kDcSize},               {"extra", kDcExtra},
    {"fields", kDcFields},           {"filedependencies", kDcFileDependencies},
};

// Owns the loaded module for its lifetime but only borrows the printer handle, which Run opens and
// closes.
class Driver {
  public:
    // A module that does not load and one without the export end alike: caps_ stays null and
    // ready() is false. Ask calls through caps_ without testing it, so callers check ready()
    // first.
    explicit Driver(HANDLE printer) : printer_(printer) {
        module_ = LoadLibraryW(u"kelvui.dll");
        if (module_ != nullptr)
            caps_ = reinterpret_cast<DrvDeviceCapabilitiesProc>(
                reinterpret_cast<void*>(GetProcAddress(module_, kelv::ui::kDeviceCapabilitiesExport)));
    }
    ~Driver() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    bool ready() const { return caps_ != nullptr; }
    // Without an output buffer a list capability answers only its number of entries. With one, the
    // driver fills it and is told no size, so the caller must already have allocated room for the
    // whole list.
    LONG Ask(WORD index, void* output = nullptr) const {
        // Once another process kept what the driver reads past its wait, every further
        // question would wait for it again: they go unanswered at once.
        if (error_ == ERROR_TIMEOUT || error_ == ERROR_SHARING_VIOLATION || error_ == ERROR_BUSY) {
            ++unanswered_;
            return kCapabilityFailed;
        }
        // Clears whatever an earlier call left, so that an error seen after an answer of -1
        // belongs to this question.
        SetLastError(ERROR_SUCCESS);
        // The signed cast lets an answer with all bits set compare equal to the -1 of
        // kCapabilityFailed.
        const auto answer = static_cast<LONG>(caps_(printer_, nullptr, index, output, nullptr));
        if (answer == kCapabilityFailed) {
            ++unanswered_;
            // An answer of -1 that sets no error leaves the previous reason in place, so error_
            // may stem from an earlier question than the last one that failed.
            if (GetLastError() != ERROR_SUCCESS) error_ = GetLastError();
        }
        return answer;
    }
    // Questions answered with -1 so far, and the last error such an answer left.
    int unanswered() const { return unanswered_; }
    DWORD error() const { return error_; }

  private:
    // Mutable because Ask is const: the Print functions take a const Driver& and still have to add
    // to this tally.
    mutable int unanswered_ = 0;
    mutable DWORD error_ = ERROR_SUCCESS;
    HANDLE printer_;
    HMODULE module_ = nullptr;
    DrvDeviceCapabilitiesProc caps_ = nullptr;
};

// Paper sizes arrive in tenths of a millimetre. Integer division and remainder give the two parts:
// 2970 becomes "297.0" and 1485 becomes "148.5".
std::string Millimetres(LONG tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%ld", static_cast<long>(tenths / 10), static_cast<long>(tenths % 10));
    return text;
}

// Only -1 becomes words. Zero is a real answer, such as an empty list, and prints as "0".
std::string Answer(LONG value) { return value == kCapabilityFailed ? "not answered (-1)" : std::to_string(value); }

// Prints the count first, so that an empty or unanswered list still leaves its header line. The
// numbers, sizes and names are three separate lists, matched by position.
void PrintPapers(const Driver& d) {
    const LONG count = d.Ask(kDcPapers);
    std::printf("papers: %s\n", Answer(count).c_str());
    if (count <= 0) return;
    std::vector<WORD> numbers(static_cast<size_t>(count));
    // Each paper takes two values, width then length: 7 papers need 14, and paper i has its pair
    // at 2 * i and 2 * i + 1.
    std::vector<int32_t> sizes(2 * static_cast<size_t>(count));
    std::vector<WCHAR> names(kPaperNameSlot * static_cast<size_t>(count) + 1);
    // Every list must come back with the length first reported, or entry i of one would not
    // describe the same paper as entry i of another. The && stops at the first mismatch, so the
    // later lists are not asked for.
    const bool ok = d.Ask(kDcPapers, numbers.data()) == count && d.Ask(kDcPaperSize, sizes.data()) == count &&
                    d.Ask(kDcPaperNames, names.data()) == count;
    if (!ok) {
        std::printf("  (the lists changed while they were read)\n");
        return;
    }
    for (LONG i = 0; i < count; ++i) {
        // Names lie in slots of fixed width. One that fills its slot has no terminating zero, so
        // the whole slot is copied by length and then cut at the first zero, if there is one.
        std::u16string name(&names[kPaperNameSlot * i], kPaperNameSlot);
        name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
        std::printf("  %5u  %-24s %s x %s mm\n", static_cast<unsigned>(numbers[i]), Shown(name).c_str(),
                    Millimetres(sizes[2 * i]).c_str(), Millimetres(sizes[2 * i + 1]).c_str());
    }
}

// Works like PrintPapers with two lists, tray numbers and tray names. A mismatch ends it after the
// header line; if the cause was a -1, Ask has counted it and Run reports it.
void PrintBins(const Driver& d) {
    const LONG count = d.Ask(kDcBins);
    std::printf("bins: %s\n", Answer(count).c_str());
    if (count <= 0) return;
    std::vector<WORD> values(static_cast<size_t>(count));
    std::vector<WCHAR> names(kBinNameSlot * static_cast<size_t>(count) + 1);
    if (d.Ask(kDcBins, values.data()) != count || d.Ask(kDcBinNames, names.data()) != count) return;
    for (LONG i = 0; i < count; ++i) {
        std::u16string name(&names[kBinNameSlot * i], kBinNameSlot);
        name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
        std::printf("  %5u  %s\n", static_cast<unsigned>(values[i]), Shown(name).c_str());
    }
}

void PrintResolutions(const Driver& d) {
    const LONG count = d.Ask(kDcEnumResolutions);
    std::printf("resolutions: %s\n", Answer(count).c_str());
    if (count <= 0) return;
    // The count is of pairs, so twice as many values are needed, horizontal resolution before
    // vertical.
    std::vector<LONG> pairs(2 * static_cast<size_t>(count));
    if (d.Ask(kDcEnumResolutions, pairs.data()) != count) return;
    for (LONG i = 0; i < count; ++i)
        std::printf("  %ld x %ld dpi\n", static_cast<long>(pairs[2 * i]), static_cast<long>(pairs[2 * i + 1]));
}

// The driver gives names only here, in slots as wide as those of the paper names. They are joined
// on one line with commas.
void PrintMediaReady(const Driver& d) {
    const LONG count = d.Ask(kDcMediaReady);
    std::printf("media ready: %s\n", Answer(count).c_str());
    if (count <= 0) return;
    std::vector<WCHAR> names(kPaperNameSlot * static_cast<size_t>(count) + 1);
    if (d.Ask(kDcMediaReady, names.data()) != count) return;
    std::string line;
    for (LONG i = 0; i < count; ++i) {
        std::u16string name(&names[kPaperNameSlot * i], kPaperNameSlot);
        name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
        line += (i == 0 ? "  " : ", ") + Shown(name);
    }
    std::printf("%s\n", line.c_str());
}

// One answer packs both dimensions: the width in the low 16 bits, the length in the high 16.
// 0x083405C8 splits into 1480 and 2100 and prints as 148.0 x 210.0 mm. The -1 has to be caught
// first, since it would otherwise split into two plausible numbers.
void PrintExtent(const char* label, LONG value) {
    if (value == kCapabilityFailed) {
        std::printf("%s: not answered (-1)\n", label);
        return;
    }
    // Made unsigned so that the shift below brings in zeros even when the top bit of the length is
    // set.
    const auto v = static_cast<DWORD>(value);
    std::printf("%s: %s x %s mm\n", label, Millimetres(static_cast<LONG>(v & 0xFFFF)).c_str(),
                Millimetres(static_cast<LONG>(v >> 16)).c_str());
}

// Any value other than 0 and -1 counts as yes.
const char* YesNo(LONG value) { return value == kCapabilityFailed ? "not answered (-1)" : value ? "yes" : "no"; }

void PrintAll(const Driver& d) {
    PrintPapers(d);
    PrintExtent("smallest paper", d.Ask(kDcMinExtent));
    PrintExtent("largest paper", d.Ask(kDcMaxExtent));
    PrintBins(d);
    PrintResolutions(d);
    PrintMediaReady(d);
    std::printf("duplex: %s\n", YesNo(d.Ask(kDcDuplex)));
    std::printf("copies: at most %s\n", Answer(d.Ask(kDcCopies)).c_str());
    std::printf("collate: %s\n", YesNo(d.Ask(kDcCollate)));
    std::printf("colour: %s\n", YesNo(d.Ask(kDcColorDevice)));
    std::printf("staple: %s\n", YesNo(d.Ask(kDcStaple)));
    std::printf("orientation: landscape turns %s degrees\n", Answer(d.Ask(kDcOrientation)).c_str());
    std::printf("TrueType: %s\n", Answer(d.Ask(kDcTrueType)).c_str());
    std::printf("print rate: %s pages per minute\n", Answer(d.Ask(kDcPrintRatePpm)).c_str());
    char fields[16];
    // Going through DWORD keeps the mask at eight hex digits; widening a negative LONG directly
    // would extend its sign where unsigned long has 64 bits.
    std::snprintf(fields, sizeof fields, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(d.Ask(kDcFields))));
    // The versions print in hex, so an answer of 1025 reads 0x401 here, while asking for it by
    // number prints the decimal. dmSize and dmDriverExtra add up to the whole DEVMODE: 220 and
    // 1384 make 1604 bytes.
    std::printf("DEVMODE: dmSpecVersion 0x%lX, driver revision 0x%lX, dmSize %ld, dmDriverExtra %ld, dmFields %s\n",
                static_cast<unsigned long>(d.Ask(kDcVersion)), static_cast<unsigned long>(d.Ask(kDcDriver)),
                static_cast<long>(d.Ask(kDcSize)), static_cast<long>(d.Ask(kDcExtra)), fields);
}

// Tries the word as a name, then as a number, and writes *index only on success. "DC_BINNAMES" is
// lowered and stripped to "binnames", which is in the table.
bool FindCapability(const std::string& word, WORD* index) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.starts_with("dc_")) lower = lower.substr(3);
    for (const CapabilityName& n : kNames) {
        if (lower == n.name) {
            *index = n.index;
            return true;
        }
    }
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and octal with a leading 0: "10" and "0xA" are both 10, "010"
    // is 8.
    const unsigned long number = std::strtoul(word.c_str(), &end, 0);
    // An empty word would pass the end test, so it is refused by itself. The range test comes
    // before the cast, which would otherwise wrap 65546 to 10.
    if (word.empty() || *end != 0 || number > 0xFFFF) return false;
    *index = static_cast<WORD>(number);
    return true;
}

int Run(const std::vector<std::string>& args) {
    WORD index = 0;
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: kelv caps NAME [CAPABILITY]   (a name like papers or DC_BINS, or a number)\n");
        return 2;
    }
    // Checked before the printer is opened, so a mistyped capability exits with 2 whether or not
    // the printer exists.
    if (args.size() == 2 && !FindCapability(args[1], &index)) {
        std::fprintf(stderr, "kelv caps: unknown capability %s (a name like papers or DC_BINS, or a number)\n",
                     args[1].c_str());
        return 2;
    }
    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv caps: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    int status = 0;
    {
        // The enclosing block destroys the Driver, and with it frees the module, while the printer
        // handle is still open.
        Driver driver(printer);
        if (!driver.ready()) {
            std::fprintf(stderr, "kelv caps: the driver's kelvui.dll cannot be loaded (error %u)\n",
                         static_cast<unsigned>(GetLastError()));
            status = 1;
        } else if (args.size() == 1) {
            std::printf("printer \"%s\"\n", args[0].c_str());
            PrintAll(driver);
        } else {
            switch (index) {
                // Numbers, names and sizes make one table, so asking for any of the three prints
                // all of it.
                case kDcPapers:
                case kDcPaperNames:
                case kDcPaperSize:
                    PrintPapers(driver);
                    break;
                case kDcBins:
                case kDcBinNames:
                    PrintBins(driver);
                    break;
                case kDcEnumResolutions:
                    PrintResolutions(driver);
                    break;
                case kDcMediaReady:
                    PrintMediaReady(driver);
                    break;
                case kDcMinExtent:
                case kDcMaxExtent:
                    PrintExtent(index == kDcMinExtent ? "smallest paper" : "largest paper", driver.Ask(index));
                    break;
                case kDcDuplex:
                case kDcCollate:
                case kDcColorDevice:
                case kDcStaple: {
                    // Asked by name, answered in the words of the whole listing.
                    const LONG answer = driver.Ask(index);
                    std::printf("%s: %s\n",
                                index == kDcDuplex    ? "duplex"
                                : index == kDcCollate ? "collate"
                                : index == kDcStaple  ? "staple"
                                                      : "colour",
                                YesNo(answer));
                    // Setting the status here also keeps the summary on standard error from
                    // repeating a failure that YesNo has already put into words.
                    status = answer == kCapabilityFailed ? 1 : 0;
                    break;
                }
                default: {
                    // Any other index: the bare answer, as the print system gets it.
                    const LONG answer = driver.Ask(index);
                    std::printf("%u: %s\n", static_cast<unsigned>(index), Answer(answer).c_str());
                    status = answer == kCapabilityFailed ? 1 : 0;
                    break;
                }
            }
        }
        // A list the driver could not give (it cannot read the printer's settings, say)
        // fails the command, with the reason when the driver gave one. A bare answer of -1
        // above has already said so.
        if (driver.ready() && status == 0 && driver.unanswered() > 0) {
            std::fprintf(stderr, "kelv caps: the driver could not answer %d question(s)%s%s\n", driver.unanswered(),
                         driver.error() != ERROR_SUCCESS ? ": " : "",
                         driver.error() != ERROR_SUCCESS ? ErrorText(driver.error()).c_str() : "");
            status = 1;
        }
    }
    ClosePrinter(printer);
    return status;
}

// What "kelv help caps" prints.
constexpr char kHelp[] = R"(usage: kelv caps NAME [CAPABILITY]

Asks printer NAME's installed user-interface module what a print dialog asks
it (DrvDeviceCapabilities): papers, smallest and largest paper, trays,
resolutions, media, duplex, copies, collate, colour, staple, print rate and
the DEVMODE's sizes. With CAPABILITY (a name such as papers, bins,
resolutions or DC_BINS, or a number) only that answer.

Exit status 1 when the driver cannot answer.

example:
  kelv caps Office papers

reference: docs/kelv-caps.md
)";

// Constructing this object at start-up puts the command into the list that Commands() returns.
const CommandRegistrar kRegistrar({"caps", "what the driver answers a print dialog: papers, trays ...", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
