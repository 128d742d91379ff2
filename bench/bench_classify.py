"""Peer of bench_classify: numpy + Spectral Python spectral-angle classification of a
memory-mapped float32 BIP cube (spectral_angles and argmin of the angle, 64 lines at a
time), or one Lloyd round of scikit-learn's KMeans from given centres. Prints
"peer sam|kmeans <version> <best seconds>".

    bench_classify.py sam CUBE.raw LINES BANDS SAMPLES MEANS.f64
    bench_classify.py kmeans X.f64 BANDS CENTRES.f64
"""
import sys, time
import numpy as np
import spectral
from sklearn.cluster import KMeans
import sklearn
mode = sys.argv[1]
if mode == "sam":
    path, lines, bands, w = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    means = np.fromfile(sys.argv[6], dtype="<f8").reshape(-1, bands)
    best = 1e30
    for rep in range(2):
        t0 = time.perf_counter()
        mm = np.memmap(path, dtype="<f4", mode="r", shape=(lines, w, bands))
        out = np.empty((lines, w), dtype=np.int32)
        for y in range(0, lines, 64):
            a = spectral.spectral_angles(np.asarray(mm[y:y + 64], dtype=np.float64), means)
            out[y:y + 64] = np.argmin(a, axis=2) + 1
        best = min(best, time.perf_counter() - t0)
    print("peer sam %s %f" % (spectral.__version__, best))
else:
    x = np.fromfile(sys.argv[2], dtype="<f8").reshape(-1, int(sys.argv[3]))
    c = np.fromfile(sys.argv[4], dtype="<f8").reshape(-1, int(sys.argv[3]))
    best = 1e30
    for rep in range(3):
        t0 = time.perf_counter()
        KMeans(n_clusters=len(c), init=c, n_init=1, max_iter=1, algorithm="lloyd").fit(x)
        best = min(best, time.perf_counter() - t0)
    print("peer kmeans %s %f" % (sklearn.__version__, best))
