// The model context: opens a printer's model data file (through the driver's data-file
// name from the spooler), reads the model's INI file beside it into the enforced
// settings and the DEVMODE field map, and answers model values, records and options of
// items. The hard part is ownership: records, strings and blocks handed out here belong
// to the caller and are released by the matching call.
#include "settings/model/model_context.h"

#include <array>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "settings/items/default_settings.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_registry.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/paper_list.h"

namespace kelv::settings {
namespace {

// Turns a printer handle into a loaded model and answers questions about it by item identifier.
// Opening loads the data files into two readers first, because the INI path and the model name
// needed for the enforced settings and the field map are asked of the loaded context. Item
// questions then pass both readers to the lookup functions, translate the result into a 16-bit
// error code and copy what the caller needs. Paper questions chain these steps: a default or an
// option's value leads to the option, and the option to its paper record. List shapes are
// remembered in the context, which FreeModelContext releases together with the readers and
// settings.
constexpr int kSectionColorClass = 5;
constexpr int kSectionMaxCopies = 4;
constexpr int kSectionByte7 = 7;
constexpr int kDevmodeMapNumber = 1;
constexpr size_t kNumberTextChars = 16;  // "-2147483648" and its NUL, with room
constexpr uint16_t kKindPaper = 10;

// Callers that do not care for the reason pass a null error, so codes are stored through here and
// not by a direct write.
void SetError(ModelApiError* error, ModelApiError value) {
    if (error != nullptr) *error = value;
}

// A little-endian value of up to 4 bytes, zero-extended.
uint32_t LowValue(const std::vector<uint8_t>& bytes) {
    uint32_t v = 0;
    // The cast comes before the shift because a byte shifted as a signed int by 24 could overflow.
    // Bytes 34 12 give 0x1234, FF FF give 65535 and not -1, no bytes give 0, and bytes past the
    // fourth are ignored.
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return v;
}

// The UTF-16 text of a type-6 value's bytes, up to its terminator.
std::u16string TextOfBytes(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    // Stepping by whole pairs drops an odd last byte. The bytes 41 00 34 00 00 00 give "A4", and a
    // value without a terminator ends with its last full pair.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// The open marker of the main reader alone decides. A linked file is optional, so its absence does
// not make a context unready.
bool Ready(const ModelContext* context) {
    return context != nullptr && context->main != nullptr && context->main->open_marker != nullptr;
}

}  // namespace

ModelApiError ToModelApiError(ModelResult result) {
    switch (result) {
        case kModelOk:
            return kModelApiNone;
        case kModelNotFound:
            return kModelApiNotFound;
        case kModelNoMemory:
            return kModelApiNoMemory;
        // Results without a code of their own become the general failure, so a caller can tell
        // "not in the model" from "could not be read". GetItemListShape relies on that difference
        // when it decides what to remember.
        default:
            return kModelApiFailure;
    }
}

WCHAR* DuplicateHeapString(const char16_t* text, size_t length) {
    // GPTR asks for fixed, zero-filled memory: the returned handle is itself the pointer, and the
    // extra character is already the terminator. An empty text therefore still gives a valid
    // block, and null means that memory ran out.
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, text, length * sizeof(WCHAR));
    return copy;
}

WCHAR* DuplicateHeapString(const std::u16string& text) {
    return DuplicateHeapString(text.data(), text.size());
}

// The list kinds and option counts of items whose records were read (the model does not
// change while the context is open).
struct ItemShapes {
    // One remembered answer. `known` tells a stored shape from an untouched row, while `absent` is
    // itself an answer: the model was asked and has no record.
    struct Shape {
        bool known = false;   // read from the model
        bool absent = false;  // the model has no record for the item
        bool feature = false;
        WORD list_kind = 0;
        WORD option_count = 0;
    };
    // Registry items by their row's position (every setting walk asks each of them);
    // any other identifier by number.
    std::array<Shape, kRegistryRowCount> rows{};
    std::map<DDMID, Shape> others;

