// The job header writer on small models: each record and condition form, both
// dialects, the marker command's placeholder, the form-registration filter, the
// special items and the refusals. Expected bytes are written out by hand.
#include "settings/jobticket/job_header.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "settings/items/item_access.h"
#include "settings/model/model_test_support.h"

namespace kelv::settings {
namespace {

// Nine bytes: ESC and the eight characters after it. The lengths, sizes and offsets expected below
// all count it.
const std::string UEL = "\x1b%-12345X";

// Builds the model text up to the point where a test appends its commands block. `caps` becomes
// section 26, whose bit 0x40000 selects the PJL dialect in these tests; without it the bare
// dialect is written. Section 2 holds the 400 that the size tests add up. The arrays dup12 and
// dup13 are operands for conditions C18 to C20.
std::string Head(uint32_t caps) {
    return "file: JOBHDR.DDD\ntitle: \"Header\"\nversion: \"Header:1.0.1\"\nformat_version: 0x2000\n"
           "model_name: \"Header Printer\"\nsections: {2: 400, 5: 2, 26: " +
           std::to_string(caps) +
           "}\narrays:\n  - {name: dup12, element_type: 2, element_size: 2, values: [1, 2]}\n"
           "  - {name: dup13, element_type: 2, element_size: 2, values: [1, 3]}\n";
}

// Owns one devmode and one printer-data block per test and points a single context at both.
// Settings and context fields therefore persist between Header() calls within a test, even when
// another model is loaded, and several tests rely on that. A test that loads a second model
// releases the readers first.
class JobHeaderTest : public testing::ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_data_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        context_.devmode = devmode_;
        context_.printerData = printer_data_;
        // Any non-null handle: these models name no outside library and no user paper.
        context_.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
    }
    void TearDown() override {
        // The clock is global to the writer, so a replacement left in place would reach later
        // tests.
        SetJobHeaderClock(nullptr);
        FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        ModelFileTest::TearDown();
    }
    bool LoadModel(const std::string& yaml) { return Load(Install(yaml)) == kModelOk; }
    // Stores a numeric setting with the width its type code needs: four bytes for types 1, 4 and
    // 5, one byte for type 8, two for the rest. A failed ASSERT here only leaves this helper, so
    // the calling test still runs on.
    void Set(DDMID item, WORD type, int64_t v) {
        const LONG width = type == 1 || type == 4 || type == 5 ? 4 : type == 8 ? 1 : 2;
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, item, type, width, static_cast<uint64_t>(v)), 0)
            << item;
    }
    // Type 6 is UTF-16 text, and its length is given in bytes with the terminator: "Q1 report" has
    // 9 characters, so (9 + 1) * 2 = 20.
    void SetText(DDMID item, const std::u16string& text) {
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, item, 6,
                                     static_cast<LONG>((text.size() + 1) * 2), text.c_str()),
                  0)
            << item;
    }
    // The header, or "error N".
    std::string Header(size_t capacity = 4096) {
        // The 0xEE fill makes the terminator check below meaningful, since a zeroed buffer would
        // pass it even if the writer left out the NUL.
        std::string buffer(capacity, '\xEE');
        const int n = WriteJobHeader(&main_, &linked_, &context_, nullptr, 0, buffer.data(), capacity);
        if (n < 0) return "error " + std::to_string(n);
        // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function
        // that returns a string.
        EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
        return buffer.substr(0, static_cast<size_t>(n));
    }

    DriverDevmode* devmode_ = nullptr;
    PrinterData* printer_data_ = nullptr;
    JobHeaderContext context_;
};

