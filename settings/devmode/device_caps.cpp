// Device capabilities. Each query prepares only what its row needs and frees it again;
// list answers are filled no further than the count pass found, in slots of fixed size.
#include "settings/devmode/device_caps.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/constraints/builtin_rules.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_input.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/module_services.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::settings {
namespace {

constexpr WORD kCustomBoundsPaper = 262;
constexpr int kSectionColorClass = 5;
constexpr int kSectionPrintRate = 16;
constexpr UINT kUserPaperFormatString = 5174;
constexpr UINT kTrayMarkString = 2009;

// Lets unique_ptr release DEVMODE buffers through the function that matches their allocation, on
// every return path.
struct FreeBuffer {
    void operator()(void* p) const { FreeDevmodeBuffer(p); }
};
// Takes void so that one deleter serves global blocks of different types, such as paper arrays,
// trays and pairs.
struct FreeGlobal {
    void operator()(void* p) const { GlobalFree(p); }
};

// Copies text into a slot of `slot` characters: at most slot - 1 and a terminator.
void CopyToSlot(WCHAR* slot, size_t capacity, const WCHAR* text, size_t length) {
    // The capacity must be at least 1, since capacity - 1 would wrap at 0. With 64 characters, a
    // text of 70 is cut to 63 and a text of 5 is followed by 59 zeros, so no old buffer content is
    // left in the slot.
    const size_t n = std::min(length, capacity - 1);
    std::memcpy(slot, text, n * sizeof(WCHAR));
    std::fill(slot + n, slot + capacity, WCHAR{0});
}
// Stops at the limit, so a fixed-size name without a terminator can be measured too.
size_t BoundedLength(const WCHAR* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// lstrcmpiW compares terminated strings, so each character is wrapped in a string of its own to
// compare without case.
bool FoldEqual(WCHAR a, WCHAR b) {
    WCHAR x[2] = {a, 0};
    WCHAR y[2] = {b, 0};
    return lstrcmpiW(x, y) == 0;
}

// A form without a name matches nothing, not even an empty name.
bool SameName(const WCHAR* a, const std::u16string& b) { return a != nullptr && lstrcmpiW(a, b.c_str()) == 0; }

// The custom paper's size from the working DEVMODE: only for paper 256 and a size inside
// the custom-size bounds of paper record 262.
bool CustomSizeFromDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data, LONG* width,
                           LONG* length) {
    // The outputs are written only when the reads succeed and the size is in range, so a caller
    // can keep its own size on false.
    LONG paper = 0, w = 0, l = 0;
    if (!ReadItemNumber(kItemPaperSize, devmode, printer_data, &paper) || paper != kCustomPaper ||
        !ReadItemNumber(kItemPaperWidth, devmode, printer_data, &w) ||
        !ReadItemNumber(kItemPaperLength, devmode, printer_data, &l))
        return false;
    LONG min_w = 0, min_l = 0, max_w = 0, max_l = 0;
    if (!GetCustomPaperLimits(context, kCustomBoundsPaper, &min_w, &min_l, &max_w, &max_l)) return false;
    // The bounds are inclusive: a size exactly at the minimum or maximum is accepted.
    if (w < min_w || w > max_w || l < min_l || l > max_l) return false;
    *width = w;
    *length = l;
    return true;
}

// ---- handlers ------------------------------------------------------------------------------------

LONG PapersFromList(WORD index, void* output, DriverDevmode* devmode, PrinterData* printer_data,
                    ModelContext* context, BOOL custom_allowed) {
    // Works in two passes over the prepared paper list: a count, which is also the whole answer
    // for a null output, and then an array of the requested kind, copied to the caller in one
    // block.
    DWORD count = 0;
    // An empty list is reported as failure, not as a count of zero.
    if (GetPaperListCount(context, &count, custom_allowed ? kCountAll : kCountAllButCustom) != kPaperListOk ||
        count == 0)
        return kCapabilityFailed;
    if (output == nullptr) return static_cast<LONG>(count);
    const int kind = index == kDcPapers ? kPaperAnswerFormIndex
                     : index == kDcPaperSize ? kPaperAnswerSize
                                             : kPaperAnswerName;
    // The size of one answer: a WORD for a form number, two 32-bit values for a size, or a fixed
    // name slot.
    const size_t element = kind == kPaperAnswerFormIndex ? sizeof(WORD)
                           : kind == kPaperAnswerSize    ? 2 * sizeof(int32_t)
                                                         : kPaperNameSlot * sizeof(WCHAR);
    void* array = nullptr;
    DWORD bytes = 0;
    void* custom = nullptr;
    if (GetPaperListArrays(context, kind, &array, &bytes, custom_allowed, &custom) != kPaperListOk)
        return kCapabilityFailed;
    std::unique_ptr<void, FreeGlobal> owned(array);
    // The caller sized its buffer by the count, so the copy is held to the smaller of the count
    // and what the array really contains. With a count of 20 and 152 bytes of 8-byte sizes, 19 are
    // copied.
    const DWORD n = std::min<DWORD>(count, static_cast<DWORD>(bytes / element));
    // The custom entry is patched in place, so both patches must come before the copy to the
    // output.
    if (custom != nullptr && kind == kPaperAnswerFormIndex) {
        const WORD number = kCustomPaper;
        std::memcpy(custom, &number, sizeof number);
    }
    LONG w = 0, l = 0;
    // When the DEVMODE holds no usable custom size, the size already in the list stands.
    if (custom != nullptr && kind == kPaperAnswerSize &&
        CustomSizeFromDevmode(context, devmode, printer_data, &w, &l)) {
        const int32_t size[2] = {w, l};
        std::memcpy(custom, size, sizeof size);
    }
    std::memcpy(output, array, n * element);
    return static_cast<LONG>(n);
}

// Gives the same three kinds of answer as PapersFromList, but from the model's paper options.
// ListDriverPapers is called once to count and once to fill, and one entry carries number, size
// and name together.
LONG PapersFromModel(HANDLE printer, WORD index, void* output, DriverDevmode* devmode, PrinterData* printer_data,
                     ModelContext* context, BOOL custom_allowed) {
    const LONG count = ListDriverPapers(printer, devmode, printer_data, context, nullptr, 0, custom_allowed);
    if (count <= 0) return kCapabilityFailed;
    if (output == nullptr) return count;
    std::vector<DriverPaper> papers(static_cast<size_t>(count));
    // The second pass may yield fewer papers than the first, so its own count is used from here
    // on; the capacity keeps it from yielding more.
    const LONG made = ListDriverPapers(printer, devmode, printer_data, context, papers.data(), count, custom_allowed);
    if (made <= 0) return kCapabilityFailed;
    for (LONG i = 0; i < made; ++i) {
        const DriverPaper& p = papers[static_cast<size_t>(i)];
        if (index == kDcPapers) {
            static_cast<WORD*>(output)[i] = p.number;
        } else if (index == kDcPaperSize) {
            int32_t size[2] = {p.width, p.length};
            LONG w = 0, l = 0;
            // The custom paper takes the size set in the working DEVMODE when that is valid,
            // otherwise the one listed for it.
            if (p.number == kCustomPaper && CustomSizeFromDevmode(context, devmode, printer_data, &w, &l)) {
                size[0] = w;
                size[1] = l;
            }
            std::memcpy(static_cast<BYTE*>(output) + i * sizeof size, size, sizeof size);
        } else {
            // Names sit kPaperNameSlot characters apart, and the whole slot is copied, including
            // the zeros CopyToSlot put behind the text.
            std::memcpy(static_cast<WCHAR*>(output) + i * kPaperNameSlot, p.name, sizeof p.name);
        }
    }
    return made;
}

// Reads whether custom sizes are allowed, builds the paper list, and answers from it when the
// context has one or from the model otherwise. The setting is passed to both the counting and the
// filling pass, so the two agree.
LONG PapersHandler(HANDLE printer, WORD index, void* output, uint64_t, DriverDevmode* devmode,
                   PrinterData* printer_data, ModelContext* context) {
    LONG allowed = 0;
    if (!ReadItemNumber(kItemCustomSizeSwitch, devmode, printer_data, &allowed)) return kCapabilityFailed;
    if (BuildPaperList(printer, context, printer_data) != kPaperListOk) return kCapabilityFailed;
    const LONG answer = HasPaperList(context)
                            ? PapersFromList(index, output, devmode, printer_data, context, allowed != 0)
                            : PapersFromModel(printer, index, output, devmode, printer_data, context, allowed != 0);
    // The answer has been copied to the caller by now, so the list can go whichever path was
    // taken.
    FreePaperList(context);
    return answer;
}

// The trays are built even for a plain count, because the constraint checks and the mapping decide
// how many there are. Numbers and names come from the same list, so entry i means the same tray in
// both answers, given the same settings.
LONG BinsHandler(HANDLE printer, WORD index, void* output, uint64_t, DriverDevmode* devmode,
                 PrinterData* printer_data, ModelContext* context) {
    LONG count = 0;
    ReportedTray* trays = nullptr;
    if (!ListReportedBins(printer, context, devmode, printer_data, &count, &trays)) return kCapabilityFailed;
    std::unique_ptr<void, FreeGlobal> owned(trays);
    if (output != nullptr) {
        for (LONG i = 0; i < count; ++i) {
            const ReportedTray& t = trays[i];
            if (index == kDcBins) {
                static_cast<WORD*>(output)[i] = t.value;
            } else {
                // The output slot has no room beyond kBinNameSlot, so a name that fills it
                // completely loses its last character to the terminator.
                CopyToSlot(static_cast<WCHAR*>(output) + i * kBinNameSlot, kBinNameSlot, t.name,
                           BoundedLength(t.name, kBinNameSlot));
            }
        }
    }
    return count;
}

// The first call counts, the second fills a local array with two LONGs per resolution. Copying
// from that array leaves the caller's buffer untouched when a read fails halfway.
LONG ResolutionsHandler(HANDLE, WORD, void* output, uint64_t, DriverDevmode*, PrinterData*,
                        ModelContext* context) {
    const LONG count = GetResolutionOptions(context, nullptr);
    if (count <= 0) return kCapabilityFailed;
    if (output == nullptr) return count;
    std::vector<LONG> pairs(2 * static_cast<size_t>(count));
    const LONG filled = GetResolutionOptions(context, pairs.data());
    if (filled <= 0) return kCapabilityFailed;
    // Held to the first count, which is what the local array was sized for.
    const LONG n = std::min(count, filled);
    std::memcpy(output, pairs.data(), 2 * sizeof(LONG) * static_cast<size_t>(n));
    return n;
}

// These answers need neither printer nor model, which is why their table rows prepare nothing.
LONG ConstantHandler(HANDLE, WORD index, void* output, uint64_t, DriverDevmode*, PrinterData*, ModelContext*) {
    switch (index) {
        case kDcTrueType:
            return 6;
        case kDcOrientation:
            return 90;
        case kDcFileDependencies:
            // No dependent files: the output receives an empty string and the count is 0.
            if (output != nullptr) *static_cast<WCHAR*>(output) = 0;
            return 0;
        case kDcCollate:
            return static_cast<LONG>(GetCollateCapability());
        default:
            return kCapabilityFailed;
    }
}

// Version, driver version, size and extra size go through GetDevmodeItemWord, where a failed read
// gives 0. The default branch serves the fields query and reports failure instead.
LONG DevmodeWordHandler(HANDLE, WORD index, void*, uint64_t, DriverDevmode* devmode, PrinterData*,
                        ModelContext*) {
    switch (index) {
        case kDcVersion:
            return GetDevmodeItemWord(devmode, 2);
        case kDcDriver:
            return GetDevmodeItemWord(devmode, 258);
        case kDcSize:
            return GetDevmodeItemWord(devmode, 4);
        case kDcExtra:
            return GetDevmodeItemWord(devmode, 5);
        default: {
            LONG fields = 0;
            // Read directly as a LONG, because GetDevmodeItemWord would cut the field mask to 16
            // bits.
            return ReadItemNumber(6, devmode, nullptr, &fields) ? fields : kCapabilityFailed;
        }
    }
}

// The default branch is the colour query, so a new table row that uses this handler needs a case
// of its own or it would be answered as that one.
LONG ModelValueHandler(HANDLE, WORD index, void*, uint64_t, DriverDevmode*, PrinterData*, ModelContext* context) {
    switch (index) {
        case kDcCopies:
            return GetModelSection4Value(context);
        case kDcPrintRate:
        case kDcPrintRatePpm:
            // The mask keeps the answer between 0 and 65535, so a rate cannot come out negative
            // and be taken for a failure.
            return static_cast<LONG>(GetModelSectionValue(context->main, kSectionPrintRate, 2, 0) & 0xFFFF);
        case kDcPrintRateUnit:
            return 1;  // pages per minute
        default: {     // colour device
            uint8_t b = 0;
            if (ReadModelSectionElement(context->main, kSectionColorClass, 1, 0, &b) != kModelOk)
                return kCapabilityFailed;
            // Value 1 answers no colour, 2 and 18 answer colour. Any other value is a failure, not
            // a guess.
            if (b == 1) return 0;
            if (b == 2 || b == 18) return 1;
            return kCapabilityFailed;
        }
    }
}

// Works from printer data alone, so its table row asks for no DEVMODE. Any nonzero unit value
// counts as present.
LONG DuplexHandler(HANDLE, WORD, void*, uint64_t, DriverDevmode*, PrinterData* printer_data, ModelContext*) {
    LONG unit = 0;
    if (!ReadItemNumber(4103, nullptr, printer_data, &unit)) return kCapabilityFailed;
    return unit != 0 ? 1 : 0;
}

// Both items must read 1. A failed read also answers 0, so this query never reports failure
// itself.
LONG StapleHandler(HANDLE, WORD, void*, uint64_t, DriverDevmode* devmode, PrinterData* printer_data,
                   ModelContext*) {
    LONG a = 0, b = 0;
    return ReadItemNumber(4101, devmode, printer_data, &a) && ReadItemNumber(5134, devmode, printer_data, &b) &&
                   a == 1 && b == 1
               ? 1
               : 0;
}

// Width and length are compared separately, so the answer may match no single paper: 2100 x 2970
// and 1000 x 4000 give a minimum of 1000 x 2970 and a maximum of 2100 x 4000. The custom paper is
// left out of both.
LONG ExtentHandler(HANDLE printer, WORD index, void*, uint64_t, DriverDevmode* devmode, PrinterData* printer_data,
                   ModelContext* context) {
    const LONG count = ListDriverPapers(printer, devmode, printer_data, context, nullptr, 0, FALSE);
    if (count <= 0) return kCapabilityFailed;
    std::vector<DriverPaper> papers(static_cast<size_t>(count));
    const LONG made = ListDriverPapers(printer, devmode, printer_data, context, papers.data(), count, FALSE);
    // When the second pass finds nothing, the minimum query fails while the maximum query answers
    // 0.
    if (made <= 0) return index == kDcMinExtent ? kCapabilityFailed : 0;
    // Starting from the first paper means that no artificial limit can end up in the answer; this
    // needs `made` to be at least 1, as checked above.
    LONG w = papers[0].width, l = papers[0].length;
    for (LONG i = 1; i < made; ++i) {
        const DriverPaper& p = papers[static_cast<size_t>(i)];
        w = index == kDcMinExtent ? std::min(w, p.width) : std::max(w, p.width);
        l = index == kDcMinExtent ? std::min(l, p.length) : std::max(l, p.length);
    }
    // Width goes into the low word and length into the high word: 2100 x 2970 becomes 0x0B9A0834.
    return static_cast<LONG>((static_cast<DWORD>(w) & 0xFFFF) | ((static_cast<DWORD>(l) & 0xFFFF) << 16));
}

// Lists the names of the paper size options. The option count comes from the item's record, then
// each name is fetched by its number.
LONG MediaReadyHandler(HANDLE, WORD, void* output, uint64_t, DriverDevmode*, PrinterData*, ModelContext* context) {
    WORD kind = 0, count = 0;
    WCHAR* title = nullptr;
    ModelRecord* record = nullptr;
    ModelApiError error = 0;
    if (!GetItemModelRecord(context, kItemPaperSize, &kind, &count, &title, &record, &error))
        return kCapabilityFailed;
    // Only the count is needed, so the record and the title are released before the first return
    // that follows.
    ReleaseItemModelRecord(record);
    if (title != nullptr) GlobalFree(title);
    if (output == nullptr) return count;
    // Options are numbered from 1 while output slots start at 0, hence the n - 1 below. A failure
    // partway leaves the earlier slots written.
    for (WORD n = 1; n <= count; ++n) {
        std::u16string name;
        std::vector<uint8_t> value;
        uint16_t type = 0;
        if (GetOptionValueByIndex(context->main, context->linked, kItemPaperSize, n, &name, &value, &type) !=
            kModelOk)
            return kCapabilityFailed;
        CopyToSlot(static_cast<WCHAR*>(output) + (n - 1) * kPaperNameSlot, kPaperNameSlot, name.c_str(),
                   name.size());
    }
    return count;
}

// Each row pairs a query with its handler and a mask of what must be prepared; 0 prepares nothing.
// A handler gets null for whatever its row does not ask for, so the mask must cover all it uses.
// The row with the null handler ends the search.
constexpr DeviceCapsRow kDeviceCaps[] = {
    {kDcPaperNames, PapersHandler, 7},
    {kDcPaperSize, PapersHandler, 7},
    {kDcPapers, PapersHandler, 7},
    {kDcBins, BinsHandler, 7},
    {kDcBinNames, BinsHandler, 7},
    {kDcEnumResolutions, ResolutionsHandler, 1},
    {kDcTrueType, ConstantHandler, 0},
    {kDcVersion, DevmodeWordHandler, 7},
    {kDcDriver, DevmodeWordHandler, 7},
    {kDcSize, DevmodeWordHandler, 7},
    {kDcExtra, DevmodeWordHandler, 7},
    {kDcFields, DevmodeWordHandler, 7},
    {kDcCopies, ModelValueHandler, 1},
    {kDcDuplex, DuplexHandler, 5},
    {kDcOrientation, ConstantHandler, 0},
    {kDcFileDependencies, ConstantHandler, 0},
    {kDcMinExtent, ExtentHandler, 7},
    {kDcMaxExtent, ExtentHandler, 7},
    {kDcCollate, ConstantHandler, 0},
    {kDcColorDevice, ModelValueHandler, 1},
    {kDcMediaReady, MediaReadyHandler, 1},
    {kDcPrintRate, ModelValueHandler, 1},
    {kDcPrintRatePpm, ModelValueHandler, 1},
    {kDcPrintRateUnit, ModelValueHandler, 1},
    {kDcStaple, StapleHandler, 7},
    {0, nullptr, 0},
};
// 25 queries and the end row. A row added or removed has to be matched here.
static_assert(std::size(kDeviceCaps) == 26);

}  // namespace

