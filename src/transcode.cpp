/*
 * Converts text in the encodings named by Encoding into UTF-8, finds where text stops being
 * well-formed UTF-8, and maps --encoding names to an Encoding. Transcoder::convert is meant to be
 * called once per piece of input: it returns how many input bytes it used, and the caller passes
 * the unused tail again at the front of the next piece. The single-byte encodings go through the
 * two tables below and put_utf8, UTF-16 is decoded unit by unit, and UTF-8 is copied as it stands.
 */
#include "transcode.h"

#include <cstdint>

const char encoding_names[] = "utf-8, latin1, cp1252, macroman, utf-16, utf-16le, utf-16be";

bool encoding_from_name(std::string_view name, Encoding &encoding) {
    static const struct {
        const char *name;
        Encoding encoding;
    } known[] = {
        {"utf-8", Encoding::utf8},         {"utf8", Encoding::utf8},
        {"latin1", Encoding::latin1},      {"latin-1", Encoding::latin1},
        {"iso-8859-1", Encoding::latin1},  {"cp1252", Encoding::cp1252},
        {"windows-1252", Encoding::cp1252}, {"macroman", Encoding::macroman},
        {"mac-roman", Encoding::macroman}, {"macintosh", Encoding::macroman},
        {"utf-16", Encoding::utf16le},
        {"utf16", Encoding::utf16le},      {"utf-16le", Encoding::utf16le},
        {"utf-16be", Encoding::utf16be},
    };
    // A linear search: the lengths must match, then each byte of `name` is folded to lower case
    // and compared with the lower-case table name, so "UTF-16LE" finds "utf-16le".
    for (const auto &k : known) {
        const std::string_view n = k.name;
        if (n.size() != name.size())
            continue;
        size_t i = 0;
        while (i < n.size() && (name[i] | 0x20) == n[i])  // '-' and digits are unchanged by | 0x20
            i++;
        if (i == n.size()) {
            encoding = k.encoding;
            return true;
        }
    }
    return false;
}

// Windows-1252's characters for 0x80-0x9F; the unassigned bytes stand for
// themselves.
static const uint16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Mac OS Roman's characters for 0x80-0xFF.
static const uint16_t macroman_high[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr uint32_t REPLACEMENT = 0xFFFD;

// `c` as UTF-8 at `out`; the bytes written.
static size_t put_utf8(uint32_t c, char *out) {
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    // Reached only for c >= 0x10000, which only the surrogate pairs of UTF-16 produce; the tables
    // and U+FFFD are all below it.
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

size_t Transcoder::convert(const char *in, size_t size, char *out, size_t room, size_t &made,
                           bool last) const {
    const unsigned char *p = (const unsigned char *)in;
    size_t used = 0;
    made = 0;
    // One byte is one character here, so `used` advances by exactly one for each character
    // written.
    if (from == Encoding::latin1 || from == Encoding::cp1252 || from == Encoding::macroman) {
        for (; used < size; used++) {
            uint32_t c = p[used];
            // Windows-1252 remaps only 0x80-0x9F; its other bytes and every Latin-1 byte are their
            // own code point.
            if (c >= 0x80 && c < 0xA0 && from == Encoding::cp1252)
                c = cp1252_high[c - 0x80];
            else if (c >= 0x80 && from == Encoding::macroman)
                c = macroman_high[c - 0x80];
            // The tables hold 16-bit values, so at most three bytes; for example Latin-1 0xE9 is
            // below 0x800 and takes two.
            const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            // A character that does not fit is not begun: `used` stays on its byte, so the next
            // call starts there.
            if (room - made < need)
                break;
            made += put_utf8(c, out + made);
        }
        return used;
    }
    if (from == Encoding::utf8) {  // nothing to convert
        used = size < room ? size : room;
        for (size_t i = 0; i < used; i++)
            out[i] = in[i];
        made = used;
        return used;
    }
    const bool le = from == Encoding::utf16le;
    auto unit = [&](size_t at) -> uint32_t {
        return le ? p[at] | (uint32_t)p[at + 1] << 8 : (uint32_t)p[at] << 8 | p[at + 1];
    };
    // Four bytes of room are kept, so any one character fits without working out its exact length
    // first.
    while (room - made >= UTF8_MAX_BYTES) {
        const size_t left = size - used;
        // Fewer than two bytes left is a unit cut short; it stays unused for the next piece unless
        // the input ends here.
        if (left < 2) {
            if (left == 1 && last) {  // an odd last byte
                made += put_utf8(REPLACEMENT, out + made);
                used++;
            }
            break;
        }
        uint32_t c = unit(used);
        size_t units = 1;
        if (c >= 0xD800 && c < 0xDC00) {  // a high surrogate: its low one follows
            // The low unit has not arrived yet: stop before the high unit, so the whole pair is
            // read from the next piece.
            if (left < 4 && !last)
                break;  // cut at the end of this piece
            // At the end of the input with no room for a low unit, 0 fails the range test below
            // and the high unit becomes U+FFFD.
            const uint32_t low = left >= 4 ? unit(used + 2) : 0;
            if (low >= 0xDC00 && low < 0xE000) {
                // For example 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            } else {
                // Only the high unit is consumed (units stays 1), so the unit after it is decoded
                // on its own next.
                c = REPLACEMENT;
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = REPLACEMENT;
        }
        made += put_utf8(c, out + made);
        used += 2 * units;
    }
    return used;
}

size_t utf8_valid_prefix(std::string_view text) {
    const unsigned char *p = (const unsigned char *)text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t len;
        uint32_t min, c;
        // 0xC0 and 0xC1 are not accepted as leads: they could only begin overlong two-byte forms.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800, c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000, c = b & 0x07;
        } else {
            return i;
        }
        // A sequence cut short by the end of the text counts as not well-formed.
        if (n - i < len)
            return i;
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        // `min` rejects overlong forms: E0 80 80 gives c = 0, below 0x800. F4 90 80 80 gives
        // 0x110000, beyond the range.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return i;
        i += len;
    }
    return n;
}
