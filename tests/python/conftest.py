"""Shared fixtures of the Python tests: paths of the build, the test data and the
command-line program, and a local Dask cluster of two worker processes."""

import os
import pathlib

import distributed
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("VELT_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("VELT_BUILD_DIR", SOURCE_DIR / "build"))
DATA_DIR = SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def bhvo2_dir():
    """Directory of the measured BHVO-2 spectra."""
    return DATA_DIR / "emission" / "bhvo2"


@pytest.fixture(scope="session")
def velt_program():
    """Path of the command-line program of the build."""
    path = BUILD_DIR / "cli" / "velt"
    assert path.is_file(), f"the command-line program is missing: {path}"
    return path


@pytest.fixture(scope="session")
def dask_client():
    """A client of a local cluster with two single-threaded worker processes."""
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()
