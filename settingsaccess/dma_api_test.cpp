// The settings-access API as an application calls it: the identifier map, values,
// strings and fonts, user settings, the fax count and element arrays. The same
// program is built for 64 and 32 bits.
#include <cstring>
#include <string>
#include <vector>

#include "settings/jobticket/passcode.h"
#include "settings/storage/user_settings.h"
#include "settingsaccess/dma_ids.h"
#include "settingsaccess/dma_internal.h"
#include "settingsaccess/dma_test_support.h"

namespace kelv::settingsaccess {
namespace {

using test::DmaTest;
using test::ElementStore;

// Assembles the value byte by byte, so it works at odd or unaligned offsets in the raw settings
// block. The bytes 58 02 give 0x0258, which is 600.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift. As a promoted int, a byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
// The length is in bytes, not characters, so a 66-byte field is 33 UTF-16 units. The result stops
// at the terminator, which lets tests compare it with a plain literal.
std::u16string Wide(const uint8_t* p, size_t bytes) {
    return ReadWideField(p, bytes);
}

// ---- The identifier map ------------------------------------------------------------

TEST(DmaIdMapTest, CountsOfTheTable) {
    size_t pairs = 0;
    size_t same = 0;
    for (const DMAIDRange& range : DMAIDRanges()) {
        for (const DMAIDRun& run : range.runs) {
            EXPECT_GE(run.first, range.lowest);
            EXPECT_LE(run.last, range.highest);
            EXPECT_LE(run.first, run.last);
            // Inside a run the item number rises in step with the identifier, so one first item
            // describes the whole run. Counting goes by runs, so an identifier listed in two runs
            // would be counted twice.
            for (uint32_t id = run.first; id <= run.last; ++id) {
                ++pairs;
                if (run.item + (id - run.first) == id) ++same;
            }
        }
    }
    // These totals pin the table. Adding or dropping an identifier changes the pair count, and
    // remapping one that equals its own item number changes the second count, even if no spot
    // value below covers it.
    EXPECT_EQ(DMAIDRanges().size(), 15u);
    EXPECT_EQ(pairs, 1123u);
    EXPECT_EQ(same, 447u);
}

TEST(DmaIdMapTest, SpotValues) {
    struct Case {
        DWORD id;
        DDMID item;
    };
    // An item of 0 means the identifier is not mapped. Several cases sit near breaks between runs:
    // from 0x1001 to 0x1009 the identifier rises by 8 but the item by 10 (0x01C0 to 0x01CA), so
    // one run cannot cover both.
    const Case cases[] = {
        {0x0001, 0x0001}, {0x0019, 0x0019}, {0x001A, 0},      {0x0121, 0x0728}, {0x0151, 0x0725},
        {0x015B, 0x0727}, {0x017A, 0x0726}, {0x019F, 0x072A}, {0x01B2, 0x073D}, {0x1001, 0x01C0},
        {0x1009, 0x01CA}, {0x1021, 0x01E2}, {0x01CF, 0x1021}, {0x0200, 0x0543}, {0x03D4, 0x0557},
        {0x0239, 0x0756}, {0x023A, 0},      {0x0242, 0x075F}, {0x0A00, 0x0A00}, {0x0337, 0x1110},
        {0x033F, 0x1113}, {0x03A0, 0x1220}, {0x0402, 0x0535}, {0x041F, 0x01C9}, {0x0459, 0x1459},
        {0x0501, 0x2009}, {0x0502, 0},      {0x0510, 0},      {0x0511, 0x200A}, {0x05A0, 0},
        {0x0614, 0x2014}, {0x068A, 0x2017}, {0x068B, 0},      {0x9001, 0x1427}, {0x9005, 0x0742},
        {0x900A, 0x1459}, {0xA001, 0},      {0x10001, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DMAIDToItem(c.id), c.item) << std::hex << c.id;
    // The reverse map has to choose where two identifiers reach one item. Item 0x1427 is also
    // reached from 0x9001, and 0x0742 from 0x9005, but the lower, plain identifier is the one
    // returned. An item without an identifier gives 0.
    EXPECT_EQ(ItemToDMAID(0x1427), 0x0427);
    EXPECT_EQ(ItemToDMAID(0x0742), 0x0228);
    EXPECT_EQ(ItemToDMAID(0x0756), 0x0239);
    EXPECT_EQ(ItemToDMAID(0x1021), 0x01CF);
    EXPECT_EQ(ItemToDMAID(0x0001), 0x0001);
    EXPECT_EQ(ItemToDMAID(0x0500), 0);
    EXPECT_EQ(ItemToDMAID(0), 0);
}

TEST_F(DmaTest, EnumeratesEveryIdentifierWithSizeQueries) {
    WORD count = 0;
    // A null array with a count of 0 is the size query: it reports a buffer that is too small and
    // writes the number of entries needed into the count.
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetAll, &count, nullptr), kDmaBufferTooSmall);
    ASSERT_GT(count, 100);
    const WORD total = count;
    // The access field starts at 0xF0 so the loop can tell whether the call merges its low bits or
    // overwrites the field. A string must end as 0xF1, a font as 0xF2 and any other item as 0xF0.
    std::vector<DMAIDInfo> ids(total, DMAIDInfo{0, 0xF0});
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetAll, &count, ids.data()), kDmaOk);
    EXPECT_EQ(count, total);
    for (const DMAIDInfo& info : ids) {
        ASSERT_NE(DMAIDToItem(info.id), 0) << info.id;
        EXPECT_LT(info.id, 0x9001u);  // the scrambled aliases are never listed
        const ItemValueType type = ItemValueTypeOf(DMAIDToItem(info.id));
        const DWORD expected = type == settings::kTypeString ? 1u : type == settings::kTypeLogFont ? 2u : 0u;
        EXPECT_EQ(info.access, 0xF0u | expected) << info.id;  // the other bits stay
    }
    // With an array present but one entry short, the call fails and leaves the count as passed in.
    // A caller has to use the null query to learn the needed size.
    WORD short_count = static_cast<WORD>(total - 1);
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetAll, &short_count, ids.data()), kDmaBufferTooSmall);
    EXPECT_EQ(short_count, total - 1);

    // Room for 16 entries is more than enough, so the count comes back lowered to the 9 that were
    // written.
    WORD stamp_count = 16;
    DMAIDInfo stamp_ids[16] = {};
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetStamp, &stamp_count, stamp_ids), kDmaOk);
    ASSERT_EQ(stamp_count, 9);
    EXPECT_EQ(stamp_ids[0].id, 0x0129u);  // item 297, the name
    EXPECT_EQ(stamp_ids[0].access, 1u);
    EXPECT_EQ(stamp_ids[8].id, 0x0130u);  // item 304, the font
    EXPECT_EQ(stamp_ids[8].access, 2u);
    WORD margin_count = 0;
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetMarginSet, &margin_count, nullptr), kDmaBufferTooSmall);
    EXPECT_EQ(margin_count, 4);
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetFaxHeader, &count, nullptr), kDmaTypeUnsupported);
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(nullptr, kTargetAll, &count, nullptr), kDmaBadArgument);
    EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(h(), kTargetAll, nullptr, nullptr), kDmaBadArgument);
}

