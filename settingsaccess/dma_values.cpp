// One setting by identifier: numbers, ANSI strings (with the two fax-block texts and
// the scrambled passcode aliases) and fonts. Every conversion that fails or would
// have to cut the text reports failure instead of storing a shortened value.
#include <cstring>
#include <string>
#include <vector>

#include "settings/items/item_ids.h"
#include "settings/jobticket/passcode.h"
#include "settings/services/le_bytes.h"
#include "settingsaccess/dma_ids.h"
#include "settingsaccess/dma_internal.h"

namespace kelv::settingsaccess {
namespace {

using settings::kTypeLogFont;
using settings::kTypeString;

// The passcode aliases form one closed range of ten identifiers. An alias's offset from this first
// one is its index into kScrambledMaximum, so the range and the table must change together.
constexpr DWORD kFirstScrambledId = 0x9001;
constexpr DWORD kLastScrambledId = 0x900A;
// Largest size a caller may pass for each alias, in bytes, in identifier order. For example,
// 0x9005 has index 4 and so allows 21. DMA_GetStringData reports the same numbers to a size query.
constexpr DWORD kScrambledMaximum[] = {13, 13, 13, 13, 21, 13, 13, 13, 173, 173};

// The fax block's texts: byte offset and width.
constexpr size_t kCoverLineOffset = 18;
// 82 bytes are 41 UTF-16 units, which is 40 characters and the terminator. The field ends at 18 +
// 82 = 100, exactly where the notes begin.
constexpr size_t kCoverLineBytes = 82;
constexpr size_t kCoverNotesOffset = 100;
// 671 units, so at most 670 characters and the terminator. The notes end at 100 + 1342 = 1442.
constexpr size_t kCoverNotesBytes = 1342;
constexpr char16_t kFaxTag[8] = u"TSND001";

constexpr DWORD kLogFontABytes = sizeof(DMALogFontA);
// Size of the stored wide font record: 28 bytes of numbers and flags, then a face name of 32
// UTF-16 units, 28 + 64 = 92.
constexpr size_t kLogFontWBytes = 92;
constexpr size_t kFaceUnits = 32;

// These two texts live in the handle's fax block and not in an item, so callers test for them
// before MapAndLocate.
bool IsFaxTextId(DWORD id) {
    return id == kFaxCoverLineId || id == kFaxCoverNotesId;
}

// Must hold before kScrambledMaximum is indexed with the identifier, because the subtraction there
// has no check of its own.
bool IsScrambledId(DWORD id) {
    return id >= kFirstScrambledId && id <= kLastScrambledId;
}

// Maps and locates the item of an identifier: 0 and the place, or the result to give.
DMAResult MapAndLocate(const DMAHandle* handle, DWORD id, ItemPlace* place) {
    // Item 0 stands for an identifier without an item. This is tested before the handle's data is
    // looked at, so an unknown identifier gives kDmaUnmapped whatever the handle holds.
    const DDMID item = DMAIDToItem(id);
    if (item == 0) return kDmaUnmapped;
    if (!LocateItem(handle, item, place)) return kDmaBadArgument;
    return 0;
}

// Capacity of a string field in characters: units of UTF-16, bytes for item 329.
DWORD FieldCapacity(DDMID item, const settings::ItemLocation& at) {
    // A 64-byte field gives 32 for ordinary text but 64 for the one-time text, which is kept as
    // raw bytes.
    return item == settings::kItemOneTimeText ? at.length : at.length / 2;
}

// Converts the whole text first, because the size needed is known only in ANSI bytes. A null
// buffer or a short one gets that size back in *size: a text of five single-byte characters asks
// for 6.
DMAResult GetFaxText(const DMAHandle* handle, DWORD id, char* buffer, DWORD* size) {
    if (handle->fax_block == nullptr) return kDmaUnmapped;
    if (size == nullptr) return kDmaBadArgument;
    const bool line = id == kFaxCoverLineId;
    const std::u16string text = ReadWideField(handle->fax_block + (line ? kCoverLineOffset : kCoverNotesOffset),
                                              line ? kCoverLineBytes : kCoverNotesBytes);
    std::string ansi;
    if (!WideToAnsi(text, &ansi)) return kDmaBadArgument;
    const DWORD needed = static_cast<DWORD>(ansi.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return kDmaBufferTooSmall;
    }
    std::memcpy(buffer, ansi.c_str(), needed);
    return kDmaOk;
}

// Refuses a text that is too long before it writes, so that refusal leaves the fax block as it
// was.
DMAResult SetFaxText(DMAHandle* handle, DWORD id, const char* text, DWORD size) {
    if (handle->fax_block == nullptr) return kDmaUnmapped;
    if (text == nullptr) return kDmaBadArgument;
    std::u16string wide;
    if (!AnsiToWide(text, BoundedLength(text, size), &wide)) return kDmaBadArgument;
    const bool line = id == kFaxCoverLineId;
    const size_t bytes = line ? kCoverLineBytes : kCoverNotesBytes;
    // The terminator counts too: 40 units need 82 bytes and fit the cover line, while 41 need 84
    // and are refused.
    if ((wide.size() + 1) * 2 > bytes) return kDmaTooLong;
    if (!WriteWideField(handle->fax_block + (line ? kCoverLineOffset : kCoverNotesOffset), bytes, wide))
        return kDmaTooLong;
    // The tag goes to the start of the block, only after the text has been stored. Its seven
    // characters and terminator take 16 bytes, so it ends before the cover line at offset 18.
    WriteWideField(handle->fax_block, sizeof kFaxTag, kFaxTag);
    return kDmaOk;
}

// Writes a UTF-16 text through the item engine (its checks and linked updates).
DMAResult StoreWideText(DMAHandle* handle, DDMID item, const std::u16string& text) {
    // Zeroed, with room for the terminator. An empty text still gives 2 bytes, and "Sample" gives
    // 14; that byte count is what the engine is told.
    std::vector<uint8_t> copy((text.size() + 1) * 2, 0);
    WriteWideField(copy.data(), copy.size(), text);
    const uint8_t* pointer = copy.data();
    uint8_t slot[settings::kValueSlotBytes] = {};
    // For a string the slot carries the address of the text and not the text itself: 4 bytes in a
    // 32-bit build, 8 in a 64-bit one. The vector must therefore stay alive until dma_SetValue has
    // returned.
    std::memcpy(slot, &pointer, sizeof pointer);
    if (settings::dma_SetValue(item, handle->devmode, handle->printer_data, kTypeString,
                               static_cast<LONG>(copy.size()), slot) != settings::kItemDone)
        return kDmaBadArgument;
    return kDmaOk;
}

// A passcode alias: scrambled, base64-encoded, stored as UTF-16.
DMAResult SetScrambledText(DMAHandle* handle, DWORD id, DDMID item, const settings::ItemLocation& at,
                           const char* text, DWORD size) {
    // The limit applies to the size as passed, before the terminator is looked for. With a maximum
    // of 13, a passcode of 12 characters passed with its terminator is accepted.
    if (size > kScrambledMaximum[id - kFirstScrambledId]) return kDmaTooLong;
    const size_t n = BoundedLength(text, size);
    // An empty passcode is stored as an empty string, without scrambling or encoding, so this is
    // how a caller clears the field.
    if (n == 0) return StoreWideText(handle, item, u"");
    std::vector<uint8_t> scrambled(n);
    int done = 0;
    // The scrambled form is as long as the input. A different count in done is treated as a
    // failure, since the encoding below takes exactly n bytes.
    if (settings::ScramblePasswordBytes(reinterpret_cast<const uint8_t*>(text), static_cast<int>(n),
                                        scrambled.data(), &done, static_cast<int>(n)) != settings::kPasscodeOk ||
        done != static_cast<int>(n))
        return kDmaBadArgument;
    // Base64 turns each started group of three bytes into four characters, and one more is kept
    // for a terminator. For "secret", n is 6, so (6 + 2) / 3 * 4 + 1 = 9.
    const int capacity = static_cast<int>((n + 2) / 3 * 4 + 1);
    std::string encoded(static_cast<size_t>(capacity), '\0');
    int length = 0;
    if (settings::Base64Encode(scrambled.data(), static_cast<int>(n), encoded.data(), &length, capacity) !=
        settings::kPasscodeOk)
        return kDmaBadArgument;
    // Drops the spare room so that only the encoded characters are widened. The eight from
    // "secret" then need (8 + 1) * 2 = 18 bytes in the field.
    encoded.resize(static_cast<size_t>(length));
    const std::u16string wide(encoded.begin(), encoded.end());
    // The encoded text must fit the field whole: a cut passcode would not decode.
    if ((wide.size() + 1) * 2 > at.length) return kDmaTooLong;
    return StoreWideText(handle, item, wide);
}

}  // namespace
}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;
namespace settings = kelv::settings;

