// platform_temps: what the two platform files share about temporary files,
// beside the registry that platform.h declares. Not for use outside the
// platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The name of a temporary file: `dir` (empty or ending in a separator), then
// ".korvex-", the 16 hexadecimal digits of `random` and ".tmp". A creator
// tries up to temp_name_attempts names before it gives up.
std::string temp_name(const std::string &dir, uint64_t random);
constexpr int temp_name_attempts = 100;

// The bits of `x` spread over the whole word (a bijection), for random bits
// made from a clock and counters where the system gives none.
uint64_t mix_bits(uint64_t x);

// The registry with the directory a name is relative to: `path` is the full
// name, `dir` an open directory (or -1: the name is used as it is) and
// path.substr(base) the name within it. The slot owns `dir` while tracked;
// untrack_temp hands it back (-1 when `path` is not tracked), for the caller
// to close.
bool track_temp(const std::string &path, int dir, size_t base);
int untrack_temp(const std::string &path);
// The directory and the name within it of a tracked file; false when `path`
// is not tracked.
bool tracked_temp_place(const std::string &path, int &dir, const char *&name);

// Work on tracked temporary files (creating, renaming, removing one) is done
// between begin_temp_work and end_temp_work, with the signals that end the
// run blocked on that thread. begin_temp_work returns false once the run is
// ending (platform_remove_temps has begun): nothing may be created or
// renamed any more. platform_remove_temps waits until no thread is inside,
// so it never misses a file that is being created nor removes one that is
// being renamed; the thread that calls it must not be inside itself.
// Between the two, a thread makes system calls only: no allocation, no lock
// (a signal handler waits for it, and may have interrupted a thread that
// holds the allocator's lock). Once a signal is ending the run,
// begin_temp_work does not return: the thread waits for the signal to end
// the process, so that a refusal is never reported as a failure of its own.
bool begin_temp_work();
void end_temp_work();

// platform_remove_temps for the handler of the signal `sig` that ends the run.
void remove_temps_for_signal(int sig);

// Platform parts of the registry, safe in a signal handler: removing a
// tracked file, and a short pause while other threads finish their work.
void remove_temp_file(int dir, const char *name);
void pause_briefly();
// Ends the process by `sig` from the calling thread (its default action
// restored by the handler); where the system ends the process itself, does
// nothing.
void end_by_signal(int sig);
// Closes a directory that a slot held.
void close_directory(int dir);
