// Document tab 1 and its layout sub-sheet on an installed sample printer, driven by
// scripts through the spooler's DocumentPropertiesW: each row a script, the settings the
// sheet gives back and the controls' states in its snapshots. The look-up tables and the
// bounded number text are checked against hand-worked rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_tab1.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/model/model_reader.h"
#include "settings/storage/paper_margins.h"
#include "testing/keep_mapped.h"
#include "testing/root_fixture.h"
#include "win/compstui.h"
#include "win/windows.h"

namespace kelv::ui {
namespace {

using kelv::settings::DriverDevmode;
using kelv::testing::ReadWholeFile;

constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

uint64_t Item(std::vector<BYTE>& devmode, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    EXPECT_EQ(settings::GetItemValue(id, reinterpret_cast<DriverDevmode*>(devmode.data()), nullptr, &type, &size,
                                     &slot),
              settings::kItemDone)
        << "item " << id;
    return slot;
}

class Tab1Test : public settings::testing::PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kDriverFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kDriverFolder + "libkelvui.so");
        printer_ = AddPrinter("Sample", "");
        ASSERT_NE(printer_, nullptr);
        (void)testhooks::TakeSnapshots();
        (void)testhooks::TakeMessageBoxes();
    }
    void TearDown() override {
        (void)testhooks::TakeWindowingErrors();
        (void)testhooks::TakeMessageBoxes();
        (void)testhooks::TakeSnapshots();
        testhooks::ClearWindowScripts();
        PrinterModelTest::TearDown();
    }
    // The sheet over the printer's defaults, driven by `script`; the settings it gives back.
    std::vector<BYTE> Run(const std::string& script, LONG expected = IDOK) {
        LPWSTR name = const_cast<LPWSTR>(u"Sample");
        std::vector<BYTE> input(sizeof(DriverDevmode), 0);
        EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(input.data()), nullptr,
                                      DM_OUT_BUFFER),
                  IDOK);
        std::string error;
        EXPECT_TRUE(testhooks::LoadWindowScript(script, &error)) << error;
        std::vector<BYTE> output = input;
        EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(output.data()),
                                      reinterpret_cast<DEVMODEW*>(input.data()),
                                      DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT),
                  expected);
        EXPECT_TRUE(testhooks::TakeWindowingErrors().empty());
        return output;
    }
    // The snapshot line of control `id`.
    static std::string Line(const std::vector<testhooks::WindowSnapshot>& shots, const std::string& shot, int id) {
        for (const auto& s : shots) {
            if (s.name != shot) continue;
            const std::string key = " id=" + std::to_string(id) + " ";
            const size_t at = s.data.find(key);
            if (at == std::string::npos) return "";
            const size_t start = s.data.rfind('\n', at);
            const size_t end = s.data.find('\n', at);
            return s.data.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
        }
        return "";
    }
    static bool Hidden(const std::string& line) { return line.find("hidden") != std::string::npos; }

    HANDLE printer_ = nullptr;
};

// Paper and output: the zoom switch, orientation, pages per sheet and the illustration
// the model has no capability for.
TEST_F(Tab1Test, PaperTabRows) {
    {
        SCOPED_TRACE("manual zoom on starts at 100, the typed zoom is kept");
        std::vector<BYTE> out = Run("dialog sheet\nsnapshot before\nclick 1184\nsnapshot on\nset 1010 \"150\"\nclick 1\n");
        const auto shots = testhooks::TakeSnapshots();
        EXPECT_NE(Line(shots, "before", 1010).find("text=\"100\""), std::string::npos) << Line(shots, "before", 1010);
        EXPECT_NE(Line(shots, "on", 1010).find("text=\"100\""), std::string::npos) << Line(shots, "on", 1010);
        EXPECT_TRUE(Hidden(Line(shots, "before", 3841))) << "no device illustration without capability bit 60";
        EXPECT_FALSE(Hidden(Line(shots, "before", 1105)));
        EXPECT_EQ(Item(out, 1281), 1u);
        EXPECT_EQ(Item(out, 263), 150u);
    }
    {
        SCOPED_TRACE("landscape");
        std::vector<BYTE> out = Run("dialog sheet\nclick 3837\nclick 1\n");
        EXPECT_EQ(Item(out, 7), 2u);
        EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmOrientation, 2);
    }
    {
        SCOPED_TRACE("two pages per sheet");
        std::vector<BYTE> out = Run("dialog sheet\nchoose 1351 #1\nclick 1\n");
        EXPECT_EQ(Item(out, 295), 2u);
    }
    {
        SCOPED_TRACE("cancel keeps the settings");
        std::vector<BYTE> out = Run("dialog sheet\nclick 3837\nclick 2\n", IDCANCEL);
        EXPECT_EQ(Item(out, 7), 1u);
    }
}

