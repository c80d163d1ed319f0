// The per-user fax store on the real registry: value names, numbered lists with their
// stale numbers removed, values of the wrong type or unended, the sender merge, the
// history switch, the fax card kind, and writers in several processes (two at once, one
// killed before it commits) that leave every list whole.
#include "ui/fax/fax_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fax_test_support.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/services/module_services.h"
#include "testing/child_process.h"
#include "ui/fax/number_rules.h"

namespace kelv::ui {
namespace {

constexpr WCHAR kKey[] = u"Software\\KelvTest\\Telsend\\CoverSheetForms";
// The longer form of each record goes under this same path with a 2 appended, SenderInfo2, which
// is a sibling of this key and not a subkey.
constexpr WCHAR kSenders[] = u"Software\\KelvTest\\Telsend\\SenderInfo";

class FaxStoreTest : public kelv::testing::RootTest {
  protected:
    // Writes one raw value past the store's own writer, so a test can plant a wrong type or a text
    // with no end. The size is in bytes and is stored as given. A failed ASSERT leaves this helper
    // but not the test that called it.
    static void SetValue(const WCHAR* path, const std::u16string& name, DWORD type, const void* data,
                         DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // A missing key counts as a missing value. The type and the data are not looked at, so a value
    // of the wrong type is still found.
    static bool HasValue(const WCHAR* path, const std::u16string& name) {
        HKEY key = nullptr;
        if (RegOpenKeyW(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return false;
        const bool found =
            RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }
    // Gives the reader ten buffers of 129 characters and passes their size in bytes, 2 * 129 =
    // 258. The vectors own the memory and must outlive the pointers in buffers.
    static std::vector<std::u16string> ReadList(const WCHAR* path = kKey) {
        std::vector<std::vector<WCHAR>> space(10, std::vector<WCHAR>(129));
        WCHAR* buffers[10];
        for (int i = 0; i < 10; ++i) buffers[i] = space[static_cast<size_t>(i)].data();
        const int n = ReadNumberedValues(path, kFormPrefix, buffers, 258, 10);
        std::vector<std::u16string> out;
        // The string is built up to its first NUL, so each text the reader counts must be ended
        // inside its buffer.
        for (int i = 0; i < n; ++i) out.emplace_back(buffers[i]);
        return out;
    }
    // The pointers are borrowed from texts and hold for this call. An empty list passes a count of
    // 0, which is how the tests clear all numbers.
    static bool WriteList(const std::vector<std::u16string>& texts, const WCHAR* path = kKey) {
        std::vector<const WCHAR*> t;
        for (const auto& s : texts) t.push_back(s.c_str());
        return WriteNumberedValues(path, kFormPrefix, t.data(), static_cast<int>(t.size())) != FALSE;
    }
};

// Counting starts at 1, so the first letter is B: Texts(u"a", 3) gives aB, aC, aD. The letters
// stay within A to Z up to n = 25.
std::vector<std::u16string> Texts(const std::u16string& stem, int n) {
    std::vector<std::u16string> v;
    for (int i = 1; i <= n; ++i) v.push_back(stem + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    return v;
}

TEST(FaxStoreNames, NumberedAndHistoryValueNames) {
    EXPECT_EQ(NumberedValueName(kFormPrefix, 1), u"MRQ_FAX_FORMPATH1");
    EXPECT_EQ(NumberedValueName(kSenderPrefix, 10), u"MRQ_FAX_SENDER10");
    // History numbers take two places: 1 is padded with a space that belongs to the value name,
    // while 10 fills both. The numbered names above have no padding.
    EXPECT_EQ(HistoryValueName(1), u"ADDRESS_HISTORY 1");
    EXPECT_EQ(HistoryValueName(10), u"ADDRESS_HISTORY10");
}

TEST_F(FaxStoreTest, ListsEndAtTheirFirstGapAndWritersRemoveStaleNumbers) {
    EXPECT_TRUE(ReadList().empty());
    ASSERT_TRUE(WriteList(Texts(u"a", 10)));
    EXPECT_EQ(ReadList(), Texts(u"a", 10));
    ASSERT_TRUE(WriteList(Texts(u"b", 3)));
    EXPECT_EQ(ReadList(), Texts(u"b", 3));
    // Reading back three texts does not prove the removal, because the reader stops at the first
    // gap. The first and the last stale number, 4 and 10, are therefore looked up directly.
    EXPECT_FALSE(HasValue(kKey, u"MRQ_FAX_FORMPATH4"));
    EXPECT_FALSE(HasValue(kKey, u"MRQ_FAX_FORMPATH10"));
    ASSERT_TRUE(WriteList({}));
    EXPECT_FALSE(HasValue(kKey, u"MRQ_FAX_FORMPATH1"));
    // 1, 2 and 4: only two are seen.
    ASSERT_TRUE(WriteList(Texts(u"c", 4)));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"MRQ_FAX_FORMPATH3"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Value 4 is still stored but lies behind the gap at 3, so the reader never reaches it.
    EXPECT_EQ(ReadList().size(), 2u);
}

TEST_F(FaxStoreTest, ValuesOfAnotherTypeOrUnendedEndTheList) {
    ASSERT_TRUE(WriteList(Texts(u"a", 4)));
    const DWORD number = 7;
    // Four bytes would fit the buffer easily, so it is the type that ends the list here. Value 1
    // is still returned, and the good values 3 and 4 are cut off.
    SetValue(kKey, u"MRQ_FAX_FORMPATH2", REG_DWORD, &number, 4);
    EXPECT_EQ(ReadList().size(), 1u);
    ASSERT_TRUE(WriteList(Texts(u"a", 4)));
    // Unended but shorter than the buffer: ended in place.
    const std::u16string short_text = u"abc";
    // Six bytes are the three letters without their NUL.
    SetValue(kKey, u"MRQ_FAX_FORMPATH2", REG_SZ, short_text.data(), 6);
    EXPECT_EQ(ReadList()[1], u"abc");
    // Unended and filling the buffer: refused.
    const std::u16string full(129, u'x');
    // 258 bytes are 129 characters, the whole buffer, which leaves no place for a NUL.
    SetValue(kKey, u"MRQ_FAX_FORMPATH2", REG_SZ, full.data(), 258);
    EXPECT_EQ(ReadList().size(), 1u);
    // Longer than the buffer: refused, nothing written past it.
    const std::u16string longer(300, u'y');
    // 602 bytes are 300 characters and their NUL, so the text is properly ended and fails on
    // length alone. It sits at number 1, so nothing is left to read.
    SetValue(kKey, u"MRQ_FAX_FORMPATH1", REG_SZ, longer.c_str(), 602);
    EXPECT_TRUE(ReadList().empty());
}

// The zeroed record supplies the NUL after each copied text, so a text must be shorter than its
// field. Nothing here checks that length.
FaxSenderRecord Sender(const std::u16string& name, const std::u16string& field6) {
    FaxSenderRecord r{};
    std::memcpy(r.SenderName, name.data(), 2 * name.size());
    std::memcpy(r.SenderField6, field6.data(), 2 * field6.size());
    r.Confirmed = 1;
    return r;
}

TEST_F(FaxStoreTest, SendersMergeTheirTwoForms) {
    std::vector<FaxSenderRecord> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(Sender(u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i)), u""));
    // Ten records go in first so that the three written next leave numbers 4 to 10 stale in both
    // keys. The checks below look at one of them in each key.
    ASSERT_TRUE(WriteSenderRecords(kSenders, kSenderPrefix, ten.data(), 10));
    std::vector<FaxSenderRecord> three = {Sender(u"Ann", u"+49 30"), Sender(u"Bo", u""), Sender(u"Cy", u"x")};
    ASSERT_TRUE(WriteSenderRecords(kSenders, kSenderPrefix, three.data(), 3));
    const std::u16string full_key = std::u16string(kSenders) + u"2";
    EXPECT_FALSE(HasValue(kSenders, u"MRQ_FAX_SENDER4"));
    EXPECT_FALSE(HasValue(full_key.c_str(), u"MRQ_FAX_SENDER10"));
    // One place more than the ten records written at the start, so a reader that ran past ten
    // would show in the count.
    FaxSenderRecord out[11];
    ASSERT_EQ(ReadSenderRecords(kSenders, kSenderPrefix, out, 11), 3);
    EXPECT_EQ(std::u16string(out[0].SenderField6), u"+49 30");
    EXPECT_EQ(out[0].Confirmed, 1u);

    // Another program changed Ann's short form: her sixth field waits for confirmation.
    FaxSenderRecord changed = three[0];
    changed.SenderField2[0] = u'Z';
    // Just the first kSenderShortBytes of the record are replaced, and the full form keeps the old
    // SenderField2. The reader must notice the difference, take SenderField2 from the short form
    // and SenderField6 from the full one, and clear Confirmed.
    SetValue(kSenders, u"MRQ_FAX_SENDER1", REG_BINARY, &changed, kSenderShortBytes);
    // Bo is only in the short form.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, full_key.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"MRQ_FAX_SENDER2"), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(ReadSenderRecords(kSenders, kSenderPrefix, out, 11), 3);
    EXPECT_EQ(out[0].Confirmed, 0u);
    EXPECT_EQ(std::u16string(out[0].SenderField6), u"+49 30");
    EXPECT_EQ(out[0].SenderField2[0], u'Z');
    // With no full form there is nothing to disagree with, so the record counts as confirmed and
    // its sixth field is empty.
    EXPECT_EQ(out[1].Confirmed, 1u);
    EXPECT_EQ(out[1].SenderField6[0], 0);
    // An empty full form counts as none (it once reached a copy from no bytes).
    SetValue(full_key.c_str(), u"MRQ_FAX_SENDER3", REG_BINARY, nullptr, 0);
    ASSERT_EQ(ReadSenderRecords(kSenders, kSenderPrefix, out, 11), 3);
    EXPECT_EQ(std::u16string(out[2].SenderName), u"Cy");
    // The previous read left "x" in this element, so a reader that merely skipped the field would
    // fail here.
    EXPECT_EQ(out[2].SenderField6[0], 0);

    // The full form alone is no sender at all.
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\KelvTest\\Telsend", &key), ERROR_SUCCESS);
    // This removes the short forms and leaves SenderInfo2 in place. The count of 0 shows that the
    // short form decides whether a sender exists.
    ASSERT_EQ(RegDeleteKeyW(key, u"SenderInfo"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ReadSenderRecords(kSenders, kSenderPrefix, out, 11), 0);
}

TEST_F(FaxStoreTest, HistoryKeepsItsSwitchWithTheEntries) {
    constexpr WCHAR kHistory[] = u"Software\\KelvTest\\P1\\Telsend\\AddressHistory";
    const std::vector<std::u16string> entries = Texts(u"030", 3);
    std::vector<const WCHAR*> t;
    for (const auto& e : entries) t.push_back(e.c_str());
    ASSERT_TRUE(WriteAddressHistoryValues(kHistory, t.data(), 3, 1));
    EXPECT_TRUE(HasValue(kHistory, u"ADDRESS_HISTORY 1"));
    std::vector<std::u16string> back;
    EXPECT_EQ(LoadAddressHistory(kHistory, &back), 3);
    EXPECT_EQ(back, entries);
    // 9 is neither switch state, so the 1 expected below must come from the read.
    DWORD on = 9;
    ASSERT_TRUE(ReadUseAddressHistory(kHistory, &on));
    EXPECT_EQ(on, 1u);
    // A switch stored as text reads as off.
    SetValue(kHistory, kHistorySwitch, REG_SZ, u"1", 4);
    ASSERT_TRUE(ReadUseAddressHistory(kHistory, &on));
    EXPECT_EQ(on, 0u);
    // A missing key is reported as FALSE, which callers can tell from a switch that was read as 0.
    EXPECT_FALSE(ReadUseAddressHistory(u"Software\\KelvTest\\none", &on));
}

// Writers in processes of their own.
TEST_F(FaxStoreTest, ConcurrentAndKilledWritersLeaveWholeLists) {
    using kelv::testing::ChildProcess;
    // The lists differ in length and in stem, so a mixture shows up either as leftover numbers 4
    // to 10 or as texts from both writers.
    const auto a = Texts(u"writer a ", 10);
    const auto b = Texts(u"writer b ", 3);
    ASSERT_TRUE(WriteList(a));
    for (int round = 0; round < 3; ++round) {
        ChildProcess one([&](ChildProcess&) {
            for (int i = 0; i < 40; ++i)
                if (!WriteList(a)) return 1;
            return 0;
        });
        ChildProcess two([&](ChildProcess&) {
            for (int i = 0; i < 40; ++i)
                if (!WriteList(b)) return 1;
            return 0;
        });
        // Both children are started before either is waited for, so their forty writes each can
        // overlap. A failed write ends its child with 1, which Wait hands back.
        ASSERT_TRUE(one.started() && two.started());
        EXPECT_EQ(one.Wait(), 0);
        EXPECT_EQ(two.Wait(), 0);
        // Read after both children have ended, so this checks the final list and not the states in
        // between. Either writer may have been last.
        const auto last = ReadList();
        EXPECT_TRUE(last == a || last == b) << last.size();
    }
    // A writer killed after its values and before its commit leaves the list it found.
    ASSERT_TRUE(WriteList(a));
    ChildProcess killed([&](ChildProcess& self) {
        HANDLE t = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
        HKEY key = nullptr;
        // Changes made through this key belong to the transaction and stay out of other readers'
        // sight until a commit, which this child never makes.
        if (RegCreateKeyTransactedW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr, t, nullptr) != ERROR_SUCCESS)
            return 1;
        // If the pending changes leaked, the list would begin with "half" and stop after four
        // entries, because value 5 is deleted too.
        const std::u16string text = u"half";
        (void)RegSetValueExW(key, u"MRQ_FAX_FORMPATH1", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()), 10);
        (void)RegDeleteValueW(key, u"MRQ_FAX_FORMPATH5");
        // Signalled after both changes, so the parent kills a writer whose work is pending.
        // Windows rolls back an uncommitted transaction once its last handle closes.
        self.Ready();
        return 0;
    });
    ASSERT_TRUE(killed.WaitReady());
    killed.Kill();
    EXPECT_EQ(ReadList(), a);
}

using FaxSettingsTest = FaxPrinterTest;

TEST_F(FaxSettingsTest, CardKindFromSettingOrCapability) {
    const struct {
        LONG setting;
        BOOL ok;
        uint16_t kind;
    } rows[] = {{0, TRUE, 3}, {1, TRUE, 2}, {2, TRUE, 0}, {5, FALSE, 77}};
    for (const auto& row : rows) {
        Set(4369, row.setting);
        // 77 marks an untouched result: the row with setting 5 expects a failure that leaves kind
        // as it was.
        uint16_t kind = 77;
        EXPECT_EQ(GetFaxCardKind(nullptr, d_, p_, &kind), row.ok) << row.setting;
        EXPECT_EQ(kind, row.kind) << row.setting;
    }
    settings::ModelCapabilities caps{};
    // Word 1 starts at bit 32, so 32 + 9 = 41.
    caps.words[1] = 1u << 9;  // bit 41
    uint16_t kind = 77;
    // The setting is still 5 from the last row, which fails without capabilities, so the result 1
    // comes from the capability bit.
    EXPECT_TRUE(GetFaxCardKind(&caps, d_, p_, &kind));
    EXPECT_EQ(kind, 1);
}

TEST_F(FaxSettingsTest, HistorySwitchAndSaveFollowSetting1367) {
    std::u16string key;
    ASSERT_TRUE(BuildAddressHistoryKey(printer_, context_->main, &key));
    EXPECT_TRUE(key.ends_with(u"\\Telsend\\AddressHistory"));
    // No key: the setting stays.
    Set(1367, 1);
    EXPECT_TRUE(LoadAddressHistorySwitch(key.c_str(), d_, p_));
    EXPECT_EQ(Get(1367), 1);
    // Twelve entries: the first ten are kept; two entries are both kept.
    std::vector<std::u16string> combo = Texts(u"0", 12);
    ASSERT_TRUE(SaveAddressHistory(key.c_str(), combo, d_, p_));
    std::vector<std::u16string> back;
    EXPECT_EQ(LoadAddressHistory(key.c_str(), &back), 10);
    EXPECT_EQ(back.front(), combo.front());
    // The twelve texts run from 0B to 0M. The tenth, combo[9], is 0K, and the last two are
    // dropped.
    EXPECT_EQ(back.back(), combo[9]);
    ASSERT_TRUE(SaveAddressHistory(key.c_str(), Texts(u"0", 2), d_, p_));
    EXPECT_EQ(LoadAddressHistory(key.c_str(), &back), 2);
    // Off: the entries go and the switch is stored as 0.
    Set(1367, 0);
    ASSERT_TRUE(SaveAddressHistory(key.c_str(), combo, d_, p_));
    EXPECT_EQ(LoadAddressHistory(key.c_str(), &back), 0);
    // Set back to 1 so that the 0 read below has to come from the stored switch and not from the
    // earlier Set.
    Set(1367, 1);
    EXPECT_TRUE(LoadAddressHistorySwitch(key.c_str(), d_, p_));
    EXPECT_EQ(Get(1367), 0);
    // A switch of 5 counts as off.
    const DWORD five = 5;
    // Written by hand because SetValue belongs to the other fixture.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, key.c_str(), &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, kHistorySwitch, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // Starting from 1 shows that the load turns the setting off, and that the stored 5 is not
    // copied into it.
    Set(1367, 1);
    EXPECT_TRUE(LoadAddressHistorySwitch(key.c_str(), d_, p_));
    EXPECT_EQ(Get(1367), 0);
}

TEST_F(FaxSettingsTest, RuleContextReadsTheSettings) {
    Set(8207, 200);
    FaxRuleContext c;
    ASSERT_TRUE(FillFaxRuleContext(d_, p_, context_->main, 0, &c));
    // The 200 set above arrives unchanged as the limit, and the check below works on this filled
    // context.
    EXPECT_EQ(c.speed_dial_max, 200);
    EXPECT_EQ(CheckSpeedDialNumber(c, "21*"), 5035u);
}

}  // namespace
}  // namespace kelv::ui
