// The device sheet's templates against its window tables, by the rules of
// resources/LAYOUT.md: every control of a table is in its window's template with its
// kind's class, in table order, inside the margins, over no other control (a group box
// holds its members); labels the framework writes are empty, every other text is a
// kelvrs string; passcode fields never show their text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device_pages.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/list_controls.h"
#include "sheet_pages.h"
#include "testing/kelvrs_templates.h"
#include "testing/root_fixture.h"
#include "user/dialog_template.h"
#include "win/windows.h"

namespace kelv::ui {
namespace {

using platform::user::DialogItem;
using platform::user::DialogTemplate;

using kelv::testing::ButtonStyle;
using kelv::testing::IsClass;
using kelv::testing::IsGroupBox;
using kelv::testing::IsNamed;
using kelv::testing::RectOf;
using Rect = kelv::testing::TemplateRect;

bool HasKindClass(const DialogItem& item, uint16_t kind) {
    const uint32_t button = item.style & 0xF;
    switch (kind) {
        case kKindComboBox: return IsClass(item, 0x85);
        // A list kind: a list box, or the combo box the font dialog's substitutes drop down in.
        case kKindListBox: return IsClass(item, 0x83) || IsClass(item, 0x85);
        case kKindEditField: return IsClass(item, 0x81);
        case kKindRadioButton: return IsClass(item, 0x80) && button == BS_AUTORADIOBUTTON;
        case kKindPushButton: return IsClass(item, 0x80) && (button == BS_PUSHBUTTON || button == BS_DEFPUSHBUTTON);
        case kKindCheckBox: return IsClass(item, 0x80) && button == BS_AUTOCHECKBOX;
        case kKindUpDown: return !item.window_class.is_ordinal && item.window_class.text == u"msctls_updown32";
        case kKindStaticText:
        case kKindFileNameText: return IsClass(item, 0x82) && (item.style & 0x1F) <= SS_RIGHT;
        case 3:  // custom painted
        case 14: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_OWNERDRAW;
        case kKindScrollBar: return IsClass(item, 0x84);
        case kKindTrackbar: return !item.window_class.is_ordinal && item.window_class.text == u"msctls_trackbar32";
        case kKindIcon: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_ICON;
        case kKindGroupBox: return IsGroupBox(item);
        default: return false;  // a kind without a template form
    }
}

struct Case {
    uint16_t template_id;
    const ControlTable* table;
};
const Case kCases[] = {
    {503, &kOptionsPageTable},     {4702, &kAccountingPageTable}, {4703, &kAccountingShortPageTable},
    {3520, &kAccountDialogTable},  {4800, &kAddressBookTable},    {514, &kCustomPaperTable},
    {513, &kFontSubstitutionTable},
};

class DeviceTemplatesTest : public kelv::testing::KelvrsTemplatesTest {
  protected:
    void SetUp() override {
        KelvrsTemplatesTest::SetUp();
        AddStrings(1, 0x10000);
    }
};

TEST_F(DeviceTemplatesTest, EveryTemplateKeepsItsTableAndTheLayoutRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("template " + std::to_string(c.template_id));
        DialogTemplate dialog;
        ASSERT_TRUE(Load(c.template_id, &dialog));
        EXPECT_EQ(dialog.face, u"MS Shell Dlg");
        EXPECT_EQ(dialog.point_size, 8);
        EXPECT_EQ(dialog.cx, 252);
        if ((dialog.style & WS_CHILD) != 0) {
            EXPECT_EQ(dialog.cy, 218);
        }
        EXPECT_TRUE(strings_.contains(dialog.title)) << "caption";
        std::set<int32_t> labels;
        int last = -1;
        for (uint16_t i = 0; i < c.table->count; ++i) {
            const ControlDescriptor& d = c.table->controls[i];
            if (d.label_id != kNoId && d.label_id != d.control_id) labels.insert(d.label_id);
            if (d.control_id == kNoId || d.control_id == 1013 || d.control_id == 1189) continue;
            int index = -1;
            for (size_t k = 0; k < dialog.items.size(); ++k)
                if (static_cast<int32_t>(dialog.items[k].id) == d.control_id) index = static_cast<int>(k);
            ASSERT_GE(index, 0) << "control " << d.control_id << " missing";
            EXPECT_TRUE(HasKindClass(dialog.items[static_cast<size_t>(index)], d.kind)) << "control " << d.control_id;
            EXPECT_GT(index, last) << "control " << d.control_id << " out of table order";
            last = index;
        }
        ExpectLayoutRules(dialog, 7, labels);
        // Passcodes are never shown: their fields hide what is typed.
        for (const DialogItem& item : dialog.items) {
            if (item.id == 1347 || item.id == 3532) {
                EXPECT_NE(item.style & ES_PASSWORD, 0u) << "control " << item.id;
            }
        }
    }
}

// Every window the device sheet brings has its page row, and the tabs their procedures.
TEST(DevicePages, EveryDeviceWindowHasItsRow) {
    const struct {
        uint32_t window;
        bool tab;
    } rows[] = {{5, true}, {6, true}, {46, true}, {47, false}, {45, false}, {24, false}, {23, false}};
    for (const auto& r : rows) {
        const SheetPage* page = FindSheetPage(r.window);
        ASSERT_NE(page, nullptr) << r.window;
        EXPECT_EQ(page->procedure != nullptr, r.tab) << r.window;
        EXPECT_NE(page->table, nullptr) << r.window;
    }
}

}  // namespace
}  // namespace kelv::ui
