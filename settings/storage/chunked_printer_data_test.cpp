// Chunked printer data: piece layout at the size limits, refusals, a write that
// fails in the middle, pieces of the wrong length, and a reader racing a writer that
// takes no lock. Writers and readers in several processes: printer_data_processes_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "settings/storage/printer_data_internal.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/store_test_support.h"

namespace kelv::settings {
namespace {

using testing::PrinterStoreTest;

// Spooler calls with a test's hook in front of them.
struct HookedIo {
    // Shared by every test in the process, because the spooler table takes plain function pointers
    // that can't carry state. An empty function means the call goes straight through.
    static inline std::function<DWORD(LPWSTR, DWORD)> before_set;
    static inline std::function<void(LPWSTR)> before_get;
    static DWORD Get(HANDLE p, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
        // The hook runs before the spooler call, so whatever it stores under this name is what the
        // read then returns.
        if (before_get) before_get(name);
        return GetPrinterDataW(p, name, type, data, size, needed);
    }
    static DWORD Set(HANDLE p, LPWSTR name, DWORD type, LPBYTE data, DWORD size) {
        if (before_set) {
            // An error from the hook is returned as the spooler's own and the real call is
            // skipped, so the value keeps its previous content. This is how a test makes one
            // chosen write fail.
            if (DWORD rc = before_set(name, size); rc != ERROR_SUCCESS) return rc;
        }
        return SetPrinterDataW(p, name, type, data, size);
    }
    // Deletion has no hook, so it still works while writes are being made to fail. The table is
    // static because its address is handed over and used by later calls.
    static constexpr detail::PrinterDataIo kIo = {&Get, &Set, &DeletePrinterDataW};
};

class ChunkedPrinterDataTest : public PrinterStoreTest {
  protected:
    // The hooks come out before the base class cleans up. Otherwise its spooler calls could hit a
    // simulated failure, or run a lambda whose captured test locals no longer exist.
    void TearDown() override {
        detail::SetPrinterDataIo(nullptr);
        HookedIo::before_set = nullptr;
        HookedIo::before_get = nullptr;
        PrinterStoreTest::TearDown();
    }
    // Reads in two calls: a null buffer asks for the length, then a buffer of that length is
    // filled. If the second call fails, the returned vector still has the full length, zero
    // filled, so callers must check ok and not the size alone.
    std::vector<uint8_t> ReadBack(int index, BOOL* ok) {
        DWORD length = 0;
        if (!ReadStoredPrinterValue(printer_, index, nullptr, &length)) {
            *ok = FALSE;
            return {};
        }
        std::vector<uint8_t> out(length);
        *ok = ReadStoredPrinterValue(printer_, index, out.data(), &length);
        return out;
    }
};

TEST_F(ChunkedPrinterDataTest, BlobsAreStoredInPiecesUpToTheLimit) {
    struct Row {
        DWORD length;
        bool stored;
        DWORD pieces;
        DWORD last_piece;
    };
    // Pieces hold 768 bytes and there can be 99 of them, so 99 * 768 = 76032 is the largest blob.
    // 6148 bytes fill eight pieces (6144) and leave 4 bytes for the ninth.
    const Row rows[] = {
        {1, true, 1, 1},
        {767, true, 1, 767},
        {768, true, 1, 768},
        {769, true, 2, 1},
        {6148, true, 9, 6148 - 8 * 768},
        {76032, true, 99, 768},
        {76033, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // The length cut to one byte serves as the seed, so neighbouring rows use different ones:
        // 767 gives 255, 768 gives 0, 769 gives 1.
        std::vector<uint8_t> data = Pattern(row.length, static_cast<uint8_t>(row.length));
        EXPECT_EQ(WriteStoredPrinterValue(printer_, data.data(), row.length, kStoredPaperMarginArray),
                  row.stored);
        std::vector<uint8_t> raw;
        // The refused row must stay last, since the check after the loop expects the row before it
        // to be what is stored.
        if (!row.stored) continue;
        ASSERT_TRUE(RawValue(u"PaperMarginArraySize", &raw));
        ASSERT_EQ(raw.size(), 4u);
        // The size is stored as four bytes, lowest first: 769 is 01 03 00 00, and 1 + 3 * 256
        // gives 769 again.
        DWORD size = raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24;
        EXPECT_EQ(size, row.length);
        // Piece names count from 1 without padding, so the 769-byte blob ends in
        // PaperMarginArray2, which holds a single byte.
        ASSERT_TRUE(RawValue(
            u"PaperMarginArray" + std::u16string(kelv::testing::U16(std::to_string(row.pieces))), &raw));
        EXPECT_EQ(raw.size(), row.last_piece);
        BOOL ok = FALSE;
        EXPECT_EQ(ReadBack(kStoredPaperMarginArray, &ok), data);
        EXPECT_TRUE(ok);
    }
    // The refused blob wrote nothing: the 99-piece blob before it still reads back.
    BOOL ok = FALSE;
    EXPECT_EQ(ReadBack(kStoredPaperMarginArray, &ok).size(), 76032u);
    EXPECT_TRUE(ok);
}

TEST_F(ChunkedPrinterDataTest, ArgumentsAndSizesAreChecked) {
    std::vector<uint8_t> data = Pattern(800);
    EXPECT_FALSE(WriteStoredPrinterValue(printer_, data.data(), 0, kStoredPrinterData));
    EXPECT_FALSE(WriteStoredPrinterValue(printer_, data.data(), 10, 5));
    EXPECT_FALSE(WriteStoredPrinterValue(printer_, data.data(), 10, -1));
    EXPECT_FALSE(WriteStoredPrinterValue(nullptr, data.data(), 10, kStoredPrinterData));
    // Size 0 is only for the named form: just the size value.
    EXPECT_TRUE(WriteChunkedPrinterData(printer_, nullptr, 0, u"N_Dev", u"N_DevSize"));
    BYTE* block = nullptr;
    // Starts at a wrong value so that the 0 expected below has to come from the call.
    DWORD length = 99;
    EXPECT_TRUE(ReadChunkedPrinterData(printer_, &block, &length, u"N_Dev", u"N_DevSize"));
    EXPECT_EQ(length, 0u);
    // The block returned by the named form belongs to the caller, who releases it with GlobalFree.
    GlobalFree(block);

    ASSERT_TRUE(WriteStoredPrinterValue(printer_, data.data(), 800, kStoredPrinterData));
    DWORD size = 0;
    EXPECT_TRUE(ReadStoredPrinterValue(printer_, kStoredPrinterData, nullptr, &size));
    EXPECT_EQ(size, 800u);
    std::vector<uint8_t> buffer(800);
    // One byte too few is refused, and the length comes back as 0, not as the length needed. A
    // caller has to ask again with a null buffer.
    size = 799;
    EXPECT_FALSE(ReadStoredPrinterValue(printer_, kStoredPrinterData, buffer.data(), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(ReadStoredPrinterValue(printer_, kStoredPrinterData, buffer.data(), nullptr));
    // Set again because the failed call cleared it. The buffer is large enough, so this read fails
    // because nothing was stored under that index in this test.
    size = 800;
    EXPECT_FALSE(ReadStoredPrinterValue(printer_, kStoredFontSubTable, buffer.data(), &size));
    EXPECT_EQ(size, 0u);
}

TEST_F(ChunkedPrinterDataTest, BadStoredSizesAndPiecesAreRefused) {
    // 1000 bytes make two pieces, 768 and 232 bytes. Each damage below breaks one part of that
    // layout.
    std::vector<uint8_t> data = Pattern(1000);
    struct Row {
        const char* what;
        std::function<void(HANDLE)> damage;
        bool named_form_refuses = true;  // size 0 is an empty blob for the named form
    };
    const Row rows[] = {
        {"size beyond 99 pieces",
         [](HANDLE p) {
             // One byte more than 99 * 768, the smallest size that can't be valid.
             DWORD size = 76033;
             SetPrinterDataW(p, const_cast<LPWSTR>(u"PrinterDataSize"), REG_DWORD,
                             reinterpret_cast<BYTE*>(&size), 4);
         }},
        {"size of another width",
         [](HANDLE p) {
             // These bytes are 1000, lowest first, which is the true length. The refusal therefore
             // comes from the form of the value, not from its number.
             BYTE two[2] = {0xE8, 0x03};
             SetPrinterDataW(p, const_cast<LPWSTR>(u"PrinterDataSize"), REG_BINARY, two, 2);
         }},
        {"stored size zero",
         [](HANDLE p) {
             DWORD size = 0;
             SetPrinterDataW(p, const_cast<LPWSTR>(u"PrinterDataSize"), REG_DWORD,
                             reinterpret_cast<BYTE*>(&size), 4);
         },
         false},
        {"truncated piece",
         [](HANDLE p) {
             BYTE b[100] = {};
             SetPrinterDataW(p, const_cast<LPWSTR>(u"PrinterData1"), REG_BINARY, b, 100);
         }},
        {"oversized last piece",
         [](HANDLE p) {
             // The last piece should be 232 bytes. A full 768 is a valid length for other pieces
             // but not here, so the last piece must match the remainder exactly.
             BYTE b[768] = {};
             SetPrinterDataW(p, const_cast<LPWSTR>(u"PrinterData2"), REG_BINARY, b, 768);
         }},
        {"missing piece", [](HANDLE p) { DeletePrinterDataW(p, const_cast<LPWSTR>(u"PrinterData2")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Writing the whole blob again repairs the damage of the previous row, so each row is
        // tested alone.
        ASSERT_TRUE(WriteStoredPrinterValue(printer_, data.data(), 1000, kStoredPrinterData));
        row.damage(printer_);
        // Larger than the largest blob, and than the damaged size of 76033, so no row can be
        // refused merely for lack of room.
        std::vector<uint8_t> buffer(80000, 0xAB);
        DWORD size = static_cast<DWORD>(buffer.size());
        EXPECT_FALSE(ReadStoredPrinterValue(printer_, kStoredPrinterData, buffer.data(), &size));
        EXPECT_EQ(size, 0u);
        if (!row.named_form_refuses) continue;
        BYTE* block = nullptr;
        DWORD length = 0;
        EXPECT_FALSE(ReadChunkedPrinterData(printer_, &block, &length, u"PrinterData", u"PrinterDataSize"));
        // On failure there is no block, so the caller has nothing to free.
        EXPECT_EQ(block, nullptr);
    }
}

TEST_F(ChunkedPrinterDataTest, FailingWriteInTheMiddleLeavesTheBlobAsItWas) {
    std::vector<uint8_t> old_blob = Pattern(2000, 1);
    ASSERT_TRUE(WriteStoredPrinterValue(printer_, old_blob.data(), 2000, kStoredPrinterData));
    // Installed after the first write, so the old blob is stored without interference.
    detail::SetPrinterDataIo(&HookedIo::kIo);
    // Fails each write of piece 2, not just the first, so the attempt to restore the old blob
    // fails as well. 2000 bytes take three pieces: 768, 768 and 464.
    HookedIo::before_set = [](LPWSTR name, DWORD) -> DWORD {
        return std::u16string(name) == u"PrinterData2" ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
    };
    std::vector<uint8_t> new_blob = Pattern(2000, 9);
    EXPECT_FALSE(WriteStoredPrinterValue(printer_, new_blob.data(), 2000, kStoredPrinterData));
    // Piece 1 is new and the size value gone (putting the old blob back failed too), but
    // the recovery value still holds the blob as it was: that is what is read.
    std::vector<uint8_t> raw;
    EXPECT_FALSE(RawValue(u"PrinterDataSize", &raw));
    ASSERT_TRUE(RawValue(u"PrinterDataRecovery", &raw));
    BOOL ok = FALSE;
    // The hook is still active here, so this read has to succeed although piece 2 can't be
    // rewritten.
    EXPECT_EQ(ReadBack(kStoredPrinterData, &ok), old_blob);
    EXPECT_TRUE(ok);
    HookedIo::before_set = nullptr;
    // A reader that may write puts the old blob back for readers that take no lock.
    EXPECT_EQ(ReadBack(kStoredPrinterData, &ok), old_blob);
    // Once the pieces and the size are back, the recovery value is gone and the ordinary values
    // are the blob again.
    EXPECT_FALSE(RawValue(u"PrinterDataRecovery", &raw));
    ASSERT_TRUE(RawValue(u"PrinterDataSize", &raw));
    ASSERT_TRUE(RawValue(u"PrinterData1", &raw));
    // Piece 1 held new bytes after the failed write, so this shows that it was really rewritten.
    EXPECT_EQ(raw, std::vector<uint8_t>(old_blob.begin(), old_blob.begin() + 768));
    // A later whole write is read back whole.
    EXPECT_TRUE(WriteStoredPrinterValue(printer_, new_blob.data(), 2000, kStoredPrinterData));
    EXPECT_EQ(ReadBack(kStoredPrinterData, &ok), new_blob);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(RawValue(u"PrinterDataRecovery", &raw));
}

TEST_F(ChunkedPrinterDataTest, WriterWithoutTheLockBetweenPiecesGivesFailureNotMixedBytes) {
    // A writer that takes no lock (an older driver) replaces the blob while the reader is
    // between pieces: the reader's checks see it.
    std::vector<uint8_t> old_blob = Pattern(3000, 1);
    std::vector<uint8_t> new_blob = Pattern(2500, 5);
    // The swap happens after one old piece has been read, or after three, just before the last.
    for (const char16_t* when : {u"PrinterData2", u"PrinterData4"}) {
        SCOPED_TRACE(kelv::testing::U8(when));
        ASSERT_TRUE(WriteStoredPrinterValue(printer_, old_blob.data(), 3000, kStoredPrinterData));
        detail::SetPrinterDataIo(&HookedIo::kIo);
        bool raced = false;
        HookedIo::before_get = [&](LPWSTR name) {
            // The swap is done once, and later reads of the same name pass through. Its own writes
            // call the spooler directly and so bypass the hooks.
            if (raced || std::u16string(name) != when) return;
            raced = true;
            DWORD size = 2500;
            SetPrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterDataSize"), REG_DWORD,
                            reinterpret_cast<BYTE*>(&size), 4);
            for (DWORD k = 0; k < 4; ++k) {
                std::u16string piece = u"PrinterData" + kelv::testing::U16(std::to_string(k + 1));
                // For k = 3 this is 2500 - 2304 = 196. The subtraction is unsigned and would wrap
                // at k = 4, so the loop bound must fit the blob length.
                DWORD n = std::min<DWORD>(768, 2500 - k * 768);
                SetPrinterDataW(printer_, piece.data(), REG_BINARY, new_blob.data() + k * 768, n);
            }
        };
        std::vector<uint8_t> buffer(3000);
        DWORD size = 3000;
        EXPECT_FALSE(ReadStoredPrinterValue(printer_, kStoredPrinterData, buffer.data(), &size));
        // Without this, a reader that failed before reaching the named piece would pass the test
        // too.
        EXPECT_TRUE(raced);
        EXPECT_EQ(size, 0u);
        // The lambda refers to locals of this loop pass and must be removed before they go out of
        // scope.
        HookedIo::before_get = nullptr;
        detail::SetPrinterDataIo(nullptr);
        BOOL ok = FALSE;
        // The other writer finished its blob, so a fresh read succeeds: the failure lasted for
        // that one read and left the stored values intact.
        EXPECT_EQ(ReadBack(kStoredPrinterData, &ok), new_blob);
    }
}

TEST_F(ChunkedPrinterDataTest, DeleteRemovesSizeAndPieces) {
    EXPECT_TRUE(DeleteStoredPrinterValue(printer_, kStoredPaperMarginArray));  // never stored
    // 1600 bytes make three pieces (768, 768, 64), so the names checked below are the size, the
    // first piece and the last.
    std::vector<uint8_t> data = Pattern(1600);
    ASSERT_TRUE(WriteStoredPrinterValue(printer_, data.data(), 1600, kStoredPaperMarginArray));
    EXPECT_TRUE(DeleteStoredPrinterValue(printer_, kStoredPaperMarginArray));
    std::vector<uint8_t> raw;
    for (const char16_t* name : {u"PaperMarginArraySize", u"PaperMarginArray1", u"PaperMarginArray3"})
        EXPECT_FALSE(RawValue(name, &raw)) << kelv::testing::U8(name);
    // A size value of 0 makes deletion fail, whereas a missing one, as at the start of this test,
    // counts as success.
    DWORD zero = 0;
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"PaperMarginArraySize"), REG_DWORD,
                    reinterpret_cast<BYTE*>(&zero), 4);
    EXPECT_FALSE(DeleteStoredPrinterValue(printer_, kStoredPaperMarginArray));
    EXPECT_FALSE(DeleteStoredPrinterValue(printer_, 7));
}

TEST_F(ChunkedPrinterDataTest, PrinterAndDriverInformationBlocks) {
    auto* info = static_cast<PRINTER_INFO_2W*>(GetPrinterInfo(printer_, 2));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->pPrinterName), kelv::settings::testing::kTestPrinter);
    // The caller owns the block, and the name is compared before it is freed. The driver block
    // below follows the same rule.
    GlobalFree(info);
    auto* driver = static_cast<DRIVER_INFO_2W*>(GetPrinterDriverInfo(printer_, 2));
    ASSERT_NE(driver, nullptr);
    // Searches within the string because the data file may be given with its directory.
    EXPECT_EQ(std::u16string(driver->pDataFile).find(u"KVC5500.DDD") != std::u16string::npos, true);
    GlobalFree(driver);
    EXPECT_EQ(GetPrinterInfo(nullptr, 2), nullptr);
    // An information level that doesn't exist gives null, as a null printer handle does.
    EXPECT_EQ(GetPrinterInfo(printer_, 77), nullptr);
    EXPECT_FALSE(NeedsOneTimePrinterInit(printer_));
}

}  // namespace
}  // namespace kelv::settings
