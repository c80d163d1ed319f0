// The ICC writer of the colour tests and fuzz seeds.
#include "testing/icc_writer.h"

#include <cmath>

namespace kelv::testing {
namespace {

// Highest byte first: 0x02100000 is appended as 02 10 00 00.
void Put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}
// Signatures take exactly four bytes: shorter ones are padded with spaces, longer ones cut.
void PutSig(std::string& s, const std::string& sig) { s.append((sig + "    ").substr(0, 4)); }
// Fixed point with 16 fraction bits: 1.0 becomes 0x00010000. Going through int32_t keeps the sign,
// so -1.0 becomes 0xFFFF0000.
void PutS15(std::string& s, double v) { Put32(s, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }
// Overwrites in place, so the string must already hold four bytes from `at`.
void Set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
// Indexes 0, 4 and 8 are the diagonal of the 3 x 3 matrix.
void PutIdentityMatrix(std::string& s) {
    for (int i = 0; i < 9; ++i) PutS15(s, i % 4 == 0 ? 1.0 : 0.0);
}

}  // namespace

void IccWriter::AddTag(const std::string& signature, const std::string& data) { tags_.emplace_back(signature, data); }

// Builds the tag table in `out` and the tag data apart, then joins them, since each table entry
// needs the final offset of its data.
std::string IccWriter::Bytes() const {
    std::string out(128, '\0');
    Set32(out, 8, header_.version);
    out.replace(12, 4, (header_.device_class + "    ").substr(0, 4));
    out.replace(16, 4, (header_.colour_space + "    ").substr(0, 4));
    out.replace(20, 4, (header_.connection_space + "    ").substr(0, 4));
    out.replace(36, 4, (header_.signature + "    ").substr(0, 4));
    Put32(out, static_cast<uint32_t>(tags_.size()));
    // `out` already holds the header and the tag count, 132 bytes; with 7 tags of 12 bytes each
    // the data starts at 216.
    size_t offset = out.size() + tags_.size() * 12;
    std::string data;
    // Padding goes in before a tag, so the recorded size leaves it out and the last tag gets none.
    // A 14-byte tag at 296 ends at 310, and the next starts at 312.
    for (const auto& [signature, bytes] : tags_) {
        while ((offset + data.size()) % 4) data.push_back('\0');
        PutSig(out, signature);
        Put32(out, static_cast<uint32_t>(offset + data.size()));
        Put32(out, static_cast<uint32_t>(bytes.size()));
        data += bytes;
    }
    out += data;
    // The total is known only now; it fills the first four header bytes, left zero until here.
    Set32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

// The count is written as given, so an empty list makes a valid tag with count 0 and no values.
std::string CurvTag(const std::vector<uint16_t>& entries) {
    std::string s;
    PutSig(s, "curv");
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(entries.size()));
    for (uint16_t e : entries) Put16(s, e);
    return s;
}

std::string ParaTag(double gamma) {
    std::string s;
    PutSig(s, "para");
    Put32(s, 0);
    // Function type 0, the plain power curve with gamma as its one parameter, then two reserved
    // bytes.
    Put16(s, 0);
    Put16(s, 0);
    PutS15(s, gamma);
    return s;
}

std::string XyzTag(double x, double y, double z) {
    std::string s;
    PutSig(s, "XYZ ");
    Put32(s, 0);
    PutS15(s, x);
    PutS15(s, y);
    PutS15(s, z);
    return s;
}

// The tables follow a 48-byte head without a length check, so the caller must size them to fit
// `grid`.
std::string Mft1Tag(int grid, const std::vector<uint8_t>& input_tables, const std::vector<uint8_t>& clut,
                    const std::vector<uint8_t>& output_tables) {
    std::string s;
    PutSig(s, "mft1");
    Put32(s, 0);
    s.push_back(3);
    s.push_back(3);
    s.push_back(static_cast<char>(grid));
    s.push_back(0);
    PutIdentityMatrix(s);
    s.append(input_tables.begin(), input_tables.end());
    s.append(clut.begin(), clut.end());
    s.append(output_tables.begin(), output_tables.end());
    return s;
}

std::string Mft2Tag(int grid, int in_entries, int out_entries, const std::vector<uint16_t>& input_tables,
                    const std::vector<uint16_t>& clut, const std::vector<uint16_t>& output_tables) {
    std::string s;
    PutSig(s, "mft2");
    Put32(s, 0);
    s.push_back(3);
    s.push_back(3);
    s.push_back(static_cast<char>(grid));
    s.push_back(0);
    PutIdentityMatrix(s);
    // Unlike mft1, the table lengths are stored, and they must agree with the vectors: 2 input
    // entries mean 6 values in `input_tables`.
    Put16(s, static_cast<uint16_t>(in_entries));
    Put16(s, static_cast<uint16_t>(out_entries));
    for (uint16_t v : input_tables) Put16(s, v);
    for (uint16_t v : clut) Put16(s, v);
    for (uint16_t v : output_tables) Put16(s, v);
    return s;
}

std::string MatrixProfile(const double primaries[3][3], const double white[3], const std::vector<uint16_t>& curve,
                          IccHeader header) {
    IccWriter writer(std::move(header));
    writer.AddTag("wtpt", XyzTag(white[0], white[1], white[2]));
    const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
    const char* curves[3] = {"rTRC", "gTRC", "bTRC"};
    for (int c = 0; c < 3; ++c) writer.AddTag(names[c], XyzTag(primaries[c][0], primaries[c][1], primaries[c][2]));
    // The same curve data is stored three times, once for each channel.
    for (int c = 0; c < 3; ++c) writer.AddTag(curves[c], CurvTag(curve));
    return writer.Bytes();
}

}  // namespace kelv::testing