// ---- Values --------------------------------------------------------------------------

TEST_F(DmaTest, NumbersOfEveryTypeRoundTripThroughTheirStorage) {
    // The value read back is listed apart from the value set because narrow fields drop the high
    // bits. Setting -2 in the int16 stores FE FF and reads back as 0xFFFE, which is 65534 and not
    // -2, while the int32 case keeps its sign. In the pair 0x02580190 the high half, 0x0258, is
    // the 600 found at offset 90.
    struct Case {
        DWORD id;
        LONG value;
        LONG read_back;
        uint8_t* field;
        int width;
        uint32_t stored;
    };
    const Case cases[] = {
        {0x0007, 2, 2, dm() + 76, 2, 2},                                       // int16, dmOrientation
        {0x0007, -2, 0xFFFE, dm() + 76, 2, 0xFFFE},                            // low 16 bits only
        {0x012F, 0x1234, 0x1234, dm() + 586, 2, 0x1234},                       // uint16, item 303
        {0x0221, -5, -5, dm() + 1604 + 2052, 4, 0xFFFFFFFB},                   // int32, item 1825
        {0x0016, static_cast<LONG>(0x89ABCDEF), static_cast<LONG>(0x89ABCDEF), dm() + 188, 4, 0x89ABCDEF},
        {0x0134, 0x17F, 0x7F, dm() + 608, 1, 0x7F},                            // byte, item 308: low byte
        {0x0132, -40, -40, dm() + 588, 4, 0xFFFFFFD8},                         // LOGFONT field, item 306
        {0x000E, 0x02580190, 0x02580190, dm() + 90, 2, 600},                   // item 14: the pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(DMA_SetValue(h(), c.id, c.value), kDmaOk);
        // A recognisable start value exposes a call that reports success without writing its
        // output.
        LONG out = 12345;
        ASSERT_EQ(DMA_GetValue(h(), c.id, &out), kDmaOk);
        EXPECT_EQ(out, c.read_back);
        // The reader follows the field's width, so bytes of a neighbouring field never enter the
        // comparison.
        EXPECT_EQ(c.width == 1 ? c.field[0] : c.width == 2 ? Le16(c.field) : Le32(c.field), c.stored);
    }
    // On/off: a bit item (1281, bit of item 260).
    ASSERT_EQ(DMA_SetValue(h(), 0x01C1, 1), kDmaOk);
    LONG on = 0;
    ASSERT_EQ(DMA_GetValue(h(), 0x01C1, &on), kDmaOk);
    EXPECT_EQ(on, 1);
    // The bit's position is left open here: any non-zero word passes. The check after clearing
    // wants the whole word to be zero, so it also depends on no other bit of that word being set
    // at that point.
    EXPECT_NE(Le32(dm() + 288), 0u);
    ASSERT_EQ(DMA_SetValue(h(), 0x01C1, 0), kDmaOk);
    EXPECT_EQ(Le32(dm() + 288), 0u);
}

