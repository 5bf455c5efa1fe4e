/*
 * Detects a compressed input by its leading magic bytes and decodes it as a stream. One table of
 * formats drives `packing_of` and `packing_name`, while `packing_supported` and `make_unpacker`
 * switch on the same build macros, so a format whose library is absent is neither supported nor
 * constructible. Each decoder owns its library stream state from constructor to destructor. It
 * maps one step of that library onto going, done, truncated or corrupt. The caller keeps calling
 * `run` with fresh input and output space, and passes `last` once no input follows.
 */
#include "unpack.h"

#include <climits>
#include <cstring>
#include <new>

#ifdef KORVEX_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef KORVEX_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef KORVEX_HAVE_LZMA
#include <lzma.h>
#endif

// `size` is given explicitly because the xz literal holds a zero byte, where strlen would stop.
static const struct {
    Packing packing;
    const char *name;
    const char *magic;
    size_t size;
} formats[] = {
    {Packing::gzip, "gzip", "\x1f\x8b", 2},
    {Packing::zstd, "zstd", "\x28\xb5\x2f\xfd", 4},
    {Packing::xz, "xz", "\xfd" "7zXZ\0", 6},
};

Packing packing_of(const unsigned char *p, size_t size, bool &more) {
    more = false;
    for (const auto &f : formats) {
        // Only the bytes available are compared. With 2 bytes, zstd compares 2 of its 4; with 0
        // bytes, every entry matches, so `more` is set and none is returned.
        const size_t n = size < f.size ? size : f.size;
        if (memcmp(p, f.magic, n) != 0)
            continue;
        if (n == f.size)
            return f.packing;
        // A partial match does not return, so a later entry that matches in full still wins;
        // otherwise the result is none with `more` set.
        more = true;
    }
    return Packing::none;
}

const char *packing_name(Packing packing) {
    for (const auto &f : formats)
        if (f.packing == packing)
            return f.name;
    // Packing::none, and any value absent from the table, is named "plain".
    return "plain";
}

// Each case exists only when its library macro is defined; otherwise it falls to default, as none
// always does.
bool packing_supported(Packing packing) {
    switch (packing) {
#ifdef KORVEX_HAVE_ZLIB
    case Packing::gzip:
        return true;
#endif
#ifdef KORVEX_HAVE_ZSTD
    case Packing::zstd:
        return true;
#endif
#ifdef KORVEX_HAVE_LZMA
    case Packing::xz:
        return true;
#endif
    default:
        return false;
    }
}

#ifdef KORVEX_HAVE_ZLIB
namespace {
// zlib counts in unsigned int: pieces stay below it.
size_t clamp(size_t n) { return n < (size_t)UINT_MAX ? n : (size_t)UINT_MAX; }

class GzipUnpacker : public Unpacker {
public:
    GzipUnpacker() {
        // An init failure surfaces as std::bad_alloc, the same way a failed allocation would.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)  // 16: gzip framing only
            throw std::bad_alloc();
    }
    ~GzipUnpacker() override { inflateEnd(&z); }

    Status run(const unsigned char *in, size_t in_size, unsigned char *out, size_t room,
               size_t &used, size_t &made, bool last) override {
        used = made = 0;
        if (between) {  // a member ended: the next one begins, or the input ends
            if (in_size == 0)
                return last ? Status::done : Status::going;
            // Restarts header parsing for the next concatenated member while keeping the stream's
            // allocations.
            inflateReset(&z);
            between = false;
        }
        z.next_in = const_cast<unsigned char *>(in);
        // Clamping may hand zlib less than `in_size`; `used` reports what was taken, so the caller
        // resubmits the rest.
        z.avail_in = (uInt)clamp(in_size);
        z.next_out = out;
        z.avail_out = (uInt)clamp(room);
        const int r = inflate(&z, Z_NO_FLUSH);
        used = (size_t)(z.next_in - in);
        made = (size_t)(z.next_out - out);
        if (r == Z_STREAM_END) {
            between = true;
            // Done only when a member ends exactly at the end of the last input. With two members
            // in one buffer, the first end leaves used < in_size and returns going; the next call
            // resets and continues.
            return last && used == in_size ? Status::done : Status::going;
        }
        // Z_BUF_ERROR only means no progress was possible in this call, so it is not treated as
        // corrupt.
        if (r != Z_OK && r != Z_BUF_ERROR)
            return Status::corrupt;
        // inflate stops with room left only when its input is used up.
        return last && used == in_size && made < room ? Status::truncated : Status::going;
    }

private:
    z_stream z{};
    bool between = false;
};
}  // namespace
#endif

