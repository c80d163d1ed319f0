// What the escape tests share: little-endian records built and read byte by byte, and
// an A4 device context of the sample printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/pdev_test_support.h"

namespace kelv::graphics::testing {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint32_t Get32(const Bytes& b, size_t at = 0) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t Get16(const Bytes& b, size_t at = 0) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The sample printer with an A4 device context on demand.
class A4PrinterTest : public SamplePrinterTest {
  protected:
    // A fresh device context on A4 paper (the caller disables it).
    Pdev* EnableA4() {
        devmode_ = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { UseForm(d, u"A4", 9, 2100, 2970); });
        GDIINFO g{};
        DEVINFO d{};
        return Enable(devmode_, &g, &d);
    }

    std::vector<BYTE> devmode_;
};

}  // namespace kelv::graphics::testing
