// Item lookups on the sample model: the record of an item, options by value and by
// position, defaults with the locale rules, installable option bits, value arrays and
// option entries with icons.
#include <cstring>
#include <limits>

#include "settings/model/model_test_support.h"
#include "platform/testhooks.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_locale.h"
#include "settings/model/model_records.h"

namespace kelv::settings::testing {
namespace {

// Checks what the model lookups answer for items, mostly against one sample model that is loaded
// again before each fixture test. The lookups take the pair main_ and linked_, so an answer may
// come from either file, and loading another file into the same readers changes what later calls
// see. Records come back through out pointers; the tests give them back with ReleaseModelRecord or
// hold them in a ModelRecordPtr. Most tests walk a table of cases that pairs an input with its
// result code, and failing inputs are told apart as kModelBad or kModelNotFound.
class SampleOptionsTest : public ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs its lookups on
        // readers that failed to load.
        ASSERT_EQ(Load(InstallSample()), kModelOk);
    }
};

// Needs no loaded file, because the key follows from the item number and value alone. Several
// items can share one record: 277 answers 274, 281 answers 278 and 285 answers 282. Items with the
// top bit set name a record kind directly and take the id from the value, so 0x8001 with value 9
// gives kind 10, id 9.
TEST(ModelItemKey, MapsItemsToRecords) {
    struct Case {
        uint16_t item;
        uint16_t value;
        uint16_t kind, id;
    } cases[] = {{1, 0, 1, 1},       {259, 0, 1, 259},   {274, 0, 4, 274},   {277, 0, 4, 274},
                 {281, 0, 4, 278},   {285, 0, 4, 282},   {4097, 0, 3, 4097}, {4128, 0, 3, 4128},
                 {4129, 0, 4, 4129}, {4362, 0, 3, 4362}, {4363, 0, 4, 4363}, {4365, 0, 4, 4365},
                 {4366, 0, 3, 4366}, {4371, 0, 3, 4371}, {0x8001, 9, 10, 9}, {0x8002, 261, 5, 261},
                 {0x8003, 2, 6, 2},  {0x800B, 3, 19, 3}, {2, 0, 4, 2},       {8, 0, 4, 8}};
    for (const Case& c : cases) {
        uint16_t kind = 0, id = 0;
        ItemValueView v{&c.value, sizeof c.value};
        EXPECT_TRUE(GetItemModelKey(c.item, &v, &kind, &id));
        EXPECT_EQ(kind, c.kind) << c.item;
        EXPECT_EQ(id, c.id) << c.item;
    }
    // The id starts at 7, so the 0 expected below shows that the call wrote it. Without a value
    // there is no id to take, yet the call still succeeds.
    uint16_t kind = 0, id = 7;
    EXPECT_TRUE(GetItemModelKey(0x8001, nullptr, &kind, &id));
    EXPECT_EQ(id, 0);
}

