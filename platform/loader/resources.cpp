// Resources of loaded modules: string tables and raw data from checked containers.
// LoadStringW follows Windows exactly, including the read-only pointer that a size of
// 0 asks for; HRSRC is an entry of the module's directory and is checked to belong
// to the module it is used with.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "loader/loader_internal.h"
#include "platform/file_copies.h"
#include "platform/refused_files.h"
#include "win/fs.h"
#include "win/kernel.h"
#include "win/nls.h"
#include "win/resources.h"

namespace kelv::platform {
namespace {

bool SameKey(const xrs::ResourceKey& a, const xrs::ResourceKey& b) {
    if (a.index() != b.index()) return false;
    if (const uint16_t* id = std::get_if<uint16_t>(&a)) return *id == std::get<uint16_t>(b);
    return xrs::FoldName(std::get<std::u16string>(a)) == xrs::FoldName(std::get<std::u16string>(b));
}

// One text per type and name, equal exactly when SameKey holds for both: an id as its
// value, a name folded and counted.
std::u16string IndexKey(const xrs::ResourceKey& type, const xrs::ResourceKey& name) {
    std::u16string key;
    for (const xrs::ResourceKey* part : {&type, &name}) {
        if (const uint16_t* id = std::get_if<uint16_t>(part)) {
            key += u'#';
            key += static_cast<char16_t>(*id);
        } else {
            const std::u16string folded = xrs::FoldName(std::get<std::u16string>(*part));
            key += u'$';
            key += static_cast<char16_t>(folded.size() & 0xFFFF);
            key += static_cast<char16_t>(folded.size() >> 16);
            key += folded;
        }
    }
    return key;
}

uint16_t PreferredLanguage() {
    HookState& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    return static_cast<uint16_t>(hooks.user_lcid & 0xFFFF);
}

// A resource argument: an integer resource, "#123", or a name.
xrs::ResourceKey KeyOf(LPCWSTR text) {
    if (IS_INTRESOURCE(text)) return static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(text));
    std::u16string_view name = View(text);
    if (name.size() > 1 && name[0] == u'#') {
        uint32_t value = 0;
        bool digits = true;
        for (char16_t c : name.substr(1)) {
            if (c < u'0' || c > u'9' || value > 0xFFFF) {
                digits = false;
                break;
            }
            value = value * 10 + (c - u'0');
        }
        if (digits && value <= 0xFFFF) return static_cast<uint16_t>(value);
    }
    return std::u16string(name);
}

// The string `id` of a module: its characters in the container, or nullopt (with the
// last error set) when the module, the block or the string is absent.
std::optional<std::u16string_view> FindString(HINSTANCE module, UINT id,
                                              std::shared_ptr<const ResourceSet>* keep) {
    *keep = ResourcesOf(module);
    if (!*keep) return std::nullopt;
    if (id > xrs::kMaxId) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    const uint16_t block_id = static_cast<uint16_t>(id / xrs::kStringsPerBlock + 1);
    const xrs::Entry* block = (*keep)->Find(xrs::kTypeString, block_id, PreferredLanguage());
    if (!block) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    const uint8_t* bytes = (*keep)->DataOf(*block);
    if (!bytes) return std::nullopt;
    std::optional<std::u16string_view> text = xrs::StringInBlock(bytes, block->size, id % xrs::kStringsPerBlock);
    if (!text) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);  // a malformed block
        return std::nullopt;
    }
    if (text->empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    return text;
}

// The table key of an entry whose type and name are both ids.
std::optional<uint32_t> IdsKey(const xrs::ResourceKey& type, const xrs::ResourceKey& name) {
    const uint16_t* type_id = std::get_if<uint16_t>(&type);
    const uint16_t* name_id = std::get_if<uint16_t>(&name);
    if (type_id == nullptr || name_id == nullptr) return std::nullopt;
    return static_cast<uint32_t>(*type_id) << 16 | *name_id;
}

}  // namespace

// The home slot of an id pair: the top bits of its product with 2^32 / golden ratio, which
// spreads ids in runs (as resource ids come) evenly over the table.
size_t ResourceSet::IdHome(uint32_t ids) const {
    return static_cast<uint32_t>(ids * 0x9E3779B9u) >> id_shift;
}

