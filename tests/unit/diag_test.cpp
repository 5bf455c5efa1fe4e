// Diagnostics: the fixed prefix, no added newline, stdout flushed first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "diag.h"

TEST(Diag, ErrorPrefixNamesSourceLocationAndFollowsMessage) {
    testing::internal::CaptureStderr();
    report_error("src/coeffs.cpp", 42, "opening %s\n", "x.fsc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "src/coeffs.cpp:42:: error: opening x.fsc\n");
}

TEST(Diag, DebugPrefixAndMismatchMessageStartsOnNextLine) {
    testing::internal::CaptureStderr();
    report_debug("src/datafiles.cpp", 7, "\nnumber of %s\n", "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "src/datafiles.cpp:7:: debug: \nnumber of x\n");
}

TEST(Diag, SourcePathIsRelativeToProjectRoot) {
    testing::internal::CaptureStderr();
    DEBUG_TRACE("here\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tests/unit/diag_test.cpp:", 0), 0u) << err;
}

static void cleanup_marker() { fputs("cleanup ran\n", stderr); }

TEST(Diag, FailRunsCleanupAndExitsWithStatusOne) {
    EXPECT_EXIT(
        {
            set_failure_cleanup(cleanup_marker);
            FATAL("writing %s\n", "a.sco");
        },
        testing::ExitedWithCode(1), "error: writing a.sco\ncleanup ran\n");
}