// Lookups by value remember what they found for the loaded file: asked again, they
// answer exactly as the first time (found records, values no option has, partial and
// full records alike); the record handed out is the caller's own; and loading another
// file into the readers forgets it all.
TEST_F(SampleOptionsTest, FindOptionByValueAnswersAlikeWhenAskedAgainAndAfterReload) {
    // The views in the table point at these locals and copy nothing, so the locals must live as
    // long as the cases, including the calls after the reload.
    const int16_t a4 = 9, missing = 99, long_edge = 2;
    const char16_t draft[] = u"DRAFT";
    struct Case {
        bool full;
        uint16_t item;
        ItemValueView value;
        ModelResult result;
    } cases[] = {
        {false, 8, {&a4, 2}, kModelOk},          {true, 8, {&a4, 2}, kModelOk},
        {false, 8, {&missing, 2}, kModelNotFound}, {true, 8, {&missing, 2}, kModelNotFound},
        {true, 16, {&long_edge, 2}, kModelOk},   {false, 329, {draft, sizeof draft}, kModelOk},
    };
    // A snapshot of everything compared between two calls, copied out so that it outlives the
    // record. The defaulted comparison goes member by member and compares the vectors by content,
    // so a member added here joins the check by itself.
    struct Answer {
        ModelResult result = kModelBad;
        uint16_t kind = 0;
        std::string name;
        uint16_t target_kind = 0, target_id = 0, icon_id = 0;
        bool has_details = false;
        std::vector<uint16_t> first_ids, second_ids;
        std::vector<uint8_t> value;
        bool operator==(const Answer&) const = default;
    };
    // Reads main_ and linked_ at the time of the call, not when the lambda is made, so the same
    // cases can be asked again after another file is loaded.
    auto ask = [&](const Case& c) {
        Answer a;
        ModelRecord* rec = nullptr;
        a.result = FindOptionByValue(c.full, &main_, &linked_, c.item, &c.value, &a.kind, &rec);
        // On a miss the remaining members keep their defaults, so two misses compare equal.
        if (rec != nullptr) {
            // The cast relies on the cases using feature items, whose results are options. An item
            // such as 0x8001 hands back a paper record instead and must not be added to this
            // table.
            const auto* o = static_cast<ModelOption*>(rec);
            a.name = U8(*GetModelRecordName(rec));
            a.target_kind = o->target_kind;
            a.target_id = o->target_id;
            a.icon_id = o->icon_id;
            a.has_details = o->has_details;
            a.first_ids = o->first_ids;
            a.second_ids = o->second_ids;
            const uint8_t* bytes = o->value.Bytes();
            if (bytes != nullptr) a.value.assign(bytes, bytes + o->value.length);
            // The caller's own copy: changing it changes no later answer.
            static_cast<ModelOption*>(rec)->name = u"changed by the caller";
            static_cast<ModelOption*>(rec)->first_ids.assign(3, 0xFFFF);
        }
        // Runs after the copying above, since the record's strings and vectors go with it. It is
        // also reached with a null record after a miss.
        ReleaseModelRecord(&rec, -1);
        return a;
    };
    for (const Case& c : cases) {
        const Answer first = ask(c);
        EXPECT_EQ(first.result, c.result) << c.item;
        // Partial and full cases for the same item and value follow each other in the table, so a
        // remembered partial answer that was handed out for a full request would show up here as
        // missing details.
        EXPECT_EQ(first.has_details, c.full && c.result == kModelOk) << c.item;
        // The first call has already overwritten its record's name and first_ids. If that record
        // were shared with what the lookup remembers, these repeats would return the changed text
        // and differ from the first answer.
        for (int again = 0; again < 2; ++again) EXPECT_EQ(ask(c), first) << c.item << " asked again";
        // Asked only whether the model has it: the same answer, before and after a copy.
        uint16_t kind = 0xFFFF;
        // The kind starts at 0xFFFF, a value no case expects, so a call that left it unwritten
        // would fail the comparison below, on a miss as well as on a hit.
        EXPECT_EQ(MatchOptionByValue(c.full, &main_, &linked_, c.item, &c.value, &kind), first.result) << c.item;
        EXPECT_EQ(kind, first.kind) << c.item;
    }
    // Pins the sample's name for item 16, value 2, so that the different name for the same item
    // and value after the reload proves the old answer is gone.
    ASSERT_EQ(ask(cases[4]).name, "Long Edge");

    // Another file in the same readers: its own options only.
    ASSERT_EQ(Load(Install(R"(
file: SOLO.DDD
version: "Solo:1.0.1"
model_name: "Solo"
features:
  - id: 16
    name: "Duplex"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}}
      - {name: "Both Sides", value: {type: i16, value: 2}}
  - id: 8
    name: "Paper"
    default: 1
    options:
      - {name: "Only", value: {type: i16, value: 99}}
)")),
              kModelOk);
    EXPECT_EQ(ask(cases[4]).name, "Both Sides");
    EXPECT_EQ(ask(cases[0]).result, kModelNotFound) << "A4 is the sample's, not this file's";
    EXPECT_EQ(ask(cases[2]).name, "Only") << "the sample had no option of this value; this file has";
    uint16_t kind = 0;
    // The lookup that answers only yes or no must forget as well, for an earlier miss here and an
    // earlier hit on the next line.
    EXPECT_EQ(MatchOptionByValue(false, &main_, &linked_, 8, &cases[2].value, &kind), kModelOk);
    EXPECT_EQ(MatchOptionByValue(false, &main_, &linked_, 8, &cases[0].value, &kind), kModelNotFound);
}

