// Blocks of whole lines: put together they are the input, each ends at a
// newline, their lines are the line cursor's lines, and where they end
// depends on the bytes alone. The line cursor: comment lines, lines of any
// length, read errors, and runs of lines taken as blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stream_of.h"
#include "textblocks.h"
#include "textio.h"

namespace {

std::vector<std::string> blocks_of(const std::string &text, size_t target) {
    FILE *f = stream_of(text);
    BlockReader r;
    r.start(f);
    std::vector<std::string> out;
    TextBlock b;
    while (r.next(b, target))
        out.emplace_back(b.text());
    EXPECT_TRUE(r.exhausted());
    fclose(f);
    return out;
}


std::vector<std::string> all_lines(LineCursor &cursor, FILE *f) {
    cursor.start(f);
    std::vector<std::string> lines;
    std::string_view line;
    while (cursor.next(line)) lines.emplace_back(line);
    return lines;
}

std::vector<std::string> all_lines(const std::string &text) {
    FILE *f = stream_of(text);
    LineCursor cursor;
    std::vector<std::string> lines = all_lines(cursor, f);
    fclose(f);
    return lines;
}

std::vector<std::string> block_lines(const std::vector<std::string> &blocks) {
    std::vector<std::string> out;
    for (const std::string &b : blocks) {
        std::string_view rest = b, line;
        while (next_physical_line(rest, line))
            if (!is_comment_line(line))
                out.emplace_back(line);
    }
    return out;
}

// Lines of every kind: comments, empty lines, a NUL first byte, long lines.
std::string sample() {
    std::string text;
    for (int i = 0; i < 300; i++) {
        switch (i % 9) {
        case 0: text += "# comment " + std::to_string(i) + "\n"; break;
        case 1: text += "\n"; break;
        case 2: text += std::string("\0nul first\n", 11); break;
        case 3: text += std::string(700 + i, '7') + "\n"; break;
        case 4: text += ";x\n!y\n"; break;
        case 5: text += " #not a comment\n"; break;
        case 6: text += "\r\n"; break;
        default: text += std::to_string(i) + " 1.5 -2e3\n";
        }
    }
    return text;
}

}  // namespace

TEST(BlockReader, BlocksAreTheInputCutAfterNewlines) {
    for (const std::string &tail : {std::string(""), std::string("1 2 3 no newline")}) {
        const std::string text = sample() + tail;
        for (size_t target : {1u, 2u, 7u, 64u, 1000u, 4096u, 1u << 20}) {
            const auto blocks = blocks_of(text, target);
            std::string joined;
            for (size_t i = 0; i < blocks.size(); i++) {
                const std::string &b = blocks[i];
                ASSERT_FALSE(b.empty());
                joined += b;
                if (i + 1 < blocks.size()) {
                    EXPECT_EQ(b.back(), '\n') << "block " << i << " of target " << target;
                    // Cut at the last newline of the first `target` bytes,
                    // or later only when they hold none (a long line).
                    EXPECT_TRUE(b.size() <= target || b.find('\n') >= target) << target;
                    // and as late as that allows: the next line did not fit.
                    const size_t next_line = blocks[i + 1].find('\n') + 1;
                    EXPECT_GT(b.size() + (next_line ? next_line : blocks[i + 1].size()), target);
                }
            }
            EXPECT_EQ(joined, text) << target;
            EXPECT_EQ(block_lines(blocks), all_lines(text)) << target;
        }
    }
}

TEST(BlockReader, EmptyInput) { EXPECT_TRUE(blocks_of("", 10).empty()); }

namespace {
// A stream that gives `text` and then fails.
struct Failing {
    std::string text;
    size_t at = 0;
};
ssize_t failing_read(void *cookie, char *buf, size_t size) {
    auto *f = static_cast<Failing *>(cookie);
    if (f->at == f->text.size()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, f->text.size() - f->at);
    memcpy(buf, f->text.data() + f->at, n);
    f->at += n;
    return (ssize_t)n;
}
}  // namespace

TEST(BlockReader, ReadErrorDropsTheLineItCut) {
    Failing source{"1 2\n3 4\n5 6 cut sh", 0};
    cookie_io_functions_t io = {failing_read, nullptr, nullptr, nullptr};
    FILE *f = fopencookie(&source, "r", io);
    ASSERT_NE(f, nullptr);
    setvbuf(f, nullptr, _IONBF, 0);
    BlockReader r;
    r.start(f);
    TextBlock b;
    std::string got;
    while (r.next(b, 4))
        got += b.text();
    EXPECT_EQ(got, "1 2\n3 4\n");
    EXPECT_TRUE(ferror(f));
    fclose(f);
}

namespace {
using Lines = std::vector<std::string>;

TEST(LineCursor, SkipsCommentLinesAndKeepsEverythingElse) {
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"# c\n; c\n! c\n1 2\n", {"1 2\n"}},
        {std::string("\0" "1 2\n3\n", 7), {"3\n"}},
        {" # blank first\n", {" # blank first\n"}},
        {"\t;\n", {"\t;\n"}},
        {"1 # 2\n2 ; !\n", {"1 # 2\n", "2 ; !\n"}},
        {"\n\n3", {"\n", "\n", "3"}},
        {"1\n#last", {"1\n"}},
        {"", {}},
        {"#a\n;b\n!c", {}},
        {"1 2\r\n3\r\n", {"1 2\r\n", "3\r\n"}},
        {std::string("1\0" "2\n", 4), {std::string("1\0" "2\n", 4)}},
    };
    for (const Case &c : cases) EXPECT_EQ(all_lines(c.text), c.lines) << "input of " << c.text.size() << " bytes";
}

