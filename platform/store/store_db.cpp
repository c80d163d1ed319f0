// Opening the root's store and the small SQLite helpers the registry and spooler
// share. A file that is not a database, is damaged or is read-only is never
// rewritten: the open fails with a code and the next call tries again.
#include "store/store_db.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <string>

#include "platform/lock_wait.h"
#include "win/spooler.h"
#include "win/kernel.h"

namespace kelv::platform::store {
namespace {

// Version of the tables below, kept in PRAGMA user_version.
// 2: users' own default DEVMODEs; 3: users' printer connections; 4: the change counter;
// 5: jobs found by printer and state; 6: users other than the root's owner keep their
// own part in a file of their own (the machine's part is the owner's alone to write);
// 7: jobs found by state, then printer, so that a printer's queued jobs are counted
// without reading the printed jobs its printer keeps
constexpr int kSchemaVersion = 7;
// The first version whose users keep their own part.
constexpr int kUsersApartVersion = 6;
// A machine's part that keeps every user's rows in it: its users write it as before.
constexpr DWORD kLegacyStore = 0xFFFF0001u;
// How long a writer waits for another process's transaction, in milliseconds: a
// transaction takes milliseconds, so one held for seconds belongs to a stopped process.
constexpr DWORD kBusyWaitMs = 5000;
// Once a wait of this process ran out, the next ones wait this long only, until the
// store is had again.
constexpr DWORD kStuckBusyWaitMs = 100;

// A user's own part: the user's registry hive, DEVMODEs, connections and jobs, with a
// change counter of its own.
const char* const kUserTables = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  UNIQUE(parent, fold));
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'), (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));
CREATE TABLE IF NOT EXISTS user_devmodes(
  printer INTEGER NOT NULL, user TEXT NOT NULL, devmode BLOB NOT NULL, UNIQUE(printer, user));
CREATE TABLE IF NOT EXISTS connections(
  user TEXT NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, printer INTEGER NOT NULL, UNIQUE(user, fold));
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL, document TEXT, datatype TEXT,
  output TEXT, user TEXT, machine TEXT, status INTEGER, pages INTEGER, size INTEGER, submitted INTEGER);
DROP INDEX IF EXISTS jobs_by_printer;
CREATE INDEX IF NOT EXISTS jobs_by_state ON jobs(status, printer);
CREATE INDEX IF NOT EXISTS jobs_of_printer ON jobs(printer);
CREATE TABLE IF NOT EXISTS generation(id INTEGER PRIMARY KEY CHECK(id = 1), value INTEGER NOT NULL);
INSERT OR IGNORE INTO generation(id, value) VALUES(1, 0);
)sql";

// The machine's part (system.db) holds these beside the owner's own part.
const char* const kMachineTables = R"sql(
CREATE TABLE IF NOT EXISTS drivers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE, environment TEXT,
  version INTEGER, driver_path TEXT, data_file TEXT, config_file TEXT, help_file TEXT,
  dependent_files TEXT, monitor TEXT, default_datatype TEXT);
CREATE TABLE IF NOT EXISTS printers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE, driver TEXT NOT NULL,
  port TEXT NOT NULL, share TEXT, comment TEXT, location TEXT, print_processor TEXT, datatype TEXT,
  parameters TEXT, sep_file TEXT, attributes INTEGER, priority INTEGER, default_priority INTEGER,
  start_time INTEGER, until_time INTEGER, devmode BLOB);
CREATE TABLE IF NOT EXISTS pdata(
  id INTEGER PRIMARY KEY, printer INTEGER NOT NULL, key TEXT NOT NULL, key_fold TEXT NOT NULL,
  name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,
  UNIQUE(printer, key_fold, fold));
CREATE TABLE IF NOT EXISTS forms(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE, cx INTEGER, cy INTEGER,
  left INTEGER, top INTEGER, right INTEGER, bottom INTEGER);
)sql";
// A user's own printer data (the fax send list) beside the printer's in the machine's part.
const char* const kUserPrinterData = R"sql(
CREATE TABLE IF NOT EXISTS user_pdata(
  id INTEGER PRIMARY KEY, printer INTEGER NOT NULL, key TEXT NOT NULL, key_fold TEXT NOT NULL,
  name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,
  UNIQUE(printer, key_fold, fold));
)sql";

