// Driver escapes served by the job flow: the paper of the next page, which the
// configuration module sends at each page start.
#include <cstring>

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

}  // namespace kelv::graphics
