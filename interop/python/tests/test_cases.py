"""The grammar cases korvex's own tests read (tests/cases/*.tsv): the number
rows and names lines, read by this package as korvex reads them."""

import os
import pathlib
import re
import struct

import pytest

from conftest import HERE, missing
from korvex_fsc.fscfile import parse_names_line, scan_row


def cases_dir():
    """$KORVEX_CASES, the copy a package build puts beside the tests, or the
    source tree's own."""
    for d in (os.environ.get("KORVEX_CASES"), HERE / "cases", HERE.parents[2] / "tests" / "cases"):
        if d and (pathlib.Path(d) / "number_rows.tsv").is_file():
            return pathlib.Path(d)
    return None


def unescape(text):
    """A column's bytes as text, each byte one character as read_fsc decodes a
    file (UTF-8, other bytes as surrogates)."""
    escapes = {"t": b"\t", "n": b"\n", "r": b"\r", "v": b"\v", "f": b"\f", "0": b"\0", "\\": b"\\"}
    raw = re.sub(rb"\\(x[0-9a-fA-F]{2}|.)",
                 lambda m: bytes([int(m.group(1)[1:], 16)]) if len(m.group(1)) == 3
                 else escapes[m.group(1).decode()], text.encode("utf-8"))
    return raw.decode("utf-8", "surrogateescape")


def read_cases(name):
    d = cases_dir()
    if d is None:
        missing("no grammar cases: set KORVEX_CASES to the tests/cases folder of korvex's sources")
    cases = []
    with open(d / name, encoding="utf-8", newline="") as f:
        for number, line in enumerate(f.read().split("\n"), start=1):
            if line and not line.startswith("##"):
                cases.append(pytest.param([unescape(c) for c in line.split("\t")],
                                          id="%s:%d" % (name, number)))
    return cases


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def expected(word):
    special = {"inf": float("inf"), "-inf": float("-inf"),
               "nan": struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000000))[0],
               "-nan": struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000000))[0]}
    return special[word] if word in special else float.fromhex(word)


def lazy(name):
    """The cases of `name`, read when the tests are collected; one skipped
    test when the files are not there."""
    try:
        return read_cases(name)
    except pytest.skip.Exception as e:
        return [pytest.param(None, marks=pytest.mark.skip(reason=str(e)))]


@pytest.mark.parametrize("case", lazy("number_rows.tsv"))
def test_number_rows(case):
    text, consumed, values = case
    got, end = scan_row(text)
    assert end == int(consumed)
    assert [bits(v) for v in got] == [bits(expected(w)) for w in values.split()]


@pytest.mark.parametrize("case", lazy("names_lines.tsv"))
def test_names_lines(case):
    kind, names, error = parse_names_line(case[0])
    got = ["none"] if kind is None else [kind] + (["error", error] if error else ["names"] + names)
    assert got == case[1:]
