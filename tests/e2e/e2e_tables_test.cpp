// Tables (--csv): columns found by name, kept columns, separators and the
// decimal comma, missing values, row names, the inverse direction, standard
// input, the errors and warnings with their texts; the names lines of a
// coefficient file; the byte order mark and the short-row warning of plain
// mode.
#include <algorithm>
#include <filesystem>

#include "e2e_common.h"
#include "harness.h"

namespace {

// A 3 x 3 model of variables a, b, c, with `names` lines put after [STD]
// (none when empty).
std::string model(const std::string &names) {
    return "[STD]\n1 2 4\n" + names +
           "[MEAN]\n0 1 2\n[FSC_SORTED]\n0.5 0.25 -1\n1 -0.5 0.125\n-0.25 2 0.75\n";
}

const std::string NAMES = "# variables: \"a\",\"b\",\"c\"\n# factors: \"MR 1\",\"MR2\"\n";

std::string warning(const std::string &message) {
    return "src/FILE.cpp:LINE:: warning: " + message;
}

}  // namespace

class Tables : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        write("m.fsc", model(NAMES));
        write("plain.fsc", model(""));
    }

    // The score lines plain mode writes for the whitespace rows `rows`, as
    // a table writes them: fields joined by `sep`, no leading blank, NA for
    // nan, the decimal comma when asked for.
    std::vector<std::string> plain(const std::string &rows, const std::vector<std::string> &args,
                                   char sep = ',', char decimal = '.') {
        std::vector<std::string> lines;
        std::string text = plain_text(rows, args);
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            std::string raw = text.substr(at, nl - at), out;
            at = nl + 1;
            for (size_t i = 0; i < raw.size();) {
                size_t end = raw.find(' ', i);
                if (end == std::string::npos)
                    end = raw.size();
                std::string value = raw.substr(i, end - i);
                i = end + 1;
                if (value.empty())
                    continue;
                if (value == "nan" || value == "-nan")
                    value = "NA";
                if (decimal == ',' && value.find('.') != std::string::npos)
                    value[value.find('.')] = ',';
                if (!out.empty())
                    out += sep;
                out += value;
            }
            lines.push_back(out);
        }
        return lines;
    }

    // The score file plain mode writes for `rows`.
    std::string plain_text(const std::string &rows, std::vector<std::string> args) {
        write("p.dat", rows);
        args.insert(args.end(), {"-q", "-e", "out", "p.dat"});
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = read("p.out");
        std::filesystem::remove(path("p.dat"));
        std::filesystem::remove(path("p.out"));
        return text;
    }

    // No score file and no temporary file in the directory.
    void expect_no_scores(const std::string &label) {
        for (auto &e : std::filesystem::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".sco") || name.find(".korvex-") != std::string::npos)
                << label << ": " << name;
        }
    }
};