// Tables whose every changed row moves the change counter, in the writer's own
// transaction, whichever process writes. Jobs change at every page and leave it alone.
constexpr const char* kCountedTables[] = {"keys",          "vals",        "drivers", "printers",
                                          "user_devmodes", "connections", "pdata",   "forms"};
constexpr const char* kCountedUserPart[] = {"keys", "vals", "user_devmodes", "connections", "user_pdata"};

DWORD CreateGenerationTriggers(Database& db, bool user_part) {
    const auto tables = user_part ? std::span<const char* const>(kCountedUserPart)
                                  : std::span<const char* const>(kCountedTables);
    for (const char* table : tables) {
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string sql = std::string("CREATE TRIGGER IF NOT EXISTS ") + table + "_" + change +
                                    "_moves AFTER " + change + " ON " + table +
                                    " BEGIN UPDATE generation SET value = value + 1 WHERE id = 1; END";
            if (DWORD code = db.Exec(sql.c_str()); code != ERROR_SUCCESS) return code;
        }
    }
    return ERROR_SUCCESS;
}

std::mutex g_current_mutex;
std::shared_ptr<Database> g_current;
std::shared_ptr<Database> g_machine;  // a user's read-only connection to the machine's part

// The host's cause of this thread's last failed store step (errno), kept for WinError:
// SQLite answers one I/O error code for a full disk and a file past the process's
// file size limit alike.
thread_local int t_io_errno = 0;
void NoteIoCause(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    t_io_errno = (primary == SQLITE_IOERR || primary == SQLITE_FULL) && db ? sqlite3_system_errno(db) : 0;
    if (primary != SQLITE_IOERR || t_io_errno == ENOSPC || t_io_errno == EDQUOT || t_io_errno == EFBIG) return;
    // SQLite reads errno back after it has cleaned up: a store file at the process's file
    // size limit, less than one write short of it, tells the cause instead.
    constexpr off_t kLargestWrite = 65536 + 24;  // a log frame of the largest page
    rlimit files{};
    const char* path = sqlite3_db_filename(db, "main");
    if (path == nullptr || getrlimit(RLIMIT_FSIZE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return;
    for (const std::string& file : {std::string(path), std::string(path) + "-wal", std::string(path) + "-shm"}) {
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && static_cast<rlim_t>(st.st_size + kLargestWrite) > files.rlim_cur)
            t_io_errno = EFBIG;
    }
}

// What keeps a store from opening when the host knows it better than SQLite's code: a
// root without free space.
DWORD HostCause(const std::string& root, DWORD code) {
    struct statvfs fs;
    if (statvfs(root.c_str(), &fs) != 0 || (fs.f_flag & ST_RDONLY)) return code;
    return fs.f_bavail == 0 ? ERROR_DISK_FULL : code;
}

// The machine's part is its owner's alone to write and every user's to read, whatever
// the umask it was made under. In a root its owner shares with the machine's users (a
// folder every user may add to, none may remove another's from: mode 1777) the lock file
// of share modes is every user's to lock.
void KeepStoreFilesTheOwners(const std::string& root, const std::string& path) {
    struct stat folder;
    if (stat(root.c_str(), &folder) != 0) return;
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if ((st.st_mode & 07777) != 0644) chmod(file.c_str(), 0644);
        // The superuser acting in another's root leaves the files it made to the root's
        // owner, who could write them no more.
        if (st.st_uid != folder.st_uid) (void)chown(file.c_str(), folder.st_uid, folder.st_gid);
    }
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid != geteuid()) return;
    // The users' folders are made in one of the owner's, so that no user may move
    // another's away.
    const std::string users = root + "/users";
    if (mkdir(users.c_str(), 0777) == 0) chmod(users.c_str(), 01777);
    const std::string locks = root + "/share-modes.lck";
    struct stat st;
    if (lstat(locks.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 0666) != 0666)
        chmod(locks.c_str(), (st.st_mode & 07777) | 0666);
}

