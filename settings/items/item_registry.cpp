// The item registry table: 13 registry groups written as the identifier spans the
// layout documents, expanded at compile time into 1056 rows, each bound to the
// handler record of its item (most items have none: the model decides for them).
#include <array>

#include "settings/items/item_registry_internal.h"

namespace kelv::settings {
namespace {

using namespace detail;

// ---- handler records ---------------------------------------------------------------------------

constexpr uint16_t kValidateBoth = kMaskValidate | kMaskMergeCheck;  // 2, 16
constexpr uint16_t kListBoth = kMaskListKind | kMaskListEntry;       // 4, 8

constexpr ItemDefaultValue kPrinterDataSize{kDefaultPresent, kTypeUInt16, -1, 6148, nullptr};
// Present in the record of items 439 and 463, but their mask is 0: never consulted.
constexpr ItemDefaultValue kUnconsultedByte{0, kTypeByte, -1, 0, nullptr};

constexpr ItemHandlerRecord kHeaderWordRecord{nullptr, HandleHeaderWord, kMaskAll};  // 2-5, 257, 258 ...
constexpr ItemHandlerRecord kDeviceNameRecord{nullptr, HandleDeviceName, kMaskAll};
constexpr ItemHandlerRecord kFieldsRecord{nullptr, HandleDevmodeFields, kMaskAll};
constexpr ItemHandlerRecord kChoiceValidatedRecord{nullptr, HandlePublicChoice,
                                                   kValidateBoth};  // 7 11 13 17 18 23
constexpr ItemHandlerRecord kPaperSizeRecord{nullptr, HandlePaperSize, kListBoth};
constexpr ItemHandlerRecord kPaperDimensionRecord{nullptr, HandlePaperDimension, kMaskAll};  // 9, 10
constexpr ItemHandlerRecord kCopiesRecord{nullptr, HandleCopies, kMaskAll};
constexpr ItemHandlerRecord kColorRecord{nullptr, HandleDevmodeColor, kMaskAll};
constexpr ItemHandlerRecord kDuplexRecord{nullptr, HandlePublicChoice, kMaskMergeCheck};
constexpr ItemHandlerRecord kFormNameRecord{nullptr, HandleFormName, kMaskAll};
constexpr ItemHandlerRecord kIcmMethodRecord{nullptr, HandleIcm, kMaskAll};
constexpr ItemHandlerRecord kMergeAnyRecord{nullptr, HandlePublicChoice, 0};  // 24, 25
constexpr ItemHandlerRecord kModelNameRecord{nullptr, HandleModelName, kMaskAll};
constexpr ItemHandlerRecord kStampListRecord{nullptr, HandleStampList, kMaskAll};
constexpr ItemHandlerRecord kFaceNameRecord{nullptr, HandleFaceName, kMaskAll};  // 305, 358
constexpr ItemHandlerRecord kStampFontRecord{nullptr, HandleStampFont, kMaskAll};
constexpr ItemHandlerRecord kUserPaperRecord{nullptr, HandleUserPaper, kMaskAll};  // 5889-5948
constexpr ItemHandlerRecord kPrinterDataSizeRecord{&kPrinterDataSize, nullptr, kMaskAll};
constexpr ItemHandlerRecord kUnconsultedRecord{&kUnconsultedByte, nullptr, 0};

// The records in the order the rows number them (a row holds 1 + the place here).
constexpr const ItemHandlerRecord* kNumberedRecords[] = {
    &kHeaderWordRecord, &kDeviceNameRecord,      &kFieldsRecord,      &kChoiceValidatedRecord,
    &kPaperSizeRecord,  &kPaperDimensionRecord,  &kCopiesRecord,      &kColorRecord,
    &kDuplexRecord,     &kFormNameRecord,        &kIcmMethodRecord,   &kMergeAnyRecord,
    &kModelNameRecord,  &kStampListRecord,       &kFaceNameRecord,    &kStampFontRecord,
    &kUserPaperRecord,  &kPrinterDataSizeRecord, &kUnconsultedRecord,
};

// Which items carry which record: {first, last, record}.
struct RecordSpan {
    DDMID first;
    DDMID last;
    const ItemHandlerRecord* record;
};
constexpr RecordSpan kRecordSpans[] = {
    {1, 1, &kDeviceNameRecord},         // dmDeviceName
    {2, 5, &kHeaderWordRecord},         // dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra
    {6, 6, &kFieldsRecord},             // dmFields
    {7, 7, &kChoiceValidatedRecord},    // dmOrientation
    {8, 8, &kPaperSizeRecord},          // dmPaperSize
    {9, 10, &kPaperDimensionRecord},    // dmPaperLength, dmPaperWidth
    {11, 11, &kChoiceValidatedRecord},  // dmScale
    {12, 12, &kCopiesRecord},           // dmCopies
    {13, 13, &kChoiceValidatedRecord},  // dmDefaultSource
    {15, 15, &kColorRecord},            // dmColor
    {16, 16, &kDuplexRecord},           // dmDuplex
    {17, 18, &kChoiceValidatedRecord},  // dmTTOption, dmCollate
    {19, 19, &kFormNameRecord},         // dmFormName
    {22, 22, &kIcmMethodRecord},        // dmICMMethod
    {23, 23, &kChoiceValidatedRecord},  // dmICMIntent
    {24, 25, &kMergeAnyRecord},         // dmMediaType, dmDitherType
    {257, 258, &kHeaderWordRecord},     // private version and signature
    {259, 259, &kModelNameRecord},      // model name
    {298, 298, &kStampListRecord},      // stamp name
    {305, 305, &kFaceNameRecord},       // face name of the first font
    {357, 357, &kStampFontRecord},      // second font
    {358, 358, &kFaceNameRecord},       // its face name
    {439, 439, &kUnconsultedRecord},    //
    {463, 463, &kUnconsultedRecord},    //
    {1793, 1793, &kHeaderWordRecord},   // extension version
    {5889, 5948, &kUserPaperRecord},    // user paper widths, lengths, names
    {8202, 8202, &kPrinterDataSizeRecord},
    {8203, 8204, &kHeaderWordRecord},  // printer record signature and version
};

// ---- registry groups ---------------------------------------------------------------------------

struct IdSpan {
    DDMID first;
    DDMID last;
};

// Identifiers with a row, per registry group, in row order.
constexpr IdSpan kGroup0[] = {{4097, 4111}, {4161, 4161}, {4112, 4160}, {4353, 4371}};
constexpr IdSpan kGroup1[] = {{4609, 4640}};
constexpr IdSpan kGroup2[] = {{5121, 5121}, {5123, 5123}, {5126, 5127}, {5129, 5132}, {5134, 5138},
                              {5141, 5150}, {5152, 5153}, {5155, 5157}, {5159, 5209}};
constexpr IdSpan kGroup3[] = {{8201, 8207}, {6145, 6159}, {6220, 6234}, {6160, 6174},
                              {6235, 6249}, {6175, 6189}, {6250, 6264}, {6295, 6324},
                              {6401, 6420}, {5889, 5948}, {8208, 8215}};
constexpr IdSpan kGroup4[] = {{1, 19}, {22, 25}};
constexpr IdSpan kGroup5[] = {{257, 288}, {291, 303}};
constexpr IdSpan kGroup6[] = {{305, 308}, {311, 311}, {320, 328}, {330, 336}, {338, 346}, {348, 351}};
constexpr IdSpan kGroup7[] = {{352, 361}, {373, 377}, {379, 399}};
constexpr IdSpan kGroup8[] = {{400, 414}, {435, 441}, {443, 447}};
constexpr IdSpan kGroup9[] = {{448, 483}};
constexpr IdSpan kGroup10[] = {{1281, 1294}, {1296, 1376}};
constexpr IdSpan kGroup11[] = {{1793, 1878}, {1880, 1887}};
constexpr IdSpan kGroup12[] = {{2305, 2560}};

struct GroupSpec {
    uint16_t group;
    DDMID first;  // the registry range
    DDMID last;
    uint16_t block;
    size_t rows;  // the group's fixed row count, checked at start-up
    std::span<const IdSpan> spans;
};

// The registry range table, in search order.
constexpr GroupSpec kGroupSpecs[] = {
    {5, 257, 303, 0, 45, kGroup5},     {6, 304, 351, 0, 34, kGroup6},      {7, 352, 399, 0, 36, kGroup7},
    {8, 400, 447, 0, 27, kGroup8},     {9, 448, 483, 0, 36, kGroup9},      {10, 1281, 1376, 0, 95, kGroup10},
    {11, 1793, 1887, 1, 94, kGroup11}, {12, 2305, 2560, 1, 256, kGroup12}, {0, 4097, 4371, 2, 84, kGroup0},
    {1, 4609, 4640, 2, 32, kGroup1},   {2, 5121, 5209, 2, 79, kGroup2},    {3, 5633, 8215, 2, 215, kGroup3},
    {4, 1, 25, 0, 23, kGroup4},
};
static_assert(std::size(kGroupSpecs) == kRegistryGroupCount);

constexpr const ItemHandlerRecord* RecordOf(DDMID id) {
    for (const RecordSpan& span : kRecordSpans) {
        if (id >= span.first && id <= span.last) return span.record;
    }
    return nullptr;
}

constexpr uint8_t RecordNumberOf(DDMID id) {
    const ItemHandlerRecord* record = RecordOf(id);
    if (record == nullptr) return 0;
    for (size_t i = 0; i < std::size(kNumberedRecords); ++i) {
        if (kNumberedRecords[i] == record) return static_cast<uint8_t>(i + 1);
    }
    throw "a handler record left out of the numbered records";
}

constexpr DDMID kHighestRegistryId = 8215;

struct ExpandedRegistry {
    std::array<ItemRegistryRow, kRegistryRowCount> rows{};
    std::array<size_t, kRegistryGroupCount> start{};  // by registry group number
    std::array<size_t, kRegistryGroupCount> count{};
    std::array<uint16_t, kHighestRegistryId + 1> row_of{};  // by identifier: its row's position + 1; 0: none
};

constexpr ExpandedRegistry Expand() {
    ExpandedRegistry r{};
    size_t n = 0;
    for (const GroupSpec& spec : kGroupSpecs) {
        r.start[spec.group] = n;
        for (const IdSpan& span : spec.spans) {
            for (uint32_t id = span.first; id <= span.last; ++id) {
                if (id < spec.first || id > spec.last) throw "row outside its registry range";
                if (n >= kRegistryRowCount) throw "more rows than the registry holds";
                r.rows[n++] = ItemRegistryRow{static_cast<DDMID>(id), RecordNumberOf(static_cast<DDMID>(id))};
            }
        }
        r.count[spec.group] = n - r.start[spec.group];
        if (r.count[spec.group] != spec.rows) throw "group row count differs from the registry's fixed count";
    }
    if (n != kRegistryRowCount) throw "registry row count differs";
    // An identifier has one row, which the lookup by identifier finds.
    for (size_t i = 0; i < n; ++i) {
        const DDMID id = r.rows[i].id;
        if (id > kHighestRegistryId || r.row_of[id] != 0) throw "an identifier with two registry rows";
        r.row_of[id] = static_cast<uint16_t>(i + 1);
    }
    // Every handler record must land on a row.
    for (const RecordSpan& span : kRecordSpans) {
        for (uint32_t id = span.first; id <= span.last; ++id) {
            bool found = false;
            for (size_t i = 0; i < n; ++i) found = found || r.rows[i].id == id;
            if (!found) throw "handler record of an item without a registry row";
        }
    }
    return r;
}
constexpr ExpandedRegistry kRegistry = Expand();

constexpr std::array<ItemRegistryRange, kRegistryGroupCount> MakeRanges() {
    std::array<ItemRegistryRange, kRegistryGroupCount> ranges{};
    for (size_t i = 0; i < ranges.size(); ++i) {
        ranges[i] = ItemRegistryRange{kGroupSpecs[i].group, kGroupSpecs[i].first, kGroupSpecs[i].last};
    }
    return ranges;
}
constexpr std::array<ItemRegistryRange, kRegistryGroupCount> kRanges = MakeRanges();

constexpr uint16_t BlockOfGroup(uint16_t group) {
    for (const GroupSpec& spec : kGroupSpecs) {
        if (spec.group == group) return spec.block;
    }
    return 0;
}

}  // namespace

const ItemHandlerRecord* ItemRegistryRow::record() const {
    return record_number == 0 ? nullptr : kNumberedRecords[record_number - 1];
}

std::span<const ItemRegistryRange> ItemRegistryRanges() {
    return kRanges;
}

BOOL GetItemRegistryGroup(uint16_t group, const ItemRegistryRow** rows, size_t* row_count, uint16_t* block) {
    if (group >= kRegistryGroupCount) return FALSE;
    if (rows != nullptr) *rows = kRegistry.rows.data() + kRegistry.start[group];
    if (row_count != nullptr) *row_count = kRegistry.count[group];
    if (block != nullptr) *block = BlockOfGroup(group);
    return TRUE;
}

// Every setting walk asks for each item's row: the identifier leads to it in one step.
const ItemRegistryRow* FindItemRegistryEntry(DDMID id) {
    if (id > kHighestRegistryId || kRegistry.row_of[id] == 0) return nullptr;
    return &kRegistry.rows[kRegistry.row_of[id] - 1u];
}

size_t ItemRegistryRowNumber(DDMID id) {
    const ItemRegistryRow* row = FindItemRegistryEntry(id);
    return row == nullptr ? kRegistryRowCount : static_cast<size_t>(row - kRegistry.rows.data());
}

}  // namespace kelv::settings
