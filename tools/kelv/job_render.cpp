// Draws a decoded KORVA job with cairo, command by command, keeping the printer's graphics
// state (transform, clip, pen, brushes, raster operation, glyph memory). What is hard:
// cairo knows no raster operations, so those a printer mixes bit by bit are drawn with
// the blend that gives the same result on black and white (and counted as limits where
// even that is not so); pages without a size are drawn twice, first to measure them.
#include "job_render.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/korva/korva_decoder.h"
#include "dump_images.h"
#include "platform/utf8.h"

namespace kelv::tool {
namespace {

// Stands until RenderJob finds a resolution in the job's first 'FA' item; for a page, PageDpi in
// turn prefers what the page's first transform implies.
constexpr double kDefaultJobDpi = 600;
constexpr uint32_t kLargestSide = 20000;  // pixels of a picture made without a size
constexpr double kHatchCellInches = 1.0 / 12;  // a screen's 8-pixel hatch cell at 96 dpi
constexpr double kPi = 3.14159265358979323846;
constexpr double kSmallest = 1e-4;           // device pixels: radii below draw nothing
// 1 << 24 is 16,777,216, and TooLarge lets a picture of exactly that many pixels through: 4096 x
// 4096 is drawn, 4097 x 4096 is not.
constexpr double kLargestTile = 1 << 24;     // pixels of a pattern or picture drawn at most
constexpr double kWidestPen = 1 << 20;       // device pixels: a wider pen's round ends take forever

using Surface = std::shared_ptr<cairo_surface_t>;

// The faces device-font text is drawn in: DejaVu Sans upright, bold, oblique and bold
// oblique, read with FreeType from the fonts package once per process (no font
// configuration is consulted). A face whose file is missing is none.
cairo_font_face_t* DeviceFace(bool bold, bool italic) {
    // A function-local static is built on the first call and kept until the process ends. There is
    // no destructor: the cairo faces go on using the FreeType faces and library behind them, so
    // these must stay open as long as any text may be drawn.
    static const struct Faces {
        FT_Library library = nullptr;
        cairo_font_face_t* faces[4] = {};
        Faces() {
            // All four faces stay null here, and DeviceText then draws boxes in place of
            // characters.
            if (FT_Init_FreeType(&library) != 0) return;
            static const char* const kFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                                  "DejaVuSans-BoldOblique.ttf"};
            for (int i = 0; i < 4; ++i) {
                FT_Face face = nullptr;
                const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + kFiles[i];
                // cairo does not take over the FT_Face, so it is left open on purpose. A file that
                // fails to open leaves just its own slot null.
                if (FT_New_Face(library, path.c_str(), 0, &face) == 0) faces[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
            }
        }
    } kFaces;
    // The index has to match the order of kFiles: bold adds 1, italic adds 2, so bold italic is 3,
    // the BoldOblique file.
    return kFaces.faces[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

// Takes over the one reference that a cairo create call returns. cairo reports failure with an
// error surface, not with null, so the callers that fill pixels test the data pointer and not the
// surface.
Surface Own(cairo_surface_t* s) { return Surface(s, cairo_surface_destroy); }

// The numbers among an item's operands, up to the first text, byte run or raw-data note.
std::vector<double> Numbers(const std::string& operands) {
    std::vector<double> out;
    size_t at = 0;
    while (at < operands.size()) {
        while (at < operands.size() && operands[at] == ' ') ++at;
        if (at >= operands.size()) break;
        const char c = operands[at];
        // What follows a quote, '<' or '+' is text or bytes in which digits would pass for
        // operands, so reading stops instead of skipping ahead.
        if (c == '"' || c == '<' || c == '+') break;
        size_t end = operands.find(' ', at);
        if (end == std::string::npos) end = operands.size();
        const std::string token = operands.substr(at, end - at);
        char* rest = nullptr;
        const double v = std::strtod(token.c_str(), &rest);
        // A token that is not wholly a number is left out, so positions in the result count
        // numbers alone: "5 abc 7" gives {5, 7}. An infinite or undefined value becomes 0 but
        // keeps its place, as the commands read their operands by position.
        if (rest != nullptr && *rest == '\0' && !token.empty()) out.push_back(std::isfinite(v) ? v : 0);
        at = end;
    }
    return out;
}

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..1
};

// A colour operand: kind 4 red, green, blue; kind 3 a grey level, which is ink.
Rgb ColourOf(uint32_t kind, const double* v, bool unit) {
    // Byte operands run from 0 to 255, `unit` operands are already 0 to 1. As kind 3 is ink, it is
    // turned round into light: 51 gives 1 - 51/255 = 0.8, a light grey, and 255 gives black. Kind
    // 3 reads one number from `v`, any other kind reads three.
    const double scale = unit ? 1.0 : 255.0;
    if (kind == 3) {
        const double level = 1.0 - v[0] / scale;
        return {level, level, level};
    }
    return {v[0] / scale, v[1] / scale, v[2] / scale};
}

// Background of pattern brushes ('AQ'): none until sent; 1 opaque, 2 transparent.
struct Background {
    // MakeTile treats mode 1 as opaque and every other value as transparent, so 0 and 2 draw
    // alike.
    int mode = 0;
    Rgb colour{1, 1, 1};
};

// What one of the two targets, pen or brush, paints with. Source prefers the tile to the colour,
// so a command that sets a new colour has to drop the old tile; the commands do it by assigning a
// fresh Brush first. Copies share the tile's pixels through the shared pointer.
struct Brush {
    Rgb colour;
    Surface tile;  // a pattern in device pixels; none for a solid colour
    double origin_x = 0, origin_y = 0;
};

uint32_t Premultiplied(const Rgb& c) {
    // Rounds to the nearest byte, 0.5 giving 128. Alpha is full, so the premultiplied form cairo
    // wants equals the plain colour and no multiplication is needed.
    const auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    return 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// A tile of w x h device pixels, each from `ink` (true: the brush colour, false: the
// background when opaque, else transparent).
template <typename InkFn>
Surface MakeTile(int w, int h, const Rgb& colour, const Background& back, InkFn ink) {
    // The background is baked into the pixels here, so a background sent after the pattern does
    // not change a tile already made. cairo needs the flush before its pixels are touched and the
    // mark-dirty call afterwards, or it may draw from stale data. Null, when there is no pixel
    // memory, makes Source fall back to the brush's solid colour.
    Surface tile = Own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_surface_flush(tile.get());
    uint8_t* data = cairo_image_surface_get_data(tile.get());
    if (data == nullptr) return nullptr;
    const int stride = cairo_image_surface_get_stride(tile.get());
    // 0 is a fully transparent premultiplied pixel, which lets the page show through.
    const uint32_t fore = Premultiplied(colour), behind = back.mode == 1 ? Premultiplied(back.colour) : 0;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) row[x] = ink(x, y) ? fore : behind;
    }
    cairo_surface_mark_dirty(tile.get());
    return tile;
}

// How a raster operation is drawn: with a cairo operator over a possibly replaced colour.
struct Mix {
    bool draws = true;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    bool force = false;  // draw `forced` instead of the brush
    Rgb forced;
    bool exact = true;
};

// A binary raster operation (1-16), from the truth table of pen P over destination D.
Mix BinaryMix(uint32_t code) {
    // Codes without a case keep the default copy with `exact` false. TernaryMix, Source and
    // PageDrawer pass 0 on purpose to get that result.
    Mix m;
    switch (code) {
        case 13: break;                                                     // P
        case 1: m.force = true; m.forced = {0, 0, 0}; break;                // 0
        case 16: m.force = true; m.forced = {1, 1, 1}; break;               // 1
        case 11: m.draws = false; break;                                    // D
        // White under DIFFERENCE gives |1 - D|, which inverts the page whatever the brush holds;
        // the brush is therefore replaced by white.
        case 6: m.op = CAIRO_OPERATOR_DIFFERENCE; m.force = true; m.forced = {1, 1, 1}; break;  // ~D
        case 7: m.op = CAIRO_OPERATOR_DIFFERENCE; break;                    // P ^ D (exact on 0 and 1)
        case 9: m.op = CAIRO_OPERATOR_MULTIPLY; break;                      // P & D
        // LIGHTEN takes the larger value of each channel, which equals OR where both are 0 or 1.
        case 15: m.op = CAIRO_OPERATOR_LIGHTEN; break;                      // P | D
        default: m.exact = false; break;
    }
    return m;
}

// A ternary raster operation (source or pattern S over destination D).
Mix TernaryMix(uint32_t code) {
    // In these tables 0xF0 stands for the pattern, 0xCC for the source and 0xAA for the
    // destination, so codes pair up where pattern and source play the same part. 0x66 is 0xCC ^
    // 0xAA and 0x5A is 0xF0 ^ 0xAA: both are the exclusive-or of binary code 7. Codes that mix all
    // three operands are among those drawn as a counted copy.
    switch (code) {
        case 0xCC: case 0xF0: return BinaryMix(13);
        case 0x00: return BinaryMix(1);
        case 0xFF: return BinaryMix(16);
        case 0xAA: return BinaryMix(11);
        case 0x55: return BinaryMix(6);
        case 0x66: case 0x5A: return BinaryMix(7);
        case 0x88: case 0xA0: return BinaryMix(9);
        case 0xEE: case 0xFA: return BinaryMix(15);
        default: return BinaryMix(0);
    }
}

// Replays a page's items in order against one cairo context: Item updates the state members, and
// the painting methods turn them into cairo calls at the moment something is drawn. One drawer
// serves all pages of a job, since the glyph memory and the palette last from one Draw to the
// next. The job, listing, result and image map are held by reference or pointer and must outlive
// it; stored glyphs and the palette point back into the listing.
class PageDrawer {
  public:
    PageDrawer(const std::vector<uint8_t>& job, const device::DecodeResult& listing, RenderResult* result,
               std::map<size_t, Surface>* images, double dpi)
        : job_(job), listing_(listing), result_(result), images_(images), dpi_(dpi) {}

