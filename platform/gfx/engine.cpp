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

struct Tables {
    std::mutex lock;
    std::unordered_map<void*, std::unique_ptr<SurfaceState>> surfaces;
    std::unordered_map<void*, std::unique_ptr<PaletteState>> palettes;
};

Tables& Engine() {
    static Tables tables;
    return tables;
}

}  // namespace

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
    if (t.surfaces.erase(surface) == 0) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    return TRUE;
}

SURFOBJ* WINAPI EngLockSurface(HSURF surface) {
    return FindSurface(surface);
}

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
    if (mode == PAL_INDEXED && count > 0 && colors == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto state = std::make_unique<PaletteState>();
    state->mode = mode;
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
    if (count <= 0 || first < 0 || first + count > 256) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    std::vector<std::pair<WCHAR, ULONG>> map;
    for (INT i = 0; i < count; ++i) {
        const char byte = static_cast<char>(first + i);
        WCHAR wide = 0;
        if (MultiByteToWideChar(static_cast<UINT>(code_page), 0, &byte, 1, &wide, 1) != 1) continue;
        map.emplace_back(wide, static_cast<ULONG>(first + i));
    }
    std::sort(map.begin(), map.end());
    map.erase(std::unique(map.begin(), map.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              map.end());
    ULONG runs = 0;
    for (size_t i = 0; i < map.size(); ++i)
        if (i == 0 || map[i].first != map[i - 1].first + 1) ++runs;
    if (runs == 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN);
    const size_t size = head + map.size() * sizeof(ULONG);
    auto* set = static_cast<FD_GLYPHSET*>(GlobalAlloc(GPTR, size));
    if (set == nullptr) return nullptr;
    auto* handles = reinterpret_cast<ULONG*>(reinterpret_cast<BYTE*>(set) + head);
    set->cjThis = static_cast<ULONG>(size);
    set->cGlyphsSupported = static_cast<ULONG>(map.size());
    set->cRuns = runs;
    WCRUN* run = set->awcrun - 1;
    for (size_t i = 0; i < map.size(); ++i) {
        if (i == 0 || map[i].first != map[i - 1].first + 1) {
            ++run;
            run->wcLow = map[i].first;
            run->phg = handles + i;
        }
        ++run->cGlyphs;
        handles[i] = map[i].second;
    }
    return set;
}

VOID WINAPI EngFreeGlyphSet(FD_GLYPHSET* glyph_set) {
    if (glyph_set != nullptr) GlobalFree(glyph_set);
}

ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) {
    return brush == nullptr ? 0xFFFFFFFFu : brush->iSolidColor;
}

ULONG WINAPI CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG, ULONG, ULONG) {
    if (clip == nullptr) return 0xFFFFFFFFu;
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
    const size_t room = (size - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    ULONG n = 0;
    while (n < room && state->next < state->rects.size()) out->arcl[n++] = state->rects[state->next++];
    out->c = n;
    return state->next < state->rects.size() ? TRUE : FALSE;
}

VOID WINAPI PATHOBJ_vEnumStart(PATHOBJ* path) {
    if (IsGlyphPath(path)) return GlyphPathEnumStart(path);
    if (path != nullptr) reinterpret_cast<PathState*>(path)->next = 0;
}

BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
    if (path == nullptr || data == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    if (IsGlyphPath(path)) return GlyphPathEnum(path, data);
    auto* state = reinterpret_cast<PathState*>(path);
    if (state->next >= state->figures.size()) {
        *data = PATHDATA{};
        return FALSE;
    }
    auto& figure = state->figures[state->next++];
    data->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
    data->count = static_cast<ULONG>(figure.size());
    data->pptfx = figure.data();
    return state->next < state->figures.size() ? TRUE : FALSE;
}
