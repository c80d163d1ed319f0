// picgen: draws the bitmaps and icons of the dialogs from one table (ids, size, subject)
// and writes them with a resource script that names them, for rescomp to put into kelvrs.
//   picgen FOLDER   writes FOLDER/pictures.rc, FOLDER/bmp/ID.bmp and FOLDER/ico/ID.ico
// Each picture is a small pictogram of what it stands for, drawn in the sixteen standard
// colours and kept with 4 bits per pixel; the sample photographs and the colour sample need
// more colours and keep 8. Magenta (255, 0, 255) is the transparent colour of every layer;
// icons carry it in their mask.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The sixteen standard colours, in the order of the standard 16-colour table.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kMaroon = 0x800000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kOlive = 0x808000;
constexpr uint32_t kNavy = 0x000080;
constexpr uint32_t kPurple = 0x800080;
constexpr uint32_t kTeal = 0x008080;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kLime = 0x00FF00;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kStandard[16] = {kBlack, kMaroon, kGreen, kOlive,  kNavy, kPurple,  kTeal, kSilver,
                                    kGrey,  kRed,    kLime,  kYellow, kBlue, kMagenta, kCyan, kWhite};

// ---- a tiny canvas with a 3 x 5 font ------------------------------------------------------------

struct Image {
    int width;
    int height;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down
    Image(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = c;
    }
    void Fill(int x, int y, int w, int h, uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Put(i, j, c);
    }
    void Frame(int x, int y, int w, int h, uint32_t c) {
        Fill(x, y, w, 1, c);
        Fill(x, y + h - 1, w, 1, c);
        Fill(x, y, 1, h, c);
        Fill(x + w - 1, y, 1, h, c);
    }
    void Box(int x, int y, int w, int h, uint32_t inside, uint32_t edge) {
        Fill(x, y, w, h, inside);
        Frame(x, y, w, h, edge);
    }
    void Disc(int cx, int cy, int r, uint32_t c) {
        for (int j = -r; j <= r; ++j)
            for (int i = -r; i <= r; ++i)
                if (i * i + j * j <= r * r + r) Put(cx + i, cy + j, c);
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t c) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            Put(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            const int twice = 2 * error;
            if (twice >= dy) error += dy, x0 += sx;
            if (twice <= dx) error += dx, y0 += sy;
        }
    }
    // Mirrors the area left to right, or turns it half round.
    void Mirror(int x, int y, int w, int h) {
        for (int j = y; j < y + h; ++j)
            for (int i = 0; i < w / 2; ++i)
                std::swap(pixels[Index(x + i, j)], pixels[Index(x + w - 1 - i, j)]);
    }
    void Turn(int x, int y, int w, int h) {
        Mirror(x, y, w, h);
        for (int j = 0; j < h / 2; ++j)
            for (int i = x; i < x + w; ++i)
                std::swap(pixels[Index(i, y + j)], pixels[Index(i, y + h - 1 - j)]);
    }
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width + x; }
};

// Rows of 3 bits, top first, for the characters the pictures need.
struct Glyph {
    char c;
    uint8_t rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'!', {2, 2, 2, 0, 2}},
};

// Text at (x, y), each dot `scale` pixels; returns the width drawn.
int Text(Image& image, int x, int y, const std::string& text, uint32_t c, int scale = 1) {
    int at = x;
    for (char ch : text) {
        for (const Glyph& g : kFont) {
            if (g.c != ch) continue;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g.rows[row] & (4 >> col))
                        image.Fill(at + col * scale, y + row * scale, scale, scale, c);
        }
        at += 4 * scale;
    }
    return at - x;
}

void CentredText(Image& image, int x, int y, int w, int h, const std::string& text, uint32_t c) {
    int scale = 1;
    while (static_cast<int>(text.size()) * 4 * (scale + 1) <= w - 2 && 5 * (scale + 1) <= h - 2 && scale < 4)
        ++scale;
    const int tw = static_cast<int>(text.size()) * 4 * scale - scale;
    Text(image, x + (w - tw) / 2, y + (h - 5 * scale) / 2, text, c, scale);
}

// ---- pictogram pieces ---------------------------------------------------------------------------

// A white page with a black edge and, when there is room, grey lines of text.
void Page(Image& image, int x, int y, int w, int h, bool text = true) {
    image.Box(x, y, w, h, kWhite, kBlack);
    if (!text || w < 7 || h < 7) return;
    const int margin = w >= 16 ? 3 : 2;
    for (int j = y + margin, n = 0; j < y + h - margin; j += 2, ++n)
        image.Fill(x + margin, j, n % 4 == 3 ? (w - 2 * margin) / 2 : w - 2 * margin, 1, kGrey);
}

// A page with a shadow on its right and lower edges, as a sheet lying on the dialog.
void Sheet(Image& image, int x, int y, int w, int h, bool text = true) {
    image.Fill(x + 2, y + 2, w, h, kGrey);
    Page(image, x, y, w, h, text);
}

// Grid of `n` cells for an area whose cells come nearest to `aspect` (width : height).
void Grid(int n, int w, int h, double aspect, int* cols, int* rows) {
    double best = 1e9;
    for (int c = 1; c <= n; ++c) {
        if (n % c != 0) continue;
        const double cell = (static_cast<double>(w) / c) / (static_cast<double>(h) / (n / c));
        const double distance = std::abs(std::log(cell / aspect));
        if (distance < best) best = distance, *cols = c, *rows = n / c;
    }
}

// The order pages take on a sheet: along the rows or down the columns, from either side.
enum class PageOrder { kAcross, kDown, kAcrossFromRight, kDownFromRight, kBackwards };

// The number of the page in row `r`, column `c` of a cols x rows grid.
int PageNumber(PageOrder order, int r, int c, int cols, int rows) {
    switch (order) {
        case PageOrder::kDown:
            return c * rows + r + 1;
        case PageOrder::kAcrossFromRight:
            return r * cols + (cols - 1 - c) + 1;
        case PageOrder::kDownFromRight:
            return (cols - 1 - c) * rows + r + 1;
        case PageOrder::kBackwards:
            return cols * rows - (r * cols + c);
        case PageOrder::kAcross:
            break;
    }
    return r * cols + c + 1;
}

// `n` pages laid on a sheet's inner area, numbered in `order` while the digits fit.
void PagesOnSheet(Image& image, int x, int y, int w, int h, int n, double aspect, bool numbered = true,
                  PageOrder order = PageOrder::kAcross) {
    int cols = 1, rows = 1;
    Grid(n, w, h, aspect, &cols, &rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int left = x + c * w / cols, top = y + r * h / rows;
            const int cw = x + (c + 1) * w / cols - left, ch = y + (r + 1) * h / rows - top;
            image.Box(left, top, cw - (cols > 1 ? 1 : 0), ch - (rows > 1 ? 1 : 0), kWhite, kGrey);
            const std::string number = std::to_string(PageNumber(order, r, c, cols, rows));
            if (numbered && static_cast<int>(number.size()) * 4 + 1 <= cw - 2 && ch >= 8)
                CentredText(image, left, top, cw - 1, ch - 1, number, kNavy);
        }
}

// A small arrow from (x0, y0) to (x1, y1) along one axis, its head at the end.
void Arrow(Image& image, int x0, int y0, int x1, int y1, uint32_t c) {
    image.Line(x0, y0, x1, y1, c);
    const int sx = x1 > x0 ? -1 : x1 < x0 ? 1 : 0, sy = y1 > y0 ? -1 : y1 < y0 ? 1 : 0;
    for (int i = 1; i <= 2; ++i) {
        image.Put(x1 + sx * i + sy * i, y1 + sy * i + sx * i, c);
        image.Put(x1 + sx * i - sy * i, y1 + sy * i - sx * i, c);
    }
}

