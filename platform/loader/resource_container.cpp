// Writer and checked reader of the resource container; see resource_container.h for
// the layout. Bytes go through a bounds-checked little-endian cursor only.
#include "loader/resource_container.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

namespace kelv::platform::xrs {
namespace {

// Appends little-endian fields to a growing buffer. Offsets and sizes known only later are written
// as zero and filled in with patch_u32.
class Writer {
  public:
    // Low byte first: 0x1234 is stored as 34 12. put_u32 builds on this, so its low half also
    // comes first.
    void put_u16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void put_u32(uint32_t v) {
        put_u16(static_cast<uint16_t>(v));
        put_u16(static_cast<uint16_t>(v >> 16));
    }
    void put_bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    void align(uint32_t alignment) {
        while (out_.size() % alignment) out_.push_back(0);
    }
    // Overwrites four bytes already written and does not grow the buffer, so at + 4 must not
    // exceed size().
    void patch_u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return out_.size(); }
    // Moves the buffer out, so this is the last call on a Writer.
    std::vector<uint8_t> take() { return std::move(out_); }

  private:
    std::vector<uint8_t> out_;
};

// Reads little-endian fields inside [0, size); every read is checked.
class Cursor {
  public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool u16(size_t at, uint16_t* v) const {
        // Testing at > size_ first keeps the unsigned subtraction from wrapping. With size_ 10,
        // offset 8 passes and offset 9 fails, as one byte is left.
        if (at > size_ || size_ - at < 2) return false;
        *v = static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
        return true;
    }
    bool u32(size_t at, uint32_t* v) const {
        if (at > size_ || size_ - at < 4) return false;
        *v = data_[at] | (static_cast<uint32_t>(data_[at + 1]) << 8) | (static_cast<uint32_t>(data_[at + 2]) << 16) |
             (static_cast<uint32_t>(data_[at + 3]) << 24);
        return true;
    }
    // A length of zero fits even at the very end, so an empty item may start at size_.
    bool fits(size_t at, size_t length) const { return at <= size_ && size_ - at >= length; }

