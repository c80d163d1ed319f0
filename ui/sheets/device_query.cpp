// What the device pages ask of the device, and the tables that tie its answers to settings.
#include "ui/device_query.h"

#include <cstring>
#include <mutex>
#include <type_traits>
#include <string>
#include <vector>

#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "framework/window_tables.h"
#include "settings/items/item_access.h"
#include "settings/items/tray_item_map.h"
#include "settings/items/typed_values.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "win/commdlg.h"

namespace kelv::ui {
namespace {

// Longest text the device reports, in characters, and the buffer it writes into.
constexpr size_t kAddressChars = 254;
// ReadDeviceAttribute adds one byte to this for its buffer and refuses a text that has no
// terminator within the first 264 bytes, so 263 bytes is the longest text it takes.
constexpr size_t kDeviceTextBytes = 264;
// Counts the terminator: RememberLibraryPath takes a path of 259 bytes and refuses one of 260.
constexpr int kPathBytes = 260;
// The resource string holds the language id as decimal digits; OpenDeviceSession parses it and
// passes it on as a number.
constexpr UINT kLanguageStringId = 5146;
constexpr int kDeviceCaption = 265;
constexpr int kWebPageNoAddress = 61460;  // the printer gave no address
constexpr int kWebPageNotOpened = 61461;  // %1s: the page's address
constexpr int kWebPageNotNetwork = 61462;  // the printer's port is no network port

// One row ties a value to the setting that holds its custom name. The two tables overlap in values
// 13 to 15, so a value means nothing without its table: 13 gives setting 6401 in the first and
// 6413 in the second.
struct CustomNameRow {
    uint16_t value;
    settings::DDMID id;
};
constexpr CustomNameRow kCustomNames0[] = {{13, 6401}, {14, 6402}, {15, 6403}, {16, 6404}, {17, 6405}};
constexpr CustomNameRow kCustomNames1[] = {{11, 6411}, {12, 6412}, {13, 6413}, {14, 6414}, {15, 6415}};

// Both ends belong to the range.
struct IdRange {
    uint16_t first;
    uint16_t last;
};
// ListHasDeviceOptionSetting scans the ranges one after another, so their order carries no
// meaning. The ids of both custom name tables fall inside 6401-6410 and 6411-6420, while the
// address, community and version settings (8213, 8212, 8214) lie in none of them.
constexpr IdRange kDeviceOptionRanges[] = {
    {4097, 4371}, {6145, 6159}, {6160, 6174}, {6175, 6189}, {6401, 6410},
    {6220, 6234}, {6235, 6249}, {6250, 6264}, {6295, 6324}, {6411, 6420},
};

// ---- the device-configuration library -----------------------------------------------------------

using LoadLibraryExAFn = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
using FreeLibraryFn = BOOL(WINAPI*)(HMODULE);
using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);

// The loader functions and the library path are the process's: set once, under the
// lock, and read under it.
struct LibraryBinding {
    // Guards the other members. It is held while they are read or set, not while the device
    // library runs.
    std::mutex mutex;
    // Set before the lookup is tried, so a failed lookup is not repeated: the process then stays
    // without loader functions until ResetDeviceLibraryForTest clears this.
    bool loader_taken = false;
    // The three pointers are either all set or all null; GetBoundLibrary keeps it so and therefore
    // tests this one alone.
    LoadLibraryExAFn load = nullptr;
    FreeLibraryFn free = nullptr;
    GetProcAddressFn find = nullptr;
    // An empty text means that no library has been remembered yet.
    char path[kPathBytes] = {};
};

// Binding relies on this. A member with a real destructor, such as a std::string for the path,
// would be torn down at exit while late callers could still reach it; the build stops here
// instead.
static_assert(std::is_trivially_destructible_v<LibraryBinding>);

LibraryBinding& Binding() {
    // Constant-initialised and without a destructor to run: it outlives static
    // destructors, and goes with the module when kelvui is unloaded.
    static LibraryBinding binding;
    return binding;
}

// Copies of what one call needs, taken under the lock.
struct BoundLibrary {
    // A BoundLibrary is filled only when GetBoundLibrary returns true; after false it keeps these
    // nulls and must not be used.
    LoadLibraryExAFn load = nullptr;
    FreeLibraryFn free = nullptr;
    GetProcAddressFn find = nullptr;
    char path[kPathBytes] = {};
};

// Resolves the loader functions on first use, then copies them and the path out. It answers false
// when a function was not found or no path is remembered, so RememberLibraryPath has to succeed
// before a library call can work.
bool GetBoundLibrary(BoundLibrary* out) {
    LibraryBinding& b = Binding();
    std::lock_guard lock(b.mutex);
    if (!b.loader_taken) {
        b.loader_taken = true;
        HMODULE kernel = LoadLibraryExW(u"KERNEL32", nullptr, 0);
        if (kernel != nullptr) {
            b.load = reinterpret_cast<LoadLibraryExAFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "LoadLibraryExA")));
            b.free = reinterpret_cast<FreeLibraryFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "FreeLibrary")));
            b.find = reinterpret_cast<GetProcAddressFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcAddress")));
            // One missing function clears all three. Otherwise a library could be loaded with no
            // way to free it or to look anything up in it.
            if (b.load == nullptr || b.free == nullptr || b.find == nullptr) {
                b.load = nullptr;
                b.free = nullptr;
                b.find = nullptr;
            }
        }
    }
    if (b.load == nullptr || b.path[0] == 0) return false;
    out->load = b.load;
    out->free = b.free;
    out->find = b.find;
    std::memcpy(out->path, b.path, sizeof out->path);
    return true;
}

// The first library path of the process is kept; another one is refused.
bool RememberLibraryPath(const std::string& path) {
    // The upper limit leaves room for the terminator that the copy below takes along.
    if (path.empty() || path.size() >= static_cast<size_t>(kPathBytes)) return false;
    LibraryBinding& b = Binding();
    std::lock_guard lock(b.mutex);
    if (b.path[0] == 0) {
        std::memcpy(b.path, path.c_str(), path.size() + 1);
        return true;
    }
    // The comparison is byte for byte. The same path again is accepted, but one that differs
    // merely in letter case counts as another library.
    return path == b.path;
}

// Loads the library, calls one of its functions and frees it again; `fallback` when the
// library or the function cannot be found.
template <class Fn, class Call>
auto CallLibrary(const char* function, decltype(std::declval<Call>()(Fn{})) fallback, Call call) {
    // The call works on copies, so the lock is already released when the library is loaded and
    // run. A slow device does not hold up other threads that need the binding.
    BoundLibrary bound;
    if (!GetBoundLibrary(&bound)) return fallback;
    HMODULE module = bound.load(bound.path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        (void)settings::TracePrint(u"device query: the device library %hs cannot be loaded (error %u)\n",
                                   bound.path, static_cast<unsigned>(GetLastError()));
        return fallback;
    }
    // A function the library does not export is treated like a library that cannot be loaded: the
    // caller gets the fallback. The module is still freed, because the load itself succeeded.
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(bound.find(module, function)));
    auto result = fn != nullptr ? call(fn) : fallback;
    bound.free(module);
    return result;
}