void ResourceSet::SetEntries(std::vector<xrs::Entry> checked) {
    entries = std::move(checked);
    by_ids.clear();
    by_key.clear();
    if (entries.empty()) return;
    // Entries of one type and name (languages) take free slots on from their home in the
    // container's order, and a search walks them in that order.
    const size_t slots = std::bit_ceil(entries.size() + entries.size() / 2 + 1);
    by_ids.assign(slots, IdSlot{});
    id_shift = static_cast<uint32_t>(32 - std::countr_zero(slots));
    const size_t last = slots - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto position = static_cast<uint32_t>(i);
        if (std::optional<uint32_t> ids = IdsKey(entries[i].type, entries[i].name)) {
            size_t at = IdHome(*ids);
            while (by_ids[at].position != 0) at = (at + 1) & last;
            by_ids[at] = {*ids, position + 1};
        } else {
            by_key[IndexKey(entries[i].type, entries[i].name)].push_back(position);
        }
    }
}

const xrs::Entry* ResourceSet::Find(const xrs::ResourceKey& type, const xrs::ResourceKey& name,
                                    uint16_t language) const {
    const xrs::Entry* neutral = nullptr;
    const xrs::Entry* any = nullptr;
    auto choose = [&](uint32_t i) -> const xrs::Entry* {
        const xrs::Entry& e = entries[i];
        if (e.language == language) return &e;
        if (e.language == 0 && !neutral) neutral = &e;
        if (!any) any = &e;
        return nullptr;
    };
    if (std::optional<uint32_t> ids = IdsKey(type, name)) {
        if (!by_ids.empty()) {
            const size_t last = by_ids.size() - 1;
            for (size_t at = IdHome(*ids); by_ids[at].position != 0; at = (at + 1) & last)
                if (by_ids[at].ids == *ids)
                    if (const xrs::Entry* exact = choose(by_ids[at].position - 1)) return exact;
        }
    } else if (const auto found = by_key.find(IndexKey(type, name)); found != by_key.end()) {
        for (const uint32_t i : found->second)
            if (const xrs::Entry* exact = choose(i)) return exact;
    }
    return neutral ? neutral : any;
}

bool ResourceSet::HasType(const xrs::ResourceKey& type) const {
    for (const xrs::Entry& e : entries)
        if (SameKey(e.type, type)) return true;
    return false;
}

