"""Raster cubes from Python against numpy's reading of the same raw file: ENVI cubes in
every interleave, several data types and byte orders, written by hand (header text and
numpy's tofile) and by Spectral Python."""

import numpy as np
import pytest
import spectral

import veltrano

ENVI_TYPES = {"uint8": 1, "int16": 2, "int32": 3, "float32": 4, "float64": 5, "uint16": 12}


def write_envi(path, cube, interleave, dtype, big_endian=False, wavelengths=None, offset=0):
    """cube: (rows, columns, bands). Writes the raw file with numpy (after offset bytes) and
    the header by hand."""
    rows, cols, bands = cube.shape
    order = {"bsq": (2, 0, 1), "bil": (0, 2, 1), "bip": (0, 1, 2)}[interleave]
    data = np.transpose(cube, order).astype(np.dtype(dtype).newbyteorder(">" if big_endian else "<"))
    path.write_bytes(b"\xee" * offset + data.tobytes())
    header = ["ENVI", f"samples = {cols}", f"lines = {rows}", f"bands = {bands}",
              f"header offset = {offset}", "file type = ENVI Standard",
              f"data type = {ENVI_TYPES[dtype]}", f"interleave = {interleave}",
              f"byte order = {1 if big_endian else 0}"]
    if wavelengths is not None:
        header += ["wavelength units = Nanometers",
                   "wavelength = {" + ", ".join(repr(float(w)) for w in wavelengths) + "}"]
    (path.parent / (path.name + ".hdr")).write_text("\n".join(header) + "\n")


def sample_cube(shape, dtype, seed=1):
    values = np.random.default_rng(seed).integers(0, 200, size=shape)
    return values.astype(dtype) if dtype.startswith("float") else values


LAYOUTS = [(il, dt, be) for il in ("bsq", "bil", "bip")
           for dt, be in (("uint8", False), ("int16", True), ("uint16", False),
                          ("int32", False), ("float32", True), ("float64", False))]


def assert_read(got, want):
    """got has want's values, dtype and shape, and is C-contiguous."""
    assert got.dtype == want.dtype
    assert got.shape == want.shape
    assert got.flags.c_contiguous
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("interleave,dtype,big_endian", LAYOUTS,
                         ids=[f"{a}-{b}-{'be' if c else 'le'}" for a, b, c in LAYOUTS])
def test_reads_equal_numpy(tmp_path, interleave, dtype, big_endian):
    cube = sample_cube((7, 5, 4), dtype)
    path = tmp_path / "cube.img"
    write_envi(path, cube, interleave, dtype, big_endian, offset=3 if big_endian else 0)
    c = veltrano.open_cube(path)
    assert c.shape == (7, 5, 4)
    assert c.dtype == np.dtype(dtype)
    expected = cube.astype(dtype)
    for b in range(4):
        assert_read(c.band(b), expected[:, :, b])
        assert_read(c.band(b, dtype=np.float64), expected[:, :, b].astype(np.float64))
    np.testing.assert_array_equal(c.spectrum(3, 6), expected[6, 3, :])
    assert_read(c[:, :, :], expected)
    # Windows at the edges, over one band and over several.
    for key in (np.s_[-1:, -1:, :], np.s_[:, 4, 2:], np.s_[6, :, 0], np.s_[2:7, 3:5, 1],
                np.s_[0:1, 0:5, 0:4]):
        assert_read(c[key], expected[key])


SLICES = [
    ("window", np.s_[1:5, 2:4, 0:3]),
    ("one band", np.s_[:, :, 2]),
    ("one pixel", np.s_[4, 1]),
    ("one row", np.s_[3]),
    ("negative indices", np.s_[-2:, -3:-1, -1]),
    ("steps", np.s_[::2, 1::2, ::3]),
    ("reversed", np.s_[::-1, 4:0:-2, ::-1]),
    ("empty", np.s_[3:3, :, :]),
]


