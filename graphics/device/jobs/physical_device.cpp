// The physical device: created from the CreateDC DEVMODE that the user-interface module
// prepared, it holds the settings, the model, the paper selections and the surface, and
// fills the capability records the engine asks for.
#include <cstring>
#include <new>
#include <utility>

#include "device/escapes/driver_escapes.h"
#include "device/fax/fax_job.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/jobs/settings_glue.h"
#include "settings/items/item_access.h"
#include "settings/model/device_class.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "settings/storage/font_substitution.h"
#include "settings/storage/printer_data.h"

namespace kelv::graphics {
namespace {

// CheckCreateDcDevmode expects this value in three places: dmDriverVersion, the first word after
// the public DEVMODEW, and the first word after the base part. One mismatch refuses the DEVMODE.
constexpr WORD kVersionWord = 0x5238;
constexpr DWORD kDmScale = 0x10;
// Only the initial size: HeapCreate gets 0 as its maximum, so the heap grows on demand.
constexpr DWORD kPdevHeapBytes = 8192;
constexpr int kModelSectionColorModel = 5;

// Copies the bytes out, so the offset, counted in bytes, need not be aligned. There is no bounds
// check: the caller must have proved that the word lies inside the block.
WORD Word16(const void* base, size_t offset) {
    WORD v = 0;
    std::memcpy(&v, static_cast<const BYTE*>(base) + offset, sizeof v);
    return v;
}

// Always returns false, so a check can trace the field, set the error and leave in one return
// statement.
bool Refuse(const char16_t* field) {
    settings::TracePrint(u"DrvEnablePDEV: DEVMODE refused: %s\n", field);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// Rounds a / b to the nearest integer with halves upward (both positive).
LONG RoundedDiv(int64_t a, int64_t b) {
    // 2016 * 10 over 100 gives q = 201 and r = 60; 120 >= 100, so the result is 202.
    const int64_t q = a / b, r = a % b;
    return static_cast<LONG>(r * 2 >= b ? q + 1 : q);
}

// Length in 0.1 mm to pixels: the remainder test of the capability records.
LONG ToPixels(LONG tenths, LONG dpi) {
    // The product is taken in 64 bits because a long sheet at a high resolution can exceed 32.
    // 2100 tenths at 600 dpi give 1260000, so q = 4960 and r = 160; 1600 / 254 = 6 is at least 5,
    // and the result is 4961.
    const int64_t product = static_cast<int64_t>(tenths) * dpi;
    const int64_t q = product / 254, r = product % 254;
    return static_cast<LONG>(r * 10 / 254 >= 5 ? q + 1 : q);
}

LONG ToTenths(LONG units) {
    // Adding 50 before the division rounds microns to the nearest tenth of a millimetre: 250
    // microns become 3, 249 become 2.
    return (PageUnitsToMicrons(units) + 50) / 100;
}

uint64_t Effective(Pdev* pdev, DDMID id) {
    return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, id);
}

// Scale of the logical resolution; 0 when DM_SCALE carries no positive scale.
LONG ScaleOf(Pdev* pdev) {
    // Without the scale bit dmScale is not read and 100 means unscaled. InitPdev and FillGdiInfo
    // both treat a result of 0 as a refusal.
    if ((pdev->devmode.dm.dmFields & kDmScale) == 0) return 100;
    return pdev->devmode.dm.dmScale > 0 ? pdev->devmode.dm.dmScale : 0;
}

// A device context the model data file cannot serve: the driver says why on the
// debugger's channel (a graphics driver shows no window) and leaves the error that fits.
void SayWhyNoDevice(HANDLE printer, const char16_t* lack) {
    std::u16string why;
    // A null `lack` means the model could not be opened. The last error must then still be the one
    // left by that attempt, because it decides whether the files are blamed at all.
    if (lack == nullptr) {
        // Another process holding a file or a lock is the cause, not the files.
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_TIMEOUT ||
            error == ERROR_BUSY)
            return;
        why = settings::DescribeModelFault(printer);
        if (why.empty()) return;  // the files open: not their fault
        // The error code is chosen from the wording of the description, so a change to the phrase
        // " is missing" in DescribeModelFault's text also changes the code the caller sees.
        SetLastError(why.find(u" is missing") != std::u16string::npos ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT);
    } else {
        WCHAR* file = settings::GetDriverDataFile(printer);
        why = u"the model data file " + std::u16string(file != nullptr ? file : u"") + u" " + lack;
        if (file != nullptr) GlobalFree(file);
        // Set after GlobalFree, so that the call cannot disturb the code left for the caller.
        SetLastError(ERROR_INVALID_DATA);
    }
    OutputDebugStringW((u"kelvgr: no device context for this printer: " + why + u"\n").c_str());
}

// False when the Pdev cannot be set up; `lack` then says what the model data file lacks
// for it, when the model is the cause.
bool InitPdev(Pdev* pdev, const DriverDevmode* copy, const char16_t** lack) {
    pdev->flags = 0;
    pdev->tag = pdev->tail_tag = kPdevTag;
    if (pdev->model == nullptr) return false;
    // Taken from the record's own heap, so no failure path here frees it: HeapDestroy in FreePdev
    // does. The zero fill gives LoadPrinterData a defined starting state.
    pdev->printer_data = static_cast<PrinterData*>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, sizeof(PrinterData)));
    if (pdev->printer_data == nullptr || !settings::LoadPrinterData(pdev->printer, pdev->printer_data, pdev->model))
        return false;
    std::memcpy(&pdev->devmode, copy, sizeof(DriverDevmode));
    // The paper setup receives nothing but the Pdev, so the DEVMODE and the printer data have to
    // be in place before this call.
    if (!SetupPdevPaper(pdev)) {
        *lack = u"has no paper record that serves the document's paper";
        return false;
    }
    pdev->copies = pdev->devmode.dm.dmCopies;
    // The table stored for the printer wins; one is built from the model only when there is none.
    // Either way the record owns it, and FreePdev returns it with GlobalFree.
    pdev->font_substitution = settings::GetFontSubstitutionTable(pdev->printer);
    if (pdev->font_substitution == nullptr) pdev->font_substitution = settings::BuildFontSubstitutionTable(pdev->model);
    if (pdev->font_substitution == nullptr) {
        *lack = u"gives no font substitution table";
        return false;
    }
    const LONG scale = ScaleOf(pdev);
    const LONG dpi = pdev->devmode.dm.dmPrintQuality;
    // `lack` stays null here because the document's settings are at fault, not the model, so
    // EnablePdev fails without a message about the model file.
    if (scale <= 0 || dpi <= 0) {
        settings::TracePrint(u"DrvEnablePDEV: resolution %d at scale %d refused\n", dpi, scale);
        return false;
    }
    // 600 dpi at scale 50 gives a logical 300. The division drops fractions: 300 at 33 gives 99.
    pdev->logical_dpi = static_cast<DWORD>(dpi * scale / 100);
    pdev->fax_device = settings::GetModelDeviceClass(pdev->main_reader) == 2 ? 1 : 0;
    return true;
}

