// The band list, its group rule, the sending of held bands, the band flush and the
// band store of a document.
#include "graphics/band_list.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "graphics/color_match.h"
#include "graphics/image_compression.h"
#include "graphics/image_output.h"
#include "graphics/path_render.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Held image bands wait in a doubly linked list until a flush sends them to the command layer in
// the order they were appended. HoldBandImage moves rows and clip into the list. FlushBands locks
// the rows, lets colour matching work on them through the callbacks from MakeColorBandList, then
// EmitHeldBands sends and removes bands from the front; a failed flush empties the list.
// DecideBandGroup keeps its state in the same list and tells whether an image joins the current
// group. CreateBandStore and DestroyBandStore handle the list and the store with its spool file as
// a pair.
std::atomic<RenderServiceFault> g_fault{RenderServiceFault::kNone};

// Clears the pointer and both counts, so a second call on the same record does nothing.
void FreeClip(BandClip* clip) {
    if (clip->path_block != nullptr) (void)GlobalFree(clip->path_block);
    clip->path_block = nullptr;
    clip->path_bytes = clip->path_records = 0;
}

// A non-null locked pointer means the band holds one lock on the rows, which is given back before
// the memory is freed.
void FreeRows(HeldBand* band) {
    if (band->rows == nullptr) return;
    if (band->locked != nullptr) (void)GlobalUnlock(band->rows);
    (void)GlobalFree(band->rows);
    band->rows = nullptr;
    band->locked = nullptr;
}

// The path of a complex clip, taken from the engine and kept serialized.
bool CopyClipPath(CLIPOBJ* clip, BandClip* out) {
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (path == nullptr) return false;
    // SerializePath reports success with 4. On any other result a block may already sit in the
    // output record, so HoldBandImage calls FreeClip on it after a failure.
    const int serialized = SerializePath(path, &out->path_block, &out->path_bytes, &out->path_records);
    // The path object from CLIPOBJ_ppoGetPath belongs to the caller and is deleted whether or not
    // serializing worked.
    EngDeletePath(path);
    return serialized == 4;
}

// The held bands as colour matching sees them; the rows stay locked during the flush.
struct FlushContext {
    Pdev* pdev;
    BandList* list;
};

// Walks from the front, so the cost grows with the index. An index past the end gives null, which
// BandOf turns into FALSE.
HeldBand* BandAt(BandList* list, DWORD index) {
    HeldBand* band = list->first;
    for (DWORD i = 0; band != nullptr && i < index; ++i) band = band->next;
    return band;
}

DWORD CountOf(void* context) { return static_cast<FlushContext*>(context)->list->count; }

BOOL BandOf(void* context, DWORD index, ColorBand* out) {
    HeldBand* band = BandAt(static_cast<FlushContext*>(context)->list, index);
    // The band must have been locked beforehand; FlushBands does that for the whole list before
    // colour matching asks for rows.
    if (band == nullptr || band->locked == nullptr) return FALSE;
    *out = ColorBand{band->locked, band->image.width, band->image.height};
    return TRUE;
}

// The count is also the index that the next appended band will get.
DWORD PositionOf(void* context) { return static_cast<FlushContext*>(context)->list->count; }

int GroupOf(void* context, Pdev* pdev, const void*, LONG width, LONG height, int bits, int operation, DWORD code,
            DWORD tag) {
    auto* c = static_cast<FlushContext*>(context);
    // The setting is read from the current devmode on each call, so a change between two images
    // takes effect at once.
    const bool join_any =
        settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, settings::kItemJoinAnyImage) == 1;
    return DecideBandGroup(c->list, join_any, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(bits), static_cast<uint8_t>(operation), code,
                           static_cast<uint16_t>(tag));
}

// Lets colour matching force out the held bands. FlushBands builds its own callback list on this
// thread, which rewrites the shared context with the same pdev.
int FlushOf(void* context, int keep) { return FlushBands(static_cast<FlushContext*>(context)->pdev, keep); }

}  // namespace

// The chosen fault makes CreateBandStore or CreateRotateBuffer fail on purpose. It stays set until
// another value is stored, and it is atomic because it is shared by all threads.
void SetRenderServiceFault(RenderServiceFault fault) { g_fault = fault; }

