// The colour engine's transforms and their per-pixel application: monitor model,
// adjustment matrix, grey adjustment, grid and matrix transforms ending in the 12-bit to
// 8-bit sRGB table. Floating point only while building; pixels see shifts, 64-bit sums
// and table lookups.
#include "graphics/color_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "color_engine_internal.h"

namespace kelv::graphics {
namespace color_detail {

const double kXyzToSrgb[9] = {3.241, -1.5374, -0.4986, -0.9692, 1.876, 0.0416, 0.0556, -0.204, 1.057};

namespace {

// D65 chromaticity and the fixed adaptation space.
constexpr double kD65x = 0.3127035830618893;
constexpr double kD65y = 0.32902313032606195;
constexpr double kAdaptSpace[9] = {0.7465, -5.9428, 0.1748, 0.2535, 6.914, 0.0044, 0, 0.0288, 0.8208};

bool AllFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

void MultiplyMatrix(const double a[9], const double b[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

bool InvertMatrix(const double m[9], double out[9]) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0 || !std::isfinite(det)) return false;
    double r[9] = {c00,
                   m[2] * m[7] - m[1] * m[8],
                   m[1] * m[5] - m[2] * m[4],
                   c01,
                   m[0] * m[8] - m[2] * m[6],
                   m[2] * m[3] - m[0] * m[5],
                   c02,
                   m[1] * m[6] - m[0] * m[7],
                   m[0] * m[4] - m[1] * m[3]};
    for (double& v : r) v /= det;
    if (!AllFinite(r, 9)) return false;
    std::memcpy(out, r, sizeof r);
    return true;
}

bool AdaptedOutputMatrix(const double white[3], double out[9]) {
    if (!AllFinite(white, 3)) return false;
    const double sum = white[0] + white[1] + white[2];
    if (!(sum > 0) || !(white[1] > 0)) return false;  // no chromaticity, or a white with zero y
    const double wx = white[0] / sum;
    const double wy = white[1] / sum;
    double inverse[9];
    if (!InvertMatrix(kAdaptSpace, inverse)) return false;
    const double d65[3] = {kD65x, kD65y, 1 - kD65x - kD65y};
    const double wc[3] = {wx, wy, 1 - wx - wy};
    double scaled[9];
    for (int i = 0; i < 3; ++i) {
        const double* row = inverse + i * 3;
        const double to = row[0] * d65[0] + row[1] * d65[1] + row[2] * d65[2];
        const double from = row[0] * wc[0] + row[1] * wc[1] + row[2] * wc[2];
        if (from == 0) return false;
        const double scale = to / from * (wy / kD65y);
        for (int j = 0; j < 3; ++j) scaled[i * 3 + j] = row[j] * scale;  // diag(scale) x A^-1
    }
    double adaptation[9];
    MultiplyMatrix(kAdaptSpace, scaled, adaptation);
    MultiplyMatrix(kXyzToSrgb, adaptation, out);
    return AllFinite(out, 9);
}

bool StoreFixedMatrix(const double m[9], LONG out[9]) {
    LONG r[9];
    for (int i = 0; i < 9; ++i) {
        const double v = m[i] * 65536.0;
        if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) return false;
        r[i] = static_cast<LONG>(v);  // truncates toward zero
    }
    std::memcpy(out, r, sizeof r);
    return true;
}

void ResetTransform(ColorTransform* transform) {
    if (transform->grid_memory) {
        GlobalUnlock(transform->grid_memory);
        GlobalFree(transform->grid_memory);
    }
    transform->grid_memory = nullptr;
    transform->grid = nullptr;
    transform->kind = kTransformUnusable;
    transform->corner_flag = 0;
}

}  // namespace color_detail

using namespace color_detail;

namespace {

constexpr double kFixedOne = 65536.0;
constexpr LONG kAdjustLimit = 100;
constexpr int kCornerLow = 0xEFFF;  // monitor model: curve values above this use the top cell

// Monitor model primaries, columns red, green, blue; rows X, Y, Z.
struct MonitorPrimaries {
    LONG temperature;
    double xyz[9];
    bool corner;  // white prints as paper white through the top cell
};
constexpr MonitorPrimaries kMonitorPrimaries[] = {
    {5000, {0.4333, 0.3961, 0.1349, 0.2178, 0.7125, 0.0697, 0.0147, 0.0911, 0.7236}, true},
    {6500, {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505}, false},
    {9300, {0.3918, 0.3208, 0.2368, 0.2074, 0.7177, 0.0749, 0.0249, 0.1534, 1.2275}, true},
};
struct MonitorGamma {
    LONG code;
    double gamma;
};
constexpr MonitorGamma kMonitorGammas[] = {{10, 1.0}, {14, 1.4}, {18, 1.8}, {22, 2.2}, {26, 2.6}};

// x^(1/2.4) for 0 < x <= 1, usable by the compiler: Newton's method on y^12 = x^5 from
// above, where each step lowers y until the root is reached to the last bit or two.
constexpr double FifthOfTwelfthRoot(double x) {
    const double x2 = x * x;
    const double target = x2 * x2 * x;
    double y = 1.0;
    for (;;) {
        const double y2 = y * y, y4 = y2 * y2, y8 = y4 * y4;
        const double y11 = y8 * y2 * y;
        const double next = y - (y11 * y - target) / (12.0 * y11);
        if (!(next < y)) return y;
        y = next;
    }
}

constexpr double SrgbEncode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * FifthOfTwelfthRoot(x) - 0.055; }

// Built by the compiler: built at load time, the table cost 4,096 calls of pow at every
// start of kelv and again in each driver module holding this engine. The bytes are those
// of the formula with the C library's pow: no entry lies near enough a half for the last
// bits of the root to matter, and the engine's tests compare every entry with it.
constexpr std::array<BYTE, kEncodingEntries> MakeEncodingTable() {
    std::array<BYTE, kEncodingEntries> table{};
    for (int i = 0; i < kEncodingEntries; ++i) {
        const double v = 255.0 * SrgbEncode(i / 4095.0) + 0.5;  // never negative: rounds half up
        table[i] = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
    }
    return table;
}

constexpr std::array<BYTE, kEncodingEntries> kEncoding = MakeEncodingTable();

inline BYTE Encode12(int64_t v) { return kEncoding[static_cast<size_t>(std::clamp<int64_t>(v, 0, 4095))]; }

LONG ClampAdjust(LONG v) { return std::clamp(v, -kAdjustLimit, kAdjustLimit); }

// Tetrahedral interpolation inside one cell: `node(dr, dg, db, j)` gives a corner's
// output j; fractions are 0..4096 and the four weights sum to 4096. The result is the
// weighted sum (not yet shifted).
template <typename Node>
inline void Tetrahedral(int fr, int fg, int fb, Node node, int64_t out[3]) {
    // The path from corner 000 to 111 runs along the axes in the order of the fractions.
    int first, second, third;  // axis bits: 4 red, 2 green, 1 blue
    int f1, f2, f3;
    if (fr >= fg) {
        if (fg >= fb) {
            first = 4, second = 2, third = 1, f1 = fr, f2 = fg, f3 = fb;
        } else if (fr >= fb) {
            first = 4, second = 1, third = 2, f1 = fr, f2 = fb, f3 = fg;
        } else {
            first = 1, second = 4, third = 2, f1 = fb, f2 = fr, f3 = fg;
        }
    } else {
        if (fr >= fb) {
            first = 2, second = 4, third = 1, f1 = fg, f2 = fr, f3 = fb;
        } else if (fg >= fb) {
            first = 2, second = 1, third = 4, f1 = fg, f2 = fb, f3 = fr;
        } else {
            first = 1, second = 2, third = 4, f1 = fb, f2 = fg, f3 = fr;
        }
    }
    const int c1 = first, c2 = first | second, c3 = first | second | third;
    const int64_t w0 = 4096 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
    for (int j = 0; j < 3; ++j)
        out[j] = w0 * node(0, j) + w1 * node(c1, j) + w2 * node(c2, j) + w3 * node(c3, j);
}

// The 24-bit key of a pixel's bytes, to spot runs of equal pixels.
inline uint32_t PixelKey(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;  // no 24-bit key

// Runs `convert(pixel, out)` over `count` 3-byte pixels, once for each run of equal
// pixels: the rest of a run takes the same output bytes.
template <typename Convert>
inline void ForEachPixelRun(const BYTE* pixels, BYTE* out, size_t count, Convert convert) {
    uint32_t last = kNoPixel;
    BYTE last_out[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i, pixels += 3, out += 3) {
        const uint32_t key = PixelKey(pixels);
        if (key != last) {
            last = key;
            convert(pixels, last_out);
        }
        out[0] = last_out[0], out[1] = last_out[1], out[2] = last_out[2];
    }
}

// The grid cell's path through the tetrahedron, chosen without branches from the order
// of the three fractions: bit 2 red >= green, bit 1 green >= blue, bit 0 red >= blue.
// Ties fall the same way as in `Tetrahedral`.
struct CellPath {
    uint8_t first, second, third;  // fraction indices (0 red, 1 green, 2 blue), largest first
    uint16_t c1, c2;               // offsets of the path's 2nd and 3rd corners in grid words
};
constexpr int kStepRed = kGridPoints * kGridPoints * 3, kStepGreen = kGridPoints * 3, kStepBlue = 3;
constexpr CellPath kCellPaths[8] = {
    {2, 1, 0, kStepBlue, kStepBlue + kStepGreen},   // 000: b > g > r
    {2, 0, 1, kStepBlue, kStepBlue + kStepRed},     // 001: cannot happen (r < g < b <= r)
    {1, 2, 0, kStepGreen, kStepGreen + kStepBlue},  // 010: g >= b > r
    {1, 0, 2, kStepGreen, kStepGreen + kStepRed},   // 011: g > r >= b
    {2, 0, 1, kStepBlue, kStepBlue + kStepRed},     // 100: b > r >= g
    {0, 2, 1, kStepRed, kStepRed + kStepBlue},      // 101: r >= b > g
    {0, 1, 2, kStepRed, kStepRed + kStepGreen},     // 110: cannot happen (r >= g >= b > r)
    {0, 1, 2, kStepRed, kStepRed + kStepGreen},     // 111: r >= g >= b
};
constexpr int kStepAll = kStepRed + kStepGreen + kStepBlue;

void ApplyGrid(const ColorTransform* t, const BYTE* pixels, BYTE* out, size_t count) {
    const WORD* grid = t->grid;
    const BYTE* encode = kEncoding.data();
    ForEachPixelRun(pixels, out, count, [&](const BYTE* p, BYTE* o) {
        const int v[3] = {t->curves[0][p[2]], t->curves[1][p[1]], t->curves[2][p[0]]};
        const WORD* cell = grid + ((v[0] >> 12) * kGridPoints * kGridPoints + (v[1] >> 12) * kGridPoints + (v[2] >> 12)) * 3;
        const int f[3] = {v[0] & 0xFFF, v[1] & 0xFFF, v[2] & 0xFFF};
        const CellPath& path = kCellPaths[(f[0] >= f[1]) << 2 | (f[1] >= f[2]) << 1 | (f[0] >= f[2])];
        const int f1 = f[path.first], f2 = f[path.second], f3 = f[path.third];
        // Weights sum to 4096 and nodes are 16-bit: every sum fits 32 bits.
        const int w0 = 4096 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
        const WORD* n1 = cell + path.c1;
        const WORD* n2 = cell + path.c2;
        const WORD* n3 = cell + kStepAll;
        // Each output is at most 4095 after the shift and never negative.
        for (int j = 0; j < 3; ++j)
            o[2 - j] = encode[(w0 * cell[j] + w1 * n1[j] + w2 * n2[j] + w3 * n3[j]) >> 16];
    });
}

// For each input (red, green, blue) and byte: the three outputs' products of the matrix
// column with the input's 16-bit value.
using Products = std::vector<std::array<int64_t, 3>>;
template <typename Input>
Products MakeProducts(const int64_t m[9], Input input) {
    Products products(3 * 256);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 256; ++x) {
            const int64_t v = input(k, x);
            for (int j = 0; j < 3; ++j) products[k * 256 + x][j] = m[j * 3 + k] * v;
        }
    return products;
}

// Rows of at least this many pixels fold the curves into the matrix first.
constexpr size_t kMatrixTableMin = 2048;

// Matrix path of one pixel from its three products' sums, or the top cell of the monitor
// model.
inline void MatrixOutputs(const ColorTransform* t, const int64_t v[3], const int64_t sum[3], BYTE out[3]) {
    int64_t o[3];
    if (t->corner_flag != 0 && v[0] > kCornerLow && v[1] > kCornerLow && v[2] > kCornerLow) {
        const LONG* corners = t->corners;
        auto node = [corners](int c, int j) -> int64_t { return corners[c * 3 + j]; };
        Tetrahedral(static_cast<int>(v[0] - kCornerLow), static_cast<int>(v[1] - kCornerLow),
                    static_cast<int>(v[2] - kCornerLow), node, o);
        for (int64_t& x : o) x >>= 16;
    } else {
        for (int j = 0; j < 3; ++j) o[j] = sum[j] >> 18;
    }
    out[0] = Encode12(o[2]), out[1] = Encode12(o[1]), out[2] = Encode12(o[0]);
}

void ApplyMatrix(const ColorTransform* t, const BYTE* pixels, BYTE* out, size_t count) {
    int64_t m[9];
    for (int i = 0; i < 9; ++i) m[i] = t->matrix[i] >> 2;
    if (count < kMatrixTableMin) {
        ForEachPixelRun(pixels, out, count, [&](const BYTE* p, BYTE* o) {
            const int64_t v[3] = {t->curves[0][p[2]], t->curves[1][p[1]], t->curves[2][p[0]]};
            int64_t sum[3];
            for (int j = 0; j < 3; ++j) sum[j] = m[j * 3] * v[0] + m[j * 3 + 1] * v[1] + m[j * 3 + 2] * v[2];
            MatrixOutputs(t, v, sum, o);
        });
        return;
    }
    // Long rows: each input byte's three products, one per output, looked up instead of
    // multiplied (the same 64-bit products, summed in the same way).
    const Products products = MakeProducts(m, [t](int k, int x) { return int64_t{t->curves[k][x]}; });
    const std::array<int64_t, 3>* red = products.data();
    const std::array<int64_t, 3>* green = red + 256;
    const std::array<int64_t, 3>* blue = green + 256;
    const bool corner = t->corner_flag != 0;
    const BYTE* encode = kEncoding.data();
    ForEachPixelRun(pixels, out, count, [&](const BYTE* p, BYTE* o) {
        const std::array<int64_t, 3>& pr = red[p[2]];
        const std::array<int64_t, 3>& pg = green[p[1]];
        const std::array<int64_t, 3>& pb = blue[p[0]];
        const int64_t sum[3] = {pr[0] + pg[0] + pb[0], pr[1] + pg[1] + pb[1], pr[2] + pg[2] + pb[2]};
        if (corner) {
            const int64_t v[3] = {t->curves[0][p[2]], t->curves[1][p[1]], t->curves[2][p[0]]};
            MatrixOutputs(t, v, sum, o);
        } else {
            for (int j = 0; j < 3; ++j) o[2 - j] = encode[std::clamp<int64_t>(sum[j] >> 18, 0, 4095)];
        }
    });
}

void CopyPixels(const BYTE* pixels, BYTE* out, size_t bytes) {
    if (pixels != out && bytes) std::memmove(out, pixels, bytes);
}

}  // namespace

