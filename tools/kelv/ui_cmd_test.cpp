// "kelv ui NAME sample": the sample sheet opened through compstui as printing
// preferences, driven by a script, with a PNG per page; the recipients page's first
// row shows its icon (masked edges, the glyph inside) beside its text.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool ReadPng(const std::string& path, Image* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    for (size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
    return true;
}

class UiCommand : public kelv::testing::RootTest {
  protected:
    void AddSample() {
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    std::string WriteScript(const std::string& text) {
        const std::string path = root() + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(UiCommand, SnapshotsEveryPageAndShowsTheRowIcon) {
    AddSample();
    const std::string dir = root() + "/shots";
    const KelvRun run = RunKelv("ui Demo sample --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("sheet: OK, result CPSUI_OK\n"), std::string::npos) << run.out;
    for (int id : {9901, 9902, 9903, 9904})
        EXPECT_NE(run.out.find("snapshot: " + dir + "/page-" + std::to_string(id) + ".png"), std::string::npos)
            << run.out;

    Image page;
    ASSERT_TRUE(ReadPng(dir + "/page-9902.png", &page));
    // The fax icon of the first row: a 12 x 12 blue square (the 16 x 16 icon less its
    // masked 2-pixel border) with a white bar in its rows 6 and 7 from column 4 to 11.
    const uint32_t blue = 0x2060C0;
    int left = -1, top = -1, right = -1, bottom = -1;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.at(x, y) == blue) {
                if (left < 0 || x < left) left = x;
                if (top < 0) top = y;
                right = std::max(right, x);
                bottom = y;
            }
    ASSERT_GE(left, 0) << "no icon drawn";
    EXPECT_EQ(right - left, 11);
    EXPECT_EQ(bottom - top, 11);
    const int ox = left - 2, oy = top - 2;  // the icon's own origin
    for (int x = 4; x <= 11; ++x) {
        EXPECT_EQ(page.at(ox + x, oy + 6), 0xFFFFFFu) << x;
        EXPECT_EQ(page.at(ox + x, oy + 7), 0xFFFFFFu) << x;
    }
    EXPECT_EQ(page.at(ox + 3, oy + 3), blue);
    // The masked border shows the list's white background, not the icon's black.
    EXPECT_EQ(page.at(ox, oy), 0xFFFFFFu);
    EXPECT_EQ(page.at(ox + 15, oy + 15), 0xFFFFFFu);
    // The row's text follows the icon: dark pixels right of it on the same row.
    bool text = false;
    for (int x = ox + 18; x < ox + 80 && x < page.width; ++x)
        for (int y = oy; y < oy + 16; ++y) text = text || (page.at(x, y) & 0xFFFFFF) < 0x404040;
    EXPECT_TRUE(text);
}

// A script's `png` step pictures the sheet whole: frame and title bar around the client.
TEST_F(UiCommand, PngStepPicturesTheSheetWithItsTitleBar) {
    AddSample();
    const std::string dir = root() + "/pictures";
    const std::string script = WriteScript("dialog sheet\npng sheet\nclick 2\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("picture: " + dir + "/sheet.png"), std::string::npos) << run.out;
    Image sheet;
    ASSERT_TRUE(ReadPng(dir + "/sheet.png", &sheet));
    // The raised frame's outer corner and the caption bar (its light blue) above the client.
    EXPECT_EQ(sheet.at(0, 0), 0xE3E3E3u);
    EXPECT_EQ(sheet.at(4, 4), 0x99B4D1u);
    EXPECT_EQ(sheet.at(sheet.width / 2, sheet.height - 1), 0x696969u);
    // "Demo Printing Preferences" in black in the bar.
    int ink = 0;
    for (int y = 3; y < 25; ++y)
        for (int x = 3; x < 200; ++x) ink += sheet.at(x, y) == 0;
    EXPECT_GT(ink, 50);
}

TEST_F(UiCommand, BoxCommandAnswersAndPicturesTheBox) {
    const std::string file = root() + "/box.png";
    const KelvRun run = RunKelv("box 'Delete the sender?' --type yesno --icon question --answer IDNO --png '" + file + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("box: IDNO\n"), std::string::npos) << run.out;
    Image box;
    ASSERT_TRUE(ReadPng(file, &box));
    EXPECT_EQ(box.at(4, 4), 0x99B4D1u);
    EXPECT_GT(box.width, 2 * 75);  // two buttons side by side
    const KelvRun defaulted = RunKelv("box 'Retry?' --type retrycancel --default 2");
    EXPECT_NE(defaulted.out.find("box: IDCANCEL\n"), std::string::npos) << defaulted.out;
    EXPECT_EQ(RunKelv("box 'x' --type maybe").status, 2);
}

TEST_F(UiCommand, ScriptDrivesThePagesAndCancels) {
    AddSample();
    const std::string script = WriteScript(
        "dialog sheet\nscroll 1002 SB_LINEUP\nscroll 1002 SB_LINEUP\nchoose 12320 #1\nchoose 1101 #0 #2\n"
        "snapshot sheet\nclick 2\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("sheet: cancelled, result CPSUI_CANCEL\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Edit id=1001 text=\"3\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("#32770 text=\"Demo Printing Preferences\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"Anna Berg\" \"0301 555 0101\" image=0 selected}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"Branch\" \"192.0.2.10\" image=2 selected focused}"), std::string::npos) << run.out;
    // Apply was enabled by the change on the first page.
    EXPECT_EQ(run.out.find("id=12321 text=\"&Apply\" disabled"), std::string::npos) << run.out;

    const std::string bad = WriteScript("dialog sheet\nfrobnicate 1\n");
    const KelvRun refused = RunKelv("ui Demo sample --script '" + bad + "'");
    EXPECT_EQ(refused.status, 2);
    const KelvRun missing = RunKelv("ui Nobody sample");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(RunKelv("ui Demo").status, 2);
}

}  // namespace
