// Tests that need an outside part (pcscd with vpcd, Wine, a Windows build tree) skip without
// it on a developer's machine. In CI (CI=true) the same absence means a missing install step or
// a broken service, so there the test fails instead.
#pragma once

#include <gtest/gtest.h>

namespace vxtest {

// Whether the tests run in CI: the environment variable CI is "true".
bool in_ci();

}  // namespace vxtest

// Skips the current test with the message, or fails it in CI. Use in a test body or SetUp.
#define VXTEST_UNAVAILABLE(message)                              \
    do {                                                         \
        if (::vxtest::in_ci()) {                                 \
            FAIL() << message << " (a skip is a failure in CI)"; \
        }                                                        \
        GTEST_SKIP() << message;                                 \
    } while (0)
