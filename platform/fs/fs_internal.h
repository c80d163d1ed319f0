// Shared internals of the file area: path resolution with Windows name rules, host
// error translation, the in-process share-mode table and the count of live mappings
// per file. The tables are what make two handles of one file behave as on Windows.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "win/fs.h"

namespace kelv::platform::fs {

// Longest name of one path component, as the Windows file systems allow.
inline constexpr size_t kMaxComponent = 255;
// Windows folders of the stand-in.
inline constexpr std::u16string_view kWindowsFolder = u"C:\\Windows";
inline constexpr std::u16string_view kSystemFolder = u"C:\\Windows\\System32";
inline constexpr std::u16string_view kTempFolder = u"C:\\Windows\\Temp\\";

// The host path of a Windows path for the file functions: null and empty paths, a
// component over 255 characters and every path that leaves the root are refused with
// the Windows code (last error set).
std::optional<std::string> ResolvePath(const WCHAR* windows_path);
// ResolvePath, also telling how much of the path exists and whether it is as written.
std::optional<ResolvedPath> ResolvePathFully(const WCHAR* windows_path);
// Windows code of a host errno. `host_path` (may be empty) tells a missing file
// (ERROR_FILE_NOT_FOUND) from a missing folder on the way (ERROR_PATH_NOT_FOUND).
DWORD ErrorFromErrno(int error, const std::string& host_path = {});
// ERROR_FILE_NOT_FOUND when the folder of `host_path` exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::string& host_path);
// True when `host_path` is the folder of a drive (C:\), which is never removed or moved.
bool IsDriveFolder(const std::string& host_path);
// True when `host_path` is the current folder or a folder above it: Windows holds the
// current folder open, so it is neither removed nor moved.
bool HoldsCurrentFolder(const std::string& host_path);
// Creates the folders of a Windows path that exist on every Windows machine; the path as
// resolved before they were made (nullopt when it has no host path).
std::optional<ResolvedPath> EnsureFolder(std::u16string_view windows_folder);
// The calling thread's user's temp folder (C:\Users\NAME\AppData\Local\Temp\), made where
// missing; nullopt (last error set) when the profile is another user's. `host`, when
// given, receives the folder's host path (nullopt when it has none).
std::optional<std::u16string> UserTempFolder(std::string* host);
// Bytes in the ANSI code page to UTF-16.
std::u16string AnsiToUtf16(std::string_view bytes);

// Whether the test hook refuses every open for writing.
bool WritesDenied();
testhooks::WriteFault CurrentWriteFault();

// Identity of a host file, the same for every path that leads to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(int fd);
std::optional<FileIdentity> IdentityOfPath(const std::string& host_path);

// One state of a file's bytes: the file, its size and the times of its last write and
// its last change (the system sets the change time at every write and every change of
// the file's names or rights, and nobody can set it back).
struct FileStamp {
    FileIdentity identity;
    int64_t size = 0;
    int64_t written = 0;  // ns since 1970
    int64_t changed = 0;  // ns since 1970
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);
// Now on the system's own clock, the one that stamps files (a process may be given a
// shifted clock of its own), in ns since 1970.
int64_t FileClockNow();
// Whether bytes read after `now` belong to `stamp` for good: the file last changed so
// long before that any later write stamps it anew, however coarse the file system's
// times are. A file changed just before might be written again within the same tick of
// its clock, keeping its stamp: its bytes are not kept.
bool StampSettled(const FileStamp& stamp, int64_t now);

// What this process read from files, each held under its key with the stamp of the
// bytes it came from; once `most` are held, the one used longest ago gives way.
template <class Key, class Value>
class HeldReads {
  public:
    explicit HeldReads(size_t most) : most_(most) {}
    // What is held under `key` for `stamp`, or null.
    std::shared_ptr<const Value> Find(const Key& key, const FileStamp& stamp) {
        std::lock_guard lock(mutex_);
        for (Entry& e : held_) {
            if (e.key != key || e.stamp != stamp) continue;
            e.last_use = ++uses_;
            return e.value;
        }
        return nullptr;
    }
    // The stamp of what is held under `key`, if anything is.
    std::optional<FileStamp> StampHeld(const Key& key) {
        std::lock_guard lock(mutex_);
        for (const Entry& e : held_)
            if (e.key == key) return e.stamp;
        return std::nullopt;
    }
    // Holds `value` under `key`, in place of what was held there.
    void Hold(const Key& key, const FileStamp& stamp, std::shared_ptr<const Value> value) {
        std::lock_guard lock(mutex_);
        Entry* slot = nullptr;
        for (Entry& e : held_)
            if (e.key == key) slot = &e;
        if (slot == nullptr && held_.size() < most_) slot = &held_.emplace_back();
        if (slot == nullptr) {
            slot = &held_.front();
            for (Entry& e : held_)
                if (e.last_use < slot->last_use) slot = &e;
        }
        *slot = Entry{key, stamp, std::move(value), ++uses_};
    }