// A printer seen from the front: paper in the feeder at the top, a tray below.
void Printer(Image& image, int x, int y, int w, int h) {
    const int body = h * 2 / 5;
    Page(image, x + w / 4, y, w / 2, h / 3, false);
    image.Box(x, y + h / 4, w, body, kSilver, kBlack);
    image.Fill(x + 1, y + h / 4 + 1, w - 2, 1, kWhite);
    image.Fill(x + 3, y + h / 4 + body / 2, w / 2, 2, kBlack);  // the output slot
    image.Fill(x + w - 6, y + h / 4 + 3, 3, 2, kLime);          // the ready lamp
    image.Box(x + 2, y + h / 4 + body - 1, w - 4, h - h / 4 - body, kGrey, kBlack);
    image.Fill(x + w / 2 - 3, y + h / 4 + body + 1, 6, 1, kBlack);  // the tray's handle
}

// An open booklet: two pages either side of a fold, the spine shaded.
void OpenBooklet(Image& image, int x, int y, int w, int h) {
    const int half = w / 2;
    Page(image, x, y + 2, half + 1, h - 2);
    Page(image, x + half, y + 2, w - half, h - 2);
    image.Line(x, y + 2, x + half / 2, y, kBlack);
    image.Line(x + half / 2, y, x + half, y + 2, kBlack);
    image.Line(x + half, y + 2, x + half + (w - half) / 2, y, kBlack);
    image.Line(x + half + (w - half) / 2, y, x + w - 1, y + 2, kBlack);
    image.Fill(x + half - 1, y + 3, 1, h - 4, kGrey);
}

// A picture of shapes in colour (or grey): a pie chart, bars and a title line.
void Chart(Image& image, int x, int y, int w, int h, bool colour) {
    const uint32_t a = colour ? kRed : kBlack, b = colour ? kYellow : kSilver, c = colour ? kBlue : kGrey,
                   d = colour ? kGreen : kBlack;
    const int r = std::min(w / 4, h / 2 - 2), cx = x + r + 2, cy = y + h / 2;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            if (i * i + j * j > r * r + r) continue;
            const double angle = std::atan2(static_cast<double>(j), static_cast<double>(i));
            image.Put(cx + i, cy + j, angle < -1.0 ? a : angle < 0.9 ? b : angle < 2.3 ? c : d);
        }
    const int left = x + 2 * r + 6, room = x + w - left - 2;
    const uint32_t bars[] = {a, c, d, b};
    const int heights[] = {4, 7, 5, 9};
    for (int i = 0; i < 4; ++i) {
        const int bh = (h - 4) * heights[i] / 10;
        image.Box(left + i * room / 4, y + h - 2 - bh, room / 4 - 1, bh, bars[i], kBlack);
    }
}

// ---- subjects ----------------------------------------------------------------------------------

enum class Subject {
    kSheet,     // a white sheet
    kPages,     // `arg` numbered pages laid on the sheet's page area
    kPageMark,  // a second layer of many pages: a small count mark
    kColour,    // a colour bar over colour pages
    kBack,      // the back of the sheet peeking out
    kEdge,      // the binding edge of duplex, along the longer side
    kStaple,
    kPunch,         // two holes along the longer side
    kFold,          // the fold and binding marks of a booklet
    kBooklet,       // an open booklet
    kPoster,        // a sheet cut into tiles, `arg` the tile count across
    kCropMarks,     // corner marks over a poster
    kStatusIcon,    // a 32 x 32 status icon of the preview, the setting it shows in `label`
    kPattern,       // the preview's background pattern
    kPage,          // a page of the watermark preview
    kIllustration,  // a fixed illustration, chosen by its id
    kPhoto,         // a colour photograph stand-in (256 colours)
    kColourSample,  // 256-colour sample: indexes 2-127 hold the colours
    kIcon,          // an icon of a setting's value, chosen by its id
    kSmallIcon,     // a 16 x 16 icon of a recipient's address kind, by its id
    kFeedIcon,      // a small sheet in the corner: `arg` 1 long edge first, else short
};

struct Row {
    int first;
    int last;
    int width;
    int height;
    Subject subject;
    int arg;
    const char* label;
};

