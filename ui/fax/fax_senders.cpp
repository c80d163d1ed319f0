// The stored senders: the six sender settings and a stored record, and the check of
// the current sender against the store. Records read from the store are ended inside
// their fields before use, whatever the registry held.
#include "ui/fax/fax_senders.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/push_buttons.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "framework/window_tables.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"
#include "settings/model/model_reader.h"

namespace kelv::ui {
namespace {

// One index from 0 to 5 ties together a setting, its size in bytes with the terminator, and the
// record field that Field returns. The two tables and the list in Field must keep the same order,
// or a text lands in another field with the wrong limit. For index 2, setting 1821 takes 418
// bytes, which is 209 units: 208 characters and the terminator.
constexpr uint16_t kSenderSettings[6] = {1819, 1820, 1821, 1822, 1823, 1876};
constexpr LONG kSenderBytes[6] = {82, 82, 418, 62, 62, 258};

char16_t* Field(FaxSenderRecord& r, int i) {
    char16_t* fields[6] = {r.SenderName, r.SenderField2, r.SenderField3, r.SenderField4, r.SenderField5, r.SenderField6};
    return fields[i];
}
const char16_t* Field(const FaxSenderRecord& r, int i) {
    return Field(const_cast<FaxSenderRecord&>(r), i);
}
size_t FieldUnits(int i) {
    return static_cast<size_t>(kSenderBytes[i] / 2);
}

// Puts a terminator in the last unit of each text field, so that building a string from the field
// cannot run on into the next one.
void EndFields(FaxSenderRecord* r) {
    for (int i = 0; i < 6; ++i) Field(*r, i)[FieldUnits(i) - 1] = 0;
}

// Fails, leaving out as it was, when the item cannot be read, is not a string or has no text.
// Otherwise copying stops at the first of three limits: units, the item's own size, or a
// terminator.
bool ReadSetting(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, size_t units, std::u16string* out) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(id, d, p, &type, &size, &text) != settings::kItemDone || type != settings::kTypeString ||
        text == nullptr)
        return false;
    out->clear();
    for (size_t i = 0; i < units && i < static_cast<size_t>(size / 2) && text[i] != 0; ++i) out->push_back(text[i]);
    return true;
}

}  // namespace

// Copies up to one unit less than the field holds, so an unended field is cut instead of overrun.
// The size passed on counts the terminator: "Ada" goes in as 8 bytes. An empty record therefore
// empties all six settings.
void ApplySenderToSettings(settings::DriverDevmode* d, settings::PrinterData* p, const FaxSenderRecord& record) {
    for (int i = 0; i < 6; ++i) {
        std::u16string text;
        const char16_t* f = Field(record, i);
        for (size_t k = 0; k + 1 < FieldUnits(i) && f[k] != 0; ++k) text.push_back(f[k]);
        (void)settings::SetItemValueDirect(d, p, kSenderSettings[i], settings::kTypeString,
                                           static_cast<LONG>((text.size() + 1) * 2), static_cast<const void*>(text.c_str()));
    }
}

// Reads one unit less than each field holds, so the zeroed field stays ended. A failure part way
// leaves the earlier fields already replaced, and Confirmed is not touched in either case.
BOOL ReadSenderFromSettings(settings::DriverDevmode* d, settings::PrinterData* p, FaxSenderRecord* record) {
    if (record == nullptr) return FALSE;
    for (int i = 0; i < 6; ++i) {
        std::u16string text;
        if (!ReadSetting(d, p, kSenderSettings[i], FieldUnits(i) - 1, &text)) return FALSE;
        char16_t* f = Field(*record, i);
        std::memset(f, 0, FieldUnits(i) * 2);
        std::memcpy(f, text.data(), text.size() * 2);
    }
    return TRUE;
}

// Gives 0 when all six texts agree, 1 at the first that differs and -1 when a setting cannot be
// read before that. The record's fields must be ended, since each is read up to its terminator.
int CompareSenderWithSettings(settings::DriverDevmode* d, settings::PrinterData* p, const FaxSenderRecord& record) {
    for (int i = 0; i < 6; ++i) {
        std::u16string text;
        if (!ReadSetting(d, p, kSenderSettings[i], FieldUnits(i), &text)) return -1;
        if (text != std::u16string(Field(record, i))) return 1;
    }
    return 0;
}

