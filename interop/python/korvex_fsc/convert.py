"""Converts score coefficients saved by SAS or SPSS to a korvex coefficient
file.

  python3 -m korvex_fsc.convert [--from sas|spss] [--delimiter C] [--by NAME=VALUE]...
                                [--accept-rounded] INPUT OUTPUT.fsc

INPUT is a CSV export (any extension but the two below), an SPSS matrix file
(.sav) or a SAS data set (.sas7bdat). Both are read through R's haven
package (Debian r-cran-haven; no Debian package reads .sav files in
Python); a .sas7bdat file is read with pandas where R or haven is missing. Both programs
store the three parts korvex needs with one row per factor (the transpose of
korvex's matrix):

  SAS   the OUTSTAT= data set of PROC FACTOR with the SCORE option (or of
        PROC PRINCOMP): BY variables first, then _TYPE_, _NAME_ and one
        column per variable. Rows used: MEAN, STD and SCORE (one per factor,
        _NAME_ naming it), or, of a NOINT analysis, USTD and USCORE (the
        coefficients of uncentred data: mean 0). Without a STD (USTD) row the
        coefficients apply to unscaled data: standard deviation 1, with a
        note. Every other row (N, CORR, PATTERN, ...) is skipped. An Obs
        column (PROC PRINT, ODS) is skipped.
  SPSS  the matrix file of FACTOR /MATRIX=OUT(FSC=...): split-file variables
        first, then ROWTYPE_, VARNAME_ and one column per variable. Rows
        used: MEAN, STDDEV and FSCOEF (one per factor, VARNAME_ naming it:
        FAC1, FAC2, ...). /METHOD=COVARIANCE writes no STDDEV row: standard
        deviation 1, with a note. (A FACTOR_ column numbering the factors is
        read as well.)

Every column before _TYPE_ / ROWTYPE_ other than Obs is a BY (split-file)
variable: its values tell the groups apart, one model each. A file of one
group converts as it is; of several, --by NAME=VALUE chooses one. The factors
keep the names the file gives them, in the file's order, except that names
that differ only in a trailing number (Factor1 ... Factor12, FAC1 ... FAC12)
are put in numeric order. Anything that cannot be mapped (a missing value,
text where a number belongs, a row type missing or given twice, a column
without a name) is refused with a message naming the row and the column.

Precision: a CSV export holds the numbers as they were printed. Coefficients
and standard deviations printed with fewer than 9 significant digits (SPSS's
F8.2, for example) move the scores by more than a score file's 8 digits: the
converter refuses them unless --accept-rounded is given (then it warns).
The .sav and .sas7bdat files hold the full numbers.
"""

from __future__ import annotations

import argparse
import csv
import io
import os
import re
import subprocess
import sys
import tempfile
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import __version__
from .fscfile import Path, write_fsc

