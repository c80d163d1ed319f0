// The printer DC's font mapper (see font_mapper.h). Font files are outside input:
// FreeType reads them, a face it refuses or one with PostScript outlines is passed over
// with a message, and glyphs are taken from FreeType one at a time under one lock.
#include "font_mapper.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/core.h"
#include "font_files.h"
#include "gfx/fontconfig_binding.h"
#include "platform/fonts.h"
#include "platform/text_objects.h"
#include "win/kernel.h"

namespace kelv::platform::gfx {
namespace {

constexpr const char* kFallbackFiles[] = {"DejaVuSans.ttf"};
constexpr const char* kHostFallbackFolder = "/usr/share/fonts/truetype/dejavu/";

void Warn(const std::u16string& text) { OutputDebugStringW(reinterpret_cast<LPCWSTR>(text.c_str())); }

std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; p != nullptr && *p != 0; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

// The face in a file, or null with the reason. Faces are kept for the process by `key`:
// the path, with the stamp of the version for a file of the Fonts folder, which may
// be rewritten.
FT_Face OpenFace(const std::string& path, const std::string& key, std::string* why) {
    FreeType& ft = Library();
    std::lock_guard guard(ft.lock);
    if (StartedLibrary() == nullptr) {
        *why = "the font library could not start";
        return nullptr;
    }
    static std::map<std::string, FT_Face> kept;
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(ft.library, path.c_str(), 0, &face) != 0) {
        *why = "not a font file the font library reads";
        return nullptr;
    }
    if (const char* refused = RefusalOf(face)) {
        FT_Done_Face(face);
        *why = refused;
        return nullptr;
    }
    kept.emplace(key, face);
    return face;
}
FT_Face OpenFace(const std::string& path, std::string* why) { return OpenFace(path, path, why); }

POINTFIX ToFix(double x, double y) {
    // 26.6 with y up to 28.4 with y down.
    return POINTFIX{static_cast<FIX>(std::lround(x / 4)), static_cast<FIX>(std::lround(-y / 4))};
}

struct OutlineBuilder {
    std::vector<GlyphPathRun>* runs;
    double x = 0, y = 0;
    bool open = false;

