// Real pixels for windows: FillRect, FrameRect and DrawTextW on memory DCs of 32 bits
// per pixel (the bitmap a DC holds is read, drawn on and written back), text through
// FreeType in the dialog font, and snapshots of a window with its children composed
// from what each painted, written as PNG through libpng.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "core/core.h"
#include "gfx/engine_objects.h"
#include "gfx/gdi_table.h"
#include "gfx/text_layout.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

constexpr uintptr_t kSysBrushBase = 0x0F000000;

// The rows of the 32-bit bitmap a DC holds that a drawing call touches, copied out
// and written back on Close: a call reads and writes only the band it draws in, never
// the whole window. Drawing calls do not nest, so one buffer per thread serves them
// all: fresh large buffers would cost a page fault per page on every call.
std::vector<BYTE>& Scratch() {
    thread_local std::vector<BYTE> bytes;
    return bytes;
}

// The 32-bit bitmap a DC holds, under the object table's lock; null for any other.
gfx::Bitmap* HeldBitmap(HDC dc, HBITMAP* handle = nullptr) {
    gfx::Object* object = gfx::Find(dc, gfx::Kind::kDc);
    if (object == nullptr) return nullptr;
    gfx::Object* held = gfx::Find(object->dc.bitmap, gfx::Kind::kBitmap);
    if (held == nullptr || held->bitmap.shown_bits() != 32) return nullptr;
    if (handle != nullptr) *handle = static_cast<HBITMAP>(object->dc.bitmap);
    return &held->bitmap;
}

struct Surface {
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    int top = 0, rows = 0;               // the band held: rows top .. top + rows - 1
    std::vector<BYTE>& bytes = Scratch();  // B, G, R, 0 per pixel, rows top-down
    // Holds rows first_row .. last_row - 1 (clipped to the bitmap); the whole bitmap by
    // default. The rows are copied straight from the bitmap's own pixels.
    bool Open(HDC dc, int first_row = 0, int last_row = INT_MAX) {
        std::lock_guard guard(gfx::Objects().lock);
        const gfx::Bitmap* b = HeldBitmap(dc, &bitmap);
        if (b == nullptr) return false;
        width = b->width;
        height = b->height;
        top = std::clamp(first_row, 0, height);
        rows = std::clamp(last_row, top, height) - top;
        const size_t row_bytes = static_cast<size_t>(width) * 4;
        bytes.resize(row_bytes * static_cast<size_t>(rows));
        if (rows > 0) std::memcpy(bytes.data(), b->rows.data() + row_bytes * static_cast<size_t>(top), bytes.size());
        return true;
    }
    // Writes the band back; the fourth byte of each pixel is kept 0, as the bitmap holds it.
    void Close(HDC) {
        if (rows == 0) return;
        std::lock_guard guard(gfx::Objects().lock);
        gfx::Object* held = gfx::Find(bitmap, gfx::Kind::kBitmap);
        if (held == nullptr || held->bitmap.shown_bits() != 32 || held->bitmap.width != width ||
            held->bitmap.height != height)
            return;
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0;
        const size_t row_bytes = static_cast<size_t>(width) * 4;
        std::memcpy(held->bitmap.rows.data() + row_bytes * static_cast<size_t>(top), bytes.data(), bytes.size());
    }
    void Put(int x, int y, COLORREF c, int alpha = 255) {
        if (x < 0 || y < top || x >= width || y >= top + rows) return;
        BYTE* p = &bytes[(static_cast<size_t>(y - top) * width + x) * 4];
        const int rgb[3] = {GetBValue(c), GetGValue(c), GetRValue(c)};
        if (alpha == 255) {
            for (int i = 0; i < 3; ++i) p[i] = static_cast<BYTE>(rgb[i]);
            return;
        }
        for (int i = 0; i < 3; ++i) p[i] = static_cast<BYTE>((rgb[i] * alpha + p[i] * (255 - alpha)) / 255);
    }
    BITMAPINFO Info() const {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        return info;
    }
};

bool BrushColour(HBRUSH brush, COLORREF* colour) {
    const auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= COLOR_HOTLIGHT + 1) {
        *colour = GetSysColor(static_cast<int>(value - 1));
        return true;
    }
    if (value >= kSysBrushBase && value <= kSysBrushBase + COLOR_HOTLIGHT * 4 && (value - kSysBrushBase) % 4 == 0) {
        *colour = GetSysColor(static_cast<int>((value - kSysBrushBase) / 4));
        return true;
    }
    return false;
}

