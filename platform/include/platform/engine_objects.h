// The engine's objects of the stand-in as a drawing call hands them to a driver: each
// public record (PATHOBJ, CLIPOBJ, ...) is the first member of its state, so a record
// the driver hands back to an engine callback finds its state again. Tests and
// benchmarks build drawing calls from these directly.
#pragma once

#include <cstddef>
#include <vector>

#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

// One enumeration record of a path: a run of lines or of Bézier segments with its
// PD_* flags. A figure starts with a PD_BEGINSUBPATH record (its first point is the
// start point) and ends with a PD_ENDSUBPATH one.
struct PathRecord {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
};

struct ClipState {
    CLIPOBJ obj{};
    std::vector<RECTL> rects;  // the visible rectangles; empty for a trivial clip
    size_t next = 0;
    std::vector<PathRecord> path;  // a complex clip given as a path; else built from rects
};

struct PathState {
    PATHOBJ obj{};
    std::vector<PathRecord> records;
    size_t next = 0;
};

struct XformState {
    XFORMOBJ obj{};
    XFORML m{1, 0, 0, 1, 0, 0};
};

// A brush handed to the driver: a solid colour, or a hatch or pattern that the driver
// realises through DrvRealizeBrush on first use.
using RealizeBrushFn = BOOL(WINAPI*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
struct BrushState {
    BRUSHOBJ obj{};
    RealizeBrushFn realize = nullptr;
    SURFOBJ* target = nullptr;
    SURFOBJ pattern{};                 // the pattern's bits (hatch brushes: none)
    std::vector<BYTE> pattern_bits;
    XLATEOBJ xlate{};
    std::vector<ULONG> xlate_table;
    ULONG hatch = 0;                   // 0-5 hatch, 6 and above a pattern
    std::vector<BYTE> realized;        // BRUSHOBJ_pvAllocRbrush's block
};

// A surface of the engine: the SURFOBJ the driver sees and the device it belongs to.
struct SurfaceState {
    SURFOBJ obj{};
    FLONG hooks = 0;
};

}  // namespace kelv::platform::gfx
