// Loading and saving `PrinterData` for the sample model: defaults without stored data,
// the per-user merge for two users, failing saves that keep the caller's items, stored
// records of odd sizes, passcodes kept out of printer-wide data, and the export.
#include "settings/storage/printer_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/storage/record_takeover.h"
#include "settings/services/trace_log.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

using testing::ContextPtr;

// Base path handed to the per-user registry helpers when a test reads or damages a value directly.
// It has to be the same base that `SavePrinterData` uses for the sample model, or those reads
// would look under a different key than the one the save wrote.
constexpr char16_t kUserBase[] = u"Software\\Kelv\\KV-C5500\\User\\";
using testing::PrinterModelTest;

// For string items the slot receives a pointer, not the characters, so the pointer is copied out
// of the byte slot and the text behind it into an owned string. Call it only for string items:
// `type` is not checked, and other slot contents would be taken for an address. The slot starts
// zeroed, so a read that leaves it untouched yields an empty string next to the failed
// expectation.
std::u16string Text(PrinterData* record, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    EXPECT_EQ(GetItemValue(id, nullptr, record, &type, &size, slot), kItemDone) << id;
    const char16_t* text = nullptr;
    std::memcpy(&text, slot, sizeof text);
    return text ? std::u16string(text) : std::u16string();
}

// `size` is the byte size of the item's field, not the length of the text: 50 for item 5129 means
// 25 UTF-16 units. The slot carries only the address of `text`, which stays valid for the duration
// of the call. The `ASSERT_EQ` leaves just this helper; the calling test carries on after a
// failure.
void SetText(PrinterData* record, DDMID id, const std::u16string& text, LONG size) {
    const char16_t* p = text.c_str();
    uint8_t slot[kValueSlotBytes] = {};
    std::memcpy(slot, &p, sizeof p);
    ASSERT_EQ(SetItemValue(id, nullptr, record, kTypeString, size, slot), kItemDone) << id;
}

// Searches for the text as little-endian UTF-16 at any byte offset, odd ones included, because the
// data searched may hold the field anywhere. u"4711" becomes 34 00 37 00 31 00 31 00. No
// terminator is added, so the text is also found at the start of a longer string. Pass a non-empty
// text: an empty needle matches any non-empty data.
bool Contains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
    std::vector<uint8_t> needle(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) detail::put_le16(needle.data() + i * 2, text[i]);
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Each test starts as user alice with a newly added printer and an open model context. Tests
// switch users through the test hook and then call `Load` again, since a record already loaded
// does not follow the switch.
class PrinterDataTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetUserName(u"alice");
        printer_ = AddPrinter("Data Printer", "");
        ASSERT_NE(printer_, nullptr);
        context_.reset(OpenModelContext(printer_));
        // A fatal failure in `SetUp` keeps the test body from running, so tests use `printer_` and
        // `context_` without checking them.
        ASSERT_NE(context_, nullptr);
    }
    // Builds a new record on every call, so nothing from an earlier load can hide a missing value.
    // It uses `EXPECT_TRUE` because the fatal `ASSERT` macros cannot be used in a function that
    // returns a value; the record is returned even when loading failed.
    std::unique_ptr<PrinterData> Load() {
        auto record = std::make_unique<PrinterData>();
        EXPECT_TRUE(LoadPrinterData(printer_, record.get(), context_.get()));
        return record;
    }
    // Every printer-data value of the printer, concatenated.
    std::vector<uint8_t> AllPrinterData() {
        std::vector<uint8_t> all;
        // Values are enumerated by rising index until the first result other than success. The
        // buffer is not enlarged on demand, so it must stay larger than any value the tests store:
        // a value that did not fit would end the loop, and the checks that a text is absent would
        // not see it or the values after it.
        for (DWORD i = 0;; ++i) {
            WCHAR name[300];
            DWORD name_needed = 0;
            DWORD type = 0;
            std::vector<uint8_t> data(80000);
            DWORD data_needed = 0;
            if (EnumPrinterDataW(printer_, i, name, 300, &name_needed, &type, data.data(),
                                 static_cast<DWORD>(data.size()), &data_needed) != ERROR_SUCCESS)
                break;
            // Only the bytes reported for this value are appended, not the zeroed rest of the
            // buffer.
            all.insert(all.end(), data.begin(), data.begin() + data_needed);
        }
        return all;
    }
    HANDLE printer_ = nullptr;
    ContextPtr context_;
};

