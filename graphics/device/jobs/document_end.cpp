// Document-end emission and replay: copies, reverse order and booklets from the page
// store. Each stored page is copied back with its records acted on by a mask; every
// record read back is checked against its payload length, and the state cache, turned
// off while stored bytes are copied, is restored on every path.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/output/spool_file.h"
#include "device/pages/page_color.h"
#include "device/pages/page_hook.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Stored bytes are copied in blocks this large: a photo page holds megabytes.
constexpr uint32_t kCopyBlock = 256 * 1024;
// Marks a page index as holding no page; a negative index counts as blank too. EmitBookletRange
// passes it as the partner of a page that has a side to itself.
constexpr int kBlank = 0x8000;
// The one negative result of BookletPagePosition that means an empty half. EmitBookletRange treats
// other negative results as errors.
constexpr int kNoPage = -100;

// The cast is unchecked, so command_layer has to point to a device::CommandLayer.
device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 78 56 34 12
// gives 0x12345678. The top byte is widened to unsigned first, because shifting it as an int could
// reach the sign bit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
float LeFloat(const uint8_t* p) {
    const uint32_t v = Le32(p);
    float f = 0;
    // Copying the bits keeps the stored float exactly; converting v would turn its bit pattern
    // into a number.
    std::memcpy(&f, &v, 4);
    return f;
}

// Keeps the state cache off for its lifetime and restores the setting it found.
class StateCacheOff {
  public:
    explicit StateCacheOff(Pdev* pdev) : layer_(Layer(pdev)), previous_(device::EnableStateCache(layer_, 0)) {}
    ~StateCacheOff() { (void)device::EnableStateCache(layer_, previous_); }
    StateCacheOff(const StateCacheOff&) = delete;
    StateCacheOff& operator=(const StateCacheOff&) = delete;

  private:
    // Must stay declared before previous_: members are initialised in declaration order, and the
    // initialiser of previous_ uses layer_.
    device::CommandLayer* layer_;
    uint32_t previous_;
};

// What colour merging needs from a page's stored record. The default class 1 is the one blank
// sides get, so an unread partner adds no colour.
struct StoredPage {
    LONG color_class = 1;
    PageColorSet colors{};
};

// Decodes the colour part of a page's stored record at fixed little-endian offsets: the set's
// header from 36, its slots from 48 in steps of four bytes, the class at 112. On a failed read,
// out is left unchanged.
int ReadStoredPage(Pdev* pdev, WORD index, StoredPage* out) {
    uint8_t record[kStoredPageRecordBytes] = {};
    if (device::GetStoredPageRecord(PdevStream(pdev), index, kStoredPageRecordBytes, record) != 0) return -1;
    out->colors.active = Le32(record + 36);
    out->colors.count = static_cast<uint16_t>(record[40] | record[41] << 8);
    out->colors.capacity = static_cast<uint16_t>(record[42] | record[43] << 8);
    out->colors.mode = static_cast<int32_t>(Le32(record + 44));
    for (int i = 0; i < kPageColorSlots; ++i) out->colors.colors[i] = Le32(record + 48 + i * 4);
    // Limits a stored count that is out of range. It can still be one more than the number of
    // slots read above, so it must not be used as the loop bound for them.
    out->colors.count = std::min<uint16_t>(out->colors.count, kPageColorSlots + 1);
    out->color_class = static_cast<LONG>(Le32(record + 112));
    return 0;
}

