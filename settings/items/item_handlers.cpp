// The per-item handlers of the item registry: defaults, validation rules and
// choice lists that are the driver's own rather than the model's (DEVMODE
// header words, most public fields, the model name, font face names, stamp
// names, user paper slots). Every text a handler hands out is copied with a
// capacity and truncated to it; the answers of list entries go into the
// caller's building record.
#include <cstring>

#include "settings/items/item_ids.h"
#include "settings/items/item_registry_internal.h"
#include "settings/services/le_bytes.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/devmode_map.h"
#include "settings/model/form_resolution.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/stamps.h"
#include "settings/items/typed_values.h"

namespace kelv::settings::detail {
namespace {

// Words that HandleHeaderWord hands out as defaults and checks stored DEVMODE headers against.
// They are fixed by the record layout, so they change together with it.
constexpr WORD kSpecVersion = 0x401;
constexpr WORD kPublicSize = 220;
// Size of the DEVMODE base block, public part plus private part. The extension block starts at
// this offset, so growing the private part moves the extension.
constexpr WORD kBaseSize = 1604;
constexpr WORD kOldPublicSize = 212;
constexpr WORD kBaseExtra = 1384;  // 1604 - 220
constexpr WORD kCreateDcExtra = 5700;
// Each capacity counts the terminator, so 64 bytes leave room for 31 characters and the 66 bytes
// below for 32.
constexpr size_t kNameFieldBytes = 64;       // device name, face names, form name: 32 characters
constexpr size_t kStampNameFieldBytes = 66;  // item 298
// Equals sizeof(LOGFONTW): 28 bytes of numbers and flags plus 64 bytes of face name. The engine
// refuses a LOGFONTW written with another size.
constexpr LONG kLogFontBytes = 92;
constexpr UINT kNoStampTextId = 426;
constexpr WORD kUserPaperModelValue = 9;  // DMPAPER_A4 among the options of dmPaperSize
constexpr int kDmeCollateFeature = 1;
constexpr int kDmeBinFeature = 3;

// Counts characters up to the terminator but reads no further than `limit`, so unterminated fields
// can be measured. Null counts as empty. With SIZE_MAX as the limit the text must be terminated.
size_t TextLength(const WCHAR* text, size_t limit) {
    size_t n = 0;
    if (text == nullptr) return 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// A zero-filled block of `bytes` holding at most bytes / 2 - 1 characters of
// `text`.
WCHAR* NewTextBlock(const WCHAR* text, size_t bytes) {
    // GPTR zero-fills the block, and that is what terminates the text, since the copy below leaves
    // out the NUL. The block must be released with GlobalFree.
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes));
    if (block == nullptr) return nullptr;
    // A 64-byte block takes at most 31 characters, leaving the last one zero. `bytes` must be at
    // least 2, or the subtraction would wrap to a huge limit.
    const size_t n = TextLength(text, bytes / sizeof(WCHAR) - 1);
    if (n > 0) std::memcpy(block, text, n * sizeof(WCHAR));
    return block;
}

// Stores the address, not the text it points to. The whole slot is cleared first so that a 4-byte
// pointer leaves no stale bytes in the upper half.
void PutPointer(uint8_t* slot, const void* pointer) {
    std::memset(slot, 0, kValueSlotBytes);
    std::memcpy(slot, &pointer, sizeof pointer);
}

// Passes an allocated block on through the value slot and does not free it. A null block answers
// 0, which lets callers hand in the result of NewTextBlock unchecked. The reported size is the
// capacity given, not the text length: an empty device name still reports 64.
LONG AnswerText(ItemDefaultArgs* args, WCHAR* block, size_t bytes) {
    if (block == nullptr) return 0;
    args->type = kTypeString;
    args->size = static_cast<LONG>(bytes);
    PutPointer(args->value_slot, block);
    return 1;
}

// Answers a number of up to 32 bits. The value goes into the cleared slot before SizeOfTypedValue
// is called, because that call is given the slot. Signed 16-bit values come in through a uint16_t
// cast, so -1 is stored as FF FF with zeros behind it.
LONG AnswerNumber(ItemDefaultArgs* args, ItemValueType type, uint32_t value) {
    args->type = type;
    std::memset(args->value_slot, 0, kValueSlotBytes);
    put_le32(args->value_slot, value);
    args->size = SizeOfTypedValue(args->value_slot, type, -1);
    return 1;
}

// The value under validation, read at the widths the handlers need.
uint32_t Slot32(const void* slot) {
    // Reads four bytes in little-endian order. A missing slot reads as 0, which the range checks
    // starting at 1 then refuse.
    return slot == nullptr ? 0 : get_le32(static_cast<const uint8_t*>(slot));
}
uint16_t Slot16(const void* slot) {
    return slot == nullptr ? 0 : get_le16(static_cast<const uint8_t*>(slot));
}
// The sign matters to checks such as `> 0`: the bytes FE FF give -2 here, while Slot16 would give
// 65534.
int16_t SlotSigned16(const void* slot) {
    return static_cast<int16_t>(Slot16(slot));
}

// Copies a text into the entry answer of the building record, truncated to its
// room.
void AnswerEntryText(OptionListBuild* build, const WCHAR* text) {
    // One character is kept back for the terminator, which is written even when the text is null
    // or empty, so nothing of the previous entry shows through.
    const size_t n = TextLength(text, kListEntryTextCapacity - 1);
    if (n > 0) std::memcpy(build->entry_text, text, n * sizeof(WCHAR));
    build->entry_text[n] = 0;
}
void AnswerEntryNumber(OptionListBuild* build, ItemValueType type, uint32_t value) {
    std::memset(build->entry_value, 0, sizeof build->entry_value);
    put_le32(build->entry_value, value);
    build->entry_type = type;
}
// A string value: the text is its own value.
void AnswerEntryString(OptionListBuild* build, const WCHAR* value) {
    // The text is copied into the record first, and the value slot then points at that copy. The
    // value is therefore good only until the next entry overwrites entry_text_value, but it does
    // not depend on the source text staying alive.
    const size_t n = TextLength(value, kListEntryTextCapacity - 1);
    if (n > 0) std::memcpy(build->entry_text_value, value, n * sizeof(WCHAR));
    build->entry_text_value[n] = 0;
    PutPointer(build->entry_value, build->entry_text_value);
    build->entry_type = kTypeString;
}

// Whether the public-field map lets a public field hold any value: the model
// has a map, printer item 5201 is on and the feature's WindowsValue word is 1.
bool MapAcceptsAnyValue(ModelContext* context, PrinterData* printer_data, int feature) {
    // A failure in this function means the map gives no free pass. The caller then goes on to its
    // own rule, so false does not mean that the value is invalid.
    if (context == nullptr || context->devmode_map == nullptr) return false;
    if (IsDevmodeMapPresent(context->devmode_map) != 1) return false;
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The switch lives in the printer record, so no DEVMODE is passed. An unreadable switch counts
    // as off.
    if (GetItemValue(kItemPublicMapSwitch, nullptr, printer_data, &type, &size, slot) != kItemDone)
        return false;
    if (GetTypedValueAsInt(type, slot) == 0) return false;
    uint16_t windows_value = 0;
    return GetDmeWindowsValue(context->devmode_map, feature, &windows_value) == 1 && windows_value == 1;
}

// Shared by HandleIcm and the dmICMIntent case of HandlePublicChoice. On the two listed version
// codes every value passes; otherwise, or when the version can't be determined, only 1 to 4 do.
bool IcmValueAcceptable(const void* slot) {
    WORD code = 0;
    if (GetOsVersionCode(&code) == 1 && (code == 0x101 || code == 0x201)) return true;
    const uint32_t v = Slot32(slot);
    return v >= 1 && v <= 4;
}

// Wraps the slot in a view without copying it, so the slot must outlive the call. `size` must be
// the width of the stored value, such as 2 for a 16-bit field, and not the width of the slot.
bool ModelKnowsValue(ModelContext* context, DDMID id, const void* slot, LONG size) {
    const ItemValueView view{slot, static_cast<size_t>(size)};
    return IsModelValueDefined(context, id, &view) != FALSE;
}

}  // namespace