TEST_F(DmaTest, NumberCallsRefuseOtherKindsAndLeaveTheOutputAlone) {
    LONG out = 777;
    EXPECT_EQ(DMA_GetValue(h(), 0x0129, &out), kDmaNotAllowed);  // string
    EXPECT_EQ(DMA_GetValue(h(), 0x0130, &out), kDmaIsLogFont);
    EXPECT_EQ(DMA_GetValue(h(), kFaxCoverLineId, &out), kDmaNotAllowed);
    EXPECT_EQ(DMA_GetValue(h(), 0x023A, &out), kDmaUnmapped);
    // One check covers the four refusals above it, since they share the variable and none of them
    // may touch it.
    EXPECT_EQ(out, 777);
    EXPECT_EQ(DMA_GetValue(h(), 0x0007, nullptr), kDmaBadArgument);
    EXPECT_EQ(DMA_SetValue(h(), 0x0129, 1), kDmaNotAllowed);
    EXPECT_EQ(DMA_SetValue(h(), 0x0130, 1), kDmaIsLogFont);
    EXPECT_EQ(DMA_SetValue(h(), 0x0502, 1), kDmaUnmapped);
    EXPECT_EQ(DMA_SetValue(nullptr, 0x0007, 1), kDmaBadArgument);
    // A DEVMODE item without a DEVMODE cannot be located.
    h()->devmode = nullptr;
    EXPECT_EQ(DMA_GetValue(h(), 0x0007, &out), kDmaBadArgument);
}

// ---- Strings -------------------------------------------------------------------------

