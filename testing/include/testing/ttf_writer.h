// Tiny TrueType fonts for tests and fuzz seeds: the tables a font reader needs (head,
// hhea, maxp, hmtx, loca, glyf, cmap, and name when the font has a family name) around
// simple glyphs given as contours of points in font units, each on or off the curve,
// and a character per glyph.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelv::testing {

// Coordinates and deltas are stored as signed 16-bit values, so neighbouring points of a glyph
// must also lie less than 32768 units apart on each axis.
struct TtfPoint {
    int16_t x;
    int16_t y;
    bool on_curve = true;
};

// The format closes a contour by itself, so the first point is not repeated at the end. A glyph
// without contours is blank, like a space, and still has its advance.
struct TtfGlyph {
    char16_t character = 0;  // 0: reached by index only
    uint16_t advance = 0;
    std::vector<std::vector<TtfPoint>> contours;
};

// Collects a table's bytes in big-endian order, as TrueType stores every number: u16(0x1234)
// appends 0x12, then 0x34.
class TtfBytes {
  public:
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v)); }
    void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) { u16(static_cast<uint16_t>(v >> 16)), u16(static_cast<uint16_t>(v)); }
    void pad4() {
        while (b.size() % 4 != 0) b.push_back(0);
    }
    std::vector<uint8_t> b;
};