// The colour byte of a replayed side from its page (and partner); blank pages are
// monochrome.
int SetupReplayedPage(Pdev* pdev, BYTE* color, int page, int partner) {
    const LONG mode = pdev->job_options.color_mode;
    DocPageState& d = pdev->doc_page;
    const bool page_blank = page < 0 || (page & kBlank);
    const bool partner_blank = partner < 0 || (partner & kBlank);
    // With nothing to read from the page store, the byte follows from the job's mode alone: modes
    // 0 and 1 give 1, mode 2 gives 2, others give 3.
    if (page_blank && partner_blank) {
        *color = mode == 0 || mode == 1 ? 1 : mode == 2 ? 2 : 3;
        d.page_color_class = 1;
        (void)InitPageColorSet(&d.page_colors, 0, 0, 0);
        return 0;
    }
    // Only halves that hold a page are read. With one such half its colours stand alone; with two,
    // the sets are merged and class 2 on either half makes the whole side class 2.
    StoredPage a, b;
    if (!page_blank && ReadStoredPage(pdev, static_cast<WORD>(page), &a) != 0) return -1;
    if (!partner_blank && ReadStoredPage(pdev, static_cast<WORD>(partner), &b) != 0) return -1;
    StoredPage merged = page_blank ? b : a;
    if (!page_blank && !partner_blank) {
        (void)AddColorListToSet(&merged.colors, &b.colors);
        merged.color_class = a.color_class == 2 || b.color_class == 2 ? 2 : 1;
    }
    // Mode 0 lets the merged class decide, while modes 1 and 2 force their own code. For example,
    // in mode 0 a class 1 page beside a class 2 partner gives code 2, so the page start sent with
    // the first page also covers the second.
    BYTE code = 3;
    if (mode == 0) code = merged.color_class == 2 ? 2 : 1;
    else if (mode == 2) code = 2;
    else if (mode == 1) code = 1;
    if (EncodePageColorByte(&merged.colors, code, color) != 0) return -1;
    // The document state is changed only once the byte has been encoded, so a failure above leaves
    // the previous side's class and colours in place.
    d.page_color_class = merged.color_class;
    d.page_colors = merged.colors;
    return 0;
}

// Between replayed sheets: 'FC' when the paper changes after a first one, and the
// duplex switch when the mode changes, as the pages did when they were printed.
int ReplaySheetDuplex(Pdev* pdev, const uint8_t* record) {
    PaperBlock paper{};
    ReadPaperBlockBytes(record + 12, &paper);
    PaperBlock& last = pdev->replayed_sheet_paper;
    int result = 0;
    // Paper code 0 in the remembered block means that no sheet has been replayed yet, so the first
    // paper is only recorded. For papers A, A, B only the third sheet sends the command. The
    // remembered paper and mode live in the Pdev and so carry over from one page to the next.
    if (paper.paper_code != last.paper_code || paper.width != last.width || paper.length != last.length) {
        if (last.paper_code != 0) result |= SendSkipBackFace(pdev);
        last = paper;
    }
    const LONG mode = static_cast<LONG>(Le32(record + 56));
    if (mode != pdev->replayed_duplex_mode) {
        result |= SendDuplexMode(pdev, static_cast<int>(mode));
        pdev->replayed_duplex_mode = mode;
    }
    return result;
}

// Puts the stored page's paper, tray, orientation and duplex mode back into the Pdev before
// sending the page start. When emit is false nothing is sent and that state stays as it was, which
// keeps the second page of a booklet side from replacing the first one's values.
int ReplayPageStart(Pdev* pdev, const uint8_t* record, bool emit, BYTE color, int media) {
    if (!emit) return 0;
    DocPageState& d = pdev->doc_page;
    // A media of zero or more overrides the stored code; -1 keeps the code the page was recorded
    // with.
    const BYTE media_code = media >= 0 ? static_cast<BYTE>(media) : record[1];
    ReadPaperBlockBytes(record + 12, &pdev->geometry.sheet_paper);
    d.side_tray = static_cast<WORD>(record[44] | record[45] << 8);
    d.mode_source = static_cast<LONG>(Le32(record + 48));
    d.orientation_code = static_cast<LONG>(Le32(record + 52));
    d.sheet_duplex_mode = static_cast<LONG>(Le32(record + 56));
    int result = 0;
    // Has to come before the page start, so that a paper or duplex change is sent ahead of the
    // page it applies to.
    if (pdev->job_options.per_page_duplex && pdev->job_options.hold_pages) result |= ReplaySheetDuplex(pdev, record);
    return result | SendPageStart(pdev, color, media_code, record[2], LeFloat(record + 4), LeFloat(record + 8),
                                  d.orientation_code);
}

