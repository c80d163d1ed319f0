// The identifier map as data, and the enumeration of identifiers by element type.
#include "settingsaccess/dma_ids.h"

#include "settings/items/item_engine.h"
#include "settingsaccess/dma_internal.h"

namespace kelv::settingsaccess {
namespace {

using settings::DDMID;

// Runs, one line per range, in the table's order.
constexpr DMAIDRun kRange01[] = {{0x0001, 0x0019, 0x0001}};
constexpr DMAIDRun kRange02[] = {{0x0101, 0x0120, 0x0101}, {0x0121, 0x0122, 0x0728}, {0x0123, 0x012F, 0x0123}};
constexpr DMAIDRun kRange03[] = {{0x0130, 0x0150, 0x0130}, {0x0151, 0x0151, 0x0725}, {0x0152, 0x015A, 0x0152},
                                 {0x015B, 0x015B, 0x0727}, {0x015C, 0x015F, 0x015C}};
constexpr DMAIDRun kRange04[] = {{0x0160, 0x0179, 0x0160}, {0x017A, 0x017A, 0x0726}, {0x017B, 0x018F, 0x017B}};
constexpr DMAIDRun kRange05[] = {{0x0190, 0x019E, 0x0190}, {0x019F, 0x01B2, 0x072A}, {0x01B3, 0x01BF, 0x01B3}};
constexpr DMAIDRun kRange06[] = {{0x1001, 0x1008, 0x01C0}, {0x1009, 0x1021, 0x01CA}};
constexpr DMAIDRun kRange07[] = {{0x01C1, 0x01CE, 0x0501}, {0x01CF, 0x01CF, 0x1021}, {0x01D0, 0x01F3, 0x0510},
                                 {0x01F4, 0x0200, 0x0537}};
constexpr DMAIDRun kRange08[] = {{0x03C1, 0x03D4, 0x0544}};
constexpr DMAIDRun kRange09[] = {{0x0201, 0x0224, 0x0701}, {0x0225, 0x0228, 0x073F}, {0x0229, 0x0238, 0x0745},
                                 {0x0239, 0x0239, 0x0756}, {0x023B, 0x0242, 0x0758}};
constexpr DMAIDRun kRange10[] = {{0x0901, 0x0A00, 0x0901}};
constexpr DMAIDRun kRange11[] = {{0x0301, 0x0320, 0x1001}, {0x0321, 0x032A, 0x1101}, {0x032B, 0x032C, 0x110E},
                                 {0x032D, 0x0336, 0x1022}, {0x0337, 0x0337, 0x1110}, {0x0338, 0x0339, 0x102C},
                                 {0x033A, 0x033A, 0x1111}, {0x033B, 0x033D, 0x102E}, {0x033E, 0x033F, 0x1112}};
constexpr DMAIDRun kRange12[] = {{0x0381, 0x03A0, 0x1201}};
constexpr DMAIDRun kRange13[] = {
    {0x0401, 0x0401, 0x1401}, {0x0402, 0x0402, 0x0535}, {0x0403, 0x0403, 0x1403}, {0x0404, 0x0404, 0x0534},
    {0x0405, 0x0405, 0x110D}, {0x0406, 0x0407, 0x1406}, {0x0408, 0x0408, 0x0536}, {0x0409, 0x040C, 0x1409},
    {0x040D, 0x040D, 0x01C8}, {0x040E, 0x0412, 0x140E}, {0x0413, 0x0414, 0x0743}, {0x0415, 0x041E, 0x1415},
    {0x041F, 0x041F, 0x01C9}, {0x0420, 0x0421, 0x1420}, {0x0422, 0x0422, 0x110B}, {0x0423, 0x0425, 0x1423},
    {0x0426, 0x0426, 0x110C}, {0x0427, 0x0459, 0x1427}};
constexpr DMAIDRun kRange14[] = {
    {0x0501, 0x0501, 0x2009}, {0x0511, 0x0512, 0x200A}, {0x051B, 0x051E, 0x200C}, {0x051F, 0x0528, 0x1701},
    {0x0529, 0x0532, 0x1715}, {0x0533, 0x053C, 0x1729}, {0x053D, 0x0587, 0x1801}, {0x0588, 0x0591, 0x1901},
    {0x0592, 0x0595, 0x2010}, {0x0596, 0x059F, 0x170B}, {0x0600, 0x0609, 0x171F}, {0x060A, 0x0613, 0x1733},
    {0x0614, 0x0614, 0x2014}, {0x0615, 0x067D, 0x184C}, {0x067E, 0x0687, 0x190B}, {0x0688, 0x068A, 0x2015}};
// Set-only aliases whose strings are stored scrambled.
constexpr DMAIDRun kRange15[] = {{0x9001, 0x9003, 0x1427}, {0x9004, 0x9004, 0x1437}, {0x9005, 0x9005, 0x0742},
                                 {0x9006, 0x9007, 0x143D}, {0x9008, 0x9008, 0x1441}, {0x9009, 0x900A, 0x1458}};

constexpr DMAIDRange kRanges[] = {
    {0x0001, 0x0019, kRange01}, {0x0101, 0x012F, kRange02}, {0x0130, 0x015F, kRange03},
    {0x0160, 0x018F, kRange04}, {0x0190, 0x01BF, kRange05}, {0x1001, 0x1021, kRange06},
    {0x01C1, 0x0200, kRange07}, {0x03C1, 0x03D4, kRange08}, {0x0201, 0x0242, kRange09},
    {0x0901, 0x0A00, kRange10}, {0x0301, 0x033F, kRange11}, {0x0381, 0x03A0, kRange12},
    {0x0401, 0x0459, kRange13}, {0x0501, 0x068A, kRange14}, {0x9001, 0x900A, kRange15},
};

// The access word's bits 0 (string) and 1 (LOGFONT) for a value type; false for a
// type the enumeration does not know.
bool SetAccessBits(settings::ItemValueType type, DWORD* access) {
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

std::span<const DMAIDRange> DMAIDRanges() {
    return kRanges;
}

DDMID DMAIDToItem(DWORD id) {
    for (const DMAIDRange& range : kRanges) {
        if (id < range.lowest || id > range.highest) continue;
        for (const DMAIDRun& run : range.runs) {
            if (id >= run.first && id <= run.last) return static_cast<DDMID>(run.item + (id - run.first));
        }
        return 0;  // only the first enclosing range counts
    }
    return 0;
}

DMAID ItemToDMAID(DDMID item) {
    if (item == 0) return 0;
    for (const DMAIDRange& range : kRanges) {
        for (const DMAIDRun& run : range.runs) {
            const DDMID last_item = static_cast<DDMID>(run.item + (run.last - run.first));
            if (item >= run.item && item <= last_item) return static_cast<DMAID>(run.first + (item - run.item));
        }
    }
    return 0;
}

}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;

DMA_EXPORT DMAResult DMA_CALL DMA_EnumDMAID_ByTargetInfo(DMAHandle* handle, DWORD type, WORD* count,
                                                         DMAIDInfo* out) {
    if (handle == nullptr || count == nullptr) return kDmaBadArgument;
    const WORD capacity = *count;
    WORD found = 0;
    const DMAResult rc = ForEachTargetItem(type, [&](kelv::settings::DDMID item,
                                                     kelv::settings::ItemValueType value_type) -> DMAResult {
        const DMAID id = ItemToDMAID(item);
        if (id == 0) return 0;
        if (out != nullptr) {
            if (found == capacity) return kDmaBufferTooSmall;
            out[found].id = id;
            if (!SetAccessBits(value_type, &out[found].access)) return kDmaBadArgument;
        }
        ++found;
        return 0;
    });
    if (rc != 0) return rc;
    *count = found;
    return out != nullptr ? kDmaOk : kDmaBufferTooSmall;
}
