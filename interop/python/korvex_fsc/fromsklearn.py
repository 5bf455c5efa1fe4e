"""Coefficients of fitted scikit-learn models.

korvex computes scores = ((x - mean) / std) @ weights. A fitted model gives
these three parts when its transform is such a fixed linear map:

  PCA, IncrementalPCA   (x - mean_) @ components_.T, divided by
                        sqrt(explained_variance_) when whitened
  FactorAnalysis        the posterior mean of the factors:
                        (x - mean_) @ (components_ / noise_variance_).T @ cov_z,
                        cov_z = inv(I + (components_ / noise_variance_) @ components_.T)
  FastICA               (x - mean_) @ components_.T with whiten, else
                        x @ components_.T (mean 0)
  TruncatedSVD          x @ components_.T (no centring: mean 0, std 1)
  Pipeline              scalers (StandardScaler, RobustScaler, MinMaxScaler,
                        MaxAbsScaler), each a fixed (x - c) / s, followed by
                        one of these

A StandardScaler divides by the population standard deviation (n, not n - 1)
of the training data; that is the std written, so korvex standardizes new
rows exactly as the pipeline does. A MinMaxScaler's x * scale_ + min_ is
(x - c) / s with s = 1 / scale_ and c = -min_ / scale_; with clip=True it is
not linear and is refused. Several scalers fold into one (c, s); the final
model's own mean (of the scaled data) is folded into the file's mean:
mean = c + s * model mean.

Not linear, so refused: QuantileTransformer, PowerTransformer, Normalizer
(each row by its own norm), KernelPCA, NMF and any other estimator whose
transform is not one fixed affine map.

statsmodels' Factor (from_statsmodels): its factor_scoring standardizes with
the training data's mean and n - 1 standard deviation and applies
factor_score_params(method), a fixed linear map.
"""

from __future__ import annotations

import os
import re
from typing import Any, Tuple, Union

import numpy as np

from . import __version__
from .fscfile import write_fsc

# A path as open() takes it.
Path = Union[str, "os.PathLike[str]"]
# (std, mean, weights): p standard deviations, p means, the p x k weights.
Parts = Tuple[np.ndarray, np.ndarray, np.ndarray]


def from_sklearn(model: Any) -> Parts:
    """(std, mean, weights) for korvex from a fitted model: PCA (whitened or
    not), IncrementalPCA, FactorAnalysis, FastICA or TruncatedSVD, alone or
    in a Pipeline after StandardScaler, RobustScaler, MinMaxScaler or
    MaxAbsScaler steps. weights is p x k, in the order and with the signs of
    model.transform's columns. TypeError for a model whose transform is not
    such a fixed map."""
    scalers, final = _split(model)
    final_mean, weights = _linear_map(final)
    p = weights.shape[0]
    centre, scale = np.zeros(p), np.ones(p)
    for step in scalers:
        c, s = _scaler_map(step, p)
        # (((x - centre) / scale) - c) / s = (x - (centre + scale c)) / (scale s)
        centre, scale = centre + scale * c, scale * s
    return scale.copy(), centre + scale * final_mean, weights


def describe_sklearn(model: Any) -> str:
    """The comment line for a model's coefficient file: the package, the
    versions of scikit-learn and numpy, the method and the model's repr."""
    import sklearn

    scalers, final = _split(model)
    name = type(final).__name__
    if name == "FactorAnalysis":
        method = "FactorAnalysis posterior mean of the factors, rotation = %s" % final.rotation
    elif name in ("PCA", "IncrementalPCA"):
        method = "%s, %s" % (name, "whitened (unit variance)" if final.whiten else "not whitened")
    else:
        method = name
    if scalers:
        method = " then ".join([_scaler_text(s) for s in scalers] + [method])
    text = "korvex_fsc %s (scikit-learn %s, numpy %s): %s; as model.transform(X) scores: %s" % (
        __version__, sklearn.__version__, np.__version__, method, repr(model))
    return re.sub(r"\s+", " ", text)


def write_sklearn(path: Path, model: Any) -> None:
    """Writes the coefficient file of a fitted model: from_sklearn's parts,
    with describe_sklearn's comment, the model's feature names (x1 ... xp
    when it was fitted on an array without names) and the factor names F1
    ... (FactorAnalysis), IC1 ... (FastICA) or PC1 ... (the others)."""
    std, mean, weights = from_sklearn(model)
    names = getattr(model, "feature_names_in_", None)
    prefix = {"FactorAnalysis": "F", "FastICA": "IC"}.get(type(_split(model)[1]).__name__, "PC")
    factors = ["%s%d" % (prefix, j + 1) for j in range(weights.shape[1])]
    write_fsc(path, std, mean, weights, comment=describe_sklearn(model),
              variables=None if names is None else list(names), factors=factors)


SCALERS = ("StandardScaler", "RobustScaler", "MinMaxScaler", "MaxAbsScaler")


