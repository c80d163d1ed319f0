// Settings preview: settings in, layers out (bitmap ids and places), and sweeps over
// every value each digit lists.
#include "ui/settings_preview.h"

#include <gtest/gtest.h>

#include "user/commctrl_test_support.h"

#include <string>
#include <vector>

namespace kelv::ui {
namespace {

// The defaulted equality compares the id and both coordinates. Since the tests compare whole
// vectors of these, a layer in the wrong order fails just as a wrong id or place does.
struct Layer {
    uint32_t id;
    int x;
    int y;
    bool operator==(const Layer&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Layer's namespace. A
// failed comparison then shows "7000 (95, 15)" instead of raw bytes.
void PrintTo(const Layer& layer, std::ostream* os) {
    *os << layer.id << " (" << layer.x << ", " << layer.y << ")";
}

// Copies the first count entries only, so whatever an earlier selection left behind them never
// reaches a comparison.
std::vector<Layer> Layers(const PreviewLayers& layers) {
    std::vector<Layer> out;
    for (int i = 0; i < layers.count; ++i)
        out.push_back({layers.entries[i].bitmap_id, layers.entries[i].x, layers.entries[i].y});
    return out;
}

// Portrait, one page per sheet, simplex, black and white, no finishing.
PreviewInputs Plain() {
    // Everything but the colour mode comes from PreviewInputs' own defaults, so changing a default
    // there shifts every case built on this one.
    PreviewInputs in;
    // Mode 1 gives no colour page, while modes 0 and 2 both add one (7126 on a portrait sheet).
    in.color_mode = 1;
    return in;
}

// Works on its own copy and derives the sheet's orientation from in.orientation, so the
// orientation has to be set before this call. With portrait (1) and 2 pages the sheet becomes 2,
// landscape.
PreviewInputs With(PreviewInputs in, uint16_t pages, uint16_t setting264 = 0) {
    in.pages_per_sheet = pages;
    in.setting264 = setting264;
    in.sheet_orientation = SheetOrientation(in.orientation, pages);
    return in;
}

// The first flag picks the other status icon table, the second marks a fax job; neither is set
// here.
constexpr PreviewContext kPlainSheet{FALSE, FALSE};

TEST(SettingsPreviewTest, SettingsGiveTheirLayers) {
    // The four layers of a plain portrait job. Most cases below only insert further layers between
    // or after them, so these names show what a setting adds.
    const Layer sheet{7000, 95, 15}, page{7002, 104, 24}, portrait{7856, 2, 0}, uncollated{7864, 2, 32};
    struct Case {
        const char* name;
        PreviewInputs in;
        PreviewContext context;
        std::vector<Layer> layers;
    };
    // This and the next three helpers take the inputs by value and return the changed copy, so
    // they nest, as in colour(duplex(Plain(), 3), 0).
    auto colour = [](PreviewInputs in, uint16_t mode) {
        in.color_mode = mode;
        return in;
    };
    auto duplex = [](PreviewInputs in, uint16_t value) {
        in.duplex = value;
        return in;
    };
    auto staple = [](PreviewInputs in, uint16_t value) {
        in.staple = value;
        return in;
    };
    auto punch = [](PreviewInputs in, uint16_t value) {
        in.punch = value;
        return in;
    };
    // Layout 1 selects the poster, and each byte of the tiles holds one count, 0x0202 being 2 x 2.
    // With setting1285 at 0 the expected poster layer is added to sheet and page; with 1, 7691 and
    // 7726 stand in their place.
    auto poster = [](uint16_t tiles, int32_t s1285) {
        PreviewInputs in = Plain();
        in.layout = 1;
        in.poster_tiles = tiles;
        in.setting1285 = s1285;
        return in;
    };
    // One set of inputs run with and without the fax flag. As a fax job it gives six layers,
    // otherwise eight: the collate icon 7865 and the icon 7946 of setting 448 are the two that a
    // fax job drops.
    PreviewInputs fax = staple(Plain(), 9);
    fax.collate = 1;
    fax.setting339 = 1;
    fax.setting448 = 1;
    // The banner icon 7886 and the icon 7917 of the next inputs share the place 2, 64. The id
    // alone therefore tells which of the two was selected.
    PreviewInputs banner = Plain();
    banner.setting1313 = 1;
    banner.setting441 = 1;
    banner.banner = 1;
    banner.banner_sheet = 0;
    // Run with the context's first flag set, unlike the banner inputs above.
    PreviewInputs devices = Plain();
    devices.setting1313 = 1;
    devices.setting406 = 1;
    devices.setting404 = 1;
    devices.setting1340 = 1;
    devices.banner_sheet = 1;
    PreviewInputs s448_5 = Plain();
    s448_5.setting448 = 5;
    s448_5.setting449 = 1;  // 448 = 5 reads neither 449 nor 450
    // The same 449 as in the inputs before, so the two cases differ in 448 alone: 5 gives 7954 and
    // no finishing icon, 6 gives 7947 together with 7944.
    PreviewInputs s448_6 = Plain();
    s448_6.setting448 = 6;
    s448_6.setting449 = 1;
    // The expected order is sheet, page, colour page, duplex layers, finishing, then the icons at
    // x = 2 and x = 36. Duplex 3 in colour has 7126 twice, once at 104, 24 over the page and once
    // at 96, 94 between its two duplex layers.
    const Case cases[] = {
        {"portrait 1-up black and white", Plain(), kPlainSheet, {sheet, page, portrait, uncollated}},
        {"portrait 2-up turns the sheet",
         With(Plain(), 2, 1),
         kPlainSheet,
         {{7001, 87, 27}, {7006, 96, 36}, portrait, uncollated}},
        {"colour mode 0 adds the colour page",
         colour(Plain(), 0),
         kPlainSheet,
         {sheet, page, {7126, 104, 24}, portrait, uncollated}},
        {"colour mode 2 too",
         colour(Plain(), 2),
         kPlainSheet,
         {sheet, page, {7126, 104, 24}, portrait, uncollated}},
        {"colour 2-up",
         colour(With(Plain(), 2, 1), 0),
         kPlainSheet,
         {{7001, 87, 27}, {7006, 96, 36}, {7130, 96, 36}, portrait, uncollated}},
        {"duplex 2, first half",
         duplex(Plain(), 2),
         kPlainSheet,
         {sheet, page, {7202, 140, 7}, {7495, 156, 7}, portrait, uncollated}},
        {"duplex 3, second half",
         duplex(Plain(), 3),
         kPlainSheet,
         {sheet, page, {7290, 87, 88}, {7499, 87, 104}, portrait, uncollated}},
        {"duplex 3 in colour",
         colour(duplex(Plain(), 3), 0),
         kPlainSheet,
         {sheet,
          page,
          {7126, 104, 24},
          {7290, 87, 88},
          {7126, 96, 94},
          {7499, 87, 104},
          portrait,
          uncollated}},
        {"duplex 2 with 2-up",
         duplex(With(Plain(), 2, 1), 2),
         kPlainSheet,
         {{7001, 87, 27}, {7006, 96, 36}, {7210, 79, 72}, {7497, 79, 88}, portrait, uncollated}},
        {"staple 2", staple(Plain(), 2), kPlainSheet, {sheet, page, {7505, 97, 17}, portrait, uncollated}},
        {"staple 9 as staple 2, with the finishing icon",
         staple(Plain(), 9),
         kPlainSheet,
         {sheet, page, {7505, 97, 17}, portrait, uncollated, {7944, 36, 0}}},
        {"staple 10 as staple 1",
         staple(Plain(), 10),
         kPlainSheet,
         {sheet, page, {7503, 97, 35}, portrait, uncollated, {7944, 36, 0}}},
        {"punch 1", punch(Plain(), 1), kPlainSheet, {sheet, page, {7521, 98, 50}, portrait, uncollated}},
        {"punch 5 as punch 1",
         punch(Plain(), 5),
         kPlainSheet,
         {sheet, page, {7521, 98, 50}, portrait, uncollated, {7944, 36, 0}}},
        {"poster 0x0103 without 1285",
         poster(0x0103, 0),
         kPlainSheet,
         {sheet, page, {7721, 93, 14}, portrait, uncollated}},
        {"poster 0x0104 without 1285",
         poster(0x0104, 0),
         kPlainSheet,
         {sheet, page, {7722, 93, 14}, portrait, uncollated}},
        {"poster 2 x 2 with 1285",
         poster(0x0202, 1),
         kPlainSheet,
         {{7691, 93, 14}, {7726, 94, 15}, portrait, uncollated}},
        {"fax job: orientation, watermark and finishing only",
         fax,
         PreviewContext{FALSE, TRUE},
         {sheet, page, {7505, 97, 17}, portrait, {7866, 2, 96}, {7944, 36, 0}}},
        {"the same not for fax",
         fax,
         kPlainSheet,
         {sheet,
          page,
          {7505, 97, 17},
          portrait,
          {7865, 2, 32},
          {7866, 2, 96},
          {7944, 36, 0},
          {7946, 36, 32}}},
        {"banner icon", banner, kPlainSheet, {sheet, page, portrait, uncollated, {7886, 2, 64}}},
        {"icon of settings 404-406",
         devices,
         PreviewContext{TRUE, FALSE},
         {sheet, page, portrait, uncollated, {7917, 2, 64}}},
        {"448 = 5", s448_5, kPlainSheet, {sheet, page, portrait, uncollated, {7954, 36, 32}}},
        {"448 = 6 reads 449 and shows finishing",
         s448_6,
         kPlainSheet,
         {sheet, page, portrait, uncollated, {7944, 36, 0}, {7947, 36, 32}}},
    };
    for (const Case& c : cases) {
        // Puts the case's name into the failure message; the checks are EXPECTs, so one bad case
        // does not hide those after it.
        SCOPED_TRACE(c.name);
        PreviewLayers layers;
        EXPECT_EQ(SelectPreviewLayers(c.in, c.context, &layers), kPictureOk);
        EXPECT_EQ(Layers(layers), c.layers);
    }
}

TEST(SettingsPreviewTest, BookletLayers) {
    PreviewInputs in = Plain();
    // Layout 2 is the booklet, which brings its own sheet and page bitmaps: neither 7000 nor 7002
    // appears in the lists below.
    in.layout = 2;
    in.setting446 = 1;
    in.setting465_1328 = 1;
    in.setting437 = 2;  // portrait, one page per sheet: q = 1
    in.color_mode = 0;
    // k = 0 (portrait, 1 per sheet), m = 0, q = 1.
    PreviewLayers layers;
    ASSERT_EQ(SelectPreviewLayers(in, kPlainSheet, &layers), kPictureOk);
    // Bitmap 7537 appears twice, at 133, 65 and again at 98, 36, so a layer can't be identified by
    // its id alone.
    const std::vector<Layer> expected = {{7533, 135, 42}, {7537, 133, 65}, {7541, 100, 13}, {7549, 104, 22},
                                         {7658, 104, 56}, {7537, 98, 36},  {7858, 2, 0},    {7864, 2, 32}};
    EXPECT_EQ(Layers(layers), expected);
    // Landscape: k = 1, q = 0 (437 = 2 asks for portrait); table 18's even entries hold nothing.
    in.orientation = 2;
    // Fills the same object again without a reset, so the eight layers of the portrait run must
    // give way to the seven expected now.
    ASSERT_EQ(SelectPreviewLayers(in, kPlainSheet, &layers), kPictureOk);
    // Matches the portrait list place by place except that 7549 has no counterpart. A table entry
    // without a bitmap is left out of the list and is not a failure.
    const std::vector<Layer> landscape = {{7535, 114, 64}, {7539, 138, 62}, {7543, 85, 29}, {7661, 104, 34},
                                          {7539, 108, 27}, {7862, 2, 0},    {7864, 2, 32}};
    EXPECT_EQ(Layers(layers), landscape);
}

TEST(SettingsPreviewTest, AFailedStepLeavesThePreviewEmpty) {
    struct Case {
        const char* name;
        PreviewInputs in;
        PictureResult result;
    };
    // Applies the edit to a fresh Plain(), so no case can inherit a setting from another.
    auto change = [](auto edit) {
        PreviewInputs in = Plain();
        edit(in);
        return in;
    };
    // Where a setting counts only through another, the case sets both: 449 = 2 is refused here
    // because 448 = 1 reads it. Layout 3 alone expects kPictureUnknownSetting; the other cases
    // expect kPictureMissingArgument.
    const Case cases[] = {
        {"poster 0x0103 with 1285", change([](PreviewInputs& in) {
             in.layout = 1;
             in.poster_tiles = 0x0103;
             in.setting1285 = 1;
         }),
         kPictureMissingArgument},
        {"poster tiles 0x0505", change([](PreviewInputs& in) {
             in.layout = 1;
             in.poster_tiles = 0x0505;
         }),
         kPictureMissingArgument},
        {"layout 3", change([](PreviewInputs& in) { in.layout = 3; }), kPictureUnknownSetting},
        {"staple 16", change([](PreviewInputs& in) { in.staple = 16; }), kPictureMissingArgument},
        {"punch 6", change([](PreviewInputs& in) { in.punch = 6; }), kPictureMissingArgument},
        {"setting 445 = 3 with a punch", change([](PreviewInputs& in) {
             in.punch = 1;
             in.setting445 = 3;
         }),
         kPictureMissingArgument},
        {"duplex 4", change([](PreviewInputs& in) { in.duplex = 4; }), kPictureMissingArgument},
        {"2 per sheet with setting 264 = 3", With(Plain(), 2, 3), kPictureMissingArgument},
        {"3 per sheet", With(Plain(), 3, 3), kPictureMissingArgument},
        {"orientation 3", change([](PreviewInputs& in) { in.orientation = 3; }), kPictureMissingArgument},
        {"setting 437 = 4", change([](PreviewInputs& in) { in.setting437 = 4; }), kPictureMissingArgument},
        {"setting 294 = 3 with 2 per sheet", change([](PreviewInputs& in) {
             in = With(in, 2, 1);
             in.setting294 = 3;
         }),
         kPictureMissingArgument},
        {"setting 448 = 7", change([](PreviewInputs& in) { in.setting448 = 7; }), kPictureMissingArgument},
        {"setting 449 = 2 read by 448 = 1", change([](PreviewInputs& in) {
             in.setting448 = 1;
             in.setting449 = 2;
         }),
         kPictureMissingArgument},
        {"banner sheet 3", change([](PreviewInputs& in) { in.banner_sheet = 3; }), kPictureMissingArgument},
        {"booklet with setting 322 = 2", change([](PreviewInputs& in) {
             in.layout = 2;
             in.setting322 = 2;
         }),
         kPictureMissingArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewLayers layers;
        // A count no selection gives, so a failing call that leaves the output untouched is caught
        // by the check for 0 below.
        layers.count = 99;
        EXPECT_EQ(SelectPreviewLayers(c.in, kPlainSheet, &layers), c.result);
        EXPECT_EQ(layers.count, 0);
    }
    // A missing output is answered with a result as well, not dereferenced.
    EXPECT_EQ(SelectPreviewLayers(Plain(), kPlainSheet, nullptr), kPictureMissingArgument);
}

TEST(SettingsPreviewTest, TablesReadAsWritten) {
    struct Case {
        int table;
        size_t index;
        PreviewEntry entry;
    };
    // A sample over the tables that takes in last entries, such as 159 of table 9, and entries
    // without a bitmap, whose id is 0.
    const Case cases[] = {
        {0, 1, {7001, 87, 27, 1}},     {3, 95, {7117, 96, 36, 2}},    {8, 8, {7290, 87, 88, 1}},
        {9, 80, {7298, 160, 19, 1}},   {9, 159, {7377, 87, 23, 1}},   {10, 5, {0, 0, 0, 1}},
        {11, 146, {7489, 172, 28, 1}}, {11, 159, {7494, 106, 27, 1}}, {13, 19, {0, 0, 0, 3}},
        {13, 25, {7520, 107, 96, 3}},  {14, 23, {7532, 97, 95, 3}},   {26, 17, {7889, 2, 64, 1}},
        {27, 24, {7878, 2, 64, 1}},    {27, 71, {7943, 2, 64, 1}},    {30, 9, {0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "table " << c.table << " [" << c.index << "]");
        const PreviewEntry* entry = PreviewTableEntry(c.table, c.index);
        // Has to be an ASSERT, because the lines below dereference the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->bitmap_id, c.entry.bitmap_id);
        // An entry with id 0 has no picture, so its place means nothing and is not compared. Its
        // source still is.
        if (c.entry.bitmap_id != 0) {
            EXPECT_EQ(entry->x, c.entry.x);
            EXPECT_EQ(entry->y, c.entry.y);
        }
        EXPECT_EQ(entry->source, c.entry.source);
    }
    // Table 0 ends after index 1, the entry 7001 checked above, so index 2 is the first one
    // outside.
    EXPECT_EQ(PreviewTableEntry(0, 2), nullptr);
    // The tables run from 0 to 30; a number past either end gives a null entry here and a size of
    // 0 below.
    EXPECT_EQ(PreviewTableEntry(31, 0), nullptr);
    EXPECT_EQ(PreviewTableEntry(-1, 0), nullptr);
    // Agrees with the case above that reads index 159 as the last entry of table 9.
    EXPECT_EQ(PreviewTableSize(9), 160u);
    EXPECT_EQ(PreviewTableSize(31), 0u);
}

// Every combination of values the digits list selects inside each table (an index outside
// one gives 6) and stays within 16 layers; only a tall poster with 1285 fails.
TEST(SettingsPreviewTest, EveryListedValueStaysInsideItsTables) {
    // The page counts the preview knows; 3 per sheet is refused in the failure test above.
    const uint16_t kPages[] = {1, 2, 4, 8, 16, 32};
    int runs = 0;
    for (uint16_t orientation : {1, 2})
        for (uint16_t s294 : {0, 1, 2})
            for (uint8_t s437 : {0, 1, 2, 3})
                for (uint16_t pages : kPages)
                    for (uint16_t s264 : {1, 2, 3, 4, 5, 6}) {
                        // Values 1 and 2 of setting 264 go with 2 pages per sheet, 3 to 6 with the
                        // other counts. Of the 36 pairs, 2 + 5 * 4 = 22 remain; a mismatched pair
                        // such as 2 pages with 264 = 3 is refused.
                        if ((pages == 2) != (s264 <= 2)) continue;
                        for (uint16_t duplex : {1, 2, 3})
                            for (uint16_t colour : {0, 1})
                                for (uint16_t layout : {0, 1, 2}) {
                                    PreviewInputs in;
                                    // Set before With runs, which reads it to work out the sheet's
                                    // orientation.
                                    in.orientation = orientation;
                                    in.setting294 = s294;
                                    in.setting437 = s437;
                                    in = With(in, pages, s264);
                                    in.duplex = duplex;
                                    in.color_mode = colour;
                                    in.layout = layout;
                                    in.setting446 = 1;
                                    in.setting465_1328 = 1;
                                    // Tied to the duplex value instead of having a loop of its
                                    // own, which keeps the number of runs down while both 0 and 1
                                    // occur.
                                    in.setting322 = duplex == 2 ? 1 : 0;
                                    // Gives staples 1, 2, 4 and 8 for those page counts and 0 for
                                    // 16 and 32. The remaining staple values come in the finishing
                                    // loops below.
                                    in.staple = static_cast<uint16_t>(pages % 16);
                                    // The sum runs from 0 to 2 + 3 = 5, so every listed punch
                                    // value occurs and 6, which is refused, does not.
                                    in.punch = static_cast<uint16_t>(s294 + s437) % 6;
                                    // Duplex 1 to 3 becomes 0 to 2, the listed values of setting
                                    // 445; a 3 together with a punch would be refused.
                                    in.setting445 = static_cast<uint8_t>(duplex - 1);
                                    for (uint16_t tiles : {0x0102, 0x0202, 0x0303, 0x0404, 0x0103, 0x0104})
                                        for (int32_t s1285 : {0, 1}) {
                                            in.poster_tiles = tiles;
                                            in.setting1285 = s1285;
                                            PreviewLayers layers;
                                            const PictureResult result =
                                                SelectPreviewLayers(in, kPlainSheet, &layers);
                                            const bool tall = tiles == 0x0103 || tiles == 0x0104;
                                            // Counted before the tall posters are skipped, so the
                                            // expected failures are part of the total.
                                            ++runs;
                                            // The same tiles and 1285 must succeed with layouts 0
                                            // and 2, so the failure is expected for the poster
                                            // layout alone.
                                            if (layout == 1 && tall && s1285 != 0) {
                                                ASSERT_EQ(result, kPictureMissingArgument);
                                                continue;
                                            }
                                            // ASSERT stops at the first bad combination, whose
                                            // values are printed, rather than reporting thousands
                                            // of them.
                                            ASSERT_EQ(result, kPictureOk)
                                                << orientation << " " << s294 << " " << int{s437} << " "
                                                << pages << " " << s264 << " " << duplex << " " << colour
                                                << " " << layout << " " << tiles;
                                            ASSERT_LE(layers.count, 16);
                                        }
                                }
                    }
    // The loops come to 2 * 3 * 4 * 22 * 18 * 12 = 114048 runs. The check guards against a skip
    // condition that drops them all.
    EXPECT_GT(runs, 0);
    // Finishing: every staple and punch with every 445 on both sheet orientations and sides.
    for (uint16_t orientation : {1, 2})
        for (uint16_t duplex : {1, 2, 3})
            for (uint16_t staple = 0; staple <= 15; ++staple)
                for (uint16_t punch = 0; punch <= 5; ++punch)
                    for (uint8_t s445 : {0, 1, 2}) {
                        PreviewInputs in = Plain();
                        in.orientation = orientation;
                        // Plain() does not go through With, so the sheet's orientation has to be
                        // brought in line by hand. For one page it equals the orientation given.
                        in.sheet_orientation = SheetOrientation(orientation, 1);
                        in.duplex = duplex;
                        in.staple = staple;
                        in.punch = punch;
                        in.setting445 = s445;
                        PreviewLayers layers;
                        // Only success is checked here; which bitmaps the finishing settings give
                        // is covered by the layer cases at the top.
                        ASSERT_EQ(SelectPreviewLayers(in, kPlainSheet, &layers), kPictureOk)
                            << staple << " " << punch;
                    }
    // Status icons: each listed value of their settings, with either icon table.
    for (BOOL table27 : {FALSE, TRUE})
        for (int32_t s1313 : {0, 1})
            for (uint8_t s441 : {0, 1})
                for (uint8_t banner : {0, 1, 2})
                    for (uint8_t sheet : {0, 1, 2})
                        for (uint16_t s404 : {0, 1})
                            for (int32_t s1340 : {0, 1})
                                for (uint16_t s405 : {0, 1})
                                    for (uint16_t s406 : {0, 1})
                                        for (uint8_t s448 = 0; s448 <= 6; ++s448) {
                                            PreviewInputs in = Plain();
                                            in.setting1313 = s1313;
                                            in.setting441 = s441;
                                            in.banner = banner;
                                            in.banner_sheet = sheet;
                                            in.setting404 = s404;
                                            in.setting1340 = s1340;
                                            in.setting405 = s405;
                                            in.setting406 = s406;
                                            // Stops at 6, since 7 is refused.
                                            in.setting448 = s448;
                                            // Settings 449 and 450 borrow the values of 406 and
                                            // 405, so both their values occur without two more
                                            // loops.
                                            in.setting449 = s406 ? 1 : 0;
                                            in.setting450 = s405 ? 1 : 0;
                                            in.settings1296_1301 = s404;
                                            // A name is given for one of the three banner values,
                                            // so the sweep meets both an empty and a filled
                                            // watermark name.
                                            in.watermark_name = banner == 1 ? u"Draft" : u"";
                                            in.setting339 = sheet == 1 ? 1 : 0;
                                            PreviewLayers layers;
                                            ASSERT_EQ(SelectPreviewLayers(in, PreviewContext{table27, FALSE},
                                                                          &layers),
                                                      kPictureOk);
                                        }
}

TEST(SettingsPreviewTest, SheetTurnsForTwoEightAndThirtyTwo) {
    // These counts are squares (1, 2 * 2, 4 * 4), so the pages fill a sheet that lies the same way
    // as they do.
    for (uint16_t pages : {1, 4, 16}) {
        EXPECT_EQ(SheetOrientation(1, pages), 1);
        EXPECT_EQ(SheetOrientation(2, pages), 2);
    }
    // Twice a square: two upright pages side by side need a sheet lying on its side, so the
    // orientation swaps both ways.
    for (uint16_t pages : {2, 8, 32}) {
        EXPECT_EQ(SheetOrientation(1, pages), 2);
        EXPECT_EQ(SheetOrientation(2, pages), 1);
    }
}

// Answering FALSE leaves every message to the dialog manager's default handling, which is all this
// test needs.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The preview's host takes its placeholder's place (or the place given), the bitmap
// static's style and the extended style asked for; a control of the id that exists
// already is kept, never made twice.
TEST(PreviewHost, MadeOverItsPlaceholderOnce) {
    kelv::testing::DialogBuilder b(WS_POPUP, 252, 120, u"Preview");
    b.Item(0x82, u"", kPreviewPlaceholder, SS_OWNERDRAW, 7, 7, 130, 80);
    HWND dialog = CreateDialogIndirectParamW(nullptr, b.Get(), nullptr, PlainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    // The item's 130 by 80 size becomes the corners 137 and 87. MapDialogRect turns these dialog
    // units into pixels for the dialog's font, so the test holds no pixel numbers of its own.
    RECT place{7, 7, 137, 87};
    MapDialogRect(dialog, &place);
    auto rect_of = [dialog](HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points brings
        // both corners into the dialog's client area, where they compare with the place above.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    HWND host = CreatePictureStatic(dialog, kPreviewControl, kPreviewPlaceholder, nullptr, nullptr, WS_EX_CLIENTEDGE);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(GetDlgItem(dialog, kPreviewControl), host);
    const RECT r = rect_of(host);
    EXPECT_EQ(r.left, place.left);
    EXPECT_EQ(r.top, place.top);
    EXPECT_EQ(r.right, place.right);
    EXPECT_EQ(r.bottom, place.bottom);
    // This is WS_CHILD and WS_VISIBLE (0x50000000) with SS_REALSIZEIMAGE (0x800), SS_CENTERIMAGE
    // (0x200) and SS_BITMAP (0x0E). The placeholder's SS_OWNERDRAW must not carry over.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(host, GWL_STYLE)) & 0xFFFFFFFFu, 0x50000A0Eu);
    // Masked to the one bit asked for, so other extended style bits on the window do not matter.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(host, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE, DWORD{WS_EX_CLIENTEDGE});
    // Asks for a different extended style, and the window made first must still come back.
    EXPECT_EQ(CreatePictureStatic(dialog, kPreviewControl, kPreviewPlaceholder, nullptr, nullptr, 0), host);
    // Without a placeholder: the origin and size given, else an empty place at 0, 0.
    const POINT origin{10, 20};
    const SIZE size{30, 40};
    HWND given = CreatePictureStatic(dialog, 1187, 0, &origin, &size, 0);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(rect_of(given).left, 10);
    // The origin and size are taken as pixels, without dialog units: 20 + 40 = 60.
    EXPECT_EQ(rect_of(given).bottom, 60);
    // Without a size the origin is dropped too, so the left edge is expected at 0 and not at 10.
    HWND empty = CreatePictureStatic(dialog, 1188, 0, &origin, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rect_of(empty).right - rect_of(empty).left, 0);
    EXPECT_EQ(rect_of(empty).left, 0);
    EXPECT_EQ(CreatePictureStatic(nullptr, 1189, 0, nullptr, nullptr, 0), nullptr);
    // Takes the child controls with it, so they need no clean-up of their own.
    DestroyWindow(dialog);
}

}  // namespace
}  // namespace kelv::ui
