// DEVMODE merge. A caller's DEVMODE is read only through a bounded copy of its declared
// bytes (dmSize + dmDriverExtra), so a short or lying DEVMODE never makes the merge read
// past what the caller handed over; a field outside the declared bytes counts as absent.
#include "settings/devmode/devmode_merge.h"

#include <cstring>
#include <memory>

#include "settings/constraints/constraint_engine.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/form_resolution.h"
#include "settings/services/trace_log.h"
#include "win/windows.h"

namespace kelv::settings {
namespace {

// Pairs a dmFields bit with the item that MergeCopy copies for it, in copy order. Paper and
// resolution bits are absent because each of those groups spans several fields; MergeFixups merges
// them as a unit.
constexpr MergeFieldRow kMergeFields[] = {
    {DM_ORIENTATION, 7},    // 0x1
    {DM_SCALE, 11},         // 0x10
    {DM_COPIES, 12},        // 0x100
    {DM_DEFAULTSOURCE, 13}, // 0x200
    {DM_DUPLEX, 16},        // 0x1000
    {DM_TTOPTION, 17},      // 0x4000
    {DM_COLLATE, 18},       // 0x8000
    {DM_ICMINTENT, 23},     // 0x1000000
    {DM_MEDIATYPE, 24},     // 0x2000000
    {DM_DITHERTYPE, 25},    // 0x4000000
};
static_assert(std::size(kMergeFields) == 10);

// ValidateMergedField runs the item validator only for ids listed here. An id outside the list,
// such as 24 or 25 from the merge table, passes once its dmSize test is met.
constexpr DDMID kValidatedPublicItems[] = {12, 13, 16, 7, 17, 22, 15, 11, 18, 23};

// One bit of a group is enough to start that group's merge in MergeFixups.
constexpr DWORD kPaperFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;  // 0x1000E
constexpr DWORD kResolutionFields = DM_PRINTQUALITY | DM_YRESOLUTION;                        // 0x2400
static_assert(kPaperFields == 0x1000E && kResolutionFields == 0x2400);

// The copy comes from AllocDevmodeBuffer, so it has to go back through FreeDevmodeBuffer, not
// delete.
struct BufferFree {
    void operator()(DriverDevmode* d) const { FreeDevmodeBuffer(d); }
};
using DevmodeCopy = std::unique_ptr<DriverDevmode, BufferFree>;

bool ReadFields(DriverDevmode* devmode, PrinterData* printer_data, DWORD* fields) {
    LONG value = 0;
    if (!ReadItemNumber(kItemFields, devmode, printer_data, &value)) return false;
    *fields = static_cast<DWORD>(value);
    return true;
}

// Adds bits and keeps those already set: a target with 0x1 that receives kResolutionFields ends
// with 0x2401.
bool AddTargetFields(DriverDevmode* target, PrinterData* printer_data, DWORD bits) {
    DWORD fields = 0;
    return ReadFields(target, printer_data, &fields) &&
           WriteItemNumber(kItemFields, target, printer_data, static_cast<LONG>(fields | bits));
}

// Copies one item from the input to the target with its own type and size.
bool CopyItem(DDMID id, DriverDevmode* input, DriverDevmode* target, PrinterData* printer_data) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, input, printer_data, &type, &size, slot) != kItemDone) return false;
    return PutItemValue(id, target, printer_data, size, type, slot) != FALSE;
}

// Runs after the merged values are in the target, so that enforced settings have the last word
// over what the caller asked for. It can turn a good result into FALSE but never a bad one into
// TRUE.
BOOL ApplyEnforced(ModelContext* context, DriverDevmode* target, PrinterData* printer_data, BOOL result) {
    if (context != nullptr && context->enforced != nullptr &&
        !ApplyEnforcedSettings(context->enforced, target, printer_data, kApplyLocks))
        return FALSE;
    return result;
}

