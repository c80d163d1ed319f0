// The graphics module's settings glue: kelvdq bound once per process and counted per
// physical device, item reads and writes through its two exports, and the small string
// services of the module.
#include "device/jobs/settings_glue.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/items/item_engine.h"
#include "settings/model/model_context.h"
#include "settings/model/model_locale.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "settingsaccess/kelvdq.h"

namespace kelv::graphics {
namespace {

// The model and the resources name files beside the driver, never a path elsewhere.
bool IsPlainModelFileName(const std::u16string& name) {
    // Appended to a folder, an empty name or a single dot would name the folder itself and two
    // dots its parent.
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        // Refuses control characters, both separators and the colon of a drive or stream name.
        // Dots inside a name pass, so "a..b" is accepted while "..\\b" fails on its backslash.
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    }
    return true;
}

using settings::DDMID;
using settings::ItemResult;

constexpr int kMaxLibraryName = 260;

// The count and the three pointers change together: a count of 0 goes with null pointers, and a
// positive count with a loaded library and both exports found.
struct Binding {
    WORD count = 0;
    HMODULE library = nullptr;
    DmaGetValueProc get = nullptr;
    DmaSetValueProc set = nullptr;
};

// One binding for the process, created at first use. BindSettingsAccess, ReleaseSettingsAccess and
// GetSettingsAccessRefCount reach it under kLockSettingsAccess.
Binding& State() {
    static Binding binding;
    return binding;
}

template <typename Fn>
Fn Proc(HMODULE module, const char* name) {
    // The cast goes through a plain function pointer type because compilers warn about a direct
    // cast between unlike signatures. A missing export stays null and is checked by the caller.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The size of the block an offset answered by kelvdq points into.
size_t BlockBytes(WORD block) {
    // An unknown block has size 0, which GetItemValue refuses. The extension counts from the end
    // of the base part, so its size is the rest of the DriverDevmode.
    switch (block) {
        case settings::kBlockDevmodeBase:
            return settings::kDevmodeBaseBytes;
        case settings::kBlockExtension:
            return sizeof(settings::DriverDevmode) - settings::kDevmodeBaseBytes;
        case settings::kBlockPrinterData:
            return sizeof(settings::PrinterData);
        default:
            return 0;
    }
}

}  // namespace

// The first successful call loads the library named by a string resource from the module's own
// folder; later calls only count. Each TRUE needs one ReleaseSettingsAccess, and a FALSE needs
// none.
BOOL BindSettingsAccess(HINSTANCE module) {
    settings::ModuleLockGuard guard(kLockSettingsAccess);
    Binding& b = State();
    if (b.count > 0) {
        if (b.count == 0xFFFF) return FALSE;  // never wraps
        ++b.count;
        return TRUE;
    }
    if (module == nullptr) return FALSE;
    // Room for 520 units of folder, 260 of name and a terminator, 781 in all. The folder call is
    // told only of the first 520, so the name always fits behind it.
    std::vector<WCHAR> path(520 + kMaxLibraryName + 1, 0);
    if (!settings::GetModuleDirectory(path.data(), 520 * sizeof(WCHAR))) return FALSE;
    const size_t folder = std::char_traits<char16_t>::length(path.data());
    WCHAR name[kMaxLibraryName + 1] = {};
    // LoadStringW returns 0 for a missing or empty string, and either ends the attempt.
    if (LoadStringW(module, kSettingsAccessNameId, name, kMaxLibraryName + 1) <= 0) return FALSE;
    if (!IsPlainModelFileName(name)) return FALSE;
    // The name goes directly behind the folder, which must therefore end in its separator. The
    // extra unit copied is the terminator.
    std::memcpy(path.data() + folder, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
    HMODULE library = LoadLibraryW(path.data());
    if (library == nullptr) return FALSE;
    auto get = Proc<DmaGetValueProc>(library, settingsaccess::kGetValueExport);
    auto set = Proc<DmaSetValueProc>(library, settingsaccess::kSetValueExport);
    // Both exports or nothing: a library with only one of them is unloaded again.
    if (get == nullptr || set == nullptr) {
        FreeLibrary(library);
        return FALSE;
    }
    // Stored only after every step has worked, so a failed attempt leaves the count at 0 and the
    // next call starts from the beginning.
    b.library = library;
    b.get = get;
    b.set = set;
    b.count = 1;
    return TRUE;
}

void ReleaseSettingsAccess() {
    settings::ModuleLockGuard guard(kLockSettingsAccess);
    Binding& b = State();
    if (b.count == 0) return;  // never wraps below zero
    if (--b.count > 0) return;
    FreeLibrary(b.library);
    // Clears the pointers with the count, since after the unload they would lead into code that is
    // gone.
    b = Binding{};
}

WORD GetSettingsAccessRefCount() {
    settings::ModuleLockGuard guard(kLockSettingsAccess);
    return State().count;
}

ItemResult GetItemValue(DDMID id, settings::DriverDevmode* devmode, settings::PrinterData* printer_data, WORD* type,
                        LONG* size, void* value_slot) {
    // Answered before the binding is looked at, so this item works without kelvdq. Only four bytes
    // of the slot are written.
    if (id == settings::kAlwaysOnItem) {
        if (type == nullptr || size == nullptr || value_slot == nullptr) return settings::kItemMissing;
        *type = settings::kTypeOnOff;
        *size = 4;
        const uint32_t on = 1;
        std::memcpy(value_slot, &on, sizeof on);
        return settings::kItemDone;
    }
    // Read without the lock, so the caller must hold a binding for the whole call; a release that
    // drops the last count would unload the library being called.
    const Binding& b = State();
    if (b.get == nullptr) return settings::kItemMissing;
    WORD block = 0;
    const auto result = static_cast<ItemResult>(b.get(id, devmode, printer_data, type, size, value_slot, &block) & 0xFFFF);
    if (result != settings::kItemDone) return result;
    // Strings and log fonts arrive as an offset into a block. The code below turns it into a
    // pointer in the same slot, which therefore needs room for 8 bytes.
    if (*type == settings::kTypeString || *type == settings::kTypeLogFont) {
        uint64_t offset = 0;
        std::memcpy(&offset, value_slot, sizeof offset);
        const size_t bytes = BlockBytes(block);
        // An answer outside the block it names is refused, never turned into a pointer.
        if (bytes == 0 || offset >= bytes || (block == settings::kBlockPrinterData ? printer_data == nullptr
                                                                                      : devmode == nullptr)) {
            settings::TracePrint(u"GetItemValue: item %u answered block %u offset %u\n", static_cast<unsigned>(id),
                                 static_cast<unsigned>(block), static_cast<unsigned>(offset));
            // Wipes the refused offset so that the caller cannot take it for a pointer.
            std::memset(value_slot, 0, sizeof offset);
            return settings::kItemMissing;
        }
        // Extension offsets start behind the base part: offset 10 there lies at devmode +
        // kDevmodeBaseBytes + 10.
        auto* base = block == settings::kBlockPrinterData
                         ? reinterpret_cast<uint8_t*>(printer_data)
                         : reinterpret_cast<uint8_t*>(devmode) +
                               (block == settings::kBlockExtension ? settings::kDevmodeBaseBytes : 0);
        void* pointer = base + offset;
        // The pointer leads into the caller's own block and is valid only as long as that block
        // is.
        std::memcpy(value_slot, &pointer, sizeof pointer);
    }
    return result;
}

ItemResult SetItemValue(DDMID id, settings::DriverDevmode* devmode, settings::PrinterData* printer_data, WORD type,
                        LONG size, const void* value_slot) {
    const Binding& b = State();
    if (b.set == nullptr) return settings::kItemMissing;
    return static_cast<ItemResult>(b.set(id, devmode, printer_data, type, size, value_slot) & 0xFFFF);
}

ItemResult SetItemValueVar(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, DDMID id, WORD type,
                           uint64_t value) {
    LONG size = 0;
    // The size follows from the type: 2 bytes for types 1 to 3, 4 for 4 to 6, 1 for type 8, and 0
    // for other types.
    if (type >= 1 && type <= 3) size = 2;
    else if (type >= 4 && type <= 6) size = 4;
    else if (type == 8) size = 1;
    uint8_t slot[8] = {};
    // On little-endian machines the low bytes come first, so a 2-byte item given 0x00010005 is
    // sent as 5.
    std::memcpy(slot, &value, sizeof value);
    return SetItemValue(id, devmode, printer_data, type, size, slot);
}

BOOL SetLocalePaperFamily(int family) {
    if (family != settings::kPaperFamilyLetter && family != settings::kPaperFamilyA4) return FALSE;
    settings::SetProcessPaperFamily(family);
    return TRUE;
}

WCHAR* GetDriverDirectory(HANDLE printer) {
    DWORD needed = 0;
    // This first call has no buffer and serves only to learn the size needed.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return nullptr;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return nullptr;
    // The path lies inside the buffer, so it has to be copied out before the function returns.
    const WCHAR* path = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data())->pDriverPath;
    if (path == nullptr) return nullptr;
    // The module's own folder ends at the last backslash of its path, whatever its name.
    const size_t length = std::char_traits<char16_t>::length(path);
    // Walks back to just behind the last backslash: "C:\\a\\b.dll" stops at 5 and keeps "C:\\a\\".
    size_t end = length;
    while (end > 0 && path[end - 1] != u'\\') --end;
    if (end == 0) return nullptr;
    // GPTR fills the block with zeros, so the one extra unit is already the terminator. The caller
    // frees the result with GlobalFree.
    auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (end + 1) * sizeof(WCHAR)));
    if (out == nullptr) return nullptr;
    std::memcpy(out, path, end * sizeof(WCHAR));
    return out;
}


