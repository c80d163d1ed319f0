// The parsed record kinds of the model data file, their accessors, and the lookups
// that bind settings items to the model: which record describes an item, which
// option has a value, the n-th choice, the model default with the locale rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/model/model_reader.h"

namespace kelv::settings {

using ModelText = std::optional<std::u16string>;  // none when the stored count is 0

struct ModelPoint {
    int16_t x = 0;  // 0.1 mm
    int16_t y = 0;
};
struct ModelPointPair {
    ModelPoint a;
    ModelPoint b;
};
struct ModelRefPair {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t id = 0;
};
struct ModelTest {
    uint16_t first = 0;
    uint8_t code = 0;
    uint16_t item = 0;
    ModelValue value;
};
struct ModelCondition {
    ModelTest test;
    uint8_t combinator = 0;  // 1-6
};
struct ModelTriple {
    uint16_t v[3] = {0, 0, 0};
};
struct ModelItemValue {
    uint16_t item = 0;
    ModelValue value;
};

// Kinds 3 and 4.
struct ModelFeature : ModelRecord {
    ModelText name;
    uint8_t list_kind = 0;
    uint16_t default_option = 0;  // 1-based position in the option list, 0 none
    uint16_t reference_id = 0;
    std::vector<uint16_t> option_ids;
    std::vector<uint16_t> second_ids;
    std::vector<uint16_t> third_ids;
    uint16_t icon_id = 0;
    ModelText second_name;  // format 1024 and later
};
// Kinds 5 and 6.
struct ModelTray : ModelRecord {
    ModelText name;
    ModelPoint rect_start;
    ModelPoint rect_end;
    uint16_t word = 0;
    std::vector<uint16_t> papers;
    std::vector<uint16_t> codes;
    uint8_t byte = 0;  // format 512 and later
    ModelText second_name;
};
// Kinds 7 and 8.
struct ModelRule : ModelRecord {
    ModelTest test;
    uint16_t value = 0;
    ModelText message;
    std::vector<ModelCondition> conditions;
    std::vector<ModelTest> tests;
};
// Kind 9.
struct ModelPicture : ModelRecord {
    std::vector<ModelCondition> conditions;
    ModelRefPair placement;
};
// Kind 10.
struct ModelPaper : ModelRecord {
    ModelText name;
    uint8_t paper_kind = 0;
    ModelPointPair size;     // a: width and length
    ModelPointPair margins;  // a: left and bottom, b: right and top
    ModelPointPair bounds;   // a: lower, b: upper
    std::optional<ModelPointPair> fourth;
    uint16_t word1 = 0;
    uint16_t word2 = 0;
    uint8_t byte = 0;
    uint16_t ext_word = 0;
};
// Kind 11.
struct ModelDeviceFont : ModelRecord {
    ModelText name;
    ModelText second_name;
    std::vector<std::u16string> face_names;
    std::vector<std::u16string> second_face_names;
    std::vector<uint8_t> font_data;  // full parse only
    bool has_font_data = false;
    uint16_t ext_word = 0;
    std::vector<ModelValue> typed_values;  // format 1024 and later
};
// Kind 12.
struct ModelImage : ModelRecord {
    uint8_t format = 0;
    uint16_t first = 0;
    uint16_t second = 0;
    std::vector<uint8_t> dib;  // full parse: the bitmap without its 14-byte file header
};
// Kinds 13 and 14.
struct ModelOption : ModelRecord {
    ModelText name;
    uint16_t target_kind = 0;
    uint16_t target_id = 0;
    bool has_details = false;  // full parse: reference id and id lists below
    uint16_t reference_id = 0;
    std::vector<uint16_t> first_ids;
    std::vector<uint16_t> second_ids;
    ModelValue value;
    uint16_t icon_id = 0;
};
// Kind 15.
struct ModelCommand : ModelRecord {
    uint16_t value_item = 0;
    std::vector<ModelCondition> conditions;
    ModelText command_text;
    ModelText value_text;
    uint16_t ext_word = 0;
};
// Kind 16.
struct ModelDataBlock : ModelRecord {
    std::vector<ModelCondition> conditions;
    uint8_t first = 0;
    uint8_t second = 0;
    std::vector<uint8_t> data;
};
// Kind 17.
struct ModelSize : ModelRecord {
    ModelPoint a;
    ModelPoint b;
};
// Kinds 18 and 522.
struct ModelBlob : ModelRecord {
    std::vector<uint8_t> bytes;
};
// Kind 19.
struct ModelTrayPaper : ModelRecord {
    ModelText name;
    uint8_t value = 0;
    ModelText second_name;
};
// Kind 20: the elements stay in the file copy.
struct ModelArray : ModelRecord {
    uint16_t word = 0;
    uint8_t element_type = 0;
    uint16_t element_size = 0;
    uint16_t count = 0;
    const uint8_t* elements = nullptr;
};
// Kinds 21 and 24.
struct ModelPreset : ModelRecord {
    ModelText name;  // the program-name pattern for kind 24
    std::vector<ModelItemValue> values;
};
// Kind 22.
struct ModelDeviceQuery : ModelRecord {
    uint16_t first = 0;
    uint16_t second = 0;
    uint8_t value_type = 0;
    uint16_t value_length = 0;
    uint8_t attribute_kind = 0;
    uint16_t ext_word = 0;
    uint16_t flags = 0;
    std::vector<ModelText> attribute_names;
    std::vector<ModelValue> value_map;
};
// Kind 23.
struct ModelTrayMap : ModelRecord {
    std::vector<ModelCondition> conditions;
    std::vector<ModelTriple> triples;
};
// Kind 25.
struct ModelTextPair : ModelRecord {
    ModelText first;
    ModelText second;
};
// Kind 523: one choice of an item for the user interface.
struct ModelOptionEntry : ModelRecord {
    std::u16string display_name;
    std::vector<uint8_t> value;
    uint16_t value_type = 0;
    std::optional<std::vector<uint8_t>> image;
};

// ---- accessors on parsed records -------------------------------------------------------------

const std::u16string* GetModelRecordName(const ModelRecord* record);
[[nodiscard]] ModelResult GetTrayRectStart(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetTrayRectEnd(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetTrayEntry(const ModelRecord* record, uint16_t n, uint16_t* out);
[[nodiscard]] ModelResult GetTrayEntryCode(const ModelRecord* record, uint16_t n, uint16_t* out);
[[nodiscard]] ModelResult GetPaperSize(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetPaperSizePoint2(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetPaperMargins(const ModelRecord* record, ModelPoint* left_bottom,
                                          ModelPoint* right_top);
[[nodiscard]] ModelResult GetCustomSizeMin(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetCustomSizeMax(const ModelRecord* record, ModelPoint* out);
[[nodiscard]] ModelResult GetDeviceFontFaceName(const ModelRecord* record, uint16_t n, std::u16string* out);
const std::vector<uint8_t>* GetModelRecordEntries(const ModelRecord* record);
uint16_t GetModelRecordEntryCount(const ModelRecord* record);
[[nodiscard]] ModelResult GetModelRecordEntry(const ModelRecord* record, uint16_t n, uint16_t* length,
                                              uint16_t* type, const ModelValue** value);
const std::u16string* GetCommandText(const ModelRecord* record);
const std::u16string* GetCommandValueText(const ModelRecord* record);
[[nodiscard]] ModelResult GetModelRecordString(const ModelRecord* record, uint16_t n, std::u16string* out);
// Version-gated: the extra word of kinds 10, 11, 15 and 22, and the entries of a
// per-application preset, judged by the format version of the record's own file.
[[nodiscard]] ModelResult GetModelRecordExtWord(const ModelRecord* record, uint16_t* out);
[[nodiscard]] ModelResult GetAppPresetCount(const ModelRecord* record, uint16_t* out);
[[nodiscard]] ModelResult GetAppPresetEntry(const ModelRecord* record, uint16_t n, uint16_t* item,
                                            uint16_t* length, uint16_t* type, const ModelValue** value);

// ---- item lookups -----------------------------------------------------------------------------

// A caller's item value: its bytes and how many there are.
struct ItemValueView {
    const void* data = nullptr;
    size_t size = 0;
};

// The record kind and id that describe an item.
BOOL GetItemModelKey(uint16_t item, const ItemValueView* value, uint16_t* kind, uint16_t* record_id);

// For items 1 and 259 `header_name` receives the model name (no record).
[[nodiscard]] ModelResult FindOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                                            const ItemValueView* value, uint16_t* kind, ModelRecord** out,
                                            std::u16string* header_name = nullptr);
// `FindOptionByValue` for callers that only read the record: a record already read for
// the value is shared with the reader's notes rather than copied. Null with result 0 where
// `FindOptionByValue` gives no record either.
[[nodiscard]] ModelResult ReadOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                                            const ItemValueView* value, uint16_t* kind,
                                            std::shared_ptr<const ModelRecord>* out);
// `FindOptionByValue` for callers that only need to know whether the model has it: the
// same answer, without a record to release.
[[nodiscard]] ModelResult MatchOptionByValue(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                                             const ItemValueView* value, uint16_t* kind);
[[nodiscard]] ModelResult GetOptionByIndex(bool full, ModelReader* main, ModelReader* linked, uint16_t item,
                                           uint16_t n, uint16_t* kind, ModelRecord** out);
[[nodiscard]] ModelResult GetFeatureOption(bool full, bool use_default, ModelReader* main,
                                           ModelReader* linked, const ModelRecord* feature, uint16_t n,
                                           uint16_t* kind, ModelRecord** out);
[[nodiscard]] ModelResult GetOptionNameByValue(ModelReader* main, ModelReader* linked, uint16_t item,
                                               const ItemValueView* value, std::u16string* out);
[[nodiscard]] ModelResult GetOptionTargetRecord(bool full, ModelReader* main, ModelReader* linked,
                                                const ModelRecord* option, uint16_t* kind, ModelRecord** out);
// The model default of an item: a caller-owned copy of the value bytes and its type.
[[nodiscard]] ModelResult ReadFeatureDefaultValue(ModelReader* main, ModelReader* linked, uint16_t item,
                                                  std::vector<uint8_t>* value, uint16_t* type);
[[nodiscard]] ModelResult ReadItemDefaultFromModel(ModelReader* main, ModelReader* linked, uint16_t item,
                                                   std::vector<uint8_t>* value, uint16_t* type);
[[nodiscard]] ModelResult GetItemOptionEntry(ModelReader* main, ModelReader* linked, uint16_t item,
                                             uint16_t n, uint16_t* kind, ModelRecord** entry);
[[nodiscard]] ModelResult GetOptionValueByIndex(ModelReader* main, ModelReader* linked, uint16_t item,
                                                uint16_t n, std::u16string* name, std::vector<uint8_t>* value,
                                                uint16_t* type);
[[nodiscard]] ModelResult FillOptionEntry(const ModelRecord* record, std::u16string* name,
                                          std::vector<uint8_t>* value, uint16_t* type);
[[nodiscard]] ModelResult GetRecordIcon(ModelReader* main, ModelReader* linked, const ModelRecord* record,
                                        ModelRecord** blob);
// Turns a value of type 128 into the array it names in the file that holds it.
[[nodiscard]] ModelResult LoadReferencedValueArray(ModelReader* reader, ModelValue* value);
uint32_t GetInstallableOptionMask(uint16_t item);
// 0 when the model marks the installable option, 1 otherwise.
int TestModelOptionBit(ModelReader* main, ModelReader* linked, uint16_t item);
[[nodiscard]] ModelResult GetPictureImage(ModelReader* main, ModelReader* linked, const ModelRecord* picture,
                                          int16_t* x, int16_t* y, std::vector<uint8_t>* image);
// The bitmap of the image named by element 0 of a section; none on failure.
std::optional<std::vector<uint8_t>> GetSectionPicture(ModelReader* main, ModelReader* linked, int key,
                                                      uint16_t* first, uint16_t* second);

}  // namespace kelv::settings
