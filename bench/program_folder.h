// The folder the running benchmark lives in: the build's output folder, which holds the
// model files, modules and tools the benchmarks set their printers up from, wherever
// the benchmark is started.
#pragma once

#include <unistd.h>

#include <string>

namespace kelv::bench {

inline std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace kelv::bench
