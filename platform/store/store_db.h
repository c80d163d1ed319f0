// The root's store: one SQLite database per system root, shared by the registry and
// the spooler. Hard parts: other processes write the same file at the same time
// (WAL, busy timeout, every multi-step change in one IMMEDIATE transaction), the
// root can change under a running process, and a broken or read-only file must be
// answered with an error code, never repaired over.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/core.h"
#include "win/kernel.h"
#include "win/wintypes.h"

namespace kelv::platform::store {

// Row ids of the two registry roots.
inline constexpr int64_t kMachineRootKey = 1;
inline constexpr int64_t kUserRootKey = 2;

// A printer's row as the spooler reads it.
struct PrinterRow {
    int64_t id = 0;
    std::u16string name, driver, port;
    std::optional<std::u16string> share, comment, location, print_processor, datatype, parameters, sep_file;
    DWORD attributes = 0, priority = 0, default_priority = 0, start_time = 0, until_time = 0;
    std::vector<uint8_t> devmode;
    std::vector<uint8_t> user_devmode;  // the current user's own default; empty when none
    DWORD jobs = 0;                     // spooling
};

// A form added to the store.
struct StoredForm {
    std::u16string name;
    SIZEL size{};
    RECTL area{};
};

class Database {
  public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database of the process's current root, opened (and made) on first use.
    // Null with *error set to a Windows code when the file cannot serve. For a user
    // other than the root's owner it is the user's own part (users/<user>/store.db:
    // HKEY_CURRENT_USER, the user's DEVMODEs, connections and jobs) with the machine's
    // part (system.db) attached read-only as "sys": unqualified names find the user's
    // tables and, for the others, the machine's; a write to the machine's part is
    // refused. The owner keeps both parts in system.db.
    static std::shared_ptr<Database> Current(DWORD* error);
    // The machine's part alone (HKEY_LOCAL_MACHINE): Current() for the root's owner, a
    // read-only connection of its own for another user.
    static std::shared_ptr<Database> Machine(DWORD* error);

    // Held by a caller for the whole of one API call: statements are cached per
    // connection and one connection serves every thread of the process.
    std::mutex mutex;

    // A cached prepared statement for `sql` (a string literal), null on failure.
    sqlite3_stmt* Prepare(const char* sql, DWORD* error);
    // Runs statements without results; a Windows code.
    [[nodiscard]] DWORD Exec(const char* sql);

    // A user's writes of the printer's own data (in the machine's part) that change
    // nothing there, as this process alone sees them until they are undone: a value
    // taken away (none) or the recovery value of a save. Keyed by printer, folded key
    // and folded name. The caller holds the mutex.
    struct PendingData {
        DWORD type = 0;
        std::vector<uint8_t> data;
    };
    std::map<std::tuple<int64_t, std::u16string, std::u16string>, std::optional<PendingData>> pending_data;

    // The head of the store's log index, which every commit of every process rewrites:
    // while it shows the same bytes, nothing was committed. Read without a lock. The
    // caller holds the mutex.
    using CommitMark = std::array<uint8_t, 48>;
    // False when the mark cannot be read so (a read-only store, a user's own part) or
    // tells nothing (inside a transaction of this connection).
    bool ReadCommitMark(CommitMark* out);

    // What this process read while the store showed `held_mark`, answered again while it
    // still does (nothing was committed since). The caller holds the mutex.
    //
    // The printer data of keys of printers read whole, by printer and folded key.
    struct HeldValue {
        DWORD type = 0;
        std::vector<uint8_t> data;
    };
    struct HeldKey {
        bool printer = false;                        // the printer exists
        std::map<std::u16string, HeldValue> values;  // by folded name
    };
    std::map<std::pair<int64_t, std::u16string>, HeldKey> held_keys;
    // What is read of a printer by its id (level 1, its driver's name, whether it keeps
    // printed jobs), by printer; none for a printer that is not there.
    struct HeldSummary {
        std::u16string name, driver;
        std::optional<std::u16string> location, comment;
        DWORD attributes = 0;
    };
    std::map<int64_t, std::optional<HeldSummary>> held_summaries;
    // The driver's row of each printer read (as LoadDriver gives it), by printer.
    std::map<int64_t, std::vector<std::optional<std::u16string>>> held_drivers;
    // Whole printer rows (levels 2 and up), by printer and folded user (whose own
    // DEVMODE the row carries); none for a printer that is not there.
    std::map<std::pair<int64_t, std::u16string>, std::optional<PrinterRow>> held_rows;
    // Printers by folded name: id (0 when none) and stored name.
    std::map<std::u16string, std::pair<int64_t, std::u16string>> held_names;
    // The forms added to the store, in their order.
    std::optional<std::vector<StoredForm>> held_forms;
    // Registry keys opened by path, by the key started from (0: the current user's hive,
    // whose folded name leads the path) and the folded path: the answer and the key found.
    std::map<std::pair<int64_t, std::u16string>, std::pair<DWORD, int64_t>> held_paths;
    // The change counter of the store.
    std::optional<uint64_t> held_generation;
    // Drops what is held unless the store still shows `now`, the mark it was read under.
    void DropHeldUnless(const CommitMark& now) {
        if (now == held_mark) return;
        held_keys.clear();
        held_summaries.clear();
        held_drivers.clear();
        held_rows.clear();
        held_names.clear();
        held_forms.reset();
        held_paths.clear();
        held_generation.reset();
        held_mark = now;
    }
    CommitMark held_mark{};