// The dialog font: a free sans-serif face from the root's Fonts folder, else from
// the host's font packages.
struct FontFace {
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool tried = false;
};
FontFace& Face() {
    static FontFace f;
    return f;
}

FT_Face LoadFace() {
    FontFace& f = Face();
    if (f.tried) return f.face;
    f.tried = true;
    if (FT_Init_FreeType(&f.library) != 0) return nullptr;
    std::vector<std::string> candidates;
    for (const char16_t* name : {u"C:\\Windows\\Fonts\\LiberationSans-Regular.ttf", u"C:\\Windows\\Fonts\\DejaVuSans.ttf"})
        if (auto host = HostPath(name)) candidates.push_back(*host);
    candidates.push_back("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    candidates.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (FT_New_Face(f.library, path.c_str(), 0, &f.face) == 0) return f.face;
        f.face = nullptr;
    }
    return nullptr;
}

}  // namespace

namespace {
thread_local bool g_capturing = false;
// The picture being composed and where the window painting now sits in it.
struct Backdrop {
    HWND window = nullptr;
    const std::vector<uint32_t>* picture = nullptr;
    int picture_width = 0, picture_height = 0;
    int x = 0, y = 0;
};
thread_local Backdrop g_backdrop;
}  // namespace

void FillWithBackdrop(HWND window, HDC dc) {
    const Backdrop& b = g_backdrop;
    if (window == nullptr || window != b.window || b.picture == nullptr) return;
    Surface s;
    if (!s.Open(dc)) return;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int px = b.x + x, py = b.y + y;
            if (px < 0 || py < 0 || px >= b.picture_width || py >= b.picture_height) continue;
            const uint32_t v = (*b.picture)[static_cast<size_t>(py) * b.picture_width + px];
            BYTE* p = &s.bytes[(static_cast<size_t>(y) * s.width + x) * 4];
            p[0] = static_cast<BYTE>(v), p[1] = static_cast<BYTE>(v >> 8), p[2] = static_cast<BYTE>(v >> 16);
        }
    s.Close(dc);
}

bool CapturingPixels() {
    return g_capturing;
}

HBITMAP NewSurface(HWND window, int width, int height) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    HBITMAP made = CreateBitmap(width, height, 1, 32, nullptr);
    if (made == nullptr) return nullptr;
    WindowRef w = Peek(window);
    WindowRef parent = w && (w->style & WS_CHILD) ? Peek(w->parent) : nullptr;
    const RECT nc = w ? NonClientInsets(*w) : RECT{};
    // Written straight into the new bitmap's pixels: the button face, then what the
    // parent's pixels show where the window sits (only the rows it covers are read).
    std::lock_guard guard(gfx::Objects().lock);
    gfx::Object* object = gfx::Find(made, gfx::Kind::kBitmap);
    if (object == nullptr || object->bitmap.bits_per_pixel != 32) return made;
    gfx::Bitmap& b = object->bitmap;
    const BYTE pattern[4] = {GetBValue(face), GetGValue(face), GetRValue(face), 0};
    for (size_t i = 0; i < b.rows.size(); i += 4) std::memcpy(&b.rows[i], pattern, 4);
    const gfx::Object* from = parent && parent->surface.handle != nullptr
                                  ? gfx::Find(parent->surface.handle, gfx::Kind::kBitmap)
                                  : nullptr;
    if (from == nullptr || from->bitmap.shown_bits() != 32) return made;
    const gfx::Bitmap& p = from->bitmap;
    const int left_at = w->rect.left + nc.left, top_at = w->rect.top + nc.top;
    const int top = std::clamp<int>(top_at, 0, p.height);
    const int bottom = std::clamp<int>(top_at + height, top, p.height);
    const int first = std::clamp<int>(left_at, 0, p.width), last = std::clamp<int>(left_at + width, first, p.width);
    if (last <= first) return made;
    for (int y = top; y < bottom; ++y) {
        const BYTE* src = p.rows.data() + (static_cast<size_t>(y) * p.width + first) * 4;
        BYTE* dst = b.rows.data() + (static_cast<size_t>(y - top_at) * width + (first - left_at)) * 4;
        std::memcpy(dst, src, static_cast<size_t>(last - first) * 4);
        for (int x = 0; x < last - first; ++x) dst[x * 4 + 3] = 0;
    }
    return made;
}

