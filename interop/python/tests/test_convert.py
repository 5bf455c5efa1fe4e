"""The SAS and SPSS converter, on exports built from a psych factor analysis
by vendor_csv.R (no SAS or SPSS here: the files follow those programs'
documented layouts), against psych's own scores of the held-out rows."""

import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import assert_scores, run_korvex
from korvex_fsc import read_fsc

HERE = pathlib.Path(__file__).resolve().parent


@pytest.fixture(scope="module")
def exports(tmp_path_factory):
    rscript = shutil.which("Rscript")
    if rscript is None:
        pytest.fail("Rscript is needed to build the SAS and SPSS exports (Debian: r-base-core, "
                    "r-cran-psych)")
    out = tmp_path_factory.mktemp("exports")
    subprocess.run([rscript, str(HERE / "vendor_csv.R"), str(out)], check=True)
    return out


def convert(*args):
    return subprocess.run([sys.executable, "-m", "korvex_fsc.convert", *map(str, args)],
                          capture_output=True, text=True)


@pytest.mark.parametrize("export, factors", [
    ("sas_outstat.csv", "Factor1 Factor2 Factor3 Factor4 Factor5"),
    ("spss_fsc.csv", "FACTOR_1 FACTOR_2 FACTOR_3 FACTOR_4 FACTOR_5"),
    ("spss_fsc_semicolon.csv", "FACTOR_1 FACTOR_2 FACTOR_3 FACTOR_4 FACTOR_5"),
])
def test_exports_reproduce_psych_scores(export, factors, exports, korvex, tmp_path):
    fsc = tmp_path / "model.fsc"
    done = convert(exports / export, fsc)
    assert done.returncode == 0, done.stderr
    assert "25 variables, 5 factors" in done.stdout and "korvex -s 5" in done.stdout
    text = fsc.read_text()
    assert "# factors (the columns of the matrix, in this order): %s; columns 6 to 25 are zero" \
        % factors in text
    assert "# variables (the columns of a data file, in this order): A1 A2 A3" in text
    got = run_korvex(korvex, tmp_path, fsc, exports / "heldout.dat", ["-s", "5"])
    assert_scores(got, np.loadtxt(exports / "psych.scores"), "convert " + export)


def test_layout_given_and_told_agree(exports, tmp_path):
    told, given = tmp_path / "told.fsc", tmp_path / "given.fsc"
    assert convert(exports / "spss_fsc.csv", told).returncode == 0
    assert convert("--from", "spss", exports / "spss_fsc.csv", given).returncode == 0
    assert told.read_text() == given.read_text()
    assert read_fsc(told).fsc.shape == (25, 25)


HEAD = "_TYPE_,_NAME_,a,b\n"


@pytest.mark.parametrize("text, message", [
    (HEAD + "MEAN,,1,2\nSCORE,Factor1,0.5,0.5\n", "no STD rows"),
    (HEAD + "MEAN,,1,2\nSTD,,1,1\n", r"no SCORE rows \(PROC FACTOR needs the SCORE option\)"),
    (HEAD + "MEAN,,1,2\nSTD,,1,1\nMEAN,,1,2\nSTD,,1,1\nSCORE,Factor1,0.5,0.5\n",
     "2 MEAN rows \\(lines 2, 4\\): a file of several BY or split-file groups"),
    (HEAD + "MEAN,,1,.\nSTD,,1,1\nSCORE,Factor1,0.5,0.5\n", "line 2 \\(MEAN row\\), column b: missing value"),
    (HEAD + "MEAN,,1,2\nSTD,,1,1\nSCORE,Factor1,0.5,x\n", "column b: 'x' is not a number"),
    ("x,y\n1,2\n", "neither a _TYPE_ column \\(SAS\\) nor a ROWTYPE_ column"),
    (HEAD + "MEAN,,1,2\nSTD,,1,0\nSCORE,Factor1,0.5,0.5\n", "variable b has no positive"),
])
def test_exports_that_cannot_be_converted(text, message, tmp_path):
    csv = tmp_path / "bad.csv"
    csv.write_text(text)
    done = convert(csv, tmp_path / "out.fsc")
    assert done.returncode == 1
    assert done.stderr.startswith("korvex-fsc-convert: error: ")
    assert re.search(message, done.stderr), done.stderr
    assert not (tmp_path / "out.fsc").exists()
