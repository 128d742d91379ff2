"""veltrano.dask on a local cluster of two worker processes: results equal the serial
ones exactly, also when a worker process is killed in the middle of a run."""

import os
import signal
import time

import numpy as np
import dask.array as da
import distributed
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


def _detection_states(dask_scheduler):
    """States of the detection tasks (by name) and the worker of each that is processing."""
    states, busy = {}, []
    for ts in dask_scheduler.tasks.values():
        name = ts.key[0] if isinstance(ts.key, tuple) else ts.key
        if "_detect_block" not in str(name):
            continue
        states[ts.state] = states.get(ts.state, 0) + 1
        if ts.state == "processing" and ts.processing_on is not None:
            busy.append(ts.processing_on.address)
    return states, busy


def _worker_in_the_middle(client, future, done_at_least):
    """A worker processing a detection task once done_at_least of them are done, the run
    not finished; None when the run ended first."""
    while not future.done():
        states, busy = client.run_on_scheduler(_detection_states)
        if states.get("memory", 0) >= done_at_least and busy:
            return busy[0]
        time.sleep(0.005)
    return None


def test_detect_many_is_complete_when_a_worker_process_is_killed(bhvo2_dir):
    """One of two worker processes is killed (SIGKILL) while it detects, with part of the
    spectra done: its tasks run again elsewhere and the result is complete and equal to
    the serial detection."""
    wl, rows = bhvo2_rows(bhvo2_dir, 32)
    db = veltrano.EmissionDB()
    serial = np.stack([db.detect(r, wl).scores for r in rows])
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    try:
        pids = client.run(os.getpid)  # worker address -> its process
        lazy = vd.detect_many(da.from_array(rows, chunks=(1, rows.shape[1])), wl, db=db)
        future = client.compute(lazy)
        victim = _worker_in_the_middle(client, future, done_at_least=4)
        assert victim is not None, "the run ended before a worker could be killed"
        os.kill(pids[victim], signal.SIGKILL)
        states, _ = client.run_on_scheduler(_detection_states)
        left_when_killed = len(rows) - states.get("memory", 0)
        got = future.result(timeout=600)
        assert left_when_killed > 0, "every spectrum was done when the worker died"
        with pytest.raises(ProcessLookupError):
            os.kill(pids[victim], 0)  # the killed process is gone
        assert got.shape == serial.shape == (32, 3, 103)
        np.testing.assert_array_equal(got, serial)
        # The nanny has started a worker in the killed one's place.
        client.wait_for_workers(2, timeout=120)
        assert pids[victim] not in client.run(os.getpid).values()
        print(f"worker {victim} killed with {left_when_killed} of {len(rows)} spectra left; "
              "the result equals the serial detection")
    finally:
        client.close()
        cluster.close()
