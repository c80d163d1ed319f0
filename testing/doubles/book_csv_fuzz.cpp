// libFuzzer target over the doubles' bounded CSV reader: any bytes. What it reads
// writes back to text that reads to the same rows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "book_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<kelv::testing::BookCsvRow> rows;
    std::string reason;
    kelv::testing::BookCsvLimits limits;
    limits.max_bytes = 1 << 16;
    limits.max_rows = 200;
    limits.max_fields = 20;
    limits.max_field_bytes = 256;
    if (!kelv::testing::ReadBookCsv(text, &rows, &reason, limits)) {
        if (reason.empty()) std::abort();
        return 0;
    }
    std::string again;
    for (const auto& row : rows) again += kelv::testing::WriteBookCsvRow(row) + "\r\n";
    std::vector<kelv::testing::BookCsvRow> back;
    limits.max_bytes = again.size();
    if (!kelv::testing::ReadBookCsv(again, &back, &reason, limits) || back != rows) std::abort();
    return 0;
}
