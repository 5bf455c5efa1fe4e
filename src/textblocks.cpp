#include "textblocks.h"

#include <algorithm>

void BlockReader::start(FILE *s, std::string_view already_read, bool at_eof) {
    stream = s;
    carry.assign(already_read.begin(), already_read.end());
    carry_size = already_read.size();
    eof = at_eof;
    error = false;
    handed_out = 0;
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
            b.reserve(want, size);
            const size_t asked = want - size;
            const size_t got = fread(b.data() + size, 1, asked, stream);
            size += got;
            if (got < asked) {
                eof = true;
                error = ferror(stream) != 0;
            }
        }
        const char *nl = last_newline(b.data() + searched, b.data() + size);
        if (eof && !error) {
            // The end of the input ends the last line, newline or not.
            block.size = size;
            handed_out += size;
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
            handed_out += cut;
            return true;
        }
        if (eof) {  // a read error and no whole line
            block.size = 0;
            return false;
        }
        // No newline yet: one long line; read on.
        searched = size;
        want = std::max(want * 2, size + target);
    }
}
