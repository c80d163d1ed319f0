// Font bytes through the glyph source into the record writer: every glyph the font
// gives (outline and bitmap) is written after a 'DL' and read back by the job reader,
// which must list it as a whole glyph record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/korva/command_layer.h"
#include "device/korva/korva_decoder.h"
#include "device/output/output_stream.h"
#include "graphics/text_output.h"
#include "platform/text_objects.h"

namespace {

using namespace kelv;

// Flushes first, so that the sink holds the entire record, and empties it afterwards so the next
// glyph starts from nothing. Exactly two items must come back; a wrong length or count in the
// record would upset that, and the abort makes the fuzzer report it.
void CheckRecord(device::MemorySink& sink, device::OutputStream* stream) {
    (void)device::FlushOutput(stream);
    const device::DecodeResult r = device::DecodeKorvaCommands(sink.bytes.data(), sink.bytes.size());
    if (!r.ok || r.items.size() != 2 || r.items[1].name != "glyph") std::abort();
    sink.bytes.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Keeps the em size between 4 and 123.
    const LONG em = 4 + data[0] % 120;
    const bool short_allowed = (data[1] & 1) != 0, page_hook = (data[1] & 2) != 0, bold_box = (data[1] & 4) != 0;
    std::vector<uint8_t> bytes(data + 2, data + size);
    std::string why;
    FONTOBJ* font = platform::CreateFontObjectFromBytes(bytes, em, &why);
    // Bytes that don't load as a font are uninteresting input, not a failure.
    if (font == nullptr) return 0;
    device::MemorySink sink;
    device::OutputStream* stream = device::CreateOutputStream(nullptr);
    (void)device::OpenOnMemorySink(stream, &sink);
    device::CommandLayer* layer = device::CreateCommandLayer({stream, 0x01020000, 0, 0});
    for (HGLYPH g = 0; g < 6; ++g) {
        void* out = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &g, &out) == 1) {
            graphics::OutlineForm form;
            form.short_allowed = short_allowed;
            form.page_hook = page_hook;
            form.bold_box = bold_box;
            form.em_points = static_cast<float>(em);
            graphics::OutlineGlyph outline;
            // A refused outline is skipped, but one that was accepted must also be written without
            // error.
            if (graphics::BuildOutlineGlyph(static_cast<GLYPHDATA*>(out)->gdf.ppo, form, &outline) == 0) {
                if (device::SetGlyphMemoryOffset(layer, 0) != 0 || graphics::WriteOutlineGlyph(layer, outline, form) != 0)
                    std::abort();
                CheckRecord(sink, stream);
            }
        }
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &out) == 1) {
            const GLYPHBITS* bits = static_cast<GLYPHDATA*>(out)->gdf.pgb;
            // A length of 0 marks a bitmap the record can't hold, which WriteBitmapGlyph would
            // refuse.
            if (graphics::BitmapGlyphLength(bits->sizlBitmap.cx, bits->sizlBitmap.cy) != 0) {
                if (device::SetGlyphMemoryOffset(layer, 0) != 0 || graphics::WriteBitmapGlyph(layer, bits, nullptr) != 0)
                    std::abort();
                CheckRecord(sink, stream);
            }
        }
    }
    // The layer writes to the stream, so it goes first.
    device::DestroyCommandLayer(layer);
    device::DestroyOutputStream(stream);
    platform::DeleteFontObjectFromBytes(font);
    return 0;
}
