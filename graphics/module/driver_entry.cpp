// kelvgr's outer shell: the exported driver-interface functions, the table of hooked
// functions handed to the engine, the trace lines of every export and the thin
// dispatch of the drawing calls. Every export forwards to one worker.
#include <cstring>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/jobs/settings_glue.h"
#include "graphics/device_fonts.h"
#include "graphics/font_queries.h"
#include "graphics/image_output.h"
#include "graphics/path_render.h"
#include "graphics/text_output.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

// C linkage keeps the names undecorated so the exports can be found by name, and default
// visibility keeps them exported even when the module is built with hidden symbols.
#define KELVGR_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kelv::graphics;
namespace st = kelv::settings;

namespace {

constexpr ULONG kMinimumEngine = 0x20000;
// DRVENABLEDATA holds two ULONGs and a pointer: 4 + 4 + 8 bytes with 64-bit pointers.
constexpr ULONG kEnableDataBytes = 16;
// DrvEnableDriver and DrvDisableDriver both loop over slots 0 to 7 with this constant, so the
// locks created and deleted stay paired.
constexpr int kGraphicsLockSlots = 8;

// Prefers the surface's dhpdev and falls back to dhsurf when that is null; a null surface gives a
// null Pdev. The cast proves nothing about the pointer, so the document and page exports pass the
// result through IsValidPdev before using it.
Pdev* FromSurface(SURFOBJ* surface) {
    return surface != nullptr ? reinterpret_cast<Pdev*>(surface->dhpdev != nullptr ? reinterpret_cast<void*>(surface->dhpdev)
                                                                                  : reinterpret_cast<void*>(surface->dhsurf))
                              : nullptr;
}

// Sets the last error and returns FALSE in one expression, which lets the exports use it as a
// branch of a conditional.
BOOL Invalid() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

// ---- module and driver ------------------------------------------------------------------------

KELVGR_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The module kind and instance are recorded at process attach, before the engine can call an
    // export. Thread and detach notifications need no work here and just report success.
    if (reason == DLL_PROCESS_ATTACH) {
        st::SetModuleKind(st::ModuleKind::kGraphics);
        st::SetModuleInstance(instance);
    }
    return TRUE;
}

