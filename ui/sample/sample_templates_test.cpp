// The sample sheet's and the fax windows' templates against their window tables: every control of a table is in
// its window's template with its kind's class, in table order, inside the margins, over no
// other control (a group box holds its members), and every text is empty where the
// framework writes it and a kelvrs string elsewhere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "sample/sample_sheet.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "testing/kelvrs_templates.h"
#include "testing/root_fixture.h"
#include "ui/settings_preview.h"
#include "user/dialog_template.h"
#include "win/windows.h"

namespace kelv::ui::sample {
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

// Whether the item is of the class (and button or static style) of a control kind.
bool HasKindClass(const DialogItem& item, uint16_t kind) {
    switch (kind) {
    case kKindComboBox: return IsClass(item, 0x85);
    case 2: return IsClass(item, 0x83);
    case kKindEditField: return IsClass(item, 0x81);
    case kKindRadioButton: return IsClass(item, 0x80) && (ButtonStyle(item) == BS_AUTORADIOBUTTON || ButtonStyle(item) == BS_RADIOBUTTON);
    case 6: return IsClass(item, 0x80) && (ButtonStyle(item) == BS_PUSHBUTTON || ButtonStyle(item) == BS_DEFPUSHBUTTON);
    case kKindCheckBox:
        return IsClass(item, 0x80) && (ButtonStyle(item) == BS_AUTOCHECKBOX || ButtonStyle(item) == BS_CHECKBOX ||
                                       ButtonStyle(item) == BS_3STATE || ButtonStyle(item) == BS_AUTO3STATE);
    case kKindScrollBar: return IsClass(item, 0x84);
    case kKindUpDown: return IsNamed(item, u"msctls_updown32");
    case kKindStaticText:
    case kKindFileNameText: return IsClass(item, 0x82) && (item.style & 0x1F) <= SS_RIGHT;
    case kKindTrackbar: return IsNamed(item, u"msctls_trackbar32");
    case kKindIcon: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_ICON;
    case 14:
    case 3: return IsClass(item, 0x82) && (item.style & 0x1F) == SS_OWNERDRAW;
    case kKindGroupBox: return IsGroupBox(item);
    default: return true;  // a control of no kind: its own handler knows it
    }
}

class SampleTemplatesTest : public kelv::testing::KelvrsTemplatesTest {
  protected:
    void SetUp() override {
        KelvrsTemplatesTest::SetUp();
        AddStrings(1, 0x10000);  // every string of the module: the texts a template may show
    }

    void Check(uint16_t id, const ControlTable* table);
};

// One template against its table.
void SampleTemplatesTest::Check(uint16_t id, const ControlTable* table) {
    SCOPED_TRACE("template " + std::to_string(id));
    DialogTemplate dialog;
    ASSERT_TRUE(Load(id, &dialog));
    EXPECT_EQ(dialog.face, u"MS Shell Dlg");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.cx, 252);
    const bool page = (dialog.style & WS_CHILD) != 0;
    if (page) {
        EXPECT_EQ(dialog.cy, 218);
    }
    EXPECT_TRUE(strings_.contains(dialog.title)) << "caption";

    std::set<int32_t> labels;
    int last_index = -1;
    for (uint16_t c = 0; c < table->count; ++c) {
        const ControlDescriptor& d = table->controls[c];
        if (d.label_id != kNoId) labels.insert(d.label_id);
        // The settings preview is made at initialisation over its placeholder.
        if (d.control_id == kNoId || d.control_id == kPreviewControl) continue;
        int index = -1;
        for (size_t i = 0; i < dialog.items.size(); ++i)
            if (static_cast<int32_t>(dialog.items[i].id) == d.control_id) index = static_cast<int>(i);
        ASSERT_GE(index, 0) << "control " << d.control_id << " missing";
        EXPECT_TRUE(HasKindClass(dialog.items[static_cast<size_t>(index)], d.kind))
            << "control " << d.control_id << " is not of kind " << d.kind << "'s class";
        EXPECT_GT(index, last_index) << "control " << d.control_id << " out of table order";
        last_index = index;
    }
    // A control made hidden (a launcher the window presses itself, or one of two
    // controls that take turns in one place) takes no room.
    ExpectLayoutRules(dialog, kMargin, labels, true);
}

TEST_F(SampleTemplatesTest, EveryTemplateKeepsItsTableAndTheLayoutRules) {
    uint32_t count = 0;
    const SampleTemplate* templates = SampleTemplates(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t id = templates[t].template_id;
        EXPECT_GE(id, 60000);
        EXPECT_LE(id, 60099);
        Check(id, templates[t].window->table);
    }
}

// The fax windows' templates against their tables, by the same rules.
TEST_F(SampleTemplatesTest, FaxTemplatesKeepTheirTablesAndTheLayoutRules) {
    const struct {
        uint16_t id;
        const ControlTable* table;
    } windows[] = {{4000, FaxPageTable()},
                   {4400, FaxOptionsTable()},
                   {4423, FaxReducedOptionsTable()},
                   {3880, FaxNoticeTable()},
                   {3909, FaxWaitTable()},
                   {4100, FaxCoverTable()},
                   {4200, FaxFormTable()},
                   {4300, FaxSenderTable()}};
    for (const auto& w : windows) Check(w.id, w.table);
}

// The checks themselves: a rectangle test that a wrong template would fail.
TEST(SampleTemplateRules, OverlapAndHoldingAreStrict) {
    const struct {
        Rect a, b;
        bool overlaps, holds;
    } cases[] = {
        {{7, 7, 87, 15}, {90, 7, 130, 19}, false, false},   // a label and its field side by side
        {{90, 7, 130, 19}, {130, 7, 141, 19}, false, false},  // a field and its up-down touching
        {{7, 49, 245, 89}, {14, 61, 114, 71}, true, true},   // a group box and its radio
        {{90, 7, 245, 19}, {90, 18, 245, 30}, true, false},  // rows one unit too close
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.a.Holds(c.b), c.holds);
    }
}

}  // namespace
}  // namespace kelv::ui::sample
