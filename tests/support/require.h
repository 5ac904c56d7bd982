// A test that needs what a machine may lack (root, /dev/fuse, a tool the scripts install):
// skipped with the reason where a user runs the tests, failed where CI runs them (CI=true).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test_support {

// CI's machine has everything the project's scripts install, root and /dev/fuse among it:
// there a missing one is a fault of the machine's set-up, not a reason to pass quietly.
inline bool under_ci() {
    const char* ci = std::getenv("CI");
    if (!ci || !*ci) return false;
    const std::string v = ci;
    return v != "0" && v != "false" && v != "no";
}

}  // namespace test_support

// In a test's body or its fixture's SetUp: when `have` is false, the test goes no further,
// skipped ("needs " and `why`), or under CI failed. `why` names what is missing and what for:
// "root, to mount a tmpfs".
#define REQUIRE_OR_SKIP(have, why)                                                        \
    do {                                                                                  \
        if (!(have)) {                                                                    \
            if (::test_support::under_ci()) FAIL() << "missing where CI runs: " << (why); \
            GTEST_SKIP() << "needs " << (why);                                            \
        }                                                                                 \
    } while (0)
