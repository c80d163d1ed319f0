// Driver escapes served by the job flow: the paper of the next page, which the
// configuration module sends at each page start, and the ready job headers. A header
// block is checked whole (count, slot size, offsets and the block length, in 64 bits)
// before it is kept.
#include <cstring>
#include <new>

#include "graphics/job_flow.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {

LONG SetPagePaperEscape(Pdev* pdev, const void* in, ULONG size) {
    if (pdev == nullptr || in == nullptr || size != kPagePaperInfoBytes) {
        settings::TracePrint(u"ESC_SET_PAGE_PAPER: the input must be %u bytes\n", static_cast<unsigned>(kPagePaperInfoBytes));
        return -1;
    }
    WORD info[5];
    std::memcpy(info, in, sizeof info);
    PageGeometry& g = pdev->geometry;
    if (info[0] == pdev->page_paper.paper_id) {
        g.escape_paper_code = pdev->page_paper.paper_id;
        // The CreateDC page paper keeps its margins (left, right, top, bottom).
        const WORD* m = pdev->page_paper.margins;
        g.own_margins[0] = m[0], g.own_margins[2] = m[1], g.own_margins[1] = m[2], g.own_margins[3] = m[3];
    } else {
        g.escape_paper_code = info[0];
        g.own_margins[0] = info[1], g.own_margins[2] = info[2], g.own_margins[1] = info[3], g.own_margins[3] = info[4];
    }
    return 1;
}

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

void FreeJobHeaders(Pdev* pdev) {
    delete static_cast<ReadyJobHeaders*>(pdev->job_headers);
    pdev->job_headers = nullptr;
}

LONG StoreJobHeaders(Pdev* pdev, const void* in, ULONG size) {
    const auto* block = static_cast<const uint8_t*>(in);
    if (pdev == nullptr || block == nullptr || size < kJobHeaderBlockHead) return -1;
    const uint32_t count = Le32(block), slot = Le32(block + 4), first = Le32(block + 8), table = Le32(block + 12);
    const uint64_t needed = kJobHeaderBlockHead + static_cast<uint64_t>(count) * (static_cast<uint64_t>(slot) + 4);
    if (count == 0 || slot < 4 || first != kJobHeaderBlockHead ||
        table != kJobHeaderBlockHead + static_cast<uint64_t>(count) * slot || needed > size) {
        settings::TracePrint(u"ESC_SET_JOB_HEADERS: the header block is malformed\n");
        return -1;
    }
    auto* headers = new (std::nothrow) ReadyJobHeaders;
    if (headers == nullptr) return -1;
    headers->count = count;
    headers->slot_size = slot;
    headers->bytes.assign(block, block + needed);
    FreeJobHeaders(pdev);
    pdev->job_headers = headers;
    return 1;
}

int ReadyJobHeader(Pdev* pdev, uint32_t n, const uint8_t** bytes, uint32_t* length, uint32_t* placeholder) {
    const auto* h = static_cast<const ReadyJobHeaders*>(pdev->job_headers);
    if (h == nullptr || n >= h->count) return -1;
    const uint8_t* slot = h->bytes.data() + kJobHeaderBlockHead + static_cast<size_t>(n) * h->slot_size;
    const uint32_t size = Le32(slot);
    if (size > h->slot_size - 4) return -1;
    *bytes = slot + 4;
    *length = size;
    *placeholder = Le32(h->bytes.data() + kJobHeaderBlockHead + static_cast<size_t>(h->count) * h->slot_size + n * 4);
    return 0;
}

}  // namespace kelv::graphics
