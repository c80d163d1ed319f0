// Document tabs 2 and 4 of an installed sample printer, each case a scripted document
// sheet: the control states a person sees after each step (from the window snapshots)
// and the settings the sheet gives back.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "testing/keep_mapped.h"
#include "testing/root_fixture.h"
#include "ui/kelvui.h"
#include "win/compstui.h"

namespace kelv::ui {
namespace {

using kelv::settings::DriverDevmode;
using kelv::testing::ReadWholeFile;

constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

int64_t Number(std::vector<BYTE>& devmode, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    EXPECT_EQ(settings::GetItemValue(id, reinterpret_cast<DriverDevmode*>(devmode.data()), nullptr, &type, &size, &slot),
              settings::kItemDone)
        << "item " << id;
    return type == settings::kTypeInt16 ? static_cast<int16_t>(slot) : static_cast<int64_t>(slot);
}
void SetNumber(std::vector<BYTE>& devmode, uint16_t id, uint64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    auto* d = reinterpret_cast<DriverDevmode*>(devmode.data());
    ASSERT_EQ(settings::GetItemValue(id, d, nullptr, &type, &size, &slot), settings::kItemDone) << id;
    ASSERT_EQ(settings::SetItemValue(id, d, nullptr, type, size, &value), settings::kItemDone) << id;
}

// The line of control `id` in a snapshot: the first one, which is the page in front.
std::string Line(const std::string& snapshot, int id) {
    const std::string key = " id=" + std::to_string(id) + " ";
    const size_t at = snapshot.find(key);
    if (at == std::string::npos) return "(no control " + std::to_string(id) + ")";
    const size_t start = snapshot.rfind('\n', at) + 1;
    return snapshot.substr(start, snapshot.find('\n', at) - start);
}
bool Has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

class DocumentTabsTest : public settings::testing::PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kDriverFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kDriverFolder + "libkelvui.so");
        module_ = LoadLibraryW(u"kelvui.dll");
        ASSERT_NE(module_, nullptr);
        sheets_ = Export<PFNPROPSHEETUI>(module_, kDocumentPropertySheetsExport);
        document_ = Export<DrvDocumentPropertiesProc>(module_, kDocumentPropertiesExport);
        ASSERT_TRUE(sheets_ && document_);
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeSnapshots();
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeWindowingErrors();
        (void)kelv::testhooks::TakeMessageBoxes();
        (void)kelv::testhooks::TakeSnapshots();
        kelv::testhooks::ClearWindowScripts();
        if (module_ != nullptr) FreeLibrary(module_);
        PrinterModelTest::TearDown();
    }
    HANDLE Printer(const std::string& yaml = "") {
        HANDLE printer = AddPrinter(yaml.empty() ? "Sample" : "Mono", yaml);
        EXPECT_NE(printer, nullptr);
        return printer;
    }
    std::vector<BYTE> Defaults(HANDLE printer) {
        std::vector<BYTE> out(sizeof(DriverDevmode));
        EXPECT_EQ(document_(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_OUT_BUFFER),
                  IDOK);
        return out;
    }
    // An application's sheet over `input`, driven by `script`; the snapshots by name.
    std::map<std::string, std::string> Run(HANDLE printer, const std::string& script, std::vector<BYTE>* input,
                                           std::vector<BYTE>* output, bool read_only = false) {
        std::string error;
        EXPECT_TRUE(kelv::testhooks::LoadWindowScript(script, &error)) << error;
        HWND owner = kelv::testhooks::CreateHeadlessWindow(false);
        SetWindowTextW(owner, u"Document - Editor");
        output->assign(sizeof(DriverDevmode), 0);
        platform::DriverSheetRequest request;
        request.owner = owner;
        request.driver = sheets_;
        request.kind = platform::SheetHostKind::kApplication;
        request.printer = printer;
        request.printer_name = u"Sample";
        request.input = reinterpret_cast<DEVMODEW*>(input->data());
        request.output = reinterpret_cast<DEVMODEW*>(output->data());
        request.read_only = read_only;
        DWORD result = 0;
        (void)platform::OpenDriverSheet(request, &result);
        DestroyWindow(owner);
        for (const std::string& e : kelv::testhooks::TakeWindowingErrors()) ADD_FAILURE() << e;
        std::map<std::string, std::string> shots;
        for (auto& s : kelv::testhooks::TakeSnapshots()) shots[s.name] = s.data;
        return shots;
    }

    HMODULE module_ = nullptr;
    PFNPROPSHEETUI sheets_ = nullptr;
    DrvDocumentPropertiesProc document_ = nullptr;
};

// List 1224 and text 1086 follow setting 293; the note follows the colour mode, setting
// 271 and the printer's monitor bit; restore defaults follows the job type.
TEST_F(DocumentTabsTest, ImageTabFollowsColourMatching) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    SetNumber(input, 334, 5);
    SetNumber(input, 270, 3);
    SetNumber(input, 271, 513);
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #1\nsnapshot auto\nchoose 1093 \"Rendering Intent\"\nsnapshot intent\n"
                     "choose 1093 \"Printer Matching\"\nsnapshot printer\nchoose 1093 \"Off\"\nsnapshot off\nclick 1\n",
                     &input, &output);
    const struct {
        const char* shot;
        const char* items;
        const char* name;
    } rows[] = {
        {"auto", "items=[]", "text=\"Kelv Automatic Colour\""},
        {"intent", "items=[\"Saturation\", \"Contrast\", \"Colorimetric\"]", "text=\"Kelv Vivid Colour\""},
        {"printer", "items=[\"Photo\", \"Graphics\"]", "text=\"Kelv Photo Colour\""},
        {"off", "items=[]", "text=\"\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shot);
        const std::string& shot = shots[row.shot];
        EXPECT_TRUE(Has(Line(shot, 1224), row.items)) << Line(shot, 1224);
        EXPECT_TRUE(Has(Line(shot, 1086), row.name)) << Line(shot, 1086);
    }
    EXPECT_TRUE(Has(Line(shots["intent"], 1084), "text=\"Render&ing Intent:\"")) << Line(shots["intent"], 1084);
    // Colour mode 3 with setting 271 at 513 on a printer without the monitor bit: the note.
    EXPECT_FALSE(Has(Line(shots["auto"], 1092), "hidden")) << Line(shots["auto"], 1092);
    EXPECT_FALSE(Has(Line(shots["auto"], 1092), "disabled"));
    // Job type 5: restore defaults cannot be pressed.
    EXPECT_TRUE(Has(Line(shots["auto"], 1090), "disabled")) << Line(shots["auto"], 1090);
    EXPECT_EQ(Number(output, 293), 4);

    // The printer's defaults: no note, restore defaults on.
    input = Defaults(printer);
    shots = Run(printer, "dialog sheet\nchoose 12320 #1\nsnapshot defaults\nclick 2\n", &input, &output);
    EXPECT_TRUE(Has(Line(shots["defaults"], 1092), "hidden")) << Line(shots["defaults"], 1092);
    EXPECT_FALSE(Has(Line(shots["defaults"], 1090), "disabled")) << Line(shots["defaults"], 1090);
}

