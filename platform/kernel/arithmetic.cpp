// MulDiv: a 32-bit product scaled by a divisor through a 64-bit intermediate, rounded
// half away from zero; -1 when the divisor is 0 or the result does not fit 32 bits.
#include <cstdint>
#include <cstdlib>

#include "win/kernel.h"

int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // Rounded on the magnitudes; the sign follows the operands.
    const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
    const uint64_t divisor = static_cast<uint64_t>(std::llabs(static_cast<long long>(denominator)));
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    const bool negative = (product < 0) != (denominator < 0);
    if (quotient > (negative ? uint64_t{0x80000000} : uint64_t{0x7FFFFFFF})) return -1;
    return negative ? static_cast<int>(-static_cast<int64_t>(quotient)) : static_cast<int>(quotient);
}