// The span includes the end row, so a reader must stop at the null handler as the lookup does.
std::span<const DeviceCapsRow> DeviceCapsTable() { return kDeviceCaps; }

// Keeps the low 16 bits. A failed read gives 0, which the caller cannot tell from a stored 0.
WORD GetDevmodeItemWord(DriverDevmode* devmode, DDMID id) {
    LONG value = 0;
    return ReadItemNumber(id, devmode, nullptr, &value) ? static_cast<WORD>(value) : 0;
}

// With null `pairs` it returns the count. Otherwise the caller must provide room for two LONGs per
// option, and a failed read returns 0 with the earlier pairs already written.
LONG GetResolutionOptions(ModelContext* context, LONG* pairs) {
    if (context == nullptr) return 0;
    WORD kind = 0, count = 0;
    WCHAR* title = nullptr;
    ModelRecord* record = nullptr;
    ModelApiError error = 0;
    if (!GetItemModelRecord(context, kItemResolutionPair, &kind, &count, &title, &record, &error)) return 0;
    ReleaseItemModelRecord(record);
    if (title != nullptr) GlobalFree(title);
    if (pairs == nullptr) return count;
    for (WORD n = 1; n <= count; ++n) {
        std::u16string name;
        std::vector<uint8_t> value;
        uint16_t type = 0;
        if (GetOptionValueByIndex(context->main, context->linked, kItemResolutionPair, n, &name, &value,
                                  &type) != kModelOk)
            return 0;
        // Starting from zero keeps the missing bytes of a short value defined, and longer values
        // are cut to four bytes. The low word is stored first, the high word second: 0x02580258
        // gives 600 and 600.
        uint32_t v = 0;
        std::memcpy(&v, value.data(), std::min(value.size(), sizeof v));
        pairs[2 * (n - 1)] = static_cast<LONG>(v & 0xFFFF);
        pairs[2 * (n - 1) + 1] = static_cast<LONG>(v >> 16);
    }
    return count;
}

