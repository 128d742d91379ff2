"""veltrano.classify, kmeans, pca and class_particles: numpy in and out, the peers'
numbers (scikit-learn, Spectral Python), and the same numbers as velt on one cube."""

import json
import subprocess

import numpy as np
import pytest
import spectral
from sklearn.cluster import KMeans
from sklearn.decomposition import PCA
from sklearn.discriminant_analysis import QuadraticDiscriminantAnalysis
from sklearn.neighbors import NearestCentroid

import veltrano


@pytest.fixture(scope="module")
def data():
    """Three Gaussian classes on a positive baseline; training spectra and pixels."""
    rng = np.random.default_rng(3)
    centres = np.array([[10, 12, 14, 12], [12, 10, 9, 11], [11, 11, 13, 14]], float)
    labels = np.repeat([1, 2, 3], 30)
    train = centres[labels - 1] + rng.normal(0, 0.7, (90, 4))
    pixels = centres[rng.integers(0, 3, 200)] + rng.normal(0, 0.7, (200, 4))
    return train, labels, pixels


def test_spectral_angles_equal_spectral_python(data):
    train, labels, pixels = data
    classes, scores, names = veltrano.classify(pixels, train, method="sam", labels=labels)
    means = np.array([train[labels == k].mean(axis=0) for k in (1, 2, 3)])
    angles = spectral.spectral_angles(pixels[np.newaxis], means)[0]
    np.testing.assert_allclose(scores, 1 - angles / (np.pi / 2), atol=1e-9)
    np.testing.assert_array_equal(classes, np.argmin(angles, axis=1) + 1)
    assert names == ["class 1", "class 2", "class 3"]


def test_mindist_and_ml_equal_scikit_learn(data):
    train, labels, pixels = data
    classes, _, _ = veltrano.classify(pixels, train, method="mindist", labels=labels)
    np.testing.assert_array_equal(classes, NearestCentroid().fit(train, labels).predict(pixels))
    qda = QuadraticDiscriminantAnalysis(priors=np.full(3, 1 / 3)).fit(train, labels)
    classes, scores, _ = veltrano.classify(pixels, train, method="ml", labels=labels)
    np.testing.assert_allclose(scores, qda.predict_proba(pixels), atol=1e-9)
    np.testing.assert_array_equal(classes, qda.predict(pixels))


def test_images_keep_their_shape_and_threshold_leaves_class_zero(data):
    train, labels, pixels = data
    img = pixels[:120].reshape(10, 12, 4)
    classes, scores, _ = veltrano.classify(img, train, method="sam", labels=labels,
                                           threshold=1.1)
    assert classes.shape == (10, 12) and scores.shape == (10, 12, 3)
    assert (classes == 0).all()


def test_kmeans_from_given_centres_equals_scikit_learn(data):
    _, _, pixels = data
    start = pixels[[0, 1, 2]]
    classes, centres, scores = veltrano.kmeans(pixels, 3, init=start)
    km = KMeans(n_clusters=3, init=start, n_init=1, algorithm="lloyd", tol=0.0,
                max_iter=100).fit(pixels)
    np.testing.assert_array_equal(classes, km.labels_ + 1)
    np.testing.assert_allclose(centres, km.cluster_centers_, atol=1e-9)
    np.testing.assert_array_equal(np.argmax(scores, axis=1) + 1, classes)
    again, _, _ = veltrano.kmeans(pixels, 3, seed=9)
    np.testing.assert_array_equal(again, veltrano.kmeans(pixels, 3, seed=9)[0])


def test_pca_equals_scikit_learn_up_to_sign(data):
    _, _, pixels = data
    ours = veltrano.pca(pixels, 2)
    peer = PCA(n_components=2, svd_solver="full").fit(pixels)
    signs = np.sign(np.sum(ours["components"] * peer.components_, axis=1))
    np.testing.assert_allclose(ours["components"] * signs[:, None], peer.components_, atol=1e-9)
    np.testing.assert_allclose(ours["variance"], peer.explained_variance_, rtol=1e-9)
    np.testing.assert_allclose(ours["scores"] * signs, peer.transform(pixels), atol=1e-9)


@pytest.mark.parametrize("n", [0, 5, -1])
def test_pca_refuses_a_component_count_beyond_the_bands(data, n):
    _, _, pixels = data
    with pytest.raises(ValueError, match=r"1 \.\. 4"):
        veltrano.pca(pixels, n)


def test_collection_classes_train(data):
    train, labels, pixels = data
    wl = np.array([500.0, 510, 520, 530])
    coll = veltrano.SpectraCollection.from_array(train, wl, classes=labels,
                                                 class_names=["none", "a", "b", "c"])
    np.testing.assert_array_equal(coll.classes, labels)
    by_coll = veltrano.classify(pixels, coll, method="mindist", wavelengths=wl)
    by_labels = veltrano.classify(pixels, train, method="mindist", labels=labels)
    assert by_coll[2] == ["a", "b", "c"]
    np.testing.assert_array_equal(by_coll[0], by_labels[0])
    np.testing.assert_allclose(by_coll[1], by_labels[1], atol=1e-12)
    with pytest.raises(OSError, match="one class"):
        veltrano.classify(pixels, veltrano.SpectraCollection.from_array(train, wl), wavelengths=wl)


def test_same_numbers_as_velt(tmp_path, velt_program):
    rng = np.random.default_rng(5)
    img = np.where(np.arange(8)[None, :, None] < 4, [1.0, 2, 3, 4], [4.0, 3, 2, 1])
    img = (img * (1 + 0.1 * rng.random((6, 8, 4)))).astype(np.float32)
    spectral.envi.save_image(str(tmp_path / "cube.hdr"), img, interleave="bsq", ext=".img",
                             metadata={"wavelength": [500, 520, 540, 560]})
    out = subprocess.run([str(velt_program), "classify", str(tmp_path / "cube.hdr"),
                          "--kmeans", "2", "--seed", "4", "--json", "-o",
                          str(tmp_path / "k.img")], capture_output=True, text=True, check=True)
    assert json.loads(out.stdout)["converged"]
    classes, _, scores = veltrano.kmeans(veltrano.open_cube(tmp_path / "cube.hdr"), 2, seed=4)
    from osgeo import gdal
    written = gdal.Open(str(tmp_path / "k.img"))
    np.testing.assert_array_equal(written.GetRasterBand(1).ReadAsArray(), classes)
    assert written.GetRasterBand(1).GetCategoryNames() == ["Unclassified", "cluster 1",
                                                            "cluster 2"]
    planes = gdal.Open(str(tmp_path / "k_scores.img")).ReadAsArray()
    np.testing.assert_array_equal(np.moveaxis(planes, 0, 2), scores)
    grains = veltrano.class_particles(classes, scores)
    assert len(grains) == 2
