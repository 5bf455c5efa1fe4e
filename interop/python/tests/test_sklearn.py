"""scikit-learn models, scored by korvex on held-out rows, against transform()."""

import numpy as np
import pytest
from sklearn.datasets import load_breast_cancer
from sklearn.decomposition import PCA, FactorAnalysis, FastICA, IncrementalPCA, TruncatedSVD
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import (MaxAbsScaler, MinMaxScaler, Normalizer, QuantileTransformer,
                                   RobustScaler, StandardScaler)

from conftest import assert_scores, run_korvex
from korvex_fsc import (from_sklearn, from_statsmodels, read_fsc, write_fsc, write_sklearn,
                        write_statsmodels)


@pytest.fixture(scope="module")
def cancer():
    """The 569 breast cancer cases (30 measurements): every third row held out."""
    x = load_breast_cancer().data
    held = np.arange(len(x)) % 3 == 0
    return x[~held], x[held]


MODELS = {
    "StandardScaler + PCA(5)": lambda: make_pipeline(StandardScaler(), PCA(5)),
    "StandardScaler + PCA(5, whiten)": lambda: make_pipeline(StandardScaler(), PCA(5, whiten=True)),
    "StandardScaler + PCA(30, whiten)": lambda: make_pipeline(StandardScaler(), PCA(whiten=True)),
    "StandardScaler(with_mean=False) + PCA(4)":
        lambda: make_pipeline(StandardScaler(with_mean=False), PCA(4)),
    "StandardScaler(with_std=False) + PCA(4, whiten)":
        lambda: make_pipeline(StandardScaler(with_std=False), PCA(4, whiten=True)),
    "PCA(5)": lambda: PCA(5),
    "PCA(5, whiten)": lambda: PCA(5, whiten=True),
    "IncrementalPCA(5, whiten)": lambda: IncrementalPCA(5, whiten=True),
    "StandardScaler + FactorAnalysis(5)":
        lambda: make_pipeline(StandardScaler(), FactorAnalysis(5, random_state=0)),
    "StandardScaler + FactorAnalysis(5, varimax)":
        lambda: make_pipeline(StandardScaler(),
                              FactorAnalysis(5, rotation="varimax", random_state=0)),
    "FactorAnalysis(3)": lambda: FactorAnalysis(3, random_state=0),
    "MinMaxScaler + PCA(5)": lambda: make_pipeline(MinMaxScaler(), PCA(5)),
    "MinMaxScaler((-1, 2)) + FactorAnalysis(4)":
        lambda: make_pipeline(MinMaxScaler((-1, 2)), FactorAnalysis(4, random_state=0)),
    "RobustScaler + PCA(5, whiten)": lambda: make_pipeline(RobustScaler(), PCA(5, whiten=True)),
    "RobustScaler(with_centering=False) + FactorAnalysis(3)":
        lambda: make_pipeline(RobustScaler(with_centering=False),
                              FactorAnalysis(3, random_state=0)),
    "MaxAbsScaler + PCA(4)": lambda: make_pipeline(MaxAbsScaler(), PCA(4)),
    "StandardScaler + MinMaxScaler + PCA(3)":
        lambda: make_pipeline(StandardScaler(), MinMaxScaler(), PCA(3)),
    "StandardScaler + FastICA(5)":
        lambda: make_pipeline(StandardScaler(),
                              FastICA(5, whiten="unit-variance", random_state=0, max_iter=1000)),
    "StandardScaler + FastICA(whiten=False)":
        lambda: make_pipeline(StandardScaler(),
                              FastICA(whiten=False, random_state=0, max_iter=2000, tol=1e-2)),
    "TruncatedSVD(5)": lambda: TruncatedSVD(5, random_state=0),
    "StandardScaler + TruncatedSVD(5)":
        lambda: make_pipeline(StandardScaler(), TruncatedSVD(5, random_state=0)),
}


@pytest.mark.parametrize("name", MODELS)
def test_scores_match_transform(name, cancer, korvex, tmp_path):
    train, test = cancer
    model = MODELS[name]().fit(train)
    std, mean, weights = from_sklearn(model)
    fsc = tmp_path / "model.fsc"
    write_fsc(fsc, std, mean, weights, comment="test: " + name)
    got = run_korvex(korvex, tmp_path, fsc, test, ["-s", str(weights.shape[1])])
    assert_scores(got, model.transform(test), "sklearn " + name)