// One switch picks the expected word for both the default and the validation, so each default
// given here also passes its own check. As in the other handlers, 0 stands both for a refused
// value and for an operation or identifier that is not handled.
LONG HandleHeaderWord(ModelContext*, WORD operation, DDMID id, void* args) {
    WORD expected = 0;
    switch (id) {
        case 2:
            expected = kSpecVersion;
            break;
        case 3:
        // The driver version is kept in several places, and all of them must carry the same word.
        case 257:
        case 1793:
        case 8204:
            expected = kDriverVersionWord;
            break;
        case 258:
        case 8203:
            expected = kDriverSignatureWord;
            break;
        case 4:
            expected = kPublicSize;
            break;
        case 5:
            expected = kBaseExtra;
            break;
        default:
            return 0;
    }
    if (args == nullptr) return 0;
    if (operation == kItemOpDefault)
        return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeUInt16, expected);
    if (operation != kItemOpValidate && operation != kItemOpValidateForMerge) return 0;
    const uint16_t value = Slot16(static_cast<ItemValidateArgs*>(args)->value_slot);
    // dmSize has three accepted values but a single default: a record with 1604 or 212 validates,
    // while a new one always gets 220. dmDriverExtra below likewise accepts 5700 but defaults to
    // 1384.
    if (id == 4) return value == kPublicSize || value == kBaseSize || value == kOldPublicSize;
    if (id == 5) return value == kBaseExtra || value == kCreateDcExtra;
    return value == expected;
}

