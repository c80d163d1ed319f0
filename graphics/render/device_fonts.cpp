// Device fonts: the table of the printer's resident fonts built from the model's
// device-font records, the default font that DEVINFO reports, the glyph set of codes
// 0-255 shared by every physical device, the Shift-JIS glyph set from the resource
// module, and the code-map lookup of a device font.
// Every read inside a metrics block is bounded by the block.
#include "graphics/device_fonts.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "settings/storage/font_substitution.h"
#include "settings/items/item_access.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "win/resources.h"

namespace kelv::graphics {
namespace {

// Decodes each metrics block into a DeviceFont with a ready-made IFIMETRICS block and hangs the
// finished table on the Pdev. BuildDeviceFontTable collects the records, splits them into reported
// and held-back fonts, decodes them, and swaps the table in only when all have succeeded. Each
// font's code map points into that font's own metrics bytes, where MapCharCodeToGlyph searches it
// later. The glyph sets live apart in one shared state under a critical section:
// CreateSharedGlyphSet has to succeed before GetShiftJisGlyphSet can answer, and
// DestroySharedGlyphSet ends the life of the pointers handed out.
constexpr uint16_t kDeviceFontKind = 11;
// Fixed field positions count from byte 0 of a block, while offsets stored in those fields count
// from byte 6: a stored offset of 94 names byte 100.
constexpr uint32_t kMetricsBase = 6;

constexpr WORD kGlyphSetResourceType = 260;
constexpr WORD kShiftJisGlyphSetId = 6;

// The lock exists only while lock_made is true and guards the filling and clearing of both glyph
// sets. The sets belong to this state; callers receive bare pointers and must not free them.
struct GlyphSetState {
    CRITICAL_SECTION lock;
    bool lock_made = false;
    FD_GLYPHSET* shared = nullptr;
    std::vector<uint8_t> shift_jis;  // the FD_GLYPHSET read from the resource module; empty until asked
};

// A function-local static gives one instance, constructed on first use, with no dependence on
// static initialization order.
GlyphSetState& Glyphs() {
    static GlyphSetState state;
    return state;
}

// Little-endian reads inside a block; outside it they give 0.
uint32_t Read(const uint8_t* base, uint32_t length, uint32_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t at = offset + static_cast<uint32_t>(i);
        // A length of 0 means the size is unknown and turns the bound off, so a caller that knows
        // its size must not pass 0. A value straddling the end gives 0 as a whole, not its leading
        // bytes.
        if (length != 0 && at >= length) return 0;
        v |= static_cast<uint32_t>(base[at]) << (8 * i);
    }
    return v;
}

// Little-endian reads inside a whole block, an empty one included: outside it they give 0.
uint32_t ReadBlock(const std::vector<uint8_t>& block, uint64_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t at = offset + static_cast<uint64_t>(i);
        if (at >= block.size()) return 0;
        v |= static_cast<uint32_t>(block[static_cast<size_t>(at)]) << (8 * i);
    }
    return v;
}

// Stops at the NUL or at the end of the block, whichever comes first; an offset past the end gives
// an empty string.
std::string AnsiAt(const std::vector<uint8_t>& block, uint32_t offset) {
    std::string text;
    for (uint32_t i = offset; i < block.size() && block[i] != 0; ++i) text.push_back(static_cast<char>(block[i]));
    return text;
}

std::u16string Wide(const std::string& text, size_t max) {
    std::u16string out(text.size() + 1, u'\0');
    // MultiByteToWideChar fails on a length of 0, so empty text skips the call; a failed
    // conversion also ends as an empty string. The cut to max comes afterwards and counts UTF-16
    // units, not ANSI bytes.
    const int n = text.empty() ? 0
                               : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                                     out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    if (out.size() > max) out.resize(max);
    return out;
}

// These are the Windows charset values for Shift-JIS, Hangul, GB2312 and Big5; the others are
// treated as single-byte.
bool IsDoubleByteCharset(BYTE charset) {
    return charset == 0x80 || charset == 0x81 || charset == 0x86 || charset == 0x88;
}

}  // namespace

