// Values of every item value type in a slot: sizes, ordering, storing, and the
// store through the item engine with a size taken from the value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/services/le_bytes.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"

namespace kelv::settings {
namespace {

// Checks the typed value functions against slots built from a number or from a string pointer.
// Sizes, ordering and formatting run through tables of rows, each with its expected answer, and a
// failing row prints its type. Storing is checked as a sequence on one slot, where each step
// relies on the bytes the step before left behind. The last test goes through the item engine into
// a DriverDevmode and reads the fields back.
struct Slot {
    uint8_t bytes[kValueSlotBytes] = {};
    static Slot Number(uint64_t v) {
        Slot s;
        detail::put_le64(s.bytes, v);
        return s;
    }
    static Slot Text(const WCHAR* text) {
        Slot s;
        std::memcpy(s.bytes, &text, sizeof text);
        return s;
    }
};

TEST(TypedValues, SizeOfEachType) {
    const Slot abc = Slot::Text(u"ABC");
    const Slot none = Slot::Text(nullptr);
    // The number rows reuse a string slot because their size depends on the type alone. A string
    // given as 40 bytes stays 40 although its text takes 8, and 7 stands for a type outside the
    // defined ones.
    struct Row {
        ItemValueType type;
        const Slot* slot;
        LONG given;
        LONG expected;
    } rows[] = {
        {kTypeOnOff, &abc, -1, 4},        {kTypeInt32, &abc, -1, 4},    {kTypeUInt32, &abc, -1, 4},
        {kTypeLogFontField, &abc, -1, 4}, {kTypeInt16, &abc, -1, 2},    {kTypeUInt16, &abc, -1, 2},
        {kTypeByte, &abc, -1, 1},         {kTypeLogFont, &abc, -1, 92}, {kTypeString, &abc, 40, 40},
        {kTypeString, &abc, -1, 8},       {kTypeString, &none, -1, 0},  {7, &abc, -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SizeOfTypedValue(r.slot->bytes, r.type, r.given), r.expected) << "type " << r.type;
    }
}

TEST(TypedValues, CompareOrdersByTheTypesSignedness) {
    const Slot ffff = Slot::Number(0xFFFF);
    const Slot one = Slot::Number(1);
    // The same bits are -2147483648 as kTypeInt32 and 2147483648 as kTypeUInt32, so the order
    // against 1 must flip between the two types.
    const Slot big = Slot::Number(0x80000000u);
    const Slot ab = Slot::Text(u"AB");
    const Slot abc = Slot::Text(u"ABC");
    const Slot none = Slot::Text(nullptr);
    // As a signed byte 200 would read as -56 and sort below 7, so this pair shows that kTypeByte
    // compares unsigned.
    const Slot b200 = Slot::Number(200);
    const Slot b7 = Slot::Number(7);
    struct Row {
        ItemValueType type;
        const Slot* a;
        const Slot* b;
        int expected;
    } rows[] = {
        {kTypeUInt16, &ffff, &one, 1}, {kTypeInt16, &ffff, &one, -1}, {kTypeInt32, &big, &one, -1},
        {kTypeUInt32, &big, &one, 1},  {kTypeOnOff, &one, &one, 0},   {kTypeByte, &b200, &b7, 1},
        {kTypeString, &ab, &abc, -1},  {kTypeString, &abc, &ab, 1},   {kTypeString, &ab, &ab, 0},
        {kTypeString, &ab, &none, 2},  {kTypeLogFont, &one, &one, 2}, {11, &one, &one, 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CompareTypedValues(r.type, r.a->bytes, r.b->bytes), r.expected) << "type " << r.type;
    }
    EXPECT_EQ(CompareTypedValues(kTypeInt32, nullptr, one.bytes), kValuesNotComparable);
}

TEST(TypedValues, StoreClearsTheLowWordAndKeepsOnlyTheTypesWidth) {
    // A pattern with no zero byte shows which bytes a store touches: the upper four must survive
    // each number store, while the lower four are replaced.
    Slot slot = Slot::Number(0xAAAAAAAAAAAAAAAAull);
    const uint32_t value = 0x12345678;
    ASSERT_TRUE(StoreTypedValue(kTypeByte, slot.bytes, &value));
    EXPECT_EQ(detail::get_le64(slot.bytes),
              0xAAAAAAAA00000078ull);  // bytes 1-3 cleared
    // Takes the low 16 bits of the value, 0x5678, and must also remove the 0x78 left by the byte
    // store.
    ASSERT_TRUE(StoreTypedValue(kTypeUInt16, slot.bytes, &value));
    EXPECT_EQ(detail::get_le64(slot.bytes), 0xAAAAAAAA00005678ull);
    ASSERT_TRUE(StoreTypedValue(kTypeInt32, slot.bytes, &value));
    EXPECT_EQ(detail::get_le64(slot.bytes), 0xAAAAAAAA12345678ull);
    const WCHAR* text = u"X";
    // Passes the text pointer itself, not its address. This comes after the number stores because
    // it overwrites the upper half they are checked against.
    ASSERT_TRUE(StoreTypedValue(kTypeString, slot.bytes, text));
    EXPECT_EQ(SlotString(slot.bytes), text);
    EXPECT_FALSE(StoreTypedValue(kTypeLogFont, slot.bytes, &value));
    EXPECT_FALSE(StoreTypedValue(kTypeInt32, nullptr, &value));
    // 0xFFFF is -1 as a 16-bit signed value, and the sign must carry into the upper 16 bits. The
    // temporary slot lives until the end of the full expression, long enough for the call.
    EXPECT_EQ(GetTypedValueAsUInt(kTypeInt16, Slot::Number(0xFFFF).bytes), 0xFFFFFFFFu);
}

TEST(TypedValues, FormattingKeepsToTheCapacity) {
    const Slot ffff = Slot::Number(0xFFFF);
    const Slot text = Slot::Text(u"Confidential");
    // The capacities sit at the limits: "-1" just fits in 3 with its NUL, "65535" would need 6 and
    // is refused at 5, and "Confidential" is cut at 5 to four characters. The byte row reads only
    // the low byte of 0xFFFF, hence 255.
    struct Row {
        ItemValueType type;
        const Slot* slot;
        size_t capacity;
        bool ok;
        std::u16string expected;
    } rows[] = {
        {kTypeUInt16, &ffff, 16, true, u"65535"}, {kTypeInt16, &ffff, 16, true, u"-1"},
        {kTypeByte, &ffff, 16, true, u"255"},     {kTypeInt16, &ffff, 3, true, u"-1"},
        {kTypeUInt16, &ffff, 5, false, u""},      {kTypeUInt16, &ffff, 0, false, u""},
        {kTypeString, &text, 5, true, u"Conf"},   {kTypeString, &text, 0, false, u""},
        {kTypeLogFont, &ffff, 16, false, u""},
    };
    for (const Row& r : rows) {
        // The filler tells an untouched buffer from an emptied one, and the final 0 keeps the
        // string comparison below within the array.
        WCHAR buffer[16] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#',
                            u'#', u'#', u'#', u'#', u'#', u'#', u'#', 0};
        EXPECT_EQ(FormatTypedValueText(r.type, r.slot->bytes, buffer, r.capacity) != FALSE, r.ok)
            << r.type << " in " << r.capacity;
        if (r.capacity == 0) {
            EXPECT_EQ(buffer[0], u'#') << r.type;  // a capacity of 0 writes nothing
        } else {
            // A refused text leaves the buffer empty, never a cut number.
            EXPECT_EQ(std::u16string(buffer), r.expected) << r.type << " in " << r.capacity;
        }
    }
}

TEST(TypedValues, PutItemValueTakesAStringsSizeFromTheString) {
    DriverDevmode devmode{};
    const Slot name = Slot::Text(u"Office");
    // With -1 the size is measured from the text: 6 characters and the NUL, 14 bytes. No printer
    // data is passed, as the fields checked here lie in the devmode.
    ASSERT_TRUE(PutItemValue(19, &devmode, nullptr, -1, kTypeString,
                             name.bytes));  // dmFormName
    EXPECT_EQ(std::u16string(devmode.dm.dmFormName), u"Office");
    const Slot copies = Slot::Number(3);
    EXPECT_TRUE(PutItemValue(12, &devmode, nullptr, -1, kTypeInt16, copies.bytes));
    EXPECT_EQ(devmode.dm.dmCopies, 3);
    // An explicit size is not corrected: 4 bytes do not match a 16-bit type, so the engine's
    // refusal comes back as FALSE.
    EXPECT_FALSE(PutItemValue(12, &devmode, nullptr, 4, kTypeInt16,
                              copies.bytes));  // wrong size
    EXPECT_FALSE(PutItemValue(12, &devmode, nullptr, -1, kTypeInt16, nullptr));
}

}  // namespace
}  // namespace kelv::settings