TEST_F(SampleOptionsTest, FindOptionByValue) {
    const int16_t a4 = 9, missing = 99, user = 256;
    const int32_t installed = 1;
    const uint8_t g3_dual = 2;
    // NaN compares unequal to every number, itself included, so a lookup with it can match no
    // option.
    const float gamma = 1.8f, nan = std::numeric_limits<float>::quiet_NaN();
    const char16_t draft[] = u"DRAFT", lower[] = u"draft";
    struct Case {
        uint16_t item;
        ItemValueView value;
        ModelResult result;
        uint16_t kind;
        const char* name;
    } cases[] = {
        {8, {&a4, 2}, kModelOk, 14, "A4"},
        {8, {&user, 2}, kModelOk, 14, "User Defined"},
        {8, {&missing, 2}, kModelNotFound, 0, ""},
        {8, {&a4, 1}, kModelNotFound, 0, ""},  // too short for a 16-bit compare
        {4103, {&installed, 4}, kModelOk, 13, "Installed"},
        {4369, {&g3_dual, 1}, kModelOk, 13, "G3 Dual Line"},
        {329, {draft, sizeof draft}, kModelOk, 14, "Draft"},
        {329, {lower, sizeof lower}, kModelNotFound, 0, ""},  // case counts
        {3001, {&gamma, 4}, kModelOk, 14, "Gamma"},           // toner saving: no settings item
        {3001, {&nan, 4}, kModelNotFound, 0, ""},
        {0x8001, {&a4, 2}, kModelOk, 10, "A4"},  // the paper record itself
        {2, {&a4, 2}, kModelNotFound, 0, ""},    // no feature with id 2
    };
    for (const Case& c : cases) {
        uint16_t kind = 0;
        ModelRecord* rec = nullptr;
        EXPECT_EQ(FindOptionByValue(false, &main_, &linked_, c.item, &c.value, &kind, &rec), c.result)
            << c.item;
        EXPECT_EQ(kind, c.kind) << c.item;
        if (c.result == kModelOk) {
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(U8(*GetModelRecordName(rec)), c.name) << c.item;
        } else {
            // A miss must leave no record behind, whether the item has no such value or no such
            // feature exists.
            EXPECT_EQ(rec, nullptr);
        }
        ReleaseModelRecord(&rec, -1);
    }
    // Items 1 and 259 answer the model name; no record.
    uint16_t kind = 77;
    ModelRecord* rec = nullptr;
    std::u16string name;
    // The value may be null because these items have nothing to compare; the text comes back
    // through the optional last argument.
    EXPECT_EQ(FindOptionByValue(false, &main_, &linked_, 259, nullptr, &kind, &rec, &name), kModelOk);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(U8(name), "KV-C5500 Colour MFP");
    EXPECT_EQ(GetOptionNameByValue(&main_, &linked_, 1, nullptr, &name), kModelOk);
    EXPECT_EQ(U8(name), "KV-C5500 Colour MFP");
    const int16_t duplex_long = 2;
    ItemValueView v{&duplex_long, 2};
    EXPECT_EQ(GetOptionNameByValue(&main_, &linked_, 16, &v, &name), kModelOk);
    EXPECT_EQ(U8(name), "Long Edge");
}

