// DEVMODE version conversion. A caller's DEVMODE is read only through a bounded copy of
// its declared bytes; a conversion that cannot be finished leaves the model defaults in
// the output, never a half-converted DEVMODE.
#include "settings/devmode/devmode_convert.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "settings/devmode/devmode_input.h"
#include "settings/devmode/old_devmode_layouts.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::settings {
namespace {

// Length of the model name in characters, 64 bytes in all. A name that uses all 32 has no
// terminator, so it must not be handed to string functions as it stands.
constexpr size_t kModelNameUnits = 32;
// The named parts add up to 2 + 2 + 64 = 68 bytes, so the limit also asks for at least one byte
// after the name.
constexpr WORD kMinimumDriverExtra = 69;  // version, revision and the 64-byte model name

// Each pair gives the printer record item first and the DEVMODE item that takes over its value
// second, so 5651 is read and 456 is written.
constexpr PrinterItemMove kPrinterItemMoves[] = {
    {5651, 456}, {5652, 457}, {5649, 1332}, {5648, 1333}, {5650, 1334}, {5653, 1859}, {5654, 1860},
};

// Deleter for buffers that come from AllocDevmodeBuffer or CopyInputDevmode, so that each early
// return in the conversions releases them.
struct BufferFree {
    void operator()(void* d) const { FreeDevmodeBuffer(d); }
};
using DevmodePtr = std::unique_ptr<DriverDevmode, BufferFree>;

// The result is null when the allocation fails, which callers have to test before use.
DevmodePtr NewDevmode() { return DevmodePtr(static_cast<DriverDevmode*>(AllocDevmodeBuffer(0))); }

// Keeps the low 16 bits of the item's number. On failure the target is left as it was, so callers
// must look at the result first.
bool ReadWord(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* value) {
    LONG v = 0;
    if (!ReadItemNumber(id, devmode, printer_data, &v)) return false;
    *value = static_cast<WORD>(v);
    return true;
}

// An item that cannot be read counts as off, so this suits only steps where a failed read need not
// stop the conversion.
bool IsOn(DDMID id, DriverDevmode* devmode) {
    LONG v = 0;
    return ReadItemNumber(id, devmode, nullptr, &v) && v != 0;
}

bool SetToDefault(ModelContext* context, DriverDevmode* devmode, DDMID id) {
    return ApplyItemDefault(context, devmode, id, nullptr) != FALSE;
}

// Meant for numeric items only. A text default can hold memory in its slot that needs
// ReleaseItemDefault, which is not called here.
bool CurrentDefaultWord(ModelContext* context, DDMID id, WORD* value) {
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    const int got = GetItemDefault(context, id, &type, &size, slot);
    if (got == kDefaultFailed) return false;
    // An item without a default counts as 0, as in the defaults themselves.
    *value = got == kDefaultProduced ? static_cast<WORD>(GetTypedValueAsUInt(type, slot)) : 0;
    return true;
}

// The low four bits are dropped, so model codes 0x410 to 0x41F share the family 0x410. A failed
// read gives 0, which matches none of the families the conversion steps test for.
WORD ModelFamily(ModelContext* context) {
    WORD code = 0;
    if (!CurrentDefaultWord(context, kItemModelCode, &code)) return 0;
    return code & 0xFFF0;
}

// The model defaults under the device name into `work`; FALSE when they cannot be built.
bool FillDefaults(ModelContext* context, DriverDevmode* work, const WCHAR* device_name) {
    // FillDefaultSettings fills a printer record along with the DEVMODE. Only the DEVMODE is
    // wanted, so the record is built on the heap and dropped.
    auto record = std::make_unique<PrinterData>();
    return FillDefaultSettings(context, work, record.get(), device_name) != FALSE;
}

// The output is written only after the defaults are complete, so on failure it keeps its contents.
// Just the base layout is copied, since the caller's buffer need not be as long as a
// DriverDevmode. A null work buffer is accepted and reported as failure.
int DefaultsInto(ModelContext* context, DriverDevmode* work, const WCHAR* device_name, DEVMODEW* output) {
    if (work == nullptr || !FillDefaults(context, work, device_name)) return kConvertFailed;
    std::memcpy(output, work, kDevmodeBaseBytes);
    return kDefaultsUsed;
}

// Both names are copied into buffers one character longer than the field, so a name of 32
// characters gets the terminator that lstrcmpiW needs. The comparison ignores case.
bool SameModelName(const WCHAR* a, const WCHAR* b) {
    WCHAR x[kModelNameUnits + 1] = {};
    WCHAR y[kModelNameUnits + 1] = {};
    std::memcpy(x, a, kModelNameUnits * sizeof(WCHAR));
    std::memcpy(y, b, kModelNameUnits * sizeof(WCHAR));
    return lstrcmpiW(x, y) == 0;
}

// Fills one identity from the caller's copied DEVMODE and the other from the model's defaults, so
// both can be compared field by field. Each part of the copy is checked against the declared
// length before it is read, and a FALSE result can leave either identity partly filled.
BOOL IdentityFromCopy(ModelContext* context, DriverDevmode* copy, size_t declared, DevmodeIdentity* identity,
                      DevmodeIdentity* current) {
    if (copy == nullptr || identity == nullptr || current == nullptr) return FALSE;
    *identity = DevmodeIdentity();
    *current = DevmodeIdentity();
    if (!ReadWord(kItemDevmodeSize, copy, nullptr, &identity->size) ||
        !ReadWord(kItemSpecVersion, copy, nullptr, &identity->spec_version) ||
        !ReadWord(kItemDriverExtra, copy, nullptr, &identity->driver_extra))
        return FALSE;
    // The driver part (version, revision, model name) must be declared before it is read.
    if (identity->driver_extra < kMinimumDriverExtra) return FALSE;
    // The name follows the two words for version and revision. With a dmSize of 220 it starts at
    // 224 and ends at 288, and that end must lie within both the declared bytes and the buffer.
    const size_t name_at = static_cast<size_t>(identity->size) + 4;
    if (name_at + sizeof identity->model_name > std::min(declared, sizeof(DriverDevmode))) return FALSE;
    if (!ItemInsideDeclaredSize(kItemPrivateRevision, declared) ||
        !ReadWord(kItemPrivateVersion, copy, nullptr, &identity->version) ||
        !ReadWord(kItemPrivateRevision, copy, nullptr, &identity->revision))
        return FALSE;
    std::memcpy(identity->model_name, reinterpret_cast<const BYTE*>(copy) + name_at, sizeof identity->model_name);

    if (!CurrentDefaultWord(context, kItemDevmodeSize, &current->size) ||
        !CurrentDefaultWord(context, kItemSpecVersion, &current->spec_version) ||
        !CurrentDefaultWord(context, kItemDriverExtra, &current->driver_extra) ||
        !CurrentDefaultWord(context, kItemPrivateVersion, &current->version) ||
        !CurrentDefaultWord(context, kItemPrivateRevision, &current->revision))
        return FALSE;
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // Unlike the numbers above, a missing default is a failure here, since without a model name
    // there is nothing to compare.
    if (GetItemDefault(context, kItemModelName, &type, &size, slot) != kDefaultProduced) return FALSE;
    const WCHAR* name = SlotString(slot);
    // Stops at the terminator or after 32 characters, so a longer model name is cut to what the
    // DEVMODE field can hold.
    for (size_t i = 0; name != nullptr && i < kModelNameUnits && name[i] != 0; ++i) current->model_name[i] = name[i];
    // The slot may be released only now, because the name pointer refers to the text it holds.
    ReleaseItemDefault(kItemModelName, slot, type);
    return TRUE;
}

// The printer's settings package as printer data holds it now. A step that saves the
// package writes back the TMBINFO and SPINFO blobs it found, so a conversion never
// wipes them; a package that is stored but cannot be read (damaged, or written by a
// newer driver) is never overwritten: the step fails and the defaults are used.
struct StoredPackage {
    BYTE extension[kPackageExtensionBytes] = {};
    // False after a successful read means that no package is stored. The caller then has to supply
    // an extension itself.
    bool has_extension = false;
    BYTE* fax = nullptr;
    BYTE* tmb = nullptr;
    DWORD tmb_length = 0;
    BYTE* sp = nullptr;
    DWORD sp_length = 0;