// The merge proper over the bounded copy `input` of `declared` bytes.
BOOL MergeCopy(ModelContext* context, DriverDevmode* target, DriverDevmode* input, size_t declared,
               PrinterData* printer_data, HANDLE printer, WORD operation, BOOL use_map) {
    LONG dm_size = 0;
    // An input too small to merge is not an error: the target keeps its values, the enforced
    // settings are still applied and the merge succeeds.
    if (!ReadItemNumber(kItemDevmodeSize, input, printer_data, &dm_size) || dm_size < kMergeMinimumSize ||
        declared < kMergeMinimumSize)
        return ApplyEnforced(context, target, printer_data, TRUE);

    const BOOL own = IsOwnDevmode(context, input, printer_data);
    // The private part is taken as one block and only from the driver's own DEVMODE. For any other
    // input this step is skipped and just the public fields below are considered.
    if (own && !CopyPrivatePart(target, input)) return FALSE;

    DWORD input_fields = 0;
    DWORD target_fields = 0;
    if (!ReadFields(input, printer_data, &input_fields) || !ReadFields(target, printer_data, &target_fields))
        return FALSE;
    // With the map in use, the field bits are recomputed from the input's bits and its collate
    // value. The mapped set replaces input_fields for both the loop and MergeFixups, so this must
    // come before them. A missing context or any answer but 1 fails the merge.
    if (use_map) {
        LONG collate = 0;
        DWORD mapped = 0;
        if (!ReadItemNumber(18, input, printer_data, &collate) || context == nullptr ||
            ComputeDevmodeFields(context->devmode_map, input_fields, collate, &mapped) != 1)
            return FALSE;
        input_fields = mapped;
    }

    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The default value of the dmFields item serves as the set of fields that may be merged; bits
    // outside it are ignored even when the caller sets them.
    if (GetItemDefault(context, kItemFields, &type, &size, slot, printer_data) != kDefaultProduced)
        return FALSE;
    DWORD supported = GetTypedValueAsUInt(type, slot);
    if (own) {
        LONG scale_allowed = 0;
        if (!ReadItemNumber(kItemScaleSwitch, input, printer_data, &scale_allowed)) return FALSE;
        // Clearing the bit here keeps the scale row out of the loop and out of the mask
        // MergeFixups builds. The switch is read from the input, which for its own DEVMODE carries
        // the private part.
        if (scale_allowed == 0) supported &= ~static_cast<DWORD>(DM_SCALE);
    }

    // A field that fails one of the four tests is skipped and the target keeps its value; only a
    // failed copy ends the merge. For example, input bits 0x101 with supported 0x1 can copy
    // orientation, while the copies row is passed over.
    for (const MergeFieldRow& row : kMergeFields) {
        if ((row.field & supported) == 0 || (row.field & input_fields) == 0) continue;
        if (!ItemInsideDeclaredSize(row.item, declared)) continue;  // not in what the caller gave
        if (ValidateMergedField(context, input, printer_data, row.item, operation) != 1) continue;
        if (!CopyItem(row.item, input, target, printer_data)) return FALSE;
        target_fields |= row.field;
    }
    // The collected bits must be stored before MergeFixups, because AddTargetFields reads dmFields
    // back from the target and adds to it. Storing them afterwards would wipe the resolution bits
    // set there.
    if (!WriteItemNumber(kItemFields, target, printer_data, static_cast<LONG>(target_fields))) return FALSE;

    const BOOL fixed =
        MergeFixups(context, target, input, printer_data, printer, supported, input_fields, operation, use_map);
    return ApplyEnforced(context, target, printer_data, fixed);
}

}  // namespace

std::span<const MergeFieldRow> MergeFieldTable() { return kMergeFields; }

// Declared size is tested first because the last two identity items are read from the private
// part. One item that fails validation makes the DEVMODE foreign, and MergeCopy then leaves the
// target's private part alone.
BOOL IsOwnDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data) {
    // dmSpecVersion, dmSize, dmDriverExtra, private version, model name.
    constexpr DDMID kIdentityItems[] = {2, 4, 5, 257, 259};
    if (devmode == nullptr) return FALSE;
    // The private part is trusted only when the DEVMODE declares all of it.
    if (DeclaredDevmodeSize(devmode) < kDevmodeBaseBytes) return FALSE;
    for (DDMID id : kIdentityItems) {
        if (!ValidateItemValue(context, id, devmode, printer_data, kItemOpValidate)) return FALSE;
    }
    return TRUE;
}

