// The settings package: the file layout worked out by hand, round trips through the
// file, printer data and the per-user key, refusal of every truncation and of
// disagreeing lengths, fax passwords kept out of printer-wide data and files, and the
// confinement of paths named by settings.
#include "settings/jobticket/settings_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/model/model_context_test_support.h"
#include "settings/services/le_bytes.h"
#include "settings/storage/printer_data.h"

namespace kelv::settings {
namespace {

// The bytes climb in steps of 7 modulo 256, so neighbouring bytes differ and a block copied from a
// shifted offset doesn't compare equal. The first two bytes are then overwritten with the package
// version, which an extension carries at its start; the seed therefore shows only from byte 2 on.
std::vector<BYTE> Extension(BYTE seed) {
    std::vector<BYTE> e(kPackageExtensionBytes);
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<BYTE>(seed + i * 7);
    detail::put_le16(e.data(), static_cast<uint16_t>(kPackageVersion));
    return e;
}

// Builds a send list of one recipient with a number and, if given, a mailbox password. With an
// empty password it equals the block a package file is expected to hold, and the round trip test
// uses it that way.
std::vector<BYTE> FaxBlock(const std::u16string& mailbox_password) {
    std::vector<BYTE> b(kFaxBlockHeaderBytes + kFaxRecipientBytes, 0);
    const std::u16string tag = u"TSND001";
    for (size_t i = 0; i < tag.size(); ++i) detail::put_le16(b.data() + 2 * i, tag[i]);
    // The count has to agree with the bytes that follow the header, here one record; the parser
    // refuses a block where they differ.
    detail::put_le16(b.data() + kFaxCountOffset, 1);
    BYTE* r = b.data() + kFaxBlockHeaderBytes;
    const std::u16string number = u"5551234";
    // Field positions inside a recipient count UTF-16 units, not bytes, hence the doubling. The
    // header's count offset used above is already in bytes.
    for (size_t i = 0; i < number.size(); ++i) detail::put_le16(r + 2 * (kRcpNumber + i), number[i]);
    for (size_t i = 0; i < mailbox_password.size(); ++i)
        detail::put_le16(r + 2 * (kRcpMailboxPassword + i), mailbox_password[i]);
    return b;
}

// Compares raw bytes instead of characters, so the text is found at an odd offset too, as after a
// block of odd length. The needle is taken as it lies in memory, which matches the stored text on
// a little-endian host.
bool Contains(const std::string& hay, const std::u16string& needle) {
    const std::string bytes(reinterpret_cast<const char*>(needle.data()), needle.size() * 2);
    return hay.find(bytes) != std::string::npos;
}

// These cases pass a null printer and model context, so they cover what works on a file or a byte
// buffer alone.
class PackageFileTest : public kelv::testing::RootTest {};

TEST_F(PackageFileTest, FileLayoutAndRoundTrip) {
    WriteHostFile("c/pkg/a.kpk", "");
    const auto ext = Extension(3);
    const BYTE sp[] = {'S', 'P'};
    // Carries a password on purpose: the save has to drop it, which the search through the file
    // and the comparison after loading both check.
    const auto fax = FaxBlock(u"9876");
    ASSERT_TRUE(SaveSettingsPackage(nullptr, nullptr, u"C:\\pkg\\a.kpk", 0, fax.data(),
                                    static_cast<DWORD>(fax.size()), ext.data(), nullptr, 0, sp, 2));
    const std::string file = ReadHostFile("c/pkg/a.kpk");
    // The terms are the package header, the extension, the TMBINFO header, the SPINFO header, its
    // two bytes, and the two parts of the fax block, 6542 bytes in all. The fax block comes last
    // and has no tag or length of its own in front.
    ASSERT_EQ(file.size(), 24u + 4292 + 20 + 20 + 2 + 1442 + 742);
    // Tag "NDEV001" in UTF-16 with its NUL, version 0x5238, length 4292 (0x10C4).
    const std::string head(
        "N\0D\0E\0V\0"
        "0\0"
        "0\0"
        "1\0\0\0"
        "\x38\x52\0\0\xC4\x10\0\0",
        24);
    EXPECT_EQ(file.substr(0, 24), head);
    // A block that is left out still writes its 20-byte header, a 16-byte tag and a length of
    // zero, so SPINFO follows at once at 24 + 4292 + 20.
    EXPECT_EQ(file.substr(24 + 4292, 20), std::string("T\0M\0B\0I\0N\0F\0O\0\0\0"
                                                      "\0\0\0\0",
                                                      20));
    EXPECT_EQ(file.substr(24 + 4292 + 20, 22), std::string("S\0P\0I\0N\0F\0O\0\0\0\0\0"
                                                           "\x02\0\0\0"
                                                           "SP",
                                                           22));
    // No password in the file, in clear or otherwise.
    EXPECT_FALSE(Contains(file, u"9876"));
    BYTE* fax_out = nullptr;
    // The pointer and the length below start with values that are neither null nor zero, so the
    // checks after the load prove that it clears the outputs of an absent block.
    BYTE* tmb = reinterpret_cast<BYTE*>(1);
    BYTE* sp_out = nullptr;
    DWORD tmb_length = 9;
    DWORD sp_length = 0;
    std::vector<BYTE> ext_out(kPackageExtensionBytes);
    ASSERT_TRUE(LoadSettingsPackage(nullptr, nullptr, u"C:\\pkg\\a.kpk", 0, &fax_out, ext_out.data(), &tmb,
                                    &tmb_length, &sp_out, &sp_length));
    EXPECT_EQ(ext_out, ext);
    EXPECT_EQ(tmb, nullptr);
    EXPECT_EQ(tmb_length, 0u);
    ASSERT_EQ(sp_length, 2u);
    EXPECT_EQ(std::memcmp(sp_out, sp, 2), 0);
    ASSERT_NE(fax_out, nullptr);
    // Comparing with a block built without a password shows that only the password was blanked,
    // while the tag, the count and the number came through unchanged.
    EXPECT_EQ(std::memcmp(fax_out, FaxBlock(u"").data(), fax.size()), 0);
    // Loaded blocks belong to the caller and are released with GlobalFree. The TMBINFO pointer
    // came back null, so there is nothing to free for it.
    GlobalFree(fax_out);
    GlobalFree(sp_out);
}

TEST_F(PackageFileTest, TruncatedAndDisagreeingPackagesAreRefusedWhole) {
    const auto ext = Extension(5);
    const BYTE tmb[] = {1, 2, 3};
    const auto fax = FaxBlock(u"");
    std::string bytes;
    ASSERT_TRUE(BuildPackageBytes(fax.data(), static_cast<DWORD>(fax.size()), ext.data(), tmb, 3, nullptr, 0,
                                  &bytes));
    std::vector<BYTE> out(kPackageExtensionBytes);
    // The fax block is the tail of the package, so taking its size away gives the end of SPINFO:
    // 24 + 4292 + 20 + 3 + 20 = 4359.
    const size_t without_fax = bytes.size() - fax.size();
    // Tries each proper prefix, the empty one included. The full length is left out here because
    // it is accepted, which is checked separately below.
    for (size_t n = 0; n < bytes.size(); ++n) {
        BYTE* t = nullptr;
        BYTE* f = nullptr;
        DWORD tl = 0;
        const BOOL ok = ParsePackageBytes(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(n),
                                          nullptr, &f, out.data(), &t, &tl, nullptr, nullptr);
        // Only the package that ends right after SPINFO is whole.
        EXPECT_EQ(ok != FALSE, n == without_fax) << n;
        // The one accepted prefix has no fax block, and that counts as no send list and not as an
        // error. Its TMBINFO block was allocated and has to be freed, while a refused prefix must
        // leave the pointer null.
        if (ok) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(tl, 3u);
            GlobalFree(t);
        } else {
            EXPECT_EQ(t, nullptr);
        }
    }
    // All optional outputs are null, so the parser hands out no block and the lambda has nothing
    // to free, even when a package is accepted.
    auto refused = [&](std::string b) {
        return !ParsePackageBytes(reinterpret_cast<const BYTE*>(b.data()), static_cast<DWORD>(b.size()),
                                  nullptr, nullptr, out.data(), nullptr, nullptr, nullptr, nullptr);
    };
    // The unchanged package has to pass first; otherwise the refusals below would not show that
    // the one altered field caused them. Each case starts again from a fresh copy for the same
    // reason.
    EXPECT_FALSE(refused(bytes));
    std::string b = bytes;
    // In the 24-byte header a 16-byte tag comes first, then the version at offset 16 and the
    // extension length at offset 20, both 32-bit little-endian.
    detail::put_le32(reinterpret_cast<uint8_t*>(b.data()) + 20, 4293);  // extension length above 4292
    EXPECT_TRUE(refused(b));
    b = bytes;
    detail::put_le32(reinterpret_cast<uint8_t*>(b.data()) + 16, 0x5239);  // a newer package
    EXPECT_TRUE(refused(b));
    b = bytes;
    detail::put_le32(reinterpret_cast<uint8_t*>(b.data()) + 16, 0x5100);  // older: needs a printer
    EXPECT_TRUE(refused(b));
    b = bytes;
    detail::put_le16(reinterpret_cast<uint8_t*>(b.data()) + without_fax + kFaxCountOffset,
                     2);  // count vs size
    EXPECT_TRUE(refused(b));
    b = bytes;
    // Offset 4332 is the length behind the TMBINFO tag. The value is chosen so that 32-bit
    // arithmetic would wrap: 0xFFFFFFF0 plus a 20-byte header gives 4, which would look as if it
    // fitted the file.
    detail::put_le32(reinterpret_cast<uint8_t*>(b.data()) + 24 + 4292 + 16, 0xFFFFFFF0u);  // TMBINFO length
    EXPECT_TRUE(refused(b));
    b = bytes;
    // The SPINFO header starts at 24 + 4292 + 20 + 3 = 4339. Its six letters take 12 bytes, so
    // this changes the terminator behind them, not a letter: the tag has to match beyond its last
    // letter.
    b[24 + 4292 + 20 + 3 + 12] = 'X';  // SPINFO tag
    EXPECT_TRUE(refused(b));
    // Ten bytes are fewer than the header needs, so the tag and the lengths cannot even be read.
    EXPECT_TRUE(refused(std::string(10, '\0')));
}

TEST_F(PackageFileTest, PathsNamedBySettingsStayInTheUsersFolder) {
    struct Case {
        const char16_t* path;
        const char16_t* resolved;  // null: refused
    } cases[] = {
        {u"C:\\Users\\ann\\pkg\\a.kpk", u"C:\\Users\\ann\\pkg\\a.kpk"},
        {u"c:/Users/Ann/./pkg/../a.kpk", u"C:\\Users\\Ann\\a.kpk"},
        {u"C:\\Users\\ann\\..\\bob\\a.kpk", nullptr},
        {u"C:\\Users\\ann", nullptr},
        {u"C:\\Windows\\a.kpk", nullptr},
        {u"\\\\server\\share\\a.kpk", nullptr},
        {u"C:\\Users\\ann\\a.kpk:stream", nullptr},
        {u"a.kpk", nullptr},
    };
    for (const Case& c : cases) {
        std::u16string resolved;
        // Dots are resolved before the folder is compared, so the third path, which climbs from
        // ann into bob, is refused. The comparison ignores case, yet the result keeps the caller's
        // spelling, as "Ann" in the second row shows. The folder's own path is refused because it
        // names nothing inside it.
        const BOOL ok = ConfineToFolder(c.path, u"C:\\Users\\ann\\", &resolved);
        EXPECT_EQ(ok != FALSE, c.resolved != nullptr) << kelv::testing::U8(c.path);
        if (ok && c.resolved != nullptr) {
            EXPECT_EQ(resolved, std::u16string(c.resolved));
        }
    }
    std::u16string folder;
    ASSERT_TRUE(GetUserFolder(&folder));
    // The user's name depends on the environment, so only the part in front of it is checked.
    EXPECT_TRUE(folder.starts_with(u"C:\\Users\\"));
}

class PackageStoreTest : public testing::PrinterModelTest {};

TEST_F(PackageStoreTest, PrinterDataAndPerUserRoundTrips) {
    HANDLE printer = AddPrinter("Pkg", "");
    ASSERT_NE(printer, nullptr);
    testing::ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    const auto ext = Extension(9);
    const BYTE tmb[] = {7, 7};
    const auto fax = FaxBlock(u"4321");
    std::vector<BYTE> out(kPackageExtensionBytes);
    // Never written: blobs absent, and the extension itself missing fails.
    EXPECT_FALSE(LoadSettingsPackage(printer, context.get(), nullptr, 2, nullptr, out.data(), nullptr,
                                     nullptr, nullptr, nullptr));
    // Both stores have to behave alike towards the caller, so one body with the same expectations
    // runs for each of them.
    for (int target : {kPackageTargetPrinterData, kPackageTargetPerUser}) {
        ASSERT_TRUE(SaveSettingsPackage(printer, context.get(), nullptr, target, fax.data(),
                                        static_cast<DWORD>(fax.size()), ext.data(), tmb, 2, nullptr, 0))
            << target;
        BYTE* f = nullptr;
        BYTE* t = nullptr;
        // This pointer and its length of 5 are set so that the absent SPINFO block has to be
        // reported by clearing them.
        BYTE* s = reinterpret_cast<BYTE*>(1);
        DWORD tl = 0;
        DWORD sl = 5;
        ASSERT_TRUE(
            LoadSettingsPackage(printer, context.get(), nullptr, target, &f, out.data(), &t, &tl, &s, &sl));
        EXPECT_EQ(out, ext);
        ASSERT_EQ(tl, 2u);
        EXPECT_EQ(t[0], 7);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(sl, 0u);
        ASSERT_NE(f, nullptr);
        // The password comes back for the user who saved it.
        EXPECT_EQ(std::memcmp(f, fax.data(), fax.size()), 0) << target;
        GlobalFree(f);
        GlobalFree(t);
    }
    // The printer-wide value holds no password.
    BYTE* stored = nullptr;
    DWORD stored_length = 0;
    // Reads the stored bytes directly instead of through LoadSettingsPackage, which gives the
    // password back and so could not show whether the printer-wide value holds it.
    ASSERT_TRUE(ReadChunkedPrinterData(printer, &stored, &stored_length, u"N_Dev", u"N_DevSize"));
    EXPECT_FALSE(Contains(std::string(reinterpret_cast<char*>(stored), stored_length), u"4321"));
    GlobalFree(stored);
}

TEST_F(PackageStoreTest, OlderExtensionIsLaidOverTheDefaults) {
    HANDLE printer = AddPrinter("Old", "");
    ASSERT_NE(printer, nullptr);
    testing::ContextPtr context(OpenModelContext(printer));
    std::vector<BYTE> defaults(kPackageExtensionBytes);
    ASSERT_TRUE(MakeDefaultExtension(printer, defaults.data()));
    // The header declares version 0x5100 and an extension of 10 bytes. The literal is split after
    // each \0 that a digit follows, since the compiler would read both as one octal escape, and
    // the size is passed because the text contains NULs.
    std::string value(
        "N\0D\0E\0V\0"
        "0\0"
        "0\0"
        "1\0\0\0"
        "\x00\x51\0\0\x0A\0\0\0",
        24);
    value += std::string(
        "\x00\x51"
        "ABCDEFGH",
        10);
    // Written as raw printer data because SaveSettingsPackage takes an extension without a length
    // and so cannot be asked to store one of 10 bytes.
    ASSERT_TRUE(WriteChunkedPrinterData(printer, value.data(), static_cast<DWORD>(value.size()), u"N_Dev",
                                        u"N_DevSize"));
    std::vector<BYTE> out(kPackageExtensionBytes);
    ASSERT_TRUE(LoadSettingsPackage(printer, context.get(), nullptr, 2, nullptr, out.data(), nullptr, nullptr,
                                    nullptr, nullptr));
    // The stored 0x5100 does not survive: the result is a full extension of the current version.
    // Bytes 2 to 9 come from the stored package and those from 10 on from the printer's defaults.
    EXPECT_EQ(detail::get_le16(out.data()), 0x5238);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 2, 8), "ABCDEFGH");
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 10, out.end()),
              std::vector<BYTE>(defaults.begin() + 10, defaults.end()));
}