// Joins the driver folder and model string n into a new block that the caller frees with
// GlobalFree. The result is null when the folder, the model or the string cannot be had, or when
// the string is not a plain file name.
WCHAR* GetDriverDirFilePath(HANDLE printer, int n) {
    WCHAR* folder = GetDriverDirectory(printer);
    if (folder == nullptr) return nullptr;
    std::u16string name;
    settings::ModelContext* context = settings::OpenModelContext(printer);
    const bool named =
        context != nullptr && settings::GetModelUiString(context->main, n, &name) == settings::kModelOk;
    // The context can be closed here because the name has its own copy of the text.
    if (context != nullptr) (void)settings::CloseModelContext(context);
    WCHAR* out = nullptr;
    if (named && IsPlainModelFileName(name)) {
        const size_t folder_units = std::char_traits<char16_t>::length(folder);
        out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (folder_units + name.size() + 1) * sizeof(WCHAR)));
        if (out != nullptr) {
            std::memcpy(out, folder, folder_units * sizeof(WCHAR));
            std::memcpy(out + folder_units, name.data(), name.size() * sizeof(WCHAR));
        }
    } else if (named) {
        settings::TracePrint(u"GetDriverDirFilePath: model string %d is not a plain file name\n", n);
    }
    GlobalFree(folder);
    return out;
}

