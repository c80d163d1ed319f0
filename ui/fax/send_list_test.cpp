// Send list records: blocks worked out by hand (empty, A B C order), round trips,
// copies into a filled list, blocks that lie about their count or leave their texts
// unended, recipients the rules refuse, a write that fails, and the package wrappers.
#include "ui/fax/send_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/jobticket/settings_package.h"
#include "settings/model/model_context_test_support.h"
#include "ui/fax/number_rules.h"

namespace kelv::ui {
namespace {

// Lets unique_ptr free the list on every way out of a test, also when a failed ASSERT returns
// early. unique_ptr skips the deleter for a null pointer.
struct ListDeleter {
    void operator()(FaxSendListRecord* r) const { (void)FreeFaxSendList(r); }
};
using ListPtr = std::unique_ptr<FaxSendListRecord, ListDeleter>;

ListPtr NewList() {
    ListPtr list(CreateFaxSendList());
    EXPECT_NE(list, nullptr);
    return list;
}

// Clears the whole field first, so units left from a longer text do not survive. Up to N units are
// copied, so a text of N units or more fills the field and leaves no terminating zero. Texts that
// must be ended have to be shorter than N.
template <size_t N>
void Set(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), 2 * std::min(text.size(), N));
}

// The empty braces zero the fields not set here: address kind, mode and box kind start at 0, and
// the rows of the rules test change just what they are about.
FaxRecipient Recipient(const std::u16string& number, const std::u16string& name) {
    FaxRecipient r{};
    Set(r.Number, number);
    Set(r.Name, name);
    return r;
}

// The list stores the pointer it is given, so the recipient is first copied to a block of its own;
// the argument may be a temporary. A failed ASSERT here leaves this helper but not the calling
// test, which runs on with the recipient missing.
void Push(FaxSendListRecord* list, const FaxRecipient& r) {
    auto* copy = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof r));
    ASSERT_NE(copy, nullptr);
    *copy = r;
    ASSERT_TRUE(PtrListPush(list->Recipients, kRecipientKey, kRecipientSubkey, copy));
}

// The block is sized by the list's own count and starts as zeros, so bytes the packer does not
// write still compare equal to the zeros of a block built by hand.
std::vector<BYTE> Pack(const FaxSendListRecord* list) {
    const int32_t n = GetPtrListCount(list->Recipients);
    std::vector<BYTE> block(FaxBlockBytes(static_cast<uint32_t>(n)), 0);
    EXPECT_TRUE(PackFaxSendList(n, list, block.data()));
    return block;
}

// A null entry turns into a text that equals no expected number, so the comparison fails with a
// readable message instead of reading through a null pointer.
std::u16string NumberAt(const FaxSendListRecord* list, int index) {
    const auto* r = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, index));
    return r != nullptr ? std::u16string(r->Number) : u"(none)";
}

// The header of a block: the tag, the count, "Hi" and "N".
std::vector<BYTE> HandHeader(BYTE count) {
    // The header adds up as 16 bytes of tag, 2 of count, 41 units of cover line from byte 18 and
    // 671 units of notes from byte 100: 18 + 82 = 100 and 100 + 1342 = 1442. The count goes into
    // the low byte at 16, and byte 17 stays 0.
    std::vector<BYTE> b(1442, 0);
    const BYTE tag[16] = {'T', 0, 'S', 0, 'N', 0, 'D', 0, '0', 0, '0', 0, '1', 0, 0, 0};
    std::memcpy(b.data(), tag, 16);
    b[16] = count;
    b[18] = 'H';
    b[20] = 'i';
    b[100] = 'N';
    return b;
}

// Comparing the vectors compares their lengths too, so this also holds FaxBlockBytes(0) to 1442.
TEST(SendListBlock, EmptyListIsTheHeaderAlone) {
    ListPtr list = NewList();
    Set(list->CoverLine, u"Hi");
    Set(list->CoverNotes, u"N");
    EXPECT_EQ(Pack(list.get()), HandHeader(0));
}