bool SystemBrushColour(HBRUSH brush, COLORREF* colour) {
    return BrushColour(brush, colour);
}

}  // namespace kelv::platform::user

// The drawing calls of the GDI meet the windowing's system-colour brushes.
bool kelv::platform::gfx::SystemBrushColor(HBRUSH brush, COLORREF* color) {
    return user::SystemBrushColour(brush, color);
}

namespace kelv::platform::user {

int FontPixels(HWND window) {
    int points = 8;
    for (WindowRef w = Peek(window); w; w = (w->style & WS_CHILD) ? Peek(w->parent) : nullptr)
        if (w->dialog) {
            points = w->dialog->point_size;
            break;
        }
    return std::max(1, (points * ScreenDpi() + 36) / 72);
}

void FillColour(HDC dc, const RECT& rect, COLORREF colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // Straight into the bitmap's pixels: only the rectangle is touched.
    std::lock_guard guard(gfx::Objects().lock);
    gfx::Bitmap* b = HeldBitmap(dc);
    if (b == nullptr) return;
    const LONG left = std::max<LONG>(0, rect.left), right = std::min<LONG>(b->width, rect.right);
    const LONG top = std::max<LONG>(0, rect.top), bottom = std::min<LONG>(b->height, rect.bottom);
    if (left >= right || top >= bottom) return;
    const BYTE pattern[4] = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    const size_t stride = static_cast<size_t>(b->width) * 4;
    for (LONG y = top; y < bottom; ++y) {
        BYTE* p = b->rows.data() + stride * static_cast<size_t>(y) + static_cast<size_t>(left) * 4;
        for (LONG x = left; x < right; ++x, p += 4) std::memcpy(p, pattern, 4);
    }
}

HBRUSH ControlColours(HWND control, UINT message, HDC dc, COLORREF text, COLORREF back, HBRUSH fallback,
                      COLORREF* ink) {
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    WindowRef w = Peek(control);
    HBRUSH brush = fallback;
    if (w && (w->style & WS_CHILD))
        brush = reinterpret_cast<HBRUSH>(
            SendMessageW(w->parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    if (ink != nullptr) *ink = GetTextColor(dc);
    return brush;
}

void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) {
    LOGBRUSH logical{};
    if (brush == nullptr || (GetObjectW(brush, sizeof logical, &logical) == sizeof logical && logical.lbStyle == BS_NULL))
        return;
    COLORREF colour = 0;
    if (SystemBrushColour(brush, &colour))
        FillColour(dc, rect, colour);
    else
        FillRect(dc, &rect, brush);
}

void FrameColour(HDC dc, const RECT& r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    // Straight into the bitmap's pixels: only the frame's own pixels are touched.
    std::lock_guard guard(gfx::Objects().lock);
    gfx::Bitmap* b = HeldBitmap(dc);
    if (b == nullptr) return;
    const BYTE pattern[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    auto put = [&](LONG x, LONG y) {
        if (x < 0 || y < 0 || x >= b->width || y >= b->height) return;
        std::memcpy(b->rows.data() + (static_cast<size_t>(y) * static_cast<size_t>(b->width) + x) * 4, pattern, 3);
    };
    for (LONG x = r.left; x < r.right; ++x) put(x, r.top), put(x, r.bottom - 1);
    for (LONG y = r.top; y < r.bottom; ++y) put(r.left, y), put(r.right - 1, y);
}

namespace {

// The logical font text is drawn in: the control's own (WM_SETFONT) for a control,
// else the one selected into the DC; null for the dialog face of the template.
HFONT TextFont(HDC dc, HWND window) {
    if (window != nullptr) {
        WindowRef w = Peek(window);
        return w && w->font != nullptr && GetObjectType(w->font) == OBJ_FONT ? w->font : nullptr;
    }
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    return font != nullptr && font != GetStockObject(SYSTEM_FONT) ? static_cast<HFONT>(font) : nullptr;
}

// DrawText with a logical font, through the GDI's own text calls; `colour` null uses
// the DC's text colour and background mode, as DrawTextW does.
int DrawTextInFont(HDC dc, HFONT font, std::u16string_view text, LPWSTR writable, RECT* rect, UINT format,
                   const COLORREF* colour) {
    const int saved = SaveDC(dc);
    SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    gfx::TextFace face;
    face.height = metrics.tmHeight;
    face.ascent = metrics.tmAscent;
    face.external_leading = metrics.tmExternalLeading;
    face.average_width = metrics.tmAveCharWidth;
    face.advances = [dc](std::u16string_view run, std::vector<int>* out) { gfx::TextAdvances(dc, run, out); };
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    if (colour != nullptr) {
        SetTextColor(dc, *colour);
        SetBkMode(dc, TRANSPARENT);
    }
    HBRUSH bar = nullptr;
    const int height =
        gfx::DrawLaidOutText(text, writable, rect, format, face, [&](const gfx::TextLine& line, const RECT* clip) {
            for (const gfx::TextPiece& piece : line.pieces)
                ExtTextOutW(dc, piece.x, line.top, clip != nullptr ? ETO_CLIPPED : 0, clip,
                            reinterpret_cast<LPCWSTR>(piece.text.c_str()), static_cast<UINT>(piece.text.size()),
                            nullptr);
            for (RECT u : line.underlines) {
                if (bar == nullptr) bar = CreateSolidBrush(GetTextColor(dc));
                if (!gfx::ClipTo(&u, clip)) continue;
                gfx::FillRectOnDc(dc, u, bar);
            }
        });
    if (bar != nullptr) DeleteObject(bar);
    RestoreDC(dc, saved);
    return height;
}

// What the template face gives for one character at one size, kept once loaded: a
// dialog repaints the same few characters again and again.
struct Glyph {
    bool loaded = false;   // FreeType loaded it (else the text draws a box)
    int advance = 0;
    int left = 0, top = 0;  // bitmap_left, bitmap_top
    int width = 0, rows = 0;
    std::vector<BYTE> coverage;  // rows x width, top-down
};
struct Measures {
    int ascent = 0, height = 0, average_width = 0;
};
// Both keyed by size and character; only used with the face's mutex held.
struct GlyphCache {
    FT_Face face = nullptr;
    int em = 0;  // the size FT_Set_Pixel_Sizes last set
    std::unordered_map<int, Measures> measures;
    std::unordered_map<uint64_t, int> advances;  // FT_LOAD_DEFAULT advance, -1: not loaded
    std::unordered_map<uint64_t, Glyph> glyphs;
};
GlyphCache& Glyphs() {
    static GlyphCache cache;
    return cache;
}
uint64_t GlyphKey(int em, char16_t c) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(em)) << 16) | c;
}
void SetFaceSize(FT_Face face, int em) {
    GlyphCache& cache = Glyphs();
    if (cache.face == face && cache.em == em) return;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
    cache.face = face;
    cache.em = em;
}
// The advance FT_LOAD_DEFAULT gives, or -1 when the character does not load.
int DefaultAdvance(FT_Face face, int em, char16_t c) {
    auto& advances = Glyphs().advances;
    const uint64_t key = GlyphKey(em, c);
    if (auto it = advances.find(key); it != advances.end()) return it->second;
    SetFaceSize(face, em);
    const int advance = FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 ? static_cast<int>(face->glyph->advance.x >> 6) : -1;
    advances.emplace(key, advance);
    return advance;
}
const Glyph& RenderedGlyph(FT_Face face, int em, char16_t c) {
    auto& glyphs = Glyphs().glyphs;
    const uint64_t key = GlyphKey(em, c);
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    SetFaceSize(face, em);
    Glyph g;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
        g.loaded = true;
        g.advance = static_cast<int>(face->glyph->advance.x >> 6);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        const FT_Bitmap& b = face->glyph->bitmap;
        g.width = static_cast<int>(b.width);
        g.rows = static_cast<int>(b.rows);
        g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col)
                g.coverage[row * b.width + col] = b.buffer[row * static_cast<unsigned>(b.pitch) + col];
    }
    return glyphs.emplace(key, std::move(g)).first->second;
}

