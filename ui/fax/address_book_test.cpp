// The address-book exchange with the library double: the block, flags, dial record and
// entries it receives (bytes worked out by hand), one row per result code, answers the
// driver turns down (the list and setting 380 unchanged), a path too long for its
// field, the feature flags and limits, and the recent-file list.
#include "ui/fax/address_book.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fax_test_support.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "testing/root_fixture.h"

namespace kelv::ui {
namespace {

using kelv::testing::U16;

constexpr WCHAR kLibrary[] = u"C:\\Lib\\kelvfaxbookdouble.dll";
// Two spellings of one file: tests write the book through this host path, and the call hands the
// library the Windows path below.
constexpr char kBookHost[] = "c/Books/team.csv";
constexpr WCHAR kBook[] = u"C:\\Books\\team.csv";

template <size_t N>
void Set(char16_t (&field)[N], const std::u16string& text) {
    // Clearing the whole field lets tests compare complete structures with memcmp; no old
    // characters can remain behind a shorter text. At most N - 1 units are copied, so the last one
    // stays 0.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), 2 * std::min(text.size(), N - 1));
}

// Fields not given here are zero, so a test sets only what it is about.
FaxRecipient Recipient(const std::u16string& number, const std::u16string& name, uint16_t mode = 0) {
    FaxRecipient r{};
    Set(r.Number, number);
    Set(r.Name, name);
    r.CommMode = mode;
    return r;
}

// Reads by position from 0, so a comparison with the result checks the order of the list as well
// as its contents.
std::vector<std::u16string> Numbers(const FaxSendListRecord* list) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < GetPtrListCount(list->Recipients); ++i)
        out.emplace_back(static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, i))->Number);
    return out;
}

// Sets the double's script for one case and takes it away again.
class Script {
  public:
    // The double is steered through the environment, as ShowAddressBook has no parameter for it.
    // The destructor clears both variables, so no script reaches a later case; the record file
    // itself stays and can be read after the run.
    Script(const std::string& answer, const std::string& record) {
        setenv("KELV_FAX_BOOK_ANSWER", answer.c_str(), 1);
        setenv("KELV_FAX_BOOK_RECORD", record.c_str(), 1);
    }
    ~Script() {
        unsetenv("KELV_FAX_BOOK_ANSWER");
        unsetenv("KELV_FAX_BOOK_RECORD");
    }
};

// Every test starts from the same state: Ann and Bob in the list, item 380 at 2 and a call that is
// ready to use. A test changes single fields of `call_` and then goes through Run, so what differs
// in the outcome comes from that change or from the answer.
class AddressBookTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        CopyBuildFile("libkelvfaxbookdouble.so", "c/Lib");
        list_ = CreateFaxSendList();
        ASSERT_NE(list_, nullptr);
        // Ann and Bob have modes 1 and 2, the two that trade places on the way to the library, so
        // a missing mapping shows in the recorded bytes.
        const FaxRecipient a = Recipient(u"0301", u"Ann", 1);
        const FaxRecipient b = Recipient(u"0302", u"Bob", 2);
        const FaxRecipient both[2] = {a, b};
        ASSERT_TRUE(ReplaceFaxRecipients(list_, both, 2));
        devmode_ = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        // GPTR gives zeroed memory, so the printer data starts out blank.
        printer_data_ = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
        // Matches the two recipients above, so a later value other than 2 means that the exchange
        // wrote the item.
        ASSERT_TRUE(settings::WriteItemNumber(380, devmode_, printer_data_, 2));
        call_.library = kLibrary;
        call_.file = kBook;
        call_.help = u"C:\\Help\\kvfax.chm";
        call_.user_key = u"Software\\Kelv\\KV-F100\\User\\Telsend\\AddressBook";
        call_.language = 1033;
        // 0x13 is 0x01 | 0x02 | 0x10, what AddressBookFeatureFlags gives for card kind 1 with
        // mode2_allowed.
        call_.flags = 0x13;
        call_.limit = 50;
        record_ = root() + "/book-record.bin";
    }
    void TearDown() override {
        (void)FreeFaxSendList(list_);
        settings::FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        RootTest::TearDown();
    }
    AddressBookOutcome Run(const std::string& answer) {
        // Lives until the outcome has been computed, so the variables are set for the whole call
        // and gone when Run returns.
        Script script(answer, record_);
        return ShowAddressBook(call_, list_, devmode_, printer_data_);
    }
    LONG Count() {
        // Starts at -1, so a failed read cannot pass for a real count.
        LONG n = -1;
        EXPECT_TRUE(settings::ReadItemNumber(380, devmode_, printer_data_, &n));
        return n;
    }
    FaxSendListRecord* list_ = nullptr;
    settings::DriverDevmode* devmode_ = nullptr;
    settings::PrinterData* printer_data_ = nullptr;
    AddressBookCall call_;
    std::string record_;
};

