// The dialogs keep what the user chose, driven through "kelv ui" and "kelv print": the
// job-type dialog's Cancel changes nothing and its OK asks for a user id only for a type
// released by one; the job comment takes ordinary text and a refused one keeps the sheet
// open with the other changes; names of the Western code page reach the fax send list,
// and one the fax cannot print is refused, on the fax page and in --fax-to alike; the
// two dialogs of user sizes offer one range, and the sender dialog's pictures say what
// they show.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fax_sheet_test_support.h"
#include "testing/png_pixels.h"

namespace {

class ChoicesKept : public kelv::testing::SamplePrinterCommand {
  protected:
    KelvRun Sheet(const std::string& script, const std::string& host = "preferences", const std::string& more = "") {
        return RunKelv("ui Demo document --host " + host + " --script " + WriteFile("script.txt", script) + " " + more);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The job-type dialog opened from the paper tab of a new printer (Normal Print, no job
// user id) and left by OK or by Cancel closes without a word, and the sheet keeps the
// job type: no job of the user is turned into a stored one.
class JobTypeDialog : public ChoicesKept, public ::testing::WithParamInterface<const char*> {};

TEST_P(JobTypeDialog, LeavesTheJobTypeAsTheUserHadIt) {
    const auto run = Sheet(std::string("dialog sheet\nclick 3833\nclick 1\ndialog 533\n") + GetParam());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "sheet: OK")) << run.out;
    EXPECT_FALSE(Has(run.out, "box: ")) << run.out;
    EXPECT_FALSE(Has(run.out, "changed: item 334 ")) << run.out;
}
INSTANTIATE_TEST_SUITE_P(OkAndCancel, JobTypeDialog, ::testing::Values("click 1092\n", "click 1091\n"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Ok" : "Cancel");
                         });

// Job Comment on the details tab takes ordinary text, kept with the tab's other change
// (Print Text in Black). A comment the printer cannot take is refused with its message;
// the sheet stays open with the other change, and the corrected comment is kept with it.
struct CommentRow {
    const char* name;
    const char* steps;
    bool refused;
    const char* kept;
};

class JobComment : public ChoicesKept, public ::testing::WithParamInterface<CommentRow> {};

TEST_P(JobComment, KeepsTheSheetsOtherChanges) {
    const CommentRow& row = GetParam();
    const auto run = Sheet(std::string("dialog sheet\nchoose 12320 #3\nclick 3290\nclick 3292\n") + row.steps);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "sheet: OK")) << run.out;
    EXPECT_EQ(Has(run.out, "box: "), row.refused) << run.out;
    EXPECT_TRUE(Has(run.out, "changed: item 1334 = 1\n")) << run.out;
    const std::string stored = RunKelv("settings Demo").out;
    EXPECT_TRUE(Has(stored, std::string("5147 Comment Text                 \"") + row.kept + "\"")) << stored;
}
INSTANTIATE_TEST_SUITE_P(
    Texts, JobComment,
    ::testing::Values(CommentRow{"Words", "set 3294 \"Q3 report\"\nclick 1\n", false, "Q3 report"},
                      CommentRow{"Refused", "set 3294 \"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\nclick 1\nbox IDOK\n"
                                            "set 3294 \"hello\"\nclick 1\n", true, "hello"}),
    [](const ::testing::TestParamInfo<CommentRow>& info) { return std::string(info.param.name); });

// A colour profile whose path holds a character the ANSI code page lacks is told so,
// not that its path is too long.
TEST_F(ChoicesKept, ProfilePathOutsideTheCodePageIsToldSo) {
    WriteHostFile("c/Colour/\xC5\x81" "od\xC5\xBA.icm", std::string(200, 'x'));
    const auto run = Sheet("dialog sheet\nchoose 12320 #1\nclick 1088\nclick 1\ndialog sheet\n"
                           "file \"C:\\\\Colour\\\\\xC5\x81" "od\xC5\xBA.icm\"\nfile cancel\nclick 1000\nbox IDOK\nclick 1\n",
                           "app");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "holds characters that cannot be used")) << run.out;
    EXPECT_FALSE(Has(run.out, "The path of the profile is too long")) << run.out;
}