#ifdef KORVEX_HAVE_ZSTD
namespace {
class ZstdUnpacker : public Unpacker {
public:
    ZstdUnpacker() : d(ZSTD_createDStream()) {
        if (!d)
            throw std::bad_alloc();
        ZSTD_initDStream(d);
    }
    ~ZstdUnpacker() override { ZSTD_freeDStream(d); }

    Status run(const unsigned char *in, size_t in_size, unsigned char *out, size_t room,
               size_t &used, size_t &made, bool last) override {
        ZSTD_inBuffer ib{in, in_size, 0};
        ZSTD_outBuffer ob{out, room, 0};
        const size_t r = ZSTD_decompressStream(d, &ob, &ib);
        used = ib.pos;
        made = ob.pos;
        if (ZSTD_isError(r))
            return Status::corrupt;
        // A call that moved no bytes leaves the verdict from the previous call in place, so an
        // empty final call still sees the frame that ended before it.
        if (in_size > 0 || made > 0)
            frame_end = r == 0;  // 0: a frame ended and all of it is out
        // Output that filled `room` may have more pending, so only a call that left room at the
        // end of the last input decides between done and truncated.
        if (last && used == in_size && made < room)
            return frame_end ? Status::done : Status::truncated;
        return Status::going;
    }

private:
    ZSTD_DStream *d;
    bool frame_end = false;
};
}  // namespace
#endif

#ifdef KORVEX_HAVE_LZMA
namespace {
class XzUnpacker : public Unpacker {
public:
    XzUnpacker() {
        // UINT64_MAX puts no limit on decoder memory; LZMA_CONCATENATED reads successive xz
        // streams as one input.
        if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
            throw std::bad_alloc();
    }
    ~XzUnpacker() override { lzma_end(&s); }

    Status run(const unsigned char *in, size_t in_size, unsigned char *out, size_t room,
               size_t &used, size_t &made, bool last) override {
        s.next_in = in;
        s.avail_in = in_size;
        s.next_out = out;
        s.avail_out = room;
        // LZMA_FINISH is passed only with the last input, which is what lets liblzma report
        // LZMA_STREAM_END or a cut stream.
        const lzma_ret r = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
        used = in_size - s.avail_in;
        made = room - s.avail_out;
        switch (r) {
        case LZMA_OK:
            return Status::going;
        case LZMA_STREAM_END:
            return Status::done;
        case LZMA_BUF_ERROR:  // no progress: at the end of the input, a cut stream
            return last ? Status::truncated : Status::going;
        case LZMA_MEM_ERROR:
            // Thrown rather than returned, so a memory failure is never reported as corrupt data.
            throw std::bad_alloc();
        default:
            return Status::corrupt;
        }
    }

private:
    lzma_stream s = LZMA_STREAM_INIT;
};
}  // namespace
#endif

// Yields null for none and for any format this build lacks; callers check packing_supported first.
std::unique_ptr<Unpacker> make_unpacker(Packing packing) {
    switch (packing) {
#ifdef KORVEX_HAVE_ZLIB
    case Packing::gzip:
        return std::make_unique<GzipUnpacker>();
#endif
#ifdef KORVEX_HAVE_ZSTD
    case Packing::zstd:
        return std::make_unique<ZstdUnpacker>();
#endif
#ifdef KORVEX_HAVE_LZMA
    case Packing::xz:
        return std::make_unique<XzUnpacker>();
#endif
    default:
        return nullptr;
    }
}
