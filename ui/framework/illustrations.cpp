// Fixed illustrations. The model's pictures and value arrays are outside input: every
// packed DIB is checked before use, a list grows only within its allocation, and every
// path out releases the DC, bitmaps, palette and records it took.
#include "framework/illustrations.h"

#include <cstring>
#include <vector>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/window_tables.h"
#include "graphics/color_engine.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::ui {
namespace {

// What each subclassed illustration shows.
enum class Shows { kNothing, kKindDataBitmap, kDevicePicture, kAboutPicture, kColourSample, kColourMode };

// One row drives three steps: shows selects the paint routine, offscreen and background go to the
// drawing call, and erase_mode steers EraseIllustration. The offscreen value is passed for two
// drawing flags at once.
struct IllustrationRow {
    int32_t control_id;
    Shows shows;
    bool offscreen;
    COLORREF background;  // saved (0) or the button face (any other)
    int32_t erase_mode;   // -1: no saved background to recapture
};

// Differs from kBackgroundSaved and is not itself a colour: PaintIllustration replaces it with the
// current button face at paint time, so a change of system colours is picked up.
constexpr COLORREF kFace = 1;
// The same ids stand in the WM_INITDIALOG list of IllustrationHandler. A new row needs its id
// there as well, or the handler installs no subclass for that control.
constexpr IllustrationRow kIllustrations[] = {
    {4026, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {4027, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {4028, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {3841, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {1105, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {1761, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {1762, Shows::kKindDataBitmap, true, kBackgroundSaved, 0},
    {4308, Shows::kKindDataBitmap, true, kFace, -1},
    {4309, Shows::kKindDataBitmap, true, kFace, -1},
    {1187, Shows::kDevicePicture, true, kBackgroundSaved, 1},
    {1310, Shows::kDevicePicture, true, kBackgroundSaved, 1},
    {1217, Shows::kAboutPicture, true, kFace, -1},
    {1282, Shows::kColourSample, false, kFace, -1},
    {1285, Shows::kColourMode, false, kFace, -1},
    {1766, Shows::kNothing, false, kFace, -1},
};

// Null for a control without a row; both the paint and the erase path test for it.
const IllustrationRow* FindIllustration(int32_t control_id) {
    for (const IllustrationRow& row : kIllustrations)
        if (row.control_id == control_id) return &row;
    return nullptr;
}

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) {
    for (int32_t candidate : ids)
        if (candidate == id) return true;
    return false;
}

// A setting of the page as a signed number in its own type's width; FALSE when unreadable.
bool ReadSetting(HWND dialog, settings::DriverDevmode* devmode, uint16_t setting, int64_t* value,
                 WORD* type_out = nullptr) {
    // A devmode passed by the caller takes precedence over the page's, but the printer data comes
    // from the page in both cases. The lookup therefore has to succeed even when devmode is given.
    settings::DriverDevmode* page_devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (!GetPageDevmodes(dialog, &page_devmode, &printer_data)) return false;
    if (devmode == nullptr) devmode = page_devmode;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (devmode == nullptr ||
        settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) != settings::kItemDone)
        return false;
    // The slot is 64 bits wide, so it is narrowed to the setting's own type before widening again:
    // the low bits 0xFFFF become -1 as a signed and 65535 as an unsigned 16-bit setting. Without
    // this, comparisons with negative values would miss.
    switch (type) {
        case settings::kTypeInt16:
            *value = static_cast<int16_t>(slot);
            break;
        case settings::kTypeUInt16:
            *value = static_cast<uint16_t>(slot);
            break;
        case settings::kTypeByte:
            *value = static_cast<uint8_t>(slot);
            break;
        case settings::kTypeInt32:
            *value = static_cast<int32_t>(slot);
            break;
        default:
            *value = static_cast<uint32_t>(slot);
            break;
    }
    if (type_out != nullptr) *type_out = type;
    return true;
}

BitmapListEntry* NewList(size_t entries) {
    // The zero fill matters: lists are handed on without a count, and the unused entry behind the
    // last bitmap is all zero.
    return static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, entries * sizeof(BitmapListEntry)));
}

// A one-entry list of `bitmap` at (0, 0); the bitmap is deleted when there is no memory.
PictureResult SingleList(HBITMAP bitmap, BitmapListEntry** out) {
    // Two entries for one bitmap, the second staying zero as the end.
    BitmapListEntry* list = NewList(2);
    if (list == nullptr) {
        // This function takes over the bitmap, so its callers return the result directly and have
        // nothing to delete on failure.
        DeleteObject(bitmap);
        return kPictureNoMemory;
    }
    list[0].bitmap = bitmap;
    *out = list;
    return kPictureOk;
}

// Null both without a sheet and before LoadColourSample has run. The sheet's illustration pointer
// is untyped and is read as a ColourSample here and in FreeColourSample.
ColourSample* SampleOf(HWND dialog) {
    SheetState* sheet = GetSheetState(dialog);
    return sheet != nullptr ? static_cast<ColourSample*>(sheet->illustration) : nullptr;
}

}  // namespace

// ---- kind-data bitmaps ------------------------------------------------------------------------------

PictureResult PaintKindDataBitmap(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                  HPALETTE* palette_slot) {
    if (out == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    int32_t number = kNoWindow;
    // The window writes its number through the pointer. If the message is not answered, number
    // keeps kNoWindow and the picture fails instead of being looked up under a wrong window.
    SendMessageW(dialog, kUmGetWindowNumber, 0, reinterpret_cast<LPARAM>(&number));
    if (number == kNoWindow) return kPictureFailed;
    const ControlDescriptor* descriptor = FindControlDescriptor(dialog, number, control_id);
    // The descriptor's kind data is read as a pointer to one int32_t, the bitmap id, so controls
    // using this route must have kind data of that form.
    const auto* bitmap_id = descriptor != nullptr ? static_cast<const int32_t*>(GetKindData(descriptor)) : nullptr;
    if (bitmap_id == nullptr) return kPictureFailed;
    return LoadSingleBitmapList(module, dialog, control_id, *bitmap_id, out, palette_slot);
}

// ---- device picture -----------------------------------------------------------------------------------

bool PictureConditionApplies(int32_t control_id, uint16_t setting, uint32_t capability_word) {
    // Control 1310 heeds settings 4097 to 4371 and 5123 alone. A condition on 4372, for example,
    // does not apply.
    if (control_id == 1310) return (setting >= 4097 && setting <= 4371) || setting == 5123;
    // Control 1187 takes every condition except one on setting 4114 while bit 0x100000 of the
    // capability word is set.
    if (control_id == 1187) return !(setting == 4114 && (capability_word & 0x100000) != 0);
    return true;
}

// Returns 0 when the condition holds and 1 when it does not; -1 means the setting is unreadable
// and -2 that an argument is missing. PaintDevicePicture accepts 0 alone, so both errors count as
// not met there.
int CheckPictureCondition(const settings::ModelCondition* condition, const settings::ModelRecord* record,
                          settings::DriverDevmode* devmode, settings::PrinterData* printer_data) {
    if (condition == nullptr || devmode == nullptr) return -2;
    const settings::ModelTest& test = condition->test;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    std::u16string current_text;
    if (settings::GetItemValue(test.item, devmode, printer_data, &type, &size, &slot) != settings::kItemDone) return -1;
    // Worked on as a local value, because loading a referenced array fills it in and the condition
    // belongs to a record that is only read here.
    settings::ModelValue list = test.value;
    if (list.type == 128) {
        auto* reader = record != nullptr ? const_cast<settings::ModelReader*>(record->reader) : nullptr;
        // Type 128 marks values stored elsewhere, which must be fetched through the record's
        // reader. If that fails the condition counts as held, so the picture is not dropped for
        // this reason.
        if (reader == nullptr || settings::LoadReferencedValueArray(reader, &list) != settings::kModelOk) {
            (void)settings::TracePrint(u"CheckPictureCondition: the values of setting %d cannot be loaded, held\n",
                                       static_cast<int>(test.item));
            return 0;
        }
    }
    // The element width follows the type of the current setting, not that of the list. It stays 0
    // for strings, which take the other branch and are never divided by it.
    size_t width = 0;
    switch (type) {
        case settings::kTypeOnOff:
        case settings::kTypeInt32:
        case settings::kTypeUInt32:
            width = 4;
            break;
        case settings::kTypeInt16:
        case settings::kTypeUInt16:
            width = 2;
            break;
        case settings::kTypeByte:
            width = 1;
            break;
        case settings::kTypeString:
            break;
        default:
            return 1;
    }
    // Code 2 turns the test round: with the values 1 and 3, a current value of 3 fails it and 2
    // passes. For other codes the setting has to match one of the values.
    const bool none_of = test.code == 2;
    size_t count = 0;
    const uint8_t* bytes = list.Bytes();
    const size_t available = list.owned ? list.block.size() : list.length;
    if (type == settings::kTypeString) {
        count = list.text.empty() && !list.owned ? 0 : 1;
    } else if (bytes != nullptr) {
        // Bytes left over at the end are ignored: 7 bytes of 16-bit values give 3 elements. A
        // stated count can lower this number but not raise it, so the loop stays within the bytes
        // present.
        count = available / width;
        if (list.count != 0 && list.count < count) count = list.count;
    }
    // An empty list matches nothing, which satisfies a none-of test and fails the other kind.
    if (count == 0) return none_of ? 0 : 1;
    for (size_t i = 0; i < count; ++i) {
        bool equal = false;
        if (type == settings::kTypeString) {
            // The field need not hold a terminator: only its size is read.
            const auto* now = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
            // The size in bytes bounds the scan, and a size of 0 or less gives an empty text.
            const size_t chars = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
            size_t n = 0;
            while (now != nullptr && n < chars && now[n] != 0) ++n;
            equal = now != nullptr && std::u16string(now, n) == list.text;
        } else {
            uint64_t element = 0;
            std::memcpy(&element, bytes + i * width, width);
            // Bits above the element's width are masked off, as a negative value may be
            // sign-extended in the slot: a 16-bit -1 then compares as 0xFFFF on both sides. memcpy
            // is used since the elements may be unaligned.
            const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
            equal = (slot & mask) == element;
        }
        if (equal) return none_of ? 1 : 0;
    }
    return none_of ? 0 : 1;
}

// Appends one bitmap and takes care of the room for it. On failure the list, its capacity and its
// count are unchanged, so the caller can go on with the entries it has.
PictureResult AddDibToList(HMODULE module, HWND control, const void* dib, size_t size, int32_t x, int32_t y,
                           BitmapListEntry** list, size_t* capacity, size_t* count, HPALETTE* palette_slot) {
    if (list == nullptr || *list == nullptr || capacity == nullptr || count == nullptr) return kPictureMissingArgument;
    HBITMAP bitmap = nullptr;
    const PictureResult made = CreateBitmapFromDib(module, control, dib, size, palette_slot, &bitmap);
    if (made != kPictureOk) return made;
    // One slot must remain free as the zeroed end. With capacity 10 nine entries fit; at a count
    // of 9 the sum 11 exceeds 10 and the list grows to 15.
    if (*count + 2 > *capacity) {
        BitmapListEntry* grown = NewList(*capacity + 5);
        if (grown == nullptr) {
            DeleteObject(bitmap);
            return kPictureNoMemory;
        }
        // Only the handles move to the larger block, so the old one is freed by itself without
        // deleting the bitmaps. Allocating first keeps the old list valid if memory runs out.
        std::memcpy(grown, *list, *count * sizeof(BitmapListEntry));
        GlobalFree(*list);
        *list = grown;
        *capacity += 5;
    }
    (*list)[*count] = {bitmap, x, y};
    ++*count;
    return kPictureOk;
}

// Walks the model's picture records and collects the images whose conditions pass. Finding none is
// still a success with an empty list; a bad record discards what was collected so far.
PictureResult PaintDevicePicture(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                 HPALETTE* palette_slot) {
    if (out == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    HWND control = dialog != nullptr ? GetDlgItem(dialog, control_id) : nullptr;
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    settings::ModelContext* context = dialog != nullptr ? GetWindowModelContext(dialog) : nullptr;
    if (control == nullptr || context == nullptr || !GetPageDevmodes(dialog, &devmode, &printer_data))
        return kPictureFailed;
    size_t capacity = 10;
    size_t count = 0;
    BitmapListEntry* list = NewList(capacity);
    if (list == nullptr) return kPictureNoMemory;
    const uint32_t capability = settings::GetModelSectionValue(context->main, 26, 4, 0);
    PictureResult result = kPictureOk;
    // The index is 16 bits wide and starts at 1. Should no end be reported, it wraps from 65535 to
    // 0 and the loop stops, so a faulty model cannot keep it running.
    for (uint16_t index = 1; index != 0; ++index) {
        settings::ModelRecord* record = nullptr;
        const settings::ModelResult read =
            settings::GetModelRecordAt(true, context->main, context->linked, 9, index, &record);
        if (read == settings::kModelNotFound) break;
        // An unreadable record or one of another kind refuses the whole picture. The kind test
        // must precede the cast to ModelPicture below.
        if (read != settings::kModelOk || record == nullptr || record->kind != 9) {
            settings::ReleaseModelRecord(&record, -1);
            result = kPictureRefused;
            break;
        }
        const auto* picture = static_cast<const settings::ModelPicture*>(record);
        std::vector<uint8_t> connectors;
        // Connectors are gathered in the order of the conditions, so index i in the callback names
        // the same condition in both.
        for (const settings::ModelCondition& condition : picture->conditions) connectors.push_back(condition.combinator);
        const bool passes = PictureConditionsPass(connectors.data(), connectors.size(), [&](size_t i) {
            const settings::ModelCondition& condition = picture->conditions[i];
            // A condition that does not apply to this control counts as not met, and its setting
            // is not read.
            return PictureConditionApplies(control_id, condition.test.item, capability) &&
                   CheckPictureCondition(&condition, record, devmode, printer_data) == 0;
        });
        if (passes) {
            int16_t x = 0, y = 0;
            std::vector<uint8_t> image;
            const settings::ModelResult got =
                settings::GetPictureImage(context->main, context->linked, record, &x, &y, &image);
            // Bad model data ends the walk and refuses the picture. The record has to be released
            // here, because break skips the release at the end of the loop.
            if (got == settings::kModelBad) {
                settings::ReleaseModelRecord(&record, -1);
                result = kPictureRefused;
                break;
            }
            // A picture whose image fails is left out; the others are shown.
            if (got == settings::kModelOk && !image.empty())
                (void)AddDibToList(module, control, image.data(), image.size(), x, y, &list, &capacity, &count,
                                   palette_slot);
        }
        settings::ReleaseModelRecord(&record, -1);
    }
    if (result != kPictureOk) {
        // The list already owns the bitmaps made so far and has not been handed out, so it must be
        // freed here.
        FreeBitmapList(list);
        return result;
    }
    *out = list;
    return kPictureOk;
}

// ---- colour-mode illustration ---------------------------------------------------------------------

namespace {

struct IdRow {
    int32_t key;
    int32_t id;
};

// Gives 0 for a key without a row. PaintColourModePicture treats 0 as no picture, so gaps in the
// tables below are harmless to the caller.
int32_t Lookup(std::initializer_list<IdRow> rows, int32_t key) {
    for (const IdRow& row : rows)
        if (row.key == key) return row.id;
    return 0;
}

// By setting 293 when it is not 2.
int32_t ColourByScreen(int32_t setting293, bool offers_mode2) {
    if (offers_mode2) return Lookup({{1, 895}, {3, 914}, {4, 916}}, setting293);
    return Lookup({{1, 896}, {3, 915}, {4, 917}}, setting293);
}

// Colour mode 2 with setting 293 = 2.
int32_t SecondTable(int32_t s271, int32_t s390) {
    if (s271 == 1 || s271 == 257) return Lookup({{0, 906}, {1, 912}, {2, 936}, {4, 943}, {6, 931}, {8, 922}}, s390);
    if (s271 == 8 || s271 == 769) return Lookup({{0, 905}, {1, 911}, {2, 935}, {4, 942}, {6, 932}, {8, 921}}, s390);
    if (s271 == 1032) return Lookup({{0, 907}, {1, 913}, {2, 937}, {4, 944}, {6, 930}, {8, 923}}, s390);
    return 0;
}

// Colour modes 0 and 3 with setting 293 = 2.
int32_t ThirdTable(int32_t s271, int32_t s390) {
    if (s271 == 1 || s271 == 264)
        return Lookup({{0, 900}, {1, 909}, {2, 926}, {3, 1333}, {4, 940}, {6, 947}, {8, 925}, {9, 1015}}, s390);
    if (s271 == 8 || s271 == 769 || s271 == 776 || s271 == 1288)
        return Lookup({{0, 898}, {1, 908}, {2, 919}, {3, 1332}, {4, 939}, {6, 946}, {8, 918}, {9, 1014}}, s390);
    if (s271 == 257 || s271 == 513)
        return Lookup({{0, 897}, {2, 924}, {3, 1331}, {4, 938}, {6, 945}, {9, 1013}}, s390);
    if (s271 == 1032) return Lookup({{0, 899}, {1, 910}, {2, 948}, {4, 941}, {6, 933}, {8, 920}}, s390);
    return 0;
}

}  // namespace

// Modes 0 and 3 share their pictures, and mode 1 looks at setting 271 alone. For example, mode 0
// with 271 = 8, 390 = 2 and 293 = 2 gives 919; with 293 = 1 it gives 895 or 896.
int32_t ColourModeBitmapId(int32_t colour_mode, int32_t s271, int32_t s390, int32_t s293, bool offers_mode2) {
    switch (colour_mode) {
        case 0:
        case 3:
            return s293 == 2 ? ThirdTable(s271, s390) : ColourByScreen(s293, offers_mode2);
        case 1:
            return Lookup({{1, 903}, {8, 902}, {257, 901}, {264, 903}, {513, 901}, {769, 902}, {776, 902}, {1288, 902}},
                          s271);
        case 2:
            // The flag is fixed to false here, in line with PaintColourModePicture, which works it
            // out for modes 0 and 3 alone.
            return s293 == 2 ? SecondTable(s271, s390) : ColourByScreen(s293, false);
        default:
            return 0;
    }
}

PictureResult PaintColourModePicture(HMODULE module, HWND control, int32_t, settings::DriverDevmode* devmode,
                                     BitmapListEntry** out, HPALETTE* palette_slot) {
    if (out == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    HWND dialog = control != nullptr ? GetParent(control) : nullptr;
    int64_t mode = 0, s271 = 0, s390 = 0, s293 = 0;
    // All four settings must be readable, even those the current mode does not use in choosing the
    // picture.
    if (!ReadSetting(dialog, devmode, 270, &mode) || !ReadSetting(dialog, devmode, 271, &s271) ||
        !ReadSetting(dialog, devmode, 390, &s390) || !ReadSetting(dialog, devmode, 293, &s293))
        return kPictureUnknownSetting;
    bool offers_mode2 = false;
    // Whether mode 2 is offered comes from the option list of setting 270, so the picture depends
    // on the choices available as well as on the one made. The temporary record carries just the
    // window for that lookup.
    if (mode == 0 || mode == 3) {
        MessageRecord record{};
        record.window = dialog;
        settings::OptionList* list = FindCachedOptionList(&record, 270);
        if (list == nullptr) return kPictureFailed;
        for (int32_t i = 0; i < list->count && list->entries != nullptr; ++i)
            offers_mode2 = offers_mode2 || list->entries[i].value == 2;
    }
    const int32_t id = ColourModeBitmapId(static_cast<int32_t>(mode), static_cast<int32_t>(s271),
                                          static_cast<int32_t>(s390), static_cast<int32_t>(s293), offers_mode2);
    if (id == 0) return kPictureFailed;
    HBITMAP bitmap = nullptr;
    const PictureResult loaded = LoadResourceBitmap(module, control, id, palette_slot, &bitmap);
    if (loaded != kPictureOk) return loaded;
    return SingleList(bitmap, out);
}

// ---- colour sample --------------------------------------------------------------------------------

PictureResult LoadColourSample(HMODULE module, HWND dialog) {
    SheetState* sheet = dialog != nullptr ? GetSheetState(dialog) : nullptr;
    if (sheet == nullptr) return kPictureFailed;
    // The earlier sample goes first, which also clears the sheet's pointer. If a later step fails,
    // the sheet has no sample rather than a freed one.
    FreeColourSample(dialog);
    HGLOBAL resource = nullptr;
    DWORD size = 0;
    const BITMAPINFOHEADER* dib = FindBitmapResource(module, kColourSampleBitmap, &resource, &size);
    if (dib == nullptr) return kPictureMissingBitmap;
    // Indexes 2-127 of the table are rewritten: an 8-bit DIB of at least 128 colours only.
    PackedDibLayout layout{};
    // The layout check comes before the other tests, which read fields that make sense only in a
    // well-formed DIB.
    if (!CheckPackedDib(dib, size, &layout) || dib->biBitCount != 8 || layout.color_entries < 128) {
        FreeResource(resource);
        return kPictureFailed;
    }
    auto* sample = static_cast<ColourSample*>(GlobalAlloc(GPTR, sizeof(ColourSample)));
    auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    // Either allocation may have failed alone, so each is freed separately along with the
    // resource.
    if (sample == nullptr || copy == nullptr) {
        if (sample != nullptr) GlobalFree(sample);
        if (copy != nullptr) GlobalFree(copy);
        FreeResource(resource);
        return kPictureNoMemory;
    }
    std::memcpy(copy, dib, size);
    *sample = {resource, dib, copy, size, layout.color_entries};
    // From here the sheet holds the sample, and FreeColourSample releases the copy, the resource
    // and the record.
    sheet->illustration = sample;
    return kPictureOk;
}

void FreeColourSample(HWND dialog) {
    SheetState* sheet = dialog != nullptr ? GetSheetState(dialog) : nullptr;
    auto* sample = sheet != nullptr ? static_cast<ColourSample*>(sheet->illustration) : nullptr;
    if (sample == nullptr) return;
    // Cleared before the memory goes, so the sheet is not left with a dangling pointer and a
    // second call does nothing.
    sheet->illustration = nullptr;
    GlobalFree(sample->copy);
    FreeResource(sample->resource);
    GlobalFree(sample);
}

// Recomputes entries first to last, both included, from source into table. As the source is not
// changed, repeated paints start from the same colours and adjustments do not add up. Both tables
// must reach index last; the reserved bytes stay as they are.
void AdjustSampleColours(const RGBQUAD* source, RGBQUAD* table, int first, int last, const int16_t values[3],
                         bool black_and_white) {
    // Both ends count: 98 to 113 makes 16 entries.
    const int count = last - first + 1;
    if (count <= 0) return;
    // Blue, green, red triples, the order of the colour routines.
    std::vector<BYTE> pixels(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        const RGBQUAD& q = source[first + i];
        pixels[3 * i] = q.rgbBlue;
        pixels[3 * i + 1] = q.rgbGreen;
        pixels[3 * i + 2] = q.rgbRed;
    }
    // Saturation has no effect on a grey result and is set to 0, so it alone cannot cause the
    // matrix step to run.
    const int16_t saturation = black_and_white ? int16_t{0} : values[1];
    // With three zeros the colours pass through exactly as they are. If the matrix cannot be made,
    // they also stay unadjusted and the picture is still shown.
    if (values[0] != 0 || saturation != 0 || values[2] != 0) {
        graphics::ColorAdjustMatrix matrix{};
        if (graphics::MakeColorAdjustMatrix(&matrix, values[0], saturation, values[2]) == 0)
            graphics::ApplyColorAdjustMatrix(&matrix, pixels.data(), pixels.data(), static_cast<size_t>(count));
    }
    // Grey conversion follows the adjustment so that the remaining two values still affect the
    // result. The single grey byte is then spread over the three channels.
    if (black_and_white) {
        std::vector<BYTE> grey(static_cast<size_t>(count));
        settings::ConvertRgbToGray(pixels.data(), grey.data(), static_cast<DWORD>(count), 1);
        for (int i = 0; i < count; ++i) pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = grey[i];
    }
    for (int i = 0; i < count; ++i) {
        RGBQUAD& q = table[first + i];
        q.rgbBlue = pixels[3 * i];
        q.rgbGreen = pixels[3 * i + 1];
        q.rgbRed = pixels[3 * i + 2];
    }
}

// Rewrites the copy's colour table from the current settings, then makes the palette and bitmap
// from it. The copy must be updated first, because both are created from its table.
PictureResult PaintColourSample(HMODULE, HWND control, HWND dialog, int32_t, settings::DriverDevmode* devmode,
                                BitmapListEntry** out, HPALETTE* palette_slot) {
    if (out == nullptr || palette_slot == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    int64_t split = 0;
    if (!ReadSetting(dialog, devmode, 1314, &split)) return kPictureUnknownSetting;
    // Without a sheet this is a success with no list, and PaintIllustration draws nothing. A sheet
    // without a sample is a failure.
    if (GetSheetState(dialog) == nullptr) return kPictureOk;
    ColourSample* sample = SampleOf(dialog);
    if (sample == nullptr) return kPictureFailed;
    struct Range {
        int first, last;
        uint16_t settings[3];
    };
    constexpr Range kGroup0{98, 113, {275, 279, 283}};
    constexpr Range kGroup1{114, 127, {276, 280, 284}};
    constexpr Range kGroup2{2, 97, {277, 281, 285}};
    constexpr Range kGroup3{2, 127, {274, 278, 282}};
    // With setting 1314 at 1 the sample has three separately adjusted parts, 2-97, 98-113 and
    // 114-127, which together cover exactly the range of the single group used otherwise. Entries
    // 0 and 1 keep their colours.
    const std::vector<Range> ranges = split == 1 ? std::vector<Range>{kGroup2, kGroup0, kGroup1}
                                                 : std::vector<Range>{kGroup3};
    // The colour table of an 8-bit packed DIB follows the header, whose own size field gives the
    // distance.
    const auto* source = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(sample->dib) +
                                                          sample->dib->biSize);
    auto* table = reinterpret_cast<RGBQUAD*>(sample->copy + sample->dib->biSize);
    for (const Range& range : ranges) {
        int64_t values[3] = {0, 0, 0}, mode = 0, s271 = 0;
        for (int v = 0; v < 3; ++v)
            if (!ReadSetting(dialog, devmode, range.settings[v], &values[v])) return kPictureUnknownSetting;
        if (!ReadSetting(dialog, devmode, 270, &mode) || !ReadSetting(dialog, devmode, 271, &s271))
            return kPictureUnknownSetting;
        const int16_t adjust[3] = {static_cast<int16_t>(values[0]), static_cast<int16_t>(values[1]),
                                   static_cast<int16_t>(values[2])};
        // The order of the three setting ids in a range is the order of the values here, with
        // saturation in the middle. Mode 1 gives the grey version.
        AdjustSampleColours(source, table, range.first, range.last, adjust, mode == 1);
    }
    const auto* copy = reinterpret_cast<const BITMAPINFOHEADER*>(sample->copy);
    HPALETTE palette = CreateDibPalette(copy);
    if (palette == nullptr) return kPictureFailed;
    // An earlier palette in the slot would be lost by the assignment, so it is deleted first. The
    // new one belongs to the caller even if making the bitmap fails.
    if (*palette_slot != nullptr) DeleteObject(*palette_slot);
    *palette_slot = palette;
    HBITMAP bitmap = CreatePaletteBitmap(control, copy, palette_slot);
    if (bitmap == nullptr) return kPictureFailed;
    return SingleList(bitmap, out);
}

// ---- about picture ----------------------------------------------------------------------------------

PictureResult PaintAboutPicture(HMODULE module, HWND, HWND control, int32_t, SheetState* sheet, BitmapListEntry** out,
                                HPALETTE* palette_slot) {
    if (out == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    if (sheet == nullptr || sheet->context == nullptr) return kPictureFailed;
    std::optional<std::vector<uint8_t>> picture =
        settings::GetSectionPicture(sheet->context->main, sheet->context->linked, 1, nullptr, nullptr);
    if (!picture.has_value() || picture->empty()) return kPictureFailed;
    HBITMAP bitmap = nullptr;
    const PictureResult made = CreateBitmapFromDib(module, control, picture->data(), picture->size(), palette_slot,
                                                   &bitmap);
    if (made != kPictureOk) return made;
    return SingleList(bitmap, out);
}

// ---- setting icons ----------------------------------------------------------------------------------

int32_t SettingIconId(int32_t control_id, int32_t binding_edge, int32_t setting437) {
    struct EdgeRow {
        int32_t first1199, second1199, first1205, second1205;
    };
    static constexpr EdgeRow kEdges[9] = {
        {363, 363, 363, 363}, {359, 999, 364, 369}, {360, 997, 365, 370}, {359, 999, 364, 369}, {361, 996, 366, 372},
        {362, 998, 367, 371}, {362, 998, 367, 371}, {360, 997, 365, 370}, {361, 996, 366, 372},
    };
    // This keeps the index within the nine rows. An edge outside 0 to 8 yields 0, which
    // SetSettingIcon reports without loading an icon.
    if (binding_edge < 0 || binding_edge >= 9) return 0;
    const EdgeRow& row = kEdges[binding_edge];
    // Value 3 selects the second icon for both controls, 2 for this one alone and 1 for control
    // 1205 alone.
    if (control_id == 1199) return setting437 == 2 || setting437 == 3 ? row.second1199 : row.first1199;
    if (control_id == 1205) return setting437 == 1 || setting437 == 3 ? row.second1205 : row.first1205;
    return 0;
}

// Chooses by the switch and by whether setting 322 is zero: control 1508 gets 804 when on with 0,
// and control 1531 gets 801 when off with 5.
int32_t SettingIconIdBySwitch(int32_t control_id, bool on, int32_t setting322) {
    const bool zero = setting322 == 0;
    if (control_id == 1508) return on ? (zero ? 804 : 803) : (zero ? 806 : 805);
    if (control_id == 1531) return on ? (zero ? 808 : 802) : (zero ? 807 : 801);
    return 0;
}

PictureResult SetSettingIcon(HMODULE module, HWND dialog, settings::DriverDevmode* devmode, int32_t control_id) {
    int32_t icon_id = 0;
    if (control_id == 1199 || control_id == 1205) {
        int64_t s437 = 0, edge = 0;
        if (!ReadSetting(dialog, devmode, 437, &s437) || !ReadSetting(dialog, devmode, 267, &edge))
            return kPictureUnknownSetting;
        icon_id = SettingIconId(control_id, static_cast<int32_t>(edge), static_cast<int32_t>(s437));
    } else if (control_id == 1508 || control_id == 1531) {
        int64_t on = 0, s322 = 0;
        if (!ReadSetting(dialog, devmode, 1291, &on) || !ReadSetting(dialog, devmode, 322, &s322))
            return kPictureUnknownSetting;
        icon_id = SettingIconIdBySwitch(control_id, on != 0, static_cast<int32_t>(s322));
    }
    // Reached with 0 for a control outside the four handled ids and for an edge without a row. The
    // icon already shown is left in place.
    if (icon_id == 0) return kPictureMissingArgument;
    // LoadIconW returns a shared icon, which must not be destroyed, so neither this one nor the
    // one it replaces is cleaned up.
    HICON icon = module != nullptr ? LoadIconW(module, MAKEINTRESOURCEW(static_cast<WORD>(icon_id))) : nullptr;
    if (icon == nullptr) return kPictureMissingBitmap;
    SendDlgItemMessageW(dialog, control_id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    return kPictureOk;
}

// ---- painting and the handler ------------------------------------------------------------------------

void PaintIllustration(HWND dialog, HWND control, int32_t control_id) {
    const IllustrationRow* row = FindIllustration(control_id);
    HMODULE module = settings::GetResourceModule();
    // These exits come before BeginPaint, so they owe no EndPaint. Later failures run on to the
    // common cleanup at the end.
    if (row == nullptr || row->shows == Shows::kNothing || module == nullptr) return;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    // Failure is the starting value, so without a DC or page devmodes nothing is drawn but the
    // cleanup still runs.
    PictureResult result = kPictureFailed;
    if (dc != nullptr && GetPageDevmodes(dialog, &devmode, &printer_data)) {
        switch (row->shows) {
            case Shows::kKindDataBitmap:
                result = PaintKindDataBitmap(module, dialog, control_id, &list, &palette);
                break;
            case Shows::kDevicePicture:
                result = PaintDevicePicture(module, dialog, control_id, &list, &palette);
                break;
            case Shows::kAboutPicture:
                result = PaintAboutPicture(module, dialog, control, control_id, GetSheetState(dialog), &list, &palette);
                break;
            case Shows::kColourSample:
                result = PaintColourSample(module, control, dialog, control_id, devmode, &list, &palette);
                break;
            case Shows::kColourMode:
                result = PaintColourModePicture(module, control, control_id, devmode, &list, &palette);
                break;
            case Shows::kNothing:
                break;
        }
    }
    // A successful result may come without a list, so both are tested.
    if (result == kPictureOk && list != nullptr) {
        const COLORREF code = row->background == kBackgroundSaved ? kBackgroundSaved : GetSysColor(COLOR_BTNFACE);
        const BOOL flag = row->offscreen ? TRUE : FALSE;
        (void)DrawBitmapListInWindow(module, control, list, palette, flag, flag, code, dc);
    }
    // The palette and bitmaps are released after drawing, which uses both, and on failure too,
    // since a paint routine can leave a palette behind in its slot.
    if (palette != nullptr) DeleteObject(palette);
    FreeBitmapList(list);
    EndPaint(control, &paint);
}

// Recaptures the saved background for rows that use one. The result is 1 in each case, including a
// control without a row.
LRESULT EraseIllustration(HWND dialog, HWND control, int32_t control_id) {
    const IllustrationRow* row = FindIllustration(control_id);
    // Mode 0 is a valid value, so the test is for 0 or more; -1 marks the rows drawn on the button
    // face.
    if (row != nullptr && row->erase_mode >= 0)
        (void)RecapturePictureBackground(GetSheetState(dialog), control_id, control, row->erase_mode);
    return 1;
}

// Ties the controls to the dialog's messages: subclassing at start, loading and freeing the sample
// by notification code, and repainting on refresh or palette changes. It returns 0 on all paths.
int32_t IllustrationHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void*) {
    HWND dialog = record != nullptr ? record->window : nullptr;
    HMODULE module = settings::GetResourceModule();
    if (dialog == nullptr || module == nullptr || GetSheetState(dialog) == nullptr || descriptor == nullptr) return 0;
    const int32_t id = descriptor->control_id;
    const int32_t code = GetNotificationCode(message, lparam);
    const bool icon = IsOneOf(id, {1199, 1205, 1508, 1531});
    if (message == WM_INITDIALOG) {
        if (IsOneOf(id, {1105, 1187, 1217, 1282, 1285, 1310, 1761, 1762, 1766, 3841, 4026, 4027, 4028, 4308, 4309}))
            (void)InstallPictureSubclass(dialog, id);
    } else if (code >= -203 && code <= -201) {
        // Codes -203 to -201 free the sample; code -200 loads it again when it is missing, so a
        // page that returns gets a fresh one.
        if (id == 1282) FreeColourSample(dialog);
    } else if (code == -200) {
        if (id == 1282 && SampleOf(dialog) == nullptr) (void)LoadColourSample(module, dialog);
        if (icon && record->devmode != nullptr && record->printer_data != nullptr)
            (void)SetSettingIcon(module, dialog, record->devmode, id);
        if (id == 1187 || id == 1310) {
            // The cache node is marked before RefreshPicture is called, so the request is already
            // in place when the refresh runs.
            if (HWND control = GetDlgItem(dialog, id))
                if (PictureCacheNode* node = FindPictureCacheNode(control)) node->repaint_requested = 1;
            (void)RefreshPicture(dialog, id);
        }
    } else if (message == kUmRefresh) {
        if (IsOneOf(id, {1187, 1282, 1285, 1310, 1340, 1766})) (void)RefreshPicture(dialog, id);
        // Unlike the branch for code -200, this does not require a devmode in the record;
        // ReadSetting falls back to the page's when it is null.
        if (icon) (void)SetSettingIcon(module, dialog, record->devmode, id);
    } else if ((message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wparam) != GetDlgItem(dialog, id)) ||
               message == WM_QUERYNEWPALETTE) {
        (void)RefreshPicture(dialog, id);
    }
    return 0;
}

}  // namespace kelv::ui