// The poster page's overlap fields each have one label, which names the field with its
// range and carries its access key: no second "Width:" beside it.
TEST_F(ChoicesKept, PosterOverlapFieldsHaveOneLabelEach) {
    const auto run = Sheet("dialog sheet\nclick 1354\nclick 1\ndialog sheet\nchoose 12320 #1\nchoose 1648 #2\n"
                           "click 2786\nsnapshot poster\nclick 2\ndialog sheet\nclick 2\n",
                           "app");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : {"Width", "Length"}) {
        size_t labels = 0;
        for (size_t at = run.out.find("snapshot poster:"); (at = run.out.find("\n", at + 1)) != std::string::npos;) {
            const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
            if (line.find("Static id=") != std::string::npos && line.find(name) != std::string::npos) ++labels;
            if (line.rfind("snapshot ", 0) == 0) break;
        }
        EXPECT_EQ(labels, 1u) << name << "\n" << run.out;
    }
    EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, "poster", 2773), "text=\"&Width (0.0 - 30.0 mm):\""))
        << run.out;
}

// The image and colour tab's halftone list shows all three of its choices: the
// selected row runs up to the list's frame, with no scroll bar beside it.
TEST_F(ChoicesKept, HalftoneListShowsAllItsChoices) {
    const std::string dir = root() + "/shots";
    const auto run = Sheet("dialog sheet\nchoose 12320 #1\npng colour\nclick 2\n", "app", "--snapshot " + dir);
    ASSERT_EQ(run.status, 0) << run.out;
    kelv::testing::PngPixels tab;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/colour.png", &tab));
    constexpr uint32_t kSelection = 0x0078D7;
    int best_row = -1, best = 0;
    for (int y = 0; y < tab.height; ++y) {
        int n = 0;
        for (int x = 0; x < tab.width; ++x) n += tab.At(x, y) == kSelection;
        if (n > best) {
            best = n;
            best_row = y;
        }
    }
    ASSERT_GT(best, 100);
    int end = tab.width - 1;
    while (end > 0 && tab.At(end, best_row) != kSelection) --end;
    const uint32_t face = tab.At(20, best_row);  // the page, left of its labels
    int beside = 0;  // what stands between the selection and the page: the frame only
    for (int x = end + 1; x < tab.width && tab.At(x, best_row) != face; ++x) ++beside;
    EXPECT_LE(beside, 3);
}

// Choosing a line of the details tab's list only shows that setting: Apply stays unlit
// until something changes.
TEST_F(ChoicesKept, ChoosingADetailLineChangesNothing) {
    const auto run = Sheet("dialog sheet\nchoose 12320 #3\nchoose 3300 #5\nsnapshot picked\nclick 3290\n"
                           "snapshot changed\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(kelv::testing::SnapshotLine(run.out, "picked", 12321).find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(kelv::testing::SnapshotLine(run.out, "changed", 12321).find("disabled"), std::string::npos) << run.out;
}

// The binding page's margin fields are shown disabled while the binding edge is None,
// and usable once an edge is chosen.
TEST_F(ChoicesKept, BindingMarginsFollowTheBindingEdge) {
    const auto run = Sheet("dialog sheet\nclick 1354\nclick 1\ndialog sheet\nsnapshot none\nchoose 1006 #1\n"
                           "snapshot left\nclick 2\ndialog sheet\nclick 2\n",
                           "app");
    ASSERT_EQ(run.status, 0) << run.out;
    for (int id : {1204, 1010, 1202, 1203}) {
        EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, "none", id), " disabled")) << id << "\n" << run.out;
        EXPECT_FALSE(Has(kelv::testing::SnapshotLine(run.out, "left", id), " disabled")) << id << "\n" << run.out;
    }
}

