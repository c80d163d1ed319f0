// The printer memory map: block sizes, placement, use order and eviction, checked
// against the map's invariant that the blocks cover the region exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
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

// The map as a plain list in use order, every answer found by walking it: lookups from
// the most recently used end, allocation first fit from the least recently used end,
// then merging the oldest block with its first neighbour in use order.
class WalkedMemory {
  public:
    explicit WalkedMemory(uint32_t capacity) {
        capacity_ = capacity / kMemoryUnit * kMemoryUnit;
        blocks_.push_back({0, capacity_, false, 0, 0, 0});
    }

    uint16_t Find(int16_t code, int16_t font_id, uint8_t format, uint64_t* offset) {
        for (size_t i = blocks_.size(); i-- > 0;) {
            const PrinterMemoryBlock& b = blocks_[i];
            if (!b.used || b.code != code || b.font_id != font_id || b.format != format) continue;
            *offset = b.offset;
            ToMostRecent(i);
            return kMemoryOk;
        }
        return kMemoryNotFound;
    }

    uint16_t Probe(uint32_t size, uint64_t* offset) const {
        const uint32_t s = Rounded(size);
        if (s == 0 || s >= capacity_) return kMemoryRefused;
        for (const PrinterMemoryBlock& b : blocks_) {
            if (b.size >= s) {
                *offset = b.offset + b.size - s;
                return kMemoryOk;
            }
        }
        uint64_t low = blocks_[0].offset, high = blocks_[0].offset + blocks_[0].size;
        while (high - low < s) {
            const size_t n = Adjacent(0, low, high);
            if (n == kNone) return kMemoryRefused;
            if (blocks_[n].offset == high) {
                high += blocks_[n].size;
            } else {
                low = blocks_[n].offset;
            }
        }
        *offset = low;
        return kMemoryOk;
    }

    uint16_t Allocate(int16_t code, int16_t font_id, uint8_t format, uint32_t size, uint64_t* offset) {
        const uint32_t s = Rounded(size);
        if (s == 0 || s >= capacity_) return kMemoryRefused;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            if (blocks_[i].size < s) continue;
            if (blocks_[i].size == s) {
                ToMostRecent(i);
            } else {
                PrinterMemoryBlock& rest = blocks_[i];
                const PrinterMemoryBlock upper{rest.offset + rest.size - s, s, false, 0, 0, 0};
                rest.size -= s;
                rest.used = false;
                rest.code = rest.font_id = 0;
                rest.format = 0;
                const PrinterMemoryBlock moved = rest;
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                blocks_.insert(blocks_.begin(), moved);
                blocks_.push_back(upper);
            }
            return Hold(code, font_id, format, offset);
        }
        // Merging: the block that grows stays first until it is large enough.
        for (;;) {
            const size_t n = Adjacent(0, blocks_[0].offset, blocks_[0].offset + blocks_[0].size);
            if (n == kNone) return kMemoryRefused;
            PrinterMemoryBlock f = blocks_[0];
            const PrinterMemoryBlock neighbour = blocks_[n];
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(n));
            f.offset = std::min(f.offset, neighbour.offset);
            f.size += neighbour.size;
            f.used = false;
            f.code = f.font_id = 0;
            f.format = 0;
            if (f.size > s) {
                const PrinterMemoryBlock rest{f.offset + s, f.size - s, false, 0, 0, 0};
                f.size = s;
                blocks_.erase(blocks_.begin());
                blocks_.insert(blocks_.begin(), rest);
                blocks_.push_back(f);
                break;
            }
            blocks_[0] = f;
            if (f.size == s) {
                ToMostRecent(0);
                break;
            }
        }
        return Hold(code, font_id, format, offset);
    }

    const std::vector<PrinterMemoryBlock>& Blocks() const { return blocks_; }

  private:
    static constexpr size_t kNone = SIZE_MAX;

    static uint32_t Rounded(uint32_t size) {
        const uint64_t r = (uint64_t{size} + kMemoryUnit - 1) / kMemoryUnit * kMemoryUnit;
        return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
    }
    // The first block in use order other than block `self` that touches low..high.
    size_t Adjacent(size_t self, uint64_t low, uint64_t high) const {
        for (size_t i = 0; i < blocks_.size(); ++i)
            if (i != self && (blocks_[i].offset == high || blocks_[i].offset + blocks_[i].size == low))
                return i;
        return kNone;
    }
    void ToMostRecent(size_t i) {
        const PrinterMemoryBlock b = blocks_[i];
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        blocks_.push_back(b);
    }
    uint16_t Hold(int16_t code, int16_t font_id, uint8_t format, uint64_t* offset) {
        PrinterMemoryBlock& b = blocks_.back();
        b.used = true;
        b.code = code;
        b.font_id = font_id;
        b.format = format;
        *offset = b.offset;
        return kMemoryOk;
    }

    uint32_t capacity_ = 0;
    std::vector<PrinterMemoryBlock> blocks_;  // least recently used first
};