// The template face's measures at `em` pixels; without a font file the text still
// takes its room: a box per character. Call with the face's mutex held.
gfx::TextFace TemplateFace(FT_Face face, int em) {
    gfx::TextFace out;
    out.ascent = em;
    out.height = em * 6 / 5;
    out.average_width = std::max(1, em / 2);
    if (face != nullptr) {
        auto& known = Glyphs().measures;
        auto it = known.find(em);
        if (it == known.end()) {
            SetFaceSize(face, em);
            Measures m;
            m.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
            m.height = static_cast<int>(face->size->metrics.height >> 6);
            m.average_width = out.average_width;
            if (FT_Load_Char(face, u'x', FT_LOAD_DEFAULT) == 0)
                m.average_width = std::max(1, static_cast<int>(face->glyph->advance.x >> 6));
            it = known.emplace(em, m).first;
        }
        out.ascent = it->second.ascent;
        out.height = it->second.height;
        out.average_width = it->second.average_width;
    }
    out.advances = [face, em](std::u16string_view run, std::vector<int>* advances) {
        advances->clear();
        for (char16_t c : run) {
            const int advance = face != nullptr ? DefaultAdvance(face, em, c) : -1;
            advances->push_back(advance >= 0 ? advance : em / 2);
        }
    };
    return out;
}