    StoredPackage() = default;
    // The struct owns its three blocks, and a copy would free them a second time.
    StoredPackage(const StoredPackage&) = delete;
    StoredPackage& operator=(const StoredPackage&) = delete;
    ~StoredPackage() {
        for (BYTE* block : {fax, tmb, sp})
            if (block != nullptr) GlobalFree(block);
    }
};

// A fax send list block's length from its recipient count.
DWORD FaxBlockLength(const BYTE* block) {
    // A missing block has length 0, which goes with the null pointer SavePackage hands on in that
    // case.
    if (block == nullptr) return 0;
    // The count is stored low byte first: the bytes 02 01 mean 0x0102, so 258 recipients follow
    // the header.
    const DWORD count = static_cast<DWORD>(block[kFaxCountOffset] | (block[kFaxCountOffset + 1] << 8));
    return kFaxBlockHeaderBytes + kFaxRecipientBytes * count;
}

// Separates three cases: a package that was read, one that does not exist, which is no error, and
// one that exists but cannot be read. The last returns false so that no caller goes on to save
// over it.
bool ReadStoredPackage(HANDLE printer, ModelContext* context, StoredPackage* package) {
    bool absent = false;
    if (ReadExtensionValue(printer, context, kPackageTargetPrinterData, package->extension, &package->fax,
                           &absent)) {
        package->has_extension = true;
    } else if (!absent) {
        TracePrint(
            u"DEVMODE conversion: the printer's settings package cannot be read and is kept, defaults "
            u"used\n");
        return false;
    }
    if (!ReadTmbInfoValue(printer, context, kPackageTargetPrinterData, &package->tmb, &package->tmb_length) ||
        !ReadSpInfoValue(printer, context, kPackageTargetPrinterData, &package->sp, &package->sp_length)) {
        TracePrint(
            u"DEVMODE conversion: stored TMBINFO or SPINFO cannot be read and is kept, defaults used\n");
        return false;
    }
    return true;
}

// The extension of `devmode` saved as the printer's settings package with `fax` and the
// stored blobs.
bool SavePackage(HANDLE printer, ModelContext* context, const StoredPackage& stored, const BYTE* fax,
                 const DriverDevmode* devmode) {
    // The extension starts right behind the base layout, so the argument must be a full
    // DriverDevmode. A caller's output buffer, which may hold only the base, must not be passed
    // here.
    const auto* extension = reinterpret_cast<const BYTE*>(devmode) + kDevmodeBaseBytes;
    if (SaveSettingsPackage(printer, context, nullptr, kPackageTargetPrinterData, fax, FaxBlockLength(fax),
                            extension, stored.tmb, stored.tmb_length, stored.sp, stored.sp_length))
        return true;
    TracePrint(u"DEVMODE conversion: the settings package cannot be saved (error %lu), defaults used\n",
               static_cast<unsigned long>(GetLastError()));
    return false;
}

// Opens the printer for the steps that write its settings; a user without the right to
// change the printer gets the defaults and nothing is written.
HANDLE OpenForConversion(const WCHAR* device_name) {
    // The caller owns the handle and closes it with ClosePrinter. A null name or a refused open
    // gives null.
    if (device_name == nullptr) return nullptr;
    WCHAR name[MAX_PATH] = {};
    // lstrcpynW cuts the name to MAX_PATH - 1 characters and always terminates it.
    lstrcpynW(name, device_name, MAX_PATH);
    PRINTER_DEFAULTSW defaults{};
    defaults.DesiredAccess = PRINTER_ALL_ACCESS;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, &defaults)) {
        TracePrint(u"DEVMODE conversion: printer cannot be opened for change (error %lu), defaults used\n",
                   static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    return printer;
}

// Old fields are put together byte by byte, low byte first, so an offset needs no alignment. The
// range is not checked here; callers compare it with the declared length first.
uint32_t OldWord(const BYTE* old, size_t offset) { return static_cast<uint32_t>(old[offset] | (old[offset + 1] << 8)); }
uint32_t OldDword(const BYTE* old, size_t offset) {
    return static_cast<uint32_t>(old[offset]) | (static_cast<uint32_t>(old[offset + 1]) << 8) |
           (static_cast<uint32_t>(old[offset + 2]) << 16) | (static_cast<uint32_t>(old[offset + 3]) << 24);
}
// Rounds to the nearest multiple of ten, with halves going up: 2104 becomes 2100 and 2105 becomes
// 2110.
LONG Tens(uint32_t x) { return static_cast<LONG>((x + 5) / 10 * 10); }

}  // namespace

