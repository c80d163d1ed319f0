// Page transforms and page commands: the page transform of the current N-up cell in
// the printer's point space, and the page-level commands ('Ec' with 'AA', 'FB', 'ED',
// 'Aa'), each sent or, while a page is being stored, written as a page-store record.
#include <cmath>
#include <cstring>

#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/output/spool_file.h"
#include "device/pages/page_hook.h"

namespace kelv::graphics {
namespace {

// Builds the matrices that place page content, overlays and poster marks on the sheet, and issues
// the page-level commands. CellTransform does the matrix work: it builds the N-up layout, takes
// the cell's matrix, turns it and converts it to points. The overlay and poster functions alter a
// copy of the page geometry and pass it through the same route. The commands first check that a
// page is open, then test the store word in the page state: with store mode, storing and the
// command's own flag all set they write a record to the spool stream, otherwise they call the
// command layer.
device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// Paper code meaning that the size is given by number.
constexpr BYTE kCustomPaper = 'Q';

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the bit pattern instead of converting the value: 1.0 is 0x3F800000 and is stored as 00 00
// 80 3F.
void PutFloat(uint8_t* p, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    PutLe32(p, v);
}

bool PhysicalPageOpen(Pdev* pdev) {
    const DocPageState& d = pdev->doc_page;
    return d.document_open && d.page_open && d.header_sent;
}

}  // namespace

// Combines, in this order, the shift to the printable corner, the flip of y within the page
// height, the device matrix and the scale to points, which is 0.12 per dot at 600 dpi. The product
// is built in a local matrix, so out may be the same object as device.
void DeviceMatrixToPoints(const PageGeometry& g, const NupLayout& l, const AffineMatrix& device, AffineMatrix* out) {
    AffineMatrix m{{1, 0, 0, 1, l.x0, l.y0}};
    MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, -1, 0, l.page_height}});
    MultiplyMatrix(&m, device);
    MultiplyMatrix(&m, AffineMatrix{{72.0f / g.resolution_x, 0, 0, 72.0f / g.resolution_y, 0, 0}});
    *out = m;
}

int CellTransform(Pdev* pdev, AffineMatrix* out, const PageGeometry& g, int cell, int side) {
    (void)pdev;
    if (out == nullptr || cell < 0 || cell >= 32 || side < 0 || side > 1) return -1;
    NupLayout layout{};
    if (BuildNupLayout(g, &layout) != 0) return -1;
    AffineMatrix m{};
    // Cells and sides count from 0 here and from 1 in the matrix builder, hence the + 1 on both.
    if (BuildNupCellMatrix(layout, cell + 1, side + 1, &m) != 0) return -1;
    // The turn comes before the booklet branch, so both kinds of result include it.
    if (g.quarter_turn == 1) RotateQuarterLeft(&m, layout);
    if (g.quarter_turn == 2) RotateQuarterRight(&m, layout);
    if (g.layout.nup_in_booklet) {
        // The page content goes to its printable corner and up, as for the point space,
        // but stays in device units: the booklet cell it lands in is placed on the sheet
        // when the stored page is replayed.
        AffineMatrix placed{{1, 0, 0, 1, layout.x0, layout.y0}};
        MultiplyMatrix(&placed, AffineMatrix{{1, 0, 0, -1, 0, layout.page_height}});
        MultiplyMatrix(&placed, m);
        for (float v : placed.m)
            if (!std::isfinite(v)) return -1;
        *out = placed;
        return 0;
    }
    DeviceMatrixToPoints(g, layout, m, out);
    // Catches infinities and NaN, for instance from a zero resolution. Here out is already filled,
    // so a caller may use it only after a 0 result.
    for (float v : out->m)
        if (!std::isfinite(v)) return -1;
    return 0;
}

// The number of cells already used serves as the index of the current one: with two cells used,
// index 2 is the third cell. The sides work the same way.
int CurrentCellTransform(Pdev* pdev, AffineMatrix* out) {
    return CellTransform(pdev, out, pdev->geometry, pdev->doc_page.cells_used, pdev->doc_page.sides_on_sheet);
}

