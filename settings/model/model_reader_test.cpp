// The model reader against files made by the model compiler: loading rules, the
// header, sections, both text forms, the linked file and the per-reader version.
#include <cstring>

#include "settings/model/model_test_support.h"
#include "platform/testhooks.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"

namespace kelv::settings::testing {
namespace {

using kelv::testing::U16;

// A small model: one feature with two options and a command.
constexpr char kSmall[] = R"(
file: SMALL.DDD
title: "Small"
version: "Small:1.2.345"
format_version: 0x1000
model_name: "Small Printer"
sections: {5: 1, 26: 0x40000}
features:
  - id: 7
    name: "Orientation"
    default: 2
    options:
      - {name: "Portrait", value: {type: i16, value: 1}}
      - {name: "Landscape", value: {type: i16, value: 2}}
commands:
  - {id: 1, item: 7, command: "@PJL SET ORIENTATION=", value_text: "", ext_word: 9}
app_presets:
  - {id: 1, pattern: "A*.EXE", values: [{item: 7, value: {type: i16, value: 2}}]}
)";

struct VersionCase {
    const char* text;
    bool valid;
    uint16_t major, minor, build;
};

TEST(ModelVersionText, ParsesOrRefuses) {
    const VersionCase cases[] = {
        {"Word:1.2.345", true, 1, 2, 345},  {"KVModel:3.12.2048", true, 3, 12, 2048},
        {"x:10-20_30", true, 10, 20, 30},  // any separator
        {"a:b:1.2.3", false, 0, 0, 0},     // digits must follow the first colon
        {"Word:1.2", false, 0, 0, 0},      // ends before the build
        {"Word:1.2.", false, 0, 0, 0},      {"Word 1.2.345", false, 0, 0, 0},  // no colon
        {"Word:256.2.3", false, 0, 0, 0},                                      // major above 255
        {"Word:1.256.3", false, 0, 0, 0},   {"Word:255.255.65535", true, 255, 255, 65535},
        {"Word:1.2.65536", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const VersionCase& c : cases) {
        char field[kModelVersionTextSize] = {};
        std::strncpy(field, c.text, sizeof field);
        uint16_t major = 0, minor = 0, build = 0;
        EXPECT_EQ(ParseModelVersionText(field, sizeof field, &major, &minor, &build), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ((std::array{major, minor, build}), (std::array{c.major, c.minor, c.build})) << c.text;
        }
    }
    // A field filled to its end without a terminator is read only to its end.
    char full[kModelVersionTextSize];
    std::memset(full, '7', sizeof full);
    std::memcpy(full, "A:1.2.", 6);
    uint16_t major = 0, minor = 0, build = 0;
    EXPECT_FALSE(ParseModelVersionText(full, sizeof full, &major, &minor, &build));  // build above 65535
}

using ModelReaderTest = ModelFileTest;

TEST_F(ModelReaderTest, ExtensionMustBeDdd) {
    const std::vector<uint8_t> bytes = Compile(kSmall);
    struct Case {
        const char* name;
        ModelResult result;
    } cases[] = {{"A.DDD", kModelOk}, {"b.ddd", kModelOk},   {"c.DdD", kModelOk},
                 {"d.DD", kModelBad}, {"e.DDDX", kModelBad}, {"f", kModelBad}};
    for (const Case& c : cases) {
        const std::u16string path = WriteModel(c.name, bytes);
        EXPECT_EQ(Load(path), c.result) << c.name;
        ReleaseModelReaders(&main_, &linked_);
    }
    EXPECT_EQ(LoadModelFiles(nullptr, &main_, &linked_), kModelBad);
    EXPECT_EQ(LoadModelFiles(u"C:\\models\\missing.DDD", &main_, &linked_), kModelBad);
    EXPECT_EQ(main_.open_marker, nullptr);
}

TEST_F(ModelReaderTest, SampleHeaderAndVersions) {
    ASSERT_EQ(Load(InstallSample()), kModelOk);
    EXPECT_EQ(main_.role, kModelRoleMain);
    EXPECT_EQ(linked_.role, kModelRoleLinked);
    EXPECT_EQ(main_.packed_version, (3u << 24) | (12u << 16) | 2048u);
    EXPECT_EQ(main_.format_version, 0x2000u);
    EXPECT_EQ(linked_.format_version, 0x500u);  // each reader keeps its own
    EXPECT_EQ(GetProcessModelFormatVersion(), 0x2000u);
    ModelHeader* header = nullptr;
    ASSERT_EQ(ReadModelHeader(&main_, &header), kModelOk);
    EXPECT_EQ(U8(header->title), "KV-C5500 Colour MFP");
    EXPECT_EQ(U8(header->model_name), "KV-C5500 Colour MFP");
    EXPECT_EQ(U8(header->linked_name), "KVC5500L.DDD");
    ModelRecord* rec = header;
    EXPECT_EQ(ReleaseModelRecord(&rec, -1), kModelOk);
    EXPECT_EQ(rec, nullptr);
}

TEST_F(ModelReaderTest, SampleSections) {
    ASSERT_EQ(Load(InstallSample()), kModelOk);
    struct Value {
        int key;
        uint16_t size, index;
        uint32_t expected;
    } values[] = {{1, 2, 0, 1},           {5, 1, 0, 2},  {6, 4, 0, 4194304},
                  {12, 4, 0, 0x02000040}, {23, 1, 0, 3}, {26, 4, 0, 0x470000},
                  {39, 4, 0, 0x83},       {39, 4, 1, 0}, {39, 4, 2, 0},  // index equal to the count
                  {26, 2, 0, 0},                                         // wrong element size
                  {41, 2, 0, 0x10},       {13, 2, 0, 0}};                // a text section has no values
    for (const Value& v : values)
        EXPECT_EQ(GetModelSectionValue(&main_, v.key, v.size, v.index), v.expected) << "section " << v.key;
    EXPECT_EQ(GetModelSectionCount(&main_, 39), 2);
    EXPECT_EQ(GetModelSectionCount(&main_, 36), 17);
    EXPECT_EQ(GetModelSectionCount(&main_, 35), 2);
    EXPECT_EQ(GetModelSectionCount(&main_, 26), 1);
    EXPECT_EQ(GetModelSectionCount(&main_, 42), 0);

    struct Ui {
        int index;
        ModelResult result;
        const char* text;
    } ui[] = {{0, kModelOk, "KV-C5500"}, {1, kModelOk, "Colour"}, {5, kModelOk, "Finisher"},
              {6, kModelOk, "libkelvdevcfg.so"},     {11, kModelOk, "UI 11"}, {12, kModelBad, ""},
              {13, kModelBad, ""},       {14, kModelOk, "UI 14"}, {22, kModelOk, "UI 22"},
              {23, kModelBad, ""},       {24, kModelOk, "UI 24"}, {25, kModelOk, "UI 25"},
              {26, kModelBad, ""}};
    for (const Ui& u : ui) {
        std::u16string s;
        EXPECT_EQ(GetModelUiString(&main_, u.index, &s), u.result) << u.index;
        EXPECT_EQ(U8(s), u.text) << u.index;
    }
    std::u16string key;
    EXPECT_EQ(GetModelRegistryKey(&main_, 0, &key), kModelOk);
    EXPECT_EQ(U8(key), "Software\\Kelv\\KV-C5500");
    EXPECT_EQ(GetModelRegistryKey(&main_, 1, &key), kModelOk);
    EXPECT_EQ(U8(key), "Software\\Kelv\\KV-C5500\\User");
    EXPECT_EQ(GetModelRegistryKey(&main_, 2, &key), kModelBad);
    EXPECT_EQ(U8(GetModelSectionText(&main_, 13, 0)), "KVC5500.icm");
    EXPECT_FALSE(GetModelSectionText(&main_, 29, 1));  // index past the count
    EXPECT_FALSE(GetModelSectionText(&main_, 26, 0));  // not a text section
}

TEST_F(ModelReaderTest, ModuleReferencesResolveInEachFile) {
    ASSERT_EQ(Load(InstallSample()), kModelOk);
    struct Case {
        uint16_t kind, id;
        const char* name;
    } cases[] = {
        {4, 8, "Paper Size"},                                       // module 1, main file
        {4, 320, "Staple"},                                         // module 2 of the main file
        {4, 1804, "Fax Cover Sheet"},                               // module 2 of the linked file
        {5, 1, "Tray 1"},             {4, 16, "2-Sided Printing"},  // complemented text
    };
    for (const Case& c : cases) {
        std::u16string name;
        EXPECT_EQ(ReadModelRecordName(&main_, &linked_, c.kind, c.id, 0, &name), kModelOk);
        EXPECT_EQ(U8(name), c.name);
    }
}

TEST_F(ModelReaderTest, MissingStringModulesFallBackToStoredTexts) {
    const std::u16string path = InstallSample(false);
    // Only the main file's second module is present: module 1 is missing, so every
    // later module reference of the pair is read as a complemented text.
    std::ifstream in(std::filesystem::path(BuildOut()) / "kvc5500a.xrs", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    WriteHostFile(std::string(kModelFolder) + "kvc5500a.xrs", bytes.str());
    ASSERT_EQ(Load(path), kModelOk);
    std::u16string name;
    ASSERT_EQ(ReadModelRecordName(&main_, &linked_, 4, 8, 0, &name), kModelOk);
    EXPECT_EQ(U8(name), "~Paper Size");  // the stored fallback text
    EXPECT_FALSE(main_.strings->module_references);
    ASSERT_EQ(ReadModelRecordName(&main_, &linked_, 4, 320, 0, &name), kModelOk);
    EXPECT_EQ(U8(name), "~Staple");  // its module is there, but references are off
}

TEST_F(ModelReaderTest, ModuleReferenceTextsWhenModuleNumbersAreOdd) {
    // Stored bytes of each text: a zero last byte with module 0, string id 0, or a
    // module that no section names are all read as complemented texts.
    const std::u16string path = Install(R"(
file: ODD.DDD
version: "Odd:1.0.1"
string_modules: [{file: odd1.xrs, strings: {5: "Five"}}]
features:
  - {id: 1, name: {raw: "BEBDBCFF0000050000"}} # "ABC" complemented, module 0
  - {id: 2, name: {raw: "BEBDBCFF0100000000"}} # module 1, string id 0
  - {id: 3, name: {raw: "BEBDBCFF0900050000"}} # module 9: no such module
  - {id: 4, name: {raw: "BEBDBC"}}             # no terminator stored
)");
    ASSERT_EQ(Load(path), kModelOk);
    struct Case {
        uint16_t id;
        const char* text;
    } cases[] = {{1, "ABC"}, {2, "ABC"}, {3, "ABC"}, {4, "ABC"}};
    for (const Case& c : cases) {
        std::u16string name;
        ASSERT_EQ(ReadModelRecordName(&main_, &linked_, 4, c.id, 0, &name), kModelOk) << c.id;
        EXPECT_EQ(U8(name), c.text) << c.id;
    }
}

TEST_F(ModelReaderTest, ComplementedTextStopsAtItsStoredLength) {
    // The name is stored without its terminator and the next field's bytes would
    // read as more letters if the conversion ran on to a zero byte.
    const std::u16string path = Install(R"(
file: LEN.DDD
version: "Len:1.0.1"
features:
  - {id: 1, name: {raw: "BEBDBC"}, list_kind: 0x44, default: 0x4545}
)");
    ASSERT_EQ(Load(path), kModelOk);
    ModelRecordPtr rec = Record(4, 1);
    ASSERT_TRUE(rec);
    EXPECT_EQ(U8(As<ModelFeature>(rec).name), "ABC");
    EXPECT_EQ(As<ModelFeature>(rec).list_kind, 0x44);
}

TEST_F(ModelReaderTest, LinkedFileNamesAreRefusedUnlessPlain) {
    const char* names[] = {"..\\OTHER.DDD", "sub\\L.DDD", "sub/L.DDD", "C:L.DDD", ".."};
    for (const char* name : names) {
        std::string yaml = std::string(kSmall);
        yaml.replace(yaml.find("SMALL.DDD"), 9, "M.DDD");
        yaml += "linked: {file: '" + std::string(name) + "', version: 'L:1.0.1'}\n";
        EXPECT_EQ(Load(Install(yaml)), kModelBad) << name;
        EXPECT_EQ(main_.open_marker, nullptr);
        EXPECT_EQ(linked_.open_marker, nullptr);
    }
}

TEST_F(ModelReaderTest, NoLinkedFileLeavesLinkedReaderEmpty) {
    ASSERT_EQ(Load(Install(kSmall)), kModelOk);
    EXPECT_EQ(linked_.open_marker, nullptr);
    EXPECT_EQ(linked_.size, 0u);
    // A directory entry that names the linked file cannot be read.
    std::vector<uint8_t> bytes = Compile(kSmall);
    ModelDirectoryEntry e;
    ASSERT_EQ(FindModelDirectoryEntry(&main_, 15, true, 1, &e), kModelOk);
    ReleaseModelReaders(&main_, &linked_);
    // Patch the command's file byte (the first entry of the kind-15 table).
    const uint32_t s = bytes[224] | bytes[225] << 8 | bytes[226] << 16 | bytes[227] << 24;
    const size_t dir = 228 + s + 6 + 13 * kModelDirectoryEntrySize;  // kind 15 is 14th in order
    const uint32_t table = bytes[dir + 3] | bytes[dir + 4] << 8 | bytes[dir + 5] << 16 | bytes[dir + 6] << 24;
    bytes[table + 6] = 1;
    ASSERT_EQ(Load(WriteModel("P.DDD", bytes)), kModelOk);
    ModelRecord* rec = nullptr;
    EXPECT_EQ(GetModelRecord(false, &main_, &linked_, 15, 1, 0, &rec), kModelBad);
    EXPECT_EQ(rec, nullptr);
}

TEST_F(ModelReaderTest, RecordLookupResults) {
    ASSERT_EQ(Load(Install(kSmall)), kModelOk);
    struct Case {
        uint16_t kind, id, option;
        ModelResult result;
    } cases[] = {{4, 7, 0, kModelOk},       {4, 8, 0, kModelNotFound},  {4, 7, 2, kModelOk},
                 {4, 7, 3, kModelNotFound}, {10, 1, 0, kModelNotFound}, {2, 1, 0, kModelNotFound},
                 {99, 1, 0, kModelNotFound}};
    for (const Case& c : cases) {
        ModelRecord* rec = nullptr;
        EXPECT_EQ(GetModelRecord(false, &main_, &linked_, c.kind, c.id, c.option, &rec), c.result)
            << c.kind << "/" << c.id << "/" << c.option;
        if (c.option == 2 && rec != nullptr) {
            EXPECT_EQ(rec->kind, 14);
        }
        ReleaseModelRecord(&rec, -1);
    }
    ModelRecord* rec = nullptr;
    EXPECT_EQ(GetModelRecordAt(false, &main_, &linked_, 14, 0, &rec), kModelBad);
    EXPECT_EQ(GetModelRecordAt(false, &main_, &linked_, 14, 3, &rec), kModelNotFound);
    EXPECT_EQ(GetModelRecordCount(&main_, 14), 2);
    EXPECT_EQ(GetModelRecordCount(&main_, 10), 0);
    std::u16string name;
    EXPECT_EQ(ReadModelRecordName(&main_, &linked_, 14, 2, 0, &name), kModelOk);
    EXPECT_EQ(U8(name), "Landscape");
    EXPECT_EQ(ReadModelRecordName(&main_, &linked_, 15, 1, 0, &name), kModelBad);  // commands have no name
}

TEST_F(ModelReaderTest, ReleaseWithAnotherKindFailsButFreesAndClears) {
    ASSERT_EQ(Load(Install(kSmall)), kModelOk);
    ModelRecord* rec = nullptr;
    ASSERT_EQ(GetModelRecord(true, &main_, &linked_, 4, 7, 0, &rec), kModelOk);
    EXPECT_EQ(ReleaseModelRecord(&rec, 15), kModelBad);
    EXPECT_EQ(rec, nullptr);  // and the sanitizer sees no leak
    EXPECT_EQ(ReleaseModelRecord(&rec, -1), kModelBad);
    EXPECT_EQ(ReleaseModelRecord(nullptr, -1), kModelBad);
    ASSERT_EQ(GetModelRecord(true, &main_, &linked_, 4, 7, 0, &rec), kModelOk);
    EXPECT_EQ(ReleaseModelRecord(&rec, 17), kModelOk);  // the size release frees any record
    EXPECT_EQ(AllocModelRecord(&main_, 26), nullptr);
    EXPECT_EQ(ReleaseModelReader(&main_), kModelOk);
    EXPECT_EQ(ReleaseModelReader(&main_), kModelBad);
}

TEST_F(ModelReaderTest, EachReaderAndRecordKeepsItsFormatVersion) {
    // Two printers whose models differ in format version, loaded one after the other.
    std::string older = kSmall;
    older.replace(older.find("SMALL.DDD"), 9, "OLD.DDD");
    older.replace(older.find("0x1000"), 6, "0x0400");
    std::string newer = kSmall;
    newer.replace(newer.find("SMALL.DDD"), 9, "NEW.DDD");
    newer.replace(newer.find("0x1000"), 6, "0x2000");
    ModelReader old_main, old_linked;
    ASSERT_EQ(LoadModelFiles(Install(older).c_str(), &old_main, &old_linked), kModelOk);
    ASSERT_EQ(Load(Install(newer)), kModelOk);
    EXPECT_EQ(GetProcessModelFormatVersion(), 0x2000u);  // the last load

    ModelRecord* old_cmd = nullptr;
    ModelRecord* old_preset = nullptr;
    ASSERT_EQ(GetModelRecord(false, &old_main, &old_linked, 15, 1, 0, &old_cmd), kModelOk);
    ASSERT_EQ(GetModelRecord(false, &old_main, &old_linked, 24, 1, 0, &old_preset), kModelOk);
    ModelRecordPtr new_cmd = Record(15, 1), new_preset = Record(24, 1);
    uint16_t word = 0, count = 0;
    EXPECT_EQ(GetModelRecordExtWord(old_cmd, &word), kModelBad);  // below 1280 in its own file
    EXPECT_EQ(GetModelRecordExtWord(new_cmd.get(), &word), kModelOk);
    EXPECT_EQ(word, 9);
    EXPECT_EQ(GetAppPresetCount(old_preset, &count), kModelBad);
    EXPECT_EQ(GetAppPresetCount(new_preset.get(), &count), kModelOk);
    EXPECT_EQ(count, 1);
    ReleaseModelRecord(&old_cmd, -1);
    ReleaseModelRecord(&old_preset, -1);
    ReleaseModelReaders(&old_main, &old_linked);
}

}  // namespace
}  // namespace kelv::settings::testing
