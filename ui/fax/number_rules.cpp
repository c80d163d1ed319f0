// Number rules of the fax recipients.
#include "ui/fax/number_rules.h"

#include <cstring>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/services/module_services.h"
#include "settings/services/text_conversion.h"

namespace kelv::ui {
namespace {

// Holds fax recipients to limits that FillFaxRuleContext reads from the devmode, the printer data
// and the model file into one FaxRuleContext. Rules that depend on the printer take that context
// as a constant argument and keep no state between calls. CheckNewRecipient joins most of them: it
// tests the field lengths, walks the list for the weights and for an equal entry, and reports the
// first rule that fails. FourDigitSpeedDial is the switch shared by number checking, trimming,
// weighing, equality and the choice of list limit. Separate helpers build the attribute text, fit
// text to a column and check relay lists and box passwords.
constexpr int kModelLimitSection = 25;
// The model file holds one 16-bit value in section 25: the recipient limit.
constexpr uint16_t kModelLimitElement = 0;

// Messages of the speed-dial check, by card kind.
constexpr UINT kMsgZeroCard1 = 5101;
// Also answers a malformed number under the three-digit rules, for card kind 1 as well: "**" gives
// 5042 there.
constexpr UINT kMsgZeroCard0 = 5042;
constexpr UINT kMsgAboveCard1 = 5100;
constexpr UINT kMsgAboveCard0 = 5035;
// One message covers zero, too high and malformed for card kinds 2 and 3.
constexpr UINT kMsgFourDigits = 5194;

// The value of `count` leading characters when they are all digits.
bool LeadingNumber(const std::string& text, size_t count, unsigned long* value) {
    // A count of zero must fail: callers pass text.size(), and an empty text would otherwise pass
    // as the number 0.
    if (text.size() < count || count == 0) return false;
    // Summed in a local, so a failed call leaves the caller's *value as it was.
    unsigned long v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    *value = v;
    return true;
}

// A text that cannot be converted becomes empty, which DestinationWeight pads to "0000" and weighs
// as 1.
std::string Ansi(const char16_t* text) {
    std::string out;
    if (!settings::WideToAnsiString(text, &out)) out.clear();
    return out;
}

// "0012" and "12" both give "12", so differently padded speed-dial numbers compare equal.
std::u16string SkipZeros(const char16_t* text) {
    while (*text == u'0') ++text;
    return text;
}

// Every recipient, walking the list once from its head (the newest): index access
// would walk it again for each recipient.
template <typename F>
bool ForEachRecipient(const PtrList* list, F f) {
    const int32_t n = GetPtrListCount(list);
    // A negative count fails the walk, so callers do not take an unreadable list for an empty one.
    if (n < 0) return false;
    PtrListNode* next = nullptr;
    const void* data = PtrListFirst(list, &next);
    for (int32_t i = 0; i < n; ++i) {
        const auto* r = static_cast<const FaxRecipient*>(data);
        // A callback that returns false makes the whole walk fail, so one that only looks must
        // keep returning true.
        if (r == nullptr || !f(*r)) return false;
        // If the nodes run out before the count does, data becomes null and the next pass fails.
        data = next != nullptr ? PtrListNext(next, &next) : nullptr;
    }
    return true;
}

bool Same(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

}  // namespace

// Fills a local context and copies it to *out at the end, so a failed read leaves the caller's
// context unchanged.
BOOL FillFaxRuleContext(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                        settings::ModelReader* reader, int card_kind, FaxRuleContext* out) {
    if (devmode == nullptr || out == nullptr) return FALSE;
    FaxRuleContext c;
    c.card_kind = card_kind;
    LONG v[7] = {};
    // Results land in v by position, so this order must match the assignments below: v[3] comes
    // from 8207, the highest speed-dial number.
    const settings::DDMID ids[7] = {4142, 4112, 4113, 8207, 376, 379, 4111};
    for (int i = 0; i < 7; ++i)
        if (!settings::ReadItemNumber(ids[i], devmode, printer_data, &v[i])) return FALSE;
    c.sip_fax = v[0] == 1;
    c.mode2_allowed = v[1] != 0;
    c.setting_4113 = v[2] != 0;
    // Only the low 16 bits are kept: an item value of -1 becomes 65535, above any four-digit
    // number.
    c.speed_dial_max = static_cast<uint16_t>(v[3] & 0xFFFF);
    c.cover_sheet = v[4] != 0;
    c.per_recipient_cover = v[5] != 0;
    c.prefix.item4111 = static_cast<uint32_t>(v[6]);
    auto text = [&](settings::DDMID id, char16_t(&dst)[6]) {
        WORD type = 0;
        LONG size = 0;
        const char16_t* t = nullptr;
        if (settings::GetItemValue(id, devmode, printer_data, &type, &size, &t) != settings::kItemDone ||
            type != settings::kTypeString || t == nullptr)
            return false;
        // Stops after five characters, so the sixth place keeps the value the context was created
        // with.
        for (int i = 0; i < 5 && t[i] != 0; ++i) dst[i] = t[i];
        return true;
    };
    LONG flags[3] = {};
    if (!text(5141, c.prefix.prefixA) || !text(5143, c.prefix.prefixB) ||
        !settings::ReadItemNumber(5142, devmode, printer_data, &flags[0]) ||
        !settings::ReadItemNumber(5144, devmode, printer_data, &flags[1]) ||
        !settings::ReadItemNumber(5145, devmode, printer_data, &flags[2]))
        return FALSE;
    c.prefix.flagA = static_cast<uint16_t>(flags[0]);
    c.prefix.flagB = static_cast<uint16_t>(flags[1]);
    c.prefix.flagNoPrefix = static_cast<uint16_t>(flags[2]);
    // Without a reader the limit is 0, and CheckNewRecipient then refuses every recipient when
    // four-digit speed dial applies.
    c.model_limit = reader != nullptr
                        ? settings::GetModelSectionValue(reader, kModelLimitSection, 2, kModelLimitElement)
                        : 0;
    *out = c;
    return TRUE;
}

// Card kind 2 has four digits with or without SIP fax, the other kinds only with it.
// CheckSpeedDialNumber picks its messages by a narrower test, so the two conditions are not
// interchangeable.
bool FourDigitSpeedDial(const FaxRuleContext& c) {
    return c.card_kind == 2 || c.sip_fax;
}

// Only spaces count as blank: a tab makes the text not blank.
BOOL IsBlank(const WCHAR* text) {
    if (text == nullptr) return TRUE;
    for (; *text != 0; ++text)
        if (*text != u' ') return FALSE;
    return TRUE;
}

// Returns 0 for an accepted number, else a message id. A text of digits is compared as it is;
// otherwise trailing stars name a group, and the group's first number is compared with the highest
// one.
UINT CheckSpeedDialNumber(const FaxRuleContext& c, const char* ansi) {
    const unsigned long max = c.speed_dial_max;
    // Card kinds 0 and 1 with SIP fax are padded to four digits below but keep the three-digit
    // messages: "0" on kind 0 gives 5042.
    const bool four_digit_messages = c.card_kind == 2 || (c.card_kind == 3 && c.sip_fax);
    if (c.card_kind == 3 && !c.sip_fax) return 0;
    std::string text = ansi != nullptr ? ansi : "";
    // Padding comes before the group tests, so "5*" becomes "005*" and is read as the group
    // starting at 50.
    if (FourDigitSpeedDial(c) && text.size() < 4) text.insert(0, 4 - text.size(), '0');
    unsigned long n = 0;
    if (LeadingNumber(text, text.size(), &n)) {
        if (n == 0)
            return c.card_kind == 1 ? kMsgZeroCard1 : c.card_kind == 0 ? kMsgZeroCard0 : kMsgFourDigits;
        if (n > max)
            return c.card_kind == 1 ? kMsgAboveCard1 : c.card_kind == 0 ? kMsgAboveCard0 : kMsgFourDigits;
        return 0;
    }
    if (!four_digit_messages) {
        if (text == "***") return 0;
        unsigned long m = 0;
        if (!LeadingNumber(text, 2, &m)) return kMsgZeroCard0;
        // With a highest number of 200, "19*" starts at 190 and passes, while "21*" starts at 210
        // and does not.
        return m * 10 <= max ? 0 : kMsgAboveCard0;
    }
    unsigned long m = 0;
    // Three digits give a group of ten: with a highest number of 600, "050*" starts at 500 and
    // passes, "123*" starts at 1230 and fails.
    if (LeadingNumber(text, 3, &m)) return m * 10 <= max ? 0 : kMsgFourDigits;
    // Two digits and two stars give a group of a hundred: "05**" starts at 500, "07**" at 700.
    if (text.size() >= 4 && text[2] == '*' && text[3] == '*' && LeadingNumber(text, 2, &m))
        return m * 100 <= max ? 0 : kMsgFourDigits;
    return kMsgFourDigits;
}

BOOL TrimSpeedDialNumber(const FaxRuleContext& c, FaxRecipient* r) {
    if (r == nullptr) return FALSE;
    if (r->AddressKind != 1) return TRUE;
    const size_t keep = FourDigitSpeedDial(c) ? 4 : 3;
    const std::u16string number(r->Number);
    if (number.size() <= keep) return TRUE;
    const std::u16string tail = number.substr(number.size() - keep);
    // Clearing the array first ends the shorter number and drops its old digits; number and tail
    // are copies, so they survive this.
    std::memset(r->Number, 0, sizeof r->Number);
    std::memcpy(r->Number, tail.data(), 2 * tail.size());
    return TRUE;
}

// Sets how many destinations the recipient counts as, so that one speed-dial group can count as
// many. Address kinds other than 1 count as one.
BOOL DestinationWeight(const FaxRuleContext& c, const FaxRecipient& r, int* weight) {
    if (weight == nullptr) return FALSE;
    if (r.AddressKind != 1) {
        *weight = 1;
        return TRUE;
    }
    // Three-digit numbers are not expanded into groups; on card kinds 1 and 3 they count as
    // nothing.
    if (!FourDigitSpeedDial(c)) {
        *weight = c.card_kind == 0 ? 1 : 0;
        return TRUE;
    }
    std::string t = Ansi(r.Number);
    if (t.size() < 4) t.insert(0, 4 - t.size(), '0');
    unsigned long n = 0;
    if (LeadingNumber(t, t.size(), &n)) {
        *weight = 1;
    } else if (t.size() < 4 || t[3] != '*') {
        *weight = 0;
    } else if (t[2] == '*') {
        // "00**" counts 99, which fits the numbers 0000 to 0099 without 0000, a number
        // CheckSpeedDialNumber refuses.
        const std::string two = t.substr(0, 2);
        *weight = two == "00" ? 99 : two == "05" ? 100 : two == "20" ? 1 : 100;
    } else {
        const std::string three = t.substr(0, 3);
        *weight = three == "000" ? 9 : three == "050" ? 10 : three == "200" ? 1 : 10;
    }
    return TRUE;
}

BOOL DestinationTotal(const FaxRuleContext& c, const PtrList* list, int* total) {
    if (total == nullptr) return FALSE;
    int sum = 0;
    // Card kinds 2 and 3 add up weights. The others count address kind 0 alone, so two such
    // recipients and one of kind 2 total 2.
    const bool weighed = c.card_kind == 2 || c.card_kind == 3;
    const bool ok = ForEachRecipient(list, [&](const FaxRecipient& r) {
        if (!weighed) {
            sum += r.AddressKind == 0 ? 1 : 0;
            return true;
        }
        int w = 0;
        if (!DestinationWeight(c, r, &w)) return false;
        sum += w;
        return true;
    });
    if (!ok) return FALSE;
    *total = sum;
    return TRUE;
}

// Two speed-dial entries are compared by number, name and company alone; their other fields are
// ignored.
bool RecipientsEqual(const FaxRuleContext& c, const FaxRecipient& a, const FaxRecipient& b) {
    if (a.AddressKind == 1 && b.AddressKind == 1) {
        const bool numbers =
            FourDigitSpeedDial(c) ? SkipZeros(a.Number) == SkipZeros(b.Number) : Same(a.Number, b.Number);
        return numbers && Same(a.Name, b.Name) && Same(a.Company, b.Company);
    }
    // A speed-dial entry against another address kind also comes here and fails on AddressKind at
    // the latest.
    if (!Same(a.Number, b.Number) || !Same(a.Name, b.Name) || !Same(a.Company, b.Company) ||
        !Same(a.FCode, b.FCode) || !Same(a.FCodePassword, b.FCodePassword) ||
        a.AddressKind != b.AddressKind || a.LinePrefix != b.LinePrefix || a.CommMode != b.CommMode ||
        a.BoxKind != b.BoxKind)
        return false;
    // Box fields count only for the box kind that uses them, so a leftover relay id cannot hide a
    // duplicate.
    if (a.BoxKind == 1) return Same(a.BoxPassword, b.BoxPassword) && a.BoxNumber == b.BoxNumber;
    if (a.BoxKind == 2)
        return Same(a.RelayNumbers, b.RelayNumbers) && a.RelayId == b.RelayId && a.RelayPrint == b.RelayPrint;
    return true;
}

// Tests run in a fixed order and the first failure sets *code. FALSE with *code still 0 means a
// test could not be carried out, such as on an unreadable list.
BOOL CheckNewRecipient(const FaxRuleContext& c, const PtrList* list, const FaxRecipient& r, int* code) {
    if (code == nullptr) return FALSE;
    *code = 0;
    if (r.AddressKind != 2) {
        uint32_t length = 0;
        // Only the too-long result refuses the recipient here; another formatting failure lets the
        // checks go on.
        if (!settings::FormatFaxRecipientAttributes(1, reinterpret_cast<const uint8_t*>(&r), &c.prefix, 0,
                                                    false, false, nullptr, &length, FourDigitSpeedDial(c)) &&
            length == settings::kFaxFieldsTooLong) {
            *code = kNewRecipientFieldsTooLong;
            return FALSE;
        }
    }
    const int32_t count = GetPtrListCount(list);
    if (count < 0) return FALSE;
    // The model's limit replaces the fixed one, so it can be higher or lower.
    const uint32_t limit = FourDigitSpeedDial(c) ? c.model_limit : kRecipientLimit;
    if (static_cast<uint32_t>(count) >= limit) {
        *code = FourDigitSpeedDial(c) ? kNewRecipientModelLimit : kNewRecipientListFull;
        return FALSE;
    }
    int total = 0;
    int weight = 0;
    if (!DestinationTotal(c, list, &total) || !DestinationWeight(c, r, &weight)) return FALSE;
    if (total + weight > kDestinationTotalLimit) {
        *code = kNewRecipientWeightLimit;
        return FALSE;
    }
    bool duplicate = false;
    // The callback returns true even after a match, because false would report a failed walk
    // instead of a duplicate.
    if (!ForEachRecipient(list, [&](const FaxRecipient& listed) {
            duplicate = duplicate || RecipientsEqual(c, listed, r);
            return true;
        }))
        return FALSE;
    if (duplicate) {
        *code = kNewRecipientDuplicate;
        return FALSE;
    }
    // total does not include the new recipient, hence >= here and > in CheckFaxDestinationLimit,
    // which tests a finished list.
    if (c.card_kind == 1 && r.AddressKind != 1 && !(c.cover_sheet && !c.per_recipient_cover) &&
        total >= kCardOneDestinations) {
        *code = kNewRecipientCardOneLimit;
        return FALSE;
    }
    return TRUE;
}

BOOL CheckFaxDestinationLimit(const FaxRuleContext& c, const PtrList* list, int* code) {
    if (code == nullptr) return FALSE;
    *code = 0;
    if (c.card_kind != 1 || (c.cover_sheet && !c.per_recipient_cover)) return TRUE;
    int total = 0;
    if (!DestinationTotal(c, list, &total)) return FALSE;
    if (total > kCardOneDestinations) {
        *code = kNewRecipientCardOneLimit;
        return FALSE;
    }
    return TRUE;
}

// The order is the display order. The line prefix string must stay last, since
// FormatRecipientAttributes puts no separator after it.
std::vector<UINT> RecipientAttributeStrings(const FaxRuleContext& c, const FaxRecipient& r) {
    std::vector<UINT> ids;
    switch (r.CommMode) {
        case 0:
            ids.push_back(5065);
            break;
        case 2:
            ids.push_back(5067);
            break;
        case 1:
            ids.push_back(c.card_kind == 1 ? 5198 : 5066);
            break;
        default:
            break;
    }
    if (r.BoxKind == 1) ids.push_back(5068);
    if (r.BoxKind == 2) ids.push_back(5069);
    if (r.FCode[0] != 0) ids.push_back(5070);
    if (r.FCodePassword[0] != 0) ids.push_back(5071);
    if (r.AddressKind == 0 && r.LinePrefix <= 2) ids.push_back(5072 + r.LinePrefix);
    return ids;
}

// If a string is missing partway, the call returns FALSE and *out holds the pieces joined so far.
BOOL FormatRecipientAttributes(const FaxRuleContext& c, const FaxRecipient& r, const WCHAR* separator,
                               std::u16string* out) {
    if (out == nullptr || separator == nullptr) return FALSE;
    out->clear();
    HINSTANCE module = settings::GetResourceModule();
    if (module == nullptr) return FALSE;
    for (UINT id : RecipientAttributeStrings(c, r)) {
        WCHAR text[256] = {};
        if (LoadStringW(module, id, text, 256) <= 0) return FALSE;
        std::u16string piece = text;
        if (id == 5068) {
            // The string holds the mailbox number's place as "%d".
            const size_t at = piece.find(u"%d");
            if (at != std::u16string::npos) {
                const std::string n = std::to_string(r.BoxNumber);
                piece.replace(at, 2, std::u16string(n.begin(), n.end()));
            }
        }
        *out += piece;
        if (id < 5072 || id > 5074) *out += separator;
    }
    return TRUE;
}

// Width is counted in bytes of the ANSI code page, so a double-byte character takes two places.
// *out stays empty for null text, a width below 3 or a failed conversion.
void FitTextToWidth(const WCHAR* text, std::u16string* out, int width, bool pad) {
    out->clear();
    if (text == nullptr || width < 3) return;
    std::string a;
    if (!settings::WideToAnsiString(text, &a)) return;
    const size_t cr = a.find('\r');
    if (cr != std::string::npos) a.resize(cr);
    const UINT code_page = GetACP();
    if (a.size() > 135) {
        // Never split a double-byte character.
        size_t i = 0;
        while (i < a.size()) {
            const size_t step =
                IsDBCSLeadByteEx(code_page, static_cast<BYTE>(a[i])) && i + 1 < a.size() ? 2 : 1;
            if (i + step > 135) break;
            i += step;
        }
        a.resize(i);
    }
    const size_t w = static_cast<size_t>(width);
    if (a.size() > w) {
        size_t i = 0;
        while (i < w - 3) i += IsDBCSLeadByteEx(code_page, static_cast<BYTE>(a[i])) ? 2 : 1;
        // A double-byte character that ends at width - 2 keeps its place; two dots follow.
        a.resize(i);
        // The loop may pass w - 3 by one byte, so two or three dots follow and the result is
        // exactly w bytes: "abcdefghij" at width 8 gives "abcde...".
        a.append(w - i, '.');
    } else if (a.size() < w && pad) {
        a.append(w - a.size(), ' ');
    }
    WCHAR* wide = settings::NarrowToWideCopy(code_page, a.c_str(), nullptr);
    if (wide == nullptr) return;
    *out = wide;
    GlobalFree(wide);
}

// One pass with one character of lookahead. An entry has at most two characters: "12", "01" and
// "#1" pass, "123", "0" and "00" do not. Null is refused, an empty text passes.
UINT CheckRelayNumbers(const WCHAR* text) {
    if (text == nullptr) return kMsgRelayEntry;
    int length = 0;  // characters of the current entry
    int commas = 0;
    for (const WCHAR* p = text; *p != 0; ++p) {
        const WCHAR c = *p;
        const WCHAR next = p[1];
        if (c == u',') {
            if (length == 0) return kMsgRelayEntry;
            // Nineteen commas separate twenty entries, the number of relay columns in the
            // phone-book CSV.
            if (++commas > 19) return kMsgRelayTooMany;
            length = 0;
            continue;
        }
        if (c == u'#') {
            if (length != 0 || next == 0 || next == u'#' || next == u'*' || next == u',' || next == u'0')
                return kMsgRelayEntry;
            length = 1;
            continue;
        }
        if (c == u'0' && length == 0) {
            if (next == 0 || next == u',' || next == u'0') return kMsgRelayEntry;
            length = 1;
            continue;
        }
        // Once a star appears, only another star, a comma or the end may follow it.
        if (c == u'*' && !(next == u'*' || next == u',' || next == 0)) return kMsgRelayEntry;
        if (length >= 2) return kMsgRelayEntry;
        ++length;
    }
    return 0;
}

// Counting to five is enough to tell four characters from more. Null and empty pass; which
// characters are used is not checked.
bool CheckBoxPassword(const WCHAR* text) {
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0 && n < 5) ++n;
    return n == 0 || n == 4;
}

}  // namespace kelv::ui