TEST(SendListBlock, RecipientsKeepTheirOrderAndRoundTrip) {
    ListPtr list = NewList();
    Set(list->CoverLine, u"Hi");
    Set(list->CoverNotes, u"N");
    Push(list.get(), Recipient(u"1", u"A"));
    Push(list.get(), Recipient(u"2", u"B"));
    Push(list.get(), Recipient(u"3", u"C"));
    const std::vector<BYTE> block = Pack(list.get());
    std::vector<BYTE> expected = HandHeader(3);
    expected.resize(1442 + 3 * 742, 0);
    // Record k at 1442 + 742 k: kind 0, number at byte 2, name at byte 262.
    for (int k = 0; k < 3; ++k) {
        // Just the low byte of a UTF-16 unit is set; the high byte is already 0. For k = 2 the
        // record starts at 1442 + 1484 = 2926, so the number '3' is at 2928 and the name 'C' at
        // 3188.
        expected[1442 + 742 * k + 2] = static_cast<BYTE>('1' + k);
        expected[1442 + 742 * k + 262] = static_cast<BYTE>('A' + k);
    }
    EXPECT_EQ(block, expected);

    ListPtr back = NewList();
    ASSERT_TRUE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), back.get()));
    EXPECT_EQ(std::u16string(back->CoverLine), u"Hi");
    EXPECT_EQ(NumberAt(back.get(), 0), u"1");
    EXPECT_EQ(NumberAt(back.get(), 2), u"3");
    // Packing the unpacked list again compares all the bytes of the block, including the notes and
    // names that the lines above do not look at.
    EXPECT_EQ(Pack(back.get()), expected);
}

// The target starts with more recipients than the source, three against two, so a copy that merely
// overwrote the first ones would leave "9" behind and fail on the count.
TEST(SendListBlock, CopyReplacesAFilledListWithIndependentCopies) {
    ListPtr src = NewList();
    Set(src->CoverNotes, u"notes");
    Push(src.get(), Recipient(u"1", u"A"));
    Push(src.get(), Recipient(u"2", u"B"));
    ListPtr dst = NewList();
    Push(dst.get(), Recipient(u"7", u"X"));
    Push(dst.get(), Recipient(u"8", u"Y"));
    Push(dst.get(), Recipient(u"9", u"Z"));
    ASSERT_TRUE(CopyFaxSendList(dst.get(), src.get()));
    ASSERT_EQ(GetPtrListCount(dst->Recipients), 2);
    EXPECT_EQ(NumberAt(dst.get(), 0), u"1");
    EXPECT_EQ(NumberAt(dst.get(), 1), u"2");
    EXPECT_EQ(std::u16string(dst->CoverNotes), u"notes");
    // Different addresses for equal recipients: both lists are freed at the end of the test, so
    // they must not share an entry.
    EXPECT_NE(PtrListAt(dst->Recipients, 0), PtrListAt(src->Recipients, 0));
    EXPECT_EQ(Pack(dst.get()), Pack(src.get()));
    EXPECT_TRUE(FreeFaxSendList(nullptr));
}

TEST(SendListBlock, UnpackBelievesNoCountTheBytesDoNotHold) {
    std::vector<BYTE> block = HandHeader(2);
    block.resize(1442 + 742, 0);  // one recipient's bytes, a count of two
    block[1442 + 2] = '5';
    ListPtr list = NewList();
    EXPECT_FALSE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), list.get()));
    EXPECT_EQ(GetPtrListCount(list->Recipients), 0);
    // One byte less than the header.
    EXPECT_FALSE(UnpackFaxSendList(block.data(), 1441, list.get()));
    // From here the count agrees with the bytes, so the changed tag is the one reason left to
    // refuse. Putting the tag back shows that the same block is then accepted.
    block[16] = 1;
    block[0] = 'X';
    EXPECT_FALSE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), list.get()));
    block[0] = 'T';
    EXPECT_TRUE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), list.get()));
    EXPECT_EQ(NumberAt(list.get(), 0), u"5");
}

TEST(SendListBlock, UnendedTextsAreEndedInsideTheirFields) {
    std::vector<BYTE> block = HandHeader(0);
    // Writes the low byte of each unit from the cover line to the end of the notes, so neither
    // field holds a zero that would end its text.
    for (size_t i = 18; i < 1442; i += 2) block[i] = 'x';
    ListPtr list = NewList();
    ASSERT_TRUE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), list.get()));
    // The field has 41 units and the last one gives way to the terminator, which leaves 40; in the
    // same way the notes keep 670 of 671.
    EXPECT_EQ(std::u16string(list->CoverLine), std::u16string(40, u'x'));
    EXPECT_EQ(std::u16string(list->CoverNotes), std::u16string(670, u'x'));
}

TEST(SendListBlock, PackingRefusesMoreRecipientsThanTheCountHolds) {
    ListPtr list = NewList();
    std::vector<BYTE> block(FaxBlockBytes(1), 0);
    // 65536 is one more than the 16-bit count can hold and would be stored as 0. The block has
    // room for one recipient, so the refusal must come before recipients are written.
    EXPECT_FALSE(PackFaxSendList(65536, list.get(), block.data()));
    // A list shorter than the count asked for.
    EXPECT_FALSE(PackFaxSendList(1, list.get(), block.data()));
}

