// Settings services of the fax and monitor job flows: the cover record of one
// recipient, copied only from a block that holds it, and the release of a
// document-monitor job handle.
#include <cstring>

#include "device/jobs/settings_glue.h"
#include "settings/faxcover/cover_sheet.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/monitor/pravik_client.h"

namespace kelv::graphics {
namespace {

constexpr size_t kCoverText1Offset = 742;
constexpr size_t kCoverText2Offset = 824;
constexpr size_t kHeaderText1Offset = 18;
constexpr size_t kHeaderText1Bytes = 82;
constexpr size_t kHeaderText2Offset = 100;
constexpr size_t kHeaderText2Bytes = 1342;
static_assert(kCoverText2Offset + kHeaderText2Bytes == settings::kCoverRecipientBytes);

}  // namespace

BOOL CopyFaxRecipientEntry(const BYTE* block, DWORD length, WORD n, BYTE* record) {
    if (block == nullptr || record == nullptr) return FALSE;
    BYTE header[settings::kFaxBlockHeaderBytes];
    BYTE recipient[settings::kFaxRecipientBytes];
    if (!settings::CopyFaxBlockHeader(block, length, header) ||
        !settings::CopyFaxBlockRecipient(block, length, n, recipient))
        return FALSE;
    std::memcpy(record, recipient, sizeof recipient);
    std::memcpy(record + kCoverText1Offset, header + kHeaderText1Offset, kHeaderText1Bytes);
    std::memcpy(record + kCoverText2Offset, header + kHeaderText2Offset, kHeaderText2Bytes);
    return TRUE;
}

LONG ReleasePravikJob(HANDLE job) {
    if (job == nullptr) return 6;
    return settings::ReleasePravikClient(job) != 0 ? 1 : 3;
}

}  // namespace kelv::graphics