// Builds one device font from its metrics block.
bool BuildDeviceFont(const std::vector<uint8_t>& block, DeviceFont* font) {
    // The font must arrive freshly initialized, because kerning pairs are appended to whatever it
    // holds. A short block is no failure: fields beyond its end read as 0 and the result is still
    // true.
    const auto length = static_cast<uint32_t>(block.size());
    auto u8 = [&](uint64_t at) { return static_cast<uint8_t>(ReadBlock(block, at, 1)); };
    auto i16 = [&](uint64_t at) { return static_cast<int16_t>(ReadBlock(block, at, 2)); };
    auto u32 = [&](uint64_t at) { return ReadBlock(block, at, 4); };
    font->version = 0x10000;
    font->metrics = block;
    const uint32_t id_offset = u32(79);
    // The id is stored as hexadecimal text, so "1A" gives 26; text that does not start with a hex
    // number gives 0.
    font->font_id = static_cast<uint32_t>(std::strtoul(AnsiAt(block, kMetricsBase + id_offset).c_str(), nullptr, 16));
    const uint32_t etm = u32(59);
    for (uint32_t i = 0; i < sizeof font->etm; ++i) font->etm[i] = etm != 0 ? u8(kMetricsBase + etm + i) : 0;
    const BYTE charset = u8(25);
    const BYTE pitch = u8(30);
    const uint8_t first = u8(35), last = u8(36);
    const int16_t max_width = i16(33);
    const uint32_t widths = u32(63);
    if (widths != 0) {
        // Byte 37 holds the default character as a distance from first, so it indexes the width
        // table directly. Its width fills the whole array before the loop overwrites first to
        // last, and codes outside that range therefore measure like the default character.
        const int16_t fallback = i16(kMetricsBase + widths + 2u * u8(37));
        for (auto& w : font->widths) w = static_cast<WORD>(fallback < 0 ? 0 : fallback);
        // The counter is wider than a byte so that the loop can end when last is 255. A first
        // above last copies nothing.
        for (uint32_t c = first; c <= last; ++c) {
            const int16_t w = i16(kMetricsBase + widths + 2 * (c - first));
            font->widths[c] = static_cast<WORD>(w < 0 ? 0 : w);
        }
    } else {
        // With no width table a single width serves all codes. In a double-byte charset the
        // maximum belongs to a full-width character, so these single-byte codes get half: 1000
        // becomes 500.
        const int16_t w = IsDoubleByteCharset(charset) ? static_cast<int16_t>(max_width / 2) : max_width;
        for (auto& entry : font->widths) entry = static_cast<WORD>(w < 0 ? 0 : w);
    }
    const uint32_t face_offset = u32(45);
    const std::string face = AnsiAt(block, kMetricsBase + face_offset);
    // The family name starts right after the NUL that ends the face name.
    const std::string family = AnsiAt(block, kMetricsBase + face_offset + static_cast<uint32_t>(face.size()) + 1);
    font->face_name = Wide(face, 32);
    font->family_name = Wide(family, 32);
    IFIMETRICS& ifi = font->ifi;
    ifi = IFIMETRICS{};
    const bool fixed = (pitch & 0x0F) == 0;
    ifi.jWinCharSet = charset;
    // The block marks fixed pitch with a low nibble of 0, whereas Windows uses 1 for fixed and 2
    // for variable: 0x30 becomes 0x31, and 0x31 becomes 0x32.
    ifi.jWinPitchAndFamily = static_cast<BYTE>((pitch & 0xF0) | (fixed ? 1 : 2));
    const WORD weight = static_cast<WORD>(i16(23));
    // Reading the weight as unsigned sends negative values over 1000 too, so they also fall back
    // to 400.
    ifi.usWinWeight = weight == 0 || weight > 1000 ? 400 : weight;
    ifi.flInfo = 0x82010;
    if (fixed) {
        ifi.flInfo |= 0x401000;
        // Double-byte fixed fonts trade bit 0x1000 for 0x10000000, giving 0x10482010 instead of
        // 0x483010. QueryDeviceFontData tests both bits: the first makes it report one constant
        // advance, the second selects its double-byte handling.
        if (IsDoubleByteCharset(charset)) ifi.flInfo = (ifi.flInfo & ~0x1000u) | 0x10400000u;
    }
    ifi.fsSelection = static_cast<USHORT>((u8(21) ? 0x2 : 0) | (u8(22) ? 0x10 : 0));
    ifi.fsType = 2;
    ifi.fwdUnitsPerEm = 1000;
    const int16_t ascent = i16(14), internal = i16(16), external = i16(18);
    ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = ascent;
    // The cell is the 1000-unit em plus the internal leading, and the descent is what the ascent
    // leaves of it. Ascent 900 with internal 150 gives 250, stored positive for Win and as -250
    // for Mac and Typo.
    const auto descent = static_cast<FWORD>(1000 + internal - ascent);
    ifi.fwdWinDescender = descent;
    ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(-descent);
    ifi.fwdMacLineGap = ifi.fwdTypoLineGap = static_cast<FWORD>(external - internal > 0 ? external - internal : 0);
    int16_t average = i16(31);
    // A missing average is computed from the widths, rounded to nearest: 500 and 501 sum to 1001,
    // and (1001 + 1) / 2 gives 501. The range test also keeps n from being 0.
    if (average == 0 && first <= last) {
        long sum = 0;
        for (uint32_t c = first; c <= last; ++c) sum += font->widths[c];
        const long n = last - first + 1;
        average = static_cast<int16_t>((sum + n / 2) / n);
    }
    ifi.fwdAveCharWidth = average;
    ifi.fwdMaxCharInc = max_width > average ? max_width : average;
    ifi.chFirstChar = first;
    ifi.chLastChar = last;
    // The block stores both characters relative to first: first 32 with a distance of 14 gives
    // code 46.
    ifi.chDefaultChar = static_cast<BYTE>(first + u8(37));
    ifi.chBreakChar = static_cast<BYTE>(first + u8(38));
    if (charset == 0x80) {
        ifi.chDefaultChar = 0xA5;
        ifi.chBreakChar = 0x20;
    }
    ifi.ptlBaseline = POINTL{1, 0};
    ifi.ptlAspect = POINTL{i16(12), i16(10)};
    ifi.ptlCaret = POINTL{0, 1};
    // The box has y pointing up, so its bottom is negative; the extents query in
    // QueryDeviceFontData relies on that sign.
    ifi.rclFontBox = RECTL{0, ascent, ifi.fwdMaxCharInc, -descent};
    std::memcpy(ifi.achVendId, "Unkn", 4);
    const uint32_t kern = u32(71);
    if (kern != 0) {
        const uint16_t count = static_cast<uint16_t>(ReadBlock(block, uint64_t{kMetricsBase} + kern, 2));
        for (uint16_t i = 0; i < count; ++i) {
            // Entries follow the 2-byte count, four bytes each: two ANSI characters and a signed
            // amount. Entries beyond the end of the block read as zeros.
            const uint32_t at = kMetricsBase + kern + 2 + 4u * i;
            const char pair[2] = {static_cast<char>(u8(at)), static_cast<char>(u8(at + 1))};
            WCHAR wide[2] = {};
            MultiByteToWideChar(CP_ACP, 0, pair, 2, wide, 2);
            font->kerning.push_back(FD_KERNINGPAIR{wide[0], wide[1], i16(at + 2)});
        }
        // The engine finds the end of the list by an all-zero pair, so one is added that
        // cKerningPairs does not count.
        font->kerning.push_back(FD_KERNINGPAIR{});
        ifi.cKerningPairs = count;
    }
    // The names and simulations follow the fixed part: face at 192, family after it, each
    // placed on a 4-byte boundary, then FONTSIM and the bold, italic and bold italic diffs.
    const size_t face_at = sizeof(IFIMETRICS);
    // Adding 5 covers the 2-byte terminator plus up to 3 bytes of rounding: five characters take
    // (10 + 5) & ~3 = 12 bytes, six take 16.
    const size_t family_at = face_at + ((font->face_name.size() * 2 + 5) & ~size_t{3});
    const size_t sim_at = family_at + ((font->family_name.size() * 2 + 5) & ~size_t{3});
    const size_t total = sim_at + sizeof(FONTSIM) + 3 * sizeof(FONTDIFF);
    ifi.cjThis = static_cast<ULONG>(total);
    ifi.dpwszFaceName = static_cast<PTRDIFF>(face_at);
    ifi.dpwszFamilyName = static_cast<PTRDIFF>(family_at);
    // Both names point at the terminator of the family name and so read as empty strings.
    ifi.dpwszStyleName = ifi.dpwszUniqueName = static_cast<PTRDIFF>(family_at + font->family_name.size() * 2);
    ifi.dpFontSim = static_cast<PTRDIFF>(sim_at);
    // Maps the weight onto the PANOSE scale: 400 gives 5 and 700 gives 8.
    ifi.panose.bWeight = static_cast<BYTE>(ifi.usWinWeight / 100 + 1);
    // The zero fill supplies the name terminators and the padding, since the copies below write
    // only the characters. ifi must be complete by now, as later changes to it would not reach
    // this block.
    font->ifi_block.assign(total, 0);
    std::memcpy(font->ifi_block.data(), &ifi, sizeof ifi);
    std::memcpy(font->ifi_block.data() + face_at, font->face_name.data(), font->face_name.size() * 2);
    std::memcpy(font->ifi_block.data() + family_at, font->family_name.data(), font->family_name.size() * 2);
    // These offsets count from the FONTSIM itself, not from the start of the IFIMETRICS.
    const FONTSIM sim{static_cast<PTRDIFF>(sizeof(FONTSIM)), static_cast<PTRDIFF>(sizeof(FONTSIM) + sizeof(FONTDIFF)),
                      static_cast<PTRDIFF>(sizeof(FONTSIM) + 2 * sizeof(FONTDIFF))};
    std::memcpy(font->ifi_block.data() + sim_at, &sim, sizeof sim);
    // k runs through bold, italic and bold italic, the order in which the FONTSIM offsets name
    // them. Bold adds 300 to the weight, so 400 becomes 700, and one unit to the widths; italic
    // tilts the caret to one across for three up.
    for (int k = 0; k < 3; ++k) {
        const bool bold = k != 1, italic = k != 0;
        FONTDIFF d{};
        d.bWeight = static_cast<BYTE>(ifi.panose.bWeight + (bold ? 1 : 0));
        d.usWinWeight = static_cast<USHORT>(ifi.usWinWeight + (bold ? 300 : 0));
        d.fsSelection = static_cast<FSHORT>(ifi.fsSelection | (bold ? 0x20 : 0) | (italic ? 0x1 : 0));
        d.fwdAveCharWidth = static_cast<FWORD>(ifi.fwdAveCharWidth + (bold ? 1 : 0));
        d.fwdMaxCharInc = static_cast<FWORD>(ifi.fwdMaxCharInc + (bold ? 1 : 0));
        d.ptlCaret = italic ? POINTL{1, 3} : ifi.ptlCaret;
        std::memcpy(font->ifi_block.data() + sim_at + sizeof(FONTSIM) + k * sizeof(FONTDIFF), &d, sizeof d);
    }
    // A block that ends before its metrics base has no code map.
    font->has_code_map = length > kMetricsBase && OpenFontCodeMap(font->metrics.data() + kMetricsBase, &font->code_map,
                                                                  length - kMetricsBase) == 0;
    return true;
}