TEST(AddressBookLayout, FlagsAndLimitsFollowTheCardKind) {
    struct Row {
        int card;
        bool sip, mode2, s4113, cap64;
        uint32_t model_limit;
        uint32_t flags;
        BOOL limit_ok;
        uint32_t limit;
    };
    // The third row is card kind 2 alone: 0x0C | 0x10 = 0x1C. The fourth adds 0x40, while
    // setting_4113 repeats the 0x08 already in 0x0C, giving 0x5C; its model limit of 0 is refused.
    // The last row has card kind 3, yet sip_fax makes the model's 10000 count.
    const Row rows[] = {
        {0, false, false, false, false, 0, 0x10, TRUE, 50},
        {1, false, true, false, false, 0, 0x13, TRUE, 50},
        {2, false, false, false, false, 200, 0x1C, TRUE, 200},
        {2, false, false, true, true, 0, 0x5C, FALSE, 0},
        {3, false, false, false, false, 0, 0x00, TRUE, 50},
        {3, true, true, false, false, 10000, 0x2D, TRUE, 10000},
    };
    for (const Row& r : rows) {
        FaxRuleContext c;
        c.card_kind = r.card;
        c.sip_fax = r.sip;
        c.mode2_allowed = r.mode2;
        c.setting_4113 = r.s4113;
        c.model_limit = r.model_limit;
        EXPECT_EQ(AddressBookFeatureFlags(c, r.cap64), r.flags) << r.card;
        uint32_t limit = 0;
        EXPECT_EQ(AddressBookLimit(c, &limit), r.limit_ok) << r.card;
        // A refused limit writes nothing, so the value is compared only after a success.
        if (r.limit_ok) {
            EXPECT_EQ(limit, r.limit) << r.card;
        }
    }
}

TEST(AddressBookLayout, DialRecordAndEntryBytes) {
    FaxRuleContext c;
    // Two different bytes in one number show the byte order: 0x0102 must arrive as 02 01 00 00.
    c.prefix.item4111 = 0x0102;
    Set(c.prefix.prefixA, u"9");
    c.prefix.flagA = 1;
    Set(c.prefix.prefixB, u"81");
    c.prefix.flagB = 0x0203;
    c.prefix.flagNoPrefix = 4;
    const DialOptionRecord d = MakeDialOptionRecord(c);
    // The number takes bytes 0 to 3, the texts six bytes each from 4 and 12, and the flags two
    // bytes each at 10, 18 and 20.
    const BYTE dial[22] = {0x02, 0x01, 0, 0, '9', 0, 0, 0, 0, 0, 1, 0, '8', '1', 0, 0, 0, 0, 0x03, 0x02, 4, 0};
    EXPECT_EQ(std::memcmp(&d, dial, 22), 0);

    FaxRecipient r = Recipient(u"0301", u"Ann", 1);
    r.LinePrefix = 2;
    Set(r.Company, u"Kelv");
    r.BoxKind = 1;
    r.BoxNumber = 0x0105;
    Set(r.BoxPassword, u"1234");
    AddressBookEntry e{};
    ASSERT_TRUE(RecipientToEntry(r, &e));
    // Starts as zeros and receives only the fields set above, so the comparison also proves that
    // unused fields and the bytes behind each text are 0.
    std::vector<BYTE> want(378, 0);
    std::memcpy(&want[2], "0301", 4);
    want[131] = 2;
    std::memcpy(&want[133], "Ann", 3);
    std::memcpy(&want[174], "Kelv", 4);
    want[257] = 2;  // mode 1 reaches the library as 2
    want[259] = 1;
    want[261] = 0x05;
    want[262] = 0x01;
    std::memcpy(&want[263], "1234", 4);
    EXPECT_EQ(std::memcmp(&e, want.data(), 378), 0);
    FaxRecipient back{};
    ASSERT_TRUE(EntryToRecipient(e, &back));
    // The whole structure must survive the round trip. That works because both Set and TakeAnsi
    // clear a text field before filling it, and because the mode mapping undoes itself.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    // The first value past the mapping table; it has to be refused, not used as an index.
    r.CommMode = 3;
    EXPECT_FALSE(RecipientToEntry(r, &e));
    // A name longer than its ANSI field is cut at a character's end, ended inside it.
    FaxRecipient long_name = Recipient(u"1", std::u16string(40, u'n'));
    ASSERT_TRUE(RecipientToEntry(long_name, &e));
    // Forty characters and a terminator take 41 bytes, the distance from the name at 133 to the
    // company at 174, so nothing is lost.
    EXPECT_EQ(std::string(e.Name), std::string(40, 'n'));
}

