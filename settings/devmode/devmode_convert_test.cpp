// DEVMODE version conversion over the sample printer: each outcome, old layouts written
// by a small writer over the layout table, caller DEVMODEs in buffers of exactly their
// declared size, and the package steps on real printer data: they write the printer's
// settings package and leave every other stored value (TMBINFO, SPINFO, the fax send
// list) as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_test_support.h"
#include "settings/devmode/old_devmode_layouts.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/form_resolution.h"
#include "settings/storage/printer_data.h"

namespace kelv::settings::testing {
namespace {

// Writes an old DEVMODE of `version` from the layout table: every field gets
// `value(item)` at its offset with its width; the buffer ends at the last field.
std::vector<BYTE> WriteOldDevmode(WORD version, const std::map<DDMID, uint32_t>& values) {
    size_t end = 0;
    ForEachOldField(version, [&](const OldField& f) {
        end = std::max(end, f.offset + f.width);
        return true;
    });
    std::vector<BYTE> out(end, 0);
    ForEachOldField(version, [&](const OldField& f) {
        const auto it = values.find(f.item);
        if (it == values.end() || f.kind == OldWidth::kText || f.kind == OldWidth::kLogFont) return true;
        const uint32_t v = f.kind == OldWidth::kByteOfWord ? it->second << (8 * f.byte_index) : it->second;
        for (size_t i = 0; i < std::min<size_t>(f.width, 4); ++i) {
            if (f.kind == OldWidth::kByteOfWord && static_cast<int>(i) != f.byte_index) continue;
            out[f.offset + i] = static_cast<BYTE>(v >> (8 * i));
        }
        return true;
    });
    return out;
}

class DevmodeConvertTest : public DevmodeTest {
  protected:
    void SetUp() override {
        DevmodeTest::SetUp();
        std::memset(&out_, 0, sizeof out_);
    }
    void TearDown() override {
        kelv::testhooks::SetAdministrator(true);
        DevmodeTest::TearDown();
    }
    int Request(const DEVMODEW* input, DWORD mode = kConvertModeConvert, LONG* size = nullptr) {
        LONG own = static_cast<LONG>(kDevmodeBaseBytes);
        return ConvertDevmodeRequest(u"Sample", context_.get(), input, &out_.dm, size != nullptr ? size : &own, mode);
    }
    // Every printer data value of the printer, by name.
    std::map<std::u16string, std::string> PrinterValues() {
        std::map<std::u16string, std::string> values;
        for (DWORD i = 0;; ++i) {
            WCHAR name[512] = {};
            std::string data(1 << 16, '\0');
            DWORD name_needed = 0, type = 0, data_needed = 0;
            if (EnumPrinterDataW(printer_, i, name, 512 * sizeof(WCHAR), &name_needed, &type,
                                 reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size()),
                                 &data_needed) != ERROR_SUCCESS)
                break;
            data.resize(data_needed);
            values[name] = data;
        }
        return values;
    }
    bool OutputIsDefaults() { return std::memcmp(&out_, defaults_.get(), kDevmodeBaseBytes) == 0; }
    DriverDevmode out_;
};

TEST_F(DevmodeConvertTest, LayoutTableReadsLikeItsLists) {
    // The first layout reaches offset 4944 (items 435 and 436 at 4924 and 4934, 10 bytes each).
    size_t end1 = 0, end2 = 0, fields1 = 0, fields2 = 0;
    ForEachOldField(0x4007, [&](const OldField& f) {
        end1 = std::max(end1, f.offset + f.width);
        ++fields1;
        return true;
    });
    ForEachOldField(0x5002, [&](const OldField& f) {
        end2 = std::max(end2, f.offset + f.width);
        ++fields2;
        return true;
    });
    EXPECT_EQ(end1, 4944u);
    EXPECT_EQ(end2, 2627u);  // items 444-450 at 2620-2626
    EXPECT_FALSE(ForEachOldField(0x4008, [](const OldField&) { return true; }));
    EXPECT_FALSE(ForEachOldField(0x5003, [](const OldField&) { return true; }));
    EXPECT_EQ(OldLayoutKind(0x100), 1);
    EXPECT_EQ(OldLayoutKind(0x5001), 2);
    EXPECT_EQ(OldLayoutKind(0xFF), 0);
    // Every listed item exists in the current layout.
    for (WORD v : {WORD{0x4007}, WORD{0x5002}}) {
        ForEachOldField(v, [&](const OldField& f) {
            EXPECT_TRUE(ItemInsideDeclaredSize(f.item, kDriverDevmodeBytes)) << std::hex << v << " item " << std::dec
                                                                             << f.item;
            return true;
        });
    }
    // Spot checks against the lists: byte items share one word, runs step as listed.
    std::map<DDMID, OldField> v4;
    ForEachOldField(0x4005, [&](const OldField& f) {
        v4[f.item] = f;
        return true;
    });
    EXPECT_EQ(v4[393].offset, 392u);
    EXPECT_EQ(v4[393].byte_index, 1);
    EXPECT_EQ(v4[285].offset, 382u);
    EXPECT_EQ(v4[1311].offset, 964u);
    EXPECT_EQ(v4[1853].offset, 2052u);
    EXPECT_EQ(v4[304].width, 92u);
    EXPECT_EQ(v4[1825].kind, OldWidth::kInt32);
    EXPECT_EQ(fields1 > fields2, true);
}

TEST_F(DevmodeConvertTest, OldItemsAreReadFromTheirPlaces) {
    auto out = Defaults();
    const std::vector<BYTE> old = WriteOldDevmode(
        0x4004, {{4, 220}, {5, 4944 - 220}, {7, 2}, {257, 0x4004}, {295, 4}, {392, 0x11}, {393, 0x22},
                 {1305, 1}, {1306, 0}, {1825, 0xFFFFFFF6u}, {346, 9}});
    ASSERT_TRUE(CopyOldDevmodeItems(0x4004, old.data(), old.size(), out.get()));
    EXPECT_EQ(Get(out.get(), 7), 2);
    EXPECT_EQ(Get(out.get(), 295), 4);
    EXPECT_EQ(Get(out.get(), 392), 0x11);
    EXPECT_EQ(Get(out.get(), 393), 0x2200);  // its own lane of the shared word
    EXPECT_EQ(Get(out.get(), 1305), 1);
    EXPECT_EQ(Get(out.get(), 1306), 0);
    EXPECT_EQ(Get(out.get(), 1825), -10);
    EXPECT_EQ(Get(out.get(), 346), 9);
    // The same DEVMODE declared one byte short of its last field is refused.
    EXPECT_FALSE(CopyOldDevmodeItems(0x4005, old.data(), old.size(), out.get()));  // 0x4005 reads to 4944
    EXPECT_FALSE(CopyOldDevmodeItems(0x4004, old.data(), 4919, out.get()));
    EXPECT_FALSE(CopyOldDevmodeItems(0x4008, old.data(), old.size(), out.get()));
}

TEST_F(DevmodeConvertTest, FixOldItemsRefuseAnUnknownResolution) {
    for (uint32_t resolution : {1u, 8u, 3u}) {
        auto out = Defaults();
        const std::vector<BYTE> old = WriteOldDevmode(0x3000, {{271, resolution}, {268, 123}, {269, 456}});
        DevmodeIdentity id;
        id.version = 0x3000;
        const BOOL ok = FixOldDevmodeItems(&id, old.data(), old.size(), out.get(), u"Sample", context_.get());
        EXPECT_EQ(ok != FALSE, resolution != 3) << resolution;
        if (!ok) continue;
        EXPECT_EQ(Get(out.get(), 348), resolution == 1 ? 150 : 200);
        EXPECT_EQ(Get(out.get(), 268), 120);  // rounded to tens
        EXPECT_EQ(Get(out.get(), 269), 460);
    }
}

TEST_F(DevmodeConvertTest, OutcomesOfTheRequest) {
    // Current version and revision: copied unchanged.
    EXPECT_EQ(Request(&defaults_->dm), kRequestCopied);
    EXPECT_EQ(std::memcmp(&out_, defaults_.get(), kDevmodeBaseBytes), 0);

    // An older revision: copied, only the revision word changes.
    auto older = Defaults();
    Set(older.get(), 258, 0x1000);
    Set(older.get(), 7, 2);
    EXPECT_EQ(Request(&older->dm), kRequestCopied);
    EXPECT_EQ(Get(&out_, 258), 0x21C2);
    Set(older.get(), 258, 0x21C2);
    EXPECT_EQ(std::memcmp(&out_, older.get(), kDevmodeBaseBytes), 0);

    // Another model, another dmSize, a newer version: the defaults.
    auto other = Defaults();
    const std::u16string name = u"Another Model";
    ASSERT_EQ(SetItemValueDirect(other.get(), nullptr, 259, kTypeString, static_cast<LONG>(2 * name.size() + 2),
                                 static_cast<const void*>(name.c_str())),
              kItemDone);
    Set(other.get(), 7, 2);
    EXPECT_EQ(Request(&other->dm), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    auto newer = Defaults();
    Set(newer.get(), 257, 0x5239);
    EXPECT_EQ(Request(&newer->dm), kRequestDefaults);

    // Driver defaults, a bad mode, a short output, no size.
    EXPECT_EQ(Request(nullptr, kConvertModeDriverDefault), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    EXPECT_EQ(Request(&defaults_->dm, 2), kRequestFailed);
    LONG size = 1603;
    SetLastError(0);
    EXPECT_EQ(Request(&defaults_->dm, kConvertModeConvert, &size), kRequestTooSmall);
    EXPECT_EQ(size, 1604);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(ConvertDevmodeRequest(u"Sample", context_.get(), &defaults_->dm, &out_.dm, nullptr, 1), kRequestFailed);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ConvertDevmodeRequest(u"Sample", nullptr, &defaults_->dm, &out_.dm, &size, 1), kRequestFailed);
}

TEST_F(DevmodeConvertTest, RecentVersionsAreConverted) {
    auto recent = Defaults();
    Set(recent.get(), 257, 0x5100);
    Set(recent.get(), 1354, 1);
    Set(recent.get(), 448, 1);
    Set(recent.get(), 320, 9);
    Set(recent.get(), 7, 2);
    EXPECT_EQ(Request(&recent->dm), kRequestConverted);
    EXPECT_EQ(Get(&out_, 257), 0x5238);
    EXPECT_EQ(Get(&out_, 258), 0x21C2);
    EXPECT_EQ(Get(&out_, 7), 2);
    EXPECT_EQ(Get(&out_, 473), 3);
    EXPECT_EQ(Get(&out_, 448), 6);
}

// The seven printer-wide settings that versions up to 0x5004 did not carry, with values
// that differ from the sample's defaults: {printer item, value, DEVMODE item}.
struct MovedItem {
    DDMID printer_item;
    LONG value;
    DDMID devmode_item;
};
constexpr MovedItem kMovedItems[] = {
    {5651, 7, 456},  {5652, 9, 457},     {5649, 1, 1332},    {5648, 1, 1333},
    {5650, 1, 1334}, {5653, 1234, 1859}, {5654, 4321, 1860},
};
constexpr size_t kExt1859 = 3790;  // extension offsets of items 1859 and 1860
constexpr size_t kExt1860 = 3792;
constexpr size_t kExt1794 = 2;

void PutWord(std::vector<BYTE>* bytes, size_t offset, uint16_t value) {
    (*bytes)[offset] = static_cast<BYTE>(value);
    (*bytes)[offset + 1] = static_cast<BYTE>(value >> 8);
}

// A fax send list block of `count` recipients: 1442 + 742 x count bytes.
std::vector<BYTE> FaxList(uint16_t count) {
    std::vector<BYTE> b(kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * count, 0);
    const std::u16string tag = u"TSND001";
    for (size_t i = 0; i < tag.size(); ++i) PutWord(&b, 2 * i, tag[i]);
    PutWord(&b, kFaxCountOffset, count);
    for (uint16_t r = 0; r < count; ++r) {
        const std::u16string number = u"555000" + std::u16string(1, static_cast<char16_t>(u'1' + r));
        for (size_t i = 0; i < number.size(); ++i)
            PutWord(&b, kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * r + 2 * (kRcpNumber + i),
                    number[i]);
    }
    return b;
}

class DevmodePackageTest : public DevmodeConvertTest {
  protected:
    void SetUp() override {
        DevmodeConvertTest::SetUp();
        auto record = std::make_unique<PrinterData>();
        ASSERT_TRUE(LoadPrinterData(printer_, record.get(), context_.get()));
        auto scratch = Defaults();  // printer items are written beside a DEVMODE
        for (const MovedItem& m : kMovedItems) Set(scratch.get(), m.printer_item, m.value, record.get());
        Set(scratch.get(), 5135, 5, record.get());
        Set(scratch.get(), 5132, 6, record.get());
        ASSERT_TRUE(SavePrinterData(printer_, record.get(), context_.get(), TRUE));
        auto reread = std::make_unique<PrinterData>();
        ASSERT_TRUE(LoadPrinterData(printer_, reread.get(), context_.get()));
        for (const MovedItem& m : kMovedItems) ASSERT_EQ(Get(nullptr, m.printer_item, reread.get()), m.value);
        ASSERT_TRUE(MakeDefaultExtension(printer_, default_extension_.data()));
    }
    // A package as the user interface stores it: extension with item 1794 = 0x1357, one
    // fax recipient, both blobs.
    void StorePackage() {
        stored_extension_ = default_extension_;
        PutWord(&stored_extension_, kExt1794, 0x1357);
        ASSERT_TRUE(SaveSettingsPackage(
            printer_, context_.get(), nullptr, kPackageTargetPrinterData, stored_fax_.data(),
            static_cast<DWORD>(stored_fax_.size()), stored_extension_.data(),
            reinterpret_cast<const BYTE*>(kTmb.data()), static_cast<DWORD>(kTmb.size()),
            reinterpret_cast<const BYTE*>(kSp.data()), static_cast<DWORD>(kSp.size())));
    }
    struct Package {
        std::vector<BYTE> extension = std::vector<BYTE>(kPackageExtensionBytes);
        std::vector<BYTE> fax;
        std::string tmb, sp;
    };
    Package LoadPackage() {
        Package p;
        BYTE *f = nullptr, *t = nullptr, *s = nullptr;
        DWORD tl = 0, sl = 0;
        EXPECT_TRUE(LoadSettingsPackage(printer_, context_.get(), nullptr, kPackageTargetPrinterData, &f,
                                        p.extension.data(), &t, &tl, &s, &sl));
        if (f != nullptr) p.fax.assign(f, f + GlobalSize(f));
        if (t != nullptr) p.tmb.assign(reinterpret_cast<char*>(t), tl);
        if (s != nullptr) p.sp.assign(reinterpret_cast<char*>(s), sl);
        for (BYTE* block : {f, t, s})
            if (block != nullptr) GlobalFree(block);
        return p;
    }
    // The values outside the ones a package step means to write are untouched.
    void ExpectOnlyPackageValuesChanged(const std::map<std::u16string, std::string>& before,
                                        std::initializer_list<std::u16string> written) {
        auto after = PrinterValues();
        auto strip = [&](std::map<std::u16string, std::string> values) {
            std::erase_if(values, [&](const auto& v) {
                for (const std::u16string& base : written)
                    if (v.first.starts_with(base)) return true;
                return false;
            });
            return values;
        };
        EXPECT_EQ(strip(after), strip(before));
        for (const auto& [name, data] : after)
            EXPECT_FALSE(name.ends_with(u"Recovery")) << kelv::testing::U8(name);
    }
    void ExpectMovedBaseItems() {
        for (const MovedItem& m : kMovedItems) {
            if (m.devmode_item >= 1793) continue;  // extension items go to the package
            EXPECT_EQ(Get(&out_, m.devmode_item), m.value) << m.devmode_item;
        }
    }
    std::unique_ptr<DriverDevmode> Version5004() {
        auto dm = Defaults();
        Set(dm.get(), 257, 0x5004);
        for (const MovedItem& m : kMovedItems)
            if (m.devmode_item < 1793) Set(dm.get(), m.devmode_item, 0);
        Set(dm.get(), 1308, 1);
        Set(dm.get(), 1311, 0);
        Set(dm.get(), 1306, 1);
        Set(dm.get(), 1309, 1);
        return dm;
    }

    const std::string kTmb = "tmb-blob";
    const std::string kSp = "sp-blob-9";
    const std::vector<BYTE> stored_fax_ = FaxList(1);
    std::vector<BYTE> default_extension_ = std::vector<BYTE>(kPackageExtensionBytes);
    std::vector<BYTE> stored_extension_;
};

// Version 0x5004: the four on/off items give 454 and 455; the printer-wide settings move
// into the DEVMODE (base items) and into the printer's package (extension items); the
// stored fax block, TMBINFO and SPINFO stay as they were.
TEST_F(DevmodePackageTest, Version5004TakesThePrinterWideSettings) {
    StorePackage();
    const auto before = PrinterValues();
    auto v5004 = Version5004();
    ASSERT_EQ(Request(&v5004->dm), kRequestConverted);
    EXPECT_EQ(Get(&out_, 257), 0x5238);
    EXPECT_EQ(Get(&out_, 454), 1);  // 1308 on, 1311 off
    EXPECT_EQ(Get(&out_, 455), 3);  // 1306 on, 1309 on
    ExpectMovedBaseItems();

    std::vector<BYTE> expected = stored_extension_;
    PutWord(&expected, kExt1859, 1234);
    PutWord(&expected, kExt1860, 4321);
    const Package after = LoadPackage();
    EXPECT_EQ(after.extension, expected);
    EXPECT_EQ(after.fax, stored_fax_);
    EXPECT_EQ(after.fax.size(), 1442u + 742u);
    EXPECT_EQ(after.tmb, kTmb);
    EXPECT_EQ(after.sp, kSp);
    ExpectOnlyPackageValuesChanged(before, {u"N_Dev"});
}

// Without a stored package the model's default extension takes the settings, and the
// package is written with empty TMBINFO and SPINFO sections and no fax block.
TEST_F(DevmodePackageTest, WithoutAPackageTheDefaultExtensionIsUsed) {
    const auto before = PrinterValues();
    auto v5004 = Version5004();
    ASSERT_EQ(Request(&v5004->dm), kRequestConverted);
    std::vector<BYTE> expected = default_extension_;
    PutWord(&expected, kExt1859, 1234);
    PutWord(&expected, kExt1860, 4321);
    const Package after = LoadPackage();
    EXPECT_EQ(after.extension, expected);
    EXPECT_TRUE(after.fax.empty());
    EXPECT_TRUE(after.tmb.empty());
    EXPECT_TRUE(after.sp.empty());
    ExpectOnlyPackageValuesChanged(before, {u"N_Dev", u"TMBInfo", u"SPInfo"});
}

// A package that cannot be read whole is never overwritten: the defaults are used and
// printer data stays as it was. So does a user who may not change the printer.
TEST_F(DevmodePackageTest, UnreadablePackagesAndUsersWithoutRightsKeepPrinterData) {
    auto v5004 = Version5004();
    auto header = [](uint32_t version) {
        std::string v;
        for (char16_t c : std::u16string(u"NDEV001")) v += {static_cast<char>(c), '\0'};
        v += std::string(2, '\0');
        v += {static_cast<char>(version), static_cast<char>(version >> 8), 0, 0};
        v += {static_cast<char>(0xC4), 0x10, 0, 0};  // 4292
        return v + std::string(kPackageExtensionBytes, '\x11');
    };
    struct Case {
        const char* what;
        std::u16string name;
        std::string value;
    };
    const Case cases[] = {
        {"extension of a newer driver", u"N_Dev", header(0x5239)},
        {"extension with a wrong tag", u"N_Dev", "X" + header(0x5238).substr(1)},
        {"extension shorter than it states", u"N_Dev", header(0x5238).substr(0, 1000)},
        {"TMBINFO with a wrong tag", u"TMBInfo",
         std::string("TMBINFX\0", 8) + std::string(8, '\0') + std::string("\x04\0\0\0abcd", 8)},
        {"SPINFO longer than it states", u"SPInfo",
         std::string("S\0P\0I\0N\0F\0O\0\0\0", 14) + std::string(2, '\0') + std::string("\x02\0\0\0abcd", 8)},
    };
    for (const Case& c : cases) {
        StorePackage();
        ASSERT_TRUE(WriteChunkedPrinterData(printer_, c.value.data(), static_cast<DWORD>(c.value.size()),
                                            c.name.c_str(), (c.name + u"Size").c_str()));
        const auto before = PrinterValues();
        EXPECT_EQ(Request(&v5004->dm), kRequestDefaults) << c.what;
        EXPECT_TRUE(OutputIsDefaults()) << c.what;
        EXPECT_EQ(PrinterValues(), before) << c.what;
    }

    StorePackage();
    const auto before = PrinterValues();
    kelv::testhooks::SetAdministrator(false);
    EXPECT_EQ(Request(&v5004->dm), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    EXPECT_EQ(PrinterValues(), before);
}

// Version 0x4004 in two steps: the layout table and the old fixes into 0x5003, the
// extension saved as the printer's package with the printer's fax send list, then the
// recent steps, which move the printer-wide settings in.
TEST_F(DevmodePackageTest, Version4004IsConvertedInTwoSteps) {
    StorePackage();
    const std::vector<BYTE> list = FaxList(2);
    ASSERT_TRUE(WriteFaxSendListValue(printer_, list.data(), static_cast<DWORD>(list.size())));
    const auto before = PrinterValues();

    const std::vector<BYTE> old4004 =
        WriteOldDevmode(0x4004, {{2, static_cast<uint32_t>(Get(defaults_.get(), 2))},
                                 {4, 220},
                                 {5, 4944 - 220},
                                 {7, 2},
                                 {257, 0x4004},
                                 {1282, 1},  // at 304: dmCollate 1
                                 {1290, 1},  // at 1348: item 446 = 2
                                 {323, 25},  // at 1352: limited to 20
                                 {266, 12},  // at 312: item 444 = 15
                                 {1306, 1},
                                 {1311, 1},         // 455 = 1, 454 = 2
                                 // the margins page's paper and margins as the model's defaults
                                 {1824, 9}, {1825, 46}, {1826, 46}, {1827, 46}, {1828, 46},
                                 {1794, 0x2468}});  // an extension item, at 2060
    ExactDevmode in(old4004.data(), old4004.size(), 220, static_cast<WORD>(old4004.size() - 220));
    std::memcpy(in.bytes() + 224, defaults_->priv.model_name, 64);
    ASSERT_EQ(Request(in.dm()), kRequestConverted);
    EXPECT_EQ(Get(&out_, 257), 0x5238);
    EXPECT_EQ(Get(&out_, 3), Get(defaults_.get(), 3));
    EXPECT_EQ(Get(&out_, 5), 1384);
    EXPECT_EQ(Get(&out_, 7), 2);
    EXPECT_EQ(Get(&out_, 18), 1);
    EXPECT_EQ(Get(&out_, 446), 2);
    EXPECT_EQ(Get(&out_, 323), 20);
    EXPECT_EQ(Get(&out_, 444), 15);
    EXPECT_EQ(Get(&out_, 454), 2);
    EXPECT_EQ(Get(&out_, 455), 1);
    EXPECT_EQ(Get(&out_, 440), 5);  // printer items 5135 and 5132
    EXPECT_EQ(Get(&out_, 438), 6);
    ExpectMovedBaseItems();

    // The package holds the converted extension (the model defaults with the old item
    // 1794) and the printer-wide items, with the printer's fax send list.
    std::vector<BYTE> expected = default_extension_;
    PutWord(&expected, kExt1794, 0x2468);
    PutWord(&expected, kExt1859, 1234);
    PutWord(&expected, kExt1860, 4321);
    const Package after = LoadPackage();
    EXPECT_EQ(after.extension, expected);
    EXPECT_EQ(after.fax, list);
    EXPECT_EQ(after.fax.size(), 1442u + 2u * 742u);
    EXPECT_EQ(after.tmb, kTmb);
    EXPECT_EQ(after.sp, kSp);
    ExpectOnlyPackageValuesChanged(before, {u"N_Dev"});
}

// Old layouts below 0x5003 without a readable fax send list keep the fax block stored
// with the package.
TEST_F(DevmodePackageTest, OldLayoutWithoutAFaxListKeepsThePackagesFaxBlock) {
    StorePackage();
    const std::vector<BYTE> old5002 =
        WriteOldDevmode(0x5002, {{2, static_cast<uint32_t>(Get(defaults_.get(), 2))},
                                 {4, 220},
                                 {5, 2627 - 220},
                                 {257, 0x5002},
                                 {446, 1}});
    ExactDevmode in(old5002.data(), old5002.size(), 220, static_cast<WORD>(old5002.size() - 220));
    std::memcpy(in.bytes() + 224, defaults_->priv.model_name, 64);
    ASSERT_EQ(Request(in.dm()), kRequestConverted);
    EXPECT_EQ(Get(&out_, 446), 1);  // 0x5002 keeps its own item 446
    const Package after = LoadPackage();
    EXPECT_EQ(after.fax, stored_fax_);
    EXPECT_EQ(after.tmb, kTmb);
    EXPECT_EQ(after.sp, kSp);
}

// Caller DEVMODEs exactly as long as they declare.
TEST_F(DevmodeConvertTest, DeclaredSizeBoundsEveryRead) {
    struct Case {
        WORD extra;
        int result;
    };
    // dmDriverExtra 68 or less holds no model name: foreign.
    for (const Case& c : {Case{0, kRequestDefaults}, Case{10, kRequestDefaults}, Case{68, kRequestDefaults},
                          Case{100, kRequestCopied}, Case{1384, kRequestCopied}}) {
        ExactDevmode in(defaults_.get(), 220 + c.extra, 220, c.extra);
        DevmodeIdentity id, current;
        EXPECT_EQ(ReadDevmodeIdentity(context_.get(), in.dm(), &id, &current) != FALSE, c.extra >= 69) << c.extra;
        EXPECT_EQ(Request(in.dm()), c.result) << c.extra;
        if (c.result == kRequestCopied) {
            // What the caller declared is copied; the rest keeps the defaults and the
            // output declares exactly the base layout.
            EXPECT_EQ(Get(&out_, 5), 1384) << c.extra;
            EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&out_) + 220 + c.extra,
                                  reinterpret_cast<BYTE*>(defaults_.get()) + 220 + c.extra, 1384 - c.extra),
                      0);
        }
    }
    // A model name that fills its 32 units without a terminator.
    auto full_name = Defaults();
    for (int i = 0; i < 32; ++i) full_name->priv.model_name[i] = u'K';
    ExactDevmode named(full_name.get(), kDevmodeBaseBytes, 220, 1384);
    EXPECT_EQ(Request(named.dm()), kRequestDefaults);
    // An old layout declared shorter than its version's fields.
    const std::vector<BYTE> old4005 = WriteOldDevmode(0x4005, {{2, 0x401}, {4, 220}, {257, 0x4005}});
    ExactDevmode cut(old4005.data(), 4000, 220, 4000 - 220);
    std::memcpy(cut.bytes() + 224, defaults_->priv.model_name, 64);
    EXPECT_EQ(Request(cut.dm()), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    // Identity checks of DevQueryPrintEx.
    ExactDevmode short_dm(defaults_.get(), 200, 200, 0);
    EXPECT_FALSE(ValidateDevmodeIdentity(short_dm.dm()));
    ExactDevmode whole(defaults_.get(), kDevmodeBaseBytes, 220, 1384);
    EXPECT_TRUE(ValidateDevmodeIdentity(whole.dm()));
}

TEST_F(DevmodeConvertTest, PrinterDefaultDevmodeIsCurrentWithEnforcedSettings) {
    auto buffer = std::make_unique<BYTE[]>(kDevmodeBaseBytes);
    LONG size = static_cast<LONG>(kDevmodeBaseBytes);
    BOOL ok = FALSE;
    PRINTER_INFO_2W* info =
        GetPrinterDefaultDevmode(printer_, context_.get(), reinterpret_cast<DEVMODEW*>(buffer.get()), &size, &ok);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(info->pDevMode, reinterpret_cast<DEVMODEW*>(buffer.get()));
    EXPECT_EQ(size, 1604);
    DriverDevmode full{};
    std::memcpy(&full, buffer.get(), kDevmodeBaseBytes);
    EXPECT_EQ(Get(&full, 257), 0x5238);
    EXPECT_EQ(Get(&full, 16), Get(defaults_.get(), 16));  // the sample INI presets Long Edge
    GlobalFree(info);
}


// The spooler's stored DEVMODE reaches the paper list only through the conversion:
// another model's DEVMODE gives the defaults.
TEST_F(DevmodeConvertTest, StoredDevmodeIsConvertedBeforeItIsUsed) {
    auto stored = Defaults();
    Set(stored.get(), 8, 8);  // A3
    Set(stored.get(), 9, 4200);
    Set(stored.get(), 10, 2970);
    ASSERT_EQ(SetItemValueDirect(stored.get(), nullptr, 19, kTypeString, 6, static_cast<const void*>(u"A3")),
              kItemDone);
    auto foreign = std::make_unique<DriverDevmode>(*stored);
    const std::u16string other = u"Another Model";
    ASSERT_EQ(SetItemValueDirect(foreign.get(), nullptr, 259, kTypeString, static_cast<LONG>(2 * other.size() + 2),
                                 static_cast<const void*>(other.c_str())),
              kItemDone);
    for (DriverDevmode* dm : {stored.get(), foreign.get()}) {
        std::u16string name = dm == stored.get() ? u"Stored" : u"Foreign";
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pDriverName = const_cast<LPWSTR>(kTestDriverName);
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        info.pDatatype = const_cast<LPWSTR>(u"RAW");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        info.pDevMode = &dm->dm;
        HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(printer, nullptr) << GetLastError();
        printers_.push_back(printer);

        DriverDevmode paper = *defaults_;
        ASSERT_TRUE(LoadPaperFromPrinterDefault(context_.get(), &paper, record_.get(), printer));
        EXPECT_EQ(Get(&paper, 8), dm == stored.get() ? 8 : Get(defaults_.get(), 8)) << kelv::testing::U8(name);

        DriverDevmode full{};
        LONG size = static_cast<LONG>(kDevmodeBaseBytes);
        BOOL ok = FALSE;
        PRINTER_INFO_2W* block = GetPrinterDefaultDevmode(printer, context_.get(), &full.dm, &size, &ok);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(ok);
        GlobalFree(block);
        EXPECT_EQ(Get(&full, 8), dm == stored.get() ? 8 : Get(defaults_.get(), 8));
    }
}

}  // namespace
}  // namespace kelv::settings::testing
