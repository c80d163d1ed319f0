// A printer installed once per test program and copied into each case's root.
#pragma once

#include <string>

namespace kelv::testing {

struct TemplateRun {
    int status;
    std::string out;
};

// "kelv printer add NAME --driver-dir <out> --model <out>/MODEL" on `root`, done once per
// program for each name and model into a template root and copied from it for every
// later case: built libraries (.so), which nothing writes, are hard-linked, every other
// file (registry, settings, models) is copied, so what a case writes never reaches the
// template. The first run's status and output.
TemplateRun AddPrinterFromTemplate(const std::string& root, const std::string& name,
                                   const std::string& model);

}  // namespace kelv::testing
