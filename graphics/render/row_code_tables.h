// The prefix, run-length and difference codes of the row coder, shared by its encoder
// and decoder. Codes are written most significant bit first.
#pragma once

#include <cstdint>

namespace kelv::graphics::rowcode {

struct BitCode {
    uint32_t bits;
    uint8_t length;
};

inline constexpr int kLiteralIndex = 0;
inline constexpr int kControlIndex = 6;
inline constexpr int kPositions = 5;

// Item prefix codes by table flag: index 0 literal, 1-5 run (list position, shifted
// after a run), 6 control.
inline constexpr BitCode kPrefixCodes[2][7] = {
    {{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
    {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
};
// After the control prefix: 0 switches the table flag, 111 ends the data.
inline constexpr BitCode kSwitchTable{0b0, 1};
inline constexpr BitCode kEndOfData{0b111, 3};

// Initial reference list (positions 1 to 5).
inline constexpr uint8_t kInitialReferences[kPositions] = {0, 2, 1, 3, 4};

struct RunLengthCode {
    uint32_t code;
    uint8_t code_length;
    uint8_t extra_bits;  // hold n minus `first`
    uint32_t first;
};
inline constexpr RunLengthCode kRunLengthCodes[] = {
    {0b00, 2, 0, 1},       {0b010, 3, 0, 2},      {0b011, 3, 0, 3},      {0b100, 3, 1, 4},
    {0b101, 3, 2, 6},      {0b110, 3, 4, 10},     {0b111000, 6, 3, 26},  {0b111001, 6, 3, 34},
    {0b111010, 6, 3, 42},  {0b111011, 6, 4, 50},  {0b111100, 6, 5, 66},  {0b111101, 6, 6, 98},
    {0b111110, 6, 9, 162}, {0b111111, 6, 14, 674},
};
inline constexpr int kRunLengthRows = sizeof kRunLengthCodes / sizeof kRunLengthCodes[0];

constexpr bool RunLengthRowsAreContiguous() {
    for (int i = 0; i + 1 < kRunLengthRows; ++i) {
        if (kRunLengthCodes[i].first + (1u << kRunLengthCodes[i].extra_bits) != kRunLengthCodes[i + 1].first) {
            return false;
        }
    }
    const RunLengthCode& last = kRunLengthCodes[kRunLengthRows - 1];
    return kRunLengthCodes[0].first == 1 && last.first + (1u << last.extra_bits) - 1 == 17057;
}
static_assert(kRunLengthRows == 14 && RunLengthRowsAreContiguous());

// Differences of a literal's bytes from the pixel on the left, modulo 256 as -127..128.
struct DifferenceCode {
    uint32_t code;
    uint8_t code_length;
    bool signed_value;   // a sign bit follows (1 = negative)
    uint8_t extra_bits;  // hold the magnitude minus `first`
    int32_t first;       // value (unsigned rows) or first magnitude
};
inline constexpr DifferenceCode kDifferenceCodes[] = {
    {0b000, 3, false, 0, 0},  {0b001, 3, false, 0, 1},  {0b010, 3, false, 0, -1},
    {0b011, 3, true, 1, 2},   {0b100, 3, true, 2, 4},   {0b101, 3, true, 3, 8},
    {0b110, 3, true, 5, 16},  {0b1110, 4, true, 5, 48}, {0b1111, 4, true, 6, 80},
};
inline constexpr int kDifferenceRows = sizeof kDifferenceCodes / sizeof kDifferenceCodes[0];
inline constexpr int kLargestDifference = 128;

constexpr bool DifferenceRowsAreContiguous() {
    for (int i = 3; i + 1 < kDifferenceRows; ++i) {
        if (kDifferenceCodes[i].first + (1 << kDifferenceCodes[i].extra_bits) != kDifferenceCodes[i + 1].first) {
            return false;
        }
    }
    const DifferenceCode& last = kDifferenceCodes[kDifferenceRows - 1];
    return last.first + (1 << last.extra_bits) - 1 >= kLargestDifference;
}
static_assert(kDifferenceRows == 9 && DifferenceRowsAreContiguous());

// Where a reference copies from, as an offset from the pixel being coded: in the current
// row (code 0 the left neighbour, which within a run is the run's value; code 4 of 8-bit
// rows eight pixels back) or in the row above.
struct ReferenceSource {
    bool row_above;
    int offset;
};
inline constexpr ReferenceSource ReferenceOf(uint8_t code, bool byte_pixels) {
    switch (code) {
        case 0: return {false, -1};
        case 1: return {true, -1};
        case 2: return {true, 0};
        case 3: return {true, 1};
        default: return byte_pixels ? ReferenceSource{false, -8} : ReferenceSource{true, 2};
    }
}

// Row buffers: the fill bytes before a row (left references) and after it (references
// to the right and the stop of every comparison).
inline constexpr uint32_t kLeadBytes = 8;
inline constexpr uint32_t kRowSlack = 20;
inline constexpr uint32_t kLargestBuffer = 65535;

}  // namespace kelv::graphics::rowcode
