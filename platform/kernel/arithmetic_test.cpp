// MulDiv's rounding and its -1 for a zero divisor or a result beyond 32 bits.
#include <gtest/gtest.h>

#include <climits>

#include "win/kernel.h"

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
    struct Row {
        int number, numerator, denominator, expected;
    };
    const Row rows[] = {
        {10, 3, 4, 8},              // 7.5 rounds up
        {-10, 3, 4, -8},            // -7.5 rounds away from zero
        {10, -3, 4, -8},
        {10, 3, -4, -8},
        {-10, -3, -4, -8},
        {7, 1, 3, 2},               // 2.33 rounds down
        {8, 1, 3, 3},               // 2.67 rounds up
        {9, 96, 72, 12},            // 9 points at 96 dpi
        {-8, 96, 72, -11},          // -10.67
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1},       // 2^31 does not fit
        {INT_MAX, 2, 1, -1},
        {5, 5, 0, -1},              // no divisor
        {0, 5, 7, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MulDiv(r.number, r.numerator, r.denominator), r.expected)
            << r.number << " * " << r.numerator << " / " << r.denominator;
}

}  // namespace
