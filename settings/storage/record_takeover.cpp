// Take-over of stored printer records. Hard parts: the stored record is outside input
// of any length, so it is read only inside a copy padded to the current size and only
// as far as its own stored length reaches; and every failing step resets the output to
// the defaults, so no caller ever sees a half-converted record.
#include "settings/storage/record_takeover.h"

#include <cstring>
#include <memory>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_records.h"

namespace kelv::settings {
namespace {

// Clears the low four bits, so model codes that differ only there share a family: 0x37 & 0xFFF0 =
// 0x30. The family values tested below are all compared after this masking.
constexpr WORD kModelFamilyMask = 0xFFF0;

// A stored record in a buffer of at least the current size (zero beyond the stored bytes).
class PaddedRecord {
  public:
    // At least kPrinterDataBytes are allocated even for a short record, so an item the stored
    // bytes don't reach reads as zero instead of running past the buffer. Eight more zero bytes
    // follow when the stored record is the longer one.
    PaddedRecord(const BYTE* stored, size_t size)
        : bytes_((size > kPrinterDataBytes ? size : kPrinterDataBytes) + 8, 0), size_(size) {
        if (size) std::memcpy(bytes_.data(), stored, size);
    }
    PrinterData* record() { return reinterpret_cast<PrinterData*>(bytes_.data()); }
    const BYTE* bytes() const { return bytes_.data(); }
    size_t size() const { return size_; }

  private:
    std::vector<BYTE> bytes_;
    size_t size_;
};

// Reads an item as an unsigned number through a value slot. On failure *value is left as it was,
// so callers start it at zero.
bool GetNumber(PrinterData* record, DDMID id, uint64_t* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, nullptr, record, &type, &size, slot) != kItemDone) return false;
    uint64_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    // Keeps only the item's own bytes: for size 2 the mask is (1 << 16) - 1 = 0xFFFF. Size 8 is
    // left out because shifting a 64-bit value by 64 is undefined.
    if (size > 0 && size < 8) v &= (uint64_t{1} << (8 * size)) - 1;
    *value = v;
    return true;
}

// Writes a number with the item's own type and size.
bool SetNumber(PrinterData* record, DDMID id, uint64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The read is made for the type and size, which the write below must pass back; the value it
    // puts in the slot is overwritten.
    if (GetItemValue(id, nullptr, record, &type, &size, slot) != kItemDone) return false;
    // The slot of a text item carries a pointer, so a plain number stored there would be taken for
    // an address.
    if (type == kTypeString || type == kTypeLogFont) return false;
    std::memcpy(slot, &value, sizeof value);
    return SetItemValue(id, nullptr, record, type, size, slot) == kItemDone;
}

bool CopyItem(PrinterData* from, DDMID from_id, PrinterData* to, DDMID to_id) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(from_id, nullptr, from, &type, &size, slot) != kItemDone) return false;
    // The target is written with the type and size of the source item, so this suits only pairs of
    // items of the same kind.
    return SetItemValue(to_id, nullptr, to, type, size, slot) == kItemDone;
}

bool SetDefault(ModelContext* context, PrinterData* record, DDMID id) {
    return ApplyItemDefault(context, nullptr, id, record) != FALSE;
}

bool IsOn(PrinterData* record, DDMID id) {
    uint64_t v = 0;
    // An item that cannot be read counts as off, so a failed read here picks the "off" branch of a
    // rule and does not fail the conversion.
    return GetNumber(record, id, &v) && v != 0;
}

// The value of option n of an item, as a number; 0 when it cannot be read.
uint64_t OptionValue(ModelContext* context, DDMID item, WORD n) {
    ModelOptionEntry* entry = nullptr;
    ModelApiError error = kModelApiNone;
    if (!GetItemOption(context, item, n, &entry, &error) || !entry) return 0;
    const std::vector<uint8_t>* value = nullptr;
    const std::u16string* name = nullptr;
    WORD value_type = 0;
    const std::vector<uint8_t>* image = nullptr;
    uint64_t out = 0;
    if (GetOptionEntryFields(entry, &value, &name, &value_type, &image) && value && !value->empty())
        out = detail::get_le(value->data(), value->size() >= 4 ? 4 : value->size() >= 2 ? 2 : 1);
    // The number is taken before the release, because value was handed out from the entry. The
    // read above uses 4, 2 or 1 bytes, so a three-byte value gives its first two.
    ReleaseItemOption(&entry);
    return out;
}