const BYTE* SrgbEncodingTable() { return kEncoding.data(); }

int BuildMonitorModel(ColorTransform* transform, LONG temperature, LONG gamma_code) {
    if (!transform) return -1;
    ResetTransform(transform);
    const MonitorPrimaries* primaries = nullptr;
    for (const auto& p : kMonitorPrimaries)
        if (p.temperature == temperature) primaries = &p;
    const MonitorGamma* gamma = nullptr;
    for (const auto& g : kMonitorGammas)
        if (g.code == gamma_code) gamma = &g;
    if (!primaries || !gamma) return -1;

    double m[9];
    MultiplyMatrix(kXyzToSrgb, primaries->xyz, m);
    if (!StoreFixedMatrix(m, transform->matrix)) return -1;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<WORD>(std::lround(65535.0 * std::pow(i / 255.0, gamma->gamma)));
        transform->curves[0][i] = transform->curves[1][i] = transform->curves[2][i] = v;
    }
    std::memset(transform->corners, 0, sizeof transform->corners);
    if (primaries->corner) {
        // Corners of the top cell from the matrix at 16-bit scale; full input is paper white.
        for (int c = 0; c < 8; ++c) {
            const int64_t in[3] = {(c & 4) ? 0xFFFF : kCornerLow, (c & 2) ? 0xFFFF : kCornerLow,
                                   (c & 1) ? 0xFFFF : kCornerLow};
            for (int j = 0; j < 3; ++j) {
                int64_t sum = 0;
                for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(transform->matrix[j * 3 + k] >> 2) * in[k];
                transform->corners[c * 3 + j] = c == 7 ? 0xFFFF : static_cast<LONG>(std::clamp<int64_t>(sum >> 14, 0, 0xFFFF));
            }
        }
        transform->corner_flag = 1;
    }
    transform->kind = kTransformMatrix;
    return 0;
}

