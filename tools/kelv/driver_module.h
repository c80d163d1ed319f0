// The installed settings-access module standing in for the driver module while a
// command works with the settings core, so the core finds the resource module (texts,
// user paper names, stamp fonts) beside it, as it does inside the driver.
#pragma once

#include "win/windows.h"

namespace kelv::tool {

class DriverModuleScope {
  public:
    DriverModuleScope();
    ~DriverModuleScope();
    DriverModuleScope(const DriverModuleScope&) = delete;
    DriverModuleScope& operator=(const DriverModuleScope&) = delete;

  private:
    HMODULE module_ = nullptr;
};

}  // namespace kelv::tool
