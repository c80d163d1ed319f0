// Speed of the KORVA output path: mixed path commands through the command layer, and
// large raw blocks through the output stream into a file, beside the same bytes written
// with plain 64 KiB write() calls; and glyphs looked up in a printer memory that holds
// thousands of them, as a long text job keeps them from page to page. Aims: 20 million
// commands per second or more; raw blocks at no less than half the speed of the plain
// writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/korva/command_layer.h"
#include "device/korva/printer_memory.h"
#include "device/output/output_stream.h"
#include "platform/testhooks.h"

namespace {

using namespace kelv::device;

constexpr size_t kBlock = 1 << 20;  // raw block size of one write to the stream
constexpr size_t kPlainWrite = 64 * 1024;

// A private system root for the file benchmarks, removed at exit.
char g_root[64];

void RemoveBenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

std::string BenchRoot() {
    if (g_root[0] == 0) {
        std::snprintf(g_root, sizeof g_root, "%s", "/tmp/korva_bench_XXXXXX");
        if (mkdtemp(g_root) == nullptr) std::snprintf(g_root, sizeof g_root, "%s", "/tmp/korva_bench");
        kelv::testhooks::SetRoot(g_root);
        std::atexit(RemoveBenchRoot);
    }
    return g_root;
}

void BM_PathCommands(benchmark::State& state) {
    MemorySink sink;
    OutputStream* stream = CreateOutputStream(nullptr);
    (void)OpenOnMemorySink(stream, &sink);
    CommandLayer* layer = CreateCommandLayer({stream, 0x01020000, 0, 0});
    (void)ResetCommandLayerForPage(layer);
    const uint8_t red[3] = {255, 0, 0};
    const uint8_t blue[3] = {0, 0, 255};
    PointFix line[4];
    PointFix curve[3];
    int64_t commands = 0;
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = (i % 2000) * 16;
        const int32_t y = ((i / 2000) % 2000) * 16;
        for (int k = 0; k < 4; ++k) line[k] = {x + (k + 1) * 160, y + (k % 2) * 80};
        for (int k = 0; k < 3; ++k) curve[k] = {x + k * 48 + 8, y + 400 + k * 16};  // fractional: float form
        int r = BeginPath(layer);
        r |= MoveTo(layer, {x, y});
        r |= AddPolyline(layer, 4, line);
        r |= AddBeziers(layer, 1, curve);
        r |= AddRectangleFix(layer, RECTL{x, y, x + 320, y + 320});
        r |= ClosePath(layer);
        r |= SetColor(layer, 2, kColourRgb, (i & 1) ? red : blue);
        r |= SetPaintOperation(layer, static_cast<uint8_t>(1 + (i & 1)));
        r |= EndPath(layer);
        commands += 9;
        if (r != 0) state.SkipWithError("command failed");
        if (sink.bytes.size() > (64u << 20)) {
            sink.bytes.clear();
            sink.write_sizes.clear();
        }
        ++i;
    }
    state.SetItemsProcessed(commands);
    DestroyCommandLayer(layer);
    DestroyOutputStream(stream);
}
BENCHMARK(BM_PathCommands);

void BM_RawBlocksThroughStream(benchmark::State& state) {
    (void)BenchRoot();
    std::vector<uint8_t> block(kBlock, 0x5A);
    OutputStream* stream = CreateOutputStream(nullptr);
    uint32_t size = 0;
    if (OpenOutputFile(stream, u"C:\\raw_stream.prn", &size, 1) != 0) state.SkipWithError("cannot open file");
    for (auto _ : state) {
        if (WriteOutput(stream, kBlock, block.data()) != static_cast<int64_t>(kBlock)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    (void)CloseOutputFile(stream, &size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    DestroyOutputStream(stream);
}
BENCHMARK(BM_RawBlocksThroughStream);

void BM_RawBlocksPlainWrite(benchmark::State& state) {
    const std::string path = BenchRoot() + "/raw_plain.prn";
    std::vector<uint8_t> block(kBlock, 0x5A);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) state.SkipWithError("cannot open file");
    for (auto _ : state) {
        for (size_t done = 0; done < kBlock; done += kPlainWrite) {
            if (write(fd, block.data() + done, kPlainWrite) != static_cast<ssize_t>(kPlainWrite)) {
                state.SkipWithError("write failed");
                break;
            }
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_RawBlocksPlainWrite);

// A 4 MB glyph memory with `range(0)` glyphs of 256 bytes each, every one looked up in turn.
void BM_FindAmongStoredGlyphs(benchmark::State& state) {
    PrinterMemoryAllocator* memory = nullptr;
    if (CreatePrinterMemory(4u << 20, &memory) != kMemoryOk) {
        state.SkipWithError("no allocator");
        return;
    }
    const auto glyphs = static_cast<int16_t>(state.range(0));
    uint64_t offset = 0;
    for (int16_t code = 0; code < glyphs; ++code)
        if (AllocatePrinterMemory(memory, code, 1, 17, 256, &offset) != kMemoryOk) state.SkipWithError("full");
    int16_t code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindPrinterMemory(memory, code, 1, 17, &offset));
        code = static_cast<int16_t>((code + 7) % glyphs);
    }
    state.SetItemsProcessed(state.iterations());
    (void)DestroyPrinterMemory(memory);
}
BENCHMARK(BM_FindAmongStoredGlyphs)->Arg(100)->Arg(2000);

}  // namespace