std::span<const PrinterItemMove> PrinterItemMoves() { return kPrinterItemMoves; }

// The public way to an identity: it makes the bounded copy and frees it again, while
// ConvertDevmode keeps its own copy for the conversion and calls IdentityFromCopy directly.
BOOL ReadDevmodeIdentity(ModelContext* context, const DEVMODEW* devmode, DevmodeIdentity* identity,
                         DevmodeIdentity* current) {
    size_t declared = 0;
    DevmodePtr copy(CopyInputDevmode(devmode, &declared));
    if (copy == nullptr) return FALSE;
    return IdentityFromCopy(context, copy.get(), declared, identity, current);
}

BOOL ValidateDevmodeIdentity(const DEVMODEW* devmode) {
    size_t declared = 0;
    DevmodePtr copy(CopyInputDevmode(devmode, &declared));
    // Only the version has to be declared. This asks for less than ReadDevmodeIdentity, which also
    // needs the revision and the model name.
    if (copy == nullptr || !ItemInsideDeclaredSize(kItemPrivateVersion, declared)) return FALSE;
    for (DDMID id : {kItemSpecVersion, kItemDevmodeSize, kItemDriverExtra, kItemPrivateVersion}) {
        if (!ValidateItemValue(nullptr, id, copy.get(), nullptr, kItemOpValidate)) return FALSE;
    }
    return TRUE;
}

// Copies the settings of the source but keeps the target's own driver version, sizes, version and
// revision. They are read before the copy, overwritten by it and then written back. The result is
// the number of bytes copied, or -1, after which the target may be partly changed.
int CopyDevmodeBase(DriverDevmode* source, DriverDevmode* target) {
    if (source == nullptr || target == nullptr) return -1;
    WORD driver_version = 0, size = 0, extra = 0, version = 0, revision = 0, source_size = 0, source_extra = 0;
    if (!ReadWord(kItemDriverVersion, target, nullptr, &driver_version) ||
        !ReadWord(kItemDevmodeSize, target, nullptr, &size) ||
        !ReadWord(kItemDriverExtra, target, nullptr, &extra) ||
        !ReadWord(kItemPrivateVersion, target, nullptr, &version) ||
        !ReadWord(kItemPrivateRevision, target, nullptr, &revision) ||
        !ReadWord(kItemDevmodeSize, source, nullptr, &source_size) ||
        !ReadWord(kItemDriverExtra, source, nullptr, &source_extra))
        return -1;
    // Each part is cut to the shorter side. A source with 220 + 1000 bytes and a target with 220 +
    // 1384 give 1220 copied bytes, and the target's last 384 keep their values.
    const size_t public_bytes = std::min(size, source_size);
    const size_t driver_bytes = std::min(extra, source_extra);
    // Both buffers are full-size DriverDevmodes; the driver part must lie inside them.
    if (static_cast<size_t>(size) + driver_bytes > sizeof(DriverDevmode) ||
        static_cast<size_t>(source_size) + driver_bytes > sizeof(DriverDevmode) ||
        public_bytes > sizeof(DriverDevmode))
        return -1;
    auto* t = reinterpret_cast<BYTE*>(target);
    const auto* s = reinterpret_cast<const BYTE*>(source);
    std::memmove(t, s, public_bytes);
    // The public part just copied includes these three fields of the source, so the target's
    // values have to be put back.
    if (!WriteItemNumber(kItemDriverVersion, target, nullptr, driver_version) ||
        !WriteItemNumber(kItemDevmodeSize, target, nullptr, size) ||
        !WriteItemNumber(kItemDriverExtra, target, nullptr, extra))
        return -1;
    // Each side uses its own dmSize as the start of its driver part, which keeps the fields lined
    // up even when the two public sizes differ.
    std::memmove(t + size, s + source_size, driver_bytes);
    // Version and revision open the driver part, so they can be restored only after that part has
    // been copied.
    if (!WriteItemNumber(kItemPrivateVersion, target, nullptr, version) ||
        !WriteItemNumber(kItemPrivateRevision, target, nullptr, revision))
        return -1;
    return static_cast<int>(public_bytes + driver_bytes);
}