    // Null means "not asked yet", not "absent in the model"; the caller has to look at `absent` in
    // the shape it gets. An identifier outside the registry yields a row number beyond the array
    // and is looked up in the map.
    Shape* Find(DDMID item) {
        const size_t row = ItemRegistryRowNumber(item);
        if (row < rows.size()) return rows[row].known ? &rows[row] : nullptr;
        const auto found = others.find(item);
        return found != others.end() ? &found->second : nullptr;
    }
    // Marks the shape as known itself, so callers need not set the flag. A registry row is
    // overwritten by a later note, whereas the map keeps the first one because emplace does not
    // replace an entry.
    void Note(DDMID item, Shape shape) {
        shape.known = true;
        const size_t row = ItemRegistryRowNumber(item);
        if (row < rows.size())
            rows[row] = shape;
        else
            others.emplace(item, shape);
    }
};

// ---- opening and closing -----------------------------------------------------------------------

ModelContext* AllocModelContext() {
    // The members start as null, so FreeModelContext can also take apart a context that got only
    // one of its readers.
    auto* context = new (std::nothrow) ModelContext();
    if (context == nullptr) return nullptr;
    context->main = new (std::nothrow) ModelReader();
    context->linked = new (std::nothrow) ModelReader();
    if (context->main == nullptr || context->linked == nullptr) {
        FreeModelContext(context);
        return nullptr;
    }
    return context;
}

// Frees memory without reporting how the readers were released; CloseModelContext does that part
// first. The paper list is reached through the context, so the context itself has to be deleted
// last.
void FreeModelContext(ModelContext* context) {
    if (context == nullptr) return;
    delete context->linked;
    delete context->main;
    FreeEnforcedSettings(context->enforced);
    FreeDevmodeMap(context->devmode_map);
    // A paper list its owner forgot would be lost memory: free it with the context.
    FreePaperList(context);
    FreeDefaultsSnapshot(context->defaults);
    delete context->item_shapes;
    delete context;
}

WCHAR* GetDriverDataFile(HANDLE printer) {
    if (printer == nullptr) return nullptr;
    // Room for the usual answer (five texts of a path each) at the first ask; only a
    // longer one is asked for again.
    alignas(DRIVER_INFO_2W) BYTE room[sizeof(DRIVER_INFO_2W) + 5 * MAX_PATH * sizeof(WCHAR)];
    std::vector<BYTE> larger;
    BYTE* buffer = room;
    DWORD needed = 0;
    // Sizes here are in bytes, not characters. Five paths of 260 two-byte characters make 2600
    // bytes after the structure.
    if (!GetPrinterDriverW(printer, nullptr, 2, room, sizeof room, &needed)) {
        // Only a buffer that was too small is worth a second call; any other error, or a size that
        // could not even hold the structure, ends the search.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(DRIVER_INFO_2W)) return nullptr;
        try {
            larger.resize(needed);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!GetPrinterDriverW(printer, nullptr, 2, larger.data(), needed, &needed)) return nullptr;
        buffer = larger.data();
    }
    DRIVER_INFO_2W info;
    // The copy holds pointers into the buffer it came from, so `room` or `larger` must stay alive
    // until the path has been duplicated below.
    std::memcpy(&info, buffer, sizeof(info));
    if (info.pDataFile == nullptr || info.pDataFile[0] == 0) return nullptr;
    return DuplicateHeapString(std::u16string(info.pDataFile));
}

std::u16string DescribeModelFault(HANDLE printer) {
    WCHAR* path = GetDriverDataFile(printer);
    // The path may be null here when the driver names no data file; that case is passed on so that
    // it can be described as well.
    std::u16string text = DescribeModelFilesFault(path);
    if (path != nullptr) GlobalFree(path);
    return text;
}

ModelContext* OpenModelContext(HANDLE printer) {
    ModelContext* context = AllocModelContext();
    if (context == nullptr) return nullptr;
    WCHAR* path = GetDriverDataFile(printer);
    // The files must be loaded before anything below: GetModelName answers null until the main
    // reader is open. A failure here gives up the whole context, and the path block is freed on
    // both ways out.
    if (path == nullptr || LoadModelFiles(path, context->main, context->linked) != kModelOk) {
        if (path != nullptr) GlobalFree(path);
        FreeModelContext(context);
        return nullptr;
    }
    GlobalFree(path);
    WCHAR* ini = GetPresetFilePath(context);
    WCHAR* name = GetModelName(context, nullptr);
    // A missing INI path or name is not an error. The context is still returned, with `enforced`
    // and `devmode_map` left null, so users of these two fields must expect null.
    if (ini != nullptr && name != nullptr) {
        context->enforced = LoadEnforcedSettings(name, ini);
        context->devmode_map = LoadDevmodeMap(ini, kDevmodeMapNumber);
    }
    if (ini != nullptr) GlobalFree(ini);
    if (name != nullptr) GlobalFree(name);
    return context;
}

BOOL CloseModelContext(ModelContext* context) {
    if (context == nullptr) return FALSE;
    // Both releases run before their results are combined; joining the calls with && would skip
    // the second one after a failure of the first. The context is gone afterwards even when the
    // answer is FALSE.
    const ModelResult linked = ReleaseModelReader(context->linked);
    const ModelResult main = ReleaseModelReader(context->main);
    FreeModelContext(context);
    return linked == kModelOk && main == kModelOk ? TRUE : FALSE;
}

// ---- model values of items ----------------------------------------------------------------------

BOOL GetModelDefaultValue(ModelContext* context, DDMID item, ULONG_PTR* value, WORD* type,
                          ModelApiError* error) {
    // Cleared before the checks, so after a failure the caller holds 0, which
    // ReleaseModelDefaultValue turns down without freeing anything.
    if (value != nullptr) *value = 0;
    if (!Ready(context) || value == nullptr || type == nullptr) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    uint16_t t = 0;
    const ModelResult r = ReadItemDefaultFromModel(context->main, context->linked, item, &bytes, &t);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk) return FALSE;
    *type = t;
    // A string needs a block of its own because `bytes` ends with this call. Other types travel in
    // the value itself, so bytes 05 00 come back as 5 with nothing to free.
    if (t == kTypeString) {
        WCHAR* text = DuplicateHeapString(TextOfBytes(bytes));
        if (text == nullptr) {
            SetError(error, kModelApiNoMemory);
            return FALSE;
        }
        *value = reinterpret_cast<ULONG_PTR>(text);
    } else {
        *value = LowValue(bytes);
    }
    return TRUE;
}

