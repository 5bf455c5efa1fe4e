// Input files as other programs write them: compressed (gzip, zstd, xz),
// in Windows-1252, Mac OS Roman or UTF-16, with lone-CR line ends. Each fixture under
// fixtures/ is a file its tool wrote (fixtures/README.md says how); its
// scores must be those of the same table in plain UTF-8, which iconv made.
// And the errors: a header in another encoding, compressed data cut short
// or corrupt, a format this build cannot read, an unknown encoding.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_common.h"
#include "harness.h"

namespace {

// Variables named as in the fixtures' header, in another order.
const std::string MODEL =
    "[STD]\n0.125 8 1.5\n# variables: \"Höhe\",\"Größe\",\"Gewicht\"\n"
    "# factors: \"Maß 1\",\"F2\"\n[MEAN]\n3.5 1.6 64\n"
    "[FSC_SORTED]\n0.5 0.25 -1\n1 -0.5 0.125\n-0.25 2 0.75\n";

std::string fixture(const std::string &name) {
    std::ifstream in(E2E::source_dir() + "/tests/e2e/fixtures/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return s.str();
}

}  // namespace

class Inputs : public E2E {
protected:
    void SetUp() override {
        E2E::SetUp();
        write("m.fsc", MODEL);
    }

    // The score table korvex writes for the fixture `name` (copied in as
    // `as`, or under its own name), and the score file's name.
    std::string scores(const std::string &name, std::vector<std::string> args,
                       const std::string &score_name, std::string as = "") {
        if (as.empty())
            as = name;
        write(as, fixture(name));
        args.insert(args.begin(), {"--csv", "-q", "--keep=id,Ort", "-f", "m.fsc"});
        args.push_back(as);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_TRUE(exists(score_name)) << name << " gave no " << score_name;
        return exists(score_name) ? read(score_name) : "";
    }

    // No score file and no temporary file beside the data file.
    void expect_only(const std::vector<std::string> &names) {
        std::vector<std::string> left;
        for (auto &e : std::filesystem::directory_iterator(dir))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> want = names;
        want.insert(want.end(), {"bin", "logfile", "m.fsc"});
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
    }
};

// Each export scores as its UTF-8 twin; kept text comes out in UTF-8.
TEST_F(Inputs, ExportsScoreAsTheirUtf8Twins) {
    const std::string csv = scores("messung.csv", {}, "messung.sco");
    // The twin itself read right: every row scored, the names in UTF-8.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7) << csv;
    EXPECT_EQ(csv.find("NA"), std::string::npos) << csv;
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "id,Ort,Maß 1,F2");
    EXPECT_NE(csv.find("\n6,Œuvre “Zoë”,"), std::string::npos) << csv;
    const std::string tsv = scores("messung.tsv", {"--sep=tab"}, "messung.sco");
    const std::string r_twin =
        scores("r-write-csv2-utf8.csv", {"--sep=;", "--decimal=,"}, "r-write-csv2-utf8.sco");
    EXPECT_NE(r_twin.find("\n1;\"Zürich\";"), std::string::npos) << r_twin;

