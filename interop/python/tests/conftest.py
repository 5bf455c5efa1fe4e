"""Running the korvex program and comparing its scores with a tool's own."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

REPO = pathlib.Path(__file__).resolve().parents[3]


@pytest.fixture(scope="session")
def korvex():
    """The korvex program: $KORVEX, or build/korvex of this repository."""
    path = pathlib.Path(os.environ.get("KORVEX") or REPO / "build" / "korvex").resolve()
    if not path.is_file():
        pytest.fail("no korvex program at %s: build it (cmake --build build) or set KORVEX" % path)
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