// Reads a numeric item through the engine. The refusals above the reset of *value leave the
// caller's variable untouched; if the engine itself fails, the caller finds 0 there.
DMA_EXPORT DMAResult DMA_CALL DMA_GetValue(DMAHandle* handle, DWORD id, LONG* value) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return kDmaNotAllowed;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeString) return kDmaNotAllowed;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    if (value == nullptr) return kDmaBadArgument;
    *value = 0;
    // Starts as zeros because four bytes are read back below, and an item may be narrower than
    // that.
    uint8_t slot[settings::kValueSlotBytes] = {};
    WORD type = 0;
    LONG size = 0;
    if (settings::dma_GetValue(DMAIDToItem(id), handle->devmode, handle->printer_data, &type, &size, slot,
                               nullptr) != settings::kItemDone)
        return kDmaBadArgument;
    *value = static_cast<LONG>(settings::detail::get_le32(slot));
    return kDmaOk;
}

// Strings and fonts are refused here, since the engine would take the slot of a string for an
// address. The range check of the number is left to dma_SetValue.
DMA_EXPORT DMAResult DMA_CALL DMA_SetValue(DMAHandle* handle, DWORD id, LONG value) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return kDmaNotAllowed;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeString) return kDmaNotAllowed;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    const int width = settings::GetValueTypeSize(place.at.type);
    uint8_t slot[settings::kValueSlotBytes] = {};
    // The number is laid out with its low byte first, so a narrower item finds its value at the
    // start of the slot: 2 becomes 02 00 00 00.
    settings::detail::put_le32(slot, static_cast<uint32_t>(value));
    if (settings::dma_SetValue(DMAIDToItem(id), handle->devmode, handle->printer_data, place.at.type, width,
                               slot) != settings::kItemDone)
        return kDmaBadArgument;
    return kDmaOk;
}