TEST_F(PrinterDataTest, WithoutStoredDataTheModelDefaultsAreLoaded) {
    auto defaults = std::make_unique<PrinterData>();
    // The expected values come from a separately filled record, so the test does not depend on the
    // texts the model defines.
    ASSERT_TRUE(FillPrinterDataDefaults(context_.get(), defaults.get()));
    auto record = Load();
    EXPECT_EQ(record->record_size, kPrinterDataBytes);
    EXPECT_EQ(record->version, kDriverVersionWord);
    EXPECT_EQ(Text(record.get(), 5129), Text(defaults.get(), 5129));
    // Each of the three pointers is null once while the other two are valid, so every check is
    // exercised by itself.
    EXPECT_FALSE(LoadPrinterData(nullptr, record.get(), context_.get()));
    EXPECT_FALSE(LoadPrinterData(printer_, nullptr, context_.get()));
    EXPECT_FALSE(LoadPrinterData(printer_, record.get(), nullptr));
}

TEST_F(PrinterDataTest, EachUserLoadsOwnItemsOverTheSharedRecord) {
    auto record = Load();
    // Saving first puts a shared record in place, so the loads below merge user items over stored
    // data and not over bare defaults.
    ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        auto mine = Load();
        SetText(mine.get(), 5129, std::u16string(user) + u" name", 50);
        UserSettingInfo info{};
        ASSERT_TRUE(ExtractUserSettingInfo(printer_, context_.get(), mine.get(), &info));
        ASSERT_TRUE(StoreUserSettingInfo(printer_, context_.get(), &info, kUserSectionsAll));
    }
    // Reading back starts only after both users have stored, so a store by bob that replaced
    // alice's value would show here.
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        EXPECT_EQ(Text(Load().get(), 5129), std::u16string(user) + u" name");
    }
    // carol has stored nothing of her own. She must get the default and not the name of whoever
    // stored last.
    kelv::testhooks::SetUserName(u"carol");
    auto defaults = std::make_unique<PrinterData>();
    ASSERT_TRUE(FillPrinterDataDefaults(context_.get(), defaults.get()));
    EXPECT_EQ(Text(Load().get(), 5129), Text(defaults.get(), 5129));
}

TEST_F(PrinterDataTest, SaveStoresDefaultsForUserItemsAndKeepsTheCallers) {
    auto record = Load();
    SetText(record.get(), 5129, u"mine only", 50);
    SetText(record.get(), 5130, u"4711", 10);
    ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    // The stored copy gets defaults in place of user items, yet the caller's record must come back
    // with its own values.
    EXPECT_EQ(Text(record.get(), 5129), u"mine only");
    std::vector<uint8_t> stored(kPrinterDataBytes);
    DWORD size = kPrinterDataBytes;
    ASSERT_TRUE(ReadStoredPrinterValue(printer_, kStoredPrinterData, stored.data(), &size));
    EXPECT_FALSE(Contains(stored, u"mine only"));
    // The passcode is searched for in all values of the printer, not just in the stored record,
    // since a save may write more than one.
    EXPECT_FALSE(Contains(AllPrinterData(), u"4711"));

    // A failing write: FALSE, and the caller's own items are still there.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kFailingWrites);
    EXPECT_FALSE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    // The fault is cleared before the remaining calls, so the FALSE results expected below come
    // from their arguments and not from failing writes.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    EXPECT_EQ(Text(record.get(), 5129), u"mine only");
    EXPECT_EQ(Text(record.get(), 5130), u"4711");
    // Without the store flag only the user-mode driver value is refreshed.
    EXPECT_FALSE(SavePrinterData(printer_, record.get(), context_.get(), FALSE));
    EXPECT_FALSE(SavePrinterData(printer_, nullptr, context_.get(), TRUE));
}

