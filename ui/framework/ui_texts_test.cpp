// Texts of the user interface: resource messages, bounded appends, parenthesised parts,
// help paths, measure decimals and edge values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui_utilities.h"
#include "framework_test_support.h"
#include "win/commctrl.h"
#include "win/registry.h"

namespace kelv::ui {
namespace {

// Gives the tests a small set of string resources. InstallStrings puts a new set in place of the
// old one, so a test that installs its own no longer has strings 10 to 14.
class UiTextsTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        InstallStrings({{10, u"%1s has %2d"}, {11, u"Caption"}, {12, u"Body"}, {13, u"%1d"}, {14, u"<%1s>"}});
    }
};

// The buffer comes from FormatResourceString and the caller frees it with GlobalFree. A capacity
// of 0 sets no limit of the caller's own here.
TEST_F(UiTextsTest, FormattedTextsMustFitTheirCapacity) {
    WCHAR* text = nullptr;
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 0, 10, u"Tray", 4));
    EXPECT_EQ(std::u16string(text), u"Tray has 4");
    GlobalFree(text);
    // Capacity 10: an expansion of 9 characters fails, one of 8 succeeds.
    EXPECT_FALSE(FormatResourceString(nullptr, &text, 10, 14, u"1234567"));
    // Before the call the pointer still held the buffer just freed. A failing call must set it to
    // null, or a caller that frees it anyway would free that buffer twice.
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 10, 14, u"123456"));
    EXPECT_EQ(std::u16string(text), u"<123456>");
    GlobalFree(text);
    EXPECT_FALSE(FormatResourceString(nullptr, &text, 0, 99, 1));  // no such string
    // The smallest 32-bit number is the longest one in print, 11 characters with its sign.
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 0, 13, INT32_MIN));
    GlobalFree(text);
}

// The placeholders as resource texts write them; a text that asks for an argument its
// caller does not give, or for a number where a text is given, is not shown at all.
TEST_F(UiTextsTest, PlaceholdersTakeTheArgumentTheyName) {
    InstallStrings({{20, u"The %1 must have %2 %3."},
                    {21, u"at most %2d and %5d characters"},
                    {22, u"%s is %d%%"},
                    {23, u"%1s needs %2d"},
                    {24, u"%3s"},
                    {25, u"100% sure, %0 and %x stay"}});
    const struct {
        UINT id;
        std::vector<ResourceArgument> args;
        const char16_t* shown;  // nullptr: refused
    } rows[] = {
        {20, {u"box password", 4, u"digits"}, u"The box password must have 4 digits."},
        {21, {1, 127, 127, 63, 8}, u"at most 127 and 8 characters"},
        {22, {u"Toner", 40}, u"Toner is 40%"},
        {23, {u"Name", -2}, u"Name needs -2"},
        {23, {3, 4}, nullptr},          // a number for a text
        {23, {u"Name", u"2"}, nullptr},  // a text for a number
        {24, {u"a", u"b"}, nullptr},     // a missing third argument
        {25, {}, u"100% sure, %0 and %x stay"},
        {23, {nullptr, 1}, u" needs 1"},  // a missing title shows as nothing
    };
    // A refused text must leave the pointer null, and there is nothing to free then. In the other
    // rows the buffer belongs to the test.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        WCHAR* text = nullptr;
        const BOOL made = FormatResourceStringArgs(nullptr, &text, 0, r.id, r.args.data(), r.args.size());
        if (r.shown == nullptr) {
            EXPECT_FALSE(made);
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(std::u16string(text), r.shown);
        GlobalFree(text);
    }
}

