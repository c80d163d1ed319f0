// Option lists of items for the property sheets, with paper entries relabelled
// with their sizes, and the pictures of entries turned into icons. Each call
// builds into its own record (no shared buffers), so threads may build lists at
// once. Pictures come from the model file: every size a bitmap header declares
// is checked against the blob before a row is read.
#include "settings/items/item_ids.h"
#include "settings/model/option_lists.h"

#include <cstring>
#include <new>

#include "settings/items/item_registry_internal.h"
#include "settings/services/le_bytes.h"
#include "settings/model/form_resolution.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/stamps.h"
#include "settings/items/tray_item_map.h"
#include "settings/items/typed_values.h"

namespace kelv::settings {
namespace {

// Builds a list in one pass: BuildOptionList allocates it, gets kind and count from the item's
// handler or from the model record, fills the entries in order, then rewrites the texts of paper
// entries. Handler and model are chosen separately for the kind and for the entries, so one list
// may use both. Relabelling finds its entries by their stored numbers, so it must run after the
// filling. A failing step frees the whole list and answers null. Model pictures pass through
// ReadDibLayout, whose offsets and row sizes MakeIconFromPackedDib then uses without further
// checks.
constexpr uint32_t kCustomPaperValue = 256;
constexpr uint32_t kTrayPaperSizeValue = 275;
constexpr UINT kSeparatorId = 2009;
constexpr UINT kMillimetrePatternId = 703;
constexpr UINT kInchPatternId = 9247;
constexpr int kResourceTextChars = 256;  // 255 characters and the NUL
constexpr int kFormatChars = 1024;       // wsprintfW writes at most this many

// Copies into a zero-filled global block, and that zero fill supplies the terminator. A null text
// gives an empty string, not null; null means the allocation failed. The caller owns the block and
// releases it with GlobalFree.
WCHAR* DuplicateText(const WCHAR* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (block != nullptr && n > 0) std::memcpy(block, text, n * sizeof(WCHAR));
    return block;
}

// LoadStringW answers 0 for a missing string and for an empty one, so an empty resource string
// also counts as a failure.
bool LoadText(HINSTANCE resources, UINT id, WCHAR* buffer) {
    return LoadStringW(resources, id, buffer, kResourceTextChars) > 0;
}

// Keeps the low 32 bits, which is enough for paper numbers such as 256 or 275. In a string entry
// the value is a pointer, so the result means nothing there.
uint32_t EntryNumber(const OptionListEntry& entry) {
    return static_cast<uint32_t>(entry.value);
}

// Replaces an entry's text.
bool Relabel(OptionListEntry* entry, WCHAR* label) {
    // A null label leaves the old text in place, so the entry stays valid while the caller gives
    // up. Otherwise the entry takes over the label's block.
    if (label == nullptr) return false;
    // The old text may be the very name the label was made from. That works because the label is
    // complete, with its own copy of the name, before this call begins.
    if (entry->text != nullptr) GlobalFree(entry->text);
    entry->text = label;
    return true;
}

// Reads width and length in 0.1 mm from the two items and replaces the entry's text with name and
// size. With 1000 and 1500 stored and millimetres asked for, "User Defined" becomes "User Defined
// (100 x 150 mm)". A size that cannot be read fails the relabelling, and with it the list.
bool RelabelWithSize(HINSTANCE resources, DriverDevmode* devmode, PrinterData* printer_data,
                     const PaperSizeUnits* units, OptionListEntry* entry, const WCHAR* name, DDMID width_item,
                     DDMID length_item) {
    WORD type = 0;
    LONG size = 0;
    uint8_t width[kValueSlotBytes] = {};
    uint8_t length[kValueSlotBytes] = {};
    if (GetItemValue(width_item, devmode, printer_data, &type, &size, width) != kItemDone) return false;
    const LONG w = GetTypedValueAsInt(type, width);
    if (GetItemValue(length_item, devmode, printer_data, &type, &size, length) != kItemDone) return false;
    const LONG l = GetTypedValueAsInt(type, length);
    PaperSizeLabelInput input;
    // Only the low 16 bits are kept, so sizes up to 65535 (6553.5 mm) come through unchanged.
    input.width = static_cast<WORD>(w);
    input.length = static_cast<WORD>(l);
    input.name = name;
    return Relabel(entry, FormatPaperSizeLabel(resources, devmode, printer_data, &input, units));
}

// Items whose lists may hold user papers: three single items and two runs of 15 ids each. An item
// left out here keeps its user paper and tray size entries as they were filled.
bool IsUserPaperListItem(DDMID id) {
    return id == kItemPaperSize || id == kItemMarginPaper || id == kItemOutputPaperSize ||
           (id >= 6145 && id <= 6159) || (id >= 6220 && id <= 6234);
}

// Step 5 of building: entries that stand for the custom size, user papers and
// the tray's own paper size show their sizes.
bool RelabelPaperEntries(ModelContext* context, HINSTANCE resources, DriverDevmode* devmode,
                         PrinterData* printer_data, const PaperSizeUnits* units, OptionList* list) {
    const DDMID id = list->item;
    // The main paper size item is relabelled only when the context has no paper list. The margin
    // paper item takes the custom-size pass either way.
    const bool paper_size = id == kItemPaperSize && !HasPaperList(context);
    if (paper_size || id == kItemMarginPaper) {
        for (int32_t i = 0; i < list->count; ++i) {
            OptionListEntry& entry = list->entries[i];
            // Only the first entry with the custom number is rewritten; the loop ends after it.
            if (EntryNumber(entry) != kCustomPaperValue) continue;
            if (!RelabelWithSize(resources, devmode, printer_data, units, &entry, entry.text,
                                 kItemCustomWidth, kItemCustomLength)) {
                return false;
            }
            break;
        }
    }
    // With a paper list in the context, the paper size item leaves here untouched. Items that are
    // no paper lists leave here too.
    if (!(paper_size || (id != kItemPaperSize && IsUserPaperListItem(id)))) return true;
    int relabelled = 0;
    // Stops once as many entries are relabelled as there are user paper slots. Entries that match
    // no slot do not count.
    for (int32_t i = 0; i < list->count && relabelled < kUserPaperSlots; ++i) {
        OptionListEntry& entry = list->entries[i];
        uint8_t slot[kValueSlotBytes] = {};
        // The number is written as a 32-bit value to match the type named in the lookup, whatever
        // type the list itself has.
        detail::put_le32(slot, EntryNumber(entry));
        DDMID width_item = 0;
        DDMID length_item = 0;
        DDMID name_item = 0;
        WCHAR display[kUserPaperDisplayChars] = {};
        if (!FindUserPaperSlot(slot, kTypeUInt32, &width_item, &length_item, &name_item, display)) continue;
        // The slot's stored name, or its formatted name when it has none.
        WORD type = 0;
        LONG size = 0;
        uint8_t stored[kValueSlotBytes] = {};
        // The formatted name is the fallback; a stored name replaces it only if it can be read and
        // is not empty.
        const WCHAR* name = display;
        if (GetItemValue(name_item, devmode, printer_data, &type, &size, stored) == kItemDone &&
            SlotString(stored) != nullptr && SlotString(stored)[0] != 0) {
            name = SlotString(stored);
        }
        // For number 263 with 1000, 2000 and "Memo" stored in its slot's items, the text becomes
        // "Memo (100 x 200 mm)".
        if (!RelabelWithSize(resources, devmode, printer_data, units, &entry, name, width_item, length_item))
            return false;
        ++relabelled;
    }
    DDMID width_item = 0;
    DDMID length_item = 0;
    // Items without a size pair of their own are finished here, and that is a success.
    if (!GetTrayDescriptionItemIds(id, &width_item, &length_item)) return true;
    for (int32_t i = 0; i < list->count; ++i) {
        OptionListEntry& entry = list->entries[i];
        if (EntryNumber(entry) != kTrayPaperSizeValue) continue;
        // The first entry numbered 275 decides the result. A tray that lists no such entry ends in
        // the success below.
        return RelabelWithSize(resources, devmode, printer_data, units, &entry, entry.text, width_item,
                               length_item);
    }
    return true;
}

// A copy of a type-6 value, or the number in the low bytes of the entry's
// value.
bool StoreEntryValue(OptionListEntry* entry, ItemValueType type, const uint8_t* value_slot, bool has_value) {
    // An entry without a value succeeds and keeps the zero it was created with.
    if (!has_value) return true;
    if (type == kTypeString) {
        // The string needs its own block, because the source may be a local buffer of the caller,
        // as in FillFromModel.
        WCHAR* copy = DuplicateText(SlotString(value_slot));
        if (copy == nullptr) return false;
        entry->value = reinterpret_cast<ULONG_PTR>(copy);
        return true;
    }
    // All eight bytes are read back below, so the slot starts at zero: bytes that a narrow type
    // does not write must not hold leftovers.
    uint8_t slot[kValueSlotBytes] = {};
    if (!StoreTypedValue(type, slot, value_slot)) return false;
    entry->value = detail::get_le64(slot);
    return true;
}

// Fills one entry from the model's option. Once the option is held, each step runs only while ok
// is true, so every path reaches the single release at the end. The fields are reached through
// pointers and are copied before that release.
bool FillFromModel(ModelContext* context, OptionList* list, int32_t index) {
    ModelOptionEntry* option = nullptr;
    ModelApiError error = 0;
    // The model numbers options from 1, the list from 0.
    if (!GetItemOption(context, list->item, static_cast<WORD>(index + 1), &option, &error) ||
        option == nullptr)
        return false;
    const std::vector<uint8_t>* value = nullptr;
    const std::u16string* name = nullptr;
    WORD type = 0;
    const std::vector<uint8_t>* image = nullptr;
    bool ok =
        GetOptionEntryFields(option, &value, &name, &type, &image) && value != nullptr && name != nullptr;
    OptionListEntry& entry = list->entries[index];
    if (ok) {
        entry.text = DuplicateText(name->c_str());
        ok = entry.text != nullptr;
    }
    if (ok) {
        uint8_t slot[kValueSlotBytes] = {};
        std::u16string text;
        if (type == kTypeString) {
            // The value bytes are UTF-16 text, not necessarily terminated.
            for (size_t i = 0; i + 1 < value->size(); i += 2) {
                const auto unit = static_cast<WCHAR>((*value)[i] | ((*value)[i + 1] << 8));
                if (unit == 0) break;
                text.push_back(unit);
            }
            const WCHAR* pointer = text.c_str();
            // For strings the slot holds a pointer to the local text, which has to live until
            // StoreEntryValue has copied it.
            std::memcpy(slot, &pointer, sizeof pointer);
        } else {
            // Takes at most one slot's worth of bytes; a shorter value is padded with the zeros
            // already there.
            std::memcpy(slot, value->data(),
                        value->size() < kValueSlotBytes ? value->size() : kValueSlotBytes);
        }
        // Set again for each entry, so the list ends up with the type of the last one filled.
        list->value_type = type;
        // The third entry of a free-text list (index 2) carries no value, only its text.
        ok = StoreEntryValue(&entry, type, slot, !(list->kind == kListFreeText && index == 2));
    }
    // An option without a picture simply has no icon, but a picture that cannot be converted fails
    // the entry and so the list.
    if (ok && image != nullptr && !image->empty()) {
        entry.icon = MakeIconFromPackedDib(*image, &entry.palette);
        ok = entry.icon != nullptr;
    }
    ReleaseItemOption(&option);
    return ok;
}

// Asks the handler for one entry. The build record is reused for all entries, so its entry fields
// are cleared first; otherwise a handler that sets only some of them would pass on the previous
// entry's data.
bool FillFromHandler(const ItemHandlerRecord* record, OptionListBuild* build, int32_t index) {
    build->entry_index = index;
    build->entry_type = 0;
    std::memset(build->entry_value, 0, sizeof build->entry_value);
    build->entry_text[0] = 0;
    // A zero answer fails the whole list; it does not skip the entry.
    if (record->handler(build->context, kItemOpListEntry, build->list->item, build) == 0) return false;
    OptionListEntry& entry = build->list->entries[index];
    entry.text = DuplicateText(build->entry_text);
    if (entry.text == nullptr) return false;
    build->list->value_type = build->entry_type;
    return StoreEntryValue(&entry, build->entry_type, build->entry_value,
                           !(build->list->kind == kListFreeText && index == 2));
}

// Places and row sizes within a packed DIB, in bytes from the start of the blob. They hold only
// after ReadDibLayout has answered true, as a refusal may leave them half filled.
struct DibLayout {
    LONG width = 0;
    LONG height = 0;  // of one image: half the declared height
    WORD bits = 0;
    size_t header_bytes = 0;
    size_t color_count = 0;
    size_t color_entry_bytes = 4;
    size_t xor_offset = 0;
    size_t xor_stride = 0;
    size_t and_offset = 0;
    size_t and_stride = 0;
};

// Limits both sides, which keeps the size sums in ReadDibLayout small and bounds the buffers made
// from them.
constexpr LONG kMaxIconSide = 256;

// Checks the header, the colour count and both images against the blob.
bool ReadDibLayout(const std::vector<uint8_t>& dib, DibLayout* out) {
    constexpr size_t kCoreHeader = 12;
    constexpr size_t kInfoHeader = 40;
    constexpr size_t kLargestHeader = 124;
    // Twelve bytes cover the smallest header. The longer form is read only after its declared size
    // has been found to fit in the blob.
    if (dib.size() < kCoreHeader) return false;
    const uint8_t* p = dib.data();
    const size_t header = detail::get_le32(p);
    LONG declared_height = 0;
    WORD planes = 0;
    size_t used = 0;
    if (header == kCoreHeader) {
        out->width = detail::get_le16(p + 4);
        declared_height = detail::get_le16(p + 6);
        planes = detail::get_le16(p + 8);
        out->bits = detail::get_le16(p + 10);
        // Colours after the short header take three bytes, without the fourth that the longer
        // headers' tables have.
        out->color_entry_bytes = 3;
    } else if (header >= kInfoHeader && header <= kLargestHeader && header <= dib.size()) {
        out->width = static_cast<LONG>(detail::get_le32(p + 4));
        declared_height = static_cast<LONG>(detail::get_le32(p + 8));
        planes = detail::get_le16(p + 12);
        out->bits = detail::get_le16(p + 14);
        // Rows are located by a fixed stride, which works only for uncompressed pixels.
        if (detail::get_le32(p + 16) != BI_RGB) return false;
        used = detail::get_le32(p + 32);
    } else {
        return false;
    }
    const WORD bits = out->bits;
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return false;
    if (out->width <= 0 || out->width > kMaxIconSide) return false;
    // The declared height covers the colour rows and the mask rows, so it must be even: 32 gives a
    // 16-row icon, 33 is refused. A negative (top-down) height is refused too.
    if (declared_height <= 0 || declared_height > 2 * kMaxIconSide || declared_height % 2 != 0) return false;
    out->height = declared_height / 2;
    // A table may not be larger than the pixel depth can index, so 4-bit pictures stop at 16
    // colours. Deeper pictures may still carry up to 256, which are stepped over.
    if (used > 256 || (bits <= 8 && used > (1u << bits))) return false;
    // A count of zero means a full table up to 8 bits and no table above: 16 colours for 4 bits,
    // none for 24.
    out->color_count = used != 0 ? used : (bits <= 8 ? (1u << bits) : 0);
    if (header == kCoreHeader) out->color_count = bits <= 8 ? (1u << bits) : 0;
    out->header_bytes = header;
    out->xor_offset = header + out->color_count * out->color_entry_bytes;
    // Rows are padded to whole 32-bit units. A 16 x 16 picture with 8 bits and a 40-byte header
    // has its pixels at 40 + 256 * 4 = 1064 with 16-byte rows, its mask at 1064 + 256 = 1320 with
    // 4-byte rows, and ends at 1384.
    out->xor_stride = ((static_cast<size_t>(out->width) * bits + 31) / 32) * 4;
    out->and_stride = ((static_cast<size_t>(out->width) + 31) / 32) * 4;
    out->and_offset = out->xor_offset + out->xor_stride * static_cast<size_t>(out->height);
    // The mask comes last, so checking its end covers the table and the colour rows as well. Bytes
    // after it are allowed.
    return out->and_offset + out->and_stride * static_cast<size_t>(out->height) <= dib.size();
}

}  // namespace

HICON MakeIconFromPackedDib(const std::vector<uint8_t>& dib, HPALETTE* palette) {
    DibLayout layout;
    // Cleared before the first check, so the caller finds null after a refusal.
    if (palette != nullptr) *palette = nullptr;
    if (!ReadDibLayout(dib, &layout)) return nullptr;
    // One image's header with an RGBQUAD colour table, whatever the stored header
    // was.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * layout.color_count, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = layout.width;
    // Half the declared height, so that GDI reads the colour rows only and not the mask behind
    // them.
    header.biHeight = layout.height;
    header.biPlanes = 1;
    header.biBitCount = layout.bits;
    header.biCompression = BI_RGB;
    header.biClrUsed = static_cast<DWORD>(layout.color_count);
    std::memcpy(info.data(), &header, sizeof header);
    for (size_t i = 0; i < layout.color_count; ++i) {
        const uint8_t* c = dib.data() + layout.header_bytes + i * layout.color_entry_bytes;
        // Copies blue, green and red from either entry form; the fourth byte stays zero from the
        // vector's fill.
        std::memcpy(info.data() + sizeof header + 4 * i, c, 3);
    }
    const auto* bitmap_info = reinterpret_cast<const BITMAPINFO*>(info.data());
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    HPALETTE own_palette = nullptr;
    // Only an 8-bit picture with all 256 colours gets a palette; one with a shorter table does
    // not. A failed palette is no error, and the icon is made without it.
    if (layout.bits == 8 && layout.color_count == 256) {
        own_palette = CreateImagePalette(&bitmap_info->bmiHeader);
        if (own_palette != nullptr) {
            (void)SelectPalette(dc, own_palette, FALSE);
            (void)RealizePalette(dc);
        }
    }
    HICON icon = nullptr;
    HBITMAP bitmap = CreateDIBitmap(dc, &bitmap_info->bmiHeader, CBM_INIT, dib.data() + layout.xor_offset,
                                    bitmap_info, DIB_RGB_COLORS);
    if (bitmap != nullptr) {
        // With no buffer, GetBitmapBits answers the size needed; zero or less leaves the vector
        // empty, and no icon is made.
        const LONG color_bytes = GetBitmapBits(bitmap, 0, nullptr);
        std::vector<uint8_t> color(static_cast<size_t>(color_bytes > 0 ? color_bytes : 0));
        // The AND rows, bottom row first in the DIB, become a top-down mask whose
        // rows are as wide as the icon (16-bit padded), whatever its width.
        const size_t mask_stride = ((static_cast<size_t>(layout.width) + 15) / 16) * 2;
        std::vector<uint8_t> mask(mask_stride * static_cast<size_t>(layout.height), 0);
        for (LONG y = 0; y < layout.height; ++y) {
            const uint8_t* row = dib.data() + layout.and_offset +
                                 layout.and_stride * static_cast<size_t>(layout.height - 1 - y);
            std::memcpy(mask.data() + mask_stride * static_cast<size_t>(y), row, mask_stride);
        }
        if (!color.empty() && GetBitmapBits(bitmap, color_bytes, color.data()) == color_bytes)
            icon = CreateIcon(nullptr, layout.width, layout.height, 1, 32, mask.data(), color.data());
        DeleteObject(bitmap);
    }
    // The DC goes before the palette is deleted or handed on, because a palette must not be
    // deleted while it is selected into a DC.
    DeleteDC(dc);
    if (icon == nullptr) {
        if (own_palette != nullptr) DeleteObject(own_palette);
        return nullptr;
    }
    // On success the palette passes to the caller, or is deleted here when the caller gave no
    // place for it.
    if (palette != nullptr)
        *palette = own_palette;
    else if (own_palette != nullptr)
        DeleteObject(own_palette);
    return icon;
}

// A null answer covers every failure and leaves nothing for the caller to free. Handlers receive
// value, list_data, devmode and printer data through the build record.
OptionList* BuildOptionList(HANDLE printer, ModelContext* context, DDMID id, HINSTANCE resources, WORD value,
                            const void* list_data, DriverDevmode* devmode, PrinterData* printer_data,
                            const PaperSizeUnits* units) {
    const ItemRegistryRow* row = FindItemRegistryEntry(id);
    if (row == nullptr) return nullptr;
    OptionList* list = AllocOptionList(id, -1);
    if (list == nullptr) return nullptr;
    const ItemHandlerRecord* record = row->record();
    // The mask tells which requests a handler answers. Without the list-kind bit the model gives
    // kind, count and title; without the entry bit it gives the entries.
    const bool handler_kind =
        record != nullptr && record->handler != nullptr && (record->mask & kMaskListKind) != 0;
    const bool handler_entries =
        record != nullptr && record->handler != nullptr && (record->mask & kMaskListEntry) != 0;

    OptionListBuild build;
    build.resources = resources;
    build.list = list;
    build.caller_value = value;
    build.list_data = list_data;
    build.context = context;
    build.devmode = devmode;
    build.printer_data = printer_data;

    WCHAR* stamp_names = nullptr;
    // Shared exit for failures once the list exists: it frees the stamp names, if any, and the
    // list with whatever it holds so far.
    auto fail = [&]() -> OptionList* {
        if (stamp_names != nullptr) GlobalFree(stamp_names);
        FreeOptionList(list);
        return nullptr;
    };
    if (id == kItemSelectedStamp) {
        // First the size, then the names, into a block with room for a closing
        // double NUL.
        WORD count = 0;
        DWORD bytes = 0;
        const int sized = GetStampNameList(printer, nullptr, &count, &bytes, context);
        // Being told that the buffer is too small is expected when only the size is asked. Fewer
        // than two characters leave no room for a name and its terminator.
        if ((sized != kStampOk && sized != kStampBufferTooSmall) || bytes < 2 * sizeof(WCHAR)) return fail();
        // The two extra characters are not reported to the second call, so they keep the zeros
        // from GPTR and close the names.
        stamp_names = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes + 2 * sizeof(WCHAR)));
        if (stamp_names == nullptr ||
            GetStampNameList(printer, stamp_names, &count, &bytes, context) != kStampOk ||
            stamp_names[0] == 0) {
            return fail();
        }
        // Replaces the caller's list data for this item. The block has to last until the entries
        // are filled.
        build.list_data = stamp_names;
    }

    if (handler_kind) {
        // The handler must also leave the number of entries in build.count, since nothing else on
        // this path sets it.
        if (record->handler(context, kItemOpListKind, id, &build) == 0) return fail();
        list->kind = build.list_kind;
        list->value_type = build.list_value_type;
    } else {
        WORD kind = 0;
        WORD count = 0;
        WCHAR* title = nullptr;
        ModelRecord* model_record = nullptr;
        ModelApiError error = 0;
        if (!GetItemModelRecord(context, id, &kind, &count, &title, &model_record, &error)) return fail();
        // Only kind, count and title are needed, so the record can go before the entries are read
        // one by one.
        ReleaseItemModelRecord(model_record);
        list->title = title;
        list->kind = kind;
        build.count = count;
    }
    // An empty list counts as a failure, so callers never receive one without entries.
    if (build.count <= 0) return fail();
    // The entries start cleared, so a list abandoned halfway has nulls where nothing was stored.
    // The count is set only once the array exists.
    list->entries = new (std::nothrow) OptionListEntry[static_cast<size_t>(build.count)]();
    if (list->entries == nullptr) return fail();
    list->count = build.count;
    for (int32_t i = 0; i < list->count; ++i) {
        const bool ok =
            handler_entries ? FillFromHandler(record, &build, i) : FillFromModel(context, list, i);
        if (!ok) return fail();
    }
    // Without units from the caller, sizes are shown in millimetres.
    const PaperSizeUnits metric;
    if (!RelabelPaperEntries(context, resources, devmode, printer_data, units != nullptr ? units : &metric,
                             list))
        return fail();
    if (stamp_names != nullptr) GlobalFree(stamp_names);
    return list;
}

