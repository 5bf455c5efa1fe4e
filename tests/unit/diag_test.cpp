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

// Held output keeps its order across both streams and is written only when
// let out; what is taken is gone from the hold; an error is never held, and
// what is still held when it comes is dropped.
TEST(DiagHold, HeldOutputComesOutInOrderOnlyWhenWritten) {
    testing::internal::CaptureStderr();
    hold_output(true);
    emit(stderr, "a%d ", 1);
    report_diagnostic("warning", "src/road.cpp", 3, "w %s\n", "x");
    emit_bytes(stderr, "b", 1);
    const std::string long_text(2000, 'z');  // beyond the formatter's first buffer
    emit(stderr, "%s\n", long_text.c_str());
    EXPECT_TRUE(output_held());
    HeldOutput first = take_held_output();
    emit(stderr, "later\n");
    HeldOutput second = take_held_output();
    hold_output(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing written while held";
    ASSERT_EQ(first.parts.size(), 1u);
    EXPECT_EQ(first.parts[0].first, stderr);
    EXPECT_EQ(first.parts[0].second, "a1 src/road.cpp:3:: warning: w x\nb" + long_text + "\n");
    testing::internal::CaptureStderr();
    write_held_output(second);
    write_held_output(first);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "later\na1 src/road.cpp:3:: warning: w x\nb" + long_text + "\n");
    EXPECT_TRUE(take_held_output().empty());
}

TEST(DiagDeathTest, ErrorIsNeverHeldAndDropsWhatIs) {
    hold_output(true);
    emit(stderr, "held\n");
    EXPECT_EXIT(FATAL("stop\n"), testing::ExitedWithCode(1), "^[^\n]*:: error: stop\n$");
    hold_output(false);
    take_held_output();
}