namespace {

// A container file as the cache knows it: the same file at the same size, last written
// at the same time. (Not its change time: that moves also when the file is linked or
// unlinked elsewhere, as an install renaming a new file over it does.)
struct FileKey {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t written_seconds;
    long written_nanoseconds;
    bool operator==(const FileKey&) const = default;
};

FileKey KeyOfFile(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A file last written at least this long before it was opened cannot be written again
// without its time of writing moving on, whatever the clock's or the file system's
// granularity: its key then tells a rewrite in place from the file as it was.
constexpr int64_t kSettledNanoseconds = kFileSettleMilliseconds * 1'000'000;

int64_t Nanoseconds(time_t seconds, long nanoseconds) {
    return static_cast<int64_t>(seconds) * 1'000'000'000 + nanoseconds;
}

// `now` is the clock as it was before the file's times were taken.
bool Settled(const FileKey& key, const timespec& now) {
    return Nanoseconds(key.written_seconds, key.written_nanoseconds) + kSettledNanoseconds <=
           Nanoseconds(now.tv_sec, now.tv_nsec);
}

// Containers up to this size are read whole into plain memory; larger ones (the shared
// resources are over a megabyte, of which a print uses a few kilobytes) are indexed, and
// each resource is read when first asked for.
constexpr size_t kReadWholeUpTo = 64 * 1024;
// The largest container is a few MB; a longer file is refused before it is read.
constexpr uint64_t kMaxContainerBytes = 256ull << 20;

// Containers refused by their size, for TakeRefusedFiles: a process that goes on
// without one tells its user which.
std::mutex g_refused_mutex;
std::vector<std::string> g_refused;

std::string RefuseBySize(const std::string& host_path) {
    const std::optional<std::u16string> windows = WindowsPath(host_path);
    const std::string said = (windows ? ToUtf8(*windows) : host_path) +
                             " is larger than 256 MB, the most a resource container may be";
    std::lock_guard lock(g_refused_mutex);
    if (std::find(g_refused.begin(), g_refused.end(), said) == g_refused.end()) g_refused.push_back(said);
    return said;
}

bool ReadAt(int fd, uint8_t* to, size_t count, off_t at) {
    while (count > 0) {
        const ssize_t got = pread(fd, to, count, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        count -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

bool StillKeyed(int fd, const FileKey& key) {
    struct stat st;
    return fstat(fd, &st) == 0 && KeyOfFile(st) == key;
}

}  // namespace

// The resources of a large container, read one by one at their first use from the file
// held open since it was indexed, and kept while the set lives. The file was settled when
// indexed, so a write since shows in its key: a read counts only when the file still has
// that key after it, and a file rewritten in place gives nothing more. (A file replaced by
// another under its name, as installs do, leaves the open one as it was.)
class LazyResourceBytes {
  public:
    LazyResourceBytes(int fd, const FileKey& key, size_t count)
        : fd_(fd), key_(key), slots_(new std::atomic<const uint8_t*>[count]()) {}
    ~LazyResourceBytes() { close(fd_); }
    LazyResourceBytes(const LazyResourceBytes&) = delete;
    LazyResourceBytes& operator=(const LazyResourceBytes&) = delete;

    const uint8_t* Get(size_t index, const xrs::Entry& entry) {
        if (const uint8_t* bytes = slots_[index].load(std::memory_order_acquire)) return bytes;
        std::lock_guard lock(mutex_);
        if (const uint8_t* bytes = slots_[index].load(std::memory_order_relaxed)) return bytes;
        if (!changed_) {
            auto bytes = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(entry.size, 1));
            const bool read = ReadAt(fd_, bytes.get(), entry.size, entry.offset);
            changed_ = !StillKeyed(fd_, key_);
            if (read && !changed_) {
                owned_.push_back(std::move(bytes));
                slots_[index].store(owned_.back().get(), std::memory_order_release);
                return owned_.back().get();
            }
            if (!changed_) {
                SetLastError(ERROR_READ_FAULT);
                return nullptr;
            }
        }
        SetLastError(ERROR_FILE_INVALID);  // the file is no longer the one indexed
        return nullptr;
    }

  private:
    const int fd_;
    const FileKey key_;
    std::unique_ptr<std::atomic<const uint8_t*>[]> slots_;  // by entry position
    std::mutex mutex_;
    std::vector<std::unique_ptr<uint8_t[]>> owned_;
    bool changed_ = false;
};

ResourceSet::ResourceSet() = default;
ResourceSet::~ResourceSet() = default;

const uint8_t* ResourceSet::DataOf(const xrs::Entry& entry) const {
    if (data) return data + entry.offset;
    return lazy->Get(static_cast<size_t>(&entry - entries.data()), entry);
}

namespace {

// A container read and indexed once. One whose file was not yet settled keeps copies of
// the header, directory and name pool the index was made from: rewritten in place at its
// size within the clock's granularity, it is read afresh when they differ from the file's.
struct CachedSet {
    FileKey key;
    bool settled = false;
    mode_t mode = 0;  // the access the file was read with
    uid_t owner = 0;
    gid_t group = 0;
    std::vector<uint8_t> header, directory, pool;
    uint32_t directory_offset = 0, pool_offset = 0;
    std::shared_ptr<const ResourceSet> set;
};

uint32_t HeaderWord(const uint8_t* header, uint32_t at) {
    return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
}

// Called only for a checked container read whole, whose regions lie inside it.
void KeepIndexedBytes(CachedSet* c) {
    const uint8_t* data = c->set->data;
    c->header.assign(data, data + xrs::kHeaderSize);
    c->directory_offset = HeaderWord(data, xrs::kOffDirectory);
    const size_t directory_size = size_t(HeaderWord(data, xrs::kOffEntryCount)) * xrs::kEntrySize;
    c->directory.assign(data + c->directory_offset, data + c->directory_offset + directory_size);
    c->pool_offset = HeaderWord(data, xrs::kOffNamePool);
    c->pool.assign(data + c->pool_offset, data + c->pool_offset + HeaderWord(data, xrs::kOffNamePoolSize));
}

// Memory to read a large container into: anonymous pages made present in one call. A
// container is megabytes, and zero-filling it first faulted its pages in one by one,
// which took longer than reading the file.
std::shared_ptr<uint8_t> ReadBuffer(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [size](uint8_t* q) { munmap(q, size); });
}

// The file still holds the header, directory and names the index was made from: in one
// read where they follow each other, as the resource compiler lays them out.
bool StillIndexed(int fd, const CachedSet& c) {
    std::vector<uint8_t> now;
    const auto same = [&](uint32_t at, const std::vector<uint8_t>& kept) {
        now.resize(kept.size());
        return kept.empty() || (ReadAt(fd, now.data(), now.size(), at) && now == kept);
    };
    if (c.directory_offset == c.header.size() && c.pool_offset == c.directory_offset + c.directory.size()) {
        now.resize(c.pool_offset + c.pool.size());
        return ReadAt(fd, now.data(), now.size(), 0) &&
               std::equal(c.header.begin(), c.header.end(), now.begin()) &&
               std::equal(c.directory.begin(), c.directory.end(), now.begin() + c.directory_offset) &&
               std::equal(c.pool.begin(), c.pool.end(), now.begin() + c.pool_offset);
    }
    return same(0, c.header) && same(c.directory_offset, c.directory) && same(c.pool_offset, c.pool);
}

enum class Indexed { kDone, kCorrupt, kChanged };

// Indexes a large settled container from its header, directory and names alone; the set
// takes over `fd` when done.
Indexed IndexLazily(int fd, const FileKey& key, ResourceSet* set, std::string* error) {
    uint8_t header[xrs::kHeaderSize];
    if (!ReadAt(fd, header, sizeof(header), 0)) return Indexed::kChanged;
    // A file that is no container (a library asked for as data) is refused by its header.
    const bool container = std::memcmp(header, xrs::kMagic, sizeof(xrs::kMagic)) == 0;
    const size_t index_end = container ? xrs::IndexEnd(header, set->size) : sizeof(header);
    auto index = std::make_unique_for_overwrite<uint8_t[]>(index_end);
    if (!ReadAt(fd, index.get(), index_end, 0) || !StillKeyed(fd, key)) return Indexed::kChanged;
    std::optional<std::vector<xrs::Entry>> entries = xrs::ReadDirectory(index.get(), index_end, set->size, error);
    if (!entries) return Indexed::kCorrupt;
    const size_t count = entries->size();
    set->SetEntries(std::move(*entries));
    set->lazy = std::make_unique<LazyResourceBytes>(fd, key, count);
    return Indexed::kDone;
}

}  // namespace

std::shared_ptr<const ResourceSet> ReadResourceSet(const std::string& host_path, std::string* error,
                                                   const struct stat* found) {
    // A module is loaded again and again (every open of a sheet takes the resource module
    // and frees it): a container is read and indexed once per process, and found again by
    // its file's key. It is read, not mapped: another process may rewrite the file
    // meanwhile, which would pull a mapping's pages from under its readers.
    static std::mutex cache_mutex;
    static std::vector<CachedSet> recent;  // newest last
    constexpr size_t kRecent = 8;
    std::lock_guard cache_lock(cache_mutex);
    const auto take = [&](std::vector<CachedSet>::iterator it) {
        CachedSet hit = std::move(*it);
        recent.erase(it);
        recent.push_back(std::move(hit));
        return recent.back().set;
    };
    struct stat st;
    if (found) st = *found;
    // A settled file under its key, with the access it was read with, needs no opening.
    if ((found || stat(host_path.c_str(), &st) == 0) && S_ISREG(st.st_mode)) {
        const FileKey key = KeyOfFile(st);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->settled && it->key == key && it->mode == st.st_mode && it->owner == st.st_uid &&
                it->group == st.st_gid)
                return take(it);
    }
    // The kernel's own clock, the one that stamps files: a process given a shifted clock
    // of its own must not take a file written just now for a settled one.
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, &now);
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = "cannot open " + host_path;
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (error) *error = "cannot read " + host_path;
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxContainerBytes) {
        close(fd);
        const std::string said = RefuseBySize(host_path);
        if (error) *error = said;
        return nullptr;
    }
    FileKey key = KeyOfFile(st);
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->key != key || !(it->settled || StillIndexed(fd, *it))) continue;
        close(fd);
        return take(it);
    }
    auto set = std::make_shared<ResourceSet>();
    set->size = static_cast<size_t>(st.st_size);
    bool settled = Settled(key, now);
    if (settled && set->size > kReadWholeUpTo) {
        switch (IndexLazily(fd, key, set.get(), error)) {
            case Indexed::kDone:
                fd = -1;  // the set holds it
                break;
            case Indexed::kCorrupt:
                close(fd);
                return nullptr;
            case Indexed::kChanged:  // being written: read whole as it is now
                if (fstat(fd, &st) != 0) {
                    close(fd);
                    if (error) *error = "cannot read " + host_path;
                    return nullptr;
                }
                key = KeyOfFile(st);
                settled = false;
                set = std::make_shared<ResourceSet>();
                set->size = static_cast<size_t>(st.st_size);
                break;
        }
    }
    if (!set->lazy) {
        uint8_t* into = nullptr;
        if (set->size > kReadWholeUpTo) {
            set->read = ReadBuffer(set->size);
            into = set->read.get();
        } else {
            set->bytes.resize(set->size);
            into = set->bytes.data();
        }
        const bool read = set->size == 0 || (into != nullptr && ReadAt(fd, into, set->size, 0));
        close(fd);
        if (!read) {
            if (error) *error = "cannot read " + host_path;
            return nullptr;
        }
        set->data = set->size > 0 ? into : set->bytes.data();
        std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(set->data, set->size, error);
        if (!entries) return nullptr;
        set->SetEntries(std::move(*entries));
    }
    // Sets of an older state of the same file go: a lazy one would hold its file open.
    std::erase_if(recent, [&](const CachedSet& c) { return c.key.device == key.device && c.key.inode == key.inode; });
    if (recent.size() == kRecent) recent.erase(recent.begin());
    CachedSet cached;
    cached.key = key;
    cached.set = set;
    cached.settled = settled;
    cached.mode = st.st_mode;
    cached.owner = st.st_uid;
    cached.group = st.st_gid;
    if (!cached.settled && set->data) KeepIndexedBytes(&cached);
    recent.push_back(std::move(cached));
    return set;
}

}  // namespace kelv::platform

