// Writes the ICC writer's profiles into a folder as fuzz seeds: a matrix/TRC monitor
// profile, a lut8 and a lut16 scanner profile (XYZ and Lab connection spaces).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/icc_writer.h"

using namespace kelv::testing;

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// one file is finished before the next is begun. Binary mode keeps newline bytes in the profile
// unchanged.
void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

std::string GridProfile(bool sixteen, const char* pcs, int grid) {
    IccHeader header;
    header.device_class = "scnr";
    header.connection_space = pcs;
    IccWriter writer(header);
    writer.AddTag("wtpt", XyzTag(0.9642, 1.0, 0.8249));
    const size_t nodes = size_t(grid) * grid * grid;
    if (sixteen) {
        std::vector<uint16_t> in(3 * 2), clut(nodes * 3), out(3 * 2);
        // Two entries per channel, 0 and 0xFFFF, make a straight ramp, so the tables leave the
        // values as they are.
        for (int c = 0; c < 3; ++c) in[c * 2 + 1] = out[c * 2 + 1] = 0xFFFF;
        // The cast wraps the product modulo 65536, so the values jump about: i = 67 gives 65459, i
        // = 68 gives 66436 - 65536 = 900.
        for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<uint16_t>(i * 977);
        writer.AddTag("A2B0", Mft2Tag(grid, 2, 2, in, clut, out));
    } else {
        std::vector<uint8_t> in(3 * 256), clut(nodes * 3), out(3 * 256);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) in[c * 256 + i] = out[c * 256 + i] = static_cast<uint8_t>(i);
        for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<uint8_t>(i * 37);
        writer.AddTag("A2B0", Mft1Tag(grid, in, clut, out));
    }
    return writer.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: color_profile_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double primaries[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    const double white[3] = {0.9505, 1.0, 1.089};
    // A single curve entry is a gamma in 8.8 fixed point: 0x0233 / 256 is about 2.2. The four
    // entries of the next profile are a sampled table.
    Write(folder, "matrix_gamma.icc", MatrixProfile(primaries, white, {0x0233}));
    Write(folder, "matrix_table.icc", MatrixProfile(primaries, white, {0, 0x1000, 0x4000, 0xFFFF}));
    Write(folder, "lut8_xyz.icc", GridProfile(false, "XYZ ", 5));
    Write(folder, "lut16_lab.icc", GridProfile(true, "Lab ", 3));
    return 0;
}
