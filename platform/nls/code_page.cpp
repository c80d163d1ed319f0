// The code pages, their lead bytes and their mapping tables. Tables come from glibc's
// iconv converters, swept once per process: every byte and lead/trail pair decoded,
// every UTF-16 unit encoded; 1252, small and always in use, is built in. The hard part
// is matching Windows where it differs from glibc: 1252 keeps its five unassigned
// bytes as C1 controls (so every byte round trips), and 932 maps the single bytes
// 0x80, 0xA0 and 0xFD-0xFF.
#include "nls/code_page.h"

#include <iconv.h>

#include <cstring>
#include <mutex>

#include "core/core.h"
#include "win/kernel.h"

namespace kelv::platform::nls {
namespace {

constexpr char16_t kQuestionMark = u'?';
constexpr char16_t kKatakanaMiddleDot = 0x30FB;  // what Windows gives for broken double-byte text
constexpr UINT kOemUnitedStates = 437;
constexpr UINT kMacRoman = 10000;

// clang-format off
const CodePageInfo kPages[] = {
    // id     kind               iconv     max lead bytes                      trail bytes                                      unicode default
    {1252,    PageKind::kTable,  nullptr,  1, {{{0, 0}, {0, 0}}},             {{{0, 0}, {0, 0}, {0, 0}}},                     kQuestionMark},
    {437,     PageKind::kTable,  "CP437",  1, {{{0, 0}, {0, 0}}},             {{{0, 0}, {0, 0}, {0, 0}}},                     kQuestionMark},
    {932,     PageKind::kTable,  "CP932",  2, {{{0x81, 0x9F}, {0xE0, 0xFC}}}, {{{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}}},         kKatakanaMiddleDot},
    {936,     PageKind::kTable,  "CP936",  2, {{{0x81, 0xFE}, {0, 0}}},       {{{0x40, 0x7E}, {0x80, 0xFE}, {0, 0}}},         kKatakanaMiddleDot},
    {949,     PageKind::kTable,  "CP949",  2, {{{0x81, 0xFE}, {0, 0}}},       {{{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}},   kKatakanaMiddleDot},
    {950,     PageKind::kTable,  "CP950",  2, {{{0x81, 0xFE}, {0, 0}}},       {{{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}},         kKatakanaMiddleDot},
    {CP_SYMBOL, PageKind::kSymbol, nullptr, 1, {{{0, 0}, {0, 0}}},            {{{0, 0}, {0, 0}, {0, 0}}},                     kQuestionMark},
    {CP_UTF8, PageKind::kUtf8,   nullptr,  4, {{{0, 0}, {0, 0}}},             {{{0, 0}, {0, 0}, {0, 0}}},                     0xFFFD},
};
constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);

// Windows code page 1252, bytes 0x80-0x9F; every other byte is the Latin-1 code point
// of the same value. 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned and map to the C1
// controls, which glibc's converter refuses.
const char16_t k1252HighRow[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Windows-only single bytes of 932 that glibc leaves unassigned.
struct ByteMapping {
    uint8_t byte;
    char16_t unit;
};
const ByteMapping k932ExtraBytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};
// clang-format on

bool InRange(const ByteRange& range, uint8_t byte) {
    return range.last != 0 && byte >= range.first && byte <= range.last;
}

bool IsSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// One UTF-16 unit from `count` bytes, or kNoChar when the converter refuses them or
// gives anything but exactly one unit.
char16_t DecodeWithIconv(iconv_t cd, const uint8_t* bytes, size_t count) {
    char in[2];
    std::memcpy(in, bytes, count);
    char out[8];
    char* in_ptr = in;
    size_t in_left = count;
    char* out_ptr = out;
    size_t out_left = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return kNoChar;
    if (in_left != 0 || out_ptr - out != 2) return kNoChar;
    return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
}

// The byte code of one UTF-16 unit, or kNoCode.
uint16_t EncodeWithIconv(iconv_t cd, const CodePageInfo& page, char16_t unit) {
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char out[8];
    char* in_ptr = in;
    size_t in_left = sizeof(in);
    char* out_ptr = out;
    size_t out_left = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return kNoCode;
    auto first = static_cast<uint8_t>(out[0]);
    if (out_ptr - out == 1 && !IsLeadByte(page, first)) return first;
    if (out_ptr - out == 2 && IsLeadByte(page, first) && IsTrailByte(page, static_cast<uint8_t>(out[1])))
        return static_cast<uint16_t>((first << 8) | static_cast<uint8_t>(out[1]));
    return kNoCode;
}

char16_t DecodeCode(const PageTables& tables, uint16_t code) {
    if (code < 0x100) return tables.single[code];
    return tables.pairs.empty() ? kNoChar : tables.pairs[code];
}

// Encodes every unit that the decode tables give and no converter chose already:
// the first byte code in table order wins.
void FillEncodeFromDecode(PageTables& tables) {
    auto offer = [&](char16_t unit, uint16_t code) {
        if (unit != kNoChar && tables.encode[unit] == kNoCode) tables.encode[unit] = code;
    };
    for (unsigned byte = 0; byte < 256; ++byte) offer(tables.single[byte], static_cast<uint16_t>(byte));
    for (size_t code = 0; code < tables.pairs.size(); ++code)
        offer(tables.pairs[code], static_cast<uint16_t>(code));
}

// 1252 gives every byte its own unit, so its encoding is the inverse of `single` and
// needs none of the unit-wide tables (192 KB a process would zero and fill at its
// first conversion).
void Build1252(PageTables& tables) {
    for (unsigned byte = 0; byte < 256; ++byte)
        tables.single[byte] =
            byte >= 0x80 && byte < 0xA0 ? k1252HighRow[byte - 0x80] : static_cast<char16_t>(byte);
    tables.available = true;
}

void BuildWithIconv(const CodePageInfo& page, PageTables& tables) {
    iconv_t decoder = iconv_open("UTF-16LE", page.iconv_name);
    iconv_t encoder = iconv_open(page.iconv_name, "UTF-16LE");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
        if (decoder != reinterpret_cast<iconv_t>(-1)) iconv_close(decoder);
        if (encoder != reinterpret_cast<iconv_t>(-1)) iconv_close(encoder);
        return;
    }
    bool double_byte = page.max_char_size == 2;
    if (double_byte) tables.pairs.assign(0x10000, kNoChar);
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint8_t b = static_cast<uint8_t>(byte);
        if (IsLeadByte(page, b)) {
            tables.single[byte] = kNoChar;
            for (unsigned trail = 0; trail < 256; ++trail) {
                if (!IsTrailByte(page, static_cast<uint8_t>(trail))) continue;
                uint8_t pair[2] = {b, static_cast<uint8_t>(trail)};
                tables.pairs[(byte << 8) | trail] = DecodeWithIconv(decoder, pair, 2);
            }
        } else {
            tables.single[byte] = DecodeWithIconv(decoder, &b, 1);
        }
    }
    // The converter's own choice among duplicates (932 has byte codes that share a
    // character) and its one-way mappings, which serve as best fit.
    for (uint32_t unit = 0; unit < 0x10000; ++unit)
        if (!IsSurrogate(unit))
            tables.encode[unit] = EncodeWithIconv(encoder, page, static_cast<char16_t>(unit));
    iconv_close(decoder);
    iconv_close(encoder);
    if (page.id == 932)
        for (const ByteMapping& extra : k932ExtraBytes) tables.single[extra.byte] = extra.unit;
    FillEncodeFromDecode(tables);
    tables.available = true;
}

struct TableSlot {
    std::once_flag once;
    PageTables tables;
};
TableSlot* Slots() {
    static TableSlot* slots = new TableSlot[kPageCount];  // kept until exit, past static destructors
    return slots;
}

}  // namespace