std::vector<std::u16string> ListInstalledTrueTypeFaces() {
    std::vector<std::u16string> names;
    // GPTR zeroes the memory, so head is null and the walk below finds nothing if no device
    // context could be made.
    auto* list = static_cast<settings::TrueTypeFontList*>(GlobalAlloc(GPTR, sizeof(settings::TrueTypeFontList)));
    if (list == nullptr) return names;
    list->dc = CreateCompatibleDC(nullptr);
    list->succeeded = 1;
    if (list->dc != nullptr) {
        EnumFontFamiliesW(list->dc, nullptr, settings::EnumTrueTypeFamilies, reinterpret_cast<LPARAM>(list));
        DeleteDC(list->dc);
    }
    for (const settings::TrueTypeFontNode* node = list->head; node != nullptr; node = node->next)
        if (node->name != nullptr) names.emplace_back(node->name);
    // The names were copied into strings above, so the list and its nodes can go before the result
    // is returned.
    settings::FreeTrueTypeFontList(&list);
    return names;
}

// The base must lie six bytes inside a readable block, because the fixed fields are read from
// before it. Returns 0 on success and -1 for a null argument.
int OpenFontCodeMap(const uint8_t* base, FontCodeMap* c, uint32_t length) {
    if (base == nullptr || c == nullptr) return -1;
    *c = FontCodeMap{};
    c->base = base;
    c->length = length;
    // Offsets in the metrics block count from its base, six bytes in.
    const uint8_t* block = base - kMetricsBase;
    // An unknown length has to stay 0 here; adding the six bytes would turn it into a real bound
    // of 6.
    const uint32_t bound = length == 0 ? 0 : length + kMetricsBase;
    c->first = static_cast<uint8_t>(Read(block, bound, 35, 1));
    c->last = static_cast<uint8_t>(Read(block, bound, 36, 1));
    c->width_table = Read(block, bound, 63, 4) & 0xFFFF;
    c->extended = Read(block, bound, 83, 4) & 0xFFFF;
    if (c->extended != 0) {
        const uint32_t r = Read(base, length, c->extended + 6, 4) & 0xFFFF;
        const uint32_t s = Read(base, length, c->extended + 10, 4) & 0xFFFF;
        const uint32_t p = Read(base, length, c->extended + 14, 4) & 0xFFFF;
        // The three tables differ in shape: ranges and pairs open with a 2-byte count, while
        // segments have four bytes before theirs. A zero offset leaves the count at 0, so the
        // lookup passes over that table.
        if (r != 0) c->range_count = Read(base, length, r, 2), c->ranges = r + 2;
        if (s != 0) c->segment_count = Read(base, length, s + 4, 2), c->segments = s + 6;
        if (p != 0) c->pair_count = Read(base, length, p, 2), c->pairs = p + 2;
    }
    return 0;
}

