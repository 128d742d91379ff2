#!/usr/bin/python3
"""Reads files our writers made with GDAL (osgeo) and Spectral Python and compares them
with the values the test expects. Exit code 0 when the readers agree with them (spectral
libraries: Spectral Python only, GDAL 3.6 refuses their file type).

  check_written.py cube HDR DATA EXPECTED SAMPLES LINES BANDS
      EXPECTED: float64 little-endian values in band, line, sample order.
  check_written.py speclib HDR DATA EXPECTED NAME...
      EXPECTED: float64 little-endian spectra, one after the other.
"""
import sys

import numpy as np
import spectral.io.envi as envi
from osgeo import gdal


def fail(msg):
    print(msg)
    sys.exit(1)


def check_cube(hdr, data, expected, nx, ny, nl):
    want = np.fromfile(expected, dtype="<f8").reshape(nl, ny, nx)
    ds = gdal.Open(data)
    if ds is None:
        fail("GDAL cannot open " + data)
    got = ds.ReadAsArray().astype(np.float64).reshape(nl, ny, nx)
    if not np.array_equal(got, want):
        fail("GDAL reads other values")
    img = envi.open(hdr, data)
    got = np.asarray(img.load()).astype(np.float64).transpose(2, 0, 1)  # [line, sample, band]
    if not np.array_equal(got, want):
        fail("Spectral Python reads other values")
    if len(img.metadata.get("wavelength", [])) != nl:
        fail("Spectral Python finds no wavelengths")


def check_speclib(hdr, data, expected, names):
    lib = envi.open(hdr, data)
    want = np.fromfile(expected, dtype="<f8").reshape(len(names), -1)
    if not np.array_equal(lib.spectra.astype(np.float64), want):
        fail("Spectral Python reads other spectra")
    if list(lib.names) != names:
        fail("Spectral Python reads other names: %r" % (lib.names,))
    if len(lib.bands.centers) != want.shape[1]:
        fail("Spectral Python reads no band centres")


if __name__ == "__main__":
    if sys.argv[1] == "cube":
        check_cube(sys.argv[2], sys.argv[3], sys.argv[4], *map(int, sys.argv[5:8]))
    else:
        check_speclib(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    print("ok")
