// Threads: KORVEX_THREADS=1, 2, 3 and 8 give the same run, byte for byte:
// standard output and error, exit status, and the files left in the
// directory, also when an error stops the run in a late block of a file, in
// the third of five files, or in a late row of the coefficient matrix. And
// the progress line of a long file, on a terminal only.
#include <algorithm>
#include <filesystem>
#include <map>

#include "e2e_common.h"
#include "harness.h"

namespace {

// A data file of `rows` rows of `nvars` values, with comment lines, empty
// lines and short rows here and there; the same for the same seed.
std::string data_rows(int rows, int nvars, unsigned seed) {
    std::string text;
    uint64_t x = seed * 2654435761u + 1;
    char buf[32];
    for (int r = 0; r < rows; r++) {
        if (r % 97 == 5)
            text += "# a comment line\n";
        if (r % 251 == 7) {
            text += "\n";
            continue;
        }
        const int n = r % 13 == 3 ? nvars / 2 : nvars;
        for (int c = 0; c < n; c++) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const double v = (double)(x >> 11) / (double)(1ull << 53) * 200.0 - 100.0;
            snprintf(buf, sizeof buf, c ? " %.6f" : "%.6f", v);
            text += buf;
        }
        text += "\n";
    }
    return text;
}

// The warning about the rows of `text` (data_rows, with rows of text planted
// in it) that have fewer than `nvars` values, as korvex gives it for the file
// `name`: counted here line by line.
std::string short_rows_warning(const std::string &name, const std::string &text, int nvars) {
    unsigned long rows = 0, first = 0, number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        number++;
        if (line[0] == '#')
            continue;
        int values = 0;
        bool text_found = false;
        for (size_t i = 0; i < line.size();) {
            size_t end = line.find(' ', i);
            if (end == std::string::npos)
                end = line.size();
            if (end > i) {
                values++;
                text_found = text_found || !(isdigit((unsigned char)line[i]) || line[i] == '-');
            }
            i = end + 1;
        }
        if (values < nvars && !text_found && rows++ == 0)
            first = number;
    }
    if (!rows)
        return "";
    return "src/FILE.cpp:LINE:: warning: " + name + ": " + std::to_string(rows) +
           " rows have fewer values than the " + std::to_string(nvars) + " variables, first at line " +
           std::to_string(first) + "; their missing values are 0\n";
}

std::vector<std::vector<double>> matrix(int n) {
    std::vector<std::vector<double>> m(n, std::vector<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            m[i][j] = (i == j ? 1.0 : 0.0) + 0.01 * ((i * 7 + j * 3) % 11 - 5);
    return m;
}

}  // namespace

class Threads : public E2E {
protected:
    static constexpr int NVARS = 6;

    void SetUp() override {
        E2E::SetUp();
        write("m.fsc", coeff_file({1.5, 2, 0.5, 3, 1, 2.5}, {1, -1, 0.5, 2, 0, 10}, matrix(NVARS)));
    }