    const struct {
        const char *fixture;
        std::vector<std::string> args;
        const std::string &twin;
        const char *score_name;
    } cases[] = {
        // LibreOffice: soffice --headless --convert-to csv (Windows-1252).
        {"libreoffice-cp1252.csv", {"--encoding=cp1252"}, csv, "libreoffice-cp1252.sco"},
        {"libreoffice-cp1252.csv", {"--encoding=WINDOWS-1252"}, csv, "libreoffice-cp1252.sco"},
        // R: write.csv2(fileEncoding = "CP1252"), row names and all.
        {"r-write-csv2-cp1252.csv", {"--sep=;", "--decimal=,", "--encoding=cp1252"}, r_twin,
         "r-write-csv2-cp1252.sco"},
        // "Unicode text": UTF-16LE with its byte order mark, told by the mark.
        {"libreoffice-unicode.txt", {"--sep=tab"}, tsv, "libreoffice-unicode.sco"},
        {"libreoffice-unicode.txt", {"--sep=tab", "--encoding=utf-16"}, tsv,
         "libreoffice-unicode.sco"},
        {"libreoffice-unicode.txt", {"--sep=tab", "--encoding=latin1"}, tsv,
         "libreoffice-unicode.sco"},
        // Excel's "CSV (Macintosh)": Mac OS Roman, lines that end in a lone CR.
        {"excel-mac-cr.csv", {"--encoding=macroman"}, csv, "excel-mac-cr.sco"},
        // Compressed: told by the bytes; the suffix leaves the score name.
        {"messung.csv.gz", {}, csv, "messung.sco"},
        {"messung.csv.gz", {"--encoding=utf-8"}, csv, "messung.sco"},
    };
    for (const auto &c : cases) {
        if (std::string(c.fixture).ends_with(".gz") && !reads("gzip"))
            continue;  // the refusal is ZstdAndXzOrARefusalThatSaysSo's
        EXPECT_EQ(scores(c.fixture, c.args, c.score_name), c.twin) << c.fixture;
        std::filesystem::remove(path(c.score_name));
    }
    // A gzip file is one by its bytes, whatever its name.
    if (reads("gzip")) {
        EXPECT_EQ(scores("messung.csv.gz", {}, "unnamed.sco", "unnamed.csv"), csv);
    }
}

// zstd and xz where this build has their libraries; refused by name where
// it has not, with nothing written.
TEST_F(Inputs, ZstdAndXzOrARefusalThatSaysSo) {
    const std::string csv = scores("messung.csv", {}, "messung.sco");
    std::filesystem::remove(path("messung.sco"));
    std::filesystem::remove(path("messung.csv"));
    for (const char *format : {"zstd", "xz", "gzip"}) {
        const std::string suffix = format == std::string("zstd")   ? ".zst"
                                   : format == std::string("xz") ? ".xz"
                                                                   : ".gz";
        const std::string name = "messung.csv" + suffix;
        if (reads(format)) {
            EXPECT_EQ(scores(name, {}, "messung.sco"), csv) << format;
            std::filesystem::remove(path(name));
            std::filesystem::remove(path("messung.sco"));
            continue;
        }
        write(name, fixture(name));
        const RunResult r = run({"--csv", "-q", "-f", "m.fsc", name});
        EXPECT_EQ(r.status, 1);
        ExpectError(r.err, "reading " + name + ": " + format +
                               "-compressed, which this build of korvex cannot read (unpack it "
                               "first)\n");
        expect_only({name});
        std::filesystem::remove(path(name));
    }
}

