// Operands of the model's rule tests: a single value or a referenced array, read out
// element by element (little-endian in the file) into value slots, and the rule lists
// and default markers of feature and option records.
#include <algorithm>
#include <cstring>

#include "settings/constraints/constraint_internal.h"
#include "settings/services/le_bytes.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/model/model_context.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

// Turns rule operands, item values and default markers into 64-bit slots or byte views for the
// constraint tests. `LoadOperandsFrom` copies a value, swaps a reference for the array it names
// and fixes the element count and stride; `At` then extracts one element and `View` exposes it as
// bytes. `ItemOrChangeNumber` reads settings as numbers, with a proposed change taking precedence
// over the stored item. Text slots and rule lists point into their owners, which have to outlive
// them.
ItemValueView OperandSlot::View() const {
    if (is_text) {
        return {text, text != nullptr ? (std::char_traits<char16_t>::length(text) + 1) * 2 : 0};
    }
    return {&slot, sizeof slot};
}

// Zero means no fixed width, as for strings and unlisted types; callers use it to refuse a value
// as a number.
int ValueWidth(ItemValueType type) {
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField:
        case 7:  // 32-bit floating point
            return 4;
        case kTypeInt16:
        case kTypeUInt16:
            return 2;
        case kTypeByte:
            return 1;
        default:
            return 0;
    }
}

bool Operands::At(size_t i, OperandSlot* out) const {
    if (out == nullptr || i >= count) return false;
    *out = OperandSlot();
    if (type == kTypeString) {
        // A string operand is a single element. Its text is borrowed from this object, so the slot
        // is invalid once the `Operands` is destroyed or reloaded.
        if (i != 0 || !value.owned) return false;
        out->is_text = true;
        out->text = value.text.c_str();
        return true;
    }
    const int width = ValueWidth(type);
    const uint8_t* bytes = value.Bytes();
    if (width == 0 || bytes == nullptr) return false;
    const size_t offset = i * stride;
    // Owned bytes are bounded by the block, borrowed ones by the recorded length. With stride 2
    // and 4 bytes available, element 1 ends at 2 + 2 = 4 and is read; element 2 would end at 6 and
    // is refused whatever `count` says.
    const size_t available = value.owned ? value.block.size() : value.length;
    if (offset + static_cast<size_t>(width) > available) return false;
    out->slot = detail::get_le(bytes + offset, width);
    return true;
}

bool LoadOperandsFrom(ModelReader* reader, const ModelValue& value, Operands* out) {
    if (out == nullptr) return false;
    *out = Operands();
    try {
        out->value = value;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (value.type == 128) {
        // The load fills the copy in `out`, so type, count and length below describe the array and
        // the caller's value stays a reference.
        if (reader == nullptr || LoadReferencedValueArray(reader, &out->value) != kModelOk) return false;
        out->type = out->value.type;
        out->count = out->value.count;
        if (out->type == kTypeOnOff || out->type == kTypeLogFontField)
            out->stride = 4;
        else
            out->stride = out->count > 0 ? out->value.length / out->count : 0;
        // The division above truncates: 6 bytes for 4 elements give stride 1, too narrow for a
        // 2-byte type, so the array is rejected instead of read with overlapping elements.
        if (out->count > 0 && out->stride < static_cast<size_t>(ValueWidth(out->type))) return false;
        return true;
    }
    out->type = value.type;
    out->stride = static_cast<size_t>(ValueWidth(value.type));
    // An empty value has no elements, but an owned string counts as one even at length 0.
    out->count = value.length > 0 || (value.type == kTypeString && value.owned) ? 1 : 0;
    return true;
}

ModelReader* ContextMainReader(const SettingsRef* settings) {
    return settings != nullptr && settings->context != nullptr ? settings->context->main : nullptr;
}

ModelReader* ContextLinkedReader(const SettingsRef* settings) {
    return settings != nullptr && settings->context != nullptr ? settings->context->linked : nullptr;
}

ModelReader* RecordReader(const ModelRecord* record) {
    // Array loads move the reader's position: the reader is shared, not constant.
    return record != nullptr ? const_cast<ModelReader*>(record->reader) : nullptr;
}

// For a string, `value` points to the text pointer, not to the characters. The size is in bytes
// with the terminator: "A4" gives (2 + 1) * 2 = 6.
ItemValueView ViewOfValue(ItemValueType type, const void* value) {
    if (value == nullptr) return {};
    if (type == kTypeString) {
        const auto* text = *static_cast<const char16_t* const*>(value);
        return {text, text != nullptr ? (std::char_traits<char16_t>::length(text) + 1) * 2 : 0};
    }
    const int width = ValueWidth(type);
    return {value, static_cast<size_t>(width > 0 ? width : 0)};
}

const std::vector<uint16_t>* RuleNumbersOf(const ModelRecord* owner, int pass) {
    if (owner == nullptr) return nullptr;
    if (owner->kind == 3 || owner->kind == 4) {
        const auto* f = static_cast<const ModelFeature*>(owner);
        return pass == 0 ? &f->second_ids : &f->third_ids;
    }
    if (owner->kind == 13 || owner->kind == 14) {
        const auto* o = static_cast<const ModelOption*>(owner);
        if (!o->has_details) return nullptr;
        return pass == 0 ? &o->first_ids : &o->second_ids;
    }
    return nullptr;
}

ConstraintStatus ResolveDefaultMarker(const SettingsRef* settings, DDMID item, ItemValueType type,
                                      OperandSlot* value) {
    if (value == nullptr) return kConstraintFailed;
    if (type != kTypeInt16 && type != kTypeUInt16) return kConstraintDone;
    const WORD v = static_cast<WORD>(value->slot);
    if (v != kDefaultOfItemMarker && v != kDefaultOfPaperMarker) return kConstraintDone;
    std::vector<uint8_t> block;
    uint16_t default_type = 0;
    // The paper marker takes the default of item 8, whichever item carries the marker.
    if (ReadItemDefaultFromModel(ContextMainReader(settings), ContextLinkedReader(settings),
                                 v == kDefaultOfItemMarker ? item : DDMID{8}, &block,
                                 &default_type) != kModelOk)
        return kConstraintFailed;
    if (block.empty()) return kConstraintFailed;
    // Zero filling lets a one-byte default widen cleanly: a block of just 0x09 becomes 9.
    uint8_t bytes[2] = {};
    std::memcpy(bytes, block.data(), std::min<size_t>(block.size(), 2));
    value->slot = detail::get_le16(bytes);
    return kConstraintDone;
}

bool ItemOrChangeNumber(const SettingsRef* settings, const ItemChange* change, DDMID item, LONG* out) {
    if (change != nullptr && change->item == item && change->value != nullptr) {
        uint64_t slot = 0;
        const int width = ValueWidth(change->type);
        if (width == 0) return false;
        // Copies only the type's width, as the proposed value may be no larger; the zeroed slot
        // supplies the remaining bytes.
        std::memcpy(&slot, change->value, static_cast<size_t>(width));
        *out = GetTypedValueAsInt(change->type, &slot);
        return true;
    }
    WORD type = 0;
    uint64_t slot = 0;
    if (ReadItemSlot(settings, item, &type, &slot) != kItemDone) return false;
    *out = GetTypedValueAsInt(type, &slot);
    return true;
}

}  // namespace kelv::settings
