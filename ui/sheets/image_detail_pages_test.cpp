// Tabs 2 and 4 without a sheet: every template against its table (the layout rules of
// the sample sheet's templates, with hidden layout cells allowed over the control that
// paints them), the colour sample's cells, the detail fields' states, and the profile
// paths and files a page accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "image_detail_pages.h"
#include "page_settings.h"
#include "settings/items/driver_devmode.h"
#include "platform/testhooks.h"
#include "testing/kelvrs_templates.h"
#include "testing/root_fixture.h"
#include "user/dialog_template.h"
#include "win/commctrl.h"
#include "win/windows.h"

namespace kelv::ui {
namespace {

using platform::user::DialogItem;
using platform::user::DialogTemplate;

constexpr int kMargin = 7;
using kelv::testing::ButtonStyle;
using kelv::testing::IsClass;
using kelv::testing::IsGroupBox;
using kelv::testing::IsNamed;
using kelv::testing::RectOf;
using Rect = kelv::testing::TemplateRect;
bool IsHidden(const DialogItem& item) {
    return (item.style & WS_VISIBLE) == 0;
}

bool HasKindClass(const DialogItem& item, uint16_t kind) {
    switch (kind) {
        case 1: return IsClass(item, 0x85);
        case 2: return IsClass(item, 0x83);
        case 4: return IsClass(item, 0x81);
        case 5: return IsClass(item, 0x80) && ButtonStyle(item) == BS_AUTORADIOBUTTON;
        case 6: return IsClass(item, 0x80) && (ButtonStyle(item) == BS_PUSHBUTTON || ButtonStyle(item) == BS_DEFPUSHBUTTON);
        case 7: return IsClass(item, 0x80) && ButtonStyle(item) == BS_AUTOCHECKBOX;
        case 9: return IsNamed(item, u"msctls_updown32");
        case 10:
        case 11: return IsClass(item, 0x82) && (item.style & 0x1F) <= SS_RIGHT;
        case 12: return IsNamed(item, u"msctls_trackbar32");
        case 3:
        case 14: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_OWNERDRAW;
        case 15: return IsGroupBox(item);
        default: return true;
    }
}

class ImageDetailTemplatesTest : public kelv::testing::KelvrsTemplatesTest {
  protected:
    void SetUp() override {
        KelvrsTemplatesTest::SetUp();
        AddStrings(61100, 61200);  // the templates' own texts
    }
};

TEST_F(ImageDetailTemplatesTest, EveryTemplateKeepsItsTableAndTheLayoutRules) {
    uint32_t count = 0;
    const PageTemplate* templates = ImageDetailTemplates(&count);
    ASSERT_EQ(count, 8u);
    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t id = templates[t].template_id;
        SCOPED_TRACE("template " + std::to_string(id));
        DialogTemplate dialog;
        ASSERT_TRUE(Load(id, &dialog));
        EXPECT_EQ(dialog.face, u"MS Shell Dlg");
        EXPECT_EQ(dialog.point_size, 8);
        EXPECT_EQ(dialog.cx, 252);
        if ((dialog.style & WS_CHILD) != 0) {
            EXPECT_EQ(dialog.cy, 218);
        }
        EXPECT_TRUE(strings_.contains(dialog.title)) << "caption";
        const ControlTable* table = templates[t].table;
        std::set<int32_t> labels;
        int last_index = -1;
        for (uint16_t c = 0; c < table->count; ++c) {
            const ControlDescriptor& d = table->controls[c];
            if (d.label_id != kNoId) labels.insert(d.label_id);
            ExpectMnemonic(d.mnemonic_id);
            int index = -1;
            for (size_t i = 0; i < dialog.items.size(); ++i)
                if (static_cast<int32_t>(dialog.items[i].id) == d.control_id) index = static_cast<int>(i);
            ASSERT_GE(index, 0) << "control " << d.control_id << " missing";
            EXPECT_TRUE(HasKindClass(dialog.items[static_cast<size_t>(index)], d.kind))
                << "control " << d.control_id << " is not of kind " << d.kind << "'s class";
            EXPECT_GT(index, last_index) << "control " << d.control_id << " out of table order";
            last_index = index;
        }
        // A hidden cell only marks a place in the control that paints it.
        ExpectLayoutRules(dialog, kMargin, labels, false, [](const DialogItem& item, const Rect& r, const DialogItem& other, const Rect& o) {
            return (IsHidden(item) && o.Holds(r)) || (IsHidden(other) && r.Holds(o));
        });
    }
}

// The template-only controls each window's rules name.
TEST_F(ImageDetailTemplatesTest, TemplateOnlyControlsArePresent) {
    const struct {
        uint16_t template_id;
        std::set<uint16_t> ids;
    } rows[] = {
        {504, {1185, 3302, 3305, 3309, 3314, 3316}},
        {3820, {3828}},
        {505, {1575}},
        {537, {3561}},
        {869, {1068, 1315}},
        {512, {1236, 1237, 1238, 1239, 1240, 1241, 1242, 1243, 1244, 1245, 1246, 1247, 1248, 1249, 1250, 1251, 1252,
               1253, 1254, 1255, 1256}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("template " + std::to_string(row.template_id));
        DialogTemplate dialog;
        ASSERT_TRUE(Load(row.template_id, &dialog));
        std::set<uint16_t> found;
        for (const DialogItem& item : dialog.items)
            if (row.ids.contains(static_cast<uint16_t>(item.id))) found.insert(static_cast<uint16_t>(item.id));
        EXPECT_EQ(found, row.ids);
    }
    DialogTemplate detail;
    ASSERT_TRUE(Load(504, &detail));
    for (const DialogItem& item : detail.items)
        if (item.id == 3303) {
            EXPECT_EQ(item.style & CBS_OWNERDRAWFIXED, static_cast<DWORD>(CBS_OWNERDRAWFIXED));
        }
}

INT_PTR CALLBACK PlainPage(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The colour sample (bitmap 373, drawn at the control's origin) fills control 1282 where
// it is shown, the image adjustment page and the monochrome tab, as the dialog manager
// places it: neither cut nor leaving room beside it.
TEST_F(ImageDetailTemplatesTest, ColourSampleFillsItsControls) {
    const INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HBITMAP sample = LoadBitmapW(module_, MAKEINTRESOURCEW(373));
    ASSERT_NE(sample, nullptr);
    BITMAP bitmap{};
    ASSERT_EQ(GetObjectW(sample, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    DeleteObject(sample);
    HWND parent =
        CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    for (const uint16_t id : {uint16_t{506}, uint16_t{537}}) {
        SCOPED_TRACE("template " + std::to_string(id));
        HWND page = CreateDialogParamW(module_, MAKEINTRESOURCEW(id), parent, PlainPage, 0);
        ASSERT_NE(page, nullptr);
        RECT r{};
        ASSERT_TRUE(GetClientRect(GetDlgItem(page, 1282), &r));
        EXPECT_EQ(r.right, bitmap.bmWidth);
        EXPECT_EQ(r.bottom, bitmap.bmHeight);
        DestroyWindow(page);
    }
    DestroyWindow(parent);
}

// Cells of a row for a component and a stored level: filled from level -3 up to the
// level, white above it; a value of 0 or only the top bit fills nothing.
TEST(ColourSampleCells, FillUpToTheStoredLevel) {
    constexpr COLORREF W = 0xFFFFFF;
    const struct {
        int component, row;
        uint32_t value;
        COLORREF cells[7];
    } rows[] = {
        {1, 0, 0x08, {0xF9F9A4, 0xF9F9A4, 0xF9F9A4, 0xF9F9A4, W, W, W}},  // level 0
        {1, 0, 0x01, {0xF9F9A4, W, W, W, W, W, W}},                        // level -3
        {1, 0, 0x40, {0xF9F9A4, 0xF9F9A4, 0xF9F9A4, 0xF9F9A4, 0xF9F9A4, 0xF9F9A4, 0xF9F9A4}},
        {1, 0, 0x80, {W, W, W, W, W, W, W}},  // level +4
        {1, 0, 0x00, {W, W, W, W, W, W, W}},  // -4
        {0, 1, 0x0400, {0x464646, 0x464646, 0x464646, W, W, W, W}},  // row 1, level -1
        {2, 2, 0x200000, {0xCD1ECD, 0xCD1ECD, 0xCD1ECD, 0xCD1ECD, 0xCD1ECD, 0xCD1ECD, W}},
        {3, 0, 0x02, {0xA4F9F9, 0xA4F9F9, W, W, W, W, W}},
        {3, 1, 0x02, {W, W, W, W, W, W, W}},  // another row's byte
        {4, 0, 0x08, {W, W, W, W, W, W, W}},  // no such component
    };
    for (const auto& row : rows) {
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(ColourSampleCell(row.component, row.row, k, row.value), row.cells[k])
                << "component " << row.component << " row " << row.row << " value " << row.value << " cell " << k;
    }
}

// Fields 3315 (setting 475) and 3317 (setting 477) by the value and state of setting 474.
TEST(DetailValueFields, FollowTheBindingMargin) {
    const struct {
        int value;
        uint16_t state;
        uint16_t first, second;
    } rows[] = {
        {0, 0, 6, 6}, {0, 15, 6, 6}, {1, 15, 6, 1}, {1, 0, 6, 0}, {2, 15, 1, 6},
        {2, 1, 0, 6}, {3, 15, 6, 6}, {3, 0, 0, 0},  {7, 0, 0, 0},
    };
    for (const auto& row : rows) {
        uint16_t first = 99, second = 99;
        DetailValueStates(row.value, row.state, &first, &second);
        EXPECT_EQ(first, row.first) << row.value << "/" << row.state;
        EXPECT_EQ(second, row.second) << row.value << "/" << row.state;
    }
}

// Paths from a DEVMODE: only whole absolute drive paths of a plain file name.
TEST(ProfilePaths, OnlyAbsoluteDrivePathsOfPlainFiles) {
    const std::u16string long_name = u"C:\\" + std::u16string(125, u'a');  // 128 bytes
    const std::u16string too_long = long_name + u"b";
    const struct {
        std::u16string path;
        bool usable;
    } rows[] = {
        {u"C:\\Colour\\sRGB.icm", true},
        {u"d:\\p.icc", true},
        {long_name, true},
        {too_long, false},
        {u"", false},
        {u"sRGB.icm", false},
        {u"\\Colour\\sRGB.icm", false},
        {u"\\\\server\\share\\sRGB.icm", false},
        {u"C:sRGB.icm", false},
        {u"C:\\Colour\\..\\Windows\\x.icm", false},
        {u"C:\\Colour\\.\\x.icm", false},
        {u"C:\\Colour\\", false},
        {u"C:\\Colour\\\\x.icm", false},
        {u"C:\\Colour/x.icm", false},
        {u"C:\\Colour\\x.icm:stream", false},
        {u"C:\\Colour\\x?.icm", false},
        {u"1:\\x.icm", false},
        {u"C:\\Colour\\\u4E2D.icm", false},  // no exact ANSI form
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsUsableProfilePath(row.path.c_str(), 128) != FALSE, row.usable) << testing::U8(row.path);
    EXPECT_FALSE(IsUsableProfilePath(nullptr, 128));
}

// A chosen or stored profile file: accepted by its header, else the message that says why.
class ProfileFilesTest : public testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        CopyBuildFile("kelvrs.xrs", "c/Windows/System32");
        module_ = LoadLibraryExW(u"C:\\Windows\\System32\\kelvrs.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
        (void)kelv::testhooks::TakeMessageBoxes();
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeMessageBoxes();
        if (module_ != nullptr) FreeLibrary(module_);
        RootTest::TearDown();
    }
    static std::string Header(const char* device_class, const char* space, const char* signature) {
        std::string bytes(200, '\0');
        bytes.replace(12, 4, device_class);
        bytes.replace(16, 4, space);
        bytes.replace(20, 4, "XYZ ");
        bytes.replace(36, 4, signature);
        return bytes;
    }
    std::u16string Text(UINT id) {
        WCHAR text[256] = {};
        LoadStringW(module_, id, text, 256);
        return text;
    }
    HMODULE module_ = nullptr;
};

TEST_F(ProfileFilesTest, HeaderDecidesAndEachRefusalSaysWhy) {
    WriteHostFile("c/Colour/good.icm", Header("mntr", "RGB ", "acsp"));
    WriteHostFile("c/Colour/scanner.icm", Header("scnr", "RGB ", "nicc"));
    WriteHostFile("c/Colour/printer.icm", Header("prtr", "CMYK", "acsp"));
    WriteHostFile("c/Colour/unsigned.icm", Header("mntr", "RGB ", "xxxx"));
    WriteHostFile("c/Colour/short.icm", std::string(40, 'x'));
    const std::u16string missing = Text(381) + u"\ngone.icm";
    const struct {
        std::u16string path;
        int32_t accepted;
        std::u16string message;  // empty: no box
    } rows[] = {
        {u"C:\\Colour\\good.icm", 1, u""},
        {u"C:\\Colour\\scanner.icm", 1, u""},
        {u"C:\\Colour\\printer.icm", 0, Text(388)},
        {u"C:\\Colour\\unsigned.icm", 0, Text(388)},
        {u"C:\\Colour\\short.icm", 0, Text(388)},
        {u"C:\\Colour\\gone.icm", 0, missing},
        {u"C:\\Colour\\..\\Colour\\gone.icm", 0, missing},  // never opened
        {u"C:\\" + std::u16string(130, u'p') + u".icm", 0, Text(380)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::U8(row.path));
        EXPECT_EQ(ProfileFileCheck(nullptr, module_, row.path.c_str()), row.accepted);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        if (row.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, row.message);
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        }
    }
    // Checking opened the file for reading only: it is still there, unchanged.
    EXPECT_EQ(ReadHostFile("c/Colour/good.icm"), Header("mntr", "RGB ", "acsp"));
}

// A profile path field from a DEVMODE is read within its 258 bytes whatever it holds,
// and a path that does not fit is refused whole.
TEST(ProfilePathFields, ReadWithinTheFieldAndNeverCut) {
    auto devmode = std::make_unique<settings::DriverDevmode>();
    std::memset(devmode.get(), 0, sizeof(settings::DriverDevmode));
    MessageRecord record{};
    record.devmode = devmode.get();
    WORD type = 0;
    LONG size = 0;
    char16_t* field = nullptr;
    ASSERT_EQ(settings::GetItemValue(1832, devmode.get(), nullptr, &type, &size, &field), settings::kItemDone);
    ASSERT_NE(field, nullptr);
    // 129 units and no terminator: the whole field, and nothing after it, is read.
    const std::u16string unterminated = u"C:\\Colour\\" + std::u16string(119, u'p');
    std::memcpy(field, unterminated.data(), 258);
    field[129] = u'X';  // the next field's first unit
    WCHAR text[300] = {};
    ASSERT_TRUE(pages::ReadText(&record, 1832, text, std::size(text)));
    EXPECT_EQ(std::u16string(text), unterminated);
    EXPECT_FALSE(IsUsableProfilePath(text, 128));  // 129 bytes
    // A buffer smaller than the field gets what fits, ended.
    WCHAR small[8] = {};
    ASSERT_TRUE(pages::ReadText(&record, 1832, small, std::size(small)));
    EXPECT_EQ(std::u16string(small), u"C:\\Colo");

    // Writing: 128 units and the end fit; 129 units are refused and the field stays.
    const std::u16string fits = u"C:\\" + std::u16string(125, u'a');
    EXPECT_TRUE(pages::WriteText(&record, 1832, fits.c_str(), 258));
    ASSERT_TRUE(pages::ReadText(&record, 1832, text, std::size(text)));
    EXPECT_EQ(std::u16string(text), fits);
    EXPECT_FALSE(pages::WriteText(&record, 1832, (fits + u"b").c_str(), 258));
    ASSERT_TRUE(pages::ReadText(&record, 1832, text, std::size(text)));
    EXPECT_EQ(std::u16string(text), fits);
    EXPECT_TRUE(pages::WriteText(&record, 1832, u"", 258));
    ASSERT_TRUE(pages::ReadText(&record, 1832, text, std::size(text)));
    EXPECT_EQ(std::u16string(text), u"");
}

}  // namespace
}  // namespace kelv::ui