int AnsiToWideSized(WCHAR* buffer, int buffer_bytes, int* bytes_out, const char* text, int text_length) {
    if (buffer == nullptr || text == nullptr || buffer_bytes < 2) return 0;
    // Sizes are in bytes outside and in units inside; an odd size is rounded down, so 7 bytes give
    // 3 units. A text_length of -1 converts and counts the terminator too, while an explicit
    // length adds none.
    const int units = MultiByteToWideChar(CP_ACP, 0, text, text_length, buffer, buffer_bytes / 2);
    if (bytes_out != nullptr) *bytes_out = units * 2;
    return units * 2;
}

BOOL AnsiToWideBuffer(WCHAR* buffer, const char* text, int units) {
    // A buffer of unknown size is never written: the caller must say how large it is.
    if (buffer == nullptr || text == nullptr || units < 1) return FALSE;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, units);
    if (n == 0 && units > 0) {
        // Too long: convert what fits and terminate.
        const int length = static_cast<int>(std::strlen(text));
        // One unit stays free for the terminator. With units of 1 the count passed is 0, which
        // makes the call only measure, and the buffer becomes an empty string.
        MultiByteToWideChar(CP_ACP, 0, text, length, buffer, units - 1);
    }
    buffer[units - 1] = 0;
    return TRUE;
}

void CopyWideText(WCHAR* buffer, const WCHAR* text, size_t units) {
    if (buffer == nullptr || units == 0) return;
    size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < units && text[i] != 0; ++i) buffer[i] = text[i];
    // Fills the whole rest with zeros, not just one terminator, so no old text stays behind the
    // new. A null text clears the buffer.
    for (; i < units; ++i) buffer[i] = 0;
}

// Reads at most n characters, so the text needs no terminator within that limit.
size_t BoundedStrLen(const char* text, size_t n) {
    if (text == nullptr) return 0;
    size_t i = 0;
    while (i < n && text[i] != 0) ++i;
    return i;
}

DWORD VersionAtLeast(DWORD a, DWORD b) {
    return a >= b ? 1 : 0;
}

}  // namespace kelv::graphics