// Glyph 0 is an empty .notdef; `glyphs` follow as 1, 2, ... A `family` (ASCII) names
// the font's family, its regular style and its full name.
inline std::vector<uint8_t> WriteTinyTrueType(uint16_t units_per_em, const std::vector<TtfGlyph>& glyphs,
                                              const std::string& family = {}) {
    // The .notdef glyph advances half an em (500 at 1000 units per em). Its character is 0, so it
    // gets no cmap entry, and putting it first makes the caller's first glyph index 1.
    std::vector<TtfGlyph> all{TtfGlyph{0, static_cast<uint16_t>(units_per_em / 2), {}}};
    all.insert(all.end(), glyphs.begin(), glyphs.end());
    const auto count = static_cast<uint16_t>(all.size());
    // The font box starts at zero and only grows, so it contains the origin even when no outline
    // touches it.
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    uint16_t max_points = 0, max_contours = 0, max_advance = 0;
    TtfBytes glyf;
    std::vector<uint32_t> loca;
    for (const TtfGlyph& g : all) {
        // Each glyph's start is noted before its data. A blank glyph adds none, so its start
        // equals the next one's, which is how loca marks a glyph without an outline.
        loca.push_back(static_cast<uint32_t>(glyf.b.size()));
        max_advance = std::max(max_advance, g.advance);
        if (g.contours.empty()) continue;
        int16_t gx0 = INT16_MAX, gy0 = INT16_MAX, gx1 = INT16_MIN, gy1 = INT16_MIN;
        uint16_t points = 0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c) {
                gx0 = std::min(gx0, p.x), gy0 = std::min(gy0, p.y), gx1 = std::max(gx1, p.x), gy1 = std::max(gy1, p.y);
                ++points;
            }
        x_min = std::min(x_min, gx0), y_min = std::min(y_min, gy0), x_max = std::max(x_max, gx1), y_max = std::max(y_max, gy1);
        max_points = std::max(max_points, points);
        max_contours = std::max(max_contours, static_cast<uint16_t>(g.contours.size()));
        glyf.s16(static_cast<int16_t>(g.contours.size()));
        glyf.s16(gx0), glyf.s16(gy0), glyf.s16(gx1), glyf.s16(gy1);
        uint16_t end = 0;
        for (const auto& c : g.contours) {
            // The format wants the index of each contour's last point, counted through the whole
            // glyph: contours of 4 and 3 points give 3 and 6.
            end = static_cast<uint16_t>(end + c.size());
            glyf.u16(static_cast<uint16_t>(end - 1));
        }
        glyf.u16(0);  // no instructions
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c) glyf.u8(p.on_curve ? 1 : 0);  // 16-bit deltas for x and y
        // Each point is stored as the difference from the one before, and the chain runs on from
        // one contour to the next. X values 100, 300 and then 50 in a new contour give 100, 200,
        // -250. All x differences come before the y ones, which start again from 0.
        int16_t last = 0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c) glyf.s16(static_cast<int16_t>(p.x - last)), last = p.x;
        last = 0;
        for (const auto& c : g.contours)
            for (const TtfPoint& p : c) glyf.s16(static_cast<int16_t>(p.y - last)), last = p.y;
        // Short loca entries hold half the offset, so each glyph must start at an even byte.
        if (glyf.b.size() % 2 != 0) glyf.u8(0);
    }
    // The closing entry gives the last glyph its length, so loca has one entry more than there are
    // glyphs.
    loca.push_back(static_cast<uint32_t>(glyf.b.size()));

    // Keyed by tag, so the map's order is the ascending tag order the font's directory needs.
    std::map<std::string, std::vector<uint8_t>> tables;
    TtfBytes head;
    head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
    head.u16(0), head.u16(units_per_em);
    head.u32(0), head.u32(0), head.u32(0), head.u32(0);  // created, modified
    head.s16(x_min), head.s16(y_min), head.s16(x_max), head.s16(y_max);
    // The second last value, 0, announces the halved 16-bit offsets that the loca table below
    // writes; the two must change together.
    head.u16(0), head.u16(8), head.s16(2), head.s16(0), head.s16(0);  // short offsets
    tables["head"] = head.b;
    TtfBytes hhea;
    hhea.u32(0x00010000);
    // The ascent is four fifths of the em and the descent one fifth below the baseline: 800 and
    // -200 at 1000 units.
    hhea.s16(static_cast<int16_t>(units_per_em * 4 / 5)), hhea.s16(static_cast<int16_t>(-(units_per_em / 5))), hhea.s16(0);
    hhea.u16(max_advance), hhea.s16(0), hhea.s16(0), hhea.s16(x_max);
    hhea.s16(1), hhea.s16(0), hhea.s16(0);
    for (int i = 0; i < 4; ++i) hhea.s16(0);
    // The last field counts the full advance and bearing pairs in hmtx; it equals the glyph count
    // because the hmtx loop writes a pair for each glyph.
    hhea.s16(0), hhea.u16(count);
    tables["hhea"] = hhea.b;
    TtfBytes maxp;
    maxp.u32(0x00010000), maxp.u16(count), maxp.u16(max_points), maxp.u16(max_contours);
    maxp.u16(0), maxp.u16(0), maxp.u16(2);
    for (int i = 0; i < 7; ++i) maxp.u16(0);
    maxp.u16(0), maxp.u16(0);
    tables["maxp"] = maxp.b;
    TtfBytes hmtx;
    for (const TtfGlyph& g : all) hmtx.u16(g.advance), hmtx.s16(0);
    tables["hmtx"] = hmtx.b;
    TtfBytes loca_table;
    // Halving keeps offsets up to 131070 in 16 bits, so the glyph data must not grow beyond that.
    for (uint32_t at : loca) loca_table.u16(static_cast<uint16_t>(at / 2));
    tables["loca"] = loca_table.b;
    tables["glyf"] = glyf.b;
    // cmap: one format-4 subtable, a segment per character and the closing 0xFFFF one.
    std::vector<std::pair<uint16_t, uint16_t>> map;  // character, glyph
    for (uint16_t i = 1; i < count; ++i)
        if (all[i].character != 0) map.emplace_back(all[i].character, i);
    // Readers search the segments by end code, so they must ascend. Glyphs sharing a character
    // stay as separate segments, the lower glyph index first.
    std::sort(map.begin(), map.end());
    const auto segments = static_cast<uint16_t>(map.size() + 1);
    TtfBytes cmap;
    cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
    // The length covers 16 fixed bytes, the pad word between the end and start codes among them,
    // and four 2-byte arrays with one item per segment: 40 bytes for 3 segments.
    cmap.u16(4), cmap.u16(static_cast<uint16_t>(16 + 8 * segments)), cmap.u16(0);
    uint16_t search = 1, selector = 0;
    while (search * 2 <= segments) search = static_cast<uint16_t>(search * 2), ++selector;
    // The search fields come from the largest power of two not above the segment count. Two
    // characters make 3 segments, so the fields are 6, 4 and 1, and the shift after them is 2.
    cmap.u16(static_cast<uint16_t>(segments * 2)), cmap.u16(static_cast<uint16_t>(search * 2)), cmap.u16(selector);
    cmap.u16(static_cast<uint16_t>(segments * 2 - search * 2));
    for (const auto& [c, g] : map) cmap.u16(c);
    cmap.u16(0xFFFF), cmap.u16(0);
    for (const auto& [c, g] : map) cmap.u16(c);
    cmap.u16(0xFFFF);
    // A reader adds this delta to the character modulo 65536. For 'A' (65) as glyph 1 it is 65472,
    // and 65 + 65472 wraps to 1.
    for (const auto& [c, g] : map) cmap.u16(static_cast<uint16_t>(g - c));
    // The closing segment's delta of 1 wraps 0xFFFF to glyph 0.
    cmap.u16(1);
    // Zero range offsets tell the reader to use the deltas alone, so no glyph index array follows.
    for (uint16_t i = 0; i < segments; ++i) cmap.u16(0);
    tables["cmap"] = cmap.b;
    if (!family.empty()) {
        // Windows names (platform 3, Unicode BMP, US English) in UTF-16BE, by name ID.
        const std::pair<uint16_t, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}};
        TtfBytes name, text;
        // The text begins after the 6-byte header and a 12-byte record per name, at 42 for the
        // three names.
        name.u16(0), name.u16(static_cast<uint16_t>(std::size(names))),
            name.u16(static_cast<uint16_t>(6 + 12 * std::size(names)));
        for (const auto& [id, value] : names) {
            name.u16(3), name.u16(1), name.u16(0x0409), name.u16(id);
            // Lengths count bytes, two per character, and offsets count from the start of the
            // text. A family of 4 letters gives lengths 8, 14, 8 at offsets 0, 8, 22.
            name.u16(static_cast<uint16_t>(value.size() * 2)), name.u16(static_cast<uint16_t>(text.b.size()));
            for (char c : value) text.u16(static_cast<uint8_t>(c));
        }
        name.b.insert(name.b.end(), text.b.begin(), text.b.end());
        tables["name"] = name.b;
    }

    TtfBytes out;
    const auto n = static_cast<uint16_t>(tables.size());
    uint16_t search_range = 1, entry = 0;
    while (search_range * 2 <= n) search_range = static_cast<uint16_t>(search_range * 2), ++entry;
    // The same power-of-two fields for the directory, in 16-byte records: 7 tables give 64, 2 and
    // 48, and 8 tables with name give 128, 3 and 0.
    out.u32(0x00010000), out.u16(n), out.u16(static_cast<uint16_t>(search_range * 16)), out.u16(entry);
    out.u16(static_cast<uint16_t>(n * 16 - search_range * 16));
    // Table data starts after the 12-byte header and the records, at 124 for 7 tables, which is
    // already a multiple of 4.
    uint32_t offset = 12 + 16u * n;
    for (const auto& [tag, bytes] : tables) {
        for (char c : tag) out.u8(static_cast<uint8_t>(c));
        uint32_t sum = 0;
        // The checksum adds up whole 32-bit words, so it runs over a zero-padded copy, while the
        // record keeps the unpadded length.
        std::vector<uint8_t> padded = bytes;
        while (padded.size() % 4 != 0) padded.push_back(0);
        for (size_t i = 0; i < padded.size(); i += 4)
            sum += static_cast<uint32_t>(padded[i] << 24 | padded[i + 1] << 16 | padded[i + 2] << 8 | padded[i + 3]);
        out.u32(sum), out.u32(offset), out.u32(static_cast<uint32_t>(bytes.size()));
        // Advances by the padded size, matching the pad4 after each table below. Both loops must
        // walk the map in the same order, or the offsets point at the wrong tables.
        offset += static_cast<uint32_t>(padded.size());
    }
    for (const auto& [tag, bytes] : tables) {
        out.b.insert(out.b.end(), bytes.begin(), bytes.end());
        out.pad4();
    }
    return out.b;
}

}  // namespace kelv::testing