// Positions count from 1: item 8 has eight options, so 0 is a bad argument, 8 is the last option
// and 9 is not found. For items with the top bit set the position counts records and is not their
// id: the bypass tray is fifth although its id is 4.
TEST_F(SampleOptionsTest, OptionsByIndex) {
    struct Case {
        uint16_t item, n;
        ModelResult result;
        uint16_t kind;
        const char* name;
    } cases[] = {{8, 0, kModelBad, 0, ""},
                 {8, 1, kModelOk, 14, "A3"},
                 {8, 8, kModelOk, 14, "User Defined"},
                 {8, 9, kModelNotFound, 0, ""},
                 {1804, 2, kModelOk, 14, "Compact"},  // a feature of the linked file
                 {0x8002, 5, kModelOk, 5, "Bypass Tray"},
                 {0x8003, 3, kModelNotFound, 0, ""},
                 {0x8001, 6, kModelOk, 10, "Letter"},
                 {259, 1, kModelNotFound, 0, ""},
                 {0x800B, 1, kModelNotFound, 0, ""}};
    for (const Case& c : cases) {
        uint16_t kind = 0;
        ModelRecord* rec = nullptr;
        EXPECT_EQ(GetOptionByIndex(false, &main_, &linked_, c.item, c.n, &kind, &rec), c.result)
            << c.item << " #" << c.n;
        EXPECT_EQ(kind, c.kind);
        if (rec != nullptr) {
            EXPECT_EQ(U8(*GetModelRecordName(rec)), c.name);
        }
        ReleaseModelRecord(&rec, -1);
    }
    std::u16string name;
    std::vector<uint8_t> value;
    uint16_t type = 0;
    ASSERT_EQ(GetOptionValueByIndex(&main_, &linked_, 14, 2, &name, &value, &type), kModelOk);
    EXPECT_EQ(U8(name), "1200 dpi");
    // Two 16-bit numbers, low byte first: 0xB0, 0x04 is 0x04B0, which is 1200, once for each
    // direction.
    EXPECT_EQ(value, (std::vector<uint8_t>{0xB0, 0x04, 0xB0, 0x04}));
    EXPECT_EQ(type, 5);
    ASSERT_EQ(GetOptionValueByIndex(&main_, &linked_, 0x8002, 1, &name, &value, &type), kModelOk);
    EXPECT_EQ(value, (std::vector<uint8_t>{0x01, 0x00}));  // the tray id 1
    EXPECT_EQ(type, 3);
}

// Follows a feature to one of its options and from there to the record that the option points at.
// The second flag asks for the default option and makes the position irrelevant, which is why
// position 0 works with it and is kModelBad without it.
TEST_F(SampleOptionsTest, FeatureOptionAndTarget) {
    ModelRecordPtr feature = Record(4, 13);
    uint16_t kind = 0;
    ModelRecord* option = nullptr;
    ASSERT_EQ(GetFeatureOption(false, true, &main_, &linked_, feature.get(), 0, &kind, &option), kModelOk);
    EXPECT_EQ(U8(*GetModelRecordName(option)), "Tray 1");
    ReleaseModelRecord(&option, -1);
    ASSERT_EQ(GetFeatureOption(false, false, &main_, &linked_, feature.get(), 6, &kind, &option), kModelOk);
    ModelRecord* target = nullptr;
    ASSERT_EQ(GetOptionTargetRecord(false, &main_, &linked_, option, &kind, &target), kModelOk);
    // The target is a record of its own, so the option can be released before the target is read.
    ReleaseModelRecord(&option, -1);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(target->id, 4);  // the bypass tray, the manual feed
    ModelRecord* none = nullptr;
    // A tray record is not an option and so has no target to follow. Further down the same record
    // is refused as a feature.
    EXPECT_EQ(GetOptionTargetRecord(false, &main_, &linked_, target, &kind, &none), kModelBad);
    EXPECT_EQ(GetFeatureOption(false, false, &main_, &linked_, feature.get(), 8, &kind, &option),
              kModelNotFound);
    EXPECT_EQ(GetFeatureOption(false, false, &main_, &linked_, target, 1, &kind, &option), kModelBad);
    EXPECT_EQ(GetFeatureOption(false, false, &main_, &linked_, feature.get(), 0, &kind, &option), kModelBad);
    ReleaseModelRecord(&target, -1);
}