// A monochrome model's tab carries the first and third adjustment groups and no
// sub-sheet buttons; the fields follow the per-type switch and the image type, and an
// image type outside the four bindings leaves them where they were.
TEST_F(DocumentTabsTest, MonochromeTabFollowsTheImageType) {
    std::string yaml = ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
    const size_t colour = yaml.find("\n  5: 2 ");
    ASSERT_NE(colour, std::string::npos);
    yaml.replace(colour, 7, "\n  5: 1 ");
    HANDLE printer = Printer(yaml);
    auto values = [&](std::vector<BYTE>& input) {
        for (auto [id, value] : {std::pair{275, 11}, {276, 22}, {277, 33}, {274, 44}, {283, -5}, {284, -6},
                                 {285, -7}, {282, -8}})
            SetNumber(input, static_cast<uint16_t>(id), static_cast<uint64_t>(static_cast<int64_t>(value)));
    };
    // Per-type values on with image type 4: the fields keep the binding they had.
    std::vector<BYTE> input = Defaults(printer), output;
    values(input);
    SetNumber(input, 1314, 1);
    SetNumber(input, 272, 4);
    auto shots = Run(printer, "dialog sheet\nchoose 12320 #1\nsnapshot type4\nclick 1311\nsnapshot kept\nclick 2\n",
                     &input, &output);
    EXPECT_EQ(Line(shots["type4"], 1087), "(no control 1087)");
    EXPECT_NE(Line(shots["type4"], 1081), "(no control 1081)");
    // Per-type values off, then on, then another image type.
    input = Defaults(printer);
    values(input);
    auto more = Run(printer,
                    "dialog sheet\nchoose 12320 #1\nsnapshot shared\nclick 1317\nsnapshot text\nchoose 1098 #1\n"
                    "snapshot photo\nclick 1\n",
                    &input, &output);
    shots.insert(more.begin(), more.end());
    const struct {
        const char* shot;
        const char* brightness;
        const char* contrast;
    } rows[] = {
        {"type4", "text=\"11\"", "text=\"-5\""},   // the first binding, as the tab opened
        {"kept", "text=\"11\"", "text=\"-5\""},    // values off, but image type 4: kept
        {"shared", "text=\"44\"", "text=\"-8\""},  // values off: the shared value
        {"text", "text=\"11\"", "text=\"-5\""},    // values on: image type 0's
        {"photo", "text=\"22\"", "text=\"-6\""},   // image type 1's
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shot);
        EXPECT_TRUE(Has(Line(shots[row.shot], 1094), row.brightness)) << Line(shots[row.shot], 1094);
        EXPECT_TRUE(Has(Line(shots[row.shot], 1103), row.contrast)) << Line(shots[row.shot], 1103);
    }
    EXPECT_EQ(Number(output, 1314), 1);
    EXPECT_EQ(Number(output, 272), 1);
}

// The sample's pixels: component 1 at level 0 fills the first four cells of its row
// with 0xF9F9A4 (red A4, green F9, blue F9) and leaves three white; read-only draws none.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Is(int x, int y, uint32_t colour) const {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return rgb[at] == (colour >> 16 & 0xFF) && rgb[at + 1] == (colour >> 8 & 0xFF) && rgb[at + 2] == (colour & 0xFF);
    }
};
Pixels ReadPng(const std::string& path) {
    Pixels out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}
// The runs of the colour along the first row that has it: {start, length} each.
std::vector<std::pair<int, int>> Runs(const Pixels& p, uint32_t colour, int* row) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < p.height && runs.empty(); ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!p.Is(x, y, colour)) continue;
            int end = x;
            while (end < p.width && p.Is(end, y, colour)) ++end;
            runs.emplace_back(x, end - x);
            *row = y;
            x = end;
        }
    }
    return runs;
}

