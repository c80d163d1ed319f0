// Engine callbacks of the stand-in: device surfaces, palettes, glyph sets, and the
// enumeration of clip and path objects that the printer DC builds for a drawing call.
// Handles are checked against their tables, so a stale handle fails instead of being
// dereferenced.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "engine_objects.h"
#include "text_objects_internal.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform::gfx {
namespace {

constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidHandle = 6;

struct PaletteState {
    ULONG mode = 0;
    std::vector<ULONG> colors;
};

// The single lock guards both maps. Each key is the address of the state object that its entry
// owns, so a handle is checked by a map lookup and is not followed until it has been found.
// Rehashing moves the unique_ptr and not the state, so handles and SURFOBJ pointers survive later
// inserts.
struct Tables {
    std::mutex lock;
    std::unordered_map<void*, std::unique_ptr<SurfaceState>> surfaces;
    std::unordered_map<void*, std::unique_ptr<PaletteState>> palettes;
};

// The static is built on the first call, and the language makes that initialisation thread-safe,
// so no start-up order is needed.
Tables& Engine() {
    static Tables tables;
    return tables;
}

}  // namespace

// The lock is released on return, but the SURFOBJ still lives inside the table's entry. The
// pointer is therefore usable only until EngDeleteSurface erases that surface.
SURFOBJ* FindSurface(HSURF surface) {
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.surfaces.find(surface);
    return it == t.surfaces.end() ? nullptr : &it->second->obj;
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    if (size.cx <= 0 || size.cy <= 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto state = std::make_unique<SurfaceState>();
    state->obj.dhsurf = dhsurf;
    state->obj.sizlBitmap = size;
    state->obj.iBitmapFormat = format;
    state->obj.iType = STYPE_DEVICE;
    // The handle is the state's own address, read before the move below empties `state`. Moving
    // the unique_ptr leaves the object where it is, so the key, `hsurf` and the returned handle
    // agree.
    auto handle = reinterpret_cast<HSURF>(state.get());
    state->obj.hsurf = handle;
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    t.surfaces.emplace(handle, std::move(state));
    return handle;
}

BOOL WINAPI EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.surfaces.find(surface);
    // A null device is reported with the same invalid-handle code as an unknown surface, and in
    // both cases the surface keeps its earlier device and hooks.
    if (it == t.surfaces.end() || device == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    it->second->obj.hdev = device;
    it->second->hooks = hooks;
    return TRUE;
}

BOOL WINAPI EngDeleteSurface(HSURF surface) {
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    // Erasing the entry destroys the SurfaceState, which ends the life of any SURFOBJ pointer
    // obtained from EngLockSurface for it.
    if (t.surfaces.erase(surface) == 0) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    return TRUE;
}

SURFOBJ* WINAPI EngLockSurface(HSURF surface) {
    return FindSurface(surface);
}

// EngLockSurface is a plain lookup that takes no count, so there is nothing to give back here.
VOID WINAPI EngUnlockSurface(SURFOBJ*) {}

BOOL WINAPI EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG) {
    // Device surfaces hold no pixels here: erasing is accepted and changes nothing.
    if (surface == nullptr || rect == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return TRUE;
}

HPALETTE WINAPI EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG, FLONG, FLONG) {
    if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // Only an indexed palette reads the colour array, so a null array is refused only there and
    // only when `count` is above zero. The other modes ignore both arguments.
    if (mode == PAL_INDEXED && count > 0 && colors == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto state = std::make_unique<PaletteState>();
    state->mode = mode;
    // The colours are copied, so the caller may release its array after the call.
    if (mode == PAL_INDEXED) state->colors.assign(colors, colors + count);
    auto handle = reinterpret_cast<HPALETTE>(state.get());
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    t.palettes.emplace(handle, std::move(state));
    return handle;
}

BOOL WINAPI EngDeletePalette(HPALETTE palette) {
    auto& t = Engine();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.palettes.erase(palette) == 0) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    return TRUE;
}

