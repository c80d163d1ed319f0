// Helpers of the SNMP tests: hex byte strings, a byte comparison that names the
// first differing offset, owners that end model objects, and request builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"

namespace kelv::pm::snmptest {

using Bytes = std::vector<uint8_t>;

// "30 26 02 01" (spaces and '|' ignored) into bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair until the second arrives; -1 means that none is waiting.
    int nibble = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // Skips every character that is not a hex digit, even inside a pair, so "3 0" gives 0x30.
        // A prefix is not understood: in "0x30" the x is skipped and 0 and 3 form 0x03.
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            // The shift binds tighter than the OR: "26" gives 2 << 4 | 6, which is 0x26.
            out.push_back(static_cast<uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    // A last digit without a partner adds no byte: "30 2" gives only 0x30.
    return out;
}

inline std::string Dump(const Bytes& b) {
    std::string s;
    // Two digits and the terminator fit.
    char cell[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02x", b[i]);
        // Sixteen bytes to a line: byte 0 gets the indent, byte 16 a line break and the indent,
        // the others one space. The std::string makes the plus a concatenation.
        s += (i % 16 == 0 ? (i ? "\n  " : "  ") : " ") + std::string(cell);
    }
    return s;
}

inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    // The scan stops at the end of the shorter side, so if one is a prefix of the other the offset
    // is its length: 30 26 against 30 26 02 reports 2.
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return ::testing::AssertionFailure()
           << "first difference at offset " << at << "\nexpected (" << expected.size() << " bytes):\n"
           << Dump(expected) << "\nactual (" << actual.size() << " bytes):\n"
           << Dump(actual);
}

// Ends an object of the model with its destroy (or release) when the test ends.
template <class T>
struct Own {
    T* p = nullptr;
    Own() = default;
    explicit Own(T* q) : p(q) {}
    ~Own() { reset(); }
    // Two owners of one pointer would end the object twice.
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
    void reset(T* q = nullptr) {
        // The literal 0 is an int, so the overload with destroy wins when both exist. A type
        // without destroy drops out of that overload, and 0 converts to long for the one with
        // release.
        if (p) End(p, 0);
        p = q;
    }
    // Gives the object up without ending it; the caller must do that now.
    T* release() {
        T* q = p;
        p = nullptr;
        return q;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }

  private:
    template <class U>
    static auto End(U* u, int) -> decltype(u->destroy()) {
        u->destroy();
    }
    template <class U>
    static auto End(U* u, long) -> decltype(u->release()) {
        u->release();
    }
};

inline IPmsOid* Oid(const char* text) {
    int r = 0;
    IPmsOid* oid = CreateOidFromText(text, &r);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The test goes on
    // after a failure, with the pointer the factory gave.
    EXPECT_EQ(r, 0) << text;
    return oid;
}

// Takes the type first, the reverse of CreateValueFromText.
inline IPmsValue* Value(int type, const char* text) {
    int r = 0;
    IPmsValue* value = CreateValueFromText(text, type, &r);
    EXPECT_EQ(r, 0) << text;
    return value;
}

inline IPmsCommunityTarget* Target(int version, const char* community, uint64_t max_size = 1400) {
    // The caller owns the target. Time-out, retries, port and address keep their defaults.
    IPmsCommunityTarget* target = CreateCommunityTarget(nullptr);
    (void)target->set_version(version);
    (void)target->set_community(community);
    (void)target->set_max_message_size(max_size);
    return target;
}

inline IPmsPdu* Pdu(int type, int32_t request_id) {
    // The caller owns the PDU, for example through Own.
    IPmsPdu* pdu = CreatePdu(nullptr);
    pdu->set_type(type);
    pdu->set_request_id(request_id);
    return pdu;
}

// A datagram as the receive path hands it on: a C-heap block of exactly its size.
inline ByteBuffer* Datagram(const Bytes& bytes) {
    ByteBuffer* buffer = ByteBuffer::create(nullptr);
    uint8_t* block = static_cast<uint8_t*>(PmAlloc(bytes.size()));
    // An empty vector may return a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    buffer->attach(block, bytes.size(), ByteBuffer::kCHeap);
    return buffer;
}

inline Bytes Message(ByteBuffer* buffer) {
    // Copies what lies between the cursor and the end, so the bytes outlive the buffer. Encode
    // depends on that, as its buffer ends on return.
    return Bytes(buffer->cursor(), buffer->cursor() + buffer->remaining());
}

// Encodes a PDU for a target; the bytes, or empty with the code in `result`.
inline Bytes Encode(IPmsPdu* pdu, IPmsSnmpTarget* target, int* result = nullptr, uint64_t* count = nullptr) {
    Own<ByteBuffer> buffer(ByteBuffer::create(nullptr));
    int r = CodecRegistry::instance()->encode(pdu, target, buffer.get(), count);
    if (result) *result = r;
    // A failure also gives an empty vector, so a test that must tell the two apart has to pass
    // result.
    return r == 0 ? Message(buffer.get()) : Bytes();
}

inline std::string Text(IPmsValue* value) {
    int r = 0;
    CPmsOctetBuffer* text = value->to_text(&r);
    // Built with the length, so zero bytes inside the text survive. A missing buffer or null data
    // gives an empty string.
    std::string s = text && text->get_data() ? std::string(text->get_data(), text->get_length()) : "";
    // to_text can return a buffer even when it reports an error, so it is ended here whatever r
    // says.
    if (text) text->destroy();
    return s;
}

}  // namespace kelv::pm::snmptest