// Places fixed by the preview leave a 200 x 130 control room for every layer.
constexpr Row kTable[] = {
    // The settings preview: sheet, pages per sheet (portrait area 62 x 82 at (104, 24),
    // landscape 82 x 62 at (96, 36)).
    {7000, 7000, 80, 100, Subject::kSheet, 0, ""},
    {7001, 7001, 100, 80, Subject::kSheet, 0, ""},
    {7002, 7003, 62, 82, Subject::kPages, 1, ""},
    {7004, 7005, 82, 62, Subject::kPages, 1, ""},
    {7006, 7013, 82, 62, Subject::kPages, 2, ""},
    {7014, 7021, 62, 82, Subject::kPages, 2, ""},
    {7022, 7037, 62, 82, Subject::kPages, 4, ""},
    {7038, 7053, 82, 62, Subject::kPages, 4, ""},
    {7054, 7069, 82, 62, Subject::kPages, 8, ""},
    {7070, 7085, 62, 82, Subject::kPages, 8, ""},
    {7086, 7101, 62, 82, Subject::kPages, 16, ""},
    {7102, 7117, 82, 62, Subject::kPages, 16, ""},
    {7118, 7121, 82, 62, Subject::kPages, 32, ""},
    {7122, 7125, 62, 82, Subject::kPages, 32, ""},
    {7126, 7169, 14, 8, Subject::kColour, 0, ""},
    {7170, 7201, 14, 8, Subject::kPageMark, 32, ""},
    {7202, 7377, 24, 30, Subject::kBack, 0, ""},
    {7378, 7494, 14, 8, Subject::kColour, 0, ""},
    {7495, 7496, 22, 4, Subject::kEdge, 0, ""},
    {7497, 7498, 4, 22, Subject::kEdge, 0, ""},
    {7499, 7500, 22, 4, Subject::kEdge, 0, ""},
    {7501, 7502, 4, 22, Subject::kEdge, 0, ""},
    {7503, 7520, 10, 10, Subject::kStaple, 0, ""},
    {7521, 7526, 8, 22, Subject::kPunch, 0, ""},
    {7527, 7532, 22, 8, Subject::kPunch, 0, ""},
    {7533, 7540, 12, 12, Subject::kFold, 0, ""},
    {7541, 7542, 70, 92, Subject::kBooklet, 0, ""},
    {7543, 7544, 96, 66, Subject::kBooklet, 0, ""},
    {7545, 7552, 30, 40, Subject::kPages, 1, ""},
    {7657, 7664, 14, 8, Subject::kColour, 0, ""},
    {7689, 7696, 80, 100, Subject::kPoster, 0, ""},
    {7697, 7704, 100, 80, Subject::kPoster, 0, ""},
    {7705, 7712, 80, 100, Subject::kPoster, 0, ""},
    {7713, 7720, 100, 80, Subject::kPoster, 0, ""},
    {7721, 7722, 80, 100, Subject::kPoster, 3, ""},
    {7723, 7724, 100, 80, Subject::kPoster, 3, ""},
    {7725, 7728, 78, 98, Subject::kCropMarks, 0, ""},
    {7729, 7732, 98, 78, Subject::kCropMarks, 0, ""},
    // Status icons: orientation, collate, banner sheets, watermark, finishing, folding.
    {7856, 7863, 32, 32, Subject::kStatusIcon, 0, "orientation"},
    {7864, 7865, 32, 32, Subject::kStatusIcon, 0, "collate"},
    {7866, 7872, 32, 32, Subject::kStatusIcon, 0, "watermark"},
    {7873, 7943, 32, 32, Subject::kStatusIcon, 0, "banner"},
    {7944, 7945, 32, 32, Subject::kStatusIcon, 0, "finishing"},
    {7946, 7954, 32, 32, Subject::kStatusIcon, 0, "fold"},
    // The picture control's background pattern and illustrations.
    {374, 374, 8, 8, Subject::kPattern, 0, ""},
    {612, 613, 120, 80, Subject::kIllustration, 0, ""},
    {5138, 5140, 75, 49, Subject::kPhoto, 0, ""},
    // The watermark preview's pages (portrait at (40, 5), landscape at (5, 40)).
    {529, 529, 155, 110, Subject::kPage, 0, ""},
    {530, 530, 110, 155, Subject::kPage, 0, ""},
    // Fixed illustrations, colour modes and the colour sample.
    {5062, 5063, 100, 70, Subject::kIllustration, 0, ""},
    // Tab 1's device illustration and its three small pictures share one row of cells.
    {5064, 5064, 40, 38, Subject::kIllustration, 0, ""},
    {5135, 5137, 40, 38, Subject::kIllustration, 0, ""},
    // The colour-mode illustrations are drawn straight, without a transparent colour, as
    // the sample photographs are: both fill their control.
    {895, 948, 100, 65, Subject::kIllustration, 0, ""},
    {1013, 1015, 100, 65, Subject::kIllustration, 0, ""},
    {1331, 1333, 100, 65, Subject::kIllustration, 0, ""},
    // The colour sample fills its control, of one size on the image adjustment page and
    // the monochrome tab.
    {373, 373, 90, 107, Subject::kColourSample, 0, ""},
    // Icons of settings, list entries and list states.
    {359, 372, 32, 32, Subject::kIcon, 0, ""},
    {801, 808, 32, 32, Subject::kIcon, 0, ""},
    {996, 999, 32, 32, Subject::kIcon, 0, ""},
    // The tray list's feed icons stand in a 14-pixel column of a list line: the sheet
    // keeps to the corner, the rest of the icon is transparent.
    {1011, 1011, 32, 32, Subject::kFeedIcon, 1, ""},
    {1012, 1012, 32, 32, Subject::kFeedIcon, 0, ""},
    {2357, 2378, 32, 32, Subject::kIcon, 0, ""},
    {2400, 2404, 32, 32, Subject::kIcon, 0, ""},
    // The fax recipient list's address kinds and the unconfirmed sender.
    {4521, 4523, 16, 16, Subject::kSmallIcon, 0, ""},
    {860, 860, 16, 16, Subject::kSmallIcon, 0, ""},
    // List states: a choice the settings do not allow now, one that changes others.
    {859, 859, 16, 16, Subject::kSmallIcon, 0, ""},
    {384, 384, 16, 16, Subject::kSmallIcon, 0, ""},
    // The fax cover preview's pages: a form file, the built-in sheet, its wide variant.
    {5060, 5061, 203, 287, Subject::kSheet, 0, ""},
    {5065, 5065, 203, 287, Subject::kSheet, 0, ""},
    // Layout and margin icons of tab 1's sub-sheet: poster layouts and margin edges.
    {875, 900, 32, 32, Subject::kIcon, 0, ""},
    {1001, 1005, 32, 32, Subject::kIcon, 0, ""},
};

// ---- icons --------------------------------------------------------------------------------------

// The list icons stand at the left of a list line 26 pixels high (one pixel down) with
// the text 27 pixels on: their drawing keeps to the upper left 24 x 24 pixels.
constexpr int kListIconSide = 24;

// Pages per sheet: the sheet turns for 2, 8 and 32 pages; the pages keep the orientation.
void PagesPerSheetIcon(Image& image, int pages, bool landscape) {
    const bool tall = landscape != (pages == 1 || pages == 4 || pages == 16);
    const int w = tall ? 17 : 23, h = tall ? 23 : 17;
    const int x = (kListIconSide - w) / 2, y = (kListIconSide - h) / 2;
    image.Box(x, y, w, h, kWhite, kBlack);
    if (pages == 1)
        Page(image, x + 2, y + 2, w - 4, h - 4);
    else
        PagesOnSheet(image, x + 2, y + 2, w - 4, h - 4, pages, landscape ? 4.0 / 3 : 3.0 / 4, pages == 2);
}

// Page order: the pages numbered in the order they take on the sheet. `order` lists the
// page number of each cell, left to right and top down.
void PageOrderIcon(Image& image, bool tall, const char* order) {
    const int w = tall ? 17 : 23, h = tall ? 23 : 17;
    const int x = (kListIconSide - w) / 2, y = (kListIconSide - h) / 2;
    image.Box(x, y, w, h, kWhite, kBlack);
    const int cells = static_cast<int>(std::string(order).size());
    const int cols = cells == 4 || !tall ? 2 : 1, rows = cells / cols;
    for (int i = 0; i < cells; ++i) {
        const int c = i % cols, r = i / cols;
        const int left = x + 2 + c * (w - 4) / cols, top = y + 2 + r * (h - 4) / rows;
        const int cw = (w - 4) / cols, ch = (h - 4) / rows;
        image.Box(left, top, cw - 1, ch - 1, kWhite, kGrey);
        CentredText(image, left, top, cw - 1, ch - 1, std::string(1, order[i]), kNavy);
    }
}

// Colour mode: three overlapping discs in colour, in grey, or split for automatic.
void ColourModeIcon(Image& image, int mode) {
    const uint32_t colour[] = {kRed, kLime, kBlue}, grey[] = {kBlack, kGrey, kSilver};
    const int cx[] = {8, 15, 11}, cy[] = {8, 8, 15};
    for (int i = 0; i < 3; ++i) {
        Image disc(kListIconSide, kListIconSide, kMagenta);
        disc.Disc(cx[i], cy[i], 6, kBlack);
        disc.Disc(cx[i], cy[i], 5, mode == 1 ? grey[i] : colour[i]);
        for (int y = 0; y < kListIconSide; ++y)
            for (int x = 0; x < kListIconSide; ++x) {
                uint32_t p = disc.At(x, y);
                if (p == kMagenta) continue;
                if (mode == 0 && x + y > kListIconSide && p != kBlack) p = grey[i];  // automatic: half grey
                image.Put(x, y, p);
            }
    }
}

