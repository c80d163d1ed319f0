// CPmsOctetBuffer: the SNMP object model's byte string (engine IDs, value texts,
// address texts). The bytes are kept with one NUL behind them so that a text can
// be lent as a C string; an empty buffer holds no memory at all.
#pragma once

#include <cstdint>

namespace kelv::pm {

class CPmsOctetBuffer {
  public:
    CPmsOctetBuffer() = default;
    ~CPmsOctetBuffer();
    CPmsOctetBuffer(const CPmsOctetBuffer&) = delete;
    CPmsOctetBuffer& operator=(const CPmsOctetBuffer&) = delete;

    // A new empty buffer on the heap, null when memory runs out; ended by destroy.
    static CPmsOctetBuffer* create();
    void destroy();
    uint64_t get_length() const { return length_; }
    // The bytes followed by a NUL, or null when empty.
    const char* get_data() const { return data_; }
    [[nodiscard]] int set(const void* data, uint64_t length);
    [[nodiscard]] int set_text(const char* text);
    [[nodiscard]] int append(const void* data, uint64_t length);
    [[nodiscard]] int append_text(const char* text);
    [[nodiscard]] int append_buffer(const CPmsOctetBuffer* other);
    [[nodiscard]] int clone(CPmsOctetBuffer** out) const;
    bool equals(const void* data, uint64_t length) const;
    bool equals_text(const char* text) const;
    bool equals_buffer(const CPmsOctetBuffer* other) const;

  private:
    uint64_t length_ = 0;
    char* data_ = nullptr;
};

}  // namespace kelv::pm