// Bounds check shared by the accessors below: a null list, a negative index or an index equal to
// the count gives null. The entry still belongs to the list.
OptionListEntry* GetOptionListEntry(OptionList* list, LONG index) {
    if (list == nullptr || list->entries == nullptr || list->count <= 0 || index < 0 || index >= list->count)
        return nullptr;
    return &list->entries[index];
}

OptionListEntry* GetOptionListEntryAt(OptionList* list, LONG index) {
    return GetOptionListEntry(list, index);
}

// The text stays with the list, so it must not be freed or used after the list is gone.
const WCHAR* GetOptionListEntryText(OptionList* list, LONG index) {
    OptionListEntry* entry = GetOptionListEntry(list, index);
    return entry != nullptr ? entry->text : nullptr;
}

// Null has two meanings here: no such entry, or an entry without a picture.
HICON GetOptionListEntryIcon(OptionList* list, LONG index) {
    OptionListEntry* entry = GetOptionListEntry(list, index);
    return entry != nullptr ? entry->icon : nullptr;
}

HPALETTE GetOptionListEntryPalette(OptionList* list, LONG index) {
    OptionListEntry* entry = GetOptionListEntry(list, index);
    return entry != nullptr ? entry->palette : nullptr;
}

// Compares only the length of the wanted text, so "User" finds "User Defined (100 x 150 mm)"
// whatever size was added. An empty text matches the first entry that has a text.
OptionListEntry* FindOptionListEntry(OptionList* list, const WCHAR* text) {
    if (text == nullptr) return nullptr;
    size_t n = 0;
    while (text[n] != 0) ++n;
    for (LONG i = 0; list != nullptr && i < list->count; ++i) {
        OptionListEntry* entry = GetOptionListEntry(list, i);
        if (entry == nullptr || entry->text == nullptr) continue;
        size_t k = 0;
        while (k < n && entry->text[k] == text[k]) ++k;
        if (k == n) return entry;
    }
    return nullptr;
}