TEST_F(DocumentTabsTest, ColourSampleCellsAreDrawnByLevel) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    SetNumber(input, 1315, 1);  // sample on
    SetNumber(input, 391, 1);   // component 1
    const std::string folder = ::testing::TempDir() + "/kelv_colour_sample";
    std::filesystem::create_directories(folder);
    kelv::testhooks::SetScriptPictureFolder(folder);
    const std::string script =
        "dialog sheet\nchoose 12320 #1\nclick 1091\nclick 2\ndialog sheet\npng sample\nsnapshot sample\nclick 2\n";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "editable");
        std::filesystem::remove(folder + "/sample.png");
        auto shots = Run(printer, script, &input, &output, read_only);
        EXPECT_TRUE(Has(Line(shots["sample"], 2600), "text=\"0\"")) << Line(shots["sample"], 2600);
        // Each row is labelled with its own setting of the chosen component.
        const struct {
            int label;
            const char* text;
        } rows[] = {{1260, "text=\"Cyan Highlights\""}, {1261, "text=\"Cyan Midtones\""}, {1262, "text=\"Cyan Shadows\""}};
        for (const auto& r : rows) EXPECT_TRUE(Has(Line(shots["sample"], r.label), r.text)) << Line(shots["sample"], r.label);
        const Pixels pixels = ReadPng(folder + "/sample.png");
        ASSERT_GT(pixels.width, 0);
        int row = -1;
        const auto cells = Runs(pixels, 0xA4F9F9, &row);
        if (read_only) {
            EXPECT_TRUE(cells.empty());
            continue;
        }
        ASSERT_EQ(cells.size(), 4u);
        // The next three cells, one pitch apart, are white inside.
        const int pitch = cells[1].first - cells[0].first;
        for (int k = 4; k < 7; ++k)
            EXPECT_TRUE(pixels.Is(cells[0].first + k * pitch + cells[0].second / 2, row, 0xFFFFFF)) << "cell " << k;
    }
    kelv::testhooks::SetScriptPictureFolder("");
}

// The outer width of the lowest sunken frame whose left edge lies in columns [from, to):
// its left edge A0A0A0 then 696969, its right edge 696969, E3E3E3, FFFFFF.
int LowestSunkenFrameWidth(const Pixels& p, int from, int to) {
    for (int y = p.height - 1; y >= 0; --y)
        for (int left = from; left < to && left + 1 < p.width; ++left) {
            if (!p.Is(left, y, 0xA0A0A0) || !p.Is(left + 1, y, 0x696969)) continue;
            for (int x = left + 2; x + 2 < p.width; ++x)
                if (p.Is(x, y, 0x696969) && p.Is(x + 1, y, 0xE3E3E3) && p.Is(x + 2, y, 0xFFFFFF)) return x + 3 - left;
        }
    return 0;
}

// The value combo of tab 4 is 225 dialog units wide for the output tray's columns and 125
// for every other line: both widths come from one dialog base unit.
TEST_F(DocumentTabsTest, ValueComboWidensForTheOutputTray) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    const std::string folder = ::testing::TempDir() + "/kelv_value_combo";
    std::filesystem::create_directories(folder);
    kelv::testhooks::SetScriptPictureFolder(folder);
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #3\nchoose 3300 #12\nsnapshot tray\npng tray\nchoose 3300 #0\n"
                     "snapshot other\npng other\nclick 2\n",
                     &input, &output);
    kelv::testhooks::SetScriptPictureFolder("");
    ASSERT_TRUE(Has(Line(shots["tray"], 3304), "Output T&ray")) << Line(shots["tray"], 3304);
    ASSERT_FALSE(Has(Line(shots["other"], 3304), "Output T&ray")) << Line(shots["other"], 3304);
    const int wide = LowestSunkenFrameWidth(ReadPng(folder + "/tray.png"), 15, 60);
    const int narrow = LowestSunkenFrameWidth(ReadPng(folder + "/other.png"), 15, 60);
    ASSERT_GT(narrow, 0);
    EXPECT_GT(wide, narrow);
    // wide / narrow = 225 / 125, each rounded to whole pixels.
    EXPECT_LE(std::abs(wide * 125 - narrow * 225), 225) << wide << " and " << narrow;
}

// Profile files chosen on the page: a file that is no usable profile and a path over
// 128 bytes are refused with their message and the dialog opens again; an accepted file
// becomes entry 2 of its combo; each entry of the second combo stands for its pair of
// settings.
TEST_F(DocumentTabsTest, ColourProfilesAreCheckedWhenChosen) {
    std::string header(200, '\0');
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "RGB ");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    WriteHostFile("c/Colour/good.icm", header);
    WriteHostFile("c/Colour/bad.icm", std::string(200, 'x'));
    const std::string long_name(125, 'p');  // "C:\Colour\" + 125 + ".icm": 139 bytes
    WriteHostFile("c/Colour/" + long_name + ".icm", header);
    HANDLE printer = Printer();
    const struct {
        int entry;
        int64_t first, second;  // settings 1304 and 1305
    } rows[] = {{2, 1, 0}, {0, 1, 1}, {1, 0, 0}};  // entry 2: as the accepted file left it
    for (const auto& row : rows) {
        SCOPED_TRACE("entry " + std::to_string(row.entry));
        std::vector<BYTE> input = Defaults(printer), output;
        auto shots = Run(printer,
                         // The file dialogs' answers come first: each dialog takes the next one.
                         "dialog sheet\nchoose 12320 #1\nclick 1088\nclick 1\ndialog sheet\n"
                         "file \"C:\\\\Colour\\\\bad.icm\"\nfile cancel\nclick 1000\nbox IDOK\n"
                         "file \"C:\\\\Colour\\\\" + long_name + ".icm\"\nfile \"C:\\\\Colour\\\\good.icm\"\nclick 1001\n"
                         "box IDOK\nsnapshot profile\n" +
                             (row.entry != 2 ? "choose 1082 #" + std::to_string(row.entry) + "\n" : std::string()) +
                             "click 1\n",
                         &input, &output);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u) << shots["profile"];
        EXPECT_EQ(boxes[0].text, u"The file is not an RGB monitor or scanner colour profile.");
        EXPECT_EQ(boxes[1].text, u"The path of the profile is too long.");
        EXPECT_TRUE(Has(Line(shots["profile"], 1081), "selection=0 items=[\"None\"]")) << Line(shots["profile"], 1081);
        EXPECT_TRUE(Has(Line(shots["profile"], 1082), "selection=2 items=[\"Printer Default\", \"None\", \"good.icm\"]"))
            << Line(shots["profile"], 1082);
        EXPECT_EQ(Number(output, 1303), 0);
        EXPECT_EQ(Number(output, 1304), row.first);
        EXPECT_EQ(Number(output, 1305), row.second);
    }
}

