// The scan looks for quotes only (memchr), not at every byte: a block
// without quotes costs one pass of memchr and one look back for its last
// line end.
#include "records.h"

#include <algorithm>
#include <cstring>

#include "fields.h"

namespace {

// The last line end in [from, to), or null.
const char *last_newline(const char *from, const char *to) {
    while (to > from)
        if (*--to == '\n')
            return to;
    return nullptr;
}

// A quote at `quote` opens a field: only blanks stand between it and the
// start of the record, a line end or the separator (for the blank
// separator, blanks are the separator).
bool opens_field(const char *begin, const char *quote, char separator) {
    const char *b = quote;
    while (b > begin && is_field_blank(b[-1], separator))
        --b;
    if (b == begin || b[-1] == '\n')
        return true;
    return separator == ' ' ? b < quote : b[-1] == separator;
}

// Scans the records that begin at `text`. `first`: stop at the end of the
// first record. Returns the bytes up to and with the last (or first) line
// end that ends a record, 0 when there is none; `open`: the scan ended
// inside a quoted field, which began at `open_at`.
size_t scan(const char *text, size_t size, char separator, bool first, bool &open,
            size_t &open_at) {
    const char *end = text + size, *q = text;
    size_t last = 0;
    open = false;
    for (;;) {
        const char *quote = static_cast<const char *>(memchr(q, '"', (size_t)(end - q)));
        const char *stop = quote ? quote : end;
        if (first) {
            const void *nl = memchr(q, '\n', (size_t)(stop - q));
            if (nl)
                return (size_t)(static_cast<const char *>(nl) + 1 - text);
        } else if (const char *nl = last_newline(q, stop)) {
            last = (size_t)(nl + 1 - text);
        }
        if (!quote)
            return last;
        q = quote + 1;
        if (!opens_field(text, quote, separator))
            continue;
        for (;;) {
            const char *close = static_cast<const char *>(memchr(q, '"', (size_t)(end - q)));
            if (!close) {
                open = true;
                open_at = (size_t)(quote - text);
                return last;
            }
            q = close + 1;
            if (q < end && *q == '"') {
                ++q;
                continue;
            }
            break;
        }
    }
}

}  // namespace

size_t last_record_end(const char *text, size_t size, char separator) {
    bool open;
    size_t open_at;
    const size_t last = scan(text, size, separator, false, open, open_at);
    if (open && size - open_at > QUOTED_RECORD_LIMIT) {
        // A quote that does not close: cut at a line end after all; the row
        // reader finds the quote open and reports it.
        const char *nl = last_newline(text + open_at, text + size);
        return nl ? (size_t)(nl + 1 - text) : last;
    }
    return last;
}

size_t record_length(std::string_view text, char separator) {
    bool open;
    size_t open_at;
    const size_t n = scan(text.data(), text.size(), separator, true, open, open_at);
    return n ? n : text.size();
}

bool next_record(std::string_view &text, std::string_view &record, char separator,
                 uint64_t &lines) {
    if (text.empty())
        return false;
    record = text.substr(0, record_length(text, separator));
    text.remove_prefix(record.size());
    lines = (uint64_t)std::count(record.begin(), record.end(), '\n');
    if (record.back() != '\n')
        lines++;
    return true;
}
