"""Converts score coefficients exported from SAS or SPSS as CSV to a korvex
coefficient file.

  python3 -m korvex_fsc.convert [--from sas|spss] [--delimiter C] INPUT.csv OUTPUT.fsc

Both programs store the three parts korvex needs, with one row per factor
(the transpose of korvex's matrix):

  SAS   the OUTSTAT= data set of PROC FACTOR with the SCORE option, exported
        as CSV (for example with PROC EXPORT ... DBMS=CSV): the columns
        _TYPE_, _NAME_ and one per variable; the rows whose _TYPE_ is MEAN,
        STD and SCORE (one SCORE row per factor, _NAME_ naming it) are used,
        every other row (N, CORR, PATTERN, ...) is skipped.
  SPSS  the matrix file of FACTOR /MATRIX OUT(FSC=...), saved as CSV (for
        example with SAVE TRANSLATE /TYPE=CSV /FIELDNAMES): the columns
        ROWTYPE_, FACTOR_ and one per variable; the rows whose ROWTYPE_ is
        MEAN, STDDEV and FSCOEF (one per factor, FACTOR_ its number).

The layout is told by the header (_TYPE_ or ROWTYPE_) unless --from says it.
Columns named _TYPE_, _NAME_, ROWTYPE_, FACTOR_ or VARNAME_ are labels; every
other column is a variable, in file order. The field separator is the one of
",", ";" and tab that the header line holds most often; with ";" or tab,
numbers may use a decimal comma. A missing value (empty or ".") in a row
that is used is an error, and so is more than one MEAN or STD row (a file of
several BY groups or split-file groups holds several models: export one).
"""

import argparse
import csv
import io
import os
import sys

import numpy as np

from . import __version__
from .fscfile import write_fsc

LAYOUTS = {
    "sas": {"title": "SAS PROC FACTOR OUTSTAT=", "type": "_TYPE_", "label": "_NAME_",
            "mean": "MEAN", "std": "STD", "score": "SCORE", "factor": "{}"},
    "spss": {"title": "SPSS FACTOR /MATRIX OUT(FSC=)", "type": "ROWTYPE_", "label": "FACTOR_",
             "mean": "MEAN", "std": "STDDEV", "score": "FSCOEF", "factor": "FACTOR_{}"},
}
LABEL_COLUMNS = {"_TYPE_", "_NAME_", "ROWTYPE_", "FACTOR_", "VARNAME_"}


class ExportError(ValueError):
    """An export that cannot be converted; the message says why."""


def read_export(path, layout=None, delimiter=None):
    """The parts of a SAS or SPSS export: a dict of std, mean, weights
    (variables x factors), variables, factors, layout."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        text = f.read()
    first = text.split("\n", 1)[0]
    if delimiter is None:
        delimiter = max([",", ";", "\t"], key=first.count)
    rows = [r for r in csv.reader(io.StringIO(text), delimiter=delimiter)
            if any(c.strip() for c in r)]
    if not rows:
        raise ExportError("%s is empty" % path)
    header = [h.strip() for h in rows[0]]
    upper = [h.upper() for h in header]
    if layout is None:
        layout = next((k for k, v in LAYOUTS.items() if v["type"] in upper), None)
        if layout is None:
            raise ExportError("%s has neither a _TYPE_ column (SAS) nor a ROWTYPE_ column (SPSS)"
                              % path)
    names = LAYOUTS[layout]
    if names["type"] not in upper:
        raise ExportError("%s has no %s column" % (path, names["type"]))
    type_col = upper.index(names["type"])
    label_col = upper.index(names["label"]) if names["label"] in upper else None
    var_cols = [i for i, h in enumerate(upper) if h not in LABEL_COLUMNS]
    if not var_cols:
        raise ExportError("%s has no variable columns" % path)

    found = {names[k]: [] for k in ("mean", "std", "score")}
    for line, r in enumerate(rows[1:], start=2):
        kind = r[type_col].strip().upper() if type_col < len(r) else ""
        if kind in found:
            found[kind].append((line, r))
    for key in ("mean", "std"):
        got = found[names[key]]
        if len(got) != 1:
            raise ExportError(
                "%s: %s %s rows%s" % (path, len(got) or "no", names[key],
                                      "" if not got else " (lines %s): a file of several BY or "
                                      "split-file groups holds several models; export one"
                                      % ", ".join(str(l) for l, _ in got)))
    scores = found[names["score"]]
    if not scores:
        raise ExportError("%s: no %s rows%s" % (path, names["score"],
                                                " (PROC FACTOR needs the SCORE option)"
                                                if layout == "sas" else ""))

    def values(line, r):
        out = []
        for i in var_cols:
            cell = r[i].strip() if i < len(r) else ""
            out.append(_number(cell, delimiter, "%s line %d (%s row), column %s"
                               % (path, line, r[type_col].strip(), header[i])))
        return out

    def factor_name(j, r):
        label = r[label_col].strip() if label_col is not None and label_col < len(r) else ""
        if label and layout == "spss":
            try:
                label = "%d" % float(label.replace(",", "."))
            except ValueError:
                pass
        return names["factor"].format(label) if label else "%s%d" % (names["score"], j + 1)

    return {
        "std": np.array(values(*found[names["std"]][0])),
        "mean": np.array(values(*found[names["mean"]][0])),
        "weights": np.array([values(line, r) for line, r in scores]).T,
        "variables": [header[i] for i in var_cols],
        "factors": [factor_name(j, r) for j, (_, r) in enumerate(scores)],
        "layout": layout,
    }


def _number(cell, delimiter, where):
    if cell in ("", "."):
        raise ExportError("%s: missing value" % where)
    try:
        return float(cell)
    except ValueError:
        pass
    if delimiter != ",":
        try:
            return float(cell.replace(",", "."))
        except ValueError:
            pass
    raise ExportError("%s: %r is not a number" % (where, cell))


def convert(source, target, layout=None, delimiter=None):
    """Converts the export `source` to the coefficient file `target`; returns
    the parts read."""
    parts = read_export(source, layout, delimiter)
    names = LAYOUTS[parts["layout"]]
    comment = ("korvex_fsc %s convert: %s exported as CSV (%s); rows %s, %s and %s; the version "
               "of the program that wrote it is not recorded in the export"
               % (__version__, names["title"], os.path.basename(source), names["mean"], names["std"],
                  names["score"]))
    write_fsc(target, parts["std"], parts["mean"], parts["weights"], comment=comment,
              variables=parts["variables"], factors=parts["factors"])
    return parts


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="korvex-fsc-convert",
        description="Converts SAS PROC FACTOR OUTSTAT= or SPSS FACTOR /MATRIX OUT(FSC=) data, "
                    "exported as CSV, to a korvex coefficient file.")
    parser.add_argument("input", help="the CSV export")
    parser.add_argument("output", help="the coefficient file to write")
    parser.add_argument("--from", dest="layout", choices=sorted(LAYOUTS),
                        help="the layout (default: told by the header)")
    parser.add_argument("--delimiter", help="the field separator (default: told by the header; "
                        "'tab' for a tab)")
    args = parser.parse_args(argv)
    delimiter = "\t" if args.delimiter == "tab" else args.delimiter
    try:
        parts = convert(args.input, args.output, args.layout, delimiter)
    except (ExportError, ValueError, OSError) as e:
        print("korvex-fsc-convert: error: %s" % e, file=sys.stderr)
        return 1
    p, k = parts["weights"].shape
    print("%s: %d variables, %d factors (%s); score with: korvex -s %d -f %s DATA"
          % (args.output, p, k, LAYOUTS[parts["layout"]]["title"], k, args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