void CloseModel(Pdev* pdev) {
    if (pdev->model != nullptr) {
        // Opening in EnablePdev and closing here both run under the model cache lock.
        settings::ModuleLockGuard guard(settings::kLockModelCache);
        (void)settings::CloseModelContext(pdev->model);
    }
    pdev->model = nullptr;
    // The readers were taken from the context just closed, so they must not outlive it.
    pdev->main_reader = pdev->linked_reader = nullptr;
}

}  // namespace

// The order matters: the two size checks prove that the block has its full length, and only then
// are words read beyond the public DEVMODEW. EnablePdev relies on the same proof when it reads the
// tail.
BOOL CheckCreateDcDevmode(const DEVMODEW* dm) {
    if (dm == nullptr) return Refuse(u"DEVMODE missing");
    if (dm->dmSize != sizeof(DEVMODEW)) return Refuse(u"dmSize");
    if (static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra != kCreateDcDevmodeBytes) return Refuse(u"dmDriverExtra");
    if (Word16(dm, sizeof(DriverDevmode)) != kCreateDcTailMarker) return Refuse(u"CreateDcTail");
    if (dm->dmDriverVersion != kVersionWord) return Refuse(u"dmDriverVersion");
    if (Word16(dm, sizeof(DEVMODEW)) != kVersionWord) return Refuse(u"DevmodePrivate version");
    if (Word16(dm, settings::kDevmodeBaseBytes) != kVersionWord) return Refuse(u"DevmodeExtension version");
    return TRUE;
}

// A failed read also gives 0, so a caller cannot tell it from a stored 0. Values wider than 32
// bits lose their upper half.
DWORD GetPdevSettingValue(Pdev* pdev, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (graphics::GetItemValue(id, &pdev->devmode, pdev->printer_data, &type, &size, &slot) != settings::kItemDone) return 0;
    return static_cast<DWORD>(slot);
}

WORD GetPdevSettingWord(Pdev* pdev, DDMID id) {
    return static_cast<WORD>(GetPdevSettingValue(pdev, id));
}

