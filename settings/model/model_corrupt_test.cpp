// Broken model files, made by the model compiler and then cut or patched: each is
// refused when it is opened or fails with result 1 where the broken bytes are read,
// and never reads past the file copy (the sanitizers watch every case).
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "settings/model/model_test_support.h"
#include "settings/model/model_records.h"

namespace kelv::settings::testing {
namespace {

constexpr char kModel[] = R"(
file: C.DDD
version: "C:1.0.1"
format_version: 0x2000
sections: {17: "UI", 36: ["a", "b"]}
features:
  - id: 7
    name: "F"
    default: 1
    options:
      - {name: "O", value: {type: i16, value: 1}}
      - {name: "P", value: {type: array, value: arr}}
input_trays: [{id: 1, name: "T", rect: [1, 2, 3, 4], papers: [9], codes: [1]}]
papers: [{id: 9, name: "A4", size: [2100, 2970, 0, 0]}]
device_fonts: [{id: 1, name: "D", data: "0102030405060708"}]
images: [{id: 1, format: 1, bitmap: {width: 1, height: 1}}]
arrays: [{name: arr, element_type: 3, element_size: 2, values: [1, 2, 3]}]
commands: [{id: 1, item: 7, command: "C", value_text: "V"}]
)";

// Offsets inside the records above (from the record's start).
constexpr size_t kFeatureNameLength = 6;
constexpr size_t kFeatureOptionListLength = 15;
constexpr size_t kFeatureOptionCount = 19;
constexpr size_t kOptionValueLength = 29;
constexpr size_t kFontDataLength = 18;
constexpr size_t kImageSize = 13;
constexpr size_t kArrayCount = 15;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

class ModelCorruptTest : public ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        good_ = Compile(kModel);
        ASSERT_EQ(Load(WriteModel("GOOD.DDD", good_)), kModelOk);
        for (uint16_t kind : kModelKindOrder) {
            ModelDirectoryEntry e;
            if (FindModelDirectoryEntry(&main_, kind, false, 1, &e) == kModelOk) record_[kind] = e.offset;
        }
        sections_ = main_.section_offset;
        directory_ = 228 + Get32(good_, 224);
        ReleaseModelReaders(&main_, &linked_);
    }

    // Opens the bytes and reads everything there is; answers the open result and the
    // results of every read made after it.
    struct Outcome {
        ModelResult open = kModelOk;
        std::vector<ModelResult> reads;
        bool Failed(ModelResult r) const { return std::find(reads.begin(), reads.end(), r) != reads.end(); }
    };
    Outcome Walk(const std::vector<uint8_t>& bytes) {
        Outcome out;
        out.open = Load(WriteModel("BAD.DDD", bytes));
        if (out.open != kModelOk) return out;
        for (uint16_t kind : kModelKindOrder) {
            const uint16_t count = std::min<uint16_t>(GetModelRecordCount(&main_, kind), 64);
            for (uint16_t i = 1; i <= std::max<uint16_t>(count, 1); ++i)
                for (bool full : {false, true}) {
                    ModelRecord* rec = nullptr;
                    out.reads.push_back(GetModelRecordAt(full, &main_, &linked_, kind, i, &rec));
                    if (rec != nullptr && kind == 14) {
                        ModelValue v = static_cast<ModelOption*>(rec)->value;
                        out.reads.push_back(LoadReferencedValueArray(&main_, &v));
                    }
                    ReleaseModelRecord(&rec, -1);
                }
        }
        for (int index = 0; index <= 25; ++index) {  // empty sections answer 1 here: not counted
            std::u16string s;
            const ModelResult r = GetModelUiString(&main_, index, &s);
            EXPECT_TRUE(r == kModelOk || r == kModelBad);
        }
        std::vector<uint8_t> value;
        uint16_t type = 0;
        out.reads.push_back(ReadItemDefaultFromModel(&main_, &linked_, 7, &value, &type));
        const int16_t one = 1;
        ItemValueView v{&one, 2};
        uint16_t kind = 0;
        ModelRecord* rec = nullptr;
        out.reads.push_back(FindOptionByValue(true, &main_, &linked_, 7, &v, &kind, &rec));
        ReleaseModelRecord(&rec, -1);
        for (ModelResult r : out.reads)
            EXPECT_TRUE(r == kModelOk || r == kModelBad || r == kModelNotFound) << r;
        ReleaseModelReaders(&main_, &linked_);
        return out;
    }

    std::vector<uint8_t> good_;
    std::map<uint16_t, uint32_t> record_;
    std::array<uint32_t, kModelSectionCount> sections_{};
    uint32_t directory_ = 0;
};