// Tab 4: the value combo and the fields that follow the selected line, the text that is
// required while its switch is on, and the size dialog's preset.
TEST_F(DocumentTabsTest, DetailTabFollowsTheSelectedLine) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #3\nchoose 3300 #14\nsnapshot mark\nchoose 3300 #6\nchoose 3303 #1\n"
                     "snapshot m1\nchoose 3303 #2\nsnapshot m2\nchoose 3303 #0\nsnapshot m0\nchoose 3303 #3\nsnapshot m3\n"
                     "click 3292\nchoose 12320 #0\nbox IDOK\nsnapshot stay\nclick 3311\nbox IDOK\nclick 3313\nbox IDOK\n"
                     "type 3294 \"12\"\nclick 3313\n"
                     "click 1\ndialog 3820\nsnapshot preset3\nchoose 4835 #0\nsnapshot preset1\nclick 1091\n",
                     &input, &output);
    for (int id : {3303, 3304, 3309}) EXPECT_TRUE(Has(Line(shots["mark"], id), "hidden")) << Line(shots["mark"], id);
    const struct {
        const char* shot;
        bool first, second;  // 3315 and 3317 shown
    } rows[] = {{"m1", false, true}, {"m2", true, false}, {"m0", false, false}, {"m3", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shot);
        EXPECT_EQ(!Has(Line(shots[row.shot], 3315), "hidden"), row.first) << Line(shots[row.shot], 3315);
        EXPECT_EQ(!Has(Line(shots[row.shot], 3314), "hidden"), row.first);
        EXPECT_EQ(!Has(Line(shots[row.shot], 3317), "hidden"), row.second) << Line(shots[row.shot], 3317);
        EXPECT_EQ(!Has(Line(shots[row.shot], 3316), "hidden"), row.second);
    }
    // The empty required text kept the tab, and the font and size buttons did not open.
    EXPECT_TRUE(Has(Line(shots["stay"], 12320), "selection=3")) << Line(shots["stay"], 12320);
    EXPECT_TRUE(Has(Line(shots["stay"], 3294), "focused"));
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) EXPECT_EQ(box.text, u"With Job Comment on, Comment Text must not be empty.");
    // Preset 3 lets the size and its unit be chosen; preset 1 fixes inches.
    for (int id : {3826, 3827, 3828})
        EXPECT_FALSE(Has(Line(shots["preset3"], id), "disabled")) << Line(shots["preset3"], id);
    for (int id : {3826, 3827, 3828})
        EXPECT_TRUE(Has(Line(shots["preset1"], id), "disabled")) << Line(shots["preset1"], id);
    EXPECT_TRUE(Has(Line(shots["preset1"], 3827), "checked=1"));
    EXPECT_EQ(Number(output, 474), 3);
}

std::u16string Text(std::vector<BYTE>& devmode, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    EXPECT_EQ(settings::GetItemValue(id, reinterpret_cast<DriverDevmode*>(devmode.data()), nullptr, &type, &size,
                                     &text),
              settings::kItemDone)
        << "item " << id;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Hold print left by Cancel with no user id anywhere is never turned into stored print:
// the dialog's Cancel changes nothing (the sheet's own opening check has already made a
// hold job without a user id a normal one).
TEST_F(DocumentTabsTest, HoldPrintCancelledWithoutAUserIdIsNeverStoredPrint) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    SetNumber(input, 334, 2);
    (void)Run(printer, "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\ndialog 3340\nset 1549 \"\"\nclick 1091\n",
              &input, &output);
    for (const auto& box : kelv::testhooks::TakeMessageBoxes())
        EXPECT_EQ(box.text.find(u"Stored Print"), std::u16string::npos);
    EXPECT_NE(Number(output, 334), 3);
}

// The job-type button opens the dialog of the document's job type; each dialog keeps
// its own rules: a user id for hold print, a start time in two digits, a job
// number from 1 to the limit the model gives (200) and a note for stored print.
TEST_F(DocumentTabsTest, JobTypeButtonOpensTheDialogOfTheJobType) {
    HANDLE printer = Printer();
    const std::string open = "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\n";
    {
        SCOPED_TRACE("hold print: the user id, no passcode; an empty id keeps the dialog with message 701");
        // Hold print needs a user id: the document gets one first, on the secure dialog.
        std::vector<BYTE> input = Defaults(printer), output;
        (void)Run(printer, open + "dialog 533\nset 1549 \"KELV\"\nset 1550 \"1234\"\nclick 1092\n", &input, &output);
        (void)kelv::testhooks::TakeMessageBoxes();
        input = output;
        SetNumber(input, 334, 2);
        auto shots = Run(printer,
                         open + "dialog 3340\nsnapshot hold\nset 1549 \"\"\nclick 1092\nbox IDOK\n"
                                "set 1549 \"KELV\"\nclick 1092\n",
                         &input, &output);
        EXPECT_TRUE(Has(Line(shots["hold"], 1555), "text=\"Hold\"")) << Line(shots["hold"], 1555);
        EXPECT_EQ(Line(shots["hold"], 1550), "(no control 1550)");
        EXPECT_FALSE(Has(Line(shots["hold"], 1549), "hidden")) << Line(shots["hold"], 1549);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"Hold Print"), std::u16string::npos);
        EXPECT_NE(boxes[0].text.find(u"Job User ID"), std::u16string::npos);
        EXPECT_EQ(Number(output, 334), 2);
    }
    {
        SCOPED_TRACE("delayed print: the start time in two digits, within the model's ranges");
        std::vector<BYTE> input = Defaults(printer), output;
        SetNumber(input, 334, 4);
        auto shots = Run(printer, open + "dialog 3377\nsnapshot start\nclick 1092\n", &input, &output);
        EXPECT_TRUE(Has(Line(shots["start"], 1555), "text=\"Delayed\"")) << Line(shots["start"], 1555);
        EXPECT_TRUE(Has(Line(shots["start"], 3371), "text=\"00\"")) << Line(shots["start"], 3371);
        EXPECT_TRUE(Has(Line(shots["start"], 3374), "text=\"00\"")) << Line(shots["start"], 3374);
        EXPECT_TRUE(Has(Line(shots["start"], 3372), "range=0..23")) << Line(shots["start"], 3372);
        EXPECT_TRUE(Has(Line(shots["start"], 3375), "range=0..59")) << Line(shots["start"], 3375);
        EXPECT_EQ(Number(output, 334), 4);
        EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    }
    {
        SCOPED_TRACE("stored print: 0 and 201 are refused with message 446, 200 kept; OK needs the note");
        std::vector<BYTE> input = Defaults(printer), output;
        SetNumber(input, 334, 3);
        auto shots = Run(printer,
                         open + "dialog 3400\nsnapshot stored\nclick 1557\nset 1557 \"201\"\nclick 1558\nbox IDOK\n"
                                "set 1557 \"0\"\nclick 1558\nbox IDOK\nset 1557 \"200\"\nclick 1558\n"
                                "set 1552 \"\"\nclick 1092\nbox IDOK\nsnapshot note\nclick 1552\nset 1552 \"Q3\"\nclick 1557\nclick 1092\n",
                         &input, &output);
        EXPECT_TRUE(Has(Line(shots["stored"], 1555), "text=\"Stored\"")) << Line(shots["stored"], 1555);
        EXPECT_TRUE(Has(Line(shots["stored"], 1557), "text=\"1\"")) << Line(shots["stored"], 1557);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 3u);
        for (int i : {0, 1}) {
            EXPECT_EQ(boxes[i].text, u"Job Number: enter a number from 1 to 200.") << i;
            EXPECT_EQ(boxes[i].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
        }
        EXPECT_EQ(boxes[2].text, u"Enter the text of the job.");
        EXPECT_EQ(Number(output, 334), 3);
        EXPECT_EQ(Text(output, 435), u"200");
    }
}

