// The clip cache: what the printer's clip is, per physical device, so that drawing
// under an unchanged clip sends nothing. The printer intersects every new clip with
// the one in force, so a narrower rectangle goes on top of a wider one while anything
// else needs 'AR' first.
#include <algorithm>
#include <cstring>

#include "device/jobs/drawing_services.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "graphics/path_render.h"

namespace kelv::graphics {
namespace {

// Comparison results.
constexpr int kCompareFailed = 0;
constexpr int kCompareSame = 1;
constexpr int kCompareChanged = 2;
// The path could not be kept, so the cache holds no block and the caller has to send from its own
// source.
constexpr int kCompareNotCached = 3;

// Blocks are allocated and freed through this same choice, so `pdev->heap` must not change while
// the cache or its path block is alive.
HANDLE HeapOf(Pdev* pdev) {
    return pdev->heap != nullptr ? pdev->heap : GetProcessHeap();
}

// Zeroed memory matters for a new ClipCache: its block starts null and its counts zero, which
// `Forget` and the comparisons rely on.
uint8_t* Allocate(Pdev* pdev, uint32_t bytes) {
    return static_cast<uint8_t*>(HeapAlloc(HeapOf(pdev), HEAP_ZERO_MEMORY, bytes));
}

// Drops the kept path only. `state` and `rect` stay as they are, so callers set those themselves
// when the printer's clip changes.
void Forget(Pdev* pdev, ClipCache* cache) {
    if (cache->block != nullptr) HeapFree(HeapOf(pdev), 0, cache->block);
    cache->block = nullptr;
    cache->bytes = cache->records = 0;
}

// Orders the edges, which `Inside` depends on: left 100, top 20, right 10, bottom 80 becomes 10,
// 20, 100, 80.
RECTL Normalised(RECTL r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool SameRect(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Shared edges count as inside, so a rectangle lies inside itself.
bool Inside(const RECTL& inner, const RECTL& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

int CompareStored(Pdev* pdev, ClipCache* cache, const StoredClipPath& stored) {
    // The kept block outlives a change to a rectangle or to no clip, so equal bytes prove nothing
    // unless a path is the clip in force.
    if (cache->state == kClipPath &&
        SameSerializedPath(cache->block, cache->bytes, cache->records, stored.block, stored.bytes, stored.records))
        return kCompareSame;
    // The old block is freed before the new one is copied, so `stored.block` must not point into
    // the cache.
    Forget(pdev, cache);
    uint8_t* block = stored.bytes != 0 ? Allocate(pdev, stored.bytes) : nullptr;
    if (block == nullptr) return kCompareNotCached;
    std::memcpy(block, stored.block, stored.bytes);
    cache->block = block;
    cache->bytes = stored.bytes;
    cache->records = stored.records;
    return kCompareChanged;
}

int ComparePath(Pdev* pdev, ClipCache* cache, PATHOBJ* path) {
    uint32_t bytes = 0, records = 0;
    // Measuring comes first because the fill needs a buffer of the exact size. A path of zero
    // bytes counts as a failure and leaves the cache untouched.
    if (MeasurePath(path, &bytes, &records) != 1 || bytes == 0) return kCompareFailed;
    if (cache->state == kClipPath && cache->bytes == bytes && cache->records == records &&
        cache->block != nullptr) {
        // With equal sizes the new path goes to a scratch buffer, since the kept block must
        // survive until the two are compared. If they differ, it is overwritten in place and the
        // sizes stay valid.
        uint8_t* scratch = Allocate(pdev, bytes);
        if (scratch == nullptr) {
            Forget(pdev, cache);
            return kCompareNotCached;
        }
        int result = kCompareFailed;
        if (FillSerializedPath(path, scratch, bytes, records) == 1) {
            if (SameSerializedPath(cache->block, bytes, records, scratch, bytes, records)) {
                result = kCompareSame;
            } else {
                std::memcpy(cache->block, scratch, bytes);
                result = kCompareChanged;
            }
        }
        HeapFree(HeapOf(pdev), 0, scratch);
        return result;
    }
    Forget(pdev, cache);
    uint8_t* block = Allocate(pdev, bytes);
    if (block == nullptr) return kCompareNotCached;
    if (FillSerializedPath(path, block, bytes, records) != 1) {
        HeapFree(HeapOf(pdev), 0, block);
        return kCompareFailed;
    }
    // The block joins the cache only once it is completely filled, so a failed fill never leaves a
    // partial path to compare with.
    cache->block = block;
    cache->bytes = bytes;
    cache->records = records;
    return kCompareChanged;
}

// `sent` is the outcome of emitting the path, which the caller's argument has already done; the
// operation and the clip command follow only if that worked. Device calls report success as 0, the
// emitters as 1.
bool SendClipPath(device::CommandLayer* layer, bool sent) {
    return sent && device::SetPaintOperation(layer, 2) == 0 && device::ClipToPath(layer) == 0;
}

// Takes the path from `stored` first, then `clip_path`, then the clip object. Returns 1 when the
// path is in force, including when nothing had to be sent, and 0 otherwise.
int ApplyComplexClip(Pdev* pdev, ClipCache* cache, CLIPOBJ* clip, PATHOBJ* clip_path,
                     const StoredClipPath* stored) {
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    // A stored clip without its block names no region: refused rather than guessed.
    if (stored != nullptr && (stored->block == nullptr || stored->bytes == 0)) return 0;
    PATHOBJ* path = nullptr;
    bool taken = false;
    if (stored == nullptr) {
        path = clip_path;
        if (path == nullptr && clip != nullptr) {
            path = CLIPOBJ_ppoGetPath(clip);
            taken = path != nullptr;
        }
        if (path == nullptr) return 0;
    }
    const int compared = stored != nullptr ? CompareStored(pdev, cache, *stored) : ComparePath(pdev, cache, path);
    // Cases leave by `break` rather than `return`, so a path obtained above still reaches its
    // deletion at the end.
    int result = 0;
    switch (compared) {
        case kCompareSame:
            result = 1;
            break;
        case kCompareChanged:
            if (cache->state != kClipNone) {
                if (device::ResetClip(layer) != 0) break;
                // Recorded before the path is sent: if sending fails, the state is not kClipPath
                // and the next identical path is sent again instead of matching.
                cache->state = kClipNone;
            }
            if (!SendClipPath(layer, EmitSerializedPath(layer, cache->block, cache->bytes, cache->records) == 1))
                break;
            cache->state = kClipPath;
            result = 1;
            break;
        case kCompareNotCached: {
            if (cache->state != kClipNone) (void)device::ResetClip(layer);
            cache->state = kClipNone;
            const bool sent = stored != nullptr
                                  ? EmitSerializedPath(layer, stored->block, stored->bytes, stored->records) == 1
                                  : EmitPath(layer, path) == 1;
            if (!SendClipPath(layer, sent)) break;
            // The state now says path while the block is null. `ComparePath` checks for that, so
            // the next path it is given is sent again.
            cache->state = kClipPath;
            result = 1;
            break;
        }
        default:
            break;
    }
    // Only a path this call obtained from the clip object is ours to delete.
    if (taken) EngDeletePath(path);
    return result;
}

}  // namespace

// Creates the cache on first use. Null means no device or no memory.
ClipCache* GetClipCache(Pdev* pdev) {
    if (pdev == nullptr) return nullptr;
    if (pdev->clip_cache == nullptr) {
        auto* cache = reinterpret_cast<ClipCache*>(Allocate(pdev, sizeof(ClipCache)));
        if (cache == nullptr) return nullptr;
        cache->state = kClipUnsent;
        pdev->clip_cache = cache;
    }
    return static_cast<ClipCache*>(pdev->clip_cache);
}

// Needs the device's heap to exist still. Clearing the pointer makes a second call do nothing and
// lets `GetClipCache` start afresh.
void FreeClipCache(Pdev* pdev) {
    if (pdev == nullptr || pdev->clip_cache == nullptr) return;
    auto* cache = static_cast<ClipCache*>(pdev->clip_cache);
    Forget(pdev, cache);
    HeapFree(HeapOf(pdev), 0, cache);
    pdev->clip_cache = nullptr;
}

// Sends nothing itself; the unsent state makes the next `ApplyClip` reset the printer's clip
// before relying on it.
void ResetClipCache(Pdev* pdev) {
    ClipCache* cache = GetClipCache(pdev);
    if (cache == nullptr) return;
    Forget(pdev, cache);
    cache->state = kClipUnsent;
    cache->rect = RECTL{};
}

// Without a supplied path, a complex clip gets its path from the clip object.
int SetClipRegion(Pdev* pdev, CLIPOBJ* clip, const RECTL* bounds) {
    return ApplyClip(pdev, clip, nullptr, bounds, nullptr);
}

int ApplyClip(Pdev* pdev, CLIPOBJ* clip, PATHOBJ* clip_path, const RECTL* bounds, const StoredClipPath* stored) {
    ClipCache* cache = GetClipCache(pdev);
    if (cache == nullptr || pdev->command_layer == nullptr) return 0;
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    // The printer's clip is unknown here, so it is reset once to a known start, even when the call
    // turns out to need no clip.
    if (cache->state == kClipUnsent) {
        if (device::ResetClip(layer) != 0) return 0;
        cache->state = kClipNone;
    }
    const auto no_clip = [&] {
        if (cache->state != kClipNone) {
            if (device::ResetClip(layer) != 0) return 0;
            cache->state = kClipNone;
        }
        return 1;
    };
    if (clip == nullptr) return no_clip();
    switch (clip->iDComplexity) {
        case DC_TRIVIAL:
            if (cache->state != kClipNone) (void)device::ResetClip(layer);
            cache->state = kClipNone;
            return 1;
        case DC_RECT: {
            const RECTL r = Normalised(clip->rclBounds);
            // Drawing wholly within the rectangle would lose nothing to it: bounds 10,10 to 50,50
            // under a clip of 0,0 to 100,100 need no clip, and one in force is removed.
            if (bounds != nullptr && Inside(Normalised(*bounds), r)) return no_clip();
            if (cache->state == kClipRect && SameRect(r, cache->rect)) return 1;
            // With 0,0 to 200,200 in force, 50,50 to 100,100 is sent directly. For 0,0 to 300,100
            // the intersection would stop at 200, so a reset comes first.
            if (cache->state == kClipRect && Inside(r, cache->rect)) {
                // Narrower than the clip in force: the printer's intersection is enough.
            } else if (cache->state == kClipRect) {
                (void)device::ResetClip(layer);
                cache->state = kClipNone;
            } else if (cache->state != kClipNone) {
                // Only a path can be in force here, and `rect` does not describe it, so
                // containment cannot be tested.
                if (device::ResetClip(layer) != 0) return 0;
                cache->state = kClipNone;
            }
            if (device::SetClipRect(layer, r) != 0) return 0;
            // State and rectangle are recorded only after the printer accepted the command, as
            // later calls skip or narrow on their word.
            cache->state = kClipRect;
            cache->rect = r;
            return 1;
        }
        case DC_COMPLEX:
            return ApplyComplexClip(pdev, cache, clip, clip_path, stored);
        default:
            return 0;
    }
}

}  // namespace kelv::graphics