// Supplies a default only. The name comes from the caller's arguments and is cut to 31 characters
// to fit dmDeviceName; a null name becomes an empty one.
LONG HandleDeviceName(ModelContext*, WORD operation, DDMID, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    auto* a = static_cast<ItemDefaultArgs*>(args);
    const WCHAR empty[1] = {0};
    return AnswerText(a, NewTextBlock(a->device_name != nullptr ? a->device_name : empty, kNameFieldBytes),
                      kNameFieldBytes);
}

LONG HandleDevmodeFields(ModelContext* context, WORD operation, DDMID, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    DWORD fields = 0;
    // The set of default fields depends on the model's section 7 value. When it can't be
    // determined the handler gives no answer, so no partial mask is handed out.
    if (!GetDefaultDevmodeFields(GetModelSection7Value(context), &fields)) return 0;
    return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeUInt32, fields);
}

// Judges values only and offers neither defaults nor lists. Plain validation and validation for a
// merge differ just for dmDefaultSource, dmMediaType and dmDitherType, where a merge is more
// lenient.
LONG HandlePublicChoice(ModelContext* context, WORD operation, DDMID id, void* args) {
    if ((operation != kItemOpValidate && operation != kItemOpValidateForMerge) || args == nullptr) return 0;
    const auto* a = static_cast<ItemValidateArgs*>(args);
    const void* slot = a->value_slot;
    const bool merge = operation == kItemOpValidateForMerge;
    switch (id) {
        case 7:  // dmOrientation
            return SlotSigned16(slot) == 1 || SlotSigned16(slot) == 2;
        case 11:  // dmScale
            // The signed read matters: the stored word 0xFFFF is -1 and is refused, not taken as a
            // scale of 65535.
            return SlotSigned16(slot) > 0;
        case 13:  // dmDefaultSource
            // The map is asked first because its free pass overrides both rules below, in a merge
            // as well as in a plain validation.
            if (MapAcceptsAnyValue(context, a->printer_data, kDmeBinFeature)) return 1;
            // A merge takes any positive source without asking the model. Plain validation accepts
            // only a source the model defines.
            if (merge) return SlotSigned16(slot) > 0;
            return ModelKnowsValue(context, id, slot, 2);
        case 16:  // dmDuplex
            return SlotSigned16(slot) >= 1 && SlotSigned16(slot) <= 3;
        case 17:  // dmTTOption
            return SlotSigned16(slot) >= 1 && SlotSigned16(slot) <= 4;
        case 18:  // dmCollate
            // With the map's free pass, values other than 0 and 1 are accepted too.
            if (MapAcceptsAnyValue(context, a->printer_data, kDmeCollateFeature)) return 1;
            return SlotSigned16(slot) == 0 || SlotSigned16(slot) == 1;
        case 23:  // dmICMIntent
            return IcmValueAcceptable(slot);
        case 24:  // dmMediaType, dmDitherType: any value in a merge
        case 25:
            return merge ? 1 : 0;
        default:
            return 0;
    }
}

