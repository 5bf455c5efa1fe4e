/*
 * Draws a one-line progress report on `out` and rewrites it in place with a carriage return.
 * `start` resets the timing and size for a new file, `update` draws only when enough time has
 * passed, `text` formats the line, and `erase` blanks it. `shown` keeps the widest text drawn, so
 * a shorter new text is padded over the old one.
 */
#include "progress.h"

#include <algorithm>

// The line shows up once a file has taken this long, and is redrawn at most
// this often.
static constexpr std::chrono::milliseconds SHOW_AFTER{1000};
static constexpr std::chrono::milliseconds REDRAW_EVERY{200};

void ProgressLine::start(Clock::time_point now, bool known, uint64_t bytes) {
    // Any line left from the previous file is blanked before the timing starts again.
    erase();
    started = now;
    size_known = known;
    size = bytes;
}

std::string ProgressLine::text(uint64_t done, double seconds) const {
    char buf[160];
    const double mb = (double)done / 1e6;
    const double rate = seconds > 0 ? mb / seconds : 0.0;
    if (size_known && size > 0) {
        // Capped because `done` can pass `size` if the file grew: 150 bytes of 100 gives 150,
        // shown as 100.
        const unsigned percent = (unsigned)std::min<uint64_t>(100, done * 100 / size);
        snprintf(buf, sizeof buf, "%.1f MB of %.1f MB (%u%%), %.1f MB/s", mb, (double)size / 1e6,
                 percent, rate);
    } else {
        snprintf(buf, sizeof buf, "%.1f MB, %.1f MB/s", mb, rate);
    }
    return buf;
}

void ProgressLine::update(uint64_t done, Clock::time_point now) {
    // Once shown, the line is redrawn at most every REDRAW_EVERY.
    if (!enabled || now - started <= SHOW_AFTER || (shown && now - drawn < REDRAW_EVERY))
        return;
    const double seconds = std::chrono::duration<double>(now - started).count();
    std::string line = text(done, seconds);
    const size_t length = line.size();
    if (length < shown)
        line.append(shown - length, ' ');
    fputc('\r', out);
    fputs(line.c_str(), out);
    fflush(out);
    // The padded line is as wide as the old one, so `shown` only grows until `erase` sets it to 0.
    shown = std::max(shown, length);
    drawn = now;
}

void ProgressLine::erase() {
    if (!shown)
        return;
    fputc('\r', out);
    fputs(std::string(shown, ' ').c_str(), out);
    // The second carriage return puts later output at the start of the cleared line.
    fputc('\r', out);
    fflush(out);
    shown = 0;
}
