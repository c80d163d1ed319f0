// Text output from glyph memory: a 100-glyph string whose ten glyphs are already in
// printer memory goes through RenderTextOut (run split, glyph keys, 'DM' per glyph),
// beside plain encoding of the same 'DM' commands. Aim: 500,000 glyphs/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/output/output_stream.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "graphics/text_output.h"
#include "platform/text_objects.h"
#include "settings/items/item_access.h"

namespace {

using namespace kelv;

// Draws one fixed string over and over on a hand-built device whose output lands in memory. Each
// benchmark makes its own Device, which wires stream, command layer, pdev, font and string
// together and tears them down again. The rendering benchmark draws once before its timed loop, so
// the timed calls find the ten glyphs already sent. The plain one writes to the command layer
// directly and leaves pdev, font and string idle. Both empty the sink every 1,000 rounds, which
// bounds its memory.
constexpr int kGlyphs = 100;

// Hands out the same outline for any handle, so handles 0 to 9 differ in identity but not in
// shape. Bits answers false, which leaves the outline as the only form of a glyph.
class Triangles : public platform::GlyphSource {
  public:
    // Coordinates are 28.4 fixed point, so 160 is 10 pixels: a right triangle 10 pixels wide that
    // rises 10 above the baseline, as y grows downward.
    bool Outline(HGLYPH, std::vector<platform::GlyphPathRun>* runs) override {
        *runs = {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{0, 0}, {160, 0}, {0, -160}}}};
        return true;
    }
    bool Bits(HGLYPH, platform::GlyphBitmap*) override { return false; }
};

// The stream and the pdev work with the addresses of sink and colour, so a Device has to stay
// where it was built.
struct Device {
    device::MemorySink sink;
    device::OutputStream* stream = nullptr;
    device::CommandLayer* layer = nullptr;
    std::unique_ptr<graphics::Pdev> pdev;
    graphics::ColorMatchState colour{};
    SURFOBJ surface{};
    FONTOBJ* font = nullptr;
    STROBJ* string = nullptr;
    BRUSHOBJ brush{0, nullptr, 0};

    Device() {
        stream = device::CreateOutputStream(nullptr);
        (void)device::OpenOnMemorySink(stream, &sink);
        layer = device::CreateCommandLayer({stream, 0x01020000, 0, 1u << 20});
        pdev = std::make_unique<graphics::Pdev>();
        // This also wipes whatever the constructor set, so the tags, flags and pointers below must
        // be filled in after it.
        std::memset(static_cast<void*>(pdev.get()), 0, sizeof(graphics::Pdev));
        pdev->tag = pdev->tail_tag = graphics::kPdevTag;
        pdev->doc_page.document_open = pdev->doc_page.page_open = 1;
        pdev->doc_page.header_sent = pdev->doc_page.content_begun = 1;
        pdev->command_layer = layer;
        pdev->color_match = &colour;
        (void)graphics::CreateColorClassCell(reinterpret_cast<graphics::ColorClassCell**>(&pdev->color_class_cell));
        for (auto [id, value] : {std::pair<int, int>{20, 600}, {21, 600}})
            (void)settings::SetItemValueDirect(&pdev->devmode, nullptr, static_cast<settings::DDMID>(id), 2, 2,
                                               static_cast<uint64_t>(value));
        // RenderTextOut is given the surface and no pdev; this field is how it reaches the device.
        surface.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
        IFIMETRICS ifi{};
        ifi.fwdUnitsPerEm = 1000;
        platform::FontObjectSpec spec;
        spec.cxMax = 20;
        spec.ifimetrics = platform::BuildIfiMetrics(ifi, u"Bench", u"Bench");
        // With 1,000 units to the em, 0.05 gives an em of 50 pixels; the negative factor flips the
        // font's upward y.
        spec.transform = XFORML{0.05f, 0, 0, -0.05f, 0, 0};
        spec.source = std::make_shared<Triangles>();
        font = platform::CreateFontObject(spec);
        platform::StringObjectSpec text;
        for (int i = 0; i < kGlyphs; ++i) {
            // Character and handle repeat every ten: i = 23 gives 'D' and handle 3, at x = 100 +
            // 460 = 560.
            text.text += static_cast<char16_t>(u'A' + i % 10);
            text.positions.push_back(GLYPHPOS{static_cast<HGLYPH>(i % 10), nullptr, POINTL{100 + 20 * i, 200}});
        }
        string = platform::CreateStringObject(text);
    }
    // Users go before what they use: the text state while the pdev is still there, the layer
    // before its stream. The pdev and the sink are members and go after this body.
    ~Device() {
        platform::DeleteStringObject(string);
        platform::DeleteFontObject(font);
        graphics::FreeTextState(pdev.get());
        device::DestroyCommandLayer(layer);
        (void)graphics::FreeColorClassCell(reinterpret_cast<graphics::ColorClassCell**>(&pdev->color_class_cell));
        device::DestroyOutputStream(stream);
    }
    void Drain() {
        (void)device::FlushOutput(stream);
        sink.bytes.clear();
        sink.write_sizes.clear();
    }
};

void BM_TextFromGlyphMemory(benchmark::State& state) {
    Device d;
    if (!graphics::RenderTextOut(&d.surface, d.string, d.font, nullptr, nullptr, nullptr, &d.brush, nullptr, nullptr,
                                 0x0D0D)) {
        state.SkipWithError("the first call failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(graphics::RenderTextOut(&d.surface, d.string, d.font, nullptr, nullptr, nullptr,
                                                         &d.brush, nullptr, nullptr, 0x0D0D));
        // Draining is inside the timed loop, so its cost is spread over 1,000 strings, or 100,000
        // glyphs.
        if (++n % 1000 == 0) d.Drain();
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_TextFromGlyphMemory);

// The same 'DM' commands written straight through the command layer.
void BM_PlainStoredGlyphs(benchmark::State& state) {
    Device d;
    int n = 0;
    for (auto _ : state) {
        // Same positions as the string in Device, x from 100 to 2080, with ten glyph codes from 0
        // to 576.
        for (int i = 0; i < kGlyphs; ++i)
            benchmark::DoNotOptimize(device::DrawStoredGlyph(d.layer, static_cast<float>(100 + 20 * i), 200.0f,
                                                             static_cast<uint32_t>(64 * (i % 10))));
        if (++n % 1000 == 0) d.Drain();
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_PlainStoredGlyphs);

}  // namespace
