// ICC input profiles: the header check and the loader of matrix/TRC profiles and of
// lut8/lut16 A2B0 grids. Profiles are outside input (their paths come from DEVMODEs):
// regular files of at most 4 MiB, every count, offset and table size checked in 64 bits
// against the file before it is read, every number checked before it reaches 16.16.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "color_engine_internal.h"
#include "graphics/color_engine.h"

namespace kelv::graphics {

using namespace color_detail;

namespace {

constexpr size_t kHeaderBytes = 132;  // the 128-byte header and the tag count
constexpr size_t kTagEntryBytes = 12;

// The bytes are packed high to low, the order Be32 reads them in, so a tag or header field
// compares directly with these constants. The array reference of five takes exactly four
// characters and the terminator; a three-letter name must carry its trailing space, as in "RGB ".
constexpr uint32_t Sig(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kAcsp = Sig("acsp"), kNicc = Sig("nicc"), kRgb = Sig("RGB "), kXyz = Sig("XYZ "),
                   kLab = Sig("Lab "), kMntr = Sig("mntr"), kScnr = Sig("scnr"), kCurv = Sig("curv"),
                   kMft1 = Sig("mft1"), kMft2 = Sig("mft2");
// The order red, green, blue matters here and in kPrimaryTags: the position in the array becomes
// the channel index of the curve and of the matrix column.
constexpr uint32_t kCurveTags[3] = {Sig("rTRC"), Sig("gTRC"), Sig("bTRC")};
constexpr uint32_t kPrimaryTags[3] = {Sig("rXYZ"), Sig("gXYZ"), Sig("bXYZ")};
constexpr uint32_t kWhiteTag = Sig("wtpt"), kA2B0Tag = Sig("A2B0");

// D50, the connection space's white.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The cast to int32_t is what makes values with the top bit set negative. 0x0000F6D6 is 63190, and
// 63190 / 65536 gives 0.9642.
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(Be32(p)) / 65536.0; }

// The header rule both functions share: 0 when usable, else the negative code.
int CheckHeaderFields(const uint8_t* header, bool loading) {
    const uint32_t signature = Be32(header + 36);
    if (signature != kAcsp && signature != kNicc) return kProfileBadSignature;
    const uint32_t device_class = Be32(header + 12);
    if (Be32(header + 16) != kRgb || (device_class != kMntr && device_class != kScnr))
        return kProfileUnusableSpace;
    const uint32_t pcs = Be32(header + 20);
    if (pcs != kXyz && pcs != kLab) return kProfileNoTransform;
    // Only the loader is this strict. Monitor profiles never take the grid path, which is kept for
    // scanners, so they need the XYZ space their matrix is expressed in. The header check alone
    // accepts a monitor profile with Lab.
    if (loading && device_class == kMntr && pcs != kXyz) return kProfileUnusableSpace;
    return signature == kAcsp ? kProfileAcsp : kProfileNicc;
}

// Opens a profile for reading through the platform's files: -2 when it cannot be opened
// (folders and devices are refused by the open itself).
HANDLE OpenProfile(const char* path) {
    // Sharing is for reading only, so no one can open the file for writing while the handle is
    // held, and the size the loader queries still holds when it reads the bytes.
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ReadFile also succeeds when the file ends early, so the byte count has to be compared as well.
bool ReadExactly(HANDLE file, uint8_t* buffer, DWORD bytes) {
    DWORD done = 0;
    return ReadFile(file, buffer, bytes, &done, nullptr) && done == bytes;
}

// One tag's bytes, bounded by the file.
struct TagView {
    // Points into the caller's profile bytes and owns nothing. A default view stands for an absent
    // tag: its type() is 0, which matches no signature, so the readers refuse it without touching
    // the null pointer.
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t type() const { return size >= 4 ? Be32(data) : 0; }
};

// 256-entry table from n samples of a curve or lut table: entries 0 and 255 are the
// first and last sample, the others linearly interpolated at i x (n - 1) / (out - 1).
template <typename Sample>
void Resample(Sample sample, size_t n, WORD* out, int out_entries) {
    // Needs n of at least 2 here, because n - 1 is unsigned and would wrap for 0; ReadCurve and
    // ReadLut see to that. With samples 0, 16384, 65535 and 256 outputs, entry 100 sits at
    // position 100 x 2 / 255 = 0.784, between samples 0 and 1, and becomes 12850 after truncation.
    if (n == static_cast<size_t>(out_entries)) {
        for (int i = 0; i < out_entries; ++i) out[i] = sample(i);
        return;
    }
    out[0] = sample(0);
    out[out_entries - 1] = sample(n - 1);
    for (int i = 1; i < out_entries - 1; ++i) {
        const double position = static_cast<double>(i) * static_cast<double>(n - 1) / (out_entries - 1);
        const auto k = static_cast<size_t>(position);
        const double fraction = position - static_cast<double>(k);
        const double a = sample(k);
        // Keeps the read inside the table if rounding ever puts k on the last sample.
        const double b = k + 1 < n ? sample(k + 1) : a;
        out[i] = static_cast<WORD>(std::clamp(a + (b - a) * fraction, 0.0, 65535.0));
    }
}

// A 'curv' tag into a 256-entry table; false when the tag is not a whole 'curv' (a v4
// 'para' curve counts as missing).
bool ReadCurve(const TagView& tag, WORD out[256]) {
    // The fixed part is 12 bytes: type, four reserved bytes and the sample count at byte 8. All
    // refusals come before the first write, so a false result leaves out untouched.
    if (tag.size < 12 || tag.type() != kCurv) return false;
    const uint64_t n = Be32(tag.data + 8);
    if (12 + n * 2 > tag.size) return false;
    const uint8_t* entries = tag.data + 12;
    if (n == 0) {
        // No samples means the identity curve. 257 stretches 8 bits to 16 exactly: 255 x 257 =
        // 65535.
        for (int i = 0; i < 256; ++i) out[i] = static_cast<WORD>(i * 257);
    } else if (n == 1) {
        // A single entry is an exponent, not a sample: 0x0233 is 563 / 256 = 2.199, which takes
        // input 128 to about 0.22 of full scale.
        const double gamma = Be16(entries) / 256.0;  // unsigned 8.8
        for (int i = 0; i < 256; ++i)
            out[i] = static_cast<WORD>(65535.0 * std::clamp(std::pow(i / 255.0, gamma), 0.0, 1.0));
    } else {
        Resample([entries](size_t i) { return Be16(entries + i * 2); }, n, out, 256);
    }
    return true;
}

bool ReadXyz(const TagView& tag, double out[3]) {
    // Eight bytes of type and reserved space, then three 4-byte numbers.
    if (tag.size < 20 || tag.type() != kXyz) return false;
    for (int i = 0; i < 3; ++i) out[i] = S15Fixed16(tag.data + 8 + i * 4);
    return true;
}

// A checked view of a lut8 or lut16 tag with 3 inputs and 3 outputs.
struct Lut {
    // The pointers lead into the profile's bytes, so a Lut is usable only while those bytes live
    // and only after ReadLut has returned true; a refusal can leave it half filled.
    bool sixteen = false;
    size_t grid = 0;        // points per axis
    size_t in_entries = 0;  // per input table
    size_t out_entries = 0;
    const uint8_t* in_tables = nullptr;
    const uint8_t* clut = nullptr;
    const uint8_t* out_tables = nullptr;

    double InputSample(int channel, size_t i) const {
        // Table samples of a lut8 are scaled by 257, so that 255 reaches the full 65535.
        return sixteen ? Be16(in_tables + (channel * in_entries + i) * 2) : in_tables[channel * in_entries + i] * 257.0;
    }
    double OutputSample(int channel, size_t i) const {
        return sixteen ? Be16(out_tables + (channel * out_entries + i) * 2)
                       : out_tables[channel * out_entries + i] * 257.0;
    }
    // CLUT value at a node, 16-bit scale (lut8 values x 256).
    double Node(size_t r, size_t g, size_t b, int j) const {
        // Red varies slowest and blue fastest, with three outputs side by side per node. On a grid
        // of 17, output 1 of node (1, 2, 3) is at ((1 x 17 + 2) x 17 + 3) x 3 + 1 = 979.
        const size_t index = ((r * grid + g) * grid + b) * 3 + j;
        return sixteen ? Be16(clut + index * 2) : clut[index] * 256.0;
    }
};

bool ReadLut(const TagView& tag, Lut* lut) {
    const uint32_t type = tag.type();
    if (type != kMft1 && type != kMft2) return false;
    if (tag.size < 48) return false;
    // Bytes 8 to 10 hold the input count, output count and grid points. InterpolateClut needs at
    // least two points per axis to have a cell at all. The matrix that follows in the tag is not
    // read, since the ICC format applies it only to XYZ input and the header check admits only
    // RGB.
    if (tag.data[8] != 3 || tag.data[9] != 3 || tag.data[10] < 2) return false;
    lut->sixteen = type == kMft2;
    lut->grid = tag.data[10];
    uint64_t offset = 48;
    const uint64_t width = lut->sixteen ? 2 : 1;
    if (lut->sixteen) {
        if (tag.size < 52) return false;
        lut->in_entries = Be16(tag.data + 48);
        lut->out_entries = Be16(tag.data + 50);
        // Resample needs two samples to interpolate between.
        if (lut->in_entries < 2 || lut->out_entries < 2) return false;
        offset = 52;
    } else {
        lut->in_entries = lut->out_entries = 256;
    }
    // The three blocks follow one another without gaps: input tables, CLUT, output tables. A lut8
    // with 17 points needs 48 + 768 + 14739 + 768 = 16323 bytes; a longer tag is accepted, a
    // shorter one refused.
    const uint64_t in_bytes = 3 * uint64_t{lut->in_entries} * width;
    const uint64_t clut_bytes = uint64_t{lut->grid} * lut->grid * lut->grid * 3 * width;
    const uint64_t out_bytes = 3 * uint64_t{lut->out_entries} * width;
    if (offset + in_bytes + clut_bytes + out_bytes > tag.size) return false;
    lut->in_tables = tag.data + offset;
    lut->clut = lut->in_tables + in_bytes;
    lut->out_tables = lut->clut + clut_bytes;
    return true;
}

// Tetrahedral interpolation of the CLUT at a point given in grid units.
void InterpolateClut(const Lut& lut, const double p[3], double out[3]) {
    size_t base[3];
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double top = static_cast<double>(lut.grid - 1);
        const double x = std::clamp(p[i], 0.0, top);
        // The base stops one short of the last point so that base + 1 is always a node. With 17
        // points, p = 16 gives base 15 and fraction 1 rather than base 16 and a read past the
        // grid.
        base[i] = std::min(static_cast<size_t>(x), lut.grid - 2);
        f[i] = x - static_cast<double>(base[i]);
    }
    // Order the axes by fraction, largest first, and walk the cube's diagonal.
    int order[3] = {0, 1, 2};
    // For fractions (0.2, 0.7, 0.5) the walk steps along green, blue, then red, weighting the
    // three differences by 0.7, 0.5 and 0.2. Ties may sort either way: with equal weights the
    // corner between the two steps cancels out.
    std::sort(order, order + 3, [&f](int a, int b) { return f[a] > f[b]; });
    size_t corner[3] = {base[0], base[1], base[2]};
    double previous[3];
    for (int j = 0; j < 3; ++j) previous[j] = lut.Node(corner[0], corner[1], corner[2], j);
    for (int j = 0; j < 3; ++j) out[j] = previous[j];
    for (int step = 0; step < 3; ++step) {
        const int axis = order[step];
        ++corner[axis];
        for (int j = 0; j < 3; ++j) {
            const double next = lut.Node(corner[0], corner[1], corner[2], j);
            out[j] += f[axis] * (next - previous[j]);
            previous[j] = next;
        }
    }
}

// Lab (connection space encoding, 16-bit scale) to XYZ relative to D50.
void LabToXyz(const double v[3], double xyz[3]) {
    // Full lightness is 65280 (65280 / 652.8 = 100) and neutral a and b are 32768 (32768 / 256 -
    // 128 = 0). That input makes fx, fy and fz all 1 and yields exactly kD50.
    const double L = v[0] / 652.8, a = v[1] / 256 - 128, b = v[2] / 256 - 128;
    const double fy = (L + 16) / 116, fx = a / 500 + fy, fz = fy - b / 200;
    // Cube above the threshold, straight line below it, where dark colours lie.
    auto inverse = [](double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116) / 7.787; };
    xyz[0] = kD50[0] * inverse(fx);
    xyz[1] = kD50[1] * inverse(fy);
    xyz[2] = kD50[2] * inverse(fz);
}

int BuildGrid(ColorTransform* t, const Lut& lut, bool lab, const double white[3]) {
    double out_matrix[9];
    LONG unused[9];
    // Tests the white point before any table is built. The fixed-point copy is thrown away; only
    // whether the matrix can be stored counts, as the nodes below use the double version.
    if (!AdaptedOutputMatrix(white, out_matrix) || !StoreFixedMatrix(out_matrix, unused))
        return kProfileNoTransform;
    for (int c = 0; c < 3; ++c)
        Resample([&lut, c](size_t i) { return static_cast<WORD>(lut.InputSample(c, i)); }, lut.in_entries, t->curves[c],
                 256);
    // The profile's output tables are applied while the nodes are computed, so this copy lives
    // only as long as the call; the transform keeps just the input curves and the grid.
    std::vector<WORD> out_tables(3 * size_t{kEncodingEntries});
    for (int c = 0; c < 3; ++c)
        Resample([&lut, c](size_t i) { return static_cast<WORD>(lut.OutputSample(c, i)); }, lut.out_entries,
                 out_tables.data() + c * kEncodingEntries, kEncodingEntries);

    HGLOBAL memory = GlobalAlloc(GHND, kGridBytes);
    if (!memory) return kProfileNoMemory;
    auto* grid = static_cast<WORD*>(GlobalLock(memory));
    // From here to the hand-over at the end nothing returns early, so this is the last place that
    // has to free the block itself.
    if (!grid) {
        GlobalFree(memory);
        return kProfileNoMemory;
    }
    // Maps the fixed grid onto the profile's own: the last index, kGridPoints - 1, lands on
    // lut.grid - 1.
    const double scale = static_cast<double>(lut.grid - 1) / (kGridPoints - 1);
    for (int r = 0; r < kGridPoints; ++r)
        for (int g = 0; g < kGridPoints; ++g)
            for (int b = 0; b < kGridPoints; ++b) {
                const double p[3] = {r * scale, g * scale, b * scale};
                double v[3];
                InterpolateClut(lut, p, v);
                double pcs[3];
                for (int j = 0; j < 3; ++j) {
                    // Direct lookup without interpolation, one entry per 16 steps of the CLUT
                    // value: 32768 gives index 2048 before the clamp.
                    const int index = std::clamp(static_cast<int>(v[j] / 16), 0, kEncodingEntries - 1);
                    pcs[j] = out_tables[j * kEncodingEntries + index];
                }
                double xyz[3];
                if (lab) {
                    LabToXyz(pcs, xyz);
                } else {
                    // In the 16-bit XYZ encoding 32768 stands for 1.0, so values reach just under
                    // 2.
                    for (int j = 0; j < 3; ++j) xyz[j] = pcs[j] / 32768;
                }
                // Rescales from the D50 white to the profile's own white, so that a D50 result
                // becomes exactly white. Y needs no division because D50 has Y = 1.
                xyz[0] *= white[0] / kD50[0];
                xyz[1] *= white[1];
                xyz[2] *= white[2] / kD50[2];
                // Same layout as the CLUT: red slowest, three words per node.
                WORD* node = grid + (r * kGridPoints * kGridPoints + g * kGridPoints + b) * 3;
                for (int j = 0; j < 3; ++j) {
                    const double rgb =
                        out_matrix[j * 3] * xyz[0] + out_matrix[j * 3 + 1] * xyz[1] + out_matrix[j * 3 + 2] * xyz[2];
                    const double x = rgb * 65535;
                    // std::clamp lets NaN through, and converting NaN to WORD is undefined, so
                    // non-finite values become 0 first.
                    node[j] = static_cast<WORD>(std::isfinite(x) ? std::clamp(x, 0.0, 65535.0) : 0.0);
                }
            }
    // The transform takes over the block, still locked, because grid points into it.
    t->grid_memory = memory;
    t->grid = grid;
    t->kind = kTransformGrid;
    return 0;
}

int BuildMatrix(ColorTransform* t, const double primaries[3][3], const double white[3]) {
    // Primaries are the columns of P; row i is scaled so that it sums to white[i].
    double p[9];
    for (int i = 0; i < 3; ++i) {
        const double sum = primaries[0][i] + primaries[1][i] + primaries[2][i];
        // Keeps the division below from producing infinities or NaN out of a degenerate set of
        // primaries.
        if (sum == 0 || !std::isfinite(sum)) return kProfileNoTransform;
        // If the X values of the primaries sum to 0.9 and the white's X is 0.945, the row is
        // multiplied by 1.05. Full red, green and blue together then give exactly the profile's
        // white.
        for (int k = 0; k < 3; ++k) p[i * 3 + k] = primaries[k][i] * (white[i] / sum);
    }
    double out_matrix[9];
    if (!AdaptedOutputMatrix(white, out_matrix)) return kProfileNoTransform;
    double m[9];
    // Folds both steps, device RGB to XYZ and XYZ to output, into one matrix. The kind is set only
    // once that matrix has been stored.
    MultiplyMatrix(out_matrix, p, m);
    if (!StoreFixedMatrix(m, t->matrix)) return kProfileNoTransform;
    t->kind = kTransformMatrix;
    return 0;
}

}  // namespace