// Stops at the first item that fails and leaves the earlier ones written, so it should be given a
// working copy. Type and size travel with the value from the read to the write.
BOOL CopyPrinterItemsToDevmode(PrinterData* printer_data, DriverDevmode* devmode) {
    for (const PrinterItemMove& move : kPrinterItemMoves) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(move.printer_item, nullptr, printer_data, &type, &size, slot) != kItemDone ||
            SetItemValue(move.devmode_item, devmode, nullptr, type, size, slot) != kItemDone)
            return FALSE;
    }
    return TRUE;
}

// Takes over items that used to live in the printer record and saves the resulting extension with
// the printer. The output changes only when all of it has worked.
BOOL MovePrinterItemsToDevmode(const WCHAR* device_name, ModelContext* context, DEVMODEW* output) {
    if (output == nullptr) return FALSE;
    HANDLE printer = OpenForConversion(device_name);
    if (printer == nullptr) return FALSE;
    auto record = std::make_unique<PrinterData>();
    auto stored = std::make_unique<StoredPackage>();
    DevmodePtr work = NewDevmode();
    // The extension comes from the printer's settings package (the model's when none is
    // stored) and goes back to it with the package's own fax block.
    bool ok = work != nullptr && LoadPrinterData(printer, record.get(), context) &&
              ReadStoredPackage(printer, context, stored.get()) &&
              (stored->has_extension || MakeDefaultExtension(printer, stored->extension));
    if (ok) {
        // The working DEVMODE is put together from two sources, the base from the caller and the
        // extension from the stored package or the model.
        std::memcpy(work.get(), output, kDevmodeBaseBytes);
        std::memcpy(reinterpret_cast<BYTE*>(work.get()) + kDevmodeBaseBytes, stored->extension,
                    kPackageExtensionBytes);
        ok = CopyPrinterItemsToDevmode(record.get(), work.get()) &&
             SavePackage(printer, context, *stored, stored->fax, work.get());
        // The copy back waits for the save, so the caller never gets moved items whose package was
        // not stored.
        if (ok) std::memcpy(output, work.get(), kDevmodeBaseBytes);
    }
    ClosePrinter(printer);
    return ok ? TRUE : FALSE;
}

