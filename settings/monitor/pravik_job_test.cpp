// A job of the drivers as the document monitor receives it: job kind, job type text,
// user, delay and fax texts taken from the settings and the send list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/constraints/constraint_test_support.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/monitor/pravik_client.h"
#include "settings/monitor/pravik_texts.h"
#include "settings/services/module_test_support.h"
#include "testing/pravik_install.h"

namespace kelv::settings::testing {
namespace {

// The line break in "Main Tray\rupper bin" is there to show that only the part before it reaches
// the job type text. Item 435 needs just a name, because the test stores its text.
constexpr char kJobModel[] = R"(
features:
  - id: 266
    name: "Output Tray"
    default: 1
    options:
      - {name: "Main Tray\rupper bin", value: {type: i16, value: 1}}
      - {name: "Side Tray", value: {type: i16, value: 2}}
  - id: 435
    name: "Stored Job"
    default: 1
)";

// Builds one send list record. Positions count 16-bit units, so each is doubled to reach its byte,
// and the low byte is written first. Bytes not written stay zero and end the texts.
std::vector<uint8_t> Recipient(uint16_t address_kind, const std::u16string& number,
                               const std::u16string& name) {
    std::vector<uint8_t> r(kFaxRecipientBytes);
    r[0] = static_cast<uint8_t>(address_kind);
    for (size_t i = 0; i < number.size(); ++i) {
        r[(kRcpNumber + i) * 2] = static_cast<uint8_t>(number[i]);
        r[(kRcpNumber + i) * 2 + 1] = static_cast<uint8_t>(number[i] >> 8);
    }
    // The name field starts at unit 131 and has 41 units, the same figures BuildPravikFaxTexts
    // reads with. A longer name is cut here and has no terminator.
    for (size_t i = 0; i < name.size() && i < 41; ++i) {
        r[(131 + i) * 2] = static_cast<uint8_t>(name[i]);
        r[(131 + i) * 2 + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    return r;
}

// Prepares a working module, model and job source. A test then changes items or fields of source_
// and calls Register, which gives back the bytes the monitor double reported.
class PravikJobTest : public ConstraintTest {
  protected:
    void SetUp() override {
        ConstraintTest::SetUp();
        ResetModuleState();
        // Locks that were not created are skipped silently, so they are made before the calls that
        // rely on them. The count, 7 or 8, depends on the module kind.
        for (int slot = 0; slot < GetModuleLockCount(); ++slot) ASSERT_TRUE(CreateModuleLock(slot));
        for (const char* f : {"libkelvdq.so", "settings_own_strings.xrs", "kelvrs.xrs"}) {
            // The strings file is installed under the library's own name, kelvdq.xrs; the other
            // two files keep theirs.
            const std::string name = std::string(f) == "settings_own_strings.xrs" ? "kelvdq.xrs" : f;
            const std::filesystem::path target = std::filesystem::path(root()) / kDriverFolder / name;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(BuildOut()) / f, target,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        module_ = LoadLibraryW(u"kelvdq.dll");
        ASSERT_NE(module_, nullptr);
        // The instance must be set before GetResourceModule, which uses it to read the resource
        // module's name and to find the folder to load it from.
        SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
        ASSERT_NE(GetResourceModule(), nullptr);
        ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
        ASSERT_TRUE(LoadModel(std::string(kSmallHeader) + kJobModel));
        // Register reads what the monitor received from the captured debug output, so capture has
        // to be on before the first registration.
        kelv::testhooks::CaptureDebugOutput(true);
        source_.resourceModule = GetResourceModule();
        source_.mainReader = &main_;
        source_.linkedReader = &linked_;
        source_.devmode = devmode_;
        source_.printerData = printer_data_;
        source_.ownerName = u"anna";
        source_.documentName = u"report.txt";
        source_.portName = u"IP_10.0.0.7";
        source_.printerName = u"Kelv C300";
        ASSERT_TRUE(Store(266, 1));
    }
    void TearDown() override {
        // Register launches each client it obtains, after which no reference to the monitor may
        // remain.
        EXPECT_EQ(GetPravikReferenceCount(), 0);
        (void)kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        // Undoes the switch to code page 932 made by the fax text test, so that it cannot affect a
        // later one.
        kelv::testhooks::SetAnsiCodePage(1252);
        // Runs while the locks still exist, because it takes them, and before module_ is freed.
        ResetModuleState();
        if (module_ != nullptr) FreeLibrary(module_);
        // Eight is the largest number of slots a module kind has. Deleting one that does not exist
        // does nothing.
        for (int slot = 0; slot < 8; ++slot) DeleteModuleLock(slot);
        ConstraintTest::TearDown();
    }

    // Registers and launches; the header and destination bytes the monitor received.
    struct Received {
        std::string header, destination;
        // Reads four bytes in the machine's own order; memcpy is used because the string data has
        // no alignment guarantee for a uint32_t.
        uint32_t Word(size_t at) const {
            uint32_t v = 0;
            std::memcpy(&v, destination.data() + at, 4);
            return v;
        }
        // A text that fills its field may lack a terminator, so the length search stops at the
        // field size.
        std::string Text(size_t at, size_t size) const {
            return std::string(destination.c_str() + at, strnlen(destination.c_str() + at, size));
        }
        std::string User() const { return std::string(header.c_str() + 532); }
    };
    static std::string Unhex(const std::string& hex) {
        std::string out;
        // Two hex digits make one byte, "4b" giving 0x4b; a single digit left at the end is
        // ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }
    Received Register() {
        char job_id[48] = {};
        HANDLE client = RegisterPrintJobWithPravik(&source_, job_id);
        Received r;
        EXPECT_NE(client, nullptr);
        if (client == nullptr) return r;
        // Lines without both marks are passed over. If several have them, the last one wins.
        for (const std::u16string& line : kelv::testhooks::TakeDebugOutput()) {
            const std::string text = kelv::testing::U8(line);
            const size_t h = text.find(" header="), d = text.find(" dest0=");
            if (h == std::string::npos || d == std::string::npos) continue;
            // The mark " header=" is 8 characters long and " dest0=" is 7. The header runs up to
            // the second mark, the destination to the end of the line.
            r.header = Unhex(text.substr(h + 8, d - h - 8));
            r.destination = Unhex(text.substr(d + 7));
        }
        EXPECT_EQ(LaunchPravik(client), kPravikRegistered);
        // The last field read by the tests starts at byte 732 and has 80 bytes, which ends exactly
        // at 812.
        EXPECT_EQ(r.destination.size(), 812u);
        return r;
    }

    HMODULE module_ = nullptr;
    PravikJobSource source_;
};

TEST_F(PravikJobTest, PrintJobKindsFromTheJobSettings) {
    struct Case {
        const char* name;
        int job_type_item;  // 334
        int form;           // 336
        int print_flag;     // 320
        uint32_t kind;
        const char* type_text;
        uint32_t flag;
    };
    // In the form case item 320 is 1 but the expected flag is 0, because a form job does not read
    // that item.
    const Case cases[] = {
        {"normal", 0, 0, 1, 0, "Main Tray", 1}, {"secure", 1, 0, 0, 3, "Main Tray", 0},
        {"hold", 2, 0, 1, 4, "Main Tray", 1},   {"stored", 3, 0, 1, 9, "Stored Job: Q4d", 1},
        {"form", 0, 1, 1, 8, "Letter", 0},
    };
    ASSERT_TRUE(StoreText(435, u"Q4d"));
    ASSERT_TRUE(StoreText(338, u"Letter"));
    ASSERT_TRUE(Store(7, 1));  // portrait and one page per sheet: a staple (320) can be set
    ASSERT_TRUE(Store(295, 1));
    // Each case stores all three items, so nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Store(334, c.job_type_item));
        ASSERT_TRUE(Store(336, c.form));
        ASSERT_TRUE(Store(320, c.print_flag));
        const Received r = Register();
        EXPECT_EQ(r.Word(4), c.kind);
        EXPECT_EQ(r.Text(732, 80), c.type_text);
        EXPECT_EQ(r.Word(660), c.flag);
        EXPECT_EQ(r.Text(12, 260), "IP_10.0.0.7");
        EXPECT_EQ(r.Text(336, 260), "report.txt");
        EXPECT_EQ(r.User(), "anna");
    }
}

TEST_F(PravikJobTest, DelayedPrintCarriesItsDelay) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 15;
    t.wHour = 22;
    // The clock stands at 22:00 and the job is set for 22:30. The delay expected at byte 664 is
    // therefore 30 minutes, or 1800 seconds.
    kelv::testhooks::SetFixedClock(t, 0);
    ASSERT_TRUE(Store(334, 4));
    ASSERT_TRUE(Store(451, 22));
    ASSERT_TRUE(Store(452, 30));
    const Received r = Register();
    EXPECT_EQ(r.Word(4), 5u);
    EXPECT_EQ(r.Word(664), 1800u);
}

TEST_F(PravikJobTest, UserNameFromTheAccountItemsOrTheOwner) {
    ASSERT_TRUE(StoreText(5121, u"login-user"));
    ASSERT_TRUE(StoreText(5150, u"card-user"));
    // Source 0 names neither account item, so the ownerName "anna" from SetUp is used.
    for (const auto& [source, user] : std::vector<std::pair<int, std::string>>{
             {1, "login-user"}, {4, "login-user"}, {5, "card-user"}, {6, "card-user"}, {0, "anna"}}) {
        ASSERT_TRUE(Store(5127, source));
        EXPECT_EQ(Register().User(), user) << source;
    }
}

TEST_F(PravikJobTest, FaxJobTakesItsRecipientTexts) {
    std::vector<uint8_t> block(kFaxBlockHeaderBytes + 2 * kFaxRecipientBytes);
    const char16_t tag[] = u"TSND001";
    std::memcpy(block.data(), tag, sizeof tag);
    // The tag with its terminator takes 8 units, or 16 bytes, so the count comes right after it.
    // Only its low byte is set; the high byte is already zero.
    block[16] = 2;
    const std::vector<uint8_t> first = Recipient(0, u"0301234", u"Berg");
    const std::vector<uint8_t> second = Recipient(1, u"0407777", u"Lund");
    std::memcpy(block.data() + kFaxBlockHeaderBytes, first.data(), first.size());
    std::memcpy(block.data() + kFaxBlockHeaderBytes + kFaxRecipientBytes, second.data(), second.size());
    source_.faxJob = 1;
    source_.faxBlock = block.data();
    source_.recipientCount = 2;
    // Both passes cover two recipients, so each name gets "+1" and each number "etc.". The second
    // has address kind 1, which adds "Direct", and item 1800 at 1, which changes the job kind from
    // 1 to 6.
    for (const auto& [index, delayed, kind, name, number] :
         std::vector<std::tuple<uint16_t, int, uint32_t, std::string, std::string>>{
             {0, 0, 1, "Berg +1", "0301234 etc."}, {1, 1, 6, "Lund +1", "Direct 0407777 etc."}}) {
        source_.recipientIndex = index;
        ASSERT_TRUE(Store(1800, delayed));
        const Received r = Register();
        EXPECT_EQ(r.Word(4), kind);
        EXPECT_EQ(r.Text(596, 32), name);
        EXPECT_EQ(r.Text(628, 32), number);
        EXPECT_EQ(r.Text(732, 80), "");
    }
    // A registration of its own for the second recipient (one job per recipient) takes
    // that recipient from the whole list, as the only one it covers.
    source_.recipientCount = 1;
    source_.recipientIndex = 1;
    ASSERT_TRUE(Store(1800, 0));
    const Received own = Register();
    EXPECT_EQ(own.Text(596, 32), "Lund");
    EXPECT_EQ(own.Text(628, 32), "Direct 0407777");  // address kind 1
    // Item 381 at 1 makes the fax job a print job for the monitor.
    ASSERT_TRUE(Store(381, 1));
    EXPECT_EQ(Register().Word(4), 0u);
}

TEST_F(PravikJobTest, FaxTextsAreCutToTheirFields) {
    const PravikTexts texts(GetResourceModule());
    struct Case {
        const char* name;
        std::u16string recipient_name, number;
        uint16_t address_kind, count;
        std::string expected_name, expected_number;
    };
    // These cases sit on both sides of the limits. With 12 recipients, a 25-byte name is cut to 20
    // and followed by "+11", while one of 24 bytes stays whole before " +11". A 29-byte number is
    // cut to 25 plus "...". One of 28 bytes keeps its digits, and " etc." is cut to " et" at 31
    // bytes.
    const Case cases[] = {
        {"one recipient", u"Berg", u"0301234", 0, 1, "Berg", "0301234"},
        {"long name alone", std::u16string(40, u'n'), std::u16string(40, u'5'), 0, 1, std::string(31, 'n'),
         std::string(31, '5')},
        {"long name of many", std::u16string(25, u'n'), u"1", 0, 12, std::string(20, 'n') + "+11", "1 etc."},
        {"short name of many", std::u16string(24, u'n'), u"1", 0, 12, std::string(24, 'n') + " +11",
         "1 etc."},
        {"long number of many", u"B", std::u16string(29, u'5'), 0, 2, "B +1", std::string(25, '5') + "..."},
        {"number below 29 of many", u"B", std::u16string(28, u'5'), 0, 2, "B +1",
         std::string(28, '5') + " et"},
        {"direct", u"B", u"0301234", 1, 1, "B", "Direct 0301234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> r = Recipient(c.address_kind, c.number, c.recipient_name);
        std::string name, number;
        ASSERT_TRUE(BuildPravikFaxTexts(r.data(), c.count, texts, &name, &number));
        EXPECT_EQ(name, c.expected_name);
        EXPECT_EQ(number, c.expected_number);
    }
    // A double-byte character across byte 20 moves the note to byte 19.
    kelv::testhooks::SetAnsiCodePage(932);
    // In code page 932 this name has 19 + 2 + 10 = 31 bytes, so it counts as long. The double-byte
    // character fills bytes 19 and 20 counted from zero, and cutting to 20 bytes has to drop it
    // whole.
    const std::vector<uint8_t> r =
        Recipient(0, u"1", std::u16string(19, u'n') + u"\u3042" + std::u16string(10, u'n'));
    std::string name, number;
    ASSERT_TRUE(BuildPravikFaxTexts(r.data(), 2, texts, &name, &number));
    EXPECT_EQ(name, std::string(19, 'n') + "+1");
}

}  // namespace
}  // namespace kelv::settings::testing
