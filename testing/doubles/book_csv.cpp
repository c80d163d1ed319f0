// The doubles' bounded CSV reader.
#include "book_csv.h"

namespace kelv::testing {

// Reads CSV text into rows in one forward pass, and writes a row back as text the reader accepts.
// The outer loop takes a row, the next a field, the innermost ones its characters, and the first
// broken rule or limit leaves through fail. Rows finished before a failure stay in the vector, so
// callers must go by the result and not by its contents.
bool ReadBookCsv(const std::string& text, std::vector<BookCsvRow>* rows, std::string* reason,
                 const BookCsvLimits& limits) {
    std::string why;
    auto fail = [&](const std::string& what) {
        if (reason != nullptr) *reason = what;
        return false;
    };
    if (rows == nullptr) return fail("no place for the rows");
    rows->clear();
    if (text.size() > limits.max_bytes) return fail("the book is larger than its limit");
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Tested while text remains, so a book of exactly max_rows rows passes and the next row is
        // refused.
        if (rows->size() == limits.max_rows) return fail("more rows than the limit");
        BookCsvRow row;
        // Runs at least once per row and again after each comma: "a," gives the fields "a" and "",
        // and a blank line gives a row with one empty field.
        for (;;) {
            if (row.size() == limits.max_fields) return fail("more fields than the limit");
            std::string field;
            if (i < n && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= n) return fail("a quoted field is not ended");
                    if (text[i] == '"') {
                        // A doubled quote stands for one quote and keeps the field open: "a""b"
                        // with its outer quotes reads as a"b. A single one closes the field.
                        if (i + 1 < n && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                    if (field.size() > limits.max_field_bytes) return fail("a field is longer than the limit");
                }
                if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                    return fail("text after a closing quote");
            } else {
                while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') return fail("a quote inside an unquoted field");
                    field += text[i++];
                    // Checked after the append, so a field of exactly max_field_bytes still
                    // passes.
                    if (field.size() > limits.max_field_bytes) return fail("a field is longer than the limit");
                }
            }
            row.push_back(std::move(field));
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        // CR LF is taken as one break; left in place, the LF would start another row with one
        // empty field.
        if (i < n && text[i] == '\r') ++i;
        if (i < n && text[i] == '\n') ++i;
        rows->push_back(std::move(row));
    }
    return true;
}

// The fields a and b,c and d"e become a,"b,c","d""e". No line break is added, and the caller must
// supply it: a row of one empty field gives empty text, which without a break reads back as no
// row.
std::string WriteBookCsvRow(const BookCsvRow& row) {
    std::string out;
    for (size_t k = 0; k < row.size(); ++k) {
        if (k != 0) out += ',';
        const std::string& f = row[k];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

}  // namespace kelv::testing
