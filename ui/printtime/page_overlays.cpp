// Page events: the paper of each coming page, and the overlays kelvui draws itself on
// the application's DC at page end (the watermark and the annotation), with ordinary
// GDI calls that kelvgr marks as overlay passes. The geometry (font units, frame pen,
// box sizes, frame outline) is kept apart from the drawing. The paper record is worked
// out again only when the store or kelvgr's settings changed since the last page.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/store_generation.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {
namespace {

// Drawing and paper selection both run through escapes on the caller's DC: SetPagePaper fetches
// the settings with one escape and sends back a five-word paper record with another.
// DrawPageOverlays asks which overlays are due, opens at most one extra page for them and hands
// each to its drawing routine. DrawWatermark turns the settings into text, font, colour and
// position; DrawOverlayText measures the text, sizes its frame, and draws both once per tile. The
// job's paper record is the state shared between pages. Settings that cannot be read count as 0
// here.
LONG Item(DriverDevmode* d, settings::DDMID id) {
    LONG v = 0;
    return settings::ReadItemNumber(id, d, nullptr, &v) ? v : 0;
}

// a x b / c rounded half away from zero, as GDI scales.
LONG ScaleRounded(LONG a, LONG b, LONG c) {
    if (c == 0) return -1;
    // The product is taken in 64 bits, since two LONG values multiplied in 32 bits could overflow
    // before the division.
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    // The rounding works on magnitudes and puts the sign back afterwards, so both directions
    // agree: 9 x 100 / 72 is 12.5 and gives (900 + 36) / 72 = 13, while -9 gives -13.
    const long long q = (product >= 0) == (c > 0) ? (std::llabs(product) + half) / std::llabs(static_cast<long long>(c))
                                                  : -((std::llabs(product) + half) / std::llabs(static_cast<long long>(c)));
    return static_cast<LONG>(q);
}

}  // namespace

// The sign is turned on the way: 12 points at 600 dpi give -100, and -12 give 100. GDI reads a
// negative lfHeight as character height and a positive one as cell height.
LONG ScaleFontUnits(LONG points, int resolution) { return -ScaleRounded(points, resolution, 72); }

// The pen is 7% of the scaled height for exactly FW_BOLD and 6% for other weights, cut to whole
// units: 24 points at 600 dpi scale to 200, so 14 or 12. Very small text can give 0, which GDI
// draws one pixel wide.
int FramePenWidth(LONG height_points, int resolution, LONG weight) {
    const double scale = weight == FW_BOLD ? 0.07 : 0.06;
    // Stamp fonts keep their size as a character height (negative); the pen takes its
    // magnitude, or no pen could be made and the framed stamp would not print at all.
    const LONG points = height_points < 0 ? -height_points : height_points;
    return static_cast<int>(static_cast<double>(ScaleRounded(points, resolution, 72)) * scale);
}

// Italic letters lean past the measured extent, so the width grows with the height: 400 wide and
// 100 high becomes about 426.8.
float MeasuredTextWidth(float width, float height, BOOL italic) {
    return italic ? width + height * 0.2679492f : width;
}

// Kind 0 is bare text, 1 a rectangle and 2 a circle, matching the Polygon and Ellipse calls in
// DrawOverlayText. For text 300 x 400 and a pen of 10, kind 1 gives 370 x 490. Another kind leaves
// the outputs unset, so the result must be tested before they are used.
BOOL FrameBoxSize(int kind, float w, float h, int pen, float* box_w, float* box_h) {
    switch (kind) {
        case 0:
            *box_w = w, *box_h = h;
            return TRUE;
        case 1:
            *box_w = w * 1.2f + static_cast<float>(pen);
            *box_h = h * 1.2f + static_cast<float>(pen);
            return TRUE;
        // The diagonal is the smallest circle that holds the text at any angle, and a pen width is
        // added on both sides: 300 x 400 with a pen of 10 gives a square of 520.
        case 2:
            *box_w = *box_h = std::sqrt(w * w + h * h) + 2.0f * static_cast<float>(pen);
            return TRUE;
        default:
            return FALSE;
    }
}

