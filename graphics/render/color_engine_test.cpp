// The colour engine's known answers: the sRGB encoding table, adjustment matrices and
// grey adjustments, the monitor model, and what the per-pixel paths make of them.
// Expected adjustment values are worked out by hand from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "graphics/color_engine.h"

namespace kelv::graphics {
namespace {

ColorTransform ZeroTransform() {
    ColorTransform t;
    std::memset(&t, 0, sizeof t);
    return t;
}

TEST(SrgbEncoding, KnownEntriesAndTheWholeTable) {
    const BYTE* table = SrgbEncodingTable();
    const struct {
        int index;
        int value;
    } rows[] = {{0, 0}, {1, 1}, {12, 10}, {100, 43}, {2048, 188}, {4095, 255}};
    for (const auto& row : rows) EXPECT_EQ(table[row.index], row.value) << "entry " << row.index;
    for (int i = 0; i < kEncodingEntries; ++i) {
        const double x = i / 4095.0;
        const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        ASSERT_EQ(table[i], static_cast<int>(std::lround(255 * s))) << "entry " << i;
    }
}

TEST(ColorAdjustMatrix, MatrixAndOffsetsFollowTheFormulas) {
    // Worked out by hand from S, K and O (inputs clamped to -100..100), x 65536, truncated.
    const struct {
        LONG b, s, c;
        LONG matrix[9];
        LONG offset;
    } rows[] = {
        {0, 0, 0, {65536, 0, 0, 0, 64946, 0, 0, 0, 65536}, 0},
        {100, 0, 0, {65536, 0, 0, 0, 64946, 0, 0, 0, 65536}, 3276800},  // 0.991 on green, offset 50
        // S 1.55, K 1.06, O -35.3
        {-40, 55, 20, {91947, -18946, -3532, -9633, 81720, -3532, -9633, -18946, 98048}, -2313420},
        // S = K = 0.7: only the diagonal is left; O 91.5
        {30, -60, -100, {45875, 0, 0, 0, 45462, 0, 0, 0, 45875}, 5996544},
        // clamped to 100, -100, 100: S 0.5, K 1.3, O -26.5
        {250, -300, 101, {48496, 30932, 5767, 15728, 63406, 5767, 15728, 30932, 38535}, -1736704},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.b << ", " << row.s << ", " << row.c);
        ColorAdjustMatrix m;
        ASSERT_EQ(MakeColorAdjustMatrix(&m, row.b, row.s, row.c), 0);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(m.matrix[i], row.matrix[i]) << i;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.offset[j], row.offset);
    }
    EXPECT_EQ(MakeColorAdjustMatrix(nullptr, 0, 0, 0), -1);
}

TEST(ColorAdjustMatrix, BrightnessRows) {
    // Brightness 100: identity but 0.991 on the green diagonal, offsets of 50.
    ColorAdjustMatrix m;
    ASSERT_EQ(MakeColorAdjustMatrix(&m, 100, 0, 0), 0);
    EXPECT_EQ(m.matrix[0], 65536);
    EXPECT_EQ(m.matrix[4], static_cast<LONG>(0.991 * 65536));
    EXPECT_EQ(m.matrix[8], 65536);
    for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(m.matrix[i], 0) << i;
    EXPECT_EQ(m.offset[1], 50 * 65536);
    // Pixels B, G, R: out = 50 + ((m >> 2) x v x 257) >> 22, clamped.
    const BYTE in[] = {0, 0, 0, 100, 100, 100, 255, 255, 255, 10, 200, 30};
    const BYTE expected[] = {50, 50, 50, 150, 149, 150, 255, 255, 255, 60, 248, 80};
    BYTE out[sizeof in];
    ApplyColorAdjustMatrix(&m, in, out, 4);
    for (size_t i = 0; i < sizeof in; ++i) EXPECT_EQ(out[i], expected[i]) << "byte " << i;
    // Negative offsets: brightness -100 with contrast 100 truncates toward zero.
    ASSERT_EQ(MakeColorAdjustMatrix(&m, -100, 0, 100), 0);
    const BYTE grey[] = {128, 128, 128};
    BYTE grey_out[3];
    ApplyColorAdjustMatrix(&m, grey, grey_out, 1);
    const double K = 1.3, O = -50 + (1 - K) * 255;  // -126.5: integer part -126
    const int64_t red_row[3] = {static_cast<LONG>((0.3 * K + 0.7) * 65536), static_cast<LONG>((0.59 * K - 0.59) * 65536),
                                static_cast<LONG>((0.11 * K - 0.11) * 65536)};
    int64_t sum = 0;
    for (int64_t m_k : red_row) sum += (m_k >> 2) * 128 * 257;
    EXPECT_EQ(m.offset[0], static_cast<LONG>(O * 65536));
    EXPECT_EQ(grey_out[2], std::clamp<int64_t>(-126 + (sum >> 22), 0, 255));
}

