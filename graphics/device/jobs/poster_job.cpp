// Poster pages: each page of a poster job is stored with its page start and page
// transforms as records, then replayed once per tile, each time behind its own page
// start and with the tile's transform applied to the stored transforms, so every sheet
// shows its part of the enlarged page.
#include <cmath>
#include <cstring>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/output/spool_file.h"

namespace kelv::graphics {
namespace {

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

int StorePosterPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    const JobOptions& o = pdev->job_options;
    if (!o.poster || pdev->geometry.layout.nup != 1 || (d.store_word & kStoreStoring)) return -1;
    if (o.hold_pages) {
        if (!(d.store_word & kStoreMode) && BeginPageStore(pdev, d.physical_sides, 80) != 0) return -1;
    } else if (BeginPageStore(pdev, d.physical_sides, 1) != 0) {
        return -1;
    }
    return BeginStoredPage(pdev, d.physical_sides, d.page_color_class, kKindPoster);
}

int EndPosterPage(Pdev* pdev) {
    const WORD index = pdev->doc_page.physical_sides;
    int result = CloseStoredPage(pdev, index);
    if (result == 0) result |= ReplayPosterPage(pdev, index);
    result |= EndPageStore(pdev);
    return result != 0 ? -1 : 0;
}

int DrawPosterMarks(Pdev* pdev) {
    const JobOptions& o = pdev->job_options;
    PageGeometry& g = pdev->geometry;
    const PosterPageRecord page{g.page_paper, g.page_orientation, o.poster_columns, o.poster_rows, o.poster_marks};
    PosterTileRecord tiles{};
    if (PosterTileGeometry(g, page, &tiles) != 0) return -1;
    // The tile's part of the sheet: inside the printable area by the overlap.
    const PaperBlock& sheet = g.sheet_paper;
    const double left = tiles.turned ? sheet.v_offset : sheet.h_offset;
    const double top = tiles.turned ? sheet.h_offset : sheet.v_offset;
    constexpr double kTenthsPerPoint = 254.0 / 72.0;
    const double overlap = tiles.overlap * kTenthsPerPoint;
    const auto x = static_cast<LONG>((left + overlap) * g.resolution_x / 254.0);
    const auto y = static_cast<LONG>((top + overlap) * g.resolution_y / 254.0);
    AffineMatrix m{};
    if (PosterMarksTransform(pdev, &m, x, y, tiles.turned) != 0) return -1;
    // Sent as it is (not as a page-transform record): every tile shows the marks at
    // the same place on its sheet.
    if (device::SetTransform(Layer(pdev), m.m) != 0) return -1;
    const PageGeometry saved = g;
    g.sheet_paper.width = static_cast<WORD>(std::lround(tiles.tile[0] * kTenthsPerPoint));
    g.sheet_paper.length = static_cast<WORD>(std::lround(tiles.tile[1] * kTenthsPerPoint));
    g.page_orientation = 0;
    const int result = DrawPageMarks(pdev);
    g = saved;
    return result;
}

int PosterGridOfStoredPage(Pdev* pdev, WORD index, PosterGeometry* out) {
    uint8_t record[kStoredPageRecordBytes] = {};
    if (device::GetStoredPageRecord(PdevStream(pdev), index, kStoredPageRecordBytes, record) != 0) return -1;
    PageGeometry g = pdev->geometry;
    ReadPaperBlockBytes(record, &g.page_paper);
    g.page_orientation = static_cast<LONG>(Le32(record + 32));
    const JobOptions& o = pdev->job_options;
    const PosterPageRecord page{g.page_paper, g.page_orientation, o.poster_columns, o.poster_rows, o.poster_marks};
    PosterTileRecord tiles{};
    if (PosterTileGeometry(g, page, &tiles) != 0) return -1;
    return PosterGridFromTiles(tiles, out);
}

int ReplayPosterTile(Pdev* pdev, const PosterGeometry& grid, WORD index, int tile) {
    AffineMatrix m{};
    if (PosterTileOffset(&m, grid, tile) != 0) return -1;
    return ReplayStoredPage(pdev, index, kReplayPageStart | kReplayTransform, &m, -1);
}

int ReplayPosterPage(Pdev* pdev, WORD index) {
    PosterGeometry grid{};
    if (PosterGridOfStoredPage(pdev, index, &grid) != 0) return -1;
    const int count = grid.c1 * grid.c2;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        const int tile = pdev->job_options.reverse_order ? count - 1 - i : i;
        result |= ReplayPosterTile(pdev, grid, index, tile);
    }
    if (device::ResetCommandLayerForPage(Layer(pdev)) != 0) result = -1;
    return result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
