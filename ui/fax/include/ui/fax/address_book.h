// The exchange with the outside address-book library: its 787-byte parameter block,
// the 378-byte ANSI entry, the dial-option record and the feature flags, the recipient
// list handed over and taken back, and the recent address-book files. The library's
// answer is outside input: a count beyond the array, an unended text, a mode it does
// not know or a recipient the rules refuse turns the whole answer down, and the list
// stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "ui/fax/number_rules.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr DWORD kAddressBookBlockBytes = 787;
inline constexpr DWORD kAddressBookPathBytes = 261;
inline constexpr DWORD kAddressBookFileOffset = 0;
inline constexpr DWORD kAddressBookHelpOffset = 261;
inline constexpr DWORD kAddressBookKeyOffset = 522;
inline constexpr DWORD kAddressBookLanguageOffset = 783;

#pragma pack(push, 1)
struct AddressBookEntry {
    uint16_t AddressKind;
    char Number[129];
    uint16_t LinePrefix;
    char Name[41];
    char Company[83];
    uint16_t CommMode;  // the library's numbering: 0, 2 and 1 for the list's 0, 1 and 2
    uint16_t BoxKind;
    uint16_t BoxNumber;
    char BoxPassword[9];
    uint16_t RelayId;
    uint16_t RelayPrint;
    char RelayNumbers[60];
    char FCode[21];
    char FCodePassword[21];
};
static_assert(sizeof(AddressBookEntry) == 378);
static_assert(offsetof(AddressBookEntry, CommMode) == 257 && offsetof(AddressBookEntry, BoxPassword) == 263);
static_assert(offsetof(AddressBookEntry, RelayNumbers) == 276 && offsetof(AddressBookEntry, FCodePassword) == 357);

struct DialOptionRecord {
    uint32_t LineKind;     // setting 4111
    char OutsideLine[6];   // setting 5141
    uint16_t OutsideFlag;  // setting 5142
    char Extension[6];     // setting 5143
    uint16_t ExtensionFlag;  // setting 5144
    uint16_t NoPrefixFlag;   // setting 5145
};
static_assert(sizeof(DialOptionRecord) == 22);
#pragma pack(pop)

// The library's one export.
using FaxRecipShowDialogProc = int32_t(WINAPI*)(HWND owner, BYTE* block, uint32_t flags, DialOptionRecord* dial,
                                           uint32_t limit, AddressBookEntry* entries, uint32_t* count,
                                           uint32_t reserved);
inline constexpr char kAddressBookExport[] = "FaxRecipShowDialog";

// Library results, and the result a missing export counts as.
inline constexpr int32_t kAddressBookNewList = 0;
inline constexpr int32_t kAddressBookUnchanged = -1;
inline constexpr int32_t kAddressBookNoExport = 8001;
// The warnings the page shows for library results 1 and 3 (5007 also for an answer
// the driver turns down).
inline constexpr UINT kMsgAddressBookFailed = 5007;
inline constexpr UINT kMsgAddressBookFileFailed = 5008;
// The failures that name the library: it cannot be loaded, it lacks the export, or it
// answered a result no rule knows (the library's path, then the result).
inline constexpr UINT kMsgAddressBookNotLoaded = 5009;
inline constexpr UINT kMsgAddressBookNoExport = 5010;
inline constexpr UINT kMsgAddressBookUnknownResult = 5016;

inline constexpr int kRecentBookFiles = 10;
inline constexpr WCHAR kRecentBookPrefix[] = u"ADDRESSBOOK_FILENAME";

// 0x01 mode 2 allowed, 0x02 card kind 1, 0x0C card kind 2 or SIP fax, 0x08 setting
// 4113, 0x10 card kind not 3, 0x20 SIP fax, 0x40 model capability 64.
uint32_t AddressBookFeatureFlags(const FaxRuleContext& context, bool capability64);
// 50, or the model's value under card kind 2 or the SIP fax option; FALSE when that
// value is 0.
[[nodiscard]] BOOL AddressBookLimit(const FaxRuleContext& context, uint32_t* limit);
DialOptionRecord MakeDialOptionRecord(const FaxRuleContext& context);

// The block's three paths (ANSI, each ended inside its 261 bytes) and the language.
// FALSE when a path needs more bytes than its field: a cut path would name another
// file or key.
[[nodiscard]] BOOL FillAddressBookBlock(const WCHAR* file, const WCHAR* help, const WCHAR* key,
                                        uint32_t language, BYTE* block);

// One recipient as the library's entry, its texts cut to their fields at a character's
// end and its mode mapped; FALSE for a mode other than 0, 1 or 2.
[[nodiscard]] BOOL RecipientToEntry(const FaxRecipient& recipient, AddressBookEntry* entry);
// One entry back: every text ended inside its field and fitting the recipient's, the
// mode mapped back, and the recipient acceptable to the rules. FALSE otherwise.
[[nodiscard]] BOOL EntryToRecipient(const AddressBookEntry& entry, FaxRecipient* recipient);

// Everything one call needs, prepared from the settings.
struct AddressBookCall {
    std::u16string library;  // module folder + model UI string 10 + ".dll"
    std::u16string file;     // setting 1799 without its leading ':'
    std::u16string help;
    std::u16string user_key;  // model per-user base + string 4639, made under HKCU
    uint32_t language = 0;   // string 5146
    uint32_t flags = 0;
    uint32_t limit = 0;
    DialOptionRecord dial{};
    HWND owner = nullptr;
};

// Fills `call` from the module, the model and setting 1799 (as read by the page).
// FALSE when a part cannot be had.
[[nodiscard]] BOOL PrepareAddressBook(settings::ModelReader* reader, const settings::ModelCapabilities* caps,
                                      const FaxRuleContext& context, const WCHAR* file_setting,
                                      const WCHAR* help, AddressBookCall* call);

// What one press of the address-book button came to.
struct AddressBookOutcome {
    BOOL ok = FALSE;      // FALSE: nothing happened (library missing, a failure)
    int32_t result = 0;   // the library's result (kAddressBookNoExport without the export)
    UINT message = 0;     // warning to show (5007-5010, 5016), or 0
    bool replaced = false;  // the list now holds the returned entries
};

// Hands the record's recipients to the library and takes its list back. A new list
// replaces the record's recipients whole and sets setting 380 to its count; any other
// outcome leaves the record and setting 380 as they were.
AddressBookOutcome ShowAddressBook(const AddressBookCall& call, FaxSendListRecord* record,
                                   settings::DriverDevmode* devmode, settings::PrinterData* printer_data);

// The take-back alone: `count` entries out of an array of `room`. FALSE (record
// unchanged) when the count exceeds the room or an entry is turned down.
[[nodiscard]] BOOL TakeBackAddressBook(const AddressBookEntry* entries, uint32_t count, uint32_t room,
                                       FaxSendListRecord* record);

// The recent address-book files (most recent first), ended at the first value missing,
// not REG_SZ or not ended inside 261 characters.
std::vector<std::u16string> ReadRecentBookFiles(const WCHAR* key_path);
// The combo's apply: setting 1799 first unless it is among `items`, then the items,
// at most 10 values; the numbers beyond are removed.
[[nodiscard]] BOOL SaveRecentBookFiles(const WCHAR* key_path, const WCHAR* current,
                                       const std::vector<std::u16string>& items);

}  // namespace kelv::ui
