// The progress line: nothing in the first second, nothing when not enabled,
// redrawn in place no more often than a few times a second, and erased to
// blanks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress.h"

namespace {

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;

std::string contents(FILE *f) {
    fflush(f);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;)
        s += (char)c;
    fseek(f, 0, SEEK_END);
    return s;
}

}  // namespace

TEST(ProgressLine, Text) {
    ProgressLine p;
    p.start(Clock::time_point{}, true, 2'000'000'000);
    EXPECT_EQ(p.text(500'000'000, 2.0), "500.0 MB of 2000.0 MB (25%), 250.0 MB/s");
    p.start(Clock::time_point{}, false, 0);
    EXPECT_EQ(p.text(1'250'000, 0.5), "1.2 MB, 2.5 MB/s");
    p.start(Clock::time_point{}, true, 10);  // the file grew while being read
    EXPECT_EQ(p.text(20, 1.0), "0.0 MB of 0.0 MB (100%), 0.0 MB/s");
}

TEST(ProgressLine, DrawnAfterASecondRedrawnInPlaceAndErased) {
    FILE *f = tmpfile();
    ProgressLine p(f);
    p.enable(true);
    const Clock::time_point t0{};
    p.start(t0, true, 100'000'000);
    p.update(10'000'000, t0 + 500ms);
    p.update(20'000'000, t0 + 1000ms);
    EXPECT_EQ(contents(f), "");  // not in the first second
    p.update(30'000'000, t0 + 1500ms);
    const std::string first = "\r30.0 MB of 100.0 MB (30%), 20.0 MB/s";
    EXPECT_EQ(contents(f), first);
    p.update(31'000'000, t0 + 1600ms);  // too soon to redraw
    EXPECT_EQ(contents(f), first);
    p.update(100'000'000, t0 + 2000ms);
    const std::string second = first + "\r100.0 MB of 100.0 MB (100%), 50.0 MB/s";
    EXPECT_EQ(contents(f), second);
    p.erase();
    const std::string blanks(second.size() - first.size() - 1, ' ');
    EXPECT_EQ(contents(f), second + "\r" + blanks + "\r");
    p.erase();  // nothing shown: nothing written
    EXPECT_EQ(contents(f), second + "\r" + blanks + "\r");
    // A shorter text covers the rest of a longer one with blanks.
    p.start(t0, false, 0);
    p.update(5'000'000, t0 + 2000ms);
    const std::string third = "\r5.0 MB, 2.5 MB/s";
    EXPECT_EQ(contents(f), second + "\r" + blanks + "\r" + third);
    fclose(f);
}

TEST(ProgressLine, NotEnabledWritesNothing) {
    FILE *f = tmpfile();
    ProgressLine p(f);
    const Clock::time_point t0{};
    p.start(t0, true, 100);
    p.update(50, t0 + 5s);
    p.erase();
    EXPECT_EQ(contents(f), "");
    fclose(f);
}
