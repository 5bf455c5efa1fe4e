// unicode_nfd: the canonical decompositions (Unicode NFD) of the precomposed
// Latin letters (U+00C0 to U+024F, U+1E00 to U+1EFF), as UTF-8, sorted by
// code point; generated from the Unicode character database. Enough to tell
// that two names are the same letters written composed (NFC, as most tools
// write them) and decomposed (NFD, as some macOS tools write them). The rows
// themselves are data, kept apart in unicode_nfd.inc.
#pragma once

#include <cstdint>

struct NfdEntry {
    uint32_t code;
    const char *nfd;
};

inline constexpr NfdEntry UNICODE_NFD[] = {
#include "unicode_nfd.inc"
};
