// The device tables (user paper slots, trays, custom option names, device-reported
// settings) and the web-page button's routine, which has no device query to ask yet.
#include "ui/device_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework_test_support.h"
#include "framework/page_records.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/services/trace_log.h"

namespace kelv::ui {
namespace {

// Checks that both lookups agree on which rows exist and on the id arithmetic. In the rows listed,
// the width setting is 5888 + row, the length 5908 + row and the name 5928 + row. Paper ids have a
// gap: rows 1 and 5 give 261 + row, rows 6 and 20 give 281 + row, so row 5 is 266 and row 6 is
// 287.
TEST(DeviceTables, UserPaperRows) {
    int32_t row = 0;
    // Row 0 with no output asked for is the count question, and the answer comes back through the
    // row argument itself.
    ASSERT_TRUE(GetUserPaperEntry(&row, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(row, 20);
    struct Case {
        int32_t row;
        bool ok;
        uint16_t paper_id;
        settings::DDMID width, length, name;
    } cases[] = {
        {1, true, 262, 5889, 5909, 5929},   {5, true, 266, 5893, 5913, 5933},
        {6, true, 287, 5894, 5914, 5934},   {20, true, 301, 5908, 5928, 5948},
        {21, false, 0, 0, 0, 0},            {-1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        UserPaperRow definition{};
        ASSERT_EQ(GetUserPaperRow(c.row, &definition) != FALSE, c.ok);
        uint16_t paper_id = 0;
        // The row is passed by address and can be written, as the count question above shows, so
        // the call gets a copy of the const case.
        int32_t r = c.row;
        EXPECT_EQ(GetUserPaperEntry(&r, nullptr, &paper_id, nullptr, nullptr, nullptr, 0) != FALSE, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(paper_id, c.paper_id);
        EXPECT_EQ(definition.width, c.width);
        EXPECT_EQ(definition.length, c.length);
        EXPECT_EQ(definition.name, c.name);
    }
    // Row 0 with an output is not the count question.
    uint16_t paper_id = 0;
    // The count question left 20 here, a valid row, so without this reset the call below would be
    // expected to succeed.
    row = 0;
    EXPECT_FALSE(GetUserPaperEntry(&row, nullptr, &paper_id, nullptr, nullptr, nullptr, 0));
}

// Stores a width, a length and a name in the settings of row 8, then reads them back through
// GetUserPaperEntry. The reader is handed the printer data and no devmode, so the three values
// have to land in the printer data.
TEST(DeviceTables, UserPaperEntryReadsTheSlotAndBoundsTheName) {
    auto printer_data = std::make_unique<settings::PrinterData>();
    auto devmode = std::make_unique<settings::DriverDevmode>();
    const uint16_t width = 2100;
    const uint16_t length = 2970;
    // 5896 is the width setting of row 8 (5888 + 8); 5916 and 5936 below are its length and name.
    // The uint64_t braces pass the number by value, while the string further down goes in as a
    // const void pointer.
    ASSERT_EQ(settings::SetItemValueDirect(devmode.get(), printer_data.get(), 5896, settings::kTypeUInt16, 2, uint64_t{width}),
              settings::kItemDone);
    ASSERT_EQ(settings::SetItemValueDirect(devmode.get(), printer_data.get(), 5916, settings::kTypeUInt16, 2,
                                           uint64_t{length}),
              settings::kItemDone);
    const std::u16string label = u"Envelope wide";
    // The size is in bytes and includes the terminator: 13 characters give 2 * 13 + 2 = 28.
    ASSERT_EQ(settings::SetItemValueDirect(devmode.get(), printer_data.get(), 5936, settings::kTypeString,
                                           static_cast<LONG>(2 * label.size() + 2),
                                           static_cast<const void*>(label.c_str())),
              settings::kItemDone);
    int32_t row = 8;
    uint16_t paper_id = 0, w = 0, l = 0;
    WCHAR name[40] = {};
    ASSERT_TRUE(GetUserPaperEntry(&row, printer_data.get(), &paper_id, &w, &l, name, 40));
    EXPECT_EQ(paper_id, 289);
    EXPECT_EQ(w, 2100);
    EXPECT_EQ(l, 2970);
    EXPECT_EQ(std::u16string(name), label);
    // A short buffer gets the start of the name, terminated.
    WCHAR short_name[6];
    // The filler makes a missing terminator visible, since the buffer would otherwise hold
    // whatever was there before. A capacity of 6 counts characters, terminator included, which
    // leaves five for the name.
    std::fill(std::begin(short_name), std::end(short_name), u'#');
    ASSERT_TRUE(GetUserPaperEntry(&row, printer_data.get(), nullptr, nullptr, nullptr, short_name, 6));
    EXPECT_EQ(std::u16string(short_name), u"Envel");
}

// Covers two lookups from a paper source or media value to setting ids. Both report an unknown
// value by returning FALSE, and the id outputs are then not looked at.
TEST(DeviceTables, TraySettingsAndCustomNames) {
    // The first three of a tray's six settings, as the tray map lists them.
    struct Tray {
        uint16_t code;
        // The three ids of a tray lie 15 apart, as in 6148, 6163, 6178 for code 257. A first id of
        // 0 doubles as the expectation that the lookup fails.
        settings::DDMID ids[3];  // {0}: not a tray
    } trays[] = {{257, {6148, 6163, 6178}}, {277, {6224, 6239, 6254}}, {4, {0, 0, 0}}, {0, {0, 0, 0}}};
    for (const Tray& t : trays) {
        SCOPED_TRACE(t.code);
        settings::DDMID first = 0, second = 0, third = 0;
        ASSERT_EQ(GetTraySettingIds(t.code, &first, &second, &third) != FALSE, t.ids[0] != 0);
        if (t.ids[0] == 0) continue;
        EXPECT_EQ(first, t.ids[0]);
        EXPECT_EQ(second, t.ids[1]);
        EXPECT_EQ(third, t.ids[2]);
    }

    // The cases sit on both sides of the limits of the two tables. Table 0 takes 13 to 17 and
    // gives 6388 + value, table 1 takes 11 to 15 and gives 6400 + value; tables 2 and -1 do not
    // exist.
    struct Case {
        int table;
        uint16_t value;
        settings::DDMID id;  // 0: not in the table
    } cases[] = {
        {0, 12, 0},    {0, 13, 6401}, {0, 17, 6405}, {0, 18, 0},    {1, 10, 0},
        {1, 11, 6411}, {1, 15, 6415}, {1, 16, 0},    {2, 13, 0},    {-1, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.table << "/" << c.value);
        settings::DDMID id = 0;
        EXPECT_EQ(GetCustomNameSettingId(c.table, c.value, &id) != FALSE, c.id != 0);
        if (c.id != 0) {
            EXPECT_EQ(id, c.id);
        }
    }
    settings::DDMID id = 0;
    // 14 is in both tables, so the two wrappers must differ: the first answers from table 0 (6388
    // + 14 = 6402), the second from table 1 (6400 + 14 = 6414).
    ASSERT_TRUE(GetFirstCustomNameSettingId(14, &id));
    EXPECT_EQ(id, 6402);
    ASSERT_TRUE(GetSecondCustomNameSettingId(14, &id));
    EXPECT_EQ(id, 6414);
}

// One matching id anywhere in the list is enough, as 4096 followed by 4097 shows. The other lists
// probe the edges of the accepted ranges: 6189 is found and 6190 is not, 6219 is not and 6220 is.
// A change to the setting numbers moves these edges.
TEST(DeviceTables, DeviceOptionSettings) {
    struct Case {
        std::vector<uint16_t> ids;
        bool found;
    } cases[] = {
        {{4096}, false},       {{4096, 4097}, true},  {{4371}, true},  {{4372, 6144}, false},
        {{6145}, true},        {{6189}, true},        {{6190}, false}, {{6219, 6265}, false},
        {{6220}, true},        {{6264}, true},        {{6294}, false}, {{6324}, true},
        {{6325, 6400}, false}, {{6401}, true},        {{6420}, true},  {{6421}, false},
        {{}, false},
    };
    for (Case& c : cases) {
        // The label is taken before the terminator is added, or it would read 0 for every case.
        // The empty list needs the guard because back() on an empty vector is undefined.
        SCOPED_TRACE(c.ids.empty() ? 0 : c.ids.back());
        // The function gets a bare pointer and no length, so the list must carry its own closing
        // 0; the empty case becomes a list holding just that 0.
        c.ids.push_back(0);
        EXPECT_EQ(ListHasDeviceOptionSetting(c.ids.data()) != FALSE, c.found);
    }
    // The list ends at its first 0.
    const uint16_t stopped[] = {8, 0, 4100};
    EXPECT_FALSE(ListHasDeviceOptionSetting(stopped));
    EXPECT_FALSE(ListHasDeviceOptionSetting(nullptr));
}

// An address is a bare host: a dotted IPv4 address, a host name or an IPv6 address without
// brackets. Text that would add a path, a query or a user name to a link is refused, as are empty
// labels and labels with a hyphen at either end. The 64 letters are one more than the 63 that DNS
// allows in a label.
TEST(DeviceTables, WebPageAddresses) {
    struct Case {
        std::u16string text;
        bool ok;
    } cases[] = {
        {u"192.0.2.7", true},         {u"printer-3.example.org", true}, {u"fe80::1", true},
        {u"", false},                 {u"evil/path", false},            {u"a b", false},
        {u"host?x=1", false},         {u"user@host", false},            {u"-host", false},
        {u"host-", false},            {u"a..b", false},                 {u"[::1]", false},
        {std::u16string(64, u'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(IsWebPageAddress(c.text), c.ok);
    }
}

// Media names: a plain entry matches only the whole text; a user-named one its name
// followed by a name in parentheses, or its name alone when the rule allows it.
TEST(TrayMapping, MatchesMediaTexts) {
    // The third member marks a user-named entry. Order matters here: "Custom 1" comes before
    // "Custom 1x", so the text "Custom 1x" meets the shorter, user-named entry first and has to
    // get past it to reach code 2.
    const std::vector<NamedValue> table = {
        {1, u"Plain", false}, {13, u"Custom 1", true}, {14, u"Custom 2", true}, {2, u"Custom 1x", false}};
    struct Case {
        std::u16string text;
        bool name_alone;
        bool matched;
        uint16_t code;
        std::u16string name;
    } cases[] = {
        {u"Plain", false, true, 1, u""},
        {u"Plain paper", false, false, 0, u""},
        {u"Custom 1(My paper)", false, true, 13, u"My paper"},
        {u"Custom 1(a(b)c)", false, true, 13, u"a(b)c"},
        {u"Custom 1()", false, true, 13, u""},
        {u"Custom 1(open", false, false, 0, u""},   // no closing parenthesis ends the search
        {u"Custom 1", false, false, 0, u""},        // the name alone ends the search
        {u"Custom 1", true, true, 13, u""},
        {u"Custom 1x", false, true, 2, u""},        // passed over by the user-named entry
        {u"Custom 2(Card)", false, true, 14, u"Card"},
        {u"", false, false, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        uint16_t code = 0;
        std::u16string name;
        // The name runs from the parenthesis after the entry's text to the closing one at the end,
        // so "Custom 1(a(b)c)" gives "a(b)c" with the inner pair kept. Empty parentheses still
        // match, with an empty name.
        ASSERT_EQ(MatchTrayText(c.text, table, c.name_alone, &code, &name) != FALSE, c.matched);
        if (!c.matched) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(name, c.name);
    }
}

// Conditions of tray maps on the option values read: combinator 1 joins, 2 offers
// alternatives, 3 and 4 end a group.
TEST(TrayMapping, EvaluatesConditions) {
    // The option values the conditions are tested against, as item, type, length and value. 0xFFFF
    // as a signed 16-bit value is -1, which lets the cases tell signed from unsigned comparison.
    const SettingValue options[] = {{4359, settings::kTypeByte, 1, 2}, {4364, settings::kTypeUInt16, 2, 3},
                                    {5121, settings::kTypeInt16, 2, 0xFFFF}};
    auto condition = [](uint16_t item, uint8_t op, uint16_t type, uint32_t value, uint8_t combinator) {
        settings::ModelCondition c;
        c.test.item = item;
        c.test.code = op;
        c.test.value.type = type;
        c.test.value.length = type == settings::kTypeByte ? 1 : 2;
        c.test.value.owned = true;
        // The value is laid out low byte first; a byte-typed condition has length 1, so its second
        // byte does not count.
        c.test.value.block = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        c.combinator = combinator;
        return c;
    };
    // Shorthand for "option 4359 equals v". That option is 2 above, so byte_is(2, ...) is true and
    // any other value false.
    const auto byte_is = [&](uint32_t v, uint8_t comb) { return condition(4359, 1, settings::kTypeByte, v, comb); };
    // The result is more than yes or no: -1 when a condition cannot be evaluated, 0 when no group
    // holds, positive when one does. Callers should not compare with 1, since a true condition
    // carrying combinator 2 expects 2. In the ordered tests the condition's value is the left
    // operand: 0 against the option's -1 is greater, so operator 3 holds and operator 5 does not.
    struct Case {
        const char* name;
        std::vector<settings::ModelCondition> conditions;
        int result;
    } cases[] = {
        {"empty", {}, 1},
        {"false with 1 then true with 4 does not hold", {byte_is(1, 1), condition(4364, 1, 3, 3, 4)}, 0},
        {"false with 2 then true with 4 holds", {byte_is(1, 2), condition(4364, 1, 3, 3, 4)}, 1},
        {"true with 2 passes its alternative", {byte_is(2, 2), byte_is(9, 1), byte_is(2, 4)}, 2},
        {"a group fails, the next holds", {byte_is(1, 4), byte_is(2, 4)}, 1},
        {"greater, signed", {condition(5121, 3, settings::kTypeInt16, 0, 4)}, 1},  // 0 > -1
        {"less, signed", {condition(5121, 5, settings::kTypeInt16, 0, 4)}, 0},
        {"no option value", {condition(4000, 1, settings::kTypeByte, 1, 4)}, -1},
        {"type differs", {condition(4359, 1, settings::kTypeUInt16, 2, 4)}, -1},
        {"operator unknown", {condition(4359, 9, settings::kTypeByte, 2, 4)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EvaluateTrayConditions(c.conditions, options, 3), c.result);
    }
    // With no options at all, the item cannot be found, which gives the same -1 as an item missing
    // from the list.
    EXPECT_EQ(EvaluateTrayConditions({byte_is(2, 4)}, nullptr, 0), -1);
}

class WebPageTest : public testing::ResourceStringsTest {
  protected:
    // Trace settings, output capture and recorded shell executes outlive a single test, so they
    // are put back here before the base fixture tears down its own part.
    void TearDown() override {
        settings::ResetTraceState();
        kelv::testhooks::CaptureDebugOutput(false);
        (void)kelv::testhooks::TakeShellExecutes();
        testing::ResourceStringsTest::TearDown();
    }
};

// Without the sheet's model the address cannot be asked of the printer: the button
// answers FALSE, says why in the trace and opens nothing.
TEST_F(WebPageTest, AnswersFalseWithATraceLineWithoutTheDeviceQuery) {
    InstallStrings({{1, u"x"}});
    WriteHostFile("c/kelvtest/kelv.cfg", "[LOG]\r\nLog=0x80000001\r\n");
    // The settings are read from the file just written, so the reload has to follow it; otherwise
    // the trace line expected below would not be produced.
    ASSERT_TRUE(settings::ReloadTraceSettings());
    kelv::testhooks::CaptureDebugOutput(true);
    (void)kelv::testhooks::TakeShellExecutes();

    SheetState sheet;
    SettingsSnapshot source;
    ASSERT_TRUE(InitSettingsSnapshot(&source));
    PageRecord* page = CreatePageRecord(nullptr, &sheet, &source, nullptr);
    ASSERT_NE(page, nullptr);
    HWND window = kelv::testhooks::CreateHeadlessWindow(true);
    // Without a page record there is nothing to read.
    EXPECT_FALSE(OpenDeviceWebPage(window));
    // Taking the output also empties it, so the count of one line further down belongs to the
    // second call alone.
    EXPECT_TRUE(kelv::testhooks::TakeDebugOutput().empty());

    // The routine finds its page record through this window slot, which is why the call above,
    // made before it was set, had nothing to read.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    const std::u16string address = u"192.0.2.7";
    // Stores a well-formed address, one that IsWebPageAddress accepts, to show that a stored
    // address alone does not make the button open a page. The size is 2 * 9 + 2 = 20 bytes.
    ASSERT_EQ(settings::SetItemValueDirect(page->current.devmode, page->current.printer_data, 8213,
                                           settings::kTypeString, static_cast<LONG>(2 * address.size() + 2),
                                           static_cast<const void*>(address.c_str())),
              settings::kItemDone);
    EXPECT_FALSE(OpenDeviceWebPage(window));
    const auto lines = kelv::testhooks::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"OpenDeviceWebPage: the printer's address cannot be asked"), std::u16string::npos);
    EXPECT_TRUE(kelv::testhooks::TakeShellExecutes().empty());

    // The slot is cleared before the window goes, so nothing handled during destruction can reach
    // the page through it. The page is then freed before the snapshot it was created from.
    SetWindowLongPtrW(window, DWLP_USER, 0);
    DestroyWindow(window);
    EXPECT_TRUE(FreePageRecord(&page));
    FreeSettingsSnapshot(&source);
}

}  // namespace
}  // namespace kelv::ui
