// The overlay escapes by which the configuration module draws watermarks and
// annotations through the device: whether an overlay is due on this page and where the
// printable areas lie, the watermark and annotation passes, and the annotation parts
// kept between pages (each part terminated inside its own block).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/drawing_services.h"
#include "device/korva/command_layer.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/le_bytes.h"

namespace kelv::graphics {

namespace {

using settings::detail::get_le32;
using settings::detail::put_le32;
namespace an = annotation_info;

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// All three flags must hold; ServeOverlayInfo computes its flags and rectangles only in this state
// and otherwise answers with zeros.
bool PageHeaderOpen(const Pdev* pdev) {
    const DocPageState& d = pdev->doc_page;
    return d.document_open && d.page_open && d.header_sent;
}

// Copies the bit pattern instead of converting the value, so 1.0f goes out as the bytes 00 00 80
// 3F.
void PutFloat(uint8_t* out, size_t at, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_le32(out + at, bits);
}

float Pixels(double page_units, LONG dpi) { return static_cast<float>(ToDevicePixels(page_units, dpi)); }
// A tenth of a millimetre is 100 microns, so 50 tenths are passed on as 5000.
LONG TenthsToUnits(LONG tenths) { return MicronsToPageUnits(static_cast<double>(tenths) * 100); }

}  // namespace

// Works out the flags first, then the two rectangles, which are filled in only while a page is
// open and its header has been sent. A four-byte nonzero input selects the count as it stands;
// otherwise the current page is counted as one more cell.
LONG ServeOverlayInfo(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    const JobOptions& o = pdev->job_options;
    const DocPageState& d = pdev->doc_page;
    const bool running = c.in_size == 4 && get_le32(c.in) != 0;
    uint32_t front = 0, back = 0, flag = 0;
    const bool open = PageHeaderOpen(pdev);
    if (open) {
        const uint32_t n = o.nup;
        // Guards the modulo operations below. This return comes before the reply is cleared, so
        // the output buffer is left as it was.
        if (n == 0) return kEscBadData;
        const uint32_t cells = d.logical_pages, sheets = d.physical_sides;
        uint32_t c1 = cells, s1 = sheets;
        if (!running) {
            // The page being finished is not yet in the count. With n = 4 and 3 cells done, c1
            // becomes 4, the sheet is full and s1 moves on by one; with 1 cell done, c1 is 2 and
            // no sheet ends.
            c1 = cells + 1;
            const bool sheet_ends = c1 % n == 0;
            if (sheet_ends) s1 = sheets + 1;
            back = 1;
            // A front overlay is due only when this page fills the sheet, and with blank pages
            // skipped only if the page has content.
            front = sheet_ends && (!o.skip_blank_pages || d.content_begun) ? 1 : 0;
        } else if (cells % n != 0) {
            // Cells left over mean a partly filled sheet: 6 cells at n = 4 leave 2, so one more
            // side counts and still needs its overlay.
            s1 = sheets + 1;
            front = 1;
        } else {
            front = o.skip_blank_pages && !d.content_begun ? 1 : 0;
        }
        // The page-level pass needs its option, real content and, when limited to the first page,
        // a cell number of 1.
        if (!(back && o.watermark_pass_b && d.content_begun && (!o.watermark_first_page_only || c1 == 1))) back = 0;
        if (!d.has_marks) front = 0;
        // At this point front still means that a sheet side is ending with marks on it. The
        // annotation flag is taken from that, before front is narrowed to the watermark's own
        // options, so annotations can be due on a side that gets no watermark.
        flag = front;
        if (front) {
            front = o.watermark_pass_a && (!o.watermark_first_page_only || s1 == 1) ? 1 : 0;
            flag = o.annotations;
        }
    }
    std::memset(c.out, 0, overlay_info::kBytes);
    PutField32(c.out, overlay_info::kDrawFront, front);
    PutField32(c.out, overlay_info::kDrawBack, back);
    PutField32(c.out, overlay_info::kFlag, flag);
    // With no page open the caller gets success and an all-zero reply, rectangles included.
    if (!open) return kEscOk;
    const LONG dpi = pdev->devmode.dm.dmPrintQuality;
    const PaperSelection& doc = pdev->document_paper;
    double rect[4] = {static_cast<double>(doc.left), static_cast<double>(doc.top), static_cast<double>(doc.right),
                      static_cast<double>(doc.bottom)};
    if (back || o.annotation_with_booklet) {
        // The page's own margins, less the offsets the page paper already has.
        const PaperBlock& p = pdev->geometry.page_paper;
        const LONG hm = p.h_offset, vm = p.v_offset;
        if (pdev->geometry.page_orientation == 0) {
            rect[0] += TenthsToUnits(p.left - hm), rect[2] -= TenthsToUnits(p.right - hm);
            rect[1] += TenthsToUnits(p.top - vm), rect[3] -= TenthsToUnits(p.bottom - vm);
        } else {
            // On a turned page the paper's margins move round: bottom becomes left, top becomes
            // right, left becomes top and right becomes bottom. The offsets travel with their own
            // axis.
            rect[0] += TenthsToUnits(p.bottom - vm), rect[2] -= TenthsToUnits(p.top - vm);
            rect[1] += TenthsToUnits(p.left - hm), rect[3] -= TenthsToUnits(p.right - hm);
        }
    }
    const PaperSelection& sheet = pdev->output_paper;
    const LONG paper[4] = {sheet.left, sheet.top, sheet.right, sheet.bottom};
    float out_rect[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The four floats lie one after another as left, top, right, bottom. The document
        // rectangle is written as it is; the paper rectangle is collected first because the next
        // call changes it in place.
        PutFloat(c.out, overlay_info::kDocumentRect.offset + 4u * i, Pixels(rect[i], dpi));
        out_rect[i] = Pixels(paper[i], dpi);
    }
    AdjustOverlayPaperRect(pdev, out_rect);
    for (int i = 0; i < 4; ++i) PutFloat(c.out, overlay_info::kPaperRect.offset + 4u * i, out_rect[i]);
    return kEscOk;
}

// Rewrites the rectangle in place, in device pixels. The booklet step must come before the
// landscape swap, since it reads the edges in their unswapped meaning.
void AdjustOverlayPaperRect(Pdev* pdev, float r[4]) {
    enum { kLeft, kTop, kRight, kBottom };
    if (pdev->doc_page.annotation_pass && IsBookletScaledCell(pdev)) {
        // The booklet cell shows the page turned and scaled by k into half the sheet.
        const PageGeometry& g = pdev->geometry;
        const float k = BookletFitScale(TenthsToDevice(g.sheet_paper.printable_width, g.resolution_x),
                                        TenthsToDevice(g.sheet_paper.printable_length, g.resolution_y));
        // Keeps the divisions by k defined; otherwise the rectangle stays unscaled.
        if (k > 0) {
            // The old edges are saved because each new edge is computed from the other axis. With
            // 0, 0, 4000, 6000 and k = 0.5, bottom becomes 4000 / 0.5 = 8000 and right becomes
            // 3000 / 0.5 = 6000, before the binding offset is taken off.
            const float left = r[kLeft], top = r[kTop], right = r[kRight], bottom = r[kBottom];
            r[kBottom] = (right - left) / k + left;
            r[kRight] = ((bottom + top) / 2 - top) / k + top;
            r[kRight] -= TenthsToDevice(BookletCellOffset(pdev), g.resolution_x) / k;
        }
    }
    if (OverlayIsLandscape(pdev)) std::swap(r[kLeft], r[kTop]), std::swap(r[kRight], r[kBottom]);
}

float TenthsToDevice(double tenths, LONG resolution) {
    return resolution == 0 ? 0.0f : static_cast<float>(tenths * resolution / 254.0);
}

LONG BookletCellOffset(Pdev* pdev) {
    // The booklet cell's binding offset (0.1 mm) applies while the cell items are on, as
    // the job's layout read them.
    const PageLayout& l = pdev->geometry.layout;
    return l.booklet_cell ? static_cast<LONG>(l.booklet_cell_offset) : 0;
}

// Sets the device transform for an overlay at the given position. Input that is not exactly eight
// bytes is accepted and ignored.
LONG ServeOverlayPlacement(const EscapeCall& c) {
    if (c.in_size != 8 || c.in == nullptr) return kEscOk;
    Pdev* pdev = c.pdev;
    // The coordinates are read as signed 32-bit values, so positions left of or above the origin
    // survive.
    const auto x = static_cast<LONG>(static_cast<int32_t>(get_le32(c.in)));
    const auto y = static_cast<LONG>(static_cast<int32_t>(get_le32(c.in + 4)));
    DocPageState& d = pdev->doc_page;
    const JobOptions& o = pdev->job_options;
    // A page without content has to be started first. This and the flush come before any transform
    // or clip change, so a failure here returns with neither changed by the code below.
    if (!d.content_begun && EnsurePageStarted(pdev) != 0) return kEscBadData;
    if (Layer(pdev) == nullptr || FlushBands(pdev, 1) != 0) return kEscBadData;
    const bool scaled = IsBookletScaledCell(pdev) != 0;
    int result = 0;
    if (d.watermark_mode && scaled && o.watermark_pass_a) {
        // The watermark fills the page's own cell.
        AffineMatrix cell{};
        RECTL clip{};
        result |= CurrentCellTransform(pdev, &cell);
        if (result == 0) result |= SetPageTransform(pdev, &cell);
        result |= CurrentCellClip(pdev, &clip);
        if (result == 0) result |= device::ResetClip(Layer(pdev)) | device::SetClipRect(Layer(pdev), clip);
    }
    AffineMatrix m{};
    result |= OverlayTransform(pdev, &m, x, y, OverlayQuarterTurn(pdev));
    // The matrix is applied only if every step so far succeeded. The scaled booklet annotation
    // pass and the page hook mode go through SetPageTransform; other cases set it directly on the
    // command layer.
    if (result == 0) {
        if ((scaled && d.annotation_pass) || o.page_hook_mode != 0)
            result |= SetPageTransform(pdev, &m);
        else
            result |= device::SetTransform(Layer(pdev), m.m);
    }
    // With annotations and the first watermark pass both on in a booklet, the clip set earlier
    // stays in force; otherwise the overlay is drawn without one.
    if (!(o.annotation_with_booklet && o.watermark_pass_a)) result |= device::ResetClip(Layer(pdev));
    return result == 0 ? kEscOk : kEscBadData;
}

// The reply is taken before the mode changes, so it reports the state on entry. Without a
// four-byte input the call is a pure query; the value 1 begins the pass and any other value ends
// it.
LONG ServeWatermarkPass(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    if (c.out_size == 4) put_le32(c.out, static_cast<uint32_t>(IsOverlayPass(pdev)));
    if (c.in_size != 4) return kEscOk;
    if (get_le32(c.in) != 1) return SetOverlayPassMode(pdev, 0, 0) == 0 ? kEscOk : kEscBadData;
    const JobOptions& o = pdev->job_options;
    const PageGeometry& g = pdev->geometry;
    int result = 0;
    if ((o.annotation_with_booklet && o.watermark_pass_a) || (o.watermark_pass_b && (o.booklet || o.nup > 1))) {
        EscapeState* s = GetEscapeState(pdev);
        if (s == nullptr || Layer(pdev) == nullptr) return kEscBadData;
        // Keeps the transform in force before the watermark is placed, so that ServeAnnotationPass
        // can put it back. The valid flag is set only if the matrix could be read.
        s->saved_transform_valid = device::GetCachedMatrix(Layer(pdev), s->saved_transform.m) == 0 ? 1 : 0;
        // A missing horizontal resolution falls back to the print quality, and a missing vertical
        // one to the horizontal.
        const LONG rx = g.resolution_x != 0 ? g.resolution_x : pdev->devmode.dm.dmPrintQuality;
        const LONG ry = g.resolution_y != 0 ? g.resolution_y : rx;
        constexpr LONG kTenthsPerInch = 254;
        // Whole-number arithmetic drops the fraction: a width of 2100 tenths at 600 dpi gives 4960
        // pixels.
        const RECTL page{0, 0, g.page_paper.width * rx / kTenthsPerInch, g.page_paper.length * ry / kTenthsPerInch};
        result |= device::ResetClip(Layer(pdev));
        result |= device::SetClipRect(Layer(pdev), page);
    }
    result |= SetOverlayPassMode(pdev, 1, 0);
    return result == 0 ? kEscOk : kEscBadData;
}

// Replies with the state on entry. Only a four-byte 1 begins the pass; other input, or none, turns
// both overlay modes off.
LONG ServeAnnotationPass(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    if (c.out_size == 4) put_le32(c.out, static_cast<uint32_t>(pdev->doc_page.annotation_pass));
    const bool begin = c.in_size == 4 && get_le32(c.in) == 1;
    int result = 0;
    if (begin) {
        const JobOptions& o = pdev->job_options;
        const auto* s = static_cast<const EscapeState*>(pdev->escapes);
        // The saved matrix exists only if ServeWatermarkPass ran first under these same two
        // options. Restoring it undoes the transform that placing the watermark left behind.
        if (o.annotation_with_booklet && o.watermark_pass_a && s != nullptr && s->saved_transform_valid)
            result |= SetPageTransform(pdev, &s->saved_transform);
        result |= SetOverlayPassMode(pdev, 0, 1);
    } else {
        result |= SetOverlayPassMode(pdev, 0, 0);
    }
    return result == 0 ? kEscOk : kEscBadData;
}

// ---- annotation parts -------------------------------------------------------------------------

LONG ServeGetAnnotation(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    std::memset(c.out, 0, an::kBytes);
    const auto* parts = static_cast<const AnnotationParts*>(pdev->annotations);
    // Nothing has been stored yet: the call fails, but the reply still carries the count of
    // physical sides as its page number.
    if (parts == nullptr) {
        PutField16(c.out, an::kPageNumber, pdev->doc_page.physical_sides);
        return kEscBadData;
    }
    const JobOptions& o = pdev->job_options;
    PutField32(c.out, an::kFlag, o.annotations);
    for (int i = 0; i < 6; ++i)
        PutField16(c.out, EscField{static_cast<uint16_t>(an::kPlacements.offset + 2 * i), 2},
                   static_cast<uint16_t>(o.annotation_values[i]));
    // Placement i belongs to: first text, owner, document name, page number, date, time.
    const EscField by_placement[6] = {an::kFirstText, an::kOwnerText, an::kDocumentName,
                                      an::kPageNumber, an::kDate,     an::kTime};
    // Maps a placement to its stored part, so placement 4, the date, reads part 3. The page number
    // has no stored part, and the document name is taken from the job options before this table is
    // consulted.
    const int part_of[6] = {0, 1, 2, -1, 3, 4};
    for (int i = 0; i < 6; ++i) {
        // A placement of -1 means the item is not printed; its field stays zero.
        if (o.annotation_values[i] == -1) continue;
        const EscField f = by_placement[i];
        if (i == 2) {
            // One unit is held back so that the cleared buffer ends the name: a 64-byte field
            // takes at most 31 characters.
            const size_t units = std::min<size_t>(sizeof o.document_name / 2, f.size / 2 - 1);
            for (size_t u = 0; u < units && o.document_name[u] != 0; ++u)
                PutField16(c.out, EscField{static_cast<uint16_t>(f.offset + 2 * u), 2}, o.document_name[u]);
        } else if (i == 3) {
            PutField16(c.out, f, pdev->doc_page.page_number);
        } else if (parts->parts[part_of[i]] != nullptr) {
            // Reads the full field size from the block, so an::kParts must keep the order of
            // part_of, and each size there must match the field copied here.
            std::memcpy(c.out + f.offset, parts->parts[part_of[i]], f.size);
        }
    }
    return kEscOk;
}

namespace {

// Which stored user text replaces the owner text, by the model's capability and the
// printer record's items.
const WCHAR* OwnerTextFor(Pdev* pdev) {
    auto item = [pdev](settings::DDMID id) {
        return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, id);
    };
    constexpr settings::CapabilityId kUserTextCapability = 0x2000000;
    const bool capable = settings::HasModelCapability(pdev->main_reader, kUserTextCapability);
    const uint64_t item_5163 = item(5163);
    settings::DDMID text = 0;
    if (!capable) {
        // Without the capability, 5163 must be exactly 0 or 1 to select a text. With it, any
        // nonzero value takes the second group, where 5174 wins over 5150 if both conditions hold.
        if (item_5163 == 0) {
            if (item(5127) == 7) text = 5121;
        } else if (item(5178) == 7 && item_5163 == 1) {
            text = 5150;
        }
    } else if (item_5163 != 0) {
        if (item(5165) == 1) {
            text = 5174;
        } else if (item(5178) == 7) {
            text = 5150;
        }
    } else if (item(5164) == 1) {
        text = 5174;
    } else if (item(5127) == 7) {
        text = 5121;
    }
    if (text == 0) return nullptr;
    // An empty stored text counts as none: the application's own text is kept.
    const WCHAR* stored = GetPdevSettingString(pdev, text);
    return stored != nullptr && stored[0] != 0 ? stored : nullptr;
}

// Tests the whole field and not just its first character, so a field with any nonzero byte counts
// as filled.
bool IsEmpty(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

// Stores the texts for later pages. Fields that arrive empty leave the part from an earlier call
// in place. While data push is locked nothing is stored, yet the call succeeds.
LONG ServeSetAnnotation(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    if (IsDataPushLocked(pdev)) return kEscOk;
    // The holder is created on first use with its pointers null, so the delete[] below is harmless
    // the first time round.
    if (pdev->annotations == nullptr) pdev->annotations = new (std::nothrow) AnnotationParts{};
    auto* parts = static_cast<AnnotationParts*>(pdev->annotations);
    if (parts == nullptr) return kEscBadData;
    constexpr LONG kSomePartsLost = 255;
    LONG result = kEscOk;
    uint8_t owner[an::kOwnerText.size] = {};
    const uint8_t* owner_source = c.in + an::kOwnerText.offset;
    if (const WCHAR* text = OwnerTextFor(pdev)) {
        // Stops one unit short so the zeroed buffer keeps its terminator. Units are stored low
        // byte first: 0x0041 becomes 41 00.
        for (size_t u = 0; u < an::kOwnerText.size / 2 - 1 && text[u] != 0; ++u) {
            owner[2 * u] = static_cast<uint8_t>(text[u]);
            owner[2 * u + 1] = static_cast<uint8_t>(text[u] >> 8);
        }
        owner_source = owner;
    }
    for (size_t i = 0; i < std::size(an::kParts); ++i) {
        const EscField f = an::kParts[i];
        // Index 1 has to be the owner text in an::kParts, as this is where the replacement is
        // slipped in.
        const uint8_t* source = i == 1 ? owner_source : c.in + f.offset;
        if (IsEmpty(source, f.size)) continue;
        auto* block = new (std::nothrow) uint8_t[f.size]();
        if (block == nullptr) {
            // The time part is the one the holder cannot do without.
            result = i + 1 == std::size(an::kParts) ? kEscBadData : kSomePartsLost;
            continue;
        }
        std::memcpy(block, source, f.size);
        // Every text ends inside its own block.
        block[f.size - 2] = block[f.size - 1] = 0;
        // The old block goes only once its successor is filled, so a failed allocation keeps the
        // earlier text. The holder owns these blocks, and they must be released with delete[].
        delete[] parts->parts[i];
        parts->parts[i] = block;
    }
    return result;
}

}  // namespace kelv::graphics