const CodePageInfo* FindCodePage(UINT code_page) {
    UINT id = ResolveCodePageNumber(code_page);
    for (const CodePageInfo& page : kPages)
        if (page.id == id) return &page;
    return nullptr;
}

UINT ResolveCodePageNumber(UINT code_page) {
    switch (code_page) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return GetACP();
        case CP_OEMCP:
            return GetOEMCP();
        case CP_MACCP:
            return kMacRoman;
        default:
            return code_page;
    }
}

bool IsLeadByte(const CodePageInfo& page, uint8_t byte) {
    for (const ByteRange& range : page.lead)
        if (InRange(range, byte)) return true;
    return false;
}

bool IsTrailByte(const CodePageInfo& page, uint8_t byte) {
    for (const ByteRange& range : page.trail)
        if (InRange(range, byte)) return true;
    return false;
}

const PageTables& TablesOf(const CodePageInfo& page) {
    size_t index = static_cast<size_t>(&page - kPages);
    TableSlot& slot = Slots()[index];
    std::call_once(slot.once, [&] {
        if (page.kind != PageKind::kTable) return;
        if (page.iconv_name == nullptr) {
            Build1252(slot.tables);
            return;
        }
        slot.tables.encode.assign(0x10000, kNoCode);
        BuildWithIconv(page, slot.tables);
        slot.tables.exact.assign(0x10000, 0);
        for (uint32_t unit = 0; unit < 0x10000; ++unit) {
            uint16_t code = slot.tables.encode[unit];
            slot.tables.exact[unit] = code != kNoCode && DecodeCode(slot.tables, code) == unit;
        }
    });
    return slot.tables;
}

uint16_t PageTables::Encode(char16_t unit, bool no_best_fit) const {
    if (!encode.empty()) {
        const uint16_t code = encode[unit];
        return code != kNoCode && no_best_fit && !exact[unit] ? kNoCode : code;
    }
    // Each unit of `single` belongs to one byte alone, so its code maps back to it; most
    // bytes stand for the unit of their own value.
    if (unit == kNoChar) return kNoCode;
    if (unit < 0x100 && single[unit] == unit) return unit;
    for (unsigned byte = 0; byte < 0x100; ++byte)
        if (single[byte] == unit) return static_cast<uint16_t>(byte);
    return kNoCode;
}

}  // namespace kelv::platform::nls

using kelv::platform::Hooks;
using namespace kelv::platform::nls;

WINBASEAPI UINT WINAPI GetACP(void) {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().ansi_code_page;
}

WINBASEAPI UINT WINAPI GetOEMCP(void) {
    UINT ansi = GetACP();
    for (const CodePageInfo& page : kPages)
        if (page.id == ansi && page.max_char_size == 2) return ansi;
    return kOemUnitedStates;
}

WINBASEAPI BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info) {
    const CodePageInfo* page = FindCodePage(code_page);
    if (info == nullptr || page == nullptr ||
        (page->kind == PageKind::kTable && !TablesOf(*page).available)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *info = CPINFO{};
    info->MaxCharSize = page->max_char_size;
    info->DefaultChar[0] = static_cast<BYTE>(kQuestionMark);
    size_t out = 0;
    for (const ByteRange& range : page->lead) {
        if (range.last == 0) continue;
        info->LeadByte[out++] = range.first;
        info->LeadByte[out++] = range.last;
    }
    return TRUE;
}

WINBASEAPI BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE test_char) {
    const CodePageInfo* page = FindCodePage(code_page);
    if (page == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsLeadByte(*page, test_char) ? TRUE : FALSE;
}

WINBASEAPI BOOL WINAPI IsDBCSLeadByte(BYTE test_char) {
    return IsDBCSLeadByteEx(CP_ACP, test_char);
}