// Whether the log and index of the store at `path` are there, its owner's files.
bool LogFilesKept(const std::string& path, uid_t owner) {
    for (const std::string& file : {path + "-wal", path + "-shm"}) {
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner) return false;
    }
    return true;
}

// Whether this process's user owns `root` (or is the machine's superuser): the
// machine's part of its store is theirs.
bool OwnsRoot(const std::string& root) {
    struct stat st;
    const uid_t me = geteuid();
    return me == 0 || stat(root.c_str(), &st) != 0 || st.st_uid == me;
}

// The platform's user name; empty when there is none.
std::u16string StoreUserName() {
    const DWORD saved = GetLastError();
    WCHAR name[257] = {};
    DWORD size = 257;
    std::u16string user = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string();
    SetLastError(saved);
    return user;
}

void NoteRefusedFile(const std::string& path) {
    const std::string note = path + " is refused: it is another user's, or others may read or change it\n";
    OutputDebugStringA(note.c_str());
}

// The user's own folder of the root (users/<user>, 0700 in the shared users/ of mode
// 1777), made when missing; refused when another user owns it or others may use it.
DWORD UserStoreFolder(const std::string& root, std::string* folder) {
    const std::u16string user = StoreUserName();
    if (user.empty()) return ERROR_ACCESS_DENIED;
    const std::string users = root + "/users";
    if (mkdir(users.c_str(), 0777) == 0) chmod(users.c_str(), 01777);
    *folder = users + "/" + UserFolderName(user);
    if (mkdir(folder->c_str(), 0700) == 0) chmod(folder->c_str(), 0700);
    struct stat st;
    if (lstat(folder->c_str(), &st) != 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        NoteRefusedFile(*folder);
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// A file name as an SQLite URI path.
std::string UriPath(const std::string& path) {
    return "file:" + PercentEncoded(path, "/-_.~");
}

// Notes for the debugger why a write was refused as busy.
void NoteBusy(DWORD wait_ms) {
    const std::string note = "the store was busy for " + std::to_string(wait_ms) +
                             " ms: another process holds its write lock\n";
    OutputDebugStringA(note.c_str());
}

}  // namespace

DWORD WinError(int sqlite_code, bool writing) {
    switch (sqlite_code & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_CORRUPT:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_IOERR:
            if (t_io_errno == ENOSPC || t_io_errno == EDQUOT) return ERROR_DISK_FULL;
            if (t_io_errno == EFBIG) return ERROR_FILE_TOO_LARGE;
            return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_BADDB;
    }
}

Database::~Database() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
}

std::shared_ptr<Database> Database::Current(DWORD* error) {
    std::string root = RootFolder();
    std::lock_guard lock(g_current_mutex);
    // Nothing asks SQLite how much memory it holds: its count, kept under a lock at every
    // allocation, is left off before its first use.
    static const bool kNoMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)kNoMemoryCount;
    if (g_current && g_current->pid_ != static_cast<pid_t>(GetCurrentProcessId())) {
        // A forked child must not use (or close) its parent's connection: the
        // parent's locks and shared memory are not the child's to release.
        new std::shared_ptr<Database>(std::move(g_current));
        g_current.reset();
    }
    if (g_current && g_current->root_ == root) return g_current;
    // The old root's database stays open while handles from it live.
    g_current.reset();
    std::shared_ptr<Database> db(new Database);
    DWORD code = db->Open(root);
    if (code != ERROR_SUCCESS) {
        *error = code;
        return nullptr;
    }
    g_current = db;
    return db;
}

std::shared_ptr<Database> Database::Machine(DWORD* error) {
    std::shared_ptr<Database> current = Current(error);
    if (!current || !current->split_) return current;
    std::lock_guard lock(g_current_mutex);
    if (g_machine && g_machine->pid_ != static_cast<pid_t>(GetCurrentProcessId())) {
        new std::shared_ptr<Database>(std::move(g_machine));  // the parent's, as above
        g_machine.reset();
    }
    if (g_machine && g_machine->root_ == current->root_) return g_machine;
    g_machine.reset();
    std::shared_ptr<Database> db(new Database);
    if (DWORD code = db->OpenMachineReadOnly(current->root_); code != ERROR_SUCCESS) {
        *error = code;
        return nullptr;
    }
    g_machine = db;
    return db;
}

