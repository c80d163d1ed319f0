// The trace log. What is hard: the configuration is read once per process (flags
// and an item list parsed from kelv.cfg lines), the file is shared by nested users
// (a dump holds it open while its lines are written), and dumps must never show a
// passcode or password, nor read a text field past its end.
#include "settings/services/trace_log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {
namespace {

constexpr int kMaxConfigValue = 10;      // characters of a parsable flag value
constexpr size_t kMaxLinesLooked = 256;  // lines of section LOG looked at for items
constexpr DWORD kSectionUnits = 32767;
constexpr DWORD kSmallSectionUnits = 512;  // section LOG as it is usually written
constexpr int kFormatUnits = 1025;  // wvsprintfW writes at most 1024 characters
constexpr int kNamePad = 19;
constexpr const char16_t* kSecretMask = u"********";

// The settings are read under the mutex, so a thread that arrives during the first
// read waits for it instead of seeing half-read flags or growing the list with it;
// `loaded` and `flags` are atomic so that the common path (settings read, tracing off)
// takes no lock.
struct TraceState {
    std::recursive_mutex mutex;
    std::atomic<bool> loaded{false};
    std::atomic<uint32_t> flags{0};
    std::vector<DDMID> items;  // under the mutex
    std::u16string path;  // built at the first open
    HANDLE file = INVALID_HANDLE_VALUE;
    int open_count = 0;
};

TraceState& State() {
    static TraceState state;
    return state;
}

// A flag or item value: `length` characters, NUL-terminated.
bool ParseValue(const WCHAR* text, size_t length, DWORD* value) {
    if (length == 0 || length > static_cast<size_t>(kMaxConfigValue)) return false;
    return ParseIniNumber(text, value) != FALSE;
}

// Reads the configuration into `flags` and `items`; the caller holds the mutex.
void ReadSettings(uint32_t* flags_out, std::vector<DDMID>* items) {
    *flags_out = 0;
    items->clear();
    // The folder and the file's name on the stack: every module that traces reads them.
    WCHAR config[MAX_PATH + 1 + 8] = {};
    if (!GetModuleDirectory(config, sizeof config - 8 * sizeof(WCHAR))) return;
    const size_t folder = std::char_traits<char16_t>::length(config);
    std::char_traits<char16_t>::copy(config + folder, u"kelv.cfg", 9);
    // Section LOG first: where it holds no line (or there is no file, as mostly) there is
    // no flag word either, and the file is looked for once. A section that may not have
    // fitted the stack is read again whole, so both read the same lines.
    WCHAR small[kSmallSectionUnits];
    small[0] = small[1] = 0;
    const WCHAR* section = small;
    DWORD got = GetPrivateProfileSectionW(u"LOG", small, kSmallSectionUnits, config);
    // Left unfilled: only what the read returns is looked at, and zero-filling 64 KiB
    // made every page of it present one fault at a time, in each module that traces.
    std::unique_ptr<WCHAR[]> large;
    if (got + 2 >= kSmallSectionUnits) {
        large.reset(new WCHAR[kSectionUnits]);
        large[0] = large[1] = 0;
        got = GetPrivateProfileSectionW(u"LOG", large.get(), kSectionUnits, config);
        section = large.get();
    }
    if (got == 0) return;
    WCHAR value[MAX_PATH + 1] = {};
    GetPrivateProfileStringW(u"LOG", u"Log", u"0", value, MAX_PATH + 1, config);
    DWORD flags = 0;
    if (!ParseValue(value, std::char_traits<char16_t>::length(value), &flags)) return;
    *flags_out = flags;

    static constexpr std::u16string_view kItemKey = u"LOGOUT.DDMID=";
    size_t at = 0;
    for (size_t line = 0; line < kMaxLinesLooked && at < got && section[at] != 0; ++line) {
        const WCHAR* text = section + at;
        const size_t length = std::char_traits<char16_t>::length(text);
        at += length + 1;
        if (length < kItemKey.size() || _wcsnicmp(text, kItemKey.data(), kItemKey.size()) != 0) continue;
        DWORD id = 0;
        if (!ParseValue(text + kItemKey.size(), length - kItemKey.size(), &id) || id > 0xFFFF) continue;
        bool known = false;
        for (DDMID listed : *items) known = known || listed == id;
        if (!known && items->size() < kTraceMaxItems) items->push_back(static_cast<DDMID>(id));
    }
}

void LoadSettings(TraceState& s) {
    uint32_t flags = 0;
    std::vector<DDMID> items;
    ReadSettings(&flags, &items);
    s.items = std::move(items);
    s.flags.store(flags);
    s.loaded.store(true);
}

TraceState& LoadedState() {
    TraceState& s = State();
    if (!s.loaded.load()) {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.loaded.load()) LoadSettings(s);
    }
    return s;
}

