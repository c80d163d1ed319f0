// kelv ui NAME fax (ui_fax_sheet.cpp): the fax send sheet driven by a script.
#pragma once

#include <string>

namespace kelv::tool {

// `read_only`: the sheet is opened as for a user without the right to change settings.
int RunFaxSheet(const std::string& name, const std::string& script_file, const std::string& snapshot_dir,
                bool read_only = false);

}  // namespace kelv::tool