int FreeColorTransform(ColorTransform* transform) {
    if (transform) ResetTransform(transform);
    return 0;
}

int MakeColorAdjustMatrix(ColorAdjustMatrix* matrix, LONG brightness, LONG saturation, LONG contrast) {
    if (!matrix) return -1;
    const double b = ClampAdjust(brightness), s = ClampAdjust(saturation), c = ClampAdjust(contrast);
    const double S = s >= 0 ? 1 + s * 0.01 : 1 + s * 0.005;
    const double K = 1 + c * 0.003;
    const double O = b * 0.5 + (1 - K) * 255;
    const double m[9] = {0.3 * K + 0.7 * S,   0.59 * K - 0.59 * S,  0.11 * K - 0.11 * S,
                         0.3 * K - 0.3 * S,   0.59 * K + 0.401 * S, 0.11 * K - 0.11 * S,
                         0.3 * K - 0.3 * S,   0.59 * K - 0.59 * S,  0.11 * K + 0.89 * S};
    for (int i = 0; i < 9; ++i) matrix->matrix[i] = static_cast<LONG>(m[i] * kFixedOne);
    for (LONG& o : matrix->offset) o = static_cast<LONG>(O * kFixedOne);
    return 0;
}

int MakeGreyAdjust(GreyAdjust* grey, LONG brightness, LONG contrast) {
    if (!grey) return -1;
    const double K = 1 + ClampAdjust(contrast) * 0.003;
    grey->gain = static_cast<LONG>(K * kFixedOne);
    grey->offset = static_cast<LONG>((ClampAdjust(brightness) * 0.5 + (1 - K) * 255) * kFixedOne);
    return 0;
}

