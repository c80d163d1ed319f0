// Shared internals of the file area: path checks on top of the core's mapping, host
// error translation, ANSI text, and the process-wide share and mapping tables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fs/fs_internal.h"
#include "platform/lock_wait.h"
#include "win/advapi.h"
#include "win/fs.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform::fs {

std::optional<std::string> ResolvePath(const WCHAR* windows_path) {
    std::optional<ResolvedPath> resolved = ResolvePathFully(windows_path);
    if (!resolved) return std::nullopt;
    return std::move(resolved->host);
}

std::optional<ResolvedPath> ResolvePathFully(const WCHAR* windows_path) {
    if (!windows_path || !*windows_path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::u16string_view path = View(windows_path);
    size_t length = 0;  // of the name so far
    for (char16_t c : path) {
        length = c == u'\\' || c == u'/' ? 0 : length + 1;
        if (length > kMaxComponent) {
            SetLastError(ERROR_INVALID_NAME);
            return std::nullopt;
        }
    }
    return ResolveHostPath(path);
}

DWORD MissingError(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (stat(host_path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

DWORD ErrorFromErrno(int error, const std::string& host_path) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return host_path.empty() ? ERROR_FILE_NOT_FOUND : MissingError(host_path);
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
            return ERROR_BUSY;
        case EIO:
            return ERROR_GEN_FAILURE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool IsDriveFolder(const std::string& host_path) {
    std::string root = RootFolder();
    return host_path.size() == root.size() + 2 && host_path.starts_with(root + "/");
}

bool HoldsCurrentFolder(const std::string& host_path) {
    std::optional<std::string> current = HostPath(CurrentDirectory());
    return current && (*current == host_path || current->starts_with(host_path + "/"));
}

std::optional<ResolvedPath> EnsureFolder(std::u16string_view windows_folder) {
    std::optional<ResolvedPath> folder = ResolveHostPath(windows_folder);
    if (!folder) return folder;
    // Only the folders from the first missing one on are made: asked for often, the
    // folder is nearly always there already.
    const std::string& host = folder->host;
    for (size_t pos = folder->existing; pos < host.size();) {
        pos = host.find('/', pos + 1);
        // An existing folder is fine; a new one is its maker's to write, whatever the umask
        // (a folder every user adds to is made so where it is asked for).
        const std::string made = host.substr(0, pos);
        if (mkdir(made.c_str(), 0755) == 0) chmod(made.c_str(), 0755);
    }
    return folder;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() <= static_cast<size_t>(INT_MAX)) {
        int length = static_cast<int>(bytes.size());
        int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
        if (needed > 0) {
            std::u16string out(static_cast<size_t>(needed), u'\0');
            if (MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, out.data(), needed) == needed)
                return out;
        }
    }
    // Bytes the code page cannot read: ASCII as is, every other byte a replacement character.
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD';
    return out;
}

bool WritesDenied() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().access_denied;
}

testhooks::WriteFault CurrentWriteFault() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().write_fault;
}

