// Take-over of stored printer records: fixtures of each older layout built from the
// current defaults with the identity and the fields that layout keeps elsewhere.
#include "settings/storage/record_takeover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/model/model_context_test_support.h"
#include "settings/items/item_access.h"

namespace kelv::settings {
namespace {

using testing::ContextPtr;
using testing::PrinterModelTest;

// Reads a number the way the conversion does. A failed read is reported with the item number but
// does not stop the test.
uint64_t Item(PrinterData* record, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    EXPECT_EQ(GetItemValue(id, nullptr, record, &type, &size, slot), kItemDone) << id;
    uint64_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    // Cuts the value to the item's width, for example to 0xFF for a one-byte item, so comparisons
    // see nothing beyond it.
    if (size > 0 && size < 8) v &= (uint64_t{1} << (8 * size)) - 1;
    return v;
}

std::u16string ItemText(PrinterData* record, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    EXPECT_EQ(GetItemValue(id, nullptr, record, &type, &size, slot), kItemDone) << id;
    const char16_t* text = nullptr;
    // The slot of a text item holds a pointer to the characters, so the pointer is copied out
    // first and a null one becomes an empty string.
    std::memcpy(&text, slot, sizeof text);
    return text ? std::u16string(text) : std::u16string();
}

void SetItem(PrinterData* record, DDMID id, uint64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The read supplies the type and size for the write. A failed assertion leaves only this
    // helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(GetItemValue(id, nullptr, record, &type, &size, slot), kItemDone) << id;
    std::memcpy(slot, &value, sizeof value);
    ASSERT_EQ(SetItemValue(id, nullptr, record, type, size, slot), kItemDone) << id;
}

// The size is in bytes, not characters, and the slot carries the address of text, which the caller
// keeps alive during the call.
void SetText(PrinterData* record, DDMID id, const std::u16string& text, LONG size) {
    const char16_t* p = text.c_str();
    uint8_t slot[kValueSlotBytes] = {};
    std::memcpy(slot, &p, sizeof p);
    ASSERT_EQ(SetItemValue(id, nullptr, record, kTypeString, size, slot), kItemDone) << id;
}

// Gives the tests a printer, its open context and a defaults record. The helpers are public
// because the row lambdas reach them through a RecordTakeOverTest pointer, which protected access
// would not allow.
class RecordTakeOverTest : public PrinterModelTest {
  protected:
    // The order matters: the context needs the printer and the defaults need the context. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        PrinterModelTest::SetUp();
        printer_ = AddPrinter("Take Over", "");
        ASSERT_NE(printer_, nullptr);
        context_.reset(OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
        defaults_ = std::make_unique<PrinterData>();
        ASSERT_TRUE(FillPrinterDataDefaults(context_.get(), defaults_.get()));
        model_code_ = static_cast<WORD>(Item(defaults_.get(), 5137));
    }