// The layout sub-sheet: illustration 1205 follows the binding edge, the overlap controls
// of a poster layout follow setting 459, and the sub-sheet's settings come back through tab 1 on OK.
TEST_F(Tab1Test, LayoutPagesRows) {
    std::vector<BYTE> out = Run(
        "dialog sheet\nclick 1354\nclick 1\n"
        "dialog sheet\nsnapshot edge-none\nchoose 1006 #1\nsnapshot edge-left\n"
        "choose 12320 #1\nchoose 1648 #1\nsnapshot overlap-off\nclick 2786\nsnapshot overlap-on\nclick 1\n");
    const auto shots = testhooks::TakeSnapshots();
    EXPECT_TRUE(Hidden(Line(shots, "edge-none", 1205))) << Line(shots, "edge-none", 1205);
    EXPECT_FALSE(Hidden(Line(shots, "edge-left", 1205))) << Line(shots, "edge-left", 1205);
    for (int id : {2781, 2782, 2785, 2784, 2771, 2772}) {
        EXPECT_TRUE(Hidden(Line(shots, "overlap-off", id))) << id;
        EXPECT_FALSE(Hidden(Line(shots, "overlap-on", id))) << id;
    }
    EXPECT_EQ(Item(out, 267), 1u);
    EXPECT_EQ(Item(out, 459), 1u);
}

// The margins page: zero read-only margins for the whole page, the limits kept, message
// 700 with both limits, and restore defaults then OK writes 46 for every margin.
TEST_F(Tab1Test, MarginsPageRows) {
    {
        SCOPED_TRACE("whole page: all four margins 0 and read-only");
        (void)Run("dialog sheet\nclick 1354\nclick 1\n"
                  "dialog sheet\nchoose 12320 #3\nclick 3436\nchoose 12320 #2\nsnapshot zero\nclick 1\n");
        const auto shots = testhooks::TakeSnapshots();
        for (int id : {1666, 1681, 1676, 1686})
            EXPECT_NE(Line(shots, "zero", id).find("text=\"0.0\""), std::string::npos) << Line(shots, "zero", id);
    }
    {
        SCOPED_TRACE("50.1 is refused with both limits, 50.0 kept");
        std::vector<BYTE> out = Run("dialog sheet\nclick 1354\nclick 1\n"
                                    "dialog sheet\nchoose 12320 #2\nclick 1658\nset 1666 \"50.1\"\nclick 1666\nclick 1681\n"
                                    "box IDOK\nset 1666 \"50.0\"\nclick 1666\nclick 1681\nsnapshot kept\nclick 1\n");
        const auto boxes = testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"0.0"), std::u16string::npos);
        EXPECT_NE(boxes[0].text.find(u"50.0"), std::u16string::npos);
        EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
        const auto shots = testhooks::TakeSnapshots();
        EXPECT_NE(Line(shots, "kept", 1666).find("text=\"50.0\""), std::string::npos) << Line(shots, "kept", 1666);
        EXPECT_EQ(Item(out, 387), 1u);
    }
    {
        SCOPED_TRACE("restore defaults, then OK: 46 for every margin of the paper");
        std::vector<BYTE> out = Run("dialog sheet\nclick 1354\nclick 1\n"
                                    "dialog sheet\nchoose 12320 #2\nclick 1658\nset 1666 \"10.0\"\nclick 1666\nclick 1681\n"
                                    "click 1090\nclick 1658\nclick 1\n");
        // Restoring the defaults turns user margins off with the rest; on again, OK writes.
        EXPECT_EQ(Item(out, 387), 1u);
        LONG margins[4] = {};
        if (Item(out, 463) == 0) {
            settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer_);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(settings::FindPaperMargins(printer_, set, 1, margins), settings::kMarginOk);
            (void)settings::FreePaperMarginSet(set);
        } else {
            // The per-user store under the model's key.
            settings::testing::ContextPtr context(settings::OpenModelContext(printer_));
            ASSERT_NE(context, nullptr);
            std::u16string key;
            ASSERT_EQ(settings::GetModelSectionString(context->main, 30, 0, &key), settings::kModelOk);
            EXPECT_EQ(settings::ReadUserPaperMargins(printer_, context.get(), key.c_str(), 1, margins),
                      settings::kMarginOk);
        }
        for (LONG m : margins) EXPECT_EQ(m, 46);
    }
}

