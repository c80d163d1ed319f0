// The default handlers of the control kinds, looked up by the low 16 bits of a kind
// code. A kind gets its row here when its default handler is built; until then its
// controls are served by their own handlers only.
#include "framework/dispatch.h"
#include "framework/ui_utilities.h"

namespace kelv::ui {
namespace {

struct KindHandlerRow {
    uint64_t kind;
    ControlHandler handler;
};

// Ended by a row whose handler is null.
constexpr KindHandlerRow kKindHandlerTable[] = {
    {0, nullptr},
};

// Lists whose entries carry a picture.
constexpr int32_t kTallListIds[] = {1012, 1351, 1107, 1615, 1018, 1019, 1020, 1476, 1079, 1225};

}  // namespace

int32_t GetListItemHeight(HWND dialog, int32_t control_id) {
    int height = 15;
    for (int32_t id : kTallListIds)
        if (id == control_id) height = 26;
    HDC dc = GetDC(dialog);
    const int scaled = ScaleForDpi(dc, height, LOGPIXELSY);
    if (dc != nullptr) ReleaseDC(dialog, dc);
    return scaled;
}

ControlHandler LookupKindHandler(uint16_t kind) {
    for (const KindHandlerRow& row : kKindHandlerTable) {
        if (row.handler == nullptr) break;
        if (static_cast<uint16_t>(row.kind) == kind) return row.handler;
    }
    return nullptr;
}

}  // namespace kelv::ui
