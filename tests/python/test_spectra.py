"""Spectra collections from Python: arrays in and out, the collection file, the exchange
with the command-line program, and errors."""

import subprocess

import numpy as np
import pytest

import veltrano


def two_range_axis():
    """400 .. 500 nm in steps of 0.5 and 600 .. 700 nm in steps of 1: two spectrometers."""
    return np.concatenate([np.arange(400.0, 500.0, 0.5), np.arange(600.0, 700.0, 1.0)])


def sample_spectra(n, layers, seed=1):
    """Values with one decimal, which the collection file (six significant digits) holds
    exactly."""
    return np.round(np.random.default_rng(seed).normal(100.0, 20.0, size=(n, layers)), 1)


AXES = [
    ("one range", np.linspace(250.0, 850.0, 301)),
    ("two ranges", two_range_axis()),
    ("falling axis", np.linspace(900.0, 300.0, 120)),
]


@pytest.mark.parametrize("name,wl", AXES, ids=[a[0] for a in AXES])
def test_from_array_keeps_values_and_calibrates_the_axis(name, wl):
    spectra = sample_spectra(3, len(wl))
    c = veltrano.SpectraCollection.from_array(spectra, wl, names=["a", "b", "c"])
    assert len(c) == 3 and c.names == ["a", "b", "c"]
    np.testing.assert_array_equal(c.spectra, spectra)
    np.testing.assert_allclose(c.wavelengths, wl, atol=1e-6)
    assert c.item_types == ["ciReference"] * 3


@pytest.mark.parametrize("name,wl", AXES, ids=[a[0] for a in AXES])
def test_collection_file_round_trip(tmp_path, name, wl):
    spectra = sample_spectra(4, len(wl), seed=2)
    c = veltrano.SpectraCollection.from_array(spectra, wl, names=["w", "x", "y", "z"])
    c.save(tmp_path / "c.scl")
    back = veltrano.SpectraCollection.load(tmp_path / "c.scl")
    assert back.names == c.names
    np.testing.assert_array_equal(back.spectra, c.spectra)
    # The file keeps the calibration parameters, not the wavelengths, to 15 significant
    # digits; the order-5 polynomials of a falling axis then move by about 1e-9.
    np.testing.assert_allclose(back.wavelengths, c.wavelengths, rtol=1e-8)
    np.testing.assert_array_equal(back.classes, c.classes)


def test_collection_written_from_python_is_read_by_the_program(tmp_path, velt_program):
    wl = two_range_axis()
    spectra = sample_spectra(2, len(wl), seed=3)
    c = veltrano.SpectraCollection.from_array(spectra, wl, names=["first", "second"])
    c.save(tmp_path / "py.scl")
    subprocess.run([str(velt_program), "convert", str(tmp_path / "py.scl"),
                    "-o", str(tmp_path / "py.csv")], check=True, capture_output=True)
    with open(tmp_path / "py.csv") as f:
        assert f.readline().strip().split(",") == ["wavelength", "first", "second"]
    table = np.loadtxt(tmp_path / "py.csv", delimiter=",", skiprows=1)
    # The program's wavelengths come from the calibration as the file keeps it.
    np.testing.assert_array_equal(table[:, 0],
                                  veltrano.SpectraCollection.load(tmp_path / "py.scl").wavelengths)
    np.testing.assert_array_equal(table[:, 1:].T, spectra)


def test_collection_written_by_the_program_is_read_from_python(tmp_path, velt_program):
    wl = two_range_axis()
    spectra = sample_spectra(3, len(wl), seed=4)
    rows = ["wavelength,p,q,r"] + [",".join(repr(float(v)) for v in (wl[i], *spectra[:, i]))
                                   for i in range(len(wl))]
    (tmp_path / "in.csv").write_text("\n".join(rows) + "\n")
    subprocess.run([str(velt_program), "convert", str(tmp_path / "in.csv"),
                    "-o", str(tmp_path / "cli.scl")], check=True, capture_output=True)
    theirs = veltrano.SpectraCollection.load(tmp_path / "cli.scl")
    veltrano.SpectraCollection.from_array(spectra, wl, names=["p", "q", "r"]).save(
        tmp_path / "py.scl")
    ours = veltrano.SpectraCollection.load(tmp_path / "py.scl")
    assert theirs.names == ["p", "q", "r"]
    np.testing.assert_array_equal(theirs.spectra, spectra)
    np.testing.assert_array_equal(theirs.wavelengths, ours.wavelengths)