BOOL BuildSenderKeyPath(settings::ModelReader* reader, std::u16string* out) {
    if (reader == nullptr || out == nullptr) return FALSE;
    std::u16string base;
    if (settings::GetModelRegistryKey(reader, 0, &base) != settings::kModelOk) return FALSE;
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    *out = base + kSenderSubKey;
    return TRUE;
}

// Returns -1 on failure, 0 when there is no current sender or it is a confirmed stored one, 1 when
// it was not stored and the settings were emptied, 2 when the user accepted it, 3 for No and 4 for
// Cancel.
int CheckSenderAgainstStore(MessageRecord* record) {
    settings::DriverDevmode* d = nullptr;
    settings::PrinterData* p = nullptr;
    if (!GetMessageSettings(record, &d, &p) || d == nullptr) return -1;
    std::u16string name;
    if (!ReadSetting(d, p, 1819, 40, &name)) return -1;
    if (name.empty()) return 0;
    SheetState* state = GetSheetState(record->window);
    std::u16string key;
    if (state == nullptr || state->context == nullptr || !BuildSenderKeyPath(state->context->main, &key)) return -1;
    std::vector<FaxSenderRecord> records(kSenderStoreRecords);
    std::memset(records.data(), 0, records.size() * sizeof(FaxSenderRecord));
    const int n = ReadSenderRecords(key.c_str(), kSenderPrefix, records.data(), kSenderStoreRecords);
    if (n < 0) return -1;
    int found = -1;
    // The match is exact, including case, and the lowest number wins if a name is stored twice.
    for (int i = 0; i < n && found < 0; ++i) {
        EndFields(&records[static_cast<size_t>(i)]);
        if (name == std::u16string(records[static_cast<size_t>(i)].SenderName)) found = i;
    }
    if (found < 0) {
        ApplySenderToSettings(d, p, FaxSenderRecord{});
        return 1;
    }
    FaxSenderRecord& r = records[static_cast<size_t>(found)];
    if (r.Confirmed == 1) {
        const int differs = CompareSenderWithSettings(d, p, r);
        if (differs < 0) return -1;
        // For a confirmed sender the store wins: settings that differ are replaced without asking.
        if (differs == 1) ApplySenderToSettings(d, p, r);
        return 0;
    }
    WCHAR* text = nullptr;
    if (!FormatResourceString(record->window, &text, 0, 5218, r.SenderName, r.SenderField6) || text == nullptr) return -1;
    const int answer = ShowMessageBox(record->window, 265, nullptr, MB_YESNOCANCEL | MB_ICONINFORMATION, -3, text);
    GlobalFree(text);
    if (answer == IDYES) {
        ApplySenderToSettings(d, p, r);
        // The whole list is written back, since a write deletes the numbers after its count. The
        // other senders keep their own confirmed state, which travels in their records.
        r.Confirmed = 1;
        (void)WriteSenderRecords(key.c_str(), kSenderPrefix, records.data(), n);
        return 2;
    }
    if (answer == IDNO) return 3;
    if (answer == IDCANCEL) return 4;
    return -1;
}

// Runs a button's default action as if its command had arrived. The descriptor is looked up by
// control_id in the active window, not taken from wparam; without a sheet state or a descriptor
// nothing runs and the result is 0.
int32_t RunControlButtonAction(MessageRecord* record, WPARAM wparam, LPARAM lparam, int32_t control_id) {
    SheetState* state = GetSheetState(GetMessageWindow(record));
    if (state == nullptr) return 0;
    const ControlDescriptor* d = FindControlDescriptor(record->window, GetActiveWindowNumber(state), control_id);
    if (d == nullptr) return 0;
    return DefaultButtonHandler(record, WM_COMMAND, wparam, lparam, d, d->kind_data);
}

}  // namespace kelv::ui
