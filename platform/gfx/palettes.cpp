// Palettes: logical palettes selected into DCs and realised into a system palette of
// 256 entries kept as a palette display keeps it (the 20 static colours at both ends),
// so realisations count and announce their changes; the pixels themselves stay at 32
// bits, where PALETTEINDEX takes the logical palette's entry and PALETTERGB its colour.
#include <algorithm>
#include <cstring>

#include "gdi_table.h"
#include "win/kernel.h"

namespace kelv::platform::gfx {
namespace {

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr size_t kSystemSize = 256;
constexpr size_t kStaticHalf = 10;

struct SystemPalette {
    PALETTEENTRY entries[kSystemSize]{};
    bool used[kSystemSize]{};  // taken by the foreground palette
    bool ready = false;
};

SystemPalette& System() {
    static SystemPalette system;
    if (!system.ready) {
        system.ready = true;
        Object* stock = Find(Stock(DEFAULT_PALETTE), Kind::kPalette);
        for (size_t i = 0; i < kStaticHalf; ++i) {
            system.entries[i] = stock->entries[i];
            system.entries[kSystemSize - kStaticHalf + i] = stock->entries[kStaticHalf + i];
        }
    }
    return system;
}

bool IsStatic(size_t index) {
    return index < kStaticHalf || index >= kSystemSize - kStaticHalf;
}

bool SameColor(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

}  // namespace
}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

extern "C" {

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kPalette);
    object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    std::lock_guard guard(Objects().lock);
    return static_cast<HPALETTE>(Add(std::move(object)));
}

HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL force_background) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr || Find(palette, Kind::kPalette) == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    HPALETTE previous = object->dc.palette != nullptr ? object->dc.palette : static_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
    object->dc.palette = palette == Stock(DEFAULT_PALETTE) ? nullptr : palette;
    object->dc.palette_background = force_background != FALSE;
    return previous;
}

// Foreground (a DC of the active window or the screen, not forced to the background):
// the palette takes the system palette's free entries (those of an earlier foreground
// palette are given up first); an entry whose colour is already there collapses onto it
// unless it is PC_NOCOLLAPSE or PC_RESERVED; PC_EXPLICIT entries name a system entry.
// Background (other windows' DCs and memory DCs): the entries map onto what is there.
// The answer is the number of system entries that changed; a change is announced.
UINT WINAPI RealizePalette(HDC dc) {
    UINT changed = 0;
    const int foreground = DcForeground(dc);  // asked outside the lock: the windowing answers
    {
        std::lock_guard guard(Objects().lock);
        Object* object = Find(dc, Kind::kDc);
        if (object == nullptr) {
            SetLastError(kErrorInvalidHandle);
            return GDI_ERROR;
        }
        Object* palette = Find(object->dc.palette, Kind::kPalette);
        if (palette == nullptr || object->dc.palette_background || foreground != 1) return 0;
        SystemPalette& system = System();
        PALETTEENTRY before[kSystemSize];
        std::memcpy(before, system.entries, sizeof before);
        std::fill(std::begin(system.used), std::end(system.used), false);
        size_t next = kStaticHalf;
        for (const PALETTEENTRY& e : palette->entries) {
            if (e.peFlags & PC_EXPLICIT) continue;
            if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED))) {
                bool found = false;
                for (size_t i = 0; i < kSystemSize && !found; ++i)
                    found = (IsStatic(i) || system.used[i]) && SameColor(system.entries[i], e);
                if (found) continue;
            }
            while (next < kSystemSize - kStaticHalf && system.used[next]) ++next;
            if (next >= kSystemSize - kStaticHalf) break;  // full: the rest maps to the nearest
            system.entries[next] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
            system.used[next] = true;
        }
        for (size_t i = 0; i < kSystemSize; ++i)
            if (!SameColor(before[i], system.entries[i])) ++changed;
    }
    if (changed > 0) NotifyPaletteChanged(dc);
    return changed;
}

UINT WINAPI GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(handle, Kind::kPalette);
    if (object == nullptr) return 0;
    const auto size = static_cast<UINT>(object->entries.size());
    if (entries == nullptr) return size;
    if (start >= size) return 0;
    const UINT n = count < size - start ? count : size - start;
    std::memcpy(entries, object->entries.data() + start, n * sizeof(PALETTEENTRY));
    return n;
}

UINT WINAPI SetPaletteEntries(HPALETTE handle, UINT start, UINT count, const PALETTEENTRY* entries) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(handle, Kind::kPalette);
    if (object == nullptr || object->stock || entries == nullptr) return 0;
    const auto size = static_cast<UINT>(object->entries.size());
    if (start >= size) return 0;
    const UINT n = count < size - start ? count : size - start;
    std::memcpy(object->entries.data() + start, entries, n * sizeof(PALETTEENTRY));
    return n;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE handle, COLORREF color) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(handle, Kind::kPalette);
    if (object == nullptr) return CLR_INVALID;
    UINT best = 0;
    long best_distance = -1;
    for (size_t i = 0; i < object->entries.size(); ++i) {
        const PALETTEENTRY& e = object->entries[i];
        const long dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color), db = e.peBlue - GetBValue(color);
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) best = static_cast<UINT>(i), best_distance = distance;
    }
    return best;
}

COLORREF WINAPI GetNearestColor(HDC dc, COLORREF color) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) return CLR_INVALID;
    return ResolveColor(*object, color);
}

UINT WINAPI GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard guard(Objects().lock);
    if (Find(dc, Kind::kDc) == nullptr) return 0;
    if (entries == nullptr) return kSystemSize;
    if (start >= kSystemSize) return 0;
    const UINT n = std::min<UINT>(count, kSystemSize - start);
    std::memcpy(entries, System().entries + start, n * sizeof(PALETTEENTRY));
    return n;
}

}  // extern "C"