using OpenDeviceFn = void* (*)(const char*, const char*, int32_t);
using SetAttributeFn = int32_t (*)(void*, const char*, const void*);
using SelectDeviceFn = int32_t (*)(void*, HWND, const char*, const char*, const char*);
using GetNumberFn = int32_t (*)(void*, const char*, uint16_t, int32_t*);
using GetStringFn = int32_t (*)(void*, const char*, uint16_t, char*);
using GetTrayCountFn = int32_t (*)(void*, int32_t*);
using GetTrayRowFn = int32_t (*)(void*, uint16_t, void*);
using CloseDeviceFn = int32_t (*)(void*);

// The fallback for calls that never reached the library. It must stay a value that Succeeded
// refuses, or a missing library would pass for a good answer.
constexpr int32_t kCallFailed = 1;

// Two codes count as success, 0 and 8. Callers use this test instead of comparing with 0, except
// where OpenDeviceSession sets the mode and accepts 0 alone.
bool Succeeded(int32_t result) {
    return result == 0 || result == 8;
}

// Widens byte by byte without a code page, which is enough for the function names that are traced.
// The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Ascii(const char* text) {
    std::u16string out;
    for (; *text != 0; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

void TraceCall(const char* function, int32_t result) {
    (void)settings::TracePrint(u"device query: %s answered %d\n", Ascii(function).c_str(),
                               static_cast<int>(result));
}

// Null stands both for a library that could not be called and for one that gave no handle. A
// handle that is returned has to go back through CloseDevice.
void* OpenDevice(const std::string& identity, const std::string& variant) {
    return CallLibrary<OpenDeviceFn>("TELMIQ_OpenDevice", static_cast<void*>(nullptr), [&](OpenDeviceFn fn) {
        return fn(identity.c_str(), variant.c_str(), 0);
    });
}

// The value goes over as a bare pointer with no type or size, so the caller has to point at what
// the attribute expects: this code passes 16-bit numbers for the language and the mode, 32-bit
// numbers for version, timeout and retries, and zero-terminated ANSI text for the rest.
int32_t SetAttribute(void* device, const char* name, const void* value) {
    return CallLibrary<SetAttributeFn>("TELMIQ_SetAttribute", kCallFailed,
                                       [&](SetAttributeFn fn) { return fn(device, name, value); });
}

// The answer is dropped, since callers are finished with the handle either way and must not use it
// afterwards.
void CloseDevice(void* device) {
    (void)CallLibrary<CloseDeviceFn>("TELMIQ_CloseDevice", kCallFailed,
                                     [&](CloseDeviceFn fn) { return fn(device); });
}

// ---- texts ---------------------------------------------------------------------------------------

std::string ToAnsi(const std::u16string& text) {
    // The conversion function treats a length of 0 as an error, so the empty text is answered
    // here.
    if (text.empty()) return {};
    // The first call, without a buffer, only measures. The length is passed explicitly, so no
    // terminator is counted or written; std::string supplies its own.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    // A failed conversion gives the empty text, which callers cannot tell from empty input.
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    (void)WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes,
                              nullptr, nullptr);
    return out;
}

