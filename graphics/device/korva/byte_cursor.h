// Bounds-checked byte cursors for the wire formats of the graphics module: KORVA
// operands are big-endian, page-store records little-endian. A cursor never reads or
// writes past its end; a failed step leaves it where it was and answers false.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelv::device {

class ByteWriter {
  public:
    ByteWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t written() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

    [[nodiscard]] bool put_u8(uint32_t v) { return put_be(v, 1); }
    [[nodiscard]] bool put_be16(uint32_t v) { return put_be(v, 2); }
    [[nodiscard]] bool put_be24(uint32_t v) { return put_be(v, 3); }
    [[nodiscard]] bool put_be32(uint32_t v) { return put_be(v, 4); }
    [[nodiscard]] bool put_f32be(float v) { return put_be(std::bit_cast<uint32_t>(v), 4); }
    [[nodiscard]] bool put_le16(uint32_t v) { return put_le(v, 2); }
    [[nodiscard]] bool put_le32(uint32_t v) { return put_le(v, 4); }
    [[nodiscard]] bool put_bytes(const uint8_t* bytes, size_t n) {
        if (n > remaining() || (n != 0 && bytes == nullptr)) return false;
        if (n != 0) std::memcpy(data_ + pos_, bytes, n);
        pos_ += n;
        return true;
    }

  private:
    bool put_be(uint32_t v, int n) {
        if (static_cast<size_t>(n) > remaining()) return false;
        for (int i = n - 1; i >= 0; --i) data_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }
    bool put_le(uint32_t v, int n) {
        if (static_cast<size_t>(n) > remaining()) return false;
        for (int i = 0; i < n; ++i) data_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }

    uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t offset() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }
    const uint8_t* here() const { return data_ + pos_; }
    // The byte at the cursor without moving; -1 at the end.
    int peek() const { return pos_ < size_ ? data_[pos_] : -1; }

    [[nodiscard]] bool get_u8(uint32_t& v) { return get_be(v, 1); }
    [[nodiscard]] bool get_be16(uint32_t& v) { return get_be(v, 2); }
    [[nodiscard]] bool get_be24(uint32_t& v) { return get_be(v, 3); }
    [[nodiscard]] bool get_be32(uint32_t& v) { return get_be(v, 4); }
    [[nodiscard]] bool get_f32be(float& v) {
        uint32_t bits = 0;
        if (!get_be(bits, 4)) return false;
        v = std::bit_cast<float>(bits);
        return true;
    }
    [[nodiscard]] bool get_le16(uint32_t& v) { return get_le(v, 2); }
    [[nodiscard]] bool get_le32(uint32_t& v) { return get_le(v, 4); }
    [[nodiscard]] bool skip(size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }

  private:
    bool get_be(uint32_t& v, int n) {
        if (static_cast<size_t>(n) > remaining()) return false;
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) r = (r << 8) | data_[pos_ + i];
        pos_ += n;
        v = r;
        return true;
    }
    bool get_le(uint32_t& v, int n) {
        if (static_cast<size_t>(n) > remaining()) return false;
        uint32_t r = 0;
        for (int i = n - 1; i >= 0; --i) r = (r << 8) | data_[pos_ + i];
        pos_ += n;
        v = r;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kelv::device