TEST(GreyAdjust, GainAndOffset) {
    // gain = K x 65536, offset = (b / 2 + (1 - K) x 255) x 65536, both truncated; pixels are
    // the offset's integer part plus (v x 257 x (gain >> 2)) >> 22, clamped. Worked out by hand.
    const struct {
        LONG b, c;
        LONG gain, offset;
        BYTE out[6];  // for 0, 1, 127, 128, 254, 255
    } rows[] = {
        {0, 0, 65536, 0, {0, 1, 127, 128, 254, 255}},
        {100, 0, 65536, 3276800, {50, 51, 177, 178, 255, 255}},
        {-100, 0, 65536, -3276800, {0, 0, 77, 78, 204, 205}},
        {20, 33, 72024, -999096, {0, 0, 125, 126, 255, 255}},         // K 1.099, offset -15.245
        {-30, -80, 49807, 3027763, {46, 46, 142, 143, 239, 240}},     // K 0.76, offset 46.2
        {500, -500, 45875, 8290304, {126, 126, 215, 215, 255, 255}},  // clamped: K 0.7, offset 126.5
    };
    const BYTE in[6] = {0, 1, 127, 128, 254, 255};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.b << ", " << row.c);
        GreyAdjust g;
        ASSERT_EQ(MakeGreyAdjust(&g, row.b, row.c), 0);
        EXPECT_EQ(g.gain, row.gain);
        EXPECT_EQ(g.offset, row.offset);
        BYTE out[6] = {};
        ApplyGreyAdjust(&g, in, out, 6);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], row.out[i]) << "value " << int{in[i]};
    }
    EXPECT_EQ(MakeGreyAdjust(nullptr, 0, 0), -1);
    const BYTE same[] = {7, 8};
    BYTE copy[2];
    ApplyGreyAdjust(nullptr, same, copy, 2);
    EXPECT_EQ(copy[1], 8);
}

TEST(MonitorModel, MatrixCurvesAndWhite) {
    // XYZ-to-sRGB x the model's primaries in 16.16, worked out by hand (exact products,
    // truncated); building in double precision may land one below.
    const struct {
        LONG temperature;
        LONG matrix[9];
        bool corner;
    } models[] = {
        {5000, {69609, 9367, -2014, -704, 62687, 1973, -314, -1771, 49684}, true},
        {6500, {65543, 0, 5, -3, 65541, 3, -2, -1, 65535}, false},
        {9300, {61508, -9185, 2640, 680, 68279, -2485, 379, 2200, 84892}, true},
    };
    // round(65535 x (i / 255)^gamma) at i = 0, 1, 64, 128, 200, 255.
    const int points[6] = {0, 1, 64, 128, 200, 255};
    const struct {
        LONG code;
        WORD curve[6];
    } gammas[] = {
        {10, {0, 257, 16448, 32896, 51400, 65535}}, {14, {0, 28, 9462, 24970, 46640, 65535}},
        {18, {0, 3, 5443, 18953, 42321, 65535}},    {22, {0, 0, 3131, 14386, 38402, 65535}},
        {26, {0, 0, 1801, 10920, 34846, 65535}},
    };
    for (const auto& model : models) {
        for (const auto& gamma : gammas) {
            SCOPED_TRACE(testing::Message() << model.temperature << " K, gamma " << gamma.code);
            ColorTransform t = ZeroTransform();
            ASSERT_EQ(BuildMonitorModel(&t, model.temperature, gamma.code), 0);
            EXPECT_EQ(t.kind, kTransformMatrix);
            EXPECT_EQ(t.corner_flag != 0, model.corner);
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(t.matrix[i], model.matrix[i], 1) << i;
            for (int i = 0; i < 6; ++i)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(t.curves[c][points[i]], gamma.curve[i]) << points[i];
            // White prints as 255 on all outputs (paper white through the corner for 5000 and 9300).
            const BYTE white[3] = {255, 255, 255};
            BYTE out[3];
            ApplyColorTransform(&t, white, out, 1);
            EXPECT_EQ(out[0], 255);
            EXPECT_EQ(out[1], 255);
            EXPECT_EQ(out[2], 255);
            FreeColorTransform(&t);
        }
    }
}