BOOL CopyPrivatePart(DriverDevmode* target, DriverDevmode* input) {
    if (target == nullptr || input == nullptr) return FALSE;
    // The memcpy below reads the whole private part of the input, so the input must declare all of
    // it.
    if (DeclaredDevmodeSize(input) < kDevmodeBaseBytes) return FALSE;
    LONG input_revision = 0;
    LONG target_revision = 0;
    // Both revisions have to be read before the block copy, which overwrites the target's own.
    if (!ReadItemNumber(kItemPrivateRevision, input, nullptr, &input_revision) ||
        !ReadItemNumber(kItemPrivateRevision, target, nullptr, &target_revision))
        return FALSE;
    std::memcpy(&target->priv, &input->priv, kDevmodePrivateBytes);
    // The target keeps its revision number: with input 3 and target 5, the copy brings in 3 and
    // this puts 5 back. If the write fails, the target already holds the input's private data.
    if (input_revision != target_revision &&
        !WriteItemNumber(kItemPrivateRevision, target, nullptr, target_revision))
        return FALSE;
    return TRUE;
}

int ValidateMergedField(ModelContext* context, DriverDevmode* input, PrinterData* printer_data, DDMID item,
                        WORD operation) {
    // These items need a dmSize of at least 212. The declared-size test in MergeCopy also counts
    // dmDriverExtra, so a DEVMODE with dmSize 188 and 1384 extra bytes would pass it, although the
    // bytes at these offsets would then belong to the extra part.
    if (item >= 22 && item <= 25) {
        LONG dm_size = 0;
        if (ReadItemNumber(kItemDevmodeSize, input, printer_data, &dm_size) && dm_size <= 211) return 0;
    }
    for (DDMID id : kValidatedPublicItems) {
        if (id == item) return ValidateItemValue(context, item, input, printer_data, operation) ? 1 : 0;
    }
    return 1;
}

// Strict mode takes the input's resolution pair only if the model defines it; lenient mode takes
// the print quality and uses it for both directions. Where the value is not usable, the function
// returns TRUE early, so neither the target's resolution nor its field bits change.
BOOL MergeResolution(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                     PrinterData* printer_data, WORD operation) {
    if (target == nullptr || input == nullptr) return FALSE;
    if (operation == kMergeStrict) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(kItemResolutionPair, input, printer_data, &type, &size, slot) != kItemDone)
            return FALSE;
        const ItemValueView view{slot, static_cast<size_t>(size)};
        if (!IsModelValueDefined(context, kItemResolutionPair, &view)) return TRUE;
        if (!PutItemValue(kItemResolutionPair, target, printer_data, size, type, slot)) return FALSE;
    } else if (operation == kMergeLenient) {
        LONG quality = 0;
        if (!ReadItemNumber(kItemPrintQuality, input, printer_data, &quality)) return FALSE;
        // Negative print qualities are the Windows DMRES_ codes, such as -4 for high, not dots per
        // inch, so they are not written as a resolution. A quality of 600 sets both target fields
        // to 600 and adds 0x2400 to dmFields.
        if (quality <= 0) return TRUE;
        if (!WriteItemNumber(kItemPrintQuality, target, printer_data, quality) ||
            !WriteItemNumber(kItemYResolution, target, printer_data, quality))
            return FALSE;
    } else {
        return FALSE;
    }
    return AddTargetFields(target, printer_data, kResolutionFields) ? TRUE : FALSE;
}