// Recipients a block may carry, and whether they enter the list.
struct RecipientRow {
    const char* what;
    FaxRecipient recipient;
    bool enters;
};

// Takes the recipient by value, so the shared base stays as it is for the next row. The lambdas
// capture nothing and therefore convert to the plain function pointer.
FaxRecipient With(FaxRecipient r, void (*change)(FaxRecipient&)) {
    change(r);
    return r;
}

TEST(SendListBlock, RecipientsThatBreakTheRulesAreLeftOut) {
    const FaxRecipient base = Recipient(u"0301234", u"Berg");
    const RecipientRow rows[] = {
        {"plain number", base, true},
        {"letters in a fax number", Recipient(u"03x1", u"B"), false},
        {"blank number", Recipient(u"   ", u"B"), false},
        {"speed dial pattern",
         With(base,
              [](FaxRecipient& r) {
                  r.AddressKind = 1;
                  Set(r.Number, u"12*");
              }),
         true},
        {"speed dial with '#'",
         With(base,
              [](FaxRecipient& r) {
                  r.AddressKind = 1;
                  Set(r.Number, u"1#");
              }),
         false},
        {"IP fax address",
         With(base,
              [](FaxRecipient& r) {
                  r.AddressKind = 2;
                  Set(r.Number, u"a@b.example");
              }),
         true},
        {"IP fax with a quote",
         With(base,
              [](FaxRecipient& r) {
                  r.AddressKind = 2;
                  Set(r.Number, u"a\"b");
              }),
         false},
        {"address kind 3", With(base, [](FaxRecipient& r) { r.AddressKind = 3; }), false},
        {"mode 3", With(base, [](FaxRecipient& r) { r.CommMode = 3; }), false},
        {"unended name",
         With(base,
              [](FaxRecipient& r) {
                  // Fills the field to its last unit, so the name has no terminator inside it.
                  for (auto& c : r.Name) c = u'n';
              }),
         false},
        {"mailbox with 4-character password",
         With(base,
              [](FaxRecipient& r) {
                  r.BoxKind = 1;
                  Set(r.BoxPassword, u"1234");
              }),
         true},
        {"mailbox with 3-character password",
         With(base,
              [](FaxRecipient& r) {
                  r.BoxKind = 1;
                  Set(r.BoxPassword, u"123");
              }),
         false},
        {"relay with a list",
         With(base,
              [](FaxRecipient& r) {
                  r.BoxKind = 2;
                  Set(r.RelayNumbers, u"1,12");
              }),
         true},
        {"relay without a list", With(base, [](FaxRecipient& r) { r.BoxKind = 2; }), false},
        {"relay entry of three",
         With(base,
              [](FaxRecipient& r) {
                  r.BoxKind = 2;
                  Set(r.RelayNumbers, u"123");
              }),
         false},
        {"F-code with a brace", With(base, [](FaxRecipient& r) { Set(r.FCode, u"12}"); }), false},
        {"F-code password with a line feed",
         With(base, [](FaxRecipient& r) { Set(r.FCodePassword, u"1\n"); }), false},
    };
    for (const RecipientRow& row : rows) {
        // The recipient of the row goes first and a plain one second. The second must arrive in
        // both cases, which shows that a refused recipient is skipped and does not end the
        // unpacking.
        std::vector<BYTE> block = HandHeader(2);
        block.resize(1442 + 2 * 742, 0);
        // The record is put into the block as it lies in memory, its first 742 bytes, so these
        // rows also rely on the structure having the layout of the block.
        std::memcpy(block.data() + 1442, &row.recipient, 742);
        const FaxRecipient last = Recipient(u"99", u"Z");
        std::memcpy(block.data() + 1442 + 742, &last, 742);
        ListPtr list = NewList();
        // A refused recipient does not make the unpack fail; it just lowers the count from 2 to 1
        // and moves "99" from index 1 to index 0.
        ASSERT_TRUE(UnpackFaxSendList(block.data(), static_cast<DWORD>(block.size()), list.get()))
            << row.what;
        EXPECT_EQ(GetPtrListCount(list->Recipients), row.enters ? 2 : 1) << row.what;
        EXPECT_EQ(NumberAt(list.get(), row.enters ? 1 : 0), u"99") << row.what;
    }
}

class SendListFileTest : public kelv::testing::RootTest {};