// One record for each way a value can be formed. Item 0 means the literal text is itself the
// value; with another item the value comes from the settings, and the literal text, if present, is
// a prefix such as "@COPY=". Both dialect checks use the same records, so the differences in
// output come from the capability word alone.
constexpr char kRecordForms[] = R"(commands:
  - {id: 1, item: 0, conditions: [], command: "@PJL ENTER LANGUAGE=", value_text: "KORVA"}
  - {id: 2, item: 16, conditions: [], command: "@PJL SET DUPLEX=", value_text: ""}
  - {id: 3, item: 12, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@COPY="}
  - {id: 4, item: 299, conditions: [], command: "@PJL SET JOBNAME="}
  - {id: 5, item: 1281, conditions: [], command: "@PJL SET ECONOMODE="}
  - {id: 6, item: 435, conditions: [], command: "@PJL SET ACCOUNT="}
  - {id: 7, item: 1834, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@NUMS="}
  - {id: 8, item: 410, conditions: [], command: "@PJL SET PAPER="}
  - {id: 9, item: 438, conditions: [], command: "@PJL SET FEED="}
)";

TEST_F(JobHeaderTest, RecordFormsInBothDialects) {
    Set(16, 2, 2);
    Set(12, 2, 3);
    SetText(299, u"Q1 report");
    Set(1281, 1, 1);
    SetText(435, u"0042");
    // Fills items 1834 to 1838, which the single record for item 1834 gathers into one list. Of 5,
    // 1, 5, 10000 and 7 the expected line keeps "5:7": the 1, the repeated 5 and the 10000 do not
    // appear.
    const int64_t numbers[] = {5, 1, 5, 10000, 7};
    for (int i = 0; i < 5; ++i) Set(static_cast<DDMID>(1834 + i), 3, numbers[i]);
    Set(410, 3, 9);
    Set(438, 8, 2);
    ASSERT_TRUE(LoadModel(Head(0x40000) + kRecordForms));
    // The value's form depends on the item. Item 1281 prints ON rather than 1, the account text
    // "0042" loses its leading zeros, paper 9 prints as A4 and feed 2 as SEF. Quotes surround the
    // job name and the values with an "@" prefix, but not the plain number after DUPLEX.
    EXPECT_EQ(Header(), UEL +
                            "@PJL ENTER LANGUAGE=KORVA\n"
                            "@PJL SET DUPLEX=2\n"
                            "@PJL SET JOBATTR=\"@COPY=3\"\n"
                            "@PJL SET JOBNAME=\"Q1 report\"\n"
                            "@PJL SET ECONOMODE=ON\n"
                            "@PJL SET ACCOUNT=42\n"
                            "@PJL SET JOBATTR=\"@NUMS=5:7\"\n"
                            "@PJL SET PAPER=A4\n"
                            "@PJL SET FEED=SEF\n");
    ReleaseModelReaders(&main_, &linked_);
    // The bare dialect quotes nothing and drops the literal text of a value line.
    ASSERT_TRUE(LoadModel(Head(0) + kRecordForms));
    EXPECT_EQ(Header(), UEL +
                            "@PJL ENTER LANGUAGE=KORVA\n"
                            "@PJL SET DUPLEX=2\n"
                            "@PJL SET JOBATTR=3\n"
                            "@PJL SET JOBNAME=Q1 report\n"
                            "@PJL SET ECONOMODE=ON\n"
                            "@PJL SET ACCOUNT=42\n"
                            "@PJL SET JOBATTR=5:7\n"
                            "@PJL SET PAPER=A4\n"
                            "@PJL SET FEED=SEF\n");
}

TEST_F(JobHeaderTest, NoRecordsGivesTheExitSequenceAndTrailersAreFixed) {
    ASSERT_TRUE(LoadModel(Head(0x40000)));
    EXPECT_EQ(Header(), UEL);
    char buffer[64];
    // 9 bytes of exit sequence plus 9 of "@PJL EOJ\n"; the NUL is written but not counted.
    EXPECT_EQ(WriteJobTrailer(&main_, &linked_, buffer, sizeof buffer), 18);
    EXPECT_EQ(std::string(buffer), UEL + "@PJL EOJ\n");
    // The size functions report an upper bound, not the exact length: each expected size is 5
    // above what its writer returns, here 18 + 5, and below 9 + 5 for both the job end and the
    // exit sequence.
    EXPECT_EQ(GetJobTrailerSize(&main_, &linked_), 23);
    EXPECT_EQ(WriteJobEnd(&main_, &linked_, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer), "@PJL EOJ\n");
    EXPECT_EQ(GetJobEndSize(&main_, &linked_), 14);
    EXPECT_EQ(WriteJobUel(buffer, sizeof buffer), 9);
    EXPECT_EQ(GetUelSize(), 14);
    // 400 + 9 + 20 (PJL) + 84 + 66 + 183.
    EXPECT_EQ(GetJobHeaderSize(reinterpret_cast<HANDLE>(1), devmode_, &main_, &linked_, nullptr, 0), 762);
    // Capacity: the trailer does not fit in 18 bytes (it needs its NUL as well).
    EXPECT_EQ(WriteJobTrailer(&main_, &linked_, buffer, 18), kJtCopyFailed);
    ReleaseModelReaders(&main_, &linked_);
    ASSERT_TRUE(LoadModel(Head(0)));
    // The bare trailer line "@EOJO\n" has 6 bytes, so 9 + 6 = 15.
    EXPECT_EQ(WriteJobTrailer(&main_, &linked_, buffer, sizeof buffer), 15);
    EXPECT_EQ(std::string(buffer), UEL + "@EOJO\n");
    // Without the PJL bit the 20-byte part disappears and the 66-byte part becomes 47, which gives
    // 723 instead of 762.
    EXPECT_EQ(GetJobHeaderSize(reinterpret_cast<HANDLE>(1), devmode_, &main_, &linked_, nullptr, 0),
              400 + 9 + 84 + 47 + 183);
}

// Head() always supplies section 2, so this model is spelled out without it. The size must then be
// refused with a code rather than computed from a missing base.
TEST_F(JobHeaderTest, SizeNeedsSectionTwo) {
    ASSERT_TRUE(
        LoadModel("file: NOSZ.DDD\ntitle: \"x\"\nversion: \"x:1.0.1\"\nformat_version: 0x2000\n"
                  "model_name: \"x\"\nsections: {26: 0x40000}\n"));
    EXPECT_EQ(GetJobHeaderSize(reinterpret_cast<HANDLE>(1), devmode_, &main_, &linked_, nullptr, 0), kJtSectionMissing);
}

// Duplex is 2, orientation 1, item 1281 on, item 299 "Q1 report".
constexpr char kConditionForms[] = R"(commands:
  - {id: 1, item: 0, command: "@PJL COMMENT ", value_text: "C1", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 2, item: 0, command: "@PJL COMMENT ", value_text: "C2", conditions: [{item: 16, code: 2, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 3, item: 0, command: "@PJL COMMENT ", value_text: "C3", conditions: [{item: 7, code: 3, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 4, item: 0, command: "@PJL COMMENT ", value_text: "C4", conditions: [{item: 7, code: 4, value: {type: i16, value: 1}, combinator: 4}]}
  - {id: 5, item: 0, command: "@PJL COMMENT ", value_text: "C5", conditions: [{item: 7, code: 5, value: {type: i16, value: 1}, combinator: 4}]}
  - {id: 6, item: 0, command: "@PJL COMMENT ", value_text: "C6", conditions: [{item: 16, code: 6, value: {type: i16, value: 3}, combinator: 6}]}
  - {id: 7, item: 0, command: "@PJL COMMENT ", value_text: "C7", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 1}, {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 8, item: 0, command: "@PJL COMMENT ", value_text: "C8", conditions: [{item: 7, code: 1, value: {type: i16, value: 2}, combinator: 1}, {item: 16, code: 1, value: {type: i16, value: 9}, combinator: 3}, {item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 9, item: 0, command: "@PJL COMMENT ", value_text: "C9", conditions: [{item: 7, code: 1, value: {type: i16, value: 2}, combinator: 2}, {item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 10, item: 0, command: "@PJL COMMENT ", value_text: "C10", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 2}, {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 2}]}
  - {id: 11, item: 0, command: "@PJL COMMENT ", value_text: "C11", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 2}, {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 1}, {item: 16, code: 1, value: {type: i16, value: 3}, combinator: 4}]}
  - {id: 12, item: 0, command: "@PJL COMMENT ", value_text: "C12", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 3}, {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 13, item: 0, command: "@PJL COMMENT ", value_text: "C13", conditions: [{item: 7, code: 1, value: {type: i16, value: 2}, combinator: 5}, {item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 14, item: 0, command: "@PJL COMMENT ", value_text: "C14", conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 5}, {item: 7, code: 1, value: {type: i16, value: 1}, combinator: 1}, {item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 15, item: 0, command: "@PJL COMMENT ", value_text: "C15", conditions: [{item: 1281, code: 1, value: {type: onoff, value: 1}, combinator: 4}]}
  - {id: 16, item: 0, command: "@PJL COMMENT ", value_text: "C16", conditions: [{item: 299, code: 1, value: {type: string, value: "Q1 report"}, combinator: 4}]}
  - {id: 17, item: 0, command: "@PJL COMMENT ", value_text: "C17", conditions: [{item: 299, code: 2, value: {type: string, value: "Q1 report"}, combinator: 4}]}
  - {id: 18, item: 0, command: "@PJL COMMENT ", value_text: "C18", conditions: [{item: 16, code: 1, value: {type: array, value: dup12}, combinator: 4}]}
  - {id: 19, item: 0, command: "@PJL COMMENT ", value_text: "C19", conditions: [{item: 16, code: 2, value: {type: array, value: dup13}, combinator: 4}]}
  - {id: 20, item: 0, command: "@PJL COMMENT ", value_text: "C20", conditions: [{item: 16, code: 2, value: {type: array, value: dup12}, combinator: 4}]}
  - {id: 21, item: 0, command: "@PJL COMMENT ", value_text: "C21", conditions: [{item: 16, code: 7, value: {type: i16, value: 2}, combinator: 4}]}
  - {id: 22, item: 0, command: "@PJL COMMENT ", value_text: "C22", conditions: [{item: 16, code: 12, value: {type: i16, value: 1}, combinator: 4}]}
  - {id: 23, item: 0, command: "@PJL COMMENT ", value_text: "C23", conditions: [{item: 16, code: 1, value: {type: i16, value: 1}, combinator: 6}]}
)";

// Each record prints its own number when its condition list holds, so the expected list shows
// exactly which lists were true. Item 16 is 2 and item 7 is 1 throughout.
TEST_F(JobHeaderTest, ConditionCodesAndCombinators) {
    Set(16, 2, 2);
    Set(7, 2, 1);
    Set(1281, 1, 1);
    SetText(299, u"Q1 report");
    // Codes 1 to 6 act as equal, not equal, less, less or equal, greater, and greater or equal. C4
    // and C5 compare 1 with 1, which separates code 4 from code 5. Against an array, code 1 asks
    // whether the value is a member and code 2 whether it is not: 2 is in dup12, so C18 prints and
    // C20 does not, and 2 is not in dup13, so C19 prints.
    ASSERT_TRUE(LoadModel(Head(0x40000) + kConditionForms));
    // A combinator links its condition to the next one: 1 acts as AND, 2 and 3 as OR. Evaluation
    // runs left to right: C11 is (true OR false) AND false, which fails, while giving AND
    // precedence would make it pass. The combinator of the last condition joins nothing, so C10
    // may end in 2.
    std::string expected = UEL;
    // Combinators 5 and 6 invert. C13 is NOT false AND true, so it prints; C14 starts with NOT
    // true and fails although its other conditions hold. C6 and C23 each hold a single false test,
    // which a closing 6 turns true.
    for (int n : {1, 3, 4, 6, 8, 9, 10, 12, 13, 15, 16, 18, 19, 21, 23})
        expected += "@PJL COMMENT C" + std::to_string(n) + "\n";
    EXPECT_EQ(Header(), expected);
}

// A malformed condition fails the whole header with its own negative code; it is not treated as a
// condition that is merely false. Every case but the one under test is otherwise well formed, so
// the code points at a single cause.
TEST_F(JobHeaderTest, MalformedConditionsGiveTheirCodes) {
    struct Case {
        const char* condition;
        int code;
    } cases[] = {
        {"{item: 16, code: 0, value: {type: i16, value: 2}, combinator: 4}", -160},
        {"{item: 16, code: 13, value: {type: i16, value: 2}, combinator: 4}", -160},
        {"{item: 1281, code: 3, value: {type: onoff, value: 1}, combinator: 4}", -175},
        {"{item: 16, code: 1, value: {type: u16, value: 2}, combinator: 4}", -420},
        {"{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 7}", -450},
        {"{item: 9999, code: 1, value: {type: i16, value: 2}, combinator: 4}", -410},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadModel(Head(0x40000) +
                              "commands:\n  - {id: 1, item: 0, command: \"@PJL X=\", value_text: \"1\", "
                              "conditions: [" +
                              c.condition + "]}\n"));
        EXPECT_EQ(Header(), "error " + std::to_string(c.code)) << c.condition;
        ReleaseModelReaders(&main_, &linked_);
    }
    // Records without command text, or with neither value item nor literal text.
    ASSERT_TRUE(
        LoadModel(Head(0x40000) + "commands:\n  - {id: 1, item: 0, conditions: [], command: \"@PJL X=\"}\n"));
    // With item 0 the literal text is the only source of a value, so leaving it out is an error
    // and not an empty line.
    EXPECT_EQ(Header(), "error -130");
    ReleaseModelReaders(&main_, &linked_);
    ASSERT_TRUE(LoadModel(Head(0x40000) + "commands:\n  - {id: 1, item: 16, conditions: []}\n"));
    EXPECT_EQ(Header(), "error -120");
}

// Follows the placeholder through its life: written as spaces with its offset reported, patched in
// place, then replaced by a direct value when that is known beforehand.
TEST_F(JobHeaderTest, MarkerWritesThePlaceholderAtItsOffset) {
    ASSERT_TRUE(LoadModel(Head(0x40000 | 0x4000000) + R"(commands:
  - {id: 1, item: 0, conditions: [], command: "@PJL ENTER LANGUAGE=", value_text: "KORVA"}
  - {id: 2, item: 0, conditions: [], command: "%MARK"}
  - {id: 3, item: 0, conditions: [{item: 16, code: 1, value: {type: i16, value: 2}, combinator: 4}], command: "%MARK2"}
)"));
    // These settings and writeJobControlLines prepare a job for which the marker writes its
    // back-patch part. Item 1328 is the one switched off later to show that the part then
    // vanishes.
    Set(321, 3, 2);
    Set(446, 8, 1);
    Set(1328, 1, 1);
    context_.writeJobControlLines = 1;
    context_.placeholderOffset = 0;
    const std::string head = UEL + "@PJL ENTER LANGUAGE=KORVA\n";
    std::string header = Header();
    // Only one placeholder is expected although there are two marker records: the second depends
    // on item 16 being 2, which this test never sets.
    EXPECT_EQ(header, head + std::string(38, ' ') + "\n");
    // The offset counts from the start of the buffer: 9 bytes of exit sequence plus 26 of the
    // language line, so 35.
    EXPECT_EQ(context_.placeholderOffset, head.size());
    // Patched in place by the job's end, within the placeholder only.
    EXPECT_TRUE(
        PatchJobHeaderPlaceholder(header.data(), header.size(), context_.placeholderOffset, true, 77));
    // The attribute takes 27 of the 38 bytes and the other 11 stay spaces. The length never
    // changes, so the bytes after the placeholder keep their positions.
    EXPECT_EQ(header, head + "@PJL SET JOBATTR=\"@BKTP=77\"" + std::string(11, ' ') + "\n");
    // A second patch is refused because the range no longer holds only spaces. The next call fails
    // because just 10 bytes remain from its offset, fewer than the 38 a PJL placeholder needs.
    EXPECT_FALSE(
        PatchJobHeaderPlaceholder(header.data(), header.size(), context_.placeholderOffset, true, 77));
    EXPECT_FALSE(PatchJobHeaderPlaceholder(header.data(), header.size(), header.size() - 10, true, 77));
    context_.backPatchValue = 1234;
    EXPECT_EQ(Header(), head + "@PJL SET JOBATTR=\"@BKTP=1234\"\n");
    // With the value known there is nothing to patch later, so the line is written without padding
    // and the offset goes back to 0. A caller must not take the offset of an earlier header for
    // this one.
    EXPECT_EQ(context_.placeholderOffset, 0u);
    // Not a secure job: no back-patch part.
    Set(1328, 1, 0);
    EXPECT_EQ(Header(), head);
    ReleaseModelReaders(&main_, &linked_);
    ASSERT_TRUE(
        LoadModel(Head(0x4000000) + "commands:\n  - {id: 2, item: 0, conditions: [], command: \"%MARK\"}\n"));
    Set(1328, 1, 1);
    context_.backPatchValue = 0;
    // The bare dialect uses the shorter 20-byte placeholder, and with no line before it the offset
    // is 9. PatchJobHeaderPlaceholder has to be told the same dialect the header was written in.
    EXPECT_EQ(Header(), UEL + std::string(20, ' ') + "\n");
    EXPECT_EQ(context_.placeholderOffset, UEL.size());
}

// Item 336 turns the filter on, and ext_word 1 marks a record. The filter works on the command and
// not on the single record: B= and JOBATTR= each have one unmarked record, so their marked records
// 3 and 5 disappear as well. A= and C= occur only in marked records and stay.
TEST_F(JobHeaderTest, FormRegistrationFilterSuppressesUnmarkedCommands) {
    ASSERT_TRUE(LoadModel(Head(0x40000) + R"(commands:
  - {id: 1, item: 0, conditions: [], command: "@PJL SET A=", value_text: "1", ext_word: 1}
  - {id: 2, item: 0, conditions: [], command: "@PJL SET B=", value_text: "2"}
  - {id: 3, item: 0, conditions: [], command: "@PJL SET B=", value_text: "3", ext_word: 1}
  - {id: 4, item: 0, conditions: [], command: "@PJL SET JOBATTR=", value_text: "\"@X=1\""}
  - {id: 5, item: 0, conditions: [], command: "@PJL SET JOBATTR=", value_text: "\"@X=2\"", ext_word: 1}
  - {id: 6, item: 0, conditions: [], command: "@PJL SET C=", value_text: "4", ext_word: 1}
)"));
    const std::string all = UEL +
                            "@PJL SET A=1\n@PJL SET B=2\n@PJL SET B=3\n@PJL SET JOBATTR=\"@X=1\"\n"
                            "@PJL SET JOBATTR=\"@X=2\"\n@PJL SET C=4\n";
    EXPECT_EQ(Header(), all);
    Set(336, 3, 1);
    EXPECT_EQ(Header(), UEL + "@PJL SET A=1\n@PJL SET C=4\n");
}

// A value that could break out of its line costs only that line; the records after it are still
// written, unlike a malformed condition, which ends the header.
TEST_F(JobHeaderTest, RefusedValuesDropTheirLine) {
    ASSERT_TRUE(LoadModel(Head(0x40000) + R"(commands:
  - {id: 1, item: 299, conditions: [], command: "@PJL SET JOBNAME="}
  - {id: 2, item: 0, conditions: [], command: "@PJL ENTER LANGUAGE=", value_text: "KORVA"}
)"));
    // A double quote would end the quoted value early and a newline would start a new PJL line;
    // escape and tab are refused too. The escape literal is split in two because "\x1bE" would be
    // read as one longer hex escape.
    for (const std::u16string& bad : {std::u16string(u"a\"b"), std::u16string(u"a\nb"),
                                      std::u16string(u"\x1b"
                                                     u"E"),
                                      std::u16string(u"tab\there")}) {
        SetText(299, bad);
        EXPECT_EQ(Header(), UEL + "@PJL ENTER LANGUAGE=KORVA\n");
    }
    SetText(299, u"fine");
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBNAME=\"fine\"\n@PJL ENTER LANGUAGE=KORVA\n");
    // The writer stops at its capacity instead of writing past it.
    EXPECT_EQ(Header(UEL.size() + 10), "error " + std::to_string(kJtCopyFailed));
}

TEST_F(JobHeaderTest, OneTimeTextIsWrittenOnceAndQuotesAreRefused) {
    ASSERT_TRUE(LoadModel(Head(0x40000) + R"(commands:
  - {id: 1, item: 329, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@ONCE="}
  - {id: 2, item: 0x9026, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@USER="}
)"));
    // The user text is still null here, so the second record gives no line and the one-time text
    // stands alone.
    SetText(329, u"DRAFT");
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBATTR=\"@ONCE=DRAFT\"\n");
    // Cleared in the caller's settings once written.
    EXPECT_EQ(Header(), UEL);
    SetText(329, u"DRAFT");
    // Item 1321 suppresses the one-time line even though the text has been set again.
    Set(1321, 1, 1);
    EXPECT_EQ(Header(), UEL);
    const std::u16string quoted = u"a\"b";
    // The context keeps a bare pointer, so the string must outlive each Header() call that reads
    // it.
    context_.userText = quoted.c_str();
    EXPECT_EQ(Header(), UEL);
}

TEST_F(JobHeaderTest, UserIdentifierAndDelayedTime) {
    const std::string records = R"(commands:
  - {id: 1, item: 0x9026, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@USER="}
  - {id: 2, item: 0x8010, conditions: [], command: "@PJL SET JOBATTR=", value_text: "@DLTM="}
)";
    ASSERT_TRUE(LoadModel(Head(0x40000) + records));
    // Local time, with tm_isdst at -1 so that mktime works out daylight saving itself. Months
    // count from 0, so 11 is December. The last day of the year makes the rollover cross day,
    // month and year at once.
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 11;
    at.tm_mday = 31;
    at.tm_hour = 9;
    at.tm_min = 0;
    at.tm_isdst = -1;
    // Static because JobClock is a plain function pointer: only a lambda without captures converts
    // to it, and such a lambda can still read a static variable.
    static int64_t now;
    now = static_cast<int64_t>(std::mktime(&at));
    SetJobHeaderClock([] { return now; });
    // Items 451 and 452 hold the hour and the minute of the delayed print.
    Set(451, 8, 8);
    Set(452, 8, 0);
    // One character over the limit of 12 that applies without capability bit 0x2. The identifier
    // is then left out entirely, not cut, so only the time line appears.
    const std::u16string thirteen = u"abcdefghijklm";
    context_.userText = thirteen.c_str();
    // 08:00 asked at 09:00 on 31 December: the next day, in the next year.
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBATTR=\"@DLTM=2027:01:01:08:00\"\n");
    Set(451, 8, 9);
    // 09:00 asked at exactly 09:00 has not passed yet, so the date stays today.
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBATTR=\"@DLTM=2026:12:31:09:00\"\n");
    const std::u16string twelve = u"abcdefghijkl";
    context_.userText = twelve.c_str();
    EXPECT_EQ(Header(),
              UEL + "@PJL SET JOBATTR=\"@USER=abcdefghijkl\"\n@PJL SET JOBATTR=\"@DLTM=2026:12:31:09:00\"\n");
    // An identifier of nothing but spaces counts as absent.
    const std::u16string blank = u"   ";
    context_.userText = blank.c_str();
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBATTR=\"@DLTM=2026:12:31:09:00\"\n");
    ReleaseModelReaders(&main_, &linked_);
    // Long identifiers: 13 characters are kept, 70 are cut to 64.
    ASSERT_TRUE(LoadModel(Head(0x40000 | 0x2) + records));
    context_.userText = thirteen.c_str();
    EXPECT_EQ(
        Header(),
        UEL + "@PJL SET JOBATTR=\"@USER=abcdefghijklm\"\n@PJL SET JOBATTR=\"@DLTM=2026:12:31:09:00\"\n");
    const std::u16string seventy(70, u'x');
    context_.userText = seventy.c_str();
    EXPECT_EQ(Header(), UEL + "@PJL SET JOBATTR=\"@USER=" + std::string(64, 'x') +
                            "\"\n@PJL SET JOBATTR=\"@DLTM=2026:12:31:09:00\"\n");
}

}  // namespace
}  // namespace kelv::settings
