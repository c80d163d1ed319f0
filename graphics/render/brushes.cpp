// Brushes: the realisation the engine keeps for a hatch or pattern brush, and the
// selection of a pen or fill brush on the printer as a solid colour ('AM'), a hatch
// ('AN'), a 1-bit pattern ('AO') over a background ('AQ') or an image pattern ('AP').
// Every colour passes the page colour collection and the job's colour matching.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <new>
#include <vector>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "graphics/path_render.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/services/settings_utilities.h"

namespace kelv::graphics {
namespace {

// Pattern sides are sent to the printer as 16-bit values, so this bound, tested at realisation and
// again at selection, keeps those casts from losing anything.
constexpr int32_t kMaxPatternSide = 32767;
// Caps the translation table copied behind a realisation at 256 KiB (65536 entries of 4 bytes).
constexpr uint32_t kMaxColorEntries = 65536;
constexpr uint8_t kRgb = 4;
constexpr uint8_t kCopyPen = 13;
constexpr uint8_t kRop2Nop = 11;
constexpr uint8_t kRop2Not = 6;

// Indexed by a ROP2 code modulo 16: the ROP3 with the same truth table on pattern and
// destination.
constexpr uint8_t kRop2ToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                     0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// The engine's hatches 0 to 5 become printer styles 2 to 7, so a cross hatch (4) is sent as 6.
// SelectBrush calls this only for that range, which leaves the fallback 1 unused there.
uint8_t HatchStyle(uint32_t hatch) {
    return hatch <= 5 ? static_cast<uint8_t>(hatch + 2) : 1;
}

device::CommandLayer* Layer(Pdev* pdev) {
    return static_cast<device::CommandLayer*>(pdev->command_layer);
}

// The realisation's colour table entry, or false past the table's count.
bool ColorEntry(const RealizedBrush& rb, uint32_t index, uint32_t* value) {
    // The offset counts from the start of the realisation, not from its rows, and the index is
    // widened before the multiplication so that it cannot wrap.
    if (index >= rb.color_count) return false;
    std::memcpy(value, reinterpret_cast<const uint8_t*>(&rb) + rb.color_offset + uint64_t{index} * 4, 4);
    return true;
}

// Splits a colour low byte first into blue, green, red. The solid red 0xFF0000 gives {0, 0, 255},
// which PixelToWireColor then turns into 255 0 0 on the wire.
void PixelOf(uint32_t value, uint8_t pixel[3]) {
    pixel[0] = value & 0xFF;
    pixel[1] = (value >> 8) & 0xFF;
    pixel[2] = (value >> 16) & 0xFF;
}

// One pixel converted into its wire colour: 1 or 2 (its kind, RGB or grey) or 0.
int ConvertOne(Pdev* pdev, uint32_t value, uint8_t* kind, uint8_t wire[3]) {
    uint8_t pixel[3], out[3] = {};
    PixelOf(value, pixel);
    // On failure neither kind nor wire is written, so callers must test the result before using
    // them.
    const int converted = ConvertBrushColor(pdev, pixel, 1, 1, out);
    if (converted == 1) {
        *kind = kRgb;
        PixelToWireColor(out, wire);
    } else if (converted == 2) {
        *kind = 3;
        // Grey fills only the first byte; the callers zero the other two beforehand.
        wire[0] = out[0];
    }
    return converted;
}

// The high half of the pair is the operation for the background. When it leaves the destination
// alone, as in 0xAAF0 where 0xAA maps to ROP2 11, the background is sent with 2 instead of 1 and
// its colour is neither collected nor matched. Any other pair, and kNoRop, takes the converted
// colour. False means the table has no such entry or the conversion failed.
bool SetBackground(Pdev* pdev, uint8_t use, const RealizedBrush& rb, uint32_t index, int32_t pair) {
    uint32_t entry = 0;
    if (!ColorEntry(rb, index, &entry)) return false;
    uint8_t wire[3] = {};
    if (pair != kNoRop && (Rop3ToRop2(static_cast<uint16_t>(pair)) >> 8) == kRop2Nop) {
        uint8_t pixel[3];
        PixelOf(entry, pixel);
        PixelToWireColor(pixel, wire);
        (void)device::SetBrushBackground(Layer(pdev), use, kRgb, 2, wire);
        return true;
    }
    uint8_t kind = 0;
    if (ConvertOne(pdev, entry, &kind, wire) == 0) return false;
    (void)device::SetBrushBackground(Layer(pdev), use, kind, 1, wire);
    return true;
}

// The rows start directly behind the fixed header, where RealizeDeviceBrush put them.
const uint8_t* PatternRows(const RealizedBrush& rb) {
    return reinterpret_cast<const uint8_t*>(&rb) + sizeof(RealizedBrush);
}

// The pattern as three bytes per pixel (blue, green, red), packed row after row in a
// zero-filled buffer of the size the printer is told.
bool ExpandPattern(const RealizedBrush& rb, std::vector<uint8_t>* out) {
    // Only the stored formats 2, 3 and 5 are expanded; the 1-bit format 1 has its own command and
    // is handled before this is called.
    const int bits = rb.format == 2 ? 4 : rb.format == 3 ? 8 : rb.format == 5 ? 24 : 0;
    if (bits == 0 || rb.width <= 0 || rb.height <= 0) return false;
    const uint64_t row_bytes = (uint64_t{static_cast<uint32_t>(rb.width)} * bits + 31) / 32 * 4;
    // The sizes come from the stored record, so the rows are checked against its byte count before
    // any of them is read.
    if (row_bytes * static_cast<uint64_t>(rb.height) > rb.pattern_bytes) return false;
    // The size is scaled from the padded rows, while the pixels are written without gaps. An 8-bit
    // 5 x 2 pattern has 8-byte rows, giving 3 * 8 * 2 = 48 bytes, of which 30 are pixels and the
    // last 18 stay zero. Since a padded row never holds fewer bits than its pixels need, the
    // writes below cannot overrun.
    const uint64_t size = (24 / bits) * row_bytes * static_cast<uint64_t>(rb.height);
    // Six is the largest growth, from 4 to 24 bits.
    if (size > kMaxPatternBytes * 6) return false;
    try {
        out->assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* at = out->data();
    for (int32_t y = 0; y < rb.height; ++y) {
        const uint8_t* row = PatternRows(rb) + row_bytes * static_cast<uint64_t>(y);
        for (int32_t x = 0; x < rb.width; ++x) {
            if (bits == 24) {
                std::memcpy(at, row + static_cast<size_t>(x) * 3, 3);
            } else {
                // In a 4-bit row the left pixel of each pair is the high nibble: 0x12 0x30 reads
                // as 1, 2, 3.
                const uint32_t index = bits == 8 ? row[x] : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0xF);
                uint32_t entry = 0;
                // One index beyond the colour table refuses the whole pattern.
                if (!ColorEntry(rb, index, &entry)) return false;
                PixelOf(entry, at);
            }
            at += 3;
        }
    }
    return true;
}

bool SelectPattern(Pdev* pdev, uint8_t use, const POINTL* origin, const RealizedBrush& rb, int32_t pair) {
    if (rb.width < 1 || rb.width > kMaxPatternSide || rb.height < 1 || rb.height > kMaxPatternSide) return false;
    const POINTL at = origin != nullptr ? *origin : POINTL{0, 0};
    if (rb.format == 1) {
        // In a 1-bit pattern entry 1 is the background and entry 0 the foreground, the reverse of
        // a hatch brush.
        if (!SetBackground(pdev, use, rb, 1, pair)) return false;
        uint32_t entry = 0;
        uint8_t kind = 0, wire[3] = {};
        if (!ColorEntry(rb, 0, &entry) || ConvertOne(pdev, entry, &kind, wire) == 0) return false;
        // Stored rows are padded to 4 bytes but the command takes them packed to whole bytes: a
        // width of 9 keeps 2 bytes of each 4-byte row. The check below makes sure that every
        // stored row exists and is at least that long.
        const uint32_t packed = (static_cast<uint32_t>(rb.width) + 7) / 8;
        if (uint64_t{rb.row_bytes} * static_cast<uint64_t>(rb.height) > rb.pattern_bytes || rb.row_bytes < packed)
            return false;
        std::vector<uint8_t> rows(static_cast<size_t>(packed) * static_cast<size_t>(rb.height));
        for (int32_t y = 0; y < rb.height; ++y)
            std::memcpy(rows.data() + static_cast<size_t>(packed) * y,
                        PatternRows(rb) + static_cast<size_t>(rb.row_bytes) * y, packed);
        (void)device::SetMonoPatternBrush(Layer(pdev), at.x, at.y, use, kind, wire, static_cast<uint16_t>(rb.width),
                                          static_cast<uint16_t>(rb.height), rows.data());
        return true;
    }
    std::vector<uint8_t> pixels;
    if (!ExpandPattern(rb, &pixels)) return false;
    // Only width * height pixels are converted, so the zero fill is what the unused tail of the
    // buffer is sent as.
    std::vector<uint8_t> converted(pixels.size(), 0);
    const int kind = ConvertBrushColor(pdev, pixels.data(), static_cast<uint32_t>(rb.width),
                                       static_cast<uint32_t>(rb.height), converted.data());
    if (kind != 1 && kind != 2) return false;
    // Grey takes one byte a pixel instead of three, so the announced length shrinks to a third: 48
    // bytes become 16.
    const auto length = static_cast<uint32_t>(kind == 1 ? pixels.size() : pixels.size() / 3);
    return device::SetImagePatternBrush(Layer(pdev), static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y), use,
                                        kind == 1 ? kRgb : 3, 8, static_cast<uint16_t>(rb.width),
                                        static_cast<uint16_t>(rb.height), 1, length, converted.data()) == 0;
}

}  // namespace