TEST_F(PrinterDataTest, PasscodesOfUsersNeverReachPrinterWideData) {
    auto record = Load();
    SetText(record.get(), 5130, u"4711", 10);
    SetText(record.get(), 5159, u"SECRETPASS", 34);
    UserSettingInfo info{};
    ASSERT_TRUE(ExtractUserSettingInfo(printer_, context_.get(), record.get(), &info));
    ASSERT_TRUE(StoreUserSettingInfo(printer_, context_.get(), &info, kUserSectionsAll));
    // The same info goes out a second time, now as the printer-wide copy. That call must succeed
    // and still leave both passcodes out, while the load at the end finds them through alice's own
    // copy.
    ASSERT_TRUE(StoreUserSettingInfo(printer_, context_.get(), &info, kUserSettingPrinterWide | 7));
    ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    std::vector<uint8_t> all = AllPrinterData();
    EXPECT_FALSE(Contains(all, u"4711"));
    EXPECT_FALSE(Contains(all, u"SECRETPASS"));
    auto loaded = Load();
    EXPECT_EQ(Text(loaded.get(), 5130), u"4711");
    EXPECT_EQ(Text(loaded.get(), 5159), u"SECRETPASS");
}

// The printer-wide passcodes: each user's own, sealed in their key; the stored record
// carries none, nor the tail a longer passcode leaves in a field.
TEST_F(PrinterDataTest, PrinterWidePasscodesStayWithTheUserWhoSetThem) {
    struct Row {
        DDMID item;
        LONG field;
        const char16_t* alice;
        const char16_t* bob;
    };
    // `field` is the byte size passed to `SetText`. The first row fills its field completely: 12
    // characters and a terminator make 13 units, or 26 bytes. The texts of alice and bob differ in
    // every row, so a mix-up between users cannot pass.
    const Row rows[] = {
        {5152, 26, u"ADMIN-PASS12", u"BOB-ADMIN"},
        {5160, 34, u"U0NSQU1CTEVE", u"Qk9CU0NS"},
        {5181, 34, u"QUNDT1VOVDEy", u"Qk9CQUND"},
        {5208, 346, u"NFZIM0FOUUxvVytj", u"Qk9CNTIwOA=="},
        {5209, 346, u"TE9OR1BBU1NDT0RF", u"Qk9CNTIwOQ=="},
    };
    auto record = Load();
    SetText(record.get(), 8209, u"shared", 44);
    for (const Row& r : rows) SetText(record.get(), r.item, r.alice, r.field);
    // This one is a user item and not a printer-wide passcode. It is never stored through
    // `StoreUserSettingInfo` here, so the save merely has to leave it out of the printer's data.
    SetText(record.get(), 5130, u"Q9Z8", 10);
    ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    // The caller's record still holds everything it was saved with.
    for (const Row& r : rows) EXPECT_EQ(Text(record.get(), r.item), r.alice) << r.item;
    std::vector<uint8_t> all = AllPrinterData();
    // The search begins at the second character. If a field were emptied by zeroing only its first
    // unit, "DMIN-PASS12" would remain, and a search for the full "ADMIN-PASS12" would miss it.
    for (const Row& r : rows) EXPECT_FALSE(Contains(all, std::u16string(r.alice).substr(1))) << r.item;
    EXPECT_FALSE(Contains(all, u"9Z8"));
    // Nor are they in clear in the user's own key.
    BYTE* block = nullptr;
    DWORD size = 0;
    // The read hands back an allocated block that the caller releases with `GlobalFree`, so the
    // bytes are copied into a vector first.
    ASSERT_EQ(ReadPerUserValueUnder(printer_, kUserBase, &block, &size, nullptr, kPrinterSecretsValue),
              kPerUserRead);
    std::vector<uint8_t> sealed(block, block + size);
    GlobalFree(block);
    for (const Row& r : rows) EXPECT_FALSE(Contains(sealed, r.alice)) << r.item;

    auto mine = Load();
    EXPECT_EQ(Text(mine.get(), 8209), u"shared");
    for (const Row& r : rows) EXPECT_EQ(Text(mine.get(), r.item), r.alice) << r.item;

    kelv::testhooks::SetUserName(u"bob");
    auto theirs = Load();
    EXPECT_EQ(Text(theirs.get(), 8209), u"shared");
    // bob shares the record but has no sealed copy yet, so the passcodes come out empty and not as
    // alice's.
    for (const Row& r : rows) EXPECT_EQ(Text(theirs.get(), r.item), u"") << r.item;
    for (const Row& r : rows) SetText(theirs.get(), r.item, r.bob, r.field);
    // This rewrites the shared record as bob. The loads as alice further down show that her sealed
    // copy is unaffected by another user's save.
    ASSERT_TRUE(SavePrinterData(printer_, theirs.get(), context_.get(), TRUE));
    for (const Row& r : rows) EXPECT_EQ(Text(Load().get(), r.item), r.bob) << r.item;

    kelv::testhooks::SetUserName(u"alice");
    for (const Row& r : rows) EXPECT_EQ(Text(Load().get(), r.item), r.alice) << r.item;
    // Clearing them removes what was kept.
    for (const Row& r : rows) SetText(mine.get(), r.item, u"", r.field);
    ASSERT_TRUE(SavePrinterData(printer_, mine.get(), context_.get(), TRUE));
    // With every passcode empty the value is gone altogether, not kept as a sealed block of
    // blanks.
    EXPECT_EQ(ReadPerUserValueUnder(printer_, kUserBase, &block, &size, nullptr, kPrinterSecretsValue),
              kPerUserAbsent);
    for (const Row& r : rows) EXPECT_EQ(Text(Load().get(), r.item), u"") << r.item;
}

