// The registry of tracked temporary files and the names of temporary files,
// shared by both platforms.
//
// A fixed table of slots, each a name buffer, a directory and an atomic
// state; nothing is allocated, freed or locked. A slot is claimed with a
// compare-and-swap, its name written, and only then marked as tracked;
// whoever takes a tracked slot first (untracking, or removing on the way out)
// moves it on with another compare-and-swap, so no name is read while it is
// written. Threads may track and untrack their files at the same time, and
// platform_remove_temps is safe in a signal handler.
//
// Creating and renaming a tracked file is counted work (begin_temp_work):
// once the run is ending, no new work begins, and the removal waits for the
// work under way to end, so a file created while the removal walks the table
// is not left behind and a file renamed into place is not removed. That work
// is made of system calls alone (no allocation, no lock), so the wait never
// needs what the thread the removal interrupted may hold.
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

constexpr size_t MAX_TRACKED_TEMPS = PLATFORM_MAX_TEMPS;
// The full name may be longer than a path the system takes: the file is
// reached through its directory, by the short name at `base`.
constexpr size_t NAME_MAX_BYTES = 4096 + 64;

struct Slot {
    std::atomic<int> state{slot_free};
    int dir = -1;
    size_t base = 0;
    char name[NAME_MAX_BYTES] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Initialised as the program is loaded (all zero), not by code that runs at
// start: that would touch every page of the table in every run.
constinit Slot tracked_temps[MAX_TRACKED_TEMPS];
static_assert(slot_free == 0);

// The run is ending: no temporary file is created or renamed any more.
constinit std::atomic<bool> run_ending{false};
// Threads between begin_temp_work and end_temp_work.
constinit std::atomic<int> temp_work{0};

// The run is ending because of a signal: work refused now waits for the
// signal to end the process instead of failing.
constinit std::atomic<bool> signal_ending{false};
// The signal, and whether its handler has removed the files.
constinit std::atomic<int> ending_signal{0};
constinit std::atomic<bool> signal_removal_done{false};

// Changes a slot's state from `from` to `to` if it is in `from`.
bool change_state(Slot &slot, int from, int to) {
    return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

// Where the search for a name's slot begins: the slots are walked from a
// place of the name's own, so that with many files tracked at once a name
// is found (or a free slot claimed) in a step or two, not after a walk past
// every other file.
size_t first_slot(const std::string &path) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : path)
        h = (h ^ c) * 1099511628211ull;
    return (size_t)(h % MAX_TRACKED_TEMPS);
}

Slot *find_tracked(const std::string &path) {
    const size_t start = first_slot(path);
    for (size_t i = 0; i < MAX_TRACKED_TEMPS; i++) {
        Slot &slot = tracked_temps[(start + i) % MAX_TRACKED_TEMPS];
        if (slot.state.load(std::memory_order_acquire) == slot_tracked && path == slot.name)
            return &slot;
    }
    return nullptr;
}

}  // namespace

bool track_temp(const std::string &path, int dir, size_t base) {
    if (path.size() >= NAME_MAX_BYTES || base > path.size())
        return false;
    const size_t start = first_slot(path);
    for (size_t i = 0; i < MAX_TRACKED_TEMPS; i++) {
        Slot &slot = tracked_temps[(start + i) % MAX_TRACKED_TEMPS];
        if (!change_state(slot, slot_free, slot_busy))
            continue;
        memcpy(slot.name, path.c_str(), path.size() + 1);
        slot.dir = dir;
        slot.base = base;
        slot.state.store(slot_tracked, std::memory_order_release);
        return true;
    }
    return false;
}

int untrack_temp(const std::string &path) {
    // Only the thread that tracked a name untracks it, so a tracked slot
    // holding it keeps it unless the files are being removed meanwhile.
    Slot *slot = find_tracked(path);
    if (!slot || !change_state(*slot, slot_tracked, slot_busy))
        return -1;
    const int dir = slot->dir;
    slot->dir = -1;
    slot->state.store(slot_free, std::memory_order_release);
    return dir;
}

bool tracked_temp_place(const std::string &path, int &dir, const char *&name) {
    Slot *slot = find_tracked(path);
    if (!slot)
        return false;
    dir = slot->dir;
    name = slot->name + slot->base;
    return true;
}

void platform_untrack_temp(const std::string &path) {
    const int dir = untrack_temp(path);
    if (dir >= 0)
        close_directory(dir);
}

bool begin_temp_work() {
    temp_work.fetch_add(1, std::memory_order_seq_cst);
    if (!run_ending.load(std::memory_order_seq_cst))
        return true;
    temp_work.fetch_sub(1, std::memory_order_seq_cst);
    // A signal is ending the run: its handler is removing the files on
    // another thread and then ends the process by the signal. Refusing here
    // would let this thread report a failure (a write error) first, so it
    // waits for that end instead; should it not come (a runtime that defers
    // the handler's own signal to a thread that sleeps), this thread ends
    // the process by the signal itself once the files are gone.
    if (!signal_ending.load(std::memory_order_seq_cst))
        return false;
    while (!signal_removal_done.load(std::memory_order_seq_cst))
        pause_briefly();
    for (int i = 0; i < 2000; i++)  // about 0.2 s for the handler's thread
        pause_briefly();
    end_by_signal(ending_signal.load(std::memory_order_seq_cst));
    for (;;)
        pause_briefly();
}

void remove_temps_for_signal(int sig) {
    ending_signal.store(sig, std::memory_order_seq_cst);
    signal_ending.store(true, std::memory_order_seq_cst);
    platform_remove_temps();
    signal_removal_done.store(true, std::memory_order_seq_cst);
}

void end_temp_work() { temp_work.fetch_sub(1, std::memory_order_seq_cst); }

// A slot that another call has marked removed is removed again: that call
// may be the one a signal handler interrupted, before its own removal.
void platform_remove_temps() {
    // Either a thread sees the run ending and begins nothing, or this sees
    // its work and waits for it (both are sequentially consistent).
    run_ending.store(true, std::memory_order_seq_cst);
    while (temp_work.load(std::memory_order_seq_cst) != 0)
        pause_briefly();
    // A slot is looked at before it is changed: a free one is only read, so
    // the walk writes no page of the table that no file used.
    for (Slot &slot : tracked_temps) {
        const int state = slot.state.load(std::memory_order_acquire);
        if ((state == slot_tracked && change_state(slot, slot_tracked, slot_removed)) ||
            state == slot_removed || slot.state.load(std::memory_order_acquire) == slot_removed)
            remove_temp_file(slot.dir, slot.name + slot.base);
    }
}

// The same on every system: the stream's own close.
bool platform_close_temp(FILE *stream) {
    bool ok = fflush(stream) == 0 && !ferror(stream);
    if (fclose(stream) != 0)
        ok = false;
    return ok;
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