TEST_F(DmaTest, StringsRoundTripWithSizeQueries) {
    // The length argument includes the terminator: six letters make 7.
    EXPECT_EQ(DMA_SetStringData(h(), 0x0129, "Sample", 7), kDmaOk);  // item 297, 66 bytes
    EXPECT_EQ(Wide(dm() + 382, 66), u"Sample");
    DWORD size = 0;
    EXPECT_EQ(DMA_GetStringData(h(), 0x0129, nullptr, &size), kDmaBufferTooSmall);
    // Sizes are counted in characters. The plain query reports the capacity of the field, 66 / 2 =
    // 33, whatever text it holds.
    EXPECT_EQ(size, 33u);
    char text[64] = {};
    // A buffer of 32 would easily hold "Sample", yet it is refused, because this form demands room
    // for the full field. The size stays 32 and is not raised to 33.
    size = 32;
    EXPECT_EQ(DMA_GetStringData(h(), 0x0129, text, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 32u);
    size = 33;
    EXPECT_EQ(DMA_GetStringData(h(), 0x0129, text, &size), kDmaOk);
    EXPECT_STREQ(text, "Sample");
    // A null buffer counts as a size query only when the size is 0. With any other size, as here,
    // it is a bad argument.
    size = 5;
    EXPECT_EQ(DMA_GetStringData(h(), 0x0129, nullptr, &size), kDmaBadArgument);

    // 33 characters with the terminator fit, 34 do not; nothing is cut.
    EXPECT_EQ(DMA_SetStringData(h(), 0x0129, std::string(32, 'x').c_str(), 33), kDmaOk);
    EXPECT_EQ(DMA_SetStringData(h(), 0x0129, std::string(33, 'y').c_str(), 34), kDmaTooLong);
    EXPECT_EQ(Wide(dm() + 382, 66), std::u16string(32, u'x'));

    // StrLength forms: the needed size is the text's.
    EXPECT_EQ(DMA_SetStringData_StrLength(h(), 0x0129, "Draft", 0), kDmaOk);
    size = 0;
    EXPECT_EQ(DMA_GetStringData_StrLength(h(), 0x0129, nullptr, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 6u);
    size = 5;
    EXPECT_EQ(DMA_GetStringData_StrLength(h(), 0x0129, text, &size), kDmaBufferTooSmall);
    size = 6;
    EXPECT_EQ(DMA_GetStringData_StrLength(h(), 0x0129, text, &size), kDmaOk);
    EXPECT_STREQ(text, "Draft");
    EXPECT_EQ(DMA_SetStringData_StrLength(h(), 0x0129, std::string(33, 'z').c_str(), 0), kDmaTooLong);
    // The fax cover line is unmapped for this form, although the plain string calls accept the
    // same identifier.
    EXPECT_EQ(DMA_GetStringData_StrLength(h(), kFaxCoverLineId, text, &size), kDmaUnmapped);

    // Kinds.
    EXPECT_EQ(DMA_GetStringData(h(), 0x0007, text, &size), kDmaWrongKind);
    EXPECT_EQ(DMA_SetStringData(h(), 0x0130, "x", 2), kDmaIsLogFont);
    EXPECT_EQ(DMA_SetStringData(h(), 0x0129, nullptr, 2), kDmaBadArgument);
}

TEST_F(DmaTest, TheAnsiStringItemIsCopiedAsBytes) {
    // Item 329 holds 49 ANSI bytes.
    EXPECT_EQ(DMA_SetStringData(h(), 0x0149, "PIN-42", 7), kDmaOk);
    // Reading the field as narrow characters proves that it was not widened. Stored as UTF-16, the
    // text would end after "P", at the zero high byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dm() + 693)), "PIN-42");
    DWORD size = 0;
    EXPECT_EQ(DMA_GetStringData(h(), 0x0149, nullptr, &size), kDmaBufferTooSmall);
    // One byte is one character here, so the capacity is 49 and not half the field's bytes. The
    // StrLength query below gives 7, the six characters of the text and its terminator.
    EXPECT_EQ(size, 49u);
    char text[49] = {};
    EXPECT_EQ(DMA_GetStringData(h(), 0x0149, text, &size), kDmaOk);
    EXPECT_STREQ(text, "PIN-42");
    EXPECT_EQ(DMA_SetStringData(h(), 0x0149, std::string(60, 'a').c_str(), 50), kDmaTooLong);
    size = 0;
    EXPECT_EQ(DMA_GetStringData_StrLength(h(), 0x0149, nullptr, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 7u);
}

TEST_F(DmaTest, PasscodeAliasesStoreTheScrambledForm) {
    DWORD size = 0;
    EXPECT_EQ(DMA_GetStringData(h(), 0x9001, nullptr, &size), kDmaBufferTooSmall);
    // Twelve characters and a terminator. The size can be queried, but the text itself cannot be
    // read through this alias, as the refusal below shows.
    EXPECT_EQ(size, 13u);
    char text[32] = {};
    size = sizeof text;
    EXPECT_EQ(DMA_GetStringData(h(), 0x9001, text, &size), kDmaBadArgument);
    // The text has just 12 digits, but the stated length of 14 is over the limit of 13, so the
    // call is judged by the stated length.
    EXPECT_EQ(DMA_SetStringData(h(), 0x9001, "123456789012", 14), kDmaTooLong);
    ASSERT_EQ(DMA_SetStringData(h(), 0x9001, "123456789012", 13), kDmaOk);
    // The stored text: the bytes XORed with the key A5 3C 96 5A, in base64.
    const uint8_t plain[] = "123456789012";
    uint8_t scrambled[12];
    const uint8_t key[4] = {0xA5, 0x3C, 0x96, 0x5A};
    // The four key bytes repeat along the text. The first three digits, 31 32 33, become 94 0E A5.
    for (int i = 0; i < 12; ++i) scrambled[i] = plain[i] ^ key[i % 4];
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::u16string expected;
    // Three bytes make four base64 characters. Twelve divides evenly by three, so the result is
    // exactly 16 characters and needs no padding. The group 94 0E A5 splits into 37, 0, 58 and 37,
    // which gives "lA6l".
    for (int i = 0; i < 12; i += 3) {
        const uint32_t v = (scrambled[i] << 16) | (scrambled[i + 1] << 8) | scrambled[i + 2];
        for (int k = 3; k >= 0; --k) expected.push_back(static_cast<char16_t>(kAlphabet[(v >> (6 * k)) & 63]));
    }
    ASSERT_EQ(expected.size(), 16u);
    ItemPlace place;
    // The lookup takes the item number, not the alias 0x9001, and yields the storage and its
    // length in bytes. The same place is read again at the end, after the empty text has been
    // stored.
    ASSERT_TRUE(LocateItem(h(), 0x1427, &place));
    EXPECT_EQ(Wide(place.storage, place.at.length), expected);
    // The driver's own decoder reads it back.
    const std::string encoded(expected.begin(), expected.end());
    uint8_t decoded[16] = {};
    int count = 0;
    ASSERT_EQ(settings::DecodeAndUnscramble(encoded.c_str(), 16, decoded, &count, sizeof decoded),
              settings::kPasscodeOk);
    // The string is built from the decoded count, so the check does not rely on the decoder adding
    // a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), count), "123456789012");
    // An empty text is an empty string.
    ASSERT_EQ(DMA_SetStringData(h(), 0x9001, "", 1), kDmaOk);
    EXPECT_EQ(Wide(place.storage, place.at.length), u"");
}

TEST_F(DmaTest, FaxBlockTexts) {
    // The line field is 82 bytes, so 40 characters and a terminator fit and 42 units do not.
    EXPECT_EQ(DMA_SetStringData(h(), kFaxCoverLineId, std::string(41, 'L').c_str(), 42), kDmaTooLong);
    // A refused text must leave the block untouched, including the tag that a successful call puts
    // at its start.
    EXPECT_EQ(fax_block_[0], 0);
    ASSERT_EQ(DMA_SetStringData(h(), kFaxCoverLineId, std::string(40, 'L').c_str(), 41), kDmaOk);
    EXPECT_EQ(Wide(fax_block_.data(), 16), u"TSND001");
    EXPECT_EQ(Wide(fax_block_.data() + 18, 82), std::u16string(40, u'L'));
    ASSERT_EQ(DMA_SetStringData(h(), kFaxCoverNotesId, "Please call back", 17), kDmaOk);
    // The notes follow the line directly (18 + 82 = 100) and run to the end of the 1442-byte
    // block.
    EXPECT_EQ(Wide(fax_block_.data() + 100, 1342), u"Please call back");
    // Unlike the DEVMODE string above, a fax text that does not fit writes the needed size even
    // though a buffer was passed: 16 characters and a terminator make 17. The next call relies on
    // that updated size.
    DWORD size = 3;
    char text[64] = {};
    EXPECT_EQ(DMA_GetStringData(h(), kFaxCoverNotesId, text, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(DMA_GetStringData(h(), kFaxCoverNotesId, text, &size), kDmaOk);
    EXPECT_STREQ(text, "Please call back");
    DMALogFontA font{};
    DWORD font_size = sizeof font;
    EXPECT_EQ(DMA_GetLogFontData(h(), kFaxCoverLineId, &font, &font_size), kDmaNotAllowed);
    // Without a block the fax identifiers are reported as unmapped, whereas a DEVMODE number
    // without its DEVMODE is a bad argument.
    h()->fax_block = nullptr;
    EXPECT_EQ(DMA_GetStringData(h(), kFaxCoverLineId, text, &size), kDmaUnmapped);
    EXPECT_EQ(DMA_SetStringData(h(), kFaxCoverLineId, "x", 2), kDmaUnmapped);
}

// ---- Fonts -----------------------------------------------------------------------------

TEST_F(DmaTest, FontsConvertBetweenTheApiAndTheStoredForm) {
    DMALogFontA font{};
    font.lfHeight = -24;
    font.lfWidth = 10;
    font.lfEscapement = 450;
    font.lfOrientation = 450;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfCharSet = 128;
    font.lfPitchAndFamily = 0x22;
    std::strcpy(font.lfFaceName, "Arial");
    // The structure must be given at its exact size of 60: 28 bytes of numbers and a 32-byte face
    // name. A larger size and a smaller one fail with different codes.
    EXPECT_EQ(DMA_SetLogFontData(h(), 0x0130, &font, 61), kDmaTooLong);
    EXPECT_EQ(DMA_SetLogFontData(h(), 0x0130, &font, 40), kDmaBadArgument);
    ASSERT_EQ(DMA_SetLogFontData(h(), 0x0130, &font, 60), kDmaOk);
    // The stored form keeps the same 28-byte head but has a UTF-16 face name of 64 bytes, so a
    // straight copy of the structure would garble the name.
    const uint8_t* stored = dm() + 588;
    EXPECT_EQ(static_cast<int32_t>(Le32(stored)), -24);
    EXPECT_EQ(Le32(stored + 16), 700u);
    EXPECT_EQ(stored[20], 1);
    EXPECT_EQ(stored[23], 128);
    EXPECT_EQ(stored[27], 0x22);
    EXPECT_EQ(Wide(stored + 28, 64), u"Arial");

    DWORD size = 0;
    EXPECT_EQ(DMA_GetLogFontData(h(), 0x0130, nullptr, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 60u);
    DMALogFontA back{};
    size = 59;
    EXPECT_EQ(DMA_GetLogFontData(h(), 0x0130, &back, &size), kDmaBufferTooSmall);
    size = 60;
    ASSERT_EQ(DMA_GetLogFontData(h(), 0x0130, &back, &size), kDmaOk);
    // The numeric head is compared as bytes and the face name as text, so bytes after the name's
    // terminator do not count.
    EXPECT_EQ(std::memcmp(&back, &font, 28), 0);
    EXPECT_STREQ(back.lfFaceName, "Arial");

    // A face name without a terminator in its 32 bytes would not fit the stored field.
    std::memset(font.lfFaceName, 'F', sizeof font.lfFaceName);
    EXPECT_EQ(DMA_SetLogFontData(h(), 0x0130, &font, 60), kDmaBadArgument);
    // The face name is checked before anything is stored, so the earlier name survives the
    // refusal.
    EXPECT_EQ(Wide(stored + 28, 64), u"Arial");
    EXPECT_EQ(DMA_GetLogFontData(h(), 0x0129, &back, &size), kDmaNotAllowed);
    EXPECT_EQ(DMA_GetLogFontData(h(), 0x0007, &back, &size), kDmaWrongKind);
    EXPECT_EQ(DMA_GetLogFontData(h(), 0x023A, &back, &size), kDmaUnmapped);
}

// ---- User settings, fax count, sizes --------------------------------------------------

TEST(DmaSizesTest, ElementSizes) {
    // The index is the target type. A size of 0 marks the types that have none: 0, 1 and 8.
    const DWORD expected[] = {0, 0, 308, 706, 20, 742, 1442, 968, 0};
    for (DWORD type = 0; type < 9; ++type) EXPECT_EQ(DMA_QueryStructSize(type), expected[type]) << type;
}

TEST_F(DmaTest, UserSettingRecordGoesBothWays) {
    DWORD size = 0;
    EXPECT_EQ(DMA_GetUserSettingInfo(h(), nullptr, &size), kDmaBufferTooSmall);
    EXPECT_EQ(size, 984u);
    std::vector<BYTE> record(984, 0);
    size = 983;
    EXPECT_EQ(DMA_GetUserSettingInfo(h(), record.data(), &size), kDmaBufferTooSmall);

    // A version-4 record: item 5129 (50 bytes at 76) and 5165 (byte at 624).
    record[0] = 4;
    WriteWideField(record.data() + 76, 50, u"Accounts");
    record[624] = 3;
    ASSERT_EQ(DMA_SetUserSettingInfo(h(), record.data(), 0), kDmaOk);
    char text[32] = {};
    DWORD text_size = sizeof text;
    // The text went in through the record and is read with the ordinary string call, which shows
    // that the record is spread over the same items and not kept as a separate copy.
    ASSERT_EQ(DMA_GetStringData(h(), 0x0409, text, &text_size), kDmaOk);
    EXPECT_STREQ(text, "Accounts");

    // The filler makes each field checked below prove that it was written. The text at 8 and the 7
    // at 72 were zero in the record passed in, so the call supplies them from elsewhere.
    std::vector<BYTE> out(984, 0xCC);
    size = 984;
    ASSERT_EQ(DMA_GetUserSettingInfo(h(), out.data(), &size), kDmaOk);
    EXPECT_EQ(Le16(out.data()), 4);
    EXPECT_EQ(Wide(out.data() + 8, 64), u"KVC5500");
    EXPECT_EQ(Le16(out.data() + 72), 7);
    EXPECT_EQ(Wide(out.data() + 76, 50), u"Accounts");
    EXPECT_EQ(out[624], 3);

    // Version 2: its first section sits at 74 and is moved to 76 first.
    std::vector<BYTE> old(984, 0);
    old[0] = 2;
    // If the section were read at 76 without the move, the first letter would be lost and the
    // result would be "ld".
    WriteWideField(old.data() + 74, 50, u"Old");
    ASSERT_EQ(DMA_SetUserSettingInfo(h(), old.data(), 0), kDmaOk);
    text_size = sizeof text;
    ASSERT_EQ(DMA_GetStringData(h(), 0x0409, text, &text_size), kDmaOk);
    EXPECT_STREQ(text, "Old");
    old[0] = 5;
    EXPECT_EQ(DMA_SetUserSettingInfo(h(), old.data(), 0), kDmaBadArgument);
    EXPECT_EQ(DMA_SetUserSettingInfo(h(), nullptr, 0), kDmaBadArgument);
}

TEST_F(DmaTest, FaxCountIsCheckedNeverCut) {
    // The getter receives just a block, with no handle, and judges it by this tag. The block
    // tagged TSND002 further down is refused.
    WriteWideField(fax_block_.data(), 16, u"TSND001");
    ASSERT_EQ(DMA_SetFaxAddressNum(h(), 1, FALSE), kDmaOk);
    WORD count = 0;
    ASSERT_EQ(DMA_GetFaxAddressNum(fax_block_.data(), &count), kDmaOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Le16(dm() + 1450), 1);  // item 380
    // FALSE replaces the count and TRUE adds to it. From 1, adding -2 would give -1 and is
    // refused, while adding 2 gives 3.
    EXPECT_EQ(DMA_SetFaxAddressNum(h(), -2, TRUE), kDmaBadArgument);
    EXPECT_EQ(DMA_SetFaxAddressNum(h(), 2, TRUE), kDmaOk);
    EXPECT_EQ(Le16(fax_block_.data() + 16), 3);
    // Beyond the recipients the block holds room for (4 here), or beyond 16 bits.
    EXPECT_EQ(DMA_SetFaxAddressNum(h(), 5, FALSE), kDmaBadArgument);
    // Cut to 16 bits, 65537 would become 1 and look like a valid count, so the range has to be
    // checked on the full value.
    EXPECT_EQ(DMA_SetFaxAddressNum(h(), 65537, FALSE), kDmaBadArgument);
    EXPECT_EQ(Le16(fax_block_.data() + 16), 3);
    // The count is kept both in the fax block and in the DEVMODE, and a refused call must leave
    // the two in agreement.
    EXPECT_EQ(Le16(dm() + 1450), 3);

    std::vector<BYTE> other(1442, 0);
    WriteWideField(other.data(), 16, u"TSND002");
    EXPECT_EQ(DMA_GetFaxAddressNum(other.data(), &count), kDmaBadArgument);
    EXPECT_EQ(DMA_GetFaxAddressNum(nullptr, &count), kDmaBadArgument);
    h()->fax_block = nullptr;
    EXPECT_EQ(DMA_SetFaxAddressNum(h(), 1, FALSE), kDmaBadArgument);
}

// ---- Element arrays --------------------------------------------------------------------

TEST_F(DmaTest, StampsByName) {
    ElementStore stamps;
    stamps.Attach(&h()->stamps, 2, kStampBytes);
    WriteWideField(stamps.At(0, kStampBytes), 66, u"Sample");
    WriteWideField(stamps.At(0, kStampBytes) + 66, 130, u"CONFIDENTIAL");
    // An element marked deleted keeps its contents. Loading by name ignores it, but applying with
    // mode 0 still finds it by that name, refills it and puts it back in use.
    stamps.flags[0] = kElementDeleted;
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetStamp, "Sample"), kDmaNoElement);
    // Strings are set in the current settings, and applying copies those into the element. The
    // element's name stays as it was.
    ASSERT_EQ(DMA_SetStringData(h(), 0x012B, "DRAFT", 6), kDmaOk);  // item 299, the text
    ASSERT_EQ(DMA_ApplyData(h(), kTargetStamp, 0, "Sample"), kDmaOk);
    EXPECT_EQ(stamps.flags[0], kElementInUse);
    EXPECT_EQ(Wide(stamps.At(0, kStampBytes) + 66, 130), u"DRAFT");
    EXPECT_EQ(Wide(stamps.At(0, kStampBytes), 66), u"Sample");
    // Changing the current text first makes the next check meaningful: "DRAFT" can come back only
    // if the load copies the element over the current settings.
    ASSERT_EQ(DMA_SetStringData(h(), 0x012B, "OTHER", 6), kDmaOk);
    ASSERT_EQ(DMA_AccessibleData(h(), kTargetStamp, "Sample"), kDmaOk);
    char text[80] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(DMA_GetStringData(h(), 0x012B, text, &size), kDmaOk);
    EXPECT_STREQ(text, "DRAFT");
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetStamp, "sample"), kDmaNoElement);  // case counts
    EXPECT_EQ(DMA_DeleteData(h(), kTargetStamp, "Sample"), kDmaOk);
    EXPECT_EQ(stamps.flags[0], kElementDeleted);
    EXPECT_EQ(DMA_DeleteData(h(), kTargetStamp, "None"), kDmaNoElement);
    EXPECT_EQ(DMA_DeleteData(h(), kTargetRecipient, "x"), kDmaTypeUnsupported);
    // Mode 1 fills the last element and names it.
    ASSERT_EQ(DMA_ApplyData(h(), kTargetStamp, 1, "Last"), kDmaOk);
    EXPECT_EQ(Wide(stamps.At(1, kStampBytes), 66), u"Last");
    EXPECT_EQ(stamps.flags[1], kElementInUse);
    EXPECT_EQ(DMA_ApplyData(h(), kTargetStamp, 2, "Last"), kDmaBadMode);
    EXPECT_EQ(DMA_ApplyData(h(), kTargetFaxHeader, 0, "x"), kDmaTypeUnsupported);
    // The argument is the number of bytes the elements occupy. The guard bytes behind them must be
    // unchanged after both modes have written.
    EXPECT_TRUE(stamps.CanaryIntact(2 * kStampBytes));
    size = 0;
    EXPECT_EQ(DMA_GetNameFromInfo(stamps.At(1, kStampBytes), kTargetStamp, &size, nullptr), kDmaBufferTooSmall);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(DMA_GetNameFromInfo(stamps.At(1, kStampBytes), kTargetStamp, &size, text), kDmaOk);
    EXPECT_STREQ(text, "Last");
}

TEST_F(DmaTest, EmptyOrShortArraysAreNeverWrittenPast) {
    ElementStore stamps;
    stamps.Attach(&h()->stamps, 0, kStampBytes);
    // Mode 1 writes to the last element, and an empty array has none, so the call must refuse
    // before it works out an address.
    EXPECT_EQ(DMA_ApplyData(h(), kTargetStamp, 1, "X"), kDmaBadArgument);
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetStamp, "X"), kDmaNoElement);
    EXPECT_TRUE(stamps.CanaryIntact(0));
    // A stride shorter than a stamp.
    ElementStore narrow;
    narrow.Attach(&h()->stamps, 2, 100);
    EXPECT_EQ(DMA_ApplyData(h(), kTargetStamp, 1, "X"), kDmaBadArgument);
    // Mode 0 searches by name, so an array whose elements are too short simply yields no match,
    // while mode 1 reports a bad argument.
    EXPECT_EQ(DMA_ApplyData(h(), kTargetStamp, 0, "X"), kDmaNoElement);
    EXPECT_TRUE(narrow.CanaryIntact(200));
    // A recipient needs the fax block.
    h()->fax_block = nullptr;
    EXPECT_EQ(DMA_ApplyData(h(), kTargetRecipient, 1, nullptr), kDmaBadArgument);
    EXPECT_TRUE(recipients_.CanaryIntact(4 * kRecipientBytes));
}

