// The profile header check and loader: our own profiles (matrix/TRC, lut8, lut16) and
// the faults a file can carry, the Debian profiles, and lcms2 as an independent reader
// of the same tags. Expected matrices are worked out here in double precision.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/color_engine.h"
#include "testing/icc_writer.h"
#include "testing/root_fixture.h"

namespace kelv::graphics {
namespace {

using kelv::testing::IccHeader;
using kelv::testing::IccWriter;

// ---- the formulas, once more in double precision --------------------------------------

void Mul(const double a[9], const double b[9], double out[9]) {
    // The product is gathered in a local array and copied out last, so out may be the same array
    // as a or b. The matrices are row-major: entry (i, j) is at i * 3 + j.
    double r[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    std::memcpy(out, r, sizeof r);
}

// Gauss-Jordan with partial pivoting.
void Inverse(const double m[9], double out[9]) {
    // Each row holds m on the left and the identity on the right. The row steps that turn the left
    // half into the identity turn the right half into the inverse. m must be invertible, since a
    // zero pivot is not caught.
    double a[3][6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) a[i][j] = j < 3 ? m[i * 3 + j] : (j - 3 == i ? 1 : 0);
    for (int c = 0; c < 3; ++c) {
        // Taking the row with the largest entry in this column as pivot avoids dividing by zero or
        // by a tiny number while a better row is left.
        int p = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        // The pivot is copied because the loop below overwrites a[c][c] with 1 on its way;
        // dividing by the element itself would leave the later columns unscaled.
        const double d = a[c][c];
        for (double& v : a[c]) v /= d;
        for (int r = 0; r < 3; ++r)
            if (r != c) {
                // Copied for the same reason as the pivot: a[r][c] becomes 0 at j = c, and the
                // columns after it still need the old factor.
                const double f = a[r][c];
                for (int j = 0; j < 6; ++j) a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = a[i][j + 3];
}

// Rows give linear red, green and blue; columns take X, Y and Z. Adapted multiplies by it last,
// after the white has been moved to the one this matrix expects.
const double kXyzToSrgb[9] = {3.241, -1.5374, -0.4986, -0.9692, 1.876, 0.0416, 0.0556, -0.204, 1.057};

void Adapted(const double white[3], double out[9]) {
    // Each column sums to 1, so the columns are chromaticities (x, y, z) of three axes. The
    // inverse takes an XYZ colour to its amounts along those axes, where the white is adapted by
    // plain scaling.
    const double A[9] = {0.7465, -5.9428, 0.1748, 0.2535, 6.914, 0.0044, 0, 0.0288, 0.8208};
    double inv[9];
    Inverse(A, inv);
    // Chromaticity of the target white. At Y = 1 it is X = dx / dy = 0.9504 and Z = (1 - dx - dy)
    // / dy = 1.0889.
    const double dx = 0.3127035830618893, dy = 0.32902313032606195;
    // Only the chromaticity of the white is used, so its sum must not be 0, nor may wy if the
    // result is to be of use.
    const double sum = white[0] + white[1] + white[2];
    const double wx = white[0] / sum, wy = white[1] / sum;
    double diag[9] = {};
    for (int i = 0; i < 3; ++i) {
        const double* r = inv + i * 3;
        // Target amount over profile amount on each axis. The factor wy / dy turns the ratio of
        // chromaticities into one of colours with Y = 1, so the profile's white at Y = 1 lands on
        // the target white at Y = 1. The index i * 4 walks the diagonal: 0, 4, 8.
        diag[i * 4] = (r[0] * dx + r[1] * dy + r[2] * (1 - dx - dy)) / (r[0] * wx + r[1] * wy + r[2] * (1 - wx - wy)) *
                      (wy / dy);
    }
    double t[9], adaptation[9];
    Mul(A, diag, t);
    Mul(t, inv, adaptation);
    Mul(kXyzToSrgb, adaptation, out);
}

// The matrix transform's 16.16 entries for primaries (red, green, blue XYZ) and white.
void ExpectedMatrix(const double primaries[3][3], const double white[3], double out[9]) {
    double p[9];
    for (int i = 0; i < 3; ++i) {
        // Each of the X, Y and Z rows is scaled so that its three primaries add up to the white,
        // which makes full red, green and blue together give the profile's white. With kPrimaries
        // and kWhite the X row sums to 0.9643 and is scaled to 0.9505. A row that sums to 0 has no
        // such scale.
        const double sum = primaries[0][i] + primaries[1][i] + primaries[2][i];
        for (int k = 0; k < 3; ++k) p[i * 3 + k] = primaries[k][i] * white[i] / sum;
    }
    double a[9];
    Adapted(white, a);
    Mul(a, p, out);
    // Truncation toward zero follows a conversion to an integer 16.16 entry. Callers still allow a
    // difference of 1 or 2, since a value next to a whole number can fall on either side.
    for (int i = 0; i < 9; ++i) out[i] = std::trunc(out[i] * 65536);
}

// s15.16 as the writer stores it.
double Q(double v) { return std::lround(v * 65536) / 65536.0; }

// One row per primary, red, green and blue, with X, Y and Z across. The columns sum to about
// (0.9643, 1, 0.8251), which is not kWhite, so leaving out the scaling to the white would show in
// the matrix.
const double kPrimaries[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
const double kWhite[3] = {0.9505, 1.0, 1.089};

// Gives each test a zeroed transform and frees it afterwards. Several tests load into t_
// repeatedly without freeing it in between, so they also rely on a load replacing what the one
// before it left.
class ColorProfileTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // TearDown frees t_ even when a test stops before its first load, so it must never hold
        // stray pointers.
        std::memset(&t_, 0, sizeof t_);
    }
    void TearDown() override {
        FreeColorTransform(&t_);
        RootTest::TearDown();
    }
    // Places the bytes under C:\profiles\ and answers the Windows path.
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteHostFile("c/profiles/" + name, bytes);
        return "C:\\profiles\\" + name;
    }
    ColorTransform t_;
};

TEST_F(ColorProfileTest, MatrixProfileFollowsTheFormulas) {
    // Gamma 1.0 (0x0100): the identity scaled to 65535 x i / 255, truncated.
    const std::string path = Put("gamma1.icc", kelv::testing::MatrixProfile(kPrimaries, kWhite, {0x0100}));
    EXPECT_EQ(CheckIccProfileHeader(path.c_str()), kProfileAcsp);
    ASSERT_EQ(LoadIccProfile(&t_, path.c_str()), 0);
    EXPECT_EQ(t_.kind, kTransformMatrix);
    // The quotient is formed first, as truncation makes the order of the floating-point steps
    // matter: a product a hair below a whole number loses 1.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t_.curves[1][i], static_cast<WORD>(65535.0 * (i / 255.0))) << i;
    // The file holds s15.16 numbers, so the expectation starts from the rounded values: 0.4361 x
    // 65536 = 28580.25 is stored as 28580. Starting from the decimals could shift an entry by more
    // than the tolerance of 1.
    double q[3][3], w[3] = {Q(kWhite[0]), Q(kWhite[1]), Q(kWhite[2])};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) q[c][i] = Q(kPrimaries[c][i]);
    double expected[9];
    ExpectedMatrix(q, w, expected);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(t_.matrix[i], expected[i], 1) << "entry " << i;
}

TEST_F(ColorProfileTest, CurveForms) {
    struct Row {
        std::vector<uint16_t> entries;
        int index;
        WORD expected;
    };
    // The number of entries picks the form: none, one (a gamma in 8.8), or a table stretched over
    // inputs 0 to 255. In the last row input 100 falls at 100 x 3 / 255 = 1.176, between 20 and
    // 30, which gives 21.76 and truncates to 21.
    const std::vector<Row> rows = {
        {{}, 100, 100 * 257},                                                         // no entries: identity
        {{0x0233}, 128, static_cast<WORD>(65535 * std::pow(128 / 255.0, 0x233 / 256.0))},  // gamma 2.2
        {{0, 0xFFFF}, 51, static_cast<WORD>(65535.0 * 51 / 255)},                      // 2 points, interpolated
        {{10, 20, 30, 40}, 0, 10},                                                    // first
        {{10, 20, 30, 40}, 255, 40},                                                  // last
        {{10, 20, 30, 40}, 85, 20},                                                   // at 85 x 3 / 255 = 1
        {{10, 20, 30, 40}, 100, static_cast<WORD>(20 + 10 * (100 * 3 / 255.0 - 1))},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string path = Put("curve.icc", kelv::testing::MatrixProfile(kPrimaries, kWhite, rows[r].entries));
        ASSERT_EQ(LoadIccProfile(&t_, path.c_str()), 0) << "row " << r;
        EXPECT_EQ(t_.curves[0][rows[r].index], rows[r].expected) << "row " << r;
    }
    // With 256 entries there is one for each 8-bit input, so the table must arrive unchanged. It
    // falls from 65535 to 63750, so neither an identity nor a rising curve could pass for it. The
    // 512 bytes compared are 256 entries of 2 bytes.
    std::vector<uint16_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(65535 - i * 7);
    const std::string path = Put("copy.icc", kelv::testing::MatrixProfile(kPrimaries, kWhite, table));
    ASSERT_EQ(LoadIccProfile(&t_, path.c_str()), 0);
    EXPECT_EQ(std::memcmp(t_.curves[2], table.data(), 512), 0);
}

// Profiles cut, broken or refused: the code and an unusable transform.
TEST_F(ColorProfileTest, FaultsAreRefusedWithTheirCodes) {
    const std::string good = kelv::testing::MatrixProfile(kPrimaries, kWhite, {0x0233});
    // Works on its own copy and overwrites as many bytes as it puts in, so the good profile stays
    // intact and the offsets in the tag table still hold.
    auto with = [](std::string bytes, size_t at, const std::string& what) { return bytes.replace(at, what.size(), what); };
    IccHeader lab_monitor;
    lab_monitor.connection_space = "Lab ";
    IccHeader nicc;
    nicc.signature = "nicc";
    // This profile has the full set of matrix tags, but its curves are of the parametric type. The
    // load is expected to answer as it does for a missing curve.
    IccWriter para_writer;
    para_writer.AddTag("wtpt", kelv::testing::XyzTag(0.9642, 1, 0.8249));
    for (const char* name : {"rXYZ", "gXYZ", "bXYZ"}) para_writer.AddTag(name, kelv::testing::XyzTag(0.3, 0.3, 0.3));
    for (const char* name : {"rTRC", "gTRC", "bTRC"}) para_writer.AddTag(name, kelv::testing::ParaTag(2.2));
    IccWriter missing;  // no blue curve
    missing.AddTag("wtpt", kelv::testing::XyzTag(0.9642, 1, 0.8249));
    for (const char* name : {"rXYZ", "gXYZ", "bXYZ"}) missing.AddTag(name, kelv::testing::XyzTag(0.3, 0.3, 0.3));
    for (const char* name : {"rTRC", "gTRC"}) missing.AddTag(name, kelv::testing::CurvTag({}));
    // The matrix divides each row by its sum, so this row would divide by 0. The red X of the
    // profile below instead grows to 0.5 x 0.9505 x 65536, about 31146, and the factor 3.241 of
    // the sRGB matrix then takes it past the 32768 limit of signed 16.16.
    const double zero_sum[3][3] = {{0.5, 0.2, 0.1}, {-0.5, 0.7, 0.1}, {0, 0.1, 0.8}};  // X row sums to 0
    const double zero_y_white[3] = {0.9, 0, 0.8};
    // X row summing to 1/65536: scaled to the white it leaves 16.16.
    const double huge[3][3] = {{0.5, 0.2, 0.1}, {-0.5 + 1 / 65536.0, 0.7, 0.1}, {0, 0.1, 0.8}};
    std::string long_curve = good;
    // A curve count that runs past its tag: the first curv's count (tag data after the table).
    const size_t first_curv = good.find("curv");
    // The count follows the 4-byte type and 4 reserved bytes. 65536 entries would need 131072
    // bytes. The explicit length 4 is needed because the literal holds zero bytes, at which a
    // plain C string would end.
    long_curve = with(long_curve, first_curv + 8, std::string("\x00\x01\x00\x00", 4));
    // The tag table starts at 128 with its count, and the entries follow at 132 as signature,
    // offset and size, so this replaces the first offset. Adding a size of 16 or more to
    // 0x7FFFFFF0 leaves the signed 32-bit range.
    std::string tag_outside = with(good, 132 + 4, std::string("\x7F\xFF\xFF\xF0", 4));
    // 0x10000000 entries of 12 bytes would make a table of 3 GiB.
    std::string many_tags = with(good, 128, std::string("\x10\x00\x00\x00", 4));
    // The header stays good and only the length is over the limit, so the header check still
    // accepts the file while the load refuses it.
    std::string big = good + std::string(kMaxProfileBytes, '\0');

    // The two codes are kept apart because the header check does not look at the tags: faults from
    // the curves, tag table or matrix on show up only in the load. The short header of 131 bytes
    // is one less than the 128-byte header and the 4-byte tag count together.
    const struct {
        const char* what;
        std::string bytes;
        int header;
        int load;
    } rows[] = {
        {"short header", good.substr(0, 131), kProfileUnreadable, kProfileUnreadable},
        {"bad signature", with(good, 36, "abcd"), kProfileBadSignature, kProfileBadSignature},
        {"printer class", with(good, 12, "prtr"), kProfileUnusableSpace, kProfileUnusableSpace},
        {"grey space", with(good, 16, "GRAY"), kProfileUnusableSpace, kProfileUnusableSpace},
        {"other connection space", with(good, 20, "RGB "), kProfileNoTransform, kProfileNoTransform},
        {"monitor with Lab", kelv::testing::MatrixProfile(kPrimaries, kWhite, {}, lab_monitor), kProfileAcsp,
         kProfileUnusableSpace},
        {"nicc", kelv::testing::MatrixProfile(kPrimaries, kWhite, {}, nicc), kProfileNicc, kProfileLoaded},
        {"para curves", para_writer.Bytes(), kProfileAcsp, kProfileNoTransform},
        {"missing curve", missing.Bytes(), kProfileAcsp, kProfileNoTransform},
        {"curve count past its tag", long_curve, kProfileAcsp, kProfileNoTransform},
        {"tag outside the file", tag_outside, kProfileAcsp, kProfileUnreadable},
        {"tag table outside the file", many_tags, kProfileAcsp, kProfileUnreadable},
        {"truncated tags", good.substr(0, good.size() - 20), kProfileAcsp, kProfileUnreadable},
        {"primaries summing to 0", kelv::testing::MatrixProfile(zero_sum, kWhite, {}), kProfileAcsp,
         kProfileNoTransform},
        {"white with zero y", kelv::testing::MatrixProfile(kPrimaries, zero_y_white, {}), kProfileAcsp,
         kProfileNoTransform},
        {"matrix outside 16.16", kelv::testing::MatrixProfile(huge, kWhite, {}), kProfileAcsp,
         kProfileNoTransform},
        {"more than 4 MiB", big, kProfileAcsp, kProfileUnreadable},
    };
    for (const auto& row : rows) {
        const std::string path = Put("fault.icc", row.bytes);
        EXPECT_EQ(CheckIccProfileHeader(path.c_str()), row.header) << row.what;
        EXPECT_EQ(LoadIccProfile(&t_, path.c_str()), row.load) << row.what;
        // The "nicc" row loads a matrix into t_, so the row after it also proves that a refusal
        // clears an earlier success.
        if (row.load != kProfileLoaded) {
            EXPECT_EQ(t_.kind, kTransformUnusable) << row.what;
            EXPECT_EQ(t_.grid, nullptr) << row.what;
        }
    }
    // The two functions answer a null path differently: the header check reports a missing
    // argument, while the load reports a file it cannot open and keeps the missing-argument code
    // for a null transform.
    EXPECT_EQ(CheckIccProfileHeader(nullptr), kProfileNoArgument);
    EXPECT_EQ(LoadIccProfile(nullptr, "C:\\profiles\\fault.icc"), kProfileNoArgument);
    EXPECT_EQ(LoadIccProfile(&t_, nullptr), kProfileCannotOpen);
    EXPECT_EQ(CheckIccProfileHeader("C:\\profiles\\absent.icc"), kProfileCannotOpen);
    EXPECT_EQ(LoadIccProfile(&t_, "C:\\profiles\\absent.icc"), kProfileCannotOpen);
    // A folder is not a profile.
    Put("folder.icc/inner", "x");
    // Writing the file "inner" above made folder.icc a directory, so the name exists but must
    // still give the code of an absent file.
    EXPECT_EQ(CheckIccProfileHeader("C:\\profiles\\folder.icc"), kProfileCannotOpen);
    EXPECT_EQ(LoadIccProfile(&t_, "C:\\profiles\\folder.icc"), kProfileCannotOpen);
}

// ---- grids -----------------------------------------------------------------------------

// A lut16 scanner profile with identity input tables, a CLUT of `grid` points whose
// values are a fixed function of the node, and identity output tables.
std::vector<uint16_t> ClutValues(int grid) {
    std::vector<uint16_t> clut;
    // Red varies slowest and blue fastest, the node order of an ICC CLUT. Positions divide by grid
    // - 1, so grid must be at least 2.
    for (int r = 0; r < grid; ++r)
        for (int g = 0; g < grid; ++g)
            for (int b = 0; b < grid; ++b) {
                const double x = r / double(grid - 1), y = g / double(grid - 1), z = b / double(grid - 1);
                // The weights in each formula sum to 1, which keeps the three values at or below
                // 20000, 26500 and 21000, under the 32768 that stands for 1.0 in XYZ. The formulas
                // are linear, so interpolating between nodes gives the same colour for any grid
                // size, up to rounding.
                clut.push_back(static_cast<uint16_t>(std::lround(20000 * (0.6 * x + 0.3 * y + 0.1 * z))));
                clut.push_back(static_cast<uint16_t>(std::lround(26000 * (0.25 * x + 0.7 * y + 0.05 * z) + 500)));
                clut.push_back(static_cast<uint16_t>(std::lround(21000 * (0.02 * x + 0.1 * y + 0.88 * z))));
            }
    return clut;
}

std::string Lut16Profile(const char* pcs, int grid, const std::string& device_class = "scnr", bool with_matrix = false) {
    IccHeader header;
    header.device_class = device_class;
    header.connection_space = pcs;
    IccWriter writer(header);
    writer.AddTag("wtpt", kelv::testing::XyzTag(0.9642, 1.0, 0.8249));
    std::vector<uint16_t> in = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF}, out = in;
    writer.AddTag("A2B0", kelv::testing::Mft2Tag(grid, 2, 2, in, ClutValues(grid), out));
    // Adds a complete matrix/TRC set beside the lut, so that a test can see which of the two the
    // device class selects.
    if (with_matrix) {
        for (int c = 0; c < 3; ++c)
            writer.AddTag(c == 0 ? "rXYZ" : c == 1 ? "gXYZ" : "bXYZ",
                          kelv::testing::XyzTag(kPrimaries[c][0], kPrimaries[c][1], kPrimaries[c][2]));
        for (const char* name : {"rTRC", "gTRC", "bTRC"}) writer.AddTag(name, kelv::testing::CurvTag({}));
    }
    return writer.Bytes();
}

// XYZ from a connection-space value at 16-bit scale, scaled to the profile's white.
void DecodePcs(bool lab, const double v[3], const double white[3], double xyz[3]) {
    if (lab) {
        // The 16-bit Lab encoding of lut16: 65280 / 652.8 is L = 100, and 32768 / 256 - 128 is a
        // or b = 0.
        const double L = v[0] / 652.8, a = v[1] / 256 - 128, b = v[2] / 256 - 128;
        const double fy = (L + 16) / 116, f[3] = {a / 500 + fy, fy, fy - b / 200};
        const double d50[3] = {0.9642, 1.0, 0.8249};
        // Inverse of the CIE Lab function: a cube above 0.206893 and a straight line below it,
        // which meet there at about 0.008856.
        for (int i = 0; i < 3; ++i) xyz[i] = d50[i] * (f[i] > 0.206893 ? f[i] * f[i] * f[i] : (f[i] - 16.0 / 116) / 7.787);
    } else {
        for (int i = 0; i < 3; ++i) xyz[i] = v[i] / 32768;
    }
    // The connection space is relative to the D50 white (0.9642, 1, 0.8249). This moves that white
    // onto the profile's own; Y needs no division because D50 has Y = 1.
    xyz[0] *= white[0] / 0.9642;
    xyz[1] *= white[1];
    xyz[2] *= white[2] / 0.8249;
}

// lcms2 reads the A2B0 tag and evaluates it at every grid node; our grid must hold the
// same value decoded and converted. Tolerance: 256 of 65535 (0.4 %), the output tables
// being sampled at 4096 points.
TEST_F(ColorProfileTest, Lut16GridAgreesWithLcms) {
    for (const char* pcs : {"XYZ ", "Lab "}) {
        // The loaded grid has 17 points a side whatever the CLUT has. A CLUT of 17 meets it node
        // for node, 33 has a node between each pair, and 2 and 9 make the loader interpolate.
        for (int grid : {2, 9, 17, 33}) {
            const std::string bytes = Lut16Profile(pcs, grid);
            ASSERT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
            ASSERT_EQ(t_.kind, kTransformGrid);
            cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
            ASSERT_NE(profile, nullptr);
            // The pipeline, like the white point below, belongs to the profile and lives until
            // cmsCloseProfile, so it is not freed here.
            auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(profile, cmsSigAToB0Tag));
            ASSERT_NE(pipeline, nullptr);
            const cmsCIEXYZ* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
            ASSERT_NE(white, nullptr);
            const double w[3] = {white->X, white->Y, white->Z};
            double m[9];
            Adapted(w, m);
            int worst = 0;
            for (int r = 0; r < 17; ++r)
                for (int g = 0; g < 17; ++g)
                    for (int b = 0; b < 17; ++b) {
                        const float in[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
                        float out[3];
                        cmsPipelineEvalFloat(in, out, pipeline);
                        const double v[3] = {out[0] * 65535.0, out[1] * 65535.0, out[2] * 65535.0};
                        double xyz[3];
                        DecodePcs(pcs[0] == 'L', v, w, xyz);
                        for (int j = 0; j < 3; ++j) {
                            // A colour outside sRGB gives values below 0 or above 1, which the
                            // 16-bit grid can only hold clamped, so the expectation is clamped
                            // too.
                            const double e = std::clamp(
                                (m[j * 3] * xyz[0] + m[j * 3 + 1] * xyz[1] + m[j * 3 + 2] * xyz[2]) * 65535, 0.0, 65535.0);
                            // Red is the slowest index here as well: 289 = 17 x 17 nodes per red
                            // step, 17 per green step, and three values per node.
                            const int got = t_.grid[(r * 289 + g * 17 + b) * 3 + j];
                            worst = std::max(worst, static_cast<int>(std::fabs(got - e)));
                        }
                    }
            EXPECT_LE(worst, 256) << pcs << " grid " << grid;
            cmsCloseProfile(profile);
        }
    }
}

TEST_F(ColorProfileTest, Lut8GridScalesTheClutBy256) {
    IccHeader header;
    header.device_class = "scnr";
    IccWriter writer(header);
    const double white[3] = {0.9642, 1.0, 0.8249};
    writer.AddTag("wtpt", kelv::testing::XyzTag(white[0], white[1], white[2]));
    std::vector<uint8_t> in(3 * 256), out(3 * 256), clut;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) in[c * 256 + i] = out[c * 256 + i] = static_cast<uint8_t>(i);
    // The remainder keeps each byte below 128, so that even 127 x 256 = 32512 stays under the
    // 32768 that stands for 1.0.
    for (int n = 0; n < 8; ++n)  // a 2-point grid: corners only
        for (int j = 0; j < 3; ++j) clut.push_back(static_cast<uint8_t>((n * 29 + j * 71) % 128));
    writer.AddTag("A2B0", kelv::testing::Mft1Tag(2, in, clut, out));
    const std::string bytes = writer.Bytes();
    ASSERT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ASSERT_EQ(t_.kind, kTransformGrid);
    // A factor of 257 spreads a byte over 16 bits exactly, as 255 x 257 = 65535.
    EXPECT_EQ(t_.curves[0][77], 77 * 257);
    double m[9];
    Adapted(white, m);
    // Node (16, 0, 16) is CLUT corner (1, 0, 1) = index 5: lut8 value x 256, through the
    // identity output table (x 257 at index value / 16 of 4096 entries), as XYZ / 32768.
    double v[3];
    for (int j = 0; j < 3; ++j) {
        // Corner 5 holds the bytes 17, 88 and 31. For 17 the index is 17 x 256 / 16 = 272, and the
        // value 272 x 255 / 4095 x 257 is about 4353, close to but not the same as 17 x 256 =
        // 4352.
        const int index = clut[5 * 3 + j] * 256 / 16;
        v[j] = index * 255.0 / 4095.0 * 257;  // the identity table sampled at 4096 points
    }
    double xyz[3];
    DecodePcs(false, v, white, xyz);
    for (int j = 0; j < 3; ++j) {
        const double e = std::clamp((m[j * 3] * xyz[0] + m[j * 3 + 1] * xyz[1] + m[j * 3 + 2] * xyz[2]) * 65535, 0.0, 65535.0);
        EXPECT_NEAR(t_.grid[(16 * 289 + 0 * 17 + 16) * 3 + j], e, 64) << j;
    }
}

