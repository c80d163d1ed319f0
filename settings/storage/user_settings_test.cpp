// Per-user settings: the printer identifier, two users of one root with their own
// records, the purge of keys of vanished printers, older record versions, records of
// the wrong size, and passcodes kept out of every stored record.
#include "settings/storage/user_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/services/md5_digest.h"
#include "settings/items/item_access.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/store_test_support.h"

namespace kelv::settings {
namespace {

using testing::PrinterStoreTest;
// Ends in a backslash because the identifier's digits are appended to it directly, here and in the
// paths the tests build by hand.
constexpr char16_t kBase[] = u"Software\\Kelv\\Test\\User\\";

// Lowercase, high half of each byte first, to match the digests below; 0x0A gives "0a".
std::string Hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

TEST(Md5DigestTest, KnownDigests) {
    struct Row {
        std::string input;
        const char* digest;
    };
    // The last input is 80 bytes long, more than MD5's 64-byte block, so it also covers carrying
    // state from one block to the next.
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row& row : rows) {
        // A new object for each row keeps the state of one digest out of the next.
        detail::Md5 md5;
        md5.Update(row.input.data(), row.input.size());
        uint8_t digest[16];
        md5.Final(digest);
        EXPECT_EQ(Hex(digest, 16), row.digest) << row.input;
    }
}

TEST(PerUserKeyPathTest, DigitsAndPathLimits) {
    const BYTE id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                         0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    WCHAR text[33];
    FormatPrnIdHex(id, text, 33);
    EXPECT_EQ(std::u16string(text), u"0123456789ABCDEFFEDCBA9876543210");
    // The size argument counts the terminator: 5 units hold four digits and the null.
    FormatPrnIdHex(id, text, 5);
    EXPECT_EQ(std::u16string(text), u"0123");
    WCHAR path[kPerUserPathUnits];
    ASSERT_TRUE(BuildPerUserKeyPath(u"Base\\", id, u"Stamps", path, kPerUserPathUnits));
    EXPECT_EQ(std::u16string(path), u"Base\\0123456789ABCDEFFEDCBA9876543210\\Stamps");
    // The whole path must fit 260 units with the terminator.
    std::u16string base(260 - 32 - 1, u'b');
    // 227 units of base, 32 digits and the terminator make exactly 260. One more `b` makes 261,
    // which must be refused. The null subkey adds nothing to the length.
    EXPECT_TRUE(BuildPerUserKeyPath(base.c_str(), id, nullptr, path, kPerUserPathUnits));
    base.push_back(u'b');
    EXPECT_FALSE(BuildPerUserKeyPath(base.c_str(), id, nullptr, path, kPerUserPathUnits));
}

class UserSettingsTest : public PrinterStoreTest {
  protected:
    // A complete version-4 record. Only the first and third sections get a marker text; the second
    // stays zero, so a test can tell a defaulted second section by its blank strings.
    static UserSettingInfo Defaults() {
        UserSettingInfo d{};
        SetUserSettingWord(&d, kUsiVersion, 4);
        SetUserSettingWord(&d, kUsiSectionMask, kUserSectionsAll);
        SetUserSettingWord(&d, kUsiFirstLength, kUsiFirstBytes);
        SetUserSettingWord(&d, kUsiSecondLength, kUsiSecondBytes);
        SetUserSettingWord(&d, kUsiThirdLength, kUsiThirdBytes);
        PutText(&d, 5129, u"default-user");
        PutText(&d, 5174, u"default-third");
        return d;
    }
    // Looks the item up in the table the code under test uses, so the helpers follow any change of
    // offset or width.
    static const UserSettingField& Field(DDMID item) {
        size_t count = 0;
        const UserSettingField* fields = UserSettingFields(&count);
        for (size_t i = 0; i < count; ++i)
            if (fields[i].item == item) return fields[i];
        // ADD_FAILURE records the failure without returning, which a function with a result needs.
        // The first field is then returned just to keep the reference valid.
        ADD_FAILURE() << "no field " << item;
        return fields[0];
    }
    // Clears the field before writing, so a shorter text leaves nothing of a longer one. The loop
    // keeps the last unit zero: in 10 bytes, i = 3 passes (8 < 10) and i = 4 does not, giving 4
    // units.
    static void PutText(UserSettingInfo* info, DDMID item, const std::u16string& text) {
        const UserSettingField& f = Field(item);
        std::memset(info->bytes + f.offset, 0, f.bytes);
        for (size_t i = 0; i < text.size() && (i + 1) * 2 < f.bytes; ++i)
            detail::put_le16(info->bytes + f.offset + i * 2, text[i]);
    }
    // Reads up to the full width without insisting on a terminator, unlike `FieldText`. An
    // unterminated 10-byte field therefore shows as 5 units, which lets a test notice a missing
    // terminator.
    static std::u16string Text(const UserSettingInfo& info, DDMID item) {
        const UserSettingField& f = Field(item);
        std::u16string out;
        for (size_t i = 0; i + 1 < f.bytes; i += 2) {
            char16_t c = detail::get_le16(info.bytes + f.offset + i);
            if (!c) break;
            out.push_back(c);
        }
        return out;
    }
    // The raw per-user value of this printer for the current user.
    bool RawUserValue(const char16_t* name, std::vector<uint8_t>* bytes) {
        BYTE* block = nullptr;
        DWORD size = 0;
        // Any result other than `kPerUserRead` gives false and leaves `bytes` alone, so tests also
        // use this helper to check that a value is absent.
        if (ReadPerUserValueUnder(printer_, kBase, &block, &size, nullptr, name) != kPerUserRead)
            return false;
        // Copied out before the block is released; the caller of the read owns that block.
        bytes->assign(block, block + size);
        GlobalFree(block);
        return true;
    }
    // Compares raw bytes, with the text encoded low byte first as in the record. The search is not
    // tied to even offsets, so it finds the text wherever it starts.
    static bool Contains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
        std::vector<uint8_t> needle(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) detail::put_le16(needle.data() + i * 2, text[i]);
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
    }
};

