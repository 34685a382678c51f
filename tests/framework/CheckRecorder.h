// Records the framework's misuse reports instead of stopping the program, so
// a test can see both that a bad call was reported and what it then did.
#pragma once

#include "framework/Check.h"

#include <gtest/gtest.h>

class CheckRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        s_failures = 0;
        m_previous = FwSetCheckHandler(&CountFailure);
    }
    void TearDown() override { FwSetCheckHandler(m_previous); }

    // Reports since the last call.
    static int TakeFailures() {
        const int n = s_failures;
        s_failures = 0;
        return n;
    }

private:
    static void CountFailure(const char*, int, const char*) { ++s_failures; }

    static inline int s_failures = 0;
    FwCheckHandler m_previous = nullptr;
};