// The start time of delayed print: each field shows two digits, and its up-down steps
// past either end of the model's range (hours 0-23, minutes 0-59) to the other end. One
// dialog, its rows in turn, each row's steps then the fields it leaves.
TEST_F(DocumentTabsTest, StartTimeFieldsShowTwoDigitsAndWrap) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    SetNumber(input, 334, 4);
    struct Row {
        const char* steps;
        const char* hour;
        int hour_pos;
        const char* minute;
        int minute_pos;
    };
    const Row rows[] = {
        {"click 3371\nset 3371 \"5\"\nclick 3374\n", "05", 5, "00", 0},
        {"click 3371\nset 3371 \"23\"\nclick 3374\n", "23", 23, "00", 0},
        {"scroll 3372 SB_LINEUP\n", "00", 0, "00", 0},     // 23 up: 0
        {"scroll 3372 SB_LINEDOWN\n", "23", 23, "00", 0},  // 0 down: 23
        {"scroll 3375 SB_LINEDOWN\n", "23", 23, "59", 59},
        {"scroll 3375 SB_LINEUP\n", "23", 23, "00", 0},
        {"scroll 3375 SB_LINEUP\n", "23", 23, "01", 1},
        {"click 3374\nset 3374 \"7\"\nclick 3371\n", "23", 23, "07", 7},
        // Past the range: the model's limits are told and the hour kept.
        {"click 3371\nset 3371 \"24\"\nclick 3374\nbox IDOK\n", "23", 23, "07", 7},
    };
    std::string script = "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\ndialog 3377\n";
    for (size_t i = 0; i < std::size(rows); ++i) script += rows[i].steps + ("snapshot row" + std::to_string(i) + "\n");
    auto shots = Run(printer, script + "click 1092\n", &input, &output);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const std::string& shot = shots["row" + std::to_string(i)];
        SCOPED_TRACE(r.steps);
        EXPECT_TRUE(Has(Line(shot, 3371), "text=\"" + std::string(r.hour) + "\"")) << Line(shot, 3371);
        EXPECT_TRUE(Has(Line(shot, 3372), "pos=" + std::to_string(r.hour_pos) + " ")) << Line(shot, 3372);
        EXPECT_TRUE(Has(Line(shot, 3374), "text=\"" + std::string(r.minute) + "\"")) << Line(shot, 3374);
        EXPECT_TRUE(Has(Line(shot, 3375), "pos=" + std::to_string(r.minute_pos) + " ")) << Line(shot, 3375);
    }
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Start Hour must lie between 0 and 23.");
    EXPECT_EQ(Number(output, 334), 4);
    EXPECT_EQ(Number(output, 451), 23);
    EXPECT_EQ(Number(output, 452), 7);
}