ColorBandList MakeColorBandList(Pdev* pdev) {
    // The returned callbacks point at this one context per thread. A later call on the same thread
    // redirects earlier lists too, so use a list before making one for another pdev, and do not
    // pass it to another thread.
    static thread_local FlushContext context;
    context = FlushContext{pdev, pdev != nullptr ? static_cast<BandList*>(pdev->band_store) : nullptr};
    return ColorBandList{&context, CountOf, BandOf, PositionOf, GroupOf, FlushOf};
}

// ---- the list ---------------------------------------------------------------------------------

int CreateBandList(BandList** out) {
    if (out == nullptr) return -2;
    *out = new (std::nothrow) BandList{};
    return *out == nullptr ? -2 : 0;
}

// Removes from the front until nothing is left, freeing rows and clip paths. The list itself and
// its group state stay in place, so it can be filled again.
void DiscardBands(BandList* list) {
    if (list == nullptr) return;
    while (list->first != nullptr) (void)RemoveBand(list, list->first, true, true);
}

void DestroyBandList(BandList** list) {
    if (list == nullptr || *list == nullptr) return;
    DiscardBands(*list);
    delete *list;
    *list = nullptr;
}

// The new band goes to the end with no rows and no clip. The list owns it, and RemoveBand is what
// deletes it.
HeldBand* AppendBand(BandList* list) {
    if (list == nullptr) return nullptr;
    auto* band = new (std::nothrow) HeldBand{};
    if (band == nullptr) return nullptr;
    band->previous = list->last;
    if (list->last != nullptr) list->last->next = band;
    list->last = band;
    if (list->first == nullptr) list->first = band;
    ++list->count;
    return band;
}

int RemoveBand(BandList* list, HeldBand* band, bool free_rows, bool free_clip) {
    // Just the two ends can be removed; a band in the middle is refused with -1 and stays
    // untouched.
    if (list == nullptr || band == nullptr || (band != list->first && band != list->last)) return -1;
    // Both ends are moved before the neighbours are relinked. For a single band next and previous
    // are null, so first and last both become null and the list is empty.
    if (band == list->first) list->first = band->next;
    if (band == list->last) list->last = band->previous;
    if (band->next != nullptr) band->next->previous = band->previous;
    if (band->previous != nullptr) band->previous->next = band->next;
    --list->count;
    // Pass false for the rows when the caller still owns the handle, as HoldBandImage does when it
    // backs out.
    if (free_rows) FreeRows(band);
    if (free_clip) FreeClip(&band->clip);
    delete band;
    return 0;
}

// Any nonzero value of first picks the front, zero the back. An empty list returns 1 with a null
// output, which differs from the -1 for bad arguments.
int GetBandEnd(const BandList* list, int first, HeldBand** out) {
    if (list == nullptr || out == nullptr) return -1;
    *out = first ? list->first : list->last;
    return *out == nullptr ? 1 : 0;
}

// At the last band the result is 1 and the output null, so a loop can end on any nonzero result.
int GetNextBand(const BandList* list, const HeldBand* band, HeldBand** out) {
    if (list == nullptr || band == nullptr || out == nullptr) return -1;
    *out = band->next;
    return *out == nullptr ? 1 : 0;
}

// This is a plain struct copy: the path block in it is still the band's and goes away when the
// band is removed with its clip.
int GetBandClip(const HeldBand* band, BandClip* out) {
    if (band == nullptr || out == nullptr) return -1;
    *out = band->clip;
    return 0;
}

int SetBandClip(HeldBand* band, const BandClip& clip) {
    if (band == nullptr) return -1;
    // The path block now belongs to the band. A block the band held before is not freed here, so
    // this suits a freshly appended band.
    band->clip = clip;
    return 0;
}

int GetBandImage(const HeldBand* band, device::ImageRecord* out) {
    if (band == nullptr || out == nullptr) return -1;
    *out = band->image;
    return 0;
}

int SetBandImage(HeldBand* band, const device::ImageRecord& image) {
    if (band == nullptr) return -1;
    band->image = image;
    return 0;
}

int LockBandData(HeldBand* band, uint8_t** out, HGLOBAL* handle) {
    if (band == nullptr || out == nullptr || band->rows == nullptr) return -1;
    // Repeated calls reuse the first lock. The lock count stays at one, which matches the single
    // unlock in FreeRows and SetBandData.
    if (band->locked == nullptr) band->locked = static_cast<uint8_t*>(GlobalLock(band->rows));
    if (band->locked == nullptr) return -1;
    *out = band->locked;
    if (handle != nullptr) *handle = band->rows;
    return 0;
}