// Applies the version steps to a copy of the source. The steps take their decisions from the
// source and write to the new DEVMODE, so an earlier step does not change what a later one sees.
// Any step that fails replaces the whole result with the defaults built at the start.
int ConvertRecentDevmode(const WCHAR* device_name, ModelContext* context, const DevmodeIdentity* identity,
                         DriverDevmode* source, const DevmodeIdentity* current, DEVMODEW* output) {
    (void)current;
    if (identity == nullptr || source == nullptr || output == nullptr) return kConvertFailed;
    DevmodePtr defaults = NewDevmode();
    if (defaults == nullptr || !FillDefaults(context, defaults.get(), device_name)) return kConvertFailed;
    DevmodePtr out = NewDevmode();
    if (out == nullptr) return kConvertFailed;
    std::memcpy(out.get(), defaults.get(), kDevmodeBaseBytes);
    DriverDevmode* o = out.get();

    const WORD v = identity->version;
    auto steps = [&]() -> bool {
        const int copied = CopyDevmodeBase(source, o);
        // The whole source must have fitted. If it declares 220 + 1400 bytes and the target has
        // 220 + 1384, only 1604 of 1620 are copied and the defaults are used.
        if (copied != static_cast<int>(identity->size) + identity->driver_extra) return false;
        const WORD family = ModelFamily(context);
        if (family == 0x20 && !SetToDefault(context, o, 271)) return false;  // a
        LONG value = 0;
        if (!ReadItemNumber(350, source, nullptr, &value)) return false;  // b
        if (value == 0 && !SetToDefault(context, o, 350)) return false;
        if (v < 0x5005) {  // c, d
            // Two on/off items are packed into one number: the first counts 1 and the second 2, so
            // both on gives 3 and only the second gives 2.
            if (!WriteItemNumber(454, o, nullptr, (IsOn(1308, source) ? 1 : 0) + (IsOn(1311, source) ? 2 : 0)) ||
                !WriteItemNumber(455, o, nullptr, (IsOn(1306, source) ? 1 : 0) + (IsOn(1309, source) ? 2 : 0)))
                return false;
        }
        if (v < 0x5040 && context != nullptr && HasModelCapability(context->main, CapabilityBit(45))) {  // e
            LONG mode = 0;
            if (!ReadItemNumber(321, source, nullptr, &mode)) return false;
            // Item 1328 is cleared in any mode but 2. In mode 2 an item that is on is replaced by
            // fixed values for 320, 448 and 465, and one that is off needs no change.
            if (mode != 2) {
                if (!WriteItemNumber(1328, o, nullptr, 0)) return false;
            } else if (IsOn(1328, source)) {
                if (!WriteItemNumber(1328, o, nullptr, 0) || !WriteItemNumber(320, o, nullptr, 11) ||
                    !WriteItemNumber(448, o, nullptr, 5) || !WriteItemNumber(465, o, nullptr, 2))
                    return false;
            }
        }
        // This applies to a single version and not to all below it. Tray 273 becomes 274 in both
        // items, and other trays keep their numbers.
        if (v == 0x5120 && family == 0x410) {  // f
            for (DDMID id : {DDMID{13}, DDMID{265}}) {
                LONG tray = 0;
                if (!ReadItemNumber(id, source, nullptr, &tray) ||
                    !WriteItemNumber(id, o, nullptr, tray == 273 ? 274 : tray))
                    return false;
            }
        }
        if (v < 0x5200 && IsOn(1354, source) && !WriteItemNumber(473, o, nullptr, 3)) return false;  // g
        if (v < 0x5140) {                                                                            // h
            LONG kind = 0;
            // The value comes from the source, so a 5 that step e wrote to item 448 is not seen
            // here. If the source had 1 there, the 6 written below replaces that 5.
            if (!ReadItemNumber(448, source, nullptr, &kind)) return false;
            if (kind == 1) {
                LONG a = 0, b = 0;
                if (!ReadItemNumber(320, source, nullptr, &a) || !ReadItemNumber(341, source, nullptr, &b))
                    return false;
                if (a == 9 || a == 10 || b == 5) {
                    if (!WriteItemNumber(448, o, nullptr, 6)) return false;
                } else if (!WriteItemNumber(1329, o, nullptr, 0)) {
                    return false;
                }
            }
        }
        // This step comes last because it alone saves something with the printer. A failure in an
        // earlier step then leaves the printer's data untouched.
        if (v <= 0x5004) {  // i
            if (!MovePrinterItemsToDevmode(device_name, context, &o->dm)) return false;
        }
        return true;
    };
    if (!steps()) {
        std::memcpy(output, defaults.get(), kDevmodeBaseBytes);
        return kDefaultsUsed;
    }
    std::memcpy(output, o, kDevmodeBaseBytes);
    return kConverted;
}

