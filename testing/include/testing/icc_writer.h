// A small ICC profile writer for fixtures and fuzz seeds: header, tag table and the tag
// types the colour engine reads (curv, para, XYZ, mft1, mft2). Numbers are big-endian;
// tag data is placed in order, each tag on a 4-byte boundary.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

namespace kelv::testing {

struct IccHeader {
    std::string device_class = "mntr";
    std::string colour_space = "RGB ";
    std::string connection_space = "XYZ ";
    std::string signature = "acsp";
    uint32_t version = 0x02100000;
};

class IccWriter {
  public:
    explicit IccWriter(IccHeader header = {}) : header_(std::move(header)) {}
    // Adds a tag with its data as given (type signature first).
    void AddTag(const std::string& signature, const std::string& data);
    // The whole profile, its size field filled in.
    std::string Bytes() const;

  private:
    IccHeader header_;
    std::vector<std::pair<std::string, std::string>> tags_;
};

std::string CurvTag(const std::vector<uint16_t>& entries);
std::string ParaTag(double gamma);
std::string XyzTag(double x, double y, double z);
// Lut8: 3 inputs, 3 outputs; input and output tables 3 x 256 bytes, CLUT grid^3 x 3 bytes
// (first input slowest).
std::string Mft1Tag(int grid, const std::vector<uint8_t>& input_tables, const std::vector<uint8_t>& clut,
                    const std::vector<uint8_t>& output_tables);
// Lut16: input tables 3 x in_entries, output tables 3 x out_entries, CLUT grid^3 x 3.
std::string Mft2Tag(int grid, int in_entries, int out_entries, const std::vector<uint16_t>& input_tables,
                    const std::vector<uint16_t>& clut, const std::vector<uint16_t>& output_tables);

// A matrix/TRC profile: primaries red, green, blue and the white as XYZ, one curve for
// all three channels.
std::string MatrixProfile(const double primaries[3][3], const double white[3], const std::vector<uint16_t>& curve,
                          IccHeader header = {});

}  // namespace kelv::testing
