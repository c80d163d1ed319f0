// Font enumeration of the GDI stand-in: the TrueType and OpenType faces installed in the
// root's C:\Windows\Fonts folder, read with FreeType into the records a display DC
// hands to EnumFontFamilies callbacks. Hard parts: font files are outside input (a file
// FreeType refuses is skipped, names are read within their lengths and cut to the
// record's fields), and callbacks may enumerate again from inside a callback, so the
// catalogue is a snapshot that no lock guards while callbacks run: an enumeration from
// inside a callback answers from the snapshot of the enumeration that called it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "font_files.h"
#include "win/gdi.h"
#include "win/kernel.h"

using kelv::platform::gfx::EnumeratedFace;

namespace {

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
// Metrics are given for a face whose em square is this many pixels.
constexpr double kEmPixels = 16.0;
constexpr LONG kDisplayDpi = 96;
constexpr FT_UShort kLanguageUsEnglish = 0x0409;

// Character sets by the code-page bits of a face's OS/2 table, in enumeration order,
// with the script name each record carries.
struct CharsetRow {
    int bit;  // bit of ulCodePageRange1
    BYTE charset;
    const char16_t* script;
};
constexpr CharsetRow kCharsets[] = {
    {0, ANSI_CHARSET, u"Western"},          {1, EASTEUROPE_CHARSET, u"Central European"},
    {2, RUSSIAN_CHARSET, u"Cyrillic"},      {3, GREEK_CHARSET, u"Greek"},
    {4, TURKISH_CHARSET, u"Turkish"},       {5, HEBREW_CHARSET, u"Hebrew"},
    {6, ARABIC_CHARSET, u"Arabic"},         {7, BALTIC_CHARSET, u"Baltic"},
    {8, VIETNAMESE_CHARSET, u"Vietnamese"}, {16, THAI_CHARSET, u"Thai"},
    {17, SHIFTJIS_CHARSET, u"Japanese"},    {18, GB2312_CHARSET, u"CHINESE_GB2312"},
    {19, HANGEUL_CHARSET, u"Hangul"},       {20, CHINESEBIG5_CHARSET, u"CHINESE_BIG5"},
    {21, JOHAB_CHARSET, u"Johab"},          {31, SYMBOL_CHARSET, u"Symbol"},
};
static_assert(std::size(kCharsets) == kelv::platform::gfx::kCharsetRows);
constexpr size_t kWesternRow = 0;
constexpr size_t kSymbolRow = sizeof(kCharsets) / sizeof(kCharsets[0]) - 1;

using FileFaces = std::shared_ptr<const std::vector<kelv::platform::gfx::FontFace>>;

struct Catalogue {
    std::vector<FileFaces> files;       // the faces of each file it was made of, to tell a change
    std::vector<EnumeratedFace> faces;  // by family, regular faces first
};

std::u16string FromUtf16Be(const FT_Byte* bytes, FT_UInt length) {
    std::u16string out;
    for (FT_UInt i = 0; i + 1 < length; i += 2)
        out.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
    return out;
}

// The family, style and full names of the face's name table, each taken in one pass:
// Windows (UTF-16) in US English first, then any Windows language, then Unicode, then a
// Macintosh Roman name read as Latin-1.
struct SfntNames {
    std::u16string family, style, full;
};
SfntNames ReadSfntNames(FT_Face face) {
    constexpr FT_UShort kIds[] = {TT_NAME_ID_FONT_FAMILY, TT_NAME_ID_FONT_SUBFAMILY, TT_NAME_ID_FULL_NAME};
    std::u16string best[std::size(kIds)];
    int best_rank[std::size(kIds)] = {};
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.string_len == 0) continue;
        const size_t k = static_cast<size_t>(std::find(std::begin(kIds), std::end(kIds), name.name_id) - kIds);
        if (k == std::size(kIds)) continue;
        int rank = 0;
        if (name.platform_id == TT_PLATFORM_MICROSOFT &&
            (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4))
            rank = name.language_id == kLanguageUsEnglish ? 4 : 3;
        else if (name.platform_id == TT_PLATFORM_APPLE_UNICODE)
            rank = 2;
        else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN &&
                 name.language_id == TT_MAC_LANGID_ENGLISH)
            rank = 1;
        if (rank <= best_rank[k]) continue;
        best_rank[k] = rank;
        best[k] = rank > 1 ? FromUtf16Be(name.string, name.string_len)
                           : std::u16string(name.string, name.string + name.string_len);
    }
    for (std::u16string& text : best) text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
    return SfntNames{std::move(best[0]), std::move(best[1]), std::move(best[2])};
}