// Fields of an application's DEVMODE filled by hand: over-long and unterminated names,
// unsafe profile paths and a stored form outside a plain drive folder. The sheet reads
// each within its field and shows or uses only the safe forms.
TEST_F(DocumentTabsTest, HandMadeDevmodeFieldsKeepTheirSafeForms) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    auto fill = [&](size_t offset, const std::u16string& text, size_t units) {
        ASSERT_LE(offset + 2 * units, input.size());
        for (size_t i = 0; i < units; ++i) {
            const char16_t c = i < text.size() ? text[i] : u'\0';
            std::memcpy(input.data() + offset + 2 * i, &c, 2);
        }
    };
    fill(382, std::u16string(33, u'N'), 33);                       // stamp name: no end
    fill(616, std::u16string(32, u'G'), 32);                       // stamp face: no end
    fill(844, std::u16string(32, u'F'), 32);                       // annotation face: no end
    fill(752, std::u16string(9, u'X'), 9);                         // form name: no end
    fill(2072, u"C:\\Forms\\..\\Windows", 128);                    // form folder outside
    fill(2636, u"C:\\Colour\\" + std::u16string(119, u'p'), 129);  // profile: no end
    fill(2894, u"..\\..\\x.icm", 129);                             // relative profile
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #1\nclick 1088\nchoose 12320 #2\nsnapshot watermark\n"
                     "click 1091\nchoose 12320 #3\nclick 1\ndialog sheet\nsnapshot profile\nclick 1\n"
                     "dialog 536\nsnapshot annotation\nclick 2\n",
                     &input, &output);
    // The profiles: neither path is offered, the printer's own profile stays.
    EXPECT_TRUE(Has(Line(shots["profile"], 1081), "selection=0 items=[\"None\"]")) << Line(shots["profile"], 1081);
    EXPECT_TRUE(Has(Line(shots["profile"], 1082), "selection=0 items=[\"Printer Default\", \"None\"]"))
        << Line(shots["profile"], 1082);
    // The stamp: its name read within its 33 units is 32 letters, stored as the user's
    // and chosen in the list; the document names it with its end.
    const std::u16string name(32, u'N');
    EXPECT_TRUE(Has(Line(shots["watermark"], 1361), "selection=7 items=[\"(None)\"")) << Line(shots["watermark"], 1361);
    EXPECT_TRUE(Has(Line(shots["watermark"], 1361), "\"" + std::string(32, 'N') + "\"]"))
        << Line(shots["watermark"], 1361);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, u"The document's watermark was not stored yet and has been added to your watermarks.");
    // Texts of the returned DEVMODE, read no further than their fields.
    auto field = [&](uint16_t id) {
        WORD type = 0;
        LONG size = 0;
        const char16_t* text = nullptr;
        EXPECT_EQ(settings::GetItemValue(id, reinterpret_cast<DriverDevmode*>(output.data()), nullptr, &type, &size,
                                         &text),
                  settings::kItemDone);
        std::u16string value;
        for (LONG i = 0; text != nullptr && i < size / 2 && text[i] != 0; ++i) value += text[i];
        return value;
    };
    EXPECT_EQ(field(297), name);
    // The form name longer than a form name may be is neither cut nor sent: it stays whole.
    EXPECT_EQ(field(338), std::u16string(9, u'X'));
    // The annotation face filling its field is no face of the printer: nothing past the
    // field is shown, and the application's bytes go back as they came.
    EXPECT_FALSE(Has(Line(shots["annotation"], 1581), std::string(32, 'F'))) << Line(shots["annotation"], 1581);
    EXPECT_EQ(field(358), std::u16string(32, u'F'));
}

// Choosing the user-defined paper asks for its width and length; a length shorter than
// the width is swapped with message 9393 and the dialog stays open.
TEST_F(DocumentTabsTest, UserDefinedPaperAsksForWidthAndLength) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #0\nchoose 1006 #7\nclick 1\n"
                     "dialog 3790\nsnapshot opened\nset 3791 \"250.0\"\nset 3792 \"200.0\"\nclick 1092\nbox IDOK\n"
                     "snapshot swapped\nclick 1092\n",
                     &input, &output);
    EXPECT_TRUE(Has(Line(shots["opened"], 3791), "text=\"210.0\"")) << Line(shots["opened"], 3791);
    EXPECT_TRUE(Has(Line(shots["opened"], 3792), "text=\"297.0\"")) << Line(shots["opened"], 3792);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The length was shorter than the width: the two have been swapped.");
    EXPECT_TRUE(Has(Line(shots["swapped"], 3791), "text=\"200.0\"")) << Line(shots["swapped"], 3791);
    EXPECT_TRUE(Has(Line(shots["swapped"], 3792), "text=\"250.0\"")) << Line(shots["swapped"], 3792);
    EXPECT_EQ(Number(output, 8), 256);
}

// The user-defined paper the sheet offers stays with its size when the sheet opens again
// on the DEVMODE it gave back: the opening checks take it for the model's paper.
TEST_F(DocumentTabsTest, UserDefinedPaperStaysAtTheNextOpening) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    (void)Run(printer,
              "dialog sheet\nchoose 12320 #0\nchoose 1006 #7\nclick 1\n"
              "dialog 3790\nset 3791 \"250.0\"\nset 3792 \"200.0\"\nclick 1092\nbox IDOK\nclick 1092\n",
              &input, &output);
    ASSERT_EQ(Number(output, 8), 256);
    (void)kelv::testhooks::TakeMessageBoxes();  // the swap of width and length
    input = output;
    auto shots = Run(printer, "dialog sheet\nchoose 12320 #0\nsnapshot reopened\nclick 1\n", &input, &output);
    for (const auto& box : kelv::testhooks::TakeMessageBoxes()) ADD_FAILURE() << kelv::testing::U8(box.text);
    EXPECT_EQ(Number(output, 8), 256);
    EXPECT_TRUE(Has(Line(shots["reopened"], 1006), "text=\"User Defined (200 x 250 mm)\""))
        << Line(shots["reopened"], 1006);
}

// The job's note keeps the character rules of its job type: printable ASCII only, with
// at least one character for a stored job (job type 3), whose dialog also asks for it.
TEST_F(DocumentTabsTest, JobNoteRulesFollowTheJobType) {
    HANDLE printer = Printer();
    const struct {
        uint64_t job_type;
        const char* dialog;  // with the steps before the note
        const char16_t* message;
    } rows[] = {
        {0, "533\nset 1549 \"KELV\"", u"Note: enter from 0 to 24 digits."},
        {3, "3400",
         u"Note: enter from 1 to 24 characters (24 single-byte or 12 double-byte characters at most)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dialog);
        std::vector<BYTE> input = Defaults(printer), output;
        SetNumber(input, 334, row.job_type);
        auto shots =
            Run(printer,
                std::string("dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\ndialog ") + row.dialog +
                    "\nset 1552 \"caf\xC3\xA9\"\nclick 1092\nbox IDOK\nsnapshot refused\n"
                    "click 1091\n",
                &input, &output);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.message);
        EXPECT_TRUE(Has(Line(shots["refused"], 1552), "text=\"\"")) << Line(shots["refused"], 1552);
    }
}

