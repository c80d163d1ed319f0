// The stored senders as the fax page and its dialogs use them: the six sender settings
// to and from a stored record, the check the page's apply runs before a cover sheet is
// produced, and the press of a button of the window the sheet marks active.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dispatch.h"
#include "ui/fax/fax_store.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr int kSenderStoreRecords = 11;

// The six settings 1819-1823 and 1876 from the record (sizes 82, 82, 418, 62, 62, 258).
void ApplySenderToSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                           const FaxSenderRecord& record);
// The six settings into the record; FALSE at the first failed read. `Confirmed` stays.
[[nodiscard]] BOOL ReadSenderFromSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                          FaxSenderRecord* record);
// 0 all six equal, 1 one differs, -1 a setting cannot be read.
int CompareSenderWithSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                              const FaxSenderRecord& record);
// HKCU path of the stored senders: the model's selector-0 base and "Telsend\SenderInfo".
[[nodiscard]] BOOL BuildSenderKeyPath(settings::ModelReader* reader, std::u16string* out);
// -1 failure, 0 nothing to do, 1 the sender is not stored (settings emptied), 2 the
// user confirmed an unconfirmed sender, 3 declined, 4 cancelled.
int CheckSenderAgainstStore(MessageRecord* record);
// The default button action of `control_id` in the window the sheet marks active; 0
// when the control is not found.
int32_t RunControlButtonAction(MessageRecord* record, WPARAM wparam, LPARAM lparam, int32_t control_id);

}  // namespace kelv::ui
