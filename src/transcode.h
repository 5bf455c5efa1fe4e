// transcode: text in another encoding made UTF-8, a piece at a time, and the
// test of whether text is UTF-8.
//
// korvex reads UTF-8. A data file in Latin-1, Windows-1252 or UTF-16 (as
// spreadsheets export it) is converted on the way in, by korvex's own
// tables and rules rather than the C library's, so every platform converts
// alike. Latin-1 byte b is U+00b; Windows-1252 maps 0x80-0x9F by its table
// and its five unassigned bytes to the C1 controls of the same value (as web
// browsers do); Mac OS Roman (Excel's "CSV (Macintosh)") maps 0x80-0xFF by
// Apple's table (0xDB the euro sign); UTF-16 pairs its surrogates, and a lone surrogate or an odd
// last byte becomes U+FFFD. A converter keeps a unit cut at a piece's end
// for the next piece.
#pragma once

#include <cstddef>
#include <string_view>

enum class Encoding : unsigned char { utf8, latin1, cp1252, macroman, utf16le, utf16be };

// The encoding an --encoding value names (case does not matter; "utf-16"
// is little-endian unless a byte order mark says otherwise). False for a
// name korvex does not know.
bool encoding_from_name(std::string_view name, Encoding &encoding);

// The names --encoding takes, for messages.
extern const char encoding_names[];

// The longest bytes UTF-8 gives one character.
constexpr size_t UTF8_MAX_BYTES = 4;

class Transcoder {
public:
    explicit Transcoder(Encoding from = Encoding::utf8) : from(from) {}
    Encoding encoding() const { return from; }

    // Converts from the front of [in, in + size) into `out` while a whole
    // character fits in the `room` left; returns the bytes of `in` used and
    // sets `made` to the bytes written. A unit cut short at the end of `in`
    // is left unused, unless `last` (the input ends there): then it is
    // U+FFFD.
    size_t convert(const char *in, size_t size, char *out, size_t room, size_t &made,
                   bool last) const;

private:
    Encoding from;
};

// Where `text` stops being well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF): the offset of the first byte that is
// not, or text.size() when all of it is.
size_t utf8_valid_prefix(std::string_view text);