    // Draws items [first, last) on `target`, moved by `shift_x`, `shift_y` picture pixels;
    // limits are counted only when `count` is set. A command that puts cairo in an error
    // state is counted and drawing goes on afresh.
    void Draw(cairo_surface_t* target, size_t first, size_t last, double job_dpi, bool count, double shift_x = 0,
              double shift_y = 0) {
        // The resolution and the shift must be in place before Reset, because Reset calls
        // ApplyTransform, which uses both. The text boxes start empty, so after a call they belong
        // to that page alone.
        job_dpi_ = job_dpi;
        shift_x_ = shift_x;
        shift_y_ = shift_y;
        text_boxes_.clear();
        cr_ = cairo_create(target);
        count_ = count;
        Reset();
        for (size_t i = first; i < last; ++i) {
            Item(i);
            const cairo_status_t status = cairo_status(cr_);
            // A cairo context in an error state ignores all further calls, so without a
            // replacement one damaged command would blank the rest of the page.
            if (status != CAIRO_STATUS_SUCCESS) {
                Limit(std::string("command '") + listing_.items[i].name + "' not drawn: " +
                      cairo_status_to_string(status));
                cairo_destroy(cr_);
                cr_ = cairo_create(target);
                // The new context gets the transform back here. Brush, pen and font need nothing,
                // as they live in members and are set again at each use, but the clip and any path
                // under construction are gone.
                ApplyTransform();
            }
        }
        cairo_destroy(cr_);
        cr_ = nullptr;
    }

  private:
    // Notes the current path's box in picture pixels as text, before it is drawn.
    void NoteText() {
        // The measuring pass notes nothing. Otherwise the box is widened by half its longer side
        // left and right and by a quarter above and below: text 20 wide and 40 high gains 20 on
        // each side and 10 at top and bottom.
        if (!count_) return;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
        double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
        // All four corners are transformed, because under a rotation the two extreme corners alone
        // would not give the box's true limits.
        for (int i = 0; i < 4; ++i) cairo_user_to_device(cr_, &xs[i], &ys[i]);
        const double left = *std::min_element(xs, xs + 4), right = *std::max_element(xs, xs + 4);
        const double top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
        const double size = std::max(right - left, bottom - top);
        // An empty path, such as a run of blanks, has zero extents and is not noted.
        if (size <= 0) return;
        text_boxes_.push_back({left - size / 2, top - size / 4, right + size / 2, bottom + size / 4});
    }

  public:
    struct Box {
        double left, top, right, bottom;  // picture pixels
    };
    // Public because RenderJob reads the boxes after the counting pass to fill the page's text
    // map.
    std::vector<Box> text_boxes_;

  private:
    void Limit(const std::string& what) {
        // The message is the key, so equal messages add up to one line with a count. A text that
        // holds a number, such as a hatch style, gets a line for each number.
        if (count_) ++result_->limits[what];
    }

    bool TooLarge(double w, double h) {
        // The product is taken in double, where two large int sides cannot overflow as they would
        // in int.
        if (w * h <= kLargestTile) return false;
        Limit("pattern, mask or picture of more than 16M pixels not drawn");
        return true;
    }

    // Puts back what a page starts with: operation 1/13 is a plain copy, and paint operation 0
    // means that none has been sent, which Paint counts if a shape arrives. The glyph memory, its
    // pending offset, the palette and the last path point are left alone and carry over from the
    // Draw before.
    void Reset() {
        page_set_ = false;
        cairo_matrix_init_identity(&page_);
        cairo_matrix_init_identity(&current_);
        ApplyTransform();
        cairo_reset_clip(cr_);
        width_ = 0;
        cap_ = CAIRO_LINE_CAP_BUTT;
        join_ = CAIRO_LINE_JOIN_MITER;
        miter_ = 10;
        dashes_.clear();
        dash_offset_ = 0;
        even_odd_ = true;
        paint_ = 0;
        rop_kind_ = 1;
        rop_code_ = 13;
        brushes_[0] = brushes_[1] = Brush{};
        backs_[0] = backs_[1] = Background{};
        font_em_ = 0;
        font_turned_ = false;
        cairo_matrix_init_identity(&font_matrix_);
        font_id_ = 1;
        glyph_x_ = glyph_y_ = 0;
    }

    // Device pixels to picture pixels: the page's first transform undone, the current one done.
    void ApplyTransform() {
        // cairo_matrix_multiply applies its first argument first, so a point goes through the
        // current transform, back through the page's first one, then to picture pixels. With a
        // first transform of scale 0.12, a 600 dpi job and a 96 dpi picture, x = 600 becomes 72,
        // then 600, then 96. Under a later transform of scale 0.06 it becomes 36, then 300, then
        // 48.
        cairo_matrix_t inverse = page_, out;
        const double scale = dpi_ / job_dpi_;
        cairo_matrix_t to_picture;
        cairo_matrix_init_scale(&to_picture, scale, scale);
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) cairo_matrix_init_identity(&inverse);
        cairo_matrix_multiply(&out, &current_, &inverse);
        cairo_matrix_multiply(&out, &out, &to_picture);
        // Added after the scaling, so the shift counts picture pixels whatever the job's
        // resolution.
        out.x0 += shift_x_;
        out.y0 += shift_y_;
        cairo_set_matrix(cr_, &out);
    }

    static int Target(double v) { return v == 1 ? 0 : 1; }  // 1 pen, 2 brush (3 both: the brush, then copied)