    void close() {
        if (open && !runs->empty()) runs->back().flags |= PD_ENDSUBPATH | PD_CLOSEFIGURE;
        open = false;
    }
    void line(double px, double py) {
        GlyphPathRun& run = runs->back();
        if (run.flags & PD_BEZIERS) runs->push_back({0, {}});
        runs->back().points.push_back(ToFix(px, py));
        x = px, y = py;
    }
    void cubic(double ax, double ay, double bx, double by, double px, double py) {
        GlyphPathRun* run = &runs->back();
        if (!(run->flags & PD_BEZIERS)) {
            if ((run->flags & PD_BEGINSUBPATH) && run->points.size() == 1) {
                run->flags |= PD_BEZIERS;
            } else {
                runs->push_back({PD_BEZIERS, {}});
                run = &runs->back();
            }
        }
        run->points.push_back(ToFix(ax, ay));
        run->points.push_back(ToFix(bx, by));
        run->points.push_back(ToFix(px, py));
        x = px, y = py;
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    b->close();
    b->runs->push_back({PD_BEGINSUBPATH, {ToFix(static_cast<double>(to->x), static_cast<double>(to->y))}});
    b->x = static_cast<double>(to->x), b->y = static_cast<double>(to->y);
    b->open = true;
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    static_cast<OutlineBuilder*>(user)->line(static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}
// A quadratic piece as the cubic that traces it: controls two thirds of the way from
// each end to the quadratic's control point.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    const double qx = static_cast<double>(control->x), qy = static_cast<double>(control->y);
    const double px = static_cast<double>(to->x), py = static_cast<double>(to->y);
    b->cubic(b->x + 2.0 / 3 * (qx - b->x), b->y + 2.0 / 3 * (qy - b->y), px + 2.0 / 3 * (qx - px),
             py + 2.0 / 3 * (qy - py), px, py);
    return 0;
}
int CubicTo(const FT_Vector* a, const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<OutlineBuilder*>(user)->cubic(static_cast<double>(a->x), static_cast<double>(a->y),
                                              static_cast<double>(c->x), static_cast<double>(c->y),
                                              static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}

// The realisation keeps each glyph's outline and rows once FreeType has given them, as
// the engine's font cache does: a glyph drawn again is not loaded again.
class FreeTypeGlyphs : public GlyphSource {
    // A glyph's bitmap may be this many ems wide or high; real glyphs stay within one or two.
    static constexpr int kMaxBitmapEms = 16;

  public:
    FreeTypeGlyphs(FT_Face face, LONG em, const TextTurn& turn) : face_(face), em_(em) {
        // The turn in the font library's y-up space, 16.16.
        const auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(v * 65536)); };
        turned_ = !turn.Upright();
        matrix_ = FT_Matrix{fixed(turn.along_x), fixed(-turn.down_x), fixed(-turn.along_y), fixed(turn.down_y)};
        stretch_ = std::max({1.0, std::hypot(turn.along_x, turn.along_y), std::hypot(turn.down_x, turn.down_y)});
    }
    bool Outline(HGLYPH glyph, std::vector<GlyphPathRun>* runs) override {
        std::lock_guard guard(Library().lock);
        if (auto it = outlines_.find(glyph); it != outlines_.end()) {
            *runs = it->second;
            return true;
        }
        if (!Load(glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        runs->clear();
        OutlineBuilder builder{runs};
        const FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &builder) != 0) return false;
        builder.close();
        outlines_.emplace(glyph, *runs);
        return true;
    }
    bool Bits(HGLYPH glyph, GlyphBitmap* bitmap) override {
        std::lock_guard guard(Library().lock);
        if (auto it = bitmaps_.find(glyph); it != bitmaps_.end()) {
            *bitmap = it->second;
            return true;
        }
        if (!Load(glyph, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return false;
        const FT_GlyphSlot slot = face_->glyph;
        // A damaged font can put its points tens of thousands of pixels apart: such a glyph
        // would take the rasterizer minutes and gigabytes, so it has no bitmap.
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            const auto limit = static_cast<long>(kMaxBitmapEms * em_ * 64 * stretch_);  // 26.6 pixels
            if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit) return false;
        }
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_MONO) return false;
        bitmap->origin = POINTL{slot->bitmap_left, -slot->bitmap_top};
        bitmap->width = static_cast<LONG>(b.width);
        bitmap->height = static_cast<LONG>(b.rows);
        const size_t stride = (b.width + 7) / 8;
        bitmap->rows.assign(stride * b.rows, 0);
        for (unsigned r = 0; r < b.rows; ++r) {
            const unsigned char* row = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                                    : b.buffer + static_cast<ptrdiff_t>(b.rows - 1 - r) * -b.pitch;
            std::memcpy(bitmap->rows.data() + r * stride, row, stride);
        }
        bitmaps_.emplace(glyph, *bitmap);
        return true;
    }

  private:
    std::unordered_map<HGLYPH, std::vector<GlyphPathRun>> outlines_;
    std::unordered_map<HGLYPH, GlyphBitmap> bitmaps_;
    // The face is shared by every realisation of it: the turn is set for this load only.
    bool Load(HGLYPH glyph, FT_Int32 flags) {
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em_)) != 0) return false;
        if (turned_) FT_Set_Transform(face_, &matrix_, nullptr);
        const bool loaded = FT_Load_Glyph(face_, glyph, flags) == 0;
        if (turned_) FT_Set_Transform(face_, nullptr, nullptr);
        return loaded;
    }
    FT_Face face_;
    LONG em_;
    bool turned_ = false;
    FT_Matrix matrix_{};
    double stretch_ = 1;
};

BYTE FamilyOf(FT_Face face, const TT_OS2* os2) {
    if (FT_IS_FIXED_WIDTH(face)) return 0x30;
    const int cls = os2 != nullptr ? (os2->sFamilyClass >> 8) : 8;
    if (cls >= 1 && cls <= 7) return 0x10;
    if (cls == 10) return 0x40;
    if (cls == 12) return 0x50;
    return 0x20;
}