// A document's package part comes from the file its item 374 names, else from the package
// stored for the user (item 439 = 1) or the printer, else from the model's defaults; only
// a file or a store hands out SPINFO.
TEST_F(PackageStoreTest, ADocumentsPackageComesFromItsFileElseTheStoreElseTheDefaults) {
    HANDLE printer = AddPrinter("Doc", "");
    ASSERT_NE(printer, nullptr);
    testing::ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    std::vector<BYTE> defaults(kPackageExtensionBytes);
    ASSERT_TRUE(MakeDefaultExtension(printer, defaults.data()));
    const auto in_file = Extension(1);
    const auto for_printer = Extension(2);
    const auto for_user = Extension(3);
    const BYTE file_sp[] = {'F', 'S'};
    const BYTE store_sp[] = {'P', 'S', 'P'};
    WriteHostFile("c/Users/doc/a.kpk", "");
    ASSERT_TRUE(SaveSettingsPackage(nullptr, nullptr, u"C:\\Users\\doc\\a.kpk", 0, nullptr, 0, in_file.data(),
                                    nullptr, 0, file_sp, 2));

    struct Case {
        const char16_t* file;  // item 374
        BYTE stored_for_user;  // item 439
        bool stored;           // packages saved for the printer and the user
        const std::vector<BYTE>* extension;
        // An empty string stands for a null pointer. The file holds "FS", the printer's package
        // "PSP" and the user's none, so this value tells, together with the extension, which
        // source was used.
        std::string sp;
    } cases[] = {
        {u"", 0, false, &defaults, ""},
        {u"C:\\Users\\doc\\a.kpk", 0, false, &in_file, "FS"},
        {u"", 0, true, &for_printer, "PSP"},
        {u"", 1, true, &for_user, ""},
        {u"C:\\Users\\doc\\a.kpk", 1, true, &in_file, "FS"},
        {u"C:\\Users\\doc\\none.kpk", 1, true, &for_user, ""},
    };
    // The packages are saved once, at the first row that needs them, and are not removed again.
    // Rows that expect empty stores must therefore stay ahead of the others.
    bool saved = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(kelv::testing::U8(c.file) + " 439=" + std::to_string(c.stored_for_user));
        if (c.stored && !saved) {
            ASSERT_TRUE(SaveSettingsPackage(printer, context.get(), nullptr, kPackageTargetPrinterData,
                                            nullptr, 0, for_printer.data(), nullptr, 0, store_sp, 3));
            ASSERT_TRUE(SaveSettingsPackage(printer, context.get(), nullptr, kPackageTargetPerUser, nullptr,
                                            0, for_user.data(), nullptr, 0, nullptr, 0));
            saved = true;
        }
        auto devmode = std::make_unique<DriverDevmode>();
        std::memset(devmode.get(), 0, sizeof *devmode);
        // The size counts bytes and includes the terminator, so an empty name is passed as 2
        // bytes.
        ASSERT_EQ(SetItemValueDirect(devmode.get(), nullptr, 374, kTypeString,
                                     static_cast<LONG>((std::char_traits<char16_t>::length(c.file) + 1) * 2),
                                     c.file),
                  kItemDone);
        ASSERT_EQ(SetItemValueDirect(devmode.get(), nullptr, 439, kTypeByte, 1, uint64_t{c.stored_for_user}),
                  kItemDone);
        // In the first row no SPINFO exists, so the load has to replace this value with null;
        // otherwise the GlobalFree below would be given a bad pointer.
        BYTE* sp = reinterpret_cast<BYTE*>(1);
        DWORD sp_length = 7;
        LoadDocumentPackage(printer, context.get(), devmode.get(), nullptr, &sp, &sp_length);
        // The package's extension is delivered inside the devmode itself, while SPINFO comes back
        // as a separate block that the caller frees.
        const auto* extension = reinterpret_cast<const BYTE*>(&devmode->extension);
        EXPECT_TRUE(std::equal(c.extension->begin(), c.extension->end(), extension));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sp), sp == nullptr ? 0 : sp_length), c.sp);
        if (sp != nullptr) GlobalFree(sp);
    }
}

}  // namespace
}  // namespace kelv::settings
