"""Metadata from Python: sizes, the calibrated layer axis with its groups, masks,
attributes, the ".velt" file and its errors."""

import numpy as np
import pytest

import veltrano


def three_ranges():
    return np.concatenate([np.linspace(240.0, 340.0, 40), np.linspace(380.0, 470.0, 30),
                           np.linspace(490.0, 850.0, 50)])


def test_new_metadata_has_its_sizes_and_an_identity_axis():
    md = veltrano.MetaData(7, 5, 4)
    assert (md.size_x, md.size_y, md.size_l, md.size_t) == (7, 5, 4, 1)
    assert md.shape == (5, 7, 4)
    np.testing.assert_array_equal(md.wavelengths, [1.0, 2.0, 3.0, 4.0])


@pytest.mark.parametrize("name,wl,groups", [
    ("one range", np.linspace(400.0, 800.0, 50), [(0, 50)]),
    ("three ranges", three_ranges(), [(0, 40), (40, 70), (70, 120)]),
], ids=["one range", "three ranges"])
def test_wavelengths_become_groups(name, wl, groups):
    md = veltrano.MetaData(2, 2, len(wl))
    md.set_wavelengths(wl)
    np.testing.assert_allclose(md.wavelengths, wl, atol=1e-6)
    assert [md.group_layers(g) for g in range(1, len(groups) + 1)] == groups
    assert md.group_layers(len(groups) + 1) is None
    numbers = md.group_numbers()
    for g, (start, stop) in enumerate(groups, 1):
        assert np.all(numbers[start:stop] == g)


def test_masks_use_numpy_axes():
    md = veltrano.MetaData(6, 4, 1)
    mask = np.zeros((4, 6), dtype=bool)
    mask[1, 4] = mask[3, 0] = True
    md.set_mask(3, mask, "hot pixels")
    assert md.mask_names == {3: "hot pixels"}
    np.testing.assert_array_equal(md.mask(3), mask)
    np.testing.assert_array_equal(md.mask_words(), np.where(mask, 1 << 2, 0).astype(np.uint32))


def test_file_round_trip_keeps_axis_masks_and_description(tmp_path):
    md = veltrano.MetaData(5, 3, 120)
    md.set_wavelengths(three_ranges())
    mask = np.eye(3, 5, dtype=bool)
    md.set_mask(32, mask, "diagonal")
    md.author, md.sample_id = "R. Analyst", "BHVO-2 pellet"
    md.save(tmp_path / "cube.velt")
    back = veltrano.MetaData.load(tmp_path / "cube.velt")
    assert back.shape == (3, 5, 120)
    # The file keeps the calibration parameters to a fixed number of digits.
    np.testing.assert_allclose(back.wavelengths, md.wavelengths, rtol=1e-7)
    np.testing.assert_array_equal(back.group_numbers(), md.group_numbers())
    np.testing.assert_array_equal(back.mask(32), mask)
    assert back.mask_names == {32: "diagonal"}
    assert (back.author, back.sample_id) == ("R. Analyst", "BHVO-2 pellet")
    assert back.description["file_name"] == "cube.velt"
    np.testing.assert_array_equal(back.attributes(), np.zeros((3, 5), np.int32))


BAD = [
    ("mask number 0", lambda md: md.mask(0), ValueError),
    ("undefined mask", lambda md: md.mask(5), ValueError),
    ("mask of another shape", lambda md: md.set_mask(1, np.ones((3, 3), bool)), ValueError),
    ("float mask", lambda md: md.set_mask(1, np.ones((2, 3))), TypeError),
    ("attribute layer 5", lambda md: md.attributes(5), ValueError),
    ("wavelength count", lambda md: md.set_wavelengths(np.arange(5.0)), ValueError),
    ("text wavelengths", lambda md: md.set_wavelengths(np.array(["a"] * 4)), TypeError),
    ("negative size", lambda md: veltrano.MetaData(-1, 2, 2), ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD, ids=[b[0] for b in BAD])
def test_bad_arguments_raise(name, call, error):
    with pytest.raises(error):
        call(veltrano.MetaData(3, 2, 4))


def test_missing_file_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="absent.velt"):
        veltrano.MetaData.load(tmp_path / "absent.velt")


@pytest.mark.parametrize("name,edit", [
    ("unknown key word", lambda t: t + b"\\nosuchkey\r\n"),
    ("unreadable date", lambda t: t.replace(b"\\datetime 2", b"\\datetime x2", 1)),
    ("absurd sizes", lambda t: t.replace(b"\\sizex 3", b"\\sizex 999999999", 1)),
], ids=["unknown key word", "unreadable date", "absurd sizes"])
def test_corrupt_file_raises_value_error_naming_it(tmp_path, name, edit):
    veltrano.MetaData(3, 2, 4).save(tmp_path / "m.velt")
    text = (tmp_path / "m.velt").read_bytes()
    changed = edit(text)
    assert changed != text
    (tmp_path / "m.velt").write_bytes(changed)
    with pytest.raises(ValueError, match="m.velt"):
        veltrano.MetaData.load(tmp_path / "m.velt")