// The type must be the one GetModelDefaultValue returned with the value: it alone decides whether
// the number is treated as a block to free. A numeric 0 gives FALSE although nothing is wrong with
// it.
BOOL ReleaseModelDefaultValue(ULONG_PTR value, WORD type) {
    if (value == 0) return FALSE;
    if (type == kTypeString) GlobalFree(reinterpret_cast<HGLOBAL>(value));
    return TRUE;
}

BOOL GetModelDefaultBlock(ModelContext* context, DDMID item, BYTE** block, DWORD* size,
                          ModelApiError* error) {
    if (block != nullptr) *block = nullptr;
    if (size != nullptr) *size = 0;
    if (!Ready(context) || block == nullptr) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    uint16_t t = 0;
    const ModelResult r = ReadItemDefaultFromModel(context->main, context->linked, item, &bytes, &t);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk) return FALSE;
    // An empty default still gets a block of one zero byte, so success always comes with a pointer
    // to free, while the size reports 0.
    auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes.empty() ? 1 : bytes.size()));
    if (copy == nullptr) {
        SetError(error, kModelApiNoMemory);
        return FALSE;
    }
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    *block = copy;
    if (size != nullptr) *size = static_cast<DWORD>(bytes.size());
    return TRUE;
}

// The record is handed out last, so on each failure the caller gets a null record and has nothing
// to release. The list kind, option count and name are filled for features alone; for other
// records the first two keep what the caller put there.
BOOL GetItemModelRecord(ModelContext* context, DDMID item, WORD* list_kind, WORD* option_count, WCHAR** name,
                        ModelRecord** record, ModelApiError* error) {
    if (record != nullptr) *record = nullptr;
    if (name != nullptr) *name = nullptr;
    if (!Ready(context) || record == nullptr) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    uint16_t kind = 0;
    ModelRecord* rec = nullptr;
    // No value is passed: the leading true asks for the item's own record instead of one of its
    // options.
    const ModelResult r = FindOptionByValue(true, context->main, context->linked, item, nullptr, &kind, &rec);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk || rec == nullptr) {
        if (r == kModelOk) SetError(error, kModelApiNotFound);
        return FALSE;
    }
    // Kinds 3 and 4 are the feature records, and the cast below is valid for these alone.
    if (rec->kind == 3 || rec->kind == 4) {
        const auto* f = static_cast<const ModelFeature*>(rec);
        if (list_kind != nullptr) *list_kind = f->list_kind;
        if (option_count != nullptr) *option_count = static_cast<WORD>(f->option_ids.size());
        if (name != nullptr && f->name) {
            *name = DuplicateHeapString(*f->name);
            if (*name == nullptr) {
                // The record has not reached the caller yet, so it must be released here or it
                // would be lost.
                ReleaseModelRecord(&rec, -1);
                SetError(error, kModelApiNoMemory);
                return FALSE;
            }
        }
    }
    *record = rec;
    return TRUE;
}

