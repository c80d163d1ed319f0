// The application escapes: enable and capability queries from one capability table,
// the mode switch, job settings the application requests (written back into the
// DEVMODE at the end of the document) and the application data block. Every record is
// measured before it is read, and every reply buffer before it is written.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "device/escapes/driver_escapes.h"
#include "settings/items/item_access.h"
#include "settings/services/le_bytes.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {

using settings::detail::get_le16;
using settings::detail::get_le32;
using settings::detail::put_le16;
using settings::detail::put_le32;

// CheckAppEscape takes the first row of a capability whose lowest PDL version is not above the
// printer's, so rows of one capability must run from the highest version down. For 4354, version
// 0x01010601 passes over the first row and gets 0x10 from the second; with the order reversed
// every version would end at the row with 0.
const AppEscapeCapability kAppEscapeCapabilities[kAppCapabilityRows] = {
    {4353, 0x1071, 0x01010501, 0x8F, 0xFF00, 0xFF00},
    {4354, 0x1072, 0x01010701, 0x30, 0, 0},
    {4354, 0x1072, 0x01010601, 0x10, 0, 0},
    {4354, 0x1072, 0x01010501, 0, 0, 0},
    {4355, 0x1073, 0x01010601, 0x1F, 0, 0},
    {4356, 0x1074, 0x01010501, 799, 139, 0},
    {4360, 0x1078, 0x01010501, 1, 0, 0},
    {4357, 0x1075, 0x01010501, 0, 0, 0},
    {4358, 0x1077, 0x01010501, 0, 0, 0},
    {4359, 0x1077, 0x01010501, 0, 0, 0},
};

namespace {

// These three have conditions of their own in CheckAppEscape, besides the version test that holds
// for every row.
constexpr uint16_t kCapImage = 4354;
constexpr uint16_t kCapMode = 4355;
constexpr uint16_t kCapJobSetting = 4356;

uint64_t Effective(Pdev* pdev, settings::DDMID id) {
    return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, id);
}

}  // namespace

// Returns 0 and a copy of the matching row, or -1 with `out` untouched. `out` may be null when
// only the yes or no matters, as in ServeAppMode and ServeAppJobSetting.
int CheckAppEscape(Pdev* pdev, uint16_t capability, AppEscapeCapability* out) {
    if (pdev == nullptr) return -1;
    if (capability == kCapImage && Effective(pdev, 1333) != 0) return -1;
    const AppEscapeState& a = pdev->app_escape;
    if (a.pdl_version < kPdlFloor || a.pdl_version > kPdlCeiling) return -1;
    for (const AppEscapeCapability& row : kAppEscapeCapabilities) {
        if (row.capability != capability || a.pdl_version < row.lowest_pdl) continue;
        // The mode switch is refused while a colour mode is enforced, without a colour model, or
        // when the low byte of item 5202 is 1. Capability 4355 has a single row, so passing over
        // it ends in -1.
        if (capability == kCapMode &&
            (pdev->color_mode_enforced != 0 || a.color_model == 0 || (Effective(pdev, 5202) & 0xFF) == 1))
            continue;
        if (out != nullptr) {
            *out = row;
            // Without item 4103 the job settings offer no N-up.
            constexpr DWORD kNupBits = 0xC;
            // Changes the caller's copy and not the table: 799 is 0x31F, and without bits 0xC it
            // becomes 0x313.
            if (capability == kCapJobSetting && a.item_4103 == 0) out->a &= ~kNupBits;
        }
        return 0;
    }
    return -1;
}