// Builds the paper choices in two steps: the list-kind call sets kind, count and title, then one
// list-entry call per index fills in a paper. Both steps choose their source with HasPaperList,
// the paper list when there is one and the model's options otherwise, so count and entries belong
// together.
LONG HandlePaperSize(ModelContext* context, WORD operation, DDMID id, void* args) {
    if (args == nullptr || (operation != kItemOpListKind && operation != kItemOpListEntry)) return 0;
    auto* build = static_cast<OptionListBuild*>(args);
    if (operation == kItemOpListKind) {
        WORD kind = 0;
        WORD count = 0;
        WCHAR* title = nullptr;
        ModelRecord* record = nullptr;
        ModelApiError error = 0;
        if (!GetItemModelRecord(context, id, &kind, &count, &title, &record, &error)) return 0;
        // Only kind, count and title are needed, so the record is released at once. The title
        // stays with this function, which has to store or free it.
        ReleaseItemModelRecord(record);
        if (build->list != nullptr) {
            // The list owns its title, so the old one is freed before being replaced. Without a
            // list nobody would take the new title, and it is freed below.
            if (build->list->title != nullptr) GlobalFree(build->list->title);
            build->list->title = title;
        } else if (title != nullptr) {
            GlobalFree(title);
        }
        build->list_kind = kind;
        build->count = count;
        // The model's option count set above is replaced here, because entries will come from the
        // paper list.
        if (HasPaperList(context)) {
            DWORD papers = 0;
            if (GetPaperListCount(context, &papers, kCountAll) != kPaperListOk) return 0;
            build->count = static_cast<LONG>(papers);
            build->list_value_type = kTypeInt16;
        }
        return 1;
    }
    const auto index = static_cast<DWORD>(build->entry_index);
    if (HasPaperList(context)) {
        // Both answers come back through the same integer type: the identifier as a number, the
        // name as an address to be cast back.
        ULONG_PTR paper_id = 0;
        ULONG_PTR name = 0;
        if (GetPaperListEntryAt(context, index, kPaperAnswerId, &paper_id) != kPaperListOk ||
            GetPaperListEntryAt(context, index, kPaperAnswerName, &name) != kPaperListOk) {
            return 0;
        }
        // A list name may fill its 64 characters without a terminator.
        WCHAR text[kPaperNameChars + 1] = {};
        const auto* source = reinterpret_cast<const WCHAR*>(name);
        std::memcpy(text, source, TextLength(source, kPaperNameChars) * sizeof(WCHAR));
        AnswerEntryText(build, text);
        AnswerEntryNumber(build, kTypeInt16, static_cast<uint16_t>(paper_id));
        return 1;
    }
    ModelOptionEntry* entry = nullptr;
    ModelApiError error = 0;
    // List entries count from 0 but model options from 1, so entry 0 asks for option 1.
    if (!GetItemOption(context, id, static_cast<WORD>(index + 1), &entry, &error) || entry == nullptr)
        return 0;
    const std::vector<uint8_t>* value = nullptr;
    const std::u16string* name = nullptr;
    WORD type = 0;
    const std::vector<uint8_t>* image = nullptr;
    LONG result = 0;
    // Value and name belong to the option entry, so they are copied into the record before
    // ReleaseItemOption. Failure also runs through that release, which is why `result` is used in
    // place of an early return.
    if (GetOptionEntryFields(entry, &value, &name, &type, &image) && value != nullptr && name != nullptr) {
        AnswerEntryText(build, name->c_str());
        uint8_t bytes[4] = {};
        // Takes at most four bytes. Shorter values are widened with zeros, so the two bytes 09 00
        // become 9.
        std::memcpy(bytes, value->data(), value->size() < 4 ? value->size() : 4);
        AnswerEntryNumber(build, type, get_le32(bytes));
        result = 1;
    }
    ReleaseItemOption(&entry);
    return result;
}