TEST(MonitorModel, OtherValuesMakeItUnusableAndPixelsAreCopied) {
    for (const auto& [temperature, gamma] : std::vector<std::pair<LONG, LONG>>{{5500, 22}, {6500, 20}, {0, 0}, {9300, 27}}) {
        ColorTransform t = ZeroTransform();
        EXPECT_EQ(BuildMonitorModel(&t, temperature, gamma), -1);
        EXPECT_EQ(t.kind, kTransformUnusable);
        const BYTE in[] = {1, 2, 3};
        BYTE out[3] = {};
        ApplyColorTransform(&t, in, out, 1);
        EXPECT_EQ(std::memcmp(in, out, 3), 0);
    }
    EXPECT_EQ(BuildMonitorModel(nullptr, 6500, 22), -1);
    const BYTE in[] = {9, 8, 7};
    BYTE out[3] = {};
    ApplyColorTransform(nullptr, in, out, 1);
    ApplyColorAdjustMatrix(nullptr, in, out, 1);
    EXPECT_EQ(std::memcmp(in, out, 3), 0);
}

TEST(MonitorModel, MatrixPathAndTopCellPerPixel) {
    // 6500 K: the product of (matrix >> 2) and the curves, >> 18, encoded.
    ColorTransform t = ZeroTransform();
    ASSERT_EQ(BuildMonitorModel(&t, 6500, 18), 0);
    const BYTE* encode = SrgbEncodingTable();
    for (int v : {0, 30, 128, 250}) {
        const BYTE in[3] = {static_cast<BYTE>(v / 2), static_cast<BYTE>(v), static_cast<BYTE>(255 - v)};
        BYTE out[3];
        ApplyColorTransform(&t, in, out, 1);
        const int64_t c[3] = {t.curves[0][in[2]], t.curves[1][in[1]], t.curves[2][in[0]]};
        for (int j = 0; j < 3; ++j) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(t.matrix[j * 3 + k] >> 2) * c[k];
            EXPECT_EQ(out[2 - j], encode[std::clamp<int64_t>(sum >> 18, 0, 4095)]) << v;
        }
    }
    // 9300 K: the top cell runs from the matrix's answer at 0xEFFF to paper white.
    ASSERT_EQ(BuildMonitorModel(&t, 9300, 10), 0);
    EXPECT_EQ(t.corners[7 * 3 + 0], 0xFFFF);
    for (int j = 0; j < 3; ++j) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(t.matrix[j * 3 + k] >> 2) * 0xEFFF;
        EXPECT_EQ(t.corners[j], std::clamp<int64_t>(sum >> 14, 0, 0xFFFF));
    }
    const BYTE near_white[3] = {250, 250, 250};  // curve 64250 > 0xEFFF: inside the top cell
    BYTE out[3];
    ApplyColorTransform(&t, near_white, out, 1);
    const int64_t f = 250 * 257 - 0xEFFF;  // all three fractions equal: corner 0 and corner 7 only
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(out[2 - j], encode[std::clamp<int64_t>(((4096 - f) * t.corners[j] + f * 0xFFFF) >> 16, 0, 4095)]);
    FreeColorTransform(&t);
}

// ---- the per-pixel paths against the arithmetic written out plainly --------------------

