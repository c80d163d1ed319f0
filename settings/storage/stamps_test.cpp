// Stamps: built-ins from the resource module, seeding of the user's store, the limit
// of 32 stamps, two users of one root, and values that are no stamps.
#include "settings/storage/stamps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/services/module_test_support.h"
#include "platform/testhooks.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

// Checks the stamp store through the functions that take an explicit StampPlace, so each test
// works below registry bases chosen here. The fixture installs a driver module, a driver and a
// printer for the user alice, and the tests then build records with Make, write them with Store
// and read them back with Names. The first use of a user's store fills it, from the machine seed
// key if there is one and otherwise with the six built-in stamps, so a test that needs a seed must
// create it before its first store call. A second fixture checks the default font with and without
// the resource module.
constexpr char16_t kBase[] = u"Software\\Kelv\\Test\\User\\";
constexpr char16_t kSeed[] = u"Software\\Kelv\\Test\\";
// Both bases end in a backslash because the next part is appended directly. The seed key is then
// Software\Kelv\Test\Stamps, and a printer's own key is the user base followed by its hex
// identifier.
const StampPlace kPlace{kBase, kSeed};
// The order matters: the first-use test compares this whole array with the list read back. Row 0
// of the stamp table is the default stamp, so Draft, at index 1 here, is table row 2.
const char16_t* const kBuiltInNames[] = {u"Confidential", u"Draft", u"Copy", u"Urgent", u"Final", u"Sample"};

class StampsTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        InstallDriverModule();
        kelv::testhooks::SetUserName(u"alice");
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Stamp Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"kelvgr.so");
        driver.pDataFile = const_cast<LPWSTR>(u"KVC5500.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"kelvui.so");
        // The driver has to be registered before the printer below, which refers to it by name.
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Stamp Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        // The handle returned by AddPrinterW stays open for the whole test and is closed in
        // TearDown, which checks for null because an assertion may have ended SetUp early.
        printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(printer_, nullptr);
    }
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        ModuleFixture::TearDown();
    }
    // The record starts zeroed, so the bytes after each string are defined and whole records can
    // be compared. Both strings are copied with their terminator, so a name may have at most 32
    // units and a text at most 64.
    static StampRecord Make(const std::u16string& name, const std::u16string& text = u"T") {
        StampRecord r{};
        std::memcpy(r.name, name.c_str(), (name.size() + 1) * 2);
        std::memcpy(r.text, text.c_str(), (text.size() + 1) * 2);
        r.color = 0x123456;
        r.font.lfHeight = -100;
        r.font.lfQuality = 2;
        // 20 bytes are the nine characters of the face name and the terminator, two bytes apiece.
        std::memcpy(r.font.lfFaceName, u"Kelv Sans", 20);
        return r;
    }
    int Store(const StampRecord& record) { return StoreStampAt(printer_, &record, kPlace); }
    std::vector<std::u16string> Names() {
        DWORD size = 0;
        WORD count = 0;
        // Without a buffer this list reports the bytes needed together with kStampBufferTooSmall,
        // while GetBuiltInStampNames answers the same question with kStampOk.
        EXPECT_EQ(GetStampNameListAt(printer_, nullptr, &count, &size, kPlace), kStampBufferTooSmall);
        std::vector<WCHAR> buffer(size / 2);
        EXPECT_EQ(GetStampNameListAt(printer_, buffer.data(), &count, &size, kPlace), kStampOk);
        std::vector<std::u16string> names;
        // The list is a run of terminated strings closed by an empty one, so each step skips the
        // string and its terminator, and the loop ends where a string would start with the
        // terminator.
        for (const WCHAR* p = buffer.data(); *p; p += std::u16string_view(p).size() + 1)
            names.emplace_back(p);
        EXPECT_EQ(names.size(), count);
        return names;
    }
    // The caller owns the returned key and has to close it.
    HKEY StampsKey() {
        HKEY key = nullptr;
        EXPECT_EQ(OpenUserStampsKeyAt(&key, printer_, kPlace), kStampOk);
        return key;
    }
    HANDLE printer_ = nullptr;
};