const char* ProfileCodeText(int code) {
    // The texts are string literals, so callers must not free them; a code without its own case
    // reads as "refused".
    switch (code) {
        case kProfileLoaded:
            return "loaded";
        case kProfileNoArgument:
            return "no profile or transform given";
        case kProfileCannotOpen:
            return "cannot be opened (missing, or not a regular file)";
        case kProfileUnreadable:
            return "read failure, short file, over 4 MiB or a tag outside the file";
        case kProfileCloseFailed:
            return "closing the file failed";
        case kProfileBadSignature:
            return "bad signature";
        case kProfileUnusableSpace:
            return "colour space not RGB or unusable class";
        case kProfileNoTransform:
            return "connection space or required tags missing, or numbers no transform can use";
        case kProfileNoMemory:
            return "out of memory";
        default:
            return "refused";
    }
}

int CheckIccProfileHeader(const char* path) {
    if (!path) return kProfileNoArgument;
    HANDLE file = OpenProfile(path);
    if (file == INVALID_HANDLE_VALUE) return kProfileCannotOpen;
    uint8_t header[kHeaderBytes];
    // Only the first 132 bytes are read; the tag table is not looked at, so a profile that passes
    // here can still fail to load.
    const bool whole = ReadExactly(file, header, sizeof header);
    // Closed before the read result is examined, so no path leaks the handle; a failed close
    // outranks a failed read.
    if (!CloseHandle(file)) return kProfileCloseFailed;
    if (!whole) return kProfileUnreadable;
    return CheckHeaderFields(header, false);
}