// The glyph set of `count` single-byte codes from `first` through the code page: one
// run per stretch of consecutive UTF-16 values, each glyph handle being its code.
FD_GLYPHSET* WINAPI EngComputeGlyphSet(INT code_page, INT first, INT count) {
    // Codes must stay within one byte: first 32 with count 224 ends exactly at 256 and passes,
    // while first 33 with count 224 is refused.
    if (count <= 0 || first < 0 || first + count > 256) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    std::vector<std::pair<WCHAR, ULONG>> map;
    for (INT i = 0; i < count; ++i) {
        const char byte = static_cast<char>(first + i);
        WCHAR wide = 0;
        // A code that does not convert to exactly one UTF-16 unit is left out, so the set can hold
        // fewer than `count` glyphs.
        if (MultiByteToWideChar(static_cast<UINT>(code_page), 0, &byte, 1, &wide, 1) != 1) continue;
        map.emplace_back(wide, static_cast<ULONG>(first + i));
    }
    // Pairs sort by character and then by code, which puts duplicates side by side with the lowest
    // code first. The erase keeps that first one: if codes 5 and 9 gave the same character, 5
    // would remain.
    std::sort(map.begin(), map.end());
    map.erase(std::unique(map.begin(), map.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              map.end());
    // Runs are counted before allocating because their number fixes the block size. Characters
    // 0x41, 0x42, 0x44 make two runs, since 0x44 does not follow 0x42. The fill loop below must
    // use the same test.
    ULONG runs = 0;
    for (size_t i = 0; i < map.size(); ++i)
        if (i == 0 || map[i].first != map[i - 1].first + 1) ++runs;
    if (runs == 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // One block holds the header, the runs and then the glyph handles. The offset of `awcrun` is
    // used because the struct's own size already includes declared run storage.
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN);
    const size_t size = head + map.size() * sizeof(ULONG);
    // GPTR zeroes the memory, and the `cGlyphs` increments below depend on starting from zero.
    auto* set = static_cast<FD_GLYPHSET*>(GlobalAlloc(GPTR, size));
    if (set == nullptr) return nullptr;
    auto* handles = reinterpret_cast<ULONG*>(reinterpret_cast<BYTE*>(set) + head);
    set->cjThis = static_cast<ULONG>(size);
    set->cGlyphsSupported = static_cast<ULONG>(map.size());
    set->cRuns = runs;
    // Starts one before the first run. The entry at index 0 always opens a run, so the pointer is
    // advanced before it is first written through.
    WCRUN* run = set->awcrun - 1;
    for (size_t i = 0; i < map.size(); ++i) {
        if (i == 0 || map[i].first != map[i - 1].first + 1) {
            ++run;
            run->wcLow = map[i].first;
            // `phg` points into this same block, so a byte copy of the set would still refer to
            // the original's handles.
            run->phg = handles + i;
        }
        ++run->cGlyphs;
        // With 0x41, 0x42, 0x44 from codes 65, 66, 68, the first run has two glyphs with handles
        // 65 and 66, and the second has one glyph with handle 68.
        handles[i] = map[i].second;
    }
    return set;
}

VOID WINAPI EngFreeGlyphSet(FD_GLYPHSET* glyph_set) {
    // Runs and handles share the set's allocation, so one free releases everything.
    if (glyph_set != nullptr) GlobalFree(glyph_set);
}

ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) {
    return brush == nullptr ? 0xFFFFFFFFu : brush->iSolidColor;
}

ULONG WINAPI CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG, ULONG, ULONG) {
    if (clip == nullptr) return 0xFFFFFFFFu;
    // The cast holds only for a CLIPOBJ that is the start of a ClipState. Rewinding `next` makes
    // CLIPOBJ_bEnum begin again; the requested type, order and limit are ignored.
    auto* state = reinterpret_cast<ClipState*>(clip);
    state->next = 0;
    return static_cast<ULONG>(state->rects.size());
}