// Halftone: a grey ramp drawn with the pattern the choice stands for.
void HalftoneIcon(Image& image, int kind) {
    image.Box(1, 1, 22, 22, kWhite, kBlack);
    uint32_t seed = 12345;
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 22; ++x) {
            const int dark = (x - 2) * 16 / 20;  // 0 on the left to 15 on the right
            bool dot = false;
            switch (kind) {
                case 0: {  // automatic: ordered dots above, lines below
                    static const int kBayer[4][4] = {
                        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                    dot = y < 12 ? kBayer[y % 4][x % 4] < dark
                                 : (y % 3 == 0 && dark > 2) || (y % 3 == 1 && dark > 9);
                    break;
                }
                case 1: {  // fine dots on a 4-pixel screen
                    static const int kBayer[4][4] = {
                        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                    dot = kBayer[y % 4][x % 4] < dark;
                    break;
                }
                case 2: {  // round dots growing on a 6-pixel screen
                    const double dx = x % 6 - 2.5, dy = y % 6 - 2.5;
                    dot = dx * dx + dy * dy < dark * 0.8;
                    break;
                }
                case 3:  // lines thickening on a diagonal screen
                    dot = (x + y) % 5 < dark / 4 + (dark > 1 ? 1 : 0);
                    break;
                default:  // scattered dots
                    seed = seed * 1103515245u + 12345u;
                    dot = static_cast<int>((seed >> 16) % 16) < dark;
                    break;
            }
            if (dot) image.Put(x, y, kBlack);
        }
}

// The page an icon shows: portrait 18 x 26 or landscape 26 x 18, centred.
struct IconPage {
    int x, y, w, h;
};
IconPage CentredPage(bool landscape, int dx = 0, int dy = 0) {
    const int w = landscape ? 26 : 18, h = landscape ? 18 : 26;
    return {(32 - w) / 2 + dx, (32 - h) / 2 + dy, w, h};
}

enum Edge { kLeft, kTop, kRight, kBottom };

// A band `size` pixels wide inside the page along one edge.
void EdgeBand(Image& image, const IconPage& p, Edge edge, int size, uint32_t c) {
    switch (edge) {
        case kLeft:
            image.Fill(p.x + 1, p.y + 1, size, p.h - 2, c);
            break;
        case kTop:
            image.Fill(p.x + 1, p.y + 1, p.w - 2, size, c);
            break;
        case kRight:
            image.Fill(p.x + p.w - 1 - size, p.y + 1, size, p.h - 2, c);
            break;
        case kBottom:
            image.Fill(p.x + 1, p.y + p.h - 1 - size, p.w - 2, size, c);
            break;
    }
}

// Binding: the bound edge as a dark band with its binding rings; `back` adds the back page.
void BindingIcon(Image& image, Edge edge, bool landscape, bool back) {
    if (back) {
        const IconPage behind = CentredPage(landscape, 2, 2);
        Page(image, behind.x, behind.y, behind.w, behind.h, false);
        EdgeBand(image, behind, edge, 3, kNavy);
    }
    const IconPage p = CentredPage(landscape, back ? -2 : 0, back ? -2 : 0);
    Page(image, p.x, p.y, p.w, p.h);
    EdgeBand(image, p, edge, 3, kNavy);
    const bool across = edge == kTop || edge == kBottom;
    const int length = across ? p.w : p.h;
    for (int i = 4; i < length - 3; i += 4) {
        const int at = (across ? p.x : p.y) + i;
        if (across)
            image.Fill(at, edge == kTop ? p.y + 2 : p.y + p.h - 3, 2, 1, kWhite);
        else
            image.Fill(edge == kLeft ? p.x + 2 : p.x + p.w - 3, at, 1, 2, kWhite);
    }
}

// Margin: the page with the margin of one edge shaded and its width marked by an arrow.
void MarginIcon(Image& image, Edge edge, bool landscape) {
    const IconPage p = CentredPage(landscape);
    Page(image, p.x, p.y, p.w, p.h, false);
    EdgeBand(image, p, edge, 5, kCyan);
    for (int j = p.y + 8, n = 0; j < p.y + p.h - 7; j += 2, ++n) image.Fill(p.x + 8, j, p.w - 16, 1, kGrey);
    const int mx = p.x + p.w / 2, my = p.y + p.h / 2;
    switch (edge) {
        case kLeft:
            Arrow(image, p.x + 6, my, p.x + 1, my, kRed);
            break;
        case kTop:
            Arrow(image, mx, p.y + 6, mx, p.y + 1, kRed);
            break;
        case kRight:
            Arrow(image, p.x + p.w - 7, my, p.x + p.w - 2, my, kRed);
            break;
        case kBottom:
            Arrow(image, mx, p.y + p.h - 7, mx, p.y + p.h - 2, kRed);
            break;
    }
}

// Poster: one page picture (a sun over a hill) cut into `across` x `down` tiles; `apart`
// shows the tiles as the separate sheets they print on.
void PosterIcon(Image& image, int across, int down, bool landscape, bool apart) {
    const IconPage p = CentredPage(landscape);
    Image picture(p.w, p.h, kWhite);
    picture.Disc(p.w / 2, p.h / 3, std::min(p.w, p.h) / 4, kYellow);
    for (int x = 0; x < p.w; ++x)
        for (int y = p.h * 2 / 3 - (x * (p.w - x)) * p.h / (p.w * p.w * 3); y < p.h; ++y)
            picture.Put(x, y, kGreen);
    if (!apart) {
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) image.Put(p.x + x, p.y + y, picture.At(x, y));
        image.Frame(p.x, p.y, p.w, p.h, kBlack);
        for (int i = 1; i < across; ++i) image.Fill(p.x + i * p.w / across, p.y, 1, p.h, kRed);
        for (int j = 1; j < down; ++j) image.Fill(p.x, p.y + j * p.h / down, p.w, 1, kRed);
        return;
    }
    // Sheets one pixel apart: the picture grows by the gaps.
    const int gap = across > 3 ? 1 : 2;
    const int left = p.x - (across - 1) * gap / 2, top = p.y - (down - 1) * gap / 2;
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            const int x0 = i * p.w / across, x1 = (i + 1) * p.w / across, y0 = j * p.h / down,
                      y1 = (j + 1) * p.h / down;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    image.Put(left + x + i * gap, top + y + j * gap, picture.At(x, y));
            image.Frame(left + x0 + i * gap, top + y0 + j * gap, x1 - x0, y1 - y0, kBlack);
        }
}

// Booklet: closed with the spine on the left or right, or opened; `cells` shows the pages
// of each half as two small pages.
void BookletIcon(Image& image, bool open, bool right, bool cells) {
    if (open) {
        OpenBooklet(image, 2, 6, 28, 20);
        if (cells)
            for (int half = 0; half < 2; ++half) {
                image.Fill(3 + half * 14, 9, 12, 15, kWhite);
                image.Box(4 + half * 14, 10, 5, 13, kWhite, kGrey);
                image.Box(10 + half * 14, 10, 5, 13, kWhite, kGrey);
            }
        Arrow(image, right ? 26 : 5, 28, right ? 5 : 26, 28, kNavy);
        return;
    }
    Page(image, 10, 5, 16, 23, false);  // the pages behind the cover
    Page(image, 8, 4, 16, 23, cells);
    image.Fill(right ? 21 : 8, 4, 3, 23, kNavy);
    Text(image, right ? 13 : 14, 8, "A", kNavy, 2);
}

