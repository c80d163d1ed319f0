// The fax send list block as the job header reads it, and the fax attribute lines
// ("@FANU=", "@FAEN=", "@SFNU=", "@SFEN=") of its recipients.
#pragma once

#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "win/windows.h"

namespace kelv::settings {

inline constexpr uint32_t kFaxBlockHeaderBytes = 1442;
inline constexpr uint32_t kFaxRecipientBytes = 742;
inline constexpr uint32_t kFaxCountOffset = 16;
inline constexpr uint32_t kFaxRecipientUnits = 371;

// UTF-16 unit positions inside a recipient.
inline constexpr int kRcpAddressKind = 0;
inline constexpr int kRcpNumber = 1;  // 129 units
inline constexpr int kRcpNumberUnits = 129;
inline constexpr int kRcpLinePrefix = 130;
inline constexpr int kRcpMode = 255;
inline constexpr int kRcpBoxKind = 256;
inline constexpr int kRcpMailboxId = 257;
inline constexpr int kRcpMailboxPassword = 258;  // 9 units
inline constexpr int kRcpRelayId = 267;
inline constexpr int kRcpRelayPrint = 268;
inline constexpr int kRcpRelayNumbers = 269;   // 60 units
inline constexpr int kRcpFCode = 329;          // 21 units
inline constexpr int kRcpFCodePassword = 350;  // 21 units

struct FaxLinePrefixInfo {
    uint32_t item4111 = 0;
    char16_t prefixA[6] = {};
    uint16_t flagA = 0;
    char16_t prefixB[6] = {};
    uint16_t flagB = 0;
    uint16_t flagNoPrefix = 0;
};

// Recipient count of a block, when the block holds its header; the whole block must
// be 1442 + 742 x count bytes or longer for any recipient to be read.
[[nodiscard]] bool FaxBlockHoldsRecipients(const uint8_t* block, uint32_t length, uint16_t* count);
[[nodiscard]] BOOL CopyFaxBlockHeader(const uint8_t* block, uint32_t length, uint8_t* destination);
[[nodiscard]] BOOL CopyFaxBlockRecipient(const uint8_t* block, uint32_t length, uint16_t n,
                                         uint8_t* destination);

inline constexpr uint32_t kFaxFieldsTooLong = 0xFFFFFFFFu;
// Formats one recipient (742 bytes) as a line; with a null output only the main
// length. FALSE with out length 0 (capacity) or 0xFFFFFFFF (fields too long), or for
// a refused field.
[[nodiscard]] BOOL FormatFaxRecipientAttributes(int line_type, const uint8_t* recipient,
                                                const FaxLinePrefixInfo* prefix, uint32_t capacity, bool pjl,
                                                bool passwords_encoded, char* output, uint32_t* out_length,
                                                bool four_digits);
// The settings a recipient's line is formatted with: the line prefixes (items 4111 and
// 5141-5145) and whether numbers take four digits (item 4369).
void ReadFaxLineSettings(DriverDevmode* devmode, PrinterData* printer_data, FaxLinePrefixInfo* prefix,
                         bool* four_digits);
// The first recipient of a send list whose line cannot hold its fields with these
// settings (its main length past 128), or -1.
int FindFaxRecipientTooLong(const uint8_t* block, uint32_t length, DriverDevmode* devmode,
                            PrinterData* printer_data);
// Dial strings hold digits, '*', '#', ',', '-', 'p' and spaces only.
[[nodiscard]] bool IsDialString(const char* text);

}  // namespace kelv::settings
