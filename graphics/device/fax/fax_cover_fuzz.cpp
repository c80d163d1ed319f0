// libFuzzer target over the fax cover page's records: any recipient record with its
// cover texts, any cover-sheet settings, line prefixes, variant and capability words,
// in a single-byte or a double-byte code page, any buffer size. The field table is laid
// out and turned into records; a block is either refused with the buffer untouched or
// fits the buffer and reads back as KORVA commands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/fax/fax_job.h"
#include "device/korva/korva_decoder.h"
#include "platform/testhooks.h"

using namespace kelv;

namespace {

// A single-byte font with widths for 0x20-0x7E and a double-byte one with one range.
struct FuzzFonts {
    std::vector<uint8_t> narrow = std::vector<uint8_t>(2 + 2 * 95, 0);
    std::vector<uint8_t> wide = std::vector<uint8_t>(16, 0);
    graphics::CoverFonts fonts;
    FuzzFonts() {
        for (int i = 0; i < 95; ++i) narrow[2 + 2 * i] = static_cast<uint8_t>(100 + i);
        fonts.present[0] = fonts.present[1] = true;
        fonts.ids[0] = 3;
        fonts.ids[1] = 2;
        graphics::FontCodeMap& a = fonts.maps[0];
        a.base = narrow.data();
        a.length = static_cast<uint32_t>(narrow.size());
        a.first = 0x20;
        a.last = 0x7E;
        a.width_table = 2;
        const uint8_t range[6] = {0x40, 0x81, 0xFC, 0xFC, 0xE8, 0x03};  // 0x8140-0xFCFC: 1000
        std::memcpy(wide.data() + 4, range, sizeof range);
        graphics::FontCodeMap& b = fonts.maps[1];
        b.base = wide.data();
        b.length = static_cast<uint32_t>(wide.size());
        b.first = 1;
        b.last = 0;
        b.extended = 1;
        b.ranges = 4;
        b.range_count = 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFonts fuzz_fonts;
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t k = at < bytes.size() ? std::min(n, bytes.size() - at) : 0;
        if (k != 0) std::memcpy(out, bytes.data() + at, k);
        at += n;
    };
    uint8_t switches[8];
    take(switches, sizeof switches);
    std::vector<BYTE> recipient(settings::kCoverRecipientBytes);
    take(recipient.data(), recipient.size());
    auto* cover = new settings::CoverSheetSettings;
    take(cover, sizeof *cover);
    auto* prefix = new settings::FaxLinePrefixInfo;
    take(prefix, sizeof *prefix);
    settings::ModelCapabilities caps;
    caps.words[2] = switches[0] & 1u;
    const uint32_t variant = switches[1] % 3;
    testhooks::SetAnsiCodePage((switches[2] & 1) != 0 ? 932 : 1252);
    graphics::CoverRecordScale scale;
    scale.rx = (switches[3] & 1) != 0 ? 1200.0f : 600.0f;
    scale.ry = scale.rx;
    scale.x_offset = switches[4];
    const size_t capacity = (static_cast<size_t>(switches[5]) << 8 | switches[6]) * 4;

    settings::CoverSheetEntry* table = nullptr;
    int count = 0;
    if (!settings::BuildCoverSheetFieldTable(recipient.data(), cover, prefix, &table, &count, variant, &caps))
        std::abort();
    std::vector<BYTE> buffer(capacity + 1, 0);
    const int n = graphics::WriteCoverRecordBlock(table, count, fuzz_fonts.fonts, scale, buffer.data(), capacity);
    if (n < 0) {
        for (BYTE b : buffer)
            if (b != 0) std::abort();
    } else {
        if (static_cast<size_t>(n) > capacity || buffer[capacity] != 0) std::abort();
        const device::DecodeResult decoded = device::DecodeKorvaCommands(buffer.data(), static_cast<size_t>(n));
        if (!decoded.ok) std::abort();
    }
    GlobalFree(table);
    delete cover;
    delete prefix;
    return 0;
}
