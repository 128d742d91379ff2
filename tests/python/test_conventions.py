"""The module behaves as numpy users expect: paths as os.PathLike, cubes as arrays and
context managers, collections as sequences of spectra."""

import pathlib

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


def summary_range(cube):
    """The two numbers of the summary's wavelength line."""
    [line] = [l for l in cube.summary.splitlines() if l.startswith("wavelengths: ")]
    lo, hi = line[len("wavelengths: "):].split()[0:3:2]
    return float(lo), float(hi)


def test_summary_names_the_wavelengths_the_cube_gives(tmp_path):
    header_wl = 400.0 + np.arange(6) * 3.3333333333
    write_envi(tmp_path / "h.img", sample_cube((2, 3, 6), "uint16"), "bsq", "uint16",
               wavelengths=header_wl)
    with veltrano.open_cube(tmp_path / "h.img") as c:
        assert summary_range(c) == (c.wavelengths.min(), c.wavelengths.max())
        np.testing.assert_array_equal(c.wavelengths, header_wl)
    # A metadata file beside the data calibrates the axis: summary and wavelengths follow it.
    md = veltrano.MetaData(3, 2, 6)
    md.wavelengths = 500.3 + np.arange(6) * 0.7071067811
    md.save(tmp_path / "h.velt")
    with veltrano.open_cube(tmp_path / "h.img") as c:
        assert "calibration: from" in c.summary
        np.testing.assert_array_equal(c.wavelengths,
                                      veltrano.MetaData.load(tmp_path / "h.velt").wavelengths)
        assert summary_range(c) == (c.wavelengths.min(), c.wavelengths.max())
        assert c.wavelengths.min() > 500


def test_every_object_with_an_axis_has_a_wavelengths_property(cube_file):
    path, _ = cube_file
    md = veltrano.MetaData(1, 1, 4)
    md.set_wavelengths([500.0, 510.0, 520.0, 530.0])
    coll = veltrano.SpectraCollection.from_array(np.ones((1, 4)), [500.0, 510.0, 520.0, 530.0])
    with veltrano.open_cube(path) as c:
        for obj in (c, c.metadata, md, coll):
            assert isinstance(type(obj).wavelengths, property), type(obj)
            np.testing.assert_allclose(obj.wavelengths, [500, 510, 520, 530], atol=1e-9)
    with pytest.raises(ValueError, match="one per layer"):
        md.wavelengths = [1.0, 2.0]


def test_spectrum_takes_x_and_y_by_keyword(cube_file):
    path, expected = cube_file
    with veltrano.open_cube(path) as c:
        np.testing.assert_array_equal(c.spectrum(x=3, y=1), expected[1, 3])
        np.testing.assert_array_equal(c.spectrum(y=1, x=3), expected[1, 3])
        np.testing.assert_array_equal(c.spectrum(3, 1), c[1, 3])
        with pytest.raises(IndexError, match=r"\(3, 6\)"):
            c.spectrum(x=3, y=6)


PEAK = "DC0001|18|smPeak|blLinear|515|500|530|0|0|undefined;0|peak|"


def test_every_path_argument_takes_a_path_object(cube_file, tmp_path):
    path, _ = cube_file
    db_path = veltrano.EmissionDB().path
    db = veltrano.EmissionDB(pathlib.Path(db_path))
    assert db.path == db_path
    np.testing.assert_array_equal(veltrano.descriptor_map(path, [PEAK]),
                                  veltrano.descriptor_map(str(path), [PEAK]))
    np.testing.assert_array_equal(
        veltrano.element_map(path, "Fe", db=pathlib.Path(db_path)),
        veltrano.element_map(str(path), "Fe", db=db_path), strict=True)
    classes = np.ones((2, 2), np.int32)
    scores = np.ones((2, 2, 1), np.float32)
    veltrano.save_classes(tmp_path / "k.img", classes, scores)
    with veltrano.open_cube(tmp_path / "k.img") as k:
        np.testing.assert_array_equal(k.band(0), classes)
    with pytest.raises(FileNotFoundError, match="absent.spdc"):
        veltrano.descriptor_map(path, tmp_path / "absent.spdc")
    with pytest.raises(TypeError, match="Cube or the path"):
        veltrano.descriptor_map(3, [PEAK])