int SetBandData(HeldBand* band, uint8_t* pointer, HGLOBAL handle) {
    if (band == nullptr || handle == nullptr) return -1;
    // A band keeps the handle it has; another one is refused, since taking it would lose the old
    // rows.
    if (band->rows != nullptr && band->rows != handle) return -1;
    // A non-null pointer means the caller has the new handle locked. That lock ends here, and
    // after the call the band counts as unlocked until LockBandData runs.
    if (band->rows == nullptr && pointer != nullptr) (void)GlobalUnlock(handle);
    if (band->rows == handle && band->locked != nullptr) (void)GlobalUnlock(handle);
    band->rows = handle;
    band->locked = nullptr;
    return 0;
}

// On success the rows and the handle belong to the band and the caller's two variables are nulled.
// On failure they are left as they were, and the caller must still free them. Bad input gives -1,
// lack of memory -2.
int HoldBandImage(BandList* list, CLIPOBJ* clip, const RECTL& destination, const device::ImageRecord& image,
                  uint8_t** rows, HGLOBAL* handle) {
    if (list == nullptr || clip == nullptr || rows == nullptr || handle == nullptr || *handle == nullptr) return -1;
    BandClip record{};
    record.destination = destination;
    // The clip object is copied by value because the engine's own object need not outlive the
    // drawing call, while the band is sent later.
    record.clip = *clip;
    // A complex clip also needs its path saved; trivial and rectangular clips are fully described
    // by the copied object. Other complexity values are refused.
    if (clip->iDComplexity == DC_COMPLEX) {
        if (!CopyClipPath(clip, &record)) {
            FreeClip(&record);
            return -1;
        }
    } else if (clip->iDComplexity != DC_TRIVIAL && clip->iDComplexity != DC_RECT) {
        return -1;
    }
    HeldBand* band = AppendBand(list);
    if (band == nullptr) {
        FreeClip(&record);
        return -2;
    }
    // SetBandData comes last because it releases the caller's lock. If an earlier step fails, the
    // rows are still locked as the caller left them.
    if (SetBandClip(band, record) != 0 || SetBandImage(band, image) != 0 || SetBandData(band, *rows, *handle) != 0) {
        (void)RemoveBand(list, band, false, true);
        return -1;
    }
    *rows = nullptr;
    *handle = nullptr;
    return 0;
}

// Keeps the size that the group shares, where a zero group width or height means that side may
// vary. Start with 100x50: 100x20 has the same width, so the height is freed and it joins; 100x70
// then joins on width alone. Next 80x50 misses the width but matches the first height, so the
// group size becomes 80x50 and it joins. A 30x30 image matches nothing and starts a new group.
int DecideBandGroup(BandList* list, bool join_any, uint32_t width, uint32_t height, uint32_t bits, uint8_t operation,
                    uint32_t code, uint16_t tag) {
    if (list == nullptr) return -1;
    BandGroupState& s = list->group;
    // Grouping is limited to plain source copies in 16, 24 or 32 bits. Anything else clears the
    // state, so the images before and after it are not joined across it.
    if ((bits != 16 && bits != 24 && bits != 32) || operation != 2 || code != 0xCC) {
        s = BandGroupState{};
        return kGroupNone;
    }
    // A change of tag or depth starts a group before sizes are looked at, so even the join-any
    // setting does not mix these.
    if (s.source_tag != tag || s.bits_per_pixel != bits) {
        s = BandGroupState{tag, static_cast<uint16_t>(bits), width, height, width, height};
        return kGroupNew;
    }
    if (join_any) return kGroupJoin;
    const bool w_fixed = s.group_width != 0, h_fixed = s.group_height != 0;
    const bool same_w = width == s.group_width, same_h = height == s.group_height;
    if (w_fixed && h_fixed) {
        if (same_w && same_h) return kGroupJoin;
        if (same_w) {
            s.group_height = 0;
            return kGroupJoin;
        }
        if (same_h) {
            s.group_width = 0;
            return kGroupJoin;
        }
        s = BandGroupState{tag, static_cast<uint16_t>(bits), width, height, width, height};
        return kGroupNew;
    }
    if (w_fixed && same_w) return kGroupJoin;
    if (h_fixed && same_h) return kGroupJoin;
    // Neither fixed side matched, so the first image of the group gets a second say. Its size
    // stays as recorded, while this image's size becomes the group size with both sides fixed
    // again.
    if (width == s.first_width || height == s.first_height) {
        s.group_width = width;
        s.group_height = height;
        return kGroupJoin;
    }
    s = BandGroupState{tag, static_cast<uint16_t>(bits), width, height, width, height};
    return kGroupNew;
}