// Builds a list of tray names and values for one of the two source items; other items are refused.
// On success the caller owns the list and frees it with FreeTrayOptionList, passing the count. On
// failure the outputs stay zero and null.
BOOL ListTrayOptions(ModelContext* context, DDMID item, LONG* count, TrayOption** entries) {
    if (count == nullptr || entries == nullptr) return FALSE;
    *count = 0;
    *entries = nullptr;
    if (context == nullptr || (item != kItemDefaultSource && item != kItemPaperSource)) return FALSE;
    WORD kind = 0, options = 0;
    WCHAR* title = nullptr;
    ModelRecord* record = nullptr;
    ModelApiError error = 0;
    if (!GetItemModelRecord(context, item, &kind, &options, &title, &record, &error)) return FALSE;
    ReleaseItemModelRecord(record);
    if (title != nullptr) GlobalFree(title);
    WCHAR mark[8] = {};
    // Without the mark string, names are still cut at the line break but keep the character before
    // it.
    const bool has_mark = LoadStringW(GetResourceModule(), kTrayMarkString, mark, 8) > 0;
    // Room for one entry is allocated even without options, so success always yields a block to
    // free. Zero filling leaves unused names null and flags clear.
    auto* list = static_cast<TrayOption*>(GlobalAlloc(GPTR, sizeof(TrayOption) * (options == 0 ? 1 : options)));
    if (list == nullptr) return FALSE;
    for (WORD n = 1; n <= options; ++n) {
        std::u16string name;
        std::vector<uint8_t> value;
        uint16_t type = 0;
        if (GetOptionValueByIndex(context->main, context->linked, item, n, &name, &value, &type) != kModelOk) {
            // Entry n has no name yet, so just the n - 1 entries before it are released.
            FreeTrayOptionList(n - 1, list);
            return FALSE;
        }
        // A name with a second line is known by its first; a mark before the break goes too.
        const size_t cr = name.find(u'\r');
        if (cr != std::u16string::npos) {
            size_t end = cr;
            // With "*" as the mark, "Tray 1*\rA4" becomes "Tray 1". The test for end > 0 covers a
            // name that starts with the break.
            if (end > 0 && has_mark && FoldEqual(name[end - 1], mark[0])) --end;
            name.resize(end);
        }
        TrayOption& t = list[n - 1];
        t.name = DuplicateHeapString(name);
        // Tray values are 16 bits wide; a shorter value leaves the remaining bytes zero.
        uint16_t v = 0;
        std::memcpy(&v, value.data(), std::min(value.size(), sizeof v));
        t.value = v;
        if (t.name == nullptr) {
            FreeTrayOptionList(n, list);
            return FALSE;
        }
    }
    *count = options;
    *entries = list;
    return TRUE;
}