  private:
    // Borrowed, not owned. It may be null as long as only fits() is called, which never reads
    // through it.
    const uint8_t* data_;
    size_t size_;
};

// Turns a key into its 32-bit reference: an id stands for itself, a name becomes its pool offset
// with kNameFlag set. In an empty pool "ab" is stored as 02 00 41 00 42 00 at offset 0, and the
// next new name starts at offset 6.
uint32_t NameRef(const ResourceKey& key, std::map<std::u16string, uint32_t>& pool_offsets,
                 std::vector<uint8_t>& pool) {
    if (const uint16_t* id = std::get_if<uint16_t>(&key)) return *id;
    std::u16string name = FoldName(std::get<std::u16string>(key));
    // emplace leaves an existing entry alone, so names that differ only in ASCII case share one
    // pool record. The offset is the pool's size before the record is appended.
    auto [it, fresh] = pool_offsets.emplace(name, static_cast<uint32_t>(pool.size()));
    if (fresh) {
        uint16_t length = static_cast<uint16_t>(name.size());
        pool.push_back(static_cast<uint8_t>(length));
        pool.push_back(static_cast<uint8_t>(length >> 8));
        for (char16_t c : name) {
            pool.push_back(static_cast<uint8_t>(c));
            pool.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return it->second | kNameFlag;
}

// A key that is no id: a name from the pool, or a reference out of range.
bool ReadOtherKey(const Cursor& pool, uint32_t pool_size, const uint8_t* pool_data, uint32_t ref,
                  ResourceKey* key, std::string* error, const char* what) {
    // Without the flag a reference has to be an id, and ReadKey has already taken those up to
    // kMaxId.
    if (!(ref & kNameFlag)) {
        *error = std::string(what) + " id " + std::to_string(ref) + " exceeds 65535";
        return false;
    }
    uint32_t at = ref & ~kNameFlag;
    uint16_t length;
    // The length prefix must be readable before it can be used to check the characters after it.
    if (!pool.u16(at, &length) || !pool.fits(at + 2, size_t(length) * 2)) {
        *error = std::string(what) + " name at pool offset " + std::to_string(at) + " exceeds the pool of " +
                 std::to_string(pool_size) + " bytes";
        return false;
    }
    std::u16string name(length, u'\0');
    for (uint16_t i = 0; i < length; ++i)
        name[i] = static_cast<char16_t>(pool_data[at + 2 + 2 * i] | (pool_data[at + 3 + 2 * i] << 8));
    *key = std::move(name);
    return true;
}

// Ids, nearly every key, are taken here without a call; `key` holds an id before.
inline bool ReadKey(const Cursor& pool, uint32_t pool_size, const uint8_t* pool_data, uint32_t ref,
                    ResourceKey* key, std::string* error, const char* what) {
    // References with kNameFlag also land above kMaxId, so this one comparison separates plain ids
    // from both names and bad ids.
    if (ref > kMaxId) return ReadOtherKey(pool, pool_size, pool_data, ref, key, error, what);
    *std::get_if<uint16_t>(key) = static_cast<uint16_t>(ref);
    return true;
}

}  // namespace

// Upper-cases a to z only and leaves other characters as they are, independent of locale. Names
// are stored folded, so a name compared with a stored one must be folded too.
std::u16string FoldName(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

// Lays out header, directory, name pool, then the aligned data, keeping the order of the input.
// Data offsets and the file size are patched in once they are known.
std::vector<uint8_t> WriteContainer(const std::vector<Resource>& resources) {
    std::map<std::u16string, uint32_t> pool_offsets;
    std::vector<uint8_t> pool;
    std::vector<std::pair<uint32_t, uint32_t>> refs;  // (type, name) of each resource
    // The pool is built before any output because the header needs its size and the directory
    // needs the references. Type and name may enter the pool in either order, as argument
    // evaluation order is unspecified; each reference is right either way.
    for (const Resource& r : resources)
        refs.emplace_back(NameRef(r.type, pool_offsets, pool), NameRef(r.name, pool_offsets, pool));

    Writer w;
    const uint32_t count = static_cast<uint32_t>(resources.size());
    const uint32_t directory = kHeaderSize;
    // The pool follows the directory directly: with two 20-byte entries it starts 40 bytes after
    // the header.
    const uint32_t pool_offset = directory + count * kEntrySize;
    w.put_bytes(kMagic, sizeof(kMagic));
    w.put_u16(kVersion);
    w.put_u16(0);
    w.put_u32(count);
    w.put_u32(directory);
    w.put_u32(pool_offset);
    w.put_u32(static_cast<uint32_t>(pool.size()));
    const size_t file_size_at = w.size();
    w.put_u32(0);  // file size, patched below
    w.put_u32(0);
    std::vector<size_t> data_offset_at;
    for (size_t i = 0; i < resources.size(); ++i) {
        w.put_u32(refs[i].first);
        w.put_u32(refs[i].second);
        w.put_u16(resources[i].language);
        w.put_u16(0);
        data_offset_at.push_back(w.size());
        w.put_u32(0);  // data offset, patched below
        w.put_u32(static_cast<uint32_t>(resources[i].data.size()));
    }
    w.put_bytes(pool.data(), pool.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        // Padding goes before each item and is not part of its recorded size. ReadDirectory
        // rejects offsets that are not aligned.
        w.align(kDataAlignment);
        w.patch_u32(data_offset_at[i], static_cast<uint32_t>(w.size()));
        w.put_bytes(resources[i].data.data(), resources[i].data.size());
    }
    // Patched last, since the reader requires this field to equal the real file size.
    w.patch_u32(file_size_at, static_cast<uint32_t>(w.size()));
    return w.take();
}

std::optional<std::vector<Entry>> ReadContainer(const std::vector<uint8_t>& bytes, std::string* error) {
    return ReadContainer(bytes.data(), bytes.size(), error);
}

// The whole file is in memory here, so the bytes at hand and the file size are the same.
std::optional<std::vector<Entry>> ReadContainer(const uint8_t* data, size_t size, std::string* error) {
    return ReadDirectory(data, size, size, error);
}

// Tells how many leading bytes of a file ReadDirectory needs, from the header alone; header must
// point to kHeaderSize readable bytes. Nothing is validated here, that is left to ReadDirectory.
size_t IndexEnd(const uint8_t* header, size_t file_size) {
    Cursor file(header, kHeaderSize);
    uint32_t count = 0, directory = 0, pool_offset = 0, pool_size = 0;
    (void)file.u32(kOffEntryCount, &count);
    (void)file.u32(kOffDirectory, &directory);
    (void)file.u32(kOffNamePool, &pool_offset);
    (void)file.u32(kOffNamePoolSize, &pool_size);
    // Sums are taken in 64 bits so that large 32-bit fields cannot wrap, then capped at the file
    // size. Three entries right after the header and a 10-byte pool behind them give kHeaderSize +
    // 70.
    const uint64_t end = std::max({uint64_t{kHeaderSize}, uint64_t{directory} + uint64_t{count} * kEntrySize,
                                   uint64_t{pool_offset} + pool_size});
    return static_cast<size_t>(std::min<uint64_t>(end, file_size));
}

// Needs only the first size bytes of a file of file_size bytes: directory and pool must lie within
// size, while item data is checked against file_size and not read. One bad entry rejects the whole
// container.
std::optional<std::vector<Entry>> ReadDirectory(const uint8_t* data, size_t size, size_t file_size,
                                                std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    Cursor file(data, size);
    const Cursor whole(nullptr, file_size);  // bounds of the data, which need not be at hand
    // The size test comes first: it guards memcmp and lets the header reads below ignore their
    // results.
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
        *error = "not a resource container";
        return std::nullopt;
    }
    uint16_t version;
    uint32_t count, directory, pool_offset, pool_size, declared_size;
    (void)file.u16(kOffVersion, &version);
    (void)file.u32(kOffEntryCount, &count);
    (void)file.u32(kOffDirectory, &directory);
    (void)file.u32(kOffNamePool, &pool_offset);
    (void)file.u32(kOffNamePoolSize, &pool_size);
    (void)file.u32(kOffFileSize, &declared_size);
    if (version != kVersion) {
        *error = "container version " + std::to_string(version) + " is not supported";
        return std::nullopt;
    }
    if (declared_size != file_size) {
        *error = "declared size " + std::to_string(declared_size) + " differs from the file size " +
                 std::to_string(file_size);
        return std::nullopt;
    }
    // Passing this check also bounds count by the bytes present, before memory is reserved for
    // that many entries.
    if (!file.fits(directory, size_t(count) * kEntrySize)) {
        *error = "directory of " + std::to_string(count) + " entries exceeds the file end " +
                 std::to_string(size);
        return std::nullopt;
    }
    if (!file.fits(pool_offset, pool_size)) {
        *error = "name pool exceeds the file end";
        return std::nullopt;
    }
    Cursor pool(data + pool_offset, pool_size);
    std::vector<Entry> entries;
    entries.reserve(count);
    // A large directory's entries fill hundreds of kilobytes of fresh memory: made
    // present in one call rather than one fault per page (older systems just fault).
    const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Start is rounded up and end down, so only pages wholly inside the reserved buffer are
    // touched. With 4096-byte pages, 0x1100 to 0x5200 becomes 0x2000 to 0x5000. This must run
    // before resize, which writes to the pages itself.
    const auto first_page = (reinterpret_cast<uintptr_t>(entries.data()) + page_size - 1) / page_size * page_size;
    const auto end_page = (reinterpret_cast<uintptr_t>(entries.data() + count)) / page_size * page_size;
    if (end_page > first_page)
        (void)madvise(reinterpret_cast<void*>(first_page), end_page - first_page, MADV_POPULATE_WRITE);
    entries.resize(count);
    std::string why;
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is read through a cursor of its own 20 bytes, inside the directory
        // checked above: its fields' bounds are known when compiled.
        const Cursor fields(data + directory + size_t(i) * kEntrySize, kEntrySize);
        uint32_t type_ref, name_ref;
        Entry& e = entries[i];  // ids of 0 until read
        (void)fields.u32(kEntType, &type_ref);
        (void)fields.u32(kEntName, &name_ref);
        (void)fields.u16(kEntLanguage, &e.language);
        (void)fields.u32(kEntDataOffset, &e.offset);
        (void)fields.u32(kEntDataSize, &e.size);
        if (!ReadKey(pool, pool_size, data + pool_offset, type_ref, &e.type, &why, "type") ||
            !ReadKey(pool, pool_size, data + pool_offset, name_ref, &e.name, &why, "name")) {
            *error = "entry " + std::to_string(i) + ": " + why;
            return std::nullopt;
        }
        if (e.offset % kDataAlignment != 0) {
            *error = "entry " + std::to_string(i) + ": data offset " + std::to_string(e.offset) +
                     " is not aligned";
            return std::nullopt;
        }
        if (!whole.fits(e.offset, e.size)) {
            *error = "entry " + std::to_string(i) + ": data of " + std::to_string(e.size) + " bytes at " +
                     std::to_string(e.offset) + " exceeds the file end " + std::to_string(file_size);
            return std::nullopt;
        }
    }
    return entries;
}

// Groups strings by id into blocks of kStringsPerBlock length-prefixed strings without
// terminators, returned in ascending block order.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> BuildStringBlocks(
    const std::vector<std::pair<uint16_t, std::u16string>>& strings) {
    std::map<uint16_t, std::vector<const std::u16string*>> blocks;
    for (const auto& [id, text] : strings) {
        // Block numbers start at 1: id 0 is slot 0 of block 1, and id kStringsPerBlock is slot 0
        // of block 2.
        auto& slots = blocks[static_cast<uint16_t>(id / kStringsPerBlock + 1)];
        slots.resize(kStringsPerBlock, nullptr);
        // Points into the caller's strings, which outlive this call. If an id occurs twice, the
        // later text wins.
        slots[id % kStringsPerBlock] = &text;
    }
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
    for (const auto& [block_id, slots] : blocks) {
        Writer w;
        for (const std::u16string* text : slots) {
            // An id that was not given still takes a slot of length zero, so later slots keep
            // their index; it reads back like an empty string.
            uint16_t length = text ? static_cast<uint16_t>(text->size()) : 0;
            w.put_u16(length);
            for (uint16_t i = 0; i < length; ++i) w.put_u16((*text)[i]);
        }
        out.emplace_back(block_id, w.take());
    }
    return out;
}

// Walks the block from its start, as slots vary in length. The returned view points into block,
// which must outlive it. Only slots up to index are checked.
std::optional<std::u16string_view> StringInBlock(const uint8_t* block, uint32_t size, uint32_t index) {
    Cursor cursor(block, size);
    size_t at = 0;
    for (uint32_t i = 0; i < kStringsPerBlock; ++i) {
        uint16_t length;
        if (!cursor.u16(at, &length) || !cursor.fits(at + 2, size_t(length) * 2)) return std::nullopt;
        if (i == index) {
            // Data is 4-byte aligned in the container, so the units are 2-byte aligned.
            return std::u16string_view(reinterpret_cast<const char16_t*>(block + at + 2), length);
        }
        // Skips the length and its characters: after slots of length 0 and 3, at goes from 0 to 2
        // to 10.
        at += 2 + size_t(length) * 2;
    }
    // Reached only when index is not below kStringsPerBlock.
    return std::nullopt;
}

}  // namespace kelv::platform::xrs
