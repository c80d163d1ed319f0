// The fax cover sheet's field table: positioned texts (0.1 mm, 0.1 point, font choice)
// laid out from fixed templates, for the preview of the fax dialogs and the cover page
// of the graphics module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/jobticket/fax_lines.h"
#include "settings/model/model_capabilities.h"
#include "win/windows.h"

namespace kelv::settings {

// One positioned text, 266 bytes.
struct CoverSheetEntry {
    int16_t x;           // 0.1 mm; right-aligned texts already moved left by their width
    int16_t y;           // 0.1 mm
    uint16_t size;       // 0.1 point
    uint16_t font;       // 1 the first preview font, other the second
    char16_t text[129];  // NUL-terminated, 128 characters at most
};
static_assert(sizeof(CoverSheetEntry) == 266);
inline constexpr int kCoverSheetEntries = 40;
inline constexpr size_t kCoverSheetTableBytes = 10640;
static_assert(sizeof(CoverSheetEntry) * kCoverSheetEntries == kCoverSheetTableBytes);

// Field kinds of a template row.
enum CoverFieldKind : uint16_t {
    kCoverDate = 0,
    kCoverString = 1,
    kCoverName = 2,
    kCoverRecipientHonorific = 3,
    kCoverCompany = 4,
    kCoverCompanyHonorific = 5,
    kCoverTelephone = 6,
    kCoverFaxLabel = 7,
    kCoverFaxNumber = 8,
    kCoverMail = 9,
    kCoverSubject = 10,
    kCoverComment = 11,
    kCoverEnd = 12,
};

// One row of a built-in template (eleven 16-bit values).
struct CoverSheetTemplateRow {
    uint16_t kind;
    uint16_t stringId;
    uint16_t font;
    uint16_t rightAligned;  // 1: x is the right edge
    uint16_t baseline;      // 2: y moved up by 86 % of the font height
    uint16_t size;          // 0.1 point
    uint16_t x;             // 0.1 mm
    uint16_t y;             // 0.1 mm
    uint16_t width;         // line width in bytes, 0 no wrapping
    uint16_t lines;         // most lines
    uint16_t spacing;       // 0.1 mm between lines
};

// The cover-sheet settings of the fax dialogs, by UTF-16 unit; the texts fill their
// fields and need not end inside them.
struct CoverSheetSettings {
    uint16_t layout;                  // 0 or 1
    char16_t date[5];                 // unit 1
    uint16_t fixedRecipient;          // unit 6
    char16_t fixedRecipientText[29];  // unit 7
    uint16_t recipientHonorific;      // unit 36: 1, 2 or 3
    uint16_t companyHonorific;        // unit 37: 1, 2 or 3
    uint16_t prefixFlag;              // unit 38
    char16_t senderName[41];          // unit 39
    char16_t senderCompany[209];      // unit 80
    char16_t senderTelephone[31];     // unit 289
    char16_t senderFax[31];           // unit 320
    char16_t senderMail[129];         // unit 351
};
static_assert(sizeof(CoverSheetSettings) == 960 && offsetof(CoverSheetSettings, senderMail) == 702);

// The recipient record the table reads: a FaxRecipient followed by the send list's two
// cover texts (the record CopyFaxRecipientEntry fills).
inline constexpr size_t kCoverRecipientBytes = 2166;
inline constexpr int kRcpName = 131;     // 41 units
inline constexpr int kRcpCompany = 172;  // 83 units
inline constexpr int kCoverText1 = 371;  // 41 units, after the recipient
inline constexpr int kCoverText2 = 412;  // 671 units

// The templates by group and variant, ending with a row of kind 12.
enum CoverGroup { kCoverHeading, kCoverRecipient, kCoverSender, kCoverTexts };
const CoverSheetTemplateRow* GetCoverSheetTemplate(CoverGroup group, uint16_t layout, bool wide);

// Whether the wide templates apply: capability bit 64 and a variant flag other than 1.
bool IsWideCoverSheet(const ModelCapabilities* caps, uint32_t variant);

// Allocates (GlobalAlloc, zeroed; the caller frees) and fills the table. FALSE only
// when the table cannot be allocated or an argument is missing.
[[nodiscard]] BOOL BuildCoverSheetFieldTable(const BYTE* recipient, const CoverSheetSettings* settings,
                                             const FaxLinePrefixInfo* prefix, CoverSheetEntry** table,
                                             int* count, uint32_t variant, const ModelCapabilities* caps);

}  // namespace kelv::settings