// ---- sending and flushing ---------------------------------------------------------------------

int EmitHeldBands(Pdev* pdev) {
    auto* list = static_cast<BandList*>(pdev->band_store);
    auto* store = static_cast<BandStore*>(pdev->band_state);
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    if (list == nullptr) return 1;
    // Once set, later bands skip rotation and compression but are still written, and the final
    // result is 0.
    bool marked = false;
    while (list->first != nullptr) {
        HeldBand* band = list->first;
        BandClip clip{};
        device::ImageRecord image{};
        uint8_t* rows = nullptr;
        if (GetBandClip(band, &clip) != 0 || GetBandImage(band, &image) != 0 || LockBandData(band, &rows, nullptr) != 0)
            return 0;
        // Held bands go out as source copies, the one operation that DecideBandGroup accepts for a
        // group.
        if (device::SetRasterOp(layer, 2, 0xCC) != 0) return 0;
        // ApplyClip gets a local copy of the clip object, and the serialized path just for a
        // complex clip. The path block is borrowed from the band, so the band must outlive this
        // call.
        CLIPOBJ saved = clip.clip;
        const StoredClipPath stored{clip.path_block, clip.path_bytes, clip.path_records};
        if (ApplyClip(pdev, &saved, nullptr, &clip.destination,
                      saved.iDComplexity == DC_COMPLEX ? &stored : nullptr) != 1)
            return 0;
        const uint32_t bits = image.colour_format == kFormatRgb ? 24 : image.method[1];
        if (!marked && pdev->doc_page.image_rotation && image.width > 64 && image.height > 64) {
            uint8_t* turned = nullptr;
            // Rows are packed to whole bytes without further padding: 100 pixels at 24 bits take
            // 300 bytes, 65 pixels at 1 bit take 9.
            const uint64_t row_bytes = (uint64_t{bits} * image.width + 7) / 8;
            if (RotateImage(static_cast<RotateBuffer*>(pdev->rotate_buffer), image.width, image.height, row_bytes,
                            bits, rows, 1, &turned) == 0) {
                const float* m = image.placement + 2;
                // Both scales are read out first because the memcpy below overwrites the matrix
                // they come from.
                const float a = m[0], d = m[3];
                // The shift uses the height before the swap. With 200 rows and a scale of 2 the
                // origin moves by 100.
                image.placement[1] += static_cast<float>(image.height) / d;
                const float turned_matrix[6] = {0, a, -d, 0, 0, 0};
                std::memcpy(image.placement + 2, turned_matrix, sizeof(turned_matrix));
                std::swap(image.width, image.height);
                // From here on the turned rows are the ones compressed and written; the band's own
                // rows are still freed by RemoveBand.
                rows = turned;
            }
        }
        if (!marked) {
            uint8_t kind = 0;
            uint32_t code = 0;
            if (device::GetCachedRasterOp(layer, &kind, &code) != 0) {
                marked = true;
            } else {
                CompressionRequest r{};
                r.image_present = image.source_flag == 2 ? 1 : 0;
                r.bits_per_pixel = static_cast<uint8_t>(bits);
                r.width = image.width;
                r.height = image.height;
                // Method, colour format and data length are passed by address into the local image
                // record, so changes made during compression are what EmitImage and WriteRawData
                // use below.
                r.method = &image.method[2];
                r.method_asked = store != nullptr ? store->compression : uint8_t{kMethodNone};
                r.colour_format = &image.colour_format;
                r.data_length = &image.data_length;
                r.band_store = store != nullptr ? &store->spool : nullptr;
                r.rop_kind = kind;
                r.rop_code = code;
                r.palette = image.palette.bytes;
                r.palette_entry_kind = image.palette_form;
                r.palette_entries = image.palette.entries;
                r.palette_length = image.palette.byte_length;
                r.binding = static_cast<CompressionLibBinding*>(pdev->compression[0]);
                if (CompressImage(&r, rows) == kCompressFailed) marked = true;
            }
        }
        // The image record goes first and its data directly after it, with the length as it stands
        // after compression.
        if (device::EmitImage(layer, image) != 0 || device::WriteRawData(layer, rows, image.data_length) != 0) return 0;
        (void)RemoveBand(list, band, true, true);
    }
    return marked ? 0 : 1;
}

