// Fax attribute lines of the job header. Every field that reaches a line is checked:
// dial strings by their own alphabet, every field against quotes, braces and control
// characters, so that no recipient can add fields or lines of its own.
#include "settings/jobticket/fax_lines.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "settings/items/item_access.h"
#include "settings/jobticket/job_ticket_internal.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/device_class.h"
#include "settings/services/le_bytes.h"
#include "settings/services/trace_log.h"

namespace kelv::settings {
namespace {

// Turns the recipients of a fax send list block into job header lines. WriteFaxRecipientLines
// checks the requested range against item 380 and the block's own count, reads the line settings
// once, then copies out one recipient at a time, formats it and appends it to the header.
// FormatFaxRecipientAttributes does the formatting and can also run without an output buffer,
// which is how FindFaxRecipientTooLong looks for recipients that break the length limits. Block
// reads go through FaxBlockHoldsRecipients, so a count larger than the block is caught before a
// recipient is touched.
constexpr uint32_t kCapEncodedLines = 0x40000000;
// Bounds one finished line with its CR, LF and terminating zero included.
constexpr uint32_t kLineCapacity = 512;
// Covers the number, box, kind and mode fields, with a mailbox password taken at its plain length.
constexpr size_t kMainLimit = 128;
// Two 20-character values fill this exactly: each adds two braces and a field digit, so 23 + 23 =
// 46.
constexpr size_t kExtraLimit = 46;
// The digits must stay below this: 20 relay numbers of four digits (80) pass, 21 (84) do not.
constexpr size_t kRelayLimit = 81;

// Positions count 16-bit units, not bytes: unit 257 is read from byte 514 on.
uint16_t Unit(const uint8_t* r, int unit) {
    return detail::get_le16(r + 2 * unit);
}

// A text that fills its field has no terminating zero, so the unit count has to end the loop as
// well.
std::u16string Field(const uint8_t* r, int unit, int units) {
    std::u16string s;
    for (int i = 0; i < units; ++i) {
        const char16_t c = Unit(r, unit + i);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

bool Ansi(const std::u16string& s, std::string* out) {
    return WideToAnsiString(s.c_str(), out);
}

std::u16string Text6(const char16_t (&t)[6]) {
    std::u16string s;
    for (char16_t c : t) {
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// "1,12" gives "00010012"; false for a number of another length.
bool NormaliseRelayNumbers(const std::string& text, std::string* out) {
    out->clear();
    if (text.empty()) return true;
    size_t start = 0;
    // The <= gives a trailing comma one more round: for "1," start becomes 2, equal to the size,
    // and the empty number found there is refused.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string number = text.substr(start, comma - start);
        if (number.empty() || number.size() > 2) return false;
        for (char c : number)
            if (c < '0' || c > '9') return false;
        // Zeros go in front before the number is added, so "33" becomes "0033".
        out->append(4 - number.size(), '0');
        *out += number;
        start = comma + 1;
    }
    return out->size() < kRelayLimit;
}

}  // namespace

// An empty text passes, which lets a blank recipient and a missing line prefix through; a null
// pointer does not.
bool IsDialString(const char* text) {
    if (text == nullptr) return false;
    for (const char* p = text; *p != 0; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',' || c == '-' || c == 'p' || c == ' '))
            return false;
    }
    return true;
}

// The count is stored before the length is compared, so a caller still gets it when the block
// turns out too short. Only a block without a full header leaves it untouched.
bool FaxBlockHoldsRecipients(const uint8_t* block, uint32_t length, uint16_t* count) {
    if (block == nullptr || length < kFaxBlockHeaderBytes) return false;
    const uint16_t n = detail::get_le16(block + kFaxCountOffset);
    if (count != nullptr) *count = n;
    return uint64_t{length} >= uint64_t{kFaxBlockHeaderBytes} + uint64_t{kFaxRecipientBytes} * n;
}

BOOL CopyFaxBlockHeader(const uint8_t* block, uint32_t length, uint8_t* destination) {
    if (block == nullptr || destination == nullptr || length < kFaxBlockHeaderBytes) return FALSE;
    std::memcpy(destination, block, kFaxBlockHeaderBytes);
    return TRUE;
}

BOOL CopyFaxBlockRecipient(const uint8_t* block, uint32_t length, uint16_t n, uint8_t* destination) {
    uint16_t count = 0;
    // The whole list must fit, not just recipient n: a block cut short in its last recipient gives
    // up none of them.
    if (destination == nullptr || !FaxBlockHoldsRecipients(block, length, &count) || n >= count) return FALSE;
    std::memcpy(destination, block + kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * n,
                kFaxRecipientBytes);
    return TRUE;
}

// Builds the text after the key first, keeping two running lengths beside it, and adds key, PJL
// wrapping and line end last. The lengths are kept apart from the text because a scrambled
// password is longer or shorter than what the limits count. A refusal on the way leaves the out
// length at 0; only the limit check sets kFaxFieldsTooLong.
BOOL FormatFaxRecipientAttributes(int line_type, const uint8_t* r, const FaxLinePrefixInfo* prefix,
                                  uint32_t capacity, bool pjl, bool passwords_encoded, char* output,
                                  uint32_t* out_length, bool four_digits) {
    if (r == nullptr || prefix == nullptr || out_length == nullptr) return FALSE;
    *out_length = 0;
    // Line types 2 and 5 carry scrambled passwords; the others carry them as given.
    const bool encode = line_type == 2 || line_type == 5;
    const uint16_t kind = Unit(r, kRcpAddressKind);
    std::string number;
    if (!Ansi(Field(r, kRcpNumber, kRcpNumberUnits), &number)) return FALSE;
    if (!jobticket::IsSafeJobValue(number, u"a fax number", true) ||
        (kind != 2 && !IsDialString(number.c_str()))) {
        TracePrint(u"fax line: recipient number refused");
        return FALSE;
    }
    std::string text;
    size_t main_length = 0;
    size_t extra_length = 0;
    // The password as it goes into the line, and its plain length.
    auto password = [&](const std::u16string& stored, std::string* written, size_t* plain) -> bool {
        std::string as_given;
        if (!Ansi(stored, &as_given)) return false;
        if (!jobticket::IsSafeJobValue(as_given, u"a fax password", true)) return false;
        *written = as_given;
        *plain = as_given.size();
        // From here on only a non-empty password of an encoding line type is left; an empty one
        // stays empty instead of being scrambled.
        if (stored.empty() || !encode) return true;
        WCHAR* other = nullptr;
        if (passwords_encoded) {
            // Given encoded: counted by its decoded length.
            if (!ScramblePasscode(2, stored.c_str(), &other) || other == nullptr) return false;
            std::string decoded;
            const bool ok = WideToAnsiString(other, &decoded);
            *plain = decoded.size();
            GlobalFree(other);
            return ok;
        }
        // Only the written form changes here; the plain length keeps the size of the password as
        // given.
        if (!ScramblePasscode(kScrambleMode, stored.c_str(), &other) || other == nullptr) return false;
        const bool ok = WideToAnsiString(other, written);
        GlobalFree(other);
        return ok;
    };
    // Kind 1 is written as a quoted number alone, without prefix, box, kind or mode fields. The
    // quotes count towards the main length: '0012' is 6.
    if (kind == 1) {
        std::string digits = number;
        // Written with explicit zeros in front, never with spaces.
        if (four_digits && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
        text = "'" + digits + "'";
        main_length = text.size();
    } else {
        std::u16string prefix_text;
        uint16_t flag = 0;
        int number_kind = 3;
        if (kind != 2) {
            const uint16_t sel = Unit(r, kRcpLinePrefix);
            if (sel == 2) {
                prefix_text = Text6(prefix->prefixA);
                flag = prefix->flagA;
            } else if (sel == 1) {
                prefix_text = Text6(prefix->prefixB);
                flag = prefix->flagB;
            } else {
                flag = prefix->flagNoPrefix;
            }
            // The flag belongs to whichever prefix was chosen, so choosing another prefix can also
            // change the {2x} field.
            number_kind = flag != 0 ? 1 : 2;
        }
        std::string prefix_ansi;
        if (!Ansi(prefix_text, &prefix_ansi) || !IsDialString(prefix_ansi.c_str())) return FALSE;
        text = prefix_ansi + number;
        main_length = text.size();
        const uint16_t box = Unit(r, kRcpBoxKind);
        char field[64];
        if (box == 2) {
            std::string relay;
            if (!Ansi(Field(r, kRcpRelayNumbers, 60), &relay)) return FALSE;
            std::string normal;
            if (!NormaliseRelayNumbers(relay, &normal)) return FALSE;
            // The widths are minimums. Relay id 5 with printing on gives "100051", and the padded
            // relay numbers follow directly.
            std::snprintf(field, sizeof field, "%d%04d%d", 1, static_cast<int>(Unit(r, kRcpRelayId)),
                          Unit(r, kRcpRelayPrint) == 1 ? 1 : 0);
            const std::string f = "{" + std::string(field) + normal + "}";
            text += f;
            main_length += f.size();
        } else if (box == 1) {
            std::snprintf(field, sizeof field, "%d%04d", 4, static_cast<int>(Unit(r, kRcpMailboxId)));
            std::string written;
            size_t plain = 0;
            if (!password(Field(r, kRcpMailboxPassword, 9), &written, &plain)) return FALSE;
            text += "{" + std::string(field) + written + "}";
            // The braces are the 2: mailbox 12 with password "1234" adds 2 + 5 + 4 = 11, however
            // long its scrambled form is.
            main_length += 2 + std::strlen(field) + plain;
        }
        // Gives {21} for a set prefix flag, {20} for a clear one and {22} for an address of kind
        // 2.
        const int mapped_kind = number_kind == 1 ? 1 : number_kind == 2 ? 0 : 2;
        std::snprintf(field, sizeof field, "{%d%d}", 2, mapped_kind);
        text += field;
        main_length += std::strlen(field);
        const uint16_t mode = Unit(r, kRcpMode);
        // Modes 0, 1 and 2 are written doubled, as {30}, {32} and {34}; a larger one fails the
        // recipient.
        if (mode > 2) return FALSE;
        std::snprintf(field, sizeof field, "{%d%d}", 3, mode * 2);
        text += field;
        main_length += std::strlen(field);
        std::string fcode;
        if (!Ansi(Field(r, kRcpFCode, 21), &fcode) || !jobticket::IsSafeJobValue(fcode, u"an F-code", true))
            return FALSE;
        if (!fcode.empty()) {
            const std::string f = "{5" + fcode + "}";
            text += f;
            extra_length += f.size();
        }
        const std::u16string fpw = Field(r, kRcpFCodePassword, 21);
        if (!fpw.empty()) {
            std::string written;
            size_t plain = 0;
            if (!password(fpw, &written, &plain)) return FALSE;
            text += "{6" + written + "}";
            extra_length += plain + 3;
        }
        // The cap only lifts the main limit; the F-code fields of such a recipient can still be
        // too long.
        if (kind == 2) main_length = std::min(main_length, kMainLimit);  // not checked for IP-fax
    }
    if (main_length > kMainLimit || extra_length > kExtraLimit) {
        *out_length = kFaxFieldsTooLong;
        return FALSE;
    }
    // A measuring call ends here, after the field checks and limits, so the capacity plays no part
    // in it.
    if (output == nullptr) {
        *out_length = static_cast<uint32_t>(main_length);
        return TRUE;
    }
    const char* key = line_type == 1   ? "@FANU="
                      : line_type == 2 ? "@FAEN="
                      : line_type == 5 ? "@SFEN="
                                       : "@SFNU=";
    std::string line;
    if (pjl) line = "@PJL SET JOBATTR=\"";
    line += key + text;
    if (pjl) line += '"';
    line += "\r\n";
    // The extra 1 is the terminating zero, which is copied but not counted in the out length.
    if (line.size() + 1 > capacity) return FALSE;
    std::memcpy(output, line.c_str(), line.size() + 1);
    *out_length = static_cast<uint32_t>(line.size());
    return TRUE;
}

void ReadFaxLineSettings(DriverDevmode* devmode, PrinterData* printer_data, FaxLinePrefixInfo* prefix,
                         bool* four_digits) {
    *prefix = FaxLinePrefixInfo{};
    auto read = [&](DDMID item, uint64_t* slot, WORD* type) {
        LONG size = 0;
        return GetItemValue(item, devmode, printer_data, type, &size, slot) == kItemDone;
    };
    // A failed read and an item that holds a string or font both count as 0.
    auto number = [&](DDMID item) -> uint64_t {
        uint64_t slot = 0;
        WORD type = 0;
        return read(item, &slot, &type) && type != kTypeString && type != kTypeLogFont ? slot : 0;
    };
    auto text = [&](DDMID item, char16_t (&into)[6]) {
        uint64_t slot = 0;
        WORD type = 0;
        if (!read(item, &slot, &type) || type != kTypeString) return;
        const char16_t* chars = nullptr;
        // For a string item the slot holds a pointer to the characters, not the characters
        // themselves.
        std::memcpy(&chars, &slot, sizeof chars);
        // Stopping at five characters keeps the sixth element zero as the terminator; longer
        // prefixes are cut.
        for (int i = 0; chars != nullptr && i < 5 && chars[i] != 0; ++i) into[i] = chars[i];
    };
    prefix->item4111 = static_cast<uint32_t>(number(4111));
    text(5141, prefix->prefixA);
    prefix->flagA = static_cast<uint16_t>(number(5142));
    text(5143, prefix->prefixB);
    prefix->flagB = static_cast<uint16_t>(number(5144));
    prefix->flagNoPrefix = static_cast<uint16_t>(number(5145));
    *four_digits = number(4369) == 1;
}

// Measures with line type 1, which gives the same verdict as the encoded types because the limits
// count plain passwords. Recipients refused for another reason are passed over, so -1 does not
// mean that every line can be written.
int FindFaxRecipientTooLong(const uint8_t* block, uint32_t length, DriverDevmode* devmode,
                            PrinterData* printer_data) {
    FaxLinePrefixInfo prefix;
    bool four = false;
    ReadFaxLineSettings(devmode, printer_data, &prefix, &four);
    uint16_t count = 0;
    if (!FaxBlockHoldsRecipients(block, length, &count)) return -1;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t recipient[kFaxRecipientBytes];
        uint32_t main_length = 0;
        if (CopyFaxBlockRecipient(block, length, i, recipient) &&
            !FormatFaxRecipientAttributes(1, recipient, &prefix, kLineCapacity, false, false, nullptr, &main_length,
                                          four) &&
            main_length == kFaxFieldsTooLong)
            return i;
    }
    return -1;
}

namespace jobticket {

// Returns the bytes appended, 0 when there is nothing to write, or a negative error. Lines already
// appended are not taken back when a later recipient fails.
int WriteFaxRecipientLines(HeaderState& s, BoundedOutput& out) {
    const FaxRecipientRange* range = s.context->faxRange;
    const int64_t count = ItemNumber(s, 380, -1);
    // The range is inclusive and zero-based: with 2 recipients, last may be 1 at most.
    if (count < 0 || range->first > range->last || range->last >= count) return kJtLookupFailed;
    FaxLinePrefixInfo prefix;
    bool four = false;
    ReadFaxLineSettings(s.context->devmode, s.context->printerData, &prefix, &four);
    const bool ip_switch = ItemNumber(s, 4142, 0) == 1;
    if (range->block == nullptr) return 0;
    uint8_t header[kFaxBlockHeaderBytes];
    if (!CopyFaxBlockHeader(range->block, range->blockLength, header)) return kJtLookupFailed;
    uint16_t block_count = 0;
    // The header length was checked just above, so block_count is set even when this fails.
    if (!FaxBlockHoldsRecipients(range->block, range->blockLength, &block_count)) {
        TracePrint(u"fax lines: the send list is shorter than its recipient count");
        return block_count != count ? 0 : kJtLookupFailed;
    }
    // A list that disagrees with item 380 is left out without an error. Past this point every
    // index is below a 16-bit count, so the cast in the loop loses nothing.
    if (block_count != count) return 0;
    const bool encoded = HasCap(s, kCapEncodedLines);
    size_t total = 0;
    for (uint32_t i = range->first; i <= range->last; ++i) {
        uint8_t recipient[kFaxRecipientBytes];
        if (!CopyFaxBlockRecipient(range->block, range->blockLength, static_cast<uint16_t>(i), recipient))
            return kJtLookupFailed;
        const bool ip = ip_switch && Unit(recipient, kRcpAddressKind) == 2;
        // Without the item 4142 switch an address of kind 2 gets the same line type as an ordinary
        // number.
        const int type = encoded ? (ip ? 5 : 2) : (ip ? 4 : 1);
        char line[kLineCapacity];
        uint32_t length = 0;
        if (!FormatFaxRecipientAttributes(type, recipient, &prefix, kLineCapacity, s.pjl, false, line,
                                          &length, four))
            return kJtLookupFailed;
        const int n = out.Append(line, length);
        if (n < 0) return n;
        total += length;
    }
    return static_cast<int>(total);
}

}  // namespace jobticket
}  // namespace kelv::settings
