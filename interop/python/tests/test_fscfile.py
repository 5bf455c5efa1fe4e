"""Writing and reading coefficient files."""

import numpy as np
import pytest

from conftest import FIXTURES, run_korvex
from korvex_fsc import read_fsc, write_fsc
from korvex_fsc.fscfile import number_row, parse_names


def test_values_read_back_exactly_and_the_matrix_is_padded(tmp_path):
    std = [1 / 3, np.pi, 1e-300]
    mean = [-2 / 7, 0.0, 123456.789]
    weights = np.array([[0.1, np.e], [-1 / 9, 5.0], [2.0 ** -40, -6.0]])
    path = tmp_path / "m.fsc"
    write_fsc(path, std, mean, weights, comment="line one\nline two")
    back = read_fsc(path)
    assert back.std.tolist() == std and back.mean.tolist() == mean
    assert np.array_equal(back.fsc, np.hstack([weights, np.zeros((3, 1))]))
    text = path.read_text().splitlines()
    assert text[:4] == ["[STD]", "%.17g %.17g %.17g" % tuple(std), "[MEAN]",
                        "%.17g %.17g %.17g" % tuple(mean)]
    assert text[4:8] == ["# line one", "# line two", '# variables: "x1","x2","x3"',
                         '# factors: "F1","F2"']
    assert back.variables == ["x1", "x2", "x3"] and back.factors == ["F1", "F2"]


NAMES = ["A1", "mean radius", "x,y", 'say "hi"', " lead", "#7", "gr\u00f6\u00dfe", "tab\there"]


def test_names_of_any_kind_are_written_quoted_and_read_back(tmp_path):
    path = tmp_path / "m.fsc"
    write_fsc(path, np.ones(8), np.zeros(8), np.eye(8)[:, :2], variables=NAMES,
              factors=["MR1", "F,2"])
    lines = path.read_text(encoding="utf-8").splitlines()
    assert lines[5] == ('# variables: "A1","mean radius","x,y","say ""hi"""," lead","#7",'
                        '"gr\u00f6\u00dfe","tab\there"')
    assert lines[6] == '# factors: "MR1","F,2"'
    back = read_fsc(path)
    assert back.variables == NAMES and back.factors == ["MR1", "F,2"]


@pytest.mark.parametrize("names", [["a", ""], ["a", "b\nc"], ["a", "b\rc"]])
def test_names_that_cannot_be_written_are_refused(names, tmp_path):
    with pytest.raises(ValueError, match="cannot be written"):
        write_fsc(tmp_path / "m.fsc", [1, 1], [0, 0], np.eye(2), variables=names)


@pytest.mark.parametrize("record, names", [
    ('"A1","A2"', ["A1", "A2"]), ("  a , b\t,c ", ["a", "b", "c"]),
    ('"x,y" , "say ""hi"""', ["x,y", 'say "hi"']), ('" a "', [" a "]), ("single", ["single"]),
])
def test_name_records(record, names):
    assert parse_names(record) == names


BODY = "[STD]\n1 1\n%s[FSC_SORTED]\n1 0\n0 1\n"


@pytest.mark.parametrize("lines, message", [
    ("# variables: a,b,c\n", "3 variable names for 2 variables"),
    ("# variables: a\n", "1 variable names for 2 variables"),
    ("# factors: a,b,c\n", "3 factor names for 2 variables"),
    ('# variables: "a,b\n', 'line 3: a quote that does not close in the "# variables:" line'),
    ("# variables: a,,b\n", "line 3: an empty name"),
    ("# variables: b,b\n", 'line 3: "b" is named twice in the "# variables:" line'),
    ('# factors: "a" b\n', 'text after the closing quote of "a b"'),
    ("# factors: a\n# factors: b\n", 'line 4: a second "# factors:" line'),
])
def test_names_lines_korvex_refuses(lines, message, tmp_path):
    path = tmp_path / "m.fsc"
    path.write_text(BODY % lines)
    with pytest.raises(ValueError, match=message):
        read_fsc(path)


@pytest.mark.parametrize("lines, variables, factors", [
    ("", None, None),
    ("# variables (the columns of a data file, in this order): a b\n", None, None),
    ('# variables: a, "b" \r\n# factors: F1\r\n', ["a", "b"], ["F1"]),
])
def test_names_lines_read_or_absent(lines, variables, factors, tmp_path):
    path = tmp_path / "m.fsc"
    path.write_bytes((BODY % lines).encode())
    back = read_fsc(path)
    assert back.variables == variables and back.factors == factors


def test_without_mean_korvex_subtracts_nothing(tmp_path, korvex):
    path = tmp_path / "m.fsc"
    write_fsc(path, [2.0, 4.0], None, [[1.0], [1.0]])
    assert "[MEAN]" not in path.read_text()
    assert read_fsc(path).mean is None
    got = run_korvex(korvex, tmp_path, path, [[2.0, 8.0]], ["-s", "1"])
    assert got.tolist() == [[3.0]]


def test_the_wine_example_reads_as_13_by_13():
    wine = read_fsc(FIXTURES / "wine.fsc")
    assert wine.fsc.shape == (13, 13) and wine.std.shape == (13,) and wine.mean.shape == (13,)


@pytest.mark.parametrize("text", [
    # sectioned: matrix first, a comment between rows, a tag inside a title,
    # a comment between a tag and its line, a lower-case tag that is no tag
    "[FSC_SORTED]\n1 2\n# comment\n3 4\ntitle [MEAN] text\n; comment\n5 6 trailing text\n"
    "[std] is no tag\n[STD]\n0.5 1e1\n",
    # legacy: matrix, one ignored line, std, mean
    "# legacy\n1 2\n3 4\nignored\n0.5 10\n5 6\n",
    "[STD]\r\n0.5 10\r\n[MEAN]\r\n5 6\r\n[FSC_SORTED]\r\n1 2\r\n3 4\r\n",
])
def test_both_layouts_read_as_korvex_reads_them(text, tmp_path):
    path = tmp_path / "m.fsc"
    path.write_bytes(text.encode())
    got = read_fsc(path)
    assert got.std.tolist() == [0.5, 10.0] and got.mean.tolist() == [5.0, 6.0]
    assert got.fsc.tolist() == [[1.0, 2.0], [3.0, 4.0]]


@pytest.mark.parametrize("line, values", [
    ("1  2\t3 ", [1, 2, 3]), ("1 2 x 3", [1, 2]), ("x 1 2", []), ("1,2,3", [1]),
    ("1-2", [1, -2]), ("1e3 -2.5E-2 +4", [1000, -0.025, 4]), ("0x10 -inf", [16, -np.inf]),
])
def test_number_rows(line, values):
    assert number_row(line) == values


@pytest.mark.parametrize("std, mean, weights, message", [
    ([1, 0], [0, 0], np.eye(2), "variable x2 has no positive standard deviation"),
    ([1, 2], [0, np.nan], np.eye(2), "not a finite number"),
    ([1, 2], [0, 0], np.ones((2, 3)), "3 factors for 2 variables"),
    ([1, 2], [0], np.eye(2), "2 coefficient rows, 1 means"),
    ([1, 2, 3], [0, 0], np.eye(2), "2 coefficient rows, 3 standard deviations"),
])
def test_parts_korvex_cannot_use_are_refused(std, mean, weights, message, tmp_path):
    with pytest.raises(ValueError, match=message):
        write_fsc(tmp_path / "m.fsc", std, mean, weights)
