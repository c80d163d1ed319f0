// kelv ui NAME document|device (ui_driver_cmd.cpp): the printer's own sheets; and what
// every sheet's run lists of the message boxes it showed (ui_cmd.cpp).
#pragma once

#include <string>
#include <vector>

namespace kelv::tool {

int RunDriverSheet(const std::vector<std::string>& args);

// Lists each message box shown since the last call, its text quoted, with its answer;
// one the script left unanswered is named on standard error.
void ListMessageBoxes();

}  // namespace kelv::tool