// The reverse of ToAnsi, with the same two steps of measuring and converting. The text needs no
// terminator, because its length is given; a failure again gives an empty text.
std::u16string FromAnsi(const char* text, size_t bytes) {
    if (bytes == 0) return {};
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (chars <= 0) return {};
    std::u16string out(static_cast<size_t>(chars), u'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), out.data(), chars);
    return out;
}

// A file name alone: no folder, drive or parent step can come from the model.
bool IsPlainFileName(const std::u16string& name) {
    // The two dot names contain no separator, so the character test below would let them through.
    if (name.empty() || name == u"." || name == u"..") return false;
    // The colon is refused along with the separators because it can introduce a drive. For
    // example, "ab.dll" passes, while "C:ab.dll" and "../ab.dll" do not.
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return true;
}

// Hands out the pointer found in the slot without copying the text, so the caller must not free
// it. A setting that cannot be read, is not a text or has a null pointer gives false.
// ReadTextSettingCopy is the variant that makes a copy and respects the field's length.
bool ReadTextSetting(settings::DDMID id, const SettingsSnapshot& snapshot, const WCHAR** out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(id, snapshot.devmode, snapshot.printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return FALSE;
    // For a text the 64-bit slot carries a pointer, not characters; memcpy takes it out without a
    // cast between unrelated types.
    const WCHAR* text = nullptr;
    std::memcpy(&text, &slot, sizeof text);
    *out = text;
    return text != nullptr;
}

// A text setting's value within its field.
bool ReadTextSettingCopy(settings::DDMID id, const SettingsSnapshot& snapshot, std::u16string* out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(id, snapshot.devmode, snapshot.printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return false;
    const WCHAR* text = settings::SlotString(&slot);
    out->clear();
    // The size is in bytes: 64 bytes allow 32 units. Copying stops there even without a
    // terminator, because a text may fill its field completely. A size of 0 or less gives an empty
    // text, which still counts as read.
    const size_t field = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    for (size_t i = 0; text != nullptr && i < field && text[i] != 0; ++i) out->push_back(text[i]);
    return text != nullptr;
}

// ---- the request and the session ----------------------------------------------------------------

struct DeviceRequest {
    // The texts of a request are already in the ANSI code page, as the library's functions take
    // char pointers. Apart from the library path, a text that is missing is stored as empty and
    // does not stop the request.
    std::string port;
    std::string model;
    std::string printer;
    // The full path, made of the module directory and the file name from the model.
    std::string library;
    std::string identity;   // model UI string 7
    std::string variant;    // model UI string 8
    std::string selection;  // string 0 of section 37
};

// Gathers what a session needs from the model and the caller. Only the library name is essential:
// without a module directory or a plain file name the request fails, while the other model strings
// fall back to empty.
bool BuildDeviceRequest(settings::ModelContext* context, const settings::ModelCapabilities& caps,
                        const WCHAR* port, const WCHAR* model, const WCHAR* printer, DeviceRequest* out) {
    if (context == nullptr || context->main == nullptr) return false;
    WCHAR folder[MAX_PATH] = {};
    if (!settings::GetModuleDirectory(folder, sizeof folder)) return false;
    std::u16string file;
    // Capability 57 switches to a different library name, string 24 instead of string 6. The same
    // capability decides whether the version setting 8214 is sent and read.
    const int ui = settings::TestCapabilityBit(&caps, settings::CapabilityBit(57)) ? 24 : 6;
    // The name is joined to the module directory and then loaded as code, so it must not be able
    // to lead out of that directory.
    if (settings::GetModelUiString(context->main, ui, &file) != settings::kModelOk ||
        !IsPlainFileName(file)) {
        (void)settings::TracePrint(u"device query: model UI string %d is not a plain library file name\n",
                                   ui);
        return false;
    }
    std::u16string text;
    // Nothing is put between the two parts; the separator has to come with the folder.
    out->library = ToAnsi(std::u16string(folder) + file);
    out->identity =
        settings::GetModelUiString(context->main, 7, &text) == settings::kModelOk ? ToAnsi(text) : "";
    out->variant =
        settings::GetModelUiString(context->main, 8, &text) == settings::kModelOk ? ToAnsi(text) : "";
    out->selection = settings::GetModelSectionString(context->main, 37, 0, &text) == settings::kModelOk
                         ? ToAnsi(text)
                         : "";
    out->port = port != nullptr ? ToAnsi(port) : "";
    out->model = model != nullptr ? ToAnsi(model) : "";
    out->printer = printer != nullptr ? ToAnsi(printer) : "";
    return true;
}

// A handle on the selected device, or null (the device closed again).
void* OpenDeviceSession(HWND window, const DeviceRequest& request, const settings::ModelCapabilities& caps,
                        int16_t mode, const WCHAR* address) {
    // Has to come before the first library call, because CallLibrary takes the path from the
    // binding and not from the request.
    if (!RememberLibraryPath(request.library)) {
        (void)settings::TracePrint(u"device query: another device library was used before in this process\n");
        return nullptr;
    }
    void* device = OpenDevice(request.identity, request.variant);
    if (device == nullptr) {
        (void)settings::TracePrint(u"device query: the device library gave no device handle\n");
        return nullptr;
    }
    // From here on the handle is open, so an early exit has to go through this helper, which
    // traces, closes the device and yields the null to return. Callers pass 0 as the result when
    // the failure did not come from the library.
    auto fail = [&](const char* what, int32_t result) -> void* {
        TraceCall(what, result);
        CloseDevice(device);
        return nullptr;
    };
    // Room for four digits and the terminator. Four digits make at most 9999, which fits the
    // 16-bit id below.
    WCHAR language[5] = {};
    if (LoadStringW(settings::GetResourceModule(), kLanguageStringId, language, 5) <= 0)
        return fail("LoadString 5146", 0);
    int16_t language_id = 0;
    // Reads decimal digits up to the first other character: "1033" grows through 1, 10 and 103 to
    // 1033. A string that does not start with a digit leaves the id 0.
    for (const WCHAR* c = language; *c >= u'0' && *c <= u'9'; ++c)
        language_id = static_cast<int16_t>(language_id * 10 + (*c - u'0'));
    int32_t r = SetAttribute(device, "_TELMIQ_LangId", &language_id);
    if (!Succeeded(r)) return fail("TELMIQ_SetAttribute _TELMIQ_LangId", r);
    // The page's current settings supply the version and the community below, so a window without
    // a page record or sheet cannot open a session.
    const PageRecord* page = GetPageRecord(window);
    if (page == nullptr || page->sheet == nullptr) return fail("the sheet's state", 0);
    r = SetAttribute(device, "_TELMIQ_Mode", &mode);
    if (r != 0) return fail("TELMIQ_SetAttribute _TELMIQ_Mode", r);
    // The options mode takes no address from the caller. The attributes in this block are
    // optional: their answers are ignored and the session goes on without them.
    if ((mode == kQueryAddress || mode == kQueryStored) && address != nullptr) {
        const std::string ansi = ToAnsi(address);
        (void)SetAttribute(device, "_TELMIQ_EWSTryAddress", ansi.c_str());
        if (settings::TestCapabilityBit(&caps, settings::CapabilityBit(57))) {
            // The typed read gives a wider number; the mask keeps the one byte of the setting
            // before it is passed as a 32-bit value.
            const int32_t version = static_cast<int32_t>(
                settings::GetTypedItemValue(page->current.devmode, page->current.printer_data, 8214,
                                            settings::kTypeByte) &
                0xFF);
            (void)SetAttribute(device, "_TELMIQ_SNMPVersion", &version);
        }
        // This mode lowers the waiting to a timeout of 1 and no retries. QueryInstalledOptions
        // then takes the option values from the printer data and does not ask the device for them.
        if (mode == kQueryStored) {
            const int32_t timeout = 1;
            const int32_t retries = 0;
            (void)SetAttribute(device, "_TELMIQ_RetrTimeout", &timeout);
            (void)SetAttribute(device, "_TELMIQ_RetrRetries", &retries);
        }
    }
    // With capability 49 the community has to be readable, although an empty one is accepted. A
    // failed read ends the session, while a refusal by the library to take the text does not.
    if (settings::TestCapabilityBit(&caps, settings::CapabilityBit(49))) {
        std::u16string community;
        if (!ReadTextSettingCopy(8212, page->current, &community))
            return fail("reading the community setting", 0);
        std::string ansi = ToAnsi(community);
        (void)SetAttribute(device, "_TELMIQ_CommunityName", ansi.c_str());
        // An SNMP community works like a password, so both local copies are overwritten. This has
        // to follow the call above, or the library would be handed an empty text.
        std::fill(ansi.begin(), ansi.end(), '\0');
        std::fill(community.begin(), community.end(), u'\0');
    }
    // Selecting comes last, after the attributes are set on the handle. The window, port, model
    // and selection string go along with it.
    r = CallLibrary<SelectDeviceFn>("TELMIQ_SelectDevice", kCallFailed, [&](SelectDeviceFn fn) {
        return fn(device, window, request.port.c_str(), request.model.c_str(), request.selection.c_str());
    });
    if (!Succeeded(r)) return fail("TELMIQ_SelectDevice", r);
    return device;
}

// Reads a named value: types 1 (Boolean), 4 (Integer) and 5 (UInteger) as 32 bits into
// *number, 6 as a text of at most 254 characters into *text.
bool ReadDeviceAttribute(int type, void* device, const std::string& name, uint16_t index, int32_t* number,
                         std::u16string* text) {
    // The type picks the library function. Another type, such as the mapping kind 129, finds no
    // function and is refused before the library is called.
    const char* function = type == 1   ? "TELMIQ_GetValueBoolean"
                           : type == 4 ? "TELMIQ_GetValueInteger"
                           : type == 5 ? "TELMIQ_GetValueUInteger"
                           : type == 6 ? "TELMIQ_GetValueString"
                                       : nullptr;
    if (function == nullptr) return false;
    int32_t r = kCallFailed;
    if (type == 6) {
        if (text == nullptr) return false;
        // The device's text is untrusted: it ends inside the buffer or not at all.
        std::vector<char> buffer(kDeviceTextBytes + 1, '\0');
        r = CallLibrary<GetStringFn>(function, kCallFailed, [&](GetStringFn fn) {
            return fn(device, name.c_str(), index, buffer.data());
        });
        if (!Succeeded(r)) {
            TraceCall(function, r);
            return false;
        }
        // Reaching the limit means no terminator was found in time. The limit of 254 is checked
        // again after conversion, because in some code pages two bytes make one character: 260
        // bytes may be an acceptable 130 characters.
        const size_t bytes = strnlen(buffer.data(), kDeviceTextBytes);
        if (bytes == kDeviceTextBytes) {
            (void)settings::TracePrint(u"device query: an unterminated text was refused\n");
            return false;
        }
        std::u16string wide = FromAnsi(buffer.data(), bytes);
        if (wide.size() > kAddressChars) {
            (void)settings::TracePrint(u"device query: a text of %u characters was refused\n",
                                       static_cast<unsigned>(wide.size()));
            return false;
        }
        *text = std::move(wide);
        return true;
    }
    if (number == nullptr) return false;
    // The library writes into a local, so the caller's number stays untouched when the call fails.
    int32_t value = 0;
    r = CallLibrary<GetNumberFn>(function, kCallFailed,
                                 [&](GetNumberFn fn) { return fn(device, name.c_str(), index, &value); });
    if (!Succeeded(r)) {
        TraceCall(function, r);
        return false;
    }
    *number = value;
    return true;
}

// ---- values ----------------------------------------------------------------------------------------

SettingValue TextValue(uint16_t setting, const std::u16string& text) {
    // The value owns a heap copy of the text, which FreeValue releases. The size is in bytes with
    // the terminator: "abc" gives 8. When the copy cannot be made the result has setting 0, and
    // callers test for that.
    SettingValue v{setting, settings::kTypeString, 0, 0};
    WCHAR* copy = settings::DuplicateHeapString(text);
    if (copy == nullptr) return SettingValue{};
    v.size = static_cast<int32_t>((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(&v.slot, &copy, sizeof copy);
    return v;
}

// The value's bytes in a slot, as a number of its type.
uint64_t ModelSlot(const settings::ModelValue& value) {
    // Starting from zero matters, since a value shorter than 8 bytes fills just part of the slot;
    // longer values are cut at 8 bytes. A text gives 0, because its bytes are no number.
    uint64_t slot = 0;
    const uint8_t* bytes = value.Bytes();
    if (bytes != nullptr && value.type != settings::kTypeString)
        std::memcpy(&slot, bytes, std::min<size_t>(value.length, sizeof slot));
    return slot;
}

// Goes through the slot so that the value is read according to its own type, whatever length the
// model stores it with.
uint32_t ModelNumber(const settings::ModelValue& value) {
    const uint64_t slot = ModelSlot(value);
    return settings::GetTypedValueAsUInt(static_cast<settings::ItemValueType>(value.type), &slot);
}

// Cuts a number to the width of the setting: 0x12345 becomes 0x45 for size 1 and 0x2345 for size
// 2. Other sizes are treated as 32 bits.
uint64_t MaskToSize(uint64_t value, int32_t size) {
    if (size == 1) return value & 0xFF;
    if (size == 2) return value & 0xFFFF;
    return value & 0xFFFFFFFFu;
}

// The value map in pairs {device value, setting value}; an odd map is refused.
bool LoadValueMap(const settings::ModelDeviceQuery& record,
                  std::vector<std::pair<const settings::ModelValue*, const settings::ModelValue*>>* pairs) {
    // Entries alternate, so four of them make two pairs and an odd count would leave a device
    // value with no setting value. The pairs point into the record's own map and are valid only as
    // long as the record is; an empty map is accepted and gives no pairs.
    if (record.value_map.size() % 2 != 0) return false;
    for (size_t i = 0; i + 1 < record.value_map.size(); i += 2)
        pairs->emplace_back(&record.value_map[i], &record.value_map[i + 1]);
    return true;
}

// Empty when the record has no such name. Callers treat that as a failure and do not ask the
// device for a nameless attribute.
std::string AttributeName(const settings::ModelDeviceQuery& record, size_t n) {
    if (n >= record.attribute_names.size() || !record.attribute_names[n]) return {};
    return ToAnsi(*record.attribute_names[n]);
}

// The outcome for one setting. kNothing means that no value applies and the setting is left out
// quietly; kFailed leaves it out as well but is traced by QueryInstalledOptions.
enum class Stored { kValue, kNothing, kFailed };

// Attribute kind 129: the device value mapped through the record's value map.
Stored ConvertMappedOption(void* device, const settings::ModelDeviceQuery& record, uint16_t flags,
                           uint16_t index, SettingValue* out) {
    // The flags choose the way of mapping and are tested in a fixed order, so when several are set
    // the first test that matches wins: 0x40, then 0x80 or 0x100, then 0x400, 0x200 and 0x800.
    std::vector<std::pair<const settings::ModelValue*, const settings::ModelValue*>> pairs;
    if (!LoadValueMap(record, &pairs)) {
        (void)settings::TracePrint(u"device query: setting %u has a value map of odd length\n",
                                   static_cast<unsigned>(record.first));
        return Stored::kFailed;
    }
    auto read_integer = [&](size_t n, int32_t* value) {
        const std::string name = AttributeName(record, n);
        return !name.empty() && ReadDeviceAttribute(4, device, name, index, value, nullptr);
    };
    *out = SettingValue{record.first, record.value_type, static_cast<int32_t>(record.value_length), 0};
    // Cuts the number to the record's length, on top of the mask that the branches apply
    // themselves.
    auto store = [&](uint64_t value) {
        out->slot = MaskToSize(value, out->size);
        return Stored::kValue;
    };
    // Three attributes are joined into one number and compared with thresholds. One that is
    // missing or unreadable fails the setting, as the number would be meaningless.
    if ((flags & 0x40) != 0) {
        int32_t a = 0, b = 0, c = 0;
        if (record.attribute_names.size() < 3 || !read_integer(0, &a) || !read_integer(1, &b) ||
            !read_integer(2, &c))
            return Stored::kFailed;
        // The first attribute weighs most: 2, 5 and 1 give 0x020501.
        const uint32_t v =
            ((static_cast<uint32_t>(a) << 8 | static_cast<uint32_t>(b)) << 8) | static_cast<uint32_t>(c);
        if (pairs.empty()) return Stored::kNothing;
        // Takes the first pair whose device value is strictly greater, so the map has to be in
        // ascending order. With thresholds 0x010000, 0x020000 and 0x030000, a reading of 0x01FFFF
        // takes the second pair and 0x020000 already the third.
        for (const auto& [device_value, setting_value] : pairs)
            if (ModelNumber(*device_value) > v) return store(ModelNumber(*setting_value) & 0xFFFF);
        // A reading at or above the last threshold takes the last pair.
        return store(ModelNumber(*pairs.back().second) & 0xFFFF);
    }
    // Flag 0x80 asks for an exact match, 0x100 for the first device value that is not below the
    // reading; with both set, the exact match applies. For pairs 100 to 1 and 250 to 2, a reading
    // of 180 gives nothing under 0x80 and 2 under 0x100.
    if ((flags & 0x80) != 0 || (flags & 0x100) != 0) {
        int32_t read = 0;
        if (!read_integer(0, &read)) return Stored::kFailed;
        const uint32_t v = static_cast<uint32_t>(read);
        for (const auto& [device_value, setting_value] : pairs) {
            const uint32_t d = ModelNumber(*device_value);
            if ((flags & 0x80) != 0 ? d == v : d >= v) return store(ModelNumber(*setting_value) & 0xFFFF);
        }
        // An exact match that fails leaves the setting out. Under 0x100 a reading above the whole
        // map takes the last pair, so 400 gives 2 in the example above.
        if ((flags & 0x80) != 0 || pairs.empty()) return Stored::kNothing;
        return store(ModelNumber(*pairs.back().second) & 0xFFFF);
    }
    if ((flags & 0x400) != 0) {
        // The mask has 32 bits, and shifting by 32 or more would be undefined.
        if (record.attribute_names.empty() || record.attribute_names.size() > 32) return Stored::kFailed;
        uint32_t bits = 0;
        // One Boolean per name, the first in bit 0: with the first and third on, the mask is 5. A
        // single unreadable name fails the setting, since a partial mask could match the wrong
        // pair.
        for (size_t n = 0; n < record.attribute_names.size(); ++n) {
            int32_t on = 0;
            const std::string name = AttributeName(record, n);
            if (name.empty() || !ReadDeviceAttribute(1, device, name, index, &on, nullptr))
                return Stored::kFailed;
            if (on != 0) bits |= 1u << n;
        }
        for (const auto& [device_value, setting_value] : pairs)
            if (ModelNumber(*device_value) == bits) return store(ModelNumber(*setting_value) & 0xFF);
        // Unlike the other lookups, a combination missing from the map is stored as 0 and not left
        // out.
        return store(0);
    }
    // An exact match like 0x80, but the result is kept to one byte.
    if ((flags & 0x200) != 0) {
        int32_t read = 0;
        if (!read_integer(0, &read)) return Stored::kFailed;
        for (const auto& [device_value, setting_value] : pairs)
            if (ModelNumber(*device_value) == static_cast<uint32_t>(read))
                return store(ModelNumber(*setting_value) & 0xFF);
        return Stored::kNothing;
    }
    if ((flags & 0x800) != 0) {
        if (pairs.empty()) return Stored::kFailed;
        // This device value decides how the attribute is read, so its type has to be one of the
        // numeric kinds that ReadDeviceAttribute knows.
        const settings::ModelValue& first = *pairs.front().first;
        if (first.type != 1 && first.type != 4 && first.type != 5) return Stored::kFailed;
        int32_t read = 0;
        const std::string name = AttributeName(record, 0);
        if (name.empty() || !ReadDeviceAttribute(first.type, device, name, index, &read, nullptr))
            return Stored::kFailed;
        // The first device value serves as a bit mask, and the answer is inverted: with mask 4, a
        // reading of 4 gives 0 and a reading of 2 gives 1. The rest of the map is not looked at.
        if ((flags & 0x1000) != 0)
            return store((static_cast<uint32_t>(read) & ModelNumber(first)) == 0 ? 1 : 0);
        // Passing through the unsigned type fills the upper half with zeros. A reading of -1
        // becomes 0x00000000FFFFFFFF, the form in which ModelSlot gives a 4-byte value.
        uint64_t read_slot = static_cast<uint32_t>(read);
        // Pairs whose device value has another type than the first are passed over, because the
        // comparison follows the type of the first.
        for (const auto& [device_value, setting_value] : pairs) {
            const uint64_t d = ModelSlot(*device_value);
            if (device_value->type == first.type &&
                settings::CompareTypedValues(static_cast<settings::ItemValueType>(first.type), &read_slot,
                                             &d) == 0) {
                // ModelSlot gives 0 for a text, which would be stored as if it were a real value.
                if (setting_value->type == settings::kTypeString) return Stored::kFailed;
                out->slot = ModelSlot(*setting_value);
                return Stored::kValue;
            }
        }
        return Stored::kNothing;
    }
    // A record with none of the mapping flags gives no value and is not an error.
    return Stored::kNothing;
}

// A plain attribute read as the record's attribute kind says.
Stored ReadPlainOption(void* device, const settings::ModelDeviceQuery& record, uint16_t flags, uint16_t index,
                       SettingValue* out) {
    // Without a map there is no rule for joining several attributes, so exactly one name is
    // required.
    if (record.attribute_names.size() != 1) return Stored::kFailed;
    const std::string name = AttributeName(record, 0);
    if (name.empty()) return Stored::kFailed;
    int32_t number = 0;
    std::u16string text;
    if (!ReadDeviceAttribute(record.attribute_kind, device, name, index, &number, &text))
        return Stored::kFailed;
    // With this flag the attribute still has to be readable, but what was read is not used: the
    // setting is stored as 0.
    if ((flags & 0x8) != 0) {
        *out = SettingValue{record.first, record.value_type, static_cast<int32_t>(record.value_length), 0};
        return Stored::kValue;
    }
    // The text gets its own heap copy. A setting of 0 in the result means that the copy could not
    // be made.
    if (record.attribute_kind == 6) {
        *out = TextValue(record.first, text);
        return out->setting != 0 ? Stored::kValue : Stored::kFailed;
    }
    *out = SettingValue{record.first, record.value_type, static_cast<int32_t>(record.value_length), 0};
    out->slot = MaskToSize(static_cast<uint32_t>(number), out->size);
    return Stored::kValue;
}

// The setting's value as the printer record holds it (no device access).
bool ReadStoredOption(settings::PrinterData* printer_data, uint16_t setting, SettingValue* out) {
    // Passing a null devmode to the read below leaves the printer data as the single source.
    if (printer_data == nullptr) return false;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, nullptr, printer_data, &type, &size, &slot) != settings::kItemDone)
        return false;
    // The slot points at text that belongs to the printer data. Results are freed by FreeValue, so
    // they need a copy of their own; it is bounded by the field like in ReadTextSettingCopy.
    if (type == settings::kTypeString) {
        std::u16string text;
        const WCHAR* stored = settings::SlotString(&slot);
        const size_t field = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
        for (size_t i = 0; stored != nullptr && i < field && stored[i] != 0; ++i) text.push_back(stored[i]);
        *out = TextValue(setting, text);
        return out->setting != 0;
    }
    // Only texts are copied in depth here and other types are taken over as the bare slot, so a
    // font is left out.
    if (type == settings::kTypeLogFont) return false;
    *out = SettingValue{setting, type, size, slot};
    return true;
}

// Walks the model's records of kind 22 and sorts the values found into two lists. A record that
// cannot be read or converted is skipped and does not fail the query. Text values in the lists are
// owned by them, so the caller has to free or hand over the lists.
bool QueryInstalledOptions(void* device, settings::ModelContext* context, int16_t mode,
                           settings::PrinterData* printer_data, std::vector<SettingValue>* first,
                           std::vector<SettingValue>* second) {
    const uint16_t count = settings::GetModelRecordCount(context->main, 22);
    // Record positions start at 1.
    for (uint16_t n = 1; n <= count; ++n) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, 22, n, &raw) !=
            settings::kModelOk)
            continue;
        // Takes the record before the next step that may skip to another one, so that the raw
        // pointer is not lost there.
        settings::ModelRecordPtr record(raw);
        uint16_t flags = 0;
        if (settings::GetModelRecordExtWord(record.get(), &flags) != settings::kModelOk) continue;
        const auto& query = static_cast<const settings::ModelDeviceQuery&>(*record);
        // With flag 0x1 the record's own number selects which instance of the attribute to read;
        // otherwise it is index 0.
        const uint16_t index = (flags & 0x1) != 0 ? query.flags : 0;
        SettingValue value{};
        Stored stored = Stored::kNothing;
        // In the stored mode the device is not asked. Any mode other than the stored and options
        // ones leaves both lists empty.
        if (mode == kQueryStored) {
            stored = ReadStoredOption(printer_data, query.first, &value) ? Stored::kValue : Stored::kNothing;
        } else if (mode == kQueryOptions) {
            stored = query.attribute_kind == 129 ? ConvertMappedOption(device, query, flags, index, &value)
                                                 : ReadPlainOption(device, query, flags, index, &value);
            if (stored == Stored::kFailed)
                (void)settings::TracePrint(u"device query: setting %u left out\n",
                                           static_cast<unsigned>(query.first));
        }
        if (stored != Stored::kValue) continue;
        (query.second == 3 ? first : second)->push_back(value);
    }
    return true;
}