// Width and length both come from the model's default paper, so the two items describe the same
// sheet. Item 9 is the length; any other identifier sent here gets the width.
LONG HandlePaperDimension(ModelContext* context, WORD operation, DDMID id, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    SHORT width = 0;
    SHORT length = 0;
    ModelApiError error = 0;
    if (!GetDefaultPaperSize(context, kItemPaperSize, &width, &length, &error)) return 0;
    const SHORT value = id == 9 ? length : width;
    return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeInt16, static_cast<uint16_t>(value));
}

LONG HandleCopies(ModelContext* context, WORD operation, DDMID, void* args) {
    if (args == nullptr) return 0;
    switch (operation) {
        case kItemOpDefault:
            return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeInt16, 1);
        case kItemOpValidate: {
            const int16_t copies = SlotSigned16(static_cast<ItemValidateArgs*>(args)->value_slot);
            return copies != 0 && copies <= static_cast<int>(GetModelSection4Value(context));
        }
        case kItemOpValidateForMerge:
            // A merge does not compare with the model's maximum, so a count above it still passes
            // here.
            return SlotSigned16(static_cast<ItemValidateArgs*>(args)->value_slot) > 0;
        case kItemOpListKind: {
            auto* build = static_cast<OptionListBuild*>(args);
            // A range always has three entries, however many values lie between its ends.
            build->list_kind = kListRange;
            build->count = 3;
            build->list_value_type = kTypeInt16;
            return 1;
        }
        case kItemOpListEntry: {
            // Minimum, maximum, step.
            auto* build = static_cast<OptionListBuild*>(args);
            // With a section 4 value of 99 the three entries are 1, 99 and 1.
            const uint32_t values[3] = {1, GetModelSection4Value(context), 1};
            if (build->entry_index < 0 || build->entry_index > 2) return 0;
            // The value has to be stored first, because the text is formatted from entry_value. A
            // failure to format becomes the answer for the entry.
            AnswerEntryNumber(build, kTypeInt16, values[build->entry_index]);
            return FormatTypedValueText(kTypeInt16, build->entry_value, build->entry_text,
                                        kListEntryTextCapacity);
        }
        default:
            return 0;
    }
}

// The model has no default for dmColor itself. It is derived from the defaults of two other items,
// the colour source and the colour mode, by DeriveDevmodeColor.
LONG HandleDevmodeColor(ModelContext* context, WORD operation, DDMID, void* args) {
    if (args == nullptr) return 0;
    if (operation == kItemOpValidate || operation == kItemOpValidateForMerge) {
        const int16_t color = SlotSigned16(static_cast<ItemValidateArgs*>(args)->value_slot);
        return color == 1 || color == 2;
    }
    if (operation != kItemOpDefault) return 0;
    // These start at 0 so that an item without a model default goes into the derivation as value 0
    // with type 0. Any error other than "not found" ends the handler without an answer.
    ULONG_PTR source = 0;
    ULONG_PTR mode = 0;
    WORD source_type = 0;
    WORD mode_type = 0;
    ModelApiError error = 0;
    // An item the model gives no default counts as 0 (not monochrome).
    if (!GetModelDefaultValue(context, kItemColorSource, &source, &source_type, &error) &&
        error != kModelApiNotFound) {
        return 0;
    }
    if (!GetModelDefaultValue(context, kItemColorMode, &mode, &mode_type, &error) &&
        error != kModelApiNotFound)
        return 0;
    uint8_t source_slot[kValueSlotBytes] = {};
    uint8_t mode_slot[kValueSlotBytes] = {};
    // The derivation takes its values as typed 8-byte slots, so both numbers are laid out in
    // little-endian order first.
    put_le64(source_slot, source);
    put_le64(mode_slot, mode);
    const WORD color = DeriveDevmodeColor(source_type, source_slot, mode_type, mode_slot);
    return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeInt16, color);
}

LONG HandleFormName(ModelContext* context, WORD operation, DDMID, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    ModelApiError error = 0;
    WCHAR* name = GetDefaultPaperName(context, kItemPaperSize, &error);
    if (name == nullptr) return 0;
    // The copy has to come before the GlobalFree below. If the allocation fails, the null block
    // makes AnswerText answer 0.
    WCHAR* block = NewTextBlock(name, kNameFieldBytes);  // dmFormName holds 31 characters
    GlobalFree(name);
    return AnswerText(static_cast<ItemDefaultArgs*>(args), block, kNameFieldBytes);
}

