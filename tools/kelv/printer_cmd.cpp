// kelv printer add|list|remove: installs, lists and removes printers through the
// spooler's own calls, as the print system's set-up would. The driver files come
// from a folder of the build; what is not built yet is recorded by name only.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <climits>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "platform/fonts.h"
#include "platform/testhooks.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

constexpr char16_t kDriverName[] = u"Kelv KORVA Driver";
constexpr char kGraphicsModule[] = "libkelvgr.so";
constexpr char kInterfaceModule[] = "libkelvui.so";
// Data file recorded until a model is given.
constexpr char kPlaceholderModel[] = "kelv.DDD";
// The model installed when none is given, from the driver folder.
constexpr char kSampleModel[] = "KVC5500.DDD";
constexpr char16_t kPort[] = u"FILE:";

int Failed(const char* what, const char* call) {
    DWORD code = GetLastError();
    std::fprintf(stderr, "kelv printer %s: %s failed: %s\n", what, call, ErrorText(code).c_str());
    return 1;
}

// Printers and drivers are the machine's: only the root's owner (its administrator)
// installs, removes and upgrades them, as the superuser may. False after saying who may.
bool ByRootOwner(const char* what) {
    std::string owner, me;
    if (!RootOwnedByAnother(&owner, &me)) return true;
    std::fprintf(stderr,
                 "kelv printer %s: only the owner of the root %s (%s) installs, removes and upgrades printers and "
                 "drivers; you are %s: ask them, or use a root of your own (--root DIR)\n",
                 what, testhooks::Root().c_str(), owner.c_str(), me.c_str());
    return false;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool EndsWith(const std::string& text, const char* end) {
    std::string e(end);
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

// The files of the driver's folder that go with it: the system's libraries,
// resource and string modules, model data files, their INI files and fax cover forms.
std::vector<std::string> DependentFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        bool library = name.rfind("libkelv", 0) == 0 && EndsWith(name, ".so");
        if (name == kGraphicsModule || name == kInterfaceModule) continue;
        if ((library || EndsWith(name, ".xrs") || EndsWith(name, ".DDD") || EndsWith(name, ".cfg") ||
             EndsWith(name, ".KCF")) &&
            IsFile(folder + "/" + name))
            files.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// A file's bytes through the file calls (a Windows path inside the root); false when it
// cannot be read.
bool ReadWindowsFile(const std::u16string& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char chunk[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != FALSE) && got > 0) bytes->append(chunk, got);
    CloseHandle(file);
    return ok;
}

bool ReadHostFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The folder the spooler installs our (version-3) driver's files in, as a Windows path
// with its closing backslash.
std::u16string DriverFolder() {
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
        return {};
    std::u16string out(folder);
    if (out.empty()) return out;
    if (out.back() != u'\\') out += u'\\';
    return out + u"3\\";  // the folder of version-3 drivers
}

// The driver a model is installed as: one per model data file, as drivers differ by
// their data file, so that printers of different models live side by side.
std::u16string DriverNameFor(const std::string& data_path) {
    if (data_path == kPlaceholderModel) return kDriverName;
    std::string base = BaseName(data_path);
    return std::u16string(kDriverName) + u" (" + Wide(base.substr(0, base.rfind('.'))) + u")";
}

// The installed printers that use the driver.
std::vector<std::string> PrintersOfDriver(const std::u16string& driver) {
    std::vector<std::string> users;
    DWORD needed = 0, returned = 0;
    (void)EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<uint8_t> buffer(needed);
    if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned))
        return users;
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
        if (printers[i].pDriverName && _wcsicmp(printers[i].pDriverName, driver.c_str()) == 0)
            users.push_back(Narrow(printers[i].pPrinterName));
    return users;
}

// The most a model data file may be, as the model reader holds it.
constexpr uint64_t kMaxModelBytes = 256u << 20;

