// The reader of settings-package files and the confinement of the file names that
// settings hold, shared by the `DMA_` file calls, their tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/items/item_types.h"
#include "settingsaccess/dma_api.h"

namespace kelv::settingsaccess {

// One section found in a file: its bytes, tag and header included.
struct DocPropSection {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
struct DocPropSections {
    DocPropSection extension;
    DocPropSection tmbinfo;
    DocPropSection spinfo;
    DocPropSection fax;
};

// Finds the sections of a settings-package file: kDmaOk (sections absent when the
// bytes end before their header) or kDmaFileMalformed.
DMAResult ParseDocPropFile(const uint8_t* data, size_t size, DocPropSections* out);

// The path of a file name held in the settings: a plain name, alone or after the
// user's temp folder, resolves into that folder; anything else is refused.
bool ConfineToTempFolder(const std::u16string& name, std::u16string* path);

// The UTF-16 file name of item 374 or 375 from the handle's settings.
DMAResult ReadSettingsFileName(const DMAHandle* handle, settings::DDMID item, std::u16string* name);

}  // namespace kelv::settingsaccess
