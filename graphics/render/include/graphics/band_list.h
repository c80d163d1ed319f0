// The band list and band store of a document. Image strips that the outside colour
// library converts together are held here (rows in movable memory, unlocked while held)
// until their picture is complete, then converted as one group and sent; the band store
// is the document's scratch spool file for the compressors with its band compression
// method. Creation, destruction and the flush are declared on the device side
// (device/jobs/drawing_services.h), which calls them at document and page boundaries.
#pragma once

#include <cstdint>

#include "device/korva/korva_encoder.h"
#include "device/output/spool_file.h"
#include "win/winddi.h"
#include "win/windows.h"

namespace kelv::graphics {

struct Pdev;

// The document's scratch spool file and its band compression method (1, 4 or 8).
struct BandStore {
    device::SpoolFile spool;
    uint8_t compression;
};

// The state of the group rule.
struct BandGroupState {
    uint16_t source_tag;
    uint16_t bits_per_pixel;
    uint32_t group_width;  // 0: not fixed
    uint32_t group_height;
    uint32_t first_width;
    uint32_t first_height;
};

// A clip kept with a held band. A complex clip keeps its visible rectangles (the
// printer gets them back as one clip path).
struct BandClip {
    RECTL destination;
    CLIPOBJ clip;
    uint8_t* path_block;  // serialized clip path of a complex clip (GlobalAlloc), else null
    uint32_t path_bytes;
    uint32_t path_records;
};

struct HeldBand {
    HeldBand* next;
    BandClip clip;
    device::ImageRecord image;
    HGLOBAL rows;
    uint8_t* locked;
    HeldBand* previous;
};

struct BandList {
    BandGroupState group;
    uint32_t count;
    HeldBand* first;
    HeldBand* last;
};

[[nodiscard]] int CreateBandList(BandList** out);
void DestroyBandList(BandList** list);
void DiscardBands(BandList* list);
HeldBand* AppendBand(BandList* list);
// 0; -1 for a band other than the first or last.
int RemoveBand(BandList* list, HeldBand* band, bool free_rows, bool free_clip);
// 0, 1 for an empty list (at the end), -1 for bad arguments.
int GetBandEnd(const BandList* list, int first, HeldBand** out);
int GetNextBand(const BandList* list, const HeldBand* band, HeldBand** out);
int GetBandClip(const HeldBand* band, BandClip* out);
int SetBandClip(HeldBand* band, const BandClip& clip);
int GetBandImage(const HeldBand* band, device::ImageRecord* out);
int SetBandImage(HeldBand* band, const device::ImageRecord& image);
int LockBandData(HeldBand* band, uint8_t** out, HGLOBAL* handle);
int SetBandData(HeldBand* band, uint8_t* pointer, HGLOBAL handle);

// 0 held (the caller's rows pointer and handle are nulled); -2 no band could be added;
// -1 otherwise.
[[nodiscard]] int HoldBandImage(BandList* list, CLIPOBJ* clip, const RECTL& destination,
                                const device::ImageRecord& image, uint8_t** rows, HGLOBAL* handle);

inline constexpr int kGroupNew = 6;
inline constexpr int kGroupJoin = 7;
inline constexpr int kGroupNone = 8;
// kGroupNew, kGroupJoin or kGroupNone; -1 when the state is missing. `join_any` is
// settings item 1862 being 1.
[[nodiscard]] int DecideBandGroup(BandList* list, bool join_any, uint32_t width, uint32_t height,
                                  uint32_t bits_per_pixel, uint8_t operation, uint32_t code, uint16_t source_tag);

struct ColorBandList;
// The held bands of the Pdev's list as colour matching sees them (the rows must be
// locked while it reads them).
ColorBandList MakeColorBandList(Pdev* pdev);

// 1 when every band went through rotation and compression, else 0.
[[nodiscard]] int EmitHeldBands(Pdev* pdev);

}  // namespace kelv::graphics
