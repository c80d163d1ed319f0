// Speed of path rendering: DrvFillPath's worker filling a 1,000-point polygon through
// the clip cache, brush selection and the path emitter, beside the plain encoding of the
// same commands straight through the command layer. Aim: 2 million points per second;
// the `ratio` counter is the rendering's time over the plain encoding's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/output/output_stream.h"
#include "graphics/path_render.h"
#include "platform/engine_objects.h"

namespace {

using namespace kelv;

// Fills one star-shaped polygon again and again by two routes and compares their times.
// BM_DrvFillPath sets up pdev, clip, brush and path by hand and times RenderPath on them. It then
// passes the same points and the number of rounds to PlainSeconds, which issues the path commands
// itself. Each route has its own Output, drained every 64 rounds. The plain run follows the
// benchmark loop, so it stays out of the reported time per iteration.
constexpr int kPoints = 1000;

// Radii 1000 and 600 alternate around (2000, 2000), and the factor 16 makes 28.4 fixed point.
// Point 0 is (3000, 2000), stored as (48000, 32000); point 1 is about (2599.99, 2003.77), stored
// as (41600, 32060).
std::vector<POINTFIX> Polygon() {
    std::vector<POINTFIX> points;
    for (int i = 0; i < kPoints; ++i) {
        const double a = 2 * 3.14159265358979 * i / kPoints, r = i % 2 == 0 ? 1000 : 600;
        points.push_back(POINTFIX{static_cast<FIX>(std::lround((2000 + r * std::cos(a)) * 16)),
                                  static_cast<FIX>(std::lround((2000 + r * std::sin(a)) * 16))});
    }
    return points;
}

// The command layer over a memory sink that is emptied as it fills.
struct Output {
    device::MemorySink sink;
    device::OutputStream* stream = device::CreateOutputStream(nullptr);
    device::CommandLayer* layer = nullptr;
    Output() {
        (void)device::OpenOnMemorySink(stream, &sink);
        layer = device::CreateCommandLayer({stream, 0x01020000, 0, 0});
        (void)device::ResetCommandLayerForPage(layer);
    }
    // The layer writes into the stream, so it goes first; the sink, a member, outlives both.
    ~Output() {
        device::DestroyCommandLayer(layer);
        device::DestroyOutputStream(stream);
    }
    void Drain() {
        (void)device::FlushOutput(stream);
        sink.bytes.clear();
    }
};

double PlainSeconds(const std::vector<POINTFIX>& points, int64_t rounds) {
    Output out;
    const uint8_t red[3] = {255, 0, 0};
    // Reads the points in place, which relies on POINTFIX and device::PointFix having the same
    // layout. The first point goes to MoveTo and the other 999 to AddPolyline; ClosePath adds the
    // last edge.
    const auto* fix = reinterpret_cast<const device::PointFix*>(points.data());
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < rounds; ++i) {
        (void)device::SetColor(out.layer, 2, 4, red);
        (void)device::SetFillRule(out.layer, 1);
        (void)device::BeginPath(out.layer);
        (void)device::MoveTo(out.layer, fix[0]);
        (void)device::AddPolyline(out.layer, kPoints - 1, fix + 1);
        (void)device::ClosePath(out.layer);
        (void)device::SetPaintOperation(out.layer, 2);
        (void)device::EndPath(out.layer);
        if (i % 64 == 0) out.Drain();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrvFillPath(benchmark::State& state) {
    Output out;
    auto pdev = std::make_unique<graphics::Pdev>();
    pdev->tag = pdev->tail_tag = graphics::kPdevTag;
    pdev->heap = HeapCreate(0, 0, 0);
    pdev->doc_page.document_open = pdev->doc_page.page_open = pdev->doc_page.content_begun = 1;
    // The layer is only borrowed: out is declared before pdev and so is destroyed after it.
    pdev->command_layer = out.layer;
    graphics::ResetClipCache(pdev.get());
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
    platform::gfx::PathState path;
    // A single record that begins, ends and closes the subpath holds the whole polygon.
    path.records.push_back(
        platform::gfx::PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, Polygon()});
    platform::gfx::ClipState clip;
    clip.obj.iDComplexity = DC_RECT;
    // The star spans 1000 to 3000 both ways, so this rectangle cuts nothing off.
    clip.obj.rclBounds = RECTL{100, 100, 3900, 3900};
    BRUSHOBJ brush{};
    brush.iSolidColor = 0xFF0000;
    int64_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (graphics::RenderPath(&surface, &path.obj, &clip.obj, nullptr, nullptr, nullptr, &brush, nullptr, 0x0D0D,
                                 FP_ALTERNATEMODE, graphics::kDrawFill) != 1)
            state.SkipWithError("the fill failed");
        if (++rounds % 64 == 0) out.Drain();
    }
    const double rendered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Needs the final count of rounds, so it can only run once the loop is over.
    const double plain = PlainSeconds(path.records[0].points, rounds);
    state.counters["points"] = benchmark::Counter(static_cast<double>(rounds) * kPoints, benchmark::Counter::kIsRate);
    state.counters["plain_points_per_s"] = plain > 0 ? static_cast<double>(rounds) * kPoints / plain : 0;
    // Both times are wall-clock and cover equal rounds, so 3.0 would mean rendering takes three
    // times as long as plain encoding. The test avoids dividing by a zero time.
    state.counters["ratio"] = plain > 0 ? rendered / plain : 0;
    // The clip cache is released while the pdev's heap still exists; HeapDestroy then ends that
    // heap.
    graphics::FreeClipCache(pdev.get());
    HeapDestroy(pdev->heap);
}
BENCHMARK(BM_DrvFillPath);

}  // namespace
