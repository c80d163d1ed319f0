// The default handlers of the control kinds, looked up by the low 16 bits of a kind
// code. A kind gets its row here when its default handler is built; until then its
// controls are served by their own handlers only.
#include "framework/dispatch.h"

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

}  // namespace

ControlHandler LookupKindHandler(uint16_t kind) {
    for (const KindHandlerRow& row : kKindHandlerTable) {
        if (row.handler == nullptr) break;
        if (static_cast<uint16_t>(row.kind) == kind) return row.handler;
    }
    return nullptr;
}

}  // namespace kelv::ui