// Null names are skipped, so a partly filled list can be passed from an error path. The names go
// before the block that holds their pointers.
BOOL FreeTrayOptionList(LONG count, TrayOption* entries) {
    if (entries == nullptr) return FALSE;
    for (LONG i = 0; i < count; ++i)
        if (entries[i].name != nullptr) GlobalFree(entries[i].name);
    GlobalFree(entries);
    return TRUE;
}

// Takes the trays of the default source item, puts each into a value slot as if it were being
// selected, and keeps those the constraint check does not refuse. The outputs are set only at the
// end, and the caller frees the block with GlobalFree.
BOOL ListAvailableBins(HANDLE printer, ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                       LONG* count, ReportedTray** trays) {
    if (count == nullptr || trays == nullptr) return FALSE;
    *count = 0;
    *trays = nullptr;
    LONG a_count = 0, b_count = 0;
    TrayOption* a = nullptr;
    TrayOption* b = nullptr;
    if (!ListTrayOptions(context, kItemDefaultSource, &a_count, &a)) return FALSE;
    if (!ListTrayOptions(context, kItemPaperSource, &b_count, &b)) {
        FreeTrayOptionList(a_count, a);
        return FALSE;
    }
    // A tray value that both items offer is flagged here and checked below as a paper source; the
    // rest are checked as a default source.
    for (LONG i = 0; i < a_count; ++i)
        for (LONG j = 0; j < b_count; ++j)
            if (a[i].value == b[j].value) a[i].flags |= kTrayAlsoPaperSource;
    FreeTrayOptionList(b_count, b);
    // Sized for all candidates, since the number that will pass is not known yet; the count
    // returned may be smaller than the block.
    auto* out = static_cast<ReportedTray*>(GlobalAlloc(GPTR, sizeof(ReportedTray) * (a_count == 0 ? 1 : a_count)));
    ConstraintResult* result = AllocConstraintResult();
    bool ok = out != nullptr && result != nullptr;
    LONG made = 0;
    for (LONG i = 0; ok && i < a_count; ++i) {
        const DDMID item = (a[i].flags & kTrayAlsoPaperSource) != 0 ? kItemPaperSource : kItemDefaultSource;
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        // The call is made for the item's type. The current value it puts in the slot is
        // overwritten by the candidate tray.
        if (GetItemValue(item, devmode, printer_data, &type, &size, slot) != kItemDone) {
            ok = false;
            break;
        }
        // The tray value fills just two bytes, so the rest of the slot is cleared first; otherwise
        // bytes of the current value would remain behind it.
        std::memset(slot, 0, sizeof slot);
        std::memcpy(slot, &a[i].value, sizeof a[i].value);
        // One result object serves all trays and must be emptied each time, or a tray would be
        // judged with what the previous one left.
        ResetConstraintResult(result);
        // The flag goes into the mode as the bit it is, so the value of kTrayAlsoPaperSource is
        // part of what CheckConstraints receives and cannot be renumbered freely.
        const WORD mode = static_cast<WORD>(2 | (a[i].flags & kTrayAlsoPaperSource));
        const ConstraintStatus s = CheckConstraints(mode, printer, context, devmode, printer_data, nullptr, item, type,
                                                    slot, result, nullptr, 0);
        // Codes 1 and 6 drop the tray, and so does a check that did not complete. A tray with any
        // other conflict code is still listed.
        if (s == kConstraintDone && result->code != 1 && result->code != 6) {
            a[i].flags |= kTrayAvailable;
            out[made].value = a[i].value;
            // This name field is one character longer than the output slot, so a name of
            // kBinNameSlot characters fits with its terminator.
            CopyToSlot(out[made].name, kBinNameSlot + 1, a[i].name, BoundedLength(a[i].name, kBinNameSlot));
            ++made;
        }
    }
    // Success and failure both come through here, so the result and the candidate list are
    // released once for either.
    if (result != nullptr) FreeConstraintResult(result);
    FreeTrayOptionList(a_count, a);
    if (!ok) {
        if (out != nullptr) GlobalFree(out);
        return FALSE;
    }
    *count = made;
    *trays = out;
    return TRUE;
}