TEST_F(ColorProfileTest, ScannerWithLutAndMatrixUsesTheLutAMonitorTheMatrix) {
    std::string bytes = Lut16Profile("XYZ ", 5, "scnr", true);
    ASSERT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    EXPECT_EQ(t_.kind, kTransformGrid);
    // The same tags with only the device class changed. The load goes over the grid of the scanner
    // profile, so the null grid checked below also shows that the old one was dropped.
    bytes = Lut16Profile("XYZ ", 5, "mntr", true);
    ASSERT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    EXPECT_EQ(t_.kind, kTransformMatrix);
    EXPECT_EQ(t_.grid, nullptr);
    bytes = Lut16Profile("XYZ ", 5, "mntr", false);  // a monitor with only a lut: incomplete
    EXPECT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              kProfileNoTransform);
}

TEST_F(ColorProfileTest, BrokenLutsAreRefused) {
    const std::string good = Lut16Profile("XYZ ", 3);
    // The tag table names this tag A2B0, so the first "mft2" is the type at the start of the tag
    // data, and the offsets in the rows count from there.
    const size_t lut = good.find("mft2");
    auto with = [&good, lut](size_t at, const std::string& what) {
        std::string b = good;
        return b.replace(lut + at, what.size(), what);
    };
    // Bytes 8, 9 and 10 are the input, output and grid counts; 48 and 50 start the 16-bit table
    // lengths. A grid of 255 would need 255 x 255 x 255 x 6 bytes, about 99 MB. A single grid
    // point or table entry leaves no interval to interpolate in.
    const struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"4 inputs", with(8, "\x04")},
        {"1 output", with(9, "\x01")},
        {"1 grid point", with(10, "\x01")},
        {"grid past the tag", with(10, "\xFF")},
        {"one input entry", with(48, std::string("\x00\x01", 2))},
        {"output entries past the tag", with(50, "\xFF\xFF")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size()),
            kProfileNoTransform)
            << row.what;
        EXPECT_EQ(t_.grid, nullptr) << row.what;
    }
}

