// A printer installed once per build and copied into each case's root.
#pragma once

#include <string>

namespace kelv::testing {

struct TemplateRun {
    int status;
    std::string out;
};

// "kelv printer add NAME --driver-dir <out> --model <out>/MODEL" on `root`, done once per
// build for each name and model into a template root kept in <out>/test-templates (a
// temporary folder of the process's own when KELV_BUILD_OUT is not set; made again when
// a file the install reads changes) and copied from it for every case of
// every program: built libraries (.so), which nothing writes, are hard-linked, every other
// file (registry, settings, models) is copied, so what a case writes never reaches the
// template. The first run's status and output.
TemplateRun AddPrinterFromTemplate(const std::string& root, const std::string& name,
                                   const std::string& model);

}  // namespace kelv::testing
