// Per-user fax lists in the registry. The values are the user's own but any program
// of theirs may change them, so every reader takes the type and length it expects and
// nothing else; every writer puts a list down in one transaction.
#include "settings/items/item_ids.h"
#include "ui/fax/fax_store.h"

#include <cstring>
#include <memory>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/user_settings.h"

namespace kelv::ui {
namespace {

// Tested first in GetFaxCardKind: a model with this bit has card kind 1 whatever the card setting
// says.
constexpr settings::CapabilityId kCardOneCapability = settings::CapabilityBit(41);

// Pads on the left with spaces, not zeros: 3 at width 2 gives " 3", 10 gives "10", and width 0
// never pads.
std::u16string Decimal(int n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return std::u16string(s.begin(), s.end());
}

// A key opened for reading; closed with the object.
struct Key {
    HKEY key = nullptr;
    ~Key() {
        if (key != nullptr) RegCloseKey(key);
    }
};

// One registry transaction over one or two keys.
class Transaction {
  public:
    Transaction() : handle_(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
    // The keys are closed before the transaction. Closing the handle without a commit rolls the
    // work back, which is how a write that gives up part way leaves the registry as it was.
    ~Transaction() {
        for (HKEY k : keys_) RegCloseKey(k);
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    }
    // Creates the key if it is missing, as part of the transaction. The returned key belongs to
    // this object and must not be closed by the caller; null also stands for a transaction that
    // could not be created.
    HKEY Open(const std::u16string& path) {
        if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) return nullptr;
        HKEY key = nullptr;
        if (RegCreateKeyTransactedW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr, handle_, nullptr) != ERROR_SUCCESS)
            return nullptr;
        keys_.push_back(key);
        return key;
    }
    bool Commit() { return CommitTransaction(handle_) != FALSE; }

  private:
    HANDLE handle_;
    std::vector<HKEY> keys_;
};

// Runs one write in a fresh transaction until it commits. A conflict means another
// process's writer changed what this one found (a number it found missing is there
// now): it starts again on what is stored, so no list is left half of each.
template <typename Write>
BOOL WriteInTransaction(Write write) {
    // Bounds the retries, so a store that other processes keep changing ends in FALSE instead of
    // an endless loop.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each attempt needs its own transaction, because one whose commit failed cannot be used
        // again. The write must therefore open its keys through t every time.
        Transaction t;
        if (!write(t)) return FALSE;
        if (t.Commit()) return TRUE;
        // The error is read while t still exists, before its destructor closes handles and may
        // change it. Only a conflict is worth another attempt.
        if (GetLastError() != static_cast<DWORD>(ERROR_TRANSACTIONAL_CONFLICT)) return FALSE;
    }
    return FALSE;
}

// A null text is stored as an empty one. The byte count includes the terminator, so "Ada" is
// written as 8 bytes.
bool SetText(HKEY key, const std::u16string& name, const WCHAR* text) {
    const std::u16string t = text != nullptr ? text : u"";
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                          static_cast<DWORD>((t.size() + 1) * 2)) == ERROR_SUCCESS;
}

// Deletes the numbers after `count` up to 10, stopping at the first that is not there.
void DeleteAfter(HKEY key, int count, std::u16string (*name)(int)) {
    for (int j = count + 1; j <= kMaxListNumber; ++j)
        if (RegDeleteValueW(key, name(j).c_str()) != ERROR_SUCCESS) break;
}

}  // namespace

// Succeeds only for a REG_SZ value that fits the buffer together with its terminator. A value that
// is missing, of another type or too long gives false and a cleared buffer, so no partial text
// reaches the caller.
bool ReadRegistryText(HKEY key, const WCHAR* name, WCHAR* buffer, DWORD buffer_bytes) {
    if (buffer == nullptr || buffer_bytes < 2) return false;
    DWORD type = 0;
    DWORD size = buffer_bytes;
    std::memset(buffer, 0, buffer_bytes);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        std::memset(buffer, 0, buffer_bytes);
        return false;
    }
    // Registry text need not be ended, and its size may be odd. In an 82-byte buffer, 80 bytes
    // without a terminator are 40 units and get one at index 40; 82 such bytes fill all 41 units
    // and are refused.
    const DWORD units = size / 2;
    const DWORD capacity = buffer_bytes / 2;
    for (DWORD i = 0; i < units; ++i)
        if (buffer[i] == 0) return true;
    // Not ended: ended here when there is room for the terminator.
    if (units < capacity) {
        // The buffer was zeroed before the read, but an odd last byte would still sit in this
        // unit, so it is overwritten.
        buffer[units] = 0;
        return true;
    }
    std::memset(buffer, 0, buffer_bytes);
    return false;
}

