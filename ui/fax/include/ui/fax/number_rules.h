// The rules a fax recipient must meet: speed-dial syntax, destination weights and
// totals, the limits a new recipient checks, equality, the relay list and the box
// password. Plain functions over a context read once from the settings, so the page,
// the address book and the loaders share them without windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/model/model_reader.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui {

// Message ids the rules name; the page shows them.
inline constexpr UINT kMsgRelayEntry = 5012;
inline constexpr UINT kMsgRelayTooMany = 5013;

// What the rules read from the settings, once per use.
struct FaxRuleContext {
    int card_kind = 0;                   // 0-3; 0 when it cannot be told
    bool sip_fax = false;                // setting 4142
    bool mode2_allowed = false;          // setting 4112
    bool setting_4113 = false;           // setting 4113
    uint16_t speed_dial_max = 0;         // setting 8207, highest speed-dial entry of the device
    uint32_t model_limit = 0;            // recipients the model takes (section 25, element 2)
    bool cover_sheet = false;            // setting 376
    bool per_recipient_cover = false;    // setting 379
    settings::FaxLinePrefixInfo prefix;  // settings 5141-5145
};

// Reads the context's settings (card kind as given). FALSE when a setting cannot be read.
[[nodiscard]] BOOL FillFaxRuleContext(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                      settings::ModelReader* reader, int card_kind, FaxRuleContext* out);

inline constexpr int kRecipientLimit = 50;
inline constexpr int kDestinationTotalLimit = 600;
inline constexpr int kCardOneDestinations = 12;

// Result codes of `CheckNewRecipient` and `CheckFaxDestinationLimit`.
inline constexpr int kNewRecipientFieldsTooLong = 3;
inline constexpr int kNewRecipientListFull = 1;
inline constexpr int kNewRecipientDuplicate = 2;
inline constexpr int kNewRecipientCardOneLimit = 4;
inline constexpr int kNewRecipientModelLimit = 5;
inline constexpr int kNewRecipientWeightLimit = 6;

// Speed-dial entries have four digits on fax card kind 2 or with the SIP fax option.
[[nodiscard]] bool FourDigitSpeedDial(const FaxRuleContext& context);
// TRUE for an empty text or one of spaces only.
[[nodiscard]] BOOL IsBlank(const WCHAR* text);
// The message the speed-dial number (ANSI) gives; 0 when it is valid.
UINT CheckSpeedDialNumber(const FaxRuleContext& context, const char* text);
// Keeps the last four (or three) characters of a longer speed-dial number.
[[nodiscard]] BOOL TrimSpeedDialNumber(const FaxRuleContext& context, FaxRecipient* recipient);
[[nodiscard]] BOOL DestinationWeight(const FaxRuleContext& context, const FaxRecipient& recipient,
                                     int* weight);
[[nodiscard]] BOOL DestinationTotal(const FaxRuleContext& context, const PtrList* list, int* total);
// TRUE when the recipient may join the list, else FALSE with a code 1-6 (0 when the
// list cannot be read).
[[nodiscard]] BOOL CheckNewRecipient(const FaxRuleContext& context, const PtrList* list,
                                     const FaxRecipient& recipient, int* code);
// FALSE with code 4 when fax card kind 1 sends to more than 12 destinations.
[[nodiscard]] BOOL CheckFaxDestinationLimit(const FaxRuleContext& context, const PtrList* list, int* code);
[[nodiscard]] bool RecipientsEqual(const FaxRuleContext& context, const FaxRecipient& a,
                                   const FaxRecipient& b);
// The resource strings of the recipient's attributes text, in order (mode, box, F-code,
// F-code password, line prefix); the box string 5068 takes the mailbox number.
std::vector<UINT> RecipientAttributeStrings(const FaxRuleContext& context, const FaxRecipient& recipient);
// The attributes text with `separator` after each piece but the line prefix; FALSE when
// a string cannot be loaded.
[[nodiscard]] BOOL FormatRecipientAttributes(const FaxRuleContext& context, const FaxRecipient& recipient,
                                             const WCHAR* separator, std::u16string* out);
// The text (up to 135 ANSI bytes, cut at its first CR) fitted to `width` ANSI bytes:
// a longer text ends in "...", a shorter one is padded with spaces when `pad` is set.
// `out` is empty when the text cannot be converted.
void FitTextToWidth(const WCHAR* text, std::u16string* out, int width, bool pad);

// Relay destinations: comma-separated entries of one or two characters, at most 20.
// 0 accepted (also the empty list), kMsgRelayEntry or kMsgRelayTooMany.
UINT CheckRelayNumbers(const WCHAR* text);
// A mailbox password is empty or exactly four characters.
[[nodiscard]] bool CheckBoxPassword(const WCHAR* text);

}  // namespace kelv::ui
