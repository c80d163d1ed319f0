// The model data file reader: loads a model file (and its linked file) into memory
// and answers the header, the fixed sections and the records of the directory. The
// file is outside input: every offset, count and length read from it is checked
// against the file copy before use, and a bad one fails with result 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_copies.h"
#include "win/windows.h"

namespace kelv::settings {

// Result of every reader operation (`ModelResult`).
using ModelResult = uint16_t;
inline constexpr ModelResult kModelOk = 0;
inline constexpr ModelResult kModelBad = 1;       // bad argument, read failure, malformed data
inline constexpr ModelResult kModelNotFound = 2;  // not found, or an index past the end
inline constexpr ModelResult kModelNoMemory = 4;

// Roles of the two readers of a pair, and the directory's file byte of the main file.
inline constexpr uint16_t kModelRoleMain = 2;
inline constexpr uint16_t kModelRoleLinked = 1;
inline constexpr uint8_t kModelFileMain = 2;

// Layout of the model data file.
inline constexpr uint32_t kModelHeaderSize = 224;
inline constexpr uint32_t kModelTitleOffset = 0;
inline constexpr uint32_t kModelTitleSize = 64;
inline constexpr uint32_t kModelVersionTextOffset = 64;
inline constexpr uint32_t kModelVersionTextSize = 24;
inline constexpr uint32_t kModelFormatVersionOffset = 92;  // big-endian
inline constexpr uint32_t kModelNameOffset = 96;
inline constexpr uint32_t kModelNameSize = 64;
inline constexpr uint32_t kModelLinkedNameOffset = 160;
inline constexpr uint32_t kModelLinkedNameSize = 64;
inline constexpr int kModelSectionCount = 42;
inline constexpr int kModelKindCount = 23;
inline constexpr uint32_t kModelDirectoryEntrySize = 7;
inline constexpr uint32_t kModelDirectorySize = 4 + 2 + kModelKindCount * kModelDirectoryEntrySize;

// One row of the section table: fixed element count and size, 0 meaning that the
// section (count) or each element (size) starts with a 16-bit prefix.
struct ModelSectionShape {
    uint16_t count;
    uint16_t element_size;
};
extern const std::array<ModelSectionShape, kModelSectionCount> kModelSectionTable;
// Record kinds in the order of the directory's entries.
inline constexpr std::array<uint16_t, kModelKindCount> kModelKindOrder = {
    3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};

// Format version thresholds that select optional record fields.
inline constexpr uint32_t kFormatV256 = 0x100;
inline constexpr uint32_t kFormatV512 = 0x200;
inline constexpr uint32_t kFormatV1024 = 0x400;
inline constexpr uint32_t kFormatV1280 = 0x500;
inline constexpr uint32_t kFormatV4096 = 0x1000;
inline constexpr uint32_t kFormatCapabilityWords = 5631;  // words 1 and 2 above this
inline constexpr uint32_t kFormatAppPresets = 7935;       // per-application presets above this
inline constexpr uint32_t kFormatV8192 = 0x2000;

// Texts, shared by both readers of a pair: scratch buffers, the module-reference
// switch and string module 1.
struct ModelStringState {
    struct Scratch {
        std::vector<uint8_t> buffer;
        bool in_use = false;
    };
    std::array<Scratch, 4> scratch;
    bool module_references = true;  // off for good once string module 1 cannot be loaded
    HMODULE module1 = nullptr;      // loaded on first use
    ~ModelStringState();
};

struct ModelRecord;

// An option found by its value, and the record read for it (handed out as copies).
struct OptionFound {
    static constexpr uint16_t kNoneMatched = 0;  // option ids start at 1
    uint16_t option_id = kNoneMatched;
    std::shared_ptr<const ModelRecord> record;
};

// What a lookup by value is noted under: the parse depth, the feature's kind and id, the
// linked reader and the value's bytes (none for a feature's option list). Built in place,
// so a lookup that is answered from the notes allocates nothing.
struct OptionKey {
    static constexpr size_t kValueBytes = 16;  // longer values (texts) are not noted
    uintptr_t linked = 0;
    uint16_t kind = 0;
    uint16_t id = 0;
    uint8_t full = 0;
    uint8_t size = 0xFF;  // 0xFF: no value
    std::array<uint8_t, kValueBytes> value{};
    bool operator==(const OptionKey&) const = default;
};
struct OptionKeyHash {
    size_t operator()(const OptionKey& key) const noexcept;
};

// One model file in memory.
struct ModelReader {
    const uint8_t* open_marker = nullptr;  // non-null while a file is loaded
    uint8_t loaded = 0;
    // The whole file as it was read, shared with every other reader of the process that
    // opened the file unchanged since; it never changes while held.
    std::shared_ptr<const platform::FileCopy> file;
    uint32_t size = 0;
    uint32_t position = 0;  // read position, advanced by every read
    uint16_t role = 0;
    uint32_t packed_version = 0;  // major << 24 | minor << 16 | build
    uint32_t format_version = 0;
    ModelReader* partner = nullptr;        // the main reader, for the linked reader
    ModelReader* linked_reader = nullptr;  // the linked reader, for the main reader
    std::shared_ptr<ModelStringState> strings;
    uint8_t has_strings = 0;
    std::u16string folder;  // folder of the file, with its trailing backslash
    // Offsets of sections 0-41, found once when the file is loaded.
    std::array<uint32_t, kModelSectionCount> section_offset{};
    bool layout_checked = false;
    // Lookups by id: per kind, an open table of (id, position of its first entry) slots,
    // keyed by the id (position 0xFFFF for an empty slot), built on first use.
    std::array<std::vector<std::pair<uint16_t, uint16_t>>, kModelKindCount> id_index;
    // Or, where the ids leave few gaps, per kind the position of the first entry of each
    // id (0xFFFF for none), by id.
    std::array<std::vector<uint16_t>, kModelKindCount> id_positions;
    std::array<bool, kModelKindCount> id_index_built{};
    // Each kind's table of the directory: where its entries start and their count (state
    // 1), no table (state 2), or not looked at yet (state 0).
    std::array<uint32_t, kModelKindCount> kind_table_first{};
    std::array<uint16_t, kModelKindCount> kind_table_count{};
    std::array<uint8_t, kModelKindCount> kind_table_state{};
    // Options found by value (`FindOptionByValue`): the lookup key (parse depth, feature
    // kind and id, the value's bytes) to the option that matched first and its record as
    // read, or to kNoneMatched when the feature's options were all read and none matched.
    std::unordered_map<OptionKey, OptionFound, OptionKeyHash> option_by_value;
    // The option ids of features read for those lookups: feature kind and id and the
    // linked reader to the list.
    std::unordered_map<OptionKey, std::vector<uint16_t>, OptionKeyHash> feature_options;
};

// An in-memory `ModelValue`: types 1 and 10 become a 4-byte owned block, type 6 a
// UTF-16 string (length = its bytes with the terminator), other types point into the
// file copy (valid while the reader holds its file).
struct ModelValue {
    uint16_t type = 0;
    uint16_t length = 0;
    const uint8_t* data = nullptr;  // not owned: into the file copy
    bool owned = false;
    std::vector<uint8_t> block;  // owned bytes
    std::u16string text;         // type 6
    uint16_t count = 0;          // element count of a loaded value array
    // The value's bytes, wherever they live (null without data).
    const uint8_t* Bytes() const;
};

// The common head of every parsed record. Records are made by `AllocModelRecord` and
// the parsers, and freed with `ReleaseModelRecord`.
struct ModelRecord {
    uint16_t id = 0;
    uint16_t kind = 0;
    uint16_t source = 0;  // directory file byte: 2 main file, others the linked file
    const ModelReader* reader = nullptr;
    uint32_t format_version = 0;  // of the file the record was read from
    virtual ~ModelRecord() = default;
};

// Kind 1: the header.
struct ModelHeader : ModelRecord {
    std::u16string title;
    std::u16string model_name;
    std::u16string linked_name;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint32_t header_format_version = 0;
};

// Loading and releasing.
[[nodiscard]] ModelResult LoadModelFiles(const WCHAR* path, ModelReader* main, ModelReader* linked);
[[nodiscard]] ModelResult OpenModelReader(const WCHAR* path, ModelReader* reader, ModelReader* partner);
ModelResult ReleaseModelReader(ModelReader* reader);
ModelResult ReleaseModelReaders(ModelReader* main, ModelReader* linked);
[[nodiscard]] ModelResult ReadModelVersion(ModelReader* reader);
// Why LoadModelFiles refuses `path`: the first of the model data file and its linked
// file that does not load, and what is wrong with it, in words; empty when both load.
std::u16string DescribeModelFilesFault(const WCHAR* path);
// The format version of the last successful `LoadModelFiles` in this process.
uint32_t GetProcessModelFormatVersion();

// Parses a version text ("Word:1.2.345") into the packed version; FALSE when invalid.
[[nodiscard]] bool ParseModelVersionText(const char* text, size_t size, uint16_t* major, uint16_t* minor,
                                         uint16_t* build);

// Header and sections.
[[nodiscard]] ModelResult ReadModelHeader(ModelReader* reader, ModelHeader** header);
uint16_t GetModelSectionCount(ModelReader* reader, int key);
[[nodiscard]] ModelResult ReadModelSectionElement(ModelReader* reader, int key, uint16_t element_size,
                                                  uint16_t index, void* buffer);
uint32_t GetModelSectionValue(ModelReader* reader, int key, uint16_t element_size, uint16_t index);
[[nodiscard]] ModelResult GetModelSectionString(ModelReader* reader, int key, uint16_t index,
                                                std::u16string* out);
std::optional<std::u16string> GetModelSectionText(ModelReader* reader, int key, uint16_t index);
[[nodiscard]] ModelResult GetModelUiString(ModelReader* reader, int index, std::u16string* out);
[[nodiscard]] ModelResult GetModelRegistryKey(ModelReader* reader, int selector, std::u16string* out);

// Records.
struct ModelDirectoryEntry {
    uint8_t file = 0;  // 2: the main file, others the linked file
    uint16_t id = 0;
    uint32_t offset = 0;
};
// Finds an entry of the kind's table in the reader's directory, by 1-based position
// or by id.
[[nodiscard]] ModelResult FindModelDirectoryEntry(ModelReader* reader, uint16_t kind, bool by_id,
                                                  uint16_t number, ModelDirectoryEntry* out);
uint16_t GetModelRecordCount(ModelReader* reader, uint16_t kind);
[[nodiscard]] ModelResult GetModelRecordAt(bool full, ModelReader* main, ModelReader* linked, uint16_t kind,
                                           uint16_t index, ModelRecord** out);
[[nodiscard]] ModelResult GetModelRecord(bool full, ModelReader* main, ModelReader* linked, uint16_t kind,
                                         uint16_t id, uint16_t option, ModelRecord** out);
[[nodiscard]] ModelResult FetchModelRecord(bool full, ModelReader* main, ModelReader* linked, uint16_t kind,
                                           uint16_t id, uint16_t option, ModelRecord** out);
// The list kind and option ids of the feature record (kind 3 or 4) of `id`, read in place:
// the same fields and the same checks as its parse, without making its texts.
// `option_ids` may be null.
[[nodiscard]] ModelResult ReadFeatureShape(ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t id,
                                           uint8_t* list_kind, std::vector<uint16_t>* option_ids,
                                           uint16_t* option_count);
// The value of the option record (kind 13 or 14) at 1-based `index`, read in place with
// the same checks as its parse without details (`full` false), without making its name.
// A text value is not read (`*text` set): its record is parsed for it.
[[nodiscard]] ModelResult ReadOptionValueAt(ModelReader* main, ModelReader* linked, uint16_t kind, uint16_t index,
                                            ModelValue* value, bool* text);
[[nodiscard]] ModelResult ReadModelRecordName(ModelReader* main, ModelReader* linked, uint16_t kind,
                                              uint16_t id, uint16_t option, std::u16string* out);
ModelRecord* AllocModelRecord(const ModelReader* reader, uint16_t kind);
// Frees a record; kind -1 means the record's own kind. A kind that differs from the
// record's own answers 1 (the record is still freed, never leaked). The caller's
// pointer is cleared in every case.
ModelResult ReleaseModelRecord(ModelRecord** record, int kind);

// Owning handle for C++ callers.
struct ModelRecordDeleter {
    void operator()(ModelRecord* r) const { ReleaseModelRecord(&r, -1); }
};
using ModelRecordPtr = std::unique_ptr<ModelRecord, ModelRecordDeleter>;

// Parsing building blocks (the record kinds use them).
[[nodiscard]] ModelResult ReadModelText(ModelReader* reader, std::optional<std::u16string>* out,
                                        uint16_t length);
[[nodiscard]] ModelResult ReadModelValue(ModelReader* reader, ModelValue* value);
// Parses the record of `kind` at `offset` of the reader's file.
[[nodiscard]] ModelResult ParseModelRecord(bool full, ModelReader* reader, uint16_t kind, uint32_t offset,
                                           ModelRecord** out);

// Bounds-checked reads at the reader's position; false past the end of the file copy.
[[nodiscard]] bool ModelRead8(ModelReader* r, uint8_t* v);
[[nodiscard]] bool ModelRead16(ModelReader* r, uint16_t* v);
[[nodiscard]] bool ModelRead32(ModelReader* r, uint32_t* v);
[[nodiscard]] bool ModelSkip(ModelReader* r, uint32_t n);
// The next n bytes in the file copy (and the position moved past them), or null.
const uint8_t* ModelTake(ModelReader* r, uint32_t n);

}  // namespace kelv::settings