// The custom size in inches: values the user leaves as they are keep their millimetres
// exactly, and a typed inch value at a limit of the range (the smallest width) is that
// limit, not a refusal.
TEST_F(DocumentTabsTest, CustomSizeInInchesKeepsWhatItStandsFor) {
    HANDLE printer = Printer();
    const std::string open = "dialog sheet\nchoose 12320 #0\nchoose 1006 #7\nclick 1\ndialog 3790\n";
    const struct {
        const char* steps;
        int64_t width;
        int64_t length;
    } rows[] = {
        {"click 3791\nset 3791 \"200.0\"\nclick 3792\nset 3792 \"250.0\"\nclick 3805\nclick 1092\n", 2000,
         2500},
        {"click 3805\nclick 3791\nset 3791 \"3.54\"\nclick 3792\nset 3792 \"47.24\"\nclick 3791\nclick "
         "1092\n",
         900, 11999},  // 3.54 in is below 90.0 mm, the smallest width; 47.24 in is 1199.9 mm
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.steps);
        std::vector<BYTE> input = Defaults(printer), output;
        (void)Run(printer, open + row.steps, &input, &output);
        for (const auto& box : kelv::testhooks::TakeMessageBoxes())
            ADD_FAILURE() << kelv::testing::U8(box.text);
        EXPECT_EQ(Number(output, 8), 256);
        EXPECT_EQ(Number(output, 10), row.width);  // dmPaperWidth, 0.1 mm
        EXPECT_EQ(Number(output, 9), row.length);
    }
}

// The custom size takes no sign: "+200.0" is no width, and the width stays.
TEST_F(DocumentTabsTest, CustomSizeTakesNoSign) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #0\nchoose 1006 #7\nclick 1\ndialog 3790\nclick 3791\n"
                     "set 3791 \"+200.0\"\nclick 3792\nsnapshot signed\nclick 1092\n",
                     &input, &output);
    EXPECT_TRUE(Has(Line(shots["signed"], 3791), "text=\"210.0\"")) << Line(shots["signed"], 3791);
    EXPECT_EQ(Number(output, 10), 2100);  // dmPaperWidth, 0.1 mm
}

// The sample model whose user sizes end at 250 mm wide, while the width field still
// takes up to 297 mm.
std::string NarrowUserSizeModel() {
    std::string yaml = ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
    const std::string range = "{id: 1, points: [900, 1480, 3048, 12000]}";
    const size_t at = yaml.find(range);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) yaml.replace(at, range.size(), "{id: 1, points: [900, 1480, 2500, 12000]}");
    return yaml;
}

// OK of the custom size checks the paper size with the new width: a size the model's
// rules refuse keeps the dialog open.
TEST_F(DocumentTabsTest, CustomSizeOutsideTheModelsSizesKeepsTheDialog) {
    HANDLE printer = Printer(NarrowUserSizeModel());
    std::vector<BYTE> input = Defaults(printer), output;
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #0\nchoose 1006 #7\nclick 1\ndialog 3790\nclick 3791\n"
                     "set 3791 \"260.0\"\nclick 3792\nclick 1092\nbox IDCANCEL\nsnapshot kept\nclick 1091\n",
                     &input, &output);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Paper Size conflicts"), std::u16string::npos)
        << kelv::testing::U8(boxes[0].text);
    EXPECT_TRUE(Has(Line(shots["kept"], 3791), "text=\"260.0\"")) << Line(shots["kept"], 3791);
}

// A job comment of blanks only is no comment, double-byte blanks of a double-byte code
// page (which the comment's rules allow) too: leaving the details page is refused.
TEST_F(DocumentTabsTest, JobCommentOfDoubleByteBlanksIsRefused) {
    HANDLE printer = Printer();
    std::vector<BYTE> input = Defaults(printer), output;
    kelv::testhooks::SetAnsiCodePage(932);
    auto shots =
        Run(printer,
            "dialog sheet\nchoose 12320 #3\nclick 3292\nclick 3294\nset 3294 \"\xE3\x80\x80\xE3\x80\x80\"\n"
            "choose 12320 #0\nbox IDOK\nsnapshot blank\nclick 2\n",
            &input, &output, false);
    kelv::testhooks::SetAnsiCodePage(1252);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Comment Text: enter from 1 to 128 characters.");
    const std::string& shot = shots["blank"];
    const size_t page = shot.find("text=\"Details\"");
    ASSERT_NE(page, std::string::npos) << shot;
    EXPECT_FALSE(Has(shot.substr(page, shot.find('\n', page) - page), "hidden")) << shot;
}

// The sample model with margins of up to 80 mm, so that two of them fill an A5 sheet.
std::string WideMarginsModel() {
    std::string yaml = ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
    const std::string largest = "{name: \"Largest\", value: {type: i32, value: 500}}";
    int margins = 0;
    for (size_t p = yaml.find(largest); p != std::string::npos; p = yaml.find(largest, p + 1), ++margins)
        yaml.replace(p, largest.size(), "{name: \"Largest\", value: {type: i32, value: 800}}");
    EXPECT_EQ(margins, 4);
    return yaml;
}

// A margin that leaves no printable area on A5 (two of 80 mm on 148 mm) shows message 727
// and the field returns to the margin it had; the same margin beside a narrow one fits.
TEST_F(DocumentTabsTest, MarginThatFillsThePaperIsRefused) {
    HANDLE printer = Printer(WideMarginsModel());
    std::vector<BYTE> input = Defaults(printer), output;
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #0\nclick 1354\nclick 1\n"
                     "dialog sheet\nchoose 12320 #2\nchoose 1361 #2\nclick 1658\nclick 1681\nset 1681 \"80.0\"\n"
                     "click 1666\nsnapshot right\nset 1666 \"80.0\"\nclick 1676\nbox IDOK\nsnapshot left\nclick 2\n",
                     &input, &output);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"With this margin no printable area is left on the paper.");
    EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_TRUE(Has(Line(shots["right"], 1681), "text=\"80.0\"")) << Line(shots["right"], 1681);
    EXPECT_FALSE(Has(Line(shots["left"], 1666), "text=\"80.0\"")) << Line(shots["left"], 1666);
    EXPECT_TRUE(Has(Line(shots["left"], 1681), "text=\"80.0\"")) << Line(shots["left"], 1681);
}

