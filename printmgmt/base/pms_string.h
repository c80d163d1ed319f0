// CPmsString: the library's small 8-bit text value (ANSI code page), always
// NUL-terminated, never failing loudly: an allocation failure leaves it empty.
// Buffers grow in fixed steps (64, 128, 256, 512, 1024, then exact).
#pragma once

#include <cstdint>

namespace kelv::pm {

class CPmsString {
  public:
    static constexpr uint64_t npos = ~uint64_t{0};

    CPmsString() { init(); }
    explicit CPmsString(const char* text);
    ~CPmsString() { free_storage(); }
    // Copied only through assign.
    CPmsString(const CPmsString&) = delete;
    CPmsString& operator=(const CPmsString&) = delete;

    void init();
    void free_storage();
    void assign(const char* data, uint64_t length);
    void assign(const CPmsString& other);
    void assign(const char* text);
    void append(const char* data, uint64_t length);
    void append(const char* text);
    void append(char c);
    void erase(uint64_t pos, uint64_t count = npos);
    // Position of byte `c` at or after `start`, never inside a double-byte character.
    uint64_t find_char(char c, uint64_t start = 0) const;
    int compare(const CPmsString& other) const;
    bool equals(const CPmsString& other) const;
    uint64_t get_length() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    const char* c_str() const { return data_; }
    // Bytes of the owned buffer including the NUL; 0 when nothing is owned.
    uint64_t get_capacity() const { return capacity_; }

    // The buffer size for a text of `length` bytes.
    static uint64_t capacity_step(uint64_t length);

  private:
    bool owns(const char* p) const { return capacity_ != 0 && p >= data_ && p < data_ + capacity_; }

    uint64_t length_;
    uint64_t capacity_;
    char* data_;
};

}  // namespace kelv::pm
