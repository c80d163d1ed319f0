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
    std::lock_guard lock(h->db->mutex);
    // One statement (one read of the file) tells a missing value from a deleted printer.
    Stmt s(*h->db,
           "SELECT d.type, d.data FROM printers p LEFT JOIN pdata d ON d.printer = p.id AND d.key_fold = ?2 "
           "AND d.fold = ?3 WHERE p.id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, h->printer);
    s.Bind(2, key_fold);
    s.Bind(3, fold);
    int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_INVALID_HANDLE;
    if (rc != SQLITE_ROW) return WinError(rc, false);
    if (s.IsNull(0)) return ERROR_FILE_NOT_FOUND;
    size_t n = 0;
    const uint8_t* bytes = s.Blob(1, &n);
    if (type) *type = static_cast<DWORD>(s.Int(0));
    *needed = static_cast<DWORD>(n);
    if (size < n) return ERROR_MORE_DATA;
    if (n) std::memcpy(data, bytes, n);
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
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    if (DWORD code = GoneOr(*h, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
    Stmt s(db,
           "INSERT INTO pdata(printer, key, key_fold, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
           "?7) "
           "ON CONFLICT(printer, key_fold, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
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
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    Stmt s(db, "DELETE FROM pdata WHERE printer = ?1 AND key_fold = ?2 AND fold = ?3");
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
            Stmt s(*h->db,
                   "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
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
        Stmt s(*h->db,
               "SELECT name, type, data FROM pdata WHERE printer = ?1 AND key_fold = ?2 ORDER BY id LIMIT 1 "
               "OFFSET ?3");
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
        Stmt s(*h->db, "SELECT value FROM generation WHERE id = 1");
        if (!s.ok()) {
            SetLastError(s.prepare_error());
            return FALSE;
        }
        if (int rc = s.Step(); rc != SQLITE_ROW) {
            SetLastError(rc == SQLITE_DONE ? ERROR_BADDB : WinError(rc, false));
            return FALSE;
        }
        *generation = static_cast<ULONGLONG>(s.Int(0));
        return TRUE;
    });
}
