// The bytes readers get: converted to UTF-8 (Latin-1, Windows-1252, UTF-16
// by option or byte order mark), lone-CR line ends made LF, compressed input
// decompressed; the same bytes however the reads fall, and the faults of
// compressed data cut short or damaged. And the test of UTF-8 text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "inflow.h"
#include "stream_of.h"
#include "textblocks.h"
#include "transcode.h"

namespace {

struct Read {
    std::string bytes;
    bool failed = false;
    std::string fault;
};

// All of `bytes` through an InputBytes, in reads of `piece` bytes.
Read read_all(const std::string &bytes, Encoding encoding, size_t piece) {
    FILE *f = stream_of(bytes);
    InputBytes in;
    in.start(f, false, encoding);
    Read r;
    std::string buf(piece, '\0');
    size_t got;
    bool short_read = false;  // a file's reads are full until its end
    while ((got = in.read(buf.data(), piece)) > 0) {
        EXPECT_FALSE(short_read) << "a read of " << got << " after a short one";
        short_read = got < piece;
        r.bytes.append(buf.data(), got);
    }
    r.failed = in.failed();
    r.fault = in.fault();
    fclose(f);
    return r;
}

// The same as read_all, checked to be the same for reads of every size.
Read read_every_way(const std::string &bytes, Encoding encoding = Encoding::utf8) {
    const Read whole = read_all(bytes, encoding, 1 << 16);
    for (size_t piece : {1, 2, 3, 4, 5, 7, 64}) {
        const Read r = read_all(bytes, encoding, piece);
        EXPECT_EQ(r.bytes, whole.bytes) << "reads of " << piece;
        EXPECT_EQ(r.failed, whole.failed) << "reads of " << piece;
        EXPECT_EQ(r.fault, whole.fault) << "reads of " << piece;
    }
    return whole;
}

std::string fixture(const std::string &name) {
    std::ifstream in(std::string(KORVEX_SOURCE_DIR) + "/tests/e2e/fixtures/" + name,
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

bool reads(const std::string &format) {
    return (std::string(" ") + KORVEX_READS + " ").find(" " + format + " ") != std::string::npos;
}

}  // namespace

TEST(InputBytes, ConvertsToUtf8) {
    const struct {
        Encoding encoding;
        std::string in, out;
    } cases[] = {
        {Encoding::latin1, "Gr\xF6\xDF" "e\n\x80\xFF", "Größe\n\xC2\x80ÿ"},
        {Encoding::cp1252, "Gr\xF6\xDF" "e \x80 \x8C\x93Zo\xEB\x94 \x9F",
         "Größe € Œ“Zoë” Ÿ"},
        // The five bytes Windows-1252 leaves unassigned stand for themselves.
        {Encoding::cp1252, "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {Encoding::cp1252, "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8E",
         "‚ƒ„…†‡ˆ‰Š‹Ž"},
        {Encoding::cp1252, "\x91\x92\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E", "‘’•–—˜™š›œž"},
        {Encoding::macroman, "Gr\x9A\xA7" "e \xDB \xCE\xD2Zo\x91\xD3 \x80\xF0\xFF",
         "Größe € Œ“Zoë” Ä\xEF\xA3\xBFˇ"},
        // UTF-16: little-endian by default, surrogate pairs joined.
        {Encoding::utf16le, std::string("a\0\xE4\0\x3D\xD8\x00\xDE\xAC\x20", 10), "aä😀€"},
        {Encoding::utf16be, std::string("\0a\xD8\x3D\xDE\x00", 6), "a😀"},
        // A lone surrogate, a pair the wrong way round, an odd last byte.
        {Encoding::utf16le, std::string("\x3D\xD8" "a\0", 4), "\xEF\xBF\xBD" "a"},
        {Encoding::utf16le, std::string("\x00\xDE\x3D\xD8", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {Encoding::utf16le, std::string("a\0b", 3), "a\xEF\xBF\xBD"},
        {Encoding::utf16le, std::string("\x3D\xD8", 2), "\xEF\xBF\xBD"},
        // A byte order mark decides, whatever was given; UTF-8's stays.
        {Encoding::utf8, std::string("\xFF\xFEx\0\n\0", 6), "x\n"},
        {Encoding::cp1252, std::string("\xFE\xFF\0x\0\xF6", 6), "xö"},
        {Encoding::latin1, "\xEF\xBB\xBFö", "\xEF\xBB\xBFö"},
        {Encoding::utf8, "\xFF\xFF", "\xFF\xFF"},
        {Encoding::utf8, "\xFF", "\xFF"},
        {Encoding::utf16le, "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_every_way(c.in, c.encoding).bytes, c.out) << testing::PrintToString(c.in);
}

// A file whose first line ends in a lone CR has CR line ends; one whose
// first ends in LF or CRLF keeps its bytes, CRs within lines too.
TEST(InputBytes, LoneCrLineEnds) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a b\rc d\r", "a b\nc d\n"},
        {"a\rb", "a\nb"},
        {"\r\r1\r", "\n\n1\n"},
        {"a\rb\r\nc\rd", "a\nb\nc\nd"},  // a CRLF later is one line end
        {"a\r", "a\n"},
        {"a\r\nb\rc\r\n", "a\r\nb\rc\r\n"},
        {"a\nb\rc\n", "a\nb\rc\n"},
        {"abc", "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_every_way(c.in).bytes, c.out) << testing::PrintToString(c.in);
    // In UTF-16 too, where the CR's unit is cut from the next.
    EXPECT_EQ(read_every_way(std::string("\xFF\xFE" "1\0\r\0" "2\0\r\0", 10)).bytes, "1\n2\n");
}

// Each format gives the file's bytes; so do members one after the other.
TEST(InputBytes, DecompressesWhatThisBuildReads) {
    const std::string plain = fixture("messung.csv");
    const struct {
        const char *format, *name;
    } formats[] = {{"gzip", "messung.csv.gz"}, {"zstd", "messung.csv.zst"}, {"xz", "messung.csv.xz"}};
    for (const auto &f : formats) {
        const std::string packed = fixture(f.name);
        const Read r = read_every_way(packed);
        if (!reads(f.format)) {
            EXPECT_TRUE(r.failed) << f.format;
            EXPECT_EQ(r.fault, std::string(f.format) +
                                   "-compressed, which this build of korvex cannot read (unpack "
                                   "it first)");
            continue;
        }
        EXPECT_FALSE(r.failed) << f.format << ": " << r.fault;
        EXPECT_EQ(r.bytes, plain) << f.format;
        EXPECT_EQ(read_every_way(packed + packed).bytes, plain + plain) << f.format;
        // Cut anywhere after its magic bytes: an error, never a quiet end.
        for (size_t n = 6; n < packed.size(); n++) {
            const Read cut = read_all(packed.substr(0, n), Encoding::utf8, 4096);
            EXPECT_TRUE(cut.failed) << f.format << " cut at " << n;
            EXPECT_EQ(cut.fault, std::string("the ") + f.format +
                                     " data ends early (the file is cut short)")
                << f.format << " cut at " << n;
        }
        std::string damaged = packed;
        damaged[packed.size() / 2] ^= 0x55;
        const Read bad = read_all(damaged, Encoding::utf8, 4096);
        EXPECT_TRUE(bad.failed) << f.format;
        EXPECT_EQ(bad.fault, std::string("the ") + f.format + " data is corrupt") << f.format;
        // Converted after decompression.
        const Read cp = read_all(packed, Encoding::latin1, 4096);
        EXPECT_EQ(cp.bytes.substr(0, 13), "id,Ort,GrÃ¶") << f.format;
    }
}

// Too short to be a compressed file's start: the bytes as they are.
TEST(InputBytes, ShortStartsOfMagicBytesArePlain) {
    for (const std::string bytes : {"\x1f", "(\xb5/", "\xfd" "7zX", "(\n"})
        EXPECT_EQ(read_every_way(bytes).bytes, bytes);
}

// Blocks over converted bytes end where those bytes' lines end, whatever
// the block size: the cut depends on the bytes alone.
TEST(InputBytes, BlocksOfCompressedLines) {
    if (!reads("gzip"))
        GTEST_SKIP() << "this build reads no gzip";
    const std::string packed = fixture("messung.csv.gz"), plain = fixture("messung.csv");
    for (size_t target : {1, 10, 50, 1000}) {
        FILE *f = stream_of(packed);
        BlockReader r;
        r.start(f);
        TextBlock b;
        std::string all;
        while (r.next(b, target)) {
            EXPECT_EQ(b.text().back(), '\n');
            all += b.text();
        }
        EXPECT_FALSE(r.failed());
        EXPECT_TRUE(r.converted());
        EXPECT_EQ(all, plain) << "blocks of " << target;
        fclose(f);
    }
}

TEST(Utf8ValidPrefix, StopsAtTheFirstByteThatIsNotUtf8) {
    const struct {
        std::string text;
        size_t valid;
    } cases[] = {
        {"abc", 3},
        {"Größe", 7},
        {"a\xF0\x9F\x98\x80", 5},
        {"Gr\xF6\xDF" "e", 2},      // Latin-1
        {"a\xC3", 1},               // cut short
        {"\xC0\xAF", 0},            // overlong
        {"\xE0\x80\xAF", 0},        // overlong
        {"x\xED\xA0\x80", 1},       // a surrogate
        {"\xF4\x90\x80\x80", 0},    // beyond U+10FFFF
        {"\xF4\x8F\xBF\xBF", 4},    // U+10FFFF
        {"\x80", 0},
        {"ab\xC3\x28", 2},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_valid_prefix(c.text), c.valid) << testing::PrintToString(c.text);
}
