// Paper margins: the printer-wide set, rotation tables, the per-user store for two
// users with its seed key, the order of resolution, and stored values of the wrong size.
#include "settings/storage/paper_margins.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/store_test_support.h"

namespace kelv::settings {
namespace {

using testing::PrinterStoreTest;
using Four = std::array<LONG, 4>;
constexpr char16_t kBase[] = u"Software\\Kelv\\Test\\User\\";
// The seed test creates its machine key as this base followed by "Paper Margin", so the two
// strings must change together.
constexpr char16_t kSeed[] = u"Software\\Kelv\\Test\\";
const PerUserMarginPlace kPlace{kBase, kSeed};

// Supplies `printer_` and `RawValue` to the tests that touch a store; the rotation test takes no
// printer handle and so is a plain TEST.
class PaperMarginsTest : public PrinterStoreTest {};

TEST(PaperMarginRotationTest, TablesForBothOrientations) {
    struct Row {
        int orientation;
        Four displayed;
        Four stored;
    };
    // Portrait swaps the last two margins and landscape swaps the first pair with the second.
    // Either swap undoes itself, so one row serves both directions. Four different values make any
    // misplaced margin show.
    const Row rows[] = {
        {kMarginPortrait, {1, 2, 3, 4}, {1, 2, 4, 3}},
        {kMarginLandscape, {1, 2, 3, 4}, {3, 4, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        // Both array parameters of the rotation are non-const, so the const row is copied before
        // it is passed.
        Four shown = row.displayed;
        Four stored{};
        ASSERT_EQ(RotatePaperMargins(kStoredFromDisplayed, row.orientation, stored.data(), shown.data()),
                  kMarginOk);
        EXPECT_EQ(stored, row.stored);
        Four back{};
        ASSERT_EQ(RotatePaperMargins(kDisplayedFromStored, row.orientation, stored.data(), back.data()),
                  kMarginOk);
        EXPECT_EQ(back, row.displayed);
    }
    Four a{}, b{};
    // Directions and orientations are 1 or 2 only; 3 and 0 fall just outside.
    EXPECT_EQ(RotatePaperMargins(3, kMarginPortrait, a.data(), b.data()), kMarginBadArgument);
    EXPECT_EQ(RotatePaperMargins(kStoredFromDisplayed, 0, a.data(), b.data()), kMarginBadArgument);
    EXPECT_EQ(GetDefaultMarginsRotated(b.data(), kMarginLandscape), kMarginOk);
    // All four defaults are equal, so this checks the value but cannot reveal a wrong rotation.
    EXPECT_EQ(b, (Four{46, 46, 46, 46}));
    EXPECT_EQ(GetDefaultMarginsRotated(b.data(), 5), kMarginBadArgument);
}

TEST_F(PaperMarginsTest, PrinterWideSetIsUpdatedSavedAndLoaded) {
    PaperMarginSet* set = LoadPaperMarginSet(printer_);
    ASSERT_NE(set, nullptr);
    // An empty set is an object with count 0, not a null pointer. Saving it is refused, and the
    // missing size value shows that nothing was written.
    EXPECT_EQ(set->count, 0u);
    EXPECT_EQ(SavePaperMarginSet(printer_, set), kMarginBadArgument);
    std::vector<uint8_t> raw;
    EXPECT_FALSE(RawValue(u"PaperMarginArraySize", &raw));
    const Four a{10, 20, 30, 40};
    // Negative and zero margins check that the sign survives storage and that 0 counts as a real
    // margin.
    const Four b{-1, 0, 7, 9};
    EXPECT_EQ(SetPaperMargins(printer_, set, 9, a.data()), kMarginOk);
    EXPECT_EQ(SetPaperMargins(printer_, set, 70, b.data()), kMarginOk);
    EXPECT_EQ(SetPaperMargins(printer_, set, 9, b.data()), kMarginOk);  // replaces, keeps the count
    EXPECT_EQ(set->count, 2u);
    // Two records of 20 bytes each; the second write for paper 9 added none.
    EXPECT_EQ(set->size, 40u);
    ASSERT_EQ(SavePaperMarginSet(printer_, set), kMarginOk);
    EXPECT_EQ(FreePaperMarginSet(set), kMarginOk);
    EXPECT_EQ(FreePaperMarginSet(nullptr), kMarginNotFound);

    ASSERT_TRUE(RawValue(u"PaperMarginArray1", &raw));
    ASSERT_EQ(raw.size(), 40u);
    // Record 0 keeps its place for paper 9 but now holds b, so its first margin, at byte 4, is -1.
    // Record 1 starts at byte 20.
    EXPECT_EQ(detail::get_le16(raw.data()), 9);
    EXPECT_EQ(static_cast<LONG>(detail::get_le32(raw.data() + 4)), -1);
    EXPECT_EQ(detail::get_le16(raw.data() + 20), 70);

    // Loading again makes the lookups below depend on the stored bytes, not on the set freed
    // above.
    set = LoadPaperMarginSet(printer_);
    ASSERT_NE(set, nullptr);
    Four got{};
    EXPECT_EQ(FindPaperMargins(printer_, set, 70, got.data()), kMarginOk);
    EXPECT_EQ(got, b);
    EXPECT_EQ(FindPaperMargins(printer_, set, 71, got.data()), kMarginNotFound);
    EXPECT_EQ(GetPaperMarginsRotated(printer_, 9, got.data(), set, kMarginLandscape), kMarginOk);
    // Paper 9 is stored as {-1, 0, 7, 9}; landscape swaps the pairs, giving {7, 9, -1, 0}.
    EXPECT_EQ(got, (Four{7, 9, -1, 0}));
    FreePaperMarginSet(set);

    // A stored array that is not whole records loads as the empty set, and stays stored.
    std::vector<uint8_t> odd(30, 1);
    ASSERT_TRUE(WriteStoredPrinterValue(printer_, odd.data(), 30, kStoredPaperMarginArray));
    set = LoadPaperMarginSet(printer_);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 0u);
    FreePaperMarginSet(set);
    // A null buffer asks for the size alone; 30 shows that the load neither removed nor trimmed
    // the value.
    DWORD size = 0;
    EXPECT_TRUE(ReadStoredPrinterValue(printer_, kStoredPaperMarginArray, nullptr, &size));
    EXPECT_EQ(size, 30u);
}

TEST_F(PaperMarginsTest, EachUserHasOwnMarginsSeededFromTheMachine) {
    HKEY seed = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Test\\Paper Margin", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &seed, nullptr),
              ERROR_SUCCESS);
    // The value is named by the paper id in decimal and holds one whole record: the id at byte 0,
    // then 60 to 63 at bytes 4, 8, 12 and 16.
    BYTE seeded[20] = {};
    detail::put_le16(seeded, 5);
    for (int i = 0; i < 4; ++i) detail::put_le32(seeded + 4 + 4 * i, 60 + i);
    ASSERT_EQ(RegSetValueExW(seed, u"5", 0, REG_BINARY, seeded, 20), ERROR_SUCCESS);
    RegCloseKey(seed);

    struct User {
        const char16_t* name;
        Four margins;
    };
    const User users[] = {{u"alice", {1, 2, 3, 4}}, {u"bob", {5, 6, 7, 8}}};
    // Both users write paper 9 before either reads it back, so a store shared between them would
    // return bob's margins to alice.
    for (const User& u : users) {
        kelv::testhooks::SetUserName(u.name);
        ASSERT_EQ(WriteUserPaperMarginsAt(printer_, kPlace, 9, u.margins.data()), kMarginOk);
    }
    for (const User& u : users) {
        SCOPED_TRACE(kelv::testing::U8(u.name));
        kelv::testhooks::SetUserName(u.name);
        Four got{};
        ASSERT_EQ(ReadUserPaperMarginsAt(printer_, kPlace, 9, got.data()), kMarginOk);
        EXPECT_EQ(got, u.margins);
        // Neither user wrote paper 5, so its margins can only come from the machine seed. Paper 6
        // is in neither place and is reported as not per-user.
        ASSERT_EQ(ReadUserPaperMarginsAt(printer_, kPlace, 5, got.data()), kMarginOk);
        EXPECT_EQ(got, (Four{60, 61, 62, 63}));
        EXPECT_EQ(ReadUserPaperMarginsAt(printer_, kPlace, 6, got.data()), kMarginNotPerUser);
    }
}

TEST_F(PaperMarginsTest, ResolutionTakesUserThenPrinterThenDefaults) {
    PaperMarginSet* set = LoadPaperMarginSet(printer_);
    ASSERT_NE(set, nullptr);
    // This set is never saved: resolution takes the printer-wide margins from the set passed in.
    const Four wide{11, 12, 13, 14};
    ASSERT_EQ(SetPaperMargins(printer_, set, 9, wide.data()), kMarginOk);
    const Four mine{21, 22, 23, 24};
    ASSERT_EQ(WriteUserPaperMarginsAt(printer_, kPlace, 8, mine.data()), kMarginOk);
    struct Row {
        WORD paper;
        BOOL per_user;
        Four expect;  // portrait, displayed order
    };
    // Paper 8 is only in the user's key, 9 only in the set and 7 in neither. With per-user mode
    // off, paper 8 gets the defaults although the key holds it. Margins are written in stored
    // order, so portrait shows 21, 22, 23, 24 as 21, 22, 24, 23.
    const Row rows[] = {
        {8, TRUE, {21, 22, 24, 23}},  {8, FALSE, {46, 46, 46, 46}}, {9, TRUE, {11, 12, 14, 13}},
        {9, FALSE, {11, 12, 14, 13}}, {7, TRUE, {46, 46, 46, 46}},
    };
    for (const Row& row : rows) {
        // Gives each row its own number, such as 81 for paper 8 per user and 80 for paper 8
        // without.
        SCOPED_TRACE(row.paper * 10 + row.per_user);
        Four got{};
        EXPECT_EQ(ResolvePaperMarginsAt(printer_, kPlace, row.paper, got.data(), set, row.per_user,
                                        kMarginPortrait),
                  kMarginOk);
        EXPECT_EQ(got, row.expect);
    }
    // A reset empties the user's key: the printer-wide set and defaults stand again.
    ASSERT_EQ(ResetUserPaperMarginsAt(printer_, kPlace, TRUE), kMarginOk);
    Four got{};
    // The direct read reports the missing value, while resolution still succeeds: the set has no
    // paper 8 either, so it ends at 46.
    EXPECT_EQ(ReadUserPaperMarginsAt(printer_, kPlace, 8, got.data()), kMarginNotPerUser);
    EXPECT_EQ(ResolvePaperMarginsAt(printer_, kPlace, 8, got.data(), set, TRUE, kMarginPortrait), kMarginOk);
    EXPECT_EQ(got, (Four{46, 46, 46, 46}));
    FreePaperMarginSet(set);
}

TEST_F(PaperMarginsTest, UserValuesOfTheWrongSizeAreNotTaken) {
    const Four mine{1, 2, 3, 4};
    ASSERT_EQ(WriteUserPaperMarginsAt(printer_, kPlace, 8, mine.data()), kMarginOk);
    HKEY key = nullptr;
    WCHAR* path = nullptr;
    // The caller owns both results: the key is closed with RegCloseKey and the path copy is
    // released with GlobalFree.
    ASSERT_EQ(OpenUserPaperMarginKeyAt(printer_, kPlace, &key, &path), kMarginOk);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::u16string(path).find(u"\\Paper Margin"), std::u16string::npos);
    GlobalFree(path);
    // Only exactly 20 bytes make a record: the sizes cover an empty value, one byte too few, one
    // too many, and two whole records' worth.
    for (size_t n : {size_t{0}, size_t{19}, size_t{21}, size_t{40}}) {
        std::vector<BYTE> bytes(n, 0x11);
        ASSERT_EQ(RegSetValueExW(key, u"8", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(n)),
                  ERROR_SUCCESS);
        Four got{};
        EXPECT_EQ(ReadUserPaperMarginsAt(printer_, kPlace, 8, got.data()), kMarginNotPerUser) << n;
    }
    RegCloseKey(key);
}

}  // namespace
}  // namespace kelv::settings