// Null is the answer both for an empty list and for a failed allocation, so the caller has to look
// at the list to tell them apart. The copy is shallow: text pointers go over as they are, and
// FreeSettingValues later releases them through the array.
SettingValue* ToGlobalArray(const std::vector<SettingValue>& values) {
    if (values.empty()) return nullptr;
    auto* out = static_cast<SettingValue*>(GlobalAlloc(GPTR, values.size() * sizeof(SettingValue)));
    if (out != nullptr) std::memcpy(out, values.data(), values.size() * sizeof(SettingValue));
    return out;
}

// Works on values that were not filled in as well, since a null slot is skipped. The value is
// reset afterwards so that no freed pointer stays behind in it.
void FreeValue(SettingValue* value) {
    if (value->type == settings::kTypeString && value->slot != 0) {
        void* text = nullptr;
        std::memcpy(&text, &value->slot, sizeof text);
        GlobalFree(text);
    }
    *value = SettingValue{};
}

// For lists whose values have not been handed to a result; it frees their texts and empties the
// list.
void FreeValues(std::vector<SettingValue>* values) {
    for (SettingValue& v : *values) FreeValue(&v);
    values->clear();
}

// The address the device answers to, asked of the device with the stored one to try.
BOOL QueryNetworkAddress(HWND window, SheetState* sheet, const WCHAR* stored_address, const WCHAR* model,
                         const WCHAR* printer, std::u16string* out) {
    settings::ModelCapabilities caps{};
    if (!GetModelCapabilities(sheet, &caps)) return FALSE;
    DeviceRequest request;
    if (!BuildDeviceRequest(sheet->context, caps, sheet->port_name, model, printer, &request)) return FALSE;
    // Under kQueryAddress the session passes the stored address to the library as one to try. If
    // it is null, that step is left out.
    void* device = OpenDeviceSession(window, request, caps, kQueryAddress, stored_address);
    if (device == nullptr) return FALSE;
    // The outcome is kept until the device is closed, so the handle is released whether or not the
    // read worked.
    const bool read = ReadDeviceAttribute(6, device, "_TELMIQ_NetworkAddress", 0, nullptr, out);
    CloseDevice(device);
    return read ? TRUE : FALSE;
}

}  // namespace