int SetPageTransform(Pdev* pdev, const AffineMatrix* matrix) {
    if (pdev == nullptr) return -1;
    // With no open page or no matrix there is nothing to place, which counts as success.
    if (!PhysicalPageOpen(pdev) || matrix == nullptr) return 0;
    const LONG word = pdev->doc_page.store_word;
    // All three bits are compared, not just tested for non-zero; if one is missing the transform
    // is sent directly.
    if ((word & (kStoreMode | kStoreStoring | kStoreTransforms)) == (kStoreMode | kStoreStoring | kStoreTransforms)) {
        uint8_t record[kTransformRecordBytes] = {};
        for (int i = 0; i < 6; ++i) PutFloat(record + i * 4, matrix->m[i]);
        // Record layout: six floats in bytes 0 to 23, three store-word bits as 0 or 1 at 24, 28
        // and 32, the paper block from 36 and the orientation at 68.
        PutLe32(record + 24, (word & 0x40) ? 1 : 0);
        PutLe32(record + 28, (word & 0x80) ? 1 : 0);
        PutLe32(record + 32, (word & 0x100) ? 1 : 0);
        WritePaperBlock(record + 36, pdev->geometry.page_paper);
        PutLe32(record + 68, static_cast<uint32_t>(pdev->geometry.page_orientation));
        // Nothing is sent on this path, but the command layer is still told of the matrix, before
        // the record is written.
        device::NoteTransform(Layer(pdev), matrix->m);
        return device::WriteStoredRecord(PdevStream(pdev), device::kRecordTransform, kTransformRecordBytes, record);
    }
    return device::SetTransform(Layer(pdev), matrix->m);
}

// Paper sizes are in 0.1 mm, so 2100 becomes 210.0 mm. Both sizes are filled in whichever code is
// returned.
BYTE PaperCodeFor(Pdev* pdev, const PaperBlock& paper, float* width_mm, float* length_mm) {
    *width_mm = paper.width / 10.0f;
    *length_mm = paper.length / 10.0f;
    // 'Ec' carries one byte: the paper code of a paper the printer knows (a model paper
    // with a printer paper code), else the size given by number.
    const WORD code = PrinterPaperId(pdev, paper);
    // A code above 0xFF would lose its high byte and name another paper, as 0x123 would become
    // 0x23. A printer code equal to 'Q' would read as the custom mark, so it is sent as custom
    // too.
    if (code == 0 || code > 0xFF || code == kCustomPaper) return kCustomPaper;
    return static_cast<BYTE>(code);
}

int SendPageStart(Pdev* pdev, BYTE color, BYTE media, BYTE paper, float width, float length, int orientation) {
    // Into the page-processing hook's page file the page start goes in its pixel-size form.
    (void)TakeHookPageStart(pdev, color, media, paper, &width, &length, orientation);
    // An orientation outside 1 to 4, or a printer language version below the gate, leaves out the
    // matrix but not the page start.
    const bool orient = PdlVersionAtLeast(pdev, kGateOrientation) && orientation >= 1 && orientation <= 4;
    // Uses the width and length as the hook call above left them; the caller's own values do not
    // change. The orientation matrix follows only a successful page start, and the page record is
    // filled only when both worked.
    int result = device::StartPageCommand(Layer(pdev), color, media, paper, width, length);
    if (result == 0 && orient) result = device::SetOrientationMatrix(Layer(pdev), orientation);
    if (result != 0) return -1;
    return FillPageRecord(pdev, paper == kCustomPaper ? 1 : 0);
}

int PageStartOrRecord(Pdev* pdev, BYTE color, BYTE media, BYTE paper, float width, float length, int orientation) {
    DocPageState& d = pdev->doc_page;
    if (!d.page_open) return -1;
    if ((d.store_word & (kStoreMode | kStoreStoring | kStorePageStarts)) ==
        (kStoreMode | kStoreStoring | kStorePageStarts)) {
        // Starting from zeros gives the gaps at byte 3 and bytes 46 to 47 a fixed content. The
        // orientation is stored as given, since its range is checked only in SendPageStart.
        uint8_t record[kPageStartRecordBytes] = {};
        record[0] = color;
        record[1] = media;
        record[2] = paper;
        PutFloat(record + 4, width);
        PutFloat(record + 8, length);
        WritePaperBlock(record + 12, pdev->geometry.sheet_paper);
        record[44] = static_cast<uint8_t>(d.side_tray);
        record[45] = static_cast<uint8_t>(d.side_tray >> 8);
        PutLe32(record + 48, static_cast<uint32_t>(d.mode_source));
        PutLe32(record + 52, static_cast<uint32_t>(orientation));
        PutLe32(record + 56, static_cast<uint32_t>(d.sheet_duplex_mode));
        return device::WriteStoredRecord(PdevStream(pdev), device::kRecordPageStart, kPageStartRecordBytes, record);
    }
    return SendPageStart(pdev, color, media, paper, width, length, orientation);
}

