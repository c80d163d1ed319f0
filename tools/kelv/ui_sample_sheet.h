// The sample mode of "kelv ui": the framework's sample sheet on a printer's defaults.
#pragma once

#include <string>

namespace kelv::tool {

// 0 once the sheet closed, 1 when it could not be shown, 2 for a bad script.
int RunSampleSheet(const std::string& name, const std::string& script_file, const std::string& snapshot_dir,
                   bool read_only);

}  // namespace kelv::tool