    // Dispatches on the item's name. Items with opcode 0 are records, not commands, and of these
    // just glyphs matter here. A command with fewer numbers than its branch needs matches no
    // branch and is passed over. Spellings that differ in the second letter's case share a branch
    // where their operands arrive as the same list of numbers.
    void Item(size_t index) {
        const device::DecodedItem& item = listing_.items[index];
        if (item.opcode == 0) {
            if (item.name == "glyph") Glyph(index);
            return;
        }
        const std::vector<double> v = Numbers(item.operands);
        const std::string& n = item.name;
        auto need = [&](size_t k) { return v.size() >= k; };
        if (n == "Aa" && need(6)) {
            cairo_matrix_init(&current_, v[0], v[1], v[2], v[3], v[4], v[5]);
            if (cairo_matrix_invert(&current_) != CAIRO_STATUS_SUCCESS) {
                Limit("page transform 'Aa' that cannot be inverted, ignored");
                current_ = page_;
                return;
            }
            // The test above inverted `current_` in place, so the matrix is set again from the
            // operands.
            cairo_matrix_init(&current_, v[0], v[1], v[2], v[3], v[4], v[5]);
            // The first transform of each Draw becomes the frame that ApplyTransform undoes, so
            // content drawn under it lands at plain device coordinates.
            if (!page_set_) {
                page_ = current_;
                page_set_ = true;
            }
            ApplyTransform();
        } else if (n == "AA") {
            Limit("orientation matrix 'AA' not applied");
        } else if ((n == "AB" || n == "Ab") && need(4)) {
            cairo_new_path(cr_);
            // The corners may come in any order, which cairo_rectangle's width and height would
            // not allow for: 10 50 4 20 becomes x 4, y 20, width 6, height 30.
            cairo_rectangle(cr_, std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]),
                            std::fabs(v[3] - v[1]));
            // cairo intersects the new clip with the present one and clears the path. The clip can
            // therefore just shrink until 'AR' resets it, and a path begun before this command is
            // lost.
            cairo_clip(cr_);
        } else if (n == "AC") {
            // The fill rule is handed over at the time of use, since cairo takes it from the
            // context and the glyph methods set it to winding.
            cairo_set_fill_rule(cr_, even_odd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_clip(cr_);
        } else if (n == "AR") {
            cairo_reset_clip(cr_);
        } else if ((n == "AD" || n == "Ad") && need(1)) {
            width_ = v[0];
        } else if (n == "AE" && need(1)) {
            cap_ = v[0] == 2 ? CAIRO_LINE_CAP_ROUND : v[0] == 3 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT;
        } else if (n == "AF" && need(1)) {
            join_ = v[0] == 2 ? CAIRO_LINE_JOIN_ROUND : v[0] == 3 ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER;
        } else if ((n == "AG" || n == "Ag") && need(1)) {
            miter_ = std::max(1.0, v[0]);
        } else if ((n == "AH" || n == "Ah") && need(1)) {
            dashes_.clear();
            dash_offset_ = 0;
            // Style 6 has the offset in v[1] and the lengths from v[3] on: 6 0 2 30 10 gives
            // dashes of 30 and gaps of 10. For style 1 the cleared list is already right, because
            // Paint draws an empty list as a solid line.
            if (v[0] == 6 && need(2)) {
                dash_offset_ = v[1];
                for (size_t i = 3; i < v.size(); ++i) dashes_.push_back(v[i]);
            } else if (v[0] != 1) {
                Limit("line style other than solid or custom, drawn solid");
            }
        } else if (n == "AJ" && need(1)) {
            even_odd_ = v[0] != 2;
        } else if (n == "AK" && need(1)) {
            paint_ = static_cast<int>(v[0]);
        } else if (n == "AL" && need(2)) {
            rop_kind_ = static_cast<uint32_t>(v[0]);
            rop_code_ = static_cast<uint32_t>(v[1]);
        } else if (n == "AM" && need(3)) {
            Brush& b = brushes_[Target(v[0])];
            // Clears a tile left by an earlier pattern; Source would otherwise go on drawing it
            // instead of the new colour.
            b = Brush{};
            b.colour = ColourOf(static_cast<uint32_t>(v[1]), v.data() + 2, false);
        } else if ((n == "AN" || n == "An") && need(6)) {
            const bool unit = n == "An";
            const int t = Target(v[2]);
            const auto kind = static_cast<uint32_t>(v[3]);
            // The colour takes three numbers for kind 4 and one otherwise, so the style sits at
            // index 7 or 5. The first check guarantees six numbers, which is enough for the short
            // form, hence the second check.
            const size_t hatch_at = 4 + (kind == 4 ? 3 : 1);
            if (!need(hatch_at + 1)) return;
            Hatch(t, v[0], v[1], ColourOf(kind, v.data() + 4, unit), static_cast<int>(v[hatch_at]));
        } else if ((n == "AO" || n == "Ao") && need(6)) {
            MonoPattern(item, v, n == "Ao");
        } else if (n == "AP" && need(9)) {
            ImagePattern(item, v);
        } else if (n == "AQ" && need(4)) {
            // MakeTile reads the background when a tile is built, so this takes effect from the
            // next pattern command on.
            Background& b = backs_[Target(v[0])];
            b.mode = static_cast<int>(v[1]);
            b.colour = ColourOf(static_cast<uint32_t>(v[2]), v.data() + 3, false);
            if (v[0] == 3) backs_[0] = b;  // both: the pen's too
        } else if (n == "AV") {
            palette_ = &item;
        } else if (n == "BA") {
            cairo_new_path(cr_);
        } else if ((n == "BB" || n == "Bb") && need(2)) {
            cairo_move_to(cr_, v[0], v[1]);
            point_x_ = v[0];
            point_y_ = v[1];
        } else if (n == "BP" || n == "Bp" || n == "B0") {
            // v[0] comes before the points, so pairs start at index 1, and an odd number left over
            // at the end is dropped. 'B0' holds steps from the last point: from (100, 100), the
            // pairs 5 0 and 0 5 lead to (105, 100) and then (105, 105).
            for (size_t i = 1; i + 1 < v.size(); i += 2) {
                if (n == "B0") {
                    point_x_ += v[i];
                    point_y_ += v[i + 1];
                } else {
                    point_x_ = v[i];
                    point_y_ = v[i + 1];
                }
                LineTo(point_x_, point_y_);
            }
        } else if (n == "BU" || n == "Bu") {
            for (size_t i = 1; i + 5 < v.size(); i += 6) {
                // Without a point to start from, the curve begins at its own first control point.
                if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, v[i], v[i + 1]);
                cairo_curve_to(cr_, v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5]);
                // Keeps the tracked point at the curve's end, so a following 'B0' takes its steps
                // from there.
                point_x_ = v[i + 4];
                point_y_ = v[i + 5];
            }
        } else if (n == "BC") {
            cairo_close_path(cr_);
        } else if (n == "BD") {
            Paint();
        } else if ((n == "CG" || n == "Cg") && need(4)) {
            // Drops any path under construction; Paint would otherwise draw it together with the
            // rectangle.
            cairo_new_path(cr_);
            cairo_rectangle(cr_, std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]),
                            std::fabs(v[3] - v[1]));
            Paint();
        } else if (n == "Cc" && need(6)) {
            Ellipse(v);
        } else if (n == "Cq") {
            Image(index, v);
        } else if (n == "Cp") {
            MaskImage(item, v);
        } else if (n == "DA" && need(1)) {
            font_id_ = static_cast<uint32_t>(v[0]);
        } else if (n == "Db" && need(4)) {
            // The em size is the length of the matrix's second row, the glyph's vertical unit, so
            // it survives a rotation: rows ending in 0 50 and in 30 40 both give 50. Any
            // off-diagonal value marks the font as turned or skewed, which DeviceText treats
            // differently.
            font_em_ = std::hypot(v[2], v[3]);
            font_turned_ = v[1] != 0 || v[2] != 0;
            cairo_matrix_init(&font_matrix_, v[0], v[1], v[2], v[3], 0, 0);
        } else if (n == "DC" || n == "Dc" || n == "DD" || n == "Dd") {
            DeviceText(item, v);
        } else if ((n == "DE" || n == "DF") && need(2)) {
            glyph_x_ = v[0];
            glyph_y_ = v[1];
            if (n == "DF") Limit("per-glyph advances 'DF' not applied");
        } else if (n == "DH" && need(1)) {
            pending_offset_ = static_cast<uint64_t>(v[0]);
        } else if (n == "DL" && need(1)) {
            // Here the offset counts steps of 64, so 'DL' 3 and 'DH' 192 name the same place. The
            // lookup for 'DM' and 'Dm' multiplies alike, and the two have to agree for a glyph to
            // be found.
            pending_offset_ = static_cast<uint64_t>(v[0]) * 64;
        } else if ((n == "DI" || n == "Di" || n == "DM" || n == "Dm") && need(3)) {
            const uint64_t offset = static_cast<uint64_t>(v[2]) * (n == "DM" || n == "Dm" ? 64 : 1);
            const auto stored = glyphs_.find(offset);
            if (stored == glyphs_.end()) {
                Limit("stored glyph drawn from an offset where none was defined");
                return;
            }
            DrawGlyph(stored->second, v[0], v[1]);
        } else if (n == "Eg") {
            Limit("stored form placed with 'Eg' not drawn");
        }
    }

    void LineTo(double x, double y) {
        if (cairo_has_current_point(cr_)) {
            cairo_line_to(cr_, x, y);
        } else {
            cairo_move_to(cr_, x, y);
        }
    }

    // Sets the source for pen (0) or brush (1) under the raster operation; false: draw nothing.
    bool Source(int target) {
        // Kind 1 is read as a binary code and kind 2 as a ternary one. Any other kind becomes the
        // inexact copy and is counted as a limit.
        Mix m = rop_kind_ == 2 ? TernaryMix(rop_code_) : BinaryMix(rop_code_);
        if (rop_kind_ != 1 && rop_kind_ != 2) m = BinaryMix(0);
        if (!m.exact)
            Limit("raster operation " + std::to_string(rop_kind_) + "/" + std::to_string(rop_code_) +
                  " drawn as a copy");
        if (!m.draws) return false;
        // The operator stays in the context after the drawing. Callers therefore set OVER again
        // or, as MaskImage does, wrap the call in cairo_save and cairo_restore.
        cairo_set_operator(cr_, m.op);
        const Brush& b = brushes_[target];
        // A forced colour wins over a tile too, as the result of such an operation does not depend
        // on the brush.
        if (m.force || b.tile == nullptr) {
            const Rgb& c = m.force ? m.forced : b.colour;
            cairo_set_source_rgb(cr_, c.r, c.g, c.b);
            return true;
        }
        cairo_pattern_t* p = cairo_pattern_create_for_surface(b.tile.get());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        // Tiles are hard-edged dots and lines; smoothing between their pixels would blur them into
        // grey.
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        cairo_matrix_t at;
        // A cairo pattern matrix leads from user space to the pattern, hence the minus signs: the
        // point at the brush origin maps to the tile's pixel (0, 0). One tile pixel covers one
        // device pixel of the job.
        cairo_matrix_init_translate(&at, -b.origin_x, -b.origin_y);
        cairo_pattern_set_matrix(p, &at);
        cairo_set_source(cr_, p);
        // The context holds its own reference to the pattern; this gives up ours.
        cairo_pattern_destroy(p);
        return true;
    }

    // A pen whose width reaches past any page under the transform (a damaged one, say) is
    // not stroked: its round joins and caps alone would be made of countless pieces.
    bool PenFits() {
        // Measures the pen along both axes, since a transform may stretch one more than the other.
        // Distances leave out the transform's offset. At 600 dpi drawn at 96 the scale is 0.16, so
        // a width of 10,000,000 reaches 1,600,000 pixels and is refused, the limit being
        // 1,048,576. An infinite or undefined reach is refused as well.
        double x = std::max(width_, 1.0), y = 0, u = 0, v = x;
        cairo_user_to_device_distance(cr_, &x, &y);
        cairo_user_to_device_distance(cr_, &u, &v);
        const double reach = std::max(std::hypot(x, y), std::hypot(u, v));
        if (std::isfinite(reach) && reach <= kWidestPen) return true;
        Limit("line wider than a million pixels not drawn");
        return false;
    }

    // Paints the current path as the paint operation says, then forgets it.
    void Paint() {
        // Bit 0 strokes and bit 1 fills, so 3 does both.
        int op = paint_;
        if (op < 1 || op > 3) {
            Limit("shape without a paint operation, filled");
            op = 2;
        }
        // The fill comes first so that the line lies on top of its edge, and it preserves the path
        // because the stroke still needs it.
        if ((op & 2) && Source(1)) {
            cairo_set_fill_rule(cr_, even_odd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill_preserve(cr_);
        }
        if ((op & 1) && PenFits() && Source(0)) {
            cairo_set_line_width(cr_, std::max(width_, 1.0));  // width 0: the thinnest line, one pixel
            cairo_set_line_cap(cr_, cap_);
            cairo_set_line_join(cr_, join_);
            cairo_set_miter_limit(cr_, miter_);
            // cairo goes into an error state on a negative dash length and on a list of zeros,
            // which would lose the shape. Both cases are drawn solid instead, and the negative one
            // is counted.
            const bool negative = std::any_of(dashes_.begin(), dashes_.end(), [](double d) { return d < 0; });
            if (negative) Limit("dash pattern with a negative length, drawn solid");
            const bool dashed = !negative && std::any_of(dashes_.begin(), dashes_.end(), [](double d) { return d > 0; });
            cairo_set_dash(cr_, dashed ? dashes_.data() : nullptr, dashed ? static_cast<int>(dashes_.size()) : 0,
                           dash_offset_);
            cairo_stroke_preserve(cr_);
        }
        // Source may have left another operator behind. Clearing the path keeps the next shape
        // from including this one.
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_new_path(cr_);
    }

    void Ellipse(const std::vector<double>& v) {
        const double cx = v[0], cy = v[1], rx = v[2], ry = v[3], start = v[4], end = v[5];
        cairo_new_path(cr_);
        // A radius of zero would give cairo a scale that cannot be inverted and so an error state.
        // The negated test also turns away a value that is not a number.
        if (!(rx > kSmallest && ry > kSmallest)) return;
        cairo_save(cr_);
        cairo_translate(cr_, cx, cy);
        cairo_scale(cr_, rx, ry);
        // Start and end are in degrees. A span of 360 or more is a closed ellipse; a shorter one
        // stays an open arc, so 0 to 90 draws the quarter from the right-hand point up to the top.
        if (std::fabs(end - start) >= 360) {
            cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
            cairo_close_path(cr_);
        } else {
            // Angles run counter-clockwise as on paper; device y grows downwards.
            cairo_arc_negative(cr_, 0, 0, 1, -start * kPi / 180, -end * kPi / 180);
        }
        // The path keeps its shape when the scale is undone. Undoing it before Paint gives the
        // line an even width; stroked under the scale, it would be stretched with the ellipse.
        cairo_restore(cr_);
        Paint();
    }

    void Hatch(int target, double x, double y, const Rgb& colour, int style) {
        const int cell = std::max(2, static_cast<int>(std::lround(job_dpi_ * kHatchCellInches)));
        const int line = std::max(1, static_cast<int>(std::lround(job_dpi_ / 96)));
        const int mid = cell / 2;
        auto ink = [&](int px, int py) {
            const bool h = py >= mid && py < mid + line, vert = px >= mid && px < mid + line;
            // Both diagonals are taken modulo the cell, so they run on without a break from one
            // repeated tile to the next. The extra `+ cell` is there because % keeps the sign: at
            // px 0, py 1 the difference -1 has to become 49, not stay below `line`.
            const bool fd = ((px - py) % cell + cell) % cell < line, bd = (px + py) % cell < line;
            switch (style) {
                case 2: return h;
                case 3: return vert;
                case 4: return fd;
                case 5: return bd;
                case 6: return h || vert;
                case 7: return fd || bd;
                default: return true;
            }
        };
        if (style < 2 || style > 7) Limit("hatch style " + std::to_string(style) + " drawn solid");
        Brush& b = brushes_[target];
        b = Brush{};
        b.colour = colour;
        b.tile = MakeTile(cell, cell, colour, backs_[target], ink);
        b.origin_x = x;
        b.origin_y = y;
    }

    // 'AO'/'Ao': bit 0 draws the brush colour, bit 1 the background.
    void MonoPattern(const device::DecodedItem& item, const std::vector<double>& v, bool unit) {
        const int target = Target(v[2]);
        const auto kind = static_cast<uint32_t>(v[3]);
        const size_t after = 4 + (kind == 4 ? 3 : 1);  // the fixed byte, width, height
        if (v.size() < after + 3) return;
        const auto w = static_cast<int>(v[after + 1]), h = static_cast<int>(v[after + 2]);
        const size_t row = (static_cast<size_t>(w) + 7) / 8;
        // The bitmap rows are read from the raw job, so this adds up the bytes before them: the
        // command, the position (8 bytes in 'Ao', 4 in 'AO'), two single bytes, the colour, and 5
        // for the fixed byte, width and height. With kind 4 it is 16 for 'AO' and 29 for 'Ao'.
        const size_t head = 2 + (unit ? 8 : 4) + 2 + (kind == 4 ? 3 : 1) * (unit ? 4 : 1) + 5;
        // Checked before the brush is touched, so a pattern that runs past the job's end or is too
        // large leaves the previous brush in force.
        if (w <= 0 || h <= 0 || item.offset + head + row * h > job_.size() || TooLarge(w, h)) return;
        const uint8_t* rows = job_.data() + item.offset + head;
        Brush& b = brushes_[target];
        b = Brush{};
        b.colour = ColourOf(kind, v.data() + 4, unit);
        // Rows are padded to whole bytes and the highest bit is the leftmost pixel: for a width of
        // 10 a row takes 2 bytes, and pixel 9 is bit 0x40 of the second.
        b.tile = MakeTile(w, h, b.colour, backs_[target],
                          [&](int x, int y) { return (rows[y * row + x / 8] & (0x80 >> (x % 8))) == 0; });
        b.origin_x = v[0];
        b.origin_y = v[1];
        if (v[2] == 3) brushes_[0] = b;  // both pen and brush (a see-through watermark's dot screen)
    }

    // 'AP': pixels blue, green, red (grey: ink), rows packed.
    void ImagePattern(const device::DecodedItem& item, const std::vector<double>& v) {
        const int target = Target(v[2]);
        const auto kind = static_cast<uint32_t>(v[3]);
        const auto w = static_cast<int>(v[5]), h = static_cast<int>(v[6]);
        const auto length = static_cast<size_t>(v[8]);
        const size_t head = 2 + 4 + 3 + 4 + 1 + 4;
        const size_t channels = kind == 4 ? 3 : 1;
        // The stated length must cover all the pixels and lie inside the job before anything is
        // read. As in MonoPattern, a refusal keeps the previous brush.
        if (w <= 0 || h <= 0 || length < channels * w * h || item.offset + head + length > job_.size() ||
            TooLarge(w, h))
            return;
        const uint8_t* px = job_.data() + item.offset + head;
        Brush& b = brushes_[target];
        b = Brush{};
        b.tile = Own(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
        cairo_surface_flush(b.tile.get());
        uint8_t* data = cairo_image_surface_get_data(b.tile.get());
        if (data == nullptr) {
            b.tile = nullptr;
            return;
        }
        const int stride = cairo_image_surface_get_stride(b.tile.get());
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * channels;
                // The bytes come blue first and are swapped into cairo's order with red on top. A
                // single channel is ink, so 55 becomes the light value 200, and multiplying by
                // 0x010101 copies it into all three channels: 0xC8C8C8.
                out[x] = channels == 3 ? 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]
                                       : 0xFF000000u | 0x010101u * static_cast<uint32_t>(255 - p[0]);
            }
        }
        cairo_surface_mark_dirty(b.tile.get());
        b.origin_x = v[0];
        b.origin_y = v[1];
    }

    // Places a picture of w x h pixels: `p` holds x, y and the matrix from destination
    // offsets to picture pixels. False when the matrix cannot be inverted.
    bool Place(const double* p) {
        // The operands lead from the page to the picture, while cairo needs the way back, hence
        // the inversion: a factor of 0.5 draws each picture pixel two units wide.
        cairo_matrix_t m;
        cairo_matrix_init(&m, p[2], p[3], p[4], p[5], 0, 0);
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
            Limit("picture whose placement matrix cannot be inverted");
            return false;
        }
        // Translating first means that a picture pixel goes through the matrix and is then moved
        // to the place. This changes the context's transform, so the caller must wrap it in
        // cairo_save and cairo_restore.
        cairo_translate(cr_, p[0], p[1]);
        cairo_transform(cr_, &m);
        return true;
    }

    Surface ImageSurface(size_t index, bool* masked) {
        // Surfaces are kept by item index, so a page that is measured and then drawn decodes its
        // pictures once. Whether a picture has a mask travels with the surface as user data, for
        // the cached path has no JobImage left to ask.
        const auto cached = images_->find(index);
        if (cached != images_->end()) {
            *masked = cached->second != nullptr &&
                      cairo_surface_get_user_data(cached->second.get(), &kMaskedKey) != nullptr;
            return cached->second;
        }
        JobImage image;
        std::string why;
        Surface s;
        if (!DecodeJobImage(job_, listing_.items[index], palette_, &image, &why)) {
            if (count_) ++result_->limits["picture not drawn: " + why];
        } else if (!TooLarge(image.width, image.height)) {
            const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
            s = Own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
            cairo_surface_flush(s.get());
            uint8_t* data = cairo_image_surface_get_data(s.get());
            if (data == nullptr) return nullptr;
            const int stride = cairo_image_surface_get_stride(s.get());
            const size_t mask_row = (image.width + 7) / 8;
            for (int y = 0; y < h; ++y) {
                auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * w + x) * image.channels;
                    // Without a mask every pixel shows. With one, a 0 bit makes the pixel fully
                    // transparent, which is how the background is kept.
                    const bool shown =
                        image.mask.empty() || (image.mask[y * mask_row + x / 8] & (0x80 >> (x % 8))) != 0;
                    // The decoded pixels are red first, unlike the raw bytes in ImagePattern, and
                    // a single channel is light here, not ink, so it is not inverted.
                    out[x] = !shown ? 0u
                             : image.channels == 3
                                 ? 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]
                                 : 0xFF000000u | 0x010101u * p[0];
                }
            }
            cairo_surface_mark_dirty(s.get());
            if (!image.mask.empty()) cairo_surface_set_user_data(s.get(), &kMaskedKey, s.get(), nullptr);
        }
        (*images_)[index] = s;
        *masked = s != nullptr && !image.mask.empty();
        return s;
    }

    // 'Cq': a picture, its mask (bit 1: the foreground operation, 0: the background one).
    void Image(size_t index, const std::vector<double>& v) {
        if (v.size() < 10) return;
        bool masked = false;
        const Surface s = ImageSurface(index, &masked);
        if (s == nullptr) return;
        // Kind 3 packs two ternary codes: the low byte is for the picture, the next one for the
        // masked-out part. With 0xAACC the picture is copied and the rest kept. 0xAA, keep, is the
        // one background operation that transparent pixels can reproduce, so others are counted.
        Mix m = rop_kind_ == 2 ? TernaryMix(rop_code_) : rop_kind_ == 1 ? BinaryMix(rop_code_) : TernaryMix(rop_code_ & 0xFF);
        if (rop_kind_ == 3 && (rop_code_ >> 8 & 0xFF) != 0xAA) Limit("picture mask with a background operation other than keep");
        if (rop_kind_ == 3 && !masked) m = TernaryMix(rop_code_ & 0xFF);
        if (!m.exact) Limit("raster operation " + std::to_string(rop_kind_) + "/" + std::to_string(rop_code_) + " drawn as a copy");
        if (!m.draws) return;
        cairo_save(cr_);
        if (Place(v.data())) {
            cairo_set_operator(cr_, m.op);
            if (m.force) {
                cairo_set_source_rgb(cr_, m.forced.r, m.forced.g, m.forced.b);
            } else {
                cairo_set_source_surface(cr_, s.get(), 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
                // At the border the filter also samples beyond the picture. Padding repeats the
                // edge pixels there; without it the edges would fade into transparency.
                cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
            }
            // Whole pixels, as a printer sets them: a picture sent as strips shows no seam
            // where the strips meet between two pixels of the drawing.
            cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
            // cairo_save does not cover the path, so one left under construction would be filled
            // along with the picture.
            cairo_new_path(cr_);
            cairo_rectangle(cr_, 0, 0, cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()));
            cairo_fill(cr_);
        }
        cairo_restore(cr_);
    }

    // 'Cp': the brush colour through a 1-bit mask; polarity 1 paints where bits are 0.
    void MaskImage(const device::DecodedItem& item, const std::vector<double>& v) {
        if (v.size() < 12) return;
        const auto w = static_cast<int>(v[2]), h = static_cast<int>(v[3]);
        const bool polarity = v[4] == 1;
        const size_t row = (static_cast<size_t>(w) + 7) / 8;
        // The 43 bytes before the mask rows. Of the numbers, v[0] and v[1] are the place, v[2] and
        // v[3] the size, v[4] the polarity and v[5] to v[8] the matrix.
        const size_t head = 2 + 8 + 4 + 1 + 24 + 4;
        if (w <= 0 || h <= 0 || item.offset + head + row * h > job_.size() || TooLarge(w, h)) return;
        const uint8_t* rows = job_.data() + item.offset + head;
        Surface mask = Own(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
        cairo_surface_flush(mask.get());
        uint8_t* data = cairo_image_surface_get_data(mask.get());
        if (data == nullptr) return;
        const int stride = cairo_image_surface_get_stride(mask.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool bit = (rows[y * row + x / 8] & (0x80 >> (x % 8))) != 0;
                // The mask is opaque where bit and polarity differ: with polarity 1 the 0 bits
                // paint, otherwise the 1 bits do.
                data[static_cast<ptrdiff_t>(y) * stride + x] = bit != polarity ? 255 : 0;
            }
        cairo_surface_mark_dirty(mask.get());
        // Gathers the numbers into the layout Place expects, as the size and polarity stand
        // between them in this command.
        const double place[6] = {v[0], v[1], v[5], v[6], v[7], v[8]};
        cairo_save(cr_);
        // The order matters. cairo ties a pattern to the transform in force when it becomes the
        // source, so setting the brush first keeps its tile at the job's pixel size; after Place,
        // the tile would be scaled along with the mask.
        if (Source(1) && Place(place)) cairo_mask_surface(cr_, mask.get(), 0, 0);
        cairo_restore(cr_);
    }

    // A glyph record right after 'DE' is drawn there; after 'DH'/'DL' it is stored.
    void Glyph(size_t index) {
        // What a glyph record means depends on the item directly before it. After anything else it
        // is neither drawn nor stored.
        const std::string& before = index > 0 ? listing_.items[index - 1].name : std::string();
        if (before == "DE") {
            DrawGlyph(index, glyph_x_, glyph_y_);
        } else if (before == "DH" || before == "DL") {
            // Just the item's index is kept, and DrawGlyph reads the record again at each use. A
            // later glyph at the same offset replaces the earlier one.
            glyphs_[pending_offset_] = index;
        }
    }

    void DrawGlyph(size_t index, double x, double y) {
        const device::DecodedItem& item = listing_.items[index];
        // The record's header word, then its kind and contents.
        const size_t space = item.operands.find(' ');
        if (space == std::string::npos) return;
        const std::string ops = item.operands.substr(space + 1);
        if (ops.rfind("bitmap", 0) == 0) {
            if (ops.rfind("bitmap compressed", 0) == 0) {
                Limit("compressed bitmap glyph not drawn");
                return;
            }
            // v[0] and v[1] place the bitmap relative to the glyph's origin. The height comes
            // before the width, and the bytes in a row are given by the record instead of being
            // worked out from the width.
            const std::vector<double> v = Numbers(ops.substr(6));
            if (v.size() < 5) return;
            const auto h = static_cast<int>(v[2]), w = static_cast<int>(v[3]);
            const auto row = static_cast<size_t>(v[4]);
            if (w <= 0 || h <= 0 || item.offset + 18 + row * h > job_.size() || TooLarge(w, h)) return;
            const uint8_t* rows = job_.data() + item.offset + 18;
            Surface mask = Own(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
            cairo_surface_flush(mask.get());
            uint8_t* data = cairo_image_surface_get_data(mask.get());
            if (data == nullptr) return;
            const int stride = cairo_image_surface_get_stride(mask.get());
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    data[static_cast<ptrdiff_t>(r) * stride + c] = (rows[r * row + c / 8] & (0x80 >> (c % 8))) ? 255 : 0;
            cairo_surface_mark_dirty(mask.get());
            cairo_new_path(cr_);
            // This rectangle exists for NoteText, which measures the current path; a mask has none
            // of its own. It is dropped unpainted.
            cairo_rectangle(cr_, x + v[0], y + v[1], w, h);
            NoteText();
            cairo_new_path(cr_);
            if (Source(1)) cairo_mask_surface(cr_, mask.get(), x + v[0], y + v[1]);
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
            return;
        }
        // "outline short|float [thin] [box] P T points... : codes"
        const bool wide = ops.rfind("outline float", 0) == 0;
        // The colon parts the coordinates from the drawing codes, which are two separate lists
        // walked side by side below.
        const size_t colon = ops.find(" :");
        if (colon == std::string::npos) return;
        size_t first = 0;
        while (first < colon && !(std::isdigit(static_cast<unsigned char>(ops[first])) || ops[first] == '-')) ++first;
        const std::vector<double> v = Numbers(ops.substr(first, colon - first));
        const std::vector<double> codes = Numbers(ops.substr(colon + 2));
        if (v.size() < 2) return;
        // Short coordinates are in 64ths of a pixel, so 640 is 10 pixels; float ones are whole
        // pixels.
        const double scale = wide ? 1.0 : 1.0 / 64;
        // Skips the two numbers that stand before the coordinates.
        size_t p = 2;
        // Hands out the next pair, moved to the glyph's place, or false when the list has run out.
        // The loop then skips that code, so a record with too few points loses segments but does
        // not read past the end.
        auto point = [&](double* px, double* py) {
            if (p + 1 >= v.size()) return false;
            *px = x + v[p] * scale;
            *py = y + v[p + 1] * scale;
            p += 2;
            return true;
        };
        cairo_new_path(cr_);
        double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        // Code 1 moves, 2 draws a line, 4 a curve that takes three points, 5 closes the contour
        // and 6 ends the glyph. Any other code is passed over without using up a point.
        for (double code : codes) {
            if (code == 1 && point(&a, &b)) {
                cairo_move_to(cr_, a, b);
            } else if (code == 2 && point(&a, &b)) {
                LineTo(a, b);
            } else if (code == 4 && point(&a, &b) && point(&c, &d) && point(&e, &f)) {
                if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, a, b);
                cairo_curve_to(cr_, a, b, c, d, e, f);
            } else if (code == 5) {
                cairo_close_path(cr_);
            } else if (code == 6) {
                break;
            }
        }
        NoteText();
        if (Source(1)) {
            // Glyphs are filled by winding whatever 'AJ' says. Paint and 'AC' set their own rule
            // before use, so this does not leak into them.
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr_);
        }
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_new_path(cr_);
    }

    // The characters of a glyph run: its UTF-16 codes after the byte count `n` at
    // v[at], or the quoted text of a run of ANSI characters (one byte each).
    static std::u32string RunCharacters(const device::DecodedItem& item, const std::vector<double>& v, size_t at) {
        std::u32string out;
        const size_t quote = item.operands.find('"');
        if (quote != std::string::npos) {
            // The last quote is searched from the back, because an escaped quote inside the text
            // would end a forward search too early.
            const size_t end = item.operands.rfind('"');
            for (size_t i = quote + 1; i < end; ++i) {
                // The listing escapes quotes and backslashes, and writes other bytes as \xHH.
                char c = item.operands[i];
                // "\x41" is four characters: the digits are read at i + 2, and i += 3 with the
                // loop's own step passes all of them. Each byte becomes the character of the same
                // number, so E9 is U+00E9.
                if (c == '\\' && i + 3 < end && item.operands[i + 1] == 'x') {
                    out += static_cast<char32_t>(std::strtoul(item.operands.substr(i + 2, 2).c_str(), nullptr, 16));
                    i += 3;
                    continue;
                }
                if (c == '\\' && i + 1 < end) c = item.operands[++i];
                out += static_cast<char32_t>(static_cast<unsigned char>(c));
            }
            return out;
        }
        if (at >= v.size()) return out;
        // The count is in bytes and each UTF-16 unit takes two, so 6 means three units. The loop
        // also stops where the listed numbers end.
        const size_t n = static_cast<size_t>(v[at]) / 2;
        for (size_t i = 0; i < n && at + 1 + i < v.size(); ++i) {
            const auto unit = static_cast<char32_t>(v[at + 1 + i]);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n && at + 2 + i < v.size()) {
                const auto low = static_cast<char32_t>(v[at + 2 + i]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // Half a pair without its partner is passed on as it is.
                    out += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                    continue;
                }
            }
            out += unit;
        }
        return out;
    }

    // Without a face: each character an outlined box of its advance on the baseline.
    void DeviceTextBoxes(const std::vector<double>& v, bool per_gap, const std::vector<double>& advances, size_t glyphs,
                         double em) {
        Limit("device-font text drawn as boxes (DejaVu Sans is not installed)");
        double x = v[0];
        cairo_new_path(cr_);
        for (size_t i = 0; i < glyphs; ++i) {
            // When the list of advances is shorter than the text, the last one is repeated, and
            // with no list or a step of zero or less half an em is used, so the boxes do not pile
            // up on one spot.
            double step = per_gap ? (i < advances.size() ? advances[i] : (advances.empty() ? em / 2 : advances.back()))
                                  : advances[0];
            if (step <= 0) step = em / 2;
            // Leaves a tenth of the step free on either side: with a step of 50 and an em of 100
            // the box is 40 wide and 70 high, starting 5 to the right.
            cairo_rectangle(cr_, x + step * 0.1, v[1] - em * 0.7, step * 0.8, em * 0.7);
            x += step;
        }
        NoteText();
        if (Source(1)) {
            cairo_set_line_width(cr_, std::max(1.0, em / 20));
            // The context still holds the dashes of the last line Paint stroked.
            cairo_set_dash(cr_, nullptr, 0, 0);
            cairo_stroke(cr_);
        }
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_new_path(cr_);
    }

    // Device-font runs: the printer's own faces are not known here, so each character
    // is drawn in DejaVu Sans at the run's em size (its font matrix), italic and bold
    // as the font id says, at the place the run's advances give it.
    void DeviceText(const device::DecodedItem& item, const std::vector<double>& v) {
        if (v.size() < 4) return;
        const bool per_gap = item.name == "DD" || item.name == "Dd";
        std::vector<double> advances;
        size_t at = 3;
        if (per_gap) {
            const auto k = static_cast<size_t>(v[3]);
            // In 'DD' and 'Dd' v[3] is the number of advances that follow, so with two of them
            // they are v[4] and v[5] and the text begins at v[6]. In 'DC' and 'Dc' v[3] is itself
            // the one advance for all characters.
            for (size_t i = 0; i < k && 4 + i < v.size(); ++i) advances.push_back(v[4 + i]);
            at = 4 + k;
        } else {
            advances.push_back(v[3]);
            at = 4;
        }
        const std::u32string text = RunCharacters(item, v, at);
        const double em = font_em_ > 0 ? font_em_ : job_dpi_ / 6;  // 12 points without a font matrix
        // The font id: bit 3 italic, bits 4-7 the weight class (hundreds).
        cairo_font_face_t* face = DeviceFace(((font_id_ >> 4) & 0xF) >= 6, (font_id_ & 0x8) != 0);
        if (face == nullptr) {
            DeviceTextBoxes(v, per_gap, advances, text.size(), em);
            return;
        }
        Limit("device-font text drawn in DejaVu Sans");
        cairo_set_font_face(cr_, face);
        // A turned or skewed font matrix turns or skews the glyphs; a run's advances are
        // along x all the same (glyphs on one line), its glyphs' own advances along their
        // turned baseline.
        cairo_matrix_t check = font_matrix_;
        // The copy is inverted merely as a test; the font gets the matrix itself.
        if (font_turned_ && cairo_matrix_invert(&check) == CAIRO_STATUS_SUCCESS) {
            cairo_set_font_matrix(cr_, &font_matrix_);
        } else {
            if (font_turned_) Limit("device-font text of a font matrix that cannot be inverted drawn upright");
            cairo_set_font_size(cr_, em);
        }
        cairo_new_path(cr_);
        double x = v[0], y = v[1];
        for (size_t i = 0; i < text.size(); ++i) {
            std::string character;
            kelv::platform::utf8::Append(text[i], &character);
            cairo_text_extents_t extents{};
            cairo_text_extents(cr_, character.c_str(), &extents);
            cairo_move_to(cr_, x, y);
            // All characters gather in one path that is filled once, so NoteText records a single
            // box for the run. Each gets its own move, as the place comes from the run and not
            // from where cairo's text left off.
            cairo_text_path(cr_, character.c_str());
            // The run's own advance; the face's where the run gives none.
            const double step = per_gap ? (i < advances.size() ? advances[i] : 0) : advances[0];
            // A step of zero, or a missing one, falls back to the face's own advance. A negative
            // step is followed for a turned font alone, where text may well run to the left.
            if (step > 0 || (step < 0 && font_turned_)) {
                x += step;
            } else {
                x += extents.x_advance;
                // Not zero when the font matrix turns the baseline, so the characters climb or
                // fall along it.
                y += extents.y_advance;
            }
        }
        NoteText();
        if (Source(1)) {
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr_);
        }
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_new_path(cr_);
    }

    // cairo tells user-data keys apart by their address, so this needs no value but must be one
    // single object.
    static inline const cairo_user_data_key_t kMaskedKey{};

    const std::vector<uint8_t>& job_;
    const device::DecodeResult& listing_;
    RenderResult* result_;
    std::map<size_t, Surface>* images_;
    double dpi_, job_dpi_ = kDefaultJobDpi;
    double shift_x_ = 0, shift_y_ = 0;  // picture pixels
    cairo_t* cr_ = nullptr;
    bool count_ = false;

    bool page_set_ = false;
    cairo_matrix_t page_{}, current_{};
    double width_ = 0;
    cairo_line_cap_t cap_ = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join_ = CAIRO_LINE_JOIN_MITER;
    double miter_ = 10;
    std::vector<double> dashes_;
    double dash_offset_ = 0;
    bool even_odd_ = true;
    int paint_ = 0;
    uint32_t rop_kind_ = 1, rop_code_ = 13;
    Brush brushes_[2];
    Background backs_[2];
    double point_x_ = 0, point_y_ = 0;
    double font_em_ = 0;
    bool font_turned_ = false;
    cairo_matrix_t font_matrix_{};  // the last 'Db': glyph space (y down) to device pixels
    uint32_t font_id_ = 1;
    double glyph_x_ = 0, glyph_y_ = 0;
    uint64_t pending_offset_ = 0;
    std::map<uint64_t, size_t> glyphs_;             // printer-memory offset -> glyph record item
    const device::DecodedItem* palette_ = nullptr;  // the last 'AV'
};

