// The registry of tracked temporary files and the names of temporary files,
// shared by both platforms.
//
// A fixed table of slots, each holding a heap copy of one path or null.
// Tracking and untracking claim and release slots with atomic exchanges, so
// that threads may track files at the same time; removing only reads the
// slots and calls platform_remove_file, allocating and freeing nothing, so
// that it is safe where only async-signal-safe calls are. The slots keep
// their paths: the process is ending, and a second removal does no harm.
#include "platform_temps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

constexpr size_t MAX_TRACKED_TEMPS = 1024;
std::atomic<char *> tracked_temps[MAX_TRACKED_TEMPS];

static_assert(std::atomic<char *>::is_always_lock_free);

}  // namespace

bool platform_track_temp(const std::string &path) {
    char *copy = static_cast<char *>(malloc(path.size() + 1));
    if (!copy)
        return false;
    memcpy(copy, path.c_str(), path.size() + 1);
    for (std::atomic<char *> &slot : tracked_temps) {
        char *expected = nullptr;
        if (slot.compare_exchange_strong(expected, copy))
            return true;
    }
    free(copy);
    return false;
}

void platform_untrack_temp(const std::string &path) {
    for (std::atomic<char *> &slot : tracked_temps) {
        char *held = slot.load();
        if (held && path == held && slot.compare_exchange_strong(held, nullptr)) {
            free(held);
            return;
        }
    }
}

void platform_remove_temps() {
    for (std::atomic<char *> &slot : tracked_temps) {
        const char *held = slot.load();
        if (held)
            platform_remove_file(held);
    }
}

std::string temp_name(const std::string &dir, uint64_t random) {
    char digits[17];
    snprintf(digits, sizeof digits, "%016llx", (unsigned long long)random);
    return dir + ".korvex-" + digits + ".tmp";
}

uint64_t mix_bits(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ x >> 31;
}