// Corrects items whose meaning changed between old versions, on top of what CopyOldDevmodeItems
// has put into the output. Conditions use the source version, old values are read from the raw
// bytes by offset, and the first failure ends the work with the output half changed, which the
// caller must then discard.
BOOL FixOldDevmodeItems(const DevmodeIdentity* identity, const BYTE* old, size_t declared, DriverDevmode* out,
                        const WCHAR* device_name, ModelContext* context) {
    if (identity == nullptr || old == nullptr || out == nullptr) return FALSE;
    const WORD v = identity->version;
    // Every offset read below lies inside the declared bytes, or the conversion fails.
    auto has = [&](size_t offset, size_t width) { return offset + width <= declared; };
    auto word = [&](size_t offset, uint32_t* x) {
        if (!has(offset, 2)) return false;
        *x = OldWord(old, offset);
        return true;
    };
    auto dword = [&](size_t offset, uint32_t* x) {
        if (!has(offset, 4)) return false;
        *x = OldDword(old, offset);
        return true;
    };
    auto set = [&](DDMID id, LONG value) { return WriteItemNumber(id, out, nullptr, value); };
    uint32_t x = 0;
    if (v == 0x100) {
        if (!word(308, &x)) return FALSE;
        // Maps ranges of the old number: 0 gives 1, 1 and 2 give 2, 3 to 6 give 4, and anything
        // larger goes back to 1.
        if (!set(295, x == 0 ? 1 : x <= 2 ? 2 : x <= 6 ? 4 : 1)) return FALSE;
        if (!word(342, &x)) return FALSE;
        if (x == 2 && !set(270, 0)) return FALSE;
    }
    if (v == 0x2000) {
        if (!word(1014, &x)) return FALSE;
        // A non-zero word is kept in item 296 and switches 321 on. Zero switches 321 off and gives
        // 296 the fixed value 0x202.
        if (x != 0 ? !(set(296, static_cast<LONG>(x)) && set(321, 1)) : !(set(296, 0x202) && set(321, 0)))
            return FALSE;
    }
    if (v <= 0x3002) {
        if (!word(324, &x) || !set(268, Tens(x)) || !word(326, &x) || !set(269, Tens(x))) return FALSE;
        // The word at 1364 is read only from version 0x3000 on; for older sources item 324 keeps
        // what it already has.
        if (v >= 0x3000 && (!word(1364, &x) || !set(324, Tens(x)))) return FALSE;
        if (!dword(316, &x) || !set(331, x != 0 ? 1 : 0)) return FALSE;
        if (!set(291, 0)) return FALSE;
        // The old values 3 and 5 become 0, and all others are carried over unchanged.
        if (!word(346, &x) || !set(390, x == 3 || x == 5 ? 0 : static_cast<LONG>(x))) return FALSE;
        if (!word(344, &x)) return FALSE;
        if (x == 1) {
            if (!set(348, 150)) return FALSE;
        } else if (x == 8) {
            if (!set(348, 200)) return FALSE;
        } else {
            return FALSE;  // no other value has a meaning in the new layout
        }
    }
    if (v >= 0x4000 && v <= 0x4003) {
        if (!word(88, &x)) return FALSE;
        if (x == 263 && !set(13, 15)) return FALSE;
    }
    // The old field is a full 32-bit flag, where any bit set counts as on, so it is reduced to 0
    // or 1.
    if (v < 0x4005 && (!dword(304, &x) || !set(18, x != 0 ? 1 : 0))) return FALSE;
    if (v >= 0x4000 && v <= 0x4002) {
        if (!word(342, &x) || !set(270, x == 3 ? 0 : static_cast<LONG>(x)) || !set(1289, 0)) return FALSE;
    }
    // Version 0x4004 is split by its revision: below 0x180A it gets the default, from there on it
    // keeps its value. Of the others, all versions below 0x4007 get the default.
    if ((v == 0x4004 && identity->revision < 0x180A) || (v != 0x4004 && v < 0x4007)) {
        if (!SetToDefault(context, out, 1324)) return FALSE;
    }
    if (v < 0x4000 || v == 0x4003) {
        // For version 0x4003 this runs after the test for 263 and replaces the 15 written there,
        // so the order of the two steps decides the result.
        if (!SetToDefault(context, out, 13)) return FALSE;
        if (!word(310, &x)) return FALSE;
        if (x == 258 && !SetToDefault(context, out, 265)) return FALSE;
    }
    const WORD family = ModelFamily(context);
    if (family == 0x10 && !SetToDefault(context, out, 1302)) return FALSE;
    if (family == 0x30) {
        if (!word(344, &x)) return FALSE;
        if (x == 257 && !set(271, 1)) return FALSE;
    }
    HANDLE printer = OpenForConversion(device_name);
    if (printer == nullptr) return FALSE;
    auto record = std::make_unique<PrinterData>();
    bool ok = LoadPrinterData(printer, record.get(), context) != FALSE;
    // The record has been read into memory by now, so the handle can be closed before its items
    // are used, whatever the load returned.
    ClosePrinter(printer);
    LONG a = 0, b = 0;
    // The chain stops at the first failure, so neither item is written unless both were read. Only
    // the low byte is kept: 0x0105 would be stored as 5.
    ok = ok && ReadItemNumber(5135, nullptr, record.get(), &a) && ReadItemNumber(5132, nullptr, record.get(), &b) &&
         set(440, a & 0xFF) && set(438, b & 0xFF);
    return ok ? TRUE : FALSE;
}

// Last stage for an old DEVMODE: it converts the fields whose place depends on the layout and then
// saves the finished extension as the printer's package. The save must stay at the end, because it
// takes the extension from the output as it is at that moment.
BOOL FinishOldDevmode(WORD version, int layout_kind, const BYTE* old, size_t declared, DriverDevmode* out,
                      const WCHAR* device_name, ModelContext* context) {
    if (old == nullptr || out == nullptr) return FALSE;
    auto set = [&](DDMID id, LONG value) { return WriteItemNumber(id, out, nullptr, value); };
    if (version <= 0x5000 && !set(kItemDriverVersion, kIntermediateVersion)) return FALSE;
    if (version <= 0x5001) {
        if (layout_kind != 1 && layout_kind != 2) return FALSE;
        const size_t flag_at = layout_kind == 1 ? 1348 : 288;
        const size_t limit_at = layout_kind == 1 ? 1352 : 1203;
        const size_t mode_at = layout_kind == 1 ? 312 : 304;
        // All three fields are checked before any is read. The limit takes two bytes in layout 1
        // and one byte in layout 2.
        if (flag_at + 4 > declared || limit_at + (layout_kind == 1 ? 2 : 1) > declared || mode_at + 2 > declared)
            return FALSE;
        const uint32_t flags = OldDword(old, flag_at);
        // Layout 1 uses the whole 32-bit field as a flag, while layout 2 keeps this setting in bit
        // 9 among others, so 0x200 is on and 0x100 is off.
        const bool on = layout_kind == 1 ? flags != 0 : (flags & (1u << 9)) != 0;
        if (!set(446, on ? 2 : 0)) return FALSE;
        const uint32_t limit = layout_kind == 1 ? OldWord(old, limit_at) : old[limit_at];
        // Values from 21 upward are brought down to 20. Smaller ones are left as the item copy
        // stored them.
        if (limit >= 21 && !set(323, 20)) return FALSE;
        const uint32_t mode = OldWord(old, mode_at);
        LONG mapped = -1;
        // The values 2 to 11 move up by one, so 2 becomes 3 and 11 becomes 12. A number without a
        // counterpart, such as 14, leaves mapped at -1 and item 444 unchanged.
        if (mode >= 2 && mode <= 11) mapped = static_cast<LONG>(mode) + 1;
        else if (mode == 12) mapped = 15;
        else if (mode == 13) mapped = 16;
        else if (mode == 15) mapped = 2;
        else if (mode == 18) mapped = 17;
        else if (mode == 19) mapped = 1;
        if (mapped >= 0 && !set(444, mapped)) return FALSE;
    }
    HANDLE printer = OpenForConversion(device_name);
    if (printer == nullptr) return FALSE;
    // The converted extension becomes the printer's package with the printer's fax send
    // list; without a readable list the fax block stored with the package stays.
    auto stored = std::make_unique<StoredPackage>();
    bool saved = ReadStoredPackage(printer, context, stored.get());
    if (saved) {
        BYTE* list = nullptr;
        DWORD list_length = 0;
        // The pointer is reset on failure, since it is used below both to choose the fax block and
        // to decide whether there is something to free.
        if (!GetFaxSendListValue(printer, &list, &list_length)) list = nullptr;
        saved = SavePackage(printer, context, *stored, list != nullptr ? list : stored->fax, out);
        if (list != nullptr) GlobalFree(list);
    }
    ClosePrinter(printer);
    return saved ? TRUE : FALSE;
}

