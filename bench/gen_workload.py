#!/usr/bin/python3
"""Writes the benchmark's workloads: coefficient files and data files.

Every file is a pure function of the fixed seeds below, so two machines (or
two runs) produce byte-identical workloads. Values are written the way
users' files hold them: data as "%.6f" separated by blanks or tabs, score
files as korvex writes them ("% .7e" with a three-digit exponent, one blank
between values), coefficient files in the sectioned layout with "%.17g".

Usage: gen_workload.py [--quick] [--big] [--only a,b,...] [OUTDIR]

  OUTDIR     where the workloads go (default bench/work); the full set is
             written to OUTDIR/full, the quick set to OUTDIR/quick and the
             10 M row file to OUTDIR/big.
  --quick    the small set instead of the full one.
  --big      only the memory-check file: 10,000,000 rows x 10 variables,
             the shape of workload a (OUTDIR/big/a10m.dat with a.fsc).
  --only     generate only these workloads.

A workload that is already complete (its stamp file names this generator's
version and the same parameters) is not written again.
"""

import argparse
import os
import sys

import numpy as np

VERSION = "2"  # bump when the output of this script changes

# name: rows, nvars, data format, separator, seed. The command lines that go
# with them live in run.sh.
FULL = {
    "a": dict(rows=1_000_000, nvars=10, kind="fixed", sep=" ", seed=101),
    "b": dict(rows=200_000, nvars=100, kind="fixed", sep="\t", seed=102),
    "c": dict(rows=500_000, nvars=30, kind="scores", sep=" ", seed=103),
    "d": dict(rows=2_000, nvars=3_000, kind="fixed", sep=" ", seed=104),
    "e": dict(rows=50, nvars=8, kind="fixed", sep="mixed", seed=105, files=2_000),
    # Workload a's numbers as a table: a header line, commas, and a
    # coefficient file that names the variables.
    "f": dict(rows=1_000_000, nvars=10, kind="table", sep=",", seed=101),
    # The same numbers with the decimal comma, as German spreadsheets
    # export them: ';' between the fields.
    "g": dict(rows=1_000_000, nvars=10, kind="table", sep=";", decimal=",", seed=101),
}
QUICK = {
    "a": dict(FULL["a"], rows=100_000),
    "b": dict(FULL["b"], rows=20_000),
    "c": dict(FULL["c"], rows=50_000),
    "d": dict(FULL["d"], rows=200, nvars=2_000),
    "e": dict(FULL["e"], files=200),
    "f": dict(FULL["f"], rows=100_000),
    "g": dict(FULL["g"], rows=100_000),
}
BIG_ROWS = 10_000_000
CHUNK_ROWS = 100_000  # rows formatted at a time: bounds the generator's memory


def fmt_fixed6(x, sep, decimal="."):
    """Formats a rows x cols array as "%.6f" values, one row per line.

    Built digit by digit in a byte array (no Python loop over values): each
    field gets room for a sign, the widest integer part, "." and six
    decimals; unused leading bytes are 0 and squeezed out at the end.
    """
    n, m = x.shape
    k = np.rint(np.abs(x) * 1e6).astype(np.int64)
    ip, fp = np.divmod(k, 1_000_000)
    neg = (x < 0) & (k != 0)
    digits = max(1, len(str(int(ip.max())))) if ip.size else 1
    width = 1 + digits + 1 + 6 + 1
    buf = np.zeros((n, m, width), np.uint8)
    buf[:, :, 0] = np.where(neg, ord("-"), 0)
    t = ip.copy()
    for p in range(digits):
        d = (t % 10).astype(np.uint8) + ord("0")
        keep = ip >= 10**p if p else np.ones_like(neg)
        buf[:, :, digits - p] = np.where(keep, d, 0)
        t //= 10
    buf[:, :, digits + 1] = ord(decimal)
    for p in range(6):
        buf[:, :, digits + 7 - p] = (fp % 10).astype(np.uint8) + ord("0")
        fp //= 10
    buf[:, :, width - 1] = ord(sep)
    buf[:, m - 1, width - 1] = ord("\n")
    flat = buf.ravel()
    return flat[flat != 0].tobytes()