int LoadIccProfileBytes(ColorTransform* transform, const uint8_t* bytes, size_t size) {
    if (!transform) return kProfileNoArgument;
    // Done before the bytes are examined, so a refused profile does not leave the previous one in
    // effect. Nothing stored in the transform points into bytes, and the caller may release them
    // after the call.
    ResetTransform(transform);
    if (!bytes || size < kHeaderBytes) return kProfileUnreadable;
    const int header = CheckHeaderFields(bytes, true);
    if (header < 0) return header;
    const bool scanner = Be32(bytes + 12) == kScnr;
    const bool lab = Be32(bytes + 20) == kLab;

    const uint64_t count = Be32(bytes + 128);
    // The whole tag table must fit before any entry is read.
    if (kHeaderBytes + count * kTagEntryBytes > size) return kProfileUnreadable;
    TagView curves[3], primaries[3], white, a2b0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kHeaderBytes + i * kTagEntryBytes;
        const uint64_t offset = Be32(entry + 4), length = Be32(entry + 8);
        // In 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 and pass. The test
        // covers tags the loader has no use for too, so one bad entry refuses the whole profile.
        if (offset + length > size) return kProfileUnreadable;
        const TagView view{bytes + offset, static_cast<size_t>(length)};
        const uint32_t signature = Be32(entry);
        for (int c = 0; c < 3; ++c) {
            // When a signature occurs twice, the later entry wins.
            if (signature == kCurveTags[c]) curves[c] = view;
            if (signature == kPrimaryTags[c]) primaries[c] = view;
        }
        if (signature == kWhiteTag) white = view;
        // An A2B0 of another type is ignored rather than refused, which leaves the matrix path
        // open to the profile.
        if (signature == kA2B0Tag && (view.type() == kMft1 || view.type() == kMft2)) a2b0 = view;
    }

    double white_xyz[3];
    const bool has_white = ReadXyz(white, white_xyz);
    Lut lut;
    // The grid is preferred for scanners. If the lut is malformed the matrix path below gets its
    // turn, but once BuildGrid has started its failure is final.
    if (a2b0.data && has_white && scanner && ReadLut(a2b0, &lut)) {
        const int result = BuildGrid(transform, lut, lab, white_xyz);
        // BuildGrid may already have filled the curves when it runs out of memory.
        if (result != 0) ResetTransform(transform);
        return result;
    }
    double xyz[3][3];
    bool complete = has_white;
    // Stops at the first missing tag; all three curves, all three primaries and the white are
    // required.
    for (int c = 0; c < 3 && complete; ++c) complete = ReadCurve(curves[c], transform->curves[c]) && ReadXyz(primaries[c], xyz[c]);
    if (!complete) return kProfileNoTransform;
    const int result = BuildMatrix(transform, xyz, white_xyz);
    if (result != 0) ResetTransform(transform);
    return result;
}