TEST_F(ModelCorruptTest, IntactFileReadsCleanly) {
    Outcome o = Walk(good_);
    EXPECT_EQ(o.open, kModelOk);
    EXPECT_FALSE(o.Failed(kModelBad));
}

TEST_F(ModelCorruptTest, TruncatedFilesAreRefused) {
    // Cut at every section boundary, inside the header, in and after the directory
    // and one byte into every record: before the directory's end the file does not
    // open; after it the record that lost its bytes fails with 1.
    std::vector<size_t> cuts = {
        0, 100, 223, directory_, directory_ + 50, directory_ + kModelDirectorySize - 1};
    for (uint32_t s : sections_) cuts.push_back(s);
    for (const auto& [kind, offset] : record_) cuts.push_back(offset + 1);
    cuts.push_back(good_.size() - 1);
    for (size_t cut : cuts) {
        std::vector<uint8_t> bytes(good_.begin(), good_.begin() + static_cast<ptrdiff_t>(cut));
        Outcome o = Walk(bytes);
        if (cut < directory_ + kModelDirectorySize) {
            EXPECT_EQ(o.open, kModelBad) << "cut at " << cut;
        } else {
            EXPECT_EQ(o.open, kModelOk) << "cut at " << cut;
            EXPECT_TRUE(o.Failed(kModelBad)) << "cut at " << cut;
        }
    }
}

struct Patch {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const std::map<uint16_t, uint32_t>&, uint32_t directory)> apply;
    ModelResult open;
    uint16_t kind;  // a record whose read must fail with 1 (0: none)
};