template <class Step>
DWORD Database::WithinOneWait(Step step) {
    // While another process makes the store (switching it to WAL), some steps
    // answer "busy" at once instead of waiting: try again, all within one wait.
    const DWORD wait_ms = platform::LockWait(kBusyWaitMs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    auto left_ms = [&until] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    sqlite3_busy_timeout(db_, left_ms());
    DWORD code = step();
    for (int pause_ms = 1; code == ERROR_BUSY && left_ms() > 0; pause_ms = std::min(pause_ms * 2, 50)) {
        usleep(static_cast<useconds_t>(std::min(pause_ms, left_ms())) * 1000);
        sqlite3_busy_timeout(db_, left_ms());
        code = step();
    }
    sqlite3_busy_timeout(db_, static_cast<int>(wait_ms));
    if (code == ERROR_BUSY) NoteBusy(wait_ms);
    return code;
}

DWORD Database::Open(const std::string& root) {
    root_ = root;
    pid_ = static_cast<pid_t>(GetCurrentProcessId());
    std::string path = root + "/system.db";
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !OwnsRoot(root)) {
        // Read without write access, the store needs the log and index its owner keeps
        // beside it: made by this user, they would be no longer the owner's to write.
        if (access(path.c_str(), W_OK) != 0 && !LogFilesKept(path, st.st_uid)) {
            const std::string note = path + " is not read: its owner's next command keeps its log for the root's users\n";
            OutputDebugStringA(note.c_str());
            return ERROR_ACCESS_DENIED;
        }
        const DWORD code = OpenUserPart(root);
        if (code != kLegacyStore) return code;
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        split_ = false;
    }
    // A file without any write permission is a read-only store, even for a user
    // whom the host would let write it.
    read_only_ = exists && (st.st_mode & 0222) == 0;
    int flags = (read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return errno == EACCES ? ERROR_ACCESS_DENIED : HostCause(root, WinError(rc, false));
    if (!read_only_ && OwnsRoot(root)) KeepLogFiles();
    const DWORD code = WithinOneWait([this, exists] { return Setup(!exists); });
    if (code == ERROR_SUCCESS && !read_only_ && OwnsRoot(root)) KeepStoreFilesTheOwners(root, path);
    return code == ERROR_SUCCESS || code == ERROR_BUSY ? code : HostCause(root, code);
}

void Database::KeepLogFiles() {
    // The log and its index stay when the last connection closes: another user of a shared
    // root reads the store through them and may not make them, and every command would
    // otherwise make both files anew and remove them again. The log is emptied (each
    // commit in it copied into the store and synced) when the last connection closes.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    (void)Exec("PRAGMA journal_size_limit = 4194304");
}

DWORD Database::OpenUserPart(const std::string& root) {
    std::string folder;
    if (DWORD code = UserStoreFolder(root, &folder); code != ERROR_SUCCESS) return code;
    const std::string path = folder + "/store.db";
    // Made new and the user's alone; one that is there must be the user's alone too.
    const int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (made >= 0)
        close(made);
    else if (errno != EEXIST)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANNOT_MAKE;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        NoteRefusedFile(path);
        return ERROR_ACCESS_DENIED;
    }
    split_ = true;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return errno == EACCES ? ERROR_ACCESS_DENIED : HostCause(root, WinError(rc, false));
    KeepLogFiles();
    const DWORD code = WithinOneWait([this] { return Setup(true); });
    return code == ERROR_SUCCESS || code == ERROR_BUSY || code == kLegacyStore ? code : HostCause(root, code);
}