// A step of the recent conversion: false fails the conversion.
bool RecentSteps(const PrinterDataIdentity& identity, PrinterData* stored, const PrinterDataIdentity& current,
                 PrinterData* out, ModelContext* context) {
    // Old values are read from stored and results go to out, which already holds the copied base,
    // so a rule still sees the old value after an earlier one has changed out. Version tests
    // overlap on purpose: 0x5000 passes every one written with < or <=, while those with == name a
    // single layout.
    const WORD v = identity.format_version;
    const WORD family = current.model_code & kModelFamilyMask;
    const WORD stored_family = identity.model_code & kModelFamilyMask;
    uint64_t x = 0;
    if (v == 0x5002) {
        if (!GetNumber(out, 4364, &x)) return false;
        if (x == 0 && !SetDefault(context, out, 4364)) return false;
    }
    // Item 4359 is derived from the model family, not from another stored item. A family the
    // switch does not list returns false, and the caller then drops the whole converted record for
    // the defaults.
    if (v < 0x5011 && IsOn(stored, 4101)) {
        uint64_t value = 0;
        switch (family) {
            case 0x20:
                value = 4;
                break;
            case 0x30:
            case 0x40:
            case 0xA0:
            case 0x110:
                value = 1;
                break;
            case 0x190:
                value = 2;
                break;
            default:
                return false;
        }
        if (!SetNumber(out, 4359, value)) return false;
    }
    if (v <= 0x5004) {
        // Builds the option number: 4104 on gives 2, or 1 on model 0x37; off gives 1; 4117 on adds
        // 1. So both on give 3 on most codes but 2 on 0x37, and both off give 1.
        WORD n = static_cast<WORD>((IsOn(stored, 4104) ? (current.model_code == 0x37 ? 1 : 2) : 1) +
                                   (IsOn(stored, 4117) ? 1 : 0));
        if (!SetNumber(out, 4355, OptionValue(context, 4355, n))) return false;
    }
    if (v < 0x5010 && family == 0x30) {
        // The first match wins, so 4107 outranks 4106 and 4106 outranks 4105: with 4105 and 4107
        // both on the value is 3. Model 0x37 gets 2 whatever the three items say.
        uint64_t value = current.model_code == 0x37 ? 2
                         : IsOn(stored, 4107)       ? 3
                         : IsOn(stored, 4106)       ? 2
                         : IsOn(stored, 4105)       ? 1
                                                    : 0;
        if (!SetNumber(out, 4357, value)) return false;
    }
    if (v < 0x5010) {
        // One old item is split over three. Old 5 sets 5163 to 1, 5127 to its default and 5178 to
        // 7; old 6 sets 5163 to 1 and keeps 5127; old 1 clears 5163 and turns 5127 into 7. Other
        // values only clear 5163.
        uint64_t old_5127 = 0;
        if (!GetNumber(stored, 5127, &old_5127)) return false;
        if (!SetNumber(out, 5163, old_5127 == 5 || old_5127 == 6 ? 1 : 0)) return false;
        if (old_5127 == 1 && !SetNumber(out, 5127, 7)) return false;
        if (old_5127 == 5 && (!SetDefault(context, out, 5127) || !SetNumber(out, 5178, 7))) return false;
    }
    // No version test: these two items lose their stored value in every conversion that gets this
    // far.
    if (!SetDefault(context, out, 5153) || !SetDefault(context, out, 4129)) return false;
    if (v < 0x5040 && !SetNumber(out, 4362, IsOn(stored, 4097) ? 1 : 0)) return false;
    // The capability belongs to the current model, not to the record. Without it 5204 keeps the
    // value copied from the stored record.
    if (v < 0x5120 && HasModelCapability(context->main, 0x2000000) && !SetNumber(out, 5204, 2)) return false;
    if (v == 0x5120 && stored_family == 0x410) {
        // 4624 is filled from stored, so clearing 4623 in out cannot disturb the copy.
        if (!CopyItem(stored, 4623, out, 4624) || !SetNumber(out, 4623, 0)) return false;
    }
    if (v < 0x5140 && !CopyItem(stored, 8209, out, 8213)) return false;
    if (v == 0x5140 && stored_family == 0x540 && !SetDefault(context, out, 4365)) return false;
    if (v <= 0x5217 && !SetDefault(context, out, 4125)) return false;
    return true;
}