// Copies text into a fixed field, cut to leave room for the terminator.
template <size_t N>
void PutText(WCHAR (&field)[N], const std::u16string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, field);
    std::fill(field + n, field + N, u'\0');
}

LONG Scale(double font_units, double units_per_em) {
    return static_cast<LONG>(std::lround(font_units * kEmPixels / units_per_em));
}

BYTE FamilyBits(const TT_OS2* os2, bool fixed_pitch) {
    if (fixed_pitch) return FF_MODERN;
    if (!os2) return FF_DONTCARE;
    const FT_Byte kind = os2->panose[0];
    const FT_Byte serif = os2->panose[1];
    if (kind == 2) return serif >= 11 && serif <= 13 ? FF_SWISS : FF_ROMAN;  // Latin text
    if (kind == 3) return FF_SCRIPT;
    if (kind == 4 || kind == 5) return FF_DECORATIVE;
    return FF_DONTCARE;
}

bool HasSymbolCmap(FT_Face face) {
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) return true;
    return false;
}

}  // namespace

// Reads one face; false when it is no scalable sfnt face.
bool kelv::platform::gfx::ReadEnumeratedFace(FT_Face face, EnumeratedFace* out) {
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (os2 && os2->version == 0xFFFF) os2 = nullptr;  // no OS/2 table
    const char* format = FT_Get_Font_Format(face);
    const bool truetype_outlines = format && std::string(format) == "TrueType";
    const bool fixed_pitch = FT_IS_FIXED_WIDTH(face);

    SfntNames names = ReadSfntNames(face);
    std::u16string family = std::move(names.family);
    std::u16string style = std::move(names.style);
    std::u16string full = std::move(names.full);
    if (family.empty() && face->family_name) family = kelv::platform::ToUtf16(face->family_name);
    if (style.empty() && face->style_name) style = kelv::platform::ToUtf16(face->style_name);
    if (family.empty()) return false;
    if (full.empty()) full = style.empty() || style == u"Regular" ? family : family + u" " + style;

    const double em = face->units_per_EM;
    const double ascent = os2 ? os2->usWinAscent : (hhea ? hhea->Ascender : face->ascender);
    const double descent = os2 ? os2->usWinDescent : (hhea ? -hhea->Descender : -face->descender);
    const bool italic =
        os2 ? (os2->fsSelection & 0x01) != 0 : (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    LONG weight = os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000 ? os2->usWeightClass
                  : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0              ? FW_BOLD
                                                                               : FW_NORMAL;
    const BYTE family_bits = FamilyBits(os2, fixed_pitch);

    NEWTEXTMETRICW& tm = out->metrics.ntmTm;
    tm.tmAscent = Scale(ascent, em);
    tm.tmDescent = Scale(descent, em);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(kEmPixels));
    tm.tmExternalLeading = hhea && hhea->Line_Gap > 0 ? Scale(hhea->Line_Gap, em) : 0;
    tm.tmAveCharWidth =
        Scale(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width / 2.0, em);
    tm.tmMaxCharWidth = Scale(face->max_advance_width, em);
    tm.tmWeight = weight;
    tm.tmDigitizedAspectX = kDisplayDpi;
    tm.tmDigitizedAspectY = kDisplayDpi;
    tm.tmFirstChar = os2 ? os2->usFirstCharIndex : 0x20;
    tm.tmLastChar = os2 ? os2->usLastCharIndex : 0xFFFD;
    tm.tmDefaultChar = os2 && os2->version >= 2 ? os2->usDefaultChar : 0;
    tm.tmBreakChar = os2 && os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar : 0x20;
    tm.tmItalic = italic ? 1 : 0;
    tm.tmPitchAndFamily = static_cast<BYTE>((fixed_pitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                            (truetype_outlines ? TMPF_TRUETYPE : 0) | family_bits);
    tm.ntmFlags = (italic ? NTM_ITALIC : 0) | (weight >= FW_BOLD ? NTM_BOLD : 0) |
                  (!italic && weight < FW_BOLD ? NTM_REGULAR : 0) | (truetype_outlines ? 0 : NTM_PS_OPENTYPE);
    tm.ntmSizeEM = face->units_per_EM;
    tm.ntmCellHeight = static_cast<UINT>(ascent + descent);
    tm.ntmAvgWidth = os2 && os2->xAvgCharWidth > 0 ? static_cast<UINT>(os2->xAvgCharWidth) : 0;
    if (os2) {
        out->metrics.ntmFontSig = FONTSIGNATURE{
            {static_cast<DWORD>(os2->ulUnicodeRange1), static_cast<DWORD>(os2->ulUnicodeRange2),
             static_cast<DWORD>(os2->ulUnicodeRange3), static_cast<DWORD>(os2->ulUnicodeRange4)},
            {static_cast<DWORD>(os2->ulCodePageRange1), static_cast<DWORD>(os2->ulCodePageRange2)}};
    }

    LOGFONTW& lf = out->names.elfLogFont;
    lf.lfHeight = tm.tmHeight;
    lf.lfWidth = tm.tmAveCharWidth;
    lf.lfWeight = weight;
    lf.lfItalic = tm.tmItalic;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = static_cast<BYTE>((fixed_pitch ? FIXED_PITCH : VARIABLE_PITCH) | family_bits);
    PutText(lf.lfFaceName, family);
    PutText(out->names.elfFullName, full);
    PutText(out->names.elfStyle, style);
    out->family.assign(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    // TrueType outlines are TrueType fonts; OpenType faces with PostScript outlines are
    // told apart by NTM_PS_OPENTYPE alone.
    out->font_type = truetype_outlines ? TRUETYPE_FONTTYPE : 0;

    const DWORD pages = os2 && os2->version >= 1 ? static_cast<DWORD>(os2->ulCodePageRange1) : 0;
    for (size_t row = 0; row < sizeof(kCharsets) / sizeof(kCharsets[0]); ++row)
        if (pages & (1u << kCharsets[row].bit)) out->charsets.push_back(row);
    if (out->charsets.empty()) out->charsets.push_back(HasSymbolCmap(face) ? kSymbolRow : kWesternRow);
    return true;
}

namespace {

bool IsFontFile(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string ext = kelv::platform::FoldCase(name.substr(dot));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

bool FamilyLess(const EnumeratedFace& a, const EnumeratedFace& b) {
    const std::u16string fa = kelv::platform::FoldCase(a.family);
    const std::u16string fb = kelv::platform::FoldCase(b.family);
    if (fa != fb) return fa < fb;
    // Within a family the regular face first, then by weight and slant.
    const auto key = [](const EnumeratedFace& f) {
        return std::make_pair(
            std::abs(f.metrics.ntmTm.tmWeight - FW_NORMAL) + (f.metrics.ntmTm.tmItalic ? 1000 : 0),
            f.metrics.ntmTm.tmWeight);
    };
    return key(a) < key(b);
}

// The fonts the enumeration lists: font files of the folder itself, not links.
std::vector<FileFaces> EnumeratedFiles() {
    std::vector<FileFaces> files;
    for (const kelv::platform::gfx::FontFile& file : kelv::platform::gfx::ListFontFolder())
        if (!file.link && IsFontFile(file.path.substr(file.path.rfind('/') + 1))) files.push_back(file.faces);
    return files;
}

std::shared_ptr<const Catalogue> BuildCatalogue(std::vector<FileFaces> files) {
    auto catalogue = std::make_shared<Catalogue>();
    for (const FileFaces& faces : files)
        for (const kelv::platform::gfx::FontFace& face : *faces)
            if (face.enumerated) catalogue->faces.push_back(*face.enumerated);
    std::stable_sort(catalogue->faces.begin(), catalogue->faces.end(), FamilyLess);
    catalogue->files = std::move(files);
    return catalogue;
}

// The installed faces; made again only when the folder's files changed.
std::shared_ptr<const Catalogue> InstalledFaces() {
    static std::mutex lock;
    static std::shared_ptr<const Catalogue> cached;
    std::vector<FileFaces> files = EnumeratedFiles();
    std::lock_guard guard(lock);
    if (!cached || cached->files != files) cached = BuildCatalogue(std::move(files));
    return cached;
}

// The snapshot of the enumeration whose callback runs on this thread, if any.
thread_local const std::shared_ptr<const Catalogue>* t_enumerating = nullptr;

bool IsDc(HDC dc) {
    const DWORD type = dc ? GetObjectType(reinterpret_cast<HGDIOBJ>(dc)) : 0;
    return type == OBJ_DC || type == OBJ_MEMDC;
}

bool SameFamily(const std::u16string& a, const std::u16string& b) {
    return kelv::platform::FoldCase(a) == kelv::platform::FoldCase(b);
}

// Calls back for the chosen faces. `face_name` empty: the first face of each family;
// `charset` DEFAULT_CHARSET: every character set of a face, else only that one;
// `first_charset_only`: one record per face in its first character set.
int Enumerate(const std::u16string& face_name, BYTE charset, bool first_charset_only, FONTENUMPROCW callback,
              LPARAM data) {
    const std::shared_ptr<const Catalogue> catalogue =
        t_enumerating != nullptr ? *t_enumerating : InstalledFaces();
    const std::shared_ptr<const Catalogue>* const outer = t_enumerating;
    t_enumerating = &catalogue;
    struct Restore {
        const std::shared_ptr<const Catalogue>* outer;
        ~Restore() { t_enumerating = outer; }
    } restore{outer};
    int result = 1;
    const std::u16string* last_family = nullptr;
    for (const EnumeratedFace& face : catalogue->faces) {
        if (face_name.empty()) {
            if (last_family && SameFamily(*last_family, face.family)) continue;
        } else if (!SameFamily(face_name, face.family)) {
            continue;
        }
        last_family = &face.family;
        for (size_t row : face.charsets) {
            if (charset != DEFAULT_CHARSET && kCharsets[row].charset != charset) continue;
            ENUMLOGFONTEXW names = face.names;
            NEWTEXTMETRICEXW metrics = face.metrics;
            names.elfLogFont.lfCharSet = kCharsets[row].charset;
            metrics.ntmTm.tmCharSet = kCharsets[row].charset;
            PutText(names.elfScript, kCharsets[row].script);
            result = callback(reinterpret_cast<const LOGFONTW*>(&names),
                              reinterpret_cast<const TEXTMETRICW*>(&metrics), face.font_type, data);
            if (result == 0) return 0;
            if (first_charset_only) break;
        }
    }
    return result;
}

std::u16string BoundedName(const WCHAR* text, size_t limit) {
    if (!text) return {};
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return std::u16string(text, n);
}

}  // namespace

extern "C" {

int WINAPI EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM data) {
    if (!IsDc(dc)) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (!callback) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    try {
        return Enumerate(BoundedName(family, LF_FACESIZE), DEFAULT_CHARSET, true, callback, data);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

int WINAPI EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data, DWORD flags) {
    if (!IsDc(dc)) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (!font || !callback || flags != 0) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    try {
        return Enumerate(BoundedName(font->lfFaceName, LF_FACESIZE), font->lfCharSet, false, callback, data);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

}  // extern "C"