// With the poster layout Off the poster page's overlap choice and sizes are shown
// disabled, on the page shown again too; a layout chosen again gives back the choice,
// and overlap chosen then gives back the sizes.
TEST_F(ChoicesKept, OverlapFollowsThePosterLayout) {
    const auto run = Sheet("dialog sheet\nclick 1354\nclick 1\ndialog sheet\nchoose 12320 #1\nchoose 1648 #0\n"
                           "snapshot off\nchoose 12320 #0\nchoose 12320 #1\nsnapshot again\nchoose 1648 #2\n"
                           "snapshot on\nclick 2786\nsnapshot overlap\nclick 2\ndialog sheet\nclick 2\n",
                           "app");
    ASSERT_EQ(run.status, 0) << run.out;
    for (int id : {2787, 2786, 2774, 2775, 2778}) {
        for (const char* shot : {"off", "again"})
            EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, shot, id), " disabled")) << shot << id << run.out;
        const char* back = id == 2787 || id == 2786 ? "on" : "overlap";
        EXPECT_FALSE(Has(kelv::testing::SnapshotLine(run.out, back, id), " disabled")) << back << id << run.out;
    }
}

// Device Web Page... of a printer on a local port tells in one box that the printer has
// no network address, not to check that it is switched on.
TEST_F(ChoicesKept, WebPageOfALocalPrinterIsToldOnce) {
    const auto run = Sheet("dialog sheet\nclick 3831\nbox IDOK\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    size_t boxes = 0;
    for (size_t at = 0; (at = run.out.find("box: ", at)) != std::string::npos; ++at) ++boxes;
    EXPECT_EQ(boxes, 1u) << run.out;
    EXPECT_TRUE(Has(run.out, "box: \"The printer's web page cannot be opened: the printer is not connected through a "
                             "network port, so it has no network address.\"")) << run.out;
}

// The device sheet's tray list and device picture follow the installed options: without
// the paper feed unit and the high capacity tray only trays 1 and 2 are listed and two
// drawers drawn; the unit installed adds trays 3 and 4, in the list and the picture.
TEST_F(ChoicesKept, TraysFollowTheInstalledOptions) {
    const std::string dir = root() + "/shots";
    const auto run = RunKelv("ui Demo device --snapshot " + dir + " --script " +
                             WriteFile("script.txt", "dialog sheet\nchoose 12320 #1\nsnapshot bare\npng bare\n"
                                                     "choose 1046 #11\nchoose 3742 #1\nsnapshot unit\npng unit\n"
                                                     "click 2\n"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, "bare", 1739), "items=[\"Tray 1\", \"Tray 2\"]")) << run.out;
    EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, "unit", 1739),
                    "items=[\"Tray 1\", \"Tray 2\", \"Tray 3\", \"Tray 4\"]"))
        << run.out;
    constexpr uint32_t kDrawer = 0xE0E0E0;  // the face of a drawer
    int drawn[2] = {0, 0};
    const char* shots[2] = {"bare", "unit"};
    for (int i = 0; i < 2; ++i) {
        kelv::testing::PngPixels page;
        ASSERT_TRUE(kelv::testing::ReadPng(dir + "/" + shots[i] + ".png", &page));
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) drawn[i] += page.At(x, y) == kDrawer;
    }
    EXPECT_GT(drawn[1], drawn[0] * 3 / 2) << drawn[0] << " " << drawn[1];
}

// The printer's custom paper sizes (device sheet) and the document's user-defined size
// offer the same range of widths and lengths, the range the model allows a paper of the
// user's size, in millimetres and in inches alike.
struct SizeDialog {
    const char* name;
    const char* sheet;
    const char* steps;  // open the dialog, snapshot "mm", choose inches, snapshot "in", leave it
    int width_label, length_label;
};