// Answers from the notes in the context when it can, otherwise reads the model once and notes the
// result. The outputs are written on success only, and the list kind only for a feature, so
// callers should preset it.
BOOL GetItemListShape(ModelContext* context, DDMID item, WORD* list_kind, WORD* option_count) {
    if (context == nullptr || list_kind == nullptr || option_count == nullptr) return FALSE;
    if (const ItemShapes::Shape* known = context->item_shapes != nullptr ? context->item_shapes->Find(item) : nullptr) {
        if (known->absent) return FALSE;
        if (known->feature) *list_kind = known->list_kind;
        *option_count = known->option_count;
        return TRUE;
    }
    ItemShapes::Shape shape;
    ModelApiError error = kModelApiNone;
    // Most items have no record in the model: that answer is noted too (the file does
    // not change while loaded); failures to read are not.
    bool found = false;
    uint16_t key_kind = 0, key_id = 0;
    GetItemModelKey(item, nullptr, &key_kind, &key_id);
    // With a context that is not ready, feature items also take the other branch, where
    // GetItemModelRecord reports a failure. That failure is then returned without being noted.
    if ((key_kind == 3 || key_kind == 4) && Ready(context)) {
        // A feature's shape is read in place: its texts are not needed for it.
        uint8_t kind_of_list = 0;
        const ModelResult r =
            ReadFeatureShape(context->main, context->linked, key_kind, key_id, &kind_of_list, nullptr,
                             &shape.option_count);
        error = ToModelApiError(r);
        found = r == kModelOk;
        shape.list_kind = kind_of_list;
        shape.feature = found;
    } else {
        ModelRecord* record = nullptr;
        found = GetItemModelRecord(context, item, &shape.list_kind, &shape.option_count, nullptr, &record, &error) !=
                FALSE;
        if (found) {
            shape.feature = record->kind == 3 || record->kind == 4;
            ReleaseItemModelRecord(record);
        }
    }
    // Only a definite "not found" may be remembered. Noting a read or memory failure would make
    // the item look absent for as long as the context lives.
    if (!found && error != kModelApiNotFound) return FALSE;
    if (found) {
        if (shape.feature) *list_kind = shape.list_kind;
        *option_count = shape.option_count;
    } else {
        // Starts from a fresh shape so that nothing a failed read may have left in it is kept
        // beside the absent mark.
        shape = ItemShapes::Shape{};
        shape.absent = true;
    }
    try {
        // Both the table and a map entry can run out of memory. The outputs are already set by
        // then, so only the note is lost, and a table created before the failure stays with the
        // context.
        if (context->item_shapes == nullptr) context->item_shapes = new ItemShapes();
        context->item_shapes->Note(item, shape);
    } catch (const std::bad_alloc&) {
        // Answered without the note: the next question reads the record again.
    }
    return found ? TRUE : FALSE;
}

BOOL ReleaseItemModelRecord(ModelRecord* record) {
    if (record == nullptr) return FALSE;
    return ReleaseModelRecord(&record, -1) == kModelOk ? TRUE : FALSE;
}

// The end of a list shows as kModelApiNotFound, so a caller can count n up from 1 until that code
// comes back, as FindPaperOption does.
BOOL GetItemOption(ModelContext* context, DDMID item, WORD n, ModelOptionEntry** entry,
                   ModelApiError* error) {
    if (entry != nullptr) *entry = nullptr;
    if (!Ready(context) || entry == nullptr) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    uint16_t kind = 0;
    ModelRecord* rec = nullptr;
    const ModelResult r = GetItemOptionEntry(context->main, context->linked, item, n, &kind, &rec);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk) return FALSE;
    *entry = static_cast<ModelOptionEntry*>(rec);
    return TRUE;
}

// Clears the caller's pointer, so a second call does no harm. An entry that is already null also
// counts as released.
BOOL ReleaseItemOption(ModelOptionEntry** entry) {
    if (entry == nullptr) return FALSE;
    if (*entry != nullptr) {
        ModelRecord* rec = *entry;
        ReleaseModelRecord(&rec, -1);
    }
    *entry = nullptr;
    return TRUE;
}