  public:
    // The current defaults as bytes, with an older identity.
    std::vector<BYTE> Stored(WORD format_version, WORD revision = 0x2000) {
        // Only the version (offset 2) and the revision (offset 4) are changed. Size word and model
        // code stay current, so a row that wants another model or size must set it itself.
        std::vector<BYTE> bytes(kPrinterDataBytes);
        std::memcpy(bytes.data(), defaults_.get(), kPrinterDataBytes);
        detail::put_le16(bytes.data() + 2, format_version);
        detail::put_le16(bytes.data() + 4, revision);
        return bytes;
    }
    // The pointer looks into the vector's own storage, so a resize can invalidate it. Rows that
    // also change the length set their items first and resize afterwards.
    PrinterData* AsRecord(std::vector<BYTE>& bytes) { return reinterpret_cast<PrinterData*>(bytes.data()); }
    int TakeOver(const std::vector<BYTE>& stored, PrinterData* out) {
        return TakeOverPrinterData(stored.data(), stored.size(), out, context_.get());
    }
    HANDLE printer_ = nullptr;
    ContextPtr context_;
    std::unique_ptr<PrinterData> defaults_;
    WORD model_code_ = 0;
};

TEST_F(RecordTakeOverTest, CopiesReplacesOrConvertsByIdentity) {
    // One case: make builds the stored bytes, outcome is the expected result, and check looks at
    // the record. A null check is allowed when the outcome and the identity words tested in the
    // loop are enough.
    struct Row {
        const char* what;
        std::function<std::vector<BYTE>(RecordTakeOverTest*)> make;
        int outcome;
        std::function<void(RecordTakeOverTest*, PrinterData*)> check;
    };
    const Row rows[] = {
        {"current layout, older revision",
         [](RecordTakeOverTest* t) {
             // Revision 0x2100 differs from the current one, so the copy path has to rewrite item
             // 8203. The 1234 in item 5146 shows that the rest really came from the stored record.
             auto b = t->Stored(kDriverVersionWord, 0x2100);
             SetItem(t->AsRecord(b), 5146, 1234);
             return b;
         },
         kTakeOverCopied,
         [](RecordTakeOverTest*, PrinterData* out) {
             EXPECT_EQ(Item(out, 8203), kDriverSignatureWord);
             EXPECT_EQ(Item(out, 5146), 1234u);
         }},
        {"another model",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(kDriverVersionWord, 0x2100);
             // Flipping a bit gives a code different from the model's own, whatever that is. The
             // 1234 must then vanish, which the byte comparison with the defaults proves.
             SetItem(t->AsRecord(b), 5137, t->model_code_ ^ 0x0100);
             SetItem(t->AsRecord(b), 5146, 1234);
             return b;
         },
         kTakeOverDefaults,
         [](RecordTakeOverTest* t, PrinterData* out) {
             EXPECT_EQ(std::memcmp(out, t->defaults_.get(), kPrinterDataBytes), 0);
         }},
        {"newer layout", [](RecordTakeOverTest* t) { return t->Stored(0x5300); }, kTakeOverDefaults,
         [](RecordTakeOverTest* t, PrinterData* out) {
             EXPECT_EQ(std::memcmp(out, t->defaults_.get(), kPrinterDataBytes), 0);
         }},
        {"0x5002 with item 4364 zero",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x5002);
             // Zero in item 4364 is replaced by the default only at exactly this version, while
             // item 5146 must come through with its 77.
             SetItem(t->AsRecord(b), 4364, 0);
             SetItem(t->AsRecord(b), 5146, 77);
             return b;
         },
         kTakeOverConverted,
         [](RecordTakeOverTest* t, PrinterData* out) {
             EXPECT_EQ(Item(out, 4364), Item(t->defaults_.get(), 4364));
             EXPECT_EQ(Item(out, 5146), 77u);
             EXPECT_EQ(Item(out, 8204), kDriverVersionWord);
             EXPECT_EQ(Item(out, 8203), kDriverSignatureWord);
         }},
        {"0x5030: printer-wide items moved and defaulted",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x5030);
             // Version 0x5030 lies below both 0x5040 and 0x5140, so item 4097 feeds 4362 and the
             // text of 8209 goes to 8213.
             SetItem(t->AsRecord(b), 4097, 1);
             SetText(t->AsRecord(b), 8209, u"moved", 44);
             return b;
         },
         kTakeOverConverted,
         [](RecordTakeOverTest* t, PrinterData* out) {
             EXPECT_EQ(Item(out, 4362), 1u);
             EXPECT_EQ(ItemText(out, 8213), u"moved");
             EXPECT_EQ(Item(out, 4125), Item(t->defaults_.get(), 4125));
         }},
        {"0x5004: item 5127 of 5 becomes the account flag",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x5004);
             // Old value 5 must show up in two other items: 5163 as a mark and 5178 as 7.
             SetItem(t->AsRecord(b), 5127, 5);
             return b;
         },
         kTakeOverConverted,
         [](RecordTakeOverTest*, PrinterData* out) {
             EXPECT_EQ(Item(out, 5163), 1u);
             EXPECT_EQ(Item(out, 5178), 7u);
         }},
        {"0x4004: two steps, user papers from their old places",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x4004);
             for (int n = 0; n < 5; ++n) {
                 // Follows the separate arrays of the layouts up to 0x4005: paper 2 has 302 at
                 // offset 900, 402 at 910 and its name at 976.
                 detail::put_le16(b.data() + 896 + 2 * n, static_cast<uint16_t>(300 + n));
                 detail::put_le16(b.data() + 906 + 2 * n, static_cast<uint16_t>(400 + n));
                 std::u16string name = u"Paper " + std::u16string(1, static_cast<char16_t>(u'A' + n));
                 for (size_t i = 0; i < name.size(); ++i)
                     detail::put_le16(b.data() + 916 + 30 * n + 2 * i, name[i]);
             }
             return b;
         },
         kTakeOverConverted,
         [](RecordTakeOverTest* t, PrinterData* out) {
             for (int n = 0; n < 5; ++n) {
                 EXPECT_EQ(Item(out, static_cast<DDMID>(5889 + n)), 300u + n);
                 EXPECT_EQ(Item(out, static_cast<DDMID>(5909 + n)), 400u + n);
                 EXPECT_EQ(ItemText(out, static_cast<DDMID>(5929 + n)),
                           u"Paper " + std::u16string(1, static_cast<char16_t>(u'A' + n)));
             }
             // Up to 0x4004 item 8206 is set to its default, and the second step must then lift
             // the version to the current one.
             EXPECT_EQ(Item(out, 8206), Item(t->defaults_.get(), 8206));
             EXPECT_EQ(Item(out, 8204), kDriverVersionWord);
         }},
        {"0x4006: ten user papers after the first 1608 bytes",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x4006);
             for (int n = 0; n < 10; ++n) {
                 // In this layout a paper is one block of 34 bytes: block 1 starts at 1642 with
                 // 501, followed by 601 and the name "b".
                 detail::put_le16(b.data() + 1608 + 34 * n, static_cast<uint16_t>(500 + n));
                 detail::put_le16(b.data() + 1610 + 34 * n, static_cast<uint16_t>(600 + n));
                 detail::put_le16(b.data() + 1612 + 34 * n, static_cast<uint16_t>(u'a' + n));
                 detail::put_le16(b.data() + 1614 + 34 * n, 0);  // the name's end
             }
             return b;
         },
         kTakeOverConverted,
         [](RecordTakeOverTest*, PrinterData* out) {
             for (int n = 0; n < 10; ++n) {
                 EXPECT_EQ(Item(out, static_cast<DDMID>(5889 + n)), 500u + n);
                 EXPECT_EQ(Item(out, static_cast<DDMID>(5909 + n)), 600u + n);
                 EXPECT_EQ(ItemText(out, static_cast<DDMID>(5929 + n)),
                           std::u16string(1, static_cast<char16_t>(u'a' + n)));
             }
         }},
        {"0x100: the model's installable duplex is on, the stored model code is not asked",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x100);
             SetItem(t->AsRecord(b), 4103, 0);
             // The foreign code must not matter: below 0x4003 the identity read puts the current
             // code in its place. Item 4103 is cleared first so that the expected 1 can only come
             // from the conversion.
             SetItem(t->AsRecord(b), 5137, t->model_code_ ^ 0x0200);
             return b;
         },
         kTakeOverConverted, [](RecordTakeOverTest*, PrinterData* out) { EXPECT_EQ(Item(out, 4103), 1u); }},
        {"0x4004 of another model: never converted",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x4004);
             // The same change of code as in the row before, but 0x4004 is not below 0x4003, so
             // here the code is compared and the record refused.
             SetItem(t->AsRecord(b), 5137, t->model_code_ ^ 0x0200);
             return b;
         },
         kTakeOverDefaults, nullptr},
        {"recent layout claiming more bytes than the current size",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x5100);
             // The bytes really are there, yet only 6148 of the claimed 6248 can be copied. The
             // counts differ, so the defaults are used.
             SetItem(t->AsRecord(b), 8202, kPrinterDataBytes + 100);
             b.resize(kPrinterDataBytes + 100);
             return b;
         },
         kTakeOverDefaults, nullptr},
        {"recent layout shorter than its size word",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(0x5100);
             // The size word still says 6148, so copying 3000 bytes counts as incomplete.
             b.resize(3000);
             return b;
         },
         kTakeOverDefaults, nullptr},
        {"current layout cut short",
         [](RecordTakeOverTest* t) {
             auto b = t->Stored(kDriverVersionWord, 0x2100);
             // The identity words survive the cut, so the record is recognised as current, but a
             // plain copy needs the full length.
             b.resize(100);
             return b;
         },
         kTakeOverDefaults, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<BYTE> stored = row.make(this);
        auto out = std::make_unique<PrinterData>();
        // Fills the output with a pattern, so bytes the take-over leaves unwritten differ from the
        // defaults and from the expected items.
        std::memset(out.get(), 0xEE, sizeof(PrinterData));
        EXPECT_EQ(TakeOver(stored, out.get()), row.outcome);
        // Holds for every outcome in the table: converted, copied and default records all carry
        // the current version and size.
        EXPECT_EQ(Item(out.get(), 8204), kDriverVersionWord);
        EXPECT_EQ(Item(out.get(), 8202), kPrinterDataBytes);
        if (row.check) row.check(this, out.get());
    }
}

