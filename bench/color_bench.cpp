// Speed of the colour engine: a matrix/TRC profile (the Debian sRGB profile) and a lut16
// grid profile applied to the same pixels as lcms2's cmsDoTransform into sRGB, and the
// exact-grey classifier over A4-wide rows beside memcpy of the same bytes. Aims, as
// throughput of ours divided by the other's (above 1 = ours is faster): at least 0.8x
// lcms2 for the matrix, 0.5x for the grid, 0.25x memcpy for the classifier. The run
// ends with these three ratios, from CPU time (medians when repeated).
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "device/pages/page_color.h"
#include "graphics/color_engine.h"
#include "testing/icc_writer.h"

namespace kelv::graphics {
// The page state of the job controller, which the classifier's neighbours ask for.
int IsPageColorDecided(Pdev*) { return 1; }
// The classifier is called with a null Pdev below, so these answers are constants and do not look
// at their argument.
int IsExactGreyTest(Pdev*) { return 1; }
int MarkPageColor(Pdev*) { return 0; }
}  // namespace kelv::graphics

namespace {

using namespace kelv::graphics;

// 262,144 pixels, or 786,432 bytes at three bytes each.
constexpr size_t kPixels = 1 << 18;
// A row is 14,880 bytes, a multiple of four, so tightly packed rows and rows aligned to four bytes
// are the same. Another width could need padding in the buffers below.
constexpr uint32_t kA4Width = 4960;  // pixels at 600 dpi
constexpr uint32_t kA4Rows = 64;

// A file that cannot be opened gives an empty string, which both Ours and Lcms turn into a skipped
// benchmark.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a profile in memory whose work lies in the grid: the curves before and after it are
// identities, and the grid holds a plain linear mix of the three inputs.
std::string GridProfile() {
    kelv::testing::IccHeader header;
    header.device_class = "scnr";
    kelv::testing::IccWriter writer(header);
    writer.AddTag("wtpt", kelv::testing::XyzTag(0.9642, 1.0, 0.8249));
    const int grid = 17;
    // Three tables of 256 entries each, one after the other. Entry i is i * 257, which spreads
    // 0..255 over the full 16 bits: 255 * 257 = 65535.
    std::vector<uint16_t> in(3 * 256), out(3 * 256), clut;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) in[c * 256 + i] = out[c * 256 + i] = static_cast<uint16_t>(i * 257);
    for (int r = 0; r < grid; ++r)
        for (int g = 0; g < grid; ++g)
            for (int b = 0; b < grid; ++b) {
                // Divided by grid - 1, so the last node is exactly 1.0; a change of grid has to
                // change the 16.0 too. The blue loop is innermost because the last channel varies
                // fastest in a lut16 grid.
                const double x = r / 16.0, y = g / 16.0, z = b / 16.0;
                // The 17 * 17 * 17 = 4913 nodes give 14,739 values. The largest, at the node 1, 1,
                // 1, are about 28800, 32000 and 21320, so none overflows 16 bits.
                clut.push_back(static_cast<uint16_t>(30000 * (0.44 * x + 0.38 * y + 0.14 * z)));
                clut.push_back(static_cast<uint16_t>(32000 * (0.22 * x + 0.72 * y + 0.06 * z)));
                clut.push_back(static_cast<uint16_t>(26000 * (0.01 * x + 0.1 * y + 0.71 * z)));
            }
    writer.AddTag("A2B0", kelv::testing::Mft2Tag(grid, 256, 256, in, clut, out));
    return writer.Bytes();
}

std::vector<BYTE> RandomPixels() {
    std::vector<BYTE> pixels(kPixels * 3);
    // The fixed seed gives the same sequence on each call, so Ours and Lcms convert identical
    // pixels and runs can be compared.
    std::mt19937 random(7);
    for (BYTE& b : pixels) b = static_cast<BYTE>(random());
    return pixels;
}