// Why the model reader refused a model data file.
const char* ModelReason(kelv::settings::ModelResult result) {
    switch (result) {
        case kelv::settings::kModelNotFound:
            return "a file or record it names is missing (a linked model data file must be installed beside it)";
        case kelv::settings::kModelNoMemory:
            return "not enough memory to read it";
        default:
            return "it is not a model data file or its data is malformed";
    }
}

// Why a model that reads gives no first settings for a printer: the printer-wide items
// whose default it cannot give, as ranges of ids. The user paper sizes start from the
// model's A4 paper, which a model without papers lacks: said in the system's terms.
std::string MissingDefaults(kelv::settings::ModelContext* context, bool document_items) {
    using namespace kelv::settings;
    auto scratch = std::make_unique<PrinterData>();
    std::vector<DDMID> failed;
    for (uint16_t group = 0; group < kRegistryGroupCount; ++group) {
        const ItemRegistryRow* rows = nullptr;
        size_t count = 0;
        uint16_t block = 0;
        if (!GetItemRegistryGroup(group, &rows, &count, &block) || (block == kBlockPrinterData) == document_items)
            continue;
        for (size_t i = 0; i < count; ++i) {
            ItemValueType type = 0;
            LONG size = 0;
            uint8_t slot[kValueSlotBytes] = {};
            const int made = GetItemDefault(context, rows[i].id, &type, &size, slot, scratch.get());
            if (made == kDefaultProduced) ReleaseItemDefault(rows[i].id, slot, type);
            if (made == kDefaultFailed) failed.push_back(rows[i].id);
        }
    }
    if (failed.empty()) return {};
    std::sort(failed.begin(), failed.end());
    std::string ids;
    for (size_t i = 0; i < failed.size();) {
        size_t end = i;
        while (end + 1 < failed.size() && failed[end + 1] == failed[end] + 1) ++end;
        ids += (ids.empty() ? "" : ", ") + std::to_string(failed[i]);
        if (end > i) ids += "-" + std::to_string(failed[end]);
        i = end + 1;
    }
    std::string why = "it gives no default for item" + std::string(failed.size() > 1 ? "s " : " ") + ids;
    if (std::any_of(failed.begin(), failed.end(), [](DDMID id) { return IsUserPaperSlotSizeItem(id); }))
        why += " (the user paper sizes are those of its A4 paper: the paper size feature, item 8, needs an "
               "option of value 9 that names a paper record)";
    return why;
}

// The job-control string library the model names (user-interface string 3) is not part
// of the driver: where the model names one that the driver folder lacks, its stand-in
// from DIR is installed under the module name the driver loads it by, as a device's own
// installer would put the real one. The stand-in's driver-folder path, or empty.
constexpr char kJobControlStandIn[] = "libkelvzorbdouble.so";

std::u16string InstallJobControlStandIn(kelv::settings::ModelReader* reader, const std::string& folder,
                                        const std::u16string& driver_folder) {
    std::u16string named;
    if (kelv::settings::GetModelUiString(reader, 3, &named) != kelv::settings::kModelOk || named.empty() ||
        named.find_first_of(u"\\/:") != std::u16string::npos || named == u"." || named == u"..")
        return {};
    // The module name without its extension, as the loader looks it up.
    std::string base = Narrow(named);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::u16string target = driver_folder + Wide("lib" + base + ".so");
    const std::u16string plain = driver_folder + Wide(base + ".so");
    std::string bytes;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(plain.c_str()) != INVALID_FILE_ATTRIBUTES ||
        !ReadHostFile(folder + "/" + kJobControlStandIn, &bytes))
        return {};
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    if (!ok) {
        (void)DeleteFileW(target.c_str());
        return {};
    }
    // Loaded by every user's prints: written by the root's owner alone, whatever the umask.
    (void)chmod((testhooks::Root() + "/c/Windows/System32/spool/drivers/x64/3/lib" + base + ".so").c_str(), 0755);
    return target;
}