using namespace kelv::platform;

WINBASEAPI int WINAPI LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<const ResourceSet> keep;
    std::optional<std::u16string_view> text = FindString(module, id, &keep);
    if (size == 0) {
        // The caller receives a read-only pointer to the (unterminated) string.
        const WCHAR* pointer = text ? text->data() : nullptr;
        std::memcpy(buffer, &pointer, sizeof(pointer));
        return text ? static_cast<int>(text->size()) : 0;
    }
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    size_t count = std::min(text->size(), static_cast<size_t>(size) - 1);
    text->copy(buffer, count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// Converts to the ANSI code page, keeping whole characters within size - 1 bytes.
WINBASEAPI int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    std::shared_ptr<const ResourceSet> keep;
    std::optional<std::u16string_view> text = FindString(module, id, &keep);
    if (!text) return 0;
    int used = 0;
    for (size_t i = 0; i < text->size();) {
        size_t units = ((*text)[i] >= 0xD800 && (*text)[i] <= 0xDBFF && i + 1 < text->size()) ? 2 : 1;
        char bytes[8];
        int n = WideCharToMultiByte(CP_ACP, 0, text->data() + i, static_cast<int>(units), bytes,
                                    sizeof(bytes), nullptr, nullptr);
        if (n <= 0 || used + n > size - 1) break;
        std::memcpy(buffer + used, bytes, static_cast<size_t>(n));
        used += n;
        i += units;
    }
    buffer[used] = 0;
    return used;
}