namespace {

// A sender's name up to its terminator (or its field's end).
std::u16string_view NameOf(const FaxSenderRecord& r) {
    // The view is limited to the field's 41 units. When there is no terminator, find gives npos
    // and the whole field is the name.
    const std::u16string_view v(r.SenderName, 41);
    return v.substr(0, v.find(u'\0'));
}

}  // namespace

std::u16string NumberedValueName(const WCHAR* prefix, int number) {
    return std::u16string(prefix != nullptr ? prefix : u"") + Decimal(number, 0);
}

// Numbers below 10 carry a leading space, so entry 1 is the prefix followed by " 1". Readers and
// writers must both build the name here, or they would miss each other's values.
std::u16string HistoryValueName(int number) {
    return std::u16string(kHistoryPrefix) + Decimal(number, 2);
}

// Reads from number 1 and stops at the first value that is missing or refused, so the result is
// the length of the unbroken run. Each buffer must hold buffer_bytes.
int ReadNumberedValues(const WCHAR* key_path, const WCHAR* prefix, WCHAR* const* buffers, DWORD buffer_bytes,
                       int count) {
    if (key_path == nullptr || prefix == nullptr || buffers == nullptr) return 0;
    Key k;
    if (RegOpenKeyW(HKEY_CURRENT_USER, key_path, &k.key) != ERROR_SUCCESS) return 0;
    int n = 0;
    while (n < count && ReadRegistryText(k.key, NumberedValueName(prefix, n + 1).c_str(), buffers[n], buffer_bytes))
        ++n;
    return n;
}

BOOL WriteNumberedValues(const WCHAR* key_path, const WCHAR* prefix, const WCHAR* const* texts, int count) {
    // In a protected-mode process nothing is written, yet the caller is told TRUE, even before the
    // arguments are checked.
    if (settings::IsIeProtectedModeProcess()) return TRUE;
    if (key_path == nullptr || prefix == nullptr || (texts == nullptr && count > 0) || count < 0)
        return FALSE;
    return WriteInTransaction([&](Transaction& t) {
        HKEY key = t.Open(key_path);
        if (key == nullptr) return false;
        for (int j = 1; j <= count; ++j)
            if (!SetText(key, NumberedValueName(prefix, j), texts[j - 1])) return false;
        // Readers count up to the first gap, so a number left from a longer list would come back
        // as an entry. After two texts are written, 3 must go.
        for (int j = count + 1; j <= kMaxListNumber; ++j)
            if (RegDeleteValueW(key, NumberedValueName(prefix, j).c_str()) != ERROR_SUCCESS) break;
        return true;
    });
}

