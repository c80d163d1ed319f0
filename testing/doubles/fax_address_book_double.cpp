// Test double of the fax address-book library. `FaxRecipShowDialog` records what it is
// given and answers as scripted:
//   KELV_FAX_BOOK_RECORD  host file that receives, in this order, the 787-byte block,
//                         the flags (4), the dial-option record (22), the limit (4),
//                         the count (4) and the entries handed over (378 each);
//   KELV_FAX_BOOK_ANSWER  "list" (the default): the book named in the block (CSV, one
//                         entry a row: kind, number, prefix, name, company, mode as the
//                         library numbers it, box kind, box number, box password, relay
//                         id, relay print, relay numbers, F-code, F-code password) is
//                         returned, at most `limit` entries, with result 0;
//                         a number: that result, nothing changed;
//                         "toomany": result 0 with a count beyond the array;
//                         "unterminated": the book with the first name filled to its end;
//                         "badmode": the book with the first mode 7.
// A book that cannot be read answers 3.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "book_csv.h"
#include "win/windows.h"

namespace {

#pragma pack(push, 1)
struct Entry {
    uint16_t kind;
    char number[129];
    uint16_t prefix;
    char name[41];
    char company[83];
    uint16_t mode;
    uint16_t box_kind;
    uint16_t box_number;
    char box_password[9];
    uint16_t relay_id;
    uint16_t relay_print;
    char relay_numbers[60];
    char fcode[21];
    char fcode_password[21];
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 378);

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : fallback;
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

uint16_t Number(const std::string& text) {
    return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The book named by the block's first field, read through the system's file functions.
bool ReadBook(const BYTE* block, std::vector<Entry>* entries) {
    std::string ansi(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 261));
    WCHAR path[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, path, MAX_PATH) <= 0) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    std::vector<kelv::testing::BookCsvRow> rows;
    std::string reason;
    if (!kelv::testing::ReadBookCsv(text, &rows, &reason)) return false;
    for (const auto& row : rows) {
        if (row.size() != 14) return false;
        Entry e{};
        e.kind = Number(row[0]);
        Put(e.number, row[1]);
        e.prefix = Number(row[2]);
        Put(e.name, row[3]);
        Put(e.company, row[4]);
        e.mode = Number(row[5]);
        e.box_kind = Number(row[6]);
        e.box_number = Number(row[7]);
        Put(e.box_password, row[8]);
        e.relay_id = Number(row[9]);
        e.relay_print = Number(row[10]);
        Put(e.relay_numbers, row[11]);
        Put(e.fcode, row[12]);
        Put(e.fcode_password, row[13]);
        entries->push_back(e);
    }
    return true;
}

void Record(const BYTE* block, uint32_t flags, const void* dial, uint32_t limit, const Entry* entries,
            uint32_t count) {
    const std::string path = Env("KELV_FAX_BOOK_RECORD", "");
    if (path.empty()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block), 787);
    out.write(reinterpret_cast<const char*>(&flags), 4);
    out.write(static_cast<const char*>(dial), 22);
    out.write(reinterpret_cast<const char*>(&limit), 4);
    out.write(reinterpret_cast<const char*>(&count), 4);
    out.write(reinterpret_cast<const char*>(entries), static_cast<std::streamsize>(sizeof(Entry) * count));
}

}  // namespace

KELV_EXTERN_C KELV_API int32_t WINAPI FaxRecipShowDialog(HWND, BYTE* block, uint32_t flags, void* dial,
                                                         uint32_t limit, Entry* entries, uint32_t* count,
                                                         uint32_t) {
    if (block == nullptr || dial == nullptr || entries == nullptr || count == nullptr) return 2;
    Record(block, flags, dial, limit, entries, *count);
    const uint32_t room = std::max(*count, limit);
    const std::string answer = Env("KELV_FAX_BOOK_ANSWER", "list");
    if (answer == "toomany") {
        *count = room + 1;
        return 0;
    }
    if (answer != "list" && answer != "unterminated" && answer != "badmode")
        return static_cast<int32_t>(std::strtol(answer.c_str(), nullptr, 10));
    std::vector<Entry> book;
    if (!ReadBook(block, &book)) return 3;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(book.size(), limit));
    if (n > 0) std::memcpy(entries, book.data(), sizeof(Entry) * n);
    if (n > 0 && answer == "unterminated") std::memset(entries[0].name, 'x', sizeof entries[0].name);
    if (n > 0 && answer == "badmode") entries[0].mode = 7;
    *count = n;
    return 0;
}