// The devmode and printer data are accepted but not used; everything comes from the input, the
// units and the resources.
WCHAR* FormatPaperSizeLabel(HINSTANCE resources, DriverDevmode*, PrinterData*,
                            const PaperSizeLabelInput* input, const PaperSizeUnits* units) {
    if (input == nullptr || units == nullptr) return nullptr;
    WCHAR separator[kResourceTextChars] = {};
    WCHAR pattern[kResourceTextChars] = {};
    if (!LoadText(resources, kSeparatorId, separator)) return nullptr;
    if (!LoadText(resources, units->inch != 0 ? kInchPatternId : kMillimetrePatternId, pattern))
        return nullptr;
    WCHAR width[kFormatChars] = {};
    WCHAR length[kFormatChars] = {};
    if (units->inch != 0) {
        // Two decimals need the zero padding, or 8 and 7 hundredths would read as 8.7 instead of
        // 8.07.
        const WCHAR* format = units->one_decimal != 0 ? u"%u.%u" : u"%u.%02u";
        WORD whole = 0;
        WORD fraction = 0;
        // A width of 2100 becomes 827 hundredths of an inch, shown as 8.27, or as 8.2 with one
        // decimal: the last digit is cut, not rounded.
        if (!SplitHundredths(units->one_decimal, static_cast<WORD>(TenthMmToHundredthInch(input->width)),
                             &whole, &fraction)) {
            return nullptr;
        }
        wsprintfW(width, format, whole, fraction);
        if (!SplitHundredths(units->one_decimal, static_cast<WORD>(TenthMmToHundredthInch(input->length)),
                             &whole, &fraction)) {
            return nullptr;
        }
        wsprintfW(length, format, whole, fraction);
    } else {
        // Whole millimetres, with the tenths cut off: 2100 gives 210 and 2159 gives 215.
        wsprintfW(width, u"%u", static_cast<unsigned>(input->width / 10));
        wsprintfW(length, u"%u", static_cast<unsigned>(input->length / 10));
    }
    WCHAR size_text[kFormatChars] = {};
    // The pattern takes the finished width and length texts, in that order, so one pattern serves
    // both decimal forms.
    wsprintfW(size_text, pattern, width, length);
    // A null name is accepted and leaves just the separator and the size.
    std::u16string label = input->name != nullptr ? std::u16string(input->name) : std::u16string();
    label += separator;
    label += size_text;
    return DuplicateText(label.c_str());
}

}  // namespace kelv::settings