BOOL MergeFixups(ModelContext* context, DriverDevmode* target, DriverDevmode* input, PrinterData* printer_data,
                 HANDLE printer, DWORD supported, DWORD input_fields, WORD operation, BOOL use_map) {
    // Looks at the target after the field loop, so it sees a source merged from the caller as well
    // as one that was there before.
    LONG source = 0;
    if (!ReadItemNumber(kItemDefaultSource, target, printer_data, &source)) return FALSE;
    // A source below 1 is replaced from the target's own paper source item: 258 gives 7, and every
    // other value gives 15.
    if (source < 1) {
        LONG paper_source = 0;
        if (!ReadItemNumber(kItemPaperSource, target, printer_data, &paper_source)) return FALSE;
        if (!WriteItemNumber(kItemDefaultSource, target, printer_data, paper_source == 258 ? 7 : 15))
            return FALSE;
    }
    // Paper, resolution and media type are handled only when the bit is both supported and set in
    // the input, the same rule as in the field loop.
    const DWORD fields = supported & input_fields;
    if ((fields & kPaperFields) != 0 &&
        !MergePaperAndForm(context, target, input, printer_data, printer, fields))
        return FALSE;
    if ((fields & kResolutionFields) != 0) {
        WORD op = operation;
        uint16_t windows_value = 0;
        uint16_t merge_value = 0;
        // A map whose resolution entry has 1 for both values forces the lenient merge even for a
        // strict request. This depends on the context having a map, not on use_map.
        if (context != nullptr && context->devmode_map != nullptr &&
            GetDmeWindowsValue(context->devmode_map, kDmeResolution, &windows_value) == 1 &&
            GetDmeMergeValue(context->devmode_map, kDmeResolution, &merge_value) == 1 && windows_value == 1 &&
            merge_value == 1)
            op = kMergeLenient;
        if (!MergeResolution(context, target, input, printer_data, op)) return FALSE;
    }
    if (!SyncTrueTypeOption(target, printer_data, 17)) return FALSE;
    if (use_map && !SyncColorModeFromDevmode(context, target, printer_data, input)) return FALSE;
    // These steps work on the target as the earlier merges left it, so they belong after the field
    // loop and the paper and resolution steps. The chain stops at the first failure, with the
    // changes made so far left in the target.
    if (!SyncDevmodeColor(target, printer_data) || !UpdateScaleFlag(target) ||
        !UpdateCollateFlag(context, target, printer_data) ||
        !CopyPaperSourceItem(target, printer_data, 15, kItemDefaultSource, kItemPaperSource) ||
        !SyncIcmMethod(target, printer_data))
        return FALSE;
    if (use_map && (fields & DM_MEDIATYPE) != 0) return SyncMediaTypeFromDevmode(context, target, printer_data);
    return TRUE;
}

BOOL MergeDevmode(ModelContext* context, DriverDevmode* target, DriverDevmode* input, PrinterData* printer_data,
                  HANDLE printer, WORD operation, BOOL use_map) {
    if (target == nullptr || printer_data == nullptr) return FALSE;
    // No input means nothing to merge: the target stays as it is and enforced settings are not
    // applied on this path.
    if (input == nullptr) return TRUE;
    size_t declared = 0;
    // From here on the caller's buffer is not used; the merge reads the copy, which is freed on
    // every return.
    DevmodeCopy copy(CopyInputDevmode(input, &declared));
    if (copy == nullptr) return FALSE;
    return MergeCopy(context, target, copy.get(), declared, printer_data, printer, operation, use_map);
}

BOOL MergeInputDevmode(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                       PrinterData* printer_data, HANDLE printer, WORD operation) {
    return MergeDevmode(context, target, input, printer_data, printer, operation, FALSE);
}

