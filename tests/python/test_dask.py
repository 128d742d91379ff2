"""veltrano.dask on a local cluster of two worker processes: results equal the serial
ones exactly."""

import numpy as np
import dask.array as da
import pytest

import veltrano
import veltrano.dask as vd


def bhvo2_rows(bhvo2_dir, n):
    """n spectra on the ChemCam axis: the measured one scaled and with added noise."""
    data = np.loadtxt(bhvo2_dir / "chemcam_bhvo2_loc1_spectrum.csv", delimiter=",", skiprows=1)
    wl, spec = data[:, 0], data[:, 1]
    rng = np.random.default_rng(5)
    rows = np.stack([spec * (0.5 + i / n) + rng.normal(0, spec.std() * 0.05, spec.shape)
                     for i in range(n)])
    return wl, rows


@pytest.mark.parametrize("chunk,params", [
    (3, {}),
    (5, {"vacuum": True, "half_width": 2, "tolerance": 1, "sig": 0.01}),
], ids=["defaults", "other parameters"])
def test_detect_many_equals_serial_detection(dask_client, bhvo2_dir, chunk, params):
    wl, rows = bhvo2_rows(bhvo2_dir, 8)
    db = veltrano.EmissionDB()
    lazy = vd.detect_many(da.from_array(rows, chunks=(chunk, rows.shape[1])), wl, db=db, **params)
    got = lazy.compute()
    serial = np.stack([db.detect(r, wl, **params).scores for r in rows])
    assert got.shape == serial.shape == (8, 3, 103)
    np.testing.assert_array_equal(got, serial)
    assert serial.max() > 0


def test_detect_many_joins_chunks_along_the_layers(dask_client, bhvo2_dir):
    wl, rows = bhvo2_rows(bhvo2_dir, 4)
    got = vd.detect_many(da.from_array(rows, chunks=(2, 1000)), wl).compute()
    serial = np.stack([veltrano.EmissionDB().detect(r, wl).scores for r in rows])
    np.testing.assert_array_equal(got, serial)


def test_detect_many_rejects_bad_input_before_any_work(bhvo2_dir):
    wl, rows = bhvo2_rows(bhvo2_dir, 2)
    with pytest.raises(ValueError):
        vd.detect_many(da.from_array(rows[:, :-1]), wl)
    with pytest.raises(TypeError):
        vd.detect_many(da.from_array(np.array([["a"] * len(wl)])), wl)


def particle_count(path):
    """Particles of the saved band: a function of a file, as map_files runs it."""
    img = np.load(path)
    return len(veltrano.analyse_particles(img, 0.5, 1.5))


def test_map_files_returns_results_in_order(dask_client, tmp_path):
    rng = np.random.default_rng(9)
    paths = []
    for i in range(6):
        p = tmp_path / f"band{i}.npy"
        np.save(p, (rng.random((40, 30)) < 0.1 * (i + 1)).astype(np.float64))
        paths.append(p)
    got = vd.map_files(particle_count, paths, client=dask_client)
    assert got == [particle_count(p) for p in paths]
    assert len(set(got)) > 1
