"""The SAS and SPSS converter, on exports built to those programs' documented
layouts by vendor_exports.R from R fits of psych's bfi (no SAS or SPSS here),
each scored by korvex and compared with the scores the fit gives the
held-out rows; on .sav matrix files written by PSPP; and its refusals."""

import csv
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import assert_scores, missing, run_korvex
from korvex_fsc import __version__, read_fsc

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE = HERE.parent
# Builds the exports; shared with the R package's tests.
EXPORTS_SCRIPT = PACKAGE.parent / "r" / "inst" / "exports" / "vendor_exports.R"


@pytest.fixture(scope="module")
def exports(tmp_path_factory, rscript):
    if not EXPORTS_SCRIPT.is_file():
        # The package's source archive holds the package alone.
        pytest.skip("needs korvex's sources: the exports are built by the R package's "
                    "interop/r/inst/exports/vendor_exports.R")
    out = tmp_path_factory.mktemp("exports")
    subprocess.run([rscript, str(EXPORTS_SCRIPT), str(out)], check=True)
    return out


def convert(*args):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE))
    return subprocess.run([sys.executable, "-m", "korvex_fsc.convert", *map(str, args)],
                          capture_output=True, text=True, env=env)


def cases():
    return [
        # export, factor names, notes on standard error
        ("sas_outstat.csv", ["Factor%d" % j for j in range(1, 6)], []),
        ("sas_by_obs.csv", ["Factor%d" % j for j in range(1, 6)], []),
        ("sas_one_group.csv", ["Factor%d" % j for j in range(1, 6)], []),
        ("sas_by.sas7bdat", ["Factor%d" % j for j in range(1, 6)], []),
        ("sas_noint.csv", ["Prin%d" % j for j in range(1, 6)],
         ["USCORE rows (NOINT): the coefficients apply to uncentred data, mean 0"]),
        ("sas_princomp_cov.csv", ["Prin%d" % j for j in range(1, 6)],
         ["no STD row: the coefficients apply to unscaled data, standard deviation 1"]),
        ("sas_factor12_sorted.csv", ["Factor%d" % j for j in range(1, 13)],
         ["factors put in numeric order: Factor1 Factor2 Factor3"]),
        ("spss_fsc.csv", ["FAC%d" % j for j in range(1, 6)], []),
        ("spss_split.csv", ["FAC%d" % j for j in range(1, 6)], []),
        ("spss_covariance.csv", ["FAC%d" % j for j in range(1, 6)],
         ["no STDDEV row (/METHOD=COVARIANCE): the coefficients apply to unscaled data, "
          "standard deviation 1"]),
        ("spss_fac1_1.csv", ["FAC%d_1" % j for j in range(1, 6)], []),
        ("spss_factor_column.csv", ["FACTOR_%d" % j for j in range(1, 6)], []),
        ("spss_semicolon.csv", ["FAC%d" % j for j in range(1, 6)], []),
    ]


@pytest.mark.parametrize("export, factors, notes", cases())
def test_exports_reproduce_the_fits_scores(export, factors, notes, exports, korvex, tmp_path):
    with open(exports / "cases.tsv") as f:
        rows = [r for r in csv.reader(f, delimiter="\t") if r[0] == export]
    if not rows:
        missing("R's haven is needed to write %s (Debian: r-cran-haven)" % export)
    for _, by, data, scores in rows:
        fsc = tmp_path / ("%s.fsc" % by.replace("=", "_"))
        done = convert(exports / export, fsc, *(["--by", by] if by != "-" else []))
        assert done.returncode == 0, done.stderr
        k = len(factors)
        assert "25 variables, %d factors" % k in done.stdout, done.stdout
        for note in notes:
            assert "korvex-fsc-convert: note: " + note in done.stderr, done.stderr
        if not notes:
            assert done.stderr == ""
        back = read_fsc(fsc)
        assert back.factors == factors
        assert back.variables[:3] == ["A1", "A2", "A3"] and len(back.variables) == 25
        got = run_korvex(korvex, tmp_path, fsc, exports / data, ["-s", str(k)])
        label = "convert %s%s" % (export, "" if by == "-" else " --by " + by)
        assert_scores(got, np.loadtxt(exports / scores), label)


def test_version_is_the_packages():
    done = convert("--version")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "korvex-fsc-convert %s\n" % __version__