DWORD Database::OpenMachineReadOnly(const std::string& root) {
    root_ = root;
    pid_ = static_cast<pid_t>(GetCurrentProcessId());
    read_only_ = true;
    const std::string uri = UriPath(root + "/system.db") + "?mode=ro";
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return errno == EACCES ? ERROR_ACCESS_DENIED : HostCause(root, WinError(rc, false));
    const DWORD code = WithinOneWait([this] { return Setup(false); });
    return code == ERROR_SUCCESS || code == ERROR_BUSY ? code : HostCause(root, code);
}

DWORD Database::Setup(bool fresh) {
    // A user's part takes its encoding at its first table, which may come at a later
    // open than its making: it must match the machine's part to attach it.
    if (fresh || split_) {
        if (DWORD code = Exec("PRAGMA encoding = 'UTF-16le'"); code != ERROR_SUCCESS) return code;
    }
    sqlite3_stmt* mode = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA main.journal_mode", -1, &mode, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(mode);
    NoteIoCause(db_, rc);
    bool wal = rc == SQLITE_ROW && sqlite3_column_text(mode, 0) &&
               std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))) == "wal";
    sqlite3_finalize(mode);
    if (rc != SQLITE_ROW) return WinError(rc, false);
    if (!wal && !read_only_) {
        if (DWORD code = Exec("PRAGMA main.journal_mode = WAL"); code != ERROR_SUCCESS) return code;
    }
    if (DWORD code = Exec("PRAGMA synchronous = NORMAL"); code != ERROR_SUCCESS) return code;
    return split_ ? CreateUserSchema() : CreateSchema();
}

namespace {

// The schema version of `schema` ("main" or "sys").
DWORD SchemaVersion(sqlite3* db, const char* sql, int* out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) *out = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW ? ERROR_SUCCESS : WinError(rc, false);
}

// Runs `sql` with the user's name as ?1 and its folded form as ?2.
DWORD RunForUser(sqlite3* db, const char* sql, const std::u16string& user) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const std::u16string fold = FoldName(user);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text16(stmt, 1, user.data(), static_cast<int>(user.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text16(stmt, 2, fold.data(), static_cast<int>(fold.size() * 2), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
    }
    NoteIoCause(db, rc);
    sqlite3_finalize(stmt);
    return WinError(rc, true);
}

// What a store that kept every user in the machine's part holds of this user, copied
// into the user's new part once: the registry hive (with its ids), DEVMODEs,
// connections and jobs. Job numbers go on after the root's last one.
constexpr const char* kTakeOverUserRows[] = {
    "WITH RECURSIVE hive(id) AS (SELECT id FROM sys.keys WHERE parent = 2 AND fold = ?2 "
    "UNION ALL SELECT k.id FROM sys.keys k JOIN hive ON k.parent = hive.id) "
    "INSERT OR IGNORE INTO main.keys(id, parent, name, fold) "
    "SELECT k.id, k.parent, k.name, k.fold FROM sys.keys k JOIN hive ON k.id = hive.id",
    "INSERT OR IGNORE INTO main.vals(id, key, name, fold, type, data) "
    "SELECT id, key, name, fold, type, data FROM sys.vals WHERE key IN (SELECT id FROM main.keys WHERE id > 2)",
    "INSERT OR IGNORE INTO main.user_devmodes(printer, user, devmode) "
    "SELECT printer, user, devmode FROM sys.user_devmodes WHERE user = ?2",
    "INSERT OR IGNORE INTO main.connections(user, name, fold, printer) "
    "SELECT user, name, fold, printer FROM sys.connections WHERE user = ?2",
    "INSERT OR IGNORE INTO main.jobs(id, printer, document, datatype, output, user, machine, status, pages, "
    "size, submitted) SELECT id, printer, document, datatype, output, user, machine, status, pages, size, "
    "submitted FROM sys.jobs WHERE user = ?1",
    "DELETE FROM main.sqlite_sequence WHERE name = 'jobs'",
    "INSERT INTO main.sqlite_sequence(name, seq) SELECT 'jobs', max(coalesce((SELECT seq FROM "
    "sys.sqlite_sequence WHERE name = 'jobs'), 0), coalesce((SELECT max(id) FROM main.jobs), 0))",
};

}  // namespace