// What the page transforms of a replayed page are combined with: one matrix in points,
// or, for N-up cells inside a booklet cell, the cell matrix variants in device units.
struct CellMatrices {
    // Not owned: the matrix must outlive the replay call. It is ignored when cells is set, and
    // null without cells sends the stored transform as it is.
    const AffineMatrix* points = nullptr;
    bool cells = false;
    AffineMatrix variant[kBookletCellVariants] = {};
    float resolution_x = 0, resolution_y = 0;
    float sheet_length_points = 0;
};

// Rebuilds the transform from the six floats at the start of the record, combines it with the cell
// and sends it to the command layer. With apply false the record is dropped and no transform is
// sent.
int ReplayPageTransform(Pdev* pdev, const uint8_t* record, bool apply, const CellMatrices& cell) {
    if (!apply) return 0;
    AffineMatrix m{};
    for (int i = 0; i < 6; ++i) m.m[i] = LeFloat(record + i * 4);
    if (cell.cells) {
        // The stored transform runs from the page content into the booklet cell, in device
        // units; the cell variant its flags pick puts it on the sheet, then into points.
        const uint32_t flags = (Le32(record + 24) ? 0x40u : 0u) | (Le32(record + 28) ? 0x80u : 0u) |
                               (Le32(record + 32) ? 0x100u : 0u);
        AffineMatrix placed = m;
        // Flag words 1, 1, 0 in the record give 0xC0, which picks the variant without the binding
        // offset because 0x40 is tested first.
        MultiplyMatrix(&placed, cell.variant[BookletCellVariantFor(flags)]);
        if (MakeDeviceToPointTransform(&placed, &m, cell.resolution_x, cell.resolution_y, cell.sheet_length_points, 0,
                                       0) != 0)
            return -1;
    } else if (cell.points != nullptr) {
        MultiplyMatrix(&m, *cell.points);
    }
    return device::SetTransform(Layer(pdev), m.m);
}