// Tetrahedral interpolation as described: the axes in falling order of their fractions
// (0..4096), corners along that path, weights 4096 - f1, f1 - f2, f2 - f3, f3.
// `node(corner, j)`: corner bits 4 red, 2 green, 1 blue.
template <typename Node>
int64_t PlainTetrahedral(const int f[3], int j, Node node) {
    int axes[3] = {0, 1, 2};
    std::stable_sort(axes, axes + 3, [f](int a, int b) { return f[a] > f[b]; });
    int corner = 0;
    int64_t sum = int64_t{4096 - f[axes[0]]} * node(0, j);
    for (int i = 0; i < 3; ++i) {
        corner |= 4 >> axes[i];
        const int next = i < 2 ? f[axes[i + 1]] : 0;
        sum += int64_t{f[axes[i]] - next} * node(corner, j);
    }
    return sum;
}

// Pixels for the comparisons: random ones, runs of equal pixels, and near-white ones
// (the monitor model's top cell).
std::vector<BYTE> TestPixels(std::mt19937& random) {
    std::vector<BYTE> pixels;
    for (int i = 0; i < 30000; ++i) {
        const BYTE p[3] = {static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random())};
        for (int n = i % 3 == 0 ? 4 : 1; n > 0; --n) pixels.insert(pixels.end(), p, p + 3);
    }
    for (int b = 225; b < 256; b += 2)
        for (int g = 225; g < 256; g += 2)
            for (int r = 225; r < 256; r += 2) pixels.insert(pixels.end(), {BYTE(b), BYTE(g), BYTE(r)});
    return pixels;
}

// Runs `apply` over the pixels in one call, pixel by pixel, in small pieces and in place;
// each must give `expected`.
template <typename Apply>
void ExpectEveryWay(const std::vector<BYTE>& pixels, const std::vector<BYTE>& expected, size_t unit, Apply apply,
                    const char* what) {
    const size_t count = pixels.size() / unit;
    for (size_t piece : {count, size_t{1}, size_t{7}, size_t{2047}, size_t{2048}}) {
        std::vector<BYTE> out(pixels.size()), in_place = pixels;
        for (size_t i = 0; i < count; i += piece) {
            const size_t n = std::min(piece, count - i);
            apply(pixels.data() + i * unit, out.data() + i * unit, n);
            apply(in_place.data() + i * unit, in_place.data() + i * unit, n);
        }
        size_t first_wrong = pixels.size();
        for (size_t i = 0; i < pixels.size() && first_wrong == pixels.size(); ++i)
            if (out[i] != expected[i] || in_place[i] != expected[i]) first_wrong = i;
        EXPECT_EQ(first_wrong, pixels.size()) << what << ", pieces of " << piece << ": byte " << first_wrong;
    }
}