TEST_F(UiTextsTest, MessageBoxesTakeTheirTextsFromTheModule) {
    // One answer is enough, since the two calls that fail must not open a box.
    kelv::testhooks::ScriptMessageBoxAnswers({IDOK});
    EXPECT_EQ(ShowMessageBox(nullptr, 11, nullptr, MB_OK, 12, nullptr), IDOK);
    EXPECT_EQ(ShowMessageBox(nullptr, 99, nullptr, MB_OK, 12, nullptr), -1);  // no caption string
    // An id of -3 makes the call use the text passed beside it. The caption has one, the body has
    // null, so the box is refused.
    EXPECT_EQ(ShowMessageBox(nullptr, -3, u"Given", MB_OK, -3, nullptr), -1);  // no text
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    // Only the first call got as far as a box; the others returned -1 without one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Caption");
    EXPECT_EQ(boxes[0].text, u"Body");
    // Clears the script so that no answer is left for a later test.
    kelv::testhooks::ScriptMessageBoxAnswers({});
}

TEST(UiTexts, BoundedCopies) {
    WCHAR buffer[8] = u"abc";
    // The capacity covers the whole buffer, with the text already there and the terminator: 3
    // characters stand, 4 more fit, and "hij" is dropped.
    AppendTextBounded(buffer, u"defghij", 8);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    AppendTextBounded(buffer, u"x", 8);  // full: nothing added
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    // No terminator lies within the capacity, so there is no place to append at. The buffer must
    // stay untouched, and nothing may be read or written past it.
    WCHAR unterminated[4] = {u'a', u'b', u'c', u'd'};
    AppendTextBounded(unterminated, u"x", 4);
    EXPECT_EQ(unterminated[3], u'd');

    // The part runs from the first opening to the last closing mark, which is why "a(b)c)" gives
    // "b)c". An empty part is still a success; a mark that is missing or in the wrong order is
    // not. "210 x 297" has 9 characters and needs a capacity of 10 for the terminator.
    const struct {
        const char16_t* text;
        size_t capacity;
        BOOL ok;
        const char16_t* out;
    } rows[] = {
        {u"A4 (210 x 297)", 16, TRUE, u"210 x 297"},
        {u"a(b)c)", 16, TRUE, u"b)c"},
        {u"x()", 16, TRUE, u""},
        {u"(", 16, FALSE, nullptr},
        {u"ab", 16, FALSE, nullptr},
        {u")(", 16, FALSE, nullptr},
        {u"A4 (210 x 297)", 9, FALSE, nullptr},  // does not fit its buffer
        {u"A4 (210 x 297)", 10, TRUE, u"210 x 297"},
    };
    for (const auto& r : rows) {
        WCHAR out[16] = {};
        size_t length = 0;
        EXPECT_EQ(ExtractParenthesized(out, r.capacity, &length, r.text, u'(', u')'), r.ok)
            << kelv::testing::U8(r.text);
        if (r.ok) {
            EXPECT_EQ(std::u16string(out), r.out);
        }
    }
    // A path without a backslash is its own file name.
    EXPECT_EQ(std::u16string(GetFileNamePart(u"C:\\drv\\kv.chm")), u"kv.chm");
    EXPECT_EQ(std::u16string(GetFileNamePart(u"kv.chm")), u"kv.chm");

    WCHAR help[kHelpPathChars] = u"old";
    // With its terminator a text of 260 characters needs 261 units and is refused whole, not cut,
    // so the old path stays. One of 259 just fits.
    EXPECT_FALSE(CopyHelpPath(help, std::u16string(260, u'h').c_str()));
    EXPECT_EQ(std::u16string(help), u"old");
    ASSERT_TRUE(CopyHelpPath(help, std::u16string(259, u'h').c_str()));
    EXPECT_EQ(std::u16string(help).size(), 259u);
}

