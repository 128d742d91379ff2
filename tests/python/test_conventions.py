"""The module behaves as numpy users expect: paths as os.PathLike, cubes as arrays and
context managers, collections as sequences of spectra."""

import numpy as np
import pytest

import veltrano
from test_cube import sample_cube, write_envi


@pytest.fixture
def cube_file(tmp_path):
    cube = sample_cube((6, 5, 4), "float32")
    path = tmp_path / "cube.img"
    write_envi(path, cube, "bil", "float32", wavelengths=[500, 510, 520, 530])
    return path, cube.astype(np.float32)


def test_cube_reads_as_a_numpy_array(cube_file):
    path, expected = cube_file
    with veltrano.open_cube(path) as c:  # a pathlib.Path, no str()
        np.testing.assert_array_equal(np.asarray(c), expected)
        assert np.asarray(c).dtype == np.float32  # the file's dtype
        assert np.asarray(c, dtype=np.float64).dtype == np.float64
        assert len(c) == 6
        cases = [np.s_[..., 2], np.s_[..., -1], np.s_[-1], np.s_[1, ...], np.s_[2:4, ..., 1:3],
                 np.s_[-2, -3, -4], np.s_[...]]
        for key in cases:
            got = c[key]
            np.testing.assert_array_equal(got, expected[key], err_msg=str(key))
            assert got.dtype == np.float32 and np.asarray(got).flags.c_contiguous, key
        np.testing.assert_array_equal(c.band(-1), expected[:, :, 3])
        with pytest.raises(IndexError):
            c[..., 1, ...]
        with pytest.raises(IndexError):
            c[0, 0, 0, 0]
    with pytest.raises(ValueError, match="closed"):
        c.band(0)
    c.close()  # closing twice is harmless


def test_collection_is_a_sequence_of_spectra(tmp_path):
    spectra = np.arange(12.0).reshape(3, 4)
    coll = veltrano.SpectraCollection.from_array(spectra, [1.0, 2.0, 3.0, 4.0])
    np.testing.assert_array_equal(coll[1], spectra[1])
    np.testing.assert_array_equal(coll[-1], spectra[2])
    np.testing.assert_array_equal(np.array(list(coll)), spectra)
    with pytest.raises(IndexError):
        coll[3]
    path = tmp_path / "c.scl"
    coll.save(path)
    np.testing.assert_array_equal(veltrano.SpectraCollection.load(path).spectra, spectra)