// Starts from the available trays and replaces values by the pairs of the DEVMODE map. When there
// is no map, the switch is off or no pairs are found, the available list is returned as it is,
// still as success.
BOOL ListReportedBins(HANDLE printer, ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                      LONG* count, ReportedTray** trays) {
    if (!ListAvailableBins(printer, context, devmode, printer_data, count, trays)) return FALSE;
    LONG mapped = 0;
    // `context` needs no null test here: ListTrayOptions refuses a null context, so the call above
    // would have failed.
    if (context->devmode_map == nullptr || IsDevmodeMapPresent(context->devmode_map) != 1 ||
        !ReadItemNumber(kItemPublicMapSwitch, devmode, printer_data, &mapped) || mapped == 0)
        return TRUE;
    DWORD pair_count = 0;
    int32_t* pairs = nullptr;
    if (GetDmeChangedPairs(context->devmode_map, kDmeBin, &pair_count, &pairs) != 1 || pairs == nullptr) return TRUE;
    std::unique_ptr<void, FreeGlobal> owned_pairs(pairs);
    const LONG available = *count;
    ReportedTray* in = *trays;
    std::vector<ReportedTray> out;
    for (LONG i = 0; i < available; ++i) {
        bool renamed = false;
        // In each pair the first number is the driver's tray value and the second the one to
        // report. A tray that already has a reported number is dropped, so that the number ends up
        // with the mapped tray alone. With the pair 3 and 7, tray 7 goes and tray 3 stays.
        for (DWORD p = 0; p < pair_count; ++p) renamed = renamed || pairs[2 * p + 1] == in[i].value;
        if (!renamed) out.push_back(in[i]);
    }
    // Now tray 3 is added a second time under the number 7, keeping its own name. The search runs
    // over the unfiltered list, so a tray dropped above can still be the source of a pair. A pair
    // whose tray is not available adds nothing.
    for (DWORD p = 0; p < pair_count; ++p) {
        for (LONG i = 0; i < available; ++i) {
            if (pairs[2 * p] != in[i].value) continue;
            ReportedTray t = in[i];
            t.value = static_cast<WORD>(pairs[2 * p + 1]);
            out.push_back(t);
            break;
        }
    }
    // Mapping can make the list longer than the original block, so a new one is allocated and the
    // old one freed after the copy.
    auto* block = static_cast<ReportedTray*>(GlobalAlloc(GPTR, sizeof(ReportedTray) * (out.empty() ? 1 : out.size())));
    if (block == nullptr) {
        // The outputs still point at the old list, so they are cleared along with freeing it; the
        // caller gets nothing to release on FALSE.
        GlobalFree(in);
        *trays = nullptr;
        *count = 0;
        return FALSE;
    }
    std::copy(out.begin(), out.end(), block);
    GlobalFree(in);
    *trays = block;
    *count = static_cast<LONG>(out.size());
    return TRUE;
}

