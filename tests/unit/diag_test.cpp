// Diagnostics: the fixed prefix, no added newline, stdout flushed first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "diag.h"
#include "platform.h"
#include "temp_dir.h"

TEST(DiagDeathTest, ErrorPrefixNamesSourceLocationAndFollowsMessage) {
    EXPECT_EXIT(report_fatal("src/coeffs.cpp", 42, "opening %s\n", "x.fsc"),
                testing::ExitedWithCode(1), "^src/coeffs.cpp:42:: error: opening x.fsc\n$");
}

TEST(Diag, DebugPrefixAndMismatchMessageStartsOnNextLine) {
    testing::internal::CaptureStderr();
    report_diagnostic("debug", "src/road.cpp", 7, "\nnumber of %s\n", "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "src/road.cpp:7:: debug: \nnumber of x\n");
}

TEST(Diag, WarningPrefixNamesSourceLocation) {
    testing::internal::CaptureStderr();
    report_diagnostic("warning", "src/road.cpp", 9, "%s: %d rows\n", "d.dat", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "src/road.cpp:9:: warning: d.dat: 2 rows\n");
}

TEST(Diag, SourcePathIsRelativeToProjectRoot) {
    testing::internal::CaptureStderr();
    DEBUG_TRACE("here\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tests/unit/diag_test.cpp:", 0), 0u) << err;
}

using DiagFailure = TempDirTest;

// The temporary files not yet renamed into place go with the run; other
// files, and a temporary file renamed into place, stay.
TEST_F(DiagFailure, RemovesTrackedTemporaryFilesAndExitsWithStatusOne) {
    const std::string target = dir + "/a.sco", other = dir + "/other.tmp";
    std::string pending, renamed;
    for (std::string *temp : {&pending, &renamed}) {
        FILE *f = platform_create_temp_beside(target, *temp);
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    ASSERT_TRUE(platform_replace_file(renamed, target));
    std::ofstream(other) << "x";
    EXPECT_EXIT(FATAL("writing %s\n", "a.sco"), testing::ExitedWithCode(1),
                "error: writing a.sco\n");
    EXPECT_FALSE(std::filesystem::exists(pending));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(other));
    platform_untrack_temp(pending);  // this process goes on
}

// The hooks alive when an error ends the run run before the message, newest
// first; a hook that went out of scope does not run.
TEST(DiagDeathTest, ErrorRunsTheLiveExitHooksNewestFirstBeforeTheMessage) {
    auto say = [](void *word) { fprintf(stderr, "%s\n", static_cast<const char *>(word)); };
    char outer[] = "outer", gone[] = "gone", inner[] = "inner";
    ErrorExitHook a(say, outer);
    { ErrorExitHook b(say, gone); }
    ErrorExitHook c(say, inner);
    EXPECT_EXIT(FATAL("stop\n"), testing::ExitedWithCode(1), "^inner\nouter\n[^\n]*:: error: stop\n$");
}
