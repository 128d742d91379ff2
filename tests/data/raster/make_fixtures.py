#!/usr/bin/python3
"""ENVI and GeoTIFF fixtures for the raster tests, written by independent writers.

Usage: make_fixtures.py OUTDIR ROW...
ROW is name:writer:interleave:dtype:byteorder:offset:ext with writer "spectral" (Spectral
Python's envi.save_image) or "gdal" (gdal_translate -of ENVI / GTiff from a float64 source),
byteorder 0 little / 1 big, offset the header offset in bytes (garbage bytes put before
the data), ext the data file's extension ("none" for none). For every row it writes the
cube and OUTDIR/name.expected: the values as float64 little-endian in band, line, sample
order, read back by numpy straight from the raw bytes of the written file.
"""
import os
import subprocess
import sys

import numpy as np
import spectral.io.envi as envi

SAMPLES, LINES, BANDS = 7, 5, 4
GDAL_TYPES = {"uint8": "Byte", "int16": "Int16", "uint16": "UInt16", "int32": "Int32",
              "uint32": "UInt32", "int64": "Int64", "uint64": "UInt64", "float32": "Float32",
              "float64": "Float64"}


def values(dtype):
    """A cube [line, sample, band] that uses the range of the type (sign, high bits)."""
    n = LINES * SAMPLES * BANDS
    t = np.dtype(dtype)
    if t.kind == "f":
        v = (np.arange(n, dtype=np.float64) - 40.0) * 1.37 + 0.25
    else:
        info = np.iinfo(t)
        step = (int(info.max) - int(info.min)) // 136
        ints = [int(info.min) + (k * 7919 % 137) * step for k in range(n)]
        ints[0], ints[-1] = int(info.min), int(info.max)
        v = np.array(ints, dtype=t)
    return v.astype(t).reshape(LINES, SAMPLES, BANDS)


def read_raw(path, dtype, interleave, byteorder, offset):
    """numpy's reading of the raw bytes: a [band, line, sample] float64 cube."""
    t = np.dtype(dtype).newbyteorder(">" if byteorder == 1 else "<")
    a = np.fromfile(path, dtype=t, offset=offset, count=SAMPLES * LINES * BANDS)
    shape = {"bsq": (BANDS, LINES, SAMPLES), "bil": (LINES, BANDS, SAMPLES),
             "bip": (LINES, SAMPLES, BANDS)}[interleave]
    a = a.reshape(shape)
    order = {"bsq": (0, 1, 2), "bil": (1, 0, 2), "bip": (2, 0, 1)}[interleave]
    return a.transpose(order).astype(np.float64)


def insert_offset(hdr, data, offset):
    raw = open(data, "rb").read()
    with open(data, "wb") as f:
        f.write(bytes((i * 37 + 11) % 256 for i in range(offset)) + raw)
    text = open(hdr).read().replace("header offset = 0", "header offset = %d" % offset)
    with open(hdr, "w") as f:
        f.write(text)


def write_row(outdir, row):
    name, writer, interleave, dtype, byteorder, offset, ext = row.split(":")
    byteorder, offset = int(byteorder), int(offset)
    ext = "" if ext == "none" else ext
    hdr = os.path.join(outdir, name + ".hdr")
    data = os.path.join(outdir, name + ext)
    meta = {"wavelength": [400.0 + 10.0 * b for b in range(BANDS)],
            "wavelength units": "Nanometers", "fwhm": [2.5] * BANDS,
            "bbl": [1] * (BANDS - 1) + [0], "band names": ["b%d" % b for b in range(BANDS)],
            "data ignore value": 0, "description": "fixture " + name}
    if writer == "spectral":
        envi.save_image(hdr, values(dtype), dtype=dtype, interleave=interleave,
                        byteorder=byteorder, ext=ext, metadata=meta, force=True)
        if offset:
            insert_offset(hdr, data, offset)
    else:
        src = os.path.join(outdir, name + "_src.hdr")
        envi.save_image(src, values(dtype).astype(np.float64), dtype=np.float64,
                        interleave="bsq", byteorder=0, ext=".img", metadata=meta, force=True)
        fmt = ["-of", "GTiff"] if interleave == "tif" else ["-of", "ENVI", "-co",
                                                             "INTERLEAVE=" + interleave.upper()]
        subprocess.run(["gdal_translate", "-q", "-ot", GDAL_TYPES[dtype]] + fmt +
                       [os.path.join(outdir, name + "_src.img"), data], check=True)
        if interleave == "tif":
            from osgeo import gdal
            ds = gdal.Open(data)
            a = ds.ReadAsArray().astype(np.float64)  # [band, line, sample]
            a.astype("<f8").tofile(os.path.join(outdir, name + ".expected"))
            return
    read_raw(data, dtype, interleave, byteorder, offset).astype("<f8").tofile(
        os.path.join(outdir, name + ".expected"))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for row in sys.argv[2:]:
        write_row(outdir, row)


if __name__ == "__main__":
    main()
