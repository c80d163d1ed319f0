// Reader of KORVA streams, written as a printer reads them: opcode, then the operands
// the command table gives, then any raw data the command announces. Malformed streams
// are rejected with the offset and the reason. `kelv dump` and the encoder tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::device {

struct DecodedItem {
    size_t offset = 0;     // of the opcode or line in the input
    uint16_t opcode = 0;   // 0 for a text line of the framing
    std::string name;      // opcode as two characters, or "PJL" / "TEXT" for lines
    std::string operands;  // operands in order, space-separated
    std::string sender;    // command-layer operation that sends it (commands only)
};

struct DecodeResult {
    bool ok = true;
    std::vector<DecodedItem> items;
    size_t error_offset = 0;  // where the malformed part starts
    std::string error;        // why it was rejected
    std::string note;         // why the listing stopped early on a well-formed stream
};

// A stream of commands only (no framing).
DecodeResult DecodeKorvaCommands(const uint8_t* data, size_t size);
// A whole job: PJL header lines, the two text lines, commands up to 'EB', trailer lines.
DecodeResult DecodeKorvaJob(const uint8_t* data, size_t size);

// "NAME operands" per item, as the tests compare them.
std::vector<std::string> CommandLines(const DecodeResult& result);
// The human listing: offset, name, operands and sender per line, then the error.
std::string FormatListing(const DecodeResult& result);

// Decodes one varint at data; answers the byte count (0 when malformed or cut short).
size_t DecodeVarInt(const uint8_t* data, size_t size, int32_t& value, std::string* error);

// One row of the command table: opcode, sender, operand summary.
struct KorvaCommandInfo {
    char group;
    char name;
    const char* sender;
    const char* operands;
};
const std::vector<KorvaCommandInfo>& KorvaCommandTable();

}  // namespace kelv::device