TEST_F(Tables, ColumnsByNameKeptColumnsAndFactorNames) {
    write("d.csv", "id,c,x,a,b\n7,3,foo,1,2\n\"8\" , 6 ,\"bar, baz\",4,5\n");
    RunResult r = run({"--csv", "--keep=id,x", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(after_banner(r.out),
              "Extension: .sco\nColumns:   3\nScores:    2\nFile:      d.csv\nRows:      2\n");
    // All named factors by default; the same numbers as plain mode.
    std::vector<std::string> s = plain("1 2 3\n4 5 6\n", {"-s", "2", "-f", "plain.fsc"});
    EXPECT_EQ(read("d.sco"), "id,x,MR 1,MR2\n7,foo," + s[0] + "\n\"8\",\"bar, baz\"," + s[1] + "\n");

    // -s and -a as always; factors without a name are F<n>.
    r = run({"--csv", "-s", "1", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(read("d.sco"), "MR 1\n" + plain("1 2 3\n4 5 6\n", {"-s", "1", "-f", "plain.fsc"})[0] +
                                 "\n" + plain("4 5 6\n", {"-s", "1", "-f", "plain.fsc"})[0] + "\n");
    r = run({"--csv", "-a", "-e", "all", "-f", "m.fsc", "d.csv"});
    s = plain("1 2 3\n4 5 6\n", {"-a", "-f", "plain.fsc"});
    EXPECT_EQ(read("d.all"), "MR 1,MR2,F3\n" + s[0] + "\n" + s[1] + "\n");
}

TEST_F(Tables, SeparatorsRowNamesAndTheDecimalComma) {
    const std::vector<std::string> s = plain("1.5 2 3\n4 5 -6.25\n", {"-s", "2", "-f", "plain.fsc"});
    const std::vector<std::string> comma =
        plain("1.5 2 3\n4 5 -6.25\n", {"-s", "2", "-f", "plain.fsc"}, ';', ',');
    const struct {
        const char *what;
        std::string data;
        std::vector<std::string> options;
        std::string scores;
    } cases[] = {
        {"write.table: row names, blanks", "\"a\" \"b\" \"c\"\n\"1\" 1.5 2 3\n\"2\" 4 5 -6.25\n",
         {"--sep=space", "--keep="},
         "\"\" \"MR 1\" MR2\n\"1\" " + plain("1.5 2 3\n", {"-s", "2", "-f", "plain.fsc"}, ' ')[0] +
             "\n\"2\" " + plain("4 5 -6.25\n", {"-s", "2", "-f", "plain.fsc"}, ' ')[0] + "\n"},
        {"write.csv: an empty name first", "\"\",\"a\",\"b\",\"c\"\n\"1\",1.5,2,3\n\"2\",4,5,-6.25\n",
         {"--keep="}, "\"\",MR 1,MR2\n\"1\"," + s[0] + "\n\"2\"," + s[1] + "\n"},
        {"semicolons, decimal comma", "c;b;a\n3;2;1,5\n-6,25;5;4\n", {"--sep=;", "--decimal=,"},
         "MR 1;MR2\n" + comma[0] + "\n" + comma[1] + "\n"},
        {"tabs, CR LF", "a\tb\tc\r\n1.5\t2\t3\r\n4\t5\t-6.25\r\n", {"--sep=tab"},
         "MR 1\tMR2\n" + plain("1.5 2 3\n", {"-s", "2", "-f", "plain.fsc"}, '\t')[0] + "\n" +
             plain("4 5 -6.25\n", {"-s", "2", "-f", "plain.fsc"}, '\t')[0] + "\n"},
        {"pipes, quoted numbers, a byte order mark, blank lines",
         "\xEF\xBB\xBF\n\"a\"|\"b\"|\"c\"\n\n\"1.5\"|\"2\"|3\n4|5|\"-6.25\"\n\n",
         {"--sep=|"},
         "MR 1|MR2\n" + plain("1.5 2 3\n", {"-s", "2", "-f", "plain.fsc"}, '|')[0] + "\n" +
             plain("4 5 -6.25\n", {"-s", "2", "-f", "plain.fsc"}, '|')[0] + "\n"},
    };
    for (const auto &c : cases) {
        write("d.txt", c.data);
        std::vector<std::string> args = {"--csv", "-q", "-f", "m.fsc", "d.txt"};
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(read("d.sco"), c.scores) << c.what;
    }
}

TEST_F(Tables, MissingValuesGiveNAAndOneWarningPerFile) {
    const std::string s = plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0];
    const std::string masked = plain("1 0 3\n", {"-s", "2", "-f", "plain.fsc"})[0];
    const std::string na = "NA,NA";
    const struct {
        const char *what;
        std::string data;
        std::vector<std::string> options;
        std::vector<std::string> rows;  // the score lines after the header
        std::string warning;
    } cases[] = {
        {"a TSV with an empty field", "a,b,c\n1,,3\n1,2,3\n", {}, {na, s},
         "d.txt: 1 rows have missing values, first at line 2 (column \"b\" holds \"\"); their "
         "scores are NA\n"},
        {"every missing token and text", "a,b,c\n1,2,3\n1,NA,3\nNaN,2,3\n1,2,nan\nNULL,2,3\n.,2,3\n1,1.5x,3\n",
         {}, {s, na, na, na, na, na, na},
         "d.txt: 6 rows have missing values, first at line 3 (column \"b\" holds \"NA\"); their "
         "scores are NA\n"},
        {"a short row", "a,b,c,d\n1,2\n1,2,3,4\n", {}, {na, s},
         "d.txt: 1 rows have missing values, first at line 2 (the row has 2 of the header's 4 "
         "fields); their scores are NA\n"},
        // The field as the user sees it: doubled quotes undone, control
        // characters and NUL escaped.
        {"a quoted text with a quote", "c,b,a\n3,\"x \"\"y\"\"\",1\n", {}, {na},
         "d.txt: 1 rows have missing values, first at line 2 (column \"b\" holds \"x \\\"y\\\"\"); "
         "their scores are NA\n"},
        {"a NUL and a vertical tab", std::string("a,b,c\n1,x\0y\v,3\n", 15), {}, {na},
         "d.txt: 1 rows have missing values, first at line 2 (column \"b\" holds \"x\\0y\\x0b\"); "
         "their scores are NA\n"},
        {"infinite values", "a,b,c\n1,2,3\nInf,2,3\n1,-inf,3\n1,NA,inf\n", {}, {s, "inf,inf", "-inf,inf", na},
         "d.txt: 1 rows have missing values, first at line 5 (column \"b\" holds \"NA\"); their "
         "scores are NA\n"
         "src/FILE.cpp:LINE:: warning: d.txt: 2 rows have infinite values, first at line 3 "
         "(column \"a\" holds \"Inf\"); their scores are infinite or NA\n"},
        {"--na replaces the list", "a,b,c\n-999,2,3\n1,2,3\n", {"--na=-999"}, {na, s},
         "d.txt: 1 rows have missing values, first at line 2 (column \"a\" holds \"-999\"); their "
         "scores are NA\n"},
        {"a column -b leaves out", "a,b,c\n1,NA,3\n", {"-b", "1,3"}, {masked}, ""},
    };
    for (const auto &c : cases) {
        write("d.txt", c.data);
        std::string expected = "MR 1,MR2\n";
        for (const std::string &row : c.rows)
            expected += row + "\n";
        for (const char *mode : {"-q", "--debug"}) {
            std::vector<std::string> args = {"--csv", mode, "-f", "m.fsc", "d.txt"};
            args.insert(args.begin() + 1, c.options.begin(), c.options.end());
            RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            EXPECT_EQ(read("d.sco"), expected) << c.what;
            const std::string err = diag_text(r.err);
            const std::string w = c.warning.empty() ? "" : warning(c.warning);
            if (std::string(mode) == "--debug") {
                // The warning follows the Rows line, before the traces.
                EXPECT_TRUE(err.starts_with("src/FILE.cpp:LINE:: debug: scanning file\n" + w +
                                            "src/FILE.cpp:LINE:: debug: reading file\n"))
                    << c.what << err;
            } else {
                EXPECT_EQ(err, w) << c.what;
            }
        }
    }
}

TEST_F(Tables, ErrorsNameTheFileAndWriteNothing) {
    const struct {
        std::string data;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"a,b,c\n1,2,3\n1,2,3,4\n", {}, "d.csv: line 3 has 4 fields, more than the 3 of the header line\n"},
        {"a,b,c\n1,2,3\n1,2,3,,\n", {}, "d.csv: line 3 has 5 fields, more than the 3 of the header line\n"},
        {"a,b,c\n\"1\",1,2,3\n1,2,3,4,5\n", {}, "d.csv: line 3 has 5 fields, more than the 4 of the header line\n"},
        // Quoted fields may hold line breaks: this one never closes.
        {"a,b,c\n1,2,3\n1,\"2,3\n4\n5,6\n", {}, "d.csv: line 3: a quote that does not close\n"},
        {"a,\"b,c\n1,2,3\n", {}, "d.csv: line 1: a quote that does not close in the header line\n"},
        {"a,c,d\n1,2,3\n", {}, "d.csv: the header line (line 1) has no column \"b\"\n"},
        {"A,B,C\n1,2,3\n", {}, "d.csv: the header line (line 1) has no column \"a\"; did you mean \"A\"? (the case differs)\n"},
        {"a;b;c\n1;2;3\n", {}, "d.csv: the header line (line 1) has no column \"a\" (it is one field that holds ';': --sep=';'?)\n"},
        {"a\tb\tc\n1\t2\t3\n", {}, "d.csv: the header line (line 1) has no column \"a\" (it is one field that holds a tab: --sep=tab?)\n"},
        {"a,b,c\n1,2,3\n", {"--sep=;"}, "d.csv: the header line (line 1) has no column \"a\" (it is one field that holds ',': --sep=','?)\n"},
        {"a,b,c,\"b\"\n1,2,3,4\n", {}, "d.csv: the header line has more than one column \"b\"\n"},
        {"a,b,c\n1,2,3\n", {"--keep=id"}, "d.csv: the header line (line 1) has no column \"id\" to keep\n"},
        {"", {}, "d.csv: no header line\n"},
        {"\n \r\n", {}, "d.csv: no header line\n"},
    };
    for (const auto &c : cases) {
        write("d.csv", c.data);
        std::vector<std::string> args = {"--csv", "-f", "m.fsc", "d.csv"};
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        ExpectError(r.err, c.message);
        // The File line is the last (the row-names note aside).
        EXPECT_NE(r.out.find("File:      d.csv\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Rows:"), std::string::npos) << r.out;
        expect_no_scores(c.message);
    }
    // An old score file stays as it was; the files before stay written.
    write("a.csv", "a,b,c\n1,2,3\n");
    write("d.csv", "a,b,c\n1,2,3\n1,2,3,4\n");
    write("d.sco", "old\n");
    RunResult r = run({"--csv", "-q", "-f", "m.fsc", "a.csv", "d.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read("d.sco"), "old\n");
    EXPECT_TRUE(exists("a.sco"));
}

TEST_F(Tables, ModelWithoutNamesTakesTheFirstColumnsUnchecked) {
    write("d.csv", "p,q,r,s\n1,2,3,x\n");
    RunResult r = run({"--csv", "-q", "-f", "plain.fsc", "d.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diag_text(r.err), warning("d.csv: the first 3 columns are taken in order, "
                                        "unchecked: plain.fsc names no variables\n"));
    EXPECT_EQ(read("d.sco"), "F1,F2,F3\n" + plain("1 2 3\n", {"-f", "plain.fsc"})[0] + "\n");
    write("d.csv", "p,q\n1,2\n");
    r = run({"--csv", "-q", "-f", "plain.fsc", "d.csv"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "d.csv: the header line has 2 columns, fewer than the 3 variables\n");
}

TEST_F(Tables, InverseReadsFactorsAndWritesVariables) {
    const std::vector<std::string> data = plain("1 2 3\n-4 0.5 6\n", {"-i", "-a", "-f", "plain.fsc"});
    const std::vector<std::string> partial = plain("1\n-4\n", {"-i", "-a", "-f", "plain.fsc"});
    write("s.csv", "id,MR2,MR 1,F3\nx,2,1,3\ny,0.5,-4,6\n");
    // Every variable by default; the factors the header lacks after the
    // first ones it has are 0, as in a partial inverse.
    RunResult r = run({"-i", "--csv", "-q", "--keep=id", "-f", "m.fsc", "s.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> two = plain("1 2\n-4 0.5\n", {"-i", "-a", "-f", "plain.fsc"});
    EXPECT_EQ(read("s.tad"), "id,a,b,c\nx," + two[0] + "\ny," + two[1] + "\n");
    write("s.csv", "MR 1\n1\n-4\n");
    r = run({"-i", "--csv", "-q", "-f", "m.fsc", "s.csv"});
    EXPECT_EQ(read("s.tad"), "a,b,c\n" + partial[0] + "\n" + partial[1] + "\n");
    write("s.csv", "MR2,F3\n1,2\n");
    r = run({"-i", "--csv", "-q", "-f", "m.fsc", "s.csv"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "s.csv: the header line (line 1) has no column \"MR 1\"\n");
    write("gap.fsc", model("# factors: \"MR 1\",\"MR2\",\"MR3\"\n"));
    write("s.csv", "MR 1,MR3\n1,2\n");
    r = run({"-i", "--csv", "-q", "-f", "gap.fsc", "s.csv"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "s.csv: the header line (line 1) has no column \"MR2\" but has \"MR3\"\n");
    // Without names: the first columns in order, x<n> in the output.
    write("s.csv", "u,v,w\n1,2,3\n-4,0.5,6\n");
    r = run({"-i", "--csv", "-q", "-f", "plain.fsc", "s.csv"});
    EXPECT_EQ(diag_text(r.err), warning("s.csv: the first 3 columns are taken in order, "
                                        "unchecked: plain.fsc names no factors\n"));
    EXPECT_EQ(read("s.tad"), "x1,x2,x3\n" + data[0] + "\n" + data[1] + "\n");
}

TEST_F(Tables, StandardInputToStandardOutput) {
    input = "b,a,c\n2,1,3\n";
    RunResult r = run({"--csv", "-f", "m.fsc", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MR 1,MR2\n" + plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0] + "\n");
    EXPECT_TRUE(r.err.ends_with("File:      -\nRows:      1\n")) << r.err;
    // A row error leaves the rows before it on standard output.
    input = "b,a,c\n2,1,3\n2,1,3,4\n";
    r = run({"--csv", "-q", "-f", "m.fsc", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "MR 1,MR2\n" + plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0] + "\n");
    // A second "-" finds standard input at its end: no rows, as in plain
    // mode, so its table is the header line alone.
    input = "b,a,c\n2,1,3\n";
    r = run({"--csv", "-q", "-f", "m.fsc", "-", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MR 1,MR2\n" + plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0] +
                         "\nMR 1,MR2\n");
    EXPECT_TRUE(r.err.ends_with("rows:1 file:-rows:0 file:-\n")) << r.err;
}

TEST_F(Tables, TableOptionNeedsCsv) {
    write("d.csv", "a,b,c\n1,2,3\n");
    RunResult r = run({"--sep=;", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ExpectError(r.err, "option --sep needs --csv\n");
    EXPECT_FALSE(exists("d.sco"));
}

// The names lines are read in every mode; a line that does not fit is an
// error naming the coefficient file.
TEST_F(Tables, NamesLinesOfTheCoefficientFile) {
    write("d.dat", "1 2 3\n");
    const struct {
        std::string names;
        std::string message;  // "" for a run that works
    } cases[] = {
        {"# variables (the columns of a data file, in this order): a b c\n", ""},
        {"# variables: a,b,c\n# factors: \"F\"\n", ""},
        {"# variables: \"a\",\"b\"\n", "m.fsc: the \"# variables:\" line names 2 variables, the matrix has 3\n"},
        {"# variables: a,b,c,d\n", "m.fsc: the \"# variables:\" line names 4 variables, the matrix has 3\n"},
        {"# factors: a,b,c,d\n", "m.fsc: the \"# factors:\" line names 4 factors, more than the 3 variables\n"},
        {"# factors: \"a\",\"b\n", "m.fsc: a quote that does not close in the \"# factors:\" line\n"},
        {"# factors: a,,b\n", "m.fsc: an empty name in the \"# factors:\" line\n"},
        {"# factors: a\n# factors: b\n", "m.fsc: a second \"# factors:\" line\n"},
        {"# variables: a,b,\"a\"\n", "m.fsc: \"a\" is named twice in the \"# variables:\" line\n"},
        {"# factors: F1,F1\n", "m.fsc: \"F1\" is named twice in the \"# factors:\" line\n"},
    };
    for (const auto &c : cases) {
        write("m.fsc", model(c.names));
        RunResult r = run({"-q", "-f", "m.fsc", "d.dat"});
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << c.names << r.err;
        if (c.message.empty())
            EXPECT_EQ(r.err, "") << c.names;
        else
            ExpectError(r.err, c.message);
    }
    // Among the matrix's rows too (they are parsed on the pool).
    write("m.fsc", "[STD]\n1 2 4\n[FSC_SORTED]\n1 0 0\n# variables: a\n0 1 0\n0 0 1\n");
    RunResult r = run({"-q", "-f", "m.fsc", "d.dat"});
    ExpectError(r.err, "m.fsc: the \"# variables:\" line names 1 variables, the matrix has 3\n");
}

// A name listed twice would map both copies to one column, leaving a
// variable unread: refused before any row is read, at every thread count,
// forward and inverse, and nothing is written.
TEST_F(Tables, NameListedTwiceIsRefused) {
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 30000; i++)
        rows += std::to_string(i % 7) + ",2,3\n";
    write("d.csv", rows);
    write("s.csv", "F1,F2\n1,2\n");
    const struct {
        std::string names;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"# variables: a,a,c\n", {"--csv", "-q", "-f", "m.fsc", "d.csv"},
         "m.fsc: \"a\" is named twice in the \"# variables:\" line\n"},
        {"# variables: a,b,c\n# factors: F1,F2,F1\n", {"--csv", "-q", "-i", "-f", "m.fsc", "s.csv"},
         "m.fsc: \"F1\" is named twice in the \"# factors:\" line\n"},
    };
    for (const auto &c : cases) {
        write("m.fsc", model(c.names));
        for (const char *threads : {"1", "8"}) {
            setenv("KORVEX_THREADS", threads);
            RunResult r = run(c.args);
            EXPECT_EQ(r.status, 1) << c.names << threads;
            EXPECT_EQ(r.out.find("rows:"), std::string::npos) << r.out;
            ExpectError(r.err, c.message);
            EXPECT_FALSE(exists("d.sco"));
            EXPECT_FALSE(exists("s.tad"));
        }
    }
    unsetenv("KORVEX_THREADS");
}

TEST_F(Tables, ByteOrderMarkIsSkippedInPlainMode) {
    const std::string scores = plain_text("1 2 3\n", {"-a", "-f", "plain.fsc"});
    write("b.fsc", "\xEF\xBB\xBF" + model(""));
    write("d.dat", "\xEF\xBB\xBF" "1 2 3\n");
    RunResult r = run({"-q", "-a", "-f", "b.fsc", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("d.sco"), scores);
    // Legacy layout too: the matrix first.
    write("l.fsc", "\xEF\xBB\xBF" "0.5 0.25 -1\n1 -0.5 0.125\n-0.25 2 0.75\nignored\n1 2 4\n0 1 2\n");
    r = run({"-q", "-a", "-f", "l.fsc", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("d.sco"), scores);
}

TEST_F(Tables, ShortRowsWarnForwardOnly) {
    write("d.dat", "1 2 3\n1 2\n# note\n\n4 5 # x\n7 8 9\n");
    for (const char *quiet : {"-q", "-s2"}) {
        RunResult r = run({quiet, "-f", "plain.fsc", "d.dat"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(diag_text(r.err), warning("d.dat: 3 rows have fewer values than the 3 variables, "
                                            "first at line 2; their missing values are 0\n"));
    }
    // Inverse, fewer values are a partial inverse: no warning.
    RunResult r = run({"-q", "-i", "-f", "plain.fsc", "d.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Row names are taken only where the file shows them as R writes them, or
// where --row-names says so; a separator at the end of the data lines is no
// field; any other row longer than the header is refused, never shifted.
TEST_F(Tables, RowNamesOnlyWhereShownOrAskedFor) {
    const std::string s = plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0];
    const std::string t = plain("4 5 6\n", {"-s", "2", "-f", "plain.fsc"})[0];
    const std::string wide = "d.csv: line 2 has 4 fields, more than the 3 of the header line";
    const std::string hint = " (if its first field is a row name: --row-names=yes)";
    const struct {
        std::string data;
        std::string option;
        std::string scores;  // with --keep=  (the row names), or "" for the error
        std::string error;
    } cases[] = {
        {"a,b,c\n\"r1\",1,2,3\n\"r2\",4,5,6\n", "", "\"r1\"," + s + "\n\"r2\"," + t + "\n", ""},
        {"a,b,c\n\"r1\",1,2,3\n\"r2\",4,5,6\n", "--row-names=auto", "\"r1\"," + s + "\n\"r2\"," + t + "\n", ""},
        {"a,b,c\n\"r1\",1,2,3\n", "--row-names=no", "", wide + "\n"},
        {"a,b,c\nr1,1,2,3\n", "", "", wide + hint + "\n"},
        {"a,b,c\nr1,1,2,3\nr2,4,5,6\n", "--row-names=yes", "r1," + s + "\nr2," + t + "\n", ""},
        // A separator at the end of each data line, or of some.
        {"a,b,c\n1,2,3,\n4,5,6\n", "", "", ""},
        {"a,b,c\n1,2,3,\n4,5,6,\n", "--row-names=no", "", ""},
        {"a,b,c\n\"r1\",1,2,3,\n", "", "\"r1\"," + s + "\n", ""},
        {"a,b,c\n1,2,3,,\n", "", "", "d.csv: line 2 has 5 fields, more than the 3 of the header line\n"},
        // Only the first data row decides.
        {"a,b,c\n1,2,3\n\"r2\",4,5,6\n", "", "", "d.csv: line 3 has 4 fields, more than the 3 of the header line\n"},
        {"a,b,c\n1,2,3\n", "--row-names=yes", "", ""},
    };
    for (const auto &c : cases) {
        write("d.csv", c.data);
        std::vector<std::string> args = {"--csv", "-s", "2", "-f", "m.fsc", "d.csv"};
        if (!c.option.empty())
            args.insert(args.begin() + 1, c.option);
        const bool named = !c.scores.empty();
        if (named)
            args.insert(args.begin() + 1, "--keep=");
        RunResult r = run(args);
        const std::string label = c.data + " " + c.option;
        if (!c.error.empty()) {
            EXPECT_EQ(r.status, 1) << label;
            ExpectError(r.err, c.error);
            expect_no_scores(label);
            continue;
        }
        EXPECT_EQ(r.status, 0) << label << r.err;
        EXPECT_EQ(r.err, "") << label;
        const std::string note = "Note:      the first field of each row is its row name, which "
                                 "the header line does not name (--row-names=no turns this off)\n";
        EXPECT_EQ(r.out.find(note) != std::string::npos, named) << label << r.out;
        EXPECT_EQ(read("d.sco"), named ? "\"\",MR 1,MR2\n" + c.scores : "MR 1,MR2\n" + s + "\n" +
                                             (c.data.find("4,5,6") != std::string::npos ? t + "\n" : ""))
            << label;
        // Quiet: no note.
        args.insert(args.begin() + 1, "-q");
        r = run(args);
        EXPECT_EQ(r.out.find("Note:"), std::string::npos) << label;
        std::filesystem::remove(path("d.sco"));
    }
}

// The header and the first data row decide, whatever the blocks or a pipe's
// timing: a header that fills a block alone, a row that comes after a pause.
TEST_F(Tables, RowNamesDecidedByTheBytesAlone) {
    std::string wide_header = "a,b,c";
    for (int k = 0; k < 60000; k++)
        wide_header += ",x" + std::to_string(k);
    std::string filler;
    for (int k = 0; k < 60000; k++)
        filler += ",0";
    // From a pipe whose header comes before its rows, and from the file.
    for (const char *row : {"r1 1 2 3", "\"r1\" 1 2 3"}) {
        write("d.txt", std::string("a b c\n") + row + "\n");
        RunResult file = run({"--csv", "-q", "--sep=space", "-f", "m.fsc", "d.txt"});
        RunResult pipe = run_program(
            {"/bin/sh", "-c",
             std::string("{ printf 'a b c\\n'; sleep 0.3; printf '%s\\n' '") + row + "'; } | " +
                 shell_command() + " --csv -q --sep=space -f m.fsc -"});
        EXPECT_EQ(pipe.status, file.status) << row << pipe.err;
        // The console is on standard error with "-": the message is there.
        const std::string message = "line 2 has 4 fields, more than the 3 of the header line";
        EXPECT_EQ(pipe.err.find(message) != std::string::npos,
                  file.err.find(message) != std::string::npos) << row << pipe.err;
        if (file.status == 0) {
            std::string out = pipe.out;  // CR LF from a Windows build
            out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
            EXPECT_EQ(out, read("d.sco")) << row;
        }
    }
    // A header of 60,003 columns fills the first block alone: the row after
    // it still decides.
    write("w.csv", wide_header + "\n\"r1\",1,2,3" + filler + "\n");
    RunResult r = run({"--csv", "-q", "--keep=", "-s", "2", "-f", "m.fsc", "w.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("w.sco"), "\"\",MR 1,MR2\n\"r1\"," + plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0] + "\n");
    // With blanks separating, a later row one field longer: a date and a time?
    write("d.txt", "a b c\n1 2 3\n2024-05-01 10:00:00 2 3\n");
    r = run({"--csv", "-q", "--sep=space", "-f", "m.fsc", "d.txt"});
    ExpectError(r.err, "d.txt: line 3 has 4 fields, more than the 3 of the header line (a value "
                       "with a blank, such as a date and a time, is two fields)\n");
    write("w.csv", wide_header + "\nr1,1,2,3" + filler + "\n");
    r = run({"--csv", "-q", "-f", "m.fsc", "w.csv"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "w.csv: line 2 has 60004 fields, more than the 60003 of the header line (if "
                       "its first field is a row name: --row-names=yes)\n");
}

// With the tab or the blank separator, a field of white space that the
// number scanner would skip (\v, \f, a lone CR) is a missing value, and the
// fields after it stay where they are.
TEST_F(Tables, WhiteSpaceFieldsNeverEatTheSeparator) {
    const std::string s = plain("5 6 7\n", {"-s", "2", "-f", "plain.fsc"})[0];
    for (const char *space : {"\v", "\f", "\r"}) {
        for (const char *sep : {"\t", " "}) {
            const std::string name = sep[0] == '\t' ? "tab" : "space";
            write("d.txt", std::string("z") + sep + "a" + sep + "b" + sep + "c\n" + space + sep +
                               "5" + sep + "6" + sep + "7\n");
            RunResult r = run({"--csv", "-q", "-s", "2", "--sep=" + name, "-f", "m.fsc", "d.txt"});
            const std::string label = name + " " + std::to_string((int)space[0]);
            EXPECT_EQ(r.status, 0) << label << r.err;
            const std::string out = sep[0] == '\t' ? "MR 1\tMR2\n" : "\"MR 1\" MR2\n";
            std::string line = s;
            for (char &c : line)
                c = c == ',' ? sep[0] : c;
            EXPECT_EQ(read("d.sco"), out + line + "\n") << label;
        }
    }
}

// What may be wrong with a header is said: the line it was read from, the
// nearest name and what differs, a separator not given, Excel's sep= line.
TEST_F(Tables, HeaderFaultsNameTheCause) {
    const struct {
        std::string data;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"\n\na,b,C\n1,2,3\n", {}, "the header line (line 3) has no column \"c\"; did you mean \"C\"? (the case differs)\n"},
        {"a,\"b \",\"c\"\n1,2,3\n", {}, "the header line (line 1) has no column \"b\"; did you mean \"b \"? (the blanks differ)\n"},
        {"xa,b,c\n1,2,3\n", {}, "the header line (line 1) has no column \"a\"\n"},
        {"a,b,c\n1,2,3\n", {"--keep=identiti"}, "the header line (line 1) has no column \"identiti\" to keep\n"},
        {"a,b,c,identity\n1,2,3,4\n", {"--keep=identiti"},
         "the header line (line 1) has no column \"identiti\" to keep; did you mean \"identity\"?\n"},
        {"a b c\n1 2 3\n", {}, "the header line (line 1) has no column \"a\" (it is one field that holds blanks: --sep=space?)\n"},
        {"sep=:\na:b:c\n", {}, "line 1: \"sep=:\" names a separator korvex does not read (, ; | tab space)\n"},
        {"sep=;\na;b;c\n", {"--sep=tab"}, "line 1: \"sep=;\" names the separator ';', but --sep=tab was given\n"},
    };
    for (const auto &c : cases) {
        write("d.csv", c.data);
        std::vector<std::string> args = {"--csv", "-f", "m.fsc", "d.csv"};
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.data;
        ExpectError(r.err, "d.csv: " + c.message);
        expect_no_scores(c.data);
    }
    // A sep= line with the separator given agrees; a tab too.
    write("d.csv", "sep=\t\r\na\tb\tc\r\n1\t2\t3\r\n");
    RunResult r = run({"--csv", "-q", "--sep=tab", "-s", "1", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("d.sco"), "MR 1\n" + plain("1 2 3\n", {"-s", "1", "-f", "plain.fsc"})[0] + "\n");
}

// RFC 4180: quoted fields may hold line breaks; the lines of messages are
// physical lines; a quote that never closes is refused at its line.
TEST_F(Tables, QuotedLineBreaks) {
    const std::string s = plain("1 2 3\n", {"-s", "2", "-f", "plain.fsc"})[0];
    write("d.csv", "id,a,b,c\n\"one\ntwo\",1,2,3\n\"x\r\n\"\"y\"\"\",1,2,3\nz,1,NA,3\n");
    RunResult r = run({"--csv", "-q", "--keep=id", "-s", "2", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diag_text(r.err), warning("d.csv: 1 rows have missing values, first at line 6 (column "
                                        "\"b\" holds \"NA\"); their scores are NA\n"));
    const std::string text = read("d.sco");
    EXPECT_TRUE(text.starts_with("id,MR 1,MR2\n\"one\ntwo\"," + s + "\n\"x")) << text;
    EXPECT_TRUE(text.ends_with("\"\"y\"\"\"," + s + "\nz,NA,NA\n")) << text;
    // In the header, and a quote that never closes.
    write("d.csv", "\"a\nfirst\",b,c\n1,2,3\n");
    r = run({"--csv", "-q", "-f", "m.fsc", "d.csv"});
    ExpectError(r.err, "d.csv: the header line (line 1) has no column \"a\"\n");
    write("d.csv", "a,b,c\n1,2,3\n4,\"5\n6,7,8\n9,10,11\n");
    r = run({"--csv", "-q", "-f", "m.fsc", "d.csv"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "d.csv: line 3: a quote that does not close\n");
}
