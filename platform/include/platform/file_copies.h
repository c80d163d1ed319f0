// Whole files read once for every module of the process: the copy of a file's bytes is
// handed out again while the file is still the file it was read from, with the same size
// and the same times of its last write and change, and read afresh once anything, in
// this process or another, has changed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "win/wintypes.h"

namespace kelv::platform {

// The bytes of a whole file. They never change, and live while anyone holds them.
struct FileCopy {
    const uint8_t* bytes = nullptr;  // null for an empty file
    size_t size = 0;
};

// A copy is kept to be handed out again only when its file had not changed for this
// long before it was read: longer than a tick of any file system's clock (whole seconds
// on the coarsest), so that no later write can leave the file's stamp as it was.
inline constexpr int64_t kFileSettleMilliseconds = 1000;

// The bytes of the file open as `file` (a handle from CreateFileW with read access) as
// they stand. Null with the last error set when the file cannot be read whole:
// ERROR_FILE_TOO_LARGE past `most` bytes, ERROR_NOT_ENOUGH_MEMORY when no block holds it,
// ERROR_HANDLE_EOF when it was cut shorter while it was read.
KELV_API std::shared_ptr<const FileCopy> ReadFileCopy(HANDLE file, uint64_t most);

}  // namespace kelv::platform
