// Blocks of whole lines: put together they are the input, each ends at a
// newline, their lines are the line reader's lines, and where they end
// depends on the bytes alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "textblocks.h"
#include "textio.h"

namespace {

FILE *stream_of(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

std::vector<std::string> blocks_of(const std::string &text, size_t target,
                                   const std::string &already = "") {
    FILE *f = stream_of(text);
    BlockReader r;
    r.start(f, already);
    std::vector<std::string> out;
    TextBlock b;
    while (r.next(b, target))
        out.emplace_back(b.text());
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.delivered(), already.size() + text.size());
    fclose(f);
    return out;
}

std::vector<std::string> reader_lines(const std::string &text) {
    FILE *f = stream_of(text);
    LineReader r;
    reader_start(r, f);
    std::vector<std::string> out;
    std::string_view line;
    while (read_line(r, line))
        out.emplace_back(line);
    fclose(f);
    return out;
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
            EXPECT_EQ(block_lines(blocks), reader_lines(text)) << target;
        }
    }
}

TEST(BlockReader, BytesReadBeforeComeFirst) {
    const std::string text = sample();
    const std::string already = "4 5 6\n# c\n7 8";  // ends inside a line
    const auto blocks = blocks_of(text, 100, already);
    std::string joined;
    for (const std::string &b : blocks)
        joined += b;
    EXPECT_EQ(joined, already + text);
}

TEST(BlockReader, EmptyInputAndAtEof) {
    EXPECT_TRUE(blocks_of("", 10).empty());
    FILE *f = stream_of("never read\n");
    BlockReader r;
    r.start(f, "left 1\nleft", true);  // the stream counts as ended
    TextBlock b;
    ASSERT_TRUE(r.next(b, 3));
    EXPECT_EQ(b.text(), "left 1\nleft");  // the end of input takes all
    EXPECT_FALSE(r.next(b, 3));
    fclose(f);
}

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
    EXPECT_TRUE(r.failed());
    fclose(f);
}