TEST_F(UserSettingsTest, PrnIdIsMadeOnceAndKept) {
    BYTE id[16] = {};
    EXPECT_FALSE(ReadPrnId(printer_, id));
    // Reading per-user values of a printer without an identifier does not make one.
    BYTE* block = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ReadPerUserValueUnder(printer_, kBase, &block, &size, nullptr, u"UserSettingInfo"),
              kPerUserAbsent);
    // Checked again after the read above, which must not have created an identifier as a side
    // effect.
    EXPECT_FALSE(ReadPrnId(printer_, id));
    ASSERT_TRUE(EnsurePrnId(printer_, id));
    // Starts as zeros, so the comparison holds only if the second call really returned the first
    // identifier.
    BYTE again[16] = {};
    ASSERT_TRUE(EnsurePrnId(printer_, again));
    EXPECT_EQ(std::memcmp(id, again, 16), 0);
    // Another identifier stored later never replaces the first.
    BYTE other[16];
    std::memset(other, 0x5A, 16);
    // The call reports success although the stored identifier stays as it was; the read that
    // follows shows which one was kept.
    EXPECT_TRUE(StorePrnId(printer_, other));
    ASSERT_TRUE(ReadPrnId(printer_, again));
    EXPECT_EQ(std::memcmp(id, again, 16), 0);
    // A wrong-size "PRNID" is not an identifier.
    BYTE eight[8] = {};
    // Written straight through the spooler call, because `StorePrnId` would keep the existing
    // identifier.
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"PRNID"), REG_BINARY, eight, 8), ERROR_SUCCESS);
    EXPECT_FALSE(ReadPrnId(printer_, again));
}