// A run in the template face with its left edge at x and its top at `top`.
void DrawTemplateRun(Surface& s, FT_Face face, const gfx::TextFace& measures, int em, std::u16string_view run, int x,
                     int top, COLORREF colour, const RECT* clip) {
    const int baseline = top + measures.ascent;
    auto inside = [&](int px, int py) {
        return clip == nullptr || (px >= clip->left && px < clip->right && py >= clip->top && py < clip->bottom);
    };
    for (char16_t c : run) {
        int advance = em / 2;
        const Glyph* g = face != nullptr ? &RenderedGlyph(face, em, c) : nullptr;
        if (g != nullptr && g->loaded) {
            advance = g->advance;
            const int gx = x + g->left, gy = baseline - g->top;
            for (int row = 0; row < g->rows; ++row)
                for (int col = 0; col < g->width; ++col) {
                    const int alpha = g->coverage[static_cast<size_t>(row) * static_cast<size_t>(g->width) + col];
                    const int px = gx + col, py = gy + row;
                    if (alpha > 0 && inside(px, py)) s.Put(px, py, colour, alpha);
                }
        } else if (c != u' ') {
            for (int py = baseline - em / 2; py < baseline; ++py)
                for (int px = x + 1; px < x + advance - 1; ++px)
                    if (inside(px, py)) s.Put(px, py, colour);
        }
        x += advance;
    }
}

}  // namespace

int DrawTextColour(HDC dc, std::u16string_view text, RECT* rect, UINT format, COLORREF colour, HWND window) {
    return DrawTextWith(dc, text, rect, format, &colour, window);
}

int DrawTextWith(HDC dc, std::u16string_view text, RECT* rect, UINT format, const COLORREF* colour_or_dc,
                 HWND window, LPWSTR writable) {
    if (rect == nullptr) return 0;
    if (HFONT font = TextFont(dc, window)) return DrawTextInFont(dc, font, text, writable, rect, format, colour_or_dc);
    const COLORREF colour = colour_or_dc != nullptr ? *colour_or_dc : GetTextColor(dc);
    FontFace& f = Face();
    std::lock_guard lock(f.mutex);
    FT_Face face = LoadFace();
    const int em = FontPixels(window);
    const gfx::TextFace measures = TemplateFace(face, em);
    return gfx::DrawLaidOutText(text, writable, rect, format, measures, [&](const gfx::TextLine& line, const RECT* clip) {
        // The band of the line, with room for glyphs that reach past it when not clipped.
        Surface s;
        const bool opened = clip != nullptr ? s.Open(dc, std::max<LONG>(clip->top, line.top),
                                                     std::min<LONG>(clip->bottom, line.top + measures.height))
                                            : s.Open(dc, line.top - em, line.top + measures.height + em);
        if (!opened) return;
        for (const gfx::TextPiece& piece : line.pieces)
            DrawTemplateRun(s, face, measures, em, piece.text, piece.x, line.top, colour, clip);
        for (RECT u : line.underlines)
            if (gfx::ClipTo(&u, clip))
                for (int y = u.top; y < u.bottom; ++y)
                    for (int x = u.left; x < u.right; ++x) s.Put(x, y, colour);
        s.Close(dc);
    });
}

int MeasureWindowText(HWND window, std::u16string_view text, std::vector<int>* advances) {
    std::vector<int> scratch;
    if (advances == nullptr) advances = &scratch;
    if (HFONT font = TextFont(nullptr, window)) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        gfx::TextAdvances(dc, text, advances);
        SelectObject(dc, old);
        DeleteDC(dc);
        return metrics.tmHeight;
    }
    FontFace& f = Face();
    std::lock_guard lock(f.mutex);
    const gfx::TextFace measures = TemplateFace(LoadFace(), FontPixels(window));
    measures.advances(text, advances);
    return measures.height;
}