// The item's slot receives a pointer here, which is handed on without copying the text. A failed
// read gives null, so callers have to test for it.
const WCHAR* GetPdevSettingString(Pdev* pdev, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    if (graphics::GetItemValue(id, &pdev->devmode, pdev->printer_data, &type, &size, &text) != settings::kItemDone) return nullptr;
    return text;
}

settings::ItemResult SetPdevSettingWord(Pdev* pdev, DDMID id, WORD value) {
    // Counted before the write, so a write that fails is counted too.
    ++pdev->settings_changes;
    return SetItemValueVar(&pdev->devmode, pdev->printer_data, id, settings::kTypeUInt16, value);
}

ULONG HalftonePatternSize(LONG dpi) {
    // The tests run from high to low and the first match wins, so their order must be kept: 600
    // dpi passes over the first four and gives 7, 1200 gives 11.
    if (dpi >= 2400) return 15;
    if (dpi >= 1800) return 13;
    if (dpi >= 1200) return 11;
    if (dpi >= 900) return 9;
    if (dpi >= 400) return 7;
    if (dpi >= 180) return 5;
    return 3;
}

// FillGdiInfo calls this on each successful fill, so filling the record again resets the escape
// state. A job carried over by ResetPdev replaces these values with those of the old record.
void InitAppEscapeState(Pdev* pdev) {
    BYTE color_model = 0;
    // A model that reports 255 leaves the state as it was, which in a new record is all zero with
    // `initialised` unset. A failed read does not stop here; it goes on with colour model 0.
    if (settings::ReadModelSectionElement(pdev->main_reader, kModelSectionColorModel, 1, 0, &color_model) ==
            settings::kModelOk &&
        color_model == 255)
        return;
    AppEscapeState& a = pdev->app_escape;
    a.enabled = 0;
    a.pdl_version = GetDefaultedPdlVersion(GetPdlVersion(pdev, &pdev->devmode, pdev->printer_data), &pdev->devmode,
                                           pdev->printer_data);
    a.item_4103 = static_cast<DWORD>(Effective(pdev, 4103));
    a.color_model = color_model == 2 ? 1 : 0;
    a.nup_value = a.nup_order = a.nup_switch = a.further[0] = a.further[1] = a.duplex = a.mode_variant = -1;
    a.mode = 0;
    a.changed = 0;
    a.initialised = 1;
}