// The grey a colour prints in on a monochrome page, by the driver's own rule: an equal
// mix of the three, the middle one weighted a little more.
uint8_t GreyOf(const uint8_t* rgb) {
    // The weights 85, 86 and 85 add up to 256, so the shift by 8 divides by their sum and white
    // stays 255. Pure red gives 255 * 85 >> 8 = 84, pure green 85.
    if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) return rgb[0];
    return static_cast<uint8_t>(((rgb[0] + rgb[2]) * 85 + rgb[1] * 86) >> 8);
}

// Device pixels per inch of a page: from its first page transform (device pixels to
// points), else as the job says.
double PageDpi(const device::DecodeResult& listing, size_t first, size_t last, double sent) {
    for (size_t i = first; i < last; ++i) {
        if (listing.items[i].name != "Aa") continue;
        const std::vector<double> v = Numbers(listing.items[i].operands);
        if (v.size() < 4) break;
        // The determinant is the factor for areas, so its root is the scale even for a rotated or
        // mirrored page. A scale of 0.12 gives an area of 0.0144 and 72 / 0.12 = 600 dpi. A zero
        // area falls back to the resolution the job sent.
        const double area = std::fabs(v[0] * v[3] - v[1] * v[2]);
        if (area > 0) return 72 / std::sqrt(area);
        break;
    }
    return sent;
}