std::vector<uint8_t> TrueTypeMetrics(FT_Face face, BYTE charset) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    IFIMETRICS ifi{};
    const bool fixed = FT_IS_FIXED_WIDTH(face) != 0;
    ifi.jWinCharSet = charset;
    ifi.jWinPitchAndFamily = static_cast<BYTE>(FamilyOf(face, os2) | (fixed ? 1 : 2));
    ifi.usWinWeight = os2 != nullptr && os2->usWeightClass != 0 ? os2->usWeightClass
                                                                 : (face->style_flags & FT_STYLE_FLAG_BOLD ? 700 : 400);
    ifi.fsSelection = static_cast<USHORT>((face->style_flags & FT_STYLE_FLAG_ITALIC ? 0x1 : 0) |
                                          (face->style_flags & FT_STYLE_FLAG_BOLD ? 0x20 : 0));
    ifi.flInfo = fixed ? 0x1000 : 0;
    ifi.fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
    ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = static_cast<FWORD>(face->ascender);
    ifi.fwdWinDescender = static_cast<FWORD>(-face->descender);
    ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(face->descender);
    ifi.fwdAveCharWidth = os2 != nullptr ? os2->xAvgCharWidth : static_cast<FWORD>(face->max_advance_width / 2);
    ifi.fwdMaxCharInc = static_cast<FWORD>(face->max_advance_width);
    ifi.fwdUnderscoreSize = static_cast<FWORD>(face->underline_thickness);
    ifi.fwdUnderscorePosition = static_cast<FWORD>(face->underline_position);
    ifi.fwdStrikeoutSize = os2 != nullptr ? os2->yStrikeoutSize : ifi.fwdUnderscoreSize;
    ifi.fwdStrikeoutPosition = os2 != nullptr ? os2->yStrikeoutPosition : static_cast<FWORD>(face->ascender / 3);
    ifi.rclFontBox = RECTL{static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                           static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
    ifi.ptlBaseline = POINTL{1, 0};
    ifi.ptlCaret = POINTL{0, 1};
    std::memcpy(ifi.achVendId, "Unkn", 4);
    const std::u16string family = Widen(face->family_name);
    return BuildIfiMetrics(ifi, family, family);
}

// Font units (y up) to device pixels (y down) at `scale` pixels a unit, through the turn.
XFORML FontTransform(double scale, const TextTurn& turn) {
    return XFORML{static_cast<FLOATL>(turn.along_x * scale), static_cast<FLOATL>(turn.along_y * scale),
                  static_cast<FLOATL>(-turn.down_x * scale), static_cast<FLOATL>(-turn.down_y * scale), 0, 0};
}