def fmt_e7(x):
    """Formats a rows x cols array as korvex's score files hold them.

    Each value is "% .7e" with an exponent of a sign and three digits
    (" 1.2345678e+000", "-4.5000000e-012"), values joined by one blank.
    The mantissa is rounded with rint, which is close enough: the file is
    an input, and its text is what it stands for.
    """
    n, m = x.shape
    a = np.abs(x)
    nz = a > 0
    e = np.zeros(x.shape, np.int64)
    e[nz] = np.floor(np.log10(a[nz])).astype(np.int64)
    mant = np.zeros(x.shape, np.int64)
    mant[nz] = np.rint(a[nz] / 10.0 ** e[nz] * 1e7).astype(np.int64)
    # log10 may land one decade off near powers of ten; renormalize.
    hi = mant >= 100_000_000
    mant[hi] = np.rint(mant[hi] / 10).astype(np.int64)
    e[hi] += 1
    lo = nz & (mant < 10_000_000)
    mant[lo] = np.rint(a[lo] / 10.0 ** (e[lo] - 1) * 1e7).astype(np.int64)
    e[lo] -= 1
    width = 16
    buf = np.empty((n, m, width), np.uint8)
    buf[:, :, 0] = np.where(x < 0, ord("-"), ord(" "))
    for p in range(8):
        pos = 9 - p if p < 7 else 1
        buf[:, :, pos] = (mant % 10).astype(np.uint8) + ord("0")
        mant //= 10
    buf[:, :, 2] = ord(".")
    buf[:, :, 10] = ord("e")
    buf[:, :, 11] = np.where(e < 0, ord("-"), ord("+"))
    ae = np.abs(e)
    for p in range(3):
        buf[:, :, 14 - p] = (ae % 10).astype(np.uint8) + ord("0")
        ae //= 10
    buf[:, :, 15] = ord(" ")
    buf[:, m - 1, 15] = ord("\n")
    return buf.tobytes()


def coefficients(nvars, seed):
    """std, mean and a well-conditioned fsc matrix for nvars variables.

    fsc = I + 0.3 G / sqrt(n) with G standard normal: its singular values
    stay within about 1 +- 0.6, so the inverse direction is well posed.
    """
    rng = np.random.default_rng(seed)
    std = rng.uniform(0.5, 20.0, nvars)
    mean = rng.uniform(-50.0, 150.0, nvars)
    fsc = np.eye(nvars) + 0.3 * rng.standard_normal((nvars, nvars)) / np.sqrt(nvars)
    return std, mean, fsc


def write_coefficients(path, std, mean, fsc, names=None):
    n = len(std)
    row = " ".join(["%.17g"] * n) + "\n"
    with open(path, "w") as f:
        f.write("[STD]\n" + row % tuple(std))
        if names:
            f.write("# variables: " + ",".join('"%s"' % v for v in names) + "\n")
        f.write("[MEAN]\n" + row % tuple(mean))
        f.write("[FSC_SORTED]\n")
        for r in fsc:
            f.write(row % tuple(r))


def data_chunk(rng, rows, std, mean, kind, sep, decimal="."):
    """rows x nvars values of one chunk, formatted."""
    z = rng.standard_normal((rows, len(std)))
    if kind == "scores":
        return fmt_e7(z)
    return fmt_fixed6(mean + std * z, sep, decimal)


def write_data(path, rows, std, mean, kind, sep, rng, header=None, decimal="."):
    with open(path, "wb") as f:
        if header:
            f.write((sep.join(header) + "\n").encode())
        for start in range(0, rows, CHUNK_ROWS):
            f.write(data_chunk(rng, min(CHUNK_ROWS, rows - start), std, mean, kind, sep, decimal))


def stamp_text(name, p):
    return "gen_workload %s %s %s\n" % (VERSION, name, sorted(p.items()))


def generate(outdir, name, p):
    """Writes workload `name` into outdir unless its stamp is current."""
    stamp = os.path.join(outdir, "." + name + ".done")
    want = stamp_text(name, p)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return False
    os.makedirs(outdir, exist_ok=True)
    std, mean, fsc = coefficients(p["nvars"], p["seed"])
    names = ["x%d" % (i + 1) for i in range(p["nvars"])] if p["kind"] == "table" else None
    write_coefficients(os.path.join(outdir, name + ".fsc"), std, mean, fsc, names)
    rng = np.random.default_rng(p["seed"] + 1000)
    if "files" in p:
        sub = os.path.join(outdir, name)
        os.makedirs(sub, exist_ok=True)
        for i in range(p["files"]):
            sep = p["sep"] if p["sep"] != "mixed" else " \t"[i % 2]
            write_data(os.path.join(sub, "f%04d.dat" % i), p["rows"], std, mean,
                       p["kind"], sep, rng)
    elif p["kind"] == "scores":
        write_data(os.path.join(outdir, name + ".sco"), p["rows"], std, mean,
                   p["kind"], p["sep"], rng)
    elif p["kind"] == "table":
        write_data(os.path.join(outdir, name + ".csv"), p["rows"], std, mean,
                   "fixed", p["sep"], rng, names, p.get("decimal", "."))
    else:
        write_data(os.path.join(outdir, name + ".dat"), p["rows"], std, mean,
                   p["kind"], p["sep"], rng)
    with open(stamp, "w") as f:
        f.write(want)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir", nargs="?",
                    default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "work"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--big", action="store_true")
    ap.add_argument("--only", default="")
    args = ap.parse_args()

    if args.big:
        todo = {"a10m": dict(FULL["a"], rows=BIG_ROWS)}
        sub = "big"
    else:
        todo = QUICK if args.quick else FULL
        sub = "quick" if args.quick else "full"
        if args.only:
            todo = {k: todo[k] for k in args.only.split(",")}
    outdir = os.path.join(args.outdir, sub)
    for name, p in todo.items():
        print("workload %s/%s: " % (sub, name), end="", flush=True)
        print("written" if generate(outdir, name, p) else "up to date", flush=True)


if __name__ == "__main__":
    sys.exit(main())