// Brings an old DEVMODE to the intermediate version. The defaults go in first, so items the old
// layout lacks still have values, then come the copied items, the corrections and the final stage.
// After FALSE the output is unfinished and must not be used.
BOOL ConvertOldDevmode(const DevmodeIdentity* identity, DriverDevmode* source, size_t declared,
                       const DevmodeIdentity* intermediate, DriverDevmode* out, const WCHAR* device_name,
                       ModelContext* context) {
    if (identity == nullptr || source == nullptr || intermediate == nullptr || out == nullptr) return FALSE;
    if (!FillDefaults(context, out, device_name)) return FALSE;
    const auto* old = reinterpret_cast<const BYTE*>(source);
    // The declared length comes from the caller and may exceed the buffer, so reads are limited to
    // the smaller of the two.
    const size_t bytes = std::min(declared, sizeof(DriverDevmode));
    if (!CopyOldDevmodeItems(identity->version, old, bytes, out)) return FALSE;
    // ConvertRecentDevmode later compares the number of bytes it copies with the sizes in the
    // intermediate identity, so the DEVMODE has to carry exactly those sizes.
    if (!WriteItemNumber(kItemDevmodeSize, out, nullptr, intermediate->size) ||
        !WriteItemNumber(kItemDriverExtra, out, nullptr, intermediate->driver_extra))
        return FALSE;
    const int kind = OldLayoutKind(identity->version);
    if (kind == 1 && !FixOldDevmodeItems(identity, old, bytes, out, device_name, context)) return FALSE;
    return FinishOldDevmode(identity->version, kind, old, bytes, out, device_name, context);
}

// Chooses the path by version: the same version is copied, an old one goes through the
// intermediate version, and a later one goes straight to ConvertRecentDevmode. What cannot be
// identified or converted ends in the defaults, and kConvertFailed is left for the case where even
// these cannot be built.
int ConvertDevmode(const DEVMODEW* input, DEVMODEW* output, const WCHAR* device_name, ModelContext* context) {
    if (output == nullptr) return kConvertFailed;
    DevmodePtr work = NewDevmode();
    if (work == nullptr) return kConvertFailed;
    size_t declared = 0;
    DevmodePtr source(CopyInputDevmode(input, &declared));
    DevmodeIdentity identity, current;
    if (source == nullptr || !IdentityFromCopy(context, source.get(), declared, &identity, &current))
        return DefaultsInto(context, work.get(), device_name, output);

    // A DEVMODE from another model or with a different public layout is not converted at all.
    // Neither is one from a newer version, as the steps only lead upward.
    if (identity.size != current.size || identity.spec_version != current.spec_version ||
        !SameModelName(identity.model_name, current.model_name) || identity.version > current.version)
        return DefaultsInto(context, work.get(), device_name, output);

    if (identity.version == current.version) {
        // Copy what the caller declared of the 1604 bytes; the rest keeps the defaults
        // (built only when the caller declared less).
        if (declared < kDevmodeBaseBytes &&
            DefaultsInto(context, work.get(), device_name, output) != kDefaultsUsed)
            return kConvertFailed;
        // With 1000 declared bytes, bytes 0 to 999 come from the caller and 1000 to 1603 from the
        // defaults already in the output.
        std::memcpy(output, source.get(), std::min(declared, kDevmodeBaseBytes));
        auto* out = reinterpret_cast<DriverDevmode*>(work.get());
        // Items are written in a full-size buffer and copied back afterwards, because the output
        // is only known to hold the base layout.
        std::memcpy(out, output, kDevmodeBaseBytes);
        bool ok = true;
        if (identity.revision != current.revision)
            ok = WriteItemNumber(kItemPrivateRevision, out, nullptr, current.revision);
        // The output holds exactly the base layout, whatever the input declared.
        if (ok && identity.driver_extra != current.driver_extra)
            ok = WriteItemNumber(kItemDriverExtra, out, nullptr, current.driver_extra);
        if (!ok) return DefaultsInto(context, work.get(), device_name, output);
        std::memcpy(output, out, kDevmodeBaseBytes);
        return kCopied;
    }
    int outcome = kConvertFailed;
    if (identity.version < kIntermediateVersion) {
        // Everything but the version is taken from the current model, since ConvertOldDevmode
        // writes the current sizes into its result.
        DevmodeIdentity intermediate = current;
        intermediate.version = kIntermediateVersion;
        // If the first stage fails, the outcome stays at kConvertFailed and the defaults are built
        // over the unfinished work buffer below.
        if (ConvertOldDevmode(&identity, source.get(), declared, &intermediate, work.get(), device_name, context))
            outcome = ConvertRecentDevmode(device_name, context, &intermediate, work.get(), &current, output);
    } else {
        outcome = ConvertRecentDevmode(device_name, context, &identity, source.get(), &current, output);
    }
    if (outcome != kConvertFailed) return outcome;
    return DefaultsInto(context, work.get(), device_name, output);
}