// The loaded record draws on three places here: 8209 from the shared record, 5129 from alice's
// user settings and 5152 from the sealed value. Only the last is damaged, so only 5152 may come
// back empty.
TEST_F(PrinterDataTest, AKeptPasscodeThatCannotBeUnsealedLosesNothingElse) {
    auto record = Load();
    SetText(record.get(), 8209, u"shared", 44);
    SetText(record.get(), 5152, u"ADMIN", 26);
    ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
    // The name is set after the save and stored only through the user settings, so it can reach
    // the loaded record by that route alone.
    SetText(record.get(), 5129, u"alice herself", 50);
    UserSettingInfo info{};
    ASSERT_TRUE(ExtractUserSettingInfo(printer_, context_.get(), record.get(), &info));
    ASSERT_TRUE(StoreUserSettingInfo(printer_, context_.get(), &info, kUserSectionsAll));

    BYTE* block = nullptr;
    DWORD size = 0;
    ASSERT_EQ(ReadPerUserValueUnder(printer_, kUserBase, &block, &size, nullptr, kPrinterSecretsValue),
              kPerUserRead);
    std::vector<uint8_t> sealed(block, block + size);
    GlobalFree(block);
    struct Row {
        const char* what;
        std::vector<uint8_t> value;
    };
    std::vector<uint8_t> flipped = sealed;
    // One flipped bit in the last byte leaves the length intact, so the damage has to be noticed
    // from the content.
    flipped.back() ^= 0x01;
    const Row rows[] = {
        {"changed", flipped},
        {"cut short", std::vector<uint8_t>(sealed.begin(), sealed.begin() + 10)},
        {"empty", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row overwrites the damaged value of the row before it, so the cases do not build on
        // one another.
        ASSERT_TRUE(WritePerUserValueUnder(printer_, kUserBase, r.value.data(),
                                           static_cast<DWORD>(r.value.size()), REG_BINARY, nullptr,
                                           kPrinterSecretsValue));
        // `Load` itself expects TRUE: a sealed value that cannot be used must not make the whole
        // load fail.
        auto loaded = Load();
        EXPECT_EQ(Text(loaded.get(), 5152), u"");
        EXPECT_EQ(Text(loaded.get(), 8209), u"shared");
        EXPECT_EQ(Text(loaded.get(), 5129), u"alice herself");
    }
}

// Walks all item numbers instead of a fixed list, so a passcode added to the record later is
// checked without touching this test.
TEST_F(PrinterDataTest, EveryPasscodeOfTheRecordIsKeptPerUser) {
    auto record = std::make_unique<PrinterData>();
    int printer_wide = 0;
    // The counter is wider than 16 bits on purpose. A 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (unsigned id = 1; id <= 0xFFFF; ++id) {
        ItemLocation where;
        // The lookup has to come first: `where` is read only once it has succeeded. Numbers
        // without a layout, items in other blocks and items that are not secret are skipped.
        if (LookupItemLayout(static_cast<DDMID>(id), nullptr, record.get(), &where) != kItemDone ||
            where.block != kBlockPrinterData || !IsSecretItem(static_cast<DDMID>(id)))
            continue;
        EXPECT_EQ(where.type, kTypeString) << id;
        // A secret item in neither group would be handled by neither per-user route, so each one
        // must belong to at least one of them.
        EXPECT_TRUE(IsUserSettingItem(static_cast<DDMID>(id)) ||
                    IsPrinterWideSecretItem(static_cast<DDMID>(id)))
            << id;
        if (IsPrinterWideSecretItem(static_cast<DDMID>(id))) ++printer_wide;
    }
    // A new printer-wide passcode changes this count; the five-row table in
    // `PrinterWidePasscodesStayWithTheUserWhoSetThem` then needs a row for it as well.
    EXPECT_EQ(printer_wide, 5);
}