bool SetIdentity(PrinterData* out, const PrinterDataIdentity& current) {
    // Must run after the base bytes are copied, because that copy brings the old identity words
    // with it.
    return SetNumber(out, 8203, current.revision) && SetNumber(out, 8204, current.format_version) &&
           SetNumber(out, 8202, current.size) && SetNumber(out, 5137, current.model_code);
}

bool CurrentValue(ModelContext* context, DDMID id, WORD* out) {
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    const int made = GetItemDefault(context, id, &type, &size, slot);
    // An item without a default is zero in the defaults record, and so here.
    if (made == kDefaultNone) {
        *out = 0;
        return true;
    }
    // Only a produced default or the "none" case above yields a value; any other result fails the
    // identity read, and the take-over then ends in the defaults.
    if (made != kDefaultProduced) return false;
    uint64_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    *out = static_cast<WORD>(v);
    return true;
}

}  // namespace

BOOL FillPrinterDataDefaults(ModelContext* context, PrinterData* out) {
    if (!out) return FALSE;
    // The first fill and every fallback come through here, so they all carry the same device name
    // and a fallback record matches a fresh one.
    return FillDefaultSettings(context, nullptr, out, kDefaultsDeviceName);
}

BOOL ReadPrinterDataIdentity(const BYTE* stored, size_t stored_size, PrinterDataIdentity* identity,
                             PrinterDataIdentity* current, ModelContext* context) {
    if (!stored || !identity || !current || !context) return FALSE;
    // A short record reads as zero where it has no bytes. An empty one thus has version 0, takes
    // the current model code below, and is later refused by ConvertOldPrinterData, which needs its
    // paper entries.
    PaddedRecord record(stored, stored_size);
    uint64_t revision = 0, version = 0, size = 0, code = 0;
    if (!GetNumber(record.record(), 8203, &revision) || !GetNumber(record.record(), 8204, &version) ||
        !GetNumber(record.record(), 8202, &size) || !GetNumber(record.record(), 5137, &code))
        return FALSE;
    if (!CurrentValue(context, 8203, &current->revision) ||
        !CurrentValue(context, 8204, &current->format_version) ||
        !CurrentValue(context, 8202, &current->size) || !CurrentValue(context, 5137, &current->model_code))
        return FALSE;
    // Written only after all reads have succeeded, so on FALSE identity is unchanged, while
    // current may be partly filled.
    identity->revision = static_cast<WORD>(revision);
    identity->format_version = static_cast<WORD>(version);
    identity->size = static_cast<WORD>(size);
    identity->model_code = static_cast<WORD>(code);
    const WORD v = identity->format_version;
    // For these layouts the stored model code is not compared: it is replaced by the current one,
    // so the model test in TakeOverPrinterData passes. Version 0x100 with a foreign code is
    // converted, version 0x4004 with the same code is not.
    if (v < 0x4003 || (v == 0x4005 && current->model_code == 0x73) ||
        (v == 0x5100 && (current->model_code & kModelFamilyMask) == 0x350))
        identity->model_code = current->model_code;
    return TRUE;
}

int CopyPrinterDataBase(const PrinterDataIdentity& identity, const BYTE* stored, size_t stored_size,
                        const PrinterDataIdentity& current, PrinterData* out) {
    if (!stored || !out) return -1;
    // The stored record's own size word, but never beyond the bytes really stored.
    size_t n = identity.size < current.size ? identity.size : current.size;
    // With a size word of 6148 but 3000 stored bytes, n becomes 3000. The returned count lets the
    // caller see that the record was not taken whole.
    if (n > stored_size) n = stored_size;
    if (n > kPrinterDataBytes) n = kPrinterDataBytes;
    std::memcpy(out, stored, n);
    if (!SetIdentity(out, current)) return -1;
    return static_cast<int>(n);
}

