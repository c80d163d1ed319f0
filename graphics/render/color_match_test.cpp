// The colour-matching set-up from a job's settings, the per-colour and per-image
// pipelines, the profile-failure box (answers scripted) and the outside library's
// binding and band conversion through its double.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color_match_internal.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "testing/icc_writer.h"
#include "testing/root_fixture.h"

namespace kelv::graphics {

// The page state that the job controller answers; colour matching asks none of it.
int IsPageColorDecided(Pdev*) { return 1; }
int IsExactGreyTest(Pdev*) { return 1; }
int MarkPageColor(Pdev*) { return 0; }

namespace {

using settings::DriverDevmode;
using settings::PrinterData;

// This host path under the test root and kDriverFolder must name the same folder. Otherwise
// InstallDouble would put the library where the binding does not look for it.
constexpr char kDriverDir[] = "c/Windows/System32/spool/drivers/x64/3/";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
const ColorLibraryFiles kLibraryFiles = {u"kelvzuldouble.dll", u"zul.dat"};

// Each row holds the X, Y, Z of one primary. The columns add up to 0.9643, 1.0 and 0.8251, the D50
// white that ICC profiles use as their reference, so the three values must be changed together.
const double kPrimaries[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
const double kWhite[3] = {0.9505, 1.0, 1.089};

class ColorMatchTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        ASSERT_NE(devmode_, nullptr);
        Reset();
        kelv::testhooks::CaptureDebugOutput(true);
    }
    // The state goes first, while output is still captured, so that whatever the library writes
    // during its release is dropped here too. Answers, hidden exports and environment variables
    // outlive the fixture object and would otherwise reach the next test.
    void TearDown() override {
        FreeColorMatching(&state_);
        settings::FreeDevmodeBuffer(devmode_);
        (void)kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        (void)kelv::testhooks::TakeMessageBoxes();
        kelv::testhooks::ScriptMessageBoxAnswers({});
        kelv::testhooks::ClearHiddenExports();
        unsetenv("KELV_DOUBLE_FAIL");
        unsetenv("KELV_ZUL_SKIP");
        RootTest::TearDown();
    }
    // A colour job with the colour items in force (item 293).
    void Reset() {
        // Clearing the whole buffer keeps one table row's items from leaking into the next. Item
        // 270 is the colour mode: 2 gives a colour job, 1 a grey one.
        settings::ClearDevmodeBuffer(devmode_, 0);
        Set(270, 8, 2);
        Set(293, 8, 2);
    }
    // Item writes by type: 1 on/off, 2 signed 16-bit, 5 32-bit, 8 byte, 6 text.
    void Set(settings::DDMID id, WORD type, int64_t value) {
        // The size must match the item's type: 1 byte for type 8, 4 bytes for types 1, 4 and 5, 2
        // bytes for the others. A negative value survives the unsigned cast, since the low 2 bytes
        // of -5 still read as -5.
        const LONG size = type == 8 ? 1 : (type == 1 || type == 4 || type == 5) ? 4 : 2;
        // A failed ASSERT in a helper returns from the helper and not from the test, so the
        // message names the item to explain the failures that follow.
        ASSERT_EQ(settings::SetItemValueDirect(devmode_, nullptr, id, type, size, static_cast<uint64_t>(value)), 0)
            << "item " << id;
    }
    void SetText(settings::DDMID id, const std::u16string& text) {
        std::vector<WCHAR> buffer(text.begin(), text.end());
        buffer.push_back(0);
        // The size is in bytes and counts the terminator: a path of 12 units is stored as 26
        // bytes, and an empty text as 2.
        ASSERT_EQ(settings::SetItemValueDirect(devmode_, nullptr, id, 6, static_cast<LONG>(buffer.size() * 2),
                                               static_cast<const void*>(buffer.data())),
                  0)
            << "item " << id;
    }
    // The name is UTF-8 and may contain a folder with '/'. The returned path keeps that slash, so
    // a test that uses a subfolder builds its Windows path itself.
    std::u16string PutProfile(const std::string& name, const std::string& bytes) {
        WriteHostFile("c/profiles/" + name, bytes);
        return u"C:\\profiles\\" + kelv::testing::U16(name);
    }
    // The signature is the one thing that differs between profiles made here, so a test can tell
    // from the loaded state which file a profile came from.
    std::u16string MatrixProfile(const std::string& name, const char* signature = "acsp") {
        kelv::testing::IccHeader header;
        header.signature = signature;
        return PutProfile(name, kelv::testing::MatrixProfile(kPrimaries, kWhite, {0x0233}, header));
    }
    // Each test frees state_ before it calls this again, because the pointer is overwritten.
    // Without a resource module the failure box shows its built-in text, which leaves out the
    // path.
    int Create(HINSTANCE resources = nullptr) {
        return CreateColorMatching(&state_, devmode_, nullptr, resources, kDriverFolder, &kLibraryFiles);
    }
    void InstallDouble() {
        const auto target = std::filesystem::path(root()) / kDriverDir / "libkelvzuldouble.so";
        std::filesystem::create_directories(target.parent_path());
        // The settings say kelvzuldouble.dll while the host file is libkelvzuldouble.so.
        // Overwriting lets a copy that is already in the folder be replaced instead of raising an
        // error.
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "libkelvzuldouble.so", target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Taking the output also empties it, so each call returns what was logged since the last one.
    // Tests call it just to discard lines before a step they want to check alone. "zul:
    // ZUL_FreeZUL32 8529" comes back without its first 5 characters.
    static std::vector<std::string> LibraryCalls() {
        std::vector<std::string> calls;
        for (const auto& line : kelv::testhooks::TakeDebugOutput()) {
            const std::string s = kelv::testing::U8(line);
            if (s.starts_with("zul: ")) calls.push_back(s.substr(5));
        }
        return calls;
    }

    DriverDevmode* devmode_ = nullptr;
    // Null whenever no set-up is alive: FreeColorMatching and a cancelled set-up both reset it, so
    // TearDown can free it again after a test has done so.
    ColorMatchState* state_ = nullptr;
};

// ---- set-up ------------------------------------------------------------------------------

TEST_F(ColorMatchTest, SetupFlagsFromTheSettings) {
    struct Item {
        settings::DDMID id;
        WORD type;
        int64_t value;
    };
    // Item 273 has one bit per object group: 1 text, 2 graphics, 4 images. With item 1314 on, each
    // group has its own values, otherwise one set serves all three. In the first per-group row 273
    // is 7, so graphics is in use too, but it gets no flag because none of its values is set.
    const struct {
        const char* what;
        std::vector<Item> items;
        WORD flags;
    } rows[] = {
        {"nothing set", {}, 0},
        {"per group: text and image",
         {{1314, 1, 1}, {273, 5, 7}, {275, 2, 10}, {281, 2, -5}, {1326, 1, 1}},
         kSetupTextMatrix | kSetupTextGrey | kSetupImageMatrix},
        {"per group: graphics all zero is no matrix", {{1314, 1, 1}, {273, 5, 2}, {1327, 1, 1}}, 0},
        {"per group: group not in use", {{1314, 1, 1}, {273, 5, 1}, {276, 2, 30}}, 0},
        {"per group in grey mode: no grey adjustment",
         {{270, 8, 1}, {1314, 1, 1}, {273, 5, 2}, {284, 2, 40}, {1327, 1, 1}},
         kSetupGraphicsMatrix},
        {"common", {{273, 5, 4}, {278, 2, 20}, {1327, 1, 1}}, kSetupCommonMatrix | kSetupCommonGrey},
        {"common, no group", {{273, 5, 0}, {278, 2, 20}}, 0},
        {"monitor model, indices 2 and 3", {{286, 8, 1}, {287, 8, 2}, {288, 8, 3}}, kSetupMonitorModel},
        {"monitor model, temperature index out of range", {{286, 8, 1}, {287, 8, 3}, {288, 8, 0}}, 0},
        {"monitor model, gamma index out of range", {{286, 8, 1}, {287, 8, 0}, {288, 8, 5}}, 0},
        {"outside library", {{291, 8, 1}}, kSetupOutsideLibrary},
    };
    for (const auto& row : rows) {
        Reset();
        for (const auto& item : row.items) Set(item.id, item.type, item.value);
        ASSERT_EQ(Create(), 0) << row.what;
        // Right after set-up image_flags still holds the set-up flags. PrepareImageColor later
        // replaces them with the flags of a single image, so this check has to come before any
        // image is prepared.
        EXPECT_EQ(state_->image_flags, row.flags) << row.what;
        EXPECT_EQ(state_->text_matrix != nullptr, (row.flags & (kSetupTextMatrix | kSetupCommonMatrix)) != 0) << row.what;
        EXPECT_EQ(state_->image_matrix != nullptr, (row.flags & (kSetupImageMatrix | kSetupCommonMatrix)) != 0) << row.what;
        // In common mode the three pointers lead to one matrix, so a change made through one of
        // them would affect text, graphics and images alike.
        if (row.flags & kSetupCommonMatrix) {
            EXPECT_EQ(state_->text_matrix, state_->graphics_matrix);
            EXPECT_EQ(state_->text_matrix, state_->image_matrix);
        }
        EXPECT_EQ(state_->monitor_model != nullptr, (row.flags & kSetupMonitorModel) != 0) << row.what;
        FreeColorMatching(&state_);
        EXPECT_EQ(state_, nullptr);
    }
    // The monitor model of indices 2 and 3 is 9300 K with gamma 2.2.
    Set(286, 8, 1), Set(287, 8, 2), Set(288, 8, 3);
    ASSERT_EQ(Create(), 0);
    // The gamma is passed in tenths, so 22 means 2.2. Comparing the matrix and the curves alone
    // leaves the other fields and any padding out of the test.
    ColorTransform expected;
    std::memset(&expected, 0, sizeof expected);
    ASSERT_EQ(BuildMonitorModel(&expected, 9300, 22), 0);
    EXPECT_EQ(std::memcmp(state_->monitor_model->matrix, expected.matrix, sizeof expected.matrix), 0);
    EXPECT_EQ(std::memcmp(state_->monitor_model->curves, expected.curves, sizeof expected.curves), 0);
    EXPECT_EQ(CreateColorMatching(nullptr, devmode_, nullptr, nullptr, kDriverFolder, &kLibraryFiles), -1);
    EXPECT_EQ(FreeColorMatching(nullptr), -1);
}

TEST_F(ColorMatchTest, ProfilesAndTheirSharing) {
    const std::u16string text_path = MatrixProfile("text.icc");
    const std::u16string image_path = MatrixProfile("image.icc", "nicc");
    // Value 2 of item 286 selects profiles, where 1 selected the monitor model. Items 1303 and
    // 1304 switch the text/graphics and the image profile on, 1305 lets images share the first,
    // and 1832 and 1833 hold the paths.
    Set(286, 8, 2);
    Set(1303, 1, 1), Set(1304, 1, 1), Set(1305, 1, 0);
    SetText(1832, text_path), SetText(1833, image_path);
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(state_->image_flags, kSetupTextProfile | kSetupImageProfile);
    // The profile pointers lead into the state's own transforms array, slot 0 for text/graphics
    // and slot 1 for images, so they must not be used once the state is freed.
    EXPECT_EQ(state_->text_profile, &state_->transforms[0]);
    EXPECT_EQ(state_->image_profile, &state_->transforms[1]);
    EXPECT_EQ(state_->image_profile_signature, kProfileNicc);
    // The set-up's 0x100 (text/graphics profile) is no image group of the outside library.
    EXPECT_EQ(GetColorMatchMode(state_), 3);
    // An image has to be prepared before it is converted, because this call works out the flags
    // that pick the conversion steps.
    ASSERT_EQ(PrepareImageColor(state_, nullptr, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(state_->image_flags, kImageProfileAfter);
    EXPECT_EQ(GetColorMatchMode(state_), 3);
    // A 'nicc' image profile converts images.
    const BYTE pixel[3] = {30, 60, 90};
    BYTE out[3], expected[3];
    ApplyColorTransform(state_->image_profile, pixel, expected, 1);
    EXPECT_EQ(ConvertImageColors(state_, pixel, out, 1, 1, nullptr, nullptr, 0, 4, 24, FALSE), 1);
    EXPECT_EQ(std::memcmp(out, expected, 3), 0);
    FreeColorMatching(&state_);

    Set(1305, 1, 1);  // images use the text/graphics profile
    ASSERT_EQ(Create(), 0);
    // Item 1833 still names image.icc, but it is ignored now. The signature changes from 'nicc' to
    // 'acsp' because it describes the shared text.icc.
    EXPECT_EQ(state_->image_profile, state_->text_profile);
    EXPECT_EQ(state_->image_profile_signature, kProfileAcsp);
    FreeColorMatching(&state_);

    Set(1303, 1, 0);  // ... which was not loaded: images get no profile
    ASSERT_EQ(Create(), 0);
    // The flag stays set although there is no profile behind it, so code that uses the image
    // profile must test the pointer and not the flag. Sharing a profile that was never asked for
    // is no failure, hence no box.
    EXPECT_EQ(state_->image_flags, kSetupImageProfile);
    EXPECT_EQ(state_->text_profile, nullptr);
    EXPECT_EQ(state_->image_profile, nullptr);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
}

TEST_F(ColorMatchTest, UnusableProfileAsksTheUser) {
    const std::u16string good = MatrixProfile("good.icc");
    // A path with a character the ANSI code page lacks may not open another file.
    const std::u16string unconvertible = u"C:\\profiles\\\u65E5.icc";
    const struct {
        const char* what;
        std::u16string text_path;
        std::u16string image_path;
        int answer;
        int result;
    } rows[] = {
        {"missing text profile, Cancel", u"C:\\profiles\\absent.icc", u"", IDCANCEL, -3},
        {"missing text profile, OK", u"C:\\profiles\\absent.icc", u"", IDOK, 0},
        {"broken image profile, Cancel", good, u"C:\\profiles\\absent.icc", IDCANCEL, -4},
        {"unconvertible path", unconvertible, u"", IDCANCEL, -3},
    };
    for (const auto& row : rows) {
        // The image profile is switched on just for the row that names one. In that row the text
        // profile is good, so the single box and the -4 can come from the image profile alone.
        Set(286, 8, 2), Set(1303, 1, 1), Set(1304, 1, row.image_path.empty() ? 0 : 1), Set(1305, 1, 0);
        SetText(1832, row.text_path);
        SetText(1833, row.image_path);
        kelv::testhooks::ScriptMessageBoxAnswers({row.answer});
        EXPECT_EQ(Create(), row.result) << row.what;
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << row.what;
        EXPECT_EQ(boxes[0].caption, u"警告");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
        EXPECT_EQ(boxes[0].text, u"ICCプロファイルが使用できません。\n色補正を実施せず印刷処理を続行します。");
        // After Cancel the set-up has already freed its state and reset the pointer. After OK the
        // state lives on with a null profile pointer.
        if (row.result != 0) {
            EXPECT_EQ(state_, nullptr) << row.what;
        } else {
            ASSERT_NE(state_, nullptr);
            EXPECT_EQ(state_->text_profile, nullptr) << "OK prints without the failed correction";
        }
        FreeColorMatching(&state_);
    }
    // With the resource module the text is kelvrs string 1 with the path.
    CopyBuildFile("kelvrs.xrs", kDriverDir);
    // Loaded as a data file, the module supplies its resources and runs no code.
    HMODULE resources = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources, nullptr);
    Set(1304, 1, 0);
    SetText(1832, u"C:\\profiles\\absent.icc");
    kelv::testhooks::ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(Create(reinterpret_cast<HINSTANCE>(resources)), -3);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"C:\\profiles\\absent.icc"), std::u16string::npos);
    FreeLibrary(resources);
}

// The DEVMODE holds at most 128 units of a path; the set-up's profile step takes longer
// ones. A path is converted whole: one byte above 258 fails the profile and asks the
// user, and the file that the first 258 bytes would name is never opened.
TEST_F(ColorMatchTest, ProfilePathsAreConvertedWhole) {
    const std::string profile = kelv::testing::MatrixProfile(kPrimaries, kWhite, {0x0233}, {});
    // The folder part is 12 characters, which leaves 242 letters plus ".icc" for a path of exactly
    // 258 bytes and 243 letters for one of 259.
    const size_t folder = std::string("C:\\profiles\\").size();
    const std::string at_limit = std::string(258 - folder - 4, 'p') + ".icc";
    const std::string too_long = std::string(259 - folder - 4, 'p') + ".icc";
    // This is the file name that cutting the long path at 258 bytes would give: 243 letters plus
    // ".ic". It is written as a valid profile, so a conversion that truncates would load it
    // without a box and fail the 259-byte rows.
    const std::string cut = too_long.substr(0, 258 - folder);
    const std::u16string at_limit_path = PutProfile(at_limit, profile);
    const std::u16string too_long_path = PutProfile(too_long, profile);
    PutProfile(cut, profile);
    // The ANSI form of a character the code page lacks would be '?'.
    PutProfile("?.icc", profile);
    ASSERT_EQ(at_limit_path.size(), 258u);
    ASSERT_EQ(too_long_path.size(), 259u);
    const struct {
        const char* what;
        std::u16string text_path;
        std::u16string image_path;
        int answer;  // 0: no box
        int result;
        bool text_loaded, image_loaded;
    } rows[] = {
        {"258 bytes", at_limit_path, u"", 0, 0, true, false},
        {"259 bytes, Cancel", too_long_path, u"", IDCANCEL, -3, false, false},
        {"259 bytes, OK", too_long_path, u"", IDOK, 0, false, false},
        {"image profile of 258 bytes", u"", at_limit_path, 0, 0, false, true},
        {"image profile of 259 bytes, Cancel", at_limit_path, too_long_path, IDCANCEL, -4, true, false},
        {"image profile of 259 bytes, OK", at_limit_path, too_long_path, IDOK, 0, true, false},
        {"unconvertible path, Cancel", u"C:\\profiles\\\u65E5.icc", u"", IDCANCEL, -3, false, false},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(Create(), 0) << row.what;  // no colour items: nothing loaded yet
        ColorProfilePaths paths;
        paths.text_path = row.text_path;
        paths.image_path = row.image_path;
        const WORD flags = (row.text_path.empty() ? 0 : kSetupTextProfile) | (row.image_path.empty() ? 0 : kSetupImageProfile);
        if (row.answer != 0) kelv::testhooks::ScriptMessageBoxAnswers({row.answer});
        // Unlike CreateColorMatching, this step leaves the state alive after -3 or -4. That is why
        // the checks below can still read it, and why a text profile that loaded before the image
        // profile failed is still there.
        EXPECT_EQ(SetUpColorProfiles(state_, flags, paths, nullptr, kDriverFolder, &kLibraryFiles), row.result)
            << row.what;
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), row.answer != 0 ? 1u : 0u) << row.what;
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].caption, u"警告");
        }
        EXPECT_EQ(state_->text_profile != nullptr, row.text_loaded) << row.what;
        EXPECT_EQ(state_->image_profile != nullptr, row.image_loaded) << row.what;
        if (row.text_loaded) {
            EXPECT_EQ(state_->transforms[0].kind, kTransformMatrix) << row.what;
        }
        // A slot that was never filled and a slot whose profile failed look the same: both are
        // marked unusable.
        if (!row.text_loaded && !row.image_loaded) {
            EXPECT_EQ(state_->transforms[0].kind, kTransformUnusable) << row.what;
            EXPECT_EQ(state_->transforms[1].kind, kTransformUnusable) << row.what;
        }
        // Drops an answer that no box consumed, so that it cannot answer a box in a later row.
        kelv::testhooks::ScriptMessageBoxAnswers({});
        FreeColorMatching(&state_);
    }

    // Through the DEVMODE the limit is reached with a UTF-8 ANSI code page, where the
    // 128 units hold three-byte characters: a profile whose path takes 257 bytes loads,
    // one of 260 bytes does not, though both files are there.
    const UINT code_page = GetACP();
    kelv::testhooks::SetAnsiCodePage(CP_UTF8);
    const std::u16string folder16 = std::u16string(40, u'\u65E5');
    // With 40 characters the path takes 12 + 120 + 1 + 120 + 4 = 257 bytes, and with 41 it takes
    // 260. In 16-bit units that is 97 and 98, well inside the 128 that the DEVMODE holds, so the
    // byte limit alone decides.
    for (const auto& [characters, loads] : {std::pair{40, true}, std::pair{41, false}}) {
        const std::u16string name = std::u16string(static_cast<size_t>(characters), u'\u65E5') + u".icc";
        PutProfile(kelv::testing::U8(folder16) + "/" + kelv::testing::U8(name), profile);
        const std::u16string path = u"C:\\profiles\\" + folder16 + u"\\" + name;
        ASSERT_EQ(kelv::testing::U8(path).size(), loads ? 257u : 260u);
        Set(286, 8, 2), Set(1303, 1, 1), Set(1304, 1, 0);
        SetText(1832, path);
        // An answer is scripted for the path that loads as well. There it stays unused, and the
        // box count of 0 proves that nobody was asked.
        kelv::testhooks::ScriptMessageBoxAnswers({IDCANCEL});
        EXPECT_EQ(Create(), loads ? 0 : -3) << characters;
        EXPECT_EQ(kelv::testhooks::TakeMessageBoxes().size(), loads ? 0u : 1u) << characters;
        if (loads) {
            ASSERT_NE(state_, nullptr);
            EXPECT_NE(state_->text_profile, nullptr);
        }
        FreeColorMatching(&state_);
    }
    kelv::testhooks::ScriptMessageBoxAnswers({});
    kelv::testhooks::SetAnsiCodePage(code_page);
}