// Works by field capacity and not by text length: a caller asks for the size with a null buffer
// and *size 0, then comes back with a buffer of at least that many bytes.
// DMA_GetStringData_StrLength is the variant that goes by the text's real length.
DMA_EXPORT DMAResult DMA_CALL DMA_GetStringData(DMAHandle* handle, DWORD id, char* buffer, DWORD* size) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return GetFaxText(handle, id, buffer, size);
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    if (place.at.type != settings::kTypeString) return kDmaWrongKind;
    if (size == nullptr) return kDmaBadArgument;
    const DDMID item = DMAIDToItem(id);
    const DWORD capacity = FieldCapacity(item, place.at);
    if (buffer == nullptr && *size == 0) {
        *size = IsScrambledId(id) ? kScrambledMaximum[id - kFirstScrambledId] : capacity;
        return kDmaBufferTooSmall;
    }
    // A passcode alias answers the size query above and nothing else; its text is not handed out
    // by this call.
    if (IsScrambledId(id) || buffer == nullptr) return kDmaBadArgument;
    // Even a short text needs a buffer of full capacity, because that many bytes are cleared
    // below. *size is left unchanged here, unlike in the size query.
    if (*size < capacity) return kDmaBufferTooSmall;
    if (item == settings::kItemOneTimeText) {
        // Copies the whole field as it stands, without conversion. No terminator is added, so a
        // full field comes back without one.
        std::memcpy(buffer, place.storage, capacity);
        return kDmaOk;
    }
    std::string ansi;
    if (!WideToAnsi(ReadWideField(place.storage, place.at.length), &ansi)) return kDmaBadArgument;
    // The field's text and its terminator must fit the caller's buffer whole.
    if (ansi.size() + 1 > *size) return kDmaBadArgument;
    std::memset(buffer, 0, capacity);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return kDmaOk;
}