// The linked model data file a model names in its header, found in `folder` (with
// the name's case or another, as Windows names match): its host path; empty when the
// model names none or when the driver folder's `driver_files` hold it. False with the
// reason in `found` when it names one that is in neither.
bool LinkedFileOf(const std::string& model_bytes, const std::string& folder,
                  const std::vector<std::string>& driver_files, std::string* found) {
    found->clear();
    using kelv::settings::kModelLinkedNameOffset;
    using kelv::settings::kModelLinkedNameSize;
    if (model_bytes.size() < kModelLinkedNameOffset + kModelLinkedNameSize) return true;  // the reader judges it
    std::string name = model_bytes.substr(kModelLinkedNameOffset, kModelLinkedNameSize);
    name.resize(std::min(name.find('\0'), name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return true;
    if (name.find_first_of("/\\:") != std::string::npos) {
        *found = "the linked model data file it names (" + Printable(name.c_str()) + ") is not a plain file name";
        return false;
    }
    if (IsFile(folder + name)) {
        *found = folder + name;
        return true;
    }
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, name.c_str()) == 0 && IsFile(folder + entry->d_name)) {
                *found = folder + entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    if (!found->empty()) return true;
    for (const std::string& file : driver_files)
        if (strcasecmp(BaseName(file).c_str(), name.c_str()) == 0) return true;
    *found = "the linked model data file " + Printable(name.c_str()) + " it names is not beside it";
    return false;
}

// Why the spooler would refuse `name` for a printer, or null: checked before anything
// is installed, so that the refusal names its cause.
const char* PrinterNameFault(const std::u16string& name) {
    constexpr size_t kMaxPrinterName = 220;
    if (name.size() > kMaxPrinterName) return "a printer name has at most 220 characters";
    for (char16_t c : name)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == u'\\' || c == u',')
            return "a printer name holds no \\, no comma and no control character";
    // "A " beside "A" would be two printers that every listing shows alike.
    // Any space counts: a no-break or ideographic space shows as one too.
    const auto space = [](char16_t c) {
        return c == u' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
               c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
    };
    if (!name.empty() && (space(name.front()) || space(name.back())))
        return "a printer name neither starts nor ends with a space";
    return nullptr;
}

// What one add has installed so far, taken back when a later step fails.
struct Installation {
    std::u16string printer_name;
    std::u16string driver_name;
    bool driver_was_used = false;          // printers used the driver before: it stays
    bool driver_added = false;             // this add stored the driver
    std::vector<std::u16string> new_files;  // driver-folder files that were not there before

    // False with the last error when something stays installed: a printer that cannot be
    // removed keeps its driver and files, so that what stays still works.
    bool Undo(HANDLE printer, kelv::settings::ModelContext* context) const {
        if (printer) {
            if (context) (void)kelv::settings::PurgePerUserKeys(printer, context);
            kelv::settings::RemoveStoredValueLockFiles(printer);  // made again on use
            if (!DeletePrinter(printer)) return false;
        }
        if (!driver_was_used) {
            const bool driver_removed =
                !driver_added || DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(driver_name.c_str()));
            const DWORD error = GetLastError();
            for (const std::u16string& file : new_files) (void)DeleteFileW(file.c_str());
            if (!driver_removed && error != ERROR_UNKNOWN_PRINTER_DRIVER) {
                SetLastError(error);
                return false;
            }
        }
        return true;
    }
    // Undo, then the end of the failure's message: that nothing was installed, or what
    // stays installed and why.
    std::string TakeBack(HANDLE printer, kelv::settings::ModelContext* context) const {
        if (Undo(printer, context)) return "; nothing was installed";
        const std::string why = ErrorText(GetLastError());
        if (printer)
            return "; the printer \"" + Shown(printer_name) + "\" could not be removed again (" + why +
                   ") and stays installed: remove it with \"kelv printer remove\"";
        return "; the driver \"" + Shown(driver_name) + "\" could not be removed again (" + why + ")";
    }
};