BOOL GetOptionEntryFields(const ModelOptionEntry* entry, const std::vector<uint8_t>** value,
                          const std::u16string** name, WORD* value_type, const std::vector<uint8_t>** image) {
    if (entry == nullptr) return FALSE;
    if (value != nullptr) *value = &entry->value;
    if (name != nullptr) *name = &entry->display_name;
    if (value_type != nullptr) *value_type = entry->value_type;
    // The image is optional and null stands for none. The pointers given out here lead into the
    // entry and end with ReleaseItemOption, so copy what has to live longer.
    if (image != nullptr) *image = entry->image ? &*entry->image : nullptr;
    return TRUE;
}

BOOL IsModelValueDefined(ModelContext* context, DDMID item, const ItemValueView* value) {
    if (!Ready(context)) return FALSE;
    uint16_t kind = 0;
    // Only the match is asked for, so there is no record to release. A failure to read also gives
    // FALSE and cannot be told from a value the model does not define.
    return MatchOptionByValue(false, context->main, context->linked, item, value, &kind) == kModelOk ? TRUE : FALSE;
}

ModelRecord* GetOptionTargetByValue(ModelContext* context, DDMID item, const ItemValueView* value, WORD* kind,
                                    ModelApiError* error) {
    if (kind != nullptr) *kind = 0;
    if (!Ready(context)) {
        SetError(error, kModelApiFailure);
        return nullptr;
    }
    uint16_t option_kind = 0;
    ModelRecord* option = nullptr;
    ModelResult r =
        FindOptionByValue(false, context->main, context->linked, item, value, &option_kind, &option);
    // Success without a record would leave nothing to follow to a target, so it is treated as an
    // option that was not found.
    if (r == kModelOk && option == nullptr) r = kModelNotFound;
    if (r != kModelOk) {
        SetError(error, ToModelApiError(r));
        return nullptr;
    }
    // The option is needed only to reach its target. The owner releases it on each way out below,
    // while the target goes to the caller as a separate record.
    ModelRecordPtr owner(option);
    uint16_t target_kind = 0;
    ModelRecord* target = nullptr;
    r = GetOptionTargetRecord(true, context->main, context->linked, option, &target_kind, &target);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk) return nullptr;
    if (kind != nullptr) *kind = target_kind;
    return target;
}

WCHAR* GetModelName(ModelContext* context, ModelApiError* error) {
    if (!Ready(context)) {
        SetError(error, kModelApiFailure);
        return nullptr;
    }
    ModelHeader* header = nullptr;
    const ModelResult r = ReadModelHeader(context->main, &header);
    SetError(error, ToModelApiError(r));
    if (r != kModelOk || header == nullptr) return nullptr;
    // The name lives inside the header record, so it has to be copied before the header is
    // released.
    WCHAR* name = DuplicateHeapString(header->model_name);
    ModelRecord* rec = header;
    ReleaseModelRecord(&rec, -1);
    if (name == nullptr) SetError(error, kModelApiNoMemory);
    return name;
}

WORD GetModelColorKind(ModelContext* context) {
    if (!Ready(context)) return kModelColorUnknown;
    uint8_t b = 0;
    if (ReadModelSectionElement(context->main, kSectionColorClass, 1, 0, &b) != kModelOk)
        return kModelColorUnknown;
    // Of the stated values only 2 passes as colour: 1 and, for example, 3 both answer 1, while 0
    // counts as not stated, the same as a failed read.
    if (b == 2) return 2;
    if (b == 0) return kModelColorUnknown;
    return 1;
}

WORD GetModelSection4Value(ModelContext* context) {
    if (!Ready(context)) return 0;
    // The value is narrowed to 16 bits. A context that is not ready answers 0, so 0 does not prove
    // that the model states a zero.
    return static_cast<WORD>(GetModelSectionValue(context->main, kSectionMaxCopies, 2, 0));
}

// Returns an int so that -1 for "cannot be read" stays apart from the byte values 0 to 255.
int GetModelSection7Value(ModelContext* context) {
    if (!Ready(context)) return -1;
    uint8_t b = 0;
    if (ReadModelSectionElement(context->main, kSectionByte7, 1, 0, &b) != kModelOk) return -1;
    return b;
}

// ---- paper options ------------------------------------------------------------------------------