// Works out printable area, sheet and offset in 0.1 mm, then converts them to pixels. The record
// is built in a local and copied at the end, so a failure leaves `out` untouched. It also sets
// surface_pixels, from which EnablePdevSurface makes the surface, so the call matters even with a
// null `out`.
BOOL FillGdiInfo(Pdev* pdev, const PagePaperData* page_paper, ULONG size, GDIINFO* out) {
    GDIINFO g{};
    const LONG dpi = pdev->devmode.dm.dmPrintQuality;
    const LONG scale = ScaleOf(pdev);
    if (dpi <= 0 || scale <= 0) return FALSE;
    const PaperSelection& d = pdev->document_paper;
    LONG pw = 0, pl = 0, phys_w = 0, phys_l = 0, off_x = 0, off_y = 0;
    // With a paper record the sheet comes from the spooler's form and the margins from the model;
    // without one, both come from the rectangle of the paper selection.
    if (d.paper != nullptr) {
        settings::ModelPoint m1, m2, lo, hi;
        WORD form[6] = {};
        if (settings::GetPaperMargins(d.paper, &m1, &m2) != settings::kModelOk ||
            settings::GetCustomSizeMin(d.paper, &lo) != settings::kModelOk ||
            settings::GetCustomSizeMax(d.paper, &hi) != settings::kModelOk ||
            GetSpoolerFormSize(pdev->printer, d.form_name, 0, form) != 1)
            return FALSE;
        // Margins on both sides come off the form: a 2100 x 2970 form with 42 on each edge leaves
        // 2016 x 2886.
        LONG w = form[0] - m1.x - m2.x, l = form[1] - m1.y - m2.y;
        // A zero image-size bound is no bound.
        if (hi.x > 0 && w > hi.x) w = hi.x;
        if (hi.y > 0 && l > hi.y) l = hi.y;
        // The lower bounds are applied after the upper ones, so they win if the two conflict.
        if (lo.x > 0 && w < lo.x) w = lo.x;
        if (lo.y > 0 && l < lo.y) l = lo.y;
        if (d.landscape) {
            // The turned page swaps width and length, and other edges become its left and top: the
            // offsets come from m1.y and m1.x here, but from m1.x and m2.y when upright.
            pw = l, pl = w, phys_w = form[1], phys_l = form[0], off_x = m1.y, off_y = m1.x;
        } else {
            pw = w, pl = l, phys_w = form[0], phys_l = form[1], off_x = m1.x, off_y = m2.y;
        }
    } else {
        pw = ToTenths(d.right - d.left);
        pl = ToTenths(d.bottom - d.top);
        phys_w = ToTenths(d.width);
        phys_l = ToTenths(d.length);
        // The selection gives only sizes here, so the printable area is centred: 2000 on a sheet
        // of 2100 starts at 50.
        off_x = (phys_w - pw) / 2;
        off_y = (phys_l - pl) / 2;
    }
    // With this setting at 1 the whole sheet counts as printable, whatever margins were found
    // above.
    if (Effective(pdev, 383) == 1) {
        pw = phys_w, pl = phys_l, off_x = off_y = 0;
    }
    // Margins handed over in the tail of the CreateDC DEVMODE apply only if they were made for the
    // paper size now selected; a size of 0 means none were given. This comes after the full-sheet
    // case and so overrides it.
    if ((Effective(pdev, 387) & 0xFF) == 1 && page_paper != nullptr && page_paper->paper_size != 0 &&
        page_paper->paper_size == static_cast<WORD>(pdev->devmode.dm.dmPaperSize)) {
        const WORD* m = page_paper->margins;
        if (pdev->devmode.dm.dmOrientation == 1) {
            off_x = m[0], off_y = m[2], pw = phys_w - m[0] - m[1], pl = phys_l - m[2] - m[3];
        } else {
            // phys_w and phys_l are already turned here, so the margin pairs change axes. For 2970
            // x 2100 with margins {50, 60, 70, 80} the offset is 80, 50 and the area 2820 x 1990.
            off_x = m[3], off_y = m[0], pw = phys_w - m[2] - m[3], pl = phys_l - m[0] - m[1];
        }
    }
    // A page without a positive printable area would give an empty or negative surface.
    if (pw <= 0 || pl <= 0 || phys_w <= 0 || phys_l <= 0 || off_x < 0 || off_y < 0) {
        settings::TracePrint(u"FillGdiInfo: no printable area (%d x %d on %d x %d)\n", pw, pl, phys_w, phys_l);
        return FALSE;
    }
    g.ulVersion = 0x400;
    g.ulTechnology = 2;
    // The scale enters the millimetre size and the logical resolution but not the pixel counts. A
    // width of 2016 tenths is reported as 202 mm at scale 100 and 403 mm at scale 50, while
    // ulHorzRes stays the same.
    g.ulHorzSize = static_cast<ULONG>(RoundedDiv(static_cast<int64_t>(pw) * 10, scale));
    g.ulVertSize = static_cast<ULONG>(RoundedDiv(static_cast<int64_t>(pl) * 10, scale));
    g.ulHorzRes = static_cast<ULONG>(ToPixels(pw, dpi));
    g.ulVertRes = static_cast<ULONG>(ToPixels(pl, dpi));
    g.ptlPhysOffset = POINTL{ToPixels(off_x, dpi), ToPixels(off_y, dpi)};
    g.szlPhysSize = SIZEL{ToPixels(phys_w, dpi), ToPixels(phys_l, dpi)};
    const bool color = pdev->devmode.dm.dmColor == 2;
    g.cBitsPixel = color ? 24 : 1;
    g.cPlanes = 1;
    g.ulNumColors = color ? ((Effective(pdev, 464) & 0xFF) == 1 ? 0xFFFFFF : 16) : 2;
    g.ulLogPixelsX = g.ulLogPixelsY = pdev->logical_dpi;
    g.flTextCaps = 0x19F7;
    g.ulAspectX = g.ulAspectY = static_cast<ULONG>(dpi);
    // The diagonal aspect is the resolution times an integer approximation of the square root of
    // 2: 600 gives 848.
    g.ulAspectXY = static_cast<ULONG>(dpi * 1414 / 1000);
    g.xStyleStep = g.yStyleStep = 1;
    g.denStyleStep = dpi / 25;
    // GDI reads these as decimal fractions with four places, so 3127, 3290 is a white point of
    // 0.3127, 0.3290 and 10000 is 1.
    g.ciDevice = COLORINFO{{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0}, {5210, 2100, 0},
                           {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000};
    g.ulHTPatternSize = HalftonePatternSize(dpi);
    g.ulHTOutputFormat = color && pdev->devmode.dm.dmColor == 2 && GetPdevSettingWord(pdev, 270) != 1 ? 2 : 0;
    g.flHTFlags = 2;
    pdev->surface_pixels = SIZEL{static_cast<LONG>(g.ulHorzRes), static_cast<LONG>(g.ulVertRes)};
    InitAppEscapeState(pdev);
    // At most the caller's size is copied, so an engine with a shorter GDIINFO gets the leading
    // fields and nothing is written past its buffer.
    if (out != nullptr) std::memcpy(out, &g, size < kGdiInfoBytes ? size : kGdiInfoBytes);
    return TRUE;
}

BOOL FillDevInfo(Pdev* pdev, ULONG size, DEVINFO* out) {
    DEVINFO d{};
    d.flGraphicsCaps = 0x11F;
    // GetPdevSettingValue also gives 0 for a failed read, so the capability is reported in that
    // case too.
    if (GetPdevSettingValue(pdev, 1333) == 0) d.flGraphicsCaps |= 0x2000;
    // Relies on BuildDeviceFontTable having run. Without device fonts the three LOGFONTs stay
    // zero.
    if (pdev->device_font_count > 0) {
        if (!FillDefaultDeviceFont(pdev, &d)) return FALSE;
        d.lfAnsiVarFont = d.lfDefaultFont;
        // The copied default face is cleared first, since a shorter name would leave the end of
        // the old one behind its terminator.
        std::memset(d.lfAnsiVarFont.lfFaceName, 0, sizeof d.lfAnsiVarFont.lfFaceName);
        std::memcpy(d.lfAnsiVarFont.lfFaceName, u"Helvetica", sizeof u"Helvetica");
        d.lfAnsiVarFont.lfCharSet = 0;
        d.lfAnsiVarFont.lfPitchAndFamily = 0x22;
        d.lfAnsiFixFont = d.lfDefaultFont;
        std::memset(d.lfAnsiFixFont.lfFaceName, 0, sizeof d.lfAnsiFixFont.lfFaceName);
        std::memcpy(d.lfAnsiFixFont.lfFaceName, u"Courier", sizeof u"Courier");
        d.lfAnsiFixFont.lfCharSet = 0;
        d.lfAnsiFixFont.lfPitchAndFamily = 0x31;
    }
    d.cFonts = pdev->device_font_count;
    // Only the count is withdrawn: the engine is told of no device fonts, while the default fonts
    // filled in above stay.
    if (GetPdevSettingValue(pdev, 292) == 1 || Effective(pdev, 1343) == 1) d.cFonts = 0;
    d.iDitherFormat = BMF_24BPP;
    // The old palette goes first and its handle with it: a failed creation leaves none.
    if (pdev->palette != nullptr) {
        EngDeletePalette(pdev->palette);
        pdev->palette = nullptr;
    }
    pdev->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    if (pdev->palette == nullptr) return FALSE;
    d.hpalDefault = pdev->palette;
    if (out != nullptr) std::memcpy(out, &d, size < kDevInfoBytes ? size : kDevInfoBytes);
    return TRUE;
}

// Accepts a partly built record, which is what EnablePdev's failure path passes. It does not
// delete the palette: both callers do that first. The heap goes last because the record itself
// lies in it, so the pointer is dead afterwards.
void FreePdev(Pdev* pdev) {
    if (pdev == nullptr) return;
    if (pdev->font_substitution != nullptr) GlobalFree(pdev->font_substitution);
    pdev->font_substitution = nullptr;
    FreeDeviceFontTable(pdev);
    FreeTextState(pdev);
    CloseModel(pdev);
    ReleasePaperSelection(&pdev->document_paper);
    ReleasePaperSelection(&pdev->output_paper);
    FreeEscapeState(pdev);
    pdev->tag = pdev->tail_tag = 0;
    HeapDestroy(pdev->heap);
}

// Builds the record in stages: check the input, make a heap, bind the settings library, open the
// model, set up paper and fonts, fill the engine's two records. Each failure gives back what was
// taken so far and returns null. On success the caller owns the handle until DisablePdev.
DHPDEV EnablePdev(DEVMODEW* devmode, LPWSTR, ULONG pattern_count, HSURF* patterns, ULONG gdi_size, ULONG* gdi_info,
                  ULONG dev_size, DEVINFO* dev_info, HDEV hdev, LPWSTR, HANDLE printer) {
    if (gdi_info == nullptr || dev_info == nullptr || hdev == nullptr || printer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The DEVMODE is checked before anything is taken: nothing to give back on refusal.
    if (!CheckCreateDcDevmode(devmode)) return nullptr;
    // The record and its fixed blocks share one private heap, so a single HeapDestroy releases
    // them together.
    HANDLE heap = HeapCreate(0, kPdevHeapBytes, 0);
    if (heap == nullptr) return nullptr;
    auto* pdev = static_cast<Pdev*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(Pdev)));
    if (pdev == nullptr) {
        HeapDestroy(heap);
        return nullptr;
    }
    pdev->heap = heap;
    pdev->printer = printer;
    pdev->hdev = hdev;
    // Only the heap exists at this point, so this path destroys it directly; `fail` would also
    // release a module and a binding that were not obtained.
    if (!BindSettingsAccess(settings::GetModuleInstance())) {
        settings::TracePrint(u"DrvEnablePDEV: the settings-access library cannot be bound\n");
        HeapDestroy(heap);
        return nullptr;
    }
    settings::AcquireResourceModule();
    auto fail = [&]() -> DHPDEV {
        // FreePdev leaves the palette alone and then destroys the heap, so the handle has to be
        // used before that call.
        if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
        FreePdev(pdev);
        settings::ReleaseResourceModule();
        ReleaseSettingsAccess();
        return nullptr;
    };
    auto* copy = static_cast<DriverDevmode*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(DriverDevmode)));
    if (copy == nullptr) return fail();
    // The settings are copied so that the caller's DEVMODE is not changed by the next line.
    std::memcpy(copy, devmode, sizeof(DriverDevmode));
    copy->dm.dmDriverExtra = static_cast<WORD>(settings::kDevmodeBaseBytes - sizeof(DEVMODEW));  // declares the base only
    // The tail starts with the marker word already checked. Paper size follows at byte 2, paper id
    // at 4, four margin words at 6 to 13, and two 32-bit flags at 16 and 20; bytes 14 and 15 are
    // not read.
    const BYTE* tail = reinterpret_cast<const BYTE*>(devmode) + sizeof(DriverDevmode);
    std::memcpy(&pdev->page_paper.paper_size, tail + 2, 2);
    std::memcpy(&pdev->page_paper.paper_id, tail + 4, 2);
    std::memcpy(pdev->page_paper.margins, tail + 6, 8);
    std::memcpy(&pdev->form_area_flag, tail + 16, 4);
    std::memcpy(&pdev->color_mode_enforced, tail + 20, 4);
    {
        // The guard ends with this block, before any failure path can reach CloseModel, which
        // takes the same lock.
        settings::ModuleLockGuard guard(settings::kLockModelCache);
        pdev->model = settings::OpenModelContext(printer);
    }
    // Failures the model causes are told, after everything is given back.
    auto fail_for_model = [&](const char16_t* lack) -> DHPDEV {
        // The cleanup may change the last error, and SayWhyNoDevice needs the one from the failure
        // itself, so it is saved and put back.
        const DWORD error = GetLastError();
        fail();
        SetLastError(error);
        SayWhyNoDevice(printer, lack);
        return nullptr;
    };
    if (pdev->model == nullptr) return fail_for_model(nullptr);
    pdev->main_reader = pdev->model->main;
    pdev->linked_reader = pdev->model->linked;
    pdev->tag = pdev->tail_tag = kPdevTag;
    // The font table is built next, so the settings have to be there already, although InitPdev
    // copies them again. printer_data is still null at this point.
    std::memcpy(&pdev->devmode, copy, sizeof(DriverDevmode));
    BuildDeviceFontTable(pdev);
    const char16_t* lack = nullptr;
    // A set `lack` blames the model and is reported; without it the failure is a matter of
    // settings or resources and stays silent.
    if (!InitPdev(pdev, copy, &lack)) return lack != nullptr ? fail_for_model(lack) : fail();
    pdev->compression[0] = pdev->compression[1] = nullptr;
    pdev->rotate_buffer = nullptr;
    pdev->job_info = pdev->fax_data = nullptr;
    // GDIINFO comes first. If DEVINFO then fails, the caller's GDIINFO has already been written
    // but must not be used, as no handle is returned.
    if (!FillGdiInfo(pdev, &pdev->page_paper, gdi_size, reinterpret_cast<GDIINFO*>(gdi_info)) ||
        !FillDevInfo(pdev, dev_size, dev_info))
        return fail();
    if (patterns != nullptr)
        for (ULONG i = 0; i < pattern_count; ++i) patterns[i] = nullptr;
    // Tracing the input copy beside the record's DEVMODE shows what the setup changed.
    settings::TraceItemDump(0x10000, u"<INPUT  DEVMODE>", copy, pdev->printer_data);
    settings::TraceItemDump(0x10000, u"<OUTPUT DEVMODE>", &pdev->devmode, pdev->printer_data);
    return reinterpret_cast<DHPDEV>(pdev);
}

