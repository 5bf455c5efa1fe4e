#include "textblocks.h"

#include <algorithm>
#include <utility>


void BlockReader::start(FILE *s, bool arrivals, Encoding encoding) {
    in.start(s, arrivals, encoding);
    streaming = arrivals;
    carry_size = 0;
    eof = false;
    error = false;
    cut = nullptr;
}

void BlockReader::put_back(std::string_view bytes) {
    carry.resize(std::max(carry.size(), bytes.size() + carry_size));
    std::copy_backward(carry.data(), carry.data() + carry_size, carry.data() + bytes.size() + carry_size);
    std::copy(bytes.begin(), bytes.end(), carry.data());
    carry_size += bytes.size();
}

// The last newline in [from, to), or nullptr.
static const char *last_newline(const char *from, const char *to) {
    while (to > from)
        if (*--to == '\n')
            return to;
    return nullptr;
}

bool BlockReader::next(TextBlock &block, size_t target) {
    target = std::max<size_t>(target, 1);
    Buffer<char> &b = block.bytes;
    b.reserve(std::max(target, carry_size));
    std::copy(carry.data(), carry.data() + carry_size, b.data());
    size_t size = carry_size;
    size_t searched = 0;  // [0, searched) holds no newline
    carry_size = 0;
    size_t want = target;  // bytes the block should hold before it is cut
    for (;;) {
        if (!eof && size < want) {
            // Until the block holds `want` bytes or the input ends; with
            // arrivals, what has come (waiting only while nothing has), and
            // more while more has.
            b.reserve(want, size);
            do {
                const size_t asked = want - size;
                const size_t got = in.read(b.data() + size, asked);
                size += got;
                if (got == 0 || (!streaming && got < asked)) {
                    eof = true;
                    error = in.failed();
                    break;
                }
            } while (size < want && streaming && in.ready());
        }
        const char *nl = last_newline(b.data() + searched, b.data() + size);
        if (cut && nl && !(eof && !error)) {
            // The last line end that ends a record, searched from the start.
            const size_t n = cut(b.data(), size, cut_separator);
            nl = n ? b.data() + n - 1 : nullptr;
        }
        if (eof && !error) {
            // The end of the input ends the last line, newline or not.
            block.size = size;
            return size > 0;
        }
        if (nl) {
            const size_t cut = (size_t)(nl - b.data()) + 1;
            if (!eof) {
                carry_size = size - cut;
                if (carry.size() < carry_size)
                    carry.resize(std::max(carry_size, carry.size() * 2));
                std::copy(b.data() + cut, b.data() + size, carry.data());
            }
            // After a read error, the bytes past the last newline are the
            // line the error cut short: dropped.
            block.size = cut;
            return true;
        }
        if (eof) {  // a read error and no whole line
            block.size = 0;
            return false;
        }
        // No newline yet: one long line; read on. (A record cut searches
        // from the start: a quote may open anywhere.)
        searched = cut ? 0 : size;
        want = std::max(want * 2, size + target);
    }
}

bool BlockReader::ready() const { return !streaming || eof || in.ready(); }

void LineCursor::start(FILE *stream) {
    reader.start(stream);
    current.size = at = 0;
}

// The bytes after `current` read into it, when it is all handed out.
bool LineCursor::fill() {
    if (at < current.size)
        return true;
    at = 0;
    const bool more = reader.next(current, TEXT_BLOCK_BYTES);
    if (reader.failed() && failure)
        failure(reader.fault());
    if (more)
        return true;
    current.size = 0;
    return false;
}

bool LineCursor::next_physical(std::string_view &line) {
    if (!fill())
        return false;
    std::string_view rest = current.text().substr(at);
    next_physical_line(rest, line);
    at = current.size - rest.size();
    return true;
}

int LineCursor::skip_bom_and_peek() {
    if (!fill())
        return -1;
    if (at == 0)
        at = utf8_bom_length(current.text());
    if (!fill())
        return -1;
    return (unsigned char)current.bytes.data()[at];
}

bool LineCursor::next(std::string_view &line) {
    while (next_physical(line)) {
        if (!is_comment_line(line))
            return true;
        if (comments)
            comments(line);
    }
    return false;
}

bool LineCursor::take_block(TextBlock &block, uint64_t rows, uint64_t &taken) {
    taken = 0;
    if (!fill())
        return false;
    const size_t from = at;
    std::string_view rest = current.text().substr(from), line;
    while (taken < rows && next_physical_line(rest, line)) {
        if (!is_comment_line(line))
            taken++;
        else if (comments)
            comments(line);
    }
    at = current.size - rest.size();
    if (from == 0 && at == current.size) {  // all of it: no copy
        std::swap(block.bytes, current.bytes);
        block.size = std::exchange(current.size, 0);
        at = 0;
    } else {
        block.bytes.reserve(at - from);
        std::copy(current.bytes.data() + from, current.bytes.data() + at, block.bytes.data());
        block.size = at - from;
    }
    return true;
}