int SendPageFB(Pdev* pdev) {
    const LONG w = pdev->doc_page.store_word;
    if (!pdev->doc_page.page_open) return -1;
    // This command has a store flag of its own, so it can be stored or sent independently of the
    // others. Its record has no payload.
    if ((w & (kStoreMode | kStoreStoring | kStoreFB)) == (kStoreMode | kStoreStoring | kStoreFB))
        return device::WriteStoredRecord(PdevStream(pdev), device::kRecordFB, 0, nullptr);
    return device::SendFB(Layer(pdev));
}

int SendPageEnd(Pdev* pdev) {
    const LONG w = pdev->doc_page.store_word;
    if (!pdev->doc_page.page_open) return -1;
    if ((w & (kStoreMode | kStoreStoring | kStoreED)) == (kStoreMode | kStoreStoring | kStoreED))
        return device::WriteStoredRecord(PdevStream(pdev), device::kRecordED, 0, nullptr);
    return device::EndPageCommand(Layer(pdev));
}

// ---- overlay transforms -----------------------------------------------------------------------

void OffsetCellTransform(const PageGeometry& g, const DocPageState& d, AffineMatrix* out, const AffineMatrix& in,
                         float x, float y) {
    // Works on a copy because callers pass the same matrix as in and out.
    AffineMatrix m = in;
    // For a booklet cell the offset is added as it stands. Otherwise it is taken as 0.1 mm and
    // converted to points: 254 units are one inch or 72 points, so 127 gives 36.
    if (g.layout.nup_in_booklet && (d.store_word & kStoreBookletCellFlags))
        MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, 1, x, y}});
    else
        MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, 1, x * 72.0f / 254.0f, y * 72.0f / 254.0f}});
    *out = m;
}

int IsBookletScaledCell(Pdev* pdev) { return pdev->job_options.booklet && !pdev->job_options.poster ? 1 : 0; }

int OverlayIsLandscape(Pdev* pdev) {
    const PageLayout& l = pdev->geometry.layout;
    const JobOptions& o = pdev->job_options;
    const int landscape = l.landscape ? 1 : 0;
    const int a = o.booklet ? landscape : (pdev->geometry.page_orientation ? 1 : 0);
    // A rotated cell is the opposite of the layout. Otherwise a one-up page follows a, and several
    // pages per sheet follow the layout: with a portrait layout and a landscape page, one-up gives
    // 1 and two-up gives 0.
    int b = l.cell_rotated ? !landscape : (l.nup <= 1 ? a : landscape);
    // In a booklet the answer is reversed, except for a cell stored with the booklet flags. The
    // poster test below can reverse it again, so the order of these steps carries the result.
    if (o.booklet && !(l.nup_in_booklet && (pdev->doc_page.store_word & kStoreBookletCellFlags))) b = !b;
    if (o.poster && o.poster_columns == 2 && o.poster_rows == 1) b = !b;
    return b ? 1 : 0;
}

int OverlayQuarterTurn(Pdev* pdev) {
    // The overlay's frame is that of a one-up page: landscape when the layout is.
    const int frame = pdev->geometry.layout.landscape ? 1 : 0;
    const int overlay = OverlayIsLandscape(pdev);
    // Equal orientations need no turn. A landscape overlay in a portrait frame gives 1, a left
    // turn in CellTransform, and the reverse case gives 2, a right turn.
    if (overlay == frame) return 0;
    return overlay ? 1 : 2;
}