std::unique_ptr<FontRealisation> TrueTypeRealisation(FT_Face face, LONG em, BYTE charset, const TextTurn& turn = {}) {
    auto r = std::make_unique<FontRealisation>();
    r->face = face;
    r->em = em;
    const double scale = static_cast<double>(em) / face->units_per_EM;
    r->ascent = static_cast<LONG>(std::lround(face->ascender * scale));
    r->descent = static_cast<LONG>(std::lround(-face->descender * scale));
    r->underline_position = static_cast<LONG>(std::lround(-face->underline_position * scale));
    r->underline_size = std::max<LONG>(1, static_cast<LONG>(std::lround(face->underline_thickness * scale)));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    r->strikeout_position =
        -static_cast<LONG>(std::lround((os2 != nullptr ? os2->yStrikeoutPosition : face->ascender / 3) * scale));
    FontObjectSpec spec;
    spec.flFontType = FO_TYPE_TRUETYPE;
    spec.cxMax = static_cast<ULONG>(std::lround(face->max_advance_width * scale));
    spec.ifimetrics = TrueTypeMetrics(face, charset);
    spec.transform = FontTransform(scale, turn);
    spec.source = std::make_shared<FreeTypeGlyphs>(face, em, turn);
    r->font = CreateFontObject(spec);
    if (r->font == nullptr) return nullptr;
    return r;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::u16string FaceName(const LOGFONTW& logical) {
    std::u16string name;
    for (size_t i = 0; i < LF_FACESIZE && logical.lfFaceName[i] != 0; ++i) name += logical.lfFaceName[i];
    return name;
}

// The file in the root's Fonts folder whose family is `name`, the style asked for
// first; null when there is none. A face the printer DC cannot download is passed over,
// a PostScript one with a message.
const FontFile* ChooseInstalledFile(const std::vector<FontFile>& files, const std::u16string& name, bool bold,
                                    bool italic) {
    if (name.empty()) return nullptr;
    const FontFile* best = nullptr;
    int best_score = -1;
    for (const FontFile& file : files) {
        if (file.faces->empty()) continue;  // not a font file the font library reads
        const FontFace& face = file.faces->front();
        if (face.refusal != nullptr) {
            if (face.refusal == kPostScriptRefusal)
                Warn(u"font mapper: " + Widen(file.path.c_str()) + u" passed over: " + Widen(face.refusal));
            continue;
        }
        if (!SameName(Widen(face.family.c_str()), name)) continue;
        const bool face_bold = (face.style_flags & FT_STYLE_FLAG_BOLD) != 0;
        const bool face_italic = (face.style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        const int score = (face_bold == bold ? 2 : 0) + (face_italic == italic ? 1 : 0);
        if (score > best_score) best = &file, best_score = score;
    }
    return best;
}

// The face of the file ChooseInstalledFile gives, opened for its glyphs. A file
// rewritten between the look at the folder and the opening is looked for again.
FT_Face FindInstalledFace(const std::u16string& name, bool bold, bool italic) {
    constexpr int kLooks = 3;
    for (int look = 0; look < kLooks; ++look) {
        const std::vector<FontFile> files = ListFontFolder();
        const FontFile* file = ChooseInstalledFile(files, name, bold, italic);
        if (file == nullptr) return nullptr;
        std::string why;
        FT_Face face = OpenFace(file->path, file->path + "\n" + file->stamp.Text(), &why);
        const FontFace& chosen = file->faces->front();
        if (face != nullptr && face->style_flags == chosen.style_flags &&
            Widen(face->family_name) == Widen(chosen.family.c_str()))
            return face;
    }
    return nullptr;
}

// The generic family of a logical font's pitch and family class, as fontconfig names
// them; empty for FF_DONTCARE at variable or default pitch.
const char* GenericFamily(BYTE pitch_and_family) {
    switch (pitch_and_family & 0xF0) {
        case FF_ROMAN: return "serif";
        case FF_SWISS: return "sans-serif";
        case FF_MODERN: return "monospace";
        case FF_SCRIPT: return "cursive";
        case FF_DECORATIVE: return "fantasy";
        default: return (pitch_and_family & 0x03) == FIXED_PITCH ? "monospace" : "";
    }
}

const char* const kGenericFamilies[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy"};

// Fontconfig's configuration, one thread at a time, released at exit (fontconfig's
// shared one keeps memory it never gives back), with the first family each generic
// name stands for.
struct FontConfiguration {
    std::mutex lock;
    FcConfig* config = FcInitLoadConfigAndFonts();
    std::vector<std::string> generic_heads;
    FontConfiguration() {
        if (config == nullptr) return;
        for (const char* generic : kGenericFamilies) {
            FcPattern* pattern = FcPatternCreate();
            if (pattern == nullptr) continue;
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcChar8* head = nullptr;
            if (FcPatternGetString(pattern, FC_FAMILY, 0, &head) == FcResultMatch)
                generic_heads.emplace_back(reinterpret_cast<const char*>(head));
            FcPatternDestroy(pattern);
        }
    }
    ~FontConfiguration() {
        if (config != nullptr) FcConfigDestroy(config);
    }
};

FontConfiguration& Fontconfig() {
    static FontConfiguration fc;
    return fc;
}

bool IsGenericFamily(const std::string& name) {
    return std::any_of(std::begin(kGenericFamilies), std::end(kGenericFamilies),
                       [&](const char* g) { return strcasecmp(g, name.c_str()) == 0; });
}

// The first installed face fontconfig sorts for `name`, with the weight and slant asked
// for choosing the bold and italic files, that the printer DC can use. With `own`, only
// a face of the families the configuration gives the name itself: for a generic name
// its faces, for another one the name and the faces that stand for it (Times: Liberation
// Serif), not the generic family's faces its list goes on with. Null when none.
FT_Face SortedFace(FontConfiguration& fc, const std::string& name, bool bold, bool italic, bool own,
                   std::u16string* family) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (!name.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(fc.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::vector<std::string> families;
    FcChar8* listed = nullptr;
    const bool generic = IsGenericFamily(name);
    for (int i = 0; own && FcPatternGetString(pattern, FC_FAMILY, i, &listed) == FcResultMatch; ++i) {
        const std::string one(reinterpret_cast<const char*>(listed));
        if (!generic && i > 0 &&
            std::find(fc.generic_heads.begin(), fc.generic_heads.end(), one) != fc.generic_heads.end())
            break;
        families.push_back(one);
    }
    // Faces best first: the first whose outlines the printer DC can download.
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(fc.config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr) return nullptr;
    FT_Face face = nullptr;
    for (int i = 0; i < sorted->nfont && face == nullptr; ++i) {
        FcChar8* file = nullptr;
        FcChar8* found = nullptr;
        if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &found) != FcResultMatch)
            continue;
        if (own && std::find(families.begin(), families.end(), reinterpret_cast<const char*>(found)) == families.end())
            continue;
        std::string why;
        face = OpenFace(reinterpret_cast<const char*>(file), &why);
        if (face != nullptr) *family = Widen(reinterpret_cast<const char*>(found));
    }
    FcFontSetDestroy(sorted);
    return face;
}

// An installed face for a logical font: one of the name's own families, else one of the
// generic family of its kind (the pitch and family class), else the one fontconfig
// ranks first for the name. `family` gets the chosen face's family; `of_kind` whether it
// is of the name or of the kind asked. Null when there is none the printer DC can use.
FT_Face InstalledFace(const std::u16string& name, BYTE pitch_and_family, bool bold, bool italic, std::u16string* family,
                      bool* of_kind) {
    FontConfiguration& fc = Fontconfig();
    std::lock_guard guard(fc.lock);
    *of_kind = false;
    if (fc.config == nullptr) return nullptr;
    std::string utf8;
    for (char16_t c : name) utf8 += c < 0x80 ? static_cast<char>(c) : '?';
    FT_Face face = utf8.empty() ? nullptr : SortedFace(fc, utf8, bold, italic, true, family);
    const char* generic = GenericFamily(pitch_and_family);
    if (face == nullptr && *generic != 0) face = SortedFace(fc, generic, bold, italic, true, family);
    *of_kind = face != nullptr;
    if (face == nullptr) face = SortedFace(fc, *generic != 0 ? generic : utf8, bold, italic, false, family);
    // The family's file in the root's Fonts folder, as a font asked by that name gets.
    if (face != nullptr)
        if (FT_Face own = FindInstalledFace(*family, bold, italic)) face = own;
    return face;
}

FT_Face FallbackFace() {
    std::vector<std::string> paths;
    if (const std::optional<std::string> folder = HostPath(u"C:\\Windows\\Fonts"))
        for (const char* file : kFallbackFiles) paths.push_back(*folder + "/" + file);
    for (const char* file : kFallbackFiles) paths.push_back(std::string(kHostFallbackFolder) + file);
    for (const std::string& path : paths) {
        std::string why;
        if (FT_Face face = OpenFace(path, &why)) return face;
    }
    return nullptr;
}

using QueryFontFn = IFIMETRICS*(WINAPI*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
using QueryTreeFn = PVOID(WINAPI*)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*);
using QueryWidthsFn = BOOL(WINAPI*)(DHPDEV, FONTOBJ*, ULONG, ULONG*, PVOID, ULONG);

// Copies the glyph set the driver gives for a device face; none leaves the runs empty.
void TakeGlyphSet(PFN query_tree, DHPDEV pdev, ULONG face, FontRealisation* r) {
    auto tree = reinterpret_cast<QueryTreeFn>(reinterpret_cast<void (*)()>(query_tree));
    if (tree == nullptr) return;
    ULONG_PTR id = 0;
    const auto* set = static_cast<const FD_GLYPHSET*>(tree(pdev, 0, face, QFT_GLYPHSET, &id));
    if (set == nullptr) return;
    for (ULONG i = 0; i < set->cRuns; ++i) {
        const WCRUN& run = set->awcrun[i];
        r->runs.push_back({run.wcLow, run.cGlyphs, static_cast<uint32_t>(r->handles.size())});
        for (USHORT g = 0; g < run.cGlyphs; ++g)
            r->handles.push_back(run.phg != nullptr ? run.phg[g] : static_cast<HGLYPH>(run.wcLow + g));
    }
    // Looked up by first character.
    std::stable_sort(r->runs.begin(), r->runs.end(),
                     [](const FontRealisation::Run& a, const FontRealisation::Run& b) { return a.low < b.low; });
}

}  // namespace

FontRealisation::~FontRealisation() { DeleteFontObject(font); }

std::vector<HGLYPH> FontRealisation::Glyphs(const std::u16string_view& text) const {
    std::vector<HGLYPH> glyphs;
    if (device) {
        // The run holding a character: the last one starting at or below it.
        auto find = [&](char16_t c, HGLYPH* out) {
            auto it = std::upper_bound(runs.begin(), runs.end(), c, [](char16_t v, const Run& r) { return v < r.low; });
            if (it == runs.begin()) return false;
            --it;
            if (c - it->low >= it->count) return false;
            *out = handles[it->first + (c - it->low)];
            return true;
        };
        for (char16_t c : text) {
            HGLYPH g = c;
            if (!runs.empty() && !find(c, &g) && !find(default_char, &g)) g = c;
            glyphs.push_back(g);
        }
        return glyphs;
    }
    glyphs.resize(text.size());
    std::lock_guard guard(Library().lock);
    for (size_t i = 0; i < text.size(); ++i) glyphs[i] = FaceGlyph(text[i]);
    return glyphs;
}

HGLYPH FontRealisation::FaceGlyph(char16_t c) const {
    if (c < kLowCharacters) {
        if (low_glyphs.empty()) low_glyphs.assign(kLowCharacters, kUnknownGlyph);
        if (low_glyphs[c] == kUnknownGlyph)
            low_glyphs[c] = static_cast<HGLYPH>(FT_Get_Char_Index(static_cast<FT_Face>(face), c));
        return low_glyphs[c];
    }
    return static_cast<HGLYPH>(FT_Get_Char_Index(static_cast<FT_Face>(face), c));
}

FontRealisation::Measured FontRealisation::FaceAdvance(HGLYPH g, bool* sized, LONG* advance) const {
    const size_t block = g / kAdvanceBlock;
    if (block < advance_blocks.size() && advance_blocks[block] != nullptr) {
        if (const LONG kept = advance_blocks[block][g % kAdvanceBlock]; kept != kUnknownAdvance) {
            *advance = kept;
            return Measured::kKept;
        }
    }
    auto* f = static_cast<FT_Face>(face);
    if (!*sized && FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) != 0) return Measured::kFailed;
    *sized = true;
    if (FT_Load_Glyph(f, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return Measured::kOnce;  // none: 0
    *advance = static_cast<LONG>(f->glyph->advance.x);
    if (*advance == kUnknownAdvance) return Measured::kOnce;
    // Only glyphs the face has come here, so the blocks stay within its glyph count.
    if (block >= advance_blocks.size()) advance_blocks.resize(block + 1);
    if (advance_blocks[block] == nullptr) {
        advance_blocks[block] = std::make_unique<LONG[]>(kAdvanceBlock);
        std::fill_n(advance_blocks[block].get(), kAdvanceBlock, kUnknownAdvance);
    }
    advance_blocks[block][g % kAdvanceBlock] = *advance;
    return Measured::kKept;
}

bool FontRealisation::GlyphsAndAdvances(std::u16string_view text, std::vector<HGLYPH>* glyphs,
                                        std::vector<LONG>* advances) const {
    if (device) {
        *glyphs = Glyphs(text);
        return Advances(*glyphs, advances);
    }
    glyphs->resize(text.size());
    advances->assign(text.size(), 0);
    std::lock_guard guard(Library().lock);
    if (low_glyphs.empty()) low_glyphs.assign(kLowCharacters, kUnknownGlyph);
    if (low_advances.empty()) low_advances.assign(kLowCharacters, kUnknownAdvance);
    // Neither table grows again: their elements are reached through plain pointers.
    const HGLYPH* low_glyph = low_glyphs.data();
    LONG* low_advance = low_advances.data();
    HGLYPH* glyph = glyphs->data();
    LONG* advance = advances->data();
    bool sized = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < kLowCharacters && low_advance[c] != kUnknownAdvance) {
            glyph[i] = low_glyph[c];
            advance[i] = low_advance[c];
            continue;
        }
        glyph[i] = FaceGlyph(c);
        const Measured measured = FaceAdvance(glyph[i], &sized, &advance[i]);
        if (measured == Measured::kFailed) return false;
        if (measured == Measured::kKept && c < kLowCharacters) low_advance[c] = advance[i];
    }
    return true;
}