BOOL GetPaperSizeByValue(ModelContext* context, DDMID item, const ItemValueView* value, SHORT* width,
                         SHORT* length, SHORT* second_x, SHORT* second_y, ModelApiError* error) {
    WORD kind = 0;
    ModelRecord* paper = GetOptionTargetByValue(context, item, value, &kind, error);
    if (paper == nullptr) return FALSE;
    ModelRecordPtr owner(paper);
    ModelPoint a, b;
    // The kind is tested first, so the size functions see paper records only. Both points are read
    // before any output is written, so a failure leaves the caller's sizes as they were.
    if (kind != kKindPaper || GetPaperSize(paper, &a) != kModelOk ||
        GetPaperSizePoint2(paper, &b) != kModelOk) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    if (width != nullptr) *width = a.x;
    if (length != nullptr) *length = a.y;
    if (second_x != nullptr) *second_x = b.x;
    if (second_y != nullptr) *second_y = b.y;
    SetError(error, kModelApiNone);
    return TRUE;
}

BOOL GetDefaultPaperSize(ModelContext* context, DDMID item, SHORT* width, SHORT* length,
                         ModelApiError* error) {
    if (!Ready(context)) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    uint16_t t = 0;
    const ModelResult r = ReadItemDefaultFromModel(context->main, context->linked, item, &bytes, &t);
    if (r != kModelOk) {
        SetError(error, ToModelApiError(r));
        return FALSE;
    }
    // The view only points at `bytes`, which must stay unchanged until the lookup is done. The
    // item's default is used here as the value of the option to look for.
    const ItemValueView view{bytes.data(), bytes.size()};
    return GetPaperSizeByValue(context, item, &view, width, length, nullptr, nullptr, error);
}

