// The printer memory map: block sizes, placement, use order and eviction, checked
// against the map's invariant that the blocks cover the region exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/korva/printer_memory.h"

namespace kelv::device {
namespace {

class PrinterMemoryTest : public ::testing::Test {
  protected:
    void TearDown() override { (void)DestroyPrinterMemory(a_); }

    void Create(uint32_t capacity) { ASSERT_EQ(CreatePrinterMemory(capacity, &a_), kMemoryOk); }
    uint64_t Alloc(int16_t code, uint32_t size) {
        uint64_t offset = UINT64_MAX;
        EXPECT_EQ(AllocatePrinterMemory(a_, code, 1, 0, size, &offset), kMemoryOk) << "code " << code;
        return offset;
    }
    bool Holds(int16_t code) {
        uint64_t offset = 0;
        return FindPrinterMemory(a_, code, 1, 0, &offset) == kMemoryOk;
    }
    // The blocks cover 0..capacity without gaps or overlaps.
    void ExpectCovered() {
        auto blocks = PrinterMemoryBlocks(a_);
        std::sort(blocks.begin(), blocks.end(), [](auto& x, auto& y) { return x.offset < y.offset; });
        uint64_t at = 0;
        for (const auto& b : blocks) {
            EXPECT_EQ(b.offset, at);
            EXPECT_EQ(b.size % kMemoryUnit, 0u);
            at += b.size;
        }
        EXPECT_EQ(at, PrinterMemoryCapacity(a_));
    }

    PrinterMemoryAllocator* a_ = nullptr;
};

TEST_F(PrinterMemoryTest, RoundsCapacityDownAndRequestsUp) {
    Create(1000);
    EXPECT_EQ(PrinterMemoryCapacity(a_), 960u);
    EXPECT_EQ(Alloc(1, 1), 896u);  // 1 byte takes 64, at the upper end
    uint64_t offset = 0;
    EXPECT_EQ(AllocatePrinterMemory(a_, 2, 1, 0, 960, &offset),
              kMemoryRefused);  // must stay below the capacity
    EXPECT_EQ(ProbePrinterMemory(a_, 960, &offset), kMemoryRefused);
    ExpectCovered();
}

TEST_F(PrinterMemoryTest, NewBlocksComeFromTheUpperEnd) {
    Create(640);
    EXPECT_EQ(Alloc(1, 64), 576u);
    const auto blocks = PrinterMemoryBlocks(a_);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].offset, 0u);  // least recently used: the free rest
    EXPECT_EQ(blocks[0].size, 576u);
    EXPECT_FALSE(blocks[0].used);
    ExpectCovered();
}

TEST_F(PrinterMemoryTest, FirstFitInUseOrderBeforeMerging) {
    Create(640);
    // C = 128..640 first, then B = 64..128, then A = 0..64; A becomes least recently used.
    EXPECT_EQ(Alloc(3, 512), 128u);
    EXPECT_EQ(Alloc(2, 64), 64u);
    EXPECT_EQ(Alloc(1, 64), 0u);
    ASSERT_TRUE(Holds(2));  // B more recent than C
    ASSERT_TRUE(Holds(1));  // A most recent
    // Use order now C, B, A: a 128-byte request takes the top of C although A and B are full.
    EXPECT_EQ(Alloc(4, 128), 512u);
    EXPECT_FALSE(Holds(3));
    EXPECT_TRUE(Holds(1));
    EXPECT_TRUE(Holds(2));
    ExpectCovered();
}

TEST_F(PrinterMemoryTest, MergingEvictsTheOldestNeighbours) {
    Create(256);
    EXPECT_EQ(Alloc(1, 64), 192u);
    EXPECT_EQ(Alloc(2, 64), 128u);
    EXPECT_EQ(Alloc(3, 64), 64u);
    EXPECT_EQ(Alloc(4, 64), 0u);
    ASSERT_TRUE(Holds(1));  // the glyph at 192 survives longer
    // Use order 2 (128), 3 (64), 4 (0), 1 (192): a 128-byte request merges 128..192 with
    // its lower neighbour 64..128, so the result starts at the neighbour's offset.
    uint64_t probe = 0;
    ASSERT_EQ(ProbePrinterMemory(a_, 128, &probe), kMemoryOk);
    EXPECT_EQ(Alloc(5, 128), 64u);
    EXPECT_EQ(probe, 64u);
    EXPECT_FALSE(Holds(2));
    EXPECT_FALSE(Holds(3));
    EXPECT_TRUE(Holds(4));
    EXPECT_TRUE(Holds(1));
    ExpectCovered();
}