// An IPv4 or IPv6 literal or a host name: nothing that could change what the URL opens.
bool IsWebPageAddress(const std::u16string& text) {
    // 253 characters is the longest host name DNS allows in written form.
    if (text.empty() || text.size() > 253) return false;
    bool colon = false;
    for (char16_t c : text) colon = colon || c == u':';
    // A colon cannot occur in a host name, so the text is judged as an IPv6 literal, by its
    // characters alone: "fe80::1" passes, while "printer:80" fails at its first letter and
    // "fe80::1%4" at the percent sign.
    if (colon) {
        for (char16_t c : text)
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
                  c == u':' || c == u'.'))
                return false;
        return true;
    }
    // Length of the label being read. It catches an empty label as in "a..b", a hyphen at the
    // start of a label and a label of more than 63 characters.
    size_t label = 0;
    for (char16_t c : text) {
        if (c == u'.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letter && !(c == u'-' && label > 0)) return false;
        if (++label > 63) return false;
    }
    // A length of 0 here means that the text ended in a dot, so "printer." is refused.
    return label > 0 && text.back() != u'-';
}

// Forgets both the loader functions and the remembered path, so the next query looks the functions
// up again and may use a different library.
void ResetDeviceLibraryForTest() {
    LibraryBinding& b = Binding();
    std::lock_guard lock(b.mutex);
    b.loader_taken = false;
    b.load = nullptr;
    b.free = nullptr;
    b.find = nullptr;
    b.path[0] = 0;
}

