#include "inflow.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

// Compressed bytes read at once, and bytes in another encoding converted at
// once: small beside a block, large enough that a read costs little.
constexpr size_t PACKED_BYTES = 128u << 10;
constexpr size_t CODED_BYTES = 64u << 10;

void InputBytes::start(FILE *s, bool arrivals, Encoding encoding) {
    stream = s;
    streaming = arrivals;
    sniffed = raw_end = error = false;
    fault_text.clear();
    given = encoding;
    head_size = head_at = 0;
    packing = Packing::none;
    unpacker.reset();
    packed_size = packed_at = 0;
    unpacked_end = out_full = false;
    transcoder = Transcoder(encoding);
    coded_size = coded_at = 0;
    coded_end = false;
    spill_size = spill_at = 0;
    ends = Ends::unknown;
    after_cr = false;
    held = -1;
    stream_end = false;
}

void InputBytes::fail(std::string what) {
    if (!error)  // a failed read says it all
        fault_text = std::move(what);
    error = true;
}

size_t InputBytes::from_stream(char *to, size_t size) {
    if (stream_end)
        return 0;
    if (streaming) {
        const long got = platform_read_arrived(stream, to, size);
        if (got > 0)
            return (size_t)got;
        stream_end = true;
        error = error || got < 0;
        return 0;
    }
    const size_t got = fread(to, 1, size, stream);
    if (got < size) {
        stream_end = true;
        error = error || ferror(stream) != 0;
    }
    return got;
}

// Up to `size` bytes of the `held` bytes from `at` on into `to`.
static size_t hand_on(const void *held, size_t held_size, size_t &at, char *to, size_t size) {
    const size_t n = std::min(size, held_size - at);
    memcpy(to, static_cast<const char *>(held) + at, n);
    at += n;
    return n;
}

size_t InputBytes::raw(char *to, size_t size) {
    if (head_at < head_size)
        return hand_on(head, head_size, head_at, to, size);
    return from_stream(to, size);
}

size_t InputBytes::unpacked(char *to, size_t size) {
    if (packing == Packing::none)
        return raw(to, size);
    unsigned idle = 0;  // runs in a row that took nothing and made nothing
    while (!error && !unpacked_end) {
        if (packed_at == packed_size && !raw_end && !out_full) {
            packed_at = 0;
            packed_size = raw((char *)packed.data(), packed.size());
            raw_end = packed_size == 0;
        }
        const bool last = raw_end && packed_at == packed_size;
        size_t used, made;
        const Unpacker::Status s =
            unpacker->run(packed.data() + packed_at, packed_size - packed_at,
                          (unsigned char *)to, size, used, made, last);
        packed_at += used;
        out_full = made == size;
        const std::string name = packing_name(packing);
        if (s == Unpacker::Status::corrupt)
            fail("the " + name + " data is corrupt");
        else if (s == Unpacker::Status::truncated)
            fail("the " + name + " data ends early (the file is cut short)");
        else if (s == Unpacker::Status::done)
            unpacked_end = true;
        if (error || unpacked_end)
            unpacker.reset();  // its window and tables go now, not with the next file
        if (made && !error)
            return made;
        // No progress twice over with input at hand: data the decoder will
        // not take (it would say so; this guards the loop).
        idle = used == 0 && (last || packed_at < packed_size) ? idle + 1 : 0;
        if (idle > 2)
            fail("the " + name + " data is corrupt");
    }
    return 0;
}

size_t InputBytes::text(char *to, size_t size) {
    if (spill_at < spill_size)
        return hand_on(spill, spill_size, spill_at, to, size);
    if (transcoder.encoding() == Encoding::utf8) {
        if (coded_at < coded_size)  // the bytes read to find a byte order mark
            return hand_on(coded.data(), coded_size, coded_at, to, size);
        return coded_end ? 0 : unpacked(to, size);
    }
    for (;;) {
        size_t made;
        const char *from = coded.data() + coded_at;
        const size_t left = coded_size - coded_at;
        coded_at += transcoder.convert(from, left, to, size, made, coded_end);
        if (made)
            return made;
        if (size < UTF8_MAX_BYTES && coded_at < coded_size) {
            // Too little room for the next character: it waits in the spill.
            coded_at += transcoder.convert(coded.data() + coded_at, coded_size - coded_at, spill,
                                           sizeof spill, spill_size, coded_end);
            spill_at = 0;
            if (spill_size)
                return text(to, size);
        }
        if (coded_end)
            return 0;
        // The rest (a cut character) to the front, and more after it.
        const size_t rest = coded_size - coded_at;
        memmove(coded.data(), coded.data() + coded_at, rest);
        coded_at = 0;
        coded_size = rest;
        const size_t got = unpacked(coded.data() + rest, coded.size() - rest);
        coded_size += got;
        coded_end = got == 0;
    }
}