int LoadIccProfile(ColorTransform* transform, const char* path) {
    if (!transform) return kProfileNoArgument;
    ResetTransform(transform);
    // A null path is reported as a file that cannot be opened, unlike in CheckIccProfileHeader,
    // which returns kProfileNoArgument.
    if (!path) return kProfileCannotOpen;
    HANDLE file = OpenProfile(path);
    if (file == INVALID_HANDLE_VALUE) return kProfileCannotOpen;
    LARGE_INTEGER size{};
    int result = kProfileLoaded;
    std::vector<uint8_t> bytes;
    // The size is limited before the allocation, which also makes the later casts to size_t and
    // DWORD lossless.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(kHeaderBytes) ||
        size.QuadPart > static_cast<LONGLONG>(kMaxProfileBytes)) {
        result = kProfileUnreadable;
    } else {
        try {
            // The exception is turned into a code here so that control still reaches CloseHandle
            // below.
            bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            result = kProfileNoMemory;
        }
        if (result == kProfileLoaded && !ReadExactly(file, bytes.data(), static_cast<DWORD>(bytes.size())))
            result = kProfileUnreadable;
    }
    // The file is closed whatever happened above and before parsing starts, which works on the
    // copy in memory.
    if (!CloseHandle(file)) return kProfileCloseFailed;
    if (result != kProfileLoaded) return result;
    return LoadIccProfileBytes(transform, bytes.data(), bytes.size());
}

}  // namespace kelv::graphics
