// The rules a fax recipient must meet: speed-dial syntax, destination weights and
// totals, the limits a new recipient checks, equality, the relay list and the box
// password. Plain functions over a context read once from the settings, so the page,
// the address book and the loaders share them without windows.
#pragma once

#include <cstdint>
#include <string>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui {

// Message ids the rules name; the page shows them.
inline constexpr UINT kMsgRelayEntry = 5012;
inline constexpr UINT kMsgRelayTooMany = 5013;

// Relay destinations: comma-separated entries of one or two characters, at most 20.
// 0 accepted (also the empty list), kMsgRelayEntry or kMsgRelayTooMany.
UINT CheckRelayNumbers(const WCHAR* text);
// A mailbox password is empty or exactly four characters.
[[nodiscard]] bool CheckBoxPassword(const WCHAR* text);

}  // namespace kelv::ui