// The expected bytes are low byte first, and their number also checks the width: {9, 0} is a
// 16-bit 9, while {1} is a single byte.
struct DefaultCase {
    uint16_t item;
    const char16_t* country;
    std::vector<uint8_t> expected;
};

TEST_F(SampleOptionsTest, DefaultsWithLocaleRules) {
    // The sample has section 26 bit 22 and capability bits 32, 33 and 39.
    const DefaultCase cases[] = {
        {8, u"49", {9, 0}},                        // A4 family: the model default A4
        {8, u"1", {1, 0}},                         // Letter family: Letter
        {327, u"1", {3, 0}},                       // whatever the model default
        {327, u"81", {1, 0}}, {4356, u"86", {1}},  // series 2, turned to 1 by capability bit 39
        {4356, u"52", {0}},                        // series 3 becomes 0
        {4356, u"81", {1}},   {4358, u"852", {1}},
        {4358, u"49", {0}},   {7, u"1", {1, 0}},  // no rule for the item
        {4369, u"1", {1}},                        // default position 2: "G3 Single Line"
    };
    for (const DefaultCase& c : cases) {
        // The paper family found for a country is cached, so without both resets a row could be
        // answered with the country of the row before it. They come before the new country is set.
        kelv::testhooks::ResetAll();
        ResetLocalePaperCache();
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
        std::vector<uint8_t> value;
        uint16_t type = 0;
        ASSERT_EQ(ReadItemDefaultFromModel(&main_, &linked_, c.item, &value, &type), kModelOk) << c.item;
        EXPECT_EQ(value, c.expected) << c.item << " in country " << U8(std::u16string(c.country));
    }
}

TEST_F(SampleOptionsTest, DefaultValueFailures) {
    std::vector<uint8_t> value;
    uint16_t type = 0;
    // The item is valid but its key is of kind 10, not a feature, hence kModelBad; 9999 could be a
    // feature, but the model has none, hence kModelNotFound.
    EXPECT_EQ(ReadFeatureDefaultValue(&main_, &linked_, 0x8001, &value, &type), kModelBad);  // a paper key
    EXPECT_EQ(ReadFeatureDefaultValue(&main_, &linked_, 9999, &value, &type), kModelNotFound);
    ASSERT_EQ(ReadFeatureDefaultValue(&main_, &linked_, 329, &value, &type), kModelOk);
    EXPECT_EQ(type, 6);
    // The stored text includes its terminator, which is dropped here: 12 letters and the
    // terminator make 26 bytes, and 26 / 2 - 1 is 12.
    std::u16string text(reinterpret_cast<const char16_t*>(value.data()), value.size() / 2 - 1);
    EXPECT_EQ(U8(text), "CONFIDENTIAL");
    ASSERT_EQ(ReadFeatureDefaultValue(&main_, &linked_, 4103, &value, &type), kModelOk);
    EXPECT_EQ(value, (std::vector<uint8_t>{1, 0, 0, 0}));  // on/off widened to 32 bits
    ASSERT_EQ(ReadFeatureDefaultValue(&main_, &linked_, 1804, &value, &type), kModelOk);  // linked file
    EXPECT_EQ(value, (std::vector<uint8_t>{0, 0}));
}

