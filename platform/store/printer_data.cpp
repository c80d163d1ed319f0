// Printer data: named values under keys of a printer ("PrinterDriverData" for the
// plain forms), with the registry's types and size rules. Hard parts: answers of
// short buffers and size queries, and reads that stay whole while another process
// rewrites the same value.
#include "platform/store_generation.h"
#include "store/spooler_internal.h"

namespace kelv::platform::store {
namespace {

constexpr const char16_t* kDriverDataKey = u"PrinterDriverData";

// A key path of printer data: one or more names of at most 255 characters.
DWORD CheckKey(std::u16string_view key) {
    if (key.empty()) return ERROR_INVALID_PARAMETER;
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = std::min(key.find(u'\\', pos), key.size());
        if (end - pos == 0 || end - pos > KELV_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

// The printer of a handle for printer data, or a code.
DWORD DataHandle(HANDLE printer, std::shared_ptr<PrinterHandle>* out) {
    *out = LookupPrinter(printer);
    if (!*out || !(*out)->printer) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

// ERROR_INVALID_HANDLE when the handle's printer was deleted, else `otherwise`.
DWORD GoneOr(PrinterHandle& h, DWORD otherwise) {
    bool exists = false;
    if (DWORD code = PrinterExists(*h.db, h.printer, &exists); code != ERROR_SUCCESS) return code;
    return exists ? otherwise : ERROR_INVALID_HANDLE;
}

// Printer data a user keeps apart from the printer's own: the fax send list (its size
// value, pieces and recovery value) holds the user's own recipients.
bool IsUsersOwnValue(std::u16string_view key_fold, std::u16string_view fold) {
    return key_fold == u"printerdriverdata" && fold.starts_with(u"faxsendlist");
}

// The value a save keeps the blob in until it is done.
bool IsRecoveryValue(std::u16string_view fold) {
    return fold.ends_with(u"recovery");
}

struct DataRead {
    bool printer = false;  // the printer exists
    bool found = false;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// A key of a printer is held whole only up to these: a print reads a few dozen values
// of some 10 KB under "PrinterDriverData".
constexpr size_t kHeldValues = 256;
constexpr size_t kHeldBytes = 256u << 10;
constexpr size_t kHeldKeys = 16;

// One value of the machine's part (`own`: of the user's part), read with the printer's
// existence in one statement. The caller holds the mutex.
DWORD ReadValue(Database& db, int64_t printer, const std::u16string& key_fold, const std::u16string& fold,
                bool own, DataRead* out) {
    Stmt s(db, own ? "SELECT d.type, d.data FROM printers p LEFT JOIN user_pdata d ON d.printer = p.id AND "
                     "d.key_fold = ?2 AND d.fold = ?3 WHERE p.id = ?1"
                   : "SELECT d.type, d.data FROM printers p LEFT JOIN pdata d ON d.printer = p.id AND "
                     "d.key_fold = ?2 AND d.fold = ?3 WHERE p.id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, printer);
    s.Bind(2, key_fold);
    s.Bind(3, fold);
    int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_SUCCESS;
    if (rc != SQLITE_ROW) return WinError(rc, false);
    out->printer = true;
    if (s.IsNull(0)) return ERROR_SUCCESS;
    out->found = true;
    out->type = static_cast<DWORD>(s.Int(0));
    size_t n = 0;
    const uint8_t* bytes = s.Blob(1, &n);
    out->data.assign(bytes, bytes + n);
    return ERROR_SUCCESS;
}

// Every value of a printer's key, read with the printer's existence in one statement;
// false in *whole when the key holds more than is kept. The caller holds the mutex.
DWORD ReadKey(Database& db, int64_t printer, const std::u16string& key_fold, Database::HeldKey* out,
              bool* whole) {
    Stmt s(db, "SELECT d.fold, d.type, d.data FROM printers p LEFT JOIN pdata d ON d.printer = p.id AND "
               "d.key_fold = ?2 WHERE p.id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, printer);
    s.Bind(2, key_fold);
    *whole = true;
    size_t bytes = 0;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        out->printer = true;
        if (s.IsNull(0)) continue;
        size_t n = 0;
        const uint8_t* data = s.Blob(2, &n);
        bytes += n;
        if (out->values.size() >= kHeldValues || bytes > kHeldBytes) {
            *whole = false;
            return ERROR_SUCCESS;
        }
        out->values[s.Text(0)] =
            Database::HeldValue{static_cast<DWORD>(s.Int(1)), std::vector<uint8_t>(data, data + n)};
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// The value as ReadValue reads it, from this process's last read of the printer's key
// while no process has committed anything to the store since: a print reads the same
// few dozen values many times, each once in each of its modules.
DWORD ReadValueHeld(Database& db, int64_t printer, const std::u16string& key_fold, const std::u16string& fold,
                    bool own, DataRead* out) {
    if (own) return ReadValue(db, printer, key_fold, fold, own, out);
    const HeldRead read(db);
    if (!read.marked()) return ReadValue(db, printer, key_fold, fold, own, out);
    auto answer = [&](const Database::HeldKey& key) {
        out->printer = key.printer;
        const auto value = key.values.find(fold);
        out->found = value != key.values.end();
        if (out->found) {
            out->type = value->second.type;
            out->data = value->second.data;
        }
        return ERROR_SUCCESS;
    };
    auto id = std::make_pair(printer, key_fold);
    if (auto held = db.held_keys.find(id); held != db.held_keys.end()) return answer(held->second);
    Database::HeldKey key;
    bool whole = false;
    if (DWORD code = ReadKey(db, printer, key_fold, &key, &whole); code != ERROR_SUCCESS) return code;
    if (!whole) return ReadValue(db, printer, key_fold, fold, own, out);
    answer(key);
    if (read.Holdable()) Hold(db.held_keys, std::move(id), std::move(key), kHeldKeys);
    return ERROR_SUCCESS;
}

DWORD GetData(HANDLE printer, std::u16string_view key, std::u16string_view name, LPDWORD type, LPBYTE data,
              DWORD size, LPDWORD needed) {
    std::shared_ptr<PrinterHandle> h;
    if (DWORD code = DataHandle(printer, &h); code != ERROR_SUCCESS) return code;
    if (!needed) return ERROR_INVALID_PARAMETER;
    if (!data && size) return ERROR_INVALID_USER_BUFFER;
    if (DWORD code = CheckKey(key); code != ERROR_SUCCESS) return code;
    if (name.size() > KELV_REG_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
    std::u16string key_fold = FoldName(key);
    std::u16string fold = FoldName(name);
    Database& db = *h->db;
    std::lock_guard lock(db.mutex);
    DataRead value;
    const bool own = db.split() && IsUsersOwnValue(key_fold, fold);
    const auto pending = db.split() ? db.pending_data.find({h->printer, key_fold, fold}) : db.pending_data.end();
    // One statement (one read of the file) tells a missing value from a deleted printer.
    if (DWORD code = ReadValueHeld(db, h->printer, key_fold, fold, own, &value); code != ERROR_SUCCESS)
        return code;
    if (!value.printer) return ERROR_INVALID_HANDLE;
    if (pending != db.pending_data.end()) {
        value.found = pending->second.has_value();
        if (value.found) {
            value.type = pending->second->type;
            value.data = pending->second->data;
        }
    }
    if (!value.found) return ERROR_FILE_NOT_FOUND;
    const size_t n = value.data.size();
    if (type) *type = value.type;
    *needed = static_cast<DWORD>(n);
    if (size < n) return ERROR_MORE_DATA;
    if (n) std::memcpy(data, value.data.data(), n);
    return ERROR_SUCCESS;
}

// A user's write of the printer's own data, kept in the machine's part: the root's owner
// alone changes it. A write that leaves it as it is stored changes nothing and succeeds,
// as do the steps of such a save (taking a value away to write it back the same, keeping
// a recovery value): this process alone sees them until they are undone. The caller
// holds the mutex.
DWORD SetMachineValueAsUser(Database& db, int64_t printer, const std::u16string& key_fold,
                            const std::u16string& fold, DWORD type, const BYTE* data, DWORD size) {
    DataRead stored;
    if (DWORD code = ReadValue(db, printer, key_fold, fold, false, &stored); code != ERROR_SUCCESS) return code;
    if (!stored.printer) return ERROR_INVALID_HANDLE;
    const auto key = std::make_tuple(printer, key_fold, fold);
    if (IsRecoveryValue(fold) && !stored.found) {
        db.pending_data[key] = Database::PendingData{type, std::vector<uint8_t>(data, data + size)};
        return ERROR_SUCCESS;
    }
    const bool same = stored.found && stored.type == type && stored.data.size() == size &&
                      (size == 0 || std::memcmp(stored.data.data(), data, size) == 0);
    if (!same) return ERROR_ACCESS_DENIED;
    db.pending_data.erase(key);
    return ERROR_SUCCESS;
}

DWORD DeleteMachineValueAsUser(Database& db, int64_t printer, const std::u16string& key_fold,
                               const std::u16string& fold) {
    DataRead stored;
    if (DWORD code = ReadValue(db, printer, key_fold, fold, false, &stored); code != ERROR_SUCCESS) return code;
    if (!stored.printer) return ERROR_INVALID_HANDLE;
    const auto key = std::make_tuple(printer, key_fold, fold);
    const auto pending = db.pending_data.find(key);
    if (pending != db.pending_data.end()) {
        const bool was = pending->second.has_value();
        if (was) db.pending_data.erase(pending);
        return was ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    if (!stored.found) return ERROR_FILE_NOT_FOUND;
    // A recovery value in the store is the owner's save cut short: the owner finishes it.
    if (IsRecoveryValue(fold)) return ERROR_ACCESS_DENIED;
    db.pending_data[key] = std::nullopt;
    return ERROR_SUCCESS;
}

DWORD SetData(HANDLE printer, std::u16string_view key, std::u16string_view name, DWORD type, LPBYTE data,
              DWORD size) {
    std::shared_ptr<PrinterHandle> h;
    if (DWORD code = DataHandle(printer, &h); code != ERROR_SUCCESS) return code;
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    if (DWORD code = CheckKey(key); code != ERROR_SUCCESS) return code;
    if (name.size() > KELV_REG_MAX_VALUE_NAME) return ERROR_FILENAME_EXCED_RANGE;
    if (!data && size) return ERROR_INVALID_USER_BUFFER;
    if (type == REG_DWORD && size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    std::u16string key_fold = FoldName(key);
    std::u16string fold = FoldName(name);
    Database& db = *h->db;
    std::lock_guard lock(db.mutex);
    const bool own = db.split() && IsUsersOwnValue(key_fold, fold);
    if (db.split() && !own) return SetMachineValueAsUser(db, h->printer, key_fold, fold, type, data, size);
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    if (DWORD code = GoneOr(*h, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
    Stmt s(db, own ? "INSERT INTO user_pdata(printer, key, key_fold, name, fold, type, data) VALUES(?1, ?2, ?3, "
                     "?4, ?5, ?6, ?7) ON CONFLICT(printer, key_fold, fold) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data"
                   : "INSERT INTO pdata(printer, key, key_fold, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, "
                     "?5, ?6, ?7) ON CONFLICT(printer, key_fold, fold) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, h->printer);
    s.Bind(2, key);
    s.Bind(3, key_fold);
    s.Bind(4, name);
    s.Bind(5, fold);
    s.Bind(6, static_cast<int64_t>(type));
    s.BindBlob(7, data, size);
    if (int rc = s.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    return tx.Commit();
}

DWORD DeleteData(HANDLE printer, std::u16string_view key, std::u16string_view name) {
    std::shared_ptr<PrinterHandle> h;
    if (DWORD code = DataHandle(printer, &h); code != ERROR_SUCCESS) return code;
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    if (DWORD code = CheckKey(key); code != ERROR_SUCCESS) return code;
    if (name.size() > KELV_REG_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    std::u16string key_fold = FoldName(key);
    std::u16string fold = FoldName(name);
    Database& db = *h->db;
    std::lock_guard lock(db.mutex);
    const bool own = db.split() && IsUsersOwnValue(key_fold, fold);
    if (db.split() && !own) return DeleteMachineValueAsUser(db, h->printer, key_fold, fold);
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    Stmt s(db, own ? "DELETE FROM user_pdata WHERE printer = ?1 AND key_fold = ?2 AND fold = ?3"
                   : "DELETE FROM pdata WHERE printer = ?1 AND key_fold = ?2 AND fold = ?3");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, h->printer);
    s.Bind(2, key_fold);
    s.Bind(3, fold);
    if (int rc = s.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    if (sqlite3_changes(db.handle()) == 0) return GoneOr(*h, ERROR_FILE_NOT_FOUND);
    return tx.Commit();
}

}  // namespace
}  // namespace kelv::platform::store

using namespace kelv::platform;
using namespace kelv::platform::store;

WINBASEAPI DWORD WINAPI GetPrinterDataW(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size,
                                        LPDWORD needed) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> DWORD {
        return GetData(printer, kDriverDataKey, View(name), type, data, size, needed);
    });
}

WINBASEAPI DWORD WINAPI SetPrinterDataW(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> DWORD { return SetData(printer, kDriverDataKey, View(name), type, data, size); });
}

WINBASEAPI DWORD WINAPI DeletePrinterDataW(HANDLE printer, LPWSTR name) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> DWORD { return DeleteData(printer, kDriverDataKey, View(name)); });
}

WINBASEAPI DWORD WINAPI GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name, LPDWORD type,
                                          LPBYTE data, DWORD size, LPDWORD needed) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> DWORD {
        return GetData(printer, View(key), View(name), type, data, size, needed);
    });
}

WINBASEAPI DWORD WINAPI SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name, DWORD type, LPBYTE data,
                                          DWORD size) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> DWORD { return SetData(printer, View(key), View(name), type, data, size); });
}

WINBASEAPI DWORD WINAPI DeletePrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> DWORD { return DeleteData(printer, View(key), View(name)); });
}

// Index enumeration of the "PrinterDriverData" values in the order they were first
// set. With both buffer sizes zero it answers the largest name and data sizes.
WINBASEAPI DWORD WINAPI EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR name, DWORD name_size,
                                         LPDWORD name_needed, LPDWORD type, LPBYTE data, DWORD data_size,
                                         LPDWORD data_needed) {
    return Guarded(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> DWORD {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = DataHandle(printer, &h); code != ERROR_SUCCESS) return code;
        if (!name_needed || !data_needed) return ERROR_INVALID_PARAMETER;
        if ((!name && name_size) || (!data && data_size)) return ERROR_INVALID_USER_BUFFER;
        std::u16string key_fold = FoldName(kDriverDataKey);
        std::lock_guard lock(h->db->mutex);
        if (name_size == 0 && data_size == 0) {
            // A user's own values follow the printer's (of which the owner's own are not
            // the user's to see).
            Stmt s(*h->db, h->db->split()
                               ? "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                                 "coalesce(max(length(data)), 0) FROM (SELECT name, data FROM pdata WHERE "
                                 "printer = ?1 AND key_fold = ?2 AND NOT (key_fold = 'printerdriverdata' AND fold "
                                 "GLOB 'faxsendlist*') UNION ALL SELECT name, data FROM user_pdata WHERE printer "
                                 "= ?1 AND key_fold = ?2)"
                               : "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                                 "coalesce(max(length(data)), 0) "
                                 "FROM pdata WHERE printer = ?1 AND key_fold = ?2");
            if (!s.ok()) return s.prepare_error();
            s.Bind(1, h->printer);
            s.Bind(2, key_fold);
            if (int rc = s.Step(); rc != SQLITE_ROW) return WinError(rc, false);
            if (s.Int(0) <= index) return GoneOr(*h, ERROR_NO_MORE_ITEMS);
            *name_needed = static_cast<DWORD>(s.Int(1) + 2);  // bytes, with the NUL
            *data_needed = static_cast<DWORD>(s.Int(2));
            return ERROR_SUCCESS;
        }
        Stmt s(*h->db, h->db->split()
                           ? "SELECT name, type, data FROM (SELECT 0 AS part, id, name, type, data FROM pdata "
                             "WHERE printer = ?1 AND key_fold = ?2 AND NOT (key_fold = 'printerdriverdata' AND "
                             "fold GLOB 'faxsendlist*') UNION ALL SELECT 1, id, name, type, data FROM user_pdata "
                             "WHERE printer = ?1 AND key_fold = ?2) ORDER BY part, id LIMIT 1 OFFSET ?3"
                           : "SELECT name, type, data FROM pdata WHERE printer = ?1 AND key_fold = ?2 ORDER BY "
                             "id LIMIT 1 OFFSET ?3");
        if (!s.ok()) return s.prepare_error();
        s.Bind(1, h->printer);
        s.Bind(2, key_fold);
        s.Bind(3, static_cast<int64_t>(index));
        int rc = s.Step();
        if (rc == SQLITE_DONE) return GoneOr(*h, ERROR_NO_MORE_ITEMS);
        if (rc != SQLITE_ROW) return WinError(rc, false);
        std::u16string value_name = s.Text(0);
        size_t n = 0;
        const uint8_t* bytes = s.Blob(2, &n);
        *name_needed = static_cast<DWORD>((value_name.size() + 1) * 2);
        *data_needed = static_cast<DWORD>(n);
        if (name_size < *name_needed || data_size < n) return ERROR_MORE_DATA;
        std::memcpy(name, value_name.data(), value_name.size() * 2);
        name[value_name.size()] = 0;
        if (n) std::memcpy(data, bytes, n);
        if (type) *type = static_cast<DWORD>(s.Int(1));
        return ERROR_SUCCESS;
    });
}

BOOL kelv::platform::GetPrinterStoreGeneration(HANDLE printer, ULONGLONG* generation) {
    return Guarded(FALSE, true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h = LookupPrinter(printer);
        if (!h) return FALSE;
        if (!generation) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::lock_guard lock(h->db->mutex);
        // Asked at every page: answered from the last read while nothing was committed.
        const HeldRead read(*h->db);
        if (read.marked()) {
            if (h->db->held_generation) {
                *generation = *h->db->held_generation;
                return TRUE;
            }
        }
        // A user's own part counts its changes apart from the machine's.
        Stmt s(*h->db, h->db->split() ? "SELECT (SELECT value FROM main.generation WHERE id = 1) + "
                                        "(SELECT value FROM sys.generation WHERE id = 1)"
                                      : "SELECT value FROM generation WHERE id = 1");
        if (!s.ok()) {
            SetLastError(s.prepare_error());
            return FALSE;
        }
        if (int rc = s.Step(); rc != SQLITE_ROW) {
            SetLastError(rc == SQLITE_DONE ? ERROR_BADDB : WinError(rc, false));
            return FALSE;
        }
        *generation = static_cast<ULONGLONG>(s.Int(0));
        if (read.Holdable()) h->db->held_generation = *generation;
        return TRUE;
    });
}