int ConvertRecentPrinterData(const PrinterDataIdentity& identity, const BYTE* stored, size_t stored_size,
                             const PrinterDataIdentity& current, PrinterData* out, ModelContext* context) {
    if (!stored || !out || !context) return kTakeOverFailed;
    auto defaults = std::make_unique<PrinterData>();
    if (!FillPrinterDataDefaults(context, defaults.get())) return kTakeOverFailed;
    // The base copy may be shorter than the record, and the items behind it must then hold
    // defaults. The separate defaults object stays untouched for the reset at the end.
    std::memcpy(out, defaults.get(), sizeof(PrinterData));
    PaddedRecord record(stored, stored_size);
    int copied = CopyPrinterDataBase(identity, stored, stored_size, current, out);
    // Equality demands that the whole claimed record was there and fitted the current size. A
    // failed copy returns -1, which never equals the unsigned size word, so it ends in the reset
    // too.
    if (copied == identity.size && RecentSteps(identity, record.record(), current, out, context))
        return kTakeOverConverted;
    std::memcpy(out, defaults.get(), sizeof(PrinterData));
    return kTakeOverDefaults;
}

BOOL ConvertOldPrinterData(const PrinterDataIdentity& identity, const BYTE* stored, size_t stored_size,
                           const PrinterDataIdentity& intermediate, PrinterData* work,
                           ModelContext* context) {
    if (!stored || !work || !context) return FALSE;
    // Brings work up to the layout of version 0x5000. A later FALSE leaves work partly filled, so
    // the caller must use it only after TRUE.
    if (!FillPrinterDataDefaults(context, work)) return FALSE;
    const WORD v = identity.format_version;
    const WORD current_code = intermediate.model_code;
    auto* out_bytes = reinterpret_cast<BYTE*>(work);
    // Reads of the old layout never go past the stored bytes.
    auto in_stored = [&](size_t offset, size_t n) { return offset + n <= stored_size; };
    // Moves one user paper from its old place to items 5889 + n, 5909 + n and 5929 + n. It reads
    // from stored, not work, so whatever the raw copy put at those offsets does not matter.
    auto put_paper = [&](int n, size_t at_id, size_t at_second, size_t at_text) {
        if (!in_stored(at_id, 2) || !in_stored(at_second, 2) || !in_stored(at_text, 30)) return false;
        std::u16string text;
        // Stops at a zero or after 14 characters: with the closing zero that is 15 units, the 30
        // bytes passed to SetItemValue.
        for (size_t i = 0; i + 1 < 30 && text.size() < 14; i += 2) {
            char16_t c = detail::get_le16(stored + at_text + i);
            if (!c) break;
            text.push_back(c);
        }
        const char16_t* pointer = text.c_str();
        uint8_t slot[kValueSlotBytes] = {};
        // The slot takes the address of the characters, so text must live until SetItemValue below
        // has returned.
        std::memcpy(slot, &pointer, sizeof pointer);
        return SetNumber(work, static_cast<DDMID>(5889 + n), detail::get_le16(stored + at_id)) &&
               SetNumber(work, static_cast<DDMID>(5909 + n), detail::get_le16(stored + at_second)) &&
               SetItemValue(static_cast<DDMID>(5929 + n), nullptr, work, kTypeString, 30, slot) == kItemDone;
    };
    if (v < 0x4006) {
        size_t n = identity.size;
        if (n > kPrinterDataBytes) n = kPrinterDataBytes;
        if (n > stored_size) n = stored_size;
        std::memcpy(out_bytes, stored, n);
    } else {
        constexpr size_t kHeadBytes = 1608;
        constexpr size_t kUserPaperBytes = 34;
        // From 0x4006 on only the first 1608 bytes are copied as they stand. The ten papers behind
        // them are 34 bytes each (2 + 2 + 30), so the last ends at 1608 + 340 = 1948, and a
        // shorter record is refused.
        if (!in_stored(0, kHeadBytes)) return FALSE;
        std::memcpy(out_bytes, stored, kHeadBytes);
        for (int n = 0; n < 10; ++n) {
            size_t at = kHeadBytes + kUserPaperBytes * n;
            if (!put_paper(n, at, at + 2, at + 4)) return FALSE;
        }
    }
    // Item 8204 in work may still show the old version. That does no harm to the next step, which
    // takes the version from intermediate and writes the final identity itself.
    if (!SetNumber(work, 8202, intermediate.size)) return FALSE;
    if (v == 0x100 && TestModelOptionBit(context->main, context->linked, 4103) == 0 &&
        !SetNumber(work, 4103, 1))
        return FALSE;
    if ((v == 0x4001 || v == 0x4002 || (v == 0x4005 && current_code == 0x73)) &&
        !SetNumber(work, 5137, current_code))
        return FALSE;
    if (v <= 0x3000) {
        uint64_t x = 0;
        if (!GetNumber(work, 4365, &x)) return FALSE;
        // Only 0 and 1 in item 4365 are mapped, and only for family 0x10; otherwise 8205 stays as
        // copied.
        if ((x == 0 || x == 1) && (current_code & kModelFamilyMask) == 0x10 &&
            !SetNumber(work, 8205, x == 0 ? 0x01010501u : 0x01010702u))
            return FALSE;
    }
    if (v <= 0x4004 && !SetDefault(context, work, 8206)) return FALSE;
    if (v <= 0x4005) {
        // Here the three parts of a paper lie in separate arrays: for n = 4 at 904, 914 and 1036.
        // The last name ends at 1066, so a shorter record fails here.
        for (int n = 0; n < 5; ++n)
            if (!put_paper(n, 896 + 2 * n, 906 + 2 * n, 916 + 30 * n)) return FALSE;
    }
    return TRUE;
}

