// Loading and saving the printer-wide record `PrinterData`: the stored record with the
// user's own items merged in, older layouts taken over, enforced settings applied; and
// saving with the per-user items replaced by the model's defaults. Hard parts: the
// caller's per-user items must survive every failing path of a save, a stored record
// of the wrong size is never taken for the current layout, and no passcode reaches the
// stored record, which every user of the printer can read: each user's are sealed in
// their own key instead.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/items/item_ids.h"
#include "settings/model/enforced_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/services/module_services.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_internal.h"
#include "settings/storage/printer_data_lock.h"
#include "settings/storage/record_takeover.h"
#include "settings/services/trace_log.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

constexpr WCHAR kUserModeDriverValue[] = u"SPLUserModePrinterDriver";
constexpr WORD kUserRecordFormatLimit = 0x4005;  // below: the user part lives in the record
// Model UI string that names the user-mode driver.
constexpr int kUserModeDriverString = 2;
// Enforced settings with the record as target.
constexpr int kEnforcedOnRecord = 1;

WORD StoredWord(const std::vector<BYTE>& stored, size_t offset) {
    return offset + 2 <= stored.size() ? static_cast<WORD>(stored[offset] | (stored[offset + 1] << 8)) : 0;
}

// A second handle on the printer, opened for writing its identifier.
struct WriteHandle {
    HANDLE handle = nullptr;
    bool opened = false;
    bool may_create = false;
    ~WriteHandle() {
        if (opened) ClosePrinter(handle);
    }
};

void OpenWriteHandle(HANDLE printer, WriteHandle* out) {
    auto* info = static_cast<PRINTER_INFO_1W*>(GetPrinterInfo(printer, 1));
    if (!info) {
        out->handle = printer;
        out->may_create = false;
        return;
    }
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (info->pName && OpenPrinterW(info->pName, &handle, &defaults)) {
        out->handle = handle;
        out->opened = true;
        out->may_create = true;
    } else {
        out->handle = printer;
        out->may_create = GetLastError() != ERROR_ACCESS_DENIED;
    }
    GlobalFree(info);
}

// Merges the user's own items into the stored record (steps of the per-user part).
// Answers the running result of the newer layouts. *have_id tells whether `id` holds
// the printer's identifier as read here (it never changes once stored), so that the
// rest of the load need not read it again.
// The second handle is opened only when something is to be written through it: a
// record is loaded for every page printed, and the printer mostly has its identifier.
BOOL MergeUserPart(HANDLE printer, ModelContext* context, PrinterData* stored, WORD format_version,
                   bool old_record, BYTE* id, bool* have_id) {
    WriteHandle writer;
    UserSettingInfo info{};
    if (format_version < kUserRecordFormatLimit) {
        if (ReadPrnId(printer, id) && HasPerUserSettingInfo(printer, context)) {
            *have_id = true;
            if (LoadUserSettingInfo(printer, context, &info, kUserSectionsAll, old_record, id))
                (void)ApplyUserSettingInfo(stored, &info, kUserSectionsAll);
        } else if (ExtractUserSettingInfo(printer, context, stored, &info)) {
            OpenWriteHandle(printer, &writer);
            (void)StoreUserSettingInfo(writer.handle, context, &info, kUserSectionsAll);
        }
        return TRUE;
    }
    if (ReadPrnId(printer, id)) {
        *have_id = true;
    } else {
        OpenWriteHandle(printer, &writer);
        if (writer.may_create) (void)EnsurePrnId(writer.handle, id);
    }
    return LoadUserSettingInfo(printer, context, &info, kUserSectionsAll, old_record, *have_id ? id : nullptr) &&
           ApplyUserSettingInfo(stored, &info, kUserSectionsAll);
}

// Passcodes of the record outside the user sections: the plain and the scrambled
// passcode of the administrator set, the scrambled passcode of the accounting edit and
// the two long passcodes that applications set in scrambled form. Their sealed copy
// holds the fields in this order; a copy kept before the last two were added holds the
// first three only, and is still read.
constexpr DDMID kPrinterSecretItems[] = {5152, 5160, 5181, 5208, 5209};

// A string field of the record, as the item table places it.
struct Field {
    BYTE* bytes = nullptr;
    uint32_t length = 0;
};