void PixelToWireColor(const uint8_t* bgr, uint8_t* rgb) {
    // All three bytes are read before any is written, so source and destination may be the same
    // buffer.
    const uint8_t blue = bgr[0], green = bgr[1], red = bgr[2];
    rgb[0] = red;
    rgb[1] = green;
    rgb[2] = blue;
}

// Each byte of the mix is translated on its own, the low one for the foreground and the high one
// for the background: 0x0B0D becomes 0xAAF0. The modulo brings code 16 to index 0, which holds
// 0xFF.
uint16_t MixToRop3(ULONG mix) {
    const uint16_t low = kRop2ToRop3[(mix & 0xFF) % 16];
    const uint16_t high = kRop2ToRop3[((mix >> 8) & 0xFF) % 16];
    return static_cast<uint16_t>(high << 8 | low);
}

// The inverse of MixToRop3, byte by byte: 0x5A5A gives 0x0707. Index 0 is returned as 16, the code
// it stands for. An operation that is not in the table, such as 0xB8 which also depends on a
// source, falls back to the copy pen.
uint16_t Rop3ToRop2(uint16_t pair) {
    const auto one = [](uint8_t rop3) -> uint16_t {
        for (uint16_t code = 0; code < 16; ++code)
            if (kRop2ToRop3[code] == rop3) return code == 0 ? 16 : code;
        return kCopyPen;
    };
    return static_cast<uint16_t>(one(static_cast<uint8_t>(pair >> 8)) << 8 | one(static_cast<uint8_t>(pair & 0xFF)));
}

