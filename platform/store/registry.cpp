// The registry over the root's store: keys are rows with a parent, values rows of a
// key. Names compare without regard to case but keep the case they were written
// with. Hard parts: the answers of short buffers and size queries, handles whose
// key was deleted meanwhile (perhaps by another process), and the ANSI forms.
#include <cstring>
#include <utility>
#include <vector>

#include "store/store_db.h"
#include "win/kernel.h"
#include "win/nls.h"
#include "win/registry.h"

namespace kelv::platform::store {
namespace {

// These four bits are requests rather than rights a key can hold. NormalizeAccess replaces them
// before a handle stores its access, so later tests such as `access & KEY_QUERY_VALUE` can look
// for the specific right alone.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;
constexpr REGSAM kWriteDac = 0x00040000u;
constexpr REGSAM kWriteOwner = 0x00080000u;
// Rights that change a key or its values.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | kWriteDac | kWriteOwner;
// How many key paths a process holds from its walks.
constexpr size_t kHeldPaths = 256;

// A value set (or deleted) under a transaction, not yet in the store.
struct PendingValue {
    // Row id of the key in the store, not a path, so the key may have been deleted by the time the
    // change is written. CommitPending checks for that.
    int64_t key = 0;
    // The name keeps the caller's spelling for storage, while the folded form is what lookups and
    // the commit match on. Both are kept so that a new row can be written without asking the
    // caller again.
    std::u16string name;
    std::u16string fold;
    // For a removal the type and data stay empty and are not read.
    bool remove = false;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Value changes made through keys of this transaction gather here until CommitPending writes them
// or a rollback drops them. Each such key shares ownership, so the object outlives the closing of
// its own handle while a key still uses it. The mutex guards the other fields.
struct RegTransaction : KernelObject {
    std::mutex mutex;
    // Goes from true to false once, at the commit or the rollback, and does not come back. Keep
    // refuses changes from then on.
    bool active = true;
    std::shared_ptr<Database> db;  // of the first key written through it
    // In the order of the calls, and one value may appear several times. The last entry is the one
    // that counts for reads, and the commit replays them from the front so that the same entry
    // wins in the store.
    std::vector<PendingValue> pending;
    // Values it found missing in the store (a delete that answered "not found"): the
    // caller's later steps may rest on that, so another writer adding one meanwhile is
    // a conflict at the commit.
    std::vector<std::pair<int64_t, std::u16string>> found_missing;
};

// What a handle stands for: a row id in one store, with the rights granted when it was opened. The
// row is not pinned, so each operation has to cope with the key being gone.
struct RegKey : KernelObject {
    std::shared_ptr<Database> db;
    int64_t id = 0;
    // Already normalized by NormalizeAccess; the operations test it without looking at the generic
    // bits again.
    REGSAM access = 0;
    std::shared_ptr<RegTransaction> tx;  // keys opened under a transaction
    bool machine = false;                // below HKEY_LOCAL_MACHINE
};

// Generic and maximum rights in the key's own terms.
REGSAM NormalizeAccess(REGSAM access) {
    // The generic bits and the two WOW64 view flags are stripped first, then the rights they stand
    // for are added. For example, kGenericRead | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
    // The view flags have no effect, as every caller gets the same tree.
    REGSAM out = access & ~(kGenericRead | kGenericWrite | kGenericAll | kMaximumAllowed | KEY_WOW64_32KEY |
                            KEY_WOW64_64KEY);
    if (access & kGenericRead) out |= KEY_READ;
    if (access & kGenericWrite) out |= KEY_WRITE;
    if (access & (kGenericAll | kMaximumAllowed)) out |= KEY_ALL_ACCESS;
    return out;
}

// A copy of what a predefined key or a handle refers to, taken once at the start of an operation.
// Its shared pointers keep the store and the transaction alive even if another thread closes the
// handle during the call.
struct Resolved {
    std::shared_ptr<Database> db;
    int64_t id = 0;
    REGSAM access = 0;
    std::shared_ptr<RegTransaction> tx;
    bool machine = false;
};

// Declared ahead because UserHive needs it. A missing child is not an error here: the code is
// ERROR_SUCCESS and `*child` is 0, so callers have to test both.
DWORD FindChild(Database& db, int64_t parent, std::u16string_view name, int64_t* child);

// These keys are constants and not entries of the handle table, so they must be recognized before
// a handle lookup is tried.
bool IsPredefinedKey(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS;
}

// Name of the current user's hive under HKEY_USERS: the platform's user name, or
// ".DEFAULT" when there is none. The caller's last error is left as it was.
std::u16string CurrentUserHiveName() {
    DWORD saved = GetLastError();
    // The size counts characters with the NUL, hence the extra one. A name that does not fit makes
    // the call fail, and the user then falls under ".DEFAULT".
    WCHAR name[KELV_REG_MAX_KEY_NAME + 1] = {};
    DWORD size = KELV_REG_MAX_KEY_NAME + 1;
    std::u16string hive = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string(u".DEFAULT");
    SetLastError(saved);
    return hive;
}

// HKEY_CURRENT_USER is the current user's own key under HKEY_USERS (the row of the
// users' root), made on first use like a profile the system loads for a logon.
DWORD UserHive(Database& db, int64_t* id) {
    std::u16string name = CurrentUserHiveName();
    // The store's lock is taken here, so callers come without it: Resolve runs before its callers
    // lock the store, and OpenKey leaves its locked block first.
    std::lock_guard lock(db.mutex);
    // Returns on a failure as well as on a hive that was found. Only ERROR_SUCCESS with an id of
    // 0, meaning no such row yet, goes on to the insert.
    if (DWORD code = FindChild(db, kUserRootKey, name, id); code != ERROR_SUCCESS || *id != 0) return code;
    // Another process may add the same hive after the lookup above. OR IGNORE lets a clash with a
    // unique constraint pass as done instead of failing the call.
    Stmt insert(db, "INSERT OR IGNORE INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    if (!insert.ok()) return insert.prepare_error();
    std::u16string fold = FoldName(name);
    insert.Bind(1, kUserRootKey);
    insert.Bind(2, name);
    insert.Bind(3, fold);
    // A read-only store cannot make the hive: the user then simply has no keys yet.
    if (int rc = insert.Step(); rc != SQLITE_DONE)
        return db.read_only() ? ERROR_FILE_NOT_FOUND : WinError(rc, true);
    // The id is read back rather than taken from the last inserted row, because an ignored insert
    // adds no row and the id wanted is then that of the other process's row.
    if (DWORD code = FindChild(db, kUserRootKey, name, id); code != ERROR_SUCCESS) return code;
    return *id != 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Turns an HKEY into a store, a row id and rights. Predefined keys are mapped afresh on every
// call; real handles hand over what they were opened with, including their transaction. It may
// write, since HKEY_CURRENT_USER can lead to the hive being made.
DWORD Resolve(HKEY key, Resolved* out) {
    if (IsPredefinedKey(key)) {
        DWORD error = ERROR_SUCCESS;
        // The machine's keys are in the machine's part, the users' in each user's own.
        out->db = key == HKEY_LOCAL_MACHINE ? Database::Machine(&error) : Database::Current(&error);
        if (!out->db) return error;
        out->access = KEY_ALL_ACCESS;
        if (key == HKEY_LOCAL_MACHINE) {
            out->id = kMachineRootKey;
            out->machine = true;
            // With only KEY_READ, a value set directly on the root fails SetValue's rights test,
            // and a new sub-key fails the KEY_CREATE_SUB_KEY test in CreateKey.
            if (MachineRegistryReadOnlyOn()) out->access = KEY_READ;
        } else if (key == HKEY_USERS) {
            out->id = kUserRootKey;
        } else if (DWORD code = UserHive(*out->db, &out->id); code != ERROR_SUCCESS) {
            return code;
        }
        return ERROR_SUCCESS;
    }
    // The lookup is by type, so a handle of another kind, such as a transaction, is refused as
    // invalid.
    auto object = LookupHandleAs<RegKey>(reinterpret_cast<HANDLE>(key));
    if (!object) return ERROR_INVALID_HANDLE;
    out->db = object->db;
    out->id = object->id;
    out->access = object->access;
    out->tx = object->tx;
    out->machine = object->machine;
    return ERROR_SUCCESS;
}

// Whether the test hooks refuse changes below `from`.
bool WritesRefused(const Resolved& from) {
    // The hooks are asked at the time of the call and not remembered in the handle, so switching
    // one also affects keys that are already open. The read-only hook concerns the machine's keys
    // alone.
    return AccessDeniedOn() || (from.machine && MachineRegistryReadOnlyOn());
}

// Splits "a\b\c" into its names; a leading backslash or an over-long name is refused.
DWORD SplitPath(std::u16string_view path, std::vector<std::u16string_view>* parts) {
    // The parts are views into `path`, so the text behind it must outlive them. Empty names are
    // skipped: "a\\b\" with a doubled and a trailing backslash gives a and b. An empty path gives
    // no parts and so means the starting key itself.
    if (!path.empty() && path[0] == u'\\') return ERROR_BAD_PATHNAME;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find(u'\\', pos);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(pos, end - pos);
        if (part.size() > KELV_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
        if (!part.empty()) parts->push_back(part);
        // Steps over the backslash. For "a\bc" the first name ends at 1 and the next starts at 2;
        // that one ends at 4, the position becomes 5 and the loop stops, as the size is 4.
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

// `*exists` is written only on success, so the caller must look at the code first.
DWORD KeyExists(Database& db, int64_t id, bool* exists) {
    Stmt stmt(db, "SELECT 1 FROM keys WHERE id = ?1");
    if (!stmt.ok()) return stmt.prepare_error();
    stmt.Bind(1, id);
    int rc = stmt.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return WinError(rc, false);
    *exists = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

// ERROR_KEY_DELETED when the key is gone, else `otherwise`.
DWORD MissingOr(Database& db, int64_t id, DWORD otherwise) {
    // With ERROR_SUCCESS as `otherwise` this is a plain check that the key is still there. With
    // ERROR_FILE_NOT_FOUND it tells a missing value or child from a missing key, which callers see
    // as different codes.
    bool exists = false;
    if (DWORD code = KeyExists(db, id, &exists); code != ERROR_SUCCESS) return code;
    return exists ? otherwise : ERROR_KEY_DELETED;
}

DWORD FindChild(Database& db, int64_t parent, std::u16string_view name, int64_t* child) {
    Stmt stmt(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    if (!stmt.ok()) return stmt.prepare_error();
    std::u16string fold = FoldName(name);
    stmt.Bind(1, parent);
    stmt.Bind(2, fold);
    int rc = stmt.Step();
    if (rc == SQLITE_ROW) {
        *child = stmt.Int(0);
        return ERROR_SUCCESS;
    }
    *child = 0;
    // Running out of rows is a normal answer; any other result is a store failure and must not
    // pass for a missing key, or CreateKey would go on to insert.
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// Walks `parts` down from `start`; ERROR_FILE_NOT_FOUND when a name is missing, the
// first missing one at `*missing` when asked.
DWORD Walk(Database& db, int64_t start, const std::vector<std::u16string_view>& parts, int64_t* found,
           size_t* missing = nullptr) {
    // The start is checked on its own because a deleted key has no children either: without this
    // its handle would answer ERROR_FILE_NOT_FOUND instead of ERROR_KEY_DELETED, and an empty path
    // would succeed on a row that is gone.
    if (DWORD code = MissingOr(db, start, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
    int64_t id = start;
    for (size_t i = 0; i < parts.size(); ++i) {
        int64_t child = 0;
        if (DWORD code = FindChild(db, id, parts[i], &child); code != ERROR_SUCCESS) return code;
        if (child == 0) {
            // For a, b, c with b missing this is 1. It is left untouched in every other outcome,
            // and `*found` is written only when the whole path exists.
            if (missing) *missing = i;
            return ERROR_FILE_NOT_FOUND;
        }
        id = child;
    }
    *found = id;
    return ERROR_SUCCESS;
}

// Opens a new handle on a row the caller has just looked up; the row is not checked again here.
// Ownership of the object passes to the handle table.
HKEY NewHandle(std::shared_ptr<Database> db, int64_t id, REGSAM access, std::shared_ptr<RegTransaction> tx,
               bool machine) {
    auto key = std::make_unique<RegKey>();
    key->machine = machine;
    key->db = std::move(db);
    key->id = id;
    key->access = access;
    key->tx = std::move(tx);
    return reinterpret_cast<HKEY>(RegisterHandle(std::move(key)));
}

// These types get a missing NUL added on the way out, and the ANSI forms convert their data
// between code pages. All other types pass as plain bytes.
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Hands a stored value to a caller as RegQueryValueEx does: a size query without a
// buffer, ERROR_MORE_DATA with the needed size for a short one, and a string stored
// without its NUL comes back terminated when the buffer has room for it.
DWORD Answer(DWORD type, const uint8_t* bytes, size_t n, LPDWORD type_out, LPBYTE data, LPDWORD size) {
    // The type is reported before the buffer is looked at, so a size query and a short buffer
    // learn it too.
    if (type_out) *type_out = type;
    if (!size) return ERROR_SUCCESS;
    if (!data) {
        *size = static_cast<DWORD>(n);
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a short buffer, so the caller sees either the whole value or none of
    // it.
    if (*size < n) {
        *size = static_cast<DWORD>(n);
        return ERROR_MORE_DATA;
    }
    if (n) std::memcpy(data, bytes, n);
    // Four stored bytes holding two characters without a NUL get one at bytes 4 and 5 when the
    // buffer has 6 bytes or more. With 4 or 5 bytes the call still succeeds, but without the NUL.
    // In both cases the reported size stays 4, the stored length.
    bool terminated = n >= 2 && n % 2 == 0 && bytes[n - 1] == 0 && bytes[n - 2] == 0;
    if (IsStringType(type) && !terminated && *size >= n + 2) data[n] = data[n + 1] = 0;
    *size = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
}

// Used when setting a value. Reading or deleting under such a long name answers
// ERROR_FILE_NOT_FOUND instead, since no value with that name can have been set.
DWORD ValueNameCheck(std::u16string_view name) {
    return name.size() > KELV_REG_MAX_VALUE_NAME ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

// Keys opened below a transacted key belong to its transaction too.
DWORD OpenKey(HKEY key, std::u16string_view sub_key, REGSAM access, PHKEY result,
              std::shared_ptr<RegTransaction> tx = nullptr) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Must come before the test against kWriteRights below, which does not know the generic bits:
    // kGenericWrite would otherwise slip past it.
    access = NormalizeAccess(access);
    // Below HKEY_CURRENT_USER the user's hive and the path come from one read of the
    // store; the hive is made (a write) only when that read does not find it.
    const bool user = key == HKEY_CURRENT_USER;
    Resolved from;
    std::u16string hive;
    // `from.id` stays 0 here until the hive is found. Resolve is not used because it would look
    // the hive up in a read of its own, and make it, before the path is walked.
    if (user) {
        DWORD error = ERROR_SUCCESS;
        from.db = Database::Current(&error);
        if (!from.db) return error;
        from.access = KEY_ALL_ACCESS;
        hive = CurrentUserHiveName();
    } else if (DWORD code = Resolve(key, &from); code != ERROR_SUCCESS) {
        return code;
    }
    std::vector<std::u16string_view> parts;
    if (DWORD code = SplitPath(sub_key, &parts); code != ERROR_SUCCESS) return code;
    // Concerns the rights asked for, not those of the parent handle. Asking for the maximum counts
    // as asking to write, as it has become KEY_ALL_ACCESS by now, while a plain read passes under
    // either hook.
    if ((access & kWriteRights) && WritesRefused(from)) return ERROR_ACCESS_DENIED;
    int64_t id = 0;
    DWORD code = ERROR_SUCCESS;
    {
        std::lock_guard lock(from.db->mutex);
        Database& db = *from.db;
        // The same paths are opened many times in a print: answered from this process's
        // last walk while nothing was committed to the store since. A path whose leading
        // names lead nowhere is missing whatever follows them.
        const HeldRead read(db);
        // The map's key is the starting row and the folded path below it. For HKEY_CURRENT_USER
        // the id is not known yet, so 0 stands in and the hive's name leads the path, which keeps
        // different users apart. As the path is built from the split names, spellings that differ
        // in case or doubled backslashes share an entry.
        std::pair<int64_t, std::u16string> path(user ? 0 : from.id, user ? FoldName(hive) : std::u16string());
        // For "a\bc" from an ordinary key the path grows to "\a" and then "\a\bc", so the ends are
        // 2 and 5. A hive name of three characters shifts them to 5 and 8.
        std::vector<size_t> ends;  // where the path's folded names end, one by one
        if (read.marked()) {
            for (std::u16string_view part : parts) {
                path.second.append(u"\\").append(FoldName(part));
                ends.push_back(path.second.size());
            }
            for (size_t end : ends) {
                // The full path is left to the lookup after the loop, which can also answer with
                // success. Of a leading part only "not found" is of use, since a parent that
                // exists says nothing about what is below it.
                if (end == path.second.size()) break;
                auto held = db.held_paths.find(std::make_pair(path.first, path.second.substr(0, end)));
                if (held != db.held_paths.end() && held->second.first == ERROR_FILE_NOT_FOUND)
                    return ERROR_FILE_NOT_FOUND;
            }
            if (auto held = db.held_paths.find(path); held != db.held_paths.end()) {
                // The held pair is the result code and the row id. A hit still makes a handle of
                // its own with this call's rights, and a transaction passed in takes precedence
                // over the one inherited from the parent. A held "not found" leaves `*result`
                // null.
                if (held->second.first == ERROR_SUCCESS)
                    *result = NewHandle(from.db, held->second.second, access, tx ? std::move(tx) : from.tx,
                                        from.machine);
                return held->second.first;
            }
        }
        // Starts past the last index, so it means "no missing name" until Walk sets it, and the
        // comparison with `ends` below then fails.
        size_t missing = parts.size();
        {
            // The hive lookup and the walk have to share this snapshot: split over two reads, a
            // change by another process in between could mix two states of the tree.
            ReadSnapshot snapshot(db);
            // A hive that is not there yet gives ERROR_SUCCESS with an id of 0. The walk is
            // skipped then, and the code after the locked block recognizes the case by that id.
            if (user) code = FindChild(db, kUserRootKey, hive, &from.id);
            if (code == ERROR_SUCCESS && from.id != 0) code = Walk(db, from.id, parts, &id, &missing);
        }
        // A hive still to be made is not held; a missing key is held at its own name.
        if (from.id != 0 && (code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND) && read.Holdable()) {
            // Opening "a\b\c" with b missing is held as "\a\b", so a later open of "a\b\d" is
            // answered by the loop over the leading names without a read.
            if (code == ERROR_FILE_NOT_FOUND && missing < ends.size()) path.second.resize(ends[missing]);
            // `id` is still 0 for a missing key; a hit on such an entry returns its code without
            // using it.
            Hold(db.held_paths, std::move(path), std::make_pair(code, id), kHeldPaths);
        }
    }
    // The locked block has ended by now because UserHive takes the same lock. The path is walked
    // afterwards even though the hive is new: an empty path opens the hive itself, and another
    // process may have filled it meanwhile.
    if (code == ERROR_SUCCESS && from.id == 0) {
        if (code = UserHive(*from.db, &from.id); code != ERROR_SUCCESS) return code;
        std::lock_guard lock(from.db->mutex);
        ReadSnapshot snapshot(*from.db);
        code = Walk(*from.db, from.id, parts, &id);
    }
    if (code != ERROR_SUCCESS) return code;
    *result = NewHandle(from.db, id, access, tx ? std::move(tx) : from.tx, from.machine);
    return ERROR_SUCCESS;
}

// Opens the key, making each missing name on the way. A transaction passed in governs the values
// changed through the new handle; the keys themselves are committed to the store before the call
// returns.
DWORD CreateKey(HKEY key, std::u16string_view sub_key, REGSAM access, PHKEY result, LPDWORD disposition,
                std::shared_ptr<RegTransaction> tx = nullptr) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    access = NormalizeAccess(access);
    Resolved from;
    if (DWORD code = Resolve(key, &from); code != ERROR_SUCCESS) return code;
    std::vector<std::u16string_view> parts;
    if (DWORD code = SplitPath(sub_key, &parts); code != ERROR_SUCCESS) return code;
    // Applies to existing keys too: asking for write rights under a hook fails whether or not the
    // key is there.
    if ((access & kWriteRights) && WritesRefused(from)) return ERROR_ACCESS_DENIED;
    Database& db = *from.db;
    std::lock_guard lock(db.mutex);
    // Opening an existing key needs no write; only a missing name is created.
    int64_t id = 0;
    // A first walk outside a store transaction, so that the common case of an existing key avoids
    // the write path, including the write-fault hook.
    DWORD code = Walk(db, from.id, parts, &id);
    bool created = false;
    if (code == ERROR_FILE_NOT_FOUND) {
        // Creating needs the right on the key the path starts from, whatever is asked for the new
        // one. The hooks are tested again because a request for KEY_READ passed the test above,
        // yet making the key is still a write.
        if (!(from.access & KEY_CREATE_SUB_KEY) || WritesRefused(from)) return ERROR_ACCESS_DENIED;
        if (WriteFaultOn()) return ERROR_CANTWRITE;
        // This is the store's own transaction and hides the parameter `tx` up to the end of the
        // block. The parameter is the caller's registry transaction, which goes into the handle
        // further down. An early return leaves this one uncommitted.
        Transaction tx(db);
        if (code = tx.Begin(); code != ERROR_SUCCESS) return code;
        if (code = MissingOr(db, from.id, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
        // The descent starts over, since other processes could change the tree before the
        // transaction began. For "a\b\c" with only a present, a is found, b is inserted below it,
        // and c below the new b.
        id = from.id;
        for (std::u16string_view part : parts) {
            int64_t child = 0;
            if (code = FindChild(db, id, part, &child); code != ERROR_SUCCESS) return code;
            if (child == 0) {
                Stmt insert(db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
                if (!insert.ok()) return insert.prepare_error();
                std::u16string fold = FoldName(part);
                insert.Bind(1, id);
                insert.Bind(2, part);
                insert.Bind(3, fold);
                if (int rc = insert.Step(); rc != SQLITE_DONE) return WinError(rc, true);
                // SQLite keeps this id for each connection until the next insert, so it has to be
                // read right here, while the lock keeps other threads off the connection.
                child = sqlite3_last_insert_rowid(db.handle());
                // Set by an actual insert, not by the failed first walk: if another process made
                // the whole path in between, the caller is told that the key existed.
                created = true;
            }
            id = child;
        }
        if (code = tx.Commit(); code != ERROR_SUCCESS) return code;
    } else if (code != ERROR_SUCCESS) {
        return code;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(from.db, id, access, tx ? std::move(tx) : from.tx, from.machine);
    return ERROR_SUCCESS;
}

// The last pending change of a value in a transaction, or null. The caller holds its mutex.
const PendingValue* LastPending(const RegTransaction& tx, int64_t key, const std::u16string& fold) {
    // Searches from the newest entry, so a value set and then deleted counts as deleted. The
    // pointer refers into the vector and dies with the next change to it, which is why the mutex
    // must be held for as long as it is used.
    for (auto it = tx.pending.rbegin(); it != tx.pending.rend(); ++it)
        if (it->key == key && it->fold == fold) return &*it;
    return nullptr;
}

// ERROR_SUCCESS when the value is there for the key's transaction, else ERROR_FILE_NOT_FOUND.
DWORD ValueThere(const Resolved& k, const std::u16string& fold) {
    {
        std::lock_guard tx_lock(k.tx->mutex);
        // A value deleted earlier in the same transaction is not noted in `found_missing`. Its row
        // may still be in the store, and the commit would take that row for another writer's work.
        if (const PendingValue* p = LastPending(*k.tx, k.id, fold))
            return p->remove ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }
    // The code is carried out of the next block so that the store's lock is released before the
    // transaction's mutex is taken again. CommitPending takes the two in the opposite order, and
    // holding both here could deadlock with it.
    DWORD code = ERROR_SUCCESS;
    {
        std::lock_guard lock(k.db->mutex);
        Stmt stmt(*k.db, "SELECT 1 FROM vals WHERE key = ?1 AND fold = ?2");
        if (!stmt.ok()) return stmt.prepare_error();
        stmt.Bind(1, k.id);
        stmt.Bind(2, fold);
        int rc = stmt.Step();
        if (rc == SQLITE_ROW) return ERROR_SUCCESS;
        if (rc != SQLITE_DONE) return WinError(rc, false);
        code = MissingOr(*k.db, k.id, ERROR_FILE_NOT_FOUND);
    }
    // A deleted key is not recorded: no caller can rest on its values, and the answer was a
    // different one.
    if (code == ERROR_FILE_NOT_FOUND) {
        std::lock_guard tx_lock(k.tx->mutex);
        k.tx->found_missing.emplace_back(k.id, fold);
    }
    return code;
}

// Keeps a change in the key's transaction until the commit.
DWORD Keep(const Resolved& k, PendingValue change) {
    std::lock_guard lock(k.tx->mutex);
    // Tested under the same mutex that the commit holds throughout, so a change is either part of
    // the commit or refused, not lost in between.
    if (!k.tx->active) return ERROR_TRANSACTION_NOT_ACTIVE;
    // The first change ties the transaction to its store. The commit is a single transaction of
    // one database and cannot span two.
    if (!k.tx->db) k.tx->db = k.db;
    if (k.tx->db != k.db) return ERROR_INVALID_PARAMETER;  // keys of another root
    k.tx->pending.push_back(std::move(change));
    return ERROR_SUCCESS;
}

// Writes every pending change in one store transaction; none when one fails (a key
// deleted meanwhile: ERROR_KEY_DELETED). The transaction ends either way.
DWORD CommitPending(RegTransaction& tx) {
    std::lock_guard tx_lock(tx.mutex);
    if (!tx.active) return ERROR_TRANSACTION_NOT_ACTIVE;
    // Cleared before anything can fail, so a failed commit cannot be tried again: the second
    // attempt gets ERROR_TRANSACTION_NOT_ACTIVE.
    tx.active = false;
    // With the list emptied, keys still open under the transaction find no pending change and read
    // from the store.
    std::vector<PendingValue> pending = std::move(tx.pending);
    tx.pending.clear();
    // Must come before the store is used: `tx.db` is null until a first change is kept.
    if (pending.empty()) return ERROR_SUCCESS;
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    Database& db = *tx.db;
    std::lock_guard lock(db.mutex);
    Transaction store_tx(db);
    if (DWORD code = store_tx.Begin(); code != ERROR_SUCCESS) return code;
    // Has to run inside the store transaction and before the changes. If deleting x answered "not
    // found" and the caller then set x, a check made after the writes would meet the transaction's
    // own row and report a conflict.
    for (const auto& [key, fold] : tx.found_missing) {
        Stmt stmt(db, "SELECT 1 FROM vals WHERE key = ?1 AND fold = ?2");
        if (!stmt.ok()) return stmt.prepare_error();
        stmt.Bind(1, key);
        stmt.Bind(2, fold);
        int rc = stmt.Step();
        if (rc == SQLITE_ROW) return ERROR_TRANSACTIONAL_CONFLICT;
        if (rc != SQLITE_DONE) return WinError(rc, false);
    }
    for (const PendingValue& p : pending) {
        // Checked for every change because each can belong to a different key. One missing key
        // ends the whole commit, and the changes already made in this loop are not committed.
        if (DWORD code = MissingOr(db, p.key, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
        if (p.remove) {
            // Unlike in DeleteValue, matching no row is fine here. The caller was told at the time
            // of the call that the value was there, and the aim, its absence, is met if someone
            // else removed it since.
            Stmt stmt(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
            if (!stmt.ok()) return stmt.prepare_error();
            stmt.Bind(1, p.key);
            stmt.Bind(2, p.fold);
            if (int rc = stmt.Step(); rc != SQLITE_DONE) return WinError(rc, true);
            continue;
        }
        Stmt stmt(db,
                  "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        if (!stmt.ok()) return stmt.prepare_error();
        stmt.Bind(1, p.key);
        stmt.Bind(2, p.name);
        stmt.Bind(3, p.fold);
        stmt.Bind(4, static_cast<int64_t>(p.type));
        stmt.BindBlob(5, p.data.data(), p.data.size());
        if (int rc = stmt.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    }
    return store_tx.Commit();
}

// Reads the values in one read transaction of the store, so they are of one moment.
DWORD QueryMultiple(HKEY key, PVALENTW values, DWORD count, LPWSTR buffer, LPDWORD total_size) {
    // A count of zero may come without a list. `total_size` is required, as it carries the
    // buffer's size in and the needed size out, both in bytes.
    if (!total_size || (count && !values)) return ERROR_INVALID_PARAMETER;
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return code;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    struct Found {
        DWORD type;
        std::vector<uint8_t> data;
    };
    std::vector<Found> found;
    {
        std::lock_guard lock(k.db->mutex);
        // From here to the COMMIT nothing may return: failures go into `code` and end the loop, or
        // the connection would be left inside an open transaction.
        if (DWORD code = k.db->Exec("BEGIN"); code != ERROR_SUCCESS) return code;
        DWORD code = ERROR_SUCCESS;
        for (DWORD i = 0; i < count && code == ERROR_SUCCESS; ++i) {
            // Declared inside the loop, so the statement is gone at the end of each round and none
            // is still reading when COMMIT runs.
            Stmt stmt(*k.db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
            if (!stmt.ok()) {
                code = stmt.prepare_error();
                break;
            }
            stmt.Bind(1, k.id);
            stmt.Bind(2, FoldName(View(values[i].ve_valuename)));
            int rc = stmt.Step();
            if (rc == SQLITE_ROW) {
                size_t n = 0;
                const uint8_t* bytes = stmt.Blob(1, &n);
                // The bytes belong to the statement and are copied out, as they are needed after
                // it is gone.
                found.push_back({static_cast<DWORD>(stmt.Int(0)), std::vector<uint8_t>(bytes, bytes + n)});
            } else {
                // One missing value fails the whole request with ERROR_CANTREAD, unlike the
                // ERROR_FILE_NOT_FOUND of a single query.
                code = rc == SQLITE_DONE ? ERROR_CANTREAD : WinError(rc, false);
            }
        }
        (void)k.db->Exec("COMMIT");
        if (code != ERROR_SUCCESS) return code;
    }
    size_t needed = 0;
    // Odd lengths are rounded up to even ones: values of 4, 3 and 2 bytes need 4 + 4 + 2 = 10.
    for (const Found& f : found) needed += (f.data.size() + 1) & ~size_t{1};  // each at a character boundary
    // Saved first, because the next line overwrites the caller's size with the needed one.
    const size_t room = *total_size;
    *total_size = static_cast<DWORD>(needed);
    // A size query without a buffer also answers ERROR_MORE_DATA here, where Answer gives
    // ERROR_SUCCESS. Nothing has been written to the list at this point.
    if (!buffer || room < needed) return ERROR_MORE_DATA;
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    // `found` has one entry for each requested value in the same order, since a miss has returned
    // above. The index can therefore serve both lists.
    for (DWORD i = 0; i < count; ++i) {
        std::memcpy(out, found[i].data.data(), found[i].data.size());
        // The true length without the rounding; the pointer set next leads into the caller's own
        // buffer.
        values[i].ve_valuelen = static_cast<DWORD>(found[i].data.size());
        values[i].ve_valueptr = reinterpret_cast<DWORD_PTR>(out);
        values[i].ve_type = found[i].type;
        // Must round exactly as the sum above does, or the last value would run past the size that
        // was checked.
        out += (found[i].data.size() + 1) & ~size_t{1};
    }
    return ERROR_SUCCESS;
}

DWORD QueryValue(HKEY key, std::u16string_view name, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return code;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // SetValue refuses such names, so there can be no such value; the store need not be asked.
    if (name.size() > KELV_REG_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
    std::u16string fold = FoldName(name);
    if (k.tx) {
        std::lock_guard tx_lock(k.tx->mutex);
        // The transaction's own change hides the stored value. After a commit or rollback the list
        // is empty, so the same handle falls through to the store.
        if (const PendingValue* p = LastPending(*k.tx, k.id, fold)) {
            if (p->remove) return ERROR_FILE_NOT_FOUND;
            return Answer(p->type, p->data.data(), p->data.size(), type, data, size);
        }
    }
    // Held until Answer has copied the data, because the bytes it reads belong to the statement
    // below.
    std::lock_guard lock(k.db->mutex);
    Stmt stmt(*k.db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    if (!stmt.ok()) return stmt.prepare_error();
    stmt.Bind(1, k.id);
    stmt.Bind(2, fold);
    int rc = stmt.Step();
    if (rc == SQLITE_ROW) {
        size_t n = 0;
        const uint8_t* bytes = stmt.Blob(1, &n);
        return Answer(static_cast<DWORD>(stmt.Int(0)), bytes, n, type, data, size);
    }
    if (rc != SQLITE_DONE) return WinError(rc, false);
    return MissingOr(*k.db, k.id, ERROR_FILE_NOT_FOUND);
}

// Sets a value at once, or hands it to the key's transaction. The arguments are checked before
// that choice, so a bad one is refused at the call and not at the commit.
DWORD SetValue(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return code;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (DWORD code = ValueNameCheck(name); code != ERROR_SUCCESS) return code;
    if (!data && size) return ERROR_NOACCESS;
    if (type == REG_DWORD && size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    std::u16string fold = FoldName(name);
    if (k.tx) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The data is copied now, since the caller's buffer need not last until the commit.
        // Whether the key still exists is also left to the commit, so setting a value on a deleted
        // key succeeds here and fails there.
        return Keep(k, {k.id, std::u16string(name), fold, false, type, std::vector<uint8_t>(bytes, bytes + size)});
    }
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    Database& db = *k.db;
    std::lock_guard lock(db.mutex);
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    // Done inside the store transaction, so that the key cannot vanish between the check and the
    // write and leave a value without a key.
    if (DWORD code = MissingOr(db, k.id, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
    // Setting an existing value replaces its type and data but not its name: writing to "NAME"
    // where "Name" is stored keeps the spelling "Name". The row stays the same one, so the value
    // also keeps its place in the enumeration.
    Stmt stmt(db,
              "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!stmt.ok()) return stmt.prepare_error();
    stmt.Bind(1, k.id);
    stmt.Bind(2, name);
    stmt.Bind(3, fold);
    stmt.Bind(4, static_cast<int64_t>(type));
    stmt.BindBlob(5, data, size);
    if (int rc = stmt.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    return tx.Commit();
}

DWORD DeleteValue(HKEY key, std::u16string_view name) {
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return code;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (name.size() > KELV_REG_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
    std::u16string fold = FoldName(name);
    if (k.tx) {
        // Only a value that is there (pending or stored) can be deleted.
        if (DWORD code = ValueThere(k, fold); code != ERROR_SUCCESS) return code;
        // Kept although the value may exist only as a pending set; the commit then writes it and
        // deletes it again in that order.
        return Keep(k, {k.id, std::u16string(name), fold, true, 0, {}});
    }
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    Database& db = *k.db;
    std::lock_guard lock(db.mutex);
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    if (DWORD code = MissingOr(db, k.id, ERROR_SUCCESS); code != ERROR_SUCCESS) return code;
    Stmt stmt(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    if (!stmt.ok()) return stmt.prepare_error();
    stmt.Bind(1, k.id);
    stmt.Bind(2, fold);
    if (int rc = stmt.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    // Counts the rows of the delete just run, so no other statement may come between. The key
    // itself was checked above, which leaves a missing value as the one reason for zero.
    if (sqlite3_changes(db.handle()) == 0) return ERROR_FILE_NOT_FOUND;
    return tx.Commit();
}

// Deletes one key without sub-keys, together with its values. It takes effect at once, also for a
// key opened under a transaction, and the rights of the handle are not consulted; only the hooks
// and the fixed keys refuse it.
DWORD DeleteKey(HKEY key, std::u16string_view sub_key) {
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return code;
    std::vector<std::u16string_view> parts;
    if (DWORD code = SplitPath(sub_key, &parts); code != ERROR_SUCCESS) return code;
    if (WritesRefused(k)) return ERROR_ACCESS_DENIED;
    Database& db = *k.db;
    std::lock_guard lock(db.mutex);
    int64_t id = 0;
    // This walk gives the id for the test of the fixed keys and reports a missing key before the
    // write-fault hook has a say. The deletion itself goes by the second walk.
    if (DWORD code = Walk(db, k.id, parts, &id); code != ERROR_SUCCESS) return code;
    // The roots and the hive that HKEY_CURRENT_USER stands for are never deleted.
    if (id == kMachineRootKey || id == kUserRootKey || (parts.empty() && IsPredefinedKey(key)))
        return ERROR_ACCESS_DENIED;
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    Transaction tx(db);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    // Walk again inside the transaction: another process may have changed the tree.
    if (DWORD code = Walk(db, k.id, parts, &id); code != ERROR_SUCCESS) return code;
    {
        // The block ends this query before the deletes run. The check belongs in the transaction,
        // as a child added after it would be left without a parent.
        Stmt children(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        if (!children.ok()) return children.prepare_error();
        children.Bind(1, id);
        int rc = children.Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // only leaf keys go
        if (rc != SQLITE_DONE) return WinError(rc, false);
    }
    // Both deletes are in one transaction, so no other process sees a key without its values or
    // values without their key.
    for (const char* sql : {"DELETE FROM vals WHERE key = ?1", "DELETE FROM keys WHERE id = ?1"}) {
        Stmt stmt(db, sql);
        if (!stmt.ok()) return stmt.prepare_error();
        stmt.Bind(1, id);
        if (int rc = stmt.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    }
    return tx.Commit();
}

// Copies a name into a caller's character buffer (`*chars` counts the NUL on the way
// in, not on the way out); ERROR_MORE_DATA when it does not fit.
DWORD CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD chars) {
    // "abc" needs `*chars` to be at least 4 and reports 3. When it does not fit, neither the
    // buffer nor the count is changed.
    if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size() * 2);
    buffer[name.size()] = 0;
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// An empty optional means either a null pointer or text that could not be converted. Callers that
// allow null therefore also test their own pointer to tell the two apart.
std::optional<std::u16string> FromAnsi(LPCSTR text) {
    if (!text) return std::nullopt;
    int bytes = static_cast<int>(std::strlen(text));
    // Handled apart because MultiByteToWideChar rejects a length of 0, which would make an empty
    // name look like a failed conversion.
    if (bytes == 0) return std::u16string();
    // The length leaves out the NUL, so none ends up in the result: "abc" gives exactly three
    // characters.
    int chars = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    if (chars <= 0) return std::nullopt;
    std::u16string out(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, bytes, out.data(), chars);
    return out;
}

}  // namespace
}  // namespace kelv::platform::store

using namespace kelv::platform;
using namespace kelv::platform::store;

WINBASEAPI LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> LONG { return static_cast<LONG>(OpenKey(key, View(sub_key), access, result)); });
}

WINBASEAPI LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access,
                                       LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        // The plain open passes a null name on as the key itself; creating requires a name, though
        // it may be empty.
        if (!sub_key) return ERROR_INVALID_PARAMETER;
        return static_cast<LONG>(CreateKey(key, View(sub_key), access, result, disposition));
    });
}

WINBASEAPI HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES, GUID*, DWORD, DWORD, DWORD, DWORD, LPWSTR) {
    // The arguments are ignored and no store is touched: the transaction is only an object in
    // memory until its commit. Unlike the registry calls, which return their code, the transaction
    // calls report through the last error.
    return Guarded(INVALID_HANDLE_VALUE, true, [&]() -> HANDLE {
        return kelv::platform::RegisterHandle(std::make_unique<RegTransaction>());
    });
}

WINBASEAPI BOOL WINAPI CommitTransaction(HANDLE transaction) {
    return Guarded(FALSE, true, [&]() -> BOOL {
        auto tx = kelv::platform::LookupHandleAs<RegTransaction>(transaction);
        DWORD code = tx ? CommitPending(*tx) : ERROR_INVALID_HANDLE;
        // Also set on success, where it clears an earlier error.
        SetLastError(code);
        return code == ERROR_SUCCESS;
    });
}

WINBASEAPI BOOL WINAPI RollbackTransaction(HANDLE transaction) {
    return Guarded(FALSE, true, [&]() -> BOOL {
        auto tx = kelv::platform::LookupHandleAs<RegTransaction>(transaction);
        if (!tx) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        std::lock_guard lock(tx->mutex);
        if (!tx->active) {
            SetLastError(ERROR_TRANSACTION_NOT_ACTIVE);
            return FALSE;
        }
        // Keys opened under the transaction stay open. They read from the store again, while
        // setting a value through them gets ERROR_TRANSACTION_NOT_ACTIVE from Keep.
        tx->active = false;
        tx->pending.clear();
        return TRUE;
    });
}

WINBASEAPI LONG WINAPI RegCreateKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access,
                                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition,
                                               HANDLE transaction, PVOID) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        // Looked up before anything else, so a bad transaction handle fails the call before a key
        // can be created.
        auto tx = kelv::platform::LookupHandleAs<RegTransaction>(transaction);
        if (!tx) return ERROR_INVALID_HANDLE;
        if (!sub_key) return ERROR_INVALID_PARAMETER;
        return static_cast<LONG>(CreateKey(key, View(sub_key), access, result, disposition, std::move(tx)));
    });
}

WINBASEAPI LONG WINAPI RegOpenKeyTransactedW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result,
                                             HANDLE transaction, PVOID) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        auto tx = kelv::platform::LookupHandleAs<RegTransaction>(transaction);
        if (!tx) return ERROR_INVALID_HANDLE;
        return static_cast<LONG>(OpenKey(key, View(sub_key), access, result, std::move(tx)));
    });
}

WINBASEAPI LONG WINAPI RegQueryMultipleValuesW(HKEY key, PVALENTW values, DWORD count, LPWSTR buffer,
                                               LPDWORD total_size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        return static_cast<LONG>(QueryMultiple(key, values, count, buffer, total_size));
    });
}

WINBASEAPI LONG WINAPI RegCloseKey(HKEY key) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        // Predefined keys own nothing, and closing one succeeds without effect; it can be used
        // again afterwards.
        if (IsPredefinedKey(key)) return ERROR_SUCCESS;
        // Makes sure that the handle is a key, so that a transaction's handle passed here by
        // mistake is not closed.
        if (!kelv::platform::LookupHandleAs<RegKey>(reinterpret_cast<HANDLE>(key)))
            return ERROR_INVALID_HANDLE;
        kelv::platform::CloseKernelHandle(reinterpret_cast<HANDLE>(key));
        return ERROR_SUCCESS;
    });
}

WINBASEAPI LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                        LPDWORD size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        return static_cast<LONG>(QueryValue(key, View(name), type, data, size));
    });
}

WINBASEAPI LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data,
                                      DWORD size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> LONG { return static_cast<LONG>(SetValue(key, View(name), type, data, size)); });
}

WINBASEAPI LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        // Null is refused, but an empty name is allowed and means `key` itself.
        if (!sub_key) return ERROR_INVALID_PARAMETER;
        return static_cast<LONG>(DeleteKey(key, View(sub_key)));
    });
}

WINBASEAPI LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR name) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false,
                   [&]() -> LONG { return static_cast<LONG>(DeleteValue(key, View(name))); });
}