// Replaces the handle given at creation with the engine's final one, which EnablePdevSurface uses
// to associate the surface.
void CompletePdev(DHPDEV handle, HDEV hdev) {
    auto* pdev = reinterpret_cast<Pdev*>(handle);
    if (!IsValidPdev(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    pdev->hdev = hdev;
}

HSURF EnablePdevSurface(DHPDEV handle) {
    auto* pdev = reinterpret_cast<Pdev*>(handle);
    if (!IsValidPdev(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The surface is the printable area GDIINFO reported, pixel for pixel.
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), pdev->surface_pixels, BMF_24BPP);
    if (surface == nullptr) return nullptr;
    // The mask tells the engine which drawing calls to pass to the driver instead of handling them
    // itself.
    if (!EngAssociateSurface(surface, pdev->hdev, 0x24EB)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    // Stored only after the association succeeded, so DisablePdevSurface cannot delete a surface
    // that was already deleted above.
    pdev->surface = surface;
    return surface;
}

void DisablePdevSurface(DHPDEV handle) {
    auto* pdev = reinterpret_cast<Pdev*>(handle);
    if (!IsValidPdev(pdev)) return;
    if (pdev->surface != nullptr) EngDeleteSurface(pdev->surface);
    // Clearing the handle makes a second call harmless.
    pdev->surface = nullptr;
}

// Returns 0 when the reset may go ahead and -1 when it may not. It marks the new record but moves
// nothing. ResetPdev repeats the same three tests, so the two must stay in step. The pointers are
// not validated here.
int AdmitResetDocument(Pdev* new_pdev, Pdev* old_pdev) {
    if (old_pdev->doc_page.aborted || new_pdev->doc_page.aborted || new_pdev->doc_page.content_begun) return -1;
    new_pdev->flags |= kPdevResetAdmitted;
    return 0;
}

BOOL ResetPdev(DHPDEV old_handle, DHPDEV new_handle) {
    auto* old_pdev = reinterpret_cast<Pdev*>(old_handle);
    auto* new_pdev = reinterpret_cast<Pdev*>(new_handle);
    if (!IsValidPdev(old_pdev) || !IsValidPdev(new_pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old_pdev->flags & kPdevSawStartDoc) new_pdev->job_begin_value = old_pdev->job_begin_value;
    // If the old record saw no StartDoc and keeps no job, there is nothing to hand over: only the
    // saved DEVMODE passes on below.
    if ((old_pdev->flags & kPdevSawStartDoc) || old_pdev->keep_job) {
        // Admission first: a refused reset moves nothing and marks nothing.
        if (old_pdev->doc_page.aborted || new_pdev->doc_page.aborted || new_pdev->doc_page.content_begun)
            return FALSE;
        const bool mid_page = old_pdev->doc_page.document_open && old_pdev->doc_page.page_open;
        DriverDevmode merged;
        // Within an open page the old settings stay in force and only orientation, paper, form and
        // source are taken from the new DEVMODE. Between pages it is the reverse: the new base is
        // used, with the old part beyond the base.
        if (mid_page) {
            merged = old_pdev->devmode;
            const DEVMODEW& n = new_pdev->devmode.dm;
            merged.dm.dmOrientation = n.dmOrientation;
            merged.dm.dmPaperSize = n.dmPaperSize;
            merged.dm.dmPaperLength = n.dmPaperLength;
            merged.dm.dmPaperWidth = n.dmPaperWidth;
            std::memcpy(merged.dm.dmFormName, n.dmFormName, sizeof merged.dm.dmFormName);
            merged.dm.dmDefaultSource = n.dmDefaultSource;
            // Duplex follows the new DEVMODE only when this setting is not 0; a failed read counts
            // as 0 and keeps the old duplex.
            if (GetPdevSettingValue(old_pdev, 1350) != 0) merged.dm.dmDuplex = n.dmDuplex;
        } else {
            merged = new_pdev->devmode;
            std::memcpy(reinterpret_cast<BYTE*>(&merged) + settings::kDevmodeBaseBytes,
                        reinterpret_cast<const BYTE*>(&old_pdev->devmode) + settings::kDevmodeBaseBytes,
                        sizeof(DriverDevmode) - settings::kDevmodeBaseBytes);
            WORD type = 0;
            LONG size = 0;
            uint64_t job_type = 0;
            // This setting belongs to the running job, so its old value is written, with its own
            // type, over the one in the new base.
            if (graphics::GetItemValue(334, &old_pdev->devmode, old_pdev->printer_data, &type, &size, &job_type) !=
                    settings::kItemDone ||
                SetItemValueVar(&merged, new_pdev->printer_data, 334, type, job_type) != settings::kItemDone)
                return FALSE;
            if (old_pdev->fax_device && !CopyFaxSettings(&merged, &old_pdev->devmode, new_pdev->printer_data)) return FALSE;
        }
        // Everything that can fail is done: now the job moves, all of it.
        new_pdev->devmode = merged;
        new_pdev->job_id = old_pdev->job_id;
        new_pdev->job_options = old_pdev->job_options;
        new_pdev->doc_page = old_pdev->doc_page;
        new_pdev->doc_page.continued = 1;  // the next page reads its paper again
        new_pdev->geometry = old_pdev->geometry;
        new_pdev->saved_geometry = old_pdev->saved_geometry;
        new_pdev->output_stream = old_pdev->output_stream;
        new_pdev->page_paper = old_pdev->page_paper;
        new_pdev->fax_data = old_pdev->fax_data;
        new_pdev->app_escape = old_pdev->app_escape;
        std::memcpy(new_pdev->tmb_info, old_pdev->tmb_info, sizeof new_pdev->tmb_info);
        new_pdev->app_data = old_pdev->app_data;
        new_pdev->extra_data = old_pdev->extra_data;
        // Swapped rather than copied: each record keeps one state to free, and the new record's
        // unused one goes when the old record is freed.
        std::swap(new_pdev->escapes, old_pdev->escapes);
        new_pdev->job_info = old_pdev->job_info;
        new_pdev->annotations = old_pdev->annotations;
        new_pdev->command_layer = old_pdev->command_layer;
        // The glyphs in the printer's memory keep the font numbers they were stored under.
        CarryTextState(old_pdev, new_pdev);
        new_pdev->compression[0] = old_pdev->compression[0];
        new_pdev->compression[1] = old_pdev->compression[1];
        new_pdev->monitor_job_id = old_pdev->monitor_job_id;
        new_pdev->monitor_handle = old_pdev->monitor_handle;
        new_pdev->color_match = old_pdev->color_match, old_pdev->color_match = nullptr;
        new_pdev->color_class_cell = old_pdev->color_class_cell, old_pdev->color_class_cell = nullptr;
        new_pdev->band_store = old_pdev->band_store, old_pdev->band_store = nullptr;
        new_pdev->band_state = old_pdev->band_state, old_pdev->band_state = nullptr;
        new_pdev->rotate_buffer = old_pdev->rotate_buffer, old_pdev->rotate_buffer = nullptr;
        new_pdev->job_headers = old_pdev->job_headers, old_pdev->job_headers = nullptr;
        // These pointers were copied above; clearing them leaves the new record as sole owner, so
        // disabling the old one cannot release what the job still uses.
        old_pdev->output_stream = old_pdev->command_layer = old_pdev->job_info = nullptr;
        old_pdev->fax_data = old_pdev->annotations = old_pdev->app_data = old_pdev->extra_data = nullptr;
        old_pdev->compression[0] = old_pdev->compression[1] = nullptr;
        old_pdev->monitor_handle = nullptr;
        // The paper chosen for output moves along only for an open page that does not pick its
        // paper anew. The new record's own selection is released before it is overwritten, and the
        // old pointer is cleared so that one record holds the paper.
        if (mid_page && old_pdev->page_flag == 0 && !new_pdev->job_options.paper_follows_page) {
            ReleasePaperSelection(&new_pdev->output_paper);
            new_pdev->output_paper = old_pdev->output_paper;
            old_pdev->output_paper.paper = nullptr;
        }
        // Only the StartDoc flag and those in kPdevKeptOnReset are inherited; the old record's
        // other flags stay behind.
        new_pdev->flags |= kPdevContinuesJob | (old_pdev->flags & (kPdevSawStartDoc | kPdevKeptOnReset)) |
                           kPdevResetAdmitted;
        old_pdev->flags |= kPdevReplaced;
        new_pdev->keep_job = old_pdev->keep_job;
    }
    // Done whether or not a job moved.
    new_pdev->saved_devmode = old_pdev->saved_devmode;
    settings::TraceItemDump(0x20000, u"<OLD DEVMODE>", &old_pdev->devmode, old_pdev->printer_data);
    settings::TraceItemDump(0x20000, u"<NEW DEVMODE>", &new_pdev->devmode, new_pdev->printer_data);
    return TRUE;
}

void DisablePdev(DHPDEV handle) {
    auto* pdev = reinterpret_cast<Pdev*>(handle);
    if (!IsValidPdev(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    // A job this record still owns ends as an abort; a replaced record's job lives on
    // in its successor.
    DocDisable(pdev);
    if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
    pdev->palette = nullptr;
    // The teardown mirrors EnablePdev: the record goes first, then the resource module, and last
    // the settings library that was bound first. The handle is invalid after this call.
    FreePdev(pdev);
    settings::ReleaseResourceModule();
    ReleaseSettingsAccess();
}

}  // namespace kelv::graphics
