// Fonts and text on memory DCs through FreeType: logical fonts map their face names to
// the free faces installed in the root's Fonts folder (the host's font packages when the
// root has none), bold and italic take the family's own faces, lfEscapement turns the
// run about its reference point, and SetTextAlign places that point.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <vector>
#include <string>

#include "core/core.h"
#include "engine_objects.h"
#include "gdi_table.h"
#include "platform/fonts.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform::gfx {
namespace {

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
// Upper bound on the characters in one call. Both the measuring and the drawing entry points
// refuse longer runs with an invalid-parameter error.
constexpr UINT kMaxTextRun = 1 << 16;
// Largest height or em width in pixels that SetUp accepts, so a huge lfHeight or lfWidth cannot
// ask FreeType for enormous bitmaps.
constexpr LONG kMaxEm = 2048;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSyntheticSlant = 0.2679492;  // tan 15 degrees, when a family has no italic face

enum class Family { kSans, kSerif, kMono };

struct FaceNameRow {
    const char16_t* name;
    Family family;
};
// Face names the dialogs and the watermark ask for, and the free family each uses.
constexpr FaceNameRow kFaceNames[] = {
    {u"MS Shell Dlg", Family::kSans},    {u"MS Shell Dlg 2", Family::kSans}, {u"MS Sans Serif", Family::kSans},
    {u"Microsoft Sans Serif", Family::kSans}, {u"Arial", Family::kSans}, {u"Tahoma", Family::kSans},
    {u"Segoe UI", Family::kSans},        {u"Liberation Sans", Family::kSans}, {u"DejaVu Sans", Family::kSans},
    {u"Times New Roman", Family::kSerif}, {u"Liberation Serif", Family::kSerif}, {u"DejaVu Serif", Family::kSerif},
    {u"Courier New", Family::kMono},     {u"Liberation Mono", Family::kMono}, {u"DejaVu Sans Mono", Family::kMono},
};

// Font files by family and style (regular, bold, italic, bold italic): Liberation first,
// DejaVu as the fallback.
struct FileRow {
    // Rows are matched by family. The index into both arrays is the style number FaceFor computes:
    // 1 for bold plus 2 for italic.
    Family family;
    const char* files[4];
    const char* fallback[4];
};
constexpr FileRow kFiles[] = {
    {Family::kSans,
     {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
      "LiberationSans-BoldItalic.ttf"},
     {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
    {Family::kSerif,
     {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
      "LiberationSerif-BoldItalic.ttf"},
     {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"}},
    {Family::kMono,
     {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
      "LiberationMono-BoldItalic.ttf"},
     {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
      "DejaVuSansMono-BoldOblique.ttf"}},
};
// Searched in this order after the root's own folder. InstallFreeFonts copies from the first
// entry, so that one has to stay the folder holding the names in `files`.
constexpr const char* kHostFolders[] = {"/usr/share/fonts/truetype/liberation/", "/usr/share/fonts/truetype/dejavu/"};

// A character at one size of one face; the key of what is kept once loaded.
struct GlyphKey {
    // The raw pointer can serve as a key because faces in by_path are never closed, so an address
    // is not reused for another face.
    FT_Face face;
    FT_F26Dot6 width, height;  // as FT_Set_Char_Size took them
    char16_t ch;
    bool operator==(const GlyphKey&) const = default;
};
// Mixes the face address, both sizes and the character. Collisions only cost time, since the map
// still compares whole keys.
struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        size_t h = std::hash<const void*>()(k.face);
        for (uint64_t v : {static_cast<uint64_t>(k.width), static_cast<uint64_t>(k.height), uint64_t{k.ch}})
            h = h * 1000003u ^ std::hash<uint64_t>()(v);
        return h;
    }
};
// A glyph drawn upright at a pixel phase (the 1/64 offsets of its origin).
struct DrawnKey {
    GlyphKey glyph;
    // The horizontal phase runs from 0 to 64 and the vertical one from -64 to 0, as ExtTextOutW
    // rounds them. Each distinct phase is a separate bitmap of the same character.
    FT_Pos dx, dy;
    bool operator==(const DrawnKey&) const = default;
};
struct DrawnKeyHash {
    size_t operator()(const DrawnKey& k) const {
        return GlyphKeyHash()(k.glyph) * 31u ^ std::hash<int64_t>()(static_cast<int64_t>(k.dx) * 64 + k.dy);
    }
};
// A rendered glyph copied out of FreeType's slot, which the next load overwrites. `left` and `top`
// place the bitmap relative to the glyph origin, with `top` counted upward. A blank such as a
// space can be loaded and still have no coverage.
struct Drawn {
    bool loaded = false;
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<BYTE> coverage;  // rows x width
};

// FreeType state shared by every DC. It has no lock of its own: the entry points that reach it
// hold Objects().lock, and new callers must do the same.
struct Faces {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> by_path;  // kept for the process
    // The size each face was last set to: setting it again re-runs the font's
    // hinting set-up, the dearest part of measuring a short text.
    std::map<FT_Face, std::pair<FT_F26Dot6, FT_F26Dot6>> sizes;
    // Advances (FT_LOAD_DEFAULT, no transform; -1 when the character does not load)
    // and upright glyphs, kept once loaded: dialogs measure and draw the same few
    // characters again and again. Bounded so odd texts cannot grow them for ever.
    std::unordered_map<GlyphKey, int, GlyphKeyHash> advances;
    std::unordered_map<DrawnKey, Drawn, DrawnKeyHash> drawn;
};
// Applies to `advances` and `drawn` separately. A full table is emptied as a whole before the next
// insert, so no order of use has to be tracked.
constexpr size_t kMaxKeptGlyphs = 20000;
Faces& Loaded() {
    static Faces faces;
    return faces;
}

// The face name decides first, compared without regard to case. For an unlisted name the
// pitch-and-family byte decides: its high four bits hold the family and its low two the pitch, so
// an unknown name with FIXED_PITCH still gets a monospaced face. Everything else falls to sans.
Family FamilyOf(const LOGFONTW& font) {
    std::u16string name;
    // Bounded by LF_FACESIZE as well as by the terminator, so a name filling the whole array is
    // not read past its end.
    for (size_t i = 0; i < LF_FACESIZE && font.lfFaceName[i] != 0; ++i) name += font.lfFaceName[i];
    for (const FaceNameRow& row : kFaceNames)
        if (lstrcmpiW(reinterpret_cast<LPCWSTR>(row.name), reinterpret_cast<LPCWSTR>(name.c_str())) == 0)
            return row.family;
    if ((font.lfPitchAndFamily & 0xF0) == FF_ROMAN) return Family::kSerif;
    if ((font.lfPitchAndFamily & 0xF0) == FF_MODERN || (font.lfPitchAndFamily & 3) == FIXED_PITCH)
        return Family::kMono;
    return Family::kSans;
}

// Opens a font file once and keeps the face. Failures are not remembered, so a file that appears
// later is picked up by the next lookup.
FT_Face OpenFile(const std::string& path) {
    Faces& f = Loaded();
    if (auto it = f.by_path.find(path); it != f.by_path.end()) return it->second;
    // The error_code overload keeps a missing or unreadable path from throwing; it simply counts
    // as no file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(f.library, path.c_str(), 0, &face) != 0) return nullptr;
    f.by_path.emplace(path, face);
    return face;
}

// The face for a logical font; `synthetic_italic` when italic was asked of a family
// found without an italic face.
FT_Face FaceFor(const LOGFONTW& font, bool* synthetic_italic) {
    Faces& f = Loaded();
    // The library starts on first use. If that fails the pointer stays null, the caller falls back
    // to boxes, and the next call tries again.
    if (f.library == nullptr && FT_Init_FreeType(&f.library) != 0) return nullptr;
    const Family family = FamilyOf(font);
    const bool bold = font.lfWeight >= FW_SEMIBOLD, italic = font.lfItalic != 0;
    // Doubles as the index into FileRow's arrays. Bold italic gives 3 and tries styles 3, 1, 0;
    // plain italic gives 2 and tries 2, 0, 0, so weight is kept longer than slant.
    const int wanted = (bold ? 1 : 0) + (italic ? 2 : 0);
    // Styles to try: the one asked for, then without italic, then regular.
    const int tries[] = {wanted, wanted & 1, 0};
    const std::optional<std::string> root_fonts = HostPath(u"C:\\Windows\\Fonts");
    // Style is the outermost loop, so the right style from the fallback fonts wins over a wrong
    // style from the preferred ones. For each name the root's folder comes before the host's.
    for (int style : tries)
        for (const FileRow& row : kFiles) {
            if (row.family != family) continue;
            for (const char* name : {row.files[style], row.fallback[style]}) {
                std::vector<std::string> paths;
                if (root_fonts) paths.push_back(*root_fonts + "/" + name);
                for (const char* folder : kHostFolders) paths.push_back(std::string(folder) + name);
                for (const std::string& path : paths)
                    if (FT_Face face = OpenFile(path)) {
                        *synthetic_italic = italic && (style & 2) == 0;
                        return face;
                    }
            }
        }
    // Reached when no style of the family could be opened in any folder. SetUp then works without
    // a face.
    return nullptr;
}

// A logical font set up for drawing: the face at its pixel size and the metrics in pixels.
struct Run {
    // Null when no font file was found. The metrics below are still filled in, and drawing uses
    // boxes.
    FT_Face face = nullptr;
    bool synthetic_italic = false;
    double angle = 0;  // radians, counter-clockwise
    int ascent = 0, descent = 0, em = 16;
    int average_width = 8, max_width = 16;
    // In 1/64 pixel units. They belong to the cache keys, so they must match the size SetCharSize
    // last gave the face.
    FT_F26Dot6 char_width = 0, char_height = 0;  // the face's size
    LOGFONTW font{};
};

void SetCharSize(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height) {
    auto& sizes = Loaded().sizes;
    const auto wanted = std::make_pair(width, height);
    if (auto it = sizes.find(face); it != sizes.end() && it->second == wanted) return;
    if (FT_Set_Char_Size(face, width, height, 72, 72) == 0)
        sizes[face] = wanted;
    else
        sizes.erase(face);
}

// FT_Load_Char's advance for a character without transform, -1 when it does not load.
int LoadedAdvance(const Run& run, char16_t ch) {
    auto& advances = Loaded().advances;
    const GlyphKey key{run.face, run.char_width, run.char_height, ch};
    if (auto it = advances.find(key); it != advances.end()) return it->second;
    // FreeType applies the face's transform to the advance as well, so a turn left by an earlier
    // Render would distort the measurement.
    FT_Set_Transform(run.face, nullptr, nullptr);
    // Rounds 26.6 units to the nearest pixel: 7.5 pixels is 480, and (480 + 32) >> 6 gives 8.
    const int advance =
        FT_Load_Char(run.face, ch, FT_LOAD_DEFAULT) == 0 ? static_cast<int>((run.face->glyph->advance.x + 32) >> 6) : -1;
    if (advances.size() >= kMaxKeptGlyphs) advances.clear();
    advances.emplace(key, advance);
    return advance;
}

// Turns a logical font into a Run and leaves the shared face set to its size. Measuring or drawing
// must follow under the same lock, before another SetUp can resize that face. It returns true even
// without a face, since the box metrics are usable.
bool SetUp(const LOGFONTW& font, Run* run) {
    run->font = font;
    run->face = FaceFor(font, &run->synthetic_italic);
    // lfEscapement is in tenths of a degree: 900 becomes 90 degrees, or pi/2. Whole turns are
    // dropped and a negative value stays negative, turning clockwise.
    run->angle = (font.lfEscapement % 3600) / 10.0 * kPi / 180.0;
    FT_Face face = run->face;
    // Zero asks for the default size, taken here as an em of 16 pixels. The sign is kept through
    // the clamp below because it selects between cell and em height.
    LONG height = font.lfHeight == 0 ? -16 : font.lfHeight;
    if (std::abs(height) > kMaxEm) height = height < 0 ? -kMaxEm : kMaxEm;
    if (face == nullptr) {  // no font file: boxes of a plain size
        // For a height of 20 this gives ascent 16, descent 4 and a width of 10 for each character.
        run->em = std::abs(height);
        run->ascent = run->em * 4 / 5;
        run->descent = run->em - run->ascent;
        run->average_width = run->max_width = std::max(1, run->em / 2);
        return true;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double units = face->units_per_EM;
    // The cell comes from the OS/2 table's Windows ascent and descent when the font has one. With
    // 2048 units per em and a cell of 2560, a positive height of 20 becomes an em of 20 * 2048 /
    // 2560 = 16 pixels, while -20 is an em of 20 directly.
    const double cell = os2 != nullptr ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
    // A positive height is the cell, a negative one the em square.
    const double em = height < 0 ? -height : height * units / std::max(1.0, cell);
    // The horizontal em follows the vertical one unless lfWidth asks for an average character
    // width. With 2048 units per em and an average of 1024, lfWidth 10 needs a horizontal em of
    // 20, which stretches or squeezes the glyphs without changing their height.
    double width_em = em;
    if (font.lfWidth > 0 && os2 != nullptr && os2->xAvgCharWidth > 0)
        width_em = std::min<double>(kMaxEm, font.lfWidth * units / os2->xAvgCharWidth);
    run->char_width = static_cast<FT_F26Dot6>(width_em * 64);
    run->char_height = static_cast<FT_F26Dot6>(em * 64);
    SetCharSize(face, run->char_width, run->char_height);
    run->em = static_cast<int>(std::lround(em));
    const double ascent = os2 != nullptr ? os2->usWinAscent : face->ascender;
    const double descent = os2 != nullptr ? os2->usWinDescent : -face->descender;
    // Rounds up so that no part of the cell is cut off. The 0.01 absorbs floating-point noise:
    // 14.000001 stays 14 where a bare ceil would give 15, while 14.3 still becomes 15.
    run->ascent = static_cast<int>(std::ceil(ascent * em / units - 0.01));
    run->descent = static_cast<int>(std::ceil(descent * em / units - 0.01));
    run->average_width = os2 != nullptr ? static_cast<int>(std::lround(os2->xAvgCharWidth * width_em / units))
                                        : run->em / 2;
    run->max_width = static_cast<int>(std::lround((face->bbox.xMax - face->bbox.xMin) * width_em / units));
    return true;
}

// Advances of the characters, unturned, in pixels.
std::vector<int> Advances(Run& run, std::u16string_view text) {
    std::vector<int> out;
    if (run.face == nullptr) {
        out.assign(text.size(), run.average_width);
        return out;
    }
    for (char16_t ch : text) {
        const int advance = LoadedAdvance(run, ch);
        out.push_back(advance >= 0 ? advance : run.average_width);
    }
    return out;
}

// A character rendered with a transform into `out`.
const Drawn& Render(const Run& run, char16_t ch, FT_Matrix* matrix, FT_Vector delta, Drawn* out) {
    *out = Drawn{};
    // The transform stays on the face after this call. ExtTextOutW clears it once the run is
    // drawn.
    FT_Set_Transform(run.face, matrix, &delta);
    if (FT_Load_Char(run.face, ch, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot glyph = run.face->glyph;
        const FT_Bitmap& b = glyph->bitmap;
        out->loaded = true;
        out->left = glyph->bitmap_left;
        out->top = glyph->bitmap_top;
        out->width = static_cast<int>(b.width);
        out->rows = static_cast<int>(b.rows);
        // Packed to exactly `width` bytes a row. FreeType's rows may be padded, so the copy steps
        // through the source by pitch and the copy by width.
        out->coverage.resize(static_cast<size_t>(b.width) * b.rows);
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col)
                out->coverage[static_cast<size_t>(row) * b.width + col] =
                    b.buffer[static_cast<size_t>(row) * static_cast<size_t>(std::abs(b.pitch)) + col];
    }
    return *out;
}

// An upright character at a pixel phase, rendered once and kept.
const Drawn& DrawnGlyph(const Run& run, char16_t ch, FT_Vector delta) {
    auto& drawn = Loaded().drawn;
    const DrawnKey key{GlyphKey{run.face, run.char_width, run.char_height, ch}, delta.x, delta.y};
    if (auto it = drawn.find(key); it != drawn.end()) return it->second;
    FT_Matrix identity{0x10000, 0, 0, 0x10000};
    Drawn g;
    Render(run, ch, &identity, delta, &g);
    // Emptied before the insert, never after it, so the entry whose reference is returned
    // survives.
    if (drawn.size() >= kMaxKeptGlyphs) drawn.clear();
    return drawn.emplace(key, std::move(g)).first->second;
}

// Copies the DC's font, or a zeroed LOGFONTW when no live font is selected, which SetUp turns into
// a 16 pixel regular sans. Fails only for a bad DC, with the last error set. The caller must hold
// the objects lock.
bool SelectedFont(HDC dc, LOGFONTW* font) {
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    Object* selected = Find(object->dc.font, Kind::kFont);
    *font = selected != nullptr ? selected->font : LOGFONTW{};
    return true;
}

// Mixes one pixel by coverage from 0 to 255. The caller must have clipped the position to the
// bitmap already.
void Blend(Bitmap* b, LONG x, LONG y, uint32_t rgb, int alpha) {
    // One bit cannot hold a mix, so pixels at least half covered take the text colour and the rest
    // stay as they are.
    if (b->bits_per_pixel == 1) {
        if (alpha >= 128) b->Set(x, y, rgb);
        return;
    }
    const uint32_t d = b->Get(x, y);
    uint32_t out = 0;
    // Each 8-bit channel is mixed alone: text 200 over 100 at alpha 64 gives (200 * 64 + 100 *
    // 191) / 255 = 125. Alpha 255 gives exactly the text colour.
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        out |= ((s * static_cast<uint32_t>(alpha) + t * static_cast<uint32_t>(255 - alpha)) / 255) << shift;
    }
    b->Set(x, y, out);
}

}  // namespace

// Per-character widths for other parts of the program, measured as GetTextExtentPoint32W measures
// on a memory DC, so their sum matches its width.
bool TextAdvances(HDC dc, std::u16string_view text, std::vector<int>* out) {
    std::lock_guard guard(Objects().lock);
    LOGFONTW font;
    if (!SelectedFont(dc, &font)) return false;
    Run run;
    SetUp(font, &run);
    *out = Advances(run, text);
    return true;
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

extern "C" {

// Only stores the description; the font file is looked up when the font is measured or drawn with.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kFont);
    object->font = *font;
    // Forces a terminator into the caller's array. GetTextFaceW reads the stored name up to its
    // zero and depends on this.
    object->font.lfFaceName[LF_FACESIZE - 1] = 0;
    std::lock_guard guard(Objects().lock);
    return static_cast<HFONT>(Add(std::move(object)));
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                         DWORD quality, DWORD pitch_and_family, LPCWSTR face) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = static_cast<BYTE>(italic != 0);
    font.lfUnderline = static_cast<BYTE>(underline != 0);
    font.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
    font.lfCharSet = static_cast<BYTE>(charset);
    font.lfOutPrecision = static_cast<BYTE>(out_precision);
    font.lfClipPrecision = static_cast<BYTE>(clip_precision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    // Copies at most LF_FACESIZE - 1 characters. The structure started zeroed, so the name stays
    // terminated and longer ones are cut.
    if (face != nullptr)
        for (size_t i = 0; i + 1 < LF_FACESIZE && face[i] != 0; ++i) font.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&font);
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    // A null text is accepted with a count of zero, which measures as width 0 and the font's full
    // height.
    if (size == nullptr || (text == nullptr && count > 0) || count < 0 || static_cast<UINT>(count) > kMaxTextRun) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    // -1 means the printer side did not take the call and it goes on as a memory DC. Any other
    // value is the final result, returned before the objects lock is taken.
    if (const int measured = PrinterTextExtent(dc, text, static_cast<UINT>(count), size); measured != -1) return measured;
    std::lock_guard guard(Objects().lock);
    LOGFONTW font;
    if (!SelectedFont(dc, &font)) return FALSE;
    Run run;
    SetUp(font, &run);
    // Plain sum of the unturned advances, so lfEscapement does not change the reported size.
    LONG width = 0;
    for (int a : Advances(run, std::u16string_view(text, static_cast<size_t>(count)))) width += a;
    *size = SIZE{width, run.ascent + run.descent};
    return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
    if (metrics == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    std::lock_guard guard(Objects().lock);
    LOGFONTW font;
    if (!SelectedFont(dc, &font)) return FALSE;
    Run run;
    SetUp(font, &run);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = run.ascent + run.descent;
    metrics->tmAscent = run.ascent;
    metrics->tmDescent = run.descent;
    // The part of the cell beyond the em square: a height of 19 with an em of 16 leaves 3.
    // Clamped, since a font's cell can be smaller than its em.
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - run.em);
    metrics->tmAveCharWidth = run.average_width;
    metrics->tmMaxCharWidth = run.max_width;
    // A weight of 0 means "don't care" and is reported as the normal weight.
    metrics->tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
    metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = DisplayDpi();
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = 0x1F;
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = font.lfItalic;
    metrics->tmUnderlined = font.lfUnderline;
    metrics->tmStruckOut = font.lfStrikeOut;
    const bool mono = FamilyOf(font) == Family::kMono;
    // TMPF_FIXED_PITCH is named backwards in the Windows API: the bit set means variable pitch.
    // That is why it is left out for the monospaced family and added for the others.
    metrics->tmPitchAndFamily = static_cast<BYTE>((mono ? FF_MODERN : FamilyOf(font) == Family::kSerif ? FF_ROMAN : FF_SWISS) |
                                                  TMPF_TRUETYPE | TMPF_VECTOR | (mono ? 0 : TMPF_FIXED_PITCH));
    metrics->tmCharSet = font.lfCharSet;
    return TRUE;
}

int WINAPI GetTextFaceW(HDC dc, int count, LPWSTR face) {
    std::lock_guard guard(Objects().lock);
    LOGFONTW font;
    if (!SelectedFont(dc, &font)) return 0;
    const int length = static_cast<int>(std::u16string_view(reinterpret_cast<const char16_t*>(font.lfFaceName)).size());
    // A null buffer asks for the size needed, terminator included, so "Arial" gives 6. Otherwise
    // the result counts the characters copied without the terminator.
    if (face == nullptr) return length + 1;
    if (count <= 0) return 0;
    // Leaves room for the terminator: with count 5, "Arial" is cut to "Aria" and 4 is returned.
    const int n = std::min(length, count - 1);
    std::memcpy(face, font.lfFaceName, static_cast<size_t>(n) * sizeof(WCHAR));
    face[n] = 0;
    return n;
}

// Draws in a fixed order: measure the run, find the baseline start from the alignment and the
// turn, move the current position if asked, build the clip, fill the backgrounds, then blend the
// glyphs and the underline and strike-out bands. The fills must come before the glyphs or they
// would cover them. Pixels written here pass through `put`, which applies the clip.
BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* dx) {
    if ((text == nullptr && count > 0) || count > kMaxTextRun) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    if (const int printed = PrinterTextOut(dc, x, y, options, rect, text, count, dx); printed != -1) return printed;
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    Object* held = Find(object->dc.bitmap, Kind::kBitmap);
    // Without a live bitmap there is nothing to draw on. The call fails without setting an error.
    if (held == nullptr) return FALSE;
    Bitmap& target = held->bitmap;
    DcState& s = object->dc;
    LOGFONTW font;
    SelectedFont(dc, &font);
    Run run;
    SetUp(font, &run);
    const std::u16string_view view(text != nullptr ? text : u"", count);
    std::vector<int> advances = Advances(run, view);
    // The caller's spacing replaces the font's own. It is applied before the width is summed, so
    // alignment, background and underline all follow it.
    if (dx != nullptr)
        for (size_t i = 0; i < advances.size(); ++i) advances[i] = dx[i];
    LONG width = 0;
    for (int a : advances) width += a;

    // Logical to device coordinates is a plain shift here: with a viewport origin of 10 and a
    // window origin of 4, x = 20 lands on pixel 26.
    const LONG ox = s.viewport_org.x - s.window_org.x, oy = s.viewport_org.y - s.window_org.y;
    const bool update_cp = (s.text_align & TA_UPDATECP) != 0;
    double rx = (update_cp ? s.position.x : x) + ox, ry = (update_cp ? s.position.y : y) + oy;
    // Directions on the screen (y down): along the baseline and down from it.
    const double ux = std::cos(run.angle), uy = -std::sin(run.angle);
    // The downward direction is the baseline direction turned a quarter on screen. Unturned text
    // has (1, 0) and (0, 1); at 90 degrees the run climbs with (0, -1) and its descent side points
    // right with (1, 0).
    const double vx = -uy, vy = ux;
    // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM bit, so each works as the
    // mask for its group. The results must be compared for equality, not tested as flags.
    const UINT horizontal = s.text_align & TA_CENTER, vertical = s.text_align & TA_BASELINE;
    const double along = horizontal == TA_CENTER ? -width / 2.0 : horizontal == TA_RIGHT ? -width : 0;
    // Distance from the reference point down to the baseline. With an ascent of 15 and a descent
    // of 4, top alignment moves down 15 and bottom alignment moves up 4.
    const double down = vertical == TA_BASELINE ? 0 : vertical == TA_BOTTOM ? -run.descent : run.ascent;
    const double bx = rx + ux * along + vx * down, by = ry + uy * along + vy * down;  // baseline start
    if (update_cp) {
        const LONG moved = horizontal == TA_RIGHT ? -width : width;
        // The position moves along the turned baseline: a left-aligned run 40 wide at 90 degrees
        // takes 40 off y. Both changes use the `moved` distance already worked out, and the
        // drawing below uses bx and by, so it is not affected.
        s.position.x += static_cast<LONG>(std::lround(ux * moved));
        s.position.y += static_cast<LONG>(std::lround(uy * moved));
    }

    // The clip: the DC's, the bitmap, and the rectangle with ETO_CLIPPED.
    Rects clip{RECT{0, 0, target.width, target.height}};
    if (s.has_clip) clip = CombineRects(clip, s.clip, RGN_AND);
    RECT device_rect{};
    if (rect != nullptr) device_rect = RECT{rect->left + ox, rect->top + oy, rect->right + ox, rect->bottom + oy};
    if (rect != nullptr && (options & ETO_CLIPPED)) clip = CombineRects(clip, Rects{device_rect}, RGN_AND);
    // COLORREF keeps red in its low byte, while the bitmap's pixels are handled with red in the
    // high one, hence the swap.
    const uint32_t text_rgb = [&] {
        const COLORREF c = ResolveColor(*object, s.text_color);
        return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
    }();
    const COLORREF background = ResolveColor(*object, s.bk_color);
    if (rect != nullptr && (options & ETO_OPAQUE)) {
        // FillPolygonColor is given only the DC, so the combined clip is lent through the DC's
        // state and put back afterwards. Leaving it there would keep narrowing the caller's clip.
        const bool had = s.has_clip;
        Rects saved = s.clip;
        s.has_clip = true;
        s.clip = clip;
        FillPolygonColor(dc, {{device_rect.left, device_rect.top}, {device_rect.right, device_rect.top},
                              {device_rect.right, device_rect.bottom}, {device_rect.left, device_rect.bottom}},
                         background);
        s.has_clip = had;
        s.clip = saved;
    }
    if (s.bk_mode == OPAQUE && width > 0) {
        // The text cell, turned with the text.
        auto corner = [&](double a, double d) {
            return POINT{static_cast<LONG>(std::lround(bx + ux * a + vx * d)),
                         static_cast<LONG>(std::lround(by + uy * a + vy * d))};
        };
        const bool had = s.has_clip;
        Rects saved = s.clip;
        s.has_clip = true;
        s.clip = clip;
        FillPolygonColor(dc, {corner(0, -run.ascent), corner(width, -run.ascent), corner(width, run.descent),
                              corner(0, run.descent)},
                         background);
        s.has_clip = had;
        s.clip = saved;
    }
    // Takes device coordinates. RectsContain has to come before Blend, which does no bounds check
    // of its own.
    auto put = [&](LONG px, LONG py, int alpha) {
        if (alpha > 0 && RectsContain(clip, px, py)) Blend(&target, px, py, text_rgb, alpha);
    };
    if (run.face == nullptr) {  // boxes standing for the characters
        double pen = 0;
        for (size_t i = 0; i < view.size(); ++i) {
            // Spaces stay empty. Other characters fill the lower half of the ascent with a pixel
            // left free on each side: an advance of 8 covers columns 1 to 6.
            if (view[i] != u' ')
                for (int d = -run.ascent / 2; d < 0; ++d)
                    for (int a = 1; a < advances[i] - 1; ++a)
                        put(static_cast<LONG>(std::lround(bx + ux * (pen + a) + vx * d)),
                            static_cast<LONG>(std::lround(by + uy * (pen + a) + vy * d)), 255);
            pen += advances[i];
        }
        return TRUE;
    }
    // FreeType works with y up: the turn and the slant in its terms.
    const double shear = run.synthetic_italic ? kSyntheticSlant : 0;
    const double c = std::cos(run.angle), sn = std::sin(run.angle);
    FT_Matrix matrix;
    // The slant is applied first and the turn second, in 16.16 fixed point where 0x10000 is 1.
    // With no turn, a synthetic italic leaves only xy changed, at about 0.268, so points shift
    // right in proportion to their height.
    matrix.xx = static_cast<FT_Fixed>(c * 0x10000);
    matrix.xy = static_cast<FT_Fixed>((c * shear - sn) * 0x10000);
    matrix.yx = static_cast<FT_Fixed>(sn * 0x10000);
    matrix.yy = static_cast<FT_Fixed>((sn * shear + c) * 0x10000);
    // Only unturned, unslanted text uses the glyph cache, since DrawnKey does not record a matrix.
    // Other glyphs are rendered afresh each time.
    const bool upright = matrix.xx == 0x10000 && matrix.xy == 0 && matrix.yx == 0 && matrix.yy == 0x10000;
    // Reused by every turned or slanted glyph: `g` then refers to it, and the next Render
    // overwrites it.
    Drawn turned;
    double pen = 0;
    for (size_t i = 0; i < view.size(); ++i) {
        const double gx = bx + ux * pen, gy = by + uy * pen;
        // The whole pixel places the bitmap and the fraction goes to FreeType. At gx = 12.25 the
        // glyph is shifted 16/64 and placed from column 12; at gy = 30.5 the shift is -32/64,
        // negative because FreeType counts y upward.
        FT_Vector delta{static_cast<FT_Pos>(std::lround((gx - std::floor(gx)) * 64)),
                        static_cast<FT_Pos>(std::lround(-(gy - std::floor(gy)) * 64))};
        const Drawn& g = upright ? DrawnGlyph(run, view[i], delta) : Render(run, view[i], &matrix, delta, &turned);
        // A character that did not load draws nothing, but the pen still moves on, so those after
        // it keep their places.
        if (g.loaded) {
            const LONG left = static_cast<LONG>(std::floor(gx)) + g.left;
            const LONG top = static_cast<LONG>(std::floor(gy)) - g.top;
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col)
                    put(left + col, top + row, g.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width) + col]);
        }
        pen += advances[i];
    }
    // The face is shared, so the last glyph's turn must not stay on it.
    FT_Set_Transform(run.face, nullptr, nullptr);
    // Underline and strike-out as bands along the baseline.
    const int thickness = std::max(1, run.em / 14);
    for (const auto& [on, offset] : {std::pair<bool, double>{font.lfUnderline != 0, run.descent / 2.0},
                                     std::pair<bool, double>{font.lfStrikeOut != 0, -run.ascent / 3.0}}) {
        if (!on) continue;
        // Steps along the whole run, spaces included, and down through the thickness, so the bands
        // turn with the text. An em of 28 gives bands 2 pixels thick, and any em below 28 gives 1.
        for (LONG a = 0; a < width; ++a)
            for (int t = 0; t < thickness; ++t)
                put(static_cast<LONG>(std::lround(bx + ux * a + vx * (offset + t))),
                    static_cast<LONG>(std::lround(by + uy * a + vy * (offset + t))), 255);
    }
    return TRUE;
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    // Checked before the cast, which would turn -1 into 4294967295.
    if (count < 0) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

}  // extern "C"

namespace kelv::platform {

// Fills the root's Fonts folder from the host's preferred fonts. It can be run again: files
// already present are kept, and only missing ones are copied.
bool InstallFreeFonts() {
    const std::optional<std::string> folder = HostPath(u"C:\\Windows\\Fonts");
    if (!folder) return false;
    std::error_code ec;
    // The machine's fonts: written by the root's owner alone, whatever the umask.
    if (std::filesystem::create_directories(*folder, ec))
        std::filesystem::permissions(*folder, std::filesystem::perms(0755), ec);
    for (const gfx::FileRow& row : gfx::kFiles)
        for (const char* name : row.files) {
            const std::filesystem::path to = std::filesystem::path(*folder) / name;
            if (std::filesystem::exists(to, ec)) continue;
            // A failed copy is passed over, so a host lacking some styles still provides the rest.
            std::filesystem::copy_file(std::filesystem::path(gfx::kHostFolders[0]) / name, to, ec);
        }
    // The result depends only on the regular sans face being in place, whether copied now or there
    // before. Other files may be missing even when this is true.
    return std::filesystem::is_regular_file(std::filesystem::path(*folder) / gfx::kFiles[0].files[0], ec);
}

}  // namespace kelv::platform