// Joins two lists. The key itself holds short records, which decide how many senders there are and
// their order; the key with "2" appended holds full records, which add the sixth field and the
// confirmed state. They are paired by name, not by number.
int ReadSenderRecords(const WCHAR* key_path, const WCHAR* prefix, FaxSenderRecord* records, int count) {
    if (key_path == nullptr || prefix == nullptr || records == nullptr || count < 0 || count > kMaxSenders)
        return 0;
    Key k1;
    if (RegOpenKeyW(HKEY_CURRENT_USER, key_path, &k1.key) != ERROR_SUCCESS) return 0;
    std::vector<FaxSenderRecord> shorts(static_cast<size_t>(count));
    int n = 0;
    for (; n < count; ++n) {
        FaxSenderRecord& s = shorts[static_cast<size_t>(n)];
        std::memset(&s, 0, sizeof s);
        DWORD type = 0;
        // A longer value does not fit and ends the list here, while a shorter one leaves the rest
        // of the record zero.
        DWORD size = kSenderShortBytes;
        if (RegQueryValueExW(k1.key, NumberedValueName(prefix, n + 1).c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&s), &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            break;
    }
    std::vector<FaxSenderRecord> fulls(static_cast<size_t>(count));
    std::memset(fulls.data(), 0, fulls.size() * sizeof(FaxSenderRecord));
    Key k2;
    const std::u16string full_path = std::u16string(key_path) + u"2";
    // The second key may be absent: the senders are still returned, with an empty sixth field and
    // confirmed.
    if (RegOpenKeyW(HKEY_CURRENT_USER, full_path.c_str(), &k2.key) == ERROR_SUCCESS) {
        for (int j = 0; j < count; ++j) {
            const std::u16string name = NumberedValueName(prefix, j + 1);
            DWORD type = 0;
            DWORD size = 0;
            // A gap is skipped here, unlike in the short list, because these records are found by
            // name and their numbers do not matter.
            if (RegQueryValueExW(k2.key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                continue;
            if (type != REG_BINARY || size == 0) continue;  // an empty value holds no sender
            std::vector<BYTE> whole(size);
            if (RegQueryValueExW(k2.key, name.c_str(), nullptr, &type, whole.data(), &size) != ERROR_SUCCESS)
                break;
            // The value was read at its own size, so a longer one is cut to the record and a
            // shorter one leaves zeros behind it.
            std::memcpy(&fulls[static_cast<size_t>(j)], whole.data(),
                        std::min<size_t>(size, sizeof(FaxSenderRecord)));
        }
    }
    for (int k = 0; k < n; ++k) {
        FaxSenderRecord& out = records[k];
        const FaxSenderRecord& s = shorts[static_cast<size_t>(k)];
        std::memset(&out, 0, sizeof out);
        std::memcpy(&out, &s, kSenderShortBytes);
        out.SenderName[40] = 0;
        out.SenderField2[40] = 0;
        out.SenderField3[208] = 0;
        out.SenderField4[30] = 0;
        out.SenderField5[30] = 0;
        // The starting state, kept by a sender that has no full record or whose sixth field is
        // empty.
        out.Confirmed = 1;
        // The search goes on after a match. If several full records share the name, the last one
        // supplies the sixth field, but a 0 in Confirmed from an earlier one stays.
        for (const FaxSenderRecord& f : fulls) {
            if (NameOf(f) != NameOf(s)) continue;
            std::memcpy(out.SenderField6, f.SenderField6, sizeof out.SenderField6);
            out.SenderField6[128] = 0;
            // A filled sixth field needs confirming when the short part was changed apart from the
            // full record, or when the full record says so. If the short record has Ada at "Docks"
            // and the full one has Ada at "Port" with a sixth field, the result has "Docks", that
            // sixth field and Confirmed 0.
            if (out.SenderField6[0] != 0 && (std::memcmp(&f, &s, kSenderShortBytes) != 0 || f.Confirmed == 0))
                out.Confirmed = 0;
        }
    }
    return n;
}

BOOL WriteSenderRecords(const WCHAR* key_path, const WCHAR* prefix, const FaxSenderRecord* records,
                        int count) {
    if (settings::IsIeProtectedModeProcess()) return TRUE;
    if (key_path == nullptr || prefix == nullptr || (records == nullptr && count > 0) || count < 0 ||
        count > kMaxSenders)
        return FALSE;
    return WriteInTransaction([&](Transaction& t) {
        HKEY k1 = t.Open(key_path);
        // Both keys share one transaction, so the two lists change together or not at all.
        HKEY k2 = t.Open(std::u16string(key_path) + u"2");
        if (k1 == nullptr || k2 == nullptr) return false;
        for (int j = 1; j <= count; ++j) {
            const std::u16string name = NumberedValueName(prefix, j);
            // The short value is the leading part of the same bytes as the full one. Equal leading
            // bytes are what lets a later read keep the sender confirmed.
            const BYTE* bytes = reinterpret_cast<const BYTE*>(&records[j - 1]);
            if (RegSetValueExW(k1, name.c_str(), 0, REG_BINARY, bytes, kSenderShortBytes) != ERROR_SUCCESS ||
                RegSetValueExW(k2, name.c_str(), 0, REG_BINARY, bytes, sizeof(FaxSenderRecord)) != ERROR_SUCCESS)
                return false;
        }
        for (int j = count + 1; j <= kMaxListNumber; ++j) {
            const std::u16string name = NumberedValueName(prefix, j);
            // Both deletes must run for every number, so their results are held apart. The lists
            // can differ in length: a number present only under the second key still has to go,
            // and the loop ends once neither key has it.
            const bool a = RegDeleteValueW(k1, name.c_str()) == ERROR_SUCCESS;
            const bool b = RegDeleteValueW(k2, name.c_str()) == ERROR_SUCCESS;
            if (!a && !b) break;
        }
        return true;
    });
}

// Each buffer must hold kHistoryEntryBytes. Reading stops at the first missing or refused entry.
int ReadAddressHistoryValues(const WCHAR* key_path, WCHAR* const* buffers, int count) {
    if (key_path == nullptr || buffers == nullptr) return 0;
    Key k;
    if (RegOpenKeyW(HKEY_CURRENT_USER, key_path, &k.key) != ERROR_SUCCESS) return 0;
    int n = 0;
    while (n < count && ReadRegistryText(k.key, HistoryValueName(n + 1).c_str(), buffers[n], kHistoryEntryBytes))
        ++n;
    return n;
}

BOOL WriteAddressHistoryValues(const WCHAR* key_path, const WCHAR* const* texts, int count,
                               DWORD use_history) {
    if (settings::IsIeProtectedModeProcess()) return TRUE;
    if (key_path == nullptr || (texts == nullptr && count > 0) || count < 0 || count > kMaxListNumber)
        return FALSE;
    return WriteInTransaction([&](Transaction& t) {
        HKEY key = t.Open(key_path);
        if (key == nullptr) return false;
        for (int j = 1; j <= count; ++j)
            if (!SetText(key, HistoryValueName(j), texts[j - 1])) return false;
        DeleteAfter(key, count, &HistoryValueName);
        // The switch is written in the same transaction as the entries, so the two cannot disagree
        // after a failure.
        return RegSetValueExW(key, kHistorySwitch, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&use_history),
                              sizeof use_history) == ERROR_SUCCESS;
    });
}

// FALSE means null arguments or a key that cannot be opened. With the key open, a switch that is
// missing or of the wrong type or size reads as 0 and the result is TRUE.
BOOL ReadUseAddressHistory(const WCHAR* key_path, DWORD* out) {
    if (key_path == nullptr || out == nullptr) return FALSE;
    Key k;
    if (RegOpenKeyW(HKEY_CURRENT_USER, key_path, &k.key) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(k.key, kHistorySwitch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        value = 0;
    *out = value;
    return TRUE;
}

// Setting values 0, 1 and 2 give kinds 3, 2 and 0. On FALSE, out is not changed.
BOOL GetFaxCardKind(const settings::ModelCapabilities* caps, settings::DriverDevmode* devmode,
                    settings::PrinterData* printer_data, uint16_t* out) {
    if (out == nullptr || devmode == nullptr) return FALSE;
    if (caps != nullptr && settings::TestCapabilityBit(caps, kCardOneCapability)) {
        *out = 1;
        return TRUE;
    }
    LONG v = 0;
    if (!settings::ReadItemNumber(settings::kItemFaxCardType, devmode, printer_data, &v)) return FALSE;
    // Setting 4369 values 0, 1 and 2 as card kinds.
    constexpr uint16_t kKindOf[3] = {3, 2, 0};
    // Checked before the value is used as an index into the three kinds.
    if (v < 0 || v > 2) return FALSE;
    *out = kKindOf[v];
    return TRUE;
}

// The path joins the model's registry key, the printer's 16-byte id and the history sub-key. On
// FALSE, out may already hold a path, so the result must be checked before it is used.
BOOL BuildAddressHistoryKey(HANDLE printer, settings::ModelReader* reader, std::u16string* out) {
    if (printer == nullptr || reader == nullptr || out == nullptr) return FALSE;
    std::u16string base;
    if (settings::GetModelRegistryKey(reader, 1, &base) != settings::kModelOk) return FALSE;
    BYTE id[16] = {};
    if (!settings::EnsurePrnId(printer, id)) return FALSE;
    // One unit more than the size passed on, and zeroed, so the text stays ended.
    WCHAR path[settings::kPerUserPathUnits + 1] = {};
    if (!settings::BuildPerUserKeyPath(base.c_str(), id, kHistorySubKey, path, settings::kPerUserPathUnits))
        return FALSE;
    *out = path;
    // A path without its sub-key would be the printer's own key.
    return out->ends_with(kHistorySubKey) ? TRUE : FALSE;
}

BOOL LoadAddressHistorySwitch(const WCHAR* key_path, settings::DriverDevmode* devmode,
                              settings::PrinterData* printer_data) {
    if (key_path == nullptr || devmode == nullptr) return FALSE;
    DWORD stored = 0;
    // With no stored key the setting in the devmode stays as it is, and that counts as success.
    if (!ReadUseAddressHistory(key_path, &stored)) return TRUE;
    // The setting takes only on or off, so a stored 7, for example, is traced and then treated as
    // 0.
    if (stored > 1) {
        settings::TracePrint(u"fax address history: switch value %u is neither 0 nor 1; the history is off",
                             static_cast<unsigned>(stored));
        stored = 0;
    }
    return settings::SetItemValueDirect(devmode, printer_data, settings::kItemFaxNumberHistory,
                                        settings::kTypeOnOff, 4, stored) == settings::kItemDone
               ? TRUE
               : FALSE;
}

// Returns -1 for null arguments, otherwise the number of entries read, which is 0 when the key
// does not exist.
int LoadAddressHistory(const WCHAR* key_path, std::vector<std::u16string>* out) {
    if (key_path == nullptr || out == nullptr) return -1;
    std::vector<std::vector<WCHAR>> space(kMaxListNumber, std::vector<WCHAR>(kHistoryEntryBytes / 2));
    WCHAR* buffers[kMaxListNumber];
    // These point into space, which must not be resized while they are in use.
    for (int i = 0; i < kMaxListNumber; ++i) buffers[i] = space[static_cast<size_t>(i)].data();
    const int n = ReadAddressHistoryValues(key_path, buffers, kMaxListNumber);
    out->clear();
    for (int i = 0; i < n; ++i) out->emplace_back(buffers[i]);
    return n;
}

BOOL SaveAddressHistory(const WCHAR* key_path, const std::vector<std::u16string>& entries,
                        settings::DriverDevmode* devmode, settings::PrinterData* printer_data) {
    if (key_path == nullptr || devmode == nullptr) return FALSE;
    LONG on = 0;
    if (!settings::ReadItemNumber(settings::kItemFaxNumberHistory, devmode, printer_data, &on)) return FALSE;
    std::vector<std::u16string> kept;
    // With the history off, kept stays empty, so the write below deletes the stored entries as
    // well as storing the switch as 0. With it on, the first entries are kept up to the list's
    // limit, each cut to leave room for its terminator, without which it could not be read back.
    if (on != 0)
        for (size_t i = 0; i < entries.size() && kept.size() < kMaxListNumber; ++i)
            kept.push_back(entries[i].substr(0, kHistoryEntryBytes / 2 - 1));
    std::vector<const WCHAR*> texts;
    // Pointers are taken only once kept is complete, since adding to it could move the strings.
    for (const auto& e : kept) texts.push_back(e.c_str());
    (void)WriteAddressHistoryValues(key_path, texts.data(), static_cast<int>(texts.size()), on != 0 ? 1 : 0);
    // The result does not depend on the registry write; FALSE comes only from null arguments or an
    // unreadable history setting.
    return TRUE;
}

}  // namespace kelv::ui