// Another process removed the printer while this add made its settings: the add did
// not happen, and what it installed besides goes again.
int RemovedWhileAdded(const std::string& name, const Installation& done) {
    const std::string left = done.TakeBack(nullptr, nullptr);
    std::fprintf(stderr, "kelv printer add: \"%s\" was removed by another process while it was being added%s\n",
                 name.c_str(), left.c_str());
    return 1;
}

int Add(const std::vector<std::string>& args) {
    std::string name, folder, model, port;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            port = args[++i];
        } else if (args[i] == "--driver-dir" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--model" && i + 1 < args.size()) {
            model = args[++i];
        } else if (name.empty() && !args[i].starts_with("--")) {
            name = args[i];
        } else {
            std::fprintf(stderr, "kelv printer add: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "usage: kelv printer add NAME [--driver-dir DIR] [--model FILE] [--port PORT]\n");
        return 2;
    }
    if (!ByRootOwner("add")) return 1;
    // Bytes that are no UTF-8 would become U+FFFD: names of other bytes would then meet.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0) <=
        0) {
        std::fprintf(stderr, "kelv printer add: a printer name is UTF-8 text; this one holds other bytes\n");
        return 2;
    }
    std::u16string printer_name = Wide(name);
    if (const char* why = PrinterNameFault(printer_name)) {
        std::fprintf(stderr, "kelv printer add: \"%s\" cannot name a printer: %s\n", name.c_str(), why);
        return 2;
    }
    // An existing printer is not touched, nor the driver it uses.
    HANDLE existing = nullptr;
    if (OpenPrinterW(printer_name.data(), &existing, nullptr)) {
        ClosePrinter(existing);
        std::fprintf(stderr,
                     "kelv printer add: a printer \"%s\" is already installed (printer names ignore case): "
                     "remove it first, or choose another name\n",
                     name.c_str());
        return 1;
    }
    folder = Absolute(folder.empty() ? ProgramFolder() : folder);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kelv printer add: driver folder %s not found\n", folder.c_str());
        return 1;
    }
    // A printer without a model could not open a sheet or print: without --model the
    // driver folder's sample model is installed, and said so; a folder without one is
    // refused.
    if (model.empty()) {
        model = folder + "/" + kSampleModel;
        if (!IsFile(model)) {
            std::fprintf(stderr,
                         "kelv printer add: no --model given, and the driver folder %s holds no sample model (%s): "
                         "give the printer's model data file with --model FILE; nothing was installed\n",
                         folder.c_str(), kSampleModel);
            return 2;
        }
        std::printf("no --model given: installing the sample model %s\n", model.c_str());
    }
    // A printer whose driver cannot be loaded could neither print nor open a sheet.
    std::string missing;
    for (const char* file : {kGraphicsModule, kInterfaceModule})
        if (!IsFile(folder + "/" + file)) missing += (missing.empty() ? "" : " and ") + std::string(file);
    if (!missing.empty()) {
        std::fprintf(stderr,
                     "kelv printer add: the driver folder %s holds no %s: give the folder of the built driver "
                     "(build/release/out) with --driver-dir DIR; nothing was installed\n",
                     folder.c_str(), missing.c_str());
        return 1;
    }
    // Files that exist are copied by path; the others are recorded by name.
    auto pick = [&](const char* file) {
        std::string path = folder + "/" + file;
        return IsFile(path) ? path : std::string(file);
    };
    std::string driver_path = pick(kGraphicsModule);
    std::string config_path = pick(kInterfaceModule);
    std::string data_path = kPlaceholderModel;
    std::vector<std::string> dependents = DependentFiles(folder);
    std::string model_bytes;
    if (!model.empty()) {
        if (!IsFile(model)) {
            std::error_code kind;
            std::fprintf(stderr, "kelv printer add: model file %s %s\n", model.c_str(),
                         std::filesystem::is_directory(model, kind) ? "is a folder, not a model data file"
                                                                    : "not found");
            return 1;
        }
        // Judged by its size before a byte is read: the largest model is a few MB.
        if (struct stat st; stat(model.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxModelBytes) {
            std::fprintf(stderr,
                         "kelv printer add: model file %s is larger than 256 MB, the most a model data file "
                         "may be; nothing was installed\n",
                         model.c_str());
            return 1;
        }
        if (!ReadHostFile(model, &model_bytes)) {
            std::fprintf(stderr, "kelv printer add: model file %s not found\n", model.c_str());
            return 1;
        }
        data_path = Absolute(model);
        std::string ini = data_path.substr(0, data_path.rfind('.')) + ".cfg";
        if (IsFile(ini)) dependents.push_back(ini);
    }
    Installation done;
    done.printer_name = printer_name;
    done.driver_name = DriverNameFor(data_path);
    const std::u16string driver_folder = DriverFolder();
    // The printers of the driver keep their model: a data file of the same name but other
    // contents is refused, not installed over theirs.
    const std::vector<std::string> users = PrintersOfDriver(done.driver_name);
    done.driver_was_used = !users.empty();
    if (done.driver_was_used && !model.empty()) {
        std::string installed;
        if (!ReadWindowsFile(driver_folder + Wide(BaseName(data_path)), &installed) || installed != model_bytes) {
            std::fprintf(stderr,
                         "kelv printer add: another %s is installed for printer \"%s\"; a model data file of that "
                         "name serves one model (remove its printers first, or rename the file)\n",
                         BaseName(data_path).c_str(), users.front().c_str());
            return 1;
        }
    }
    // The linked model data file the model names is installed from beside it, or from the
    // driver folder; without it the model is refused for that reason.
    if (!model.empty()) {
        std::string linked;
        if (!LinkedFileOf(model_bytes, data_path.substr(0, data_path.rfind('/') + 1), dependents, &linked)) {
            std::fprintf(stderr, "kelv printer add: model file %s cannot be read: %s; nothing was installed\n",
                         model.c_str(), linked.c_str());
            return 1;
        }
        if (!linked.empty()) {
            // The model's own files stand for files of those names in the driver folder; its
            // INI file may be named after the linked file.
            std::vector<std::string> own = {linked, linked.substr(0, linked.rfind('.')) + ".cfg"};
            if (!IsFile(own.back())) own.pop_back();
            for (const std::string& file : own) {
                std::erase_if(dependents, [&](const std::string& d) {
                    return strcasecmp(BaseName(d).c_str(), BaseName(file).c_str()) == 0;
                });
                dependents.push_back(file);
            }
        }
    }
    std::vector<std::string> installed_files = {driver_path, config_path, data_path};
    installed_files.insert(installed_files.end(), dependents.begin(), dependents.end());
    for (const std::string& file : installed_files) {
        std::u16string target = driver_folder + Wide(BaseName(file));
        if (!driver_folder.empty() && GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            std::find(done.new_files.begin(), done.new_files.end(), target) == done.new_files.end())
            done.new_files.push_back(target);
    }

    std::u16string driver = Wide(driver_path), config = Wide(config_path), data = Wide(data_path);
    std::u16string dependent_list;
    for (const std::string& file : dependents) dependent_list += Wide(file) + u'\0';
    dependent_list += u'\0';
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = done.driver_name.data();
    info.pDriverPath = driver.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pDependentFiles = dependent_list.data();
    info.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) {
        DWORD code = GetLastError();
        const std::string left = done.TakeBack(nullptr, nullptr);
        std::fprintf(stderr, "kelv printer add: AddPrinterDriverW failed: %s%s\n", ErrorText(code).c_str(),
                     left.c_str());
        return 1;
    }
    done.driver_added = true;

    PRINTER_INFO_2W printer{};
    printer.pPrinterName = printer_name.data();
    printer.pDriverName = done.driver_name.data();
    std::u16string port_name = port.empty() ? std::u16string(kPort) : Wide(port);
    printer.pPortName = port_name.data();
    printer.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    printer.pDatatype = const_cast<LPWSTR>(u"RAW");
    printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
    if (!handle) {
        DWORD code = GetLastError();
        const std::string left = done.TakeBack(nullptr, nullptr);
        std::fprintf(stderr, "kelv printer add: AddPrinterW failed: %s%s\n", ErrorText(code).c_str(), left.c_str());
        return 1;
    }
    // The printer's first PrinterData: the model defaults, written as the driver stores it
    // (with the driver's resource module, as "kelv settings" shows them). A model the
    // driver cannot read takes back everything this add installed.
    if (!model.empty()) {
        const DriverModuleScope driver_module;
        kelv::settings::ModelContext* context = kelv::settings::OpenModelContext(handle);
        if (!context && PrinterRemovedMeanwhile(handle, name)) {
            ClosePrinter(handle);
            return RemovedWhileAdded(name, done);
        }
        if (!context) {
            kelv::settings::ModelResult why = kelv::settings::kModelBad;
            if (kelv::settings::ModelContext* probe = kelv::settings::AllocModelContext()) {
                if (WCHAR* path = kelv::settings::GetDriverDataFile(handle)) {
                    why = kelv::settings::LoadModelFiles(path, probe->main, probe->linked);
                    GlobalFree(path);
                }
                (void)kelv::settings::CloseModelContext(probe);
            }
            const std::string left = done.TakeBack(handle, nullptr);
            ClosePrinter(handle);
            std::fprintf(stderr, "kelv printer add: model file %s cannot be read: %s%s\n", model.c_str(),
                         ModelReason(why), left.c_str());
            return 1;
        }
        const std::u16string stand_in = InstallJobControlStandIn(context->main, folder, driver_folder);
        if (!stand_in.empty()) {
            done.new_files.push_back(stand_in);
            std::printf("installed the job-control library's stand-in as %s\n", Narrow(stand_in).c_str());
        }
        auto record = std::make_unique<kelv::settings::PrinterData>();
        bool made = kelv::settings::LoadPrinterData(handle, record.get(), context);
        // Every document starts from the model's default DEVMODE: a model that cannot make
        // one would print nothing.
        bool document = true;
        if (made) {
            std::vector<BYTE> devmode(kelv::settings::kDevmodeBaseBytes);
            LONG size = static_cast<LONG>(devmode.size());
            BOOL built = FALSE;
            if (PRINTER_INFO_2W* info = kelv::settings::GetPrinterDefaultDevmode(
                    handle, context, reinterpret_cast<DEVMODEW*>(devmode.data()), &size, &built))
                GlobalFree(info);
            made = document = built != FALSE;
        }
        const bool written = made && kelv::settings::SavePrinterData(handle, record.get(), context, TRUE);
        const DWORD code = GetLastError();
        if (!written && PrinterRemovedMeanwhile(handle, name)) {
            (void)kelv::settings::CloseModelContext(context);
            ClosePrinter(handle);
            return RemovedWhileAdded(name, done);
        }
        std::string why;
        if (!made) {
            why = MissingDefaults(context, !document);
            why = "the printer's first settings cannot be made from it" + (why.empty() ? "" : ": " + why);
        }
        const std::string left = written ? std::string() : done.TakeBack(handle, context);
        (void)kelv::settings::CloseModelContext(context);
        if (!written) {
            ClosePrinter(handle);
            // A store that could not be written is the system's fault, not the model's.
            if (made)
                std::fprintf(stderr, "kelv printer add: the printer's first settings could not be stored: %s%s\n",
                             ErrorText(code).c_str(), left.c_str());
            else
                std::fprintf(stderr, "kelv printer add: model file %s cannot be read: %s%s\n", model.c_str(),
                             why.c_str(), left.c_str());
            return 1;
        }
    }
    ClosePrinter(handle);
    // The folder every user's resends are kept in, made with the set-up as the spool
    // folder is: each user adds a folder of their own, none takes another's.
    const std::string kept = testhooks::Root() + "/c/kelv";
    if (mkdir(kept.c_str(), 0755) == 0) chmod(kept.c_str(), 0755);
    if (mkdir((kept + "/resend").c_str(), 0777) == 0) chmod((kept + "/resend").c_str(), 01777);
    // The dialogs' fonts come with the printer's set-up, as a system has them.
    if (!kelv::platform::InstallFreeFonts())
        std::fprintf(stderr, "kelv printer add: free fonts not installed (package fonts-liberation)\n");
    std::printf("added printer \"%s\": driver %s, data file %s, driver files from %s\n", name.c_str(),
                Shown(done.driver_name).c_str(), BaseName(data_path).c_str(), folder.c_str());
    return 0;
}

