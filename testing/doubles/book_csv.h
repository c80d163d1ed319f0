// The doubles' phone and address books are CSV text. One bounded reader parses them
// (and the tool's import file): quoted fields with doubled quotes, CR LF or LF line
// ends, and limits on size, rows, fields and field length, so a damaged book gives a
// clear refusal and never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelv::testing {

struct BookCsvLimits {
    size_t max_bytes = 8u << 20;
    size_t max_rows = 20000;
    size_t max_fields = 64;
    size_t max_field_bytes = 1024;
};

using BookCsvRow = std::vector<std::string>;

// The rows of `text`; false (with a reason) for an unended quote, a character after a
// closing quote, or a limit passed. An empty text has no rows; a final line break
// ends the last row without adding an empty one.
bool ReadBookCsv(const std::string& text, std::vector<BookCsvRow>* rows, std::string* reason,
                 const BookCsvLimits& limits = {});

// One row as CSV: a field with a comma, quote, CR or LF is quoted, its quotes doubled.
std::string WriteBookCsvRow(const BookCsvRow& row);

}  // namespace kelv::testing