TEST_F(UserSettingsTest, EachUserKeepsOwnRecordUnderOneRoot) {
    UserSettingInfo defaults = Defaults();
    // All users store before anyone loads. If the records shared a key, bob's save would overwrite
    // alice's and her load in the second loop would show it.
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        UserSettingInfo mine = defaults;
        PutText(&mine, 5129, std::u16string(user) + u"-name");
        PutText(&mine, 5150, std::u16string(user) + u"-second");
        ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSectionsAll));
    }
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        UserSettingInfo loaded{};
        ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
        EXPECT_EQ(Text(loaded, 5129), std::u16string(user) + u"-name");
        EXPECT_EQ(Text(loaded, 5150), std::u16string(user) + u"-second");
        EXPECT_EQ(GetUserSettingWord(loaded, kUsiSectionMask), kUserSectionsAll);
    }
    // A third user without a record gets the defaults.
    kelv::testhooks::SetUserName(u"carol");
    // Starts zeroed, so the default name seen below must have been put there by the load.
    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5129), u"default-user");
}

TEST_F(UserSettingsTest, PasscodesAreSealedForTheUserAndNeverStoredInClear) {
    UserSettingInfo defaults = Defaults();
    UserSettingInfo mine = defaults;
    PutText(&mine, 5130, u"4711");
    PutText(&mine, 5159, u"SECRET-PASS1");
    PutText(&mine, 5129, u"visible");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSectionsAll));
    // The same settings go to the printer-wide copy as well; 7 is all three section bits, 2 + 1 +
    // 4. Both stored forms are searched for the passcodes below.
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSettingPrinterWide | 7));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(RawUserValue(u"UserSettingInfo", &raw));
    // The text that may be visible is looked for first: finding it proves that the search matches
    // the stored encoding, so the misses that follow mean something.
    EXPECT_TRUE(Contains(raw, u"visible"));
    EXPECT_FALSE(Contains(raw, u"4711"));
    EXPECT_FALSE(Contains(raw, u"SECRET-PASS1"));
    // The sealed value has to exist, and must not contain the digits either.
    ASSERT_TRUE(RawUserValue(kUserSecretsValue, &raw));
    EXPECT_FALSE(Contains(raw, u"4711"));
    std::vector<uint8_t> wide(kUserSettingInfoBytes);
    // The length goes in as the buffer's capacity.
    DWORD length = kUserSettingInfoBytes;
    ASSERT_TRUE(ReadStoredPrinterValue(printer_, kStoredUserSettingInfo, wide.data(), &length));
    EXPECT_FALSE(Contains(wide, u"4711"));
    EXPECT_FALSE(Contains(wide, u"SECRET-PASS1"));

    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    // The passcodes come back in clear to the same user, so the checks above did not pass merely
    // because they had been dropped.
    EXPECT_EQ(Text(loaded, 5130), u"4711");
    EXPECT_EQ(Text(loaded, 5159), u"SECRET-PASS1");
    // Storing one section keeps the passcodes of the others.
    UserSettingInfo second = defaults;
    PutText(&second, 5150, u"only-second");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &second, kUserSectionSecond));
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5130), u"4711");
    EXPECT_EQ(Text(loaded, 5150), u"only-second");
    // Another user cannot open them (the copied record holds none in clear).
    kelv::testhooks::SetUserName(u"bob");
    // `loaded` still holds the first user's 4711 at this point, so the load has to overwrite the
    // passcode field and not just skip it.
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5130), u"");
}

