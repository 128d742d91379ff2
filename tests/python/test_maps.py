"""Descriptor and element maps from Python: the same numbers as the command line and as
evaluating each pixel's spectrum, analytic values, refusals, and map_cube on a local Dask
cluster equal to the serial map."""

import json
import subprocess

import numpy as np
import pytest

import veltrano
import veltrano.dask as vd

from test_cube import write_envi

# Descriptor strings in the suite's text form: a peak at 522 nm with a linear baseline
# through 510 and 540 nm (one neighbour each side), an area over 516 .. 530 nm.
PEAK = "DC0001|18|smPeak|blLinear|522|510|540|1|0|undefined;0|peak 522|"
AREA = "DC0002|18|smArea|blLinear|516|530|1|0|undefined;0|area|"


def sample(rows=7, cols=5, bands=30):
    """(rows, cols, bands) values on 500, 502, ... nm with a peak at 522 nm growing with x."""
    y, x, l = np.meshgrid(np.arange(rows), np.arange(cols), np.arange(1, bands + 1),
                          indexing="ij")
    cube = 2.0 + 0.1 * l + 0.3 * y + np.where(l == 12, 5.0 * (x + 1), 0.0)
    return cube, 498.0 + 2 * np.arange(1, bands + 1)


@pytest.fixture()
def cube_path(tmp_path):
    cube, wl = sample()
    path = tmp_path / "cube"
    write_envi(path, cube, "bil", "float32", wavelengths=wl)
    return path


def test_evaluate_gives_the_analytic_values_of_a_line():
    wl = np.linspace(400, 700, 6001)
    a, mu, sigma = 50.0, 500.0, 2.0
    spectrum = 10 + 0.03 * wl + a * np.exp(-0.5 * ((wl - mu) / sigma) ** 2)
    descriptors = [f"DC1|18|smPeak|blLinear|{mu}|{mu - 8 * sigma}|{mu + 8 * sigma}|4|0|undefined;0|p|",
                   f"DC2|18|smArea|blLinear|{mu - 6 * sigma}|{mu + 6 * sigma}|4|0|undefined;0|a|"]
    one = veltrano.evaluate(spectrum, descriptors, wl)
    assert one.shape == (2,)
    np.testing.assert_allclose(one, [a, a * sigma * np.sqrt(2 * np.pi)], rtol=1e-6)
    many = veltrano.evaluate(np.stack([spectrum, 2 * spectrum]), descriptors, wl)
    np.testing.assert_allclose(many, [one, 2 * one], rtol=1e-12)