class UserSizeRange : public ChoicesKept, public ::testing::WithParamInterface<SizeDialog> {};

TEST_P(UserSizeRange, IsTheModelsUserRange) {
    const SizeDialog& dialog = GetParam();
    const auto run = RunKelv(std::string("ui Demo ") + dialog.sheet + " --script " +
                             WriteFile("script.txt", dialog.steps));
    ASSERT_EQ(run.status, 0) << run.out;
    const struct {
        const char* shot;
        bool width;
        const char* label;
    } rows[] = {{"mm", true, "&Width (90.0 - 304.8 mm):"},
                {"mm", false, "&Length (148.0 - 1200.0 mm):"},
                {"in", true, "&Width (3.54 - 12.00 inch):"},
                {"in", false, "&Length (5.83 - 47.24 inch):"}};
    for (const auto& row : rows)
        EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, row.shot, row.width ? dialog.width_label : dialog.length_label),
                        std::string("text=\"") + row.label + "\""))
            << row.label << "\n" << run.out;
}
INSTANTIATE_TEST_SUITE_P(
    Dialogs, UserSizeRange,
    ::testing::Values(SizeDialog{"CustomPaperSizes", "device",
                                 "dialog sheet\nclick 1065\nclick 1\ndialog 514\nsnapshot mm\nclick 1566\n"
                                 "snapshot in\nclick 1305\ndialog sheet\nclick 2\n",
                                 1275, 1276},
                      SizeDialog{"UserDefinedPaper", "document",
                                 "dialog sheet\nchoose 1006 #7\nclick 1\ndialog 3790\nsnapshot mm\nclick 3805\n"
                                 "snapshot in\nclick 1091\ndialog sheet\nclick 2\n",
                                 3795, 3796}),
    [](const ::testing::TestParamInfo<SizeDialog>& info) { return std::string(info.param.name); });

// A user-defined length past a metre, typed with its tenth, is shown and kept whole.
TEST_F(ChoicesKept, LongUserDefinedPaperIsKeptWhole) {
    const auto run = Sheet("dialog sheet\nchoose 1006 #7\nclick 1\ndialog 3790\nclick 3792\nset 3792 \"1150.5\"\n"
                           "click 3791\nsnapshot typed\nclick 1092\ndialog sheet\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(kelv::testing::SnapshotLine(run.out, "typed", 3792), "text=\"1150.5\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "changed: item 9 = 11505\n")) << run.out;  // dmPaperLength, 0.1 mm
}

}  // namespace

namespace {

using kelv::testing::fax_sheet::ExpectAll;
using kelv::testing::fax_sheet::FaxSheetCommand;

// Names of the Western code page are taken on the fax page and reach the send list; a
// name with a character the fax cannot print is refused where it is typed and never
// added without it.
TEST_F(FaxSheetCommand, NamesOfTheCodePageReachTheSendList) {
    const KelvRun run = Sheet(
        "dialog sheet\n"
        "set 4018 \"0301\"\nset 4019 \"Jos\xC3\xA9\"\nclick 4003\n"
        "set 4018 \"0302\"\nset 4019 \"Zo\xC3\xAB\"\nclick 4003\n"
        "set 4018 \"0303\"\nset 4019 \"\xC3\x9Cnal\"\nclick 4003\n"
        "set 4018 \"0304\"\nset 4019 \"\xC5\x81ukasz\"\nclick 4003\nbox IDOK\nsnapshot refused\n"
        "set 4019 \"Lukasz\"\nclick 4003\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"The text holds characters that cannot be used.\" (answer 1)", "send list: 4 recipients,",
                        "number \"0301\" name \"Jos\xC3\xA9\"", "number \"0302\" name \"Zo\xC3\xAB\"",
                        "number \"0303\" name \"\xC3\x9Cnal\"", "number \"0304\" name \"Lukasz\""});
    EXPECT_EQ(run.out.find("name \"\" "), std::string::npos) << run.out;
}