TEST(UiTexts, MeasureDecimalsAndEdges) {
    // Items 460 and 268 are asked in both units, and unit 1 gives one decimal more than unit 0.
    // Item 8 is not a known measure.
    const struct {
        settings::DDMID item;
        int unit;
        BOOL known;
        int decimals;
    } rows[] = {{460, 1, TRUE, 2}, {460, 0, TRUE, 1}, {1827, 1, TRUE, 2}, {268, 1, TRUE, 1},
                {268, 0, TRUE, 0}, {324, 0, TRUE, 0}, {8, 1, FALSE, 0}};
    for (const auto& r : rows) {
        // Starts at -1 so that a known item whose decimals are never written fails. For an unknown
        // item the value is not looked at.
        int decimals = -1;
        EXPECT_EQ(GetMeasureDecimals(r.item, r.unit, &decimals), r.known) << r.item;
        if (r.known) {
            EXPECT_EQ(decimals, r.decimals) << r.item;
        }
    }
    EdgeValues edges{{1, 2, 3, 4}};
    // An index below 4 picks one edge and takes the value at the same position, here the third,
    // 30. The other zeros are ignored, so edge 0 keeps its 1.
    ASSERT_TRUE(SetEdgeValues(&edges, 2, 0, 0, 30, 0));
    EXPECT_EQ(edges.edge[2], 30);
    EXPECT_EQ(edges.edge[0], 1);
    // Index 4 means all four edges at once, for setting and for getting.
    ASSERT_TRUE(SetEdgeValues(&edges, 4, 5, 6, 7, 8));
    LONG a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(GetEdgeValues(&edges, 4, &a, &b, &c, &d));
    EXPECT_EQ((std::vector<LONG>{a, b, c, d}), (std::vector<LONG>{5, 6, 7, 8}));
    // One inch is 25.4 mm, so 100 becomes 254.
    EXPECT_EQ(InchToMetricUnits(100), 254);
}

}  // namespace
}  // namespace kelv::ui

