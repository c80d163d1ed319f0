// The `DMAID` map: public setting identifiers and the settings items they address,
// kept as the runs of consecutive identifiers inside each identifier range.
#pragma once

#include <cstdint>
#include <span>

#include "settings/items/item_types.h"
#include "settingsaccess/dma_api.h"

namespace kelv::settingsaccess {

// Identifiers first..last map onto items item..item + (last - first).
struct DMAIDRun {
    DMAID first;
    DMAID last;
    settings::DDMID item;
};

// One range of the table: its lowest and highest identifier and its runs.
struct DMAIDRange {
    DMAID lowest;
    DMAID highest;
    std::span<const DMAIDRun> runs;
};

// The 15 ranges in table order.
std::span<const DMAIDRange> DMAIDRanges();

// The item of an identifier (first enclosing range), or 0.
settings::DDMID DMAIDToItem(DWORD id);
// The identifier of the first pair in table order that maps to the item, or 0.
DMAID ItemToDMAID(settings::DDMID item);

}  // namespace kelv::settingsaccess
