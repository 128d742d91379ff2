"""Particle analysis from Python: regions against OpenCV's connected components, the
label images, the table against the suite's CSV export, the particle file, and errors."""

import cv2
import numpy as np
import pandas as pd
import pytest

import veltrano


def random_levels(shape, levels, seed):
    """Integer-valued image, so that band ends between values select the same pixels in
    both implementations."""
    return np.random.default_rng(seed).integers(0, levels, size=shape).astype(np.float64)


def blobs(shape):
    """Discs of value 8 on a background of 1."""
    yy, xx = np.mgrid[0:shape[0], 0:shape[1]]
    img = np.ones(shape)
    for cy, cx, r in [(10, 12, 6), (40, 50, 15), (70, 20, 9), (72, 36, 9)]:
        img[(yy - cy) ** 2 + (xx - cx) ** 2 <= r * r] = 8.0
    return img


def opencv_components(img, lo, hi, mask=None):
    """Labels and stats of OpenCV on the transposed image: its raster order (rows outer)
    is then x outer, y inner, the scan order of the suite."""
    sel = cv2.inRange(np.ascontiguousarray(img.T), lo, hi)
    if mask is not None:
        sel[np.ascontiguousarray(mask.T)] = 0
    n, labels, stats, _ = cv2.connectedComponentsWithStats(sel, connectivity=4, ltype=cv2.CV_32S)
    return n - 1, labels.T, stats[1:]


CASES = [
    ("sparse noise", random_levels((57, 83), 10, 1), 7.5, 9.5, False),
    ("dense noise", random_levels((64, 64), 4, 2), 0.5, 3.5, False),
    ("band in the middle", random_levels((50, 31), 16, 3), 4.5, 9.5, False),
    ("blobs", blobs((90, 70)), 4.0, 9.0, False),
    ("noise under a mask", random_levels((40, 45), 3, 4), 0.5, 2.5, True),
    ("one row", random_levels((1, 200), 2, 5), 0.5, 1.5, False),
    ("one column", random_levels((200, 1), 2, 6), 0.5, 1.5, False),
]


@pytest.mark.parametrize("name,img,lo,hi,use_mask", CASES, ids=[c[0] for c in CASES])
def test_regions_equal_opencv_components(name, img, lo, hi, use_mask):
    mask = None
    if use_mask:
        mask = np.zeros(img.shape, dtype=bool)
        mask[::3, :] = True
    parts = veltrano.analyse_particles(img, lo, hi, mask=mask)
    n, cv_labels, stats = opencv_components(img, lo, hi, mask)
    assert len(parts) == n
    t = parts.table()
    order = np.argsort(t["index"])
    # Both label in the order of the first pixel in scan order, so the images agree.
    np.testing.assert_array_equal(parts.labels(1), cv_labels)
    # Stats of the transposed image: left/width run along y, top/height along x.
    np.testing.assert_array_equal(t["size"][order], stats[:, cv2.CC_STAT_AREA])
    np.testing.assert_array_equal(t["left_edge"][order] - 1, stats[:, cv2.CC_STAT_TOP])
    np.testing.assert_array_equal(t["right_edge"][order] - 1,
                                  stats[:, cv2.CC_STAT_TOP] + stats[:, cv2.CC_STAT_HEIGHT] - 1)
    np.testing.assert_array_equal(t["bottom_edge"][order] - 1, stats[:, cv2.CC_STAT_LEFT])
    np.testing.assert_array_equal(t["top_edge"][order] - 1,
                                  stats[:, cv2.CC_STAT_LEFT] + stats[:, cv2.CC_STAT_WIDTH] - 1)


@pytest.mark.parametrize("layout", ["C order", "Fortran order", "strided view", "float32",
                                    "uint16"])
def test_image_layouts_give_the_same_particles(layout):
    img = random_levels((37, 29), 6, 7)
    variants = {
        "C order": img,
        "Fortran order": np.asfortranarray(img),
        "strided view": np.repeat(np.repeat(img, 2, axis=0), 3, axis=1)[::2, ::3],
        "float32": img.astype(np.float32),
        "uint16": img.astype(np.uint16),
    }
    ref = veltrano.analyse_particles(img, 2.5, 4.5)
    got = veltrano.analyse_particles(variants[layout], 2.5, 4.5)
    np.testing.assert_array_equal(got.labels(1), ref.labels(1))


def test_min_size_drops_small_regions():
    img = np.zeros((6, 10))
    img[1, 1] = 1                 # 1 pixel
    img[3, 2:5] = 1               # 3 pixels
    img[0:2, 7:9] = 1             # 4 pixels
    parts = veltrano.analyse_particles(img, 0.5, 1.5, min_size=3)
    assert sorted(parts.table()["size"]) == [3, 4]
    assert parts.labels(1)[1, 1] == 0