TEST_F(ModelCorruptTest, PatchedFilesFailCleanly) {
    auto entry_of = [](uint32_t directory, uint16_t kind) {
        size_t slot = static_cast<size_t>(std::find(kModelKindOrder.begin(), kModelKindOrder.end(), kind) -
                                          kModelKindOrder.begin());
        return directory + 6 + slot * kModelDirectoryEntrySize;
    };
    const Patch patches[] = {
        {"section size S points past the end", [](auto& b, auto&, uint32_t) { Put32(b, 224, 0xFFFFFF00u); },
         kModelBad, 0},
        {"version text without a colon", [](auto& b, auto&, uint32_t) { b[65] = ' '; }, kModelBad, 0},
        {"major version 256", [](auto& b, auto&, uint32_t) { std::memcpy(&b[64], "C:256.0.1", 10); },
         kModelBad, 0},
        {"section count past the end", [this](auto& b, auto&, uint32_t) { Put16(b, sections_[36], 0xFFFF); },
         kModelBad, 0},
        {"section text length past the end",
         [this](auto& b, auto&, uint32_t) { Put16(b, sections_[17], 0xFFF0); }, kModelBad, 0},
        {"kind table outside the file",
         [&](auto& b, auto&, uint32_t d) { Put32(b, entry_of(d, 4) + 3, 0x7FFFFFF0u); }, kModelOk, 4},
        {"record offset outside the file",
         [&](auto& b, auto&, uint32_t d) { Put32(b, Get32(b, entry_of(d, 10) + 3) + 6 + 3, 0xFFFFFFF0u); },
         kModelOk, 10},
        {"text length past the end",
         [](auto& b, auto& r, uint32_t) { Put16(b, r.at(4) + kFeatureNameLength, 0xFFFF); }, kModelOk, 4},
        {"list length past the end",
         [](auto& b, auto& r, uint32_t) { Put32(b, r.at(4) + kFeatureOptionListLength, 0x7FFFFFFFu); },
         kModelOk, 4},
        {"list count beyond its own length",
         [](auto& b, auto& r, uint32_t) { Put16(b, r.at(4) + kFeatureOptionCount, 0x4000); }, kModelOk, 4},
        {"value length past the end",
         [](auto& b, auto& r, uint32_t) { Put16(b, r.at(14) + kOptionValueLength, 0xFFFF); }, kModelOk, 14},
        {"font data length past the end",
         [](auto& b, auto& r, uint32_t) { Put32(b, r.at(11) + kFontDataLength, 0xFFFFFFF0u); }, kModelOk, 11},
        {"image size past the end",
         [](auto& b, auto& r, uint32_t) { Put32(b, r.at(12) + kImageSize, 0x7FFFFFFFu); }, kModelOk, 12},
        {"array elements past the end",
         [](auto& b, auto& r, uint32_t) { Put16(b, r.at(20) + kArrayCount, 0xFFFF); }, kModelOk, 20},
        {"size record of a tray missing",  // the tray's corners are the first size record
         [&](auto& b, auto&, uint32_t d) { Put16(b, Get32(b, entry_of(d, 17) + 3) + 6 + 1, 0x7777); },
         kModelOk, 5},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bytes = good_;
        p.apply(bytes, record_, directory_);
        Outcome o = Walk(bytes);
        EXPECT_EQ(o.open, p.open) << p.what;
        if (p.kind == 0 || o.open != kModelOk) continue;
        ASSERT_EQ(Load(WriteModel("BAD.DDD", bytes)), kModelOk) << p.what;
        ModelRecord* rec = nullptr;
        ModelResult r = GetModelRecordAt(true, &main_, &linked_, p.kind, 1, &rec);
        EXPECT_NE(r, kModelOk) << p.what;
        EXPECT_EQ(rec, nullptr) << p.what;
        ReleaseModelRecord(&rec, -1);
        ReleaseModelReaders(&main_, &linked_);
    }
}

// A kind whose table count runs past the end of the file: the count is the whole
// entries inside the file, and every counted entry is found, by position and by id.
TEST_F(ModelCorruptTest, KindTableRunningPastTheEndCountsWhatLookupsFind) {
    std::vector<uint8_t> bytes = good_;
    const size_t slot = static_cast<size_t>(std::find(kModelKindOrder.begin(), kModelKindOrder.end(), 4) -
                                            kModelKindOrder.begin());
    const uint32_t table = Get32(bytes, directory_ + 6 + slot * kModelDirectoryEntrySize + 3);
    Put16(bytes, table + 4, 0xFFFF);
    const size_t inside = (bytes.size() - (table + 6)) / kModelDirectoryEntrySize;
    ASSERT_LT(inside, 0xFFFFu);
    Outcome o = Walk(bytes);
    ASSERT_EQ(o.open, kModelOk);
    ASSERT_EQ(Load(WriteModel("LONG.DDD", bytes)), kModelOk);
    EXPECT_EQ(GetModelRecordCount(&main_, 4), inside);
    for (uint16_t i = 1; i <= inside; ++i) {
        ModelDirectoryEntry e;
        EXPECT_EQ(FindModelDirectoryEntry(&main_, 4, false, i, &e), kModelOk) << i;
    }
    ModelDirectoryEntry e;
    EXPECT_EQ(FindModelDirectoryEntry(&main_, 4, false, static_cast<uint16_t>(inside + 1), &e), kModelNotFound);
    // The real entry, the first of the table, still reads.
    ModelRecord* rec = nullptr;
    EXPECT_EQ(GetModelRecordAt(true, &main_, &linked_, 4, 1, &rec), kModelOk);
    ReleaseModelRecord(&rec, -1);
    EXPECT_EQ(GetModelRecord(false, &main_, &linked_, 4, 7, 0, &rec), kModelOk);
    ReleaseModelRecord(&rec, -1);
}