bool StringField(PrinterData* record, DDMID id, Field* field) {
    ItemLocation where;
    if (LookupItemLayout(id, nullptr, record, &where) != kItemDone || where.type != kTypeString ||
        where.block != kBlockPrinterData || !where.address || where.length < 2)
        return false;
    *field = Field{where.address, where.length};
    return true;
}

// The printer-wide passcodes, each at its field's width, in table order.
size_t PrinterSecretBytes(PrinterData* record) {
    size_t n = 0;
    Field f;
    for (DDMID id : kPrinterSecretItems)
        if (StringField(record, id, &f)) n += f.length;
    return n;
}

std::vector<BYTE> CollectPrinterSecrets(PrinterData* record) {
    std::vector<BYTE> out;
    Field f;
    for (DDMID id : kPrinterSecretItems) {
        if (!StringField(record, id, &f)) continue;
        size_t at = out.size();
        out.insert(out.end(), f.bytes, f.bytes + f.length);
        // Only the text counts: whatever follows its terminator is not the user's.
        size_t units = 0;
        while (units < f.length / 2 && (out[at + units * 2] | out[at + units * 2 + 1])) ++units;
        if (units == f.length / 2 && units > 0) --units;  // a field without its NUL is cut
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(at + units * 2), out.end(), BYTE{0});
    }
    return out;
}

// Puts the first `bytes` of a sealed copy back; fields it does not hold whole (a copy of
// an older layout) keep what the record has.
void RestorePrinterSecrets(PrinterData* record, const BYTE* secrets, size_t bytes) {
    size_t at = 0;
    Field f;
    for (DDMID id : kPrinterSecretItems) {
        if (!StringField(record, id, &f)) continue;
        if (at + f.length > bytes) break;
        std::memcpy(f.bytes, secrets + at, f.length);
        f.bytes[f.length - 1] = 0;
        f.bytes[f.length - 2] = 0;
        at += f.length;
    }
}

// The record as it may be stored: the printer-wide passcodes blank, and every text of
// the users' own items (passcodes among them) without the bytes behind its terminator.
void BlankStoredSecrets(PrinterData* record) {
    Field f;
    for (DDMID id : kPrinterSecretItems)
        if (StringField(record, id, &f)) std::memset(f.bytes, 0, f.length);
    size_t count = 0;
    const UserSettingField* fields = UserSettingFields(&count);
    for (size_t i = 0; i < count; ++i) {
        // No text of one user's item stays behind the defaults put in its place.
        if (fields[i].type != kTypeString || fields[i].section == 0 || !StringField(record, fields[i].item, &f))
            continue;
        size_t units = 0;
        while (units < f.length / 2 && (f.bytes[units * 2] | f.bytes[units * 2 + 1])) ++units;
        if (units < f.length / 2) std::memset(f.bytes + units * 2, 0, f.length - units * 2);
    }
}

// Keeps the caller's printer-wide passcodes in their own key, sealed; blank passcodes
// remove what an earlier save kept. False when passcodes were given but cannot be kept.
bool StorePrinterSecrets(HANDLE printer, ModelContext* context, PrinterData* record) {
    std::vector<BYTE> secrets = CollectPrinterSecrets(record);
    std::u16string base;
    // Without the user's key only blank passcodes are kept: there is nothing to remove.
    const bool ok = GetPerUserBase(context, &base)
                        ? KeepSealedPerUserValue(printer, base.c_str(), kPrinterSecretsValue, secrets.data(),
                                                 static_cast<DWORD>(secrets.size())) != FALSE
                        : PasscodesBlank(secrets.data(), secrets.size());
    std::fill(secrets.begin(), secrets.end(), BYTE{0});
    return ok;
}

// Puts the user's own printer-wide passcodes into a loaded record. Without them (none
// kept, or a value that cannot be unsealed) the record stays as loaded. `prn_id`: the
// printer's identifier when the load has read it, else null.
void OverlayPrinterSecrets(HANDLE printer, ModelContext* context, PrinterData* record, const BYTE* prn_id) {
    std::u16string base;
    if (!GetPerUserBase(context, &base)) return;
    std::vector<BYTE> plain(PrinterSecretBytes(record));
    DWORD read = 0;
    if (ReadSealedPerUserValue(printer, base.c_str(), kPrinterSecretsValue, plain.data(),
                               static_cast<DWORD>(plain.size()), prn_id, &read) == kPerUserRead)
        RestorePrinterSecrets(record, plain.data(), read);
    std::fill(plain.begin(), plain.end(), BYTE{0});
}

}  // namespace