// The data file of a printer's driver, as a full Windows path.
std::string DataFile(LPWSTR printer_name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printer_name, &printer, nullptr)) return "?";
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    std::string out = "?";
    if (needed && GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed))
        out = Narrow(reinterpret_cast<DRIVER_INFO_3W*>(buffer.data())->pDataFile);
    ClosePrinter(printer);
    return out;
}

int List(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: kelv printer list\n");
        return 2;
    }
    DWORD needed = 0, returned = 0;
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return Failed("list", "EnumPrintersW");
    std::vector<uint8_t> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned))
        return Failed("list", "EnumPrintersW");
    if (returned == 0) std::printf("no printers\n");
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        const PRINTER_INFO_2W& p = printers[i];
        std::printf("%s\n  driver:    %s\n  data file: %s\n  port:      %s\n", Shown(p.pPrinterName).c_str(),
                    Shown(p.pDriverName).c_str(), Printable(DataFile(p.pPrinterName).c_str()).c_str(),
                    Shown(p.pPortName).c_str());
    }
    return 0;
}

int Remove(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: kelv printer remove NAME\n");
        return 2;
    }
    if (!ByRootOwner("remove")) return 1;
    std::u16string name = Wide(args[0]);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults)) {
        std::fprintf(stderr, "kelv printer remove: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    BOOL deleted = DeletePrinter(printer);
    DWORD code = GetLastError();
    ClosePrinter(printer);
    if (!deleted) {
        SetLastError(code);
        return Failed("remove", "DeletePrinter");
    }
    std::printf("removed printer \"%s\"\n", args[0].c_str());
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: kelv printer add|list|remove ...\n");
        return 2;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "add") return Add(rest);
    if (args[0] == "list") return List(rest);
    if (args[0] == "remove") return Remove(rest);
    std::fprintf(stderr, "kelv printer: unknown action %s\n", args[0].c_str());
    return 2;
}

// What "kelv help printer" prints.
constexpr char kHelp[] = R"(usage: kelv printer add NAME [--model FILE] [--driver-dir DIR] [--port PORT]
       kelv printer list
       kelv printer remove NAME

add installs printer NAME: the driver's files from DIR (default: the folder
of kelv) copied into the spooler's driver folder, the model data file FILE
as its data file. list shows each printer with its driver, data file and
port; remove removes one.

options of add:
  --model FILE      the model data file (.DDD), such as KVC5500.DDD
  --driver-dir DIR  the folder of the driver's files (default: kelv's)
  --port PORT       the port (default FILE:); IP_ADDRESS for a network
                    printer, IP_HOST:N for an agent on UDP port N

example:
  kelv printer add Office --model build/release/out/KVC5500.DDD

reference: docs/kelv-printer.md
)";

const CommandRegistrar kRegistrar({"printer", "install, list and remove printers", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
