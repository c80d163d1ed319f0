// Files kept open between uses, one table for the process (platform/kept_files.h).
#include "platform/kept_files.h"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform {
namespace {

// The lock files of a few printers; the one used longest ago gives way.
constexpr size_t kMostKept = 16;

// Where paths lead now: the root as asked for, with the current folder when it is named
// from there. A kept file is lent under the root it was opened under only.
std::string RootNow() {
    std::string root = RootAskedFor();
    if (!root.empty() && root[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) != nullptr) root.insert(0, std::string(current) + '\n');
    }
    return root;
}

class KeptFiles {
  public:
    HANDLE Lend(const WCHAR* path, KeptFileOpener open) {
        const std::u16string_view name = View(path);
        const std::string root = RootNow();
        {
            std::lock_guard lock(mutex_);
            if (process_ != GetCurrentProcessId()) {
                // The parent's handles share their locks with the parent's.
                for (const Entry& e : entries_) CloseHandle(e.file);
                entries_.clear();
                process_ = GetCurrentProcessId();
            }
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->lent || it->path != name || it->root != root) {
                    ++it;
                    continue;
                }
                // A file removed or replaced since is no longer the one its users lock.
                if (fs::IdentityOfPath(it->host) != it->identity) {
                    CloseHandle(it->file);
                    it = entries_.erase(it);
                    continue;
                }
                it->lent = true;
                it->used = ++uses_;
                return it->file;
            }
        }
        HANDLE file = open(path);
        if (file == INVALID_HANDLE_VALUE) return file;
        std::shared_ptr<fs::FileObject> object = LookupHandleAs<fs::FileObject>(file);
        if (!object) return file;  // not a file of this stand-in's: never kept
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMostKept) {
            auto idle = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (!it->lent && (idle == entries_.end() || it->used < idle->used)) idle = it;
            if (idle == entries_.end()) return file;  // every one lent: this one is not kept
            CloseHandle(idle->file);
            entries_.erase(idle);
        }
        entries_.push_back(
            Entry{std::u16string(name), root, object->host_path(), object->identity(), file, true, ++uses_});
        return file;
    }

    void GiveBack(HANDLE file, bool keep) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->file != file) continue;
                if (keep) {
                    it->lent = false;
                    return;
                }
                entries_.erase(it);
                break;
            }
        }
        CloseHandle(file);
    }

    void Forget(const WCHAR* path) {
        const std::u16string_view name = View(path);
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!it->lent && it->path == name) {
                CloseHandle(it->file);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

  private:
    struct Entry {
        std::u16string path;  // as its users name it
        std::string root;     // RootNow() when it was opened
        std::string host;
        fs::FileIdentity identity;
        HANDLE file;
        bool lent;
        uint64_t used;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    DWORD process_ = 0;
    uint64_t uses_ = 0;
};

KeptFiles& Kept() {
    static KeptFiles* kept = new KeptFiles;  // locks may be taken in exit handlers
    return *kept;
}

}  // namespace

HANDLE LendKeptFile(const WCHAR* path, KeptFileOpener open) {
    return Kept().Lend(path, open);
}

void GiveBackKeptFile(HANDLE file, bool keep) {
    Kept().GiveBack(file, keep);
}

void ForgetKeptFile(const WCHAR* path) {
    Kept().Forget(path);
}

}  // namespace kelv::platform