namespace {

// The `index`-th row of an enumeration query (?1 the key, ?2 the index; its first
// column the name) under the store's lock, its name copied out before `row` reads the
// rest; the codes of a missing key, a refused access or the end of the list.
template <class Row>
LONG EnumerateRow(HKEY key, DWORD needed, const char* sql, DWORD index, LPWSTR name, LPDWORD name_size,
                  Row&& row) {
    Resolved k;
    if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return static_cast<LONG>(code);
    // `needed` is a single right, so any overlap means that it is held.
    if (!(k.access & needed)) return ERROR_ACCESS_DENIED;
    std::lock_guard lock(k.db->mutex);
    Stmt stmt(*k.db, sql);
    if (!stmt.ok()) return static_cast<LONG>(stmt.prepare_error());
    stmt.Bind(1, k.id);
    // Each call is a query of its own and the index is a plain row offset. A row deleted between
    // two calls moves the later ones up: after deleting row 0, index 1 gives what used to be row
    // 2.
    stmt.Bind(2, static_cast<int64_t>(index));
    int rc = stmt.Step();
    // No row means the end of the list or a deleted key, and the caller gets different codes for
    // the two.
    if (rc == SQLITE_DONE) return static_cast<LONG>(MissingOr(*k.db, k.id, ERROR_NO_MORE_ITEMS));
    if (rc != SQLITE_ROW) return static_cast<LONG>(WinError(rc, false));
    // A name that does not fit ends the call here, so the sizes and data that `row` would fill in
    // stay as they were.
    if (DWORD code = CopyName(stmt.Text(0), name, name_size); code != ERROR_SUCCESS)
        return static_cast<LONG>(code);
    // Runs with the lock held and the statement on its row, so `row` must copy what it needs and
    // not keep pointers.
    return row(stmt);
}

}  // namespace

