// The output stream's buffering, piece sizes and sticky failures, over a memory job.
#include <numeric>

#include "device/korva/korva_test_support.h"

namespace kelv::device {
namespace {

using testing::MemoryStream;

// Byte i is (7i + 3) mod 256: i = 36 gives 255 and i = 37 wraps to 6. As 7 is odd, 256
// neighbouring bytes all differ, so bytes lost, doubled or swapped show in a comparison, except
// for shifts by a multiple of 256.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(OutputStream, ExactlyTheBufferIsHeldOneMoreByteFlushesIt) {
    MemoryStream m;
    const std::vector<uint8_t> data = Pattern(2049);
    ASSERT_EQ(WriteOutput(m.stream, 2048, data.data()), 2048);
    EXPECT_TRUE(m.sink.write_sizes.empty());
    // 2048 held + 1 no longer fits, so the held bytes must go out first to keep the order. No
    // flush is called before the check, so the last byte cannot still be waiting in the buffer.
    ASSERT_EQ(WriteOutput(m.stream, 1, data.data() + 2048), 1);
    EXPECT_EQ(m.sink.write_sizes, (std::vector<uint32_t>{2048, 1}));  // the byte goes directly
    EXPECT_EQ(m.sink.bytes, data);
}

// A count near 2^32 (a length gone wrong) is refused: it neither wraps into the
// buffer nor reaches the job, and the stream goes on.
TEST(OutputStream, CountsBeyondTwoGigabytesAreRefused) {
    MemoryStream m;
    const std::vector<uint8_t> data = Pattern(16);
    // With one byte held, a 32-bit sum with 0xFFFFFFFF wraps to 0 and would seem to fit. The data
    // has only 16 bytes, so each refusal must come before any copying.
    ASSERT_EQ(WriteOutput(m.stream, 1, data.data()), 1);
    for (uint32_t count : {0xFFFFFFFFu, 0xFFFFF800u, 0x80000000u})
        EXPECT_EQ(WriteOutput(m.stream, count, data.data()), kStreamFailed) << count;
    EXPECT_TRUE(m.sink.write_sizes.empty());
    // A refused count is not a failed destination write, so it does not set the sticky state, and
    // the byte held before it still goes out in front of the next two.
    EXPECT_EQ(HasStreamFailed(m.stream), 0);
    ASSERT_EQ(WriteOutput(m.stream, 2, data.data() + 1), 2);
    ASSERT_EQ(FlushOutput(m.stream), 0);
    EXPECT_EQ(m.sink.bytes, std::vector<uint8_t>(data.begin(), data.begin() + 3));
}

TEST(OutputStream, LargeBlocksGoInPiecesOfAMillionBytes) {
    MemoryStream m;
    const std::vector<uint8_t> data = Pattern(3000000);
    ASSERT_EQ(WriteOutput(m.stream, 10, data.data()), 10);
    // The 10 held bytes leave as a write of their own, and the other 2,999,990 are then cut into
    // 1,000,000 + 1,000,000 + 999,990.
    ASSERT_EQ(WriteOutput(m.stream, 3000000 - 10, data.data() + 10), 3000000 - 10);
    EXPECT_EQ(m.sink.write_sizes, (std::vector<uint32_t>{10, 1000000, 1000000, 999990}));
    m.sink.write_sizes.clear();
    // The buffer is empty now, so no small write leads, and an exact multiple of the piece size
    // ends without an empty fourth piece.
    ASSERT_EQ(WriteOutput(m.stream, 3000000, data.data()), 3000000);
    EXPECT_EQ(m.sink.write_sizes, (std::vector<uint32_t>{1000000, 1000000, 1000000}));
    EXPECT_EQ(m.sink.bytes.size(), 6000000u);
}

TEST(OutputStream, AFailedWriteIsStickyAndCancelsTheJob) {
    MemoryStream m;
    // The second piece would bring the total to 2,000,000, past this limit, so the write fails
    // midway through the block.
    m.sink.fail_after_bytes = 1500000;
    const std::vector<uint8_t> data = Pattern(3000000);
    EXPECT_EQ(WriteOutput(m.stream, 3000000, data.data()), kStreamFailed);
    EXPECT_TRUE(m.sink.aborted);
    EXPECT_EQ(HasStreamFailed(m.stream), 1);
    const size_t reached = m.sink.bytes.size();
    const size_t writes = m.sink.write_sizes.size();
    // Nothing more is written: small, large, flushed.
    EXPECT_EQ(WriteOutput(m.stream, 4, data.data()), kStreamFailed);
    // 5000 bytes exceed the buffer where 4 would fit, so both the direct and the buffered path are
    // tried after the failure.
    EXPECT_EQ(WriteOutput(m.stream, 5000, data.data()), kStreamFailed);
    EXPECT_EQ(FlushOutput(m.stream), kStreamFailed);
    EXPECT_EQ(m.sink.bytes.size(), reached);
    EXPECT_EQ(m.sink.write_sizes.size(), writes);
    EXPECT_EQ(CloseOutputStream(m.stream), kStreamFailed);  // the failure reaches the caller at the end too
}

TEST(OutputStream, BadCallsAreRefusedAndWriteNothing) {
    OutputStream* closed = CreateOutputStream(nullptr);
    ASSERT_NE(closed, nullptr);
    const uint8_t byte = 1;
    EXPECT_EQ(WriteOutput(closed, 1, &byte), kStreamFailed);
    EXPECT_EQ(FlushOutput(closed), kStreamFailed);
    EXPECT_EQ(CloseOutputStream(closed), kStreamFailed);  // no job attached
    EXPECT_EQ(OpenOnMemorySink(closed, nullptr), kStreamFailed);
    EXPECT_EQ(GetOutputMode(closed), kModeClosed);
    DestroyOutputStream(closed);

    MemoryStream m;
    // A count of 0 succeeds even with null data; the pointer matters only when there are bytes to
    // take.
    EXPECT_EQ(WriteOutput(m.stream, 0, nullptr), 0);
    EXPECT_EQ(WriteOutput(m.stream, 3, nullptr), kStreamFailed);  // null data with a non-zero length
    // Modes run from 0 to 5, so 6 and -1 lie just outside either end, and a refusal leaves the
    // current mode in place.
    EXPECT_EQ(SetOutputMode(m.stream, 6), kStreamFailed);
    EXPECT_EQ(SetOutputMode(m.stream, -1), kStreamFailed);
    EXPECT_EQ(GetOutputMode(m.stream), kModeSpooler);
    EXPECT_EQ(HasStreamFailed(m.stream), 0);
    EXPECT_TRUE(m.Bytes().empty());
    EXPECT_EQ(WriteOutput(nullptr, 1, &byte), kStreamFailed);
}

TEST(OutputStream, PageStoreModeWithoutAStoreFailsWithoutReachingTheJob) {
    MemoryStream m;
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(WriteOutput(m.stream, 3, bytes), 3);
    ASSERT_EQ(SetOutputMode(m.stream, kModePageStore), 0);  // flushes the job's bytes first
    // This succeeds because three bytes only fill the buffer; the lack of a store shows when the
    // flush needs the destination.
    ASSERT_EQ(WriteOutput(m.stream, 3, bytes), 3);
    EXPECT_EQ(FlushOutput(m.stream), kStreamFailed);
    EXPECT_EQ(m.sink.bytes, (std::vector<uint8_t>{1, 2, 3}));
    // The job is cancelled even though the write that failed was bound for the store.
    EXPECT_TRUE(m.sink.aborted);
}

TEST(OutputStream, CloseFlushesAndDetaches) {
    MemoryStream m;
    const uint8_t bytes[2] = {9, 9};
    ASSERT_EQ(WriteOutput(m.stream, 2, bytes), 2);
    // The two bytes were only buffered until here. Closing detaches the job but keeps the stream
    // object, which can still be queried.
    EXPECT_EQ(CloseOutputStream(m.stream), 0);
    EXPECT_EQ(m.sink.bytes.size(), 2u);
    EXPECT_EQ(HasOutputJob(m.stream), 0);
    EXPECT_EQ(GetOutputMode(m.stream), kModeClosed);
    EXPECT_FALSE(m.sink.aborted);
}

}  // namespace
}  // namespace kelv::device
