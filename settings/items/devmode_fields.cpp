// DEVMODE field synchronisation. Each routine reads its items through the item engine
// and writes them back in the item's own type and size, so the same code serves items
// stored as bytes, words and bits.
#include "settings/items/devmode_fields.h"

#include "settings/items/item_ids.h"
#include "settings/services/le_bytes.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/model/model_context.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {
namespace {

// Derives DEVMODE members, private items and dmFields bits from one another so that they agree.
// Most routines read their inputs as plain numbers, compute a value and write it back in the
// target item's own type; those that announce a member in dmFields then set or clear its bit.
// Nothing is kept between calls, as all state lives in the records passed in. Where a routine
// writes several items it does so one after another without undoing, so a FALSE result can leave
// earlier writes in place.
constexpr DWORD kFieldScale = 0x10;
// Two dmFields bits switched together: 4 for dmPaperLength and 8 for dmPaperWidth, 4 | 8 = 0xC.
constexpr DWORD kFieldPaperLengthWidth = 0xC;
constexpr DWORD kFieldColor = 0x800;
constexpr DWORD kFieldCollate = 0x8000;
constexpr DWORD kFieldIcmMethod = 0x800000;
constexpr uint32_t kCollateCapability = 0x20000;
constexpr uint32_t kNewCollateCapability = 0x10000;
constexpr uint32_t kNewCollateVersion = 0x01010903;
constexpr int32_t kExcludedTraySource = 258;
constexpr int kDmeMediaFeature = 4;
constexpr int kDmeColorFeature = 5;

// One item read as a number, with the type and size to write it back in.
struct Number {
    int32_t value = 0;
    WORD type = 0;
    LONG size = 0;
};

// Keeps the type and size the item engine reported next to the number, because Write needs both to
// store a value in the same form.
bool Read(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, Number* out) {
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &out->type, &out->size, slot) != kItemDone) return false;
    out->value = GetTypedValueAsInt(out->type, slot);
    return true;
}

// Writes in the item's own exchange type and size.
bool Write(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, int32_t value) {
    // This read serves only to learn the type and size, so an item that cannot be read cannot be
    // written either.
    Number current;
    if (!Read(id, devmode, printer_data, &current)) return false;
    // The step through uint32_t stops a negative value from being sign-extended to 64 bits: -1 is
    // passed as 0xFFFFFFFF.
    return SetItemValueDirect(devmode, printer_data, id, current.type, current.size,
                              static_cast<uint64_t>(static_cast<uint32_t>(value))) == kItemDone;
}

// Rewrites the whole field word with just the given bits changed: 0x13 with bits 0x10 switched off
// becomes 0x03.
bool UpdateFieldBits(DriverDevmode* devmode, PrinterData* printer_data, DWORD bits, bool on) {
    Number fields;
    if (!Read(kItemFields, devmode, printer_data, &fields)) return false;
    auto value = static_cast<DWORD>(fields.value);
    value = on ? (value | bits) : (value & ~bits);
    return Write(kItemFields, devmode, printer_data, static_cast<int32_t>(value));
}

// Mirrors a switch item into dmFields, any nonzero value counting as on. No printer record is
// passed, so both items must be readable from the DEVMODE alone.
BOOL SwitchToFieldBits(DriverDevmode* devmode, DDMID switch_item, DWORD bits) {
    Number on;
    if (!Read(switch_item, devmode, nullptr, &on)) return FALSE;
    return UpdateFieldBits(devmode, nullptr, bits, on.value != 0) ? TRUE : FALSE;
}

}  // namespace

BOOL UpdateScaleFlag(DriverDevmode* devmode) {
    return SwitchToFieldBits(devmode, kItemScaleSwitch, kFieldScale);
}

BOOL UpdatePaperSizeFlags(DriverDevmode* devmode) {
    return SwitchToFieldBits(devmode, kItemPaperSizeSwitch, kFieldPaperLengthWidth);
}

// The tests run in order and the first that holds decides, so a driver collate setting of 1 wins
// over whatever the printer can do. The result 0 means that no mode could be determined.
int GetCollateMode(const ModelCapabilities* capabilities, DriverDevmode* devmode, PrinterData* printer_data) {
    if (capabilities == nullptr || printer_data == nullptr) return 0;
    if ((GetTypedItemValue(devmode, printer_data, kItemDriverCollate, kTypeByte) & 0xFF) == 1)
        return kCollateByDriver;
    if (!TestCapabilityBit(capabilities, static_cast<CapabilityId>(kCollateCapability)))
        return kCollateByDriver;
    if (GetTypedItemValue(devmode, printer_data, kItemOptionHardDisk, kTypeOnOff) != 0)
        return kCollateByDriver;
    // Needs both the capability and a high enough version, compared as an unsigned 32-bit number:
    // 0x01010903 qualifies, while 0x01010902 falls through to kCollateByPrinter.
    if (TestCapabilityBit(capabilities, static_cast<CapabilityId>(kNewCollateCapability)) &&
        (GetTypedItemValue(devmode, printer_data, kItemKorvaVersion, kTypeUInt32) & 0xFFFFFFFFu) >=
            kNewCollateVersion) {
        return kCollateByPrinterNew;
    }
    return kCollateByPrinter;
}