// Returns 0 when the bands were sent or none were held, and -1 for an invalid pdev or a failed
// flush. The keep value is handed on to colour conversion.
int FlushBands(Pdev* pdev, int keep) {
    if (!IsValidPdev(pdev)) return -1;
    auto* list = static_cast<BandList*>(pdev->band_store);
    if (list == nullptr || list->count == 0) return 0;
    bool ok = true;
    // Rows are locked for the whole list up front, since colour matching may ask for any band by
    // index.
    for (HeldBand* band = list->first; band != nullptr && ok; band = band->next) {
        uint8_t* rows = nullptr;
        ok = LockBandData(band, &rows, nullptr) == 0;
    }
    if (ok) {
        ColorBandList bands = MakeColorBandList(pdev);
        auto* match = static_cast<ColorMatchState*>(pdev->color_match);
        // Without a colour match state the rows go out unconverted.
        ok = match == nullptr || ConvertHeldBands(match, &bands, keep) == 0;
    }
    if (ok) ok = EmitHeldBands(pdev) == 1;
    if (!ok) {
        settings::TracePrint(u"FlushBands: the held image bands could not be sent and are dropped\n");
        // Dropping everything keeps a band that cannot be sent from failing each later flush as
        // well.
        DiscardBands(list);
        return -1;
    }
    return 0;
}

// ---- the band store ---------------------------------------------------------------------------

int CreateBandStore(void** band_state, void** band_list, int compression_type, HMODULE resource) {
    if (band_state == nullptr || band_list == nullptr) return -1;
    *band_state = *band_list = nullptr;
    if (g_fault.load() == RenderServiceFault::kBandStore) return -1;
    if (g_fault.load() == RenderServiceFault::kBandStoreMemory) return -2;
    auto* store = new (std::nothrow) BandStore{};
    BandList* list = nullptr;
    // The list is created after the store is known to exist, so when the store is missing there is
    // no list to clean up.
    if (store == nullptr || CreateBandList(&list) != 0) {
        delete store;
        return -2;
    }
    if (device::ResetSpoolFile(&store->spool, 0, resource) != 0) {
        delete store;
        DestroyBandList(&list);
        return -1;
    }
    // Type 1 selects the row coder, 2 JPEG and any other value no compression; EmitHeldBands later
    // passes this on as the method asked for.
    store->compression = compression_type == 1 ? kMethodRowCoder : compression_type == 2 ? kMethodJpeg : kMethodNone;
    *band_state = store;
    *band_list = list;
    return 0;
}

int DestroyBandStore(void** band_state, void** band_list) {
    if (band_state == nullptr || band_list == nullptr) return -1;
    auto* store = static_cast<BandStore*>(*band_state);
    if (store != nullptr) {
        // The spool file is part of the store, so an open one has to be deleted before the store
        // is.
        if (device::IsSpoolFileOpen(&store->spool) == 1) (void)device::DeleteSpoolFile(&store->spool);
        delete store;
    }
    auto* list = static_cast<BandList*>(*band_list);
    DestroyBandList(&list);
    *band_state = *band_list = nullptr;
    return 0;
}

}  // namespace kelv::graphics

namespace kelv::graphics {

RotateBuffer* CreateRotateBuffer() {
    if (g_fault.load() == RenderServiceFault::kRotateBuffer) return nullptr;
    return new (std::nothrow) RotateBuffer{0, nullptr};
}

int FreeRotateBuffer(RotateBuffer* buffer) {
    if (buffer == nullptr) return 0;
    // A capacity without data is reported as 1, but the buffer is released all the same.
    const int result = buffer->capacity != 0 && buffer->data == nullptr ? 1 : 0;
    if (buffer->data != nullptr) (void)GlobalFree(buffer->data);
    delete buffer;
    return result;
}

}  // namespace kelv::graphics