// ---- solid colours -----------------------------------------------------------------------

TEST_F(ColorMatchTest, SolidColors) {
    // Items 455 (grey detection) and 454 (black printing) use bit 1 for text and 2 for graphics.
    // Result 1 means three bytes per pixel, result 2 one inverted grey byte: 0x80 is 128, and 255
    // - 128 gives 127. When both apply to a grey in grey mode, black printing wins.
    const struct {
        const char* what;
        int64_t color_mode, grey_items, black_items;
        int kind;
        BYTE in[3];  // blue, green, red
        int result;
        BYTE out[3];
    } rows[] = {
        {"grey text sent as grey", 2, 1, 0, kObjectText, {0x80, 0x80, 0x80}, 2, {127}},
        {"grey graphics not detected for text only", 2, 1, 0, kObjectGraphics, {0x80, 0x80, 0x80}, 1, {0x80, 0x80, 0x80}},
        {"colour text unchanged", 2, 3, 0, kObjectText, {0x10, 0x20, 0x30}, 1, {0x10, 0x20, 0x30}},
        {"grey mode, black printing: red graphics prints black", 1, 3, 2, kObjectGraphics, {0, 0, 255}, 1, {0, 0, 0}},
        {"black printing keeps white", 1, 0, 1, kObjectText, {255, 255, 255}, 1, {255, 255, 255}},
        {"black printing of a grey in grey mode", 1, 1, 1, kObjectText, {0xC0, 0xC0, 0xC0}, 1, {0, 0, 0}},
        {"black printing is for grey mode only", 2, 0, 3, kObjectText, {0, 0, 255}, 1, {0, 0, 255}},
    };
    for (const auto& row : rows) {
        Set(270, 8, row.color_mode), Set(455, 8, row.grey_items), Set(454, 8, row.black_items);
        ASSERT_EQ(Create(), 0);
        BYTE out[3] = {};
        EXPECT_EQ(ConvertSolidColor(state_, nullptr, FALSE, devmode_, nullptr, row.in, out, 1, 1, row.kind, FALSE),
                  row.result)
            << row.what;
        // A grey result fills one byte per pixel, so the other two are not compared.
        EXPECT_EQ(std::memcmp(out, row.out, row.result == 2 ? 1 : 3), 0) << row.what;
        FreeColorMatching(&state_);
    }
    // With a text matrix: applied to colours, not to detected greys, not in the overlay pass.
    Set(455, 8, 1), Set(454, 8, 0), Set(1314, 1, 1), Set(273, 5, 1), Set(275, 2, 50);
    ASSERT_EQ(Create(), 0);
    const BYTE colour[3] = {10, 20, 30};
    BYTE out[3], expected[3];
    ApplyColorAdjustMatrix(state_->text_matrix, colour, expected, 1);
    EXPECT_EQ(ConvertSolidColor(state_, nullptr, FALSE, devmode_, nullptr, colour, out, 1, 1, kObjectText, FALSE), 1);
    EXPECT_EQ(std::memcmp(out, expected, 3), 0);
    EXPECT_EQ(state_->text_flags, kColorMatrix);
    // The third argument marks the overlay pass. text_flags describes the latest call alone, so it
    // falls back to 0 here although the matrix is still loaded.
    EXPECT_EQ(ConvertSolidColor(state_, nullptr, TRUE, devmode_, nullptr, colour, out, 1, 1, kObjectText, FALSE), 1);
    EXPECT_EQ(std::memcmp(out, colour, 3), 0);
    EXPECT_EQ(state_->text_flags, 0);
    // A cell holding "colour" answers for the image when asked to.
    ColorClassCell cell{kImageClassColor};
    const BYTE grey[3] = {0x40, 0x40, 0x40};
    // The pixel is a plain grey and detection is on for text, yet the cell's "colour" keeps it at
    // three bytes. The next call passes the same cell without asking for it, and the pixel is sent
    // as grey.
    EXPECT_EQ(ConvertSolidColor(state_, &cell, FALSE, devmode_, nullptr, grey, out, 1, 1, kObjectText, TRUE), 1);
    EXPECT_EQ(ConvertSolidColor(state_, &cell, FALSE, devmode_, nullptr, grey, out, 1, 1, kObjectText, FALSE), 2);
    // Kind 2 is neither text nor graphics and is refused with -1. A width of 65536, one more than
    // 16 bits can hold, has its own code, -5.
    EXPECT_EQ(ConvertSolidColor(state_, nullptr, FALSE, devmode_, nullptr, grey, out, 1, 1, 2, FALSE), -1);
    EXPECT_EQ(ConvertSolidColor(state_, nullptr, FALSE, devmode_, nullptr, grey, out, 65536, 1, kObjectText, FALSE), -5);
    EXPECT_EQ(ConvertSolidColor(nullptr, nullptr, FALSE, devmode_, nullptr, grey, out, 1, 1, kObjectText, FALSE), -1);
}