LONG HandleIcm(ModelContext*, WORD operation, DDMID, void* args) {
    if (args == nullptr) return 0;
    // The default of 1 lies inside the range 1 to 4, so it passes IcmValueAcceptable on every
    // version.
    if (operation == kItemOpDefault) return AnswerNumber(static_cast<ItemDefaultArgs*>(args), kTypeUInt32, 1);
    if (operation == kItemOpValidate || operation == kItemOpValidateForMerge)
        return IcmValueAcceptable(static_cast<ItemValidateArgs*>(args)->value_slot);
    return 0;
}

LONG HandleModelName(ModelContext* context, WORD operation, DDMID, void* args) {
    if (args == nullptr) return 0;
    ModelApiError error = 0;
    if (operation == kItemOpDefault) {
        WCHAR* name = GetModelName(context, &error);
        if (name == nullptr) return 0;
        const size_t n = TextLength(name, SIZE_MAX);
        // The block from GetModelName is handed on as it is, without a copy or a length limit, and
        // must not be freed here. The size is exact: a name of 5 characters reports 12 bytes.
        return AnswerText(static_cast<ItemDefaultArgs*>(args), name, (n + 1) * sizeof(WCHAR));
    }
    if (operation != kItemOpValidate && operation != kItemOpValidateForMerge) return 0;
    const WCHAR* value = SlotString(static_cast<ItemValidateArgs*>(args)->value_slot);
    WCHAR* name = GetModelName(context, &error);
    // A missing name on either side refuses the value. The model's name was allocated for this
    // call and is freed on this path too.
    if (name == nullptr || value == nullptr) {
        if (name != nullptr) GlobalFree(name);
        return 0;
    }
    // The comparison is case-sensitive, and its result is kept because the name is freed before
    // returning.
    const bool equal = lstrcmpW(name, value) == 0;
    GlobalFree(name);
    return equal;
}

LONG HandleStampList(ModelContext*, WORD operation, DDMID, void* args) {
    if (args == nullptr) return 0;
    if (operation == kItemOpDefault) {
        const WCHAR empty[1] = {0};
        return AnswerText(static_cast<ItemDefaultArgs*>(args), NewTextBlock(empty, kStampNameFieldBytes),
                          kStampNameFieldBytes);
    }
    if (operation != kItemOpListKind && operation != kItemOpListEntry) return 0;
    auto* build = static_cast<OptionListBuild*>(args);
    // The list data is a double-NUL list of names.
    const auto* names = static_cast<const WCHAR*>(build->list_data);
    if (operation == kItemOpListKind) {
        if (names == nullptr) return 0;
        LONG count = 0;
        // Each step skips one name and its terminator; the empty name at the end stops the loop.
        // The names "A" and "Bc" give 2, and the extra "no stamp" entry makes the list 3 long. An
        // empty list still offers that one entry.
        for (const WCHAR* p = names; *p != 0; p += TextLength(p, SIZE_MAX) + 1) ++count;
        build->list_kind = kListChoice;
        build->count = count + 1;
        build->list_value_type = kTypeString;
        return 1;
    }
    if (operation != kItemOpListEntry || names == nullptr || build->entry_index < 0) return 0;
    // Entry 0 is the "no stamp" choice: its text comes from the resources and its value is the
    // empty string, the same as this item's default.
    if (build->entry_index == 0) {
        WCHAR text[256] = {};
        if (LoadStringW(build->resources, kNoStampTextId, text, 256) <= 0) return 0;
        AnswerEntryText(build, text);
        const WCHAR empty[1] = {0};
        AnswerEntryString(build, empty);
        return 1;
    }
    const WCHAR* p = names;
    // Counting starts at 1 because entry 0 is taken, so entry 2 is the second name. An index past
    // the last name runs into the end of the list and answers 0.
    for (LONG n = 1; *p != 0; ++n, p += TextLength(p, SIZE_MAX) + 1) {
        if (n == build->entry_index) {
            AnswerEntryText(build, p);
            AnswerEntryString(build, p);
            return 1;
        }
    }
    return 0;
}