bool FontRealisation::Advances(const std::vector<HGLYPH>& glyphs, std::vector<LONG>* advances) const {
    advances->assign(glyphs.size(), 0);
    if (glyphs.empty()) return true;
    if (device) {
        auto widths = reinterpret_cast<QueryWidthsFn>(reinterpret_cast<void (*)()>(query_widths));
        std::vector<USHORT> fix(glyphs.size(), 0);
        std::vector<ULONG> handles(glyphs.begin(), glyphs.end());
        if (widths == nullptr || !widths(pdev, font, 0, handles.data(), fix.data(), static_cast<ULONG>(fix.size())))
            return false;
        for (size_t i = 0; i < fix.size(); ++i) (*advances)[i] = static_cast<LONG>(fix[i]) * 4;
        return true;
    }
    std::lock_guard guard(Library().lock);
    bool sized = false;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (FaceAdvance(glyphs[i], &sized, &(*advances)[i]) == Measured::kFailed) return false;
    return true;
}

std::unique_ptr<FontRealisation> RealiseFont(const LOGFONTW& logical, LONG dpi_y, DHPDEV pdev, ULONG device_fonts,
                                             const DeviceFontQueries& queries, const TextTurn& turn) {
    const std::u16string name = FaceName(logical);
    LONG em = logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight;
    if (em == 0) em = std::max<LONG>(1, dpi_y * 12 / 72);
    // A device font the driver reports under that name.
    auto query = reinterpret_cast<QueryFontFn>(reinterpret_cast<void (*)()>(queries.font));
    for (ULONG i = 1; query != nullptr && i <= device_fonts && !name.empty(); ++i) {
        ULONG_PTR id = 0;
        IFIMETRICS* ifi = query(pdev, 0, i, &id);
        if (ifi == nullptr || ifi->cjThis < sizeof(IFIMETRICS) || ifi->dpwszFaceName <= 0) continue;
        std::u16string face;
        const auto* bytes = reinterpret_cast<const uint8_t*>(ifi);
        for (ULONG at = static_cast<ULONG>(ifi->dpwszFaceName); at + 2 <= ifi->cjThis; at += 2) {
            char16_t c;
            std::memcpy(&c, bytes + at, 2);
            if (c == 0) break;
            face += c;
        }
        if (face != name) continue;
        auto r = std::make_unique<FontRealisation>();
        r->device = true;
        r->pdev = pdev;
        r->query_widths = queries.widths;
        r->default_char = ifi->wcDefaultChar;
        TakeGlyphSet(queries.tree, pdev, i, r.get());
        const LONG units = ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 1000;
        if (logical.lfHeight > 0) em = std::max<LONG>(1, logical.lfHeight * units / std::max<LONG>(1, ifi->fwdWinAscender + ifi->fwdWinDescender));
        r->em = em;
        const double scale = static_cast<double>(em) / units;
        r->ascent = static_cast<LONG>(std::lround(ifi->fwdWinAscender * scale));
        r->descent = static_cast<LONG>(std::lround(ifi->fwdWinDescender * scale));
        r->underline_position = static_cast<LONG>(std::lround(-ifi->fwdUnderscorePosition * scale));
        r->underline_size = std::max<LONG>(1, static_cast<LONG>(std::lround(ifi->fwdUnderscoreSize * scale)));
        r->strikeout_position = -static_cast<LONG>(std::lround(ifi->fwdStrikeoutPosition * scale));
        FontObjectSpec spec;
        spec.iFace = i;
        spec.flFontType = FO_TYPE_DEVICE;
        spec.cxMax = static_cast<ULONG>(std::lround(ifi->fwdMaxCharInc * scale));
        spec.ifimetrics.assign(bytes, bytes + ifi->cjThis);
        spec.transform = FontTransform(scale, turn);
        r->font = CreateFontObject(spec);
        if (r->font == nullptr) return nullptr;
        return r;
    }
    const bool bold = logical.lfWeight >= FW_SEMIBOLD, italic = logical.lfItalic != 0;
    FT_Face face = FindInstalledFace(name, bold, italic);
    if (face == nullptr) {
        // A face installed on the system: of that family, else of the same kind.
        std::u16string family;
        bool of_kind = false;
        face = InstalledFace(name, logical.lfPitchAndFamily, bold, italic, &family, &of_kind);
        // A face of the name or of the kind asked is what was asked for; a font that names
        // no face asks for the system's choice. Otherwise the stand-in is named.
        if (face != nullptr && !of_kind && !name.empty())
            Warn(u"font mapper: no face \"" + name + u"\" is installed; " + family + u" stands in");
    }
    if (face == nullptr) {
        face = FallbackFace();
        if (face == nullptr) return nullptr;
        if (!name.empty()) Warn(u"font mapper: no face \"" + name + u"\" in C:\\Windows\\Fonts; DejaVu Sans stands in");
    }
    if (logical.lfHeight > 0)
        em = std::max<LONG>(1, logical.lfHeight * face->units_per_EM / std::max<LONG>(1, face->ascender - face->descender));
    return TrueTypeRealisation(face, em, logical.lfCharSet == SHIFTJIS_CHARSET ? SHIFTJIS_CHARSET : 0, turn);
}