def test_full_model_goes_back_to_the_data_with_inverse(cancer, korvex, tmp_path):
    train, test = cancer
    model = make_pipeline(StandardScaler(), PCA(whiten=True)).fit(train)
    fsc = tmp_path / "model.fsc"
    write_sklearn(fsc, model)
    scores = run_korvex(korvex, tmp_path, fsc, test, ["-a"])
    back = run_korvex(korvex, tmp_path, fsc, scores, ["-a", "-i"])
    # The scores carry 8 significant digits; so do the rebuilt data, in units
    # of each variable's standard deviation.
    assert np.abs((back - test) / train.std(axis=0)).max() < 1e-6


def test_write_sklearn_names_the_model_and_keeps_its_parts(cancer, tmp_path):
    train, _ = cancer
    model = make_pipeline(StandardScaler(), FactorAnalysis(5, rotation="varimax",
                                                           random_state=0)).fit(train)
    fsc = tmp_path / "model.fsc"
    write_sklearn(fsc, model)
    std, mean, weights = from_sklearn(model)
    back = read_fsc(fsc)
    assert np.array_equal(back.std, std) and np.array_equal(back.mean, mean)
    assert np.array_equal(back.fsc[:, :5], weights)
    assert not back.fsc[:, 5:].any()
    text = fsc.read_text().splitlines()
    assert text[0] == "[STD]"
    comment = [l for l in text if l.startswith("# korvex_fsc ")]
    assert len(comment) == 1
    assert "scikit-learn" in comment[0]
    assert "StandardScaler (n standard deviations) then FactorAnalysis posterior mean" in comment[0]
    assert "rotation = varimax" in comment[0]
    assert '# factors: "F1","F2","F3","F4","F5"' in text
    assert '# variables: "x1","x2","x3",' in "\n".join(text)
    assert back.factors == ["F1", "F2", "F3", "F4", "F5"]


def test_feature_names_of_a_data_frame_are_the_variables(tmp_path):
    data = load_breast_cancer(as_frame=True).data
    model = make_pipeline(RobustScaler(), PCA(3)).fit(data)
    fsc = tmp_path / "model.fsc"
    write_sklearn(fsc, model)
    back = read_fsc(fsc)
    assert back.variables == list(data.columns) and "mean radius" in back.variables
    assert back.factors == ["PC1", "PC2", "PC3"]


def test_statsmodels_factor_scores_match_factor_scoring(cancer, korvex, tmp_path):
    from statsmodels.multivariate.factor import Factor

    train, test = cancer
    train, test = train[:, :10], test[:, :10]
    for rotation in (None, "varimax", "oblimin"):
        results = Factor(train, 3, method="pa").fit()
        if rotation:
            results.rotate(rotation)
        for method in ("bartlett", "regression"):
            fsc = tmp_path / ("sm-%s-%s.fsc" % (rotation, method))
            write_statsmodels(fsc, results, method)
            got = run_korvex(korvex, tmp_path, fsc, test, ["-s", "3"])
            assert_scores(got, results.factor_scoring(test, method=method),
                          "statsmodels Factor(pa, %s), %s" % (rotation, method))
    assert read_fsc(fsc).factors == ["F1", "F2", "F3"]
    std, mean, _ = from_statsmodels(results)
    assert np.allclose(std, train.std(axis=0, ddof=1), rtol=1e-14, atol=0)


def test_scaler_std_is_the_population_deviation(cancer):
    train, _ = cancer
    std, mean, _ = from_sklearn(make_pipeline(StandardScaler(), PCA(3)).fit(train))
    assert np.allclose(std, train.std(axis=0, ddof=0), rtol=1e-14, atol=0)
    assert np.allclose(mean, train.mean(axis=0), rtol=1e-12, atol=0)


@pytest.mark.parametrize("model, message", [
    (make_pipeline(QuantileTransformer(n_quantiles=50), PCA(2)),
     "QuantileTransformer is not linear or not known here"),
    (make_pipeline(Normalizer(), PCA(2)), "Normalizer is not linear"),
    (make_pipeline(MinMaxScaler(clip=True), PCA(2)), r"MinMaxScaler\(clip=True\) clips"),
    (StandardScaler(), "StandardScaler is not supported"),
])
def test_models_without_a_known_linear_map_are_refused(model, message, cancer):
    model.fit(cancer[0])
    with pytest.raises(TypeError, match=message):
        from_sklearn(model)


def test_an_unfitted_model_is_refused():
    from sklearn.exceptions import NotFittedError
    with pytest.raises(NotFittedError):
        from_sklearn(PCA(2))
