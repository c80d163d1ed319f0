// Installs the document monitor double into a test root the way the monitor's own
// installer does: its program and client library in the monitor's folder, and the
// monitor's registry key naming both.
#pragma once

#include <string>

namespace kelv::testing {

// Windows paths of the installed monitor.
inline constexpr char kPravikFolder[] = "C:\\Program Files (x86)\\Kaldo\\Pravik";
inline constexpr char kPravikProgram[] = "C:\\Program Files (x86)\\Kaldo\\Pravik\\Pravik.exe";
inline constexpr char kPravikLibrary[] = "C:\\Program Files (x86)\\Kaldo\\Pravik\\QltApi.dll";

// Copies the built double (from `build_out`) under `root` and writes the key; the
// library value is `library` (default: the installed path). False on any failure.
bool InstallPravikDouble(const std::string& root, const std::string& build_out,
                         const std::string& library = kPravikLibrary);
// Removes the monitor's key (the files go with the root).
void UninstallPravik();

}  // namespace kelv::testing