// The icons of settings' values by id.
void DrawIconPicture(Image& image, int id) {
    if (id >= 2357 && id <= 2367) {  // pages per sheet, portrait and landscape
        static const int kPages[] = {1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32};
        PagesPerSheetIcon(image, kPages[id - 2357], id != 2357 && (id - 2357) % 2 == 0);
        return;
    }
    switch (id) {
        // Page order: two pages on a wide sheet (portrait pages) or a tall one, then four.
        case 2368:
            PageOrderIcon(image, false, "21");
            return;
        case 2369:
            PageOrderIcon(image, false, "12");
            return;
        case 2370:
            PageOrderIcon(image, true, "21");
            return;
        case 2371:
            PageOrderIcon(image, true, "12");
            return;
        case 2372:
            PageOrderIcon(image, true, "3142");
            return;
        case 2373:
            PageOrderIcon(image, true, "2143");
            return;
        case 2374:
            PageOrderIcon(image, true, "1324");
            return;
        case 2375:
            PageOrderIcon(image, true, "1234");
            return;
        case 2376:
            ColourModeIcon(image, 0);
            return;
        case 2377:
            ColourModeIcon(image, 1);
            return;
        case 2378:
            ColourModeIcon(image, 2);
            return;
        case 2400:
        case 2401:
        case 2402:
        case 2403:
        case 2404:
            HalftoneIcon(image, id - 2400);
            return;
        // Binding edges: the page (turned for 996-999), and the front with its back page.
        case 359:
            BindingIcon(image, kLeft, false, false);
            return;
        case 360:
            BindingIcon(image, kTop, false, false);
            return;
        case 361:
            BindingIcon(image, kRight, false, false);
            return;
        case 362:
            BindingIcon(image, kBottom, false, false);
            return;
        case 999:
            BindingIcon(image, kLeft, true, false);
            return;
        case 997:
            BindingIcon(image, kTop, true, false);
            return;
        case 996:
            BindingIcon(image, kRight, true, false);
            return;
        case 998:
            BindingIcon(image, kBottom, true, false);
            return;
        case 364:
            BindingIcon(image, kLeft, false, true);
            return;
        case 365:
            BindingIcon(image, kTop, false, true);
            return;
        case 366:
            BindingIcon(image, kRight, false, true);
            return;
        case 367:
            BindingIcon(image, kBottom, false, true);
            return;
        case 369:
            BindingIcon(image, kLeft, true, true);
            return;
        case 370:
            BindingIcon(image, kTop, true, true);
            return;
        case 371:
            BindingIcon(image, kBottom, true, true);
            return;
        case 372:
            BindingIcon(image, kRight, true, true);
            return;
        // Booklets by binding side, closed and opened, with pages in cells or not.
        case 801:
            BookletIcon(image, true, true, false);
            return;
        case 802:
            BookletIcon(image, true, true, true);
            return;
        case 803:
            BookletIcon(image, false, true, true);
            return;
        case 804:
            BookletIcon(image, false, false, true);
            return;
        case 805:
            BookletIcon(image, false, true, false);
            return;
        case 806:
            BookletIcon(image, false, false, false);
            return;
        case 807:
            BookletIcon(image, true, false, false);
            return;
        case 808:
            BookletIcon(image, true, false, true);
            return;
        // Margins of each edge, portrait and landscape.
        case 876:
            MarginIcon(image, kLeft, false);
            return;
        case 900:
            MarginIcon(image, kLeft, true);
            return;
        case 882:
            MarginIcon(image, kRight, false);
            return;
        case 881:
            MarginIcon(image, kRight, true);
            return;
        case 884:
            MarginIcon(image, kTop, false);
            return;
        case 883:
            MarginIcon(image, kTop, true);
            return;
        case 880:
            MarginIcon(image, kBottom, false);
            return;
        case 879:
            MarginIcon(image, kBottom, true);
            return;
        // Poster layouts: the page cut into tiles, then the sheets the tiles print on.
        case 893:
            PosterIcon(image, 1, 1, false, false);
            return;
        case 875:
            PosterIcon(image, 1, 2, false, false);
            return;
        case 896:
            PosterIcon(image, 2, 2, false, false);
            return;
        case 890:
            PosterIcon(image, 3, 3, false, false);
            return;
        case 887:
            PosterIcon(image, 4, 4, false, false);
            return;
        case 1003:
            PosterIcon(image, 1, 1, true, false);
            return;
        case 1001:
            PosterIcon(image, 2, 1, true, false);
            return;
        case 1004:
            PosterIcon(image, 2, 2, true, false);
            return;
        case 1002:
            PosterIcon(image, 3, 3, true, false);
            return;
        case 1005:
            PosterIcon(image, 4, 4, true, false);
            return;
        case 891:  // no poster: the page is not cut, no sheets to show beside it (left transparent)
        case 892:
            return;
        case 897:
            PosterIcon(image, 1, 2, false, true);
            return;
        case 894:
            PosterIcon(image, 2, 2, false, true);
            return;
        case 888:
            PosterIcon(image, 3, 3, false, true);
            return;
        case 885:
            PosterIcon(image, 4, 4, false, true);
            return;
        case 898:
            PosterIcon(image, 2, 1, true, true);
            return;
        case 895:
            PosterIcon(image, 2, 2, true, true);
            return;
        case 889:
            PosterIcon(image, 3, 3, true, true);
            return;
        case 886:
            PosterIcon(image, 4, 4, true, true);
            return;
        default: {  // no binding (363) and the spare ids: a plain page
            const IconPage p = CentredPage(false);
            Page(image, p.x, p.y, p.w, p.h);
            return;
        }
    }
}

// The recipient list's address kinds: a fax machine, a speed-dial key, a network globe;
// the no-entry sign of a list choice the settings do not allow; and the warning mark of
// an unconfirmed sender and of a list choice that changes other settings.
void DrawSmallIcon(Image& image, int id) {
    switch (id) {
        case 4521:  // the three kinds share a navy outline
            image.Box(5, 0, 7, 6, kWhite, kNavy);
            image.Box(1, 5, 14, 9, kSilver, kNavy);
            image.Fill(3, 7, 5, 1, kBlack);
            image.Fill(3, 10, 2, 2, kNavy), image.Fill(6, 10, 2, 2, kNavy), image.Fill(9, 7, 4, 5, kGrey);
            break;
        case 4522:
            image.Box(1, 1, 14, 14, kSilver, kNavy);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    image.Fill(3 + i * 4, 3 + j * 4, 3, 3, i == 2 && j == 0 ? kRed : kWhite);
            break;
        case 4523:
            image.Disc(7, 7, 7, kNavy);
            image.Disc(7, 7, 6, kBlue);
            image.Fill(3, 4, 4, 3, kLime), image.Fill(8, 8, 4, 4, kLime), image.Fill(4, 10, 2, 2, kLime);
            image.Fill(1, 7, 13, 1, kCyan);
            break;
        case 859:  // a red disc with a white bar
            image.Disc(7, 7, 7, kMaroon);
            image.Disc(7, 7, 6, kRed);
            image.Fill(3, 6, 9, 3, kWhite);
            break;
        default:  // a yellow triangle with "!"
            for (int y = 1; y < 15; ++y) {
                const int half = (y - 1) / 2;
                image.Fill(7 - half, y, 2 * half + 2, 1, kBlack);
                if (y > 2 && y < 14) image.Fill(8 - half, y, 2 * half, 1, kYellow);
            }
            image.Fill(7, 5, 2, 5, kBlack);
            image.Fill(7, 11, 2, 2, kBlack);
            break;
    }
}

// ---- status icons and illustrations -------------------------------------------------------------