// A record without passcodes keeps nothing sealed, and blanking the passcodes removes
// what an earlier save sealed: the settings then read back with blank passcodes.
TEST_F(UserSettingsTest, BlankPasscodesKeepNothingSealed) {
    UserSettingInfo defaults = Defaults();
    UserSettingInfo mine = defaults;
    PutText(&mine, 5129, u"visible");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSectionsAll));
    std::vector<uint8_t> raw;
    // A false result here means that the save without passcodes created no sealed value at all.
    EXPECT_FALSE(RawUserValue(kUserSecretsValue, &raw));
    PutText(&mine, 5130, u"4711");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSectionsAll));
    // Confirms that the sealed value exists before the blanking; otherwise its absence afterwards
    // would prove nothing.
    EXPECT_TRUE(RawUserValue(kUserSecretsValue, &raw));
    PutText(&mine, 5130, u"");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &mine, kUserSectionsAll));
    EXPECT_FALSE(RawUserValue(kUserSecretsValue, &raw));
    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5129), u"visible");
    EXPECT_EQ(Text(loaded, 5130), u"");
}

TEST_F(UserSettingsTest, ARecordWithoutItsVersionIsStoredAsVersionFour) {
    UserSettingInfo defaults = Defaults();
    // The version and section length words stay zero, as in a record whose caller filled in only
    // the fields and the mask. Saving has to complete them.
    UserSettingInfo bare{};
    PutText(&bare, 5129, u"bare");
    SetUserSettingWord(&bare, kUsiSectionMask, kUserSectionsAll);
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &bare, kUserSectionsAll));
    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5129), u"bare");
    EXPECT_EQ(GetUserSettingWord(loaded, kUsiVersion), 4);
    // The length word was never set by this test, so it must have been filled in on the way
    // through store and load.
    EXPECT_EQ(GetUserSettingWord(loaded, kUsiThirdLength), kUsiThirdBytes);
}

TEST_F(UserSettingsTest, StoringSomeSectionsKeepsTheOthersAndJoinsMasks) {
    UserSettingInfo defaults = Defaults();
    UserSettingInfo first = defaults;
    PutText(&first, 5129, u"stored-first");
    PutText(&first, 5150, u"stored-second");
    PutText(&first, 5174, u"stored-third");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &first, kUserSectionsAll));
    // Has the mask of all sections and its own second-section text; the sections argument of the
    // store call, not the record, must decide what is taken.
    UserSettingInfo update = defaults;
    PutText(&update, 5129, u"new-first");
    PutText(&update, 5150, u"ignored");
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &update, kUserSectionFirst));
    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5129), u"new-first");
    // "ignored" was in the update but outside the requested section, so the earlier text survives.
    EXPECT_EQ(Text(loaded, 5150), u"stored-second");
    EXPECT_EQ(Text(loaded, 5174), u"stored-third");
    // Saving the first section alone must not narrow the stored mask to that section.
    EXPECT_EQ(GetUserSettingWord(loaded, kUsiSectionMask), kUserSectionsAll);
}

TEST_F(UserSettingsTest, PrinterWideCopyGivesTheFirstSectionOnly) {
    UserSettingInfo defaults = Defaults();
    UserSettingInfo wide = defaults;
    PutText(&wide, 5129, u"wide-first");
    PutText(&wide, 5150, u"wide-second");
    // No per-user record is saved in this test, so the load below has only the printer-wide copy
    // and the defaults to draw on.
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &wide, kUserSettingPrinterWide | 7));
    UserSettingInfo loaded{};
    ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
    EXPECT_EQ(Text(loaded, 5129), u"wide-first");
    EXPECT_EQ(Text(loaded, 5150), u"");  // the default of the second section
    EXPECT_EQ(Text(loaded, 5174), u"default-third");
    // All sections were stored and all were requested, yet the mask names just the first: the mask
    // reports what came from storage, not what was filled from the defaults.
    EXPECT_EQ(GetUserSettingWord(loaded, kUsiSectionMask), kUserSectionFirst);
}

// A short text that fits every string field (10 bytes at the least): version and item.
std::u16string FixtureText(WORD version, DDMID item) {
    return std::u16string{static_cast<char16_t>(u'0' + version), static_cast<char16_t>(u'a' + item % 26),
                          static_cast<char16_t>(u'a' + item / 26 % 26)};
}

