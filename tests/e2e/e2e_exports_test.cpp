// Tables as the tools write them (tests/fixtures/tables, made by its
// make-fixtures script with R, pandas, numpy, Python's csv module,
// LibreOffice, Gnumeric and PSPP): each one scores right, or gets the error,
// warning or note that names its cause.
#include <filesystem>

#include "e2e_common.h"
#include "harness.h"

namespace {

const std::string ROWS = "17.99 10.38 1001\n20.57 17.77 1326\n19.69 21.25 1203\n11.42 20.38 386.1\n";

// The model, with its names line (none when `names` is empty).
std::string model(const std::string &names) {
    return "[STD]\n4 5 300\n" + (names.empty() ? "" : "# variables: " + names + "\n") +
           "[MEAN]\n15 18 900\n[FSC_SORTED]\n0.5 0.25 -1\n1 -0.5 0.125\n-0.25 2 0.75\n";
}

std::string warning(const std::string &message) { return "src/FILE.cpp:LINE:: warning: " + message; }

const std::string ROW_NAMES_NOTE = "Note:      the first field of each row is its row name, which "
                                   "the header line does not name (--row-names=no turns this off)\n";

}  // namespace

class Exports : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        write("m.fsc", model("\"mean radius\",\"mean texture\",\"area\""));
        write("p.fsc", model("radius,texture,area"));  // PSPP's and the date-time file's names
        write("plain.fsc", model(""));
    }

    // The fixture copied into the test directory.
    void fixture(const std::string &name) {
        std::filesystem::copy_file(source_dir() + "/tests/fixtures/tables/" + name, path(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // The score lines of ROWS as plain mode writes them, each value as a
    // table writes it: `sep` between, no leading blank, the decimal comma
    // (the value then quoted where the comma separates).
    std::vector<std::string> scores(char sep = ',', char decimal = '.') {
        write("p.dat", ROWS);
        RunResult r = run({"-q", "-e", "out", "-f", "plain.fsc", "p.dat"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        const std::string text = read("p.out");
        for (size_t at = 0; at < text.size();) {
            const size_t nl = text.find('\n', at);
            std::string raw = text.substr(at, nl - at) + " ", out;
            at = nl + 1;
            for (size_t i = 0, end; (end = raw.find(' ', i)) != std::string::npos; i = end + 1) {
                std::string v = raw.substr(i, end - i);
                if (v.empty())
                    continue;
                if (decimal == ',') {
                    v[v.find('.')] = ',';
                    if (sep == ',')
                        v = "\"" + v + "\"";
                }
                out += (out.empty() ? "" : std::string(1, sep)) + v;
            }
            lines.push_back(out);
        }
        return lines;
    }
};

TEST_F(Exports, ScoreRightOrNameTheCause) {
    const std::vector<std::string> s = scores();
    auto table = [&](const std::string &head, const std::vector<std::string> &first, char sep = ',') {
        std::string text = head + "\n";
        for (size_t i = 0; i < s.size(); i++) {
            std::string line = s[i];
            if (sep != ',')
                for (char &c : line)
                    c = c == ',' ? sep : c;
            text += (first.empty() ? "" : first[i] + std::string(1, sep)) + line + "\n";
        }
        return text;
    };
    const std::string F = "F1,F2,F3";
    const std::vector<std::string> ids = {"a1", "b2", "c3", "d4"};
    const struct {
        const char *file;
        std::vector<std::string> options;
        std::string scores;   // the score file, or "" for an error
        std::string message;  // the warning (or error) after the source location
        bool note = false;    // the row-names note
    } cases[] = {
        {"python-csv.csv", {"--keep=id"}, table("id," + F, ids), ""},
        {"libreoffice.csv", {"--keep=id"}, table("id," + F, ids), ""},
        {"gnumeric.csv", {"--keep=id"}, table("id," + F, ids), ""},
        {"pspp.csv", {"--keep=id", "-f", "p.fsc"}, table("id," + F, ids), ""},
        // The index under an empty name is a column like any other.
        {"pandas-index.csv", {"--keep="}, table("\"\"," + F, {"0", "1", "2", "3"}), ""},
        {"pandas-nan-inf.csv", {"--keep=id"},
         "id," + F + "\na1," + s[0] + "\nb2,NA,NA,NA\nc3,-inf,inf,inf\nd4," + s[3] + "\n",
         warning("pandas-nan-inf.csv: 1 rows have missing values, first at line 3 (column \"mean "
                 "texture\" holds \"\"); their scores are NA\n") +
             warning("pandas-nan-inf.csv: 1 rows have infinite values, first at line 5 (column "
                     "\"area\" holds \"inf\"); their scores are infinite or NA\n")},
        {"r-write-csv.csv", {"--keep=id"},
         table("id," + F, {"\"a1\"", "\"b2\"", "\"c3\"", "\"d4\""}), ""},
        {"r-write-table.txt", {"--sep=space", "--keep=,id"},
         table("\"\" id F1 F2 F3", {"\"1\" \"a1\"", "\"2\" \"b2\"", "\"3\" \"c3\"", "\"4\" \"d4\""}, ' '),
         "", true},
        {"r-write-csv2.csv", {"--sep=;", "--decimal=,", "--keep=id"},
         [&] {
             std::string text = "id;F1;F2;F3\n";
             const std::vector<std::string> c = scores(';', ',');
             for (size_t i = 0; i < c.size(); i++)
                 text += "\"" + ids[i] + "\";" + c[i] + "\n";
             return text;
         }(),
         ""},
        {"r-tab-rownames.tsv", {"--sep=tab", "--row-names=yes"},
         table("F1\tF2\tF3", {}, '\t'), "", true},
        {"r-tab-rownames.tsv", {"--sep=tab"}, "",
         "r-tab-rownames.tsv: line 2 has 4 fields, more than the 3 of the header line (if its "
         "first field is a row name: --row-names=yes)\n"},
        // A date-time written without quotes is two fields: refused, not shifted.
        {"r-datetime.txt", {"--sep=space", "-f", "p.fsc"}, "",
         "r-datetime.txt: line 2 has 5 fields, more than the 4 of the header line (a value with a "
         "blank, such as a date and a time, is two fields; if its first field is a row name: "
         "--row-names=yes)\n"},
        {"r-check-names.csv", {}, "",
         "r-check-names.csv: the header line (line 1) has no column \"mean radius\"; did you mean "
         "\"mean.radius\"? (R's check.names writes '.' for blanks and signs)\n"},
        {"r-inf.csv", {"--keep=id"},
         "id," + F + "\n\"a1\"," + s[0] + "\n\"b2\"," + s[1] + "\n\"c3\",-inf,inf,inf\n\"d4\",-inf,-inf,inf\n",
         warning("r-inf.csv: 2 rows have infinite values, first at line 4 (column \"area\" holds "
                 "\"Inf\"); their scores are infinite or NA\n")},
        {"numpy-savetxt.csv", {}, "",
         "numpy-savetxt.csv: the header line (line 1) has no column \"mean radius\"; did you mean "
         "\"# mean radius\"? (it begins with '#': a header written as a comment, as numpy's "
         "savetxt does unless given comments='')\n"},
        // Data lines that end in a separator: no row names, no shift.
        {"trailing-comma.csv", {"--keep=id"}, table("id," + F, ids), ""},
        // Excel's first line names the separator.
        {"excel-sep.csv", {"--keep=id"}, table("id," + F, ids), ""},
        {"excel-sep.csv", {"--sep=,"}, "",
         "excel-sep.csv: line 1: \"sep=;\" names the separator ';', but --sep=',' was given\n"},
    };
    for (const auto &c : cases) {
        fixture(c.file);
        std::vector<std::string> args = {"--csv", "-f", "m.fsc"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.file);
        RunResult r = run(args);
        const std::string sco = std::filesystem::path(c.file).stem().string() + ".sco";
        if (c.scores.empty()) {
            EXPECT_EQ(r.status, 1) << c.file;
            ExpectError(r.err, c.message);
            EXPECT_FALSE(exists(sco)) << c.file;
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_EQ(diag_text(r.err), c.message) << c.file;
        EXPECT_EQ(read(sco), c.scores) << c.file;
        EXPECT_EQ(r.out.find(ROW_NAMES_NOTE) != std::string::npos, c.note) << c.file << r.out;
        std::filesystem::remove(path(sco));
    }
}

// LibreOffice's German export separates with ',' and quotes the numbers
// that hold the decimal comma; the score table is written the same way and
// reads back: its inverse gives what the point-decimal table's gives.
TEST_F(Exports, GermanLibreOfficeExportScoresAndReadsBack) {
    fixture("libreoffice-german.csv");
    fixture("libreoffice.csv");
    RunResult r = run({"--csv", "-q", "--decimal=,", "--keep=id,note", "-f", "m.fsc",
                       "libreoffice-german.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> c = scores(',', ',');
    EXPECT_EQ(read("libreoffice-german.sco"),
              "id,note,F1,F2,F3\na1,first," + c[0] + "\nb2,\"two\nlines\"," + c[1] +
                  "\nc3,\"say \"\"hi\"\"\"," + c[2] + "\nd4,last," + c[3] + "\n");
    r = run({"--csv", "-q", "--keep=id,note", "-f", "m.fsc", "libreoffice.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read back by the factors' names.
    std::string named = model("\"mean radius\",\"mean texture\",\"area\"");
    named.insert(named.find("[MEAN]"), "# factors: F1,F2,F3\n");
    write("m.fsc", named);
    for (const char *decimal : {",", "."}) {
        const std::string in = decimal[0] == ',' ? "libreoffice-german.sco" : "libreoffice.sco";
        r = run({"--csv", "-q", "-i", "-s", "3", std::string("--decimal=") + decimal,
                 "--keep=id", "-e", "back", "-f", "m.fsc", in});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string german = read("libreoffice-german.back"), point = read("libreoffice.back");
    std::string converted;
    for (size_t i = 0; i < german.size(); i++) {
        if (german[i] == '"')
            continue;  // the quotes around each value
        converted += german[i] == ',' && i > 0 && isdigit((unsigned char)german[i - 1]) &&
                             i + 1 < german.size() && isdigit((unsigned char)german[i + 1])
                         ? '.'
                         : german[i];
    }
    EXPECT_EQ(converted, point);
    EXPECT_EQ(point.find("NA"), std::string::npos) << point;
    EXPECT_NE(point.find("\na1,1.7990000e+001,"), std::string::npos) << point;
}

// Names that look alike but differ: the nearest is named with what differs,
// also where the eye cannot see it; none is matched silently.
TEST_F(Exports, InvisibleDifferencesAreNamed) {
    fixture("python-nfd.csv");
    const struct {
        std::string names;
        std::string message;
    } cases[] = {
        {"\"Gr\xC3\xB6\xC3\x9F" "e\",\"mean texture\",\"area\"",
         "the header line (line 1) has no column \"Gr\xC3\xB6\xC3\x9F" "e\"; did you mean \"Gro\xCC\x88\xC3\x9F"
         "e\"? (the same letters, decomposed (Unicode NFD) in the header, composed (NFC) in the model)\n"},
        {"\"mean texture\",\"area\",\"x\"",
         "the header line (line 1) has no column \"mean texture\"; did you mean \"mean "
         "texture\\u00a0\"? (the header's has a no-break space (U+00A0))\n"},
    };
    for (const auto &c : cases) {
        write("n.fsc", model(c.names));
        RunResult r = run({"--csv", "-f", "n.fsc", "python-nfd.csv"});
        EXPECT_EQ(r.status, 1) << c.names;
        ExpectError(r.err, "python-nfd.csv: " + c.message);
    }
}
