// platform_temps: what the two platform files share about temporary files,
// beside the registry that platform.h declares. Not for use outside the
// platform layer.
#pragma once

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
