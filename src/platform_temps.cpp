// The registry of tracked temporary files and the names of temporary files,
// shared by both platforms.
//
// A fixed table of slots, each a name buffer and an atomic state; nothing is
// allocated, freed or locked. A slot is claimed with a compare-and-swap, its
// name written, and only then marked as tracked; whoever takes a tracked
// slot first (untracking, or removing on the way out) moves it on with
// another compare-and-swap, so no name is read while it is written. Threads
// may track and untrack their files at the same time, and
// platform_remove_temps is safe in a signal handler.
#include "platform_temps.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

enum SlotState : int {
    slot_free,      // may be claimed
    slot_busy,      // its name is being written, or it is being untracked
    slot_tracked,   // holds the name of a file to remove on the way out
    slot_removed,   // its file removed on the way out; the name stays, the
                    // slot is not used again
};

constexpr size_t MAX_TRACKED_TEMPS = 256;
constexpr size_t NAME_MAX_BYTES = 4096;  // a path the system takes, terminator included

struct Slot {
    std::atomic<int> state{slot_free};
    char name[NAME_MAX_BYTES] = {};
};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Initialised as the program is loaded (all zero), not by code that runs at
// start: that would touch every page of the table in every run.
constinit Slot tracked_temps[MAX_TRACKED_TEMPS];
static_assert(slot_free == 0);

// Moves a slot from one state to another if it is in the first.
bool move(Slot &slot, int from, int to) {
    return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

}  // namespace

bool platform_track_temp(const std::string &path) {
    if (path.size() >= NAME_MAX_BYTES)
        return false;
    for (Slot &slot : tracked_temps) {
        if (!move(slot, slot_free, slot_busy))
            continue;
        memcpy(slot.name, path.c_str(), path.size() + 1);
        slot.state.store(slot_tracked, std::memory_order_release);
        return true;
    }
    return false;
}

void platform_untrack_temp(const std::string &path) {
    for (Slot &slot : tracked_temps) {
        // Only the thread that tracked a name untracks it, so a tracked slot
        // holding it keeps it unless the files are being removed meanwhile.
        if (slot.state.load(std::memory_order_acquire) != slot_tracked || path != slot.name)
            continue;
        if (move(slot, slot_tracked, slot_busy))
            slot.state.store(slot_free, std::memory_order_release);
        return;
    }
}

// A slot that another call has marked removed is removed again: that call
// may be the one a signal handler interrupted, before its own removal.
void platform_remove_temps() {
    for (Slot &slot : tracked_temps)
        if (move(slot, slot_tracked, slot_removed) ||
            slot.state.load(std::memory_order_acquire) == slot_removed)
            platform_remove_file(slot.name);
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