// With null `entries` it counts the papers, otherwise it fills up to `capacity` entries. Number,
// size and name come from three places: the printer's forms, the paper record and the option or
// user name item. A failure returns 0, the same as no papers.
LONG ListDriverPapers(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data, ModelContext* context,
                      DriverPaper* entries, LONG capacity, BOOL custom_allowed) {
    if (context == nullptr) return 0;
    WORD kind = 0, options = 0;
    WCHAR* title = nullptr;
    ModelRecord* feature = nullptr;
    ModelApiError error = 0;
    if (!GetItemModelRecord(context, kItemPaperSize, &kind, &options, &title, &feature, &error)) return 0;
    ReleaseItemModelRecord(feature);
    if (title != nullptr) GlobalFree(title);

    FORM_INFO_1W* forms = nullptr;
    DWORD form_count = 0;
    // The forms serve numbers and user paper sizes, which the counting pass does not need, so that
    // pass never asks the printer for them.
    if (entries != nullptr) {
        DWORD needed = 0;
        if (EnumPrinterForms(printer, &forms, &needed, &form_count) != kFormsOk) return 0;
    }
    std::unique_ptr<void, FreeGlobal> owned_forms(forms);
    // Answers the position counted from 1, which is the form number reported, and leaves 0 free to
    // mean that no form has the name.
    auto find_form = [&](const std::u16string& name) -> DWORD {
        for (DWORD f = 0; f < form_count; ++f)
            if (SameName(forms[f].pName, name)) return f + 1;
        return 0;
    };

    LONG made = 0;
    for (WORD n = 1; n <= options; ++n) {
        uint16_t option_kind = 0, paper_kind = 0;
        ModelRecord* option = nullptr;
        if (GetOptionByIndex(true, context->main, context->linked, kItemPaperSize, n, &option_kind,
                             &option) != kModelOk)
            return 0;
        // Both records get an owner inside the loop, so the `continue`, `break` and `return`
        // statements below release them.
        ModelRecordPtr owned_option(option);
        ModelRecord* paper = nullptr;
        if (GetOptionTargetRecord(true, context->main, context->linked, option, &paper_kind, &paper) != kModelOk ||
            paper == nullptr)
            return 0;
        ModelRecordPtr owned_paper(paper);
        const WORD id = paper->id;
        // These exclusions stand before the counting branch, so the count and the filled list
        // leave out the same papers. A new exclusion belongs here too.
        if (id == 311 || id == 312) continue;
        if (id == kCustomPaper && !custom_allowed) continue;
        if (entries == nullptr) {
            ++made;
            continue;
        }
        if (made >= capacity) break;  // the forms changed since the count: never write past it
        DriverPaper& e = entries[made];
        e = DriverPaper();
        const std::u16string* paper_name = GetModelRecordName(paper);
        const std::u16string empty;
        const std::u16string& record_name = paper_name != nullptr ? *paper_name : empty;
        // Papers other than user papers take their size from the record and their name from the
        // option. A size that cannot be read stays at the entry's default.
        if (!IsUserPaperId(id)) {
            ModelPoint size;
            if (GetPaperSize(paper, &size) == kModelOk) {
                e.width = size.x;
                e.length = size.y;
            }
            SHORT w = 0, l = 0;
            ModelApiError size_error = 0;
            // The custom paper's default size replaces the one from its record.
            if (id == kCustomPaper && GetDefaultPaperSize(context, kItemPaperSize, &w, &l, &size_error)) {
                e.width = w;
                e.length = l;
            }
            std::u16string name;
            std::vector<uint8_t> value;
            uint16_t type = 0;
            if (FillOptionEntry(option, &name, &value, &type) != kModelOk) return 0;
            CopyToSlot(e.name, kPaperNameSlot, name.c_str(), name.size());
            // The custom paper has a fixed number. Other papers are found among the forms by
            // record name, and one without a form gets 0.
            e.number = id == kCustomPaper ? kCustomPaper : static_cast<WORD>(find_form(record_name));
        } else {
            // A user paper's display name is in a settings item of its own, numbered from
            // kItemUserPaperNameFirst by the slot index.
            const WORD slot = GetUserPaperSlotIndex(id);
            WCHAR slot_name[kPaperNameSlot] = {};
            WORD type = 0;
            LONG size = 0;
            uint8_t value[kValueSlotBytes] = {};
            if (GetItemValue(static_cast<DDMID>(kItemUserPaperNameFirst + slot), devmode, printer_data, &type,
                             &size, value) == kItemDone &&
                type == kTypeString) {
                const WCHAR* text = nullptr;
                // For a string item the value slot holds a pointer to the text, so the pointer is
                // copied out, not the characters.
                std::memcpy(&text, value, sizeof text);
                if (text != nullptr) CopyToSlot(slot_name, kPaperNameSlot, text, BoundedLength(text, kPaperNameSlot));
            }
            const DWORD form = find_form(record_name);
            e.number = static_cast<WORD>(form);
            // Forms state sizes in thousandths of a millimetre and entries hold tenths, so 210000
            // becomes 2100. Without a form the size is left at the entry's default.
            if (form != 0) {
                e.width = forms[form - 1].Size.cx / 100;
                e.length = forms[form - 1].Size.cy / 100;
            }
            WCHAR format[256] = {};
            if (LoadStringW(GetResourceModule(), kUserPaperFormatString, format, 256) > 0) {
                // At most 255 + 63 + two numbers: well inside the formatter's 1024.
                WCHAR text[1024] = {};
                // The name shows whole millimetres, so 2100 prints as 210. The format string must
                // take one string and two integers, in that order.
                wsprintfW(text, format, slot_name, static_cast<int>(e.width / 10), static_cast<int>(e.length / 10));
                CopyToSlot(e.name, kPaperNameSlot, text, BoundedLength(text, 1024));
            } else {
                // Without the format string the paper is listed under its slot name alone.
                CopyToSlot(e.name, kPaperNameSlot, slot_name, BoundedLength(slot_name, kPaperNameSlot));
            }
        }
        ++made;
    }
    return made;
}

