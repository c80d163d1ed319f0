// The spooler jobs this process started (the latest 4096), in the order it started
// them. A job's id is the store's next row, which any process of the root may take, so
// a process that looks for the further jobs of its document finds them here, never by
// counting on from its first job's id.
#pragma once

#include <string>
#include <vector>

#include "win/wintypes.h"

namespace kelv::platform {

enum class OwnJobState { kWriting, kPrinted, kCancelled };

struct OwnJob {
    DWORD id = 0;
    std::u16string printer;
    std::u16string document;
    OwnJobState state = OwnJobState::kWriting;
};

KELV_API std::vector<OwnJob> JobsStartedHere();

}  // namespace kelv::platform
