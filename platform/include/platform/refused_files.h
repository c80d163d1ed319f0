// Files the loader refused unread because of their size: each said once, for the host
// command to tell its user which file it went on without.
#pragma once

#include <string>
#include <vector>

#include "win/wintypes.h"

namespace kelv::platform {

// What was refused since the last call, in the order it was, each file once: "PATH is
// larger than 256 MB, the most a resource container may be" (PATH as Windows names it).
KELV_API std::vector<std::string> TakeRefusedFiles();

}  // namespace kelv::platform
