// Little-endian reads and writes of stored values at a byte address. Callers check the
// bounds first (the item engine checks every field against its block).
#pragma once

#include <cstdint>

namespace kelv::settings::detail {

// Built from single bytes, so neither the machine's byte order nor the alignment of p matters: 34
// 12 reads as 0x1234.
inline uint16_t get_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
inline uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get_le64(const uint8_t* p) {
    return static_cast<uint64_t>(get_le32(p)) | (static_cast<uint64_t>(get_le32(p + 4)) << 32);
}
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void put_le64(uint8_t* p, uint64_t v) {
    put_le32(p, static_cast<uint32_t>(v));
    put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}
// Value of `width` bytes (1, 2, 4 or 8).
inline uint64_t get_le(const uint8_t* p, int width) {
    // Any width other than 1, 2 or 4 touches eight bytes, so the bounds check must have used the
    // same width.
    switch (width) {
        case 1:
            return p[0];
        case 2:
            return get_le16(p);
        case 4:
            return get_le32(p);
        default:
            return get_le64(p);
    }
}
inline void put_le(uint8_t* p, int width, uint64_t v) {
    // Higher bits are dropped without notice: 0x12345 at width 2 stores 45 23.
    switch (width) {
        case 1:
            p[0] = static_cast<uint8_t>(v);
            break;
        case 2:
            put_le16(p, static_cast<uint16_t>(v));
            break;
        case 4:
            put_le32(p, static_cast<uint32_t>(v));
            break;
        default:
            put_le64(p, v);
            break;
    }
}

}  // namespace kelv::settings::detail