BOOL UpdateCollateFlag(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data) {
    ModelCapabilities capabilities;
    // Without a context or its capability words there is nothing to decide from; the bit stays as
    // it is and the call still succeeds.
    if (context == nullptr || !GetCapabilityWords(context->main, &capabilities)) return TRUE;  // unchanged
    const int mode = GetCollateMode(&capabilities, devmode, printer_data);
    // Only plain collation by the printer clears the bit; the driver's own and the newer printer
    // mode both set it.
    if (mode == kCollateByDriver || mode == kCollateByPrinterNew)
        return UpdateFieldBits(devmode, printer_data, kFieldCollate, true) ? TRUE : FALSE;
    if (mode == kCollateByPrinter)
        return UpdateFieldBits(devmode, printer_data, kFieldCollate, false) ? TRUE : FALSE;
    // Reached when the mode is 0, as with a null printer_data; dmFields is then unchanged.
    return FALSE;
}

WORD DeriveDevmodeColor(ItemValueType source_type, const void* source_slot, ItemValueType mode_type,
                        const void* mode_slot) {
    constexpr WORD kMonochrome = 1;
    constexpr WORD kColor = 2;
    // Monochrome needs both numbers to be 1: mode 1 with source 2 still gives colour. The values
    // are compared as numbers, so the two slots may have different types.
    return GetTypedValueAsInt(mode_type, mode_slot) == 1 && GetTypedValueAsInt(source_type, source_slot) == 1
               ? kMonochrome
               : kColor;
}

BOOL SyncDevmodeColor(DriverDevmode* devmode, PrinterData* printer_data) {
    Number source;
    Number mode;
    Number gray_only;
    if (!Read(kItemColorSource, devmode, printer_data, &source) ||
        !Read(kItemColorMode, devmode, printer_data, &mode) ||
        !Read(kItemGrayOnlyPrinter, devmode, printer_data, &gray_only)) {
        return FALSE;
    }
    // A gray-only printer forces the mode item to 1 before the colour is derived. The local copy
    // must follow the write, or the derivation below would use the old mode.
    if ((gray_only.value & 0xFF) == 1 && mode.value != 1) {
        if (!Write(kItemColorMode, devmode, printer_data, 1)) return FALSE;
        mode.value = 1;
    }
    uint8_t source_slot[kValueSlotBytes] = {};
    uint8_t mode_slot[kValueSlotBytes] = {};
    // Read has already widened both values to 32 bits, so they are handed on as kTypeInt32
    // whatever type the items have.
    detail::put_le32(source_slot, static_cast<uint32_t>(source.value));
    detail::put_le32(mode_slot, static_cast<uint32_t>(mode.value));
    const WORD color = DeriveDevmodeColor(kTypeInt32, source_slot, kTypeInt32, mode_slot);
    if (!Write(kItemColor, devmode, printer_data, color)) return FALSE;
    return UpdateFieldBits(devmode, printer_data, kFieldColor, true) ? TRUE : FALSE;
}

