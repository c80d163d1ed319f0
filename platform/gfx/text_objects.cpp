// String, font and transform objects of the stand-in's text output: each public record
// is the first member of its state, so the engine callbacks find the state again from
// what the driver hands back. Glyph outlines and bitmaps come from the font's source
// on every FONTOBJ_cGetGlyphs call and live until the next call on the same font.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/engine_objects.h"
#include "platform/text_objects.h"
#include "text_objects_internal.h"
#include "win/kernel.h"

namespace kelv::platform {
namespace gfx {
namespace {

// Builds font and string objects on the heap and answers the engine calls that read them back. The
// Create functions copy or move a spec into a state and return the record inside it; the matching
// Delete functions cast that record back to free the whole state. A string is read through a
// cursor that STROBJ_vEnumStart resets and STROBJ_bEnum advances, and a glyph's outline is walked
// the same way. Glyph requests fill buffers held by the font itself, so one font serves one glyph
// at a time.
constexpr DWORD kErrorInvalidParameter = 87;

struct GlyphPathState {
    PATHOBJ obj{};
    std::vector<GlyphPathRun> runs;
    size_t next = 0;
};

struct FontState {
    FONTOBJ obj{};
    std::vector<uint8_t> ifi;
    XformState xform;
    std::shared_ptr<GlyphSource> source;
    // Its own obj comes first too, so the PATHOBJ handed out casts back to this member and not to
    // the FontState around it.
    GlyphPathState path;
    std::vector<uint8_t> bits;  // GLYPHBITS with its rows
    GLYPHDEF definition{};
    GLYPHDATA data{};
};

struct StringState {
    STROBJ obj{};
    std::vector<GLYPHPOS> positions;
    std::u16string text;
    // 0 hands out all positions at once and also exposes them through pgp; any other value is the
    // batch size of STROBJ_bEnum.
    ULONG run_length = 0;
    size_t next = 0;
};

std::atomic<ULONG> g_next_realisation{0};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

}  // namespace

void GlyphPathEnumStart(PATHOBJ* path) { reinterpret_cast<GlyphPathState*>(path)->next = 0; }

BOOL GlyphPathEnum(PATHOBJ* path, PATHDATA* data) {
    auto* state = reinterpret_cast<GlyphPathState*>(path);
    if (state->next >= state->runs.size()) {
        *data = PATHDATA{};
        return FALSE;
    }
    GlyphPathRun& run = state->runs[state->next++];
    data->flags = run.flags;
    data->count = static_cast<ULONG>(run.points.size());
    // Points into the state's own run, so it dangles once the next outline request clears the
    // runs.
    data->pptfx = run.points.data();
    // FALSE comes together with the last run, not after it, so a caller must use the record before
    // testing the result: two runs answer TRUE, then FALSE.
    return state->next < state->runs.size() ? TRUE : FALSE;
}

}  // namespace gfx

// Skips 0 when the counter wraps, because a spec with iUniq 0 asks for a fresh number. The atomic
// increment gives concurrent callers different numbers.
ULONG NewFontRealisationId() {
    ULONG id = 0;
    while (id == 0) id = ++gfx::g_next_realisation;
    return id;
}

std::vector<uint8_t> BuildIfiMetrics(const IFIMETRICS& fixed, const std::u16string& face,
                                     const std::u16string& family) {
    // The names follow the record, each with a terminator, at byte offsets from the block's start.
    // With a record of S bytes, face "Ab" and family "Cde", the face lies at S, the family at S +
    // 6, and the size is S + 14 before rounding up to a multiple of 4.
    const size_t face_at = sizeof(IFIMETRICS);
    const size_t family_at = face_at + (face.size() + 1) * 2;
    const size_t size = family_at + (family.size() + 1) * 2;
    // The zero fill supplies both terminators, as only the characters are copied below.
    std::vector<uint8_t> block((size + 3) & ~size_t{3}, 0);
    IFIMETRICS ifi = fixed;
    ifi.cjThis = static_cast<ULONG>(block.size());
    ifi.dpwszFaceName = static_cast<PTRDIFF>(face_at);
    ifi.dpwszFamilyName = static_cast<PTRDIFF>(family_at);
    // Both offsets land on the family name's terminator, so these names read as empty strings.
    ifi.dpwszStyleName = ifi.dpwszUniqueName = static_cast<PTRDIFF>(size - 2);
    std::memcpy(block.data(), &ifi, sizeof ifi);
    std::memcpy(block.data() + face_at, face.data(), face.size() * 2);
    std::memcpy(block.data() + family_at, family.data(), family.size() * 2);
    return block;
}

FONTOBJ* CreateFontObject(const FontObjectSpec& spec) {
    auto* state = new (std::nothrow) gfx::FontState;
    if (state == nullptr) return nullptr;
    state->obj.iUniq = spec.iUniq != 0 ? spec.iUniq : NewFontRealisationId();
    state->obj.iFace = spec.iFace;
    state->obj.cxMax = spec.cxMax;
    state->obj.flFontType = spec.flFontType;
    state->ifi = spec.ifimetrics;
    state->xform.m = spec.transform;
    state->source = spec.source;
    // Set once here; outline requests reset only the runs and the cursor, so IsGlyphPath keeps
    // recognising the path.
    state->path.obj.fl = gfx::kGlyphPathFlag;
    return &state->obj;
}

void DeleteFontObject(FONTOBJ* font) { delete reinterpret_cast<gfx::FontState*>(font); }

STROBJ* CreateStringObject(StringObjectSpec spec) {
    auto* state = new (std::nothrow) gfx::StringState;
    if (state == nullptr) return nullptr;
    state->positions = std::move(spec.positions);
    state->text = std::move(spec.text);
    state->run_length = spec.run_length;
    STROBJ& s = state->obj;
    s.cGlyphs = static_cast<ULONG>(state->positions.size());
    s.flAccel = spec.flAccel;
    s.ulCharInc = spec.ulCharInc;
    s.pgp = spec.run_length == 0 && !state->positions.empty() ? state->positions.data() : nullptr;
    // Taken after the move, since a short string may keep its characters inside the string object,
    // at an address that changes with it.
    s.pwszOrg = state->text.empty() ? nullptr : reinterpret_cast<LPWSTR>(state->text.data());
    if (!state->positions.empty()) {
        // Kept in locals, which the compiler holds in registers.
        LONG left = state->positions[0].ptl.x, right = left;
        LONG top = state->positions[0].ptl.y, bottom = top;
        for (const GLYPHPOS& p : state->positions) {
            left = std::min(left, p.ptl.x);
            right = std::max(right, p.ptl.x);
            top = std::min(top, p.ptl.y);
            bottom = std::max(bottom, p.ptl.y);
        }
        // Spans the glyph positions alone, not the glyphs' extents: x from 0 to 40 at y 7 gives 0,
        // 7, 40, 7. A string without positions keeps the zero rectangle.
        s.rclBkGround = RECTL{left, top, right, bottom};
    }
    return &s;
}

void DeleteStringObject(STROBJ* string) { delete reinterpret_cast<gfx::StringState*>(string); }

// Hands the buffers back in `room` so the next string can reuse their memory; they still hold the
// old contents. The other fields of `room` stay as they were.
void DeleteStringObject(STROBJ* string, StringObjectSpec* room) {
    auto* state = reinterpret_cast<gfx::StringState*>(string);
    if (state != nullptr && room != nullptr) {
        room->positions = std::move(state->positions);
        room->text = std::move(state->text);
    }
    delete state;
}

}  // namespace kelv::platform