// Does more than trace: it can also turn on the public value map, which MergeInputDevmode never
// does, so the two may give different results for the same input.
BOOL MergeInputDevmodeTraced(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                             PrinterData* printer_data, HANDLE printer, WORD operation) {
    if (target == nullptr || printer_data == nullptr) return FALSE;
    if (input == nullptr) return MergeDevmode(context, target, input, printer_data, printer, operation, FALSE);
    size_t declared = 0;
    // The copy is made here, not in MergeDevmode, because the dumps must stay within the declared
    // bytes and the mapping below needs a buffer it may change.
    DevmodeCopy copy(CopyInputDevmode(input, &declared));
    if (copy == nullptr) return FALSE;
    constexpr DDMID kTracedPrivate[] = {270, 388, 453};
    TraceDevmodeDump(u"\nInput DEVMODE(Public)", &copy->dm);
    TraceDmFields(u"\nInput DEVMODE(dmFields)", &copy->dm);
    // Private items only from a DEVMODE that declares them; the dump masks secret items.
    for (size_t i = 0; i < std::size(kTracedPrivate); ++i) {
        if (ItemInsideDeclaredSize(kTracedPrivate[i], declared))
            TracePrivateItem(i == 0 ? u"\nInput DEVMODE(Private)" : u"Input DEVMODE(Private)", copy.get(),
                             kTracedPrivate[i]);
    }
    BOOL use_map = FALSE;
    if (context != nullptr && context->devmode_map != nullptr) {
        LONG on = 0;
        // The switch is read from the target, so the caller's DEVMODE cannot turn the map on. A
        // failed read counts as off.
        use_map = ReadItemNumber(kItemPublicMapSwitch, target, printer_data, &on) && on != 0;
        // Converts the public values inside the copy before MergeCopy reads them; the caller's
        // DEVMODE keeps its original values.
        if (use_map && MapPublicValuesToDriver(context->devmode_map, copy.get()) != 1) return FALSE;
    }
    // Calls MergeCopy directly, since MergeDevmode would make a fresh copy from the caller and
    // lose the mapped values.
    const BOOL result =
        MergeCopy(context, target, copy.get(), declared, printer_data, printer, operation, use_map);
    TraceDevmodeDump(u"\nOutput DEVMODE(Public)", &target->dm);
    TraceDmFields(u"\nOutput DEVMODE(dmFields)", &target->dm);
    // No declared-size test is needed here, as the target is a full driver DEVMODE. The output is
    // traced even when the merge failed.
    for (size_t i = 0; i < std::size(kTracedPrivate); ++i)
        TracePrivateItem(i == 0 ? u"\nOutput DEVMODE(Private)" : u"Output DEVMODE(Private)", target,
                         kTracedPrivate[i]);
    return result;
}

// ---- default conflicts ---------------------------------------------------------------------------

namespace {

}  // namespace

// The item's list kind and count, as the first part of building its option list
// does; false for an item without a list.
bool GetListKindAndCount(ModelContext* context, const ItemRegistryRow& row, DriverDevmode* devmode,
                         PrinterData* printer_data, WORD* kind, LONG* count) {
    const ItemHandlerRecord* record = row.record();
    // A handler that supports the list-kind operation decides the answer, and its 0 means no list.
    // Other items take their shape from GetItemListShape. In both cases a count of zero or less
    // answers false.
    if (record != nullptr && record->handler != nullptr && (record->mask & kMaskListKind) != 0) {
        auto build = std::make_unique<OptionListBuild>();
        build->context = context;
        build->devmode = devmode;
        build->printer_data = printer_data;
        if (record->handler(context, kItemOpListKind, row.id, build.get()) == 0) return false;
        *kind = build->list_kind;
        *count = build->count;
    } else {
        WORD option_count = 0;
        if (!GetItemListShape(context, row.id, kind, &option_count)) return false;
        *count = option_count;
    }
    return *count > 0;
}

namespace {

// Clears the caller's pointer after freeing, so a list from an earlier conflict is neither reused
// nor freed twice.
void DropInvolved(WORD** involved) {
    if (involved != nullptr && *involved != nullptr) {
        GlobalFree(*involved);
        *involved = nullptr;
    }
}

}  // namespace

