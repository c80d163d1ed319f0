// Tab 3, its watermark and annotation dialogs and the about dialog: the stamp names made
// from texts, texts of settings read within their fields, the stored form's path, the
// OK of the watermark dialog against the user's store (with other processes storing at
// the same time), the version text and the 96-dpi layout of the about dialog, and every
// template against its table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework_test_support.h"
#include "framework/list_controls.h"
#include "loader/resource_container.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"
#include "settings/items/item_access.h"
#include "settings/storage/stamps.h"
#include "testing/kelvrs_templates.h"
#include "testing/root_fixture.h"
#include "ui/sheet_host.h"
#include "user/dialog_template.h"
#include "watermark_pages.h"
#include "watermark_rules.h"
#include "win/nls.h"

namespace kelv::ui {
namespace {

using settings::StampRecord;

// ---- texts and paths ----------------------------------------------------------------------------

class CodePage {
  public:
    explicit CodePage(UINT page) : saved_(GetACP()) { kelv::testhooks::SetAnsiCodePage(page); }
    ~CodePage() { kelv::testhooks::SetAnsiCodePage(saved_); }

  private:
    UINT saved_;
};

TEST(WatermarkTexts, NamesFromTextsKeepWholeCharactersWithin32Bytes) {
    const std::u16string a31(31, u'A'), a30(30, u'A'), a40(40, u'A');
    const struct {
        UINT code_page;
        std::u16string text;
        size_t units;  // of the field
        std::u16string name;
    } rows[] = {
        {1252, a40, 64, std::u16string(32, u'A')},            // cut at 32 single bytes
        {1252, u"Draft", 64, u"Draft"},                       // short texts are the name
        {932, a31 + u"\u3042", 64, a31},                      // byte 32 would lead a double-byte character
        {932, a30 + u"\u3042B", 64, a30 + u"\u3042"},         // the character fills bytes 31 and 32
        {932, u"\u3042\u3044\u3046", 64, u"\u3042\u3044\u3046"},
        {1252, u"ABCDEFG", 5, u"ABCDE"},                      // a field without its end
        {1252, u"", 64, u""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(kelv::testing::U8(r.text));
        CodePage page(r.code_page);
        WCHAR name[settings::kStampNameUnits];
        std::fill(std::begin(name), std::end(name), u'#');
        ASSERT_TRUE(MakeStampNameFromText(r.text.c_str(), r.units, name));
        EXPECT_EQ(std::u16string(name), r.name);
    }
    WCHAR name[settings::kStampNameUnits];
    EXPECT_FALSE(MakeStampNameFromText(nullptr, 4, name));
    EXPECT_EQ(name[0], 0);
}

TEST(WatermarkTexts, StoredFormPathsAreAbsoluteAndNamesPlainNothingCut) {
    const std::u16string folder127 = u"C:\\" + std::u16string(124, u'f');
    const struct {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* path;  // null: refused
    } rows[] = {
        {u"C:\\Forms", u"LETTER", u"C:\\Forms\\LETTER.KFM"},
        {u"d:\\Forms\\", u"A", u"d:\\Forms\\A.KFM"},
        {folder127.c_str(), u"F", nullptr},  // filled below: exactly 127 bytes is kept
        {u"Forms", u"A", nullptr},                 // relative
        {u"\\\\server\\share", u"A", nullptr},     // not a drive path
        {u"C:Forms", u"A", nullptr},               // relative to the drive's folder
        {u"C:\\Forms\\..\\Windows", u"A", nullptr},
        {u"C:\\..", u"A", nullptr},
        {u"C:\\Forms", u"..", nullptr},
        {u"C:\\Forms", u"..\\X", nullptr},
        {u"C:\\Forms", u"A/B", nullptr},
        {u"C:\\Forms", u"C:X", nullptr},
        {u"C:\\Forms", u"", nullptr},
        {u"C:\\Forms", u"NINECHARS", nullptr},  // over 8 bytes: refused, not cut
        {u"C:\\Fo:rms", u"A", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(kelv::testing::U8(r.folder) + " + " + kelv::testing::U8(r.name));
        std::u16string path = u"unchanged";
        const BOOL built = BuildStoredFormPath(r.folder, r.name, u"KFM", &path);
        if (r.folder == folder127.c_str()) {
            EXPECT_TRUE(built);
            EXPECT_EQ(path, folder127 + u"\\F.KFM");
        } else if (r.path == nullptr) {
            EXPECT_FALSE(built);
            EXPECT_EQ(path, u"unchanged");
        } else {
            EXPECT_TRUE(built);
            EXPECT_EQ(path, r.path);
        }
    }
    const std::u16string folder128 = folder127 + u"g";
    std::u16string path;
    EXPECT_FALSE(BuildStoredFormPath(folder128.c_str(), u"F", u"KFM", &path));
    EXPECT_FALSE(BuildStoredFormPath(nullptr, u"F", u"KFM", &path));
}

// ---- the stamp settings of a page -------------------------------------------------------------

// A page of the sample printer with kelvrs as built, found the way the driver finds it.
class KelvrsPageTest : public ui::testing::BuiltKelvrsOn<ui::testing::SamplePageTest> {
  protected:
    void SetUp() override {
        BuiltKelvrsOn::SetUp();
        sheet_.context = context_;
        sheet_.printer = printer_;
        names_ = InstallBuiltKelvrs();
        ASSERT_NE(names_, nullptr);
        ASSERT_NE(settings::GetResourceModule(), nullptr);
    }
    void TearDown() override {
        settings::ResetModuleState();
        if (names_ != nullptr) FreeLibrary(names_);
        BuiltKelvrsOn::TearDown();
    }
    HMODULE names_ = nullptr;
};

class StampPageTest : public KelvrsPageTest {
  protected:
    BYTE* Bytes() { return reinterpret_cast<BYTE*>(Devmode()); }
    std::u16string Text(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        const WCHAR* text = nullptr;
        EXPECT_EQ(settings::GetItemValue(setting, Devmode(), PrinterRecord(), &type, &size, &text), settings::kItemDone);
        return text != nullptr ? TextWithinField(text, static_cast<size_t>(size) / 2) : u"";
    }
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(Devmode(), PrinterRecord(), setting, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    int Stored() {
        WORD count = 0;
        EXPECT_EQ(settings::CountStoredStamps(printer_, &count, context_), settings::kStampOk);
        return count;
    }
    static StampRecord Named(const std::u16string& name) {
        StampRecord r{};
        std::memcpy(r.name, name.c_str(), (name.size() + 1) * 2);
        std::memcpy(r.text, u"T", 4);
        r.font.lfHeight = -96;
        return r;
    }
};

// Fields filled to their end without a terminator, as an application's DEVMODE may hold
// them: the stamp is read within its fields and stays in bounds (run under ASan).
TEST_F(StampPageTest, UnterminatedStampFieldsAreReadWithinThem) {
    constexpr size_t kName = 382, kText = 448, kFace = 616, kFormName = 752;
    for (size_t i = 0; i < 33; ++i) std::memcpy(Bytes() + kName + 2 * i, u"N", 2);
    for (size_t i = 0; i < 65; ++i) std::memcpy(Bytes() + kText + 2 * i, u"T", 2);
    for (size_t i = 0; i < 32; ++i) std::memcpy(Bytes() + kFace + 2 * i, u"F", 2);
    for (size_t i = 0; i < 9; ++i) std::memcpy(Bytes() + kFormName + 2 * i, u"X", 2);
    StampRecord stamp{};
    ASSERT_TRUE(ReadStampSettings(Devmode(), PrinterRecord(), &stamp));
    EXPECT_EQ(std::u16string(stamp.name), std::u16string(32, u'N'));
    EXPECT_EQ(std::u16string(stamp.text), std::u16string(64, u'T'));
    EXPECT_EQ(std::u16string(stamp.font.lfFaceName), std::u16string(31, u'F'));
    // A form name filling its field is longer than a form name may be: nothing is sent.
    const std::u16string form = Text(338);
    EXPECT_LE(form.size(), 9u);
    std::u16string path;
    EXPECT_FALSE(BuildStoredFormPath(u"C:\\Forms", form.c_str(), u"KFM", &path));
}

TEST_F(StampPageTest, StampsLoadIntoTheSettingsByMode) {
    const struct {
        const char16_t* name;
        int32_t mode;
        const char16_t* shown_name;
        const char16_t* shown_text;
    } rows[] = {
        {u"Draft", 1, u"Draft", u"DRAFT"},
        {u"Draft", 2, u"Draft", u"DRAFT"},
        {u"No such stamp", 1, u"Stamp", u"Stamp"},  // the default stamp
        {nullptr, 2, u"Stamp", u"Stamp"},
        {u"Draft", 0, u"", u""},  // mode 0 empties name and text
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name != nullptr ? kelv::testing::U8(r.name) : "none");
        ASSERT_EQ(LoadStampIntoSettings(r.name, &sheet_, r.mode, Devmode(), PrinterRecord()), 0);
        EXPECT_EQ(Text(297), r.shown_name);
        EXPECT_EQ(Text(299), r.shown_text);
    }
    EXPECT_EQ(LoadStampIntoSettings(u"Draft", nullptr, 1, Devmode(), PrinterRecord()), -3);
}

// The answers of the store when the dialog's OK would store the stamp of the settings.
struct Asked {
    std::vector<int> texts;
    int answer = IDOK;
};
Asked* g_asked = nullptr;
int Ask(HWND, int text_id, const WCHAR*) {
    g_asked->texts.push_back(text_id);
    return g_asked->answer;
}

TEST_F(StampPageTest, OkStoresAsksOrRefusesByTheStoresAnswer) {
    const struct {
        const char* what;
        int32_t window;
        const char16_t* name;
        const char16_t* initial;
        int fill_to;  // stamps in the store first (0: as seeded)
        int answer;
        int32_t refused;
        std::vector<int> asked;
        int stored_after;  // -1: as before
    } rows[] = {
        {"a free name is stored", 18, u"Mine", u"", 0, IDOK, 0, {}, 7},
        {"a used name: asked, OK stores over it", 18, u"Draft", u"", 0, IDOK, 0, {428}, 6},
        {"a used name: asked, Cancel keeps the dialog", 18, u"Draft", u"", 0, IDCANCEL, 1, {428}, 6},
        {"the edited stamp keeps its name: no question", 19, u"Draft", u"Draft", 0, IDCANCEL, 0, {}, 6},
        {"an edited stamp renamed to a used name asks", 19, u"Copy", u"Draft", 0, IDCANCEL, 1, {428}, 6},
        {"a 33rd stamp is refused with 427", 18, u"One more", u"", 32, IDOK, 1, {427}, 32},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh store of the seeded built-ins.
        HKEY key = nullptr;
        ASSERT_EQ(settings::OpenUserStampsKey(&key, printer_, context_), settings::kStampOk);
        RegCloseKey(key);
        for (int i = Stored(); i < r.fill_to; ++i) {
            const StampRecord fill = Named(u"Fill " + kelv::testing::U16(std::to_string(i)));
            ASSERT_EQ(settings::StoreStamp(printer_, &fill, context_), settings::kStampOk);
        }
        const int before = Stored();
        SetText(297, r.name);
        Asked asked;
        asked.answer = r.answer;
        g_asked = &asked;
        EXPECT_EQ(DecideStampOk(nullptr, r.window, &sheet_, Devmode(), PrinterRecord(), r.initial, Ask), r.refused);
        g_asked = nullptr;
        EXPECT_EQ(asked.texts, r.asked);
        EXPECT_EQ(Stored(), r.stored_after < 0 ? before : r.stored_after);
        // Back to the seeded store for the next row.
        for (const auto& name : {u"Mine", u"One more"}) (void)settings::DeleteStoredStamp(printer_, name, context_);
        for (int i = 0; i < r.fill_to; ++i) {
            const std::u16string fill = u"Fill " + kelv::testing::U16(std::to_string(i));
            (void)settings::DeleteStoredStamp(printer_, fill.c_str(), context_);
        }
    }
}

// A store that cannot be read keeps the dialog open with its warning: the stamp was not stored.
TEST_F(StampPageTest, AStoreThatCannotBeReadKeepsTheDialog) {
    SetText(297, u"Mine");
    sheet_.context = nullptr;
    Asked asked;
    g_asked = &asked;
    EXPECT_EQ(DecideStampOk(nullptr, 18, &sheet_, Devmode(), PrinterRecord(), u"", Ask), 1);
    g_asked = nullptr;
    sheet_.context = context_;
    EXPECT_EQ(asked.texts, std::vector<int>{61200});
}

// The document's stamp against the user's store when the tab opens.
TEST_F(StampPageTest, TheDocumentsStampMeetsTheStore) {
    const struct {
        const char* what;
        const char16_t* name;
        const char16_t* text;
        int fill_to;
        int answer;
        const char16_t* box_says;  // a part of the box's text
        const char16_t* name_after;
        const char16_t* text_after;
        int stored_after;
    } rows[] = {
        {"a stamp not stored yet is added", u"Doc stamp", u"DOC", 0, IDOK, u"has been added", u"Doc stamp", u"DOC", 7},
        {"a 33rd stamp is not: the default stamp without name and text", u"Doc stamp", u"DOC", 32, IDOK,
         u"cannot be added", u"", u"", 32},
        {"a differing stamp of a stored name: OK stores the document's", u"Draft", u"MINE", 0, IDOK, u"differs",
         u"Draft", u"MINE", 6},
        {"a differing stamp of a stored name: Cancel takes the stored one", u"Draft", u"MINE", 0, IDCANCEL,
         u"differs", u"Draft", u"DRAFT", 6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        HKEY key = nullptr;
        ASSERT_EQ(settings::OpenUserStampsKey(&key, printer_, context_), settings::kStampOk);
        for (int i = Stored(); i < r.fill_to; ++i) {
            const StampRecord fill = Named(u"Fill " + kelv::testing::U16(std::to_string(i)));
            BYTE bytes[settings::kStampRecordBytes];
            settings::EncodeStampRecord(fill, bytes);
            ASSERT_EQ(RegSetValueExW(key, fill.name, 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
        }
        RegCloseKey(key);
        ASSERT_EQ(LoadStampIntoSettings(u"Draft", &sheet_, 2, Devmode(), PrinterRecord()), 0);
        SetText(297, r.name);
        SetText(299, r.text);
        kelv::testhooks::ScriptMessageBoxAnswers({r.answer});
        (void)kelv::testhooks::TakeMessageBoxes();
        EXPECT_EQ(ReconcileDocumentStamp(window_), 1);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(r.box_says), std::u16string::npos) << kelv::testing::U8(boxes[0].text);
        EXPECT_EQ(Text(297), r.name_after);
        EXPECT_EQ(Text(299), r.text_after);
        EXPECT_EQ(Stored(), r.stored_after);
        // Back to the seeded store.
        (void)settings::DeleteStoredStamp(printer_, u"Doc stamp", context_);
        for (int i = 0; i < r.fill_to; ++i) {
            const std::u16string fill = u"Fill " + kelv::testing::U16(std::to_string(i));
            (void)settings::DeleteStoredStamp(printer_, fill.c_str(), context_);
        }
        const StampRecord draft = [] {
            StampRecord d{};
            settings::BuildStampRecord(&d, settings::StampTable()[2]);
            return d;
        }();
        ASSERT_EQ(settings::StoreStamp(printer_, &draft, context_), settings::kStampOk);
    }
    kelv::testhooks::ScriptMessageBoxAnswers({});
}

// Processes storing stamps at one time never take the store past 32: the limit is
// checked in the write each makes under the printer's lock.
TEST_F(StampPageTest, ProcessesStoringAtOnceKeepTheLimit) {
    // The store filled to one place short of the limit, through one open key.
    HKEY key = nullptr;
    ASSERT_EQ(settings::OpenUserStampsKey(&key, printer_, context_), settings::kStampOk);
    for (int i = Stored(); i < settings::kMaxStoredStamps - 1; ++i) {
        const StampRecord fill = Named(u"Fill " + kelv::testing::U16(std::to_string(i)));
        BYTE bytes[settings::kStampRecordBytes];
        settings::EncodeStampRecord(fill, bytes);
        ASSERT_EQ(RegSetValueExW(key, fill.name, 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    ASSERT_EQ(Stored(), settings::kMaxStoredStamps - 1);
    // A connection of the store must not cross fork(): drop it, children open their own.
    const std::string own_root = root();
    kelv::testhooks::SetRoot(own_root + "/elsewhere");
    HKEY nothing = nullptr;
    (void)RegOpenKeyExW(HKEY_CURRENT_USER, u"Nothing", 0, KEY_READ, &nothing);
    kelv::testhooks::SetRoot(own_root);
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const StampRecord mine = Named(u"Process " + kelv::testing::U16(std::to_string(p)));
            const int rc = StoreStampUnderLock(u"Sample", printer_, &mine, context_);
            _exit(rc == settings::kStampOk ? 0 : rc == settings::kStampStoreFull ? 1 : 2);
        }
        children.push_back(child);
    }
    int stored = 0, full = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_LE(code, 1) << "a store failed otherwise";
        (code == 0 ? stored : full) += 1;
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(full, kProcesses - 1);
    EXPECT_EQ(Stored(), settings::kMaxStoredStamps);
}

// The administrator's lock of the annotation settings (setting 5138) binds a document sheet
// shown by an application; other sheets and an unlocked printer leave them free.
TEST_F(StampPageTest, AnnotationLockRows) {
    const struct {
        uint16_t sheet_flags;
        uint64_t lock;
        int32_t locked;
    } rows[] = {
        {0x01, 1, 1},  // a document sheet of an application, locked
        {0x01, 0, 0},
        {0x00, 1, 0},  // no document sheet: nothing to lock
        {0x02, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.sheet_flags) + " " + std::to_string(r.lock));
        sheet_.sheet_kind = r.sheet_flags;
        SetCurrent(5138, r.lock);
        ASSERT_TRUE(FillMessageRecord(&record_, window_, nullptr, 25, 0, kFrameModalDialog));
        EXPECT_EQ(IsAnnotationLocked(&record_), r.locked);
    }
    sheet_.sheet_kind = 0;
    EXPECT_EQ(IsAnnotationLocked(nullptr), -1);
}

// ---- the about dialog ---------------------------------------------------------------------------

class AboutTest : public KelvrsPageTest {};

TEST_F(AboutTest, VersionTextOfEachHostAndLayout) {
    const struct {
        uint32_t model_version;
        WORD host;
        BOOL logo;
        const char16_t* text;
    } rows[] = {
        {0x030C0800, kSheetHostPrinterDefaults, FALSE,
         u"version 2.7.2.1 (model data 51120128, build 02070403)."},
        {0x030C0800, kSheetHostOther, FALSE,
         u"version 2.7.2.1 (model data 51120128, build 02070403)"},
        {0x02071234, kSheetHostOwnTitle, FALSE,  // 2.7.x keeps its low 16 bits
         u"version 2.7.2.1 (model data 4660, build 02070403)"},
        {0x02071234, kSheetHostPrinterDefaults, TRUE,
         u"Version 2.7.2.1 (02070403), model data 4660."},
    };
    for (const auto& r : rows) {
        WCHAR* text = nullptr;
        ASSERT_TRUE(FormatVersionText(r.model_version, r.host, r.logo, &text));
        EXPECT_EQ(std::u16string(text), r.text);
        GlobalFree(text);
    }
    EXPECT_FALSE(FormatVersionText(0, 0, FALSE, nullptr));
}

// The dialog itself: without capability bit 60 its element 1217 is hidden, without a
// preset comment its comment; the logo layout's texts are written, the version text of
// an application's sheet has no ".".
TEST_F(AboutTest, TheDialogShowsItsTexts) {
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 510\nsnapshot about\nend 1\n", &error)) << error;
    const INT_PTR ended = DialogBoxParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(510), nullptr,
                                          AboutPageProc, reinterpret_cast<LPARAM>(page_));
    const auto snapshots = kelv::testhooks::TakeSnapshots();
    kelv::testhooks::ClearWindowScripts();
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(snapshots.size(), 1u);
    const std::string& about = snapshots[0].data;
    auto line = [&](int id) {
        const size_t at = about.find("id=" + std::to_string(id) + " ");
        return at == std::string::npos ? std::string() : about.substr(at, about.find('\n', at) - at);
    };
    EXPECT_NE(line(1217).find("hidden"), std::string::npos) << about;
    EXPECT_NE(line(1761).find("hidden"), std::string::npos) << about;
    EXPECT_NE(line(1219).find("KV-C5500 Colour MFP"), std::string::npos) << about;
    EXPECT_NE(line(1220).find("Kelv Printer Driver"), std::string::npos) << about;
    // Product, version and the fixed text, the version of an application's sheet without ".".
    EXPECT_NE(about.find("id=1220 text=\"Kelv Printer Driver\nVersion 2.7.2.1 (02070403), model data 51120128\n"
                         "For network printers that speak KORVA.\""),
              std::string::npos)
        << about;
    EXPECT_NE(line(1222).find("(c) 2026 Kelv"), std::string::npos) << about;
}

// On a 144-dpi screen a control of the logo layout goes back to its 96-dpi place.
TEST_F(AboutTest, LogoTextsKeepTheir96DpiPlaces) {
    const struct {
        int dpi;
        int x, y;
        int placed_x, placed_y;
    } rows[] = {{96, 30, 60, 30, 60}, {144, 30, 60, 20, 40}, {120, 50, 25, 40, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.dpi);
        kelv::testhooks::SetScreenDpi(r.dpi);
        HWND dialog = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        HWND text = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, r.x, r.y, 100, 20, dialog,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(1219)), nullptr, nullptr);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(PlaceControlAt96Dpi(dialog, 1219, 0, 0));
        RECT rect{};
        GetWindowRect(text, &rect);
        POINT corner{rect.left, rect.top};
        ScreenToClient(dialog, &corner);
        EXPECT_EQ(corner.x, r.placed_x);
        EXPECT_EQ(corner.y, r.placed_y);
        DestroyWindow(dialog);
    }
    kelv::testhooks::SetScreenDpi(96);
    EXPECT_FALSE(PlaceControlAt96Dpi(nullptr, 1219, 0, 0));
}


// ---- templates against tables ---------------------------------------------------------------------

using platform::user::DialogItem;
using platform::user::DialogTemplate;

using kelv::testing::IsClass;
using kelv::testing::IsGroupBox;
using Box = kelv::testing::TemplateRect;
constexpr auto BoxOf = kelv::testing::RectOf;

bool HasKindClass(const DialogItem& item, uint16_t kind) {
    const uint32_t button = item.style & 0xF;
    switch (kind) {
        case kKindComboBox: return IsClass(item, 0x85);
        case kKindListBox: return IsClass(item, 0x83);
        case kKindEditField: return IsClass(item, 0x81);
        case kKindRadioButton: return IsClass(item, 0x80) && (button == BS_AUTORADIOBUTTON || button == BS_RADIOBUTTON);
        case kKindPushButton: return IsClass(item, 0x80) && (button == BS_PUSHBUTTON || button == BS_DEFPUSHBUTTON);
        case kKindCheckBox: return IsClass(item, 0x80) && (button == BS_AUTOCHECKBOX || button == BS_CHECKBOX);
        case kKindUpDown: return !item.window_class.is_ordinal && item.window_class.text == u"msctls_updown32";
        case kKindTrackbar: return !item.window_class.is_ordinal && item.window_class.text == u"msctls_trackbar32";
        default: return true;  // no kind: its own handler knows it
    }
}

class WatermarkTemplatesTest : public kelv::testing::KelvrsTemplatesTest {
  protected:
    void SetUp() override {
        KelvrsTemplatesTest::SetUp();
        // The texts these templates may show: the fixed texts of these windows and the
        // numbers of the stamp table.
        for (UINT id : {61200u, 1790u, 400u}) AddStrings(id, id + 100);
    }
};

TEST_F(WatermarkTemplatesTest, EveryTemplateHoldsItsTableInOrderWithinTheLayoutRules) {
    const struct {
        const ControlTable* table;
        uint16_t template_id;
        bool page;
        bool texts_over_picture;  // the about dialog's logo layout writes over its logo
        std::vector<int32_t> template_only;
    } rows[] = {
        {&kWatermarkTabTable, 524, true, false, {1363, 1364, 1538, 1541, 1545}},
        {&kStampDialogTable, 525, false, false, {1374, 1400, 1401, 1402, 1403, 1404, 1385, 1367, 1386, 1387, 1365, 2, 1341}},
        {&kAnnotationDialogTable, 536, false, false, {1396, 1609, 1612, 1610, 1611, 1613, 1092, 2, 1341}},
        {&kAboutDialogTable, 510, false, true, {1213, 1215, 1217, 1219, 1220, 1221, 1222, 1223, 1761, 3280, 1092}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("template " + std::to_string(r.template_id));
        DialogTemplate dialog;
        ASSERT_TRUE(Load(r.template_id, &dialog));
        EXPECT_EQ(dialog.face, u"MS Shell Dlg");
        EXPECT_EQ(dialog.point_size, 8);
        EXPECT_EQ(dialog.cx, 252);
        EXPECT_EQ((dialog.style & WS_CHILD) != 0, r.page);
        if (r.page) {
            EXPECT_EQ(dialog.cy, 218);
        }
        EXPECT_TRUE(strings_.contains(dialog.title)) << "caption";
        auto index_of = [&](int32_t id) {
            for (size_t i = 0; i < dialog.items.size(); ++i)
                if (static_cast<int32_t>(static_cast<int16_t>(dialog.items[i].id)) == id ||
                    static_cast<int32_t>(dialog.items[i].id) == id)
                    return static_cast<int>(i);
            return -1;
        };
        std::set<int32_t> labels;
        int last = -1;
        for (uint16_t c = 0; c < r.table->count; ++c) {
            const ControlDescriptor& d = r.table->controls[c];
            if (d.label_id != kNoId) labels.insert(d.label_id);
            ExpectMnemonic(d.mnemonic_id);
            if (d.control_id == kNoId) continue;
            const int at = index_of(d.control_id);
            ASSERT_GE(at, 0) << "control " << d.control_id << " missing";
            EXPECT_TRUE(HasKindClass(dialog.items[static_cast<size_t>(at)], d.kind)) << "control " << d.control_id;
            EXPECT_GT(at, last) << "control " << d.control_id << " out of table order";
            last = at;
        }
        for (int32_t id : r.template_only) EXPECT_GE(index_of(id), 0) << "control " << id << " missing";
        for (const int32_t* id = r.table->extra_ids; id != nullptr && *id != kNoId; ++id) {
            EXPECT_GE(index_of(*id), 0) << "extra id " << *id << " missing";
        }
        ExpectLayoutRules(
            dialog, 7, labels, false,
            [&](const DialogItem& item, const Box&, const DialogItem& other, const Box&) {
                return r.texts_over_picture && (item.id == 1221 || other.id == 1221);
            },
            r.texts_over_picture ? std::set<int32_t>{1221} : std::set<int32_t>{});  // the logo, a banner
    }
}

}  // namespace
}  // namespace kelv::ui
