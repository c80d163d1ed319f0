// The physical device on the sample printer: the capability records worked out from
// the model's papers, the surface, the DEVMODEs and pages it refuses, the kelvdq
// binding and the carrying of a job at a reset.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/jobs/pdev_test_support.h"
#include "graphics/device_fonts.h"
#include "platform/testhooks.h"

namespace kelv::graphics::testing {
namespace {

// Tests of the physical device from Enable to DisablePdev. Most build a devmode with
// CreateDcDevmode, pass it to Enable and check the GDIINFO and DEVINFO it fills, the Pdev fields
// or the surface size. The others expect a refusal, or call the kelvdq binding, the text helpers,
// ResetPdev and the font code maps directly. The settings access count is shared by the whole
// process, so a test that enables a device must disable it again, and one that removes a driver
// file puts it back before it ends.
class PhysicalDeviceTest : public SamplePrinterTest {};

// Enables the surface, copies its size out and disables it again, since the size must be read
// while the surface still exists. A failed enable gives -1 x -1, which matches no resolution, so
// the caller's comparison fails. The device itself stays enabled and the caller still has to call
// DisablePdev.
SIZEL SurfaceSize(Pdev* pdev) {
    HSURF surface = EnablePdevSurface(reinterpret_cast<DHPDEV>(pdev));
    if (surface == nullptr) return SIZEL{-1, -1};
    const SIZEL size = EngLockSurface(surface)->sizlBitmap;
    DisablePdevSurface(reinterpret_cast<DHPDEV>(pdev));
    return size;
}

TEST_F(PhysicalDeviceTest, A4At600DpiGivesTheCapabilityRecords) {
    auto devmode = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { UseForm(d, u"A4", 9, 2100, 2970); });
    GDIINFO g{};
    DEVINFO d{};
    Pdev* pdev = Enable(devmode, &g, &d);
    ASSERT_NE(pdev, nullptr) << GetLastError();
    // A4 is 2100 x 2970 (0.1 mm) with margins of 42: printable 2016 x 2886 at 600 dpi.
    EXPECT_EQ(g.ulVersion, 0x400u);
    EXPECT_EQ(g.ulTechnology, 2u);
    // Whole millimetres rounded to nearest: 201.6 gives 202 and 288.6 gives 289. Cutting instead
    // would give 201 and 288.
    EXPECT_EQ(g.ulHorzSize, 202u);  // 201.6 mm
    EXPECT_EQ(g.ulVertSize, 289u);  // 288.6 mm
    EXPECT_EQ(g.ulHorzRes, 4762u);  // 2016 x 600 / 254 = 4762.2
    EXPECT_EQ(g.ulVertRes, 6817u);  // 6817.3
    EXPECT_EQ(g.ptlPhysOffset.x, 99);  // 42 x 600 / 254 = 99.2
    EXPECT_EQ(g.ptlPhysOffset.y, 99);
    // The physical size is the full sheet without margins: 2100 x 600 / 254 = 4960.6 and 2970 x
    // 600 / 254 = 7015.7, both rounded up here, while the printable 6817.3 above rounds down.
    EXPECT_EQ(g.szlPhysSize.cx, 4961);  // 4960.6
    EXPECT_EQ(g.szlPhysSize.cy, 7016);  // 7015.7
    EXPECT_EQ(g.cBitsPixel, 24u);
    EXPECT_EQ(g.cPlanes, 1u);
    EXPECT_EQ(g.ulLogPixelsX, 600u);
    EXPECT_EQ(g.ulLogPixelsY, 600u);
    EXPECT_EQ(g.flTextCaps, 0x19F7u);
    EXPECT_EQ(g.ulAspectX, 600u);
    EXPECT_EQ(g.ulAspectY, 600u);
    // The diagonal is 600 x 1.414 = 848.4, kept as 848.
    EXPECT_EQ(g.ulAspectXY, 848u);  // 600 x 1414 / 1000
    EXPECT_EQ(g.xStyleStep, 1);
    EXPECT_EQ(g.yStyleStep, 1);
    EXPECT_EQ(g.denStyleStep, 24);
    EXPECT_EQ(g.ulHTPatternSize, 7u);
    EXPECT_EQ(g.flHTFlags, 2u);
    // Colour coordinates are stored as ten-thousandths, so 6380 stands for 0.6380.
    EXPECT_EQ(g.ciDevice.Red.x, 6380);
    EXPECT_EQ(g.ciDevice.AlignmentWhite.y, 3290);
    EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000);
    // DEVINFO: no journaling (item 1333 off), both device fonts, Kelv Sans by default.
    EXPECT_EQ(d.flGraphicsCaps, 0x211Fu);
    EXPECT_EQ(d.cFonts, 2u);
    EXPECT_EQ(d.iDitherFormat, BMF_24BPP);
    EXPECT_EQ(std::u16string(d.lfDefaultFont.lfFaceName), u"Kelv Sans");
    // 10 x 600 / 72 = 83.3. The minus sign asks GDI for a character height rather than a cell
    // height.
    EXPECT_EQ(d.lfDefaultFont.lfHeight, -83);  // 10 points at 600 dpi
    EXPECT_EQ(d.lfDefaultFont.lfWeight, 400);
    EXPECT_EQ(std::u16string(d.lfAnsiVarFont.lfFaceName), u"Helvetica");
    // 0x22 is variable pitch (2) with the Swiss family (0x20); the fixed font's 0x31 below is
    // fixed pitch (1) with the Modern family (0x30).
    EXPECT_EQ(d.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(d.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(d.lfAnsiFixFont.lfPitchAndFamily, 0x31);
    EXPECT_NE(d.hpalDefault, nullptr);
    // The output paper is a copy of the document paper with a record of its own.
    ASSERT_NE(pdev->document_paper.paper, nullptr);
    ASSERT_NE(pdev->output_paper.paper, nullptr);
    EXPECT_NE(pdev->document_paper.paper, pdev->output_paper.paper);
    EXPECT_EQ(pdev->output_paper.paper->id, 9);
    // The surface must agree with ulHorzRes and ulVertRes above, because GDI draws in that
    // coordinate space.
    const SIZEL surface = SurfaceSize(pdev);
    EXPECT_EQ(surface.cx, 4762);
    EXPECT_EQ(surface.cy, 6817);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    // Enable takes a reference on kelvdq and DisablePdev gives it back, so a count other than 0
    // here means a leaked binding.
    EXPECT_EQ(GetSettingsAccessRefCount(), 0);
}

// Compares the surface with the resolutions reported in the same Enable call, and for the named
// forms also with worked-out numbers.
TEST_F(PhysicalDeviceTest, TheSurfaceIsThePrintableAreaOfEveryPaper) {
    const struct {
        const char* what;
        std::function<void(DriverDevmode*, PrinterData*)> edit;
        ULONG width, height;
    } cases[] = {
        {"Letter", [](DriverDevmode* d, PrinterData*) { UseForm(d, u"Letter", 1, 2159, 2794); }, 4864, 6402},
        {"A3 landscape",
         [](DriverDevmode* d, PrinterData*) {
             // Landscape swaps the sides: 4200 less 42 at both edges is 4116, and 4116 x 600 / 254
             // = 9722.8 gives 9723 wide; 2970 less 84 is 2886, which gives 6817 high.
             UseForm(d, u"A3", 8, 2970, 4200);
             d->dm.dmFields |= 0x1;
             d->dm.dmOrientation = 2;
         },
         9723, 6817},
        {"free size 2000 x 3000",
         [](DriverDevmode* d, PrinterData*) {
             // Clears the form name (0x10000) and paper size (0x2) bits and sets paper length
             // (0x4) and width (0x8), so the two dimensions below choose the paper instead of a
             // form.
             d->dm.dmFields = (d->dm.dmFields & ~(0x10000u | 0x2u)) | 0x4 | 0x8;
             d->dm.dmPaperWidth = 2000;
             d->dm.dmPaperLength = 3000;
         },
         0, 0},
    };
    for (const auto& c : cases) {
        auto devmode = CreateDcDevmode(c.edit);
        GDIINFO g{};
        DEVINFO d{};
        Pdev* pdev = Enable(devmode, &g, &d);
        ASSERT_NE(pdev, nullptr) << c.what;
        // A width of 0 marks a case without fixed numbers; only the surface comparison below
        // applies to it.
        if (c.width != 0) {
            EXPECT_EQ(g.ulHorzRes, c.width) << c.what;
            EXPECT_EQ(g.ulVertRes, c.height) << c.what;
        }
        const SIZEL surface = SurfaceSize(pdev);
        EXPECT_EQ(static_cast<ULONG>(surface.cx), g.ulHorzRes) << c.what;
        EXPECT_EQ(static_cast<ULONG>(surface.cy), g.ulVertRes) << c.what;
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    }
}

TEST_F(PhysicalDeviceTest, AFreeSizeIsCentredAndCutToTheGranule) {
    // Free size 2000 x 3000: the free-size paper (margins 42, image at most 2964 x 11916)
    // leaves margins 42, and the printable 1916 x 2916 becomes 1910 x 2910 (granule 10).
    auto devmode = CreateDcDevmode([](DriverDevmode* d, PrinterData*) {
        d->dm.dmFields = (d->dm.dmFields & ~(0x10000u | 0x2u)) | 0x4 | 0x8;
        d->dm.dmPaperWidth = 2000;
        d->dm.dmPaperLength = 3000;
    });
    GDIINFO g{};
    DEVINFO d{};
    Pdev* pdev = Enable(devmode, &g, &d);
    ASSERT_NE(pdev, nullptr);
    const PaperSelection& s = pdev->document_paper;
    EXPECT_EQ(s.left, MicronsToPageUnits(4200));
    // The 6 units cut by the granule all go to the right margin: 42 + 1910 = 1952 tenths of a
    // millimetre, or 195200 microns. The bottom edge works the same way: 42 + 2910 = 2952.
    EXPECT_EQ(s.right, MicronsToPageUnits(195200));   // 2000 - 48
    EXPECT_EQ(s.top, MicronsToPageUnits(4200));
    EXPECT_EQ(s.bottom, MicronsToPageUnits(295200));  // 3000 - 48
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(PhysicalDeviceTest, ScaleHalftoneAndJournalingFollowTheirItems) {
    auto devmode = CreateDcDevmode([](DriverDevmode* d, PrinterData*) {
        UseForm(d, u"A4", 9, 2100, 2970);
        // 0x10 is the scale bit of dmFields, which marks dmScale as a valid member.
        d->dm.dmFields |= 0x10;
        d->dm.dmScale = 50;
        ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 1333, settings::kTypeOnOff, 4, uint64_t{1}), 0);
    });
    GDIINFO g{};
    DEVINFO d{};
    Pdev* pdev = Enable(devmode, &g, &d);
    ASSERT_NE(pdev, nullptr);
    // The scale is applied to the reported resolution: 600 x 50 / 100 = 300. The page then
    // measures twice as large to the application, 201.6 x 2 = 403.2, kept as 403.
    EXPECT_EQ(g.ulLogPixelsX, 300u);
    EXPECT_EQ(g.ulHorzSize, 403u);  // twice 201.6 mm
    // With item 1333 on, bit 0x2000 (GCAPS_DONTJOURNAL) is gone from the 0x211F of the plain A4
    // case, which leaves 0x11F.
    EXPECT_EQ(d.flGraphicsCaps, 0x11Fu);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    // Pairs on both sides of a step: the pattern size changes exactly at 180, 400 and 2400 dpi,
    // and the lower value still holds one dpi below.
    const std::pair<LONG, ULONG> sizes[] = {{179, 3}, {180, 5}, {399, 5}, {400, 7}, {2399, 13}, {2400, 15}};
    for (const auto& [dpi, size] : sizes) EXPECT_EQ(HalftonePatternSize(dpi), size) << dpi;
}

TEST_F(PhysicalDeviceTest, BadDevmodesAndPagesWithoutAPrintableAreaAreRefused) {
    using Edit = std::function<void(std::vector<BYTE>*)>;
    // Wraps an edit of named DEVMODE members so that it takes the raw bytes, letting both kinds of
    // edit share one table.
    auto public_edit = [](std::function<void(DriverDevmode*)> f) -> Edit {
        return [f](std::vector<BYTE>* b) { f(reinterpret_cast<DriverDevmode*>(b->data())); };
    };
    // Overwrites one 16-bit word at a byte offset. Offset 66 is dmDriverVersion, 220 is the first
    // word behind the public DEVMODE, and 1604 is where the extension starts (220 public bytes +
    // 1384 of dmDriverExtra).
    auto word = [](size_t offset, WORD value) -> Edit {
        return [offset, value](std::vector<BYTE>* b) { std::memcpy(b->data() + offset, &value, sizeof value); };
    };
    const struct {
        const char* what;
        Edit edit;
        // True where the devmode itself is refused, which must leave ERROR_INVALID_PARAMETER. The
        // other cases are well formed but give no usable page, and only the null result is checked
        // for them.
        bool devmode_error;
    } cases[] = {
        {"the stored 1604-byte form", public_edit([](DriverDevmode* d) { d->dm.dmDriverExtra = 1384; }), true},
        {"a tail marked 23", word(5896, 23), true},
        {"dmSize 200", public_edit([](DriverDevmode* d) { d->dm.dmSize = 200; d->dm.dmDriverExtra = 5720; }), true},
        {"a foreign driver version", word(66, 0x1234), true},
        {"a foreign private part", word(220, 0x1234), true},
        {"a foreign extension", word(1604, 0x1234), true},
        {"dmScale 0", public_edit([](DriverDevmode* d) { d->dm.dmFields |= 0x10; d->dm.dmScale = 0; }), false},
        {"dpi 0", public_edit([](DriverDevmode* d) { d->dm.dmPrintQuality = 0; }), false},
        {"dpi -4", public_edit([](DriverDevmode* d) { d->dm.dmPrintQuality = -4; }), false},
        {"a zero-size paper", public_edit([](DriverDevmode* d) {
             // Chooses the free size as in the tests above, then gives it no area at all.
             d->dm.dmFields = (d->dm.dmFields & ~(0x10000u | 0x2u)) | 0x4 | 0x8;
             d->dm.dmPaperWidth = 0;
             d->dm.dmPaperLength = 0;
         }),
         false},
        {"margins wider than the paper",
         [](std::vector<BYTE>* b) {
             auto* d = reinterpret_cast<DriverDevmode*>(b->data());
             ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 387, settings::kTypeByte, 1, uint64_t{1}), 0);
             // The first word repeats the devmode's own paper number. Four margins of 1500 add up
             // to 3000 between opposite edges. The record is written directly behind the word at
             // 5896, which an earlier case marks 23.
             const WORD tail[6] = {static_cast<WORD>(d->dm.dmPaperSize), 1, 1500, 1500, 1500, 1500};
             std::memcpy(b->data() + 5898, tail, sizeof tail);
         },
         false},
    };
    {
        // A first device loads the resource module, which then stays loaded.
        auto devmode = CreateDcDevmode();
        GDIINFO g{};
        DEVINFO d{};
        DisablePdev(reinterpret_cast<DHPDEV>(Enable(devmode, &g, &d)));
    }
    // The baseline is read after that first device. Read earlier, the first load of the resources
    // would look like a leak in the loop.
    const LONG resources = settings::GetResourceModuleRefCount();
    for (const auto& c : cases) {
        auto devmode = CreateDcDevmode();
        c.edit(&devmode);
        GDIINFO g{};
        DEVINFO d{};
        // Clears the thread's last error, so that a value left by an earlier case cannot satisfy
        // the check below.
        SetLastError(0);
        EXPECT_EQ(Enable(devmode, &g, &d), nullptr) << c.what;
        if (c.devmode_error) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
        }
        // A refused Enable must give back everything it took on the way, both the kelvdq reference
        // and the resource module.
        EXPECT_EQ(GetSettingsAccessRefCount(), 0) << c.what;
        EXPECT_EQ(settings::GetResourceModuleRefCount(), resources) << c.what;
    }
    GDIINFO g{};
    DEVINFO d{};
    HSURF patterns[6] = {};
    // A null devmode, passed straight to EnablePdev. The HDEV is only a non-null value made from
    // this test object, not a real GDI device.
    EXPECT_EQ(EnablePdev(nullptr, nullptr, 6, patterns, sizeof g, reinterpret_cast<ULONG*>(&g), sizeof d, &d,
                         reinterpret_cast<HDEV>(this), nullptr, printer_),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A model data file gone or damaged after the printer was added: no device, with the
// error that fits, and the driver names the file and what is wrong on the debugger's
// channel.
TEST_F(PhysicalDeviceTest, AMissingOrDamagedModelFileIsNamed) {
    const std::string model = root() + "/" + kDriverHostFolder + "KVC5500.DDD";
    // The good bytes are kept in memory so the file can be written back after the loop; the assert
    // stops the test before anything is removed if they could not be read.
    const std::string kept = kelv::testing::ReadWholeFile(model);
    ASSERT_FALSE(kept.empty());
    const struct {
        const char* what;
        const char* bytes;  // null: no file
        DWORD error;
        const char16_t* says;
    } cases[] = {
        {"missing", nullptr, ERROR_FILE_NOT_FOUND,
         u"kelvgr: no device context for this printer: the model data file "
         u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500.DDD is missing\n"},
        {"damaged", "not a model data file", ERROR_BAD_FORMAT,
         u"kelvgr: no device context for this printer: the model data file "
         u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500.DDD is not a model data file, or its data is "
         u"malformed\n"},
    };
    // Made once while the model file is still intact, so the file is the only thing that differs
    // between the cases.
    auto devmode = CreateDcDevmode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case: the missing case then has no file, and the damaged case writes
        // a new one.
        std::remove(model.c_str());
        // WriteHostFile takes a path relative to the root, so the root and the slash after it are
        // cut off.
        if (c.bytes != nullptr) WriteHostFile(model.substr(root().size() + 1), c.bytes);
        GDIINFO g{};
        DEVINFO d{};
        // Capture is on only around Enable, and the text is taken before it is switched off.
        kelv::testhooks::CaptureDebugOutput(true);
        SetLastError(0);
        EXPECT_EQ(Enable(devmode, &g, &d), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        const std::vector<std::u16string> said = kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        // Compares the whole list, so a second message fails the test as much as a wrong one.
        EXPECT_EQ(said, std::vector<std::u16string>{c.says});
        EXPECT_EQ(GetSettingsAccessRefCount(), 0);
    }
    WriteHostFile(model.substr(root().size() + 1), kept);
}

TEST_F(PhysicalDeviceTest, KelvdqIsBoundOncePerProcessAndTriedAgainWhenMissing) {
    EXPECT_TRUE(BindSettingsAccess(module_));
    // The second call only raises the count, so two releases are needed before the library is let
    // go.
    EXPECT_TRUE(BindSettingsAccess(module_));
    EXPECT_EQ(GetSettingsAccessRefCount(), 2);
    ReleaseSettingsAccess();
    EXPECT_EQ(GetSettingsAccessRefCount(), 1);
    ReleaseSettingsAccess();
    ReleaseSettingsAccess();  // one release too many: the count stays 0
    EXPECT_EQ(GetSettingsAccessRefCount(), 0);
    const std::string library = std::string(kDriverHostFolder) + "libkelvdq.so";
    const std::string image = ReadHostFile(library);
    // An assert, because the refusals below prove nothing if the library is still in place.
    ASSERT_EQ(std::remove((root() + "/" + library).c_str()), 0);
    // Two attempts show that a failure leaves no count behind and is not remembered; the bind
    // after the file returns then succeeds.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(BindSettingsAccess(module_));
        EXPECT_EQ(GetSettingsAccessRefCount(), 0);
    }
    auto devmode = CreateDcDevmode();
    GDIINFO g{};
    DEVINFO d{};
    EXPECT_EQ(Enable(devmode, &g, &d), nullptr);
    WriteHostFile(library, image);
    EXPECT_TRUE(BindSettingsAccess(module_));
    // Brings the count back to 0, which also clears the export pointers. The item checks below
    // depend on that.
    ReleaseSettingsAccess();
    // Without kelvdq only the always-on item answers.
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    EXPECT_EQ(GetItemValue(settings::kAlwaysOnItem, nullptr, nullptr, &type, &size, &slot), settings::kItemDone);
    // GetItemValue writes only four bytes for this item; slot was set to 0 beforehand, so the
    // whole 64-bit value reads 1.
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(GetItemValue(20, nullptr, nullptr, &type, &size, &slot), settings::kItemMissing);
}

TEST_F(PhysicalDeviceTest, GlueServicesRefuseWhatTheyCannotBound) {
    WCHAR* folder = GetDriverDirectory(printer_);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::u16string(folder), kDriverFolder);
    // The folder comes from GlobalAlloc and belongs to the caller.
    GlobalFree(folder);
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(AnsiToWideBuffer(buffer, "abc", 0));
    EXPECT_FALSE(AnsiToWideBuffer(buffer, "abc", -1));
    EXPECT_EQ(buffer[0], u'x');
    // Six characters do not fit in four units, so three are converted and the fourth unit becomes
    // the terminator.
    EXPECT_TRUE(AnsiToWideBuffer(buffer, "abcdef", 4));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // A limit of three units includes the terminator, which leaves room for two characters.
    CopyWideText(buffer, u"hello", 3);
    EXPECT_EQ(std::u16string(buffer), u"he");
    EXPECT_EQ(BoundedStrLen("abc", 2), 2u);
    // The comparison is unsigned: as a signed number 0x80000000 would be negative and lie below 1.
    EXPECT_EQ(VersionAtLeast(0x80000000u, 1), 1u);
}

