// The resource container (.xrs): the resources of one module, written by rescomp and
// read by the loader. The layout below is the only description of the format; the
// writer and the reader both go through it. Everything is little-endian.
//
//   header (32 bytes)
//     0  magic "KXRS"
//     4  u16 version (1)
//     6  u16 reserved (0)
//     8  u32 entry count
//    12  u32 directory offset        (entry count x 20 bytes)
//    16  u32 name pool offset
//    20  u32 name pool size (bytes)
//    24  u32 file size               (must equal the real size)
//    28  u32 reserved (0)
//   directory entry (20 bytes)
//     0  u32 type     an id (0..0xFFFF) or, with bit 31 set, a name-pool offset
//     4  u32 name     likewise
//     8  u16 language (LANGID, 0 = neutral)
//    10  u16 reserved
//    12  u32 data offset
//    16  u32 data size
//   name pool entry: u16 length in UTF-16 units, then the units (upper case)
//   data: each resource's bytes, 4-byte aligned
//
// String tables keep the Windows form: block (id / 16 + 1) of type 6 holds 16
// strings, each a u16 length followed by that many UTF-16 units. Reading checks every
// count, offset and length against the file before use; a container that fails is
// refused as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelv::platform::xrs {

inline constexpr char kMagic[4] = {'K', 'X', 'R', 'S'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kEntrySize = 20;
inline constexpr uint32_t kNameFlag = 0x80000000u;
inline constexpr uint32_t kMaxId = 0xFFFF;
inline constexpr uint32_t kDataAlignment = 4;

// Header field offsets.
inline constexpr uint32_t kOffVersion = 4;
inline constexpr uint32_t kOffEntryCount = 8;
inline constexpr uint32_t kOffDirectory = 12;
inline constexpr uint32_t kOffNamePool = 16;
inline constexpr uint32_t kOffNamePoolSize = 20;
inline constexpr uint32_t kOffFileSize = 24;
// Directory entry field offsets.
inline constexpr uint32_t kEntType = 0;
inline constexpr uint32_t kEntName = 4;
inline constexpr uint32_t kEntLanguage = 8;
inline constexpr uint32_t kEntDataOffset = 12;
inline constexpr uint32_t kEntDataSize = 16;

inline constexpr uint16_t kTypeString = 6;
inline constexpr uint16_t kTypeRcData = 10;
inline constexpr uint32_t kStringsPerBlock = 16;

// A resource type or name: a numeric id or an (upper-case) name.
using ResourceKey = std::variant<uint16_t, std::u16string>;

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Serialises resources into a container.
std::vector<uint8_t> WriteContainer(const std::vector<Resource>& resources);

// One parsed directory entry; the data stays in the caller's buffer.
struct Entry {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Parses and checks a whole container; on failure answers nullopt and says why.
std::optional<std::vector<Entry>> ReadContainer(const std::vector<uint8_t>& bytes, std::string* error);
std::optional<std::vector<Entry>> ReadContainer(const uint8_t* data, size_t size, std::string* error);

// The same for a container of `file_size` bytes of which only the first `size` are at
// hand: its header, directory and name pool must lie inside them, each resource's data
// inside the file.
std::optional<std::vector<Entry>> ReadDirectory(const uint8_t* data, size_t size, size_t file_size,
                                                std::string* error);

// How many bytes from the start of a container of `file_size` bytes hold its header,
// directory and name pool, as its header (kHeaderSize bytes) says; at most file_size.
size_t IndexEnd(const uint8_t* header, size_t file_size);

// Builds the 16-string blocks of a string table: (block id, block bytes).
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> BuildStringBlocks(
    const std::vector<std::pair<uint16_t, std::u16string>>& strings);

// The string at `index` (0..15) of a block, or nullopt when the block is malformed.
std::optional<std::u16string_view> StringInBlock(const uint8_t* block, uint32_t size, uint32_t index);

// Upper-cases ASCII letters, as resource names are compared.
std::u16string FoldName(std::u16string_view name);

}  // namespace kelv::platform::xrs