// Gives the number stored for a code, which WidthOf uses as an advance width, or -1 when there is
// none. Codes from first to last are settled by the width table alone; others go through the
// pairs, then the ranges, then the segments.
int MapCharCodeToGlyph(const FontCodeMap* c, uint16_t code) {
    if (c == nullptr || c->base == nullptr) return -1;
    auto word = [&](uint32_t at) { return Read(c->base, c->length, at, 2); };
    if (code >= c->first && code <= c->last) {
        if (c->width_table == 0) return -1;
        return static_cast<int16_t>(word(c->width_table + 2u * (code - c->first)));
    }
    if (c->extended == 0) return -1;
    // Without this test a count of 0 would make high wrap to the largest 32-bit value. The halving
    // relies on pairs sorted by ascending code.
    if (c->pair_count > 0) {
        uint32_t low = 0, high = c->pair_count - 1;
        while (low < high) {
            const uint32_t middle = (low + high) / 2;
            const uint32_t at = c->pairs + 4 * middle;
            const uint32_t key = word(at);
            if (key == code) {
                const uint32_t v = word(at + 2);
                // A value with its top bit set is not an answer here; the break passes the code on
                // to the ranges.
                if ((v & 0x8000) == 0) return static_cast<int>(v);
                break;
            }
            if (key < code) low = middle + 1;
            else high = middle;
        }
    }
    for (uint32_t i = 0; i < c->range_count; ++i) {
        const uint32_t at = c->ranges + 6 * i;
        if (word(at) <= code && code <= word(at + 2)) {
            // A range is six bytes, low, high and one value shared by all its codes. The first
            // range that holds the code decides; a top bit set sends the search on to the
            // segments.
            const uint32_t v = word(at + 4);
            if ((v & 0x8000) == 0) return static_cast<int>(v);
            break;
        }
    }
    for (uint32_t i = 0; i < c->segment_count; ++i) {
        const uint32_t at = c->segments + 8 * i;
        const uint32_t low = word(at), high = word(at + 2);
        if (low <= code && code <= high) {
            // A segment is eight bytes, its last four the offset of a table with one 2-byte value
            // per code: low 0x8140 and code 0x8142 read at t + 4. These values return unsigned,
            // with no test of the top bit.
            const uint32_t t = Read(c->base, c->length, at + 4, 4);
            return static_cast<int>(word(t + (code - low) * 2));
        }
    }
    return -1;
}