def test_layout_given_and_told_agree(exports, tmp_path):
    told, given = tmp_path / "told.fsc", tmp_path / "given.fsc"
    assert convert(exports / "spss_fsc.csv", told).returncode == 0
    assert convert("--from", "spss", exports / "spss_fsc.csv", given).returncode == 0
    assert told.read_text() == given.read_text()
    assert read_fsc(told).fsc.shape == (25, 25)


def test_a_two_decimal_export_is_refused_or_taken_with_a_warning(exports, korvex, tmp_path):
    fsc = tmp_path / "rounded.fsc"
    done = convert(exports / "spss_f8_2.csv", fsc)
    assert done.returncode == 1 and not fsc.exists()
    assert re.search(r"the coefficients are printed with at most 3 significant digits \(line 4: "
                     r"[-0-9. ]+\); scores to a score file's 8 digits need 9 or more: export more "
                     r"digits: SPSS: FORMATS the variables \(F20\.16\) before SAVE TRANSLATE",
                     done.stderr), done.stderr
    assert "--accept-rounded" in done.stderr
    done = convert("--accept-rounded", exports / "spss_f8_2.csv", fsc)
    assert done.returncode == 0
    assert "korvex-fsc-convert: warning: " in done.stderr
    got = run_korvex(korvex, tmp_path, fsc, exports / "spss_fsc.dat", ["-s", "5"])
    want = np.loadtxt(exports / "spss_fsc.scores")
    # Rounded coefficients move the scores far beyond a score file's digits.
    assert np.abs(got - want).max() > 1e-3 * np.abs(want).max()


def test_a_file_of_several_groups_needs_a_choice(exports, tmp_path):
    done = convert(exports / "sas_by_obs.csv", tmp_path / "out.fsc")
    assert done.returncode == 1
    assert "holds 2 models, one per BY or split-file group (gender=1; gender=2); choose one " \
           "with --by, e.g. --by gender=1" in done.stderr
    for by, message in [("gender=3", "no groups match gender=3; the groups are: gender=1; "
                                     "gender=2"),
                        ("sex=1", "has no BY or split-file variable sex (it has gender)")]:
        done = convert("--by", by, exports / "sas_by_obs.csv", tmp_path / "out.fsc")
        assert done.returncode == 1 and message in done.stderr, done.stderr
    assert not (tmp_path / "out.fsc").exists()


HEAD = "_TYPE_,_NAME_,a,b\n"
DIGITS = "0.123456789,0.987654321"


@pytest.mark.parametrize("text, message", [
    (HEAD + "MEAN,,1,2\nSTD,,1,1\n", r"no SCORE rows \(PROC FACTOR needs the SCORE option\)"),
    (HEAD + "STD,,1,1\nSCORE,Factor1," + DIGITS + "\n", "no MEAN row"),
    (HEAD + "MEAN,,1,2\nSTD,,1,1\nMEAN,,1,2\nSTD,,1,1\nSCORE,Factor1," + DIGITS + "\n",
     r"2 STD rows \(lines 3, 5\): one model has one; a file of several BY or split-file groups "
     "needs its BY variables"),
    (HEAD + "MEAN,,1,.\nSTD,,1,1\nSCORE,Factor1," + DIGITS + "\n",
     r"line 2 \(MEAN row\), column b: missing value"),
    (HEAD + "MEAN,,1,2\nSTD,,1,1\nSCORE,Factor1,0.123456789,x\n",
     "line 4 \\(SCORE row\\), column b: 'x' is not a number"),
    ("_TYPE_,_NAME_,a,,b\nMEAN,,1,7,2\nSTD,,1,1,1\nSCORE,Factor1,0.123456789,1," + DIGITS[:11]
     + "\n", "column 4 has values but no name"),
    ("x,y\n1,2\n", r"neither a _TYPE_ column \(SAS\) nor a ROWTYPE_ column"),
    ("ROWTYPE_,VARNAME_,a,b\nMEAN,,1,2\nSTDDEV,,1,1\n",
     r"no FSCOEF rows \(FACTOR needs /MATRIX=OUT\(FSC=file\)\)"),
    (HEAD + "MEAN,,1,2\nSTD,,1,0\nSCORE,Factor1," + DIGITS + "\n", "variable b has no positive"),
])
def test_exports_that_cannot_be_converted(text, message, tmp_path):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    done = convert(path, tmp_path / "out.fsc")
    assert done.returncode == 1
    assert done.stderr.startswith("korvex-fsc-convert: error: ")
    assert re.search(message, done.stderr), done.stderr
    assert not (tmp_path / "out.fsc").exists()