// The remaining rules on the sample model (model code 0, family 0, no capability mask
// 0x2000000, no option list for item 4355): each item is taken over, set or kept as its
// rule says for this model.
TEST_F(RecordTakeOverTest, RulesOfEachItemOnTheSampleModel) {
    // One rule at one version: the items put into the stored record, and what they or their
    // successors must be afterwards.
    struct Row {
        const char* what;
        WORD version;
        std::vector<std::pair<DDMID, uint64_t>> stored;    // set on the stored record
        std::vector<std::pair<DDMID, uint64_t>> expected;  // in the taken-over record
    };
    // Several rows sit right beside a version limit, such as 0x5004 and 0x5005 or 0x500F and
    // 0x5010. Where a rule writes a value, the target often starts with another one: 5163 begins
    // at 1 so that the expected 0 proves the write.
    const Row rows[] = {
        // 4355 up to 0x5004 takes an option of the model's list: none here, so 0.
        {"4355 without an option list", 0x5004, {{4104, 1}, {4117, 1}, {4355, 5}}, {{4355, 0}}},
        {"4355 from 0x5005 on: kept", 0x5005, {{4355, 5}}, {{4355, 5}}},
        // 4357 only for family 0x30.
        {"4357 of another family: kept", 0x500F, {{4107, 1}, {4357, 4}}, {{4357, 4}}},
        // 5127 below 0x5010: 5163 marks 5 and 6; 1 becomes 7; 5 goes to its default and 5178 to 7.
        {"5127 of 1", 0x500F, {{5127, 1}, {5163, 1}}, {{5127, 7}, {5163, 0}}},
        {"5127 of 5", 0x500F, {{5127, 5}, {5178, 0}}, {{5163, 1}, {5178, 7}}},
        {"5127 of 6", 0x500F, {{5127, 6}}, {{5127, 6}, {5163, 1}}},
        {"5127 of 2", 0x500F, {{5127, 2}, {5163, 1}}, {{5127, 2}, {5163, 0}}},
        {"5127 from 0x5010 on: kept", 0x5010, {{5127, 1}, {5163, 1}}, {{5127, 1}, {5163, 1}}},
        // 5204 only with capability mask 0x2000000.
        {"5204 without the capability", 0x5100, {{5204, 0}}, {{5204, 0}}},
        // 4623 moves to 4624 only for a stored family 0x410.
        {"4623 of another family", 0x5120, {{4623, 1}, {4624, 0}}, {{4623, 1}, {4624, 0}}},
        // 4365 to its default at 0x5140 only for a stored family 0x540.
        {"4365 of another family", 0x5140, {{4365, 1}}, {{4365, 1}}},
        // Old layouts: 8205 from 4365 only for family 0x10; 8206 defaulted up to 0x4004.
        {"old 4365 of another family", 0x3000, {{4365, 1}, {8205, 3}}, {{8205, 3}}},
        {"old 8206 from 0x4005: kept", 0x4005, {{8206, 5}}, {{8206, 5}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<BYTE> stored = Stored(r.version);
        for (const auto& [item, value] : r.stored) SetItem(AsRecord(stored), item, value);
        auto out = std::make_unique<PrinterData>();
        // The exact outcome is required, because a fallback to the defaults could match some
        // expected values by chance. A mismatch ends the test at that row.
        ASSERT_EQ(TakeOver(stored, out.get()), kTakeOverConverted);
        for (const auto& [item, value] : r.expected)
            EXPECT_EQ(Item(out.get(), item), value) << item;
    }
}

TEST_F(RecordTakeOverTest, AModelFamilyWithoutAMappingCannotTakeItem4101) {
    // Below 0x5011 with item 4101 set the model family decides item 4359; a family
    // without a mapping gives the defaults.
    auto stored = Stored(0x5010);
    // 0x5010 is the last version to which the 4101 rule applies, and it already lies past the
    // rules for versions below 0x5010, so those cannot decide the outcome.
    SetItem(AsRecord(stored), 4101, 1);
    auto out = std::make_unique<PrinterData>();
    int outcome = TakeOver(stored, out.get());
    const WORD family = model_code_ & 0xFFF0;
    // This list must match the cases of the switch in RecentSteps; a family added there has to be
    // added here, or the expected outcome is wrong.
    const bool mapped = family == 0x20 || family == 0x30 || family == 0x40 || family == 0xA0 ||
                        family == 0x110 || family == 0x190;
    EXPECT_EQ(outcome, mapped ? kTakeOverConverted : kTakeOverDefaults);
    // Null input is refused before the output is touched. This differs from an unusable record,
    // which gives the defaults.
    EXPECT_EQ(TakeOverPrinterData(nullptr, 0, out.get(), context_.get()), kTakeOverFailed);
}

}  // namespace
}  // namespace kelv::settings