@pytest.mark.parametrize("name,key", SLICES, ids=[s[0] for s in SLICES])
def test_slicing_matches_numpy(tmp_path, name, key):
    cube = sample_cube((8, 6, 5), "float32", seed=2)
    write_envi(tmp_path / "c.bsq", cube, "bsq", "float32")
    c = veltrano.open_cube(tmp_path / "c.bsq")
    got = c[key]
    want = np.ascontiguousarray(cube.astype(np.float32)[key])
    assert_read(got, want)


# Another dtype on request: the raster types in the machine's byte order are read as such,
# others (other byte order, float16, complex) converted by numpy; the values stay.
DTYPES = [np.float64, "float32", np.int32, np.uint8, np.dtype(">f4"), np.float16,
          np.complex64]


@pytest.mark.parametrize("dtype", DTYPES, ids=[str(np.dtype(d)) for d in DTYPES])
def test_dtype_on_request(tmp_path, dtype):
    cube = sample_cube((6, 5, 3), "uint16", seed=4)
    write_envi(tmp_path / "d.img", cube, "bil", "uint16")
    c = veltrano.open_cube(tmp_path / "d.img")
    want = cube.astype(dtype)
    assert_read(c.band(1, dtype=dtype), want[:, :, 1])
    assert_read(c.read(np.s_[1:4, ::2, 1:], dtype=dtype), np.ascontiguousarray(want[1:4, ::2, 1:]))
    assert_read(c.read(np.s_[2:2], dtype=dtype), want[2:2])
    assert_read(np.asarray(c, dtype=dtype), want)
    assert_read(c.read(np.s_[...]), cube.astype(np.uint16))


def test_cube_written_by_spectral_python(tmp_path):
    cube = sample_cube((6, 9, 3), "float32", seed=3)
    spectral.envi.save_image(str(tmp_path / "sp.hdr"), cube, dtype=np.float32,
                             interleave="bil", ext=".img",
                             metadata={"wavelength": [450.0, 550.0, 650.0]})
    c = veltrano.open_cube(tmp_path / "sp.hdr")
    np.testing.assert_array_equal(c[:, :, :], cube.astype(np.float64))
    np.testing.assert_array_equal(c.wavelengths, [450.0, 550.0, 650.0])


def test_wavelengths_and_metadata(tmp_path):
    wl = np.linspace(400.0, 700.0, 6)
    write_envi(tmp_path / "w.img", sample_cube((3, 4, 6), "uint16"), "bip", "uint16",
               wavelengths=wl)
    c = veltrano.open_cube(tmp_path / "w.img")
    np.testing.assert_array_equal(c.wavelengths, wl)
    md = c.metadata
    assert md.shape == (3, 4, 6)
    np.testing.assert_allclose(md.wavelengths, wl, atol=1e-6)
    assert c.header["interleave"] == "bip"


BAD_INDEX = [
    ("band past the end", lambda c: c.band(4), IndexError),
    ("band before the first", lambda c: c.band(-5), IndexError),
    ("pixel outside", lambda c: c.spectrum(5, 0), IndexError),
    ("row index outside", lambda c: c[9], IndexError),
    ("four axes", lambda c: c[0, 0, 0, 0], IndexError),
    ("float index", lambda c: c[1.5], TypeError),
    ("no such dtype", lambda c: c.band(0, dtype="nonsense"), TypeError),
    ("no such dtype for a window", lambda c: c.read(np.s_[0], dtype="float99"), TypeError),
]


@pytest.mark.parametrize("name,call,error", BAD_INDEX, ids=[b[0] for b in BAD_INDEX])
def test_bad_indices_raise(tmp_path, name, call, error):
    write_envi(tmp_path / "c.img", sample_cube((7, 5, 4), "uint8"), "bsq", "uint8")
    with pytest.raises(error):
        call(veltrano.open_cube(tmp_path / "c.img"))


def test_missing_cube_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="none.img"):
        veltrano.open_cube(tmp_path / "none.img")


def test_short_data_file_raises_os_error_naming_it(tmp_path):
    write_envi(tmp_path / "short.img", sample_cube((7, 5, 4), "int16"), "bsq", "int16")
    data = (tmp_path / "short.img").read_bytes()
    (tmp_path / "short.img").write_bytes(data[:-10])
    with pytest.raises(OSError, match="short"):
        veltrano.open_cube(tmp_path / "short.img")
