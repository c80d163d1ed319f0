// Image resolution reduction: colour images copied to the page are averaged down to a
// target resolution row by row as the image output reads them (weights in 1/256 of a
// source pixel), so the full-size image is never held converted.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "win/winddi.h"

namespace kelv::graphics {

struct ImageReducer;

// One output pixel of a weight table: its first and last input pixel with their weights
// in 256ths; pixels in between weigh 256.
struct WeightEntry {
    uint16_t first;
    uint16_t first_weight;
    uint16_t last;
    uint16_t last_weight;
};

// Handed through the image output for one transfer.
struct ReductionState {
    uint32_t active;  // set by the transfer once the reducer accepted the sizes
    ImageReducer* reducer;
    uint32_t output_width;
    uint32_t output_height;
};

// Input over output of either side may be at most this (integer division).
inline constexpr uint32_t kLargestReduction = 14;
// Input rows a reducer holds at most while one output row is made.
inline constexpr uint32_t kBufferedRows = 16;

// 1 when the image is to be reduced (the state then holds the reducer, which the caller
// destroys in every case, and the output size), else 0. Only SRCCOPY transfers of 16-,
// 24- and 32-bit sources with reduction on (items 1302 and 350) qualify. Destination
// sizes are taken whole and absolute.
[[nodiscard]] int PrepareImageReduction(settings::DriverDevmode* devmode, ReductionState* state, const SURFOBJ* source,
                                        uint32_t source_width, uint32_t source_height, const RECTL* destination,
                                        uint8_t rop_kind, uint32_t rop_code);

ImageReducer* CreateImageReducer();
// 1, or 0 when any value is 0 or the mode is not 1.
[[nodiscard]] int InitImageReducer(ImageReducer* reducer, uint32_t mode, uint32_t x_resolution,
                                   uint32_t y_resolution, uint32_t target_resolution);
// 1 with the output size, or 0 for a zero argument or an uninitialised reducer.
[[nodiscard]] int ComputeReducedSize(const ImageReducer* reducer, uint32_t source_width, uint32_t source_height,
                                     uint32_t destination_width, uint32_t destination_height,
                                     uint32_t* output_width, uint32_t* output_height);
// 1 ready (sizes stored, weight tables built), 0 refused.
[[nodiscard]] int ConfigureImageReducer(ImageReducer* reducer, uint32_t input_width, uint32_t input_height,
                                        uint32_t output_width, uint32_t output_height);
// Takes one input row of 8- or 24-bit pixels: the bytes of a finished output row, 0 when
// more input rows are needed, -1 when the row cannot be taken (the image must then fail:
// its rows would be short).
[[nodiscard]] int64_t ReduceRow(ImageReducer* reducer, const uint8_t* row, uint64_t row_bytes,
                                uint32_t bits_per_pixel);
// Copies the finished output row (at most its own bytes): the bytes copied.
uint64_t CopyReducedRow(const ImageReducer* reducer, uint8_t* destination, uint64_t length);
void DestroyImageReducer(ImageReducer* reducer);

// The weight table for n input pixels reduced to m (1 <= m <= n); false when refused.
[[nodiscard]] bool BuildWeightTable(uint32_t n, uint32_t m, std::vector<WeightEntry>* table);

}  // namespace kelv::graphics