BOOL WINAPI CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer) {
    if (clip == nullptr || buffer == nullptr || size < sizeof(ENUMRECTS)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    auto* state = reinterpret_cast<ClipState*>(clip);
    auto* out = reinterpret_cast<ENUMRECTS*>(buffer);
    // The size check above guarantees room for at least one rectangle. With a 4-byte count and
    // 16-byte RECTL, a 100-byte buffer takes six.
    const size_t room = (size - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    ULONG n = 0;
    while (n < room && state->next < state->rects.size()) out->arcl[n++] = state->rects[state->next++];
    out->c = n;
    // FALSE means nothing is left after this batch, not that the batch is empty. Eight rectangles
    // with room for six give six and TRUE, then two and FALSE, so callers must use `c` before
    // acting on the result.
    return state->next < state->rects.size() ? TRUE : FALSE;
}

VOID WINAPI PATHOBJ_vEnumStart(PATHOBJ* path) {
    // Glyph paths keep their own enumeration, so they must be picked out before the cast to
    // PathState.
    if (IsGlyphPath(path)) return GlyphPathEnumStart(path);
    if (path != nullptr) reinterpret_cast<PathState*>(path)->next = 0;
}

// One record per call: a run of lines or a batch of Bézier segments.
BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
    if (path == nullptr || data == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    if (IsGlyphPath(path)) return GlyphPathEnum(path, data);
    auto* state = reinterpret_cast<PathState*>(path);
    // The last record is also returned with FALSE, so the zeroed data, with its count of 0, is
    // what tells an exhausted or empty path from a final record.
    if (state->next >= state->records.size()) {
        *data = PATHDATA{};
        return FALSE;
    }
    auto& record = state->records[state->next++];
    data->flags = record.flags;
    data->count = static_cast<ULONG>(record.points.size());
    // The points are lent, not copied: they stay valid only while the path exists and its records
    // are unchanged.
    data->pptfx = record.points.data();
    return state->next < state->records.size() ? TRUE : FALSE;
}

// The first point seeds the box, so zero is not wrongly included; no points at all gives an
// all-zero box. Bézier control points count too, so the box encloses the curve but may be larger
// than it.
RECTFX kelv::platform::gfx::PathBounds(const std::vector<PathRecord>& records) {
    bool first = true;
    RECTFX b{};
    for (const auto& r : records) {
        for (const POINTFIX& p : r.points) {
            if (first) {
                b = RECTFX{p.x, p.y, p.x, p.y};
                first = false;
            }
            b.xLeft = std::min(b.xLeft, p.x);
            b.yTop = std::min(b.yTop, p.y);
            b.xRight = std::max(b.xRight, p.x);
            b.yBottom = std::max(b.yBottom, p.y);
        }
    }
    return b;
}

VOID WINAPI PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
    if (path == nullptr || bounds == nullptr) return;
    *bounds = PathBounds(reinterpret_cast<PathState*>(path)->records);
}

namespace {
// Guards `g_clip_paths`, which owns the paths made by CLIPOBJ_ppoGetPath, separately from the
// surface and palette lock.
std::mutex g_paths_lock;
std::unordered_map<PATHOBJ*, std::unique_ptr<PathState>> g_clip_paths;
}  // namespace

// A complex clip as a path: its own clip path, else one closed rectangle per visible
// rectangle. The path belongs to the caller until EngDeletePath.
PATHOBJ* WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
    if (clip == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto* state = reinterpret_cast<ClipState*>(clip);
    auto path = std::make_unique<PathState>();
    if (!state->path.empty()) {
        path->records = state->path;
    } else {
        for (const RECTL& r : state->rects) {
            PathRecord record;
            record.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
            // POINTFIX is 28.4 fixed point, so pixel 10 becomes 160. Four corners suffice because
            // the close flag supplies the edge back to the first.
            record.points = {{r.left * 16, r.top * 16},
                             {r.right * 16, r.top * 16},
                             {r.right * 16, r.bottom * 16},
                             {r.left * 16, r.bottom * 16}};
            path->records.push_back(std::move(record));
        }
    }
    PATHOBJ* handle = &path->obj;
    std::lock_guard<std::mutex> guard(g_paths_lock);
    g_clip_paths.emplace(handle, std::move(path));
    return handle;
}

// Only paths the engine handed out are freed; any other pointer is left alone.
VOID WINAPI EngDeletePath(PATHOBJ* path) {
    std::lock_guard<std::mutex> guard(g_paths_lock);
    g_clip_paths.erase(path);
}

// A missing transform is the identity. The answer is the simplest form that holds it.
ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out) {
    if (xform == nullptr) {
        if (out != nullptr) *out = XFORML{1, 0, 0, 1, 0, 0};
        return GX_IDENTITY;
    }
    const XFORML& m = reinterpret_cast<XformState*>(xform)->m;
    if (out != nullptr) *out = m;
    // The tests run from most general to least, so a scale that also moves, such as eM11 = 2 with
    // eDx = 5, reports GX_SCALE. GX_OFFSET therefore implies unit scale and no shear.
    if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
    if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
    if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
    return GX_IDENTITY;
}