KELVGR_EXPORT DHPDEV WINAPI DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logical_address, ULONG pattern_count,
                                          HSURF* patterns, ULONG gdi_size, ULONG* gdi_info, ULONG dev_size,
                                          DEVINFO* dev_info, HDEV hdev, LPWSTR device_name, HANDLE printer) {
    // Reloading comes before the first trace line, so a changed trace setting already applies to
    // this call's own entry line.
    st::ReloadTraceSettings();
    st::TraceEntry(u"DrvEnablePDEV");
    DHPDEV pdev = EnablePdev(devmode, logical_address, pattern_count, patterns, gdi_size, gdi_info, dev_size, dev_info,
                             hdev, device_name, printer);
    // The trace shows just the low 32 bits of the handle: 0x00007FF612345678 is logged as
    // 0x12345678. The caller still gets the full value.
    st::TraceExit(u"DrvEnablePDEV RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pdev)));
    return pdev;
}

KELVGR_EXPORT VOID WINAPI DrvCompletePDEV(DHPDEV pdev, HDEV hdev) {
    st::TraceEntry(u"DrvCompletePDEV");
    CompletePdev(pdev, hdev);
    st::TraceExit(u"DrvCompletePDEV");
}

KELVGR_EXPORT BOOL WINAPI DrvResetPDEV(DHPDEV old_pdev, DHPDEV new_pdev) {
    st::TraceEntry(u"DrvResetPDEV");
    // The old PDEV goes first and the new one second. Both have the same type, so the compiler
    // would not notice a swap.
    const BOOL result = ResetPdev(old_pdev, new_pdev);
    st::TraceExit(u"DrvResetPDEV RetValue = %d", result);
    return result;
}

KELVGR_EXPORT VOID WINAPI DrvDisablePDEV(DHPDEV pdev) {
    st::TraceEntry(u"DrvDisablePDEV");
    // The handle must not be used after this call. The engine disables the surface through
    // DrvDisableSurface before it comes here.
    DisablePdev(pdev);
    st::TraceExit(u"DrvDisablePDEV");
}

KELVGR_EXPORT HSURF WINAPI DrvEnableSurface(DHPDEV pdev) {
    st::TraceEntry(u"DrvEnableSurface");
    HSURF surface = EnablePdevSurface(pdev);
    st::TraceExit(u"DrvEnableSurface RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(surface)));
    return surface;
}

KELVGR_EXPORT VOID WINAPI DrvDisableSurface(DHPDEV pdev) {
    st::TraceEntry(u"DrvDisableSurface");
    DisablePdevSurface(pdev);
    st::TraceExit(u"DrvDisableSurface");
}

// ---- document and page (the document flow grows these) ----------------------------------------

KELVGR_EXPORT BOOL WINAPI DrvStartDoc(SURFOBJ* surface, LPWSTR document_name, DWORD job_id) {
    st::TraceEntry(u"DrvStartDoc");
    Pdev* pdev = FromSurface(surface);
    // DocStartDoc is reached just when IsValidPdev accepts the pointer; otherwise the caller gets
    // FALSE with ERROR_INVALID_PARAMETER. DrvStartPage, DrvSendPage and DrvEndDoc use the same
    // gate.
    const BOOL result = IsValidPdev(pdev) ? DocStartDoc(pdev, document_name, job_id) : Invalid();
    st::TraceExit(u"DrvStartDoc RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvStartPage(SURFOBJ* surface) {
    st::TraceEntry(u"DrvStartPage");
    Pdev* pdev = FromSurface(surface);
    const BOOL result = IsValidPdev(pdev) ? DocStartPage(pdev) : Invalid();
    st::TraceExit(u"DrvStartPage RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvSendPage(SURFOBJ* surface) {
    st::TraceEntry(u"DrvSendPage");
    Pdev* pdev = FromSurface(surface);
    const BOOL result = IsValidPdev(pdev) ? DocSendPage(pdev) : Invalid();
    st::TraceExit(u"DrvSendPage RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvEndDoc(SURFOBJ* surface, FLONG flags) {
    st::TraceEntry(u"DrvEndDoc");
    Pdev* pdev = FromSurface(surface);
    // The flags go through untouched, since they tell DocEndDoc whether the document ended
    // normally or was aborted.
    const BOOL result = IsValidPdev(pdev) ? DocEndDoc(pdev, flags) : Invalid();
    st::TraceExit(u"DrvEndDoc RetValue = %d", result);
    return result;
}

KELVGR_EXPORT ULONG WINAPI DrvEscape(SURFOBJ* surface, ULONG escape, ULONG in_size, PVOID in, ULONG out_size,
                                     PVOID out) {
    st::TraceEntry(u"DrvEscape");
    // A null surface is answered with an escape code instead of through Invalid, so this branch
    // sets no last error. The result is kept as a signed LONG so that a negative code is traced as
    // negative; the cast on return keeps its bits, so -1 becomes 0xFFFFFFFF.
    const LONG result = surface == nullptr ? kEscBadData : ServeEscape(FromSurface(surface), escape, in_size, in, out_size, out);
    st::TraceExit(u"DrvEscape RetValue = %ld", result);
    return static_cast<ULONG>(result);
}

// ---- drawing ----------------------------------------------------------------------------------

KELVGR_EXPORT BOOL WINAPI DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                    RECTL* target_rect, POINTL* source_point, POINTL* mask_point, BRUSHOBJ* brush,
                                    POINTL* brush_origin, ULONG rop4) {
    st::TraceEntry(u"DrvBitBlt");
    BOOL result = FALSE;
    // The target rectangle is tested because it is dereferenced below. A null source is let
    // through, as a blit that draws only a brush pattern has none.
    if (target == nullptr || target_rect == nullptr) {
        result = Invalid();
    } else {
        // A plain blit does not scale, so the source rectangle takes the target's size. It also
        // carries the target's coordinates; the real source origin travels separately in
        // source_point.
        RECTL source_rect = *target_rect;
        // The number after rop4 tells RenderBlt which export is calling: 0 for DrvCopyBits, 1 for
        // DrvStretchBlt, 2 here and 3 for DrvStretchBltROP. The last two arguments carry colour
        // adjustment and stretch mode, which a plain blit does not have.
        result = RenderBlt(target, source, mask, clip, xlate, target_rect, &source_rect, source_point, mask_point,
                           brush, brush_origin, rop4, 2, nullptr, 0);
    }
    st::TraceExit(u"DrvBitBlt RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                      RECTL* target_rect, POINTL* source_point) {
    st::TraceEntry(u"DrvCopyBits");
    BOOL result = FALSE;
    // The null tests must precede the iType tests below, which read both surfaces.
    if (target == nullptr || source == nullptr || target_rect == nullptr) {
        result = Invalid();
    } else if (source->iType != STYPE_BITMAP) {
        // A source that is not a standard bitmap is not copied; the target rectangle is erased
        // with 0xFFFFFFFF instead. This case is decided before the target's type is looked at, so
        // it applies to every kind of target.
        result = EngEraseSurface(target, target_rect, 0xFFFFFFFFu);
    } else if (target->iType != STYPE_DEVICE) {
        // From here on the source is a bitmap, and a target that is not a device surface is
        // refused, so RenderBlt is not asked to draw into a bitmap by this export.
        result = Invalid();
    } else {
        RECTL source_rect = *target_rect;
        // The mix 0xCCCC is a plain source copy: raster operation 0xCC in both the foreground and
        // the background byte. No mask or brush takes part.
        result = RenderBlt(target, source, nullptr, clip, xlate, target_rect, &source_rect, source_point, nullptr,
                           nullptr, nullptr, 0xCCCC, 0, nullptr, 0);
    }
    st::TraceExit(u"DrvCopyBits RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                        XLATEOBJ* xlate, void* color_adjustment, POINTL* halftone_origin,
                                        RECTL* target_rect, RECTL* source_rect, POINTL* mask_point, ULONG mode) {
    st::TraceEntry(u"DrvStretchBlt");
    (void)halftone_origin;
    BOOL result = FALSE;
    // The source rectangle must be present because its corner is read to build the source point.
    if (target == nullptr || source_rect == nullptr) {
        result = Invalid();
    } else {
        // The source point is the rectangle's top left corner: a source rectangle from (10, 20) to
        // (110, 70) gives (10, 20).
        POINTL source_point{source_rect->left, source_rect->top};
        // Both rectangles are passed on, since their sizes may differ and the scale follows from
        // them. This entry takes no brush or raster operation from the caller, so it uses a source
        // copy.
        result = RenderBlt(target, source, mask, clip, xlate, target_rect, source_rect, &source_point, mask_point,
                           nullptr, nullptr, 0xCCCC, 1, color_adjustment, mode);
    }
    st::TraceExit(u"DrvStretchBlt RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                           XLATEOBJ* xlate, void* color_adjustment, POINTL* halftone_origin,
                                           RECTL* target_rect, RECTL* source_rect, POINTL* mask_point, ULONG mode,
                                           BRUSHOBJ* brush, DWORD rop4) {
    st::TraceEntry(u"DrvStretchBltROP");
    BOOL result = FALSE;
    if (target == nullptr || source_rect == nullptr) {
        result = Invalid();
    } else {
        POINTL source_point{source_rect->left, source_rect->top};
        // Unlike DrvStretchBlt, this call forwards the caller's brush and rop4, and the halftone
        // origin goes into the argument where DrvBitBlt passes its brush origin.
        result = RenderBlt(target, source, mask, clip, xlate, target_rect, source_rect, &source_point, mask_point,
                           brush, halftone_origin, rop4, 3, color_adjustment, mode);
    }
    st::TraceExit(u"DrvStretchBltROP RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                        BRUSHOBJ* brush, POINTL* brush_origin, LINEATTRS* line, ULONG mix) {
    st::TraceEntry(u"DrvStrokePath");
    BOOL result = FALSE;
    // A geometric line has its width in world units and needs the transform to reach device units,
    // so a missing xform is refused for it; a cosmetic line passes without one. The null test on
    // line must stay ahead of the read of line->fl.
    if (surface == nullptr || path == nullptr || line == nullptr || ((line->fl & LA_GEOMETRIC) && xform == nullptr)) {
        result = Invalid();
    } else {
        // The last argument selects the work: 1 strokes, 2 fills and 3 does both. With no fill
        // there is no fill brush, and the fill options are 0.
        result = RenderPath(surface, path, clip, xform, brush, line, nullptr, brush_origin, mix, 0, 1);
    }
    st::TraceExit(u"DrvStrokePath RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                                      POINTL* brush_origin, ULONG mix, FLONG options) {
    st::TraceEntry(u"DrvFillPath");
    // Filling needs no transform, stroke brush or line attributes, so those three are null and no
    // line check is made.
    BOOL result = surface == nullptr || path == nullptr
                      ? Invalid()
                      : RenderPath(surface, path, clip, nullptr, nullptr, nullptr, brush, brush_origin, mix, options, 2);
    st::TraceExit(u"DrvFillPath RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                               BRUSHOBJ* stroke, LINEATTRS* line, BRUSHOBJ* fill,
                                               POINTL* brush_origin, ULONG mix, FLONG options) {
    st::TraceEntry(u"DrvStrokeAndFillPath");
    BOOL result = FALSE;
    // The stroke half has the same needs as in DrvStrokePath, so the same calls are refused.
    if (surface == nullptr || path == nullptr || line == nullptr || ((line->fl & LA_GEOMETRIC) && xform == nullptr)) {
        result = Invalid();
    } else {
        // Both brushes go in one call, stroke before fill; they share a type, so a swap would
        // compile.
        result = RenderPath(surface, path, clip, xform, stroke, line, fill, brush_origin, mix, options, 3);
    }
    st::TraceExit(u"DrvStrokeAndFillPath RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                                     RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaque_brush, POINTL* origin,
                                     ULONG mix) {
    st::TraceEntry(u"DrvTextOut");
    // No argument is checked at this level; RenderTextOut receives them exactly as the engine
    // passed them.
    const BOOL result =
        RenderTextOut(surface, string, font, clip, extra, opaque, foreground, opaque_brush, origin, mix);
    st::TraceExit(u"DrvTextOut RetValue = %d", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                          XLATEOBJ* xlate, ULONG hatch) {
    st::TraceEntry(u"DrvRealizeBrush");
    BOOL result = RealizeDeviceBrush(brush, target, pattern, mask, xlate, hatch);
    st::TraceExit(u"DrvRealizeBrush RetValue = %d", result);
    return result;
}

KELVGR_EXPORT LONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
    st::TraceEntry(u"DrvGetGlyphMode");
    // The answer is the same for any font, so both parameters are ignored. It asks the engine to
    // deal in glyph bitmaps rather than outlines or glyph handles.
    const LONG result = FO_GLYPHBITS;
    st::TraceExit(u"DrvGetGlyphMode RetValue = %ld", result);
    return result;
}

// ---- device font queries ----------------------------------------------------------------------

KELVGR_EXPORT IFIMETRICS* WINAPI DrvQueryFont(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
    st::TraceEntry(u"DrvQueryFont");
    // The engine's DHPDEV is the handle DrvEnablePDEV returned, and the font queries cast it
    // straight back to a Pdev pointer without a check here.
    IFIMETRICS* result = QueryDeviceFont(reinterpret_cast<Pdev*>(pdev), file, face, id);
    st::TraceExit(u"DrvQueryFont RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(result)));
    return result;
}

KELVGR_EXPORT PVOID WINAPI DrvQueryFontTree(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
    st::TraceEntry(u"DrvQueryFontTree");
    PVOID result = QueryDeviceFontTree(reinterpret_cast<Pdev*>(pdev), file, face, mode, id);
    st::TraceExit(u"DrvQueryFontTree RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(result)));
    return result;
}

KELVGR_EXPORT LONG WINAPI DrvQueryFontData(DHPDEV pdev, FONTOBJ* font, ULONG mode, ULONG glyph, void* data,
                                           PVOID buffer, ULONG size) {
    st::TraceEntry(u"DrvQueryFontData");
    // The export takes the glyph data as an untyped pointer, so the caller must supply a GLYPHDATA
    // or null; the cast cannot verify it.
    const LONG result = QueryDeviceFontData(reinterpret_cast<Pdev*>(pdev), font, mode, glyph,
                                            static_cast<GLYPHDATA*>(data), buffer, size);
    st::TraceExit(u"DrvQueryFontData RetValue = %ld", result);
    return result;
}

KELVGR_EXPORT BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV pdev, FONTOBJ* font, ULONG mode, ULONG* glyphs,
                                                PVOID widths, ULONG count) {
    st::TraceEntry(u"DrvQueryAdvanceWidths");
    // The widths buffer is treated as an array of 16-bit values, so a caller must not expect
    // 32-bit entries.
    const BOOL result = QueryDeviceAdvanceWidths(reinterpret_cast<Pdev*>(pdev), font, mode, glyphs,
                                                 static_cast<USHORT*>(widths), count);
    st::TraceExit(u"DrvQueryAdvanceWidths RetValue = %d", result);
    return result;
}

// ---- the function table -----------------------------------------------------------------------

namespace {
// Turns an export into the table's generic function type. The step through void (*)() avoids
// compiler warnings about mismatched function types, but it also removes type checking: an index
// paired with the wrong function would still compile.
template <typename F>
PFN Fn(F f) {
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

// The engine looks functions up by index rather than position, so row order is free, but a drawing
// export without a row is not hooked. DrvEnableDriver, DrvDisableDriver and DrvQueryDriverInfo
// have no row here.
const DRVFN kFunctionTable[] = {
    {INDEX_DrvEnablePDEV, Fn(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DrvDisableSurface)},
    {INDEX_DrvBitBlt, Fn(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(DrvCopyBits)},
    {INDEX_DrvTextOut, Fn(DrvTextOut)},
    {INDEX_DrvQueryFont, Fn(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, Fn(DrvQueryAdvanceWidths)},
    {INDEX_DrvSendPage, Fn(DrvSendPage)},
    {INDEX_DrvStrokePath, Fn(DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Fn(DrvRealizeBrush)},
    {INDEX_DrvStartPage, Fn(DrvStartPage)},
    {INDEX_DrvStartDoc, Fn(DrvStartDoc)},
    {INDEX_DrvEscape, Fn(DrvEscape)},
    {INDEX_DrvEndDoc, Fn(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, Fn(DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, Fn(DrvStretchBltROP)},
};
// Guards the literal 25 that DrvEnableDriver reports. Adding or removing a row stops the build
// until this number is changed, and the reported count must be changed with it.
static_assert(sizeof kFunctionTable / sizeof kFunctionTable[0] == 25);
}  // namespace

KELVGR_EXPORT BOOL WINAPI DrvEnableDriver(ULONG engine_version, ULONG size, DRVENABLEDATA* data) {
    st::TraceEntry(u"DrvEnableDriver");
    BOOL result = FALSE;
    // All three tests come before the first write to data. A version of 0x1FFFF is refused and
    // 0x20000 accepted; a smaller size would mean the writes below could run past the caller's
    // structure.
    if (engine_version < kMinimumEngine || size < kEnableDataBytes || data == nullptr) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
    } else {
        data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
        // Must equal the number of rows in kFunctionTable, because the engine reads that many
        // entries from pdrvfn.
        data->c = 25;
        // The structure's field is not const, hence the cast. The table has static storage, so the
        // pointer stays good for as long as the module is loaded.
        data->pdrvfn = const_cast<DRVFN*>(kFunctionTable);
        // The locks are created before the shared glyph set. Their results are discarded, so the
        // value returned to the engine comes from CreateSharedGlyphSet alone.
        for (int slot = 0; slot < kGraphicsLockSlots; ++slot) (void)st::CreateModuleLock(slot);
        result = CreateSharedGlyphSet();
    }
    st::TraceExit(u"DrvEnableDriver RetValue = %d", result);
    return result;
}

KELVGR_EXPORT VOID WINAPI DrvDisableDriver() {
    st::TraceEntry(u"DrvDisableDriver");
    // Covers the same slots 0 to 7 that DrvEnableDriver created.
    for (int slot = 0; slot < kGraphicsLockSlots; ++slot) st::DeleteModuleLock(slot);
    DestroySharedGlyphSet();
    st::TraceExit(u"DrvDisableDriver");
}

KELVGR_EXPORT BOOL WINAPI DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    st::TraceEntry(u"DrvQueryDriverInfo");
    BOOL result = FALSE;
    if (mode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        // The needed size is written before the buffer is judged. A caller can therefore pass a
        // null buffer, get FALSE with ERROR_INSUFFICIENT_BUFFER, read 4 from needed and call again
        // with enough room.
        if (needed != nullptr) *needed = sizeof(DWORD);
        if (buffer != nullptr && size >= sizeof(DWORD)) {
            const DWORD user_mode = 1;
            // The value 1 tells the caller that the driver runs in user mode. Copying bytes avoids
            // assuming that the untyped buffer is aligned for a DWORD.
            std::memcpy(buffer, &user_mode, sizeof user_mode);
            result = TRUE;
        } else {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        }
    }
    st::TraceExit(u"DrvQueryDriverInfo RetValue = %d", result);
    return result;
}