// Compressed data cut short or damaged: an error that names the file and
// the fault; the score file it would replace stays as it was.
TEST_F(Inputs, CutOrCorruptCompressedDataIsAnError) {
    if (!reads("gzip"))
        GTEST_SKIP() << "this build reads no gzip";
    const std::string gz = fixture("messung.csv.gz");
    std::string flipped = gz;
    flipped[gz.size() / 2] ^= 0x55;
    std::string bad_crc = gz;
    bad_crc[gz.size() - 6] ^= 1;  // in the CRC of the data
    const struct {
        std::string bytes;
        const char *fault;
    } cases[] = {
        {gz.substr(0, gz.size() / 2), "the gzip data ends early (the file is cut short)"},
        {gz.substr(0, gz.size() - 1), "the gzip data ends early (the file is cut short)"},
        {gz.substr(0, 10), "the gzip data ends early (the file is cut short)"},
        {flipped, "the gzip data is corrupt"},
        {bad_crc, "the gzip data is corrupt"},
        {gz + "trailing bytes\n", "the gzip data is corrupt"},
    };
    for (const auto &c : cases) {
        for (const bool table : {true, false}) {
            write("x.csv.gz", c.bytes);
            write("x.sco", "old scores\n");
            std::vector<std::string> args = {"-q", "-f", "m.fsc", "x.csv.gz"};
            if (table)
                args.insert(args.begin(), "--csv");
            const RunResult r = run(args);
            EXPECT_EQ(r.status, 1) << c.fault;
            ExpectError(r.err, std::string("reading x.csv.gz: ") + c.fault + "\n");
            EXPECT_EQ(read("x.sco"), "old scores\n");
            expect_only({"x.csv.gz", "x.sco"});
        }
    }
    // Two members one after the other are one input, as gzip -d reads them.
    const std::string csv = fixture("messung.csv"), rows = csv.substr(csv.find('\n') + 1);
    write("two.csv", csv + rows);
    write("rows.csv", rows);
    const RunResult gzip = run_program({"gzip", "-n", "-c", path("rows.csv")});
    ASSERT_EQ(gzip.status, 0) << gzip.err;
    std::filesystem::remove(path("rows.csv"));
    write("two.csv.gz", gz + gzip.out);
    const RunResult plain = run({"--csv", "-q", "-f", "m.fsc", "-e", ".plain", "two.csv"});
    const RunResult packed = run({"--csv", "-q", "-f", "m.fsc", "two.csv.gz"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(read("two.sco"), read("two.plain"));
    const std::string two = read("two.sco");
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 13);
}

// A header that is not UTF-8, without --encoding: said, with the option.
// The encoding's name must be one korvex knows.
TEST_F(Inputs, HeaderInAnotherEncodingAndUnknownEncodings) {
    for (const char *name : {"libreoffice-cp1252.csv", "r-write-csv2-cp1252.csv"}) {
        write(name, fixture(name));
        const bool r_file = name[0] == 'r';
        std::vector<std::string> args = {"--csv", "-q", "-f", "m.fsc", name};
        if (r_file)
            args.insert(args.begin(), {"--sep=;", "--decimal=,"});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1);
        ExpectError(r.err, std::string(name) + ": line 1: the header line is not UTF-8 (column " +
                               (r_file ? "4" : "3") +
                               ", byte 0xF6 after \"Gr\"); name the file's encoding, such as "
                               "--encoding=cp1252 or --encoding=latin1\n");
        expect_only({name});
        std::filesystem::remove(path(name));
    }
    const RunResult r = run({"--encoding=ebcdic", "-f", "m.fsc"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "option --encoding: \"ebcdic\" is none of utf-8, latin1, cp1252, macroman, utf-16, "
                       "utf-16le, utf-16be\n");
}

// The coefficient file takes the same road: compressed or with CR line
// ends, it gives the same scores; cut short, it is an error that
// names it, before any data file is read.
TEST_F(Inputs, CoefficientFileReadLikeADataFile) {
    write("d.csv", fixture("messung.csv"));
    const RunResult plain = run({"--csv", "-q", "-f", "m.fsc", "-e", "plain", "d.csv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string cr = MODEL;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    write("cr.fsc", cr);
    std::vector<std::string> models = {"cr.fsc"};
    if (reads("gzip")) {
        write("m.fsc.txt", MODEL);
        const RunResult gzip = run_program({"gzip", "-n", "-c", path("m.fsc.txt")});
        ASSERT_EQ(gzip.status, 0) << gzip.err;
        write("m.fsc.gz", gzip.out);
        models.push_back("m.fsc.gz");
        write("cut.fsc.gz", gzip.out.substr(0, gzip.out.size() - 9));
        const RunResult cut = run({"--csv", "-q", "-f", "cut.fsc.gz", "d.csv"});
        EXPECT_EQ(cut.status, 1);
        ExpectError(cut.err, "reading cut.fsc.gz: the gzip data ends early (the file is cut short)\n");
        EXPECT_FALSE(exists("d.sco"));
    }
    for (const std::string &model : models) {
        const RunResult r = run({"--csv", "-q", "-f", model, "d.csv"});
        EXPECT_EQ(r.status, 0) << model << ": " << r.err;
        EXPECT_EQ(read("d.sco"), read("d.plain")) << model;
        std::filesystem::remove(path("d.sco"));
    }
}