    // Every file of the directory but the run log and the pager's stand-in,
    // with its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (auto &e : std::filesystem::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name != "logfile")
                all[name] = read_raw(name);
        }
        return all;
    }

    // Runs `args` with each thread count and expects the same run as with
    // one thread; the directory is put back as it was between runs. Returns
    // the run with one thread; `first_files` receives the files it left.
    RunResult same_with_every_thread_count(const std::vector<std::string> &args) {
        RunResult first;
        const std::map<std::string, std::string> before = files();
        for (const char *threads : {"1", "2", "3", "8"}) {
            setenv("KORVEX_THREADS", threads);
            RunResult r = run(args);
            const std::map<std::string, std::string> now = files();
            if (std::string(threads) == "1") {
                first = r;
                first_files = now;
            } else {
                EXPECT_EQ(r.status, first.status) << threads << " threads";
                EXPECT_EQ(r.out, first.out) << threads << " threads";
                EXPECT_EQ(diag_text(r.err), diag_text(first.err)) << threads << " threads";
                EXPECT_EQ(r.err, first.err) << threads << " threads";
                EXPECT_EQ(names_of(now), names_of(first_files)) << threads << " threads";
                EXPECT_TRUE(now == first_files) << threads << " threads: files differ";
            }
            for (auto &[name, bytes] : now) {
                auto b = before.find(name);
                if (b == before.end())
                    std::filesystem::remove(path(name));
                else if (b->second != bytes)
                    write(name, b->second);
            }
        }
        unsetenv("KORVEX_THREADS");
        return first;
    }

    std::map<std::string, std::string> first_files;

    static std::string names_of(const std::map<std::string, std::string> &files) {
        std::string names;
        for (auto &f : files) {
            names += f.first;
            names += ' ';
        }
        return names;
    }

    // "<stem><i><extension>"
    static std::string numbered(const char *stem, int i, const char *extension) {
        std::string name = stem;
        name += std::to_string(i);
        name += extension;
        return name;
    }

    // A big file of several blocks and ten small ones.
    std::vector<std::string> write_many() {
        write("big.dat", data_rows(40000, NVARS, 1));  // about 2.5 MB
        std::vector<std::string> names = {"big.dat"};
        for (int i = 0; i < 10; i++) {
            std::string name = numbered("s", i, ".dat");
            write(name, data_rows(i * 30, NVARS, 100 + i));
            names.push_back(name);
        }
        return names;
    }

};

