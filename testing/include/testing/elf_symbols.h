// The symbols a shared library exports, read from its ELF image (64 or 32 bits): the export-list
// tests of the deliverables check them against their version scripts.
#pragma once

#include <set>
#include <string>

namespace kelv::testing {

// Names defined (global or weak) in the dynamic symbol table of an ELF image; empty
// for anything that is not one.
std::set<std::string> DefinedDynamicSymbols(const std::string& image);

}  // namespace kelv::testing