// The answer is 0 when the item's bit is set and 1 when it is clear or the item has no bit. Bits
// count from item 4097 and start over after 32 items: 4103 is bit 6, and so is 4135, since 4135 -
// 4097 - 32 is 6. Item 4161 stands outside this run with bit 14, and 4162 has no bit, so its mask
// is 0.
TEST_F(SampleOptionsTest, InstallableOptionBits) {
    // Section 12 holds 0x02000040: bits 6 (4103) and 25 (4122).
    struct Case {
        uint16_t item;
        int answer;
    } cases[] = {{4103, 0}, {4122, 0}, {4104, 1}, {4135, 0}, {4154, 0},
                 {4161, 1}, {4200, 1}, {4096, 1}, {4372, 1}};
    for (const Case& c : cases) EXPECT_EQ(TestModelOptionBit(&main_, &linked_, c.item), c.answer) << c.item;
    EXPECT_EQ(GetInstallableOptionMask(4097), 1u);
    EXPECT_EQ(GetInstallableOptionMask(4160), 0x80000000u);
    EXPECT_EQ(GetInstallableOptionMask(4161), 1u << 14);
    EXPECT_EQ(GetInstallableOptionMask(4162), 0u);
}

// An id can also be given as a plain number: 0x40000 is 1 shifted left by 18 and agrees with
// CapabilityBit(18). A null reader has no capabilities and answers FALSE.
TEST_F(SampleOptionsTest, CapabilityBits) {
    struct Case {
        CapabilityId id;
        BOOL set;
    } cases[] = {{CapabilityBit(18), TRUE},
                 {CapabilityBit(22), TRUE},
                 {CapabilityBit(21), FALSE},
                 {CapabilityBit(32), TRUE},
                 {CapabilityBit(33), TRUE},
                 {CapabilityBit(39), TRUE},
                 {CapabilityBit(34), FALSE},
                 {CapabilityBit(64), FALSE},
                 {0x40000, TRUE},
                 {0x1, FALSE}};
    for (const Case& c : cases) EXPECT_EQ(HasModelCapability(&main_, c.id), c.set) << std::hex << c.id;
    EXPECT_FALSE(HasModelCapability(nullptr, CapabilityBit(18)));
}

