// kelv ui NAME document|device (ui_driver_cmd.cpp): the printer's own sheets.
#pragma once

#include <string>
#include <vector>

namespace kelv::tool {

int RunDriverSheet(const std::vector<std::string>& args);

}  // namespace kelv::tool