// Alternates between raw stored bytes, written straight to the output, and records, which are
// acted on according to mask. It ends with success only at the end-of-page marker; a short write,
// an unknown record or a failed command ends it with -1, after part of the page may already have
// been written.
int CopyStoredPage(Pdev* pdev, WORD index, int mask, BYTE color, const CellMatrices& cell, int media) {
    device::OutputStream* stream = PdevStream(pdev);
    if (device::OpenStoredPage(stream, index) != 0) return -1;
    // The raw bytes go to the stream without passing through the command layer, so cached state
    // could not follow what they set.
    StateCacheOff cache(pdev);
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kCopyBlock]);
    if (block == nullptr) return -1;
    for (;;) {
        const int64_t n = device::ReadStoredBytes(stream, kCopyBlock, block.get());
        if (n < 0 || n > kCopyBlock) return -1;
        if (n > 0 && device::WriteOutput(stream, static_cast<uint32_t>(n), block.get()) != n) return -1;
        // A full block means more raw bytes may follow; a shorter one means the next thing is a
        // record or the end of the page. A run of 600 KiB reads as 256, 256 and 88. A run that
        // fills its last block exactly gives a read of 0 bytes next, and then the header.
        if (n == kCopyBlock) continue;
        device::PageStoreRecordHeader header{};
        const int r = device::ReadStoredRecordHeader(stream, &header);
        if (r == device::kEndOfPage) return 0;
        if (r != 0) return -1;
        uint8_t payload[kTransformRecordBytes] = {};
        // Page starts and transforms carry a payload; the other record types must have length 0.
        // The length is checked before the payload is read, so a mismatch stops the copy instead
        // of reading the wrong number of bytes.
        const uint16_t expected = header.type == device::kRecordPageStart   ? kPageStartRecordBytes
                                  : header.type == device::kRecordTransform ? kTransformRecordBytes
                                                                            : 0;
        if (header.type > device::kRecordAR || header.length != expected) {
            settings::TracePrint(u"Stored page %d: record type %d has %d bytes, %d expected\n", index, header.type,
                                 header.length, expected);
            return -1;
        }
        if (expected != 0 && device::ReadStoredRecordData(stream, header.length, payload) != 0) return -1;
        int result = 0;
        switch (header.type) {
            case device::kRecordPageStart:
                // The hook is told of the page whatever the mask says, and before the page start;
                // if it fails, no page start is sent.
                if (pdev->page_hook != nullptr) result = BeginHookPage(pdev, payload, color, media);
                if (result == 0) result = ReplayPageStart(pdev, payload, (mask & kReplayPageStart) != 0, color, media);
                break;
            case device::kRecordFB: result = (mask & kReplayFB) ? device::SendFB(Layer(pdev)) : 0; break;
            case device::kRecordED:
                // An installed hook causes the end-page command to be sent even if the mask leaves
                // it out, and the hook is closed only after that command succeeds.
                result = (mask & kReplayED) || pdev->page_hook != nullptr ? device::EndPageCommand(Layer(pdev)) : 0;
                if (result == 0 && pdev->page_hook != nullptr) result = EndHookPage(pdev);
                break;
            case device::kRecordTransform:
                result = ReplayPageTransform(pdev, payload, (mask & kReplayTransform) != 0, cell);
                break;
            default: result = (mask & kReplayClip) ? device::ResetClip(Layer(pdev)) : 0; break;
        }
        if (result != 0) return -1;
    }
}

// Copies only the page at index; the partner is read for its colours and nothing else. Outside
// store mode there is nothing to replay, which counts as success, while a page paired with itself
// is refused.
int ReplayWithPartner(Pdev* pdev, int index, int mask, const CellMatrices& cell, int partner, int media) {
    if (!pdev->doc_page.page_open) return -1;
    if (!(pdev->doc_page.store_word & kStoreMode)) return 0;
    if (index >= 0 && !(index & kBlank) && index == partner) return -1;
    BYTE color = 1;
    if (SetupReplayedPage(pdev, &color, index, partner) != 0) return -1;
    return CopyStoredPage(pdev, static_cast<WORD>(index), mask, color, cell, media);
}

// What prints stored page `page` on its half of a booklet side, from the page's own
// paper; its half follows its number counted from the booklet's first page. N-up cells
// get the variants of their booklet cell: whole, without the item-1292 trim, and
// without the binding offset.
int BookletPageCells(Pdev* pdev, int page, int first, int order, AffineMatrix* one, CellMatrices* out) {
    uint8_t record[kStoredPageRecordBytes] = {};
    if (device::GetStoredPageRecord(PdevStream(pdev), static_cast<WORD>(page), kStoredPageRecordBytes, record) != 0)
        return -1;
    // Works on a copy, so the stored page's paper and orientation shape its cell without changing
    // the device's current geometry.
    PageGeometry g = pdev->geometry;
    ReadPaperBlockBytes(record, &g.page_paper);
    g.page_orientation = static_cast<LONG>(Le32(record + 32));
    // BuildBookletCell takes the binding as 0 or 1, whereas EmitBookletRange gives
    // BookletPagePosition the same setting as 1 or 2.
    const int binding2 = g.layout.booklet_binding == 2 ? 1 : 0;
    *out = CellMatrices{};
    if (!g.layout.nup_in_booklet) {
        BookletCell cell{};
        // The last argument is the page's number within its booklet: stored page 7 in a booklet
        // that starts at 4 is number 3.
        if (BuildBookletCell(&cell, pdev->job_options, g, order, binding2, page - first) != 0 ||
            BookletCellMatrix(one, cell) != 0)
            return -1;
        // out now points at the caller's matrix, so that matrix must live until the page has been
        // replayed.
        out->points = one;
        return 0;
    }
    out->cells = true;
    for (int v = 0; v < kBookletCellVariants; ++v) {
        PageGeometry variant = g;
        if (v == kCellWithout1292) variant.layout.booklet_cell_1292 = 0;
        if (v == kCellWithoutOffset) variant.layout.booklet_cell_offset = 0;
        BookletCell cell{};
        if (BuildBookletCell(&cell, pdev->job_options, variant, order, binding2, page - first) != 0 ||
            BookletCellMatrix(&out->variant[v], cell) != 0)
            return -1;
        out->resolution_x = cell.resolution_x;
        out->resolution_y = cell.resolution_y;
        // Converts device units to points, 72 to the inch: a length of 4950 at a resolution of 600
        // gives 594.
        out->sheet_length_points = cell.sheet_length * 72.0f / cell.resolution_y;
    }
    return 0;
}

}  // namespace