// A lookup by id answers the first entry with that id, whether the kind's ids lie close
// together or far apart, in id order or not; an id no entry has is not found.
TEST_F(ModelCorruptTest, LookupsByIdAnswerTheFirstEntryOfTheId) {
    struct Case {
        const char* what;
        uint16_t first, second;  // ids given to the table's first two entries
        uint16_t asked;
        uint16_t position;  // of the entry found, 0: none
    };
    const Case cases[] = {
        {"an id twice", 5, 5, 5, 1},
        {"ids far apart, the first", 60000, 5, 60000, 1},
        {"ids far apart, out of order", 60000, 5, 5, 2},
        {"an id twice, far from the others", 60000, 60000, 60000, 1},
        {"an id no entry has", 60000, 5, 59999, 0},
        {"an id past every entry", 5, 5, 65535, 0},
    };
    int tables = 0;
    for (size_t slot = 0; slot < kModelKindOrder.size(); ++slot) {
        const uint16_t kind = kModelKindOrder[slot];
        const uint32_t table = Get32(good_, directory_ + 6 + slot * kModelDirectoryEntrySize + 3);
        if (table == 0 || (good_[table + 4] | good_[table + 5] << 8) < 2) continue;
        ++tables;
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = good_;
            Put16(bytes, table + 6 + 1, c.first);
            Put16(bytes, table + 6 + kModelDirectoryEntrySize + 1, c.second);
            ASSERT_EQ(Load(WriteModel("IDS.DDD", bytes)), kModelOk) << c.what;
            ModelDirectoryEntry found, expected;
            const ModelResult r = FindModelDirectoryEntry(&main_, kind, true, c.asked, &found);
            if (c.position == 0) {
                EXPECT_EQ(r, kModelNotFound) << kind << ": " << c.what;
            } else {
                ASSERT_EQ(FindModelDirectoryEntry(&main_, kind, false, c.position, &expected), kModelOk);
                EXPECT_EQ(r, kModelOk) << kind << ": " << c.what;
                EXPECT_EQ(found.offset, expected.offset) << kind << ": " << c.what;
                EXPECT_EQ(found.id, c.asked) << kind << ": " << c.what;
            }
            ReleaseModelReaders(&main_, &linked_);
        }
    }
    EXPECT_GE(tables, 2);  // the sample has several kinds with two entries or more
}

TEST_F(ModelCorruptTest, ZeroDirectoryFindsNothing) {
    std::vector<uint8_t> bytes = good_;
    for (size_t i = directory_; i < directory_ + kModelDirectorySize; ++i) bytes[i] = 0;
    Outcome o = Walk(bytes);
    EXPECT_EQ(o.open, kModelOk);
    EXPECT_FALSE(o.Failed(kModelBad));
    ASSERT_EQ(Load(WriteModel("Z.DDD", bytes)), kModelOk);
    for (uint16_t kind : kModelKindOrder) EXPECT_EQ(GetModelRecordCount(&main_, kind), 0);
    ModelRecord* rec = nullptr;
    EXPECT_EQ(GetModelRecord(false, &main_, &linked_, 4, 7, 0, &rec), kModelNotFound);
}

TEST_F(ModelCorruptTest, DirectoryMovedIntoTheSections) {
    // S = 0 puts the directory over the section bytes: lookups read whatever is
    // there, bounded by the file.
    std::vector<uint8_t> bytes = good_;
    Put32(bytes, 224, 0);
    Outcome o = Walk(bytes);
    EXPECT_EQ(o.open, kModelOk);
}

}  // namespace
}  // namespace kelv::settings::testing
