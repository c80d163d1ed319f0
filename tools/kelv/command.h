// Subcommands of kelv register themselves here; main.cpp only dispatches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/wintypes.h"

namespace kelv::tool {

// Runs a subcommand with the words after its name; answers the exit status.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;     // first word after "kelv"
    const char* summary;  // one short line in the list of "kelv --help"
    const char* help;     // "kelv help NAME" and "kelv NAME --help": usage, options, an example
    CommandFn run;
};

// Registers a subcommand at start-up.
struct CommandRegistrar {
    explicit CommandRegistrar(Command command);
};

const std::vector<Command>& Commands();

// Adds the commands of the module beside kelv (render, device, devices, ui: they need
// libraries a print does not load) to the list, once; false with the reason when the
// module cannot be loaded.
inline constexpr char kMoreCommandsFile[] = "libkelv_more_commands.so";
bool LoadMoreCommands(std::string* why);
// The stored passcodes the module's commands could not unseal (none when it was not
// loaded), which kelv names with its own.
std::vector<std::u16string> TakeMoreCommandsUnopenedSealedValues();

// Text between the command line (UTF-8) and the driver (UTF-16).
std::u16string Wide(const std::string& utf8);
std::string Narrow(const char16_t* text);
std::string Narrow(const std::u16string& text);
// Text from a model, a device or the store as the terminal may show it: its control
// characters escaped, so that it can neither drive the terminal nor forge lines.
std::string Shown(const std::u16string& text);
std::string Shown(const char16_t* text);
// The command line's UTF-8 in the ANSI code page, as applications pass text to the
// settings-access API; false when the text is not UTF-8 or the page cannot hold it.
bool AnsiFromUtf8(const std::string& utf8, std::string* ansi);
// ANSI text (NUL-terminated) as UTF-8.
std::string Utf8FromAnsi(const char* ansi);

// A host file of at most `limit` bytes, read whole: a regular file's size is checked
// before anything is read, and a device or pipe is read up to `limit` + 1 bytes only, so
// an endless one ends. Anything but kRead comes with the reason in `why`.
enum class BoundedRead { kRead, kTooLarge, kFailed };
BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::string* bytes, std::string* why);
BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* why);
// A dialog script read whole; false with the reason (no such file, a folder, too large).
bool ReadScriptFile(const std::string& path, std::string* text, std::string* why);
// The driver reads as many bytes of an application's DEVMODE as dmSize and dmDriverExtra
// declare: a file that holds fewer is no DEVMODE an application could hand over. Empty
// when the bytes may go to the driver, else why not.
std::string DevmodeFileFault(const std::vector<uint8_t>& bytes);

// Whether the root is another user's than the one running the command (who is not the
// superuser): then the root's owner and the caller by name, for a refusal that says who
// may change the machine's data.
bool RootOwnedByAnother(std::string* owner, std::string* caller);

// What a Windows error code means for the person who ran the command, in a few words.
const char* ErrorReason(DWORD code);
// "REASON (error N)" for the code, the way every command names a failure's cause.
std::string ErrorText(DWORD code);
// Why OpenPrinterW refused `name`: that there is no such printer, or what kept the one
// there is from opening.
std::string OpenPrinterFailure(const std::string& name, DWORD code);
// Whether another process removed the printer since this command found it: its open
// handle (when given) answers for no printer, or else no printer of `name` is there.
// The last error stays as it was.
bool PrinterRemovedMeanwhile(HANDLE printer, const std::string& name);

}  // namespace kelv::tool