    // A write of this process's own job rows: the mark before it, under which what is
    // held stands; none when it cannot be read.
    std::optional<CommitMark> MarkBeforeOwnWrite();
    // After the write's commit: what is held stays when that commit alone moved the mark
    // since `before` (the job knows what it wrote), with the spooling jobs of `printer`
    // counted `spooling` more (or fewer); any other commit meanwhile drops it.
    void KeepHeldAfterOwnWrite(const std::optional<CommitMark>& before, int64_t printer, int spooling);

    // Runs of the cached statements since the connection opened. The caller holds the mutex.
    uint64_t StatementsRun() const;

    bool read_only() const { return read_only_; }
    // Whether the machine's part is attached as "sys" to the user's own file.
    bool split() const { return split_; }
    const std::string& root() const { return root_; }
    sqlite3* handle() const { return db_; }

  private:
    Database() = default;
    [[nodiscard]] DWORD Open(const std::string& root);
    // The user's own file with the machine's part attached; kLegacyStore when the
    // machine's part is of a store that keeps every user in it.
    [[nodiscard]] DWORD OpenUserPart(const std::string& root);
    [[nodiscard]] DWORD OpenMachineReadOnly(const std::string& root);
    // Keeps the log and its index beside the file between commands.
    void KeepLogFiles();
    [[nodiscard]] DWORD CreateUserSchema();
    // Retries `step` while another process makes the file, all within one wait.
    template <class Step>
    DWORD WithinOneWait(Step step);
    // Pragmas and tables of a newly opened connection.
    [[nodiscard]] DWORD Setup(bool fresh);
    [[nodiscard]] DWORD CreateSchema();

    sqlite3* db_ = nullptr;
    std::string root_;
    pid_t pid_ = 0;
    bool read_only_ = false;
    bool split_ = false;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    // The connection's own mapping of its log index, there while the connection is open.
    const volatile uint8_t* log_index_ = nullptr;
};

// The Windows code for an SQLite result; `writing` chooses between the read and
// write failure codes for I/O errors.
DWORD WinError(int sqlite_code, bool writing);

// One cached statement, reset and unbound when it goes out of scope.
class Stmt {
  public:
    Stmt(Database& db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    DWORD prepare_error() const { return error_; }
    void Bind(int index, int64_t value);
    void Bind(int index, std::u16string_view text);
    // The bytes are not copied: they must last until the statement is done.
    void BindBlob(int index, const void* data, size_t size);
    void BindNull(int index);
    // Binds text, or NULL when `text` is null.
    void BindOptional(int index, const WCHAR* text);
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step();

    int64_t Int(int column) const;
    std::u16string Text(int column) const;
    std::optional<std::u16string> OptionalText(int column) const;
    const uint8_t* Blob(int column, size_t* size) const;
    bool IsNull(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

// BEGIN IMMEDIATE .. COMMIT; rolls back when not committed.
class Transaction {
  public:
    explicit Transaction(Database& db) : db_(db) {}
    ~Transaction();
    [[nodiscard]] DWORD Begin();
    [[nodiscard]] DWORD Commit();

  private:
    Database& db_;
    bool active_ = false;
};

// Several reads from one state of the file under one read lock: BEGIN .. COMMIT when
// no transaction is open, nothing inside one. The caller holds the mutex.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(Database& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    Database& db_;
    bool active_ = false;
};

// One read that may be answered from what this process holds (Database's held_ members),
// made before the read: what a commit since the last read made stale is dropped. The
// caller holds the mutex.
class HeldRead {
  public:
    explicit HeldRead(Database& db) : db_(db), marked_(db.ReadCommitMark(&before_)) {
        if (marked_) db.DropHeldUnless(before_);
    }
    // Whether the store's mark could be read: else nothing held is answered or kept.
    bool marked() const { return marked_; }
    // After the read: whether its answer may be held, no commit having come between the
    // two marks (the read saw the marked state).
    bool Holdable() const {
        Database::CommitMark after;
        return marked_ && db_.ReadCommitMark(&after) && after == before_;
    }

  private:
    Database& db_;
    Database::CommitMark before_{};
    bool marked_;
};

// Keeps `value` at `key` in one of the held maps, emptied first once it holds `most`.
template <class Map, class Key, class Value>
void Hold(Map& held, Key&& key, Value&& value, size_t most) {
    if (held.size() >= most) held.clear();
    held.insert_or_assign(std::forward<Key>(key), std::forward<Value>(value));
}

// Name folding for case-insensitive names (ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic); the stored name keeps the case it was written with.
std::u16string FoldName(std::u16string_view name);

// Runs the body of an exported call: nothing may throw across it, so a failed
// allocation (the one exception the store's code can meet) answers `failure`, with
// ERROR_NOT_ENOUGH_MEMORY as last error when the call reports through it.
template <class R, class Body>
R Guarded(R failure, bool sets_last_error, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        if (sets_last_error) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

// Whether the write-fault test hook is on.
bool WriteFaultOn();
// Whether the access-denied test hook is on.
bool AccessDeniedOn();
// Whether the hook that makes HKEY_LOCAL_MACHINE read-only is on.
bool MachineRegistryReadOnlyOn();
// Whether the caller is an administrator of the spooler.
bool IsAdministrator();
// Whether the caller owns the root: printers and drivers are installed and removed by
// its owner alone, as by a machine's administrator.
bool IsRootOwner();

}  // namespace kelv::platform::store