bool IsPrinterWideSecretItem(DDMID id) {
    return std::find(std::begin(kPrinterSecretItems), std::end(kPrinterSecretItems), id) !=
           std::end(kPrinterSecretItems);
}

BOOL LoadPrinterData(HANDLE printer, PrinterData* record, ModelContext* context) {
    if (!printer || !record || !context) return FALSE;
    BOOL result = FALSE;
    // One read of the whole record: a save of another process is either done or not begun.
    // A record that is stored but cannot be read is not replaced by the defaults (the
    // caller would save them over it): the load fails and the caller keeps what it had.
    std::vector<BYTE> stored;
    BYTE prn_id[kPrnIdBytes] = {};
    bool have_id = false;
    if (detail::ReadBlob(printer, StoredValueBaseName(kStoredPrinterData), StoredValueSizeName(kStoredPrinterData),
                         &stored) == detail::BlobRead::kUnreadable)
        return FALSE;
    if (!stored.empty()) {
        // A work copy of at least the current size, so that item reads stay inside it.
        std::vector<BYTE> work(stored.size() > kPrinterDataBytes ? stored.size() : kPrinterDataBytes, 0);
        std::memcpy(work.data(), stored.data(), stored.size());
        auto* stored_record = reinterpret_cast<PrinterData*>(work.data());
        const WORD format_version = StoredWord(stored, 2);
        const WORD revision = StoredWord(stored, 4);
        bool old_record = format_version == kDriverVersionWord &&
                          GetTypedItemValue(nullptr, stored_record, kItemAccountMode, kTypeByte) == 1;
        (void)MergeUserPart(printer, context, stored_record, format_version, old_record, prn_id, &have_id);
        if (revision == kDriverSignatureWord && format_version == kDriverVersionWord) {
            // The current layout is taken only whole; a newer writer's longer record gives its first 6148
            // bytes.
            if (stored.size() >= kPrinterDataBytes) {
                std::memcpy(record, work.data(), kPrinterDataBytes);
                result = TRUE;
            }
        } else if (TakeOverPrinterData(work.data(), stored.size(), record, context) != kTakeOverFailed) {
            result = TRUE;
        }
    }
    if (!result) result = FillPrinterDataDefaults(context, record);
    if (result) OverlayPrinterSecrets(printer, context, record, have_id ? prn_id : nullptr);
    if (result && context->enforced)
        (void)ApplyEnforcedSettings(context->enforced, nullptr, record, kEnforcedOnRecord);
    return result;
}

BOOL SavePrinterData(HANDLE printer, PrinterData* record, ModelContext* context, BOOL store) {
    if (!printer || !record || !context) return FALSE;
    (void)WriteUserModeDriverValue(printer);
    if (!store) return FALSE;
    // The record is stored from a copy, so the caller's own items and passcodes stay in
    // the caller's record on every path.
    auto stored = std::make_unique<PrinterData>(*record);
    UserSettingInfo defaults{};
    SetUserSettingWord(&defaults, kUsiVersion, kUserSettingInfoVersion);
    if (!FillUserSettingDefaults(printer, context, &defaults) ||
        !ApplyUserSettingInfo(stored.get(), &defaults, kUserSectionsAll))
        return FALSE;
    BlankStoredSecrets(stored.get());
    // The record goes first and the passcodes after it, each one store write: a record that
    // cannot be written leaves both as they were, so that a failed save on a full disk, where
    // nothing can be put back, changes nothing that a later load sees. When the passcodes
    // then cannot be kept, the record stored before is put back.
    std::vector<BYTE> before;
    const detail::BlobRead was = detail::ReadBlob(printer, StoredValueBaseName(kStoredPrinterData),
                                                  StoredValueSizeName(kStoredPrinterData), &before);
    if (was == detail::BlobRead::kUnreadable) {
        const DWORD error = GetLastError();
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_INVALID_DATA);
        return FALSE;
    }
    if (!WriteStoredPrinterValue(printer, stored.get(), kPrinterDataBytes, kStoredPrinterData)) return FALSE;
    if (StorePrinterSecrets(printer, context, record)) return TRUE;
    const DWORD error = GetLastError();
    const BOOL restored =
        was == detail::BlobRead::kRead
            ? WriteStoredPrinterValue(printer, before.data(), static_cast<DWORD>(before.size()), kStoredPrinterData)
            : DeleteStoredPrinterValue(printer, kStoredPrinterData);
    if (!restored) (void)TracePrint(u"SavePrinterData: the record stored before cannot be put back\n");
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANTWRITE);
    return FALSE;
}