TEST(AddressBookLayout, PathsLongerThanTheirFieldsAreRefused) {
    BYTE block[kAddressBookBlockBytes];
    ASSERT_TRUE(FillAddressBookBlock(u"a.csv", u"", u"k", 0x0409, block));
    // 0x0409 lies low byte first behind the three paths: 3 × 261 = 783.
    EXPECT_EQ(block[783], 0x09);
    EXPECT_EQ(block[784], 0x04);
    // With its terminator a path of 260 characters fills a 261-byte field exactly; one character
    // more leaves no room for the zero.
    const std::u16string fits(260, u'p');
    const std::u16string too_long(261, u'p');
    EXPECT_TRUE(FillAddressBookBlock(fits.c_str(), u"", u"", 0, block));
    // The long path is tried in each of the three places, since one refused path must fail the
    // whole block.
    EXPECT_FALSE(FillAddressBookBlock(too_long.c_str(), u"", u"", 0, block));
    EXPECT_FALSE(FillAddressBookBlock(u"", too_long.c_str(), u"", 0, block));
    EXPECT_FALSE(FillAddressBookBlock(u"", u"", too_long.c_str(), 0, block));
}

TEST_F(AddressBookTest, TheLibraryReceivesTheBlockFlagsDialRecordAndEntries) {
    call_.dial.LineKind = 7;
    // An answer of -1 changes nothing in the list, so this test looks only at what the library was
    // given.
    const AddressBookOutcome out = Run("-1");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, -1);
    const std::string got = kelv::testing::ReadWholeFile(record_);
    // The record holds the arguments one after another: block 787, flags 4, dial record 22, limit
    // 4, count 4, then two entries of 378. The offsets used below follow from that: flags at 787,
    // dial at 791, limit at 813, count at 817, entries from 821.
    ASSERT_EQ(got.size(), 787u + 4 + 22 + 4 + 4 + 2 * 378);
    std::string block(787, '\0');
    block.replace(0, 17, "C:\\Books\\team.csv");
    block.replace(261, 17, "C:\\Help\\kvfax.chm");
    const std::string key = "Software\\Kelv\\KV-F100\\User\\Telsend\\AddressBook";
    block.replace(522, key.size(), key);
    block.replace(783, 4, std::string("\x09\x04\x00\x00", 4));
    EXPECT_EQ(got.substr(0, 787), block);
    EXPECT_EQ(got.substr(787, 4), std::string("\x13\x00\x00\x00", 4));
    EXPECT_EQ(got.substr(791, 4), std::string("\x07\x00\x00\x00", 4));
    // 0x32 is the limit of 50, not the two entries actually filled; those are the count behind it.
    EXPECT_EQ(got.substr(813, 4), std::string("\x32\x00\x00\x00", 4));
    EXPECT_EQ(got.substr(817, 4), std::string("\x02\x00\x00\x00", 4));
    // Ann (mode 1 → 2), then Bob (mode 2 → 1).
    EXPECT_EQ(got.substr(821 + 2, 5), std::string("0301\0", 5));
    EXPECT_EQ(got.substr(821 + 133, 4), std::string("Ann\0", 4));
    EXPECT_EQ(got.substr(821 + 257, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(got.substr(821 + 378 + 133, 4), std::string("Bob\0", 4));
    EXPECT_EQ(got.substr(821 + 378 + 257, 2), std::string("\x01\x00", 2));
}

TEST_F(AddressBookTest, EachResultAndEachBrokenAnswer) {
    // The book: a fax number in mode 2 (the library's 1), a relay entry, an IP fax.
    WriteHostFile(kBookHost,
                  "0,0401,1,\"Kelv, Sales\",Kelv,1,0,0,,0,0,,,\r\n"
                  "0,0402,0,Relay,,0,2,0,,5,1,\"12,34\",,\r\n"
                  "2,192.168.1.9,0,Ip,,0,0,0,,0,0,,,\r\n");
    const std::vector<std::u16string> before = {u"0301", u"0302"};
    const std::vector<std::u16string> book = {u"0401", u"0402", u"192.168.1.9"};
    struct Row {
        const char* answer;
        BOOL ok;
        UINT message;
        bool replaced;
    };
    // In the last three rows the driver itself turns the answer down. They end like result 1, with
    // ok TRUE and message 5007. Only the unknown result 7 gives FALSE.
    const Row rows[] = {
        {"list", TRUE, 0, true},          {"-1", TRUE, 0, false},         {"1", TRUE, 5007, false},
        {"3", TRUE, 5008, false},         {"7", FALSE, 5016, false},      {"toomany", TRUE, 5007, false},
        {"unterminated", TRUE, 5007, false}, {"badmode", TRUE, 5007, false},
    };
    for (const Row& r : rows) {
        const FaxRecipient a = Recipient(u"0301", u"Ann", 1);
        const FaxRecipient b = Recipient(u"0302", u"Bob", 2);
        const FaxRecipient both[2] = {a, b};
        // The list and the item are set again for each row, because the "list" row replaces both
        // and would spoil the comparison for those after it.
        ASSERT_TRUE(ReplaceFaxRecipients(list_, both, 2));
        ASSERT_TRUE(settings::WriteItemNumber(380, devmode_, printer_data_, 2));
        const AddressBookOutcome out = Run(r.answer);
        EXPECT_EQ(out.ok, r.ok) << r.answer;
        EXPECT_EQ(out.message, r.message) << r.answer;
        EXPECT_EQ(out.replaced, r.replaced) << r.answer;
        EXPECT_EQ(Numbers(list_), r.replaced ? book : before) << r.answer;
        // Item 380 must move together with the list: 3 after the book was taken, 2 whenever the
        // list was kept.
        EXPECT_EQ(Count(), r.replaced ? 3 : 2) << r.answer;
    }
    // The taken-back list: order, mode mapped back, texts.
    ASSERT_TRUE(Run("list").replaced);
    const auto* first = static_cast<const FaxRecipient*>(PtrListAt(list_->Recipients, 0));
    // The book's 1 is the library's numbering; taken back it becomes mode 2.
    EXPECT_EQ(first->CommMode, 2);
    EXPECT_EQ(std::u16string(first->Name), u"Kelv, Sales");
    const auto* relay = static_cast<const FaxRecipient*>(PtrListAt(list_->Recipients, 1));
    EXPECT_EQ(std::u16string(relay->RelayNumbers), u"12,34");
}

TEST_F(AddressBookTest, ABookTheRulesRefuseOrAnEmptyBook) {
    // A relay list the rule refuses: the whole answer is turned down.
    WriteHostFile(kBookHost, "0,0401,0,A,,0,0,0,,0,0,,,\r\n0,0402,0,Relay,,0,2,0,,5,1,123,,\r\n");
    // The book's first entry is not to blame, yet it must not appear in the list: one refused
    // entry drops the whole answer.
    AddressBookOutcome out = Run("list");
    EXPECT_EQ(out.message, 5007u);
    EXPECT_EQ(Numbers(list_), (std::vector<std::u16string>{u"0301", u"0302"}));
    EXPECT_EQ(Count(), 2);
    // An empty book empties the list and sets the count to 0.
    WriteHostFile(kBookHost, "");
    // Zero entries are a new list, unlike the answer -1, which keeps the old one. The count went
    // in as 2, so the library must have set it to 0.
    out = Run("list");
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(out.replaced);
    EXPECT_TRUE(Numbers(list_).empty());
    EXPECT_EQ(Count(), 0);
}

TEST_F(AddressBookTest, NoLibraryOrAPathTooLongCallsNothing) {
    call_.library = u"C:\\Lib\\missing.dll";
    AddressBookOutcome out = Run("list");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, kMsgAddressBookNotLoaded);
    call_.library = kLibrary;
    // 303 characters do not fit the block's path field, so ShowAddressBook returns before it tries
    // to load anything. The library is put back to the double first, so a call would leave a
    // record.
    call_.file = u"C:\\" + std::u16string(300, u'p');
    out = Run("list");
    EXPECT_FALSE(out.ok);
    // Covers both runs: neither the missing library nor the long path may have reached the double.
    EXPECT_TRUE(kelv::testing::ReadWholeFile(record_).empty());
    EXPECT_EQ(Numbers(list_).size(), 2u);
}

