// picgen: draws the bitmaps and icons of the dialogs from one table (ids, size, subject)
// and writes them with a resource script that names them, for rescomp to put into kelvrs.
//   picgen FOLDER   writes FOLDER/pictures.rc, FOLDER/bmp/ID.bmp and FOLDER/ico/ID.ico
// Magenta (255, 0, 255) is the transparent colour of every layer; icons carry it in their
// mask. The pictures are plain drawings meant to be readable, not pretty.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kLight = 0xE8E8E8;
constexpr uint32_t kBlue = 0x2050C0;
constexpr uint32_t kRed = 0xD02020;
constexpr uint32_t kGreen = 0x20A040;
constexpr uint32_t kYellow = 0xF0C000;

// ---- a tiny canvas with a 3 x 5 font ------------------------------------------------------------

struct Image {
    int width;
    int height;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down
    Image(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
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
                if (i * i + j * j <= r * r) Put(cx + i, cy + j, c);
    }
};

// Rows of 3 bits, top first, for the characters the pictures need.
struct Glyph {
    char c;
    uint8_t rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {7, 4, 4, 4, 7}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {7, 4, 5, 5, 7}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'K', {5, 5, 6, 5, 5}},
    {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {7, 5, 5, 5, 7}},
    {'P', {7, 5, 7, 4, 4}}, {'R', {6, 5, 6, 5, 5}}, {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
    {'-', {0, 0, 7, 0, 0}}, {'+', {0, 2, 7, 2, 0}}, {'!', {2, 2, 2, 0, 2}},
};

// Text at (x, y), each dot `scale` pixels; returns the width drawn.
int Text(Image& image, int x, int y, const std::string& text, uint32_t c, int scale = 1) {
    int at = x;
    for (char ch : text) {
        for (const Glyph& g : kFont) {
            if (g.c != ch) continue;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g.rows[row] & (4 >> col)) image.Fill(at + col * scale, y + row * scale, scale, scale, c);
        }
        at += 4 * scale;
    }
    return at - x;
}

void CentredText(Image& image, int x, int y, int w, int h, const std::string& text, uint32_t c) {
    int scale = 1;
    while (static_cast<int>(text.size()) * 4 * (scale + 1) <= w - 2 && 5 * (scale + 1) <= h - 2 && scale < 4) ++scale;
    const int tw = static_cast<int>(text.size()) * 4 * scale - scale;
    Text(image, x + (w - tw) / 2, y + (h - 5 * scale) / 2, text, c, scale);
}

// ---- subjects ----------------------------------------------------------------------------------

