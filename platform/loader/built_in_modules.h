// The stand-in's own system libraries ("ws2_32.dll", "advapi32.dll", ...) are virtual
// modules whose export tables are built when a module of theirs is first asked for, not
// at start-up: most processes (every print) ask for few of them or none, and building
// the tables (maps of names, string blocks) cost each process at start.
#pragma once

namespace kelv::platform {

// Notes, at static initialisation and without allocating, that `add` registers the
// virtual modules `names` (up to three; RegisterVirtualModule for each). The loader runs
// it once, before it first looks for, registers, replaces or removes one of those names.
class BuiltInModules {
public:
    BuiltInModules(void (*add)(), const char* name, const char* second = nullptr,
                   const char* third = nullptr) noexcept;
};

}  // namespace kelv::platform