// GDI centres a pen on the line it draws, so the outline is moved in by half the pen to keep the
// stroke inside the box that was used for placement. Kind 1 fills all four points; kind 2 fills
// only the first two, as opposite corners of the ellipse's bounding box.
BOOL ComputeFrameOutline(const settings::StampPlacement* placement, int kind, float box_w, float box_h, int pen,
                         int tile, POINT points[4]) {
    const float hp = static_cast<float>(pen / 2);
    const float p = static_cast<float>(pen);
    auto map = [&](float x, float y, POINT* out) {
        float px = 0, py = 0;
        if (settings::GetStampTilePoint(placement, x, y, tile, &px, &py) != 0) return false;
        out->x = static_cast<LONG>(px);
        out->y = static_cast<LONG>(py);
        return true;
    };
    if (kind == 1) {
        // With a 370 x 490 box and a pen of 10 the corners are (5,5), (365,5), (365,485) and
        // (5,485). Each is mapped on its own, so the rectangle follows the placement of the text.
        const float corners[4][2] = {
            {hp, hp}, {hp + box_w - p, hp}, {hp + box_w - p, hp + box_h - p}, {hp, hp + box_h - p}};
        for (int i = 0; i < 4; ++i)
            if (!map(corners[i][0], corners[i][1], &points[i])) return FALSE;
        return TRUE;
    }
    if (kind == 2) {
        // The circle keeps its axes when the text turns: only its centre is mapped.
        float cx = 0, cy = 0;
        if (settings::GetStampTilePoint(placement, box_w / 2, box_h / 2, tile, &cx, &cy) != 0) return FALSE;
        // A circle box of 520 centred on 1000 with a pen of 10 runs from 745 to 1255.
        points[0].x = static_cast<LONG>(cx - box_w / 2 + hp);
        points[0].y = static_cast<LONG>(cy - box_h / 2 + hp);
        points[1].x = static_cast<LONG>(cx + box_w / 2 - hp);
        points[1].y = static_cast<LONG>(cy + box_h / 2 - hp);
        return TRUE;
    }
    return FALSE;
}

namespace {

// The paper record of a page: the one the job's last page start worked out when the
// store has not changed since and kelvgr's settings are the same (the record depends on
// nothing else); otherwise worked out afresh from the stored printer record, forms and
// margins, and kept. False when the printer record cannot be loaded.
bool PagePaperRecord(HANDLE printer, DocumentEventJob* job, DriverDevmode* d, WORD record[5]) {
    PagePaperCopy& kept = job->page_paper;
    // Read before the store is: a change made while this page reads it moves the
    // counter past the one kept, and the next page reads again.
    ULONGLONG generation = 0;
    const bool counted = platform::GetPrinterStoreGeneration(printer, &generation) != FALSE;
    // If the counter could not be read, the kept record is neither used nor replaced by a valid
    // one, and the page works everything out again. The settings are compared byte for byte, so
    // any difference forces fresh work.
    if (counted && kept.valid != 0 && kept.generation == generation &&
        std::memcmp(kept.settings, d, kDevmodeBytes) == 0) {
        std::memcpy(record, kept.record, sizeof kept.record);
        return true;
    }
    // The copy is marked invalid before the work starts and valid only after its last field is
    // written, so an early return cannot leave an outdated record in use.
    kept.valid = 0;
    auto* p = static_cast<PrinterData*>(GlobalAlloc(GPTR, kPrinterDataBytes));
    if (p == nullptr || !LoadJobPrinterData(printer, job, p)) {
        if (p != nullptr) GlobalFree(p);
        return false;
    }
    // These values stand when the form has no paper id or its margins cannot be resolved. Id and
    // margins are replaced together, so a real paper id is never paired with the default margins.
    const WORD defaults[5] = {256, 46, 46, 46, 46};
    std::memcpy(record, defaults, sizeof defaults);
    WORD paper_id = 0;
    if (settings::MapFormIndexToPaperId(printer, job->model, d, p, d->dm.dmPaperSize, &paper_id) == 1) {
        LONG per_user = 0;
        (void)settings::ReadItemNumber(463, d, p, &per_user);
        WORD margins[4];
        if (ResolveJobPaperMargins(printer, paper_id, per_user != 0, margins) == 0) {
            record[0] = paper_id;
            std::memcpy(record + 1, margins, sizeof margins);
        }
    }
    GlobalFree(p);
    // A record that fell back to the defaults is kept too, so later pages with the same store and
    // settings do not repeat the lookup.
    if (counted) {
        kept.generation = generation;
        std::memcpy(kept.settings, d, kDevmodeBytes);
        std::memcpy(kept.record, record, sizeof kept.record);
        kept.valid = 1;
    }
    return true;
}

}  // namespace

