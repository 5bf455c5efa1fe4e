// The shipped wine example (examples/README.md) end to end: korvex's scores
// of the 178 observations against the scores that numpy and scikit-learn
// computed for them (examples/wine.scores.ref), and the inverse run on
// korvex's score file giving back the data.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Rows = std::vector<std::vector<double>>;

std::string example_file(const std::string &name) {
    std::ifstream f(E2E::source_dir() + "/examples/" + name, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

// The rows of numbers of a text, comment lines ('#') left out.
Rows number_rows(const std::string &text) {
    Rows rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        std::istringstream values(line);
        std::vector<double> row;
        for (double v; values >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// The line after the tag in a sectioned coefficient file.
std::vector<double> section_line(const std::string &fsc, const std::string &tag) {
    size_t at = fsc.find(tag + "\n");
    if (at == std::string::npos)
        return {};
    Rows rows = number_rows(fsc.substr(at + tag.size() + 1));
    return rows.empty() ? std::vector<double>() : rows[0];
}

// Compares two tables cell by cell; "" when every cell is within tolerance(i, j)
// of the expected value, else the count of cells that are not and the first few.
template <class Tolerance>
std::string mismatches(const Rows &got, const Rows &want, const char *what, Tolerance tolerance) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " rows, expected " + std::to_string(want.size());
    std::ostringstream report;
    report.precision(17);
    int bad = 0;
    for (size_t i = 0; i < want.size(); i++) {
        if (got[i].size() != want[i].size()) {
            if (bad++ < 5)
                report << "row " << i + 1 << ": " << got[i].size() << " values, expected "
                       << want[i].size() << "\n";
            continue;
        }
        for (size_t j = 0; j < want[i].size(); j++) {
            if (std::fabs(got[i][j] - want[i][j]) <= tolerance(i, j))
                continue;
            if (bad++ < 5)
                report << "row " << i + 1 << ", " << what << " " << j + 1 << ": " << got[i][j]
                       << ", expected " << want[i][j] << "\n";
        }
    }
    return bad ? std::to_string(bad) + " mismatches, the first:\n" + report.str() : "";
}

}  // namespace

using Example = E2E;

TEST_F(Example, ScoresMatchTheReferenceAndInverseGivesBackTheData) {
    const std::string fsc = example_file("wine.fsc");
    const std::string dat = example_file("wine.dat");
    const Rows data = number_rows(dat);
    const Rows ref = number_rows(example_file("wine.scores.ref"));
    const std::vector<double> std_dev = section_line(fsc, "[STD]");
    ASSERT_EQ(data.size(), 178u);
    ASSERT_EQ(ref.size(), 178u);
    ASSERT_EQ(std_dev.size(), 13u);

    write("wine.fsc", fsc);
    write("wine.dat", dat);
    RunResult r = run({"-a", "-f", "wine.fsc", "wine.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Columns:   13\nScores:    13\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rows:      178\n"), std::string::npos) << r.out;

    // A score file value has 8 significant digits: it is within 5e-8 of the
    // value it stands for, relative to that value. korvex and numpy add the
    // products in different orders; the difference is a few units of the
    // last binary digit of the largest terms, which the absolute part covers
    // for scores near zero.
    const Rows scores = number_rows(read("wine.sco"));
    double largest = 0;
    for (auto &row : ref)
        for (double v : row)
            largest = std::max(largest, std::fabs(v));
    EXPECT_EQ(mismatches(scores, ref, "score",
                         [&](size_t i, size_t j) {
                             return 5e-8 * std::fabs(ref[i][j]) + 1e-12 * largest;
                         }),
              "");

    r = run({"-a", "-i", "-f", "wine.fsc", "wine.sco"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each of the 13 scores carries a relative error of up to 5e-8; through
    // the inverse that makes an error of well below 1e-6 standard deviations
    // in each variable (the largest here is under 1e-7), and the .tad value is
    // rounded to 8 digits once more.
    const Rows back = number_rows(read("wine.tad"));
    EXPECT_EQ(mismatches(back, data, "variable",
                         [&](size_t i, size_t k) {
                             return 5e-8 * std::fabs(data[i][k]) + 1e-6 * std_dev[k];
                         }),
              "");
}