TEST(PerPixelPaths, FollowTheArithmeticExactly) {
    std::mt19937 random(21);
    const std::vector<BYTE> pixels = TestPixels(random);
    const size_t count = pixels.size() / 3;
    const BYTE* encode = SrgbEncodingTable();
    auto encode12 = [encode](int64_t v) { return encode[std::clamp<int64_t>(v, 0, 4095)]; };
    auto fill_curves = [&random](ColorTransform* t) {
        for (auto& curve : t->curves)
            for (WORD& v : curve) v = static_cast<WORD>(random());
        // Some runs of full-scale values reach the grid's last cell and the top corner cell.
        for (auto& curve : t->curves)
            for (int i = 240; i < 256; ++i) curve[i] = static_cast<WORD>(0xF000 + (i - 240) * 0x0FFF / 15);
    };

    // Matrix transforms: random curves and matrices, with and without the top cell.
    for (int round = 0; round < 4; ++round) {
        ColorTransform t = ZeroTransform();
        t.kind = kTransformMatrix;
        fill_curves(&t);
        for (LONG& m : t.matrix) m = static_cast<LONG>(random() % (8 << 16)) - (4 << 16);
        t.corner_flag = round % 2;
        for (LONG& c : t.corners) c = static_cast<LONG>(random() % 0x10000);
        std::vector<BYTE> expected(pixels.size());
        for (size_t i = 0; i < count; ++i) {
            const BYTE* p = &pixels[i * 3];
            const int64_t v[3] = {t.curves[0][p[2]], t.curves[1][p[1]], t.curves[2][p[0]]};
            for (int j = 0; j < 3; ++j) {
                int64_t o;
                if (t.corner_flag && v[0] > 0xEFFF && v[1] > 0xEFFF && v[2] > 0xEFFF) {
                    const int f[3] = {int(v[0] - 0xEFFF), int(v[1] - 0xEFFF), int(v[2] - 0xEFFF)};
                    o = PlainTetrahedral(f, j, [&t](int c, int k) { return int64_t{t.corners[c * 3 + k]}; }) >> 16;
                } else {
                    int64_t sum = 0;
                    for (int k = 0; k < 3; ++k) sum += int64_t{t.matrix[j * 3 + k] >> 2} * v[k];
                    o = sum >> 18;
                }
                expected[i * 3 + 2 - j] = encode12(o);
            }
        }
        ExpectEveryWay(pixels, expected, 3, [&t](const BYTE* in, BYTE* out, size_t n) { ApplyColorTransform(&t, in, out, n); },
                       round % 2 ? "matrix with the top cell" : "matrix");
    }

    // Grid transforms: random curves and nodes.
    for (int round = 0; round < 2; ++round) {
        std::vector<WORD> grid(size_t{kGridNodes} * 3);
        for (WORD& v : grid) v = static_cast<WORD>(random());
        ColorTransform t = ZeroTransform();
        t.kind = kTransformGrid;
        t.grid = grid.data();
        fill_curves(&t);
        std::vector<BYTE> expected(pixels.size());
        for (size_t i = 0; i < count; ++i) {
            const BYTE* p = &pixels[i * 3];
            const int v[3] = {t.curves[0][p[2]], t.curves[1][p[1]], t.curves[2][p[0]]};
            const int f[3] = {v[0] & 0xFFF, v[1] & 0xFFF, v[2] & 0xFFF};
            auto node = [&](int c, int j) {
                const int r = (v[0] >> 12) + ((c >> 2) & 1), g = (v[1] >> 12) + ((c >> 1) & 1), b = (v[2] >> 12) + (c & 1);
                return int64_t{grid[static_cast<size_t>((r * 289 + g * 17 + b) * 3 + j)]};
            };
            for (int j = 0; j < 3; ++j) expected[i * 3 + 2 - j] = encode12(PlainTetrahedral(f, j, node) >> 16);
        }
        ExpectEveryWay(pixels, expected, 3, [&t](const BYTE* in, BYTE* out, size_t n) { ApplyColorTransform(&t, in, out, n); },
                       "grid");
    }

    // Adjustment matrices over the whole setting range, and grey adjustments.
    for (const auto& [b, s, c] : {std::array<LONG, 3>{100, 0, 0}, {-100, -100, -100}, {37, 100, -61}, {-5, -42, 100}}) {
        ColorAdjustMatrix m;
        ASSERT_EQ(MakeColorAdjustMatrix(&m, b, s, c), 0);
        std::vector<BYTE> expected(pixels.size());
        for (size_t i = 0; i < count; ++i) {
            const BYTE* p = &pixels[i * 3];
            const int64_t in[3] = {p[2] * 257, p[1] * 257, p[0] * 257};
            for (int j = 0; j < 3; ++j) {
                int64_t sum = 0;
                for (int k = 0; k < 3; ++k) sum += int64_t{m.matrix[j * 3 + k] >> 2} * in[k];
                expected[i * 3 + 2 - j] = static_cast<BYTE>(std::clamp<int64_t>(m.offset[j] / 65536 + (sum >> 22), 0, 255));
            }
        }
        ExpectEveryWay(pixels, expected, 3,
                       [&m](const BYTE* in, BYTE* out, size_t n) { ApplyColorAdjustMatrix(&m, in, out, n); }, "adjustment");

        GreyAdjust g;
        ASSERT_EQ(MakeGreyAdjust(&g, b, c), 0);
        std::vector<BYTE> greys(600);
        std::iota(greys.begin(), greys.end(), 0);  // every value, twice and more
        std::vector<BYTE> grey_expected(greys.size());
        for (size_t i = 0; i < greys.size(); ++i)
            grey_expected[i] = static_cast<BYTE>(
                std::clamp<int64_t>(g.offset / 65536 + ((greys[i] * 257 * int64_t{g.gain >> 2}) >> 22), 0, 255));
        ExpectEveryWay(greys, grey_expected, 1, [&g](const BYTE* in, BYTE* out, size_t n) { ApplyGreyAdjust(&g, in, out, n); },
                       "grey");
    }
}

}  // namespace
}  // namespace kelv::graphics