WINBASEAPI LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD,
                                     LPWSTR class_name, LPDWORD class_size, PFILETIME last_write) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (!name || !name_size) return ERROR_INVALID_PARAMETER;
        // Ordering by the folded name sorts without regard to case and gives the offsets a fixed
        // meaning from call to call.
        return EnumerateRow(key, KEY_ENUMERATE_SUB_KEYS,
                            "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2", index,
                            name, name_size, [&](Stmt&) -> LONG {
                                // Keys have no class here, so an empty one is reported; the buffer
                                // is touched only if it has room for the NUL.
                                if (class_size) {
                                    if (class_name && *class_size) class_name[0] = 0;
                                    *class_size = 0;
                                }
                                if (last_write) *last_write = FILETIME{0, 0};
                                return ERROR_SUCCESS;
                            });
    });
}

WINBASEAPI LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD,
                                     LPDWORD type, LPBYTE data, LPDWORD data_size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (!name || !name_size || (data && !data_size)) return ERROR_INVALID_PARAMETER;
        // Values come by row id and not by name, so changing one does not move it.
        return EnumerateRow(key, KEY_QUERY_VALUE,
                            "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                            index, name, name_size, [&](Stmt& stmt) -> LONG {
                                size_t n = 0;
                                const uint8_t* bytes = stmt.Blob(2, &n);
                                // The name has already been copied by now, so ERROR_MORE_DATA for
                                // a short data buffer comes with a valid name and the needed data
                                // size.
                                return static_cast<LONG>(
                                    Answer(static_cast<DWORD>(stmt.Int(1)), bytes, n, type, data, data_size));
                            });
    });
}

