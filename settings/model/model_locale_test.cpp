// Locale paper defaults and capability words: the country table against its own
// counts and examples, the per-call flag of the paper series, and the format version
// that gates capability words 1 and 2.
#include <set>

#include "settings/model/model_test_support.h"
#include "platform/testhooks.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_locale.h"

namespace kelv::settings::testing {
namespace {

// The five totals add up to the 50 rows: 29 + 1 + 10 + 8 + 2. A country added to the table or
// moved to another series changes one of them, so the numbers here have to change with it.
TEST(LocalePaperTable, RowsAndGroups) {
    std::set<int32_t> countries;
    int series_count[5] = {0, 0, 0, 0, 0};
    for (const LocalePaperRow& r : kLocalePaperDefaults) {
        countries.insert(r.country);
        // Stops the test before a series above 4 would index past the five counters.
        ASSERT_LE(r.paper_series, 4);
        ++series_count[r.paper_series];
        EXPECT_EQ(r.k8_16k, (r.country == 86 || r.country == 852) ? 1 : 0) << r.country;
    }
    EXPECT_EQ(countries.size(), 50u);  // no country twice
    EXPECT_EQ(
        (std::array{series_count[0], series_count[1], series_count[2], series_count[3], series_count[4]}),
        (std::array{29, 1, 10, 8, 2}));
}

class LocaleDefaultsTest : public kelv::testing::RootTest {
  protected:
    // The reset has to follow the new value: the country is cached after its first read, so
    // without it the next case would still answer for the previous country.
    void Country(const char16_t* code) {
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, code);
        ResetLocalePaperCache();
    }
};

TEST_F(LocaleDefaultsTest, FamilySeriesAnd8K16K) {
    // Family and series come from different sources, ranges in code and rows of the table, so they
    // can disagree. Country 500 is in a Letter range but has no row, hence series 0; 593 is left
    // out of the ranges but has a row with series 3.
    struct Case {
        const char16_t* country;
        int family, series, series_flagged, k8_16k;
    } cases[] = {
        {u"1", 1, 4, 4, 0},   {u"52", 1, 3, 0, 0},  {u"55", 2, 3, 0, 0},  {u"593", 2, 3, 0, 0},
        {u"81", 2, 1, 1, 0},  {u"86", 2, 2, 1, 1},  {u"852", 2, 2, 1, 1}, {u"49", 2, 0, 0, 0},
        {u"500", 1, 0, 0, 0}, {u"599", 1, 0, 0, 0}, {u"999", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Country(c.country);
        EXPECT_EQ(GetLocalePaperFamily(1), c.family) << U8(std::u16string(c.country));
        EXPECT_EQ(GetLocalePaperFamily(0), kPaperFamilyA4);
        EXPECT_EQ(GetLocalePaperSeries(0), c.series) << U8(std::u16string(c.country));
        // The flag is applied on every call, not only on the first.
        EXPECT_EQ(GetLocalePaperSeries(1), c.series_flagged) << U8(std::u16string(c.country));
        EXPECT_EQ(GetLocalePaperSeries(0), c.series);
        EXPECT_EQ(GetLocale8K16KDefault(), c.k8_16k);
    }
}

using CapabilityWordsTest = ModelFileTest;

// The words of section 39 follow word 0, so 0x2 in the first is bit 32 + 1 = 33 and 0x80000000 in
// the second is bit 64 + 31 = 95. Section 26 supplies word 0, where 0x40000 is bit 18; that one
// answers under both format versions.
TEST_F(CapabilityWordsTest, WordsOneAndTwoNeedFormat5632) {
    struct Case {
        const char* version;
        BOOL bit33;
    } cases[] = {{"5631", FALSE}, {"5632", TRUE}};
    for (const Case& c : cases) {
        const std::string source = std::string("file: CAP") + c.version +
                                   ".DDD\nversion: \"C:1.0.1\"\nformat_version: " + c.version +
                                   "\nsections: {26: 0x40000, 39: [0x2, 0x80000000]}\n";
        ASSERT_EQ(Load(Install(source)), kModelOk);
        EXPECT_EQ(HasModelCapability(&main_, static_cast<CapabilityId>(0xFFFF0021u)), c.bit33) << c.version;
        EXPECT_EQ(HasModelCapability(&main_, CapabilityBit(95)), c.bit33) << c.version;
        EXPECT_TRUE(HasModelCapability(&main_, 0x40000));
        EXPECT_TRUE(HasModelCapability(&main_, CapabilityBit(18)));
        ModelCapabilities caps;
        ASSERT_TRUE(GetCapabilityWords(&main_, &caps));
        // Past bit 95 the id is a mask on word 0, and 0xFFFF0060 covers bit 18 there.
        EXPECT_TRUE(TestCapabilityBit(&caps, static_cast<CapabilityId>(0xFFFF0000u + 96)));
        // The readers are members of the fixture, so they are released before the next case loads
        // its own file into them.
        ReleaseModelReaders(&main_, &linked_);
    }
    EXPECT_FALSE(TestCapabilityBit(nullptr, CapabilityBit(1)));
}

}  // namespace
}  // namespace kelv::settings::testing
