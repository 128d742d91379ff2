"""The emission-line database and the element detection from Python, against the
command-line program on the measured BHVO-2 spectra."""

import json
import subprocess

import numpy as np
import pytest

import veltrano

SPECTRA = ["chemcam_bhvo2_loc1_spectrum.csv", "supercam_1545mm_loc1_spectrum.csv"]


@pytest.fixture(scope="module")
def db():
    return veltrano.EmissionDB()


def load_csv(path):
    data = np.loadtxt(path, delimiter=",", skiprows=1)
    return data[:, 0], data[:, 1]


def velt_json(program, *args):
    out = subprocess.run([str(program), *map(str, args)], check=True, capture_output=True,
                         text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


LINE_QUERIES = [
    ("all lines", {}),
    ("one element by symbol", {"element": "Fe"}),
    ("one element by number", {"element": 26}),
    ("window", {"wl_range": (370.0, 380.0)}),
    ("reversed window", {"wl_range": (380.0, 370.0)}),
    ("common lines of an element in a window", {"element": "Ca", "wl_range": (300, 500),
                                                "common": True}),
    ("common lines", {"common": True}),
]


@pytest.mark.parametrize("name,query", LINE_QUERIES, ids=[q[0] for q in LINE_QUERIES])
def test_lines_filter_the_whole_database(db, name, query):
    all_lines = db.lines()
    assert np.all(np.diff(all_lines["wavelength"]) >= 0)
    keep = np.ones(len(all_lines), bool)
    if "element" in query:
        z = query["element"]
        z = veltrano.ELEMENT_SYMBOLS.index(z) + 1 if isinstance(z, str) else z
        keep &= all_lines["element"] == z
    if "wl_range" in query:
        lo, hi = sorted(query["wl_range"])
        keep &= (all_lines["wavelength"] >= lo) & (all_lines["wavelength"] <= hi)
    if query.get("common"):
        keep &= all_lines["is_common"]
    got = db.lines(**query)
    assert len(got) > 0
    np.testing.assert_array_equal(got, all_lines[keep])


def test_lines_equal_the_command_line(db, velt_program):
    rows = velt_json(velt_program, "lines", "--element", "Fe", "--range", "370", "380",
                     "--json", "--db", db.path)
    got = db.lines("Fe", (370, 380))
    assert [r["wavelength"] for r in rows] == list(got["wavelength"])


@pytest.mark.parametrize("name", SPECTRA)
def test_detect_equals_the_command_line(db, velt_program, bhvo2_dir, name):
    wl, spec = load_csv(bhvo2_dir / name)
    ours = db.detect(spec, wl, vacuum=True)
    [theirs] = velt_json(velt_program, "detect", "--json", "--vacuum", "--top", "103",
                         "--db", db.path, bhvo2_dir / name)
    assert len(ours.ranges) == len(theirs["ranges"]) >= 1
    for r, t in zip(ours.ranges, theirs["ranges"]):
        assert (r["start"] + 1, r["stop"], r["code"]) == (t["first_layer"], t["last_layer"],
                                                          t["code"])
        assert (r["wl_first"], r["wl_last"], r["noise"]) == (t["wl_first"], t["wl_last"],
                                                             t["noise"])
        scores = {e["element"]: e["score"] for e in t["ranking"]}
        assert len(scores) == 103
        ours_scores = ours.scores[r["range"] - 1]
        assert scores == {s: ours_scores[z] for z, s in enumerate(veltrano.ELEMENT_SYMBOLS)}


def test_detect_finds_the_major_elements_of_basalt(db, bhvo2_dir):
    wl, spec = load_csv(bhvo2_dir / SPECTRA[0])
    best = db.detect(spec, wl, vacuum=True).best(min_score=0.0)
    assert {"Si", "Fe", "Ca"} & set(list(best)[:10])


def test_detect_parameters_change_the_result(db, bhvo2_dir):
    wl, spec = load_csv(bhvo2_dir / SPECTRA[1])
    loose = db.detect(spec, wl, vacuum=True, min_height=0.0, sig=0.2)
    strict = db.detect(spec, wl, vacuum=True, min_height=50.0, sig=0.0001)
    assert loose.scores.sum() > strict.scores.sum()


def test_repeated_detection_on_one_axis_gives_equal_scores(db, bhvo2_dir):
    wl, spec = load_csv(bhvo2_dir / SPECTRA[0])
    first = db.detect(spec, wl)
    db.detect(spec * 2.0, wl)
    np.testing.assert_array_equal(db.detect(spec, wl).scores, first.scores)


BAD_DETECT = [
    ("text spectrum", lambda d: d.detect(np.array(["a"] * 10), np.arange(10.0)), TypeError),
    ("2-D spectrum", lambda d: d.detect(np.ones((2, 10)), np.arange(10.0)), ValueError),
    ("lengths differ", lambda d: d.detect(np.ones(10), np.arange(11.0)), ValueError),
    ("empty", lambda d: d.detect(np.ones(0), np.ones(0)), ValueError),
    ("nan wavelength", lambda d: d.detect(np.ones(3), np.array([300, np.nan, 302.0])),
     ValueError),
    ("half width", lambda d: d.detect(np.ones(10), np.arange(10.0), half_width=101), ValueError),
    ("tolerance", lambda d: d.detect(np.ones(10), np.arange(10.0), tolerance=-1), ValueError),
    ("min height", lambda d: d.detect(np.ones(10), np.arange(10.0), min_height=-1), ValueError),
    ("significance", lambda d: d.detect(np.ones(10), np.arange(10.0), sig=0.5), ValueError),
    ("unknown symbol", lambda d: d.lines("Xx"), ValueError),
    ("atomic number", lambda d: d.lines(104), ValueError),
    ("element type", lambda d: d.lines(26.0), TypeError),
]


@pytest.mark.parametrize("name,call,error", BAD_DETECT, ids=[b[0] for b in BAD_DETECT])
def test_bad_arguments_raise(db, name, call, error):
    with pytest.raises(error):
        call(db)


def test_missing_database_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="nothing.bin"):
        veltrano.EmissionDB(tmp_path / "nothing.bin")


