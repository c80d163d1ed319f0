// MD5 (RFC 1321) for the printer identifier: the digest state lives in the caller's
// object, one per computation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelv::settings::detail {

class Md5 {
  public:
    Md5();
    void Update(const void* data, size_t size);
    // The 16-byte digest; the object is spent afterwards.
    void Final(uint8_t digest[16]);

  private:
    void Block(const uint8_t* block);
    uint32_t state_[4];
    uint64_t length_ = 0;  // bytes
    uint8_t buffer_[64] = {};
    size_t used_ = 0;
};

}  // namespace kelv::settings::detail
