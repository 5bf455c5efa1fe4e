// platform_pending: the registry of pending temporary files, used by the two
// platform files only (not part of platform.h).
//
// A fixed number of slots, each a name buffer and an atomic state; nothing
// is allocated and nothing locked. So a signal handler (or, on Windows, the
// console control handler's thread) can remove every pending file at any
// moment, while other threads register and release theirs. A slot's name is
// complete before the slot is marked pending, and whoever removes or
// releases a pending slot first takes it over with one compare-and-swap, so
// a name is never read while it is being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pending {

constexpr size_t slot_count = 64;
constexpr size_t name_max = 4096;  // bytes of a name, its terminator included

// Records `name` (`length` bytes) in a free slot and marks it pending.
// Returns false when every slot is taken or the name is too long.
bool add(const char *name, size_t length);

// The pending slot holding exactly `name` is free again; nothing happens if
// there is none (or if its file is being removed on the way out).
void release(const char *name);

// Calls remove_file(name) once for every pending name and leaves those slots
// taken for good: the process is about to end. Async-signal-safe when
// remove_file is.
void remove_all(void (*remove_file)(const char *name));

// Names of temporary files: `dir` (empty or ending in a separator), then
// ".korvex-", 16 hexadecimal digits of `random` and ".tmp". The creator tries
// up to name_attempts names before it gives up.
std::string temp_name(const std::string &dir, uint64_t random);
constexpr int name_attempts = 100;

// The bits of `x` spread over the whole word (a bijection), for random bits
// made from a clock and counters where the system gives none.
uint64_t mix(uint64_t x);

}  // namespace pending
