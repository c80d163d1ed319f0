// What the fax page's files share: the page fields kept in the sheet, the settings
// the page reads and writes, the entry area's conversions and the list view.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "ui/fax/number_rules.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui::faxpage {

// The page fields in the space the sheet keeps for the fax pages.
inline FaxRecipient*& InitialEntry(SheetState* s) {
    return reinterpret_cast<FaxRecipient*&>(s->fax_pointer);
}
inline uint16_t& SenderPromptState(SheetState* s) { return s->fax_words[0]; }
inline uint16_t& SenderFieldMask(SheetState* s) { return s->fax_words[1]; }
inline uint16_t& DroppedFlags(SheetState* s) { return s->fax_flags; }
inline int32_t& FirstFill(SheetState* s) { return s->fax_values[0]; }
inline int32_t& EntryAppliedOrFresh(SheetState* s) { return s->fax_values[1]; }
inline int32_t& SubDialogOpen(SheetState* s) { return s->fax_flag; }
inline void*& ToolProcess(SheetState* s) { return s->fax_last_pointer; }
inline int32_t& ToolCancelled(SheetState* s) { return s->fax_last_value; }

inline constexpr uint16_t kDroppedFax = 1;
inline constexpr uint16_t kDroppedIp = 2;
inline constexpr uint16_t kDroppedAll = 4;

inline constexpr int kCaption = 265;
inline constexpr int32_t kSheetKindFaxSend = 4;

// Settings of the message's window.
bool ReadNumber(const MessageRecord* record, uint16_t id, LONG* value);
LONG NumberOr(const MessageRecord* record, uint16_t id, LONG fallback);
bool WriteNumber(const MessageRecord* record, uint16_t id, LONG value);
bool ReadText(const MessageRecord* record, uint16_t id, std::u16string* out);
// Cut at a character's end to fit `bytes` with its terminator.
bool WriteText(const MessageRecord* record, uint16_t id, const std::u16string& text, LONG bytes);

// The fax card kind (0 when it cannot be read) and the rules' context.
int CardKind(const MessageRecord* record);
bool SipFax(const MessageRecord* record);
bool RuleContext(const MessageRecord* record, FaxRuleContext* out);
// Card kind 3 without the SIP fax option: nobody can be added.
bool NoFaxPossible(const MessageRecord* record);
// Setting 1881 from the card kind: 1 with the SIP fax option, else 2, 3, 1, 0.
void SetStoredCardKind(const MessageRecord* record, int card_kind);
// Setting 1881 decoded: 0 -> 3, 1 -> 4 (four-digit speed dial), 2 -> 0, 3 -> 1.
int StoredCardKind(const MessageRecord* record);

int Box(HWND owner, int text_id, UINT type);
std::u16string ControlText(HWND dialog, int id);
SheetState* Sheet(const MessageRecord* record);
FaxSendListRecord* List(const MessageRecord* record);

// The entry area (settings 1794-1818 and a recipient).
bool ReadEntryRecipient(const MessageRecord* record, FaxRecipient* out);
bool WriteEntryRecipient(const MessageRecord* record, const FaxRecipient& recipient);
// The recipient into the entry area's controls and settings; `refresh` redisplays the
// entry's settings.
void ShowEntryRecipient(MessageRecord* record, const FaxRecipient& recipient, bool refresh);
// The entry as a recipient; false when its number is empty.
bool CurrentEntryRecipient(const MessageRecord* record, FaxRecipient* out);
// The number control in use: 4045 with the address history, else 4018.
int NumberControl(const MessageRecord* record);
// Add (4003) enabled unless nobody can be added or the number is blank.
void UpdateAddButton(const MessageRecord* record);
// The entry attributes text (4020).
void ShowEntryAttributes(const MessageRecord* record);
// The rules of the number field for the entry's address kind and card kind.
struct NumberRules {
    int length = 128;
    const UINT* single = nullptr;
    const UINT* dbcs = nullptr;
    const UINT* forbidden = nullptr;
    int message = 0;
};
NumberRules NumberFieldRules(const MessageRecord* record);

// The font of the list view and of the multi-line fields (company, sender address),
// made once per sheet window from the dialog font; null when it cannot be made.
HFONT FaxFieldFont(HWND window);
// Frees the font kept by `window` itself.
void FreeFaxFieldFont(HWND window);
// The page's list view and company field take the font.
void ApplyFaxFieldFonts(HWND page);

// The list view.
bool SetupRecipientListView(const MessageRecord* record);
void SaveColumnWidths(const MessageRecord* record);
void ResetColumnWidths(const MessageRecord* record);
bool InsertRecipientRow(const MessageRecord* record, bool at_top, int row, const FaxRecipient& recipient);
bool AddRecipient(const MessageRecord* record, const FaxRecipient& recipient);
bool DeleteSelectedRows(const MessageRecord* record);
bool ClearRecipients(const MessageRecord* record);
bool RefillRecipientList(const MessageRecord* record);
void ShowRecipientDetails(const MessageRecord* record, const WCHAR* separator);
void UpdateListButtons(const MessageRecord* record);
int SelectedCount(const MessageRecord* record);
void PushNumberHistory(const MessageRecord* record, const std::u16string& number);
// The number text of a row.
std::u16string RowNumberText(const MessageRecord* record, const FaxRuleContext& context, const FaxRecipient& r);

// Handlers of the list view and of the entry area's controls.
int32_t RecipientListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
int32_t NumberFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t AddressKindHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t TextFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);
int32_t EntryAttributesHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data);
int32_t TimeFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);
int32_t TimeSpinHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data);
int32_t SwitchHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                      const ControlDescriptor* descriptor, const void* kind_data);
int32_t BookFileHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data);
int32_t BrowseHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                      const ControlDescriptor* descriptor, const void* kind_data);
int32_t AddressBookHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t RegisterHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data);
// A path the user names: at most 260 characters, no control character, no device or
// pipe name. Such a path is refused whole, never cut.
bool IsAcceptableUserPath(const std::u16string& path);
int32_t ChoiceComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);

// A text field's rules (the kind data of `TextFieldHandler`).
struct TextField {
    uint16_t setting;
    LONG bytes;  // the setting's room
    int max_chars;
    const UINT* single;
    const UINT* dbcs;
    const UINT* forbidden;
    int message;
    int lines;  // 0: one line; else the wrapped lines of 40 bytes it holds, wrapping at any character
};
// A combo of fixed choices (the kind data of `ChoiceComboHandler`): option n is value n.
struct ChoiceCombo {
    uint16_t setting;
    const int* texts;  // string ids, 0-ended
};
// The number of a time field and its spin.
struct TimeField {
    uint16_t setting;
    int edit;
    LONG low, high;
};
// A check box of an on/off setting.
struct Switch {
    uint16_t setting;
};

// A commit in progress (its box open): a field's loss of focus to that box is no new
// commit, so a refused text is reported once.
class CheckScope {
  public:
    CheckScope();
    ~CheckScope();
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;

  private:
    bool outer_;
};
bool CheckInProgress();

// Shared text rules.
extern const UINT kTextSingle[];
extern const UINT kTextDbcs[];
extern const UINT kTextForbidden[];

}  // namespace kelv::ui::faxpage