  private:
    struct Entry {
        Key key;
        FileStamp stamp;
        std::shared_ptr<const Value> value;
        uint64_t last_use = 0;
    };
    std::mutex mutex_;
    std::vector<Entry> held_;
    uint64_t uses_ = 0;
    size_t most_;
};

// What a handle may do to a file and what it lets other handles do.
struct ShareRequest {
    bool read = false;
    bool write = false;
    bool remove = false;  // delete access (DeleteFileW, delete-on-close)
    DWORD share = 0;      // FILE_SHARE_* bits
};

// The share-mode table of this process. Callers hold `ShareTableLock()` across the
// check, the open and the registration so that no other open slips in between.
std::unique_lock<std::mutex> ShareTableLock();
// True when `request` may join the handles of this process already open on `file`.
bool ShareAllows(const FileIdentity& file, const ShareRequest& request);

// Share modes between processes. Every handle that takes part holds read locks on the
// marker bytes of its file's slot in the root's share file: what it may do (read,
// write, delete) and what it does not share. The kernel drops them with the handle's
// descriptor, so a process that dies takes its shares along. A gate byte of the slot,
// held exclusively, makes check and join one step across processes.
class ShareGate {
  public:
    // Waits a bounded time for the gate of `file` (no gate when the share file cannot be
    // opened; the check is then this process's only). A gate that another process keeps
    // past the wait allows nothing.
    explicit ShareGate(const FileIdentity& file);
    ~ShareGate();
    ShareGate(const ShareGate&) = delete;
    ShareGate& operator=(const ShareGate&) = delete;

    // The handles of this process and of every other one let `request` in.
    bool Allows(const ShareRequest& request) const;
    // Sets the markers of a new handle: the descriptor that holds them (the handle closes
    // it), or -1 when the request takes no part or there is no gate. Ends the gate.
    int Join(const ShareRequest& request);

  private:
    FileIdentity file_;
    long long slot_ = 0;
    int fd_ = -1;
    bool held_elsewhere_ = false;
};
// Adds an open handle's request; the token removes it again.
uint64_t RegisterShare(const FileIdentity& file, const ShareRequest& request);
void UnregisterShare(const FileIdentity& file, uint64_t token);

// Live mapping objects and views per file: such a file is never cut shorter, since a
// view past the new end would fault. IsMapped is asked with ShareTableLock() held.
void AddMappingUse(const FileIdentity& file);
void ReleaseMappingUse(const FileIdentity& file);
bool IsMapped(const FileIdentity& file);

// An open file behind a HANDLE.
class FileObject : public KernelObject {
  public:
    FileObject(int fd, std::string host_path, FileIdentity identity, ShareRequest request,
               uint64_t share_token, bool delete_on_close);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int fd() const { return fd_; }
    const std::string& host_path() const { return host_path_; }
    const FileIdentity& identity() const { return identity_; }
    bool can_read() const { return request_.read; }
    bool can_write() const { return request_.write; }

    // Serialises the calls that move or use the file pointer.
    std::mutex& mutex() { return mutex_; }
    int64_t position = 0;  // bytes from the start; guarded by mutex()

    // The descriptor holding this handle's share markers (closed with the handle).
    void set_share_markers(int fd) { share_markers_fd_ = fd; }

    // Byte ranges this handle has locked (or is waiting for), guarded by lock_mutex().
    struct HeldRange {
        uint64_t offset;
        uint64_t length;
    };
    std::mutex& lock_mutex() { return lock_mutex_; }
    std::vector<HeldRange>& held_ranges() { return held_ranges_; }

  private:
    int fd_;
    std::string host_path_;
    FileIdentity identity_;
    ShareRequest request_;
    uint64_t share_token_;
    bool delete_on_close_;
    std::mutex mutex_;
    int share_markers_fd_ = -1;
    std::mutex lock_mutex_;
    std::vector<HeldRange> held_ranges_;
};

// True for security attributes whose descriptor has a null DACL: every user may use
// the object. Such a file or folder is made so whatever the process's umask.
bool SharedWithEveryone(const SECURITY_ATTRIBUTES* security);

// The mode a new file at `host_path` is made with: a file directly in the calling
// user's own temp folder is the user's alone (0600), as the folder's inherited rights
// make it on Windows; any other file 0666 (less the umask).
mode_t NewFileMode(const std::string& host_path);

}  // namespace kelv::platform::fs