// The count is cleared first, so a failed build reports no device fonts. A model without such
// records counts as success.
BOOL BuildDeviceFontTable(Pdev* pdev) {
    if (pdev == nullptr) return FALSE;
    pdev->device_font_count = 0;
    std::vector<std::unique_ptr<settings::ModelRecord, settings::ModelRecordDeleter>> records;
    // Record indexes start at 1, and the first lookup that fails ends the list. The deleter frees
    // the collected records on each return path.
    for (uint16_t i = 1;; ++i) {
        settings::ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, pdev->main_reader, pdev->linked_reader, kDeviceFontKind, i, &record) !=
            settings::kModelOk)
            break;
        records.emplace_back(record);
    }
    if (records.empty()) return TRUE;
    auto table = std::make_unique<DeviceFontTable>();
    std::vector<size_t> reported, others;
    const std::vector<std::u16string> true_type = ListInstalledTrueTypeFaces();
    std::string last_family;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto* font = dynamic_cast<const settings::ModelDeviceFont*>(records[i].get());
        // 87 bytes reach just past the last fixed field, four bytes at position 83. One record
        // that is too short or of another type fails the whole build.
        if (font == nullptr || font->font_data.size() < 87) return FALSE;
        const uint32_t face = ReadBlock(font->font_data, 45, 4);
        const std::string face_name = AnsiAt(font->font_data, kMetricsBase + face);
        const std::string family = AnsiAt(font->font_data, kMetricsBase + face + static_cast<uint32_t>(face_name.size()) + 1);
        // Only neighbouring records are compared, so a family is reported once per unbroken run.
        // The test of i keeps a first record with an empty family name from matching the initial
        // last_family.
        const bool same_family = i > 0 && family == last_family;
        // A device font named like an installed TrueType font is left to the TrueType font.
        const std::u16string device_name = font->name ? *font->name : u"";
        const bool shadowed = std::find(true_type.begin(), true_type.end(), device_name) != true_type.end();
        last_family = family;  // compared whole, however long
        (same_family || shadowed ? others : reported).push_back(i);
        table->records.push_back(static_cast<uint16_t>(i + 1));
        table->record_ids.push_back(records[i]->id);
    }
    // Reported fonts go in first, so the face numbers 1 to reported index them directly. If the
    // second of three records is held back, the fonts are stored in the order 1, 3, 2.
    for (const std::vector<size_t>* group : {&reported, &others}) {
        for (size_t i : *group) {
            const auto* record = static_cast<const settings::ModelDeviceFont*>(records[i].get());
            DeviceFont font{};
            if (!BuildDeviceFont(record->font_data, &font)) return FALSE;
            // Moving matters here: the code map points into the font's metrics, and a moved vector
            // keeps its buffer at the same address.
            table->fonts.push_back(std::move(font));
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const auto* record = static_cast<const settings::ModelDeviceFont*>(records[i].get());
        const auto& data = record->font_data;
        DeviceFontName name{};
        const std::u16string text = record->name ? *record->name : u"";
        // Names are cut at 32 characters; shorter ones are followed by the zeros name was
        // initialized with.
        std::memcpy(name.face, text.c_str(), std::min<size_t>(text.size(), 32) * sizeof(WCHAR));
        name.pitch_and_family = static_cast<BYTE>(ReadBlock(data, 30, 1));
        name.charset = static_cast<BYTE>(ReadBlock(data, 25, 1));
        name.weight = static_cast<WORD>(ReadBlock(data, 23, 2));
        name.italic = static_cast<BYTE>(ReadBlock(data, 20, 1));
        table->names.push_back(name);
    }
    table->reported = static_cast<DWORD>(reported.size());
    table->total = static_cast<DWORD>(records.size());
    // The old table goes only once the new one is complete, so the FALSE returns above leave
    // pdev->fonts as it was.
    FreeDeviceFontTable(pdev);
    pdev->fonts = table.release();
    pdev->device_font_count = pdev->fonts->reported;
    return TRUE;
}

