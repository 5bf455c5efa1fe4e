"""korvex --csv on the tables pandas writes by default, with the columns in
another order than the model's, missing values and an id column kept,
against scikit-learn's own scores."""

import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_breast_cancer
from sklearn.decomposition import FactorAnalysis
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from conftest import assert_scores, run_korvex_table
from korvex_fsc import write_sklearn


@pytest.mark.parametrize("label, name, write, args, read", [
    ("pandas to_csv() (default, with NaN)", "new.csv", lambda d, p: d.to_csv(p), [],
     pd.read_csv),
    ("pandas to_csv(sep=tab), empty fields", "new.tsv",
     lambda d, p: d.to_csv(p, sep="\t", index=False), ["--sep=tab"],
     lambda p: pd.read_csv(p, sep="\t")),
    ("pandas to_csv(sep=;, decimal=,)", "new.csv",
     lambda d, p: d.to_csv(p, sep=";", decimal=",", index=False), ["--sep=;", "--decimal=,"],
     lambda p: pd.read_csv(p, sep=";", decimal=",")),
])
def test_pandas_tables_shuffled_with_an_id(label, name, write, args, read, korvex_csv, tmp_path):
    data = load_breast_cancer(as_frame=True).data
    held = np.arange(len(data)) % 3 == 0
    train, new = data[~held], data[held].reset_index(drop=True)
    model = make_pipeline(StandardScaler(), FactorAnalysis(4, random_state=0)).fit(train)
    fsc = tmp_path / "fit.fsc"
    write_sklearn(fsc, model)
    new = new.copy()
    new.iloc[2, 5] = np.nan
    new.iloc[7, 29] = np.nan
    complete = ~new.isna().any(axis=1).to_numpy()
    want = np.full((len(new), 4), np.nan)
    want[complete] = model.transform(new[complete])
    new.insert(0, "id", ["c%03d" % i for i in range(len(new))])
    shuffled = new[list(np.random.default_rng(1).permutation(new.columns))]
    write(shuffled, tmp_path / name)
    got = read(run_korvex_table(korvex_csv, tmp_path, fsc, name, ["--keep=id", "-s", "4", *args]))
    assert list(got.columns) == ["id", "F1", "F2", "F3", "F4"], label
    assert list(got["id"]) == list(new["id"])
    scores = got[["F1", "F2", "F3", "F4"]].to_numpy(dtype=float)
    assert np.array_equal(np.isnan(scores), np.isnan(want)), label
    assert_scores(scores[complete], want[complete], "korvex --csv, " + label)