void KeepPixels(HWND window, HDC dc) {
    WindowRef w = Peek(window);
    Surface s;
    if (!w || !s.Open(dc)) return;
    w->pixels.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (size_t i = 0; i < w->pixels.size(); ++i)
        w->pixels[i] = s.bytes[i * 4] | (s.bytes[i * 4 + 1] << 8) | (static_cast<uint32_t>(s.bytes[i * 4 + 2]) << 16);
    w->pixels_width = s.width;
    w->pixels_height = s.height;
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (int printed = gfx::FillPrinterRect(dc, rect, brush); printed >= 0) return printed;
    if (rect == nullptr) return 0;
    return gfx::FillRectOnDc(dc, *rect, brush) ? 1 : 0;
}

int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    COLORREF colour = 0;
    if (rect == nullptr || !BrushColour(brush, &colour)) return 0;
    FrameColour(dc, *rect, colour);
    return 1;
}

BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect) {
    if (rect == nullptr) return FALSE;
    FrameColour(dc, *rect, RGB(0, 0, 0));
    return TRUE;
}

int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (text == nullptr) return 0;
    std::u16string_view view = count < 0 ? View(text) : std::u16string_view(text, static_cast<size_t>(count));
    // DT_MODIFYSTRING writes the shortened text back, as Windows does into the caller's buffer.
    LPWSTR writable = (format & DT_MODIFYSTRING) ? const_cast<LPWSTR>(text) : nullptr;
    if (const int printed = gfx::PrinterDrawText(dc, view, writable, rect, format); printed >= 0) return printed;
    // The template face draws in the window text colour; a selected font in the DC's
    // text colour and background mode.
    if (TextFont(dc, nullptr) != nullptr) return DrawTextWith(dc, view, rect, format, nullptr, nullptr, writable);
    const COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    return DrawTextWith(dc, view, rect, format, &colour, nullptr, writable);
}