TEST_F(SendListFileTest, WriteReportsAFailedWrite) {
    ListPtr list = NewList();
    Set(list->CoverLine, u"Hi");
    Set(list->CoverNotes, u"N");
    // The file must exist: a missing one is a failed write.
    EXPECT_FALSE(WriteFaxSendListFile(nullptr, 0, u"C:\\fax\\missing.bin", list.get()));
    // The old content is longer than the 1442 bytes written, so the comparison below fails if a
    // tail of the old file is left.
    WriteHostFile("c/fax/list.bin", std::string(5000, 'z'));
    ASSERT_TRUE(WriteFaxSendListFile(nullptr, 0, u"C:\\fax\\list.bin", list.get()));
    const std::vector<BYTE> hand = HandHeader(0);
    EXPECT_EQ(ReadHostFile("c/fax/list.bin"), std::string(hand.begin(), hand.end()));
}

TEST_F(SendListFileTest, PackagesCarryTheListOrNone) {
    std::vector<BYTE> ext(settings::kPackageExtensionBytes, 0);
    ext[0] = 0x38;
    ext[1] = 0x52;
    WriteHostFile("c/fax/none.kpk", "");
    WriteHostFile("c/fax/list.kpk", "");
    ASSERT_TRUE(SaveSettingsWithFaxList(nullptr, nullptr, u"C:\\fax\\none.kpk", 0, nullptr, ext.data(),
                                        nullptr, 0, nullptr, 0));
    ListPtr untouched = NewList();
    // The recipient put in beforehand is the proof: loading a package saved without a list must
    // leave this list alone, not empty it.
    Push(untouched.get(), Recipient(u"1", u"A"));
    // Starts as zeros, unlike ext, so equality after the load means the bytes came out of the
    // package.
    std::vector<BYTE> ext_out(settings::kPackageExtensionBytes);
    ASSERT_TRUE(LoadSettingsWithFaxList(nullptr, nullptr, u"C:\\fax\\none.kpk", 0, untouched.get(),
                                        ext_out.data(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetPtrListCount(untouched->Recipients), 1);
    EXPECT_EQ(ext_out, ext);

    ListPtr list = NewList();
    Set(list->CoverLine, u"Hi");
    Push(list.get(), Recipient(u"1", u"A"));
    Push(list.get(), Recipient(u"2", u"B"));
    ASSERT_TRUE(SaveSettingsWithFaxList(nullptr, nullptr, u"C:\\fax\\list.kpk", 0, list.get(), ext.data(),
                                        nullptr, 0, nullptr, 0));
    ListPtr back = NewList();
    ASSERT_TRUE(LoadSettingsWithFaxList(nullptr, nullptr, u"C:\\fax\\list.kpk", 0, back.get(), ext_out.data(),
                                        nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Pack(back.get()), Pack(list.get()));
    EXPECT_FALSE(SaveSettingsWithFaxList(nullptr, nullptr, nullptr, 2, list.get(), ext.data(), nullptr, 0,
                                         nullptr, 0));
}

// The rows mark the edges of the form: a comma may follow a last good entry, as in "1,", but a
// missing entry before or between commas gives 5012, as do entries of three characters and zeros
// with nothing else.
TEST(FaxRules, RelayListRows) {
    const struct {
        const char16_t* text;
        UINT message;
    } rows[] = {
        {u"", 0},     {u"1,12", 0},   {u"1,", 0},      {u"#1", 0},     {u"01", 0},    {u"**", 0},
        {u"1*", 0},   {u",1", 5012},  {u"1,,2", 5012}, {u"123", 5012}, {u"#0", 5012}, {u"##", 5012},
        {u"#", 5012}, {u"1#2", 5012}, {u"00", 5012},   {u"0", 5012},   {u"0,", 5012}, {u"*1", 5012},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CheckRelayNumbers(row.text), row.message)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    // One entry to start with and 19 more from i = 2 to 20 make 20, the longest list that passes.
    // One more entry changes the answer to 5013, although its form is good.
    std::u16string twenty = u"1";
    for (int i = 2; i <= 20; ++i) twenty += u",12";
    EXPECT_EQ(CheckRelayNumbers(twenty.c_str()), 0u);
    EXPECT_EQ(CheckRelayNumbers((twenty + u",1").c_str()), 5013u);
}

TEST(FaxRules, BoxPasswordIsEmptyOrFourCharacters) {
    EXPECT_TRUE(CheckBoxPassword(u""));
    EXPECT_TRUE(CheckBoxPassword(u"12a4"));
    EXPECT_FALSE(CheckBoxPassword(u"123"));
    EXPECT_FALSE(CheckBoxPassword(u"12345"));
}

}  // namespace
}  // namespace kelv::ui
