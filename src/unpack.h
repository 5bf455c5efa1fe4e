// unpack: compressed input (gzip, zstd, xz) told by its first bytes and
// decompressed as a stream, a piece at a time, in memory of a fixed size.
//
// A file is compressed when it begins with a format's magic bytes, whatever
// its name. Several gzip members (or zstd frames, or xz streams) one after
// the other are one input, as the format's own tools read them. The end of
// the input before the end of the compressed data is a truncated file, and
// data the decoder cannot take is corrupt: both are faults, never a quiet
// end. A format whose library this build was made without is refused by
// name (packing_supported).
#pragma once

#include <cstddef>
#include <memory>

enum class Packing : unsigned char { none, gzip, zstd, xz };

// The packing of an input that begins with [p, p + size). `more`: the bytes
// are the start of some format's magic bytes but too few to tell; the
// caller reads on (or, at the end of the input, takes Packing::none).
Packing packing_of(const unsigned char *p, size_t size, bool &more);

// The longest magic bytes: what packing_of needs to decide.
constexpr size_t PACKING_MAGIC_BYTES = 6;

// "gzip", "zstd", "xz".
const char *packing_name(Packing packing);

// This build can decompress it.
bool packing_supported(Packing packing);

class Unpacker {
public:
    enum class Status : unsigned char { going, done, truncated, corrupt };

    virtual ~Unpacker() = default;

    // Decompresses from `in` (`in_size` bytes) into `out` (`room` bytes):
    // `used` and `made` receive the bytes taken and written. `last`: no
    // input follows `in`. Returns done once the last member ended with the
    // input, truncated when the input ends within one, corrupt for data the
    // format does not allow; going otherwise.
    virtual Status run(const unsigned char *in, size_t in_size, unsigned char *out, size_t room,
                       size_t &used, size_t &made, bool last) = 0;
};

// A decoder for a supported packing (not none).
std::unique_ptr<Unpacker> make_unpacker(Packing packing);