DWORD Database::CreateUserSchema() {
    // The machine's part, read-only: it decides whether the store keeps users apart.
    if (!sqlite3_db_filename(db_, "sys")) {
        const std::string attach = "ATTACH '" + UriPath(root_ + "/system.db") + "?mode=ro' AS sys";
        if (DWORD code = Exec(attach.c_str()); code != ERROR_SUCCESS) return code;
    }
    int machine = 0;
    // A machine's part that cannot be read as one that keeps users apart (its owner has
    // not opened it since) is used as before.
    if (SchemaVersion(db_, "PRAGMA sys.user_version", &machine) != ERROR_SUCCESS ||
        machine < kUsersApartVersion)
        return kLegacyStore;
    int current = 0;
    if (DWORD code = SchemaVersion(db_, "PRAGMA main.user_version", &current); code != ERROR_SUCCESS)
        return code;
    if (current >= kSchemaVersion) return ERROR_SUCCESS;
    Transaction tx(*this);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    if (DWORD code = SchemaVersion(db_, "PRAGMA main.user_version", &current); code != ERROR_SUCCESS)
        return code;
    if (current >= kSchemaVersion) return ERROR_SUCCESS;
    if (DWORD code = Exec(kUserTables); code != ERROR_SUCCESS) return code;
    if (DWORD code = Exec(kUserPrinterData); code != ERROR_SUCCESS) return code;
    if (DWORD code = CreateGenerationTriggers(*this, true); code != ERROR_SUCCESS) return code;
    // The machine's rows of this user are taken over once, when the user's part is made:
    // taken again they would bring back what the user has removed since.
    const std::u16string user = StoreUserName();
    if (current < kUsersApartVersion)
        for (const char* sql : kTakeOverUserRows)
            if (DWORD code = RunForUser(db_, sql, user); code != ERROR_SUCCESS) return code;
    const std::string set_version = "PRAGMA main.user_version = " + std::to_string(kSchemaVersion);
    if (DWORD code = Exec(set_version.c_str()); code != ERROR_SUCCESS) return code;
    return tx.Commit();
}

DWORD Database::CreateSchema() {
    auto version = [this](int* out) { return SchemaVersion(db_, "PRAGMA user_version", out); };
    int current = 0;
    if (DWORD code = version(&current); code != ERROR_SUCCESS) return code;
    if (current >= kSchemaVersion) return ERROR_SUCCESS;
    // An empty read-only store cannot be set up; an older one serves as it is.
    if (read_only_) return current > 0 ? ERROR_SUCCESS : ERROR_BADDB;
    Transaction tx(*this);
    if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return code;
    // Another process may have set it up while this one waited for the lock.
    if (DWORD code = version(&current); code != ERROR_SUCCESS) return code;
    if (current >= kSchemaVersion) return ERROR_SUCCESS;
    if (DWORD code = Exec(kUserTables); code != ERROR_SUCCESS) return code;
    if (DWORD code = Exec(kMachineTables); code != ERROR_SUCCESS) return code;
    if (DWORD code = CreateGenerationTriggers(*this, false); code != ERROR_SUCCESS) return code;
    // Printed jobs of printers that do not keep them were kept by older stores: they go
    // as they would have at their end.
    if (current > 0 && current < 5) {
        const std::string prune = "DELETE FROM jobs WHERE status = " + std::to_string(JOB_STATUS_PRINTED) +
                                  " AND printer NOT IN (SELECT id FROM printers WHERE attributes & " +
                                  std::to_string(PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS) + ")";
        if (DWORD code = Exec(prune.c_str()); code != ERROR_SUCCESS) return code;
    }
    const std::string set_version = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (DWORD code = Exec(set_version.c_str()); code != ERROR_SUCCESS) return code;
    return tx.Commit();
}

sqlite3_stmt* Database::Prepare(const char* sql, DWORD* error) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        *error = WinError(rc, false);
        return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