// The enabled flag set here is what ServeAppMode and ServeAppJobSetting ask for first. The
// capability and identification queries are answered without it.
LONG ServeAppControl(const EscapeCall& c) {
    constexpr uint16_t kEnable = 1, kDisable = 2, kCapability = 3, kIdentify = 0x6585;
    // 'QZPE', first character in the most significant byte.
    constexpr uint32_t kIdentification = 0x515A5045;
    if (c.in == nullptr) return kEscBadData;
    // The real input size is tested first, so the size field is read only from a record that holds
    // it; then both must agree.
    if (c.in_size != app_control::kBytes || GetField32(c.in, app_control::kSize) != app_control::kBytes)
        return kAppWrongSize;
    AppEscapeState& a = c.pdev->app_escape;
    switch (GetField16(c.in, app_control::kSubCommand)) {
        case kEnable:
            a.enabled = 1;
            return kEscOk;
        case kDisable:
            a.enabled = 0;
            return kEscOk;
        case kCapability: {
            if (c.out == nullptr) return kEscBadData;
            // The reply is written only into a buffer that holds all of it.
            if (c.out_size < app_control::kReplyBytes) return kAppWrongSize;
            AppEscapeCapability row{};
            if (CheckAppEscape(c.pdev, GetField16(c.in, app_control::kArgument), &row) != 0) return kAppRefused;
            PutField32(c.out, app_control::kReplySize, app_control::kReplyBytes);
            PutField16(c.out, app_control::kReplyEscape, row.escape);
            PutField32(c.out, app_control::kReplyA, row.a);
            PutField32(c.out, app_control::kReplyB, row.b);
            PutField32(c.out, app_control::kReplyC, row.c);
            return kEscOk;
        }
        case kIdentify:
            if (c.out == nullptr || c.out_size < 4) return kEscBadData;
            // Stored least significant byte first, so the reply bytes in memory are 45 50 5A 51.
            put_le32(c.out, kIdentification);
            return kEscOk;
        default:
            return kAppUnknownSubCommand;
    }
}

// Start and stop are accepted only before the document begins. A variant needs the mode to be on,
// but may also be chosen later, as it is not tested against `started`.
LONG ServeAppMode(const EscapeCall& c) {
    constexpr uint16_t kStart = 4609, kStop = 4610, kVariant1 = 4611, kVariant2 = 4612, kVariant0 = 4613;
    if (c.in == nullptr || c.in_size < 2) return kEscBadData;
    AppEscapeState& a = c.pdev->app_escape;
    if (!a.enabled || CheckAppEscape(c.pdev, kCapMode, nullptr) != 0) return kEscRefused;
    const uint16_t code = get_le16(c.in);
    // The five codes are consecutive, so after this test the default case below can only be one of
    // the three variants.
    if (code < kStart || code > kVariant0) return kAppRefused;
    const bool started = (c.pdev->flags & kPdevSawStartDoc) != 0 || c.pdev->doc_page.document_open;
    switch (code) {
        case kStart:
        case kStop:
            if (started) return kAppNotNow;
            a.mode = code == kStart ? 1 : 0;
            // A start goes back to variant 0; a stop leaves the variant as it was.
            if (code == kStart) a.mode_variant = 0;
            break;
        default:
            if (a.mode != 1) return kAppNotNow;
            a.mode_variant = code == kVariant1 ? 1 : code == kVariant2 ? 2 : 0;
            break;
    }
    // Reached only by an accepted request; the refusals above return without marking a change.
    a.changed = 1;
    return kEscOk;
}