// What was kept before the long passcodes were sealed still loads: a stored record that
// carries them, and a sealed copy of the three passcodes sealed then. The next save
// moves them into the saving user's sealed copy.
TEST_F(PrinterDataTest, PasscodesKeptByAnOlderLayoutStillLoad) {
    auto record = Load();
    SetText(record.get(), 8209, u"shared", 44);
    SetText(record.get(), 5208, u"NFZIM0FOUUxvVytj", 346);
    std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(record.get()),
                            reinterpret_cast<BYTE*>(record.get()) + kPrinterDataBytes);
    // Written directly and not through `SavePrinterData`, which would take the passcode out of the
    // stored record.
    ASSERT_TRUE(WriteStoredPrinterValue(printer_, bytes.data(), static_cast<DWORD>(bytes.size()),
                                        kStoredPrinterData));
    // The older sealed copy: 5152 (26 bytes), 5160 and 5181 (34 bytes each).
    std::vector<BYTE> old_secrets(26 + 34 + 34, 0);
    const std::u16string admin = u"OLD-ADMIN";
    for (size_t i = 0; i < admin.size(); ++i) detail::put_le16(old_secrets.data() + i * 2, admin[i]);
    ASSERT_TRUE(WriteSealedPerUserValue(printer_, kUserBase, kPrinterSecretsValue, old_secrets.data(),
                                        static_cast<DWORD>(old_secrets.size())));

    auto loaded = Load();
    EXPECT_EQ(Text(loaded.get(), 5152), u"OLD-ADMIN");
    // The older sealed copy has no place for 5208, so this value can only come from the stored
    // record.
    EXPECT_EQ(Text(loaded.get(), 5208), u"NFZIM0FOUUxvVytj");
    EXPECT_EQ(Text(loaded.get(), 8209), u"shared");

    ASSERT_TRUE(SavePrinterData(printer_, loaded.get(), context_.get(), TRUE));
    std::vector<uint8_t> all = AllPrinterData();
    EXPECT_FALSE(Contains(all, u"FZIM0FOUUxvVytj"));
    EXPECT_FALSE(Contains(all, u"LD-ADMIN"));
    auto again = Load();
    EXPECT_EQ(Text(again.get(), 5152), u"OLD-ADMIN");
    EXPECT_EQ(Text(again.get(), 5208), u"NFZIM0FOUUxvVytj");
    kelv::testhooks::SetUserName(u"bob");
    // Before the save, the shared record held this passcode for anyone who loaded it. Now it is in
    // alice's sealed copy, and bob gets nothing.
    EXPECT_EQ(Text(Load().get(), 5208), u"");
    kelv::testhooks::SetUserName(u"alice");
}