// How far the cells of a sheet reach before its first one, in picture pixels (`scale`
// of them a device pixel): the picture is framed by the page's first transform 'Aa',
// and a cell whose own transform puts its origin left of or above that frame (a
// booklet's first page) moves the whole drawing by as much, so that every cell is drawn.
void CellsBeforeFirst(const device::DecodeResult& listing, size_t first, size_t last, double scale, double* x,
                      double* y) {
    *x = *y = 0;
    cairo_matrix_t frame;
    bool framed = false;
    for (size_t i = first; i < last; ++i) {
        if (listing.items[i].name != "Aa") continue;
        const std::vector<double> v = Numbers(listing.items[i].operands);
        if (v.size() < 6) continue;
        cairo_matrix_t cell;
        cairo_matrix_init(&cell, v[0], v[1], v[2], v[3], v[4], v[5]);
        if (!framed) {
            frame = cell;
            if (cairo_matrix_invert(&frame) != CAIRO_STATUS_SUCCESS) return;
            framed = true;
            continue;
        }
        cairo_matrix_t to_frame;
        // Leads from the cell to the frame's device pixels, so x0 and y0 are where the cell's
        // origin falls. With a frame of scale 0.12 and a cell at -60 points, x0 is -500; at 96 dpi
        // for a 600 dpi job that asks for a shift of 80 pixels. Cells right of or below the frame
        // give negative values, which the maximum with 0 ignores.
        cairo_matrix_multiply(&to_frame, &cell, &frame);
        *x = std::max(*x, std::ceil(-to_frame.x0 * scale));
        *y = std::max(*y, std::ceil(-to_frame.y0 * scale));
    }
}

}  // namespace

