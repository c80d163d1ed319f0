// The per-user settings record exchanged whole with the printer record, the fax
// block's recipient count and the element sizes.
#include <cstring>
#include <memory>
#include <string>

#include "settings/items/item_ids.h"
#include "settings/services/le_bytes.h"
#include "settings/storage/user_settings.h"
#include "settings/storage/user_settings_record.h"
#include "settingsaccess/dma_internal.h"

namespace kelv::settingsaccess {
namespace {

// The count follows directly on the tag, whose eight UTF-16 units take up bytes 0 to 15.
constexpr size_t kFaxCountOffset = 16;
constexpr char16_t kFaxTag[8] = u"TSND001";
constexpr DWORD kMaxFaxCount = 0xFFFF;

// The array has seven letters and a NUL, so the comparison needs the terminator as well: an eighth
// letter in the block makes the tag differ. The block must have at least 16 readable bytes.
bool HasFaxTag(const BYTE* block) {
    return ReadWideField(block, sizeof kFaxTag) == kFaxTag;
}

std::span<const settings::UserSettingField> RecordFields() {
    size_t count = 0;
    const settings::UserSettingField* fields = settings::UserSettingFields(&count);
    return {fields, count};
}

}  // namespace
}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;
namespace settings = kelv::settings;

// A type without a case here, kTargetAll among them, gives 0, so callers must treat 0 as unknown
// and not as an empty element.
DMA_EXPORT DWORD DMA_CALL DMA_QueryStructSize(DWORD type) {
    switch (type) {
        case kTargetStamp:
            return kStampBytes;
        case kTargetSender:
            return kSenderBytes;
        case kTargetMarginSet:
            return kMarginSetBytes;
        case kTargetRecipient:
            return kRecipientBytes;
        case kTargetFaxHeader:
            return kFaxHeaderBytes;
        case kTargetLongSender:
            return kLongSenderBytes;
        default:
            return 0;
    }
}

// A null buffer with `*size` 0 asks for the size and gets kDmaBufferTooSmall; a null buffer with
// any other size is a bad argument. If a later step fails, the buffer is left partly filled.
DMA_EXPORT DMAResult DMA_CALL DMA_GetUserSettingInfo(DMAHandle* handle, BYTE* buffer, DWORD* size) {
    if (handle == nullptr || size == nullptr) return kDmaBadArgument;
    if (buffer == nullptr) {
        if (*size != 0) return kDmaBadArgument;
        *size = kUserSettingRecordBytes;
        return kDmaBufferTooSmall;
    }
    // Unlike the null-buffer query, this path does not store the needed size in `*size`.
    if (*size < kUserSettingRecordBytes) return kDmaBufferTooSmall;
    std::memset(buffer, 0, kUserSettingRecordBytes);
    settings::detail::put_le16(buffer + settings::kUsiVersion, settings::kUserSettingInfoVersion);
    std::u16string model;
    // BoundedLength keeps the conversion inside the array even if the model name has no
    // terminator.
    if (!AnsiToWide(handle->model_name, BoundedLength(handle->model_name, sizeof handle->model_name), &model) ||
        !WriteWideField(buffer + settings::kUsiModelName, settings::kUsiModelNameBytes, model))
        return kDmaBadArgument;
    for (const settings::UserSettingField& f : RecordFields()) {
        if (f.section == 0) continue;  // the identity words stay as the record left them
        WORD type = 0;
        LONG bytes = 0;
        uint8_t slot[settings::kValueSlotBytes] = {};
        WORD block = 0;
        // The DEVMODE argument is null, so the values come from the printer record alone. A number
        // arrives in the slot itself; for a string the slot holds an offset that only has meaning
        // together with `block`.
        if (settings::dma_GetValue(f.item, nullptr, handle->printer_data, &type, &bytes, slot, &block) !=
            settings::kItemDone)
            return kDmaBadArgument;
        BYTE* field = buffer + f.offset;
        if (f.type == settings::kTypeString) {
            const uint8_t* text =
                ItemStoragePointer(block, settings::detail::get_le64(slot), nullptr, handle->printer_data);
            if (text == nullptr) return kDmaBadArgument;
            settings::ItemLocation at;
            // Supplies the length of the stored text, which bounds the read. The write is bounded
            // separately by the field: 16 bytes take seven characters and the terminator, and an
            // eighth makes the call fail.
            if (settings::LookupItemLayout(f.item, nullptr, handle->printer_data, &at) != settings::kItemDone)
                return kDmaBadArgument;
            const std::u16string value = ReadWideField(text, at.length);
            if (!WriteWideField(field, f.bytes, value)) return kDmaBadArgument;
        } else {
            std::memcpy(field, slot, f.bytes);
        }
    }
    // Set only after every field is in place; a call that fails earlier returns before marking any
    // section as present.
    settings::detail::put_le16(buffer + settings::kUsiSectionMask, settings::kUserSectionsAll);
    return kDmaOk;
}