// The count is written only on success and comes as the device gave it, without a range check.
BOOL ReadDeviceTrayCount(void* device, int32_t* count) {
    int32_t value = 0;
    const int32_t r = CallLibrary<GetTrayCountFn>("TELMIQ_GetNumberOfInputTrayInfo", kCallFailed,
                                                  [&](GetTrayCountFn fn) { return fn(device, &value); });
    if (!Succeeded(r)) {
        TraceCall("TELMIQ_GetNumberOfInputTrayInfo", r);
        return FALSE;
    }
    *count = value;
    return TRUE;
}

// The library writes straight into the caller's row, so DeviceTrayRow has to match the layout it
// uses, and the row's content should not be relied on after FALSE.
BOOL ReadDeviceTrayRow(void* device, uint16_t position, DeviceTrayRow* row) {
    const int32_t r = CallLibrary<GetTrayRowFn>("TELMIQ_GetInputTrayInfo", kCallFailed,
                                                [&](GetTrayRowFn fn) { return fn(device, position, row); });
    if (!Succeeded(r)) {
        TraceCall("TELMIQ_GetInputTrayInfo", r);
        return FALSE;
    }
    return TRUE;
}

// The texts go first, because their pointers are inside the array that is freed last.
void FreeSettingValues(SettingValue* values, size_t count) {
    if (values == nullptr) return;
    for (size_t i = 0; i < count; ++i) FreeValue(&values[i]);
    GlobalFree(values);
}