// Here size is the number of bytes the caller offers, and it may include the terminator, as in
// "Sample" with 7. Ordinary text and passcodes go on to the item engine, while the one-time text
// is written straight into its field.
DMA_EXPORT DMAResult DMA_CALL DMA_SetStringData(DMAHandle* handle, DWORD id, const char* text, DWORD size) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return SetFaxText(handle, id, text, size);
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    if (place.at.type != settings::kTypeString) return kDmaWrongKind;
    if (text == nullptr) return kDmaBadArgument;
    const DDMID item = DMAIDToItem(id);
    // Branches off before the capacity check, because a passcode is limited by its own table and
    // grows when it is encoded.
    if (IsScrambledId(id)) return SetScrambledText(handle, id, item, place.at, text, size);
    const DWORD capacity = FieldCapacity(item, place.at);
    if (size > capacity) return kDmaTooLong;
    if (item == settings::kItemOneTimeText) {
        // The field is cleared first so that no tail of a longer earlier text remains behind the
        // new bytes.
        std::memset(place.storage, 0, place.at.length);
        std::memcpy(place.storage, text, size);
        return kDmaOk;
    }
    std::u16string wide;
    if (!AnsiToWide(text, BoundedLength(text, size), &wide)) return kDmaBadArgument;
    // Checked again after conversion: size may equal the capacity in characters and still leave no
    // room for the terminator in the field.
    if ((wide.size() + 1) * 2 > place.at.length) return kDmaTooLong;
    return StoreWideText(handle, item, wide);
}

// Reports and needs only the text's own length plus its terminator. There is no branch for the fax
// texts here, so their identifiers go through MapAndLocate like the others.
DMA_EXPORT DMAResult DMA_CALL DMA_GetStringData_StrLength(DMAHandle* handle, DWORD id, char* buffer,
                                                          DWORD* size) {
    if (handle == nullptr) return kDmaBadArgument;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    if (place.at.type != settings::kTypeString) return kDmaWrongKind;
    if (size == nullptr) return kDmaBadArgument;
    const DDMID item = DMAIDToItem(id);
    std::string ansi;
    if (item == settings::kItemOneTimeText) {
        // The raw field may be full and have no terminator, so the search for the end stops at the
        // field's length.
        ansi.assign(reinterpret_cast<const char*>(place.storage),
                    BoundedLength(reinterpret_cast<const char*>(place.storage), place.at.length));
    } else if (!WideToAnsi(ReadWideField(place.storage, place.at.length), &ansi)) {
        return kDmaBadArgument;
    }
    const DWORD needed = static_cast<DWORD>(ansi.size() + 1);
    if (needed > place.at.length) return kDmaBadArgument;
    if (buffer == nullptr) {
        // A null buffer is accepted only as a size query, which must come with *size 0.
        if (*size != 0) return kDmaBadArgument;
        *size = needed;
        return kDmaBufferTooSmall;
    }
    if (*size < needed) return kDmaBufferTooSmall;
    std::memcpy(buffer, ansi.c_str(), needed);
    return kDmaOk;
}

// The length argument is ignored and the text is measured up to its terminator, so callers must
// terminate it. The result is written straight into the located field, not through StoreWideText.
DMA_EXPORT DMAResult DMA_CALL DMA_SetStringData_StrLength(DMAHandle* handle, DWORD id, const char* text,
                                                          DWORD /*length*/) {
    if (handle == nullptr) return kDmaBadArgument;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeLogFont) return kDmaIsLogFont;
    if (place.at.type != settings::kTypeString) return kDmaWrongKind;
    if (text == nullptr) return kDmaBadArgument;
    const DDMID item = DMAIDToItem(id);
    // Never read past what the field could take: a longer text is refused anyway.
    const size_t bytes = BoundedLength(text, place.at.length * 4 + 1);
    if (item == settings::kItemOneTimeText) {
        // Unlike DMA_SetStringData, this keeps one byte for a terminator: a field of 64 bytes
        // takes at most 63.
        if (bytes + 1 > place.at.length) return kDmaTooLong;
        std::memset(place.storage, 0, place.at.length);
        std::memcpy(place.storage, text, bytes);
        return kDmaOk;
    }
    std::u16string wide;
    if (!AnsiToWide(text, bytes, &wide)) return kDmaBadArgument;
    if (wide.size() + 1 > place.at.length / 2) return kDmaTooLong;
    if (!WriteWideField(place.storage, place.at.length, wide)) return kDmaBadArgument;
    return kDmaOk;
}

