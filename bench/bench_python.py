"""The Python module beside the C++ it calls: element detection per spectrum and the
particle analysis of a 4096 x 4096 band (CPU time of the calling thread, as the C++ peer
bench_python_peer measures), EmissionDB.detect_many beside a loop of detect,
veltrano.dask.detect_many and map_cube (element maps) on one and on two local worker
processes (wall-clock time); band and window reads of BSQ, BIL and BIP cubes beside
numpy.memmap and a copy of the same values (same dtype, C order), with the floor (a plain
read of the band's bytes). Run by bench.sh through build-bench/bench/bench_python
(arguments: "nodask", "cubes" for the cube reads alone).
"""

import os
import pathlib
import subprocess
import sys
import tempfile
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


def bench_detect_many(db, n=400):
    """EmissionDB.detect_many on one thread and on every core beside the Python loop of
    detect over the same rows (wall-clock; the loop is the floor detect_many must not
    fall below on one thread, and the results are equal)."""
    data = np.loadtxt(SPECTRUM, delimiter=",", skiprows=1)
    wl, base = data[:, 0].copy(), data[:, 1]
    rows = base[None, :] * np.random.default_rng(1).uniform(0.5, 1.5, size=(n, 1))
    db.detect(rows[0], wl, vacuum=True)

    def timed(f):
        best, out = 1e30, None
        for _ in range(REPEATS):
            t0 = time.perf_counter()
            out = f()
            best = min(best, time.perf_counter() - t0)
        return best, out

    loop, serial = timed(lambda: np.stack([db.detect(r, wl, vacuum=True).scores for r in rows]))
    one, by_one = timed(lambda: db.detect_many(rows, wl, vacuum=True, threads=1))
    every, by_all = timed(lambda: db.detect_many(rows, wl, vacuum=True))
    same = np.array_equal(serial, by_one) and np.array_equal(serial, by_all)
    print(f"detect_many, {n} spectra   loop of detect {n / loop:8.1f} /s"
          f"   1 thread {n / one:8.1f} /s   all threads {n / every:8.1f} /s"
          f"   speed-up {loop / every:5.2f} ({os.cpu_count()} processors)"
          f"   {'equal' if same else 'DIFFERENT'} scores")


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


CUBE = (1024, 1024, 128)  # rows, columns, bands: float32, 512 MiB a cube


def write_cube(path, interleave):
    """A float32 cube in the interleave (value of row y, column x, band b: x + 0.5 y - b) and
    its header; the numpy.memmap of it in the file's own axis order, and the axes of that
    order as [y, x, band] axes."""
    rows, cols, bands = CUBE
    axes = {"bsq": (2, 0, 1), "bil": (0, 2, 1), "bip": (0, 1, 2)}[interleave]
    y = np.arange(rows, dtype=np.float32)[:, None, None]
    x = np.arange(cols, dtype=np.float32)[None, :, None]
    b = np.arange(bands, dtype=np.float32)[None, None, :]
    np.ascontiguousarray((x + 0.5 * y - b).transpose(axes)).tofile(path)
    with open(str(path) + ".hdr", "w") as f:
        f.write(f"ENVI\nsamples = {cols}\nlines = {rows}\nbands = {bands}\nheader offset = 0\n"
                f"file type = ENVI Standard\ndata type = 4\ninterleave = {interleave}\n"
                "byte order = 0\n")
    shape = tuple(CUBE[a] for a in axes)
    return np.memmap(path, dtype="<f4", mode="r", shape=shape), axes


def memmap_copy(mm, axes, key):
    """The peer of cube[key]: the numpy.memmap indexed in the file's axis order, its axes
    put as [y, x, band] and copied to a C-ordered array."""
    index = tuple(key[a] for a in axes)
    kept = [a for a in axes if isinstance(key[a], slice)]
    perm = [kept.index(a) for a in sorted(kept)]
    return lambda: np.array(mm[index].transpose(perm), order="C")


def best_of(f, repeats=15):
    best = 1e30
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def floor_read(path, ranges):
    """A plain read (os.preadv into one buffer) of byte ranges: (offset, length) pairs."""
    total = sum(n for _, n in ranges)
    buf = bytearray(total)
    view = memoryview(buf)
    fd = os.open(path, os.O_RDONLY)
    try:
        def read():
            at = 0
            for off, n in ranges:
                os.preadv(fd, [view[at:at + n]], off)
                at += n
        return best_of(read)
    finally:
        os.close(fd)


def band_ranges(interleave, band):
    """The byte ranges of one band of a CUBE file (for BIP the lines that hold it)."""
    rows, cols, bands = CUBE
    if interleave == "bsq":
        return [(band * rows * cols * 4, rows * cols * 4)]
    if interleave == "bil":
        return [((y * bands + band) * cols * 4, cols * 4) for y in range(rows)]
    return [(0, rows * cols * bands * 4)]


def bench_cubes():
    """cube.band(i) and cube[y0:y1, x0:x1, b] (and a slice of bands) beside numpy.memmap and
    a copy to a C-ordered array of the same dtype; both read a page-cached file."""
    rows, cols, bands = CUBE
    b, b0, b1 = bands // 2, bands // 4, bands // 4 + 16
    y0, y1, x0, x1 = 256, 768, 128, 640
    print(f"cube reads, {rows} x {cols} x {bands} float32 (wall-clock, best of 15)")
    with tempfile.TemporaryDirectory() as tmp:
        for il in ("bsq", "bil", "bip"):
            path = pathlib.Path(tmp) / f"cube.{il}"
            mm, axes = write_cube(path, il)
            cube = veltrano.open_cube(path)
            cases = [
                (f"band {b}", lambda: cube.band(b), (slice(None), slice(None), b)),
                (f"[{y0}:{y1}, {x0}:{x1}, {b}]", lambda: cube[y0:y1, x0:x1, b],
                 (slice(y0, y1), slice(x0, x1), b)),
                (f"[{y0}:{y1}, {x0}:{x1}, {b0}:{b1}]", lambda: cube[y0:y1, x0:x1, b0:b1],
                 (slice(y0, y1), slice(x0, x1), slice(b0, b1))),
            ]
            floor = floor_read(str(path), band_ranges(il, b))
            for name, ours, key in cases:
                peer = memmap_copy(mm, axes, key)
                want = peer()
                got = ours()
                assert got.dtype == want.dtype and got.flags.c_contiguous
                np.testing.assert_array_equal(got, want)
                t_ours, t_peer = 1e30, 1e30
                for _ in range(3):  # alternated, so that both see the same load
                    t_ours = min(t_ours, best_of(ours, 5))
                    t_peer = min(t_peer, best_of(peer, 5))
                extra = f"   floor (read of the band's bytes) {floor * 1e3:7.3f} ms" \
                    if name.startswith("band") else ""
                print(f"{il} {name:24s} python {t_ours * 1e3:7.3f} ms   numpy.memmap + copy"
                      f" {t_peer * 1e3:7.3f} ms   ratio {t_ours / t_peer:5.2f}{extra}")
            cube.close()
            del mm
            path.unlink()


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
    bench_cubes()
    if "cubes" in sys.argv[1:]:
        return
    db = veltrano.EmissionDB(BUILD / "data" / "veltdb_libs_orig.bin")
    print("veltrano from Python beside the C++ it calls (CPU time of the calling thread)")
    bench_detect(db)
    bench_detect_many(db)
    if "nodask" not in sys.argv[1:]:
        bench_dask(db)
        bench_map_cube(db)
    bench_particles()


if __name__ == "__main__":
    main()