void FreeDeviceFontTable(Pdev* pdev) {
    if (pdev == nullptr) return;
    delete pdev->fonts;
    // Clearing the pointer makes a second call harmless and lets the queries see that there is no
    // table.
    pdev->fonts = nullptr;
}

// Returns 1 after filling lfDefaultFont, or 0 with dev_info untouched when there is no table or no
// reported font carries the chosen id.
int FillDefaultDeviceFont(Pdev* pdev, DEVINFO* dev_info) {
    if (pdev == nullptr || pdev->fonts == nullptr || dev_info == nullptr) return 0;
    // The setting is cut to 16 bits, while font_id has 32, so a font whose id exceeds 0xFFFF
    // cannot be picked.
    const auto id = static_cast<uint16_t>(settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 384));
    const DeviceFontTable& t = *pdev->fonts;
    for (DWORD i = 0; i < t.reported && i < t.fonts.size() && i < t.names.size(); ++i) {
        if (t.fonts[i].font_id != id) continue;
        const DeviceFontName& name = t.names[i];
        LOGFONTW& lf = dev_info->lfDefaultFont;
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        // Copying 31 characters leaves the last one zero from the memset, which ends the name.
        std::memcpy(lf.lfFaceName, name.face, 31 * sizeof(WCHAR));
        const auto dpi = static_cast<int16_t>(settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 20));
        // Ten points in pixels: 600 dpi gives 6000 / 72 = 83, stored as -83. A negative lfHeight
        // asks for the character height rather than the cell height.
        lf.lfHeight = -(dpi * 10 / 72);
        lf.lfWidth = lf.lfEscapement = lf.lfOrientation = 0;
        lf.lfWeight = 400;
        lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
        lf.lfCharSet = name.charset;
        lf.lfPitchAndFamily = name.pitch_and_family;
        return 1;
    }
    return 0;
}

