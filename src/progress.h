// progress: how far a long data file has come, on one line of a terminal.
//
// Once a file has taken more than a second, a line on standard error tells
// the bytes done, the share of the file's size where the size is known, and
// the speed; it is redrawn in place (a carriage return and the new text,
// blanks over what is left of a longer old text) a few times a second. Before
// anything else is written to standard output or standard error the line is
// erased, so it never mixes with other text; the same happens when the file
// is done. A ProgressLine that is not enabled writes nothing ever: the run
// enables it only when standard error is a terminal and progress lines are
// not silenced (quiet) and do not go to standard error themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressLine(FILE *out = stderr) : out(out) {}

    void enable(bool on) { enabled = on; }

    // A new file begins at `now`; `size` is its size in bytes when
    // `size_known`.
    void start(Clock::time_point now, bool size_known, uint64_t size);

    // `done` bytes of the file are through at `now`: draws or redraws the
    // line when the file has taken more than a second and the last drawing
    // is old enough.
    void update(uint64_t done, Clock::time_point now);

    // Erases the line if it is shown. Called before any other output and when
    // the file is done.
    void erase();

    // The text of the line for `done` bytes after `seconds`.
    std::string text(uint64_t done, double seconds) const;

private:
    FILE *out;
    bool enabled = false;
    bool size_known = false;
    uint64_t size = 0;
    Clock::time_point started{}, drawn{};
    size_t shown = 0;  // characters of the line on the screen, 0 when none
};