TEST_F(DmaTest, MarginSetsByPaperId) {
    ElementStore margins;
    margins.Attach(&h()->margin_sets, 2, kMarginSetBytes);
    ASSERT_EQ(DMA_SetValue(h(), 0x0007, 1), kDmaOk);  // portrait
    // Displayed order: items 1827, 1828, 1826, 1825.
    const DWORD margin_ids[4] = {0x0223, 0x0224, 0x0222, 0x0221};
    // The displayed positions receive 10, 20, 30 and 40 in turn, so each stored slot shows which
    // position it came from.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(DMA_SetValue(h(), margin_ids[i], 10 * (i + 1)), kDmaOk);
    margins.flags[0] = kElementInUse;
    // The name is a paper id in decimal digits, and what follows the digits is ignored: "12a" is
    // stored as 12.
    ASSERT_EQ(DMA_ApplyData(h(), kTargetMarginSet, 1, "12a"), kDmaOk);
    BYTE* last = margins.At(1, kMarginSetBytes);
    EXPECT_EQ(Le16(last), 12);
    // Stored order for portrait: displayed positions 0, 1, 3, 2.
    EXPECT_EQ(Le32(last + 4), 10u);
    EXPECT_EQ(Le32(last + 8), 20u);
    EXPECT_EQ(Le32(last + 12), 40u);
    EXPECT_EQ(Le32(last + 16), 30u);
    EXPECT_EQ(DMA_ApplyData(h(), kTargetMarginSet, 0, "abc"), kDmaNoMarginSet);
    EXPECT_EQ(DMA_ApplyData(h(), kTargetMarginSet, 1, "abc"), kDmaBadArgument);
    EXPECT_EQ(margins.flags[1], kElementInUse);  // filled and flagged before the name failed

    // Landscape reads the same stored margins in another order.
    ASSERT_EQ(DMA_ApplyData(h(), kTargetMarginSet, 1, "12"), kDmaOk);
    // The orientation must change before the load, because its value at that moment selects the
    // order. Stored slot 2 holds 40, which portrait had shown in the last position.
    ASSERT_EQ(DMA_SetValue(h(), 0x0007, 2), kDmaOk);
    ASSERT_EQ(DMA_AccessibleData(h(), kTargetMarginSet, "12"), kDmaOk);
    LONG value = 0;
    ASSERT_EQ(DMA_GetValue(h(), 0x0223, &value), kDmaOk);  // displayed position 0 = stored 2
    EXPECT_EQ(value, 40);
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetMarginSet, "13"), kDmaNoMarginSet);
    ASSERT_EQ(DMA_SetValue(h(), 0x0007, 3), kDmaOk);
    // Just 1 and 2 have a margin order, so with an orientation of 3 the load is refused even
    // though the paper id exists. Deleting by id, further down, works under that same orientation.
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetMarginSet, "12"), kDmaBadArgument);

    margins.At(0, kMarginSetBytes)[0] = 0;
    margins.At(0, kMarginSetBytes)[1] = 1;  // paper id 256
    DWORD size = 0;
    EXPECT_EQ(DMA_GetNameFromInfo(margins.At(0, kMarginSetBytes), kTargetMarginSet, &size, nullptr),
              kDmaBufferTooSmall);
    EXPECT_EQ(size, 4u);
    char text[8] = {};
    EXPECT_EQ(DMA_GetNameFromInfo(margins.At(0, kMarginSetBytes), kTargetMarginSet, &size, text), kDmaOk);
    EXPECT_STREQ(text, "256");
    EXPECT_EQ(DMA_DeleteData(h(), kTargetMarginSet, "256"), kDmaOk);
    EXPECT_EQ(DMA_DeleteData(h(), kTargetMarginSet, "7"), kDmaNoMarginSet);
}