int OverlayTransform(Pdev* pdev, AffineMatrix* out, LONG x, LONG y, int flag) {
    if (pdev == nullptr || out == nullptr || flag < 0 || flag > 2) return -1;
    // A copy, so the changes to margins and layout below do not touch the device's geometry.
    PageGeometry g = pdev->geometry;
    if (g.resolution_x == 0 || g.resolution_y == 0) return -1;
    // The offsets in 0.1 mm move the page's near margins: along the page for portrait
    // pages, across for landscape ones (whose left margin is the paper's bottom).
    const double ox = static_cast<double>(x) * 254.0 / g.resolution_x;
    const double oy = static_cast<double>(y) * 254.0 / g.resolution_y;
    PaperBlock& p = g.page_paper;
    // These are references into the copy, so assigning to them moves the margins that
    // CellTransform will use.
    WORD& near_x = g.page_orientation == 1 ? p.bottom : p.left;
    WORD& near_y = g.page_orientation == 1 ? p.left : p.top;
    const double moved_x = near_x + ox, moved_y = near_y + oy;
    // Checked before narrowing to 16 bits, where a margin of -1 would wrap to 65535.
    if (!(moved_x >= 0 && moved_x <= 0xFFFF && moved_y >= 0 && moved_y <= 0xFFFF)) return -1;
    near_x = static_cast<WORD>(std::lround(moved_x));
    near_y = static_cast<WORD>(std::lround(moved_y));
    g.quarter_turn = static_cast<WORD>(flag);
    PageLayout& l = g.layout;
    // Makes the copy a plain one-up page at 100 percent. The booklet fields stay, because
    // CellTransform and the offset rules below still read them.
    l.scaling = 0, l.scale_percent = 100, l.fit_to_page = 0, l.shift_mode = 0;
    l.nup = 1, l.columns = 1, l.rows = 1, l.nup_order = 0;
    l.cell_rotated = 0, l.effective_landscape = l.landscape;
    AffineMatrix m{};
    if (CellTransform(pdev, &m, g, 0, 0) != 0) return -1;
    const JobOptions& o = pdev->job_options;
    const DocPageState& d = pdev->doc_page;
    const bool booklet_cell = l.nup_in_booklet && (d.store_word & kStoreBookletCellFlags);
    const auto offset_x = static_cast<float>(ox), offset_y = static_cast<float>(oy);
    if (o.booklet) {
        // This test and the next are independent: with no turn and binding 2 the offset is added
        // twice, so 127 units move the overlay by 72 points in all.
        if (flag == 0 && !booklet_cell) OffsetCellTransform(g, d, &m, m, offset_x, offset_y);
        if (l.booklet_binding == 2 && !booklet_cell) OffsetCellTransform(g, d, &m, m, offset_x, offset_y);
    } else if (pdev->geometry.layout.nup <= 1 && RotatesPage(l.rotation_180, flag != 0 ? 1 : 0)) {
        // The condition reads nup from the device's geometry because the copy's value was set to 1
        // above.
        OffsetCellTransform(g, d, &m, m, offset_x, offset_y);
    }
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    *out = m;
    return 0;
}

int PosterMarksTransform(Pdev* pdev, AffineMatrix* out, LONG x, LONG y, int turned) {
    if (pdev == nullptr || out == nullptr) return -1;
    PageGeometry g = pdev->geometry;
    if (g.resolution_x == 0 || g.resolution_y == 0) return -1;
    // A one-up page that is the whole sheet, in the frame the tiles are printed in.
    PaperBlock whole{};
    whole.paper_code = g.sheet_paper.paper_code;
    // A turned sheet swaps its sides: 2100 x 2970 becomes 2970 x 2100. The printable size is then
    // set equal to the full size.
    whole.width = turned ? g.sheet_paper.length : g.sheet_paper.width;
    whole.length = turned ? g.sheet_paper.width : g.sheet_paper.length;
    whole.printable_width = whole.width, whole.printable_length = whole.length;
    const double ox = static_cast<double>(x) * 254.0 / g.resolution_x;
    const double oy = static_cast<double>(y) * 254.0 / g.resolution_y;
    if (!(ox >= 0 && ox <= 0xFFFF && oy >= 0 && oy <= 0xFFFF)) return -1;
    g.sheet_paper = whole;
    g.page_paper = whole;
    // Only the page gets the margins. The sheet was assigned before this and keeps zero margins,
    // so the offset shifts the page within it.
    g.page_paper.left = static_cast<WORD>(std::lround(ox));
    g.page_paper.top = static_cast<WORD>(std::lround(oy));
    g.page_orientation = 0;
    g.quarter_turn = 0;
    PageLayout& l = g.layout;
    l = PageLayout{};
    l.nup = 1, l.columns = 1, l.rows = 1, l.scale_percent = 100;
    return CellTransform(pdev, out, g, 0, 0);
}

// The clip starts at 0, 0 because the shift to the printable corner is part of the cell transform.
// The layout's end coordinates are inclusive, hence the + 1: x0 = 100 and x1 = 4899 give a width
// of 4800.
int CurrentCellClip(Pdev* pdev, RECTL* out) {
    NupLayout layout{};
    if (out == nullptr || BuildNupLayout(pdev->geometry, &layout) != 0) return -1;
    *out = RECTL{0, 0, static_cast<LONG>(layout.x1 - layout.x0 + 1), static_cast<LONG>(layout.y1 - layout.y0 + 1)};
    return 0;
}

}  // namespace kelv::graphics
