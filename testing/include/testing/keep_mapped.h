// Keeps the driver libraries a case loaded from its root mapped for the rest of the
// program, so that the next case's load of the same file (every case's root links the
// same built file) finds it mapped instead of mapping, relocating and registering tens
// of megabytes of sanitizer build again. The dynamic loader matches a library by its
// file (device and inode), not by its path, so a library rebuilt or rewritten as a new
// file is loaded afresh; only the same file is shared.
//
// The stand-in's loader still calls the entry point on every load and free, as for a
// fresh load; what stays is the library's own static data, so use it only in fixtures
// whose libraries keep no state of their own between a free and the next load.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace kelv::testing {

// Maps the library at `host_path` now, if that file is not kept yet, and keeps it: for a
// library that a case loads and frees more than once (at every device start and end).
inline void KeepMapped(const std::string& host_path) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> kept;
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return;
    std::lock_guard lock(mutex);
    if (kept.contains({st.st_dev, st.st_ino})) return;
    if (dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) kept.insert({st.st_dev, st.st_ino});
}

// Every library mapped from a file under `root` stays mapped from now on (one extra
// reference per file, never dropped). Call it while the case's libraries are loaded.
inline void KeepLibrariesOfRootMapped(const std::string& root) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> kept;
    struct Walk {
        std::string prefix;
        std::set<std::string> paths;
    } walk{root + "/", {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (info->dlpi_name != nullptr && std::string(info->dlpi_name).rfind(w->prefix, 0) == 0)
                w->paths.insert(info->dlpi_name);
            return 0;
        },
        &walk);
    std::lock_guard lock(mutex);
    for (const std::string& path : walk.paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || kept.contains({st.st_dev, st.st_ino})) continue;
        // RTLD_NOLOAD: only a reference to what is mapped already.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) kept.insert({st.st_dev, st.st_ino});
    }
}

}  // namespace kelv::testing