WINBASEAPI LONG WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR class_name, LPDWORD class_size, LPDWORD,
                                        LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                                        LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                                        LPDWORD security_descriptor, PFILETIME last_write) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        Resolved k;
        if (DWORD code = Resolve(key, &k); code != ERROR_SUCCESS) return static_cast<LONG>(code);
        if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        std::lock_guard lock(k.db->mutex);
        // Needed because the counting queries below return a row even for a key that is gone,
        // which would then look like an empty one.
        if (DWORD code = MissingOr(*k.db, k.id, ERROR_SUCCESS); code != ERROR_SUCCESS)
            return static_cast<LONG>(code);
        // The database keeps text as UTF-16, so a name's blob length halves to characters.
        Stmt keys(
            *k.db,
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
        // The maximum over no rows is NULL, which coalesce turns into 0 for a key without values.
        Stmt vals(
            *k.db,
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
            "FROM vals WHERE key = ?1");
        if (!keys.ok()) return static_cast<LONG>(keys.prepare_error());
        if (!vals.ok()) return static_cast<LONG>(vals.prepare_error());
        keys.Bind(1, k.id);
        vals.Bind(1, k.id);
        if (int rc = keys.Step(); rc != SQLITE_ROW) return static_cast<LONG>(WinError(rc, false));
        if (int rc = vals.Step(); rc != SQLITE_ROW) return static_cast<LONG>(WinError(rc, false));
        if (class_size) {
            if (class_name && *class_size) class_name[0] = 0;
            *class_size = 0;
        }
        if (sub_keys) *sub_keys = static_cast<DWORD>(keys.Int(0));
        // The name "abc" takes 6 bytes and counts as 3, without a NUL. Going by bytes also counts
        // a surrogate pair as two characters, as a caller's buffer needs, where SQLite's length of
        // the text would count one.
        if (max_sub_key_len) *max_sub_key_len = static_cast<DWORD>(keys.Int(1) / 2);
        if (max_class_len) *max_class_len = 0;
        if (values) *values = static_cast<DWORD>(vals.Int(0));
        if (max_value_name_len) *max_value_name_len = static_cast<DWORD>(vals.Int(1) / 2);
        // In bytes, as stored. A string kept without its NUL needs two bytes more to come back
        // terminated.
        if (max_value_len) *max_value_len = static_cast<DWORD>(vals.Int(2));
        if (security_descriptor) *security_descriptor = 0;
        if (last_write) *last_write = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

// ANSI forms: names and string data in the ANSI code page.

WINBASEAPI LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        std::optional<std::u16string> wide = FromAnsi(sub_key);
        if (sub_key && !wide) return ERROR_NO_UNICODE_TRANSLATION;
        // The converted string lives until the call returns, which OpenKey relies on, as its split
        // names are views into it.
        return static_cast<LONG>(OpenKey(key, wide.value_or(u""), access, result));
    });
}