// Returns 1 when out holds three-byte colour pixels, 2 when it holds grey, and 0 on failure. The
// caller provides width * height * 3 bytes in either case, because the kind is known only
// afterwards.
int ConvertBrushColor(Pdev* pdev, const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t* out) {
    if (pdev == nullptr || pixels == nullptr || out == nullptr) return 0;
    auto* cell = static_cast<ColorClassCell*>(pdev->color_class_cell);
    // The colours are collected before they are matched, so the page's classification sees the
    // original pixels; a failure here stops the conversion.
    if (cell != nullptr && ClassifyImageColor(cell, &pdev->doc_page.page_colors, pdev, pixels, width, height,
                                              nullptr, 0, kImageFormatRgb, 24) != 0)
        return 0;
    auto* state = static_cast<ColorMatchState*>(pdev->color_match);
    if (state == nullptr) {  // no colour matching bound: the colours as they are
        std::memcpy(out, pixels, static_cast<size_t>(width) * height * 3);
        return 1;
    }
    const int result = ConvertSolidColor(state, cell, IsOverlayPass(pdev), &pdev->devmode, pdev->printer_data, pixels,
                                         out, static_cast<LONG>(width), static_cast<LONG>(height), kObjectGraphics,
                                         TRUE);
    return result == 1 || result == 2 ? result : 0;
}