def _read_rules():
    """The rules both packages' converters share (convert_rules.tsv): {name: text}."""
    rules = {}
    with open(os.path.join(os.path.dirname(__file__), "convert_rules.tsv"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("##"):
                name, _, value = line.partition("\t")
                rules[name] = value
    return rules


RULES = _read_rules()
LAYOUTS = {
    layout: {"title": RULES[layout + ".title"], "type": RULES[layout + ".type"],
             "labels": tuple(RULES[layout + ".labels"].split()), "mean": RULES[layout + ".mean"],
             "std": RULES[layout + ".std"], "score": RULES[layout + ".score"]}
    for layout in ("sas", "spss")
}
LABEL_COLUMNS = set(RULES["label_columns"].split())
MIN_DIGITS = int(RULES["min_digits"])
HOW_TO_EXPORT_MORE = RULES["how_to_export_more"]


def _text(name, *args):
    """The text of rule `name`, its details filled in."""
    return RULES[name] % args


class ExportError(ValueError):
    """An export that cannot be converted; the message says why."""


def read_table(path: Path, delimiter: Optional[str] = None) -> Tuple[List[str], List[List[str]], bool]:
    """(header, rows, from_text) of a CSV export, an SPSS .sav file or a SAS
    .sas7bdat file: the header names, the rows as lists of text cells
    (numbers of the binary files written with 17 significant digits,
    missing values empty), and whether the numbers are text as printed."""
    ext = os.path.splitext(str(path))[1].lower()
    if ext == ".sas7bdat":
        try:
            return _read_with_haven(path, "read_sas") + (False,)
        except FileNotFoundError:
            return _read_sas7bdat(path) + (False,)
    if ext == ".sav":
        try:
            return _read_with_haven(path, "read_sav") + (False,)
        except FileNotFoundError:
            raise ExportError("%s: reading a .sav file needs R with haven (Debian: r-base-core, "
                              "r-cran-haven); or save it as CSV in SPSS" % path) from None
    with open(path, newline="", encoding="utf-8-sig") as f:
        text = f.read()
    first = text.split("\n", 1)[0]
    if delimiter is None:
        delimiter = max([",", ";", "\t"], key=first.count)
    rows = [r for r in csv.reader(io.StringIO(text), delimiter=delimiter)
            if any(c.strip() for c in r)]
    if not rows:
        raise ExportError("%s is empty" % path)
    decimal_comma = delimiter != ","
    body = [[_decimal_point(c.strip()) if decimal_comma else c.strip() for c in r]
            for r in rows[1:]]
    return [h.strip() for h in rows[0]], body, True


def _decimal_point(cell):
    return cell.replace(",", ".") if re.fullmatch(r"[+-]?[0-9]*,[0-9]+([eE][+-]?[0-9]+)?", cell) \
        else cell


def _cell_text(value):
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return ""
    if isinstance(value, bytes):
        value = value.decode("latin-1")
    if isinstance(value, (float, np.floating, int, np.integer)):
        return "%.17g" % value
    return str(value).strip()


def _read_sas7bdat(path):
    import pandas as pd

    frame = pd.read_sas(str(path), format="sas7bdat", encoding="latin-1")
    columns = [str(c) for c in frame.columns]
    if "" in columns:
        raise ExportError("%s: pandas reads column %d without a name; read the file with R's "
                          "haven (Debian: r-base-core, r-cran-haven)" % (path, columns.index("") + 1))
    rows = [[_cell_text(v) for v in row] for row in frame.itertuples(index=False)]
    return columns, rows


def _read_with_haven(path, reader):
    """A .sav or .sas7bdat file read by R's haven (`reader`), written to a CSV
    with 17 significant digits and read back. FileNotFoundError where R or
    haven is missing."""
    script = ('if (!requireNamespace("haven", quietly = TRUE)) quit(status = 3); '
              'd <- haven::%s(commandArgs(TRUE)[1]); '
              'd[] <- lapply(d, function(x) if (is.numeric(x)) ifelse(is.na(x), "", '
              'sprintf("%%.17g", as.numeric(x))) else as.character(haven::zap_labels(x))); '
              'utils::write.csv(d, commandArgs(TRUE)[2], row.names = FALSE, na = "", '
              'fileEncoding = "UTF-8")' % reader)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "table.csv")
        done = subprocess.run(["Rscript", "-e", script, str(path), out],
                              capture_output=True, text=True)
        if done.returncode == 3:
            raise FileNotFoundError("haven")
        if done.returncode != 0:
            raise ExportError("%s: R's haven could not read it: %s"
                              % (path, " ".join(done.stderr.strip().splitlines()[-1:])))
        header, rows, _ = read_table(out, ",")
    return header, rows


def significant_digits(cell: str) -> int:
    """The significant digits a number was printed with: "0.0312" has 3,
    "0.50000" 5, "1.2E-05" 2."""
    mantissa = re.split(r"[eE]", cell.lstrip("+-"))[0].replace(".", "")
    return len(mantissa.lstrip("0"))


def read_export(path: Path, layout: Optional[str] = None, delimiter: Optional[str] = None,
                groups: Optional[Dict[str, str]] = None, accept_rounded: bool = False) -> Dict[str, Any]:
    """The parts of a SAS or SPSS export: a dict of std, mean, weights
    (variables x factors), variables, factors, layout, group (the BY values
    of the model, a dict), notes (what the reader chose, for the user) and
    digits (the most significant digits of a coefficient, None for the
    binary files). groups chooses one BY group: {name: value}. ExportError
    for anything that cannot be mapped."""
    header, rows, from_text = read_table(path, delimiter)
    upper = [h.upper() for h in header]
    if layout is None:
        layout = next((k for k, v in LAYOUTS.items() if v["type"] in upper), None)
        if layout is None:
            raise ExportError(_text("error.no_layout", path))
    names = LAYOUTS[layout]
    if names["type"] not in upper:
        raise ExportError(_text("error.no_type", path, names["type"]))
    type_col = upper.index(names["type"])
    label_col = next((upper.index(l) for l in names["labels"] if l in upper), None)
    by_cols = [i for i in range(type_col) if upper[i] != "OBS"]
    var_cols = []
    for i in range(type_col + 1, len(header)):
        if upper[i] in LABEL_COLUMNS:
            continue
        if header[i] == "":
            if any(i < len(r) and r[i] != "" for r in rows):
                raise ExportError(_text("error.unnamed_column", path, i + 1))
            continue  # a trailing delimiter
        var_cols.append(i)
    if not var_cols:
        raise ExportError(_text("error.no_variables", path))

    def cell(r, i):
        return r[i] if i < len(r) else ""

    # The groups, in the order of the file, and the rows of the one chosen.
    lines = list(enumerate(rows, start=2))
    keys = []
    for _, r in lines:
        key = tuple(cell(r, i) for i in by_cols)
        if key not in keys:
            keys.append(key)
    by_names = [header[i] for i in by_cols]

    def show(key):
        return ", ".join("%s=%s" % (n, v) for n, v in zip(by_names, key))

    if groups:
        unknown = [n for n in groups if n not in by_names]
        if unknown:
            raise ExportError("%s has no BY or split-file variable %s (it has %s)"
                              % (path, unknown[0], ", ".join(by_names) or "none"))
        chosen = [k for k in keys
                  if all(_same(k[by_names.index(n)], v) for n, v in groups.items())]
        if len(chosen) != 1:
            raise ExportError("%s: %s groups match %s; the groups are: %s"
                              % (path, len(chosen) or "no",
                                 ", ".join("%s=%s" % kv for kv in groups.items()),
                                 "; ".join(show(k) for k in keys)))
        key = chosen[0]
    elif len(keys) > 1:
        raise ExportError("%s holds %d models, one per BY or split-file group (%s); choose one "
                          "with --by, e.g. --by %s=%s" % (path, len(keys),
                                                          "; ".join(show(k) for k in keys),
                                                          by_names[0], keys[0][0]))
    else:
        key = keys[0] if keys else ()
    lines = [(n, r) for n, r in lines if tuple(cell(r, i) for i in by_cols) == key]

    found: Dict[str, List[Tuple[int, List[str]]]] = {}
    for n, r in lines:
        found.setdefault(cell(r, type_col).upper(), []).append((n, r))
    notes = []
    where = path if not by_cols else "%s (%s)" % (path, show(key))

    def one(kind):
        got = found.get(kind, [])
        if len(got) > 1:
            raise ExportError(_text("error.twice", where, len(got), kind,
                                    ", ".join(str(n) for n, _ in got)))
        return got[0] if got else None

    score_kind, centred = names["score"], True
    if layout == "sas" and not found.get("SCORE") and found.get("USCORE"):
        score_kind, centred = "USCORE", False
    scores = found.get(score_kind, [])
    if not scores:
        raise ExportError(_text("error.no_scores", where, names["score"],
                                RULES[layout + ".no_scores"]))
    if score_kind == "SCORE" and found.get("USCORE"):
        notes.append(_text("note.uscore_left_out"))
    std_kind = names["std"] if centred else "USTD"
    std_row, mean_row = one(std_kind), one(names["mean"]) if centred else None
    if centred and mean_row is None:
        raise ExportError(_text("error.no_mean", where, names["mean"]))
    if std_row is None:
        notes.append(_text("note.no_std", std_kind, RULES.get(layout + ".no_std", "")))
    if not centred:
        notes.append(_text("note.uncentred"))

    def values(n, r):
        out = []
        for i in var_cols:
            text = cell(r, i)
            at = _text("error.cell", path, n, cell(r, type_col), header[i])
            if text in ("", "."):
                raise ExportError(_text("error.missing_value", at))
            try:
                out.append(float(text))
            except ValueError:
                raise ExportError(_text("error.not_a_number", at, text)) from None
        return out

    p = len(var_cols)
    weights = np.array([values(n, r) for n, r in scores]).T
    factors = []
    for j, (_, r) in enumerate(scores):
        label = cell(r, label_col) if label_col is not None else ""
        if label and label_col is not None and upper[label_col] == "FACTOR_":
            try:
                label = "FACTOR_%d" % float(label)
            except ValueError:
                pass
        factors.append(label or "%s%d" % (score_kind, j + 1))
    order = _numeric_order(factors)
    weights, factors = weights[:, order], [factors[j] for j in order]
    if order != list(range(len(order))):
        notes.append(_text("note.order", " ".join(factors)))

    digits = None
    if from_text:
        checked = scores + ([std_row] if std_row else [])
        digits = max(significant_digits(cell(r, i)) for _, r in checked for i in var_cols)
        if digits < MIN_DIGITS:
            n, r = checked[0]
            message = _text("error.rounded", where, digits, n,
                            " ".join(cell(r, i) for i in var_cols[:3]), MIN_DIGITS,
                            HOW_TO_EXPORT_MORE)
            if not accept_rounded:
                raise ExportError(message + " (--accept-rounded takes them as they are)")
            notes.append("warning: " + message)
    return {
        "std": np.array(values(*std_row)) if std_row else np.ones(p),
        "mean": np.array(values(*mean_row)) if mean_row else np.zeros(p),
        "weights": weights,
        "variables": [header[i] for i in var_cols],
        "factors": factors,
        "layout": layout,
        "group": dict(zip(by_names, key)),
        "notes": notes,
        "digits": digits,
        "rows": score_kind,
    }


def _same(value, wanted):
    """A BY value as read equals the one asked for: as text, or as numbers."""
    if value == wanted:
        return True
    try:
        return float(value) == float(wanted)
    except ValueError:
        return False


def _numeric_order(names):
    """The order of the factors: by their trailing numbers when the names
    differ only in those (Factor1 ... Factor12), else as given."""
    parts = [re.fullmatch(r"(.*?)([0-9]+)", n) for n in names]
    if len(names) < 2 or not all(parts) or len({m.group(1) for m in parts}) != 1:
        return list(range(len(names)))
    numbers = [int(m.group(2)) for m in parts]
    if len(set(numbers)) != len(numbers):
        return list(range(len(names)))
    return sorted(range(len(names)), key=numbers.__getitem__)


def convert(source: Path, target: Path, layout: Optional[str] = None, delimiter: Optional[str] = None,
            groups: Optional[Dict[str, str]] = None, accept_rounded: bool = False) -> Dict[str, Any]:
    """Converts the export `source` to the coefficient file `target`; returns
    read_export's parts. Nothing is written when the export is refused."""
    parts = read_export(source, layout, delimiter, groups, accept_rounded)
    names = LAYOUTS[parts["layout"]]
    group = "; group %s" % ", ".join("%s=%s" % kv for kv in parts["group"].items()) \
        if parts["group"] else ""
    comment = ["korvex_fsc %s convert: %s (%s%s); %s rows; the version of the program that "
               "wrote it is not recorded in the export"
               % (__version__, names["title"], os.path.basename(str(source)), group,
                  parts["rows"])]
    comment += parts["notes"]
    write_fsc(target, parts["std"], parts["mean"], parts["weights"], comment="\n".join(comment),
              variables=parts["variables"], factors=parts["factors"])
    return parts


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line: converts one export; status 1 and a message naming
    the cause when it is refused."""
    parser = argparse.ArgumentParser(
        prog="korvex-fsc-convert",
        description="Converts SAS PROC FACTOR (or PRINCOMP) OUTSTAT= or SPSS FACTOR "
                    "/MATRIX=OUT(FSC=) data (CSV, .sav or .sas7bdat) to a korvex coefficient file.")
    parser.add_argument("--version", action="version", version="%(prog)s " + __version__)
    parser.add_argument("input", help="the export: CSV, SPSS .sav or SAS .sas7bdat")
    parser.add_argument("output", help="the coefficient file to write")
    parser.add_argument("--from", dest="layout", choices=sorted(LAYOUTS),
                        help="the layout (default: told by the header)")
    parser.add_argument("--delimiter", help="the field separator of a CSV export (default: told "
                        "by the header; 'tab' for a tab)")
    parser.add_argument("--by", action="append", default=[], metavar="NAME=VALUE",
                        help="the BY (split-file) group to convert, for a file of several")
    parser.add_argument("--accept-rounded", action="store_true",
                        help="take coefficients printed with fewer than %d significant digits, "
                             "with a warning" % MIN_DIGITS)
    args = parser.parse_args(argv)
    delimiter = "\t" if args.delimiter == "tab" else args.delimiter
    groups = {}
    for item in args.by:
        name, eq, value = item.partition("=")
        if not eq or not name:
            parser.error("--by takes NAME=VALUE, not %r" % item)
        groups[name] = value
    try:
        parts = convert(args.input, args.output, args.layout, delimiter, groups,
                        args.accept_rounded)
    except (ExportError, ValueError, OSError) as e:
        print("korvex-fsc-convert: error: %s" % e, file=sys.stderr)
        return 1
    for note in parts["notes"]:
        kind = "" if note.startswith("warning: ") else "note: "
        print("korvex-fsc-convert: %s%s" % (kind, note), file=sys.stderr)
    p, k = parts["weights"].shape
    print("%s: %d variables, %d factors (%s); score with: korvex -s %d -f %s DATA"
          % (args.output, p, k, LAYOUTS[parts["layout"]]["title"], k, args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