WINBASEAPI LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM access,
                                       LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (!sub_key) return ERROR_INVALID_PARAMETER;
        std::optional<std::u16string> wide = FromAnsi(sub_key);
        if (!wide) return ERROR_NO_UNICODE_TRANSLATION;
        return static_cast<LONG>(CreateKey(key, *wide, access, result, disposition));
    });
}

WINBASEAPI LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                        LPDWORD size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (data && !size) return ERROR_INVALID_PARAMETER;
        std::optional<std::u16string> wide = FromAnsi(name);
        if (name && !wide) return ERROR_FILE_NOT_FOUND;
        std::u16string wide_name = wide.value_or(u"");
        DWORD stored_type = 0;
        DWORD stored_size = 0;
        // The first read gives the stored size alone, for the buffer below.
        DWORD code = QueryValue(key, wide_name, &stored_type, nullptr, &stored_size);
        if (code != ERROR_SUCCESS) return static_cast<LONG>(code);
        // The two extra bytes keep the buffer from being empty: a null pointer from an empty
        // vector would turn the second read into another size query.
        std::vector<uint8_t> stored(stored_size + 2u);
        DWORD got = stored_size;
        // The value may change between the two reads; the second answer wins.
        code = QueryValue(key, wide_name, &stored_type, stored.data(), &got);
        if (code != ERROR_SUCCESS) return static_cast<LONG>(code);
        if (type) *type = stored_type;
        if (!IsStringType(stored_type)) {
            // The type was already reported above, hence the null. For data that is not a string
            // the caller gets the same answer as from the wide form.
            return static_cast<LONG>(Answer(stored_type, stored.data(), got, nullptr, data, size));
        }
        // Counts any stored NULs as characters, so they are converted with the text: 6 bytes
        // holding "ab" and its NUL make 3 characters. An odd last byte is dropped.
        int chars = static_cast<int>(got / 2);
        std::string ansi;
        if (chars > 0) {
            // The first call asks for the length, since in a multi-byte code page the result can
            // be longer than the number of characters.
            int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(stored.data()), chars,
                                            nullptr, 0, nullptr, nullptr);
            ansi.resize(static_cast<size_t>(std::max(bytes, 0)));
            if (bytes > 0)
                WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(stored.data()), chars, ansi.data(),
                                    bytes, nullptr, nullptr);
        }
        if (!size) return ERROR_SUCCESS;
        // The size reported is that of the converted text, which is why the text is converted even
        // for a size query.
        if (!data) {
            *size = static_cast<DWORD>(ansi.size());
            return ERROR_SUCCESS;
        }
        if (*size < ansi.size()) {
            *size = static_cast<DWORD>(ansi.size());
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, ansi.data(), ansi.size());
        // The ANSI counterpart of what Answer does, with a NUL of one byte. "ab" stored without
        // one gets it at index 2 if the buffer has 3 bytes, and the reported size stays 2.
        if ((ansi.empty() || ansi.back() != 0) && *size > ansi.size()) data[ansi.size()] = 0;
        *size = static_cast<DWORD>(ansi.size());
        return ERROR_SUCCESS;
    });
}