// A status icon of the preview's column; `offset` is its index in its row of the table.
void DrawStatusIcon(Image& image, const std::string& kind, int offset) {
    if (kind == "orientation") {  // a page with its "A"; mirrored, turned or both by setting 437
        const bool landscape = offset >= 4;
        const IconPage p = CentredPage(landscape);
        Page(image, p.x, p.y, p.w, p.h, false);
        Text(image, p.x + 3, p.y + 3, "A", kNavy, 2);
        for (int j = p.y + 3, n = 0; j < p.y + p.h - 3; j += 2, ++n)
            if (j > p.y + 13) image.Fill(p.x + 3, j, n % 3 == 2 ? (p.w - 6) / 2 : p.w - 6, 1, kGrey);
        for (int j = p.y + 3; j < p.y + 13; j += 2) image.Fill(p.x + 11, j, p.w - 14, 1, kGrey);
        const int v = offset % 4;
        if (v == 1 || v == 3) image.Mirror(p.x + 1, p.y + 1, p.w - 2, p.h - 2);
        if (v == 2 || v == 3) image.Turn(p.x + 1, p.y + 1, p.w - 2, p.h - 2);
        if (v == 3) image.Mirror(p.x + 1, p.y + 1, p.w - 2, p.h - 2);
        return;
    }
    if (kind == "collate") {  // two copies of pages 1 and 2: "1 2", "1 2" collated, else "1 1", "2 2"
        const char* order = offset == 1 ? "1212" : "1122";
        for (int i = 0; i < 4; ++i) {
            const int x = i * 7 + (i >= 2 ? 3 : 0);
            Page(image, x, 10, 7, 11, false);
            Text(image, x + 2, 13, std::string(1, order[i]), kNavy);
        }
        return;
    }
    if (kind == "watermark") {  // bits of offset + 1: 4 header text, 2 watermark, 1 overlay form
        const int bits = offset + 1;
        const IconPage p = CentredPage(false);
        Page(image, p.x, p.y, p.w, p.h, false);
        if (bits & 1) image.Frame(p.x + 3, p.y + 6, p.w - 6, p.h - 9, kTeal);
        if (bits & 2)
            for (int t = 0; t < 2; ++t)
                image.Line(p.x + 2 + t, p.y + p.h - 4, p.x + p.w - 4 + t, p.y + 4, kRed);
        if (bits & 4) image.Fill(p.x + 3, p.y + 2, p.w - 6, 2, kNavy);
        return;
    }
    if (kind == "banner") {  // a coloured separator sheet on top of the job's pages
        Page(image, 9, 7, 18, 23);
        Page(image, 6, 4, 18, 23);
        image.Box(3, 1, 18, 23, kYellow, kBlack);
        image.Fill(5, 4, 14, 3, kNavy);
        return;
    }
    if (kind == "finishing") {  // a page with a staple in its corner
        const IconPage p = CentredPage(offset == 1);
        Page(image, p.x, p.y, p.w, p.h);
        image.Line(p.x + 2, p.y + 6, p.x + 6, p.y + 2, kBlack);
        image.Line(p.x + 3, p.y + 6, p.x + 6, p.y + 3, kBlack);
        return;
    }
    // Folding: a sheet folded in the middle, its two halves at an angle.
    for (int x = 0; x < 12; ++x) {
        image.Fill(4 + x, 4 + x / 3, 1, 24 - x / 3 * 2 + x / 3, kWhite);
        image.Fill(16 + x, 8 - x / 3, 1, 20 + x / 3 * 2 - x / 3, kSilver);
    }
    image.Line(4, 4, 16, 8, kBlack), image.Line(16, 8, 28, 4, kBlack);
    image.Line(4, 28, 16, 31, kBlack), image.Line(16, 31, 28, 28, kBlack);
    image.Line(4, 4, 4, 28, kBlack), image.Line(28, 4, 28, 28, kBlack);
    image.Line(16, 8, 16, 31, kBlack);
}

// The fixed illustrations by id.
void DrawIllustration(Image& image, int id) {
    const int w = image.width, h = image.height;
    switch (id) {
        case 612:  // a count: copies fanned out
            for (int i = 3; i >= 0; --i) Sheet(image, 16 + i * 12, 4 + i * 6, 40, 52);
            return;
        case 613: {  // a size: a sheet with its width and height marked
            Sheet(image, 40, 14, 46, 60);
            Arrow(image, 62, 7, 40, 7, kRed), Arrow(image, 64, 7, 85, 7, kRed);
            Arrow(image, 30, 42, 30, 14, kRed), Arrow(image, 30, 46, 30, 73, kRed);
            image.Fill(40, 4, 1, 7, kRed), image.Fill(85, 4, 1, 7, kRed);
            image.Fill(27, 14, 7, 1, kRed), image.Fill(27, 73, 7, 1, kRed);
            return;
        }
        case 5062: {  // a faxed page with the sender's line across its top
            Sheet(image, 26, 3, 48, 62);
            image.Fill(27, 4, 46, 6, kNavy);
            image.Fill(29, 6, 20, 2, kWhite), image.Fill(55, 6, 14, 2, kWhite);
            return;
        }
        case 5063: {  // a fax cover sheet: the sender and recipient fields, then a note
            Sheet(image, 26, 3, 48, 62, false);
            Text(image, 30, 7, "A", kNavy, 2);
            for (int i = 0; i < 3; ++i) {
                image.Fill(30, 22 + i * 7, 10, 2, kNavy);
                image.Fill(42, 22 + i * 7, 28, 2, kGrey);
                image.Fill(42, 24 + i * 7, 28, 1, kBlack);
            }
            for (int j = 46; j < 60; j += 3) image.Fill(30, j, j == 57 ? 20 : 40, 1, kGrey);
            return;
        }
        case 5064:
            Printer(image, 2, 1, w - 4, h - 2);
            return;
        case 5135:
            OpenBooklet(image, 2, 8, w - 4, h - 14);
            return;
        case 5136:  // two pages on one sheet
            image.Fill(5, 8, w - 8, h - 13, kGrey);
            image.Box(3, 6, w - 8, h - 13, kWhite, kBlack);
            PagesOnSheet(image, 5, 8, w - 12, h - 17, 2, 0.75);
            return;
        case 5137:  // one page printed large over four sheets
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) Sheet(image, 3 + i * 17, 2 + j * 17, 15, 15, false);
            image.Disc(20, 19, 11, kBlue);
            for (int j = 0; j < 2; ++j)
                image.Fill(3, 17 + j, 34, 2, kMagenta), image.Fill(18 + j, 2, 2, 34, kMagenta);
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) image.Frame(3 + i * 17, 2 + j * 17, 15, 15, kBlack);
            return;
        default: {  // the colour modes: a page with a chart, in grey for black and white
            const bool grey = id >= 901 && id <= 903;
            Page(image, 0, 0, w, h, false);
            image.Fill(4, 4, w / 2, 3, grey ? kBlack : kNavy);
            Chart(image, 4, 10, w - 8, h - 14, !grey);
            return;
        }
    }
}

// A photograph stand-in for the image adjustment pages: a sunny landscape with a house,
// a bowl of fruit, a row of coloured pencils. Colours on a 6-level grid (at most 216).
void DrawPhoto(Image& image, int offset) {
    const int w = image.width, h = image.height;
    auto level = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 5)) * 51;
    };
    auto rgb = [&](double r, double g, double b) { return (level(r) << 16) | (level(g) << 8) | level(b); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fy = static_cast<double>(y) / h, fx = static_cast<double>(x) / w;
            uint32_t c = 0;
            if (offset == 0) {
                c = rgb(0.35 + 0.5 * fy, 0.6 + 0.4 * fy, 1.0);  // sky, lighter to the horizon
                if (fy > 0.6 + 0.1 * std::sin(fx * 6)) c = rgb(0.1 + 0.2 * fy, 0.45 + 0.3 * (1 - fy), 0.1);
            } else if (offset == 1) {
                c = rgb(0.6 + 0.3 * fx, 0.45 + 0.2 * fx, 0.3);  // a wooden table under a wall
                if (fy < 0.45) c = rgb(0.9, 0.85 - 0.1 * fx, 0.7);
            } else {
                c = rgb(0.95, 0.95, 0.9 - 0.2 * fy);  // pencils on paper
                const int band = x * 6 / w;
                const double hues[6][3] = {{0.9, 0.1, 0.1}, {1, 0.6, 0},     {1, 0.9, 0.1},
                                           {0.1, 0.7, 0.2}, {0.1, 0.3, 0.9}, {0.5, 0.1, 0.6}};
                if (x % (w / 6) > 3 && fy > 0.15 && fy < 0.9) {
                    const double shade = 0.7 + 0.3 * std::sin((x % (w / 6)) * 3.14 / (w / 6));
                    c = rgb(hues[band][0] * shade, hues[band][1] * shade, hues[band][2] * shade);
                }
            }
            image.Put(x, y, c);
        }
    if (offset == 0) {
        image.Disc(w * 3 / 4, h / 5, h / 9, rgb(1, 1, 0.4));
        image.Fill(w / 4, h / 2, w / 5, h / 5, rgb(1, 1, 1));  // a house with a red roof
        for (int i = 0; i < h / 7; ++i)
            image.Fill(w / 4 - 2 + i, h / 2 - 1 - i, w / 5 + 4 - 2 * i, 1, rgb(0.8, 0.1, 0.1));
        image.Fill(w / 4 + w / 12, h / 2 + h / 10, w / 20, h / 10, rgb(0.4, 0.2, 0));
    } else if (offset == 1) {
        const uint32_t fruit[] = {rgb(0.9, 0.1, 0.1), rgb(1, 0.6, 0), rgb(0.5, 0.8, 0.1), rgb(1, 0.9, 0.2)};
        const int cx[] = {45, 62, 78, 55}, cy[] = {52, 48, 53, 40};
        for (int i = 3; i >= 0; --i) image.Disc(cx[i] * w / 120, cy[i] * h / 90, h / 9, fruit[i]);
        for (int i = 0; i < h / 6; ++i)
            image.Fill(w / 4 + i, h * 3 / 5 + i, w / 2 - 2 * i, 1, rgb(0.2, 0.4, 0.8));
    }
}

