"""Writing and reading korvex coefficient files.

write_fsc writes the sectioned layout: [STD], [MEAN] (left out when there
is no mean), comment lines that name the program, its version, the method,
the variables and the factors, then [FSC_SORTED] with one row per variable.
A p x k matrix is padded with zero columns to the p x p square korvex reads;
the factors keep their order and signs. Values are written with "%.17g",
which reads back to the same double.

read_fsc reads a file as korvex does: the sectioned layout when its first
byte is "[", the legacy layout (matrix, one ignored line, std, mean)
otherwise; lines that begin with "#", ";" or "!" are comment lines.
"""

import re
from collections import namedtuple

import numpy as np

from . import __version__

Coefficients = namedtuple("Coefficients", "std mean fsc")
Coefficients.__doc__ = """The parts of a coefficient file: std (p values), mean (p values, or None)
and fsc (the p x p coefficient matrix, one row per variable)."""


def write_fsc(path, std, mean, weights, comment=None, variables=None, factors=None):
    """Writes a coefficient file for scores = ((x - mean) / std) @ weights.

    std: p standard deviations; mean: p means, or None for a file without
    [MEAN]; weights: p x k coefficients, k <= p, padded to p x p with zeros.
    comment: text for the comment lines (the program, its version and the
    method); variables, factors: names for the comment lines.
    """
    std = np.asarray(std, dtype=float)
    weights = np.asarray(weights, dtype=float)
    if weights.ndim == 1:
        weights = weights[:, None]
    if std.ndim != 1 or weights.ndim != 2:
        raise ValueError("write_fsc: std must be a vector and weights a matrix")
    p, k = weights.shape
    if mean is not None:
        mean = np.asarray(mean, dtype=float)
        if mean.shape != (p,):
            raise ValueError("write_fsc: %d coefficient rows, %d means" % (p, mean.size))
    if std.shape != (p,):
        raise ValueError("write_fsc: %d coefficient rows, %d standard deviations" % (p, std.size))
    if k > p:
        raise ValueError("write_fsc: %d factors for %d variables; korvex reads a square matrix"
                         % (k, p))
    parts = [std, weights] + ([] if mean is None else [mean])
    if not all(np.all(np.isfinite(a)) for a in parts):
        raise ValueError("write_fsc: a standard deviation, mean or coefficient is not a finite number")
    variables = _names(variables, p, "x")
    factors = _names(factors, k, "F")
    if np.any(std <= 0):
        bad = [v for v, s in zip(variables, std) if s <= 0]
        raise ValueError("write_fsc: variable %s has no positive standard deviation" % ", ".join(bad))
    if comment is None:
        comment = "korvex_fsc %s: written by write_fsc, method not stated" % __version__

    full = np.zeros((p, p))
    full[:, :k] = weights
    padding = "; columns %d to %d are zero" % (k + 1, p) if k < p else ""
    lines = ["[STD]", _row(std)]
    if mean is not None:
        lines += ["[MEAN]", _row(mean)]
    lines += ["# " + _one_line(c) for c in str(comment).splitlines() or [""]]
    lines.append(_one_line("# variables (the columns of a data file, in this order): "
                           + " ".join(variables)))
    lines.append(_one_line("# factors (the columns of the matrix, in this order): "
                           + " ".join(factors) + padding))
    lines.append("[FSC_SORTED]")
    lines += [_row(r) for r in full]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def _row(values):
    return " ".join("%.17g" % v for v in values)


def _one_line(text):
    return re.sub(r"[\r\n]+", " ", text)


def _names(names, n, prefix):
    if names is None:
        return ["%s%d" % (prefix, i + 1) for i in range(n)]
    names = [str(x) for x in names]
    if len(names) != n:
        raise ValueError("write_fsc: %d names for %d columns" % (len(names), n))
    return names


# One number as the C library's "%lg" reads it, after any white space.
_NUMBER = re.compile(
    r"[ \t\r\n\v\f]*([+-]?(?:0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?"
    r"|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
    r"|[iI][nN][fF](?:[iI][nN][iI][tT][yY])?|[nN][aA][nN]))")


def number_row(line):
    """The numbers at the start of a line, up to the first text that is not a
    number: "1 2 x 3" gives [1, 2], "1,2" gives [1]."""
    values = []
    pos = 0
    while True:
        m = _NUMBER.match(line, pos)
        if not m:
            return values
        values.append(_number(m.group(1)))
        pos = m.end()


def _number(token):
    body = token.lstrip("+-").lower()
    if body.startswith("0x"):
        value = float.fromhex(body)
        return -value if token.startswith("-") else value
    return float(token)


def read_fsc(path):
    """Reads a coefficient file; returns Coefficients(std, mean, fsc)."""
    with open(path, "rb") as f:
        data = f.read()
    sectioned = data[:1] == b"["
    lines = [l for l in data.decode("utf-8", "replace").split("\n")
             if not l[:1] in ("#", ";", "!")]
    if lines and lines[-1] == "":
        lines.pop()
    std, mean, fsc = (_read_sectioned if sectioned else _read_legacy)(lines, path)
    if std is None or fsc is None:
        raise ValueError("read_fsc: %s has no std or no coefficient matrix" % path)
    n = fsc.shape[0]
    if len(std) != n or (mean is not None and len(mean) != n):
        raise ValueError("read_fsc: %s: %d standard deviations, %s means, a %d x %d matrix"
                         % (path, len(std), "no" if mean is None else len(mean), n, n))
    return Coefficients(np.array(std), None if mean is None else np.array(mean), fsc)


def _read_sectioned(lines, path):
    std = mean = fsc = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if "[STD]" in line or "[MEAN]" in line:
            if i + 1 == len(lines):
                raise ValueError("read_fsc: %s ends after a tag" % path)
            values = number_row(lines[i + 1])
            if "[STD]" in line:
                std = values
            else:
                mean = values
            i += 2
        elif "[FSC_SORTED]" in line:
            fsc = _read_matrix(lines, i + 1, path)
            i += 1 + fsc.shape[0]
        else:
            i += 1
    return std, mean, fsc


def _read_legacy(lines, path):
    fsc = _read_matrix(lines, 0, path)
    at = fsc.shape[0] + 1
    if len(lines) < at + 2:
        raise ValueError("read_fsc: %s ends early" % path)
    return number_row(lines[at]), number_row(lines[at + 1]), fsc


def _read_matrix(lines, start, path):
    if start >= len(lines):
        raise ValueError("read_fsc: %s ends before the matrix" % path)
    n = len(number_row(lines[start]))
    if start + n > len(lines):
        raise ValueError("read_fsc: %s: the matrix is %d wide but has fewer rows" % (path, n))
    rows = [number_row(l) for l in lines[start:start + n]]
    for r in rows:
        if len(r) != n:
            raise ValueError("read_fsc: %s: a matrix row of %d values, expected %d"
                             % (path, len(r), n))
    return np.array(rows, dtype=float).reshape(n, n)
