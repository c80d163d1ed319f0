// The fax cover sheet's field table from its built-in templates.
#include "settings/faxcover/cover_sheet.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/services/module_services.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {

namespace {

using Row = CoverSheetTemplateRow;
// The walk in BuildCoverSheetFieldTable knows no array length and stops only at this kind, so
// every template must end with this row.
constexpr Row kEnd = {kCoverEnd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Templates: kind, string id, font, right, baseline, size, x, y, width, lines, spacing.
constexpr Row kA0[] = {
    {1, 1774, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1397, 518, 0, 1, 0}, kEnd};
// Differs from kA0 in the string and in the second row's right edge, 1715 instead of 1397. This
// group has no wide form, so kTemplates lists each of its arrays twice.
constexpr Row kA1[] = {
    {1, 1775, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1715, 518, 0, 1, 0}, kEnd};

// Positions are in tenths of a millimetre and sizes in tenths of a point: x 1750 is 175 mm and
// size 110 is 11 pt. In a right-aligned row x is the right edge. A row with several lines needs
// free space below it: two lines from y 762 with spacing 40 stand at 762 and 802, above the next
// row at 870.
constexpr Row kB0[] = {{1, 1776, 1, 0, 0, 110, 350, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                       {3, 0, 1, 1, 0, 120, 1750, 676, 0, 1, 0},   {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
                       {5, 0, 1, 1, 0, 90, 1750, 762, 0, 1, 0},    {7, 1778, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                       {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},  kEnd};
// The wide form moves both left columns out by 150 (350 to 200, 680 to 530) and the right edge
// from 1750 to 1900, while y stays. A vertical change has to be made in both forms to keep them
// alike. The last row is also wider, 128 instead of 100, which matters to the cut in ShrunkSize.
constexpr Row kB0W[] = {{1, 1776, 1, 0, 0, 110, 200, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 530, 669, 40, 1, 0},
                        {3, 0, 1, 1, 0, 120, 1900, 676, 0, 1, 0},   {4, 0, 1, 0, 0, 90, 530, 762, 40, 2, 40},
                        {5, 0, 1, 1, 0, 90, 1900, 762, 0, 1, 0},    {7, 1778, 1, 0, 0, 90, 200, 870, 0, 1, 0},
                        {8, 0, 1, 0, 0, 120, 530, 864, 128, 1, 0},  kEnd};
// This layout has its own strings and leaves out the two right-aligned rows of kB0; the other rows
// keep their places.
constexpr Row kB1[] = {{1, 1777, 1, 0, 0, 110, 350, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
                       {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},   {7, 1779, 1, 0, 0, 90, 350, 870, 0, 1, 0},
                       {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},  kEnd};
constexpr Row kB1W[] = {{1, 1777, 1, 0, 0, 110, 200, 680, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 530, 669, 40, 1, 0},
                        {4, 0, 1, 0, 0, 90, 530, 762, 40, 2, 40},   {7, 1779, 1, 0, 0, 90, 200, 870, 0, 1, 0},
                        {8, 0, 1, 0, 0, 120, 530, 864, 128, 1, 0},  kEnd};

// The five-line row runs from 1101 in steps of 40 to 1261, which keeps it clear of the row at
// 1335.
constexpr Row kC0[] = {
    {1, 1780, 1, 0, 0, 110, 350, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
    {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},   {1, 1782, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
    {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},   {1, 1784, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
    {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},   kEnd};
// Besides the wider margins this form has one more caption and value, at 1501 and 1495, which the
// narrow form does not offer.
constexpr Row kC0W[] = {
    {1, 1780, 1, 0, 0, 110, 200, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 530, 1010, 40, 1, 0},
    {4, 0, 1, 0, 0, 90, 530, 1101, 40, 5, 40},   {1, 1782, 1, 0, 0, 90, 200, 1335, 0, 1, 0},
    {6, 0, 1, 0, 0, 140, 530, 1323, 30, 1, 0},   {1, 1784, 1, 0, 0, 90, 200, 1418, 0, 1, 0},
    {8, 0, 1, 0, 0, 140, 530, 1406, 30, 1, 0},   {1, 1816, 1, 0, 0, 90, 200, 1501, 0, 1, 0},
    {9, 0, 1, 0, 0, 120, 530, 1495, 128, 1, 0},  kEnd};
// Same geometry as kC0; only the string ids differ, each one higher.
constexpr Row kC1[] = {
    {1, 1781, 1, 0, 0, 110, 350, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
    {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},   {1, 1783, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
    {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},   {1, 1785, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
    {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},   kEnd};
constexpr Row kC1W[] = {
    {1, 1781, 1, 0, 0, 110, 200, 1021, 0, 1, 0}, {2, 0, 1, 0, 0, 145, 530, 1010, 40, 1, 0},
    {4, 0, 1, 0, 0, 90, 530, 1101, 40, 5, 40},   {1, 1783, 1, 0, 0, 90, 200, 1335, 0, 1, 0},
    {6, 0, 1, 0, 0, 140, 530, 1323, 30, 1, 0},   {1, 1785, 1, 0, 0, 90, 200, 1418, 0, 1, 0},
    {8, 0, 1, 0, 0, 140, 530, 1406, 30, 1, 0},   {1, 1817, 1, 0, 0, 90, 200, 1501, 0, 1, 0},
    {9, 0, 1, 0, 0, 120, 530, 1495, 128, 1, 0},  kEnd};

// Sixteen lines with spacing 49 put the last one at 1744 + 15 * 49 = 2479. More lines or a larger
// spacing push the text further down the page.
constexpr Row kD0[] = {{1, 1786, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                       {10, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                       {1, 1788, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                       {11, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
                       kEnd};
constexpr Row kD0W[] = {{1, 1786, 1, 0, 0, 100, 200, 1650, 0, 1, 0},
                        {10, 0, 1, 0, 0, 130, 530, 1640, 40, 1, 0},
                        {1, 1788, 1, 0, 0, 90, 200, 1744, 0, 1, 0},
                        {11, 0, 1, 0, 0, 110, 530, 1744, 40, 16, 49},
                        kEnd};
constexpr Row kD1[] = {{1, 1787, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
                       {10, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
                       {1, 1789, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
                       {11, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
                       kEnd};
constexpr Row kD1W[] = {{1, 1787, 1, 0, 0, 100, 200, 1650, 0, 1, 0},
                        {10, 0, 1, 0, 0, 130, 530, 1640, 40, 1, 0},
                        {1, 1789, 1, 0, 0, 90, 200, 1744, 0, 1, 0},
                        {11, 0, 1, 0, 0, 110, 530, 1744, 40, 16, 49},
                        kEnd};

// [group][layout][wide]
constexpr const Row* kTemplates[4][2][2] = {
    {{kA0, kA0}, {kA1, kA1}},
    {{kB0, kB0W}, {kB1, kB1W}},
    {{kC0, kC0W}, {kC1, kC1W}},
    {{kD0, kD0W}, {kD1, kD1W}},
};

// Longer resource strings are cut to this many characters, as the buffer in ResourceText is sized
// by it.
constexpr int kResourceChars = 50;
// The NUL is written behind up to 128 units, so the text of an entry must have room for 129.
constexpr size_t kEntryChars = 128;
// An inch is 25.4 mm or 72 points, so one point is about 0.353 mm.
constexpr double kPointToMm = 25.4 / 72;

// A text from a fixed-width field: up to its first NUL, never past the field.
std::u16string Bounded(const char16_t* field, size_t units) {
    // A field filled to its end without a NUL is valid and yields all its units.
    size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return std::u16string(field, n);
}

// `unit` and `units` count 16-bit units, hence the doubling. The bytes are copied out first
// because a BYTE pointer promises no alignment for char16_t. No length comes with the recipient
// block, so it must reach at least to `unit + units`.
std::u16string RecipientText(const BYTE* recipient, int unit, size_t units) {
    std::vector<char16_t> field(units);
    std::memcpy(field.data(), recipient + unit * 2, units * 2);
    return Bounded(field.data(), units);
}

// The position is again in 16-bit units, and the low byte comes first.
uint16_t RecipientWord(const BYTE* recipient, int unit) {
    return static_cast<uint16_t>(recipient[unit * 2] | (recipient[unit * 2 + 1] << 8));
}

// A missing module and a missing string both give an empty text, and BuildCoverSheetFieldTable
// then leaves the row out without failing.
std::u16string ResourceText(UINT id) {
    HINSTANCE module = GetResourceModule();
    WCHAR buffer[kResourceChars + 1] = {};
    if (module == nullptr) return {};
    const int n = LoadStringW(module, id, buffer, kResourceChars + 1);
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n)) : std::u16string();
}

// An empty text succeeds without a conversion, which lets SplitLines keep blank lines.
bool FromAnsi(const std::string& text, std::u16string* out) {
    out->clear();
    if (text.empty()) return true;
    // One unit per byte is enough, since a double-byte character shrinks to a single unit; the
    // extra one is for the terminator.
    std::vector<WCHAR> buffer(text.size() + 1);
    const int n = NarrowToWideBuffer(0, buffer.data(), text.c_str(), static_cast<int>(buffer.size()));
    if (n < 0) return false;
    out->assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

// Splits the ANSI form into lines: CR LF ends one, so does the width in bytes (a
// double-byte character is never split); at most `most` lines.
bool SplitLines(const std::u16string& text, uint16_t width, uint16_t most,
                std::vector<std::u16string>* lines) {
    // The width is counted in ANSI bytes, so a double-byte character takes two places: a width of
    // 40 holds 40 single-byte or 20 double-byte characters.
    std::string ansi;
    if (!WideToAnsiString(text.c_str(), &ansi)) return false;
    // Lead bytes can only be told apart in the code page the text was converted to, so the two
    // must agree.
    const UINT code_page = ResolveCodePage(0);
    std::vector<std::string> pieces;
    std::string line;
    size_t i = 0;
    // Text beyond the last permitted line is dropped, with no mark that something is missing.
    while (i < ansi.size() && pieces.size() < most) {
        // This test comes before the width test, so a line of exactly 40 bytes followed by CR LF
        // gives one line and no blank one after it. Two line ends in a row do give a blank line. A
        // lone CR or LF is kept as an ordinary character.
        if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') {
            pieces.push_back(line);
            line.clear();
            i += 2;
            continue;
        }
        // A lead byte that is the last byte of the text counts as a single byte, so the index does
        // not run past the end.
        const size_t n =
            IsDBCSLeadByteEx(code_page, static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
        // `i` is not advanced here: the character that did not fit is looked at again with an
        // empty line. With width 40 and 39 bytes collected, a double-byte character would make 41,
        // so it starts the next line. An empty line takes its first character even if that is too
        // wide; without this the loop would only add blank lines. Width 0 turns wrapping off.
        if (width != 0 && line.size() + n > width && !line.empty()) {
            pieces.push_back(line);
            line.clear();
            continue;
        }
        line.append(ansi, i, n);
        i += n;
    }
    // Saves a last line that has no CR LF behind it. A text ending in CR LF leaves `line` empty
    // here and gets no extra blank line.
    if (!line.empty() && pieces.size() < most) pieces.push_back(line);
    lines->clear();
    for (const std::string& piece : pieces) {
        std::u16string wide;
        if (!FromAnsi(piece, &wide)) return false;
        lines->push_back(wide);
    }
    return true;
}

// Holds borrowed pointers for the length of one BuildCoverSheetFieldTable call. `recipient` and
// `settings` have been checked for null by then, while `prefix` may be null.
struct Inputs {
    const BYTE* recipient;
    const CoverSheetSettings* settings;
    const FaxLinePrefixInfo* prefix;
};

// Values other than 1 to 3 give an empty text, so the row is not placed. The ids are passed one by
// one because they are not consecutive for all callers: 1770, 1771, 1769 for the recipient.
std::u16string HonorificText(uint16_t value, UINT one, UINT two, UINT three) {
    switch (value) {
        case 1:
            return ResourceText(one);
        case 2:
            return ResourceText(two);
        case 3:
            return ResourceText(three);
        default:
            return {};
    }
}

// The text of a row in its group; empty skips the row.
std::u16string RowText(CoverGroup group, const Row& row, const Inputs& in) {
    const CoverSheetSettings& s = *in.settings;
    // Captions are resolved before the group is looked at, so they appear even if the value next
    // to them turns out empty. The fax label has a kind of its own because it must be able to
    // vanish with the number.
    if (row.kind == kCoverString) return ResourceText(row.stringId);
    switch (group) {
        case kCoverHeading:
            return row.kind == kCoverDate ? Bounded(s.date, std::size(s.date)) : std::u16string();
        case kCoverRecipient: {
            const bool fixed = s.fixedRecipient == 1;
            if (row.kind == kCoverName)
                return fixed ? Bounded(s.fixedRecipientText, std::size(s.fixedRecipientText))
                             : RecipientText(in.recipient, kRcpName, 41);
            // A fixed recipient text stands in for the name alone; honorifics, company, fax label
            // and number are all left out with it.
            if (fixed) return {};
            // Address kind 1 suppresses the label and the number together, so neither is left
            // standing alone.
            const bool direct = RecipientWord(in.recipient, kRcpAddressKind) == 1;
            switch (row.kind) {
                case kCoverRecipientHonorific:
                    return HonorificText(s.recipientHonorific, 1770, 1771, 1769);
                case kCoverCompany:
                    return RecipientText(in.recipient, kRcpCompany, 83);
                case kCoverCompanyHonorific:
                    return HonorificText(s.companyHonorific, 1772, 1773, 1768);
                case kCoverFaxLabel:
                    return direct ? std::u16string() : ResourceText(row.stringId);
                case kCoverFaxNumber: {
                    if (direct) return {};
                    std::u16string number = RecipientText(in.recipient, kRcpNumber, kRcpNumberUnits);
                    // The prefix is joined on here, before ShrunkSize, so its characters count
                    // towards the length that sets the font size. Selector 2 takes prefixA and
                    // selector 1 prefixB; any other value leaves the number as it is.
                    if (s.prefixFlag == 1 && in.prefix != nullptr) {
                        const uint16_t selector = RecipientWord(in.recipient, kRcpLinePrefix);
                        if (selector == 2) number = Bounded(in.prefix->prefixA, 6) + number;
                        if (selector == 1) number = Bounded(in.prefix->prefixB, 6) + number;
                    }
                    return number;
                }
                default:
                    return {};
            }
        }
        // std::size gives the bound of each sender field, which works only as long as these
        // members are true arrays.
        case kCoverSender:
            switch (row.kind) {
                case kCoverName:
                    return Bounded(s.senderName, std::size(s.senderName));
                case kCoverCompany:
                    return Bounded(s.senderCompany, std::size(s.senderCompany));
                case kCoverTelephone:
                    return Bounded(s.senderTelephone, std::size(s.senderTelephone));
                case kCoverFaxNumber:
                    return Bounded(s.senderFax, std::size(s.senderFax));
                case kCoverMail:
                    return Bounded(s.senderMail, std::size(s.senderMail));
                default:
                    return {};
            }
        case kCoverTexts:
            // The two texts lie in the recipient block, not in the settings, with fixed lengths of
            // 41 and 671 units.
            if (row.kind == kCoverSubject) return RecipientText(in.recipient, kCoverText1, 41);
            if (row.kind == kCoverComment) return RecipientText(in.recipient, kCoverText2, 671);
            return {};
    }
    return {};
}

// The font size of a fax number or mail address shrinks with its length; a long
// number in a narrow row is also cut to 100 characters and "...".
uint16_t ShrunkSize(const Row& row, std::u16string* text) {
    // May shorten `*text` as well as return the size, so it has to run before the text is split or
    // stored.
    std::string ansi;
    if (row.kind != kCoverFaxNumber && row.kind != kCoverMail) return row.size;
    if (!WideToAnsiString(text->c_str(), &ansi)) return row.size;
    const double length = static_cast<double>(ansi.size());
    size_t limit = 66;
    double scale = 137;
    if (row.kind == kCoverFaxNumber) {
        scale = 107;
        limit = 52;
        // For one-line rows this is the place where the width counts: 100 in the narrow recipient
        // row brings the cut, 128 in the wide one does not.
        if (row.width <= 100) {
            if (text->size() > 100) *text = text->substr(0, 100) + u"...";
            limit = 51;
        }
    }
    if (ansi.size() < limit) return row.size;
    // A character is taken to be half as wide as the font is high. `scale` is the room in
    // millimetres, so scale / length is the width per byte, twice that the height, and the rest
    // converts it to tenths of a point. A 60-byte fax number gives 107 / 60 * 2 / 0.3528 * 10,
    // about 101, which is 10.1 pt.
    return static_cast<uint16_t>(scale / length * 2 / kPointToMm * 10);
}

// Fills a table it does not own. The table must have room for kCoverSheetEntries entries, and
// `count_` is both the next free place and the number reported to the caller.
class TableWriter {
  public:
    explicit TableWriter(CoverSheetEntry* table) : table_(table) {}
    // Tested per row by the caller and again per line in Place, because one row can take up to 16
    // entries.
    bool Full() const { return count_ >= kCoverSheetEntries; }
    int Count() const { return count_; }

    void Place(const Row& row, std::u16string text) {
        const uint16_t size = ShrunkSize(row, &text);
        std::vector<std::u16string> lines;
        // A one-line row goes in whole: it is not wrapped at its width, and a CR LF in it is not
        // turned into a new line.
        if (row.lines < 2)
            lines.push_back(text);
        else if (!SplitLines(text, row.width, row.lines, &lines))
            return;  // a text that cannot be split leaves its row out
        for (size_t j = 0; j < lines.size() && !Full(); ++j) {
            double x = row.x;
            // Each further line moves down by the row's spacing: the third line of the comment
            // stands at 1744 + 2 * 49 = 1842.
            double y = row.y + static_cast<double>(j) * row.spacing;
            std::string ansi;
            const bool converted = WideToAnsiString(lines[j].c_str(), &ansi);
            // Entries store a left edge, so the estimated width, half the font size per ANSI byte,
            // is taken off the right edge. Ten bytes at size 100 are about 176 tenths of a
            // millimetre, which moves x from 1750 to 1573. If the conversion fails the length is
            // unknown and x stays as given.
            if (row.rightAligned == 1 && converted)
                x -= row.size / 10.0 * kPointToMm * (static_cast<double>(ansi.size()) * 0.5) * 10;
            if (row.baseline == 2) y -= row.size / 10.0 * kPointToMm * 0.86 * 10;
            CoverSheetEntry& e = table_[count_++];
            e.x = static_cast<int16_t>(x);
            e.y = static_cast<int16_t>(y);
            e.size = size;
            e.font = row.font;
            // What does not fit in the entry is cut off at 128 units, leaving the place for the
            // NUL.
            const size_t n = std::min(lines[j].size(), kEntryChars);
            std::memcpy(e.text, lines[j].data(), n * sizeof(char16_t));
            e.text[n] = 0;
        }
    }

  private:
    CoverSheetEntry* table_;
    int count_ = 0;
};

}  // namespace

// The result points to a constant array that ends with kCoverEnd. Any layout other than 1 is
// served as layout 0, so only a group out of range gives null.
const CoverSheetTemplateRow* GetCoverSheetTemplate(CoverGroup group, uint16_t layout, bool wide) {
    if (group < kCoverHeading || group > kCoverTexts) return nullptr;
    return kTemplates[group][layout == 1 ? 1 : 0][wide ? 1 : 0];
}

// Without capabilities the narrow templates are used. Variant 1 stays narrow even on a model that
// has the capability bit.
bool IsWideCoverSheet(const ModelCapabilities* caps, uint32_t variant) {
    return caps != nullptr && TestCapabilityBit(caps, CapabilityBit(64)) && variant != 1;
}

// On success the table belongs to the caller and is to be released with GlobalFree. `count` tells
// how many of its entries are filled.
BOOL BuildCoverSheetFieldTable(const BYTE* recipient, const CoverSheetSettings* settings,
                               const FaxLinePrefixInfo* prefix, CoverSheetEntry** table, int* count,
                               uint32_t variant, const ModelCapabilities* caps) {
    // Once both outputs are known to exist they are cleared, so every later failure leaves a null
    // table and a count of 0.
    if (table == nullptr || count == nullptr) return FALSE;
    *table = nullptr;
    *count = 0;
    if (recipient == nullptr || settings == nullptr) return FALSE;
    // GPTR gives fixed, zeroed memory: the result can be used directly as a pointer, and entries
    // that are not filled stay zero.
    auto* entries = static_cast<CoverSheetEntry*>(GlobalAlloc(GPTR, kCoverSheetTableBytes));
    if (entries == nullptr) return FALSE;
    const Inputs in{recipient, settings, prefix};
    const bool wide = IsWideCoverSheet(caps, variant);
    TableWriter writer(entries);
    // The group order is the order of the entries. If the table fills up, it is the rows at the
    // end that are lost, not the heading or the recipient.
    for (CoverGroup group : {kCoverHeading, kCoverRecipient, kCoverSender, kCoverTexts}) {
        // The four groups listed above all have templates, so the returned pointer is used without
        // a null test. A group added to the list needs its arrays in kTemplates first.
        for (const Row* row = GetCoverSheetTemplate(group, settings->layout, wide);
             row->kind != kCoverEnd && !writer.Full(); ++row) {
            // A row with no text uses no entry, and since positions are fixed in the templates the
            // rows below it do not move up.
            std::u16string text = RowText(group, *row, in);
            if (!text.empty()) writer.Place(*row, std::move(text));
        }
    }
    *table = entries;
    *count = writer.Count();
    // Rows left out for lack of text or a failed split are not errors, so the call can succeed
    // with a count of 0.
    return TRUE;
}

}  // namespace kelv::settings
