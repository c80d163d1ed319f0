// The printer data's cross-process lock, which the sheets take while they store a
// printer's record; it lives in the settings core, whose other writers take it too.
#pragma once

#include "settings/storage/printer_data_lock.h"

namespace kelv::ui {

using settings::PrinterDataLock;

}  // namespace kelv::ui
