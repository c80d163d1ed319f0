// Test double of the phone-book tool: a program of this system that a fixture
// registers under HKLM. Its command line is -I"import.csv" -O"book.csv"; it reads the
// import file with the doubles' bounded CSV reader and appends the recipient row to
// the book (CSV, made when missing). KELV_PHONEBOOK_TOOL changes what it does:
//   finish (default)  as above, exit 0 (2 for an import file it cannot read);
//   hang              cuts the book to "PARTIAL" and waits until it is ended;
//   fail              exits 3 and writes nothing;
//   garbage           writes bytes that are no CSV over the book, exit 0.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "book_csv.h"
#include "win/windows.h"

namespace {

// The quoted text after `flag` on the command line.
std::u16string Argument(const std::u16string& line, const std::u16string& flag) {
    const size_t at = line.find(flag + u"\"");
    if (at == std::u16string::npos) return {};
    const size_t start = at + flag.size() + 1;
    const size_t end = line.find(u'"', start);
    return end == std::u16string::npos ? std::u16string() : line.substr(start, end - start);
}

bool ReadAll(const std::u16string& path, std::string* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text->append(chunk, got);
    CloseHandle(file);
    return true;
}

bool Write(const std::u16string& path, const std::string& bytes, bool append) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (append) SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
    CloseHandle(file);
    return ok;
}

}  // namespace

int main() {
    const std::u16string line = GetCommandLineW();
    const std::u16string input = Argument(line, u"-I");
    const std::u16string book = Argument(line, u"-O");
    if (input.empty() || book.empty()) return 2;
    const char* mode_env = std::getenv("KELV_PHONEBOOK_TOOL");
    const std::string mode = mode_env != nullptr ? mode_env : "finish";
    if (mode == "fail") return 3;
    if (mode == "garbage") return Write(book, std::string("\x01\x02\"unended", 10), false) ? 0 : 4;
    if (mode == "hang") {
        (void)Write(book, "PARTIAL", false);
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string text;
    std::vector<kelv::testing::BookCsvRow> rows;
    std::string reason;
    if (!ReadAll(input, &text) || !kelv::testing::ReadBookCsv(text, &rows, &reason)) return 2;
    if (rows.size() != 5 || rows[0] != kelv::testing::BookCsvRow{"VORN_KALDO_FAX_PHONEBOOK_TOOL", "0060000"} ||
        rows[1].size() != 38)
        return 2;
    return Write(book, kelv::testing::WriteBookCsvRow(rows[4]) + "\r\n", true) ? 0 : 4;
}