TEST_F(DmaTest, RecipientsByIndex) {
    // For recipients the name argument carries a number in the pointer itself. It counts from 1,
    // so with four elements 0 and 5 are both out of range.
    auto index = [](uintptr_t i) { return reinterpret_cast<const char*>(i); };
    BYTE* first = recipients_.At(0, kRecipientBytes);
    first[0] = 2;                                   // item 1794
    WriteWideField(first + 2, 258, u"0123456789");  // item 1795
    WriteWideField(first + 262, 82, u"Sales");      // item 1797
    recipients_.flags[0] = kElementInUse;
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetRecipient, index(0)), kDmaNoRecipient);
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetRecipient, index(5)), kDmaNoRecipient);
    EXPECT_EQ(DMA_AccessibleData(h(), kTargetRecipient, index(2)), kDmaNoRecipient);  // free
    // This load makes the first recipient the current one. The later apply to the third element
    // copies that data, so the order of the two calls matters.
    ASSERT_EQ(DMA_AccessibleData(h(), kTargetRecipient, index(1)), kDmaOk);
    ASSERT_EQ(DMA_ApplyData(h(), kTargetRecipient, 0, index(3)), kDmaNoRecipient);
    // Mode 0 does not fill an element that was never used, but it accepts one marked deleted.
    // Changing the flag is all that turns the refusal above into a success.
    recipients_.flags[2] = kElementDeleted;
    ASSERT_EQ(DMA_ApplyData(h(), kTargetRecipient, 0, index(3)), kDmaOk);
    BYTE* third = recipients_.At(2, kRecipientBytes);
    EXPECT_EQ(Le16(third), 2);
    EXPECT_EQ(Wide(third + 2, 258), u"0123456789");
    EXPECT_EQ(Wide(third + 262, 82), u"Sales");
    EXPECT_EQ(recipients_.flags[2], kElementInUse);
    // Nothing in this test writes the tag itself, so it comes from the recipient calls.
    EXPECT_EQ(Wide(fax_block_.data(), 16), u"TSND001");
    EXPECT_TRUE(recipients_.CanaryIntact(4 * kRecipientBytes));
    DWORD size = 0;
    EXPECT_EQ(DMA_GetNameFromInfo(third, kTargetRecipient, &size, nullptr), kDmaTypeUnsupported);
}