WCHAR* GetDefaultPaperName(ModelContext* context, DDMID item, ModelApiError* error) {
    if (!Ready(context)) {
        SetError(error, kModelApiFailure);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint16_t t = 0;
    const ModelResult r = ReadItemDefaultFromModel(context->main, context->linked, item, &bytes, &t);
    if (r != kModelOk) {
        SetError(error, ToModelApiError(r));
        return nullptr;
    }
    const ItemValueView view{bytes.data(), bytes.size()};
    WORD kind = 0;
    ModelRecord* paper = GetOptionTargetByValue(context, item, &view, &kind, error);
    if (paper == nullptr) return nullptr;
    ModelRecordPtr owner(paper);
    // The name belongs to the paper record, which `owner` releases on return, hence the copy.
    const std::u16string* name = GetModelRecordName(paper);
    if (name == nullptr) {
        SetError(error, kModelApiNotFound);
        return nullptr;
    }
    WCHAR* copy = DuplicateHeapString(*name);
    SetError(error, copy != nullptr ? kModelApiNone : kModelApiNoMemory);
    return copy;
}

BOOL PaperSizesMatch(LONG width1, LONG length1, LONG width2, LONG length2) {
    constexpr LONG kTolerance = 10;  // 1 mm in 0.1 mm
    const bool portrait = width1 < length1 && width2 < length2;
    const bool landscape = width1 > length1 && width2 > length2;
    // The limit is inclusive: a difference of 10 matches and 11 does not. The larger value comes
    // first in the subtraction, so the difference is never negative.
    auto near = [](LONG a, LONG b) { return (a > b ? a - b : b - a) <= kTolerance; };
    if (portrait || landscape) return near(width1, width2) && near(length1, length2) ? TRUE : FALSE;
    // Reached when the orientations differ or a side is square. 2100 x 2970 against 2970 x 2100
    // compares 2100 with 2100 and 2970 with 2970 and matches. Two equal squares match as well,
    // since crossing their sides changes nothing.
    return near(width1, length2) && near(length1, width2) ? TRUE : FALSE;
}

// Walks the item's options in order and returns the first paper that fits the key by id, size or
// name. `result` is reset before `key` is read, so the two must be different objects. A name left
// from an earlier search must be freed first, because the reset drops its pointer.
BOOL FindPaperOption(ModelContext* context, DDMID item, int mode, const PaperOptionKey* key,
                     PaperOptionKey* result, ModelApiError* error) {
    if (!Ready(context) || key == nullptr || result == nullptr || mode < kPaperMatchId ||
        mode > kPaperMatchName || (mode == kPaperMatchName && key->name == nullptr)) {
        SetError(error, kModelApiFailure);
        return FALSE;
    }
    *result = PaperOptionKey();
    // Starts at 1 because 0 is the item's own record. The walk ends at a match or when
    // GetItemOption fails, and running past the last option is reported as not found.
    for (WORD n = 1;; ++n) {
        ModelOptionEntry* entry = nullptr;
        ModelApiError e = kModelApiNone;
        if (!GetItemOption(context, item, n, &entry, &e)) {
            SetError(error, e == kModelApiNotFound ? kModelApiNotFound : e);
            return FALSE;
        }
        const ItemValueView view{entry->value.data(), entry->value.size()};
        WORD kind = 0;
        ModelRecord* paper = GetOptionTargetByValue(context, item, &view, &kind, nullptr);
        // The view points into the entry's value, so the entry may go only after the target
        // lookup.
        ReleaseItemOption(&entry);
        // An option without a readable target is passed over and does not end the search, which is
        // why its error was not asked for.
        if (paper == nullptr) continue;
        ModelRecordPtr owner(paper);
        ModelPoint size;
        const std::u16string* name = GetModelRecordName(paper);
        if (kind != kKindPaper || GetPaperSize(paper, &size) != kModelOk) continue;
        bool match = false;
        if (mode == kPaperMatchId)
            match = paper->id == key->paper_id;
        else if (mode == kPaperMatchSize)
            match = PaperSizesMatch(size.x, size.y, key->width, key->length) != FALSE;
        else
            match = name != nullptr && lstrcmpiW(name->c_str(), key->name) == 0;
        // A paper without a name can still match by id or size, but never by name. The name
        // comparison ignores case.
        if (!match) continue;
        result->paper_id = paper->id;
        result->width = static_cast<WORD>(size.x);
        result->length = static_cast<WORD>(size.y);
        // A nameless paper gets an empty string, so a null name here means only that memory ran
        // out.
        result->name = DuplicateHeapString(name != nullptr ? *name : std::u16string());
        if (result->name == nullptr) {
            SetError(error, kModelApiNoMemory);
            return FALSE;
        }
        SetError(error, kModelApiNone);
        return TRUE;
    }
}

// Frees the name alone and clears it, so a repeated call is harmless; the id and the sizes stay
// readable.
void FreePaperOptionName(PaperOptionKey* result) {
    if (result == nullptr || result->name == nullptr) return;
    GlobalFree(result->name);
    result->name = nullptr;
}

// ---- option lists -------------------------------------------------------------------------------

OptionList* AllocOptionList(DDMID item, int32_t count) {
    auto* list = new (std::nothrow) OptionList();
    if (list == nullptr) return nullptr;
    list->item = item;
    // Zero and negative counts are both stored as -1, the mark for "no entries", and the entry
    // array then stays null.
    list->count = count > 0 ? count : -1;
    if (count > 0) {
        list->entries = new (std::nothrow) OptionListEntry[static_cast<size_t>(count)]();
        if (list->entries == nullptr) {
            delete list;
            return nullptr;
        }
    }
    return list;
}

WORD GetOptionListKind(const OptionList* list) {
    return list != nullptr ? list->kind : 0;
}

// Set the kind with care once entries are filled: FreeOptionList looks at it to decide whether
// string values are blocks to free.
BOOL SetOptionListKind(OptionList* list, WORD kind) {
    if (list == nullptr) return FALSE;
    list->kind = kind;
    return TRUE;
}

int32_t GetOptionListCount(const OptionList* list) {
    return list != nullptr ? list->count : -1;
}

BOOL FreeOptionList(OptionList* list) {
    if (list == nullptr) return FALSE;
    if (list->title != nullptr) GlobalFree(list->title);
    if (list->entries != nullptr) {
        // The loop trusts `count`, so it must remain the number the array was allocated with.
        for (int32_t i = 0; i < list->count; ++i) {
            OptionListEntry& e = list->entries[i];
            if (e.text != nullptr) GlobalFree(e.text);
            // The entry's palette was made for its icon alone: it goes with the entry.
            if (e.palette != nullptr) DeleteObject(e.palette);
            if (e.icon != nullptr) DestroyIcon(e.icon);
            // The kind and type at the time of freeing count, not those at filling. A string value
            // and the entry's text must be separate blocks, since both are freed here.
            if (list->value_type == kTypeString && list->kind != kListFreeText && e.value != 0)
                GlobalFree(reinterpret_cast<HGLOBAL>(e.value));
        }
        delete[] list->entries;
    }
    delete list;
    return TRUE;
}

// The caller owns the palette and deletes it with DeleteObject; for a list entry FreeOptionList
// does so.
HPALETTE CreateImagePalette(const BITMAPINFOHEADER* header) {
    constexpr int kMaxIndexedBits = 8;  // more bits per pixel without a colour count: no table
    if (header == nullptr || header->biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    DWORD count = header->biClrUsed;
    if (count == 0) {
        if (header->biBitCount == 0 || header->biBitCount > kMaxIndexedBits) return nullptr;
        // 4 bits per pixel give 16 colours and 8 bits give 256. A stated colour count takes
        // precedence, so a 24-bit image that states 16 colours also gets a palette, while one
        // without a count gets none.
        count = 1u << header->biBitCount;
    }
    if (count > 256) return nullptr;
    const auto* table =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
    std::vector<BYTE> block;
    try {
        // LOGPALETTE already contains one entry, so this leaves room for one more than needed.
        block.resize(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    for (DWORD i = 0; i < count; ++i) {
        // The channels are copied by name because the two structures order them differently:
        // RGBQUAD starts with blue, PALETTEENTRY with red.
        palette->palPalEntry[i].peRed = table[i].rgbRed;
        palette->palPalEntry[i].peGreen = table[i].rgbGreen;
        palette->palPalEntry[i].peBlue = table[i].rgbBlue;
        palette->palPalEntry[i].peFlags = 0;
    }
    return CreatePalette(palette);
}

// ---- services for the item handlers -------------------------------------------------------------

WCHAR* FormatTypedValue(ItemValueType type, ULONG_PTR value, WCHAR* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return nullptr;
    // Numbers use the low 32 bits only; the string branch must take the full value, since it is a
    // pointer.
    const uint32_t low = static_cast<uint32_t>(value);
    if (type == kTypeString) {
        const auto* text = reinterpret_cast<const WCHAR*>(value);
        size_t i = 0;
        if (text != nullptr)
            for (; i + 1 < capacity && text[i] != 0; ++i) buffer[i] = text[i];
        // The loop keeps one place free for this terminator. With a capacity of 4, "Letter"
        // becomes "Let"; a null string gives an empty text.
        buffer[i] = 0;
        return buffer;
    }
    WCHAR number[kNumberTextChars] = {};
    switch (type) {
        case kTypeOnOff:
        case kTypeLogFontField:
            wsprintfW(number, u"%d", static_cast<int32_t>(low));
            break;
        case kTypeInt16:
            // The narrowing gives the number its meaning: low bits 0xFFFF print as -1 here, as
            // 65535 for the unsigned 16-bit type and as 255 for a byte.
            wsprintfW(number, u"%d", static_cast<int>(static_cast<int16_t>(low)));
            break;
        case kTypeUInt16:
            wsprintfW(number, u"%d", static_cast<int>(static_cast<uint16_t>(low)));
            break;
        case kTypeByte:
            wsprintfW(number, u"%d", static_cast<int>(static_cast<uint8_t>(low)));
            break;
        case kTypeInt32:
        case kTypeUInt32:
            wsprintfW(number, u"%ld", static_cast<int32_t>(low));
            break;
        default:
            return nullptr;
    }
    size_t length = 0;
    while (number[length] != 0) ++length;
    // The terminator counts too: "-12" needs a capacity of 4. With less room the buffer is left
    // untouched.
    if (length + 1 > capacity) return nullptr;
    for (size_t i = 0; i <= length; ++i) buffer[i] = number[i];
    return buffer;
}

// `value` and possibly `text` end up pointing into the answer itself, so it must stay where it is
// while they are used; a plain copy of it would still point at the old one. The caller fills in
// `module` and `entry_index` beforehand when a string is to be loaded.
BOOL SetHandlerListEntry(UINT string_base, const WCHAR* text, ULONG_PTR value, WORD value_type,
                         HandlerListAnswer* answer) {
    if (answer == nullptr) return FALSE;
    const int kHandlerTextChars = static_cast<int>(std::size(answer->text_storage));
    answer->value_storage = value;
    answer->value = &answer->value_storage;
    answer->value_type = value_type;
    if (string_base != 0) {
        // Texts of a list have consecutive string ids: base 500 with entry index 3 loads string
        // 503. If none can be loaded the answer is FALSE, although the value fields are already
        // set.
        const UINT id = string_base + static_cast<UINT>(answer->entry_index);
        if (LoadStringW(answer->module, id, answer->text_storage, kHandlerTextChars) <= 0) return FALSE;
        answer->text = answer->text_storage;
    } else if (text != nullptr) {
        answer->text = text;
    }
    return TRUE;
}

ConflictEntry* AllocConflictList() {
    // No constructor runs here; the zero fill gives the entries the same contents as their default
    // values. The block is released with GlobalFree, not delete.
    return static_cast<ConflictEntry*>(GlobalAlloc(GPTR, sizeof(ConflictEntry) * kConflictListEntries));
}

}  // namespace kelv::settings
