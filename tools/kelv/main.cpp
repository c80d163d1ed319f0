// kelv: the print system and application side of the driver, for people and tests.
// Global options come first; each subcommand lives in its own file.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "item_change.h"
#include "platform/refused_files.h"
#include "platform/testhooks.h"
#include "settings/services/trace_log.h"
#include "settings/storage/user_settings.h"
#include "settingsaccess/dma_ids.h"
#include "snmp_options.h"

namespace kelv::tool {

static void Usage(FILE* out) {
    (void)LoadMoreCommands(nullptr);
    std::fprintf(out, "usage: kelv [--root DIR] [--script FILE] COMMAND ...\n"
                      "       kelv help COMMAND   (or kelv COMMAND --help)\n\ncommands:\n");
    std::vector<const Command*> sorted;
    for (const Command& c : Commands()) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    for (const Command* c : sorted) std::fprintf(out, "  %-10s %s\n", c->name, c->summary);
    std::fprintf(out, "\noptions before the command:\n"
                      "  --root DIR     the folder that holds the whole system (also KELV_ROOT;\n"
                      "                 default ~/.local/share/kelv): C:\\ is DIR/c/\n"
                      "  --script FILE  steps that drive the dialogs a command opens (docs/kelv-ui.md)\n"
                      "  --help         this list\n");
}

// The help of one command, on standard output.
static int CommandHelp(const Command& c) {
    std::fputs(c.help, stdout);
    return 0;
}

// A command of kelv, or else of the module of its further commands, loaded for it.
static const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    std::string why;
    if (!LoadMoreCommands(&why)) {
        std::fprintf(stderr, "kelv: the commands of %s are not there: %s\n", kMoreCommandsFile, why.c_str());
        return nullptr;
    }
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Loads the dialog script of --script; a faulty script stops kelv before anything runs.
static bool LoadScript(const std::string& path) {
    std::string text, error;
    if (!kelv::tool::ReadScriptFile(path, &text, &error)) {
        std::fprintf(stderr, "kelv: cannot open script %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (!kelv::testhooks::LoadWindowScript(text, &error)) {
        std::fprintf(stderr, "kelv: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

namespace {

void Blank(char* word) {
    for (char* p = word; *p; ++p) *p = 'x';
}

// Whether a public identifier of the settings-access library names a passcode: an
// alias that sets one, or an item that holds one.
bool IsSecretIdentifier(const char* word) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(word, &end, 0);
    if (end == word || *end != '\0' || id == 0 || id > 0xFFFF) return false;
    return (id >= 0x9001 && id <= 0x900A) ||
           kelv::settings::IsSecretItem(kelv::settingsaccess::DMAIDToItem(static_cast<DWORD>(id)));
}

// Overwrites, keeping their length, the secrets among the words after a command's name
// in the process's own argument strings (what /proc/PID/cmdline shows): the value of
// each "--set ITEM=VALUE" whose item holds a passcode, the value of "dma NAME set ID
// VALUE" for a passcode's identifier, the SNMP secrets of the device commands.
void BlankSecrets(const char* command, int count, char** words) {
    if (std::strcmp(command, "device") == 0 || std::strcmp(command, "devices") == 0)
        BlankSnmpSecrets(count, words);
    for (int i = 0; i + 1 < count; ++i) {
        if (std::strcmp(words[i], "--set") != 0) continue;
        char* pair = words[++i];
        char* end = nullptr;
        const unsigned long item = std::strtoul(pair, &end, 0);
        if (end == pair || *end != '=' || item > 0xFFFF ||
            !kelv::settings::IsSecretItem(static_cast<kelv::settings::DDMID>(item)))
            continue;
        Blank(end + 1);
    }
    if (std::strcmp(command, "dma") != 0) return;
    std::vector<char*> plain;  // the words without --devmode FILE
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(words[i], "--devmode") == 0 && i + 1 < count)
            ++i;
        else
            plain.push_back(words[i]);
    }
    if (plain.size() == 4 && std::strcmp(plain[1], "set") == 0 && IsSecretIdentifier(plain[2])) Blank(plain[3]);
}

// The arguments as given, kept before their secrets are blanked.
std::vector<std::string>& GivenArguments() {
    static std::vector<std::string> words;
    return words;
}

// Runs before any library's start-up code and before the first call that can block: the
// arguments are kept for main, then their secrets are blanked where other users read them.
void KeepAndBlankArguments(int argc, char** argv, char**) {
    std::vector<std::string>& given = GivenArguments();
    given.assign(argv, argv + argc);
    int i = 1;
    while (i < argc && std::strncmp(argv[i], "--", 2) == 0)
        i += (std::strcmp(argv[i], "--root") == 0 || std::strcmp(argv[i], "--script") == 0) ? 2 : 1;
    if (i < argc) BlankSecrets(argv[i], argc - i - 1, argv + i + 1);
}

__attribute__((section(".preinit_array"), used)) void (*const kKeepAndBlankArguments)(int, char**, char**) =
    &KeepAndBlankArguments;

// Each "--set-file ITEM=FILE|-" of a command as "--set ITEM=VALUE" (the settings command
// reads its own). False with the reason on standard error.
bool ReadValueFiles(const std::string& command, std::vector<std::string>* words) {
    if (command == "settings") return true;
    for (size_t i = 0; i + 1 < words->size(); ++i) {
        if ((*words)[i] != "--set-file") continue;
        std::string pair, why;
        if (!ReadValueFile((*words)[i + 1], &pair, &why)) {
            std::fprintf(stderr, "kelv %s: %s\n", command.c_str(), why.c_str());
            return false;
        }
        (*words)[i] = "--set";
        (*words)[++i] = pair;
    }
    return true;
}

}  // namespace

// What the script saw: its snapshots and the windowing's errors, on stderr.
static void ReportScript() {
    for (const auto& s : kelv::testhooks::TakeSnapshots())
        std::fprintf(stderr, "snapshot %s:\n%s", s.name.c_str(), s.data.c_str());
    for (const std::string& file : kelv::testhooks::TakeScriptPictures()) std::fprintf(stderr, "picture: %s\n", file.c_str());
    for (const std::string& e : kelv::testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv: %s\n", e.c_str());
}

// Whether a command may run on a root that does not exist yet: one that installs a
// printer makes it; those that read only the files or devices they are given need none.
static bool RootMayBeMade(const std::string& command, const std::string& first) {
    return (command == "printer" && first == "add") || command == "dump" || command == "render" ||
           command == "profile" || command == "box" || command == "device" || command == "devices";
}

// A root that does not exist holds no printers: it is named, not made (a mistyped
// --root would otherwise leave an empty system behind and say "no printers").
static bool RootExists() {
    const char* given = std::getenv("KELV_ROOT");
    const char* home = std::getenv("HOME");
    const std::string root = given != nullptr && *given ? given
                                                        : std::string(home != nullptr && *home ? home : "/tmp") +
                                                              "/.local/share/kelv";
    struct stat st;
    if (stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (stat(root.c_str(), &st) == 0) {
        std::fprintf(stderr, "kelv: the system root %s is not a folder (the root is --root DIR, else KELV_ROOT)\n",
                     root.c_str());
        return false;
    }
    std::fprintf(stderr,
                 "kelv: the system root %s does not exist (kelv printer add NAME makes it; the root is --root DIR, "
                 "else KELV_ROOT, else ~/.local/share/kelv)\n",
                 root.c_str());
    return false;
}

// A root given that is a file is named, whatever the command.
static bool RootIsAFile() {
    const char* given = std::getenv("KELV_ROOT");
    struct stat st;
    if (given == nullptr || *given == 0 || stat(given, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::fprintf(stderr, "kelv: the system root %s is not a folder (the root is --root DIR, else KELV_ROOT)\n", given);
    return true;
}

// The C library's allocator, set for this process only: the driver's libraries leave the
// allocator of the host that loads them alone. Left to itself the allocator hands freed
// memory at the heap's top back to the system past a threshold that follows the largest
// block it has mapped apart (2 MB after a 1 MB image buffer), so each page of a print
// gave its image buffers back and faulted them in anew on the next (30 pages of small
// images: 180 MB of heap grown and shrunk, 43,000 page faults). Blocks below 32 MB, the
// most the allocator's own sliding threshold reaches, come from the heap, and up to
// twice that of free top stays for the next page. Sanitizer builds bring their own.
static void KeepFreedMemory() {
#if !defined(__SANITIZE_ADDRESS__)
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// A print grows the heap to about a megabyte and a third a few bytes at a time (the last
// of it near the job's end, where its pages are copied), each fresh page a fault of its
// own: the heap is grown by a megabyte and a half at once and made present in one call
// (older systems without the call fault the pages in as before). The block goes back to
// the heap's free top, which KeepFreedMemory keeps.
static void MakePrintHeapPresent() {
#if !defined(__SANITIZE_ADDRESS__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kPrintHeapBytes = size_t{3} << 19;
    void* block = std::malloc(kPrintHeapBytes);
    if (block == nullptr) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kPrintHeapBytes) / page * page;
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    std::free(block);
#endif
}

}  // namespace kelv::tool

// Stored passcodes that could not be unsealed were left out of the settings: said, by the
// value that holds them, never by what they hold.
static void ReportUnopenedPasscodes() {
    std::set<std::u16string> names;
    for (std::u16string& name : kelv::settings::TakeUnopenedSealedValues()) names.insert(std::move(name));
    for (std::u16string& name : kelv::tool::TakeMoreCommandsUnopenedSealedValues()) names.insert(std::move(name));
    for (const std::u16string& name : names) {
        std::string ascii;
        for (char16_t c : name) ascii += c < 0x80 ? static_cast<char>(c) : '?';
        std::fprintf(stderr,
                     "kelv: warning: the passcodes stored in %s cannot be opened (sealed with another key, or "
                     "changed); they were left out: set them again\n",
                     ascii.c_str());
    }
}

// Resource files the driver went on without, refused unread for their size: named.
static void ReportRefusedFiles() {
    std::fflush(stdout);  // after what the command said
    for (const std::string& said : kelv::platform::TakeRefusedFiles())
        std::fprintf(stderr, "kelv: warning: %s; it was not read\n",
                     kelv::tool::Printable(said.c_str()).c_str());
}

int main(int argc, char** argv) {
    using namespace kelv::tool;
    KeepFreedMemory();
    // The words as given: argv's secrets are blanked already.
    std::vector<std::string> args = GivenArguments().size() == static_cast<size_t>(argc)
                                        ? std::vector<std::string>(GivenArguments().begin() + 1, GivenArguments().end())
                                        : std::vector<std::string>(argv + 1, argv + argc);
    size_t i = 0;
    while (i < args.size() && args[i].starts_with("--")) {
        if ((args[i] == "--root" || args[i] == "--script") && i + 1 >= args.size()) {
            std::fprintf(stderr, "kelv: %s needs a %s after it, before the command (kelv --help)\n", args[i].c_str(),
                         args[i] == "--root" ? "folder" : "file");
            return 2;
        } else if (args[i] == "--root" && args[i + 1].empty()) {
            // An empty root would be taken for no root at all: the default one.
            std::fprintf(stderr, "kelv: --root is empty: give the folder that holds the system\n");
            return 2;
        } else if (args[i] == "--root") {
            setenv("KELV_ROOT", args[i + 1].c_str(), 1);
            i += 2;
        } else if (args[i] == "--script") {
            if (!LoadScript(args[i + 1])) return 2;
            i += 2;
        } else if (args[i] == "--help") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr,
                         "kelv: unknown option %s: before the command kelv takes --root DIR and --script FILE "
                         "(kelv --help lists the commands)\n",
                         args[i].c_str());
            return 2;
        }
    }
    if (i < args.size() && args[i] == "-h") {
        Usage(stdout);
        return 0;
    }
    if (i >= args.size()) {
        Usage(stderr);
        return 2;
    }
    if (args[i] == "help") {
        if (i + 1 >= args.size() || args[i + 1] == "help") {
            Usage(stdout);
            return 0;
        }
        if (const Command* c = FindCommand(args[i + 1])) return CommandHelp(*c);
        i += 1;
    } else if (const Command* c = FindCommand(args[i])) {
        const std::string name = c->name;
        // "--help" anywhere among a command's words asks for its help, as with most tools.
        if (std::find(args.begin() + i + 1, args.end(), "--help") != args.end()) return CommandHelp(*c);
        if (!RootMayBeMade(name, i + 1 < args.size() ? args[i + 1] : "") && !RootExists()) return 1;
        if (RootMayBeMade(name, i + 1 < args.size() ? args[i + 1] : "") && RootIsAFile()) return 1;
        std::vector<std::string> words(args.begin() + i + 1, args.end());
        if (!ReadValueFiles(name, &words)) return 2;
        if (name == "print") MakePrintHeapPresent();
        const int result = c->run(words);
        ReportUnopenedPasscodes();
        ReportRefusedFiles();
        ReportScript();
        return result;
    }
    std::fprintf(stderr, "kelv: unknown command %s\n", args[i].c_str());
    Usage(stderr);
    return 2;
}