TEST_F(PrinterDataTest, StoredRecordsOfOddSizesAndOlderRevisions) {
    auto base = Load();
    SetText(base.get(), 8209, u"marker", 44);
    struct Row {
        const char* what;
        size_t size;
        WORD revision;
        bool marker_kept;
    };
    // The size decides, not the revision: a record of at least `kPrinterDataBytes` keeps its
    // marker, while one that is a single byte short is dropped as a whole and defaults are loaded.
    const Row rows[] = {
        {"current", kPrinterDataBytes, kDriverSignatureWord, true},
        {"longer, from a newer writer", kPrinterDataBytes + 500, kDriverSignatureWord, true},
        {"older revision", kPrinterDataBytes, 0x2100, true},
        {"truncated", 100, kDriverSignatureWord, false},
        {"one byte short", kPrinterDataBytes - 1, kDriverSignatureWord, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bytes(row.size, 0);
        // Copies no more than either side holds. The longer row therefore ends in 500 zero bytes,
        // and the short rows are cut from the same record.
        std::memcpy(bytes.data(), base.get(), std::min(row.size, kPrinterDataBytes));
        // The revision word occupies bytes 4 and 5, so a record needs at least 6 bytes to carry
        // one.
        if (row.size >= 6) detail::put_le16(bytes.data() + 4, row.revision);
        ASSERT_TRUE(WriteStoredPrinterValue(printer_, bytes.data(), static_cast<DWORD>(bytes.size()),
                                            kStoredPrinterData));
        auto record = Load();
        EXPECT_EQ(Text(record.get(), 8209) == u"marker", row.marker_kept);
        // Holds for the 0x2100 row too: the record in memory carries the current signature
        // whatever revision was stored.
        EXPECT_EQ(record->signature, kDriverSignatureWord);
        // Loading never rewrites what is stored.
        DWORD size = 0;
        // A null buffer with size 0 asks only for the stored length, which must still be that of
        // the row, for example `kPrinterDataBytes` + 500.
        ASSERT_TRUE(ReadStoredPrinterValue(printer_, kStoredPrinterData, nullptr, &size));
        EXPECT_EQ(size, row.size);
    }
}

TEST_F(PrinterDataTest, UpgradedPrinterDataExport) {
    DWORD size = 0;
    // A null buffer is a size query only while the size is 0. This call sets `size` to the full
    // record size, which is why the same call fails on the next attempt.
    EXPECT_TRUE(GetUpgradedPrinterData(printer_, nullptr, &size));
    EXPECT_EQ(size, kPrinterDataBytes);
    EXPECT_FALSE(GetUpgradedPrinterData(printer_, nullptr, &size));
    EXPECT_FALSE(GetUpgradedPrinterData(printer_, nullptr, nullptr));
    std::vector<BYTE> buffer(kPrinterDataBytes);
    // The size is set again before each call, first to one byte too few and then to the exact
    // length, to test the limit from both sides.
    size = kPrinterDataBytes - 1;
    EXPECT_FALSE(GetUpgradedPrinterData(printer_, buffer.data(), &size));
    size = kPrinterDataBytes;
    ASSERT_TRUE(GetUpgradedPrinterData(printer_, buffer.data(), &size));
    // The exported record begins with its own size as a 16-bit word, and the signature follows at
    // offset 4.
    EXPECT_EQ(detail::get_le16(buffer.data()), kPrinterDataBytes);
    EXPECT_EQ(detail::get_le16(buffer.data() + 4), kDriverSignatureWord);
}

TEST_F(PrinterDataTest, ThirdUserSectionFollowsTheAccountingSwitches) {
    auto stored = Load();
    ASSERT_TRUE(SavePrinterData(printer_, stored.get(), context_.get(), TRUE));
    auto applied = Load();
    SetText(applied.get(), 5174, u"third", 66);
    // Starts as TRUE so that the FALSE expected below proves the call wrote the result.
    BOOL changed = TRUE;
    ASSERT_TRUE(ResetThirdUserSectionOnChange(printer_, context_.get(), applied.get(), &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Text(applied.get(), 5174), u"third");
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    ASSERT_EQ(GetItemValue(5169, nullptr, applied.get(), &type, &size, slot), kItemDone);
    // Flipping the lowest bit makes item 5169 differ from the stored record whatever its default
    // is. Type and size go back exactly as they were read.
    slot[0] ^= 1;
    ASSERT_EQ(SetItemValue(5169, nullptr, applied.get(), type, size, slot), kItemDone);
    ASSERT_TRUE(ResetThirdUserSectionOnChange(printer_, context_.get(), applied.get(), &changed));
    EXPECT_TRUE(changed);
    // The same edit to 5174 survived the first call, when 5169 still matched the stored record.
    // Once 5169 differs, the text "third" is replaced by the stored value.
    EXPECT_EQ(Text(applied.get(), 5174), Text(stored.get(), 5174));
}

TEST_F(PrinterDataTest, PerUserValuesThroughTheModelContext) {
    EXPECT_FALSE(HasPerUserSettingInfo(printer_, context_.get()));
    auto record = Load();
    UserSettingInfo info{};
    ASSERT_TRUE(ExtractUserSettingInfo(printer_, context_.get(), record.get(), &info));
    ASSERT_TRUE(StoreUserSettingInfo(printer_, context_.get(), &info, kUserSectionsAll));
    EXPECT_TRUE(HasPerUserSettingInfo(printer_, context_.get()));
    // The base is the model's registry key with its backslash; the key is named by the PRNID.
    BYTE id[kPrnIdBytes];
    ASSERT_TRUE(ReadPrnId(printer_, id));
    WCHAR path[kPerUserPathUnits];
    ASSERT_TRUE(
        BuildPerUserKeyPath(u"Software\\Kelv\\KV-C5500\\User\\", id, nullptr, path, kPerUserPathUnits));
    HKEY key = nullptr;
    // Opening the key is enough to show that the store created it at the path built here; the
    // handle is not needed further and is closed at once.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A value longer than the caller's buffer is refused, not cut.
    BYTE small[100];
    EXPECT_EQ(
        ReadPerUserValueInto(printer_, context_.get(), small, sizeof small, nullptr, u"UserSettingInfo"),
        kPerUserFailed);
    std::vector<BYTE> whole(kUserSettingInfoBytes);
    EXPECT_EQ(ReadPerUserValueInto(printer_, context_.get(), whole.data(), kUserSettingInfoBytes, nullptr,
                                   u"UserSettingInfo"),
              kPerUserRead);
    // Removal takes two steps: deleting drops the stored settings, and purging then removes the
    // key itself, so opening the same path must end in `ERROR_FILE_NOT_FOUND`.
    ASSERT_TRUE(DeleteUserSettingInfo(printer_, context_.get()));
    EXPECT_FALSE(HasPerUserSettingInfo(printer_, context_.get()));
    EXPECT_EQ(PurgePerUserKeys(printer_, context_.get()), TRUE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kelv::settings