// A set request is only noted in the escape state and reaches the DEVMODE in WriteBackAppSettings.
// A query reads the DEVMODE and the items, so it does not show a request still waiting.
LONG ServeAppJobSetting(const EscapeCall& c) {
    constexpr uint16_t kQueryDuplex = 4865, kSetDuplex = 4866, kQueryNup = 4867, kSetNup = 4868;
    constexpr uint16_t kSimplex = 4881, kLongEdge = 4882, kShortEdge = 4883, kClearDuplex = 4884;
    constexpr DWORD kDmDuplex = 0x1000;
    AppEscapeState& a = c.pdev->app_escape;
    if (!a.enabled || CheckAppEscape(c.pdev, kCapJobSetting, nullptr) != 0) return kEscRefused;
    if (c.in == nullptr || c.in_size != app_job_setting::kBytes ||
        GetField32(c.in, app_job_setting::kSize) != app_job_setting::kBytes)
        return kAppWrongSize;
    const uint16_t operation = GetField16(c.in, app_job_setting::kOperation);
    const uint16_t value = GetField16(c.in, app_job_setting::kValue);
    const bool reply = c.out != nullptr && c.out_size >= 2;
    switch (operation) {
        case kQueryDuplex: {
            if (!reply) return kEscBadData;
            const SHORT duplex = c.pdev->devmode.dm.dmDuplex;
            // dmDuplex 1 to 3 maps to 4881 to 4883, so 2 answers 4882. Other values answer 0xFFFF.
            put_le16(c.out, duplex >= 1 && duplex <= 3 ? static_cast<uint16_t>(kSimplex + duplex - 1) : 0xFFFF);
            return kEscOk;
        }
        case kSetDuplex:
            if (value == kSimplex) {
                a.duplex = 1;
            } else if (value == kLongEdge || value == kShortEdge) {
                // Two-sided printing needs the duplex field marked in dmFields; simplex and
                // clearing are accepted without it.
                if ((c.pdev->devmode.dm.dmFields & kDmDuplex) == 0) return kAppNotNow;
                a.duplex = value == kLongEdge ? 2 : 3;
            } else if (value == kClearDuplex) {
                // -1 stands for no request, and the write-back passes over it.
                a.duplex = -1;
            } else {
                return kAppOutOfRange;
            }
            a.changed = 1;
            return kEscOk;
        case kQueryNup: {
            if (!reply) return kEscBadData;
            uint16_t answer = 0xFFFF;
            // A nonzero item 321 answers 0 whatever item 295 holds. Otherwise only the listed page
            // counts are reported, and another value gives 0xFFFF.
            if (Effective(c.pdev, 321) != 0) {
                answer = 0;
            } else {
                const uint64_t nup = Effective(c.pdev, 295);
                if (nup == 1 || nup == 2 || nup == 4 || nup == 8 || nup == 16 || nup == 32)
                    answer = static_cast<uint16_t>(nup);
            }
            put_le16(c.out, answer);
            return kEscOk;
        }
        case kSetNup: {
            struct NupRow {
                uint16_t nup;
                SHORT order;
            };
            static constexpr NupRow kOrders[] = {{1, 0}, {2, 1}, {4, 3}, {8, 3}, {16, 3}, {32, 3}};
            if (value == 0) {
                // Zero withdraws the whole N-up request, so none of its five items is written
                // back.
                a.nup_value = a.nup_order = a.nup_switch = a.further[0] = a.further[1] = -1;
                a.changed = 1;
                return kEscOk;
            }
            const auto* row = std::find_if(std::begin(kOrders), std::end(kOrders),
                                           [value](const NupRow& r) { return r.nup == value; });
            if (row == std::end(kOrders)) return kAppOutOfRange;
            // A value of 4 leads to 295 = 4, 264 = 3, 294 = 1 and 296 = 0 in the write-back, while
            // the -1 leaves item 321 alone.
            a.nup_value = static_cast<SHORT>(value);
            a.nup_order = row->order;
            a.nup_switch = 1;
            a.further[0] = -1;
            a.further[1] = 0;
            a.changed = 1;
            return kEscOk;
        }
        default:
            return kAppRefused;
    }
}

LONG StoreAppData(const EscapeCall& c) {
    constexpr uint32_t kMaxLength = 0xFFFC;
    constexpr uint32_t kHead = 4;
    if (c.in == nullptr || c.in_size < kHead) return kEscBadData;
    // The length counts the data without these four bytes, so an input of 20 bytes may announce at
    // most 16. The sum is taken in 64 bits and cannot wrap.
    const uint32_t length = get_le32(c.in);
    // The data must lie inside the input the application really gave.
    if (length > kMaxLength || kHead + static_cast<uint64_t>(length) > c.in_size) return kAppWrongSize;
    // Allocated at the first use and then reused by later calls. A failed allocation leaves null,
    // which is answered as bad data.
    if (c.pdev->app_data == nullptr) c.pdev->app_data = new (std::nothrow) KeptBlock{};
    auto* block = static_cast<KeptBlock*>(c.pdev->app_data);
    if (block == nullptr) return kEscBadData;
    // A length of 1 to 3 drops the data kept so far and still answers with an error. Zero is not
    // caught here and goes on to KeepBlock.
    if (length >= 1 && length <= 3) {
        FreeKeptBlock(block);
        return kEscBadData;
    }
    return KeepBlock(block, c.in + kHead, length) == 0 ? kEscOk : kEscBadData;
}

// Does nothing unless a request was accepted since the last write-back.
void WriteBackAppSettings(Pdev* pdev) {
    AppEscapeState& a = pdev->app_escape;
    if (!a.changed) return;
    struct Target {
        settings::DDMID item;
        SHORT value;
    };
    // Pairs each item with its requested value. Of the mode switch only the variant is written,
    // not the mode itself.
    const Target targets[] = {{16, a.duplex},    {295, a.nup_value},  {264, a.nup_order},   {294, a.nup_switch},
                              {321, a.further[0]}, {296, a.further[1]}, {270, a.mode_variant}};
    for (const Target& t : targets) {
        if (t.value == -1) continue;
        // A failed item is traced and the others are still written.
        if (!SetPdevItemNumber(pdev, t.item, t.value))
            settings::TracePrint(u"Application setting %u could not be written back\n", static_cast<unsigned>(t.item));
    }
    // Cleared even after a failure, so a failed item is not tried again until another request is
    // accepted.
    a.changed = 0;
}

}  // namespace kelv::graphics
