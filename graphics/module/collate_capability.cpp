// kelvgr's DC_COLLATE row and its copy of the device-capabilities table.
#include "collate_capability.h"

#include <vector>

#include "settings/items/devmode_fields.h"
#include "settings/model/model_capabilities.h"

namespace kelv::graphics {

namespace st = kelv::settings;

namespace {

// The row needs the context, a working DEVMODE and the printer record: the collate
// mode reads all three.
constexpr uint64_t kCollateNeeds = st::kNeedsContext | st::kNeedsDevmode | st::kNeedsPrinterData;

// Adapts the table's handler signature to CollateCapability. The printer handle, index and output
// buffer are left unnamed because the answer travels in the return value alone.
LONG CollateRow(HANDLE, WORD, void*, uint64_t needs, st::DriverDevmode* devmode,
                st::PrinterData* printer_data, st::ModelContext* context) {
    // The context moves from last argument to first here, so the two parameter lists must not be
    // assumed to match.
    return CollateCapability(context, devmode, printer_data, needs);
}

}  // namespace

LONG CollateCapability(st::ModelContext* context, st::DriverDevmode* devmode, st::PrinterData* printer_data,
                       uint64_t) {
    st::ModelCapabilities capabilities;
    // The null tests come first because the last operand reads context->main; the short circuit
    // keeps a null context from being dereferenced.
    if (context == nullptr || devmode == nullptr || printer_data == nullptr ||
        !st::GetCapabilityWords(context->main, &capabilities))
        return 0;
    const int mode = st::GetCollateMode(&capabilities, devmode, printer_data);
    return mode == st::kCollateByDriver || mode == st::kCollateByPrinterNew ? 1 : 0;
}

// The copy is built on the first call and kept in a static, so later calls return a span over the
// same rows and the settings core's table stays unchanged.
std::span<const st::DeviceCapsRow> GraphicsDeviceCapsTable() {
    static const std::vector<st::DeviceCapsRow> rows = [] {
        std::vector<st::DeviceCapsRow> copy(st::DeviceCapsTable().begin(), st::DeviceCapsTable().end());
        for (st::DeviceCapsRow& row : copy) {
            // A collate row with a null handler is left as it is. Otherwise the whole row is
            // replaced, so the needs mask always matches CollateRow.
            if (row.handler != nullptr && row.index == st::kDcCollate)
                row = {st::kDcCollate, CollateRow, kCollateNeeds};
        }
        return copy;
    }();
    return rows;
}

LONG GraphicsDeviceCapabilities(HANDLE printer, const WCHAR* device_name, WORD index, void* output,
                                const DEVMODEW* devmode) {
    return st::DeviceCapabilitiesFromTable(GraphicsDeviceCapsTable(), printer, device_name, index, output,
                                           devmode);
}

}  // namespace kelv::graphics
