// Read-only file mapping. A mapping object keeps its own reference to the file, and a
// view keeps the pages, so a view outlives both handles until it is unmapped. While a
// mapping or view lives, the file is never cut shorter in this process (a view past
// the end would fault).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

constexpr uint64_t kAllocationGranularity = 0x10000;  // 64 KiB, where views may start
constexpr uint64_t kPopulatedViewBytes = 16u << 20;   // larger views are faulted in as read

class MappingObject : public KernelObject {
  public:
    MappingObject(int fd, FileIdentity identity, uint64_t size) : fd_(fd), identity_(identity), size_(size) {
        AddMappingUse(identity_);
    }
    ~MappingObject() override {
        close(fd_);
        ReleaseMappingUse(identity_);
    }
    MappingObject(const MappingObject&) = delete;
    MappingObject& operator=(const MappingObject&) = delete;

    int fd() const { return fd_; }
    const FileIdentity& identity() const { return identity_; }
    uint64_t size() const { return size_; }

  private:
    int fd_;
    FileIdentity identity_;
    uint64_t size_;  // bytes
};

struct MappedView {
    size_t length;
    FileIdentity identity;
};

struct ViewTable {
    std::mutex mutex;
    std::map<uintptr_t, MappedView> views;  // by start address
};
ViewTable& Views() {
    static ViewTable* table = new ViewTable;  // views may outlive static destructors
    return *table;
}

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace kelv::platform::fs

using namespace kelv::platform;
using namespace kelv::platform::fs;

WINBASEAPI HANDLE WINAPI CreateFileMappingW(HANDLE handle, LPSECURITY_ATTRIBUTES, DWORD protect,
                                            DWORD size_high, DWORD size_low, LPCWSTR name) {
    if (handle == INVALID_HANDLE_VALUE || !handle) return FailHandle(ERROR_INVALID_HANDLE);
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
    if (!file) return FailHandle(ERROR_INVALID_HANDLE);
    if (name) return FailHandle(ERROR_NOT_SUPPORTED);  // named mappings are not shared here
    if (protect != PAGE_READONLY) {
        // Only read-only mappings are offered.
        return FailHandle(protect == PAGE_READWRITE && !file->can_write() ? ERROR_ACCESS_DENIED
                                                                          : ERROR_INVALID_PARAMETER);
    }
    if (!file->can_read()) return FailHandle(ERROR_ACCESS_DENIED);

    struct stat st;
    if (fstat(file->fd(), &st) != 0) return FailHandle(ErrorFromErrno(errno));
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    if (size == 0) {
        if (file_size == 0) return FailHandle(ERROR_FILE_INVALID);
        size = file_size;
    } else if (size > file_size) {
        // A read-only mapping cannot grow its file.
        return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
    int fd = dup(file->fd());
    if (fd < 0) return FailHandle(ErrorFromErrno(errno));
    HANDLE mapping = RegisterHandle(std::make_unique<MappingObject>(fd, file->identity(), size));
    SetLastError(ERROR_SUCCESS);
    return mapping;
}

WINBASEAPI LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD access, DWORD offset_high, DWORD offset_low,
                                       SIZE_T bytes) {
    std::shared_ptr<MappingObject> mapping = LookupHandleAs<MappingObject>(handle);
    if (!mapping) return FailHandle(ERROR_INVALID_HANDLE);
    if (access & (FILE_MAP_WRITE | FILE_MAP_COPY)) return FailHandle(ERROR_ACCESS_DENIED);
    if (!(access & FILE_MAP_READ)) return FailHandle(ERROR_INVALID_PARAMETER);
    uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kAllocationGranularity != 0) return FailHandle(ERROR_MAPPED_ALIGNMENT);
    if (offset >= mapping->size()) return FailHandle(ERROR_ACCESS_DENIED);
    uint64_t length = bytes ? bytes : mapping->size() - offset;
    if (length > mapping->size() - offset) return FailHandle(ERROR_ACCESS_DENIED);

    // A view is made present in one call rather than page by page as it is read: views
    // are read whole, and a trap per page costs more than the mapping. Large views stay
    // lazy.
    const int populate = length <= kPopulatedViewBytes ? MAP_POPULATE : 0;
    void* view =
        mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populate, mapping->fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        return FailHandle(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(errno));
    AddMappingUse(mapping->identity());
    {
        std::lock_guard lock(Views().mutex);
        Views().views.emplace(reinterpret_cast<uintptr_t>(view),
                              MappedView{static_cast<size_t>(length), mapping->identity()});
    }
    return view;
}

WINBASEAPI BOOL WINAPI UnmapViewOfFile(LPCVOID address) {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::unique_lock lock(Views().mutex);
    auto it = Views().views.upper_bound(at);
    if (it == Views().views.begin() || !address) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;  // the view that starts at or before the address
    if (at >= it->first + it->second.length) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    uintptr_t start = it->first;
    MappedView view = it->second;
    Views().views.erase(it);
    lock.unlock();
    munmap(reinterpret_cast<void*>(start), view.length);
    ReleaseMappingUse(view.identity);
    return TRUE;
}