// The order of the tests sets the priority: 0xC0 gives the cell without offset, not the one
// without trim. Other bits, such as 0x100, have no effect and leave the whole cell.
int BookletCellVariantFor(uint32_t flags) {
    // A transform placed in the cell's margins takes no binding offset; one marked 0x80
    // takes the cell without its item-1292 trim.
    if (flags & 0x40) return kCellWithoutOffset;
    if (flags & 0x80) return kCellWithout1292;
    return kWholeCell;
}

int ReplayStoredPage(Pdev* pdev, WORD index, int mask, const AffineMatrix* cell, int media) {
    CellMatrices matrices;
    matrices.points = cell;
    // Partner -1 counts as blank, so the colour byte comes from this page alone.
    return ReplayWithPartner(pdev, index, mask, matrices, -1, media);
}

int ReplayStoredRange(Pdev* pdev) {
    const DocPageState& d = pdev->doc_page;
    const int first = d.first_stored, count = d.stored_pages;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        // With first 3 and count 4, reverse order replays 6, 5, 4, 3 and normal order 3, 4, 5, 6.
        const int page = pdev->job_options.reverse_order ? first + count - 1 - i : first + i;
        if (pdev->job_options.poster)
            result |= ReplayPosterPage(pdev, static_cast<WORD>(page));
        else
            result |= ReplayStoredPage(pdev, static_cast<WORD>(page), kReplayPageStart, nullptr, -1);
    }
    return result;
}

int EmitCopies(Pdev* pdev) {
    if (!(pdev->doc_page.store_word & kStoreMode)) return -1;
    const JobOptions& o = pdev->job_options;
    // Copies are repeated here only when the driver makes them; otherwise one pass is sent. A
    // count of zero or less still prints once.
    const int copies = o.driver_copies ? std::max<int>(1, o.copies) : 1;
    // CopyStoredPage uses the same guard inside this one. Each restores the setting it found, so
    // the cache stays off between pages and returns to the caller's setting at the end.
    StateCacheOff cache(pdev);
    int result = 0;
    for (int i = 0; i < copies && result == 0; ++i) {
        const WORD tray = pdev->doc_page.current_tray;
        if (i > 0) result |= SkipOrBlankBackFace(pdev, tray, 1);
        if (o.reverse_order && o.end_sheet) {
            result |= ResetPageGraphicsState(pdev, 0);
            result |= EmitBlankPage(pdev, o.end_sheet_tray);
            result |= SkipOrBlankBackFace(pdev, o.end_sheet_tray, 2);
        } else if (o.cover_mode == 2) {
            result |= EmitBlankPage(pdev, o.cover_tray);
            result |= SkipOrBlankBackFace(pdev, o.cover_tray, 2);
        }
        result |= o.booklet ? EmitBooklet(pdev) : ReplayStoredRange(pdev);
        if (o.reverse_order && o.cover_mode == 2) {
            result |= EmitBlankPage(pdev, o.cover_tray);
            // Below this language version, a back face that needs filling is printed as one more
            // blank page from the cover tray.
            if (!PdlVersionAtLeast(pdev, kGateBlankBackFaceFC) && NeedsBlankBackFace(pdev, 2))
                result |= EmitBlankPage(pdev, o.cover_tray);
        } else if (o.end_sheet) {
            result |= ResetPageGraphicsState(pdev, 0);
            if (o.end_sheet_tray == pdev->doc_page.current_tray) {
                result |= SkipOrBlankBackFace(pdev, o.end_sheet_tray, 2);
            }
            result |= EmitBlankPage(pdev, o.end_sheet_tray);
        }
    }
    // The steps' results are ORed together, so the combined value only says whether something
    // failed and is reduced to 0 or -1.
    return result != 0 ? -1 : 0;
}