// The first bytes of [p, p + size) could begin a byte order mark.
static bool could_be_bom(const unsigned char *p, size_t size) {
    static const char *const marks[] = {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
    for (const char *m : marks)
        if (size < strlen(m) && memcmp(p, m, size) == 0)
            return true;
    return false;
}

void InputBytes::sniff() {
    sniffed = true;
    bool more = true;
    while (more && head_size < PACKING_MAGIC_BYTES) {
        const size_t got = from_stream((char *)head + head_size, PACKING_MAGIC_BYTES - head_size);
        if (!got)
            break;
        head_size += got;
        packing_of(head, head_size, more);
    }
    packing = packing_of(head, head_size, more);
    if (packing != Packing::none) {
        if (!packing_supported(packing)) {
            const std::string name = packing_name(packing);
            fail(name + "-compressed, which this build of korvex cannot read (unpack it first)");
            return;
        }
        unpacker = make_unpacker(packing);
        packed.resize(PACKED_BYTES);
    }
    coded.resize(CODED_BYTES);
    const unsigned char *c = (const unsigned char *)coded.data();
    do {
        const size_t got = unpacked(coded.data() + coded_size, 3 - coded_size);
        coded_size += got;
        coded_end = got == 0;
    } while (!coded_end && coded_size < 3 && could_be_bom(c, coded_size));
    Encoding e = given;
    if (coded_size >= 2 && c[0] == 0xFF && c[1] == 0xFE) {
        e = Encoding::utf16le;
        coded_at = 2;  // the mark is no text
    } else if (coded_size >= 2 && c[0] == 0xFE && c[1] == 0xFF) {
        e = Encoding::utf16be;
        coded_at = 2;
    } else if (coded_size >= 3 && c[0] == 0xEF && c[1] == 0xBB && c[2] == 0xBF) {
        e = Encoding::utf8;  // left in place: the readers skip it
    }
    transcoder = Transcoder(e);
}

size_t InputBytes::line_ends(char *p, size_t size) {
    if (ends == Ends::as_they_are)
        return size;
    size_t i = 0;
    if (ends == Ends::unknown) {
        while (i < size && p[i] != '\r' && p[i] != '\n')
            i++;
        if (i == size)
            return size;
        if (p[i] == '\n') {
            ends = Ends::as_they_are;
            return size;
        }
        if (i + 1 < size) {
            ends = p[i + 1] == '\n' ? Ends::as_they_are : Ends::cr;
        } else {
            // The CR ends what was read: the next byte tells (and waits,
            // from a pipe, once per file at most).
            char next;
            if (text(&next, 1) == 1) {
                held = (unsigned char)next;
                ends = next == '\n' ? Ends::as_they_are : Ends::cr;
            } else {
                ends = Ends::cr;
            }
        }
        if (ends == Ends::as_they_are)
            return size;
    }
    size_t w = i;
    for (; i < size; i++) {
        const char c = p[i];
        if (c == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        p[w++] = after_cr ? '\n' : c;
    }
    return w;
}

size_t InputBytes::read(char *to, size_t size) {
    if (!sniffed)
        sniff();
    size_t got = 0;
    while (got < size) {
        size_t n;
        if (held >= 0) {
            to[got] = (char)held;
            held = -1;
            n = 1;
        } else {
            n = text(to + got, size - got);
        }
        if (n == 0)
            break;
        got += line_ends(to + got, n);
        if (streaming && got > 0)
            break;  // what has arrived
    }
    return got;
}

bool InputBytes::ready() const {
    if (!streaming || error || stream_end || held >= 0 || spill_at < spill_size ||
        head_at < head_size)
        return true;
    if (!sniffed)
        return platform_input_ready(stream);
    const size_t coded_left = coded_size - coded_at;
    if (transcoder.encoding() == Encoding::utf8 ? coded_left > 0 : coded_left >= 4)
        return true;
    if (packing != Packing::none && (packed_at < packed_size || out_full))
        return true;
    return platform_input_ready(stream);
}
