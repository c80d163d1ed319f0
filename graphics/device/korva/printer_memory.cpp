// Printer memory map for downloaded glyphs. Blocks live in one list in use order,
// unrelated to their offsets; allocation takes the first large-enough block in use
// order (evicting its glyph) and otherwise merges the oldest block with neighbours
// until it is large enough. A block records whether it holds a glyph, so a glyph
// whose key is all zero is never mistaken for free space. Blocks holding glyphs are
// also chained in a hash table by their key, most recently used first, so a lookup
// does not walk the list and stops at the first block of its key.
#include "device/korva/printer_memory.h"

#include <new>
#include <utility>

namespace kelv::device {

namespace {

struct Node {
    uint64_t offset;
    uint32_t size;
    int16_t font_id;
    int16_t code;
    uint8_t format;
    bool used;
    Node* previous;  // towards the least recently used end
    Node* next;      // towards the most recently used end
    Node* chained;   // the next used block in the same hash bucket (of one key: less recently used)
    uint64_t key;    // code, font and format in one number, while the block is used
};

constexpr uint32_t kFirstBuckets = 64;

}  // namespace

struct PrinterMemoryAllocator {
    uint32_t capacity;
    Node* most_recent;
    Node* least_recent;
    Node** buckets;  // used blocks by key; a power-of-two count
    uint32_t bucket_count;
    uint32_t used_count;
};

namespace {

uint64_t KeyOf(int16_t code, int16_t font_id, uint8_t format) {
    return static_cast<uint16_t>(code) | static_cast<uint64_t>(static_cast<uint16_t>(font_id)) << 16 |
           static_cast<uint64_t>(format) << 32;
}

uint32_t BucketAt(uint64_t key, uint32_t mask) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

uint32_t BucketOf(const PrinterMemoryAllocator* a, uint64_t key) {
    return BucketAt(key, a->bucket_count - 1);
}

// Doubles the table when it holds more blocks than buckets; a table that cannot grow
// stays as it is (chains grow longer, lookups stay right).
void GrowBuckets(PrinterMemoryAllocator* a) {
    if (a->used_count < a->bucket_count) return;
    const uint32_t count = a->bucket_count * 2;
    auto* buckets = new (std::nothrow) Node*[count]();
    if (buckets == nullptr) return;
    Node** old = a->buckets;
    const uint32_t old_count = a->bucket_count;
    a->buckets = buckets;
    a->bucket_count = count;
    // A chain splits into two (its own index and that plus the old count), each keeping
    // the order of the old one.
    for (uint32_t i = 0; i < old_count; ++i) {
        Node** ends[2] = {&a->buckets[i], &a->buckets[i + old_count]};
        for (Node* n = old[i]; n != nullptr; n = n->chained) {
            Node**& end = ends[BucketOf(a, n->key) == i ? 0 : 1];
            *end = n;
            end = &n->chained;
        }
        *ends[0] = *ends[1] = nullptr;
    }
    delete[] old;
}

void Unchain(PrinterMemoryAllocator* a, Node* n) {
    for (Node** at = &a->buckets[BucketOf(a, n->key)]; *at != nullptr;
         at = &(*at)->chained) {
        if (*at == n) {
            *at = n->chained;
            n->chained = nullptr;
            --a->used_count;
            return;
        }
    }
}

void Unlink(PrinterMemoryAllocator* a, Node* n) {
    if (n->previous != nullptr) {
        n->previous->next = n->next;
    } else {
        a->least_recent = n->next;
    }
    if (n->next != nullptr) {
        n->next->previous = n->previous;
    } else {
        a->most_recent = n->previous;
    }
    n->previous = n->next = nullptr;
}

void AppendMostRecent(PrinterMemoryAllocator* a, Node* n) {
    n->previous = a->most_recent;
    n->next = nullptr;
    if (a->most_recent != nullptr) {
        a->most_recent->next = n;
    } else {
        a->least_recent = n;
    }
    a->most_recent = n;
}

void PrependLeastRecent(PrinterMemoryAllocator* a, Node* n) {
    n->next = a->least_recent;
    n->previous = nullptr;
    if (a->least_recent != nullptr) {
        a->least_recent->previous = n;
    } else {
        a->most_recent = n;
    }
    a->least_recent = n;
}

void MoveToMostRecent(PrinterMemoryAllocator* a, Node* n) {
    if (a->most_recent == n) return;
    Unlink(a, n);
    AppendMostRecent(a, n);
}

void MoveToLeastRecent(PrinterMemoryAllocator* a, Node* n) {
    if (a->least_recent == n) return;
    Unlink(a, n);
    PrependLeastRecent(a, n);
}

void MarkFree(PrinterMemoryAllocator* a, Node* n) {
    if (n->used) Unchain(a, n);
    n->used = false;
    n->font_id = 0;
    n->code = 0;
    n->format = 0;
}

void Assign(PrinterMemoryAllocator* a, Node* n, int16_t code, int16_t font_id, uint8_t format) {
    MarkFree(a, n);
    n->used = true;
    n->code = code;
    n->font_id = font_id;
    n->format = format;
    n->key = KeyOf(code, font_id, format);
    ++a->used_count;
    GrowBuckets(a);
    Node*& head = a->buckets[BucketOf(a, n->key)];
    n->chained = head;
    head = n;
}

uint32_t RoundUp(uint32_t size) {
    uint64_t r = (static_cast<uint64_t>(size) + kMemoryUnit - 1) / kMemoryUnit * kMemoryUnit;
    return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

// Nodes adjacent to F's block, first in use order; none when nothing touches it.
const Node* FirstAdjacent(const PrinterMemoryAllocator* a, const Node* f, uint64_t low, uint64_t high) {
    for (const Node* n = a->least_recent; n != nullptr; n = n->next) {
        if (n == f) continue;
        if (n->offset == high || n->offset + n->size == low) return n;
    }
    return nullptr;
}

}  // namespace

uint16_t CreatePrinterMemory(uint32_t capacity, PrinterMemoryAllocator** out) {
    if (out == nullptr) return kMemoryRefused;
    *out = nullptr;
    auto* a = new (std::nothrow) PrinterMemoryAllocator{};
    if (a == nullptr) return kMemoryNoHostMemory;
    a->capacity = capacity / kMemoryUnit * kMemoryUnit;
    a->buckets = new (std::nothrow) Node*[kFirstBuckets]();
    a->bucket_count = kFirstBuckets;
    auto* n = a->buckets == nullptr ? nullptr : new (std::nothrow) Node{};
    if (n == nullptr) {
        delete[] a->buckets;
        delete a;
        return kMemoryNoHostMemory;
    }
    n->size = a->capacity;
    AppendMostRecent(a, n);
    *out = a;
    return kMemoryOk;
}

uint16_t DestroyPrinterMemory(PrinterMemoryAllocator* a) {
    if (a == nullptr) return kMemoryRefused;
    Node* n = a->most_recent;
    while (n != nullptr) {
        Node* previous = n->previous;
        delete n;
        n = previous;
    }
    delete[] a->buckets;
    delete a;
    return kMemoryOk;
}

uint32_t PrinterMemoryCapacity(const PrinterMemoryAllocator* a) {
    return a == nullptr ? 0 : a->capacity;
}

uint16_t FindPrinterMemory(PrinterMemoryAllocator* a, int16_t code, int16_t font_id, uint8_t format,
                           uint64_t* offset) {
    if (a == nullptr) return kMemoryNoAllocator;
    // The most recently used block of that key, as a walk from that end would find: a
    // chain holds the blocks of one key from the most to the least recently used.
    const uint64_t key = KeyOf(code, font_id, format);
    Node* found = a->buckets[BucketOf(a, key)];
    while (found != nullptr && found->key != key) found = found->chained;
    if (found == nullptr) return kMemoryNotFound;
    if (offset != nullptr) *offset = found->offset;
    MoveToMostRecent(a, found);
    return kMemoryOk;
}

uint32_t FindPrinterMemoryRun(PrinterMemoryAllocator* a, int16_t font_id, uint8_t format,
                              const int16_t* codes, uint32_t count, uint64_t highest, uint64_t alignment,
                              uint64_t* offsets, bool* refused) {
    *refused = false;
    if (a == nullptr) return 0;
    // Lookups neither add nor remove blocks: the table stays as it is for the whole run.
    Node* const* buckets = a->buckets;
    const uint32_t mask = a->bucket_count - 1;
    const uint64_t font_key = KeyOf(0, font_id, format);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t key = font_key | static_cast<uint16_t>(codes[i]);
        Node* found = buckets[BucketAt(key, mask)];
        while (found != nullptr && found->key != key) found = found->chained;
        if (found == nullptr) return i;
        offsets[i] = found->offset;
        MoveToMostRecent(a, found);
        if (found->offset > highest || (found->offset & (alignment - 1)) != 0) {
            *refused = true;
            return i + 1;
        }
    }
    return count;
}

uint16_t ProbePrinterMemory(const PrinterMemoryAllocator* a, uint32_t size, uint64_t* offset) {
    if (a == nullptr) return kMemoryRefused;
    const uint32_t s = RoundUp(size);
    if (s == 0 || s >= a->capacity) return kMemoryRefused;
    for (const Node* n = a->least_recent; n != nullptr; n = n->next) {
        if (n->size >= s) {
            if (offset != nullptr) *offset = n->offset + n->size - s;
            return kMemoryOk;
        }
    }
    const Node* f = a->least_recent;
    uint64_t low = f->offset;
    uint64_t high = f->offset + f->size;
    while (high - low < s) {
        const Node* n = FirstAdjacent(a, f, low, high);
        if (n == nullptr) return kMemoryRefused;
        if (n->offset == high) {
            high += n->size;
        } else {
            low = n->offset;
        }
    }
    if (offset != nullptr) *offset = low;
    return kMemoryOk;
}

uint16_t AllocatePrinterMemory(PrinterMemoryAllocator* a, int16_t code, int16_t font_id, uint8_t format,
                               uint32_t size, uint64_t* offset) {
    if (a == nullptr) return kMemoryRefused;
    const uint32_t s = RoundUp(size);
    if (s == 0 || s >= a->capacity) return kMemoryRefused;

    // First fit in use order; the block's glyph, if any, is evicted.
    for (Node* n = a->least_recent; n != nullptr; n = n->next) {
        if (n->size < s) continue;
        if (n->size == s) {
            MoveToMostRecent(a, n);
        } else {
            auto* upper = new (std::nothrow) Node{};
            if (upper == nullptr) return kMemoryNoHostMemory;
            upper->offset = n->offset + n->size - s;
            upper->size = s;
            AppendMostRecent(a, upper);
            n->size -= s;
            MarkFree(a, n);
            MoveToLeastRecent(a, n);
        }
        Assign(a, a->most_recent, code, font_id, format);
        if (offset != nullptr) *offset = a->most_recent->offset;
        return kMemoryOk;
    }

    // No block is large enough: merge the oldest block with its neighbours.
    Node* f = a->least_recent;
    for (;;) {
        Node* n = const_cast<Node*>(FirstAdjacent(a, f, f->offset, f->offset + f->size));
        if (n == nullptr) return kMemoryRefused;
        if (n->offset + n->size == f->offset) {
            std::swap(n->offset, f->offset);
            std::swap(n->size, f->size);
        }
        f->size += n->size;
        MarkFree(a, n);
        if (f->size > s) {
            n->offset = f->offset + s;
            n->size = f->size - s;
            MoveToLeastRecent(a, n);
            f->size = s;
            MoveToMostRecent(a, f);
            break;
        }
        Unlink(a, n);
        delete n;
        if (f->size == s) {
            MoveToMostRecent(a, f);
            break;
        }
        MarkFree(a, f);
    }
    Assign(a, f, code, font_id, format);
    if (offset != nullptr) *offset = f->offset;
    return kMemoryOk;
}

std::vector<PrinterMemoryBlock> PrinterMemoryBlocks(const PrinterMemoryAllocator* a) {
    std::vector<PrinterMemoryBlock> blocks;
    if (a == nullptr) return blocks;
    for (const Node* n = a->least_recent; n != nullptr; n = n->next) {
        blocks.push_back({n->offset, n->size, n->used, n->font_id, n->code, n->format});
    }
    return blocks;
}

}  // namespace kelv::device