// Lines far longer than one read block, comment lines and short lines around
// them, and short lines that straddle the block boundaries.
TEST(LineCursor, HandsOutLinesOfAnyLengthWhole) {
    const size_t MiB = size_t(1) << 20;
    Lines expected = {
        std::string(3 * MiB + 17, '7') + "\n",
        "short\n",
        std::string(MiB - 1, 'a') + "\n",
        std::string(MiB, 'b') + "\n",
    };
    for (int i = 0; i < 200000; ++i) expected.push_back(std::to_string(i) + "\n");
    expected.push_back(std::string(2 * MiB + 3, 'z'));  // last line, no newline

    std::string text;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 1000 == 1) text += "# comment " + std::string(i, '#') + "\n";
        text += expected[i];
    }
    Lines got = all_lines(text);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
}

TEST(LineCursor, StartsAgainAfterRewind) {
    FILE *f = stream_of("#h\n1 2\n" + std::string(2 << 20, '3') + "\n4");
    LineCursor cursor;
    Lines first = all_lines(cursor, f);
    rewind(f);
    Lines second = all_lines(cursor, f);
    fclose(f);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(second, first);
}

}  // namespace

TEST(LineCursor, ReadErrorEndsTheInputAndDropsTheCutLine) {
    Failing source{"1\n#c\n2\n3 4", 0};
    cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
    FILE *f = fopencookie(&source, "r", io);
    ASSERT_NE(f, nullptr);
    LineCursor cursor;
    EXPECT_EQ(all_lines(cursor, f), (Lines{"1\n", "2\n"}));
    std::string_view line;
    EXPECT_FALSE(cursor.next(line));
    fclose(f);
}


// Every physical line when asked, comment lines too; and runs of lines taken
// as blocks (for parallel work) end after the asked number of lines that are
// not comment lines, the cursor going on right after them.
TEST(LineCursor, PhysicalLinesAndBlocksOfRows) {
    FILE *f = stream_of("#h\n1\n;c\n2\n3\n!x\n4\n5");
    LineCursor cursor;
    cursor.start(f);
    std::string_view line;
    ASSERT_TRUE(cursor.next_physical(line));
    EXPECT_EQ(line, "#h\n");
    TextBlock block;
    uint64_t taken = 0;
    ASSERT_TRUE(cursor.take_block(block, 2, taken));
    EXPECT_EQ(block.text(), "1\n;c\n2\n");
    EXPECT_EQ(taken, 2u);
    ASSERT_TRUE(cursor.next(line));
    EXPECT_EQ(line, "3\n");
    ASSERT_TRUE(cursor.take_block(block, 10, taken));
    EXPECT_EQ(block.text(), "!x\n4\n5");
    EXPECT_EQ(taken, 2u);
    EXPECT_FALSE(cursor.take_block(block, 1, taken));
    EXPECT_FALSE(cursor.next_physical(line));
    fclose(f);
}

// The comment lines the cursor passes, by next and by take_block, go to the
// observer in order; next_physical hands them out instead.
TEST(LineCursor, ShowsTheCommentLinesItPasses) {
    FILE *f = stream_of("#a\n1\n;b\n2\n!c\n3\n#d\n");
    LineCursor cursor;
    cursor.start(f);
    std::vector<std::string> seen;
    cursor.observe_comments([&](std::string_view line) { seen.emplace_back(line); });
    std::string_view line;
    ASSERT_TRUE(cursor.next(line));
    EXPECT_EQ(line, "1\n");
    TextBlock block;
    uint64_t taken = 0;
    ASSERT_TRUE(cursor.take_block(block, 2, taken));
    EXPECT_EQ(block.text(), ";b\n2\n!c\n3\n");
    EXPECT_FALSE(cursor.next(line));
    EXPECT_EQ(seen, std::vector<std::string>({"#a\n", ";b\n", "!c\n", "#d\n"}));
    fclose(f);
}

TEST(LineCursor, SkipsAByteOrderMarkAtTheStart) {
    const struct {
        std::string text;
        int first;               // the byte after the mark, or -1
        std::string first_line;  // "" when there is none
    } cases[] = {
        {"\xEF\xBB\xBF[STD]\n1\n", '[', "[STD]\n"},
        {"\xEF\xBB\xBF", -1, ""},
        {"", -1, ""},
        {"\xEF\xBB" "x\n", 0xEF, "\xEF\xBB" "x\n"},  // not a mark
        {"[\xEF\xBB\xBF\n", '[', "[\xEF\xBB\xBF\n"},  // only at the start
    };
    for (const auto &c : cases) {
        FILE *f = stream_of(c.text);
        LineCursor cursor;
        cursor.start(f);
        EXPECT_EQ(cursor.skip_bom_and_peek(), c.first) << c.text;
        std::string_view line;
        if (c.first_line.empty()) {
            EXPECT_FALSE(cursor.next_physical(line)) << c.text;
        } else {
            ASSERT_TRUE(cursor.next_physical(line)) << c.text;
            EXPECT_EQ(line, c.first_line);
        }
        fclose(f);
    }
}