// Accepts null and results that are only partly filled, which lets QueryDeviceConfiguration use it
// on its failure path. The final reset clears the array pointers and counts, so a second call
// finds nothing to free.
void FreeDeviceQueryResult(DeviceQueryResult* result) {
    if (result == nullptr) return;
    FreeValue(&result->address);
    FreeValue(&result->community);
    FreeValue(&result->version);
    FreeSettingValues(result->options, result->option_count);
    FreeSettingValues(result->trays, result->tray_count);
    FreeSettingValues(result->second_options, result->second_count);
    *result = DeviceQueryResult{};
}

// Opens a session, reads the device's own settings, the installed options and the trays, and
// closes it again. The result is built in a local and assigned at the very end, so FALSE leaves
// the caller's result as it was. On success the old content is overwritten without being freed,
// and the caller releases the new one with FreeDeviceQueryResult.
BOOL QueryDeviceConfiguration(HWND window, settings::ModelContext* context, const WCHAR* port_name,
                              const WCHAR* model_name, const WCHAR* printer_name,
                              settings::PrinterData* printer_data, uint16_t user_paper_count,
                              const UserPaperSize* user_papers, int16_t mode, const WCHAR* address,
                              DeviceQueryResult* result) {
    if (result == nullptr || context == nullptr || context->main == nullptr) return FALSE;
    settings::ModelCapabilities caps{};
    if (!settings::GetCapabilityWords(context->main, &caps)) return FALSE;
    void* device = nullptr;
    {
        // The request is needed only while the session opens; the block releases its strings
        // before the longer work with the device.
        DeviceRequest request;
        if (!BuildDeviceRequest(context, caps, port_name, model_name, printer_name, &request)) return FALSE;
        device = OpenDeviceSession(window, request, caps, mode, address);
    }
    if (device == nullptr) return FALSE;
    DeviceQueryResult made{};
    // Gives back both things held at this point, the partly built result and the open handle.
    auto fail = [&](const char16_t* what) {
        (void)settings::TracePrint(u"QueryDeviceConfiguration: %s failed, nothing changes\n", what);
        FreeDeviceQueryResult(&made);
        CloseDevice(device);
        return FALSE;
    };
    // Address, community and version are read from the device in this mode alone; in the others
    // these three fields stay empty. A value that cannot be read here fails the whole query,
    // unlike a single installed option.
    if (mode == kQueryOptions) {
        std::u16string text;
        if (!ReadDeviceAttribute(6, device, "_TELMIQ_NetworkAddress", 0, nullptr, &text))
            return fail(u"the address");
        made.address = TextValue(8213, text);
        if (made.address.setting == 0) return fail(u"the address");
        // The same capability makes OpenDeviceSession send the community, so both directions
        // depend on one bit.
        if (settings::TestCapabilityBit(&caps, settings::CapabilityBit(49))) {
            if (!ReadDeviceAttribute(6, device, "_TELMIQ_CommunityName", 0, nullptr, &text))
                return fail(u"the community");
            made.community = TextValue(8212, text);
            // Wipes the working copy once the result has its own.
            std::fill(text.begin(), text.end(), u'\0');
            if (made.community.setting == 0) return fail(u"the community");
        }
        if (settings::TestCapabilityBit(&caps, settings::CapabilityBit(57))) {
            int32_t version = 0;
            if (!ReadDeviceAttribute(4, device, "_TELMIQ_SNMPVersion", 0, &version, nullptr))
                return fail(u"the SNMP version");
            // The setting is one byte wide, so only the low byte of the device's number is kept.
            made.version = SettingValue{8214, settings::kTypeByte, 1, static_cast<uint64_t>(version & 0xFF)};
        }
    }
    std::vector<SettingValue> first, second;
    if (!QueryInstalledOptions(device, context, mode, printer_data, &first, &second)) {
        FreeValues(&first);
        FreeValues(&second);
        return fail(u"the installed options");
    }
    made.options = ToGlobalArray(first);
    // The count follows the array, so a null array has a count of 0.
    made.option_count = made.options != nullptr ? static_cast<uint16_t>(first.size()) : 0;
    made.second_options = ToGlobalArray(second);
    made.second_count = made.second_options != nullptr ? static_cast<uint16_t>(second.size()) : 0;
    if ((!first.empty() && made.options == nullptr) || (!second.empty() && made.second_options == nullptr)) {
        FreeValues(&first);
        FreeValues(&second);
        return fail(u"the installed options");
    }
    // Receives the options collected above, so it has to run after them.
    if (!QueryDeviceTrays(device, context, caps, user_paper_count, user_papers, made.options,
                          made.option_count, &made.tray_count, &made.trays))
        return fail(u"the input trays");
    // Closed on the success path here; the failure helper closes it otherwise, so the handle is
    // closed once.
    CloseDevice(device);
    *result = made;
    return TRUE;
}

