// Packet buffer and request-id counter of the SNMP layer.
#include "printmgmt/snmp/snmp_packet_buffer.h"

#include <atomic>
#include <new>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// Keeps one owned byte block, a cursor into it and the mode that picks its deallocator, and draws
// request numbers from a shared atomic. A block comes in through attach() or reserve(), and both
// free the old one first. It leaves through detach(), after which the caller must free it, or
// through free(), which the destructor also runs.
ByteBuffer* ByteBuffer::create(int* result) {
    ByteBuffer* buffer = PmNew<ByteBuffer>();
    if (result) *result = buffer ? 0 : kPmNoMemory;
    return buffer;
}

void ByteBuffer::release() {
    delete this;
}

ByteBuffer::~ByteBuffer() {
    free();
}

void ByteBuffer::attach(uint8_t* block, uint64_t length, int32_t mode) {
    free();
    data_ = cursor_ = block;
    length_ = block ? length : 0;
    mode_ = mode;
}

uint8_t* ByteBuffer::detach(uint64_t* length) {
    uint8_t* block = data_;
    if (length) *length = length_;
    data_ = cursor_ = nullptr;
    length_ = 0;
    return block;
}

void ByteBuffer::free() {
    if (data_) {
        if (mode_ == kGeneralHeap)
            delete[] data_;
        else if (mode_ == kCHeap)
            PmFree(data_);
    }
    data_ = cursor_ = nullptr;
    length_ = 0;
}

bool ByteBuffer::reserve(uint64_t size) {
    if (AllocationShouldFail()) return false;
    // A size of 0 still allocates one byte, so data() is not null while length() reports 0.
    uint8_t* block = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (!block) return false;
    attach(block, size, kGeneralHeap);
    return true;
}

void ByteBuffer::seek(uint64_t offset) {
    // An offset past the end is clamped: with 10 bytes, seek(12) puts the cursor at 10 and
    // remaining() gives 0 instead of wrapping below zero.
    cursor_ = data_ ? data_ + (offset < length_ ? offset : length_) : nullptr;
}

uint64_t ByteBuffer::remaining() const {
    return data_ ? length_ - static_cast<uint64_t>(cursor_ - data_) : 0;
}

namespace {
// The first fetch_add returns 0xFFFFFFFF, and adding 1 wraps to 0.
std::atomic<uint32_t> g_request_id{0xFFFFFFFFu};
}

uint32_t NextRequestId() {
    return g_request_id.fetch_add(1) + 1;
}

}  // namespace kelv::pm