std::optional<FileIdentity> IdentityOf(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

namespace {

struct ShareTable {
    std::mutex mutex;
    std::multimap<FileIdentity, std::pair<uint64_t, ShareRequest>> opens;
    uint64_t next_token = 0;
    std::map<FileIdentity, int> mapping_uses;
};
ShareTable& Table() {
    static ShareTable* table = new ShareTable;  // lives past static destructors
    return *table;
}

}  // namespace

std::unique_lock<std::mutex> ShareTableLock() {
    return std::unique_lock(Table().mutex);
}

bool ShareAllows(const FileIdentity& file, const ShareRequest& request) {
    // Handles that only look at attributes neither ask nor grant anything.
    auto takes_part = [](const ShareRequest& r) { return r.read || r.write || r.remove; };
    if (!takes_part(request)) return true;
    auto [first, last] = Table().opens.equal_range(file);
    for (auto it = first; it != last; ++it) {
        const ShareRequest& open = it->second.second;
        if (!takes_part(open)) continue;
        if ((request.read && !(open.share & FILE_SHARE_READ)) ||
            (request.write && !(open.share & FILE_SHARE_WRITE)) ||
            (request.remove && !(open.share & FILE_SHARE_DELETE)))
            return false;
        if ((open.read && !(request.share & FILE_SHARE_READ)) ||
            (open.write && !(request.share & FILE_SHARE_WRITE)) ||
            (open.remove && !(request.share & FILE_SHARE_DELETE)))
            return false;
    }
    return true;
}

uint64_t RegisterShare(const FileIdentity& file, const ShareRequest& request) {
    uint64_t token = ++Table().next_token;
    Table().opens.emplace(file, std::pair(token, request));
    return token;
}

void UnregisterShare(const FileIdentity& file, uint64_t token) {
    auto [first, last] = Table().opens.equal_range(file);
    for (auto it = first; it != last; ++it) {
        if (it->second.first == token) {
            Table().opens.erase(it);
            return;
        }
    }
}

namespace {

// Marker bytes of a file's slot in the share file.
enum ShareMarker : int {
    kHoldsRead,
    kHoldsWrite,
    kHoldsDelete,
    kRefusesRead,
    kRefusesWrite,
    kRefusesDelete,
    kGate,
    kSlotBytes = 8,
};

// How long the gate of a file is waited for, and the longest pause between two tries.
constexpr DWORD kGateWaitMs = 3000;
constexpr int kGatePollMaxMs = 20;
// Once a wait of this process ran out on a gate, the next ones wait this long only,
// until the gate is had again: a command opens one file many times.
constexpr DWORD kStuckGateWaitMs = 50;

// The slots whose gate another process kept past a whole wait.
class StuckGates {
  public:
    bool Contains(long long slot) {
        std::lock_guard lock(mutex_);
        return std::find(slots_.begin(), slots_.end(), slot) != slots_.end();
    }
    void Mark(long long slot, bool stuck) {
        std::lock_guard lock(mutex_);
        auto it = std::find(slots_.begin(), slots_.end(), slot);
        if (stuck && it == slots_.end()) slots_.push_back(slot);
        if (!stuck && it != slots_.end()) slots_.erase(it);
    }

  private:
    std::mutex mutex_;
    std::vector<long long> slots_;
};

StuckGates& Stuck() {
    static StuckGates* stuck = new StuckGates;  // opens may run in exit handlers
    return *stuck;
}

// The slot of a file: a hash of its identity, spread over 2^56 slots so that two files
// meet in one slot (and would see each other's shares) practically never.
long long SlotOf(const FileIdentity& file) {
    auto mix = [](uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    uint64_t h = mix(mix(static_cast<uint64_t>(file.device)) ^ static_cast<uint64_t>(file.inode));
    return static_cast<long long>((h >> 8) + 1) * kSlotBytes;
}

// Locks (F_RDLCK/F_WRLCK) or unlocks `length` bytes of the share file as this descriptor's
// own, without waiting.
bool SetByteLock(int fd, long long at, short type, long long length = 1) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The process that holds a lock on the byte at `at`, as far as the lock tells it: 0
// when none does, -1 when another holds it without saying which (an open-file lock).
pid_t HolderOf(int fd, long long at) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return -1;
    if (lock.l_type == F_UNLCK) return 0;
    return lock.l_pid > 0 ? lock.l_pid : -1;
}

// Whether a descriptor other than `fd` holds a lock on one of the `length` bytes at `at`.
bool OthersHold(int fd, long long at, long long length = 1) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool TakesPart(const ShareRequest& r) {
    return r.read || r.write || r.remove;
}

// Whether this process has not looked at the rights of the share file at `path` yet.
bool FirstLookAt(const std::string& path) {
    static std::mutex* mutex = new std::mutex;  // opens may run in exit handlers
    static auto* seen = new std::vector<std::string>;
    std::lock_guard lock(*mutex);
    if (std::find(seen->begin(), seen->end(), path) != seen->end()) return false;
    seen->push_back(path);
    return true;
}

// The root's share file, opened for one gate. Every user of a root takes part in its
// share modes, whatever its maker's umask: a file made here, and the file as this
// process first meets it, is opened to all. A command opens many files: its later
// opens find the file as it was.
int OpenShareFile(const std::string& path) {
    bool look = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        look = true;
    }
    if (fd < 0) return -1;
    if (look || FirstLookAt(path)) {
        if (struct stat st; fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0666) != 0666)
            (void)fchmod(fd, 0666);
    }
    return fd;
}

}  // namespace