# PSPP's FACTOR has neither /MATRIX=OUT nor /SAVE, and prints its tables to
# 2 decimals: the matrix files are written by PSPP's SAVE, in the FSC layout
# with a split variable, from a psych principal() fit whose rotated loadings
# must be the ones PSPP's own FACTOR run on the same split file prints (to
# 0.01).
PSPP_SYNTAX = """\
DATA LIST FREE FILE='train.txt' /gender A1 A2 A3 A4 A5 C1 C2 C3 C4 C5.
SORT CASES BY gender.
SPLIT FILE BY gender.
FACTOR /VARIABLES=A1 TO C5 /CRITERIA=FACTORS(2) /EXTRACTION=PC /ROTATION=VARIMAX
  /PRINT=ROTATION.
DATA LIST LIST FILE='fsc.txt' /gender (F1.0) ROWTYPE_ (A8) VARNAME_ (A8) A1 A2 A3 A4 A5 C1 C2
  C3 C4 C5.
SAVE OUTFILE='pspp_fsc.sav'.
"""

PSPP_FIT = r"""
x <- psych::bfi[stats::complete.cases(psych::bfi[, c(1:10, 26)]), c(26, 1:10)]
train <- x[1:1200, ]; test <- x[1201:nrow(x), ]
write.table(train, "train.txt", row.names = FALSE, col.names = FALSE)
rows <- character(0)
for (g in 1:2) {
  t <- train[train$gender == g, -1]
  fit <- psych::principal(t, 2, rotate = "varimax")
  num <- function(v) paste(sprintf("%.17g", v), collapse = " ")
  rows <- c(rows, paste(g, "MEAN", "''", num(colMeans(t))), paste(g, "STDDEV", "''", num(apply(t, 2, sd))),
            paste(g, "FSCOEF", paste0("FAC", 1:2), apply(unclass(fit$weights), 2, num)))
  write.csv(unclass(fit$loadings), sprintf("loadings%d.csv", g))
  held <- test[test$gender == g, -1]
  write.table(held, sprintf("held%d.dat", g), row.names = FALSE, col.names = FALSE)
  write.table(predict(fit, held, old.data = t), sprintf("held%d.scores", g),
              row.names = FALSE, col.names = FALSE)
}
writeLines(rows, "fsc.txt")
"""


def test_pspp_sav_matrix_files(rscript, korvex, tmp_path):
    pspp = shutil.which("pspp")
    if pspp is None:
        missing("pspp is needed to write .sav files (Debian: pspp)")
    if subprocess.run([rscript, "-e", "library(haven)"], capture_output=True).returncode:
        missing("R's haven is needed to read .sav files (Debian: r-cran-haven)")
    subprocess.run([rscript, "-e", PSPP_FIT], cwd=tmp_path, check=True, capture_output=True)
    (tmp_path / "fsc.sps").write_text(PSPP_SYNTAX)
    subprocess.run([pspp, "-O", "format=csv", "-o", "factor.csv", "fsc.sps"], cwd=tmp_path,
                   check=True, capture_output=True)
    # PSPP's own rotated loadings, one table per split group, to its 2 decimals.
    tables = (tmp_path / "factor.csv").read_text().split("Table: Rotated Component Matrix")[1:]
    assert len(tables) == 2
    for g, table in enumerate(tables, start=1):
        lines = [l.split(",") for l in table.strip().splitlines()[2:12]]
        pspp_loadings = np.array([[float(v) for v in l[1:3]] for l in lines])
        ours = np.loadtxt(tmp_path / ("loadings%d.csv" % g), delimiter=",", skiprows=1,
                          usecols=(1, 2))
        # PSPP's varimax stops its iterations a little earlier than psych's.
        assert np.abs(pspp_loadings - ours).max() <= 0.01, (g, pspp_loadings, ours)
        fsc = tmp_path / ("pspp%d.fsc" % g)
        done = convert("--by", "gender=%d" % g, tmp_path / "pspp_fsc.sav", fsc)
        assert done.returncode == 0, done.stderr
        assert read_fsc(fsc).factors == ["FAC1", "FAC2"]
        got = run_korvex(korvex, tmp_path, fsc, tmp_path / ("held%d.dat" % g), ["-s", "2"])
        assert_scores(got, np.loadtxt(tmp_path / ("held%d.scores" % g)),
                      "convert PSPP .sav, split gender=%d" % g)
