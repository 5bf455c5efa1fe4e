// textblocks: the one way korvex reads its input files: a stream cut into
// blocks of whole lines, and the lines of those blocks.
//
// A BlockReader reads its stream with fread and hands out blocks that end
// right after a newline (or at the end of the input), for work in parallel.
// A LineCursor hands out the lines of a stream one at a time, through a
// BlockReader, and can hand a run of whole lines over as a block. The rules
// of the input are the same everywhere: a line is handed out whole, however
// long, with its newline if it had one; the last line needs no newline; a
// line cut short by a read error is dropped, and the input ends there; a line
// whose first byte is '#', ';', '!' or NUL is a comment line
// (is_comment_line), which a reader skips unless it asks for every physical
// line. The bytes are the file's as InputBytes (inflow) hands them on:
// decompressed, in UTF-8, lone-CR line ends made LF; CR LF stays.
//
// Where a block ends depends only on the bytes of the input and the target
// size, never on timing or on the number of threads; except for a stream
// read as its lines arrive (a pipe), whose blocks end where the input
// paused, which changes nothing the blocks' lines give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "inflow.h"

// The size a block is cut at: large enough that handing it to another thread
// costs little beside its work, small enough that a few blocks per thread
// take little memory.
constexpr size_t TEXT_BLOCK_BYTES = 512u << 10;

// Bytes of whole lines; the buffer is kept from use to use.
struct TextBlock {
    Buffer<char> bytes;
    size_t size = 0;
    std::string_view text() const { return std::string_view(bytes.data(), size); }
};

class BlockReader {
public:
    // Starts on `stream` (opened and closed by the caller) at its position.
    // `arrivals`: a pipe, a terminal, a FIFO, whose lines come in their own
    // time: a block then holds the whole lines that have arrived, read
    // directly from the stream's descriptor (nothing may have been read
    // through the stream before).
    // The bytes are those of `in` (inflow): decompressed, in UTF-8 (from
    // `encoding` or as a byte order mark says), lone-CR line ends made LF.
    void start(FILE *stream, bool arrivals = false, Encoding encoding = Encoding::utf8);

    // The next block: input is read until the block holds `target` bytes or
    // more (or the input ends; with `arrivals`, or no more has arrived and
    // the block holds a whole line), and the block ends after its last
    // newline; the bytes after that newline begin the next block. A line
    // longer than `target` is taken whole. Returns false when no byte is
    // left.
    bool next(TextBlock &block, size_t target);

    // Blocks end where a record ends by `rule` (for a table whose quoted
    // fields may hold line breaks), not at any line end: given the bytes
    // read, which begin a record, the bytes up to and with the last line end
    // that ends one (0: none yet). Null: every line end ends a record.
    using RecordCut = size_t (*)(const char *text, size_t size, char separator);
    void cut_records(RecordCut rule, char separator) {
        cut = rule;
        cut_separator = separator;
    }

    // `bytes` go back in front of what is still to be handed out: the next
    // block begins with them.
    void put_back(std::string_view bytes);

    // A read failed, or the compressed data was cut short or corrupt; the
    // line it cut short was dropped.
    bool failed() const { return error; }

    // What failed beyond a read of the stream ("the gzip data is corrupt"),
    // or empty.
    const std::string &fault() const { return in.fault(); }

    // The bytes are not the file's own (decompressed, converted).
    bool converted() const { return in.converted(); }

    // next() would not wait for input that has not arrived.
    bool ready() const;

    // Nothing is left: next() would return false.
    bool exhausted() const { return eof && carry_size == 0; }

private:
    InputBytes in;
    bool streaming = false;
    std::vector<char> carry;
    size_t carry_size = 0;
    bool eof = false;
    bool error = false;
    RecordCut cut = nullptr;
    char cut_separator = 0;
};

// The UTF-8 byte order mark that may begin a file (as some editors save
// it): its length at the start of `text` (3), or 0.
inline size_t utf8_bom_length(std::string_view text) {
    return text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF' ? 3 : 0;
}

// A comment line: its first byte is '#', ';', '!' or NUL ("#;!" searched
// with strchr also matches the terminating NUL). `line` is not empty.
inline bool is_comment_line(char first) {
    return first == '#' || first == ';' || first == '!' || first == '\0';
}
inline bool is_comment_line(std::string_view line) { return is_comment_line(line[0]); }

// Walks the physical lines of `text`: the next line (newline included when it
// has one) into `line`, taken off the front of `text`; false at the end.
// Comment lines are not skipped.
inline bool next_physical_line(std::string_view &text, std::string_view &line) {
    if (text.empty())
        return false;
    const void *nl = memchr(text.data(), '\n', text.size());
    const size_t n = nl ? (size_t)(static_cast<const char *>(nl) - text.data()) + 1 : text.size();
    line = text.substr(0, n);
    text.remove_prefix(n);
    return true;
}

// The lines of a stream, one at a time or a run of them at once.
class LineCursor {
public:
    // Starts on `stream` (opened and closed by the caller) at its position;
    // the buffers of an earlier start are kept.
    void start(FILE *stream);

    // Right after start: a UTF-8 byte order mark at the start of the input
    // is skipped. Then the first byte, or -1 for an empty input.
    int skip_bom_and_peek();

    // Every comment line the cursor passes (next, take_block) is shown to
    // `observer`, in order.
    void observe_comments(std::function<void(std::string_view)> observer) {
        comments = std::move(observer);
    }

    // A failed read (or compressed data cut short or corrupt) is shown to
    // `observer` with the reader's fault() as soon as it is met; without
    // one, the input just ends there.
    void observe_failure(std::function<void(const std::string &)> observer) {
        failure = std::move(observer);
    }

    // The next line that is not a comment line. The view stays valid until
    // the next call. False at the end of the input.
    bool next(std::string_view &line);

    // The next physical line, comment line or not.
    bool next_physical(std::string_view &line);

    // The next lines as one block, for work in parallel: whole lines, up to
    // and including the `rows`-th line that is not a comment line, or fewer
    // where the bytes read from the stream at once end first; `taken`
    // receives how many lines that are not comment lines the block holds.
    // The cursor goes on after the block. False at the end of the input.
    bool take_block(TextBlock &block, uint64_t rows, uint64_t &taken);

private:
    bool fill();

    BlockReader reader;
    TextBlock current;  // the bytes read and not all handed out
    size_t at = 0;      // where the next line of `current` begins
    std::function<void(std::string_view)> comments;
    std::function<void(const std::string &)> failure;
};
