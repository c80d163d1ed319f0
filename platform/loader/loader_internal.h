// What the resource functions need of the loader: the checked resources of a module.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "loader/resource_container.h"
#include "win/wintypes.h"

namespace kelv::platform {

class LazyResourceBytes;

// A loaded container: its checked directory, and its bytes, at hand or read from its
// file at the first use of each resource. Bytes once handed out stay as they are while
// the set lives, so pointers into it stay valid while the module is loaded.
struct ResourceSet {
    ResourceSet();
    ~ResourceSet();
    ResourceSet(const ResourceSet&) = delete;
    ResourceSet& operator=(const ResourceSet&) = delete;

    std::vector<uint8_t> bytes;  // the container's bytes when built in memory or read whole
    std::shared_ptr<uint8_t> read;  // or as read whole from its file into mapped memory
    const uint8_t* data = nullptr;  // the whole container: `bytes` or `read`; null when read lazily
    size_t size = 0;
    std::unique_ptr<LazyResourceBytes> lazy;  // without `data`: each resource's bytes from the file
    std::vector<xrs::Entry> entries;  // in the container's order; set through SetEntries
    // Entry positions by type and name: modules hold thousands of entries and are asked
    // for strings and templates at every turn. Entries whose type and name are both ids
    // (nearly all) sit in a hashed table made in one pass over the directory, in any
    // order, at most two thirds full: a few pages. Named ones in a map.
    struct IdSlot {
        uint32_t ids = 0;       // type << 16 | name
        uint32_t position = 0;  // in `entries`, plus one; 0 for an empty slot
    };
    std::vector<IdSlot> by_ids;  // a power of two in size, probed slot by slot from an id's home
    uint32_t id_shift = 0;  // of the hash, to the table's size
    std::unordered_map<std::u16string, std::vector<uint32_t>> by_key;

    void SetEntries(std::vector<xrs::Entry> checked);
    size_t IdHome(uint32_t ids) const;

    // Best entry of that type and name: the preferred language, then neutral, then any.
    const xrs::Entry* Find(const xrs::ResourceKey& type, const xrs::ResourceKey& name,
                           uint16_t language) const;
    bool HasType(const xrs::ResourceKey& type) const;
    // The entry's bytes; null (with the last error set) when its file can no longer give
    // the bytes it was indexed with.
    const uint8_t* DataOf(const xrs::Entry& entry) const;
    bool Owns(const void* entry) const {
        return !entries.empty() && entry >= static_cast<const void*>(entries.data()) &&
               entry < static_cast<const void*>(entries.data() + entries.size());
    }
};

// Reads and checks a container file; nullptr (and the reason) when it is missing or corrupt.
// `found` is the file's stat taken by the caller just before, when it has one.
std::shared_ptr<const ResourceSet> ReadResourceSet(const std::string& host_path, std::string* error,
                                                   const struct stat* found = nullptr);

// The resources of a module (null: the main program). Null with ERROR_INVALID_HANDLE
// for an unknown module and ERROR_RESOURCE_DATA_NOT_FOUND for one without resources.
std::shared_ptr<const ResourceSet> ResourcesOf(HMODULE module);

}  // namespace kelv::platform
