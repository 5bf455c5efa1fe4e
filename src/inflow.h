// inflow: the bytes of an input file as korvex's readers take them:
// decompressed, in UTF-8, every line ending in a newline.
//
// An InputBytes reads a stream and hands on, in order: the stream's bytes
// decompressed when they begin with a compression format's magic bytes
// (unpack); then converted to UTF-8 (transcode) when a byte order mark says
// UTF-16 (a UTF-8 one wins over the encoding given: it is left for the
// readers to skip), or when the caller names another encoding; then with
// the line ends of a file whose lines end in a lone CR (as old Mac programs
// and Excel's "CSV (Macintosh)" write it) made LF. Which line ends a file
// has is told by its first: a lone CR there makes every CR a line end (and
// an LF right after one is dropped, so a CRLF is one line end too);
// otherwise the bytes are left as they are, a CR within a line included.
// The bytes handed on depend on the stream's bytes alone, never on how
// reads of them fall.
//
// Plain UTF-8 input costs one look for the first line end: the bytes are
// read straight into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "transcode.h"
#include "unpack.h"

class InputBytes {
public:
    // Starts on `stream` at its position. `arrivals`: a pipe or terminal
    // read as its bytes come, from its descriptor (see BlockReader).
    void start(FILE *stream, bool arrivals, Encoding encoding = Encoding::utf8);

    // Up to `size` bytes into `to`. Without arrivals, `size` unless the
    // input ends; with them, what has arrived, waiting only while nothing
    // has. 0 at the end of the input or after a fault (failed).
    size_t read(char *to, size_t size);

    // read() would not wait.
    bool ready() const;

    // A read of the stream failed, or its compressed data is cut short or
    // corrupt, or compressed in a way this build cannot read.
    bool failed() const { return error; }

    // What is wrong beyond a failed read, such as "the gzip data is
    // corrupt"; empty for a plain read error.
    const std::string &fault() const { return fault_text; }

    // The bytes handed on are not the stream's own (decompressed or
    // converted): their count is no share of the file's size.
    bool converted() const { return packing != Packing::none || transcoder.encoding() != Encoding::utf8; }

private:
    size_t from_stream(char *to, size_t size);  // a read of the stream itself
    size_t raw(char *to, size_t size);       // the stream's bytes, its first ones included
    size_t unpacked(char *to, size_t size);  // decompressed
    size_t text(char *to, size_t size);      // in UTF-8
    size_t line_ends(char *p, size_t size);  // CRs made line ends; the new size
    void sniff();                            // the magic bytes and the byte order mark
    void fail(std::string what);

    FILE *stream = nullptr;
    bool streaming = false;
    bool sniffed = false;
    bool stream_end = false;
    bool raw_end = false;
    bool error = false;
    std::string fault_text;
    Encoding given = Encoding::utf8;

    // The stream's first bytes, read to tell the packing, handed on first.
    unsigned char head[PACKING_MAGIC_BYTES];
    size_t head_size = 0, head_at = 0;

    Packing packing = Packing::none;
    std::unique_ptr<Unpacker> unpacker;
    std::vector<unsigned char> packed;  // compressed bytes read and not yet used
    size_t packed_size = 0, packed_at = 0;
    bool unpacked_end = false;
    bool out_full = false;  // the decoder's last run filled its output: more may be waiting

    Transcoder transcoder;
    std::vector<char> coded;  // bytes in the file's encoding, not yet converted
    size_t coded_size = 0, coded_at = 0;
    bool coded_end = false;
    char spill[UTF8_MAX_BYTES];  // a character converted that did not fit
    size_t spill_size = 0, spill_at = 0;

    enum class Ends : unsigned char { unknown, as_they_are, cr } ends = Ends::unknown;
    bool after_cr = false;  // the last byte handed on was a CR made LF
    int held = -1;          // a byte read ahead to tell a CR's kind
};
