// Test support: runs a check in a process of its own, the test program started again
// for this one test, for state that a process sets up once (the socket library
// binding) whatever ran before it in the same program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testhooks.h"

namespace kelv::pm {

// Ends the fresh process with the test's verdict. The process ran the fixture's set-up
// but never reaches its tear-down, so it removes the root folder it made first.
[[noreturn]] inline void ExitFreshProcess() {
    const int code = ::testing::Test::HasFailure() ? 1 : 0;
    const std::string root = testhooks::Root();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
    std::exit(code);
}

template <class Body>
void InFreshProcess(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            ExitFreshProcess();
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace kelv::pm