WINBASEAPI LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data,
                                      DWORD size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        std::optional<std::u16string> wide = FromAnsi(name);
        if (name && !wide) return ERROR_INVALID_PARAMETER;
        if (!data && size) return ERROR_NOACCESS;
        // Empty strings take this way too, because a conversion of zero bytes fails.
        if (!IsStringType(type) || size == 0)
            return static_cast<LONG>(SetValue(key, wide.value_or(u""), type, data, size));
        // Converts exactly `size` bytes and does not stop at a NUL, so a REG_MULTI_SZ list comes
        // through whole. For "ab" with its NUL, 3 bytes become 3 characters and 6 stored bytes.
        int chars = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(data), static_cast<int>(size),
                                        nullptr, 0);
        if (chars <= 0) return ERROR_INVALID_PARAMETER;
        std::u16string text(static_cast<size_t>(chars), u'\0');
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(data), static_cast<int>(size), text.data(),
                            chars);
        return static_cast<LONG>(SetValue(key, wide.value_or(u""), type,
                                          reinterpret_cast<const BYTE*>(text.data()),
                                          static_cast<DWORD>(text.size() * 2)));
    });
}

WINBASEAPI LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (!sub_key) return ERROR_INVALID_PARAMETER;
        std::optional<std::u16string> wide = FromAnsi(sub_key);
        // A name that cannot be converted is reported as a key that is not there, whereas opening
        // answers ERROR_NO_UNICODE_TRANSLATION.
        if (!wide) return ERROR_FILE_NOT_FOUND;
        return static_cast<LONG>(DeleteKey(key, *wide));
    });
}