// The page order a pages layer shows: its place in its row of layers is 4 g + 2 r + q,
// g the page order of two per sheet (left to right, right to left) or of 4 to 16 per
// sheet (right then down, down then right, left then down, down then left).
PageOrder PagesOrder(int pages, int offset) {
    const int g = offset / 4;
    if (pages == 2) return g % 2 == 1 ? PageOrder::kBackwards : PageOrder::kAcross;
    if (pages < 4 || pages > 16) return PageOrder::kAcross;
    constexpr PageOrder kOrders[] = {PageOrder::kAcross, PageOrder::kDown, PageOrder::kAcrossFromRight,
                                     PageOrder::kDownFromRight};
    return kOrders[g % 4];
}

Image Draw(const Row& row, int id) {
    const int w = row.width, h = row.height, offset = id - row.first;
    Image image(w, h, kMagenta);
    switch (row.subject) {
        case Subject::kSheet:
            image.Box(0, 0, w, h, kWhite, kBlack);
            image.Fill(w - 3, 3, 3, h - 3, kGrey);  // a shadow on two sides
            image.Fill(3, h - 3, w - 3, 3, kGrey);
            break;
        case Subject::kPages: {
            // 2, 8 and 32 pages turn the sheet: their pages lie across the area's orientation.
            const bool turned = row.arg == 2 || row.arg == 8 || row.arg == 32;
            PagesOnSheet(image, 0, 0, w, h, row.arg, (w > h) != turned ? 4.0 / 3 : 0.75, row.arg <= 8,
                         PagesOrder(row.arg, offset));
            break;
        }
        case Subject::kPageMark:
            image.Box(0, 0, w, h, kWhite, kBlue);
            Text(image, 2, 2, "32", kBlue);
            break;
        case Subject::kColour: {
            const uint32_t bars[] = {kRed, kLime, kBlue, kYellow};
            for (int i = 0; i < 4; ++i) image.Fill(i * w / 4, 0, w / 4 + 1, h, bars[i]);
            break;
        }
        case Subject::kBack:
            image.Box(0, 0, w, h, kSilver, kGrey);
            CentredText(image, 0, 0, w, h, "2", kNavy);
            break;
        case Subject::kEdge:
            for (int i = 0; i < (w > h ? w : h); i += 4)
                w > h ? image.Fill(i, 0, 2, h, kBlue) : image.Fill(0, i, w, 2, kBlue);
            break;
        case Subject::kStaple:
            image.Fill(1, 4, 8, 2, kBlack);
            image.Fill(1, 3, 2, 3, kBlack);
            image.Fill(7, 3, 2, 3, kBlack);
            break;
        case Subject::kPunch:
            if (w > h) {
                image.Disc(5, h / 2, 3, kBlack);
                image.Disc(w - 6, h / 2, 3, kBlack);
            } else {
                image.Disc(w / 2, 5, 3, kBlack);
                image.Disc(w / 2, h - 6, 3, kBlack);
            }
            break;
        case Subject::kFold:
            image.Fill(w / 2 - 1, 0, 2, h, kRed);
            image.Fill(0, h / 2 - 1, w, 2, kRed);
            break;
        case Subject::kBooklet: {
            const bool across = w > h;  // pages side by side, or one above the other
            const int pw = across ? w / 2 : w, ph = across ? h : h / 2;
            image.Box(0, 0, pw, ph, kWhite, kBlack);
            image.Box(across ? pw : 0, across ? 0 : ph, pw, ph, kWhite, kBlack);
            CentredText(image, 0, 0, pw, ph, "1", kBlue);
            CentredText(image, across ? pw : 0, across ? 0 : ph, pw, ph, "2", kBlue);
            break;
        }
        case Subject::kPoster: {
            static const int kTiles[4][2] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}};
            int across = 1, down = 3;
            if (row.arg == 0) {
                const int t = (offset >> 1) & 3;
                across = kTiles[t][0], down = kTiles[t][1];
            } else if (offset % 2 == 1) {
                down = 4;
            }
            if (w > h) std::swap(across, down);
            image.Box(0, 0, w, h, kWhite, kBlack);
            for (int i = 1; i < across; ++i) image.Fill(i * w / across, 0, 1, h, kRed);
            for (int j = 1; j < down; ++j) image.Fill(0, j * h / down, w, 1, kRed);
            break;
        }
        case Subject::kCropMarks:
            for (int corner = 0; corner < 4; ++corner) {
                const int x = corner % 2 == 0 ? 0 : w - 6, y = corner / 2 == 0 ? 0 : h - 6;
                image.Fill(x, y + (corner / 2 == 0 ? 0 : 5), 6, 1, kBlack);
                image.Fill(x + (corner % 2 == 0 ? 0 : 5), y, 1, 6, kBlack);
            }
            break;
        case Subject::kStatusIcon:
            DrawStatusIcon(image, row.label, offset);
            break;
        case Subject::kPattern:  // the light dither of a preview's background
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) image.Put(x, y, (x + y) % 2 == 0 ? kSilver : kWhite);
            break;
        case Subject::kPage:
            image.Box(0, 0, w, h, kWhite, kBlack);
            image.Fill(w - 2, 2, 2, h - 2, kGrey);
            image.Fill(2, h - 2, w - 2, 2, kGrey);
            break;
        case Subject::kIllustration:
            DrawIllustration(image, id);
            break;
        case Subject::kPhoto:
            DrawPhoto(image, offset);
            break;
        case Subject::kColourSample:  // drawn as indexes by ColourSampleBmp
            break;
        case Subject::kSmallIcon:
            DrawSmallIcon(image, id);
            break;
        case Subject::kFeedIcon:
            // The sheet with its leading edge in blue, on top.
            if (row.arg == 1) {
                image.Box(0, 2, 12, 8, kWhite, kBlack);
                image.Fill(0, 2, 12, 2, kBlue);
            } else {
                image.Box(2, 0, 8, 12, kWhite, kBlack);
                image.Fill(2, 0, 8, 2, kBlue);
            }
            break;
        case Subject::kIcon:
            DrawIconPicture(image, id);
            break;
    }
    return image;
}

// ---- files --------------------------------------------------------------------------------------

