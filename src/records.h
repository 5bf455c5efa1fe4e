// records: where the records of a table end, when a quoted field may hold
// line breaks (RFC 4180).
//
// A record is a physical line, or more where a quoted field runs over line
// ends: a quote opens a field where fields.h's read_field would see one
// (at the start of a record, or after a separator, blanks aside), and the
// field runs to its closing quote, "" inside standing for one quote. A line
// end outside a quoted field ends the record. These rules are the field
// grammar's, so the blocks of a file (cut where a record ends, on the bytes
// alone) and the rows read from them agree on every record.
//
// A quoted field that does not close is bounded: a record still open after
// QUOTED_RECORD_LIMIT bytes is cut at a line end like any line, and the row
// reader reports its quote that does not close, naming its first line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t QUOTED_RECORD_LIMIT = 16u << 20;

// Of `size` bytes at `text` that begin a record: the bytes up to and with
// the last line end that ends a record, or 0 when no record ends in them.
// The form of a BlockReader's record cut (textblocks.h).
size_t last_record_end(const char *text, size_t size, char separator);

// The bytes of the record that begins `text`: up to and with the line end
// that ends it, or all of `text` when it ends first.
size_t record_length(std::string_view text, char separator);

// The record at the front of `text` into `record`, taken off `text`; false
// at the end. `lines`: the physical lines it spans.
bool next_record(std::string_view &text, std::string_view &record, char separator,
                 uint64_t &lines);
