// kelv ui NAME fax (ui_fax_sheet.cpp): the fax send sheet driven by a script.
#pragma once

#include <string>

namespace kelv::tool {

int RunFaxSheet(const std::string& name, const std::string& script_file, const std::string& snapshot_dir);

}  // namespace kelv::tool