// --fax-to refuses a name the fax cannot print, as the fax page does, and prints nothing.
TEST_F(FaxSheetCommand, FaxToRefusesANameTheFaxCannotPrint) {
    const std::string page = WriteScript("<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='20' "
                                         "height='20' fill='black'/></svg>\n",
                                         "page.svg");
    for (const char* name : {"\xC5\x81ukasz", "\xE5\xB1\xB1\xE7\x94\xB0"}) {
        const auto run = RunKelv("print Fax " + page + " -o " + root() + "/fax.prn --fax-to '0301," + name + "'");
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find("holds characters the fax cannot print"), std::string::npos) << run.out;
        EXPECT_FALSE(std::ifstream(root() + "/fax.prn").good());
    }
}

// A relay list with one wrong destination is refused when left, and stays in its field,
// selected, to be corrected: mended, it reaches the recipient. Cancel then asks nothing.
TEST_F(FaxSheetCommand, RefusedRelayListStaysToBeCorrected) {
    const std::string wrong = "type 4409 \"12,#5,123,4*\"\nclick 4407\nbox IDOK\n";
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4022\nclick 4003\n"
                              "set 4018 \"0322\"\nset 4019 \"Bob\"\nclick 4022\nclick 4003\nclick 1\n"
                              "dialog 4400\nclick 4406\nset 4407 \"3\"\n" + wrong +
                              "snapshot refused\nset 4409 \"12,#5,23,4*\"\nclick 1092\n"
                              "dialog 4400\nclick 4406\nset 4407 \"4\"\n" + wrong + "click 1091\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(kelv::testing::SnapshotLine(run.out, "refused", 4409), "id=4409 text=\"12,#5,123,4*\" focused selection=0-12")
        << run.out;
    ExpectAll(run.out, {"name \"Ada\" company \"\" prefix 0 mode 0 box 2 mailbox 0 password \"\" relay 3 print 0 relays "
                        "\"12,#5,23,4*\"",
                        "name \"Bob\" company \"\" prefix 0 mode 0 box 0 mailbox 0 password \"\" relay 0 print 0 relays \"\""});
    size_t boxes = 0;
    for (size_t at = run.out.find("box: "); at != std::string::npos; at = run.out.find("box: ", at + 1)) ++boxes;
    EXPECT_EQ(boxes, 2u) << run.out;
}

// The sender dialog's two page pictures say what they show: the fax pages, and the cover
// sheet that carries the sender's details.
TEST_F(FaxSheetCommand, SenderPicturesAreLabelled) {
    const KelvRun run = Sheet("dialog sheet\nclick 4024\ndialog 4100\nclick 4106\ndialog 4300\nsnapshot sender\n"
                              "click 1091\ndialog 4100\nclick 1091\ndialog sheet\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t from = run.out.find("snapshot sender:");
    ASSERT_NE(from, std::string::npos) << run.out;
    const std::string shot = run.out.substr(from, run.out.find("\nsnapshot ", from + 1) - from);
    for (const char* caption : {"text=\"Fax pages\"", "text=\"Cover sheet with the sender's details\""})
        EXPECT_NE(shot.find(caption), std::string::npos) << caption << "\n" << shot;
}

// The fax model's Fax tab lights Apply after a change the sheet then reports, as every
// other tab does; opening it changes nothing.
TEST_F(FaxSheetCommand, FaxTabChangeLightsApply) {
    const KelvRun run = RunKelv("ui Fax document --script '" +
                                WriteScript("dialog sheet\nsnapshot before\nclick 4023\nsnapshot after\nclick 1\n") + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(kelv::testing::SnapshotLine(run.out, "before", 12321).find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(kelv::testing::SnapshotLine(run.out, "after", 12321).find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changed: item 376 = 1\n"), std::string::npos) << run.out;
}

}  // namespace