WINBASEAPI LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        std::optional<std::u16string> wide = FromAnsi(name);
        if (name && !wide) return ERROR_FILE_NOT_FOUND;
        return static_cast<LONG>(DeleteValue(key, wide.value_or(u"")));
    });
}

// The older forms.

namespace {

// The most access an open below `key` may have: all of it, or reading only under the
// access-denied hook or, below HKEY_LOCAL_MACHINE, the machine's read-only hook.
REGSAM MaximumAccess(HKEY key) {
    // RegOpenKeyW takes no rights from its caller. Asking for everything would make OpenKey refuse
    // the call under a hook, so the request is lowered here to what will be granted.
    if (AccessDeniedOn()) return KEY_READ;
    if (!MachineRegistryReadOnlyOn()) return KEY_ALL_ACCESS;
    bool machine = key == HKEY_LOCAL_MACHINE;
    // An unknown handle counts as not the machine's; the OpenKey that follows reports it as
    // invalid.
    if (!IsPredefinedKey(key))
        if (auto object = LookupHandleAs<RegKey>(reinterpret_cast<HANDLE>(key))) machine = object->machine;
    return machine ? KEY_READ : KEY_ALL_ACCESS;
}

}  // namespace

WINBASEAPI LONG WINAPI RegOpenKeyW(HKEY key, LPCWSTR sub_key, PHKEY result) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        return static_cast<LONG>(OpenKey(key, View(sub_key), MaximumAccess(key), result));
    });
}