// The sample model with poster printing (item 321 = 1) among its page layouts and the
// poster's page counts (item 296) named.
std::string PosterModel() {
    std::string yaml = ReadWholeFile(KELV_SAMPLE_MODEL_SOURCE);
    const std::string booklet = "      - {name: \"On\", value: {type: u16, value: 2}, first_ids: [1, 6]}\n";
    const size_t at = yaml.find(booklet);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return yaml;
    yaml.insert(at + booklet.size(),
                "  - id: 296\n    name: \"Poster Pages\"\n    list_kind: 1\n    default: 1\n    options:\n"
                "      - {name: \"1 x 1\", value: {type: u16, value: 0x0101}}\n"
                "      - {name: \"1 x 2\", value: {type: u16, value: 0x0102}}\n");
    yaml.insert(at, "      - {name: \"Poster\", value: {type: u16, value: 1}}\n");
    return yaml;
}

// With poster printing and manual zoom, a zoom that no longer fits is told once: when the
// field is left for another control, and once when the page is left from the field (not
// again for the focus loss that follows); never when the manual-zoom box takes the focus.
// The typed zoom stays.
TEST_F(DocumentTabsTest, ZoomLimitIsCheckedOncePerLeave) {
    HANDLE printer = Printer(PosterModel());
    std::vector<BYTE> input = Defaults(printer), output;
    SetNumber(input, 321, 1);
    SetNumber(input, 296, 0x0101);
    SetNumber(input, 1281, 1);
    auto shots = Run(printer,
                     "dialog sheet\nchoose 12320 #0\nclick 1010\nset 1010 \"150\"\nclick 1006\nbox IDOK\n"
                     "snapshot field-left\nclick 1010\nset 1010 \"160\"\nclick 1184\nsnapshot to-switch\n"
                     "click 1184\nset 1010 \"170\"\nchoose 12320 #1\nbox IDOK\nchoose 12320 #0\nclick 1\n",
                     &input, &output);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_EQ(box.type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_TRUE(Has(Line(shots["field-left"], 1010), "text=\"150\"")) << Line(shots["field-left"], 1010);
    EXPECT_EQ(Number(output, 321), 1);
    EXPECT_EQ(Number(output, 263), 170);
}

// The annotation font's size (setting 359) is kept in points, 5 to 24. The dialog opens on
// the document's size; a document holding another number (an older one kept a character
// height, -96) opens on the nearest size offered, with no message, and Cancel gives the
// document's own value back. A size typed outside the range is told once.
struct AnnotationSizeRow {
    const char* what;
    int32_t stored;     // kPrinterDefault: the printer's default DEVMODE as it is
    const char* steps;  // in the dialog, before it is closed
    int close;          // 1092 OK, 2 Cancel
    const char* shown;  // combo 1583 when the dialog opens
    size_t boxes;
    int32_t returned;
};
constexpr int32_t kPrinterDefault = 0x7FFFFFFF;

class AnnotationSizeTest : public DocumentTabsTest {
  protected:
    void Check(HANDLE printer, const AnnotationSizeRow& r) {
        SCOPED_TRACE(r.what);
        std::vector<BYTE> input = Defaults(printer), output;
        if (r.stored != kPrinterDefault) SetNumber(input, 359, static_cast<uint32_t>(r.stored));
        (void)kelv::testhooks::TakeMessageBoxes();
        auto shots = Run(
            printer,
            std::string("dialog sheet\nchoose 12320 #2\nclick 1091\nclick 1\ndialog 536\nsnapshot opened\n") +
                r.steps + "click " + std::to_string(r.close) + "\n",
            &input, &output);
        EXPECT_TRUE(Has(Line(shots["opened"], 1583), std::string("text=\"") + r.shown + "\""))
            << Line(shots["opened"], 1583);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), r.boxes);
        for (const auto& box : boxes) EXPECT_EQ(box.text, u"Size must lie between 5 and 24.");
        EXPECT_EQ(static_cast<int32_t>(Number(output, 359)), r.returned);
    }
};

TEST_F(AnnotationSizeTest, ThePrintersDefaultSizeAndAChosenOne) {
    const AnnotationSizeRow rows[] = {
        {"the default, OK", kPrinterDefault, "", 1092, "10", 0, 10},
        {"12 chosen, OK", kPrinterDefault, "choose 1583 \"12\"\n", 1092, "10", 0, 12},
        {"12 chosen, Cancel", kPrinterDefault, "choose 1583 \"12\"\n", 2, "10", 0, 10},
        {"30 typed: told once, then 14", kPrinterDefault,
         "set 1583 \"30\"\nclick 1092\nbox IDOK\nset 1583 \"14\"\n", 1092, "10", 1, 14},
    };
    HANDLE printer = Printer();
    for (const auto& r : rows) Check(printer, r);
}

TEST_F(AnnotationSizeTest, ADocumentsSizeOutsideTheRangeOpensOnTheNearest) {
    const AnnotationSizeRow rows[] = {
        {"an older document's -96, OK", -96, "", 1092, "24", 0, 24},
        {"an older document's -96, Cancel", -96, "", 2, "24", 0, -96},
        {"a character height: its points", -12, "", 1092, "12", 0, 12},
        {"below the range", 3, "", 1092, "5", 0, 5},
        {"the largest kept", 24, "", 1092, "24", 0, 24},
    };
    HANDLE printer = Printer();
    for (const auto& r : rows) Check(printer, r);
}

}  // namespace
}  // namespace kelv::ui
