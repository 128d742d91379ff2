"""Scale-out of veltrano on Dask: element detection of many spectra, maps of a cube in chunks
of rows, and per-file work.

Workers must be able to import veltrano (PYTHONPATH in their environment). Results equal
the serial ones exactly: every spectrum is detected by the same library function.
"""

import numpy as np
import dask
import dask.array as da

import veltrano

__all__ = ["detect_many", "map_cube", "map_files"]

# One database per worker process and path, opened on first use.
_databases = {}


def _database(path):
    """The worker's database read from path (cached per process)."""
    db = _databases.get(path)
    if db is None:
        db = _databases[path] = veltrano.EmissionDB(path)
    return db


def _detect_block(block, wavelengths, path, params):
    """Scores of the rows of one block: (rows, ranges, 103)."""
    db = _database(path)
    out = [db.detect(row, wavelengths, **params).scores for row in block]
    if not out:
        n_ranges = len(db.detect(np.zeros(len(wavelengths)), wavelengths, **params).ranges)
        return np.zeros((0, n_ranges, len(veltrano.ELEMENT_SYMBOLS)))
    return np.stack(out)


def detect_many(spectra, wavelengths, db=None, **params):
    """Element scores of every spectrum of an (n, layers) array chunked by rows.

    spectra: a dask.array (or numpy array) of spectra; chunks along the layers are joined.
    wavelengths: one value per layer. db: an EmissionDB or a path (None: the default
    database). params: the keyword arguments of EmissionDB.detect.
    Returns a lazy dask.array of shape (n, ranges, 103) with scores[i, r, z - 1] as
    EmissionDB.detect(spectra[i], wavelengths).scores[r, z - 1].
    """
    if db is None:
        db = veltrano.EmissionDB()
    path = db.path if isinstance(db, veltrano.EmissionDB) else str(db)
    wl = np.ascontiguousarray(wavelengths, dtype=np.float64)
    spectra = da.asarray(spectra)
    if spectra.ndim != 2 or spectra.shape[1] != wl.shape[0]:
        raise ValueError("spectra must be (n, layers) with one wavelength per layer")
    if spectra.dtype.kind not in "fiu":
        raise TypeError(f"spectra must hold real numbers, not dtype {spectra.dtype}")
    # The range count fixes the result's shape; one local detection tells it.
    probe = _database(path).detect(np.zeros(wl.shape[0]), wl, **params)
    n_ranges = len(probe.ranges)
    spectra = spectra.rechunk({1: -1})
    return spectra.map_blocks(_detect_block, wl, path, params, dtype=np.float64,
                              chunks=(spectra.chunks[0], (n_ranges,),
                                      (len(veltrano.ELEMENT_SYMBOLS),)),
                              new_axis=2)


def map_files(function, paths, client=None):
    """function(path) of every path, computed on Dask (the current client or scheduler
    when client is None); returns the results in the order of paths."""
    tasks = [dask.delayed(function, pure=False)(str(p)) for p in paths]
    if client is not None:
        return client.gather(client.compute(tasks))
    return list(dask.compute(*tasks))


def _map_rows(path, descriptors, elements, options, start, stop):
    """The maps of rows start .. stop-1 of the cube at path, [rows, x, band]."""
    if elements is not None:
        return veltrano.element_map(path, elements, rows=(start, stop), threads=1, **options)
    return veltrano.descriptor_map(path, descriptors, rows=(start, stop), threads=1, **options)


def map_cube(path, descriptors=None, elements=None, rows_per_chunk=64, **options):
    """Descriptor maps (descriptors given) or element maps (elements given) of the cube at
    path, computed in chunks of rows_per_chunk rows, each chunk a task that opens the cube
    itself (every worker must reach path). options: further keyword arguments of
    veltrano.descriptor_map (template) or veltrano.element_map (db, vacuum).
    Returns a lazy dask.array [y, x, band] equal to the serial map.
    """
    if (descriptors is None) == (elements is None):
        raise ValueError("give either descriptors or elements")
    if rows_per_chunk < 1:
        raise ValueError("rows_per_chunk must be at least 1")
    path = str(path)
    cube = veltrano.open_cube(path)
    rows, cols = cube.shape[0], cube.shape[1]
    # The band count (and every refusal of the input) from one row mapped here.
    probe = _map_rows(path, descriptors, elements, options, 0, 1)
    chunks = []
    for start in range(0, rows, rows_per_chunk):
        stop = min(rows, start + rows_per_chunk)
        task = dask.delayed(_map_rows, pure=True)(path, descriptors, elements, options, start,
                                                  stop)
        chunks.append(da.from_delayed(task, shape=(stop - start, cols, probe.shape[2]),
                                      dtype=np.float64))
    return da.concatenate(chunks, axis=0)

