"""Writing and reading korvex coefficient files.

write_fsc writes the sectioned layout: [STD], [MEAN] (left out when there
is no mean), comment lines that name the program, its version and the method, the
names lines of the variables and the factors, then [FSC_SORTED] with one
row per variable.
A p x k matrix is padded with zero columns to the p x p square korvex reads;
the factors keep their order and signs. Values are written with "%.17g",
which reads back to the same double.

read_fsc reads a file as korvex does: the sectioned layout when its first
byte (after a UTF-8 byte order mark) is "[", the legacy layout (matrix, one
ignored line, std, mean) otherwise; lines that begin with "#", ";", "!" or a
NUL byte are comment lines. Numbers are read as korvex reads them
(scan_number), bit for bit.

The names lines are comment lines that every reader of the plain rules
ignores:

    # variables: "A1","A2","mean radius","x,y","say ""hi"" twice"
    # factors: "MR1","MR2"

one record of names after the colon: fields separated by commas, blanks
(space, tab) around a field ignored, each field bare (no comma, no double
quote, no blank at either end) or in double quotes with "" for a quote
inside; no name listed twice. The variables line holds exactly p names, in
row order; the factors line names the real factors in column order (1 to p
names: the zero padding columns are not named). The writers quote every name. read_fsc returns the
names, or None for a file without such a line.

The number rows and the names lines follow one grammar with korvex: the
cases in tests/cases/ of its source tree, which korvex's own tests, these
and the R package's read.
"""

from __future__ import annotations

import math
import os
import re
import struct
from collections import namedtuple
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import __version__

# A path as open() takes it; numbers as numpy takes them (a list, an array).
Path = Union[str, "os.PathLike[str]"]
Numbers = Union[Sequence[float], np.ndarray]

Coefficients = namedtuple("Coefficients", "std mean fsc variables factors",
                          defaults=(None, None))
Coefficients.__doc__ = """The parts of a coefficient file: std (p values), mean (p values, or None),
fsc (the p x p coefficient matrix, one row per variable), variables (the p
variable names, or None) and factors (the names of the real factors, or None)."""

NAMES_KEYWORDS = ("variables", "factors")