// The same blocks in the same use order; otherwise the first that differs.
::testing::AssertionResult SameBlocks(const std::vector<PrinterMemoryBlock>& got,
                                      const std::vector<PrinterMemoryBlock>& want) {
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        if (i >= got.size() || i >= want.size())
            return ::testing::AssertionFailure() << got.size() << " blocks, the walk has " << want.size();
        const PrinterMemoryBlock& x = got[i];
        const PrinterMemoryBlock& y = want[i];
        if (x.offset != y.offset || x.size != y.size || x.used != y.used || x.font_id != y.font_id ||
            x.code != y.code || x.format != y.format)
            return ::testing::AssertionFailure()
                   << "block " << i << " at " << x.offset << " size " << x.size << " code " << x.code
                   << ", the walk has one at " << y.offset << " size " << y.size << " code " << y.code;
    }
    return ::testing::AssertionSuccess();
}

// A long random run of lookups, probes and allocations (keys stored twice, all-zero keys,
// sizes that force splits, merges and refusals): every answer, and the whole use order
// every few steps, is what walking the list gives.
TEST(PrinterMemoryWalk, EveryAnswerIsTheWalksAnswer) {
    for (const uint32_t capacity : {64u * 24, 64u * 97 + 10, 64u * 400}) {
        PrinterMemoryAllocator* a = nullptr;
        ASSERT_EQ(CreatePrinterMemory(capacity, &a), kMemoryOk);
        WalkedMemory walked(capacity);
        std::mt19937 random(capacity);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        for (int step = 0; step < 20000; ++step) {
            const auto code = static_cast<int16_t>(pick(48) - 4);
            const auto font_id = static_cast<int16_t>(pick(3));
            const auto format = static_cast<uint8_t>(pick(2));
            // Mostly lookups and small glyphs, so that the map holds hundreds of blocks (and
            // its index grows) before a rare large request merges many of them.
            const uint32_t roll = pick(100);
            uint64_t got = UINT64_MAX, want = UINT64_MAX;
            uint16_t got_result = 0, want_result = 0;
            if (roll < 55) {
                got_result = FindPrinterMemory(a, code, font_id, format, &got);
                want_result = walked.Find(code, font_id, format, &want);
            } else {
                const uint32_t size = roll < 57 ? pick(capacity + 64) : 1 + pick(2 * kMemoryUnit);
                if (roll < 65) {
                    got_result = ProbePrinterMemory(a, size, &got);
                    want_result = walked.Probe(size, &want);
                } else {
                    got_result = AllocatePrinterMemory(a, code, font_id, format, size, &got);
                    want_result = walked.Allocate(code, font_id, format, size, &want);
                }
            }
            ASSERT_EQ(got_result, want_result) << "step " << step << " roll " << roll;
            ASSERT_EQ(got, want) << "step " << step << " roll " << roll;
            if (step % 4 == 0) {  // a layout gone wrong stays wrong
                ASSERT_TRUE(SameBlocks(PrinterMemoryBlocks(a), walked.Blocks()))
                    << "step " << step << " roll " << roll;
            }
        }
        EXPECT_EQ(DestroyPrinterMemory(a), kMemoryOk);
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