ShareGate::ShareGate(const FileIdentity& file) : file_(file), slot_(SlotOf(file)) {
    // The root as asked for leads to the very folder its canonical form names (a link
    // on the way followed at this open), without the look at the root that form costs.
    fd_ = OpenShareFile(RootAskedFor() + "/share-modes.lck");
    if (fd_ < 0) return;
    // A gate is held for the few steps of an open; a holder that keeps it for seconds is
    // stopped and would hold every open of the file for good.
    const bool stuck = Stuck().Contains(slot_);
    const DWORD wait_ms = platform::LockWait(stuck ? kStuckGateWaitMs : kGateWaitMs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int error = 0;
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, kGatePollMaxMs)) {
        if (SetByteLock(fd_, slot_ + kGate, F_WRLCK)) {
            if (stuck) Stuck().Mark(slot_, false);
            testhooks::ReachStep("share.gate");
            return;
        }
        error = errno;
        if ((error != EAGAIN && error != EACCES) || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    if (error == EAGAIN || error == EACCES) {
        held_elsewhere_ = true;
        Stuck().Mark(slot_, true);
        const pid_t holder = HolderOf(fd_, slot_ + kGate);
        std::string note = "share-mode gate of a file not had within " + std::to_string(wait_ms) +
                           " ms: another process";
        if (holder > 0) note += " (process " + std::to_string(holder) + ")";
        note += " holds it\n";
        OutputDebugStringA(note.c_str());
    }
    close(fd_);
    fd_ = -1;
}

ShareGate::~ShareGate() {
    if (fd_ >= 0) close(fd_);  // drops the gate
}

bool ShareGate::Allows(const ShareRequest& request) const {
    if (held_elsewhere_ || !ShareAllows(file_, request)) return false;
    if (fd_ < 0 || !TakesPart(request)) return true;
    // Mostly no other handle has the file open: one look at all markers then answers.
    if (!OthersHold(fd_, slot_, kGate)) return true;
    auto held = [&](int marker) { return OthersHold(fd_, slot_ + marker); };
    if ((request.read && held(kRefusesRead)) || (request.write && held(kRefusesWrite)) ||
        (request.remove && held(kRefusesDelete)))
        return false;
    if ((!(request.share & FILE_SHARE_READ) && held(kHoldsRead)) ||
        (!(request.share & FILE_SHARE_WRITE) && held(kHoldsWrite)) ||
        (!(request.share & FILE_SHARE_DELETE) && held(kHoldsDelete)))
        return false;
    return true;
}

int ShareGate::Join(const ShareRequest& request) {
    if (fd_ < 0) return -1;
    const std::pair<bool, int> markers[] = {
        {request.read, kHoldsRead},
        {request.write, kHoldsWrite},
        {request.remove, kHoldsDelete},
        {!(request.share & FILE_SHARE_READ), kRefusesRead},
        {!(request.share & FILE_SHARE_WRITE), kRefusesWrite},
        {!(request.share & FILE_SHARE_DELETE), kRefusesDelete},
    };
    bool kept = TakesPart(request);
    // Markers next to each other are set in one go.
    for (size_t i = 0; kept && i < std::size(markers); ++i) {
        if (!markers[i].first) continue;
        size_t end = i + 1;
        while (end < std::size(markers) && markers[end].first &&
               markers[end].second == markers[end - 1].second + 1)
            ++end;
        const long long run = static_cast<long long>(end - i);
        if (!SetByteLock(fd_, slot_ + markers[i].second, F_RDLCK, run)) kept = false;
        i = end - 1;
    }
    if (!kept) return -1;  // the destructor closes the descriptor and with it any marker set
    (void)SetByteLock(fd_, slot_ + kGate, F_UNLCK);
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void AddMappingUse(const FileIdentity& file) {
    std::lock_guard lock(Table().mutex);
    ++Table().mapping_uses[file];
}

void ReleaseMappingUse(const FileIdentity& file) {
    std::lock_guard lock(Table().mutex);
    auto it = Table().mapping_uses.find(file);
    if (it != Table().mapping_uses.end() && --it->second <= 0) Table().mapping_uses.erase(it);
}

bool IsMapped(const FileIdentity& file) {
    return Table().mapping_uses.count(file) != 0;
}

FileObject::FileObject(int fd, std::string host_path, FileIdentity identity, ShareRequest request,
                       uint64_t share_token, bool delete_on_close)
    : fd_(fd),
      host_path_(std::move(host_path)),
      identity_(identity),
      request_(request),
      share_token_(share_token),
      delete_on_close_(delete_on_close) {}

FileObject::~FileObject() {
    auto lock = ShareTableLock();
    UnregisterShare(identity_, share_token_);
    // Delete-on-close removes the file only while its name still leads to it.
    if (delete_on_close_ && IdentityOfPath(host_path_) == identity_) unlink(host_path_.c_str());
    close(fd_);
    if (share_markers_fd_ >= 0) close(share_markers_fd_);
}

bool SharedWithEveryone(const SECURITY_ATTRIBUTES* security) {
    if (!security || security->nLength < sizeof(SECURITY_ATTRIBUTES) || !security->lpSecurityDescriptor)
        return false;
    const auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(security->lpSecurityDescriptor);
    return (descriptor->Control & SE_DACL_PRESENT) != 0 && descriptor->Dacl == nullptr;
}

mode_t NewFileMode(const std::string& host_path) {
    std::string own;
    const std::optional<std::u16string> folder = UserTempFolder(&own);
    if (!folder || folder->size() >= MAX_PATH) return 0666;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    const size_t slash = host_path.rfind('/');
    return slash != std::string::npos && host_path.compare(0, slash, own) == 0 && slash == own.size() ? 0600 : 0666;
}

}  // namespace kelv::platform::fs