TEST_F(AddressBookTest, RecentFilesKeepTenAndEndAtAWrongValue) {
    const WCHAR key[] = u"Software\\KelvTest\\Telsend\\AddressBookFiles";
    std::vector<std::u16string> items;
    // Eleven items and the new file compete for ten places: the new file comes first, then items 0
    // to 8, while items 9 and 10 drop out.
    for (int i = 0; i < 11; ++i) items.push_back(u"C:\\Books\\" + U16(std::to_string(i)) + u".csv");
    ASSERT_TRUE(SaveRecentBookFiles(key, u"C:\\Books\\new.csv", items));
    std::vector<std::u16string> back = ReadRecentBookFiles(key);
    ASSERT_EQ(back.size(), 10u);
    EXPECT_EQ(back[0], u"C:\\Books\\new.csv");
    EXPECT_EQ(back[9], items[8]);
    // The current file among the items (any case): the items alone.
    ASSERT_TRUE(SaveRecentBookFiles(key, u"c:\\books\\1.CSV", {items[0], items[1]}));
    EXPECT_EQ(ReadRecentBookFiles(key), (std::vector<std::u16string>{items[0], items[1]}));
    // A value of another type ends the list.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, key, &k), ERROR_SUCCESS);
    const DWORD n = 1;
    // Overwrites the second value with a number. The first is still a text, so reading gives one
    // file and stops there.
    ASSERT_EQ(RegSetValueExW(k, u"ADDRESSBOOK_FILENAME2", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(ReadRecentBookFiles(key).size(), 1u);
}


// The sample model as the fax test model changes it: the library as UI string 10,
// registry bases ending in '\', capability 64 and a recipient limit of 100.
class AddressBookModelTest : public FaxPrinterTest {
  protected:
    std::string ModelSource() override {
        std::string yaml = kelv::testing::ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
        // Each edit replaces the first place where its text occurs in the YAML source, so that
        // text must match the sample model character for character.
        const std::pair<std::string, std::string> edits[] = {
            {"\"UI 10\"", "\"kelvfaxbookdouble\""},
            {"\\\\KV-C5500\\\\User\"", "\\\\KV-F100\\\\User\\\\\""},
            {"39: [0x00000083, 0x00000000]", "39: [0x00000083, 0x00000001]"},
            {"25: 0x0001", "25: 100"}};
        for (const auto& [from, to] : edits) {
            const size_t at = yaml.find(from);
            // If the sample model changes, the failure names the text that was not found, instead
            // of showing up only as a wrong value in the test below.
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) yaml.replace(at, from.size(), to);
        }
        return yaml;
    }
    void SetUp() override {
        FaxPrinterTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for before going on.
        if (HasFatalFailure()) return;
        // PrepareAddressBook reads the subkey and the language from the resource module and fails
        // without it.
        LoadResourceModule();
    }
    void TearDown() override {
        FreeResourceModule();
        FaxPrinterTest::TearDown();
    }
};

TEST_F(AddressBookModelTest, TheCallIsPreparedFromTheModelAndTheSettings) {
    FaxRuleContext rules;
    ASSERT_TRUE(FillFaxRuleContext(d_, p_, context_->main, 2, &rules));
    EXPECT_EQ(rules.model_limit, 100u);
    settings::ModelCapabilities caps{};
    ASSERT_TRUE(settings::GetCapabilityWords(context_->main, &caps));
    AddressBookCall call;
    // The file setting is given with its leading colon, which must be gone from `call.file` below.
    ASSERT_TRUE(PrepareAddressBook(context_->main, &caps, rules, u":C:\\Books\\team.csv", u"C:\\h.chm", &call));
    WCHAR folder[MAX_PATH] = {};
    ASSERT_TRUE(settings::GetModuleDirectory(folder, sizeof folder));
    // The expected path is built from the same folder call, so the test does not depend on where
    // it runs.
    EXPECT_EQ(call.library, std::u16string(folder) + u"kelvfaxbookdouble.dll");
    EXPECT_EQ(call.file, u"C:\\Books\\team.csv");
    EXPECT_EQ(call.user_key, u"Software\\Kelv\\KV-F100\\User\\Telsend\\AddressBook");
    HKEY key = nullptr;
    // Opening does not create a key, so success here shows that PrepareAddressBook did.
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, call.user_key.c_str(), &key), ERROR_SUCCESS);
    if (key != nullptr) RegCloseKey(key);
    EXPECT_EQ(call.language, 1033u);
    EXPECT_EQ(call.limit, 100u);
    // The mask 0x4C is 0x0C | 0x40; the other flags depend on settings this test does not fix, so
    // they are left out.
    EXPECT_EQ(call.flags & 0x4C, 0x4Cu);  // card kind 2 and capability 64
    // Card kind 0 takes 50 whatever the model says.
    rules.card_kind = 0;
    // The model limit in `rules` is still 100, so the 50 can come only from the changed card kind.
    // The call also replaces the earlier contents of `call`.
    ASSERT_TRUE(PrepareAddressBook(context_->main, &caps, rules, u"", u"", &call));
    EXPECT_EQ(call.limit, 50u);
}

}  // namespace
}  // namespace kelv::ui
