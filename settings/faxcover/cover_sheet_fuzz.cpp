// libFuzzer target over the cover sheet's field table: any recipient record with its
// cover texts, any cover-sheet settings, line prefixes, variant and capability words,
// in a single-byte or a double-byte code page. Every entry must end inside itself and
// the table must hold at most its 40 entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/faxcover/cover_sheet.h"

using namespace kelv::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copies of exactly their record sizes, so any read past a record is caught.
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t k = at < bytes.size() ? std::min(n, bytes.size() - at) : 0;
        if (k != 0) std::memcpy(out, bytes.data() + at, k);
        at += n;
    };
    uint8_t switches[6];
    take(switches, sizeof switches);
    std::vector<BYTE> recipient(kCoverRecipientBytes);
    take(recipient.data(), recipient.size());
    auto* settings = new CoverSheetSettings;
    take(settings, sizeof *settings);
    auto* prefix = new FaxLinePrefixInfo;
    take(prefix, sizeof *prefix);
    ModelCapabilities caps;
    caps.words[2] = switches[0] & 1u;
    const uint32_t variant = switches[1] % 3;
    kelv::testhooks::SetAnsiCodePage((switches[2] & 1) != 0 ? 932 : 1252);

    CoverSheetEntry* table = nullptr;
    int count = -1;
    if (!BuildCoverSheetFieldTable(recipient.data(), settings, (switches[3] & 1) != 0 ? prefix : nullptr,
                                   &table, &count, variant, &caps))
        std::abort();
    if (count < 0 || count > kCoverSheetEntries) std::abort();
    for (int i = 0; i < count; ++i)
        if (std::char_traits<char16_t>::find(table[i].text, 129, u'\0') == nullptr) std::abort();
    GlobalFree(table);
    delete settings;
    delete prefix;
    return 0;
}