def test_table_matches_the_csv_export(tmp_path):
    img = blobs((60, 80))
    parts = veltrano.analyse_particles(img, 4.0, 9.0, class_name="Grains", class_id="G")
    md = veltrano.MetaData(80, 60, 1)
    csv = tmp_path / "parts.csv"
    parts.export_csv(csv, md, data_id="blobs")
    lines = csv.read_bytes().decode("cp1252").split("\r\n")
    head = lines.index("Particle Properties:") + 1
    rows = [l.split(";")[1:] for l in lines[head + 1:] if l]
    t = parts.table()
    assert [int(r[0]) for r in rows] == list(t["particle"])
    columns = {"size": 1, "area": 2, "class_idx": 3, "x_pos": 5, "y_pos": 6, "left_edge": 7,
               "right_edge": 8, "bottom_edge": 9, "top_edge": 10, "center_x": 11,
               "center_y": 12, "pc1_ld_x": 13, "pc1_ld_y": 14, "length": 15, "width": 16,
               "aspect": 17, "direction": 18}
    for key, col in columns.items():
        np.testing.assert_allclose([float(r[col]) for r in rows], t[key], rtol=1e-13,
                                   atol=1e-13, err_msg=key)
    assert all(r[4] == "Grains" for r in rows)
    # The same table for tools that read UTF-8: the same text, other bytes where the code
    # page differs from ASCII (the unit of the area, for one).
    utf8 = tmp_path / "parts-utf8.csv"
    parts.export_csv(utf8, md, data_id="blobs", encoding="utf-8")
    as_utf8, as_cp1252 = utf8.read_bytes().decode("utf-8"), csv.read_bytes().decode("cp1252")
    assert any(ord(ch) > 127 for ch in as_cp1252), "the table holds a character beyond ASCII"
    start = as_cp1252.index("Particle Properties:")  # the export time stands before it
    assert as_utf8[as_utf8.index("Particle Properties:"):] == as_cp1252[start:]
    with pytest.raises(ValueError, match="encoding"):
        parts.export_csv(utf8, md, encoding="latin-9")


def test_to_pandas_has_the_table_columns():
    parts = veltrano.analyse_particles(blobs((40, 40)), 4.0, 9.0)
    frame = parts.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    np.testing.assert_array_equal(frame["size"].to_numpy(), parts.table()["size"])


def test_particle_file_round_trip(tmp_path):
    parts = veltrano.analyse_particles(random_levels((30, 40), 5, 8), 2.5, 3.5,
                                       class_name="Quartz", class_id="Q")
    path = tmp_path / "grains.ptcl"
    parts.save(path, data_id="sample 1")
    back = veltrano.Particles.load(path)
    assert (len(back), back.n_classes, back.shape) == (len(parts), 1, (30, 40))
    assert (back.class_names, back.class_ids) == (["Quartz"], ["Q"])
    np.testing.assert_array_equal(back.labels(1), parts.labels(1))
    # The file keeps reals to 15 significant digits.
    for key, col in parts.table().items():
        if col.dtype.kind == "f":
            np.testing.assert_allclose(back.table()[key], col, rtol=1e-14, atol=1e-15, err_msg=key)
        else:
            np.testing.assert_array_equal(back.table()[key], col, err_msg=key)


def test_labels_view_is_read_only_and_outlives_its_list():
    labels = veltrano.analyse_particles(blobs((20, 20)), 4.0, 9.0).labels(1)
    assert not labels.flags.writeable
    assert labels.max() == 1


BAD_ARGUMENTS = [
    ("text image", lambda: veltrano.analyse_particles(np.array([["a", "b"]]), 0, 1), TypeError),
    ("complex image", lambda: veltrano.analyse_particles(np.ones((3, 3), complex), 0, 1),
     TypeError),
    ("not an array", lambda: veltrano.analyse_particles("image", 0, 1), TypeError),
    ("1-D image", lambda: veltrano.analyse_particles(np.ones(5), 0, 1), ValueError),
    ("3-D image", lambda: veltrano.analyse_particles(np.ones((2, 2, 2)), 0, 1), ValueError),
    ("hi not above lo", lambda: veltrano.analyse_particles(np.ones((3, 3)), 1, 1), ValueError),
    ("mask of another shape",
     lambda: veltrano.analyse_particles(np.ones((3, 3)), 0, 2, mask=np.ones((3, 4), bool)),
     ValueError),
    ("float mask", lambda: veltrano.analyse_particles(np.ones((3, 3)), 0, 2,
                                                      mask=np.ones((3, 3))), TypeError),
    ("negative min_size", lambda: veltrano.analyse_particles(np.ones((3, 3)), 0, 2, min_size=-1),
     ValueError),
    ("class index 0", lambda: veltrano.analyse_particles(np.ones((3, 3)), 0, 2).labels(0),
     ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD_ARGUMENTS, ids=[b[0] for b in BAD_ARGUMENTS])
def test_bad_arguments_raise(name, call, error):
    with pytest.raises(error):
        call()


def test_missing_particle_file_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="missing.ptcl"):
        veltrano.Particles.load(tmp_path / "missing.ptcl")


def test_corrupt_particle_file_raises_value_error_naming_it(tmp_path):
    parts = veltrano.analyse_particles(blobs((20, 20)), 4.0, 9.0)
    path = tmp_path / "broken.ptcl"
    parts.save(path)
    text = path.read_bytes()
    path.write_bytes(text[: len(text) // 2])
    with pytest.raises(ValueError, match="broken.ptcl"):
        veltrano.Particles.load(path)


@pytest.mark.parametrize("encoding", ["cp1252", "utf-8"])
def test_a_particle_table_is_named_when_loaded_as_another_kind(tmp_path, encoding):
    parts = veltrano.analyse_particles(blobs((20, 20)), 4.0, 9.0, class_name="K\u00f6rner")
    table = tmp_path / "parts.csv"
    parts.export_csv(table, veltrano.MetaData(20, 20, 1), data_id="blobs", encoding=encoding)
    with pytest.raises(ValueError, match=r"parts.csv' is no particle file \(recognised as particle-table\)"):
        veltrano.Particles.load(table)
    with pytest.raises(ValueError, match=r"is no spectra collection \(recognised as particle-table\)"):
        veltrano.SpectraCollection.load(table)