// The record's length is not passed, so the caller must supply at least kUserSettingInfoBytes.
// Conversion goes into a private copy and leaves the caller's record unchanged. Items are set one
// by one, and a failure does not undo those already set.
DMA_EXPORT DMAResult DMA_CALL DMA_SetUserSettingInfo(DMAHandle* handle, const BYTE* record, DWORD /*unused*/) {
    if (handle == nullptr || record == nullptr) return kDmaBadArgument;
    auto work = std::make_unique<settings::UserSettingInfo>();
    std::memset(work->bytes, 0, sizeof work->bytes);
    WORD type = 0;
    LONG bytes = 0;
    uint8_t slot[settings::kValueSlotBytes] = {};
    // The record counts as old only if the account mode can be read and equals 1; a failed read
    // means it is not old.
    const bool old_record = settings::dma_GetValue(settings::kItemAccountMode, nullptr, handle->printer_data,
                                                   &type, &bytes, slot, nullptr) == settings::kItemDone &&
                            settings::detail::get_le32(slot) == 1;
    if (!settings::ConvertUserSettingInfo(record, settings::kUserSettingInfoBytes, work.get(), old_record))
        return kDmaBadArgument;
    for (const settings::UserSettingField& f : RecordFields()) {
        if (f.section == 0) continue;
        const BYTE* field = work->bytes + f.offset;
        uint8_t value[settings::kValueSlotBytes] = {};
        std::u16string text;
        // Declared outside the branch because `value` will hold a pointer into this buffer, which
        // must stay alive until dma_SetValue returns.
        std::unique_ptr<uint8_t[]> copy;
        if (f.type == settings::kTypeString) {
            text = settings::detail::FieldText(field, f.bytes);
            copy = std::make_unique<uint8_t[]>(f.bytes);
            WriteWideField(copy.get(), f.bytes, text);
            const uint8_t* pointer = copy.get();
            // The slot carries the address of the text, 4 or 8 bytes by build, whereas
            // dma_GetValue delivers an offset for strings. The two forms are not interchangeable.
            std::memcpy(value, &pointer, sizeof pointer);
        } else {
            std::memcpy(value, field, f.bytes);
        }
        if (settings::dma_SetValue(f.item, nullptr, handle->printer_data, f.type, f.bytes, value) !=
            settings::kItemDone)
            return kDmaBadArgument;
    }
    return kDmaOk;
}

// The tag is checked before the count is read, and `*count` stays untouched on failure. The count
// is little-endian, so bytes 02 01 mean 258.
DMA_EXPORT DMAResult DMA_CALL DMA_GetFaxAddressNum(const BYTE* fax_block, WORD* count) {
    if (fax_block == nullptr || count == nullptr) return kDmaBadArgument;
    if (!HasFaxTag(fax_block)) return kDmaBadArgument;
    *count = settings::detail::get_le16(fax_block + kFaxCountOffset);
    return kDmaOk;
}

// Keeps two copies of the count in step, the settings item and the word in the fax block. With
// `relative` set, `count` is added to the stored number: 3 stored and -1 passed gives 2.
DMA_EXPORT DMAResult DMA_CALL DMA_SetFaxAddressNum(DMAHandle* handle, LONG count, BOOL relative) {
    if (handle == nullptr || handle->fax_block == nullptr) return kDmaBadArgument;
    // 64 bits wide, so that adding the stored count to a large LONG cannot overflow before the
    // range check.
    int64_t value = count;
    if (relative) {
        WORD type = 0;
        LONG bytes = 0;
        uint8_t slot[settings::kValueSlotBytes] = {};
        if (settings::dma_GetValue(settings::kItemFaxRecipientCount, handle->devmode, handle->printer_data,
                                   &type, &bytes, slot, nullptr) != settings::kItemDone)
            return kDmaBadArgument;
        value += settings::detail::get_le16(slot);
    }
    // The count must be one the block holds room for: the recipient slots the caller
    // keeps, and never above what 16 bits carry.
    if (value < 0 || value > kMaxFaxCount || value > static_cast<int64_t>(handle->recipients.count))
        return kDmaBadArgument;
    uint8_t slot[settings::kValueSlotBytes] = {};
    settings::detail::put_le16(slot, static_cast<uint16_t>(value));
    // The item is set first; if that is refused, the fax block still holds its old count.
    if (settings::dma_SetValue(settings::kItemFaxRecipientCount, handle->devmode, handle->printer_data,
                               settings::kTypeUInt16, 2, slot) != settings::kItemDone)
        return kDmaBadArgument;
    settings::detail::put_le16(handle->fax_block + kFaxCountOffset, static_cast<uint16_t>(value));
    return kDmaOk;
}
