// CPmsOctetBuffer: every change makes one new allocation and keeps the old bytes
// when it fails (-3).
#include "printmgmt/base/octet_buffer.h"

#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// Holds a counted byte string in one heap block that this object alone owns and frees. The text
// and buffer variants work out a length and hand over to the raw set, append and equals, so the
// rules for memory and null input sit there. The NUL behind the bytes is not counted in length_,
// and bytes of value zero may occur inside the contents.
CPmsOctetBuffer::~CPmsOctetBuffer() {
    PmFree(data_);
}

CPmsOctetBuffer* CPmsOctetBuffer::create() {
    return PmNew<CPmsOctetBuffer>();
}

void CPmsOctetBuffer::destroy() {
    delete this;
}

int CPmsOctetBuffer::set(const void* data, uint64_t length) {
    if (length == 0 || !data) {
        PmFree(data_);
        data_ = nullptr;
        length_ = 0;
        return 0;
    }
    char* fresh = static_cast<char*>(PmAlloc(length + 1));
    if (!fresh) return kPmNoMemory;
    std::memcpy(fresh, data, length);
    fresh[length] = 0;
    // Freed only after the copy, so data may point into this buffer's own bytes.
    PmFree(data_);
    data_ = fresh;
    length_ = length;
    return 0;
}

int CPmsOctetBuffer::set_text(const char* text) {
    return set(text, text ? std::strlen(text) : 0);
}

int CPmsOctetBuffer::append(const void* data, uint64_t length) {
    if (length == 0 || !data) return 0;
    // Holding 3 bytes and adding 2 allocates 6: old bytes at 0, new ones at 3, the NUL at 5.
    char* fresh = static_cast<char*>(PmAlloc(length_ + length + 1));
    if (!fresh) return kPmNoMemory;
    if (length_) std::memcpy(fresh, data_, length_);
    std::memcpy(fresh + length_, data, length);
    fresh[length_ + length] = 0;
    PmFree(data_);
    data_ = fresh;
    length_ += length;
    return 0;
}

int CPmsOctetBuffer::append_text(const char* text) {
    return text ? append(text, std::strlen(text)) : 0;
}

int CPmsOctetBuffer::append_buffer(const CPmsOctetBuffer* other) {
    return other ? append(other->data_, other->length_) : 0;
}

int CPmsOctetBuffer::clone(CPmsOctetBuffer** out) const {
    if (!out) return kPmBadArgument;
    *out = nullptr;
    CPmsOctetBuffer* copy = create();
    if (!copy) return kPmNoMemory;
    if (copy->set(data_, length_) != 0) {
        copy->destroy();
        return 0;  // the object was made; its bytes were not
    }
    *out = copy;
    return 0;
}

bool CPmsOctetBuffer::equals(const void* data, uint64_t length) const {
    // An empty comparison ignores data, which may then be null. Past this line, equal lengths are
    // non-zero, so data_ is not null when memcmp reads it.
    if (length == 0) return length_ == 0;
    return data && length == length_ && std::memcmp(data, data_, length) == 0;
}

bool CPmsOctetBuffer::equals_text(const char* text) const {
    return text && equals(text, std::strlen(text));
}

bool CPmsOctetBuffer::equals_buffer(const CPmsOctetBuffer* other) const {
    return other && equals(other->data_, other->length_);
}

}  // namespace kelv::pm