namespace {

// Takes over into `target` every item whose value `changed` holds differently from
// `before`, each item whole (a bit item its bit): two writers of one item leave the
// later one's value, never a mix of both. Bytes no item covers count, run by run, as
// one value each.
void MergeChangedItems(const PrinterData* before, const PrinterData* changed, PrinterData* target) {
    const auto* now = reinterpret_cast<const BYTE*>(changed);
    const auto* was = reinterpret_cast<const BYTE*>(before);
    auto* into = reinterpret_cast<BYTE*>(target);
    std::vector<BYTE> covered(kPrinterDataBytes, 0);
    auto take = [&](size_t offset, size_t width, const BYTE* mask) {
        bool differs = false;
        for (size_t i = 0; i < width; ++i) differs |= ((now[offset + i] ^ was[offset + i]) & mask[i]) != 0;
        if (!differs) return;
        for (size_t i = 0; i < width; ++i)
            into[offset + i] = static_cast<BYTE>((now[offset + i] & mask[i]) | (into[offset + i] & ~mask[i]));
    };
    auto probe = std::make_unique<PrinterData>();
    for (const ItemLayoutGroup& group : ItemLayoutTable()) {
        if (group.block != kBlockPrinterData) continue;
        for (const ItemLayoutRow& row : group.rows) {
            ItemLocation at;
            if (LookupItemLayout(row.id, nullptr, probe.get(), &at) != kItemDone || at.block != kBlockPrinterData)
                continue;
            BYTE mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            size_t width = at.length != 0 ? at.length : static_cast<size_t>(at.slot_size);
            std::vector<BYTE> full;
            if (at.is_bit) {
                if (at.mask == 0) continue;
                width = 4;
                for (size_t i = 0; i < 4; ++i) mask[i] = static_cast<BYTE>(at.mask >> (8 * i));
            } else if (width > sizeof mask) {
                full.assign(width, 0xFF);
            }
            if (at.offset + width > kPrinterDataBytes) continue;
            const BYTE* item_mask = full.empty() ? mask : full.data();
            take(at.offset, width, item_mask);
            for (size_t i = 0; i < width; ++i) covered[at.offset + i] |= item_mask[i];
        }
    }
    for (size_t start = 0; start < kPrinterDataBytes;) {
        if (covered[start] == 0xFF) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < kPrinterDataBytes && covered[end] != 0xFF) ++end;
        std::vector<BYTE> rest(end - start);
        for (size_t i = start; i < end; ++i) rest[i - start] = static_cast<BYTE>(~covered[i]);
        take(start, end - start, rest.data());
        start = end;
    }
}

}  // namespace

