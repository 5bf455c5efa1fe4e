// The registry of pending temporary files (see platform_pending.h).
#include "platform_pending.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace pending {
namespace {

enum State : int {
    slot_free,      // may be claimed
    slot_filling,   // its name is being written, or it is being released
    slot_pending,   // holds the name of a file to remove on the way out
    slot_removing,  // taken over by remove_all for good
};

struct Slot {
    std::atomic<int> state{slot_free};
    char name[name_max];
};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

Slot slots[slot_count];

}  // namespace

bool add(const char *name, size_t length) {
    if (length >= name_max)
        return false;
    for (Slot &slot : slots) {
        int expected = slot_free;
        if (!slot.state.compare_exchange_strong(expected, slot_filling,
                                                std::memory_order_acquire))
            continue;
        memcpy(slot.name, name, length);
        slot.name[length] = '\0';
        slot.state.store(slot_pending, std::memory_order_release);
        return true;
    }
    return false;
}

void release(const char *name) {
    for (Slot &slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != slot_pending ||
            strcmp(slot.name, name) != 0)
            continue;
        // Only the thread that added a name releases it, so the slot holds
        // it still unless remove_all has taken it over meanwhile.
        int expected = slot_pending;
        if (slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire))
            slot.state.store(slot_free, std::memory_order_release);
        return;
    }
}

void remove_all(void (*remove_file)(const char *name)) {
    for (Slot &slot : slots) {
        int expected = slot_pending;
        if (slot.state.compare_exchange_strong(expected, slot_removing, std::memory_order_acquire))
            remove_file(slot.name);
    }
}

std::string temp_name(const std::string &dir, uint64_t random) {
    char digits[17];
    snprintf(digits, sizeof digits, "%016llx", (unsigned long long)random);
    return dir + ".korvex-" + digits + ".tmp";
}

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ x >> 31;
}

}  // namespace pending
