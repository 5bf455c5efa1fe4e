#!/usr/bin/python3
"""Regenerates the wine example from the data shipped in Debian's python3-sklearn.

Writes, beside this script:
  wine.dat          the 178 observations of the 13 variables, as in the CSV
  wine.fsc          the coefficient file: [STD], [MEAN] and [FSC_SORTED]
  wine.scores.ref   the 13 component scores of every observation, as numpy
                    and scikit-learn compute them (the test fixture)

The coefficients are those of a principal component analysis of the
correlation matrix: the eigenvectors sorted by decreasing eigenvalue, each
scaled by 1/sqrt(eigenvalue) so that every component score has unit variance,
the sign of each chosen so that its largest-magnitude coefficient is positive.
The standard deviations are sample standard deviations (n - 1). The result is
computed twice, with numpy.linalg.eigh on numpy.corrcoef and with
scikit-learn's StandardScaler and PCA(whiten=True), and the two must agree.

Run it with Debian's interpreter: /usr/bin/python3 examples/make_coefficients.py
(apt-get install python3-numpy python3-sklearn). The output is deterministic.
"""

import csv
import os
import sys

import numpy as np
import sklearn
from sklearn.decomposition import PCA
from sklearn.preprocessing import StandardScaler

CSV = os.path.join(os.path.dirname(sklearn.__file__), "datasets", "data", "wine_data.csv")
HERE = os.path.dirname(os.path.abspath(__file__))

COLUMNS = [
    "alcohol", "malic_acid", "ash", "alcalinity_of_ash", "magnesium",
    "total_phenols", "flavanoids", "nonflavanoid_phenols", "proanthocyanins",
    "color_intensity", "hue", "od280/od315_of_diluted_wines", "proline",
]


def read_csv(path):
    """The value texts of the 13 variables, row by row (the class column dropped)."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    n, p = int(rows[0][0]), int(rows[0][1])
    texts = [r[:p] for r in rows[1:]]
    assert len(texts) == n and p == len(COLUMNS), (n, p, len(texts))
    return texts


def fix_signs(vectors):
    """Each column multiplied by -1 where needed so its largest-magnitude entry is positive."""
    idx = np.argmax(np.abs(vectors), axis=0)
    signs = np.sign(vectors[idx, np.arange(vectors.shape[1])])
    return vectors * signs


def coefficients_numpy(x):
    """std (n - 1), mean and the sorted unit-variance score coefficients, from eigh."""
    mean = x.mean(axis=0)
    std = x.std(axis=0, ddof=1)
    corr = np.corrcoef(x, rowvar=False)
    values, vectors = np.linalg.eigh(corr)
    order = np.argsort(values)[::-1]
    values, vectors = values[order], fix_signs(vectors[:, order])
    return std, mean, vectors / np.sqrt(values), values


def scores_sklearn(x):
    """Component scores from StandardScaler and whitened PCA, with the signs fixed.

    StandardScaler divides by the population deviation (n), PCA whitens by the
    sample variance (n - 1) of those values; the two factors cancel, so the
    whitened scores equal the standardized data (n - 1) times the coefficients.
    """
    z = StandardScaler().fit_transform(x)
    pca = PCA(n_components=x.shape[1], whiten=True, svd_solver="full").fit(z)
    idx = np.argmax(np.abs(pca.components_), axis=1)
    signs = np.sign(pca.components_[np.arange(x.shape[1]), idx])
    return pca.transform(z) * signs, pca.explained_variance_ * (len(x) - 1) / len(x)


def row(values):
    return " ".join("%.17g" % v for v in values) + "\n"


def main():
    texts = read_csv(CSV)
    x = np.array(texts, dtype=float)
    std, mean, fsc, eigenvalues = coefficients_numpy(x)

    scores = ((x - mean) / std) @ fsc
    sk_scores, sk_eigenvalues = scores_sklearn(x)
    scale = np.abs(scores).max()
    if not (np.allclose(eigenvalues, sk_eigenvalues, rtol=1e-12, atol=0)
            and np.abs(scores - sk_scores).max() <= 1e-11 * scale):
        sys.exit("numpy and scikit-learn disagree")
    # Unit variance and uncorrelated: the correlation matrix of the scores is I.
    assert np.allclose(np.cov(scores, rowvar=False), np.eye(x.shape[1]), atol=1e-12)

    with open(os.path.join(HERE, "wine.dat"), "w") as f:
        f.write("# " + " ".join(COLUMNS) + "\n")
        for r in texts:
            f.write(" ".join(r) + "\n")

    with open(os.path.join(HERE, "wine.fsc"), "w") as f:
        f.write("[STD]\n" + row(std))
        f.write("[MEAN]\n" + row(mean))
        f.write("# principal components of the correlation matrix, eigenvalues:\n")
        f.write("# " + " ".join("%.6g" % v for v in eigenvalues) + "\n")
        f.write("[FSC_SORTED]\n")
        for r in fsc:
            f.write(row(r))

    with open(os.path.join(HERE, "wine.scores.ref"), "w") as f:
        f.write("# scores of wine.dat with wine.fsc, all 13 components (numpy %s, "
                "scikit-learn %s)\n" % (np.__version__, sklearn.__version__))
        for r in scores:
            f.write(row(r))


if __name__ == "__main__":
    main()