// Builds the DEVMODE that the handlers read: the printer's default first, the caller's input
// merged over it, and the caller's paper fields last. The caller owns the result and releases it
// with FreeDevmodeBuffer. A failed step returns null rather than a half-merged DEVMODE.
DriverDevmode* MakeWorkingDevmode(HANDLE printer, const WCHAR* device_name, ModelContext* context,
                                  PrinterData* printer_data, const DEVMODEW* devmode) {
    (void)device_name;
    std::unique_ptr<DriverDevmode, FreeBuffer> work(static_cast<DriverDevmode*>(AllocDevmodeBuffer(0)));
    if (work == nullptr) return nullptr;
    LONG size = static_cast<LONG>(kDevmodeBaseBytes);
    BOOL built = FALSE;
    PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, &work->dm, &size, &built);
    // The block is not used beyond this point; the next line merely compares the pointer with null
    // to see whether the call succeeded.
    if (info != nullptr) GlobalFree(info);
    if (info == nullptr || !built) return nullptr;  // never answer from a zero-filled DEVMODE
    // Without an input the printer's default is the whole answer, and printer data is not needed.
    // With one, the merge below requires it.
    if (devmode == nullptr) return work.release();
    auto* input = reinterpret_cast<DriverDevmode*>(const_cast<DEVMODEW*>(devmode));
    if (printer_data == nullptr ||
        !MergeInputDevmode(context, work.get(), input, printer_data, printer, kMergeLenient))
        return nullptr;
    size_t declared = 0;
    // The paper fields are read from a copy, with the size it reports as a second bound on the
    // caller's dmSize.
    std::unique_ptr<DriverDevmode, FreeBuffer> copy(CopyInputDevmode(devmode, &declared));
    if (copy == nullptr) return nullptr;
    // The paper fields, whatever dmFields say, when the caller's dmSize holds them.
    const size_t public_size = std::min<size_t>(copy->dm.dmSize, declared);
    for (DDMID id : {kItemPaperWidth, kItemPaperLength, kItemPaperSize}) {
        // A field that does not lie inside the declared size is skipped, so the merged value
        // stays.
        if (!ItemInsideDeclaredSize(id, public_size)) continue;
        LONG value = 0;
        // A paper field that cannot be read is passed over, while one that cannot be written makes
        // the whole call fail.
        if (ReadItemNumber(id, copy.get(), nullptr, &value) &&
            !WriteItemNumber(id, work.get(), nullptr, static_cast<WORD>(value)))
            return nullptr;
    }
    return work.release();
}