TEST_F(PrinterMemoryTest, ProbeAnswersWhereAllocateWillPlace) {
    Create(4096);
    for (int16_t code = 1; code <= 40; ++code) {
        const uint32_t size = 64u * (1 + code % 7);
        uint64_t probe = 0;
        ASSERT_EQ(ProbePrinterMemory(a_, size, &probe), kMemoryOk);
        EXPECT_EQ(Alloc(code, size), probe) << "code " << code;
        if (code % 3 == 0) (void)Holds(static_cast<int16_t>(code / 2));
        ExpectCovered();
    }
}

TEST_F(PrinterMemoryTest, AnAllZeroKeyIsAGlyphNotFreeSpace) {
    Create(640);
    uint64_t offset = 0;
    EXPECT_EQ(FindPrinterMemory(a_, 0, 0, 0, &offset), kMemoryNotFound);  // free space is never found
    ASSERT_EQ(AllocatePrinterMemory(a_, 0, 0, 0, 64, &offset), kMemoryOk);
    uint64_t found = 0;
    EXPECT_EQ(FindPrinterMemory(a_, 0, 0, 0, &found), kMemoryOk);
    EXPECT_EQ(found, offset);
}

// A key stored twice: the later copy is found; once it is evicted, the earlier one.
TEST_F(PrinterMemoryTest, AKeyStoredTwiceIsFoundInItsLatestBlock) {
    Create(640);
    EXPECT_EQ(Alloc(1, 64), 576u);
    EXPECT_EQ(Alloc(7, 64), 512u);
    EXPECT_EQ(Alloc(7, 64), 448u);
    uint64_t offset = 0;
    ASSERT_EQ(FindPrinterMemory(a_, 7, 1, 0, &offset), kMemoryOk);
    EXPECT_EQ(offset, 448u);
    // 512 bytes: the free block 0..448 is merged with its neighbour 448..512, the later 7.
    EXPECT_EQ(Alloc(2, 512), 0u);
    ASSERT_EQ(FindPrinterMemory(a_, 7, 1, 0, &offset), kMemoryOk);
    EXPECT_EQ(offset, 512u);
    ExpectCovered();
}

// Thousands of glyphs of mixed sizes through a small memory: after every step a glyph
// is found exactly when a block holds it, at that block's offset.
TEST_F(PrinterMemoryTest, LookupsFollowEveryEviction) {
    Create(64 * 300);
    for (int16_t code = 1; code <= 3000; ++code) {
        (void)Alloc(code, 64u * static_cast<uint32_t>(1 + code % 7));
        if (code % 3 == 0) (void)Holds(static_cast<int16_t>(code - 2));  // reorders use
        if (code % 250 != 0) continue;
        std::vector<uint64_t> held(3001, UINT64_MAX);
        for (const PrinterMemoryBlock& b : PrinterMemoryBlocks(a_))
            if (b.used) held[static_cast<size_t>(b.code)] = b.offset;
        for (int16_t c = 1; c <= code; ++c) {
            uint64_t offset = UINT64_MAX;
            const uint16_t result = FindPrinterMemory(a_, c, 1, 0, &offset);
            ASSERT_EQ(result == kMemoryOk, held[static_cast<size_t>(c)] != UINT64_MAX) << c << " after " << code;
            if (result == kMemoryOk) {
                EXPECT_EQ(offset, held[static_cast<size_t>(c)]) << c;
            }
        }
        ExpectCovered();
    }
}

TEST(PrinterMemoryMissing, CallsWithoutAnAllocatorAreRefused) {
    uint64_t offset = 0;
    EXPECT_EQ(FindPrinterMemory(nullptr, 1, 1, 0, &offset), kMemoryNoAllocator);
    EXPECT_EQ(AllocatePrinterMemory(nullptr, 1, 1, 0, 64, &offset), kMemoryRefused);
    EXPECT_EQ(ProbePrinterMemory(nullptr, 64, &offset), kMemoryRefused);
    EXPECT_EQ(DestroyPrinterMemory(nullptr), kMemoryRefused);
}

}  // namespace
}  // namespace kelv::device