// ---- Debian profiles -------------------------------------------------------------------

std::string ReadHost(const std::string& path) {
    // A file that cannot be opened gives an empty string, which the callers take to mean that it
    // is not installed.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DebianRow {
    const char* path;
    int header;
    int load;
};
// Two tests walk this table. The comparison with lcms2 reads curves and colorants from each row
// marked as loaded, so such a row must be a matrix/TRC profile; one that loads through a lut would
// fail there.
const DebianRow kDebianProfiles[] = {
    {"/usr/share/color/icc/sRGB.icc", kProfileAcsp, kProfileLoaded},       // v2 matrix/TRC, 1024-entry curves
    {"/usr/share/color/icc/LStar-RGB.icc", kProfileAcsp, kProfileLoaded},  // 256-entry curves
    {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", kProfileAcsp, kProfileLoaded},  // gamma curves
    {"/usr/share/color/icc/Gray.icc", kProfileUnusableSpace, kProfileUnusableSpace},
    {"/usr/share/color/icc/ITULab.icc", kProfileUnusableSpace, kProfileUnusableSpace},
    {"/usr/share/color/icc/CineLogCurve.icc", kProfileUnusableSpace, kProfileUnusableSpace},
    {"/usr/share/color/icc/colord/sRGB.icc", kProfileAcsp,
     kProfileNoTransform},  // v4: parametric curves count as missing
    {"/usr/share/color/icc/colord/AdobeRGB1998.icc", kProfileAcsp, kProfileNoTransform},
    {"/usr/share/color/icc/colord/ProPhotoRGB.icc", kProfileAcsp, kProfileNoTransform},
    {"/usr/share/color/icc/colord/Crayons.icc", kProfileUnusableSpace, kProfileUnusableSpace},
    {"/usr/share/color/icc/ghostscript/srgb.icc", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/icc/ghostscript/a98.icc", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/icc/ghostscript/scrgb.icc", kProfileAcsp, kProfileLoaded},  // identity curves
    {"/usr/share/color/icc/ghostscript/ps_rgb.icc", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", kProfileUnusableSpace, kProfileUnusableSpace},
    {"/usr/share/color/argyll/ref/sRGB.icm", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/argyll/ref/ClayRGB1998.icm", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/argyll/ref/Rec2020.icm", kProfileAcsp, kProfileLoaded},
    {"/usr/share/color/argyll/ref/lab2lab.icm", kProfileUnusableSpace, kProfileUnusableSpace},
};

TEST_F(ColorProfileTest, DebianProfilesLoadOrAreRefused) {
    // Without this check a machine with none of the packages would skip all rows and pass without
    // testing anything.
    ASSERT_FALSE(ReadHost("/usr/share/color/icc/sRGB.icc").empty()) << "icc-profiles-free is not installed";
    for (const auto& row : kDebianProfiles) {
        const std::string bytes = ReadHost(row.path);
        if (bytes.empty()) continue;  // a package of the list that this machine lacks
        const std::string path = Put("debian.icc", bytes);
        EXPECT_EQ(CheckIccProfileHeader(path.c_str()), row.header) << row.path;
        EXPECT_EQ(LoadIccProfile(&t_, path.c_str()), row.load) << row.path;
        // Cut short inside the tag data, and with its signature spoilt.
        const std::string cut = Put("cut.icc", bytes.substr(0, bytes.size() * 2 / 3));
        // A profile that loads whole must have lost tag data at two thirds of its length. For the
        // refused rows the code after the cut is not checked.
        if (row.load == 0) {
            EXPECT_EQ(LoadIccProfile(&t_, cut.c_str()), kProfileUnreadable) << row.path;
        }
        // Only the case of the signature changes. The rows of an unusable class or space must
        // report the bad signature too, so the signature has to be judged before them.
        const std::string spoilt = Put("spoilt.icc", std::string(bytes).replace(36, 4, "ACSP"));
        EXPECT_EQ(CheckIccProfileHeader(spoilt.c_str()), kProfileBadSignature) << row.path;
        EXPECT_EQ(LoadIccProfile(&t_, spoilt.c_str()), kProfileBadSignature) << row.path;
    }
}

// lcms2 reads the same tags: curves within 2 of 65535 at every entry, the matrix worked
// out from its primaries and white within 2 of our 16.16 entries.
TEST_F(ColorProfileTest, MatrixProfilesAgreeWithLcms) {
    for (const auto& row : kDebianProfiles) {
        if (row.load != 0) continue;
        const std::string bytes = ReadHost(row.path);
        if (bytes.empty()) continue;
        ASSERT_EQ(LoadIccProfileBytes(&t_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << row.path;
        cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(profile, nullptr) << row.path;
        // Red, green, blue: the order of t_.curves and of the rows that ExpectedMatrix takes.
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        double primaries[3][3];
        for (int c = 0; c < 3; ++c) {
            auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile, curves[c]));
            ASSERT_NE(curve, nullptr) << row.path;
            int worst = 0;
            // Our curves have one entry per 8-bit input, while lcms2 takes 16-bit ones; i * 257 is
            // the same position, from 0 to 65535.
            for (int i = 0; i < 256; ++i)
                worst = std::max(worst, std::abs(int(cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(i * 257))) -
                                                 int(t_.curves[c][i])));
            EXPECT_LE(worst, 2) << row.path << " curve " << c;
            auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
            ASSERT_NE(xyz, nullptr);
            primaries[c][0] = xyz->X, primaries[c][1] = xyz->Y, primaries[c][2] = xyz->Z;
        }
        auto* white = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
        ASSERT_NE(white, nullptr);
        // lcms2 hands back the numbers as stored in the file, so they need no rounding through Q
        // first.
        const double w[3] = {white->X, white->Y, white->Z};
        double expected[9];
        ExpectedMatrix(primaries, w, expected);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(t_.matrix[i], expected[i], 2) << row.path << " entry " << i;
        cmsCloseProfile(profile);
    }
}

TEST_F(ColorProfileTest, SrgbKeepsTheNeutralAxis) {
    const std::string path = Put("sRGB.icc", ReadHost("/usr/share/color/icc/sRGB.icc"));
    ASSERT_EQ(LoadIccProfile(&t_, path.c_str()), 0);
    for (int v = 0; v < 256; ++v) {
        const BYTE in[3] = {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)};
        BYTE out[3];
        ApplyColorTransform(&t_, in, out, 1);
        // One step of difference is allowed per channel, for the rounding in the curves, the
        // matrix and the 8-bit output.
        for (int j = 0; j < 3; ++j) ASSERT_LE(std::abs(out[j] - v), 1) << "grey " << v << " output " << j;
    }
    const BYTE white[3] = {255, 255, 255};
    BYTE out[3];
    ApplyColorTransform(&t_, white, out, 1);
    // A byte cannot exceed 255, so the sum reaches 765 only if all three outputs are exactly 255;
    // white gets no tolerance.
    EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
}