// Checks the caller's request and translates the conversion results into request codes. The size
// is both input and output, and after an accepted convert or default request it holds the base
// length.
int ConvertDevmodeRequest(const WCHAR* printer_name, ModelContext* context, const DEVMODEW* input,
                          DEVMODEW* output, LONG* size, DWORD mode) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kRequestFailed;
    }
    if (context == nullptr) return kRequestFailed;
    constexpr LONG kBase = static_cast<LONG>(kDevmodeBaseBytes);
    if (mode == kConvertModeConvert || mode == kConvertModeDriverDefault) {
        // The size is checked before the buffers, so a caller may pass null buffers with a size of
        // 0 to learn the length: it gets 1604 and ERROR_INSUFFICIENT_BUFFER.
        if (*size < kBase) {
            *size = kBase;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return kRequestTooSmall;
        }
        *size = kBase;
    }
    if (mode == kConvertModeConvert) {
        if (input == nullptr || output == nullptr) return kRequestFailed;
        switch (ConvertDevmode(input, output, printer_name, context)) {
            case kConverted:
                return kRequestConverted;
            case kCopied:
                return kRequestCopied;
            case kDefaultsUsed:
                return kRequestDefaults;
            default:
                return kRequestFailed;
        }
    }
    if (mode == kConvertModeDriverDefault) {
        if (output == nullptr) return kRequestFailed;
        DevmodePtr work = NewDevmode();
        // The work buffer is not tested here because DefaultsInto turns a null one into a failure.
        return DefaultsInto(context, work.get(), printer_name, output) == kDefaultsUsed ? kRequestDefaults
                                                                                        : kRequestFailed;
    }
    return kRequestFailed;
}

// Returns the printer's information with its DEVMODE converted into the caller's buffer. The
// caller frees the block with GlobalFree and must keep the buffer for as long as the block is
// used, because pDevMode points into it. On failure the result is null and ok stays FALSE.
PRINTER_INFO_2W* GetPrinterDefaultDevmode(HANDLE printer, ModelContext* context, DEVMODEW* buffer, LONG* size,
                                          BOOL* ok) {
    if (ok != nullptr) *ok = FALSE;
    if (buffer == nullptr || size == nullptr) return nullptr;
    auto* info = static_cast<PRINTER_INFO_2W*>(GetPrinterInfo(printer, 2));
    if (info == nullptr) return nullptr;
    DevmodePtr built;
    const DEVMODEW* input = info->pDevMode;
    // A printer without a stored DEVMODE gets the model defaults as input, so both cases take the
    // same path through the size check and the conversion.
    if (input == nullptr) {
        built = NewDevmode();
        if (built == nullptr || !FillDefaults(context, built.get(), info->pPrinterName)) {
            GlobalFree(info);
            return nullptr;
        }
        input = &built->dm;
    }
    const int result = ConvertDevmodeRequest(info->pPrinterName, context, input, buffer, size, kConvertModeConvert);
    // The test relies on the numeric order of the codes: the successful ones lie from
    // kRequestConverted to kRequestDefaults.
    if (result < kRequestConverted || result > kRequestDefaults) {
        GlobalFree(info);
        return nullptr;
    }
    // The enforced settings go through a full-size copy: the buffer holds only the base.
    DevmodePtr work = NewDevmode();
    // Enforced settings are applied only when the model has them. If the copy cannot be allocated
    // or applying them returns false, the buffer keeps the converted DEVMODE and the call still
    // succeeds.
    if (work != nullptr && context != nullptr && context->enforced != nullptr) {
        std::memcpy(work.get(), buffer, kDevmodeBaseBytes);
        if (ApplyEnforcedSettings(context->enforced, work.get(), nullptr, kApplyLocks))
            std::memcpy(buffer, work.get(), kDevmodeBaseBytes);
    }
    if (ok != nullptr) *ok = TRUE;
    // The pointer is changed only at the end, since until the conversion is done the old one may
    // be its input.
    info->pDevMode = buffer;
    return info;
}

}  // namespace kelv::settings