WINBASEAPI LONG WINAPI RegCreateKeyW(HKEY key, LPCWSTR sub_key, PHKEY result) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        // Asks for all rights whatever the hooks say, so under a hook that refuses writes this
        // fails even for an existing key, where RegOpenKeyW would still open it for reading.
        return static_cast<LONG>(CreateKey(key, View(sub_key), KEY_ALL_ACCESS, result, nullptr));
    });
}

WINBASEAPI LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        std::optional<std::u16string> wide = FromAnsi(sub_key);
        if (sub_key && !wide) return ERROR_NO_UNICODE_TRANSLATION;
        return static_cast<LONG>(CreateKey(key, wide.value_or(u""), KEY_ALL_ACCESS, result, nullptr));
    });
}

// Sets the default value of a sub-key (made when missing) to a string; only REG_SZ,
// and the string's own length counts, not `size`.
WINBASEAPI LONG WINAPI RegSetValueW(HKEY key, LPCWSTR sub_key, DWORD type, LPCWSTR data, DWORD) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
        // Remains the caller's own key when no sub-key is named, and the comparison further down
        // keeps that one from being closed.
        HKEY target = key;
        if (sub_key && *sub_key) {
            // A sub-key made here stays in the store even if setting its value fails afterwards.
            if (DWORD code = CreateKey(key, View(sub_key), KEY_SET_VALUE, &target, nullptr);
                code != ERROR_SUCCESS)
                return static_cast<LONG>(code);
        }
        // The NUL is stored as well: "abc" gives (3 + 1) * 2 = 8 bytes.
        DWORD bytes = static_cast<DWORD>((View(data).size() + 1) * sizeof(WCHAR));
        // The default value is the one with the empty name.
        DWORD code = SetValue(target, u"", REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
        if (target != key) RegCloseKey(target);
        return static_cast<LONG>(code);
    });
}

// The default value of a sub-key as an ANSI string; a key without one answers "".
WINBASEAPI LONG WINAPI RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR data, PLONG size) {
    return Guarded(static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY), false, [&]() -> LONG {
        if (data && !size) return ERROR_INVALID_PARAMETER;
        HKEY source = key;
        if (sub_key && *sub_key) {
            // A missing sub-key returns its error from here, so ERROR_FILE_NOT_FOUND further down
            // can only concern the value.
            if (LONG rc = RegOpenKeyExA(key, sub_key, 0, KEY_QUERY_VALUE, &source); rc != ERROR_SUCCESS)
                return rc;
        }
        DWORD type = 0;
        // The caller's size is signed; a negative one counts as no room rather than as a huge
        // unsigned number.
        DWORD bytes = size ? static_cast<DWORD>(std::max<LONG>(*size, 0)) : 0;
        LONG rc = RegQueryValueExA(source, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data),
                                   size ? &bytes : nullptr);
        if (source != key) RegCloseKey(source);
        if (rc == ERROR_FILE_NOT_FOUND) {
            // The empty string still needs one byte for its NUL, and that is the size reported.
            // `bytes` still holds what the caller offered, so a buffer of size 0 gets
            // ERROR_MORE_DATA, while a missing buffer is a size query and succeeds.
            if (size && data && *size >= 1) data[0] = 0;
            if (size) *size = 1;
            return (size && data && bytes < 1) ? ERROR_MORE_DATA : ERROR_SUCCESS;
        }
        // The type is known only after the read, so the buffer may already have been filled when
        // this error comes back.
        if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
        // On ERROR_MORE_DATA this passes on the needed size.
        if (size) *size = static_cast<LONG>(bytes);
        return rc;
    });
}

WINBASEAPI LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved,
                                        LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                                        LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                                        LPDWORD security_descriptor, PFILETIME last_write) {
    // The lengths are counted in UTF-16 characters, as in the wide form.
    if (class_size) {
        // The class is ended here with a single byte, and the wide form is given no class buffer,
        // as it would write a two-byte character into it. This has to come first, because the wide
        // form sets the size to 0.
        if (class_name && *class_size) class_name[0] = 0;
    }
    return RegQueryInfoKeyW(key, nullptr, class_size, reserved, sub_keys, max_sub_key_len, max_class_len,
                            values, max_value_name_len, max_value_len, security_descriptor, last_write);
}
