// The KORVA command layer: one setter per command, each comparing the requested state
// with what was last sent (the state cache), choosing the integer or float form, keeping
// the current point for delta polylines and tracking glyphs in printer memory. Every
// setter answers 0 on success (also when nothing had to be sent) and -1 on failure.
#pragma once

#include <cstdint>

#include "device/korva/korva_encoder.h"
#include "device/output/output_stream.h"

namespace kelv::device {

struct CommandLayer;
struct PrinterMemoryAllocator;

// PDL version gates of the command layer.
inline constexpr uint32_t kPdlOffsetsIn64 = 0x01010801;   // 'DL', 'DM' instead of 'DH', 'DI'
inline constexpr uint32_t kPdlPaletteCache = 0x01020000;  // palettes sent once with 'AV'
inline constexpr uint32_t kMaxOffsetIn64 = 0x3FFFC0;
inline constexpr uint32_t kPaletteCacheBytes = 768;

// What the document start hands the layer: the job's output stream, its PDL version
// (settings item 8205), the page-processing hook switch (item 1343) and the glyph
// memory capacity (0 = no tracking).
struct CommandLayerSettings {
    OutputStream* stream;
    uint32_t pdl_version;
    uint32_t hook_mode;
    uint32_t glyph_capacity;
};

// The form record of 'Eg'.
struct FormRecord {
    uint32_t count;  // characters of the name to send; 0 = up to its terminator
    float matrix[6];
    uint8_t kind;
    uint8_t code;
    float width;   // 0.1 mm
    float height;  // 0.1 mm
};

CommandLayer* CreateCommandLayer(const CommandLayerSettings& settings);
void DestroyCommandLayer(CommandLayer* layer);
[[nodiscard]] int ResetCommandLayerForPage(CommandLayer* layer);
void SetGlyphResetPerPage(CommandLayer* layer, uint32_t reset);
void ResetFontState(CommandLayer* layer);
// Answers the previous setting.
uint32_t EnableStateCache(CommandLayer* layer, uint32_t on);
void SetPdlVersion(CommandLayer* layer, uint32_t version);
OutputStream* CommandLayerStream(const CommandLayer* layer);

[[nodiscard]] int SetOrientationMatrix(CommandLayer* layer, int code);
[[nodiscard]] int SetTransform(CommandLayer* layer, const float m[6]);
void NoteTransform(CommandLayer* layer, const float m[6]);
int GetCachedMatrix(const CommandLayer* layer, float m[6]);
[[nodiscard]] int SetClipRect(CommandLayer* layer, const RECTL& rect);
[[nodiscard]] int ClipToPath(CommandLayer* layer);
[[nodiscard]] int ResetClip(CommandLayer* layer);
[[nodiscard]] int SetLineWidth(CommandLayer* layer, float width);
[[nodiscard]] int SetLineCap(CommandLayer* layer, uint8_t cap);
[[nodiscard]] int SetLineJoin(CommandLayer* layer, uint8_t join);
[[nodiscard]] int SetMiterLimit(CommandLayer* layer, float limit);
[[nodiscard]] int SetDashPattern(CommandLayer* layer, uint8_t style, float offset, uint32_t count,
                                 const float* lengths);
[[nodiscard]] int SetDashPatternInt(CommandLayer* layer, uint8_t style, int32_t offset, uint32_t count,
                                    const int32_t* lengths);
[[nodiscard]] int SetSwitchAI(CommandLayer* layer, uint8_t value);
[[nodiscard]] int SetFillRule(CommandLayer* layer, uint8_t rule);
[[nodiscard]] int SetPaintOperation(CommandLayer* layer, uint8_t operation);
[[nodiscard]] int SetRasterOp(CommandLayer* layer, uint8_t kind, uint32_t code);
int GetCachedRasterOp(const CommandLayer* layer, uint8_t* kind, uint32_t* code);
[[nodiscard]] int SetColor(CommandLayer* layer, uint8_t target, uint8_t kind, const uint8_t* colour);
[[nodiscard]] int SetHatchBrush(CommandLayer* layer, int32_t x, int32_t y, uint8_t target, uint8_t kind,
                                uint8_t hatch, const uint8_t* colour);
[[nodiscard]] int SetMonoPatternBrush(CommandLayer* layer, int32_t x, int32_t y, uint8_t target, uint8_t kind,
                                      const uint8_t* colour, uint16_t width, uint16_t height,
                                      const uint8_t* rows);
[[nodiscard]] int SetImagePatternBrush(CommandLayer* layer, uint32_t x, uint32_t y, uint8_t target,
                                       uint8_t kind, uint8_t bits, uint16_t width, uint16_t height,
                                       uint8_t fixed, uint32_t length, const uint8_t* data);
[[nodiscard]] int SetBrushBackground(CommandLayer* layer, uint8_t target, uint8_t kind, uint8_t mode,
                                     const uint8_t* colour);
[[nodiscard]] int SelectDotScreenBrush(CommandLayer* layer, uint8_t target, uint32_t rgb);
[[nodiscard]] int SetSwitchFF(CommandLayer* layer, int32_t first, int32_t second);

[[nodiscard]] int BeginPath(CommandLayer* layer);
[[nodiscard]] int MoveTo(CommandLayer* layer, PointFix point);
[[nodiscard]] int AddPolyline(CommandLayer* layer, uint32_t count, const PointFix* points);
[[nodiscard]] int AddBeziers(CommandLayer* layer, uint32_t segments, const PointFix* points);
[[nodiscard]] int ClosePath(CommandLayer* layer);
[[nodiscard]] int EndPath(CommandLayer* layer);
[[nodiscard]] int AddRectangle(CommandLayer* layer, const RECTL& rect);
[[nodiscard]] int AddRectangleFix(CommandLayer* layer, const RECTL& rect_fix);
[[nodiscard]] int AddArc(CommandLayer* layer, float cx, float cy, float rx, float ry, float start, float end);
[[nodiscard]] int EmitMaskImage(CommandLayer* layer, const MaskImageRecord& record);
[[nodiscard]] int EmitImage(CommandLayer* layer, const ImageRecord& record);
[[nodiscard]] int WriteRawData(CommandLayer* layer, const void* bytes, uint32_t length);
[[nodiscard]] int WriteRawBlock(CommandLayer* layer, uint16_t length, const void* bytes);

[[nodiscard]] int SelectFont(CommandLayer* layer, int32_t font_id);
[[nodiscard]] int SetFontMatrix(CommandLayer* layer, const float m[6]);
[[nodiscard]] int ShowGlyphs(CommandLayer* layer, int32_t x, int32_t y, uint32_t count, int mode,
                             const uint16_t* codes, const float* advances);
[[nodiscard]] int SetGlyphAdvances(CommandLayer* layer, const GlyphAdvanceRecord& record);
[[nodiscard]] int SetGlyphMemoryOffset(CommandLayer* layer, uint32_t offset);
[[nodiscard]] int DrawStoredGlyph(CommandLayer* layer, float x, float y, uint32_t offset);
[[nodiscard]] int WriteTypedValue(CommandLayer* layer, int type_code, const void* value, uint32_t length);

int IsGlyphCacheOn(const CommandLayer* layer);
[[nodiscard]] int InitGlyphMemory(CommandLayer* layer, uint32_t capacity);
[[nodiscard]] int FreeGlyphMemory(CommandLayer* layer);
[[nodiscard]] int ResetGlyphMemory(CommandLayer* layer);
int64_t FindStoredGlyph(CommandLayer* layer, int16_t code, int16_t font_id, uint8_t format);
// A glyph of a run and its whole-pixel position.
struct HeldGlyph {
    int16_t code;
    int32_t x;
    int32_t y;
};
// FindStoredGlyph, then DrawStoredGlyph, for each glyph of a run of one font in turn, up to the
// first the memory does not hold: answers how many were drawn, or -1 on a failure. The
// stream receives what those calls one by one would give it, in fewer writes.
[[nodiscard]] int64_t DrawHeldGlyphs(CommandLayer* layer, int16_t font_id, uint8_t format,
                                     const HeldGlyph* glyphs, uint32_t count);
int64_t AllocGlyphMemory(CommandLayer* layer, int16_t code, int16_t font_id, uint8_t format, uint32_t size,
                         int allocate);

[[nodiscard]] int StartJobCommand(CommandLayer* layer, uint32_t a, uint32_t b, uint32_t c);
[[nodiscard]] int EndJobCommand(CommandLayer* layer);
[[nodiscard]] int StartPageCommand(CommandLayer* layer, uint8_t colour, uint8_t media, uint8_t paper,
                                   float width, float height);
[[nodiscard]] int EndPageCommand(CommandLayer* layer);
// Texts are converted to the ANSI code page (command_text.cpp).
[[nodiscard]] int SendTextEE(CommandLayer* layer, uint32_t count, const char16_t* text);
[[nodiscard]] int SendTextEH(CommandLayer* layer, uint32_t count, const char16_t* text);
[[nodiscard]] int SendFormRecord(CommandLayer* layer, const FormRecord& record, const char16_t* name);
[[nodiscard]] int SendEF(CommandLayer* layer);
// length 0: up to the terminator.
[[nodiscard]] int WriteComment(CommandLayer* layer, uint32_t length, const char* text);
[[nodiscard]] int SetSwitchFA(CommandLayer* layer, uint8_t selector, uint16_t value);
[[nodiscard]] int SendFB(CommandLayer* layer);
[[nodiscard]] int SkipBackFace(CommandLayer* layer);
[[nodiscard]] int SetSwitchFE(CommandLayer* layer, uint8_t value);
[[nodiscard]] int SetSwitchFH(CommandLayer* layer, uint8_t first, uint8_t second);
[[nodiscard]] int SetSwitchFI(CommandLayer* layer, uint8_t value);

}  // namespace kelv::device