enum class Subject {
    kSheet,         // a white sheet
    kPages,         // `arg` numbered pages laid on the sheet's page area
    kPageMark,      // a second layer of many pages: a small count mark
    kColour,        // a colour bar over colour pages
    kBack,          // the back of the sheet peeking out
    kEdge,          // the binding edge of duplex, along the longer side
    kStaple,
    kPunch,         // two holes along the longer side
    kFold,          // the fold and binding marks of a booklet
    kBooklet,       // an open booklet
    kPoster,        // a sheet cut into tiles, `arg` the tile count across
    kCropMarks,     // corner marks over a poster
    kStatusIcon,    // a 32 x 32 status icon of the preview, `label`
    kPattern,       // the preview's background pattern
    kPage,          // a page of the watermark preview
    kIllustration,  // a framed panel showing its label
    kPhoto,         // a colour photograph stand-in
    kColourSample,  // 256-colour sample: indexes 2-127 hold the colours
    kIcon,          // an icon resource with its label
    kSmallIcon,     // a 16 x 16 icon: its label in a box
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
    // Status icons: orientation, collate, watermark, banner, finishing, setting 448.
    {7856, 7863, 32, 32, Subject::kStatusIcon, 0, "orientation"},
    {7864, 7865, 32, 32, Subject::kStatusIcon, 0, "C"},
    {7866, 7872, 32, 32, Subject::kStatusIcon, 0, "W"},
    {7873, 7943, 32, 32, Subject::kStatusIcon, 0, "B"},
    {7944, 7945, 32, 32, Subject::kStatusIcon, 0, "F"},
    {7946, 7954, 32, 32, Subject::kStatusIcon, 0, "S"},
    // The picture control's background pattern and illustrations.
    {374, 374, 8, 8, Subject::kPattern, 0, ""},
    {612, 613, 120, 80, Subject::kIllustration, 0, ""},
    {5138, 5140, 120, 90, Subject::kPhoto, 0, ""},
    // The watermark preview's pages (portrait at (40, 5), landscape at (5, 40)).
    {529, 529, 155, 110, Subject::kPage, 0, ""},
    {530, 530, 110, 155, Subject::kPage, 0, ""},
    // Fixed illustrations, colour modes and the colour sample.
    {5062, 5063, 100, 70, Subject::kIllustration, 0, ""},
    // Tab 1's device illustration and its three small pictures share one row of cells.
    {5064, 5064, 40, 38, Subject::kIllustration, 0, ""},
    {5135, 5137, 40, 38, Subject::kIllustration, 0, ""},
    {895, 948, 100, 70, Subject::kIllustration, 0, "CM"},
    {1013, 1015, 100, 70, Subject::kIllustration, 0, "CM"},
    {1331, 1333, 100, 70, Subject::kIllustration, 0, "CM"},
    {373, 373, 120, 90, Subject::kColourSample, 0, ""},
    // Icons of settings, list entries and list states.
    {359, 372, 32, 32, Subject::kIcon, 0, "E"},
    {801, 808, 32, 32, Subject::kIcon, 0, "K"},
    {996, 999, 32, 32, Subject::kIcon, 0, "E"},
    // The tray list's feed icons stand in a 14-pixel column of a list line: the sheet
    // keeps to the corner, the rest of the icon is transparent.
    {1011, 1011, 32, 32, Subject::kFeedIcon, 1, ""},
    {1012, 1012, 32, 32, Subject::kFeedIcon, 0, ""},
    {2357, 2378, 32, 32, Subject::kIcon, 0, "N"},
    {2400, 2404, 32, 32, Subject::kIcon, 0, "M"},
    // The fax recipient list's address kinds and the unconfirmed sender.
    {4521, 4521, 16, 16, Subject::kSmallIcon, 0, "F"},
    {4522, 4522, 16, 16, Subject::kSmallIcon, 0, "S"},
    {4523, 4523, 16, 16, Subject::kSmallIcon, 0, "I"},
    {860, 860, 16, 16, Subject::kSmallIcon, 0, "!"},
    // The fax cover preview's pages: a form file, the built-in sheet, its wide variant.
    {5060, 5061, 203, 287, Subject::kSheet, 0, ""},
    {5065, 5065, 203, 287, Subject::kSheet, 0, ""},
    // Layout and margin icons of tab 1's sub-sheet: poster layouts and margin edges.
    {875, 900, 32, 32, Subject::kIcon, 0, "Y"},
    {1001, 1005, 32, 32, Subject::kIcon, 0, "P"},
};

// Grid of `n` cells for an area whose cells come nearest to a portrait page (3 : 4).
void Grid(int n, int w, int h, int* cols, int* rows) {
    double best = 1e9;
    for (int c = 1; c <= n; ++c) {
        if (n % c != 0) continue;
        const double aspect = (static_cast<double>(w) / c) / (static_cast<double>(h) / (n / c));
        const double distance = std::abs(std::log(aspect / 0.75));
        if (distance < best) best = distance, *cols = c, *rows = n / c;
    }
}

