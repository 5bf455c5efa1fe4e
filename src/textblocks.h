// textblocks: a stream cut into blocks of whole lines, for work in parallel.
//
// A BlockReader reads its stream with fread, as the line reader of textio
// does, and hands out blocks that end right after a newline (or at the end of
// the input). Cut at line ends, a block's lines are exactly the lines the line
// reader would hand out for the same bytes, and the rules of textio
// (comment lines by their first byte, lines of any length, a last line
// without a newline, a line cut short by a read error dropped) apply to each
// block alone. Where the C library translates line ends (text mode on
// Windows), the blocks hold the translated bytes, as the line reader sees them.
//
// Where a block ends depends only on the bytes of the input and the target
// size, never on timing or on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "buffer.h"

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
    // `already_read`: bytes taken from the stream before (by a line reader)
    // and not yet used, which come first; `at_eof`: the stream has nothing
    // more to give.
    void start(FILE *stream, std::string_view already_read = {}, bool at_eof = false);

    // The next block: input is read until the block holds `target` bytes or
    // more (or the input ends), and the block ends after its last newline;
    // the bytes after that newline begin the next block. A line longer than
    // `target` is taken whole. Returns false when no byte is left.
    bool next(TextBlock &block, size_t target);

    // A read error happened; the line it cut short was dropped.
    bool failed() const { return error; }

    // Bytes read and not yet handed out (the start of an unfinished line).
    std::string_view pending() const { return std::string_view(carry.data(), carry_size); }
    bool at_end() const { return eof; }
    // Nothing is left: next() would return false.
    bool exhausted() const { return eof && carry_size == 0; }

    // Bytes handed out so far.
    uint64_t delivered() const { return handed_out; }

private:
    FILE *stream = nullptr;
    std::vector<char> carry;
    size_t carry_size = 0;
    bool eof = false;
    bool error = false;
    uint64_t handed_out = 0;
};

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
