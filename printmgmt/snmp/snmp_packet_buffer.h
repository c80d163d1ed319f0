// ByteBuffer: the bytes of one SNMP message on its way to or from the network, with
// the way its block was allocated so that whoever ends it frees it rightly; and
// NextRequestId, the process-wide counter that numbers every request.
#pragma once

#include <cstdint>

namespace kelv::pm {

class ByteBuffer {
  public:
    // How the block was allocated.
    enum Mode : int32_t {
        kGeneralHeap = 1,  // new[] / delete[]
        kCHeap = 2,        // PmAlloc (malloc) / PmFree
    };

    // A new empty buffer (mode 1, no block); -3 and null when memory runs out.
    static ByteBuffer* create(int* result);

    void release();
    // Frees the current block, then takes this one.
    void attach(uint8_t* block, uint64_t length, int32_t mode);
    // Hands the block to the caller and forgets it.
    uint8_t* detach(uint64_t* length);
    void free();
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint64_t length() const { return length_; }
    // A general-heap block of `size` bytes replaces the current one.
    [[nodiscard]] bool reserve(uint64_t size);
    uint8_t* cursor() { return cursor_; }
    const uint8_t* cursor() const { return cursor_; }
    // Cursor = data + offset (never past the end of the block).
    void seek(uint64_t offset);
    // Bytes from the cursor to the end of the block.
    uint64_t remaining() const;

    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

  private:
    uint8_t* data_ = nullptr;
    uint8_t* cursor_ = nullptr;
    uint64_t length_ = 0;
    int32_t mode_ = kGeneralHeap;
};

// The next request id: 0 first, then 1, 2, ... wrapping after 0xFFFFFFFF.
uint32_t NextRequestId();

}  // namespace kelv::pm