using kelv::platform::GlyphBitmap;
using kelv::platform::gfx::FontState;
using kelv::platform::gfx::StringState;
using kelv::platform::gfx::XformState;

VOID WINAPI STROBJ_vEnumStart(STROBJ* string) {
    if (string != nullptr) reinterpret_cast<StringState*>(string)->next = 0;
}

BOOL WINAPI STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** positions) {
    if (string == nullptr || count == nullptr || positions == nullptr) {
        SetLastError(kelv::platform::gfx::kErrorInvalidParameter);
        return FALSE;
    }
    auto* state = reinterpret_cast<StringState*>(string);
    const size_t total = state->positions.size();
    const size_t step = state->run_length == 0 ? total : state->run_length;
    // The inner minimum keeps the unsigned subtraction from wrapping. Five positions in runs of 2
    // give 2, 2 and 1, the last with FALSE; a further call gives 0 and a null pointer.
    const size_t n = std::min(step, total - std::min(state->next, total));
    *count = static_cast<ULONG>(n);
    *positions = n == 0 ? nullptr : state->positions.data() + state->next;
    state->next += n;
    return state->next < total ? TRUE : FALSE;
}

ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* out) {
    // More than one glyph is refused because the font has a single result buffer.
    if (font == nullptr || glyphs == nullptr || out == nullptr || count != 1) {
        SetLastError(kelv::platform::gfx::kErrorInvalidParameter);
        return 0;
    }
    auto* state = reinterpret_cast<FontState*>(font);
    if (state->source == nullptr) return 0;
    GLYPHDATA& data = state->data;
    data = GLYPHDATA{};
    data.hg = glyphs[0];
    if (mode == FO_PATHOBJ) {
        state->path.runs.clear();
        // Rewound here, so a new outline can be enumerated without a start call.
        state->path.next = 0;
        if (!state->source->Outline(glyphs[0], &state->path.runs)) return 0;
        data.gdf.ppo = &state->path.obj;
    } else if (mode == FO_GLYPHBITS) {
        GlyphBitmap bitmap;
        // Negative sizes are turned away before the casts below, which would make them huge.
        if (!state->source->Bits(glyphs[0], &bitmap) || bitmap.width < 0 || bitmap.height < 0) return 0;
        // One bit per pixel, rows padded to whole bytes: a width of 10 takes 2 bytes.
        const size_t stride = (static_cast<size_t>(bitmap.width) + 7) / 8;
        const size_t bytes = stride * static_cast<size_t>(bitmap.height);
        if (bitmap.rows.size() < bytes) return 0;
        // The extra byte keeps aj[0] inside the block even for a bitmap without pixels.
        state->bits.assign(offsetof(GLYPHBITS, aj) + bytes + 1, 0);
        auto* bits = reinterpret_cast<GLYPHBITS*>(state->bits.data());
        bits->ptlOrigin = bitmap.origin;
        bits->sizlBitmap = SIZEL{bitmap.width, bitmap.height};
        if (bytes != 0) std::memcpy(bits->aj, bitmap.rows.data(), bytes);
        data.gdf.pgb = bits;
    } else {
        SetLastError(kelv::platform::gfx::kErrorInvalidParameter);
        return 0;
    }
    state->definition = data.gdf;
    *out = &data;
    return 1;
}

