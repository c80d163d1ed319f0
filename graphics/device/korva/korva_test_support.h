// Test support for the KORVA tests: a stream gathered in memory, byte comparison with
// the first differing offset and hex dumps, and decoding into command lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/korva/korva_decoder.h"
#include "device/output/output_stream.h"

namespace kelv::device::testing {

inline std::string Hex(const std::vector<uint8_t>& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        if (i != 0) s += ' ';
        s += buf;
    }
    return s;
}

inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                            const std::vector<uint8_t>& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return ::testing::AssertionFailure()
           << "first difference at offset " << i << "\n  actual:   " << Hex(actual)
           << "\n  expected: " << Hex(expected);
}

// An output stream over a memory sink, destroyed with the fixture.
struct MemoryStream {
    MemorySink sink;
    OutputStream* stream = nullptr;

    MemoryStream() {
        stream = CreateOutputStream(nullptr);
        if (OpenOnMemorySink(stream, &sink) != 0) ADD_FAILURE() << "memory stream did not open";
    }
    ~MemoryStream() { DestroyOutputStream(stream); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Every byte written so far (flushing the buffer).
    const std::vector<uint8_t>& Bytes() {
        (void)FlushOutput(stream);
        return sink.bytes;
    }
    std::vector<std::string> Lines() {
        const std::vector<uint8_t>& b = Bytes();
        DecodeResult r = DecodeKorvaCommands(b.data(), b.size());
        EXPECT_TRUE(r.ok) << FormatListing(r);
        return CommandLines(r);
    }
};

}  // namespace kelv::device::testing
