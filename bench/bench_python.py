"""The Python module beside the C++ it calls: element detection per spectrum and the
particle analysis of a 4096 x 4096 band (CPU time of the calling thread, as the C++ peer
bench_python_peer measures), and veltrano.dask.detect_many and map_cube (element maps) on
one and on two local worker processes (wall-clock time). Run by bench.sh through build-bench/bench/bench_python.
"""

import os
import pathlib
import subprocess
import sys
import time

import numpy as np

import veltrano

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("VELT_BUILD_DIR", SOURCE / "build-bench"))
PEER = BUILD / "bench" / "bench_python_peer"
SPECTRUM = SOURCE / "tests" / "data" / "emission" / "bhvo2" / "chemcam_bhvo2_loc1_spectrum.csv"
SIZE = 4096
REPEATS = 3


def peer(*args):
    """First number printed by the C++ peer."""
    out = subprocess.run([str(PEER), *map(str, args)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[0])


def image(size):
    """The peer's benchmark image: a hash of the position, multiples of 1/1024."""
    x = np.arange(size, dtype=np.uint64)[None, :]
    y = np.arange(size, dtype=np.uint64)[:, None]
    h = (((x * np.uint64(73856093)) ^ (y * np.uint64(19349663))) * np.uint64(2654435761)) \
        & np.uint64(0xFFFFFFFF)
    return ((h >> np.uint64(16)) & np.uint64(1023)).astype(np.float64) / 1024.0


def bench_detect(db, spec_repeats=50):
    data = np.loadtxt(SPECTRUM, delimiter=",", skiprows=1)
    wl, spec = data[:, 0].copy(), data[:, 1].copy()
    db.detect(spec, wl, vacuum=True)
    t0 = time.thread_time()
    for _ in range(spec_repeats):
        db.detect(spec, wl, vacuum=True)
    ours = (time.thread_time() - t0) / spec_repeats
    cpp = peer("detect", SPECTRUM, db.path, spec_repeats)
    print(f"detect, {len(wl)}-layer spectrum, 3 ranges   python {ours * 1e3:8.3f} ms"
          f"   C++ {cpp * 1e3:8.3f} ms   ratio {ours / cpp:5.2f}")


def bench_particles():
    img = image(SIZE)
    lo, hi = (512.0 - 0.5) / 1024.0, 2.0
    best, n = 1e30, 0
    for _ in range(REPEATS):
        t0 = time.thread_time()
        parts = veltrano.analyse_particles(img, lo, hi)
        best = min(best, time.thread_time() - t0)
        n = len(parts)
        del parts  # freed outside the timing, as the peer frees its list
    cpp = peer("particles", SIZE, REPEATS)
    print(f"analyse_particles {SIZE} x {SIZE}, {n} particles   python {best * 1e3:8.1f} ms"
          f"   C++ {cpp * 1e3:8.1f} ms   ratio {best / cpp:5.2f}")


def bench_dask(db, n=2400, chunk=150):
    """Spectra made on the workers (the measured one, scaled per row), so that the time is
    the detection's and not the transfer of the input."""
    import dask.array as da
    import distributed
    import veltrano.dask as vd
    data = np.loadtxt(SPECTRUM, delimiter=",", skiprows=1)
    wl, base = data[:, 0], da.from_array(data[:, 1], chunks=-1)
    scale = da.random.RandomState(1).uniform(0.5, 1.5, size=(n, 1), chunks=(chunk, 1))
    spectra = scale * base[None, :]
    times = {}
    for workers in (1, 2):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None) as cluster, \
                distributed.Client(cluster):
            # Every worker opens the database and prepares the axis before the timing.
            vd.detect_many(spectra[:chunk * workers], wl, db=db).compute()
            best = 1e30
            for _ in range(2):
                t0 = time.perf_counter()
                vd.detect_many(spectra, wl, db=db).compute()
                best = min(best, time.perf_counter() - t0)
            times[workers] = best
    print(f"detect_many, {n} spectra in chunks of {chunk}   1 worker {times[1]:6.2f} s"
          f"   2 workers {times[2]:6.2f} s   speed-up {times[1] / times[2]:4.2f}"
          f" (wall-clock, {os.cpu_count()} processors)")


def write_libs_cube(path, rows, cols):
    """An ENVI float32 BIP cube of rows x cols pixels, each the measured spectrum scaled."""
    data = np.loadtxt(SPECTRUM, delimiter=",", skiprows=1)
    wl, base = data[:, 0], data[:, 1].astype(np.float32)
    scale = np.random.RandomState(2).uniform(0.5, 1.5, size=(rows, cols, 1)).astype(np.float32)
    (scale * base[None, None, :]).astype("<f4").tofile(str(path) + ".raw")
    with open(str(path) + ".hdr", "w") as h:
        h.write(f"ENVI\nsamples = {cols}\nlines = {rows}\nbands = {len(wl)}\nheader offset = 0\n"
                "file type = ENVI Standard\ndata type = 4\ninterleave = bip\nbyte order = 0\n"
                "wavelength units = Nanometers\nwavelength = {\n"
                + ",\n".join(", ".join(repr(float(w)) for w in wl[i:i + 8])
                              for i in range(0, len(wl), 8)) + "}\n")
    return str(path) + ".hdr"


def bench_map_cube(db, rows=96, cols=64, chunk=8):
    """veltrano.dask.map_cube: element maps of a cube of the measured spectrum on one and on
    two local worker processes (wall-clock time), beside element_map on one thread here."""
    import tempfile
    import distributed
    import veltrano.dask as vd
    with tempfile.TemporaryDirectory() as tmp:
        hdr = write_libs_cube(pathlib.Path(tmp) / "libs", rows, cols)
        t0 = time.perf_counter()
        elements = "Fe,Ca,Mg,Si,Al,Ti,Na,K,Mn,Cr"
        serial = veltrano.element_map(hdr, elements, db=db.path, vacuum=True, threads=1)
        alone = time.perf_counter() - t0
        times = {}
        for workers in (1, 2):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                          processes=True, host="127.0.0.1",
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster):
                vd.map_cube(hdr, elements=elements, rows_per_chunk=chunk, db=db.path,
                            vacuum=True)[:chunk * workers].compute()  # workers warmed up
                best = 1e30
                for _ in range(2):
                    t0 = time.perf_counter()
                    maps = vd.map_cube(hdr, elements=elements, rows_per_chunk=chunk, db=db.path,
                                       vacuum=True).compute()
                    best = min(best, time.perf_counter() - t0)
                times[workers] = best
                assert np.array_equal(maps, serial, equal_nan=True)
    print(f"map_cube element maps, {rows} x {cols} pixels in chunks of {chunk} rows"
          f"   1 worker {times[1]:6.2f} s   2 workers {times[2]:6.2f} s"
          f"   speed-up {times[1] / times[2]:4.2f} (target 1.6)   element_map here, 1 thread"
          f" {alone:6.2f} s (wall-clock, {os.cpu_count()} processors)")


def main():
    db = veltrano.EmissionDB(BUILD / "data" / "veltdb_libs_orig.bin")
    print("veltrano from Python beside the C++ it calls (CPU time of the calling thread)")
    bench_detect(db)
    if "nodask" not in sys.argv[1:]:
        bench_dask(db)
        bench_map_cube(db)
    bench_particles()


if __name__ == "__main__":
    main()