// Older stored versions, built from their layouts: each field at its old place.
TEST_F(UserSettingsTest, OlderVersionsMoveToTheirCurrentPlaces) {
    // `offset` is the place in the old version; the current place is looked up by item. `text`
    // selects between the fixture text and `number`.
    struct Placed {
        DDMID item;
        uint16_t offset;
        uint16_t bytes;
        bool text;
        uint32_t number;
    };
    // `expect_5178` is kept apart from the fields because the converted value depends on the
    // version and the flag, not only on the stored bytes.
    struct Row {
        WORD version;
        size_t size;
        std::vector<Placed> fields;
        bool old_flag;
        WORD expect_5178;
    };
    // Each size is the smallest its version accepts. The version 3 row keeps its stored 3 in item
    // 5178 despite the flag, while versions 1 and 2 with the flag get 7. Version 2 without the
    // flag keeps the 0 it started with.
    const Row rows[] = {
        {3,
         978,
         {{5129, 74, 50, true, 0},
          {5150, 432, 66, true, 0},
          {5178, 640, 2, false, 3},
          {5180, 808, 50, true, 0},
          {5182, 858, 34, true, 0},
          {5174, 642, 66, true, 0},
          {5183, 892, 1, false, 9},
          {5185, 944, 34, true, 0}},
         true,
         3},
        {2, 556, {{5129, 74, 50, true, 0}, {5150, 430, 66, true, 0}, {5161, 522, 34, true, 0}}, true, 7},
        {2, 556, {{5129, 74, 50, true, 0}}, false, 0},
        {1,
         484,
         {{5129, 164, 50, true, 0},
          {5130, 214, 10, true, 0},
          {5146, 224, 2, false, 0x1234},
          {5147, 226, 258, true, 0},
          {5150, 72, 66, true, 0},
          {5148, 138, 26, true, 0}},
         true,
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        // Zero everywhere else, so a field read from a wrong place tends to come out blank instead
        // of matching by chance.
        std::vector<uint8_t> stored(row.size, 0);
        detail::put_le16(stored.data(), row.version);
        for (const Placed& p : row.fields) {
            if (p.text) {
                std::u16string text = FixtureText(row.version, p.item);
                for (size_t i = 0; i < text.size(); ++i)
                    detail::put_le16(stored.data() + p.offset + i * 2, text[i]);
            } else {
                detail::put_le(stored.data() + p.offset, p.bytes, p.number);
            }
        }
        // Conversion writes only the places its layout names, so the target starts as a full
        // record. Its item 5178 is 0, which is the value expected when the flag is off.
        UserSettingInfo out = Defaults();
        ASSERT_TRUE(ConvertUserSettingInfo(stored.data(), stored.size(), &out, row.old_flag));
        for (const Placed& p : row.fields) {
            // The result is looked for at the version-4 place: in version 2, item 5150 goes from
            // 430 to 432 and item 5161 from 522 to 524.
            const UserSettingField& f = Field(p.item);
            if (p.text)
                EXPECT_EQ(Text(out, p.item), FixtureText(row.version, p.item));
            else if (p.item != 5178) {
                EXPECT_EQ(detail::get_le(out.bytes + f.offset, f.bytes), p.number) << p.item;
            }
        }
        // 640 is the version-4 offset of item 5178, checked for every row, including those that do
        // not place the item.
        EXPECT_EQ(detail::get_le16(out.bytes + 640), row.expect_5178);
        // Too short for its version, or an unknown version: refused.
        EXPECT_FALSE(ConvertUserSettingInfo(stored.data(), row.size - 1, &out, false));
    }
    // As long as a full record, so only the version number can be the reason for the refusal.
    std::vector<uint8_t> v5(984, 0);
    detail::put_le16(v5.data(), 5);
    UserSettingInfo out = Defaults();
    EXPECT_FALSE(ConvertUserSettingInfo(v5.data(), v5.size(), &out, false));
    // The current version, one byte short: the size check applies to version 4 as well as to the
    // older layouts.
    std::vector<uint8_t> v4(983, 0);
    detail::put_le16(v4.data(), 4);
    EXPECT_FALSE(ConvertUserSettingInfo(v4.data(), v4.size(), &out, false));
}

TEST_F(UserSettingsTest, StoredRecordsOfWrongVersionOrSizeGiveDefaultsAndAreKept) {
    UserSettingInfo defaults = Defaults();
    struct Row {
        const char* what;
        size_t size;
        WORD version;
    };
    // `ConvertUserSettingInfo` by itself accepts a version-4 buffer longer than the record, so the
    // "long" row depends on the loading side insisting on the size.
    const Row rows[] = {{"version 5", 984, 5}, {"short", 900, 4}, {"long", 1200, 4}, {"version 0", 984, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Filled with a non-zero byte, so that any field taken from the bad record would show as
        // text different from the default.
        std::vector<uint8_t> bad(row.size, 0x41);
        detail::put_le16(bad.data(), row.version);
        // Written below the record functions, since a normal save would not produce such a value.
        // Each pass replaces the bad value of the pass before.
        ASSERT_TRUE(WritePerUserValueUnder(printer_, kBase, bad.data(), static_cast<DWORD>(bad.size()),
                                           REG_BINARY, nullptr, u"UserSettingInfo"));
        UserSettingInfo loaded{};
        ASSERT_TRUE(LoadUserSettingInfoWith(printer_, kBase, defaults, &loaded, kUserSectionsAll, false));
        EXPECT_EQ(Text(loaded, 5129), u"default-user");
        std::vector<uint8_t> raw;
        ASSERT_TRUE(RawUserValue(u"UserSettingInfo", &raw));
        EXPECT_EQ(raw, bad);  // loading never rewrites what is stored
    }
}

TEST_F(UserSettingsTest, PurgeDeletesOnlyKeysOfVanishedLocalPrinters) {
    // Keys: this printer's, a vanished local printer's, a vanished network printer's,
    // and one without an Attributes value.
    UserSettingInfo defaults = Defaults();
    // Saving a record creates this printer's own key and identifier, giving the purge one key that
    // belongs to a printer still present.
    ASSERT_TRUE(StoreUserSettingInfoWith(printer_, kBase, defaults, &defaults, kUserSectionsAll));
    BYTE own_id[16];
    ASSERT_TRUE(ReadPrnId(printer_, own_id));
    WCHAR own[33];
    FormatPrnIdHex(own_id, own, 33);
    struct Stale {
        std::u16string name;
        bool has_attributes;
        DWORD attributes;
        bool purged;
    };
    // The names have the 32-digit form of real identifiers. Only the first is expected to go: it
    // has the local attribute and no printer matches it. The network key and the key without
    // attributes must stay.
    const Stale stale[] = {
        {u"00000000000000000000000000000001", true, PRINTER_ATTRIBUTE_LOCAL, true},
        {u"00000000000000000000000000000002", true, PRINTER_ATTRIBUTE_NETWORK, false},
        {u"00000000000000000000000000000003", false, 0, false},
    };
    // Called twice, as the first purge removes one of these keys. An ASSERT inside the lambda
    // leaves only the lambda, not the whole test.
    auto make_stale = [&] {
        for (const Stale& s : stale) {
            HKEY key = nullptr;
            // Creating the subkey creates the parent too, and means the purge has to delete a key
            // that has a child.
            std::u16string path = std::u16string(kBase) + s.name + u"\\Stamps";
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
            // Leaves the third key without attributes, so the purge cannot tell what kind of
            // printer it belonged to.
            if (!s.has_attributes) continue;
            path = std::u16string(kBase) + s.name;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
            RegSetValueExW(key, u"", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&s.attributes), 4);
            RegCloseKey(key);
        }
    };
    // Opens the key just to see whether it is there, and closes it again so that no handle is left
    // on a key about to be deleted.
    auto exists = [&](const std::u16string& name) {
        HKEY key = nullptr;
        std::u16string path = std::u16string(kBase) + name;
        bool found = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        return found;
    };
    make_stale();
    // A null printer asks for the clean-up of stale keys; exactly one key qualifies, hence 1.
    EXPECT_EQ(PurgePerUserKeysUnder(nullptr, kBase), 1);
    for (const Stale& s : stale) EXPECT_EQ(exists(s.name), !s.purged) << kelv::testing::U8(s.name);
    EXPECT_TRUE(exists(own));

    // A second printer that exists but whose identifier cannot be read: nothing goes.
    AddTestPrinter(u"Other Printer");
    HANDLE other = OpenForAdmin(u"Other Printer");
    ASSERT_NE(other, nullptr);
    // Eight bytes are the wrong size for an identifier, so this printer exists but cannot be
    // matched to any key.
    BYTE eight[8] = {};
    ASSERT_EQ(SetPrinterDataW(other, const_cast<LPWSTR>(u"PRNID"), REG_BINARY, eight, 8), ERROR_SUCCESS);
    ClosePrinter(other);
    // Puts the deleted local key back, so there is again something that the purge would take if
    // the second printer were not in the way.
    make_stale();
    EXPECT_EQ(PurgePerUserKeysUnder(nullptr, kBase), 0);
    EXPECT_TRUE(exists(stale[0].name));

    // With a printer: its own key goes.
    EXPECT_EQ(PurgePerUserKeysUnder(printer_, kBase), TRUE);
    EXPECT_FALSE(exists(own));
}

TEST_F(UserSettingsTest, RegistryTreesAreCopiedAndDeletedWhole) {
    HKEY source = nullptr;
    // Creates the whole path in one call, so `Stamps` exists with a child key before its own value
    // is added below.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Seed\\Stamps\\Others", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &source, nullptr),
              ERROR_SUCCESS);
    const WCHAR version[] = u"0.01";
    // `sizeof` includes the terminator, which a REG_SZ value is expected to carry.
    RegSetValueExW(source, u"Stamp Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   sizeof version);
    RegCloseKey(source);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Seed\\Stamps", 0, KEY_ALL_ACCESS, &source),
              ERROR_SUCCESS);
    // 308 bytes with the first three set, so the copy can be checked both for its length and for
    // its content.
    BYTE blob[308] = {1, 2, 3};
    RegSetValueExW(source, u"Draft", 0, REG_BINARY, blob, sizeof blob);
    HKEY target = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Copy\\Stamps", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &target, nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(CopyRegistryTree(target, source));
    RegCloseKey(source);
    RegCloseKey(target);
    BYTE back[400] = {};
    // In and out: the buffer's capacity before the query, the value's length after it. The buffer
    // is larger than 308, so the exact size check below is meaningful.
    DWORD size = sizeof back;
    HKEY check = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Copy\\Stamps", 0, KEY_READ, &check),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(check, u"Draft", nullptr, nullptr, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 308u);
    EXPECT_EQ(back[2], 3);
    RegCloseKey(check);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Copy\\Stamps\\Others", 0, KEY_READ, &check),
              ERROR_SUCCESS);
    // Set again because the previous query left 308 in it.
    size = sizeof back;
    // Reading the value from the child key shows that the copy went below the top level.
    ASSERT_EQ(RegQueryValueExW(check, u"Stamp Version", nullptr, nullptr, back, &size), ERROR_SUCCESS);
    RegCloseKey(check);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Copy", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    // `Stamps` still contains `Others`. RegDeleteKey refuses a key with subkeys, so the whole tree
    // has to be walked to delete it.
    EXPECT_TRUE(DeleteRegistryTree(parent, u"Stamps"));
    EXPECT_EQ(RegOpenKeyExW(parent, u"Stamps", 0, KEY_READ, &check), ERROR_FILE_NOT_FOUND);
    // Deleting a tree that is no longer there must be reported as a failure.
    EXPECT_FALSE(DeleteRegistryTree(parent, u"Stamps"));
    RegCloseKey(parent);
}