LONG HandleFaceName(ModelContext*, WORD operation, DDMID id, void* args) {
    if (args == nullptr) return 0;
    if (operation == kItemOpDefault) {
        WCHAR face[LF_FACESIZE] = {};
        // Only item 358 has a face name by default, taken from the same BuildDefaultStampFont that
        // HandleStampFont uses, so the two defaults agree. Other items start empty.
        if (id == 358) {
            LOGFONTW font{};
            BuildDefaultStampFont(&font);
            std::memcpy(face, font.lfFaceName, sizeof face);
            face[LF_FACESIZE - 1] = 0;
        }
        return AnswerText(static_cast<ItemDefaultArgs*>(args), NewTextBlock(face, kNameFieldBytes),
                          kNameFieldBytes);
    }
    if (operation != kItemOpListKind && operation != kItemOpListEntry) return 0;
    auto* build = static_cast<OptionListBuild*>(args);
    // Unlike the stamp names, this list is an array of string pointers, and caller_value holds its
    // length.
    const auto* faces = static_cast<const WCHAR* const*>(build->list_data);
    if (operation == kItemOpListKind) {
        if (build->caller_value == 0 || faces == nullptr) return 0;  // no list without names
        build->list_kind = kListChoice;
        build->count = build->caller_value;
        build->list_value_type = kTypeString;
        return 1;
    }
    // The index is checked against caller_value before the array is read, and a null pointer in
    // the array counts as a missing entry.
    if (operation != kItemOpListEntry || faces == nullptr || build->entry_index < 0 ||
        build->entry_index >= build->caller_value || faces[build->entry_index] == nullptr) {
        return 0;
    }
    AnswerEntryText(build, faces[build->entry_index]);
    AnswerEntryString(build, faces[build->entry_index]);
    return 1;
}

LONG HandleStampFont(ModelContext*, WORD operation, DDMID, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    // The font goes out as a pointer in the value slot, so it needs its own block. That block
    // passes to the receiver of the answer and is not freed here.
    auto* font = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
    if (font == nullptr) return 0;
    BuildDefaultStampFont(font);
    auto* a = static_cast<ItemDefaultArgs*>(args);
    a->type = kTypeLogFont;
    a->size = kLogFontBytes;
    PutPointer(a->value_slot, font);
    return 1;
}

LONG HandleUserPaper(ModelContext* context, WORD operation, DDMID id, void* args) {
    if (operation != kItemOpDefault || args == nullptr) return 0;
    auto* a = static_cast<ItemDefaultArgs*>(args);
    // The three kinds of item are told apart by range alone, which relies on widths lying below
    // lengths and lengths below names. Names are handled first because they need no model context.
    if (id >= kItemUserPaperNameFirst) {
        WCHAR name[kUserPaperDisplayChars] = {};
        if (!FormatUserPaperName(id - kItemUserPaperNameFirst, name)) return 0;
        return AnswerText(a, NewTextBlock(name, kNameFieldBytes), kNameFieldBytes);
    }
    // The model does not change while the context is open: its paper is read once.
    if (context == nullptr) return 0;
    // The slots share one default size, so the model is asked only for the first of them. The flag
    // is set last, after both values are stored, so a failed lookup is tried again next time.
    if (!context->user_paper_size_known) {
        // The model compares raw bytes, so the paper value 9 is spelled out as a little-endian
        // 16-bit number, 09 00.
        const uint8_t a4[2] = {static_cast<uint8_t>(kUserPaperModelValue), 0};
        const ItemValueView view{a4, sizeof a4};
        SHORT width = 0;
        SHORT length = 0;
        SHORT second_x = 0;
        SHORT second_y = 0;
        ModelApiError error = 0;
        // The second pair of numbers is an output of the call that is not used here.
        if (!GetPaperSizeByValue(context, kItemPaperSize, &view, &width, &length, &second_x, &second_y, &error))
            return 0;
        context->user_paper_width = width;
        context->user_paper_length = length;
        context->user_paper_size_known = true;
    }
    const bool is_width = id < kItemUserPaperLengthFirst;
    return AnswerNumber(a, kTypeUInt16,
                        static_cast<uint16_t>(is_width ? context->user_paper_width : context->user_paper_length));
}

}  // namespace kelv::settings::detail