// `kelv profile` loads a profile as print jobs do and shows the conversion.
TEST_F(ColorProfileTest, KelvProfileCommand) {
    // The second pixel has a value above 255. The command must still convert the first, name the
    // bad one and end with status 2, whereas an unusable profile, below, ends with status 1.
    KelvRun run = RunKelv("profile /usr/share/color/icc/sRGB.icc 255,255,255 0,300,0");
    EXPECT_EQ(run.status, 2) << run.out;  // the second pixel is refused
    EXPECT_NE(run.out.find("matrix transform"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("255,255,255 -> 255,255,255"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0,300,0 is not R,G,B"), std::string::npos) << run.out;
    WriteHostFile("v4.icc", ReadHost("/usr/share/color/icc/colord/sRGB.icc"));
    run = RunKelv("profile " + root() + "/v4.icc");
    EXPECT_EQ(run.status, 1);
    // Text and number are built from the code itself, so the test follows a change in the wording
    // of ProfileCodeText but pins the hint about version 4.
    const std::string refusal = "cannot be used for colour matching: " + std::string(ProfileCodeText(kProfileNoTransform)) +
                                "; it is a version 4 profile: give its version 2 form (code " +
                                std::to_string(kProfileNoTransform) + ")";
    EXPECT_NE(run.out.find(refusal), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kelv::graphics
