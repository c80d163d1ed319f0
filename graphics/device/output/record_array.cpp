// Growable tables of fixed-size records behind the stream's page record and span
// tables. Indexes are checked against the capacity; growth keeps the old records.
#include <cstring>
#include <new>

#include "device/output/spool_file.h"

namespace kelv::device {

// Keeps equal-sized records back to back in one heap block, so record i starts at byte i *
// record_length. A table is set up once by init or create, which overwrite the fields without
// freeing a block, and ends with FreeRecordArray. Put, get and clear move whole records, so the
// caller's buffer must hold record_length bytes. None of them grows the table; a caller that needs
// a higher index calls GrowRecordArray first.
void InitRecordArray(RecordArray* a) {
    if (a != nullptr) *a = RecordArray{};
}

int CreateRecordArray(RecordArray* a, uint16_t record_length, uint16_t growth_step) {
    if (a == nullptr) return kSpoolFailed;
    *a = RecordArray{};
    if (record_length == 0 || growth_step == 0) return kSpoolFailed;
    const size_t bytes = static_cast<size_t>(record_length) * growth_step;
    // The trailing () zeroes the block, so a record not yet written reads back as zeros.
    a->block = new (std::nothrow) uint8_t[bytes]();
    if (a->block == nullptr) return kSpoolFailed;
    a->capacity = growth_step;
    a->record_length = record_length;
    a->growth_step = growth_step;
    return 0;
}

int GrowRecordArray(RecordArray* a) {
    if (a == nullptr || a->block == nullptr) return kSpoolFailed;
    // Added in 32 bits so the sum cannot wrap before the check: 65000 + 1000 gives 66000 and is
    // refused, where 16 bits would hold 464.
    const uint32_t capacity = static_cast<uint32_t>(a->capacity) + a->growth_step;
    if (capacity > UINT16_MAX) return kSpoolFailed;  // the capacity field is 16 bits
    const size_t bytes = static_cast<size_t>(capacity) * a->record_length;
    auto* block = new (std::nothrow) uint8_t[bytes]();
    // The old block is still in place here, so a failed growth leaves the table usable as it was.
    if (block == nullptr) return kSpoolFailed;
    std::memcpy(block, a->block, static_cast<size_t>(a->capacity) * a->record_length);
    delete[] a->block;
    a->block = block;
    a->capacity = static_cast<uint16_t>(capacity);
    return 0;
}

int PutRecord(RecordArray* a, uint32_t index, const void* record) {
    if (a == nullptr || a->block == nullptr || record == nullptr || index >= a->capacity) return kSpoolFailed;
    std::memcpy(a->block + static_cast<size_t>(index) * a->record_length, record, a->record_length);
    return 0;
}

int GetRecord(const RecordArray* a, uint32_t index, void* record) {
    if (a == nullptr || a->block == nullptr || record == nullptr || index >= a->capacity) return kSpoolFailed;
    std::memcpy(record, a->block + static_cast<size_t>(index) * a->record_length, a->record_length);
    return 0;
}

// The fill is repeated per byte: 0xFF turns a 16-bit field into 0xFFFF.
int ClearRecord(RecordArray* a, uint32_t index, uint8_t fill) {
    if (a == nullptr || a->block == nullptr || index >= a->capacity) return kSpoolFailed;
    std::memset(a->block + static_cast<size_t>(index) * a->record_length, fill, a->record_length);
    return 0;
}

void FreeRecordArray(RecordArray* a) {
    if (a == nullptr) return;
    // Resetting the fields afterwards makes a second call harmless.
    delete[] a->block;
    *a = RecordArray{};
}

// Counts the slots allocated, not the records written.
uint16_t RecordArrayCapacity(const RecordArray* a) {
    return a == nullptr ? 0 : a->capacity;
}
uint16_t RecordArrayRecordLength(const RecordArray* a) {
    return a == nullptr ? 0 : a->record_length;
}

}  // namespace kelv::device
