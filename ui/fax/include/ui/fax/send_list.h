// The fax send list: one recipient (742 bytes), the in-memory list with its two
// cover-sheet texts, and the "TSND001" block the settings core stores, kelvgr reads
// and kelvda writes. The block layout itself lives in settings/jobticket/fax_lines.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "framework/ptr_list.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

static_assert(std::endian::native == std::endian::little, "the block is little-endian");

inline constexpr int kNumberUnits = 129;
inline constexpr int kNameUnits = 41;
inline constexpr int kCompanyUnits = 83;
inline constexpr int kBoxPasswordUnits = 9;
inline constexpr int kRelayNumbersUnits = 60;
inline constexpr int kFCodeUnits = 21;
inline constexpr int kCoverLineUnits = 41;
inline constexpr int kCoverNotesUnits = 671;
// The block's count is 16 bits wide.
inline constexpr int32_t kMaxBlockRecipients = 65535;

struct FaxRecipient {
    uint16_t AddressKind;  // 0 fax number, 1 speed dial, 2 IP fax
    char16_t Number[kNumberUnits];
    uint16_t LinePrefix;  // 0 none, 1 extension, 2 outside line
    char16_t Name[kNameUnits];
    char16_t Company[kCompanyUnits];
    uint16_t CommMode;
    uint16_t BoxKind;  // 0 none, 1 mailbox, 2 relay
    uint16_t BoxNumber;
    char16_t BoxPassword[kBoxPasswordUnits];
    uint16_t RelayId;
    uint16_t RelayPrint;
    char16_t RelayNumbers[kRelayNumbersUnits];
    char16_t FCode[kFCodeUnits];
    char16_t FCodePassword[kFCodeUnits];
};
static_assert(sizeof(FaxRecipient) == 742);
static_assert(offsetof(FaxRecipient, LinePrefix) == 260 && offsetof(FaxRecipient, Company) == 344);
static_assert(offsetof(FaxRecipient, BoxPassword) == 516 && offsetof(FaxRecipient, RelayNumbers) == 538);
static_assert(offsetof(FaxRecipient, FCodePassword) == 700);

struct FaxSendListRecord {
    char16_t CoverLine[kCoverLineUnits];
    char16_t CoverNotes[kCoverNotesUnits];
    PtrList* Recipients;  // FaxRecipient copies owned by the record; index 0 first added
};

// Key and subkey every recipient is pushed with.
inline constexpr uint64_t kRecipientKey = 0;
inline constexpr uint64_t kRecipientSubkey = 0xFFFF;

FaxSendListRecord* CreateFaxSendList();
BOOL FreeFaxSendList(FaxSendListRecord* record);
[[nodiscard]] BOOL CopyFaxSendList(FaxSendListRecord* dst, const FaxSendListRecord* src);
// Size of the block of `count` recipients.
inline constexpr DWORD FaxBlockBytes(uint32_t count) {
    return 1442 + 742 * count;
}
// Writes the block into `block`, a zero-filled buffer of FaxBlockBytes(count) bytes.
// FALSE for more than 65,535 recipients or a list shorter than count.
[[nodiscard]] BOOL PackFaxSendList(int32_t count, const FaxSendListRecord* record, BYTE* block);
// Adds the block's recipients to the record. FALSE unless the block holds its tag and
// the 1442 + 742 n bytes its count states. A recipient that breaks the number, relay or
// code rules is left out with a trace line; the others are added.
[[nodiscard]] BOOL UnpackFaxSendList(const BYTE* block, DWORD length, FaxSendListRecord* record);
// Puts copies of `recipients` in place of the record's list (index 0 first). The new
// list is made whole before the old one is freed: on failure the record is unchanged.
[[nodiscard]] BOOL ReplaceFaxRecipients(FaxSendListRecord* record, const FaxRecipient* recipients, size_t count);
// The record as a block, to the existing file or (no file name) to the printer's data;
// FALSE when it cannot be built or written.
[[nodiscard]] BOOL WriteFaxSendListFile(HANDLE printer, DWORD reserved, const WCHAR* file_name,
                                        const FaxSendListRecord* record);
[[nodiscard]] BOOL SaveSettingsWithFaxList(HANDLE printer, settings::ModelContext* context,
                                           const WCHAR* file_name, int target,
                                           const FaxSendListRecord* record, const BYTE* extension,
                                           const BYTE* tmb, DWORD tmb_size, const BYTE* sp, DWORD sp_size);
[[nodiscard]] BOOL LoadSettingsWithFaxList(HANDLE printer, settings::ModelContext* context,
                                           const WCHAR* file_name, int target, FaxSendListRecord* record,
                                           BYTE* extension_out, BYTE** tmb_out, DWORD* tmb_size_out,
                                           BYTE** sp_out, DWORD* sp_size_out);
// The send list of the window's current settings snapshot; null without a page record.
FaxSendListRecord* GetWindowFaxSendList(HWND window);

// A recipient from outside (a package, a file, an application) that may enter a list:
// kinds and switches in range, every text ended inside its field, the number, the relay
// list, the box password and the codes by their rules.
[[nodiscard]] bool IsAcceptableRecipient(const FaxRecipient& recipient);

}  // namespace kelv::ui