void Put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A BITMAPINFOHEADER (height as given, so icons can double it).
void PutInfoHeader(std::string* out, int width, int height, int bits, uint32_t colours) {
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
}

// A colour table and the picture's pixels as indexes into it: the sixteen standard colours
// when the picture keeps to them, else its own colours (at most 256).
struct Indexed {
    std::vector<uint32_t> table;
    std::vector<uint8_t> indexes;  // rows top-down
    int bits = 4;
};

Indexed Index(const Image& image) {
    Indexed out;
    std::map<uint32_t, uint8_t> lookup;
    for (int i = 0; i < 16; ++i) lookup.emplace(kStandard[i], static_cast<uint8_t>(i));
    for (uint32_t p : image.pixels) {
        if (lookup.count(p) == 0) {
            out.bits = 8;
            break;
        }
    }
    if (out.bits == 4) {
        out.table.assign(std::begin(kStandard), std::end(kStandard));
    } else {
        lookup.clear();
        for (uint32_t p : image.pixels)
            if (lookup.count(p) == 0 && lookup.size() < 256) {
                lookup.emplace(p, static_cast<uint8_t>(out.table.size()));
                out.table.push_back(p);
            }
        out.table.resize(256, kBlack);  // a full table, so the picture goes through a palette
    }
    out.indexes.reserve(image.pixels.size());
    for (uint32_t p : image.pixels) {
        const auto found = lookup.find(p);
        out.indexes.push_back(found != lookup.end() ? found->second : 0);
    }
    return out;
}

void PutTable(std::string* out, const std::vector<uint32_t>& table) {
    for (uint32_t rgb : table) Put32(out, rgb);  // blue, green, red, 0 in file order
}

// Rows of indexes at 4 or 8 bits per pixel, bottom row first, padded to 4 bytes.
std::string IndexRows(const Indexed& indexed, int width, int height) {
    std::string rows;
    const int stride = ((width * indexed.bits + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const uint8_t index = indexed.indexes[static_cast<size_t>(y) * width + x];
            if (indexed.bits == 8)
                row[static_cast<size_t>(x)] = static_cast<char>(index);
            else
                row[static_cast<size_t>(x / 2)] =
                    static_cast<char>(row[static_cast<size_t>(x / 2)] | (x % 2 == 0 ? index << 4 : index));
        }
        rows += row;
    }
    return rows;
}

std::string BmpFile(const std::string& info_and_rows, uint32_t bits_offset) {
    std::string file = "BM";
    Put32(&file, static_cast<uint32_t>(14 + info_and_rows.size()));
    Put32(&file, 0);
    Put32(&file, 14 + bits_offset);
    return file + info_and_rows;
}

std::string Bmp(const Image& image) {
    const Indexed indexed = Index(image);
    std::string dib;
    PutInfoHeader(&dib, image.width, image.height, indexed.bits, static_cast<uint32_t>(indexed.table.size()));
    PutTable(&dib, indexed.table);
    return BmpFile(dib + IndexRows(indexed, image.width, image.height),
                   static_cast<uint32_t>(40 + 4 * indexed.table.size()));
}

// The colour sample: 256 colours, 0 black, 1 white, 2-127 hues through the picture, the
// rest grey steps; a black frame and a white band keep indexes 0 and 1 in use.
std::string ColourSampleBmp(int w, int h) {
    std::string dib;
    PutInfoHeader(&dib, w, h, 8, 256);
    for (int i = 0; i < 256; ++i) {
        uint32_t rgb = 0;
        if (i == 1) {
            rgb = kWhite;
        } else if (i >= 2 && i <= 127) {
            const int hue = (i - 2) * 6 * 255 / 126;  // six ramps of 255
            const int step = hue % 255, sector = hue / 255;
            const int up = step, down = 255 - step;
            const int r[] = {255, down, 0, 0, up, 255}, g[] = {up, 255, 255, down, 0, 0},
                      b[] = {0, 0, up, 255, 255, down};
            rgb = (static_cast<uint32_t>(r[sector % 6]) << 16) | (static_cast<uint32_t>(g[sector % 6]) << 8) |
                  static_cast<uint32_t>(b[sector % 6]);
        } else if (i > 127) {
            const uint32_t v = static_cast<uint32_t>((i - 128) * 2);
            rgb = (v << 16) | (v << 8) | v;
        }
        Put32(&dib, rgb);  // blue, green, red, 0 in file order
    }
    const int pad = (4 - w % 4) % 4;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            uint8_t index = static_cast<uint8_t>(2 + x * 126 / w);
            if (y >= h * 3 / 4) index = static_cast<uint8_t>(2 + (w - 1 - x) * 126 / w);
            if (y >= h / 2 - 3 && y < h / 2 + 3) index = 1;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) index = 0;
            dib.push_back(static_cast<char>(index));
        }
        dib.append(static_cast<size_t>(pad), '\0');
    }
    return BmpFile(dib, 40 + 256 * 4);
}

// One 16-colour image with its AND mask (1 where the picture is magenta).
std::string IcoFile(const Image& image) {
    Image colour = image;
    std::string mask;
    const int mask_stride = ((image.width + 31) / 32) * 4;
    for (int y = image.height - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(mask_stride), '\0');
        for (int x = 0; x < image.width; ++x) {
            uint32_t& p = colour.pixels[static_cast<size_t>(y) * image.width + x];
            if (p != kMagenta) continue;
            p = kBlack;
            row[static_cast<size_t>(x / 8)] =
                static_cast<char>(row[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
        }
        mask += row;
    }
    const Indexed indexed = Index(colour);
    std::string dib;
    PutInfoHeader(&dib, image.width, image.height * 2, indexed.bits,
                  static_cast<uint32_t>(indexed.table.size()));
    PutTable(&dib, indexed.table);
    dib += IndexRows(indexed, image.width, image.height) + mask;
    std::string file;
    Put16(&file, 0);
    Put16(&file, 1);
    Put16(&file, 1);
    file.push_back(static_cast<char>(image.width));
    file.push_back(static_cast<char>(image.height));
    file.push_back(static_cast<char>(indexed.bits == 4 ? 16 : 0));
    file.push_back(0);
    Put16(&file, 1);
    Put16(&file, static_cast<uint32_t>(indexed.bits));
    Put32(&file, static_cast<uint32_t>(dib.size()));
    Put32(&file, 22);
    return file + dib;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picgen FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder / "bmp", error);
    fs::create_directories(folder / "ico", error);
    std::string script = "// Made by picgen: the bitmaps and icons of the dialogs.\n\n";
    for (const Row& row : kTable) {
        for (int id = row.first; id <= row.last; ++id) {
            const bool icon = row.subject == Subject::kIcon || row.subject == Subject::kSmallIcon ||
                              row.subject == Subject::kFeedIcon;
            const std::string name = (icon ? "ico/" : "bmp/") + std::to_string(id) + (icon ? ".ico" : ".bmp");
            std::string bytes;
            if (row.subject == Subject::kColourSample)
                bytes = ColourSampleBmp(row.width, row.height);
            else if (icon)
                bytes = IcoFile(Draw(row, id));
            else
                bytes = Bmp(Draw(row, id));
            if (!WriteFile(folder / name, bytes)) {
                std::fprintf(stderr, "picgen: cannot write %s\n", (folder / name).c_str());
                return 1;
            }
            script += std::to_string(id) + (icon ? " ICON \"" : " BITMAP \"") + name + "\"\n";
        }
    }
    if (!WriteFile(folder / "pictures.rc", script)) {
        std::fprintf(stderr, "picgen: cannot write pictures.rc\n");
        return 1;
    }
    return 0;
}
