// DEVMODE merge over the sample printer: the edge cases of each step, caller DEVMODEs
// in buffers of exactly their declared size, and the default-conflict check.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/devmode/devmode_merge.h"
#include "settings/devmode/devmode_test_support.h"
#include "settings/items/item_registry.h"

namespace kelv::settings::testing {
namespace {

// Checks how a caller's DEVMODE is folded into complete settings, by merging small crafted inputs
// into a fresh copy of the sample printer's defaults and reading single items back. The fixture
// builds the input, runs the merge with its own context and record, and asks the model which
// fields it supports. A rejected or absent field shows as an unchanged target item, not as a
// failed merge. A second fixture adds a string module and a conflict list that lives across calls,
// because the default check counts on what earlier calls left there.
constexpr size_t kFieldsAt = offsetof(DEVMODEW, dmFields);

class DevmodeMergeTest : public DevmodeTest {
  protected:
    // A public DEVMODE (dmDriverExtra 0) of `size` bytes made from the defaults.
    ExactDevmode Public(WORD size, DWORD fields) {
        // The copy also takes exactly `size` bytes, so fields a test does not overwrite hold the
        // defaults' values.
        ExactDevmode in(defaults_.get(), size, size, 0);
        // dmFields occupies bytes 72 to 75, so a 72-byte DEVMODE ends just before it and Put would
        // fail its bounds assertion.
        if (size >= kFieldsAt + sizeof fields) in.Put(kFieldsAt, fields);
        return in;
    }
    BOOL Merge(DriverDevmode* target, DriverDevmode* input, WORD op = kMergeStrict) {
        return MergeInputDevmode(context_.get(), target, input, record_.get(), printer_, op);
    }
    // Reads the model's default for item 6, the dmFields mask. Tests assert their bit in it first,
    // so an ignored field cannot be blamed on a model that lacks it.
    DWORD Supported() {
        ItemValueType type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        EXPECT_EQ(GetItemDefault(context_.get(), 6, &type, &size, slot, record_.get()), kDefaultProduced);
        return static_cast<DWORD>(GetTypedValueAsInt(type, slot));
    }
};

// Pins both contents and order. DM_PRINTQUALITY (0x400) has no row, though the merge does take it,
// as the lenient resolution test shows.
TEST_F(DevmodeMergeTest, MergeFieldTableReadsAsItsRows) {
    const std::vector<std::pair<DWORD, DDMID>> expected = {
        {0x1, 7},     {0x10, 11},      {0x100, 12},     {0x200, 13},     {0x1000, 16},
        {0x4000, 17}, {0x8000, 18},    {0x1000000, 23}, {0x2000000, 24}, {0x4000000, 25}};
    // Fatal on purpose: the loop indexes the span by the expected count and would run past a
    // shorter table.
    ASSERT_EQ(MergeFieldTable().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(MergeFieldTable()[i].field, expected[i].first) << i;
        EXPECT_EQ(MergeFieldTable()[i].item, expected[i].second) << i;
    }
}

// The 156 bytes do contain dmFields, dmOrientation and dmCopies, so it is the 188-byte minimum
// that keeps them out, not a missing field. The merge still answers TRUE.
TEST_F(DevmodeMergeTest, ShortPublicDevmodeIsNotMerged) {
    auto target = Defaults();
    const LONG copies = Get(target.get(), 12);
    ExactDevmode in = Public(156, DM_COPIES | DM_ORIENTATION);
    in.Put(offsetof(DEVMODEW, dmCopies), static_cast<SHORT>(copies + 4));
    in.Put(offsetof(DEVMODEW, dmOrientation), SHORT{2});
    EXPECT_TRUE(Merge(target.get(), in.driver()));
    EXPECT_EQ(Get(target.get(), 12), copies);
    EXPECT_EQ(Get(target.get(), 7), Get(defaults_.get(), 7));
}

TEST_F(DevmodeMergeTest, PublicFieldsPassTheirRules) {
    ASSERT_NE(Supported() & DM_COPIES, 0u);
    struct Case {
        WORD op;
        SHORT copies;
        bool taken;
    };
    // The sample printer makes one copy at a time: 1 is its only valid count.
    for (const Case& c : {Case{kMergeStrict, 1, true}, Case{kMergeLenient, 1, true}, Case{kMergeStrict, 0, false},
                          Case{kMergeLenient, 0, false}}) {
        auto target = Defaults();
        // The bit starts cleared so that its return proves the field was taken. The copy count
        // alone may not show it, since the accepted value 1 can equal the default.
        Set(target.get(), 6, static_cast<LONG>(target->dm.dmFields & ~static_cast<DWORD>(DM_COPIES)));
        const LONG before = Get(target.get(), 12);
        ExactDevmode in = Public(220, DM_COPIES);
        in.Put(offsetof(DEVMODEW, dmCopies), c.copies);
        EXPECT_TRUE(Merge(target.get(), in.driver(), c.op));
        EXPECT_EQ(Get(target.get(), 12), c.taken ? c.copies : before) << c.op << " " << c.copies;
        EXPECT_EQ((target->dm.dmFields & DM_COPIES) != 0, c.taken) << c.op << " " << c.copies;
    }
}

TEST_F(DevmodeMergeTest, MediaTypeNeedsAPublicPartThatHoldsIt) {
    ASSERT_NE(Supported() & DM_MEDIATYPE, 0u);
    for (WORD size : {WORD{212}, WORD{200}}) {
        auto target = Defaults();
        const LONG before = Get(target.get(), 24);
        ExactDevmode in = Public(size, DM_MEDIATYPE);
        if (size >= 196) in.Put(offsetof(DEVMODEW, dmMediaType), DWORD(before + 7));
        EXPECT_TRUE(Merge(target.get(), in.driver()));
        // dmMediaType occupies bytes 196 to 199 and so lies inside both buffers. Only the 212-byte
        // one is expected to hand it over, so the size the merge demands is above 200.
        EXPECT_EQ(Get(target.get(), 24), size == 212 ? before + 7 : before) << size;
    }
}

TEST_F(DevmodeMergeTest, OwnDevmodeScaleNeedsItem1324) {
    ASSERT_NE(Supported() & DM_SCALE, 0u);
    for (LONG allowed : {0, 1}) {
        auto target = Defaults();
        auto own = Defaults();
        Set(own.get(), 1324, allowed);
        Set(own.get(), 11, 50);
        // The value in item 11 counts only with its dmFields bit set; item 1324 is then the one
        // difference between the two rounds.
        Set(own.get(), 6, static_cast<LONG>(own->dm.dmFields | DM_SCALE));
        ExactDevmode in(own.get(), kDevmodeBaseBytes, 220, 1384);
        // Without this the scale could be judged as a foreign DEVMODE's, and item 1324 would play
        // no part.
        ASSERT_TRUE(IsOwnDevmode(context_.get(), in.driver(), record_.get()));
        EXPECT_TRUE(Merge(target.get(), in.driver()));
        EXPECT_EQ(Get(target.get(), 11), allowed ? 50 : Get(defaults_.get(), 11)) << allowed;
    }
}

TEST_F(DevmodeMergeTest, LenientResolutionTakesPositiveQualities) {
    ASSERT_NE(Supported() & DM_PRINTQUALITY, 0u);
    for (SHORT quality : {SHORT{600}, SHORT{-3}}) {
        auto target = Defaults();
        // 1200 differs from both inputs: 600 must replace it in items 20 and 21 alike, though only
        // DM_PRINTQUALITY is set, while -3 must leave both alone.
        Set(target.get(), 20, 1200);
        Set(target.get(), 21, 1200);
        ExactDevmode in = Public(220, DM_PRINTQUALITY);
        in.Put(offsetof(DEVMODEW, dmPrintQuality), quality);
        EXPECT_TRUE(Merge(target.get(), in.driver(), kMergeLenient));
        EXPECT_EQ(Get(target.get(), 20), quality > 0 ? quality : 1200);
        EXPECT_EQ(Get(target.get(), 21), quality > 0 ? quality : 1200);
    }
}

TEST_F(DevmodeMergeTest, MissingDefaultSourceFollowsThePaperSource) {
    auto target = Defaults();
    Set(target.get(), 13, 0);
    Set(target.get(), 265, 258);
    // With no field declared, the new value of item 13 cannot come from the caller; the merge
    // derives 7 from the target's own item 265.
    ExactDevmode in = Public(220, 0);
    EXPECT_TRUE(Merge(target.get(), in.driver()));
    EXPECT_EQ(Get(target.get(), 13), 7);
}

// Each DEVMODE is exactly as long as it says: the merge reads nothing beyond it, and a
// field that lies beyond counts as absent.
TEST_F(DevmodeMergeTest, DeclaredSizeBoundsEveryRead) {
    // The sizes sit around boundaries: 72 ends before dmFields, 187 and 188 straddle the minimum,
    // 190 cuts a DWORD in half, 195 stops a byte before dmMediaType, and 219 is one byte short of
    // the full 220.
    for (WORD size : {WORD{72}, WORD{100}, WORD{187}, WORD{188}, WORD{190}, WORD{195}, WORD{200}, WORD{211},
                      WORD{212}, WORD{219}}) {
        for (BOOL traced : {FALSE, TRUE}) {
            auto target = Defaults();
            // All field bits are set, so the input claims even the fields its size cuts off.
            ExactDevmode in = Public(size, 0xFFFFFFFFu);
            const BOOL ok = traced ? MergeInputDevmodeTraced(context_.get(), target.get(), in.driver(),
                                                             record_.get(), printer_, kMergeLenient)
                                   : Merge(target.get(), in.driver(), kMergeLenient);
            (void)ok;  // either answer is clean; what matters is that nothing past the buffer was read
            // The target keeps its own full public size, whatever smaller size the caller
            // declared.
            EXPECT_EQ(Get(target.get(), 4), 220) << size;
        }
    }
    // Declared private part beyond the buffer's public size: dmSize 60 plus 40 bytes.
    ExactDevmode odd(defaults_.get(), 100, 60, 40);
    auto target = Defaults();
    // Both 60 and the 100 bytes in total are below the 188-byte minimum, so nothing is merged and
    // the call succeeds.
    EXPECT_TRUE(Merge(target.get(), odd.driver()));
}

TEST_F(DevmodeMergeTest, PrivatePartIsCopiedOnlyWhenDeclaredWhole) {
    auto own = Defaults();
    Set(own.get(), 1324, 1);
    // Item 295 serves as the marker: it reaches a target only if the private part is copied.
    Set(own.get(), 295, 4);
    // dmSize 212 passes the identity rules, but 212 + 1384 bytes do not reach the end of
    // the private part at 1604.
    ExactDevmode short_own(own.get(), 212 + 1384, 212, 1384);
    EXPECT_FALSE(IsOwnDevmode(context_.get(), short_own.driver(), record_.get()));
    EXPECT_FALSE(CopyPrivatePart(Defaults().get(), short_own.driver()));
    auto target = Defaults();
    // Not being this driver's own DEVMODE is no error; the merge succeeds without the private
    // part.
    EXPECT_TRUE(Merge(target.get(), short_own.driver()));
    EXPECT_EQ(Get(target.get(), 295), Get(defaults_.get(), 295));

    ExactDevmode whole(own.get(), kDevmodeBaseBytes, 220, 1384);
    auto target2 = Defaults();
    Set(target2.get(), 258, 0x1234);
    EXPECT_TRUE(CopyPrivatePart(target2.get(), whole.driver()));
    EXPECT_EQ(Get(target2.get(), 295), 4);
    EXPECT_EQ(Get(target2.get(), 258), 0x1234);  // the target keeps its revision
}

TEST_F(DevmodeMergeTest, MergeWithoutInputOrTarget) {
    auto target = Defaults();
    // No input means nothing to fold in, which is success, whereas a missing target or printer
    // record fails.
    EXPECT_TRUE(Merge(target.get(), nullptr));
    EXPECT_FALSE(MergeInputDevmode(context_.get(), nullptr, defaults_.get(), record_.get(), printer_, 2));
    EXPECT_FALSE(MergeInputDevmode(context_.get(), target.get(), defaults_.get(), nullptr, printer_, 2));
    // Operation 4 is neither strict (2) nor lenient (16), and the resolution step refuses it.
    EXPECT_FALSE(MergeResolution(context_.get(), target.get(), defaults_.get(), record_.get(), 4));
}

class DefaultConflictTest : public DevmodeMergeTest {
  protected:
    void SetUp() override {
        DevmodeMergeTest::SetUp();
        // The test root's c folder stands for drive C:, so the copy must be in place before the
        // module is loaded as C:\res.
        const std::filesystem::path target = std::filesystem::path(root()) / "c/res/devmode_test_strings.xrs";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "devmode_test_strings.xrs", target);
        strings_ = LoadLibraryExW(u"C:\\res\\devmode_test_strings.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(strings_, nullptr);
        conflicts_ = AllocConflictList();
        ASSERT_NE(conflicts_, nullptr);
    }
    void TearDown() override {
        // The null checks matter because a failed assertion in SetUp can leave either handle
        // unset.
        if (conflicts_ != nullptr) GlobalFree(conflicts_);
        if (strings_ != nullptr) FreeLibrary(strings_);
        // Drops any boxes still recorded, so they do not show up in the next test.
        kelv::testhooks::TakeMessageBoxes();
        DevmodeMergeTest::TearDown();
    }
    // The involved list is new on each call and freed here, while conflicts_ and `last` carry
    // over, which lets repeated calls recognise the same conflict.
    int Check(DriverDevmode* devmode, DDMID* last) {
        WORD* involved = nullptr;
        const int r = CheckDefaultConflicts(strings_, printer_, context_.get(), devmode, record_.get(), &involved,
                                            nullptr, conflicts_, last);
        if (involved != nullptr) GlobalFree(involved);
        return r;
    }
    HMODULE strings_ = nullptr;
    ConflictEntry* conflicts_ = nullptr;
};

TEST_F(DefaultConflictTest, TheSampleDefaultsAgree) {
    DDMID last = 0;
    EXPECT_EQ(Check(defaults_.get(), &last), kDefaultsAgree);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
}

// The same devmode is checked three times with the same list and `last`: the first two calls
// answer 2 silently, and the third answers -1 with one message box.
TEST_F(DefaultConflictTest, AConflictMetThreeTimesIsReported) {
    auto devmode = Defaults();
    Set(devmode.get(), 8, 11);  // A5 cannot be turned for 2-sided printing
    Set(devmode.get(), 16, 2);
    DDMID last = 0;
    EXPECT_EQ(Check(devmode.get(), &last), kDefaultConflictMet);
    const DDMID first = last;
    EXPECT_NE(first, 0);
    EXPECT_EQ(Check(devmode.get(), &last), kDefaultConflictMet);
    EXPECT_EQ(last, first);
    // Taking the boxes here also empties the record, so the single box counted below must come
    // from the third call.
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    EXPECT_EQ(Check(devmode.get(), &last), kDefaultCheckFailed);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Default Set Err");
    // Room for "0x", eight hex digits and the terminator, 11 characters at most.
    char16_t id_text[16] = {};
    wsprintfW(id_text, u"0x%x", static_cast<unsigned>(first));
    EXPECT_EQ(boxes[0].text, u"DDMID = " + std::u16string(id_text) + u" is in conflict with the other defaults.");
    EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
}

}  // namespace
}  // namespace kelv::settings::testing
