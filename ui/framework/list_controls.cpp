// List and combo boxes bound to settings.
#include "framework/list_controls.h"

#include "framework/binding.h"

namespace kelv::ui {

BOOL EvaluateOptionStates(MessageRecord* record, const ControlDescriptor* descriptor) {
    if (record == nullptr) return FALSE;
    const SettingValue* value = GetSelectedBinding(record->window, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    if (value == nullptr || list == nullptr) return FALSE;
    return CheckOptionConstraints(record->window, record->devmode, record->printer_data, value->setting,
                                  value->type, list, 0, list->count - 1, nullptr);
}

}  // namespace kelv::ui