BAD_ARRAYS = [
    ("text spectra", lambda: veltrano.SpectraCollection.from_array(np.array([["a"]]), [1.0]),
     TypeError),
    ("1-D spectra", lambda: veltrano.SpectraCollection.from_array(np.ones(3), np.ones(3)),
     ValueError),
    ("wavelength count", lambda: veltrano.SpectraCollection.from_array(np.ones((2, 3)),
                                                                      np.arange(4.0)),
     ValueError),
    ("name count", lambda: veltrano.SpectraCollection.from_array(np.ones((2, 3)), np.arange(3.0),
                                                                names=["one"]), ValueError),
    ("infinite wavelength",
     lambda: veltrano.SpectraCollection.from_array(np.ones((1, 3)), [1.0, np.inf, 3.0]),
     ValueError),
    ("class number", lambda: veltrano.SpectraCollection().class_name(128), ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD_ARRAYS, ids=[b[0] for b in BAD_ARRAYS])
def test_bad_arguments_raise(name, call, error):
    with pytest.raises(error):
        call()


def test_saving_without_calibration_raises(tmp_path):
    with pytest.raises(ValueError, match="calibration"):
        veltrano.SpectraCollection().save(tmp_path / "empty.scl")


def test_missing_collection_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="none.scl"):
        veltrano.SpectraCollection.load(tmp_path / "none.scl")


def test_corrupt_collection_raises_value_error_naming_it(tmp_path):
    wl = np.linspace(300.0, 400.0, 50)
    c = veltrano.SpectraCollection.from_array(sample_spectra(2, 50), wl)
    c.save(tmp_path / "bad.scl")
    text = (tmp_path / "bad.scl").read_bytes()
    at = text.rfind(b"E+")
    (tmp_path / "bad.scl").write_bytes(text[:at] + b"x" + text[at + 1:])
    with pytest.raises(ValueError, match="bad.scl"):
        veltrano.SpectraCollection.load(tmp_path / "bad.scl")


def test_another_kind_of_file_is_no_collection(tmp_path):
    # The collection reader skips unknown lines: a CSV must not load as an empty collection.
    (tmp_path / "spectrum.csv").write_text("wavelength,intensity\n400,1\n401,2\n402,3\n")
    with pytest.raises(ValueError, match="no spectra collection"):
        veltrano.SpectraCollection.load(tmp_path / "spectrum.csv")


def test_random_bytes_are_not_a_file_of_the_suite(tmp_path):
    # As velt check says: such a file must not load as an empty collection.
    (tmp_path / "noise.scl").write_bytes(np.random.default_rng(3).bytes(5000))
    with pytest.raises(ValueError, match="noise.scl.*not a file of the suite"):
        veltrano.SpectraCollection.load(str(tmp_path / "noise.scl"))


def test_spectral_library_loads_as_a_collection(tmp_path, velt_program):
    wl = two_range_axis()
    spectra = sample_spectra(2, len(wl), seed=5)
    veltrano.SpectraCollection.from_array(spectra, wl, names=["a", "b"]).save(
        tmp_path / "in.scl")
    subprocess.run([str(velt_program), "convert", str(tmp_path / "in.scl"),
                    "-o", str(tmp_path / "lib.sli")], check=True, capture_output=True)
    lib = veltrano.SpectraCollection.load(tmp_path / "lib.sli")
    assert lib.names == ["a", "b"]
    np.testing.assert_array_equal(lib.spectra, spectra)
    np.testing.assert_allclose(lib.wavelengths, wl, atol=1e-6)
    (tmp_path / "lib.sli").write_bytes((tmp_path / "lib.sli").read_bytes()[:100])
    with pytest.raises(ValueError, match="lib.sli"):
        veltrano.SpectraCollection.load(tmp_path / "lib.sli")