int SetPagePaper(HANDLE printer, HDC dc) {
    if (dc == nullptr) return -1;
    auto* d = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kDevmodeBytes));
    int result = -1;
    DocumentEventJob* job = nullptr;
    WORD record[5];
    // The order of the tests matters: the job and its model must exist before the record is worked
    // out, and the record is sent only once it has been filled. Any failure gives -1.
    if (d != nullptr && SendEscape(dc, kEscGetDevmode, nullptr, 0, d, kDevmodeBytes) &&
        (job = FindDocumentEventJob(printer)) != nullptr && job->model != nullptr &&
        PagePaperRecord(printer, job, d, record))
        result = SendEscape(dc, kEscSetPagePaper, record, kPagePaperBytes) ? 1 : -1;
    if (d != nullptr) GlobalFree(d);
    return result;
}

// StartPage has run even when this returns FALSE, so the caller must still call EndOverlayPage.
BOOL BeginOverlayPage(HDC dc) {
    (void)StartPage(dc);
    const uint32_t on = 1;
    return SendEscape(dc, kEscOverlayPage, &on, 4);
}

// The mark is cleared only after EndPage, so it still holds while the page is being closed.
void EndOverlayPage(HDC dc) {
    (void)EndPage(dc);
    const uint32_t off = 0;
    (void)SendEscape(dc, kEscOverlayPage, &off, 4);
}