namespace {

// Realisations made from bytes, each with its own face and a copy of the bytes.
struct BytesFont {
    std::vector<uint8_t> bytes;
    FT_Face face = nullptr;
    std::unique_ptr<FontRealisation> realisation;
};
std::map<FONTOBJ*, std::unique_ptr<BytesFont>>& BytesFonts() {
    static std::map<FONTOBJ*, std::unique_ptr<BytesFont>> fonts;
    return fonts;
}

}  // namespace
}  // namespace kelv::platform::gfx

namespace kelv::platform {

bool FontFamilyInstalled(const std::u16string& family) {
    using namespace gfx;
    static std::mutex lock;
    static std::map<std::u16string, bool> known;
    std::lock_guard guard(lock);
    if (const auto it = known.find(family); it != known.end()) return it->second;
    bool installed =
        !family.empty() && ChooseInstalledFile(ListFontFolder(), family, false, false) != nullptr;
    if (!installed && !family.empty()) {
        std::u16string found;
        bool of_kind = false;
        installed = InstalledFace(family, 0, false, false, &found, &of_kind) != nullptr && of_kind;
    }
    known.emplace(family, installed);
    return installed;
}

FONTOBJ* CreateFontObjectFromBytes(const std::vector<uint8_t>& bytes, LONG em, std::string* why) {
    using namespace gfx;
    FreeType& ft = Library();
    std::lock_guard guard(ft.lock);
    if (StartedLibrary() == nullptr) {
        *why = "the font library could not start";
        return nullptr;
    }
    auto font = std::make_unique<BytesFont>();
    font->bytes = bytes;
    if (FT_New_Memory_Face(ft.library, font->bytes.data(), static_cast<FT_Long>(font->bytes.size()), 0, &font->face) != 0) {
        *why = "not a font the font library reads";
        return nullptr;
    }
    if (const char* refused = RefusalOf(font->face)) {
        FT_Done_Face(font->face);
        *why = refused;
        return nullptr;
    }
    if (font->face->units_per_EM == 0 || em <= 0) {
        FT_Done_Face(font->face);
        *why = "no em square";
        return nullptr;
    }
    font->realisation = TrueTypeRealisation(font->face, em, 0);
    if (font->realisation == nullptr) {
        FT_Done_Face(font->face);
        *why = "no memory";
        return nullptr;
    }
    FONTOBJ* handle = font->realisation->font;
    BytesFonts().emplace(handle, std::move(font));
    return handle;
}

HGLYPH GlyphOfCharacter(FONTOBJ* font, char16_t c) {
    std::lock_guard guard(gfx::Library().lock);
    auto it = gfx::BytesFonts().find(font);
    return it == gfx::BytesFonts().end() ? 0 : static_cast<HGLYPH>(FT_Get_Char_Index(it->second->face, c));
}

void DeleteFontObjectFromBytes(FONTOBJ* font) {
    std::lock_guard guard(gfx::Library().lock);
    auto it = gfx::BytesFonts().find(font);
    if (it == gfx::BytesFonts().end()) return;
    FT_Face face = it->second->face;
    it->second->realisation.reset();
    FT_Done_Face(face);
    gfx::BytesFonts().erase(it);
}

}  // namespace kelv::platform