BOOL CreateSharedGlyphSet() {
    GlyphSetState& g = Glyphs();
    // This flag is tested before any lock exists, so the first call must not overlap with another
    // caller.
    if (!g.lock_made) {
        if (!InitializeCriticalSectionAndSpinCount(&g.lock, 4000)) return FALSE;
        g.lock_made = true;
    }
    EnterCriticalSection(&g.lock);
    // A failed computation leaves shared null, and the next call tries again.
    if (g.shared == nullptr) g.shared = EngComputeGlyphSet(0, 0, 256);
    const bool made = g.shared != nullptr;
    LeaveCriticalSection(&g.lock);
    return made ? TRUE : FALSE;
}

// No pointer from GetSharedGlyphSet or GetShiftJisGlyphSet may be used after this.
void DestroySharedGlyphSet() {
    GlyphSetState& g = Glyphs();
    if (!g.lock_made) return;
    EnterCriticalSection(&g.lock);
    g.shift_jis.clear();
    g.shift_jis.shrink_to_fit();
    EngFreeGlyphSet(g.shared);
    g.shared = nullptr;
    LeaveCriticalSection(&g.lock);
    // The section must be left before it is deleted; clearing the flag then lets
    // CreateSharedGlyphSet start over.
    DeleteCriticalSection(&g.lock);
    g.lock_made = false;
}

// Gives null before CreateSharedGlyphSet has succeeded and again after DestroySharedGlyphSet.
FD_GLYPHSET* GetSharedGlyphSet() {
    return Glyphs().shared;
}

