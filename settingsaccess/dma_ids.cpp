// The enumeration of identifiers by element type.
#include "settingsaccess/dma_ids.h"

#include "settings/items/item_engine.h"
#include "settingsaccess/dma_internal.h"

namespace kelv::settingsaccess {
namespace {

using settings::DDMID;

// The access word's bits 0 (string) and 1 (LOGFONT) for a value type; false for a
// type the enumeration does not know.
bool SetAccessBits(settings::ItemValueType type, DWORD* access) {
    // Only the two low bits change, and higher bits stay as the caller left them: an access word
    // of 7 becomes 4 for a number, 5 for a string and 6 for a LOGFONT. A single LOGFONT field
    // counts as a number.
    switch (type) {
        case settings::kTypeOnOff:
        case settings::kTypeInt16:
        case settings::kTypeUInt16:
        case settings::kTypeInt32:
        case settings::kTypeUInt32:
        case settings::kTypeByte:
        case settings::kTypeLogFontField:
            *access &= ~3u;
            return true;
        case settings::kTypeString:
            *access = (*access & ~3u) | 1u;
            return true;
        case settings::kTypeLogFont:
            *access = (*access & ~3u) | 2u;
            return true;
        default:
            return false;
    }
}

// Walks the enumeration's items; `visit` answers a DMAResult to stop with, or 0.
template <typename Visit>
DMAResult ForEachTargetItem(DWORD type, Visit&& visit) {
    if (type == kTargetAll) {
        for (const settings::ItemLayoutGroup& group : settings::ItemLayoutTable()) {
            for (const settings::ItemLayoutRow& row : group.rows) {
                if (DMAResult rc = visit(row.id, row.type)) return rc;
            }
        }
        return 0;
    }
    // Must be handled before the layout lookup, which has no entry for margin sets and would end
    // in kDmaTypeUnsupported.
    if (type == kTargetMarginSet) {
        for (DDMID item : kMarginItems) {
            if (DMAResult rc = visit(item, ItemValueTypeOf(item))) return rc;
        }
        return 0;
    }
    const ElementLayout* layout = ElementLayoutOf(type);
    if (layout == nullptr) return kDmaTypeUnsupported;
    for (const ElementField& field : layout->fields) {
        if (DMAResult rc = visit(field.item, ItemValueTypeOf(field.item))) return rc;
    }
    return 0;
}

}  // namespace

}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;

// With a null `out` the call only counts: it stores the number in `*count` and answers
// kDmaBufferTooSmall, which is the expected result there. With an array, `*count` is the capacity
// on entry and the number filled on success.
DMA_EXPORT DMAResult DMA_CALL DMA_EnumDMAID_ByTargetInfo(DMAHandle* handle, DWORD type, WORD* count,
                                                         DMAIDInfo* out) {
    if (handle == nullptr || count == nullptr) return kDmaBadArgument;
    const WORD capacity = *count;
    WORD found = 0;
    const DMAResult rc = ForEachTargetItem(type, [&](kelv::settings::DDMID item,
                                                     kelv::settings::ItemValueType value_type) -> DMAResult {
        const DMAID id = ItemToDMAID(item);
        // Items without a public identifier are skipped and take up no slot.
        if (id == 0) return 0;
        if (out != nullptr) {
            // Checked before the write, so the array is never overrun. Entries already filled stay
            // filled.
            if (found == capacity) return kDmaBufferTooSmall;
            out[found].id = id;
            if (!SetAccessBits(value_type, &out[found].access)) return kDmaBadArgument;
        }
        ++found;
        return 0;
    });
    // Any failure leaves `*count` as the caller passed it.
    if (rc != 0) return rc;
    *count = found;
    return out != nullptr ? kDmaOk : kDmaBufferTooSmall;
}
