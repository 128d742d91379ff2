"""Peers of the classifiers: scikit-learn and Spectral Python on the same spectra.

Usage: classify_peers.py METHOD DIR. DIR holds little-endian arrays written by the test:
train.f64 (n x b), labels.i32 (n, classes 1 .. K), pixels.f64 (m x b), shape.i32 (n, m, b, K
or components), and for k-means start.f64 (K x b). The peer writes its results into DIR as
float64 arrays: scores.f64 (m x K), classes.f64 (m), centres.f64, components.f64,
variance.f64, projected.f64.
"""
import sys

import numpy as np


def load(d):
    n, m, b, k = np.fromfile(f"{d}/shape.i32", dtype="<i4")
    train = np.fromfile(f"{d}/train.f64", dtype="<f8").reshape(n, b)
    labels = np.fromfile(f"{d}/labels.i32", dtype="<i4")
    pixels = np.fromfile(f"{d}/pixels.f64", dtype="<f8").reshape(m, b)
    return train, labels, pixels, int(k)


def save(d, name, a):
    np.asarray(a, dtype="<f8").tofile(f"{d}/{name}.f64")


def class_means(train, labels, k):
    return np.array([train[labels == c].mean(axis=0) for c in range(1, k + 1)])


def sam(d, train, labels, pixels, k):
    import spectral

    means = class_means(train, labels, k)
    angles = spectral.spectral_angles(pixels[np.newaxis, :, :], means)[0]
    save(d, "scores", np.clip(1.0 - angles / (np.pi / 2), 0.0, None))
    save(d, "classes", np.argmax(-angles, axis=1) + 1)


def mindist(d, train, labels, pixels, k):
    from sklearn.neighbors import NearestCentroid

    save(d, "classes", NearestCentroid().fit(train, labels).predict(pixels))


def mahalanobis(d, train, labels, pixels, k):
    means = class_means(train, labels, k)
    resid = train - means[labels - 1]
    pooled = resid.T @ resid / (len(train) - k)
    inv = np.linalg.inv(pooled)
    diff = pixels[:, np.newaxis, :] - means[np.newaxis, :, :]
    d2 = np.einsum("mkb,bc,mkc->mk", diff, inv, diff)
    save(d, "scores", np.exp(-d2 / 2))


def ml(d, train, labels, pixels, k):
    from sklearn.discriminant_analysis import QuadraticDiscriminantAnalysis

    qda = QuadraticDiscriminantAnalysis(priors=np.full(k, 1.0 / k)).fit(train, labels)
    save(d, "scores", qda.predict_proba(pixels))
    save(d, "classes", qda.predict(pixels))


def kmeans(d, train, labels, pixels, k):
    from sklearn.cluster import KMeans

    start = np.fromfile(f"{d}/start.f64", dtype="<f8").reshape(k, pixels.shape[1])
    km = KMeans(n_clusters=k, init=start, n_init=1, algorithm="lloyd", tol=0.0,
                max_iter=100).fit(pixels)
    save(d, "classes", km.labels_ + 1)
    save(d, "centres", km.cluster_centers_)


def pca(d, train, labels, pixels, k):
    from sklearn.decomposition import PCA

    p = PCA(n_components=k, svd_solver="full").fit(pixels)
    save(d, "components", p.components_)
    save(d, "variance", p.explained_variance_)
    save(d, "projected", p.transform(pixels))


if __name__ == "__main__":
    method, directory = sys.argv[1], sys.argv[2]
    globals()[method](directory, *load(directory))
