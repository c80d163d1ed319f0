// DEVMODE version conversion over the sample printer: each outcome, old layouts written
// by a small writer over the layout table, caller DEVMODEs in buffers of exactly their
// declared size, and printer data that no conversion changes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_test_support.h"
#include "settings/devmode/old_devmode_layouts.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/form_resolution.h"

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

// Versions that keep printer-wide settings or need the settings package: until the
// package store is part of the settings core, they get the defaults and nothing is written.
TEST_F(DevmodeConvertTest, PackageStepsGiveTheDefaultsAndWriteNothing) {
    const auto before = PrinterValues();
    auto v5004 = Defaults();
    Set(v5004.get(), 257, 0x5004);
    EXPECT_EQ(Request(&v5004->dm), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());

    const std::vector<BYTE> old4004 =
        WriteOldDevmode(0x4004, {{2, 0x401}, {4, 220}, {5, 4944 - 220}, {257, 0x4004}, {271, 1}});
    ExactDevmode in(old4004.data(), old4004.size(), 220, static_cast<WORD>(old4004.size() - 220));
    std::memcpy(in.bytes() + 224, defaults_->priv.model_name, 64);
    EXPECT_EQ(Request(in.dm()), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    EXPECT_EQ(PrinterValues(), before);

    // A user who may not change the printer: the same, and the trace says why.
    kelv::testhooks::SetAdministrator(false);
    EXPECT_EQ(Request(&v5004->dm), kRequestDefaults);
    EXPECT_TRUE(OutputIsDefaults());
    EXPECT_EQ(PrinterValues(), before);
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