TEST_F(UserSettingsTest, FirstWriteStoresThePrinterAttributes) {
    const BYTE data[4] = {1, 2, 3, 4};
    // The value goes into a subkey, while the attributes checked below belong to the printer's key
    // above it.
    ASSERT_TRUE(WritePerUserValueUnder(printer_, kBase, data, 4, REG_BINARY, u"Paper Margin", u"9"));
    // The identifier was never created explicitly, so reading it here also shows that the first
    // write makes one.
    BYTE id[16];
    ASSERT_TRUE(ReadPrnId(printer_, id));
    WCHAR path[kPerUserPathUnits];
    // The null subkey yields the path of the printer's key itself.
    ASSERT_TRUE(BuildPerUserKeyPath(kBase, id, nullptr, path, kPerUserPathUnits));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE attributes[8] = {};
    DWORD size = sizeof attributes;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, &type, attributes, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 4u);
    // Tests one bit and not the whole value, because a printer may have other attributes set as
    // well.
    EXPECT_TRUE(detail::get_le32(attributes) & PRINTER_ATTRIBUTE_LOCAL);
}

// Extract and apply move every item between the printer record and the user record,
// strings cut to their fields.
TEST_F(UserSettingsTest, ExtractAndApplyRoundTripThroughThePrinterRecord) {
    auto record = std::make_unique<PrinterData>();
    std::memset(record.get(), 0, sizeof(PrinterData));
    UserSettingInfo info = Defaults();
    PutText(&info, 5129, u"round-trip");
    PutText(&info, 5185, u"third-pass");
    const UserSettingField& byte_field = Field(5183);
    // The byte and the on/off item take other paths than the strings; the on/off field is four
    // bytes wide in the record, hence the 32-bit write.
    info.bytes[byte_field.offset] = 0x42;
    detail::put_le32(info.bytes + Field(5171).offset, 1);
    ASSERT_TRUE(ApplyUserSettingInfo(record.get(), &info, kUserSectionsAll));
    // Zeroed and separate from `info`, so everything checked below was rebuilt from the printer
    // record, including the version and the mask.
    UserSettingInfo back{};
    ASSERT_TRUE(ExtractUserSettingInfoNamed(record.get(), u"KV-Model", &back));
    EXPECT_EQ(Text(back, 5129), u"round-trip");
    EXPECT_EQ(Text(back, 5185), u"third-pass");
    EXPECT_EQ(back.bytes[byte_field.offset], 0x42);
    EXPECT_EQ(detail::get_le32(back.bytes + Field(5171).offset), 1u);
    EXPECT_EQ(GetUserSettingWord(back, kUsiVersion), 4);
    EXPECT_EQ(GetUserSettingWord(back, kUsiSectionMask), 7);
    // A field without a terminator is cut to fit, never read past.
    UserSettingInfo full = info;
    const UserSettingField& f = Field(5130);
    // Fills all five units of the 10-byte field, leaving no terminator.
    for (size_t i = 0; i < f.bytes; i += 2) detail::put_le16(full.bytes + f.offset + i, u'9');
    ASSERT_TRUE(ApplyUserSettingInfo(record.get(), &full, kUserSectionFirst));
    ASSERT_TRUE(ExtractUserSettingInfoNamed(record.get(), nullptr, &back));
    // Four of the five nines remain. `Text` would have returned all five had the last unit not
    // been replaced by a terminator.
    EXPECT_EQ(Text(back, 5130), u"9999");
    // The three cases are an item in a section, an identity item with section 0, and an item
    // absent from the table.
    EXPECT_TRUE(IsUserSettingItem(5183));
    EXPECT_FALSE(IsUserSettingItem(8203));
    EXPECT_FALSE(IsUserSettingItem(5131));
}

}  // namespace
}  // namespace kelv::settings