def test_descriptor_map_equals_evaluate_and_velt_map(cube_path, tmp_path, velt_program):
    cube = veltrano.open_cube(cube_path)
    maps, names = veltrano.descriptor_map(cube, [PEAK, AREA], with_names=True)
    assert names == ["peak 522", "area"]
    assert maps.shape == (7, 5, 2)
    raw = cube[:, :, :]
    per_pixel = veltrano.evaluate(raw.reshape(-1, raw.shape[2]), [PEAK, AREA], cube.wavelengths)
    np.testing.assert_array_equal(maps.reshape(-1, 2), per_pixel)
    np.testing.assert_allclose(maps[:, :, 0], np.tile(5.0 * (np.arange(5) + 1), (7, 1)),
                               rtol=1e-5)
    out = tmp_path / "maps.img"
    run = subprocess.run([str(velt_program), "map", str(cube_path), "--spdc", PEAK, "--spdc",
                          AREA, "-o", str(out), "--json"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout)["bands"] == names
    written = veltrano.open_cube(out)[:, :, :]
    np.testing.assert_array_equal(written, maps.astype(np.float32))


def test_descriptor_map_of_rows_and_refusals(cube_path, tmp_path):
    whole = veltrano.descriptor_map(cube_path, [PEAK])
    np.testing.assert_array_equal(veltrano.descriptor_map(cube_path, [PEAK], rows=(2, 5)),
                                  whole[2:5])
    with pytest.raises(ValueError, match="outside the axis"):
        veltrano.descriptor_map(cube_path, ["DC1|18|smPeak|blNone|900|0|0|undefined;0|far|"])
    with pytest.raises(ValueError, match="template"):
        veltrano.evaluate(np.ones(30), "DC1|18|smCorrTempl|blNone|520|510|530|1|0|undefined;0|t|",
                          sample()[1])
    with pytest.raises(ValueError, match="not a descriptor"):
        veltrano.evaluate(np.ones(30), ["smPeak"], sample()[1])
    # A name without a descriptor's fields is a set file, and a missing one is said so.
    with pytest.raises(FileNotFoundError, match="absent.spdc"):
        veltrano.descriptor_map(cube_path, str(tmp_path / "absent.spdc"))
    with pytest.raises(ValueError, match="layers"):
        veltrano.evaluate(np.ones(29), [PEAK], sample()[1])


def libs_cube(tmp_path, bhvo2_dir):
    """A cube of 1 row and 3 columns of the measured spectrum scaled; (path, cube)."""
    data = np.loadtxt(bhvo2_dir / "chemcam_bhvo2_loc1_spectrum.csv", delimiter=",", skiprows=1)
    wl, spec = data[:, 0], data[:, 1]
    cube = np.stack([np.stack([spec, 0.5 * spec, 0.2 * spec])])  # 1 row, 3 columns
    path = tmp_path / "libs"
    write_envi(path, cube, "bip", "float64")
    # GDAL reads at most 10000 characters a header line: the wavelengths ten a line.
    lines = [", ".join(repr(float(w)) for w in wl[i:i + 10]) for i in range(0, len(wl), 10)]
    with open(path.parent / (path.name + ".hdr"), "a") as h:
        h.write("wavelength = {\n" + ",\n".join(lines) + "}\n")
    return path, cube


def test_element_map_equals_detect(tmp_path, bhvo2_dir):
    path, cube = libs_cube(tmp_path, bhvo2_dir)
    maps, names = veltrano.element_map(path, "Fe,Si", vacuum=True, with_names=True)
    db = veltrano.EmissionDB()
    for x in range(3):
        det = db.detect(cube[0, x], veltrano.open_cube(path).wavelengths, vacuum=True)
        ranges = len(det)
        assert names[:ranges] == [f"Fe (range {r + 1})" for r in range(ranges)]
        np.testing.assert_array_equal(maps[0, x, :ranges], det.score("Fe"))
        np.testing.assert_array_equal(maps[0, x, ranges:], det.score("Si"))
    assert maps[0, 0, :].max() > 0


def test_element_maps_one_after_another_each_equal_detect(tmp_path, bhvo2_dir):
    """Calls that change the elements or air and vacuum between them (a mapper is kept from
    one call to the next) each give the detection's scores."""
    path, cube = libs_cube(tmp_path, bhvo2_dir)
    db = veltrano.EmissionDB()
    wl = veltrano.open_cube(str(path)).wavelengths
    for elements, vacuum in [("Fe,Si", True), ("Ca", True), ("Ca", False), ("Fe,Si", True)]:
        maps = veltrano.element_map(str(path), elements, vacuum=vacuum)
        det = db.detect(cube[0, 1], wl, vacuum=vacuum)
        want = np.concatenate([det.score(e) for e in elements.split(",")])
        np.testing.assert_array_equal(maps[0, 1], want, err_msg=f"{elements} {vacuum}")


def test_map_cube_on_a_cluster_equals_the_serial_map(dask_client, tmp_path):
    cube, wl = sample(rows=23, cols=6)
    path = tmp_path / "big"
    write_envi(path, cube, "bsq", "float32", wavelengths=wl)
    serial = veltrano.descriptor_map(path, [PEAK, AREA])
    lazy = vd.map_cube(path, descriptors=[PEAK, AREA], rows_per_chunk=4)
    assert lazy.numblocks[0] == 6
    np.testing.assert_array_equal(lazy.compute(), serial)
    with pytest.raises(ValueError, match="either descriptors or elements"):
        vd.map_cube(path)