BOOL UpdatePrinterData(HANDLE printer, ModelContext* context, const PrinterData* before, PrinterData* changed,
                       BOOL user_items) {
    if (!printer || !context || !before || !changed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PrinterDataLock lock;
    if (!lock.held()) {
        SetLastError(lock.error());
        return FALSE;
    }
    // Another process may have stored the record since the writer loaded it.
    auto merged = std::make_unique<PrinterData>();
    if (!LoadPrinterData(printer, merged.get(), context)) {
        const DWORD error = GetLastError();
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_INVALID_DATA);
        return FALSE;
    }
    // The record as it stands, put back whole (with the user's items) when the user's
    // items of the change cannot be kept: a failed save changes nothing a later load sees.
    auto prior = std::make_unique<PrinterData>(*merged);
    MergeChangedItems(before, changed, merged.get());
    // The user's part (the user's items and passcodes, several values of the user's key)
    // is written as one change: a writer killed midway leaves none of them.
    std::optional<PerUserWriteBatch> batch;
    if (user_items) batch.emplace();
    BOOL ok = SavePrinterData(printer, merged.get(), context, TRUE);
    if (ok && user_items) {
        auto info = std::make_unique<UserSettingInfo>();
        ok = ExtractUserSettingInfo(printer, context, merged.get(), info.get()) &&
             StoreUserSettingInfo(printer, context, info.get(), kUserSectionsAll) && batch->Commit();
        if (!ok) {
            const DWORD error = GetLastError();
            batch->Drop();
            auto kept = std::make_unique<UserSettingInfo>();
            const bool record_back = SavePrinterData(printer, prior.get(), context, TRUE) != FALSE;
            const bool restored = ExtractUserSettingInfo(printer, context, prior.get(), kept.get()) &&
                                  StoreUserSettingInfo(printer, context, kept.get(), kUserSectionsAll) && record_back;
            if (!restored) (void)TracePrint(u"UpdatePrinterData: the settings stored before cannot be put back\n");
            SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANTWRITE);
        }
    }
    if (ok) *changed = *merged;
    return ok;
}

BOOL WriteUserModeDriverValue(HANDLE printer) {
    if (!printer) return FALSE;
    std::u16string value;
    if (ModelContext* context = OpenModelContext(printer)) {
        if (GetModelUiString(context->main, kUserModeDriverString, &value) != kModelOk) value.clear();
        (void)CloseModelContext(context);
    }
    if (value.empty()) return FALSE;
    auto* info = static_cast<PRINTER_INFO_1W*>(GetPrinterInfo(printer, 1));
    if (!info) return FALSE;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    BOOL opened = info->pName && OpenPrinterW(info->pName, &handle, &defaults);
    GlobalFree(info);
    if (!opened) return FALSE;
    DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    BOOL ok = SetPrinterDataW(handle, const_cast<LPWSTR>(kUserModeDriverValue), REG_SZ,
                              reinterpret_cast<LPBYTE>(value.data()), bytes) == ERROR_SUCCESS;
    ClosePrinter(handle);
    return ok;
}

BOOL ResetThirdUserSectionOnChange(HANDLE printer, ModelContext* context, PrinterData* applied,
                                   BOOL* changed) {
    if (!applied || !changed) return FALSE;
    *changed = FALSE;
    auto current = std::make_unique<PrinterData>();
    if (!LoadPrinterData(printer, current.get(), context)) return FALSE;
    for (DDMID id : {DDMID{5168}, DDMID{5169}}) {
        WORD type = 0;
        LONG size = 0;
        uint8_t before[kValueSlotBytes] = {};
        uint8_t after[kValueSlotBytes] = {};
        if (GetItemValue(id, nullptr, current.get(), &type, &size, before) != kItemDone ||
            GetItemValue(id, nullptr, applied, &type, &size, after) != kItemDone)
            return FALSE;
        if (std::memcmp(before, after, sizeof before) != 0) *changed = TRUE;
    }
    if (!*changed) return TRUE;
    UserSettingInfo defaults{};
    return FillUserSettingDefaults(printer, context, &defaults) &&
           ApplyUserSettingInfo(applied, &defaults, kUserSectionThird);
}

}  // namespace kelv::settings

using namespace kelv::settings;

extern "C" KELV_API BOOL GetUpgradedPrinterData(HANDLE printer, BYTE* buffer, DWORD* size) {
    TraceEntry(u"GetUpgradedPrinterData");
    AcquireResourceModule();
    BOOL result = FALSE;
    try {
        if (!size) {
            result = FALSE;
        } else if (!buffer) {
            if (*size == 0) {
                *size = kPrinterDataBytes;
                result = TRUE;
            }
        } else if (*size >= kPrinterDataBytes) {
            if (ModelContext* context = OpenModelContext(printer)) {
                // The record is built aside and handed over whole.
                auto record = std::make_unique<PrinterData>();
                result = LoadPrinterData(printer, record.get(), context);
                if (result) std::memcpy(buffer, record.get(), kPrinterDataBytes);
                (void)CloseModelContext(context);
            }
        }
    } catch (...) {
        result = FALSE;
    }
    ReleaseResourceModule();
    TraceExit(u"GetUpgradedPrinterData RetValue = %d", result);
    return result;
}