// ---- images ------------------------------------------------------------------------------

TEST_F(ColorMatchTest, ImagesThroughMatrixAndGrey) {
    Set(1314, 1, 1), Set(273, 5, 4), Set(277, 2, -30), Set(285, 2, 40);
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(PrepareImageColor(state_, nullptr, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(state_->image_flags, kImageMatrix);
    EXPECT_EQ(GetColorMatchMode(state_), 3);
    // Two pixels in blue, green, red order. The buffers hold exactly 6 bytes, so the conversion
    // must not read or write any row padding.
    const BYTE rows[6] = {1, 2, 3, 200, 100, 50};
    BYTE out[6], expected[6];
    ApplyColorAdjustMatrix(state_->image_matrix, rows, expected, 2);
    EXPECT_EQ(ConvertImageColors(state_, rows, out, 2, 1, nullptr, nullptr, 0, 4, 24, FALSE), 1);
    EXPECT_EQ(std::memcmp(out, expected, 6), 0);
    // Palette images: only the palette; the black-and-white hint makes it grey.
    const BYTE palette[6] = {0, 0, 0, 255, 255, 255};
    BYTE out_palette[6] = {}, bits[1] = {0xA0}, out_bits[1] = {};
    // The output palette has one byte per entry instead of three, which result 2 tells the caller.
    // The pixel bits are indices, so 0xA0 (the pixels 1, 0, 1) must arrive unchanged.
    EXPECT_EQ(ConvertImageColors(state_, bits, out_bits, 3, 1, palette, out_palette, 2, 11, 1, TRUE), 2);
    BYTE grey[2];
    MakeGreyImageRow(expected, grey, 2);  // same steps: matrix, then grey
    ApplyColorAdjustMatrix(state_->image_matrix, palette, expected, 2);
    MakeGreyImageRow(expected, grey, 2);
    EXPECT_EQ(out_palette[0], grey[0]);
    EXPECT_EQ(out_palette[1], grey[1]);
    EXPECT_EQ(out_bits[0], 0xA0);
    EXPECT_EQ(ConvertImageColors(state_, rows, out, 65536, 1, nullptr, nullptr, 0, 4, 24, FALSE), -5);
    EXPECT_EQ(ConvertImageColors(state_, rows, out, 2, 1, nullptr, nullptr, 0, 3, 8, FALSE), -1);
    FreeColorMatching(&state_);

    // Grey mode: 255 - ((77 R + 151 G + 28 B) >> 8).
    Reset();
    Set(270, 8, 1);
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(PrepareImageColor(state_, nullptr, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(ConvertImageColors(state_, rows, out, 2, 1, nullptr, nullptr, 0, 4, 24, FALSE), 2);
    // For the first pixel 231 + 302 + 28 = 561, shifted down to 2, which gives 253. For the second
    // 3850 + 15100 + 5600 = 24550, shifted down to 95, which gives 160. The weights add up to 256,
    // so white gives 0 and black 255.
    EXPECT_EQ(out[0], 255 - ((77 * 3 + 151 * 2 + 28 * 1) >> 8));
    EXPECT_EQ(out[1], 255 - ((77 * 50 + 151 * 100 + 28 * 200) >> 8));
    FreeColorMatching(&state_);

    // No flags: copied.
    Reset();
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(PrepareImageColor(state_, nullptr, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(ConvertImageColors(state_, rows, out, 2, 1, nullptr, nullptr, 0, 4, 24, FALSE), 1);
    EXPECT_EQ(std::memcmp(out, rows, 6), 0);
}

// ---- the outside library -----------------------------------------------------------------

// Two held bands of one pixel row each, and a scripted group rule.
struct TestBands {
    std::vector<std::vector<BYTE>> bands;
    int rule = kBandGroupJoin;
    std::vector<int> flushes;
    ColorMatchState* state = nullptr;
    ColorBandList list{};
    TestBands() {
        // The callbacks capture nothing and find their object through this pointer, so a TestBands
        // must not be copied or moved after construction.
        list.context = this;
        list.count = [](void* c) { return static_cast<DWORD>(static_cast<TestBands*>(c)->bands.size()); };
        // The band points straight into the vector's memory, so conversion happens in place and
        // the vectors must not be resized while it runs.
        list.band = [](void* c, DWORD i, ColorBand* out) -> BOOL {
            auto& b = static_cast<TestBands*>(c)->bands[i];
            *out = {b.data(), static_cast<DWORD>(b.size() / 3), 1};
            return TRUE;
        };
        // The fixed position comes back as the last number of the Begin, End and Delete calls that
        // the test expects.
        list.position = [](void*) -> DWORD { return 5; };
        list.group_rule = [](void* c, Pdev*, const void*, LONG, LONG, int, int, DWORD, DWORD) {
            return static_cast<TestBands*>(c)->rule;
        };
        // Flushing calls back into ConvertHeldBands as a page flush would, so `state` must be set
        // before an image is prepared with a rule that flushes.
        list.flush = [](void* c, int keep) {
            auto* self = static_cast<TestBands*>(c);
            self->flushes.push_back(keep);
            return ConvertHeldBands(self->state, &self->list, keep);
        };
    }
};

TEST_F(ColorMatchTest, OutsideLibraryConvertsAGroupOfBands) {
    InstallDouble();
    Set(291, 8, 2);
    ASSERT_EQ(Create(), 0);
    ASSERT_NE(state_->library_context, 0u);
    // The data file reaches the library as a full path, put together from the driver folder and
    // the bare file name.
    EXPECT_EQ(LibraryCalls(), std::vector<std::string>{"ZUL_LoadZUL32 C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zul.dat"});
    TestBands bands;
    bands.state = state_;
    ASSERT_EQ(PrepareImageColor(state_, &bands.list, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(GetColorMatchMode(state_), 4);
    bands.bands = {{10, 20, 30, 40, 50, 60}, {1, 2, 3}};
    ASSERT_EQ(ConvertHeldBands(state_, &bands.list, 1), 0);
    // The double inverts every byte, so 10 becomes 245. That makes it plain which bands went
    // through the library.
    EXPECT_EQ(bands.bands[0], (std::vector<BYTE>{245, 235, 225, 215, 205, 195}));
    EXPECT_EQ(bands.bands[1], (std::vector<BYTE>{254, 253, 252}));
    // The order matters: the parameters are built from every band of the group before the first
    // band is converted, and they are deleted after the last. 8529 is the double's context, and
    // "first" is the first byte of the band it was shown.
    const std::vector<std::string> expected = {
        "ZUL_CreateParam_Begin32 8529 2 5", "ZUL_CreateParam32 8529 2x1 first 10", "ZUL_CreateParam32 8529 1x1 first 1",
        "ZUL_CreateParam_End32 8529 1 5",   "ZUL_ColorConvert32 8529 2x1",          "ZUL_ColorConvert32 8529 1x1",
        "ZUL_DeleteParam32 8529 1 5"};
    EXPECT_EQ(LibraryCalls(), expected);

    // "Do not convert": the group keeps its pixels and the flag is cleared.
    setenv("KELV_ZUL_SKIP", "1", 1);
    bands.bands = {{10, 20, 30}};
    ASSERT_EQ(ConvertHeldBands(state_, &bands.list, 1), 0);
    EXPECT_EQ(bands.bands[0], (std::vector<BYTE>{10, 20, 30}));
    EXPECT_EQ(GetColorMatchMode(state_), 3);
    unsetenv("KELV_ZUL_SKIP");
    (void)LibraryCalls();

    // Rule 8 flushes what is held (keep 1) and leaves this image to the driver.
    state_->image_flags |= kImageOutsideLibrary;
    bands.rule = kBandGroupFlushAlone;
    ASSERT_EQ(PrepareImageColor(state_, &bands.list, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), 0);
    EXPECT_EQ(bands.flushes, std::vector<int>{1});
    EXPECT_EQ(GetColorMatchMode(state_), 3);

    // A failing conversion fails the flush with -6 and the image with -1.
    setenv("KELV_DOUBLE_FAIL", "ZUL_ColorConvert32", 1);
    state_->image_flags |= kImageOutsideLibrary;
    bands.bands = {{1, 1, 1}};
    EXPECT_EQ(ConvertHeldBands(state_, &bands.list, 1), -6);
    state_->image_flags |= kImageOutsideLibrary;
    // This rule also flushes the held bands before the image starts, so the conversion failure
    // surfaces inside PrepareImageColor, which reports it as its own -1.
    bands.rule = kBandGroupFlushStart;
    EXPECT_EQ(PrepareImageColor(state_, &bands.list, devmode_, nullptr, nullptr, nullptr, 2, 1, 24, 0, 0, 0), -1);
    unsetenv("KELV_DOUBLE_FAIL");
    (void)LibraryCalls();

    // keep 0 clears the group first: nothing goes to the library.
    state_->image_flags |= kImageOutsideLibrary;
    bands.bands = {{7, 7, 7}};
    ASSERT_EQ(ConvertHeldBands(state_, &bands.list, 0), 0);
    EXPECT_TRUE(LibraryCalls().empty());
    bands.bands.clear();
    // With no band held there is nothing to convert, and that counts as success.
    EXPECT_EQ(ConvertHeldBands(state_, &bands.list, 1), 0);

    FreeColorMatching(&state_);
    // Freeing the state deletes the library's remaining parameters before it gives up the context
    // that they belong to.
    EXPECT_EQ(LibraryCalls(), (std::vector<std::string>{"ZUL_DeleteParam32 8529 0 0", "ZUL_FreeZUL32 8529"}));
}

TEST_F(ColorMatchTest, OutsideLibraryBindingIsRefusedQuietly) {
    InstallDouble();
    Set(291, 8, 1);
    // The file names must be bare, so a relative and an absolute path are both turned down. A
    // single missing entry point is enough to refuse the whole library.
    const struct {
        const char* what;
        ColorLibraryFiles files;
        const char* hidden;
    } rows[] = {
        {"library name with a folder", {u"..\\3\\kelvzuldouble.dll", u"zul.dat"}, nullptr},
        {"data name with a folder", {u"kelvzuldouble.dll", u"C:\\zul.dat"}, nullptr},
        {"absent library", {u"absent.dll", u"zul.dat"}, nullptr},
        {"missing entry point", {u"kelvzuldouble.dll", u"zul.dat"}, "ZUL_DeleteParam32"},
    };
    for (const auto& row : rows) {
        if (row.hidden) kelv::testhooks::HideExport("kelvzuldouble.dll", row.hidden);
        // A refused library is no error for the job: set-up still returns 0, and the zero context
        // shows that the library is not in use.
        ASSERT_EQ(CreateColorMatching(&state_, devmode_, nullptr, nullptr, kDriverFolder, &row.files), 0) << row.what;
        EXPECT_EQ(state_->library_context, 0u) << row.what;
        // An empty log shows that the refusal came before ZUL_LoadZUL32 was called.
        EXPECT_TRUE(LibraryCalls().empty()) << row.what;
        FreeColorMatching(&state_);
        kelv::testhooks::ClearHiddenExports();
    }
    // Here the library itself can be bound and its own load call fails. The result is the same as
    // for a refusal: no context, and mode 3 instead of 4.
    setenv("KELV_DOUBLE_FAIL", "ZUL_LoadZUL32", 1);
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(state_->library_context, 0u);
    EXPECT_EQ(GetColorMatchMode(state_), 3);
}

}  // namespace
}  // namespace kelv::graphics