TEST_F(Threads, ManyBlocksAndManyFilesGiveTheSameBytes) {
    const std::vector<std::string> data = write_many();
    const struct {
        std::vector<std::string> options;
        const char *ext;
    } modes[] = {
        {{"-a"}, ".sco"},
        {{"-q", "-s", "2", "-b", "1,3-5"}, ".sco"},
        {{"--debug"}, ".sco"},
        {{"-i", "-a", "-m"}, ".tad"},
    };
    for (const auto &m : modes) {
        std::vector<std::string> args = m.options;
        args.insert(args.end(), {"-f", "m.fsc"});
        args.insert(args.end(), data.begin(), data.end());
        RunResult r = same_with_every_thread_count(args);
        EXPECT_TRUE(first_files.count(std::string("big") + m.ext));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(m.options[0] == "-q" ? "rows:40000 file:big.dat" : "Rows:      40000"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(Threads, ErrorInALateBlockGivesTheSameRun) {
    std::vector<std::string> data = write_many();
    write("big.dat", data_rows(40000, NVARS, 1) + "1 2 3 4 5 6 7\n" + data_rows(500, NVARS, 2));
    write("big.sco", "old scores\n");
    // The big file third: two small files before it, the rest after.
    std::swap(data[0], data[2]);
    std::vector<std::string> args = {"-f", "m.fsc"};
    args.insert(args.end(), data.begin(), data.end());
    RunResult r = same_with_every_thread_count(args);
    EXPECT_EQ(r.status, 1);
    // The warning of the one file before it that has rows, then the error.
    const std::string warning = short_rows_warning("s1.dat", read("s1.dat"), NVARS);
    EXPECT_TRUE(diag_text(r.err).starts_with(warning)) << r.err;
    ExpectError(r.err.substr(r.err.find('\n') + 1),
                "\nnumber of variables in std (6)\nand in big.dat (7) mismatch.\n");
    EXPECT_TRUE(r.out.ends_with("File:      big.dat\n")) << r.out;
    // The score files of the two files before it are in place; the big
    // file's old one is untouched; none of the files after it has one.
    EXPECT_TRUE(first_files.count("s1.sco") && first_files.count("s0.sco"));
    EXPECT_EQ(first_files["big.sco"], "old scores\n");
    for (int i = 2; i < 10; i++)
        EXPECT_FALSE(first_files.count(numbered("s", i, ".sco"))) << i;
    for (auto &[name, bytes] : first_files)
        EXPECT_EQ(name.find(".korvex-"), std::string::npos) << "temporary file left: " << name;
}

TEST_F(Threads, ErrorInTheThirdOfFiveFilesGivesTheSameRun) {
    std::vector<std::string> data;
    for (int i = 0; i < 5; i++) {
        data.push_back(numbered("f", i, ".dat"));
        write(data.back(), data_rows(i == 1 ? 30000 : 200, NVARS, 7 + i));
    }
    const std::string third = data_rows(200, NVARS, 9);
    const struct {
        const char *what;
        std::string data;       // the third file's content
        bool make_data = true;  // false: the third file does not exist
        bool score_is_input = false;
    } cases[] = {
        {"too many values", third + "1 2 3 4 5 6 7 8\n" + third},
        {"missing file", "", false},
        {"score file is an input", third, true, true},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(path(data[2]));
        if (c.make_data)
            write(data[2], c.data);
        std::vector<std::string> args = {"-f", "m.fsc"};
        args.insert(args.end(), data.begin(), data.end());
        if (c.score_is_input) {
            write("f2.sco", third);
            args.push_back("f2.sco");
        }
        RunResult r = same_with_every_thread_count(args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find("error:"), std::string::npos) << c.what;
        // The two files before it have their score files, the two after it
        // none, and no temporary file is left.
        EXPECT_TRUE(first_files.count("f0.sco") && first_files.count("f1.sco")) << c.what;
        EXPECT_FALSE(first_files.count("f3.sco") || first_files.count("f4.sco")) << c.what;
        for (auto &[name, bytes] : first_files)
            EXPECT_EQ(name.find(".korvex-"), std::string::npos) << name;
        std::filesystem::remove(path("f2.sco"));
    }
}

// Each score file is settled (written, synced, renamed) before anything of
// the next data file is shown: the run ends at the first score file that
// cannot be put in place (b.sco is a folder), with that file's error alone,
// and nothing of a later file (its lines, its warning, its score file, the
// later refusal of d.sco, a link to d.dat) is seen, whatever the syncing and
// the number of threads.
TEST_F(Threads, FirstFailedScoreFileEndsTheRunWhateverTheSyncing) {
    std::vector<std::string> args = {"-f", "m.fsc"};
    for (const char *name : {"a.dat", "b.dat", "c.dat", "d.dat"}) {
        write(name, data_rows(60, NVARS, (unsigned)name[0]));  // short rows: a warning each
        args.push_back(name);
    }
    ASSERT_TRUE(std::filesystem::create_directory(path("b.sco")));
    std::filesystem::create_symlink("d.dat", path("d.sco"));
    for (const bool quiet : {false, true}) {
        if (quiet)
            args.insert(args.begin(), "-q");
        setenv("KORVEX_SYNC", "0");
        const RunResult off = same_with_every_thread_count(args);
        const std::map<std::string, std::string> off_files = first_files;
        unsetenv("KORVEX_SYNC");
        const RunResult on = same_with_every_thread_count(args);
        EXPECT_EQ(on.status, off.status);
        EXPECT_EQ(on.out, off.out);
        EXPECT_EQ(diag_text(on.err), diag_text(off.err));
        EXPECT_TRUE(first_files == off_files) << names_of(first_files) << "| " << names_of(off_files);

        EXPECT_EQ(off.status, 1);
        const std::string warning = short_rows_warning("b.dat", read("b.dat"), NVARS);
        ASSERT_TRUE(diag_text(off.err).starts_with(short_rows_warning("a.dat", read("a.dat"), NVARS) + warning)) << off.err;
        const size_t after = off.err.find('\n', off.err.find("b.dat:")) + 1;
        ExpectError(off.err.substr(after), "writing b.sco\n");
        EXPECT_EQ(off.out.find("c.dat"), std::string::npos) << off.out;
        EXPECT_NE(off.out.find(quiet ? "file:b.dat" : "File:      b.dat"), std::string::npos);
        EXPECT_TRUE(first_files.count("a.sco"));
        EXPECT_FALSE(first_files.count("c.sco"));
        for (auto &[name, bytes] : first_files)
            EXPECT_EQ(name.find(".korvex-"), std::string::npos) << "temporary file left: " << name;
    }
}

// The identity checks see the score files before them in place, syncing or
// not: b.sco, a link to run1.sco, is refused as run1.dat's score file; and
// b.sco, a hard link to the old a.sco, is not a.dat's new score file, so
// both are written.
TEST_F(Threads, LinkedScoreFilesGetTheSameVerdictWhateverTheSyncing) {
    if (windows_build())
        GTEST_SKIP() << "POSIX links";
    write("run1.dat", data_rows(20, NVARS, 1));
    write("b.dat", data_rows(30, NVARS, 2));
    write("a.dat", data_rows(40, NVARS, 3));
    const struct {
        const char *what;
        std::vector<std::string> data;
        int status;
        std::string error;  // empty: none
    } cases[] = {
        {"symbolic link", {"run1.dat", "b.dat"}, 1, "not overwriting b.sco written by this run\n"},
        {"hard link", {"a.dat", "b.dat"}, 0, ""},
    };
    for (const auto &c : cases) {
        RunResult first;
        std::map<std::string, std::string> first_left;
        for (const char *sync : {"0", "1"})
            for (const char *threads : {"1", "2", "8"}) {
                const std::string run_name = std::string(c.what) + ", sync " + sync + ", " + threads + " threads";
                for (const char *sco : {"run1.sco", "a.sco", "b.sco"})
                    std::filesystem::remove(path(sco));
                if (c.status == 1) {
                    std::filesystem::create_symlink("run1.sco", path("b.sco"));
                } else {
                    write("a.sco", "old\n");
                    std::filesystem::create_hard_link(path("a.sco"), path("b.sco"));
                }
                setenv("KORVEX_SYNC", sync);
                setenv("KORVEX_THREADS", threads);
                std::vector<std::string> args = {"-q", "-f", "m.fsc"};
                args.insert(args.end(), c.data.begin(), c.data.end());
                const RunResult r = run(args);
                EXPECT_EQ(r.status, c.status) << run_name << ": " << r.err;
                if (c.error.empty())
                    EXPECT_EQ(diag_text(r.err).find("error"), std::string::npos) << run_name << r.err;
                else
                    EXPECT_TRUE(diag_text(r.err).ends_with(":: error: " + c.error)) << run_name << r.err;
                const std::map<std::string, std::string> left = files();
                if (first_left.empty()) {
                    first = r;
                    first_left = left;
                } else {
                    EXPECT_EQ(r.out, first.out) << run_name;
                    EXPECT_EQ(diag_text(r.err), diag_text(first.err)) << run_name;
                    EXPECT_TRUE(left == first_left) << run_name << ": " << names_of(left);
                }
                if (c.status == 0) {
                    EXPECT_NE(read_raw("a.sco"), "old\n") << run_name;
                    EXPECT_NE(read_raw("b.sco"), "old\n") << run_name;
                    EXPECT_NE(read_raw("a.sco"), read_raw("b.sco")) << run_name;
                } else {
                    EXPECT_TRUE(std::filesystem::is_symlink(path("b.sco"))) << run_name;
                    EXPECT_FALSE(read_raw("run1.sco").empty()) << run_name;
                }
            }
    }
    unsetenv("KORVEX_SYNC");
    unsetenv("KORVEX_THREADS");
}

TEST_F(Threads, LateBadRowOfTheCoefficientMatrix) {
    const int n = 300;
    std::vector<std::vector<double>> m = matrix(n);
    std::string text = coeff_file(std::vector<double>(n, 1.0), {}, m);
    // Row 250 of 300 loses its last value; row 280 gets one more.
    size_t at = 0;
    for (int line = 0; line < 3 + 250; line++)
        at = text.find('\n', at) + 1;
    size_t end = text.find('\n', at);
    text.erase(text.rfind(' ', end), end - text.rfind(' ', end));
    for (int line = 250; line < 280; line++)
        at = text.find('\n', at) + 1;
    text.insert(text.find('\n', at), " 1.5");
    write("m.fsc", text);
    write("d.dat", "1 2 3\n");
    RunResult r = same_with_every_thread_count({"-f", "m.fsc", "d.dat"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "\nnumber of read (299) and\nnumber of expected (300) is missmatched\n");
    EXPECT_FALSE(first_files.count("d.sco"));
}

TEST_F(Threads, MissingValuesInALateBlockWarnTheSame) {
    // Text where a number belongs in rows of the 30,001st and 35,001st data
    // lines of a big file; comment lines before them count in line numbers.
    std::string text = data_rows(30000, NVARS, 3) + "1 NA 3\n" + data_rows(5000, NVARS, 4) +
                       "x 1 2\n" + data_rows(100, NVARS, 5);
    write("m1.dat", text);
    write("m2.dat", data_rows(50, NVARS, 6));
    const size_t first = text.find("1 NA 3");
    const size_t line = 1 + std::count(text.begin(), text.begin() + first, '\n');
    RunResult r = same_with_every_thread_count({"-f", "m.fsc", "m1.dat", "m2.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: warning: m1.dat: 2 rows hold text where a "
                                "number should be, first at line " +
                                    std::to_string(line) + "; their missing values are nan\n" +
                                    short_rows_warning("m1.dat", text, NVARS) +
                                    short_rows_warning("m2.dat", read("m2.dat"), NVARS));
}

// A table of several blocks: the header's columns shuffled, an id kept, a
// missing value in a late block, then a row with a field too many.
TEST_F(Threads, TablesGiveTheSameBytes) {
    std::string names = "# variables: ", header = "id";
    for (int k = NVARS; k >= 1; k--)
        header += ",v" + std::to_string(k);
    for (int k = 1; k <= NVARS; k++)
        names += (k > 1 ? ",v" : "v") + std::to_string(k);
    std::string fsc = read("m.fsc");
    fsc.insert(fsc.find("[MEAN]"), names + "\n");
    write("t.fsc", fsc);
    // The rows of data_rows with full rows only, reversed, as CSV lines.
    auto table = [&](int rows, unsigned seed, int from) {
        std::string text, plain = data_rows(rows, NVARS, seed);
        int id = from;
        for (size_t at = 0; at < plain.size();) {
            size_t nl = plain.find('\n', at);
            std::string line = plain.substr(at, nl - at);
            at = nl + 1;
            std::vector<std::string> v;
            for (size_t i = 0; i < line.size();) {
                size_t end = std::min(line.find(' ', i), line.size());
                v.push_back(line.substr(i, end - i));
                i = end + 1;
            }
            if (line.empty() || line[0] == '#' || (int)v.size() < NVARS)
                continue;
            text += "\"r" + std::to_string(id++) + "\"";
            for (int k = NVARS - 1; k >= 0; k--)
                text += "," + v[k];
            text += "\n";
        }
        return text;
    };
    const std::string good = header + "\n" + table(40000, 1, 1) + "\"late\",1,NA,3,4,5,6\n" +
                             table(300, 2, 90000);
    write("t1.csv", good);
    write("t2.csv", header + "\n" + table(50, 3, 1));
    RunResult r = same_with_every_thread_count(
        {"--csv", "--keep=id", "-f", "t.fsc", "t1.csv", "t2.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(first_files.count("t1.sco") && first_files.count("t2.sco"));
    const size_t line = 1 + std::count(good.begin(), good.begin() + good.find("\"late\""), '\n');
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: warning: t1.csv: 1 rows have missing values, "
                                "first at line " + std::to_string(line) +
                                    " (column \"v5\" holds \"NA\"); their scores are NA\n");
    // The files as written: CRLF from a Windows build.
    const std::string late = "\n\"late\",NA,NA,NA\n";
    EXPECT_NE(first_files["t1.sco"].find(windows_build() ? lf_to_crlf(late) : late),
              std::string::npos);

    write("t1.csv", good + "\"wide\",1,2,3,4,5,6,7\n" + table(300, 4, 1));
    r = same_with_every_thread_count({"--csv", "-q", "-f", "t.fsc", "t1.csv", "t2.csv"});
    EXPECT_EQ(r.status, 1);
    const size_t wide = 1 + std::count(good.begin(), good.end(), '\n');
    EXPECT_TRUE(diag_text(r.err).ends_with("error: t1.csv: line " + std::to_string(wide) +
                                           " has 8 fields, more than the 7 of the header line\n"))
        << r.err;
    EXPECT_FALSE(first_files.count("t1.sco") || first_files.count("t2.sco"));

    // A header without a variable, in the second file, after a big first.
    write("t1.csv", good);
    write("t2.csv", "id,v1,v2\n" + good.substr(good.find('\n') + 1));
    r = same_with_every_thread_count({"--csv", "-q", "-f", "t.fsc", "t1.csv", "t2.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(diag_text(r.err).ends_with("error: t2.csv: the header line (line 1) has no column \"v3\"\n"))
        << r.err;
    EXPECT_TRUE(first_files.count("t1.sco"));
    EXPECT_FALSE(first_files.count("t2.sco"));
}

// Quoted fields with line breaks across many blocks, also from a pipe: the
// same bytes at every thread count, and the same scores as the table
// without the breaks; a message names the physical line.
TEST_F(Threads, QuotedLineBreaksGiveTheSameBytes) {
    std::string names = "# variables: v1", header = "id,v1";
    for (int k = 2; k <= NVARS; k++)
        names += ",v" + std::to_string(k), header += ",v" + std::to_string(k);
    std::string fsc = read("m.fsc");
    fsc.insert(fsc.find("[MEAN]"), names + "\n");
    write("t.fsc", fsc);
    std::string plain = data_rows(60000, NVARS, 21), broken = header + "\n", whole = broken;
    int id = 0;
    for (size_t at = 0; at < plain.size();) {
        const size_t nl = plain.find('\n', at);
        std::string line = plain.substr(at, nl - at);
        at = nl + 1;
        if (line.empty() || line[0] == '#' || std::count(line.begin(), line.end(), ' ') != NVARS - 1)
            continue;
        std::replace(line.begin(), line.end(), ' ', ',');
        const std::string n = std::to_string(id++);
        broken += "\"r" + n + (id % 3 ? "\nnext\"," : "\","), whole += "\"r" + n + "\",";
        broken += line + "\n", whole += line + "\n";
    }
    const std::string late = "\"late\nrow\",1,NA" + std::string(NVARS - 2, ',') + "\n";
    write("q.csv", broken + late);
    write("w.csv", whole + late);
    RunResult r = same_with_every_thread_count({"--csv", "-q", "--keep=id", "-f", "t.fsc", "q.csv", "w.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string scores = first_files["q.sco"];
    const std::string next = windows_build() ? "\r\nnext\"" : "\nnext\"";
    // One pass (an erase per break would move the text 40,000 times).
    std::string joined;
    for (size_t from = 0, at; from < scores.size(); from = at + next.size() - 1) {
        at = std::min(scores.find(next, from), scores.size());
        joined.append(scores, from, at - from);
    }
    scores = joined;
    EXPECT_TRUE(scores == first_files["w.sco"]) << "the scores differ from the table without breaks";
    const size_t line = 1 + std::count(broken.begin(), broken.end(), '\n');
    EXPECT_NE(diag_text(r.err).find("q.csv: 1 rows have missing values, first at line " +
                                    std::to_string(line) + " "), std::string::npos) << r.err;
    const std::string q_scores = first_files["q.sco"];
    input = broken;
    RunResult piped = same_with_every_thread_count({"--csv", "-q", "--keep=id", "-f", "t.fsc", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Line ends aside (a Windows build writes CR LF to files and to pipes
    // in its own ways), standard output carries the score file's text.
    auto lf = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    EXPECT_TRUE(lf(q_scores).starts_with(lf(piped.out))) << "standard output differs";
    EXPECT_GT(piped.out.size(), scores.size() / 2);
    // Excel's sep=; line: the first block is cut again by the rules of ';',
    // under which a quote after ';' opens a field (under ',' it does not).
    // A field of 70,000 lines stands across the first block's end.
    std::string semi = "sep=;\nz;", flat = semi;
    for (size_t at = 0; at < whole.size();) {
        const size_t nl = whole.find('\n', at);
        std::string line = whole.substr(at, nl - at);
        at = nl + 1;
        std::replace(line.begin(), line.end(), ',', ';');
        std::string lines = line;
        if (semi.size() > 400000 && semi.size() < 400100 + line.size()) {
            std::string many, blanks;
            for (int k = 0; k < 70000; k++)
                many += "\nab", blanks += " ab";
            lines.insert(line.find("\";"), many);
            line.insert(line.find("\";"), blanks);
        }
        semi += lines + "\n0;";
        flat += line + "\n0;";
    }
    semi.resize(semi.size() - 2);
    flat.resize(flat.size() - 2);
    ASSERT_GT(semi.size(), 600000u);
    write("s.csv", semi);
    write("f.csv", flat);
    r = same_with_every_thread_count({"--csv", "-q", "-f", "t.fsc", "s.csv", "f.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(first_files["s.sco"] == first_files["f.sco"]) << "a sep= line changes the scores";
}

TEST_F(Threads, StandardInputGivesTheSameStream) {
    write("a.dat", data_rows(300, NVARS, 8));
    input = data_rows(30000, NVARS, 9);
    RunResult r = same_with_every_thread_count({"-f", "m.fsc", "a.dat", "-", "a.dat"});
    EXPECT_EQ(r.status, 1);  // a.dat's scores are not written twice
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30000);  // empty lines are rows
    // A row error late in the stream: every row before it is on standard
    // output, with any number of threads.
    input = data_rows(20000, NVARS, 9) + "1 2 3 4 5 6 7\n" + data_rows(100, NVARS, 10);
    r = same_with_every_thread_count({"-f", "m.fsc", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20000);
}

// Compressed input of many blocks, plain and as a table, from a file and
// from standard input, and lone-CR line ends: the bytes of the plain file's
// run at every thread count.
TEST_F(Threads, CompressedAndCrInputGiveThePlainBytes) {
    if (!reads("gzip"))
        GTEST_SKIP() << "this build reads no gzip";
    std::string names = "# variables: v1", table = "id,v1";
    for (int k = 2; k <= NVARS; k++) {
        names += ",v" + std::to_string(k);
        table += ",v" + std::to_string(k);
    }
    std::string fsc = read("m.fsc");
    fsc.insert(fsc.find("[MEAN]"), names + "\n");
    write("t.fsc", fsc);
    const std::string plain = data_rows(40000, NVARS, 1);  // about 2.5 MB
    table += "\n";
    for (size_t at = 0, row = 0; at < plain.size(); row++) {
        const size_t nl = plain.find('\n', at);
        std::string line = plain.substr(at, nl - at);
        at = nl + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::replace(line.begin(), line.end(), ' ', ',');
        table += "r" + std::to_string(row) + "," + line + "\n";
    }
    write("big.dat", plain);
    write("big.csv", table);
    std::string cr = plain;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    write("cr.dat", cr);
    for (const char *name : {"big.dat", "big.csv"}) {
        const RunResult gzip = run_program({"gzip", "-n", "-k", path(name)});
        ASSERT_EQ(gzip.status, 0) << gzip.err;
    }
    const RunResult ref = run({"-a", "-q", "-f", "m.fsc", "big.dat"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string sco = read_raw("big.sco"), sco_text = read("big.sco");
    EXPECT_EQ(std::count(sco_text.begin(), sco_text.end(), '\n'), 40000);
    const RunResult table_ref = run({"--csv", "--keep=id", "-q", "-f", "t.fsc", "big.csv"});
    ASSERT_EQ(table_ref.status, 0) << table_ref.err;
    const std::string table_sco = read_raw("big.sco");
    std::filesystem::remove(path("big.sco"));

    RunResult r = same_with_every_thread_count({"-a", "-q", "-f", "m.fsc", "-e", "z", "big.dat.gz"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_files["big.z"], sco);
    r = same_with_every_thread_count({"-a", "-q", "-f", "m.fsc", "-e", "z", "cr.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_files["cr.z"], sco);
    r = same_with_every_thread_count(
        {"--csv", "--keep=id", "-q", "-f", "t.fsc", "-e", "z", "big.csv.gz"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_files["big.z"], table_sco);
    input = read_raw("big.dat.gz");
    r = same_with_every_thread_count({"-a", "-f", "m.fsc", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sco_text);
}

// The progress line, seen through a pseudo-terminal (script(1)): the data
// file is a pipe fed in four parts 0.6 s apart, so it takes more than a
// second. Its size is unknown: bytes and speed, no share.
class Progress : public Threads {
protected:
    void SetUp() override {
        Threads::SetUp();
        if (windows_build())
            GTEST_SKIP() << "no pseudo-terminal for a Windows program under Wine";
        for (int i = 0; i < 4; i++)
            write(numbered("part", i, ""), data_rows(9000, NVARS, 50 + i));  // ~600 KB each
    }

    // Runs korvex with `args` on the pipe slow.dat; `terminal`: with
    // standard output and error on a pseudo-terminal.
    RunResult run_slow(const std::string &args, bool terminal) {
        // A time limit, so that a fault cannot hang the test.
        std::string korvex = "timeout 60 " + shell_command() + " " + args + " slow.dat";
        if (terminal)
            korvex = "script -qec '" + korvex + "' /dev/null";
        // The pipe exists before either end is opened; a feeder that korvex
        // never read from is ended with it.
        const std::string script =
            "rm -f slow.dat && mkfifo slow.dat || exit 1\n"
            "(for p in part0 part1 part2 part3; do cat $p; sleep 0.6; done) > slow.dat &\n" +
            korvex + "\nstatus=$?\nkill $! 2>/dev/null\nexit $status\n";
        return run_program({"/bin/sh", "-c", script});
    }
};

TEST_F(Progress, OnATerminalRedrawnAndErasedBeforeTheRowsLine) {
    RunResult r = run_slow("-f m.fsc", true);
    EXPECT_EQ(r.status, 0) << r.err;
    // A pseudo-terminal shows a newline as CR LF.
    const size_t file = r.out.find("File:      slow.dat\r\n");
    const size_t rows = r.out.find("Rows:      36000\r\n");
    ASSERT_NE(file, std::string::npos) << r.out;
    ASSERT_NE(rows, std::string::npos) << r.out;
    const std::string between = r.out.substr(file + 21, rows - file - 21);
    // One or more drawings "\r<n> MB, <m> MB/s", then blanks over the last.
    ASSERT_FALSE(between.empty());
    EXPECT_EQ(between[0], '\r');
    EXPECT_NE(between.find(" MB, "), std::string::npos) << between;
    EXPECT_NE(between.find(" MB/s"), std::string::npos) << between;
    const size_t last = between.rfind('\r', between.size() - 2);
    EXPECT_EQ(between.back(), '\r');
    EXPECT_EQ(between.substr(last + 1, between.size() - last - 2),
              std::string(between.size() - last - 2, ' '))
        << between;
    EXPECT_EQ(read("slow.sco").size(), 36000u * 48);
}

TEST_F(Progress, NothingWhenQuietOrNotOnATerminal) {
    RunResult quiet = run_slow("-q -f m.fsc", true);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("MB/s"), std::string::npos) << quiet.out;
    RunResult piped = run_slow("-f m.fsc", false);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find("MB/s"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}
