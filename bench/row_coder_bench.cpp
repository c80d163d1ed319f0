// Speed of the image coders beside memcpy of the same rows (the counter x_memcpy is the
// coder's bytes per second over memcpy's): the row coder's encoder and our decoder on
// white and on photographic 24-bit rows, and JPEG into the band store's spool file beside
// the library compressing the same rows into memory with the reference encoder's
// settings (quality 83, fast DCT, baseline). Aims: white rows >= 0.25, photographic rows
// >= 0.01, decoding no slower than encoding; JPEG at least 0.8 of the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "graphics/image_compression.h"
#include "graphics/row_coder.h"
#include "platform/testhooks.h"

namespace {

using namespace kelv::graphics;

constexpr uint32_t kWidth = 4960;  // A4 across at 600 dpi
constexpr uint32_t kHeight = 512;
constexpr size_t kRowBytes = kWidth * 3;
constexpr size_t kImageBytes = kRowBytes * kHeight;

std::vector<uint8_t> WhiteRows() {
    return std::vector<uint8_t>(kImageBytes, 0xFF);
}

// A smooth scene with sensor noise: what a photograph gives the coder.
std::vector<uint8_t> PhotoRows() {
    std::vector<uint8_t> rows(kImageBytes);
    std::mt19937 random(83);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const double base = 128 + 80 * std::sin(x / 90.0) * std::cos(y / 40.0);
            for (uint32_t c = 0; c < 3; ++c) {
                const double v = base + 30 * c + static_cast<int>(random() % 9) - 4;
                rows[y * kRowBytes + x * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return rows;
}

// Bytes per second of memcpy on one image, measured once.
double MemcpyRate() {
    static const double rate = [] {
        std::vector<uint8_t> from(kImageBytes, 1), to(kImageBytes);
        const int rounds = 400;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(to.data(), from.data(), kImageBytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return static_cast<double>(kImageBytes) * rounds / took.count();
    }();
    return rate;
}

void Report(benchmark::State& state, double seconds_per_image) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
    state.counters["x_memcpy"] = (static_cast<double>(kImageBytes) / seconds_per_image) / MemcpyRate();
}

// Codes the rows into `out` (of the image's size, as the compressor gives it): the length.
size_t Encode(const std::vector<uint8_t>& rows, std::vector<uint8_t>& out) {
    RowCoder* coder = CreateRowCoder(kWidth, kHeight, 24);
    size_t length = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        const int64_t n = EncodeRow(coder, rows.data() + y * kRowBytes, out.data() + length,
                                    static_cast<uint32_t>(out.size() - length));
        if (n < 0) std::abort();
        length += static_cast<size_t>(n);
    }
    const int64_t n = FinishRowCoder(coder, out.data() + length, static_cast<uint32_t>(out.size() - length));
    if (n < 0) std::abort();
    return length + static_cast<size_t>(n);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from = PhotoRows(), to(kImageBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kImageBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_Memcpy);

void EncodeBench(benchmark::State& state, const std::vector<uint8_t>& rows) {
    size_t coded = 0;
    std::vector<uint8_t> out(kImageBytes);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) coded = Encode(rows, out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Report(state, took.count() / static_cast<double>(state.iterations()));
    state.counters["coded_percent"] = 100.0 * static_cast<double>(coded) / kImageBytes;
}

void DecodeBench(benchmark::State& state, const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> coded(kImageBytes);
    coded.resize(Encode(rows, coded));
    std::vector<uint8_t> decoded;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        RowDecodeError error;
        if (!DecodeRowCodedImage(coded.data(), coded.size(), kWidth, kHeight, 24, &decoded, &error)) std::abort();
        benchmark::DoNotOptimize(decoded.data());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Report(state, took.count() / static_cast<double>(state.iterations()));
}

void BM_EncodeWhite(benchmark::State& state) { EncodeBench(state, WhiteRows()); }
void BM_EncodePhoto(benchmark::State& state) { EncodeBench(state, PhotoRows()); }
void BM_DecodeWhite(benchmark::State& state) { DecodeBench(state, WhiteRows()); }
void BM_DecodePhoto(benchmark::State& state) { DecodeBench(state, PhotoRows()); }
BENCHMARK(BM_EncodeWhite);
BENCHMARK(BM_DecodeWhite);
BENCHMARK(BM_EncodePhoto);
BENCHMARK(BM_DecodePhoto);

// A private system root for the band store's spool file, removed at exit.
char g_root[64];
void RemoveBenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}
void UseBenchRoot() {
    if (g_root[0] != 0) return;
    std::snprintf(g_root, sizeof g_root, "%s", "/tmp/row_coder_bench_XXXXXX");
    if (mkdtemp(g_root) == nullptr) std::abort();
    kelv::testhooks::SetRoot(g_root);
    std::atexit(RemoveBenchRoot);
}

void BM_JpegIntoBandStore(benchmark::State& state) {
    UseBenchRoot();
    const std::vector<uint8_t> photo = PhotoRows();
    std::vector<uint8_t> rows(kImageBytes);
    kelv::device::SpoolFile store{};
    (void)kelv::device::ResetSpoolFile(&store, 0, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        rows = photo;
        uint8_t format = kFormatRgb, method = kMethodNone;
        uint32_t length = kImageBytes;
        state.ResumeTiming();
        if (JpegCompressImage(&store, &format, 24, kWidth, kHeight, &method, &length, rows.data()) != 0) std::abort();
    }
    (void)kelv::device::DeleteSpoolFile(&store);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_JpegIntoBandStore);

// The library alone, as the reference encoder drives it, into memory.
void BM_JpegReferenceInMemory(benchmark::State& state) {
    const std::vector<uint8_t> photo = PhotoRows();
    for (auto _ : state) {
        jpeg_compress_struct c;
        jpeg_error_mgr errors;
        c.err = jpeg_std_error(&errors);
        jpeg_create_compress(&c);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        c.dct_method = JDCT_IFAST;
        jpeg_set_quality(&c, 83, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (uint32_t y = 0; y < kHeight; ++y) {
            JSAMPROW row = const_cast<uint8_t*>(photo.data()) + y * kRowBytes;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::free(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_JpegReferenceInMemory);

}  // namespace