// Decodes the job, then walks the listing page by page: resolution, shift, size if needed, the
// drawing itself, and last the copy into plain RGB with the text map. A decoding error is reported
// in the result but does not stop the work; the items the listing holds are still drawn.
RenderResult RenderJob(const std::vector<uint8_t>& job, const RenderOptions& options) {
    RenderResult result;
    const device::DecodeResult listing = device::DecodeKorvaJob(job.data(), job.size());
    if (!listing.ok) {
        result.ok = false;
        result.error = listing.error;
        result.error_offset = listing.error_offset;
    }
    double sent_dpi = kDefaultJobDpi;  // the job's resolution as 'FA' 1 gives it
    for (const device::DecodedItem& item : listing.items) {
        if (item.name != "FA") continue;
        const std::vector<double> v = Numbers(item.operands);
        // Must be positive, as the scales below divide by it. The first 'FA' decides, even if it
        // does not give a resolution.
        if (v.size() >= 2 && v[0] == 1 && v[1] > 0) sent_dpi = v[1];
        break;
    }
    const double dpi = options.dpi > 0 ? options.dpi : 96;
    std::map<size_t, Surface> images;
    // One drawer and one image map for the whole job, so glyphs stored on an earlier page can be
    // drawn on a later one.
    PageDrawer drawer(job, listing, &result, &images, dpi);
    for (size_t i = 0; i < listing.items.size(); ++i) {
        if (listing.items[i].name != "Ec") continue;
        // A page runs from 'Ec' to the next 'ED', or to the end of the listing if the job breaks
        // off before it.
        size_t end = i + 1;
        while (end < listing.items.size() && listing.items[end].name != "ED") ++end;
        const double job_dpi = PageDpi(listing, i, end, sent_dpi);
        uint32_t w = options.width, h = options.height;
        double shift_x = 0, shift_y = 0;
        CellsBeforeFirst(listing, i, end, dpi / job_dpi, &shift_x, &shift_y);
        // Measuring happens if either side is missing, but a side the options do give is kept.
        if (w == 0 || h == 0) {
            // Measured: the ink of a recording, from the printable area's top-left.
            Surface recording = Own(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
            // Not counted, or each limit would appear twice once the real drawing follows.
            drawer.Draw(recording.get(), i + 1, end, job_dpi, false, shift_x, shift_y);
            double x0 = 0, y0 = 0, iw = 0, ih = 0;
            cairo_recording_surface_ink_extents(recording.get(), &x0, &y0, &iw, &ih);
            const auto side = [](double v) {
                return static_cast<uint32_t>(std::clamp(std::ceil(v), 1.0, static_cast<double>(kLargestSide)));
            };
            // The width runs from 0 to the right edge of the ink and not just across the ink: ink
            // from 30 on, 500 wide, gives 530, which keeps the left margin. A page without ink
            // still gets one pixel.
            if (w == 0) w = side(x0 + iw);
            if (h == 0) h = side(y0 + ih);
        }
        Surface canvas = Own(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h)));
        cairo_t* cr = cairo_create(canvas.get());
        // A new cairo image starts out black, so the paper has to be painted first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        drawer.Draw(canvas.get(), i + 1, end, job_dpi, true, shift_x, shift_y);
        cairo_surface_flush(canvas.get());
        RenderedPage page;
        page.width = w;
        page.height = h;
        page.rgb.resize(static_cast<size_t>(w) * h * 3);
        const uint8_t* data = cairo_image_surface_get_data(canvas.get());
        const int stride = cairo_image_surface_get_stride(canvas.get());
        // A page started as monochrome ('Ec' colour code 1) prints in grey, whatever colours it holds.
        const std::vector<double> start = Numbers(listing.items[i].operands);
        const bool grey = !start.empty() && start[0] == 1;
        for (uint32_t y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            uint8_t* out = page.rgb.data() + static_cast<size_t>(y) * w * 3;
            for (uint32_t x = 0; x < w; ++x) {
                // Each pixel is a 32-bit number with red in bits 16 to 23, so shifting works
                // whatever the byte order of the machine.
                out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
                out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(row[x]);
                // GreyOf reads the three colours before any of them is overwritten, so the result
                // can go back to the same place.
                if (grey) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = GreyOf(out + 3 * x);
            }
        }
        // One byte per pixel, 1 inside a text box, for CountDifferentPixels to leave text out. The
        // boxes may reach past the page, hence the clamping below.
        page.text.assign(static_cast<size_t>(w) * h, 0);
        for (const PageDrawer::Box& b : drawer.text_boxes_) {
            const auto clampx = [&](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(w))); };
            const auto clampy = [&](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(h))); };
            for (uint32_t y = clampy(std::floor(b.top)); y < clampy(std::ceil(b.bottom)); ++y)
                for (uint32_t x = clampx(std::floor(b.left)); x < clampx(std::ceil(b.right)); ++x)
                    page.text[static_cast<size_t>(y) * w + x] = 1;
        }
        result.pages.push_back(std::move(page));
        // Goes on from the page's 'ED', which the loop's own step then passes.
        i = end;
    }
    return result;
}