namespace {

// The frame and title bar of a top-level window, classic style: a raised edge, the
// caption bar with the window's text in bold and, with WS_SYSMENU, the close button
// (and the help button of WS_EX_CONTEXTHELP), into `out` (cw x ch pixels).
void DrawFrame(HWND window, DWORD style, DWORD ex_style, const RECT& frame, int cw, int ch, std::vector<uint32_t>* out) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(cw, ch, 1, 32, nullptr);
    if (dc == nullptr || bitmap == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
        return;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_3DLIGHT),
                   white = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW),
                   dark = GetSysColor(COLOR_3DDKSHADOW);
    FillColour(dc, RECT{0, 0, cw, ch}, face);
    // A raised edge: light and white lines top-left, dark and shadow lines bottom-right.
    auto raised = [&](RECT r) {
        FillColour(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, light);
        FillColour(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, light);
        FillColour(dc, RECT{r.left + 1, r.top + 1, r.right - 2, r.top + 2}, white);
        FillColour(dc, RECT{r.left + 1, r.top + 1, r.left + 2, r.bottom - 2}, white);
        FillColour(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
        FillColour(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
        FillColour(dc, RECT{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, shadow);
        FillColour(dc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, shadow);
    };
    const int edge = frame.left;
    if (edge >= 2)
        raised(RECT{0, 0, cw, ch});
    else if (edge == 1)
        FrameColour(dc, RECT{0, 0, cw, ch}, dark);
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const int bar_bottom = frame.top - 1;  // a line of the face colour under the bar
        RECT bar{edge, edge, cw - edge, bar_bottom};
        FillColour(dc, bar, GetSysColor(COLOR_ACTIVECAPTION));
        int text_right = bar.right - 2;
        const int button_h = std::max(6, static_cast<int>(bar.bottom - bar.top) - 4);
        const int button_w = button_h + 2;
        auto caption_button = [&](int right, const char16_t* glyph) {
            RECT b{right - button_w, bar.top + 2, right, bar.top + 2 + button_h};
            FillColour(dc, b, face);
            raised(b);
            HFONT symbol = CreateFontW(-(button_h - 4), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                       u"MS Shell Dlg");
            HGDIOBJ old = SelectObject(dc, symbol);
            RECT glyph_rect{b.left, b.top, b.right - 1, b.bottom - 1};
            DrawTextColour(dc, glyph, &glyph_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                           GetSysColor(COLOR_BTNTEXT), nullptr);
            SelectObject(dc, old);
            DeleteObject(symbol);
            return static_cast<int>(b.left);
        };
        if (style & WS_SYSMENU) {
            text_right = caption_button(bar.right - 2, u"\u00D7") - 2;  // the close button's cross
            if (ex_style & WS_EX_CONTEXTHELP) text_right = caption_button(text_right, u"?") - 2;
        }
        const int length = GetWindowTextLengthW(window);
        std::vector<WCHAR> text(static_cast<size_t>(std::max(0, length)) + 1);
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
        HFONT bold = CreateFontW(-((8 * ScreenDpi() + 36) / 72), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                 0, u"MS Shell Dlg");
        HGDIOBJ old = SelectObject(dc, bold);
        RECT text_rect{bar.left + Scale(4), bar.top, text_right, bar.bottom};
        DrawTextColour(dc, std::u16string_view(text.data()), &text_rect,
                       DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                       GetSysColor(COLOR_CAPTIONTEXT), nullptr);
        SelectObject(dc, old);
        DeleteObject(bold);
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), cw, -ch, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bytes(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(ch), bytes.data(), &info, DIB_RGB_COLORS) == ch)
        for (size_t i = 0; i < out->size(); ++i)
            (*out)[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// A window's scroll bars (and the border round them) into the picture, its window
// rectangle's top-left at `at`, within `clip` and outside `excluded`.
void DrawBarsInto(HWND window, std::vector<uint32_t>* out, int cw, int ch, POINT at, const RECT& clip,
                  const std::vector<RECT>& excluded) {
    RECT outer;
    GetWindowRect(window, &outer);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    if (width <= 0 || height <= 0) return;
    WindowRef w = Peek(window);
    if (!w) return;
    const RECT nc = NonClientInsets(*w);
    const RECT frame = FrameInsets(w->style, w->ex_style);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawWindowBars(window, dc, POINT{0, 0});
    std::vector<uint32_t> bits(static_cast<size_t>(width) * static_cast<size_t>(height));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SelectObject(dc, old);
    const bool read = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(dc);
    if (!read) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= nc.left && x < width - nc.right && y >= nc.top && y < height - nc.bottom) continue;  // the client
            if (x < frame.left || x >= width - frame.right || y < frame.top || y >= height - frame.bottom)
                continue;  // a top-level window's frame and title bar
            const int px = at.x + x, py = at.y + y;
            if (px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom || px >= cw || py >= ch) continue;
            bool hidden = false;
            for (const RECT& r : excluded)
                if (px >= r.left && px < r.right && py >= r.top && py < r.bottom) hidden = true;
            if (!hidden) (*out)[static_cast<size_t>(py) * cw + px] = bits[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
        }
}

}  // namespace