void Ours(benchmark::State& state, const std::string& profile) {
    ColorTransform t;
    std::memset(&t, 0, sizeof t);
    // The empty check comes first, so a profile that could not be read never reaches the loader.
    if (profile.empty() || LoadIccProfileBytes(&t, reinterpret_cast<const uint8_t*>(profile.data()), profile.size()) != 0) {
        state.SkipWithError("profile not usable");
        return;
    }
    const std::vector<BYTE> in = RandomPixels();
    std::vector<BYTE> out(in.size());
    for (auto _ : state) {
        ApplyColorTransform(&t, in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    // Each pass counts 0.262144 megapixels and kIsRate divides by the time, so a pass of 1 ms
    // shows as about 262 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(double(kPixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    FreeColorTransform(&t);
}

void Lcms(benchmark::State& state, const std::string& profile) {
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // BGR bytes in and out, the same buffer size as in Ours. Without an input profile no transform
    // is tried, and the test below reports the failure.
    cmsHTRANSFORM transform =
        input ? cmsCreateTransform(input, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0) : nullptr;
    if (!transform) {
        state.SkipWithError("lcms2 transform not made");
    } else {
        const std::vector<BYTE> in = RandomPixels();
        std::vector<BYTE> out(in.size());
        for (auto _ : state) {
            cmsDoTransform(transform, in.data(), out.data(), kPixels);
            benchmark::DoNotOptimize(out.data());
        }
        state.counters["Mpixel/s"] =
            benchmark::Counter(double(kPixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
        cmsDeleteTransform(transform);
    }
    // Both the failed and the finished path come here. The input handle is null when the profile
    // could not be opened, so it is checked first.
    if (input) cmsCloseProfile(input);
    cmsCloseProfile(srgb);
}

void BM_MatrixOurs(benchmark::State& state) { Ours(state, ReadFile("/usr/share/color/icc/sRGB.icc")); }
void BM_MatrixLcms(benchmark::State& state) { Lcms(state, ReadFile("/usr/share/color/icc/sRGB.icc")); }
void BM_GridOurs(benchmark::State& state) { Ours(state, GridProfile()); }
void BM_GridLcms(benchmark::State& state) { Lcms(state, GridProfile()); }

// Grey rows: the classifier reads every pixel.
void BM_ClassifyA4Rows(benchmark::State& state) {
    // Equal channels make each pixel grey, so no coloured pixel can end the scan early. The buffer
    // is 952,320 bytes, the same as in the memcpy benchmark.
    std::vector<BYTE> rows(size_t{kA4Width} * kA4Rows * 3, 0x7F);
    for (auto _ : state) benchmark::DoNotOptimize(GetImageGreyClass(nullptr, rows.data(), kA4Width, kA4Rows, 4, 24, false));
    state.SetBytesProcessed(static_cast<int64_t>(rows.size()) * state.iterations());
}
void BM_MemcpyA4Rows(benchmark::State& state) {
    std::vector<BYTE> rows(size_t{kA4Width} * kA4Rows * 3, 0x7F), copy(rows.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), rows.data(), rows.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(rows.size()) * state.iterations());
}

// Prints each pair's throughput ratio after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal, so output sent to a file or pipe has no escape codes.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A skipped benchmark has no usable time; left out here, it makes Ratio drop its line.
            if (run.error_occurred) continue;
            // The bare function name, without a suffix for repetitions or aggregates, so all runs
            // of one benchmark share a key and match the names in Finalize.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedCPUTime();
            } else {
                // A new entry starts at 0 and 0. The times are per iteration and in the
                // benchmark's own unit; all six keep the default, and giving one of a pair another
                // unit would falsify its ratio.
                auto& [sum, n] = iterations_[name];
                sum += run.GetAdjustedCPUTime();
                ++n;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("matrix transform vs lcms2", "BM_MatrixOurs", "BM_MatrixLcms", 0.8);
        Ratio("lut16 grid transform vs lcms2", "BM_GridOurs", "BM_GridLcms", 0.5);
        Ratio("exact-grey classifier vs memcpy", "BM_ClassifyA4Rows", "BM_MemcpyA4Rows", 0.25);
    }

  private:
    // Prefers the median, which exists only with repetitions, and otherwise takes the mean of the
    // single runs. 0 means the benchmark gave no time.
    double Time(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto i = iterations_.find(name);
        return i == iterations_.end() || i->second.second == 0 ? 0 : i->second.first / i->second.second;
    }
    // Both sides handle the same pixels or bytes, so the throughput ratio is the other's
    // time over ours.
    void Ratio(const char* what, const std::string& ours, const std::string& other, double aim) const {
        const double t_ours = Time(ours), t_other = Time(other);
        // Covers a benchmark that was filtered out or skipped, and keeps the division below from
        // dividing by zero.
        if (t_ours <= 0 || t_other <= 0) return;
        // With 5 ns for ours and 4 ns for the other the ratio is 0.80. The comparison uses the
        // unrounded value, so 0.796 prints as 0.80x and still misses an aim of 0.80.
        const double ratio = t_other / t_ours;
        std::printf("%-32s ours/other throughput %.2fx (aim >= %.2fx): %s\n", what, ratio, aim,
                    ratio >= aim ? "met" : "MISSED");
    }
    std::map<std::string, double> medians_;
    std::map<std::string, std::pair<double, int>> iterations_;
};

BENCHMARK(BM_MatrixOurs);
BENCHMARK(BM_MatrixLcms);
BENCHMARK(BM_GridOurs);
BENCHMARK(BM_GridLcms);
BENCHMARK(BM_ClassifyA4Rows);
BENCHMARK(BM_MemcpyA4Rows);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the ratio reporter can be passed in. A missed aim
// is only printed; the exit code stays 0.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever is left is a mistake on the command
    // line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