// A value of type 128 holds only the id of an array record. Loading replaces it in place with the
// array's own type, count and bytes, so the caller must keep the id if it is needed again.
TEST_F(SampleOptionsTest, ValueArraysAreLoadedFromTheHoldingFile) {
    ModelRecordPtr feature = Record(4, 3001);
    const auto& ids = As<ModelFeature>(feature).option_ids;
    ModelRecordPtr levels = Record(14, ids[0]);
    // Works on a copy, so the option record keeps its reference while the copy is turned into the
    // array.
    ModelValue v = As<ModelOption>(levels).value;
    ASSERT_EQ(v.type, 128);
    ASSERT_EQ(LoadReferencedValueArray(&main_, &v), kModelOk);
    EXPECT_EQ(v.type, 3);
    EXPECT_EQ(v.count, 4);
    EXPECT_FALSE(v.owned);
    // Four 16-bit numbers, low byte first: 0, 25, 50 and 75.
    EXPECT_EQ(std::vector<uint8_t>(v.Bytes(), v.Bytes() + v.length),
              (std::vector<uint8_t>{0, 0, 25, 0, 50, 0, 75, 0}));

    ModelRecordPtr flags = Record(14, ids[1]);
    ModelValue f = As<ModelOption>(flags).value;
    ASSERT_EQ(LoadReferencedValueArray(&main_, &f), kModelOk);
    // Unlike the levels above, these entries end up in a buffer that the value itself owns: three
    // entries of 4 bytes each, 12 bytes in all.
    EXPECT_TRUE(f.owned);
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(std::vector<uint8_t>(f.Bytes(), f.Bytes() + f.length),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

    // The linked file's own directory lists its array.
    EXPECT_EQ(GetModelRecordCount(&linked_, 20), 1);
    // A reference built by hand: the two bytes are the 16-bit array id 1, looked up in the linked
    // file.
    ModelValue fax;
    fax.type = 128;
    fax.length = 2;
    fax.owned = true;
    fax.block = {1, 0};
    ASSERT_EQ(LoadReferencedValueArray(&linked_, &fax), kModelOk);
    EXPECT_EQ(fax.type, 10);
    EXPECT_EQ(std::vector<uint8_t>(fax.Bytes() + 8, fax.Bytes() + 12),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // The type must be set back to 128, because the successful load changed it to 10 and a value
    // of any other type is returned untouched with kModelOk, as the plain value below shows. Id 9
    // is not in the linked file.
    fax.type = 128;
    fax.owned = true;
    fax.block = {9, 0};
    EXPECT_EQ(LoadReferencedValueArray(&linked_, &fax), kModelNotFound);
    ModelValue plain;
    plain.type = 3;
    EXPECT_EQ(LoadReferencedValueArray(&main_, &plain), kModelOk);
    EXPECT_EQ(plain.type, 3);
}

TEST_F(SampleOptionsTest, OptionEntriesCarryIcons) {
    uint16_t kind = 0;
    ModelRecord* entry = nullptr;
    ASSERT_EQ(GetItemOptionEntry(&main_, &linked_, 8, 1, &kind, &entry), kModelOk);
    // Takes the record over at once, so a failing ASSERT below still releases it. The reference e
    // points into this record and is good only while owner lives.
    ModelRecordPtr owner(entry);
    const auto& e = *static_cast<const ModelOptionEntry*>(entry);
    EXPECT_EQ(entry->kind, 523);
    EXPECT_EQ(U8(e.display_name), "A3");
    EXPECT_EQ(e.value, (std::vector<uint8_t>{8, 0}));
    ASSERT_TRUE(e.image);
    // A copy of icon 1, the 16 x 16 page in 16 colours: a packed DIB of 296 bytes.
    ASSERT_EQ(e.image->size(), 296u);
    // Header size 40, width 16, height 32, one plane, 4 bits per pixel. The height is twice that
    // of the picture because an icon's bitmap counts the pixel rows and the mask rows together.
    EXPECT_EQ(std::vector<uint8_t>(e.image->begin(), e.image->begin() + 16),
              (std::vector<uint8_t>{40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 4, 0}));

    ModelRecord* feature_entry = nullptr;
    // Position 0 stands for the feature itself, not for an option, so the entry carries the
    // feature's name and no value type.
    ASSERT_EQ(GetItemOptionEntry(&main_, &linked_, 8, 0, &kind, &feature_entry), kModelOk);
    ModelRecordPtr owner2(feature_entry);
    EXPECT_EQ(U8(static_cast<const ModelOptionEntry*>(feature_entry)->display_name), "Paper Size");
    EXPECT_EQ(static_cast<const ModelOptionEntry*>(feature_entry)->value_type, 0);

    ModelRecord* no_icon = nullptr;
    ASSERT_EQ(GetItemOptionEntry(&main_, &linked_, 8, 3, &kind, &no_icon), kModelOk);
    ModelRecordPtr owner3(no_icon);
    // An option without an icon still gives a valid entry; callers must test the image before
    // using it.
    EXPECT_FALSE(static_cast<const ModelOptionEntry*>(no_icon)->image);
    ModelRecord* blob = nullptr;
    ModelRecordPtr a5 = Record(14, 3);
    EXPECT_EQ(GetRecordIcon(&main_, &linked_, a5.get(), &blob), kModelNotFound);
    // A paper record is not a kind that can carry an icon, so this is kModelBad, while the option
    // above merely has none. The temporary record lives until the end of the full expression, so
    // the raw pointer is good during the call.
    EXPECT_EQ(GetRecordIcon(&main_, &linked_, Record(10, 9).get(), &blob), kModelBad);
}

}  // namespace
}  // namespace kelv::settings::testing
