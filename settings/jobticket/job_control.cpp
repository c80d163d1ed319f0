// Bindings of the two outside libraries the job header uses: the printing-instruction
// maker (a block placed in front of the header, with a two-step size query) and the
// job-control string library (N-up, host address, job owner and host name texts).
// Both are named by the model and loaded from the driver's own folder.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/jobticket/job_ticket_internal.h"
#include "settings/model/device_class.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"

namespace kelv::settings::jobticket {
namespace {

// Numbers that GetModelUiString takes for the file names of the two libraries.
// JobControlMissingText uses kControlUiString too, so its message names the file that
// ControlLibrary tries to load.
constexpr int kMakerUiString = 25;
constexpr int kControlUiString = 3;
constexpr char kJobAttr[] = "@PJL SET JOBATTR=";
constexpr char kUnknownUser[] = "UnknownUser";
constexpr uint32_t kCapNupLine = 0x4;
constexpr uint32_t kCapHostAddressLine = 0x8;
constexpr uint32_t kCapTraySource = 0x10;
constexpr uint32_t kCapHostNameLine = 0x200000;
constexpr uint32_t kCapOwnerName = 0x2000000;
// A bit number, unlike the masks above: it goes through CapabilityBit and TestCapabilityBit, not
// through HasCap.
constexpr int kCapBitMaker = 61;

// The maker library receives this structure by address, so the order and width of its fields are
// part of the call's contract. `one` is passed as 1; `color` is 1 when item 321 is 2, otherwise 0.
struct MakerParameters {
    uint32_t one;
    uint32_t color;
};
using MakerInitialize = void* (*)(HANDLE);
using MakerSetSetting = BOOL (*)(void*, const void*, uint32_t, const MakerParameters*);
using MakerGetBlock = BOOL (*)(void*, char*, uint32_t, uint32_t*);
using MakerFinalize = void (*)(void*);

using NupFn = BOOL (*)(uint16_t, char*, uint16_t*, uint32_t*);
using HostAddressFn = BOOL (*)(char*, uint16_t*, uint32_t*);
using OwnerFromUserHostFn = BOOL (*)(uint16_t, uint16_t, uint16_t, char*, uint16_t*, uint32_t*);
using OwnerFromInputFn = BOOL (*)(uint16_t, const char*, uint16_t, uint16_t, char*, uint16_t*, uint32_t*);
using HostNameFn = BOOL (*)(uint32_t, char*, uint16_t*, void*, uint32_t*);

// Room offered to the library for each text. The buffers are one byte longer and zeroed: an
// 18-byte N-up text that fills its room still ends with a zero in the 19th byte.
constexpr uint16_t kNupSize = 18;
constexpr uint16_t kHostAddressSize = 48;
constexpr uint16_t kOwnerSize = 47;
constexpr uint16_t kHostNameSize = 47;

// Joins the driver's folder and the file name from the model without adding a separator, so the
// folder text must already end with one. On failure `path` is left as it was.
bool LibraryPath(ModelReader* main, int ui_string, std::u16string* path) {
    WCHAR folder[MAX_PATH + 1] = {};
    std::u16string name;
    if (!GetModuleDirectory(folder, sizeof folder) || GetModelUiString(main, ui_string, &name) != kModelOk ||
        name.empty())
        return false;
    // The model names a file, never a path elsewhere.
    if (name.find_first_of(u"\\/:") != std::u16string::npos || name == u"." || name == u"..") return false;
    *path = std::u16string(folder) + name;
    return true;
}

// Gives null when the library lacks the name, so callers test the result before calling. The cast
// is unchecked: Fn must match the library's real signature.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads the job-control library once per header.
HMODULE ControlLibrary(HeaderState& s) {
    // A failed load leaves the field null, so the next line that needs the library tries again and
    // reports its own error.
    if (s.controlLibrary == nullptr) {
        std::u16string path;
        if (!LibraryPath(s.main, kControlUiString, &path)) return nullptr;
        s.controlLibrary = LoadLibraryW(path.c_str());
    }
    return s.controlLibrary;
}

// Writes one job-control text as a line (without its line end); bytes written.
int WriteControlText(HeaderState& s, BoundedOutput& out, const char* buffer, size_t size) {
    // The length is bounded by the room offered, in case the library writes no terminator. An
    // empty text, or one that IsSafeJobValue refuses, returns 0: the line is left out and that is
    // no error.
    std::string text(buffer, strnlen(buffer, size));
    if (text.empty()) return 0;
    if (!IsSafeJobValue(text, u"a job-control text")) return 0;
    // With PJL the text is wrapped, so @NUP=0 becomes @PJL SET JOBATTR="@NUP=0". Otherwise it goes
    // out bare.
    return out.Append(s.pjl ? std::string(kJobAttr) + '"' + text + '"' : text);
}

// Reads an item as a number and keeps the first error in `error`. A failed read returns 0, which
// may also be a real value, so callers can read several items in a row but must test `error`
// before they act on the results.
int64_t Num(const HeaderState& s, DDMID item, int* error) {
    ItemRead r;
    const int e = ReadItem(s, item, &r);
    if (e != 0) {
        if (*error == 0) *error = e;
        return 0;
    }
    return r.Number();
}

// False in one case: capability bit 42 is set and item 334 is 3. Mode 2 then does not count as
// two-up, and the plain value of item 295 decides.
bool NupFromBooklet(const HeaderState& s) {
    return !(HasCapBit(s, 42) && ItemNumber(s, 334) == 3);
}

// Turns the paper source into the job-control library's tray code. After a failed read it still
// returns a code, such as 11 for a source of 0, so the caller has to test `error` first.
uint16_t TrayCode(const HeaderState& s, int* error) {
    int64_t source = 0;
    // The capability decides which of items 13 and 265 is read first; one special value in the
    // first sends the search to the other. With the capability, 15 in item 13 and 266 in item 265
    // give code 4.
    if (HasCap(s, kCapTraySource)) {
        source = Num(s, 13, error);
        if (source == 15) source = Num(s, 265, error);
    } else {
        source = Num(s, 265, error);
        if (source == 258) source = Num(s, 13, error);
    }
    // These two sources share a meaning that item 388 splits further: 3 gives 9; 1, 2, 7 and 8
    // give 10; anything else gives 8.
    if (source == 4 || source == 260) {
        switch (Num(s, 388, error)) {
            case 3:
                return 9;
            case 1:
            case 2:
            case 7:
            case 8:
                return 10;
            default:
                return 8;
        }
    }
    switch (source) {
        case 7:
            return 0;
        case 1:
            return 1;
        case 3:
            return 2;
        case 265:
            return 3;
        case 266:
            return 4;
        case 267:
            return 5;
        case 2:
            return 6;
        case 257:
            return 7;
        default:
            return 11;
    }
}

}  // namespace

// The field is cleared after the release, so a second call does nothing and a later line can load
// the library afresh. Function pointers taken from the library are invalid from here on.
void FreeControlLibrary(HeaderState& s) {
    if (s.controlLibrary != nullptr) FreeLibrary(s.controlLibrary);
    s.controlLibrary = nullptr;
}

// Chooses an N-up code from items 296, 321 and 295 and lets the library turn it into text. Returns
// the bytes written, 0 when no line applies, or an error code.
int WriteNupLine(HeaderState& s, BoundedOutput& out) {
    int error = 0;
    const int64_t booklet = Num(s, 296, &error);
    const int64_t mode = Num(s, 321, &error);
    if (error != 0) return error;
    int code = -1;
    // Mode 2 takes precedence over item 295 and gives the same code as plain two-up.
    if (mode == 2 && NupFromBooklet(s)) {
        code = 1;
    } else if (mode == 1 && (booklet == 258 || booklet == 259 || booklet == 260 || booklet == 514 ||
                             booklet == 771 || booklet == 1028)) {
        // Booklet values 260 and 514 fall through to the final 8; the other four each have their
        // own code.
        code = booklet == 258 ? 7 : booklet == 259 ? 13 : booklet == 771 ? 10 : booklet == 1028 ? 11 : 8;
    } else {
        switch (Num(s, 295, &error)) {
            case 1:
                code = 0;
                break;
            case 2:
                code = 1;
                break;
            case 4:
                code = 2;
                break;
            case 8:
                code = 4;
                break;
            case 16:
                code = 6;
                break;
            case 32:
                code = 12;
                break;
            default:
                break;
        }
        if (error != 0) return error;
    }
    // A value outside the table, such as 3, gives no line. Because this comes before the library
    // is loaded, a missing library is no error in that case.
    if (code < 0) return 0;
    HMODULE lib = ControlLibrary(s);
    auto fn = lib != nullptr ? Export<NupFn>(lib, "QBGetZORBStringOfNup") : nullptr;
    if (fn == nullptr) return kJtControlLibrary;
    char buffer[kNupSize + 1] = {};
    // The library may change `size`, but it is not read again: the text ends at its first zero.
    uint16_t size = kNupSize;
    uint32_t unused = 0;
    if (!fn(static_cast<uint16_t>(code), buffer, &size, &unused)) return kJtControlLibrary;
    return WriteControlText(s, out, buffer, kNupSize);
}

// Both host lines are left out when item 5203 is 0 and item 1333 is not. While 5203 is set, 1333
// has no effect.
static bool HostLinesOff(const HeaderState& s) {
    return ItemNumber(s, 5203, 0) == 0 && ItemNumber(s, 1333, 0) != 0;
}

// The switch is tested before the library is loaded, so a job without host lines does not fail for
// want of it. If the call fails, the header goes on without this line, whereas a failed host name
// call ends the header.
int WriteHostAddressLine(HeaderState& s, BoundedOutput& out) {
    if (HostLinesOff(s)) return 0;
    HMODULE lib = ControlLibrary(s);
    auto fn = lib != nullptr ? Export<HostAddressFn>(lib, "QBGetZORBStringOfHostAddress") : nullptr;
    if (fn == nullptr) return kJtControlLibrary;
    char buffer[kHostAddressSize + 1] = {};
    uint16_t size = kHostAddressSize;
    uint32_t unused = 0;
    if (!fn(buffer, &size, &unused)) return kJtControlLibrary;
    return WriteControlText(s, out, buffer, kHostAddressSize);
}

int WriteHostNameLine(HeaderState& s, BoundedOutput& out) {
    if (HostLinesOff(s)) return 0;
    HMODULE lib = ControlLibrary(s);
    auto fn = lib != nullptr ? Export<HostNameFn>(lib, "QBGetZORBStringOfHostNameEx") : nullptr;
    if (fn == nullptr) return kJtControlLibrary;
    char buffer[kHostNameSize + 1] = {};
    uint16_t size = kHostNameSize;
    uint32_t unused = 0;
    if (!fn(32, buffer, &size, nullptr, &unused)) return kJtControlLibrary;
    return WriteControlText(s, out, buffer, kHostNameSize);
}

// Writes the owner line in one of two ways: the library builds it from the user and host names, or
// it is handed a name that was picked here. The capability for owner names can force the second
// way.
int WriteJobOwnerLine(HeaderState& s, BoundedOutput& out) {
    int error = 0;
    // Covers two cases at once: a setting of 0 returns 0 and writes no line, while a failed read
    // also yields 0 but returns its error.
    if (Num(s, 5203, &error) == 0) return error;
    const int64_t sel = Num(s, 5163, &error);
    const DDMID kind_item = sel == 0 ? 5127 : 5178;
    const DDMID switch_item = sel == 0 ? 5164 : 5165;
    bool has_name = false;
    std::string name;
    // Text counterpart of Num: the first error is kept in `error` and the result is then empty, so
    // `error` must be tested before the name is used.
    auto text_of = [&](DDMID item) {
        ItemRead r;
        const int e = ReadItem(s, item, &r);
        if (e != 0) {
            if (error == 0) error = e;
            return std::string();
        }
        std::string t;
        if (!WideToAnsiString(r.Text(), &t) && error == 0) error = kJtAnsiFailed;
        return t;
    };
    if (HasCap(s, kCapOwnerName)) {
        if (Num(s, switch_item, &error) == 1) {
            name = Num(s, 5183, &error) == 1 ? std::string(kUnknownUser) : text_of(5174);
            has_name = true;
        }
        const int64_t hide = Num(s, 5204, &error);
        const int64_t kind4367 = Num(s, 4367, &error);
        // Replaces whatever name was picked above. With item 4367 at 3, a 5204 value of 0 hides
        // the name for any job, while a value of 2 hides it just for a fax job.
        if (hide == 1 || (hide == 0 && kind4367 == 3) ||
            (IsFaxJob(s.main, s.context->devmode) && kind4367 == 3)) {
            name = kUnknownUser;
            has_name = true;
        }
    }
    const int64_t k = Num(s, kind_item, &error);
    // Errors from the reads above are reported here, before any of their values choose a branch
    // that writes.
    if (error != 0) return error;
    uint16_t owner_kind = 0;
    uint16_t nup = 0;
    uint16_t tray = 0;
    // In this branch `nup` and `tray` stay 0 and `k` is not checked yet, so an unknown `k` still
    // gets a line if a name was set above.
    if (HasCap(s, kCapNupLine | kCapHostAddressLine)) {
        owner_kind = HasCap(s, kCapHostNameLine) ? 5 : 1;
    } else {
        int64_t n = Num(s, 295, &error);
        const int64_t mode = Num(s, 321, &error);
        // A plain 1 in item 295 is refined by the mode: mode 1 sends 100, and mode 2 sends 2 if
        // NupFromBooklet allows it. Other values, such as 4, pass unchanged.
        if (n == 1 && mode == 1)
            n = 100;
        else if (n == 1 && mode == 2 && NupFromBooklet(s))
            n = 2;
        nup = static_cast<uint16_t>(n);
        tray = TrayCode(s, &error);
        if (error != 0) return error;
        // The kinds fall into two groups, sent as 3 and 4. A kind in neither, such as 2, writes no
        // line even when a name was set above.
        if (k == 0 || k == 1 || k == 5 || k == 7)
            owner_kind = 3;
        else if (k == 3 || k == 4 || k == 6)
            owner_kind = 4;
        else
            return 0;
    }
    if (!(HasCap(s, kCapOwnerName) && has_name)) {
        // For these kinds the library finds the names itself; the others need an item's text, and
        // for kind 7 `sel` decides which item.
        if (k == 0 || k == 3) {
            HMODULE lib = ControlLibrary(s);
            auto fn = lib != nullptr ? Export<OwnerFromUserHostFn>(
                                           lib, "QBGetZORBStringOfJobOwnerStringFromUserHostName")
                                     : nullptr;
            if (fn == nullptr) return kJtControlLibrary;
            char buffer[kOwnerSize + 1] = {};
            uint16_t size = kOwnerSize;
            uint32_t unused = 0;
            if (!fn(owner_kind, nup, tray, buffer, &size, &unused)) return kJtControlLibrary;
            return WriteControlText(s, out, buffer, kOwnerSize);
        }
        DDMID name_item = 0;
        if (k == 1 || k == 4)
            name_item = 5121;
        else if (k == 5 || k == 6)
            name_item = 5150;
        else if (k == 7)
            name_item = sel != 0 ? 5150 : 5121;
        else
            return 0;
        name = text_of(name_item);
        if (error != 0) return error;
    }
    // A refused name is replaced, not dropped, so the job still carries an owner line.
    if (!IsSafeJobValue(name, u"the owner name")) name = kUnknownUser;
    HMODULE lib = ControlLibrary(s);
    auto fn = lib != nullptr ? Export<OwnerFromInputFn>(lib, "QBGetZORBStringOfJobOwnerFromInputA") : nullptr;
    if (fn == nullptr) return kJtControlLibrary;
    char buffer[kOwnerSize + 1] = {};
    uint16_t size = kOwnerSize;
    uint32_t unused = 0;
    if (!fn(owner_kind, name.c_str(), nup, tray, buffer, &size, &unused)) return kJtControlLibrary;
    return WriteControlText(s, out, buffer, kOwnerSize);
}

// Runs the maker through initialize, settings, size query, fetch and finalize. With `out` null it
// stops after the query and returns the reported size; otherwise it returns the result of
// appending the block. A result of 0 means that there is no block and the header goes on.
int WritePrintingInstructionBlock(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data,
                                  ModelReader* main, const void* spinfo, DWORD spinfo_size,
                                  BoundedOutput* out) {
    if (printer == nullptr || main == nullptr) return kJtNullArgument;
    if (spinfo == nullptr || spinfo_size == 0) return 0;
    ModelCapabilities caps;
    if (!GetCapabilityWords(main, &caps)) return kJtCapabilities;
    if (!TestCapabilityBit(&caps, CapabilityBit(kCapBitMaker))) return 0;
    std::u16string path;
    if (!LibraryPath(main, kMakerUiString, &path)) return kJtLookupFailed;
    // With this flag and a full path, Windows looks for the library's own dependencies in the
    // library's folder first.
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib == nullptr) return kJtLookupFailed;
    auto init = Export<MakerInitialize>(lib, "NELKMaker_Initialize");
    auto set = Export<MakerSetSetting>(lib, "NELKMaker_SetSPSetting");
    auto get = Export<MakerGetBlock>(lib, "NELKMaker_GetNelk");
    auto fin = Export<MakerFinalize>(lib, "NELKMaker_finalize");
    int result = 0;
    void* maker = nullptr;
    // All four exports are required before the maker is created, because an object that could not
    // be finalized would leak. If one is missing, the result stays 0 and the job gets no block.
    if (init != nullptr && set != nullptr && get != nullptr && fin != nullptr) maker = init(printer);
    if (maker != nullptr) {
        // The steps sit in a lambda so that each early return still reaches the finalize call and
        // the release of the library below.
        [&] {
            WORD type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            if (devmode == nullptr ||
                GetItemValue(321, devmode, printer_data, &type, &size, &slot) != kItemDone) {
                result = kJtNoBlock;
                return;
            }
            const MakerParameters params{1, static_cast<uint16_t>(slot) == 2 ? 1u : 0u};
            // A refused setting is no error: `result` is still 0 and the header is written without
            // the block.
            if (!set(maker, spinfo, spinfo_size, &params)) return;
            uint32_t reported = 0;
            // With no buffer the maker just reports the size. A size of 0 means no block if the
            // call succeeded and kJtNoBlock if it failed.
            const BOOL ok = get(maker, nullptr, 0, &reported);
            if (reported == 0) {
                if (!ok) result = kJtNoBlock;
                return;
            }
            if (out == nullptr) {
                result = static_cast<int>(reported);
                return;
            }
            // Room for the terminator the block may lack.
            std::vector<char> block;
            try {
                block.assign(size_t{reported} + 1, 0);
            } catch (const std::bad_alloc&) {
                result = kJtNoMemoryBlock;
                return;
            }
            if (!get(maker, block.data(), reported, &reported)) {
                result = kJtBlockRead;
                return;
            }
            // The bound comes from the buffer, not from `reported`, which the second call may have
            // changed. The block ends at its first zero, or at the size first reported if it has
            // none.
            const size_t length = strnlen(block.data(), block.size() - 1);
            result = out->Append(block.data(), length);
        }();
        // Finalize is code inside the library, so it must run before FreeLibrary.
        fin(maker);
    }
    FreeLibrary(lib);
    return result;
}

}  // namespace kelv::settings::jobticket

namespace kelv::settings {

// Builds the message that names the missing job-control library. The result is empty when the
// model gives no name or the text cannot be loaded or formatted, so callers must expect an empty
// string.
std::u16string JobControlMissingText(ModelReader* main) {
    constexpr UINT kJobControlMissingMessage = 5017;
    std::u16string name;
    if (main == nullptr || GetModelUiString(main, jobticket::kControlUiString, &name) != kModelOk ||
        name.empty())
        return {};
    WCHAR folder[MAX_PATH + 1] = {};
    // If the folder cannot be found, the message shows the file name alone.
    const std::u16string path = (GetModuleDirectory(folder, sizeof folder) ? folder : u"") + name;
    HINSTANCE resources = GetResourceModule();
    char16_t format[261] = {}, text[700] = {};
    if (resources == nullptr || LoadStringW(resources, kJobControlMissingMessage, format, 261) <= 0 ||
        FormatPositionalText(text, static_cast<int>(std::size(text)), format, path.c_str()) <= 0)
        return {};
    return text;
}

}  // namespace kelv::settings