TEST_F(StampsTest, BuiltInsComeFromTheTableAndTheResourceModule) {
    StampRecord r{};
    BuildStampRecord(&r, StampTable()[2]);
    EXPECT_EQ(std::u16string(r.name), u"Draft");
    EXPECT_EQ(std::u16string(r.text), u"DRAFT");
    EXPECT_EQ(r.color, 0x0033FF);
    EXPECT_EQ(r.style1, 1);
    EXPECT_EQ(r.style2, 0);
    EXPECT_EQ(r.style3, 1);
    EXPECT_EQ(r.position, 0x301);
    EXPECT_EQ(r.font.lfHeight, -96);
    EXPECT_EQ(r.font.lfWeight, 700);
    EXPECT_EQ(r.font.lfQuality, 2);
    EXPECT_EQ(std::u16string(r.font.lfFaceName), u"Kelv Sans");
    LOGFONTW font{};
    BuildDefaultStampFont(&font);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfHeight, 10);  // the annotation font's size in points
    for (const char16_t* name : kBuiltInNames)
        EXPECT_TRUE(IsBuiltInStampName(name)) << kelv::testing::U8(name);
    EXPECT_FALSE(IsBuiltInStampName(u"draft"));  // exact comparison
    DWORD size = 0;
    ASSERT_EQ(GetBuiltInStampNames(nullptr, nullptr, &size), kStampOk);
    std::vector<WCHAR> list(size / 2);
    // One WCHAR less than needed, which must already be refused.
    DWORD small = size - 2;
    WORD count = 0;
    EXPECT_EQ(GetBuiltInStampNames(list.data(), &count, &small), kStampBufferTooSmall);
    EXPECT_EQ(GetBuiltInStampNames(list.data(), &count, &size), kStampOk);
    EXPECT_EQ(count, 6);
    // The stored form round-trips and keeps fields within their widths.
    BYTE bytes[kStampRecordBytes];
    EncodeStampRecord(r, bytes);
    StampRecord back{};
    DecodeStampRecord(bytes, &back);
    // The byte comparison also covers the reserved bytes and the units behind each string's
    // terminator, so the stored form must carry those as well.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    // 66 bytes fill all 33 units of the name with nonzero values. Decoding must then keep 32 units
    // and put the terminator into the last one.
    std::memset(bytes, 'x', 66);  // a name without its terminator
    DecodeStampRecord(bytes, &back);
    EXPECT_EQ(std::u16string(back.name).size(), kStampNameUnits - 1);
}

TEST_F(StampsTest, FirstUseWithoutSeedKeyWritesTheBuiltIns) {
    std::vector<std::u16string> names = Names();
    EXPECT_EQ(names, std::vector<std::u16string>(std::begin(kBuiltInNames), std::end(kBuiltInNames)));
    BYTE id[kPrnIdBytes];
    // ReadPrnId does not create an identifier, so this succeeds only because Names has used the
    // store before and the printer got one there.
    ASSERT_TRUE(ReadPrnId(printer_, id));
    WCHAR path[kPerUserPathUnits];
    ASSERT_TRUE(BuildPerUserKeyPath(kBase, id, u"Stamps\\Others", path, kPerUserPathUnits));
    HKEY others = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &others), ERROR_SUCCESS);
    WCHAR version[8] = {};
    DWORD size = sizeof version;
    ASSERT_EQ(
        RegQueryValueExW(others, u"Stamp Version", nullptr, nullptr, reinterpret_cast<BYTE*>(version), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(version), u"0.01");
    RegCloseKey(others);
    // Built-in names are taken and cannot be deleted.
    EXPECT_EQ(CheckNewStampNameAt(printer_, u"Draft", kPlace), kStampNameUsed);
    EXPECT_EQ(DeleteStoredStampAt(printer_, u"Draft", kPlace), kStampBuiltIn);
    EXPECT_EQ(FindStoredStampAt(printer_, u"Draft", kPlace), kStampBuiltIn);
    // A null name cannot clash with a stored one, and 6 of the 32 places are in use, so there is
    // room.
    EXPECT_EQ(CheckNewStampNameAt(printer_, nullptr, kPlace), kStampOk);
}

TEST_F(StampsTest, SeedKeyIsCopiedWhenPresent) {
    HKEY seed = nullptr;
    // The seed must exist before the first call that touches the user's store, because it is
    // looked at when that store is first filled.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Test\\Stamps", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &seed, nullptr),
              ERROR_SUCCESS);
    BYTE bytes[kStampRecordBytes];
    EncodeStampRecord(Make(u"Machine"), bytes);
    ASSERT_EQ(RegSetValueExW(seed, u"Machine", 0, REG_BINARY, bytes, kStampRecordBytes), ERROR_SUCCESS);
    RegCloseKey(seed);
    // A seed key replaces the built-ins: the list holds its one stamp and not seven.
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Machine"});
}