LONG DeviceCapabilitiesCore(HANDLE printer, const WCHAR* device_name, WORD index, void* output,
                            const DEVMODEW* devmode) {
    return DeviceCapabilitiesFromTable(kDeviceCaps, printer, device_name, index, output, devmode);
}

// Finds the row, prepares the context, printer data and DEVMODE in that order as far as its mask
// asks, and runs the handler. The order matters: printer data is loaded through the context, and
// the working DEVMODE is built from both. An unknown index fails before anything is opened.
LONG DeviceCapabilitiesFromTable(std::span<const DeviceCapsRow> table, HANDLE printer,
                                 const WCHAR* device_name, WORD index, void* output,
                                 const DEVMODEW* devmode) {
    const DeviceCapsRow* row = nullptr;
    for (const DeviceCapsRow& r : table) {
        // The end row is tested before its index, so its index 0 can never match a query. A table
        // without an end row stops at the end of the span.
        if (r.handler == nullptr) break;
        if (static_cast<WORD>(r.index) == index) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) return kCapabilityFailed;
    ModelContext* context = nullptr;
    if ((row->needs & kNeedsContext) != 0) {
        context = OpenModelContext(printer);
        if (context == nullptr) return kCapabilityFailed;
    }
    std::unique_ptr<PrinterData> record;
    std::unique_ptr<DriverDevmode, FreeBuffer> work;
    // Failure is the answer until a handler has run, so a preparation that fails needs no exit of
    // its own.
    LONG answer = kCapabilityFailed;
    bool ready = true;
    if ((row->needs & kNeedsPrinterData) != 0) {
        record = std::make_unique<PrinterData>();
        // Loading needs an open context, so a row that asks for printer data without the context
        // bit ends in failure.
        ready = context != nullptr && LoadPrinterData(printer, record.get(), context);
    }
    if (ready && (row->needs & kNeedsDevmode) != 0) {
        work.reset(MakeWorkingDevmode(printer, device_name, context, record.get(), devmode));
        ready = work != nullptr;
    }
    // `output` is passed on as it came; a null one asks the list handlers for the count alone.
    if (ready) answer = row->handler(printer, index, output, row->needs, work.get(), record.get(), context);
    // Reached after failed preparations as well, so an opened context is always closed. The
    // printer data and the DEVMODE are released on return, after the context.
    if (context != nullptr) CloseModelContext(context);
    return answer;
}

}  // namespace kelv::settings
