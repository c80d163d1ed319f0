// The option conversions (media dimensions to a medium size, tray level to a
// percentage), the copy of the option classes and the parameter object's loads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_device_status.h"
#include "printmgmt/tnv/tnv_option.h"

namespace kelv::pm {
namespace {

// The using-declarations make these two inherited conversions callable from the tests directly, so
// each row checks the arithmetic alone, without a device or a get_option call.
struct Conversions : CTNVPelokartOption {
    using CTNVDevCommOption::ConvertMediumLevel;
    using CTNVDevCommOption::MediaDimensionToMediumSize;
};

// A match may be off by 2000 units per side, and swapping feed and cross keeps the size but turns
// direction 2 into 3. Where rows overlap, the order of the size table decides, so reordering it
// can change results.
TEST(OptionConversions, MediaDimensionsGiveTheFirstSizeWithinTolerance) {
    struct Case {
        int32_t unit, feed, cross, size, direction;
    } cases[] = {
        {4, 210000, 297000, 25, 2},     // A4 fed short edge first
        {4, 297000, 210000, 25, 3},     // ... long edge first
        {4, 212000, 299000, 25, 2},     // 2000 larger both ways still matches
        {4, 212001, 299000, 10000, 1},  // one more does not
        {4, 210000, 299001, 10000, 1},
        {3, 210000, 297000, 10000, 1},  // ten-thousandths of inches: no size
        {4, -1, 297000, 10000, 1},
        {4, 104775, 241300, 10017, 2},  // two rows within tolerance: the first wins
        {4, 241300, 104800, 10017, 3},
        {4, 215900, 279400, 1, 2},
        {4, 330200, 482600, 10024, 2},
        {4, 215000, 351000, 10025, 2},
    };
    Conversions c;
    for (const Case& k : cases) {
        // The rows without a match expect these same starting values, so they hold whether the
        // call leaves the outputs alone or writes 10000 and 1 itself.
        int32_t size = 10000, direction = 1;
        c.MediaDimensionToMediumSize(k.unit, k.feed, k.cross, &size, &direction);
        EXPECT_EQ(size, k.size) << k.feed << " x " << k.cross;
        EXPECT_EQ(direction, k.direction) << k.feed << " x " << k.cross;
    }
}

// The percentage is level * 100 / max, cut to a whole number: 250 of 500 gives 50, 1 of 500 gives
// 0. A negative level or a max of 0 gives -1 instead of a division. INT_MAX * 100 does not fit in
// 32 bits, so the product needs a wider type before the result is capped.
TEST(OptionConversions, LevelInPercentCannotOverflow) {
    struct Case {
        int32_t unit, max, level, capacity, percent;
    } cases[] = {
        {8, 500, 250, 500, 50},
        {8, 500, 1, 500, 0},
        {8, 500, -2, 500, -1},
        {8, 0, 10, 0, -1},
        {8, INT_MAX, INT_MAX, INT_MAX, 100},
        {8, 3, INT_MAX, 3, INT_MAX},  // more than full: capped, never wrapped
        {7, 500, 250, -9, -9},  // another unit leaves both untouched
    };
    Conversions c;
    for (const Case& k : cases) {
        // No converted row expects -9, so finding it in both outputs for unit 7 shows that neither
        // was written.
        int32_t capacity = -9, percent = -9;
        c.ConvertMediumLevel(k.unit, k.max, k.level, &capacity, &percent);
        EXPECT_EQ(capacity, k.capacity) << k.max << " " << k.level;
        EXPECT_EQ(percent, k.percent) << k.max << " " << k.level;
    }
}

TEST(OptionClasses, CopiesShareTheParameterObjectAndKeepTheModel) {
    ITNVPluginUSM* usm = CreatePluginUSM();
    ASSERT_NE(usm, nullptr);
    CTNVPelokartOption a;
    EXPECT_EQ(a.Init(IPmcNetworkAddress::EProtocol(3), "127.0.0.1", usm, 100, 0, 0), kPmBadArgument);
    a.SetCommunityStr(std::string(300, 'c').c_str());
    CTNVPelokartOption b(a);
    CTNVPelokartOption c;
    // c is built first and assigned afterwards, so operator= runs here, while b went through the
    // copy constructor.
    c = a;
    for (CTNVPelokartOption* o : {&b, &c}) {
        // Starting at 1 makes the expected 0 proof that get_option wrote the output.
        int32_t v = 1;
        EXPECT_EQ(o->get_option("NumberOfInputTray", &v, 0), 0);
        EXPECT_EQ(v, 0);
        EXPECT_TRUE(o->is_supported_OID(nullptr));
        EXPECT_TRUE(o->is_supported_OID(""));
        EXPECT_FALSE(o->is_supported_OID("1"));
        const char* text = nullptr;
        EXPECT_EQ(o->get_option(nullptr, &text, 0), kPmBadArgument);
        uint32_t u = 0;
        EXPECT_EQ(o->get_option("MemorySizeInKByte", &u, 0), kPmUnsupported);
    }
    usm->release();
}

TEST(StatusRecords, DateTimesAndJobIndexes) {
    // The year is big-endian: 0x07da is 7 * 256 + 218 = 2010. Month, day, hour, minute and second
    // follow, one byte each.
    const uint8_t when[] = {0x07, 0xda, 3, 5, 0, 0, 30, 0, '+', 1, 0};
    TNVDateTime t = DecodeDateTime(when, sizeof when);
    EXPECT_EQ(t.year, 2010);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.second, 30);
    // Only the year and month are present, so the day falls back to 0. The month byte 0xff is -1
    // as a signed byte, which becomes 0xffff in 16 bits.
    const uint8_t negative[] = {0x07, 0xda, 0xff};
    t = DecodeDateTime(negative, sizeof negative);
    EXPECT_EQ(t.month, 0xffff);  // widened with its sign
    EXPECT_EQ(t.day, 0);
    char index[64];
    // The index is 101, the length of the id, then each character's code: "AB" gives 2, 65, 66. An
    // empty id still carries its length, 0.
    ASSERT_EQ(JobIdIndex("AB", index, sizeof index), 0);
    EXPECT_STREQ(index, "101.2.65.66");
    ASSERT_EQ(JobIdIndex("", index, sizeof index), 0);
    EXPECT_STREQ(index, "101.0");
    // Forty times ".122" after "101.40" would take 166 characters, far beyond the 64 bytes of
    // index.
    EXPECT_EQ(JobIdIndex(std::string(40, 'z').c_str(), index, sizeof index), kPmBadArgument);  // no overrun
}

}  // namespace
}  // namespace kelv::pm