ULONG WINAPI XFORMOBJ_iGetFloatObjXform(XFORMOBJ* xform, FLOATOBJ_XFORM* out) {
    // Unlike XFORMOBJ_iGetXform, which can be called for the kind alone, this needs an output.
    if (out == nullptr) return DDI_ERROR;
    if (xform == nullptr) {
        *out = FLOATOBJ_XFORM{1, 0, 0, 1, 0, 0};
        return GX_IDENTITY;
    }
    XFORML m{};
    const ULONG kind = XFORMOBJ_iGetXform(xform, &m);
    *out = FLOATOBJ_XFORM{m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy};
    return kind;
}

// Table translations index their table (an index past it gives 0); others pass the
// colour through, the device's palette being the BGR one of its pixels.
ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color) {
    if (xlate == nullptr) return color;
    if ((xlate->flXlate & XO_TABLE) != 0) {
        if (xlate->pulXlate == nullptr || color >= xlate->cEntries) return 0;
        return xlate->pulXlate[color];
    }
    return color;
}

PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size) {
    if (brush == nullptr || size == 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto* state = reinterpret_cast<BrushState*>(brush);
    try {
        // The brush's state owns this zero-filled buffer, so a later call for the same brush may
        // move it and invalidate the earlier pointer. The exception is caught here and turned into
        // a null result.
        state->realized.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return state->realized.data();
}

PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    if (brush == nullptr) return nullptr;
    // A realised brush is cached, so the callback is not run again while `pvRbrush` is set.
    if (brush->pvRbrush != nullptr) return brush->pvRbrush;
    auto* state = reinterpret_cast<BrushState*>(brush);
    if (state->realize == nullptr || state->target == nullptr) return nullptr;
    SURFOBJ* pattern = &state->pattern;  // hatch brushes get an empty one
    // The translation is refreshed before the callback sees it. An empty table leaves the XO_TABLE
    // flag off, which makes XLATEOBJ_iXlate pass colours through unchanged.
    state->xlate.cEntries = static_cast<ULONG>(state->xlate_table.size());
    state->xlate.pulXlate = state->xlate_table.empty() ? nullptr : state->xlate_table.data();
    state->xlate.flXlate = state->xlate_table.empty() ? 0 : XO_TABLE;
    if (!state->realize(brush, state->target, pattern, nullptr, &state->xlate, state->hatch)) return nullptr;
    // The result is whatever the callback obtained through BRUSHOBJ_pvAllocRbrush. If it failed,
    // or succeeded with nothing allocated, `pvRbrush` stays null and the next call tries again.
    brush->pvRbrush = state->realized.empty() ? nullptr : state->realized.data();
    return brush->pvRbrush;
}