// The job-type dialog of a normal print job: it asks for no user id (only secure and hold
// print are released by one); the passcode is masked in the listing and labelled by its
// setting.
TEST_F(Tab1Test, JobTypeDialogRows) {
    std::vector<BYTE> out = Run("dialog sheet\nclick 3833\nclick 1\n"
                                "dialog 533\nset 1549 \"KELV\"\nset 1550 \"1234\"\n"
                                "click 1550\nclick 1549\nsnapshot job\nclick 1092\n");
    EXPECT_TRUE(testhooks::TakeMessageBoxes().empty());
    const auto shots = testhooks::TakeSnapshots();
    EXPECT_NE(Line(shots, "job", 1550).find("text=\"****\""), std::string::npos) << Line(shots, "job", 1550);
    EXPECT_EQ(Line(shots, "job", 1550).find("1234"), std::string::npos);
    EXPECT_NE(Line(shots, "job", 1546).find("text=\"&Passcode (0-4 digits):\""), std::string::npos)
        << Line(shots, "job", 1546);
    (void)out;  // the user id lives in the settings package beside the DEVMODE
}

// Icons of the poster layouts (setting 382 by setting 437) and of the margin edges.
TEST(Tab1Tables, LayoutAndMarginIcons) {
    const struct {
        int32_t control;
        int64_t value382;
        int32_t options;
        int64_t value437;
        int answer;
        int32_t icon;
    } layout[] = {
        {1645, 2, 5, 3, 0, 1004}, {1646, 2, 5, 3, 0, 895}, {1645, 0, 5, 0, 0, 893}, {1646, 0, 5, 1, 0, 892},
        {1645, 4, 5, 2, 0, 1005}, {1646, 4, 5, 2, 0, 885}, {1645, 5, 9, 0, 1, -1},  {1645, -1, 5, 0, 1, -1},
        {1645, 4, 4, 0, 1, -1},   {1647, 1, 5, 0, 1, -1},
    };
    for (const auto& row : layout) {
        int32_t icon = -1;
        EXPECT_EQ(LookupLayoutIcon(row.control, row.value382, row.options, row.value437, &icon), row.answer)
            << row.control << " " << row.value382;
        EXPECT_EQ(icon, row.icon) << row.control << " " << row.value382;
    }
    const struct {
        int32_t control;
        int64_t orientation;
        int answer;
        int32_t icon;
    } margins[] = {
        {1661, 1, 0, 876}, {1662, 1, 0, 882}, {1663, 1, 0, 884}, {1664, 1, 0, 880}, {1661, 2, 0, 900},
        {1662, 2, 0, 881}, {1663, 2, 0, 883}, {1664, 2, 0, 879}, {1661, 3, 1, -1},  {1665, 1, 1, -1},
    };
    for (const auto& row : margins) {
        int32_t icon = -1;
        EXPECT_EQ(LookupMarginIcon(row.control, row.orientation, &icon), row.answer) << row.control;
        EXPECT_EQ(icon, row.icon) << row.control;
    }
}

// Range texts come from 64-bit values through a bounded writer: never cut, never past
// the buffer.
TEST(Tab1Tables, FixedPointTextsAreBounded) {
    const struct {
        int64_t value;
        int decimals;
        size_t capacity;
        bool ok;
        std::u16string text;
    } rows[] = {
        {46, 1, 16, true, u"4.6"},       {500, 1, 16, true, u"50.0"},  {5, 2, 16, true, u"0.05"},
        {197, 2, 16, true, u"1.97"},     {-15, 1, 16, true, u"-1.5"},  {500, 1, 5, true, u"50.0"},
        {500, 1, 4, false, u""},         {INT64_MIN, 2, 32, true, u"-92233720368547758.08"},
        {INT64_MAX, 1, 8, false, u""},   {7, 3, 16, false, u""},
    };
    for (const auto& row : rows) {
        WCHAR out[32];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(FormatFixedPoint(row.value, row.decimals, u".", out, row.capacity) != FALSE, row.ok) << row.value;
        EXPECT_EQ(std::u16string(out), row.text) << row.value;
        if (row.capacity < 32) {
            EXPECT_EQ(out[row.capacity], u'#') << "written past the buffer";
        }
    }
}

}  // namespace
}  // namespace kelv::ui