// Prints stored pages a to b, both included, as one booklet. For each side it asks which page
// falls on each half, builds the cell for each page and replays one or two pages into the same
// side.
int EmitBookletRange(Pdev* pdev, int a, int b) {
    if (!pdev->doc_page.page_open || b < a) return -1;
    const JobOptions& o = pdev->job_options;
    const int cover = static_cast<int>(o.cover_flag);
    const int sides = BookletSideCount(a, b, cover);
    if (sides <= 0) return -1;
    // Reversed imposition and reversed output cancel each other: order is 1 only when exactly one
    // of them is set.
    const int order = (o.reverse_imposition != 0) != (o.reverse_order != 0) ? 1 : 0;
    const int binding = pdev->geometry.layout.booklet_binding == 2 ? 2 : 1;
    int result = 0;
    for (int i = 0; i < sides && result == 0; ++i) {
        const int g = BookletPagePosition(a, b, i, binding, 0, order, cover);
        const int l = BookletPagePosition(a, b, i, binding, 1, order, cover);
        if (g < 0 && g != kNoPage) return -1;
        if (l < 0 && l != kNoPage) return -1;
        AffineMatrix first_points{}, second_points{};
        CellMatrices first, second;
        // A page alone on its side has to open and close that side itself, so it acts on every
        // kind of record.
        const int all = kReplayPageStart | kReplayFB | kReplayED | kReplayTransform | kReplayClip;
        if (g == kNoPage && l == kNoPage) {
            // Neither half holds a page: a blank side from the current tray.
            if (!order) result |= EmitBlankPage(pdev, pdev->doc_page.current_tray);
        } else if (g == kNoPage) {
            if (BookletPageCells(pdev, l, a, 1, &second_points, &second) != 0) return -1;
            result |= ReplayWithPartner(pdev, l, all, second, kBlank, -1);
        } else if (l == kNoPage) {
            if (BookletPageCells(pdev, g, a, 0, &first_points, &first) != 0) return -1;
            result |= ReplayWithPartner(pdev, g, all, first, kBlank, -1);
        } else {
            // The larger page opens the side; the smaller one closes it.
            const bool g_first = g > l;
            // Half 0 belongs to g and half 1 to l, whichever is replayed first. With g 0 and l 7,
            // page 7 goes first but still gets the cell of half 1, and page 0 that of half 0.
            const int one = g_first ? g : l, two = g_first ? l : g;
            if (BookletPageCells(pdev, one, a, g_first ? 0 : 1, &first_points, &first) != 0 ||
                BookletPageCells(pdev, two, a, g_first ? 1 : 0, &second_points, &second) != 0)
                return -1;
            // The two masks together make one side: the first page sends the page start but
            // neither FB nor ED, so the side stays open, and the second adds its content and then
            // closes it. Clip records are skipped for both. Each names the other as partner, so
            // both arrive at the same merged colours.
            result |= ReplayWithPartner(pdev, one, kReplayPageStart | kReplayTransform, first, two, -1);
            if (result == 0)
                result |= ReplayWithPartner(pdev, two, kReplayFB | kReplayED | kReplayTransform, second, one, -1);
        }
    }
    if (result == 0 && a == b && o.driver_copies && !PdlVersionAtLeast(pdev, kGateBlankBackFaceFC))
        result |= EmitBlankPage(pdev, pdev->doc_page.current_tray);
    // Also runs when a side failed in the loop, and its own failure fails the whole range.
    if (device::ResetCommandLayerForPage(Layer(pdev)) != 0) result = -1;
    return result != 0 ? -1 : 0;
}