bool Database::ReadCommitMark(CommitMark* out) {
    // Inside a transaction of this connection, reads show its writes before their commit.
    if (read_only_ || split_ || db_ == nullptr || !sqlite3_get_autocommit(db_)) return false;
    if (log_index_ == nullptr) {
        // The store is in WAL mode once set up and its connection has read it: its log
        // index is mapped, and a region the connection has is handed back as it is.
        constexpr int kLogIndexRegion = 32768;
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
            file->pMethods->xShmMap == nullptr)
            return false;
        void volatile* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, kLogIndexRegion, 0, &region) != SQLITE_OK || region == nullptr)
            return false;
        log_index_ = static_cast<const volatile uint8_t*>(region);
    }
    // The head is kept twice, the second copy written first: a commit that another process
    // is writing meanwhile shows as two copies that differ, and the mark is not taken.
    // Each copy is taken whole, as SQLite reads it, rather than a volatile byte at a time:
    // the mark is read before and after every held answer.
    CommitMark second;
    const auto* head = const_cast<const uint8_t*>(log_index_);
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(out->data(), head, out->size());
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(second.data(), head + out->size(), second.size());
    return second == *out;
}

namespace {

// How many times the log index's head was written: once by each commit (and each restart
// of the log), whichever process made it.
uint32_t HeadWrites(const Database::CommitMark& mark) {
    constexpr size_t kChangeCounter = 8;  // after the version and a word unused
    uint32_t count = 0;
    std::memcpy(&count, mark.data() + kChangeCounter, sizeof count);
    return count;
}

}  // namespace

std::optional<Database::CommitMark> Database::MarkBeforeOwnWrite() {
    CommitMark now;
    if (!ReadCommitMark(&now)) return std::nullopt;
    DropHeldUnless(now);
    return now;
}

void Database::KeepHeldAfterOwnWrite(const std::optional<CommitMark>& before, int64_t printer, int spooling) {
    CommitMark after;
    if (!before || held_mark != *before || !ReadCommitMark(&after) ||
        HeadWrites(after) != static_cast<uint32_t>(HeadWrites(*before) + 1))
        return;
    held_mark = after;
    if (spooling == 0) return;
    for (auto& [key, row] : held_rows)
        if (key.first == printer && row)
            row->jobs = static_cast<DWORD>(static_cast<int64_t>(row->jobs) + spooling);
}

uint64_t Database::StatementsRun() const {
    uint64_t runs = 0;
    for (const auto& [sql, stmt] : statements_)
        runs += static_cast<uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_RUN, 0));
    return runs;
}

DWORD Database::Exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    NoteIoCause(db_, rc);
    return WinError(rc, true);
}

Stmt::Stmt(Database& db, const char* sql) {
    stmt_ = db.Prepare(sql, &error_);
}

Stmt::~Stmt() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Stmt::Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void Stmt::Bind(int index, std::u16string_view text) {
    static const char16_t kEmpty[] = u"";
    // Copied: callers often bind a temporary.
    sqlite3_bind_text16(stmt_, index, text.empty() ? kEmpty : text.data(), static_cast<int>(text.size() * 2),
                        SQLITE_TRANSIENT);
}

void Stmt::BindBlob(int index, const void* data, size_t size) {
    static const uint8_t kEmpty[1] = {0};
    sqlite3_bind_blob(stmt_, index, size ? data : kEmpty, static_cast<int>(size), SQLITE_STATIC);
}

void Stmt::BindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}

void Stmt::BindOptional(int index, const WCHAR* text) {
    if (text)
        Bind(index, View(text));
    else
        BindNull(index);
}

int Stmt::Step() {
    if (!stmt_) return SQLITE_ERROR;
    const int rc = sqlite3_step(stmt_);
    NoteIoCause(sqlite3_db_handle(stmt_), rc);
    return rc;
}

int64_t Stmt::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::u16string Stmt::Text(int column) const {
    const void* text = sqlite3_column_text16(stmt_, column);
    int bytes = sqlite3_column_bytes16(stmt_, column);
    if (!text) return {};
    return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / 2);
}

std::optional<std::u16string> Stmt::OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
}