// Turns the stored wide font record into the ANSI one. The answer is built in a local record and
// copied out last, so a face name that cannot be converted leaves the caller's font untouched.
DMA_EXPORT DMAResult DMA_CALL DMA_GetLogFontData(DMAHandle* handle, DWORD id, DMALogFontA* font, DWORD* size) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return kDmaNotAllowed;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeString) return kDmaNotAllowed;
    if (place.at.type != settings::kTypeLogFont) return kDmaWrongKind;
    if (size == nullptr) return kDmaBadArgument;
    if (font == nullptr) {
        if (*size != 0) return kDmaBadArgument;
        *size = kLogFontABytes;
        return kDmaBufferTooSmall;
    }
    if (*size < kLogFontABytes) return kDmaBufferTooSmall;
    const uint8_t* stored = place.storage;
    DMALogFontA out{};
    out.lfHeight = static_cast<LONG>(settings::detail::get_le32(stored + 0));
    out.lfWidth = static_cast<LONG>(settings::detail::get_le32(stored + 4));
    out.lfEscapement = static_cast<LONG>(settings::detail::get_le32(stored + 8));
    out.lfOrientation = static_cast<LONG>(settings::detail::get_le32(stored + 12));
    out.lfWeight = static_cast<LONG>(settings::detail::get_le32(stored + 16));
    // Copies the eight one-byte members from lfItalic up to the face name in one go. This relies
    // on their following one another in the same order in both records, at stored offsets 20 to
    // 27.
    std::memcpy(&out.lfItalic, stored + 20, 8);
    std::string face;
    // A face name of 32 stored units can take more bytes than that in a multi-byte code page; if
    // it outgrows lfFaceName, the call fails.
    if (!WideToAnsi(ReadWideField(stored + 28, kFaceUnits * 2), &face) || face.size() + 1 > sizeof out.lfFaceName)
        return kDmaBadArgument;
    std::memcpy(out.lfFaceName, face.c_str(), face.size() + 1);
    std::memcpy(font, &out, sizeof out);
    return kDmaOk;
}

// Checks the record size and converts the face name before the first write, so a refused font
// leaves the stored one whole. The size must equal that of DMALogFontA exactly.
DMA_EXPORT DMAResult DMA_CALL DMA_SetLogFontData(DMAHandle* handle, DWORD id, const DMALogFontA* font,
                                                 DWORD size) {
    if (handle == nullptr) return kDmaBadArgument;
    if (IsFaxTextId(id)) return kDmaNotAllowed;
    ItemPlace place;
    if (DMAResult rc = MapAndLocate(handle, id, &place)) return rc;
    if (place.at.type == settings::kTypeString) return kDmaNotAllowed;
    if (place.at.type != settings::kTypeLogFont) return kDmaWrongKind;
    if (font == nullptr) return kDmaBadArgument;
    if (size > kLogFontABytes) return kDmaTooLong;
    // A shorter record than a LOGFONTA cannot be read whole.
    if (size < kLogFontABytes) return kDmaBadArgument;
    DMALogFontA in;
    std::memcpy(&in, font, sizeof in);
    std::u16string face;
    // The search is bounded because lfFaceName may lack a terminator. A name that fills all 32
    // bytes with single-byte characters needs 33 units and is refused.
    if (!AnsiToWide(in.lfFaceName, BoundedLength(in.lfFaceName, sizeof in.lfFaceName), &face) ||
        face.size() + 1 > kFaceUnits)
        return kDmaBadArgument;
    uint8_t* stored = place.storage;
    settings::detail::put_le32(stored + 0, static_cast<uint32_t>(in.lfHeight));
    settings::detail::put_le32(stored + 4, static_cast<uint32_t>(in.lfWidth));
    settings::detail::put_le32(stored + 8, static_cast<uint32_t>(in.lfEscapement));
    settings::detail::put_le32(stored + 12, static_cast<uint32_t>(in.lfOrientation));
    settings::detail::put_le32(stored + 16, static_cast<uint32_t>(in.lfWeight));
    std::memcpy(stored + 20, &in.lfItalic, 8);
    // The room left after the numbers is 92 - 28 = 64 bytes, the 32 units checked above.
    WriteWideField(stored + 28, kLogFontWBytes - 28, face);
    return kDmaOk;
}