def _split(model):
    """(list of scalers, final estimator) of a model or pipeline."""
    from sklearn.pipeline import Pipeline

    if isinstance(model, Pipeline):
        steps = [s for _, s in model.steps if s is not None and s != "passthrough"]
    else:
        steps = [model]
    if not steps:
        raise TypeError("from_sklearn: the pipeline has no steps")
    *before, final = steps
    bad = [type(s).__name__ for s in before if type(s).__name__ not in SCALERS]
    if bad:
        raise TypeError("from_sklearn: %s is not linear or not known here: a pipeline must be "
                        "scalers (%s) followed by PCA, IncrementalPCA, FactorAnalysis, FastICA or "
                        "TruncatedSVD; got %s" % (bad[0], ", ".join(SCALERS),
                                                  ", ".join(type(s).__name__ for s in steps)))
    return before, final


def _scaler_map(step, p):
    """(c, s) with step.transform(x) = (x - c) / s."""
    from sklearn.utils.validation import check_is_fitted

    check_is_fitted(step)
    name = type(step).__name__
    zero, one = np.zeros(p), np.ones(p)
    if name == "StandardScaler":
        return (np.asarray(step.mean_, float) if step.with_mean else zero,
                np.asarray(step.scale_, float) if step.with_std else one)
    if name == "RobustScaler":
        return (zero if step.center_ is None else np.asarray(step.center_, float),
                one if step.scale_ is None else np.asarray(step.scale_, float))
    if name == "MaxAbsScaler":
        return zero, np.asarray(step.scale_, float)
    if step.clip:
        raise TypeError("from_sklearn: MinMaxScaler(clip=True) clips new values to its range, "
                        "which no linear map does")
    scale = np.asarray(step.scale_, float)
    return -np.asarray(step.min_, float) / scale, 1 / scale


def _scaler_text(step):
    name = type(step).__name__
    if name == "StandardScaler":
        return "StandardScaler (n standard deviations)"
    return name


def _linear_map(final):
    """(mean, weights) with transform(z) = (z - mean) @ weights."""
    from sklearn.decomposition import PCA, FactorAnalysis, FastICA, IncrementalPCA, TruncatedSVD
    from sklearn.utils.validation import check_is_fitted

    if isinstance(final, (PCA, IncrementalPCA)):
        check_is_fitted(final)
        weights = final.components_.T.copy()
        if final.whiten:
            weights = weights / np.sqrt(final.explained_variance_)
        return np.asarray(final.mean_, dtype=float), weights
    if isinstance(final, FactorAnalysis):
        check_is_fitted(final)
        w = final.components_
        wpsi = w / final.noise_variance_
        cov_z = np.linalg.inv(np.eye(w.shape[0]) + wpsi @ w.T)
        return np.asarray(final.mean_, dtype=float), wpsi.T @ cov_z
    if isinstance(final, FastICA):
        check_is_fitted(final)
        weights = np.asarray(final.components_, dtype=float).T.copy()
        centre = final.mean_ if getattr(final, "_whiten", False) else np.zeros(weights.shape[0])
        return np.asarray(centre, dtype=float), weights
    if isinstance(final, TruncatedSVD):
        check_is_fitted(final)
        weights = np.asarray(final.components_, dtype=float).T.copy()
        return np.zeros(weights.shape[0]), weights
    raise TypeError("from_sklearn: %s is not supported: its transform is no fixed linear map "
                    "korvex knows (PCA, IncrementalPCA, FactorAnalysis, FastICA, TruncatedSVD)"
                    % type(final).__name__)


def from_statsmodels(results: Any, method: str = "bartlett") -> Parts:
    """(std, mean, weights) for korvex from a fitted statsmodels Factor
    (the FactorResults of Factor(endog, n_factor).fit()), as its
    factor_scoring(new, method=method) scores new rows: standardized with
    the training data's mean and n - 1 standard deviation, times
    factor_score_params(method) ("bartlett" or "regression")."""
    endog = getattr(results.model, "endog", None)
    if endog is None:
        raise TypeError("from_statsmodels: the Factor model was made from a correlation matrix, "
                        "not data: its scores need the training data's means and standard "
                        "deviations")
    endog = np.asarray(endog, dtype=float)
    weights = np.asarray(results.factor_score_params(method=method), dtype=float)
    return endog.std(ddof=1, axis=0), endog.mean(0), weights


def write_statsmodels(path: Path, results: Any, method: str = "bartlett") -> None:
    """Writes the coefficient file of a fitted statsmodels Factor:
    from_statsmodels's parts, the model's variable names and F1 ... Fk."""
    import statsmodels

    std, mean, weights = from_statsmodels(results, method)
    names = getattr(results.model, "endog_names", None)
    comment = ("korvex_fsc %s (statsmodels %s, numpy %s): Factor, method = %s, rotation = %s, "
               "%d factors; as results.factor_scoring(new, method=%r) scores"
               % (__version__, statsmodels.__version__, np.__version__, results.model.method,
                  getattr(results, "rotation_method", None), weights.shape[1], method))
    write_fsc(path, std, mean, weights, comment=comment,
              variables=None if names is None else [str(n) for n in names])
