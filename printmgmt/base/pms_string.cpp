// CPmsString. The hard parts: the shared empty text that is never written or freed,
// sources that lie inside the string's own buffer, and a character search that
// skips the trail bytes of double-byte characters.
#include "printmgmt/base/pms_string.h"

#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "win/nls.h"

namespace kelv::pm {
namespace {
char g_empty_text[1] = {0};  // shared by every string that owns no buffer; stays 0
}

CPmsString::CPmsString(const char* text) {
    init();
    if (text) assign(text, std::strlen(text));
}

void CPmsString::init() {
    length_ = 0;
    capacity_ = 0;
    data_ = g_empty_text;
}

uint64_t CPmsString::capacity_step(uint64_t length) {
    for (uint64_t step = 64; step <= 1024; step *= 2)
        if (length < step) return step;
    return length + 1;
}

void CPmsString::free_storage() {
    length_ = 0;
    if (capacity_ != 0) PmFree(data_);
    capacity_ = 0;
    data_ = g_empty_text;
}

void CPmsString::assign(const char* data, uint64_t length) {
    if (data == data_ && capacity_ != 0) return;  // its own text
    if (length == 0 || !data) {
        free_storage();
        return;
    }
    if (length < capacity_) {
        std::memmove(data_, data, length);
        data_[length] = 0;
        length_ = length;
        return;
    }
    uint64_t step = capacity_step(length);
    char* fresh = static_cast<char*>(PmAlloc(step));
    if (fresh) std::memcpy(fresh, data, length);  // before the old buffer goes: data may lie in it
    free_storage();
    if (!fresh) return;
    fresh[length] = 0;
    data_ = fresh;
    length_ = length;
    capacity_ = step;
}

void CPmsString::assign(const CPmsString& other) {
    if (&other == this) return;
    assign(other.data_, other.length_);
}

void CPmsString::assign(const char* text) {
    if (text == data_) return;
    assign(text, text ? std::strlen(text) : 0);
}

void CPmsString::append(const char* data, uint64_t length) {
    if (length == 0 || !data) return;
    if (length_ + length < capacity_) {
        std::memmove(data_ + length_, data, length);
        length_ += length;
        data_[length_] = 0;
        return;
    }
    uint64_t total = length_ + length;
    uint64_t step = capacity_step(total);
    char* fresh = static_cast<char*>(PmAlloc(step));
    if (!fresh) {
        free_storage();
        return;
    }
    std::memcpy(fresh, data_, length_);
    std::memcpy(fresh + length_, data, length);
    fresh[total] = 0;
    if (capacity_ != 0) PmFree(data_);
    data_ = fresh;
    length_ = total;
    capacity_ = step;
}

void CPmsString::append(const char* text) {
    if (text) append(text, std::strlen(text));
}

void CPmsString::append(char c) {
    append(&c, 1);
}

void CPmsString::erase(uint64_t pos, uint64_t count) {
    if (length_ == 0 || pos >= length_) return;
    if (count == npos || count > length_ - pos) count = length_ - pos;
    if (pos == 0 && count == length_) {
        free_storage();
        return;
    }
    if (pos + count < length_) {
        std::memmove(data_ + pos, data_ + pos + count, length_ - (pos + count) + 1);
        length_ -= count;
        return;
    }
    data_[pos] = 0;
    length_ = pos;
}

uint64_t CPmsString::find_char(char c, uint64_t start) const {
    if (start >= length_ || c == 0) return npos;
    for (uint64_t i = start; i < length_; ++i) {
        BYTE b = static_cast<BYTE>(data_[i]);
        if (IsDBCSLeadByte(b) && i + 1 < length_) {
            ++i;  // the trail byte is never a match
            continue;
        }
        if (data_[i] == c) return i;
    }
    return npos;
}

int CPmsString::compare(const CPmsString& other) const {
    int r = std::strcmp(data_, other.data_);  // strcmp compares as unsigned bytes
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool CPmsString::equals(const CPmsString& other) const {
    return std::strcmp(data_, other.data_) == 0;
}

}  // namespace kelv::pm
