// Another process changing a file that this one has read: each way keeps the file's
// size and puts its access and write times back, so that only the file's identity or
// its change time tells the new bytes from the old.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/file_copies.h"
#include "testing/child_process.h"

namespace kelv::testing {

enum class FileRewrite {
    kInPlace,   // written over from its start, through the same file
    kReplaced,  // a new file renamed over the old name
};

// Writes `bytes` (as many as the file holds) over the file at `host_path` in a child
// process, as `how` says. True when the child did it all.
inline bool RewriteInAnotherProcess(const std::string& host_path, const std::string& bytes, FileRewrite how) {
    ChildProcess child([&](ChildProcess&) {
        struct stat before;
        if (stat(host_path.c_str(), &before) != 0) return 1;
        const bool in_place = how == FileRewrite::kInPlace;
        const std::string target = in_place ? host_path : host_path + ".new";
        const int fd = open(target.c_str(), in_place ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return 2;
        const bool written = pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!written) return 3;
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) return 4;
        if (!in_place && rename(target.c_str(), host_path.c_str()) != 0) return 5;
        return 0;
    });
    return child.started() && child.Wait() == 0;
}

// Waits until the files written so far have been unchanged long enough for the
// stand-in to keep the copies it reads of them.
inline void WaitUntilFilesSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::kFileSettleMilliseconds + 100));
}

}  // namespace kelv::testing
