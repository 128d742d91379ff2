"""Scale-out of veltrano on Dask: element detection of many spectra, maps of a cube in chunks
of rows, and per-file work.

Workers must be able to import veltrano (PYTHONPATH in their environment). Results equal
the serial ones exactly: every spectrum is detected by the same library function (a block
of spectra by EmissionDB.detect_many on one thread of its worker).
"""

import os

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
    """Scores of the rows of one block, (rows, ranges, 103), on one thread of the worker."""
    return _database(path).detect_many(block, wavelengths, threads=1, **params)


def detect_many(spectra, wavelengths, db=None, **params):
    """Element scores of every spectrum of an (n, layers) array chunked by rows.

    Each chunk is one task: EmissionDB.detect_many of its rows on the worker.

    Parameters
    ----------
    spectra : dask.array.Array or array_like
        (n, layers) spectra; chunks along the layers are joined.
    wavelengths : array_like
        One value per layer.
    db : EmissionDB, str or os.PathLike, optional
        The database or its path (None: the default database).
    **params
        The keyword arguments of EmissionDB.detect (half_width, tolerance, min_height,
        sig, vacuum).

    Returns
    -------
    dask.array.Array
        Lazy float64 (n, ranges, 103) with ``scores[i, r, z - 1]`` equal to
        ``EmissionDB.detect(spectra[i], wavelengths).scores[r, z - 1]``.

    Raises
    ------
    TypeError
        When spectra hold no real numbers.
    ValueError
        For shapes that do not fit or parameters the detection refuses.
    """
    if db is None:
        db = veltrano.EmissionDB()
    path = db.path if isinstance(db, veltrano.EmissionDB) else os.fspath(db)
    wl = np.ascontiguousarray(wavelengths, dtype=np.float64)
    spectra = da.asarray(spectra)
    if spectra.ndim != 2 or spectra.shape[1] != wl.shape[0]:
        raise ValueError("spectra must be (n, layers) with one wavelength per layer")
    if spectra.dtype.kind not in "fiu":
        raise TypeError(f"spectra must hold real numbers, not dtype {spectra.dtype}")
    # The range count fixes the result's shape; one local detection tells it (and refuses
    # bad parameters before any task runs).
    probe = _database(path).detect(np.zeros(wl.shape[0]), wl, **params)
    n_ranges = len(probe.ranges)
    spectra = spectra.rechunk({1: -1})
    return spectra.map_blocks(_detect_block, wl, path, params, dtype=np.float64,
                              chunks=(spectra.chunks[0], (n_ranges,),
                                      (len(veltrano.ELEMENT_SYMBOLS),)),
                              new_axis=2)


def map_files(function, paths, client=None):
    """function(path) of every path, computed on Dask.

    Parameters
    ----------
    function : callable
        Called with each path as a str.
    paths : iterable of str or os.PathLike
        The files.
    client : distributed.Client, optional
        The client to compute on; None uses the current client or scheduler.

    Returns
    -------
    list
        The results in the order of paths.
    """
    tasks = [dask.delayed(function, pure=False)(os.fspath(p)) for p in paths]
    if client is not None:
        return client.gather(client.compute(tasks))
    return list(dask.compute(*tasks))


def _map_rows(path, descriptors, elements, options, start, stop):
    """The maps of rows start .. stop-1 of the cube at path, [rows, x, band]."""
    if elements is not None:
        return veltrano.element_map(path, elements, rows=(start, stop), threads=1, **options)
    return veltrano.descriptor_map(path, descriptors, rows=(start, stop), threads=1, **options)


def map_cube(path, descriptors=None, elements=None, rows_per_chunk=64, **options):
    """Descriptor maps or element maps of a cube, computed in chunks of rows.

    Each chunk is a task that opens the cube itself, so every worker must reach path.

    Parameters
    ----------
    path : str or os.PathLike
        The raster cube.
    descriptors : str, os.PathLike or sequence of str, optional
        As for veltrano.descriptor_map; give either descriptors or elements.
    elements : str or sequence, optional
        As for veltrano.element_map.
    rows_per_chunk : int, default 64
        Rows of one task.
    **options
        Further keyword arguments of veltrano.descriptor_map (template) or
        veltrano.element_map (db, vacuum).

    Returns
    -------
    dask.array.Array
        Lazy float64 [y, x, band] equal to the serial map.

    Raises
    ------
    ValueError
        For both or neither of descriptors and elements, rows_per_chunk below 1, or what
        the serial map refuses (checked on the first row before any task runs).
    OSError
        When the cube cannot be read.
    """
    if (descriptors is None) == (elements is None):
        raise ValueError("give either descriptors or elements")
    if rows_per_chunk < 1:
        raise ValueError("rows_per_chunk must be at least 1")
    path = os.fspath(path)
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