bool FlagsSet(uint32_t bits) {
    return (LoadedState().flags & bits) == bits;
}

// C:\DEBUG_LOG\WIN2000\<file>, on the drive of the Windows folder. Only a drive letter
// is taken from the Windows folder, so the log stays in the system root.
std::u16string BuildTracePath() {
    WCHAR windows[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    std::u16string drive = u"C:";
    if (length >= 2 && windows[1] == u':' &&
        ((windows[0] >= u'A' && windows[0] <= u'Z') || (windows[0] >= u'a' && windows[0] <= u'z')) &&
        (length == 2 || windows[2] == u'\\')) {
        drive = std::u16string(windows, 2);
    }
    const char16_t* file =
        GetModuleKind() == ModuleKind::kGraphics ? u"\\DDI_UM_TRACE_LOG.txt" : u"\\DDI_FAXUI_TRACE_LOG.txt";
    return drive + u"\\DEBUG_LOG\\WIN2000" + file;
}

// Makes the folders of the trace file that are missing.
void MakeTraceFolders(const std::u16string& path) {
    for (size_t at = path.find(u'\\', 3); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
        const std::u16string folder = path.substr(0, at);
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(folder.c_str(), nullptr);
    }
}

bool OpenTraceFile(TraceState& s) {
    if (s.open_count > 0) {
        ++s.open_count;
        return true;
    }
    if (s.path.empty()) s.path = BuildTracePath();
    MakeTraceFolders(s.path);
    HANDLE file =
        CreateFileW(s.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    SetFilePointer(file, 0, nullptr, FILE_END);
    s.file = file;
    s.open_count = 1;
    return true;
}

void CloseTraceFile(TraceState& s) {
    if (s.open_count == 0) return;
    if (--s.open_count == 0) {
        CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
    }
}

// Keeps the trace file open for a dump of several lines (in file mode).
class TraceFileUser {
  public:
    TraceFileUser() : state_(LoadedState()), lock_(state_.mutex) {
        if ((state_.flags & kTraceToDebugger) == 0) opened_ = OpenTraceFile(state_);
    }
    ~TraceFileUser() {
        if (opened_) CloseTraceFile(state_);
    }
    TraceFileUser(const TraceFileUser&) = delete;
    TraceFileUser& operator=(const TraceFileUser&) = delete;

  private:
    TraceState& state_;
    std::lock_guard<std::recursive_mutex> lock_;
    bool opened_ = false;
};

// One line and its line end; `blank_after` adds a second line end (an empty line that
// does not count against the line's length).
bool WriteLine(const std::u16string& line, bool blank_after = false) {
    if (line.size() > static_cast<size_t>(kTraceMaxLine)) return false;
    TraceState& s = LoadedState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if ((s.flags & kTraceToDebugger) != 0) {
        OutputDebugStringW((line + (blank_after ? u"\n\n" : u"\n")).c_str());
        return true;
    }
    char* narrow = WideToNarrowCopy(CP_ACP, line.c_str());
    if (narrow == nullptr) return false;
    std::string bytes(narrow);
    GlobalFree(narrow);
    bytes += blank_after ? "\n\n" : "\n";
    const bool opened_here = s.open_count == 0;
    if (!OpenTraceFile(s)) return false;
    DWORD written = 0;
    const bool ok = WriteFile(s.file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (opened_here) CloseTraceFile(s);
    return ok;
}

std::u16string Format(const WCHAR* format, va_list args) {
    WCHAR buffer[kFormatUnits] = {};
    const int n = wvsprintfW(buffer, format, args);
    return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string FormatOne(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = Format(format, args);
    va_end(args);
    return text;
}

// A text field as a terminated string, never read past `bytes`.
std::u16string BoundedText(const void* field, LONG bytes) {
    std::u16string text;
    const auto* p = static_cast<const uint8_t*>(field);
    for (LONG i = 0; p != nullptr && i + 1 < bytes; i += 2) {
        const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::u16string PaddedName(const char16_t* name) {
    std::u16string padded(name);
    if (padded.size() < static_cast<size_t>(kNamePad)) padded.append(kNamePad - padded.size(), u' ');
    return padded;
}

struct DmFieldName {
    DWORD bit;
    const char16_t* name;
};
constexpr DmFieldName kDmFieldNames[] = {
    {0x1, u"dmOrientation"},
    {0x2, u"dmPaperSize"},
    {0x4, u"dmPaperLength"},
    {0x8, u"dmPaperWidth"},
    {0x10, u"dmScale"},
    {0x20, u"dmPosition"},
    {0x40, u"dmNup"},
    {0x100, u"dmCopies"},
    {0x200, u"dmDefaultSource"},
    {0x400, u"dmPrintQuality"},
    {0x800, u"dmColor"},
    {0x1000, u"dmDuplex"},
    {0x2000, u"dmYResolution"},
    {0x4000, u"dmTTOption"},
    {0x8000, u"dmCollate"},
    {0x10000, u"dmFormName"},
    {0x20000, u"dmLogPixels"},
    {0x40000, u"dmBitsPerPel"},
    {0x80000, u"dmPelsWidth"},
    {0x100000, u"dmPelsheight"},
    {0x200000, u"dmDisplayFlags"},
    {0x400000, u"dmDisplayFrequen"},
    {0x800000, u"dmICMMetHod"},
    {0x1000000, u"dmICMintent"},
    {0x2000000, u"dmMediaType"},
    {0x4000000, u"dmDitherType"},
    {0x8000000, u"dmPanningWidth"},
    {0x10000000, u"dmPanningHeight"},
};

}  // namespace

bool IsSecretItem(DDMID id) {
    switch (id) {
        case 1813:  // fax mailbox password
        case 1818:  // fax F-code password
        case 1858:  // long passcode of the document, set in scrambled form
        case 5130:  // 4-character passcode
        case 5148:  // passcode of the user set
        case 5152:  // passcode of the administrator set
        case 5159:  // scrambled 12-character passcode
        case 5160:
        case 5161:  // passcodes in scrambled form
        case 5175:
        case 5181:
        case 5182:
        case 5185:
        case 5208:  // long passcodes set in scrambled form
        case 5209:
            return true;
        default:
            return false;
    }
}

BOOL ReloadTraceSettings() {
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    LoadSettings(s);
    if (s.open_count == 0) s.path.clear();  // built again at the next open
    return TRUE;
}

void ResetTraceState() {
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.loaded.store(false);
    s.flags.store(0);
    s.items.clear();
    if (s.open_count > 0) {
        CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
        s.open_count = 0;
    }
    s.path.clear();
}

TraceFlags GetTraceFlags() {
    return static_cast<TraceFlags>(LoadedState().flags.load());
}

std::vector<DDMID> GetTraceItemList() {
    TraceState& s = LoadedState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.items;
}

BOOL TracePrint(const WCHAR* format, ...) {
    if (!FlagsSet(kTraceOn) || format == nullptr) return TRUE;
    va_list args;
    va_start(args, format);
    const std::u16string line = Format(format, args);
    va_end(args);
    return WriteLine(line) ? TRUE : FALSE;
}

BOOL TraceEntry(const WCHAR* text) {
    if (!FlagsSet(kTraceOn | kTraceEntryExit)) return TRUE;
    const std::u16string line = u"IN <<" + std::u16string(text != nullptr ? text : u"");
    if (line.size() > static_cast<size_t>(kTraceMaxLine)) return FALSE;
    WriteLine(line);
    return TRUE;
}

BOOL TraceExit(const WCHAR* format, ...) {
    if (!FlagsSet(kTraceOn | kTraceEntryExit) || format == nullptr) return TRUE;
    va_list args;
    va_start(args, format);
    const std::u16string text = Format(format, args);
    va_end(args);
    if (text.size() > static_cast<size_t>(kTraceMaxLine - 5)) return FALSE;
    // An empty line follows the exit line; its line end is not part of the line, so a
    // text at the limit is still written.
    WriteLine(u"OUT>>" + text, true);
    return TRUE;
}

BOOL TraceDevmodeDump(const WCHAR* heading, const DEVMODEW* devmode) {
    if (!FlagsSet(kTraceOn | kTraceDevmode)) return TRUE;
    TraceFileUser user;
    if (devmode == nullptr) {
        WriteLine(u"lpdevmode = NULL");
        return FALSE;
    }
    WriteLine(heading != nullptr ? heading : u"\n<PublicDevmode>");
    const DEVMODEW& dm = *devmode;
    auto number = [](const char16_t* name, long value) {
        WriteLine(FormatOne((PaddedName(name) + u"=%d").c_str(), static_cast<int>(value)));
    };
    WriteLine(PaddedName(u"dmDeviceName") + u"=" + BoundedText(dm.dmDeviceName, sizeof dm.dmDeviceName));
    number(u"dmSpecVersion", dm.dmSpecVersion);
    number(u"dmDriverVersion", dm.dmDriverVersion);
    number(u"dmSize", dm.dmSize);
    number(u"dmDriverExtra", dm.dmDriverExtra);
    WriteLine(FormatOne((PaddedName(u"dmFields") + u"=%X").c_str(), dm.dmFields));
    number(u"dmOrientation", dm.dmOrientation);
    number(u"dmPaperSize", dm.dmPaperSize);
    number(u"dmPaperLength", dm.dmPaperLength);
    number(u"dmPaperWidth", dm.dmPaperWidth);
    number(u"dmScale", dm.dmScale);
    number(u"dmCopies", dm.dmCopies);
    number(u"dmDefaultSource", dm.dmDefaultSource);
    number(u"dmPrintQuality", dm.dmPrintQuality);
    number(u"dmColor", dm.dmColor);
    number(u"dmDuplex", dm.dmDuplex);
    number(u"dmYResolution", dm.dmYResolution);
    number(u"dmTTOption", dm.dmTTOption);
    number(u"dmCollate", dm.dmCollate);
    WriteLine(PaddedName(u"dmFormName") + u"=" + BoundedText(dm.dmFormName, sizeof dm.dmFormName));
    number(u"dmLogPixels", dm.dmLogPixels);
    number(u"dmBitsPerPel", static_cast<long>(dm.dmBitsPerPel));
    number(u"dmPelsWidth", static_cast<long>(dm.dmPelsWidth));
    number(u"dmPelsHeight", static_cast<long>(dm.dmPelsHeight));
    number(u"dmDisplayFlags", static_cast<long>(dm.dmDisplayFlags));
    number(u"dmDisplayFrequency", static_cast<long>(dm.dmDisplayFrequency));
    number(u"dmICMMethod", static_cast<long>(dm.dmICMMethod));
    number(u"dmICMIntent", static_cast<long>(dm.dmICMIntent));
    number(u"dmMediaType", static_cast<long>(dm.dmMediaType));
    number(u"dmDitherType", static_cast<long>(dm.dmDitherType));
    number(u"dmReserved1", static_cast<long>(dm.dmReserved1));
    number(u"dmReserved2", static_cast<long>(dm.dmReserved2));
    number(u"dmPanningWidth", static_cast<long>(dm.dmPanningWidth));
    number(u"dmPanningHeight", static_cast<long>(dm.dmPanningHeight));
    return TRUE;
}

BOOL TracePrivateItem(const WCHAR* heading, DriverDevmode* devmode, DDMID id) {
    if (!FlagsSet(kTraceOn | kTraceDevmode)) return TRUE;
    TraceFileUser user;
    if (devmode == nullptr) {
        WriteLine(u"lpdevmode = NULL");
        return FALSE;
    }
    WriteLine(heading != nullptr ? heading : u"\n<PrivateDevmode>");
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, nullptr, &type, &size, slot) != kItemDone) return TRUE;
    if (IsSecretItem(id)) {
        WriteLine(FormatOne(u"FunctionID:%d(0x%X)       = %s", id, id, kSecretMask));
    } else if (type == kTypeString) {
        const void* text = nullptr;
        std::memcpy(&text, slot, sizeof text);
        WriteLine(FormatOne(u"FunctionID:%d(0x%X)       = %s", id, id, BoundedText(text, size).c_str()));
    } else {
        WriteLine(FormatOne(u"FunctionID:%d(0x%X)       = %d", id, id, GetTypedValueAsInt(type, slot)));
    }
    return TRUE;
}

BOOL TraceDmFields(const WCHAR* heading, const DEVMODEW* devmode) {
    if (!FlagsSet(kTraceOn | kTraceDmFields)) return TRUE;
    TraceFileUser user;
    if (devmode == nullptr) {
        WriteLine(u"lpDevmode = NULL");
        return FALSE;
    }
    WriteLine(heading != nullptr ? heading : u"\n<dmFields>");
    for (const DmFieldName& field : kDmFieldNames) {
        WriteLine(FormatOne(u"%s = %s", field.name, (devmode->dmFields & field.bit) != 0 ? u"ON" : u"OFF"));
    }
    return TRUE;
}

BOOL TraceItem(DDMID id, DriverDevmode* devmode, PrinterData* printer_data) {
    if (id == 0) return TRUE;
    if (!FlagsSet(kTraceOn)) return TRUE;
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return FALSE;
    const LONG value = GetTypedValueAsInt(type, slot);
    std::u16string line;
    switch (type) {
        case kTypeOnOff:
        case kTypeLogFontField:
        case kTypeInt16:
            line = FormatOne(u"[0x%04x] = [%d]", id, value);
            break;
        case kTypeUInt16:
            line = FormatOne(u"[0x%04x] = [0x%02x]", id, value);
            break;
        case kTypeInt32:
            line = FormatOne(u"[0x%04x] = [%ld]", id, value);
            break;
        case kTypeUInt32:
            line = FormatOne(u"[0x%04x] = [0x%04x]", id, value);
            break;
        case kTypeByte:
            line = FormatOne(u"[0x%04x] = [0x%x]", id, value);
            break;
        case kTypeString: {
            const void* text = nullptr;
            std::memcpy(&text, slot, sizeof text);
            const std::u16string shown =
                IsSecretItem(id) ? std::u16string(kSecretMask) : BoundedText(text, size);
            line = FormatOne(u"[0x%04x] = [%s]", id, shown.c_str());
            break;
        }
        default:
            line = u"???";
            break;
    }
    if (IsSecretItem(id) && type != kTypeString) line = FormatOne(u"[0x%04x] = [%s]", id, kSecretMask);
    return WriteLine(line) ? TRUE : FALSE;
}

BOOL TraceItemDump(DWORD category, const WCHAR* heading, DriverDevmode* devmode, PrinterData* printer_data) {
    TraceState& s = LoadedState();
    const uint32_t flags = s.flags.load();
    if ((devmode == nullptr && printer_data == nullptr) || (flags & kTraceOn) == 0) return TRUE;
    if ((flags & kTraceCategoryMask) != 0 && (flags & kTraceCategoryMask & category) == 0) return TRUE;
    std::lock_guard<std::recursive_mutex> lock(s.mutex);  // the list stays whole for the dump
    if ((flags & (kTracePublicItems | kTracePrivateItems)) == 0 && s.items.empty()) return TRUE;
    TraceFileUser user;
    const std::u16string separator(69, u'-');
    if (heading != nullptr) WriteLine(heading);
    WriteLine(separator);
    if ((flags & kTracePublicItems) != 0) {
        for (DDMID id = 1; id <= 25; ++id) TraceItem(id, devmode, printer_data);
    }
    if ((flags & kTracePrivateItems) != 0) {
        for (DDMID id = 257; id <= 483; ++id) TraceItem(id, devmode, printer_data);
    }
    const std::vector<DDMID> items = s.items;
    for (DDMID id : items) TraceItem(id, devmode, printer_data);
    WriteLine(separator);
    return TRUE;
}

}  // namespace kelv::settings
