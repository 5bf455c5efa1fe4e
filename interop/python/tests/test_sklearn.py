"""scikit-learn models, scored by korvex on held-out rows, against transform()."""

import numpy as np
import pytest
from sklearn.datasets import load_breast_cancer
from sklearn.decomposition import PCA, FactorAnalysis, IncrementalPCA
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler, StandardScaler

from conftest import assert_scores, run_korvex
from korvex_fsc import from_sklearn, read_fsc, write_fsc, write_sklearn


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
    assert "# factors (the columns of the matrix, in this order): F1 F2 F3 F4 F5; " \
           "columns 6 to 30 are zero" in text


def test_scaler_std_is_the_population_deviation(cancer):
    train, _ = cancer
    std, mean, _ = from_sklearn(make_pipeline(StandardScaler(), PCA(3)).fit(train))
    assert np.allclose(std, train.std(axis=0, ddof=0), rtol=1e-14, atol=0)
    assert np.allclose(mean, train.mean(axis=0), rtol=1e-12, atol=0)


@pytest.mark.parametrize("model, message", [
    (make_pipeline(MinMaxScaler(), PCA(2)), "StandardScaler followed by"),
    (make_pipeline(StandardScaler(), StandardScaler(), PCA(2)), "StandardScaler followed by"),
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
