// Message boxes a window script left unanswered (platform/user): each took its default
// button. A host that runs scripts for people (kelv ui) names them, so nothing such a
// button went on to do passes unseen.
#pragma once

#include <vector>

#include "platform/testhooks.h"

namespace kelv::testhooks {

// The boxes shown while window scripts were loaded that no script step or scripted
// answer answered, since the last call; TakeMessageBoxes forgets them too.
KELV_API std::vector<MessageBoxRecord> TakeUnansweredBoxes();

}  // namespace kelv::testhooks
