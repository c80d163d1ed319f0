// The per-user fax store: numbered registry values (stored senders, recent cover-sheet
// forms, the number history), the confirm merge of the two sender forms, the fax card
// kind, and the address history of one printer. Each list is written in one registry
// transaction, so a reader never meets half of one writer's list and a writer that
// dies leaves the list it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "win/windows.h"

namespace kelv::ui {

struct FaxSenderRecord {
    char16_t SenderName[41];
    char16_t SenderField2[41];
    char16_t SenderField3[209];
    char16_t SenderField4[31];
    char16_t SenderField5[31];
    char16_t SenderField6[129];
    uint32_t Confirmed;  // 0: the sixth field waits for the user's confirmation
};
static_assert(sizeof(FaxSenderRecord) == 968);
static_assert(offsetof(FaxSenderRecord, SenderField6) == 706 && offsetof(FaxSenderRecord, Confirmed) == 964);
inline constexpr DWORD kSenderShortBytes = 706;

inline constexpr int kMaxListNumber = 10;
inline constexpr int kMaxSenders = 12;
inline constexpr DWORD kHistoryEntryBytes = 258;

inline constexpr WCHAR kSenderSubKey[] = u"Telsend\\SenderInfo";
inline constexpr WCHAR kSenderPrefix[] = u"MRQ_FAX_SENDER";
inline constexpr WCHAR kFormSubKey[] = u"Telsend\\CoverSheetForms";
inline constexpr WCHAR kFormPrefix[] = u"MRQ_FAX_FORMPATH";
inline constexpr WCHAR kHistorySubKey[] = u"Telsend\\AddressHistory";
inline constexpr WCHAR kHistoryPrefix[] = u"ADDRESS_HISTORY";
inline constexpr WCHAR kHistorySwitch[] = u"USE_ADDRESS_HISTORY";

// "%s%d", and the history's "%s%2d".
std::u16string NumberedValueName(const WCHAR* prefix, int number);
std::u16string HistoryValueName(int number);

// A REG_SZ value ended inside `buffer_bytes` (the buffer zeroed otherwise); false for
// anything else.
[[nodiscard]] bool ReadRegistryText(HKEY key, const WCHAR* name, WCHAR* buffer, DWORD buffer_bytes);

// Values 1 ... count of the key into the caller's buffers of `buffer_bytes` each; the
// list ends at the first value that is missing, not REG_SZ or not ended inside its
// buffer. The number read; 0 when the key cannot be opened.
int ReadNumberedValues(const WCHAR* key_path, const WCHAR* prefix, WCHAR* const* buffers, DWORD buffer_bytes,
                       int count);
[[nodiscard]] BOOL WriteNumberedValues(const WCHAR* key_path, const WCHAR* prefix, const WCHAR* const* texts,
                                       int count);

// Senders: the short form under `key_path`, the full form under `key_path` + "2".
int ReadSenderRecords(const WCHAR* key_path, const WCHAR* prefix, FaxSenderRecord* records, int count);
[[nodiscard]] BOOL WriteSenderRecords(const WCHAR* key_path, const WCHAR* prefix,
                                      const FaxSenderRecord* records, int count);

int ReadAddressHistoryValues(const WCHAR* key_path, WCHAR* const* buffers, int count);
[[nodiscard]] BOOL WriteAddressHistoryValues(const WCHAR* key_path, const WCHAR* const* texts, int count,
                                             DWORD use_history);
// FALSE when the key cannot be opened; otherwise the REG_DWORD switch, 0 when it cannot
// be read as one.
[[nodiscard]] BOOL ReadUseAddressHistory(const WCHAR* key_path, DWORD* out);

// 1 on models with capability 41; else setting 4369: 0 gives 3, 1 gives 2, 2 gives 0.
// FALSE (out unchanged) for another value or a failed read.
[[nodiscard]] BOOL GetFaxCardKind(const settings::ModelCapabilities* caps, settings::DriverDevmode* devmode,
                                  settings::PrinterData* printer_data, uint16_t* out);

// The printer's per-user history key (its identifier made when it has none).
[[nodiscard]] BOOL BuildAddressHistoryKey(HANDLE printer, settings::ModelReader* reader, std::u16string* out);
// Setting 1367 from the stored switch; a missing key leaves it as it is, a value other
// than 0 or 1 counts as off.
[[nodiscard]] BOOL LoadAddressHistorySwitch(const WCHAR* key_path, settings::DriverDevmode* devmode,
                                            settings::PrinterData* printer_data);
// Up to 10 entries into `out`; -1 when the arguments are missing.
int LoadAddressHistory(const WCHAR* key_path, std::vector<std::u16string>* out);
// The history entries (the combo's fixed last entry already left out), at most 10, with
// setting 1367's switch; with the switch off no entry is kept.
[[nodiscard]] BOOL SaveAddressHistory(const WCHAR* key_path, const std::vector<std::u16string>& entries,
                                      settings::DriverDevmode* devmode, settings::PrinterData* printer_data);

}  // namespace kelv::ui