int DrawOverlayText(HDC dc, const PageOverlayInfo* info, int resolution, int position, const LOGFONTW* font,
                    const char16_t* text, COLORREF color, int frame, int page_switch) {
    if (dc == nullptr || info == nullptr || font == nullptr || text == nullptr) return -1;
    const int saved = SaveDC(dc);
    if (saved == 0) return -1;
    SetMapMode(dc, MM_TEXT);
    SetTextAlign(dc, 0);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    // A null region removes the application's clipping, which could otherwise cut the overlay;
    // RestoreDC brings it back.
    SelectClipRgn(dc, nullptr);
    HFONT hfont = nullptr;
    HPEN pen = nullptr;
    int result = -1;
    // The loop runs once and serves as a common way out: each break reaches the restore and the
    // deletes below with result still -1.
    do {
        LOGFONTW scaled = *font;
        scaled.lfHeight = ScaleFontUnits(font->lfHeight, resolution);
        scaled.lfWidth = ScaleFontUnits(font->lfWidth, resolution);
        hfont = CreateFontIndirectW(&scaled);
        if (hfont == nullptr || SelectObject(dc, hfont) == nullptr) break;
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT only measures and draws nothing. The scaled font must already be selected,
        // or the size would belong to another font.
        DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_NOCLIP);
        const float h = static_cast<float>(r.bottom - r.top);
        const float w = MeasuredTextWidth(static_cast<float>(r.right - r.left), h, font->lfItalic != 0);
        const float* page = page_switch == 1 ? info->a : info->b;
        const float page_w = std::fabs(page[2] - page[0]), page_h = std::fabs(page[3] - page[1]);
        int p = 0;
        if (frame != 0) {
            p = FramePenWidth(font->lfHeight, resolution, font->lfWeight);
            pen = CreatePen(PS_SOLID, p, color);
            if (pen == nullptr) break;
            SelectObject(dc, pen);
            // The frame is drawn after the text, so a filled brush would paint over it.
            SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
        }
        float box_w = 0, box_h = 0;
        if (!FrameBoxSize(frame, w, h, p, &box_w, &box_h)) break;
        // The text is centred in its box: a 300 wide text in a 370 wide box starts 35 in.
        const float off_x = (box_w - w) / 2, off_y = (box_h - h) / 2;
        settings::StampPlacement placement{};
        // lfEscapement counts tenths of a degree, so 450 is passed as 45.
        const int tiles = settings::ComputeStampPlacement(page_w, page_h, box_w, box_h,
                                                          static_cast<int16_t>(font->lfEscapement / 10),
                                                          static_cast<uint16_t>(frame), static_cast<uint16_t>(position),
                                                          &placement);
        if (tiles < 0) break;
        POINT origin{0, 0};
        // In MM_TEXT the window origin is subtracted from drawing coordinates, so it is added here
        // to cancel out: with an origin of 100, a point meant for 300 is drawn at 400 and lands on
        // 300.
        GetWindowOrgEx(dc, &origin);
        placement.x_offset += static_cast<float>(origin.x);
        placement.y_offset += static_cast<float>(origin.y);
        SetROP2(dc, R2_COPYPEN);
        SetTextColor(dc, color);
        float t0x = 0, t0y = 0;
        if (settings::GetStampTilePoint(&placement, off_x, off_y, 0, &t0x, &t0y) != 0) break;
        const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
        result = 1;
        for (int i = 0; i < tiles && result == 1; ++i) {
            float tx = 0, ty = 0;
            if (settings::GetStampTilePoint(&placement, off_x, off_y, i, &tx, &ty) != 0) {
                result = -1;
                break;
            }
            int32_t pair[2] = {0, 0};
            bool sent = false;
            // For position 0 the pair is the tile's distance from the first one: tiles at
            // (100,200) and (700,200) send (0,0) and (600,0). It goes out before the tile is
            // drawn.
            if (position == 0) {
                pair[0] = static_cast<int32_t>(tx - t0x), pair[1] = static_cast<int32_t>(ty - t0y);
                sent = true;
            } else if (page_switch == 0) {
                pair[0] = static_cast<int32_t>(t0x), pair[1] = static_cast<int32_t>(t0y);
                sent = true;
            }
            if (sent && !SendEscape(dc, kEscSetOverlayPlacement, pair, sizeof pair)) {
                result = -1;
                break;
            }
            // With page_switch 0 the shift just sent is taken off the text position, so the tile
            // at 700 with 600 sent is drawn at 100.
            const float less_x = page_switch == 0 ? static_cast<float>(pair[0]) : 0;
            const float less_y = page_switch == 0 ? static_cast<float>(pair[1]) : 0;
            if (!TextOutW(dc, static_cast<int>(tx - less_x), static_cast<int>(ty - less_y), text, length)) {
                result = -1;
                break;
            }
            if (frame == 1 || frame == 2) {
                POINT pts[4] = {};
                if (!ComputeFrameOutline(&placement, frame, box_w, box_h, p, i, pts)) {
                    result = -1;
                    break;
                }
                if (position == 0) {
                    for (POINT& pt : pts) pt.x -= pair[0], pt.y -= pair[1];
                }
                const BOOL drawn = frame == 1 ? Polygon(dc, pts, 4) : Ellipse(dc, pts[0].x, pts[0].y, pts[1].x, pts[1].y);
                if (!drawn) result = -1;
            }
        }
    } while (false);
    // The DC is restored first because that deselects the font and pen; GDI objects must not be
    // deleted while selected.
    RestoreDC(dc, saved);
    if (hfont != nullptr) DeleteObject(hfont);
    if (pen != nullptr) DeleteObject(pen);
    return result;
}