namespace kelv::testhooks {

std::vector<uint32_t> SnapshotWindowPixels(HWND window, int* width, int* height) {
    std::vector<uint32_t> out;
    WindowRef root = Peek(window);
    if (!root) return out;
    // A top-level window is pictured whole: its frame and title bar around the client area.
    RECT outer;
    GetWindowRect(window, &outer);
    const RECT frame = NonClientInsets(*root);
    const RECT title = FrameInsets(root->style, root->ex_style);
    RECT client;
    GetClientRect(window, &client);
    const bool framed = frame.left + frame.top + frame.right + frame.bottom > 0;
    const int cw = framed ? outer.right - outer.left : client.right;
    const int ch = framed ? outer.bottom - outer.top : client.bottom;
    if (cw <= 0 || ch <= 0) return out;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    out.assign(static_cast<size_t>(cw) * static_cast<size_t>(ch),
               (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face));
    if (title.left + title.top + title.right + title.bottom > 0)
        DrawFrame(window, root->style, root->ex_style, title, cw, ch, &out);
    // Each window paints afresh over what is under it, parents before their children
    // and siblings from the top of the z-order down, as the paint messages come; its
    // pixels go into the picture within its parent's. A window with WS_CLIPSIBLINGS
    // leaves alone the siblings above it (so does every window inside it), and one with
    // WS_CLIPCHILDREN its children; without them a later paint covers the others.
    using Rects = std::vector<RECT>;
    auto visible = [](const WindowRef& w) { return w && (w->style & WS_VISIBLE); };
    std::function<void(HWND, int, int, RECT, const Rects&)> paint = [&](HWND h, int ox, int oy, RECT clip,
                                                                         const Rects& inherited) {
        WindowRef w = Peek(h);
        if (!visible(w)) return;
        Rects excluded = inherited;
        // A dropped combo box's list is a window of its own on the screen: nothing
        // under it paints over it.
        auto dropped_list = [](HWND sibling) {
            return ClassNameOf(sibling) == u"COMBOBOX" && SendMessageW(sibling, CB_GETDROPPEDSTATE, 0, 0) != 0;
        };
        const RECT nc = NonClientInsets(*w);
        if (w->style & WS_CHILD)
            if (WindowRef parent = Peek(w->parent)) {
                // The parent's client origin.
                const int px = ox - nc.left - w->rect.left, py = oy - nc.top - w->rect.top;
                for (HWND sibling : parent->children) {
                    if (sibling == h) break;
                    WindowRef other = Peek(sibling);
                    if (visible(other) && ((w->style & WS_CLIPSIBLINGS) || dropped_list(sibling)))
                        excluded.push_back(RECT{px + other->rect.left, py + other->rect.top, px + other->rect.right,
                                                py + other->rect.bottom});
                }
            }
        Rects own = excluded;
        if (w->style & WS_CLIPCHILDREN)
            for (HWND child : w->children)
                if (WindowRef c = Peek(child); visible(c))
                    own.push_back(RECT{ox + c->rect.left, oy + c->rect.top, ox + c->rect.right, oy + c->rect.bottom});
        g_backdrop = Backdrop{h, &out, cw, ch, ox, oy};
        g_capturing = true;
        w->pixels.clear();
        w->pixels_width = w->pixels_height = 0;
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
        g_capturing = false;
        g_backdrop = Backdrop{};
        // The window's pixels that others' clipping leaves it.
        std::vector<uint8_t> masked;
        if (!own.empty()) {
            masked.assign(static_cast<size_t>(w->pixels_width) * static_cast<size_t>(w->pixels_height), 0);
            for (const RECT& r : own)
                for (int y = std::max<int>(0, r.top - oy); y < std::min<int>(w->pixels_height, r.bottom - oy); ++y)
                    for (int x = std::max<int>(0, r.left - ox); x < std::min<int>(w->pixels_width, r.right - ox); ++x)
                        masked[static_cast<size_t>(y) * w->pixels_width + x] = 1;
        }
        for (int y = 0; y < w->pixels_height; ++y)
            for (int x = 0; x < w->pixels_width; ++x) {
                const int px = ox + x, py = oy + y;
                if (px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom) continue;
                const size_t i = static_cast<size_t>(y) * w->pixels_width + x;
                if (!masked.empty() && masked[i] != 0) continue;
                out[static_cast<size_t>(py) * cw + px] = w->pixels[i];
            }
        // The pictured window's own bars lie outside its client area, inside the picture.
        if (ShowsWindowBars(*w))
            DrawBarsInto(h, &out, cw, ch, POINT{ox - nc.left, oy - nc.top}, h == window ? RECT{0, 0, cw, ch} : clip,
                         excluded);
        RECT inner_client;
        GetClientRect(h, &inner_client);
        RECT inner{std::max<LONG>(clip.left, ox), std::max<LONG>(clip.top, oy),
                   std::min<LONG>(clip.right, ox + inner_client.right), std::min<LONG>(clip.bottom, oy + inner_client.bottom)};
        const std::vector<HWND> children = w->children;
        for (HWND child : children) {
            WindowRef c = Peek(child);
            if (!c) continue;
            const RECT child_nc = NonClientInsets(*c);
            paint(child, ox + c->rect.left + child_nc.left, oy + c->rect.top + child_nc.top, inner, excluded);
        }
    };
    paint(window, frame.left, frame.top,
          RECT{frame.left, frame.top, frame.left + client.right, frame.top + client.bottom}, Rects{});
    if (width != nullptr) *width = cw;
    if (height != nullptr) *height = ch;
    return out;
}

bool SnapshotWindowPng(HWND window, const std::string& host_path) {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = SnapshotWindowPixels(window, &width, &height);
    if (pixels.empty()) return false;
    FILE* file = std::fopen(host_path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set after setjmp, read after a possible longjmp
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
                row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(v >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(v >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(v);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace kelv::testhooks