int TakeOverPrinterData(const BYTE* stored, size_t stored_size, PrinterData* out, ModelContext* context) {
    if (!stored || !out || !context) return kTakeOverFailed;
    PrinterDataIdentity identity{};
    PrinterDataIdentity current{};
    if (ReadPrinterDataIdentity(stored, stored_size, &identity, &current, context)) {
        // A foreign model or a newer layout is never interpreted; it drops through to the defaults
        // at the end.
        if (identity.model_code == current.model_code && identity.format_version <= current.format_version) {
            if (identity.format_version == current.format_version) {
                // Same layout: the whole record must be there to be taken as it is.
                if (stored_size >= kPrinterDataBytes) {
                    // Taken without any conversion, so only the revision may need updating. If
                    // that write fails, the final fill overwrites the copy.
                    std::memcpy(out, stored, kPrinterDataBytes);
                    if (identity.revision == current.revision || SetNumber(out, 8203, current.revision))
                        return kTakeOverCopied;
                }
            } else if (identity.format_version < kOldLayoutLimit) {
                // Only the version differs from current, so the second step sees a full-size
                // 0x5000 record and applies its rules for that version.
                PrinterDataIdentity intermediate = current;
                intermediate.format_version = kOldLayoutLimit;
                auto work = std::make_unique<PrinterData>();
                if (ConvertOldPrinterData(identity, stored, stored_size, intermediate, work.get(), context)) {
                    int rc = ConvertRecentPrinterData(intermediate, reinterpret_cast<const BYTE*>(work.get()),
                                                      sizeof(PrinterData), current, out, context);
                    // A default outcome is returned as it is, because out is already complete.
                    // Only a failure goes on to the last attempt below.
                    if (rc != kTakeOverFailed) return rc;
                }
            } else {
                int rc = ConvertRecentPrinterData(identity, stored, stored_size, current, out, context);
                if (rc != kTakeOverFailed) return rc;
            }
        }
    }
    return FillPrinterDataDefaults(context, out) ? kTakeOverDefaults : kTakeOverFailed;
}

}  // namespace kelv::settings