// The resource holds a 16-byte header, eight bytes per run and four per glyph handle. It is
// rebuilt rather than cast, because a native WCRUN holds a pointer whose size depends on the
// build. On failure out is left empty.
bool ReadGlyphSetResource(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    out->clear();
    if (data == nullptr || size < 16) return false;
    std::vector<uint8_t> block(data, data + size);
    const uint32_t declared = ReadBlock(block, 0, 4), flags = ReadBlock(block, 4, 4);
    const uint32_t glyphs = ReadBlock(block, 8, 4), runs = ReadBlock(block, 12, 4);
    // The header's size may not pass the resource, and the runs and handles must lie inside it.
    if (declared > size || runs == 0 || runs > 0x10000 || glyphs == 0 || glyphs > 0x10000 ||
        16 + uint64_t{runs} * 8 + uint64_t{glyphs} * 4 > declared)
        return false;
    // Two runs and three glyphs take 16 + 16 + 12 = 44 bytes in the resource; in a 64-bit build a
    // WCRUN is 16 bytes, making 16 + 32 + 12 = 60.
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + size_t{runs} * sizeof(WCRUN);
    // The full size is set once, because the run pointers stored below lead into this same buffer;
    // growing or copying out later would leave them aimed at the old bytes.
    out->assign(head + size_t{glyphs} * sizeof(ULONG), 0);
    auto* set = reinterpret_cast<FD_GLYPHSET*>(out->data());
    auto* handles = reinterpret_cast<ULONG*>(out->data() + head);
    set->cjThis = static_cast<ULONG>(out->size());
    set->flAccel = flags;
    set->cGlyphsSupported = glyphs;
    set->cRuns = runs;
    // Runs name distinct characters in ascending order, and their counts add up to the glyphs.
    uint64_t taken = 0, next_low = 0;
    for (uint32_t i = 0; i < runs; ++i) {
        const uint32_t low = ReadBlock(block, 16 + uint64_t{i} * 8, 2);
        const uint32_t count = ReadBlock(block, 16 + uint64_t{i} * 8 + 2, 2);
        // A run at 0x20 with 0x5F characters makes next_low 0x7F, so a following run at 0x7E is
        // refused. The check against glyphs keeps each run's handles inside the array.
        if (count == 0 || low < next_low || low + count > 0x10000 || taken + count > glyphs) {
            out->clear();
            return false;
        }
        set->awcrun[i].wcLow = static_cast<WCHAR>(low);
        set->awcrun[i].cGlyphs = static_cast<USHORT>(count);
        set->awcrun[i].phg = handles + taken;
        taken += count;
        next_low = low + count;
    }
    // Too few characters would leave handles that no run reaches, so the totals must match
    // exactly.
    if (taken != glyphs) {
        out->clear();
        return false;
    }
    const uint64_t first_handle = 16 + uint64_t{runs} * 8;
    for (uint32_t i = 0; i < glyphs; ++i) handles[i] = ReadBlock(block, first_handle + uint64_t{i} * 4, 4);
    return true;
}

FD_GLYPHSET* GetShiftJisGlyphSet() {
    GlyphSetState& g = Glyphs();
    if (!g.lock_made) return nullptr;
    EnterCriticalSection(&g.lock);
    // The resource is parsed on the first successful call only. A failure leaves the vector empty,
    // and the next call tries again.
    if (g.shift_jis.empty()) {
        HINSTANCE module = settings::GetResourceModule();
        HRSRC found = module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(kShiftJisGlyphSetId),
                                                        MAKEINTRESOURCEW(kGlyphSetResourceType))
                                        : nullptr;
        HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
        const auto* data = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
        // Only a malformed resource is traced; a missing one just gives null.
        if (data != nullptr && !ReadGlyphSetResource(data, SizeofResource(module, found), &g.shift_jis))
            settings::TracePrint(u"QueryDeviceFontTree: the Shift-JIS glyph set resource is malformed\n");
    }
    // The pointer outlives the lock because a filled vector is not touched again until
    // DestroySharedGlyphSet.
    FD_GLYPHSET* set = g.shift_jis.empty() ? nullptr : reinterpret_cast<FD_GLYPHSET*>(g.shift_jis.data());
    LeaveCriticalSection(&g.lock);
    return set;
}

}  // namespace kelv::graphics
