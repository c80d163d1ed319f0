// The print-time prompt: printers that account or authenticate jobs need a user id and
// a passcode with each one. When the settings ask for it, the user is asked through the
// outside authentication component or through dialog 3550. A prompt that cannot be
// shown stops the job, as a cancelled one does.
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/model/device_class.h"
#include "ui/printtime/document_events.h"
#include "ui/printtime/print_prompt.h"

namespace kelv::ui::printtime {
namespace {

LONG Item(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    LONG v = 0;
    return settings::ReadItemNumber(id, d, p, &v) ? v : 0;
}

}  // namespace

int PromptAtPrintTime(HANDLE printer, DriverDevmode* d, PrinterData* p, ModelContext* model, BOOL from_document_start) {
    if (printer == nullptr || d == nullptr || p == nullptr || model == nullptr) return 0;
    if (Item(d, p, 5203) == 0) return 1;
    const bool mode0 = Item(d, p, 5163) == 0;
    const settings::DDMID ask_item = mode0 ? 5164 : 5165;
    if (Item(d, p, 5186) != 0) {
        DWORD available = 0;
        if (!settings::ProbeAuthComponent(model->main, &available)) return 0;
        if (available != 0) {
            if (PromptThroughComponent(GetActiveWindow(), d, p, model->main) != 1) return 0;
            if (!settings::WriteItemNumber(ask_item, d, p, 1) || !settings::WriteItemNumber(5183, d, p, 0)) return 0;
            return 1;
        }
    }
    if (Item(d, p, ask_item) == 0) return 1;
    const BOOL fax_restricted =
        from_document_start && settings::IsFaxJob(model->main, d) && Item(d, p, 381) != 1 ? TRUE : FALSE;
    if (!settings::IsUserPromptNeeded(d, p, fax_restricted)) return 1;
    return ShowPromptDialog(printer, d, p, model, fax_restricted, mode0 ? 1 : 0, from_document_start) == 1 ? 1 : 0;
}

}  // namespace kelv::ui::printtime
