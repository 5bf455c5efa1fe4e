// The road of the data files: the same score files and progress lines with
// any number of threads, and an error in a late block stops the run there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "korvex.h"
#include "road.h"
#include "sample_rows.h"
#include "temp_dir.h"

// The road with pools of 1, 2, 3 and 8 threads: the same score files and the
// same progress lines; an error in a late block of a file stops the run
// there, with earlier score files in place and nothing of later ones.
class Road : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        run.settings.scores = 3;
        run.extension = ".sco";
        sample_coefficients(run.coeffs);
        run.include_mask.assign(4, 1);
        // A file of many blocks, with rows of every kind, and small files.
        write("big.dat", sample_lines(60000));
        for (int i = 0; i < 12; i++)
            write(small(i, ".dat"), sample_lines(i * 7));
    }

    // The name of small file i.
    static std::string small(int i, const char *extension) {
        std::string name = "s";
        name += std::to_string(i);
        name += extension;
        return name;
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    std::vector<const char *> paths() {
        names.clear();
        for (int i = 0; i < 12; i++) {
            names.push_back(dir + "/" + small(i, ".dat"));
            if (i == 5)
                names.push_back(dir + "/big.dat");
        }
        std::vector<const char *> p;
        for (auto &n : names)
            p.push_back(n.c_str());
        return p;
    }

    // Progress lines, then every score file, for a pool of `threads`; each
    // through a run of its own (a run may write a score file only once).
    std::string process(unsigned threads) {
        run.pool = std::make_unique<WorkerPool>(threads);
        run.settings.fsc_file = dir + "/c.fsc";
        testing::internal::CaptureStdout();
        process_datafiles(run.settings, run.coeffs, run.include_mask, run.extension, run.console,
                          *run.pool, paths());
        std::string out = testing::internal::GetCapturedStdout();
        for (auto &n : names) {
            std::string sco = n.substr(0, n.size() - 4) + ".sco";
            out += "== " + sco + "\n" + slurp(sco);
            std::filesystem::remove(sco);
        }
        return out;
    }

    std::vector<std::string> names;
    ::Run run;  // (Test has a member function of that name)
};

TEST_F(Road, EveryThreadCountGivesTheSameFilesAndLines) {
    for (bool quiet : {false, true}) {
        run.settings.quiet = run.console.quiet = quiet;
        for (bool inverse : {false, true}) {
            run.settings.inverse = inverse;
            const std::string one = process(1);
            ASSERT_NE(one.find("Rows:      0\n"), quiet ? 0 : std::string::npos);
            for (unsigned threads : {2u, 3u, 8u})
                EXPECT_EQ(process(threads), one) << threads << " threads, inverse " << inverse;
        }
    }
}

TEST_F(Road, LateTooWideRowStopsTheRunThere) {
    std::string text = sample_lines(60000);
    write("big.dat", text + "1 2 3 4 5\n" + sample_lines(100));
    write("big.sco", "old\n");
    for (unsigned threads : {1u, 3u}) {
        EXPECT_EXIT(process(threads), testing::ExitedWithCode(1),
                    "number of variables in std \\(4\\)\nand in .*big.dat \\(5\\) mismatch.")
            << threads;
        EXPECT_EQ(slurp(dir + "/big.sco"), "old\n");
        // The files before it have their score files, none after it has.
        std::set<std::string> files;
        for (auto &e : std::filesystem::directory_iterator(dir))
            files.insert(e.path().filename().string());
        std::set<std::string> want = {"big.dat", "big.sco"};
        for (int i = 0; i < 12; i++) {
            want.insert(small(i, ".dat"));
            if (i <= 5)
                want.insert(small(i, ".sco"));
        }
        EXPECT_EQ(files, want) << threads;
        for (int i = 0; i <= 5; i++)
            std::filesystem::remove(dir + "/" + small(i, ".sco"));
    }
}