WINBASEAPI HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<const ResourceSet> set = ResourcesOf(module);
    if (!set) return nullptr;
    xrs::ResourceKey type_key = KeyOf(type);
    const xrs::Entry* entry = set->Find(type_key, KeyOf(name), PreferredLanguage());
    if (!entry) {
        SetLastError(set->HasType(type_key) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<xrs::Entry*>(entry));
}

namespace {

// The entry behind an HRSRC of this module, else null (ERROR_INVALID_HANDLE).
const xrs::Entry* EntryOf(HMODULE module, HRSRC resource, std::shared_ptr<const ResourceSet>* set) {
    *set = ResourcesOf(module);
    if (!*set || !resource || !(*set)->Owns(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<const xrs::Entry*>(resource);
}

}  // namespace

WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    std::shared_ptr<const ResourceSet> set;
    const xrs::Entry* entry = EntryOf(module, resource, &set);
    if (!entry) return nullptr;
    return const_cast<uint8_t*>(set->DataOf(*entry));
}

WINBASEAPI LPVOID WINAPI LockResource(HGLOBAL data) {
    return data;
}

WINBASEAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    std::shared_ptr<const ResourceSet> set;
    const xrs::Entry* entry = EntryOf(module, resource, &set);
    return entry ? entry->size : 0;
}

// Resources stay loaded with their module; like Windows this answers FALSE.
WINBASEAPI BOOL WINAPI FreeResource(HGLOBAL /*data*/) {
    return FALSE;
}

std::vector<std::string> kelv::platform::TakeRefusedFiles() {
    std::lock_guard lock(g_refused_mutex);
    return std::exchange(g_refused, {});
}
