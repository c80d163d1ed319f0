// Tab 1's templates against its window tables: every control of a table is in its
// window's template with its kind's class, in table order, inside the margins, over no
// other control (a group box holds its members); labels the framework writes are empty,
// every other text is a kelvrs string; the template-only controls the pages rely on are
// there, and the passcode fields use the password style.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "document_tab1.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/push_buttons.h"
#include "testing/kelvrs_templates.h"
#include "testing/root_fixture.h"
#include "ui/settings_preview.h"
#include "user/dialog_template.h"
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
bool IsRadio(const DialogItem& item) {
    return IsClass(item, 0x80) && (ButtonStyle(item) == BS_AUTORADIOBUTTON || ButtonStyle(item) == BS_RADIOBUTTON);
}

bool HasKindClass(const DialogItem& item, const ControlDescriptor& d) {
    switch (d.kind) {
        case kKindComboBox: return IsClass(item, 0x85);
        case kKindListBox: return IsClass(item, 0x83);
        case kKindEditField: return IsClass(item, 0x81);
        case kKindRadioButton: return IsRadio(item);
        case kKindPushButton:
            return IsClass(item, 0x80) && (ButtonStyle(item) == BS_PUSHBUTTON || ButtonStyle(item) == BS_DEFPUSHBUTTON);
        case kKindCheckBox: return IsClass(item, 0x80) && ButtonStyle(item) == BS_AUTOCHECKBOX;
        case kKindUpDown: return IsNamed(item, u"msctls_updown32");
        case kKindStaticText: return IsClass(item, 0x82) && (item.style & 0x1F) <= SS_RIGHT;
        case kKindIcon: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_ICON;
        case 14: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_OWNERDRAW;
        // A unit pair of the group kind is a pair of radio buttons.
        case kKindGroupBox: return IsGroupBox(item) || (d.handler == UnitRadioHandler && IsRadio(item));
        default: return true;
    }
}

class Tab1TemplatesTest : public kelv::testing::KelvrsTemplatesTest {
  protected:
    void SetUp() override {
        KelvrsTemplatesTest::SetUp();
        AddStrings(1, 0x10000);
    }
    const DialogItem* Find(const DialogTemplate& dialog, int32_t id) {
        for (const DialogItem& item : dialog.items)
            if (static_cast<int32_t>(item.id) == id) return &item;
        return nullptr;
    }
};

TEST_F(Tab1TemplatesTest, EveryTemplateKeepsItsTableAndTheLayoutRules) {
    ASSERT_EQ(Tab1Windows().size(), 10u);
    for (const Tab1Window& window : Tab1Windows()) {
        SCOPED_TRACE("template " + std::to_string(window.template_id));
        DialogTemplate dialog;
        ASSERT_TRUE(Load(window.template_id, &dialog));
        EXPECT_EQ(dialog.face, u"MS Shell Dlg");
        EXPECT_EQ(dialog.point_size, 8);
        EXPECT_EQ(dialog.cx, 252);
        if ((dialog.style & WS_CHILD) != 0) {
            // The paper tab is taller: its settings preview takes 133 x 84 DLU under the lists.
            EXPECT_EQ(dialog.cy, window.template_id == 4701 ? 262 : 218);
        }
        EXPECT_TRUE(strings_.contains(dialog.title)) << "caption";
        const ControlTable* table = window.table;
        std::set<int32_t> labels;
        int last_index = -1;
        for (uint16_t c = 0; c < table->count; ++c) {
            const ControlDescriptor& d = table->controls[c];
            if (d.label_id != kNoId) labels.insert(d.label_id);
            ExpectMnemonic(d.mnemonic_id);
            if (d.control_id == kNoId) continue;
            // The settings preview is made at run time over its placeholder.
            const int32_t place = d.control_id == kPreviewControl ? kPreviewPlaceholder : d.control_id;
            int index = -1;
            for (size_t i = 0; i < dialog.items.size(); ++i)
                if (static_cast<int32_t>(dialog.items[i].id) == place) index = static_cast<int>(i);
            if (d.control_id == 1092 || d.control_id == 1090) {  // common buttons: anywhere
                EXPECT_GE(index, 0) << "button " << d.control_id;
                continue;
            }
            ASSERT_GE(index, 0) << "control " << d.control_id << " missing";
            EXPECT_TRUE(HasKindClass(dialog.items[static_cast<size_t>(index)], d))
                << "control " << d.control_id << " is not of kind " << d.kind << "'s class";
            EXPECT_GT(index, last_index) << "control " << d.control_id << " out of table order";
            last_index = index;
        }
        ExpectLayoutRules(dialog, kMargin, labels);
    }
}

// Controls without descriptors that the pages show, hide or write by id.
TEST_F(Tab1TemplatesTest, TemplateOnlyControlsAndPasscodeFields) {
    const struct {
        uint16_t template_id;
        std::vector<int32_t> ids;
    } rows[] = {
        {2770, {2771, 2772, 2781, 2784}},
        {2440, {1668, 1678, 1683, 1688}},
        {533, {1555, 1546}},
        {3340, {1555}},
        {3377, {1555}},
        {3400, {1555}},
        {4701, {3835, 3833}},
    };
    for (const auto& row : rows) {
        DialogTemplate dialog;
        ASSERT_TRUE(Load(row.template_id, &dialog)) << row.template_id;
        for (int32_t id : row.ids) EXPECT_NE(Find(dialog, id), nullptr) << row.template_id << ": " << id;
    }
    for (const auto& [template_id, field] : {std::pair<uint16_t, int32_t>{533, 1550}, {3400, 1558}}) {
        DialogTemplate dialog;
        ASSERT_TRUE(Load(template_id, &dialog));
        const DialogItem* item = Find(dialog, field);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->style & ES_PASSWORD, 0u) << field << " shows its passcode";
    }
}

}  // namespace
}  // namespace kelv::ui