// Divides the stored pages into booklets and prints each through EmitBookletRange. Calling it
// without an open page, without the booklet option or for a poster is an error; being outside
// store mode or having no stored pages is success with nothing printed.
int EmitBooklet(Pdev* pdev) {
    const JobOptions& o = pdev->job_options;
    if (!pdev->doc_page.page_open || !o.booklet || o.poster) return -1;
    const DocPageState& d = pdev->doc_page;
    if (!(d.store_word & kStoreMode)) return 0;
    const int s = d.stored_pages, f = d.first_stored;
    if (s == 0) return 0;
    const int cover = static_cast<int>(o.cover_flag);
    if (o.booklet_division == 1) {
        const int k = o.sheets_per_division;
        // The first call, with no buffer, only counts the subsets; the second fills the table.
        // More than 256 subsets are refused before the table is written.
        const int m = SplitBookletSubsets(s, o.reverse_order ? 1 : 0, k, nullptr, 0);
        if (m <= 0) return -1;
        int pairs[256][2] = {};
        if (m > 256) return -1;
        (void)SplitBookletSubsets(s, o.reverse_order ? 1 : 0, k, pairs, m);
        int result = 0;
        // The pairs are offsets from the first stored page, with both ends included.
        for (int i = 0; i < m && result == 0; ++i) result |= EmitBookletRange(pdev, f + pairs[i][0], f + pairs[i][1]);
        return result;
    }
    if (o.booklet_division == 2 && o.hold_pages) {
        // A folded sheet carries four pages, so two sheets per division make booklets of 8 pages.
        const int b = o.sheets_per_division * 4;
        if (b == 0) return -1;
        const int n = (s + b + 2 * (1 - cover) - 3) / b;
        int result = 0;
        for (int i = 0; i < n && result == 0; ++i) {
            // Reverse order walks the booklets from last to first, so the one that may be short
            // comes out first.
            const int index = o.reverse_order ? n - i - 1 : i;
            int j = f + index * b;
            const int start = j != 0 && cover ? j - 2 : j;
            int last = index == n - 1 ? s + j - (n - 1) * b - 1 : (j == 0 && cover ? b - 3 : j + b - 1);
            if (last < start) return -1;
            result |= EmitBookletRange(pdev, start, last);
        }
        return result;
    }
    // Also reached for division 2 when pages are not held: all stored pages then form a single
    // booklet.
    return EmitBookletRange(pdev, f, f + s - 1);
}

int SendStoredOutputToService(Pdev* pdev) {
    if (pdev == nullptr || pdev->stored_output_file == nullptr || pdev->job_options.service_count == 0) return -1;
    settings::TracePrint(u"SendStoredOutputToService: no outside service is available\n");
    return -1;
}

// Having no handle counts as success, since there is nothing to launch.
int LaunchMonitorJob(Pdev* pdev) {
    if (pdev == nullptr || pdev->monitor_handle == nullptr) return 0;
    const int launched = settings::LaunchPravik(static_cast<HANDLE>(pdev->monitor_handle));
    // Cleared whether or not the launch worked, so the handle is used once and a second call
    // returns 0 without launching again.
    pdev->monitor_handle = nullptr;
    return launched == 1 ? 0 : -1;
}

}  // namespace kelv::graphics