BOOL OpenDeviceWebPage(HWND window) {
    const PageRecord* page = GetPageRecord(window);
    if (page == nullptr || page->sheet == nullptr || page->current.devmode == nullptr ||
        page->current.printer_data == nullptr)
        return FALSE;
    const WCHAR* stored = nullptr;
    const WCHAR* model = nullptr;
    const WCHAR* printer = nullptr;
    // Setting 8213 is the stored address, 259 the model and 1 the printer name. The pointers are
    // borrowed from the page's settings and are not freed here.
    if (!ReadTextSetting(8213, page->current, &stored) || !ReadTextSetting(259, page->current, &model) ||
        !ReadTextSetting(1, page->current, &printer))
        return FALSE;
    // The button would otherwise do nothing to the user's eye: each failure is told.
    // A printer on a local port and with no address of its own has none to ask for; it
    // is told once, plainly, without asking the device library.
    const WCHAR* port = page->sheet->port_name;
    const bool network_port = port != nullptr && port[0] == u'I' && port[1] == u'P' && port[2] == u'_';
    // A stored address is enough to go on even with a local port, since the library can be given
    // that address to try.
    if (!network_port && (stored == nullptr || stored[0] == 0)) {
        (void)settings::TracePrint(u"OpenDeviceWebPage: the printer's port is no network port\n");
        (void)ShowMessageBox(window, kDeviceCaption, nullptr, MB_OK | MB_ICONWARNING, kWebPageNotNetwork, nullptr);
        return FALSE;
    }
    std::u16string address;
    if (!QueryNetworkAddress(window, page->sheet, stored, model, printer, &address)) {
        (void)settings::TracePrint(u"OpenDeviceWebPage: the printer's address cannot be asked of it\n");
        (void)ShowMessageBox(window, kDeviceCaption, nullptr, MB_OK | MB_ICONWARNING, kWebPageNoAddress, nullptr);
        return FALSE;
    }
    // The address comes from the device: only an address or a host name makes the URL.
    if (!IsWebPageAddress(address)) {
        (void)settings::TracePrint(
            u"OpenDeviceWebPage: the device's address is not a host name, nothing opened\n");
        (void)ShowMessageBox(window, kDeviceCaption, nullptr, MB_OK | MB_ICONWARNING, kWebPageNoAddress, nullptr);
        return FALSE;
    }
    const bool v6 = address.find(u':') != std::u16string::npos;
    const std::u16string url = u"http://" + (v6 ? u"[" + address + u"]" : address) + u"/";
    const HINSTANCE result = ShellExecuteW(window, u"open", url.c_str(), nullptr, nullptr, SW_SHOW);
    // ShellExecute reports success by a value above 32; the returned handle is not a real one and
    // serves only for this test.
    if (reinterpret_cast<INT_PTR>(result) > 32) return TRUE;
    WCHAR* text = nullptr;
    // The message contains the address, so it is formatted first and passed as a finished text in
    // place of a string id. The formatted text is allocated for the caller and freed after the box
    // closes.
    if (FormatResourceString(window, &text, 0, kWebPageNotOpened, url.c_str()) && text != nullptr) {
        (void)ShowMessageBox(window, kDeviceCaption, nullptr, MB_OK | MB_ICONWARNING, kNoId, text);
        GlobalFree(text);
    }
    return FALSE;
}

// Rows count from 1. Row 5 gives paper id 266 and row 6 gives 287, while the settings have no such
// gap: row 6 uses 5894, 5914 and 5934.
BOOL GetUserPaperRow(int32_t row, UserPaperRow* out) {
    if (out == nullptr || row < 1 || row > kUserPaperRowCount) return FALSE;
    // Slots 1-5 and 6-20 take two runs of paper ids; their settings run on.
    const uint16_t paper_id = static_cast<uint16_t>(row <= 5 ? 261 + row : 281 + row);
    *out = {paper_id, static_cast<settings::DDMID>(5888 + row), static_cast<settings::DDMID>(5908 + row),
            static_cast<settings::DDMID>(5928 + row)};
    return TRUE;
}

// Serves two purposes. With *row at 0 it reports the number of rows through row; otherwise it
// reads the parts of that row whose pointers are not null. After FALSE some of the outputs may
// already have been written, as width and length come before the name.
BOOL GetUserPaperEntry(int32_t* row, settings::PrinterData* printer_data, uint16_t* paper_id, uint16_t* width,
                       uint16_t* length, WCHAR* name, size_t name_chars) {
    if (row == nullptr) return FALSE;
    if (*row == 0) {
        // Asking for the count excludes asking for data, since row 0 has none.
        if (paper_id != nullptr || width != nullptr || length != nullptr || name != nullptr) return FALSE;
        *row = kUserPaperRowCount;
        return TRUE;
    }
    UserPaperRow definition{};
    if (!GetUserPaperRow(*row, &definition)) return FALSE;
    // The paper id follows from the row number alone, so it can be had without printer data.
    if ((width != nullptr || length != nullptr || name != nullptr) && printer_data == nullptr) return FALSE;
    auto read_number = [&](settings::DDMID id, uint16_t* out) {
        // A part nobody asked for counts as read.
        if (out == nullptr) return true;
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(id, nullptr, printer_data, &type, &size, &slot) != settings::kItemDone)
            return false;
        *out = static_cast<uint16_t>(slot);
        return true;
    };
    if (!read_number(definition.width, width) || !read_number(definition.length, length)) return FALSE;
    if (name != nullptr) {
        // The size includes the terminator, so at least one unit is needed for an empty name.
        if (name_chars == 0) return FALSE;
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(definition.name, nullptr, printer_data, &type, &size, &slot) !=
                settings::kItemDone ||
            type != settings::kTypeString)
            return FALSE;
        const WCHAR* text = nullptr;
        std::memcpy(&text, &slot, sizeof text);
        // The stored name fills its field to the end when it is 32 units long: copy what
        // the field holds, never past it.
        const size_t field_chars = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
        size_t n = 0;
        // The limits are tested before the character is read. With a field of 32 units, a buffer
        // of 33 takes a full name and one of 32 takes 31 units; a longer name is cut without an
        // error.
        while (text != nullptr && n < field_chars && n + 1 < name_chars && text[n] != 0) {
            name[n] = text[n];
            ++n;
        }
        name[n] = 0;
    }
    if (paper_id != nullptr) *paper_id = definition.paper_id;
    return TRUE;
}

// Passes on the first three of the ids that belong to a tray. The outputs are written only once
// the lookup has succeeded.
BOOL GetTraySettingIds(uint16_t tray_code, settings::DDMID* first, settings::DDMID* second,
                       settings::DDMID* third) {
    settings::DDMID ids[settings::kTrayItemCount] = {};
    if (first == nullptr || second == nullptr || third == nullptr ||
        !settings::GetTrayItemIds(tray_code, ids))
        return FALSE;
    *first = ids[0];
    *second = ids[1];
    *third = ids[2];
    return TRUE;
}

// Table 0 or 1 selects the list, and other numbers are refused. A value without a row gives FALSE
// and leaves the id unchanged.
BOOL GetCustomNameSettingId(int table, uint16_t value, settings::DDMID* id) {
    if (id == nullptr || (table != 0 && table != 1)) return FALSE;
    for (const CustomNameRow& row : table == 0 ? kCustomNames0 : kCustomNames1) {
        if (row.value == value) {
            *id = row.id;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetFirstCustomNameSettingId(uint16_t value, settings::DDMID* id) {
    return GetCustomNameSettingId(0, value, id);
}

BOOL GetSecondCustomNameSettingId(uint16_t value, settings::DDMID* id) {
    return GetCustomNameSettingId(1, value, id);
}

// The list ends with a 0, and a null list counts as empty. For example, {8213, 6150, 0} gives
// TRUE, because 6150 lies in 6145-6159.
BOOL ListHasDeviceOptionSetting(const uint16_t* ids) {
    for (; ids != nullptr && *ids != 0; ++ids)
        for (const IdRange& range : kDeviceOptionRanges)
            if (*ids >= range.first && *ids <= range.last) return TRUE;
    return FALSE;
}

}  // namespace kelv::ui