def test_corrupt_database_raises_value_error(tmp_path, db):
    path = tmp_path / "bad.bin"
    raw = bytearray(open(db.path, "rb").read(26 * 3))
    raw[26 + 13:26 + 17] = (999).to_bytes(4, "little")   # element 999 in the second record
    path.write_bytes(bytes(raw))
    with pytest.raises(ValueError, match="bad.bin"):
        veltrano.EmissionDB(path)


def test_database_pickles_by_path(db):
    import pickle
    copy = pickle.loads(pickle.dumps(db))
    assert copy.path == db.path and len(copy) == len(db)


def test_vacuum_to_air_lowers_wavelengths_above_200_nm():
    air = veltrano.vacuum_to_air(np.array([250.0, 500.0, 800.0]))
    shift = np.array([250.0, 500.0, 800.0]) - air
    assert np.all((shift > 0.05) & (shift < 0.3))


def test_threads_sharing_one_database_get_the_serial_scores(db, bhvo2_dir):
    from concurrent.futures import ThreadPoolExecutor
    axes = [load_csv(bhvo2_dir / name) for name in SPECTRA]
    jobs = [axes[i % 2] for i in range(4)]
    serial = [db.detect(spec, wl).scores for wl, spec in jobs]
    with ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(lambda job: db.detect(job[1], job[0]).scores, jobs))
    for s, t in zip(serial, threaded):
        np.testing.assert_array_equal(t, s)


def noisy_rows(spec, n, seed):
    """n spectra: spec scaled row by row, with noise; row 1 holds a NaN and row 2 is flat."""
    rng = np.random.default_rng(seed)
    rows = np.stack([spec * (0.3 + i / n) + rng.normal(0, spec.std() * 0.1, spec.shape)
                     for i in range(n)])
    rows[1, 40] = np.nan
    rows[2] = 1.0
    return rows


DETECT_MANY = [
    ("defaults on every core", {}, 0),
    ("other parameters on two threads", {"vacuum": True, "half_width": 2, "tolerance": 1,
                                         "min_height": 2.0, "sig": 0.01}, 2),
    ("one thread", {"vacuum": True}, 1),
]