def write_fsc(path: Path, std: Numbers, mean: Optional[Numbers], weights: Union[Sequence[Sequence[float]], np.ndarray],
              comment: Optional[str] = None, variables: Optional[Sequence[str]] = None,
              factors: Optional[Sequence[str]] = None) -> None:
    """Writes a coefficient file for scores = ((x - mean) / std) @ weights.

    std: p standard deviations; mean: p means, or None for a file without
    [MEAN]; weights: p x k coefficients, k <= p, padded to p x p with zeros.
    comment: text for the comment lines (the program, its version and the
    method); variables: the p variable names (default x1 ... xp), factors:
    the k factor names (default F1 ... Fk), written as the names lines.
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
    variable_names = _names(variables, p, "x")
    factor_names = _names(factors, k, "F")
    if np.any(std <= 0):
        bad = [v for v, s in zip(variable_names, std) if s <= 0]
        raise ValueError("write_fsc: variable %s has no positive standard deviation" % ", ".join(bad))
    if comment is None:
        comment = "korvex_fsc %s: written by write_fsc, method not stated" % __version__

    full = np.zeros((p, p))
    full[:, :k] = weights
    lines = ["[STD]", _row(std)]
    if mean is not None:
        lines += ["[MEAN]", _row(mean)]
    lines += ["# " + _one_line(c) for c in str(comment).splitlines() or [""]]
    lines += [names_line("variables", variable_names), names_line("factors", factor_names)]
    lines.append("[FSC_SORTED]")
    lines += [_row(r) for r in full]
    with open(path, "w", newline="\n", encoding="utf-8", errors="surrogateescape") as f:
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
    for name in names:
        if name == "" or "\r" in name or "\n" in name:
            raise ValueError("write_fsc: the name %r cannot be written: names are not empty and "
                             "hold no line break" % name)
    return names


def names_line(keyword: str, names: Sequence[str]) -> str:
    """The names line of `keyword` ("variables" or "factors"), every name quoted."""
    return "# %s: %s" % (keyword, ",".join('"%s"' % n.replace('"', '""') for n in names))


NamesLine = namedtuple("NamesLine", "kind names error")
NamesLine.__doc__ = """A comment line read as a names line: kind ("variables", "factors", or None
for a plain comment line), the names, and what is wrong with the line ("" when
nothing is)."""


def parse_names_line(line: str) -> NamesLine:
    """Reads a comment line as korvex reads a names line; returns a NamesLine."""
    for keyword in NAMES_KEYWORDS:
        head = "# %s:" % keyword
        if line.startswith(head):
            try:
                return NamesLine(keyword, parse_names(line[len(head):]), "")
            except ValueError as e:
                return NamesLine(keyword, [], str(e))
    return NamesLine(None, [], "")


def parse_names(record: str) -> List[str]:
    """The names of one record (the text after "# variables:" or "# factors:",
    its line end aside); ValueError, with korvex's words, for a malformed
    record or a name listed twice."""
    if record.endswith("\n"):
        record = record[:-1]
    if record.endswith("\r"):
        record = record[:-1]
    names = []
    i, n = 0, len(record)
    while True:
        while i < n and record[i] in " \t":
            i += 1
        if i < n and record[i] == '"':
            j = i + 1
            while True:
                j = record.find('"', j)
                if j < 0:
                    raise ValueError("a quote that does not close")
                if record[j + 1:j + 2] != '"':
                    break
                j += 2
            name = record[i + 1:j].replace('""', '"')
            i = j + 1
            k = i
            while k < n and record[k] in " \t":
                k += 1
            if k < n and record[k] != ",":
                # the text after the quote, to the comma, belongs to the name
                comma = record.find(",", k)
                i = n if comma < 0 else comma
                name += record[j + 1:i].rstrip(" \t")
                raise ValueError('text after the closing quote of "%s"' % name)
            i = k
        else:
            start = i
            j = record.find(",", i)
            i = n if j < 0 else j
            name = record[start:i].rstrip(" \t")
            if '"' in name:
                raise ValueError("a quote inside the bare name " + name)
        if name == "":
            raise ValueError("an empty name")
        if "\r" in name or "\n" in name:
            raise ValueError("a line end inside a name")
        names.append(name)
        if i >= n:
            break
        i += 1  # the comma
    seen = set()
    for name in names:
        if name in seen:
            raise ValueError('"%s" is named twice' % name)
        seen.add(name)
    return names


_SPACE = " \t\n\v\f\r"
_DIGITS = "0123456789"
_XDIGITS = "0123456789abcdefABCDEF"
# The quiet NaN korvex gives, sign bit clear.
_NAN = struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000000))[0]


def _skip(text, i, chars):
    n = len(text)
    while i < n and text[i] in chars:
        i += 1
    return i


def scan_number(text: str, pos: int = 0) -> Optional[Tuple[float, int]]:
    """The number at text[pos:] as korvex reads it (the C library's "%lg"):
    (value, end), or None where there is no number. After white space and a
    sign: "inf" or "infinity" (once "infi" is seen, the whole word), "nan",
    hex digits after "0x" with a point and a "p" exponent, or decimal digits
    with a point and an "e" exponent. An exponent marker and its sign are
    taken even when no digit follows them (the value then ignores them)."""
    i = _skip(text, pos, _SPACE)
    negative = text[i:i + 1] == "-"
    if text[i:i + 1] in ("+", "-"):
        i += 1
    body = i
    c = text[i:i + 1]
    if c != "" and c in "0123456789.":
        hexadecimal = text[i:i + 2] in ("0x", "0X")
        digits = _XDIGITS if hexadecimal else _DIGITS
        first = i + 2 if hexadecimal else i
        j = _skip(text, first, digits)
        got_digit = j > first
        if text[j:j + 1] == ".":
            k = _skip(text, j + 1, digits)
            got_digit = got_digit or k > j + 1
            j = k
        if (j == first) if hexadecimal else not got_digit:
            return None  # "0x" alone, or no digit at all
        number_end = j
        if got_digit and text[j:j + 1] in (("p", "P") if hexadecimal else ("e", "E")):
            k = j + 1
            if text[k:k + 1] in ("+", "-"):
                k += 1
            j = _skip(text, k, _DIGITS)
            if j > k:
                number_end = j
        token = text[body:number_end]
        if not hexadecimal:
            value = float(token)
        elif not got_digit:
            value = 0.0  # "0x." reads as its "0"
        else:
            try:
                value = float.fromhex(token)
            except OverflowError:
                value = math.inf
    else:
        word = text[i:i + 8].lower()
        if word.startswith("nan"):
            value, j = _NAN, i + 3
        elif word == "infinity":
            value, j = math.inf, i + 8
        elif word.startswith("inf") and not word.startswith("infi"):
            value, j = math.inf, i + 3
        else:
            return None
    return (-value if negative else value), j


def scan_row(line: str) -> Tuple[List[float], int]:
    """The numbers at the start of a line, up to the first text that is not a
    number, and where the last one ends: "1 2 x 3" gives ([1, 2], 3)."""
    values: List[float] = []
    pos = 0
    while True:
        got = scan_number(line, pos)
        if got is None:
            return values, pos
        values.append(got[0])
        pos = got[1]


def number_row(line: str) -> List[float]:
    """The numbers at the start of a line, up to the first text that is not a
    number: "1 2 x 3" gives [1, 2], "1,2" gives [1]."""
    return scan_row(line)[0]


def read_fsc(path: Path) -> Coefficients:
    """Reads a coefficient file; returns Coefficients(std, mean, fsc, variables,
    factors), the names None where the file has no names line. ValueError
    for a file korvex would refuse."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]  # a UTF-8 byte order mark
    sectioned = data[:1] == b"["
    text = data.decode("utf-8", "surrogateescape").split("\n")
    names = _read_names(text, path)
    lines = [l for l in text if not l[:1] in ("#", ";", "!", "\0")]
    if lines and lines[-1] == "":
        lines.pop()
    std, mean, fsc = (_read_sectioned if sectioned else _read_legacy)(lines, path)
    if std is None or fsc is None:
        raise ValueError("read_fsc: %s has no std or no coefficient matrix" % path)
    n = fsc.shape[0]
    if len(std) != n or (mean is not None and len(mean) != n):
        raise ValueError("read_fsc: %s: %d standard deviations, %s means, a %d x %d matrix"
                         % (path, len(std), "no" if mean is None else len(mean), n, n))
    variables, factors = names.get("variables"), names.get("factors")
    if variables is not None and len(variables) != n:
        raise ValueError("read_fsc: %s: %d variable names for %d variables"
                         % (path, len(variables), n))
    if factors is not None and len(factors) > n:
        raise ValueError("read_fsc: %s: %d factor names for %d variables" % (path, len(factors), n))
    return Coefficients(np.array(std), None if mean is None else np.array(mean), fsc,
                        variables, factors)


def _read_names(lines, path):
    """{keyword: names} of the names lines among `lines`."""
    found = {}
    for number, line in enumerate(lines, start=1):
        kind, names, error = parse_names_line(line)
        if kind is None:
            continue
        where = 'read_fsc: %s line %d: ' % (path, number)
        if error:
            raise ValueError('%s%s in the "# %s:" line' % (where, error, kind))
        if kind in found:
            raise ValueError('%sa second "# %s:" line' % (where, kind))
        found[kind] = names
    return found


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