TEST_F(StampsTest, StoreUpToThirtyTwoAndReplaceAtTheLimit) {
    HKEY key = StampsKey();
    // Values that are no stamps: another type, another size.
    const WCHAR text[] = u"not a stamp";
    RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    // The type is right but the size is 100 bytes instead of 308, so the value must not count as a
    // stamp.
    BYTE short_record[100] = {'S', 0};
    RegSetValueExW(key, u"Short", 0, REG_BINARY, short_record, sizeof short_record);
    RegCloseKey(key);
    WORD count = 0;
    ASSERT_EQ(CountStoredStampsAt(printer_, &count, kPlace), kStampOk);
    EXPECT_EQ(count, 6);
    // Starts at the 6 built-ins and adds 26 stamps, Mine 0 to Mine 25, until the count reaches 32.
    for (int i = 0; count < kMaxStoredStamps; ++i, ++count) {
        std::u16string name = u"Mine " + kelv::testing::U16(std::to_string(i));
        ASSERT_EQ(CheckNewStampNameAt(printer_, name.c_str(), kPlace), kStampOk);
        ASSERT_EQ(Store(Make(name)), kStampOk);
    }
    EXPECT_EQ(Names().size(), 32u);
    EXPECT_EQ(CheckNewStampNameAt(printer_, u"One more", kPlace), kStampStoreFull);
    EXPECT_EQ(Store(Make(u"One more")), kStampStoreFull);
    // Replacing a stored name adds no stamp, so it works at the limit where the new name above was
    // refused.
    EXPECT_EQ(Store(Make(u"Mine 3", u"changed")), kStampOk);
    StampRecord got{};
    ASSERT_EQ(GetStampByNameAt(printer_, u"Mine 3", &got, FALSE, kPlace), kStampOk);
    EXPECT_EQ(std::u16string(got.text), u"changed");
    EXPECT_EQ(CheckNewStampNameAt(printer_, u"Mine 3", kPlace), kStampNameUsed);

    // A 33rd stamp put there by someone else: the list stops at 32, nothing is lost.
    key = StampsKey();
    BYTE bytes[kStampRecordBytes];
    EncodeStampRecord(Make(u"Extra"), bytes);
    // Written straight to the registry, since StoreStampAt would refuse a 33rd stamp.
    ASSERT_EQ(RegSetValueExW(key, u"Extra", 0, REG_BINARY, bytes, kStampRecordBytes), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Names().size(), 32u);
    ASSERT_EQ(CountStoredStampsAt(printer_, &count, kPlace), kStampOk);
    // The count tells the true number although the name list is capped, which is why the store is
    // still full for the next new name.
    EXPECT_EQ(count, 33);
    EXPECT_EQ(FindStoredStampAt(printer_, u"Extra", kPlace), kStampOk);
    EXPECT_EQ(Store(Make(u"Another")), kStampStoreFull);
    EXPECT_EQ(DeleteStoredStampAt(printer_, u"Extra", kPlace), kStampOk);
    EXPECT_EQ(DeleteStoredStampAt(printer_, u"Extra", kPlace), kStampNotFound);
    // The odd values were never touched.
    key = StampsKey();
    // The query offers exactly 100 bytes, so it would fail if the value had grown.
    DWORD size = sizeof short_record;
    EXPECT_EQ(RegQueryValueExW(key, u"Short", nullptr, nullptr, short_record, &size), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(StampsTest, UnchangedIgnoresOnlyTheQuality) {
    StampRecord mine = Make(u"Compare");
    ASSERT_EQ(StoreStampAt(printer_, &mine, kPlace), kStampOk);
    struct Row {
        const char* what;
        void (*change)(StampRecord*);
        int expect;
    };
    const Row rows[] = {
        {"same", [](StampRecord*) {}, kStampOk},
        {"quality", [](StampRecord* r) { r->font.lfQuality = 5; }, kStampOk},
        {"text", [](StampRecord* r) { r->text[0] = u'U'; }, kStampDiffers},
        {"face", [](StampRecord* r) { r->font.lfFaceName[0] = u'X'; }, kStampDiffers},
        {"position", [](StampRecord* r) { r->position = 0x303; }, kStampDiffers},
        {"name", [](StampRecord* r) { r->name[0] = u'X'; }, kStampNotStored},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row changes a fresh copy, so one row's difference cannot leak into the next. The
        // row that alters the name expects kStampNotStored because the stored record is looked up
        // by name.
        StampRecord r = mine;
        row.change(&r);
        EXPECT_EQ(IsStampUnchangedAt(printer_, &r, kPlace), row.expect);
    }
}

TEST_F(StampsTest, EachUserHasOwnStamps) {
    // Both users share one printer and thus one identifier, so the stores are kept apart by the
    // user alone. Each list has the 6 built-ins and one own stamp; a shared store would show 8.
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        ASSERT_EQ(Store(Make(std::u16string(user) + u" stamp")), kStampOk);
    }
    for (const char16_t* user : {u"alice", u"bob"}) {
        kelv::testhooks::SetUserName(user);
        std::vector<std::u16string> names = Names();
        ASSERT_EQ(names.size(), 7u);
        EXPECT_EQ(names.back(), std::u16string(user) + u" stamp");
    }
}

TEST_F(StampsTest, WithoutAStoreTheBuiltInsAnswer) {
    // With null bases no user key can be opened, so whatever is answered here comes from the
    // built-in table.
    const StampPlace nowhere{nullptr, nullptr};
    StampRecord r{};
    EXPECT_EQ(GetStampByNameAt(printer_, u"Copy", &r, FALSE, nowhere), kStampOk);
    EXPECT_EQ(std::u16string(r.text), u"COPY");
    // An unknown name would need the store and so reports the missing key, while the same name
    // restricted to built-ins below yields the default stamp.
    EXPECT_EQ(GetStampByNameAt(printer_, u"Nothing", &r, FALSE, nowhere), kStampKeyUnavailable);
    EXPECT_EQ(GetStampByNameAt(printer_, u"Nothing", &r, TRUE, nowhere), kStampOk);
    EXPECT_EQ(std::u16string(r.name), u"Stamp");  // the default stamp
    EXPECT_EQ(GetStampByNameAt(printer_, nullptr, &r, FALSE, nowhere), kStampOk);
    EXPECT_EQ(GetStampByNameAt(printer_, u"Copy", nullptr, FALSE, nowhere), kStampNotFound);
}

// The default stamp font of the font items (357, 358) comes from the resource module
// alone, never from the model: every field as its string gives it, the rest 0. Without
// the resource module the face is "Undefined" and the numbers 0.
class DefaultStampFontTest : public ModuleFixture {};

TEST_F(DefaultStampFontTest, FieldsComeFromTheResourceModuleOrFallBack) {
    struct Row {
        bool resource_module;
        LONG height, escapement, orientation;
        const char16_t* face;
    } rows[] = {
        {false, 0, 0, 0, u"Undefined"},   // first: the resource module is not installed yet
        {true, 10, 0, 0, u"Kelv Sans"},   // strings 5156, 5172, 5173 and 1812 of kelvrs
    };
    for (const Row& r : rows) {
        ResetModuleState();
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
        InstallDriverModule(true, r.resource_module);
        // Makes sure the row really runs with or without the resource module before the font is
        // judged.
        ASSERT_EQ(GetResourceModule() != nullptr, r.resource_module);
        LOGFONTW font;
        // The pattern fill exposes a field that BuildDefaultStampFont leaves unwritten, because
        // the expected font has zeros there.
        std::memset(&font, 0xCC, sizeof font);
        BuildDefaultStampFont(&font);
        LOGFONTW expected{};
        expected.lfHeight = r.height;
        expected.lfEscapement = r.escapement;
        expected.lfOrientation = r.orientation;
        expected.lfWeight = 400;
        expected.lfCharSet = 0;  // string 1790
        expected.lfQuality = 2;
        std::memcpy(expected.lfFaceName, r.face, (std::u16string(r.face).size() + 1) * 2);
        // Compares the whole structure, including the units behind the face name's terminator,
        // which must be zero.
        EXPECT_EQ(std::memcmp(&font, &expected, sizeof font), 0)
            << "with resource module: " << r.resource_module << ", face "
            << kelv::testing::U8(font.lfFaceName) << ", height " << font.lfHeight;
    }
}

}  // namespace
}  // namespace kelv::settings
