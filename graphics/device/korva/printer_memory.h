// The driver's map of the printer memory that holds downloaded glyphs: blocks of
// multiples of 64 bytes covering the region exactly, kept in use order, with the
// least recently used glyphs overwritten when the region is full.
#pragma once

#include <cstdint>
#include <vector>

namespace kelv::device {

struct PrinterMemoryAllocator;

// Result codes of the allocator.
enum PrinterMemoryResult : uint16_t {
    kMemoryOk = 0,
    kMemoryNoAllocator = 1,  // lookup in a missing allocator
    kMemoryNoHostMemory = 2,
    kMemoryRefused = 4,  // request too large, nothing adjacent to merge, or no allocator
    kMemoryNotFound = 5,
};

inline constexpr uint32_t kMemoryUnit = 64;

[[nodiscard]] uint16_t CreatePrinterMemory(uint32_t capacity, PrinterMemoryAllocator** out);
uint16_t DestroyPrinterMemory(PrinterMemoryAllocator* allocator);
// The glyph's offset; the block becomes the most recently used.
[[nodiscard]] uint16_t FindPrinterMemory(PrinterMemoryAllocator* allocator, int16_t code, int16_t font_id,
                                         uint8_t format, uint64_t* offset);
// FindPrinterMemory for `count` codes of one font and format in turn, up to the first the
// memory does not hold: answers how many were found, their offsets in `offsets`. A found
// offset above `highest` or off a multiple of `alignment` (a power of two) ends the run
// with that glyph as its last and sets `refused`.
uint32_t FindPrinterMemoryRun(PrinterMemoryAllocator* allocator, int16_t font_id, uint8_t format,
                              const int16_t* codes, uint32_t count, uint64_t highest, uint64_t alignment,
                              uint64_t* offsets, bool* refused);
// Where `AllocatePrinterMemory` would place a block of that size; changes nothing.
[[nodiscard]] uint16_t ProbePrinterMemory(const PrinterMemoryAllocator* allocator, uint32_t size,
                                          uint64_t* offset);
[[nodiscard]] uint16_t AllocatePrinterMemory(PrinterMemoryAllocator* allocator, int16_t code, int16_t font_id,
                                             uint8_t format, uint32_t size, uint64_t* offset);
uint32_t PrinterMemoryCapacity(const PrinterMemoryAllocator* allocator);

// One block as the map holds it, for inspection.
struct PrinterMemoryBlock {
    uint64_t offset;
    uint32_t size;
    bool used;
    int16_t font_id;
    int16_t code;
    uint8_t format;
};
// Blocks from the least to the most recently used.
std::vector<PrinterMemoryBlock> PrinterMemoryBlocks(const PrinterMemoryAllocator* allocator);

}  // namespace kelv::device
