// The code pages the stand-in knows: their fixed facts (lead and trail bytes, default
// characters) and their mapping tables, built once per process from glibc's iconv
// converters with the few Windows-only mappings laid over them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "win/nls.h"

namespace kelv::platform::nls {

enum class PageKind {
    kTable,   // single- or double-byte page with mapping tables
    kUtf8,    // CP_UTF8, computed
    kSymbol,  // CP_SYMBOL, computed (bytes 0x20-0xFF are U+F020-U+F0FF)
};

// A byte range, both ends included.
struct ByteRange {
    uint8_t first;
    uint8_t last;
};

struct CodePageInfo {
    UINT id;
    PageKind kind;
    const char* iconv_name;  // glibc converter behind the tables (null: built in)
    UINT max_char_size;
    std::array<ByteRange, 2> lead;   // {0,0}: none
    std::array<ByteRange, 3> trail;  // bytes that may follow a lead byte; {0,0}: none
    char16_t unicode_default;        // what an unmappable byte sequence becomes
};

// The page of a code page number after CP_ACP/CP_OEMCP/CP_THREAD_ACP; null when unknown.
const CodePageInfo* FindCodePage(UINT code_page);
// CP_ACP, CP_THREAD_ACP -> the ANSI page; CP_OEMCP -> the OEM page; others unchanged.
UINT ResolveCodePageNumber(UINT code_page);

bool IsLeadByte(const CodePageInfo& page, uint8_t byte);
bool IsTrailByte(const CodePageInfo& page, uint8_t byte);

inline constexpr char16_t kNoChar = 0xFFFF;  // no mapping (U+FFFF is in none of the pages)
inline constexpr uint16_t kNoCode = 0xFFFF;  // no byte code (0xFFFF is a lead byte in none)

// Mapping tables of a kTable page. A code below 0x100 is one byte, else lead * 256 + trail.
struct PageTables {
    bool available = false;              // false when the host lacks the converter
    std::array<char16_t, 256> single{};  // byte -> UTF-16 unit or kNoChar
    std::vector<char16_t> pairs;         // lead * 256 + trail -> unit or kNoChar (double-byte pages)
    std::vector<uint16_t> encode;        // unit -> code or kNoCode; empty: the inverse of `single`
    std::vector<uint8_t> exact;          // unit -> 1 when its code maps back to it (no best fit)

    // The code of a unit, or kNoCode; with `no_best_fit`, only a code that maps back to it.
    uint16_t Encode(char16_t unit, bool no_best_fit) const;
};
// Built on first use, then shared read-only by every thread.
const PageTables& TablesOf(const CodePageInfo& page);

}  // namespace kelv::platform::nls