const uint8_t* Stmt::Blob(int column, size_t* size) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    *size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
    return static_cast<const uint8_t*>(data);
}

bool Stmt::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Transaction::~Transaction() {
    if (!active_) return;
    const int cause = t_io_errno;
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // A write the store's files had no room for (a full disk, the file size limit) leaves
    // the log at its largest, and the next write, such as one that puts back what a
    // caller stored before, would fail alike: the log goes into the store first, so that
    // the writes after it start the log afresh. Nothing committed is lost either way.
    if (cause == EFBIG || cause == ENOSPC || cause == EDQUOT)
        sqlite3_exec(db_.handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

DWORD Transaction::Begin() {
    if (db_.read_only()) return ERROR_ACCESS_DENIED;
    testhooks::ReachStep("store.begin");
    // One whole wait per process behind a stopped writer: a command writes many times.
    constexpr char16_t kStoreLock[] = u"system.db";
    const DWORD wait_ms = platform::LockWaitFor(kStoreLock, kBusyWaitMs, kStuckBusyWaitMs);
    sqlite3_busy_timeout(db_.handle(), static_cast<int>(wait_ms));
    DWORD code = ERROR_SUCCESS;
    {
        Stmt begin(db_, "BEGIN IMMEDIATE");
        code = begin.ok() ? WinError(begin.Step(), true) : begin.prepare_error();
    }
    active_ = code == ERROR_SUCCESS;
    if (code == ERROR_BUSY) NoteBusy(wait_ms);
    if (code == ERROR_BUSY || code == ERROR_SUCCESS) platform::MarkLockStuck(kStoreLock, code == ERROR_BUSY);
    return code;
}

DWORD Transaction::Commit() {
    testhooks::ReachStep("store.commit");
    Stmt commit(db_, "COMMIT");
    const DWORD code = commit.ok() ? WinError(commit.Step(), true) : commit.prepare_error();
    if (code == ERROR_SUCCESS) active_ = false;
    return code;
}

ReadSnapshot::ReadSnapshot(Database& db) : db_(db) {
    if (!sqlite3_get_autocommit(db.handle())) return;
    Stmt begin(db, "BEGIN");
    active_ = begin.Step() == SQLITE_DONE;
}

ReadSnapshot::~ReadSnapshot() {
    if (!active_) return;
    Stmt commit(db_, "COMMIT");
    if (commit.Step() != SQLITE_DONE) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::u16string FoldName(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) {
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
            c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0x100 && c <= 0x137 && (c & 1) == 0 && c != 0x130) {  // dotted I has no pair
            c = static_cast<char16_t>(c + 1);
        } else if (c >= 0x139 && c <= 0x148 && (c & 1) == 1) {
            c = static_cast<char16_t>(c + 1);
        } else if (c >= 0x14A && c <= 0x177 && (c & 1) == 0) {
            c = static_cast<char16_t>(c + 1);
        } else if (c == 0x178) {
            c = 0xFF;
        } else if ((c == 0x179 || c == 0x17B || c == 0x17D)) {
            c = static_cast<char16_t>(c + 1);
        } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
            c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0x410 && c <= 0x42F) {
            c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0x400 && c <= 0x40F) {
            c = static_cast<char16_t>(c + 0x50);
        }
    }
    return out;
}

bool WriteFaultOn() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().write_fault != testhooks::WriteFault::kNone;
}

bool AccessDeniedOn() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().access_denied;
}

bool MachineRegistryReadOnlyOn() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().machine_registry_read_only;
}

bool IsAdministrator() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().administrator;
}

bool IsRootOwner() {
    // As the machine's superuser may; a root not made yet becomes the maker's.
    struct stat st;
    const uid_t me = geteuid();
    return me == 0 || stat(RootFolder().c_str(), &st) != 0 || st.st_uid == me;
}

}  // namespace kelv::platform::store

uint64_t kelv::testhooks::StoreStatementsRun() {
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<platform::store::Database> db = platform::store::Database::Current(&error);
    if (!db) return 0;
    std::lock_guard lock(db->mutex);
    return db->StatementsRun();
}
