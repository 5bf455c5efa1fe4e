// Where records end when quoted fields hold line breaks: the block cut and
// the record at the front, on one table of cases.
#include <gtest/gtest.h>

#include <string>

#include "records.h"
#include "textblocks.h"

TEST(Records, LastRecordEndAndRecordLength) {
    const struct {
        std::string text;
        char separator;
        size_t last;    // last_record_end
        size_t first;   // record_length
    } cases[] = {
        {"a,b\n1,2\n", ',', 8, 4},
        {"a,b\n1,2", ',', 4, 4},
        {"1,\"x\ny\",2\n3\n", ',', 12, 10},
        {"1,\"x\ny", ',', 0, 6},                 // open to the end
        {"1,2\n3,\"x\ny", ',', 4, 4},            // cut before the open record
        {"1,\"a\"\"\nb\"\n", ',', 10, 10},       // a doubled quote inside
        {"1,a\"b\nc\"\n", ',', 9, 6},            // a quote inside a bare field opens nothing
        {"1, \"x\ny\"\n", ',', 9, 9},            // blanks before the quote
        {"1;\"x\ny\"\n", ',', 8, 5},             // ';' does not separate here
        {"1;\"x\ny\"\n", ';', 8, 8},
        {"1 \"x\ny\"\n", ' ', 8, 8},             // blanks separate
        {"1\t\"x\ny\"\n", '\t', 8, 8},
        {"\"x\"y\"\nz\n", ',', 8, 6},            // text after the closing quote
        {"\"\"\n\"\n", ',', 3, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(last_record_end(c.text.data(), c.text.size(), c.separator), c.last) << c.text;
        EXPECT_EQ(record_length(c.text, c.separator), c.first) << c.text;
    }
    // An open quote longer than the bound is cut at a line end after all.
    std::string open = "1,\"";
    while (open.size() <= QUOTED_RECORD_LIMIT + 10)
        open += "long line\n";
    const size_t end = last_record_end(open.data(), open.size(), ',');
    EXPECT_EQ(end, open.size());
}

// A BlockReader with a record cut never ends a block inside a quoted field,
// whatever the target size; bytes put back come first in the next block.
TEST(Records, BlocksEndWhereRecordsEnd) {
    const std::string text = "a,b\n\"x\ny\",1\n2,\"p\n\nq\"\nlast,\"\n\"\n";
    for (size_t target = 1; target < text.size() + 2; target++) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        BlockReader reader;
        reader.start(f);
        reader.cut_records(last_record_end, ',');
        TextBlock block;
        std::string joined;
        while (reader.next(block, target)) {
            const std::string got(block.text());
            EXPECT_EQ(last_record_end(got.data(), got.size(), ','), got.size()) << target << got;
            joined += got;
        }
        EXPECT_EQ(joined, text) << target;
        fclose(f);
    }
    FILE *f = tmpfile();
    fputs("3\n4\n", f);
    rewind(f);
    BlockReader reader;
    reader.start(f);
    TextBlock block;
    ASSERT_TRUE(reader.next(block, 2));
    reader.put_back("1\n2\n");
    ASSERT_TRUE(reader.next(block, 100));
    EXPECT_EQ(std::string(block.text()), "1\n2\n4\n");
    fclose(f);
}
