#!/usr/bin/python3
"""The job korvex does, written the way a numpy user would write it.

The benchmark's reference point: np.loadtxt, standardize, a matrix product
with the coefficient columns, np.savetxt with "% .7e". Every data file is
loaded whole, as such scripts do. The output is not meant to equal korvex's
byte for byte (numpy writes two-digit exponents); it is there to be timed.

Usage: numpy_korvex.py [-i] [-a | -s N] -f FSC_FILE DATA_FILE...

Forward: (x - mean) / std, times the first N columns of fsc, written to the
data file's name with the extension ".npsco". Inverse (-i): x times the
first N columns of inv(fsc), times std plus mean, written as ".nptad".
N is 3 by default, all columns with -a, clamped to the number of variables.
"""

import argparse
import os
import sys

import numpy as np

COMMENTS = ("#", ";", "!")


def read_coefficients(path):
    """std, mean (or None) and fsc from a coefficient file in the sectioned layout."""
    with open(path) as f:
        lines = [l for l in f if not l.startswith(COMMENTS)]
    std = mean = fsc = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if "[STD]" in line:
            std = np.array(lines[i + 1].split(), dtype=float)
            i += 2
        elif "[MEAN]" in line:
            mean = np.array(lines[i + 1].split(), dtype=float)
            i += 2
        elif "[FSC_SORTED]" in line:
            n = len(lines[i + 1].split())
            fsc = np.loadtxt(lines[i + 1:i + 1 + n], ndmin=2)
            i += 1 + n
        else:
            i += 1
    if std is None or fsc is None:
        sys.exit("%s: no [STD] or no [FSC_SORTED]" % path)
    return std, mean, fsc


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-f", dest="fsc_file", required=True)
    ap.add_argument("-i", dest="inverse", action="store_true")
    ap.add_argument("-a", dest="all", action="store_true")
    ap.add_argument("-s", dest="scores", type=int, default=3)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    std, mean, fsc = read_coefficients(args.fsc_file)
    nvars = len(std)
    scores = nvars if args.all else min(args.scores, nvars)
    if mean is None:
        mean = np.zeros(nvars)

    if args.inverse:
        coef = np.linalg.inv(fsc)[:, :scores]
        ext = ".nptad"
    else:
        coef = fsc[:, :scores]
        ext = ".npsco"

    for path in args.files:
        x = np.loadtxt(path, comments="#", ndmin=2)
        if args.inverse:
            y = (x @ coef) * std[:scores] + mean[:scores]
        else:
            y = ((x - mean) / std) @ coef
        np.savetxt(os.path.splitext(path)[0] + ext, y, fmt="% .7e")
        print("File:      %s\nRows:      %d" % (path, len(x)))


if __name__ == "__main__":
    main()