TEST_F(DmaTest, SendersOfBothForms) {
    ElementStore senders;
    senders.Attach(&h()->long_senders, 1, kLongSenderBytes);
    // The identifier is derived from the item number, so the test does not depend on which
    // identifier the table gives it.
    ASSERT_EQ(DMA_SetStringData(h(), ItemToDMAID(1820), "Kelv Ltd", 9), kDmaOk);
    ASSERT_EQ(DMA_ApplyData(h(), kTargetLongSender, 1, "Me"), kDmaOk);
    EXPECT_EQ(Wide(senders.At(0, kLongSenderBytes), 82), u"Me");
    EXPECT_EQ(Wide(senders.At(0, kLongSenderBytes) + 82, 82), u"Kelv Ltd");
    ElementStore short_senders;
    short_senders.Attach(&h()->senders, 1, kSenderBytes);
    // The start of a long sender serves as a short one, because both forms keep the name at 0 and
    // this text at 82. The bytes are copied in directly, so the in-use flag has to be set by hand.
    std::memcpy(short_senders.At(0, kSenderBytes), senders.At(0, kLongSenderBytes), kSenderBytes);
    short_senders.flags[0] = kElementInUse;
    // A different current text makes sure that "Kelv Ltd" below comes from the loaded sender and
    // is not left over from the start of the test.
    ASSERT_EQ(DMA_SetStringData(h(), ItemToDMAID(1820), "Nobody", 7), kDmaOk);
    ASSERT_EQ(DMA_AccessibleData(h(), kTargetSender, "Me"), kDmaOk);
    char text[90] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(DMA_GetStringData(h(), ItemToDMAID(1820), text, &size), kDmaOk);
    EXPECT_STREQ(text, "Kelv Ltd");
    EXPECT_TRUE(short_senders.CanaryIntact(kSenderBytes));
}

}  // namespace
}  // namespace kelv::settingsaccess