namespace {

// Each channel as the mean of the pixel's 3 x 3 neighbourhood inside the picture, times 9.
std::vector<int> NeighbourhoodSums(const RenderedPage& p) {
    std::vector<int> out(p.rgb.size(), 0);
    const auto w = static_cast<int64_t>(p.width), h = static_cast<int64_t>(p.height);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) continue;
                        sum += p.rgb[static_cast<size_t>(((y + dy) * w + x + dx) * 3 + c)];
                        ++n;
                    }
                // Scaling by 9 / n makes border pixels comparable with inner ones: a corner has 4
                // neighbours, and four values of 100 give 400 * 9 / 4 = 900, the same as nine of
                // them inside.
                out[static_cast<size_t>((y * w + x) * 3 + c)] = sum * 9 / n;
            }
    return out;
}

}  // namespace

size_t CountDifferentPixels(const RenderedPage& a, const RenderedPage& b, int threshold, bool outside_text,
                            size_t* compared, std::vector<uint8_t>* differing) {
    // SIZE_MAX says that the pages cannot be compared, which no real count can equal. `compared`
    // and `differing` are left untouched then.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() ||
        a.rgb.size() != static_cast<size_t>(a.width) * a.height * 3)
        return SIZE_MAX;
    // The text map is taken from `a` alone, so the page that RenderJob drew has to be the first
    // argument for text to be left out. A map that does not fit the picture's size is ignored.
    const bool masked = outside_text && a.text.size() * 3 == a.rgb.size();
    // Comparing neighbourhoods softens small shifts at edges. A single pixel that differs by 90
    // changes each sum around it by 90, which a threshold of 10 (10 * 9) still lets pass.
    const std::vector<int> sa = NeighbourhoodSums(a), sb = NeighbourhoodSums(b);
    size_t count = 0, looked = 0;
    if (differing != nullptr) differing->assign(a.rgb.size() / 3, 0);
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sa[i + c] - sb[i + c]));
        // Set for pixels inside text as well, so `differing` may mark more pixels than the
        // returned count holds.
        if (differing != nullptr) (*differing)[i / 3] = worst > threshold * 9;
        if (masked && a.text[i / 3] != 0) continue;
        ++looked;
        if (worst > threshold * 9) ++count;
    }
    if (compared != nullptr) *compared = looked;
    return count;
}