namespace kelv::ui {
namespace {

TEST_F(UiTextsTest, DeviceFontNamesAsShown) {
    // Device names and shown names pair up two ids apart: "KM" is string 732 and is shown as
    // string 734. String 735 serves when no device name matches.
    InstallStrings({{731, u"KS"}, {732, u"KM"}, {733, u"Kelv Sans"}, {734, u"Kelv Mincho"}, {735, u"Default"}});
    HINSTANCE module = settings::GetResourceModule();
    struct Case {
        const char16_t* device;
        const char16_t* display;
        const char16_t* shown;
    };
    // The order of choice is the display name, then the matching device name, then the default. A
    // display name that is too long is cut, not refused.
    const Case cases[] = {
        {u"KS", u"Own Name", u"Own Name"},  // a display name of its own wins
        {u"KS", nullptr, u"Kelv Sans"},
        {u"KM", u"", u"Kelv Mincho"},  // an empty display name is none
        {u"KX", nullptr, u"Default"},
        {u"ks", nullptr, u"Default"},  // names compare exactly
        {nullptr, nullptr, u"Default"},
        // 40 characters: 31 and the terminator fit.
        {u"KS", u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        WCHAR out[kDeviceFontNameChars];
        EXPECT_TRUE(MapDeviceFontName(module, out, c.device, c.display));
        EXPECT_EQ(std::u16string(out), std::u16string(c.shown));
    }
    // Without string 735 a device name that matches nothing has no text to fall back on. The call
    // then fails and leaves an empty text rather than an unset buffer.
    InstallStrings({{731, u"KS"}, {733, u"Kelv Sans"}});
    WCHAR out[kDeviceFontNameChars];
    EXPECT_FALSE(MapDeviceFontName(settings::GetResourceModule(), out, u"KX", nullptr));  // no string 735
    EXPECT_EQ(out[0], 0);
}

// The length is multiplied by the screen's dpi and divided by 96: 10 at 144 dpi gives 15, and 7 at
// 120 dpi gives 8.75, cut to 8. Negative lengths scale alike, -10 to -15. Without a device
// context, or before version 6.0, the length comes back unchanged.
TEST_F(UiTextsTest, LengthsScaleWithTheScreenFromWindowsVistaOn) {
    struct Case {
        DWORD major, minor;
        int dpi;
        int n, axis;
        bool with_dc;
        int scaled;
    };
    const Case cases[] = {
        {10, 0, 144, 10, LOGPIXELSX, true, 15},
        {10, 0, 120, 7, LOGPIXELSY, true, 8},  // 8.75 truncated
        {6, 0, 144, -10, LOGPIXELSY, true, -15},
        {10, 0, 96, 33, LOGPIXELSX, true, 33},
        {5, 1, 144, 10, LOGPIXELSX, true, 10},  // before Windows Vista: unchanged
        {10, 0, 144, 10, LOGPIXELSX, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Version and dpi must be in place before the cached state is reset and ScaleForDpi asks
        // for them.
        kelv::testhooks::SetOsVersion(c.major, c.minor, 1000, VER_PLATFORM_WIN32_NT);
        kelv::testhooks::SetScreenDpi(c.dpi);
        settings::ResetModuleState();  // the version test is cached
        HDC dc = c.with_dc ? GetDC(nullptr) : nullptr;
        EXPECT_EQ(ScaleForDpi(dc, c.n, c.axis), c.scaled);
        if (dc != nullptr) ReleaseDC(nullptr, dc);
    }
    // Version and dpi are global to the test process, so ordinary values are put back and the
    // cache is emptied again for later tests.
    kelv::testhooks::SetScreenDpi(96);
    kelv::testhooks::SetOsVersion(10, 0, 19045, VER_PLATFORM_WIN32_NT);
    settings::ResetModuleState();
}

// The probe has to write to find out whether it may, so the test looks for its value afterwards
// and expects it to be gone.
TEST_F(UiTextsTest, TheMachineRegistryProbeLeavesNothingBehind) {
    EXPECT_TRUE(CanWriteMachineRegistry());
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"WriteCheck", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                               &size),
              ERROR_FILE_NOT_FOUND);
}

struct IconCall {
    uint16_t setting;
    int32_t control;
};
// The callback is a plain function without a parameter for test data, so its calls and its answer
// pass through globals. Each case has to set both anew.
std::vector<IconCall> g_icon_calls;
int g_icon_answer = 0;

// Stands in for a control's icon choice: it notes what it was asked and returns the answer set by
// the case.
int IconOf(MessageRecord*, uint16_t setting, int32_t control_id, int32_t* icon_id) {
    g_icon_calls.push_back({setting, control_id});
    *icon_id = 77;  // no such icon in the module: nothing is set
    return g_icon_answer;
}

// The callback should be asked when the page becomes active and on a refresh, and not for other
// messages. Its own answer, 0 or 1, does not change the result of UpdateIconFromSetting, which is
// 0 in all cases here.
TEST_F(UiTextsTest, IconsFollowTheShownSettingOnActivationAndRefresh) {
    HWND window = kelv::testhooks::CreateHeadlessWindow(true);
    const uint32_t bound[] = {270};
    const ControlDescriptor icon{1205, 1, bound, 9, nullptr, nullptr, kNoId, kNoId, nullptr};
    MessageRecord record{};
    record.window = window;
    NMHDR activation{window, 0, static_cast<UINT>(PSN_SETACTIVE)};
    NMHDR apply{window, 0, static_cast<UINT>(PSN_APPLY)};
    struct Case {
        UINT message;
        LPARAM lparam;
        int answer;
        size_t calls;
    };
    // A notification with a null lparam has no header to read, so it must be passed over without
    // asking the callback.
    const Case cases[] = {
        {WM_NOTIFY, reinterpret_cast<LPARAM>(&activation), 0, 1},
        {kUmRefresh, 0, 1, 1},
        {WM_NOTIFY, reinterpret_cast<LPARAM>(&apply), 0, 0},
        {WM_NOTIFY, 0, 0, 0},
        {WM_COMMAND, 1205, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_icon_calls.clear();
        g_icon_answer = c.answer;
        EXPECT_EQ(UpdateIconFromSetting(&record, c.message, 0, c.lparam, &icon, IconOf), 0);
        ASSERT_EQ(g_icon_calls.size(), c.calls);
        // No control state here: the shown setting reads as 0.
        if (c.calls == 1) {
            // The control id comes from the descriptor, not from the message, which carries none
            // on a refresh.
            EXPECT_EQ(g_icon_calls[0].control, 1205);
        }
    }
    // A control without a callback is accepted and simply does nothing.
    EXPECT_EQ(UpdateIconFromSetting(&record, kUmRefresh, 0, 0, &icon, nullptr), 0);
    g_icon_calls.clear();
    DestroyWindow(window);
}

}  // namespace
}  // namespace kelv::ui