// Meant for repeated calls with the same conflicts and last_item, which carry state between them.
// If item 13 keeps conflicting, the first call stores it in last_item, the second lists it, and
// both return kDefaultConflictMet. The third passes over it and scans on; with no new conflict it
// ends in kDefaultCheckFailed. On kDefaultConflictMet a non-null involved receives the list, to be
// released with GlobalFree.
int CheckDefaultConflicts(HINSTANCE resources, HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                          PrinterData* printer_data, WORD** involved, HWND owner, ConflictEntry* conflicts,
                          DDMID* last_item) {
    if (conflicts == nullptr || last_item == nullptr || devmode == nullptr) return kDefaultCheckFailed;
    // Only the flags are reset. The item ids stay from earlier calls, so a flag means that a
    // listed item conflicted again, or was added, in this scan.
    for (int i = 0; i < kConflictListEntries; ++i) conflicts[i].flag = 0;
    ConstraintResult* result = AllocConstraintResult();
    if (result == nullptr) return kDefaultCheckFailed;
    struct ResultFree {
        void operator()(ConstraintResult* r) const { FreeConstraintResult(r); }
    };
    std::unique_ptr<ConstraintResult, ResultFree> owned(result);

    for (uint16_t group = 0; group < kRegistryGroupCount; ++group) {
        const ItemRegistryRow* rows = nullptr;
        size_t row_count = 0;
        uint16_t block = 0;
        if (!GetItemRegistryGroup(group, &rows, &row_count, &block)) continue;
        for (size_t r = 0; r < row_count; ++r) {
            const DDMID id = rows[r].id;
            WORD kind = 0;
            LONG count = 0;
            if (!GetListKindAndCount(context, rows[r], devmode, printer_data, &kind, &count)) continue;
            WORD type = 0;
            LONG size = 0;
            uint8_t slot[kValueSlotBytes] = {};
            if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone)
                return kDefaultCheckFailed;
            // Ranges and free text have no fixed options to check, so they are passed over. An
            // item that reports a positive count but no list kind is an error.
            if (kind == kListRange || kind == kListFreeText) continue;
            if (kind == kListNone) return kDefaultCheckFailed;
            // One result object serves all items, so the code of the previous item must be cleared
            // before each check.
            ResetConstraintResult(result);
            WORD* found = nullptr;
            // The check may allocate found, even when it fails or reports no conflict. Each path
            // below has to free it or hand it to the caller.
            if (CheckConstraints(1, printer, context, devmode, printer_data, nullptr, id, type, slot, result,
                                 &found, 0) != kConstraintDone) {
                if (found != nullptr) GlobalFree(found);
                return kDefaultCheckFailed;
            }
            if (result->code == 0) {
                if (found != nullptr) GlobalFree(found);
                continue;
            }
            // The older list goes first, then found changes owner. A caller that passes no
            // involved gets nothing, and the list is freed here.
            DropInvolved(involved);
            if (involved != nullptr)
                *involved = found;
            else if (found != nullptr)
                GlobalFree(found);
            int listed = -1;
            // Item 0 marks a free entry, so an id of 0 must not match one.
            for (int i = 0; i < kConflictListEntries; ++i)
                if (conflicts[i].item == id && id != 0) listed = i;
            // An already listed item no longer stops the scan, which lets conflicts in later items
            // be reached. Its flag still makes the final loop report failure.
            if (listed >= 0) {
                conflicts[listed].flag = 1;
                DropInvolved(involved);
                continue;
            }
            // An item enters the list only when it is also the last one reported, that is, when it
            // still conflicts after the caller had a chance to resolve it. A full list ends the
            // check as failed.
            if (id == *last_item) {
                int free_entry = -1;
                for (int i = 0; i < kConflictListEntries && free_entry < 0; ++i)
                    if (conflicts[i].item == 0) free_entry = i;
                if (free_entry < 0) return kDefaultCheckFailed;
                conflicts[free_entry].item = id;
                conflicts[free_entry].flag = 1;
            }
            *last_item = id;
            return kDefaultConflictMet;
        }
    }
    // Reached only when the scan met no new conflict. The first flagged entry is shown and ends
    // the function, so at most one message box appears per call.
    for (int i = 0; i < kConflictListEntries; ++i) {
        if (conflicts[i].flag == 0) continue;
        WCHAR detail[109] = {};
        // If the string cannot be loaded, the box is left out but the check still fails.
        if (LoadStringW(resources, 389, detail, 109) > 0) {
            WCHAR text[160] = {};
            // The text fits its buffer: 10 characters of prefix, up to 8 hex digits, up to 108 of
            // detail and the terminator make 127 of 160.
            wsprintfW(text, u"DDMID = 0x%0x%s", static_cast<unsigned>(conflicts[i].item), detail);
            MessageBoxW(owner, text, u"Default Set Err", MB_ICONERROR);
        }
        return kDefaultCheckFailed;
    }
    return kDefaultsAgree;
}

}  // namespace kelv::settings