bool WritePagePng(const std::string& path, const RenderedPage& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = page.width;
    image.height = page.height;
    image.format = PNG_FORMAT_RGB;
    // The row length is in bytes, three for each pixel, and `rgb` must hold width * height * 3 of
    // them.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, page.rgb.data(),
                                            static_cast<png_int_32>(page.width * 3), nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool ReadPagePng(const std::string& path, RenderedPage* page, std::string* why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        *why = image.message;
        return false;
    }
    // The size is known after the header is read, so an oversized picture is refused before memory
    // is set aside for its pixels. Leaving early means releasing what the first read call set up.
    if (image.width > kLargestSide || image.height > kLargestSide) {
        png_image_free(&image);
        *why = "picture larger than " + std::to_string(kLargestSide) + " pixels a side";
        return false;
    }
    // Set between the two read calls, this makes libpng convert whatever the file holds to 8-bit
    // RGB, the layout of RenderedPage.
    image.format = PNG_FORMAT_RGB;
    page->width = image.width;
    page->height = image.height;
    page->rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
    // Transparent parts are laid over white, the same paper colour that RenderJob paints. If the
    // read then fails, `page` already has its new size and must not be used.
    png_color white{255, 255, 255};
    if (png_image_finish_read(&image, &white, page->rgb.data(), static_cast<png_int_32>(image.width * 3), nullptr) ==
        0) {
        *why = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace kelv::tool