@pytest.mark.parametrize("name,params,threads", DETECT_MANY, ids=[d[0] for d in DETECT_MANY])
@pytest.mark.parametrize("spectrum", SPECTRA)
def test_detect_many_equals_detect_row_by_row(db, bhvo2_dir, spectrum, name, params, threads):
    wl, spec = load_csv(bhvo2_dir / spectrum)
    rows = noisy_rows(spec, 24, seed=len(name))
    got = db.detect_many(rows, wl, threads=threads, **params)
    serial = np.stack([db.detect(r, wl, **params).scores for r in rows])
    assert got.shape == serial.shape == (24, len(db.detect(spec, wl).ranges), 103)
    np.testing.assert_array_equal(got, serial)
    assert serial.max() > 0


def test_detect_many_takes_any_real_dtype_and_no_rows(db, bhvo2_dir):
    wl, spec = load_csv(bhvo2_dir / SPECTRA[0])
    counts = (np.stack([spec, spec * 3]) / np.abs(spec).max() * 1e6).round().astype(np.int32)
    np.testing.assert_array_equal(db.detect_many(counts, wl)[1],
                                  db.detect(counts[1].astype(float), wl).scores)
    empty = db.detect_many(np.zeros((0, len(wl))), wl)
    assert empty.shape == (0, len(db.detect(spec, wl).ranges), 103)


BAD_DETECT_MANY = [
    ("text spectra", lambda d: d.detect_many(np.array([["a"] * 10]), np.arange(10.0)), TypeError),
    ("one spectrum", lambda d: d.detect_many(np.ones(10), np.arange(10.0)), ValueError),
    ("layers differ", lambda d: d.detect_many(np.ones((2, 10)), np.arange(11.0)), ValueError),
    ("nan wavelength", lambda d: d.detect_many(np.ones((2, 3)), np.array([300, np.nan, 302.0])),
     ValueError),
    ("significance", lambda d: d.detect_many(np.ones((2, 10)), np.arange(10.0), sig=0.5),
     ValueError),
    ("threads", lambda d: d.detect_many(np.ones((2, 10)), np.arange(10.0), threads=-1),
     ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD_DETECT_MANY, ids=[b[0] for b in BAD_DETECT_MANY])
def test_detect_many_bad_arguments_raise(db, name, call, error):
    with pytest.raises(error):
        call(db)


@pytest.mark.parametrize("name", SPECTRA)
def test_identify_equals_the_command_line(db, velt_program, bhvo2_dir, name):
    wl, spec = load_csv(bhvo2_dir / name)
    rows = db.detect(spec, wl, vacuum=True).identify()
    [theirs] = velt_json(velt_program, "detect", "--json", "--vacuum", "--identify",
                         "--db", db.path, bhvo2_dir / name)
    assert [r["element"] for r in rows if r["verdict"] == "present"] == theirs["present"]
    assert [r["element"] for r in rows if r["verdict"] == "possible"] == theirs["possible"]
    mine = {r["element"]: r for r in rows}
    for row in theirs["identify"]:
        assert mine[row["element"]]["confirmed"] == row["confirmed"]
        got = [(l["wavelength"], l["seen"]) for l in mine[row["element"]]["lines"]]
        assert got == [(l["wavelength"], l["seen"]) for l in row["lines"]]


def test_identify_table_and_its_options(db, bhvo2_dir):
    wl, spec = load_csv(bhvo2_dir / SPECTRA[0])
    det = db.detect(spec, wl, vacuum=True)
    rows = det.identify(verdicts=("present", "possible", "absent"))
    assert {r["verdict"] for r in rows} <= {"present", "possible", "absent"}
    assert len({r["element"] for r in rows}) == len(rows)
    order = {"present": 0, "possible": 1, "absent": 2}
    assert [order[r["verdict"]] for r in rows] == sorted(order[r["verdict"]] for r in rows)
    present = [r for r in rows if r["verdict"] == "present"]
    assert {"Si", "Fe", "Ca"} <= {r["element"] for r in present}
    for r in present:
        assert any(l["seen"] and l["owner"] == r["element"] for l in r["lines"])
        assert r["detect_score"] == pytest.approx(det.best().get(r["element"], 0.0))
    assert "Tc" not in {r["element"] for r in rows}
    asked = det.identify(elements=["Tc"], verdicts=("present", "possible", "absent"))
    assert "Tc" in {r["element"] for r in asked}
    with pytest.raises(ValueError, match="atmosphere"):
        det.identify(atmosphere="nitrogen")
    pd = pytest.importorskip("pandas")
    table = pd.DataFrame(det.identify())
    assert list(table["element"]) == [r["element"] for r in det.identify()]
