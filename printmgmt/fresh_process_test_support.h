// Test support: runs a check in a process of its own, the test program started again
// for this one test, for state that a process sets up once (the socket library
// binding) whatever ran before it in the same program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelv::pm {

template <class Body>
void InFreshProcess(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace kelv::pm