int DrawWatermark(HDC dc, DriverDevmode* settings, const PageOverlayInfo* info) {
    const uint32_t on = 1, off = 0;
    uint32_t ignored = 0;
    int result = -1;
    if (SendEscape(dc, kEscWatermarkPass, &on, 4, &ignored, 4)) {
        // A nonzero item 1288 forces position 0 and page_switch 0; otherwise item 303 gives the
        // position and page_switch is 1.
        const bool page_placed = Item(settings, 1288) != 0;
        const int position = page_placed ? 0 : Item(settings, 303);
        WORD type = 0;
        LONG size = 0;
        const char16_t* text = nullptr;
        const LOGFONTW* font = nullptr;
        // The colour code (300) is what the user chose: its fixed colour, or for the
        // user's own colour (code 8) the RGB kept in 301. A code set without the
        // sheet leaves 301 as it was.
        DWORD color = 0;
        if (!settings::GetStampColorRgb(Item(settings, 300), &color, -1)) color = static_cast<DWORD>(Item(settings, 301));
        // Both the text and the font are needed; if either is missing nothing is drawn and the
        // result stays -1, but the pass is still switched off below.
        if (settings::GetItemValue(299, settings, nullptr, &type, &size, &text) == settings::kItemDone &&
            settings::GetItemValue(304, settings, nullptr, &type, &size, &font) == settings::kItemDone)
            result = DrawOverlayText(dc, info, Item(settings, 20), position, font, text, static_cast<COLORREF>(color),
                                     Item(settings, 302), page_placed ? 0 : 1);
    }
    (void)SendEscape(dc, kEscWatermarkPass, &off, 4, &ignored, 4);
    return result;
}

// Having nothing to draw, or no settings to draw from, counts as success (1). Otherwise the value
// comes from the last overlay drawn.
int DrawPageOverlays(HANDLE printer, HDC dc, uint32_t end_flag) {
    if (dc == nullptr) return -1;
    PageOverlayInfo info{};
    if (!SendEscape(dc, kEscGetOverlayInfo, &end_flag, 4, &info, sizeof info) ||
        (info.first_watermark == 0 && info.second_watermark == 0 && info.annotation == 0))
        return 1;
    auto* d = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kDevmodeBytes));
    if (d == nullptr) return 1;
    if (!SendEscape(dc, kEscGetDevmode, nullptr, 0, d, kDevmodeBytes)) {
        GlobalFree(d);
        return 1;
    }
    int result = 1;
    bool page_open = false;
    bool stop = false;
    // With end_flag 0 the overlays go on the current page. Otherwise the first one that needs it
    // opens a page, which the next shares. page_open is set before the call because the page is
    // started even if marking it fails, and must then be ended.
    auto open_page = [&]() {
        if (end_flag == 0 || page_open) return true;
        page_open = true;
        if (BeginOverlayPage(dc)) return true;
        stop = true;
        return false;
    };
    // This one is drawn before open_page can run, so it never goes on the extra page.
    if (info.second_watermark != 0) result = DrawWatermark(dc, d, &info);
    if (info.first_watermark != 0 && open_page()) result = DrawWatermark(dc, d, &info);
    // After a failed start page_open is already true and open_page would report success, so stop
    // is what holds the annotation back.
    if (!stop && info.annotation != 0 && open_page()) result = DrawPageAnnotation(printer, dc, d, &info, end_flag);
    if (page_open) EndOverlayPage(dc);
    GlobalFree(d);
    return result;
}

}  // namespace kelv::ui::printtime