// `direction` names the item that leads; the other one is rewritten from it. Both are read
// beforehand, so either being unreadable fails the call, and a direction naming neither item
// returns FALSE without writing.
BOOL SyncTrueTypeOption(DriverDevmode* devmode, PrinterData* printer_data, DDMID direction) {
    Number tt;
    Number subst;
    if (!Read(kItemTrueTypeOption, devmode, printer_data, &tt) ||
        !Read(kItemFontSubstitution, devmode, printer_data, &subst))
        return FALSE;
    if (direction == kItemTrueTypeOption) {
        // Option 1 always gives substitution 1. Otherwise a substitution that was on becomes 2 and
        // one that was off stays 0: option 3 with substitution 1 gives 2.
        const int32_t value = tt.value == 1 ? 1 : (subst.value != 0 ? 2 : 0);
        return Write(kItemFontSubstitution, devmode, printer_data, value) ? TRUE : FALSE;
    }
    if (direction == kItemFontSubstitution) {
        // The way back is coarser: substitution 1 gives option 1, while 0 and 2 both give 3.
        return Write(kItemTrueTypeOption, devmode, printer_data, subst.value == 1 ? 1 : 3) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL SyncIcmMethod(DriverDevmode* devmode, PrinterData* printer_data) {
    constexpr int32_t kIcmNone = 1;
    constexpr int32_t kIcmSystem = 2;
    Number match;
    if (!Read(kItemColorMatching, devmode, printer_data, &match)) return FALSE;
    // Only matching value 3 selects the system method; the others, 0 included, give 1. The
    // dmFields bit is set in either case.
    if (!Write(kItemIcmMethod, devmode, printer_data, match.value == 3 ? kIcmSystem : kIcmNone)) return FALSE;
    return UpdateFieldBits(devmode, printer_data, kFieldIcmMethod, true) ? TRUE : FALSE;
}

BOOL UpdateColorAdjustMask(DriverDevmode* devmode, PrinterData* printer_data) {
    struct Group {
        DDMID items[3];
        uint32_t bit;
    };
    // Each row ties three adjustment items to one mask bit. With separate adjustment, nonzero
    // items 275 and 285 give 1 | 4 = 5; with common adjustment, any nonzero item of its row gives
    // 7.
    constexpr Group kSeparate[] = {{{275, 279, 283}, 1}, {{276, 280, 284}, 2}, {{277, 281, 285}, 4}};
    constexpr Group kCommon[] = {{{274, 278, 282}, 7}};
    Number separate;
    if (!Read(kItemSeparateAdjustment, devmode, printer_data, &separate)) return FALSE;
    // The spans point into the local arrays, so they must not outlive this call.
    const std::span<const Group> groups =
        separate.value != 0 ? std::span<const Group>(kSeparate) : std::span<const Group>(kCommon);
    uint32_t mask = 0;
    for (const Group& group : groups) {
        for (DDMID id : group.items) {
            Number adjust;
            if (!Read(id, devmode, printer_data, &adjust)) return FALSE;
            // Only the low 16 bits count, and a negative adjustment marks its group just as a
            // positive one does.
            if (static_cast<int16_t>(adjust.value) != 0) mask |= group.bit;
        }
    }
    return Write(kItemAdjustGroupsInUse, devmode, printer_data, static_cast<int32_t>(mask)) ? TRUE : FALSE;
}

BOOL CopyPaperSourceItem(DriverDevmode* devmode, PrinterData* printer_data, int32_t excluded, DDMID source,
                         DDMID destination) {
    Number mode;
    Number value;
    if (!Read(kItemPaperSourceMode, devmode, printer_data, &mode)) return FALSE;
    // Modes 0 and 2 leave the destination alone and count as success, as does the excluded value
    // below; FALSE is kept for items that cannot be read or written.
    if (mode.value == 0 || mode.value == 2) return TRUE;
    if (!Read(source, devmode, printer_data, &value)) return FALSE;
    if (value.value == excluded) return TRUE;
    return Write(destination, devmode, printer_data, value.value) ? TRUE : FALSE;
}

BOOL SyncDefaultSource(DriverDevmode* devmode, PrinterData* printer_data) {
    return CopyPaperSourceItem(devmode, printer_data, kExcludedTraySource, kItemPaperSource,
                               kItemDefaultSource);
}

BOOL SyncColorModeFromDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                              DriverDevmode* input) {
    if (context == nullptr) return FALSE;
    uint16_t merge = 0;
    if (GetDmeMergeValue(context->devmode_map, kDmeColorFeature, &merge) != 1) return FALSE;
    if (merge == 0) return TRUE;
    // The colour comes from `input` while the mode is written to `devmode`, so the two records may
    // differ.
    Number color;
    if (!Read(kItemColor, input, printer_data, &color)) return FALSE;
    // Colour 2 becomes mode 0 under merge value 2 and mode 2 under other nonzero merge values; a
    // colour other than 2 gives mode 1.
    const uint16_t mode = color.value == 2 ? (merge == 2 ? 0 : 2) : 1;
    return SetItemValueDirect(devmode, printer_data, kItemColorMode, kTypeUInt16, 2, mode) == kItemDone
               ? TRUE
               : FALSE;
}

BOOL SyncMediaTypeFromDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data) {
    if (context == nullptr) return FALSE;
    uint16_t windows_value = 0;
    if (GetDmeWindowsValue(context->devmode_map, kDmeMediaFeature, &windows_value) != 1) return FALSE;
    // The mapped value acts only as a switch: 0 means the media type is not carried over, and
    // otherwise the number written comes from the media item itself.
    if (windows_value == 0) return TRUE;
    Number media;
    if (!Read(kItemMediaType, devmode, printer_data, &media)) return FALSE;
    // Both paper type items receive the same number; if the second write fails, the first has
    // already changed.
    if (!Write(kItemPaperType, devmode, printer_data, media.value)) return FALSE;
    return Write(kItemSecondPaperType, devmode, printer_data, media.value) ? TRUE : FALSE;
}

}  // namespace kelv::settings