TEST_F(PhysicalDeviceTest, AResetAdmitsFirstAndThenMovesTheWholeJob) {
    auto devmode = CreateDcDevmode();
    GDIINFO g{};
    DEVINFO d{};
    Pdev* old_pdev = Enable(devmode, &g, &d);
    Pdev* new_pdev = Enable(devmode, &g, &d);
    ASSERT_NE(old_pdev, nullptr);
    ASSERT_NE(new_pdev, nullptr);
    // Only the address of this variable is used, as a recognisable value for the stream pointer.
    int stream = 0;
    old_pdev->flags |= kPdevSawStartDoc;
    old_pdev->output_stream = &stream;
    old_pdev->job_id = 7;
    old_pdev->doc_page = DocPageState{};
    old_pdev->doc_page.document_open = old_pdev->doc_page.aborted = 1;  // the old document was aborted
    // A refused reset must change neither device: the old one keeps its stream and is not marked
    // replaced, and the new one receives no stream or job number.
    EXPECT_FALSE(ResetPdev(reinterpret_cast<DHPDEV>(old_pdev), reinterpret_cast<DHPDEV>(new_pdev)));
    EXPECT_EQ(old_pdev->flags & kPdevReplaced, 0u);
    EXPECT_EQ(old_pdev->output_stream, &stream);
    EXPECT_EQ(new_pdev->output_stream, nullptr);
    EXPECT_EQ(new_pdev->job_id, 0u);
    // Only the abort mark is cleared, so the same pair of devices is now admitted.
    old_pdev->doc_page.aborted = 0;
    EXPECT_TRUE(ResetPdev(reinterpret_cast<DHPDEV>(old_pdev), reinterpret_cast<DHPDEV>(new_pdev)));
    EXPECT_NE(old_pdev->flags & kPdevReplaced, 0u);
    EXPECT_NE(new_pdev->flags & kPdevContinuesJob, 0u);
    // The stream moves rather than being shared, so at most one of the two devices holds it.
    EXPECT_EQ(old_pdev->output_stream, nullptr);
    EXPECT_EQ(new_pdev->output_stream, &stream);
    EXPECT_EQ(new_pdev->job_id, 7u);
    // Cleared before DisablePdev, because the pointer leads to a local int and not to a real
    // stream.
    new_pdev->output_stream = nullptr;
    EXPECT_FALSE(ResetPdev(nullptr, reinterpret_cast<DHPDEV>(new_pdev)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The replaced device still exists after the reset and needs its own DisablePdev.
    DisablePdev(reinterpret_cast<DHPDEV>(old_pdev));
    DisablePdev(reinterpret_cast<DHPDEV>(new_pdev));
}

TEST_F(PhysicalDeviceTest, DeviceFontCodeMaps) {
    auto devmode = CreateDcDevmode();
    GDIINFO g{};
    DEVINFO d{};
    Pdev* pdev = Enable(devmode, &g, &d);
    ASSERT_NE(pdev, nullptr);
    ASSERT_NE(pdev->fonts, nullptr);
    // Matches the cFonts of 2 in DEVINFO; the assert also guards the two array reads below.
    ASSERT_EQ(pdev->fonts->reported, 2u);
    const DeviceFont& sans = pdev->fonts->fonts[0];
    const DeviceFont& mincho = pdev->fonts->fonts[1];
    EXPECT_EQ(sans.font_id, 0x1A2Bu);
    EXPECT_EQ(mincho.font_id, 0x3C4Du);
    EXPECT_EQ(MapCharCodeToGlyph(&sans.code_map, 'A'), 556);
    EXPECT_EQ(MapCharCodeToGlyph(&sans.code_map, 0x10), -1);  // below the first code
    EXPECT_EQ(MapCharCodeToGlyph(&mincho.code_map, 0x8140), 1000);  // a range
    // Codes from the first to the last character are the width table's, and this font
    // has none: its segment of half-width codes is never reached.
    EXPECT_EQ(MapCharCodeToGlyph(&mincho.code_map, 0xA5), -1);
    EXPECT_EQ(sans.ifi.usWinWeight, 400);
    EXPECT_EQ(sans.ifi.fwdUnitsPerEm, 1000);
    // Null arguments give -1, the same value a code without a glyph gives.
    EXPECT_EQ(OpenFontCodeMap(nullptr, nullptr, 0), -1);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
}  // namespace kelv::graphics::testing
