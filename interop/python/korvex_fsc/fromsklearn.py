"""Coefficients of fitted scikit-learn models.

korvex computes scores = ((x - mean) / std) @ weights. A fitted model gives
these three parts when its transform is such a fixed linear map:

  PCA, IncrementalPCA   (x - mean_) @ components_.T, divided by
                        sqrt(explained_variance_) when whitened
  FactorAnalysis        the posterior mean of the factors:
                        (x - mean_) @ (components_ / noise_variance_).T @ cov_z,
                        cov_z = inv(I + (components_ / noise_variance_) @ components_.T)
  Pipeline              an optional StandardScaler followed by one of these

A StandardScaler divides by the population standard deviation (n, not n - 1)
of the training data; that is the std written, so korvex standardizes new
rows exactly as the pipeline does. The PCA's or factor model's own mean (of
the scaled data) is folded into the file's mean: mean = scaler mean + std *
model mean.
"""

import re

import numpy as np

from . import __version__
from .fscfile import write_fsc


def from_sklearn(model):
    """(std, mean, weights) for korvex from a fitted model: PCA (whitened or
    not), IncrementalPCA, FactorAnalysis, or a Pipeline of a StandardScaler
    and one of these. weights is p x k, in the order and with the signs of
    model.transform's columns."""
    scaler, final = _split(model)
    final_mean, weights = _linear_map(final)
    p = weights.shape[0]
    centre, scale = np.zeros(p), np.ones(p)
    if scaler is not None:
        if scaler.with_mean:
            centre = np.asarray(scaler.mean_, dtype=float)
        if scaler.with_std:
            scale = np.asarray(scaler.scale_, dtype=float)
    return scale.copy(), centre + scale * final_mean, weights


def describe_sklearn(model):
    """The comment line for a model's coefficient file: program, versions, method."""
    import sklearn

    scaler, final = _split(model)
    name = type(final).__name__
    if name == "FactorAnalysis":
        method = "FactorAnalysis posterior mean of the factors, rotation = %s" % final.rotation
    else:
        method = "%s, %s" % (name, "whitened (unit variance)" if final.whiten else "not whitened")
    if scaler is not None:
        method = "StandardScaler (n standard deviations) then " + method
    text = "korvex_fsc %s (scikit-learn %s, numpy %s): %s; as model.transform(X) scores: %s" % (
        __version__, sklearn.__version__, np.__version__, method, repr(model))
    return re.sub(r"\s+", " ", text)


def write_sklearn(path, model):
    """Writes the coefficient file of a fitted model: from_sklearn's parts,
    with describe_sklearn's comment and the model's feature names."""
    std, mean, weights = from_sklearn(model)
    names = getattr(model, "feature_names_in_", None)
    prefix = "F" if type(_split(model)[1]).__name__ == "FactorAnalysis" else "PC"
    factors = ["%s%d" % (prefix, j + 1) for j in range(weights.shape[1])]
    write_fsc(path, std, mean, weights, comment=describe_sklearn(model),
              variables=None if names is None else list(names), factors=factors)


def _split(model):
    """(scaler or None, final estimator) of a model or pipeline."""
    from sklearn.pipeline import Pipeline
    from sklearn.preprocessing import StandardScaler

    if isinstance(model, Pipeline):
        steps = [s for _, s in model.steps if s is not None and s != "passthrough"]
    else:
        steps = [model]
    if not steps:
        raise TypeError("from_sklearn: the pipeline has no steps")
    *before, final = steps
    if len(before) > 1 or (before and not isinstance(before[0], StandardScaler)):
        raise TypeError("from_sklearn: a pipeline must be a StandardScaler followed by PCA, "
                        "IncrementalPCA or FactorAnalysis; got "
                        + ", ".join(type(s).__name__ for s in steps))
    return (before[0] if before else None), final


def _linear_map(final):
    """(mean, weights) with transform(z) = (z - mean) @ weights."""
    from sklearn.decomposition import PCA, FactorAnalysis, IncrementalPCA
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
    raise TypeError("from_sklearn: %s is not supported: its transform is no fixed linear map "
                    "korvex knows (PCA, IncrementalPCA, FactorAnalysis)" % type(final).__name__)