void ApplyColorTransform(const ColorTransform* transform, const BYTE* pixels, BYTE* out, size_t count) {
    if (!pixels || !out) return;
    if (!transform || transform->kind == kTransformUnusable ||
        (transform->kind == kTransformGrid && !transform->grid)) {
        CopyPixels(pixels, out, count * 3);
        return;
    }
    if (transform->kind == kTransformGrid)
        ApplyGrid(transform, pixels, out, count);
    else
        ApplyMatrix(transform, pixels, out, count);
}

void ApplyColorAdjustMatrix(const ColorAdjustMatrix* matrix, const BYTE* pixels, BYTE* out, size_t count) {
    if (!pixels || !out) return;
    if (!matrix) {
        CopyPixels(pixels, out, count * 3);
        return;
    }
    int64_t m[9];
    for (int i = 0; i < 9; ++i) m[i] = matrix->matrix[i] >> 2;
    int64_t offset[3];
    for (int j = 0; j < 3; ++j) offset[j] = matrix->offset[j] / 65536;  // integer part, toward zero
    auto output = [&offset](int j, int64_t sum) { return static_cast<BYTE>(std::clamp<int64_t>(offset[j] + (sum >> 22), 0, 255)); };
    if (count < kMatrixTableMin) {
        ForEachPixelRun(pixels, out, count, [&](const BYTE* p, BYTE* o) {
            const int64_t c[3] = {p[2] * 257, p[1] * 257, p[0] * 257};  // red, green, blue
            for (int j = 0; j < 3; ++j)
                o[2 - j] = output(j, m[j * 3] * c[0] + m[j * 3 + 1] * c[1] + m[j * 3 + 2] * c[2]);
        });
        return;
    }
    const Products products = MakeProducts(m, [](int, int x) { return int64_t{x} * 257; });
    const std::array<int64_t, 3>* red = products.data();
    const std::array<int64_t, 3>* green = red + 256;
    const std::array<int64_t, 3>* blue = green + 256;
    ForEachPixelRun(pixels, out, count, [&](const BYTE* p, BYTE* o) {
        const std::array<int64_t, 3>& pr = red[p[2]];
        const std::array<int64_t, 3>& pg = green[p[1]];
        const std::array<int64_t, 3>& pb = blue[p[0]];
        for (int j = 0; j < 3; ++j) o[2 - j] = output(j, pr[j] + pg[j] + pb[j]);
    });
}

void ApplyGreyAdjust(const GreyAdjust* grey, const BYTE* bytes, BYTE* out, size_t count) {
    if (!bytes || !out) return;
    if (!grey) {
        CopyPixels(bytes, out, count);
        return;
    }
    const int64_t gain = grey->gain >> 2;
    const int64_t offset = grey->offset / 65536;
    auto level = [gain, offset](int v) { return static_cast<BYTE>(std::clamp<int64_t>(offset + ((v * 257 * gain) >> 22), 0, 255)); };
    if (count < 256) {
        for (size_t i = 0; i < count; ++i) out[i] = level(bytes[i]);
        return;
    }
    std::array<BYTE, 256> table;
    for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = level(v);
    for (size_t i = 0; i < count; ++i) out[i] = table[bytes[i]];
}

}  // namespace kelv::graphics