IFIMETRICS* WINAPI FONTOBJ_pifi(FONTOBJ* font) {
    if (font == nullptr) return nullptr;
    auto* state = reinterpret_cast<FontState*>(font);
    // A block too short for the fixed record counts as no metrics.
    if (state->ifi.size() < sizeof(IFIMETRICS)) return nullptr;
    return reinterpret_cast<IFIMETRICS*>(state->ifi.data());
}

XFORMOBJ* WINAPI FONTOBJ_pxoGetXform(FONTOBJ* font) {
    return font == nullptr ? nullptr : &reinterpret_cast<FontState*>(font)->xform.obj;
}

// Points in font units through the transform: whole device units (XF_LTOL) or 28.4.
BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out) {
    if (xform == nullptr || in == nullptr || out == nullptr || (mode != XF_LTOL && mode != XF_LTOFX)) {
        SetLastError(kelv::platform::gfx::kErrorInvalidParameter);
        return FALSE;
    }
    const XFORML& m = reinterpret_cast<XformState*>(xform)->m;
    // Applied before rounding, so 28.4 output keeps the fraction of a pixel: y 1000 with eM22
    // -0.05 gives -50 whole units or -800 in 28.4.
    const double scale = mode == XF_LTOFX ? 16.0 : 1.0;
    const auto* src = static_cast<const POINTL*>(in);
    auto* dst = static_cast<POINTL*>(out);
    for (ULONG i = 0; i < count; ++i) {
        // Both coordinates are read before the result is stored, so `in` and `out` may be the same
        // array.
        const double x = src[i].x, y = src[i].y;
        const double dx = (x * m.eM11 + y * m.eM21 + m.eDx) * scale;
        const double dy = (x * m.eM12 + y * m.eM22 + m.eDy) * scale;
        dst[i] = POINTL{kelv::platform::gfx::Round(dx), kelv::platform::gfx::Round(dy)};
    }
    return TRUE;
}
