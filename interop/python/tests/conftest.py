"""Running the korvex program and comparing its scores with a tool's own."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
# With KORVEX_REQUIRED=1 (as in CI) a missing program is a failure, not a skip.
REQUIRED = os.environ.get("KORVEX_REQUIRED") == "1"


def missing(why):
    """Skips the test, or fails it under KORVEX_REQUIRED=1."""
    if REQUIRED:
        pytest.fail(why)
    pytest.skip(why)


@pytest.fixture(scope="session")
def korvex():
    """The korvex program: $KORVEX, else korvex on the PATH; the test is
    skipped when there is none."""
    named = os.environ.get("KORVEX")
    path = named or shutil.which("korvex")
    if not path or not pathlib.Path(path).is_file():
        missing("no korvex program at %s" % named if named else
                "no korvex program: set KORVEX or put korvex on the PATH")
    return pathlib.Path(path).resolve()


@pytest.fixture(scope="session")
def rscript():
    """Rscript with psych, for the tests that build exports from a psych fit."""
    path = shutil.which("Rscript")
    if path is None or subprocess.run([path, "-e", "library(psych)"],
                                      capture_output=True).returncode != 0:
        missing("Rscript with psych is needed (Debian: r-base-core, r-cran-psych)")
    return path


def write_rows(x, path):
    with open(path, "w") as f:
        for row in np.atleast_2d(x):
            f.write(" ".join("%.17g" % v for v in row) + "\n")


def run_korvex(korvex, workdir, fsc, data, args):
    """Runs korvex with `args` on the data file `data` (a path, or rows to
    write) beside a copy of `fsc`, in a directory of its own under workdir;
    returns the values of the output file (.sco, or .tad with -i)."""
    run = pathlib.Path(workdir) / ("run%d" % len(list(pathlib.Path(workdir).glob("run*"))))
    run.mkdir()
    shutil.copy(fsc, run / "model.fsc")
    if isinstance(data, (str, pathlib.Path)):
        shutil.copy(data, run / "rows.dat")
    else:
        write_rows(data, run / "rows.dat")
    done = subprocess.run([str(korvex), "-q", *args, "-f", "model.fsc", "rows.dat"], cwd=run,
                          capture_output=True, text=True)
    assert done.returncode == 0, "korvex failed:\n" + done.stdout + done.stderr
    out = run / ("rows.tad" if "-i" in args else "rows.sco")
    return np.loadtxt(out, ndmin=2)


def assert_scores(got, want, label):
    """The largest difference stays within 1e-7 of the largest score (a score
    file holds 8 significant digits). With KORVEX_INTEROP_REPORT set, the
    comparison is appended to that file."""
    want = np.atleast_2d(want)
    assert got.shape == want.shape, label
    largest = np.abs(want).max()
    diff = np.abs(got - want).max()
    report = os.environ.get("KORVEX_INTEROP_REPORT")
    if report:
        with open(report, "a") as f:
            f.write("Py %-56s largest difference %.2e, largest score %.3g, ratio %.1e\n"
                    % (label, diff, largest, diff / largest))
    assert diff <= 1e-7 * largest, "%s: largest difference %.3g against largest score %.3g" % (
        label, diff, largest)


@pytest.fixture(scope="session")
def korvex_csv(korvex):
    """The korvex program if it reads delimited tables (--csv); the test is
    skipped otherwise, even under KORVEX_REQUIRED=1, since older korvex
    programs have no such option."""
    done = subprocess.run([str(korvex), "--help"], capture_output=True, text=True)
    if "--csv" not in done.stdout + done.stderr:
        pytest.skip("this korvex program has no --csv option")
    return korvex


def run_korvex_table(korvex, workdir, fsc, table, args):
    """Runs `korvex --csv args -f model.fsc TABLE` beside a copy of `fsc`,
    in `workdir`, on the table file already written there; returns the
    path of the score file."""
    shutil.copy(fsc, pathlib.Path(workdir) / "model.fsc")
    done = subprocess.run([str(korvex), "-q", "--csv", *args, "-f", "model.fsc", table],
                          cwd=workdir, capture_output=True, text=True)
    assert done.returncode == 0, "korvex failed:\n" + done.stdout + done.stderr
    return pathlib.Path(workdir) / (pathlib.Path(table).stem + ".sco")
