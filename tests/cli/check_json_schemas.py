#!/usr/bin/python3
"""Checks velt's JSON output against the JSON Schemas in cli/schema: velt info over one
sample of every file kind it knows (the kinds listed in the info schema; a kind without a
sample fails the check), files that fail their reader and numbers that are not finite, and
the JSON of detect, lines, spectrum, particles, map, classify and pca.

Usage: check_json_schemas.py VELT SOURCE_DIR BINARY_DIR
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import jsonschema

VELT, SRC, BIN = sys.argv[1:4]
DB = os.path.join(BIN, "data", "veltdb_libs_orig.bin")
CLI = os.path.join(SRC, "tests", "data", "cli")
CORPUS = os.path.join(SRC, "fuzz", "corpus")
BHVO = os.path.join(SRC, "tests", "data", "emission", "bhvo2", "chemcam_bhvo2_loc1_spectrum.csv")
failures = []


def validator(name):
    with open(os.path.join(SRC, "cli", "schema", name + ".schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def velt(*args, status=0):
    env = dict(os.environ, VELT_DB=DB)
    r = subprocess.run([VELT, *args], capture_output=True, text=True, env=env)
    if r.returncode != status:
        failures.append(f"velt {' '.join(args)}: status {r.returncode}, not {status}: {r.stderr}")
    return r


def check(name, args, status=0, lines=None):
    """Runs velt with --json among args and validates every line; returns the objects."""
    v = validator("veltrano-" + name)
    out = velt(*args, status=status).stdout.splitlines()
    if lines is not None and len(out) != lines:
        failures.append(f"velt {' '.join(args)}: {len(out)} lines of JSON, not {lines}")
    objs = []
    for line in out:
        j = json.loads(line)
        for e in v.iter_errors(j):
            failures.append(f"velt {' '.join(args)}: {e.json_path}: {e.message}\n  in {line[:300]}")
        if j.get("schema") != f"veltrano-{name}/1":
            failures.append(f"velt {' '.join(args)}: schema {j.get('schema')!r}")
        objs.append(j)
    return objs


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


def non_finite_cube(d):
    """A 2 x 1 float32 BSQ cube of 3 bands, no-data NaN; pixel 0,0 holds 1, +Inf and NaN."""
    inf, nan = float("inf"), float("nan")
    values = [1.0, 2.0, inf, 3.0, nan, 4.0]  # band by band
    write(os.path.join(d, "nf.img"), struct.pack("<6f", *values))
    return write(os.path.join(d, "nf.hdr"),
                 "ENVI\nsamples = 2\nlines = 1\nbands = 3\nheader offset = 0\n"
                 "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n"
                 "wavelength units = Nanometers\nwavelength = {400, 401, 402}\n"
                 "data ignore value = nan\n")


def branding(d):
    """A branding definition whose second picture has gone since it was written."""
    write(os.path.join(d, "logo.bmp"), "BM not really a picture")
    write(os.path.join(d, "gone.bmp"), "BM another")
    settings = write(os.path.join(d, "acme.txt"),
                     "id=acme\r\nsplashscreen=logo.bmp\r\nbgimage=gone.bmp\r\n")
    out = os.path.join(d, "veltbranding_acme.txt")
    velt("brand", settings, "-o", out)
    os.remove(os.path.join(d, "gone.bmp"))
    return out


def cut_table(d, table):
    """A particle table cut inside its head: recognised, but failing its reader."""
    with open(table, "rb") as f:
        return write(os.path.join(d, "cut.csv"), f.read()[:80])


def samples(d):
    """One file of every kind the suite knows, most of them written by velt itself."""
    velt("convert", os.path.join(CLI, "cube.hdr"), "-o", os.path.join(d, "c.img"))
    velt("convert", os.path.join(CLI, "small.csv"), "-o", os.path.join(d, "s.scl"))
    velt("convert", os.path.join(CLI, "small.csv"), "-o", os.path.join(d, "lib.sli"))
    velt("particles", os.path.join(CLI, "grains.png"), "--range", "140", "255",
         "-o", os.path.join(d, "p.txt"), "--table", os.path.join(d, "p.csv"))
    return [
        os.path.join(d, "c.velt"), os.path.join(CORPUS, "pixmask", "golden_3x2.imsk"),
        os.path.join(d, "c.pcmp"), os.path.join(d, "s.scl"),
        os.path.join(CORPUS, "specdesc", "set_v18.txt"), os.path.join(d, "p.txt"),
        os.path.join(d, "p.ptcf"), os.path.join(CORPUS, "featcfg", "featcfg.xml"), DB,
        os.path.join(CLI, "small.csv"), os.path.join(CLI, "cube.hdr"), os.path.join(d, "c.img"),
        os.path.join(CLI, "grains.png"), os.path.join(d, "lib.sli"), branding(d),
        os.path.join(CORPUS, "registry", "export.reg"),
        os.path.join(SRC, "data", "lang", "veltrano-ger.itl"),
        os.path.join(CORPUS, "colmap", "full.colmap"), os.path.join(BIN, "data", "libs_spdc.txt"),
        os.path.join(d, "p.csv"), os.path.join(CLI, "particle_table_cp1252.csv"),
        cut_table(d, os.path.join(CLI, "particle_table_cp1252.csv")),
        os.path.join(CLI, "unknown.txt"), os.path.join(CLI, "bad_number.csv"),
        non_finite_cube(d), os.path.join(d, "missing.txt"),
    ]


def check_info(d):
    files = samples(d)
    objs = check("info", ["info", "--json", *files], status=1, lines=len(files))
    kinds = set(validator("veltrano-info").schema["properties"]["kind"]["enum"])
    seen = {j["kind"] for j in objs}
    if kinds - seen:
        failures.append(f"velt info: no sample of {sorted(kinds - seen)}")
    by_file = dict(zip(files, objs))
    cube = by_file[os.path.join(CLI, "cube.hdr")]
    if cube["calibration"]["ranges"][1]["first_layer"] != 5 or cube["wavelengths"]["units"] != "Nanometers":
        failures.append(f"velt info: the cube's second range or units: {cube}")
    if by_file[files[-2]].get("no_data") != "NaN":
        failures.append(f"velt info: no-data NaN: {by_file[files[-2]]}")
    table = by_file[os.path.join(CLI, "particle_table_cp1252.csv")]
    if table["classes"][0] != {"class": 1, "name": "K\u00f6rner", "id": "K1", "particles": 2}:
        failures.append(f"velt info: the particle table's first class: {table}")
    for bad in (os.path.join(CLI, "unknown.txt"), os.path.join(CLI, "bad_number.csv"), files[-1],
                os.path.join(d, "cut.csv")):
        if by_file[bad]["ok"] or "error" not in by_file[bad]:
            failures.append(f"velt info: {bad} should fail with a reason: {by_file[bad]}")


def check_others(d):
    cube = os.path.join(CLI, "cube.hdr")
    check("detect", ["detect", "--json", "--vacuum", "--top", "3", "--lines", "Fe", "--identify", BHVO],
          lines=1)
    check("detect", ["detect", "--json", cube, "--at", "1,1"], lines=1)
    check("lines", ["lines", "--json", "--element", "Fe", "--range", "371", "372"])
    [s] = check("spectrum", ["spectrum", "--json", non_finite_cube(d), "--at", "0,0"], lines=1)
    if s["pairs"][1][1] != "Infinity" or s["pairs"][2][1] != "NaN":
        failures.append(f"velt spectrum: non-finite values: {s}")
    check("particles", ["particles", "--json", os.path.join(CLI, "grains.png"), "--range", "140",
                        "255", "-o", os.path.join(d, "j.txt")], lines=1)
    check("map", ["map", cube, "--elements", "Fe", "-o", os.path.join(d, "m.img"), "--json"], lines=1)
    check("classify", ["classify", cube, "--kmeans", "2", "--seed", "1", "--json",
                       "-o", os.path.join(d, "k.img")], lines=1)
    check("particles", ["particles", os.path.join(d, "k.img"), "--json",
                        "-o", os.path.join(d, "kp.txt")], lines=1)
    check("pca", ["pca", cube, "-n", "2", "--json", "-o", os.path.join(d, "pc.img")], lines=1)


def main():
    with tempfile.TemporaryDirectory(prefix="velt_json_") as d:
        check_info(d)
        check_others(d)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