Image Draw(const Row& row, int id) {
    const int w = row.width, h = row.height, offset = id - row.first;
    const std::string number = std::to_string(id);
    Image image(w, h, kMagenta);
    switch (row.subject) {
        case Subject::kSheet:
            image.Box(0, 0, w, h, kWhite, kBlack);
            image.Fill(w - 3, 3, 3, h - 3, kGrey);  // a shadow on two sides
            image.Fill(3, h - 3, w - 3, 3, kGrey);
            break;
        case Subject::kPages: {
            int cols = 1, rows = 1;
            Grid(row.arg, w, h, &cols, &rows);
            const int cw = w / cols, ch = h / rows;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const int n = r * cols + c + 1;
                    image.Box(c * cw, r * ch, cw - 1, ch - 1, kLight, kGrey);
                    if (row.arg <= 16) CentredText(image, c * cw, r * ch, cw - 1, ch - 1, std::to_string(n), kBlue);
                }
            break;
        }
        case Subject::kPageMark:
            image.Box(0, 0, w, h, kWhite, kBlue);
            Text(image, 2, 2, "32", kBlue);
            break;
        case Subject::kColour: {
            const uint32_t bars[] = {kRed, kGreen, kBlue, kYellow};
            for (int i = 0; i < 4; ++i) image.Fill(i * w / 4, 0, w / 4 + 1, h, bars[i]);
            break;
        }
        case Subject::kBack:
            image.Box(0, 0, w, h, 0xDDE8FF, kBlue);
            CentredText(image, 0, 0, w, h, "2", kBlue);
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
        case Subject::kStatusIcon: {
            image.Box(1, 1, w - 2, h - 2, kLight, kGrey);
            std::string label = row.label;
            // Orientation icons: the first four are portrait, the rest landscape.
            if (label == "orientation") label = std::string(1, offset < 4 ? 'P' : 'L');
            CentredText(image, 1, 1, w - 2, 16, label, kBlue);
            CentredText(image, 1, 16, w - 2, 15, std::to_string(offset), kBlack);
            break;
        }
        case Subject::kPattern:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) image.Put(x, y, ((x / 2 + y / 2) % 2) == 0 ? 0xC8D8D8 : 0xB8C8C8);
            break;
        case Subject::kPage:
            image.Box(0, 0, w, h, kWhite, kBlack);
            image.Fill(w - 2, 2, 2, h - 2, kGrey);
            image.Fill(2, h - 2, w - 2, 2, kGrey);
            break;
        case Subject::kIllustration:
            image.Box(0, 0, w, h, 0xDDEEFF, kBlue);
            if (*row.label != '\0') Text(image, 3, 3, row.label, kRed, 2);
            CentredText(image, 4, h / 3, w - 8, h / 2, number, kBlack);
            break;
        case Subject::kPhoto:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t r = static_cast<uint32_t>(255 * x / w), g = static_cast<uint32_t>(255 * y / h);
                    image.Put(x, y, (r << 16) | (g << 8) | static_cast<uint32_t>(96 + offset * 60));
                }
            image.Disc(w * 2 / 3, h / 3, h / 6, kYellow);
            CentredText(image, 0, h * 2 / 3, w, h / 3, number, kWhite);
            break;
        case Subject::kColourSample:  // drawn as indexes by WriteIndexedBmp
            break;
        case Subject::kSmallIcon:
            image.Box(1, 1, w - 2, h - 2, kWhite, row.label[0] == '!' ? kRed : kBlue);
            CentredText(image, 1, 1, w - 2, h - 2, row.label, row.label[0] == '!' ? kRed : kBlue);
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
            image.Box(2, 2, w - 4, h - 4, kWhite, kBlue);
            CentredText(image, 2, 2, w - 4, 12, row.label, kRed);
            CentredText(image, 2, 14, w - 4, 16, std::to_string(id % 1000), kBlack);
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

// Rows of 24-bit pixels, bottom row first, padded to 4 bytes.
std::string Rows24(const Image& image) {
    std::string rows;
    const int pad = (4 - (image.width * 3) % 4) % 4;
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
            rows.push_back(static_cast<char>(p & 0xFF));
            rows.push_back(static_cast<char>((p >> 8) & 0xFF));
            rows.push_back(static_cast<char>((p >> 16) & 0xFF));
        }
        rows.append(static_cast<size_t>(pad), '\0');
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

std::string Bmp24(const Image& image) {
    std::string dib;
    PutInfoHeader(&dib, image.width, image.height, 24, 0);
    return BmpFile(dib + Rows24(image), 40);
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
            const int r[] = {255, down, 0, 0, up, 255}, g[] = {up, 255, 255, down, 0, 0}, b[] = {0, 0, up, 255, 255, down};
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

// One 24-bit image with its AND mask (1 where the picture is magenta).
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
            row[static_cast<size_t>(x / 8)] = static_cast<char>(row[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
        }
        mask += row;
    }
    std::string dib;
    PutInfoHeader(&dib, image.width, image.height * 2, 24, 0);
    dib += Rows24(colour) + mask;
    std::string file;
    Put16(&file, 0);
    Put16(&file, 1);
    Put16(&file, 1);
    file.push_back(static_cast<char>(image.width));
    file.push_back(static_cast<char>(image.height));
    file.push_back(0);
    file.push_back(0);
    Put16(&file, 1);
    Put16(&file, 24);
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
                bytes = Bmp24(Draw(row, id));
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