// Builds one block holding the header, the pattern rows and then the colour table, which
// SelectBrush later reads back without needing the engine's pattern surface or translation. A
// hatch below 6 stores no rows, only its number and colours, yet pattern and xlate must still be
// given.
BOOL RealizeDeviceBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate,
                        ULONG hatch) {
    if (brush == nullptr || target == nullptr || pattern == nullptr || xlate == nullptr ||
        !IsValidPdev(PdevOfSurface(target))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RealizedBrush head{};
    head.hatch = hatch;
    uint64_t bits = 0;
    int32_t width = 0, height = 0;
    if (hatch >= 6) {
        width = pattern->sizlBitmap.cx;
        height = pattern->sizlBitmap.cy;
        if (width < 1 || width > kMaxPatternSide || height < 1 || height > kMaxPatternSide) return FALSE;
        switch (pattern->iBitmapFormat) {
            case BMF_1BPP: bits = 1, head.format = 1; break;
            case BMF_4BPP: bits = 4, head.format = 2; break;
            case BMF_8BPP: bits = 8, head.format = 3; break;
            // The three direct-colour formats are all stored as 24 bits, so selection has one
            // layout to deal with.
            case BMF_16BPP:
            case BMF_24BPP:
            case BMF_32BPP: bits = 24, head.format = 5; break;
            default: return FALSE;
        }
        if (pattern->pvScan0 == nullptr) return FALSE;
    }
    const uint64_t row_bytes = (bits * static_cast<uint64_t>(width) + 31) / 32 * 4;
    const uint64_t pattern_bytes = row_bytes * static_cast<uint64_t>(height);
    // Without a table in the translation no colours are stored, and a later lookup of any entry
    // fails.
    const uint32_t colors = (xlate->flXlate & XO_TABLE) ? xlate->cEntries : 0;
    if (pattern_bytes > kMaxPatternBytes || colors > kMaxColorEntries || (colors != 0 && xlate->pulXlate == nullptr))
        return FALSE;
    // The source row must hold what is read from it.
    const uint64_t source_bits = pattern->iBitmapFormat == BMF_16BPP   ? 16
                                 : pattern->iBitmapFormat == BMF_32BPP ? 32
                                                                       : bits;
    // This is the unpadded length in the source's own depth: a 16-bit source 3 pixels wide needs 6
    // bytes, though its stored row takes 12.
    const uint64_t source_row = (source_bits * static_cast<uint64_t>(width) + 7) / 8;
    // The stride is negative for a bottom-up surface, so its magnitude is compared, widened first
    // so that negating it cannot overflow.
    if (hatch >= 6 && static_cast<uint64_t>(std::abs(static_cast<int64_t>(pattern->lDelta))) < source_row)
        return FALSE;
    const uint64_t size = sizeof(RealizedBrush) + pattern_bytes + uint64_t{colors} * 4;
    // The block belongs to the engine, which keeps it with the brush; nothing here frees it.
    auto* record = static_cast<uint8_t*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(size)));
    if (record == nullptr) return FALSE;
    head.width = width;
    head.height = height;
    // The rows are copied from the top scan line downwards whatever the source's direction, hence
    // the top-down flag.
    head.flags = (hatch >= 6 ? pattern->fjBitmap : 0) | BMF_TOPDOWN;
    head.color_count = colors;
    head.color_offset = static_cast<uint32_t>(sizeof(RealizedBrush) + pattern_bytes);
    head.pattern_bytes = static_cast<uint32_t>(pattern_bytes);
    head.row_bytes = static_cast<uint32_t>(row_bytes);
    std::memcpy(record, &head, sizeof head);
    if (colors != 0) std::memcpy(record + head.color_offset, xlate->pulXlate, uint64_t{colors} * 4);
    if (hatch >= 6) {
        const auto* scan0 = static_cast<const uint8_t*>(pattern->pvScan0);
        for (int32_t y = 0; y < height; ++y) {
            // With a negative stride this walks backwards through memory from the top row; the
            // 64-bit product keeps the sign.
            const uint8_t* src = scan0 + static_cast<int64_t>(pattern->lDelta) * y;
            uint8_t* dst = record + sizeof(RealizedBrush) + row_bytes * static_cast<uint64_t>(y);
            if (pattern->iBitmapFormat == BMF_16BPP || pattern->iBitmapFormat == BMF_32BPP) {
                const bool wide = pattern->iBitmapFormat == BMF_32BPP;
                for (int32_t x = 0; x < width; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, src + static_cast<size_t>(x) * (wide ? 4 : 2), wide ? 4 : 2);
                    // Pixels without a colour table are translated now, while the translation
                    // object is at hand.
                    PixelOf(XLATEOBJ_iXlate(xlate, v), dst + static_cast<size_t>(x) * 3);
                }
            } else {
                // Copies just the bytes that hold pixels, since the source may end before the
                // padding of its last row.
                std::memcpy(dst, src, static_cast<size_t>(source_row));
            }
        }
    }
    brush->pvRbrush = record;
    return TRUE;
}

// Returns 1 when the brush was selected and 0 otherwise. The low half of the pair sets the raster
// operation and the high half matters only to the background of a hatch or pattern; kNoRop leaves
// the operation as it is.
int SelectBrush(Pdev* pdev, uint8_t use, const POINTL* origin, BRUSHOBJ* brush, int32_t pair) {
    if (!IsValidPdev(pdev) || pdev->command_layer == nullptr) return 0;
    device::CommandLayer* layer = Layer(pdev);
    if (brush == nullptr) {
        // Inverting the destination needs no colour, so it is the one operation accepted without a
        // brush.
        if (pair == 0x5555) return device::SetRasterOp(layer, 1, kRop2Not) == 0 ? 1 : 0;
        return 0;
    }
    const RealizedBrush* rb = nullptr;
    // This value marks a brush that is not a solid colour. Its realisation is fetched before the
    // raster operation is set, so a brush that cannot be realised sends no command.
    if (brush->iSolidColor == 0xFFFFFFFFu) {
        rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
        if (rb == nullptr) return 0;
    }
    if (pair != kNoRop && device::SetRasterOp(layer, 1, Rop3ToRop2(static_cast<uint16_t>(pair)) & 0xFF) != 0) return 0;
    if (rb == nullptr) {
        // On a screened watermark pass the brush's own colour is ignored: the watermark's setting
        // replaces it, and the dot screen is selected for both uses whatever was asked for.
        if (IsOverlayPass(pdev) && IsWatermarkScreened(pdev)) {
            // The colour code chosen, as the watermark text takes it: a fixed colour,
            // or the user's own (code 8) kept as RGB.
            DWORD stamp = 0;
            if (!settings::GetStampColorRgb(static_cast<int>(GetPdevSettingValue(pdev, settings::kItemStampColor)),
                                            &stamp, -1))
                stamp = static_cast<DWORD>(GetPdevSettingValue(pdev, settings::kItemStampRgb));
            const auto color = static_cast<uint32_t>(stamp) & 0xFFFFFF;
            uint8_t pixel[3];
            PixelOf(color, pixel);
            // The replacement colour is collected for the page but skips colour matching, as it
            // goes to the dot screen directly.
            auto* cell = static_cast<ColorClassCell*>(pdev->color_class_cell);
            if (ClassifyImageColor(cell, &pdev->doc_page.page_colors, pdev, pixel, 1, 1, nullptr, 0, kImageFormatRgb,
                                   24) != 0)
                return 0;
            return device::SelectDotScreenBrush(layer, kBrushBoth, color) == 0 ? 1 : 0;
        }
        uint8_t kind = 0, wire[3] = {};
        if (ConvertOne(pdev, brush->iSolidColor, &kind, wire) == 0) return 0;
        (void)device::SetColor(layer, use, kind, wire);
        return 1;
    }
    if (rb->hatch <= 5) {
        // For a hatch entry 0 is the background and entry 1 the lines: a table of {0x0000FF,
        // 0x00FF00} draws green lines over blue.
        if (!SetBackground(pdev, use, *rb, 0, pair)) return 0;
        uint32_t entry = 0;
        uint8_t kind = 0, wire[3] = {};
        if (!ColorEntry(*rb, 1, &entry) || ConvertOne(pdev, entry, &kind, wire) == 0) return 0;
        const POINTL at = origin != nullptr ? *origin : POINTL{0, 0};
        (void)device::SetHatchBrush(layer, at.x, at.y, use, kind, HatchStyle(rb->hatch), wire);
        return 1;
    }
    return SelectPattern(pdev, use, origin, *rb, pair) ? 1 : 0;
}

}  // namespace kelv::graphics
